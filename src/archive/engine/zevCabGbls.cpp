/*
 * Connects cabinet.dll to the program's file access. The library's entry points are looked up
 * once, on first use. TStreamCabinetFileHandler answers the library's open, read, write, seek,
 * close and delete callbacks with Windows file handles, kept in a map keyed by the handle value.
 * Names travel through the library as "?n|" tokens made by Token and turned back into paths by
 * Resolve, so paths the ANSI code page cannot hold still reach the file system intact. A handle
 * must be opened before it is read, written, sought or closed; an unknown handle gives err -1.
 */
#include "archive/engine/zevCabGbls.h"

#include <cstdio>

#include "foundation/TextCodec.h"
#include "framework/UserFiles.h"

ECabinetError::ECabinetError(int32_t code, int32_t type)
    : std::runtime_error("Cabinet error " + std::to_string(code) + " (type " + std::to_string(type) + ")"),
      ErrorCode(code),
      ErrorType(type) {}

// The previous error mode is restored right after the load, so the change lasts only for this
// call.
HMODULE LoadLibrarySafe(const wchar_t* name) {
  UINT old = SetErrorMode(0x8000);
  HMODULE h = LoadLibraryW(name);
  SetErrorMode(old);
  return h;
}

namespace {
bool gMissing = false;

template <typename F>
void Take(HMODULE m, const char* name, F& f) {
  f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

TCabinetLib& LoadedLib() {
  // A function-local static, so the library is loaded and its entry points looked up once, on the
  // first call. Each of FdiLoaded and FciLoaded is true only when all of its half's entry points
  // were found.
  static TCabinetLib lib = [] {
    TCabinetLib l;
    l.Module.reset(LoadLibrarySafe(L"cabinet.dll"));
    if (!l.Module) return l;
    Take(l.Module.get(), "FDICreate", l.FDICreate);
    Take(l.Module.get(), "FDIIsCabinet", l.FDIIsCabinet);
    Take(l.Module.get(), "FDICopy", l.FDICopy);
    Take(l.Module.get(), "FDIDestroy", l.FDIDestroy);
    Take(l.Module.get(), "FCICreate", l.FCICreate);
    Take(l.Module.get(), "FCIAddFile", l.FCIAddFile);
    Take(l.Module.get(), "FCIFlushCabinet", l.FCIFlushCabinet);
    Take(l.Module.get(), "FCIFlushFolder", l.FCIFlushFolder);
    Take(l.Module.get(), "FCIDestroy", l.FCIDestroy);
    l.FdiLoaded = l.FDICreate && l.FDIIsCabinet && l.FDICopy && l.FDIDestroy;
    l.FciLoaded = l.FCICreate && l.FCIAddFile && l.FCIFlushCabinet && l.FCIFlushFolder && l.FCIDestroy;
    return l;
  }();
  return lib;
}
}  // namespace

TCabinetLib& CabinetLib() {
  static TCabinetLib none;
  // While a test simulates a missing library, this returns a struct that was never loaded and
  // leaves the real one untouched.
  return gMissing ? none : LoadedLib();
}

void SimulateMissingCabinetDll(bool missing) { gMissing = missing; }

TStreamCabinetFileHandler::~TStreamCabinetFileHandler() = default;

// The token is the path's index in FNames. The first call gives "?0|", and when the library passes
// back "?0|a.txt" it resolves to the path followed by a.txt, with no separator added.
std::string TStreamCabinetFileHandler::Token(const std::wstring& path) {
  FNames.push_back(path);
  return "?" + std::to_string(FNames.size() - 1) + "|";
}

std::wstring TStreamCabinetFileHandler::Resolve(const char* name) const {
  std::string s = name ? name : "";
  if (s.size() > 1 && s[0] == '?') {
    size_t bar = s.find('|');
    if (bar != std::string::npos) {
      size_t n = std::strtoul(s.substr(1, bar - 1).c_str(), nullptr, 10);
      if (n < FNames.size()) {
        return FNames[n] + AnsiToWide(s.substr(bar + 1));
      }
    }
  }
  std::wstring w = AnsiToWide(s);
  // A drive letter or a leading slash or backslash marks a path as absolute. Other names get
  // RelativeTo put in front by plain concatenation.
  bool absolute = (w.size() > 1 && w[1] == L':') || (!w.empty() && (w[0] == L'\\' || w[0] == L'/'));
  return absolute || RelativeTo.empty() ? w : RelativeTo + w;
}

INT_PTR TStreamCabinetFileHandler::Open(const char* name, int flags, int& err) {
  std::wstring path = Resolve(name);
  DWORD access = (flags & 0x2) ? GENERIC_READ | GENERIC_WRITE : (flags & 0x1) ? GENERIC_WRITE : GENERIC_READ;
  DWORD share = (flags & 0x400) ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  DWORD disposition = OPEN_EXISTING;
  if (flags & 0x100) {
    access = GENERIC_READ | GENERIC_WRITE;
    disposition = (flags & 0x200) ? CREATE_ALWAYS : OPEN_ALWAYS;  // 0x200: truncate
  }
  // The user's files (the sources, the cabinet) are reached as every other file of theirs is.
  TFileHandle h(ufs::CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    err = static_cast<int>(LastWinError("CreateFileW").Code);
    return -1;
  }
  err = 0;
  // The handle's own value is the key the library holds, and the map owns the TFileHandle from
  // here until Close erases it.
  const INT_PTR key = reinterpret_cast<INT_PTR>(h.get());
  FFiles[key] = std::move(h);
  return key;
}

UINT TStreamCabinetFileHandler::Read(INT_PTR handle, void* buffer, UINT count, int& err) {
  auto it = FFiles.find(handle);
  if (it == FFiles.end()) {
    err = -1;
    return 0;
  }
  DWORD got = 0;
  BOOL ok = ufs::ReadFile(it->second.get(), buffer, count, &got, nullptr);
  // A failed read is counted and returned as (UINT)-1.
  if (!ok) ++ReadFailures;
  err = ok && got == count ? 0 : ok ? 0 : static_cast<int>(GetLastError());
  return ok ? got : static_cast<UINT>(-1);
}

UINT TStreamCabinetFileHandler::Write(INT_PTR handle, const void* buffer, UINT count, int& err) {
  auto it = FFiles.find(handle);
  if (it == FFiles.end()) {
    err = -1;
    return 0;
  }
  DWORD put = 0;
  BOOL ok = ufs::WriteFile(it->second.get(), buffer, count, &put, nullptr);
  err = ok && put == count ? 0 : static_cast<int>(GetLastError());
  return ok ? put : static_cast<UINT>(-1);
}

int TStreamCabinetFileHandler::Close(INT_PTR handle, int& err) {
  auto it = FFiles.find(handle);
  err = 0;
  if (it == FFiles.end()) return 0;
  FFiles.erase(it);
  return 0;
}

long TStreamCabinetFileHandler::Seek(INT_PTR handle, long offset, int origin, int& err) {
  auto it = FFiles.find(handle);
  if (it == FFiles.end()) {
    err = -1;
    return -1;
  }
  LARGE_INTEGER d, pos;
  d.QuadPart = offset;
  // origin follows the C convention: 1 seeks from the current position, 2 from the end, and any
  // other value from the start.
  DWORD how = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
  if (!SetFilePointerEx(it->second.get(), d, &pos, how)) {
    err = static_cast<int>(GetLastError());
    return -1;
  }
  err = (origin == 0 && pos.QuadPart != offset) ? static_cast<int>(GetLastError()) : 0;
  return static_cast<long>(pos.QuadPart);
}

int TStreamCabinetFileHandler::Delete(const char* name, int& err) {
  std::wstring path = Resolve(name);
  err = ufs::DeleteFileW(path.c_str()) ? 0 : static_cast<int>(GetLastError());
  return err ? -1 : 0;
}
