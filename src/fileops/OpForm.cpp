/*
 * Helpers shared by the file operations, and the base and progress windows that run them. The free
 * functions fill message templates, split paths, list folders with link attributes made uniform,
 * and remove or rename a folder link through a handle on the link itself. They also rename a
 * name's case through a temporary name, refuse device names, and open, delete and swap files
 * through held handles, so that a path changing under the operation never redirects it.
 * TOperationForm runs an operation modally without a message loop of its own: Execute disables the
 * other windows and calls RunOperation, which pumps messages and polls CheckCancel and
 * ShowWhenDue. BeginTitle, ShowPercent and EndTitle are used in that order to show progress in the
 * title while the main window is minimized. TProgressForm lays out the file and total bars of that
 * window.
 */
#include "fileops/OpForm.h"

#include <algorithm>

#include "fileops/SplitFormat.h"
#include "framework/Canvas.h"

#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "framework/FileIdentity.h"
#include "framework/FolderEnum.h"
#include "framework/Handles.h"
#include "framework/TextCompare.h"
#include "panels/DropData.h"
#include "framework/UserFiles.h"

// Each "%S" is replaced in turn by the next value. The search resumes after the inserted value, so
// a "%S" inside a value is left alone. Values beyond the markers are ignored, and markers beyond
// the values stay as they are. Example: "Copy %S to %S" with {"a", "b"} gives "Copy a to b".
std::wstring FormatText(std::wstring text, std::initializer_list<std::wstring> values) {
  size_t from = 0;
  for (const std::wstring& value : values) {
    size_t at = text.find(L"%S", from);
    if (at == std::wstring::npos) break;
    text.replace(at, 2, value);
    from = at + value.size();
  }
  return text;
}

// The text after the last backslash, or the whole path when it has none. "C:\x\y.txt" gives
// "y.txt", and "C:\x\" gives "".
std::wstring PathFilePart(const std::wstring& path) {
  size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing backslash, so "C:\x\y.txt" gives "C:\x\". A path with no backslash gives "".
std::wstring PathFolderPart(const std::wstring& path) {
  size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// When set, it replaces the enumeration's step for every listing and is also given the folder
// being listed.
std::function<bool(const std::wstring& folder, HANDLE find, WIN32_FIND_DATAW& data)> ListFolderFindNext;

// Fills both the long and the 8.3 names, and converts the write time to local time. The
// enumeration's error is stored only when a pointer is given.
std::vector<TFolderEntry> ListFolderEntries(const std::wstring& folder, DWORD* error) {
  std::vector<TFolderEntry> entries;
  TFolderEnum list(folder, TFolderEnum::ShortNames | TFolderEnum::LargeFetch);
  if (ListFolderFindNext)
    list.FindNext = [&folder](HANDLE find, WIN32_FIND_DATAW& data) { return ListFolderFindNext(folder, find, data); };
  for (const WIN32_FIND_DATAW& fd : list) {
    // The reparse bit is kept only for entries IsLinkData calls links; every other reparse point
    // is listed without it, and so is treated as a plain file or folder.
    DWORD attr = TFolderEnum::IsLinkData(fd) ? fd.dwFileAttributes | FILE_ATTRIBUTE_REPARSE_POINT
                                              : fd.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT);
    entries.push_back({fd.cFileName, fd.cAlternateFileName, attr, GetFindDataSize(fd),
                       FileTimeToLocalDateTime(fd.ftLastWriteTime)});
  }
  if (error) *error = list.Error();
  return entries;
}

bool IsFolderLink(const std::wstring& path) {
  WIN32_FIND_DATAW fd;
  // When the find fails, the attributes decide instead: both the folder bit and the reparse bit
  // must be set.
  if (FindFirstSafe(path, fd)) return TFolderEnum::IsFolderData(fd) && TFolderEnum::IsLinkData(fd);
  DWORD attr = ufs::GetFileAttributesW(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) && (attr & FILE_ATTRIBUTE_REPARSE_POINT);
}

namespace {
// The link itself, opened for access; none when what was opened is not a link (the platform
// followed it, or it is an ordinary folder).
TFileHandle OpenLinkItself(const std::wstring& path, DWORD access) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens the link rather than its target, and
  // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened at all. Full sharing means handles
  // that others hold do not block the open.
  TFileHandle h(ufs::CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return h;
  FILE_ATTRIBUTE_TAG_INFO info{};
  // A handle without the reparse bit is closed, and the error is set to ERROR_NOT_SUPPORTED, so
  // the caller fails with a reason it can report.
  if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info) ||
      !(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    h.reset();
    SetLastError(ERROR_NOT_SUPPORTED);
  }
  return h;
}

// Sets one piece of the link's information and closes it; the call's error stays readable.
bool SetLinkInformation(TFileHandle h, FILE_INFO_BY_HANDLE_CLASS kind, void* data, DWORD size) {
  // The error is read before the handle is closed, because closing can overwrite it. A success
  // leaves 0.
  bool ok = ufs::SetFileInformationByHandle(h.get(), kind, data, size) != FALSE;
  DWORD error = GetLastError();
  h.reset();
  SetLastError(ok ? 0 : error);
  return ok;
}
}  // namespace

// The delete disposition removes the entry when the handle closes, which SetLinkInformation does.
// A read-only entry refuses the disposition, so the bit is cleared first on the same handle.
bool RemoveFolderLink(const std::wstring& path) {
  TFileHandle h = OpenLinkItself(path, DELETE | FILE_WRITE_ATTRIBUTES);
  if (!h) return false;
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    ufs::SetFileInformationByHandle(h.get(), FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO gone{};
  gone.DeleteFile = TRUE;
  return SetLinkInformation(std::move(h), FileDispositionInfo, &gone, sizeof gone);
}

bool RenameFolderLink(const std::wstring& path, const std::wstring& newPath) {
  TFileHandle h = OpenLinkItself(path, DELETE);
  if (!h) return false;
  // FILE_RENAME_INFO ends in a variable-length name, so the block holds the structure plus the
  // name and a zeroed terminator.
  std::vector<BYTE> block(sizeof(FILE_RENAME_INFO) + (newPath.size() + 1) * sizeof(wchar_t), 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(block.data());
  // With no replacing, an existing newPath makes the rename fail. With no root handle, newPath is
  // read as a full path.
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(newPath.size() * sizeof(wchar_t));
  std::copy(newPath.begin(), newPath.end(), info->FileName);
  return SetLinkInformation(std::move(h), FileRenameInfo, info, static_cast<DWORD>(block.size()));
}

bool RenameInFolder(const std::wstring& oldPath, const std::wstring& newPath, std::wstring* leftAt) {
  if (leftAt) leftAt->clear();
  // cut is the index just after the last backslash. With none, npos + 1 wraps to 0 and the whole
  // path is the name.
  const size_t cut = oldPath.find_last_of(L'\\') + 1;
  const std::wstring oldName = oldPath.substr(cut), newName = newPath.substr(newPath.find_last_of(L'\\') + 1);
  // Only a rename that changes nothing but case, inside the same folder, needs the two steps
  // below. Everything else is a single move.
  if (!SameTextI(oldName, newName) || !SameTextI(oldPath.substr(0, cut), newPath.substr(0, newPath.size() - newName.size())))
    return ufs::MoveFileW(oldPath.c_str(), newPath.c_str()) != 0;
  const std::wstring dir = oldPath.substr(0, cut);
  // The temporary name is made unique in the same folder, so both moves stay in that folder.
  // Example: "a.txt" becomes "~renN.tmp", then "A.txt".
  const std::wstring tmp =
      dir + MakeUniqueFileName(dir, L"~ren" + std::to_wstring(GetCurrentProcessId()) + L".tmp", true);
  if (!ufs::MoveFileW(oldPath.c_str(), tmp.c_str())) return false;
  if (ufs::MoveFileW(tmp.c_str(), newPath.c_str())) {
    const std::wstring onDisk = NameInFolder(newPath);
    // When the name on disk cannot be read, the rename counts as done.
    if (onDisk.empty() || newName == onDisk) return true;
    // The system kept the name it had: nothing was renamed, which is no success.
    if (ufs::MoveFileW(newPath.c_str(), tmp.c_str()) && !ufs::MoveFileW(tmp.c_str(), oldPath.c_str()) && leftAt)
      *leftAt = tmp;
    SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  // The move's error is kept across the attempt to move back, so the caller sees why the rename
  // failed.
  const DWORD err = GetLastError();
  if (!ufs::MoveFileW(tmp.c_str(), oldPath.c_str()) && leftAt) *leftAt = tmp;
  SetLastError(err);
  return false;
}

bool IsNameInFolder(const std::wstring& name) {
  // A device name ("NUL", "con.txt") reaches the device, never a file of the folder: a file
  // moved there would be written to nothing and its source deleted.
  return !name.empty() && SafeMappedName(name) == name && IsValidPlainFileName(name);
}

// A trailing backslash is dropped so that "C:\a\b\" checks "b". A root such as "C:\" keeps its
// backslash, and its empty file part is refused.
bool EntryNameRefused(const std::wstring& path) {
  std::wstring p = path;
  if (p.size() > 3 && p.back() == L'\\') p.pop_back();
  return !IsNameInFolder(PathFilePart(p));
}

// CREATE_NEW never overwrites an existing file. Without beside, path is tried once. With beside,
// "x.dat.~0" through "x.dat.~99" are tried, moving on only while a name already exists; any other
// error stops the loop. writePath and error describe the last try.
HANDLE CreateOutputFile(const std::wstring& path, bool beside, std::wstring& writePath, DWORD& error) {
  HANDLE h = INVALID_HANDLE_VALUE;
  writePath = path;
  for (int n = 0; n < 100; ++n) {
    if (beside) writePath = path + L".~" + std::to_wstring(n);
    h = ufs::CreateFileW(writePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    error = h != INVALID_HANDLE_VALUE ? 0 : GetLastError();
    if (h != INVALID_HANDLE_VALUE || !beside || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)) break;
  }
  return h;
}

namespace {
// For an entry with the reparse bit, dwReserved0 carries the reparse tag. A name-surrogate tag
// marks an entry that stands for another name, such as a symbolic link or a junction.
bool IsNameSurrogate(const WIN32_FIND_DATAW& fd) {
  return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(fd.dwReserved0);
}
}  // namespace

// Returns the handle to read. For a link, link also receives the handle on the link's own entry,
// which is the one to delete; otherwise link stays empty and the returned handle is the one to
// delete. flags apply only to the read open.
HANDLE OpenToMoveOut(const std::wstring& path, DWORD flags, TFileHandle& link) {
  link.reset();
  // What the entry is decides what its delete takes; an entry that cannot be looked at is not
  // held at all, and so never deleted.
  WIN32_FIND_DATAW fd{};
  if (!FindFirstSafe(path, fd)) {
    // A failed look always leaves a failure code for the caller.
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (IsNameSurrogate(fd)) {
    // A link moved away leaves the file it leads to where it is: the copy reads through the
    // link, and what is held for the delete is the link's own entry, never its target.
    TFileHandle read(ufs::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags,
                                      nullptr));
    if (!read) return INVALID_HANDLE_VALUE;
    TFileHandle entry(ufs::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                       FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
    if (!entry) return INVALID_HANDLE_VALUE;
    // Held now, the entry can be neither replaced nor removed; still a link, what its delete
    // takes is a link whatever it led to at the open, never a file's bytes.
    if (!FindFirstSafe(path, fd) || !IsNameSurrogate(fd)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    link = std::move(entry);
    // The caller owns the returned read handle, and link owns the entry handle.
    return read.release();
  }
  // A plain file, or another reparse point (a file the system keeps elsewhere in part), is read
  // and deleted as itself, opened as any program opens it, so that such a file gives its real
  // bytes. Its name leads through whatever stands there at the open, though: a link put in its
  // place since the look would make it another file, which is never to be held. What is held
  // must be the entry itself, which an open for its attributes alone tells (let in beside the
  // hold).
  TFileHandle file(ufs::CreateFileW(path.c_str(), GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, flags, nullptr));
  if (!file) return INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info{}, self{};
  TFileHandle entry(ufs::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // Both opens use the same path. If the first went through a link put there since the look, it
  // reaches a different file than the entry itself, and the file is refused.
  if (!entry || !FileIdentity(file.get(), info) || !FileIdentity(entry.get(), self) || !SameIdentity(info, self)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  return file.release();
}

// Works only through the held handle. The file disappears when the last handle on it closes, not
// when this returns. On failure, a read-only bit that was cleared is put back.
bool DeleteHeldFile(HANDLE file, DWORD& error) {
  error = 0;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) {
    error = GetLastError();
    return false;
  }
  const DWORD attr = info.dwFileAttributes;
  // Through the same handle: by its path, the bit would be another call that the held file
  // might refuse, and the path might name another file by now.
  auto setAttributes = [file](DWORD a) {
    FILE_BASIC_INFO basic{};
    // An attribute value of 0 in FILE_BASIC_INFO means "leave unchanged", so an empty set is
    // written as FILE_ATTRIBUTE_NORMAL.
    basic.FileAttributes = a ? a : FILE_ATTRIBUTE_NORMAL;
    return ufs::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != FALSE;
  };
  if ((attr & FILE_ATTRIBUTE_READONLY) && !setAttributes(attr & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    error = GetLastError();
    return false;
  }
  FILE_DISPOSITION_INFO gone{};
  gone.DeleteFile = TRUE;
  if (ufs::SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone)) return true;
  error = GetLastError();
  if (attr & FILE_ATTRIBUTE_READONLY) setAttributes(attr);
  return false;
}

// Tries "name.~old0" through "name.~old99" and returns the first that neither exists nor is
// claimed by taken. Returns "" when all 100 names are used.
std::wstring FreeAsideName(const std::wstring& path, const std::function<bool(const std::wstring&)>& taken) {
  for (int n = 0; n < 100; ++n) {
    std::wstring name = path + L".~old" + std::to_wstring(n);
    if (ufs::GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES && !(taken && taken(name))) return name;
  }
  return L"";
}

bool SwapInFile(const std::wstring& written, const std::wstring& target, DWORD& error) {
  DWORD old = ufs::GetFileAttributesW(target.c_str());
  // A read-only file is not replaced by a rename: it loses the bit only for the swap.
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY))
    ufs::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  // Write-through makes the rename reach the disk before the call returns. On success, the
  // replaced file's read-only bit goes with it, and written keeps its own attributes.
  if (ufs::MoveFileExW(written.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = 0;
    return true;
  }
  error = GetLastError();
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY)) ufs::SetFileAttributesW(target.c_str(), old);
  return false;
}

TOperationForm::TOperationForm(TComponent* owner, bool lateWindow) : THanForm(owner, lateWindow) {}

void TOperationForm::CreateParams(TCreateParams& p) {
  THanForm::CreateParams(p);
  // The window is fixed in size, so maximizing is removed.
  p.Style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
}

// RunOperation calls this between steps. It is what lets a Cancel click reach the modal result
// while the run continues.
void TOperationForm::Pump() { Application().ProcessMessages(); }

void TOperationForm::SetUpWindow(int clientWidth, int clientHeight, TPosition position) {
  SetBorderStyle(bsSingle);
  SetCloseBox(true);
  Position = position;
  Font.SetName(Options.MainFont.Name);
  // A size of 0 or less keeps the form's default size.
  if (Options.MainFont.Size > 0) Font.SetSize(Options.MainFont.Size);
  SetClientSize(clientWidth, clientHeight);
}

THanElLabel* TOperationForm::AddLabel(int left, int top, int width, bool right) {
  auto* label = new THanElLabel(this);
  label->SetBounds(left, top, width, 14);
  label->SetRight(right);
  label->SetParent(this);
  return label;
}

TGProgress* TOperationForm::AddBar(int left, int top, TColor from, TColor to) {
  auto* bar = new TGProgress(this);
  bar->SetBounds(left, top, 512, 16);
  bar->SetSolid(true);
  bar->SetGradientBar(true);
  bar->SetSepSize(12);
  bar->SetColor(from);
  bar->SetColorEnd(to);
  bar->SetParent(this);
  return bar;
}

THanButton* TOperationForm::AddCancelButton(int left, int top) {
  auto* button = new THanButton(this);
  button->SetBounds(left, top, 80, 25);
  button->SetCaption(LoadMessageText(2));
  // Cancel makes Esc press the button. The click only sets mrCancel, and CheckCancel later turns
  // that into the stop question.
  button->Cancel = true;
  button->OnClick = [this](TComponent*) { SetModalResult(mrCancel); };
  button->SetParent(this);
  return button;
}

// No message loop is run here. RunOperation does the work inside this call and pumps messages
// itself, and the result is whatever modal result it leaves.
int TOperationForm::Execute() {
  // A drag or a held mouse button in another window ends here.
  if (HWND capture = GetCapture()) {
    SendMessageW(capture, WM_CANCELMODE, 0, 0);
    ReleaseCapture();
  }
  FModal = true;
  HWND previous = GetActiveWindow();
  std::vector<HWND> disabled = DisableTaskWindows(FHandle);
  FShown = false;
  FRunStart = GetTickCount64();
  if (ShowDelay <= 0) ShowNow();
  FModalResult = mrNone;
  int result = mrNone;
  try {
    RunOperation();
    result = FModalResult;
  } catch (...) {
    // An exception enables the other windows again and hides the form before it passes on, so the
    // application is never left disabled.
    EnableTaskWindows(disabled);
    SetVisible(false);
    FModal = false;
    throw;
  }
  SetVisible(false);
  EnableTaskWindows(disabled);
  // The earlier window is activated again only when the form was actually shown and so took the
  // focus.
  if (FShown && previous && IsWindow(previous)) {
    SetActiveWindow(previous);
    SetForegroundWindow(previous);
  }
  FModal = false;
  return result;
}

void TOperationForm::ShowWhenDue() {
  // The delay is in milliseconds since Execute began. With ShowDelay 500, the first call at or
  // after half a second shows the window.
  if (!FShown && GetTickCount64() - FRunStart >= static_cast<ULONGLONG>(ShowDelay)) ShowNow();
}

void TOperationForm::ShowNow() {
  // Shows the window only while Execute is running, and only once.
  if (FShown || !FModal) return;
  FShown = true;
  SetVisible(true);
  SetActiveWindow(FHandle);
}

void TOperationForm::ResetRunState() {
  FStopConfirmed = false;
  SkipAllErrors = false;
}

bool TOperationForm::CheckCancel(bool allDone) {
  // Once the stop is confirmed, every later call returns true without asking again.
  if (FStopConfirmed) return true;
  if (FModalResult != mrCancel) return false;
  // A cancel that arrives after all the work is done is dropped, and the run ends normally.
  if (allDone) {
    FModalResult = mrNone;
    return false;
  }
  // The progress is brought up to date before the question, so the user sees where the run stands.
  FlushProgress();
  if (AskYesNo(FormatText(LoadMessageText(StopQuestionMsg), {OperationName}), true)) {
    FStopConfirmed = true;
    return true;
  }
  FModalResult = mrNone;
  return false;
}

bool TOperationForm::AskSkipOnError(const std::wstring& text) {
  if (SkipAllErrors) return true;
  FlushProgress();
  // Answers 0 and 1 skip the item, and 1 also skips every later error of the run. Any other answer
  // returns false.
  int answer = MessageBoxStd(L"", text, LoadMessageText(10509), 2, 0, 2);
  if (answer == 1) SkipAllErrors = true;
  return answer == 0 || answer == 1;
}

std::wstring TOperationForm::ErrorText(const std::wstring& path, DWORD error) {
  // The path is quoted, and the system's text for the error follows two line breaks.
  return L"\"<P>" + path + L"<>\"<D>\r\r" + SystemErrorText(error);
}

bool TOperationForm::ApplicationMinimized() {
  TForm* main = Application().MainForm;
  return main && main->Handle() && IsIconic(main->Handle());
}

// Must be called before ShowPercent and EndTitle, which restore what this saves. A caption longer
// than the 512-character buffer is saved cut short.
void TOperationForm::BeginTitle() {
  FSavedTitle = Application().Title;
  FSavedCaption.clear();
  if (TForm* main = Application().MainForm; main && main->Handle()) {
    wchar_t buf[512] = {};
    GetWindowTextW(main->Handle(), buf, 512);
    FSavedCaption = buf;
  }
  FWasMinimized = false;
}

void TOperationForm::ShowPercent(int percent) {
  bool minimized = ApplicationMinimized();
  // Only while the main window is minimized does the title show the operation: the name alone for
  // a negative percent, otherwise, for example, "Delete - 40%". Otherwise it is the saved title.
  std::wstring title = !minimized  ? FSavedTitle
                      : percent < 0 ? OperationName
                                    : OperationName + L" - " + std::to_wstring(percent) + L"%";
  if (minimized) FWasMinimized = true;
  // The title is written only when it changes, so calls repeated at the same percent do nothing.
  if (title != Application().Title) {
    Application().Title = title;
    if (TForm* main = Application().MainForm; main && main->Handle())
      SetWindowTextW(main->Handle(), (minimized ? title : FSavedCaption).c_str());
  }
}

void TOperationForm::EndTitle() {
  bool changed = Application().Title != FSavedTitle;
  Application().Title = FSavedTitle;
  TForm* main = Application().MainForm;
  if (changed && main && main->Handle()) SetWindowTextW(main->Handle(), FSavedCaption.c_str());
  // The main window is restored if it was minimized at any point of the run, or is minimized now.
  if ((FWasMinimized || ApplicationMinimized()) && main && main->Handle())
    SendMessageW(main->Handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
}

TProgressForm::TProgressForm(TComponent* owner, TColor fileFrom, TColor fileTo, TColor totalFrom, TColor totalTo,
                             bool lateWindow)
    : TOperationForm(owner, lateWindow) {
  SetUpWindow(562, 175, poOwnerFormCenter);
  auto group = new TGroupFrame(this);
  group->SetBounds(10, 5, 542, 130);
  group->SetParent(this);
  SourceLabel = new THanLabelEX(this);
  SourceLabel->SetBounds(25, 21, 252, 16);
  SourceLabel->SetParent(this);
  TargetLabel = new THanLabelEX(this);
  TargetLabel->SetBounds(285, 21, 252, 16);
  TargetLabel->SetParent(this);
  NameLabel = AddLabel(25, 46, 400, false);
  NameLabel->SetEllipsis(true);
  CountLabel = AddLabel(426, 46, 110, true);
  FileBar = AddBar(25, 60, fileFrom, fileTo);
  // The 60-wide label sits at 25 + 256 - 30, centred under the middle of the 512-wide bar.
  FilePercentLabel = AddLabel(25 + 512 / 2 - 30, 76, 60, false);
  FilePercentLabel->SetCenter(true);
  FileDoneLabel = AddLabel(25, 76, 200, false);
  FileSizeLabel = AddLabel(337, 76, 200, true);
  TotalBar = AddBar(25, 97, totalFrom, totalTo);
  TotalPercentLabel = AddLabel(25 + 512 / 2 - 30, 113, 60, false);
  TotalPercentLabel->SetCenter(true);
  TotalDoneLabel = AddLabel(25, 113, 200, false);
  TotalSizeLabel = AddLabel(337, 113, 200, true);
  CancelBtn = AddCancelButton(472, 142);
  SpeedLabel = AddLabel(10, 148, 200, false);
  // Sent to the back so that the labels placed over the frame stay visible.
  group->SendToBack();
}

std::wstring TProgressForm::SpeedText(int64_t bytesMoved, int64_t seconds, int64_t bytesLeft, bool showLeft,
                                      const std::wstring& perSecond, const std::wstring& leftWord) {
  // The speed is in units of 1024 bytes per second, rounded down. Example: 10485760 bytes in 5
  // seconds gives 2048.
  int64_t speed = seconds > 0 ? bytesMoved / (seconds * 1024) : 0;
  std::wstring text = L"(" + std::to_wstring(speed) + perSecond + L")";
  if (speed <= 0 || !showLeft) return text;
  // The time left is bytesLeft divided by the speed, and a negative bytesLeft counts as 0.
  // Example: 20971520 bytes at 2048 gives 10 seconds, shown as "00:00:10"; the hours are not
  // capped.
  int64_t left = std::max<int64_t>(0, bytesLeft) / (speed * 1024);
  wchar_t buf[32];
  swprintf(buf, 32, L"%02lld:%02lld:%02lld", static_cast<long long>(left / 3600), static_cast<long long>(left / 60 % 60),
           static_cast<long long>(left % 60));
  return std::wstring(buf) + L" " + leftWord + L" " + text;
}
