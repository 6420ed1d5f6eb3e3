/*
 * Reads a file's or folder's identity through a handle opened for its attributes only, passes each
 * successful read through the optional FileIdentityRead hook, and compares two identities by
 * volume serial and file index.
 */
#include "framework/FileIdentity.h"

TFileHandle OpenForAttributes(const std::wstring& path) {
  // Backup semantics lets this same call open folders as well as files.
  return TFileHandle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::function<void(BY_HANDLE_FILE_INFORMATION&)> FileIdentityRead;

bool FileIdentity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  if (!GetFileInformationByHandle(h, &info)) return false;
  if (FileIdentityRead) FileIdentityRead(info);
  return true;
}

bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  TFileHandle h = OpenForAttributes(path);
  return h && FileIdentity(h.get(), info);
}

bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}
