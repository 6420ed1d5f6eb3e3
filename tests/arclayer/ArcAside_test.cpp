// A file an extraction replaces is set aside and settled when the run ends: a stop inside an
// entry, a damaged entry of a name written twice, or an entry named like the aside file never
// costs the user the file, nor leaves a broken one in its place.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "archive/engine/zevGbls.h"
#include "archive/layer/ArcCtrl.h"
#include "archive/layer/ArcTree.h"
#include "common/TestUtil.h"
#include "foundation/AsideFiles.h"
#include "foundation/FileIO.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"

namespace {
class ArcAsideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options.ResetToDefaults();
    SavedWork = WorkFolder;
    WorkFolder = Work.Path() + L"\\";
    TMsgBoxSeam::Get().Reset();
    Out = Work / L"out";
    CreateDirectoryW(Out.c_str(), nullptr);
  }
  void TearDown() override {
    TMsgBoxSeam::Get().Reset();
    Options.ResetToDefaults();
    WorkFolder = SavedWork;
  }
  // An archive of kind made through its control from files (name, content) under a folder of
  // its own; paths are stored.
  std::wstring Make(TArcKind kind, const std::wstring& name,
                    const std::vector<std::pair<std::wstring, std::string>>& files, int level = 5) {
    const std::wstring src = Work / (L"src_" + name);
    CreateDirectoryW(src.c_str(), nullptr);
    TStringList list;
    for (const auto& [n, data] : files) {
      const size_t slash = n.find(L'\\');
      if (slash != std::wstring::npos) CreateDirectoryW((src + L"\\" + n.substr(0, slash)).c_str(), nullptr);
      WriteFileRaw(src + L"\\" + n, data);
      list.Add(n);
    }
    auto c = CreateArchiveControl(kind);
    c->ArchiveName = Work / name;
    c->SourceFolder = src + L"\\";
    c->StorePaths = true;
    c->CompressionLevel = level;
    c->SetFileList(list);
    EXPECT_EQ(c->Add(), arcOk) << name;
    return c->ArchiveName;  // a compressed TAR gets its name
  }
  // Extracts the selection (all when empty) into Out without the stored paths, every file
  // there replaced as the progress window does it: set aside, then written.
  uint8_t Extract(TArcKind kind, const std::wstring& archive, std::initializer_list<const wchar_t*> names,
                  const std::function<void(TGeneralArchiveControl&)>& setUp = nullptr) {
    THanArcTree tree;
    tree.CreateControl(kind);
    TGeneralArchiveControl& c = *tree.Control;
    c.OnFileExists = [this](TGeneralArchiveControl* s, bool& overwrite, double, int64_t, std::wstring& name, bool&) {
      Asked.push_back(name.substr(name.find_last_of(L'\\') + 1));
      DWORD error = 0;
      overwrite = s->SetAside(name, error);
    };
    if (setUp) setUp(c);
    TStringList list;
    for (const wchar_t* n : names) list.Add(n);
    return tree.ExtractFiles(archive, Out, list);
  }
  // The journals in the run's scratch folder.
  size_t Journals() const {
    size_t n = 0;
    for (const std::wstring& name : FolderNames(Work.Path()))
      if (name.size() > 4 && name.substr(name.size() - 4) == L".jnl") ++n;
    return n;
  }
  static std::string Noise(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    for (char& ch : s) {
      seed = seed * 1103515245u + 12345u;
      ch = "archive entry header volume stream \r\n0123456789"[(seed >> 16) % 48];
    }
    return s;
  }
  std::wstring SavedWork, Out;
  std::vector<std::wstring> Asked;
  TTempDir Work;
};
}  // namespace

// The user stops while an entry is being written (the stop as the progress window gives it):
// the read-only file the entry was to replace is back, byte for byte and with its attribute,
// and nothing else is left in the folder. Large entries are cut off part way; the old formats'
// fixtures hold smaller ones, stopped before their end was checked.
TEST_F(ArcAsideTest, AStopInsideAnEntryGivesBackTheFileItWasToReplace) {
  const std::string big = Noise(3 << 20, 7);
  struct TCase {
    TArcKind Kind;
    std::wstring Archive, Entry;
  };
  const std::vector<TCase> cases = {
      {akLzh, Make(akLzh, L"big.lzh", {{L"big.txt", big}}), L"big.txt"},
      {akTar, Make(akTar, L"big.tar", {{L"big.txt", big}}, 0), L"big.txt"},
      {akBh, Make(akBh, L"big.bh", {{L"big.txt", big}}), L"big.txt"},
      {akArj, FixturePath(L"oldarc/m4.arj"), L"text.txt"},
      {akArj, FixturePath(L"oldarc/m0.arj"), L"text.txt"},
      {akArc, FixturePath(L"oldarc/crunch.arc"), L"text.txt"},
      {akZoo, FixturePath(L"foreign/updated.zoo"), L"b.txt"},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Archive);
    const std::wstring target = Out + L"\\" + t.Entry;
    ASSERT_TRUE(WriteFileRaw(target, "mine, precious"));
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    int64_t stoppedAt = -1, size = -1;
    size_t journals = 0;
    const uint8_t r = Extract(t.Kind, t.Archive, {t.Entry.c_str()}, [&](TGeneralArchiveControl& c) {
      c.OnProgress = [&](TGeneralArchiveControl* s, int64_t total, int64_t done) {
        if (done <= 0 || stoppedAt >= 0) return;
        stoppedAt = done;
        size = total;
        journals = Journals();
        s->UserStop = true;
        s->SetCancel(true);
      };
    });
    EXPECT_EQ(r, arcCancelled);
    EXPECT_GT(stoppedAt, 0);
    if (t.Kind == akLzh || t.Kind == akTar || t.Kind == akBh) {
      EXPECT_LT(stoppedAt, size) << "cut off part way";
    }
    EXPECT_EQ(ReadFileRaw(target), "mine, precious");
    EXPECT_EQ(GetFileAttributesW(target.c_str()), attributes);
    EXPECT_EQ(FolderNames(Out), std::vector<std::wstring>{t.Entry});
    // The file set aside was in the run's journal while it was aside, and the journal goes
    // with the settling.
    EXPECT_EQ(journals, 1u);
    EXPECT_EQ(Journals(), 0u);
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(target.c_str());
  }
}

// Two entries come out under one name (the paths left out), the first damaged: the second is
// refused as a second entry for a file the run already wrote to, so the user's file comes back
// whole, as it does where both come from a stream found damaged at its end. The damaged data
// never stay, nothing is left beside.
TEST_F(ArcAsideTest, TwoEntriesOfOneNameTheFirstDamagedNeverLeaveTheDamagedOne) {
  const std::string bad = "FIRST-ENTRY-DATA-0123456789", good = "SECOND ENTRY, WHOLE";
  struct TCase {
    const wchar_t* Name;
    TArcKind Kind;
    bool Gzipped;  // a TAR inside a GZIP whose check fails at the end
    const char* Expected;
  };
  for (const TCase& t : {TCase{L"two.zip", akZip, false, "mine"}, TCase{L"two.lzh", akLzh, false, "mine"},
                         TCase{L"two.tar", akTar, true, "mine"}}) {
    SCOPED_TRACE(t.Name);
    TMsgBoxSeam::Get().Reset();
    Asked.clear();
    std::wstring archive = Make(t.Kind, t.Name, {{L"a\\x.txt", bad}, {L"b\\x.txt", good}}, t.Gzipped ? 5 : 0);
    std::string bytes = ReadFileRaw(archive);
    if (t.Gzipped) {
      bytes[bytes.size() - 8] ^= 0x20;  // the stored CRC-32
      TMsgBoxSeam::Get().PushButton(0);  // the TAR inside: extract its files
    } else {
      const size_t at = bytes.find(bad);
      ASSERT_NE(at, std::string::npos);
      bytes[at + 20] = 'X';
    }
    WriteFileRaw(archive, bytes);
    TMsgBoxSeam::Get().PushButton(1);  // the error: skip all
    WriteFileRaw(Out + L"\\x.txt", "mine");
    EXPECT_NE(Extract(t.Gzipped ? akGz : t.Kind, archive, {}), arcOk);
    const std::string now = ReadFileRaw(Out + L"\\x.txt");
    EXPECT_EQ(now, std::string(t.Expected) == "good" ? good : "mine");
    EXPECT_EQ(FolderNames(Out), std::vector<std::wstring>{L"x.txt"});
    DeleteFileW((Out + L"\\x.txt").c_str());
  }
}

// An entry named as the file set aside for another (x.txt.~old0 after x.txt) is written as an
// entry of its own: it is neither asked about nor removed as an aside file, and the file set
// aside goes (or comes back when its entry is damaged) all the same.
TEST_F(ArcAsideTest, AnEntryNamedLikeAnAsideFileIsOneOfTheRunsFiles) {
  struct TCase {
    bool AsideNameFirst, Damaged;
  };
  for (const TCase& t : {TCase{false, false}, TCase{true, false}, TCase{false, true}}) {
    SCOPED_TRACE(testing::Message() << t.AsideNameFirst << t.Damaged);
    TMsgBoxSeam::Get().Reset();
    Asked.clear();
    const std::string entry = "THE ENTRY X.TXT, FROM THE ARCHIVE", named = "an entry called x.txt.~old0";
    std::vector<std::pair<std::wstring, std::string>> files = {{L"x.txt", entry}, {L"x.txt.~old0", named}};
    if (t.AsideNameFirst) std::swap(files[0], files[1]);
    const std::wstring archive = Make(akZip, t.AsideNameFirst ? L"o1.zip" : t.Damaged ? L"o2.zip" : L"o0.zip", files, 0);
    if (t.Damaged) {
      std::string bytes = ReadFileRaw(archive);
      bytes[bytes.find(entry) + 5] ^= 0x01;
      WriteFileRaw(archive, bytes);
      TMsgBoxSeam::Get().PushButton(0);  // the error: skip
    }
    WriteFileRaw(Out + L"\\x.txt", "mine");
    const uint8_t r = Extract(akZip, archive, {});
    EXPECT_EQ(r == arcOk, !t.Damaged);
    EXPECT_EQ(Asked, std::vector<std::wstring>{L"x.txt"}) << "only the user's file was asked about";
    EXPECT_EQ(ReadFileRaw(Out + L"\\x.txt"), t.Damaged ? "mine" : entry);
    EXPECT_EQ(ReadFileRaw(Out + L"\\x.txt.~old0"), named);
    // The user chose to replace x.txt, and its entry came out whole: the old file goes, from the
  // name the journal last gave it; none is left hidden.
  EXPECT_FALSE(FileExistsPlain(Out + L"\\x.txt.~old1"));
    DeleteFileW((Out + L"\\x.txt").c_str());
    DeleteFileW((Out + L"\\x.txt.~old0").c_str());
  }
}

// A GZIP member whose data pass their CRC but whose size field is wrong: the file is the right
// one, so it replaces the user's file; the damaged trailer is told as a warning.
TEST_F(ArcAsideTest, AWarningThatLeavesTheOutputRightReplacesTheFile) {
  const std::string text = Noise(5000, 3);
  const std::wstring gz = Make(akGz, L"g.txt.gz", {{L"g.txt", text}});
  std::string bytes = ReadFileRaw(gz);
  bytes[bytes.size() - 3] ^= 0x01;  // the size field
  WriteFileRaw(gz, bytes);
  WriteFileRaw(Out + L"\\g.txt", "mine");
  TMsgBoxSeam::Get().PushButton(0);  // the warning
  Extract(akGz, gz, {});
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_NE(TMsgBoxSeam::Get().Shown[0].Title.find(std::to_wstring(zevSizeFieldWrong)), std::wstring::npos);
  EXPECT_EQ(ReadFileRaw(Out + L"\\g.txt"), text);
  EXPECT_EQ(FolderNames(Out), std::vector<std::wstring>{L"g.txt"});
}

// A folder under an entry's file name is never the entry's to replace, whichever way the answer
// comes (the handler setting the file aside itself, or only saying "replace"): the folder stays
// under its name with what it holds, nothing is left beside it, and where the control replaces
// it is an error of that entry.
TEST_F(ArcAsideTest, AFolderUnderAnEntrysNameIsNeverReplaced) {
  const std::wstring archive = Make(akZip, L"f.zip", {{L"d.txt", "ENTRY D"}, {L"e.txt", "ENTRY E"}});
  for (const bool handlerSetsAside : {true, false}) {
    SCOPED_TRACE(handlerSetsAside);
    TMsgBoxSeam::Get().Reset();
    Asked.clear();
    RemoveTree(Out);
    CreateDirectoryW(Out.c_str(), nullptr);
    CreateDirectoryW((Out + L"\\d.txt").c_str(), nullptr);
    WriteFileRaw(Out + L"\\d.txt\\keep.txt", "kept");
    if (!handlerSetsAside) TMsgBoxSeam::Get().PushButton(0);
    const uint8_t r = Extract(akZip, archive, {}, [&](TGeneralArchiveControl& c) {
      if (handlerSetsAside) return;
      c.OnFileExists = [this](TGeneralArchiveControl*, bool& overwrite, double, int64_t, std::wstring& name, bool&) {
        Asked.push_back(name.substr(name.find_last_of(L'\\') + 1));
        overwrite = true;
      };
    });
    EXPECT_EQ(Asked, std::vector<std::wstring>{L"d.txt"});
    EXPECT_NE(GetFileAttributesW((Out + L"\\d.txt").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(ReadFileRaw(Out + L"\\d.txt\\keep.txt"), "kept");
    EXPECT_EQ(ReadFileRaw(Out + L"\\e.txt"), "ENTRY E");
    EXPECT_EQ(FolderNames(Out), (std::vector<std::wstring>{L"d.txt", L"e.txt"}));
    if (!handlerSetsAside) {
      EXPECT_NE(r, arcOk);
      ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
      EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Text, ArcFill(10512, Out + L"\\d.txt", LoadMessageText(30201)));
    }
  }
}

// The old file of one replaced whole cannot be removed (something holds it open): it stays
// under its aside name with its attribute, and the user is told where, in one message.
TEST_F(ArcAsideTest, AnOldFileThatCannotBeRemovedIsNamedToTheUser) {
  const std::wstring archive = Make(akZip, L"h.zip", {{L"x.txt", "NEW X"}, {L"y.txt", "NEW Y"}});
  for (const wchar_t* n : {L"x.txt", L"y.txt"}) {
    WriteFileRaw(Out + L"\\" + n, "mine");
    SetFileAttributesW((Out + L"\\" + n).c_str(), FILE_ATTRIBUTE_READONLY);
  }
  std::vector<HANDLE> held;
  TMsgBoxSeam::Get().PushButton(0);
  const uint8_t r = Extract(akZip, archive, {}, [&](TGeneralArchiveControl& c) {
    c.OnFileExists = [&held](TGeneralArchiveControl* s, bool& overwrite, double, int64_t, std::wstring& name, bool&) {
      DWORD error = 0;
      overwrite = s->SetAside(name, error);
      held.push_back(CreateFileW((name + L".~old0").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    };
  });
  for (HANDLE h : held) {
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  EXPECT_EQ(r, arcOk);
  EXPECT_EQ(ReadFileRaw(Out + L"\\x.txt"), "NEW X");
  EXPECT_EQ(ReadFileRaw(Out + L"\\x.txt.~old0"), "mine");
  EXPECT_NE(GetFileAttributesW((Out + L"\\x.txt.~old0").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Text, LoadMessageText(30635) + L"\r\r<P>" + Out + L"\\y.txt.~old0<>\r<P>" +
                                                  Out + L"\\x.txt.~old0<>");
  for (const wchar_t* n : {L"x.txt.~old0", L"y.txt.~old0"})
    SetFileAttributesW((Out + L"\\" + n).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// An entry whose name differs from the file's in letter case only, damaged: the file comes back
// under its own name, not the entry's.
TEST_F(ArcAsideTest, AFileGivenBackKeepsItsOwnLetterCase) {
  const std::string entry = "THE ENTRY, STORED AS IT IS";
  const std::wstring archive = Make(akZip, L"c.zip", {{L"Case.TXT", entry}}, 0);
  std::string bytes = ReadFileRaw(archive);
  bytes[bytes.find(entry) + 5] ^= 0x01;
  WriteFileRaw(archive, bytes);
  WriteFileRaw(Out + L"\\case.txt", "mine");
  TMsgBoxSeam::Get().PushButton(0);  // the error: skip
  EXPECT_NE(Extract(akZip, archive, {}), arcOk);
  EXPECT_EQ(Asked, std::vector<std::wstring>{L"Case.TXT"});
  EXPECT_EQ(FolderNames(Out), std::vector<std::wstring>{L"case.txt"});
  EXPECT_EQ(ReadFileRaw(Out + L"\\case.txt"), "mine");
}

// An entry named as another file's short name reaches that file: the file is set aside when the
// answer is "replace", and is back under its own long name when the run ends, beside the entry.
TEST_F(ArcAsideTest, AnEntryNamedAsAFilesShortNameNeverTakesIt) {
  const std::wstring longName = Out + L"\\long file name.text";
  WriteFileRaw(longName, "mine");
  wchar_t buffer[MAX_PATH] = {};
  const DWORD n = GetShortPathNameW(longName.c_str(), buffer, MAX_PATH);
  const std::wstring shortPath(buffer, n < MAX_PATH ? n : 0);
  const std::wstring shortName = shortPath.substr(shortPath.find_last_of(L'\\') + 1);
  if (shortName.empty() || shortName == L"long file name.text") GTEST_SKIP() << "no short names here";
  const std::wstring archive = Make(akZip, L"s.zip", {{shortName, "THE ENTRY"}});
  EXPECT_EQ(Extract(akZip, archive, {}), arcOk);
  EXPECT_EQ(Asked, std::vector<std::wstring>{shortName});
  EXPECT_EQ(ReadFileRaw(longName), "mine");
  auto names = FolderNames(Out);
  std::sort(names.begin(), names.end());
  std::vector<std::wstring> expected{L"long file name.text", shortName};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// The journal a live run writes is what the next start settles a kill by: taken as the run
// left it (while an entry named like the file set aside is written, that file moved on to a new
// name), with the files as they stood, it settles to what the run itself would have left, and
// no file of the user's stays hidden under an aside name.
TEST_F(ArcAsideTest, TheJournalOfARealRunSettlesItsKilledStateAtTheNextStart) {
  const std::string entry = "THE ENTRY X.TXT", named = Noise(3 << 20, 11);
  const std::wstring archive = Make(akZip, L"moved.zip", {{L"x.txt", entry}, {L"x.txt.~old0", named}}, 0);
  WriteFileRaw(Out + L"\\x.txt", "mine");
  const std::wstring common = Work / L"Velmo", dead = common + L"\\" + std::to_wstring(GetCurrentProcessId()),
                     snapshot = Work / L"snapshot";
  for (const std::wstring& d : {common, dead, snapshot}) CreateDirectoryW(d.c_str(), nullptr);
  bool killed = false;
  Extract(akZip, archive, {}, [&](TGeneralArchiveControl& c) {
    c.OnProgress = [&](TGeneralArchiveControl* s, int64_t, int64_t done) {
      // Inside the second entry, once the user's file moved on: the state a kill leaves.
      if (killed || done <= 0 || !FileExistsPlain(Out + L"\\x.txt.~old1")) return;
      killed = true;
      for (const std::wstring& n : FolderNames(Work.Path()))
        if (n.size() > 4 && n.substr(n.size() - 4) == L".jnl") CopyFileW((Work / n).c_str(), (dead + L"\\" + n).c_str(), FALSE);
      for (const std::wstring& n : FolderNames(Out)) CopyFileW((Out + L"\\" + n).c_str(), (snapshot + L"\\" + n).c_str(), FALSE);
      s->UserStop = true;
      s->SetCancel(true);
    };
  });
  ASSERT_TRUE(killed);
  ASSERT_EQ(FolderNames(dead).size(), 1u);
  ASSERT_TRUE(FileExistsPlain(snapshot + L"\\x.txt.~old1")) << "the user's file, moved on";
  ASSERT_EQ(ReadFileRaw(snapshot + L"\\x.txt"), entry);
  // The killed state back in place, then the next start.
  for (const std::wstring& n : FolderNames(Out)) DeleteFileW((Out + L"\\" + n).c_str());
  for (const std::wstring& n : FolderNames(snapshot)) CopyFileW((snapshot + L"\\" + n).c_str(), (Out + L"\\" + n).c_str(), FALSE);
  DeadRunAsidesLeft.clear();
  DeadRunAsidesForeign.clear();
  RemoveStaleWorkFolders(common + L"\\", Work.Path());
  EXPECT_EQ(ReadFileRaw(Out + L"\\x.txt"), entry);
  // The user chose to replace x.txt, and its entry came out whole: the old file goes, from the
  // name the journal last gave it; none is left hidden.
  EXPECT_FALSE(FileExistsPlain(Out + L"\\x.txt.~old1"));
  EXPECT_TRUE(DeadRunAsidesLeft.empty());
  EXPECT_TRUE(DeadRunAsidesForeign.empty());
}
