#include "archive/engine/zevUnGZip.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <zlib.h>

#include "archive/engine/zevCodecIo.h"
#include "archive/engine/zevDelzw.h"
#include "archive/engine/zevGbls.h"
#include "archive/engine/zevLzw.h"
#include "archive/engine/zevUnCodec.h"
#include "archive/engine/zevUnTar.h"

namespace {
// Bit 1 is the header CRC (the low half of the CRC-32 of the header before it), as every
// current GZIP writer and reader has it; an early draft had it mark a part of a multi-part file.
constexpr uint8_t kText = 0x01, kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10, kEncrypted = 0x20;
// How much of the end of a stored name is kept while it is read (its file part is taken).
constexpr size_t kMaxKeptName = 32768;

// Whether a header's stored CRC (two bytes, the low half of the CRC-32 of the header before
// them) differs from the running CRC-32 of that header.
bool GzHeaderCrcWrong(uint32_t running, const uint8_t stored[2]) {
  return ((running ^ 0xFFFFFFFFu) & 0xFFFFu) != static_cast<uint32_t>(stored[0] | (stored[1] << 8));
}

// Stops after the first bytes: the probe for a TAR header.
class TPrefixSink : public TCodecSink {
 public:
  bool Put(const uint8_t* data, size_t count) override {
    size_t n = std::min(count, sizeof(Block) - Got);
    std::copy(data, data + n, Block + Got);
    Got += n;
    return Got < sizeof(Block);
  }
  uint8_t Block[512] = {};
  size_t Got = 0;
};

// The unpacked bytes of a member as a stream read from front to back, for the TAR walk: a
// forward seek unpacks and drops what it passes, a backward one is refused and ends the
// stream. The CRC-32 and length of everything unpacked are kept, so that the member is
// checked in the same pass; a damaged or short member ends the stream where it fails (Error
// tells why).
class TUnpackedStream : public TStream32 {
 public:
  // Called with the packed bytes consumed so far, after every read.
  std::function<void(int64_t)> OnInput;
  int32_t Read(void* buffer, int32_t count) override {
    int32_t n = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (n < count && !FError && !FEnded) {
      int32_t got = Produce(p + n, count - n);
      if (got <= 0) FEnded = true;
      else n += got;
    }
    FCrc = UpdateCrc32(FCrc, p, static_cast<size_t>(n));
    FPos += n;
    if (OnInput) OnInput(Consumed());
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin32 origin) override {
    int64_t target = origin == soFromBeginning ? offset : FPos + offset;
    if (origin == soFromEnd || target < FPos) {
      if (!FError) FError = zevReadError;
      return FPos;
    }
    uint8_t skip[16384];
    while (FPos < target) {
      int32_t n = Read(skip, static_cast<int32_t>(std::min<int64_t>(target - FPos, sizeof skip)));
      if (n <= 0) break;
    }
    return FPos;
  }
  // Unpacks the rest; the member's error, 0 when it ended whole.
  int Finish() {
    uint8_t skip[65536];
    while (Read(skip, sizeof skip) > 0) {
    }
    return FError;
  }
  int Error() const { return FError; }
  uint32_t Crc() const { return FCrc ^ 0xFFFFFFFFu; }
  int64_t Length() const { return FPos; }

 protected:
  // Up to count more bytes; 0 at the end of the data (with FError set when it is damaged).
  virtual int32_t Produce(uint8_t* buffer, int32_t count) = 0;
  virtual int64_t Consumed() const = 0;
  int FError = 0;

 private:
  uint32_t FCrc = 0xFFFFFFFFu;
  int64_t FPos = 0;
  bool FEnded = false;
};

// The members of a GZIP file, one after another, as one stream: a file of several members
// (made by joining GZIP files, or by a parallel packer) is one file. Each member is checked
// against its own trailer as it ends; bytes behind the last member that do not begin another
// are left alone (TrailingData tells).
class TInflatedStream : public TUnpackedStream {
 public:
  // keepOnWrongSize: a member whose data pass their CRC but whose size field is wrong is
  // taken (and said so by SizeFieldWrong) instead of failing the stream.
  explicit TInflatedStream(TCodecInput& in, bool keepOnWrongSize = false)
      : FIn(in), FBuf(1 << 18), FKeepOnWrongSize(keepOnWrongSize) {
    if (inflateInit2(&FZ, -15) != Z_OK) FError = zevOutOfMemory;
  }
  ~TInflatedStream() override { inflateEnd(&FZ); }
  TInflatedStream(const TInflatedStream&) = delete;
  TInflatedStream& operator=(const TInflatedStream&) = delete;
  const char* ClassName() const override { return "TInflatedStream"; }
  bool TrailingData() const { return FTrailing; }
  bool SizeFieldWrong() const { return FSizeWrong; }

 protected:
  int32_t Produce(uint8_t* buffer, int32_t count) override {
    if (FError || FDone) return 0;
    FZ.next_out = buffer;
    FZ.avail_out = static_cast<uInt>(count);
    while (FZ.avail_out == static_cast<uInt>(count) && !FError && !FDone) {
      if (FZ.avail_in == 0 && !Refill()) {
        FError = zevReadError;  // the member ends before its data do
        break;
      }
      const uInt before = FZ.avail_out;
      const int r = inflate(&FZ, Z_NO_FLUSH);
      const size_t made = before - FZ.avail_out;
      FMemberCrc = UpdateCrc32(FMemberCrc, buffer + (static_cast<uInt>(count) - before), made);
      FMemberSize += made;
      if (r == Z_STREAM_END)
        EndMember();
      else if (r == Z_MEM_ERROR)
        FError = zevOutOfMemory;
      else if (r != Z_OK && r != Z_BUF_ERROR)
        FError = zevCorruptInput;
    }
    return count - static_cast<int32_t>(FZ.avail_out);
  }
  int64_t Consumed() const override { return FIn.Consumed() - FZ.avail_in; }

 private:
  bool Refill() {
    const size_t got = FIn.Read(FBuf.data(), FBuf.size());
    FZ.next_in = FBuf.data();
    FZ.avail_in = static_cast<uInt>(got);
    return got > 0;
  }
  bool NextByte(uint8_t& b) {
    if (FZ.avail_in == 0 && !Refill()) return false;
    b = *FZ.next_in++;
    --FZ.avail_in;
    return true;
  }
  // A byte of a member's header after its first ten, counted into the header's CRC.
  bool HeaderByte(uint8_t& b, bool counted = true) {
    if (!NextByte(b)) return false;
    if (counted) FHeaderCrc = UpdateCrc32(FHeaderCrc, &b, 1);
    return true;
  }
  bool Skip(size_t n) {
    uint8_t b;
    for (size_t i = 0; i < n; ++i)
      if (!HeaderByte(b)) return false;
    return true;
  }
  bool SkipText() {
    uint8_t b = 1;
    while (b != 0)
      if (!HeaderByte(b)) return false;
    return true;
  }
  // The member's trailer, then the header of the next member when one follows.
  void EndMember() {
    uint8_t t[8];
    for (uint8_t& b : t)
      if (!NextByte(b)) {
        FError = zevReadError;
        return;
      }
    const uint32_t crc = GetU32LE(t), isize = GetU32LE(t + 4);
    const bool crcOk = crc == (FMemberCrc ^ 0xFFFFFFFFu);
    const bool sizeOk = isize == static_cast<uint32_t>(FMemberSize);
    if (!crcOk || (!sizeOk && !FKeepOnWrongSize)) {
      FError = zevCrcError;
      return;
    }
    if (!sizeOk) FSizeWrong = true;
    uint8_t h[10];
    if (!NextByte(h[0])) {
      FDone = true;
      return;
    }
    // Anything but another member's start is not ours to read.
    size_t got = 1;
    while (got < 3 && NextByte(h[got])) ++got;
    if (got < 3 || h[0] != 0x1F || (h[1] != 0x8B && h[1] != 0x9E) || h[2] != 8) {
      FTrailing = true;
      FDone = true;
      return;
    }
    for (; got < 10; ++got)
      if (!NextByte(h[got])) {
        FError = zevReadError;
        return;
      }
    const uint8_t flags = h[3];
    if (flags & kEncrypted) {
      FError = zevPasswordProtected;
      return;
    }
    FHeaderCrc = UpdateCrc32(0xFFFFFFFFu, h, 10);
    bool ok = true;
    if (flags & kExtra) {
      uint8_t x[2];
      ok = HeaderByte(x[0]) && HeaderByte(x[1]) && Skip(static_cast<size_t>(x[0] | (x[1] << 8)));
    }
    if (ok && (flags & kName)) ok = SkipText();
    if (ok && (flags & kComment)) ok = SkipText();
    uint8_t c[2];
    if (ok && (flags & kHeaderCrc)) ok = HeaderByte(c[0], false) && HeaderByte(c[1], false);
    if (!ok) {
      FError = zevReadError;
      return;
    }
    if ((flags & kHeaderCrc) && GzHeaderCrcWrong(FHeaderCrc, c)) {
      FError = zevBadFileHeader;
      return;
    }
    inflateReset(&FZ);
    FMemberCrc = 0xFFFFFFFFu;
    FMemberSize = 0;
  }

  TCodecInput& FIn;
  std::vector<uint8_t> FBuf;
  z_stream FZ{};
  uint32_t FMemberCrc = 0xFFFFFFFFu, FHeaderCrc = 0xFFFFFFFFu;
  uint64_t FMemberSize = 0;
  bool FDone = false, FTrailing = false, FSizeWrong = false;
  const bool FKeepOnWrongSize;
};

// A Unix compress (".Z") file, header included.
class TUncompressedStream : public TUnpackedStream {
 public:
  TUncompressedStream(TStream32& source, int64_t packed) : FIn(source, packed) {
    source.Seek(0, soFromBeginning);
    int maxBits = 0;
    bool blockMode = false;
    FError = ReadCompressHeader(FIn, maxBits, blockMode);
    if (!FError) FDecoder = std::make_unique<TLzwGroupDecoder>(FIn, FBlock, maxBits, blockMode);
  }
  const char* ClassName() const override { return "TUncompressedStream"; }

 protected:
  int32_t Produce(uint8_t* buffer, int32_t count) override {
    while (FTaken == FBlock.Data.size()) {
      if (FError || !FDecoder || FDecoder->Done()) return 0;
      FBlock.Data.clear();
      FTaken = 0;
      FError = FDecoder->Decode(true);
    }
    size_t n = std::min(FBlock.Data.size() - FTaken, static_cast<size_t>(count));
    std::copy_n(FBlock.Data.data() + FTaken, n, buffer);
    FTaken += n;
    return static_cast<int32_t>(n);
  }
  int64_t Consumed() const override { return FIn.Consumed(); }

 private:
  TCodecInput FIn;
  TVectorSink FBlock;
  size_t FTaken = 0;
  std::unique_ptr<TLzwGroupDecoder> FDecoder;
};

// Inflates every member from the first one's data on into out; trailing receives whether
// bytes that are no member followed the last one, sizeWrong whether a member whose data passed
// its CRC had a wrong size field (the file is the right one then; the user is told).
int InflateMembers(TCodecInput& in, TCodecSink& out, bool& trailing, bool& sizeWrong) {
  TInflatedStream members(in, true);
  std::vector<uint8_t> buf(1 << 16);
  for (;;) {
    const int32_t n = members.Read(buf.data(), static_cast<int32_t>(buf.size()));
    if (n <= 0) break;
    if (!out.Put(buf.data(), static_cast<size_t>(n))) return zevUserCanceled;
  }
  trailing = members.TrailingData();
  sizeWrong = members.SizeFieldWrong();
  return members.Error();
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The extension with its dot ("" when none) of the file part of a name.
std::string Extension(const std::string& name) {
  size_t dot = name.rfind('.');
  size_t sep = name.find_last_of("\\/");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return "";
  return name.substr(dot);
}

std::string FilePart(const std::string& name) {
  size_t sep = name.find_last_of("\\/");
  return sep == std::string::npos ? name : name.substr(sep + 1);
}
}  // namespace

int ReadGzHeader(TStream32& s, int64_t size, TGzHeader& h) {
  h = TGzHeader();
  uint8_t b[10];
  s.Seek(0, soFromBeginning);
  if (size < 3 || s.Read(b, 2) != 2) return zevBadFileHeader;
  h.Signature = static_cast<uint16_t>(b[0] | (b[1] << 8));
  if (h.Signature == kCompressSignature || h.Signature == kPackSignature || h.Signature == kLzhPackSignature) {
    h.DataOffset = 0;
    h.PackedSize = size;
    return 0;
  }
  if (h.Signature != kGzSignature && h.Signature != kGzOldSignature) return zevBadFileHeader;
  if (size < 18 || s.Read(b + 2, 8) != 8) return zevBadFileHeader;
  h.Method = b[2];
  h.Flags = b[3];
  h.MTime = static_cast<uint32_t>(b[4] | (b[5] << 8) | (b[6] << 16)) | (static_cast<uint32_t>(b[7]) << 24);
  int64_t pos = 10;
  const int64_t end = size - 8;  // the trailer
  uint32_t headerCrc = UpdateCrc32(0xFFFFFFFFu, b, 10);
  auto readByte = [&](uint8_t& c) {
    if (pos >= end || s.Read(&c, 1) != 1) return false;
    ++pos;
    headerCrc = UpdateCrc32(headerCrc, &c, 1);
    return true;
  };
  if (h.Flags & kExtra) {
    uint8_t x[2];
    if (!readByte(x[0]) || !readByte(x[1])) return zevBadFileHeader;
    const size_t n = static_cast<size_t>(x[0] | (x[1] << 8));
    if (pos + static_cast<int64_t>(n) > end) return zevBadFileHeader;
    std::vector<uint8_t> extra(n);
    if (n && s.Read(extra.data(), static_cast<int32_t>(n)) != static_cast<int32_t>(n)) return zevBadFileHeader;
    headerCrc = UpdateCrc32(headerCrc, extra.data(), n);
    pos += static_cast<int64_t>(n);
  }
  // A zero-terminated text. Of a long name the end is kept: the file part is what counts.
  auto readText = [&](std::string* into) {
    uint8_t c;
    for (;;) {
      if (!readByte(c)) return false;
      if (c == 0) return true;
      if (!into) continue;
      into->push_back(static_cast<char>(c));
      if (into->size() > 2 * kMaxKeptName) into->erase(0, kMaxKeptName);
    }
  };
  std::string name;
  if ((h.Flags & kName) && !readText(&name)) return zevBadFileHeader;
  if ((h.Flags & kComment) && !readText(nullptr)) return zevBadFileHeader;
  if (h.Flags & kHeaderCrc) {
    uint8_t c[2];
    if (end - pos < 2 || s.Read(c, 2) != 2 || GzHeaderCrcWrong(headerCrc, c)) return zevBadFileHeader;
    pos += 2;
  }
  h.Name = FilePart(name);
  h.DataOffset = pos;
  h.PackedSize = end - pos;
  uint8_t t[8];
  s.Seek(end, soFromBeginning);
  if (s.Read(t, 8) != 8) return zevBadFileHeader;
  h.Crc = static_cast<uint32_t>(t[0] | (t[1] << 8) | (t[2] << 16)) | (static_cast<uint32_t>(t[3]) << 24);
  h.ISize = static_cast<uint32_t>(t[4] | (t[5] << 8) | (t[6] << 16)) | (static_cast<uint32_t>(t[7]) << 24);
  return 0;
}

int InflateGzipFile(TStream32& source, TStream32& dest, const std::function<bool()>& cancelled) {
  const int64_t size = source.Seek(0, soFromEnd);
  TGzHeader h;
  if (int rc = ReadGzHeader(source, size, h)) return rc;
  if (h.Signature != kGzSignature) return zevBadFileHeader;
  if (h.Method != 8) return zevUnsupportedMethod;
  struct TStreamSink : TCodecSink {
    TStream32& Dest;
    const std::function<bool()>& Cancelled;
    TStreamSink(TStream32& d, const std::function<bool()>& c) : Dest(d), Cancelled(c) {}
    bool Put(const uint8_t* data, size_t count) override {
      Dest.WriteBuffer(data, static_cast<int32_t>(count));
      return !(Cancelled && Cancelled());
    }
  } sink(dest, cancelled);
  source.Seek(h.DataOffset, soFromBeginning);
  TCodecInput in(source, size - h.DataOffset);
  bool trailing = false, sizeWrong = false;
  if (int rc = InflateMembers(in, sink, trailing, sizeWrong)) return rc;
  // Bytes behind the last member would not be in a file made anew from what it holds.
  return trailing ? zevBadFileHeader : 0;
}

std::string Fat16Name(const std::string& name) {
  // Such a volume keeps one "." in a name: the others become "_".
  size_t sep = name.find_last_of("\\/");
  size_t start = sep == std::string::npos ? 0 : sep + 1;
  size_t dot = name.rfind('.');
  std::string out = name;
  if (dot == std::string::npos || dot < start) return out;
  for (size_t i = start; i < dot; ++i)
    if (out[i] == '.') out[i] = '_';
  return out;
}

std::string GzOutputName(const std::string& name, const std::string& archiveName, bool text) {
  std::string ext = Lower(Extension(name));
  if (ext == ".tgz") return name.substr(0, name.size() - ext.size()) + ".tar";
  if (ext == ".tar") return name;
  std::string out = name;
  if (!ext.empty() && ext == Lower(Extension(archiveName))) out = name.substr(0, name.size() - ext.size());
  if (text) out += ".txt";
  return out;
}

void TUnGZip::ExtractArchive(TStream32* archive) {
  if (!archive) return;
  int64_t size = archive->Seek(0, soFromEnd);
  TGzHeader h;
  if (int rc = ReadGzHeader(*archive, size, h)) {
    DoError(ArchiveFile(), L"", L"0", rc);
    return;
  }
  // A member without a name takes the archive's: in UTF-8 where the code page lacks a character.
  std::string archiveName = FilePart(StoredFormOrUtf8(ArchiveFile(), TranslateOemChar));
  bool gz = h.Signature == kGzSignature || h.Signature == kGzOldSignature;
  std::string stored = h.Name;
  if (stored.empty()) {
    stored = archiveName;
    if (gz) stored = stored.substr(0, stored.size() - Extension(stored).size());
  }
  std::string outName = GzOutputName(stored, archiveName, gz && (h.Flags & kText));
  if (IsWriteMode() && !ExtractDir().empty() && DiskManager.CheckDrive(ExtractDir()) &&
      DiskManager.FileSystem == L"FAT16")
    outName = Fat16Name(outName);
  int32_t date = gz && h.MTime ? UnixToDosDateTime(h.MTime) : FileSys->GetDate(ArchiveFile(), 0);
  h.DosTime = date;
  auto list = ListCodecEntries<TGzHeader>(
      *this, *archive, ArchiveFile(),
      [&](TStream32&, int64_t, const std::function<bool(const TGzHeader&)>& each) {
        each(h);
        return 0;
      },
      [&](const TGzHeader&) { return outName; }, [](const TGzHeader&) { return true; });
  if (list.empty() || GetCancel()) return;
  if (gz && (h.Flags & kEncrypted)) {
    DoError(ArchiveFile(), L"", L"0", zevPasswordProtected);
    return;
  }
  if (h.Signature == kPackSignature || h.Signature == kLzhPackSignature) {
    DoError(ArchiveFile(), L"", L"0", zevUnsupportedMethod);
    return;
  }
  if (!gz) {
    // Codes wider than the format allows are known from the header: nothing is opened for them.
    archive->Seek(h.DataOffset, soFromBeginning);
    TCodecInput head(*archive, h.PackedSize);
    int maxBits = 0;
    bool blockMode = false;
    if (int rc = ReadCompressHeader(head, maxBits, blockMode)) {
      DoError(ArchiveFile(), L"", L"0", rc);
      return;
    }
  }
  TCodecEntry e;
  e.StoredName = outName;
  e.DosTime = date;
  e.DataOffset = h.DataOffset;
  e.PackedSize = h.PackedSize;
  e.OrigSize = gz ? h.ISize : h.PackedSize;
  e.CrcWidth = 32;
  if (gz) {
    e.Supported = h.Method == 8;
    // Every member is checked against its own trailer as it ends.
    e.HasCrc = false;
    e.PackedSize = size - h.DataOffset;
    e.Decode = [this](TCodecInput& in, TCodecSink& out) {
      bool trailing = false;
      int rc = InflateMembers(in, out, trailing, FMemberSizeWrong);
      if (rc == 0 && trailing) DoError(ArchiveFile(), L"", L"0", zevTrailingDataIgnored);
      return rc;
    };
  } else {
    e.HasCrc = false;
    e.Decode = [](TCodecInput& in, TCodecSink& out) { return UnCompressZ(in, out); };
  }
  if (e.Supported && IsWriteMode() && OnNestedTarFile) {
    // A TAR inside is found by its first header.
    TPrefixSink probe;
    archive->Seek(e.DataOffset, soFromBeginning);
    TCodecInput in(*archive, e.PackedSize);
    e.Decode(in, probe);
    if (probe.Got == sizeof(probe.Block) && TarHeaderChecksum(probe.Block)) {
      bool doUnTar = false;
      std::wstring name = FixStoredName(outName, TranslateOemChar);
      OnNestedTarFile(this, name, doUnTar);
      if (doUnTar) {
        FNested = e;
        ExtractNestedTar(*archive, h, name);
        return;
      }
    }
  }
  // A member is known to be sound only at its end: a file it would replace stays until then.
  TDeferredEntries deferred;
  FMemberSizeWrong = false;
  ExtractCodecEntry(*this, *archive, e, false, true, &deferred);
  bool sound = !deferred.Items.empty();
  std::wstring target = sound ? deferred.Items.front().Target : std::wstring();
  SettleDeferredEntries(*this, deferred, 0);
  // The data passed their CRC: only the size field is wrong. The file is the right one; the
  // user is told of the damaged trailer.
  if (sound && gz && FMemberSizeWrong)
    DoError(target, L"", L"0", zevSizeFieldWrong);
}

bool TUnGZip::ExtractNestedTar(TStream32& archive, const TGzHeader& h, const std::wstring& name) {
  // The member is unpacked once, straight into the TAR walk: no copy of the TAR is made. It is
  // only known to be sound at its end, so the entries' ends wait for that (and a file they
  // replace stays until then); a damaged member takes back every file it gave.
  const bool gz = h.Signature == kGzSignature || h.Signature == kGzOldSignature;
  std::unique_ptr<TUnpackedStream> tar;
  archive.Seek(FNested.DataOffset, soFromBeginning);
  TCodecInput packed(archive, FNested.PackedSize);
  if (gz)
    tar = std::make_unique<TInflatedStream>(packed);
  else
    tar = std::make_unique<TUncompressedStream>(archive, FNested.PackedSize);
  // Progress over the archive goes by the packed bytes consumed.
  BytesTotal = static_cast<double>(FNested.PackedSize);
  BytesLeft = BytesTotal;
  tar->OnInput = [this](int64_t consumed) { BytesLeft = BytesTotal - static_cast<double>(consumed); };
  TDeferredEntries deferred;
  // A hard link's data are those of a member the stream has passed by then: it is copied from
  // that member's file once the files are in place.
  std::map<std::string, std::wstring> written;  // member name -> its file
  std::vector<TTarHeader> links;
  // The TAR's length is known only at its end: the walk ends at its closing blocks or where
  // the data end.
  int rc = WalkTarHeaders(*tar, kTarUnboundedSize, [&](const TTarHeader& t) {
    if (GetCancel()) return false;
    if (!MatchesSpec(FixStoredName(t.Name, TranslateOemChar))) return true;
    NoteDate(t.DosTime);
    if (t.Kind == TTarKind::HardLink && written.count(t.LinkName)) {
      links.push_back(t);
      return true;
    }
    const size_t before = deferred.Items.size();
    ExtractTarMember(*this, *tar, t, nullptr, &deferred);
    if (t.Kind == TTarKind::File && deferred.Items.size() > before) written[t.Name] = deferred.Items.back().Target;
    return !GetCancel() && !tar->Error();
  });
  // The rest of the member (the closing blocks, or all of it after a cancel) is unpacked for
  // the check of the whole.
  int member = tar->Finish();
  if (member == 0 && gz && static_cast<TInflatedStream&>(*tar).TrailingData())
    DoError(ArchiveFile(), L"", L"0", zevTrailingDataIgnored);
  if (member != 0)
    DoError(ArchiveFile(), L"", L"0", member);
  else if (rc != 0)
    DoError(ArchiveFile(), L"", L"0", rc);  // damage in the TAR itself: what came before it is sound
  SettleDeferredEntries(*this, deferred, member);
  for (const auto& link : links) {
    if (member != 0 || GetCancel()) break;
    auto data = FileSys->OpenRead(written[link.LinkName]);
    if (!data) {
      ExtractTarMember(*this, *tar, link, nullptr, nullptr);  // refused: its data are gone
      continue;
    }
    TTarHeader from = link;
    from.Kind = TTarKind::File;
    from.DataOffset = 0;
    from.PackedSize = data->GetSize();
    ExtractTarMember(*this, *data, link, &from, nullptr);
  }
  // The run goes on in the TAR the member holds; it has no file of its own, so the name is
  // the one it has inside the GZIP file.
  if (Count > 0 && OnChangeArchive) OnChangeArchive(this, name, atTar);
  return member == 0 && Count > 0;
}
