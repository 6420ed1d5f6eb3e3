// Delete with real files: the permanent run answers its questions through the message box
// seam; the recycle bin is the shell's (a stand-in where the test needs the shell to stop
// half way). Descriptions and the folder tree cache follow only what really went.
#include "fileops/DelDlg.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <iostream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FailingRead.h"
#include "common/FolderLink.h"
#include "fileops/AttrDlg.h"
#include "fileops/RenDlg.h"
#include "fileops/frmSplit.h"
#include "common/TestUtil.h"
#include "shell/ShellTestUtil.h"
#include "panels/MCDTree.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "foundation/TextCodec.h"
#include "panels/MDescMan.h"
#include "panels/MFList.h"

namespace {
class DeleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options.ResetToDefaults();
    FSavedProgram = ProgramFolder;
    SetProgramFolder(FProgram.Path() + L"\\");
    CreateDirectoryW((FProgram.Path() + L"\\MCD").c_str(), nullptr);
    TMsgBoxSeam::Get().Reset();
    Dir = FDir.Path() + L"\\";
    FolderChangeRelay = [this](TFolderChangeKind k, const std::wstring& p, const std::wstring&) {
      Notices.push_back(std::to_wstring(static_cast<int>(k)) + L"|" + p);
    };
    // The shell of these tests has its bin (a stand-in, or the platform's, which is told to
    // ask before it deletes for good what it cannot take); a test of a disk without one says so.
    TDeleteForm::BinTakes = [](const std::wstring&) { return true; };
  }
  void TearDown() override {
    SetProgramFolder(FSavedProgram);
    Options.ResetToDefaults();
    FolderChangeRelay = nullptr;
    TMsgBoxSeam::Get().Reset();
    TDeleteForm::ShellFileOperation = [](SHFILEOPSTRUCTW& op) { return SHFileOperationW(&op); };
    TDeleteForm::BinTakes = FSavedBinTakes;
  }
  const std::function<bool(const std::wstring&)> FSavedBinTakes = TDeleteForm::BinTakes;
  // A form with the named entries of Dir, as the panel adds them.
  std::unique_ptr<TDeleteForm> Form(bool recycle, const std::vector<std::wstring>& names) {
    auto f = std::make_unique<TDeleteForm>(nullptr);
    f->Recycle = recycle;
    for (const auto& n : names) {
      WIN32_FIND_DATAW fd;
      EXPECT_TRUE(FindFirstSafe(Dir + n, fd)) << n;
      f->AddItem(Dir + n, fd.cAlternateFileName, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? -1 : 1,
                 static_cast<int32_t>(fd.dwFileAttributes));
    }
    return f;
  }
  bool Exists(const std::wstring& name) const {
    return GetFileAttributesW((Dir + name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  std::wstring Desc(const std::wstring& name) const {
    THanDescMan d(Dir);
    std::wstring t;
    d.GetDescription(name, L"", t);
    return t;
  }
  void Describe(const std::vector<std::wstring>& names) {
    THanDescMan d(Dir);
    for (const auto& n : names) d.SetDescription(n, L"", L"about " + n);
  }
  std::vector<std::wstring> Titles() const {
    std::vector<std::wstring> t;
    for (const auto& r : TMsgBoxSeam::Get().Shown) t.push_back(r.Title);
    return t;
  }
  TTempDir FProgram, FDir;
  std::wstring FSavedProgram, Dir;
  std::vector<std::wstring> Notices;
};

// Reads back whether the platform keeps the attribute on a file: Wine may not store every bit.
bool AttributeHolds(const std::wstring& path, DWORD bit) {
  SetFileAttributesW(path.c_str(), bit);
  bool holds = (GetFileAttributesW(path.c_str()) & bit) != 0;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return holds;
}
// Answers the shell's own question box of this thread with its Yes button (no: its No), and
// counts the boxes answered.
int ShellQuestions = 0;
BOOL CALLBACK PressShellButton(HWND w, LPARAM no) {
  wchar_t cls[32] = {};
  GetClassNameW(w, cls, 32);
  if (wcscmp(cls, L"#32770") == 0 && IsWindowVisible(w)) {
    ++ShellQuestions;
    for (int id : no ? std::vector<int>{IDNO, IDCANCEL} : std::vector<int>{IDYES, IDOK})
      if (HWND b = GetDlgItem(w, id)) {
        SendMessageW(b, BM_CLICK, 0, 0);
        break;
      }
  }
  return TRUE;
}
void CALLBACK AnswerShellQuestion(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), PressShellButton, 0); }
void CALLBACK RefuseShellQuestion(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), PressShellButton, 1); }
// A shell that walks into whatever folder it is handed, links too, and empties it: what a
// folder link must never be handed to.
void EmptyAndRemove(const std::wstring& path) {
  DWORD attr = GetFileAttributesW(path.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(path.c_str(), attr & FILE_ATTRIBUTE_DIRECTORY);
  if (!(attr & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (wcscmp(fd.cFileName, L".") != 0 && wcscmp(fd.cFileName, L"..") != 0) names.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  for (const auto& n : names) EmptyAndRemove(path + L"\\" + n);
  RemoveDirectoryW(path.c_str());
}
}  // namespace

TEST_F(DeleteTest, ProtectedFilesAndNonEmptyFoldersAreAskedAndNoKeepsThem) {
  WriteFileRaw(Dir + L"ro.txt", "ro");
  WriteFileRaw(Dir + L"plain.txt", "plain");
  MakeDirs(Dir + L"Full\\Deeper");
  WriteFileRaw(Dir + L"Full\\inside.txt", "inside");
  MakeDirs(Dir + L"Empty");
  MakeDirs(Dir + L"OnlyDesc");
  WriteFileRaw(Dir + L"OnlyDesc\\descript.ion", "x note\r\n");
  SetFileAttributesW((Dir + L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  Describe({L"ro.txt", L"plain.txt", L"Full", L"Empty"});
  {
    TMCDTreeMan tree(nullptr, Dir);
    tree.AddFolder(Dir + L"Empty");
    tree.AddFolder(Dir + L"Full");
  }
  Notices.clear();
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(daNo);  // ro.txt stays
  seam.PushButton(daNo);  // Full stays
  auto f = Form(false, {L"ro.txt", L"plain.txt", L"Full", L"Empty", L"OnlyDesc"});
  EXPECT_EQ(f->TotalFiles(), 1 + 1 + 1 + 0 + 1);  // an empty folder has no files to count
  EXPECT_EQ(f->Execute(), 2);  // ran to the end
  EXPECT_TRUE(Exists(L"ro.txt"));
  EXPECT_FALSE(Exists(L"plain.txt"));
  EXPECT_TRUE(Exists(L"Full\\inside.txt"));
  EXPECT_FALSE(Exists(L"Empty"));
  EXPECT_FALSE(Exists(L"OnlyDesc"));  // a descriptions file alone counts as empty: no question
  EXPECT_TRUE(f->Changed);
  ASSERT_EQ(Titles(), (std::vector<std::wstring>{LoadMessageText(10407), LoadMessageText(10408)}));
  EXPECT_NE(seam.Shown[0].Text.find(LoadMessageText(32107)), std::wstring::npos);
  EXPECT_EQ(seam.Shown[0].Buttons.size(), 4u);
  // Only what went loses its description and its tree node.
  EXPECT_EQ(Desc(L"ro.txt"), L"about ro.txt");
  EXPECT_EQ(Desc(L"Full"), L"about Full");
  EXPECT_EQ(Desc(L"plain.txt"), L"");
  EXPECT_EQ(Desc(L"Empty"), L"");
  EXPECT_EQ(Notices, (std::vector<std::wstring>{L"3|" + Dir + L"Empty", L"3|" + Dir + L"OnlyDesc"}));
  TMCDTreeMan tree(nullptr, Dir);
  EXPECT_NE(tree.Locate(Dir + L"Full", false), nullptr);
  EXPECT_EQ(tree.Locate(Dir + L"Empty", false), nullptr);
  SetFileAttributesW((Dir + L"ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(DeleteTest, AllAnswersAndTheKindWordOfEachProtectedFile) {
  MakeDirs(Dir + L"A\\Sub");
  WriteFileRaw(Dir + L"A\\Sub\\ro.txt", "1");
  WriteFileRaw(Dir + L"A\\hidden.txt", "2");
  WriteFileRaw(Dir + L"A\\sys.txt", "3");
  bool hiddenHolds = AttributeHolds(Dir + L"A\\hidden.txt", FILE_ATTRIBUTE_HIDDEN);
  bool systemHolds = AttributeHolds(Dir + L"A\\sys.txt", FILE_ATTRIBUTE_SYSTEM);
  SetFileAttributesW((Dir + L"A\\Sub\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW((Dir + L"A\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW((Dir + L"A\\sys.txt").c_str(), FILE_ATTRIBUTE_SYSTEM);
  MakeDirs(Dir + L"B");
  WriteFileRaw(Dir + L"B\\b.txt", "b");
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(daAll);  // every non-empty folder
  seam.PushButton(daYes);  // the first protected file only
  seam.PushButton(daAll);  // every later one
  auto f = Form(false, {L"A", L"B"});
  f->Execute();
  EXPECT_FALSE(Exists(L"A"));
  EXPECT_FALSE(Exists(L"B"));
  // One folder question, then the protected files asked until All.
  size_t expected = 1 + (hiddenHolds || systemHolds ? 2 : 1);
  EXPECT_EQ(seam.Shown.size(), expected);
  if (hiddenHolds && seam.Shown.size() > 1) {
    EXPECT_NE(seam.Shown[1].Text.find(LoadMessageText(32108)), std::wstring::npos) << "files come before sub-folders";
  }
  EXPECT_EQ(f->FilesDone(), 4);
}

TEST_F(DeleteTest, CancelEndsTheRunAndKeepsWhatIsLeft) {
  WriteFileRaw(Dir + L"1.txt", "1");
  WriteFileRaw(Dir + L"2.txt", "2");
  WriteFileRaw(Dir + L"3.txt", "3");
  SetFileAttributesW((Dir + L"2.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  Describe({L"1.txt", L"2.txt", L"3.txt"});
  TMsgBoxSeam::Get().PushButton(daCancel);
  auto f = Form(false, {L"1.txt", L"2.txt", L"3.txt"});
  EXPECT_EQ(f->Execute(), 1);  // stopped
  EXPECT_FALSE(Exists(L"1.txt"));
  EXPECT_TRUE(Exists(L"2.txt"));
  EXPECT_TRUE(Exists(L"3.txt"));
  EXPECT_EQ(Desc(L"1.txt"), L"");
  EXPECT_EQ(Desc(L"3.txt"), L"about 3.txt");
  SetFileAttributesW((Dir + L"2.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(DeleteTest, AFailedDeleteKeepsTheFileItsAttributesAndItsDescription) {
  WriteFileRaw(Dir + L"held.txt", "held");
  WriteFileRaw(Dir + L"after.txt", "after");
  SetFileAttributesW((Dir + L"held.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  Describe({L"held.txt"});
  HANDLE h = CreateFileW((Dir + L"held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(daYes);  // yes, delete the read-only file
  seam.PushButton(0);      // skip the error
  auto f = Form(false, {L"held.txt", L"after.txt"});
  EXPECT_EQ(f->Execute(), 2);
  CloseHandle(h);
  EXPECT_EQ(ReadFileRaw(Dir + L"held.txt"), "held");
  EXPECT_TRUE(GetFileAttributesW((Dir + L"held.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(Exists(L"after.txt"));
  EXPECT_EQ(Desc(L"held.txt"), L"about held.txt");
  ASSERT_EQ(seam.Shown.size(), 2u);
  EXPECT_NE(seam.Shown[1].Text.find(L"held.txt"), std::wstring::npos);
  EXPECT_EQ(seam.Shown[1].Buttons.size(), 3u);
  SetFileAttributesW((Dir + L"held.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(DeleteTest, AFolderWithAFileThatStaysStaysWithoutASecondQuestion) {
  MakeDirs(Dir + L"F");
  WriteFileRaw(Dir + L"F\\held.txt", "held");
  WriteFileRaw(Dir + L"F\\gone.txt", "gone");
  HANDLE h = CreateFileW((Dir + L"F\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(daYes);  // the folder is not empty: delete it
  seam.PushButton(1);      // skip all errors
  auto f = Form(false, {L"F"});
  f->Execute();
  CloseHandle(h);
  EXPECT_TRUE(Exists(L"F\\held.txt"));
  EXPECT_FALSE(Exists(L"F\\gone.txt"));
  EXPECT_EQ(seam.Shown.size(), 2u);
  EXPECT_FALSE(f->Changed);
}

TEST_F(DeleteTest, TheCurrentFolderIsDeleted) {
  MakeDirs(Dir + L"Cur\\In");
  WriteFileRaw(Dir + L"Cur\\In\\a.txt", "a");
  SetCurrentDirectoryW((Dir + L"Cur\\In").c_str());
  TMsgBoxSeam::Get().PushButton(daYes);
  auto f = Form(false, {L"Cur"});
  EXPECT_EQ(f->Execute(), 2);
  EXPECT_FALSE(Exists(L"Cur"));
  EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
}

TEST_F(DeleteTest, FolderLinksAreRemovedForGoodAsLinks) {
  // A link picked itself and one inside a picked folder: both go as links, never walked.
  MakeDirs(Dir + L"Cur");
  MakeDirs(Dir + L"Outside\\sub");
  WriteFileRaw(Dir + L"Outside\\keep.txt", "keep");
  WriteFileRaw(Dir + L"Outside\\sub\\deep.txt", "deep");
  const bool removable = TFolderLink::RemovableHere(FDir.Path());
  TFolderLink inner(Dir + L"Cur\\link", Dir + L"Outside");
  TFolderLink top(Dir + L"toplink", Dir + L"Outside");
  // A link to an empty, read-only folder: neither that folder nor its attributes may go.
  MakeDirs(Dir + L"Hollow");
  SetFileAttributesW((Dir + L"Hollow").c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
  TFolderLink hollow(Dir + L"hollowlink", Dir + L"Hollow");
  if (!inner.Ok() || !top.Ok() || !hollow.Ok()) GTEST_SKIP() << "the platform makes no folder link here";
  // The link counts as one item and is never walked for its target's files.
  auto counting = Form(false, {L"toplink"});
  EXPECT_EQ(counting->TotalFiles(), 1);
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(daYes);
  if (!removable) {
    seam.PushButton(0);  // skip: Cur\link
    seam.PushButton(0);  // skip: toplink
  }
  auto f = Form(false, {L"Cur", L"toplink", L"hollowlink"});
  EXPECT_EQ(f->Execute(), 2);
  EXPECT_EQ(ReadFileRaw(Dir + L"Outside\\keep.txt"), "keep");
  EXPECT_EQ(ReadFileRaw(Dir + L"Outside\\sub\\deep.txt"), "deep");
  EXPECT_EQ(GetFileAttributesW((Dir + L"Hollow").c_str()) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY),
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(seam.Shown[0].Title, LoadMessageText(10408));
  // A link to an empty folder goes everywhere, its folder stays.
  EXPECT_FALSE(Exists(L"hollowlink"));
  if (removable) {
    EXPECT_FALSE(Exists(L"Cur"));
    EXPECT_FALSE(Exists(L"toplink"));
    // Only the folder question was asked: a link is not a non-empty folder.
    EXPECT_EQ(seam.Shown.size(), 1u);
  } else {
    // The platform opens only what a link points to: each link stays, with an error naming it,
    // and so does the folder that holds one.
    EXPECT_TRUE(IsFolderLink(Dir + L"Cur\\link"));
    EXPECT_TRUE(IsFolderLink(Dir + L"toplink"));
    ASSERT_EQ(seam.Shown.size(), 3u);
    EXPECT_NE(seam.Shown[1].Text.find(Dir + L"Cur\\link"), std::wstring::npos);
    EXPECT_NE(seam.Shown[2].Text.find(Dir + L"toplink"), std::wstring::npos);
  }
  SetFileAttributesW((Dir + L"Hollow").c_str(), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(DeleteTest, DeletingTheDescriptionsFileDoesNotWriteItBack) {
  WriteFileRaw(Dir + L"a.txt", "a");
  WriteFileRaw(Dir + L"b.txt", "b");
  Describe({L"a.txt", L"b.txt"});
  TMsgBoxSeam::Get().PushButton(daYes);  // the descriptions file may be hidden
  auto f = Form(false, {L"a.txt", L"DESCRIPT.ION"});
  f->Execute();
  EXPECT_FALSE(Exists(L"a.txt"));
  EXPECT_FALSE(Exists(L"DESCRIPT.ION"));
}

TEST_F(DeleteTest, RecyclingReflectsOnlyWhatTheShellRemoved) {
  for (auto n : {L"1.txt", L"2.txt", L"3.txt"}) WriteFileRaw(Dir + n, "x");
  Describe({L"1.txt", L"2.txt", L"3.txt"});
  std::wstring from;
  TDeleteForm::ShellFileOperation = [&](SHFILEOPSTRUCTW& op) {
    EXPECT_EQ(op.wFunc, static_cast<UINT>(FO_DELETE));
    EXPECT_EQ(op.fFlags, static_cast<FILEOP_FLAGS>(FOF_ALLOWUNDO | FOF_NOERRORUI));
    for (const wchar_t* p = op.pFrom; *p; p += wcslen(p) + 1) from += std::wstring(p) + L"|";
    DeleteFileW((Dir + L"1.txt").c_str());
    op.fAnyOperationsAborted = TRUE;
    return 0;
  };
  auto f = Form(true, {L"1.txt", L"2.txt", L"3.txt"});
  EXPECT_EQ(f->TotalFiles(), 3);
  EXPECT_EQ(f->Execute(), 2);
  EXPECT_EQ(from, Dir + L"1.txt|" + Dir + L"2.txt|" + Dir + L"3.txt|");
  EXPECT_TRUE(f->Changed);
  EXPECT_EQ(Desc(L"1.txt"), L"");
  EXPECT_EQ(Desc(L"2.txt"), L"about 2.txt");
  EXPECT_EQ(Desc(L"3.txt"), L"about 3.txt");
}

TEST_F(DeleteTest, RecyclingAPickedFolderLinkRemovesOnlyTheLink) {
  // Each road to the recycle bin: the job itself, the panel's list, the panel tree's folder and
  // the folder manager's. The link goes; the folder it points to keeps every file.
  MakeDirs(Dir + L"Outside\\sub");
  WriteFileRaw(Dir + L"Outside\\keep.txt", "keep");
  WriteFileRaw(Dir + L"Outside\\sub\\deep.txt", "deep");
  std::vector<std::wstring> handed;
  TDeleteForm::ShellFileOperation = [&](SHFILEOPSTRUCTW& op) {
    for (const wchar_t* p = op.pFrom; *p; p += wcslen(p) + 1) {
      handed.push_back(p);
      EmptyAndRemove(p);
    }
    return 0;
  };
  const std::wstring link = Dir + L"link";
  // Where the platform opens only what a link points to, the link cannot go: it stays, and an
  // error names it.
  const bool removable = TFolderLink::RemovableHere(FDir.Path());
  const std::vector<std::pair<const char*, std::function<bool()>>> roads = {
      {"job with a file beside it",
       [&] {
         WriteFileRaw(Dir + L"plain.txt", "plain");
         auto f = Form(true, {L"link", L"plain.txt"});
         EXPECT_EQ(f->Execute(), removable ? 1 : 2);
         EXPECT_FALSE(Exists(L"plain.txt"));  // the rest still goes to the shell
         EXPECT_EQ(handed, (std::vector<std::wstring>{Dir + L"plain.txt"}));
         EXPECT_TRUE(f->Changed);
         return removable;
       }},
      {"panel list",
       [&] {
         TMFList list(1);
         list.Path = FDir.Path();
         list.Refresh();
         for (int i = 0; i < list.Count(); ++i)
           if (list.ItemName(i) == L"link") list.ItemIndex = i;
         return DeleteListItems(list, false);
       }},
      {"panel tree", [&] { return DeleteFolderPath(link, false); }},
      {"folder manager", [&] { return DeleteFolderJob(nullptr, link, L"", true); }},
  };
  for (const auto& [name, road] : roads) {
    SCOPED_TRACE(name);
    handed.clear();
    TMsgBoxSeam::Get().Reset();
    TFolderLink made(link, Dir + L"Outside");
    if (!made.Ok()) GTEST_SKIP() << "the platform makes no folder link here";
    TMsgBoxSeam::Get().PushButton(0);                    // the question asked before a link goes: yes
    if (!removable) TMsgBoxSeam::Get().PushButton(0);
    EXPECT_EQ(road(), removable);
    for (const auto& h : handed) EXPECT_NE(h, link);
    EXPECT_EQ(ReadFileRaw(Dir + L"Outside\\keep.txt"), "keep");
    EXPECT_EQ(ReadFileRaw(Dir + L"Outside\\sub\\deep.txt"), "deep");
    ASSERT_FALSE(TMsgBoxSeam::Get().Shown.empty());
    EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Title, LoadMessageText(10401)) << "the link went unasked";
    if (removable) {
      EXPECT_FALSE(Exists(L"link"));
      EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
    } else {
      EXPECT_TRUE(IsFolderLink(link));
      ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 2u);
      EXPECT_NE(TMsgBoxSeam::Get().Shown[1].Text.find(link), std::wstring::npos);
    }
  }
}

TEST_F(DeleteTest, RecyclingThroughTheShell) {
  WriteFileRaw(Dir + L"bin.txt", "bin");
  MakeDirs(Dir + L"BinFolder");
  WriteFileRaw(Dir + L"BinFolder\\in.txt", "in");
  // The shell asks its own confirmation: answered Yes by its own button.
  UINT_PTR timer = SetTimer(nullptr, 0, 50, AnswerShellQuestion);
  auto f = Form(true, {L"bin.txt", L"BinFolder"});
  int result = f->Execute();
  KillTimer(nullptr, timer);
  EXPECT_FALSE(Exists(L"bin.txt"));
  EXPECT_FALSE(Exists(L"BinFolder"));
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(f->Changed);
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
}

TEST_F(DeleteTest, RecyclingALinkWithTheRealShellKeepsWhatItPointsTo) {
  MakeDirs(Dir + L"Outside\\sub");
  WriteFileRaw(Dir + L"Outside\\keep.txt", "keep");
  WriteFileRaw(Dir + L"Outside\\sub\\deep.txt", "deep");
  WriteFileRaw(Dir + L"bin.txt", "bin");
  const bool removable = TFolderLink::RemovableHere(FDir.Path());
  TFolderLink link(Dir + L"link", Dir + L"Outside");
  if (!link.Ok()) GTEST_SKIP() << "the platform makes no folder link here";
  TMsgBoxSeam::Get().PushButton(0);                   // the question asked before a link goes: yes
  if (!removable) TMsgBoxSeam::Get().PushButton(0);  // the link stays: its error
  UINT_PTR timer = SetTimer(nullptr, 0, 50, AnswerShellQuestion);
  auto f = Form(true, {L"link", L"bin.txt"});
  int result = f->Execute();
  KillTimer(nullptr, timer);
  EXPECT_EQ(result, removable ? 1 : 2);
  EXPECT_EQ(IsFolderLink(Dir + L"link"), !removable);
  EXPECT_FALSE(Exists(L"bin.txt"));
  EXPECT_EQ(ReadFileRaw(Dir + L"Outside\\keep.txt"), "keep");
  EXPECT_EQ(ReadFileRaw(Dir + L"Outside\\sub\\deep.txt"), "deep");
}

TEST_F(DeleteTest, TheListCommandAsksBeforeDeletingForGood) {
  WriteFileRaw(Dir + L"a.txt", "a");
  WriteFileRaw(Dir + L"b.txt", "b");
  TMFList list(1);
  list.Path = FDir.Path();
  list.Refresh();
  int a = -1, b = -1;
  for (int i = 0; i < list.Count(); ++i) {
    if (list.ItemName(i) == L"a.txt") a = i;
    if (list.ItemName(i) == L"b.txt") b = i;
  }
  list.ItemIndex = a;
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(1);  // No
  EXPECT_FALSE(DeleteListItems(list, true));
  EXPECT_TRUE(Exists(L"a.txt"));
  ASSERT_EQ(seam.Shown.size(), 1u);
  EXPECT_EQ(seam.Shown[0].Title, LoadMessageText(10401));
  EXPECT_NE(seam.Shown[0].Text.find(Dir + L"a.txt"), std::wstring::npos);
  EXPECT_EQ(seam.Shown[0].DefaultIdx, 1);  // No unless the option says Yes
  seam.Reset();
  Options.DeleteAtYes = true;
  list.SetSelected(a, true);
  list.SetSelected(b, true);
  seam.PushButton(0);
  EXPECT_TRUE(DeleteListItems(list, true));
  EXPECT_EQ(seam.Shown[0].Text, LoadMessageText(10803));
  EXPECT_EQ(seam.Shown[0].DefaultIdx, 0);
  EXPECT_FALSE(Exists(L"a.txt"));
  EXPECT_FALSE(Exists(L"b.txt"));
}


TEST_F(DeleteTest, RecyclingAFolderThatHoldsALinkKeepsWhatTheLinkPointsTo) {
  // The platform's shell, handed a folder that holds a link, walks into the link and empties
  // what it points to: that is why a folder is never handed over with a link inside.
  MakeDirs(Dir + L"Probe\\inner");
  MakeDirs(Dir + L"ProbeTarget");
  WriteFileRaw(Dir + L"ProbeTarget\\lost.txt", "lost?");
  bool shellWalksIn = false;
  {
    TFolderLink probeLink(Dir + L"Probe\\inner\\link", Dir + L"ProbeTarget");
    if (!probeLink.Ok()) GTEST_SKIP() << "the platform makes no folder link here";
    const std::wstring from = Dir + L"Probe" + std::wstring(2, L'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // Told to warn first: a question here means its bin could not take the folder and it
    // would delete it for good, walking into the link (answered no: nothing goes).
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING | FOF_SILENT | FOF_NOERRORUI;
    ShellQuestions = 0;
    UINT_PTR timer = SetTimer(nullptr, 0, 50, RefuseShellQuestion);
    SHFileOperationW(&op);
    KillTimer(nullptr, timer);
    shellWalksIn = !Exists(L"ProbeTarget\\lost.txt");
    std::cout << "[ NOTE     ] the shell's bin " << (ShellQuestions > 0 ? "cannot take" : "takes")
              << " a folder here; without the warning it would have deleted it for good\n";
  }
  std::cout << "[ NOTE     ] the shell " << (shellWalksIn ? "empties" : "keeps") << " what a link inside a recycled folder points to\n";

  MakeDirs(Dir + L"Outside\\sub");
  WriteFileRaw(Dir + L"Outside\\keep.txt", "keep");
  WriteFileRaw(Dir + L"Outside\\sub\\deep.txt", "deep");
  MakeDirs(Dir + L"Box\\inner");
  WriteFileRaw(Dir + L"Box\\own.txt", "own");
  TFolderLink link(Dir + L"Box\\inner\\link", Dir + L"Outside");
  ASSERT_TRUE(link.Ok());
  TMsgBoxSeam::Get().PushButton(0);  // the question asked before a link goes: yes
  TMsgBoxSeam::Get().PushButton(0);  // should the link stay: its error
  UINT_PTR timer = SetTimer(nullptr, 0, 50, AnswerShellQuestion);
  auto f = Form(true, {L"Box"});
  f->Execute();
  KillTimer(nullptr, timer);
  EXPECT_EQ(ReadFileRaw(Dir + L"Outside\\keep.txt"), "keep");
  EXPECT_EQ(ReadFileRaw(Dir + L"Outside\\sub\\deep.txt"), "deep");
  if (Exists(L"Box")) {
    // The link could not go by itself: the folder was not handed over, and that is said.
    ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 2u);
    EXPECT_NE(TMsgBoxSeam::Get().Shown[1].Text.find(Dir + L"Box\\inner\\link"), std::wstring::npos);
    EXPECT_EQ(ReadFileRaw(Dir + L"Box\\own.txt"), "own");
  } else {
    EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  }
}

TEST_F(DeleteTest, ALinkInsideARecycledFolderGoesOnlyAfterTheUsersYesAskedOnce) {
  // The real shell; any question of its own is answered No, so the one yes that counts is the
  // one asked before a link is removed. No keeps everything, the links too; yes sends the
  // folder to the bin with no second question, and what the link points to stays whole.
  struct TCase {
    const char* What;
    int Answer;
  } cases[] = {{"no", 1}, {"yes", 0}};
  const bool removable = TFolderLink::RemovableHere(FDir.Path());
  MakeDirs(Dir + L"Outside\\sub");
  WriteFileRaw(Dir + L"Outside\\keep.txt", "keep");
  WriteFileRaw(Dir + L"Outside\\sub\\deep.txt", "deep");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    MakeDirs(Dir + L"Box\\inner");
    WriteFileRaw(Dir + L"Box\\own.txt", "own");
    TFolderLink link(Dir + L"Box\\inner\\link", Dir + L"Outside");
    if (!link.Ok()) GTEST_SKIP() << "the platform makes no folder link here";
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(c.Answer);
    if (!removable) seam.PushButton(0);  // the link stays: its error
    ShellQuestions = 0;
    UINT_PTR timer = SetTimer(nullptr, 0, 50, RefuseShellQuestion);
    auto f = Form(true, {L"Box"});
    const int result = f->Execute();
    KillTimer(nullptr, timer);
    ASSERT_FALSE(seam.Shown.empty()) << "nothing asked before the links went";
    EXPECT_EQ(seam.Shown[0].Title, LoadMessageText(10401));
    EXPECT_EQ(seam.Shown[0].Text, FormatText(LoadMessageText(10551), {Dir + L"Box"}));
    EXPECT_EQ(ReadFileRaw(Dir + L"Outside\\keep.txt"), "keep");
    EXPECT_EQ(ReadFileRaw(Dir + L"Outside\\sub\\deep.txt"), "deep");
    if (c.Answer == 1) {
      EXPECT_EQ(result, 2);
      EXPECT_TRUE(IsFolderLink(Dir + L"Box\\inner\\link")) << "the link went after a no";
      EXPECT_EQ(ReadFileRaw(Dir + L"Box\\own.txt"), "own");
      EXPECT_FALSE(f->Changed);
    } else if (removable && ShellQuestions == 0) {
      EXPECT_FALSE(Exists(L"Box")) << "the folder stayed: the shell asked a second time";
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(f->Changed);
    } else if (removable) {
      // The shell's bin could not take it: it asked before deleting it for good (answered
      // no), which is its only question; the folder keeps what it holds.
      EXPECT_EQ(ReadFileRaw(Dir + L"Box\\own.txt"), "own");
    }
    if (Exists(L"Box\\inner\\link")) RemoveFolderLink(Dir + L"Box\\inner\\link");
    RemoveTree(Dir + L"Box");
  }
}

TEST_F(DeleteTest, WhereTheBinCannotTakeTheItemsTheQuestionIsOfAPermanentDelete) {
  // The shell would delete for good what its bin cannot take: it is never handed those items.
  // The user is asked about a permanent delete; no keeps everything, yes deletes here.
  struct TCase {
    const char* What;
    int Answer;
  } cases[] = {{"no", 1}, {"yes", 0}};
  int shellCalls = 0;
  TDeleteForm::ShellFileOperation = [&](SHFILEOPSTRUCTW&) { return ++shellCalls, 0; };
  TDeleteForm::BinTakes = [](const std::wstring&) { return false; };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileRaw(Dir + L"a.txt", "a");
    MakeDirs(Dir + L"Folder\\sub");
    WriteFileRaw(Dir + L"Folder\\sub\\in.txt", "in");
    Describe({L"a.txt"});
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(c.Answer);
    seam.PushButton(0);  // yes: the folder that is not empty
    auto f = Form(true, {L"a.txt", L"Folder"});
    f->Execute();
    EXPECT_EQ(shellCalls, 0);
    ASSERT_FALSE(seam.Shown.empty());
    EXPECT_EQ(seam.Shown[0].Text, LoadMessageText(10561));
    EXPECT_EQ(Exists(L"a.txt"), c.Answer == 1);
    EXPECT_EQ(Exists(L"Folder\\sub\\in.txt"), c.Answer == 1);
    EXPECT_EQ(Desc(L"a.txt"), c.Answer == 1 ? L"about a.txt" : L"");
    EXPECT_EQ(f->Changed, c.Answer == 0);
  }
}

TEST_F(DeleteTest, TheShellToldToAskNothingIsAlwaysToldToWarnBeforeDeletingForGood) {
  // Told to ask nothing and not to warn, the shell deletes for good whatever its bin cannot
  // take: the call made after the question asked here about a link, and every retry of an
  // item the first call left.
  MakeDirs(Dir + L"Outside");
  WriteFileRaw(Dir + L"Outside\\keep.txt", "keep");
  MakeDirs(Dir + L"Box\\inner");
  TFolderLink link(Dir + L"Box\\inner\\link", Dir + L"Outside");
  if (!link.Ok()) GTEST_SKIP() << "the platform makes no folder link here";
  const bool removable = TFolderLink::RemovableHere(FDir.Path());
  WriteFileRaw(Dir + L"a.txt", "a");
  WriteFileRaw(Dir + L"b.txt", "b");
  struct TCase {
    const char* What;
    std::vector<std::wstring> Names;
    int Answers;  // yes to the question of ours, skip to each error told
  } cases[] = {{"after the question about a link", {L"Box"}, 2}, {"the retries", {L"a.txt", L"b.txt"}, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Names[0] == L"Box" && !removable) continue;  // the folder is kept from the shell
    std::vector<FILEOP_FLAGS> flags;
    TDeleteForm::ShellFileOperation = [&](SHFILEOPSTRUCTW& op) {
      flags.push_back(op.fFlags);
      return 0x78;  // nothing taken, an error
    };
    TMsgBoxSeam::Get().Reset();
    for (int i = 0; i < c.Answers; ++i) TMsgBoxSeam::Get().PushButton(0);
    Form(true, c.Names)->Execute();
    ASSERT_FALSE(flags.empty());
    for (FILEOP_FLAGS f : flags) {
      EXPECT_TRUE(f & FOF_ALLOWUNDO);
      if (f & FOF_NOCONFIRMATION) {
        EXPECT_TRUE(f & FOF_WANTNUKEWARNING) << std::hex << f;
      }
    }
  }
}

TEST_F(DeleteTest, ARecycleFromADiskTheTrashCannotTakeNeverDeletesWithoutAWord) {
  // A second file system mapped as a drive: the platform's trash cannot take what is there. A
  // folder with a file and a nested link and a plain folder (with a file held open by another
  // program beside them, or not), every question of the shell answered no: each item is still
  // there, or the user was asked about a permanent delete and said no.
  const std::wstring drive = FullDiskDrive();
  if (drive.empty()) GTEST_SKIP() << "no second file system mapped as a drive";
  const std::wstring there = drive + L"\\recycle";
  TDeleteForm::BinTakes = FSavedBinTakes;  // the platform's own answer
  MakeDirs(Dir + L"Outside");
  WriteFileRaw(Dir + L"Outside\\keep.txt", "keep");
  const bool binTakes = TDeleteForm::BinTakes(there);
  std::cout << "[ NOTE     ] the recycle bin of " << WideToUtf8(drive) << " is " << (binTakes ? "" : "not ")
            << "counted on\n";
  struct TCase {
    const char* What;
    bool Held;
  } cases[] = {{"two folders", false}, {"a held file and two folders", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    MakeDirs(there + L"\\Box\\inner");
    MakeDirs(there + L"\\Plain");
    WriteFileRaw(there + L"\\Box\\own.txt", "own");
    WriteFileRaw(there + L"\\Plain\\plain.txt", "plain");
    WriteFileRaw(there + L"\\held.txt", "held");
    auto link = std::make_unique<TFolderLink>(there + L"\\Box\\inner\\link", Dir + L"Outside");
    if (!link->Ok()) GTEST_SKIP() << "the platform makes no folder link here";
    HANDLE held = c.Held ? CreateFileW((there + L"\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr)
                         : INVALID_HANDLE_VALUE;
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    // Ours: about a permanent delete (no), or before the links go (yes: then the shell's own
    // questions decide, and each is answered no).
    seam.PushButton(binTakes ? 0 : 1);
    for (int i = 0; i < 3; ++i) seam.PushButton(0);  // any error told: skip
    auto f = std::make_unique<TDeleteForm>(nullptr);
    for (const wchar_t* n : {L"held.txt", L"Box", L"Plain"}) {
      if (!c.Held && std::wstring(n) == L"held.txt") continue;
      const DWORD attr = GetFileAttributesW((there + L"\\" + n).c_str());
      f->AddItem(there + L"\\" + n, L"", (attr & FILE_ATTRIBUTE_DIRECTORY) ? -1 : 1, static_cast<int32_t>(attr));
    }
    UINT_PTR timer = SetTimer(nullptr, 0, 50, RefuseShellQuestion);
    f->Execute();
    KillTimer(nullptr, timer);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    ASSERT_FALSE(seam.Shown.empty());
    const bool askedPermanent = seam.Shown[0].Text == LoadMessageText(10561);
    EXPECT_EQ(askedPermanent, !binTakes);
    EXPECT_EQ(ReadFileRaw(Dir + L"Outside\\keep.txt"), "keep");
    EXPECT_EQ(ReadFileRaw(there + L"\\Box\\own.txt"), "own") << "gone without a word";
    EXPECT_EQ(ReadFileRaw(there + L"\\Plain\\plain.txt"), "plain") << "gone without a word";
    EXPECT_EQ(ReadFileRaw(there + L"\\held.txt"), "held");
    link.reset();
    RemoveTree(there);
  }
}

TEST_F(DeleteTest, ADescriptionFileReadOnlyInPartIsNotWrittenBackByADelete) {
  std::vector<std::wstring> names;
  for (int i = 0; i < 12; ++i) names.push_back(L"file" + std::to_wstring(i) + L".txt");
  for (const auto& n : names) WriteFileRaw(Dir + n, "x");
  Describe(names);
  const std::string before = ReadFileRaw(Dir + L"DESCRIPT.ION");
  {
    TFailingRead broken(Dir + L"DESCRIPT.ION");
    // Its record is among the first bytes, the only ones read (the file lists names from last).
    Form(false, {L"file9.txt"})->Execute();
    EXPECT_GT(broken.Broken(), 0);
  }
  EXPECT_FALSE(Exists(L"file9.txt"));
  EXPECT_EQ(ReadFileRaw(Dir + L"DESCRIPT.ION"), before);
}

// A name that ends in a dot or a blank, made by another system beside the file whose name it
// reads as: every operation run from the panel on it refuses it and leaves both files as they
// were. The odd names are made by the host, since the platform's calls cannot make them.
class TrailingDotTest : public DeleteTest {
 protected:
  // The bytes of a file of the test's folder as the host reads them (a copy under a plain name).
  std::string HostBytes(const std::string& name) {
    DeleteFileW((FProbe.Path() + L"\\copy").c_str());
    RunHost("cp " + ShellQuote(HostPath(FDir.Path()) + "/" + name) + " " + ShellQuote(HostPath(FProbe.Path()) + "/copy"));
    return ReadFileRaw(FProbe.Path() + L"\\copy");
  }
  TTempDir FOut, FProbe;
};

TEST_F(TrailingDotTest, NoOperationOnANameEndingInADotOrBlankReachesTheFileItReadsAs) {
  const std::string host = HostPath(FDir.Path());
  if (host.empty()) GTEST_SKIP() << "no host paths here";
  struct Case {
    const char* What;
    std::function<void(TMFList& list, int index)> Run;
  } cases[] = {
      {"delete for good",
       [](TMFList& list, int) {
         TMsgBoxSeam::Get().PushButton(0);  // yes, delete
         DeleteListItems(list, true);
       }},
      {"recycle", [](TMFList& list, int) { DeleteListItems(list, false); }},
      {"rename",
       [](TMFList& list, int index) {
         const TFileBoxItem& item = *list.GetItem(index);
         TRenameForm form(nullptr);
         form.AddItem(item.Name, item.Ext, false, static_cast<uint32_t>(item.Attr), list.Path, item.Time, item.Size,
                      item.ShortName);
         form.RenameOne(0, L"renamed.txt", false, false);
       }},
      {"attributes",
       [](TMFList& list, int) {
         ChangeListAttributes(list, [](TAttrForm& form) {
           TAttrForm::SetCheckState(form.NewBox[1], BST_CHECKED);  // read-only on
           PostMessageW(form.ChangeAllBtn->Handle(), BM_CLICK, 0, 0);
         });
       }},
      {"split with its source deleted",
       [this](TMFList& list, int index) {
         Options.SplitSrcRemove = true;
         TJoinCrcState state;
         bool deleted = false;
         RunSplitCombine(nullptr, smSplit, list.Path + list.ItemName(index), FOut.Path() + L"\\report.001", 100, 0,
                         state, deleted);
       }},
  };
  for (const char* odd : {"report.", "report "}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.What) + " on \"" + odd + "\"");
      TMsgBoxSeam::Get().Reset();
      for (int i = 0; i < 4; ++i) TMsgBoxSeam::Get().PushButton(0);  // the refusal: skip
      WriteFileRaw(Dir + L"report", "the real report, 300 bytes long" + std::string(270, 'r'));
      RunHost("printf 'the odd one' > " + ShellQuote(host + "/" + odd));
      ASSERT_EQ(HostBytes(odd), "the odd one");
      const DWORD attrBefore = GetFileAttributesW((Dir + L"report").c_str());
      TMFList list(1);
      list.Path = IncludeTrailingBackslash(FDir.Path());
      list.Refresh();
      const int index = list.IndexOfName(Utf8ToWide(odd));
      ASSERT_GE(index, 0) << "the panel does not list the odd name as it is";
      list.ItemIndex = index;
      if (c.Run) c.Run(list, index);
      EXPECT_EQ(ReadFileRaw(Dir + L"report"), "the real report, 300 bytes long" + std::string(270, 'r'));
      EXPECT_EQ(GetFileAttributesW((Dir + L"report").c_str()), attrBefore);
      EXPECT_EQ(HostBytes(odd), "the odd one");
      EXPECT_EQ(FolderNames(FDir.Path()), (std::vector<std::wstring>{L"report", Utf8ToWide(odd)}));
      EXPECT_TRUE(FolderNames(FOut.Path()).empty());
      EXPECT_FALSE(TMsgBoxSeam::Get().Shown.empty()) << "the refusal was not said";
      SetFileAttributesW((Dir + L"report").c_str(), FILE_ATTRIBUTE_NORMAL);
      RunHost("rm -f " + ShellQuote(host + "/" + odd) + " " + ShellQuote(host + "/report"));
    }
  }
}

TEST_F(TrailingDotTest, ARecycleRetryTakesOnlyWhatTheShellWasGiven) {
  // "report." picked beside an unpicked "report", with a file held open in the same pick: the
  // shell's call fails on the held file and what it left is tried again, but never the
  // refused name, which every call reads as "report".
  const std::string host = HostPath(FDir.Path());
  if (host.empty()) GTEST_SKIP() << "no host paths here";
  const std::string real = "the real report, 300 bytes long" + std::string(270, 'r');
  WriteFileRaw(Dir + L"report", real);
  RunHost("printf 'the odd one' > " + ShellQuote(host + "/report."));
  ASSERT_EQ(HostBytes("report."), "the odd one");
  WriteFileRaw(Dir + L"held.txt", "held");
  HANDLE h = CreateFileW((Dir + L"held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto& seam = TMsgBoxSeam::Get();
  for (int i = 0; i < 3; ++i) seam.PushButton(0);  // the refusal, the held file's error: skip
  auto f = std::make_unique<TDeleteForm>(nullptr);
  f->AddItem(Dir + L"held.txt", L"", 1, FILE_ATTRIBUTE_ARCHIVE);
  f->AddItem(Dir + L"report.", L"", 1, FILE_ATTRIBUTE_ARCHIVE);
  UINT_PTR timer = SetTimer(nullptr, 0, 50, AnswerShellQuestion);
  f->Execute();
  KillTimer(nullptr, timer);
  CloseHandle(h);
  EXPECT_EQ(ReadFileRaw(Dir + L"report"), real);
  EXPECT_EQ(HostBytes("report."), "the odd one");
  EXPECT_EQ(ReadFileRaw(Dir + L"held.txt"), "held");
  EXPECT_FALSE(seam.Shown.empty()) << "the refusal was not said";
  RunHost("rm -f " + ShellQuote(host + "/report."));
}

TEST_F(DeleteTest, AFileHeldOpenByAnotherProgramStaysAndTheFailureIsToldWithItsReason) {
  struct TCase {
    const char* Way;
    bool Recycle;
  } cases[] = {{"to the recycle bin", true}, {"for good", false}};
  for (const TCase& c : cases) {
    WriteFileRaw(Dir + L"held.txt", "held");
    WriteFileRaw(Dir + L"after.txt", "after");
    // Held open as another program holds it: reading and writing shared, deleting not.
    HANDLE h = CreateFileW((Dir + L"held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(0);  // skip
    UINT_PTR timer = c.Recycle ? SetTimer(nullptr, 0, 50, AnswerShellQuestion) : 0;
    auto f = Form(c.Recycle, {L"held.txt", L"after.txt"});
    EXPECT_EQ(f->Execute(), 2) << c.Way;
    if (timer) KillTimer(nullptr, timer);
    CloseHandle(h);
    EXPECT_EQ(ReadFileRaw(Dir + L"held.txt"), "held") << c.Way;
    EXPECT_FALSE(Exists(L"after.txt")) << c.Way;
    ASSERT_EQ(seam.Shown.size(), 1u) << c.Way;
    EXPECT_EQ(seam.Shown[0].Text, FormatText(LoadMessageText(10410), {Dir + L"held.txt"}) + L"\r\r<D>" +
                                      SystemErrorText(ERROR_SHARING_VIOLATION))
        << c.Way;
    EXPECT_EQ(seam.Shown[0].Buttons.size(), 3u) << c.Way;  // skip, skip all, cancel
    DeleteFileW((Dir + L"held.txt").c_str());
  }
}
