// The archive controls: result texts, wildcards, selections, list files, the external archiver
// command lines (through the stand-in program in tools/arcstub) and the engine-driven add,
// extract and delete.
#include "archive/layer/ArcCtrl.h"

#include <gtest/gtest.h>

#include <map>

#include "archive/engine/zevFileSys.h"
#include "archive/engine/zevZip.h"
#include "archive/layer/ArcTree.h"
#include "arclayer/ArcFixtures.h"
#include "arclayer/BinStandIn.h"
#include "common/TestUtil.h"
#include "common/ZipPassword.h"
#include "common/ZipSplitSet.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "foundation/TextCodec.h"

namespace {
TStringList Lines(std::initializer_list<const wchar_t*> items) {
  TStringList l;
  for (auto* s : items) l.Add(s);
  return l;
}

// Every test gets a fresh work folder and default settings; message boxes are answered by the
// seam (and recorded).
class ArcCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options.ResetToDefaults();
    WorkFolder = Work.Path() + L"\\";
    // Tree files of the folder tree cache go to the test's own folder.
    SavedProgramFolder = ProgramFolder;
    SetProgramFolder(Work.Path());
    TMsgBoxSeam::Get().Reset();
  }
  void TearDown() override {
    TMsgBoxSeam::Get().Reset();
    Options.ResetToDefaults();
    SetProgramFolder(SavedProgramFolder);
  }
  std::wstring SavedProgramFolder;
  TTempDir Work;
};

std::map<std::wstring, std::string> ListNames(const std::wstring& archive) {
  std::map<std::wstring, std::string> out;
  auto tree = OpenArchiveTree(archive);
  if (!tree) return out;
  TArchive a;
  int64_t off = 0;
  TArcKind kind = DetectArchiveType(archive, off, false);
  if (!a.Open(archive, kind, off)) return out;
  ArcInfoRec r;
  for (bool ok = a.FindFirst(r); ok; ok = a.FindNext(r)) out[r.Name] = std::to_string(r.Size);
  return out;
}
}  // namespace

// ---- Result texts and wildcards ----

TEST(ArcResultText, EachCodeHasItsTextAndTheRestTheSuccessText) {
  const struct {
    uint8_t Code;
    int Msg;
  } cases[] = {{0, 30231},  {1, 30232},  {2, 30231},  {3, 30245},   {4, 30231},  {5, 30233},
               {6, 30231},  {9, 30236},  {17, 30246}, {18, 30231},  {19, 30244}, {20, 30231},
               {0x89, 30236}, {0x93, 30244}};
  for (const auto& c : cases) EXPECT_EQ(GetArchiveErrorText(c.Code), LoadMessageText(c.Msg)) << int(c.Code);
}

TEST(MatchWildcard, ResultsByCase) {
  const struct {
    const wchar_t* Pattern;
    const wchar_t* Name;
    int Expected;
  } cases[] = {
      {L"<a-c>*.doc", L"B1.DOC", 1}, {L"<!a-c>x", L"bx", 4}, {L"a<b", L"ab", 6},   {L"abc", L"ab", 3},
      {L"*", L"any\\thing", 1},      {L"*.*", L"noext", 1},  {L"a?c", L"abc", 1},  {L"ab", L"abc", 2},
      {L"abd", L"abc", 5},           {L"<c-a>", L"b", 1},    {L"<^x>", L"y", 1},   {L"<>", L"a", 6},
      {L"<a->", L"a", 6},            {L"*b", L"aab", 1},     {L"*.txt", L"sub\\b.txt", 1},
      {L"a*", L"a", 1},              {L"*x*y*z", L"xxyyzz", 1}, {L"*x*y*z", L"xxyy", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchWildcard(c.Pattern, c.Name), c.Expected) << c.Pattern << L" " << c.Name;
}

// ---- Selection ----

TEST_F(ArcCtrlTest, SelectionOfFoldersPatternsAndNamesWithSemicolons) {
  TGeneralArchiveControl c;
  c.SetFileList(Lines({L"docs\\", L"sub\\*.txt", L"a;b.txt"}));
  c.Delete();  // computes AllSelected
  ASSERT_FALSE(c.AllSelected);
  EXPECT_EQ(c.FileList.Count(), 3);  // never cut at ";"
  EXPECT_TRUE(c.IsFileSelected(L"docs\\a\\b.txt"));
  EXPECT_TRUE(c.IsFileSelected(L"docs\\a\\"));
  EXPECT_TRUE(c.IsFileSelected(L"sub\\b.txt"));
  EXPECT_FALSE(c.IsFileSelected(L"c.txt"));
  EXPECT_FALSE(c.IsFileSelected(L"sub\\c.doc"));
  EXPECT_TRUE(c.IsFileSelected(L"a;b.txt"));
  EXPECT_FALSE(c.IsFileSelected(L"a"));

  TGeneralArchiveControl star;
  star.SetFileList(Lines({L"*.txt"}));
  star.Extract();
  EXPECT_TRUE(star.IsFileSelected(L"a.txt"));
  EXPECT_TRUE(star.IsFileSelected(L"sub\\b.txt"));
  EXPECT_FALSE(star.IsFileSelected(L"a.doc"));

  TGeneralArchiveControl all;
  all.SetFileSpec(L"*.doc; *.*");  // the user's masks are cut at ";"
  EXPECT_EQ(all.FileList.Count(), 2);
  all.Extract();
  EXPECT_TRUE(all.AllSelected);
}

TEST_F(ArcCtrlTest, ListFilesOfEachKind) {
  TGeneralArchiveControl c;
  auto listOf = [&](int kind) {
    std::wstring name;
    c.MakeListFile(kind, name);
    EXPECT_FALSE(name.empty());
    return ReadFileRaw(name);
  };
  c.SetFileList(Lines({L"docs\\"}));
  EXPECT_EQ(listOf(1), "docs\\*.*");
  c.SetFileList(Lines({L"a.txt", L"b\\"}));
  EXPECT_EQ(listOf(2), "a.txt\n\rb");
  EXPECT_EQ(listOf(0), "a.txt\r\nb\\\r\n");
  // A name the ANSI code page cannot hold: UTF-8 with its mark.
  c.SetFileList(Lines({L"\u00e9\u4e00\U0001F600.txt"}));
  EXPECT_EQ(listOf(0), "\xEF\xBB\xBF" + WideToUtf8(L"\u00e9\u4e00\U0001F600.txt\r\n"));
  // Each list takes a new name; an empty selection writes nothing.
  TGeneralArchiveControl empty;
  std::wstring none = L"x";
  empty.MakeListFile(0, none);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
}

TEST_F(ArcCtrlTest, ListFileThatCannotBeWrittenShowsItsMessage) {
  WorkFolder = Work.Path() + L"\\missing\\deeper\\";
  TGeneralArchiveControl c;
  c.SetFileList(Lines({L"a.txt"}));
  TMsgBoxSeam::Get().PushButton(0);
  std::wstring name = L"x";
  c.MakeListFile(0, name);
  EXPECT_TRUE(name.empty());
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Text, LoadMessageText(3103));
}

// ---- External archivers through the stand-in ----

#ifdef VELMO_ARCSTUB_DIR
namespace {
std::wstring StubDir() {
  std::wstring d = Utf8ToWide(VELMO_ARCSTUB_DIR);
  for (auto& ch : d)
    if (ch == L'/') ch = L'\\';
  // The build folder is a host path; Wine reaches it through drive Z:.
  if (!d.empty() && d[0] == L'\\') d = L"Z:" + d;
  return d;
}
std::wstring Stub() { return StubDir() + L"\\arcstub.exe"; }

struct TStubRecord {
  std::wstring Cmd, Dir;
  std::string List;
};
// Runs with the stub logging into the work folder; the records it wrote.
class ExternalTest : public ArcCtrlTest {
 protected:
  void SetUp() override {
    ArcCtrlTest::SetUp();
    Log = Work / L"stub.log";
    SetEnvironmentVariableW(L"VELMO_ARCSTUB_LOG", Log.c_str());
    SetEnvironmentVariableW(L"VELMO_ARCSTUB_EXIT", nullptr);
    for (auto& a : Options.Archivers) {
      a.SelfControl = false;
      a.AddPrg = a.ExtrPrg = Stub();
    }
    Src = Work / L"src";
    CreateDirectoryW(Src.c_str(), nullptr);
    Dest = Work / L"out";
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"VELMO_ARCSTUB_LOG", nullptr);
    SetEnvironmentVariableW(L"VELMO_ARCSTUB_EXIT", nullptr);
    ArcCtrlTest::TearDown();
  }
  std::vector<TStubRecord> Records() {
    std::vector<TStubRecord> out;
    std::string text = ReadFileRaw(Log);
    size_t pos = 0;
    auto line = [&]() {
      size_t e = text.find('\n', pos);
      if (e == std::string::npos) e = text.size();
      std::string s = text.substr(pos, e - pos);
      pos = e + 1;
      return s;
    };
    while (pos < text.size()) {
      TStubRecord r;
      r.Cmd = Utf8ToWide(line().substr(4));
      r.Dir = Utf8ToWide(line().substr(4));
      std::string hex = line().substr(5);
      for (size_t i = 0; i + 1 < hex.size(); i += 2) r.List += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      out.push_back(r);
    }
    return out;
  }
  // The command line after the quoted program name.
  static std::wstring Params(const TStubRecord& r) {
    size_t q = r.Cmd.find(L'"', 1);
    return q == std::wstring::npos ? r.Cmd : r.Cmd.substr(q + 2);
  }
  std::unique_ptr<TGeneralArchiveControl> Control(uint8_t type, const std::wstring& archive,
                                                  std::initializer_list<const wchar_t*> sel) {
    auto c = CreateArchiveControl(type);
    c->ArchiveName = archive;
    c->SourceFolder = Src + L"\\";
    c->SetDestFolder(Dest);
    c->SetFileList(Lines(sel));
    return c;
  }
  std::wstring Log, Src, Dest;
};
}  // namespace

TEST_F(ExternalTest, CommandLinesOfAddExtractAndDelete) {
  const std::wstring spaced = Work / L"my arc.zip";
  struct TCase {
    uint8_t Type;
    char Op;
    bool Paths, Recurse, Move, Overwrite;
    int Level;
    int64_t Volume;
    const wchar_t* Password;
    std::wstring Expected;  // without the list part
    const char* ListPrefix;
  };
  const std::wstring A = spaced;
  const std::wstring S = GetShortPath(spaced);  // the archive exists below, so it has a short form
  WriteFileRaw(spaced, "x");
  const std::wstring QS = L"\"" + A + L"\"";
  const std::wstring shortA = GetShortPath(A);
  const TCase cases[] = {
      {akZip, 'a', true, true, false, false, 3, 0, L"", L"-Jrhs -p -r -en " + QS, " @"},
      {akZip, 'a', true, true, false, false, 3, 0, L"pw", L"-Jrhs -p -r -spw -en " + QS, " @"},
      {akZip, 'a', false, false, true, false, 0, 0, L"a b", L"-Jrhs -m -s\"a b\" -e0 " + QS, " @"},
      {akZip, 'x', true, false, false, true, 5, 0, L"", L"-d -Jrhs " + shortA, " @"},
      {akZip, 'x', false, false, false, false, 5, 0, L"q\"x", L"-e -s\"q\\\"x\" " + shortA, " @"},
      {akZip, 'd', false, false, false, false, 5, 0, L"", L"-d -Jrhs " + shortA, " @"},
      {akRar, 'a', false, true, false, false, 4, 1440, L"", L"a -ep -r -v1440 -y -m5 " + QS, " @"},
      {akRar, 'x', true, false, false, true, 4, 0, L"p", L"x -pp " + shortA, " @"},
      {akRar, 'd', true, false, false, false, 4, 0, L"", L"d " + shortA, " @"},
      {akAce, 'a', true, false, true, false, 1, 2880, L"", L"m -ep- -r- -v2880 -y -m1 " + QS, " @"},
      {akLzh, 'a', true, true, true, false, 2, 0, L"", L"m -p -dr " + QS, " @"},
      {akLzh, 'x', false, false, false, true, 2, 0, L"", L"e /a " + shortA, " @"},
      {akArj, 'a', false, true, false, false, 2, 1440, L"g", L"a /a /e /r /v1440K /y /gg /m2 " + QS, " !"},
      {akArj, 'x', true, false, false, true, 2, 0, L"", L"x /a /v " + shortA, " !"},
      {akArj, 'd', true, false, false, false, 2, 0, L"", L"d " + shortA, " !"},
  };
  WriteFileRaw(Src + L"\\a.txt", "a");
  WriteFileRaw(Src + L"\\b.txt", "b");
  for (const TCase& t : cases) {
    DeleteFileW(Log.c_str());
    auto c = Control(t.Type, A, {L"a.txt", L"b.txt"});
    c->StorePaths = t.Paths;
    c->RecurseDirs = t.Recurse;
    c->MoveFiles = t.Move;
    c->Overwrite = t.Overwrite;
    c->CompressionLevel = t.Level;
    c->VolumeSize = t.Volume;
    c->Password = t.Password;
    TArcResultCode r = t.Op == 'a' ? c->Add() : t.Op == 'x' ? c->Extract() : c->Delete();
    EXPECT_EQ(r, arcOk) << t.Expected;
    auto recs = Records();
    ASSERT_EQ(recs.size(), 1u) << t.Expected;
    std::wstring params = Params(recs[0]);
    size_t list = params.rfind(Utf8ToWide(t.ListPrefix));
    ASSERT_NE(list, std::wstring::npos) << params;
    EXPECT_EQ(params.substr(0, list), t.Expected);
    // An extraction runs in a fresh staging folder inside the target, never in the target, and
    // never with the program's own overwrite switch (the cases with Overwrite set show none).
    EXPECT_EQ(recs[0].Dir, t.Op == 'x' ? Dest + L"\\~velmo-extract" : Src) << t.Expected;
    // The list part names the list file in the work folder, holding the two names.
    EXPECT_NE(recs[0].List.find("a.txt"), std::string::npos);
    EXPECT_NE(recs[0].List.find("b.txt"), std::string::npos);
    EXPECT_EQ(recs[0].Cmd.substr(0, Stub().size() + 2), L"\"" + Stub() + L"\"");
  }
  (void)S;
}

TEST_F(ExternalTest, WholeArchiveHasNoListAndExitCodesDecide) {
  const std::wstring arc = Work / L"x.arj";
  WriteFileRaw(arc, "x");
  auto c = Control(akArj, arc, {});
  EXPECT_EQ(c->Extract(), arcOk);
  auto recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(Params(recs[0]), L"e /a /v " + GetShortPath(arc));
  EXPECT_TRUE(recs[0].List.empty());

  // 255 is a run broken off: a stop, for extracting, adding and deleting alike.
  SetEnvironmentVariableW(L"VELMO_ARCSTUB_EXIT", L"255");
  EXPECT_EQ(Control(akArj, arc, {})->Extract(), arcCancelled);
  SetEnvironmentVariableW(L"VELMO_ARCSTUB_EXIT", L"1");
  EXPECT_EQ(Control(akArj, arc, {})->Extract(), arcProgramFailed);
  // A program that ran and ended with -1 failed; it is no program that could not start.
  SetEnvironmentVariableW(L"VELMO_ARCSTUB_EXIT", L"-1");
  EXPECT_EQ(Control(akArj, arc, {})->Extract(), arcProgramFailed);
  SetEnvironmentVariableW(L"VELMO_ARCSTUB_EXIT", L"255");
  WriteFileRaw(Src + L"\\a.txt", "a");
  EXPECT_EQ(Control(akRar, arc, {L"a.txt"})->Add(), arcCancelled);
  EXPECT_EQ(Control(akRar, arc, {L"a.txt"})->Delete(), arcCancelled);
  EXPECT_EQ(Records().size(), 6u);
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
}

// On a volume without short names the archive's path keeps its blank: the program gets it
// quoted as one argument for every operation, as adding always did.
TEST_F(ExternalTest, AnArchivePathWithABlankAndNoShortFormIsOneQuotedArgument) {
  CreateDirectoryW((Work / L"My Files").c_str(), nullptr);
  // Not there yet, so the system gives no short form for it.
  const std::wstring arc = Work / L"My Files\\x.arc";
  ASSERT_EQ(GetShortPath(arc), arc);
  WriteFileRaw(Src + L"\\a.txt", "a");
  for (const uint8_t type : {akZip, akRar, akAce, akLzh, akArj})
    for (const char op : {'x', 'd'}) {
      DeleteFileW(Log.c_str());
      auto c = Control(type, arc, {L"a.txt"});
      EXPECT_EQ(op == 'x' ? c->Extract() : c->Delete(), arcOk) << int(type) << op;
      const auto recs = Records();
      ASSERT_EQ(recs.size(), 1u);
      const std::wstring params = Params(recs[0]);
      EXPECT_NE(params.find(L" \"" + arc + L"\" "), std::wstring::npos) << int(type) << op << " " << WideToUtf8(params);
    }
}

// A program that failed (255: broken off; 1: an error) never puts what it wrote over a file
// the user has, even where every file is to be replaced without asking: those outputs stay in
// the staging folder, which the user is told of. A run that ended well replaces it.
TEST_F(ExternalTest, AFailedProgramNeverReplacesAnExistingFile) {
  const std::wstring arc = Work / L"x.rar";
  WriteFileRaw(arc, "x");
  const struct {
    const wchar_t* Exit;
    TArcResultCode Result;
    const char* After;
  } cases[] = {{L"255", arcCancelled, "mine"}, {L"1", arcProgramFailed, "mine"}, {L"0", arcOk, "theirs"}};
  SetEnvironmentVariableW(L"VELMO_ARCSTUB_WRITE", L"a.txt=theirs|new.txt=fresh");
  for (const auto& t : cases) {
    RemoveTree(Dest);
    CreateDirectoryW(Dest.c_str(), nullptr);
    WriteFileRaw(Dest + L"\\a.txt", "mine");
    SetFileAttributesW((Dest + L"\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    SetEnvironmentVariableW(L"VELMO_ARCSTUB_EXIT", t.Exit);
    const bool failed = t.Result != arcOk;
    if (failed) TMsgBoxSeam::Get().PushButton(0);
    {
      auto c = Control(akRar, arc, {L"a.txt", L"new.txt"});
      c->Overwrite = true;
      EXPECT_EQ(c->Extract(), t.Result) << WideToUtf8(t.Exit);
    }
    EXPECT_EQ(ReadFileRaw(Dest + L"\\a.txt"), t.After) << WideToUtf8(t.Exit);
    // What took no one's place is out.
    EXPECT_EQ(ReadFileRaw(Dest + L"\\new.txt"), "fresh") << WideToUtf8(t.Exit);
    const std::wstring stage = Dest + L"\\~velmo-extract", kept = Dest + L"\\~velmo-kept";
    if (failed) {
      ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u) << WideToUtf8(t.Exit);
      EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Text, ArcFill(30302, kept));
      EXPECT_EQ(ReadFileRaw(kept + L"\\a.txt"), "theirs");
      EXPECT_EQ(GetFileAttributesW(stage.c_str()), INVALID_FILE_ATTRIBUTES);
    } else {
      EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
      EXPECT_EQ(GetFileAttributesW(stage.c_str()), INVALID_FILE_ATTRIBUTES);
      // Nothing set aside is left beside it.
      EXPECT_EQ(FolderNames(Dest), (std::vector<std::wstring>{L"a.txt", L"new.txt"}));
    }
    TMsgBoxSeam::Get().Reset();
  }
  SetEnvironmentVariableW(L"VELMO_ARCSTUB_WRITE", nullptr);
}

// What the program wrote replaces a file only through the set-aside, whatever the answer's
// handler did: a read-only file answered "replace" is replaced, with nothing left beside it; a
// move that fails leaves the old file whole with its attribute; a folder under the name is
// never replaced (an error, the folder as it was), whether every file is replaced unasked or
// the answer was "replace".
TEST_F(ExternalTest, AStagedFileReplacesOnlyThroughTheSetAside) {
  const std::wstring arc = Work / L"x.rar";
  WriteFileRaw(arc, "x");
  SetEnvironmentVariableW(L"VELMO_ARCSTUB_WRITE", L"a.txt=theirs|new.txt=fresh");
  enum TWhat { kFile, kFileHeld, kFolder };
  const struct {
    TWhat What;
    bool Unasked;
    TArcResultCode Result;
  } cases[] = {{kFolder, false, arcErrorsShown}, {kFolder, true, arcErrorsShown}, {kFile, false, arcOk},
               {kFileHeld, false, arcWriteError}};
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << t.What << t.Unasked);
    TMsgBoxSeam::Get().Reset();
    RemoveTree(Dest);
    CreateDirectoryW(Dest.c_str(), nullptr);
    const std::wstring a = Dest + L"\\a.txt";
    if (t.What == kFolder) {
      CreateDirectoryW(a.c_str(), nullptr);
      WriteFileRaw(a + L"\\keep.txt", "kept");
      TMsgBoxSeam::Get().PushButton(0);
    } else {
      WriteFileRaw(a, "mine");
      SetFileAttributesW(a.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    HANDLE held = INVALID_HANDLE_VALUE;
    {
      auto c = Control(akRar, arc, {L"a.txt", L"new.txt"});
      c->Overwrite = t.Unasked;
      // The answer "replace" alone: the handler sets nothing aside.
      c->OnFileExists = [&](TGeneralArchiveControl*, bool& overwrite, double, int64_t, std::wstring&, bool&) {
        overwrite = true;
        if (t.What == kFileHeld)
          held = CreateFileW((Dest + L"\\~velmo-extract\\a.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      };
      EXPECT_EQ(c->Extract(), t.Result);
      if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    }
    // The staging folder could not go while the test held a file in it.
    if (t.What == kFileHeld) RemoveTree(Dest + L"\\~velmo-extract");
    EXPECT_EQ(ReadFileRaw(Dest + L"\\new.txt"), "fresh");
    EXPECT_EQ(FolderNames(Dest), (std::vector<std::wstring>{L"a.txt", L"new.txt"}));
    if (t.What == kFolder) {
      EXPECT_EQ(ReadFileRaw(a + L"\\keep.txt"), "kept");
      EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
      EXPECT_TRUE(!TMsgBoxSeam::Get().Shown.empty() &&
                  TMsgBoxSeam::Get().Shown[0].Text == ArcFill(10512, a, LoadMessageText(30201)));
    } else {
      EXPECT_EQ(ReadFileRaw(a), t.What == kFile ? "theirs" : "mine");
      if (t.What == kFileHeld) {
        EXPECT_NE(GetFileAttributesW(a.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
      }
      SetFileAttributesW(a.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
  TMsgBoxSeam::Get().Reset();
  SetEnvironmentVariableW(L"VELMO_ARCSTUB_WRITE", nullptr);
}

TEST_F(ExternalTest, MissingProgramShowsItsMessageAndGivesFour) {
  Options.Archivers[arZIP].ExtrPrg = Work / L"nothere.exe";
  const std::wstring arc = Work / L"x.zip";
  WriteFileRaw(arc, "x");
  TMsgBoxSeam::Get().PushButton(0);
  EXPECT_EQ(Control(akZip, arc, {L"a.txt"})->Extract(), arcProgramFailed);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_NE(TMsgBoxSeam::Get().Shown[0].Text.find(LoadMessageText(10701)), std::wstring::npos);
  EXPECT_NE(TMsgBoxSeam::Get().Shown[0].Text.find(L"nothere.exe"), std::wstring::npos);
}

TEST_F(ExternalTest, SqzAndOmpRunTheirProgramsByName) {
  wchar_t path[4096];
  GetEnvironmentVariableW(L"PATH", path, 4096);
  std::wstring old = path;
  SetEnvironmentVariableW(L"PATH", (StubDir() + L";" + old).c_str());
  const std::wstring arc = Work / L"x.sqz";
  WriteFileRaw(arc, "x");
  auto c = Control(akSqz, arc, {L"a.txt"});
  c->Overwrite = true;
  EXPECT_EQ(c->Extract(), arcOk);
  EXPECT_EQ(Control(akOmp, arc, {})->Extract(), arcOk);
  SetEnvironmentVariableW(L"PATH", old.c_str());
  auto recs = Records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_NE(recs[0].Cmd.find(L"sqz.exe\" e " + GetShortPath(arc) + L" @"), std::wstring::npos) << recs[0].Cmd;
  EXPECT_EQ(recs[0].List, "a.txt\r\n");
  EXPECT_NE(recs[1].Cmd.find(L"tomp.exe\" e " + GetShortPath(arc)), std::wstring::npos) << recs[1].Cmd;
  // Adding to or deleting from them is no success: the program cannot write them.
  EXPECT_EQ(Control(akSqz, arc, {L"a.txt"})->Add(), arcFailed);
  EXPECT_EQ(Control(akOmp, arc, {L"a.txt"})->Delete(), arcFailed);
  EXPECT_EQ(Control(akArc, arc, {L"a.txt"})->Add(), arcFailed);
  EXPECT_EQ(Control(akZoo, arc, {L"a.txt"})->Delete(), arcFailed);
}
#endif

// ---- Through the engine ----

namespace {
class EngineTest : public ArcCtrlTest {
 protected:
  void SetUp() override {
    ArcCtrlTest::SetUp();
    Src = Work / L"src";
    CreateDirectoryW(Src.c_str(), nullptr);
    CreateDirectoryW((Src + L"\\docs").c_str(), nullptr);
    WriteFileRaw(Src + L"\\a.txt", std::string(70000, 'a'));
    WriteFileRaw(Src + L"\\b.txt", "bee");
    WriteFileRaw(Src + L"\\docs\\c.txt", "sea");
    Out = Work / L"out";
  }
  TArcResultCode Add(uint8_t type, const std::wstring& archive, std::initializer_list<const wchar_t*> sel,
                     const std::wstring& password = L"") {
    auto c = CreateArchiveControl(type);
    c->ArchiveName = archive;
    c->SourceFolder = Src + L"\\";
    c->StorePaths = true;
    c->CompressionLevel = 3;
    c->Password = password;
    c->SetFileList(Lines(sel));
    return c->Add();
  }
  std::wstring Src, Out;
};
}  // namespace

TEST_F(EngineTest, ZipAddExtractAndDeleteRoundTrip) {
  const std::wstring arc = Work / L"t.zip";
  EXPECT_EQ(Add(akZip, arc, {L"a.txt", L"b.txt", L"docs\\"}), arcOk);
  auto names = ListNames(arc);
  EXPECT_EQ(names.count(L"a.txt"), 1u);
  EXPECT_EQ(names.count(L"docs\\c.txt") + names.count(L"docs/c.txt"), 1u);

  // Extraction reports through the hooks and asks before replacing a file.
  auto c = CreateArchiveControl(akZip);
  c->ArchiveName = arc;
  c->SetDestFolder(Out);
  c->StorePaths = true;
  std::vector<std::wstring> begun;
  int64_t lastTotal = -1;
  c->OnFileBegin = [&](TGeneralArchiveControl*, const std::wstring& n, int64_t size, int64_t) {
    if (size >= 0) begun.push_back(n);
  };
  c->OnProgress = [&](TGeneralArchiveControl*, int64_t total, int64_t) { lastTotal = total; };
  EXPECT_EQ(c->Extract(), arcOk);
  EXPECT_EQ(ReadFileRaw(Out + L"\\docs\\c.txt"), "sea");
  EXPECT_EQ(ReadFileRaw(Out + L"\\a.txt").size(), 70000u);
  EXPECT_EQ(begun.size(), 3u);
  EXPECT_GE(lastTotal, 0);

  WriteFileRaw(Out + L"\\b.txt", "old");
  auto again = CreateArchiveControl(akZip);
  again->ArchiveName = arc;
  again->SetDestFolder(Out);
  again->StorePaths = true;
  again->SetFileList(Lines({L"b.txt"}));
  int asked = 0;
  int64_t askedSize = -1;
  again->OnFileExists = [&](TGeneralArchiveControl*, bool& overwrite, double, int64_t size, std::wstring&, bool&) {
    ++asked;
    askedSize = size;
    overwrite = false;
  };
  EXPECT_EQ(again->Extract(), arcOk);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(askedSize, 3);
  EXPECT_EQ(ReadFileRaw(Out + L"\\b.txt"), "old");

  // Delete: entries that are there go; entries that are not give a failure.
  auto del = CreateArchiveControl(akZip);
  del->ArchiveName = arc;
  del->SetFileList(Lines({L"b.txt"}));
  EXPECT_EQ(del->Delete(), arcOk);
  names = ListNames(arc);
  EXPECT_EQ(names.count(L"b.txt"), 0u);
  EXPECT_EQ(names.count(L"a.txt"), 1u);
  auto none = CreateArchiveControl(akZip);
  none->ArchiveName = arc;
  none->SetFileList(Lines({L"nothere.txt"}));
  EXPECT_EQ(none->Delete(), arcFailed);
  EXPECT_EQ(ListNames(arc).size(), names.size());
}

// Entries picked in a panel are deleted by their own names: the same name spelt in other
// letter case, and the names a "?" would match, stay.
TEST_F(EngineTest, DeleteTakesThePickedEntryAlone) {
  const std::vector<arcfix::TFile> files = {
      {"README", "upper"}, {"readme", "lower"}, {"a?.txt", "mark"}, {"ab.txt", "plain"}};
  const struct {
    uint8_t Type;
    const wchar_t* Name;
  } kinds[] = {{akZip, L"n.zip"}, {akLzh, L"n.lzh"}};
  for (const auto& k : kinds) {
    for (const wchar_t* pick : {L"README", L"a?.txt"}) {
      const std::wstring arc = Work / k.Name;
      ASSERT_TRUE(WriteFileRaw(arc, k.Type == akZip ? arcfix::Zip(files) : arcfix::Lzh(files, 0)));
      ASSERT_EQ(ListNames(arc).size(), 4u) << k.Name;
      auto del = CreateArchiveControl(k.Type);
      del->ArchiveName = arc;
      del->SetFileList(Lines({pick}));
      EXPECT_EQ(del->Delete(), arcOk) << k.Name << L" " << pick;
      const auto names = ListNames(arc);
      EXPECT_EQ(names.size(), 3u) << k.Name << L" " << pick;
      EXPECT_EQ(names.count(pick), 0u) << k.Name << L" " << pick;
    }
  }
}

TEST_F(EngineTest, WrongOrWithheldPasswordIsNoSuccess) {
  const std::wstring arc = Work / L"p.zip";
  ASSERT_EQ(Add(akZip, arc, {L"b.txt"}, L"secret"), arcOk);
  ASSERT_EQ(ziptest::PasswordChecks(arc, "secret"), std::vector<bool>{true});
  const std::wstring wrong = ziptest::PasswordRejectedBy(arc);
  ASSERT_FALSE(wrong.empty());
  struct TCase {
    std::wstring Answer;
    TArcResultCode Expected;
  } cases[] = {{wrong, arcBadPassword}, {L"", arcCancelled}, {L"secret", arcOk}};
  for (const TCase& t : cases) {
    TTempDir out;
    auto c = CreateArchiveControl(akZip);
    c->ArchiveName = arc;
    c->SetDestFolder(out.Path());
    int asks = 0;
    c->OnAskPassword = [&](TGeneralArchiveControl*, const std::wstring& name, std::wstring& pw) {
      ++asks;
      EXPECT_EQ(name, L"b.txt");
      pw = t.Answer;
    };
    EXPECT_EQ(c->Extract(), t.Expected) << t.Answer;
    EXPECT_GE(asks, 1);
    EXPECT_EQ(ReadFileRaw(out / L"b.txt") == "bee", t.Expected == arcOk) << t.Answer;
  }
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
}

TEST_F(EngineTest, LzhAddsWithTheEngineAndExtracts) {
  const std::wstring arc = Work / L"t";  // no extension: the writer's default ".LZH"
  EXPECT_EQ(Add(akLzh, arc, {L"a.txt", L"docs\\"}), arcOk);
  const std::wstring lzh = Work / L"t.LZH";
  ASSERT_EQ(GetFileAttributesW(lzh.c_str()) != INVALID_FILE_ATTRIBUTES, true);
  auto c = CreateArchiveControl(akLzh);
  c->ArchiveName = lzh;
  c->SetDestFolder(Out);
  c->StorePaths = false;
  EXPECT_EQ(c->Extract(), arcOk);
  EXPECT_EQ(ReadFileRaw(Out + L"\\c.txt"), "sea");  // paths not restored
  EXPECT_EQ(ReadFileRaw(Out + L"\\a.txt").size(), 70000u);
}

TEST_F(EngineTest, EngineErrorsAskAndMarkTheResult) {
  // A damaged archive: the engine reports, the control asks (Skip) and the result says so.
  const std::wstring arc = Work / L"bad.zip";
  ASSERT_EQ(Add(akZip, arc, {L"a.txt"}), arcOk);
  std::string bytes = ReadFileRaw(arc);
  bytes[40] = static_cast<char>(bytes[40] ^ 0x55);  // inside the packed data
  bytes[41] = static_cast<char>(bytes[41] ^ 0x55);
  WriteFileRaw(arc, bytes);
  for (int i = 0; i < 4; ++i) TMsgBoxSeam::Get().PushButton(0);
  auto c = CreateArchiveControl(akZip);
  c->ArchiveName = arc;
  c->SetDestFolder(Out);
  EXPECT_EQ(c->Extract(), arcErrorsShown);
  ASSERT_FALSE(TMsgBoxSeam::Get().Shown.empty());
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Title.rfind(LoadMessageText(8) + L" ", 0), 0u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Buttons.size(), 3u);
}

TEST_F(EngineTest, TreeRunsTheControlForItsType) {
  THanArcTree tree;
  tree.CreateControl(akJar);
  ASSERT_NE(dynamic_cast<TJARArchiveControl*>(tree.Control.get()), nullptr);
  EXPECT_EQ(tree.Control->ArcType, akJar);
  const std::wstring arc = Work / L"t.jar";
  TStringList sel = Lines({L"b.txt"});
  EXPECT_EQ(tree.AddFiles(arc, Src + L"\\", sel), arcOk);
  tree.CreateControl(akJar);
  EXPECT_EQ(tree.ExtractFiles(arc, Out, sel), arcOk);
  EXPECT_EQ(tree.Control->DestFolder, Out + L"\\");
  EXPECT_EQ(ReadFileRaw(Out + L"\\b.txt"), "bee");
  tree.CreateControl(akJar);
  EXPECT_EQ(tree.DeleteFiles(arc, sel), arcOk);
  EXPECT_EQ(tree.Control->SourceFolder, Work.Path() + L"\\");
  tree.CreateControl(99);
  EXPECT_EQ(typeid(*tree.Control), typeid(TGeneralArchiveControl));
}

TEST_F(EngineTest, WritableFormatsAddAndExtractThroughTheirControls) {
  const struct {
    uint8_t Type;
    const wchar_t* Name;
    int Level;
  } cases[] = {{akTar, L"t.tar", 0}, {akCab, L"t.cab", 3}, {akBh, L"t.bh", 3}, {akJar, L"t.jar", 3}};
  for (const auto& t : cases) {
    auto add = CreateArchiveControl(t.Type);
    add->ArchiveName = Work / t.Name;
    add->SourceFolder = Src + L"\\";
    add->StorePaths = true;
    add->CompressionLevel = t.Level;
    add->SetFileList(Lines({L"b.txt", L"docs\\"}));
    ASSERT_EQ(add->Add(), arcOk) << t.Name;
    const std::wstring out = Work / (std::wstring(L"x_") + t.Name);
    auto ex = CreateArchiveControl(t.Type);
    ex->ArchiveName = add->ArchiveName;
    ex->SetDestFolder(out);
    ex->StorePaths = true;
    EXPECT_EQ(ex->Extract(), arcOk) << t.Name;
    EXPECT_EQ(ReadFileRaw(out + L"\\b.txt"), "bee") << t.Name;
    EXPECT_EQ(ReadFileRaw(out + L"\\docs\\c.txt"), "sea") << t.Name;
  }
  // One file as GZ keeps GZ, and the writer's name is taken.
  auto gz = CreateArchiveControl(akGz);
  gz->ArchiveName = Work / L"one.gz";
  gz->SourceFolder = Src + L"\\";
  gz->SetFileList(Lines({L"b.txt"}));
  ASSERT_EQ(gz->Add(), arcOk);
  EXPECT_EQ(GetFileAttributesW(gz->ArchiveName.c_str()) != INVALID_FILE_ATTRIBUTES, true) << gz->ArchiveName;
}

// A chosen name (a file or a folder) that no entry has is an error of its own, never a quiet
// success: the others come out, and each unmatched name is told once.
TEST_F(EngineTest, AChosenNameNoEntryHasIsAnError) {
  for (uint8_t type : {akTar, akZip, akLzh, akBh}) {
    SCOPED_TRACE(static_cast<int>(type));
    auto add = CreateArchiveControl(type);
    add->ArchiveName = Work / (L"m" + std::to_wstring(type) + L".arc");
    add->SourceFolder = Src + L"\\";
    add->StorePaths = true;
    add->CompressionLevel = 0;  // a plain TAR, not a .tgz
    add->SetFileList(Lines({L"b.txt", L"docs\\"}));
    ASSERT_EQ(add->Add(), arcOk);
    const std::wstring out = Work / (L"m" + std::to_wstring(type));
    for (bool strays : {false, true}) {
      SCOPED_TRACE(strays);
      TMsgBoxSeam::Get().Reset();
      for (int i = 0; i < 2; ++i) TMsgBoxSeam::Get().PushButton(0);
      auto ex = CreateArchiveControl(type);
      ex->ArchiveName = add->ArchiveName;
      ex->SetDestFolder(out);
      ex->StorePaths = true;
      ex->SetFileList(strays ? Lines({L"b.txt", L"gone.txt", L"docs\\", L"nodir\\"}) : Lines({L"b.txt", L"docs\\"}));
      EXPECT_EQ(ex->Extract(), strays ? arcErrorsShown : arcOk);
      const auto& shown = TMsgBoxSeam::Get().Shown;
      ASSERT_EQ(shown.size(), strays ? 2u : 0u);
      for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].Title, LoadMessageText(8) + L" " + std::to_wstring(zevNoEntryMatched));
        EXPECT_EQ(shown[i].Text.rfind(i == 0 ? L"gone.txt\r" : L"nodir\\\r", 0), 0u) << WideToUtf8(shown[i].Text);
      }
      EXPECT_EQ(ReadFileRaw(out + L"\\b.txt"), "bee");
      EXPECT_EQ(ReadFileRaw(out + L"\\docs\\c.txt"), "sea");
      DeleteFileW((out + L"\\b.txt").c_str());
      DeleteFileW((out + L"\\docs\\c.txt").c_str());
    }
  }
  TMsgBoxSeam::Get().Reset();
}

// An add onto a removable disk the user gives up on: a cancel before the first file of an
// archive kept as one file that would no longer fit its disk, and the second disk of a new
// set refused. Each ends as cancelled and no error is shown; the archive on the disk stays.
TEST_F(EngineTest, AnAddOntoARemovableDiskGivenUpOnEndsAsCancelled) {
  std::string noise(40000, '\0');
  uint32_t x = 5;
  for (char& ch : noise) ch = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  for (bool beforeFirst : {true, false}) {
    SCOPED_TRACE(beforeFirst ? "cancel before the first file" : "second disk refused");
    TMemFileSys fs;
    fs.ForceDirs(L"T:\\TEMP");
    fs.Put(L"C:\\SRC\\r0.bin", noise);
    auto run = [&](const std::function<void(TGeneralArchiveControl&)>& more) {
      auto c = CreateArchiveControl(akZip);
      c->Compressor->FileSys = &fs;
      c->ArchiveName = L"A:\\SET.ZIP";
      c->SourceFolder = L"C:\\SRC\\";
      c->CompressionLevel = 3;
      c->SetFileList(Lines({L"r0.bin"}));
      if (more) more(*c);
      return c->Add();
    };
    std::vector<uint8_t> old;
    if (beforeFirst) {
      fs.Put(L"C:\\SRC\\old.txt", std::string("old"));
      ASSERT_EQ(run([](TGeneralArchiveControl& c) { c.SetFileList(Lines({L"old.txt"})); }), arcOk);
      old = fs.Get(L"A:\\SET.ZIP");
      ASSERT_FALSE(old.empty());
    }
    fs.Volume.DriveType = 2;
    fs.Volume.TotalSpace = 60000;
    fs.Volume.FreeSpace = 25000;
    TMsgBoxSeam::Get().Reset();
    for (int i = 0; i < 3; ++i) TMsgBoxSeam::Get().PushButton(1);  // Cancel at a disk question
    const TArcResultCode r = run([&](TGeneralArchiveControl& c) {
      if (beforeFirst)
        c.OnFileBegin = [](TGeneralArchiveControl* s, const std::wstring&, int64_t, int64_t) {
          s->UserStop = true;
          s->SetCancel(true);
        };
    });
    EXPECT_EQ(r, arcCancelled);
    for (const auto& box : TMsgBoxSeam::Get().Shown)
      EXPECT_EQ(box.Title.rfind(LoadMessageText(8), 0), std::wstring::npos) << WideToUtf8(box.Title + L": " + box.Text);
    EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), beforeFirst ? 0u : 1u);
    if (beforeFirst) {
      EXPECT_EQ(fs.Get(L"A:\\SET.ZIP"), old);
    }
  }
  TMsgBoxSeam::Get().Reset();
}

// Extracting onto a drive that fills up: the full disk is shown, the result is a failure,
// and the file that did not fit is not left half written.
TEST_F(EngineTest, ZipExtractionOntoAFullDriveFailsAndLeavesNoHalfFile) {
  const std::wstring full = FullDiskDrive();
  if (full.empty()) GTEST_SKIP() << "no full drive in this run";
  std::string noise(600000, '\0');
  uint32_t x = 11;
  for (char& ch : noise) ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 23);
  WriteFileRaw(Src + L"\\noise.bin", noise);
  const std::wstring arc = Work / L"big.zip";
  ASSERT_EQ(Add(akZip, arc, {L"noise.bin"}), arcOk);
  const std::wstring target = full + L"\\zipout";
  TMsgBoxSeam::Get().PushButton(0);  // Skip
  auto c = CreateArchiveControl(akZip);
  c->ArchiveName = arc;
  c->SetDestFolder(target);
  EXPECT_EQ(c->Extract(), arcErrorsShown);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  if (!TMsgBoxSeam::Get().Shown.empty()) {
    EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Title, LoadMessageText(8) + L" " + std::to_wstring(zevDiskFull));
  }
  EXPECT_EQ(GetFileAttributesW((target + L"\\noise.bin").c_str()), INVALID_FILE_ATTRIBUTES);
  // The drive is left empty for the tests after this one, whatever happened here.
  DeleteFileW((target + L"\\noise.bin").c_str());
  RemoveDirectoryW(target.c_str());
}

// A compressed TAR takes the name NAME.TGZ beside NAME.TAR: an unrelated file of that name is
// replaced only when the user allows it, and what the run replaces (that file, and the TAR it
// was made from) goes the way the writer's DeleteOptions say: to the recycle bin by default,
// deleted outright with "delete". Cancel at the question ends the run as cancelled.
TEST_F(EngineTest, ATgzAsksBeforeTakingAFilesPlaceAndSendsWhatItReplacesByDeleteOptions) {
  struct TCase {
    const char* What;
    bool Allow;
    bool Final;
    bool Cancel;
  };
  for (const TCase& t : {TCase{"refused", false, false, false}, TCase{"to the bin", true, false, false},
                         TCase{"deleted", true, true, false}, TCase{"cancelled", false, false, true}}) {
    SCOPED_TRACE(t.What);
    TTempDir dir;
    const std::wstring tar = dir / L"x.tar", tgz = dir / L"x.TGZ";
    auto first = CreateArchiveControl(akTar);
    first->ArchiveName = tar;
    first->SourceFolder = Src + L"\\";
    first->CompressionLevel = 0;
    first->SetFileList(Lines({L"b.txt"}));
    ASSERT_EQ(first->Add(), arcOk);
    const std::string tarBytes = ReadFileRaw(tar);
    WriteFileRaw(tgz, "mine");
    TBinStandIn bin(dir / L"bin");
    auto c = CreateArchiveControl(akTar);
    c->ArchiveName = tar;
    c->SourceFolder = Src + L"\\";
    c->CompressionLevel = 3;
    c->SetFileList(Lines({L"a.txt"}));
    if (t.Final) c->Compressor->DeleteOptions = doFinal;
    std::vector<std::wstring> asked;
    c->OnFileExists = [&](TGeneralArchiveControl*, bool& overwrite, double, int64_t, std::wstring& name,
                          bool& cancel) {
      asked.push_back(name);
      overwrite = t.Allow;
      cancel = t.Cancel;
    };
    EXPECT_EQ(c->Add(), t.Cancel ? arcCancelled : arcOk);
    EXPECT_EQ(asked, std::vector<std::wstring>{tgz});
    if (t.Cancel) {
      // Nothing was done: both files stand as they were.
      EXPECT_EQ(ReadFileRaw(tgz), "mine");
      EXPECT_EQ(ReadFileRaw(tar), tarBytes);
      EXPECT_TRUE(bin.Sent.empty());
      continue;
    }
    if (!t.Allow) {
      // The file stays; the files went into the TAR, which stays uncompressed and was
      // replaced by its update like any archive.
      EXPECT_EQ(ReadFileRaw(tgz), "mine");
      EXPECT_EQ(ListNames(tar).size(), 2u);
      // It stepped aside under its own name beside the archive before the new one took the name.
      ASSERT_EQ(bin.Sent.size(), 1u);
      EXPECT_EQ(bin.Sent[0].rfind(dir.Path() + L"\\", 0), 0u);
      EXPECT_EQ(bin.Sent[0].substr(bin.Sent[0].find_last_of(L'\\') + 1), L"x.tar");
      EXPECT_EQ(ReadFileRaw(bin.Folder + L"\\x.tar"), tarBytes);
      continue;
    }
    const std::string packed = ReadFileRaw(tgz);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed.substr(0, 2), "\x1F\x8B");
    EXPECT_EQ(GetFileAttributesW(tar.c_str()), INVALID_FILE_ATTRIBUTES);
    if (t.Final) {
      EXPECT_TRUE(bin.Sent.empty());
    } else {
      EXPECT_EQ(bin.Sent.size(), 2u);
      EXPECT_EQ(ReadFileRaw(bin.Folder + L"\\x.TGZ"), "mine");
      EXPECT_EQ(ReadFileRaw(bin.Folder + L"\\x.tar"), tarBytes);
    }
    // It holds the TAR with the old entry and the new one.
    auto out = CreateArchiveControl(akGz);
    out->ArchiveName = tgz;
    out->SetDestFolder(dir / L"out");
    out->SetFileList(Lines({L"x.tar"}));
    EXPECT_EQ(out->Extract(), arcOk);
    auto names = ListNames(dir / L"out\\x.tar");
    EXPECT_EQ(names.count(L"a.txt"), 1u);
    EXPECT_EQ(names.count(L"b.txt"), 1u);
  }
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
}

// An ARJ set whose second volume is not there: the user answers the question for it with
// Cancel. The run ends as cancelled, and data.bin, which the first volume only began, is not
// left under its full name.
TEST_F(EngineTest, AnArjVolumeRefusedEndsAsCancelledAndLeavesNoPartOfTheFileItCut) {
  TTempDir in, out;
  CopyFileW(FixturePath(L"arjvol\\c.arj").c_str(), (in / L"c.arj").c_str(), FALSE);
  int asked = 0;
  TMsgBoxSeam::Get().OnShown = [&](TMsgDlgForm& box) {
    ++asked;
    box.Press(-1);
  };
  auto c = CreateArchiveControl(akArj);
  c->ArchiveName = in / L"c.arj";
  c->SetDestFolder(out.Path());
  EXPECT_EQ(static_cast<int>(c->Extract()), static_cast<int>(arcCancelled));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(FolderNames(out.Path()).empty());
  TMsgBoxSeam::Get().Reset();
}

// A ZIP cut into pieces, put in the drive one after the other under the one name, as the
// control's disk questions ask for them: each piece is asked for once, also the one that holds
// nothing but the middle of a file, and every file comes out whole. A piece the user will not
// put in stops the run: it ends as cancelled, and the file it cut leaves nothing behind.
TEST_F(EngineTest, ZipPiecesAskedForByTheDiskQuestionsEachOnce) {
  const std::vector<std::string> pieces = zipsplit::Pieces();
  const std::vector<std::wstring> questions{LoadMessageText(30254), ArcFill(30255, L"2"), LoadMessageText(30256)};
  struct TCase {
    const char* What;
    int GiveUpAt;  // the piece whose question is cancelled, 0 none
    TArcResultCode Result;
    std::vector<int> Asked;
  };
  for (const TCase& t : {TCase{"every piece put in", 0, arcOk, {1, 2, 3}},
                         TCase{"the second piece refused", 2, arcCancelled, {1, 2}}}) {
    SCOPED_TRACE(t.What);
    TTempDir drive, out;
    const std::wstring set = drive / L"set.zip";
    WriteFileRaw(set, pieces[2]);
    std::vector<int> asked;
    TMsgBoxSeam::Get().OnShown = [&](TMsgDlgForm& box) {
      const std::wstring text = box.Label->Caption();
      size_t piece = 0;
      while (piece < questions.size() && text.find(questions[piece]) == std::wstring::npos) ++piece;
      asked.push_back(piece < questions.size() ? static_cast<int>(piece) + 1 : 0);
      // A question asked over and over is given up on.
      if (piece == questions.size() || asked.size() > 6 || asked.back() == t.GiveUpAt) {
        box.Press(-1);
        return;
      }
      WriteFileRaw(set, pieces[piece]);
      box.Press(0);
    };
    auto c = CreateArchiveControl(akZip);
    c->ArchiveName = set;
    c->SetDestFolder(out.Path());
    EXPECT_EQ(static_cast<int>(c->Extract()), static_cast<int>(t.Result));
    EXPECT_EQ(asked, t.Asked);
    for (const auto& [name, data] : zipsplit::Files()) {
      // Given up on the second piece, only what lay wholly on the first came out.
      if (t.GiveUpAt && name != L"note.txt")
        EXPECT_EQ(GetFileAttributesW((out / name).c_str()), INVALID_FILE_ATTRIBUTES) << WideToUtf8(name);
      else
        EXPECT_EQ(ReadFileRaw(out / name), data) << WideToUtf8(name);
    }
    TMsgBoxSeam::Get().Reset();
  }
}
