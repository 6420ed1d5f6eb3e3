// Commands from the menu bar, the key map, the tool bar, the function keys, the key line and the
// drive bar, with their enabled and checked states, in a real main form.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <set>

#include "arclayer/ArcFixtures.h"
#include "common/FormFixture.h"
#include "common/TestUtil.h"
#include "common/WinCapture.h"
#include "foundation/ExtDef.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "foundation/ToolBtn.h"
#include "framework/Forms.h"
#include "framework/TextCompare.h"
#include "panels/Commands.h"
#include "mainwin/DockBar.h"
#include "panels/DriveBar.h"
#include "panels/MKeyLine.h"
#include "mainwin/Main.h"
#include "panels/MFList.h"
#include "mainwin/FilePanel.h"
#include "panels/FileWin.h"
#include "panels/HanFileBox.h"

namespace {
struct TFixture {
  TTempDir Dir, A, B;
  std::wstring OldProgramFolder = ProgramFolder;
  std::unique_ptr<TQ7XForm> Form;
  explicit TFixture(const std::string& main = "DualWindow=0", const std::string& extra = "") {
    SetProgramFolder(Dir.Path() + L"\\");
    WriteFileRaw(Dir / L"Q7X.CFG", "[Main]\r\n" + main + "\r\n[File1]\r\nPath=" + WideToUtf8(A.Path()) +
                                       "\r\n[File2]\r\nPath=" + WideToUtf8(B.Path()) + "\r\n" + extra);
    WriteFileRaw(Dir / L"Update.ini", "[Update]\r\nCheck=0\r\n");
    for (const char* name : {"b.txt", "a.exe", "c.zip", "d.txt"}) WriteFileRaw(A / Utf8ToWide(name), name);
    CreateDirectoryW((A / L"sub").c_str(), nullptr);
    Programs.LoadFromProgramFolder();
    Options.LoadFromProgramFolder();
    InitMainModule();
    Form = ShowMainForm();
  }
  ~TFixture() {
    Form.reset();
    TMsgBoxSeam::Get().Reset();
    DoneMainModule();
    SetProgramFolder(OldProgramFolder);
  }
  HWND Panel() const { return Form->ActivePanel()->Handle(); }
  TMFList& List() const { return Form->ActivePanel()->List(); }
  UINT MenuState(int tag) const { return GetMenuState(Form->Bars->MainMenu(), static_cast<UINT>(tag), MF_BYCOMMAND); }
  bool Enabled(int tag) const { return !(MenuState(tag) & (MF_GRAYED | MF_DISABLED)); }
  bool Checked(int tag) const { return (MenuState(tag) & MF_CHECKED) != 0; }
  // Puts the focus on the item of that name.
  void Focus(const std::wstring& name) const {
    for (int i = 0; i < List().Count(); ++i)
      if (List().ItemName(i) == name) List().ItemIndex = i;
    Form->UpdateMainMenu();
  }
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> v;
    for (int i = 0; i < List().Count(); ++i) v.push_back(List().ItemName(i));
    return v;
  }
};

void PressKey(HWND wnd, WORD key, TShiftState shift) { SendKey(wnd, key, shift, false); }

TShiftState ShiftOf(TShortCut sc) {
  return static_cast<TShiftState>(((sc & scShift) ? ssShift : 0) | ((sc & scCtrl) ? ssCtrl : 0) |
                                  ((sc & scAlt) ? ssAlt : 0));
}

std::wstring MenuText(HMENU menu, int pos) {
  wchar_t buf[128] = {};
  GetMenuStringW(menu, static_cast<UINT>(pos), buf, 128, MF_BYPOSITION);
  return buf;
}

void Click(HWND wnd, int x, int y) {
  LPARAM p = MAKELPARAM(x, y);
  SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, p);
  SendMessageW(wnd, WM_LBUTTONUP, 0, p);
}
}  // namespace

TEST(MainMenu, TopMenusInOrderWithTheTablesItems) {
  TFixture f;
  HMENU bar = f.Form->Bars->MainMenu();
  ASSERT_EQ(GetMenu(f.Form->Handle()), bar);
  const wchar_t* tops[] = {L"파일(&F)", L"편집(&I)", L"경로(&P)", L"압축(&Y)", L"보기(&B)", L"도구(&L)", L"도움말(&H)"};
  ASSERT_EQ(GetMenuItemCount(bar), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(MenuText(bar, i), tops[i]);
  // Every row of the table is an item with its caption and short cut.
  for (const auto& row : CommandTable()) {
    wchar_t buf[256] = {};
    ASSERT_GT(GetMenuStringW(bar, static_cast<UINT>(row.Tag), buf, 256, MF_BYCOMMAND), 0) << row.Tag;
    std::wstring want = row.Caption();
    if (row.ShortCut) want += L"\t" + ShortCutToText(row.ShortCut);
    EXPECT_EQ(std::wstring(buf), want) << row.Tag;
  }
  // The edit menu names the number pad's keys as the key line does.
  for (const auto& [tag, keys] : {std::pair{2201u, L"\tCtrl+Num+"}, {2202u, L"\tCtrl+Num-"}, {2205u, L"\tCtrl+Num*"}}) {
    wchar_t buf[256] = {};
    GetMenuStringW(bar, tag, buf, 256, MF_BYCOMMAND);
    EXPECT_NE(std::wstring(buf).find(keys), std::wstring::npos) << WideToUtf8(buf);
  }
  // View: the window and controls sub-menus first, sort among the rest.
  HMENU view = GetSubMenu(bar, 4);
  EXPECT_EQ(MenuText(view, 0), L"창(&W)");
  EXPECT_EQ(MenuText(view, 1), L"컨트롤(&C)");
  EXPECT_EQ(MenuText(GetSubMenu(bar, 0), 0), L"새로 만들기(&W)\tCtrl+H");
  EXPECT_EQ(MenuText(GetSubMenu(bar, 5), 2), L"Select &Language");
  // The menu's own command message runs the item.
  std::vector<int> ran;
  f.Form->OnCommand = [&](int tag) { ran.push_back(tag); return true; };
  SendMessageW(f.Form->Handle(), WM_COMMAND, MAKEWPARAM(3011, 0), 0);
  EXPECT_EQ(ran, std::vector<int>{3011});
}

namespace {
// Each letter underlined twice in a menu: "menu: letter (first item / second item)".
void CollectDuplicateLetters(HMENU menu, const std::wstring& name, std::vector<std::wstring>& clashes) {
  std::map<wchar_t, std::wstring> seen;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    std::wstring text = MenuText(menu, i);
    text = text.substr(0, text.find(L'\t'));
    if (wchar_t letter = CaptionMnemonic(text)) {
      auto [at, fresh] = seen.emplace(letter, text);
      if (!fresh) clashes.push_back(name + L": " + std::wstring(1, letter) + L" (" + at->second + L" / " + text + L")");
    }
    if (HMENU sub = GetSubMenu(menu, i)) CollectDuplicateLetters(sub, text, clashes);
  }
}
}  // namespace

TEST(MainMenu, EachMenuUnderlinesEachLetterOnce) {
  TFixture f;
  std::vector<std::wstring> clashes;
  CollectDuplicateLetters(f.Form->Bars->MainMenu(), L"menu bar", clashes);
  EXPECT_TRUE(clashes.empty()) << WideToUtf8([&] {
    std::wstring all;
    for (const std::wstring& c : clashes) all += c + L"\n";
    return all;
  }());
}

TEST(MainMenu, QuestionsThatBorrowMenuCaptionsShowNoUnderlineMarks) {
  TFixture f;
  TMsgBoxSeam& seam = TMsgBoxSeam::Get();
  for (int tag : {6406, 3999}) {  // change path, a filter by the user's mask
    SCOPED_TRACE(tag);
    seam.PushButton(1);
    f.Form->RunCommand(tag, 0);
    ASSERT_FALSE(seam.Shown.empty());
    EXPECT_EQ(seam.Shown.back().Title.find(L'&'), std::wstring::npos) << WideToUtf8(seam.Shown.back().Title);
    EXPECT_EQ(seam.Shown.back().Text.find(L'&'), std::wstring::npos) << WideToUtf8(seam.Shown.back().Text);
  }
  seam.Reset();
}

TEST(MainMenu, EveryShortCutDispatchesItsCommand) {
  TFixture f;
  std::vector<int> ran;
  f.Form->OnCommand = [&](int tag) { ran.push_back(tag); return true; };
  std::set<TShortCut> seen;
  for (const auto& row : CommandTable()) {
    if (!row.ShortCut) continue;
    EXPECT_TRUE(seen.insert(row.ShortCut).second) << "short cut used twice: " << row.Tag;
    ran.clear();
    PressKey(f.Panel(), row.ShortCut & 0xFF, ShiftOf(row.ShortCut));
    EXPECT_EQ(ran, std::vector<int>{row.Tag}) << WideToUtf8(ShortCutToText(row.ShortCut));
  }
  // With CtrlXExtract, Ctrl+X extracts and cut moves to Ctrl+Del; the menu shows it.
  Options.CtrlXExtract = true;
  f.Form->ApplyMenuOptions();
  ran.clear();
  PressKey(f.Panel(), 'X', ssCtrl);
  PressKey(f.Panel(), VK_DELETE, ssCtrl);
  EXPECT_EQ(ran, (std::vector<int>{7003, 2002}));
  wchar_t buf[128] = {};
  GetMenuStringW(f.Form->Bars->MainMenu(), 2002, buf, 128, MF_BYCOMMAND);
  EXPECT_NE(std::wstring(buf).find(L"Ctrl+Del"), std::wstring::npos);
  // With the menu bar hidden its short cuts run nothing; rename, back and forward still run.
  f.Form->ShowMainMenu(false);
  EXPECT_EQ(GetMenu(f.Form->Handle()), nullptr);
  ran.clear();
  PressKey(f.Panel(), 'R', ssCtrl);
  PressKey(f.Panel(), 'R', ssAlt);
  PressKey(f.Panel(), VK_LEFT, ssAlt);
  EXPECT_EQ(ran, (std::vector<int>{1004, 6401}));
}

TEST(MainMenu, StatesFollowTheLayoutAndThePanel) {
  TFixture f;
  // One panel.
  EXPECT_FALSE(f.Enabled(3101));
  EXPECT_TRUE(f.Enabled(3102));
  EXPECT_TRUE(f.Enabled(3103));
  EXPECT_FALSE(f.Enabled(2010));
  EXPECT_TRUE(f.Checked(3302));  // sort by name
  EXPECT_FALSE(f.Checked(3303));
  EXPECT_TRUE(f.Checked(3004));  // automatic display mode
  EXPECT_TRUE(f.Checked(3001));  // path line shown
  EXPECT_FALSE(f.Checked(3000));  // no folder tree
  EXPECT_TRUE(f.Checked(3202));
  // The focus on "..": nothing to copy; on a file: copy, view and split.
  f.List().ItemIndex = 0;
  f.Form->UpdateMainMenu();
  EXPECT_FALSE(f.Enabled(1001));
  EXPECT_FALSE(f.Enabled(1501));
  f.Focus(L"d.txt");
  EXPECT_TRUE(f.Enabled(1001));
  EXPECT_TRUE(f.Enabled(1501));
  EXPECT_TRUE(f.Enabled(1601));
  EXPECT_FALSE(f.Enabled(1603));  // merge needs two selected files
  // Two panels side by side.
  PressKey(f.Panel(), '2', ssCtrl);
  EXPECT_TRUE(f.Enabled(3101));
  EXPECT_FALSE(f.Enabled(3102));
  EXPECT_TRUE(f.Enabled(3103));
  EXPECT_TRUE(f.Enabled(2010));
  // A disabled command beeps and runs nothing.
  int before = Options.DualWindow;
  f.Form->RunCommand(3102, 0);
  EXPECT_EQ(Options.DualWindow, before);
  // Tool buttons follow the same tests.
  const auto& buttons = ToolButtonTable();
  for (size_t i = 0; i < buttons.size(); ++i)
    EXPECT_EQ(f.Form->Bars->ToolBar->Buttons(static_cast<int>(i))->Enabled(), f.Enabled(buttons[i].Tag)) << buttons[i].Tag;
}

// Inside an archive, with an entry chosen, each command is as its own condition gives it there:
// what reads the entry (copy, extract, view, lists) runs; what would change files on disk or
// needs a real folder (new, rename, attributes, split, paste, properties, compress) does not.
// The program's own handlers and tests are installed, as at start-up, and taken out again so
// that the other tests see the table as it was.
TEST(MainMenu, StatesInsideAnArchiveFollowEachCommandsCondition) {
  TFixture f;
  const std::vector<TCommandRow> table = CommandTable();
  InstallProgramCommands();
  WriteFileRaw(f.A / L"pack.lzh", arcfix::Lzh({{"docs/a.txt", "hello"}, {"b.txt", "x"}, {"c.txt", "y"}}, 1));
  ASSERT_TRUE(f.List().OpenArchive(f.A / L"pack.lzh"));
  ASSERT_TRUE(f.List().InArchive);
  f.Focus(L"b.txt");
  f.List().SetSelected(f.List().ItemIndex, true);
  f.Form->UpdateMainMenu();
  const struct {
    int Tag;
    bool Enabled;
  } cases[] = {
      {1701, false},  // new: not in an archive view
      {1001, true},   // copy: extracts the chosen entries
      {1002, true},   // move: extracts, then deletes from the archive (LZH is written in place)
      {1003, true},   // delete: the entries, from the archive
      {1004, false},  // rename
      {1005, false},  // make folder
      {1006, false},  // attributes
      {1007, false},  // description
      {1201, true},   // delete all descriptions: the tree is not active
      {1202, false},  // desktop shortcut: no file on disk to point to
      {1601, false},  // split
      {1602, false},  // join
      {1603, false},  // merge
      {1501, true},   // view: a file is focused
      {1502, true},   // edit
      {1401, true},   // run with parameters
      {1402, true},   // DOS command
      {1303, true},   // folder sizes: the archive shows a folder
      {1301, true},   // list of all files
      {1302, true},   // list of the chosen items
      {1101, false},  // properties
      {2001, false},  // clipboard copy: no file on disk
      {2002, false},  // cut
      {2003, false},  // paste
      {2013, false},  // paste into the current path
      {6406, true},   // change path: a folder or archive typed leaves this one
      {6404, true},   // up: out of the archive
      {6405, true},   // root
      {7401, false},  // open as archive: already inside one
      {7001, false},  // compress
      {7002, false},  // compress, then delete
      {7003, true},   // extract
  };
  for (const auto& c : cases) EXPECT_EQ(f.Enabled(c.Tag), c.Enabled) << c.Tag;
  // Tool buttons follow the same tests.
  const auto& buttons = ToolButtonTable();
  for (size_t i = 0; i < buttons.size(); ++i)
    EXPECT_EQ(f.Form->Bars->ToolBar->Buttons(static_cast<int>(i))->Enabled(), f.Enabled(buttons[i].Tag)) << buttons[i].Tag;
  // On ".." nothing is chosen once the selection is gone: nothing to copy, delete or extract.
  f.List().SetSelected(f.List().ItemIndex, false);
  f.List().ItemIndex = 0;
  f.Form->UpdateMainMenu();
  for (int tag : {1001, 1003, 7003, 1302, 1501}) EXPECT_FALSE(f.Enabled(tag)) << tag;
  CommandTable() = table;
}

TEST(MainMenu, AnArchiveTheProgramCannotWriteTakesNoMoveAndNoCopyInto) {
  TFixture f("DualWindow=2");
  const std::vector<TCommandRow> table = CommandTable();
  InstallProgramCommands();
  ASSERT_TRUE(f.Form->TwoPanels());
  WriteFileRaw(f.A / L"old.zoo", arcfix::Zoo({{"a.txt", "hello"}, {"b.txt", "x"}}));
  WriteFileRaw(f.A / L"pack.lzh", arcfix::Lzh({{"a.txt", "hello"}}, 1));
  const struct {
    const wchar_t* Archive;
    bool Writable;
  } cases[] = {{L"old.zoo", false}, {L"pack.lzh", true}};
  for (const auto& c : cases) {
    TPanelView* left = f.Form->ActivePanel();
    ASSERT_TRUE(left->List().OpenArchive(f.A / c.Archive));
    f.Focus(L"a.txt");
    f.Form->UpdateMainMenu();
    EXPECT_TRUE(f.Enabled(1001)) << WideToUtf8(c.Archive);  // a copy out is always possible
    EXPECT_EQ(f.Enabled(1002), c.Writable) << WideToUtf8(c.Archive);
    // From the folder beside it: a copy goes into the archive only where it can be written;
    // a move into an archive is not offered.
    TPanelView* right = f.Form->OtherPanel();
    right->FocusPanel(false);
    ASSERT_EQ(f.Form->ActivePanel(), right);
    WriteFileRaw(f.B / L"new.txt", "n");
    right->List().Refresh();
    right->List().ItemIndex = right->List().IndexOfName(L"new.txt");
    ASSERT_GE(right->List().ItemIndex, 0);
    f.Form->UpdateMainMenu();
    EXPECT_EQ(f.Enabled(1001), c.Writable) << WideToUtf8(c.Archive);
    EXPECT_FALSE(f.Enabled(1002)) << WideToUtf8(c.Archive);
    left->FocusPanel(false);
    left->List().CloseArchive();
  }
  CommandTable() = table;
}

TEST(MainMenu, SortDisplayModeFilterAndViewCommandsChangeThePanel) {
  TFixture f;
  // Sort by extension (Alt+E): exe, txt, zip, txt in extension order.
  PressKey(f.Panel(), 'E', ssAlt);
  EXPECT_EQ(Options.PanelOptions(1).SortType, 2);
  EXPECT_TRUE(f.Checked(3303));
  std::vector<std::wstring> names = f.Names();
  auto pos = [&](const wchar_t* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos(L"a.exe"), pos(L"b.txt"));
  EXPECT_LT(pos(L"d.txt"), pos(L"c.zip"));
  // The same key again turns the direction.
  PressKey(f.Panel(), 'E', ssAlt);
  EXPECT_FALSE(Options.PanelOptions(1).Ascending);
  EXPECT_FALSE(f.Checked(3310));
  names = f.Names();
  EXPECT_GT(pos(L"a.exe"), pos(L"c.zip"));
  // Display mode 3 (Alt+3).
  PressKey(f.Panel(), '3', ssAlt);
  EXPECT_EQ(Options.PanelOptions(1).Column, 3);
  EXPECT_TRUE(f.Checked(3007));
  EXPECT_FALSE(f.Checked(3004));
  // Filter "programs" (Shift+Ctrl+2): only a.exe among the files.
  PressKey(f.Panel(), '2', ssShift | ssCtrl);
  EXPECT_EQ(Options.PanelOptions(1).FilterType, 2);
  EXPECT_TRUE(f.Checked(3902));
  EXPECT_EQ(f.List().Items().FileCount(), 1);
  // A mask asked from the user (Shift+Ctrl+0).
  TMsgBoxSeam::Get().PushText(0, L"*.txt");
  PressKey(f.Panel(), '0', ssShift | ssCtrl);
  EXPECT_EQ(Options.PanelOptions(1).FilterType, 0);
  EXPECT_EQ(Options.PanelOptions(1).FileMask, L"*.txt");
  EXPECT_EQ(f.List().Items().FileCount(), 2);
  // Hidden files, parts and spacing.
  PressKey(f.Panel(), 'Z', ssAlt);
  EXPECT_TRUE(Options.PanelOptions(1).Hidden);
  EXPECT_TRUE(f.List().ShowHidden);
  PressKey(f.Panel(), 'S', ssShift | ssCtrl);
  EXPECT_EQ(Options.PanelOptions(1).Parts & 4, 0);
  EXPECT_FALSE(f.Checked(3003));
  PressKey(f.Panel(), VK_ADD, ssCtrl | ssAlt);
  EXPECT_EQ(Options.PanelOptions(1).ItemSpace, 1);
  // Tool bar and key line.
  PressKey(f.Panel(), 'T', ssShift | ssCtrl);
  EXPECT_FALSE(f.Form->Bars->ToolBar->Visible());
  PressKey(f.Panel(), 'K', ssShift | ssCtrl);
  EXPECT_FALSE(f.Form->Bars->KeyLine->Visible());
  EXPECT_FALSE(Options.ShowKeyBar);
}

TEST(MainMenu, NavigationAndSelectionCommands) {
  TFixture f;
  const std::wstring top = IncludeTrailingBackslash(f.A.Path());
  f.Form->ActivePanel()->ChangeDir(f.A / L"sub");
  f.Form->RunCommand(6404, 0);  // up
  EXPECT_TRUE(SameTextI(f.List().Path, top));
  PressKey(f.Panel(), VK_LEFT, ssAlt);  // back
  EXPECT_TRUE(SameTextI(f.List().Path, IncludeTrailingBackslash(f.A / L"sub")));
  PressKey(f.Panel(), VK_RIGHT, ssAlt);  // forward
  EXPECT_TRUE(SameTextI(f.List().Path, top));
  f.Form->RunCommand(6405, 0);  // root
  EXPECT_EQ(f.List().Path.size(), 3u);
  f.Form->ActivePanel()->ChangeDir(f.A.Path());
  // Selection: all, invert, same extension.
  f.Form->RunCommand(2210, 0);
  EXPECT_EQ(f.List().SelCount, 5);
  f.Form->RunCommand(2205, 0);
  EXPECT_EQ(f.List().SelCount, 0);
  f.Focus(L"b.txt");
  PressKey(f.Panel(), VK_DIVIDE, 0);
  EXPECT_EQ(f.List().SelCount, 2);
  TMsgBoxSeam::Get().PushText(0, L"*.exe");
  PressKey(f.Panel(), VK_ADD, ssCtrl);
  EXPECT_EQ(f.List().SelCount, 3);
}

TEST(MainMenu, UnbuiltCommandsSaySoAndAPermanentDeleteAsksFirst) {
  TFixture f;
  f.Focus(L"d.txt");
  TMsgBoxSeam::Get().PushButton(0);
  PressKey(f.Panel(), 'C', ssAlt);  // copy: not there yet
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_NE(TMsgBoxSeam::Get().Shown[0].Text.find(L"복사"), std::wstring::npos);
  // A later subsystem wires its command with one call.
  int copies = 0;
  TCommandHandler old = FindCommand(1001)->Run;
  RegisterCommand(1001, [&](TCommandHost&, TShiftState) { ++copies; });
  PressKey(f.Panel(), 'C', ssAlt);
  EXPECT_EQ(copies, 1);
  RegisterCommand(1001, old);
  // Delete: Shift asks; no means nothing is deleted.
  std::vector<bool> deletes;
  f.Form->DeleteHandler = [&](bool permanent) { deletes.push_back(permanent); };
  TMsgBoxSeam::Get().Reset();
  TMsgBoxSeam::Get().PushButton(1);  // no
  f.Form->RunCommand(1003, ssShift);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_TRUE(deletes.empty());
  TMsgBoxSeam::Get().PushButton(0);  // yes
  f.Form->RunCommand(1003, ssShift);
  f.Form->RunCommand(1003, 0);  // to the recycle bin: no question
  EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 2u);
  EXPECT_EQ(deletes, (std::vector<bool>{true, false}));
}

TEST(FunctionKeys, SlotsRunTheirProgramsOrNumberedCommandsAndTheKeyLineClicksThem) {
  TFixture f;
  WriteFileRaw(f.Dir / L"Q7XPRG.CFN", "[FKey4]\r\nTitle=Again\r\nCommandNo=16\r\n");
  Programs.LoadFromProgramFolder();
  f.Form->FillKeyLine();
  std::vector<int> ran;
  f.Form->OnCommand = [&](int tag) { ran.push_back(tag); return true; };
  PressKey(f.Panel(), VK_F5, 0);   // slot 3, bound to numbered command 16: refresh
  PressKey(f.Panel(), VK_F6, 0);   // slot 4: move
  PressKey(f.Panel(), VK_F8, 0);   // slot 6: delete
  PressKey(f.Panel(), VK_F3, ssCtrl);  // slot 10: nothing bound
  EXPECT_EQ(ran, (std::vector<int>{3011, 1002, 1003}));
  TMKeyLine* line = f.Form->Bars->KeyLine;
  EXPECT_EQ(line->KeySets[0][4], L"Again");
  EXPECT_EQ(line->KeySets[0][5], Programs.CommandNames[2]);
  // The key line shows the set for the modifiers held, and a click on label 6 is F6.
  WORD shiftKey = VK_SHIFT;
  PressKey(f.Panel(), shiftKey, ssShift);
  EXPECT_EQ(line->CurrentSet(), 1);
  SendMessageW(f.Panel(), WM_KEYUP, VK_SHIFT, 0xC0000001);
  EXPECT_EQ(line->CurrentSet(), 0);
  ran.clear();
  RECT r = line->LabelRect(6);
  Click(line->Handle(), (r.left + r.right) / 2, 5);
  EXPECT_EQ(ran, std::vector<int>{1002});
  // Favourites: Shift+F2 goes to slot 2's folder.
  Options.QCDSlots[1].Path = f.B.Path();
  PressKey(f.Panel(), VK_F2, ssShift);
  EXPECT_TRUE(SameTextI(f.List().Path, IncludeTrailingBackslash(f.B.Path())));
}

TEST(Bars, ToolButtonsRunTheirCommands) {
  TFixture f;
  std::vector<int> ran;
  f.Form->OnCommand = [&](int tag) { ran.push_back(tag); return tag != 6405; };
  THToolBar* bar = f.Form->Bars->ToolBar;
  ASSERT_EQ(bar->ButtonCount(), 22);
  // The panels stand right below the tool bar (each panel carries its own drive bar).
  EXPECT_EQ(f.Form->ClientPanel->Top(), bar->Top() + bar->Height());
  EXPECT_EQ(bar->Buttons(7)->Caption, L"복사");
  // Every button has a picture of its own.
  ASSERT_NE(bar->Images(), nullptr);
  EXPECT_EQ(ImageList_GetImageCount(bar->Images()), 22);
  for (int i = 0; i < bar->ButtonCount(); ++i) EXPECT_EQ(bar->Buttons(i)->ImageIndex, i);
  bar->Buttons(17)->Click();
  EXPECT_EQ(ran, std::vector<int>{3011});
}

TEST(Bars, ToolButtonsFollowTheCommandsAlsoWithTheMenuBarHidden) {
  TFixture f("DualWindow=0\r\nShowMainMenu=0\r\nShowMainToolBar=1");
  ASSERT_EQ(GetMenu(f.Form->Handle()), nullptr);
  THToolBar* bar = f.Form->Bars->ToolBar;
  const auto& buttons = ToolButtonTable();
  int copy = -1;
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i].Tag == 1001) copy = static_cast<int>(i);
  ASSERT_GE(copy, 0);
  HWND box = dynamic_cast<TFilePanel*>(f.Form->ActivePanel())->Win().Box().Handle();
  // Home: "..", nothing to copy; Down: the folder below it.
  struct TStep {
    WORD Key;
    bool CanCopy;
  } steps[] = {{VK_HOME, false}, {VK_DOWN, true}, {VK_HOME, false}};
  for (const TStep& step : steps) {
    TypeKey(box, step.Key, 0);
    EXPECT_EQ(bar->Buttons(copy)->Enabled(), step.CanCopy) << step.Key;
  }
}

TEST(Bars, DriveBarRebuildsOnlyForAnotherMask) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 600, 100);
  TDriveBar drives(&form);
  drives.SetAlign(alTop);
  drives.SetParent(&form);
  form.Show();
  drives.RebuildDrives(-1);
  TToolButton* c = drives.DriveButton(L'C');
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Tag, 102);
  EXPECT_EQ(c->Caption, L"C");
  EXPECT_EQ(c->Hint, L"HDD");
  drives.SetCurrentDrive(L'c');
  EXPECT_TRUE(c->Down());
  // A rebuild with the same mask keeps the buttons.
  int count = drives.ButtonCount();
  drives.RebuildDrives(-1);
  EXPECT_EQ(drives.ButtonCount(), count);
  EXPECT_EQ(drives.DriveButton(L'C'), c);
  drives.RebuildDrives(1 << 2);
  EXPECT_EQ(drives.ButtonCount(), 1);
}

namespace {
// A key line of the given width on a form of its own.
struct TKeyLineForm {
  TForm Form{nullptr};
  TMKeyLine& Line;
  explicit TKeyLineForm(int width) : Line(*new TMKeyLine(&Form)) {
    Form.SetBounds(0, 0, width + 20, 100);
    Line.SetBounds(0, 50, width, 20);
    Line.SetParent(&Form);
    Line.Colors[TMKeyLine::kcKey] = RGBColor(0, 0, 0xFF);
  }
};
}  // namespace

TEST(KeyLine, SetsByShiftStateAndClicksOnLabels) {
  TKeyLineForm f(600);
  TForm& form = f.Form;
  TMKeyLine& line = f.Line;
  form.Show();
  struct {
    TShiftState Shift;
    int Set;
  } cases[] = {{0, 0}, {ssShift, 1}, {ssCtrl, 2}, {ssAlt, 3}, {ssShift | ssCtrl, 4}, {ssAlt | ssCtrl, 5},
               {ssShift | ssAlt, 6}, {ssShift | ssAlt | ssCtrl, -1}};
  for (const auto& c : cases) {
    line.SelectKeySet(c.Shift);
    EXPECT_EQ(line.CurrentSet(), c.Set) << int(c.Shift);
  }
  int clicks = 0;
  line.OnKeyClick = [&](TMKeyLine* l) {
    ++clicks;
    EXPECT_EQ(l->ClickedSet, 2);
    EXPECT_EQ(l->ClickedLabel, 10);
  };
  line.SelectKeySet(ssCtrl);
  Click(line.Handle(), 595, 5);
  // Released over another label: no click.
  SendMessageW(line.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(595, 5));
  SendMessageW(line.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(clicks, 1);
}

namespace {
// The pixels of the key colour (blue) in a label, as its columns from the label's left edge: the
// first and the last, or {-1, -1} when there is none; stray counts key-colour pixels outside
// every label's name place (up to nameWidth from its left edge).
struct TKeyPixels {
  std::vector<std::pair<int, int>> Span;
  int Stray = 0;
};
TKeyPixels KeyPixels(const TMKeyLine& line, const TCapture& shot, int nameWidth) {
  TKeyPixels k;
  // The key colour is pure blue; smoothed glyph edges are bluish.
  auto blue = [](COLORREF c) { return GetBValue(c) > 150 && GetRValue(c) < 110 && GetGValue(c) < 110; };
  for (int i = 1; i <= TMKeyLine::LabelCount; ++i) k.Span.emplace_back(-1, -1);
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x) {
      if (!blue(shot.Pixel(x, y))) continue;
      int label = line.LabelAt(x);
      int dx = x - line.LabelRect(label).left;
      if (label == 0 || dx >= nameWidth) {
        ++k.Stray;
        continue;
      }
      auto& span = k.Span[static_cast<size_t>(label - 1)];
      if (span.first < 0 || dx < span.first) span.first = dx;
      span.second = std::max(span.second, dx);
    }
  return k;
}
}  // namespace

TEST(KeyLine, EveryResizePaintsTheLabelsAtTheirNewPlaces) {
  TFixture f;
  TMKeyLine* line = f.Form->Bars->KeyLine;
  ASSERT_TRUE(line->Visible());
  line->Colors[TMKeyLine::kcKey] = RGBColor(0, 0, 0xFF);
  SetWindowPos(f.Form->Handle(), nullptr, 0, 0, 520, 400, SWP_NOZORDER | SWP_NOACTIVATE);
  UpdateWindow(f.Form->Handle());
  for (int show : {SW_MAXIMIZE, SW_RESTORE}) {
    SCOPED_TRACE(show);
    ShowWindow(f.Form->Handle(), show);
    PumpUntil([] { return false; }, 200);
    UpdateWindow(line->Handle());
    TKeyPixels k = KeyPixels(*line, TCapture(line->Handle(), true), 22);
    EXPECT_EQ(k.Stray, 0);
    for (const auto& span : k.Span) EXPECT_GE(span.first, 0);
  }
}

TEST(KeyLine, ShowsThePlainSetAgainWhenAShortCutsDialogCloses) {
  TFixture f("DualWindow=0\r\nShowKeyBar=1");
  TMKeyLine* line = f.Form->Bars->KeyLine;
  HWND box = dynamic_cast<TFilePanel*>(f.Form->Panel1)->Win().Box().Handle();
  f.Form->Panel1->FocusPanel(false);
  // Ctrl+G asks for a path, Alt+K for a folder name.
  struct TCase {
    WORD Modifier;
    unsigned Shift;
    WORD Key;
    int HeldSet;
  } cases[] = {{VK_CONTROL, 4, 'G', 2}, {VK_MENU, 2, 'K', 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Key);
    TypeKey(box, c.Modifier, c.Shift, false);
    ASSERT_EQ(line->CurrentSet(), c.HeldSet);
    // The keys are let go while the dialog is up: it gets their release.
    bool shown = false;
    TMsgBoxSeam::Get().OnShown = [&](TMsgDlgForm& dlg) {
      BYTE none[256] = {};
      SetKeyboardState(none);
      for (WORD k : {c.Key, c.Modifier}) PostMessageW(dlg.Handle(), WM_KEYUP, k, static_cast<LPARAM>(0xC0000001u));
      shown = true;
      dlg.Press(-1);
    };
    TypeKey(box, c.Key, c.Shift, false);
    TMsgBoxSeam::Get().Reset();
    EXPECT_TRUE(shown);
    EXPECT_EQ(line->CurrentSet(), 0);
  }
}

TEST(KeyLine, NamedKeysShowTheKeysOwnNamesInPlaceOfNumbers) {
  TKeyLineForm f(880);
  TForm& form = f.Form;
  TMKeyLine& line = f.Line;
  for (int i = 0; i < TMKeyLine::LabelCount; ++i) line.KeySets[0][static_cast<size_t>(i)] = L"Num+ 부분";
  form.Show();
  TKeyPixels numbered = KeyPixels(line, TCapture(line.Handle()), 88);
  line.NamedKeys = true;
  TKeyPixels named = KeyPixels(line, TCapture(line.Handle()), 88);
  // "Num+" is wider than "1": its name, not the number, stands in the key colour.
  EXPECT_GT(named.Span[0].second - named.Span[0].first, numbered.Span[0].second - numbered.Span[0].first + 10);
  // The ninth label's "9" is narrower than its name as well.
  EXPECT_GT(named.Span[8].second - named.Span[8].first, numbered.Span[8].second - numbered.Span[8].first + 10);
}

