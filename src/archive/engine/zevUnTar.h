#pragma once
// TUnTar: lists and extracts uncompressed TAR archives (old, ustar and GNU forms; long names
// from GNU long-name records and the ustar prefix). Portable.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "archive/engine/zevBase.h"
#include "archive/engine/zevUnCodec.h"

// What a member is. Only files and folders are written out; a hard link is a file whose data
// are those of an earlier member; the other kinds (symbolic links, devices, sparse files, the
// continuation of a file from another volume) are reported, never written with wrong bytes.
enum class TTarKind : uint8_t { File, Folder, HardLink, NotExtracted };

// One member as the walk found it.
struct TTarHeader {
  std::string Name;  // bytes, "/" already "\"
  bool IsFolder = false;
  TTarKind Kind = TTarKind::File;
  std::string LinkName;  // a hard link's target, as Name
  int64_t Offset = 0, DataOffset = 0, PackedSize = 0;
  // Where the member's records begin: its long-name or extended-header record, or Offset.
  int64_t HeadOffset = 0;
  // Where the next member's records begin.
  int64_t NextOffset = 0;
  int32_t DosTime = 0;
};

// A number field of a header: octal text, or the base-256 form (first byte 0x80 positive,
// 0xFF negative) that large sizes and early dates use. False when it does not fit in 63 bits.
bool TarNumberField(const uint8_t* p, size_t n, int64_t& value);

// What the extended header before a member says of it. Unset fields leave the member's own
// header in force.
struct TPaxFields {
  bool HasPath = false, HasLink = false, HasSize = false, HasTime = false, Sparse = false, HasRealSize = false;
  std::string Path, Link;
  int64_t Size = 0, Time = 0;
  // A sparse file's own name and size (its member carries a made-up name and the map and
  // pieces as its data).
  std::string SparseName;
  int64_t RealSize = 0;
};
// Reads the records ("<length> <key>=<value>\n") of an extended header into f. False when a
// record is damaged or a number is not one.
bool ReadPaxRecords(std::string_view all, TPaxFields& f);

// Reads the extended header of n bytes at offset of s into f, reading forward only. A record
// of more than 1 MiB (a large extended attribute) is read past; one that tells the name, link,
// size or time is not that long. Returns 0, or zevBadFileHeader for damaged records or data cut
// short.
int ReadPaxHeader(TStream32& s, int64_t offset, int64_t n, TPaxFields& f);

// Whether a header of this type is a record that describes the member after it (a long name
// or link, an extended header of POSIX, GNU or Solaris form, a Solaris access list or
// extended attribute) or the archive itself (a global header, a volume label), never a member
// of its own. 'x' and 'X' headers hold records that apply to the next member.
bool TarMetadataRecord(char type);
bool TarExtendedHeader(char type);

// The size a TAR is walked with when it is unpacked as it is read and has none of its own.
constexpr int64_t kTarUnboundedSize = INT64_MAX / 4;

// Walks the headers of a TAR archive of size bytes. Stops at the first block whose checksum
// fails (the zero blocks at the end), at an offset that does not move forward or beyond the
// end; long-name and extended-header records (their name, link, size and time) and volume
// labels are consumed, never handed on. Returns 0, or zevBadFileHeader when a member's data
// runs past the end of the archive.
int WalkTarHeaders(TStream32& s, int64_t size, const std::function<bool(const TTarHeader&)>& each);
// The same; endOffset receives where the walk stopped (where the next member would begin).
int WalkTarHeaders(TStream32& s, int64_t size, const std::function<bool(const TTarHeader&)>& each,
                   int64_t* endOffset);

// The entry to extract for a member: its data copied as stored (TAR keeps no CRC). A member
// of a kind that is not written out is refused with zevEntryKindNotExtracted; so is a hard
// link, unless data (the member it links to) is given.
TCodecEntry TarCodecEntry(const TTarHeader& h, const TTarHeader* data = nullptr);

// The steps of one member in a reader run. A folder only makes its folder (when stored
// folders are created): it is no file, so no begin or end is reported for it, and a name that
// is the extraction folder itself ("./") is passed over. deferred as ExtractCodecEntry takes it.
void ExtractTarMember(TUnBase& r, TStream32& archive, const TTarHeader& h, const TTarHeader* linked,
                      TDeferredEntries* deferred);

class TUnTar : public TUnBase {
 public:
  explicit TUnTar(TComponent* owner) : TUnBase(owner) {}

 protected:
  void ExtractArchive(TStream32* archive) override;
};
