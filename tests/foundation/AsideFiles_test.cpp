// The journal an extraction keeps of the files it set aside, and the start-up that settles what
// a run killed part way left: the state a kill leaves is written as the run writes it (the
// journal never closed, the files as they stood), then the next start meets the dead run's
// scratch folder.
#include "foundation/AsideFiles.h"

#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MsgDlg.h"
#include "foundation/TextCodec.h"

TEST(DeadRunAsides, TheNextStartPutsBackWhatAKilledExtractionLeftAside) {
  TTempDir work;
  const std::wstring common = work / L"Velmo";
  // A folder of this process's own number is one an earlier process of that number left.
  const std::wstring dead = common + L"\\" + std::to_wstring(GetCurrentProcessId());
  const std::wstring target = work / L"target";
  for (const std::wstring& d : {common, dead, target}) CreateDirectoryW(d.c_str(), nullptr);

  struct TCase {
    const wchar_t* Name;
    bool Moved;           // the rename aside was done
    const char* Written;  // what the entry had written under the name (null: nothing)
    bool Whole;           // the entry's end was told
    const char* Expected;
  };
  const TCase cases[] = {
      {L"cut.txt", true, "NEW DATA, CUT OF", false, "mine"},
      {L"whole.txt", true, "NEW DATA, WHOLE", true, "NEW DATA, WHOLE"},
      // Whole, but its original is held open below: it cannot go, and is named.
      {L"busy.txt", true, "BUSY, WHOLE", true, "BUSY, WHOLE"},
      {L"none.txt", true, nullptr, false, "mine"},
      {L"unmoved.txt", false, nullptr, false, "mine"},
  };
  const std::wstring saved = WorkFolder;
  WorkFolder = dead + L"\\";
  {
    TAsideJournal journal;  // the killed run's, never closed
    for (const TCase& c : cases) {
      const std::wstring t = target + L"\\" + c.Name, aside = t + L".~old0";
      WriteFileRaw(t, "mine");
      SetFileAttributesW(t.c_str(), FILE_ATTRIBUTE_READONLY);
      journal.Aside(t, aside);
      if (c.Moved) MoveFileW(t.c_str(), aside.c_str());
      journal.Writing(t);
      if (c.Written) WriteFileRaw(t, c.Written);
      if (c.Whole) journal.Whole(t);
    }
    // A name written twice: the first output whole, then the second cut off. The first stays.
    const std::wstring twice = target + L"\\twice.txt";
    WriteFileRaw(twice, "mine");
    journal.Aside(twice, twice + L".~old0");
    MoveFileW(twice.c_str(), (twice + L".~old0").c_str());
    journal.Writing(twice);
    WriteFileRaw(twice, "FIRST, WHOLE");
    journal.Whole(twice);
    journal.Aside(twice, twice + L".~old1");
    MoveFileW(twice.c_str(), (twice + L".~old1").c_str());
    journal.Writing(twice);
    WriteFileRaw(twice, "SECOND, CUT");
    // The staging folder of an extraction that keeps stored paths whole, with what it held.
    journal.Staging(target + L"\\~velmo-extract");
    CreateDirectoryW((target + L"\\~velmo-extract").c_str(), nullptr);
    SetFileAttributesW((target + L"\\~velmo-extract").c_str(), FILE_ATTRIBUTE_HIDDEN);
    WriteFileRaw(target + L"\\~velmo-extract\\half.txt", "HALF");
    // One whose name a folder took meanwhile: it cannot come back, and is listed.
    const std::wstring held = target + L"\\held.txt";
    WriteFileRaw(held, "mine");
    journal.Aside(held, held + L".~old0");
    MoveFileW(held.c_str(), (held + L".~old0").c_str());
    CreateDirectoryW(held.c_str(), nullptr);
    WriteFileRaw(held + L"\\inside", "x");
  }
  WorkFolder = saved;
  ASSERT_EQ(FolderNames(dead).size(), 1u) << "the journal the kill left";

  DeadRunAsidesLeft.clear();
  DeadRunAsidesStayed.clear();
  const HANDLE busyOld = CreateFileW((target + L"\\busy.txt.~old0").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  RemoveStaleWorkFolders(common + L"\\", work.Path());
  CloseHandle(busyOld);
  EXPECT_EQ(GetFileAttributesW(dead.c_str()), INVALID_FILE_ATTRIBUTES);
  for (const TCase& c : cases) {
    const std::wstring t = target + L"\\" + c.Name;
    SCOPED_TRACE(testing::Message() << WideToUtf8(c.Name));
    EXPECT_EQ(ReadFileRaw(t), c.Expected);
    if (std::string(c.Expected) == "mine") {
      EXPECT_NE(GetFileAttributesW(t.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    }
    SetFileAttributesW(t.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  EXPECT_EQ(ReadFileRaw(target + L"\\twice.txt"), "FIRST, WHOLE");
  EXPECT_EQ(FolderNames(target),
            (std::vector<std::wstring>{L"busy.txt", L"busy.txt.~old0", L"cut.txt", L"held.txt", L"held.txt.~old0",
                                       L"none.txt", L"twice.txt", L"unmoved.txt", L"whole.txt"}));
  ASSERT_EQ(DeadRunAsidesLeft.size(), 1u);
  EXPECT_EQ(DeadRunAsidesLeft[0].Aside, target + L"\\held.txt.~old0");
  ASSERT_EQ(DeadRunAsidesStayed.size(), 1u);
  EXPECT_EQ(DeadRunAsidesStayed[0].Aside, target + L"\\busy.txt.~old0");

  // The user is told once the texts are there: what could not come back, what could not go.
  TMsgBoxSeam::Get().Reset();
  TMsgBoxSeam::Get().PushButton(0);
  TMsgBoxSeam::Get().PushButton(0);
  TellDeadRunAsidesLeft();
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 2u);
  EXPECT_NE(TMsgBoxSeam::Get().Shown[0].Text.find(L"held.txt.~old0"), std::wstring::npos);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[1].Text,
            LoadMessageText(30635) + L"\r\r<P>" + target + L"\\busy.txt.~old0<>");
  EXPECT_TRUE(DeadRunAsidesLeft.empty());
  EXPECT_TRUE(DeadRunAsidesStayed.empty());
  TMsgBoxSeam::Get().Reset();
}

namespace {
void SetWriteTime(const std::wstring& path, int64_t secondsFromNow) {
  const HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULARGE_INTEGER t{{ft.dwLowDateTime, ft.dwHighDateTime}};
  t.QuadPart += static_cast<ULONGLONG>(secondsFromNow * 10000000LL);
  ft.dwLowDateTime = t.LowPart;
  ft.dwHighDateTime = t.HighPart;
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}

// The first drive letter the system does not know.
std::wstring AbsentDrive() {
  const DWORD drives = GetLogicalDrives();
  for (wchar_t d = L'Q'; d <= L'Y'; ++d)
    if (!(drives & (1u << (d - L'A')))) return std::wstring(1, d) + L":\\";
  return L"";
}
}  // namespace

// A killed run's cut-off output is replaced by the file it set aside only while it is the
// run's own: a file written under the name after the run (extracted again, mended by hand) stays
// beside the original, and the user hears both names. A journal of a drive that is not there
// waits for it, told once.
TEST(DeadRunAsides, AFileWrittenAfterTheKillAndAnAbsentDriveAreLeftAndTold) {
  const std::wstring absent = AbsentDrive();
  ASSERT_FALSE(absent.empty());
  TTempDir work;
  const std::wstring common = work / L"Velmo";
  const std::wstring dead = common + L"\\" + std::to_wstring(GetCurrentProcessId());
  const std::wstring target = work / L"target";
  for (const std::wstring& d : {common, dead, target}) CreateDirectoryW(d.c_str(), nullptr);
  struct TCase {
    const wchar_t* Name;
    bool RewrittenAfter;  // written under the name after the kill
    const char* Expected;
    bool AsideStays;
  };
  const TCase cases[] = {
      {L"cut.txt", false, "mine", false},
      {L"again.txt", true, "EXTRACTED AGAIN", true},
  };
  const std::wstring saved = WorkFolder;
  WorkFolder = dead + L"\\";
  std::wstring journalName;
  {
    TAsideJournal journal;
    for (const TCase& c : cases) {
      const std::wstring t = target + L"\\" + c.Name;
      WriteFileRaw(t, "mine");
      journal.Aside(t, t + L".~old0");
      MoveFileW(t.c_str(), (t + L".~old0").c_str());
      journal.Writing(t);
      WriteFileRaw(t, "CUT OF");
    }
  }
  {
    TAsideJournal waiting;  // a run on a drive pulled out since
    waiting.Aside(absent + L"x.txt", absent + L"x.txt.~old0");
    waiting.Writing(absent + L"x.txt");
  }
  WorkFolder = saved;
  const auto names = FolderNames(dead);
  ASSERT_EQ(names.size(), 2u);
  // The kill a minute ago; the run's cut-off output as old as its journal's last word.
  for (const std::wstring& n : names) SetWriteTime(dead + L"\\" + n, -60);
  for (const TCase& c : cases) {
    const std::wstring t = target + L"\\" + c.Name;
    if (c.RewrittenAfter)
      WriteFileRaw(t, "EXTRACTED AGAIN");
    else
      SetWriteTime(t, -61);
  }

  DeadRunAsidesForeign.clear();
  DeadRunAsidesWaiting.clear();
  RemoveStaleWorkFolders(common + L"\\", work.Path());
  for (const TCase& c : cases) {
    const std::wstring t = target + L"\\" + c.Name;
    SCOPED_TRACE(WideToUtf8(c.Name));
    EXPECT_EQ(ReadFileRaw(t), c.Expected);
    EXPECT_EQ(ReadFileRaw(t + L".~old0"), c.AsideStays ? "mine" : "");
    EXPECT_EQ(GetFileAttributesW((t + L".~old0").c_str()) != INVALID_FILE_ATTRIBUTES, c.AsideStays);
  }
  ASSERT_EQ(DeadRunAsidesForeign.size(), 1u);
  ASSERT_EQ(DeadRunAsidesWaiting.size(), 1u);
  // The waiting journal stays, with the run's folder around it.
  EXPECT_EQ(FolderNames(dead).size(), 2u) << "the journal and the mark that it was told";

  auto& seam = TMsgBoxSeam::Get();
  seam.Reset();
  seam.PushButton(0);
  seam.PushButton(0);
  TellDeadRunAsidesLeft();
  ASSERT_EQ(seam.Shown.size(), 2u);
  const std::wstring again = target + L"\\again.txt";
  EXPECT_EQ(seam.Shown[0].Text, FormatMessageText(30653, {again, again + L".~old0"}));
  EXPECT_EQ(seam.Shown[1].Text, FormatMessageText(30654, {L"<P>" + absent + L"x.txt<>"}));

  // The next start: still waiting, not told again.
  seam.Reset();
  RemoveStaleWorkFolders(common + L"\\", work.Path());
  EXPECT_TRUE(DeadRunAsidesWaiting.empty());
  EXPECT_EQ(FolderNames(dead).size(), 2u);
  TellDeadRunAsidesLeft();
  EXPECT_TRUE(seam.Shown.empty());
  seam.Reset();
}
