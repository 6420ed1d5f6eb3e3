#pragma once
// Starts a program of the host (a Unix binary such as /bin/sh) from a Windows test. Windows only.
#include <windows.h>

// The platform runs a host program outside its own processes: CreateProcessW reports success,
// but gives no process handle and leaves the thread handle and the ids as whatever stood in
// its memory. Closing that thread "handle" closed some other handle of the test process (its
// desktop, so that no window could be made afterwards): only real handles are closed here.
// The host program cannot be waited for; the caller watches a file it writes instead.
inline bool StartHostProgram(const wchar_t* program, wchar_t* commandLine) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  if (pi.hProcess) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  return true;
}
