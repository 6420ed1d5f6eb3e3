#pragma once
// Every call of the program that lists, reads, writes, renames or deletes a user's files goes
// through one narrow interface: the platform's own calls with their own signatures, so that a
// caller reads as before (`ufs::MoveFileExW(...)` where it said `MoveFileExW(...)`). The one in
// force calls the platform; a test puts another in place that fails the k-th call of a kind
// with the error it chooses (a full disk, access denied, a sharing violation, a path that is
// gone) and checks afterwards that nothing the user had was lost.
//
// Calls made on worker threads (write-behind, the icon thread) go through it too, so an
// implementation that counts calls counts them atomically.
#include <windows.h>
#include <shellapi.h>

class TUserFiles {
 public:
  virtual ~TUserFiles() = default;

  // Opening and creating.
  virtual HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                             DWORD flags, HANDLE templateFile);
  virtual BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security);
  virtual int SHCreateDirectoryExW(HWND owner, LPCWSTR name, const SECURITY_ATTRIBUTES* security);
  // Reading and writing an open file.
  virtual BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped);
  virtual BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped);
  virtual BOOL SetEndOfFile(HANDLE file);
  virtual BOOL FlushFileBuffers(HANDLE file);
  // Renaming and moving.
  virtual BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
  virtual BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
  // Removing.
  virtual BOOL DeleteFileW(LPCWSTR name);
  virtual BOOL RemoveDirectoryW(LPCWSTR name);
  // Making a folder link: a symbolic link, or a junction's reparse block set on a new folder.
  virtual BOOLEAN CreateSymbolicLinkW(LPCWSTR link, LPCWSTR target, DWORD flags);
  virtual BOOL DeviceIoControl(HANDLE file, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                               LPDWORD done, LPOVERLAPPED overlapped);
  // The shell's copy, move, rename and delete (the recycle bin among them).
  virtual int SHFileOperationW(LPSHFILEOPSTRUCTW op);
  // Attributes and times.
  virtual DWORD GetFileAttributesW(LPCWSTR name);
  virtual BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info);
  virtual BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);
  virtual BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
  virtual BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size);
  // Listing.
  virtual HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
  virtual HANDLE FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
                                  LPVOID filter, DWORD flags);
  virtual BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
};

// The implementation in force: the platform's unless a test put another in place.
TUserFiles& UserFiles();
// Puts files in force (null: the platform's again) and returns the one it replaces.
TUserFiles* SetUserFiles(TUserFiles* files);

namespace ufs {
inline HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE templateFile) {
  return UserFiles().CreateFileW(name, access, share, security, disposition, flags, templateFile);
}
inline BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security) {
  return UserFiles().CreateDirectoryW(name, security);
}
inline int SHCreateDirectoryExW(HWND owner, LPCWSTR name, const SECURITY_ATTRIBUTES* security) {
  return UserFiles().SHCreateDirectoryExW(owner, name, security);
}
inline BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  return UserFiles().ReadFile(file, buffer, size, done, overlapped);
}
inline BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  return UserFiles().WriteFile(file, buffer, size, done, overlapped);
}
inline BOOL SetEndOfFile(HANDLE file) { return UserFiles().SetEndOfFile(file); }
inline BOOL FlushFileBuffers(HANDLE file) { return UserFiles().FlushFileBuffers(file); }
inline BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) { return UserFiles().MoveFileExW(from, to, flags); }
inline BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return UserFiles().MoveFileW(from, to); }
inline BOOL DeleteFileW(LPCWSTR name) { return UserFiles().DeleteFileW(name); }
inline BOOL RemoveDirectoryW(LPCWSTR name) { return UserFiles().RemoveDirectoryW(name); }
inline BOOLEAN CreateSymbolicLinkW(LPCWSTR link, LPCWSTR target, DWORD flags) {
  return UserFiles().CreateSymbolicLinkW(link, target, flags);
}
inline BOOL DeviceIoControl(HANDLE file, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD done,
                            LPOVERLAPPED overlapped) {
  return UserFiles().DeviceIoControl(file, code, in, inSize, out, outSize, done, overlapped);
}
inline int SHFileOperationW(LPSHFILEOPSTRUCTW op) { return UserFiles().SHFileOperationW(op); }
inline DWORD GetFileAttributesW(LPCWSTR name) { return UserFiles().GetFileAttributesW(name); }
inline BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  return UserFiles().GetFileAttributesExW(name, level, info);
}
inline BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
  return UserFiles().SetFileAttributesW(name, attributes);
}
inline BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write) {
  return UserFiles().SetFileTime(file, creation, access, write);
}
inline BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
  return UserFiles().SetFileInformationByHandle(file, kind, info, size);
}
inline HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  return UserFiles().FindFirstFileW(pattern, data);
}
inline HANDLE FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
                               LPVOID filter, DWORD flags) {
  return UserFiles().FindFirstFileExW(pattern, level, data, search, filter, flags);
}
inline BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) { return UserFiles().FindNextFileW(find, data); }
}  // namespace ufs
