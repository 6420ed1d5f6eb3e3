#pragma once
// A folder of the test under /tmp, which the host's tools (reached through the Unix side of
// Wine) see as well: archives the engine writes there are checked by unzip, tar, lha and
// cabextract. Windows only.
#include <windows.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/HostProgram.h"
#include "common/TestUtil.h"
#include "foundation/TextCodec.h"
#include "archive/engine/zevGbls.h"

// A folder under /tmp, so that the host's tools see the same files.
struct THostDir {
  std::wstring Win;
  std::string Unix;
  THostDir() {
    // Named apart from every other run on this host (a process number is only this Wine's, and
    // another run beside this one may have the same), and made here, never shared.
    std::random_device random;
    do {
      Unix = "/tmp/velmo-cab-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random()) +
             std::to_string(random());
      Win = L"Z:" + SlashToBackslash(Utf8ToWide(Unix));
    } while (!CreateDirectoryW(Win.c_str(), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS);
  }
  // The folder goes with the last command's status file, so nothing is waited for.
  ~THostDir() { Sh("rm -rf '" + Unix + "'", false); }
  std::wstring operator/(const std::wstring& n) const { return Win + L"\\" + n; }
  // Runs a command on the host; its exit status.
  int Sh(const std::string& cmd, bool wait = true) const {
    std::string rc = Unix + "/.rc";
    std::wstring line = Utf8ToWide("/bin/sh -c \"(" + cmd + ") >/dev/null 2>&1; echo $? > '" + rc + "'\"");
    std::vector<wchar_t> buf(line.begin(), line.end());
    buf.push_back(0);
    DeleteFileW((Win + L"\\.rc").c_str());
    if (!StartHostProgram(L"/bin/sh", buf.data())) return -1;
    if (!wait) return 0;
    // A host program is no Windows process to wait for: its status file says it is done.
    for (int i = 0; i < 600; ++i) {
      std::string s = ReadFileRaw(Win + L"\\.rc");
      if (!s.empty() && s.back() == '\n') return std::atoi(s.c_str());
      Sleep(100);
    }
    return -1;
  }
};

