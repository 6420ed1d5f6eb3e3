#pragma once
// A file whose reading breaks off: while the object lives, every read of the file given (by
// its full path, as the program opens it) yields a few bytes once and then fails with the
// error, as a bad sector or a network drive that goes away does. Everything else reaches the
// platform.
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>

#include "framework/TextCompare.h"
#include "framework/UserFiles.h"

class TFailingRead : public TUserFiles {
 public:
  explicit TFailingRead(const std::wstring& path, DWORD error = ERROR_CRC) : FPath(path), FError(error) {
    FBefore = SetUserFiles(this);
  }
  ~TFailingRead() override { SetUserFiles(FBefore); }
  TFailingRead(const TFailingRead&) = delete;
  TFailingRead& operator=(const TFailingRead&) = delete;
  int Broken() const { return FBroken; }

  HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templateFile) override {
    HANDLE h = TUserFiles::CreateFileW(name, access, share, security, disposition, flags, templateFile);
    // A handle value is used again once closed: only the latest opening of it counts.
    if (h != INVALID_HANDLE_VALUE) FReads.erase(h);
    if (h != INVALID_HANDLE_VALUE && SameTextI(name, FPath)) FReads[h] = 0;
    return h;
  }
  BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) override {
    auto it = FReads.find(file);
    if (it == FReads.end()) return TUserFiles::ReadFile(file, buffer, size, done, overlapped);
    if (it->second++ == 0) return TUserFiles::ReadFile(file, buffer, std::min<DWORD>(size, 24), done, overlapped);
    ++FBroken;
    if (done) *done = 0;
    SetLastError(FError);
    return FALSE;
  }

 private:
  std::wstring FPath;
  DWORD FError;
  TUserFiles* FBefore = nullptr;
  std::map<HANDLE, int> FReads;
  int FBroken = 0;
};
