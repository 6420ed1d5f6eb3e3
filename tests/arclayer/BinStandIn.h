#pragma once
// The recycle bin as the archive engine reaches it, stood in by a folder of the test: a file
// sent there is moved into that folder, so the test sees it left its own folder and can find
// it again, whatever bin (if any) the machine has.
#include <windows.h>

#include <string>
#include <vector>

#include "archive/engine/zevStreams.h"

struct TBinStandIn {
  std::wstring Folder;
  std::vector<std::wstring> Sent;  // full names, in order
  explicit TBinStandIn(const std::wstring& folder)
      : Folder(folder), FSaved(RecycleBinDelete), FSavedTakes(RecycleBinTakes) {
    CreateDirectoryW(folder.c_str(), nullptr);
    RecycleBinTakes = [](const std::wstring&) { return true; };
    RecycleBinDelete = [this](const std::wstring& name) {
      Sent.push_back(name);
      return MoveFileW(name.c_str(), (Folder + L"\\" + name.substr(name.find_last_of(L'\\') + 1)).c_str()) != 0;
    };
  }
  ~TBinStandIn() {
    RecycleBinDelete = FSaved;
    RecycleBinTakes = FSavedTakes;
  }
  TBinStandIn(const TBinStandIn&) = delete;
  TBinStandIn& operator=(const TBinStandIn&) = delete;

 private:
  std::function<bool(const std::wstring&)> FSaved, FSavedTakes;
};
