#include "foundation/AsideFiles.h"

#include <algorithm>
#include <map>

#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MsgDlg.h"
#include "framework/FolderEnum.h"
#include "framework/TextCompare.h"
#include "framework/UserFiles.h"

std::vector<TAsideLeft> DeadRunAsidesLeft, DeadRunAsidesStayed, DeadRunAsidesForeign, DeadRunAsidesWaiting;

namespace {
bool Exists(const std::wstring& path) { return ufs::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool RemoveFile(const std::wstring& path) {
  const DWORD attributes = ufs::GetFileAttributesW(path.c_str());
  ufs::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (ufs::DeleteFileW(path.c_str())) return true;
  // A file that stays keeps its attributes (a read-only original is still read-only).
  const DWORD error = GetLastError();
  if (attributes != INVALID_FILE_ATTRIBUTES) ufs::SetFileAttributesW(path.c_str(), attributes);
  SetLastError(error);
  return false;
}

constexpr const wchar_t* kJournalExt = L".jnl";
// What stands under a name is no file of the run's: nothing of that name is settled.
constexpr int kForeign = -3;
}  // namespace

std::vector<TAsideLeft> SettleAsideFiles(const std::vector<TAsideFile>& files,
                                         const std::function<bool(const std::wstring& target, int output)>& whole,
                                         std::vector<TAsideLeft>* stayed,
                                         const std::function<bool(const std::wstring& target)>& ours,
                                         std::vector<TAsideLeft>* foreign) {
  std::vector<TAsideLeft> left;
  std::map<std::wstring, int> standing;  // what stands under each name now, by lower-case name
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    const TAsideFile& f = *it;
    int& now = standing.emplace(LowerCase(f.Target), TAsideFile::kLatestOutput).first->second;
    // Below a file put there after the run, every file of the name stays where it is.
    if (now == kForeign) {
      if (foreign && Exists(f.Aside)) foreign->push_back({f.Target, f.Aside, 0});
      continue;
    }
    // Without the file set aside there is nothing to put back: what stands under the name
    // stays, whatever it is.
    if (!Exists(f.Aside)) {
      left.push_back({f.Target, f.Aside, ERROR_FILE_NOT_FOUND});
      continue;
    }
    const bool written = Exists(f.Target);
    if (written && !f.Failed && (now == TAsideFile::kUsersFile || !whole || whole(f.Target, now))) {
      if (!RemoveFile(f.Aside)) {
        const DWORD error = GetLastError();
        if (stayed) stayed->push_back({f.Target, f.Aside, error});
      }
      continue;
    }
    // A file put under the name after the run is someone's work, not the failed entry's.
    if (written && now == TAsideFile::kLatestOutput && ours && !ours(f.Target)) {
      if (foreign) foreign->push_back({f.Target, f.Aside, 0});
      now = kForeign;
      continue;
    }
    // What the failed entry left under the name goes; the old file takes its place again, with
    // its attributes (a rename keeps them).
    if (written) RemoveFile(f.Target);
    if (ufs::MoveFileExW(f.Aside.c_str(), f.Target.c_str(), 0))
      now = f.Holds;
    else
      left.push_back({f.Target, f.Aside, GetLastError()});
  }
  return left;
}

// ---- The journal ----

bool TAsideJournal::Kept(const std::wstring& target) const {
  return std::find(FTargets.begin(), FTargets.end(), LowerCase(target)) != FTargets.end();
}

void TAsideJournal::Write(wchar_t kind, const std::wstring& a, const std::wstring& b, bool flush) {
  if (!FFile) {
    if (WorkFolder.empty()) return;
    for (int n = 0; n < 1000 && !FFile; ++n) {
      FName = WorkFolder + L"aside" + std::to_wstring(GetCurrentThreadId()) + L"_" + std::to_wstring(n) + kJournalExt;
      FFile.reset(ufs::CreateFileW(FName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!FFile && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!FFile) return;
  }
  // Names hold neither tabs nor line ends.
  std::wstring line(1, kind);
  line += L'\t' + a + L'\t' + b + L'\n';
  DWORD written = 0;
  ufs::WriteFile(FFile.get(), line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
  if (flush) ufs::FlushFileBuffers(FFile.get());
}

void TAsideJournal::Aside(const std::wstring& target, const std::wstring& aside) {
  if (!Kept(target)) FTargets.push_back(LowerCase(target));
  Write(L'A', target, aside, true);
}

void TAsideJournal::Staging(const std::wstring& folder) { Write(L'S', folder, L"", true); }

void TAsideJournal::Moved(const std::wstring& from, const std::wstring& to) { Write(L'M', from, to, true); }

void TAsideJournal::Writing(const std::wstring& target) {
  if (Kept(target)) Write(L'W', target, L"", false);
}
void TAsideJournal::Whole(const std::wstring& target) {
  if (Kept(target)) Write(L'E', target, L"", false);
}
void TAsideJournal::Broken(const std::wstring& target) {
  if (Kept(target)) Write(L'B', target, L"", false);
}

void TAsideJournal::Beat() {
  if (!FFile || FTargets.empty()) return;
  const ULONGLONG now = GetTickCount64();
  if (FLastBeat != 0 && now - FLastBeat < 1000) return;
  FLastBeat = now;
  FILETIME time{};
  GetSystemTimeAsFileTime(&time);
  SetFileTime(FFile.get(), nullptr, nullptr, &time);
}

void TAsideJournal::Close() {
  if (FFile) {
    FFile.reset();
    ufs::DeleteFileW(FName.c_str());
  }
  FTargets.clear();
}

namespace {
// The events of a journal file: its files set aside in order, and the last word on each name
// (W writing, E whole, B broken; nothing after its file was set aside: not whole).
void ReadJournal(const std::wstring& path, std::vector<TAsideFile>& files, std::map<std::wstring, wchar_t>& state,
                 std::vector<std::wstring>& stages) {
  const TFileHandle h(ufs::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return;
  std::wstring text;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0 && size.QuadPart < (64 << 20)) {
    text.resize(static_cast<size_t>(size.QuadPart) / sizeof(wchar_t));
    DWORD got = 0;
    if (!ufs::ReadFile(h.get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &got, nullptr)) got = 0;
    text.resize(got / sizeof(wchar_t));
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    // A line the killed run did not finish is not one.
    if (end == std::wstring::npos) break;
    const std::wstring line = text.substr(start, end - start);
    start = end + 1;
    const size_t t1 = line.find(L'\t'), t2 = t1 == std::wstring::npos ? t1 : line.find(L'\t', t1 + 1);
    if (line.size() < 2 || t2 == std::wstring::npos) continue;
    const std::wstring a = line.substr(t1 + 1, t2 - t1 - 1), b = line.substr(t2 + 1);
    switch (line[0]) {
      case L'A':
        files.push_back({a, b, false, 0});
        state[LowerCase(a)] = L'A';
        break;
      case L'M':
        for (TAsideFile& f : files)
          if (SameTextI(f.Aside, a)) f.Aside = b;
        break;
      case L'S':
        stages.push_back(a);
        break;
      case L'W':
      case L'E':
      case L'B':
        state[LowerCase(a)] = line[0];
        break;
      default:
        break;
    }
  }
}
}  // namespace

namespace {
uint64_t WriteTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!ufs::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// The root of a full name ("X:\", "\\server\share\"); empty for anything else.
std::wstring RootOf(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return path.substr(0, 3);
  if (path.rfind(L"\\\\", 0) == 0) {
    const size_t server = path.find(L'\\', 2);
    const size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
    if (share != std::wstring::npos) return path.substr(0, share + 1);
  }
  return L"";
}

// The file system's times are coarse, and the journal's last beat may come just before the
// run's last write.
constexpr uint64_t kJournalSlack = 3ull * 10000000ull;
}  // namespace

std::vector<TAsideLeft> SettleDeadRunAsides(const std::wstring& folder, std::vector<TAsideLeft>* stayed) {
  std::vector<TAsideLeft> left;
  std::vector<std::wstring> journals;
  for (const WIN32_FIND_DATAW& fd : TFolderEnum(folder)) {
    const std::wstring name = fd.cFileName;
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name.size() > 4 &&
        SameTextI(name.substr(name.size() - 4), kJournalExt))
      journals.push_back(folder + name);
  }
  for (const std::wstring& j : journals) {
    std::vector<TAsideFile> files;
    std::map<std::wstring, wchar_t> state;
    std::vector<std::wstring> stages;
    const uint64_t lastWritten = WriteTime(j);
    ReadJournal(j, files, state, stages);
    // A drive pulled out or a share not yet connected: nothing of it can be settled, and what
    // the journal says is needed once it is back.
    std::vector<std::wstring> absent;
    for (const TAsideFile& f : files) {
      const std::wstring root = RootOf(f.Target);
      if (!root.empty() && ufs::GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES &&
          std::find_if(absent.begin(), absent.end(), [&](const std::wstring& a) { return SameTextI(a, f.Target); }) == absent.end())
        absent.push_back(f.Target);
    }
    if (!absent.empty()) {
      const std::wstring told = j + L".told";
      if (!Exists(told)) {
        for (const std::wstring& a : absent) DeadRunAsidesWaiting.push_back({a, a, ERROR_PATH_NOT_FOUND});
        const TFileHandle mark(ufs::CreateFileW(told.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      }
      continue;
    }
    // What a staged extraction had written there is the archive's, never the user's.
    for (const std::wstring& stage : stages) {
      const size_t slash = stage.find_last_of(L'\\');
      if (slash != std::wstring::npos && stage.compare(slash + 1, 14, L"~velmo-extract") == 0) RemoveFolderTree(stage);
    }
    // The newest output of a name is whole when the journal says so; one set aside later
    // was not known to have failed then. It is the run's own only when written no later than
    // the journal last was.
    auto settled = SettleAsideFiles(
        files,
        [&state](const std::wstring& target, int output) {
          if (output != TAsideFile::kLatestOutput) return true;
          auto it = state.find(LowerCase(target));
          return it != state.end() && it->second == L'E';
        },
        stayed,
        [lastWritten](const std::wstring& target) {
          const uint64_t t = WriteTime(target);
          return lastWritten != 0 && t != 0 && t <= lastWritten + kJournalSlack;
        },
        &DeadRunAsidesForeign);
    // A file missing from its aside name was never moved there, or was settled already.
    for (TAsideLeft& l : settled)
      if (l.Error != ERROR_FILE_NOT_FOUND) left.push_back(std::move(l));
    ufs::DeleteFileW(j.c_str());
    ufs::DeleteFileW((j + L".told").c_str());
  }
  return left;
}

// One box naming where each of the files waits, beside the name it had (with ".~oldN").
void TellAsideFiles(int msg, std::vector<TAsideLeft>& files) {
  if (files.empty()) return;
  std::wstring text = LoadMessageText(msg) + L"\r";
  for (const TAsideLeft& l : files) text += L"\r<P>" + l.Aside + L"<>";
  files.clear();
  ShowErrorBox(text);
}

void TellDeadRunAsidesLeft() {
  TellAsideFiles(30290, DeadRunAsidesLeft);
  TellAsideFiles(30635, DeadRunAsidesStayed);
  // A file put under a name after the run, and the file the run had set aside, both named.
  for (const TAsideLeft& f : DeadRunAsidesForeign) ShowInfo(FormatMessageText(30653, {f.Target, f.Aside}));
  DeadRunAsidesForeign.clear();
  if (!DeadRunAsidesWaiting.empty()) {
    std::wstring names;
    for (const TAsideLeft& w : DeadRunAsidesWaiting) names += (names.empty() ? L"" : L"\r") + (L"<P>" + w.Target + L"<>");
    DeadRunAsidesWaiting.clear();
    ShowInfo(FormatMessageText(30654, {names}));
  }
}
