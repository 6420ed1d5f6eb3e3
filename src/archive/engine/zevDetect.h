#pragma once
// The engine's own archive type detection: signatures at the start of a plain file, inside a
// self-extracting executable (its string resources, behind its DOS image, a scan of its
// body), and the ZIP end-record search. Pure over a stream: only bytes really read are used;
// a short file or a damaged offset means "no hit".
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "archive/engine/zevBase.h"

struct TDetectResult {
  TArcType Type = atNA;
  int64_t StartOffset = 1;  // 1-based; 0 when a body scan found nothing to start at
  uint32_t Size = 0;
  uint8_t ZipFound = 0;  // htLocal, htCentral, htEnding
  uint8_t Local[30]{}, Central[46]{}, End[22]{};
  int64_t EndPos = 0;
  int32_t Date = 0;
};

// The type for the first 4 bytes of an archive; plain: the start of a file, else a place
// inside an executable. startOffset is set where the table names one.
TArcType ClassifySignature(bool plain, const uint8_t b[4], int64_t& startOffset);
// The ZIP directory search; the central-directory offset found (or the first local header's
// offset when only that was found), 0 when there is no end record.
int64_t ZipEndSearch(TStream32& s, TDetectResult& r);
void DetectArchive(TStream32& s, const std::wstring& fileName, TDetectResult& r);
// String resource id of a Windows executable held in s ("" when there is none). The walk of
// the resource tree is bounded and never revisits a node.
std::wstring ExeStringResource(TStream32& s, unsigned id);

// The header keys of encrypted ZIP headers ("PL" signatures).
void ZipLoadHeaderKeys();
// Signatures: kind 0 local header, 1 central header, 2 end record, 3 data descriptor.
uint32_t HeaderSignature(int kind, bool encrypted);
bool IsLocalSignature(uint32_t sig);
bool IsCentralSignature(uint32_t sig);
bool IsEndSignature(uint32_t sig);
inline bool IsEncryptedSignature(uint32_t sig) { return (sig & 0xFFFF) == 0x4C50; }
constexpr int DeflateWindowBits = -15;

inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t GetLE32(const uint8_t* p) { return GetLE16(p) | static_cast<uint32_t>(GetLE16(p + 2)) << 16; }
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  PutLE16(p, static_cast<uint16_t>(v));
  PutLE16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline uint64_t GetLE64(const uint8_t* p) { return GetLE32(p) | static_cast<uint64_t>(GetLE32(p + 4)) << 32; }
// Reads exactly n bytes at pos; false (and nothing used) otherwise.
bool ReadAt(TStream32& s, int64_t pos, void* buffer, int32_t n);

// Where a ZIP archive's central directory lies, by its end record and, when the archive has
// one, by the ZIP64 end record that the locator just before the end record names (its values
// hold where the end record's fields are too narrow). Shift is how far every stored offset
// falls short of the file's (an archive behind a stub it was not told of).
struct TZipDirectoryPlace {
  int64_t Offset = 0, Size = 0, Shift = 0;
  uint64_t Entries = 0;
  bool Zip64 = false;
};
// readAt(offset, buffer, count): whether count bytes were read there. end: the end record's
// 22 bytes, found at endPos.
using TZipReadAt = std::function<bool(int64_t offset, void* buffer, int32_t count)>;
TZipDirectoryPlace ZipDirectoryPlace(const TZipReadAt& readAt, int64_t endPos, const uint8_t end[22]);
// Whether found central headers are what the end record counts: exactly, by a ZIP64 end record;
// by the end record's 16 bits, the number less any multiple of 65536 (archives of more entries
// written without ZIP64 records keep only that much of it).
inline bool ZipEntryCountAgrees(uint64_t found, const TZipDirectoryPlace& place) {
  return place.Zip64 ? found == place.Entries : (found & 0xFFFF) == place.Entries;
}

// What a header's extra field changes: the ZIP64 values of the fields that hold all ones (on
// entry the header's own values), and the name in UTF-8 that a unicode path field gives when
// its CRC is that of the name field (as Info-ZIP stores names beside a code-page name).
struct TZipExtraFields {
  uint64_t Size = 0, Packed = 0, Offset = 0;
  uint32_t Disk = 0;
  bool Missing = false;  // a field holding all ones has no ZIP64 value
  bool HasUtf8Name = false;
  std::string Utf8Name;
};
// central: the extra field of a central header (which may also hold the offset and the disk).
void ReadZipExtraFields(std::string_view extra, std::string_view rawName, bool central, TZipExtraFields& f);
