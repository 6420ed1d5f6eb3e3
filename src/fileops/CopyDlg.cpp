#include "fileops/CopyDlg.h"

#include <shellapi.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <map>

#include "panels/MCDTree.h"
#include "foundation/FileIO.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "framework/FileIdentity.h"
#include "framework/FolderEnum.h"
#include "framework/Handles.h"
#include "framework/TextCompare.h"
#include "fileops/frmTgt.h"
#include "panels/MDescMan.h"
#include "panels/Commands.h"
#include "panels/PanelView.h"
#include "panels/MFList.h"
#include "panels/ProcessDone.h"
#include "framework/UserFiles.h"

int64_t TCopyMoveForm::LastSpeedSeconds = 0;

namespace {
std::wstring Fill(const std::wstring& text, const std::wstring& a, const std::wstring& b = L"") {
  return FormatText(text, {a, b});
}

std::wstring FilePart(const std::wstring& path) { return PathFilePart(path); }
std::wstring FolderPart(const std::wstring& path) { return PathFolderPart(path); }

// The file's index on its volume alone: what the identity holds besides the volume.
bool FileIndex(const std::wstring& path, LONGLONG& index) {
  TFileHandle h = OpenForAttributes(path);
  if (!h) return false;
  IO_STATUS_BLOCK io{};
  FILE_INTERNAL_INFORMATION info{};
  if (!NT_SUCCESS(NtQueryInformationFile(h.get(), &io, &info, sizeof info, FileInternalInformation))) return false;
  index = info.IndexNumber.QuadPart;
  return true;
}
std::wstring LinkDestination(const std::wstring& path);
// The identities ia of path a and ib of path b are one file's. Where the index matches and
// the volume's serial number does not, that is not yet taken for two files: this platform can
// report a second serial for one folder for a moment (while it sets up a drive), so the two
// paths' final names decide, and failing that both identities read once more.
bool SameIdentityAt(const std::wstring& a, const BY_HANDLE_FILE_INFORMATION& ia, const std::wstring& b,
                    const BY_HANDLE_FILE_INFORMATION& ib) {
  if (SameIdentity(ia, ib)) return true;
  if (ia.nFileIndexHigh != ib.nFileIndexHigh || ia.nFileIndexLow != ib.nFileIndexLow) return false;
  const std::wstring finalA = LinkDestination(a);
  if (!finalA.empty() && SamePath(finalA, LinkDestination(b))) return true;
  BY_HANDLE_FILE_INFORMATION ra, rb;
  return FileIdentity(a, ra) && FileIdentity(b, rb) && SameIdentity(ra, rb);
}
// Two paths name the same file or folder: the same path, or the same identity.
bool SameEntry(const std::wstring& a, const std::wstring& b) {
  if (SamePath(a, b)) return true;
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return FileIdentity(a, ia) && FileIdentity(b, ib) && SameIdentityAt(a, ia, b, ib);
}

bool IsLink(DWORD attr) { return (attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// A junction at link (made here as an empty folder) leading to the folder dest; false, with
// nothing left behind, when the system refuses it.
bool MakeJunction(const std::wstring& link, const std::wstring& dest) {
  if (dest.size() > 4000 || !ufs::CreateDirectoryW(link.c_str(), nullptr)) return false;
  bool ok = false;
  {
    TFileHandle h(ufs::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (h) {
      // A mount-point block: tag, data length, then the substitute name ("\??\" and the
      // path) and an empty print name, each closed by a null.
      const std::wstring sub = L"\\??\\" + dest;
      const size_t subBytes = sub.size() * sizeof(wchar_t);
      const size_t dataBytes = 8 + subBytes + 2 * sizeof(wchar_t);
      std::vector<BYTE> block(8 + dataBytes, 0);
      auto put16 = [&](size_t at, size_t v) {
        block[at] = static_cast<BYTE>(v & 0xFF);
        block[at + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
      };
      const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
      memcpy(block.data(), &tag, sizeof tag);
      put16(4, dataBytes);
      put16(8, 0);                               // substitute name: offset
      put16(10, subBytes);                       // and length
      put16(12, subBytes + sizeof(wchar_t));     // print name: offset, length 0
      memcpy(block.data() + 16, sub.data(), subBytes);
      DWORD got = 0;
      ok = ufs::DeviceIoControl(h.get(), FSCTL_SET_REPARSE_POINT, block.data(), static_cast<DWORD>(block.size()),
                                nullptr, 0, &got, nullptr) != FALSE;
    }
  }
  if (ok && IsFolderLink(link)) return true;
  ufs::RemoveDirectoryW(link.c_str());
  return false;
}

// Renames a folder, or a folder link itself (never what it leads to), on one drive.
bool RenameEntry(const std::wstring& from, const std::wstring& to) {
  if (IsFolderLink(from)) return RenameFolderLink(from, to);
  return ufs::MoveFileExW(from.c_str(), to.c_str(), 0) != FALSE;
}

// Where a folder link leads, as the system resolves it; empty when it cannot be told.
std::wstring LinkDestination(const std::wstring& path) {
  TFileHandle h(ufs::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return L"";
  std::vector<wchar_t> buf(MAX_PATH * 4);
  DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  if (n == 0 || n >= buf.size()) return L"";
  std::wstring dest(buf.data(), n);
  if (dest.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + dest.substr(8);
  if (dest.rfind(L"\\\\?\\", 0) == 0) dest = dest.substr(4);
  return dest;
}

// Whether the folder outer is path itself or one of the folders on path's way to its root,
// judged by the file system's identity of each folder (volume and index), never by spelling:
// another drive letter onto the same folder, a short name, or a link on the way (followed to
// where it leads, and that place's own way up) are all seen through. depth bounds links that
// lead into each other.
bool HoldsByIdentity(const std::wstring& outerPath, const BY_HANDLE_FILE_INFORMATION& outer, const std::wstring& path,
                     int depth = 0) {
  std::wstring p = ExcludeTrailingBackslashKeepRoot(path);
  for (int steps = 0; !p.empty() && steps < 512; ++steps) {
    BY_HANDLE_FILE_INFORMATION here;
    if (FileIdentity(p, here) && SameIdentityAt(outerPath, outer, p, here)) return true;
    DWORD attr = ufs::GetFileAttributesW(p.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && IsLink(attr) && depth < 16) {
      std::wstring dest = LinkDestination(p);
      if (!dest.empty() && !SamePath(dest, p) && HoldsByIdentity(outerPath, outer, dest, depth + 1)) return true;
    }
    std::wstring parent = ExcludeTrailingBackslashKeepRoot(ExtractParentDir(p));
    if (parent.empty() || SamePath(parent, p)) break;
    p = parent;
  }
  return false;
}
// The folder outer is the folder inner or holds it, at any depth, by the file system's identity.
bool FolderHolds(const std::wstring& outer, const std::wstring& inner) {
  BY_HANDLE_FILE_INFORMATION o;
  const std::wstring outerPath = ExcludeTrailingBackslashKeepRoot(outer);
  if (!FileIdentity(outerPath, o)) return false;
  return HoldsByIdentity(outerPath, o, inner);
}

// The folder's path with long names where it can be told; else as given.
std::wstring LongFolderPath(const std::wstring& folder) {
  std::vector<wchar_t> buf(MAX_PATH * 4);
  DWORD n = GetLongPathNameW(folder.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
  return n > 0 && n < buf.size() ? std::wstring(buf.data(), n) : folder;
}

// Whether the folder with identity inner is the folder outer or lies anywhere below it, found by
// walking outer's tree (links are not entered, as a copy does not enter them). This sees what
// no path can show: a drive letter whose root is a folder deep inside outer. The two volume
// serial numbers are no reason to skip the walk: where drive letters are folders of one host
// file system, each letter reports its own serial for the folders below its root, so a letter
// whose root lies inside outer differs from outer's own although outer holds it; a folder
// still has one identity whichever letter reaches it, so the walk finds it all the same.
// The walk compares each folder's index on its volume first and asks for the whole identity
// only where the index is inner's: the index costs an open, the volume's serial number a round
// trip to the platform's mount manager as well (where drives are folders of a host file
// system, asking every folder for it made the walk four times as long as a bare listing).
bool TreeHoldsByIdentity(const std::wstring& outer, const std::wstring& inner) {
  BY_HANDLE_FILE_INFORMATION i;
  const std::wstring innerPath = ExcludeTrailingBackslashKeepRoot(inner);
  if (!FileIdentity(innerPath, i)) return false;
  const LONGLONG innerIndex = static_cast<LONGLONG>((static_cast<ULONGLONG>(i.nFileIndexHigh) << 32) | i.nFileIndexLow);
  std::vector<std::wstring> pending{IncludeTrailingBackslash(outer)};
  for (size_t seen = 0; !pending.empty() && seen < 1000000; ++seen) {
    std::wstring folder = std::move(pending.back());
    pending.pop_back();
    const std::wstring path = ExcludeTrailingBackslashKeepRoot(folder);
    LONGLONG index = 0;
    // Where the index cannot be told alone, the whole identity decides.
    BY_HANDLE_FILE_INFORMATION here;
    if ((!FileIndex(path, index) || index == innerIndex) && FileIdentity(path, here) &&
        SameIdentityAt(path, here, innerPath, i))
      return true;
    for (const TFolderEntry& e : ListFolderEntries(folder))
      if ((e.Attr & FILE_ATTRIBUTE_DIRECTORY) && !IsLink(e.Attr)) pending.push_back(folder + e.Name + L"\\");
  }
  return false;
}

std::wstring DateText(TDateTime t) {
  int y, mo, d, h, mi, s, ms;
  if (!DecodeDateTime(t, y, mo, d, h, mi, s, ms)) return L"";
  wchar_t buf[32];
  swprintf(buf, 32, L"%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

using TEntry = TFolderEntry;
std::vector<TEntry> ListFolder(const std::wstring& folder, DWORD* error = nullptr) {
  return ListFolderEntries(folder, error);
}

// Counts the files below a folder and adds their sizes; links are not entered.
void WalkFolderSize(const std::wstring& folder, int32_t& files, int64_t& size) {
  TFolderEnum walk(folder, TFolderEnum::Recursive | TFolderEnum::LargeFetch);
  for (const WIN32_FIND_DATAW& fd : walk) {
    if (!TFolderEnum::IsFolderData(fd) && !(fd.dwFileAttributes & 0x08)) {
      ++files;
      size += GetFindDataSize(fd);
    }
  }
}
}  // namespace

// ---- The window ----

TCopyMoveForm::TCopyMoveForm(TComponent* owner)
    : TProgressForm(owner, RGB(91, 174, 223), RGB(230, 243, 251), RGB(136, 204, 51), RGB(204, 255, 51), true) {
  ShowDelay = 250;
}

TCopyMoveForm::~TCopyMoveForm() = default;

bool TCopyMoveForm::NameLeavesFolder(const std::wstring& name, const std::wstring& targetName) const {
  if (!targetName.empty() && !IsNameInFolder(targetName)) return true;
  if (SingleSourceFolder) return !IsNameInFolder(name);
  // A full path: rooted, and naming an entry of its folder.
  return ExtractPathRoot(name).empty() || !IsNameInFolder(FilePart(name));
}

bool TCopyMoveForm::AddItem(const std::wstring& name, const std::wstring& shortName, int32_t fileCount, int32_t attr,
                            TDateTime date, int64_t size, const std::wstring& targetName) {
  auto item = std::make_unique<TCopyItem>();
  item->Name = name;
  item->ShortName = shortName;
  item->TargetName = targetName;
  item->Attr = attr;
  item->Date = date;
  item->Size = size;
  item->FileCount = fileCount;
  if (NameLeavesFolder(name, targetName)) return false;
  std::wstring path = SingleSourceFolder ? SourceFolder + name : name;
  if ((attr & FILE_ATTRIBUTE_DIRECTORY) && IsFolderLink(path)) {
    // A link is one entry of its own: what it points to is neither counted nor copied.
    item->FileCount = 0;
    item->Size = 0;
  } else if (fileCount <= 0) {
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    int32_t files = 0;
    int64_t bytes = 0;
    WalkFolderSize(IncludeTrailingBackslash(path), files, bytes);
    item->FileCount = files;
    item->Size = bytes;
    SetCursor(old);
  }
  FTotalBytes += item->Size;
  FTotalFiles += item->FileCount;
  FItems.push_back(std::move(item));
  return true;
}

void TCopyMoveForm::GetDoneList(std::wstring& text) const {
  text.clear();
  for (const auto& item : FItems) {
    if (!item->Done) continue;
    if (!text.empty()) text += L"\r";
    text += item->Name;
  }
}

int TCopyMoveForm::Execute() { return TOperationForm::Execute() != 0 ? 1 : 0; }

TMCDTreeMan* TCopyMoveForm::TreeOf(const std::wstring& path) {
  std::wstring root = ExcludeTrailingBackslash(ExtractPathRoot(path));
  for (const auto& tree : FTrees)
    if (SameTextI(tree->Root, root)) return tree.get();
  FTrees.push_back(std::make_unique<TMCDTreeMan>(FHandle, path));
  return FTrees.back().get();
}

void TCopyMoveForm::SetFolderFlags() {
  FSameRoot = SamePathRoot(SourceFolder, TargetFolder);
  // One folder by another spelling (a short name, another drive letter) is still one folder.
  FSameFolder = SameEntry(SourceFolder, TargetFolder);
  FMoveByRename = !IsCopy && FSameRoot;
}

void TCopyMoveForm::TimeIo(bool start) {
  if (!Options.ShowCopySpeed) return;
  LARGE_INTEGER now, freq;
  QueryPerformanceCounter(&now);
  if (start) {
    FIoStart = now;
  } else {
    QueryPerformanceFrequency(&freq);
    FIoSeconds += static_cast<double>(now.QuadPart - FIoStart.QuadPart) / static_cast<double>(freq.QuadPart);
  }
}

// ---- The run ----

void TCopyMoveForm::RunOperation() {
  OperationName = LoadMessageText(IsCopy ? 4113 : 4114);
  SetCaption(OperationName);
  FIoSeconds = 0;
  SourceChanged = TargetChanged = false;
  FRemoveReadOnly = false;
  FContainsTarget = false;
  ResetRunState();
  Pump();
  SourceFolder = IncludeTrailingBackslash(SourceFolder);
  TargetFolder = IncludeTrailingBackslash(TargetFolder);
  if (SingleSourceFolder) SetFolderFlags();
  FTrees.clear();
  FBytesDone = FFileDone = FBytesWritten = 0;
  FFilesStarted = 0;
  FFilesTotal = FTotalFiles;
  FBytesTotal = FTotalBytes;
  FSameAnswer = snYes;
  FMergeAnswer = fmYes;
  FMovedHere.clear();
  FMadeHere.clear();
  BeginTitle();
  if (LowColorScreen) {
    FileBar->SetGradientBar(false);
    TotalBar->SetGradientBar(false);
  }
  FModalResult = mrNone;
  FBesideDepth = 0;
  UpdateSeconds = 0;
  FLastPaint = FLastPump = 0;
  FBuffer.assign(0x80000, 0);
  FBlockSize = GetSystemMetrics(SM_SLOWMACHINE) ? 0x40000 : 0x80000;
  if (SingleSourceFolder && !FItems.empty()) {
    UINT type = GetDriveTypeW(ExtractPathRoot(SourceFolder).c_str());
    if (type == DRIVE_REMOVABLE) FBlockSize = 0x10000;
    if (type == DRIVE_CDROM) FRemoveReadOnly = Options.CDRemRAttr;
  }

  bool stop = false;
  for (auto& owned : FItems) {
    TCopyItem& item = *owned;
    FCurrentTop = &item;
    int32_t startedBefore = FFilesStarted;
    std::wstring fullName = item.Name;
    const bool refused = NameLeavesFolder(fullName, item.TargetName);
    if (!SingleSourceFolder) {
      SourceFolder = FolderPart(fullName);
      item.Name = FilePart(fullName);
      SetFolderFlags();
      FRemoveReadOnly = false;
      UINT type = GetDriveTypeW(ExtractPathRoot(SourceFolder).c_str());
      FBlockSize = type == DRIVE_REMOVABLE ? 0x10000 : 0x40000;
      if (type == DRIVE_CDROM) FRemoveReadOnly = Options.CDRemRAttr;
    }
    std::wstring targetName = item.TargetName.empty() ? item.Name : item.TargetName;
    if (refused) {
      // Whoever added it, an item never names a place outside its folders.
      FBytesDone += item.Size;
      if (!AskError(ErrorText(item.Name + (item.TargetName.empty() ? L"" : L" -> " + item.TargetName),
                                    ERROR_INVALID_NAME)))
        stop = true;
    } else if (IsCaseRename(SourceFolder + item.Name, TargetFolder + targetName)) {
      ShowCopyNames(L"", item);
      UpdateCopyProgress();
      if (StopCheck() || !RenameCase(item, SourceFolder + item.Name, TargetFolder + targetName)) stop = true;
      FFilesStarted = std::max(FFilesStarted, startedBefore + item.FileCount);
    } else if ((item.Attr & FILE_ATTRIBUTE_DIRECTORY) && IsFolderLink(SourceFolder + item.Name)) {
      ShowCopyNames(L"", item);
      UpdateCopyProgress();
      if (StopCheck() || !CopyLinkItem(item)) stop = true;
    } else if (item.Attr & FILE_ATTRIBUTE_DIRECTORY) {
      ShowCopyNames(L"", item);
      UpdateCopyProgress();
      // Never copy a folder into itself or below itself: refused before anything is written.
      // The spelling of the paths is not enough: the target may reach the folder through
      // another drive letter, a short name or a link, so every folder on the target's way up
      // is compared with the source by the file system's identity too.
      if (IsSameOrSubPath(SourceFolder, TargetFolder, item.Name, false) || SameEntry(SourceFolder, TargetFolder) ||
          FolderHolds(SourceFolder + item.Name, TargetFolder + targetName) ||
          TreeHoldsByIdentity(SourceFolder + item.Name, TargetFolder)) {
        FContainsTarget = true;
        std::wstring text = Fill(LoadMessageText(10527), OperationName) + L"\r\r" + LoadMessageText(10510) +
                            L": <P>" + SourceFolder + L"<>\r" + LoadMessageText(10511) + L": <P>" + TargetFolder +
                            L"<>\r" + LoadMessageText(3004) + L": <P>" + item.Name + L"<>";
        FBytesDone += item.Size;
        if (!AskError(text)) stop = true;
      } else if (FMoveByRename) {
        const int failures = FFailures;
        if (MoveFolderSameDrive(item))
          item.Done = FFailures == failures;
        else
          stop = true;
      } else {
        std::wstring beside;
        int r = CreateTargetFolder(TargetFolder + targetName, &beside);
        if (r == 0) {
          stop = true;
        } else if (r == 2) {
          FBytesDone += item.Size;
        } else if (r == 1 && !beside.empty()) {
          int failures = FFailures;
          ++FBesideDepth;
          bool ok = CopyFolderRecursive(item.Name + L"\\", FilePart(beside) + L"\\");
          --FBesideDepth;
          bool replaced = false;
          if (!FinishReplace(beside, TargetFolder + targetName, ok, failures, &replaced)) stop = true;
          item.Done = item.Written = replaced;
        } else if (r == 1) {
          const int failures = FFailures;
          if (CopyFolderRecursive(item.Name + L"\\", targetName + L"\\")) {
            // Something inside passed over after an error: the folder is not done.
            item.Written = true;
            item.Done = FFailures == failures;
          } else {
            stop = true;
          }
        }
      }
      FFilesStarted = std::max(FFilesStarted, startedBefore + item.FileCount);
    } else if (!CopyOneFile(L"", L"", item)) {
      stop = true;
    } else {
      item.Done = true;
    }
    if (!SingleSourceFolder) item.Name = fullName;
    if ((item.Done || (item.Written && !IsCopy)) && (!IsCopy || !SingleSourceFolder || FContainsTarget))
      SourceChanged = true;
    if (stop) {
      if (FModalResult == mrNone) FModalResult = mrCancel;
      break;
    }
  }
  FCurrentTop = nullptr;
  FBuffer.clear();
  FBuffer.shrink_to_fit();
  if (FModalResult != mrNone) FModalResult = 1;
  FTrees.clear();  // each cache writes its file as it goes
  PaintProgressNow();  // the last figures, without showing a window the run did without
  CarryDescriptions();
  EndTitle();
}

bool TCopyMoveForm::IsCaseRename(const std::wstring& source, const std::wstring& target) const {
  if (!FMoveByRename || !FSameFolder) return false;
  const std::wstring from = FilePart(source), to = FilePart(target);
  return from != to && SameTextI(from, to) && SameEntry(source, target);
}

bool TCopyMoveForm::RenameCase(TCopyItem& item, const std::wstring& source, const std::wstring& target) {
  // The new name in the source's own folder, whichever spelling the target folder has.
  const std::wstring renamed = FolderPart(source) + FilePart(target);
  TimeIo(true);
  std::wstring leftAt;
  const bool ok = RenameInFolder(source, renamed, &leftAt);
  const DWORD error = ok ? 0 : GetLastError();
  TimeIo(false);
  FBytesDone += item.Size;
  if (!ok) {
    FlushProgress();
    std::wstring text = Fill(LoadMessageText(10526), source, renamed) + L"\r\r" + SystemErrorText(error);
    // It could not be given its name back: it stands under the temporary one, which is said.
    if (!leftAt.empty()) {
      SourceChanged = true;
      text = FormatText(LoadMessageText(10563), {source, leftAt}) + L"\r\r" + SystemErrorText(error);
    }
    return AskError(text);
  }
  if (item.Attr & FILE_ATTRIBUTE_DIRECTORY) SourceTree()->RenameFolder(source, renamed);
  TargetChanged = true;
  item.Done = item.Written = true;
  return true;
}

bool TCopyMoveForm::MovedHere(const std::wstring& path) const {
  if (IsCopy) return false;
  const std::wstring given = UpperCase(ExcludeTrailingBackslash(path));
  const std::wstring full = UpperCase(ExcludeTrailingBackslash(LongFolderPath(path)));
  for (const std::wstring* key : {&given, &full}) {
    if (FMovedHere.count(*key) || FMadeHere.count(*key)) return true;
    for (size_t at = key->find(L'\\'); at != std::wstring::npos; at = key->find(L'\\', at + 1))
      if (FMadeHere.count(key->substr(0, at))) return true;
    const std::wstring below = *key + L"\\";
    for (const std::set<std::wstring>* set : {&FMovedHere, &FMadeHere}) {
      auto it = set->lower_bound(below);
      if (it != set->end() && it->compare(0, below.size(), below) == 0) return true;
    }
  }
  return false;
}

void TCopyMoveForm::NoteMadeHere(const std::wstring& folder) {
  if (!IsCopy) FMadeHere.insert(UpperCase(ExcludeTrailingBackslash(folder)));
}

void TCopyMoveForm::RenameMadeHere(const std::wstring& from, const std::wstring& to) {
  if (IsCopy) return;
  const std::wstring oldKey = UpperCase(ExcludeTrailingBackslash(from)), newKey = UpperCase(ExcludeTrailingBackslash(to));
  for (std::set<std::wstring>* set : {&FMovedHere, &FMadeHere}) {
    std::vector<std::wstring> moved;
    for (auto it = set->lower_bound(oldKey); it != set->end() && it->compare(0, oldKey.size(), oldKey) == 0;) {
      if (it->size() == oldKey.size() || (*it)[oldKey.size()] == L'\\') {
        moved.push_back(newKey + it->substr(oldKey.size()));
        it = set->erase(it);
      } else {
        ++it;
      }
    }
    set->insert(moved.begin(), moved.end());
  }
  FMadeHere.insert(newKey);
}

bool TCopyMoveForm::ReplaceWouldTakeSource(const std::wstring& existing) const {
  // The folder in the way is the source, or holds it, by whatever route it is reached.
  std::wstring source = ExcludeTrailingBackslashKeepRoot(SourceFolder);
  if (FCurrentTop) source = SourceFolder + FCurrentTop->Name;
  return FolderHolds(existing, source) || TreeHoldsByIdentity(existing, source);
}

std::function<bool(TFileHandle&)> TCopyMoveForm::CloseTarget = [](TFileHandle& h) { return CloseChecked(h); };

void TCopyMoveForm::DropIncomplete(TFileHandle& out, const std::wstring& writePath, const std::wstring& target,
                                   bool resuming) {
  if (resuming) {
    // The target had its first part before this run: it gets back its length, time and
    // attributes, so a cancel or an error costs it nothing.
    if (!out)
      out.reset(ufs::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER at;
    at.QuadPart = FResumeOffset;
    if (out && SetFilePointerEx(out.get(), at, nullptr, FILE_BEGIN)) ufs::SetEndOfFile(out.get());
    if (out) ufs::SetFileTime(out.get(), nullptr, nullptr, &FResumeWriteTime);
    out.reset();
    ufs::SetFileAttributesW(target.c_str(), FResumeAttr);
    return;
  }
  out.reset();
  bool remove = true;
  // Inside a new tree beside a folder it replaces, the one question about the whole tree
  // decides for the half file too (FinishReplace): it is neither asked about nor deleted here.
  if (Options.ErrorFileNotDelete && IsCopy && FBesideDepth > 0) return;
  if (Options.ErrorFileNotDelete) {
    // The question names the file it deletes or keeps: the one this run wrote.
    FlushProgress();
    remove = AskYesNo(Fill(LoadMessageText(10518), OperationName, writePath), true);
  }
  if (remove) ufs::DeleteFileW(writePath.c_str());
}

bool TCopyMoveForm::StopCheck() { return CheckCancel(FBytesTotal > 0 && FBytesDone >= FBytesTotal); }

bool TCopyMoveForm::FileDone(const TCopyItem& item) {
  FBytesDone += item.Size - FFileDone;
  FFileDone = item.Size;
  return true;
}

bool TCopyMoveForm::AskError(const std::wstring& text) {
  ++FFailures;
  return AskSkipOnError(text);
}

bool TCopyMoveForm::ErrorQuestion(const std::wstring& text) {
  bool go = AskError(text);
  if (FFileSize > FFileDone) FBytesDone += FFileSize - FFileDone;
  FFileDone = FFileSize;
  return go;
}

bool TCopyMoveForm::CopyOneFile(const std::wstring& sourcePrefix, const std::wstring& targetPrefix,
                                TCopyItem& item) {
  std::wstring source = SourceFolder + sourcePrefix + item.Name;
  const std::wstring& tp = targetPrefix.empty() ? sourcePrefix : targetPrefix;
  std::wstring target = TargetFolder + tp + (item.TargetName.empty() ? item.Name : item.TargetName);
  FResumeOffset = 0;
  ++FFilesStarted;
  FFilesTotal = std::max(FFilesTotal, FFilesStarted);
  FBytesTotal = std::max(FBytesTotal, FBytesDone + item.Size);
  FFileSize = item.Size;
  ShowCopyNames(sourcePrefix, item);
  FFileDone = 0;
  UpdateCopyProgress();
  // A press of Cancel that lands while the file starts is asked about like any other.
  if (StopCheck()) return false;

  // A move on one drive is a rename. Most targets are not there yet: the rename is tried at
  // once, and only what is in the way goes through the same-name rules. One drive letter over
  // several file systems cannot rename: such a file is copied and its source deleted.
  bool moved = false;
  DWORD moveError = 0;
  // A file moved onto itself through another spelling of its folder (a short name): nothing
  // is done, and it keeps everything it had, its description too.
  if (FMoveByRename && FSameFolder && item.TargetName.empty() && SameEntry(source, target)) return FileDone(item);
  if (FMoveByRename) {
    TimeIo(true);
    moved = ufs::MoveFileExW(source.c_str(), target.c_str(), 0) != FALSE;
    moveError = moved ? 0 : GetLastError();
    TimeIo(false);
  }
  if (FMoveByRename && moveError != ERROR_NOT_SAME_DEVICE) {
    if (!moved && (moveError == ERROR_ALREADY_EXISTS || moveError == ERROR_FILE_EXISTS)) {
      TSameNameResult r = CheckSameName(source, target, nullptr, item, sourcePrefix, tp);
      if (r == snrStop) return false;
      if (r == snrSkip || r == snrSameFile) {
        ++FPassedOver;
        return FileDone(item);
      }
      TimeIo(true);
      // Replacing, the old file goes only as the new one takes its place.
      if (r == snrReplace) {
        moved = SwapInFile(source, target, moveError);
      } else {
        moved = ufs::MoveFileExW(source.c_str(), target.c_str(), 0) != FALSE;
        moveError = moved ? 0 : GetLastError();
      }
      TimeIo(false);
    }
    if (moved) {
      item.Written = true;
      FMovedHere.insert(UpperCase(target));
      TargetChanged = SourceChanged = true;
      return FileDone(item);
    }
    return ErrorQuestion(Fill(LoadMessageText(10517), source));
  }

  TimeIo(true);
  // A moved source is held from before its first byte is read until its delete, and nobody can
  // write it meanwhile: the delete takes only the bytes that were copied. One that another
  // program has open for writing is still copied, then kept.
  TFileHandle in, link;
  DWORD heldError = 0;
  if (!IsCopy) {
    in.reset(OpenToMoveOut(source, FILE_FLAG_SEQUENTIAL_SCAN, link));
    heldError = in ? 0 : GetLastError();
  }
  const bool held = static_cast<bool>(in);
  if (!held)
    in.reset(ufs::CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  DWORD openError = GetLastError();
  TimeIo(false);
  if (!in) return ErrorQuestion(ErrorText(source, openError));
  LARGE_INTEGER size{};
  if (GetFileSizeEx(in.get(), &size) && size.QuadPart != item.Size) {
    FBytesTotal += size.QuadPart - item.Size;
    item.Size = size.QuadPart;
    FFileSize = item.Size;
    ShowCopyNames(sourcePrefix, item);
  }
  // Most targets do not exist yet: creating the file at once spares a look at the target per
  // file. When anything is in the way, the same-name rules decide.
  TFileHandle out;
  TimeIo(true);
  out.reset(ufs::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  DWORD createError = GetLastError();
  TimeIo(false);
  bool createdNew = static_cast<bool>(out);
  // The file this run writes: the target, or a new file beside the one it replaces.
  std::wstring writePath = target;
  bool replacing = false;
  // Appending the rest of a file whose first part is already there: an incomplete run puts the
  // target back as it was (DropIncomplete), never deletes it.
  bool resuming = false;
  if (!out) {
    TSameNameResult r = CheckSameName(source, target, in.get(), item, sourcePrefix, tp);
    if (r == snrStop) return false;
    // Nothing is written: a file copied onto itself, or one passed over.
    if (r == snrSkip || r == snrSameFile) {
      ++FPassedOver;
      return FileDone(item);
    }
    TimeIo(true);
    if (FResumeOffset > 0) {
      out.reset(ufs::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
      LARGE_INTEGER at;
      at.QuadPart = FResumeOffset;
      if (out && SetFilePointerEx(in.get(), at, nullptr, FILE_BEGIN) &&
          SetFilePointerEx(out.get(), at, nullptr, FILE_BEGIN)) {
        FFileDone = FResumeOffset;
        FBytesDone += FResumeOffset;
      } else {
        out.reset();
      }
      resuming = static_cast<bool>(out);
      if (!out) {
        createError = GetLastError();
        ufs::SetFileAttributesW(target.c_str(), FResumeAttr);
      }
    } else {
      // The old file stays as it is until its replacement is complete: a cancel, a read error
      // or a full disk on the way never costs it.
      replacing = r == snrReplace;
      out.reset(CreateOutputFile(target, replacing, writePath, createError));
      createdNew = static_cast<bool>(out);
    }
    TimeIo(false);
  }
  if (!out) {
    in.reset();
    link.reset();
    return ErrorQuestion(ErrorText(target, createError));
  }
  // From here on this run owns the target: an incomplete one is removed.
  FILETIME created{}, accessed{}, written{};
  GetFileTime(in.get(), &created, &accessed, &written);
  bool failed = false, readFailed = false;
  DWORD error = 0;
  while (FFileDone < item.Size && FModalResult == mrNone) {
    DWORD got = 0, put = 0;
    TimeIo(true);
    BOOL readOk = ufs::ReadFile(in.get(), FBuffer.data(), FBlockSize, &got, nullptr);
    if (!readOk) error = GetLastError();
    // A read of nothing before the end (the source shrank) ends the copy as a failed read.
    if (readOk && got == 0) error = ERROR_HANDLE_EOF;
    readFailed = error != 0;
    BOOL writeOk = readOk && got > 0 && ufs::WriteFile(out.get(), FBuffer.data(), got, &put, nullptr);
    if (readOk && got > 0 && (!writeOk || put != got)) error = writeOk ? ERROR_DISK_FULL : GetLastError();
    TimeIo(false);
    if (error) {
      failed = true;
      break;
    }
    FFileDone += got;
    FBytesDone += got;
    FBytesWritten += got;
    UpdateCopyProgress();
    if (StopCheck()) break;
  }
  bool complete = !failed && FFileDone >= item.Size && !StopConfirmed() && FModalResult == mrNone;
  bool go = true;
  if (failed && !StopConfirmed()) {
    // The bytes of this file written so far were counted; the error question counts the rest.
    // It names the file that failed: the source for a read, the target for a write.
    go = ErrorQuestion(ErrorText(readFailed ? source : target, error));
  }
  if (IsCopy) in.reset();
  if (!complete) {
    DropIncomplete(out, writePath, target, resuming);
    if (!failed) return false;  // a stop
    return go;
  }
  TimeIo(true);
  bool timesOk = ufs::SetFileTime(out.get(), &created, &accessed, &written) != FALSE;
  DWORD timeError = GetLastError();
  bool closed = CloseTarget(out);
  TimeIo(false);
  if (!closed) {
    // The system refused the last of the file: it is a half file like any other.
    DropIncomplete(out, writePath, target, resuming);
    return ErrorQuestion(ErrorText(target, ERROR_WRITE_FAULT));
  }
  TimeIo(true);
  if (replacing) {
    DWORD swapError = 0;
    if (!SwapInFile(writePath, target, swapError)) {
      TimeIo(false);
      ufs::DeleteFileW(writePath.c_str());
      return ErrorQuestion(ErrorText(target, swapError));
    }
  }
  DWORD attr = static_cast<DWORD>(item.Attr) & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
  if (FRemoveReadOnly) attr &= 0x26;
  // A file created by this run has the archive attribute alone already.
  bool attrOk = true;
  DWORD attrError = 0;
  if (!createdNew || replacing || attr != FILE_ATTRIBUTE_ARCHIVE) {
    attrOk = ufs::SetFileAttributesW(target.c_str(), attr ? attr : FILE_ATTRIBUTE_NORMAL) != FALSE;
    attrError = GetLastError();
  }
  TimeIo(false);
  TargetChanged = true;
  item.Written = true;
  if (!IsCopy) FMovedHere.insert(UpperCase(target));
  if (!timesOk && !ErrorQuestion(ErrorText(target, timeError))) return false;
  if (!attrOk && !ErrorQuestion(ErrorText(target, attrError))) return false;
  if (IsCopy) return true;
  // A move: the source goes only now that its copy is complete and closed, and only through
  // the handle its bytes were read by, which nobody could write meanwhile.
  DWORD deleteError = heldError;
  if (held && DeleteHeldFile(link ? link.get() : in.get(), deleteError)) {
    in.reset();
    link.reset();
    // The source side changed, whatever becomes of the rest of the run.
    SourceChanged = true;
    return true;
  }
  // A source kept is let go before anyone is asked about it, a link's own entry too.
  in.reset();
  link.reset();
  item.SourceKept = true;
  if (!held && (deleteError == ERROR_SHARING_VIOLATION || deleteError == ERROR_LOCK_VIOLATION)) {
    FlushProgress();
    return AskError(Fill(LoadMessageText(10645), source));
  }
  return ErrorQuestion(ErrorText(source, deleteError));
}

TCopyMoveForm::TSameNameResult TCopyMoveForm::CheckSameName(const std::wstring& source, std::wstring& target,
                                                            HANDLE sourceFile, TCopyItem& item,
                                                            const std::wstring& sourcePrefix,
                                                            const std::wstring& targetPrefix) {
  DWORD targetAttr = ufs::GetFileAttributesW(target.c_str());
  if (targetAttr == INVALID_FILE_ATTRIBUTES) return snrWrite;
  if (targetAttr & FILE_ATTRIBUTE_DIRECTORY)
    return ErrorQuestion(Fill(LoadMessageText(10512), source, OperationName)) ? snrSkip : snrStop;
  if (MovedHere(target))
    return ErrorQuestion(Fill(LoadMessageText(10646), source, target)) ? snrSkip : snrStop;

  // The target may be the source itself by another path (a short name, another spelling,
  // another route to the same drive): then it is never deleted nor written.
  bool sameFile = SamePath(source, target);
  if (!sameFile) {
    BY_HANDLE_FILE_INFORMATION a, b;
    bool haveSource = sourceFile ? FileIdentity(sourceFile, a) : FileIdentity(source, a);
    sameFile = haveSource && FileIdentity(target, b) && SameIdentityAt(source, a, target, b);
  }
  WIN32_FIND_DATAW td{};
  FindFirstSafe(target, td);
  int64_t targetSize = GetFindDataSize(td);
  TDateTime targetDate = FileTimeToLocalDateTime(td.ftLastWriteTime);
  bool restRefused = false;
  bool restOffered = false;
  int answer = snCancel;
  for (;;) {
    // A file moved by a rename has nothing to append from: RestOnly is offered only to a copy.
    restOffered = sourceFile && !restRefused && !sameFile && targetSize < item.Size && targetSize > 10485760 &&
                  !FSameFolder;
    answer = FSameAnswer;
    if (answer == snRestOnly && !restOffered) answer = snAll;
    if (FSameAnswer == snYes || FSameAnswer == snSkip || FSameAnswer == snNewName || FSameAnswer == snRestOnly) {
      bool sizesDiffer = targetSize != item.Size;
      bool sourceNewer = item.Date > targetDate, targetNewer = targetDate > item.Date;
      auto block = [&](int arrow, int word, bool newer, TDateTime date, int64_t size, const std::wstring& path) {
        return LoadMessageText(arrow) + L" " + LoadMessageText(word) + L": " + (newer ? L"<B=W><C=0>" : L"") +
               DateText(date) + L"<>, " + (sizesDiffer ? L"<U>" : L"") + FormatThousands(size) + L"<> " +
               LoadMessageText(4121) + L", <P>" + path + L"<>";
      };
      FInfoBlock = block(30220, 10510, sourceNewer, item.Date, item.Size, source) + L"\r\r" +
                   block(30221, 10511, targetNewer, targetDate, targetSize, target);
      std::wstring buttons = Fill(LoadMessageText(10516), restOffered ? LoadMessageText(10513) + L"|" : L"");
      int cancelIdx = restOffered ? snCancel : snRestOnly;
      int defaultIdx = answer == snCancel ? cancelIdx : answer;
      FlushProgress();
      // A read-only target is named so, as the delete question names it: a yes replaces it
      // with the source and the source's attributes.
      const std::wstring readOnly = (targetAttr & FILE_ATTRIBUTE_READONLY)
                                        ? Fill(LoadMessageText(30646), LoadMessageText(32107)) + L"\r\r"
                                        : L"";
      int pressed = MessageBoxStd(LoadMessageText(10514), FInfoBlock + L"\r\r" + readOnly + LoadMessageText(10515),
                                  buttons, 4, defaultIdx, cancelIdx);
      if (pressed < 0 || pressed == cancelIdx) pressed = snCancel;
      answer = pressed;
      FSameAnswer = answer;
    }
    // The rest is appended only to a file that is the first part of this very source; any
    // other file of that name is said so and the question asked again, without RestOnly.
    if (answer == snRestOnly && restOffered && !ResumeMatches(source, target, targetSize)) {
      FlushProgress();
      ShowErrorBox(Fill(LoadMessageText(10528), target, source));
      restRefused = true;
      FSameAnswer = snYes;
      continue;
    }
    break;
  }

  if (answer == snNewerOnly) answer = targetDate >= item.Date ? snSkip : snAll;
  switch (answer) {
    case snSkipAll:
    case snSkip:
      return snrSkip;
    case snNewName: {
      std::wstring checkFolder = TargetFolder + targetPrefix;
      std::wstring name = AskNewName(checkFolder, item.TargetName.empty() ? item.Name : item.TargetName);
      if (name.empty()) return snrStop;
      // The proposed name confirmed as it stands: the file is still there, so creating it
      // fails into the error question, whose Skip goes on.
      target = checkFolder + name;
      item.NewNamePath = sourcePrefix + name;
      TargetChanged = true;
      return snrWrite;
    }
    case snRestOnly:
      if (!restOffered) return snrStop;
      FResumeAttr = targetAttr;
      FResumeWriteTime = td.ftLastWriteTime;
      if (!ufs::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_ARCHIVE))
        return ErrorQuestion(ErrorText(target, GetLastError())) ? snrSkip : snrStop;
      FResumeOffset = targetSize;
      return snrWrite;
    case snYes:
    case snAll:
      if (sameFile) {
        TargetChanged = true;
        return snrSameFile;
      }
      TargetChanged = true;
      return snrReplace;
    default:
      return snrStop;
  }
}

bool TCopyMoveForm::ResumeMatches(const std::wstring& source, const std::wstring& target, int64_t targetSize) {
  // The target's first, middle and last blocks must be the source's at the same places.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  TFileHandle a(ufs::CreateFileW(source.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
  TFileHandle b(ufs::CreateFileW(target.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!a || !b || targetSize <= 0) return false;
  const int64_t block = 0x10000;
  std::vector<char> x(block), y(block);
  for (int64_t at : {int64_t{0}, targetSize / 2, std::max<int64_t>(0, targetSize - block)}) {
    int64_t want64 = std::min(block, targetSize - at);
    DWORD want = static_cast<DWORD>(want64), gotA = 0, gotB = 0;
    LARGE_INTEGER pos;
    pos.QuadPart = at;
    if (!SetFilePointerEx(a.get(), pos, nullptr, FILE_BEGIN) || !SetFilePointerEx(b.get(), pos, nullptr, FILE_BEGIN) ||
        !ufs::ReadFile(a.get(), x.data(), want, &gotA, nullptr) || !ufs::ReadFile(b.get(), y.data(), want, &gotB, nullptr) ||
        gotA != want || gotB != want || memcmp(x.data(), y.data(), want) != 0)
      return false;
  }
  return true;
}

std::wstring TCopyMoveForm::AskNewName(const std::wstring& checkFolder, const std::wstring& current) {
  std::wstring value = current;
  bool ok = InputBoxCombo(LoadMessageText(32000), L"", L"MCD_RENAME", value,
                          [&](const std::wstring& initial, std::wstring& entry) {
                            if (entry.empty() || SameTextI(entry, initial)) return true;
                            if (PathExists(checkFolder + entry)) {
                              ShowErrorBox(Fill(LoadMessageText(10505), checkFolder + entry));
                              return false;
                            }
                            return true;
                          },
                          L"", false);
  value = Trim(value);
  if (!ok || value.empty()) return L"";
  return value;
}

std::wstring TCopyMoveForm::MakeBesideFolder(const std::wstring& path) {
  for (int n = 0; n < 100; ++n) {
    std::wstring beside = path + L".~" + std::to_wstring(n);
    if (ufs::CreateDirectoryW(beside.c_str(), nullptr)) return beside;
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  return L"";
}

bool TCopyMoveForm::FinishReplace(const std::wstring& beside, const std::wstring& path, bool goOn,
                                  int failuresBefore, bool* replaced) {
  TMCDTreeMan* tree = TargetTree();
  if (replaced) *replaced = false;
  if (!goOn || FFailures != failuresBefore) {
    // The new tree is not whole (a stop, a full disk, an error passed over): the old folder,
    // never touched, stays. What a copy wrote beside it goes; what a move put there stays,
    // since its sources are gone. A folder left beside is named, also after a stop.
    if (!DropBesideFolder(beside)) {
      FlushProgress();
      const std::wstring text = Fill(LoadMessageText(IsCopy ? 10553 : 10532), path, beside);
      if (!goOn) {
        ShowErrorBox(text);
        return false;
      }
      return AskError(text);
    }
    if (!goOn) return false;
    FlushProgress();
    return AskError(Fill(LoadMessageText(10523), path));
  }
  // The old folder steps aside under a name of its own, the new one takes its place, and only
  // then is the old one deleted.
  const std::wstring aside = FreeAsideName(path);
  DWORD error = ERROR_ALREADY_EXISTS;
  bool asideOk = !aside.empty() && RenameEntry(path, aside);
  if (asideOk) error = 0; else if (!aside.empty()) error = GetLastError();
  if (asideOk && ufs::MoveFileExW(beside.c_str(), path.c_str(), 0)) {
    tree->DeleteFolder(path);
    tree->RenameFolder(beside, path);
    RenameMadeHere(beside, path);
    TargetChanged = true;
    if (replaced) *replaced = true;
    if (DeleteFolderTree(aside)) return true;
    // Everything new is in place; the old folder is still whole under its other name.
    FlushProgress();
    return AskError(Fill(LoadMessageText(4152), aside));
  }
  if (asideOk) {
    error = GetLastError();
    if (!RenameEntry(aside, path)) {
      // The old folder could not come back: it stays under its other name, and the new tree
      // stays where it was made (the user's data is in one or the other). Both are named.
      FlushProgress();
      TargetChanged = true;
      tree->RenameFolder(path, aside);
      ShowErrorBox(FormatText(LoadMessageText(10562), {path, aside, beside}) + L"\r\r" + ErrorText(path, error));
      return false;
    }
  }
  // The old folder stays as it was; a copy's new tree goes, a move's stays where it was made.
  const bool besideLeft = !IsCopy || !DropBesideFolder(beside);
  FlushProgress();
  ShowErrorBox(Fill(LoadMessageText(!besideLeft ? 10523 : IsCopy ? 10553 : 10532), path, beside) + L"\r\r" +
               ErrorText(path, error));
  return false;
}

bool TCopyMoveForm::DropBesideFolder(const std::wstring& beside) {
  if (!IsCopy) {
    // Whatever was moved in has left its source: the source side is read again.
    if (!ufs::RemoveDirectoryW(beside.c_str())) SourceChanged = true;
  } else {
    bool remove = true;
    if (Options.ErrorFileNotDelete) {
      FlushProgress();
      remove = AskYesNo(Fill(LoadMessageText(10550), OperationName, beside), true);
    }
    if (remove) DeleteFolderTree(beside);
  }
  if (ufs::GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  TargetTree()->DeleteFolder(beside);
  return true;
}

int TCopyMoveForm::CreateTargetFolder(const std::wstring& path, std::wstring* besidePath) {
  DWORD attr = ufs::GetFileAttributesW(path.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) {
    if (ufs::CreateDirectoryW(path.c_str(), nullptr)) {
      if (TMCDTreeMan* tree = TargetTree()) tree->AddFolder(path);
      NoteMadeHere(path);
      TargetChanged = true;
      return 1;
    }
    DWORD error = GetLastError();
    FlushProgress();
    ShowErrorBox(ErrorText(path, error));
    return 0;
  }
  if (!(attr & FILE_ATTRIBUTE_DIRECTORY)) {
    FlushProgress();
    ShowErrorBox(Fill(LoadMessageText(10524), path));
    return 0;
  }
  int answer = FMergeAnswer;
  if (answer == fmYes || answer == fmSkip || answer == fmReplace) {
    FlushProgress();
    answer = MessageBoxStd(LoadMessageText(10519), Fill(LoadMessageText(10520), path), LoadMessageText(10521), 4,
                           answer, fmCancel);
    if (answer < 0) answer = fmCancel;
    FMergeAnswer = answer;
  }
  switch (answer) {
    case fmYes:
    case fmAll:
      return 1;
    case fmSkipAll:
    case fmSkip:
      return 2;
    case fmReplace:
    case fmReplaceAll: {
      std::wstring name = path.substr(TargetFolder.size());
      // A move merges into a folder it has already put something in: names that reach one
      // folder here (Box and box from a system that tells them apart, a name and another's
      // short name, one name picked from several folders) land on it twice, and replacing it
      // would delete what the first one brought, whose sources are gone.
      if (IsSameOrSubPath(SourceFolder, TargetFolder, name, true) || ReplaceWouldTakeSource(path) ||
          MovedHere(path)) {
        if (answer == fmReplace) {
          FlushProgress();
          ShowInfo(LoadMessageText(10522));
        }
        return 1;
      }
      // The old folder stays whole until its replacement is: the new tree is written into a
      // fresh folder beside it and takes its place once complete (FinishReplace).
      std::wstring made = besidePath ? MakeBesideFolder(path) : L"";
      if (!made.empty()) {
        NoteMadeHere(made);
        *besidePath = made;
        TargetChanged = true;
        return 1;
      }
      FlushProgress();
      ShowErrorBox(Fill(LoadMessageText(10523), path));
      return 0;
    }
    default:
      return 0;
  }
}

bool TCopyMoveForm::CopyLink(const std::wstring& source, const std::wstring& target, bool* made) {
  if (made) *made = false;
  // A link is copied as a link to where it points, never entered.
  TFileHandle h(ufs::CreateFileW(source.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  wchar_t buf[MAX_PATH * 4] = {};
  DWORD n = h ? GetFinalPathNameByHandleW(h.get(), buf, MAX_PATH * 4, FILE_NAME_NORMALIZED) : 0;
  h.reset();
  std::wstring dest(buf, n < MAX_PATH * 4 ? n : 0);
  if (dest.rfind(L"\\\\?\\", 0) == 0) dest = dest.substr(4);
  if (dest.empty()) return ErrorQuestion(ErrorText(source, GetLastError()));
  // A symbolic link where the system makes one; believe the disk, since a platform may report
  // a link made that is not there. Else a junction, which needs no privilege.
  bool linked = ufs::CreateSymbolicLinkW(target.c_str(), dest.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) && IsFolderLink(target);
  DWORD linkError = linked ? 0 : GetLastError();
  if (!linked) linked = MakeJunction(target, dest);
  if (!linked) return ErrorQuestion(ErrorText(target, linkError ? linkError : ERROR_NOT_SUPPORTED));
  if (made) *made = true;
  TargetChanged = true;
  TargetTree()->AddFolder(target);
  if (IsCopy) return true;
  if (!RemoveFolderLink(source)) return ErrorQuestion(ErrorText(source, GetLastError()));
  SourceTree()->DeleteFolder(source);
  SourceChanged = true;
  return true;
}

bool TCopyMoveForm::CopyLinkItem(TCopyItem& item) {
  std::wstring source = SourceFolder + item.Name;
  std::wstring target = TargetFolder + (item.TargetName.empty() ? item.Name : item.TargetName);
  if (!FMoveByRename) {
    const int failures = FFailures;
    if (!CopyLink(source, target, &item.Written)) return false;
    // A link not made, or a moved one whose source stays, is not done.
    item.Done = FFailures == failures;
    return true;
  }
  // On one drive the link itself is renamed; nothing in the way is replaced.
  if (RenameFolderLink(source, target)) {
    SourceTree()->MoveFolder(source, TargetFolder);
    TargetChanged = true;
    item.Done = item.Written = true;
    return true;
  }
  return ErrorQuestion(ErrorText(target, GetLastError()));
}

bool TCopyMoveForm::CopyFolderRecursive(const std::wstring& sourcePrefix, const std::wstring& targetPrefix) {
  const std::wstring tp = targetPrefix.empty() ? sourcePrefix : targetPrefix;
  DWORD listError = 0;
  std::vector<TEntry> entries = ListFolder(SourceFolder + sourcePrefix, &listError);
  if (listError) {
    // A folder that cannot be listed whole is never taken for an empty one: it is a failure
    // (a Replace keeps the old folder), and nothing of it is copied or moved.
    FlushProgress();
    return AskError(ErrorText(ExcludeTrailingBackslash(SourceFolder + sourcePrefix), listError));
  }
  const int failuresBefore = FFailures, passedBefore = FPassedOver;
  // An entry whose name ends in a dot or a blank is passed over as an error: every call would
  // reach the entry that name reads as (and a move would delete that one).
  bool go = true;
  auto refused = [&](const TEntry& e) {
    if (IsNameInFolder(e.Name)) return false;
    FBytesDone += e.Size;
    go = AskError(ErrorText(SourceFolder + sourcePrefix + e.Name, ERROR_INVALID_NAME));
    return true;
  };
  for (const TEntry& e : entries) {
    if (e.Attr & (FILE_ATTRIBUTE_DIRECTORY | 0x08)) continue;
    if (StopCheck()) return false;
    if (refused(e)) {
      if (!go) return false;
      continue;
    }
    TCopyItem file;
    file.Name = e.Name;
    file.ShortName = e.ShortName;
    file.Size = e.Size;
    file.Date = e.Date;
    file.Attr = static_cast<int32_t>(e.Attr);
    if (!CopyOneFile(sourcePrefix, tp, file)) return false;
    if (!file.NewNamePath.empty())
      FNewNames.push_back({SourceFolder + sourcePrefix, TargetFolder + tp, file.Name, FilePart(file.NewNamePath)});
  }
  for (const TEntry& e : entries) {
    if (!(e.Attr & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (StopCheck()) return false;
    if (refused(e)) {
      if (!go) return false;
      continue;
    }
    if (IsLink(e.Attr)) {
      if (!CopyLink(SourceFolder + sourcePrefix + e.Name, TargetFolder + tp + e.Name)) return false;
      continue;
    }
    std::wstring beside;
    int r = CreateTargetFolder(TargetFolder + tp + e.Name, &beside);
    if (r == 0) return false;
    if (r == 1 && !beside.empty()) {
      int failures = FFailures;
      ++FBesideDepth;
      bool ok = CopyFolderRecursive(sourcePrefix + e.Name + L"\\", tp + FilePart(beside) + L"\\");
      --FBesideDepth;
      if (!FinishReplace(beside, TargetFolder + tp + e.Name, ok, failures, nullptr)) return false;
    } else if (r == 1 && !CopyFolderRecursive(sourcePrefix + e.Name + L"\\", tp + e.Name + L"\\")) {
      return false;
    }
    if (r == 2) {
      // A folder passed over counts as done.
      ++FPassedOver;
      int32_t files = 0;
      int64_t bytes = 0;
      WalkFolderSize(SourceFolder + sourcePrefix + e.Name + L"\\", files, bytes);
      FBytesDone += bytes;
    }
  }
  // A moved folder with something passed over inside keeps it, and stays itself, as it was:
  // after an error, and where the user passed something over (no error then).
  if (!IsCopy && FFailures == failuresBefore && FPassedOver == passedBefore) {
    std::wstring folder = ExcludeTrailingBackslash(SourceFolder + sourcePrefix);
    const DWORD folderAttr = ufs::GetFileAttributesW(folder.c_str());
    ufs::SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    if (!ufs::RemoveDirectoryW(folder.c_str())) {
      // The folder kept gets back the attributes it had before it was readied for deleting.
      if (folderAttr != INVALID_FILE_ATTRIBUTES) ufs::SetFileAttributesW(folder.c_str(), folderAttr);
      FlushProgress();
      ShowErrorBox(Fill(LoadMessageText(10525), folder));
      return false;
    }
    SourceTree()->DeleteFolder(folder);
    SourceChanged = TargetChanged = true;
  }
  return true;
}

bool TCopyMoveForm::ShellMove(const std::wstring& source, const std::wstring& target) {
  std::wstring from = source + L'\0', to = target + L'\0';
  SHFILEOPSTRUCTW op{};
  op.hwnd = FHandle;
  op.wFunc = FO_MOVE;
  op.pFrom = from.c_str();
  op.pTo = to.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
  TimeIo(true);
  bool ok = ufs::SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
  TimeIo(false);
  // The shell may report success without having moved: believe the disk.
  return ok && ufs::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES &&
         ufs::GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool TCopyMoveForm::MoveFolderByRename(TCopyItem& item, const std::wstring& source, const std::wstring& target) {
  if (ShellMove(source, target)) {
    SourceTree()->MoveFolder(source, TargetFolder);
    NoteMadeHere(target);
    TargetChanged = true;
    item.Written = true;
    FBytesDone += item.Size;
    return true;
  }
  // The shell keeps its own error box to itself: the rename is tried once more here to learn
  // why it failed (and it may simply work).
  DWORD error = 0;
  if (ufs::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
    TimeIo(true);
    bool moved = ufs::MoveFileExW(source.c_str(), target.c_str(), 0) != FALSE;
    error = moved ? 0 : GetLastError();
    TimeIo(false);
    if (moved) {
      SourceTree()->MoveFolder(source, TargetFolder);
      NoteMadeHere(target);
      TargetChanged = true;
      item.Written = true;
      FBytesDone += item.Size;
      return true;
    }
  }
  if (error == ERROR_NOT_SAME_DEVICE) {
    // One drive letter over several file systems: a rename cannot cross them, so the folder
    // is copied and its source deleted file by file, as across drives.
    std::wstring targetName = item.TargetName.empty() ? item.Name : item.TargetName;
    if (!ufs::CreateDirectoryW(target.c_str(), nullptr)) {
      error = GetLastError();
      FBytesDone += item.Size;
      return AskError(ErrorText(target, error));
    }
    TargetTree()->AddFolder(target);
    NoteMadeHere(target);
    TargetChanged = true;
    if (!CopyFolderRecursive(item.Name + L"\\", targetName + L"\\")) return false;
    item.Written = true;
    return true;
  }
  // A move refused is said so, never passed over in silence.
  FBytesDone += item.Size;
  FlushProgress();
  std::wstring text = Fill(LoadMessageText(10526), source, target);
  if (error) text += L"\r\r" + SystemErrorText(error);
  return AskError(text);
}

bool TCopyMoveForm::MoveFolderSameDrive(TCopyItem& item) {
  std::wstring source = SourceFolder + item.Name;
  std::wstring target = TargetFolder + (item.TargetName.empty() ? item.Name : item.TargetName);
  DWORD attr = ufs::GetFileAttributesW(target.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) return MoveFolderByRename(item, source, target);
  if (!(attr & FILE_ATTRIBUTE_DIRECTORY)) {
    bool go = AskError(Fill(LoadMessageText(10526), source, target));
    FBytesDone += item.Size;
    return go;
  }
  FInfoBlock = LoadMessageText(10510) + L": " + source + L"\r" + LoadMessageText(10511) + L": " + target;
  int answer = FMergeAnswer;
  if (answer == fmYes || answer == fmSkip || answer == fmReplace) {
    FlushProgress();
    answer = MessageBoxStd(LoadMessageText(10519), Fill(LoadMessageText(10520), target) + L"\r\r" + FInfoBlock,
                           LoadMessageText(10521), 4, answer, fmCancel);
    if (answer < 0) answer = fmCancel;
    FMergeAnswer = answer;
  }
  std::wstring targetName = item.TargetName.empty() ? item.Name : item.TargetName;
  auto merge = [&] {
    if (!CopyFolderRecursive(item.Name + L"\\", targetName + L"\\")) return false;
    item.Written = true;
    return true;
  };
  switch (answer) {
    case fmYes:
    case fmAll:
      return merge();
    case fmSkipAll:
    case fmSkip:
      FBytesDone += item.Size;
      return true;
    case fmReplace:
    case fmReplaceAll: {
      if (IsSameOrSubPath(SourceFolder, TargetFolder, targetName, true) || ReplaceWouldTakeSource(target) ||
          MovedHere(target)) {
        if (answer == fmReplace) {
          FlushProgress();
          ShowInfo(LoadMessageText(10522));
        }
        return merge();
      }
      // The old folder steps aside under a name of its own and is deleted only once the
      // source stands in its place; a move that fails puts it back.
      const std::wstring aside = FreeAsideName(target);
      if (aside.empty() || !RenameEntry(target, aside)) {
        DWORD error = aside.empty() ? ERROR_ALREADY_EXISTS : GetLastError();
        FlushProgress();
        ShowErrorBox(Fill(LoadMessageText(4152), target) + L"\r\r" + SystemErrorText(error));
        return false;
      }
      TMCDTreeMan* tree = TargetTree();
      tree->DeleteFolder(target);
      const int failures = FFailures;
      bool go = MoveFolderByRename(item, source, target);
      // Moved file by file (one drive letter over two file systems), with an error passed
      // over: what stands in the old folder's place is not whole, so the old one stays.
      if (!item.Written || FFailures != failures) {
        // Nothing took the old folder's place: it goes back, whole.
        if (!item.Written && ufs::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
            RenameEntry(aside, target)) {
          tree->AddFolder(target);
          return go;
        }
        // Part of the source went in before the move stopped: the old folder stays, whole,
        // under its other name, and the user is told where.
        tree->AddFolder(aside);
        FlushProgress();
        ShowErrorBox(Fill(LoadMessageText(10531), target, aside));
        return go;
      }
      TargetChanged = true;
      if (!DeleteFolderTree(aside)) {
        FlushProgress();
        return AskError(Fill(LoadMessageText(4152), aside)) && go;
      }
      return go;
    }
    default:
      return false;
  }
}

bool TCopyMoveForm::DeleteFolderTree(const std::wstring& path) {
  std::wstring folder = IncludeTrailingBackslash(path);
  if (IsFolderLink(ExcludeTrailingBackslash(folder))) {
    // A folder replaced that is a link: the link goes, never what it points to.
    return RemoveFolderLink(ExcludeTrailingBackslash(folder));
  }
  DWORD listError = 0;
  const std::vector<TEntry> entries = ListFolder(folder, &listError);
  // A folder not listed whole is not known to be emptied: nothing of it is deleted.
  if (listError) {
    SetLastError(listError);
    return false;
  }
  for (const TEntry& e : entries) {
    std::wstring p = folder + e.Name;
    if (e.Attr & FILE_ATTRIBUTE_DIRECTORY) {
      if (!DeleteFolderTree(p)) return false;
      continue;
    }
    if (e.Attr & FILE_ATTRIBUTE_READONLY) ufs::SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    if (!ufs::DeleteFileW(p.c_str())) {
      ufs::SetFileAttributesW(p.c_str(), e.Attr);
      return false;
    }
  }
  std::wstring self = ExcludeTrailingBackslash(folder);
  const DWORD selfAttr = ufs::GetFileAttributesW(self.c_str());
  ufs::SetFileAttributesW(self.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (ufs::RemoveDirectoryW(self.c_str())) return true;
  // A folder that stays keeps the attributes it had.
  const DWORD error = GetLastError();
  if (selfAttr != INVALID_FILE_ATTRIBUTES) ufs::SetFileAttributesW(self.c_str(), selfAttr);
  SetLastError(error);
  return false;
}

// ---- Progress ----

void TCopyMoveForm::ShowCopyNames(const std::wstring& prefix, const TCopyItem& item) {
  FNamesPrefix = prefix;
  FNamesItem = item.Name;
  FNamesSize = item.Size;
  FNamesPending = true;
}

void TCopyMoveForm::PaintCopyNames() {
  FNamesPending = false;
  SourceLabel->SetCaption(LoadMessageText(10510) + L" <P>" + SourceFolder + FNamesPrefix + L"<>");
  TargetLabel->SetCaption(LoadMessageText(10511) + L" <P>" + TargetFolder + FNamesPrefix + L"<>");
  NameLabel->SetCaption(FNamesItem);
  FileSizeLabel->SetCaption(FormatThousands(FNamesSize) + L" " + LoadMessageText(4121));
}

void TCopyMoveForm::UpdateCopyProgress() {
  LARGE_INTEGER started, ended, freq;
  QueryPerformanceCounter(&started);
  QueryPerformanceFrequency(&freq);
  auto since = [&](int64_t last) { return (started.QuadPart - last) * 1000 / freq.QuadPart; };
  if (FLastPaint == 0 || since(FLastPaint) >= PaintInterval) {
    ShowWhenDue();
    PaintProgressNow();
  }
  if (OnProgress) OnProgress(this);
  // The queue is looked at every few milliseconds: often enough that Cancel answers at once,
  // rarely enough that small files and fast disks do not wait for it.
  QueryPerformanceCounter(&ended);
  if (FLastPump == 0 || (ended.QuadPart - FLastPump) * 1000 / freq.QuadPart >= PumpInterval) {
    Pump();
    QueryPerformanceCounter(&ended);
    FLastPump = ended.QuadPart;
  }
  UpdateSeconds += static_cast<double>(ended.QuadPart - started.QuadPart) / static_cast<double>(freq.QuadPart);
}

void TCopyMoveForm::PaintProgressNow() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  FLastPaint = now.QuadPart;
  if (FNamesPending) PaintCopyNames();
  CountLabel->SetCaption(L"(" + std::to_wstring(FFilesStarted) + L"/" + std::to_wstring(FFilesTotal) + L")");
  TotalSizeLabel->SetCaption(FormatThousands(FBytesTotal) + L" " + LoadMessageText(4121));
  if (FBytesTotal > 24999999) TotalBar->SetSepSize(6);
  int filePercent = FFileSize > 0 ? static_cast<int>(std::min<int64_t>(100, FFileDone * 100 / FFileSize)) : 100;
  if (FFileSize > 0 && FFileSize <= static_cast<int64_t>(FBlockSize)) filePercent = 100;
  int totalPercent = FBytesTotal > 0 ? static_cast<int>(std::min<int64_t>(100, FBytesDone * 100 / FBytesTotal)) : 100;
  FileBar->SetPosition(filePercent);
  TotalBar->SetPosition(totalPercent);
  FilePercentLabel->SetCaption(std::to_wstring(filePercent) + L"%");
  TotalPercentLabel->SetCaption(std::to_wstring(totalPercent) + L"%");
  FileDoneLabel->SetCaption(FormatThousands(FFileDone) + L" " + LoadMessageText(4121));
  TotalDoneLabel->SetCaption(FormatThousands(FBytesDone) + L" " + LoadMessageText(4121));
  if (Options.ShowCopySpeed) {
    int64_t seconds = static_cast<int64_t>(FIoSeconds);
    if (seconds != 0 && seconds != LastSpeedSeconds && FBytesWritten > 0) {
      LastSpeedSeconds = seconds;
      SpeedLabel->SetCaption(SpeedText(FBytesWritten, seconds, FBytesTotal - FBytesDone, true, LoadMessageText(10507),
                                       LoadMessageText(10508)));
    }
  }
  ShowPercent(totalPercent);
}

// ---- Descriptions ----

void TCopyMoveForm::CarryDescriptions() {
  bool any = std::any_of(FItems.begin(), FItems.end(), [](const auto& i) { return i->Written; });
  if (!any && FNewNames.empty()) return;
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  std::map<std::wstring, std::unique_ptr<THanDescMan>> files;  // by upper-cased folder
  // What each spelling of a folder was answered with: the items of one folder (thousands of
  // files moved) ask the platform for the folder's long name once, not once a file.
  std::map<std::wstring, THanDescMan*> asked;
  auto open = [&](const std::wstring& folder, bool mustExist) -> THanDescMan* {
    const std::wstring spelling = (mustExist ? L"1" : L"0") + folder;
    if (auto seen = asked.find(spelling); seen != asked.end()) return seen->second;
    // One object per folder, whatever the spelling it was reached by (a short name): two
    // objects for one file would each write it, the last one undoing the other's change.
    std::wstring key = UpperCase(IncludeTrailingBackslash(LongFolderPath(folder)));
    THanDescMan*& answer = asked[spelling];
    auto it = files.find(key);
    if (it != files.end()) return answer = it->second.get();
    if (mustExist && !FileExistsPlain(IncludeTrailingBackslash(folder) + L"DESCRIPT.ION")) {
      files[key] = nullptr;
      return answer = nullptr;
    }
    auto made = std::make_unique<THanDescMan>(folder);
    THanDescMan* p = made.get();
    files[key] = std::move(made);
    return answer = p;
  };
  bool shortKeys = Options.DescShortRead && Options.DescShortWrite;
  auto setIn = [&](THanDescMan* target, const std::wstring& folder, const std::wstring& name,
                   const std::wstring& text) {
    std::wstring shortName = shortKeys ? FilePart(GetShortPath(IncludeTrailingBackslash(folder) + name)) : L"";
    target->SetDescription(name, shortName, text);
  };
  struct TMovedDesc {
    THanDescMan* Source;
    THanDescMan* Target;
    std::wstring Name, ShortName;
  };
  std::vector<TMovedDesc> moved;
  for (size_t i = FItems.size(); i-- > 0;) {
    const TCopyItem& item = *FItems[i];
    if (!item.Written) continue;  // a skipped item keeps its description where it is
    std::wstring sourceDir = SingleSourceFolder ? SourceFolder : FolderPart(item.Name);
    std::wstring name = SingleSourceFolder ? item.Name : FilePart(item.Name);
    THanDescMan* source = open(sourceDir, true);
    if (!source) continue;
    std::wstring text;
    source->GetDescription(name, item.ShortName, text);
    if (text.empty() && !item.TargetName.empty()) source->GetDescription(item.TargetName, L"", text);
    if (text.empty()) continue;
    THanDescMan* target = open(TargetFolder, false);
    std::wstring newName = !item.NewNamePath.empty() ? FilePart(item.NewNamePath)
                           : !item.TargetName.empty() ? item.TargetName
                                                      : name;
    setIn(target, TargetFolder, newName, text);
    // The record leaves only an entry that left: a folder kept with what could not be moved,
    // or a name changed only in case (one entry, one record), keeps it.
    if (!IsCopy && !item.SourceKept && !PathExists(IncludeTrailingBackslash(sourceDir) + name))
      moved.push_back({source, target, name, item.ShortName});
  }
  for (const TNewNameRec& rec : FNewNames) {
    THanDescMan* source = open(rec.SourceDir, true);
    if (!source) continue;
    std::wstring text;
    source->GetDescription(rec.OldName, L"", text);
    if (text.empty()) continue;
    setIn(open(rec.TargetDir, false), rec.TargetDir, rec.NewName, text);
  }
  // A moved item's record leaves its source's file only once the target's file holds it: a
  // target file that cannot be written (held open, a full disk) keeps it where it was.
  std::map<THanDescMan*, bool> saved;
  for (const TMovedDesc& m : moved) {
    auto it = saved.find(m.Target);
    if (it == saved.end()) {
      bool ok = m.Target == m.Source || !m.Target->Modified || m.Target->Save();
      it = saved.emplace(m.Target, ok).first;
      if (!ok) {
        SetCursor(old);
        FlushProgress();
        ShowErrorBox(Fill(LoadMessageText(10530), m.Target->FileName()));
      }
    }
    if (it->second) m.Source->Delete(m.Name, m.ShortName);
  }
  files.clear();  // each file is written as its object goes
  SetCursor(old);
}

// ---- The commands ----

std::vector<int> ItemsToProcess(TMFList& list) {
  std::vector<int> picked;
  for (int index : list.SelectedIndexes())
    if (list.Selectable(index)) picked.push_back(index);
  if (picked.empty() && list.ItemIndex >= 0 && list.Selectable(list.ItemIndex)) picked.push_back(list.ItemIndex);
  return picked;
}

TCopyMoveCommandResult CopyMoveItems(bool copy, TMFList& source, const std::wstring& target) {
  TCopyMoveCommandResult result;
  std::vector<int> picked = ItemsToProcess(source);
  if (picked.empty() || target.empty() || !source.ArcFileName.empty()) return result;
  TCopyMoveForm form(nullptr);
  form.IsCopy = copy;
  form.SourceFolder = source.Path;
  form.TargetFolder = IncludeTrailingBackslash(target);
  // An entry whose name reaches another file or a device is refused, and said so; it stays
  // selected.
  for (int index : picked) {
    const TFileBoxItem& item = *source.GetItem(index);
    bool folder = item.Kind == ikFolder;
    // A folder whose size was computed brings its count; any other is walked.
    bool counted = folder && item.Size >= 0 && item.FileCount > 0;
    if (!form.AddItem(source.ItemName(index), item.ShortName,
                      folder ? (counted ? static_cast<int32_t>(item.FileCount) : -1) : 1, item.Attr, item.Time,
                      folder ? (counted ? item.Size : 0) : item.Size))
      ShowErrorBox(
          TOperationForm::ErrorText(IncludeTrailingBackslash(source.Path) + source.ItemName(index), ERROR_INVALID_NAME));
  }
  form.Execute();
  result.Ran = true;
  result.SourceChanged = form.SourceChanged;
  result.TargetChanged = form.TargetChanged;
  result.Target = form.TargetFolder;
  std::wstring done;
  form.GetDoneList(done);
  TProcessDoneUnSelect unselect;
  unselect.FileList = &source;
  unselect.LoadNames(done);
  unselect.Execute();
  return result;
}

namespace {
// The target of a copy or move, asked with the target chooser and kept in the history; empty
// when none was chosen.
std::wstring AskCopyTarget(bool copy, const std::wstring& suggestedTarget) {
  std::wstring word = LoadMessageText(copy ? 4113 : 4114);
  std::wstring history;
  Options.GetHistoryText(hkTARGET, history);
  std::wstring path;
  if (!SelectTargetPath(Fill(LoadMessageText(10502), word), Fill(LoadMessageText(10504), word), history,
                        suggestedTarget, path) ||
      Trim(path).empty())
    return L"";
  Options.AddHistory(hkTARGET, path);
  return path;
}
}  // namespace

TCopyMoveCommandResult CopyMoveCommand(bool copy, TMFList& source, const std::wstring& suggestedTarget) {
  if (ItemsToProcess(source).empty() || !source.ArcFileName.empty()) return {};
  std::wstring path = AskCopyTarget(copy, suggestedTarget);
  if (path.empty()) return {};
  return CopyMoveItems(copy, source, path);
}

TCopyMoveCommandResult CopyMoveFolderCommand(bool copy, const std::wstring& folderPath,
                                             const std::wstring& suggestedTarget) {
  const std::wstring folder = ExcludeTrailingBackslash(folderPath);
  const std::wstring parent = ExtractParentDir(folder);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (folder.empty() || parent.empty() || IsPathRoot(folderPath) ||
      !ufs::GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &data))
    return {};
  std::wstring path = AskCopyTarget(copy, suggestedTarget);
  if (path.empty()) return {};
  TCopyMoveForm form(nullptr);
  form.IsCopy = copy;
  form.SourceFolder = IncludeTrailingBackslash(parent);
  form.TargetFolder = IncludeTrailingBackslash(path);
  form.AddItem(PathFilePart(folder), PathFilePart(GetShortPath(folder)), -1, static_cast<int32_t>(data.dwFileAttributes),
               FileTimeToLocalDateTime(data.ftLastWriteTime), 0);
  form.Execute();
  TCopyMoveCommandResult result;
  result.Ran = true;
  result.SourceChanged = form.SourceChanged;
  result.TargetChanged = form.TargetChanged;
  result.Target = form.TargetFolder;
  return result;
}

void InstallFileOperations() {
  DefaultFolderTreeCache = MCDTreeCacheFactory();
  for (bool copy : {true, false}) {
    RegisterCommand(copy ? 1001 : 1002, [copy](TCommandHost& form, TShiftState) {
      TMFList* list = form.ActiveList();
      if (!list) return;
      TMFList* other = form.OtherList();
      CopyMoveCommand(copy, *list, other ? other->Path : list->Path);
      // Both panels show what changed.
      if (TPanelView* p = form.ActivePanel()) p->Reread();
      if (TPanelView* p = form.OtherPanel()) p->Reread();
    });
  }
}
