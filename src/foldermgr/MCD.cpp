/*
 * Keeps one drive's folder tree as a flat list of items in depth-first order, each item with a
 * depth. It lets the user walk, scan, rename, create, delete, copy, move and drag folders from
 * that list. ScanFolderTree walks the disk into TMCDScanItem records, and TReScanForm runs that
 * walk modally with a progress callback. TMCD turns the records into its FItems list through
 * InsertScan, and reads and writes that list as a tree file through TMCDTreeMan and
 * TTreeFileBuilder. A folder's subtree is the run from its item up to SubtreeEnd, so edits erase
 * and insert whole runs, usually between BeginUpdate and EndUpdate followed by Relayout and
 * WriteTreeFile.
 */
#include "foldermgr/MCD.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>

#include "fileops/CopyDlg.h"
#include "fileops/OpForm.h"
#include "panels/MCDTree.h"
#include "foundation/Context.h"
#include "foundation/FileIO.h"
#include "foundation/HanPopup.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "framework/Forms.h"
#include "framework/StringList.h"
#include "panels/MDescMan.h"
#include "panels/PanelDrop.h"
#include "foundation/Language.h"
#include "foundation/MYTOOL.h"
#include "framework/FolderEnum.h"
#include "framework/TextCompare.h"
#include "framework/UserFiles.h"

namespace {
// Depth-first walker that appends sub-folders to Items so that each folder's descendants follow it
// directly. Stopped latches once the progress callback answers false, and from then on Ask returns
// false without calling the callback again.
struct TScan {
  std::vector<TMCDScanItem>& Items;
  const std::function<bool(const std::vector<TMCDScanItem>&)>& Progress;
  // With Recursive false, only the start folder's direct children are listed.
  bool Recursive;
  bool Stopped = false;

  // Passes the items found so far to the caller's callback and reports whether to go on. An empty
  // Progress never stops the walk.
  bool Ask() {
    if (!Stopped && Progress && !Progress(Items)) Stopped = true;
    return !Stopped;
  }

  // folder ends with a backslash. parentDepth and parentIndex are the depth and Items index of
  // that folder's own item, so each child gets depth parentDepth + 1 and points back to it.
  void Folder(const std::wstring& folder, int32_t parentDepth, int32_t parentIndex) {
    struct TEntry {
      std::wstring Name;
      bool Link;
    };
    // Names are gathered first and then sorted without regard to case, so siblings appear in name
    // order whatever order the enumeration returned them in.
    std::vector<TEntry> found;
    TFolderEnum list(folder, TFolderEnum::LargeFetch);
    for (const WIN32_FIND_DATAW& fd : list) {
      // Only folders are kept. Link records whether the entry is a link, so that the walk does not
      // descend through it.
      if (TFolderEnum::IsFolderData(fd)) found.push_back({fd.cFileName, TFolderEnum::IsLinkData(fd)});
      // Asking after every entry lets a stop take effect even inside one very large folder.
      if (!Ask()) break;
    }
    std::sort(found.begin(), found.end(),
              [](const TEntry& a, const TEntry& b) { return CompareTextI(a.Name, b.Name) < 0; });
    // Testing Stopped here also ends the loop of every enclosing call once any nested call has
    // stopped.
    for (size_t i = 0; i < found.size() && !Stopped; ++i) {
      TMCDScanItem item;
      item.Name = found[i].Name;
      item.Path = folder + found[i].Name;
      item.Depth = parentDepth + 1;
      item.ParentIndex = parentIndex;
      // With three children a, b and c, a is FirstChild, c is LastChild and b is neither; a lone
      // child is both.
      item.FirstChild = i == 0;
      item.LastChild = i + 1 == found.size();
      Items.push_back(std::move(item));
      // The index is taken before recursing, and the path is later read back through Items by
      // index. The push_back calls in the nested walk can reallocate the vector, which would
      // invalidate a reference held across them.
      int32_t index = static_cast<int32_t>(Items.size() - 1);
      if (!Ask()) break;
      // Links are never entered. A folder whose depth is MaxTreeDepth or more is listed but not
      // entered either.
      if (Recursive && !found[i].Link && parentDepth + 1 < MaxTreeDepth)
        Folder(Items[static_cast<size_t>(index)].Path + L"\\", parentDepth + 1, index);
    }
  }
};
}  // namespace

// Clears items, puts the start folder itself at index 0 and its sub-folders after it. Returns
// false only when the path is empty or does not exist. A stop from progress still returns true,
// together with the items found so far.
bool ScanFolderTree(const std::wstring& drive, bool recursive, std::vector<TMCDScanItem>& items,
                    const std::function<bool(const std::vector<TMCDScanItem>& items)>& progress) {
  items.clear();
  std::wstring d = ExcludeTrailingBackslash(drive);
  int depth = GetPathDepth(d);
  // Depth 0 is a drive or share root, which is checked in its backslashed form with
  // DriveOrShareExists; deeper paths must be existing folders.
  if (d.empty() || !(depth == 0 ? DriveOrShareExists(d + L"\\") : FolderExists(d))) return false;
  TMCDScanItem first;
  first.Path = d;
  first.Depth = depth;
  first.FirstChild = first.LastChild = true;
  // A folder is named by its last path element. A UNC root also takes its last element but gets
  // image index -1, while a drive root such as C: keeps its whole text as its name.
  if (depth > 0) {
    first.Name = d.substr(d.rfind(L'\\') + 1);
  } else if (IsUncPath(d)) {
    first.Name = d.substr(d.rfind(L'\\') + 1);
    first.ImageIndex = -1;
  } else {
    first.Name = d;
  }
  items.push_back(first);
  TScan scan{items, progress, recursive};
  // The walk starts below index 0 with the root's own depth, so first-level folders get depth + 1.
  scan.Folder(d + L"\\", depth, 0);
  return true;
}

TReScanForm::TReScanForm(TComponent* owner) : TWaitingModalForm(owner) {
  // The info text is set once here; Work adds the scanned path to the caption when the scan
  // starts.
  SetInfoText(LoadMessageText(5017));
}

// Runs the scan into FItems and keeps its result in FReturn. The callback returns the inverse of
// NowStop, so a stop request ends the walk at the next entry.
void TReScanForm::Work() {
  SetCaption(LoadMessageText(5018) + L" " + Drive);
  DWORD last = GetTickCount();
  FReturn = ScanFolderTree(Drive, Recursive, FItems, [this, &last](const std::vector<TMCDScanItem>& items) {
    // The window is kept alive a few times a second; pumping after every entry would cost more
    // than the walk itself.
    DWORD now = GetTickCount();
    // Unsigned DWORD subtraction keeps this 50 ms test correct when the tick count wraps around.
    if (now - last >= 50) {
      last = now;
      // The count shown leaves out the start folder at index 0, and nothing is shown until at
      // least one sub-folder has been found.
      if (items.size() > 1) SetSubText(items.back().Name + L"\r" + std::to_wstring(items.size() - 1));
      Application().ProcessMessages();
    }
    return !NowStop;
  });
}

// Scans the whole drive or share that holds path and replaces the stored tree for that root,
// keeping only depth and name for each item. Returns false when the path has no root or the scan
// failed.
bool ReScanDriveTree(TComponent* owner, const std::wstring& path) {
  std::wstring root = ExcludeTrailingBackslash(ExtractPathRoot(path));
  if (root.empty()) return false;
  TReScanForm form(owner);
  form.Drive = root;
  form.ExecuteModal();
  if (!form.Return()) return false;
  std::vector<TTreeFileLine> lines;
  lines.reserve(form.Items().size());
  for (const TMCDScanItem& item : form.Items()) lines.push_back({item.Depth, item.Name});
  auto* control = dynamic_cast<TControl*>(owner);
  // The owner's window handle is passed only when the owner is a control; otherwise the tree cache
  // gets no window.
  TMCDTreeMan tree(control ? control->Handle() : nullptr, root);
  tree.ReplaceAll(lines);
  return true;
}

// ---- The folder manager ----


namespace {
// A message text with its "%S" marks filled in order.
std::wstring MessageWith(int id, std::initializer_list<std::wstring> values) {
  // Each value replaces the next %S after the end of the previous replacement, so a value that
  // itself contains %S is not filled again. Values left over once no mark remains are ignored. For
  // example, "copy %S to %S" with {a, b} gives "copy a to b".
  std::wstring text = LoadMessageText(id);
  size_t from = 0;
  for (const std::wstring& v : values) {
    size_t at = text.find(L"%S", from);
    if (at == std::wstring::npos) break;
    text.replace(at, 2, v);
    from = at + v.size();
  }
  return text;
}

std::wstring LastName(const std::wstring& path) {
  // A path that ends in a backslash gives an empty name; a path without any backslash is returned
  // whole.
  size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool IsInsideOrSame(const std::wstring& folder, const std::wstring& path) {
  // Adding a backslash to both sides keeps C:\ab from counting as inside C:\a, while the folder
  // itself still matches.
  return StartsText(folder + L"\\", path + L"\\");
}

// Shows the wait cursor for the object's lifetime and restores the previous cursor when the object
// goes out of scope.
struct THourglass {
  HCURSOR Old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  ~THourglass() { SetCursor(Old); }
};

// The shell's delete of one folder; the tree cache and the parent's descriptions follow.
bool ShellDeleteFolder(HWND owner, const std::wstring& path, const std::wstring& shortName, bool recycle) {
  // pFrom takes a list ended by two NULs; the string's own terminator adds a third.
  std::wstring list = path + L'\0' + L'\0';
  // The current directory is moved off the folder first, so that the process's own working
  // directory cannot lie inside the folder being removed.
  SetCurrentDirectoryW(L"C:\\");
  if (IsFolderLink(path)) {
    // The link itself goes; the shell would take it for the folder it points to. Where the
    // platform cannot open a link alone, removing it as an empty folder removes the link.
    if (!RemoveFolderLink(path) && GetLastError() == ERROR_NOT_SUPPORTED) ufs::RemoveDirectoryW(path.c_str());
  } else {
    SHFILEOPSTRUCTW op{};
    op.hwnd = owner;
    op.wFunc = FO_DELETE;
    op.pFrom = list.c_str();
    // A permanent delete was confirmed by the caller; the recycle bin asks its own question.
    op.fFlags = recycle ? FOF_ALLOWUNDO : static_cast<FILEOP_FLAGS>(FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT);
    ufs::SHFileOperationW(&op);
  }
  // Success is judged by the path being gone, not by the shell's return value. A cancelled recycle
  // or a partial delete therefore returns false and leaves the cache and the descriptions
  // untouched.
  if (PathExistsAny(path)) return false;
  {
    // The braces end the tree cache object's life before the descriptions are updated.
    TMCDTreeMan tree(owner, path);
    tree.DeleteFolder(path);
  }
  THanDescMan desc(IncludeTrailingBackslash(ExtractParentDir(path)));
  // The entry is removed under both the long name and the short name the caller read before the
  // delete.
  desc.Delete(LastName(path), shortName);
  return true;
}
}  // namespace

// Rejects an empty name, any of the reserved characters, any control character below space, and
// names made only of dots and blanks, such as ".", ".." or " . ".
bool ValidFolderName(const std::wstring& name) {
  if (name.empty() || name.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos) return false;
  for (wchar_t c : name)
    if (c < L' ') return false;
  return name.find_first_not_of(L". ") != std::wstring::npos;
}

// Shows the error itself and returns false, which suits it for an input box's check. A name
// refused by IsNameInFolder gets its own message, which includes the name.
bool CheckNewFolderName(const std::wstring& name) {
  if (!ValidFolderName(name)) {
    ShowErrorBox(SystemErrorText(ERROR_INVALID_NAME));
    return false;
  }
  if (!IsNameInFolder(name)) {
    ShowErrorBox(FormatMessageText(10582, {name}));
    return false;
  }
  return true;
}

// Optional hooks. When set, they replace the built-in drive menu and the built-in shell delete.
std::function<std::wstring(const std::wstring& path, const std::wstring& caption)> TMCD::DriveChooser;
std::function<bool(HWND owner, const std::wstring& path, const std::wstring& shortName, bool recycle)>
    TMCD::FolderDeleter;

// Connects the drop target's events to the drop methods and builds a one-image drag image list
// from the large icon of the Windows folder. It also prepares a 500 ms timer that turns a held
// right button into a menu. No window takes drops until EnableDrop.
TMCD::TMCD(TComponent* owner) : TCustomMCD(owner) {
  FDropIn = new TDropFileTarget(this);
  FDropIn->DragTypes = dtCopy | dtMove | dtLink;
  FDropIn->ScrollSpeed = 70;
  FDropIn->GetDataOnEnter = true;
  FDropIn->OnEnter = [this](TShiftState, POINT, DWORD&) { DropEnter(); };
  FDropIn->OnGetDropEffect = [this](TShiftState shift, POINT p, DWORD& effect) { DropOver(shift, p, effect); };
  FDropIn->OnLeave = [this] { SetDropTarget(-1); };
  FDropIn->OnDrop = [this](TShiftState, POINT p, DWORD& effect) { DropFiles(p, effect); };
  FDragImages.reset(ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 1, 1));
  SHFILEINFOW info{};
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  if (SHGetFileInfoW(windows, 0, &info, sizeof info, SHGFI_ICON | SHGFI_LARGEICON) && info.hIcon) {
    // TIconHandle owns the icon from SHGetFileInfoW, and ImageList_AddIcon stores a copy, so the
    // handle can be destroyed at the end of the block.
    const TIconHandle icon(info.hIcon);
    ImageList_AddIcon(FDragImages.get(), icon.get());
  }
  FDragOut = new TDropFileSource(this);
  FDragOut->DragTypes = dtCopy | dtMove | dtLink;
  FDragOut->SetImages(FDragImages.get());
  FDragOut->SetImageIndex(0);
  FHoldTimer = new TTimer(this);
  FHoldTimer->SetEnabled(false);
  FHoldTimer->SetInterval(500);
  // Fires once per press because the timer disables itself. The menu opens, at the point where the
  // button went down, only while the right button is still held alone. FHeldMenu then keeps
  // MouseUp from opening a second menu.
  FHoldTimer->OnTimer = [this](TComponent*) {
    FHoldTimer->SetEnabled(false);
    if (FHandle && GetKeyState(VK_RBUTTON) < 0 && GetKeyState(VK_LBUTTON) >= 0 && GetKeyState(VK_MBUTTON) >= 0) {
      FHeldMenu = true;
      ShowMenuAt(FDownPos.x, FDownPos.y, false, true);
    }
  };
}

TMCD::~TMCD() {
  // No drop may reach a view that is going away.
  FDropIn->SetTargetWindow(nullptr);
}

// Returns the parent form's window when there is one, otherwise the view's own handle, which is
// null before that window exists.
HWND TMCD::OwnerWnd() const {
  TForm* form = GetParentForm(this);
  return form ? form->Handle() : FHandle;
}

// ---- Loading ----

int TMCD::ReadTreeFile(const std::wstring& rootPath) {
  // Returns 1 when no tree file name is available for the root, 2 when the file is damaged or
  // holds no nodes (callers then scan the drive), and 0 once the tree has been loaded.
  std::wstring file = GetTreeFileName(OwnerWnd(), rootPath + L"\\");
  if (file.empty()) return 1;
  THourglass wait;
  // The tree cache reads the file (its reader is the fast one, in pieces on the worker
  // threads) and the diagram keeps the tree it read: its items refer to the cache's names.
  auto tree = std::make_unique<TMCDTreeMan>(rootPath, file);
  tree->FallbackFolder.clear();  // a drive's own file only
  tree->Load();
  if (tree->Dirty) {
    // Damaged: the file stays until the rescan that follows replaces it.
    tree->Dirty = false;
    // The view is emptied so that no items from the previous root stay on screen behind the error.
    BeginUpdate();
    ClearItems();
    EndUpdate();
    ShowErrorBox(LoadMessageText(5015));
    return 2;
  }
  // An empty tree returns 2 like a damaged one, so the callers fall back to a scan.
  if (tree->NodeCount() == 0) return 2;
  BeginUpdate();
  FEncoding = tree->Encoding;
  RootPath = rootPath;
  const std::wstring rootName = IsUncPath(rootPath) ? LastName(rootPath) : rootPath;
  // TakeTree takes ownership of the cache. The root item is renamed afterwards to the display
  // name: the root text for a drive, or the last element for a share.
  TakeTree(std::move(tree), Images ? GetDriveIcon(rootPath) : 0);
  Item(0).Name = StoreName(rootName);
  RootColumnWidth(rootName);
  FItemIndex = 0;
  Relayout();
  EndUpdate();
  return 0;
}

// With fewer than three items the file is deleted instead of written, after its attributes are
// reduced to archive only. A missing file or file name then counts as success.
bool TMCD::WriteTreeFile() {
  Relayout();
  std::wstring file = GetTreeFileName(OwnerWnd(), RootPath + L"\\");
  if (Count() < 3) {
    if (file.empty() || !FileExistsPlain(file)) return true;
    if (FileSetArchiveOnly(file) && DeleteFilePlain(file)) return true;
    ShowErrorBox(SystemErrorText(GetLastError()));
    return false;
  }
  // A tree worth writing with no file name to hold it is reported as a failure.
  if (file.empty()) return false;
  size_t text = 0;
  // The total length of all names lets the builder size its buffer once.
  for (const TMCDItem& item : FItems) text += item.Name.size();
  TTextEncoding encoding = FEncoding;
  TTreeFileBuilder builder(RootPath, FItems.size(), encoding, text);
  for (const TMCDItem& item : FItems) builder.Add(item.Depth, item.Name);
  return WriteTreeFileBytes(file, builder.Finish(encoding));
}

// Keeps image 0 and removes every later image, so each root adds at most one icon at the end.
// Returns that icon's index, 0 when the shell has no icon or the add fails, and -1 without an
// image list.
int TMCD::GetDriveIcon(const std::wstring& root) {
  if (!Images) return -1;
  while (ImageList_GetImageCount(Images) > 1) ImageList_Remove(Images, ImageList_GetImageCount(Images) - 1);
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(IncludeTrailingBackslash(root).c_str(), 0, &info, sizeof(info), SHGFI_ICON | SHGFI_SMALLICON) ||
      !info.hIcon)
    return 0;
  const TIconHandle icon(info.hIcon);
  int index = ImageList_AddIcon(Images, icon.get());
  return index < 0 ? 0 : index;
}

// Converts scan records into view items and inserts them as one run at index, clamped to
// 0..Count(). Only name, depth and image index are carried over, and names go through StoreName.
void TMCD::InsertScan(int index, std::vector<TMCDScanItem>&& items) {
  index = std::clamp(index, 0, Count());
  std::vector<TMCDItem> run(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    run[i].Name = StoreName(std::move(items[i].Name));
    run[i].Depth = items[i].Depth;
    run[i].ImageIndex = items[i].ImageIndex;
  }
  FItems.insert(FItems.begin() + index, run.begin(), run.end());
}

// Replaces the whole list with a fresh scan of rootPath, keeps the selection by path across the
// swap, and writes the tree file.
void TMCD::TakeScan(std::vector<TMCDScanItem>&& items, const std::wstring& rootPath) {
  THourglass wait;
  BeginUpdate();
  RememberSelection();
  ClearItems();
  RootPath = rootPath;
  if (!items.empty()) {
    if (Images) items[0].ImageIndex = GetDriveIcon(rootPath);
    RootColumnWidth(items[0].Name);
  }
  InsertScan(0, std::move(items));
  Relayout();
  WriteTreeFile();
  RestoreSelection();
  EndUpdate();
}

// Scans the whole root modally. Nothing changes when the scan fails.
bool TMCD::ReScanDrive(const std::wstring& rootPath) {
  TReScanForm form(GetParentForm(this));
  form.Drive = rootPath;
  form.ExecuteModal();
  if (!form.Return()) return false;
  TakeScan(form.TakeItems(), rootPath);
  return true;
}

// index is the branch's item, 0 for the root, or negative when the branch is not listed yet. A
// one-level scan only syncs the cache's children of path and then reloads the whole file. A
// recursive scan replaces the branch's run in place, or inserts it at its sorted place when index
// is negative.
bool TMCD::ReScanBranch(int index, const std::wstring& pathIn, bool recursive) {
  std::wstring path = ExcludeTrailingBackslash(pathIn);
  TReScanForm form(GetParentForm(this));
  form.Drive = path;
  form.Recursive = recursive;
  form.ExecuteModal();
  if (!form.Return()) return false;
  std::vector<TMCDScanItem> items = form.TakeItems();
  if (!recursive) {
    TStringList names;
    // Index 0 is path itself, so only its direct children are passed on.
    for (size_t i = 1; i < items.size(); ++i) names.Add(items[i].Name);
    {
      TMCDTreeMan tree(OwnerWnd(), path + L"\\");
      tree.SyncChildren(path + L"\\", names);
    }
    Reload();
    return true;
  }
  // A root branch is a whole-drive scan, so the list is replaced outright.
  if (index == 0) {
    TakeScan(std::move(items), RootPath);
    return true;
  }
  THourglass wait;
  BeginUpdate();
  RememberSelection();
  int at = index;
  if (index > 0 && index < Count()) {
    // The old run, made of path's item and all its descendants, is removed. The new scan, which
    // begins with path itself, goes in where it was.
    FItems.erase(FItems.begin() + index, FItems.begin() + SubtreeEnd(index));
  } else if (index < 0) {
    // A branch not yet listed goes to the place its name sorts to under its parent.
    at = InsertIndexFor(path);
  }
  InsertScan(at, std::move(items));
  Relayout();
  WriteTreeFile();
  RestoreSelection();
  EndUpdate();
  return true;
}

// Selects the remembered path after a reload, falling back to its parent, then DefaultFolder, then
// the root. FItemIndex is reset to -1 first so the selection is set afresh even when the index is
// unchanged.
void TMCD::RestoreAfterReload(const std::wstring& remembered) {
  FTopItem = 0;
  Relayout();
  int index = FindItem(remembered);
  if (index < 0) index = FindItem(ExtractParentDir(remembered));
  if (index < 0) index = FindItem(DefaultFolder);
  if (index < 0 && Count() > 0) index = 0;
  FItemIndex = -1;
  SetItemIndex(index);
  EnsureVisible(true);
  SetSearchText(L"");
}

// Reads the tree file again and rescans the root when the file is damaged or empty. The selection
// is restored only on success, but the view is repainted either way.
bool TMCD::Reload() {
  std::wstring remembered = GetSelectedPath();
  int r = ReadTreeFile(RootPath);
  bool ok = r == 0 || (r == 2 && ReScanDrive(RootPath));
  if (ok) RestoreAfterReload(remembered);
  InvalidateAll();
  return ok;
}

// Loads the tree of pathIn's root and selects a folder in it. No reread happens when the same root
// is already shown with items and selectPath is given, so moving within the current drive costs
// nothing.
bool TMCD::LoadDrive(const std::wstring& pathIn, const std::wstring& selectPath) {
  if (pathIn.empty()) return false;
  std::wstring root = ExcludeTrailingBackslash(ExtractPathRoot(pathIn));
  if (root.empty()) return false;
  // A stored width other than 0 is the user's width, kept within 1..400; 0 means the width is
  // measured from the font.
  if (Options.MCDItemWidth != 0) {
    UserWidth = true;
    ApplyItemWidth(std::clamp(Options.MCDItemWidth, 1, 400));
  } else {
    ApplyItemWidth(0);
  }
  bool fromFile = false;
  if (!(SameTextI(root, RootPath) && !selectPath.empty() && Count() > 0)) {
    int r = ReadTreeFile(root);
    if (r == 0) {
      fromFile = true;
    } else if (r == 2) {
      if (!ReScanDrive(root)) return false;
    } else {
      return false;
    }
  }
  bool missing = false;
  {
    THourglass wait;
    BeginUpdate();
    FTopItem = 0;
    std::wstring dir;
    // The root's current directory becomes DefaultFolder and is selected. A fresh scan already
    // holds every folder, so only a tree read from file is scanned for a directory it lacks.
    CurrentDirs.GetDir(root + L"\\", dir);
    dir = ExcludeTrailingBackslash(dir);
    int index = FindItem(dir);
    if (index < 0 && fromFile && !dir.empty() && FindOrScan(dir)) index = FindItem(dir);
    if (index >= 0) {
      DefaultFolder = dir;
      UpdateMarks();
      SetItemIndex(index);
      EnsureVisible(true);
    }
    if (!selectPath.empty()) {
      std::wstring want = ExcludeTrailingBackslash(selectPath);
      index = FindItem(want);
      // A selectPath that is not listed is scanned in only if it exists. Otherwise missing is set,
      // and the error naming it is shown after the update ends.
      if (index < 0 && FolderExists(want) && FindOrScan(want)) index = FindItem(want);
      if (index >= 0) {
        SetItemIndex(index);
        EnsureVisible(true);
      } else {
        missing = true;
      }
    }
    // When nothing matched, the root is selected, so a non-empty list always has a selection.
    if (FItemIndex < 0 && Count() > 0) SetItemIndex(0);
    EndUpdate();
    EnsureVisible(true);
  }
  if (missing) ShowErrorBox(MessageWith(4151, {selectPath}));
  SetSearchText(L"");
  return true;
}

int TMCD::FindItem(const std::wstring& pathIn) const {
  std::wstring path = ExcludeTrailingBackslash(pathIn);
  // Returns -1 for an empty path or a path on a root other than RootPath; otherwise the result of
  // the lookup by full path.
  if (path.empty() || !SameTextI(ExcludeTrailingBackslash(ExtractPathRoot(path)), RootPath)) return -1;
  return FindPath(path);
}

void TMCD::SelectPath(const std::wstring& path) {
  int index = FindItem(path);
  if (index < 0) return;
  SetItemIndex(index);
  UpdateScrollBars();
  EnsureVisible(true);
}

// Returns the index where path's item belongs: after its parent, before the first sibling whose
// name sorts at or after its own, or at the end of the parent's run. For a parent at 4 with depth
// 1, children Apps at 5 and Docs at 6, and the next depth-1 item at 7, Bin gives 6 and Zip gives
// 7. A missing parent gives Count().
int TMCD::InsertIndexFor(const std::wstring& path) const {
  std::wstring parent = ExtractParentDir(path);
  // A root path has no parent, so it stands as its own parent.
  if (parent.empty()) parent = path;
  const int p = FindPath(parent);
  if (p < 0) return Count();
  // The siblings share the parent's path, so their names decide.
  const std::wstring name = LastName(path);
  const int depth = Item(p).Depth;
  for (int i = p + 1; i < Count(); ++i) {
    if (Item(i).Depth <= depth) return i;
    if (Item(i).Depth == depth + 1 && CompareTextI(Item(i).Name, name) >= 0) return i;
  }
  return Count();
}

// Returns false when only the root is listed or the path is on another root. Otherwise, going from
// depth - 1 up to 1, it finds the deepest listed ancestor level of path and recursively scans the
// branch one level below it. With no listed ancestor, it scans path's first-level folder.
bool TMCD::FindOrScan(const std::wstring& pathIn) {
  std::wstring path = ExcludeTrailingBackslash(pathIn);
  if (Count() <= 1 || !SameTextI(ExcludeTrailingBackslash(ExtractPathRoot(path)), RootPath)) return false;
  int depth = GetPathDepth(path);
  for (int n = depth - 1; n >= 1; --n)
    if (FindItem(ExtractPathLevels(path, n)) >= 0) return ReScanBranch(-1, ExtractPathLevels(path, n + 1), true);
  if (depth < 1) return false;
  return ReScanBranch(-1, ExtractPathLevels(path, 1), true);
}

// ---- Commands ----

void TMCD::Choose() {
  // Enter on an item. A vanished item is reported and pruned; in copy or move mode the item
  // becomes the target; otherwise OnSelect gets the path once CheckPathReachable allows it.
  if (FItemIndex < 0 || FItemIndex >= Count()) return;
  std::wstring path = GetSelectedPath();
  if (FItemIndex == 0 ? !DriveOrShareExists(RootPath + L"\\") : !FolderExists(path)) {
    if (FItemIndex == 0) {
      ShowErrorBox(MessageWith(5013, {RootPath}));
      return;
    }
    ShowErrorBox(MessageWith(5014, {path}));
    // The vanished folder's run goes, and the nearest ancestor that still exists is read
    // again and written, so that the next Enter finds the tree as it is. When that is the
    // root, only the vanished first-level folder goes: the user did not ask for a scan of the
    // whole drive.
    int gone = FItemIndex;
    int ancestor = Item(gone).ParentIndex;
    // Climbs while the ancestor is missing too, so gone ends as the highest vanished folder and
    // ancestor as the nearest one still on disk, or 0 for the root.
    while (ancestor > 0 && !FolderExists(ItemPath(ancestor))) {
      gone = ancestor;
      ancestor = Item(ancestor).ParentIndex;
    }
    // If the rescan fails, only the vanished run is removed.
    if (ancestor <= 0 || !ReScanBranch(ancestor, ItemPath(ancestor), true)) RemoveSubList(ItemPath(gone), true);
    InvalidateAll();
    return;
  }
  // Mode 1 is copy and 2 is move, as set by EnterMode.
  if (Mode != 0) {
    CopyMoveTo(path);
    return;
  }
  if (OnSelect && CheckPathReachable(OwnerWnd(), IncludeTrailingBackslash(path))) OnSelect(this, path);
}

void TMCD::Cancel() {
  if (Mode != 0)
    EndMode();
  else if (OnCancel)
    OnCancel(this);
}

void TMCD::GoTo(const std::wstring& path) {
  // The current root itself is ignored, and a path that does not exist only beeps.
  if (path.empty() || SameTextI(ExcludeTrailingBackslash(path), RootPath)) return;
  if (PathExistsAny(IncludeTrailingBackslash(path)))
    LoadDrive(path, L"");
  else
    Beep();
}

// Asks for a drive through DriveChooser or the built-in menu. An answer starting with > names a
// folder to load and select; any other answer goes to GoTo; an empty answer does nothing.
void TMCD::ChangeDrive() {
  std::wstring answer;
  if (DriveChooser) {
    answer = DriveChooser(RootPath, LoadMessageText(4201));
  } else {
    // Without the drive chooser: a menu of the drives present.
    THanPopupMenu menu(nullptr);
    DWORD drives = GetLogicalDrives();
    // Bit i of the mask is drive letter A + i. The menu opens under the selected item's icon, or
    // at the view's top-left corner when nothing is selected.
    for (int i = 0; i < 26; ++i) {
      if (!(drives & (1u << i))) continue;
      std::wstring d = std::wstring(1, static_cast<wchar_t>(L'A' + i)) + L":";
      // The item's action writes its own letter into answer by reference; answer is read once
      // Popup has returned.
      TMenuItemRec& item = menu.Add(L"&" + d, [&answer, d](TMenuItemRec&) { answer = d; });
      item.Checked = SameTextI(d, RootPath);
    }
    POINT p{0, 0};
    if (FItemIndex >= 0 && FItemIndex < Count()) {
      const TMCDCell c = CellOf(FItemIndex);
      p = POINT{c.IconRect.left, c.Cell.bottom};
    }
    p = ClientToScreen(p);
    menu.Popup(p.x, p.y, FHandle);
  }
  if (answer.empty()) return;
  if (answer[0] == L'>') {
    std::wstring folder = answer.substr(1);
    LoadDrive(folder, folder);
    return;
  }
  GoTo(answer);
}

// A branch rescan uses the selected item, one level only when oneLevel is set. A whole-drive
// rescan asks for confirmation first and runs only on the first button.
void TMCD::Rescan(bool branch, bool oneLevel) {
  if (branch) {
    if (FItemIndex >= 0) ReScanBranch(FItemIndex, GetSelectedPath(), !oneLevel);
  } else if (MessageBoxStd(L"", MessageWith(5016, {RootPath}), StdButtonsYesNo, 4, 0, 1) == 0) {
    ReScanDrive(RootPath);
  }
  UpdateScrollBars();
  InvalidateAll();
}

// Removes path's descendants, and path itself when withSelf is set, from the list only, never from
// disk, and then writes the tree file. The root item is never removed, and an item without
// children is left alone when withSelf is false.
void TMCD::RemoveSubList(const std::wstring& pathIn, bool withSelf) {
  std::wstring path = ExcludeTrailingBackslash(pathIn);
  int self = FindItem(path);
  if (self < 0) return;
  int start = withSelf ? self : self + 1;
  int end = SubtreeEnd(self);
  if (start == 0 || end <= start) return;
  std::wstring selected = GetSelectedPath();
  BeginUpdate();
  FItems.erase(FItems.begin() + start, FItems.begin() + end);
  Relayout();
  WriteTreeFile();
  // After the folder itself is removed, the selection falls back from the old selection to the
  // parent, then DefaultFolder, then the root. Otherwise it stays on the old selection or moves to
  // self, clamped to the last item.
  if (withSelf) {
    FTopItem = 0;
    int index = FindItem(selected);
    if (index < 0) index = FindItem(path.empty() ? path : ExtractParentDir(path));
    if (index < 0) index = FindItem(DefaultFolder);
    FItemIndex = -1;
    SetItemIndex(index < 0 && Count() > 0 ? 0 : index);
  } else {
    int index = FindItem(selected);
    FItemIndex = -1;
    SetItemIndex(index >= 0 ? index : std::min(self, Count() - 1));
  }
  EndUpdate();
  EnsureVisible(false);
}

// The input box's check while renaming. An empty or unchanged name passes so the box can close. A
// bad name, or one already used in FRenameFolder, shows an error and keeps the box open.
bool TMCD::CheckRenameName(const std::wstring& initial, std::wstring& current) {
  std::wstring name = LastName(ExpandEnvStr(Trim(current), false));
  if (name.empty() || SameTextI(name, initial)) return true;
  // A trailing dot or blank, or a device's name, would reach another entry (or none).
  if (!ValidFolderName(name) || !IsNameInFolder(name)) {
    ShowErrorBox(SystemErrorText(ERROR_INVALID_NAME));
    return false;
  }
  if (PathExists(IncludeTrailingBackslash(FRenameFolder) + name)) {
    ShowErrorBox(MessageWith(32036, {name}));
    return false;
  }
  return true;
}

void TMCD::Rename() {
  // The root, at index 0, is never renamed, and nothing is renamed during copy or move mode.
  if (Mode != 0 || FItemIndex < 1 || FItemIndex >= Count()) {
    Beep();
    return;
  }
  const int index = FItemIndex;
  const std::wstring oldPath = ItemPath(index), oldName(Item(index).Name);
  // A folder whose name every call reads as another's ("old." is "old") is never renamed: the
  // other one would be.
  if (EntryNameRefused(oldPath)) {
    ShowErrorBox(SystemErrorText(ERROR_INVALID_NAME));
    return;
  }
  // FRenameFolder is set before the box opens because CheckRenameName reads it.
  FRenameFolder = ExtractParentDir(oldPath);
  std::wstring value = oldName;
  if (!InputBoxCombo(LoadMessageText(32001), L"<P>" + oldPath + L"<>", L"MCD_RENAME", value,
                     [this](const std::wstring& initial, std::wstring& current) {
                       return CheckRenameName(initial, current);
                     },
                     L"", false))
    return;
  // The value is trimmed, expanded and checked again after the box closes. A typed path keeps only
  // its last element, so the folder stays in the same parent.
  std::wstring newName = LastName(ExpandEnvStr(Trim(value), false));
  if (newName.empty() || newName == oldName || !ValidFolderName(newName) || !IsNameInFolder(newName)) return;
  const std::wstring newPath = IncludeTrailingBackslash(FRenameFolder) + newName;
  // A current directory inside the folder is moved to the root first, since a folder in use as the
  // current directory cannot be renamed.
  if (IsInsideOrSame(oldPath, ExcludeTrailingBackslash(GetCurrentDir()))) SetCurrentDirectoryW((RootPath + L"\\").c_str());
  if (!ufs::MoveFileW(oldPath.c_str(), newPath.c_str())) {
    DWORD error = GetLastError();
    ShowErrorBox(MessageWith(32061, {oldName, newName}) + L"||<D>" + SystemErrorText(error));
    return;
  }
  {
    THanDescMan desc(IncludeTrailingBackslash(FRenameFolder));
    // A new short name is passed only when short names are both read and written in descriptions;
    // otherwise it stays empty.
    std::wstring newShort = Options.DescShortRead && Options.DescShortWrite ? LastName(GetShortPath(newPath)) : L"";
    std::wstring oldShort;
    if (desc.SetNewName(oldName, oldShort, newName, newShort)) desc.ApplyRenames();
  }
  BeginUpdate();
  // The folder and its sub-folders take the new name and move to their sorted place.
  const int end = SubtreeEnd(index);
  // The run is cut out whole, so the descendants keep their order and depths. Only the head's name
  // changes, and its cached text width is reset to -1.
  std::vector<TMCDItem> run(FItems.begin() + index, FItems.begin() + end);
  FItems.erase(FItems.begin() + index, FItems.begin() + end);
  run[0].Name = StoreName(newName);
  run[0].TextWidth = -1;
  // InsertIndexFor runs after the erase, so the index it finds already accounts for the removed
  // run.
  int at = InsertIndexFor(newPath);
  FItems.insert(FItems.begin() + at, run.begin(), run.end());
  Relayout();
  FItemIndex = at;
  WriteTreeFile();
  EndUpdate();
  EnsureVisible(false);
  Changed = true;
  if (OnChange) OnChange(this);
}

void TMCD::AddNewFolderItem(const std::wstring& path) {
  // A path already listed at its sorted place is only selected. Otherwise one item is inserted
  // there at the path's depth and the tree file is written.
  int at = InsertIndexFor(path);
  if (at < Count() && SameTextI(ItemPath(at), path)) {
    SetItemIndex(at);
    EnsureVisible(false);
    return;
  }
  BeginUpdate();
  InsertItem(at, LastName(path), GetPathDepth(path));
  Relayout();
  WriteTreeFile();
  FItemIndex = -1;
  SetItemIndex(at);
  EndUpdate();
  EnsureVisible(false);
}

// Creates a folder under the selected item, starting the box with a unique default name.
void TMCD::NewFolder() {
  if (FItemIndex < 0 || FItemIndex >= Count()) {
    Beep();
    return;
  }
  const std::wstring folder = IncludeTrailingBackslash(GetSelectedPath());
  std::wstring value = MakeUniqueFileName(folder, LoadMessageText(32201), false);
  std::wstring name;
  if (!InputBoxCombo(LoadMessageText(32202), LoadMessageText(32203), L"MCD_NEWFOLD", value,
                     [](const std::wstring&, std::wstring& current) {
                       return CheckNewFolderName(LastName(ExpandEnvStr(Trim(current), false)));
                     },
                     L"", false))
    return;
  name = LastName(ExpandEnvStr(Trim(value), false));
  if (!ValidFolderName(name) || !IsNameInFolder(name)) return;
  const std::wstring path = folder + name;
  if (ufs::CreateDirectoryW(path.c_str(), nullptr)) {
    AddNewFolderItem(path);
  } else {
    DWORD error = GetLastError();
    // The create failed because something already has that name. If it is a folder it is listed
    // anyway, and the conflict is still reported.
    if (PathExists(path)) {
      if (FolderExists(path)) AddNewFolderItem(path);
      ShowErrorBox(MessageWith(32204, {path}));
    } else {
      ShowErrorBox(MessageWith(32205, {name, SystemErrorText(error)}));
    }
  }
  InvalidateAll();
  Changed = true;
}

// Deletes the selected folder, never the root, through FolderDeleter or the shell. Only a
// permanent delete is confirmed here, with the default button chosen by DeleteAtYes.
void TMCD::DeleteFolder(bool recycle) {
  if (Mode != 0 || FItemIndex < 1 || FItemIndex >= Count()) {
    Beep();
    return;
  }
  const std::wstring path = GetSelectedPath();
  if (!recycle && MessageBoxStd(LoadMessageText(10401), MessageWith(10404, {path}), StdButtonsYesNo, 4,
                                Options.DeleteAtYes ? 0 : 1, 1) != 0)
    return;
  // The short name is read before the delete, while the folder still exists; afterwards it could
  // not be read.
  std::wstring shortName = LastName(GetShortPath(path));
  // The top-level window is found before the delete so that activation and focus can be returned
  // to it afterwards.
  const HWND top = FHandle ? GetAncestor(FHandle, GA_ROOT) : nullptr;
  bool deleted = FolderDeleter ? FolderDeleter(OwnerWnd(), path, shortName, recycle)
                               : ShellDeleteFolder(OwnerWnd(), path, shortName, recycle);
  Changed = true;
  Application().ProcessMessages();
  // The delete job's own window asked its question and went: activation went with it to no
  // window of this one, and no key reached the diagram until a click. It comes back here.
  if (top && IsWindow(top) && IsWindowVisible(top) && IsWindowEnabled(top)) {
    if (GetActiveWindow() != top) SetActiveWindow(top);
    if (HandleAllocated() && IsWindowVisible(FHandle) && GetFocus() != FHandle) ::SetFocus(FHandle);
  }
  // The tree is read again only on success; a failed delete leaves the list as it was.
  if (deleted) Reload();
}

// ---- The clipboard ----

void TMCD::CopyToClipboard(bool cut) {
  // Puts the selected folder on the clipboard as a one-file drop list, plus a preferred drop
  // effect that Paste reads back: move for a cut, copy or link otherwise.
  if (!CanEdit()) {
    Beep();
    return;
  }
  const std::wstring path = GetSelectedPath();
  // The file list: DROPFILES, then the path and two NULs (the block is zeroed).
  TGlobalMemHandle drop(GlobalAlloc(GHND, sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t)));
  TGlobalMemHandle effect(GlobalAlloc(GHND, sizeof(DWORD)));
  // On a failed allocation, or when OpenClipboard fails, both handles are still owned here.
  if (!drop || !effect) return;
  auto* files = static_cast<DROPFILES*>(GlobalLock(drop.get()));
  files->pFiles = sizeof(DROPFILES);
  files->fWide = TRUE;
  memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), path.c_str(), path.size() * sizeof(wchar_t));
  GlobalUnlock(drop.get());
  *static_cast<DWORD*>(GlobalLock(effect.get())) = cut ? DROPEFFECT_MOVE : DROPEFFECT_COPY | DROPEFFECT_LINK;
  GlobalUnlock(effect.get());
  if (!OpenClipboard(FHandle)) return;
  EmptyClipboard();
  // The clipboard owns what it took; what it refused is still ours to free.
  if (SetClipboardData(CF_HDROP, drop.get())) (void)drop.release();
  if (SetClipboardData(RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT), effect.get())) (void)effect.release();
  CloseClipboard();
}

// Paste needs normal mode, a selected item and a file list on the clipboard.
bool TMCD::CanPaste() const { return Mode == 0 && FItemIndex >= 0 && IsClipboardFormatAvailable(CF_HDROP); }

// Reads the clipboard's file list and preferred effect, closes the clipboard, then hands the files
// to OnDrop with the selected folder as the target. It is a move only when the effect has move
// without copy, so a missing effect format means copy.
void TMCD::Paste() {
  if (!CanPaste() || !OpenClipboard(FHandle)) {
    Beep();
    return;
  }
  std::vector<std::wstring> files;
  DWORD effect = DROPEFFECT_COPY;
  if (HANDLE h = GetClipboardData(CF_HDROP)) {
    auto drop = static_cast<HDROP>(h);
    UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    // The count is capped at 100000. Each reported length leaves out the terminating NUL, which is
    // why the copy is given len + 1.
    for (UINT i = 0; i < n && i < 100000; ++i) {
      UINT len = DragQueryFileW(drop, i, nullptr, 0);
      std::wstring f(len, L'\0');
      DragQueryFileW(drop, i, f.data(), len + 1);
      if (!f.empty()) files.push_back(f);
    }
  }
  if (HANDLE h = GetClipboardData(RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT))) {
    if (GlobalSize(h) >= sizeof(DWORD)) {
      effect = *static_cast<DWORD*>(GlobalLock(h));
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  if (files.empty()) return;
  const bool move = (effect & DROPEFFECT_MOVE) && !(effect & DROPEFFECT_COPY);
  const std::wstring target = GetSelectedPath() + L"\\";
  // common is the parent folder that all files share, cleared when they differ. OnDrop is told
  // whether one is shared.
  std::wstring common = ExtractParentDir(files[0]);
  for (const std::wstring& f : files)
    if (!SameTextI(ExtractParentDir(f), common)) common.clear();
  // Nothing goes into its own folder or into itself.
  if (!common.empty() && (SameTextI(IncludeTrailingBackslash(common), target) ||
                          IsSameOrSubPath(IncludeTrailingBackslash(files[0]), target, L"", false)))
    return;
  if (OnDrop && OnDrop(this, target, {}, files, move ? 1 : 0, !common.empty())) {
    // After a successful move the clipboard is emptied, since its files are no longer at the place
    // it names.
    if (move && OpenClipboard(FHandle)) {
      EmptyClipboard();
      CloseClipboard();
    }
    Reload();
  }
}

// ---- Drag and drop ----

void TMCD::EnableDrop() {
  // Records that drops are wanted and attaches the target now if the window exists; otherwise
  // HandleCreated attaches it.
  FDropWanted = true;
  if (FHandle && FDropIn->TargetWindow() != FHandle) FDropIn->SetTargetWindow(FHandle);
}

// The window may be made after the drive was loaded, or made anew: it takes drops from then on.
void TMCD::HandleCreated() {
  TCustomMCD::HandleCreated();
  if (FDropWanted) FDropIn->SetTargetWindow(FHandle);
}

TDragResult TMCD::DragSelected() {
  // Drags the selected folder, never the root, to other windows. A move result removes its run
  // from the list only.
  if (Mode != 0 || FItemIndex < 1) return drCancel;
  const std::wstring path = GetSelectedPath();
  FDragOut->Files.Clear();
  FDragOut->MappedNames.Clear();
  FDragOut->Files.Add(path);
  const TDragResult result = FDragOut->Execute();
  FDragOut->Files.Clear();
  if (result == drMove) {
    RemoveSubList(path, true);
  } else if (result == drOutOfMemory) {
    ShowErrorBox(LoadMessageText(4124));
  } else if (result == drUnknown) {
    ShowErrorBox(LoadMessageText(4125));
  }
  return result;
}

void TMCD::DropEnter() {
  // At the start of a drag over the view, whether to ask for the effect on drop depends on the
  // right button. FCommonSource records the parent folder all dragged files share, or stays empty
  // when they differ. DropOver and DropFiles both read these.
  FAskOnDrop = AskOnDrop(FDropIn->RightButton());
  FCommonSource.clear();
  const TStringList& files = FDropIn->Files;
  if (files.Count() == 0) return;
  FCommonSource = ExtractParentDir(files[0]);
  for (int i = 1; i < files.Count(); ++i)
    if (!SameTextI(ExtractParentDir(files[i]), FCommonSource)) {
      FCommonSource.clear();
      break;
    }
}

// Highlights the folder under the pointer and picks the effect. Shift+Ctrl asks for a link, Shift
// for a move and Ctrl for a copy, each only if the source allows it. With no keys, files from one
// folder on the same root as the target are moved; otherwise copy is preferred, then move, then
// link.
void TMCD::DropOver(TShiftState shift, POINT point, DWORD& effect) {
  const int index = Mode == 0 ? HitTest(point.x, point.y) : -1;
  if (index != FDropTarget) {
    // The drag image is hidden while the highlight repaints, so the repaint does not draw over it.
    FDropIn->HideDragImage();
    SetDropTarget(index);
    UpdateWindow(FHandle);
    FDropIn->ShowDragImage();
  }
  if (index < 0) {
    effect = DROPEFFECT_NONE;
    return;
  }
  const DWORD allowed = FDropIn->SourceEffects();
  const bool sh = (shift & ssShift) != 0, ctrl = (shift & ssCtrl) != 0;
  if (sh && ctrl)
    effect = allowed & DROPEFFECT_LINK;
  else if (sh)
    effect = allowed & DROPEFFECT_MOVE;
  else if (ctrl)
    effect = allowed & DROPEFFECT_COPY;
  else if (!FCommonSource.empty() && SamePathRoot(FCommonSource, ItemPath(index)) && (allowed & DROPEFFECT_MOVE))
    effect = DROPEFFECT_MOVE;
  else if (allowed & DROPEFFECT_COPY)
    effect = DROPEFFECT_COPY;
  else if (allowed & DROPEFFECT_MOVE)
    effect = DROPEFFECT_MOVE;
  else
    effect = allowed & DROPEFFECT_LINK;
}

// Handles a drop on the folder under the pointer. A drop into the files' own folder or into a
// dragged folder is refused. The user may pick the effect, which is mapped to 0 copy, 1 move or 2
// link before the lists go to OnDrop. Every refusal sets effect to none, so the source does
// nothing.
void TMCD::DropFiles(POINT point, DWORD& effect) {
  const int index = Mode == 0 ? HitTest(point.x, point.y) : -1;
  SetDropTarget(-1);
  if (!OnDrop || index < 0 || FDropIn->Files.Count() == 0) {
    effect = DROPEFFECT_NONE;
    return;
  }
  const std::wstring target = IncludeTrailingBackslash(ItemPath(index));
  // Into the folder the files are in, or into a dragged folder itself or below it: nothing.
  if (!FCommonSource.empty() &&
      (SameTextI(IncludeTrailingBackslash(FCommonSource), target) ||
       IsSameOrSubPath(FCommonSource, target, LastName(ExcludeTrailingBackslash(FDropIn->Files[0])), false))) {
    effect = DROPEFFECT_NONE;
    return;
  }
  if (FAskOnDrop && effect) {
    effect = ChooseDropEffect(FHandle, ClientToScreen(point), effect, FDropIn->SourceEffects());
  }
  const int mode = effect == DROPEFFECT_COPY ? 0 : effect == DROPEFFECT_MOVE ? 1 : effect == DROPEFFECT_LINK ? 2 : -1;
  if (mode < 0) {
    effect = DROPEFFECT_NONE;
    return;
  }
  std::vector<std::wstring> files, names;
  for (int i = 0; i < FDropIn->Files.Count(); ++i) files.push_back(FDropIn->Files[i]);
  for (int i = 0; i < FDropIn->MappedNames.Count(); ++i) names.push_back(FDropIn->MappedNames[i]);
  // The drop target's lists are cleared once copied, so the next drop starts empty.
  FDropIn->Files.Clear();
  FDropIn->MappedNames.Clear();
  // Files are sorted only when there are no mapped names; with mapped names both lists keep the
  // source's order.
  if (names.empty())
    std::sort(files.begin(), files.end(),
              [](const std::wstring& a, const std::wstring& b) { return CompareTextI(a, b) < 0; });
  if (OnDrop(this, target, names, files, mode, !FCommonSource.empty()))
    Reload();
  else
    effect = DROPEFFECT_NONE;
}

bool TMCD::CanProperties() const {
  if (!CanEdit()) return false;
  std::wstring path = GetSelectedPath();
  // A share root itself, a UNC path of depth 0, gets no properties page.
  return !path.empty() && !(IsUncPath(path) && GetPathDepth(path) == 0);
}

void TMCD::Properties() {
  if (FItemIndex < 0 || FItemIndex >= Count()) {
    Beep();
    return;
  }
  // The root gets a trailing backslash so that it names the drive's root folder.
  std::wstring path = FItemIndex == 0 ? RootPath + L"\\" : GetSelectedPath();
  if (!ShowShellProperties(path, OwnerWnd())) Beep();
}

// Starts copy (1) or move (2) mode with the selected folder as the source. The parent form's
// caption shows the source and the mode's word until EndMode restores the saved caption. While the
// mode is on, Enter on a folder runs CopyMoveTo.
void TMCD::EnterMode(bool copy) {
  if (Mode != 0 || FItemIndex < 1 || FItemIndex >= Count()) {
    Beep();
    return;
  }
  TForm* form = GetParentForm(this);
  SavedCaption = form ? form->Caption() : L"";
  Mode = copy ? 1 : 2;
  ModeWord = LoadMessageText(copy ? 4113 : 4114);
  SetSource(GetSelectedPath() + L"\\");
  if (form) form->SetCaption(Source() + L" - " + ModeWord);
  Changed = true;
  if (OnChange) OnChange(this);
}

void TMCD::EndMode() {
  if (Mode == 0) return;
  Mode = 0;
  SetSource(L"");
  if (TForm* form = GetParentForm(this)) form->SetCaption(SavedCaption);
  if (OnChange) OnChange(this);
}

// Copies or moves the source folder into the target with a copy job, then leaves the mode and
// reloads. A target equal to or inside the source is refused, and the mode stays on.
void TMCD::CopyMoveTo(const std::wstring& targetIn) {
  if (Mode == 0 || Source().empty()) {
    EndMode();
    return;
  }
  std::wstring target = IncludeTrailingBackslash(targetIn);
  if (StartsText(Source(), target)) {
    ShowErrorBox(MessageWith(5012, {ModeWord}));
    return;
  }
  std::wstring source = ExcludeTrailingBackslash(Source());
  {
    TCopyMoveForm job(GetParentForm(this));
    job.SourceFolder = IncludeTrailingBackslash(ExtractParentDir(source));
    job.TargetFolder = target;
    job.SingleSourceFolder = true;
    job.IsCopy = Mode == 1;
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The job gets one folder entry, given by its long and short name and stamped with the current
    // local time.
    job.AddItem(LastName(source), LastName(GetShortPath(source)), -1, FILE_ATTRIBUTE_DIRECTORY,
                EncodeDateTime(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond), 0);
    job.Execute();
  }
  EndMode();
  Reload();
}

// With width 0, or without a user width, the column is measured: the wider of two sample names in
// the view's font, plus the indent and room for an icon. With a user width, -1 leaves the column
// as it is and any other value sets it directly.
void TMCD::ApplyItemWidth(int width) {
  Indent = Images ? 18 : 14;
  ComputeMetrics();
  if (!UserWidth || width == 0) {
    TScreenDC screen;
    HGDIOBJ old = SelectObject(screen.Handle(), Font.Handle());
    SIZE a{}, b{};
    GetTextExtentPoint32W(screen.Handle(), L"My Documents", 12, &a);
    GetTextExtentPoint32W(screen.Handle(), L"Program Files", 13, &b);
    SelectObject(screen.Handle(), old);
    SetColumnWidth(std::max(a.cx, b.cx) + Indent + (Images ? 20 : 4));
  } else if (width != -1) {
    SetColumnWidth(width);
  }
}

// For width with step 0, the column returns to the measured width. Step 1 widens and step 2
// narrows by 10 within 50..400, and the result is stored. For height, the item height option moves
// by one within 0..15. A step that changes nothing beeps.
void TMCD::AdjustSize(bool width, int step) {
  bool changed = false;
  if (width) {
    if (step == 0) {
      if (UserWidth) {
        UserWidth = false;
        Options.MCDItemWidth = 0;
        int old = ColumnWidth();
        ApplyItemWidth(0);
        changed = old != ColumnWidth() || true;
      }
    } else {
      UserWidth = true;
      int w = std::clamp(ColumnWidth() + (step == 1 ? 10 : -10), 50, 400);
      changed = w != ColumnWidth();
      Options.MCDItemWidth = w;
      SetColumnWidth(w);
    }
  } else if (step != 0) {
    int h = std::clamp(Options.McdItemHeight + (step == 1 ? 1 : -1), 0, 15);
    changed = h != Options.McdItemHeight;
    Options.McdItemHeight = h;
    ComputeMetrics();
    if (Count() > 0) RootColumnWidth(Item(0).Name);
  }
  if (!changed) {
    Beep();
    return;
  }
  EnsureVisible(false);
  UpdateScrollBars();
  InvalidateAll();
}

// Chooses between the own menu, through OnMenu, and the shell's context menu. Without a setting
// the keys decide: Shift gives the own menu, Ctrl the shell's. Settings 1 and 3 default to the own
// menu and 2 to the shell's; 4 and above show nothing. A held right button gives the own menu for
// setting 2 and the shell's otherwise.
void TMCD::ShowMenuAt(int x, int y, bool middle, bool fromHold) {
  TShiftState keys = KeyboardShiftState();
  enum { none, own, shell } c = (keys & ssShift) ? own : (keys & ssCtrl) ? shell : none;
  if (fromHold) {
    c = Options.MouseRight == 2 ? own : shell;
  } else {
    int setting = middle ? Options.MouseMiddle : Options.MouseRight;
    if (setting >= 4) c = none;
    else if ((setting == 1 || setting == 3) && c == none) c = own;
    else if (setting == 2 && c == none) c = shell;
  }
  if (c != none) {
    int index = HitTest(x, y);
    int saved = FItemIndex;
    if (index >= 0) SetItemIndex(index);
    else SetItemIndex(-1);
    // A click away from every item always opens the own menu, and the earlier selection is
    // restored afterwards.
    if (c == own || index < 0) {
      if (OnMenu) OnMenu(this, POINT{x, y});
    } else {
      bool renameChosen = false;
      std::wstring path = index == 0 ? RootPath + L"\\" : GetSelectedPath();
      ShowShellContextMenuAt(path, FHandle, ClientToScreen(POINT{x, y}), CanEdit(), renameChosen);
      if (renameChosen) Rename();
    }
    if (index < 0) SetItemIndex(saved);
  }
  // OnKey with key 0 and down false reports the current modifier state, as after a key release.
  WORD none0 = 0;
  if (OnKey) OnKey(this, none0, false, KeyboardShiftState() & 7);
}

// ---- Keys and mouse ----

bool TMCD::DoKeyDown(WORD key, int scanCode, TShiftState shift) {
  // OnKey sees the key first and can swallow it by setting it to 0. Afterwards it is told the
  // modifier state again.
  if (OnKey) {
    OnKey(this, key, true, shift);
    if (key == 0) return true;
  }
  bool used = TCustomMCD::DoKeyDown(key, scanCode, shift);
  WORD none0 = 0;
  if (OnKey) OnKey(this, none0, false, KeyboardShiftState() & 7);
  return used;
}

bool TMCD::HandleKey(WORD key, int scanCode, TShiftState shift) {
  const bool recycle = !Options.NotUseRecycled;
  // The modifier set is compared exactly, so any extra modifier skips these cases. Delete and F8
  // use the recycle bin unless NotUseRecycled is set, Shift+Delete always deletes permanently, and
  // Shift with a letter loads that drive.
  switch (shift) {
    case 0:
      switch (key) {
        case VK_CLEAR:
        case VK_F3: ChangeDrive(); return true;
        case VK_RETURN: Choose(); return true;
        case VK_ESCAPE:
          if (!SearchText().empty())
            SetSearchText(L"");
          else
            Cancel();
          return true;
        case VK_INSERT:
        case VK_F5: EnterMode(true); return true;
        case VK_F4: EnterMode(false); return true;
        case VK_DELETE:
        case VK_F8: DeleteFolder(recycle); return true;
        case VK_MULTIPLY:
        case VK_ADD: Rescan(true, false); return true;
        case VK_DIVIDE: Rescan(true, true); return true;
        case VK_SUBTRACT: RemoveSubList(GetSelectedPath(), false); return true;
        case VK_F1: ShowHelpFile(OwnerWnd(), ProgramHelpFile(), L"mcd"); return true;
        case VK_F2: Rescan(false, false); return true;
        case VK_F6: Rename(); return true;
        case VK_F7: NewFolder(); return true;
        case VK_F9: Properties(); return true;
      }
      break;
    case ssShift:
      if (key == VK_DELETE) {
        DeleteFolder(false);
        return true;
      }
      if (key >= 'A' && key <= 'Z') {
        GoTo(std::wstring(1, static_cast<wchar_t>(key)) + L":");
        return true;
      }
      if (key == VK_F12) {
        ChangeDrive();
        return true;
      }
      if (key == VK_INSERT) {
        Paste();
        return true;
      }
      break;
    case ssAlt:
      switch (key) {
        case VK_BACK: Navigate(0, VK_LEFT); return true;
        case VK_RETURN: Properties(); return true;
        case 'C': EnterMode(true); return true;
        case 'M': EnterMode(false); return true;
        case 'D': DeleteFolder(recycle); return true;
        case 'R': Rename(); return true;
        case 'K': NewFolder(); return true;
        case 'X': Cancel(); return true;
        case VK_MULTIPLY:
        case VK_DIVIDE: AdjustSize(true, 0); return true;
        case VK_ADD: AdjustSize(true, 1); return true;
        case VK_SUBTRACT: AdjustSize(true, 2); return true;
      }
      break;
    case ssCtrl:
      if (key == 'L') {
        FindNext(true);
        return true;
      }
      if (key == VK_INSERT || key == 'C') {
        CopyToClipboard(false);
        return true;
      }
      if (key == VK_DELETE || key == 'X') {
        CopyToClipboard(true);
        return true;
      }
      if (key == 'V') {
        Paste();
        return true;
      }
      break;
    case ssShift | ssCtrl:
      if (key == VK_INSERT || key == 'V') {
        Paste();
        return true;
      }
      break;
    case ssAlt | ssCtrl:
      if (key == VK_ADD || key == VK_SUBTRACT) {
        AdjustSize(false, key == VK_ADD ? 1 : 2);
        return true;
      }
      break;
  }
  // The menu key works under any modifiers. The point sits at the selected item's icon, clamped
  // into the client area.
  if (key == VK_APPS) {
    POINT p{2, 2};
    if (FItemIndex >= 0 && FItemIndex < Count()) {
      const TMCDCell c = CellOf(FItemIndex);
      p = POINT{c.IconRect.left, (c.Cell.top + c.Cell.bottom) / 2};
    }
    p.x = std::clamp(static_cast<int>(p.x), 0, std::max(0, ClientWidth() - 1));
    p.y = std::clamp(static_cast<int>(p.y), 0, std::max(0, ClientHeight() - 1));
    // As a right click with the own menu.
    if (OnMenu) OnMenu(this, p);
    return true;
  }
  static const int moveKeys[] = {71, 72, 73, 75, 76, 77, 79, 80, 81};
  // Shift+Alt with one of the listed scan codes other than 76 moves the parent form; adding Ctrl
  // sizes it instead.
  if ((shift & (ssShift | ssAlt)) == (ssShift | ssAlt) &&
      std::find(std::begin(moveKeys), std::end(moveKeys), scanCode) != std::end(moveKeys) && scanCode != 76) {
    if (TForm* form = GetParentForm(this)) {
      if (shift & ssCtrl)
        SizeWindowByKey(form->Handle(), scanCode);
      else
        MoveWindowByKey(form->Handle(), scanCode);
    }
    return true;
  }
  return false;
}

bool TMCD::WndProc(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  // With HanShiftDrive set, the first press of Shift leaves Hangul input mode, so Shift with a
  // letter reaches GoTo as a drive letter. Auto-repeats, which have bit 30 of lParam set, are
  // ignored.
  if (msg == WM_KEYDOWN && wp == VK_SHIFT && !(lp & 0x40000000) && Options.HanShiftDrive && IsHangulMode(FHandle))
    SetHangulMode(false, FHandle);
  if (msg == WM_KEYUP || msg == WM_SYSKEYUP) {
    WORD none0 = 0;
    if (OnKey) OnKey(this, none0, false, KeyboardShiftState() & 7);
  }
  // A double click chooses the item under it. The message is always consumed, even when the click
  // is away from every item.
  if (msg == WM_LBUTTONDBLCLK) {
    int index = HitTest(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
    if (index >= 0) {
      SetItemIndex(index);
      Choose();
    }
    return true;
  }
  return TCustomMCD::WndProc(msg, wp, lp, result);
}

// Records where and when a button went down and on which item, for the drag test in MouseMove, and
// starts the hold timer for the right button.
void TMCD::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomMCD::MouseDown(button, shift, x, y);
  FDownPos = POINT{x, y};
  FDownIndex = HitTest(x, y);
  FDownTime = GetTickCount();
  FHeldMenu = false;
  if (button == mbRight) FHoldTimer->SetEnabled(true);
}

void TMCD::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // A right click opens the menu on release unless the hold timer or a drag has already used the
  // press; the middle button always opens it. FDownPos -1 marks that no press is pending.
  FHoldTimer->SetEnabled(false);
  TCustomMCD::MouseUp(button, shift, x, y);
  if ((button == mbRight && !FHeldMenu) || button == mbMiddle) ShowMenuAt(x, y, button == mbMiddle, false);
  FHeldMenu = false;
  FDownPos = POINT{-1, -1};
}

void TMCD::MouseMove(TShiftState shift, int x, int y) {
  // The base class sees the move first. A drag then needs a move of more than 11 pixels on either
  // axis, no Alt, and, with DragDelay, at least 300 ms since the press.
  TCustomMCD::MouseMove(shift, x, y);
  // A held button moved far enough from where it went down on a folder: a drag.
  if (FDownPos.x >= 0 && FDownIndex >= 0 && (shift & (ssLeft | ssRight)) && !(shift & ssAlt) &&
      (std::abs(x - FDownPos.x) > 11 || std::abs(y - FDownPos.y) > 11) &&
      (!Options.DragDelay || GetTickCount() - FDownTime >= 300)) {
    FHoldTimer->SetEnabled(false);
    // The button's release ends the drag; it opens no menu afterwards.
    FHeldMenu = true;
    FDownPos = POINT{-1, -1};
    FDownIndex = -1;
    DragSelected();
    return;
  }
  // Ctrl+Alt held with no button: the selection follows the mouse.
  if ((shift & (ssCtrl | ssAlt)) == (ssCtrl | ssAlt) && !(shift & (ssLeft | ssRight | ssMiddle))) {
    int index = HitTest(x, y);
    if (index >= 0) SetItemIndex(index);
  }
}
