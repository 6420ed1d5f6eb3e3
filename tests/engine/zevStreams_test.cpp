/*
 * Tests the engine's streams on in-memory data: the growing memory stream, base-class errors,
 * CopyFrom, the checksum and encryption helpers, and the deflate compress and decompress streams,
 * checked in both directions against zlib. Seeded helpers build repeatable data, load it into a
 * memory stream rewound to its start, and read a stream until it stops. Three test streams wrap
 * the engine's streams to cut reads short, cap the total written, or leave Seek to the base class.
 * The cipher tests call ZipInitKeys before each pass because the key state is global and advances
 * with every byte processed.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/engine/zevCrypt.h"
#include "archive/engine/zevStreams.h"
#include "engine/ZipTestKit.h"

namespace {
using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t n, uint32_t seed) {
  // A fixed seed gives the same bytes on every run, so a failure can be reproduced; each byte is
  // the low 8 bits of one draw.
  std::mt19937 r(seed);
  Bytes v(n);
  for (auto& b : v) b = static_cast<uint8_t>(r());
  return v;
}
// Text-like data that compresses well.
Bytes TextBytes(size_t n, uint32_t seed) {
  static const char* words[] = {"archive ", "entry ", "folder ", "name ", "stream ", "deflate ", "\r\n", "12345 "};
  std::mt19937 r(seed);
  Bytes v;
  // Whole words are appended until at least n bytes are held, and the last word is then cut; with
  // n of 0 the loop never runs and the result is empty.
  while (v.size() < n) {
    // The modulus matches the eight entries of words, so every word can be drawn.
    const char* w = words[r() % 8];
    v.insert(v.end(), w, w + std::strlen(w));
  }
  v.resize(n);
  return v;
}
TMemoryStream32* Fill(TMemoryStream32& m, const Bytes& b) {
  // Emptying first lets one stream be refilled with shorter data without old bytes left behind.
  m.SetSize(0);
  // The write is skipped for empty data, so no call is made with a null pointer and a count of 0.
  if (!b.empty()) m.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  // Rewinding matters because the codecs read from where the source stands.
  m.SetPosition(0);
  return &m;
}
Bytes Contents(TMemoryStream32& m) { return Bytes(m.Memory(), m.Memory() + m.GetSize()); }

using ziptest::RawDeflate;
Bytes RawInflate(const Bytes& packed, size_t expected) {
  z_stream z{};
  inflateInit2(&z, -15);
  // One byte more than expected lets an over-long result show up as a size mismatch instead of
  // silently filling the buffer.
  Bytes out(expected + 1);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int r = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  // Any ending other than Z_STREAM_END, such as a truncated or damaged stream, adds this byte, so
  // a comparison with the expected data fails even when every inflated byte was right.
  if (r != Z_STREAM_END) out.push_back(0xEE);  // marks a failure
  return out;
}

// Reads a stream to its end in pieces of the given size.
Bytes ReadAll(TStream32& s, int32_t piece = 10000) {
  Bytes out, buf(static_cast<size_t>(piece));
  for (;;) {
    int32_t n = s.Read(buf.data(), piece);
    // Both 0 (end) and a negative result (error or refusal) end the loop, so a failing stream
    // gives a short result instead of looping.
    if (n <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

// A source that hands out at most a few bytes per read and remembers the furthest byte read
// and the largest read asked of it.
class TShortReadStream : public TMemoryStream32 {
 public:
  int32_t Piece = 7;
  int64_t Furthest = 0;
  int32_t Largest = 0;
  int32_t Read(void* buffer, int32_t count) override {
    // The count asked for is recorded before it is cut to Piece, so Largest shows how large a
    // buffer the caller used.
    Largest = std::max(Largest, count);
    int32_t n = TMemoryStream32::Read(buffer, std::min(count, Piece));
    // FPosition already includes this read, so Furthest is the end of the furthest byte handed
    // out.
    Furthest = std::max(Furthest, FPosition);
    return n;
  }
};
// Accepts only so many bytes in all.
class TLimitedSink : public TMemoryStream32 {
 public:
  int64_t Room = 0;
  int32_t Write(const void* buffer, int32_t count) override {
    // With Room at 0 this returns 0, and WriteBuffer then raises EWriteError, as BaseBehaviour
    // checks with 5 bytes of room and a 6-byte write.
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, Room));
    Room -= n;
    return n > 0 ? TMemoryStream32::Write(buffer, n) : 0;
  }
};
class TNoSeekStream : public TStream32 {
 public:
  // Seek is not overridden, so the base class's Seek runs and raises an error that names the class
  // through ClassName.
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t) override { return 0; }
  const char* ClassName() const override { return "TNoSeekStream"; }
};
}  // namespace

TEST(EngineStreams, MemoryStream) {
  TMemoryStream32 m;
  Bytes a = TextBytes(10000, 1);
  m.WriteBuffer(a.data(), 10000);
  EXPECT_EQ(m.GetSize(), 10000);
  // 10000 bytes need two steps of 8192, so the capacity is 16384.
  EXPECT_EQ(m.Capacity(), 16384);  // grows in steps of 8192
  m.SetPosition(9990);
  uint8_t buf[64];
  EXPECT_EQ(m.Read(buf, 64), 10);  // fewer at the end
  EXPECT_EQ(m.Read(buf, 64), 0);
  // This puts the position at 10005; writing two bytes there makes the size 10007, with zeros in
  // the gap.
  m.Seek(5, soFromEnd);  // beyond the end: a write there grows the stream
  EXPECT_EQ(m.Write("xy", 2), 2);
  EXPECT_EQ(m.GetSize(), 10007);
  m.SetSize(100);
  EXPECT_EQ(m.GetPosition(), 100);
  // Shrinking to 100 bytes also gives back memory, down to one step.
  EXPECT_EQ(m.Capacity(), 8192);
  EXPECT_EQ(Bytes(m.Memory(), m.Memory() + 100), Bytes(a.begin(), a.begin() + 100));
  // Bytes that join the stream by a write behind its end or by SetSize are zeros, even where
  // the block held data before.
  m.SetSize(0);
  m.WriteBuffer(a.data(), 8000);
  m.SetSize(10);
  m.Seek(5000, soFromBeginning);
  // After SetSize(10), a write at 5000 leaves bytes 10 to 4999 as zeros, and SetSize(7000) adds
  // zeros from 5001; the old text that stood there must not show through.
  m.WriteBuffer("z", 1);
  m.SetSize(7000);
  EXPECT_EQ(Bytes(m.Memory() + 10, m.Memory() + 5000), Bytes(4990, 0));
  EXPECT_EQ(Bytes(m.Memory() + 5001, m.Memory() + 7000), Bytes(1999, 0));
  // The seek itself is allowed; only reading the position back as a 32-bit value and writing there
  // fail.
  m.Seek(int64_t{1} << 32, soFromBeginning);
  EXPECT_THROW(m.GetPosition(), ERangeError);
  EXPECT_THROW(m.Write("x", 1), EStreamError);  // no room at 4 GiB
  m.Seek(INT64_MAX, soFromBeginning);
  // Adding 1 to INT64_MAX would overflow, so the seek raises an error instead of wrapping round.
  EXPECT_THROW(m.Seek(1, soFromCurrent), ERangeError);
  EXPECT_THROW(m.Write("x", 1), EStreamError);
  m.Clear();
  EXPECT_EQ(m.GetSize(), 0);
  EXPECT_EQ(m.Memory(), nullptr);
}

TEST(EngineStreams, BaseBehaviour) {
  TNoSeekStream n;
  try {
    n.Seek(0, soFromCurrent);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_NE(std::string(e.what()).find("TNoSeekStream"), std::string::npos);
  }
  TMemoryStream32 m;
  Fill(m, Bytes(10, 1));
  uint8_t buf[20];
  // Only 10 bytes are there, so reading exactly 11 raises EReadError instead of returning a short
  // count.
  EXPECT_THROW(m.ReadBuffer(buf, 11), EReadError);
  TLimitedSink sink;
  sink.Room = 5;
  EXPECT_THROW(sink.WriteBuffer(buf, 6), EWriteError);
}

TEST(EngineStreams, CopyFrom) {
  Bytes a = RandomBytes(200000, 2);  // more than three copy buffers
  TShortReadStream src;
  // Piece is raised above the data size, so only the copy's own buffer limits each read.
  src.Piece = 1 << 20;
  TMemoryStream32 dst;
  Fill(src, a);
  src.SetPosition(12345);
  // The source stands at 12345, yet a count of 0 copies all 200000 bytes from the start; with
  // reads of at most 61440 bytes that takes four reads.
  EXPECT_EQ(dst.CopyFrom(src, 0), 200000);  // 0: the whole source, from its start
  EXPECT_EQ(Contents(dst), a);
  EXPECT_EQ(src.Largest, 61440);  // the copy buffer's bound
  TMemoryStream32 part;
  src.Largest = 0;
  src.SetPosition(100);
  EXPECT_EQ(part.CopyFrom(src, 70000), 70000);
  EXPECT_EQ(src.Largest, 61440);
  TMemoryStream32 small;
  src.Largest = 0;
  src.SetPosition(0);
  // A copy smaller than the buffer asks for exactly the bytes it needs.
  EXPECT_EQ(small.CopyFrom(src, 100), 100);
  EXPECT_EQ(src.Largest, 100);
  EXPECT_EQ(Contents(part), Bytes(a.begin() + 100, a.begin() + 70100));
  src.SetPosition(199990);
  // Only 10 bytes remain after 199990, so asking for 11 raises EReadError.
  EXPECT_THROW(part.CopyFrom(src, 11), EReadError);
}

TEST(EngineStreams, ChecksumStreams) {
  TMemoryStream32 m;
  Fill(m, Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'});
  // The position is moved on purpose: the checksum covers the whole stream from its start whatever
  // the position, and the stream is left at 0.
  m.SetPosition(4);
  EXPECT_EQ(StreamCrc32(m), 0xCBF43926u ^ 0xFFFFFFFFu);  // the unfinished register
  EXPECT_EQ(m.GetPosition(), 0);
  m.SetPosition(9);
  EXPECT_EQ(StreamCrc16(m), 0xBB3D);
  EXPECT_EQ(m.GetPosition(), 0);
  TMemoryStream32 empty;
  // An empty stream gives the register's starting value.
  EXPECT_EQ(StreamCrc32(empty), 0xFFFFFFFFu);
}

TEST(EngineStreams, EncryptStream) {
  Bytes plain = RandomBytes(150000, 4);
  for (bool header : {true, false}) {
    TMemoryStream32 src, dst;
    Fill(src, plain);
    uint32_t crc = EncryptStreamTo(src, dst, "k3y", header);
    EXPECT_EQ(crc, Crc32Of(plain.data(), plain.size()));
    // The caller need not rewind before reading the result back.
    EXPECT_EQ(dst.GetPosition(), 0);  // rewound for the reader
    Bytes out = Contents(dst);
    ASSERT_EQ(out.size(), plain.size() + (header ? 12 : 0));
    if (header) {
      uint8_t h[24];
      // The 12 header bytes are placed at offset 12 of a 24-byte buffer for the check.
      std::memcpy(h + 12, out.data(), 12);
      ASSERT_TRUE(ZipCheckEncryptHeader(h, 0, crc, "k3y", 0));
      // No key set-up comes between the header check and this call, so decryption carries on from
      // the key state the check left.
      ZipDecryptBuffer(out.data() + 12, plain.size());
      EXPECT_EQ(Bytes(out.begin() + 12, out.end()), plain);
    }
  }
}

TEST(EngineStreams, CompressRoundTripByEffortAndSize) {
  const TDeflateType efforts[] = {dtDeflateZ, dtDeflateS, dtDeflateF, dtDeflateN, dtDeflateX};
  // Sizes 0 and 1 and sizes either side of 65536 cover the edges; with 5 efforts and 2 kinds of
  // data that makes 50 cases.
  const size_t sizes[] = {0, 1, 65535, 65536, 300000};
  for (TDeflateType effort : efforts)
    for (size_t size : sizes)
      for (int kind = 0; kind < 2; ++kind) {
        Bytes data = kind ? RandomBytes(size, 5) : TextBytes(size, 5);
        TMemoryStream32 packed;
        packed.WriteBuffer("HEAD", 4);  // the codec writes from where the destination stands
        {
          TCompressStream c(packed, -15, effort);
          // Data is fed in pieces of 40000 bytes, so 300000 bytes take seven full writes and one
          // of 20000.
          for (size_t pos = 0; pos < size; pos += 40000) {
            int32_t n = static_cast<int32_t>(std::min<size_t>(40000, size - pos));
            ASSERT_EQ(c.Write(data.data() + pos, n), n);
          }
          // Seeking by 0 from the current position reports the uncompressed bytes taken; any other
          // seek and any read are refused with -1.
          EXPECT_EQ(c.Seek(0, soFromCurrent), static_cast<int64_t>(size));
          EXPECT_EQ(c.Seek(1, soFromCurrent), -1);
          uint8_t b;
          EXPECT_EQ(c.Read(&b, 1), -1);
          // Finish runs before the block ends, so the packed data is complete when it is read back
          // below.
          c.Finish();
        }
        Bytes all = Contents(packed);
        ASSERT_EQ(Bytes(all.begin(), all.begin() + 4), Bytes({'H', 'E', 'A', 'D'}));
        Bytes body(all.begin() + 4, all.end());
        // zlib's own inflate takes what the stream wrote...
        EXPECT_EQ(RawInflate(body, size), data) << effort << " " << size;
        // ...and the decompressing stream takes what zlib's deflate writes.
        TMemoryStream32 src;
        Fill(src, RawDeflate(data));
        TDecompressStream d(src, -15);
        EXPECT_EQ(ReadAll(d, 30000), data);
        EXPECT_TRUE(d.Ended());
        EXPECT_EQ(d.ErrorCode(), 0);
      }
}

TEST(EngineStreams, CipheredCompressionAndHooks) {
  Bytes data = TextBytes(400000, 6);
  TMemoryStream32 packed;
  double left = 400000;
  int calls = 0;
  ZipInitKeys("pw");
  {
    TCompressStream c(packed, -15, dtDeflateN);
    c.Crypt = true;
    // The counter starts at the input size and is counted down by the uncompressed bytes written,
    // reaching 0 at the end.
    c.BytesLeft = &left;
    c.OnProgress = [&] { ++calls; };
    c.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  }  // finished by the destructor
  EXPECT_EQ(left, 0);
  EXPECT_GT(calls, 0);
  Bytes plainPacked = Contents(packed);
  // Keys are set up again because encryption advanced them; decryption must start from the same
  // state.
  ZipInitKeys("pw");
  ZipDecryptBuffer(plainPacked.data(), plainPacked.size());
  EXPECT_EQ(RawInflate(plainPacked, data.size()), data);

  packed.SetPosition(0);
  ZipInitKeys("pw");
  TDecompressStream d(packed, -15);
  d.Crypt = true;
  // On the reading side the counter starts at the packed size, so it counts packed input down to
  // 0.
  double inLeft = static_cast<double>(packed.GetSize());
  d.BytesLeft = &inLeft;
  EXPECT_EQ(ReadAll(d), data);
  EXPECT_EQ(inLeft, 0);
}

TEST(EngineStreams, CancelStopsCompression) {
  Bytes data = RandomBytes(1 << 20, 7);
  TMemoryStream32 packed;
  // The flag is set before the write starts, yet some input is still taken; the write must stop
  // well short of half the megabyte.
  uint8_t cancel = 1;
  TCompressStream c(packed, -15, dtDeflateS);
  c.CancelFlag = &cancel;
  int32_t taken = c.Write(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, 1 << 19);
}

TEST(EngineStreams, DecompressStopsAtTheEndOfItsData) {
  Bytes data = TextBytes(100000, 8);
  Bytes packed = RawDeflate(data);
  Bytes withTail = packed;
  const char tail[] = "TRAILER-BYTES";
  withTail.insert(withTail.end(), tail, tail + 13);
  // The read sizes run from 1 byte up to 1 MiB, more than the whole input, and in every case the
  // source must stop right at the end of the deflate data, before the 13 trailing bytes.
  for (int32_t piece : {1, 7, 4096, 1 << 20}) {
    TShortReadStream src;
    src.Piece = piece;
    Fill(src, withTail);
    {
      TDecompressStream d(src, -15);
      EXPECT_EQ(ReadAll(d, 777), data);
      EXPECT_EQ(d.BytesIn(), static_cast<int64_t>(packed.size()));
    }
    EXPECT_EQ(src.GetPosition(), static_cast<int64_t>(packed.size())) << piece;
  }
  // With the packed size given, nothing behind it is read even when the data is damaged.
  Bytes damaged = packed;
  // The second half is replaced by a fresh copy of the start, so what follows the cut looks like
  // valid data that a reader could wrongly run into.
  damaged.resize(packed.size() / 2);
  damaged.insert(damaged.end(), withTail.begin(), withTail.end());
  TShortReadStream src;
  src.Piece = 100000;
  Fill(src, damaged);
  TDecompressStream d(src, -15, static_cast<int64_t>(packed.size() / 2));
  Bytes out = ReadAll(d);
  EXPECT_EQ(d.ErrorCode(), zevReadError);
  // Furthest checks that no read went past the given packed size, even with 100000-byte reads.
  EXPECT_LE(src.Furthest, static_cast<int64_t>(packed.size() / 2));
  ASSERT_LE(out.size(), data.size());
  EXPECT_EQ(out, Bytes(data.begin(), data.begin() + static_cast<ptrdiff_t>(out.size())));
}

TEST(EngineStreams, DecompressFinishesFromHeldBits) {
  // All 19 input bytes are taken while the 18th output byte is made; the last byte and the
  // end of the data then come from bits the inflater already holds, with nothing left to read.
  const Bytes packed = {0x4B, 0x4C, 0x4C, 0xFA, 0x9F, 0x9C, 0x98, 0x04, 0x04, 0x3B,
                        0x93, 0x65, 0x92, 0x92, 0x93, 0x92, 0x12, 0x13, 0x01};
  const Bytes data = {0x61, 0x61, 0x62, 0xFF, 0x63, 0x61, 0x62, 0x62, 0x62, 0x62,
                      0xB9, 0x63, 0x1C, 0x62, 0x63, 0x62, 0x62, 0x61, 0x61};
  ASSERT_EQ(RawInflate(packed, data.size()), data);
  // Piece sizes around 18 and 19 reach the point where all input has been taken but output is
  // still owed; each runs both with -1 and with the exact packed size.
  for (int32_t piece : {1, 2, 3, 6, 9, 18, 19, 100})
    for (int64_t packedSize : {int64_t{-1}, static_cast<int64_t>(packed.size())}) {
      TMemoryStream32 src;
      Fill(src, packed);
      TDecompressStream d(src, -15, packedSize);
      EXPECT_EQ(ReadAll(d, piece), data) << piece << " " << packedSize;
      EXPECT_EQ(d.ErrorCode(), 0) << piece << " " << packedSize;
      EXPECT_TRUE(d.Ended()) << piece << " " << packedSize;
    }
}

TEST(EngineStreams, DecompressEveryTruncation) {
  Bytes data = TextBytes(20000, 9);
  Bytes packed = RawDeflate(data, 9);
  // Every cut from 0 bytes up to one short of the whole is tried, each with 5-byte reads.
  for (size_t cut = 0; cut < packed.size(); ++cut) {
    TShortReadStream src;
    src.Piece = 5;
    Fill(src, Bytes(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(cut)));
    TDecompressStream d(src, -15);
    Bytes out = ReadAll(d, 1000);
    ASSERT_EQ(d.ErrorCode(), zevReadError) << cut;
    ASSERT_FALSE(d.Ended());
    ASSERT_LE(out.size(), data.size());
    // Whatever comes out before the error must match the start of the original data.
    ASSERT_EQ(out, Bytes(data.begin(), data.begin() + static_cast<ptrdiff_t>(out.size()))) << cut;
    uint8_t b;
    ASSERT_EQ(d.Read(&b, 1), 0);  // and it stays ended
  }
}

TEST(EngineStreams, DecompressDamagedInput) {
  const Bytes cases[] = {
      {0x07, 0x00},                     // last block of the reserved type 3
      {0x01, 0x05, 0x00, 0x05, 0x00},   // stored block whose length check does not match
      {0x05, 0xFF, 0xFF, 0xFF, 0xFF},   // dynamic block with more codes than there can be
  };
  for (const auto& c : cases) {
    TMemoryStream32 src;
    Fill(src, c);
    TDecompressStream d(src, -15);
    uint8_t buf[100];
    EXPECT_EQ(d.Read(buf, 100), 0);
    EXPECT_EQ(d.ErrorCode(), zevCorruptInput);
  }
  // Flipped bytes anywhere: every outcome ends, none runs past the data.
  Bytes data = TextBytes(30000, 10);
  Bytes packed = RawDeflate(data);
  std::mt19937 r(11);
  for (int i = 0; i < 300; ++i) {
    Bytes bad = packed;
    // XOR with 1 to 255 always changes the chosen byte; seed 11 repeats the same 300 cases on
    // every run.
    bad[r() % bad.size()] ^= static_cast<uint8_t>(1 + r() % 255);
    TMemoryStream32 src;
    Fill(src, bad);
    TDecompressStream d(src, -15);
    Bytes out = ReadAll(d, 4096);
    // Each damaged case must either reach the end of the data or report an error.
    EXPECT_TRUE(d.Ended() || d.ErrorCode() != 0);
    EXPECT_LE(d.BytesIn(), static_cast<int64_t>(bad.size()));
  }
}

TEST(EngineStreams, DecompressSeek) {
  Bytes data = TextBytes(50000, 12);
  TMemoryStream32 src;
  Fill(src, RawDeflate(data));
  src.Seek(0, soFromBeginning);
  TDecompressStream d(src, -15);
  uint8_t buf[100];
  // A forward seek decompresses and throws away the bytes up to the target.
  EXPECT_EQ(d.Seek(30000, soFromBeginning), 30000);
  ASSERT_EQ(d.Read(buf, 100), 100);
  EXPECT_EQ(Bytes(buf, buf + 100), Bytes(data.begin() + 30000, data.begin() + 30100));
  EXPECT_EQ(d.Seek(900, soFromCurrent), 31000);
  // A relative seek backwards is ignored and reports the position unchanged.
  EXPECT_EQ(d.Seek(-5, soFromCurrent), 31000);  // backwards: stays
  // A seek from the start to 0 restarts decompression, so the first bytes can be read again.
  EXPECT_EQ(d.Seek(0, soFromBeginning), 0);     // from the start again
  ASSERT_EQ(d.Read(buf, 100), 100);
  EXPECT_EQ(Bytes(buf, buf + 100), Bytes(data.begin(), data.begin() + 100));
  // A target beyond the end stops at the 50000 bytes of data.
  EXPECT_EQ(d.Seek(1 << 20, soFromBeginning), 50000);  // past the end: stops there
  EXPECT_EQ(d.Write(buf, 1), -1);
}
