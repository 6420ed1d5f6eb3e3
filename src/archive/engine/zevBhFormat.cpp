/*
 * Reads, walks and writes BH archive entries. ReadBhHeaderAt parses one fixed 37-byte header and
 * its name, and works out where the entry's data and the next header begin. WalkBhHeaders chains
 * those reads from offset 0 and judges whether the place it stops is a sound end. BhDecodeData
 * hands an entry's data to the decoder for its method. WriteBhEntry reads its source up to three
 * times: once for the CRC, once to pack into scratch, and once to copy either scratch or the
 * source itself to dest.
 */
#include "archive/engine/zevBhFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/engine/zevCrypt.h"
#include "archive/engine/zevGbls.h"
#include "archive/engine/zevLzh3.h"
#include "archive/engine/zevLzh5.h"

// Returns 1, which is not an error, when fewer than 37 bytes remain, the read fails, the signature
// differs or the header length field is 0, so the walker can tell an end from damage. Only a name
// running past streamSize gives zevBadFileHeader. Example: at offset 0 with a 12-byte name, no
// extra bytes and PackedSize 500, DataOffset is 49 and NextOffset 549.
int ReadBhHeaderAt(TStream32& s, int64_t offset, int64_t streamSize, TBhHeader& h) {
  h = TBhHeader{};
  h.Offset = offset;
  uint8_t b[kBhHeaderSize];
  if (offset < 0 || streamSize - offset < static_cast<int64_t>(kBhHeaderSize) || !ReadExactAt(s, offset, b, sizeof b))
    return 1;
  if (b[0] != 'B' || b[1] != 'H' || b[2] != 5 || b[3] != 7 || GetU16LE(b + 4) == 0) return 1;
  h.Version = b[7];
  h.Flags = b[9];
  h.Method = b[10];
  h.DosTime = static_cast<int32_t>(GetU32LE(b + 11));
  h.PackedSize = GetU32LE(b + 15);
  h.OrigSize = GetU32LE(b + 19);
  h.Crc = GetU32LE(b + 23);
  h.Attr = GetU32LE(b + 27);
  uint16_t nameLen = GetU16LE(b + 33), extraLen = GetU16LE(b + 35);
  int64_t namePos = offset + static_cast<int64_t>(kBhHeaderSize);
  if (streamSize - namePos < nameLen) return zevBadFileHeader;
  std::vector<uint8_t> name(nameLen);
  if (!ReadExactAt(s, namePos, name.data(), name.size())) return zevBadFileHeader;
  h.Name.assign(name.begin(), name.end());
  h.DataOffset = namePos + nameLen + extraLen;
  h.NextOffset = h.DataOffset + h.PackedSize;
  return 0;
}

namespace {
// Whether the walk's stop at offset is the archive's end: the data end there, or only zero
// bytes follow, or a header says its length is 0 (the writer's way of closing). Anything else
// where a header belongs is damage that would hide every entry behind it.
bool BhEndSound(TStream32& s, int64_t offset, int64_t streamSize) {
  // The bytes from offset on are checked in 4096-byte blocks. An end header counts only at offset
  // itself, and any nonzero byte after that makes the end unsound. An offset equal to streamSize
  // is a sound end.
  uint8_t b[4096];
  for (int64_t at = offset; at < streamSize;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(sizeof b, streamSize - at));
    if (!ReadExactAt(s, at, b, n)) return false;
    if (at == offset && n >= 6 && b[0] == 'B' && b[1] == 'H' && b[2] == 5 && b[3] == 7 && GetU16LE(b + 4) == 0)
      return true;
    if (std::any_of(b, b + n, [](uint8_t c) { return c != 0; })) return false;
    at += static_cast<int64_t>(n);
  }
  return true;
}
}  // namespace

// Returns 0 when f returns false or when the stop is a sound end. A place that reads as no header
// anywhere else gives zevArchiveDamaged, and a name cut short passes zevBadFileHeader through.
// Entries with long names are still stepped over by NextOffset, so the walk goes on behind them.
int WalkBhHeaders(TStream32& s, int64_t streamSize, const std::function<bool(const TBhHeader&)>& f) {
  int64_t offset = 0;
  TBhHeader h;
  for (;;) {
    int r = ReadBhHeaderAt(s, offset, streamSize, h);
    if (r == 1) return BhEndSound(s, offset, streamSize) ? 0 : zevArchiveDamaged;
    if (r) return r;
    if (h.Name.size() < 256 && !f(h)) return 0;
    offset = h.NextOffset;  // always beyond the header
  }
}

// Deflated data go through a sink bounded to size. Output past it, or a clean finish with bytes
// still owed, gives zevCorruptInput, so a stream that decodes without error but to the wrong
// length is still refused.
int BhDecodeData(TCodecInput& in, TCodecSink& out, uint8_t method, int64_t size) {
  switch (method) {
    case 0: return CopyStored(in, out, size);
    case 1: return LzhDecode(in, out, size, 13, 4);
    case 2:
    case 8: {
      TSizedSink sized(out, size);
      int r = InflateDecode(in, sized);
      if (sized.Excess) return zevCorruptInput;
      if (r == 0 && sized.Left() != 0) return zevCorruptInput;
      return r;
    }
    case 3: return LzhDecode(in, out, size, 15, 5);
    default: return zevUnsupportedMethod;
  }
}

int WriteBhEntry(TStream32* source, TStream32& dest, TStream32& scratch, const std::string& storedName, bool folder,
                 int32_t dosTime, uint32_t attr, TBhPacking packing, TDeflateType level, const std::string& password,
                 TBhWritten& w, const std::function<void(TStream32& source)>& progress) {
  w = TBhWritten{};
  std::string name = storedName;
  if (folder && (name.empty() || name.back() != '\\')) name += '\\';
  if (name.size() >= 256) return zevInvalidFileName;
  // The entry's data run from the source's current position to its end: a stream at position 100
  // of 1100 bytes gives size 1000. A folder or a null source has size 0, so the source is never
  // read and the CRC stays 0.
  int64_t start = source && !folder ? source->Seek(0, soFromCurrent) : 0;
  int64_t size = source && !folder ? source->Seek(0, soFromEnd) - start : 0;
  if (size >= (int64_t{1} << 32)) return zevInvalidArcType;
  w.OrigSize = static_cast<uint32_t>(size);
  std::vector<uint8_t> buf(65536);
  // The CRC comes first: the encryption header is made from it.
  uint32_t crc = 0xFFFFFFFFu;
  if (size > 0) {
    source->Seek(start, soFromBeginning);
    for (int64_t left = size; left > 0;) {
      int32_t n = source->Read(buf.data(), static_cast<int32_t>(std::min<int64_t>(left, 65536)));
      if (n <= 0) throw EReadError();
      crc = UpdateCrc32(crc, buf.data(), static_cast<size_t>(n));
      left -= n;
    }
  }
  w.Crc = size > 0 ? crc ^ 0xFFFFFFFFu : 0;
  uint8_t flags = 0;
  bool packed = false;
  uint32_t dataCrc = 0xFFFFFFFFu;
  // Every block the data are made from passes through here. dataCrc and progress therefore follow
  // the packing pass when packing and the copy pass when storing.
  auto seen = [&](const uint8_t* p, size_t n) {
    dataCrc = UpdateCrc32(dataCrc, p, n);
    if (progress) progress(*source);
  };
  if (size > 0 && packing != TBhPacking::Store) {
    source->Seek(start, soFromBeginning);
    scratch.SetSize(0);
    scratch.Seek(0, soFromBeginning);
    int64_t out = 0;
    bool gaveUp = false;
    if (packing == TBhPacking::Fuse) {
      TCodecInput in(*source, size);
      in.OnRead = seen;
      TLzhEncodeResult r = Lzh5Encode(in, scratch, 14, 5, size);
      out = r.BytesOut;
      // An encoder that stopped early, or read fewer bytes than size, cannot be used, and the
      // entry falls back to being stored.
      gaveUp = r.GaveUp || r.BytesIn != size;
    } else {
      TCompressStream c(scratch, -15, level);
      for (int64_t left = size; left > 0;) {
        int32_t n = source->Read(buf.data(), static_cast<int32_t>(std::min<int64_t>(left, 65536)));
        if (n <= 0) throw EReadError();
        seen(buf.data(), static_cast<size_t>(n));
        c.WriteBuffer(buf.data(), n);
        left -= n;
      }
      c.Finish();
      out = c.BytesOut();
      // The deflate option bits as ZIP keeps them: 2 maximum, 4 fast, 6 super fast.
      flags = level == dtDeflateX ? 2 : level == dtDeflateF ? 4 : level == dtDeflateS ? 6 : 0;
    }
    // An encoder that gave up read only part of the file: its CRC counts for nothing.
    if (gaveUp) dataCrc = 0xFFFFFFFFu;
    // A packed form equal to or larger than the original is dropped, and the deflate option bits
    // with it. Method and sizes are then set for storing below.
    if (!gaveUp && out < size) {
      packed = true;
      w.Method = packing == TBhPacking::Fuse ? 3 : 8;
      w.PackedSize = static_cast<uint32_t>(out);
    } else {
      flags = 0;
    }
  }
  if (!packed) {
    w.Method = 0;
    w.PackedSize = w.OrigSize;
  }
  w.Encrypted = !password.empty() && !folder;
  uint8_t encHeader[12];
  if (w.Encrypted) {
    ZipMakeEncryptHeader(password, w.Crc, encHeader);  // the keys are left ready for the data
    flags |= 1;
    // PackedSize counts the 12-byte encryption header, which the copy loop below leaves out of its
    // count.
    w.PackedSize += 12;
  }
  uint8_t h[kBhHeaderSize] = {'B', 'H', 5, 7};
  auto put16 = [&](size_t at, uint32_t v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  // Bytes 4-5 hold the header and name length together. A nonzero value here keeps ReadBhHeaderAt
  // from taking this header for an end marker.
  put16(4, static_cast<uint32_t>(kBhHeaderSize + name.size()));
  h[6] = kBhHeaderSize;
  h[7] = 4;
  h[8] = 1;
  h[9] = flags;
  h[10] = w.Method;
  put32(11, static_cast<uint32_t>(dosTime));
  put32(15, w.PackedSize);
  put32(19, w.OrigSize);
  put32(23, w.Crc);
  put32(27, attr & 0xFFFF);
  put16(33, static_cast<uint32_t>(name.size()));
  dest.WriteBuffer(h, sizeof h);
  if (!name.empty()) dest.WriteBuffer(name.data(), static_cast<int32_t>(name.size()));
  if (w.Encrypted) dest.WriteBuffer(encHeader, 12);
  TStream32* from = packed ? &scratch : source;
  // Packed data are copied from the start of scratch, and stored data again from start in the
  // source. With a null source and nothing packed, left is 0 and nothing is read.
  int64_t left = packed ? w.PackedSize - (w.Encrypted ? 12 : 0) : size;
  if (from) from->Seek(packed ? 0 : start, soFromBeginning);
  // Stored data get their data CRC from this copy pass, while packed data keep the one taken
  // during packing.
  if (!packed) dataCrc = 0xFFFFFFFFu;
  while (left > 0) {
    int32_t n = from->Read(buf.data(), static_cast<int32_t>(std::min<int64_t>(left, 65536)));
    if (n <= 0) throw EReadError();
    if (!packed) seen(buf.data(), static_cast<size_t>(n));
    if (w.Encrypted) ZipEncryptBuffer(buf.data(), static_cast<size_t>(n));
    dest.WriteBuffer(buf.data(), n);
    left -= n;
  }
  w.DataCrc = size > 0 ? dataCrc ^ 0xFFFFFFFFu : 0;
  // The header's CRC was taken in a first reading of the file (the cipher header is made from
  // it); a file that changed before the second would be kept under a CRC its data do not match.
  if (w.DataCrc != w.Crc) return zevReadError;
  return 0;
}
