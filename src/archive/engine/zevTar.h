#pragma once
// TTar: writes TAR archives of 512-byte blocks over the writer base (new, kept, renamed and
// deleted members; the archive replaced only when written in full), optionally packed into a
// GZIP file (".TGZ"): then the TAR is compressed as it is written, straight into the file that
// replaces the ".TGZ", and no uncompressed copy is made. An archive that is a GZIP file already
// is updated in place: the TAR it holds is read from a scratch copy and written back packed.
// Names longer than the header's 100 bytes go into a GNU long-name record before the header.
// Portable.
#include <cstdint>
#include <string>

#include "archive/engine/zevZip.h"

// Builds the header block of a member (and, for a name longer than 100 bytes, the long-name
// record with its data before it) into out. name is the stored name with "/" separators
// (a folder's ending in "/"). Returns false for an empty name.
struct TTarMember {
  std::string Name;
  // Name is UTF-8 (the code page cannot hold it): it goes into a pax "path" record, and the
  // header's own field gets a stand-in of plain characters for readers that know none.
  bool Utf8Name = false;
  bool Folder = false;
  uint64_t Size = 0;
  uint64_t MTime = 0;
  uint8_t Uid = 2, Gid = 2;
  std::string UName = "root", GName = "root";
};
bool MakeTarHeaders(const TTarMember& m, std::string& out);
// Writes the checksum of a 512-byte header block into its field.
void SetTarChecksum(uint8_t* block);

class TTar : public TCompBase {
 public:
  explicit TTar(TComponent* owner = nullptr);
  void SetArcType(TArcType) override { FArcType = atTar; }
  int UpdateArchive() override;

  uint8_t UnixUID = 2, UnixGID = 2;
  std::string UnixUName = "root", UnixGName = "root";
  // Asked before the GZIP step of cmGzipTar replaces an existing ".TGZ" file.
  TOnFileExists OnFileExists;

 protected:
  void ReadDirectory(TStream32& input, TzevTempOutput& output) override;
  bool CompressFile(TStream32& output, TCompEntry& e) override;
  bool ReadCrc(const TCompEntry& e, uint32_t& crc) const override;
  int64_t PrepareCopyEntry(TStream32& input, TStream32& output, TCompEntry& e) override;
  void RewriteEntry(TStream32& input, TStream32& output, TCompEntry& e) override;
  bool WriteDirectory(TStream32& output) override;
  void WriteEmptyEndRecord(TStream32& output) override;
  bool CompareAttributes() const override { return false; }
  void ReportNewEntries() override;
  void AfterReplace() override;
  std::unique_ptr<TzevTempOutput> CreateOutput() override;
  // An archive that is a GZIP file is read from the TAR it holds, unpacked beside the run.
  std::unique_ptr<TStream32> OpenInput(int& error) override;
  // The ".TGZ" the run writes is one of its archives too.
  void NoteOwnFiles(const TzevTempOutput* output) override;

 private:
  // The stored name's bytes in the code page; in UTF-8 (utf8 set) when the code page cannot
  // hold them. Empty when the name reduces to nothing.
  std::string StoredBytes(const std::wstring& name, bool folder, bool& utf8) const;
  TTarMember Member(const std::string& name, bool utf8, bool folder, uint64_t size, int32_t dosDate) const;
  // The ".TGZ" this run writes the TAR into as it goes; empty when it writes a plain TAR.
  std::wstring FTgzName;
  // Whether the archive is compressed where it lies: a GZIP file already (the TAR it holds is
  // updated in it, under its own name), or a new one named ".tgz", ".taz" or ".gz".
  bool PackedInPlace() const;
  // The TAR a GZIP archive holds, while the run reads it.
  std::unique_ptr<TEntryScratch> FUnpacked;
};
