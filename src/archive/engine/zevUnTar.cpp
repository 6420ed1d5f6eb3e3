#include "archive/engine/zevUnTar.h"

#include <algorithm>
#include <map>
#include <cstring>
#include <vector>

#include "archive/engine/zevGbls.h"
#include "archive/engine/zevUnCodec.h"

namespace {
constexpr int64_t kBlock = 512;
// A long name longer than this is damage, not a name.
constexpr int64_t kMaxLongName = 32768;
// A record of an extended header up to this length is read whole; a longer one (an extended
// attribute's value, say) is read past, unless it is one of the records that tell the member's
// name, link, size or time: of those, that is damage.
constexpr int64_t kMaxKeptRecord = 1 << 20;
// A record's key is shorter than this.
constexpr size_t kMaxKey = 4096;
// A sparse member's header says in this byte whether extension blocks of its map follow;
// each such block says it again in its own byte.
constexpr size_t kSparseMore = 482, kSparseBlockMore = 504;
// DOS dates begin in 1980: an earlier time (a negative one too) is given as that start.
constexpr int64_t kDosEpochSeconds = 315532800;

// The text of a field up to its first zero byte, never beyond the field.
std::string FieldText(const uint8_t* p, size_t n) {
  const void* z = std::memchr(p, 0, n);
  size_t len = z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - p) : n;
  return std::string(reinterpret_cast<const char*>(p), len);
}

// A decimal number of an extended header, with an optional sign and fraction (times): the
// whole seconds, rounded down, anywhere in the 64-bit range. False for anything else.
bool DecimalValue(std::string_view v, int64_t& value) {
  const bool negative = !v.empty() && v[0] == '-';
  if (negative) v.remove_prefix(1);
  const size_t dot = v.find('.');
  const std::string_view whole = v.substr(0, dot),
                         frac = dot == std::string_view::npos ? std::string_view() : v.substr(dot + 1);
  if (whole.empty()) return false;
  // The magnitude of the lowest value is one more than the highest: it is counted negative.
  int64_t n = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    if (n < (INT64_MIN + digit) / 10) return false;
    n = n * 10 - digit;
  }
  bool fraction = false;
  for (char c : frac) {
    if (c < '0' || c > '9') return false;
    fraction = fraction || c != '0';
  }
  if (negative) {
    if (fraction && n == INT64_MIN) return false;
    value = fraction ? n - 1 : n;
  } else {
    if (n == INT64_MIN) return false;
    value = -n;
  }
  return true;
}

int64_t RoundUp(int64_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// The kind of a member by its type byte.
TTarKind KindOf(char type) {
  switch (type) {
    case '0':
    case '\0':
    case '7':  // contiguous file: a plain file to every other reader
      return TTarKind::File;
    case '5':
    case 'D':  // a folder with the listing of its names as data
      return TTarKind::Folder;
    case '1':
      return TTarKind::HardLink;
    default:
      return TTarKind::NotExtracted;
  }
}

// Reads a record's data (a long name, an extended header) of n bytes at offset.
bool ReadRecordData(TStream32& s, int64_t offset, int64_t n, std::string& out) {
  out.assign(static_cast<size_t>(n), '\0');
  s.Seek(offset, soFromBeginning);
  return n == 0 || s.Read(out.data(), static_cast<int32_t>(n)) == static_cast<int32_t>(n);
}
// Whether a record of this key says something of the member that the walk uses.
bool KeyUsed(std::string_view key) {
  return key == "path" || key == "linkpath" || key == "size" || key == "mtime" || key.substr(0, 11) == "GNU.sparse.";
}
}  // namespace

int ReadPaxHeader(TStream32& s, int64_t offset, int64_t n, TPaxFields& f) {
  // Read forward only, a byte or a record at a time: the stream may be unpacked as it is read.
  if (s.Seek(offset, soFromBeginning) != offset) return zevBadFileHeader;
  int64_t pos = 0;
  while (pos < n) {
    std::string head;
    char c = 0;
    while (pos + static_cast<int64_t>(head.size()) < n && head.size() < 19) {  // 18 digits and the space at most
      if (s.Read(&c, 1) != 1) return zevBadFileHeader;
      head.push_back(c);
      if (c < '0' || c > '9') break;
    }
    int64_t len = 0;
    const size_t digits = head.size() - (head.empty() || (head.back() >= '0' && head.back() <= '9') ? 0 : 1);
    for (size_t i = 0; i < digits && len <= n; ++i) len = len * 10 + (head[i] - '0');
    if (digits == 0 || head.back() != ' ' || len <= static_cast<int64_t>(head.size()) || len > n - pos) {
      // Zero padding after the last record ends them; anything else is damage.
      if (head.find_first_not_of('\0') != std::string::npos) return zevBadFileHeader;
      std::vector<char> rest(4096);
      for (int64_t left = n - pos - static_cast<int64_t>(head.size()); left > 0;) {
        const int32_t k = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(rest.size())));
        if (s.Read(rest.data(), k) != k) return zevBadFileHeader;
        if (std::any_of(rest.begin(), rest.begin() + k, [](char b) { return b != 0; })) return zevBadFileHeader;
        left -= k;
      }
      return 0;
    }
    const int64_t body = len - static_cast<int64_t>(head.size());
    if (len <= kMaxKeptRecord) {
      std::string rec = head;
      rec.resize(static_cast<size_t>(len));
      if (s.Read(rec.data() + head.size(), static_cast<int32_t>(body)) != static_cast<int32_t>(body)) return zevBadFileHeader;
      if (!ReadPaxRecords(rec, f)) return zevBadFileHeader;
    } else {
      // A long record: its key decides; its value is passed over.
      std::string key;
      int64_t taken = 0;
      for (;;) {
        if (taken >= body || key.size() >= kMaxKey || s.Read(&c, 1) != 1) return zevBadFileHeader;
        ++taken;
        if (c == '=') break;
        key.push_back(c);
      }
      if (KeyUsed(key)) return zevBadFileHeader;
      const int64_t end = offset + pos + len;
      if (s.Seek(end, soFromBeginning) != end) return zevBadFileHeader;
    }
    pos += len;
  }
  return 0;
}

bool TarNumberField(const uint8_t* p, size_t n, int64_t& value) {
  if (p[0] == 0x80 || p[0] == 0xFF) {
    const bool negative = p[0] == 0xFF;
    uint64_t v = 0;
    for (size_t i = 1; i < n; ++i) {
      if (v >> 55) return false;
      v = (v << 8) | (negative ? static_cast<uint8_t>(~p[i]) : p[i]);
    }
    // Two's complement: -(~v + 1).
    value = negative ? -static_cast<int64_t>(v) - 1 : static_cast<int64_t>(v);
    return true;
  }
  if (p[0] & 0x80) return false;
  value = OctalToInt(FieldText(p, n));
  return value != INT64_MAX;
}

bool TarExtendedHeader(char type) { return type == 'x' || type == 'X'; }

bool TarMetadataRecord(char type) {
  switch (type) {
    case 'L':  // GNU long name of the next member
    case 'K':  // GNU long link target of the next member
    case 'x':  // POSIX extended header of the next member
    case 'X':  // the same in the form Solaris and older pax writers use
    case 'g':  // global extended header
    case 'V':  // volume label
    case 'A':  // Solaris access list of the next member
    case 'E':  // Solaris extended attributes of the next member
      return true;
    default:
      return false;
  }
}

bool ReadPaxRecords(std::string_view all, TPaxFields& f) {
  size_t pos = 0;
  while (pos < all.size()) {
    size_t len = 0, i = pos;
    while (i < all.size() && all[i] >= '0' && all[i] <= '9' && len <= all.size()) len = len * 10 + static_cast<size_t>(all[i++] - '0');
    if (len == 0 || len > all.size() - pos || i >= pos + len || all[i] != ' ') {
      // Zero padding after the last record ends them.
      return all.substr(pos).find_first_not_of('\0') == std::string_view::npos;
    }
    std::string_view rec = all.substr(i + 1, pos + len - (i + 1));
    if (!rec.empty() && rec.back() == '\n') rec.remove_suffix(1);
    const size_t eq = rec.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = rec.substr(0, eq), value = rec.substr(eq + 1);
    if (key == "path") {
      f.Path = std::string(value.substr(0, value.find('\0')));
      f.HasPath = true;
    } else if (key == "linkpath") {
      f.Link = std::string(value.substr(0, value.find('\0')));
      f.HasLink = true;
    } else if (key == "size") {
      if (!DecimalValue(value, f.Size) || f.Size < 0) return false;
      f.HasSize = true;
    } else if (key == "mtime") {
      // A time that is no number, or beyond the range, leaves the header's time: the member
      // is no less there (tar warns and goes on so too).
      f.HasTime = DecimalValue(value, f.Time);
    } else if (key.substr(0, 11) == "GNU.sparse.") {
      // The data are a map of a sparse file and its pieces, not the file; the file's own
      // name and size are told apart from those of the member that carries them.
      f.Sparse = true;
      if (key == "GNU.sparse.name") {
        f.SparseName = std::string(value.substr(0, value.find('\0')));
      } else if (key == "GNU.sparse.realsize" || key == "GNU.sparse.size") {
        if (!DecimalValue(value, f.RealSize) || f.RealSize < 0) return false;
        f.HasRealSize = true;
      }
    }
    pos += len;
  }
  return true;
}

int WalkTarHeaders(TStream32& s, int64_t size, const std::function<bool(const TTarHeader&)>& each,
                   int64_t* endOffset) {
  uint8_t block[kBlock];
  int64_t offset = 0, head = -1;
  std::string longName, longLink;
  bool haveLong = false, haveLongLink = false;
  TPaxFields pax;
  if (endOffset) *endOffset = 0;
  while (offset >= 0 && offset < size) {
    if (endOffset) *endOffset = head >= 0 ? head : offset;
    s.Seek(offset, soFromBeginning);
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(kBlock, size - offset));
    const int32_t got = std::max<int32_t>(s.Read(block, want), 0);
    // Bytes that are there but cannot be read are no end: the members behind them would vanish.
    // (A TAR unpacked as it is read is walked with no size of its own: it ends where its bytes do.)
    if (got < want && size < kTarUnboundedSize) return zevReadError;
    if (got != kBlock || !TZipCommon::TarHeaderChecksum(block)) {
      // The end blocks, a short tail of zeros or the data's end after a whole member close the
      // archive. Anything else where a header belongs is damage: the members behind it are lost
      // to this walk, and a run that ended here quietly would pass for complete.
      if (std::any_of(block, block + got, [](uint8_t b) { return b != 0; })) return zevArchiveDamaged;
      break;
    }
    const char type = static_cast<char>(block[156]);
    const bool member = !TarMetadataRecord(type);
    int64_t dataSize = 0;
    if (!TarNumberField(block + 124, 12, dataSize) || dataSize < 0) return zevBadFileHeader;
    if (member && pax.HasSize) dataSize = pax.Size;
    // A hard link's data are its target's: none follow it.
    if (member && KindOf(type) == TTarKind::HardLink) dataSize = 0;
    int64_t dataOffset = offset + kBlock;
    if (type == 'S' && block[kSparseMore]) {
      // The map of an old sparse member goes on in blocks of its own before the data.
      uint8_t more = 1;
      while (more) {
        if (dataOffset + kBlock > size) return zevBadFileHeader;
        s.Seek(dataOffset, soFromBeginning);
        if (s.Read(block, kBlock) != kBlock) return zevBadFileHeader;
        more = block[kSparseBlockMore];
        dataOffset += kBlock;
      }
      s.Seek(offset, soFromBeginning);
      if (s.Read(block, kBlock) != kBlock) return zevBadFileHeader;
    }
    if (dataSize > size - dataOffset) return zevBadFileHeader;
    int64_t next = dataOffset + RoundUp(dataSize);
    if (head < 0) head = offset;
    if (type == 'L' || type == 'K') {
      // The next member's long name or long link target.
      if (dataSize > kMaxLongName) return zevBadFileHeader;
      std::string text;
      if (!ReadRecordData(s, dataOffset, dataSize, text)) return zevBadFileHeader;
      text = FieldText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      if (type == 'L') {
        longName = std::move(text);
        haveLong = true;
      } else {
        longLink = std::move(text);
        haveLongLink = true;
      }
    } else if (TarExtendedHeader(type)) {
      // The next member's extended header: its records outweigh the member's own fields.
      if (int rc = ReadPaxHeader(s, dataOffset, dataSize, pax)) return rc;
    } else if (!member) {
      // Global extended headers and volume labels describe the archive; access lists and
      // extended attributes are not kept on the files written here. None is a member.
    } else {
      TTarHeader h;
      std::string name;
      if (!pax.SparseName.empty()) {
        name = pax.SparseName;
      } else if (pax.HasPath) {
        name = pax.Path;
      } else if (haveLong) {
        name = longName;
      } else {
        name = FieldText(block, 100);
        // The prefix field of the POSIX form holds the folders of a name that did not fit;
        // the older GNU form ("ustar  ") keeps other fields there.
        if (std::memcmp(block + 257, "ustar\0", 6) == 0) {
          std::string prefix = FieldText(block + 345, 155);
          if (!prefix.empty()) name = prefix + "/" + name;
        }
      }
      h.Kind = KindOf(type);
      if (pax.Sparse) h.Kind = TTarKind::NotExtracted;
      std::string link = pax.HasLink ? pax.Link : haveLongLink ? longLink : FieldText(block + 157, 100);
      h.LinkName = NormalizeSeparators(std::string_view(link));
      while (!h.LinkName.empty() && h.LinkName.back() == '\\') h.LinkName.pop_back();
      h.Name = NormalizeSeparators(std::string_view(name));
      if (h.Kind == TTarKind::File && !h.Name.empty() && h.Name.back() == '\\') h.Kind = TTarKind::Folder;
      h.IsFolder = h.Kind == TTarKind::Folder;
      while (!h.Name.empty() && h.Name.back() == '\\') h.Name.pop_back();
      // "./" stands for the archive's own top folder.
      if (h.Name.empty() && h.IsFolder && !name.empty()) h.Name.assign(1, '.');
      h.Offset = offset;
      h.HeadOffset = head;
      h.NextOffset = next;
      h.DataOffset = dataOffset;
      h.PackedSize = h.IsFolder ? 0 : dataSize;
      int64_t mtime = 0;
      if (pax.HasTime)
        mtime = pax.Time;
      else if (!TarNumberField(block + 136, 12, mtime))
        mtime = 0;
      h.DosTime = UnixToDosDateTime(std::max(mtime, kDosEpochSeconds));
      head = -1;
      haveLong = haveLongLink = false;
      pax = TPaxFields();
      if (!h.Name.empty() && !each(h)) return 0;
    }
    if (next <= offset) break;
    offset = next;
    if (endOffset) *endOffset = head >= 0 ? head : offset;
  }
  return 0;
}

int WalkTarHeaders(TStream32& s, int64_t size, const std::function<bool(const TTarHeader&)>& each) {
  return WalkTarHeaders(s, size, each, nullptr);
}

TCodecEntry TarCodecEntry(const TTarHeader& h, const TTarHeader* data) {
  TCodecEntry e;
  e.StoredName = h.Name;
  e.IsFolder = h.IsFolder;
  e.DosTime = h.DosTime;
  e.Attr = kAttrArchive;
  const TTarHeader& from = h.Kind == TTarKind::HardLink && data ? *data : h;
  e.DataOffset = from.DataOffset;
  e.PackedSize = from.PackedSize;
  e.OrigSize = from.PackedSize;
  e.CrcWidth = 32;
  e.HasCrc = false;
  if (h.Kind == TTarKind::NotExtracted || (h.Kind == TTarKind::HardLink && !data)) {
    e.Supported = false;
    e.UnsupportedError = zevEntryKindNotExtracted;
  }
  int64_t size = from.PackedSize;
  e.Decode = [size](TCodecInput& in, TCodecSink& out) { return CopyStored(in, out, size); };
  return e;
}

void ExtractTarMember(TUnBase& r, TStream32& archive, const TTarHeader& h, const TTarHeader* linked,
                      TDeferredEntries* deferred) {
  if (!h.IsFolder) {
    ExtractCodecEntry(r, archive, TarCodecEntry(h, linked), false, deferred != nullptr, deferred);
    return;
  }
  // A folder is no file: it is neither begun nor ended, nor counted; it only makes its folder.
  // "./" and the like name the extraction folder itself.
  std::wstring name = FixStoredName(h.Name, r.TranslateOemChar);
  if (TZipCommon::SafeRelativeName(name).empty()) return;
  if (!r.CreateStoredDirs || !r.IsWriteMode() || !r.UseStoredDirs) return;
  if (r.SetEntryName(name + L"\\")) r.MakeEntryFolder(r.EntryName);
}

void TUnTar::ExtractArchive(TStream32* archive) {
  if (!archive) return;
  // Every member by name, for the hard links (their data are an earlier member's).
  std::map<std::string, TTarHeader> members;
  auto list = ListCodecEntries<TTarHeader>(
      *this, *archive, ArchiveFile(),
      [&members](TStream32& s, int64_t size, const std::function<bool(const TTarHeader&)>& each) {
        return WalkTarHeaders(s, size, [&](const TTarHeader& h) {
          if (h.Kind == TTarKind::File) members[h.Name] = h;
          return each(h);
        });
      },
      [](const TTarHeader& h) { return h.Name; },
      [](const TTarHeader&) { return true; });
  for (const auto& h : list) {
    if (GetCancel()) break;
    const TTarHeader* linked = nullptr;
    if (h.Kind == TTarKind::HardLink) {
      auto it = members.find(h.LinkName);
      if (it != members.end() && it->second.Offset < h.Offset) linked = &it->second;
    }
    ExtractTarMember(*this, *archive, h, linked, nullptr);
  }
}
