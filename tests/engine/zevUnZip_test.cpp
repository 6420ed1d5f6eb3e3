// The ZIP and JAR reader over archives in memory: the old methods from the test-side encoders,
// damaged input of every kind, the safe-name and error rules; and (natively, where the tools
// run) archives made by Debian's zip, 7zz and Python's zipfile, extracted byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "archive/engine/zevDetect.h"
#include "archive/engine/zevUnZip.h"
#include "archive/engine/zevZipDecoders.h"
#include "common/TestUtil.h"
#include "common/ZipPassword.h"
#include "engine/ZipTestKit.h"

namespace {
using namespace ziptest;

struct TRun {
  TMemFileSys Fs;
  std::vector<int> Errors;
  std::vector<std::wstring> ErrorNames;
  int Accepted = -1;
  int Run(const Bytes& zip, const wchar_t* name = L"C:\\IN\\A.ZIP", bool jar = false,
          const std::function<void(TUnZip&)>& setup = nullptr) {
    Fs.Put(name, zip);
    std::unique_ptr<TUnZip> r = jar ? std::make_unique<TUnJar>() : std::make_unique<TUnZip>();
    r->FileSys = &Fs;
    r->SetArchiveFile(name);
    r->SetExtractDir(L"C:\\OUT");
    r->FileSpec.Add(L"*.*");
    r->OnError = [this](TZipCommon*, const std::wstring& f, const std::wstring&, const std::wstring&, int code) {
      Errors.push_back(code);
      ErrorNames.push_back(f);
    };
    if (setup) setup(*r);
    Accepted = r->Extract();
    return Accepted;
  }
};

Bytes Sample() { return SampleText(70000, 7); }

TEST(UnZip, OldMethodsFromTheTestEncoders) {
  Bytes plain = Sample();
  std::vector<TZipEntryPlan> entries;
  entries.push_back(Entry("shrunk.txt", 1, 0, Shrink(plain), plain));
  for (int f = 1; f <= 4; ++f)
    entries.push_back(Entry("reduced" + std::to_string(f) + ".txt", static_cast<uint16_t>(1 + f), 0,
                            Reduce(Bytes(plain.begin(), plain.begin() + 20000), f),
                            Bytes(plain.begin(), plain.begin() + 20000)));
  for (uint16_t flags : {0, 2, 4, 6})
    entries.push_back(Entry("imploded" + std::to_string(flags) + ".txt", 6, flags,
                            Implode(Bytes(plain.begin(), plain.begin() + 20000), flags),
                            Bytes(plain.begin(), plain.begin() + 20000)));
  entries.push_back(Entry("stored.txt", 0, 0, plain, plain));
  TRun r;
  EXPECT_EQ(r.Run(MakeZip(entries)), static_cast<int>(entries.size()));
  EXPECT_TRUE(r.Errors.empty()) << r.Errors.size() << " first " << (r.Errors.empty() ? 0 : r.Errors[0]);
  EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\shrunk.txt"), plain);
  EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\stored.txt"), plain);
  for (int f = 1; f <= 4; ++f)
    EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\reduced" + std::to_wstring(f) + L".txt"), Bytes(plain.begin(), plain.begin() + 20000))
        << f;
  for (int flags : {0, 2, 4, 6})
    EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\imploded" + std::to_wstring(flags) + L".txt"),
              Bytes(plain.begin(), plain.begin() + 20000))
        << flags;
}

TEST(UnZip, FaultsAreMendedPerEntry) {
  Bytes plain = SampleText(3000, 3);
  Bytes bad = plain;
  std::vector<TZipEntryPlan> entries;
  entries.push_back(Entry("../../escape.txt", 0, 0, plain, plain));
  TZipEntryPlan unsupported = Entry("keep.txt", 99, 0, plain, plain);
  entries.push_back(unsupported);
  TZipEntryPlan crc = Entry("crc.txt", 0, 0, plain, plain);
  crc.Crc ^= 1;
  entries.push_back(crc);
  TZipEntryPlan noSig = Entry("nosig.txt", 0, 0, plain, plain);
  noSig.LocalSignature = false;
  entries.push_back(noSig);
  TZipEntryPlan attrs = Entry("attrs.txt", 0, 0, plain, plain);
  attrs.ExtAttr = 0x81A40000u | 0x27 | 0x100;
  entries.push_back(attrs);
  entries.push_back(Entry("..", 0, 0, plain, plain));
  entries.push_back(Entry("last.txt", 0, 0, plain, plain));
  TRun r;
  r.Fs.Put(L"C:\\OUT\\keep.txt", std::string("existing"));
  bool crcEnd = true;
  r.Run(MakeZip(entries), L"C:\\IN\\A.ZIP", false, [&](TUnZip& z) {
    z.OnEnd = [&](TZipCommon*, const std::wstring& n, bool pass) {
      if (n.find(L"crc.txt") != std::wstring::npos) crcEnd = pass;
    };
  });
  EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\escape.txt"), plain);
  EXPECT_EQ(r.Fs.Find(L"C:\\escape.txt"), nullptr);
  EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\keep.txt"), (Bytes{'e', 'x', 'i', 's', 't', 'i', 'n', 'g'}));
  EXPECT_FALSE(crcEnd);
  EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\crc.txt"), plain);  // the file stays; the user is told
  EXPECT_EQ(r.Fs.Find(L"C:\\OUT\\nosig.txt"), nullptr);
  ASSERT_NE(r.Fs.Find(L"C:\\OUT\\attrs.txt"), nullptr);
  EXPECT_EQ(r.Fs.Find(L"C:\\OUT\\attrs.txt")->Attr, 0x27u);
  EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\last.txt"), plain);
  // The entry whose local header is not where the directory says is named, in its turn.
  std::vector<int> expected = {zevUnsupportedMethod, zevCrcError, zevBadFileHeader, zevInvalidFileName};
  EXPECT_EQ(r.Errors, expected);
  ASSERT_EQ(r.ErrorNames.size(), expected.size());
  EXPECT_EQ(r.ErrorNames[2], L"nosig.txt");
}

TEST(UnZip, EntriesWhoseHeadersAreMissingAreEachReported) {
  // Every chosen entry is damaged that way: the run names each one and accepts none, instead of
  // ending as a success that wrote nothing.
  Bytes plain = SampleText(500, 5);
  std::vector<TZipEntryPlan> entries;
  for (const char* n : {"one.txt", "two.txt"}) {
    TZipEntryPlan e = Entry(n, 0, 0, plain, plain);
    e.LocalSignature = false;
    entries.push_back(e);
  }
  TRun r;
  EXPECT_EQ(r.Run(MakeZip(entries)), 0);
  EXPECT_EQ(r.Errors, (std::vector<int>{zevBadFileHeader, zevBadFileHeader}));
  EXPECT_EQ(r.ErrorNames, (std::vector<std::wstring>{L"one.txt", L"two.txt"}));
  EXPECT_EQ(r.Fs.Find(L"C:\\OUT\\one.txt"), nullptr);
}

// The run's result counts the entries that came out: one whose data cannot be decoded was
// given up on, and is not among them.
TEST(UnZip, TheResultLeavesOutEntriesGivenUpOn) {
  Bytes plain = SampleText(2000, 4);
  // A deflate block of the reserved type: the decoder stops at its first bits.
  TZipEntryPlan broken = Entry("broken.txt", 8, 0, Bytes(64, 0xFF), plain);
  TRun r;
  EXPECT_EQ(r.Run(MakeZip({Entry("good.txt", 0, 0, plain, plain), broken})), 1);
  ASSERT_EQ(r.Errors.size(), 1u);
  EXPECT_EQ(r.ErrorNames[0], L"C:\\OUT\\broken.txt");
  EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\good.txt"), plain);
}

TEST(UnZip, JarFoldersAndCorruptHeaderQuestion) {
  Bytes plain = SampleText(100, 1);
  std::vector<TZipEntryPlan> entries;
  TZipEntryPlan dir = Entry("META-INF/", 0, 0, {}, {});
  dir.ExtAttr = 0;
  entries.push_back(dir);
  entries.push_back(Entry("META-INF/MANIFEST.MF", 0, 0, plain, plain));
  TRun r;
  EXPECT_EQ(r.Run(MakeZip(entries), L"C:\\IN\\A.JAR", true, [](TUnZip& z) { z.CreateStoredDirs = true; }), 2);
  EXPECT_TRUE(r.Fs.DirExists(L"C:\\OUT\\META-INF"));
  EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\META-INF\\MANIFEST.MF"), plain);
  // Without an end record the local headers are read, unless the question says no.
  Bytes z = MakeZip({Entry("a.txt", 0, 0, plain, plain)});
  z.resize(z.size() - 22);
  TRun local;
  EXPECT_EQ(local.Run(z), 1);
  EXPECT_EQ(local.Fs.Get(L"C:\\OUT\\a.txt"), plain);
  TRun refused;
  EXPECT_EQ(refused.Run(z, L"C:\\IN\\A.ZIP", false,
                        [](TUnZip& u) { u.OnCorruptZipHeader = [](TZipCommon*, THeaderTypeState, bool&) {}; }),
            0);
}

TEST(UnZip, EncryptedEntriesNeedTheirPassword) {
  Bytes plain = SampleText(5000, 9);
  uint32_t crc = Crc32Of(plain.data(), plain.size());
  // The header is random, and one wrong password in 256 passes its check byte: it is made again
  // until the wrong password below does not, then the keys are set for the data.
  uint8_t header[12];
  auto passes = [&](const char* password) { return ziptest::PassesCipherCheck(header, 1, crc, password, 0); };
  do ZipMakeEncryptHeader("secret", crc, header);
  while (passes("no"));
  ASSERT_TRUE(passes("secret"));
  Bytes data(header, header + 12);
  Bytes body = plain;
  ZipEncryptBuffer(body.data(), body.size());
  data.insert(data.end(), body.begin(), body.end());
  TZipEntryPlan e = Entry("secret.txt", 0, 1, data, plain);
  Bytes zip = MakeZip({e});
  TRun right;
  EXPECT_EQ(right.Run(zip, L"C:\\IN\\A.ZIP", false, [](TUnZip& z) { z.Passwords.Add(L"secret"); }), 1);
  EXPECT_EQ(right.Fs.Get(L"C:\\OUT\\secret.txt"), plain);
  TRun wrong;
  EXPECT_EQ(wrong.Run(zip, L"C:\\IN\\A.ZIP", false,
                      [](TUnZip& z) {
                        z.OnGetPassword = [](TZipCommon*, const std::wstring&, std::wstring& pw, bool&) { pw = L"no"; };
                      }),
            0);
  EXPECT_EQ(wrong.Fs.Find(L"C:\\OUT\\secret.txt"), nullptr);
  EXPECT_EQ(wrong.Errors, std::vector<int>(3, zevInvalidPassword));
}

TEST(UnZip, EveryTruncationAndByteFlipIsSafe) {
  Bytes plain = SampleText(2000, 5);
  std::vector<TZipEntryPlan> entries = {Entry("s.txt", 1, 0, Shrink(plain), plain),
                                     Entry("r.txt", 5, 0, Reduce(plain, 4), plain),
                                     Entry("i.txt", 6, 6, Implode(plain, 6), plain),
                                     Entry("p.txt", 0, 0, plain, plain)};
  Bytes zip = MakeZip(entries);
  for (size_t n = 0; n < zip.size(); n += (n < 200 || zip.size() - n < 200) ? 1 : 37) {
    TRun r;
    r.Run(Bytes(zip.begin(), zip.begin() + static_cast<long>(n)));
  }
  uint32_t seed = 1;
  for (int i = 0; i < 300; ++i) {
    Bytes d = zip;
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1103515245u + 12345u;
      d[(seed >> 8) % d.size()] ^= static_cast<uint8_t>(seed >> 24 | 1);
    }
    TRun r;
    r.Run(d);
  }
}

TEST(UnZip, DecodersRejectDamage) {
  Bytes out;
  TDecodeSink sink = [&](const uint8_t* p, int32_t n) { out.insert(out.end(), p, p + n); };
  auto from = [](const Bytes& b) {
    auto pos = std::make_shared<size_t>(0);
    return TDecodeSource([b, pos](uint8_t* buf, int32_t n) -> int32_t {
      int32_t k = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), b.size() - *pos));
      std::copy(b.begin() + static_cast<long>(*pos), b.begin() + static_cast<long>(*pos + static_cast<size_t>(k)), buf);
      *pos += static_cast<size_t>(k);
      return k;
    });
  };
  // A first code above 255, and a control code followed by 3.
  TBitWriter w;
  w.Put(300, 9);
  EXPECT_EQ(UnShrink(from(w.Finish()), sink, 10), zevBadBlock);
  TBitWriter w2;
  w2.Put('a', 9);
  w2.Put(256, 9);
  w2.Put(3, 9);
  EXPECT_EQ(UnShrink(from(w2.Finish()), sink, 10), zevBadBlock);
  // An over-subscribed implode tree.
  TBitWriter w3;
  w3.Put(0, 8);
  w3.Put(0xF0, 8);  // 16 codes of length 1
  EXPECT_EQ(Explode(from(w3.Finish()), sink, 10, 0), zevAmbiguousTree);
  // Input that ends early.
  Bytes plain = SampleText(1000, 2);
  Bytes packed = Implode(plain, 0);
  packed.resize(packed.size() / 2);
  EXPECT_EQ(Explode(from(packed), sink, 1000, 0), zevReadError);
}

#ifndef _WIN32
// ---- Archives from Debian's tools ----

std::string Sh(const std::string& cmd) { return cmd + " >/dev/null 2>&1"; }

struct TToolDir {
  std::string Dir;
  TToolDir() {
    char tmpl[] = "/tmp/velmo-unzip-XXXXXX";
    Dir = mkdtemp(tmpl);
    std::system(Sh("mkdir -p " + Dir + "/src/sub").c_str());
    Write("src/a.txt", SampleText(40000, 1));
    Write("src/sub/b.bin", SampleText(300000, 2));
    Write("src/empty.txt", {});
    Bytes random(70000);
    uint32_t s = 99;
    for (auto& c : random) c = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
    Write("src/sub/random.dat", random);
  }
  ~TToolDir() { std::system(Sh("rm -rf " + Dir).c_str()); }
  void Write(const std::string& rel, const Bytes& b) {
    std::ofstream f(Dir + "/" + rel, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  Bytes Read(const std::string& rel) const {
    std::ifstream f(Dir + "/" + rel, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  bool Make(const std::string& cmd) { return std::system(Sh("cd " + Dir + "/src && " + cmd).c_str()) == 0; }
};

TEST(UnZipTools, ArchivesFromRealToolsExtractExactly) {
  TToolDir t;
  struct {
    const char* Name;
    const char* Command;
    const char* Password;
  } cases[] = {
      {"stored", "zip -q -r -0 ../x.zip .", nullptr},
      {"deflated", "zip -q -r -6 ../x.zip .", nullptr},
      {"best", "zip -q -r -9 ../x.zip .", nullptr},
      {"encrypted", "zip -q -r -P secret ../x.zip .", "secret"},
      {"sevenzip", "7zz a -tzip -bd ../x.zip . ", nullptr},
      {"python", "python3 -c \"import zipfile,os\nwith zipfile.ZipFile('../x.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
                 " [z.write(os.path.join(r,f)) for r,d,fs in os.walk('.') for f in fs]\"",
       nullptr},
  };
  for (const auto& c : cases) {
    std::system(Sh("rm -f " + t.Dir + "/x.zip").c_str());
    ASSERT_TRUE(t.Make(c.Command)) << c.Name;
    TRun r;
    int n = r.Run(t.Read("x.zip"), L"C:\\IN\\A.ZIP", false, [&](TUnZip& z) {
      if (c.Password) z.Passwords.Add(L"secret");
    });
    EXPECT_GE(n, 4) << c.Name;
    EXPECT_TRUE(r.Errors.empty()) << c.Name << " " << (r.Errors.empty() ? 0 : r.Errors[0]);
    for (const char* f : {"a.txt", "sub/b.bin", "empty.txt", "sub/random.dat"}) {
      std::wstring out = L"C:\\OUT\\" + SlashToBackslash(std::wstring(f, f + std::strlen(f)));
      EXPECT_EQ(r.Fs.Get(out), t.Read(std::string("src/") + f)) << c.Name << " " << f;
    }
  }
}

TEST(UnZipTools, OldMethodFixturesPassUnzip) {
  // Info-ZIP's unzip decodes Shrink and Implode: the test encoders, and so the fixtures the
  // reader is tested on, follow the published methods.
  TToolDir t;
  Bytes plain = SampleText(20000, 7);
  std::vector<TZipEntryPlan> entries = {Entry("shrunk.txt", 1, 0, Shrink(plain), plain)};
  for (uint16_t flags : {0, 2, 4, 6})
    entries.push_back(Entry("imploded" + std::to_string(flags) + ".txt", 6, flags, Implode(plain, flags), plain));
  t.Write("old.zip", MakeZip(entries));
  EXPECT_EQ(std::system(Sh("unzip -t " + t.Dir + "/old.zip").c_str()), 0);
}

TEST(UnZipTools, SplitAndSelfExtractingSets) {
  TToolDir t;
  ASSERT_TRUE(t.Make("zip -q -r -s 64k ../split.zip ."));
  TRun r;
  r.Fs.Put(L"C:\\IN\\split.zip", t.Read("split.zip"));
  for (int i = 1; i < 10; ++i) {
    char ext[8];
    snprintf(ext, sizeof ext, "z%02d", i);
    Bytes part = t.Read(std::string("split.") + ext);
    if (!part.empty()) r.Fs.Put(L"C:\\IN\\split." + std::wstring(ext, ext + 3), part);
  }
  EXPECT_GE(r.Run(r.Fs.Get(L"C:\\IN\\split.zip"), L"C:\\IN\\split.zip"), 4);
  EXPECT_TRUE(r.Errors.empty());
  EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\sub\\b.bin"), t.Read("src/sub/b.bin"));
  // A stub before an archive that was not told of it, and one that was (zip -A).
  ASSERT_TRUE(t.Make("zip -q -r ../plain.zip . && cd .. && (printf 'MZ'; head -c 3000 /dev/zero) > stub && "
                     "cat stub plain.zip > sfx.exe && cp sfx.exe sfxa.exe && zip -q -A sfxa.exe"));
  for (const char* sfx : {"sfx.exe", "sfxa.exe"}) {
    TRun s;
    EXPECT_GE(s.Run(t.Read(sfx), L"C:\\IN\\SFX.EXE"), 4) << sfx;
    EXPECT_TRUE(s.Errors.empty()) << sfx;
    EXPECT_EQ(s.Fs.Get(L"C:\\OUT\\a.txt"), t.Read("src/a.txt")) << sfx;
  }
}
#endif
}  // namespace


// A disk that fills up while an entry is written: the failed write reaches the user, the run
// ends and the half-written file is gone (an older file of the same name too: it was already
// replaced by the part written).
TEST(UnZip, AFullDiskIsReportedAndLeavesNoHalfFile) {
  Bytes plain = SampleText(60000, 11);
  const struct {
    const char* What;
    TZipEntryPlan Plan;
  } cases[] = {{"stored", Entry("big.txt", 0, 0, plain, plain)},
               {"deflated", Entry("big.txt", 8, 0, RawDeflate(plain), plain)},
               {"shrunk", Entry("big.txt", 1, 0, Shrink(plain), plain)}};
  for (const auto& c : cases) {
    TRun r;
    r.Fs.WriteLimit = 5000;
    EXPECT_EQ(r.Run(MakeZip({c.Plan, Entry("after.txt", 0, 0, plain, plain)})), 0) << c.What;
    EXPECT_EQ(r.Errors, std::vector<int>{zevWriteError}) << c.What;
    EXPECT_EQ(r.Fs.Find(L"C:\\OUT\\big.txt"), nullptr) << c.What;
    EXPECT_EQ(r.Fs.Find(L"C:\\OUT\\after.txt"), nullptr) << c.What;
  }
}

// Data that run on past the size the headers declare are damage: the first bytes are not
// passed as the file under a CRC of just those bytes.
TEST(UnZip, DataPastTheDeclaredSizeIsAnError) {
  Bytes plain = SampleText(40, 4);
  Bytes head(plain.begin(), plain.begin() + 20);
  for (uint16_t method : {0, 8}) {
    TZipEntryPlan e = Entry("long.txt", method, 0, method == 8 ? RawDeflate(plain) : plain, head);
    TRun r;
    bool passed = false;
    r.Run(MakeZip({e}), L"C:\\IN\\A.ZIP", false, [&](TUnZip& z) {
      z.OnEnd = [&](TZipCommon*, const std::wstring&, bool pass) { passed = passed || pass; };
    });
    EXPECT_FALSE(passed) << method;
    EXPECT_EQ(r.Errors, std::vector<int>{zevCorruptInput}) << method;
  }
}

// A name that is a device's (with or without an extension, in any folder) would open the
// device: the entry is written under a name of its own beside the others.
TEST(UnZip, DeviceNamesAreExtractedUnderSafeNames) {
  const struct {
    const char* Stored;
    const wchar_t* Written;
  } cases[] = {{"NUL", L"C:\\OUT\\_NUL"},           {"con.txt", L"C:\\OUT\\_con.txt"},
               {"sub/COM1.log", L"C:\\OUT\\sub\\_COM1.log"}, {"LPT9", L"C:\\OUT\\_LPT9"},
               {"aux .txt", L"C:\\OUT\\_aux .txt"},  {"Prn.tar.gz", L"C:\\OUT\\_Prn.tar.gz"},
               {"nul/a.txt", L"C:\\OUT\\_nul\\a.txt"}, {"CONSOLE.txt", L"C:\\OUT\\CONSOLE.txt"},
               {"COM10", L"C:\\OUT\\COM10"},         {"LPT0.txt", L"C:\\OUT\\LPT0.txt"}};
  Bytes plain = SampleText(10, 2);
  std::vector<TZipEntryPlan> entries;
  for (const auto& c : cases) entries.push_back(Entry(c.Stored, 0, 0, plain, plain));
  TRun r;
  EXPECT_EQ(r.Run(MakeZip(entries)), static_cast<int>(entries.size()));
  EXPECT_TRUE(r.Errors.empty());
  for (const auto& c : cases) EXPECT_EQ(r.Fs.Get(c.Written), plain) << c.Stored;
}

// Without its end record the archive is read by its local headers: a walk that ends inside a
// header or at junk has lost the entries behind it and says so, once; one that ends at the
// directory or at the archive's end is no damage. What came before comes out either way.
TEST(UnZip, ALocalWalkEndingInsideAHeaderOrAtJunkReportsDamage) {
  const Bytes one = SampleText(300, 41), two = SampleText(400, 42), three = SampleText(500, 43);
  const Bytes whole = MakeZip({Entry("one.txt", 0, 0, one, one), Entry("two.txt", 0, 0, two, two),
                               Entry("three.txt", 0, 0, three, three)});
  const size_t third = 30 * 2 + 7 + 7 + one.size() + two.size();
  const size_t directory = third + 30 + 9 + three.size();
  ASSERT_EQ(GetLE32(&whole[third]), 0x04034B50u);
  ASSERT_EQ(GetLE32(&whole[directory]), 0x02014B50u);
  auto upTo = [&](size_t n) { return Bytes(whole.begin(), whole.begin() + static_cast<long>(n)); };
  Bytes junk = upTo(third);
  for (uint8_t b : std::string("not a header at all, only junk")) junk.push_back(b);
  struct TCase {
    const char* What;
    Bytes Zip;
    bool Damaged;
  } cases[] = {
      {"cut inside the third header", upTo(third + 20), true},
      {"cut inside the third name", upTo(third + 33), true},
      {"junk for the third header", junk, true},
      {"cut inside the directory", upTo(directory + 60), false},
      {"nothing behind the entries", upTo(directory), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TRun r;
    r.Run(c.Zip);
    EXPECT_EQ(r.Errors, c.Damaged ? std::vector<int>{zevArchiveDamaged} : std::vector<int>{});
    EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\one.txt"), one);
    EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\two.txt"), two);
    EXPECT_EQ(r.Fs.Find(L"C:\\OUT\\three.txt") != nullptr, !c.Damaged);
  }
}

// Read by its local headers (no directory at all), an entry whose header leaves its CRC and
// sizes to a record behind the data is walked by that record, and the entries after it come
// out; without such a record the archive is damaged there, never a quiet end with an empty
// file standing for the entry and the rest left out.
TEST(UnZip, ALocalWalkFollowsSizesWrittenBehindTheData) {
  const Bytes one = SampleText(300, 51), two = SampleText(400, 52), three = SampleText(500, 53);
  auto local = [](const TZipEntryPlan& e) {
    const Bytes z = MakeZip({e});
    return Bytes(z.begin(), z.begin() + static_cast<long>(30 + e.Name.size() + e.Packed.size()));
  };
  Bytes second = local(Entry("two.txt", 0, 8, two, two));
  std::fill(second.begin() + 14, second.begin() + 26, 0);  // CRC, packed and full size: behind
  Bytes record;
  Put32(record, 0x08074B50u);
  Put32(record, Crc32Of(two.data(), two.size()));
  Put32(record, static_cast<uint32_t>(two.size()));
  Put32(record, static_cast<uint32_t>(two.size()));
  for (bool withRecord : {true, false}) {
    SCOPED_TRACE(withRecord ? "the record behind the data" : "no record");
    Bytes zip = local(Entry("one.txt", 0, 0, one, one));
    zip.insert(zip.end(), second.begin(), second.end());
    if (withRecord) zip.insert(zip.end(), record.begin(), record.end());
    const Bytes third = local(Entry("three.txt", 0, 0, three, three));
    zip.insert(zip.end(), third.begin(), third.end());
    TRun r;
    r.Run(zip);
    EXPECT_EQ(r.Errors, withRecord ? std::vector<int>{} : std::vector<int>{zevArchiveDamaged});
    EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\one.txt"), one);
    if (withRecord) {
      EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\two.txt"), two);
      EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\three.txt"), three);
    } else {
      EXPECT_EQ(r.Fs.Find(L"C:\\OUT\\two.txt"), nullptr);
      EXPECT_EQ(r.Fs.Find(L"C:\\OUT\\three.txt"), nullptr);
    }
  }
}

// The central directory holds fewer sound headers than its end record counts: the walk stops
// at the damaged one and the run says the archive is damaged, once; the entry before it comes
// out. A directory read to its count is no damage.
TEST(UnZip, ADamagedCentralHeaderIsReportedOnceAndWhatCameBeforeIsExtracted) {
  const Bytes one = SampleText(300, 31), two = SampleText(400, 32), three = SampleText(500, 33);
  const Bytes whole = MakeZip({Entry("one.txt", 0, 0, one, one), Entry("two.txt", 0, 0, two, two),
                               Entry("three.txt", 0, 0, three, three)});
  // The directory follows the three local headers (30 bytes and the name each) and data.
  const size_t second = 30 * 3 + 7 + 7 + 9 + one.size() + two.size() + three.size() + 46 + 7;
  ASSERT_EQ(GetLE32(&whole[second]), 0x02014B50u);
  Bytes broken = whole;
  broken[second] = 'X';
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    TRun r;
    r.Run(damaged ? broken : whole);
    EXPECT_EQ(r.Errors, damaged ? std::vector<int>{zevArchiveDamaged} : std::vector<int>{});
    EXPECT_EQ(r.Fs.Get(L"C:\\OUT\\one.txt"), one);
    EXPECT_EQ(r.Fs.Find(L"C:\\OUT\\three.txt") != nullptr, !damaged);
  }
}

// A ZIP made by "zip -r" stores each folder as an entry of its own. Extracted a second time into
// the same folder, its folder entries merge into the folders the first run made: only the files
// are asked about, and nothing fails.
TEST(UnZip, FolderEntriesMergeIntoFoldersThatExist) {
  const std::string fixture = ReadFileRaw(FixturePath(L"zipdirs/tree.zip"));
  ASSERT_FALSE(fixture.empty());
  TRun r;
  std::vector<std::wstring> asked;
  auto confirm = [&asked](TUnZip& z) {
    z.CreateStoredDirs = true;
    z.ConfirmOverwrites = true;
    z.OnFileExists = [&asked](TZipCommon*, const std::wstring& name, std::wstring&, TOverwriteMode& mode) {
      asked.push_back(name);
      mode = omOverwrite;
    };
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    asked.clear();
    r.Run(Bytes(fixture.begin(), fixture.end()), L"C:\\IN\\TREE.ZIP", false, confirm);
    EXPECT_TRUE(r.Errors.empty());
    const std::vector<std::wstring> files = {L"C:\\OUT\\docs\\sub\\b.txt", L"C:\\OUT\\docs\\sub\\deep\\c.txt",
                                             L"C:\\OUT\\docs\\a.txt", L"C:\\OUT\\top.txt"};
    EXPECT_EQ(asked, run == 0 ? std::vector<std::wstring>{} : files);
    EXPECT_NE(r.Fs.GetAttr(L"C:\\OUT\\docs\\empty") & kAttrDirectory, 0u);
    const Bytes c = r.Fs.Get(L"C:\\OUT\\docs\\sub\\deep\\c.txt");
    EXPECT_EQ(std::string(c.begin(), c.end()), "gamma gamma gamma\n");
  }
}
