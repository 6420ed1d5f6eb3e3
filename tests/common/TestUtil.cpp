/*
 * Test helpers for scratch folders and raw file bytes. TTempDir makes a uniquely named folder
 * under the system temp folder and removes its whole tree through RemoveTree when it goes. On
 * Windows RemoveTree retries a hand-walked removal; elsewhere it uses std::filesystem. The other
 * functions write and read files byte for byte, list a folder's names in sorted order, and build
 * fixture paths or read an optional drive setting from the environment.
 */
#include "common/TestUtil.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "foundation/TextCodec.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {
std::wstring FromPath(const fs::path& p) {
#ifdef _WIN32
  return p.wstring();
#else
  return Utf8ToWide(p.string());
#endif
}
}  // namespace

TTempDir::TTempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    // The name joins a random number below a million with a process-wide counter. When
    // create_directory fails, for example because the name is taken, the loop tries again with
    // fresh values, so the constructor returns only after a folder has been made.
    fs::path p = base / ("velmo-test-" + std::to_string(rd() % 1000000) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      FPath = FromPath(p);
      // A trailing separator is cut so that operator/ puts exactly one between the folder and a
      // name.
      if (!FPath.empty() && (FPath.back() == L'\\' || FPath.back() == L'/')) FPath.pop_back();
      return;
    }
  }
}

TTempDir::~TTempDir() { RemoveTree(FPath); }

#ifdef _WIN32
namespace {
// One pass over the tree; false when something could not be removed. Each folder's listing
// is closed before its entries go, so no handle of ours holds a folder being removed.
bool RemoveTreeOnce(const std::wstring& folder) {
  std::vector<std::pair<std::wstring, bool>> entries;  // name, is a folder to walk into
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      // Folders that are reparse points, such as junctions or directory links, are not walked
      // into, so removing the tree leaves what a link points to alone.
      const bool walk = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
      entries.emplace_back(folder + L"\\" + name, walk);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  bool ok = true;
  for (const auto& [path, walk] : entries) {
    // Attributes are cleared first so that a read-only entry can still be deleted.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (walk)
      ok = RemoveTreeOnce(path) && ok;
    else if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
      ok = false;
  }
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (RemoveDirectoryW(folder.c_str())) return true;
  const DWORD error = GetLastError();
  // A folder found already gone counts as removed only when every entry inside it was removed as
  // well.
  return ok && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
}
}  // namespace

void RemoveTree(const std::wstring& folder) {
  if (folder.empty()) return;
  // At most 50 passes, 20 ms apart, about one second in all; the loop stops early once the folder
  // no longer exists.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (RemoveTreeOnce(folder) || GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    Sleep(20);
  }
}
#else
void RemoveTree(const std::wstring& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  fs::path p(WideToUtf8(folder));
  // Owner write permission is added to every entry so that remove_all can delete read-only ones;
  // any error ends the walk quietly and removal is still attempted.
  for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove_all(p, ec);
}
#endif

std::wstring TTempDir::operator/(std::wstring_view name) const {
#ifdef _WIN32
  return FPath + L"\\" + std::wstring(name);
#else
  return FPath + L"/" + std::wstring(name);
#endif
}

bool WriteFileRaw(const std::wstring& path, std::string_view bytes) {
#ifdef _WIN32
  FILE* f = _wfopen(path.c_str(), L"wb");
#else
  FILE* f = std::fopen(WideToUtf8(path).c_str(), "wb");
#endif
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write; success needs both every byte written and a clean
  // close.
  return std::fclose(f) == 0 && ok;
}

std::string ReadFileRaw(const std::wstring& path) {
  std::string bytes;
  ReadFileBytes(path, bytes);
  return bytes;
}

std::vector<std::wstring> FolderNames(const std::wstring& folder) {
  std::vector<std::wstring> names;
  std::error_code ec;
  // An error opening or advancing the listing ends it quietly; the names are sorted whatever order
  // the system returned them in.
  for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

std::wstring FullDiskDrive() {
  const char* drive = std::getenv("VELMO_FULL_DRIVE");
  // An unset or empty variable both give an empty string.
  return drive && *drive ? Utf8ToWide(drive) : std::wstring();
}

std::wstring FixturePath(std::wstring_view name) {
  return Utf8ToWide(VELMO_SOURCE_DIR "/tests/fixtures/") + std::wstring(name);
}
