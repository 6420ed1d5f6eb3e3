#include <windows.h>
#include <shlobj.h>

#include "foundation/Folders.h"
#include "foundation/AsideFiles.h"
#include "foundation/MYTOOL.h"
#include "framework/FolderEnum.h"
#include "framework/TextCompare.h"
#include "framework/Handles.h"

#include <string>
#include <vector>

namespace {
std::wstring WithBackslash(std::wstring s) {
  if (!s.empty() && s.back() != L'\\') s += L'\\';
  return s;
}

std::wstring SpecialFolder(int csidl) {
  wchar_t buf[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf))) return std::wstring();
  return WithBackslash(buf);
}

void CreateAllLevels(const std::wstring& folder) {
  // Every level from the root down; failures are left to the first real use of the folder.
  for (size_t i = 3; i <= folder.size(); ++i)
    if (i == folder.size() || folder[i] == L'\\') CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
}
}  // namespace

void InitFolders() {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) {
      exe.clear();
      break;
    }
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  size_t slash = exe.find_last_of(L'\\');
  SetProgramFolder(slash == std::wstring::npos ? std::wstring() : exe.substr(0, slash + 1));

  wchar_t buf[MAX_PATH + 1] = {};
  UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
  WindowsFolder = WithBackslash(n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring());
  DWORD t = GetTempPathW(MAX_PATH, buf);
  // One scratch folder per running program: an instance that ends empties its own, never the
  // files another instance still hands to its programs.
  const std::wstring temp = (t > 0 && t < MAX_PATH) ? WithBackslash(std::wstring(buf, t)) : std::wstring();
  WorkFolder = temp.empty() ? std::wstring() : temp + L"Velmo\\" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  if (!WorkFolder.empty()) {
    // What runs that ended without cleaning up left behind goes now (a folder of this
    // program's own number is one of them: the number was free).
    RemoveStaleWorkFolders(temp + L"Velmo\\", temp);
    CreateAllLevels(WorkFolder);
  }
  if (!McdFolder.empty()) CreateAllLevels(McdFolder);

  PersonalFolder = SpecialFolder(CSIDL_PERSONAL);
  DesktopFolder = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
  StartMenuFolder = SpecialFolder(CSIDL_STARTMENU);

  const TScreenDCHandle dc(GetDC(nullptr));
  LowColorScreen = dc && GetDeviceCaps(dc.get(), BITSPIXEL) * GetDeviceCaps(dc.get(), PLANES) <= 8;
}

namespace {
void DeleteFolderContents(const std::wstring& folder) {
  for (const WIN32_FIND_DATAW& fd : TFolderEnum(folder)) {
    std::wstring full = folder + fd.cFileName;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
      SetFileAttributesW(full.c_str(), fd.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A link to a folder goes as a link; what it points at is left alone.
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) DeleteFolderContents(full + L"\\");
      RemoveDirectoryW(full.c_str());
    } else {
      DeleteFileW(full.c_str());
    }
  }
}
}  // namespace

namespace {
// The folder, with a trailing backslash, when it is a real folder strictly below tempFolder;
// else empty.
std::wstring FolderBelow(const std::wstring& folder, const std::wstring& tempFolder) {
  if (folder.empty() || tempFolder.empty()) return L"";
  std::wstring f = IncludeTrailingBackslash(NormalizePath(folder));
  std::wstring t = IncludeTrailingBackslash(NormalizePath(tempFolder));
  if (IsPathRoot(f) || f.size() <= t.size() || !SameTextI(f.substr(0, t.size()), t)) return L"";
  if (f.find(L"\\..\\") != std::wstring::npos) return L"";
  DWORD a = GetFileAttributesW(f.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) return L"";
  return f;
}

// A process of that number is running (or cannot be looked at, which a running one of
// another user's gives): only a number the system does not know is free.
bool ProcessRuns(DWORD id) {
  HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (!opened) return GetLastError() != ERROR_INVALID_PARAMETER;
  const TProcessHandle process(opened);
  DWORD code = 0;
  return !(GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE);
}
}  // namespace

void EmptyWorkFolder(const std::wstring& folder, const std::wstring& tempFolder) {
  const std::wstring f = FolderBelow(folder, tempFolder);
  if (!f.empty()) DeleteFolderContents(f);
}

void RemoveFolderTree(const std::wstring& folder) {
  const std::wstring f = IncludeTrailingBackslash(folder);
  const DWORD a = GetFileAttributesW(f.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) return;
  DeleteFolderContents(f);
  SetFileAttributesW(ExcludeTrailingBackslash(f).c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(ExcludeTrailingBackslash(f).c_str());
}

void RemoveWorkFolder(const std::wstring& folder, const std::wstring& tempFolder) {
  const std::wstring f = FolderBelow(folder, tempFolder);
  if (f.empty()) return;
  DeleteFolderContents(f);
  RemoveDirectoryW(ExcludeTrailingBackslash(f).c_str());
}

void RemoveStaleWorkFolders(const std::wstring& commonFolder, const std::wstring& tempFolder) {
  const std::wstring common = FolderBelow(commonFolder, tempFolder);
  if (common.empty()) return;
  const DWORD self = GetCurrentProcessId();
  std::vector<std::wstring> stale;
  for (const WIN32_FIND_DATAW& fd : TFolderEnum(common)) {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    // Only the folders named by a process number are the program's; anything else stays.
    const std::wstring name = fd.cFileName;
    if (name.empty() || name.size() > 10 || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    const unsigned long long id = std::stoull(name);
    if (id > 0xFFFFFFFFull) continue;
    if (static_cast<DWORD>(id) == self || !ProcessRuns(static_cast<DWORD>(id))) stale.push_back(common + name);
  }
  for (const std::wstring& f : stale) {
    // Files the dead run had set aside for an extraction go back before its journal goes.
    auto left = SettleDeadRunAsides(f + L"\\");
    DeadRunAsidesLeft.insert(DeadRunAsidesLeft.end(), left.begin(), left.end());
    RemoveWorkFolder(f, common);
  }
}
