#include "fileops/DelDlg.h"

#include <algorithm>

#include "fileops/CopyDlg.h"
#include "panels/MCDTree.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "framework/FolderEnum.h"
#include "framework/Handles.h"
#include "framework/TextCompare.h"
#include "panels/Commands.h"
#include "panels/PanelView.h"
#include "panels/MDescMan.h"
#include "panels/MFList.h"
#include "framework/UserFiles.h"

std::function<int(SHFILEOPSTRUCTW& op)> TDeleteForm::ShellFileOperation = [](SHFILEOPSTRUCTW& op) {
  return ufs::SHFileOperationW(&op);
};

// Only a local fixed disk has a recycle bin: a removable disk, a network share, a CD or a RAM
// disk has none, and the shell deletes what it cannot put in one.
std::function<bool(const std::wstring& path)> TDeleteForm::BinTakes = [](const std::wstring& path) {
  const std::wstring root = ExtractPathRoot(path);
  if (root.size() != 3 || root[1] != L':') return false;
  if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED) return false;
  SHQUERYRBINFO info{};
  info.cbSize = sizeof info;
  return SUCCEEDED(SHQueryRecycleBinW(root.c_str(), &info));
};

namespace {
std::wstring FilePart(const std::wstring& path) { return PathFilePart(path); }
std::wstring FolderPart(const std::wstring& path) { return PathFolderPart(path); }
bool Exists(const std::wstring& path) { return ufs::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
// An item that is gone: never one whose name every call reads as another's (that one stays).
bool Gone(const std::wstring& path) { return !EntryNameRefused(path) && !Exists(path); }
// The refusal of a name that would reach another entry, worded as a failed delete of it.
std::wstring RefusedText(const std::wstring& path, bool folder) {
  return FormatText(LoadMessageText(folder ? 4152 : 10410), {path}) + L"\r\r<D>" + SystemErrorText(ERROR_INVALID_NAME);
}
bool IsDescriptionFile(const std::wstring& path) { return SameTextI(FilePart(path), L"DESCRIPT.ION"); }
// Removes a folder link itself, never what it points to, with no attribute of it touched (those
// read through the link would be its target's). Where the platform cannot open a link alone,
// removing it as an empty folder is what removes the link there (and never a folder with
// anything in it); otherwise the link stays and error says why.
bool RemoveLinkItself(const std::wstring& path, DWORD& error) {
  if (RemoveFolderLink(path)) return true;
  error = GetLastError();
  if (error != ERROR_NOT_SUPPORTED) return false;
  if (SamePath(GetCurrentDir(), path)) SetCurrentDirectoryW(ExtractPathRoot(path).c_str());
  if (ufs::RemoveDirectoryW(path.c_str())) return true;
  error = GetLastError();
  return false;
}
// Finds every folder link below folder (links are not entered). The shell, given a folder to
// recycle, walks into the links it holds and recycles what they point to with it; once they
// are gone it finds only the folder's own entries. False, with why, when the folder cannot be
// listed whole (a link may be there).
bool FindNestedLinks(const std::wstring& folder, std::vector<std::wstring>& links, DWORD& error) {
  TFolderEnum walk(folder, TFolderEnum::Recursive | TFolderEnum::LargeFetch);
  for (const WIN32_FIND_DATAW& fd : walk)
    if (TFolderEnum::IsFolderData(fd) && TFolderEnum::IsLinkData(fd)) links.push_back(walk.FullName());
  if (walk.Complete()) return true;
  error = walk.Error();
  return false;
}
// Nothing is deleted without the user's yes: one item is named, several are counted; for good
// the words say so, and why where the user asked for the recycle bin (noBin).
bool ConfirmDelete(size_t count, const std::wstring& firstPath, bool permanent, bool noBin = false) {
  const int one = noBin ? 10560 : permanent ? 10404 : 10551, several = noBin ? 10561 : permanent ? 10803 : 10552;
  std::wstring text = count == 1 ? FormatText(LoadMessageText(one), {firstPath}) : LoadMessageText(several);
  return MessageBoxStd(LoadMessageText(10401), text,
                       StdButtonsYesNo.empty() ? LoadMessageText(9) + L"|" + LoadMessageText(10) : StdButtonsYesNo, 4,
                       Options.DeleteAtYes ? 0 : 1, 1) == 0;
}
// Moves the process's current folder off any folder about to go.
void LeaveCurrentFolder() {
  wchar_t windows[MAX_PATH] = {};
  UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  std::wstring root = n >= 3 ? std::wstring(windows, 3) : std::wstring(L"C:\\");
  SetCurrentDirectoryW(root.c_str());
}
}  // namespace

// ---- The window ----

TDeleteForm::TDeleteForm(TComponent* owner) : TOperationForm(owner) {
  OperationName = LoadMessageText(10400);
  SetCaption(OperationName);
  SetUpWindow(562, 131, poScreenCenter);
  auto group = new TGroupFrame(this);
  group->SetBounds(10, 5, 542, 89);
  group->SetParent(this);
  PathLabel = new THanPathLabel(this);
  PathLabel->SetBounds(25, 20, 512, 16);
  PathLabel->SetInfo(LoadMessageText(10405));
  PathLabel->SetParent(this);
  NameLabel = AddLabel(25, 42, 400, false);
  NameLabel->SetEllipsis(true);
  CountLabel = AddLabel(426, 42, 110, true);
  Bar = AddBar(25, 55, RGB(236, 83, 74), RGB(249, 200, 198));
  PercentLabel = AddLabel(437, 73, 100, true);
  CancelBtn = AddCancelButton(472, 102);
  group->SendToBack();
}

TDeleteForm::~TDeleteForm() = default;

void TDeleteForm::AddItem(const std::wstring& fullPath, const std::wstring& shortName, int32_t fileCount,
                          int32_t attr) {
  auto item = std::make_unique<TDelItem>();
  item->FullPath = ExcludeTrailingBackslash(fullPath);
  item->ShortName = FilePart(shortName);
  item->Attr = attr;
  if (fileCount <= 0) fileCount = Recycle ? 1 : CountFiles(*item);
  item->FileCount = fileCount;
  FTotalFiles += fileCount;
  FItems.push_back(std::move(item));
}

int32_t TDeleteForm::CountFiles(const TDelItem& item) {
  if (!(item.Attr & FILE_ATTRIBUTE_DIRECTORY) || IsFolderLink(item.FullPath)) return 1;
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  int32_t count = 0;
  TFolderEnum walk(item.FullPath, TFolderEnum::Recursive | TFolderEnum::LargeFetch);
  for (const WIN32_FIND_DATAW& fd : walk)
    if (!TFolderEnum::IsFolderData(fd) && !(fd.dwFileAttributes & 0x08)) ++count;
  SetCursor(old);
  return count;
}

int TDeleteForm::Execute() {
  if (Recycle && !FItems.empty() &&
      std::any_of(FItems.begin(), FItems.end(), [](const auto& item) { return !BinTakes(item->FullPath); })) {
    // The bin cannot take them: the shell would delete them for good, perhaps without a word.
    // The user is asked about a permanent delete, and a yes runs it here with its own questions.
    FModalResult = 2;
    Changed = false;
    if (!ConfirmDelete(FItems.size(), FItems[0]->FullPath, true, true)) return FModalResult;
    Recycle = false;
    FTotalFiles = 0;
    for (auto& item : FItems) {
      if (item->Attr & FILE_ATTRIBUTE_DIRECTORY) item->FileCount = CountFiles(*item);
      FTotalFiles += item->FileCount;
    }
  }
  if (!Recycle) return TOperationForm::Execute();
  HWND active = GetActiveWindow();
  FModalResult = mrNone;
  RecycleItems();
  if (active && IsWindow(active)) {
    SetActiveWindow(active);
    SetForegroundWindow(active);
  }
  return FModalResult;
}

void TDeleteForm::RunOperation() { DeleteItems(); }

// ---- Descriptions and the tree cache ----

THanDescMan* TDeleteForm::Descriptions(const std::wstring& folder) {
  std::wstring key = UpperCase(IncludeTrailingBackslash(folder));
  auto it = FDescs.find(key);
  if (it != FDescs.end()) return it->second.get();
  auto made = std::make_unique<THanDescMan>(folder);
  THanDescMan* p = made.get();
  FDescs[key] = std::move(made);
  return p;
}

TMCDTreeMan* TDeleteForm::Tree(const std::wstring& path) {
  std::wstring root = ExcludeTrailingBackslash(ExtractPathRoot(path));
  if (FTree && !SameTextI(FTree->Root, root)) FTree.reset();
  if (!FTree) FTree = std::make_unique<TMCDTreeMan>(FHandle, ExtractParentDir(path));
  return FTree.get();
}

void TDeleteForm::ItemRemoved(const TDelItem& item) {
  if (item.Attr & FILE_ATTRIBUTE_DIRECTORY) Tree(item.FullPath)->DeleteFolder(item.FullPath);
  std::wstring folder = FolderPart(item.FullPath);
  Descriptions(folder)->Delete(FilePart(item.FullPath), item.ShortName);
  if (IsDescriptionFile(item.FullPath)) FDescFileGone.push_back(UpperCase(folder));
  Changed = true;
}

void TDeleteForm::FinishDescriptions() {
  for (auto& [key, desc] : FDescs) {
    // The user deleted the descriptions file itself: it is not written back.
    if (std::find(FDescFileGone.begin(), FDescFileGone.end(), key) != FDescFileGone.end())
      desc->Modified = false;
  }
  FDescs.clear();  // each object writes its file when modified
  FDescFileGone.clear();
  FTree.reset();
}

// ---- To the recycle bin ----

void TDeleteForm::RecycleItems() {
  Changed = false;
  if (FItems.empty()) return;
  LeaveCurrentFolder();
  // A folder link goes as a link, here and now: the shell would take it for the folder it
  // points to and recycle that folder's contents with it. What it points to is never touched.
  // Links removed here cannot come back from the bin, so they go only after the user's yes:
  // where there are any, the question is asked here, once, and the shell asks none.
  struct TPlan {
    bool Refused = false, Link = false;
    std::vector<std::wstring> Links;  // links inside a folder
    DWORD ListError = 0;              // the folder could not be listed whole
  };
  std::vector<TPlan> plans(FItems.size());
  size_t asked = 0;
  bool removesLinks = false;
  for (size_t i = 0; i < FItems.size(); ++i) {
    const TDelItem& item = *FItems[i];
    TPlan& plan = plans[i];
    plan.Refused = EntryNameRefused(item.FullPath);
    if (plan.Refused) continue;
    ++asked;
    plan.Link = IsFolderLink(item.FullPath);
    if (!plan.Link && (item.Attr & FILE_ATTRIBUTE_DIRECTORY))
      FindNestedLinks(item.FullPath, plan.Links, plan.ListError);
    removesLinks = removesLinks || plan.Link || !plan.Links.empty();
  }
  if (removesLinks) {
    size_t first = 0;
    while (plans[first].Refused) ++first;
    if (!ConfirmDelete(asked, FItems[first]->FullPath, false)) {
      FModalResult = 2;
      FinishDescriptions();
      return;
    }
  }
  std::wstring list;
  std::vector<const TDelItem*> handed;  // what the shell is given: a retry takes nothing else
  bool linkFailed = false;
  for (size_t i = 0; i < FItems.size(); ++i) {
    const TDelItem* item = FItems[i].get();
    const TPlan& plan = plans[i];
    if (plan.Refused) {
      // The shell would recycle the entry whose name this one reads as.
      ShowErrorBox(RefusedText(item->FullPath, (item->Attr & FILE_ATTRIBUTE_DIRECTORY) != 0));
      linkFailed = true;
      continue;
    }
    if (plan.Link) {
      DWORD error = 0;
      if (!RemoveLinkItself(item->FullPath, error)) {
        ShowErrorBox(FormatText(LoadMessageText(4152), {item->FullPath}) + L"\r\r<D>" + SystemErrorText(error));
        linkFailed = true;
      }
      continue;
    }
    // Not handed to the shell where a link inside stays: what it points to would go with it.
    std::wstring failedPath = plan.ListError ? item->FullPath : L"";
    DWORD error = plan.ListError;
    for (const std::wstring& link : plan.Links) {
      if (!failedPath.empty()) break;
      if (!RemoveLinkItself(link, error)) failedPath = link;
    }
    if (!failedPath.empty()) {
      ShowErrorBox(FormatText(LoadMessageText(4152), {failedPath}) + L"\r\r<D>" + SystemErrorText(error));
      linkFailed = true;
      continue;
    }
    list += item->FullPath;
    list += L'\0';
    handed.push_back(item);
  }
  list += L'\0';
  bool shellOk = true;
  if (list.size() > 1) {
    SHFILEOPSTRUCTW op{};
    op.hwnd = GetActiveWindow();
    op.wFunc = FO_DELETE;
    op.pFrom = list.c_str();
    // The shell asks its own question unless it was asked here; a failure is told here, with
    // its reason, as the other operations tell theirs. Told to ask nothing, the shell deletes
    // for good whatever its bin cannot take (too large, a disk it does not cover) unless it is
    // told to warn of that: it always is.
    op.fFlags = FOF_ALLOWUNDO | FOF_NOERRORUI | (removesLinks ? FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING : 0);
    int r = ShellFileOperation(op);
    shellOk = r == 0 && !op.fAnyOperationsAborted;
    if (r != 0 && !op.fAnyOperationsAborted) ReportRecycleFailures(op.hwnd, r, handed);
  }
  FModalResult = shellOk && !linkFailed ? 1 : 2;
  // Whatever the shell removed, also when it stopped half way, is reflected.
  for (const auto& item : FItems)
    if (Gone(item->FullPath)) ItemRemoved(*item);
  FinishDescriptions();
  if (TForm* main = Application().MainForm; main && main->HandleAllocated()) ::SetFocus(main->Handle());
}

void TDeleteForm::ReportRecycleFailures(HWND owner, int code, const std::vector<const TDelItem*>& handed) {
  FErrorAnswer = 0;
  for (const TDelItem* item : handed) {
    if (!Exists(item->FullPath) || IsFolderLink(item->FullPath)) continue;
    // The shell stops at the first failure: what it never reached goes now, each on its own.
    std::wstring one = item->FullPath + L'\0';
    SHFILEOPSTRUCTW op{};
    op.hwnd = owner;
    op.wFunc = FO_DELETE;
    op.pFrom = one.c_str();
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING | FOF_NOERRORUI | FOF_SILENT;
    const int r = ShellFileOperation(op);
    // The user kept it when the shell asked (its bin could not take it): nothing to tell.
    if (op.fAnyOperationsAborted && Exists(item->FullPath)) continue;
    if (!Exists(item->FullPath)) continue;
    if (r != 0) code = r;
    // The system's own reason: what stops the item being opened for deletion; else the shell's
    // code where it is a system error number (its own codes start at 0x71).
    DWORD error = 0;
    {
      const TFileHandle probe(ufs::CreateFileW(item->FullPath.c_str(), DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!probe) error = GetLastError();
    }
    if (error == 0 && code > 0 && code < 0x71) error = static_cast<DWORD>(code);
    const bool folder = (ufs::GetFileAttributesW(item->FullPath.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::wstring text = FormatText(LoadMessageText(folder ? 4152 : 10410), {item->FullPath});
    if (error != 0) text += L"\r\r<D>" + SystemErrorText(error);
    if (!AskDeleteError(text)) break;
  }
}

// ---- For good ----

void TDeleteForm::DeleteItems() {
  Changed = false;
  ResetRunState();
  BeginTitle();
  if (LowColorScreen) Bar->SetGradientBar(false);
  FFilesDone = 0;
  FFilesTotal = FTotalFiles;
  FProtectedAnswer = FFolderAnswer = daYes;
  FErrorAnswer = 0;
  Pump();
  LeaveCurrentFolder();
  bool stopped = false;
  for (const auto& owned : FItems) {
    const TDelItem& item = *owned;
    FPassedOver = false;
    ShowDeleteProgress(item.FullPath, true);
    bool failed = false;
    if (item.Attr & FILE_ATTRIBUTE_DIRECTORY) {
      TFolderResult r = frKept;
      if (IsFolderLink(item.FullPath)) {
        ++FFilesDone;
        r = RemoveLink(item.FullPath);
      } else {
        int answer = FFolderAnswer;
        if (answer != daAll && !IsFolderEmpty(item.FullPath, true)) {
          answer = MessageBoxStd(LoadMessageText(10408), FormatText(LoadMessageText(10411), {item.FullPath}),
                                 LoadMessageText(10409), 4, daYes, daCancel);
          if (answer < 0) answer = daCancel;
          if (answer == daAll) FFolderAnswer = daAll;
        }
        if (answer == daCancel)
          r = frStop;
        else if (answer != daNo)
          r = DeleteFolderRecursive(item.FullPath);
      }
      failed = r == frStop;
    } else {
      failed = !DeleteOneFile(item.FullPath, item.Attr);
    }
    if (Gone(item.FullPath)) ItemRemoved(item);
    if ((failed && !FPassedOver) || Stopped() || FModalResult != mrNone) {
      stopped = true;
      break;
    }
  }
  FinishDescriptions();
  FModalResult = stopped ? 1 : 2;
  EndTitle();
}

bool TDeleteForm::AskDeleteError(const std::wstring& text) {
  FPassedOver = true;
  if (FErrorAnswer == 1) return true;
  if (FErrorAnswer == 2) {
    FPassedOver = false;
    return false;
  }
  int answer = MessageBoxStd(L"", text, LoadMessageText(10509), 2, 0, 2);
  if (answer == 1) FErrorAnswer = 1;
  if (answer == 0 || answer == 1) return true;
  FErrorAnswer = 2;
  FPassedOver = false;
  return false;
}

bool TDeleteForm::DeleteOneFile(const std::wstring& path, int32_t attr) {
  if (CheckCancel(FFilesTotal > 0 && FFilesDone >= FFilesTotal)) return false;
  ++FFilesDone;
  FFilesTotal = std::max(FFilesTotal, FFilesDone);
  if (EntryNameRefused(path)) return AskDeleteError(RefusedText(path, false));
  if (FProtectedAnswer != daAll && (attr & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
    int kind = (attr & FILE_ATTRIBUTE_READONLY) ? 32107 : (attr & FILE_ATTRIBUTE_SYSTEM) ? 32109 : 32108;
    ShowDeleteProgress(path, true);
    int answer = MessageBoxStd(LoadMessageText(10407), FormatText(LoadMessageText(10406), {path, LoadMessageText(kind)}),
                               LoadMessageText(10409), 4, daYes, daCancel);
    if (answer < 0 || answer == daCancel) {
      FErrorAnswer = 2;
      return false;
    }
    if (answer == daNo) return true;
    if (answer == daAll) FProtectedAnswer = daAll;
  }
  bool stripped = false;
  if (attr & FILE_ATTRIBUTE_READONLY) stripped = ufs::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE) != FALSE;
  if (ufs::DeleteFileW(path.c_str())) return true;
  DWORD error = GetLastError();
  if (stripped) ufs::SetFileAttributesW(path.c_str(), static_cast<DWORD>(attr));
  return AskDeleteError(FormatText(LoadMessageText(10410), {path}) + L"\r\r<D>" + SystemErrorText(error));
}

TDeleteForm::TFolderResult TDeleteForm::RemoveEmptyFolder(const std::wstring& path, DWORD attr) {
  if (SamePath(GetCurrentDir(), path)) SetCurrentDirectoryW(ExtractPathRoot(path).c_str());
  bool stripped = false;
  if (attr != INVALID_FILE_ATTRIBUTES && (attr & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
    stripped = ufs::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL) != FALSE;
  if (ufs::RemoveDirectoryW(path.c_str())) return frDeleted;
  DWORD error = GetLastError();
  if (stripped) ufs::SetFileAttributesW(path.c_str(), attr);
  return AskDeleteError(FormatText(LoadMessageText(4152), {path}) + L"\r\r<D>" + SystemErrorText(error)) ? frKept
                                                                                                          : frStop;
}

TDeleteForm::TFolderResult TDeleteForm::RemoveLink(const std::wstring& path) {
  DWORD error = ERROR_INVALID_NAME;
  if (!EntryNameRefused(path) && RemoveLinkItself(path, error)) return frDeleted;
  return AskDeleteError(FormatText(LoadMessageText(4152), {path}) + L"\r\r<D>" + SystemErrorText(error)) ? frKept
                                                                                                          : frStop;
}

TDeleteForm::TFolderResult TDeleteForm::DeleteFolderRecursive(const std::wstring& path) {
  // A folder not listed whole (or whose name reads as another's) stays as it is: what it holds
  // is not known, so it is not emptied in part.
  DWORD listError = ERROR_INVALID_NAME;
  std::vector<TFolderEntry> entries;
  if (!EntryNameRefused(path)) entries = ListFolderEntries(path, &listError);
  if (listError)
    return AskDeleteError(FormatText(LoadMessageText(4152), {path}) + L"\r\r<D>" + SystemErrorText(listError)) ? frKept
                                                                                                              : frStop;
  std::wstring prefix = IncludeTrailingBackslash(path);
  bool kept = false;
  for (const TFolderEntry& e : entries) {
    if (e.Attr & (FILE_ATTRIBUTE_DIRECTORY | 0x08)) continue;
    if (CheckCancel(FFilesTotal > 0 && FFilesDone >= FFilesTotal)) return frStop;
    ShowDeleteProgress(prefix + e.Name, false);
    if (!DeleteOneFile(prefix + e.Name, static_cast<int32_t>(e.Attr))) {
      if (!FPassedOver || Stopped()) return frStop;
      kept = true;
    } else if (Exists(prefix + e.Name)) {
      kept = true;
    }
  }
  for (const TFolderEntry& e : entries) {
    if (!(e.Attr & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (CheckCancel(FFilesTotal > 0 && FFilesDone >= FFilesTotal)) return frStop;
    TFolderResult r = e.IsLink() ? RemoveLink(prefix + e.Name) : DeleteFolderRecursive(prefix + e.Name);
    if (r == frStop) return frStop;
    if (r == frKept) kept = true;
  }
  // Something below stays (kept by an answer or passed over after an error): so does the folder.
  if (kept) return frKept;
  return RemoveEmptyFolder(path, ufs::GetFileAttributesW(path.c_str()));
}

void TDeleteForm::ShowDeleteProgress(const std::wstring& path, bool force) {
  PathLabel->SetPath(FolderPart(path));
  if (force || FFilesDone <= 10 || FFilesTotal < 50 || FFilesDone % 3 == 0 || FFilesDone >= FFilesTotal)
    NameLabel->SetCaption(FilePart(path));
  int percent = FFilesTotal > 0 ? static_cast<int>(std::min<int64_t>(100, int64_t{FFilesDone} * 100 / FFilesTotal)) : 0;
  Bar->SetPosition(percent);
  PercentLabel->SetCaption(FormatThousands(Bar->Position()) + L"%");
  CountLabel->SetCaption(L"(" + std::to_wstring(FFilesDone) + L"/" + std::to_wstring(FFilesTotal) + L")");
  SetCaption(OperationName);
  ShowPercent(percent);
  Pump();
}

// ---- The command ----


bool DeleteListItems(TMFList& list, bool permanent) {
  std::vector<int> picked = ItemsToProcess(list);
  if (picked.empty() || !list.ArcFileName.empty()) return false;
  std::wstring folder = IncludeTrailingBackslash(list.Path);
  if (permanent && !ConfirmDelete(picked.size(), folder + list.ItemName(picked[0]), true)) return false;
  TDeleteForm form(nullptr);
  form.Recycle = !permanent;
  for (int index : picked) {
    const TFileBoxItem& item = *list.GetItem(index);
    bool isFolder = item.Kind == ikFolder;
    int32_t count = isFolder ? (item.Size >= 0 && item.FileCount > 0 ? static_cast<int32_t>(item.FileCount) : -1) : 1;
    form.AddItem(folder + list.ItemName(index), item.ShortName, count,
                 item.Attr | (isFolder ? FILE_ATTRIBUTE_DIRECTORY : 0));
  }
  form.Execute();
  return form.Changed;
}

bool DeleteFolderPath(const std::wstring& folderPath, bool permanent) {
  const std::wstring path = ExcludeTrailingBackslash(folderPath);
  const DWORD attr = path.empty() || IsPathRoot(folderPath) ? INVALID_FILE_ATTRIBUTES : ufs::GetFileAttributesW(path.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (permanent && !ConfirmDelete(1, path, true)) return false;
  TDeleteForm form(nullptr);
  form.Recycle = !permanent;
  form.AddItem(path, PathFilePart(GetShortPath(path)), -1, static_cast<int32_t>(attr));
  form.Execute();
  return form.Changed;
}

bool DeleteFolderJob(HWND, const std::wstring& path, const std::wstring& shortName, bool recycle) {
  TDeleteForm form(nullptr);
  form.Recycle = recycle;
  form.AddItem(path, shortName, recycle ? 1 : -1, FILE_ATTRIBUTE_DIRECTORY);
  form.Execute();
  return form.Changed;
}

void InstallDeleteCommand() {
  RegisterCommand(1003, [](TCommandHost& form, TShiftState shift) {
    TMFList* list = form.ActiveList();
    if (!list) return;
    if (!list->ArcFileName.empty()) {
      CommandNotBuilt(1003);
      return;
    }
    bool permanent = (shift & ssShift) != 0 || Options.NotUseRecycled;
    if (!DeleteListItems(*list, permanent)) return;
    // Both panels may show the folder.
    if (TPanelView* p = form.ActivePanel()) p->Reread();
    if (TPanelView* p = form.OtherPanel()) p->Reread();
  });
}
