// Type detection, volume naming and the directory readers (portable).
#include "archive/layer/ArcView.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include <zlib.h>

#include "archive/engine/zevDetect.h"
#include "archive/engine/zevGbls.h"
#include "archive/engine/zevLhaFormat.h"
#include "archive/engine/zevOldFormats.h"
#include "archive/engine/zevUnTar.h"
#include "foundation/MYTOOL.h"
#include "foundation/TextCodec.h"

const wchar_t* const ArcTypeNames[kArcKindCount] = {
    L"",    L"ZIP", L"RAR", L"ACE", L"CAB", L"LZH", L"ARJ", L"OMP", L"SQZ", L"ARC", L"ZOO", L"TAR",
    L"BH",  L"JAR", L"GZ",  L"ZIP", L"RAR", L"ACE", L"CAB", L"LZH", L"ARJ", L"OMP", L"SQZ",
};

int32_t TArcMemorySource::ReadAt(int64_t offset, void* buffer, int32_t count) {
  if (offset < 0 || count <= 0 || offset >= static_cast<int64_t>(FBytes.size())) return 0;
  const size_t n = std::min(static_cast<size_t>(count), FBytes.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, FBytes.data() + offset, n);
  return static_cast<int32_t>(n);
}

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }
uint16_t Get16(std::string_view s, size_t at) { return Get16(reinterpret_cast<const uint8_t*>(s.data()) + at); }
uint32_t Get32(std::string_view s, size_t at) { return Get32(reinterpret_cast<const uint8_t*>(s.data()) + at); }

bool IsAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool At(std::string_view s, size_t at, std::string_view sig) { return s.size() >= at + sig.size() && s.substr(at, sig.size()) == sig; }

// Reads up to count bytes at offset into a string of the bytes read.
std::string ReadBlock(TArcSource& file, int64_t offset, int32_t count) {
  std::string s(static_cast<size_t>(count > 0 ? count : 0), '\0');
  const int32_t n = count > 0 ? file.ReadAt(offset, s.data(), count) : 0;
  s.resize(static_cast<size_t>(n > 0 ? n : 0));
  return s;
}

wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }
bool SameAsciiI(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}
bool StartsAsciiI(std::wstring_view s, std::wstring_view prefix) {
  return s.size() >= prefix.size() && SameAsciiI(s.substr(0, prefix.size()), prefix);
}

// Where the file-name part of a path begins.
size_t NameStart(std::wstring_view path) {
  const size_t p = path.find_last_of(L"\\/:");
  return p == std::wstring_view::npos ? 0 : p + 1;
}
// The last extension of the name part, "." included; empty without one.
std::wstring_view ExtOf(std::wstring_view path) {
  const size_t start = NameStart(path);
  const size_t dot = path.rfind(L'.');
  if (dot == std::wstring_view::npos || dot < start) return {};
  return path.substr(dot);
}
std::wstring_view WithoutExt(std::wstring_view path) { return path.substr(0, path.size() - ExtOf(path).size()); }

// The value of a run of decimal digits; -1 for anything else or a value too large.
int64_t DigitsValue(std::wstring_view s) {
  if (s.empty() || !IsAllDigits(s) || s.size() > 9) return -1;
  int64_t v = 0;
  for (wchar_t c : s) v = v * 10 + (c - L'0');
  return v;
}
std::wstring PadNumber(int64_t v, size_t width) {
  std::wstring s = std::to_wstring(v);
  if (s.size() < width) s.insert(0, width - s.size(), L'0');
  return s;
}
constexpr std::string_view kPK34("PK\x03\x04", 4), kPK56("PK\x05\x06", 4), kPK78("PK\x07\x08", 4),
    kPK12("PK\x01\x02", 4), kRar("Rar!\x1A\x07\x00", 7), kAce("**ACE**"), kArj("\x60\xEA", 2);

// The DOS part of an executable: where its image ends by the page counts of its header.
int64_t DosImageEnd(std::string_view header) {
  if (header.size() < 6) return 0;
  const int64_t lastPage = Get16(header, 2), pages = Get16(header, 4);
  return pages * 512 - ((512 - lastPage) % 512);
}

// The PE header's section table: its file offset and the number of sections; false when the
// file is no PE image.
struct TPeSections {
  int64_t TableAt = 0;
  int Count = 0;
};
bool ReadPeSections(TArcSource& file, TPeSections& out) {
  const std::string dos = ReadBlock(file, 0, 64);
  if (dos.size() < 64 || !At(dos, 0, "MZ")) return false;
  const int64_t pe = Get32(dos, 60);
  const std::string head = ReadBlock(file, pe, 24);
  if (head.size() < 24 || !At(head, 0, "PE")) return false;
  out.Count = Get16(head, 6);
  // The section table follows the optional header, whose size the file header gives (224
  // bytes for 32-bit images, 240 for 64-bit ones).
  out.TableAt = pe + 24 + Get16(head, 20);
  return true;
}

// The bytes before the first zero byte.
std::string_view UpToZero(std::string_view s) {
  const size_t z = s.find('\0');
  return z == std::string_view::npos ? s : s.substr(0, z);
}

// An octal field up to its first zero byte, blanks trimmed; the base-256 form (large sizes,
// early dates) as the engine reads it. False when it holds anything else.
bool TarNumber(const uint8_t* field, size_t width, int64_t& v) {
  if (field[0] & 0x80) return TarNumberField(field, width, v);
  std::string_view s = UpToZero(std::string_view(reinterpret_cast<const char*>(field), width));
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '7' || v > (INT64_MAX >> 3)) return false;
    v = v * 8 + (c - '0');
  }
  return true;
}
// The header checksum: the sum of all bytes, the checksum field counted as blanks.
bool TarChecksumOk(const uint8_t* h) {
  int64_t stored = 0;
  if (h[148] & 0x80 || !TarNumber(h + 148, 8, stored)) return false;
  int64_t sum = 0;
  for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  return stored == sum;
}
}  // namespace

// ---- Type detection ----

namespace {
// An LHA method id: "-lh" and a letter or digit, or one of the older "-lz4-", "-lzs-", "-lz5-".
bool IsLhaMethodId(std::string_view p) {
  if (p.size() < 5 || p.substr(0, 2) != "-l" || p[4] != '-') return false;
  const uint8_t c = static_cast<uint8_t>(p[3]);
  return (p[2] == 'h' && IsAlnum(c)) || (p[2] == 'z' && (c == '4' || c == 's' || c == '5'));
}
}  // namespace

TArcKind TestArchiveSignature(std::string_view h, TArcSource* file, std::wstring_view fileName) {
  if (h.size() < 15) return akNone;
  const auto b = [&](size_t i) { return i < h.size() ? static_cast<uint8_t>(h[i]) : 0; };
  if (IsLhaMethodId(h.substr(2))) return akLzh;
  if (At(h, 0, kArj) && b(10) == 2) return akArj;
  if (At(h, 0, "TOMP") && At(h, 32, "OMP")) return akOmp;
  if (At(h, 0, "ZOO") && At(h, 16, "\x2E\x1A")) return akZoo;
  if (At(h, 0, "MSCF")) return akCab;
  if (At(h, 0, "HLSQZ") && b(6) == 0) return akSqz;
  if (At(h, 0, kRar)) return akRar;
  if (At(h, 0, kPK78) || At(h, 0, kPK34) || At(h, 0, kPK56)) return akZip;
  if (At(h, 7, kAce)) return akAce;
  if (b(0) == 0x1A && file) {
    const int64_t size = file->Size();
    uint8_t tail[2];
    if (size >= 2 && file->ReadAt(size - 2, tail, 2) == 2 && tail[0] == 0x1A && tail[1] == 0) return akArc;
  }
  if (At(h, 0, "BH\x05\x07")) return akBh;
  if (At(h, 0, "\x1F\x8B\x08")) return akGz;
  // A name filling all 100 bytes of its field has no zero behind it; the checksum tells then.
  if (SameAsciiI(ExtOf(fileName), L".TAR") && h.size() > 99 && b(0) != 0 &&
      (b(99) == 0 || (h.size() >= 512 && TarChecksumOk(reinterpret_cast<const uint8_t*>(h.data())))))
    return akTar;
  return akNone;
}

bool FindSignatureBefore(std::string_view buffer, int64_t base, std::string_view sig, int64_t adjust, int64_t& best,
                         int64_t* index) {
  if (index) *index = -1;
  const size_t i = buffer.find(sig);
  if (i == std::string_view::npos) return false;
  if (index) *index = static_cast<int64_t>(i);
  const int64_t candidate = base + static_cast<int64_t>(i) + adjust;
  // A signature that would put the data before the file's start is no archive.
  if (candidate < 0 || candidate >= best) return false;
  best = candidate;
  return true;
}

int64_t GetPEImageEnd(TArcSource& file, int64_t& largestSectionStart) {
  largestSectionStart = -1;
  TPeSections pe;
  if (!ReadPeSections(file, pe)) return -1;
  const int64_t size = file.Size();
  int64_t largestEnd = 0, largestRaw = 0, start = 0;
  for (int i = 0; i < pe.Count; ++i) {
    const std::string s = ReadBlock(file, pe.TableAt + 40 * static_cast<int64_t>(i), 40);
    if (s.size() < 40) return -1;
    const int64_t raw = Get32(s, 20), rawSize = Get32(s, 16), end = raw + rawSize;
    if (end >= size) continue;
    largestEnd = std::max(largestEnd, end);
    if (rawSize > largestRaw) {
      largestRaw = rawSize;
      start = raw;
    }
  }
  largestSectionStart = start;
  int64_t result = largestEnd;
  if (result > size - 512) result = start;
  const int64_t dosEnd = DosImageEnd(ReadBlock(file, 0, 64));
  if (result < dosEnd) result = dosEnd;
  return result;
}

namespace {
// A walk of the resource directories in search of a cabinet: bounded in depth and in the
// entries it reads, and never entering one directory twice.
struct TResourceWalk {
  TArcSource& File;
  int64_t RawStart, VirtualAddress;
  std::set<int64_t> Seen;
  int Budget = 65536;
  int64_t CabSize = 0;

  int64_t Walk(int64_t dir, int depth) {
    if (depth > 4 || !Seen.insert(dir).second) return -1;
    const std::string head = ReadBlock(File, RawStart + dir, 16);
    if (head.size() < 16) return -1;
    const int entries = Get16(head, 12) + Get16(head, 14);
    for (int i = 0; i < entries && Budget-- > 0; ++i) {
      const std::string e = ReadBlock(File, RawStart + dir + 16 + 8 * static_cast<int64_t>(i), 8);
      if (e.size() < 8) return -1;
      const uint32_t offset = Get32(e, 4);
      if (offset & 0x80000000u) {
        const int64_t r = Walk(offset & 0x7FFFFFFFu, depth + 1);
        if (r != -1) return r;
        continue;
      }
      const std::string data = ReadBlock(File, RawStart + offset, 16);
      if (data.size() < 16) return -1;
      const int64_t address = Get32(data, 0), dataSize = Get32(data, 4);
      if (address < VirtualAddress) return -1;
      if (dataSize <= 4) continue;
      const int64_t at = address - VirtualAddress + RawStart;
      if (ReadBlock(File, at, 4) == "MSCF") {
        CabSize = dataSize;
        return at;
      }
    }
    return -1;
  }
};
}  // namespace

int64_t FindCabinetInResources(TArcSource& file, int64_t& cabSize) {
  cabSize = 0;
  TPeSections pe;
  if (!ReadPeSections(file, pe)) return -1;
  for (int i = 0; i < pe.Count; ++i) {
    const std::string s = ReadBlock(file, pe.TableAt + 40 * static_cast<int64_t>(i), 40);
    if (s.size() < 40) return -1;
    std::wstring name;
    for (int k = 0; k < 8 && s[k]; ++k) name += static_cast<wchar_t>(static_cast<uint8_t>(s[k]));
    const int64_t raw = Get32(s, 20);
    if (!SameAsciiI(name, L".rsrc") || raw >= file.Size()) continue;
    const std::string root = ReadBlock(file, raw, 16);
    if (root.size() < 16) return -1;
    const int entries = Get16(root, 12) + Get16(root, 14);
    for (int k = 0; k < entries; ++k) {
      const std::string e = ReadBlock(file, raw + 16 + 8 * static_cast<int64_t>(k), 8);
      if (e.size() < 8) return -1;
      if ((Get32(e, 0) & 0x7FFFFFFFu) != 10) continue;
      TResourceWalk walk{file, raw, Get32(s, 12), {}};
      const int64_t at = walk.Walk(Get32(e, 4) & 0x7FFFFFFFu, 1);
      if (at != -1) cabSize = walk.CabSize;
      return at;
    }
    return -1;
  }
  return -1;
}

TArcKind DetectArchiveType(TArcSource& file, std::wstring_view fileName, int64_t& dataOffset, bool checkSFX) {
  dataOffset = 0;
  const int64_t size = file.Size();
  const std::string first = ReadBlock(file, 0, 512);
  TArcKind type = akNone;
  if (size > 0 && At(first, 0, "MZ") && checkSFX) {
    int64_t start = DosImageEnd(first), largest = -1;
    const int64_t pe = GetPEImageEnd(file, largest);
    if (pe != -1) {
      if (pe < size)
        start = pe;
      else if (largest != -1)
        start = largest;
    }
    if (start >= 0 && start < size) {
      const std::string buf = ReadBlock(file, start, 8192);
      int64_t best = size, i = -1;
      // A signature whose further condition fails is no archive and leaves the search as it was.
      const auto alnumDash = [&](int64_t at) {
        return at + 4 < static_cast<int64_t>(buf.size()) && IsAlnum(static_cast<uint8_t>(buf[at + 3])) &&
               buf[at + 4] == '-';
      };
      int64_t probe = best;
      if (FindSignatureBefore(buf, start, "-lh", -2, probe, &i) && alnumDash(i)) {
        best = probe;
        type = akLzhSfx;
      }
      if (FindSignatureBefore(buf, start, kPK34, 0, best)) type = akZipSfx;
      if (FindSignatureBefore(buf, start, kPK78, 0, best)) type = akZipSfx;
      probe = best;
      if (FindSignatureBefore(buf, start, kArj, 0, probe, &i) && i + 10 < static_cast<int64_t>(buf.size()) &&
          buf[i + 10] == 2) {
        best = probe;
        type = akArjSfx;
      }
      if (FindSignatureBefore(buf, start, "TOMP", 0, best)) type = akOmpSfx;
      if (FindSignatureBefore(buf, start, kRar, 0, best)) type = akRarSfx;
      if (FindSignatureBefore(buf, start, "MSCF", 0, best)) type = akCabSfx;
      if (FindSignatureBefore(buf, start, "HLSQZ", 0, best)) type = akSqzSfx;
      if (FindSignatureBefore(buf, start, kAce, -7, best)) type = akAceSfx;
      dataOffset = best;

      if (type == akNone) {
        const bool endRecord = ReadBlock(file, size - 22, 4) == kPK56 ||
                               ReadBlock(file, size - 513, 512).find(kPK56) != std::string::npos;
        if (endRecord) {
          dataOffset = start + 8000;
          while (dataOffset < size && dataOffset < start + 163840) {
            const std::string w = ReadBlock(file, dataOffset, 8192);
            if (w.empty()) break;
            const size_t at = w.find(kPK34);
            if (at != std::string::npos) {
              dataOffset += static_cast<int64_t>(at);
              type = akZipSfx;
              break;
            }
            dataOffset += 8176;
          }
        } else {
          int64_t cabSize = 0;
          dataOffset = FindCabinetInResources(file, cabSize);
          if (dataOffset > 0) type = akCabSfx;
        }
      }
    }
  } else if (size > 0) {
    type = TestArchiveSignature(first, &file, fileName);
    if (At(first, 0, std::string_view("Rar!\x1A\x07\x01", 7))) {
      // The fifth version of that format: an archive of a layout no reader here knows, whose
      // packed data must not be searched for other signatures.
      type = akNone;
    } else if (At(first, 6, "JFIF")) {
      type = akNone;
    } else if (type == akNone) {
      const std::string buf = ReadBlock(file, 0, 2048);
      int64_t best = size, i = -1;
      const bool ace = FindSignatureBefore(buf, 0, kAce, -7, best);
      bool zip = FindSignatureBefore(buf, 0, kPK34, 0, best);
      zip = FindSignatureBefore(buf, 0, kPK56, 0, best) || zip;
      zip = FindSignatureBefore(buf, 0, kPK78, 0, best) || zip;
      type = zip ? akZip : ace ? akAce : akNone;
      // The first header's method id, of either family, whichever comes first.
      for (const char* family : {"-lh", "-lz"}) {
        int64_t at = best;
        if (FindSignatureBefore(buf, 0, family, -2, at, &i) &&
            IsLhaMethodId(std::string_view(buf).substr(static_cast<size_t>(i)))) {
          best = at;
          type = akLzh;
        }
      }
      dataOffset = best;
    }
  }
  if (type == akZip && SameAsciiI(ExtOf(fileName), L".JAR")) type = akJar;
  return type;
}

TArcKind DetectArchiveType(const std::wstring& fileName, int64_t& dataOffset, bool checkSFX) {
  dataOffset = 0;
  std::unique_ptr<TArcSource> file = OpenArcFile(fileName);
  if (!file) return akNone;
  return DetectArchiveType(*file, fileName, dataOffset, checkSFX);
}

namespace {
// A source read through the engine's stream interface, for the engine's header readers.
class TSourceStream : public TStream32 {
 public:
  explicit TSourceStream(TArcSource& file) : FFile(file) {}
  int32_t Read(void* buffer, int32_t count) override {
    const int32_t n = FFile.ReadAt(FPos, buffer, count);
    FPos += n;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin32 origin) override {
    FPos = offset + (origin == soFromCurrent ? FPos : origin == soFromEnd ? FFile.Size() : 0);
    return FPos;
  }

 private:
  TArcSource& FFile;
  int64_t FPos = 0;
};
}  // namespace

namespace {
// The central directory the end record leads to: its file offset; -1 without an end record or
// without a directory where it says. empty (when given) tells an end record of an archive of
// nothing: no entries and no directory.
int64_t FindZipDirectory(TArcSource& file, int64_t startOffset, bool* empty = nullptr) {
  if (empty) *empty = false;
  // The end record is the last 22 bytes, or lies before an archive comment of up to 65535 bytes.
  const int64_t size = file.Size();
  const int64_t tailAt = std::max<int64_t>(0, size - 22 - 65535);
  const std::string tail = ReadBlock(file, tailAt, static_cast<int32_t>(size - tailAt));
  size_t at = tail.size() >= 22 ? tail.rfind(kPK56, tail.size() - 22) : std::string::npos;
  while (at != std::string::npos && at + 22 + Get16(tail, at + 20) > tail.size())
    at = at ? tail.rfind(kPK56, at - 1) : std::string::npos;
  if (at == std::string::npos) return -1;
  if (empty) *empty = Get16(tail, at + 8) == 0 && Get16(tail, at + 10) == 0 && Get32(tail, at + 12) == 0;
  // The directory's offset counts from the file's start, or (in a self-extracting file made by
  // joining) from the archive data's start; a ZIP64 end record holds it when the end record's
  // field is too narrow.
  const auto readExact = [&file](int64_t offset, void* buffer, int32_t count) {
    return count >= 0 && file.ReadAt(offset, buffer, count) == count;
  };
  const TZipDirectoryPlace place = ZipDirectoryPlace(readExact, tailAt + static_cast<int64_t>(at),
                                                     reinterpret_cast<const uint8_t*>(tail.data() + at));
  const int64_t cd = place.Offset;
  for (int64_t c : {cd, startOffset + cd, cd + place.Shift})
    if (ReadBlock(file, c, 4) == kPK12) return c;
  return -1;
}

// A local header as the engine's walk reads one: its 30 bytes and its name whole, no zero byte
// in the name; the sizes from the extra field's ZIP64 record when it is whole.
struct TZipLocal {
  uint8_t H[30] = {};
  std::string Name;
  TZipExtraFields X;
  bool ExtraWhole = false;
  int64_t DataAt = 0;  // behind the header, its name and its extra field
};
bool ReadZipLocal(TArcSource& file, int64_t pos, TZipLocal& out) {
  if (file.ReadAt(pos, out.H, 30) != 30 || std::memcmp(out.H, kPK34.data(), 4) != 0) return false;
  const uint16_t nameLen = Get16(out.H + 26), extraLen = Get16(out.H + 28);
  out.Name = ReadBlock(file, pos + 30, nameLen);
  if (out.Name.size() != nameLen || out.Name.find('\0') != std::string::npos) return false;
  const std::string extra = ReadBlock(file, pos + 30 + nameLen, extraLen);
  out.ExtraWhole = extra.size() == extraLen;
  out.X.Size = Get32(out.H + 22);
  out.X.Packed = Get32(out.H + 18);
  if (out.ExtraWhole) ReadZipExtraFields(extra, out.Name, false, out.X);
  out.DataAt = pos + 30 + nameLen + extraLen;
  return true;
}
// The first local header of an archive: whole, with a name of printable bytes.
bool ZipLeadSound(TArcSource& file, int64_t pos) {
  if (ReadBlock(file, pos, 4) == kPK78) pos += 4;  // the mark of a spanned archive's first piece
  TZipLocal l;
  if (!ReadZipLocal(file, pos, l) || !l.ExtraWhole || l.Name.empty()) return false;
  return std::none_of(l.Name.begin(), l.Name.end(), [](char c) { return static_cast<uint8_t>(c) < 0x20; });
}

// A GZIP member's header: its 10 bytes and the fields its flags announce, whole.
struct TGzipHeader {
  uint8_t H[10] = {};
  std::string Stored;  // the stored name, when the flags announce one
  int64_t DataAt = 0;
};
// False also for reserved flags, and when the file has no room behind the header for any
// deflate data and the 8-byte trailer.
bool ReadGzipHeader(TArcSource& file, int64_t pos, TGzipHeader& out) {
  if (file.ReadAt(pos, out.H, 10) != 10 || out.H[0] != 0x1F || out.H[1] != 0x8B) return false;
  const uint8_t flags = out.H[3];
  if (flags & 0xE0) return false;
  int64_t at = pos + 10;
  // A zero-terminated field of at most 64 KiB.
  const auto zeroTerminated = [&](std::string* keep) {
    const std::string block = ReadBlock(file, at, 65536);
    const size_t z = block.find('\0');
    if (z == std::string::npos) return false;
    if (keep) *keep = block.substr(0, z);
    at += static_cast<int64_t>(z) + 1;
    return true;
  };
  if (flags & 0x04) {
    const std::string w = ReadBlock(file, at, 2);
    if (w.size() != 2) return false;
    at += 2 + Get16(w, 0);
  }
  if ((flags & 0x08) && !zeroTerminated(&out.Stored)) return false;
  if ((flags & 0x10) && !zeroTerminated(nullptr)) return false;
  if (flags & 0x02) at += 2;
  out.DataAt = at;
  return at + 1 + 8 <= file.Size();
}

// Whether a TAR's names reach anything but its top (a record of "./" names the top itself).
bool NamesBelowTop(std::wstring_view name) {
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != L'\\' && name[i] != L'/') continue;
    const std::wstring_view part = name.substr(start, i - start);
    if (!part.empty() && part != L"." && part != L"..") return true;
    start = i + 1;
  }
  return false;
}
}  // namespace

bool ArcEntryHeaderPlausible(const uint8_t* h, size_t size, int64_t room) {
  // The methods run from 1 to 30 (a folder; 0 and 31 are end marks); the name holds no control
  // character up to its zero.
  if (size < 15 || h[0] != 0x1A || h[1] < 1 || h[1] > 30 || h[2] == 0) return false;
  for (size_t i = 2; i < 15; ++i) {
    if (h[i] == 0) return true;
    if (h[i] < 0x20) return false;
  }
  // A name may fill all 13 bytes of its field without a zero (the listing takes them as they
  // stand); text that merely begins with the marker is told apart by its sizes, which then
  // must lead to data inside the file.
  const int64_t headerLen = h[1] == 1 ? 25 : 29;
  return size >= 19 && headerLen + static_cast<int64_t>(Get32(h + 15)) <= room;
}

bool LeadHeaderSound(TArcSource& file, TArcKind kind, int64_t dataOffset) {
  TSourceStream s(file);
  const int64_t size = file.Size();
  const std::string lead = ReadBlock(file, dataOffset, 512);
  const auto* b = reinterpret_cast<const uint8_t*>(lead.data());
  switch (kind) {
    case akLzh:
    case akLzhSfx: {
      TLhaHeader h;
      return ReadLhaHeaderAt(s, dataOffset, size, h) == 0;
    }
    case akArj:
    case akArjSfx: {
      TArjHeader h;
      return ReadArjHeaderAt(s, dataOffset, size, h) == 0 && h.IsMain;
    }
    case akArc:
      return ArcEntryHeaderPlausible(b, lead.size(), size - dataOffset);
    case akZoo: {
      int64_t first = 0;
      return ReadZooArchiveHeader(s, size, first);
    }
    case akCab:
    case akCabSfx:
      // The cabinet header whole: its reserved words zero, version 1, the file records behind it.
      return lead.size() >= 36 && Get32(lead, 4) == 0 && Get32(lead, 12) == 0 && b[25] == 1 &&
             Get32(lead, 16) >= 36 && Get32(lead, 8) >= Get32(lead, 16);
    case akTar: {
      if (lead.size() != 512 || !TarChecksumOk(b)) return false;
      // Its members as the listing reads them (one whose data are cut short counts, its header
      // being whole): a TAR cut short before anything but its top's record holds nothing to
      // show; one that ends as a TAR ends may be empty.
      TTarArchive tar;
      tar.Handle = &file;
      tar.ArcSize = size;
      tar.StartOffset = dataOffset;
      ArcInfoRec item;
      for (tar.ReadFirstHeader(item); !item.Name.empty(); tar.Next(item))
        if (NamesBelowTop(item.Name)) return true;
      return !tar.CutShort();
    }
    case akZip:
    case akJar:
    case akZipSfx: {
      // An end record leading to its directory (or of an archive of nothing), else a local
      // header whole where the data begin.
      bool empty = false;
      if (FindZipDirectory(file, dataOffset, &empty) >= 0 || empty) return true;
      return ZipLeadSound(file, dataOffset);
    }
    case akGz: {
      TGzipHeader h;
      return ReadGzipHeader(file, dataOffset, h);
    }
    default:
      return true;
  }
}

bool LeadHeaderSound(const std::wstring& fileName, TArcKind kind, int64_t dataOffset) {
  std::unique_ptr<TArcSource> file = OpenArcFile(fileName);
  return file && LeadHeaderSound(*file, kind, dataOffset);
}

// ---- Volume naming ----

namespace {
bool IsRarKind(TArcKind t) { return t == akRar || t == akRarSfx; }
const wchar_t* TypeName(TArcKind t) { return static_cast<int>(t) < kArcKindCount ? ArcTypeNames[t] : L""; }
}  // namespace

std::wstring GetNextVolumeName(const std::wstring& fileName, TArcKind arcType, int32_t flags) {
  if (IsRarKind(arcType) && (flags & afNewVolumeNaming)) {
    const std::wstring_view ext = ExtOf(fileName);
    const std::wstring_view base = WithoutExt(fileName);
    const std::wstring_view inner = ExtOf(base);
    if (StartsAsciiI(inner, L".part")) {
      const std::wstring digits = Trim(inner.substr(5));
      const int64_t n = DigitsValue(digits);
      if (n >= 0)
        return std::wstring(WithoutExt(base)) + L".part" + PadNumber(n + 1, digits.size()) + std::wstring(ext);
    }
    return L"";
  }
  const std::wstring_view dotExt = ExtOf(fileName);
  std::wstring e(dotExt.empty() ? dotExt : dotExt.substr(1));
  int64_t number = e.size() >= 2 ? DigitsValue(std::wstring_view(e).substr(1)) : -1;
  const std::wstring typeName = TypeName(arcType);
  if (number == -1 || e.empty()) e = typeName;
  size_t width = e.size() >= 3 ? e.size() - 1 : 2;
  int64_t next = number + 1;
  wchar_t letter = e.empty() ? L'0' : e[0];
  if (typeName == L"RAR") {
    width = 2;
    if (number == 99) {
      next = 0;
      letter = letter <= 0xFF ? static_cast<wchar_t>((letter + 1) & 0xFF) : static_cast<wchar_t>(letter + 1);
    }
  }
  if (typeName == L"ARJ" && number == -1) next = 1;
  if (typeName == L"ACE") letter = L'C';
  return std::wstring(WithoutExt(fileName)) + L"." + letter + PadNumber(next, width);
}

std::wstring GetFirstVolumeName(const std::wstring& fileName, TArcKind arcType, int32_t flags) {
  const size_t start = NameStart(fileName);
  const std::wstring folder = fileName.substr(0, start);
  const std::wstring_view name = std::wstring_view(fileName).substr(start);
  bool newNaming = IsRarKind(arcType) && (flags & afNewVolumeNaming);
  if (IsRarKind(arcType) && !newNaming && SameAsciiI(ExtOf(name), std::wstring(L".") + TypeName(arcType)) &&
      StartsAsciiI(ExtOf(WithoutExt(name)), L".part"))
    newNaming = true;
  if (newNaming) {
    const std::wstring_view ext = ExtOf(name), base = WithoutExt(name), inner = ExtOf(base);
    if (StartsAsciiI(inner, L".part")) {
      const std::wstring digits = Trim(inner.substr(5));
      if (DigitsValue(digits) > 0)
        return folder + std::wstring(WithoutExt(base)) + L".part" + PadNumber(1, digits.size()) + std::wstring(ext);
    }
    return fileName;
  }
  return folder + std::wstring(WithoutExt(name)) + L"." + TypeName(arcType);
}

// ---- Readers ----

int32_t TGeneralArchive::ReadAt(int64_t offset, void* buffer, int32_t count) const {
  if (!Handle || offset < 0 || count <= 0) return 0;
  return Handle->ReadAt(offset, buffer, count);
}

void TGeneralArchive::MoveTo(int64_t next) {
  if (next <= Pos)
    Ended = true;
  else
    Pos = next;
}

void TGeneralArchive::Begin(ArcInfoRec& item) const {
  item = ArcInfoRec{};
  item.ArchiveName = ArcName;
}

void TGeneralArchive::SetName(ArcInfoRec& item, std::string_view bytes, TNameCoding coding) const {
  switch (coding) {
    case TNameCoding::Utf8:
      item.Name = Utf8ToWide(bytes);
      break;
    case TNameCoding::Oem:
      // A name no flag marks as UTF-8 is so all the same when it is valid UTF-8 with a byte
      // above 127 (made on another system): code-page text practically never is.
      item.Name = NameLooksUtf8(bytes) ? Utf8ToWide(bytes) : OemToWide(bytes);
      break;
    case TNameCoding::Ansi:
      item.Name = NameLooksUtf8(bytes) ? Utf8ToWide(bytes) : AnsiToWide(bytes);
      break;
  }
  // A name that decodes to nothing must not read as the end of the listing.
  if (item.Name.empty() && !bytes.empty()) item.Name = L".";
}

bool TGeneralArchive::Finish(ArcInfoRec& item) {
  item.Name.clear();
  Ended = true;
  return false;
}

bool TGeneralArchive::Pseudo(ArcInfoRec& item) {
  item.Name = L".";
  return true;
}

bool TGeneralArchive::ReadNextHeader(ArcInfoRec& item) {
  item.Name.clear();
  return false;
}


// ZIP: the central directory where the end record leads to one; else the local headers from
// the start of the archive data, as the engine extracts them when it finds no directory.
bool TZipArchive::ReadFirstHeader(ArcInfoRec& item) {
  const int64_t cd = FindZipDirectory(*Handle, StartOffset);
  FLocal = cd < 0;
  Pos = FLocal ? StartOffset : cd;
  return ReadNextHeader(item);
}

// A name flagged as UTF-8, or a code-page one beside its UTF-8 form in the extra field.
void TZipArchive::SetZipName(ArcInfoRec& item, const std::string& name, uint16_t flags,
                             const TZipExtraFields& x) const {
  const bool utf8 = (flags & 0x0800) != 0;
  if (name.empty())
    item.Name = L".";
  else if (x.HasUtf8Name && !utf8)
    SetName(item, x.Utf8Name, TNameCoding::Utf8);
  else
    SetName(item, name, utf8 ? TNameCoding::Utf8 : TNameCoding::Oem);
}

bool TZipArchive::ReadNextHeader(ArcInfoRec& item) {
  Begin(item);
  if (Ended || Pos >= ArcSize) return Finish(item);
  uint8_t h[46];
  if (!ReadExact(Pos, h, 4)) return Finish(item);
  const std::string_view sig(reinterpret_cast<const char*>(h), 4);
  if (sig == kPK34) {
    TZipLocal l;
    if (!FLocal || !ReadZipLocal(*Handle, Pos, l)) return Finish(item);
    const uint16_t flags = Get16(l.H + 6);
    item.Size = static_cast<int64_t>(std::min<uint64_t>(l.X.Size, INT64_MAX / 2));
    item.PackedSize = static_cast<int64_t>(std::min<uint64_t>(l.X.Packed, INT64_MAX / 2));
    item.CRC32 = Get32(l.H + 14);
    item.DateTime = static_cast<int32_t>(Get32(l.H + 10));
    if (flags & 0x01) item.Flags |= aifEncrypted;
    SetZipName(item, l.Name, flags, l.X);
    // Sizes behind the data (or in a ZIP64 record that is not there) cannot be followed: this
    // entry is the last, as in the engine's walk.
    if (((flags & 0x08) && l.X.Packed == 0) || l.X.Missing)
      Ended = true;
    else
      MoveTo(l.DataAt + item.PackedSize);
    return true;
  }
  if (sig == kPK78) {
    Flags |= afMultiVolume;
    MoveTo(Pos + 4);
    return Pseudo(item);
  }
  if (FLocal || sig != kPK12 || !ReadExact(Pos, h, 46)) return Finish(item);
  const uint16_t nameLen = Get16(h + 28), extraLen = Get16(h + 30), commentLen = Get16(h + 32);
  std::string name(nameLen, '\0'), extra(extraLen, '\0');
  if (!ReadExact(Pos + 46, name.data(), nameLen) || !ReadExact(Pos + 46 + nameLen, extra.data(), extraLen))
    return Finish(item);
  if (name.find('\0') != std::string::npos) return Finish(item);
  TZipExtraFields x;
  x.Size = Get32(h + 24);
  x.Packed = Get32(h + 20);
  x.Offset = Get32(h + 42);
  x.Disk = Get16(h + 34);
  // Sizes too large for the header stand in the extra field's ZIP64 record; a name may stand
  // there in UTF-8 beside a code-page one.
  ReadZipExtraFields(extra, name, true, x);
  item.Size = static_cast<int64_t>(std::min<uint64_t>(x.Size, INT64_MAX));
  item.PackedSize = static_cast<int64_t>(std::min<uint64_t>(x.Packed, INT64_MAX));
  item.CRC32 = Get32(h + 16);
  item.DateTime = static_cast<int32_t>(Get32(h + 12));
  item.Attributes = static_cast<int32_t>(Get32(h + 38) & 0xFFFF);
  if (Get16(h + 8) & 0x01) item.Flags |= aifEncrypted;
  SetZipName(item, name, Get16(h + 8), x);
  MoveTo(Pos + 46 + nameLen + extraLen + commentLen);
  return true;
}

namespace {
// Hosts whose archivers store a Unix mode as a file's attributes.
bool RarHostIsUnix(uint8_t host) { return host == 3 || host == 5; }
}  // namespace

int32_t UnixModeAttributes(uint32_t mode) {
  // Its type bits tell a folder; a file without its owner's write bit is read-only.
  constexpr uint32_t kTypeMask = 0170000, kFolder = 0040000, kOwnerWrite = 0200;
  if ((mode & kTypeMask) == kFolder) return 0x10;
  return 0x20 | ((mode & kOwnerWrite) ? 0 : 0x01);
}

int32_t RarAttributes(uint8_t host, uint32_t attributes) {
  return RarHostIsUnix(host) ? UnixModeAttributes(attributes) : static_cast<int32_t>(attributes);
}

std::wstring RarUnicodeName(std::string_view plain, std::string_view packed) {
  // A byte of flags gives four 2-bit commands: one byte in the high byte's page, one byte in
  // page 0, two bytes of a whole character, or a run taken from the plain name (with a
  // correction added to each byte when the run's length byte has its high bit).
  std::wstring out;
  if (packed.empty()) return out;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(packed[i]); };
  const wchar_t high = static_cast<wchar_t>(byte(0) << 8);
  size_t at = 1;
  unsigned flags = 0, flagBits = 0;
  // A name is at most as long as its plain form (each character one byte at least there)
  // and the field's length bounds it.
  const size_t limit = std::max(plain.size(), packed.size());
  while (at < packed.size() && out.size() < limit) {
    if (flagBits == 0) {
      flags = byte(at++);
      flagBits = 8;
      if (at >= packed.size()) break;
    }
    switch (flags >> 6) {
      case 0:
        out += static_cast<wchar_t>(byte(at++));
        break;
      case 1:
        out += static_cast<wchar_t>(high | byte(at++));
        break;
      case 2:
        if (at + 1 >= packed.size()) return {};
        out += static_cast<wchar_t>(byte(at) | byte(at + 1) << 8);
        at += 2;
        break;
      default: {
        const uint8_t length = byte(at++);
        if (length & 0x80) {
          if (at >= packed.size()) return {};
          const uint8_t correction = byte(at++);
          for (int n = (length & 0x7F) + 2; n > 0 && out.size() < plain.size(); --n)
            out += static_cast<wchar_t>(high | static_cast<uint8_t>(static_cast<uint8_t>(plain[out.size()]) + correction));
        } else {
          for (int n = length + 2; n > 0 && out.size() < plain.size(); --n)
            out += static_cast<wchar_t>(static_cast<uint8_t>(plain[out.size()]));
        }
        break;
      }
    }
    flags = (flags << 2) & 0xFF;
    flagBits -= 2;
  }
  // A character 0 ends the name.
  const size_t zero = out.find(L'\0');
  if (zero != std::wstring::npos) out.resize(zero);
  return out;
}

// RAR: the marker block, the main header, then one block per file (and others passed over).
bool TRarArchive::ReadFirstHeader(ArcInfoRec& item) {
  Pos = StartOffset;
  for (int i = 0; i < 2; ++i)
    if (!ReadNextHeader(item)) return false;
  return ReadNextHeader(item);
}

bool TRarArchive::ReadNextHeader(ArcInfoRec& item) {
  Begin(item);
  if (Ended || Pos >= ArcSize) return Finish(item);
  uint8_t h[40];
  if (!ReadExact(Pos, h, 7)) return Finish(item);
  const uint8_t type = h[2];
  const uint16_t flags = Get16(h + 3), blockSize = Get16(h + 5);
  if (blockSize < 7) return Finish(item);
  if (type == 0x74) {
    const bool large = flags & 0x0100;
    const int32_t fixed = large ? 40 : 32;
    if (!ReadExact(Pos, h, fixed)) return Finish(item);
    const uint16_t nameLen = Get16(h + 26);
    if (blockSize < fixed + nameLen) return Finish(item);
    std::string name(nameLen, '\0');
    if (!ReadExact(Pos + fixed, name.data(), nameLen)) return Finish(item);
    const uint64_t highPacked = large ? Get32(h + 32) : 0, highSize = large ? Get32(h + 36) : 0;
    // Sizes of up to 64 bits: held to a bound that no position plus a header can overflow.
    item.PackedSize = static_cast<int64_t>(std::min<uint64_t>(highPacked << 32 | Get32(h + 7), INT64_MAX / 2));
    item.Size = static_cast<int64_t>(std::min<uint64_t>(highSize << 32 | Get32(h + 11), INT64_MAX / 2));
    item.CRC32 = Get32(h + 16);
    item.DateTime = static_cast<int32_t>(Get32(h + 20));
    item.Attributes = RarAttributes(h[15], Get32(h + 28));
    if ((flags & 0xE0) == 0xE0) item.Attributes |= 0x10;
    if (flags & 0x01) item.Flags |= aifContinuedFromPrevious;
    if (flags & 0x02) item.Flags |= aifContinuesInNext;
    if (flags & 0x04) item.Flags |= aifEncrypted;
    const std::string_view plain = UpToZero(name);
    if ((flags & 0x0200) && plain.size() == name.size()) {
      // A Unicode name without a plain form is UTF-8.
      SetName(item, name, TNameCoding::Utf8);
    } else if (flags & 0x0200) {
      // The Unicode name stands packed after the zero byte that ends its plain form.
      item.Name = RarUnicodeName(plain, std::string_view(name).substr(plain.size() + 1));
      if (item.Name.empty()) SetName(item, plain, TNameCoding::Oem);
    } else {
      SetName(item, plain, TNameCoding::Oem);
    }
    if (item.Name.empty()) Pseudo(item);
    // A packed size past the end of the file (up to 2^63 from its high part) ends the walk there
    // rather than overflow the position.
    const int64_t room = ArcSize - Pos - blockSize;
    MoveTo(item.PackedSize >= 0 && item.PackedSize <= room ? Pos + blockSize + item.PackedSize : ArcSize);
    return true;
  }
  int64_t added = 0;
  if (flags & 0x8000) {
    if (!ReadExact(Pos + 7, h + 7, 4)) return Finish(item);
    added = Get32(h + 7);
  }
  if (type == 0x73) {
    if (flags & 0x01) Flags |= afMultiVolume;
    if (flags & 0x08) Flags |= afSolid;
    if (flags & 0x10) Flags |= afNewVolumeNaming;
  }
  MoveTo(Pos + blockSize + added);
  return Pseudo(item);
}

// ACE: the main header, then one header per file.
bool TAceArchive::ReadFirstHeader(ArcInfoRec& item) {
  Pos = StartOffset;
  if (!ReadNextHeader(item)) return false;
  return ReadNextHeader(item);
}

bool TAceArchive::ReadNextHeader(ArcInfoRec& item) {
  Begin(item);
  if (Ended || Pos >= ArcSize) return Finish(item);
  uint8_t h[35];
  if (!ReadExact(Pos, h, 5)) return Finish(item);
  const int64_t headerEnd = Pos + Get16(h + 2) + 4;
  switch (h[4]) {
    case 0:
      if (!ReadExact(Pos, h, 30) || std::memcmp(h + 7, "**ACE**", 7) != 0) return Finish(item);
      if (Get16(h + 5) & 0x0800) Flags |= afMultiVolume;
      if (Get16(h + 5) & 0x8000) Flags |= afSolid;
      VolumeNumber = h[17];
      MoveTo(headerEnd);
      return Pseudo(item);
    case 1: {
      if (!ReadExact(Pos, h, 35)) return Finish(item);
      const uint16_t flags = Get16(h + 5);
      const uint16_t nameLen = std::min<uint16_t>(Get16(h + 33), 255);
      std::string name(nameLen, '\0');
      if (!ReadExact(Pos + 35, name.data(), nameLen)) return Finish(item);
      item.PackedSize = Get32(h + 7);
      item.Size = Get32(h + 11);
      item.DateTime = static_cast<int32_t>(Get32(h + 15));
      item.Attributes = static_cast<int32_t>(Get32(h + 19));
      item.CRC32 = Get32(h + 23);
      if (flags & 0x1000) item.Flags |= aifContinuedFromPrevious;
      if (flags & 0x2000) item.Flags |= aifContinuesInNext;
      SetName(item, UpToZero(name), TNameCoding::Oem);
      if (item.Name.empty()) Pseudo(item);
      MoveTo(headerEnd + ((flags & 1) ? item.PackedSize : 0));
      return true;
    }
    default:
      if (!ReadExact(Pos, h, 11)) return Finish(item);
      MoveTo(headerEnd + ((Get16(h + 5) & 1) ? Get32(h + 7) : 0));
      return Pseudo(item);
  }
}

// CAB: the cabinet header, then the file records one after another.
bool TCabArchive::ReadFirstHeader(ArcInfoRec& item) {
  Pos = StartOffset;
  FCount = 0;
  uint8_t h[36];
  Begin(item);
  if (!ReadExact(Pos, h, 36) || std::memcmp(h, "MSCF", 4) != 0) return Finish(item);
  FFiles = Get16(h + 28);
  Pos = StartOffset + Get32(h + 16);
  return ReadNextHeader(item);
}

bool TCabArchive::ReadNextHeader(ArcInfoRec& item) {
  Begin(item);
  if (Ended || FCount >= FFiles) return Finish(item);
  uint8_t h[16];
  if (!ReadExact(Pos, h, 16)) return Finish(item);
  const std::string tail = ReadBlock(*Handle, Pos + 16, 257);
  const size_t zero = tail.find('\0');
  if (zero == std::string::npos || zero == 0) return Finish(item);
  item.Size = Get32(h);
  item.DateTime = static_cast<int32_t>(static_cast<uint32_t>(Get16(h + 10)) << 16 | Get16(h + 12));
  // A cabinet holds files only: no record is a folder, whatever its attributes or its folder
  // index (one past the cabinet's folders names data it does not hold) say.
  item.Attributes = Get16(h + 14) & ~0x10;
  // A name marked as UTF-8 is decoded so, and the mark is no attribute of the file.
  if (item.Attributes & 0x80) {
    item.Attributes &= ~0x80;
    SetName(item, tail.substr(0, zero), TNameCoding::Utf8);
  } else {
    SetName(item, tail.substr(0, zero), TNameCoding::Ansi);
  }
  ++FCount;
  MoveTo(Pos + 16 + static_cast<int64_t>(zero) + 1);
  return true;
}

// LZH and LHA: one header per file, of level 0, 1 or 2.
bool TLzhArchive::ReadFirstHeader(ArcInfoRec& item) {
  Pos = StartOffset;
  return ReadNextHeader(item);
}

namespace {
// Unix writers store a symbolic link as a folder entry named "name|target", the whole of it
// split at its last "/" into the folder and the name fields, so that the bar and the target's
// folders may lie in the folder field: the entry is listed under its own name, as a file.
std::string LhaLinkOwnName(std::string path, bool folderMethod, ArcInfoRec& item) {
  const size_t bar = path.find('|');
  if (folderMethod && bar != std::string::npos) {
    path.resize(bar);
    item.Attributes &= ~0x10;
  }
  return path;
}
}  // namespace

bool TLzhArchive::ReadNextHeader(ArcInfoRec& item) {
  Begin(item);
  if (Ended || Pos >= ArcSize) return Finish(item);
  uint8_t h[32];
  const int32_t got = ReadAt(Pos, h, 32);
  if (got < 21 || h[2] != '-') return Finish(item);
  const uint8_t level = h[20];
  if (level > 3 || (level < 2 ? h[0] == 0 : Get16(h) == 0) || (level == 3 && (got < 32 || Get16(h) != 4)))
    return Finish(item);
  const int64_t packed = Get32(h + 7);
  item.Size = Get32(h + 11);
  item.PackedSize = packed;
  item.Attributes = h[19];
  const bool folderMethod = std::memcmp(h + 2, "-lhd-", 5) == 0;
  if (folderMethod) item.Attributes |= 0x10;
  std::string fileName, dirName;
  int64_t e = 0;
  if (level < 2) {
    if (got < 22) return Finish(item);
    const uint8_t nameLen = h[21];
    fileName.resize(nameLen);
    if (!ReadExact(Pos + 22, fileName.data(), nameLen)) return Finish(item);
    uint8_t crc[2];
    if (!ReadExact(Pos + 22 + nameLen, crc, 2)) return Finish(item);
    item.CRC32 = Get16(crc);
    item.DateTime = static_cast<int32_t>(Get32(h + 15));
    if (level == 0) {
      // The header's own length covers an extended area behind the name, when there is one.
      SetName(item, LhaLinkOwnName(fileName, folderMethod, item), TNameCoding::Oem);
      if (item.Name.empty()) Pseudo(item);
      MoveTo(Pos + 2 + h[0] + packed);
      return true;
    }
    e = Pos + 25 + nameLen;
  } else {
    if (got < 24) return Finish(item);
    item.CRC32 = Get16(h + 21);
    item.DateTime = ArcUnixToDos(Get32(h + 15));
    // Level 3 keeps the whole header's size at 24 and widens every size field to 32 bits.
    e = level == 3 ? Pos + 28 : Pos + 24;
  }
  // The extension headers: a size field, then the type and data, the next size field being
  // the last bytes of them.
  const int32_t width = level == 3 ? 4 : 2;
  int64_t at = e;
  for (;;) {
    if (at >= ArcSize) return Finish(item);
    uint8_t w[5];
    if (!ReadExact(at, w, width)) return Finish(item);
    const int64_t s = width == 4 ? Get32(w) : Get16(w);
    if (s == 0) break;
    if (s < width + 1 || s > ArcSize - at || s > (1 << 20) || !ReadExact(at + width, w + width, 1))
      return Finish(item);
    if (w[width] == 1 || w[width] == 2) {
      std::string data(static_cast<size_t>(s - width - 1), '\0');
      if (!ReadExact(at + width + 1, data.data(), static_cast<int32_t>(data.size()))) return Finish(item);
      (w[width] == 1 ? fileName : dirName) = std::move(data);
    }
    at += s;
  }
  const int64_t dataStart = level == 3 ? Pos + Get32(h + 24) : at + 2;
  std::replace(dirName.begin(), dirName.end(), '\xFF', '\\');
  SetName(item, LhaLinkOwnName(dirName + fileName, folderMethod, item), TNameCoding::Oem);
  if (item.Name.empty()) Pseudo(item);
  if (level == 1) {
    item.PackedSize = packed - (dataStart - 2 - e);
    MoveTo(e + 2 + packed);
  } else {
    MoveTo(dataStart + packed);
  }
  return true;
}

// ARJ: the main header, then one header per file.
bool TArjArchive::ReadFirstHeader(ArcInfoRec& item) {
  Pos = StartOffset;
  if (!ReadNextHeader(item)) return false;
  return ReadNextHeader(item);
}

bool TArjArchive::ReadNextHeader(ArcInfoRec& item) {
  Begin(item);
  if (Ended || Pos >= ArcSize) return Finish(item);
  const std::string b = ReadBlock(*Handle, Pos, 4096);
  if (b.size() < 4 || !At(b, 0, kArj)) return Finish(item);
  const int64_t basic = Get16(b, 2);
  if (basic == 0) return Finish(item);
  if (basic > 2600) {
    MoveTo(Pos + basic);
    return Finish(item);
  }
  if (b.size() < static_cast<size_t>(4 + basic)) return Finish(item);
  const int64_t firstSize = static_cast<uint8_t>(b[4]);
  if (basic - firstSize < 0 || firstSize < 28) return Finish(item);
  const uint8_t fileType = static_cast<uint8_t>(b[10]);
  // An archiver on a Unix host stores Unix seconds and a Unix mode.
  const bool unixHost = ArjHostKeepsUnixTime(static_cast<uint8_t>(b[7]));
  const uint32_t stamp = Get32(b, 12);
  item.DateTime = unixHost ? (stamp ? ArcUnixToDos(stamp) : 0) : static_cast<int32_t>(stamp);
  item.PackedSize = Get32(b, 16);
  item.Size = Get32(b, 20);
  item.CRC32 = Get32(b, 24);
  item.Attributes = unixHost ? UnixModeAttributes(Get16(b, 30)) : Get16(b, 30);
  if (fileType == 3) item.Attributes |= 0x10;
  // A piece continued from the previous volume.
  if (static_cast<uint8_t>(b[8]) & 0x08) item.Flags |= aifContinuedFromPrevious;
  if (static_cast<uint8_t>(b[8]) & 0x01) item.Flags |= aifEncrypted;  // garbled
  if (static_cast<uint8_t>(b[8]) & 0x04) {
    Flags |= afMultiVolume;
    item.Flags |= aifContinuesInNext;
    if (VolumeNumber == -1) {
      std::wstring ext;
      for (wchar_t c : ExtOf(ArcName)) ext += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
      if (ext == L".arj" || ext == L".exe" || ext == L".000")
        VolumeNumber = 0;
      else if (ext.size() > 2 && ext.compare(0, 2, L".a") == 0 && DigitsValue(ext.substr(2)) >= 0)
        VolumeNumber = static_cast<int32_t>(DigitsValue(ext.substr(2)));
    }
  }
  uint8_t ext[2];
  const int64_t extSize = ReadExact(Pos + basic + 8, ext, 2) ? Get16(ext) : 0;
  MoveTo(Pos + 10 + basic + (fileType != 2 ? item.PackedSize : 0) + extSize);
  if (fileType == 2 || fileType == 4) return Pseudo(item);
  SetName(item, UpToZero(std::string_view(b).substr(static_cast<size_t>(4 + firstSize),
                                                     static_cast<size_t>(basic - firstSize))),
          TNameCoding::Oem);
  if (item.Name.empty()) Pseudo(item);
  return true;
}

// OMP: 32 bytes of archive header, then one header per file.
bool TOmpArchive::ReadFirstHeader(ArcInfoRec& item) {
  Pos = StartOffset + 32;
  return ReadNextHeader(item);
}

bool TOmpArchive::ReadNextHeader(ArcInfoRec& item) {
  Begin(item);
  if (Ended || Pos >= ArcSize) return Finish(item);
  uint8_t h[33];
  if (!ReadExact(Pos, h, 33) || std::memcmp(h, "OMPa", 4) != 0) return Finish(item);
  item.Size = Get32(h + 9);
  item.PackedSize = Get32(h + 13);
  item.CRC32 = Get32(h + 17);
  item.DateTime = static_cast<int32_t>(Get32(h + 21));
  item.Attributes = Get16(h + 25);
  std::string name(h[31], '\0');
  if (!ReadExact(Pos + 33, name.data(), h[31])) return Finish(item);
  SetName(item, name, TNameCoding::Oem);
  if (item.Name.empty()) Pseudo(item);
  MoveTo(Pos + 33 + h[31] + item.PackedSize);
  return true;
}

// SQZ: 8 bytes of archive header, then blocks led by a length byte.
bool TSqzArchive::ReadFirstHeader(ArcInfoRec& item) {
  Pos = StartOffset + 8;
  return ReadNextHeader(item);
}

bool TSqzArchive::ReadNextHeader(ArcInfoRec& item) {
  Begin(item);
  if (Ended || Pos >= ArcSize) return Finish(item);
  uint8_t h[20];
  if (!ReadExact(Pos, h, 1) || h[0] == 0) return Finish(item);
  const uint8_t len = h[0];
  if (len <= 18) {
    if (!ReadExact(Pos + 1, h + 1, 2)) return Finish(item);
    MoveTo(Pos + Get16(h + 1) + 3);
    return Pseudo(item);
  }
  if (!ReadExact(Pos, h, 20)) return Finish(item);
  item.PackedSize = Get32(h + 3);
  item.Size = Get32(h + 7);
  item.DateTime = static_cast<int32_t>(Get32(h + 11));
  item.Attributes = h[15];
  item.CRC32 = Get32(h + 16);
  std::string name(static_cast<size_t>(len - 18), '\0');
  if (!ReadExact(Pos + 20, name.data(), len - 18)) return Finish(item);
  SetName(item, name, TNameCoding::Oem);
  if (item.Name.empty()) Pseudo(item);
  MoveTo(Pos + len + item.PackedSize + 2);
  return true;
}

// ARC and PAK: a marker byte, the method, then the header of one file.
bool TArcArchive::ReadFirstHeader(ArcInfoRec& item) {
  Pos = StartOffset;
  return ReadNextHeader(item);
}

bool TArcArchive::ReadNextHeader(ArcInfoRec& item) {
  Begin(item);
  if (Ended || Pos >= ArcSize) return Finish(item);
  uint8_t h[29];
  if (!ReadExact(Pos, h, 2) || h[0] != 0x1A || h[1] == 0) return Finish(item);
  // The oldest method stores no unpacked size: its header is 4 bytes shorter.
  const int32_t headerLen = h[1] == 1 ? 25 : 29;
  // Bytes that only begin like a header end the listing rather than give an entry of noise.
  if (!ReadExact(Pos, h, headerLen) || !ArcEntryHeaderPlausible(h, headerLen, ArcSize - Pos)) return Finish(item);
  item.PackedSize = Get32(h + 15);
  item.Size = h[1] == 1 ? item.PackedSize : Get32(h + 25);
  item.DateTime = static_cast<int32_t>(static_cast<uint32_t>(Get16(h + 19)) << 16 | Get16(h + 21));
  item.CRC32 = Get16(h + 23);
  SetName(item, UpToZero(std::string_view(reinterpret_cast<const char*>(h + 2), 13)), TNameCoding::Oem);
  if (item.Name.empty()) Pseudo(item);
  MoveTo(Pos + headerLen + item.PackedSize);
  return true;
}

// ZOO: a chain of directory entries, each naming the offset of the next.
bool TZooArchive::ReadFirstHeader(ArcInfoRec& item) {
  uint8_t h[4];
  Begin(item);
  if (!ReadExact(StartOffset + 24, h, 4)) return Finish(item);
  Pos = StartOffset + Get32(h);
  FLargest = 0;
  return ReadNextHeader(item);
}

bool TZooArchive::ReadNextHeader(ArcInfoRec& item) {
  Begin(item);
  if (Ended || Pos >= ArcSize) return Finish(item);
  uint8_t h[58];
  if (!ReadExact(Pos, h, 51) || Get32(h) != 0xFDC4A7DCu || h[4] == 0) return Finish(item);
  item.Size = Get32(h + 20);
  item.PackedSize = Get32(h + 24);
  item.DateTime = static_cast<int32_t>(static_cast<uint32_t>(Get16(h + 14)) << 16 | Get16(h + 16));
  item.CRC32 = Get16(h + 18);
  std::string name(UpToZero(std::string_view(reinterpret_cast<const char*>(h + 38), 13)));
  // Entries of type 2 may carry a long name and a folder behind the fixed part.
  if (h[4] == 2 && ReadExact(Pos + 51, h + 51, 7) && Get16(h + 51) > 0) {
    const uint8_t longLen = h[56], dirLen = h[57];
    std::string more(static_cast<size_t>(longLen) + dirLen, '\0');
    if (ReadExact(Pos + 58, more.data(), static_cast<int32_t>(more.size()))) {
      std::string longName(UpToZero(std::string_view(more).substr(0, longLen)));
      std::string dir(UpToZero(std::string_view(more).substr(longLen)));
      if (!longName.empty()) name = longName;
      if (!dir.empty()) name = dir + "/" + name;
    }
  }
  SetName(item, name, TNameCoding::Oem);
  if (item.Name.empty() || h[30] != 0) Pseudo(item);
  FLargest = std::max(FLargest, Pos);
  const int64_t next = Get32(h + 6);
  if (next <= FLargest)
    Ended = true;
  else
    Pos = next;
  return true;
}


// TAR: 512-byte headers, each followed by its data rounded up to whole blocks.
bool TTarArchive::ReadFirstHeader(ArcInfoRec& item) {
  Pos = StartOffset;
  FCut = false;
  FLongName.clear();
  FPax = TPaxFields();
  return ReadNextHeader(item);
}

bool TTarArchive::ReadNextHeader(ArcInfoRec& item) {
  Begin(item);
  if (Ended) return Finish(item);
  // The walk ends here cut short: at a header not whole or damaged.
  const auto cutShort = [&] {
    FCut = true;
    return Finish(item);
  };
  // Past the end, the last member's data were cut short.
  if (Pos >= ArcSize) return Pos > ArcSize ? cutShort() : Finish(item);
  uint8_t h[512];
  if (!ReadExact(Pos, h, 512)) return cutShort();
  if (h[0] == 0) return Finish(item);
  const bool ustar = std::memcmp(h + 257, "ustar", 5) == 0;
  // Only the POSIX form keeps a name prefix at 345; the older GNU form keeps times there.
  const bool prefixed = std::memcmp(h + 257, "ustar\0", 6) == 0;
  // A ustar header proves itself by its checksum; an old one by the ends of its name fields,
  // or by its checksum when the name fills its field.
  if (ustar ? !TarChecksumOk(h) : ((h[99] != 0 && !TarChecksumOk(h)) || h[256] != 0)) return cutShort();
  int64_t size = 0, mtime = 0;
  if (!TarNumber(h + 124, 12, size) || !TarNumber(h + 136, 12, mtime) || size < 0 || size > INT64_MAX / 2)
    return cutShort();
  const char type = static_cast<char>(h[156]);
  if (type == 'L') {
    // The next header's name.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(size, 1 << 20));
    std::string data(static_cast<size_t>(n), '\0');
    if (!ReadExact(Pos + 512, data.data(), n)) return cutShort();
    FLongName = std::string(UpToZero(data));
    MoveTo(Pos + 512 + (size + 511) / 512 * 512);
    return Pseudo(item);
  }
  if (TarExtendedHeader(type)) {
    // The records of the next header's extended header; a long attribute among them is read
    // past. The records before any damage stand.
    if (size > ArcSize - (Pos + 512)) return cutShort();
    TSourceStream s(*Handle);
    ReadPaxHeader(s, Pos + 512, size, FPax);
    MoveTo(Pos + 512 + (size + 511) / 512 * 512);
    return Pseudo(item);
  }
  if (TarMetadataRecord(type)) {
    MoveTo(Pos + 512 + (size + 511) / 512 * 512);
    return Pseudo(item);
  }
  // The extended header's size and time outweigh the fields (a size too large for them); a
  // hard link's data are its target's, none follow it.
  if (FPax.HasSize) size = FPax.Size;
  if (FPax.HasTime) mtime = FPax.Time;
  // An old sparse member's map goes on in blocks of its own, between the header and the data,
  // while the byte at 482 (then at 504 of each such block) says more follow.
  int64_t dataAt = Pos + 512;
  if (type == 'S' && h[482] != 0) {
    for (uint8_t more = 1; more;) {
      uint8_t b[512];
      if (!ReadExact(dataAt, b, 512)) return cutShort();
      more = b[504];
      dataAt += 512;
    }
  }
  const int64_t next = dataAt + (type == '1' ? 0 : (size + 511) / 512 * 512);
  std::string name(UpToZero(std::string_view(reinterpret_cast<const char*>(h), 100)));
  if (!FPax.SparseName.empty()) {
    name = FPax.SparseName;
  } else if (FPax.HasPath) {
    name = FPax.Path;
  } else if (!FLongName.empty()) {
    name = FLongName;
  } else if (prefixed) {
    const std::string_view prefix = UpToZero(std::string_view(reinterpret_cast<const char*>(h + 345), 155));
    if (!prefix.empty()) name = std::string(prefix) + "/" + name;
  }
  item.Size = item.PackedSize = size;
  // A sparse file is shown at its own size; its member holds a map and the pieces.
  int64_t realSize = 0;
  if (FPax.HasRealSize)
    item.Size = FPax.RealSize;
  else if (type == 'S' && TarNumber(h + 483, 12, realSize) && realSize >= 0)
    item.Size = realSize;
  FLongName.clear();
  FPax = TPaxFields();
  item.DateTime = ArcUnixToDos(mtime);
  // A folder record is known by its name's trailing separator; its attributes stay 0.
  if (type == '5' && !name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
  SetName(item, name, TNameCoding::Oem);
  if (item.Name.empty()) Pseudo(item);
  MoveTo(next);
  return true;
}

// BH: one 37-byte header per file, the name behind it.
bool TBHArchive::ReadFirstHeader(ArcInfoRec& item) {
  Pos = StartOffset;
  return ReadNextHeader(item);
}

bool TBHArchive::ReadNextHeader(ArcInfoRec& item) {
  Begin(item);
  if (Ended || Pos >= ArcSize) return Finish(item);
  uint8_t h[37];
  if (!ReadExact(Pos, h, 37) || std::memcmp(h, "BH\x05\x07", 4) != 0) return Finish(item);
  item.DateTime = static_cast<int32_t>(Get32(h + 11));
  item.PackedSize = Get32(h + 15);
  item.Size = Get32(h + 19);
  item.CRC32 = Get32(h + 23);
  item.Attributes = Get16(h + 27);
  const uint16_t nameLen = Get16(h + 33);
  std::string name(nameLen, '\0');
  if (!ReadExact(Pos + 37, name.data(), nameLen)) return Finish(item);
  SetName(item, UpToZero(name), TNameCoding::Oem);
  if (item.Name.empty()) Pseudo(item);
  MoveTo(Pos + Get16(h + 4) + item.PackedSize);
  return true;
}

namespace {
// The packed bytes the listing inflates at most to learn a GZIP file's size.
constexpr int64_t kGzipSizeBudget = 16 << 20;

struct TGzipMembers {
  int Count = 0;          // members that ended whole
  bool Known = false;     // every member inflated to its end: Size is the file's size
  bool FirstOpen = false; // the first member did not end (damage, or the budget ran out)
  int64_t Size = 0;
};
// Inflates the members from the first one's data on (a member's trailer gives its own size
// only, and only to 4 GiB), up to the budget of packed bytes.
TGzipMembers InflateGzipMembers(TArcSource& file, int64_t dataAt) {
  TGzipMembers m;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) {
    m.FirstOpen = true;
    return m;
  }
  std::vector<uint8_t> in(65536), out(65536);
  const int64_t size = file.Size();
  int64_t pos = dataAt, spent = 0;
  for (;;) {
    if (z.avail_in == 0) {
      if (spent >= kGzipSizeBudget || pos >= size) break;
      const int32_t n = file.ReadAt(pos, in.data(), static_cast<int32_t>(std::min<int64_t>(size - pos, 65536)));
      if (n <= 0) break;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
      pos += n;
      spent += n;
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    m.Size += static_cast<int64_t>(out.size() - z.avail_out);
    if (rc == Z_STREAM_END) {
      ++m.Count;
      // The member's trailer, then another member, the end, or bytes that are none (gzip
      // leaves those with a warning).
      const int64_t next = pos - z.avail_in + 8;
      TGzipHeader h;
      if (next > size) break;
      if (!ReadGzipHeader(file, next, h)) {
        m.Known = true;
        break;
      }
      inflateReset(&z);
      z.avail_in = 0;
      pos = h.DataAt;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      break;
    } else if (rc == Z_BUF_ERROR && z.avail_in != 0) {
      break;
    }
  }
  inflateEnd(&z);
  m.FirstOpen = m.Count == 0;
  return m;
}
}  // namespace

bool GzipHoldsTar(TArcSource& file, bool* known) {
  bool sure = false;
  if (!known) known = &sure;
  *known = false;
  uint8_t magic[3] = {};
  if (file.ReadAt(0, magic, 3) != 3) return false;
  TGzipHeader g;
  if (magic[0] != 0x1F || magic[1] != 0x8B || magic[2] != 8) {
    *known = true;  // no GZIP file at all
    return false;
  }
  if (!ReadGzipHeader(file, 0, g)) return false;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  // The first block of what it holds is a TAR header: its checksum proves it.
  uint8_t head[512];
  std::vector<uint8_t> in(65536);
  z.next_out = head;
  z.avail_out = sizeof head;
  const int64_t size = file.Size();
  int64_t pos = g.DataAt;
  int rc = Z_OK;
  bool readFailed = false;
  while (z.avail_out != 0 && (rc == Z_OK || (rc == Z_BUF_ERROR && z.avail_in == 0)) && pos - g.DataAt < (1 << 20)) {
    if (z.avail_in == 0) {
      const int32_t n = file.ReadAt(pos, in.data(), static_cast<int32_t>(std::min<int64_t>(size - pos, 65536)));
      if (n <= 0) {
        readFailed = true;
        break;
      }
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
      pos += n;
    }
    rc = inflate(&z, Z_NO_FLUSH);
  }
  const bool whole = z.avail_out == 0;
  inflateEnd(&z);
  // Known: the block came out, or the member ended short of it (a small file of its own). A
  // read that failed or data that do not inflate say nothing of what it holds.
  *known = whole || (rc == Z_STREAM_END && !readFailed);
  return whole && TarChecksumOk(head);
}

// GZIP: one entry, its size and checksum in the last 8 bytes of the file.
bool TGZArchive::ReadFirstHeader(ArcInfoRec& item) {
  Pos = StartOffset;
  Begin(item);
  TGzipHeader g;
  uint8_t t[8];
  if (!ReadGzipHeader(*Handle, Pos, g) || !ReadExact(ArcSize - 8, t, 8)) return Finish(item);
  // A trailer gives a size only when the deflate data between could give it (at most 1032
  // bytes from each packed byte): behind a member cut short or noise it is no trailer, and the
  // size stays unknown.
  const int64_t packed = (ArcSize - 8) - g.DataAt, size = Get32(t + 4);
  // The members are inflated for their size: the trailer tells the last member's alone. Where
  // that cannot finish, several members leave the size unknown, never a wrong one; a first
  // member that does not end within the budget (or is damaged) leaves it to its trailer.
  const TGzipMembers members = InflateGzipMembers(*Handle, g.DataAt);
  if (members.Known && members.Count > 1) {
    item.Size = members.Size;
    item.PackedSize = packed;
  } else if (members.Known) {
    item.CRC32 = Get32(t);
    item.Size = members.Size;
    item.PackedSize = packed;
  } else if (!members.FirstOpen) {
    item.PackedSize = packed;
  } else if (size <= packed * 1032) {
    item.CRC32 = Get32(t);
    item.Size = size;
    item.PackedSize = packed;
  } else {
    item.PackedSize = ArcSize - g.DataAt;
  }
  const uint32_t mtime = Get32(g.H + 4);
  item.DateTime = mtime ? ArcUnixToDos(mtime) : ArcDate;
  if (g.H[3] & 0x08) {
    // Only the file part of a stored name counts.
    const size_t slash = g.Stored.find_last_of("/\\");
    if (slash != std::string::npos) g.Stored.erase(0, slash + 1);
    SetName(item, g.Stored, TNameCoding::Oem);
  }
  if (item.Name.empty() || !(g.H[3] & 0x08)) {
    // Without a stored name the entry is the archive's own name less its extension; the
    // short forms of ".tar.gz" and ".tar.Z" hold a TAR.
    const std::wstring_view stem = WithoutExt(ArcName);
    item.Name = std::wstring(stem.empty() ? std::wstring_view(ArcName) : stem);
    const std::wstring_view ext = ExtOf(ArcName);
    if (!stem.empty() && (SameAsciiI(ext, L".tgz") || SameAsciiI(ext, L".taz"))) item.Name += L".tar";
  }
  Pos = ArcSize;
  return true;
}

bool TGZArchive::ReadNextHeader(ArcInfoRec& item) {
  Begin(item);
  return Finish(item);
}

std::unique_ptr<TGeneralArchive> CreateArchiveReader(int arcType) {
  switch (arcType) {
    case akZip:
    case akJar:
    case akZipSfx:
      return std::make_unique<TZipArchive>();
    case akRar:
    case akRarSfx:
      return std::make_unique<TRarArchive>();
    case akAce:
    case akAceSfx:
      return std::make_unique<TAceArchive>();
    case akCab:
    case akCabSfx:
      return std::make_unique<TCabArchive>();
    case akLzh:
    case akLzhSfx:
      return std::make_unique<TLzhArchive>();
    case akArj:
    case akArjSfx:
      return std::make_unique<TArjArchive>();
    case akOmp:
    case akOmpSfx:
      return std::make_unique<TOmpArchive>();
    case akSqz:
    case akSqzSfx:
      return std::make_unique<TSqzArchive>();
    case akArc:
      return std::make_unique<TArcArchive>();
    case akZoo:
      return std::make_unique<TZooArchive>();
    case akTar:
      return std::make_unique<TTarArchive>();
    case akBh:
      return std::make_unique<TBHArchive>();
    case akGz:
      return std::make_unique<TGZArchive>();
    default:
      return nullptr;
  }
}

// ---- The front end ----

bool TArchive::Open(const std::wstring& fileName, int arcType, int64_t startOffset) {
  Close();
  FileName = fileName;
  if (arcType <= 0 || arcType >= kArcKindCount) return false;
  int32_t date = 0;
  std::unique_ptr<TArcSource> source = OpenArcFile(fileName, &date);
  if (!source) return false;
  return Open(std::move(source), fileName, arcType, startOffset, date);
}

bool TArchive::Open(std::unique_ptr<TArcSource> source, const std::wstring& fileName, int arcType,
                    int64_t startOffset, int32_t arcDate) {
  Close();
  FileName = fileName;
  if (!source) return false;
  Reader = CreateArchiveReader(arcType);
  if (!Reader) return false;
  FSource = std::move(source);
  Reader->Handle = FSource.get();
  Reader->ArcType = static_cast<uint8_t>(arcType);
  Reader->ArcName = fileName.substr(NameStart(fileName));
  Reader->ArcSize = FSource->Size();
  Reader->ArcDate = arcDate;
  Reader->StartOffset = startOffset;
  return true;
}

void TArchive::Close() {
  Reader.reset();
  FSource.reset();
}

bool TArchive::SkipPseudo(ArcInfoRec& item) {
  while (item.Name == L".") {
    if (OnPoll && OnPoll()) {
      item.Name.clear();
      return false;
    }
    item.Name.clear();
    Reader->Next(item);
  }
  return !item.Name.empty();
}

bool TArchive::FindFirst(ArcInfoRec& item) {
  if (!Reader) return false;
  item.Name.clear();
  Reader->ReadFirstHeader(item);
  return SkipPseudo(item);
}

bool TArchive::FindNext(ArcInfoRec& item) {
  if (!Reader) return false;
  item.Name.clear();
  Reader->Next(item);
  return SkipPseudo(item);
}
