/*
 * Windows versions of the description-file helpers. Every attribute read or write goes through the
 * ufs wrappers inside a TQuietErrors scope, so an absent drive or unreadable path gives a failed
 * result instead of a system error box. CurrentDescOptions copies the three description settings
 * from the global Options. Deleting and archive-only marking go straight to the shared file
 * helpers.
 */
#include <windows.h>

#include "panels/MDescMan.h"

#include "foundation/FileIO.h"
#include "foundation/MOption.h"
#include "framework/UserFiles.h"

namespace {
// Sets the process error mode for as long as the object lives and puts the previous mode back when
// it leaves scope.
struct TQuietErrors {
  UINT Old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ~TQuietErrors() { SetErrorMode(Old); }
};
}  // namespace

TDescOptions CurrentDescOptions() {
  TDescOptions o;
  o.DescHidden = Options.DescHidden;
  o.DescShortRead = Options.DescShortRead;
  o.DescShortWrite = Options.DescShortWrite;
  return o;
}

bool DescPathExists(const std::wstring& path) {
  TQuietErrors quiet;
  return ufs::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DescSetArchiveOnly(const std::wstring& path) { return FileSetArchiveOnly(path); }

bool DescSetHidden(const std::wstring& path) {
  TQuietErrors quiet;
  return ufs::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN) != 0;
}

bool DescDeleteFile(const std::wstring& path) { return DeleteFilePlain(path); }

uint32_t DescGetAttributes(const std::wstring& path) {
  TQuietErrors quiet;
  return ufs::GetFileAttributesW(path.c_str());
}

void DescPutAttributes(const std::wstring& path, uint32_t attributes) {
  TQuietErrors quiet;
  // The failure value from DescGetAttributes is never written back, so a failed read leaves the
  // file's attributes as they are.
  if (attributes != INVALID_FILE_ATTRIBUTES) ufs::SetFileAttributesW(path.c_str(), attributes);
}
