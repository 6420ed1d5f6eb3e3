#include <windows.h>
#include <shlobj.h>

#include "foundation/Folders.h"
#include "foundation/AsideFiles.h"
#include "foundation/MYTOOL.h"
#include "framework/FolderEnum.h"
#include "framework/TextCompare.h"
#include "framework/Handles.h"

#include <algorithm>
#include <string>
#include <vector>
#include "framework/UserFiles.h"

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
    if (i == folder.size() || folder[i] == L'\\') ufs::CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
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
void DeleteFolderContents(const std::wstring& folder);

void DeleteEntry(const std::wstring& full, DWORD attr) {
  if (attr & FILE_ATTRIBUTE_READONLY) ufs::SetFileAttributesW(full.c_str(), attr & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (attr & FILE_ATTRIBUTE_DIRECTORY) {
    // A link to a folder goes as a link; what it points at is left alone.
    if (!(attr & FILE_ATTRIBUTE_REPARSE_POINT)) DeleteFolderContents(full + L"\\");
    ufs::RemoveDirectoryW(full.c_str());
  } else {
    ufs::DeleteFileW(full.c_str());
  }
}

void DeleteFolderContents(const std::wstring& folder) {
  for (const WIN32_FIND_DATAW& fd : TFolderEnum(folder)) DeleteEntry(folder + fd.cFileName, fd.dwFileAttributes);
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
  DWORD a = ufs::GetFileAttributesW(f.c_str());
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
  const DWORD a = ufs::GetFileAttributesW(f.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) return;
  DeleteFolderContents(f);
  ufs::SetFileAttributesW(ExcludeTrailingBackslash(f).c_str(), FILE_ATTRIBUTE_NORMAL);
  ufs::RemoveDirectoryW(ExcludeTrailingBackslash(f).c_str());
}

void RemoveWorkFolder(const std::wstring& folder, const std::wstring& tempFolder) {
  const std::wstring f = FolderBelow(folder, tempFolder);
  if (f.empty()) return;
  DeleteFolderContents(f);
  ufs::RemoveDirectoryW(ExcludeTrailingBackslash(f).c_str());
}

namespace {
void RemoveDeadRunFolder(const std::wstring& folder, const std::wstring& commonFolder);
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
    auto left = SettleDeadRunAsides(f + L"\\", &DeadRunAsidesStayed);
    DeadRunAsidesLeft.insert(DeadRunAsidesLeft.end(), left.begin(), left.end());
    RemoveDeadRunFolder(f, common);
  }
}

std::vector<std::wstring> KeptCopyFolders;

namespace {
constexpr wchar_t kRecordSuffix[] = L".copy";

bool CopyStamp(const std::wstring& file, int64_t& size, uint64_t& time) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!ufs::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  time = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return true;
}
}  // namespace

bool WriteEntryCopyRecord(const std::wstring& folder, TEntryCopyRecord record) {
  const std::wstring dir = ExcludeTrailingBackslash(folder);
  if (record.Time == 0 && !CopyStamp(dir + L"\\" + record.Name, record.Size, record.Time)) return false;
  const std::wstring text = record.Name + L"\n" + record.From + L"\n" + std::to_wstring(record.Size) + L"\n" +
                            std::to_wstring(record.Time) + L"\n" + (record.Told ? L"1" : L"0") + L"\n";
  // Written beside and swapped in: a record cut short would make a changed copy look unchanged.
  const std::wstring target = dir + kRecordSuffix, part = target + L"~";
  {
    const TFileHandle file(ufs::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (!ufs::WriteFile(file.get(), text.data(), bytes, &written, nullptr) || written != bytes) {
      ufs::DeleteFileW(part.c_str());
      return false;
    }
  }
  if (ufs::MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  ufs::DeleteFileW(part.c_str());
  return false;
}

bool ReadEntryCopyRecord(const std::wstring& folder, TEntryCopyRecord& record) {
  const std::wstring target = ExcludeTrailingBackslash(folder) + kRecordSuffix;
  const TFileHandle file(ufs::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > 64 * 1024 || size.QuadPart % 2) return false;
  std::wstring text(static_cast<size_t>(size.QuadPart / 2), L'\0');
  DWORD read = 0;
  if (!ufs::ReadFile(file.get(), text.data(), static_cast<DWORD>(size.QuadPart), &read, nullptr) || read != size.QuadPart) return false;
  std::vector<std::wstring> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 5 || lines[0].empty() || lines[0].find_first_of(L"\\/:") != std::wstring::npos) return false;
  const auto number = [](const std::wstring& s, uint64_t& out) {
    if (s.empty() || s.size() > 20 || s.find_first_not_of(L"0123456789") != std::wstring::npos) return false;
    out = std::stoull(s);
    return true;
  };
  uint64_t bytes = 0, time = 0;
  if (!number(lines[2], bytes) || !number(lines[3], time)) return false;
  record.Name = lines[0];
  record.From = lines[1];
  record.Size = static_cast<int64_t>(bytes);
  record.Time = time;
  record.Told = lines[4] == L"1";
  return true;
}

bool EntryCopyChanged(const std::wstring& folder, const TEntryCopyRecord& record) {
  int64_t size = 0;
  uint64_t time = 0;
  if (!CopyStamp(IncludeTrailingBackslash(folder) + record.Name, size, time)) return false;
  return size != record.Size || time != record.Time;
}

void RemoveEntryCopy(const std::wstring& folder, const std::wstring& tempFolder) {
  if (FolderBelow(folder, tempFolder).empty()) return;
  RemoveWorkFolder(folder, tempFolder);
  ufs::DeleteFileW((ExcludeTrailingBackslash(folder) + kRecordSuffix).c_str());
}

std::vector<std::wstring> RemoveRunFolder(const std::wstring& folder, const std::wstring& tempFolder) {
  std::vector<std::wstring> kept;
  const std::wstring f = FolderBelow(folder, tempFolder);
  if (f.empty()) return kept;
  std::vector<WIN32_FIND_DATAW> entries;
  for (const WIN32_FIND_DATAW& fd : TFolderEnum(f)) entries.push_back(fd);
  std::vector<std::wstring> keep;  // upper-cased names that stay
  for (const WIN32_FIND_DATAW& fd : entries) {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    TEntryCopyRecord record;
    const std::wstring full = f + fd.cFileName;
    if (!ReadEntryCopyRecord(full, record) || !EntryCopyChanged(full, record)) continue;
    kept.push_back(full + L"\\");
    keep.push_back(UpperCase(fd.cFileName));
    keep.push_back(UpperCase(std::wstring(fd.cFileName) + kRecordSuffix));
  }
  for (const WIN32_FIND_DATAW& fd : entries)
    if (std::find(keep.begin(), keep.end(), UpperCase(fd.cFileName)) == keep.end()) DeleteEntry(f + fd.cFileName, fd.dwFileAttributes);
  if (kept.empty()) ufs::RemoveDirectoryW(ExcludeTrailingBackslash(f).c_str());
  return kept;
}

namespace {
// An ended run's folder goes, except the copies edited since they were handed out; those the
// user has not heard of yet are told at start-up.
void RemoveDeadRunFolder(const std::wstring& folder, const std::wstring& commonFolder) {
  for (const std::wstring& kept : RemoveRunFolder(folder, commonFolder)) {
    TEntryCopyRecord record;
    if (!ReadEntryCopyRecord(kept, record) || record.Told) continue;
    KeptCopyFolders.push_back(kept);
    record.Told = true;
    WriteEntryCopyRecord(kept, record);
  }
}
}  // namespace
