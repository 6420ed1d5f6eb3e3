#include <windows.h>

#include <shellapi.h>

#include "archive/engine/zevFileIo.h"
#include "archive/engine/zevStreams.h"
#include "foundation/TextCodec.h"
#include "framework/UserFiles.h"

namespace {
struct ErrorModeScope {
  UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ~ErrorModeScope() { SetErrorMode(old); }
};

// The handle for a mode, or INVALID_HANDLE_VALUE.
HANDLE OpenByMode(const std::wstring& fileName, uint16_t mode) {
  ErrorModeScope em;
  if (mode == fmCreate)
    return ufs::CreateFileW(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  static const DWORD access[3] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  static const DWORD share[5] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE};
  unsigned a = mode & 3, s = (mode & 0xF0) >> 4;
  if (a > 2 || s > 4) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return ufs::CreateFileW(fileName.c_str(), access[a], share[s], nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::wstring FolderOf(const std::wstring& path) {
  size_t p = path.find_last_of(L"\\/:");
  if (p == std::wstring::npos) return L".";
  if (path[p] == L':') return path.substr(0, p + 1);
  return path.substr(0, p == 0 || (p == 2 && path[1] == L':') ? p + 1 : p);
}

std::wstring FullName(const std::wstring& path) {
  wchar_t buf[MAX_PATH * 2];
  DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, buf, nullptr);
  return n == 0 || n >= MAX_PATH * 2 ? path : std::wstring(buf, n);
}

int ErrorFor(DWORD error) {
  switch (error) {
    case ERROR_WRITE_PROTECT:
      return zevWriteProtected;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return zevDiskFull;
    default:
      return zevCreateError;
  }
}
}  // namespace

// ---- THandleStream32 ----

int32_t THandleStream32::Read(void* buffer, int32_t count) {
  DWORD got = 0;
  if (count <= 0 || !ufs::ReadFile(FHandle, buffer, static_cast<DWORD>(count), &got, nullptr)) return 0;
  return static_cast<int32_t>(got);
}

int32_t THandleStream32::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // A short write is tried again for the rest, so that a disk that filled up says so.
  const char* p = static_cast<const char*>(buffer);
  int32_t total = 0;
  while (total < count) {
    DWORD done = 0;
    if (!ufs::WriteFile(FHandle, p + total, static_cast<DWORD>(count - total), &done, nullptr)) {
      FWriteError = GetLastError();
      return total;
    }
    if (done == 0) {
      FWriteError = ERROR_DISK_FULL;
      return total;
    }
    total += static_cast<int32_t>(done);
  }
  return total;
}

int THandleStream32::WriteFailure() const { return ErrorFor(FWriteError) == zevDiskFull ? zevDiskFull : zevWriteError; }

int64_t THandleStream32::Seek(int64_t offset, TSeekOrigin32 origin) {
  LARGE_INTEGER d, r;
  d.QuadPart = offset;
  static const DWORD method[3] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  if (origin < soFromBeginning || origin > soFromEnd) return -1;
  if (!SetFilePointerEx(FHandle, d, &r, method[origin])) return -1;
  return r.QuadPart;
}

void THandleStream32::SetSize(int64_t newSize) {
  if (Seek(newSize, soFromBeginning) != newSize) throw EWriteError();
  if (!ufs::SetEndOfFile(FHandle)) {
    FWriteError = GetLastError();
    throw EWriteError(WriteFailure());
  }
}

// ---- TFileStream32 ----

TFileStream32::TFileStream32(const std::wstring& fileName, uint16_t mode) : THandleStream32(nullptr) {
  HANDLE h = OpenByMode(fileName, mode);
  if (h == INVALID_HANDLE_VALUE) {
    if (mode == fmCreate) throw EFCreateError("Cannot create file \"" + WideToUtf8(fileName) + "\"");
    throw EFOpenError("Cannot open file \"" + WideToUtf8(fileName) + "\"");
  }
  TakeFile(h);
}

TFileStream32::~TFileStream32() { CloseFile(); }

void TFileStream32::CloseFile() {
  FOwned.reset();
  FHandle = nullptr;
}

bool TFileStream32::CloseFileChecked() {
  FHandle = nullptr;
  return CloseChecked(FOwned);
}

TzevReadStream::TzevReadStream(const std::wstring& fileName, uint16_t mode, HANDLE& handle) {
  HANDLE h = OpenByMode(fileName, mode);
  if (h == INVALID_HANDLE_VALUE) {
    if (mode == fmCreate) throw EFCreateError(EngineErrorText(zevCreateError), zevCreateError);
    throw EFOpenError(EngineErrorText(zevOpenError), zevOpenError);
  }
  TakeFile(h);
  handle = h;
}

// ---- TTempFileStream ----

TTempFileStream::TTempFileStream(uint16_t mode, const std::wstring& targetName, const std::wstring& tempDir)
    : FTargetName(targetName) {
  if (mode != fmCreate) {
    HANDLE h = OpenByMode(targetName, mode);
    if (h == INVALID_HANDLE_VALUE) throw EFOpenError(EngineErrorText(zevOpenError), zevOpenError);
    TakeFile(h);
    return;
  }
  FTempName = MakeTempFileName(tempDir.empty() ? SystemTempPath() : tempDir);
  HANDLE h = FTempName.empty() ? INVALID_HANDLE_VALUE : OpenByMode(FTempName, fmCreate);
  if (h == INVALID_HANDLE_VALUE) {
    if (!FTempName.empty()) ufs::DeleteFileW(FTempName.c_str());
    throw EFCreateError(EngineErrorText(zevCreateError), zevCreateError);
  }
  TakeFile(h);
  FTemporary = true;
}

TTempFileStream::~TTempFileStream() {
  if (FTemporary) Discard();
}

void TTempFileStream::Discard() {
  CloseFile();
  if (FTemporary && !FTempName.empty()) ufs::DeleteFileW(FTempName.c_str());
  FTemporary = false;
}

int TTempFileStream::Close() {
  if (!FTemporary || FClosed) return 0;
  ErrorModeScope em;
  bool flushed = ufs::FlushFileBuffers(FHandle);
  DWORD error = flushed ? 0 : GetLastError();
  bool closed = CloseFileChecked();
  if (flushed && !closed) error = GetLastError();
  FClosed = true;
  if (flushed && closed) return 0;
  return ErrorFor(error) == zevDiskFull ? zevDiskFull : zevCloseError;
}

int TTempFileStream::Commit() {
  if (!FTemporary) {
    CloseFile();
    return 0;
  }
  ErrorModeScope em;
  if (int rc = Close()) {
    Discard();
    return rc;
  }
  if (!Keep || FTargetName.empty()) {
    Discard();
    return 0;
  }
  // The file is in place, or gone, or left behind and named: it is no longer this stream's.
  FTemporary = false;
  return PlaceFile(FTempName, FTargetName, DeleteOptions, FLeftBehind);
}

namespace {
bool SameFolderName(const std::wstring& a, const std::wstring& b) {
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}
std::wstring InFolder(const std::wstring& folder, const std::wstring& name) {
  return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}
// A new, empty folder of this run's own in folder; "" when none can be made.
std::wstring MakeAsideFolder(const std::wstring& folder) {
  for (unsigned n = 0; n < 1000; ++n) {
    std::wstring d = InFolder(folder, L"~vm" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(n));
    if (ufs::CreateDirectoryW(d.c_str(), nullptr)) return d;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return {};
}
}  // namespace

int PlaceFile(const std::wstring& built, const std::wstring& targetName, TDeleteOptions options,
              std::wstring& leftBehind) {
  ErrorModeScope em;
  leftBehind.clear();
  const std::wstring target = FullName(targetName);
  // The new file first lands in the target's folder, so that the last step is a rename on one
  // volume; a file built on another volume means a copy here, and a copy that fails (a full or
  // removed disk) costs nothing but itself.
  std::wstring beside = built;
  const std::wstring folder = FolderOf(target);
  auto failed = [&](DWORD error) {
    ufs::DeleteFileW(beside.c_str());
    return ErrorFor(error);
  };
  if (!SameFolderName(FolderOf(FullName(built)), folder)) {
    wchar_t buf[MAX_PATH + 1];
    if (!GetTempFileNameW(folder.c_str(), L"wm", 0, buf)) {
      DWORD error = GetLastError();
      ufs::DeleteFileW(built.c_str());
      return ErrorFor(error);
    }
    beside = buf;
    if (!ufs::MoveFileExW(built.c_str(), beside.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
      DWORD error = GetLastError();
      ufs::DeleteFileW(built.c_str());
      return failed(error);
    }
  }
  DWORD attr = ufs::GetFileAttributesW(target.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) {
    if (!ufs::MoveFileExW(beside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return failed(GetLastError());
    return 0;
  }
  if ((attr & FILE_ATTRIBUTE_DIRECTORY) || !ufs::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL))
    return failed(GetLastError());
  auto failedKeepingOld = [&](DWORD error) {
    ufs::SetFileAttributesW(target.c_str(), attr);
    return failed(error);
  };
  // Where the bin cannot take the old file, it goes as the shell would have sent it: for good,
  // but in one step, after the new one is whole.
  if (options != doFinal && !RecycleBinTakes(target)) options = doFinal;
  if (options == doFinal) {
    // One step: the old file stays until the new one has its name.
    if (!ufs::MoveFileExW(beside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return failedKeepingOld(GetLastError());
    return 0;
  }
  // The old file steps aside (under its own name, in a folder of its own beside it, so that
  // the recycle bin shows the name the user knows), the new one takes its name, and only then
  // does the old one go. A step that fails undoes the ones before it.
  const std::wstring asideFolder = MakeAsideFolder(folder);
  if (asideFolder.empty()) return failedKeepingOld(GetLastError());
  const std::wstring aside = InFolder(asideFolder, target.substr(target.find_last_of(L"\\") + 1));
  if (!ufs::MoveFileExW(target.c_str(), aside.c_str(), 0)) {
    DWORD error = GetLastError();
    ufs::RemoveDirectoryW(asideFolder.c_str());
    return failedKeepingOld(error);
  }
  auto putBack = [&](DWORD error) {
    if (ufs::MoveFileExW(aside.c_str(), target.c_str(), 0)) {
      ufs::RemoveDirectoryW(asideFolder.c_str());
      return failedKeepingOld(error);
    }
    // Neither file has the name now: both stay where they are, and the user is told where.
    ufs::SetFileAttributesW(aside.c_str(), attr);
    leftBehind = beside + L"\r" + aside;
    return ErrorFor(error);
  };
  if (!ufs::MoveFileExW(beside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return putBack(GetLastError());
  if (DeleteFileEx(aside, doAllowUndo)) {
    ufs::RemoveDirectoryW(asideFolder.c_str());
    return 0;
  }
  // The old file cannot go the way asked: the new one gives its name back.
  DWORD error = GetLastError();
  if (!ufs::MoveFileExW(target.c_str(), beside.c_str(), 0)) {
    // The new file keeps the name; the old one stays aside, named to the user.
    ufs::SetFileAttributesW(aside.c_str(), attr);
    leftBehind = target + L"\r" + aside;
    return ErrorFor(error);
  }
  return putBack(error ? error : ERROR_ACCESS_DENIED);
}

// ---- Deleting ----

std::function<bool(const std::wstring& fullName)> RecycleBinTakes = [](const std::wstring& fullName) {
  if (fullName.size() < 3 || fullName[1] != L':' || fullName[2] != L'\\') return false;
  const std::wstring root = fullName.substr(0, 3);
  if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED) return false;
  SHQUERYRBINFO info{};
  info.cbSize = sizeof info;
  return SUCCEEDED(SHQueryRecycleBinW(root.c_str(), &info));
};

std::function<bool(const std::wstring& fullName)> RecycleBinDelete = [](const std::wstring& fullName) {
  // The shell deletes for good, without a word, what the bin cannot take: such a file stays.
  if (!RecycleBinTakes(fullName)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  std::wstring from = fullName;
  from.push_back(L'\0');  // the list ends with two zeros
  SHFILEOPSTRUCTW op{};
  op.hwnd = nullptr;
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  // Should the bin still refuse it, the shell asks before it deletes for good.
  op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING | FOF_SILENT | FOF_NOERRORUI;
  return ufs::SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
};

bool DeleteFileEx(const std::wstring& fileName, TDeleteOptions options) {
  ErrorModeScope em;
  if (options == doFinal) return ufs::DeleteFileW(fileName.c_str());
  if (ufs::GetFileAttributesW(fileName.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  return RecycleBinDelete(FullName(fileName)) && ufs::GetFileAttributesW(fileName.c_str()) == INVALID_FILE_ATTRIBUTES;
}
