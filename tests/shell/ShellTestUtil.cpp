/*
 * Connects Windows-side test code to the host side of the platform. A Windows path becomes a host
 * path through a kernel32 export looked up at run time. Host shell commands run through /bin/sh,
 * and a marker file created after them signals their end. Drive letters are defined and removed by
 * requests to the mount point manager device: TMappedDrive labels its scratch folder, takes a free
 * letter and maps it there, while TMappedShare links its scratch folder under a server folder in
 * the prefix's dosdevices/unc folder. Both undo their mapping in their destructors.
 */
#include "ShellTestUtil.h"

#include <cstdlib>
#include <filesystem>

#include "common/HostProgram.h"

// The export is looked up on every call, and an empty result stands both for its absence and for a
// failed conversion, so callers treat empty as "no mapping".
std::string HostPath(const std::wstring& winPath) {
  using TFn = char*(CDECL*)(const wchar_t*);
  auto fn = reinterpret_cast<TFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!fn) return "";
  char* p = fn(winPath.c_str());
  if (!p) return "";
  std::string s = p;
  // The converted name comes back in a process-heap buffer, which is freed here once it has been
  // copied.
  HeapFree(GetProcessHeap(), 0, p);
  return s;
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  // Each single quote closes the quoted run, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int RunHost(const std::string& command) {
  // The started host program is not tracked like a Windows process: it reports its end by
  // creating a marker file, which is waited for.
  static int counter = 0;
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  // The process id and a per-process counter keep the markers of test programs running at once,
  // and of successive calls, apart.
  std::wstring marker = std::wstring(tmp) + L"velmo-host-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(++counter);
  // A stale marker is removed first so that an old file cannot end the wait early.
  DeleteFileW(marker.c_str());
  std::string hostMarker = HostPath(marker);
  if (hostMarker.empty()) return -1;
  // The ";" makes touch run whatever the command's exit status. Only a failed start or a timeout
  // gives -1, and the parentheses keep the command's own separators inside.
  std::string full = "(" + command + "); touch " + ShellQuote(hostMarker);
  std::wstring cmd = L"/bin/sh -c \"";
  // Backslashes and double quotes are escaped so the whole line reaches sh -c as one double-quoted
  // argument: echo "a" becomes echo \"a\".
  for (unsigned char c : full) {
    if (c == '"' || c == '\\') cmd += L'\\';
    cmd += static_cast<wchar_t>(c);
  }
  cmd += L"\"";
  if (!StartHostProgram(L"Z:\\bin\\sh", cmd.data())) return -1;
  // Up to a minute: a host tool started on a loaded machine may take seconds to begin.
  for (int i = 0; i < 6000; ++i) {
    if (GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES) {
      // The marker is deleted on success so that it does not collect in the temp folder.
      DeleteFileW(marker.c_str());
      return 0;
    }
    Sleep(10);
  }
  return -1;
}

namespace {
// Empty when WINEPREFIX is unset, and TMappedShare then builds no share.
std::string Prefix() {
  const char* p = std::getenv("WINEPREFIX");
  return p ? p : "";
}
}  // namespace

namespace {
// The platform's mount manager defines a drive letter on a host folder, with a drive type.
#pragma pack(push, 8)
struct TUnixDriveRequest {
  ULONG Size;
  ULONG Type;
  ULONG FsType;
  DWORD Serial;
  ULONGLONG UnixDev;
  WCHAR Letter;
  USHORT MountPointOffset;
  USHORT DeviceOffset;
  USHORT LabelOffset;
};
#pragma pack(pop)
constexpr DWORD kDefineUnixDrive = CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

bool DefineUnixDrive(wchar_t letter, const std::string& hostPath, ULONG type) {
  HANDLE mm = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
  if (mm == INVALID_HANDLE_VALUE) return false;
  // The fixed request is followed by the host path bytes and a terminating zero. The zero fill
  // leaves every field not set below at zero.
  std::string buf(sizeof(TUnixDriveRequest) + hostPath.size() + 1, '\0');
  auto* req = reinterpret_cast<TUnixDriveRequest*>(buf.data());
  // ORing 0x20 lowers an ASCII letter, so 'Q' becomes 'q'.
  req->Letter = static_cast<WCHAR>(letter | 0x20);
  req->Type = type;
  if (!hostPath.empty()) {
    req->MountPointOffset = sizeof(TUnixDriveRequest);
    hostPath.copy(buf.data() + sizeof(TUnixDriveRequest), hostPath.size());
    req->Size = static_cast<ULONG>(buf.size());
  } else {
    req->Size = sizeof(TUnixDriveRequest);  // no mount point: the letter is removed
  }
  DWORD got = 0;
  // Only req->Size bytes are sent, so a removal sends no path.
  BOOL ok = DeviceIoControl(mm, kDefineUnixDrive, buf.data(), req->Size, nullptr, 0, &got, nullptr);
  CloseHandle(mm);
  return ok != FALSE;
}
}  // namespace

void MarkDisk(const std::wstring& folder, const std::wstring& label, const std::string& serialHex) {
  WriteFileRaw(folder + L"\\.windows-label", std::string(label.begin(), label.end()));
  WriteFileRaw(folder + L"\\.windows-serial", serialHex);
}

TMappedDrive::TMappedDrive(const std::wstring& label, const std::string& serialHex, ULONG driveType, wchar_t first)
    : FType(driveType) {
  std::string host = HostPath(FDir.Path());
  if (host.empty()) return;
  MarkDisk(FDir.Path(), label, serialHex);
  // A letter nothing answers on (one removed earlier in this session may still be listed).
  for (wchar_t l = first; l <= L'Y'; ++l) {
    std::wstring root = std::wstring(1, l) + L":\\";
    // Any letter that already answers with attributes is skipped.
    if (GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    // A mapping only counts once the label file is visible through the new root, which shows the
    // letter leads to the scratch folder.
    if (DefineUnixDrive(l, host, driveType) && GetFileAttributesW((root + L".windows-label").c_str()) != INVALID_FILE_ATTRIBUTES)
      FLetter = l;
    // The constructor stops at the first free letter whether or not the mapping worked, and Ok()
    // then reports the result.
    return;
  }
}

bool TMappedDrive::MapOnto(const std::wstring& folder) {
  std::string host = HostPath(folder);
  // Fails when the constructor found no letter, because FLetter is still 0.
  return FLetter && !host.empty() && DefineUnixDrive(FLetter, host, FType);
}

TMappedDrive::~TMappedDrive() {
  // An empty host path makes DefineUnixDrive send a request without a mount point, which removes
  // the letter.
  if (FLetter) DefineUnixDrive(FLetter, "", 0);
}

TMappedShare::TMappedShare(const std::string& server, const std::string& share) : FServer(server), FShare(share) {
  std::string host = HostPath(FDir.Path());
  // Returning here leaves FServerDir empty, so the destructor runs no host command.
  if (host.empty() || Prefix().empty()) return;
  FServerDir = Prefix() + "/dosdevices/unc/" + server;
  // RunHost's result is not checked here: FOk is set by probing the UNC root afterwards.
  RunHost("mkdir -p " + ShellQuote(FServerDir) + " && ln -s " + ShellQuote(host) + " " +
          ShellQuote(FServerDir + "/" + share));
  FOk = GetFileAttributesW(Root().c_str()) != INVALID_FILE_ATTRIBUTES;
}

TMappedShare::~TMappedShare() {
  // rmdir only removes an empty folder, so other shares of the same server stay.
  if (!FServerDir.empty()) RunHost("rm -f " + ShellQuote(FServerDir + "/" + FShare) + "; rmdir " + ShellQuote(FServerDir));
}

std::wstring TMappedShare::Root() const {
  return L"\\\\" + std::wstring(FServer.begin(), FServer.end()) + L"\\" + std::wstring(FShare.begin(), FShare.end()) +
         L"\\";
}

void MakeDirs(const std::wstring& path) {
  std::error_code ec;
  // The error_code overload ignores failures instead of throwing.
  std::filesystem::create_directories(std::filesystem::path(path), ec);
}

void MoveWriteTimeOn(HANDLE file) {
  FILETIME written{};
  GetFileTime(file, nullptr, nullptr, &written);
  ULARGE_INTEGER t{};
  t.LowPart = written.dwLowDateTime;
  t.HighPart = written.dwHighDateTime;
  // FILETIME counts 100 ns units: 36,000,000,000 × 100 ns = 3,600 s, one hour. QuadPart carries
  // the overflow from the low half into the high half.
  t.QuadPart += 36000000000ULL;
  written.dwLowDateTime = t.LowPart;
  written.dwHighDateTime = t.HighPart;
  SetFileTime(file, nullptr, nullptr, &written);
}
