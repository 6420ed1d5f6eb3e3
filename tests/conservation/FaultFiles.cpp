/*
 * Implements a file layer over TUserFiles that fails one planned call of a run. Each overridden
 * call first passes through Fail, which counts calls by kind under FLock. When the count matches
 * the armed plan, Fail sets the planned error and the call returns its failure value without
 * forwarding. Arm resets the counts, the fired flag, the shell records and the hook, so it must
 * come before each run, and SetHook must come after Arm. The shell's recycling delete is played by
 * moves into numbered subfolders of FBin, recorded in FBinMap.
 */
#include "FaultFiles.h"

#include <winioctl.h>

#include <algorithm>

const wchar_t* CallKindName(TCallKind kind) {
  static const wchar_t* const names[] = {L"create", L"write", L"rename", L"remove", L"list",
                                         L"read",   L"attr",  L"shell",  L"stop"};
  // Any value outside 0..ckKinds-1, ckKinds included, reads as "none".
  return kind >= 0 && kind < ckKinds ? names[kind] : L"none";
}

const wchar_t* FaultKindName(TFaultKind kind) {
  static const wchar_t* const names[] = {L"none", L"diskfull", L"denied", L"sharing", L"pathgone"};
  return names[kind];
}

// A stop check gets only fkNone. ckKinds and any other value get an empty list.
std::vector<TFaultKind> FaultsFor(TCallKind kind) {
  switch (kind) {
    case ckCreate: return {fkDiskFull, fkDenied, fkSharing, fkPathGone};
    case ckWrite: return {fkDiskFull, fkDenied};
    case ckRename: return {fkDenied, fkSharing, fkPathGone};
    case ckRemove: return {fkDenied, fkSharing};
    case ckList: return {fkDenied, fkPathGone};
    case ckRead: return {fkSharing, fkDenied};
    case ckAttr: return {fkDenied, fkPathGone};
    case ckShell: return {fkDenied};
    case ckStop: return {fkNone};
    default: return {};
  }
}

namespace {
// Takes a copy and upper-cases it, so that the path prefix tests here ignore case.
std::wstring UpperPath(std::wstring path) {
  if (!path.empty()) CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  return path;
}
}  // namespace

// FBinned and FBin are kept across Arm, so the numbered bin subfolders keep counting up from run
// to run and never reuse a number.
void TFaultFiles::Arm(const TFaultPlan& plan) {
  std::lock_guard<std::mutex> hold(FLock);
  FPlan = plan;
  FCounts = {};
  FFired = false;
  FShellCalled = false;
  FFirstList.clear();
  FNeverPicked.clear();
  FBinMap.clear();
  FHook = nullptr;
  FHookKind = ckKinds;
}

void TFaultFiles::SetBin(const std::wstring& bin) {
  std::lock_guard<std::mutex> hold(FLock);
  FBin = bin;
}

std::array<int, ckKinds> TFaultFiles::Counts() const {
  std::lock_guard<std::mutex> hold(FLock);
  return FCounts;
}

bool TFaultFiles::Fired() const {
  std::lock_guard<std::mutex> hold(FLock);
  return FFired;
}

std::map<std::wstring, std::wstring> TFaultFiles::Binned() const {
  std::lock_guard<std::mutex> hold(FLock);
  return FBinMap;
}

std::vector<std::wstring> TFaultFiles::NeverPicked() const {
  std::lock_guard<std::mutex> hold(FLock);
  return FNeverPicked;
}

// The kind is ignored: the error comes from the plan's fault alone, and fkNone maps to
// ERROR_GEN_FAILURE. Fail calls this with FLock held.
DWORD TFaultFiles::Error(TCallKind) const {
  switch (FPlan.Fault) {
    case fkDiskFull: return ERROR_DISK_FULL;
    case fkDenied: return ERROR_ACCESS_DENIED;
    case fkSharing: return ERROR_SHARING_VIOLATION;
    case fkPathGone: return ERROR_PATH_NOT_FOUND;
    default: return ERROR_GEN_FAILURE;
  }
}

std::wstring TFaultFiles::FiredAt() const {
  std::lock_guard<std::mutex> hold(FLock);
  return FFiredAt;
}

void TFaultFiles::SetHook(TCallKind kind, int index, std::function<void()> hook, const std::wstring& under) {
  std::lock_guard<std::mutex> hold(FLock);
  FHookKind = kind;
  FHookIndex = index;
  FHookSeen = 0;
  // The trailing backslash keeps "C:\A" from matching "C:\AB\x". An empty under lets every call of
  // the kind count, even one with no path.
  FHookUnder = under.empty() ? under : UpperPath(under + L"\\");
  FHook = std::move(hook);
}

bool TFaultFiles::Fail(TCallKind kind, const wchar_t* call, const wchar_t* path) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> hold(FLock);
    // FHookSeen advances only on calls that match. With a folder set, a call without a path never
    // counts. Moving the hook out of FHook makes it run once.
    if (FHook && kind == FHookKind && (FHookUnder.empty() || (path && UpperPath(path).rfind(FHookUnder, 0) == 0)) &&
        ++FHookSeen == FHookIndex)
      hook = std::move(FHook);
  }
  // The hook runs before this call is counted, so the call it precedes still gets its own count
  // and may still be the planned failure.
  if (hook) hook();  // outside the lock: it writes through the platform, never through this
  std::lock_guard<std::mutex> hold(FLock);
  // Every call is counted, even after the fault fired, so Counts gives full totals for a counting
  // run. With a plan of {ckWrite, 2}, a WriteFile gets n=1 and passes, and a SetEndOfFile after it
  // gets n=2 and fails.
  const int n = ++FCounts[kind];
  // FFired allows at most one failure per Arm.
  if (FFired || kind != FPlan.Kind || n != FPlan.Index) return false;
  FFired = true;
  FFiredAt = std::wstring(call) + (path ? L" " + std::wstring(path) : L"");
  SetLastError(Error(kind));
  return true;
}

bool TFaultFiles::StopStep() { return Fail(ckStop, L"stop"); }

HANDLE TFaultFiles::CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile) {
  // Any disposition other than OPEN_EXISTING, or any write access, counts as a create.
  // OPEN_EXISTING with DELETE alone is a remove. With GENERIC_READ|DELETE it is a read.
  const bool makes = disposition != OPEN_EXISTING ||
                     (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_ALL)) != 0;
  // An open that reads is a read whatever else it asks for: a moved source is opened to be read
  // and later deleted through the same handle, and its delete is the call that removes.
  const bool removes = !makes && (access & DELETE) != 0 && (access & (GENERIC_READ | FILE_READ_DATA)) == 0;
  if (Fail(makes ? ckCreate : removes ? ckRemove : ckRead, L"CreateFileW", name)) return INVALID_HANDLE_VALUE;
  return TUserFiles::CreateFileW(name, access, share, security, disposition, flags, templateFile);
}

BOOL TFaultFiles::CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security) {
  if (Fail(ckCreate, L"CreateDirectoryW", name)) return FALSE;
  return TUserFiles::CreateDirectoryW(name, security);
}

int TFaultFiles::SHCreateDirectoryExW(HWND owner, LPCWSTR name, const SECURITY_ATTRIBUTES* security) {
  // The error code goes back as the return value, the way SHCreateDirectoryExW reports failure.
  if (Fail(ckCreate, L"SHCreateDirectoryExW", name)) return static_cast<int>(GetLastError());
  return TUserFiles::SHCreateDirectoryExW(owner, name, security);
}

BOOL TFaultFiles::ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  if (Fail(ckRead, L"ReadFile")) {
    if (done) *done = 0;
    return FALSE;
  }
  return TUserFiles::ReadFile(file, buffer, size, done, overlapped);
}

BOOL TFaultFiles::WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  if (Fail(ckWrite, L"WriteFile")) {
    const DWORD error = GetLastError();
    DWORD part = 0;
    // With a full disk, half the bytes go through first: a 10-byte write puts 5 and reports
    // done=5. The error is set again afterwards because the inner write may have changed it.
    if (error == ERROR_DISK_FULL && size > 1) TUserFiles::WriteFile(file, buffer, size / 2, &part, overlapped);
    if (done) *done = part;
    SetLastError(error);
    return FALSE;
  }
  return TUserFiles::WriteFile(file, buffer, size, done, overlapped);
}

BOOL TFaultFiles::SetEndOfFile(HANDLE file) {
  if (Fail(ckWrite, L"SetEndOfFile")) return FALSE;
  return TUserFiles::SetEndOfFile(file);
}

BOOL TFaultFiles::FlushFileBuffers(HANDLE file) {
  if (Fail(ckWrite, L"FlushFileBuffers")) return FALSE;
  return TUserFiles::FlushFileBuffers(file);
}

BOOL TFaultFiles::MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (Fail(ckRename, L"MoveFileExW", from)) return FALSE;
  return TUserFiles::MoveFileExW(from, to, flags);
}

BOOL TFaultFiles::MoveFileW(LPCWSTR from, LPCWSTR to) {
  if (Fail(ckRename, L"MoveFileW", from)) return FALSE;
  return TUserFiles::MoveFileW(from, to);
}

BOOL TFaultFiles::DeleteFileW(LPCWSTR name) {
  if (Fail(ckRemove, L"DeleteFileW", name)) return FALSE;
  return TUserFiles::DeleteFileW(name);
}

BOOL TFaultFiles::RemoveDirectoryW(LPCWSTR name) {
  if (Fail(ckRemove, L"RemoveDirectoryW", name)) return FALSE;
  return TUserFiles::RemoveDirectoryW(name);
}

int TFaultFiles::SHFileOperationW(LPSHFILEOPSTRUCTW op) {
  if (op->wFunc != FO_DELETE || !(op->fFlags & FOF_ALLOWUNDO)) {
    // Any shell operation other than a recycling delete is counted as ckShell. It fails without
    // doing anything, or else it is forwarded.
    if (Fail(ckShell, L"SHFileOperationW")) return static_cast<int>(GetLastError());
    return TUserFiles::SHFileOperationW(op);
  }
  std::vector<std::wstring> items;
  // pFrom is a list of strings, each ending in a null, with a further null after the last.
  for (const wchar_t* p = op->pFrom; p && *p; p += wcslen(p) + 1) items.emplace_back(p);
  {
    std::lock_guard<std::mutex> hold(FLock);
    // The first recycling call records its items. The items of any later call that are missing
    // from that first list go to FNeverPicked.
    if (!FShellCalled) {
      FShellCalled = true;
      FFirstList = items;
    } else {
      for (const auto& item : items)
        if (std::find(FFirstList.begin(), FFirstList.end(), item) == FFirstList.end()) FNeverPicked.push_back(item);
    }
  }
  // The shell stops at its first failure: a fault lets half of the items go first.
  const bool fails = Fail(ckShell, L"SHFileOperationW");
  // With 5 items and a fault, 2 are moved, and the call then returns ERROR_ACCESS_DENIED.
  const size_t upTo = fails ? items.size() / 2 : items.size();
  op->fAnyOperationsAborted = FALSE;
  for (size_t i = 0; i < upTo; ++i) {
    std::wstring place;
    {
      std::lock_guard<std::mutex> hold(FLock);
      // Each item gets its own numbered subfolder, so items with the same name never collide. The
      // counter is taken under the lock because calls come from several threads.
      place = FBin + L"\\" + std::to_wstring(++FBinned);
    }
    ::CreateDirectoryW(place.c_str(), nullptr);
    const std::wstring name = items[i].substr(items[i].find_last_of(L'\\') + 1);
    place += L"\\" + name;
    // A failed move returns its error at once. The items moved before it stay recorded in FBinMap.
    if (!::MoveFileExW(items[i].c_str(), place.c_str(), 0)) return static_cast<int>(GetLastError());
    std::lock_guard<std::mutex> hold(FLock);
    FBinMap[items[i]] = place;
  }
  return fails ? static_cast<int>(ERROR_ACCESS_DENIED) : 0;
}

BOOLEAN TFaultFiles::CreateSymbolicLinkW(LPCWSTR link, LPCWSTR target, DWORD flags) {
  if (Fail(ckCreate, L"CreateSymbolicLinkW", link)) return FALSE;
  return TUserFiles::CreateSymbolicLinkW(link, target, flags);
}

BOOL TFaultFiles::DeviceIoControl(HANDLE file, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                  LPDWORD done, LPOVERLAPPED overlapped) {
  // Only setting a reparse point counts, as a create. Other control codes pass through uncounted.
  if (code == FSCTL_SET_REPARSE_POINT && Fail(ckCreate, L"DeviceIoControl")) return FALSE;
  return TUserFiles::DeviceIoControl(file, code, in, inSize, out, outSize, done, overlapped);
}

BOOL TFaultFiles::SetFileAttributesW(LPCWSTR name, DWORD attributes) {
  if (Fail(ckAttr, L"SetFileAttributesW", name)) return FALSE;
  return TUserFiles::SetFileAttributesW(name, attributes);
}

BOOL TFaultFiles::SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write) {
  if (Fail(ckAttr, L"SetFileTime")) return FALSE;
  return TUserFiles::SetFileTime(file, creation, access, write);
}

BOOL TFaultFiles::SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
  // Renames and deletes done through a handle are counted as rename and remove. Every other
  // information class counts as an attribute change.
  const TCallKind call = kind == FileRenameInfo ? ckRename
                         : kind == FileDispositionInfo ? ckRemove
                                                        : ckAttr;
  if (Fail(call, L"SetFileInformationByHandle")) return FALSE;
  return TUserFiles::SetFileInformationByHandle(file, kind, info, size);
}

HANDLE TFaultFiles::FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (Fail(ckList, L"FindFirstFileW", pattern)) return INVALID_HANDLE_VALUE;
  return TUserFiles::FindFirstFileW(pattern, data);
}

HANDLE TFaultFiles::FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
                                     LPVOID filter, DWORD flags) {
  if (Fail(ckList, L"FindFirstFileExW", pattern)) return INVALID_HANDLE_VALUE;
  return TUserFiles::FindFirstFileExW(pattern, level, data, search, filter, flags);
}

BOOL TFaultFiles::FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  // Each FindNextFileW is its own list call, so a listing can also fail partway through.
  if (Fail(ckList, L"FindNextFileW")) return FALSE;
  return TUserFiles::FindNextFileW(find, data);
}
