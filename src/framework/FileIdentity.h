#pragma once
// What tells one file or folder from another whatever path reaches it: its volume's serial
// number and its index on that volume (a hard link, a short name, a substituted drive or a
// junction lead to the same identity). Windows only.
#include <windows.h>

#include <functional>
#include <string>

#include "framework/Handles.h"

// A file or folder opened for its attributes alone, shared with everyone.
TFileHandle OpenForAttributes(const std::wstring& path);
// Sees each identity read; a test can make the platform report another volume serial for a
// moment, as it sometimes does while it sets up a drive.
extern std::function<void(BY_HANDLE_FILE_INFORMATION&)> FileIdentityRead;
// The file's identity (and the rest of what the handle tells). False when it cannot be told.
bool FileIdentity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info);
bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info);
// The same volume and the same index.
bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);
