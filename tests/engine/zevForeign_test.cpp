// Archives as other systems' tools make them (recipe in tests/fixtures/foreign/make.sh): GNU
// tar's pax and GNU forms with UTF-8 names, links, long attributes, early times, sparse files
// and volume labels; zip under a UTF-8 locale; GZIP files of several members; an LHA archive
// with symbolic links. Each is extracted whole, or the part the engine does not write out is
// reported for that entry alone.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "archive/engine/zevCrypt.h"
#include "archive/engine/zevDetect.h"
#include "archive/engine/zevLhaFormat.h"
#include "archive/engine/zevUnGZip.h"
#include "archive/engine/zevUnLha.h"
#include "archive/engine/zevUnTar.h"
#include "archive/engine/zevUnZip.h"
#include "common/RawTar.h"
#include "common/TestUtil.h"
#include "engine/CodecTestData.h"
#include "engine/ReaderRun.h"
#include "engine/TestArchives.h"
#include "foundation/TextCodec.h"

using namespace codectest;

namespace {
Bytes Foreign(const std::string& name) {
  std::string s = ReadFileRaw(FixturePath(Utf8ToWide("foreign/" + name)));
  return Bytes(s.begin(), s.end());
}

// A run that makes the folders the archive stores.
template <class R>
struct TRun : readerrun::TReaderSetup<R> {
  TRun(const std::wstring& archive, const Bytes& data, TArcType type) : readerrun::TReaderSetup<R>(archive, data, type) {
    this->Reader.CreateStoredDirs = true;
  }
};

const std::wstring kKorean = L"\xD55C\xAE00.txt";                          // 한글.txt
const std::wstring kInFolder = L"\xD3F4\xB354\\\xBB38\xC11C.txt";            // 폴더\문서.txt
std::wstring LongName() {
  std::wstring n;
  for (int i = 0; i < 12; ++i) n += L"long_name_";
  return n + kKorean;
}
// The type the engine's detection gives the bytes of a file of that name.
TArcType Detected(const Bytes& data, const std::wstring& name) {
  TBytesReadStream s(data.data(), data.size());
  TDetectResult d;
  DetectArchive(s, name, d);
  return d.Type;
}
Bytes Src(const std::wstring& name) {
  std::wstring n = name;
  for (auto& c : n)
    if (c == L'\\') c = L'/';
  return Foreign("src/" + WideToUtf8(n));
}
}  // namespace

// The pax form keeps names (UTF-8), link targets and times in extended headers, one of them
// with a long attribute; the GNU form keeps long names in records of their own and starts with
// a volume label. Both hold a hard link (no data: those of its target) and a symbolic link.
TEST(ForeignTar, PaxAndGnuFormsGiveNamesLinksAndTimes) {
  struct TCase {
    const char* Archive;
    bool Pax;
  };
  for (auto c : {TCase{"pax-utf8.tar", true}, TCase{"gnu-utf8.tar", false}}) {
    SCOPED_TRACE(c.Archive);
    TRun<TUnTar> t(L"C:\\A.TAR", Foreign(c.Archive), atTar);
    std::vector<std::wstring> files = {kKorean, kInFolder, L"numbers.txt", L"hard.txt", LongName()};
    if (c.Pax) files.push_back(L"old.txt");
    // Only files count, and only files are begun: the folder is made, no more.
    EXPECT_EQ(t.Reader.Extract(), static_cast<int>(files.size()));
    for (const auto& f : files) {
      SCOPED_TRACE(WideToUtf8(f));
      EXPECT_EQ(t.Out(f), Src(f == L"hard.txt" ? L"numbers.txt" : f));
      EXPECT_TRUE(t.Run.Ends[L"C:\\OUT\\" + f]);
    }
    EXPECT_TRUE(t.Fs.DirExists(L"C:\\OUT\\\xD3F4\xB354"));
    for (const auto& b : t.Run.Begun) EXPECT_NE(b.back(), L'\\') << WideToUtf8(b);
    EXPECT_EQ(t.Run.Begun.size(), files.size() + 1);  // the symbolic link is begun, then refused
    // The symbolic link is refused with its own message; nothing stands in its place.
    EXPECT_EQ(t.Run.Errors, std::vector<int>{zevEntryKindNotExtracted});
    EXPECT_FALSE(t.Exists(L"soft.txt"));
    // The volume label is no file.
    EXPECT_FALSE(t.Exists(L"VOLUME LABEL"));
    EXPECT_EQ(t.Fs.Files().size(), files.size() + 1);  // and the archive
    ASSERT_TRUE(t.Fs.Find(L"C:\\OUT\\numbers.txt"));
    EXPECT_EQ(t.Fs.Find(L"C:\\OUT\\numbers.txt")->Date, FieldsToDosDateTime(2023, 5, 6, 7, 8, 9));
    if (c.Pax) {
      // 1965 lies before the first DOS date: the file gets that first date.
      ASSERT_TRUE(t.Fs.Find(L"C:\\OUT\\old.txt"));
      EXPECT_EQ(t.Fs.Find(L"C:\\OUT\\old.txt")->Date, FieldsToDosDateTime(1980, 1, 1, 0, 0, 0));
    }
  }
}

// A sparse member's data are a map and pieces, not the file: it is refused, its neighbours
// come out whole.
TEST(ForeignTar, SparseMembersAreRefusedAndTheirNeighboursExtracted) {
  for (const char* archive : {"sparse-gnu.tar", "sparse-pax.tar"}) {
    SCOPED_TRACE(archive);
    TRun<TUnTar> t(L"C:\\A.TAR", Foreign(archive), atTar);
    EXPECT_EQ(t.Reader.Extract(), 2);
    EXPECT_EQ(t.Out(kKorean), Src(kKorean));
    EXPECT_EQ(t.Out(L"numbers.txt"), Src(L"numbers.txt"));
    EXPECT_EQ(t.Run.Errors, std::vector<int>{zevEntryKindNotExtracted});
    EXPECT_EQ(t.Fs.Files().size(), 3u) << "nothing but the two files and the archive";
  }
}

// "./" is the extraction folder itself, not a bad name; a first name that fills all 100 bytes
// of its field still makes a TAR.
TEST(ForeignTar, DotFolderAndAFullFirstName) {
  TRun<TUnTar> dot(L"C:\\DOT.TAR", Foreign("dot.tar"), atTar);
  EXPECT_EQ(dot.Reader.Extract(), 1);
  EXPECT_TRUE(dot.Run.Errors.empty());
  EXPECT_EQ(dot.Out(kKorean), Src(kKorean));

  Bytes full = Foreign("name100.tar");
  EXPECT_EQ(Detected(full, L"C:\\NAME100.TAR"), atTar);
  TRun<TUnTar> t(L"C:\\NAME100.TAR", full, atTar);
  EXPECT_EQ(t.Reader.Extract(), 1);
  EXPECT_EQ(t.Out(std::wstring(96, L'x') + L".txt"), Src(L"numbers.txt"));
}

// A panel lists an entry stored with a root, a drive, "./" or ".." parts under its cleaned
// name, and that is the name its selection gives: each such entry is found by it and written
// under it. A chosen name no entry has is told apart.
TEST(ForeignTar, SelectionsFindEntriesByTheNamesTheyAreListedUnder) {
  TRun<TUnTar> dot(L"C:\\DOT.TAR", Foreign("dot.tar"), atTar);
  dot.Reader.FileSpec.Clear();
  dot.Reader.FileSpec.Add(kKorean);
  EXPECT_EQ(dot.Reader.Extract(), 1);
  EXPECT_EQ(dot.Out(kKorean), Src(kKorean));
  EXPECT_FALSE(dot.Reader.MaskUnmatched(0));

  const std::string raw = rawtar::Make({{"/abs.txt", "rooted"},
                                        {"../up/x.txt", "above"},
                                        {"./dot/", ""},
                                        {"./dot/y.txt", "dotted"},
                                        {"C:/drv.txt", "drive"},
                                        {"/..//mixed/../z.txt", "mixed"}});
  TRun<TUnTar> t(L"C:\\ODD.TAR", Bytes(raw.begin(), raw.end()), atTar);
  t.Reader.FileSpec.Clear();
  const struct {
    const wchar_t* Chosen;
    const wchar_t* Written;  // null: matches nothing
    const char* Data;
  } cases[] = {{L"abs.txt", L"abs.txt", "rooted"},  {L"up\\x.txt", L"up\\x.txt", "above"},
               {L"dot\\*.*", L"dot\\y.txt", "dotted"}, {L"drv.txt", L"drv.txt", "drive"},
               {L"mixed\\z.txt", L"mixed\\z.txt", "mixed"}, {L"none.txt", nullptr, ""}};
  for (const auto& c : cases) t.Reader.FileSpec.Add(c.Chosen);
  EXPECT_EQ(t.Reader.Extract(), 5);
  EXPECT_TRUE(t.Run.Errors.empty());
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(WideToUtf8(c.Chosen));
    EXPECT_EQ(t.Reader.MaskUnmatched(i), c.Written == nullptr);
    if (c.Written) {
      EXPECT_EQ(t.Out(c.Written), Bytes(c.Data, c.Data + std::strlen(c.Data)));
    }
  }
}

// The older GNU form keeps access and change times where the POSIX form has its name prefix:
// they are no part of the name.
TEST(ForeignTar, OldGnuTimesAreNoNamePrefix) {
  Bytes a = Foreign("gnu-utf8.tar");
  // The label's header, then the first member's; give the member times as GNU's incremental
  // mode writes them.
  uint8_t* h = a.data() + 512;
  ASSERT_EQ(std::string(reinterpret_cast<char*>(h + 257), 8), std::string("ustar  \0", 8));
  std::memcpy(h + 345, "14500000000\0" "14500000001", 24);
  std::memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (int i = 0; i < 512; ++i) sum += h[i];
  std::snprintf(reinterpret_cast<char*>(h + 148), 8, "%06o", sum);
  TBytesReadStream s(a.data(), a.size());
  std::vector<std::string> names;
  EXPECT_EQ(WalkTarHeaders(s, static_cast<int64_t>(a.size()), [&](const TTarHeader& m) {
              names.push_back(m.Name);
              return true;
            }),
            0);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "\xED\x95\x9C\xEA\xB8\x80.txt");
}

// Names no flag marks as UTF-8 are read as UTF-8 when they are valid UTF-8 with a byte above
// 127 (as tar and zip write them under a UTF-8 locale); other bytes stay in the code page.
TEST(ForeignNames, UnmarkedUtf8NamesAreReadAsUtf8) {
  EXPECT_EQ(FixStoredName("\xED\x95\x9C\xEA\xB8\x80/a.txt", true), L"\xD55C\xAE00\\a.txt");
  EXPECT_EQ(FixStoredName("plain.txt", true), L"plain.txt");
  EXPECT_EQ(FixStoredName("\xC7\xD1", true), OemToWide("\xC7\xD1"));  // 949 text, no UTF-8

  TRun<TUnZip> z(L"C:\\UTF8.ZIP", Foreign("utf8.zip"), atZip);
  EXPECT_EQ(z.Reader.Extract(), 2);
  EXPECT_TRUE(z.Run.Errors.empty());
  EXPECT_EQ(z.Out(kKorean), Src(kKorean));
  EXPECT_EQ(z.Out(kInFolder), Src(kInFolder));
}

// A GZIP file of several members is one file; each member is checked by its own trailer.
// Bytes behind the last member are left with a warning, the data before them stand.
TEST(ForeignGzip, SeveralMembersAreOneFile) {
  Bytes whole = Src(L"numbers.txt");
  struct TCase {
    const char* Fixture;
    std::vector<int> Errors;
  };
  for (auto c : {TCase{"multi.gz", {}}, TCase{"trailing.gz", {zevTrailingDataIgnored}}}) {
    SCOPED_TRACE(c.Fixture);
    TRun<TUnGZip> t(L"C:\\numbers.txt.gz", Foreign(c.Fixture), atGZip);
    EXPECT_EQ(t.Reader.Extract(), 1);
    EXPECT_EQ(t.Run.Errors, c.Errors);
    EXPECT_EQ(t.Out(L"numbers.txt"), whole);
    EXPECT_TRUE(t.Run.Ends[L"C:\\OUT\\numbers.txt"]);
  }
  // A damaged second member fails the file, and nothing of it is left.
  Bytes bad = Foreign("multi.gz");
  bad[bad.size() - 6] ^= 0x40;  // the second member's CRC
  TRun<TUnGZip> t(L"C:\\numbers.txt.gz", bad, atGZip);
  t.Reader.Extract();
  EXPECT_EQ(t.Run.Errors, std::vector<int>{zevCrcError});
  ASSERT_EQ(t.Run.Ends.count(L"C:\\OUT\\numbers.txt"), 1u);
  EXPECT_FALSE(t.Run.Ends[L"C:\\OUT\\numbers.txt"]);
  EXPECT_FALSE(t.Exists(L"numbers.txt"));
}

// A TAR packed in several members is walked across them.
TEST(ForeignGzip, NestedTarAcrossMembers) {
  TRun<TUnGZip> t(L"C:\\dot.tgz", Foreign("dot-multi.tgz"), atGZip);
  t.Reader.SetTempDir(L"T:\\TEMP");
  t.Reader.OnNestedTarFile = [](TZipCommon*, const std::wstring&, bool& doUnTar) { doUnTar = true; };
  EXPECT_EQ(t.Reader.Extract(), 1);
  EXPECT_TRUE(t.Run.Errors.empty());
  EXPECT_EQ(t.Out(kKorean), Src(kKorean));
}

// A stored name longer than 255 bytes gives its own file part, not a piece of its folders.
TEST(ForeignGzip, LongStoredNameGivesItsFilePart) {
  std::string folders;
  for (int i = 0; i < 40; ++i) folders += "folder_" + std::to_string(i) + "/";
  ASSERT_GT(folders.size(), 255u);
  Bytes gz = {0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3};
  for (char ch : folders + "inner.txt") gz.push_back(static_cast<uint8_t>(ch));
  gz.push_back(0);
  // One stored deflate block of "hi", then the trailer.
  for (uint8_t b : Bytes{1, 2, 0, 0xFD, 0xFF, 'h', 'i'}) gz.push_back(b);
  uint32_t crc = UpdateCrc32(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>("hi"), 2) ^ 0xFFFFFFFFu;
  for (uint32_t v : {crc, 2u})
    for (int i = 0; i < 4; ++i) gz.push_back(static_cast<uint8_t>(v >> (8 * i)));
  TRun<TUnGZip> t(L"C:\\x.gz", gz, atGZip);
  EXPECT_EQ(t.Reader.Extract(), 1);
  EXPECT_TRUE(t.Run.Errors.empty());
  EXPECT_EQ(t.Out(L"inner.txt"), Bytes({'h', 'i'}));
}

// Symbolic links of a Unix LHA writer are no folders: each is passed over with a message and
// the files around them come out.
TEST(ForeignLha, SymbolicLinksArePassedOverNotMadeFolders) {
  TRun<TUnLha> t(L"C:\\LINKS.LZH", Foreign("links.lzh"), atLha);
  EXPECT_EQ(t.Reader.Extract(), 2);
  EXPECT_EQ(t.Out(L"before.txt"), Bytes({'f', 'i', 'r', 's', 't', ' ', 'f', 'i', 'l', 'e', '\n'}));
  EXPECT_EQ(t.Out(L"after.txt"), Bytes({'l', 'a', 's', 't', ' ', 'f', 'i', 'l', 'e', '\n'}));
  EXPECT_EQ(t.Run.Errors, (std::vector<int>{zevEntryKindNotExtracted, zevEntryKindNotExtracted}));
  for (const auto& name : t.Fs.Files()) EXPECT_EQ(name.find(L"link"), std::wstring::npos) << WideToUtf8(name);
  EXPECT_FALSE(t.Fs.DirExists(L"C:\\OUT\\link.txt"));
  EXPECT_FALSE(t.Fs.DirExists(L"C:\\OUT\\dirlink"));
  Bytes a = Foreign("links.lzh");
  TBytesReadStream s(a.data(), a.size());
  std::vector<std::pair<std::string, std::string>> links;
  WalkLhaHeaders(s, static_cast<int64_t>(a.size()), [&](const TLhaHeader& h) {
    if (h.IsLink) links.emplace_back(h.Name, h.LinkTarget);
    return true;
  });
  EXPECT_EQ(links, (std::vector<std::pair<std::string, std::string>>{
                       {"link.txt", "before.txt"}, {"dirlink", "\xED\x8F\xB4\xEB\x8D\x94"}}));
}

// Level 3 headers as Unix LHA writers make them (32-bit sizes, the whole header's size before
// the first extended header's) give their names, folders and data.
TEST(ForeignLha, Level3HeadersAreRead) {
  TRun<TUnLha> t(L"C:\\L3.LZH", Foreign("level3.lzh"), atLha);
  EXPECT_EQ(t.Reader.Extract(), 2);
  EXPECT_TRUE(t.Run.Errors.empty());
  Bytes inner, second;
  for (int i = 0; i < 30; ++i) testarc::Append(inner, "a file in a folder\n");
  for (int i = 0; i < 3 * 256; ++i) second.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(t.Out(L"folder\\inner.txt"), inner);
  EXPECT_EQ(t.Out(L"second.txt"), second);
}

// The older family's methods: -lz4- is stored and extracted; -lzs- and -lz5- are reported for
// their own entry, and the entry behind each is extracted.
TEST(ForeignLha, OlderMethodsAreExtractedOrReportedOneByOne) {
  Bytes text, after;
  for (int i = 0; i < 12; ++i) testarc::Append(text, "an older method of the same family\n");
  testarc::Append(after, "the entry after it\n");
  for (const char* tag : {"lz4", "lzs", "lz5"}) {
    SCOPED_TRACE(tag);
    const std::string name = std::string(tag) + ".txt";
    TRun<TUnLha> t(L"C:\\OLD.LZH", Foreign(std::string(tag) + ".lzh"), atLha);
    const bool stored = std::string(tag) == "lz4";
    EXPECT_EQ(t.Reader.Extract(), stored ? 2 : 1);
    EXPECT_EQ(t.Out(L"after.txt"), after);
    if (stored) {
      EXPECT_EQ(t.Out(Utf8ToWide(name)), text);
      EXPECT_TRUE(t.Run.Errors.empty());
    } else {
      EXPECT_FALSE(t.Exists(Utf8ToWide(name)));
      ASSERT_EQ(t.Run.Errors, std::vector<int>{zevUnsupportedMethod});
      EXPECT_NE(t.Run.ErrorNames[0].find(Utf8ToWide(name)), std::wstring::npos);
    }
  }
}

// Methods this engine does not decode at all (-pm2-, -lhx-) are entries all the same, as the
// panel lists them: each is reported for itself and the entries around them are extracted.
TEST(ForeignLha, UnknownMethodsAreReportedOneByOne) {
  const struct {
    const char* Method;
    const char* Name;
  } entries[] = {{"-lh0-", "first.txt"}, {"-pm2-", "pm2.txt"}, {"-lhx-", "lhx.txt"}, {"-lh0-", "last.txt"}};
  auto dataOf = [](const std::string& name) {
    Bytes d;
    testarc::Append(d, "the data of " + name);
    return d;
  };
  Bytes a;
  for (const auto& e : entries) {
    const Bytes d = dataOf(e.Name);
    const auto n = static_cast<uint32_t>(d.size());
    testarc::Append(a, MakeLhaLevel0Header(e.Method, n, n, 0x5A8B6000, 0x20, e.Name, UpdateCrc16(0, d.data(), d.size())));
    a.insert(a.end(), d.begin(), d.end());
  }
  a.push_back(0);
  TRun<TUnLha> t(L"C:\\NEW.LZH", a, atLha);
  EXPECT_EQ(t.Reader.Extract(), 2);
  EXPECT_EQ(t.Out(L"first.txt"), dataOf("first.txt"));
  EXPECT_EQ(t.Out(L"last.txt"), dataOf("last.txt"));
  EXPECT_FALSE(t.Exists(L"pm2.txt"));
  EXPECT_FALSE(t.Exists(L"lhx.txt"));
  ASSERT_EQ(t.Run.Errors, (std::vector<int>{zevUnsupportedMethod, zevUnsupportedMethod}));
  EXPECT_NE(t.Run.ErrorNames[0].find(L"pm2.txt"), std::wstring::npos);
  EXPECT_NE(t.Run.ErrorNames[1].find(L"lhx.txt"), std::wstring::npos);
}

// Detection by the first bytes: every method an ARC archive's first entry may use, a ".Z"
// stream of a few bytes, and the fifth RAR version, which is no archive this program reads.
TEST(ForeignDetect, ArcMethodsShortCompressAndNewRar) {
  struct TCase {
    Bytes Data;
    TArcType Type;
  };
  std::vector<TCase> cases;
  for (uint8_t m = 1; m <= 9; ++m) {
    Bytes arc(60, 0);
    arc[0] = 0x1A;
    arc[1] = m;
    std::memcpy(&arc[2], "A.TXT", 5);
    arc[58] = 0x1A;
    cases.push_back({arc, atArc});
  }
  cases.push_back({{0x1F, 0x9D, 0x90, 'a', 0}, atGZip});  // compress's output for "a"
  cases.push_back({{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0}, atGZip});
  Bytes rar5 = {'R', 'a', 'r', '!', 0x1A, 7, 1, 0};
  Bytes tail(64, 0);
  std::memcpy(tail.data() + 10, "PK\x03\x04", 4);
  std::memcpy(tail.data() + 30, "-lh5-", 5);
  rar5.insert(rar5.end(), tail.begin(), tail.end());
  cases.push_back({rar5, atUnsupported});
  Bytes rar4 = {'R', 'a', 'r', '!', 0x1A, 7, 0};
  rar4.resize(40);
  cases.push_back({rar4, atRar});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(Bytes(c.Data.begin(), c.Data.begin() + std::min<size_t>(8, c.Data.size()))));
    EXPECT_EQ(Detected(c.Data, L"C:\\X.BIN"), c.Type);
  }
}

// An entry whose data (or method) is damaged fails alone: the entries behind it, their
// headers sound, are still extracted whole.
TEST(ForeignLha, EntryAfterADamagedOneIsExtracted) {
  Bytes a;
  {
    std::string s = ReadFileRaw(FixturePath(L"lha/lh5-level1.lzh"));
    a.assign(s.begin(), s.end());
  }
  std::vector<TLhaHeader> hs;
  TBytesReadStream s(a.data(), a.size());
  WalkLhaHeaders(s, static_cast<int64_t>(a.size()), [&](const TLhaHeader& h) {
    hs.push_back(h);
    return true;
  });
  ASSERT_GE(hs.size(), 4u);
  const TLhaHeader& first = hs[0];  // text.txt, -lh5-
  ASSERT_EQ(first.Name, "text.txt");
  std::string big = ReadFileRaw(FixturePath(L"lha/src/big.bin"));
  struct TCase {
    const char* What;
    size_t At;
    uint8_t Xor;
  };
  const size_t head = static_cast<size_t>(first.Offset);
  // Damage to the header itself: its name length running past the header, an extended
  // header's size below its least, the method made one that is refused; and to the data.
  std::vector<TCase> cases = {{"name length", head + 21, 0xF0},
                              {"extended size", static_cast<size_t>(first.DataOffset) - 2 - 1, 0xFF},
                              {"method", head + 5, '2' ^ '5'}};
  for (int64_t p = 0; p < first.PackedSize; p += 97)
    cases.push_back({"data", static_cast<size_t>(first.DataOffset + p), 0x5A});
  const std::string textFile = ReadFileRaw(FixturePath(L"lha/src/text.txt"));
  const Bytes text(textFile.begin(), textFile.end());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.What) + " " + std::to_string(c.At));
    Bytes d = a;
    d[c.At] ^= c.Xor;
    TRun<TUnLha> t(L"C:\\A.LZH", d, atLha);
    t.Reader.Extract();
    // The damaged entry fails with a report (or, where the damage changed nothing it uses,
    // comes out whole); every entry behind it comes out whole.
    if (!t.Run.Errors.empty()) {
      EXPECT_FALSE(t.Run.Ends[L"C:\\OUT\\text.txt"]);
    } else {
      EXPECT_EQ(t.Out(L"text.txt"), text);
    }
    EXPECT_EQ(t.Out(L"big.bin"), Bytes(big.begin(), big.end()));
    EXPECT_TRUE(t.Run.Ends[L"C:\\OUT\\big.bin"]);
  }
}

// ---- More archives of other tools (recipe in tests/fixtures/foreign2/make.sh) ----

namespace {
Bytes More(const std::string& name) {
  std::string s = ReadFileRaw(FixturePath(Utf8ToWide("foreign2/" + name)));
  return Bytes(s.begin(), s.end());
}
Bytes MoreSrc(const std::string& name) { return More("src/" + name); }
}  // namespace

// Bit 1 of a GZIP member's flags is its header CRC, as gzip reads it: the member (and one
// behind it with the same field) is read with its extra field, name and comment. A header CRC
// that does not fit its header is damage, and nothing is written.
TEST(ForeignGzip, HeaderCrcIsReadAsGzipReadsIt) {
  const Bytes good = More("headercrc.gz");
  TRun<TUnGZip> t(L"C:\\headercrc.gz", good, atGZip);
  EXPECT_EQ(t.Reader.Extract(), 1);
  EXPECT_TRUE(t.Run.Errors.empty());
  EXPECT_EQ(t.Out(L"inner.txt"), MoreSrc("numbers3000.txt"));
  // The first header's CRC follows 10 bytes, the extra field (2 + 8), the name and the comment
  // (10 each); the second member's follows its 10 bytes.
  const Bytes second = {0x1F, 0x8B, 8, 2};
  const size_t next = static_cast<size_t>(std::search(good.begin() + 4, good.end(), second.begin(), second.end()) - good.begin());
  ASSERT_LT(next, good.size());
  for (size_t at : {size_t(40), next + 10}) {
    SCOPED_TRACE(at);
    Bytes bad = good;
    bad[at] ^= 0x01;
    TRun<TUnGZip> b(L"C:\\headercrc.gz", bad, atGZip);
    b.Reader.Extract();
    EXPECT_EQ(b.Run.CountOf(zevBadFileHeader), 1);
    EXPECT_FALSE(b.Exists(L"inner.txt"));
  }
}

// compress of an empty input writes its header alone: an archive of one empty file.
TEST(ForeignGzip, CompressHeaderAloneIsAnEmptyFile) {
  const Bytes z = More("empty.Z");
  ASSERT_EQ(z.size(), 3u);
  EXPECT_EQ(Detected(z, L"C:\\EMPTY.Z"), atGZip);
  TRun<TUnGZip> t(L"C:\\empty.Z", z, atNA);
  EXPECT_EQ(t.Reader.Extract(), 1);
  EXPECT_TRUE(t.Run.Errors.empty());
  EXPECT_TRUE(t.Exists(L"empty"));
  EXPECT_TRUE(t.Out(L"empty").empty());
  EXPECT_TRUE(t.Run.Ends[L"C:\\OUT\\empty"]);
}

// zip's ZIP64 forms extract whole: every entry forced to ZIP64 (sizes in the extra field, the
// directory named by a ZIP64 end record) and an input streamed from a pipe (ZIP64 local
// headers, a data descriptor, the ZIP64 end records between the directory and its end record).
TEST(ForeignZip, Zip64FormsOfZip) {
  struct TCase {
    const char* Fixture;
    std::vector<std::pair<std::wstring, std::string>> Files;  // name, source
  };
  for (const auto& c : {TCase{"zip64.zip", {{L"a.txt", "a.txt"}, {L"numbers.txt", "numbers.txt"}}},
                        TCase{"stream.zip", {{L"-", "numbers.txt"}}}}) {
    SCOPED_TRACE(c.Fixture);
    TRun<TUnZip> t(L"C:\\X.ZIP", More(c.Fixture), atZip);
    EXPECT_EQ(t.Reader.Extract(), static_cast<int>(c.Files.size()));
    EXPECT_TRUE(t.Run.Errors.empty());
    for (const auto& [name, src] : c.Files) {
      EXPECT_EQ(t.Out(name), MoreSrc(src)) << WideToUtf8(name);
      EXPECT_TRUE(t.Run.Ends[L"C:\\OUT\\" + name]);
    }
  }
}

// A name stored in a code page (or as "?") beside its UTF-8 form in the unicode path extra
// field is the UTF-8 one, as Info-ZIP reads it.
TEST(ForeignZip, UnicodePathFieldGivesTheName) {
  TRun<TUnZip> t(L"C:\\X.ZIP", More("unicode-path.zip"), atZip);
  EXPECT_EQ(t.Reader.Extract(), 3);
  EXPECT_TRUE(t.Run.Errors.empty());
  auto text = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
  EXPECT_EQ(t.Out(L"caf\xE9.txt"), text("latin-1 name field\n"));
  EXPECT_EQ(t.Out(L"dir\\\xFC.txt"), text("a question mark in the name field\n"));
  EXPECT_EQ(t.Out(kKorean), text("cp949 name field\n"));
}

// A hard link in a gzip-packed TAR (its data are those of a member the stream has passed) is
// written from that member's file, whole.
TEST(ForeignGzip, HardLinkInAPackedTarIsExtracted) {
  TRun<TUnGZip> t(L"C:\\hardlink.tgz", More("hardlink.tgz"), atGZip);
  t.Reader.SetTempDir(L"T:\\TEMP");
  t.Reader.OnNestedTarFile = [](TZipCommon*, const std::wstring&, bool& doUnTar) { doUnTar = true; };
  EXPECT_EQ(t.Reader.Extract(), 3);
  EXPECT_TRUE(t.Run.Errors.empty());
  for (const auto& [name, src] : std::vector<std::pair<std::wstring, std::string>>{
           {L"numbers.txt", "numbers.txt"}, {L"hard.txt", "numbers.txt"}, {L"a.txt", "a.txt"}}) {
    EXPECT_EQ(t.Out(name), MoreSrc(src)) << WideToUtf8(name);
    EXPECT_TRUE(t.Run.Ends[L"C:\\OUT\\" + name]);
  }
  ASSERT_TRUE(t.Fs.Find(L"C:\\OUT\\hard.txt"));
  EXPECT_EQ(t.Fs.Find(L"C:\\OUT\\hard.txt")->Date, FieldsToDosDateTime(2021, 3, 4, 5, 6, 8));
}

// A symbolic link that zip kept as a link (-y; its data are the target's name) is refused with
// its own message, as a TAR's is; no file of the target's name stands in its place.
TEST(ForeignZip, SymbolicLinksAreRefused) {
  TRun<TUnZip> t(L"C:\\X.ZIP", More("symlink.zip"), atZip);
  t.Reader.Extract();
  EXPECT_EQ(t.Run.Errors, std::vector<int>{zevEntryKindNotExtracted});
  ASSERT_EQ(t.Run.ErrorNames.size(), 1u);
  EXPECT_EQ(t.Run.ErrorNames[0], L"C:\\OUT\\link.txt");
  EXPECT_EQ(t.Out(L"a.txt"), MoreSrc("a.txt"));
  EXPECT_FALSE(t.Exists(L"link.txt"));
}

// ---- A third set (recipe in tests/fixtures/foreign3/make.sh): each archive beside what the
// reference tool (GNU tar, bsdtar, lhasa, zcat) extracted from it, in ref/<archive>/ ----

namespace {
Bytes Third(const std::string& name) {
  std::string s = ReadFileRaw(FixturePath(Utf8ToWide("foreign3/" + name)));
  return Bytes(s.begin(), s.end());
}
// What the reference tool wrote for a file of the archive ("/" separators).
Bytes Ref(const std::string& archive, const std::string& file) { return Third("ref/" + archive + "/" + file); }
std::wstring Win(std::string name) {
  for (char& c : name)
    if (c == '/') c = '\\';
  return Utf8ToWide(name);
}
// The files a run wrote under C:\OUT, by name.
std::set<std::wstring> Written(TMemFileSys& fs) {
  std::set<std::wstring> out;
  for (const auto& f : fs.Files())
    if (f.rfind(L"C:\\OUT\\", 0) == 0) out.insert(f.substr(7));
  return out;
}
}  // namespace

// pax time records (access, change and modification times, with fractions, the modification
// time before 1970, as GNU tar and bsdtar write them) describe the member: the one member, an
// empty file, is written as tar writes it, with the first DOS date. Times at the ends of the
// 64-bit range are taken; one beyond it, or no number, leaves the header's time, as tar does;
// every member is written all the same.
TEST(ForeignTar, PaxTimeRecordsOfAnEmptyFile) {
  const int32_t first = FieldsToDosDateTime(1980, 1, 1, 0, 0, 0), header = UnixToDosDateTime(1614834368);
  {
    const char* archive = "times-range-pax.tar";
    TRun<TUnTar> t(L"C:\\T.TAR", Third(archive), atTar);
    EXPECT_EQ(t.Reader.Extract(), 5);
    EXPECT_TRUE(t.Run.Errors.empty()) << testing::PrintToString(t.Run.Errors);
    const std::vector<int32_t> dates = {first, first, header, header, header};
    for (size_t i = 0; i < dates.size(); ++i) {
      const std::string f = "empty" + std::to_string(i);
      SCOPED_TRACE(f);
      ASSERT_TRUE(t.Exists(Utf8ToWide(f)));
      EXPECT_EQ(t.Out(Utf8ToWide(f)), Ref(archive, f));
      EXPECT_TRUE(t.Run.Ends[L"C:\\OUT\\" + Utf8ToWide(f)]);
      EXPECT_EQ(t.Fs.Find(L"C:\\OUT\\" + Utf8ToWide(f))->Date, dates[i]);
    }
  }
  for (const char* archive : {"times-gnu-pax.tar", "times-bsd-pax.tar"}) {
    SCOPED_TRACE(archive);
    TRun<TUnTar> t(L"C:\\T.TAR", Third(archive), atTar);
    EXPECT_EQ(t.Reader.Extract(), 1);
    EXPECT_TRUE(t.Run.Errors.empty()) << testing::PrintToString(t.Run.Errors);
    EXPECT_EQ(Written(t.Fs), std::set<std::wstring>{L"empty"});
    ASSERT_TRUE(t.Exists(L"empty"));
    EXPECT_EQ(t.Out(L"empty"), Ref(archive, "empty"));
    EXPECT_TRUE(t.Run.Ends[L"C:\\OUT\\empty"]);
    EXPECT_EQ(t.Fs.Find(L"C:\\OUT\\empty")->Date, first);
  }
}

// Solaris tar puts each file's access list in an 'A' record before it and its extended header
// in an 'X' one: both describe the next member and are no members of their own. The files
// come out as bsdtar writes them, the 'X' record's name and time applied.
TEST(ForeignTar, SolarisAccessListsAndExtendedHeadersAreNoMembers) {
  const char* archive = "solaris-acl.tar";
  TRun<TUnTar> t(L"C:\\S.TAR", Third(archive), atTar);
  const std::vector<std::string> files = {"dir/file1", "file2-with-a-longer-name.txt", "empty3"};
  EXPECT_EQ(t.Reader.Extract(), static_cast<int>(files.size()));
  EXPECT_TRUE(t.Run.Errors.empty()) << testing::PrintToString(t.Run.Errors);
  std::set<std::wstring> expected;
  for (const auto& f : files) {
    SCOPED_TRACE(f);
    expected.insert(Win(f));
    EXPECT_EQ(t.Out(Win(f)), Ref(archive, f));
    EXPECT_TRUE(t.Run.Ends[L"C:\\OUT\\" + Win(f)]);
  }
  EXPECT_EQ(Written(t.Fs), expected);
  EXPECT_TRUE(t.Fs.DirExists(L"C:\\OUT\\dir"));
  ASSERT_TRUE(t.Fs.Find(L"C:\\OUT\\file2-with-a-longer-name.txt"));
  EXPECT_EQ(t.Fs.Find(L"C:\\OUT\\file2-with-a-longer-name.txt")->Date, UnixToDosDateTime(1614834370));
}

// A compress-packed pax TAR with extended attributes in its extended headers, one of 2000000
// bytes, one of 70000 before a long name and a time in the same header: the members come out as
// tar writes them from zcat's output.
TEST(ForeignGzip, CompressedPaxTarWithLargeAttributes) {
  const char* archive = "xattr.tar.Z";
  TRun<TUnGZip> t(L"C:\\xattr.tar.Z", Third(archive), atNA);
  EXPECT_EQ(t.Reader.ArcType(), atGZip);
  t.Reader.SetTempDir(L"T:\\TEMP");
  t.Reader.OnNestedTarFile = [](TZipCommon*, const std::wstring&, bool& doUnTar) { doUnTar = true; };
  const std::string second = "folder/" + [] {
    std::string n;
    for (int i = 0; i < 11; ++i) n += "long-name-";
    return n;
  }() + "second.txt";
  EXPECT_EQ(t.Reader.Extract(), 2);
  EXPECT_TRUE(t.Run.Errors.empty()) << testing::PrintToString(t.Run.Errors);
  EXPECT_EQ(Written(t.Fs), (std::set<std::wstring>{L"numbers.txt", Win(second)}));
  for (const std::string& f : {std::string("numbers.txt"), second}) {
    EXPECT_EQ(t.Out(Win(f)), Ref(archive, f)) << f;
    EXPECT_TRUE(t.Run.Ends[L"C:\\OUT\\" + Win(f)]) << f;
  }
  ASSERT_TRUE(t.Exists(Win(second)));
  EXPECT_EQ(t.Fs.Find(L"C:\\OUT\\" + Win(second))->Date, UnixToDosDateTime(1614834370));
}

// Symbolic links of Unix LHA writers at header levels 0, 1 and 2, their targets paths of their
// own (the bar and the target's folders in the folder field), one target missing: each link is
// refused with a message under its own name, and every regular file comes out as lhasa writes
// it, the one after the links too.
TEST(ForeignLha, LinksAtEveryHeaderLevel) {
  const std::vector<std::pair<std::string, std::string>> links = {
      {"dir2\\symlink1", "..\\dir1\\file1"}, {"symlink2", "dir1"}, {"dir2\\dangling", "..\\nowhere\\missing"}};
  for (const char* archive : {"links-level0.lzh", "links-level1.lzh", "links-level2.lzh"}) {
    SCOPED_TRACE(archive);
    TRun<TUnLha> t(L"C:\\L.LZH", Third(archive), atLha);
    EXPECT_EQ(t.Reader.Extract(), 3);  // the folder entry and the two files
    EXPECT_EQ(Written(t.Fs), (std::set<std::wstring>{L"dir1\\file1", L"dir2\\file2"}));
    for (const char* f : {"dir1/file1", "dir2/file2"}) {
      EXPECT_EQ(t.Out(Win(f)), Ref(archive, f)) << f;
      EXPECT_TRUE(t.Run.Ends[L"C:\\OUT\\" + Win(f)]) << f;
    }
    EXPECT_EQ(t.Run.Errors, std::vector<int>(3, zevEntryKindNotExtracted));
    std::vector<std::wstring> refused = t.Run.ErrorNames;
    EXPECT_EQ(refused, (std::vector<std::wstring>{L"C:\\OUT\\dir2\\symlink1", L"C:\\OUT\\symlink2",
                                                  L"C:\\OUT\\dir2\\dangling"}));
    EXPECT_FALSE(t.Fs.DirExists(L"C:\\OUT\\dir2\\symlink1|.."));
    Bytes a = Third(archive);
    TBytesReadStream s(a.data(), a.size());
    std::vector<std::pair<std::string, std::string>> found;
    EXPECT_EQ(WalkLhaHeaders(s, static_cast<int64_t>(a.size()), [&](const TLhaHeader& h) {
                if (h.IsLink) found.emplace_back(h.Name, h.LinkTarget);
                return true;
              }),
              0);
    EXPECT_EQ(found, links);
  }
}

// Old GNU sparse members (the map in the header, and in extension blocks behind it when it
// holds more pieces) are refused one by one; the empty regular file among them comes out.
TEST(ForeignTar, OldGnuSparseMembersAndAnEmptyFile) {
  for (const char* archive : {"sparse-oldgnu.tar", "sparse-gnu-ext.tar"}) {
    SCOPED_TRACE(archive);
    TRun<TUnTar> t(L"C:\\S.TAR", Third(archive), atTar);
    EXPECT_EQ(t.Reader.Extract(), 1);
    EXPECT_EQ(Written(t.Fs), std::set<std::wstring>{L"non-sparse"});
    EXPECT_EQ(t.Out(L"non-sparse"), Ref(archive, "non-sparse"));
    EXPECT_TRUE(t.Run.Ends[L"C:\\OUT\\non-sparse"]);
    EXPECT_EQ(t.Run.Errors, std::vector<int>(2, zevEntryKindNotExtracted));
  }
}

// A pax size record outweighs the header's size field: with the field left at another value,
// the member and the one after it come out whole, as GNU tar writes them.
TEST(ForeignTar, PaxSizeRecordOutweighsTheSizeField) {
  const char* archive = "pax-size.tar";
  TRun<TUnTar> t(L"C:\\P.TAR", Third(archive), atTar);
  EXPECT_EQ(t.Reader.Extract(), 2);
  EXPECT_TRUE(t.Run.Errors.empty()) << testing::PrintToString(t.Run.Errors);
  EXPECT_EQ(Written(t.Fs), (std::set<std::wstring>{L"first.txt", L"second.txt"}));
  for (const char* f : {"first.txt", "second.txt"}) {
    EXPECT_EQ(t.Out(Utf8ToWide(f)), Ref(archive, f)) << f;
    EXPECT_TRUE(t.Run.Ends[L"C:\\OUT\\" + Utf8ToWide(f)]) << f;
  }
  EXPECT_EQ(Ref(archive, "first.txt").size(), 1000u);  // and not the field's 100
}

// A GZIP file of two members, each holding half a TAR: the TAR's member comes out whole.
TEST(ForeignGzip, TarAcrossTwoMembersAsZcatGivesIt) {
  TRun<TUnGZip> t(L"C:\\two.tar.gz", Third("two.tar.gz"), atGZip);
  t.Reader.SetTempDir(L"T:\\TEMP");
  t.Reader.OnNestedTarFile = [](TZipCommon*, const std::wstring&, bool& doUnTar) { doUnTar = true; };
  EXPECT_EQ(t.Reader.Extract(), 1);
  EXPECT_TRUE(t.Run.Errors.empty());
  EXPECT_EQ(t.Out(L"numbers.txt"), Ref("two.tar.gz", "numbers.txt"));
}

// A file too short to hold a whole ZIP local header (30 bytes), and with no directory, is no
// ZIP, whatever its first bytes; at 30 bytes it is one.
TEST(ForeignDetect, ShortFileWithALocalSignatureIsNoZip) {
  const Bytes shortPk = Third("short-pk.bin");
  ASSERT_EQ(shortPk.size(), 19u);
  EXPECT_EQ(static_cast<int>(Detected(shortPk, L"C:\\SHORT.BIN")), static_cast<int>(atNA));
  EXPECT_EQ(Detected(shortPk, L"C:\\SHORT.ZIP"), atNA);
  Bytes longer = shortPk;
  longer.resize(29);
  EXPECT_EQ(Detected(longer, L"C:\\X.ZIP"), atNA);
  longer.resize(30);
  EXPECT_EQ(Detected(longer, L"C:\\X.ZIP"), atZip);
}
