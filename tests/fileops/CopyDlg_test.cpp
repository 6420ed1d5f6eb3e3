// Copy and move with real files: the progress window runs by hand, questions are answered
// through the message box seam, and nothing is ever lost.
#include "fileops/CopyDlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "panels/MCDTree.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "panels/MDescMan.h"
#include "shell/ShellTestUtil.h"
#include "common/FolderLink.h"

#include "CopyTest.h"

// TotalFiles is 4 because the folder Tree adds its two files and empty.txt still counts as one.
// TotalBytes is 1300000 + 3 + 70000 = 1370003, since the empty file adds nothing. The checks that
// follow cover contents, the last-write time, the read-only bit, and that a copy leaves the source
// in place.
TEST_F(CopyTest, CopiesFilesAndFoldersWithTimesAndCounts) {
  WriteFileRaw(Src + L"a.bin", Bytes(1300000, 'a'));
  WriteFileRaw(Src + L"empty.txt", "");
  MakeDirs(Src + L"Tree\\Sub\\Deeper");
  WriteFileRaw(Src + L"Tree\\one.txt", "one");
  WriteFileRaw(Src + L"Tree\\Sub\\Deeper\\two.txt", Bytes(70000, 'x'));
  FILETIME old{};
  old.dwHighDateTime = 0x01D00000;
  HANDLE h = CreateFileW((Src + L"a.bin").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  SetFileTime(h, nullptr, nullptr, &old);
  CloseHandle(h);
  SetFileAttributesW((Src + L"empty.txt").c_str(), FILE_ATTRIBUTE_READONLY);

  auto f = Form(true, {L"a.bin", L"Tree", L"empty.txt"});
  EXPECT_EQ(f->TotalFiles(), 4);
  EXPECT_EQ(f->TotalBytes(), 1300000 + 3 + 70000);
  EXPECT_EQ(f->Execute(), 0);
  EXPECT_EQ(ReadFileRaw(Dst + L"a.bin"), Bytes(1300000, 'a'));
  FILETIME copied = WriteTime(Dst + L"a.bin");
  EXPECT_EQ(CompareFileTime(&old, &copied), 0);
  EXPECT_EQ(ReadFileRaw(Dst + L"Tree\\Sub\\Deeper\\two.txt"), Bytes(70000, 'x'));
  EXPECT_EQ(ReadFileRaw(Dst + L"Tree\\one.txt"), "one");
  EXPECT_EQ(GetFileAttributesW((Dst + L"empty.txt").c_str()) & FILE_ATTRIBUTE_READONLY,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(Exists(Src + L"a.bin"));
  EXPECT_TRUE(f->TargetChanged);
  EXPECT_FALSE(f->SourceChanged);
  // Done joins the finished items with carriage returns, in the order they were picked, not the
  // order of the files inside Tree.
  EXPECT_EQ(Done(*f), L"a.bin\rTree\rempty.txt");
  EXPECT_EQ(f->TotalPercentLabel->Caption(), L"100%");
  // Nothing in Dst clashed, so no box of any kind was shown.
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
  SetFileAttributesW((Dst + L"empty.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesW((Src + L"empty.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Every clash asks once, and the seam hands out queued answers in order: Skip goes to 1.txt, Yes
// to 2.txt, and NewName with its text to 3.txt.
TEST_F(CopyTest, SameNameAnswersSkipOverwriteAndNewName) {
  // std::string(n, n + 1) narrows the first wide character of the name, so the sources hold "new
  // 1", "new 2" and "new 3".
  for (auto n : {L"1.txt", L"2.txt", L"3.txt"}) WriteFileRaw(Src + n, "new " + std::string(n, n + 1));
  for (auto n : {L"1.txt", L"2.txt", L"3.txt"}) WriteFileRaw(Dst + n, "old");
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(snSkip);         // 1.txt stays
  seam.PushButton(snYes);          // 2.txt overwritten
  seam.PushButton(snNewName);
  // PushText fills edit field 0 of the NewName box, so the old 3.txt is kept and the new copy
  // lands beside it as "3 copy.txt".
  seam.PushText(0, L"3 copy.txt");
  auto f = Form(true, {L"1.txt", L"2.txt", L"3.txt"});
  EXPECT_EQ(f->Execute(), 0);
  EXPECT_EQ(ReadFileRaw(Dst + L"1.txt"), "old");
  EXPECT_EQ(ReadFileRaw(Dst + L"2.txt"), "new 2");
  EXPECT_EQ(ReadFileRaw(Dst + L"3.txt"), "old");
  EXPECT_EQ(ReadFileRaw(Dst + L"3 copy.txt"), "new 3");
  // This is an ASSERT because Shown[0] is indexed below and must exist.
  ASSERT_GE(seam.Shown.size(), 3u);
  EXPECT_EQ(seam.Shown[0].Title, LoadMessageText(10514));
  // The question names the clashing file by its full source path.
  EXPECT_NE(seam.Shown[0].Text.find(Src + L"1.txt"), std::wstring::npos);
  // Small files: no RestOnly, so Cancel is the seventh button.
  EXPECT_EQ(seam.Shown[0].Buttons.size(), 7u);
  EXPECT_EQ(seam.Shown[0].CancelIdx, 6);
  EXPECT_EQ(Done(*f), L"1.txt\r2.txt\r3.txt");
}

// Each case answers Yes to overwrite r.txt. It checks whether the question carries the read-only
// line, and that the target ends up with the source's read-only bit, not the old target's.
TEST_F(CopyTest, OverwritingAReadOnlyFileSaysSoAndTheFileTakesTheAttributesOfItsReplacement) {
  struct TCase {
    const char* Way;
    bool Copy;
    DWORD SourceAttr, TargetAttr;
    bool Said;
  } cases[] = {
      {"copy, plain over read-only", true, FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_READONLY, true},
      {"copy, read-only over read-only", true, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY, true},
      {"move, plain over read-only", false, FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, true},
      {"copy, plain over plain", true, FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE, false},
  };
  for (const TCase& c : cases) {
    WriteFileRaw(Src + L"r.txt", "new");
    WriteFileRaw(Dst + L"r.txt", "old");
    SetFileAttributesW((Src + L"r.txt").c_str(), c.SourceAttr);
    SetFileAttributesW((Dst + L"r.txt").c_str(), c.TargetAttr);
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(snYes);
    auto f = Form(c.Copy, {L"r.txt"});
    EXPECT_EQ(f->Execute(), 0) << c.Way;
    ASSERT_EQ(seam.Shown.size(), 1u) << c.Way;
    // The expected line is text 30646 with text 32107 put where its %S marker stands.
    const std::wstring said = LoadMessageText(30646);
    const std::wstring line = said.substr(0, said.find(L"%S")) + LoadMessageText(32107) + said.substr(said.find(L"%S") + 2);
    // Said is true in the three cases whose target has the read-only bit, and false only for plain
    // over plain.
    EXPECT_EQ(seam.Shown[0].Text.find(line) != std::wstring::npos, c.Said) << c.Way;
    EXPECT_EQ(ReadFileRaw(Dst + L"r.txt"), "new") << c.Way;
    // In the second case both files are read-only, so the bit stays. In the first, the
    // archive-only source leaves the overwritten target without it.
    EXPECT_EQ(GetFileAttributesW((Dst + L"r.txt").c_str()) & FILE_ATTRIBUTE_READONLY, c.SourceAttr & FILE_ATTRIBUTE_READONLY)
        << c.Way;
    // Attributes are cleared first because DeleteFileW refuses read-only files, and the next case
    // writes both files afresh.
    for (const std::wstring& p : {Src + L"r.txt", Dst + L"r.txt"}) {
      SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(p.c_str());
    }
  }
}

// All, given at the first clash, covers every later clash in that run, so two clashing files raise
// only one box.
TEST_F(CopyTest, AllAndCancelAnswers) {
  for (auto n : {L"1.txt", L"2.txt", L"3.txt"}) {
    WriteFileRaw(Src + n, "new");
    WriteFileRaw(Dst + n, "old");
  }
  TMsgBoxSeam::Get().PushButton(snAll);
  auto all = Form(true, {L"1.txt", L"2.txt"});
  EXPECT_EQ(all->Execute(), 0);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);  // All is not asked again
  EXPECT_EQ(ReadFileRaw(Dst + L"2.txt"), "new");
  TMsgBoxSeam::Get().Reset();
  // Escape comes through as -1 and is taken as Cancel. 3.txt is listed first, so the run stops
  // before touching any file, and Execute returns 1.
  TMsgBoxSeam::Get().PushButton(-1);  // Escape: Cancel
  auto cancel = Form(true, {L"3.txt", L"1.txt"});
  EXPECT_EQ(cancel->Execute(), 1);
  EXPECT_EQ(ReadFileRaw(Dst + L"3.txt"), "old");
  // A cancelled run reports no item as done.
  EXPECT_EQ(Done(*cancel), L"");
}

// Source and target are one folder. Even with Yes waiting, the file must keep its contents, and it
// still counts as done.
TEST_F(CopyTest, AFileCopiedOntoItselfIsLeftAlone) {
  WriteFileRaw(Src + L"self.txt", "keep me");
  TMsgBoxSeam::Get().PushButton(snYes);
  auto f = Form(true, {L"self.txt"}, Src, Src);
  EXPECT_EQ(f->Execute(), 0);
  EXPECT_EQ(ReadFileRaw(Src + L"self.txt"), "keep me");
  EXPECT_EQ(Done(*f), L"self.txt");
}

// Root and Folder name one folder by two different paths, so only a check on the files themselves,
// not their path strings, can see that source and target are the same. Both a copy and a move are
// tried, and the one file must keep its contents either time.
TEST_F(CopyTest, TheSameFileByAnotherPathIsNeverDeleted) {
  // The scratch folder seen through a drive letter of its own: two roots, one file.
  TMappedDrive drive(L"SAME", "5a5a5a5a");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  WriteFileRaw(drive.Folder() / L"data.txt", "precious");
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copy" : "move");
    TMsgBoxSeam::Get().Reset();
    TMsgBoxSeam::Get().PushButton(snYes);
    auto f = Form(copy, {L"data.txt"}, drive.Root(), drive.Folder().Path() + L"\\");
    f->Execute();
    EXPECT_EQ(ReadFileRaw(drive.Folder() / L"data.txt"), "precious");
  }
  // Through a short name of the folder, on one drive.
  MakeDirs(Src + L"A long folder name");
  WriteFileRaw(Src + L"A long folder name\\f.txt", "precious");
  // GetShortPath gives the path back unchanged where no 8.3 names exist, and the test then skips.
  std::wstring shortFolder = GetShortPath(Src + L"A long folder name");
  if (shortFolder == Src + L"A long folder name") GTEST_SKIP() << "no short names here";
  TMsgBoxSeam::Get().PushButton(snYes);
  // The move goes from the long spelling of the folder to its short one: one folder, so nothing
  // may be deleted.
  auto f = Form(false, {L"f.txt"}, Src + L"A long folder name\\", shortFolder + L"\\");
  f->Execute();
  EXPECT_EQ(ReadFileRaw(Src + L"A long folder name\\f.txt"), "precious");
}

// The target lies inside the picked folder. The single box must name Box, answer 0 lets Execute
// return 0, and no Box is made inside Inner.
TEST_F(CopyTest, AFolderIsNeverCopiedIntoItself) {
  MakeDirs(Src + L"Box\\Inner");
  WriteFileRaw(Src + L"Box\\f.txt", "x");
  TMsgBoxSeam::Get().PushButton(0);  // skip
  auto f = Form(true, {L"Box"}, Src, Src + L"Box\\Inner\\");
  EXPECT_EQ(f->Execute(), 0);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_NE(TMsgBoxSeam::Get().Shown[0].Text.find(L"Box"), std::wstring::npos);
  EXPECT_FALSE(Exists(Src + L"Box\\Inner\\Box"));
  // Refusing the item leaves the source side unchanged.
  EXPECT_TRUE(f->SourceChanged == false);
}

// A plain file named Dir stands where the folder must be made. Even after answer 0, Execute
// returns 1 and later.txt is never copied, so this failure ends the whole run rather than one
// item.
TEST_F(CopyTest, AFileWhereAFolderIsToBeMadeStopsTheRun) {
  MakeDirs(Src + L"Dir");
  WriteFileRaw(Src + L"Dir\\f.txt", "x");
  WriteFileRaw(Src + L"later.txt", "x");
  WriteFileRaw(Dst + L"Dir", "a file");
  TMsgBoxSeam::Get().PushButton(0);
  auto f = Form(true, {L"Dir", L"later.txt"});
  EXPECT_EQ(f->Execute(), 1);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_FALSE(Exists(Dst + L"later.txt"));
}

// Cancel is clicked twice while big.bin is written. The first confirmation gets No (1) and the
// copy goes on; the second gets Yes (0) and stops it. The half-written big.bin is removed,
// next.txt never starts, and Done is empty.
TEST_F(CopyTest, CancelInTheMiddleRemovesTheHalfWrittenFile) {
  WriteFileRaw(Src + L"big.bin", Bytes(3 * 1024 * 1024, 'b'));
  WriteFileRaw(Src + L"next.txt", "x");
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(1);  // No: go on
  seam.PushButton(0);  // Yes: stop
  auto f = Form(true, {L"big.bin", L"next.txt"});
  int presses = 0;
  // OnProgress is called by the form as it copies. It clicks only after some bytes are written,
  // and at most twice, so the 3 MB file must take at least two progress calls.
  f->OnProgress = [&](TCopyMoveForm* form) {
    if (form->BytesDone() > 0 && presses < 2) {
      ++presses;
      form->ShowNow();  // a click needs the window on the screen
      // BM_CLICK is posted, not sent, so the click is handled when the form next reads its queue
      // during the copy rather than inside this callback.
      PostMessageW(form->CancelBtn->Handle(), BM_CLICK, 0, 0);
      Sleep(15);  // longer than the window waits between looks at its queue
    }
  };
  EXPECT_EQ(f->Execute(), 1);
  EXPECT_EQ(presses, 2);
  ASSERT_EQ(seam.Shown.size(), 2u);
  EXPECT_FALSE(Exists(Dst + L"big.bin"));
  EXPECT_FALSE(Exists(Dst + L"next.txt"));
  EXPECT_EQ(Done(*f), L"");
}

TEST_F(CopyTest, ErrorsAskSkipSkipAllOrCancel) {
  // Three sources that cannot be read (held open without sharing).
  std::vector<HANDLE> held;
  for (auto n : {L"1.txt", L"2.txt", L"3.txt", L"4.txt"}) {
    WriteFileRaw(Src + n, "x");
    if (std::wstring(n) != L"4.txt")
      held.push_back(CreateFileW((Src + n).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  }
  // The first error gets 0 (skip) and the second gets 1 (skip all), so the third error raises no
  // box. Two boxes are shown, each with three buttons.
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(0);  // skip
  seam.PushButton(1);  // skip all errors: the third is passed silently
  auto f = Form(true, {L"1.txt", L"2.txt", L"3.txt", L"4.txt"});
  EXPECT_EQ(f->Execute(), 0);
  EXPECT_EQ(seam.Shown.size(), 2u);
  EXPECT_EQ(seam.Shown[0].Buttons.size(), 3u);
  EXPECT_TRUE(Exists(Dst + L"4.txt"));
  EXPECT_FALSE(Exists(Dst + L"1.txt"));
  // Skipped items are still listed as done, only the copied 4.txt exists, and Execute returns 0.
  EXPECT_EQ(Done(*f), L"1.txt\r2.txt\r3.txt\r4.txt");
  seam.Reset();
  // Answer 2 cancels. 1.txt comes before 4.txt, so the run stops before 4.txt and Execute returns
  // 1.
  seam.PushButton(2);  // cancel
  auto g = Form(true, {L"1.txt", L"4.txt"}, Src, Dst + L"again\\");
  CreateDirectoryW((Dst + L"again").c_str(), nullptr);
  EXPECT_EQ(g->Execute(), 1);
  EXPECT_FALSE(Exists(Dst + L"again\\4.txt"));
  for (HANDLE h : held) CloseHandle(h);
}

// FullDiskDrive names a drive with no free room, or is empty when the run has none. The 2 MB write
// must fail with exactly one error box and leave no piece of huge.bin on that drive.
TEST_F(CopyTest, AFullDiskIsAnErrorAndLeavesNoPartialFile) {
  const std::wstring full = FullDiskDrive();
  if (full.empty()) GTEST_SKIP() << "no full drive in this run";
  std::wstring root = full + L"\\";
  WriteFileRaw(Src + L"huge.bin", Bytes(2 * 1024 * 1024, 'h'));
  TMsgBoxSeam::Get().PushButton(0);
  auto f = Form(true, {L"huge.bin"}, Src, root);
  f->Execute();
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_FALSE(Exists(root + L"huge.bin"));
}

TEST_F(CopyTest, MoveAcrossDrivesDeletesTheSourceOnlyWhenCopied) {
  TMappedDrive drive(L"MOVE", "6b6b6b6b");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  std::wstring from = drive.Root();
  WriteFileRaw(from + L"moved.txt", "moved");
  WriteFileRaw(from + L"kept.txt", "source");
  WriteFileRaw(Dst + L"kept.txt", "target");
  MakeDirs(from + L"Folder\\Sub");
  WriteFileRaw(from + L"Folder\\Sub\\f.txt", "f");
  WriteFileRaw(from + L"DESCRIPT.ION", "moved.txt Moved file\r\nkept.txt Kept file\r\nFolder A folder\r\n");
  TMsgBoxSeam::Get().PushButton(snSkip);
  auto f = Form(false, {L"moved.txt", L"kept.txt", L"Folder"}, from, Dst);
  EXPECT_EQ(f->Execute(), 0);
  EXPECT_FALSE(Exists(from + L"moved.txt"));
  EXPECT_EQ(ReadFileRaw(Dst + L"moved.txt"), "moved");
  EXPECT_EQ(ReadFileRaw(from + L"kept.txt"), "source");
  EXPECT_EQ(ReadFileRaw(Dst + L"kept.txt"), "target");
  EXPECT_FALSE(Exists(from + L"Folder"));
  EXPECT_EQ(ReadFileRaw(Dst + L"Folder\\Sub\\f.txt"), "f");
  EXPECT_TRUE(f->SourceChanged);
  // Descriptions follow the items really moved; the skipped one keeps its own.
  THanDescMan src(from), dst(Dst);
  std::wstring t;
  dst.GetDescription(L"moved.txt", L"", t);
  EXPECT_EQ(t, L"Moved file");
  dst.GetDescription(L"Folder", L"", t);
  EXPECT_EQ(t, L"A folder");
  dst.GetDescription(L"kept.txt", L"", t);
  EXPECT_EQ(t, L"");
  src.GetDescription(L"kept.txt", L"", t);
  EXPECT_EQ(t, L"Kept file");
  src.GetDescription(L"moved.txt", L"", t);
  EXPECT_EQ(t, L"");
}

// The open handle shares reading only, so the copy can read held.txt but deleting it fails. After
// the error box (answered 0), the source must keep its contents and both its read-only and hidden
// bits.
TEST_F(CopyTest, AFailedSourceDeleteKeepsTheSourceAndItsAttributes) {
  TMappedDrive drive(L"HOLD", "7c7c7c7c");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  std::wstring src = drive.Root() + L"held.txt";
  WriteFileRaw(src, "held");
  SetFileAttributesW(src.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  HANDLE h = CreateFileW(src.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  TMsgBoxSeam::Get().PushButton(0);
  auto f = Form(false, {L"held.txt"}, drive.Root(), Dst);
  f->Execute();
  CloseHandle(h);
  EXPECT_EQ(ReadFileRaw(src), "held");
  EXPECT_EQ(GetFileAttributesW(src.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  // The read-only bit is cleared so the file can be removed afterwards.
  SetFileAttributesW(src.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// On one drive the move is a rename. FolderChangeRelay records each notice as its kind number and
// path; exactly two must come, kind 3 for the old path of Moving and kind 1 for the target folder,
// with nothing separate for file.txt.
TEST_F(CopyTest, MoveOnOneDriveRenamesAndKeepsTheTreeCacheInStep) {
  MakeDirs(Src + L"Moving\\Inside");
  WriteFileRaw(Src + L"Moving\\Inside\\f.txt", "f");
  WriteFileRaw(Src + L"file.txt", "file");
  std::vector<std::wstring> notices;
  FolderChangeRelay = [&](TFolderChangeKind k, const std::wstring& p, const std::wstring&) {
    notices.push_back(std::to_wstring(static_cast<int>(k)) + L"|" + p);
  };
  auto f = Form(false, {L"Moving", L"file.txt"});
  EXPECT_EQ(f->Execute(), 0);
  EXPECT_EQ(ReadFileRaw(Dst + L"Moving\\Inside\\f.txt"), "f");
  EXPECT_EQ(ReadFileRaw(Dst + L"file.txt"), "file");
  EXPECT_FALSE(Exists(Src + L"Moving"));
  EXPECT_FALSE(Exists(Src + L"file.txt"));
  EXPECT_EQ(notices, (std::vector<std::wstring>{L"3|" + Src + L"Moving", L"1|" + FDst.Path()}));
}

TEST_F(CopyTest, AMoveToTheSameNameInAnotherCaseRenamesTheEntry) {
  // Within one folder the file system takes both names for one entry: the move is a rename
  // that must really change the name on disk, a file's or a folder's, its contents kept.
  struct TCase {
    const wchar_t* Name;
    const wchar_t* NewName;
    bool Folder;
  } cases[] = {{L"a.txt", L"A.TXT", false}, {L"box", L"Box", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.NewName));
    if (c.Folder) {
      MakeDirs(Src + c.Name);
      WriteFileRaw(Src + c.Name + L"\\in.txt", "in");
    } else {
      WriteFileRaw(Src + c.Name, "a");
    }
    // For a file this lists all of Src, which is never compared; only the folder case uses it.
    const auto before = TreeContents(Src + (c.Folder ? c.Name : L""));
    WIN32_FIND_DATAW fd{};
    // FindFirstSafe supplies the real attributes and write time that AddItem is given.
    ASSERT_TRUE(FindFirstSafe(Src + c.Name, fd));
    TMsgBoxSeam::Get().Reset();
    // The form is built by hand so AddItem can take a target name, here one that differs from the
    // source only in case.
    TCopyMoveForm f(nullptr);
    f.IsCopy = false;
    f.SourceFolder = Src;
    f.TargetFolder = Src;
    ASSERT_TRUE(f.AddItem(c.Name, L"", 1, static_cast<int32_t>(fd.dwFileAttributes),
                          FileTimeToLocalDateTime(fd.ftLastWriteTime), c.Folder ? 0 : 1, c.NewName));
    EXPECT_EQ(f.Execute(), 0);
    // FolderNames lists what is on disk; only the new spelling may appear, which fails if the form
    // treats the two names as one and does nothing.
    EXPECT_EQ(FolderNames(FSrc.Path()), std::vector<std::wstring>{c.NewName}) << "the name did not change";
    if (c.Folder) {
      EXPECT_EQ(TreeContents(Src + c.NewName), before);
    } else {
      EXPECT_EQ(ReadFileRaw(Src + c.NewName), "a");
    }
    EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
    EXPECT_EQ(Done(f), c.Name);
    EXPECT_TRUE(f.SourceChanged);
    // Only one of these two calls finds something to remove, depending on the case.
    RemoveTree(Src + c.NewName);
    DeleteFileW((Src + c.NewName).c_str());
  }
}

// A folder clash: fmYes merges, so the old and new files both stay, while fmReplace drops the old
// folder's contents first.
TEST_F(CopyTest, FolderMergeAndReplace) {
  MakeDirs(Src + L"M");
  WriteFileRaw(Src + L"M\\new.txt", "new");
  MakeDirs(Dst + L"M");
  WriteFileRaw(Dst + L"M\\old.txt", "old");
  TMsgBoxSeam::Get().PushButton(fmYes);
  auto merge = Form(true, {L"M"});
  EXPECT_EQ(merge->Execute(), 0);
  EXPECT_TRUE(Exists(Dst + L"M\\old.txt"));
  EXPECT_TRUE(Exists(Dst + L"M\\new.txt"));
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Title, LoadMessageText(10519));
  TMsgBoxSeam::Get().Reset();
  TMsgBoxSeam::Get().PushButton(fmReplace);
  auto replace = Form(true, {L"M"});
  EXPECT_EQ(replace->Execute(), 0);
  EXPECT_FALSE(Exists(Dst + L"M\\old.txt"));
  EXPECT_TRUE(Exists(Dst + L"M\\new.txt"));
}

TEST_F(CopyTest, LinksInsideAFolderAreNotEntered) {
  MakeDirs(Src + L"Top");
  MakeDirs(FDst.Path() + L"\\elsewhere");
  WriteFileRaw(FDst.Path() + L"\\elsewhere\\outside.txt", "outside");
  // A link the platform really makes (its symbolic-link call may report one made that is not).
  TFolderLink link(Src + L"Top\\link", FDst.Path() + L"\\elsewhere");
  if (!link.Ok()) GTEST_SKIP() << "no folder link can be made here";
  std::wstring target = Dst + L"copy\\";
  CreateDirectoryW(target.c_str(), nullptr);
  auto f = Form(false, {L"Top"}, Src, target);
  // Answer 0 is queued for an error box the link may raise.
  TMsgBoxSeam::Get().PushButton(0);
  f->Execute();
  // What the link pointed to is untouched, and the link arrived as a link, never a folder.
  EXPECT_EQ(ReadFileRaw(FDst.Path() + L"\\elsewhere\\outside.txt"), "outside");
  EXPECT_TRUE(IsFolderLink(target + L"Top\\link"));
  TFolderLink::Remove(target + L"Top\\link");
}

// The picked item is itself a link, so TotalFiles is 0: its target is never walked. Each case must
// leave data's files untouched and the link in one place or the other, never turned into a real
// folder.
TEST_F(CopyTest, APickedFolderLinkIsCopiedOrMovedAsALinkNeverWalked) {
  TMappedDrive other(L"LINKS", "8d8d8d8d");
  if (!other.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  TTempDir data;
  for (auto n : {L"1.txt", L"2.txt", L"3.txt"}) WriteFileRaw(data / n, "kept " + WideToUtf8(n));
  const auto before = Contents(data.Path());
  struct Case {
    const char* What;
    bool Copy;
    std::wstring Target;
  } cases[] = {
      {"copy to another drive", true, other.Root()},
      {"move to another drive", false, other.Root()},
      {"move on one drive", false, Dst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TFolderLink link(Src + L"Link", data.Path());
    if (!link.Ok()) GTEST_SKIP() << "no folder link can be made here";
    TMsgBoxSeam::Get().Reset();
    // One skip is queued for each box a failed link operation may show.
    for (int i = 0; i < 3; ++i) TMsgBoxSeam::Get().PushButton(0);  // where the link cannot be made: skip
    auto f = Form(c.Copy, {L"Link"}, Src, c.Target);
    EXPECT_EQ(f->TotalFiles(), 0);
    f->Execute();
    // What the link points to keeps every file, and nothing was copied out of it.
    EXPECT_EQ(Contents(data.Path()), before);
    const std::wstring made = c.Target + L"Link";
    EXPECT_TRUE(!Exists(made) || IsFolderLink(made)) << "a real folder was made of the link";
    // The link is somewhere: where it was, or where it went.
    EXPECT_TRUE(IsFolderLink(Src + L"Link") || IsFolderLink(made));
    TFolderLink::Remove(made);
  }
}

// The target Box is a link to data. Replace may remove the link but never the files it points to,
// for both copy and move.
TEST_F(CopyTest, ReplacingATargetFolderThatIsALinkRemovesOnlyTheLink) {
  TTempDir data;
  for (auto n : {L"a.txt", L"b.txt"}) WriteFileRaw(data / n, "elsewhere");
  const auto before = Contents(data.Path());
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copy" : "move");
    MakeDirs(Src + L"Box");
    WriteFileRaw(Src + L"Box\\new.txt", "new");
    TFolderLink link(Dst + L"Box", data.Path());
    if (!link.Ok()) GTEST_SKIP() << "no folder link can be made here";
    TMsgBoxSeam::Get().Reset();
    TMsgBoxSeam::Get().PushButton(fmReplace);
    // A second answer waits in case removing the link fails and an error box follows.
    TMsgBoxSeam::Get().PushButton(0);  // where the link cannot be removed: the error box
    auto f = Form(copy, {L"Box"});
    f->Execute();
    EXPECT_EQ(Contents(data.Path()), before);
    // Either the link went and the new folder stands in its place, or nothing was replaced.
    if (!IsFolderLink(Dst + L"Box")) {
      EXPECT_EQ(ReadFileRaw(Dst + L"Box\\new.txt"), "new");
      RemoveTree(Dst + L"Box");
    }
    RemoveTree(Src + L"Box");
  }
}

// The overwrite is spoiled three ways: a cancel, the source cut short, and a full disk. In each
// case the old 70000-byte file must stay byte for byte, and nothing new may stand beside it. The
// full-disk case is skipped when the run has no full drive.
TEST_F(CopyTest, AnOverwrittenFileStaysAsItWasUntilItsReplacementIsComplete) {
  const std::string old = Bytes(70000, 'o');
  const std::wstring fullDrive = FullDiskDrive();
  enum TFault { fCancel, fReadError, fFullDisk };
  struct Case {
    const char* What;
    TFault Fault;
  } cases[] = {{"cancel", fCancel}, {"read error", fReadError}, {"full disk", fFullDisk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::wstring target = Dst;
    if (c.Fault == fFullDisk) {
      if (fullDrive.empty()) continue;  // no full drive in this run
      target = fullDrive + L"\\";
    }
    WriteFileRaw(Src + L"big.bin", Bytes(3 * 1024 * 1024, 'n'));
    // The old file must fit even on the full drive, or the case would prove nothing.
    ASSERT_TRUE(WriteFileRaw(target + L"big.bin", old));
    const auto targetBefore = FolderNames(target);
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(snYes);
    seam.PushButton(0);  // cancel: yes, stop; an error: skip
    auto f = Form(true, {L"big.bin"}, Src, target);
    bool struck = false;
    if (c.Fault != fFullDisk) {
      f->OnProgress = [&](TCopyMoveForm* form) {
        if (form->BytesDone() == 0 || struck) return;
        struck = true;
        if (c.Fault == fCancel) {
          form->ShowNow();  // a click needs the window on the screen
      PostMessageW(form->CancelBtn->Handle(), BM_CLICK, 0, 0);
          Sleep(15);
          return;
        }
        // The source shrinks under the copy: its next reads come short of its size.
        CutShort(Src + L"big.bin", 600000);
      };
    }
    f->Execute();
    // Every case shows two boxes: the overwrite question, then the cancel confirmation or the
    // error box.
    EXPECT_EQ(seam.Shown.size(), 2u);
    EXPECT_TRUE(ReadFileRaw(target + L"big.bin") == old) << "the old file was changed";
    // No piece of the new copy is left beside it.
    EXPECT_EQ(FolderNames(target), targetBefore);
    DeleteFileW((target + L"big.bin").c_str());
  }
}

// Each case tries to reach outside inner or deeper: a .. step, a full path to another folder, a
// rooted path, a drive-relative name, or a target name climbing out. With no single source folder,
// even a bare name is refused. AddItem must return false, and Execute with nothing added must
// leave both folders as they were.
TEST_F(CopyTest, AnItemNameThatLeavesItsFolderIsRefused) {
  const std::wstring top = Src, inner = Src + L"inner\\";
  MakeDirs(inner);
  WriteFileRaw(top + L"out.txt", "outside");
  WriteFileRaw(inner + L"in.txt", "inside");
  MakeDirs(Dst + L"deeper");
  const std::wstring target = Dst + L"deeper\\";
  struct Case {
    bool Single;
    std::wstring Name, TargetName;
  } cases[] = {
      {true, L"..\\out.txt", L""},
      {true, top + L"out.txt", L""},
      {true, L"\\out.txt", L""},
      {true, L"C:out.txt", L""},
      {true, L"in.txt", L"..\\escaped.txt"},
      {true, L"in.txt", target + L"..\\escaped.txt"},
      {false, L"in.txt", L""},
      {false, inner + L"in.txt", L"..\\escaped.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Name + L" -> " + c.TargetName));
    TMsgBoxSeam::Get().Reset();
    TCopyMoveForm f(nullptr);
    f.IsCopy = false;
    f.SingleSourceFolder = c.Single;
    f.SourceFolder = inner;
    f.TargetFolder = target;
    EXPECT_FALSE(f.AddItem(c.Name, L"", 1, FILE_ATTRIBUTE_ARCHIVE, 0, 7, c.TargetName));
    f.Execute();
    EXPECT_EQ(ReadFileRaw(top + L"out.txt"), "outside");
    EXPECT_EQ(ReadFileRaw(inner + L"in.txt"), "inside");
    // Dst must still hold only deeper, so nothing was written one level up as escaped.txt.
    EXPECT_EQ(FolderNames(Dst), std::vector<std::wstring>{L"deeper"});
    EXPECT_TRUE(FolderNames(target).empty());
  }
}

// Both sources and the target share one drive and so one tree cache. The edits from the target
// side and the source side must all reach that single cache.
TEST_F(CopyTest, AJobOnOneDriveKeepsOneTreeCacheSoNeitherSidesEditsAreLost) {
  TMappedDrive drive(L"TREES", "9e9e9e9e");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  const std::wstring r = drive.Root();
  for (auto d : {L"src1\\A\\B", L"src2\\C", L"dst\\A\\Old"}) MakeDirs(r + d);
  {
    TMCDTreeMan tree(nullptr, r);
    for (auto d : {L"src1\\A\\B", L"src2\\C", L"dst\\A\\Old"}) tree.AddFolder(r + d);
  }
  // Items from two folders: a folder replacing one in the target (the target's cache removes
  // it, the source's moves the new one in), and a plain move.
  TCopyMoveForm f(nullptr);
  f.IsCopy = false;
  f.SingleSourceFolder = false;
  f.TargetFolder = r + L"dst\\";
  ASSERT_TRUE(f.AddItem(r + L"src1\\A", L"", -1, FILE_ATTRIBUTE_DIRECTORY, 0, 0));
  ASSERT_TRUE(f.AddItem(r + L"src2\\C", L"", -1, FILE_ATTRIBUTE_DIRECTORY, 0, 0));
  // Only src1\A clashes with dst\A, so one Replace answer is enough, and it removes dst\A\Old.
  TMsgBoxSeam::Get().PushButton(fmReplace);
  EXPECT_EQ(f.Execute(), 0);
  ASSERT_TRUE(Exists(r + L"dst\\A\\B"));
  TMCDTreeMan tree(nullptr, r);
  tree.Load();
  // Both the removal of A\Old and the moves of A and C must be found. If either side's edits were
  // dropped, one of these checks would fail.
  EXPECT_TRUE(tree.Locate(r + L"dst\\A\\B", false));
  EXPECT_TRUE(tree.Locate(r + L"dst\\C", false));
  EXPECT_FALSE(tree.Locate(r + L"dst\\A\\Old", false));
  EXPECT_FALSE(tree.Locate(r + L"src1\\A", false));
  EXPECT_FALSE(tree.Locate(r + L"src2\\C", false));
}

// Cancel is clicked just as the second of 20 small files starts. The confirmation text is message
// 10506 filled with message 4113. No lets the run finish with every file copied and Execute
// returning 0.
TEST_F(CopyTest, CancelPressedAsAFileStartsIsAskedAndNoGoesOn) {
  std::vector<std::wstring> names;
  for (int i = 0; i < 20; ++i) {
    names.push_back(L"f" + std::to_wstring(i) + L".txt");
    WriteFileRaw(Src + names.back(), "small " + std::to_string(i));
  }
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(1);  // No: go on
  auto f = Form(true, names);
  bool pressed = false;
  f->OnProgress = [&](TCopyMoveForm* form) {
    // The second file has just begun: nothing of it is written yet.
    if (!pressed && form->FilesStarted() == 2 && form->BytesDone() == static_cast<int64_t>(ReadFileRaw(Src + names[0]).size())) {
      pressed = true;
      form->ShowNow();  // a click needs the window on the screen
      PostMessageW(form->CancelBtn->Handle(), BM_CLICK, 0, 0);
      Sleep(15);  // longer than the window waits between looks at its queue
    }
  };
  EXPECT_EQ(f->Execute(), 0);
  EXPECT_TRUE(pressed);
  ASSERT_EQ(seam.Shown.size(), 1u);
  EXPECT_EQ(seam.Shown[0].Text, FormatText(LoadMessageText(10506), {LoadMessageText(4113)}));
  for (const auto& n : names) EXPECT_EQ(ReadFileRaw(Dst + n), ReadFileRaw(Src + n)) << WideToUtf8(n);
}

// Confirming NewName with the unchanged name makes the create fail. The error box, with three
// buttons, gets skip, and 2.txt is still asked about and overwritten. The four boxes are the clash
// for 1.txt, the name entry, the error and the clash for 2.txt.
TEST_F(CopyTest, ConfirmingTheProposedNewNameSkipsThatFileAndGoesOn) {
  for (auto n : {L"1.txt", L"2.txt"}) {
    WriteFileRaw(Src + n, "new");
    WriteFileRaw(Dst + n, "old");
  }
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(snNewName);
  seam.PushText(0, L"1.txt");  // the proposed name, as it stands
  seam.PushButton(0);          // the create fails: skip
  seam.PushButton(snYes);      // the next file is still asked about
  auto f = Form(true, {L"1.txt", L"2.txt"});
  EXPECT_EQ(f->Execute(), 0);
  ASSERT_EQ(seam.Shown.size(), 4u);
  EXPECT_EQ(seam.Shown[2].Buttons.size(), 3u);  // the error question
  // The skipped 1.txt keeps its old contents.
  EXPECT_EQ(ReadFileRaw(Dst + L"1.txt"), "old");
  EXPECT_EQ(ReadFileRaw(Dst + L"2.txt"), "new");
}
