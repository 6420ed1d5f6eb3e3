/*
 * A base that installs itself as the current TUserFiles when made, remembering the object in force
 * before, and reinstates that object when destroyed. Each override passes its arguments unchanged
 * to the previous object. A subclass overrides only the calls it alters and reaches the rest of
 * the chain through Before(), as TFileLinkStandIn does. Because destruction reinstates exactly the
 * object saved at construction, stacked instances must go in the reverse order of their making,
 * which nested scopes give.
 */
#pragma once
// A test's calls on user files put in force over the ones in force before it (the platform, or
// another test's, such as one that injects faults): every call it does not change itself goes
// on to those, so that the two stack. Put back as the object goes.
#include <windows.h>
#include <shellapi.h>

#include "framework/UserFiles.h"

class TForwardingFiles : public TUserFiles {
 public:
  // SetUserFiles returns the object it replaces, so FBefore is set in the initializer, before any
  // call can be forwarded.
  TForwardingFiles() : FBefore(SetUserFiles(this)) {}
  ~TForwardingFiles() override { SetUserFiles(FBefore); }
  // A copy would reinstate the same previous object a second time when it was destroyed, undoing
  // whatever had been installed since.
  TForwardingFiles(const TForwardingFiles&) = delete;
  TForwardingFiles& operator=(const TForwardingFiles&) = delete;

  HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templ) override {
    return FBefore->CreateFileW(name, access, share, security, disposition, flags, templ);
  }
  BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security) override {
    return FBefore->CreateDirectoryW(name, security);
  }
  int SHCreateDirectoryExW(HWND owner, LPCWSTR name, const SECURITY_ATTRIBUTES* security) override {
    return FBefore->SHCreateDirectoryExW(owner, name, security);
  }
  BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) override {
    return FBefore->ReadFile(file, buffer, size, done, overlapped);
  }
  BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) override {
    return FBefore->WriteFile(file, buffer, size, done, overlapped);
  }
  BOOL SetEndOfFile(HANDLE file) override { return FBefore->SetEndOfFile(file); }
  BOOL FlushFileBuffers(HANDLE file) override { return FBefore->FlushFileBuffers(file); }
  BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) override { return FBefore->MoveFileExW(from, to, flags); }
  BOOL MoveFileW(LPCWSTR from, LPCWSTR to) override { return FBefore->MoveFileW(from, to); }
  BOOL DeleteFileW(LPCWSTR name) override { return FBefore->DeleteFileW(name); }
  BOOL RemoveDirectoryW(LPCWSTR name) override { return FBefore->RemoveDirectoryW(name); }
  BOOLEAN CreateSymbolicLinkW(LPCWSTR link, LPCWSTR target, DWORD flags) override {
    return FBefore->CreateSymbolicLinkW(link, target, flags);
  }
  BOOL DeviceIoControl(HANDLE file, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD done,
                       LPOVERLAPPED overlapped) override {
    return FBefore->DeviceIoControl(file, code, in, inSize, out, outSize, done, overlapped);
  }
  int SHFileOperationW(LPSHFILEOPSTRUCTW op) override { return FBefore->SHFileOperationW(op); }
  DWORD GetFileAttributesW(LPCWSTR name) override { return FBefore->GetFileAttributesW(name); }
  BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) override {
    return FBefore->GetFileAttributesExW(name, level, info);
  }
  BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) override {
    return FBefore->SetFileAttributesW(name, attributes);
  }
  BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write) override {
    return FBefore->SetFileTime(file, creation, access, write);
  }
  BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) override {
    return FBefore->SetFileInformationByHandle(file, kind, info, size);
  }
  HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) override {
    return FBefore->FindFirstFileW(pattern, data);
  }
  HANDLE FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
                          LPVOID filter, DWORD flags) override {
    return FBefore->FindFirstFileExW(pattern, level, data, search, filter, flags);
  }
  BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) override { return FBefore->FindNextFileW(find, data); }

 protected:
  // Lets a subclass make the unaltered call on the layer below, for instance CreateFileW with a
  // rewritten name, instead of going through this class's own forwarding again.
  TUserFiles* Before() const { return FBefore; }

 private:
  // Not owned: this class never deletes it, only puts it back in force.
  TUserFiles* FBefore;
};
