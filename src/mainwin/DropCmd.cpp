/*
 * Carries out the main form's file clipboard, its drags out of a panel and the files dropped on a
 * folder. Copy and cut fill a TDropFileSource with the active list's item paths and put it on the
 * clipboard. Paste reads the clipboard through a TDropFileTarget and hands the files to
 * FolderTreeDrop, the same path a drop takes. FolderTreeDrop passes files aimed at the open
 * archive to ArchiveDropHook and all others to PutFilesIntoFolder, which makes shortcuts or opens
 * the copy window. Afterwards it unselects the processed names in any panel showing their source
 * folder and rereads both panels.
 */
#include "mainwin/DropCmd.h"

#include <shlobj.h>

#include "fileops/CopyDlg.h"
#include "foundation/MYTOOL.h"
#include "panels/Commands.h"
#include "mainwin/Main.h"
#include "mainwin/SmallCommands.h"
#include "panels/DropSrc.h"
#include "panels/DropTgt.h"
#include "panels/MFList.h"
#include "panels/MIcon.h"
#include "panels/PanelDrop.h"
#include "panels/ProcessDone.h"

namespace {
// The part after the last backslash, once a trailing one is dropped: "C:\a\b\" gives "b". A path
// with no backslash comes back whole.
std::wstring FilePartOf(const std::wstring& path) {
  std::wstring p = ExcludeTrailingBackslash(path);
  size_t cut = p.find_last_of(L'\\');
  return cut == std::wstring::npos ? p : p.substr(cut + 1);
}

// The folder every file lies in, with trailing "\"; empty when they lie in several.
std::wstring CommonFolder(const TStringList& files) {
  // The first file's folder sets the value and every later one must match it, ignoring case:
  // "C:\a\x.txt" and "c:\A\y.txt" share "C:\a\". No files give an empty string.
  std::wstring common;
  for (int i = 0; i < files.Count(); ++i) {
    std::wstring dir = IncludeTrailingBackslash(ExtractParentDir(files[i]));
    if (i == 0)
      common = dir;
    else if (lstrcmpiW(dir.c_str(), common.c_str()) != 0)
      return L"";
  }
  return common;
}

// Each file gets a shortcut in target, named by its mapped name when one is given and by its own
// file part otherwise. A shortcut that cannot be made is skipped. True when at least one was made;
// doneNames collects the made ones' file parts, separated by CR.
bool MakeShortcuts(const std::wstring& target, const TStringList& files, const TStringList& mapped,
                   std::wstring& doneNames) {
  bool made = false;
  for (int i = 0; i < files.Count(); ++i) {
    std::wstring name = i < mapped.Count() && !mapped[i].empty() ? mapped[i] : FilePartOf(files[i]);
    // A drive root is named by its letter.
    if (name.empty() || name.back() == L':') name = files[i].substr(0, 1);
    if (!CreateShortcut(files[i], target + ShortcutFileName(name), L"")) continue;
    made = true;
    if (!doneNames.empty()) doneNames += L"\r";
    doneNames += FilePartOf(files[i]);
  }
  return made;
}

// Fills the copy window with the files and runs it; sourceFolder is set even when nothing is
// added.
bool CopyOrMove(bool copy, const std::wstring& target, const TStringList& files, const TStringList& mapped,
                std::wstring& doneNames, std::wstring& sourceFolder) {
  sourceFolder = CommonFolder(files);
  TCopyMoveForm form(nullptr);
  form.IsCopy = copy;
  // Only when all files share one parent folder; the items are then named relative to it.
  form.SingleSourceFolder = !sourceFolder.empty();
  form.SourceFolder = sourceFolder;
  form.TargetFolder = target;
  int added = 0;
  for (int i = 0; i < files.Count(); ++i) {
    const std::wstring& path = files[i];
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Paths that are empty, or whose attributes cannot be read, are left out silently.
    if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) continue;
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A whole drive cannot be put into a folder.
    if (IsPathRoot(path)) continue;
    // With one source folder an item is named by its file part, otherwise by its full path.
    std::wstring name = form.SingleSourceFolder ? FilePartOf(path) : ExcludeTrailingBackslash(path);
    std::wstring targetName = i < mapped.Count() ? mapped[i] : L"";
    // Folders go in with kind -1 and size 0, files with kind 1 and their real size.
    const int64_t size = MakeInt64(data.nFileSizeHigh, data.nFileSizeLow);
    form.AddItem(name, FilePartOf(GetShortPath(path)), folder ? -1 : 1, static_cast<int32_t>(data.dwFileAttributes),
                 FileTimeToLocalDateTime(data.ftLastWriteTime), folder ? 0 : size, targetName);
    ++added;
  }
  // Nothing addable: the window is not shown and the result is false.
  if (added == 0) return false;
  form.Execute();
  std::wstring done;
  form.GetDoneList(done);
  // The done list names the items as they were added; the panels know them by file name.
  for (size_t from = 0; from <= done.size();) {
    size_t to = done.find(L'\r', from);
    if (to == std::wstring::npos) to = done.size();
    if (to > from) {
      if (!doneNames.empty()) doneNames += L"\r";
      doneNames += FilePartOf(done.substr(from, to - from));
    }
    from = to + 1;
  }
  // The window's own flag, not whether any file was processed.
  return form.TargetChanged;
}

bool ClipboardHasFiles() { return IsClipboardFormatAvailable(CF_HDROP) != FALSE; }

// False with no active list, when RefusedForOtherProgram refuses the paths, or when there is
// nothing to put.
bool PutItemsOnClipboard(TCommandHost& form, bool cut) {
  TMFList* list = form.ActiveList();
  if (!list) return false;
  TDropFileSource source(nullptr);
  const std::vector<std::wstring> paths = ListItemPaths(*list);
  if (RefusedForOtherProgram(paths)) return false;
  for (const auto& p : paths) source.Files.Add(p);
  if (source.Files.Count() == 0) return false;
  return cut ? source.CutToClipboard() : source.CopyToClipboard();
}

// Beeps instead of pasting when there is no panel or its paste state is 0.
void Paste(TQ7XForm& form, bool intoCurrentPath) {
  TPanelView* panel = form.ActivePanel();
  if (!panel || PanelPasteState(form) == 0) {
    MessageBeep(MB_OK);
    return;
  }
  TMFList& list = panel->List();
  // With a folder focused a paste goes into it; the paste into the current path stays in the
  // panel's folder. (The folder tree brings its own folder.)
  const std::wstring folder = PanelPasteState(form) == 2 && !intoCurrentPath
                                  ? IncludeTrailingBackslash(list.Path + list.ItemName(list.ItemIndex))
                                  : list.Path;
  TDropFileTarget target(nullptr);
  const int effect = target.PasteFromClipboard();
  // Maps 1, 2 and 4 to PutFilesIntoFolder's modes 0 (copy), 1 (move) and 2 (shortcuts); any other
  // value beeps.
  const int mode = effect == 1 ? 0 : effect == 2 ? 1 : effect == 4 ? 2 : -1;
  if (mode < 0) {
    MessageBeep(MB_OK);
    return;
  }
  // A paste takes the drop's path, so archive targets and the panels' rereads are handled alike.
  form.FolderTreeDrop(panel, folder, false, mode, target.Files, target.MappedNames);
  // Cut files are gone from where the clipboard says they are.
  if (mode == 1) ClearClipboard();
}

// Desktop shortcuts for the active list's items, with no mapped names. Beeps when the desktop
// folder is not found or no shortcut was made.
void DesktopShortcuts(TCommandHost& form) {
  TMFList* list = form.ActiveList();
  if (!list) return;
  std::wstring desktop = GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
  if (desktop.empty()) {
    MessageBeep(MB_OK);
    return;
  }
  TStringList files, none;
  const std::vector<std::wstring> paths = ListItemPaths(*list);
  if (RefusedForOtherProgram(paths)) return;
  for (const auto& p : paths) files.Add(p);
  std::wstring done;
  if (!MakeShortcuts(IncludeTrailingBackslash(desktop), files, none, done)) MessageBeep(MB_OK);
}
}  // namespace

// 0 with no active list or one that takes no files. 2 when the focused item is a folder other than
// the parent entry, otherwise 1: a focused ".." gives 1.
int PanelPasteState(TCommandHost& host) {
  TMFList* list = host.ActiveList();
  if (!list || !ListTakesFiles(*list)) return 0;
  const TFileBoxItem* focused = list->ItemIndex >= 0 ? list->GetItem(list->ItemIndex) : nullptr;
  return focused && focused->Kind == ikFolder && !IsParentItem(*focused) ? 2 : 1;
}

// Both outputs are cleared first, so they are empty on every early return. Any mode besides 0, 1
// and 2 gives false.
bool PutFilesIntoFolder(const std::wstring& targetFolder, int mode, const TStringList& files,
                        const TStringList& mappedNames, std::wstring& doneNames, std::wstring& sourceFolder) {
  doneNames.clear();
  sourceFolder.clear();
  if (targetFolder.empty() || files.Count() == 0) return false;
  const std::wstring target = IncludeTrailingBackslash(targetFolder);
  if (mode == 2) return MakeShortcuts(target, files, mappedNames, doneNames);
  if (mode != 0 && mode != 1) return false;
  return CopyOrMove(mode == 0, target, files, mappedNames, doneNames, sourceFolder);
}

// The unnamed bool is not used. For an archive only mode 0 can add files, yet the panel is reread
// in every mode.
bool TQ7XForm::FolderTreeDrop(TPanelView* panel, const std::wstring& targetPath, bool, int mode,
                              const TStringList& files, const TStringList& mappedNames) {
  // Dropped into an archive view (the target is the archive file itself): into the archive.
  if (panel && panel->List().InArchive && SamePath(targetPath, panel->List().Path + panel->List().ArcFileName)) {
    const bool added = mode == 0 && ArchiveDropHook && ArchiveDropHook(*this, panel->List(), files);
    panel->Reread();
    UpdateCommandStates();
    return added;
  }
  std::wstring done, source;
  // The folder trees keep the notices of the items and take them in at the end.
  bool changed;
  {
    TTreeUpdates hold(*this);
    changed = PutFilesIntoFolder(targetPath, mode, files, mappedNames, done, source);
  }
  // The panels that show where the files came from let go of the processed items.
  for (TPanelView* p : {Panel1, Panel2}) {
    // Skipped when the files had no common folder, nothing was done, or the panel shows another
    // folder.
    if (!p || source.empty() || done.empty() || !SamePath(p->List().Path, source)) continue;
    TProcessDoneUnSelect unselect;
    unselect.FileList = &p->List();
    unselect.LoadNames(done);
    unselect.Execute();
  }
  // Both panels are reread, because a move changes the source as well as the target.
  for (TPanelView* p : {Panel1, Panel2})
    if (p) p->Reread();
  (void)panel;
  UpdateCommandStates();
  return changed;
}

// Archive entries come from ArchiveDragHook, which gives the file names, the extractor run as
// OnRender and a finish step. When set, finish runs on every way out after the hook, whether
// nothing is dragged or the drag has ended.
void TQ7XForm::DragPanelItems(TPanelView* panel, bool) {
  if (!panel) return;
  TMFList& list = panel->List();
  TDropFileSource source(nullptr);
  std::function<void()> finish;
  if (list.InArchive) {
    // Entries of an archive are extracted only when they are dropped, and only copied out.
    std::vector<std::wstring> files;
    std::function<bool()> extract;
    if (!ArchiveDragHook || !ArchiveDragHook(*this, list, files, extract, finish)) return;
    for (const auto& f : files) source.Files.Add(f);
    source.OnRender = extract;
    source.DragTypes = dtCopy;
  } else {
    const std::vector<std::wstring> paths = ListItemPaths(list);
    if (RefusedForOtherProgram(paths)) return;
    for (const auto& p : paths) source.Files.Add(p);
    source.DragTypes = dtCopy | dtMove | dtLink;
  }
  if (source.Files.Count() == 0) {
    if (finish) finish();
    return;
  }
  // The drag image is the item's own icon from the system list, else the shared folder or file
  // icon.
  if (SystemFileData && SystemFileData->Images()) {
    source.SetImages(SystemFileData->Images());
    const TFileBoxItem* item = list.GetItem(list.ItemIndex);
    int icon = item && item->IconIndex >= 0 ? item->IconIndex
               : item && item->Kind == ikFolder ? SystemFileData->FolderIcon
                                                 : SystemFileData->FileIcon;
    source.SetImageIndex(icon);
    source.SetImageHotSpot(1, 8);
    source.SetImageHotSpot(2, 8);
  }
  TDragResult result = source.Execute();
  // With an archive drag its finish step takes the place of the reread.
  if (finish) {
    finish();
    return;
  }
  // Whatever the target did with the files, this panel shows it.
  if (result == drMove || result == drCopy || result == drLink) panel->Reread();
}

// Copy (2001), cut (2002) and desktop shortcuts (1202) are enabled when the active list has items.
// Paste (2003) also needs the panel's paste state. Paste into the current path (2013) only needs a
// list that takes files, since it ignores the focused folder. Both pastes do nothing when the host
// is not the main form.
void InstallDragDropCommands() {
  auto canTake = [](TCommandHost& f) {
    TMFList* l = f.ActiveList();
    return l && !ListItemPaths(*l).empty();
  };
  RegisterCommand(2001, [](TCommandHost& f, TShiftState) { PutItemsOnClipboard(f, false); }, canTake);
  RegisterCommand(2002, [](TCommandHost& f, TShiftState) { PutItemsOnClipboard(f, true); }, canTake);
  RegisterCommand(2003, [](TCommandHost& f, TShiftState) { if (TQ7XForm* form = AsMainForm(f)) Paste(*form, false); },
                  [](TCommandHost& f) { return PanelPasteState(f) != 0 && ClipboardHasFiles(); });
  RegisterCommand(2013, [](TCommandHost& f, TShiftState) { if (TQ7XForm* form = AsMainForm(f)) Paste(*form, true); },
                  [](TCommandHost& f) { return ClipboardHasFiles() && f.ActiveList() && ListTakesFiles(*f.ActiveList()); });
  RegisterCommand(1202, [](TCommandHost& f, TShiftState) { DesktopShortcuts(f); }, canTake);
}
