/*
 * Keeps the item list of one file panel: a disk folder or a folder inside an archive is read into
 * FItems, drive entries and descriptions are added, and the items are sorted. Colour and type are
 * left pending on each file; painting, sorting and a background icon thread fill them in, the
 * thread walking the items through FIconCursor. A folder monitor triggers Reread, which keeps
 * selection and focus by name and moves to a surviving folder when the listed one is gone. Nested
 * archives are a stack in FOuter, and leaving them frees each tree before the copy it was read
 * from is released.
 */
#include "panels/MFList.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "foundation/ExtDef.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MYTOOL.h"
#include "framework/NumberText.h"
#include "framework/TextCompare.h"
#include "panels/MDescMan.h"
#include "panels/MIcon.h"
#include "framework/FileIdentity.h"
#include "framework/FolderEnum.h"

namespace {
// A DOS date and time as a TDateTime; false (and no date) when a field is out of range, as
// damaged archive headers have them.
bool DosDateTimeToDateTimeChecked(int32_t value, TDateTime& result) {
  uint32_t v = static_cast<uint32_t>(value);
  // Seconds are stored halved, in five bits. For example, the fields year 44, month 3, day 15,
  // hour 14, minute 30, seconds 10 give 2024-03-15 14:30:20.
  int second = static_cast<int>(v & 0x1F) * 2, minute = static_cast<int>((v >> 5) & 0x3F);
  int hour = static_cast<int>((v >> 11) & 0x1F), day = static_cast<int>((v >> 16) & 0x1F);
  int month = static_cast<int>((v >> 21) & 0x0F), year = static_cast<int>((v >> 25) & 0x7F) + 1980;
  // DaysInMonth turns away dates such as 31 February, and a seconds field of 30 or 31 (60 or 62
  // seconds) is refused as well.
  if (second > 59 || minute > 59 || hour > 23 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  result = EncodeDateTime(year, month, day, hour, minute, second);
  return true;
}

// The local clock with milliseconds; it supplies the time of a ".." entry that the listing had to
// make up.
TDateTime NowDateTime() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return EncodeDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

// Errors of a folder that is not there (as against one that cannot be read).
bool IsMissingPathError(DWORD error) {
  // Any other error, such as access being refused on a local folder, leaves PathNotFound false, so
  // Reread does not leave that folder.
  return error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DRIVE || error == ERROR_NETNAME_DELETED ||
         error == ERROR_NETWORK_ACCESS_DENIED || error == ERROR_SHARING_PAUSED;
}

// The name split at its last dot; the dot itself belongs to neither part. A name that ends in
// a dot keeps it in its name part: "report." put back together must not read "report", which
// is another file.
void SplitAtLastDot(const std::wstring& full, std::wstring& name, std::wstring& ext) {
  // For example "a.b.txt" gives "a.b" and "txt", "report." gives "report." and no extension, and
  // ".profile" gives an empty name with the extension "profile".
  size_t dot = full.rfind(L'.');
  if (dot == std::wstring::npos || dot + 1 == full.size()) {
    name = full;
    ext.clear();
  } else {
    name = full.substr(0, dot);
    ext = full.substr(dot + 1);
  }
}

// Free and total bytes of the volume that holds path; false when they cannot be read.
bool ReadDiskSpace(const std::wstring& path, int64_t& freeBytes, int64_t& totalBytes) {
  ULARGE_INTEGER avail, total, totalFree;
  // The free figure is the space the calling user may use, which under quotas can be less than the
  // total free bytes.
  if (!GetDiskFreeSpaceExW(path.c_str(), &avail, &total, &totalFree)) return false;
  freeBytes = static_cast<int64_t>(avail.QuadPart);
  totalBytes = static_cast<int64_t>(total.QuadPart);
  return true;
}
}  // namespace

// Copied into CreateFolderTree by each list's constructor, so replacing it later only affects
// lists made afterwards.
TFolderTreeCacheFactory DefaultFolderTreeCache;

// Any panel number other than 2 becomes 1. The callbacks capture this, which is why the destructor
// stops the workers before anything else.
TMFList::TMFList(int panelNo) : PanelNo(panelNo == 2 ? 2 : 1) {
  FileTypes = SystemFileData;
  CreateFolderTree = DefaultFolderTreeCache;
  LoadOptions();
  // The icon thread takes work by calling NextIconJob and hands each result back through
  // DeliverIcon.
  IconThread.NextJob = [this](TIconThread::TJob& job) { return NextIconJob(job); };
  IconThread.Deliver = [this](const TIconThread::TJob& job) { DeliverIcon(job); };
  Monitor.OnChange = [this] { MonitorChanged(); };
  // Every single add or clear: the view starts again at the top and repaints. A whole listing
  // runs inside one update, so the view paints once at its end.
  FItems.OnItemsChange = [this] {
    SelectionDirty();
    if (View) View->ItemsChanged(true);
  };
}

namespace {
// The identity of the folder each list listed last, by its path then: a folder renamed keeps
// it, so that a list whose folder went can find it under its new name.
struct TListedFolder {
  std::wstring Path;
  BY_HANDLE_FILE_INFORMATION Id{};
};
// Keyed by the list's address and erased by its destructor, so a later list at the same address
// does not inherit an entry. As a function-local static it is built on first use.
std::unordered_map<const TMFList*, TListedFolder>& ListedFolders() {
  static std::unordered_map<const TMFList*, TListedFolder> folders;
  return folders;
}

// The folder shown is gone: where it went when a folder on the way to it was renamed (the one
// of the same identity under the new name), else the nearest folder above it that is left;
// empty when neither is found.
std::wstring FolderAfterLoss(const TMFList& list, const std::wstring& lost) {
  // Trailing backslashes are cut off so that the lengths of the path and its root can be compared.
  // For example, lost "C:\a\b\c\" after "C:\a\b" became "C:\a\x": c and b are peeled off, the left
  // folder is "C:\a\", rest is "\c", and "C:\a\x\c" matches the stored identity.
  std::wstring root = ExtractPathRoot(lost), above = lost;
  while (!root.empty() && root.back() == L'\\') root.pop_back();
  while (!above.empty() && above.back() == L'\\') above.pop_back();
  // A root, or a path no longer than its root, has nothing above it to fall back to.
  if (root.empty() || above.size() <= root.size()) return L"";
  // The names below the nearest folder that is left, first one first.
  std::vector<std::wstring> gone;
  while (above.size() > root.size() && !FolderExists(IncludeTrailingBackslash(above))) {
    const size_t cut = above.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut < root.size()) return L"";
    gone.insert(gone.begin(), above.substr(cut + 1));
    above.erase(cut);
  }
  // The folder is still there, so there is no loss to recover from.
  if (gone.empty()) return L"";
  const std::wstring left = IncludeTrailingBackslash(above.size() < root.size() ? root : above);
  // The folder below the one left that leads, by the same names further down, to a folder of
  // the identity last listed is where the list went.
  const auto known = ListedFolders().find(&list);
  // The identity is only used when this list's last listing was of the lost path itself.
  if (known != ListedFolders().end() && SameTextI(known->second.Path, lost)) {
    std::wstring rest;
    for (size_t i = 1; i < gone.size(); ++i) rest += L"\\" + gone[i];
    int looked = 0;
    TFolderEnum entries(left);
    for (const WIN32_FIND_DATAW& fd : entries) {
      if (!TFolderEnum::IsFolderData(fd) || TFolderEnum::IsLinkData(fd)) continue;
      // At most 10000 subfolders are tried, which bounds the time spent in a very large parent
      // folder.
      if (++looked > 10000) break;
      const std::wstring candidate = left + fd.cFileName + rest;
      BY_HANDLE_FILE_INFORMATION id{};
      // The identity must match and the candidate must still be a folder before it is taken.
      if (FileIdentity(candidate, id) && SameIdentity(id, known->second.Id) && FolderExists(IncludeTrailingBackslash(candidate)))
        return IncludeTrailingBackslash(candidate);
    }
  }
  // No renamed folder was found, so the nearest folder still present is used.
  return left;
}
}  // namespace

TMFList::~TMFList() {
  StopWorkers();
  ListedFolders().erase(this);
}

void TMFList::LoadOptions() {
  const TFileWinOptions& panel = Options.PanelOptions(PanelNo);
  // Icons need both icon analysis and icon view. Without analysis TypeView is forced to 1.
  ShowIcons = Options.IconAnalysis && Options.IconView;
  ShowHidden = panel.Hidden;
  TypeView = Options.IconAnalysis ? Options.TypeView : 1;
  // A stored sort type outside skNone to skExec falls back to skName; the folder sort type gets
  // the same treatment elsewhere.
  SortKey = panel.SortType >= skNone && panel.SortType <= skExec ? static_cast<TSortKey>(panel.SortType) : skName;
  // An empty mask means every file.
  FileMask = panel.FileMask.empty() ? L"*.*" : panel.FileMask;
  DefaultColor = Options.NormalColor;
  FItems.Ascending = panel.Ascending;
  FItems.TypeView = TypeView;
  FItems.FileNameCase = Options.FileNameCase;
  FItems.FolderNameCase = Options.FolderNameCase;
}

std::wstring TMFList::ItemName(int index) const {
  std::wstring name;
  FItems.GetItemName(index, name);
  return name;
}

// ---- Workers ----

void TMFList::StopWorkers() {
  IconThread.Stop();
  Monitor.Stop();
}

void TMFList::StartWorkers() {
  // The cursor is reset so the icon thread walks the new items from the first one.
  FIconCursor = 0;
  IconThread.Start();
  // The monitor only watches a disk folder that was found, and never a folder inside an archive.
  if (Options.DiskMonitor && !InArchive && !PathNotFound && !Path.empty()) Monitor.Start(Path);
}

void TMFList::ResolveColor(TFileBoxItem& item) const {
  TColor color;
  item.Color = Programs.ExtColor.GetColor(item.Ext, color) ? color : DefaultColor;
  // With the flag cleared, the colour is resolved only once per item.
  item.Pending &= ~TFileBoxItem::PendingColor;
}

bool TMFList::ResolveType(TFileBoxItem& item, bool loadIcon) {
  item.Pending &= ~TFileBoxItem::PendingIcon;
  // The result tells whether the type's icon is final; on false, callers clear IconDone so the
  // icon thread looks again. Items inside an archive never load icons from disk.
  if (!FileTypes) return true;
  return FileTypes->GetFileTypeIcon(Path + item.Name, item.Ext, loadIcon && !InArchive, item.TypeName,
                                    item.IconIndex);
}

// Walks the items from FIconCursor and stops at the first one that needs its own shell icon or
// whose colour or type was just filled in, returning that item as the job. Returns false when the
// walk reaches the end.
bool TMFList::NextIconJob(TIconThread::TJob& job) {
  while (FIconCursor < Count()) {
    int index = FIconCursor++;
    TFileBoxItem* item = GetItem(index);
    if (item->Kind == ikDrive) continue;
    bool changed = false;
    if (item->Pending & TFileBoxItem::PendingColor) {
      ResolveColor(*item);
      changed = true;
    }
    if (item->Pending & TFileBoxItem::PendingIcon) {
      if (!ResolveType(*item, ExtractIcons)) item->IconDone = false;
      changed = true;
    }
    if (!item->IconDone) {
      // Items inside an archive and the parent entry can never have an icon of their own.
      if (ExtractIcons && !InArchive && !IsParentItem(*item)) {
        job.Index = index;
        job.Path = Path + ItemName(index);
        job.NeedShell = true;
        // Repainted now so the type's icon shows while the shell icon is fetched.
        if (changed) InvalidateItem(index);
        return true;
      }
      item->IconDone = true;  // nothing better than the type's icon can be had
    }
    if (changed) {
      InvalidateItem(index);
      job.Index = index;
      return true;
    }
  }
  return false;
}

void TMFList::DeliverIcon(const TIconThread::TJob& job) {
  TFileBoxItem* item = GetItem(job.Index);
  // A job for an item that already has its icon is dropped. An IconIndex of -1 means nothing was
  // obtained: the type's icon stays, but the item is still marked done so it is not asked for
  // again.
  if (!item || item->IconDone) return;
  if (job.IconIndex != -1) {
    item->IconIndex = job.IconIndex;
    item->Overlay = job.Overlay;
  }
  item->IconDone = true;
  InvalidateItem(job.Index);
}

void TMFList::MonitorChanged() {
  // The main window loads the panel's folder tree first: the reread may have to tell it about
  // the folders it finds.
  if (MainWnd) SendMessageW(MainWnd, WM_LOADPANELTREE, static_cast<WPARAM>(PanelNo), 0);
  Reread();
}

// ---- Selection ----

void TMFList::SelectionDirty() { FSelCacheValid = false; }

// Repaints the items without going back to the top, which passing true would do, and then tells
// the view the selection changed.
void TMFList::SelectionShown() {
  if (!View) return;
  View->ItemsChanged(false);
  View->SelectionChanged();
}

// Drive entries and the parent entry can never be selected.
bool TMFList::Selectable(int index) const {
  const TFileBoxItem* item = GetItem(index);
  return item && item->Kind != ikDrive && !IsParentItem(*item);
}

// A nonzero SelOrder marks an item as selected and records its place in the order of selection. A
// call that changes nothing returns early, so counts are never doubled. Folders' size of -1 counts
// as 0 in SelSize.
void TMFList::SetSelected(int index, bool selected) {
  TFileBoxItem* item = GetItem(index);
  if (!item || (item->SelOrder != 0) == selected) return;
  FSelCacheValid = false;
  int64_t size = item->Size > 0 ? item->Size : 0;
  if (selected) {
    // FSelCounter only grows until SelectAll(false) or Refresh resets it, so every later selection
    // gets a higher order.
    item->SelOrder = ++FSelCounter;
    ++SelCount;
    SelSize += size;
  } else {
    item->SelOrder = 0;
    --SelCount;
    SelSize -= size;
  }
}

// Indexes in the order they were selected. For example, item 5 selected first (order 1) and item 2
// next (order 2) give [5, 2]. The cache is returned by value.
std::vector<int> TMFList::SelectedIndexes() const {
  if (FSelCacheValid) return FSelCache;
  std::vector<std::pair<int32_t, int>> sel;
  if (SelCount > 0)
    for (int i = 0; i < Count(); ++i)
      if (GetItem(i)->SelOrder != 0) sel.emplace_back(GetItem(i)->SelOrder, i);
  std::sort(sel.begin(), sel.end());
  FSelCache.clear();
  for (auto& s : sel) FSelCache.push_back(s.second);
  FSelCacheValid = true;
  return FSelCache;
}

void TMFList::SelectAll(bool select) {
  const int items = FItems.FolderCount() + FItems.FileCount();
  for (int i = 0; i < items; ++i)
    if (Selectable(i)) SetSelected(i, select);
  // Once everything is cleared, the order counter starts again from zero.
  if (!select) FSelCounter = 0;
  SelectionShown();
}

int TMFList::SelectByMask(const std::wstring& mask, bool select, bool withFolders) {
  TMaskList masks(mask);
  int changed = 0;
  const int items = FItems.FolderCount() + FItems.FileCount();
  for (int i = 0; i < items; ++i) {
    if (!Selectable(i)) continue;
    const TFileBoxItem* item = GetItem(i);
    if (item->Kind == ikFolder && !withFolders) continue;
    // Items already in the requested state are skipped and not counted in the result.
    if ((item->SelOrder != 0) == select || !masks.Matches(ItemName(i))) continue;
    SetSelected(i, select);
    ++changed;
  }
  SelectionShown();
  return changed;
}

void TMFList::InvertSelection(bool withFolders) {
  const int items = FItems.FolderCount() + FItems.FileCount();
  for (int i = 0; i < items; ++i) {
    if (!Selectable(i) || (GetItem(i)->Kind == ikFolder && !withFolders)) continue;
    SetSelected(i, GetItem(i)->SelOrder == 0);
  }
  SelectionShown();
}

int TMFList::SelectSame(bool sameExt) {
  const TFileBoxItem* focus = GetItem(ItemIndex);
  // Works only from a focused file; a focused folder or drive entry, or no focus at all, selects
  // nothing.
  if (!focus || focus->Kind != ikFile) return 0;
  const std::wstring key = sameExt ? focus->Ext : focus->Name;
  int changed = 0;
  for (int i = 0; i < FItems.FileCount(); ++i) {
    int index = FItems.FolderCount() + i;
    const TFileBoxItem* item = GetItem(index);
    // Names are compared without regard to case. With sameExt, files that have no extension all
    // match a focused file that has none.
    if (item->SelOrder != 0 || !SameTextI(sameExt ? item->Ext : item->Name, key)) continue;
    SetSelected(index, true);
    ++changed;
  }
  SelectionShown();
  return changed;
}

void TMFList::SelectionTotals(int& folders, int& files, int64_t& bytes) const {
  folders = files = 0;
  bytes = 0;
  for (int i : SelectedIndexes()) {
    const TFileBoxItem* item = GetItem(i);
    if (item->Kind == ikFolder)
      ++folders;
    else
      ++files;
    bytes = AddSize(bytes, item->Size);
  }
}

// ---- Sorting ----

void TMFList::SetSort(TSortKey key, bool ascending) {
  // Records which workers were running so that only those are restarted. Stopping them first keeps
  // the icon thread from holding indexes while the items move.
  const bool iconRan = IconThread.Running(), monitorRan = Monitor.Running();
  StopWorkers();
  SortKey = key;
  FItems.Ascending = ascending;
  TFileWinOptions& panel = Options.PanelOptions(PanelNo);
  // The choice is written back to the panel's options, so it outlasts the list.
  panel.SortType = key;
  panel.Ascending = ascending;
  // Sorting by colour or by description needs those values filled in for every file before any
  // comparison.
  ResolvePending();
  // The focus is held by pointer and its index is found again after the sort.
  TFileBoxItem* focus = GetItem(ItemIndex);
  FItems.SortItems(key, Options.FolderDiffSort,
                   Options.FolderSortType >= skNone && Options.FolderSortType <= skExec
                       ? static_cast<TSortKey>(Options.FolderSortType)
                       : skName);
  SelectionDirty();
  if (focus)
    for (int i = 0; i < Count(); ++i)
      if (GetItem(i) == focus) ItemIndex = i;
  if (View) {
    View->ItemsChanged(false);
    View->ScrollIntoView(ItemIndex);
  }
  // The icon thread walks the items anew: their places have changed.
  if (iconRan) {
    FIconCursor = 0;
    IconThread.Start();
  }
  // The monitor is restarted on the same Path; a sort does not change the folder.
  if (monitorRan) Monitor.Start(Path);
}

// ---- Painting ----

void TMFList::ResolveForPaint(TFileBoxItem& item, TPaintCache& cache) {
  if (item.Pending & TFileBoxItem::PendingColor) {
    if (!cache.HasColor || cache.ColorExt != item.Ext) {
      ResolveColor(item);
      cache.HasColor = true;
      cache.ColorExt = item.Ext;
      cache.Color = item.Color;
    } else {
      item.Color = cache.Color;
      item.Pending &= ~TFileBoxItem::PendingColor;
    }
  }
  if (item.Pending & TFileBoxItem::PendingIcon) {
    // Files whose icon is their own (programs, shortcuts) are left to the icon thread for
    // that icon; the type and the type's icon are there at once.
    if (!cache.HasType || cache.TypeExt != item.Ext) {
      bool final = ResolveType(item, ShowIcons && ExtractIcons);
      cache.HasType = true;
      cache.TypeExt = item.Ext;
      cache.TypeName = item.TypeName;
      cache.IconIndex = item.IconIndex;
      cache.TypeFinal = final;
    } else {
      item.TypeName = cache.TypeName;
      item.IconIndex = cache.IconIndex;
      item.Pending &= ~TFileBoxItem::PendingIcon;
    }
    // An item whose type icon is not final goes back to the icon thread for its own icon.
    if (!cache.TypeFinal) item.IconDone = false;
  }
}

// ---- Navigation ----

int TMFList::IndexOfName(const std::wstring& name) const {
  // An empty name never matches, so FocusByName(L"") lands on the first item.
  if (name.empty()) return -1;
  for (int i = 0; i < Count(); ++i)
    if (SameTextI(ItemName(i), name)) return i;
  return -1;
}

// Fails without changing anything when the folder is missing; an open archive is left only after
// that check. The listing and the focus change share one update, so the view paints once.
bool TMFList::ChangePath(const std::wstring& path, const std::wstring& focusName) {
  std::wstring target = IncludeTrailingBackslash(path);
  if (target.empty() || !FolderExists(target)) return false;
  if (InArchive) DropArchive();
  Path = target;
  BeginUpdate();
  Refresh();
  FocusByName(focusName);
  EndUpdate();
  FolderHistory.push_back(Path);
  // CurrentDirs remembers the folder per drive; OpenItem asks for it by root when a drive entry is
  // opened.
  CurrentDirs.SetDir(ExcludeTrailingBackslash(Path));
  return true;
}

bool TMFList::GoUp() {
  if (InArchive) return ChangeArchiveFolder(L"..");
  // Depth 0 is a root, which has nothing above it.
  if (GetPathDepth(Path) <= 0) return false;
  std::wstring here = ExcludeTrailingBackslash(Path);
  // For example, Path "C:\a\b\" gives here "C:\a\b" and left "b", so the parent is listed with "b"
  // focused.
  std::wstring left = here.substr(here.find_last_of(L'\\') + 1);
  return ChangePath(ExtractParentDir(Path), left);
}

bool TMFList::OpenItem(int index) {
  TFileBoxItem* item = GetItem(index);
  if (!item) return false;
  if (item->Kind == ikFolder) {
    if (IsParentItem(*item)) return GoUp();
    if (InArchive) return ChangeArchiveFolder(item->Name);
    return ChangePath(Path + item->Name);
  }
  if (item->Kind == ikDrive) {
    if (!IsDriveEntry(*item)) {
      if (OnDriveChooser) OnDriveChooser(*this);
      return true;
    }
    // Drive entries are named "[-C-] label", so the drive letter sits at index 2.
    std::wstring root{item->Name[2], L':', L'\\'};
    std::wstring dir;
    CurrentDirs.GetDir(root, dir);
    // Goes back to the folder last visited on that drive, or to the drive's root if that folder
    // cannot be entered.
    if (!dir.empty() && ChangePath(dir)) return true;
    return ChangePath(root);
  }
  // A file is first tried as an archive; if no archive opens, it goes to OnOpenFile.
  if (!InArchive && OpenArcTree && OpenArchive(Path + ItemName(index))) return true;
  return OnOpenFile ? OnOpenFile(*this, index) : false;
}


// ---- Reading ----

void TMFList::Refresh() {
  // The workers stop before the items are cleared, because both hold item indexes and the icon
  // thread also changes items.
  StopWorkers();
  FSelCounter = 0;
  SelectionDirty();
  ExtractIcons = false;
  PathNotFound = false;
  ClearHoverHint();
  ShowHourglass();
  BeginUpdate();

  FItems.Clear(true, true, true);
  DescCount = FolderCount = DriveCount = SelCount = 0;
  SelSize = TotalSize = 0;
  ItemIndex = -1;

  FFilter = Options.PanelOptions(PanelNo).FilterType;
  // Types are wanted when icons are shown, or when TypeView 0 or 2 uses them, and only under icon
  // analysis.
  FWantTypes = Options.IconAnalysis && (ShowIcons || TypeView == 0 || TypeView == 2);
  if (!Path.empty()) Path = IncludeTrailingBackslash(Path);
  Depth = GetPathDepth(Path);

  if (InArchive)
    ReadArchiveFolder();
  else
    ReadFolder();

  FItems.SortItems(SortKey, Options.FolderDiffSort,
                   Options.FolderSortType >= skNone && Options.FolderSortType <= skExec
                       ? static_cast<TSortKey>(Options.FolderSortType)
                       : skName);
  UpdateColumnFill();
  // A Column setting of 0 leaves the display mode to be chosen from what was just read.
  if (Options.PanelOptions(PanelNo).Column == 0) ChooseDisplayMode();

  EndUpdate();
  RestoreCursor();
  if (OnListChange) OnListChange(*this);
  // The workers start only after the new listing is complete, so the icon thread walks the new
  // items.
  StartWorkers();
}

bool TMFList::AcceptFile(const std::wstring& fullName, const std::wstring& ext, int32_t attr, TColor& color) const {
  // Filter 4 keeps only extensions that have a program. Filter 5 keeps only coloured extensions
  // and sets color on the way, which is why files are not given PendingColor under filter 5.
  if ((attr & TFileBoxItem::AttrHidden) && !ShowHidden) return false;
  if (!FMask.Matches(fullName)) return false;
  if (FFilter == 4 && !Programs.HasExtProgram(ext)) return false;
  if (FFilter == 5 && !Programs.ExtColor.GetColor(ext, color)) return false;
  return true;
}

void TMFList::ApplyFolderLook(TFileBoxItem& item, bool parent) {
  item.Kind = ikFolder;
  // A size of -1 marks an item that has no size; selection and totals treat it as 0.
  item.Size = -1;
  item.IconDone = true;
  item.IconIndex = -1;
  item.Color = Options.ItemColorEnable ? Options.DirColor : DefaultColor;
  if (parent && FileTypes) item.IconIndex = FileTypes->ParentFolderImage();
}

void TMFList::ReadFolder() {
  TErrorModeGuard errorMode;
  std::wstring root = ExtractPathRoot(Path);
  bool localDisk = false;
  if (!IsUncPath(Path) && !root.empty()) {
    UINT type = GetDriveTypeW(root.c_str());
    localDisk = type == DRIVE_FIXED || type == DRIVE_CDROM;
  }
  // Icons may be extracted only on fixed and CD drives when IconExtrNoFDD is set; UNC paths never
  // count as local.
  ExtractIcons = ShowIcons && Options.IconExtract && (!Options.IconExtrNoFDD || localDisk);
  FMask.Assign(FileMask);

  const bool collect = Options.McdTreeUpdate;
  std::vector<std::wstring> folderNames;

  // The enumerator steps through FindNextEntry instead of calling the system directly.
  TFolderEnum list(Path, TFolderEnum::ParentEntry | TFolderEnum::ShortNames);
  list.FindNext = [this](HANDLE find, WIN32_FIND_DATAW& data) { return FindNextEntry(find, data); };
  std::wstring ext, baseName;
  for (const WIN32_FIND_DATAW& data : list) {
    const int32_t attr = static_cast<int32_t>(data.dwFileAttributes);
    std::wstring name = data.cFileName;
    if (attr & FILE_ATTRIBUTE_DIRECTORY) {
      bool parent = name == L"..";
      // The ".." entry is dropped at a root.
      if (parent && Depth <= 0) continue;
      // The name is collected for the tree cache before the hidden filter, so the cache learns of
      // hidden folders too.
      if (!parent && collect) folderNames.push_back(name);
      // IncHiddenDir shows hidden folders even when hidden files are not shown.
      if ((attr & FILE_ATTRIBUTE_HIDDEN) && !ShowHidden && !Options.IncHiddenDir) continue;
      auto item = std::make_unique<TFileBoxItem>();
      item->ShortName = data.cAlternateFileName;
      item->Time = FileTimeToLocalDateTime(data.ftLastWriteTime);
      item->Attr = attr;
      ApplyFolderLook(*item, parent);
      if (FWantTypes && FileTypes &&
          !FileTypes->GetFolderTypeIcon(parent ? name : Path + name, item->IconIndex, item->TypeName,
                                        item->Overlay, attr, ExtractIcons))
        item->IconDone = false;
      item->Name = std::move(name);
      ++FolderCount;
      // ".." always leads the folders, wherever the file system reports it.
      if (parent)
        FItems.InsertParent(std::move(item));
      else
        FItems.AddFolder(std::move(item));
    } else {
      SplitAtLastDot(name, baseName, ext);
      TColor color = DefaultColor;
      if (!AcceptFile(name, ext, attr, color)) continue;
      auto item = std::make_unique<TFileBoxItem>();
      item->Name = std::move(baseName);
      item->Ext = std::move(ext);
      item->ShortName = data.cAlternateFileName;
      item->Size = MakeInt64(data.nFileSizeHigh, data.nFileSizeLow);
      item->Time = FileTimeToLocalDateTime(data.ftLastWriteTime);
      item->Attr = attr;
      item->Kind = ikFile;
      item->Color = color;
      item->IconDone = true;
      item->IconIndex = -1;
      // The colour stays pending unless filter 5 has already set it, and the type stays pending
      // only when it is wanted.
      item->Pending = (FFilter != 5 ? TFileBoxItem::PendingColor : 0) | (FWantTypes ? TFileBoxItem::PendingIcon : 0);
      TotalSize = AddSize(TotalSize, item->Size);
      FItems.AddFile(std::move(item));
    }
  }
  // Only a listing that ran to its end tells the truth about the folder's subfolders; a root
  // with nothing in it has not even "." to report, and finding nothing there is a whole
  // listing too, so that the tree cache learns that no folder is left.
  const bool complete = list.Complete();
  if (list.Opened()) {
    TListedFolder& listed = ListedFolders()[this];
    // The identity is taken only when the listed path changes, so rereading the same folder keeps
    // the stored identity. If it cannot be read, the path is emptied and FolderAfterLoss finds
    // nothing to match.
    if (!SameTextI(listed.Path, Path)) listed.Path = FileIdentity(Path, listed.Id) ? Path : L"";
  }
  if (list.Opened()) {
    // Adds ".." when the file system did not report it, except at a root.
    if (Depth != 0 && (FItems.FolderCount() == 0 || !IsParentItem(*FItems.GetItem(0)))) {
      auto parent = std::make_unique<TFileBoxItem>();
      parent->Name = L"..";
      parent->Attr = FILE_ATTRIBUTE_DIRECTORY;
      // A made-up entry has no time of its own, so it takes the current time.
      parent->Time = NowDateTime();
      ApplyFolderLook(*parent, true);
      ++FolderCount;
      FItems.InsertParent(std::move(parent));
    }
    LoadDescriptions();
  } else {
    // Only a folder that is not there sets PathNotFound; an unreadable folder stays where it is.
    PathNotFound = IsMissingPathError(list.Error());
  }

  AddDriveItems();
  ResolvePending();

  // The tree cache is told only after a complete listing, so a listing cut short never removes
  // folders from it.
  if (collect && complete && CreateFolderTree) {
    if (auto cache = CreateFolderTree(OwnerWnd, Path)) {
      TStringList names;
      for (auto& n : folderNames) names.Add(n);
      cache->SyncChildren(Path, names);
    }
  }
}

bool TMFList::FindNextEntry(HANDLE find, WIN32_FIND_DATAW& data) { return TFolderEnum::SystemFindNext(find, data); }

void TMFList::ReadArchiveFolder() {
  FMask.Assign(FileMask);
  ArcInfoRec entry;
  // When the folder cannot be opened, the list holds only drive entries.
  if (ArcTree && ArcTree->OpenFolder(ArcPath, entry)) {
    auto parent = std::make_unique<TFileBoxItem>();
    parent->Name = L"..";
    parent->Attr = entry.Attributes | FILE_ATTRIBUTE_DIRECTORY;
    // A damaged date leaves Time as the new item had it.
    DosDateTimeToDateTimeChecked(entry.DateTime, parent->Time);
    ApplyFolderLook(*parent, true);
    if (FileTypes) {
      int32_t overlay = 0;
      // The overlay is thrown away; a parent inside an archive shows none.
      FileTypes->GetFolderTypeIcon(L"..", parent->IconIndex, parent->TypeName, overlay, parent->Attr, false);
    }
    ++FolderCount;
    FItems.InsertParent(std::move(parent));

    std::wstring baseName, ext;
    while (ArcTree->NextEntry(entry)) {
      const std::wstring& name = entry.Name;
      // Only the parent entry leads out of a folder; a child that names no single item of
      // this folder is not listed.
      if (name.empty() || name == L"." || name == L".." || name.find_first_of(L"\\/") != std::wstring::npos)
        continue;
      auto item = std::make_unique<TFileBoxItem>();
      item->Attr = entry.Attributes;
      DosDateTimeToDateTimeChecked(entry.DateTime, item->Time);
      if (entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) {
        ApplyFolderLook(*item, false);
        if (FileTypes) {
          item->IconIndex = FileTypes->FolderImage();
          item->TypeName = FileTypes->FolderTypeText();
        }
        item->Name = name;
        ++FolderCount;
        FItems.AddFolder(std::move(item));
      } else {
        SplitAtLastDot(name, baseName, ext);
        TColor color = DefaultColor;
        if (!AcceptFile(name, ext, entry.Attributes, color)) continue;
        item->Name = baseName;
        item->Ext = ext;
        item->Size = entry.Size;
        item->Kind = ikFile;
        item->Color = color;
        item->IconDone = true;
        item->IconIndex = -1;
        item->Pending = (FFilter != 5 ? TFileBoxItem::PendingColor : 0) | (FWantTypes ? TFileBoxItem::PendingIcon : 0);
        TotalSize = AddSize(TotalSize, entry.Size);
        FItems.AddFile(std::move(item));
      }
    }
  }
  AddDriveItems();
  ResolvePending();
}

// ---- Archives as folders ----

bool TMFList::OpenArchive(const std::wstring& fileName) {
  // When there is no opener, or the file will not open as an archive, the list is left as it was.
  // Only after a tree opens is a current archive dropped.
  if (!OpenArcTree) return false;
  std::unique_ptr<TArcFolderSource> tree = OpenArcTree(fileName);
  if (!tree) return false;
  // From inside another archive (Ctrl+G): that one is left first, as a change of folder leaves it.
  if (InArchive) DropArchive();
  const size_t slash = fileName.find_last_of(L"\\/");
  FOwnedArcTree = std::move(tree);
  ArcTree = FOwnedArcTree.get();
  InArchive = true;
  ArcFileName = slash == std::wstring::npos ? fileName : fileName.substr(slash + 1);
  ArcPath.clear();
  // Path becomes the archive's own folder, so DiskPath and the archive's parent listing point at
  // it.
  if (slash != std::wstring::npos) Path = fileName.substr(0, slash + 1);
  Refresh();
  FocusByName(L"");
  return true;
}

bool TMFList::ChangeArchiveFolder(const std::wstring& name) {
  if (!InArchive || !ArcTree) return false;
  // ".." climbs one level. For example, ArcPath "a\b" becomes "a" with "b" focused. At the
  // archive's top it leaves the archive, or only the innermost one when archives are nested.
  if (name == L"..") {
    if (ArcPath.empty()) {
      if (FOuter.empty())
        CloseArchive();
      else
        LeaveInnerArchive();
      return true;
    }
    const size_t slash = ArcPath.rfind(L'\\');
    const std::wstring left = slash == std::wstring::npos ? ArcPath : ArcPath.substr(slash + 1);
    ArcPath = slash == std::wstring::npos ? L"" : ArcPath.substr(0, slash);
    Refresh();
    FocusByName(left);
    return true;
  }
  const std::wstring path = ArcPath.empty() ? name : ArcPath + L"\\" + name;
  ArcInfoRec first;
  // ArcPath changes only after the tree has opened the folder, so a failure leaves the list where
  // it was.
  if (name.empty() || !ArcTree->OpenFolder(path, first)) return false;
  ArcPath = path;
  Refresh();
  FocusByName(L"");
  return true;
}

void TMFList::CloseArchive() {
  // From inside an inner archive: out of the outermost one, onto its file.
  const std::wstring name = FOuter.empty() ? ArcFileName : FOuter.front().ArcFileName;
  DropArchive();
  Refresh();
  FocusByName(name);
}

// Called once as a list leaves an archive, before the archive state is cleared, so the hook still
// sees it.
std::function<void(TMFList& list)> ArchiveLeaveHook;

void TMFList::DropArchive() {
  if (InArchive && ArchiveLeaveHook) ArchiveLeaveHook(*this);
  InArchive = false;
  ArcTree = nullptr;
  FOwnedArcTree.reset();
  ArcFileName.clear();
  ArcPath.clear();
  if (FOuter.empty()) return;
  // The list goes back to the folder on disk, never to the scratch folder of a copy. Every
  // tree is freed before the copies they were read from go, innermost first.
  std::vector<TOuterArchive> outer = std::move(FOuter);
  FOuter.clear();
  Path = outer.front().Path;
  for (auto& o : outer) o.Tree.reset();
  for (auto it = outer.rbegin(); it != outer.rend(); ++it)
    if (it->Release) it->Release();
}

// Pushes the current archive level onto FOuter and opens copy, a file on disk holding the entry,
// as the new level. When the copy will not open, nothing changes.
bool TMFList::OpenInnerArchive(const std::wstring& copy, const std::wstring& entry, std::function<void()> release) {
  if (!InArchive || !ArcTree || !OpenArcTree) return false;
  std::unique_ptr<TArcFolderSource> tree = OpenArcTree(copy);
  if (!tree) return false;
  TOuterArchive outer;
  outer.Tree = std::move(FOwnedArcTree);
  outer.Shown = ArcTree;
  outer.Path = Path;
  outer.ArcFileName = ArcFileName;
  outer.ArcPath = ArcPath;
  outer.Entry = entry;
  // release belongs to the copy, but it is kept with the pushed record because it runs when this
  // inner level is left, after the inner tree is gone.
  outer.Release = std::move(release);
  FOuter.push_back(std::move(outer));
  const size_t slash = copy.find_last_of(L"\\/");
  FOwnedArcTree = std::move(tree);
  ArcTree = FOwnedArcTree.get();
  ArcFileName = slash == std::wstring::npos ? copy : copy.substr(slash + 1);
  ArcPath.clear();
  if (slash != std::wstring::npos) Path = copy.substr(0, slash + 1);
  Refresh();
  FocusByName(L"");
  return true;
}

void TMFList::LeaveInnerArchive() {
  // Needs a non-empty FOuter; ChangeArchiveFolder calls this only when one is there.
  TOuterArchive outer = std::move(FOuter.back());
  FOuter.pop_back();
  // The inner archive's tree goes here, before its copy is released.
  FOwnedArcTree = std::move(outer.Tree);
  ArcTree = outer.Shown;
  Path = outer.Path;
  ArcFileName = outer.ArcFileName;
  ArcPath = outer.ArcPath;
  Refresh();
  FocusByName(outer.Entry);
  // The copy is released only after Refresh has listed the outer archive again.
  if (outer.Release) outer.Release();
}

// The folder on disk: with nested archives it is the outermost archive's folder, never a copy's
// scratch folder.
std::wstring TMFList::DiskPath() const { return FOuter.empty() ? Path : FOuter.front().Path; }

// For example, disk folder "C:\d\", outer archive "a.zip" at ArcPath "sub" and inner "b.zip" at
// its top give "C:\d\a.zip\sub\b.zip\".
std::wstring TMFList::ArchiveDisplayPath() const {
  std::wstring shown = DiskPath();
  for (const auto& o : FOuter) shown += o.ArcFileName + L"\\" + (o.ArcPath.empty() ? L"" : o.ArcPath + L"\\");
  return shown + ArcFileName + L"\\" + (ArcPath.empty() ? L"" : ArcPath + L"\\");
}

void TMFList::FocusByName(const std::wstring& name) {
  int index = IndexOfName(name);
  // A name not found focuses the first item, or nothing when the list is empty.
  ItemIndex = index >= 0 ? index : Count() > 0 ? 0 : -1;
  ScrollIntoView(ItemIndex);
  if (View) {
    View->ItemsChanged(false);
    View->SelectionChanged();
  }
}

// The key under which the system's case-insensitive comparison sees a name: two names compare
// equal exactly when their keys are equal. Empty when the system cannot make one.
static std::string CaseInsensitiveKey(const std::wstring& name) {
  std::string key;
  if (name.empty()) return key;
  const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
  // The first call asks for the size and the second fills the key. A sort key's length is counted
  // in bytes, so the string is sized in bytes and written through a cast.
  int n = LCMapStringW(LOCALE_USER_DEFAULT, flags, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (n <= 0) return key;
  key.resize(static_cast<size_t>(n));
  n = LCMapStringW(LOCALE_USER_DEFAULT, flags, name.data(), static_cast<int>(name.size()),
                   reinterpret_cast<LPWSTR>(key.data()), n);
  key.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return key;
}

void TMFList::LoadDescriptions() {
  std::wstring file = Path + L"DESCRIPT.ION";
  if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  TDescOptions options;
  options.DescHidden = Options.DescHidden;
  options.DescShortRead = Options.DescShortRead;
  options.DescShortWrite = Options.DescShortWrite;
  THanDescMan desc(Path, options);
  // When the folder has no DESCRIPT.ION, or it holds no records, items keep no description.
  if (desc.Count() == 0) return;

  // A big folder asks for every item: the records are found by their keys in one hash table
  // rather than by a search of comparisons per item. The look-up is the descriptions' own:
  // the long name first, then the short name. A name without a key takes the plain look-up.
  std::unordered_map<std::string, int> records;
  bool keyed = true;
  // A single record without a key turns hashing off for every item. emplace keeps the first record
  // of a repeated key.
  for (int r = 0; r < desc.Count() && keyed; ++r) {
    std::string key = CaseInsensitiveKey(desc.Record(r).Name);
    keyed = !key.empty();
    records.emplace(std::move(key), r);
  }
  auto lookUp = [&](const std::wstring& longName, const std::wstring& shortName, std::wstring& text) {
    if (!keyed) return desc.GetDescription(longName, shortName, text);
    text.clear();
    // The short name is tried only when DescShortRead allows it.
    for (const std::wstring* name : {&longName, &shortName}) {
      if (name->empty() || (name == &shortName && !options.DescShortRead)) continue;
      std::string key = CaseInsensitiveKey(*name);
      // A name that cannot be keyed falls back to the plain look-up for this item.
      if (key.empty()) return desc.GetDescription(longName, shortName, text);
      auto it = records.find(key);
      if (it != records.end()) {
        text = desc.Record(it->second).Desc;
        return;
      }
    }
  };

  std::wstring text;
  const int items = FItems.FolderCount() + FItems.FileCount();
  for (int i = 0; i < items; ++i) {
    TFileBoxItem* item = GetItem(i);
    lookUp(ItemName(i), item->ShortName, text);
    if (text.empty()) continue;
    item->Desc = text;
    ++DescCount;
  }
}

void TMFList::AddDriveItems() {
  CurDriveIcon = -1;
  const int32_t at = Options.ShowDrvAtThis;
  // A setting of 0 shows drive entries in both panels; otherwise they appear only in the numbered
  // panel.
  const bool thisPanel = at == 0 || at == PanelNo;
  TErrorModeGuard errorMode;

  if (Options.ShowDrive && thisPanel) {
    const std::wstring freeText = L" " + LoadMessageText(4202);
    const DWORD mask = GetLogicalDrives();
    // The current drive's letter, used to pick CurDriveIcon. A UNC path starts with a backslash,
    // so it never matches a letter.
    const wchar_t current = Path.empty() ? 0 : static_cast<wchar_t>(towupper(Path[0]));
    for (int d = 0; d < 26; ++d) {
      if (!(mask & (1u << d))) continue;
      const wchar_t letter = static_cast<wchar_t>(L'A' + d);
      std::wstring root{letter, L':', L'\\'};
      auto item = std::make_unique<TFileBoxItem>();
      std::wstring label;
      if (FileTypes) {
        FileTypes->GetFolderTypeIcon(root, item->IconIndex, label, item->Overlay, 0, false);
      } else {
        label = GetVolumeLabel(root);
      }
      item->Name = std::wstring(L"[-") + letter + L"-] " + label;
      if (letter == current) CurDriveIcon = item->IconIndex;
      item->Attr = 0;
      item->Time = 0;
      item->Size = -1;
      if (Options.ShowDriveSize) {
        UINT type = GetDriveTypeW(root.c_str());
        int64_t freeBytes = 0, totalBytes = 0;
        if ((type == DRIVE_FIXED || (type == DRIVE_REMOTE && Options.NetDriveSize)) &&
            ReadDiskSpace(root, freeBytes, totalBytes)) {
          item->Size = totalBytes;
          // Size holds the total, and the date column shows free kilobytes with thousands
          // separators.
          item->DateText = FormatThousands(freeBytes / 1024) + freeText;
        }
      }
      item->Color = Options.ItemColorEnable ? Options.DrvColor : DefaultColor;
      item->Kind = ikDrive;
      item->IconDone = true;
      ++DriveCount;
      FItems.AddDrive(std::move(item));
    }
  }

  // The single drive-chooser entry; opening it calls OnDriveChooser instead of changing folder.
  if (Options.ShowDriveItem && thisPanel) {
    auto item = std::make_unique<TFileBoxItem>();
    item->Name = LoadMessageText(4201);
    item->IconIndex = FileTypes ? FileTypes->DriveImage() : -1;
    item->Size = -1;
    item->Kind = ikDrive;
    item->Color = DefaultColor;
    item->IconDone = true;
    ++DriveCount;
    FItems.AddDrive(std::move(item));
  }

  FreeSpace = TotalSpace = 0;
  // A UNC path's space is read only when NetDriveSize allows it.
  if ((Options.NetDriveSize || !IsUncPath(Path)) && !Path.empty()) {
    int64_t freeBytes = 0, totalBytes = 0;
    if (ReadDiskSpace(Path, freeBytes, totalBytes)) {
      // Keeps total at least as large as free, and turns a negative free value into zeros for
      // both.
      if (totalBytes < freeBytes) totalBytes = freeBytes;
      if (freeBytes < 0) freeBytes = totalBytes = 0;
      FreeSpace = freeBytes;
      TotalSpace = totalBytes;
    }
  }
}

void TMFList::ResolvePending() {
  // Only colour and description sorting need pending values before comparing; any other sort
  // leaves them for painting and the icon thread.
  const bool colors = SortKey == skColor && FFilter != 5;
  const bool types = SortKey == skDesc;
  if (!colors && !types) return;
  for (int i = 0; i < FItems.FileCount(); ++i) {
    TFileBoxItem& item = *FItems.GetFile(i);
    if (colors && (item.Pending & TFileBoxItem::PendingColor)) ResolveColor(item);
    if (types && (item.Pending & TFileBoxItem::PendingIcon) && !ResolveType(item, ShowIcons))
      item.IconDone = false;
  }
}

// ---- Rereading ----

void TMFList::Reread() {
  ShowHourglass();
  BeginUpdate();
  const std::wstring oldPath = Path, oldArcPath = ArcPath;
  const bool oldInArchive = InArchive;
  const int oldIndex = ItemIndex;
  // The focused name is kept in lower case so the focus can be found again after the reread.
  const std::wstring oldName = oldIndex >= 0 && oldIndex < Count() ? LowerCase(ItemName(oldIndex)) : L"";

  std::vector<std::wstring> selected;
  // Selection on drive entries is not carried over.
  for (int i : SelectedIndexes())
    if (GetItem(i)->Kind != ikDrive) selected.push_back(ItemName(i));

  Refresh();

  if (!selected.empty()) {
    // Each name takes the first unselected item of that name, so the selection is numbered
    // again in its old order whatever the new sort order is.
    std::unordered_map<std::wstring, std::vector<int>> byName;
    const int items = FItems.FolderCount() + FItems.FileCount();
    for (int i = 0; i < items; ++i)
      if (!IsParentItem(*GetItem(i))) byName[UpperCase(ItemName(i))].push_back(i);
    for (const auto& name : selected) {
      auto it = byName.find(UpperCase(name));
      if (it == byName.end()) continue;
      for (int i : it->second) {
        if (GetItem(i)->SelOrder == 0 && SameTextI(ItemName(i), name)) {
          SetSelected(i, true);
          break;
        }
      }
    }
  }

  // Fallbacks for a folder that is gone, in order: a renamed or surviving folder above it, then
  // its root, then C:\; each step is taken only if the one before failed to list.
  if (PathNotFound && !InArchive) {
    const std::wstring found = FolderAfterLoss(*this, Path);
    if (!found.empty()) {
      Path = found;
      Refresh();
    }
    std::wstring root = ExtractPathRoot(Path);
    if (PathNotFound && !root.empty() && FolderExists(root)) {
      Path = root;
      Refresh();
    }
    if (PathNotFound) {
      Path = L"C:\\";
      Refresh();
    }
    // A move away from the lost folder goes into the history once.
    FolderHistory.push_back(Path);
  }

  // The same folder means the same disk path, the same archive state and, inside an archive, the
  // same archive folder.
  const bool samePath = SameTextI(Path, oldPath) && InArchive == oldInArchive && (!InArchive || SameTextI(ArcPath, oldArcPath));
  // In the same folder a list that had no focus keeps none; otherwise the focus goes back to
  // its item, or to its old place, or to the first item.
  ItemIndex = -1;
  if (Count() > 0 && !(samePath && oldIndex < 0)) {
    if (samePath) {
      for (int i = 0; i < Count() && ItemIndex < 0; ++i)
        if (LowerCase(ItemName(i)) == oldName) ItemIndex = i;
      // When the name is gone, the focus stays at its old place if that place still exists.
      if (ItemIndex < 0 && oldIndex < Count()) ItemIndex = oldIndex;
    }
    if (ItemIndex < 0) ItemIndex = 0;
  }
  ScrollIntoView(ItemIndex);
  EndUpdate();
  RefreshHoverHint();
  RestoreCursor();
}

void TMFList::SystemRefresh() {
  BeginUpdate();
  StopWorkers();
  // File types are reloaded before the reread, so the new listing uses them.
  if (FileTypes) FileTypes->Load();
  Reread();
  EndUpdate();
  // Posted, not sent, so the other panel rereads after this one has finished.
  if (MainWnd) PostMessageW(MainWnd, WM_REREADOTHER, static_cast<WPARAM>(PanelNo), 0);
}
