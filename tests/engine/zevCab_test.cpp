// CAB archives through the system's cabinet.dll: what the writer makes is read back by the
// reader and checked by cabextract; cabinets made by gcab are extracted byte for byte; an
// update keeps the old entries; a damaged or missing cabinet is an error; without the
// library nothing is touched. The reference tools run on the host through the Unix side of
// Wine, in a folder under Z:\tmp.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive/engine/zevMakeCab.h"
#include "archive/engine/zevUnCab.h"
#include "arclayer/ArcFixtures.h"
#include "engine/HostDir.h"
#include "common/TestUtil.h"
#include "engine/CodecTestData.h"
#include "foundation/TextCodec.h"

namespace {
using namespace codectest;

std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct TCabRig {
  THostDir Dir;
  std::vector<int> Errors;
  std::vector<std::wstring> ErrorNames;  // of the reader's runs
  TCabRig() {
    CreateDirectoryW((Dir / L"src").c_str(), nullptr);
    CreateDirectoryW((Dir / L"src\\sub").c_str(), nullptr);
    WriteFileRaw(Dir / L"src\\a.txt", S(TextData(60000, 1)));
    WriteFileRaw(Dir / L"src\\sub\\noise.bin", S(RandomData(20000, 2)));
    WriteFileRaw(Dir / L"src\\\uD55C\uAE00.txt", S(TextData(500, 3)));
    WriteFileRaw(Dir / L"src\\empty.txt", "");
  }
  int Make(const std::function<void(TMakeCab&)>& more = nullptr, const std::wstring& fileMask = L"*.*") {
    TMakeCab w;
    w.SetArchiveFile(Dir / L"t.cab");
    w.SetBaseDir(Dir / L"src");
    w.FileSpec.Add(Dir / (L"src\\" + fileMask));
    w.RecurseDirs = true;
    w.SetTempDir(Dir.Win);
    w.OnError = [this](TZipCommon*, const std::wstring&, const std::wstring&, const std::wstring&, int c) {
      Errors.push_back(c);
    };
    if (more) more(w);
    return w.UpdateArchive();
  }
  int Extract(const std::wstring& cab, const std::wstring& to, const std::function<void(TUnCab&)>& more = nullptr) {
    TUnCab r;
    if (more) more(r);
    r.SetArchiveFile(cab);
    r.SetArcType(atCab);
    r.SetExtractDir(to);
    r.FileSpec.Add(L"*.*");
    r.OnError = [this](TZipCommon*, const std::wstring& name, const std::wstring&, const std::wstring&, int c) {
      Errors.push_back(c);
      ErrorNames.push_back(name);
    };
    return r.Extract();
  }
};

TEST(Cab, WrittenCabinetsReadBackAndPassCabextract) {
  for (TCompressMethod m : {cmMsZip, cmStore}) {
    SCOPED_TRACE(m);
    TCabRig c;
    ASSERT_EQ(c.Make([&](TMakeCab& w) { w.SetCompressMethod(m); }), 4);
    EXPECT_TRUE(c.Errors.empty());
    EXPECT_EQ(c.Dir.Sh("cabextract -t '" + c.Dir.Unix + "/t.cab'"), 0);
    std::string listing = c.Dir.Unix + "/list.txt";
    c.Dir.Sh("cabextract -l '" + c.Dir.Unix + "/t.cab' > '" + listing + "'");
    ASSERT_EQ(c.Extract(c.Dir / L"t.cab", c.Dir / L"out"), 4);
    for (const wchar_t* f : {L"a.txt", L"sub\\noise.bin", L"\uD55C\uAE00.txt", L"empty.txt"})
      EXPECT_EQ(ReadFileRaw(c.Dir / (std::wstring(L"out\\") + f)), ReadFileRaw(c.Dir / (std::wstring(L"src\\") + f)))
          << WideToUtf8(f);
    // Stored or compressed: what the library really did shows in the size.
    WIN32_FILE_ATTRIBUTE_DATA d;
    ASSERT_TRUE(GetFileAttributesExW((c.Dir / L"t.cab").c_str(), GetFileExInfoStandard, &d));
    if (m == cmStore)
      EXPECT_GT(d.nFileSizeLow, 80000u);
    else
      EXPECT_LT(d.nFileSizeLow, 60000u);
  }
}

TEST(Cab, GcabCabinetsExtractAndUpdatesKeepEntries) {
  TCabRig c;
  ASSERT_EQ(c.Dir.Sh("cd '" + c.Dir.Unix + "/src' && gcab -c -z ../g.cab a.txt sub/noise.bin"), 0);
  ASSERT_EQ(c.Extract(c.Dir / L"g.cab", c.Dir / L"gout"), 2);
  EXPECT_EQ(ReadFileRaw(c.Dir / L"gout\\sub\\noise.bin"), ReadFileRaw(c.Dir / L"src\\sub\\noise.bin"));
  // Adding to a cabinet carries its entries into the new one.
  CopyFileW((c.Dir / L"g.cab").c_str(), (c.Dir / L"t.cab").c_str(), FALSE);
  WriteFileRaw(c.Dir / L"src\\late.txt", "late");
  ASSERT_EQ(c.Make(nullptr, L"late.txt"), 1);
  ASSERT_EQ(c.Extract(c.Dir / L"t.cab", c.Dir / L"upd"), 3);
  EXPECT_EQ(ReadFileRaw(c.Dir / L"upd\\a.txt"), ReadFileRaw(c.Dir / L"src\\a.txt"));
  EXPECT_EQ(ReadFileRaw(c.Dir / L"upd\\late.txt"), "late");
  EXPECT_EQ(c.Dir.Sh("cabextract -t '" + c.Dir.Unix + "/t.cab'"), 0);
}

// A delete rewrites the cabinet without the entries named: the others come back whole and the
// cabinet passes cabextract. A delete that names nothing the cabinet holds, or every entry (the
// library makes no cabinet of nothing), leaves the cabinet byte for byte as it was.
TEST(Cab, ADeleteRewritesTheCabinetWithoutItsEntries) {
  TCabRig c;
  ASSERT_EQ(c.Make(), 4);
  auto del = [&](std::initializer_list<const wchar_t*> names) {
    TMakeCab w;
    w.SetArchiveFile(c.Dir / L"t.cab");
    w.Switch = swDelete;
    w.DeleteOptions = doFinal;
    w.SetTempDir(c.Dir.Win);
    for (const wchar_t* n : names) w.FileSpec.Add(n);
    w.OnError = [&](TZipCommon*, const std::wstring&, const std::wstring&, const std::wstring&, int code) {
      c.Errors.push_back(code);
    };
    return w.UpdateArchive();
  };
  const std::string whole = ReadFileRaw(c.Dir / L"t.cab");
  struct TRefused {
    std::initializer_list<const wchar_t*> Names;
    int Error;
  };
  for (const TRefused& r : {TRefused{{L"nothere.txt"}, zevNothingToDo},
                            TRefused{{L"a.txt", L"empty.txt", L"sub\\noise.bin", L"\uD55C\uAE00.txt"}, zevCabinetLeftEmpty}}) {
    c.Errors.clear();
    EXPECT_EQ(del(r.Names), 0);
    EXPECT_EQ(c.Errors, std::vector<int>{r.Error});
    EXPECT_EQ(ReadFileRaw(c.Dir / L"t.cab"), whole);
  }
  c.Errors.clear();
  EXPECT_EQ(del({L"a.txt", L"empty.txt"}), 2);
  EXPECT_TRUE(c.Errors.empty());
  EXPECT_EQ(c.Dir.Sh("cabextract -t '" + c.Dir.Unix + "/t.cab'"), 0);
  ASSERT_EQ(c.Extract(c.Dir / L"t.cab", c.Dir / L"left"), 2);
  EXPECT_EQ(ReadFileRaw(c.Dir / L"left\\sub\\noise.bin"), ReadFileRaw(c.Dir / L"src\\sub\\noise.bin"));
  EXPECT_EQ(ReadFileRaw(c.Dir / L"left\\\uD55C\uAE00.txt"), ReadFileRaw(c.Dir / L"src\\\uD55C\uAE00.txt"));
  EXPECT_EQ(GetFileAttributesW((c.Dir / L"left\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Cabinets other tools made (recipe in tests/fixtures/cab/make.sh): gcab's stored and MSZIP
// cabinets, one of six folders stored and MSZIP in turn, and a set of two with a file running
// across. What we extract has cabextract's names, bytes and dates, and the attributes the
// cabinet holds (gcab lists them); the set is followed into its second cabinet.
TEST(Cab, ForeignCabinetsExtractAsCabextractDoes) {
  const std::wstring oemName = L"f5\\\uC61B\uC774\uB984.txt";  // stored in code page 949, not UTF-8
  for (const char* cab : {"gcab-store.cab", "gcab-mszip.cab", "folders.cab", "set1.cab"}) {
    SCOPED_TRACE(cab);
    TCabRig c;
    for (const char* f : {"gcab-store.cab", "gcab-mszip.cab", "folders.cab", "set1.cab", "set2.cab"})
      WriteFileRaw(c.Dir / Utf8ToWide(f), ReadFileRaw(FixturePath(Utf8ToWide(std::string("cab/") + f))));
    std::vector<std::wstring> asked;
    const int n = c.Extract(c.Dir / Utf8ToWide(cab), c.Dir / L"ours", [&](TUnCab& r) {
      r.OnNextVolume = [&](TZipCommon*, std::wstring& name, const std::wstring&, bool exists, bool& cancel) {
        asked.push_back(name.substr(name.rfind(L'\\') + 1));
        cancel = !exists;
      };
    });
    EXPECT_TRUE(c.Errors.empty()) << c.Errors.size();
    const std::string u = "'" + c.Dir.Unix + "'";
    ASSERT_EQ(c.Dir.Sh("cabextract -q -d " + u + "/ref " + u + "/" + cab), 0);
    // cabextract takes a name without the UTF-8 mark for Latin-1; ours reads the OEM code page.
    if (std::string(cab) == "folders.cab") c.Dir.Sh("cd " + u + "/ref/f5 && mv *.txt \xEC\x98\x9B\xEC\x9D\xB4\xEB\xA6\x84.txt");
    const auto listing = [&](const char* tree) {
      c.Dir.Sh("cd " + u + "/" + tree + " && find . -type f -printf '%P %s %T@\\n' | LC_ALL=C sort > ../" + tree +
               ".txt");
      return ReadFileRaw(c.Dir / (Utf8ToWide(tree) + L".txt"));
    };
    const std::string ours = listing("ours"), ref = listing("ref");
    EXPECT_EQ(ours, ref);
    EXPECT_EQ(n, static_cast<int>(std::count(ref.begin(), ref.end(), '\n')));
    EXPECT_EQ(c.Dir.Sh("diff -r " + u + "/ours " + u + "/ref"), 0);
    const bool set = std::string(cab) == "set1.cab";
    // The second cabinet is asked for once, though the library goes on into it in the middle of
    // a file and the run then reads it for the files that begin there.
    EXPECT_EQ(asked, set ? std::vector<std::wstring>{L"set2.cab"} : std::vector<std::wstring>{});
    if (set) continue;  // gcab lists no set
    // Read-only, hidden and system as the cabinet holds them (gcab's listing ends each line with
    // them); the archive bit is left aside, as the system sets it on every file it creates.
    c.Dir.Sh("gcab -l " + u + "/" + cab + " > " + u + "/attrs.txt");
    std::istringstream lines(ReadFileRaw(c.Dir / L"attrs.txt"));
    int checked = 0;
    for (std::string line; std::getline(lines, line);) {
      const size_t sp = line.rfind(' ');
      const std::string raw = line.substr(0, line.find(' '));
      const DWORD stored = std::stoul(line.substr(sp + 1), nullptr, 16);
      // The one name without the UTF-8 mark that holds bytes above 127.
      const bool oem = !(stored & 0x80) && std::any_of(raw.begin(), raw.end(), [](char ch) { return ch & 0x80; });
      const std::wstring name = oem ? oemName : Utf8ToWide(raw);
      const DWORD got = GetFileAttributesW((c.Dir / (L"ours\\" + name)).c_str());
      ASSERT_NE(got, INVALID_FILE_ATTRIBUTES) << line;
      EXPECT_EQ(got & 0x07, stored & 0x07) << line;
      ++checked;
    }
    EXPECT_GT(checked, 1);
  }
}

// The set's second cabinet refused: the user's stop. two.bin, which runs across into it, is
// not left half written, and it is not counted; one.bin, whole in the first, is.
TEST(Cab, ANextCabinetRefusedIsTheUsersStop) {
  TCabRig c;
  WriteFileRaw(c.Dir / L"set1.cab", ReadFileRaw(FixturePath(L"cab/set1.cab")));
  int asked = 0;
  bool cancelled = false;
  std::map<std::wstring, bool> ends;
  const int n = c.Extract(c.Dir / L"set1.cab", c.Dir / L"out", [&](TUnCab& r) {
    r.OnNextVolume = [&](TZipCommon*, std::wstring&, const std::wstring&, bool, bool& cancel) {
      ++asked;
      cancel = true;
    };
    r.OnEnd = [&](TZipCommon* s, const std::wstring& name, bool pass) {
      ends[name.substr(name.rfind(L'\\') + 1)] = pass;
      cancelled = s->GetCancel();
    };
  });
  EXPECT_EQ(n, 1);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(c.Errors, std::vector<int>{zevUserCanceled});
  EXPECT_EQ(FolderNames(c.Dir / L"out"), std::vector<std::wstring>{L"one.bin"});
  EXPECT_EQ(ends, (std::map<std::wstring, bool>{{L"one.bin", true}, {L"two.bin", false}}));
}

TEST(Cab, DamagedMissingAndReadOnlyArchivesAreErrors) {
  TCabRig c;
  ASSERT_EQ(c.Make(), 4);
  std::string good = ReadFileRaw(c.Dir / L"t.cab");
  // A missing cabinet and one that is not a cabinet.
  c.Errors.clear();
  EXPECT_EQ(c.Extract(c.Dir / L"none.cab", c.Dir / L"x"), 0);
  EXPECT_FALSE(c.Errors.empty());
  WriteFileRaw(c.Dir / L"bad.cab", "MSCF but nothing more");
  c.Errors.clear();
  EXPECT_EQ(c.Extract(c.Dir / L"bad.cab", c.Dir / L"x"), 0);
  EXPECT_FALSE(c.Errors.empty());
  // Every cut of the cabinet: an error or fewer files, never a crash or a success with all. A
  // client that hears of each file's end (OnEnd) still hears the error of a file that did not
  // come out whole; that file is not left, and not counted.
  for (size_t cut : {good.size() / 4, good.size() / 2}) {
    SCOPED_TRACE(cut);
    WriteFileRaw(c.Dir / L"cut.cab", good.substr(0, cut));
    c.Errors.clear();
    std::map<std::wstring, bool> ends;
    const int n = c.Extract(c.Dir / L"cut.cab", c.Dir / (L"cut" + std::to_wstring(cut)), [&](TUnCab& r) {
      r.OnEnd = [&](TZipCommon*, const std::wstring& name, bool pass) { ends[name] = pass; };
    });
    EXPECT_LT(n, 4);
    EXPECT_FALSE(c.Errors.empty());
    int whole = 0;
    for (const auto& [name, pass] : ends) {
      if (pass) ++whole;
      else
        EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES) << WideToUtf8(name);
    }
    EXPECT_EQ(n, whole);
  }
  // A cabinet that cannot be read whole is not replaced by an update.
  WriteFileRaw(c.Dir / L"t.cab", good.substr(0, good.size() / 2));
  c.Errors.clear();
  EXPECT_EQ(c.Make(nullptr, L"a.txt"), 0);
  EXPECT_FALSE(c.Errors.empty());
  EXPECT_EQ(ReadFileRaw(c.Dir / L"t.cab"), good.substr(0, good.size() / 2));
  // A read-only archive without a handler.
  WriteFileRaw(c.Dir / L"t.cab", good);
  SetFileAttributesW((c.Dir / L"t.cab").c_str(), FILE_ATTRIBUTE_READONLY);
  c.Errors.clear();
  EXPECT_EQ(c.Make(nullptr, L"a.txt"), 0);
  ASSERT_FALSE(c.Errors.empty());
  EXPECT_EQ(c.Errors[0], zevWriteError);
  SetFileAttributesW((c.Dir / L"t.cab").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadFileRaw(c.Dir / L"t.cab"), good);
}

TEST(Cab, WithoutTheLibraryNothingIsTouched) {
  TCabRig c;
  ASSERT_EQ(c.Make(), 4);
  std::string cab = ReadFileRaw(c.Dir / L"t.cab");
  SimulateMissingCabinetDll(true);
  WriteFileRaw(c.Dir / L"src\\late.txt", "late");
  EXPECT_EQ(c.Make(), 0);
  EXPECT_EQ(c.Extract(c.Dir / L"t.cab", c.Dir / L"x"), 0);
  SimulateMissingCabinetDll(false);
  EXPECT_EQ(ReadFileRaw(c.Dir / L"t.cab"), cab);
  EXPECT_EQ(GetFileAttributesW((c.Dir / L"x").c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(c.Errors.size(), 2u);
  EXPECT_EQ(c.Errors[0], zevCabinetNotFound);
  EXPECT_EQ(c.Errors[1], zevCabinetNotFound);
}

TEST(Cab, LevelsAreClampedAndCodesBuilt) {
  TMakeCab w;
  w.SetLzxLevel(30);
  EXPECT_EQ(w.LzxLevel(), 21);
  w.SetLzxLevel(3);
  EXPECT_EQ(w.LzxLevel(), 15);
  w.SetQuantumLevel(0);
  EXPECT_EQ(w.QuantumLevel(), 1);
  w.SetQuantumMemory(5);
  EXPECT_EQ(w.QuantumMemory(), 10);
  w.SetCompressMethod(cmLzx);
  EXPECT_EQ(w.CompressionCode(), TCOMP(15 * 256 + 3));
  w.SetCompressMethod(cmDeflate);  // not a CAB method: the old one stays
  EXPECT_EQ(w.CompressMethod(), cmLzx);
}
}  // namespace
#endif

namespace {
// An update of a read-only cabinet that the handler leaves as it is: nothing is written, and
// the user hears so instead of a quiet 0.
TEST(Cab, AReadOnlyCabinetLeftAsItIsIsAnError) {
  TCabRig c;
  ASSERT_EQ(c.Make(), 4);
  std::string good = ReadFileRaw(c.Dir / L"t.cab");
  SetFileAttributesW((c.Dir / L"t.cab").c_str(), FILE_ATTRIBUTE_READONLY);
  c.Errors.clear();
  int asked = 0;
  EXPECT_EQ(c.Make(
                [&](TMakeCab& w) {
                  w.OnNonWriteableArchive = [&](TZipCommon*, const std::wstring&, bool& write) {
                    ++asked;
                    write = false;
                  };
                },
                L"a.txt"),
            0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(c.Errors, std::vector<int>{zevWriteError});
  SetFileAttributesW((c.Dir / L"t.cab").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadFileRaw(c.Dir / L"t.cab"), good);
}

// Extracting onto a full disk: the failed write is reported as such (not as a cancel) and
// the part written is removed.
TEST(Cab, AFullDiskIsReportedAndLeavesNoHalfFile) {
  const std::wstring full = FullDiskDrive();
  if (full.empty()) GTEST_SKIP() << "no full drive in this run";
  const std::wstring target = full + L"\\cabout";
  TCabRig c;
  WriteFileRaw(c.Dir / L"src\\a.txt", S(RandomData(600000, 9)));
  ASSERT_EQ(c.Make(nullptr, L"a.txt"), 1);
  c.Errors.clear();
  c.Extract(c.Dir / L"t.cab", target);
  EXPECT_EQ(c.Errors, std::vector<int>{zevDiskFull});
  EXPECT_EQ(GetFileAttributesW((target + L"\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  RemoveDirectoryW(target.c_str());
}
}  // namespace

namespace {
void PutLE(std::string& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}

// The second cabinet of a set, byte for byte: its header names the cabinet before it, and its
// one folder goes on from there, so its one file began in that cabinet (folder index 0xFFFD).
// The rest of that file, "ABCDEF", is stored uncompressed in one data block.
std::string LaterCabinet() {
  const std::string prev = std::string("first.cab") + '\0' + "disk1" + '\0';
  const std::string name = std::string("a.txt") + '\0';
  const uint32_t folderAt = 36 + static_cast<uint32_t>(prev.size());
  const uint32_t filesAt = folderAt + 8;
  const uint32_t dataAt = filesAt + 16 + static_cast<uint32_t>(name.size());
  const uint32_t total = dataAt + 8 + 6;
  std::string b = "MSCF";
  PutLE(b, 0, 4);
  PutLE(b, total, 4);      // cbCabinet
  PutLE(b, 0, 4);
  PutLE(b, filesAt, 4);    // coffFiles
  PutLE(b, 0, 4);
  PutLE(b, 0x0103, 2);     // version 1.3
  PutLE(b, 1, 2);          // folders
  PutLE(b, 1, 2);          // files
  PutLE(b, 0x0001, 2);     // a previous cabinet
  PutLE(b, 0x1234, 2);     // set
  PutLE(b, 1, 2);          // second cabinet of the set
  b += prev;
  PutLE(b, dataAt, 4);     // the folder: its data block, no compression
  PutLE(b, 1, 2);
  PutLE(b, 0, 2);
  PutLE(b, 10, 4);         // the file: 10 bytes, from the folder's start, begun before
  PutLE(b, 0, 4);
  PutLE(b, 0xFFFD, 2);
  PutLE(b, 0x5264, 2);     // 2021-03-04
  PutLE(b, 0x28C4, 2);     // 05:06:08
  PutLE(b, 0x20, 2);
  b += name;
  PutLE(b, 0, 4);          // no checksum
  PutLE(b, 6, 2);
  PutLE(b, 6, 2);
  b += "ABCDEF";
  return b;
}

// A cabinet made where letter case counts holds names this file system takes for one
// ("README" and "readme", "\u00c4pfel.txt" and "\u00e4pfel.txt"): an update carries each on with its own
// bytes, cabextract giving them back in order, then the new file.
TEST(Cab, AnUpdateCarriesEntriesWhoseNamesDifferInCaseEachWithItsOwnBytes) {
  const struct {
    std::string First, Second;
    std::wstring FirstW, SecondW;
  } pairs[] = {{"README", "readme", L"README", L"readme"},
               {"\xC3\x84pfel.txt", "\xC3\xA4pfel.txt", L"\u00C4pfel.txt", L"\u00E4pfel.txt"}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.First);
    TCabRig c;
    const std::string upper = "the upper one", lower = "the lower one, longer";
    ASSERT_TRUE(WriteFileRaw(c.Dir / L"t.cab", arcfix::Cab({{p.First, upper}, {p.Second, lower}})));
    ASSERT_EQ(c.Make(nullptr, L"a.txt"), 1);
    EXPECT_EQ(c.Errors, std::vector<int>{});
    const std::string out = c.Dir.Unix + "/all.out";
    ASSERT_EQ(c.Dir.Sh("cabextract -q -p '" + c.Dir.Unix + "/t.cab' > '" + out + "'"), 0);
    EXPECT_TRUE(ReadFileRaw(c.Dir / L"all.out") == upper + lower + S(TextData(60000, 1)));
    std::vector<std::wstring> names;
    c.Extract(c.Dir / L"t.cab", c.Dir / L"x", [&](TUnCab& r) {
      r.OnBegin = [&](TZipCommon* s, const std::wstring&, int, bool& extract) {
        names.push_back(static_cast<TUnCab*>(s)->StoredName);
        extract = false;
      };
    });
    EXPECT_EQ(names, (std::vector<std::wstring>{p.FirstW, p.SecondW, L"a.txt"}));
  }
}

// Opened at a later cabinet of a set, the reader cannot give the file that began before it:
// that is an error, never a quiet run that extracted nothing.
TEST(Cab, ASetOpenedAtALaterCabinetIsAnError) {
  TCabRig c;
  WriteFileRaw(c.Dir / L"second.cab", LaterCabinet());
  EXPECT_EQ(c.Extract(c.Dir / L"second.cab", c.Dir / L"later"), 0);
  EXPECT_EQ(c.Errors, std::vector<int>{zevBrokenChain});
  EXPECT_EQ(GetFileAttributesW((c.Dir / L"later\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A folder the library cannot unpack (LZX-compressed, its data no LZX stream at all: 0xFF bytes
// start an invalid block) is an error for each chosen entry in it, also when someone hears of
// each entry's end (as the archive layer does).
TEST(Cab, EachEntryOfAFolderTheLibraryCannotUnpackIsAnError) {
  TCabRig c;
  std::string cab = arcfix::Cab({{"one.txt", std::string(300, '\xFF')}, {"two.txt", std::string(200, '\xFF')}});
  arcfix::Set16(cab, 42, 0x1503);  // the folder's method: LZX, a window of 2^21 bytes
  WriteFileRaw(c.Dir / L"lzx.cab", cab);
  for (bool hooked : {false, true}) {
    SCOPED_TRACE(hooked);
    std::vector<std::wstring> failed, passed;
    TUnCab r;
    r.SetArchiveFile(c.Dir / L"lzx.cab");
    r.SetArcType(atCab);
    r.SetExtractDir(c.Dir / L"lzx");
    r.FileSpec.Add(L"*.*");
    r.OnError = [&](TZipCommon*, const std::wstring& name, const std::wstring&, const std::wstring&, int) {
      failed.push_back(name.substr(name.find_last_of(L'\\') + 1));
    };
    if (hooked)
      r.OnEnd = [&](TZipCommon*, const std::wstring& name, bool pass) {
        if (pass) passed.push_back(name);
      };
    EXPECT_EQ(r.Extract(), 0);
    EXPECT_EQ(failed, (std::vector<std::wstring>{L"one.txt", L"two.txt"}));
    EXPECT_TRUE(passed.empty());
    EXPECT_EQ(GetFileAttributesW((c.Dir / L"lzx\\one.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((c.Dir / L"lzx\\two.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  }
}
// A cabinet whose one LZX block is cut short: it promises an 11 MB file (and a cabinet far
// longer than the file) from a few dozen bytes, an uncompressed LZX block whose data end early.
// Its file is listed, but what comes out is an error for it, never a silent success.
TEST(Cab, AFileWhoseLzxBlockIsCutShortIsAnError) {
  TCabRig c;
  // E8 flag 0, block type 3 (uncompressed), its 24-bit size, padding; R0..R2; then the bytes.
  std::string lzx = "\x7D\x3A\x00\x8C";
  for (int r = 0; r < 3; ++r) lzx += std::string("\x01\x00\x00\x00", 4);
  lzx += "only a few dozen bytes of the file";
  std::string cab = arcfix::Cab({{"big.bin", lzx}});
  arcfix::Set16(cab, 42, 0x1503);          // the folder's method: LZX, a window of 2^21 bytes
  arcfix::Set32(cab, 44, 11000000);        // the file's size
  arcfix::Set32(cab, 8, 50000000);         // the cabinet's size, far past the file's end
  const size_t block = cab.size() - lzx.size() - 8;
  arcfix::Set16(cab, block + 6, 32768);    // the block's unpacked size
  WriteFileRaw(c.Dir / L"cut.cab", cab);
  std::vector<std::wstring> listed;
  c.Extract(c.Dir / L"cut.cab", c.Dir / L"list", [&](TUnCab& r) {
    r.OnBegin = [&](TZipCommon* s, const std::wstring&, int, bool& extract) {
      listed.push_back(static_cast<TUnCab*>(s)->StoredName);
      extract = false;
    };
  });
  c.Errors.clear();
  c.ErrorNames.clear();
  EXPECT_EQ(listed, std::vector<std::wstring>{L"big.bin"});
  EXPECT_EQ(c.Extract(c.Dir / L"cut.cab", c.Dir / L"out"), 0);
  // The file's own error, and at most the cabinet's behind it.
  ASSERT_FALSE(c.Errors.empty());
  EXPECT_TRUE(c.Errors[0] == zevCrcError || c.Errors[0] == zevArchiveDamaged) << c.Errors[0];
  EXPECT_EQ(c.ErrorNames[0], c.Dir / L"out\\big.bin");
  for (size_t i = 1; i < c.Errors.size(); ++i) EXPECT_EQ(c.ErrorNames[i], c.Dir / L"cut.cab");
  EXPECT_EQ(GetFileAttributesW((c.Dir / L"out\\big.bin").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A cabinet that names a next one: the two names (next cabinet, its disk) go behind the header,
// the header's flag says so and every offset behind them moves.
std::string WithNext(std::string cab, const std::string& next) {
  const std::string names = next + std::string(1, '\0') + "disk" + std::string(1, '\0');
  const auto n = static_cast<uint32_t>(names.size());
  auto add32 = [&](size_t at) {
    const auto v = static_cast<uint32_t>(static_cast<uint8_t>(cab[at]) | static_cast<uint8_t>(cab[at + 1]) << 8 |
                                         static_cast<uint8_t>(cab[at + 2]) << 16 |
                                         static_cast<uint32_t>(static_cast<uint8_t>(cab[at + 3])) << 24);
    arcfix::Set32(cab, at, v + n);
  };
  add32(8);   // the cabinet's size
  add32(16);  // where the file records start
  add32(36);  // where the folder's data start
  arcfix::Set16(cab, 30, 0x0002);
  cab.insert(36, names);
  return cab;
}

// A file record whose folder index lies past the cabinet's folders names data the cabinet does
// not hold: that entry is an error of its own, the others come out.
TEST(Cab, AFolderIndexPastTheFoldersIsAnErrorForItsEntry) {
  TCabRig c;
  std::string cab = arcfix::Cab({{"one.txt", "first"}, {"bad.txt", "second"}, {"three.txt", "third"}});
  arcfix::Set16(cab, 44 + 24 + 8, 5);  // bad.txt's record: folder 5 of 1
  WriteFileRaw(c.Dir / L"bad.cab", cab);
  EXPECT_EQ(c.Extract(c.Dir / L"bad.cab", c.Dir / L"out"), 2);
  EXPECT_EQ(c.Errors, std::vector<int>{zevInvalidFolderIndex});
  EXPECT_EQ(c.ErrorNames, std::vector<std::wstring>{c.Dir / L"out\\bad.txt"});
  EXPECT_EQ(ReadFileRaw(c.Dir / L"out\\one.txt"), "first");
  EXPECT_EQ(ReadFileRaw(c.Dir / L"out\\three.txt"), "third");
  EXPECT_EQ(GetFileAttributesW((c.Dir / L"out\\bad.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The next cabinet a set names is no cabinet, or is the one just read: the set ends there with
// an error, after the files of the cabinet read.
TEST(Cab, ANextCabinetThatIsNoneOrPointsBackIsAnError) {
  TCabRig c;
  const std::string first = arcfix::Cab({{"one.txt", "first"}});
  WriteFileRaw(c.Dir / L"junk.cab", "this is no cabinet at all");
  const struct {
    const char* Next;
  } cases[] = {{"junk.cab"}, {"self.cab"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Next);
    c.Errors.clear();
    WriteFileRaw(c.Dir / L"self.cab", WithNext(first, k.Next));
    const std::wstring out = c.Dir / (L"out-" + Utf8ToWide(k.Next));
    int asked = 0;
    const int n = c.Extract(c.Dir / L"self.cab", out, [&](TUnCab& r) {
      r.OnNextVolume = [&](TZipCommon*, std::wstring&, const std::wstring&, bool exists, bool& cancel) {
        ++asked;
        cancel = !exists;
      };
    });
    EXPECT_EQ(n, 1);
    EXPECT_EQ(ReadFileRaw(out + L"\\one.txt"), "first");
    EXPECT_EQ(c.Errors, std::vector<int>{zevBadNextCabinet});
  }
}
}  // namespace
