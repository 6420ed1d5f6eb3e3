#pragma once
// A name nothing can be renamed onto: while the object lives, every rename or move whose new
// name is path (in any letter case) fails with the error, as a name held by another program
// or a disk that has gone read-only refuses it. Everything else reaches the platform.
#include <windows.h>

#include <string>

#include "framework/TextCompare.h"
#include "framework/UserFiles.h"

class TFailingMoves : public TUserFiles {
 public:
  explicit TFailingMoves(const std::wstring& path, DWORD error = ERROR_ACCESS_DENIED) : FPath(path), FError(error) {
    FBefore = SetUserFiles(this);
  }
  ~TFailingMoves() override { SetUserFiles(FBefore); }
  TFailingMoves(const TFailingMoves&) = delete;
  TFailingMoves& operator=(const TFailingMoves&) = delete;
  int Refused() const { return FRefused; }

  BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) override {
    return Refuses(to) ? FALSE : TUserFiles::MoveFileExW(from, to, flags);
  }
  BOOL MoveFileW(LPCWSTR from, LPCWSTR to) override { return Refuses(to) ? FALSE : TUserFiles::MoveFileW(from, to); }

 private:
  bool Refuses(LPCWSTR to) {
    if (!to || !SameTextI(to, FPath)) return false;
    ++FRefused;
    SetLastError(FError);
    return true;
  }
  std::wstring FPath;
  DWORD FError;
  TUserFiles* FBefore = nullptr;
  int FRefused = 0;
};
