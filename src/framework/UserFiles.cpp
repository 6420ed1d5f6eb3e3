/*
 * Each TUserFiles method passes its arguments unchanged to the Win32 or shell function of the same
 * name and returns its result. UserFiles() returns the instance in force, read atomically.
 * SetUserFiles puts another instance in force and returns the one before it, so a caller can put
 * it back; null restores the platform instance.
 */
#include "framework/UserFiles.h"

#include <shlobj.h>

#include <atomic>

HANDLE TUserFiles::CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile) {
  // The leading :: reaches the global function; without it the call would name the member itself
  // and recurse.
  return ::CreateFileW(name, access, share, security, disposition, flags, templateFile);
}
BOOL TUserFiles::CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security) {
  return ::CreateDirectoryW(name, security);
}
int TUserFiles::SHCreateDirectoryExW(HWND owner, LPCWSTR name, const SECURITY_ATTRIBUTES* security) {
  return ::SHCreateDirectoryExW(owner, name, security);
}
BOOL TUserFiles::ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  return ::ReadFile(file, buffer, size, done, overlapped);
}
BOOL TUserFiles::WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  return ::WriteFile(file, buffer, size, done, overlapped);
}
BOOL TUserFiles::SetEndOfFile(HANDLE file) { return ::SetEndOfFile(file); }
BOOL TUserFiles::FlushFileBuffers(HANDLE file) { return ::FlushFileBuffers(file); }
BOOL TUserFiles::MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) { return ::MoveFileExW(from, to, flags); }
BOOL TUserFiles::MoveFileW(LPCWSTR from, LPCWSTR to) { return ::MoveFileW(from, to); }
BOOL TUserFiles::DeleteFileW(LPCWSTR name) { return ::DeleteFileW(name); }
BOOL TUserFiles::RemoveDirectoryW(LPCWSTR name) { return ::RemoveDirectoryW(name); }
BOOLEAN TUserFiles::CreateSymbolicLinkW(LPCWSTR link, LPCWSTR target, DWORD flags) {
  return ::CreateSymbolicLinkW(link, target, flags);
}
BOOL TUserFiles::DeviceIoControl(HANDLE file, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                 LPDWORD done, LPOVERLAPPED overlapped) {
  return ::DeviceIoControl(file, code, in, inSize, out, outSize, done, overlapped);
}
int TUserFiles::SHFileOperationW(LPSHFILEOPSTRUCTW op) { return ::SHFileOperationW(op); }
DWORD TUserFiles::GetFileAttributesW(LPCWSTR name) { return ::GetFileAttributesW(name); }
BOOL TUserFiles::GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  return ::GetFileAttributesExW(name, level, info);
}
BOOL TUserFiles::SetFileAttributesW(LPCWSTR name, DWORD attributes) { return ::SetFileAttributesW(name, attributes); }
BOOL TUserFiles::SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write) {
  return ::SetFileTime(file, creation, access, write);
}
BOOL TUserFiles::SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
  return ::SetFileInformationByHandle(file, kind, info, size);
}
HANDLE TUserFiles::FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) { return ::FindFirstFileW(pattern, data); }
HANDLE TUserFiles::FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
                                    LPVOID filter, DWORD flags) {
  return ::FindFirstFileExW(pattern, level, data, search, filter, flags);
}
BOOL TUserFiles::FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) { return ::FindNextFileW(find, data); }

namespace {
// A static instance that is never replaced, so SetUserFiles always has something to fall back to
// on null.
TUserFiles GPlatform;
// Atomic, so a thread calling UserFiles() during a swap reads either the old or the new pointer.
// The release on exchange and the acquire on load make the new object's set-up visible to readers.
std::atomic<TUserFiles*> GInForce{&GPlatform};
}  // namespace

TUserFiles& UserFiles() { return *GInForce.load(std::memory_order_acquire); }

// The instance passed is neither copied nor deleted here, so it has to outlive its time in force
// and any call still using it.
TUserFiles* SetUserFiles(TUserFiles* files) {
  TUserFiles* before = GInForce.exchange(files ? files : &GPlatform, std::memory_order_acq_rel);
  return before;
}
