// The folder manager on a real drive (a letter mapped onto a scratch folder) driven by keys:
// loading by a scan, rename, new folder, delete, copy mode, sub-list removal and a vanished
// folder, each checked on disk and in the tree file byte for byte; the folder chooser; and drag and
// drop: files dropped on a folder copied, moved or linked there, the drop menu, folders dragged out.
#include <gtest/gtest.h>
#include <ole2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/MenuKeys.h"
#include "common/TestUtil.h"
#include "fileops/RenDlg.h"
#include "fileops/frmTgt.h"
#include "common/WinCapture.h"
#include "foldermgr/DriveBox.h"
#include "foldermgr/MCD.h"
#include "foldermgr/MCDBox.h"
#include "foldermgr/QCDBox.h"
#include "panels/MCDTree.h"
#include "framework/TextCompare.h"
#include "panels/DriveBar.h"
#include "panels/MKeyLine.h"
#include "foundation/Folders.h"
#include "foundation/HanForm.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "foundation/TextCodec.h"
#include "panels/DropSrc.h"
#include "panels/DropTgt.h"
#include "panels/PanelDrop.h"
#include "shell/ShellTestUtil.h"

namespace {
bool AnyShown(const std::wstring& a, const std::wstring& b) {
  for (const TMsgBoxRecord& r : TMsgBoxSeam::Get().Shown)
    if (r.Text.find(a) != std::wstring::npos && r.Text.find(b) != std::wstring::npos) return true;
  return false;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string s = std::to_string(lines.size()) + "\r\n";
  for (auto& l : lines) s += l + "\r\n";
  return s;
}

class FolderManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options.ResetToDefaults();
    Options.FolderNameCase = 0;
    FSavedProgram = ProgramFolder;
    SetProgramFolder(FProgram.Path());
    CreateDirectoryW(McdFolder.c_str(), nullptr);
    Drive = std::make_unique<TMappedDrive>(L"MCDOPS", "5a5a0001");
    if (!Drive->Ok()) GTEST_SKIP() << "no drive letter could be mapped";
    Root = Drive->Root().substr(0, 2);
    TreeFile = McdFolder + L"5A5A0001.MCD";
    for (const wchar_t* d : {L"\\A\\A1", L"\\A\\A2", L"\\B"}) MakeDirs(Root + d);
    Form = new THanForm(nullptr);
    Form->SetCaption(L"MCD");
    Form->SetBounds(0, 0, 640, 400);
    View = new TMCD(Form);
    View->SetAlign(alClient);
    View->SetParent(Form);
    Form->Show();
  }
  void TearDown() override {
    delete Form;
    Drive.reset();
    SetProgramFolder(FSavedProgram);
    Options.ResetToDefaults();
    TMsgBoxSeam::Get().Reset();
  }
  std::string Tree() const { return ReadFileRaw(TreeFile); }
  void Select(const std::wstring& rel) {
    int i = View->FindItem(Root + rel);
    ASSERT_GE(i, 0) << rel;
    View->SetItemIndex(i);
  }
  void Key(WORD key, unsigned shift = 0) { SendKey(View->Handle(), key, shift); }
  std::vector<std::wstring> Paths() const {
    std::vector<std::wstring> p;
    for (int i = 0; i < View->Count(); ++i) p.push_back(View->ItemPath(i).substr(Root.size()));
    return p;
  }
  std::string Root8() const { return std::string(1, static_cast<char>(Root[0])) + ":"; }

  TTempDir FProgram;
  std::wstring FSavedProgram;
  std::unique_ptr<TMappedDrive> Drive;
  std::wstring Root, TreeFile;
  THanForm* Form = nullptr;
  TMCD* View = nullptr;
};

// Drag and drop on the diagram: files from a folder outside the drive, and OLE for the drags.
class FolderManagerDropTest : public FolderManagerTest {
 protected:
  void SetUp() override {
    FolderManagerTest::SetUp();
    WriteFileRaw(Outside / L"f.txt", "file");
  }
  void TearDown() override {
    TMcdDialog::OnShown = nullptr;
    FolderManagerTest::TearDown();
  }
  // The screen point at the middle of a folder's cell.
  POINTL At(TMCD& v, const std::wstring& rel) {
    UpdateWindow(v.Handle());  // cells are placed by painting
    int i = v.FindItem(Root + rel);
    EXPECT_GE(i, 0) << rel;
    if (i < 0) return POINTL{0, 0};
    const RECT r = v.CellOf(i).Cell;
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(v.Handle(), &p);
    return POINTL{p.x, p.y};
  }
  TComScope Com;
  TTempDir Outside;
  std::function<void(TMcdDialog&)> Drops;
};

std::vector<std::wstring> ListNames(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..")) names.push_back(fd.cFileName);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

constexpr DWORD kAll = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
}  // namespace

TEST_F(FolderManagerTest, LoadScansAMissingTreeAndWritesIt) {
  ASSERT_TRUE(View->LoadDrive(Root, L""));
  EXPECT_EQ(Tree(), Lines({"0," + Root8(), "1,A", "2,A1", "2,A2", "1,B"}));
  EXPECT_EQ(Paths(), (std::vector<std::wstring>{L"", L"\\A", L"\\A\\A1", L"\\A\\A2", L"\\B"}));
  EXPECT_EQ(View->ItemIndex(), 0);
  // A second load reads the file, not the disk.
  MakeDirs(Root + L"\\C");
  TMCD other(Form);
  other.SetParent(Form);
  ASSERT_TRUE(other.LoadDrive(Root, L""));
  EXPECT_EQ(other.Count(), 5);
  // A damaged file is reported and rebuilt by a scan.
  WriteFileRaw(TreeFile, "7\r\n0,X:\r\n1,A\r\n");
  TMsgBoxSeam::Get().PushButton(0);
  TMCD third(Form);
  third.SetParent(Form);
  ASSERT_TRUE(third.LoadDrive(Root, L""));
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Text, LoadMessageText(5015));
  EXPECT_EQ(Tree(), Lines({"0," + Root8(), "1,A", "2,A1", "2,A2", "1,B", "1,C"}));
  // F2 answered No changes nothing; Num- drops the sub-list from the view and the file only.
  TMsgBoxSeam::Get().Reset();
  TMsgBoxSeam::Get().PushButton(1);
  RemoveDirectoryW((Root + L"\\C").c_str());
  std::string before = Tree();
  SendKey(third.Handle(), VK_F2, 0);
  EXPECT_EQ(Tree(), before);
  third.SetItemIndex(third.FindItem(Root + L"\\A"));
  SendKey(third.Handle(), VK_SUBTRACT, 0);
  EXPECT_EQ(Tree(), Lines({"0," + Root8(), "1,A", "1,B", "1,C"}));
  EXPECT_TRUE(FolderExists(Root + L"\\A\\A1"));
  EXPECT_EQ(third.GetSelectedPath(), Root + L"\\A");
}

TEST_F(FolderManagerTest, RenameNewFolderAndDelete) {
  ASSERT_TRUE(View->LoadDrive(Root, L""));
  auto& seam = TMsgBoxSeam::Get();
  // Rename A to Z: Z and its sub-folders move after B and take the new paths.
  Select(L"\\A");
  seam.PushText(0, L"Z");
  Key(VK_F6);
  EXPECT_TRUE(FolderExists(Root + L"\\Z\\A1"));
  EXPECT_EQ(Paths(), (std::vector<std::wstring>{L"", L"\\B", L"\\Z", L"\\Z\\A1", L"\\Z\\A2"}));
  EXPECT_EQ(View->GetSelectedPath(), Root + L"\\Z");
  EXPECT_EQ(Tree(), Lines({"0," + Root8(), "1,B", "1,Z", "2,A1", "2,A2"}));
  EXPECT_TRUE(View->Changed);
  // A name that exists is refused by the check, then a free one goes through.
  seam.Reset();
  Select(L"\\Z\\A1");
  seam.PushText(0, L"A2");
  seam.PushButton(0);  // the refusal
  seam.PushText(0, L"A3");
  Key('R', 2);
  EXPECT_TRUE(FolderExists(Root + L"\\Z\\A3"));
  EXPECT_TRUE(AnyShown(L"A2", L"존재"));

  // New folder: the proposal skips the names in use.
  seam.Reset();
  const std::wstring base = LoadMessageText(32201);
  MakeDirs(Root + L"\\B\\" + base);
  MakeDirs(Root + L"\\B\\" + base + L"1");
  Select(L"\\B");
  seam.PushText(0, L"new");
  Key(VK_F7);
  ASSERT_EQ(seam.Shown.size(), 1u);
  EXPECT_EQ(seam.Shown[0].InitialValue, base + L"2");
  EXPECT_TRUE(FolderExists(Root + L"\\B\\new"));
  EXPECT_EQ(View->GetSelectedPath(), Root + L"\\B\\new");
  EXPECT_EQ(Tree(), Lines({"0," + Root8(), "1,B", "2,new", "1,Z", "2,A2", "2,A3"}));

  // A file of the typed name: the message, and no item.
  seam.Reset();
  WriteFileRaw(Root + L"\\B\\afile", "x");
  Select(L"\\B");
  seam.PushText(0, L"afile");
  seam.PushButton(0);
  Key(VK_F7);
  EXPECT_EQ(View->FindItem(Root + L"\\B\\afile"), -1);
  EXPECT_TRUE(AnyShown(L"afile", L"존재"));
  EXPECT_EQ(Tree(), Lines({"0," + Root8(), "1,B", "2,new", "1,Z", "2,A2", "2,A3"}));

  // Shift+Del asks, No keeps the folder; Yes deletes it from disk, list and file.
  seam.Reset();
  Select(L"\\Z");
  seam.PushButton(1);
  Key(VK_DELETE, 1);
  EXPECT_TRUE(FolderExists(Root + L"\\Z"));
  seam.PushButton(0);
  Key(VK_DELETE, 1);
  EXPECT_FALSE(PathExists(Root + L"\\Z"));
  EXPECT_EQ(Paths(), (std::vector<std::wstring>{L"", L"\\B", L"\\B\\new"}));
  EXPECT_EQ(Tree(), Lines({"0," + Root8(), "1,B", "2,new"}));
  // The root is never renamed, deleted or copied.
  seam.Reset();
  View->SetItemIndex(0);
  Key(VK_F6);
  Key(VK_DELETE, 1);
  Key(VK_F5);
  EXPECT_TRUE(seam.Shown.empty());
  EXPECT_EQ(View->Mode, 0);
}

TEST_F(FolderManagerTest, CopyModeAndAVanishedFolder) {
  ASSERT_TRUE(View->LoadDrive(Root, L""));
  auto& seam = TMsgBoxSeam::Get();
  Select(L"\\A");
  Key('C', 2);
  EXPECT_EQ(View->Mode, 1);
  EXPECT_EQ(Form->Caption(), Root + L"\\A\\ - " + LoadMessageText(4113));
  EXPECT_EQ(View->SourceFirst(), 1);
  EXPECT_EQ(View->SourceLast(), 3);
  // Into itself: refused with the mode's word, the mode stays.
  Select(L"\\A\\A1");
  seam.PushButton(0);
  Key(VK_RETURN);
  ASSERT_EQ(seam.Shown.size(), 1u);
  EXPECT_NE(seam.Shown[0].Text.find(LoadMessageText(4113)), std::wstring::npos);
  EXPECT_EQ(View->Mode, 1);
  // Into B: copied, the mode ends and the tree shows the copy.
  Select(L"\\B");
  Key(VK_RETURN);
  EXPECT_EQ(View->Mode, 0);
  EXPECT_EQ(Form->Caption(), L"MCD");
  EXPECT_TRUE(FolderExists(Root + L"\\B\\A\\A2"));
  EXPECT_TRUE(FolderExists(Root + L"\\A\\A2"));
  EXPECT_GE(View->FindItem(Root + L"\\B\\A"), 0);
  EXPECT_TRUE(View->Changed);
  // Esc ends a mode without copying.
  Select(L"\\A");
  Key(VK_F4);
  EXPECT_EQ(View->Mode, 2);
  Key(VK_ESCAPE);
  EXPECT_EQ(View->Mode, 0);

  // A folder removed behind the manager's back: one message, its run goes, and the next
  // Enter chooses without a message.
  seam.Reset();
  std::wstring chosen;
  View->OnSelect = [&](TMCD*, const std::wstring& path) { chosen = path; };
  RemoveDirectoryW((Root + L"\\A\\A1").c_str());
  Select(L"\\A\\A1");
  seam.PushButton(0);
  Key(VK_RETURN);
  ASSERT_EQ(seam.Shown.size(), 1u);
  EXPECT_EQ(View->FindItem(Root + L"\\A\\A1"), -1);
  EXPECT_EQ(Tree(), Lines({"0," + Root8(), "1,A", "2,A2", "1,B", "2,A", "3,A1", "3,A2"}));
  EXPECT_TRUE(chosen.empty());
  Key(VK_RETURN);
  EXPECT_EQ(seam.Shown.size(), 1u);
  EXPECT_EQ(chosen, View->GetSelectedPath());
}

TEST_F(FolderManagerTest, NewFolderOverAnExistingNameNamesTheChosenFolder) {
  ASSERT_TRUE(View->LoadDrive(Root, L""));
  auto& seam = TMsgBoxSeam::Get();
  WriteFileRaw(Root + L"\\B\\afile", "x");
  MakeDirs(Root + L"\\B\\Old");  // on disk, not yet in the tree
  struct TCase {
    const wchar_t* typed;
    const wchar_t* chosen;  // the folder the box names, below the drive
    bool listed;            // a folder of that name joins the tree
  };
  for (const TCase& c : {TCase{L"afile", L"\\B\\afile", false}, TCase{L" Old ", L"\\B\\Old", true}}) {
    seam.Reset();
    Select(L"\\B");
    seam.PushText(0, c.typed);
    seam.PushButton(0);
    Key(VK_F7);
    ASSERT_EQ(seam.Shown.size(), 2u) << c.typed;
    EXPECT_EQ(seam.Shown[1].Text, FormatMessageText(32204, {Root + c.chosen})) << c.typed;
    if (c.listed) {
      EXPECT_EQ(View->GetSelectedPath(), Root + c.chosen) << c.typed;
    }
  }
}

TEST_F(FolderManagerTest, AVanishedFirstLevelFolderLeavesWithoutAWholeDriveScan) {
  struct TCase {
    std::vector<const wchar_t*> removed;  // deepest first
    const wchar_t* selected;
    std::vector<std::wstring> left;
  };
  const TCase cases[] = {
      {{L"\\B"}, L"\\B", {L"", L"\\A", L"\\A\\A1", L"\\A\\A2"}},
      {{L"\\A\\A1", L"\\A\\A2", L"\\A"}, L"\\A\\A1", {L"", L"\\B"}},
  };
  for (const TCase& c : cases) {
    for (const wchar_t* d : {L"\\A\\A1", L"\\A\\A2", L"\\B"}) MakeDirs(Root + d);
    DeleteFileW(TreeFile.c_str());
    TMCD view(Form);
    view.SetParent(Form);
    ASSERT_TRUE(view.LoadDrive(Root, L""));
    // A folder made behind the manager's back: a scan of the whole drive would bring it in.
    MakeDirs(Root + L"\\New");
    for (const wchar_t* d : c.removed) ASSERT_TRUE(RemoveDirectoryW((Root + d).c_str()));
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(0);
    view.SetItemIndex(view.FindItem(Root + c.selected));
    SendKey(view.Handle(), VK_RETURN, 0);
    ASSERT_EQ(seam.Shown.size(), 1u) << c.selected;
    EXPECT_EQ(seam.Shown[0].Text, FormatMessageText(5014, {Root + c.selected}));
    EXPECT_EQ(view.Count(), static_cast<int>(c.left.size())) << c.selected;
    for (const std::wstring& p : c.left) EXPECT_GE(view.FindItem(Root + p), 0) << p;
    std::vector<std::string> lines{"0," + Root8()};
    for (size_t i = 1; i < c.left.size(); ++i) {
      const std::wstring& p = c.left[i];
      lines.push_back(std::to_string(std::count(p.begin(), p.end(), L'\\')) + "," +
                      WideToUtf8(p.substr(p.rfind(L'\\') + 1)));
    }
    // A tree of the root and one folder has no file.
    EXPECT_EQ(Tree(), lines.size() < 3 ? std::string() : Lines(lines)) << c.selected;
    RemoveDirectoryW((Root + L"\\New").c_str());
  }
}

TEST_F(FolderManagerDropTest, ALinkDropGetsItsExtensionOnce) {
  const TTempDir& from = Outside;
  ASSERT_TRUE(CreateShortcut(from / L"f.txt", from / L"s.lnk", L""));
  struct TCase {
    std::vector<std::wstring> names, files;
    std::vector<std::wstring> made;  // what the target folder then holds
  };
  const TCase cases[] = {
      {{}, {from / L"f.txt"}, {L"f.txt.lnk"}},
      {{}, {from / L"s.lnk"}, {L"s.lnk"}},
      {{L"g.LNK"}, {from / L"f.txt"}, {L"g.lnk"}},
  };
  TMcdDialog dialog(nullptr);
  int n = 0;
  for (const TCase& c : cases) {
    const std::wstring target = Root + L"\\L" + std::to_wstring(n++);
    MakeDirs(target);
    EXPECT_TRUE(dialog.DropAction(target, c.names, c.files, 2, true));
    std::vector<std::wstring> made;
    for (const std::wstring& name : ListNames(target)) made.push_back(LowerCase(name));
    EXPECT_EQ(made, c.made) << c.files[0];
  }
}

namespace {
enum TFolderWindow { fwManager, fwFavourites, fwChooser };
const char* const FolderWindowNames[] = {"folder manager", "favourites", "drive chooser"};

// Opens one of the folder windows on drive root; once its modal loop runs, look is called with
// the window and the control that takes its keys, and the window closes.
void OpenFolderWindow(TFolderWindow which, const std::wstring& root, const std::function<void(HWND, HWND)>& look) {
  bool looked = false;
  auto later = [&](HWND wnd, HWND keys, std::function<void()> close) {
    PostToMessageLoop([&look, &looked, wnd, keys, close] {
      look(wnd, keys);
      looked = true;
      close();
    });
  };
  std::wstring path;
  if (which == fwManager) {
    TMcdDialog::OnShown = [&](TMcdDialog& d) {
      later(d.Form->Handle(), d.View->Handle(), [&d] { d.Form->SetModalResult(mrCancel); });
    };
    bool changed = false;
    SelectFolderDialog(root + L"\\A", L"test", L"", true, false, changed, path);
    TMcdDialog::OnShown = nullptr;
  } else if (which == fwFavourites) {
    TQCDForm::OnShownHook = [&](TQCDForm& f) {
      later(f.Handle(), f.List->Handle(), [&f] { f.SetModalResult(mrCancel); });
    };
    ShowQCD(L"", false, path);
    TQCDForm::OnShownHook = nullptr;
  } else {
    THanDriveBox::OnShownHook = [&](THanDriveBox& b) {
      later(b.Window->Handle(), b.Tree->Handle(), [&b] { b.Window->SetModalResult(mrCancel); });
    };
    ChooseDriveDialog(root, L"drive", false, path);
    THanDriveBox::OnShownHook = nullptr;
  }
  EXPECT_TRUE(looked) << FolderWindowNames[which];
}
}  // namespace

TEST_F(FolderManagerTest, TheFolderWindowsTakeTheirSavedPlacesOnScreen) {
  delete Form;
  Form = nullptr;
  auto saved = [](TFolderWindow which) -> TIniRect& {
    return which == fwManager ? Options.MCDWindow : which == fwFavourites ? Options.QCDWindow : Options.DriveWindow;
  };
  struct TCase {
    TFolderWindow which;
    TIniRect stored;
    bool zoomed;
    bool whole;  // the position is the stored one too, not only the size
  };
  const TCase cases[] = {
      {fwManager, MakeIniRect(700, 40, 500, 400, false), false, true},
      {fwManager, MakeIniRect(100, 50, 640, 480, true), true, true},
      {fwFavourites, MakeIniRect(900, 10, 350, 320, false), false, false},
      {fwChooser, MakeIniRect(900, 10, 330, 300, false), false, false},
  };
  for (const TCase& c : cases) {
    const char* name = FolderWindowNames[c.which];
    saved(c.which) = c.stored;
    OpenFolderWindow(c.which, Root, [&](HWND wnd, HWND) {
      WINDOWPLACEMENT wp{};
      wp.length = sizeof wp;
      ASSERT_TRUE(GetWindowPlacement(wnd, &wp));
      EXPECT_EQ(IsZoomed(wnd) != FALSE, c.zoomed) << name;
      const RECT& r = wp.rcNormalPosition;
      if (c.whole) {
        EXPECT_EQ(r.left, c.stored.Left) << name;
        EXPECT_EQ(r.top, c.stored.Top) << name;
      }
      EXPECT_EQ(r.right - r.left, c.stored.Right) << name;
      EXPECT_EQ(r.bottom - r.top, c.stored.Bottom) << name;
    });
    // Closing stores the normal rectangle, never a maximised frame.
    const TIniRect& after = saved(c.which);
    EXPECT_EQ(after.Right, c.stored.Right) << name;
    EXPECT_EQ(after.Bottom, c.stored.Bottom) << name;
    EXPECT_EQ(after.Flag, c.zoomed) << name;
    if (c.whole) {
      EXPECT_EQ(after, c.stored) << name;
    }
  }
  // A place no screen shows (a monitor since removed) is not used: the window comes up where
  // it can be seen.
  Options.MCDWindow = MakeIniRect(5000, 4000, 500, 400, false);
  OpenFolderWindow(fwManager, Root, [](HWND wnd, HWND) {
    RECT r;
    GetWindowRect(wnd, &r);
    EXPECT_TRUE(MonitorFromRect(&r, MONITOR_DEFAULTTONULL) != nullptr);
  });
}

TEST_F(FolderManagerTest, F1InEachFolderWindowOpensItsHelp) {
  delete Form;
  Form = nullptr;
  // The program comes without its help file: the box says which file it looked for.
  const std::wstring help = ProgramHelpFile();
  ASSERT_FALSE(PathExists(help));
  auto& seam = TMsgBoxSeam::Get();
  for (TFolderWindow which : {fwManager, fwFavourites, fwChooser}) {
    seam.Reset();
    seam.PushButton(0);
    OpenFolderWindow(which, Root, [](HWND, HWND keys) { SendKey(keys, VK_F1, 0); });
    ASSERT_EQ(seam.Shown.size(), 1u) << FolderWindowNames[which];
    EXPECT_EQ(seam.Shown[0].Text, FormatMessageText(5011, {help})) << FolderWindowNames[which];
  }
}

TEST_F(FolderManagerTest, TheChooserReturnsTheFolder) {
  delete Form;
  Form = nullptr;
  struct TRun {
    std::vector<std::pair<WORD, unsigned>> keys;
    bool close;
  };
  auto run = [&](const std::wstring& initial, const TRun& r, bool& changed) {
    TMcdDialog::OnShown = [&](TMcdDialog& d) {
      for (auto [k, s] : r.keys) SendKey(d.View->Handle(), k, s);
      if (r.close) PostMessageW(d.Form->Handle(), WM_CLOSE, 0, 0);
    };
    std::wstring path = L"unchanged";
    SelectFolderDialog(initial, L"test", L"", true, false, changed, path);
    TMcdDialog::OnShown = nullptr;
    return path;
  };
  bool changed = true;
  // The initial folder is selected and is the default folder; Down then Enter chooses the
  // next folder.
  EXPECT_EQ(run(Root + L"\\A", {{{VK_DOWN, 0}, {VK_RETURN, 0}}, false}, changed), Root + L"\\B");
  EXPECT_FALSE(changed);
  EXPECT_EQ(run(Root + L"\\A\\A1", {{{VK_RETURN, 0}}, false}, changed), Root + L"\\A\\A1");
  EXPECT_EQ(run(Root + L"\\A", {{{VK_HOME, 0}, {VK_RETURN, 0}}, false}, changed), Root);
  // Esc, and the close box after entering copy mode: nothing chosen; the mode counts as a change.
  EXPECT_EQ(run(Root + L"\\A", {{{VK_ESCAPE, 0}}, false}, changed), L"");
  EXPECT_EQ(run(Root + L"\\A", {{{'C', 2}}, true}, changed), L"");
  EXPECT_TRUE(changed);
  // A drive that does not exist shows nothing.
  DWORD drives = GetLogicalDrives();
  wchar_t absent = L'Z';
  while (absent > L'D' && (drives & (1u << (absent - L'A')))) --absent;
  EXPECT_EQ(run(std::wstring(1, absent) + L":\\x", {{}, true}, changed), L"");
}

TEST_F(FolderManagerTest, InstalledHooksServeRenameAndTheTargetChooser) {
  ASSERT_TRUE(View->LoadDrive(Root, L""));
  InstallFolderManager();
  ASSERT_TRUE(RenameTreeCacheFactory);
  ASSERT_TRUE(TargetFolderChooser);
  // The rename dialog's folder renames reach the tree file.
  {
    auto cache = RenameTreeCacheFactory(nullptr, Root + L"\\A\\A1");
    ASSERT_TRUE(cache);
    cache->RenameFolder(Root + L"\\A\\A1", Root + L"\\A\\Z1");
  }
  EXPECT_EQ(Tree(), Lines({"0," + Root8(), "1,A", "2,A2", "2,Z1", "1,B"}));
  // The target chooser's folder button opens the folder manager at the typed folder (at once:
  // the drive is not asked first).
  Options.ShowDriveFirst = false;
  TMcdDialog::OnShown = [this](TMcdDialog& d) {
    // The window as built: the path line, the key line's sets, the drive bar's drive pressed.
    EXPECT_EQ(d.PathLabel->Path(), UpperCase(Root + L"\\B\\"));
    ASSERT_TRUE(d.KeyLine);
    EXPECT_EQ(d.KeyLine->KeySets[0][1], L"F3 드라이브");
    EXPECT_EQ(d.KeyLine->KeySets[3][0], L"C 복사");
    ASSERT_TRUE(d.DriveBar);
    ASSERT_TRUE(d.DriveBar->DriveButton(Root[0]));
    EXPECT_TRUE(d.DriveBar->DriveButton(Root[0])->Down());
    SendKey(d.View->Handle(), VK_RETURN, 0);
  };
  EXPECT_EQ(TargetFolderChooser(Root + L"\\B", L"target"), Root + L"\\B");
  TMcdDialog::OnShown = nullptr;
  RenameTreeCacheFactory = nullptr;
  TargetFolderChooser = nullptr;
}

// The folder chooser of every dialog's folder button (copy and extract targets, the favourites'
// folders) opens at the typed folder: the drive is never asked first, whatever ShowDriveFirst
// says (it acts where an extraction asks for its target without a dialog).
TEST_F(FolderManagerTest, FolderButtonChoosersNeverAskTheDriveFirst) {
  delete Form;
  Form = nullptr;
  InstallFolderManager();
  auto savedDrives = TMCD::DriveChooser;
  std::vector<std::wstring> asked;
  TMCD::DriveChooser = [&](const std::wstring& path, const std::wstring&) {
    asked.push_back(path);
    return Root;
  };
  TMcdDialog::OnShown = [](TMcdDialog& d) { SendKey(d.View->Handle(), VK_RETURN, 0); };
  const struct {
    bool DriveFirst;
    size_t Asked;
  } cases[] = {{false, 0}, {true, 0}};
  for (const auto& c : cases) {
    Options.ShowDriveFirst = c.DriveFirst;
    asked.clear();
    EXPECT_EQ(TargetFolderChooser(Root + L"\\B", L"target"), Root + L"\\B") << c.DriveFirst;
    EXPECT_EQ(asked.size(), c.Asked) << c.DriveFirst;
    asked.clear();
    EXPECT_EQ(ChooseFolderByOptions(Root + L"\\A", L"favourite"), Root + L"\\A") << c.DriveFirst;
    EXPECT_EQ(asked.size(), c.Asked) << c.DriveFirst;
  }
  TMcdDialog::OnShown = nullptr;
  TMCD::DriveChooser = savedDrives;
  RenameTreeCacheFactory = nullptr;
  TargetFolderChooser = nullptr;
}

TEST_F(FolderManagerTest, ClipboardAndTheDropAction) {
  ASSERT_TRUE(View->LoadDrive(Root, L""));
  struct TDrop {
    std::wstring target;
    std::vector<std::wstring> files;
    int mode = -1;
  } drop;
  View->OnDrop = [&](TMCD*, const std::wstring& target, const std::vector<std::wstring>&,
                     const std::vector<std::wstring>& files, int mode, bool) {
    drop = TDrop{target, files, mode};
    return false;
  };
  Select(L"\\A");
  Key('C', 4);
  Select(L"\\B");
  EXPECT_TRUE(View->CanPaste());
  Key('V', 4);
  EXPECT_EQ(drop.target, Root + L"\\B\\");
  EXPECT_EQ(drop.files, std::vector<std::wstring>{Root + L"\\A"});
  EXPECT_EQ(drop.mode, 0);
  // Cut, and a paste into the cut folder itself does nothing.
  drop = TDrop{};
  Select(L"\\A");
  Key('X', 4);
  Select(L"\\A\\A1");
  Key(VK_INSERT, 1);
  EXPECT_EQ(drop.mode, -1);
  Select(L"\\B");
  Key(VK_INSERT, 1);
  EXPECT_EQ(drop.mode, 1);

  // The dialog's drop action copies under the mapped name's last component, or the file's own
  // name when the mapped one is unusable.
  WriteFileRaw(Root + L"\\f.txt", "data");
  TMcdDialog dialog(nullptr);
  EXPECT_TRUE(dialog.DropAction(Root + L"\\B", {L"..\\..\\elsewhere\\renamed.txt"}, {Root + L"\\f.txt"}, 0, true));
  EXPECT_EQ(ReadFileRaw(Root + L"\\B\\renamed.txt"), "data");
  EXPECT_FALSE(PathExists(Root + L"\\elsewhere"));
  EXPECT_TRUE(dialog.DropAction(Root + L"\\A", {L".."}, {Root + L"\\f.txt"}, 1, true));
  EXPECT_EQ(ReadFileRaw(Root + L"\\A\\f.txt"), "data");
  EXPECT_FALSE(PathExists(Root + L"\\f.txt"));
  EXPECT_FALSE(dialog.DropAction(Root + L"\\A", {}, {Root + L"\\gone.txt"}, 0, true));
}

TEST_F(FolderManagerDropTest, FilesDroppedOnAFolderAreCopiedMovedOrLinkedThere) {
  bool ran = false;
  // Once the window is up and painted (from its modal loop), the drops come.
  TMcdDialog::OnShown = [&](TMcdDialog& shown) { PostToMessageLoop([&] { Drops(shown); }); };
  auto drops = [&](TMcdDialog& d) {
    TMCD& v = *d.View;
    UpdateWindow(v.Handle());
    IDropTarget* t = v.DropIn().Interface();
    // Drags over the view, then the drop: the effect of the drag over and that of the drop.
    auto drop = [&](const std::vector<std::wstring>& files, DWORD keys, const std::wstring& rel, DWORD& over) {
      IDataObject* data = NewFileDataObject(files, {}, 0);
      DWORD e = kAll;
      t->DragEnter(data, keys | MK_LBUTTON, At(v, rel), &e);
      over = e;
      EXPECT_EQ(v.DropTarget(), v.FindItem(Root + rel)) << rel;  // marked while the drag is over it
      e = kAll;
      t->Drop(data, keys, At(v, rel), &e);
      data->Release();
      EXPECT_EQ(v.DropTarget(), -1);
      return e;
    };
    DWORD over = 0;
    // From another drive: a copy.
    EXPECT_EQ(drop({Outside / L"f.txt"}, 0, L"\\B", over), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(over, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(ReadFileRaw(Root + L"\\B\\f.txt"), "file");
    EXPECT_TRUE(Exists(Outside / L"f.txt"));
    // From one folder of the same drive: a move; the diagram shows the folder in its new place.
    EXPECT_EQ(drop({Root + L"\\A\\A2"}, 0, L"\\B", over), static_cast<DWORD>(DROPEFFECT_MOVE));
    EXPECT_TRUE(Exists(Root + L"\\B\\A2"));
    EXPECT_FALSE(Exists(Root + L"\\A\\A2"));
    EXPECT_LT(v.FindItem(Root + L"\\A\\A2"), 0);
    EXPECT_GE(v.FindItem(Root + L"\\B\\A2"), 0);
    // A folder onto itself or below itself: nothing.
    EXPECT_EQ(drop({Root + L"\\A"}, 0, L"\\A\\A1", over), static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_FALSE(Exists(Root + L"\\A\\A1\\A"));
    // Shift+Ctrl: a shortcut; Ctrl: a copy even on the same drive.
    EXPECT_EQ(drop({Outside / L"f.txt"}, MK_SHIFT | MK_CONTROL, L"\\A", over), static_cast<DWORD>(DROPEFFECT_LINK));
    EXPECT_TRUE(Exists(Root + L"\\A\\f.txt.lnk"));
    EXPECT_EQ(drop({Root + L"\\B\\f.txt"}, MK_CONTROL, L"\\A\\A1", over), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(ReadFileRaw(Root + L"\\A\\A1\\f.txt"), "file");
    EXPECT_TRUE(Exists(Root + L"\\B\\f.txt"));
    // A right-button drop on the same drive asks, move first and the default; Escape drops nothing.
    {
      IDataObject* data = NewFileDataObject({Root + L"\\B\\A2"}, {}, 0);
      DWORD e = kAll;
      t->DragEnter(data, MK_RBUTTON, At(v, L"\\A"), &e);
      EXPECT_EQ(e, static_cast<DWORD>(DROPEFFECT_MOVE));
      TMenuKeys keys({VK_ESCAPE});
      e = kAll;
      t->Drop(data, 0, At(v, L"\\A"), &e);
      data->Release();
      EXPECT_TRUE(keys.Sent());
      EXPECT_EQ(keys.Items(), (std::vector<std::wstring>{LoadMessageText(4110), LoadMessageText(4111),
                                                         LoadMessageText(4112), L"-", LoadMessageText(2)}));
      EXPECT_EQ(keys.DefaultItem(), 0);
      EXPECT_EQ(e, static_cast<DWORD>(DROPEFFECT_NONE));
      EXPECT_TRUE(Exists(Root + L"\\B\\A2"));
    }
    // In copy mode nothing is taken.
    SendKey(v.Handle(), 'C', 2);
    {
      IDataObject* data = NewFileDataObject({Outside / L"f.txt"}, {}, 0);
      DWORD e = kAll;
      t->DragEnter(data, MK_LBUTTON, At(v, L"\\B"), &e);
      EXPECT_EQ(e, static_cast<DWORD>(DROPEFFECT_NONE));
      t->DragLeave();
      data->Release();
    }
    PostMessageW(d.Form->Handle(), WM_CLOSE, 0, 0);
    ran = true;
  };
  Drops = drops;
  bool changed = false;
  std::wstring path;
  SelectFolderDialog(Root + L"\\A", L"test", L"", true, false, changed, path);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(changed);
}

TEST_F(FolderManagerDropTest, AFolderDraggedOutLeavesTheDiagramOnlyWhenMoved) {
  TMCD* view = View;
  ASSERT_TRUE(view->LoadDrive(Root, L""));
  UpdateWindow(view->Handle());
  // A window beside the diagram that takes files.
  TForm other(nullptr);
  other.SetBounds(700, 100, 200, 150);
  other.Show();
  SetWindowPos(other.Handle(), HWND_TOPMOST, 700, 100, 200, 150, SWP_SHOWWINDOW);
  TDropFileTarget target(nullptr);
  ASSERT_TRUE(target.SetTarget(&other));
  DWORD wanted = DROPEFFECT_COPY;
  std::vector<std::wstring> dropped;
  target.OnGetDropEffect = [&](TShiftState, POINT, DWORD& effect) { effect = wanted; };
  target.OnDrop = [&](TShiftState, POINT, DWORD&) {
    dropped.clear();
    for (int i = 0; i < target.Files.Count(); ++i) dropped.push_back(target.Files[i]);
  };
  HWND box = view->Handle();
  // A press and a move with the button held, as the mouse sends them.
  auto drag = [&](const std::wstring& rel, int distance) {
    POINTL s = At(*view, rel);
    POINT p{s.x, s.y};
    ScreenToClient(box, &p);
    SetCursorPos(800, 175);  // where the drop lands: no button is really held
    SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    SendMessageW(box, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x + distance, p.y));
    SendMessageW(box, WM_LBUTTONUP, 0, MAKELPARAM(p.x + distance, p.y));
  };
  drag(L"\\A", 5);  // within the drag distance
  EXPECT_TRUE(dropped.empty());
  drag(L"", 30);  // the root cannot be dragged
  EXPECT_TRUE(dropped.empty());
  drag(L"\\A", 30);  // copied: the folder stays
  EXPECT_EQ(dropped, std::vector<std::wstring>{Root + L"\\A"});
  EXPECT_GE(view->FindItem(Root + L"\\A\\A1"), 0);
  wanted = DROPEFFECT_MOVE;
  dropped.clear();
  drag(L"\\A", 30);  // moved: the folder and its sub-folders leave the diagram
  EXPECT_EQ(dropped, std::vector<std::wstring>{Root + L"\\A"});
  EXPECT_LT(view->FindItem(Root + L"\\A"), 0);
  EXPECT_LT(view->FindItem(Root + L"\\A\\A1"), 0);
  EXPECT_GE(view->FindItem(Root + L"\\B"), 0);
  target.SetTarget(nullptr);
}

TEST_F(FolderManagerTest, RenameRefusesANameThatReadsAsAnothersOldOrNew) {
  // "old." is "old" to every call, and a new name "x." would become "x" (or a device): each
  // rename is refused, and every folder stays as it was.
  const std::string host = HostPath(Drive->Folder().Path());
  if (host.empty()) GTEST_SKIP() << "no host paths here";
  MakeDirs(Root + L"\\old");
  WriteFileRaw(Root + L"\\old\\real.txt", "real");
  RunHost("mkdir " + ShellQuote(host + "/old.") + " && printf odd > " + ShellQuote(host + "/old./odd.txt"));
  ASSERT_TRUE(View->LoadDrive(Root, L""));
  ASSERT_GE(View->FindItem(Root + L"\\old."), 0) << "the diagram does not hold the odd name as it is";
  struct TCase {
    const char* What;
    const wchar_t* Folder;
    const wchar_t* Typed;  // null: refused before the name is asked for
  } cases[] = {{"the folder old.", L"\\old.", nullptr}, {"to x.", L"\\A", L"x."}, {"to a device", L"\\A", L"NUL"}};
  auto& seam = TMsgBoxSeam::Get();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    seam.Reset();
    Select(c.Folder);
    if (c.Typed) {
      seam.PushText(0, c.Typed);
      seam.PushButton(0);   // the refusal
      seam.PushButton(-1);  // the name box, left
    } else {
      seam.PushButton(0);  // the refusal
    }
    Key(VK_F6);
    EXPECT_EQ(seam.Pending(), 0);
    EXPECT_EQ(ReadFileRaw(Root + L"\\old\\real.txt"), "real");
    EXPECT_TRUE(FolderExists(Root + L"\\A\\A1"));
    EXPECT_FALSE(PathExists(Root + L"\\x"));
    std::vector<std::wstring> names = ListNames(Root);
    for (const wchar_t* n : {L"A", L"old", L"old."})
      EXPECT_EQ(std::count(names.begin(), names.end(), std::wstring(n)), 1) << WideToUtf8(n);
    EXPECT_EQ(ListNames(Root + L"\\old"), std::vector<std::wstring>{L"real.txt"});
    EXPECT_EQ(View->GetSelectedPath(), Root + c.Folder);
  }
  RunHost("rm -rf " + ShellQuote(host + "/old."));
}
