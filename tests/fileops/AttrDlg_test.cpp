// Attributes and dates with real files: the window is driven by messages to its own controls
// each time it waits for a button; the masked date edit takes typed characters.
#include "fileops/AttrDlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "shell/ShellTestUtil.h"
#include "common/FolderLink.h"
#include "FailingListing.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "panels/MFList.h"

namespace {
// Builds a TDateTime from its parts; the tests use it both to set file times and to state expected
// dates.
TDateTime Date(int y, int mo, int d, int h, int mi, int s) { return EncodeDateTime(y, mo, d, h, mi, s); }

// The label puts the date and time on two lines. Merging goes place by place: a typed digit wins,
// and a mask letter or '_' takes the label's character at the same place. The merged text uses a
// space between date and time.
TEST(AttrDate, TheTypedTextIsMergedPlaceByPlaceWithTheItemsOwnDate) {
  const std::wstring label = AttrDateLabelText(Date(2024, 5, 6, 10, 11, 12));
  EXPECT_EQ(label, L"2024-05-06\n10:11:12");
  struct Case {
    const wchar_t* Typed;
    bool Valid;
    const wchar_t* Merged;
  };
  // In the upper-case row, 'HH' stands where the minutes are, so it takes the label's minute
  // digits "11", not its hours. Invalid rows still yield their merged text, which callers can
  // show.
  const Case cases[] = {
      {L"yyyy-mm-dd hh:mm:ss", true, L"2024-05-06 10:11:12"},   // nothing typed: the item's own
      {L"2020-mm-dd hh:mm:ss", true, L"2020-05-06 10:11:12"},   // the year alone
      {L"____-__-__ __:__:__", true, L"2024-05-06 10:11:12"},   // blanks of the mask
      {L"2023-12-31 23:59:59", true, L"2023-12-31 23:59:59"},
      {L"YYYY-MM-DD 08:HH:ss", true, L"2024-05-06 08:11:12"},   // upper case is lower-cased first
      {L"2024-02-30 10:00:00", false, L"2024-02-30 10:00:00"},  // no such day
      {L"2023-1_-dd hh:mm:ss", false, L"2023-15-06 10:11:12"},  // a half-typed month takes the label's digit
      {L"2024-02-29 24:00:00", false, L"2024-02-29 24:00:00"},
      {L"", true, L"2024-05-06 10:11:12"},
  };
  // Each case checks both the verdict and the merged string, so a refused date is still reported
  // with the digits that made it up.
  for (const Case& c : cases) {
    std::wstring merged;
    TDateTime t = 0;
    EXPECT_EQ(MergeAttrDate(c.Typed, label, merged, t), c.Valid) << c.Typed;
    EXPECT_EQ(merged, c.Merged) << c.Typed;
  }
  // A valid merge also fills t; formatting t back as a label gives the typed year with the item's
  // own month, day and time.
  std::wstring merged;
  TDateTime t = 0;
  ASSERT_TRUE(MergeAttrDate(L"2020-mm-dd hh:mm:ss", label, merged, t));
  EXPECT_EQ(AttrDateLabelText(t), L"2020-05-06\n10:11:12");
}

// Keys are sent to the edit's real window, so the mask logic runs as it would for typed input.
TEST(MaskEdit, TypingFillsPlacesStepsOverLiteralsAndBlanks) {
  TForm form(nullptr);
  auto* edit = new TMaskEdit(&form);
  // The edit gets the form as owner and parent before its handle is taken.
  edit->SetEditMask(L"!0000-!90-!90 !90:!90:!90;1;_");
  edit->SetParent(&form);
  edit->SetText(L"yyyy-mm-dd hh:mm:ss");
  HWND h = edit->Handle();
  // Typing starts at the first place because the caret is put there first.
  SendMessageW(h, EM_SETSEL, 0, 0);
  // '2','0','2','1' fill the year. After the fourth digit the caret steps over the dash, so the
  // next '1' lands in the first month place. The 'x' is refused and moves nothing.
  for (wchar_t c : std::wstring(L"20x211")) SendMessageW(h, WM_CHAR, c, 0);  // x is refused
  EXPECT_EQ(edit->Text(), L"2021-1m-dd hh:mm:ss");  // the dash was stepped over
  // Backspace turns the place before the caret into the blank '_' rather than removing it, so the
  // text keeps its length.
  SendMessageW(h, WM_CHAR, L'\b', 0);
  EXPECT_EQ(edit->Text(), L"2021-_m-dd hh:mm:ss");
  // Deleting a selection blanks each selected place, here the four year digits, and leaves the
  // literals alone.
  SendMessageW(h, EM_SETSEL, 0, 4);
  SendMessageW(h, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(edit->Text(), L"____-_m-dd hh:mm:ss");
  // The caret is put on the last place. The '7' fills it, and the '8' finds no place left, so the
  // text stays 19 characters long.
  SendMessageW(h, EM_SETSEL, 18, 18);
  SendMessageW(h, WM_CHAR, L'7', 0);
  SendMessageW(h, WM_CHAR, L'8', 0);  // past the end: nothing
  EXPECT_EQ(edit->Text(), L"____-_m-dd hh:mm:s7");
  EXPECT_EQ(edit->Text().size(), 19u);
}

// Fixture for dialog runs on real files in a temporary folder. Dir ends in a backslash so names
// can be appended directly.
class AttrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options.ResetToDefaults();
    // Answers queued on the message box seam are cleared before and after each test, so no
    // left-over answer reaches the next one.
    TMsgBoxSeam::Get().Reset();
    Dir = FDir.Path() + L"\\";
  }
  void TearDown() override { TMsgBoxSeam::Get().Reset(); }
  // Whether the platform can take the archive bit off a file (Wine may report it always):
  // the expected bits leave it out where it cannot.
  bool ArchiveClears() {
    // Each call makes and deletes its own probe file, so the result does not depend on files the
    // test made.
    std::wstring probe = Dir + L"probe.bin";
    WriteFileRaw(probe, "");
    // FILE_ATTRIBUTE_NORMAL asks for no bits at all; any archive bit read back afterwards was kept
    // by the platform.
    SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    bool clears = !(GetFileAttributesW(probe.c_str()) & FILE_ATTRIBUTE_ARCHIVE);
    DeleteFileW(probe.c_str());
    return clears;
  }
  // Example: Bits(FILE_ATTRIBUTE_READONLY) is read-only alone where the archive bit can be
  // cleared, and read-only plus archive where it cannot.
  DWORD Bits(DWORD bits) { return ArchiveClears() ? bits : bits | FILE_ATTRIBUTE_ARCHIVE; }
  // t is taken as local time and turned into UTC for the current time zone. Only the last-write
  // time is set, and milliseconds are dropped.
  static void SetTime(const std::wstring& path, TDateTime t) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(t, y, mo, d, h, mi, s, ms);
    SYSTEMTIME local{static_cast<WORD>(y), static_cast<WORD>(mo), 0, static_cast<WORD>(d),
                     static_cast<WORD>(h), static_cast<WORD>(mi), static_cast<WORD>(s), 0};
    SYSTEMTIME utc;
    FILETIME ft;
    TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc);
    SystemTimeToFileTime(&utc, &ft);
    // Backup semantics let the same call open a folder as well as a file, which the folder tests
    // need.
    HANDLE f = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    SetFileTime(f, nullptr, nullptr, &ft);
    CloseHandle(f);
  }
  // Reads the last-write time back, in local time, as label text, so it can be compared with what
  // SetTime wrote.
  static std::wstring TimeOf(const std::wstring& path) {
    WIN32_FIND_DATAW fd{};
    FindFirstSafe(path, fd);
    return AttrDateLabelText(FileTimeToLocalDateTime(fd.ftLastWriteTime));
  }
  // Keeps only the attribute bits in the mask, so comparisons ignore any other bits the system
  // reports.
  static DWORD AttrOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()) & 0x27; }
  // Typing from the first place over a shorter text, such as a year alone, leaves the remaining
  // placeholders. The merge then fills those from each item's own date.
  static void Type(TMaskEdit* edit, const std::wstring& text) {
    SendMessageW(edit->Handle(), EM_SETSEL, 0, 0);
    for (wchar_t c : text) SendMessageW(edit->Handle(), WM_CHAR, c, 0);
  }
  // The click is posted, not sent, so it is handled after the callback returns, while the form
  // waits for a button.
  static void Press(TButton* b) { PostMessageW(b->Handle(), BM_CLICK, 0, 0); }
  // Setting a check state sends no notification. For the date box, the click is sent to the form
  // by hand so it enables the date edit.
  static void Check(TAttrForm& f, TRenSysControl* box, int state) {
    TAttrForm::SetCheckState(box, state);
    if (box == f.DateCheck) SendMessageW(f.Handle(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(box->Handle()));
  }
  TTempDir FDir;
  std::wstring Dir;
};

// A single wait: Change All applies the same choices to the second item without asking again.
TEST_F(AttrTest, ChangeAllGivesEveryItemTheTypedYearAndTheSetBitsWithoutStopping) {
  WriteFileRaw(Dir + L"a.txt", "a");
  WriteFileRaw(Dir + L"b.txt", "b");
  SetFileAttributesW((Dir + L"a.txt").c_str(), FILE_ATTRIBUTE_ARCHIVE);
  SetFileAttributesW((Dir + L"b.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  SetTime(Dir + L"a.txt", Date(2011, 3, 4, 5, 6, 8));
  SetTime(Dir + L"b.txt", Date(2012, 7, 8, 9, 10, 12));
  TAttrForm f(nullptr);
  f.AddItem(Dir + L"a.txt");
  f.AddItem(Dir + L"b.txt");
  f.SetHasFiles(true);
  std::vector<std::wstring> captions;
  f.OnWaitItem = [&](TAttrForm& form) {
    captions.push_back(form.Caption());
    // Several items: every new box starts grey.
    for (auto* box : form.NewBox) EXPECT_EQ(TAttrForm::CheckState(box), BST_INDETERMINATE);
    Check(form, form.DateCheck, BST_CHECKED);
    EXPECT_TRUE(form.DateEdit->Enabled());
    Type(form.DateEdit, L"2020");
    TAttrForm::SetCheckState(form.NewBox[1], BST_CHECKED);  // read-only on
    Press(form.ChangeAllBtn);
  };
  f.Execute();
  ASSERT_EQ(captions.size(), 1u);  // no stop for the second item
  // The caption is a resource text followed by the position and the item count.
  EXPECT_EQ(captions[0], LoadMessageText(32101) + L" (1/2)");
  EXPECT_EQ(TimeOf(Dir + L"a.txt"), L"2020-03-04\n05:06:08");
  EXPECT_EQ(TimeOf(Dir + L"b.txt"), L"2020-07-08\n09:10:12");
  // Read-only set; the grey archive box left each file's own archive bit.
  EXPECT_EQ(AttrOf(Dir + L"a.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
  // b had no archive bit, so it gets read-only alone, plus archive where the platform keeps that
  // bit.
  EXPECT_EQ(AttrOf(Dir + L"b.txt"), Bits(FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(f.Changed);
  // Done items are listed in order, joined by '\r'.
  EXPECT_EQ(f.DoneList, Dir + L"a.txt\r" + Dir + L"b.txt");
  // Read-only is cleared so the temporary folder can be removed.
  for (auto n : {L"a.txt", L"b.txt"}) SetFileAttributesW((Dir + n).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The first press is refused, and the same item is shown again. The second press skips a, the
// third cancels at b, and c is never shown.
TEST_F(AttrTest, AnImpossibleDateIsRefusedAndTheSameItemAskedAgainThenSkipAndCancel) {
  WriteFileRaw(Dir + L"a.txt", "a");
  WriteFileRaw(Dir + L"b.txt", "b");
  WriteFileRaw(Dir + L"c.txt", "c");
  SetTime(Dir + L"a.txt", Date(2011, 3, 4, 5, 6, 8));
  // The queued answer closes the message box that reports the impossible date.
  TMsgBoxSeam::Get().PushButton(0);
  TAttrForm f(nullptr);
  for (auto n : {L"a.txt", L"b.txt", L"c.txt"}) f.AddItem(Dir + n);
  f.SetHasFiles(true);
  std::vector<std::wstring> targets;
  f.OnWaitItem = [&](TAttrForm& form) {
    targets.push_back(form.TargetLabel->Caption());
    if (targets.size() == 1) {
      Check(form, form.DateCheck, BST_CHECKED);
      // Digits only: the mask steps over the literals, so this reads 2024-02-30 10:00:00, a day
      // that does not exist.
      Type(form.DateEdit, L"20240230100000");
      Press(form.ChangeBtn);
    } else if (targets.size() == 2) {
      Press(form.SkipBtn);
    } else {
      Press(form.CancelBtn);
    }
  };
  f.Execute();
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0], targets[1]);
  EXPECT_NE(targets[2].find(L"b.txt"), std::wstring::npos);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  // The refusal quotes the merged date, so the user sees which places were wrong.
  EXPECT_NE(TMsgBoxSeam::Get().Shown[0].Text.find(L"2024-02-30 10:00:00"), std::wstring::npos);
  EXPECT_EQ(TimeOf(Dir + L"a.txt"), L"2011-03-04\n05:06:08");
  EXPECT_EQ(f.DoneList, L"");
  EXPECT_FALSE(f.Changed);
  // No change was made, because a was skipped and the run was cancelled at b.
  EXPECT_TRUE(f.Items().empty());  // cleared once the run ended
}

// With one item the boxes show that file's own bits as plain two-state boxes instead of grey ones.
TEST_F(AttrTest, OneFileShowsItsOwnBitsAndZeroAttributesKeepTheArchiveBitAfterADateChange) {
  WriteFileRaw(Dir + L"one.txt", "1");
  SetFileAttributesW((Dir + L"one.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  const bool archive = (GetFileAttributesW((Dir + L"one.txt").c_str()) & FILE_ATTRIBUTE_ARCHIVE) != 0;
  TAttrForm f(nullptr);
  f.AddItem(Dir + L"one.txt");
  f.SetHasFiles(true);
  f.OnWaitItem = [&](TAttrForm& form) {
    EXPECT_EQ(TAttrForm::CheckState(form.NewBox[1]), BST_CHECKED);
    EXPECT_EQ(TAttrForm::CheckState(form.NewBox[0]), archive ? BST_CHECKED : BST_UNCHECKED);
    // A lone item gets a two-state box, so the grey state cannot be picked.
    EXPECT_EQ(GetWindowLongW(form.NewBox[0]->Handle(), GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_EQ(TAttrForm::CheckState(form.CurBox[1]), BST_CHECKED);
    TAttrForm::SetCheckState(form.NewBox[1], BST_UNCHECKED);
    Check(form, form.DateCheck, BST_CHECKED);
    Type(form.DateEdit, L"1999");
    Press(form.ChangeBtn);
  };
  f.Execute();
  // With read-only taken off and the date changed, the file ends with the archive bit only, even
  // when it had none before.
  EXPECT_EQ(AttrOf(Dir + L"one.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(TimeOf(Dir + L"one.txt").substr(0, 4), L"1999");
  EXPECT_TRUE(f.Changed);
}

TEST_F(AttrTest, AFolderAndTheFilesBelowItWhileSubFoldersKeepTheirOwn) {
  MakeDirs(Dir + L"Top\\Sub");
  // Whether a folder keeps a read-only bit here.
  SetFileAttributesW((Dir + L"Top\\Sub").c_str(), FILE_ATTRIBUTE_READONLY);
  // This probe decides whether the read-only check on Top below can be expected at all.
  const bool folderBitHolds = AttrOf(Dir + L"Top\\Sub") & FILE_ATTRIBUTE_READONLY;
  SetFileAttributesW((Dir + L"Top\\Sub").c_str(), FILE_ATTRIBUTE_NORMAL);
  WriteFileRaw(Dir + L"Top\\f1.txt", "1");
  WriteFileRaw(Dir + L"Top\\Sub\\f2.txt", "2");
  // Sub's time is set after f2 is written into it, since adding a file would change the folder's
  // own write time.
  SetTime(Dir + L"Top\\Sub", Date(2015, 1, 1, 0, 0, 0));
  SetTime(Dir + L"Top\\f1.txt", Date(2016, 2, 3, 4, 5, 6));
  TAttrForm f(nullptr);
  f.AddItem(Dir + L"Top");
  f.SetHasFolders(true);
  // Once folders are present, folder attributes start on and the sub-folder box can be used.
  EXPECT_EQ(TAttrForm::CheckState(f.FolderAttrCheck), BST_CHECKED);
  EXPECT_TRUE(f.SubFolderCheck->Enabled());
  f.OnWaitItem = [&](TAttrForm& form) {
    TAttrForm::SetCheckState(form.SubFolderCheck, BST_CHECKED);
    TAttrForm::SetCheckState(form.NewBox[1], BST_CHECKED);
    Check(form, form.DateCheck, BST_CHECKED);
    Type(form.DateEdit, L"2001");
    Press(form.ChangeBtn);
  };
  f.Execute();
  EXPECT_EQ(TimeOf(Dir + L"Top\\f1.txt"), L"2001-02-03\n04:05:06");
  EXPECT_EQ(TimeOf(Dir + L"Top\\Sub\\f2.txt").substr(0, 4), L"2001");
  // Sub keeps its 2015 date and no read-only bit: sub-folders keep their own values, while the
  // files below them change.
  EXPECT_EQ(TimeOf(Dir + L"Top\\Sub"), L"2015-01-01\n00:00:00");
  EXPECT_EQ(TimeOf(Dir + L"Top").substr(0, 4), L"2001");
  EXPECT_TRUE(AttrOf(Dir + L"Top\\Sub\\f2.txt") & FILE_ATTRIBUTE_READONLY);
  if (folderBitHolds) {
    EXPECT_TRUE(AttrOf(Dir + L"Top") & FILE_ATTRIBUTE_READONLY);
  }
  EXPECT_FALSE(AttrOf(Dir + L"Top\\Sub") & FILE_ATTRIBUTE_READONLY);
  for (auto n : {L"Top\\f1.txt", L"Top\\Sub\\f2.txt", L"Top"}) SetFileAttributesW((Dir + n).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(AttrTest, APickedFolderLinkIsNotEnteredForTheFilesBelow) {
  TTempDir data;
  WriteFileRaw(data / L"inside.txt", "x");
  SetFileAttributesW((data / L"inside.txt").c_str(), FILE_ATTRIBUTE_ARCHIVE);
  TFolderLink link(Dir + L"Link", data.Path());
  // Making a folder link can fail where the rights are missing; the test is then skipped, not
  // failed.
  if (!link.Ok()) GTEST_SKIP() << "no folder link can be made here";
  TAttrForm f(nullptr);
  f.AddItem(Dir + L"Link");
  f.SetHasFolders(true);
  f.OnWaitItem = [&](TAttrForm& form) {
    // With folder attributes off, only files below the link could change. The file inside keeps
    // its lone archive bit, so the link's target was not entered.
    TAttrForm::SetCheckState(form.FolderAttrCheck, BST_UNCHECKED);
    TAttrForm::SetCheckState(form.SubFolderCheck, BST_CHECKED);
    TAttrForm::SetCheckState(form.NewBox[1], BST_CHECKED);  // read-only on
    Press(form.ChangeBtn);
  };
  f.Execute();
  EXPECT_EQ(AttrOf(data / L"inside.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  SetFileAttributesW((data / L"inside.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(AttrTest, AFileThatCannotBeOpenedKeepsItsAttributes) {
  WriteFileRaw(Dir + L"held.txt", "held");
  WriteFileRaw(Dir + L"next.txt", "next");
  SetFileAttributesW((Dir + L"held.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  SetTime(Dir + L"held.txt", Date(2010, 1, 2, 3, 4, 6));
  // The file is held open with read sharing only; the test expects the dialog to be unable to open
  // it while this handle lasts.
  HANDLE h = CreateFileW((Dir + L"held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The queued answer skips the one error, and Change All goes on to next.txt.
  TMsgBoxSeam::Get().PushButton(0);  // skip the error
  TAttrForm f(nullptr);
  f.AddItem(Dir + L"held.txt");
  f.AddItem(Dir + L"next.txt");
  f.SetHasFiles(true);
  f.OnWaitItem = [&](TAttrForm& form) {
    Check(form, form.DateCheck, BST_CHECKED);
    Type(form.DateEdit, L"2002");
    Press(form.ChangeAllBtn);
  };
  f.Execute();
  // The handle is closed only after the run, so the file is held for the whole of it.
  CloseHandle(h);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Text, FormatText(LoadMessageText(32126), {Dir + L"held.txt"}));
  EXPECT_EQ(AttrOf(Dir + L"held.txt"), Bits(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(TimeOf(Dir + L"held.txt"), L"2010-01-02\n03:04:06");
  EXPECT_EQ(TimeOf(Dir + L"next.txt").substr(0, 4), L"2002");
  // The item passed over is not done.
  EXPECT_EQ(f.DoneList, Dir + L"next.txt");
  SetFileAttributesW((Dir + L"held.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// ChangeListAttributes fills the form from the list's selection and, after the run, unselects the
// items that were done.
TEST_F(AttrTest, ItemsWhoseErrorWasSkippedStaySelected) {
  // A file that cannot be opened, and a folder with such a file below it: both errors are
  // passed over, and both items stay selected; the file that changed leaves the selection.
  WriteFileRaw(Dir + L"held.txt", "held");
  WriteFileRaw(Dir + L"ok.txt", "ok");
  MakeDirs(Dir + L"Box");
  WriteFileRaw(Dir + L"Box\\in.txt", "in");
  HANDLE h1 = CreateFileW((Dir + L"held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE h2 = CreateFileW((Dir + L"Box\\in.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h1, INVALID_HANDLE_VALUE);
  ASSERT_NE(h2, INVALID_HANDLE_VALUE);
  TMFList list(1);
  list.Path = FDir.Path();
  list.Refresh();
  for (const wchar_t* n : {L"held.txt", L"ok.txt", L"Box"}) {
    int i = list.IndexOfName(n);
    ASSERT_GE(i, 0) << n;
    list.SetSelected(i, true);
  }
  // "Skip all" answers the first error and silences later ones, so one box is shown although two
  // items fail.
  TMsgBoxSeam::Get().PushButton(1);  // skip all errors
  bool changed = ChangeListAttributes(list, [&](TAttrForm& form) {
    Check(form, form.DateCheck, BST_CHECKED);
    Type(form.DateEdit, L"2003");
    TAttrForm::SetCheckState(form.SubFolderCheck, BST_CHECKED);
    Press(form.ChangeAllBtn);
  });
  CloseHandle(h1);
  CloseHandle(h2);
  EXPECT_TRUE(changed);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TimeOf(Dir + L"ok.txt").substr(0, 4), L"2003");
  EXPECT_NE(TimeOf(Dir + L"held.txt").substr(0, 4), L"2003");
  // Of three selected items, only ok.txt leaves the selection; a zero SelOrder means an item is
  // not selected.
  EXPECT_EQ(list.SelCount, 2);
  EXPECT_NE(list.GetItem(list.IndexOfName(L"held.txt"))->SelOrder, 0);
  EXPECT_NE(list.GetItem(list.IndexOfName(L"Box"))->SelOrder, 0);
  EXPECT_EQ(list.GetItem(list.IndexOfName(L"ok.txt"))->SelOrder, 0);
}

// The first wait changes a, the second skips b. Only a leaves the selection.
TEST_F(AttrTest, TheListCommandUnselectsWhatWasDone) {
  WriteFileRaw(Dir + L"a.txt", "a");
  WriteFileRaw(Dir + L"b.txt", "b");
  TMFList list(1);
  list.Path = FDir.Path();
  list.Refresh();
  for (int i = 0; i < list.Count(); ++i)
    if (list.ItemName(i) == L"a.txt" || list.ItemName(i) == L"b.txt") list.SetSelected(i, true);
  int waits = 0;
  bool changed = ChangeListAttributes(list, [&](TAttrForm& form) {
    ++waits;
    TAttrForm::SetCheckState(form.NewBox[2], BST_CHECKED);
    Press(waits == 1 ? form.ChangeBtn : form.SkipBtn);
  });
  EXPECT_TRUE(changed);
  EXPECT_EQ(waits, 2);
  EXPECT_EQ(list.SelCount, 1);
  int b = list.IndexOfName(L"b.txt");
  ASSERT_GE(b, 0);
  EXPECT_NE(list.GetItem(b)->SelOrder, 0);
}

TEST_F(AttrTest, AFolderWhoseListingFailsIsSaidAndStaysSelected) {
  MakeDirs(Dir + L"Box\\Locked");
  WriteFileRaw(Dir + L"Box\\Locked\\in.txt", "in");
  SetTime(Dir + L"Box\\Locked\\in.txt", Date(2011, 3, 4, 5, 6, 8));
  TMFList list(1);
  list.Path = FDir.Path();
  list.Refresh();
  const int box = list.IndexOfName(L"Box");
  ASSERT_GE(box, 0);
  list.SetSelected(box, true);
  TMsgBoxSeam::Get().PushButton(0);  // the error: skip
  {
    TFailingListing failing(Dir + L"Box\\Locked");
    ChangeListAttributes(list, [&](TAttrForm& form) {
      Check(form, form.DateCheck, BST_CHECKED);
      Type(form.DateEdit, L"2003");
      TAttrForm::SetCheckState(form.SubFolderCheck, BST_CHECKED);
      Press(form.ChangeAllBtn);
    });
  }
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_NE(TMsgBoxSeam::Get().Shown[0].Text.find(Dir + L"Box\\Locked"), std::wstring::npos);
  EXPECT_NE(TMsgBoxSeam::Get().Shown[0].Text.find(SystemErrorText(ERROR_ACCESS_DENIED)), std::wstring::npos);
  EXPECT_EQ(TimeOf(Dir + L"Box\\Locked\\in.txt").substr(0, 4), L"2011");
  // A folder whose listing failed is not counted as done, so it stays selected.
  EXPECT_NE(list.GetItem(list.IndexOfName(L"Box"))->SelOrder, 0) << "the folder left the selection as done";
}
}  // namespace
