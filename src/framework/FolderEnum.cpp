/*
 * Lists a folder's entries as a single-pass range, going depth-first into subfolders when
 * Recursive is set: begin opens the top folder and Advance fetches from the deepest open level.
 * FLevels stacks the open find handles, each remembering FPrefix's length before it, so popping a
 * level trims FPrefix back to its parent's relative path. A folder marked by MarkEntry is entered
 * on the following Advance, after the caller has seen it. FError keeps the first real error.
 */
#include "framework/FolderEnum.h"
#include "framework/UserFiles.h"

TFolderEnum::TFolderEnum(std::wstring_view folder, unsigned options, std::wstring_view pattern)
    : FFolder(folder), FPattern(pattern.empty() ? std::wstring_view(L"*") : pattern), FOptions(options) {
  // A trailing backslash lets names be appended directly; an empty folder stays empty so begin can
  // report it.
  if (!FFolder.empty() && FFolder.back() != L'\\' && FFolder.back() != L'/') FFolder += L'\\';
}

TFolderEnum::~TFolderEnum() = default;

bool TFolderEnum::IsLinkData(const WIN32_FIND_DATAW& d) {
  if (!(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  // A reparse point whose tag is not given is taken for a link: never entering it is the safe side.
  return d.dwReserved0 == 0 || IsReparseTagNameSurrogate(d.dwReserved0);
}

bool TFolderEnum::FindExact(const wchar_t* path, WIN32_FIND_DATAW& data) {
  return static_cast<bool>(TFindHandle(ufs::FindFirstFileW(path, &data)));
}

bool TFolderEnum::SystemFindNext(HANDLE find, WIN32_FIND_DATAW& data) { return ufs::FindNextFileW(find, &data) != FALSE; }

std::wstring TFolderEnum::RelativeName() const { return FPrefix + FData.cFileName; }

std::wstring TFolderEnum::FullName() const { return FFolder + FPrefix + FData.cFileName; }

bool TFolderEnum::Open(const std::wstring& folder, bool top, size_t parentPrefix) {
  const FINDEX_INFO_LEVELS level = (FOptions & ShortNames) ? FindExInfoStandard : FindExInfoBasic;
  const DWORD flags = (FOptions & LargeFetch) ? FIND_FIRST_EX_LARGE_FETCH : 0;
  TFindHandle find(ufs::FindFirstFileExW((folder + FPattern).c_str(), level, &FData, FindExSearchNameMatch, nullptr, flags));
  if (!find) {
    const DWORD e = GetLastError();
    // Nothing that matches (an empty root has not even "."): a whole, empty listing.
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_NO_MORE_FILES && FError == ERROR_SUCCESS) FError = e;
    return false;
  }
  if (top) FOpened = true;
  FLevels.push_back(TLevel{std::move(find), parentPrefix});
  return true;
}

bool TFolderEnum::Fetch(TLevel& level) {
  if (FindNext) return FindNext(level.Find.get(), FData);
  return SystemFindNext(level.Find.get(), FData);
}

bool TFolderEnum::Wanted() const {
  const wchar_t* n = FData.cFileName;
  if (n[0] != L'.') return true;
  // A lone "." is always skipped; ".." shows only at the top level, and only with ParentEntry.
  if (n[1] == 0) return false;
  if (n[1] == L'.' && n[2] == 0) return (FOptions & ParentEntry) && FLevels.size() == 1;
  return true;
}

// ".." is never entered, although it is a folder, so the recursion cannot climb back out.
void TFolderEnum::MarkEntry() {
  FEnterPending = (FOptions & Recursive) && IsFolder() && (!IsLink() || (FOptions & FollowLinks)) &&
                  std::wstring_view(FData.cFileName) != L"..";
}

TFolderEnum::iterator TFolderEnum::begin() {
  // A second begin yields an empty range, because the walk cannot restart.
  if (FStarted) return end();
  FStarted = true;
  if (FFolder.empty()) {
    FError = ERROR_PATH_NOT_FOUND;
    FDone = true;
    return end();
  }
  if (!Open(FFolder, true, 0)) {
    FDone = true;
    return end();
  }
  if (Wanted()) {
    MarkEntry();
    return iterator(this);
  }
  return Advance() ? iterator(this) : end();
}

bool TFolderEnum::Advance() {
  for (;;) {
    bool got = false;
    if (FEnterPending) {
      FEnterPending = false;
      const size_t before = FPrefix.size();
      FPrefix += FData.cFileName;
      FPrefix += L'\\';
      // For example, at the top level with entry "a", FPrefix becomes "a\" and the new level
      // remembers 0; a failed open restores the prefix and falls through to fetch the next
      // sibling.
      got = Open(FFolder + FPrefix, false, before);
      if (!got) FPrefix.resize(before);
    }
    if (!got) {
      if (FLevels.empty()) {
        FDone = true;
        return false;
      }
      TLevel& level = FLevels.back();
      got = Fetch(level);
      if (!got) {
        const DWORD e = GetLastError();
        // A failure that leaves no error code still counts as an error.
        if (e != ERROR_NO_MORE_FILES && FError == ERROR_SUCCESS) FError = e ? e : ERROR_READ_FAULT;
        FPrefix.resize(level.PrefixLength);
        FLevels.pop_back();
        continue;
      }
    }
    if (!Wanted()) continue;
    MarkEntry();
    return true;
  }
}

std::wstring NameInFolder(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'\\');
  // Wildcards in the last component would match other names, so they give an empty result.
  if (path.find_first_of(L"*?", slash == std::wstring::npos ? 0 : slash) != std::wstring::npos) return {};
  WIN32_FIND_DATAW fd{};
  TFindHandle find(ufs::FindFirstFileW(path.c_str(), &fd));
  return find ? std::wstring(fd.cFileName) : std::wstring();
}
