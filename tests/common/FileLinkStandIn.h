#pragma once
// A symbolic link to a file, as Windows has them and this platform cannot make: while the
// object lives, the plain (empty) file at link lists as a symbolic link, and every open of it
// reaches the target's bytes, except an open of the entry itself (FILE_FLAG_OPEN_REPARSE_POINT).
// Every other call goes on to the calls in force before it. Given another tag, the listing shows
// the entry as that kind of reparse point (a file the system keeps elsewhere in part, say), or
// with none as a plain file: one that has become a link since it was listed.
#include <windows.h>

#include <string>

#include "common/ForwardingFiles.h"
#include "framework/TextCompare.h"

class TFileLinkStandIn : public TForwardingFiles {
 public:
  TFileLinkStandIn(const std::wstring& link, const std::wstring& target, DWORD listedTag = IO_REPARSE_TAG_SYMLINK)
      : FLink(link), FTarget(target), FName(link.substr(link.rfind(L'\\') + 1)), FTag(listedTag) {}

  HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templ) override {
    if (IsLink(name) && !(flags & FILE_FLAG_OPEN_REPARSE_POINT)) name = FTarget.c_str();
    return Before()->CreateFileW(name, access, share, security, disposition, flags, templ);
  }
  DWORD GetFileAttributesW(LPCWSTR name) override {
    DWORD attr = Before()->GetFileAttributesW(name);
    return attr != INVALID_FILE_ATTRIBUTES && IsLink(name) ? attr | FILE_ATTRIBUTE_REPARSE_POINT : attr;
  }
  BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) override {
    BOOL ok = Before()->GetFileAttributesExW(name, level, info);
    if (ok && IsLink(name) && level == GetFileExInfoStandard)
      static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info)->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return ok;
  }
  HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) override {
    HANDLE h = Before()->FindFirstFileW(pattern, data);
    if (h != INVALID_HANDLE_VALUE) Mark(*data);
    return h;
  }
  HANDLE FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
                          LPVOID filter, DWORD flags) override {
    HANDLE h = Before()->FindFirstFileExW(pattern, level, data, search, filter, flags);
    if (h != INVALID_HANDLE_VALUE) Mark(*static_cast<WIN32_FIND_DATAW*>(data));
    return h;
  }
  BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) override {
    BOOL ok = Before()->FindNextFileW(find, data);
    if (ok) Mark(*data);
    return ok;
  }

 private:
  bool IsLink(LPCWSTR name) const { return name && SameTextI(name, FLink); }
  // Only the link's name is looked at: a test gives it a name no other entry of the run has.
  void Mark(WIN32_FIND_DATAW& d) const {
    if (!SameTextI(d.cFileName, FName) || FTag == 0) return;
    d.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    d.dwReserved0 = FTag;
  }
  std::wstring FLink, FTarget, FName;
  DWORD FTag;
};
