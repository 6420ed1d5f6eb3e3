#pragma once
// A folder whose listing breaks off: while the object lives, the listing of the folder given
// (by its full path, as the operation reaches it) stops after its first entry with the error, as a folder the user may not read, a path too long or a network
// drive that goes away does. The tests run where folder modes stop nothing.
#include <windows.h>

#include <string>

#include "fileops/OpForm.h"
#include "framework/FolderEnum.h"
#include "framework/TextCompare.h"

class TFailingListing {
 public:
  explicit TFailingListing(const std::wstring& path, DWORD error = ERROR_ACCESS_DENIED) {
    std::wstring failing = path;
    if (!failing.empty() && failing.back() == L'\\') failing.pop_back();
    ListFolderFindNext = [failing, error](const std::wstring& folder, HANDLE find, WIN32_FIND_DATAW& data) {
      std::wstring f = folder;
      if (!f.empty() && f.back() == L'\\') f.pop_back();
      if (SameTextI(f, failing)) {
        SetLastError(error);
        return false;
      }
      return TFolderEnum::SystemFindNext(find, data);
    };
  }
  ~TFailingListing() { ListFolderFindNext = nullptr; }
  TFailingListing(const TFailingListing&) = delete;
  TFailingListing& operator=(const TFailingListing&) = delete;
};
