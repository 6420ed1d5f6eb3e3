/*
 * Reads and writes whole files on Windows through the ufs calls, with the system's critical-error
 * and open-file message boxes turned off during each call by ErrorModeScope. TFileReader opens the
 * file for shared sequential reading and notes its size at construction; ReadNext fills a buffer
 * exactly, and ReadAll reads the file again from its start. SafeWriteFile writes a sibling ".~new"
 * file, flushes it, then moves it over the target.
 */
#include <windows.h>

#include "foundation/FileIO.h"
#include "framework/Handles.h"
#include "framework/UserFiles.h"

namespace {
struct ErrorModeScope {
  // The previous mode is captured at construction and put back by the destructor, so nested scopes
  // unwind in order.
  UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ~ErrorModeScope() { SetErrorMode(old); }
};
}  // namespace

struct TFileReader::TImpl {
  TFileHandle File;
};

TFileReader::TFileReader(const std::wstring& path) : F(new TImpl) {
  ErrorModeScope em;
  F->File.reset(ufs::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER size{};
  // FSize is set only when the file opened, its size could be read and it is not empty.
  if (F->File && GetFileSizeEx(F->File.get(), &size) && size.QuadPart > 0) FSize = static_cast<uint64_t>(size.QuadPart);
}

TFileReader::~TFileReader() = default;

bool TFileReader::IsOpen() const { return static_cast<bool>(F->File); }

bool TFileReader::ReadNext(char* to, size_t count) {
  while (count > 0 && F->File) {
    // ReadFile takes a DWORD count, so each call asks for at most 0x10000000 bytes; a read of 0
    // bytes before count reaches 0 means the file ended early, and the call fails.
    DWORD part = count > 0x10000000 ? 0x10000000 : static_cast<DWORD>(count), got = 0;
    if (!ufs::ReadFile(F->File.get(), to, part, &got, nullptr) || got == 0) return false;
    to += got;
    count -= got;
  }
  return count == 0;
}

bool TFileReader::ReadAll(std::string& bytes) {
  ErrorModeScope em;
  bytes.clear();
  LARGE_INTEGER begin{};
  if (!F->File || !SetFilePointerEx(F->File.get(), begin, nullptr, FILE_BEGIN)) return false;
  // The size noted at opening only presizes the string, and only below 0x40000000 bytes; the loop
  // reads until ReadFile returns 0 bytes, so a file that grew is still read in full.
  if (FSize < 0x40000000) bytes.reserve(static_cast<size_t>(FSize));
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!ufs::ReadFile(F->File.get(), buf, sizeof buf, &got, nullptr)) return false;
    if (got == 0) return true;
    bytes.append(buf, got);
  }
}

bool ReadFileBytes(const std::wstring& path, std::string& bytes) {
  bytes.clear();
  return TFileReader(path).ReadAll(bytes);
}

bool FileExistsPlain(const std::wstring& path) {
  ErrorModeScope em;
  DWORD a = ufs::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileSetArchiveOnly(const std::wstring& path) {
  ErrorModeScope em;
  return ufs::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE) != 0;
}

bool DeleteFilePlain(const std::wstring& path) {
  ErrorModeScope em;
  return ufs::DeleteFileW(path.c_str()) != 0;
}

bool SafeWriteFile(const std::wstring& path, std::string_view bytes) {
  ErrorModeScope em;
  DWORD attr = ufs::GetFileAttributesW(path.c_str());
  bool stripped = false;
  if (attr != INVALID_FILE_ATTRIBUTES) {
    if (attr & FILE_ATTRIBUTE_DIRECTORY) return false;
    if (attr & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
      // The attributes are cleared so the temporary file can be moved over the target; failed()
      // restores them.
      if (!ufs::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE)) return false;
      stripped = true;
    }
  }
  // The old file, kept when the new one cannot take its place, keeps its attributes too.
  auto failed = [&] {
    if (stripped) ufs::SetFileAttributesW(path.c_str(), attr);
    return false;
  };
  std::wstring temp = path + L".~new";
  ufs::DeleteFileW(temp.c_str());
  TFileHandle f(ufs::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr));
  if (!f) return failed();
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    // At most 1 MiB per call: 2.5 MiB goes as 1, 1 and 0.5 MiB. A short write ends the loop.
    DWORD chunk = static_cast<DWORD>(bytes.size() - done > (1u << 20) ? (1u << 20) : bytes.size() - done);
    DWORD written = 0;
    ok = ufs::WriteFile(f.get(), bytes.data() + done, chunk, &written, nullptr) && written == chunk;
    done += written;
  }
  ok = ok && ufs::FlushFileBuffers(f.get());
  // CloseChecked runs even after a failure, so the handle is closed before the temporary file is
  // deleted.
  ok = CloseChecked(f) && ok;
  ok = ok && ufs::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    ufs::DeleteFileW(temp.c_str());
    return failed();
  }
  return true;
}
