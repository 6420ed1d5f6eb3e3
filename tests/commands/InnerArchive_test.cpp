// An archive inside an archive, from a real main form with two panels: Enter on it opens a copy
// read-only above the outer archive (no command changes it, so nothing is lost without a word),
// ".." at its top returns to the outer archive's folder, and the panel never names the scratch
// folder that holds the copy.
#include <gtest/gtest.h>
#include <windows.h>

#include "archive/layer/ArcCtrl.h"
#include "archive/layer/ArcDlg.h"
#include "common/FormFixture.h"
#include "common/TestUtil.h"
#include "common/WinCapture.h"
#include "foundation/ExtDef.h"
#include "foundation/FileIO.h"
#include "foundation/Language.h"
#include "foundation/Folders.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "framework/TextCompare.h"
#include "mainwin/DockBar.h"
#include "mainwin/FilePanel.h"
#include "mainwin/Main.h"
#include "panels/Commands.h"
#include "panels/FileWin.h"
#include "panels/HanFileBox.h"
#include "panels/MFList.h"
#include "panels/DropSrc.h"
#include "panels/PanelDrop.h"
#include "panels/PanelView.h"

namespace {
struct TInnerFixture {
  TTempDir Dir, A, B, Src, Scratch;
  std::wstring OldProgramFolder = ProgramFolder, OldWork = WorkFolder;
  std::vector<TCommandRow> Table = CommandTable();
  std::unique_ptr<TQ7XForm> Form;
  TInnerFixture() {
    SetProgramFolder(Dir.Path() + L"\\");
    WorkFolder = Scratch.Path() + L"\\";
    WriteFileRaw(Dir / L"Q7X.CFG", "[Main]\r\nDualWindow=2\r\n[File1]\r\nPath=" + WideToUtf8(A.Path()) +
                                       "\r\n[File2]\r\nPath=" + WideToUtf8(B.Path()) +
                                       "\r\n[Option]\r\nDiskMonitor=0\r\nAutoSelectInDual=2\r\n");
    WriteFileRaw(Dir / L"Update.ini", "[Update]\r\nCheck=0\r\n");
    CreateDirectoryW((Src / L"docs").c_str(), nullptr);
    WriteFileRaw(Src / L"a.txt", "alpha");
    WriteFileRaw(Src / L"docs\\b.txt", "beta");
    WriteFileRaw(B / L"new.txt", "fresh");
    Programs.LoadFromProgramFolder();
    Options.LoadFromProgramFolder();
    InitMainModule();
    InstallProgramCommands();
    Form = ShowMainForm();
  }
  ~TInnerFixture() {
    Form.reset();
    TMsgBoxSeam::Get().Reset();
    Programs = THanPrograms();
    DoneMainModule();
    CommandTable() = Table;
    SetProgramFolder(OldProgramFolder);
    WorkFolder = OldWork;
  }
  // An archive of the names (relative to from) written to the full name.
  static void Make(uint8_t type, const std::wstring& name, const std::wstring& from,
                   std::initializer_list<const wchar_t*> names) {
    auto c = CreateArchiveControl(type);
    c->ArchiveName = name;
    c->SourceFolder = IncludeTrailingBackslash(from);
    c->StorePaths = true;
    // A TAR with a compression level would be written as a gzip-packed TAR under another name.
    if (type == akTar) c->CompressionLevel = 0;
    TStringList list;
    for (const wchar_t* n : names) list.Add(n);
    c->SetFileList(list);
    ASSERT_EQ(c->Add(), arcOk) << WideToUtf8(name);
    ASSERT_TRUE(FileExistsPlain(name)) << WideToUtf8(name) << " / " << WideToUtf8(c->ArchiveName);
  }
  TPanelView* Left() const { return Form->ActivePanel(); }
  TMFList& List() const { return Left()->List(); }
  TFileWin& Win() const { return dynamic_cast<TFilePanel&>(*Left()).Win(); }
  void Key(WORD key, TShiftState shift) { Form->PanelKeyDown(Left(), key, shift); }
  // Enter as the user presses it, on the named item of the active panel.
  void EnterOn(const std::wstring& name) {
    const int i = List().IndexOfName(name);
    std::wstring all;
    for (int k = 0; k < List().Count(); ++k) all += List().ItemName(k) + L"|";
    ASSERT_GE(i, 0) << WideToUtf8(name) << " in " << WideToUtf8(List().Path) << ": " << WideToUtf8(all);
    List().ItemIndex = i;
    SendKey(Win().Box().Handle(), VK_RETURN, 0);
  }
  bool Grayed(int tag) {
    Form->UpdateMainMenu();
    return (GetMenuState(Form->Bars->MainMenu(), tag, MF_BYCOMMAND) & MF_GRAYED) != 0;
  }
  // What the scratch folder holds, at its top.
  int ScratchEntries() const {
    int n = 0;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((Scratch / L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
      if (lstrcmpW(fd.cFileName, L".") != 0 && lstrcmpW(fd.cFileName, L"..") != 0) ++n;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return n;
  }
};
}  // namespace

TEST(InnerArchive, IsShownReadOnlyAndDotDotLeadsBackIntoTheOuterArchive) {
  const struct {
    const char* Case;
    uint8_t Inner, Outer;
    const wchar_t *InnerName, *OuterName;
  } cases[] = {
      {"TAR in a gzip file", akTar, akGz, L"inner.tar", L"inner.tar.gz"},
      {"ZIP in a ZIP", akZip, akZip, L"inner.zip", L"outer.zip"},
  };
  for (const auto& c : cases) {
    TInnerFixture f;
    TInnerFixture::Make(c.Inner, f.Src / c.InnerName, f.Src.Path(), {L"a.txt", L"docs\\"});
    TInnerFixture::Make(c.Outer, f.A / c.OuterName, f.Src.Path(), {c.InnerName});
    const std::string outerBefore = ReadFileRaw(f.A / c.OuterName);
    const std::wstring home = IncludeTrailingBackslash(f.A.Path());

    f.List().Refresh();
    f.EnterOn(c.OuterName);
    ASSERT_TRUE(f.List().InArchive) << c.Case;
    f.EnterOn(c.InnerName);
    ASSERT_TRUE(f.List().InArchive) << c.Case;
    ASSERT_GE(f.List().IndexOfName(L"a.txt"), 0) << c.Case;
    EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty()) << c.Case;
    // The panel names the folder on disk and the archives the copy came from, never the
    // scratch folder: in its path line, in the settings, on the drive bar's drive.
    EXPECT_EQ(f.Win().PathLine().Path(), home + c.OuterName + L"\\" + c.InnerName + L"\\") << c.Case;
    EXPECT_TRUE(SameTextI(Options.PanelOptions(f.Left()->PanelNo()).Path, home)) << c.Case;

    // Delete, move out and rename: disabled, and each key changes nothing but says once that
    // an archive inside an archive is read-only.
    f.List().ItemIndex = f.List().IndexOfName(L"a.txt");
    EXPECT_TRUE(f.Grayed(1003)) << c.Case;
    EXPECT_TRUE(f.Grayed(1002)) << c.Case;
    auto& seam = TMsgBoxSeam::Get();
    const std::pair<WORD, TShiftState> refused[] = {{VK_DELETE, 0}, {VK_F8, 0}, {VK_DELETE, ssShift}, {VK_F6, 0}, {VK_F2, 0}};
    for (const auto& [key, shift] : refused) {
      seam.Reset();
      seam.PushButton(0);
      f.Key(key, shift);
      ASSERT_EQ(seam.Shown.size(), 1u) << c.Case << " key " << key;
      EXPECT_EQ(seam.Shown[0].Text, LoadMessageText(30645)) << c.Case << " key " << key;
      EXPECT_GE(f.List().IndexOfName(L"a.txt"), 0) << c.Case;
    }
    seam.Reset();
    EXPECT_FALSE(FileExistsPlain(f.B / L"a.txt")) << c.Case;
    // A copy out works as from any archive.
    EXPECT_FALSE(f.Grayed(1001)) << c.Case;
    f.Key(VK_F5, 0);
    EXPECT_EQ(ReadFileRaw(f.B / L"a.txt"), "alpha") << c.Case;
    EXPECT_GE(f.List().IndexOfName(L"a.txt"), 0) << c.Case;
    // Nothing is taken in: no drop, and no copy from the other panel.
    EXPECT_FALSE(ArchiveTakesFiles && ArchiveTakesFiles(f.List())) << c.Case;
    // Files dragged over the inner archive's list get the no-drop effect, with or without keys.
    {
      IDataObject* data = NewFileDataObject({f.B / L"new.txt"}, {}, 0);
      IDropTarget* target = f.Win().ListDrop().Target().Interface();
      RECT r{};
      GetWindowRect(f.Win().Box().Handle(), &r);
      const POINTL at{r.left + 20, (r.top + r.bottom) / 2};
      for (DWORD keys : {DWORD{0}, DWORD{MK_CONTROL}, DWORD{MK_SHIFT}}) {
        DWORD e = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        ASSERT_EQ(target->DragEnter(data, keys | MK_LBUTTON, at, &e), S_OK);
        EXPECT_EQ(e, static_cast<DWORD>(DROPEFFECT_NONE)) << c.Case << " keys " << keys;
        e = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        target->DragOver(keys | MK_LBUTTON, at, &e);
        EXPECT_EQ(e, static_cast<DWORD>(DROPEFFECT_NONE)) << c.Case << " keys " << keys;
        target->DragLeave();
      }
      data->Release();
    }
    TPanelView* right = f.Form->OtherPanel();
    TPanelView* left = f.Left();
    right->FocusPanel(false);
    right->List().Refresh();
    right->List().ItemIndex = right->List().IndexOfName(L"new.txt");
    EXPECT_TRUE(f.Grayed(1001)) << c.Case;
    WORD f5 = VK_F5;
    seam.PushButton(0);
    f.Form->PanelKeyDown(right, f5, 0);
    ASSERT_EQ(seam.Shown.size(), 1u) << c.Case;
    EXPECT_EQ(seam.Shown[0].Text, LoadMessageText(30645)) << c.Case;
    seam.Reset();
    left->FocusPanel(false);
    EXPECT_LT(f.List().IndexOfName(L"new.txt"), 0) << c.Case;
    // The outer archive is as it was.
    EXPECT_EQ(ReadFileRaw(f.A / c.OuterName), outerBefore) << c.Case;

    // ".." at the inner archive's top: the outer archive's folder, on the inner archive.
    f.EnterOn(L"..");
    EXPECT_TRUE(f.List().InArchive) << c.Case;
    EXPECT_TRUE(SameTextI(f.List().ArcFileName, c.OuterName)) << c.Case;
    EXPECT_TRUE(SameTextI(f.List().Path, home)) << c.Case;
    EXPECT_EQ(f.List().ItemIndex, f.List().IndexOfName(c.InnerName)) << c.Case;
    EXPECT_EQ(f.Win().PathLine().Path(), home + c.OuterName + L"\\") << c.Case;
    // The copy went with it.
    EXPECT_EQ(f.ScratchEntries(), 0) << c.Case;
    // The outer archive is itself again: a delete there works.
    EXPECT_FALSE(f.Grayed(1003)) << c.Case;
    // And out of it onto its file.
    f.EnterOn(L"..");
    EXPECT_FALSE(f.List().InArchive) << c.Case;
    EXPECT_EQ(f.List().ItemIndex, f.List().IndexOfName(c.OuterName)) << c.Case;
    TMsgBoxSeam::Get().Reset();
  }
}

TEST(InnerArchive, LeavingForAnotherFolderGoesFromTheFolderOnDisk) {
  TInnerFixture f;
  TInnerFixture::Make(akTar, f.Src / L"inner.tar", f.Src.Path(), {L"a.txt"});
  TInnerFixture::Make(akGz, f.A / L"inner.tar.gz", f.Src.Path(), {L"inner.tar"});
  CreateDirectoryW((f.A / L"sub").c_str(), nullptr);
  f.List().Refresh();
  f.EnterOn(L"inner.tar.gz");
  f.EnterOn(L"inner.tar");
  ASSERT_TRUE(f.List().InArchive);
  // Up by the key (Backspace): one level at a time, as with "..".
  SendKey(f.Win().Box().Handle(), VK_BACK, 0);
  EXPECT_TRUE(SameTextI(f.List().ArcFileName, L"inner.tar.gz"));
  f.EnterOn(L"inner.tar");
  // Another folder from inside the inner archive: every copy goes, and the list is on disk.
  ASSERT_TRUE(f.List().ChangePath(f.A / L"sub"));
  EXPECT_FALSE(f.List().InArchive);
  EXPECT_EQ(f.ScratchEntries(), 0);
  EXPECT_TRUE(SameTextI(Options.PanelOptions(f.Left()->PanelNo()).Path, IncludeTrailingBackslash(f.A / L"sub")));
}

TEST(InnerArchive, AnExtractionFromItStartsAtTheFolderOnDiskNotAtTheCopy) {
  TInnerFixture f;
  TInnerFixture::Make(akTar, f.Src / L"inner.tar", f.Src.Path(), {L"a.txt"});
  TInnerFixture::Make(akGz, f.A / L"inner.tar.gz", f.Src.Path(), {L"inner.tar"});
  f.List().Refresh();
  f.EnterOn(L"inner.tar.gz");
  f.EnterOn(L"inner.tar");
  ASSERT_TRUE(f.List().InArchive);
  f.List().ItemIndex = f.List().IndexOfName(L"a.txt");
  // No dialog; the folder chooser picks the target, starting at the current folder.
  Options.NoExtractDialog = true;
  Options.AutoSelectInDual = 3;
  const TExtractFolderChooser saved = ExtractTargetChooser;
  std::wstring start;
  ExtractTargetChooser = [&](const std::wstring& initial, const std::wstring&, const std::wstring&, bool, bool,
                             bool&, std::wstring& path) {
    start = initial;
    path = f.B.Path();
  };
  f.Form->RunCommand(7003, 0);
  ExtractTargetChooser = saved;
  EXPECT_TRUE(SameTextI(IncludeTrailingBackslash(start), IncludeTrailingBackslash(f.A.Path()))) << WideToUtf8(start);
  EXPECT_EQ(ReadFileRaw(f.B / L"a.txt"), "alpha");
}

TEST(InnerArchive, CommandsOnThePanelsFolderUseTheFolderOnDisk) {
  TInnerFixture f;
  TInnerFixture::Make(akTar, f.Src / L"inner.tar", f.Src.Path(), {L"a.txt"});
  TInnerFixture::Make(akGz, f.A / L"inner.tar.gz", f.Src.Path(), {L"inner.tar"});
  auto enterInner = [&] {
    f.List().ChangePath(f.A.Path());
    f.EnterOn(L"inner.tar.gz");
    f.EnterOn(L"inner.tar");
    ASSERT_TRUE(f.List().InArchive);
  };
  enterInner();
  // A list file goes beside the outer archive, not beside the copy (which goes when the panel
  // leaves it).
  TMsgBoxSeam::Get().PushText(0, L"LIST.TXT");
  f.Form->RunCommand(1301, 0);
  EXPECT_NE(ReadFileRaw(f.A / L"LIST.TXT").find("a.txt"), std::string::npos);
  // Up and root: from the folder on disk.
  f.Form->RunCommand(6404, 0);
  EXPECT_FALSE(f.List().InArchive);
  EXPECT_TRUE(SameTextI(f.List().Path, IncludeTrailingBackslash(ExtractParentDir(f.A.Path()))))
      << WideToUtf8(f.List().Path);
  enterInner();
  f.Form->RunCommand(6405, 0);
  EXPECT_TRUE(SameTextI(f.List().Path, IncludeTrailingBackslash(ExtractPathRoot(f.A.Path())))) << WideToUtf8(f.List().Path);
  EXPECT_EQ(f.ScratchEntries(), 0);
}
