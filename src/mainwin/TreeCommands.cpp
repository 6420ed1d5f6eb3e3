/*
 * Registers the folder tree's versions of the panel commands and builds the tree's own popup menu.
 * Each tree command is registered under the same tag as the panel command, with a handler and an
 * enable test that ask the tree about its selected node. A command that changes the disk rereads
 * both panels afterwards. The popup takes its captions from message numbers and runs each entry
 * through the form's command dispatch; when it opens, it enables entries through CommandEnabled,
 * so the menu agrees with the keys. MakeFolderIn serves both the list's and the tree's new-folder
 * commands: it asks for a name, creates the folder and hands it to the folder tree cache.
 */
#include "mainwin/TreeCommands.h"

#include "archive/layer/ArcDlg.h"
#include "fileops/AttrDlg.h"
#include "fileops/CopyDlg.h"
#include "fileops/DelDlg.h"
#include "fileops/OpForm.h"
#include "foldermgr/MCD.h"
#include "panels/MCDTree.h"
#include "foundation/HanPopup.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "framework/TextCompare.h"
#include "panels/Commands.h"
#include "mainwin/Main.h"
#include "mainwin/PanelMenu.h"
#include "mainwin/RenameCmd.h"
#include "panels/MFList.h"
#include "panels/PanelTree.h"
#include "framework/UserFiles.h"

namespace {
// Both panels are reread because the other panel may show the same folder or its parent; a null
// panel is skipped.
void RereadPanels(TCommandHost& form) {
  if (TPanelView* p = form.ActivePanel()) p->Reread();
  if (TPanelView* p = form.OtherPanel()) p->Reread();
}

// Where a copy or move of the tree's folder goes unless the user says otherwise: the other
// panel's folder, else the folder shown.
std::wstring SuggestedTarget(TCommandHost& form) {
  // The other panel's folder is used only when it is a folder on disk. Inside an archive, or with
  // an empty path, the choice falls through to the active list's folder, and to an empty string
  // when there is no active list.
  if (TMFList* other = form.OtherList(); other && !other->InArchive && !other->Path.empty()) return other->Path;
  TMFList* list = form.ActiveList();
  return list ? list->Path : L"";
}

// Makes an archive named after the folder in the folder's parent. For example, "C:\Data\Proj\"
// gives folder "C:\Data\Proj", parent "C:\Data\" and archive name "Proj", and the item list handed
// over is "Proj\" followed by CRLF.
void CompressFolder(TCommandHost& form, const std::wstring& folderPath, bool moveAfter) {
  const std::wstring folder = ExcludeTrailingBackslash(folderPath);
  const std::wstring parent = IncludeTrailingBackslash(ExtractParentDir(folder));
  std::wstring archive = PathFilePart(folder);
  // Without a folder name or a parent to hold the archive, nothing is compressed and nothing is
  // reread.
  if (archive.empty() || parent.empty()) return;
  bool f1 = false, f2 = false;
  AddToArchive(form.OwnerForm(), archive, 1, 0, archive + L"\\\r\n", false, parent, false, moveAfter ? 0x20 : 0, f1, f2);
  RereadPanels(form);
}

// The tree's own menu: caption message and the command each entry runs ("-": a line).
struct TTreeMenuEntry {
  // Caption message number; 0 marks a separator line.
  int Msg;
  // Command tag: it is run through the form, and looked up in the command table for its shortcut
  // and enabled state.
  int Tag;
};
constexpr TTreeMenuEntry kTreeMenu[] = {
    {2105, 1001}, {2106, 1002}, {2107, 1003}, {2108, 1004}, {2109, 1005}, {2110, 1006}, {0, 0},
    {2113, 7001}, {0, 0},       {2115, 2001}, {2116, 2002}, {2117, 2003}, {0, 0},       {2143, 3011},
    {2139, 3000}, {0, 0},       {2158, 1101},
};
}  // namespace

// Returns the full path of the new folder, or an empty string when folderIn is empty or not an
// existing folder, when the box is cancelled, when the name fails its checks, or when creation
// fails. The suggested name is made unique in the folder, and each edit in the box is checked with
// CheckNewFolderName.
std::wstring MakeFolderIn(const std::wstring& folderIn) {
  const std::wstring folder = IncludeTrailingBackslash(folderIn);
  if (folderIn.empty() || !FolderExists(folder)) return L"";
  std::wstring value = PathFilePart(MakeUniqueFileName(folder, LoadMessageText(32201), false));
  // Typed text is trimmed and its environment strings are expanded; only the last path part is
  // kept as the name.
  auto nameOf = [](const std::wstring& typed) { return PathFilePart(ExpandEnvStr(Trim(typed), false)); };
  if (!InputBoxCombo(LoadMessageText(32202), LoadMessageText(32203), L"MCD_NEWFOLD", value,
                     [&](const std::wstring&, std::wstring& current) { return CheckNewFolderName(nameOf(current)); },
                     L"", false))
    return L"";
  const std::wstring name = nameOf(value);
  // The final name is tested again after the box closes, before anything is created.
  if (!ValidFolderName(name) || !IsNameInFolder(name)) return L"";
  const std::wstring path = folder + name;
  if (!ufs::CreateDirectoryW(path.c_str(), nullptr)) {
    // The error code is read at once, before PathExists and the message box calls can replace it.
    const DWORD error = GetLastError();
    // If the path exists after a failed create, something of that name was already there, and the
    // box names the path. Otherwise it shows the name with the system's error text.
    if (PathExists(path))
      ShowErrorBox(FormatMessageText(32204, {path}));
    else
      ShowErrorBox(FormatMessageText(32205, {name, SystemErrorText(error)}));
    return L"";
  }
  // The folder tree cache takes the folder and tells the folder trees.
  TMCDTreeMan cache(Q7XForm ? Q7XForm->Handle() : nullptr, path);
  cache.AddFolder(path);
  return path;
}

// Each entry runs its tag with the shift state read at the moment of the click. The shortcut shown
// is the effective one, so it follows the Ctrl+X extract option.
void ShowFolderTreeMenu(TQ7XForm& form, TPanelView& panel, POINT screenPoint) {
  THanPopupMenu menu(nullptr);
  for (const TTreeMenuEntry& e : kTreeMenu) {
    if (!e.Msg) {
      menu.Add(L"-");
      continue;
    }
    const TCommandRow* row = FindCommand(e.Tag);
    // The tag is captured by value, so each item's handler keeps its own command.
    const int tag = e.Tag;
    menu.Add(LoadMessageText(e.Msg), [&form, tag](TMenuItemRec&) { form.RunCommand(tag, KeyboardShiftState()); },
             tag, row ? EffectiveShortCut(*row) : 0);
  }
  // What the node allows, as the commands themselves test it.
  menu.OnPopup = [&form](THanPopupMenu* m) {
    for (const auto& item : m->Items().Items()) {
      // Separators carry no command to test.
      if (item->Caption == L"-") continue;
      const TCommandRow* row = FindCommand(item->Tag);
      item->Enabled = row && CommandEnabled(form, *row);
      // Tag 3000 toggles panel part bit 8; its check reads the same bit the View menu's check
      // reads.
      if (item->Tag == 3000) item->Checked = (Options.PanelOptions(form.ActivePanel()->PanelNo()).Parts & 8) != 0;
    }
  };
  menu.Popup(screenPoint.x, screenPoint.y, form.Handle());
  (void)panel;
}

// Every registration here shares its tag with a command-table row, so while the active panel has a
// command tree, CommandEnabled uses the tree route's test for that tag.
void InstallFolderTreeCommands() {
  // true registers copy (1001), false registers move (1002).
  for (bool copy : {true, false})
    RegisterTreeCommand(
        copy ? 1001 : 1002,
        [copy](TCommandHost& f, TPanelFolderTree& t, TShiftState) {
          if (CopyMoveFolderCommand(copy, t.GetSelectedPath(), SuggestedTarget(f)).Ran) RereadPanels(f);
        },
        [copy](TCommandHost&, TPanelFolderTree& t) { return copy ? t.CanCopy() : t.CanMove(); });
  RegisterTreeCommand(
      1003,
      [](TCommandHost& f, TPanelFolderTree& t, TShiftState shift) {
        // The delete is permanent when Shift is held or when the NotUseRecycled option is set.
        const bool permanent = (shift & ssShift) != 0 || Options.NotUseRecycled;
        if (DeleteFolderPath(t.GetSelectedPath(), permanent)) RereadPanels(f);
      },
      [](TCommandHost&, TPanelFolderTree& t) { return t.CanDelete(); });
  RegisterTreeCommand(
      1004,
      [](TCommandHost& f, TPanelFolderTree& t, TShiftState shift) {
        if (RunRenameFolder(t.GetSelectedPath(), nullptr, (shift & ssCtrl) != 0).Changed) RereadPanels(f);
      },
      [](TCommandHost&, TPanelFolderTree& t) { return t.CanRename(); });
  // A new folder: inside the tree's folder, or inside the list's.
  RegisterCommand(1005, [](TCommandHost& f, TShiftState) {
    TMFList* list = f.ActiveList();
    if (!list) return;
    const std::wstring made = MakeFolderIn(list->Path);
    if (made.empty()) return;
    RereadPanels(f);
    // After the reread, the focus goes to the new folder's item by a case-insensitive name match.
    for (int i = 0; i < list->Count(); ++i)
      if (SameTextI(list->ItemName(i), PathFilePart(made))) list->ItemIndex = i;
    if (TPanelView* p = f.ActivePanel()) p->Invalidate();
  });
  RegisterTreeCommand(
      1005, [](TCommandHost& f, TPanelFolderTree& t, TShiftState) {
        if (!MakeFolderIn(t.GetSelectedPath()).empty()) RereadPanels(f);
      },
      [](TCommandHost&, TPanelFolderTree& t) { return t.IsFileSystemNode() && t.HasPath(); });
  RegisterTreeCommand(
      1006, [](TCommandHost& f, TPanelFolderTree& t, TShiftState) {
        if (ChangeFolderAttributes(t.GetSelectedPath())) RereadPanels(f);
      },
      [](TCommandHost&, TPanelFolderTree& t) { return t.CanAttr(); });
  // false registers compress (7001), true registers compress then delete (7002).
  for (bool move : {false, true})
    RegisterTreeCommand(
        move ? 7002 : 7001,
        [move](TCommandHost& f, TPanelFolderTree& t, TShiftState) { CompressFolder(f, t.GetSelectedPath(), move); },
        [](TCommandHost&, TPanelFolderTree& t) { return t.CanCompress(); });
  RegisterTreeCommand(
      2001, [](TCommandHost&, TPanelFolderTree& t, TShiftState) { t.CopyToClipboard(true); },
      [](TCommandHost&, TPanelFolderTree& t) { return t.CanCopyClip(); });
  RegisterTreeCommand(
      2002, [](TCommandHost&, TPanelFolderTree& t, TShiftState) { t.CopyToClipboard(false); },
      [](TCommandHost&, TPanelFolderTree& t) { return t.CanCut(); });
  RegisterTreeCommand(
      2003, [](TCommandHost&, TPanelFolderTree& t, TShiftState) { t.PasteFromClipboard(false); },
      [](TCommandHost&, TPanelFolderTree& t) { return t.CanPaste() && t.FocusedState() != 0; });
  RegisterTreeCommand(
      2013, [](TCommandHost&, TPanelFolderTree& t, TShiftState) { t.PasteFromClipboard(false); },
      [](TCommandHost&, TPanelFolderTree& t) { return t.CanPaste(); });
  RegisterTreeCommand(
      6404, [](TCommandHost&, TPanelFolderTree& t, TShiftState) { t.GoUp(); },
      [](TCommandHost&, TPanelFolderTree& t) { return t.CanGoUp(); });
  // Going to the root uses the same test as going up.
  RegisterTreeCommand(
      6405, [](TCommandHost&, TPanelFolderTree& t, TShiftState) { t.GoRoot(); },
      [](TCommandHost&, TPanelFolderTree& t) { return t.CanGoUp(); });
  // Back and forward move the panel, which the tree follows.
  RegisterTreeCommand(
      6401, [](TCommandHost& f, TPanelFolderTree&, TShiftState) { if (TQ7XForm* form = AsMainForm(f)) form->GoBack(); },
      [](TCommandHost& f, TPanelFolderTree&) { return AsMainForm(f) && AsMainForm(f)->CanGoBack(); });
  RegisterTreeCommand(
      6402, [](TCommandHost& f, TPanelFolderTree&, TShiftState) { if (TQ7XForm* form = AsMainForm(f)) form->GoForward(); },
      [](TCommandHost& f, TPanelFolderTree&) { return AsMainForm(f) && AsMainForm(f)->CanGoForward(); });
  // This route has no enable test, so it is always enabled while the tree is active.
  RegisterTreeCommand(3011, [](TCommandHost& f, TPanelFolderTree& t, TShiftState) {
    t.RefreshCommandNode();
    if (TPanelView* p = f.ActivePanel()) p->Reread();
  });
  // Properties are registered twice: for the panel as a form command, and for the tree node as a
  // tree route.
  RegisterFormCommand(1101, [](TQ7XForm& f, TShiftState) {
    if (TPanelView* p = f.ActivePanel()) ShowPanelProperties(f, *p);
  });
  RegisterTreeCommand(
      1101, [](TCommandHost&, TPanelFolderTree& t, TShiftState) { t.ShowProperties(); },
      [](TCommandHost&, TPanelFolderTree& t) { return t.CanProperties(); });
}
