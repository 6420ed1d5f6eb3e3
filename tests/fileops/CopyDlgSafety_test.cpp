// Copy and move where the user's files are at stake: a target that is the source by another
// route, the rest of a file appended, a folder replaced, a source still being written, a file
// moved onto itself, a move the system refuses, a file whose close fails. Real folders under
// the platform; the questions are answered through the message box seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CopyTest.h"
#include "FailingListing.h"
#include "FailingMoves.h"
#include "FailingRead.h"
#include "common/FileLinkStandIn.h"
#include "common/FolderLink.h"
#include "framework/FileIdentity.h"
#include "foundation/Language.h"
#include "panels/MDescMan.h"
#include "panels/MFList.h"

namespace {
class CopySafetyTest : public CopyTest {
 protected:
  // Src\photos with a file and a sub-folder deep, and Dst\way a link onto photos\deep; false
  // where no folder link can be made.
  bool MakePhotosAndALinkIntoThem(std::unique_ptr<TFolderLink>& link) {
    MakeDirs(Src + L"photos\\deep");
    WriteFileRaw(Src + L"photos\\a.jpg", "a");
    WriteFileRaw(Src + L"photos\\deep\\b.jpg", "b");
    link = std::make_unique<TFolderLink>(Dst + L"way", Src + L"photos\\deep");
    return link->Ok();
  }
  // Copy and move of photos through the link are both refused, the tree as it was.
  void ExpectPhotosNeverGoBelowThemselves();
};

std::wstring OperationWord(bool copy) { return LoadMessageText(copy ? 4113 : 4114); }
// Some question or error box shown so far held text.
bool Shown(const std::wstring& text) {
  for (const auto& m : TMsgBoxSeam::Get().Shown)
    if (m.Text.find(text) != std::wstring::npos) return true;
  return false;
}
// The small full drive of the run ("Q:\"), empty when there is none.
std::wstring FullDrive() {
  const std::wstring drive = FullDiskDrive();
  return drive.empty() ? L"" : drive + L"\\";
}
// Presses Cancel once the first block of the job is written (or more than after bytes); answers
// are queued by the test.
void CancelAfterFirstBlock(TCopyMoveForm& f, bool& pressed, int64_t after = 0) {
  f.OnProgress = [&pressed, after](TCopyMoveForm* form) {
    if (pressed || form->BytesDone() <= after) return;
    pressed = true;
    form->ShowNow();  // a click needs the window on the screen
    PostMessageW(form->CancelBtn->Handle(), BM_CLICK, 0, 0);
    Sleep(15);  // longer than the window waits between looks at its queue
  };
}
// The old folder target\Box (its tree was old) is whole, where it was or where a message says.
bool OldFolderKept(const std::wstring& target, const std::vector<std::pair<std::wstring, std::string>>& old) {
  for (const auto& n : FolderNames(target)) {
    if (TreeContents(target + n) != old) continue;
    if (n == L"Box" || Shown(FormatText(LoadMessageText(10531), {target + L"Box", target + n}))) return true;
  }
  return false;
}
// A folder of the target (folder\other) that lies on another host file system, so that one
// drive letter spans two and a rename cannot go from one to the other; removed with the object.
class TOtherFileSystem {
 public:
  explicit TOtherFileSystem(const std::wstring& folder) : FLink(folder + L"other") {
    if (HostPath(folder).empty()) return;
    // Named apart from every other run on this host: a process number is only this Wine's,
    // and another run beside this one (its own prefix) may have the same.
    std::random_device random;
    FElsewhere = "/dev/shm/velmo-copytest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random()) +
                 std::to_string(random());
    RunHost("mkdir -p " + ShellQuote(FElsewhere) + " && ln -sfn " + ShellQuote(FElsewhere) + " " +
            ShellQuote(HostPath(FLink)));
  }
  ~TOtherFileSystem() {
    if (!FElsewhere.empty()) RunHost("rm -rf " + ShellQuote(FElsewhere) + " " + ShellQuote(HostPath(FLink)));
  }
  bool Ok() const { return !FElsewhere.empty() && GetFileAttributesW(FLink.c_str()) != INVALID_FILE_ATTRIBUTES; }
  std::wstring Folder() const { return FLink + L"\\"; }

 private:
  std::wstring FLink;
  std::string FElsewhere;
};
}  // namespace

TEST_F(CopySafetyTest, TheSourceReachedByAnotherDriveLetterIsNeitherReplacedNorCopiedIntoItself) {
  TMappedDrive drive(L"ALIAS", "4e4e4e4e");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  // The letter's root is the source's parent: X:\photos is the source by another name.
  const std::wstring parent = drive.Folder().Path() + L"\\";
  MakeDirs(parent + L"photos\\backup");
  WriteFileRaw(parent + L"photos\\a.jpg", "photo a");
  WriteFileRaw(parent + L"photos\\backup\\b.jpg", "b");
  const auto before = TreeContents(parent + L"photos");
  for (bool copy : {true, false}) {
    for (int answer : {fmReplace, fmYes}) {
      SCOPED_TRACE(std::string(copy ? "copy" : "move") + " answer " + std::to_string(answer));
      auto& seam = TMsgBoxSeam::Get();
      seam.Reset();
      seam.PushButton(answer);  // should the merge question come
      for (int i = 0; i < 4; ++i) seam.PushButton(0);  // errors: skip
      auto f = Form(copy, {L"photos"}, parent, drive.Root());
      f->Execute();
      EXPECT_EQ(TreeContents(parent + L"photos"), before);
      ASSERT_FALSE(seam.Shown.empty());
      EXPECT_NE(seam.Shown[0].Text.find(FormatText(LoadMessageText(10527), {OperationWord(copy)})), std::wstring::npos)
          << WideToUtf8(seam.Shown[0].Text);
    }
  }
  // The letter onto the folder's own sub-folder: copying the folder there would nest it
  // without end.
  MarkDisk(parent + L"photos\\backup", L"ALIAS", "4e4e4e4e");
  ASSERT_TRUE(drive.MapOnto(parent + L"photos\\backup"));
  // The platform looks at its drive letters again only once a second has passed: from then on
  // the folders below the letter's root report the letter's serial, the source folder above it
  // its own drive's. Without the wait the test would pass or fail by the clock.
  Sleep(1100);
  const auto inside = TreeContents(parent + L"photos");
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copy into itself" : "move into itself");
    TMsgBoxSeam::Get().Reset();
    for (int i = 0; i < 4; ++i) TMsgBoxSeam::Get().PushButton(0);
    auto f = Form(copy, {L"photos"}, parent, drive.Root());
    f->Execute();
    EXPECT_EQ(TreeContents(parent + L"photos"), inside);
    EXPECT_TRUE(Shown(FormatText(LoadMessageText(10527), {OperationWord(copy)})));
  }
}

void CopySafetyTest::ExpectPhotosNeverGoBelowThemselves() {
  const auto before = TreeContents(Src + L"photos");
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copy" : "move");
    TMsgBoxSeam::Get().Reset();
    for (int i = 0; i < 4; ++i) TMsgBoxSeam::Get().PushButton(0);
    auto f = Form(copy, {L"photos"}, Src, Dst + L"way\\");
    f->Execute();
    EXPECT_EQ(TreeContents(Src + L"photos"), before);
    EXPECT_TRUE(Shown(FormatText(LoadMessageText(10527), {OperationWord(copy)})));
  }
}

TEST_F(CopySafetyTest, AFolderIsNeverCopiedOrMovedBelowItselfThroughALink) {
  // The target's way passes through a link into the source's own sub-folder.
  std::unique_ptr<TFolderLink> link;
  if (!MakePhotosAndALinkIntoThem(link)) GTEST_SKIP() << "no folder link can be made here";
  ExpectPhotosNeverGoBelowThemselves();
}

// The platform may report a second volume serial for one folder for a moment: the folder
// reached through the link is still the source itself.
TEST_F(CopySafetyTest, AFolderReportedWithASecondVolumeSerialIsStillSeenAsItself) {
  std::unique_ptr<TFolderLink> link;
  if (!MakePhotosAndALinkIntoThem(link)) GTEST_SKIP() << "no folder link can be made here";
  // Each folder of the source: every second reading of its identity gives another serial.
  std::vector<BY_HANDLE_FILE_INFORMATION> folders;
  for (const wchar_t* name : {L"photos", L"photos\\deep"}) {
    HANDLE h = CreateFileW((Src + name).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    folders.emplace_back();
    ASSERT_TRUE(GetFileInformationByHandle(h, &folders.back()));
    CloseHandle(h);
  }
  std::vector<int> reads(folders.size(), 0);
  FileIdentityRead = [&](BY_HANDLE_FILE_INFORMATION& i) {
    for (size_t k = 0; k < folders.size(); ++k)
      if (i.nFileIndexLow == folders[k].nFileIndexLow && i.nFileIndexHigh == folders[k].nFileIndexHigh &&
          ++reads[k] % 2 == 0)
        i.dwVolumeSerialNumber ^= 0x5A5A5A5A;
  };
  struct TUnhook {
    ~TUnhook() { FileIdentityRead = nullptr; }
  } unhook;
  ExpectPhotosNeverGoBelowThemselves();
  EXPECT_GT(reads[0] + reads[1], 2) << "the source's identities were never read again";
}

TEST_F(CopySafetyTest, TheRestIsAppendedOnlyToTheSourcesOwnStart) {
  TMappedDrive drive(L"REST", "3f3f3f3f");
  const std::string source = Bytes(12 * 1024 * 1024, 's');
  const std::string unrelated = Bytes(11 * 1024 * 1024, 'u');
  const std::string start = source.substr(0, 11 * 1024 * 1024);
  struct Case {
    const char* What;
    bool Copy;
    std::string Target;
    bool Cancel;
    bool OneDrive = false;  // a move that renames: it cannot append, so RestOnly is not offered
  } cases[] = {
      {"copy onto an unrelated file", true, unrelated, false},
      {"move onto an unrelated file", false, unrelated, false},
      {"copy onto its start", true, start, false},
      {"move onto its start, cancelled", false, start, true},
      {"move on one drive onto its start", false, start, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::wstring from = Src;
    if (!c.Copy && !c.OneDrive) {
      if (!drive.Ok()) continue;  // a move on one drive renames: nothing is appended
      from = drive.Root();
    }
    ASSERT_TRUE(WriteFileRaw(from + L"a.bin", source));
    ASSERT_TRUE(WriteFileRaw(Dst + L"a.bin", c.Target));
    SetFileAttributesW((Dst + L"a.bin").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    const FILETIME targetTime = WriteTime(Dst + L"a.bin");
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(snRestOnly);
    const bool related = c.Target == start;
    if (!related) {
      seam.PushButton(0);       // the box saying the file is another one
      seam.PushButton(snSkip);  // the question again: pass the file over
    } else if (c.Cancel) {
      seam.PushButton(0);  // yes, stop
    }
    auto f = Form(c.Copy, {L"a.bin"}, from, Dst);
    bool pressed = false;
    if (c.Cancel) CancelAfterFirstBlock(*f, pressed);
    f->Execute();
    EXPECT_EQ(ReadFileRaw(from + L"a.bin"), source) << "the source was changed or lost";
    const std::string now = ReadFileRaw(Dst + L"a.bin");
    if (c.OneDrive) {
      ASSERT_EQ(seam.Shown.size(), 1u);
      EXPECT_EQ(seam.Shown[0].Buttons.size(), 7u) << "RestOnly offered where the move renames";
      EXPECT_TRUE(now == start) << "the target was changed";
      EXPECT_EQ(GetFileAttributesW((Dst + L"a.bin").c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
                static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    } else if (!related) {
      EXPECT_TRUE(now == unrelated) << "the unrelated file was changed";
      ASSERT_EQ(seam.Shown.size(), 3u);
      EXPECT_EQ(seam.Shown[1].Text, FormatText(LoadMessageText(10528), {Dst + L"a.bin", from + L"a.bin"}));
      EXPECT_EQ(seam.Shown[2].Buttons.size(), 7u) << "RestOnly offered again";
    } else if (c.Cancel) {
      EXPECT_TRUE(pressed);
      EXPECT_TRUE(now == start) << "a cancelled resume changed the file it resumed (" << now.size() << " bytes)";
      FILETIME after = WriteTime(Dst + L"a.bin");
      EXPECT_EQ(CompareFileTime(&after, &targetTime), 0);
      EXPECT_EQ(GetFileAttributesW((Dst + L"a.bin").c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
                static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    } else {
      EXPECT_TRUE(now == source) << "the rest was not appended";
    }
    SetFileAttributesW((Dst + L"a.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW((Dst + L"a.bin").c_str());
    DeleteFileW((from + L"a.bin").c_str());
  }
}

TEST_F(CopySafetyTest, AReplacedFolderStaysWholeUntilItsReplacementIsComplete) {
  enum TFault { fFullDisk, fCancel, fNone };
  struct Case {
    const char* What;
    TFault Fault;
    bool Copy;
  } cases[] = {
      {"copy onto a full drive", fFullDisk, true, },
      {"move onto a full drive", fFullDisk, false},
      {"copy cancelled", fCancel, true},
      {"move cancelled", fCancel, false},
      {"copy complete", fNone, true},
  };
  TMappedDrive other(L"REPL", "2d2d2d2d");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::wstring target = Dst;
    if (c.Fault == fFullDisk) {
      target = FullDrive();
      if (target.empty()) continue;  // no full drive in this run
    }
    std::wstring from = Src;
    if (!c.Copy) {
      if (!other.Ok()) continue;
      from = other.Root();
    }
    MakeDirs(from + L"Box\\Sub");
    WriteFileRaw(from + L"Box\\small.txt", "new small");
    WriteFileRaw(from + L"Box\\Sub\\big.bin", Bytes(3 * 1024 * 1024, 'n'));
    MakeDirs(target + L"Box\\Old");
    WriteFileRaw(target + L"Box\\small.txt", "old small");
    WriteFileRaw(target + L"Box\\Old\\kept.txt", Bytes(20000, 'k'));
    const auto oldBox = TreeContents(target + L"Box");
    const auto newBox = TreeContents(from + L"Box");
    const auto targetNames = FolderNames(target);
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(fmReplace);
    for (int i = 0; i < 4; ++i) seam.PushButton(0);  // the error: skip; a cancel: yes, stop
    auto f = Form(c.Copy, {L"Box"}, from, target);
    bool pressed = false;
    // A move is stopped inside its big file: the small one is in the new tree by then.
    if (c.Fault == fCancel) CancelAfterFirstBlock(*f, pressed, c.Copy ? 0 : 1024 * 1024);
    f->Execute();
    if (c.Fault == fNone) {
      EXPECT_EQ(TreeContents(target + L"Box"), newBox);
      EXPECT_EQ(FolderNames(target), targetNames) << "something was left beside the folder";
    } else {
      EXPECT_EQ(TreeContents(target + L"Box"), oldBox) << "the old folder was changed";
      if (c.Copy) {
        EXPECT_EQ(TreeContents(from + L"Box"), newBox);
        EXPECT_EQ(FolderNames(target), targetNames) << "the copy's new tree was left beside";
      } else {
        // What was moved beside is named in a message, also after a stop.
        for (const auto& n : FolderNames(target)) {
          if (n == L"Box") continue;
          EXPECT_TRUE(Shown(FormatText(LoadMessageText(10532), {target + L"Box", target + n})))
              << "the folder beside was not named: " << WideToUtf8(n);
        }
        // Every source file is somewhere whole: where it was, or in the new tree beside.
        for (const auto& [name, bytes] : newBox) {
          if (bytes == "<folder>") continue;
          bool found = Exists(from + L"Box\\" + name) && ReadFileRaw(from + L"Box\\" + name) == bytes;
          for (const auto& n : FolderNames(target))
            if (n != L"Box" && ReadFileRaw(target + n + L"\\" + name) == bytes) found = true;
          EXPECT_TRUE(found) << WideToUtf8(name);
        }
      }
    }
    for (const auto& n : FolderNames(target)) RemoveTree(target + n);
    RemoveTree(from + L"Box");
  }
}

TEST_F(CopySafetyTest, AnIncompleteReplacementIsNamedOrRemovedAsTheOptionSays) {
  // A copy with Replace whose new tree is not whole (a file that cannot be read, a stop inside
  // a file): the old folder stays whole; the new tree beside it goes, after one question where
  // the option asks for one (none more for the half file in it), and where it stays (kept by
  // the answer, or not listed whole) the message names it.
  struct TCase {
    const char* What;
    bool Ask;
    int Answer;       // to the question about the incomplete tree
    bool ListFails;   // the tree beside cannot be listed for its clean-up
    bool Left;
    bool Stop = false;  // stopped inside a big file, no file held
  } cases[] = {
      {"removed without a question", false, 0, false, false},
      {"not listed for its clean-up", false, 0, true, true},
      {"asked, and kept", true, 1, false, true},
      {"asked, and removed", true, 0, false, false},
      {"stopped in a file, asked once, kept", true, 1, false, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    MakeDirs(Src + L"Box");
    WriteFileRaw(Src + L"Box\\a.txt", "new a");
    WriteFileRaw(Src + L"Box\\held.txt", "held");
    if (c.Stop) WriteFileRaw(Src + L"Box\\big.bin", Bytes(3 * 1024 * 1024, 'b'));
    MakeDirs(Dst + L"Box");
    WriteFileRaw(Dst + L"Box\\old.txt", "old");
    const auto oldBox = TreeContents(Dst + L"Box");
    Options.ErrorFileNotDelete = c.Ask;
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(fmReplace);
    seam.PushButton(0);  // the file not read: skip; the stop: yes
    if (c.Ask) seam.PushButton(c.Answer);
    seam.PushButton(0);  // the message
    HANDLE held = c.Stop ? INVALID_HANDLE_VALUE
                         : CreateFileW((Src + L"Box\\held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held == INVALID_HANDLE_VALUE, !c.Stop);
    auto f = Form(true, {L"Box"});
    bool pressed = false;
    if (c.Stop) CancelAfterFirstBlock(*f, pressed);
    {
      std::unique_ptr<TFailingListing> failing;
      if (c.ListFails) failing = std::make_unique<TFailingListing>(Dst + L"Box.~0");
      f->Execute();
    }
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    if (c.Stop && !pressed) continue;  // the copy ended before a stop could land
    EXPECT_EQ(TreeContents(Dst + L"Box"), oldBox) << "the old folder was changed";
    const std::wstring beside = Dst + L"Box.~0";
    EXPECT_EQ(Exists(beside), c.Left);
    int asked = 0;
    for (const auto& m : seam.Shown) {
      if (m.Text == FormatText(LoadMessageText(10550), {OperationWord(true), beside})) ++asked;
      EXPECT_EQ(m.Text.find(beside + L"\\big.bin"), std::wstring::npos) << "the half file was asked about as well";
    }
    EXPECT_EQ(asked, c.Ask ? 1 : 0) << "the option was not followed";
    if (c.Left) {
      EXPECT_TRUE(Shown(FormatText(LoadMessageText(10553), {Dst + L"Box", beside}))) << "the tree left was not named";
    } else {
      EXPECT_TRUE(Shown(FormatText(LoadMessageText(10523), {Dst + L"Box"})));
    }
    EXPECT_EQ(Done(*f), L"");
    RemoveTree(Src + L"Box");
    for (const auto& n : FolderNames(Dst)) RemoveTree(Dst + n);
  }
}

TEST_F(CopySafetyTest, AReplaceWhoseOldFolderCannotComeBackSaysWhereBothFoldersAre) {
  // The old folder stepped aside, the new tree could not take its place, and the old one
  // could not be moved back: neither is deleted, and the message names where each one is.
  MakeDirs(Src + L"Box");
  WriteFileRaw(Src + L"Box\\a.txt", "new a");
  MakeDirs(Dst + L"Box");
  WriteFileRaw(Dst + L"Box\\old.txt", "old");
  const auto oldBox = TreeContents(Dst + L"Box");
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(fmReplace);
  seam.PushButton(0);  // the message
  auto f = Form(true, {L"Box"});
  {
    TFailingMoves refused(Dst + L"Box");
    f->Execute();
    EXPECT_GE(refused.Refused(), 2);
  }
  const std::wstring aside = Dst + L"Box.~old0", beside = Dst + L"Box.~0";
  EXPECT_EQ(TreeContents(aside), oldBox) << "the old folder is not whole where it stands";
  EXPECT_EQ(ReadFileRaw(beside + L"\\a.txt"), "new a") << "the new tree was deleted";
  EXPECT_TRUE(Shown(FormatText(LoadMessageText(10562), {Dst + L"Box", aside, beside})));
  for (const auto& n : FolderNames(Dst)) RemoveTree(Dst + n);
}

TEST_F(CopySafetyTest, AFolderMoveWithReplaceThatFailsStillHasTheSourceReadAgain) {
  // Across drives the files move one by one into a tree beside the old folder; when the move
  // is not whole, or the new tree cannot take the old one's place, files have still left the
  // source, so the source side is read again, as after a move that worked.
  TMappedDrive other(L"REMV", "3e3e3e3e");
  if (!other.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  const std::wstring from = other.Root();
  for (bool swapRefused : {false, true}) {
    SCOPED_TRACE(swapRefused ? "the swap refused" : "a file not read");
    MakeDirs(from + L"Box");
    WriteFileRaw(from + L"Box\\a.txt", "new a");
    if (!swapRefused) WriteFileRaw(from + L"Box\\held.txt", "held");
    MakeDirs(Dst + L"Box");
    WriteFileRaw(Dst + L"Box\\old.txt", "old");
    // Every name the old folder could step aside to is taken.
    if (swapRefused)
      for (int n = 0; n < 100; ++n) MakeDirs(Dst + L"Box.~old" + std::to_wstring(n));
    const auto oldBox = TreeContents(Dst + L"Box");
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(fmReplace);
    for (int i = 0; i < 3; ++i) seam.PushButton(0);  // skip; the messages
    HANDLE held = swapRefused ? INVALID_HANDLE_VALUE
                              : CreateFileW((from + L"Box\\held.txt").c_str(), GENERIC_READ, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
    auto f = Form(false, {L"Box"}, from, Dst);
    f->Execute();
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_EQ(TreeContents(Dst + L"Box"), oldBox);
    EXPECT_FALSE(Exists(from + L"Box\\a.txt"));
    EXPECT_EQ(ReadFileRaw(Dst + L"Box.~0\\a.txt"), "new a");
    EXPECT_TRUE(Shown(FormatText(LoadMessageText(10532), {Dst + L"Box", Dst + L"Box.~0"})));
    EXPECT_TRUE(f->SourceChanged) << "the source side is not read again";
    RemoveTree(from + L"Box");
    for (const auto& n : FolderNames(Dst)) RemoveTree(Dst + n);
  }
}

TEST_F(CopySafetyTest, AMovedSourceAnotherProgramWritesIsNeverDeletedWithItsNewBytes) {
  // Another program writes the file while the move copies it: one that had it open for writing
  // from before adds its tail (a growing log), or one opens it during the copy and writes it
  // again in place with other bytes of the same size, its last-write time set back, so that
  // name, size and date agree while the bytes differ. Whatever it managed to write is never
  // lost: the source stays with those bytes, or its write was refused and the source moved whole.
  struct TCase {
    const char* What;
    bool OpenBefore;  // the other program's handle is older than the move
    bool SameSize;
  } cases[] = {{"a log grown by its writer", true, false},
               {"rewritten with the same size and date", false, true}};
  TMappedDrive drive(L"GROW", "1c1c1c1c");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  const std::wstring source = drive.Root() + L"log.bin";
  const std::string first = Bytes(3 * 1024 * 1024, 'g');
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileRaw(source, first);
    WriteFileRaw(drive.Root() + L"DESCRIPT.ION", "log.bin A growing log\r\n");
    TMsgBoxSeam::Get().Reset();
    TMsgBoxSeam::Get().PushButton(0);  // skip
    TMsgBoxSeam::Get().PushButton(0);  // and again, where it is told twice
    FILETIME date{};
    HANDLE other = INVALID_HANDLE_VALUE;
    auto open = [&] {
      other = CreateFileW(source.c_str(), GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
      GetFileTime(other, nullptr, nullptr, &date);
    };
    if (c.OpenBefore) open();
    auto f = Form(false, {L"log.bin"}, drive.Root(), Dst);
    bool tried = false;
    DWORD put = 0;
    f->OnProgress = [&](TCopyMoveForm* form) {
      if (tried || form->BytesDone() == 0) return;
      tried = true;
      if (!c.OpenBefore) open();
      if (other == INVALID_HANDLE_VALUE) return;
      LARGE_INTEGER at{};
      if (!c.SameSize) at.QuadPart = static_cast<LONGLONG>(first.size());
      SetFilePointerEx(other, at, nullptr, FILE_BEGIN);
      const std::string tail = c.SameSize ? Bytes(first.size(), 'n') : std::string("tail");
      WriteFile(other, tail.data(), static_cast<DWORD>(tail.size()), &put, nullptr);
      if (c.SameSize) SetFileTime(other, nullptr, nullptr, &date);
    };
    f->Execute();
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    ASSERT_TRUE(tried);
    if (put > 0) {
      EXPECT_TRUE(ReadFileRaw(source) == (c.SameSize ? Bytes(first.size(), 'n') : first + "tail")) << "its new bytes lost";
      EXPECT_TRUE(Shown(FormatText(LoadMessageText(10645), {source})));
      // The source keeps its description.
      THanDescMan desc(drive.Root());
      std::wstring text;
      desc.GetDescription(L"log.bin", L"", text);
      EXPECT_EQ(text, L"A growing log");
    } else {
      EXPECT_FALSE(Exists(source));
      EXPECT_TRUE(ReadFileRaw(Dst + L"log.bin") == first);
    }
    EXPECT_EQ(put > 0, c.OpenBefore) << "a write was let in while the source was held";
    for (const auto& n : FolderNames(Dst)) RemoveTree(Dst + n);
    DeleteFileW(source.c_str());
  }
}

TEST_F(CopySafetyTest, AFileLinkMovedAcrossDrivesLeavesTheFileItLeadsTo) {
  // A symbolic link to a file, picked itself or inside a picked folder, is moved to another
  // drive: the copy gets the bytes it leads to and the link goes; the file it leads to, which
  // was never picked, stays where it is.
  TMappedDrive drive(L"LINK", "5e5e5e5e");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  const std::wstring target = Src + L"real.bin";
  const std::string bytes = Bytes(300000, 'r');
  struct TCase {
    const wchar_t* Picked;
    const wchar_t* Link;  // below the drive's root
  } cases[] = {{L"lnk.bin", L"lnk.bin"}, {L"box", L"box\\lnk.bin"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Picked));
    WriteFileRaw(target, bytes);
    const std::wstring link = drive.Root() + c.Link;
    if (std::wstring(c.Link).find(L'\\') != std::wstring::npos) MakeDirs(drive.Root() + c.Picked);
    WriteFileRaw(link, "");
    TMsgBoxSeam::Get().Reset();
    {
      TFileLinkStandIn standIn(link, target);
      auto f = Form(false, {c.Picked}, drive.Root(), Dst);
      f->Execute();
    }
    EXPECT_TRUE(ReadFileRaw(target) == bytes) << "the file the link leads to was lost";
    EXPECT_TRUE(ReadFileRaw(Dst + c.Link) == bytes);
    EXPECT_FALSE(Exists(drive.Root() + c.Picked)) << "the link was not moved";
    EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
    for (const auto& n : FolderNames(Dst)) RemoveTree(Dst + n);
    RemoveTree(drive.Root() + c.Picked);
  }
}

TEST_F(CopySafetyTest, AMovedFileLinkKeptIsNoLongerHeldWhileTheUserIsAsked) {
  // The system refuses the delete of a file link moved across drives: the link stays, and while
  // the user is asked about it, other programs may rename or delete it again, as a plain file
  // kept is let go before its question.
  TMappedDrive drive(L"HELD", "7f7f7f7f");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  struct TNoDelete : TForwardingFiles {
    BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) override {
      if (kind != FileDispositionInfo) return Before()->SetFileInformationByHandle(file, kind, info, size);
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  };
  const std::wstring target = Src + L"real.bin", link = drive.Root() + L"lnk.bin";
  const std::string bytes = Bytes(100000, 'h');
  WriteFileRaw(target, bytes);
  WriteFileRaw(link, "");
  TMsgBoxSeam::Get().Reset();
  bool asked = false, free = false;
  TMsgBoxSeam::Get().OnShown = [&](TMsgDlgForm& box) {
    asked = true;
    HANDLE h = CreateFileW(link.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    free = h != INVALID_HANDLE_VALUE;
    if (free) CloseHandle(h);
    box.Press(0);  // pass it over
  };
  {
    TFileLinkStandIn standIn(link, target);
    TNoDelete noDelete;
    auto f = Form(false, {L"lnk.bin"}, drive.Root(), Dst);
    f->Execute();
  }
  TMsgBoxSeam::Get().Reset();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(free) << "the link was still held while the user was asked";
  EXPECT_TRUE(ReadFileRaw(target) == bytes);
  EXPECT_TRUE(Exists(link));
  EXPECT_TRUE(ReadFileRaw(Dst + L"lnk.bin") == bytes);
  DeleteFileW(link.c_str());
}

TEST_F(CopySafetyTest, AFileKeptElsewhereInPartIsMovedAsItselfNeverAsWhatALinkLeadsTo) {
  // A file the system keeps elsewhere in part (a reparse point that is no link), or a plain
  // file, moved across drives is read and deleted as itself. Should it have become a link to
  // another file since it was listed, an open of its name reaches that file: the entry is copied
  // and kept, and the file it now leads to is never what the move deletes.
  TMappedDrive drive(L"PART", "6e6e6e6e");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  const std::wstring entry = drive.Root() + L"part.bin", other = Src + L"other.bin";
  const std::string own = Bytes(200000, 'p'), others = Bytes(300000, 'o');
  struct TCase {
    DWORD ListedTag;  // 0: listed as a plain file
    bool BecameLink;
  } cases[] = {{IO_REPARSE_TAG_DEDUP, false}, {IO_REPARSE_TAG_DEDUP, true}, {0, true}};
  for (const TCase& c : cases) {
    const bool becameLink = c.BecameLink;
    SCOPED_TRACE(std::string(c.ListedTag ? "kept in part, " : "plain, ") + (becameLink ? "became a link" : "itself"));
    WriteFileRaw(entry, becameLink ? "" : own);
    WriteFileRaw(other, others);
    TMsgBoxSeam::Get().Reset();
    if (becameLink) TMsgBoxSeam::Get().PushButton(0);  // the entry is kept: go on
    {
      TFileLinkStandIn standIn(entry, becameLink ? other : entry, c.ListedTag);
      auto f = Form(false, {L"part.bin"}, drive.Root(), Dst);
      f->Execute();
    }
    EXPECT_TRUE(ReadFileRaw(other) == others) << "the file the link leads to was lost";
    if (becameLink) {
      EXPECT_TRUE(Exists(entry)) << "the entry went without being held";
      EXPECT_TRUE(ReadFileRaw(Dst + L"part.bin") == others);
      EXPECT_TRUE(Shown(FormatText(LoadMessageText(10645), {entry})));
    } else {
      EXPECT_FALSE(Exists(entry)) << "the file was not moved";
      EXPECT_TRUE(ReadFileRaw(Dst + L"part.bin") == own);
      EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
    }
    DeleteFileW((Dst + L"part.bin").c_str());
    DeleteFileW(entry.c_str());
  }
}

TEST_F(CopySafetyTest, CaseTwinsMovedTogetherNeverReplaceEachOther) {
  // Twin.txt and twin.txt, made side by side on a system that tells them apart, are moved in one
  // run, by a rename on one drive or by a copy across drives. On the target one name holds both:
  // the second never replaces the first, whose source is gone already, even with every
  // overwrite allowed; it stays where it was, and the user is told.
  TMappedDrive drive(L"TWIN", "7a7a7a7a");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  const std::wstring elsewhere = drive.Root() + L"twins\\";
  MakeDirs(elsewhere);
  for (const std::wstring& target : {Dst, elsewhere}) {
    SCOPED_TRACE(WideToUtf8(target));
    WriteFileRaw(Src + L"Twin.txt", "upper twin");
    WriteFileRaw(Src + L"other.tmp", "lower twin");
    RunHost("mv " + ShellQuote(HostPath(Src + L"other.tmp")) + " " + ShellQuote(HostPath(Src) + "/twin.txt"));
    auto names = FolderNames(Src);
    std::sort(names.begin(), names.end());
    if (names != std::vector<std::wstring>{L"Twin.txt", L"twin.txt"}) GTEST_SKIP() << "no case twins here";
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(snAll);  // overwrite every file of the same name
    seam.PushButton(0);      // skip
    auto f = Form(false, {L"Twin.txt", L"twin.txt"}, Src, target);
    f->Execute();
    std::vector<std::string> kept;
    for (const std::wstring& folder : {Src, target})
      for (const auto& n : FolderNames(folder)) kept.push_back(ReadFileRaw(folder + n));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"lower twin", "upper twin"}));
    EXPECT_TRUE(Shown(FormatText(LoadMessageText(10646), {Src + L"twin.txt", target + L"twin.txt"})));
    for (const auto& folder : {Src, target})
      for (const auto& n : FolderNames(folder)) DeleteFileW((folder + n).c_str());
  }
}

// The bytes of every file below the folders, one per line, sorted; read on the host, where
// two folders whose names differ in letter case alone are two folders whatever the platform's
// look-ups make of them.
std::vector<std::string> HostFileBytes(const std::vector<std::wstring>& folders) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  const std::wstring out = std::wstring(tmp) + L"velmo-bytes-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  std::string list;
  for (const auto& f : folders) list += " " + ShellQuote(HostPath(f));
  RunHost("find" + list + " -type f | while IFS= read -r f; do cat \"$f\"; echo; done > " + ShellQuote(HostPath(out)));
  std::vector<std::string> lines;
  std::string text = ReadFileRaw(out), line;
  DeleteFileW(out.c_str());
  for (char c : text) {
    if (c != '\n') {
      line += c;
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(CopySafetyTest, AMoveNeverReplacesAFolderItMovedFilesInto) {
  // Two source folders land on one target folder: Box and box (made side by side on a system
  // that tells them apart), a folder and one named as the other's short name there, or two
  // folders Box picked from two folders (a list of found items). Moved
  // together with every folder and file replacement allowed, the second never replaces the
  // first, whose sources are gone already: it is merged in, and its one file that would land on
  // a moved one stays where it was, with the file's message. Also where the first had itself
  // replaced a folder that was there before, and on one drive as across drives (on one drive
  // the platform's shell here cannot move one of two case twins at all: it takes the other).
  TMappedDrive drive(L"TWINF", "7b7b7b7b");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  const std::wstring elsewhere = drive.Root() + L"twins\\";
  MakeDirs(elsewhere);
  // The short name a folder "Box folder" gets in a target folder.
  auto shortNameIn = [](const std::wstring& target) {
    MakeDirs(target + L"Box folder");
    const std::wstring s = PathFilePart(GetShortPath(target + L"Box folder"));
    RemoveDirectoryW((target + L"Box folder").c_str());
    return s;
  };
  enum TKind { ktCaseTwins, ktShortName, ktTwoFolders };
  struct Case {
    const char* What;
    TKind Kind;
    bool OldThere;  // the target holds a folder of the first's name before the run
    bool OneDrive;
  } cases[] = {{"case twins", ktCaseTwins, false, false},
               {"case twins over an old folder", ktCaseTwins, true, false},
               {"short name", ktShortName, false, false},
               {"short name on one drive", ktShortName, false, true},
               {"short name over an old folder on one drive", ktShortName, true, true},
               {"one name from two folders", ktTwoFolders, false, false},
               {"one name from two folders on one drive", ktTwoFolders, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::wstring target = c.OneDrive ? Dst : elsewhere;
    // The two folders' names and the folders they are in.
    std::wstring first = L"Box", second = L"box", firstIn = Src, secondIn = Src;
    if (c.Kind == ktShortName) {
      first = L"Box folder";
      second = shortNameIn(target);
      if (second == first || second.empty()) GTEST_SKIP() << "no short names here";
    }
    if (c.Kind == ktTwoFolders) {
      second = first;
      firstIn = Src + L"one\\";
      secondIn = Src + L"two\\";
    }
    MakeDirs(firstIn + first + L"\\Deep");
    WriteFileRaw(firstIn + first + L"\\a.txt", "first a");
    WriteFileRaw(firstIn + first + L"\\Deep\\d.txt", "first d");
    MakeDirs(Src + L"other");
    WriteFileRaw(Src + L"other\\a.txt", "second a");
    WriteFileRaw(Src + L"other\\b.txt", "second b");
    MakeDirs(secondIn);
    RunHost("mv " + ShellQuote(HostPath(Src + L"other")) + " " + ShellQuote(HostPath(secondIn) + "/" + WideToUtf8(second)));
    if (c.OldThere) {
      MakeDirs(target + first);
      WriteFileRaw(target + first + L"\\old.txt", "old");
    }
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(fmReplaceAll);  // replace every folder of the same name
    seam.PushButton(snAll);         // overwrite every file of the same name
    for (int i = 0; i < 4; ++i) seam.PushButton(0);  // errors: skip
    std::unique_ptr<TCopyMoveForm> f;
    if (c.Kind == ktTwoFolders) {
      f = Form(false, {}, Src, target);
      f->SingleSourceFolder = false;
      for (const std::wstring& item : {firstIn + first, secondIn + second})
        ASSERT_TRUE(f->AddItem(item, L"", -1, FILE_ATTRIBUTE_DIRECTORY, 0, 0));
    } else {
      auto names = FolderNames(Src);
      std::sort(names.begin(), names.end());
      std::vector<std::wstring> want{first, second};
      std::sort(want.begin(), want.end());
      if (names != want) GTEST_SKIP() << "no twins here";
      f = Form(false, {first, second}, Src, target);
    }
    f->Execute();
    // The old folder was the user's to replace; nothing the run moved is lost.
    EXPECT_EQ(HostFileBytes({Src, target}), (std::vector<std::string>{"first a", "first d", "second a", "second b"}));
    EXPECT_TRUE(Shown(FormatText(LoadMessageText(10646), {secondIn + second + L"\\a.txt", target + second + L"\\a.txt"})));
    RunHost("rm -rf " + ShellQuote(HostPath(Src)) + "/* " + ShellQuote(HostPath(target)) + "/*");
  }
}

TEST_F(CopySafetyTest, AFileNamedAsAMovedFilesShortNameNeverReplacesIt) {
  // A file whose own name is the short name that another file of the same run gets in the
  // target lands on that one there: with every overwrite allowed it still stays where it was.
  TMappedDrive drive(L"TWINS", "7c7c7c7c");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  const std::wstring elsewhere = drive.Root() + L"short\\";
  MakeDirs(elsewhere);
  for (const std::wstring& target : {Dst, elsewhere}) {
    SCOPED_TRACE(WideToUtf8(target));
    WriteFileRaw(target + L"Long report.txt", "probe");
    const std::wstring shortName = PathFilePart(GetShortPath(target + L"Long report.txt"));
    DeleteFileW((target + L"Long report.txt").c_str());
    if (shortName.empty() || shortName == L"Long report.txt") GTEST_SKIP() << "no short names here";
    // Made under another name first: the short name would reach the long file in its folder.
    WriteFileRaw(Src + L"other.tmp", "short one");
    RunHost("mv " + ShellQuote(HostPath(Src + L"other.tmp")) + " " + ShellQuote(HostPath(Src) + "/" + WideToUtf8(shortName)));
    WriteFileRaw(Src + L"Long report.txt", "long one");
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(snAll);  // overwrite every file of the same name
    seam.PushButton(0);      // skip
    Form(false, {L"Long report.txt", shortName}, Src, target)->Execute();
    EXPECT_EQ(HostFileBytes({Src, target}), (std::vector<std::string>{"long one", "short one"}));
    EXPECT_TRUE(Shown(FormatText(LoadMessageText(10646), {Src + shortName, target + shortName})));
    RunHost("rm -rf " + ShellQuote(HostPath(Src)) + "/* " + ShellQuote(HostPath(target)) + "/*");
  }
}

TEST_F(CopySafetyTest, ADescriptionFileReadOnlyInPartIsNeverWrittenBackFromThatPart) {
  // The target folder's descriptions break off after their first bytes: written back from
  // what was read, every later record would be gone. The file stays as it was, the move is
  // told as when the file cannot be written, and the source keeps the moved file's record.
  std::string records;
  for (int i = 0; i < 20; ++i) records += "file" + std::to_string(i) + ".txt about file " + std::to_string(i) + "\r\n";
  WriteFileRaw(Dst + L"DESCRIPT.ION", records);
  WriteFileRaw(Src + L"a.txt", "a");
  WriteFileRaw(Src + L"DESCRIPT.ION", "a.txt about a\r\n");
  TMsgBoxSeam::Get().PushButton(0);  // the note
  {
    TFailingRead broken(Dst + L"DESCRIPT.ION");
    Form(false, {L"a.txt"})->Execute();
    EXPECT_GT(broken.Broken(), 0) << "the description file was never read";
  }
  EXPECT_EQ(ReadFileRaw(Dst + L"a.txt"), "a");
  EXPECT_EQ(ReadFileRaw(Dst + L"DESCRIPT.ION"), records);
  EXPECT_TRUE(Shown(FormatText(LoadMessageText(10530), {Dst + L"DESCRIPT.ION"})));
  EXPECT_EQ(ReadFileRaw(Src + L"DESCRIPT.ION"), "a.txt about a\r\n");
}

TEST_F(CopySafetyTest, AFileMovedOntoItselfByItsShortNameKeepsItsDescription) {
  const std::wstring longDir = Src + L"A long folder name\\";
  MakeDirs(longDir);
  const std::wstring shortDir = GetShortPath(ExcludeTrailingBackslash(longDir)) + L"\\";
  if (shortDir == longDir) GTEST_SKIP() << "no short names here";
  struct Case {
    const char* What;
    bool LongToShort;
  } cases[] = {{"long to short", true}, {"short to long", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileRaw(longDir + L"Long file name.txt", "mine");
    WriteFileRaw(longDir + L"DESCRIPT.ION", "\"Long file name.txt\" My own words\r\n");
    std::wstring name = L"Long file name.txt";
    if (!c.LongToShort) name = PathFilePart(GetShortPath(longDir + name));
    TMsgBoxSeam::Get().Reset();
    TMsgBoxSeam::Get().PushButton(snYes);
    auto f = c.LongToShort ? Form(false, {name}, longDir, shortDir) : Form(false, {name}, shortDir, longDir);
    f->Execute();
    EXPECT_EQ(ReadFileRaw(longDir + L"Long file name.txt"), "mine");
    THanDescMan desc(longDir);
    std::wstring text;
    desc.GetDescription(L"Long file name.txt", L"", text);
    EXPECT_EQ(text, L"My own words");
  }
}

TEST_F(CopySafetyTest, AFolderMoveTheSystemRefusesIsSaidAndTheOldTargetStays) {
  MakeDirs(Src + L"Held");
  WriteFileRaw(Src + L"Held\\f.txt", "f");
  MakeDirs(Dst + L"Taken");
  WriteFileRaw(Dst + L"Taken\\old.txt", "old");
  const auto held = TreeContents(Src + L"Held");
  // The folder is held open without leave to delete it: it cannot be renamed.
  HANDLE h = CreateFileW((Src + L"Held").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  if (MoveFileExW((Src + L"Held").c_str(), (Src + L"Probe").c_str(), 0)) {
    MoveFileExW((Src + L"Probe").c_str(), (Src + L"Held").c_str(), 0);
    CloseHandle(h);
    GTEST_SKIP() << "the platform renames a folder held open";
  }
  struct Case {
    const char* What;
    std::wstring TargetName;
  } cases[] = {{"to a free name", L""}, {"replacing a folder", L"Taken"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const auto taken = TreeContents(Dst + L"Taken");
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(fmReplace);  // the merge question, where there is one
    seam.PushButton(0);          // the error: skip
    TCopyMoveForm f(nullptr);
    f.IsCopy = false;
    f.SourceFolder = Src;
    f.TargetFolder = Dst;
    ASSERT_TRUE(f.AddItem(L"Held", L"", -1, FILE_ATTRIBUTE_DIRECTORY, 0, 0, c.TargetName));
    f.Execute();
    EXPECT_EQ(TreeContents(Src + L"Held"), held);
    EXPECT_EQ(TreeContents(Dst + L"Taken"), taken) << "the old target is not whole";
    EXPECT_TRUE(Shown(FormatText(LoadMessageText(10526), {Src + L"Held", Dst + (c.TargetName.empty() ? L"Held" : c.TargetName)})))
        << "the refusal was not said";
    EXPECT_FALSE(Exists(Dst + L"Held"));
  }
  CloseHandle(h);
}

TEST_F(CopySafetyTest, AFolderMovedWhereARenameCannotGoIsCopiedAndItsSourceDeleted) {
  // One drive letter over two file systems: a folder of the target lies on another one.
  TOtherFileSystem other(Dst);
  if (!other.Ok()) GTEST_SKIP() << "no second file system here";
  MakeDirs(Src + L"Box\\Sub");
  WriteFileRaw(Src + L"Box\\a.txt", "a");
  WriteFileRaw(Src + L"Box\\Sub\\b.txt", "b");
  const auto box = TreeContents(Src + L"Box");
  TMsgBoxSeam::Get().PushButton(0);
  auto f = Form(false, {L"Box"}, Src, Dst + L"other\\");
  EXPECT_EQ(f->Execute(), 0);
  EXPECT_EQ(TreeContents(Dst + L"other\\Box"), box);
  EXPECT_FALSE(Exists(Src + L"Box"));
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
}

TEST_F(CopySafetyTest, ANewCopyWhoseCloseFailsIsRemovedAsAHalfFile) {
  WriteFileRaw(Src + L"a.txt", "words");
  WriteFileRaw(Src + L"DESCRIPT.ION", "a.txt A file\r\n");
  auto saved = TCopyMoveForm::CloseTarget;
  TCopyMoveForm::CloseTarget = [](TFileHandle& h) {
    CloseChecked(h);
    return false;  // the system took the close badly: the last bytes may be lost
  };
  TMsgBoxSeam::Get().PushButton(0);  // skip
  auto f = Form(true, {L"a.txt"});
  f->Execute();
  TCopyMoveForm::CloseTarget = saved;
  EXPECT_FALSE(Exists(Dst + L"a.txt")) << "a file whose close failed was kept";
  EXPECT_FALSE(Exists(Dst + L"DESCRIPT.ION")) << "its description was carried";
  EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
}

TEST_F(CopySafetyTest, TheLeftoverQuestionNamesTheFileItActsOn) {
  Options.ErrorFileNotDelete = true;
  WriteFileRaw(Src + L"big.bin", Bytes(3 * 1024 * 1024, 'b'));
  WriteFileRaw(Dst + L"big.bin", "old");
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(snYes);  // overwrite
  seam.PushButton(0);      // yes, stop
  seam.PushButton(1);      // keep the leftover
  auto f = Form(true, {L"big.bin"});
  bool pressed = false;
  CancelAfterFirstBlock(*f, pressed);
  f->Execute();
  ASSERT_EQ(seam.Shown.size(), 3u);
  // The file kept is the new one written beside the old; the old one is untouched.
  const std::wstring kept = Dst + L"big.bin.~0";
  EXPECT_EQ(seam.Shown[2].Text, FormatText(LoadMessageText(10518), {LoadMessageText(4113), kept}));
  EXPECT_TRUE(Exists(kept));
  EXPECT_EQ(ReadFileRaw(Dst + L"big.bin"), "old");
}

TEST_F(CopySafetyTest, AMoveStoppedPartWayKeepsTheSourceWhole) {
  TMappedDrive drive(L"STOP", "0a0a0a0a");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  enum TFault { fCancel, fReadError, fFullDisk };
  struct Case {
    const char* What;
    TFault Fault;
  } cases[] = {{"cancel", fCancel}, {"read error", fReadError}, {"full disk", fFullDisk}};
  const std::wstring from = drive.Root();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::wstring target = Dst;
    if (c.Fault == fFullDisk) {
      target = FullDrive();
      if (target.empty()) continue;  // no full drive in this run
    }
    const std::string big = Bytes(3 * 1024 * 1024, 'm');
    MakeDirs(from + L"Box");
    WriteFileRaw(from + L"Box\\big.bin", big);
    WriteFileRaw(from + L"alone.bin", big);
    const auto targetBefore = FolderNames(target);
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    for (int i = 0; i < 6; ++i) seam.PushButton(c.Fault == fCancel ? 0 : 2);  // stop: yes; an error: cancel
    auto f = Form(false, {L"alone.bin", L"Box"}, from, target);
    bool struck = false;
    if (c.Fault == fCancel) CancelAfterFirstBlock(*f, struck);
    // The source's drive goes away under the copy: a read after its first bytes fails. (The
    // move holds its source against every writer, so nothing can cut the file itself short.)
    std::unique_ptr<TFailingRead> failing;
    if (c.Fault == fReadError) failing = std::make_unique<TFailingRead>(from + L"alone.bin");
    f->Execute();
    if (failing) {
      EXPECT_GT(failing->Broken(), 0);
    }
    failing.reset();
    EXPECT_TRUE(ReadFileRaw(from + L"alone.bin") == big) << "the source was not kept whole";
    EXPECT_TRUE(ReadFileRaw(from + L"Box\\big.bin") == big);
    EXPECT_EQ(FolderNames(target), targetBefore) << "a half file was left in the target";
    // The error names the file that failed: the source read, the target written.
    if (c.Fault != fCancel) {
      EXPECT_TRUE(Shown((c.Fault == fReadError ? from : target) + L"alone.bin"));
    }
    RemoveTree(from + L"Box");
    DeleteFileW((from + L"alone.bin").c_str());
  }
}

TEST_F(CopySafetyTest, LinksInsideAFolderMovedAcrossDrivesOrReplacedStayLinks) {
  TMappedDrive drive(L"NEST", "5b5b5b5b");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  TTempDir data;
  for (auto n : {L"1.txt", L"2.txt"}) WriteFileRaw(data / n, "pointed at");
  const auto pointed = Contents(data.Path());
  struct Case {
    const char* What;
    bool Copy;
    bool Replace;
  } cases[] = {{"moved across drives", false, false}, {"copied replacing a folder", true, true},
               {"moved replacing a folder", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::wstring from = drive.Root();
    MakeDirs(from + L"Box\\Inner");
    WriteFileRaw(from + L"Box\\Inner\\own.txt", "own");
    TFolderLink link(from + L"Box\\Inner\\link", data.Path());
    if (!link.Ok()) GTEST_SKIP() << "no folder link can be made here";
    if (c.Replace) {
      MakeDirs(Dst + L"Box");
      WriteFileRaw(Dst + L"Box\\old.txt", "old");
    }
    const auto oldBox = TreeContents(Dst + L"Box");
    TMsgBoxSeam::Get().Reset();
    if (c.Replace) TMsgBoxSeam::Get().PushButton(fmReplace);
    for (int i = 0; i < 4; ++i) TMsgBoxSeam::Get().PushButton(0);  // where the link cannot be made: skip
    auto f = Form(c.Copy, {L"Box"}, from, Dst);
    f->Execute();
    EXPECT_EQ(Contents(data.Path()), pointed) << "what a link points to was touched";
    EXPECT_FALSE(Exists(Dst + L"Box\\Inner\\link\\1.txt") && !IsFolderLink(Dst + L"Box\\Inner\\link"))
        << "a real folder was made of the link";
    if (IsFolderLink(Dst + L"Box\\Inner\\link")) {
      EXPECT_EQ(ReadFileRaw(Dst + L"Box\\Inner\\own.txt"), "own");
      EXPECT_FALSE(Exists(Dst + L"Box\\old.txt"));
      EXPECT_EQ(Exists(from + L"Box"), c.Copy);
    } else {
      // This platform makes no links for the program: the link was an error, stays where it
      // was, and a folder to be replaced, left incomplete, is not replaced.
      std::cout << "[ NOTE     ] " << c.What << ": no link could be made here; the safe ending is checked\n";
      EXPECT_TRUE(IsFolderLink(from + L"Box\\Inner\\link"));
      EXPECT_FALSE(TMsgBoxSeam::Get().Shown.empty());
      if (c.Replace) {
        EXPECT_EQ(TreeContents(Dst + L"Box"), oldBox) << "the old folder was not kept whole";
      }
    }
    TFolderLink::Remove(Dst + L"Box\\Inner\\link");
    TFolderLink::Remove(from + L"Box\\Inner\\link");
    RemoveTree(Dst + L"Box");
    RemoveTree(from + L"Box");
  }
}

TEST_F(CopySafetyTest, AMoveOnOneDriveOntoAnExistingFile) {
  for (auto n : {L"1.txt", L"2.txt"}) {
    WriteFileRaw(Src + n, "new " + WideToUtf8(n));
    WriteFileRaw(Dst + n, "old");
  }
  WriteFileRaw(Src + L"DESCRIPT.ION", "1.txt One\r\n2.txt Two\r\n");
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(snSkip);  // 1.txt stays where it is
  seam.PushButton(snYes);   // 2.txt replaces the old one
  auto f = Form(false, {L"1.txt", L"2.txt"});
  EXPECT_EQ(f->Execute(), 0);
  EXPECT_EQ(seam.Shown.size(), 2u);
  EXPECT_EQ(ReadFileRaw(Src + L"1.txt"), "new 1.txt");
  EXPECT_EQ(ReadFileRaw(Dst + L"1.txt"), "old");
  EXPECT_FALSE(Exists(Src + L"2.txt"));
  EXPECT_EQ(ReadFileRaw(Dst + L"2.txt"), "new 2.txt");
  EXPECT_EQ(FolderNames(Dst), (std::vector<std::wstring>{L"1.txt", L"2.txt", L"DESCRIPT.ION"}));
  THanDescMan src(Src), dst(Dst);
  std::wstring t;
  src.GetDescription(L"1.txt", L"", t);
  EXPECT_EQ(t, L"One");
  dst.GetDescription(L"2.txt", L"", t);
  EXPECT_EQ(t, L"Two");
}

TEST_F(CopySafetyTest, AFolderWhoseListingFailsIsAFailureNeverAnEmptyFolder) {
  struct Case {
    const char* What;
    int Answer;  // to the merge question
    bool Copy;
  } cases[] = {
      {"copy with Replace", fmReplace, true},
      {"copy merged", fmYes, true},
      {"move merged", fmYes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    MakeDirs(Src + L"Box\\Locked");
    WriteFileRaw(Src + L"Box\\top.txt", "new top");
    WriteFileRaw(Src + L"Box\\Locked\\secret.txt", "secret");
    MakeDirs(Dst + L"Box\\Locked");
    WriteFileRaw(Dst + L"Box\\top.txt", "old top");
    WriteFileRaw(Dst + L"Box\\Locked\\old.txt", "old inside");
    const auto oldBox = TreeContents(Dst + L"Box");
    const auto source = TreeContents(Src + L"Box");
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(c.Answer);
    for (int i = 0; i < 4; ++i) seam.PushButton(0);  // errors: skip
    auto f = Form(c.Copy, {L"Box"});
    {
      TFailingListing failing(Src + L"Box\\Locked");
      f->Execute();
    }
    EXPECT_TRUE(Shown(Src + L"Box\\Locked")) << "the folder not listed was not named";
    EXPECT_TRUE(Shown(SystemErrorText(ERROR_ACCESS_DENIED)));
    EXPECT_EQ(Done(*f), L"") << "the item left the selection as done";
    // Nothing below the folder not listed is lost or taken for nothing.
    EXPECT_EQ(ReadFileRaw(Src + L"Box\\Locked\\secret.txt"), "secret");
    if (c.Answer == fmReplace) {
      EXPECT_EQ(TreeContents(Dst + L"Box"), oldBox) << "the old folder was replaced by an incomplete one";
      EXPECT_EQ(FolderNames(Dst), std::vector<std::wstring>{L"Box"}) << "something was left beside the folder";
      EXPECT_EQ(TreeContents(Src + L"Box"), source);
    } else {
      EXPECT_EQ(ReadFileRaw(Dst + L"Box\\top.txt"), "new top");
      EXPECT_EQ(ReadFileRaw(Dst + L"Box\\Locked\\old.txt"), "old inside");
      EXPECT_FALSE(Exists(Dst + L"Box\\Locked\\secret.txt"));
    }
    RemoveTree(Src + L"Box");
    RemoveTree(Dst + L"Box");
  }
}

TEST_F(CopySafetyTest, AMovedFilesDescriptionStaysInItsSourceWhenTheTargetsFileCannotBeWritten) {
  WriteFileRaw(Src + L"a.txt", "a");
  WriteFileRaw(Src + L"DESCRIPT.ION", "a.txt Words of my own\r\n");
  WriteFileRaw(Dst + L"DESCRIPT.ION", "other.txt Someone else's\r\n");
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
  SetFileAttributesW((Dst + L"DESCRIPT.ION").c_str(), kept);
  HANDLE held = CreateFileW((Dst + L"DESCRIPT.ION").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  TMsgBoxSeam::Get().PushButton(0);
  auto f = Form(false, {L"a.txt"});
  f->Execute();
  CloseHandle(held);
  EXPECT_EQ(ReadFileRaw(Dst + L"a.txt"), "a");
  EXPECT_EQ(ReadFileRaw(Dst + L"DESCRIPT.ION"), "other.txt Someone else's\r\n");
  THanDescMan source(Src);
  std::wstring text;
  source.GetDescription(L"a.txt", L"", text);
  EXPECT_EQ(text, L"Words of my own") << "the description was lost with the target's file unwritten";
  EXPECT_TRUE(Shown(Dst + L"DESCRIPT.ION")) << "the file not written was not named";
  EXPECT_EQ(GetFileAttributesW((Dst + L"DESCRIPT.ION").c_str()) & kept, kept)
      << "the file left as it was lost its hidden and read-only bits";
  SetFileAttributesW((Dst + L"DESCRIPT.ION").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(CopySafetyTest, AFolderMoveOnOneDriveThatStopsPartWayOrPassesAnErrorOverKeepsTheOldFolder) {
  // One drive letter over two file systems: the folder is moved file by file, and can stop, or
  // meet a folder inside that cannot be listed. The old folder goes only for a whole one.
  TOtherFileSystem other(Dst);
  if (!other.Ok()) GTEST_SKIP() << "no second file system here";
  const std::wstring target = other.Folder();
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped part way" : "an error passed over");
    MakeDirs(Src + L"Box\\Sub");
    WriteFileRaw(Src + L"Box\\a.txt", "new a");
    WriteFileRaw(Src + L"Box\\Sub\\big.bin", Bytes(3 * 1024 * 1024, 'n'));
    MakeDirs(target + L"Box");
    WriteFileRaw(target + L"Box\\old.txt", "old");
    const auto oldBox = TreeContents(target + L"Box");
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(fmReplace);
    for (int i = 0; i < 4; ++i) seam.PushButton(0);  // yes, stop / skip; the messages
    auto f = Form(false, {L"Box"}, Src, target);
    bool pressed = false;
    if (stop) {
      CancelAfterFirstBlock(*f, pressed);
      f->Execute();
    } else {
      TFailingListing failing(Src + L"Box\\Sub");
      f->Execute();
      EXPECT_EQ(ReadFileRaw(Src + L"Box\\Sub\\big.bin"), Bytes(3 * 1024 * 1024, 'n'));
      EXPECT_EQ(Done(*f), L"");
    }
    if (stop && !pressed) {
      std::cout << "[ NOTE     ] the platform moved the folder in one step\n";
    } else {
      EXPECT_TRUE(OldFolderKept(target, oldBox)) << "the old folder is lost or its place not said";
    }
    RemoveTree(Src + L"Box");
    for (const auto& n : FolderNames(target)) RemoveTree(target + n);
  }
}

TEST_F(CopySafetyTest, AMovedFolderKeptAfterItsDeleteFailedKeepsItsAttributes) {
  TMappedDrive drive(L"KEPT", "6b6b6b6b");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  const std::wstring from = drive.Root();
  MakeDirs(from + L"Box");
  WriteFileRaw(from + L"Box\\a.txt", "a");
  SetFileAttributesW((from + L"Box").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  const DWORD before = GetFileAttributesW((from + L"Box").c_str());
  auto& seam = TMsgBoxSeam::Get();
  for (int i = 0; i < 3; ++i) seam.PushButton(0);
  auto f = Form(false, {L"Box"}, from, Dst);
  // A file comes into the folder while it is moved: the folder cannot go.
  bool added = false;
  int calls = 0;
  f->OnProgress = [&](TCopyMoveForm*) {
    // The first call comes before the folder is listed, the second with its first file.
    if (added || ++calls < 2) return;
    added = WriteFileRaw(from + L"Box\\late.txt", "late");
  };
  f->Execute();
  EXPECT_TRUE(added);
  EXPECT_EQ(ReadFileRaw(Dst + L"Box\\a.txt"), "a");
  EXPECT_EQ(ReadFileRaw(from + L"Box\\late.txt"), "late");
  EXPECT_TRUE(Shown(from + L"Box")) << "the folder kept was not named";
  EXPECT_EQ(GetFileAttributesW((from + L"Box").c_str()), before);
  SetFileAttributesW((from + L"Box").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(CopySafetyTest, AnEntryNamedWithATrailingDotInsideAFolderIsPassedOverAsAnError) {
  TMappedDrive drive(L"DOTS", "7d7d7d7d");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  const std::wstring from = drive.Root();
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copy" : "move across drives");
    MakeDirs(from + L"Box");
    WriteFileRaw(from + L"Box\\report", "the real report");
    const std::string host = HostPath(from + L"Box");
    ASSERT_FALSE(host.empty());
    RunHost("printf 'the odd one' > " + ShellQuote(host + "/report."));
    ASSERT_EQ(FolderNames(from + L"Box"), (std::vector<std::wstring>{L"report", L"report."}));
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    for (int i = 0; i < 3; ++i) seam.PushButton(0);  // skip
    auto f = Form(copy, {L"Box"}, from, Dst);
    f->Execute();
    EXPECT_EQ(Contents(Dst + L"Box"), (std::vector<std::pair<std::wstring, std::string>>{{L"report", "the real report"}}));
    EXPECT_TRUE(Shown(from + L"Box\\report.")) << "the entry passed over was not named";
    EXPECT_EQ(Done(*f), L"");
    // The odd entry stays where it was, and so does its folder.
    EXPECT_EQ(FolderNames(from + L"Box"),
              copy ? (std::vector<std::wstring>{L"report", L"report."}) : std::vector<std::wstring>{L"report."});
    RunHost("rm -rf " + ShellQuote(host));
    RemoveTree(Dst + L"Box");
  }
}

TEST_F(CopySafetyTest, AMovedFolderWithAFilePassedOverKeepsItAndTheRunGoesOn) {
  // Merged into a folder of the same name on one drive and across drives; a file in the way is
  // passed over by the user, so it stays in its folder, and that is no failure to stop on.
  TMappedDrive drive(L"SKIP", "5c5c5c5c");
  struct Case {
    const char* What;
    std::wstring Target;
  } cases[] = {{"on one drive", Dst}, {"across drives", drive.Ok() ? drive.Root() : L""}};
  for (const Case& c : cases) {
    if (c.Target.empty()) continue;
    SCOPED_TRACE(c.What);
    MakeDirs(Src + L"Box");
    WriteFileRaw(Src + L"Box\\a.txt", "new a");
    WriteFileRaw(Src + L"Box\\b.txt", "b");
    WriteFileRaw(Src + L"z.txt", "z");
    MakeDirs(c.Target + L"Box");
    WriteFileRaw(c.Target + L"Box\\a.txt", "old a");
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(fmYes);   // merge
    seam.PushButton(snSkip);  // a.txt stays where it is
    for (int i = 0; i < 3; ++i) seam.PushButton(0);
    auto f = Form(false, {L"Box", L"z.txt"}, Src, c.Target);
    f->Execute();
    EXPECT_EQ(seam.Shown.size(), 2u) << "more than the two questions: " << WideToUtf8(seam.Shown.back().Text);
    EXPECT_FALSE(Shown(FormatText(LoadMessageText(10525), {Src + L"Box"}))) << "a file passed over was taken for a failure";
    EXPECT_EQ(Contents(Src + L"Box"), (std::vector<std::pair<std::wstring, std::string>>{{L"a.txt", "new a"}}));
    EXPECT_EQ(Contents(c.Target + L"Box"),
              (std::vector<std::pair<std::wstring, std::string>>{{L"a.txt", "old a"}, {L"b.txt", "b"}}));
    EXPECT_EQ(ReadFileRaw(c.Target + L"z.txt"), "z") << "the run stopped before the next item";
    RemoveTree(Src + L"Box");
    RemoveTree(c.Target + L"Box");
    DeleteFileW((c.Target + L"z.txt").c_str());
  }
}

TEST_F(CopySafetyTest, APickedFolderLinkThatCannotBeMovedStaysSelected) {
  TTempDir data;
  WriteFileRaw(data / L"1.txt", "one");
  TFolderLink link(Src + L"Link", data.Path());
  if (!link.Ok()) GTEST_SKIP() << "no folder link can be made here";
  // A folder of that name is in the way: a link is never put in place of anything.
  MakeDirs(Dst + L"Link");
  WriteFileRaw(Dst + L"Link\\mine.txt", "mine");
  TMsgBoxSeam::Get().PushButton(0);  // the error: skip
  auto f = Form(false, {L"Link"});
  f->Execute();
  EXPECT_TRUE(IsFolderLink(Src + L"Link"));
  EXPECT_EQ(ReadFileRaw(Dst + L"Link\\mine.txt"), "mine");
  EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(Done(*f), L"") << "a link not moved left the selection as done";
}

TEST_F(CopySafetyTest, AMovedItemThatIsStillInItsSourceKeepsItsDescriptionThere) {
  // Renamed in its folder by a change of case (one entry, one record), and a folder moved
  // across drives with a folder inside that cannot be listed (it stays with what it holds).
  TMappedDrive drive(L"DESC", "3d3d3d3d");
  {
    SCOPED_TRACE("a change of case");
    WriteFileRaw(Src + L"a.txt", "a");
    WriteFileRaw(Src + L"DESCRIPT.ION", "a.txt Words of my own\r\n");
    TCopyMoveForm f(nullptr);
    f.IsCopy = false;
    f.SourceFolder = Src;
    f.TargetFolder = Src;
    ASSERT_TRUE(f.AddItem(L"a.txt", L"", 1, FILE_ATTRIBUTE_ARCHIVE, 0, 1, L"A.TXT"));
    f.Execute();
    // The platform may keep the old case; the file is there either way, and so is its record.
    EXPECT_EQ(ReadFileRaw(Src + L"A.TXT"), "a");
    THanDescMan desc(Src);
    std::wstring text;
    desc.GetDescription(L"A.TXT", L"", text);
    EXPECT_EQ(text, L"Words of my own") << "the description went with a rename of case";
  }
  if (drive.Ok()) {
    SCOPED_TRACE("a folder moved in part");
    const std::wstring from = drive.Root();
    MakeDirs(from + L"Box\\Locked");
    WriteFileRaw(from + L"Box\\a.txt", "a");
    WriteFileRaw(from + L"Box\\Locked\\b.txt", "b");
    WriteFileRaw(from + L"DESCRIPT.ION", "Box My folder\r\n");
    for (int i = 0; i < 3; ++i) TMsgBoxSeam::Get().PushButton(0);  // errors: skip
    auto f = Form(false, {L"Box"}, from, Dst);
    {
      TFailingListing failing(from + L"Box\\Locked");
      f->Execute();
    }
    EXPECT_EQ(ReadFileRaw(from + L"Box\\Locked\\b.txt"), "b");
    THanDescMan desc(from);
    std::wstring text;
    desc.GetDescription(L"Box", L"", text);
    EXPECT_EQ(text, L"My folder") << "the folder still there lost its description";
  }
}

TEST_F(CopySafetyTest, ADeviceNameIsNoTargetOfACopyOrMove) {
  // Such a name reaches the device: a file "written" there is gone, and a move deleted it.
  TMappedDrive drive(L"DEVS", "2e2e2e2e");
  if (!drive.Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  for (bool copy : {true, false}) {
    for (const wchar_t* name : {L"NUL", L"nul.txt", L"CON", L"aux.txt"}) {
      SCOPED_TRACE((copy ? "copy to " : "move to ") + WideToUtf8(name));
      WriteFileRaw(Src + L"a.txt", "precious");
      TMsgBoxSeam::Get().Reset();
      for (int i = 0; i < 3; ++i) TMsgBoxSeam::Get().PushButton(0);
      TCopyMoveForm f(nullptr);
      f.IsCopy = copy;
      f.SourceFolder = Src;
      f.TargetFolder = drive.Root();
      EXPECT_FALSE(f.AddItem(L"a.txt", L"", 1, FILE_ATTRIBUTE_ARCHIVE, 0, 8, name)) << "the name was not refused";
      f.Execute();
      EXPECT_EQ(ReadFileRaw(Src + L"a.txt"), "precious") << "the file went to a device";
      EXPECT_EQ(Done(f), L"");
    }
  }
}

TEST_F(CopySafetyTest, APickedEntryWhoseNameReachesAnotherFileIsSaidAndStaysSelected) {
  WriteFileRaw(Src + L"report", "the real report");
  WriteFileRaw(Src + L"ok.txt", "ok");
  const std::string host = HostPath(Src);
  ASSERT_FALSE(host.empty());
  RunHost("printf 'the odd one' > " + ShellQuote(host + "/report."));
  TMFList list(1);
  list.Path = ExcludeTrailingBackslash(Src);
  list.Refresh();
  for (const wchar_t* n : {L"report.", L"ok.txt"}) {
    const int at = list.IndexOfName(n);
    ASSERT_GE(at, 0) << WideToUtf8(n);
    list.SetSelected(at, true);
  }
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copy" : "move");
    TMsgBoxSeam::Get().Reset();
    TMsgBoxSeam::Get().PushButton(0);
    CopyMoveItems(copy, list, Dst);
    EXPECT_EQ(Contents(Dst), (std::vector<std::pair<std::wstring, std::string>>{{L"ok.txt", "ok"}}));
    EXPECT_TRUE(Shown(Src + L"report.")) << "the entry passed over was not named";
    EXPECT_EQ(ReadFileRaw(Src + L"report"), "the real report");
    const int odd = list.IndexOfName(L"report.");
    ASSERT_GE(odd, 0);
    EXPECT_NE(list.GetItem(odd)->SelOrder, 0) << "the entry not copied left the selection";
    DeleteFileW((Dst + L"ok.txt").c_str());
    WriteFileRaw(Src + L"ok.txt", "ok");
    list.SetSelected(list.IndexOfName(L"ok.txt"), true);
  }
}
