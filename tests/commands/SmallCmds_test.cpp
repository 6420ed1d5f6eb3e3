// The small commands of a panel run from the main form by their keys or menu items, on a real
// folder: descriptions written to and taken from DESCRIPT.ION, list files, folder sizes under
// a wait window that can be stopped, and the quick find with find next.
#include <gtest/gtest.h>
#include <windows.h>

#include "arclayer/ArcFixtures.h"
#include "common/FormFixture.h"
#include "common/TestUtil.h"
#include "common/WinCapture.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "foundation/TextCodec.h"
#include "fileops/FailingListing.h"
#include "foundation/WaitDlg.h"
#include "mainwin/FilePanel.h"
#include "mainwin/Main.h"
#include "mainwin/SmallCommands.h"
#include "panels/Commands.h"
#include "panels/FileWin.h"
#include "panels/HanFileBox.h"
#include "panels/MFList.h"

namespace {
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Ansi(const std::wstring& s) {
  std::string out;
  EXPECT_TRUE(WideToAnsi(s, out));
  return out;
}

struct TSmallFixture : TCommandTableKeeper, TFormFixture {
  TPanelView* P = nullptr;
  explicit TSmallFixture(const std::vector<std::wstring>& files = {L"a.txt", L"b.txt"}) {
    InstallSmallCommands();
    for (const auto& name : files) WriteFileRaw(Left + L"\\" + name, WideToUtf8(name));
    P = Panel(Left);
    EXPECT_NE(P, nullptr);
    P->Reread();
    P->FocusPanel(false);
  }
  ~TSmallFixture() { OnFolderSizeWait = nullptr; }
  TMFList& List() const { return P->List(); }
  THanFileBox& Box() const { return dynamic_cast<TFilePanel*>(P)->Win().Box(); }
  // A key as typed on the panel.
  void Press(WORD key, TShiftState shift) { SendKey(P->Handle(), key, shift, false); }
  const TFileBoxItem& Item(const std::wstring& name) const {
    const int i = List().IndexOfName(name);
    EXPECT_GE(i, 0) << WideToUtf8(name);
    return *List().GetItem(i);
  }
  std::wstring FocusedName() const { return List().ItemIndex >= 0 ? List().ItemName(List().ItemIndex) : L""; }
};
}  // namespace

TEST(SmallCommands, CtrlAltEnterWritesTheFocusedItemsDescriptionAndDeleteAllTakesTheFileAway) {
  TSmallFixture f;
  const std::wstring desc = f.Left + L"\\DESCRIPT.ION";
  f.Focus(f.P, L"b.txt");
  TMsgBoxSeam::Get().PushText(0, L"  보고서 초안 ");
  f.Press(VK_RETURN, ssCtrl | ssAlt);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_NE(TMsgBoxSeam::Get().Shown[0].Text.find(L"b.txt"), std::wstring::npos);
  EXPECT_EQ(ReadFileRaw(desc), Ansi(L"b.txt 보고서 초안\r\n"));
  EXPECT_EQ(f.Item(L"b.txt").Desc, L"보고서 초안");
  // The box opens with the description there is; Cancel changes nothing.
  TMsgBoxSeam::Get().PushButton(1);
  f.Focus(f.P, L"b.txt");
  f.Press(VK_RETURN, ssCtrl | ssAlt);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 2u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[1].InitialValue, L"보고서 초안");
  f.Focus(f.P, L"a.txt");
  TMsgBoxSeam::Get().PushText(0, L"first");
  f.Press(VK_RETURN, ssCtrl | ssAlt);
  EXPECT_EQ(ReadFileRaw(desc), Ansi(L"b.txt 보고서 초안\r\na.txt first\r\n"));

  // Deleting them all asks first; No keeps the file, Yes takes it away.
  TMsgBoxSeam::Get().PushButton(1);
  f.Form->MenuClick(1201);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 4u);
  EXPECT_NE(TMsgBoxSeam::Get().Shown[3].Text.find(f.Left), std::wstring::npos);
  EXPECT_TRUE(Exists(desc));
  TMsgBoxSeam::Get().PushButton(0);
  f.Form->MenuClick(1201);
  EXPECT_FALSE(Exists(desc));
  EXPECT_EQ(f.Item(L"a.txt").Desc, L"");
  // With no description left nothing is asked.
  f.Form->MenuClick(1201);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 5u);
}

TEST(SmallCommands, ListFilesNameTheListingOrTheChosenItemsInTheirEncoding) {
  TSmallFixture f({L"a.txt", L"b.txt", L"한글.txt"});
  CreateDirectoryW((f.Left + L"\\sub").c_str(), nullptr);
  f.P->Reread();
  const std::wstring list = f.Left + L"\\FILELIST.TXT";
  // All of the listing: folders first, then files, the list file itself left out.
  TMsgBoxSeam::Get().PushButton(0);
  f.Form->MenuClick(1301);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].InitialValue, L"FILELIST.TXT");
  EXPECT_EQ(ReadFileRaw(list), Ansi(L"sub\r\na.txt\r\nb.txt\r\n한글.txt\r\n"));
  EXPECT_EQ(f.FocusedName(), L"FILELIST.TXT");  // the panel shows the new list
  // The chosen items in the order they were chosen, under another name.
  f.List().SetSelected(f.List().IndexOfName(L"한글.txt"), true);
  f.List().SetSelected(f.List().IndexOfName(L"a.txt"), true);
  TMsgBoxSeam::Get().PushText(0, L"chosen.lst");
  f.Form->MenuClick(1302);
  EXPECT_EQ(ReadFileRaw(f.Left + L"\\chosen.lst"), Ansi(L"한글.txt\r\na.txt\r\n"));
  // A name the code page cannot hold: UTF-8 with its mark.
  WriteFileRaw(f.Left + L"\\\u0E01\u0E02.txt", "t");
  f.P->Reread();
  f.List().SelectAll(false);
  f.Focus(f.P, L"\u0E01\u0E02.txt");
  TMsgBoxSeam::Get().PushText(0, L"chosen.lst");
  TMsgBoxSeam::Get().PushButton(1);  // the list is there: not replaced
  f.Form->MenuClick(1302);
  EXPECT_EQ(ReadFileRaw(f.Left + L"\\chosen.lst"), Ansi(L"한글.txt\r\na.txt\r\n"));
  TMsgBoxSeam::Get().PushText(0, L"chosen.lst");
  TMsgBoxSeam::Get().PushButton(0);  // replaced
  f.Focus(f.P, L"\u0E01\u0E02.txt");
  f.Form->MenuClick(1302);
  EXPECT_EQ(ReadFileRaw(f.Left + L"\\chosen.lst"), "\xEF\xBB\xBF" + WideToUtf8(L"\u0E01\u0E02.txt\r\n"));
  // A name with a folder in it goes nowhere.
  TMsgBoxSeam::Get().PushText(0, L"..\\out.txt");
  f.Form->MenuClick(1301);
  EXPECT_FALSE(Exists(f.Dir / L"out.txt"));
}

TEST(SmallCommands, ShiftAltEnterShowsFolderSizesAndItsStopLeavesThemUnknown) {
  TSmallFixture f;
  for (const wchar_t* d : {L"\\s1", L"\\s2", L"\\s2\\deep", L"\\s3"}) CreateDirectoryW((f.Left + d).c_str(), nullptr);
  WriteFileRaw(f.Left + L"\\s1\\x", std::string(10, 'x'));
  WriteFileRaw(f.Left + L"\\s1\\y", std::string(20, 'y'));
  WriteFileRaw(f.Left + L"\\s2\\deep\\z", std::string(5, 'z'));
  f.P->Reread();
  // Stopped at once: no folder gets a size, and the wait window is gone.
  HWND waitWnd = nullptr;
  OnFolderSizeWait = [&](TWaitingModalForm& wait) {
    waitWnd = wait.Handle();
    PostMessageW(wait.CancelBtn->Handle(), BM_CLICK, 0, 0);
  };
  f.Press(VK_RETURN, ssShift | ssAlt);
  ASSERT_NE(waitWnd, nullptr);
  EXPECT_FALSE(IsWindow(waitWnd));
  for (const wchar_t* d : {L"s1", L"s2", L"s3"}) EXPECT_EQ(f.Item(d).Size, -1) << WideToUtf8(d);
  // Chosen folders alone, else every folder.
  OnFolderSizeWait = nullptr;
  f.List().SetSelected(f.List().IndexOfName(L"s2"), true);
  f.Press(VK_RETURN, ssShift | ssAlt);
  EXPECT_EQ(f.Item(L"s2").Size, 5);
  EXPECT_EQ(f.Item(L"s1").Size, -1);
  f.List().SelectAll(false);
  f.Press(VK_RETURN, ssShift | ssAlt);
  const struct {
    const wchar_t* Name;
    int64_t Size, Files;
  } cases[] = {{L"s1", 30, 2}, {L"s2", 5, 1}, {L"s3", 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(f.Item(c.Name).Size, c.Size) << WideToUtf8(c.Name);
    EXPECT_EQ(f.Item(c.Name).FileCount, c.Files) << WideToUtf8(c.Name);
  }
  // A listing by size takes them into its order (unknown, they stand by name).
  f.P->List().SetSort(skSize, true);
  f.P->Reread();
  f.Press(VK_RETURN, ssShift | ssAlt);
  std::vector<std::wstring> order;
  for (int i = 0; i < f.List().Count(); ++i)
    if (f.List().GetItem(i)->Kind == ikFolder && f.List().ItemName(i) != L"..") order.push_back(f.List().ItemName(i));
  EXPECT_EQ(order, (std::vector<std::wstring>{L"s3", L"s2", L"s1"}));
}

TEST(SmallCommands, FolderSizesNameTheSubFolderThatCouldNotBeListed) {
  TSmallFixture f;
  for (const wchar_t* d : {L"\\s1", L"\\s1\\locked", L"\\s2"}) CreateDirectoryW((f.Left + d).c_str(), nullptr);
  WriteFileRaw(f.Left + L"\\s1\\x", std::string(10, 'x'));
  for (const wchar_t* name : {L"\\s1\\locked\\a", L"\\s1\\locked\\b"}) WriteFileRaw(f.Left + name, std::string(7, 'y'));
  WriteFileRaw(f.Left + L"\\s2\\z", std::string(5, 'z'));
  f.P->Reread();
  TMsgBoxSeam::Get().Reset();
  TMsgBoxSeam::Get().PushButton(0);
  {
    // The sub-folder's listing breaks off after its first entry.
    TFailingListing failing(f.Left + L"\\s1\\locked");
    f.Press(VK_RETURN, ssShift | ssAlt);
  }
  // The size read is shown, and a box says which folder it leaves out; a whole one says nothing.
  EXPECT_EQ(f.Item(L"s2").Size, 5);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u) << "an incomplete size was shown as if whole";
  const std::wstring text = TMsgBoxSeam::Get().Shown[0].Text;
  EXPECT_NE(text.find(f.Left + L"\\s1\\locked"), std::wstring::npos) << WideToUtf8(text);
  EXPECT_EQ(text.find(f.Left + L"\\s2"), std::wstring::npos) << WideToUtf8(text);
  TMsgBoxSeam::Get().Reset();
  f.Press(VK_RETURN, ssShift | ssAlt);
  EXPECT_EQ(f.Item(L"s1").Size, 24);
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
}

TEST(SmallCommands, QuickFindFocusesTheNextNameWithTheTextAndFindNextGoesOn) {
  std::vector<std::wstring> files;
  for (int i = 0; i < 300; ++i) files.push_back(L"f" + std::to_wstring(100 + i) + L".txt");
  files.push_back(L"zeta1.txt");
  files.push_back(L"Zeta2.txt");
  TSmallFixture f(files);
  f.List().ItemIndex = 0;
  f.Box().SetTopIndex(0);
  const int zeta1 = f.List().IndexOfName(L"zeta1.txt"), zeta2 = f.List().IndexOfName(L"Zeta2.txt");
  RECT r = f.Box().ItemRect(zeta1);
  ASSERT_TRUE(IsRectEmpty(&r));  // out of view at first
  TMsgBoxSeam::Get().PushText(0, L"ZET");
  f.Press('L', ssShift | ssCtrl);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Title, LoadMessageText(5001));
  EXPECT_EQ(f.List().ItemIndex, zeta1);
  r = f.Box().ItemRect(zeta1);
  EXPECT_FALSE(IsRectEmpty(&r));  // scrolled into view
  // Find next: on to the next match, then round to the first.
  const int steps[] = {zeta2, zeta1};
  for (int want : steps) {
    f.Press('L', ssCtrl);
    EXPECT_EQ(f.List().ItemIndex, want);
  }
  // A text that matches nothing leaves the focus where it is.
  TMsgBoxSeam::Get().PushText(0, L"nothing");
  f.Press('L', ssShift | ssCtrl);
  EXPECT_EQ(f.List().ItemIndex, zeta1);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 2u);
}

// A self-extracting file opens as an archive on Enter only with SFXView; Shift+Enter opens it
// whatever the option says, and an ordinary archive opens either way.
TEST(SmallCommands, SelfExtractingFilesOpenAsArchivesByTheOptionOrByShiftEnter) {
  TSmallFixture f;
  // A DOS stub of one page, the archive right behind it.
  std::string stub(512, '\0');
  stub[0] = 'M', stub[1] = 'Z', stub[4] = 1;
  const std::string lzh = arcfix::Lzh({{"inside.txt", "hello"}}, 1);
  WriteFileRaw(f.Left + L"\\setup.exe", stub + lzh);
  WriteFileRaw(f.Left + L"\\plain.lzh", lzh);
  f.P->Reread();
  std::vector<std::wstring> opened;
  f.P->OnOpenFile = [&](TPanelView*, const std::wstring& file) { opened.push_back(file); };
  const struct {
    const wchar_t* File;
    bool SfxView;
    TShiftState Shift;
    bool InArchive;
  } cases[] = {
      {L"setup.exe", false, 0, false},       // runs as a program
      {L"setup.exe", true, 0, true},
      {L"setup.exe", false, ssShift, true},  // asked for the archive
      {L"plain.lzh", false, 0, true},
  };
  for (const auto& c : cases) {
    Options.SFXView = c.SfxView;
    opened.clear();
    f.Focus(f.P, c.File);
    SendKey(f.Box().Handle(), VK_RETURN, c.Shift);
    EXPECT_EQ(f.List().InArchive, c.InArchive) << WideToUtf8(c.File) << c.SfxView << c.Shift;
    if (c.InArchive) {
      EXPECT_GE(f.List().IndexOfName(L"inside.txt"), 0);
      EXPECT_TRUE(opened.empty());
      f.List().CloseArchive();
      f.P->Reread();
    } else {
      EXPECT_EQ(opened, std::vector<std::wstring>{f.Left + L"\\" + c.File});
    }
  }
  Options.SFXView = false;
}

