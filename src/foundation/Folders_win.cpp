#include <windows.h>
#include <shellapi.h>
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
  // Before the clean-up below: the copies it keeps go to the user's documents folder.
  PersonalFolder = SpecialFolder(CSIDL_PERSONAL);
  if (!WorkFolder.empty()) {
    // What runs that ended without cleaning up left behind goes now (a folder of this
    // program's own number is one of them: the number was free).
    RemoveStaleWorkFolders(temp + L"Velmo\\", temp);
    CreateAllLevels(WorkFolder);
  }
  if (!McdFolder.empty()) CreateAllLevels(McdFolder);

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

// A digest of the file's bytes (64-bit FNV-1a, never 0): a program may write a copy again with
// the same size and set its time back. 0 when it cannot be read.
uint64_t CopyDigest(const std::wstring& file) {
  const TFileHandle h(ufs::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h) return 0;
  uint64_t hash = 14695981039346656037ull;
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!ufs::ReadFile(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return 0;
    if (got == 0) break;
    for (DWORD i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
  }
  return hash ? hash : 1;
}

bool StampFile(const std::wstring& folder, TEntryCopyFile& f) {
  const std::wstring full = IncludeTrailingBackslash(folder) + f.Name;
  if (!CopyStamp(full, f.Size, f.Time)) return false;
  f.Hash = CopyDigest(full);
  return f.Hash != 0;
}

// A name inside the folder: relative, without a drive, a stream or a step out of it.
bool InsideName(const std::wstring& name) {
  if (name.empty() || name.find_first_of(L"/:\t") != std::wstring::npos || name[0] == L'\\') return false;
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find(L'\\', start);
    if (end == std::wstring::npos) end = name.size();
    const std::wstring part = name.substr(start, end - start);
    if (part.empty() || part == L"." || part == L"..") return false;
    start = end + 1;
  }
  return true;
}

bool Number(const std::wstring& s, uint64_t& out) {
  if (s.empty() || s.size() > 20 || s.find_first_not_of(L"0123456789") != std::wstring::npos) return false;
  out = std::stoull(s);
  return true;
}
}  // namespace

bool WriteEntryCopyRecord(const std::wstring& folder, TEntryCopyRecord record) {
  const std::wstring dir = ExcludeTrailingBackslash(folder);
  if (record.Time == 0) {
    TEntryCopyFile first{record.Name};
    if (!StampFile(dir, first)) return false;
    record.Size = first.Size;
    record.Time = first.Time;
    record.Hash = first.Hash;
  }
  for (TEntryCopyFile& f : record.More)
    if (f.Time == 0 && !StampFile(dir, f)) return false;
  std::wstring text = record.Name + L"\n" + record.From + L"\n" + std::to_wstring(record.Size) + L"\n" +
                      std::to_wstring(record.Time) + L"\n" + (record.Told ? L"1" : L"0") + L"\n" +
                      std::to_wstring(record.Hash) + L"\n" + record.Archive + L"\n";
  for (const TEntryCopyFile& f : record.More)
    text += f.Name + L"\t" + std::to_wstring(f.Size) + L"\t" + std::to_wstring(f.Time) + L"\t" + std::to_wstring(f.Hash) + L"\n";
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
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > 16 * 1024 * 1024 || size.QuadPart % 2) return false;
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
  if (lines.size() < 5 || !InsideName(lines[0])) return false;
  uint64_t bytes = 0, time = 0, hash = 0;
  if (!Number(lines[2], bytes) || !Number(lines[3], time)) return false;
  // A record of an earlier version ends here: its copy is known by size and time only.
  if (lines.size() > 5 && !Number(lines[5], hash)) return false;
  TEntryCopyRecord r;
  r.Name = lines[0];
  r.From = lines[1];
  r.Size = static_cast<int64_t>(bytes);
  r.Time = time;
  r.Told = lines[4] == L"1";
  r.Hash = hash;
  if (lines.size() > 6) r.Archive = lines[6];
  for (size_t i = 7; i < lines.size(); ++i) {
    const std::wstring& l = lines[i];
    const size_t t1 = l.find(L'\t'), t2 = l.find(L'\t', t1 + 1), t3 = l.find(L'\t', t2 + 1);
    if (t1 == std::wstring::npos || t2 == std::wstring::npos || t3 == std::wstring::npos) return false;
    TEntryCopyFile f{l.substr(0, t1)};
    uint64_t s = 0;
    if (!InsideName(f.Name) || !Number(l.substr(t1 + 1, t2 - t1 - 1), s) || !Number(l.substr(t2 + 1, t3 - t2 - 1), f.Time) ||
        !Number(l.substr(t3 + 1), f.Hash))
      return false;
    f.Size = static_cast<int64_t>(s);
    r.More.push_back(std::move(f));
  }
  record = std::move(r);
  return true;
}

TEntryCopyState EntryCopyState(const std::wstring& folder, const TEntryCopyRecord& record) {
  TEntryCopyState state;
  const std::wstring dir = IncludeTrailingBackslash(folder);
  std::vector<TEntryCopyFile> files{{record.Name, record.Size, record.Time, record.Hash}};
  files.insert(files.end(), record.More.begin(), record.More.end());
  std::vector<std::wstring> known;
  for (const TEntryCopyFile& f : files) {
    known.push_back(UpperCase(f.Name));
    int64_t size = 0;
    uint64_t time = 0;
    if (!CopyStamp(dir + f.Name, size, time)) continue;
    // Size and time alike prove nothing of the bytes: the digest does, where the record has one.
    if (size != f.Size || time != f.Time || (f.Hash != 0 && CopyDigest(dir + f.Name) != f.Hash)) state.Changed.push_back(f.Name);
  }
  TFolderEnum walk(dir, TFolderEnum::Recursive);
  for (const WIN32_FIND_DATAW& fd : walk) {
    if (walk.IsFolder() && !walk.IsLink()) continue;
    const std::wstring name = walk.RelativeName();
    if (std::find(known.begin(), known.end(), UpperCase(name)) == known.end()) state.Others.push_back(name);
    (void)fd;
  }
  return state;
}

bool EntryCopyChanged(const std::wstring& folder, const TEntryCopyRecord& record) {
  return !EntryCopyState(folder, record).Unchanged();
}

bool EntryCopyHeld(const std::wstring& folder) {
  TFolderEnum walk(IncludeTrailingBackslash(folder), TFolderEnum::Recursive);
  for (const WIN32_FIND_DATAW& fd : walk) {
    if (walk.IsFolder()) continue;
    (void)fd;
    // Asked for as a delete asks: a program that shares no deleting refuses it.
    const TFileHandle h(ufs::CreateFileW(walk.FullName().c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h && GetLastError() == ERROR_SHARING_VIOLATION) return true;
  }
  return false;
}

bool RemoveEntryCopy(const std::wstring& folder, const std::wstring& tempFolder) {
  if (FolderBelow(folder, tempFolder).empty()) return true;
  RemoveWorkFolder(folder, tempFolder);
  // The record goes only with the folder: a copy still there is known by it at the next start.
  if (ufs::GetFileAttributesW(ExcludeTrailingBackslash(folder).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  ufs::DeleteFileW((ExcludeTrailingBackslash(folder) + kRecordSuffix).c_str());
  return true;
}

std::wstring MoveKeptCopy(const std::wstring& folder, const TEntryCopyRecord& record) {
  const std::wstring from = ExcludeTrailingBackslash(folder);
  if (PersonalFolder.empty()) return from + L"\\";
  const std::wstring base = IncludeTrailingBackslash(PersonalFolder) + L"Velmo\\";
  CreateAllLevels(base);
  // Named after the archive; a later copy of the same archive beside it.
  std::wstring archive = record.Archive;
  if (archive.empty() || archive.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos) archive = L"Velmo";
  std::wstring to;
  for (int n = 1; n < 1000; ++n) {
    const std::wstring name = base + archive + (n == 1 ? L"" : L" (" + std::to_wstring(n) + L")");
    if (ufs::GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) {
      to = name;
      break;
    }
  }
  if (to.empty()) return from + L"\\";
  if (!ufs::MoveFileExW(from.c_str(), to.c_str(), 0)) {
    // A folder moves to another drive only file by file; anything else (a file held open)
    // leaves the copy where it is.
    if (GetLastError() != ERROR_NOT_SAME_DEVICE) return from + L"\\";
    const std::wstring source = from + L'\0' + L'\0', target = to + L'\0' + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_MOVE;
    op.pFrom = source.c_str();
    op.pTo = target.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
    if (ufs::SHFileOperationW(&op) != 0 || op.fAnyOperationsAborted ||
        ufs::GetFileAttributesW(from.c_str()) != INVALID_FILE_ATTRIBUTES)
      return ufs::GetFileAttributesW(from.c_str()) != INVALID_FILE_ATTRIBUTES ? from + L"\\" : to + L"\\";
  }
  ufs::DeleteFileW((from + kRecordSuffix).c_str());
  return to + L"\\";
}

std::vector<std::wstring> RemoveRunFolder(const std::wstring& folder, const std::wstring& tempFolder,
                                          std::vector<std::wstring>* held) {
  std::vector<std::wstring> kept;
  const std::wstring f = FolderBelow(folder, tempFolder);
  if (f.empty()) return kept;
  std::vector<WIN32_FIND_DATAW> entries;
  for (const WIN32_FIND_DATAW& fd : TFolderEnum(f)) entries.push_back(fd);
  std::vector<std::wstring> keep;  // upper-cased names that stay
  for (const WIN32_FIND_DATAW& fd : entries) {
    const std::wstring name = fd.cFileName, upper = UpperCase(name);
    // A journal still here belongs to an extraction not settled: the next start settles it.
    if (upper.size() > 4 && (upper.substr(upper.size() - 4) == L".JNL" || upper.find(L".JNL.") != std::wstring::npos)) {
      keep.push_back(upper);
      continue;
    }
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    TEntryCopyRecord record;
    const std::wstring full = f + name;
    if (!ReadEntryCopyRecord(full, record)) continue;
    if (EntryCopyChanged(full, record)) {
      kept.push_back(full + L"\\");
    } else {
      if (RemoveEntryCopy(full, tempFolder)) continue;
      if (held) held->push_back(full + L"\\");
    }
    keep.push_back(upper);
    keep.push_back(UpperCase(name + kRecordSuffix));
  }
  for (const WIN32_FIND_DATAW& fd : entries) {
    const std::wstring full = f + fd.cFileName;
    if (std::find(keep.begin(), keep.end(), UpperCase(fd.cFileName)) == keep.end() &&
        ufs::GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES)
      DeleteEntry(full, fd.dwFileAttributes);
  }
  if (keep.empty()) ufs::RemoveDirectoryW(ExcludeTrailingBackslash(f).c_str());
  return kept;
}

namespace {
// An ended run's folder goes, except the copies edited since they were handed out (moved to
// the user's own folder, and told of at start-up) and the copies still held open.
void RemoveDeadRunFolder(const std::wstring& folder, const std::wstring& commonFolder) {
  for (const std::wstring& kept : RemoveRunFolder(folder, commonFolder)) {
    TEntryCopyRecord record;
    if (!ReadEntryCopyRecord(kept, record)) continue;
    const std::wstring now = MoveKeptCopy(kept, record);
    if (record.Told && SamePath(now, kept)) continue;
    KeptCopyFolders.push_back(record.From + L"  ->  " + now);
    if (SamePath(now, kept)) {
      record.Told = true;
      WriteEntryCopyRecord(kept, record);
    }
  }
  // Once every copy has gone from the run's folder, the folder goes too.
  ufs::RemoveDirectoryW(ExcludeTrailingBackslash(folder).c_str());
}
}  // namespace
