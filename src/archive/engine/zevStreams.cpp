/*
 * Implements the stream family: the base stream's range-checked position and size and its buffered
 * copy, memory streams that zero-fill growth, a CRC sink, the enciphering stream, and zlib-backed
 * compressing and decompressing streams. TCalcStreamCRC and TEncryptStream both pull their whole
 * source through CopyFrom in their constructors, so the real work happens in their Write. The
 * codec streams keep their own position in the underlying stream (FStrmPos) and seek back to it
 * before each access, so other code may move that stream between calls. Decompression records a
 * failure in an error code instead of throwing, and returns whatever output it had already
 * produced.
 */
#include "archive/engine/zevStreams.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/engine/zevCrypt.h"

// ---- TStream32 ----

int64_t TStream32::Seek(int64_t, TSeekOrigin32) {
  // Any stream that does not override Seek makes GetPosition, SetPosition and GetSize raise as
  // well, because all three are built on Seek.
  throw EStreamError(std::string(ClassName()) + ".Seek not implemented");
}

void TStream32::SetSize(int64_t) {}

namespace {
// The limit is the signed 32-bit range: a position of 2147483648 raises ERangeError.
int64_t CheckRange(int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) throw ERangeError();
  return v;
}
}  // namespace

int64_t TStream32::GetPosition() { return CheckRange(Seek(0, soFromCurrent)); }

void TStream32::SetPosition(int64_t pos) { Seek(CheckRange(pos), soFromBeginning); }

// The range check runs only after the old position is restored, so an oversized stream raises but
// is still left where it was.
int64_t TStream32::GetSize() {
  int64_t pos = Seek(0, soFromCurrent);
  int64_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return CheckRange(size);
}

void TStream32::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream32::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(WriteFailure());
}

// A negative count copies nothing and leaves both streams unmoved. A count of 0 rewinds source and
// copies all of it, so an empty source returns 0. For example, 100000 bytes go through as 61440
// and then 38560. A short read raises EReadError, so the count returned is always the count
// copied.
int64_t TStream32::CopyFrom(TStream32& source, int64_t count) {
  if (count < 0) return 0;
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  // The buffer is no larger than the copy, so small copies do not allocate the full 61440 bytes.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, kCopyBufferSize)));
  int64_t left = count;
  while (left > 0) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(left, kCopyBufferSize));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return count;
}

// ---- Memory streams ----

int32_t TCustomMemoryStream32::Read(void* buffer, int32_t count) {
  // For example, with FSize 10, position 8 and count 5, this reads 2 bytes and leaves the position
  // at 10.
  if (count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  int64_t n = std::min<int64_t>(count, FSize - FPosition);
  std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

int64_t TCustomMemoryStream32::Seek(int64_t offset, TSeekOrigin32 origin) {
  // Any resulting position is accepted, including negative ones or positions past the end; only
  // overflow raises. Read and Write then deal with such positions themselves.
  int64_t base = origin == soFromCurrent ? FPosition : origin == soFromEnd ? FSize : 0;
  int64_t pos;
  if (__builtin_add_overflow(base, offset, &pos)) throw ERangeError();
  FPosition = pos;
  return FPosition;
}

TMemoryStream32::~TMemoryStream32() { std::free(FMemory); }

void TMemoryStream32::Clear() {
  std::free(FMemory);
  FMemory = nullptr;
  FCapacity = FSize = FPosition = 0;
}

void TMemoryStream32::SetCapacity(int64_t newCapacity) {
  if (newCapacity < 0 || newCapacity > INT32_MAX) throw EStreamError("Out of memory while expanding memory stream");
  // Rounds up to 8192: 1 becomes 8192, 8192 stays 8192, and 8193 becomes 16384. A size of 0 frees
  // the block.
  newCapacity = (newCapacity + 8191) & ~int64_t{8191};
  if (newCapacity == FCapacity) return;
  if (newCapacity == 0) {
    std::free(FMemory);
    FMemory = nullptr;
  } else {
    // When realloc fails, the old block is left intact, so the stream keeps its data and the
    // exception follows.
    void* p = std::realloc(FMemory, static_cast<size_t>(newCapacity));
    if (!p) throw EStreamError("Out of memory while expanding memory stream");
    FMemory = static_cast<uint8_t*>(p);
  }
  FCapacity = newCapacity;
}

void TMemoryStream32::SetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  // Capacity follows the rounded size in both directions, so shrinking the stream also shrinks the
  // block.
  SetCapacity(newSize);
  // Bytes that join the stream are zeros, never what the block held before.
  if (newSize > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(newSize - FSize));
  FSize = newSize;
  if (FPosition > newSize) FPosition = newSize;
}

int32_t TMemoryStream32::Write(const void* buffer, int32_t count) {
  if (count <= 0 || FPosition < 0) return 0;
  if (FPosition > INT32_MAX) throw EStreamError("Out of memory while expanding memory stream");
  // Growing one byte at a time reallocates only once every 8192 bytes, because SetCapacity rounds
  // up.
  int64_t end = FPosition + count;
  if (end > FSize) {
    if (end > FCapacity) SetCapacity(end);
    // A write behind the end leaves zeros in the gap, not old memory.
    if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

// ---- Checksums of whole streams ----

TCalcStreamCRC::TCalcStreamCRC(TStream32& source, int width) : FWidth(width) {
  // Any width other than 16 or 32 leaves CRC at 0; Write then only counts bytes.
  CRC = width == 32 ? 0xFFFFFFFFu : 0;
  // This runs inside the constructor, where this class's Write is the one dispatched, so every
  // byte of the source reaches the CRC.
  CopyFrom(source, 0);
}

// No bytes are stored and no memory is allocated; only position and size advance.
int32_t TCalcStreamCRC::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (FWidth == 32)
    CRC = UpdateCrc32(CRC, buffer, static_cast<size_t>(count));
  else if (FWidth == 16)
    CRC = UpdateCrc16(static_cast<uint16_t>(CRC), buffer, static_cast<size_t>(count));
  FPosition += count;
  if (FPosition > FSize) FSize = FPosition;
  return count;
}

uint16_t StreamCrc16(TStream32& stream) {
  TCalcStreamCRC c(stream, 16);
  // CopyFrom left the stream at its end.
  stream.SetPosition(0);
  return static_cast<uint16_t>(c.CRC);
}

uint32_t StreamCrc32(TStream32& stream) {
  TCalcStreamCRC c(stream, 32);
  stream.SetPosition(0);
  return c.CRC;
}

// ---- Enciphering ----

TEncryptStream::TEncryptStream(TStream32& source, bool writeHeader, std::string_view password, TStream32& dest)
    : FDest(dest) {
  // StreamCrc32 returns the unfinished register, and the XOR finishes it. StreamCrc32 also rewinds
  // source, and CopyFrom rewinds it again.
  CRC = StreamCrc32(source) ^ 0xFFFFFFFFu;
  uint8_t header[12];
  ZipMakeEncryptHeader(password, CRC, header);
  if (writeHeader) FDest.WriteBuffer(header, 12);
  CopyFrom(source, 0);
}

TEncryptStream::~TEncryptStream() {
  try {
    // Runs in a destructor, so any failure to seek is swallowed.
    FDest.SetPosition(0);
  } catch (...) {
  }
}

// Bytes are enciphered in a copy, never in the caller's buffer, at most 61440 at a time. The first
// short write from dest stops the loop, and only the bytes dest accepted are counted.
int32_t TEncryptStream::Write(const void* buffer, int32_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    int32_t n = std::min<int32_t>(count - done, kCopyBufferSize);
    std::memcpy(FBuffer, p + done, static_cast<size_t>(n));
    ZipEncryptBuffer(FBuffer, static_cast<size_t>(n));
    int32_t w = FDest.Write(FBuffer, n);
    if (w > 0) done += w;
    if (w != n) break;
  }
  return done;
}

uint32_t EncryptStreamTo(TStream32& source, TStream32& dest, std::string_view password, bool writeHeader) {
  TEncryptStream e(source, writeHeader, password, dest);
  return e.CRC;
}

// ---- Codec streams ----

TCustomStream::TCustomStream(TStream32& strm) : FStrm(strm), FStrmPos(strm.Seek(0, soFromCurrent)) {}

// dtDeflateN and any value not listed both give level 7.
int TCompressStream::LevelOf(TDeflateType effort) {
  switch (effort) {
    case dtDeflateZ: return 0;
    case dtDeflateS: return 1;
    case dtDeflateF: return 2;
    case dtDeflateN: return 7;
    case dtDeflateX: return 9;
  }
  return 7;
}

TCompressStream::TCompressStream(TStream32& dest, int windowBits, TDeflateType effort) : TCustomStream(dest) {
  // A negative windowBits gives raw DEFLATE; memLevel 8 is zlib's default.
  int r = deflateInit2(&FZRec, LevelOf(effort), Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  if (r == Z_MEM_ERROR) throw E_RAISE(zevOutOfMemory);
  if (r != Z_OK) throw EStreamError("Invalid compression parameters");
  FZRec.next_out = FBuffer;
  FZRec.avail_out = kCodecBufferSize;
}

TCompressStream::~TCompressStream() {
  if (!FFinished) {
    try {
      Finish();
    } catch (...) {
    }
  }
  deflateEnd(&FZRec);
}

// The buffer is enciphered in place before the write. Dest is moved back to FStrmPos if something
// else moved it. The output buffer is reset even when count is 0.
void TCompressStream::FlushBuffer(uInt count) {
  if (count > 0) {
    if (Crypt) ZipEncryptBuffer(FBuffer, count);
    if (FStrm.Seek(0, soFromCurrent) != FStrmPos) FStrm.Seek(FStrmPos, soFromBeginning);
    FStrm.WriteBuffer(FBuffer, static_cast<int32_t>(count));
    FStrmPos += count;
    FOut += count;
  }
  FZRec.next_out = FBuffer;
  FZRec.avail_out = kCodecBufferSize;
}

int32_t TCompressStream::Write(const void* buffer, int32_t count) {
  if (FFinished || count <= 0) return 0;
  FZRec.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  FZRec.avail_in = static_cast<uInt>(count);
  uInt reported = FZRec.avail_in;
  // Reports the input consumed since the last report. For example, with count 100000, if the
  // buffer fills after 80000 bytes, 80000 is reported then and the last 20000 at the end.
  auto report = [&] {
    uInt used = reported - FZRec.avail_in;
    reported = FZRec.avail_in;
    FIn += used;
    if (BytesLeft) *BytesLeft -= used;
    if (OnProgress) OnProgress();
  };
  // Output is flushed only when the buffer is full, so a small write may send nothing to dest yet.
  while (FZRec.avail_in > 0) {
    int r = deflate(&FZRec, Z_NO_FLUSH);
    if (r == Z_STREAM_ERROR) throw EStreamError("Compression error");
    if (FZRec.avail_out == 0) {
      FlushBuffer(kCodecBufferSize);
      report();
      if (Cancelled()) break;
    }
  }
  report();
  return count - static_cast<int32_t>(FZRec.avail_in);
}

void TCompressStream::Finish() {
  if (FFinished) return;
  // The flag is set before deflating, so a Finish that raises is not retried by the destructor,
  // and later Writes take nothing.
  FFinished = true;
  FZRec.next_in = nullptr;
  FZRec.avail_in = 0;
  for (;;) {
    int r = deflate(&FZRec, Z_FINISH);
    if (r == Z_STREAM_ERROR) throw EStreamError("Compression error");
    if (r == Z_STREAM_END) {
      // Only the filled part of the last buffer is written.
      FlushBuffer(kCodecBufferSize - FZRec.avail_out);
      break;
    }
    if (FZRec.avail_out == 0) FlushBuffer(kCodecBufferSize);
  }
  if (OnProgress) OnProgress();
}

int64_t TCompressStream::Seek(int64_t offset, TSeekOrigin32 origin) {
  if (offset == 0 && origin == soFromCurrent) return FIn;
  return -1;
}

TDecompressStream::TDecompressStream(TStream32& source, int windowBits, int64_t packedSize)
    : TCustomStream(source), FStartPos(FStrmPos), FPacked(packedSize),
      FPackedLeft(packedSize) {
  int r = inflateInit2(&FZRec, windowBits);
  if (r == Z_MEM_ERROR) throw E_RAISE(zevOutOfMemory);
  if (r != Z_OK) throw EStreamError("Invalid decompression parameters");
}

TDecompressStream::~TDecompressStream() {
  try {
    RestoreSourcePosition();
  } catch (...) {
  }
  inflateEnd(&FZRec);
}

// FStrmPos counts the bytes read from source, and avail_in holds those inflate has not used yet.
// For example, if 65536 bytes were read from position 1000 and 300 were left unused, source goes
// to 66236.
void TDecompressStream::RestoreSourcePosition() { FStrm.Seek(FStrmPos - FZRec.avail_in, soFromBeginning); }

int32_t TDecompressStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || FError || FEnded) return 0;
  FZRec.next_out = static_cast<Bytef*>(buffer);
  FZRec.avail_out = static_cast<uInt>(count);
  while (FZRec.avail_out > 0) {
    // The inflater may hold the last bits of the data already: with no more input it still
    // gets one call to finish; only a call that then yields nothing means truncated data.
    bool sourceDry = false;
    if (FZRec.avail_in == 0) {
      if (Cancelled()) break;
      int64_t want = kCodecBufferSize;
      // Once the packed size is used up, want is 0: no read happens and the source counts as dry.
      if (FPacked >= 0) want = std::min(want, FPackedLeft);
      int32_t got = 0;
      if (want > 0) {
        if (FStrm.Seek(0, soFromCurrent) != FStrmPos) FStrm.Seek(FStrmPos, soFromBeginning);
        got = FStrm.Read(FBuffer, static_cast<int32_t>(want));
      }
      // A Read that claims more bytes than were asked for is treated as a read error.
      if (got > want) {
        FError = zevReadError;
        break;
      }
      if (got <= 0) {
        sourceDry = true;
        FZRec.next_in = FBuffer;
        FZRec.avail_in = 0;
      } else {
        FStrmPos += got;
        FIn += got;
        if (FPacked >= 0) FPackedLeft -= got;
        if (Crypt) ZipDecryptBuffer(FBuffer, static_cast<size_t>(got));
        if (BytesLeft) *BytesLeft -= got;
        if (OnProgress) OnProgress();
        FZRec.next_in = FBuffer;
        FZRec.avail_in = static_cast<uInt>(got);
      }
    }
    uInt inBefore = FZRec.avail_in, outBefore = FZRec.avail_out;
    int r = inflate(&FZRec, Z_NO_FLUSH);
    FOut += outBefore - FZRec.avail_out;
    if (r == Z_STREAM_END) {
      FEnded = true;
      break;
    }
    if (r == Z_MEM_ERROR) {
      FError = zevOutOfMemory;
      break;
    }
    // Z_BUF_ERROR only means this call could not advance; the two checks below decide whether that
    // is fatal.
    if (r != Z_OK && r != Z_BUF_ERROR) {
      FError = zevCorruptInput;
      break;
    }
    if (sourceDry && FZRec.avail_out == outBefore) {
      FError = zevReadError;  // the compressed data stops before its end
      break;
    }
    if (FZRec.avail_in == inBefore && FZRec.avail_out == outBefore && FZRec.avail_in > 0) {
      FError = zevCorruptInput;  // no progress possible
      break;
    }
  }
  // Returns the bytes produced even when an error was just set; after that, each call returns 0
  // because FError or FEnded is set.
  return count - static_cast<int32_t>(FZRec.avail_out);
}

int64_t TDecompressStream::Seek(int64_t offset, TSeekOrigin32 origin) {
  if (offset == 0 && origin == soFromBeginning) {
    inflateReset(&FZRec);
    FZRec.avail_in = 0;
    FZRec.next_in = nullptr;
    // Puts FStrmPos back to the start, so the next Read seeks source back there.
    FStrmPos = FStartPos;
    FPackedLeft = FPacked;
    FIn = FOut = 0;
    FError = 0;
    FEnded = false;
    return 0;
  }
  // Only forward seeks move. From the current position the offset is the distance; from the
  // beginning it is the distance past FOut. The bytes are read and thrown away in chunks of 4096,
  // and the loop stops early at the end or on an error. For example, seeking to 10000 when only
  // 6000 bytes exist returns 6000.
  int64_t skip = 0;
  if (origin == soFromCurrent && offset > 0)
    skip = offset;
  else if (origin == soFromBeginning && offset > FOut)
    skip = offset - FOut;
  uint8_t scratch[4096];
  while (skip > 0) {
    int32_t n = Read(scratch, static_cast<int32_t>(std::min<int64_t>(skip, sizeof scratch)));
    if (n <= 0) break;
    skip -= n;
  }
  return FOut;
}
