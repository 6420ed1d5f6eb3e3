// The archive control base: selection, list files, external programs, and the engine-driven
// operations with the handlers of the engine's events.
#include "archive/layer/ArcCtrl.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "archive/engine/zevBase.h"
#include "archive/engine/zevGZip.h"
#include "archive/engine/zevTar.h"
#include "archive/engine/zevUnGZip.h"
#include "archive/engine/zevZip.h"
#include "archive/layer/UnAceV2.h"
#include "archive/layer/UnRar.h"
#include "fileops/OpForm.h"
#include "foundation/FileIO.h"
#include "foundation/Folders.h"
#include "foundation/HanList.h"
#include "foundation/Language.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "foundation/TextCodec.h"
#include "framework/FileIdentity.h"
#include "framework/FolderEnum.h"
#include "framework/Handles.h"
#include "framework/TextCompare.h"
#include "framework/UserFiles.h"

TLibraryExtractDriver RarLibraryExtract = RarDllRun;
TLibraryExtractDriver AceLibraryExtract = AceDllRun;

namespace {
bool EndsWithBackslash(std::wstring_view s) { return !s.empty() && s.back() == L'\\'; }

// The file part and the folder part (with its "\") of a name.
std::wstring_view FilePartOf(std::wstring_view s) {
  size_t p = s.find_last_of(L"\\/");
  return p == std::wstring_view::npos ? s : s.substr(p + 1);
}
std::wstring_view FolderPartOf(std::wstring_view s) {
  size_t p = s.find_last_of(L"\\/");
  return p == std::wstring_view::npos ? std::wstring_view{} : s.substr(0, p + 1);
}

// An empty side is settled here: the system's comparison fails on a null pointer, and a failure
// must not read as "equal".
bool SameText(std::wstring_view a, std::wstring_view b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return SameTextI(a, b);
}
bool StartsWithText(std::wstring_view prefix, std::wstring_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

const struct {
  uint8_t Code;
  int Msg;
} kResultTexts[] = {{0, 30231},  {1, 30232},  {3, 30245},  {5, 30233},  {7, 30234},  {8, 30235},
                    {9, 30236},  {10, 30237}, {11, 30238}, {12, 30239}, {13, 30240}, {14, 30241},
                    {15, 30242}, {16, 30243}, {17, 30246}, {19, 30244}};

// One element of a pattern at p: "?" , a set "<...>" or a character. Returns the pattern length
// used, 0 for a malformed set; matched tells whether c is accepted.
size_t MatchElement(std::wstring_view p, size_t pi, wchar_t c, bool& matched) {
  if (p[pi] == L'?') {
    matched = true;
    return 1;
  }
  if (p[pi] != L'<') {
    matched = p[pi] == c;
    return 1;
  }
  size_t i = pi + 1;
  bool negate = false;
  if (i < p.size() && (p[i] == L'!' || p[i] == L'^')) {
    negate = true;
    ++i;
  }
  bool any = false, hit = false;
  while (i < p.size() && p[i] != L'>') {
    wchar_t lo = p[i], hi = lo;
    if (i + 1 < p.size() && p[i + 1] == L'-') {
      if (i + 2 >= p.size() || p[i + 2] == L'>') return 0;  // a range without its upper bound
      hi = p[i + 2];
      i += 3;
    } else {
      ++i;
    }
    if (lo > hi) std::swap(lo, hi);
    if (c >= lo && c <= hi) hit = true;
    any = true;
  }
  if (i >= p.size() || !any) return 0;  // unclosed or empty
  matched = negate ? !hit : hit;
  return i + 1 - pi;
}

// The text of a list file in the bytes other programs read: ANSI when every name fits, else
// UTF-8 with its mark.
std::string ListFileBytes(const std::wstring& text) {
  std::string ansi;
  if (WideToAnsi(text, ansi)) return ansi;
  return "\xEF\xBB\xBF" + WideToUtf8(text);
}

std::wstring OkCancelButtons() { return LoadMessageText(1) + L"|" + LoadMessageText(2); }

// The engine's errors in the user's words: its own texts are English, for every client; here
// each number has its message (several numbers of one meaning share one).
struct TEngineMessage {
  int Code, Msg;
};
constexpr TEngineMessage kEngineMessages[] = {
    {zevBadFileHeader, 30720},      {zevBadBlock, 30721},           {zevBadHuffmanCode, 30721},
    {zevIncorrectBits, 30721},      {zevIncompleteCodeSet, 30721},  {zevCorruptInput, 30721},
    {zevInvalidDecodeTree, 30721},  {zevAmbiguousTree, 30721},      {zevStackOverflow, 30721},
    {zevBrokenChain, 30722},        {zevWriteError, 30723},         {zevCloseError, 30724},
    {zevCrcError, 30725},           {zevSpanLabelError, 30726},     {zevNotAccessible, 30727},
    {zevWriteProtected, 30728},     {zevEofNotFound, 30729},        {zevTrailingDataIgnored, 30730},
    {zevDiskFull, 30731},           {zevFileNotFound, 30732},       {zevOpenError, 30733},
    {zevReadError, 30734},          {zevCreateError, 30735},        {zevInvalidArcType, 30736},
    {zevInvalidFileName, 30737},    {zevMaxVolumes, 30738},         {zevOutOfMemory, 30739},
    {zevUnrarNotFound, 30740},      {zevCabinetNotFound, 30741},    {zevMultiPartGzip, 30742},
    {zevEventNotAssigned, 30743},   {zevPasswordProtected, 30744},  {zevUnsupportedMethod, 30745},
    {zevUnknownFileType, 30746},    {zevEntryKindNotExtracted, 30747}, {zevVersionError, 30748},
    {zevArchiveDamaged, 30749},     {zevNoEntryMatched, 30750},     {zevInvalidFolderIndex, 30751},
    {zevOldTarLeft, 30795},
    {zevBadNextCabinet, 30752},     {zevUserCanceled, 30753},       {zevCabinetLeftEmpty, 30754},
    {zevNotInArchiveReadBack, 30755}, {zevNotReadBackFromDisks, 30756}, {zevStoredNameTaken, 30757},
    {zevSizeFieldWrong, 30758},     {zevInvalidPassword, 30759},    {zevNothingToDo, 30680},
    {zevDirNotExist, 30681},        {zevArchiveAmongSources, 30682}, {zevSourceChanged, 30683},
    {zevSourceNotDeleted, 30684},   {zevSourceBinRefused, 30780},   {zevFolderLinkKept, 30802},
};
}  // namespace

std::wstring EngineErrorMessage(int code, const std::wstring& extendedMsg) {
  int msg = 30686;  // a number the table does not know
  for (const auto& m : kEngineMessages)
    if (m.Code == code) msg = m.Msg;
  // A file over the formats' 32-bit sizes is said so, whatever the number.
  if (extendedMsg == L"4 GiB") msg = 30685;
  std::wstring text = LoadMessageText(msg);
  // What the engine adds is shown where it names a place (an entry, or where a file was left);
  // its own words (an event's name, an English detail) are not the user's.
  std::wstring detail = extendedMsg;
  const std::string english = EngineErrorText(code);
  const std::wstring prefix = Utf8ToWide(english) + L"\r\r";
  if (!english.empty() && detail.rfind(prefix, 0) == 0) detail.erase(0, prefix.size());
  if (detail.find(L'\\') != std::wstring::npos) text += L"\r\r<P>" + detail + L"<>";
  return text;
}

std::wstring ArcFill(int msg, const std::wstring& a, const std::wstring& b) {
  std::wstring text = LoadMessageText(msg);
  size_t at = text.find(L"%S");
  if (at != std::wstring::npos) {
    text.replace(at, 2, a);
    at = text.find(L"%S", at + a.size());
    if (at != std::wstring::npos) text.replace(at, 2, b);
  }
  return text;
}

// ---- Result texts ----

void GetArchiveErrorText(uint8_t code, std::wstring& text) {
  code &= 0x7F;
  int msg = 30231;
  for (const auto& r : kResultTexts)
    if (r.Code == code) msg = r.Msg;
  LoadMessageText(msg, text);
}

std::wstring GetArchiveErrorText(uint8_t code) {
  std::wstring s;
  GetArchiveErrorText(code, s);
  return s;
}

// ---- Wildcards ----

int MatchWildcard(std::wstring_view pattern, std::wstring_view name) {
  const std::wstring p = LowerCase(pattern), n = LowerCase(name);
  if (p == L"*" || p == L"*.*") return 1;
  size_t pi = 0, ni = 0;
  size_t starP = std::wstring::npos, starN = 0;
  for (;;) {
    if (pi < p.size() && p[pi] == L'*') {
      while (pi < p.size() && p[pi] == L'*') ++pi;
      if (pi == p.size()) return 1;
      starP = pi;
      starN = ni;
      continue;
    }
    int fail = 0;
    if (pi == p.size()) {
      if (ni == n.size()) return 1;
      fail = 2;
    } else if (ni == n.size()) {
      return 3;  // more name cannot help: a star only ever takes more of it
    } else {
      bool matched = false;
      size_t used = MatchElement(p, pi, n[ni], matched);
      if (used == 0) return 6;
      if (matched) {
        pi += used;
        ++ni;
        continue;
      }
      fail = p[pi] == L'<' ? 4 : 5;
    }
    if (starP == std::wstring::npos) return fail;
    // The star takes one character more and the rest is tried again.
    ++starN;
    if (starN > n.size()) return fail;
    ni = starN;
    pi = starP;
  }
}

// ---- The control ----

struct TGeneralArchiveControl::TEntryFacts {
  std::map<std::wstring, std::pair<int32_t, int64_t>> ByName;  // lower-case stored name
  std::vector<std::wstring> Read;                              // the volumes read so far
};

TGeneralArchiveControl::TGeneralArchiveControl() { FileList.SetSorted(true); }

TGeneralArchiveControl::~TGeneralArchiveControl() {
  // A run that ended by an exception still puts back what it set aside.
  SettleSetAside();
}

namespace {
bool PathExists(const std::wstring& path) { return ufs::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
// The path with the file name as the folder holds it: it may differ from the name asked for in
// letter case, or be the long name of a file reached by its short name.
std::wstring NameOnDisk(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return path;
  const std::wstring name = NameInFolder(path);
  return name.empty() ? path : path.substr(0, slash + 1) + name;
}
bool IsFolderPath(const std::wstring& path) {
  const DWORD a = ufs::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
}  // namespace

int TGeneralArchiveControl::LatestOutput(const std::wstring& target) const {
  for (size_t i = FOutputs.size(); i-- > 0;)
    if (SameText(FOutputs[i].Target, target)) return static_cast<int>(i);
  return -1;
}

int TGeneralArchiveControl::ReportedOutput(const std::wstring& target) const {
  auto open = [](const TRunOutput& o) { return !o.Ended && !o.Failed; };
  if (FCurrentOutput >= 0) {
    const TRunOutput& o = FOutputs[static_cast<size_t>(FCurrentOutput)];
    if (open(o) && SameText(o.Target, target)) return FCurrentOutput;
  }
  for (size_t i = 0; i < FOutputs.size(); ++i)
    if (open(FOutputs[i]) && SameText(FOutputs[i].Target, target)) return static_cast<int>(i);
  return LatestOutput(target);
}

bool TGeneralArchiveControl::OutputWhole(int output) const {
  if (output < 0 || static_cast<size_t>(output) >= FOutputs.size()) return true;
  const TRunOutput& o = FOutputs[static_cast<size_t>(output)];
  // The output being written when the user stopped did not come out whole.
  if (output == FCurrentOutput && Cancelled && UserStop && !o.Ended) return false;
  return !o.Failed;
}

namespace {
// Two paths reach one file (by its identity on its volume, whatever names lead there).
bool SameFileOnDisk(const std::wstring& a, const std::wstring& b) {
  if (a.empty() || b.empty()) return false;
  if (SameText(a, b)) return true;
  auto open = [](const std::wstring& path) {
    return TFileHandle(ufs::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  };
  TFileHandle ha = open(a), hb = open(b);
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  return ha && hb && FileIdentity(ha.get(), ia) && FileIdentity(hb.get(), ib) && SameIdentity(ia, ib);
}
}  // namespace

bool TGeneralArchiveControl::SetAside(const std::wstring& target, DWORD& error) {
  // A folder is never an entry's to replace: renamed aside it could not be removed again, and
  // the user's folder would be left under another name.
  if (IsFolderPath(target)) {
    error = ERROR_ACCESS_DENIED;
    return false;
  }
  // Nor is the archive this run reads (an entry of its own name extracted beside it): set aside,
  // it would be gone once the entry came out whole, and a move would then delete entries from
  // the file that took its place.
  if (Extracting && SameFileOnDisk(target, ArchiveName)) {
    error = ERROR_SHARING_VIOLATION;
    return false;
  }
  // No aside name is one this run wrote: the entry's file would be taken for the old one.
  auto taken = [this](const std::wstring& name) { return LatestOutput(name) >= 0; };
  for (TAsideFile& f : FSetAside) {
    if (!SameText(f.Aside, target)) continue;
    // An entry whose name is that of a file set aside by this run: the file moves on, so that
    // the entry neither replaces nor is taken for it.
    const std::wstring further = FreeAsideName(f.Target, taken);
    if (further.empty()) {
      error = ERROR_ALREADY_EXISTS;
      return false;
    }
    FJournal.Moved(f.Aside, further);
    if (!ufs::MoveFileExW(f.Aside.c_str(), further.c_str(), 0)) {
      error = GetLastError();
      return false;
    }
    f.Aside = further;
    error = 0;
    return true;
  }
  // The file comes back under the name it has, which may differ from the entry's in letter
  // case. A file the entry's name reached by its short name is another file: it is back under
  // its own name in the end, beside the entry's.
  const std::wstring home = NameOnDisk(target);
  const std::wstring aside = FreeAsideName(home, taken);
  if (aside.empty()) {
    error = ERROR_ALREADY_EXISTS;
    return false;
  }
  // Told to the journal first: a run killed after the rename leaves word of it.
  FJournal.Aside(home, aside);
  // A rename within the folder needs no room and keeps the file's attributes for its return.
  if (!ufs::MoveFileExW(target.c_str(), aside.c_str(), 0)) {
    error = GetLastError();
    return false;
  }
  // What stood there was the latest output of that name, when the run wrote one.
  const int holds = LatestOutput(target);
  FSetAside.push_back({home, aside, false, holds >= 0 ? holds : TAsideFile::kUsersFile});
  error = 0;
  return true;
}

void TGeneralArchiveControl::BeginEntry(const std::wstring& target) {
  FCurrentOutput = -1;
  if (target.empty() || EndsWithBackslash(target)) return;
  // A failed output is gone before the next entry of its name is written: it is never set
  // aside and given back in place of the file it was to replace.
  const int latest = LatestOutput(target);
  if (latest >= 0 && FOutputs[static_cast<size_t>(latest)].Failed && PathExists(target)) {
    ufs::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    ufs::DeleteFileW(target.c_str());
  }
  for (const TAsideFile& f : FSetAside)
    if (SameText(f.Aside, target)) {
      DWORD error = 0;
      SetAside(target, error);
      break;
    }
}

void TGeneralArchiveControl::NoteOutput(const std::wstring& target) {
  FOutputs.push_back({target});
  FCurrentOutput = static_cast<int>(FOutputs.size()) - 1;
  FJournal.Writing(target);
}

void TGeneralArchiveControl::EntryEnded(const std::wstring& target, bool whole) {
  const int i = ReportedOutput(target);
  if (i < 0) return;
  TRunOutput& o = FOutputs[static_cast<size_t>(i)];
  if (!whole) {
    o.Failed = true;
    FJournal.Broken(o.Target);
    return;
  }
  o.Ended = true;
  if (!o.Failed) FJournal.Whole(o.Target);
}

bool TGeneralArchiveControl::TakeTarget(const std::wstring& target) {
  // An entry never takes a folder's place: an error of that entry, the folder left as it is.
  if (IsFolderPath(target)) {
    ResultCode = arcErrorsShown;
    ShowErrorBox(ArcFill(10512, target, LoadMessageText(30201)));
    return false;
  }
  if (PathExists(target)) {
    DWORD error = 0;
    if (!SetAside(target, error)) {
      ResultCode = arcErrorsShown;
      ShowErrorBox(L"\"<P>" + target + L"<>\"\r\r" + SystemErrorText(error));
      return false;
    }
  }
  NoteOutput(target);
  return true;
}

void TGeneralArchiveControl::MarkEntryFailed(const std::wstring& target) {
  if (const int i = ReportedOutput(target); i >= 0) {
    FOutputs[static_cast<size_t>(i)].Failed = true;
    FJournal.Broken(target);
    return;
  }
  // An output the run did not follow: the latest file set aside under that name is the one
  // the failed entry was to replace.
  for (auto it = FSetAside.rbegin(); it != FSetAside.rend(); ++it)
    if (SameText(it->Target, target)) {
      it->Failed = true;
      return;
    }
}

bool TGeneralArchiveControl::OutputFailed(const std::wstring& target) const {
  const int i = LatestOutput(target);
  return i >= 0 && FOutputs[static_cast<size_t>(i)].Failed;
}

bool TGeneralArchiveControl::SettleSetAside() {
  std::vector<TAsideLeft> stayed;
  const auto left = SettleAsideFiles(
      FSetAside,
      [this](const std::wstring& target, int output) {
        return OutputWhole(output == TAsideFile::kLatestOutput ? LatestOutput(target) : output);
      },
      &stayed);
  FSetAside.clear();
  FOutputs.clear();
  FCurrentOutput = -1;
  FJournal.Close();
  for (const TAsideLeft& l : left)
    ShowErrorBox(ArcFill(30262, l.Target, l.Aside) + L"\r\r" + SystemErrorText(l.Error));
  // The old files that could not be removed once replaced (held open, say): the user is told
  // where they wait, in one message.
  TellAsideFiles(30635, stayed);
  return left.empty();
}

void TGeneralArchiveControl::SetCancel(bool value) {
  Cancelled = value;
  if (Compressor) Compressor->SetCancel(true);
  if (Extractor) Extractor->SetCancel(true);
}

void TGeneralArchiveControl::DoFileBegin(const std::wstring& name, int64_t size, int64_t packedSize) {
  if (OnFileBegin) OnFileBegin(this, name, size, packedSize);
}
void TGeneralArchiveControl::DoFileEnd(int64_t size) {
  if (OnFileEnd) OnFileEnd(this, size);
}
void TGeneralArchiveControl::DoArchiveBegin(const std::wstring& archiveName, int64_t totalSize, int64_t fileCount) {
  if (OnArchiveBegin) OnArchiveBegin(this, archiveName, totalSize, fileCount);
}
void TGeneralArchiveControl::DoProgress(int64_t fileSize, int64_t fileDone) {
  FJournal.Beat();
  if (OnProgress) OnProgress(this, fileSize, fileDone);
}
void TGeneralArchiveControl::DoFileExists(bool& overwrite, bool& cancel, double entryDate, int64_t entrySize,
                                          std::wstring& fileName) {
  overwrite = true;
  cancel = false;
  if (OnFileExists)
    OnFileExists(this, overwrite, entryDate, entrySize, fileName, cancel);
  else
    cancel = true;
}
void TGeneralArchiveControl::DoVolumeFound(const std::wstring& volumeName) {
  if (OnVolumeFound) OnVolumeFound(this, volumeName);
}
void TGeneralArchiveControl::DoAskVolume(int number, std::wstring& volumeName, uint8_t kind) {
  (void)number;
  if (OnAskVolume)
    OnAskVolume(this, kind != 0, volumeName);
  else
    volumeName.clear();
}
void TGeneralArchiveControl::DoAskPassword(const std::wstring& fileName, std::wstring& password) {
  if (OnAskPassword)
    OnAskPassword(this, fileName, password);
  else
    password.clear();
}
bool TGeneralArchiveControl::ForceDir(const std::wstring& path) {
  std::wstring created;
  bool ok = ForceFolders(path, created);
  if (!created.empty() && OnFolderCreated) OnFolderCreated(this, path);
  return ok;
}
void TGeneralArchiveControl::DoTotalProgress(int64_t totalSize, int64_t totalDone) {
  if (OnTotalProgress) OnTotalProgress(this, totalSize, totalDone);
}

bool TGeneralArchiveControl::IsFileSelected(const std::wstring& name) {
  if (AllSelected) return true;
  // The name as a folder entry, or lying inside a selected folder.
  const std::wstring asFolder = EndsWithBackslash(name) ? name : name + L'\\';
  int index = 0;
  if (FileList.Find(asFolder, index)) return true;
  if (index > 0) {
    const std::wstring& before = FileList[index - 1];
    if (EndsWithBackslash(before) && StartsWithText(before, name)) return true;
  }
  if (index < FileList.Count()) {
    const std::wstring& at = FileList[index];
    if (EndsWithBackslash(at) && StartsWithText(at, name)) return true;
  }
  if (EndsWithBackslash(name)) {
    std::wstring probe = name.substr(0, name.size() - 1);
    if (FileList.IndexOf(probe) >= 0) return true;
    while (!probe.empty()) {
      size_t p = probe.find_last_of(L'\\');
      if (p == std::wstring::npos) break;
      probe.resize(p);
      if (FileList.IndexOf(probe + L'\\') >= 0) return true;
    }
    return false;
  }
  auto matches = [](const std::wstring& pattern, std::wstring_view subject) {
    if (pattern.empty()) return true;
    if (EndsWithBackslash(pattern)) return StartsWithText(pattern, subject);
    return MatchWildcard(pattern, subject) == 1;
  };
  const std::wstring_view nameFolder = FolderPartOf(name), nameFile = FilePartOf(name);
  for (int i = 0; i < FileList.Count(); ++i) {
    const std::wstring& e = FileList[i];
    if (matches(e, name)) return true;
    std::wstring_view eFolder = FolderPartOf(e);
    if (!eFolder.empty() && SameText(eFolder, nameFolder) && matches(std::wstring(FilePartOf(e)), nameFile))
      return true;
  }
  return false;
}

void TGeneralArchiveControl::BeginOperation() {
  AllSelected = FileList.Count() == 0;
  for (int i = 0; i < FileList.Count() && !AllSelected; ++i)
    if (FileList[i] == L"*" || FileList[i] == L"*.*") AllSelected = true;
  ResultCode = arcOk;
  SkipAllErrors = false;
  ErrorsPassed = 0;
  FEntryFacts.reset();
  FPicksMet.assign(static_cast<size_t>(FileList.Count()), false);
}

TArcResultCode TGeneralArchiveControl::Extract() {
  BeginOperation();
  Extracting = true;
  return arcOk;
}

TArcResultCode TGeneralArchiveControl::Add() {
  BeginOperation();
  KeepMethod = false;
  return arcOk;
}

TArcResultCode TGeneralArchiveControl::Delete() {
  BeginOperation();
  // A picked entry may be named "*" or "*.*" on another system: it stands for itself.
  if (!FileListIsMasks) AllSelected = FileList.Count() == 0;
  return arcOk;
}

void TGeneralArchiveControl::SetDestFolder(const std::wstring& path) { DestFolder = IncludeTrailingBackslash(path); }

void TGeneralArchiveControl::SetFileList(const TStringList& list) {
  FileListIsMasks = false;
  if (list.Text() == FileList.Text()) return;
  FileList.Clear();
  for (int i = 0; i < list.Count(); ++i) {
    // Names are never cut at ";": it is a legal character in a name.
    std::wstring s = Trim(list[i]);
    size_t start = 0;
    for (size_t j = 0; j <= s.size(); ++j) {
      if (j < s.size() && s[j] != L'\r' && s[j] != L'\n') continue;
      std::wstring piece = Trim(std::wstring_view(s).substr(start, j - start));
      if (!piece.empty()) FileList.Add(piece);
      start = j + 1;
    }
  }
}

void TGeneralArchiveControl::SetFileSpec(const std::wstring& fileMask) {
  FileListIsMasks = true;
  FileList.Clear();
  size_t start = 0;
  for (size_t j = 0; j <= fileMask.size(); ++j) {
    if (j < fileMask.size() && fileMask[j] != L';' && fileMask[j] != L'\r' && fileMask[j] != L'\n') continue;
    std::wstring piece = Trim(std::wstring_view(fileMask).substr(start, j - start));
    if (!piece.empty()) FileList.Add(piece);
    start = j + 1;
  }
}

void TGeneralArchiveControl::PrepareSelection(TStringList& out, bool adding) const {
  out.Clear();
  for (int i = 0; i < FileList.Count(); ++i) {
    const std::wstring& e = FileList[i];
    if (!adding) {
      out.Add(e);
      if (EndsWithBackslash(e)) out.Add(e + L"*.*");
    } else if (EndsWithBackslash(e)) {
      std::wstring folder = SourceFolder + e;
      if (IsFolderEmpty(folder, false))
        out.Add(folder.substr(0, folder.size() - 1));
      else
        out.Add(folder + L"*.*");
    } else {
      out.Add(SourceFolder + e);
    }
  }
}

void TGeneralArchiveControl::MakeListFile(int kind, std::wstring& listName) {
  listName.clear();
  std::wstring text;
  for (int i = 0; i < FileList.Count(); ++i) {
    std::wstring e = FileList[i];
    if (kind == 1 || kind == 2) {
      if (EndsWithBackslash(e)) {
        if (kind == 1)
          e += L"*.*";
        else
          e.pop_back();
      }
      if (i > 0) text += L"\n\r";
      text += e;
    } else {
      text += e + L"\r\n";
    }
  }
  if (text.empty()) return;
  const std::string bytes = ListFileBytes(text);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = IncludeTrailingBackslash(WorkFolder) + MakeUniqueFileName(WorkFolder, L"_arc", false);
    TFileHandle h(ufs::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
      if (LastWinError("CreateFileW").Code == ERROR_FILE_EXISTS) continue;  // taken since the name was made
      break;
    }
    DWORD written = 0;
    bool ok = ufs::WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    ok = CloseChecked(h) && ok;
    if (!ok) {
      ufs::DeleteFileW(name.c_str());
      break;
    }
    listName = GetShortPath(name);
    return;
  }
  ShowErrorBox(LoadMessageText(3103));
}

bool TGeneralArchiveControl::RunArchiver(const std::wstring& exe, const std::wstring& params, const std::wstring& dir) {
  ArchiverExitCode = -1;
  if (!ForceDir(dir)) {
    ShowErrorBox(LoadMessageText(30251));
    return false;
  }
  bool started = false;
  int code = RunProgram(exe.c_str(), params.c_str(), dir, SW_SHOWNORMAL, true, &started);
  if (!started) {
    ShowErrorBox(LoadMessageText(10701) + L"\r\r<P>" + exe);
    return false;
  }
  ArchiverExitCode = code;
  return code == 0;
}

std::wstring TGeneralArchiveControl::ProgramFolder(const std::wstring& folder) {
  return ExcludeTrailingBackslashKeepRoot(folder);
}

std::wstring TGeneralArchiveControl::StripFolder(const std::wstring& fileName) const {
  const std::wstring& base = Extracting ? DestFolder : SourceFolder;
  if (!base.empty() && StartsWithText(base, fileName)) return fileName.substr(base.size());
  return fileName;
}

std::wstring TGeneralArchiveControl::WithoutInnerFolder(const std::wstring& stored) const {
  if (!StorePaths || InnerFolder.empty() || !StartsWithText(InnerFolder, stored)) return stored;
  return stored.substr(InnerFolder.size());
}

void TGeneralArchiveControl::CancelComponent() {
  if (Extractor) Extractor->SetCancel(true);
  if (Compressor) Compressor->SetCancel(true);
}

TArcResultCode TGeneralArchiveControl::EngineResult() const {
  if (Cancelled && UserStop) return arcCancelled;
  if (ResultCode == arcErrorsShown) return arcErrorsShown;
  return arcOk;
}

TArcResultCode TGeneralArchiveControl::GuardEngine(const std::function<TArcResultCode()>& body) {
  try {
    return body();
  } catch (const std::exception&) {
  } catch (...) {
  }
  if (Cancelled && UserStop) return arcCancelled;
  return ResultCode == arcErrorsShown ? arcErrorsShown : arcFailed;
}

bool TGeneralArchiveControl::AskDisk(const std::wstring& text) {
  return MessageBoxStd(L"", text, OkCancelButtons(), 3, 0, 1) == 0;
}

bool TGeneralArchiveControl::LookupEntry(const std::wstring& storedName, double& date, int64_t& size) {
  if (!FEntryFacts) FEntryFacts = std::make_unique<TEntryFacts>();
  std::wstring key = storedName;
  std::replace(key.begin(), key.end(), L'/', L'\\');
  key = LowerCase(key);
  auto it = FEntryFacts->ByName.find(key);
  // An entry not met yet lies in the volume being read now (ArchiveName follows the volumes).
  const bool volumeRead = std::any_of(FEntryFacts->Read.begin(), FEntryFacts->Read.end(),
                                      [&](const std::wstring& v) { return SameText(v, ArchiveName); });
  if (it == FEntryFacts->ByName.end() && !volumeRead) {
    FEntryFacts->Read.push_back(ArchiveName);
    TArchive archive;
    // A later volume has its data at its start; only the first one may be self-extracting.
    if (archive.Open(ArchiveName, ArcType, FEntryFacts->Read.size() == 1 ? StartOffset : 0)) {
      ArcInfoRec rec;
      int guard = 0;
      for (bool ok = archive.FindFirst(rec); ok && guard < 1000000; ok = archive.FindNext(rec), ++guard) {
        std::wstring name = rec.Name;
        std::replace(name.begin(), name.end(), L'/', L'\\');
        // An entry that goes on from an earlier volume is known by that volume's record already.
        FEntryFacts->ByName.emplace(LowerCase(name), std::make_pair(rec.DateTime, rec.Size));
      }
    }
    it = FEntryFacts->ByName.find(key);
  }
  if (it == FEntryFacts->ByName.end()) return false;
  TDateTime d = DosDateTimeToDateTime(it->second.first);
  date = d > 0 ? d : DosDateTimeToDateTime(0x00210000);
  size = it->second.second;
  return true;
}

// ---- Engine events ----

void TGeneralArchiveControl::HookLibraryEvents(TUnBase* extractor, TCompBase* compressor) {
  Extractor = extractor;
  Compressor = compressor;
  auto bindCommon = [this](TZipCommon* c) {
    if (!c) return;
    c->OnActivate = [this](TZipCommon*) {
      ArchiveBeginPending = true;
      CurrentIndex = -1;
      DoArchiveBegin(ArchiveName, -1, -1);
    };
    c->OnDeactivate = [](TZipCommon*) {};
    c->OnBegin = [this](TZipCommon* sender, const std::wstring& entryName, int count, bool&) {
      std::wstring fileName = entryName;
      if (Extracting && sender == Extractor && Extractor->IsWriteMode() && StartsWithText(DestFolder, fileName)) {
        // The output path loses the inner folder before anything asks about it or creates it.
        fileName = DestFolder + WithoutInnerFolder(fileName.substr(DestFolder.size()));
        Extractor->EntryName = fileName;
      }
      LastIndex = count;
      if (CurrentFileSize >= 0 && (!SameText(CurrentFile, fileName) || CurrentIndex != count))
        DoFileEnd(CurrentFileSize);
      FinishPasswordEntry();
      CurrentFile = fileName;
      CurrentFileSize = -1;
      CurrentIndex = count;
      DoFileBegin(fileName, -1, -1);
      if (Cancelled) {
        sender->SetCancel(true);
      } else if (Extracting && sender == Extractor && Extractor->IsWriteMode()) {
        BeginEntry(fileName);
        // A name nothing stands under is written without a question; the question's answer
        // decides for the others.
        if (!EndsWithBackslash(fileName) && ufs::GetFileAttributesW(fileName.c_str()) == INVALID_FILE_ATTRIBUTES)
          NoteOutput(fileName);
      }
    };
    c->OnEnd = [this](TZipCommon* sender, const std::wstring& fileName, bool pass) {
      if (Extracting && sender == Extractor && Extractor->IsWriteMode()) EntryEnded(fileName, pass);
      if (Cancelled) sender->SetCancel(true);
    };
    c->OnProgress = [this](TZipCommon* sender, uint8_t, uint8_t) {
      ElapsedTime = std::llround(sender->Timer.ElapsedSeconds());
      if (Extracting && CurrentFile.empty()) {
        CurrentFile = sender->EntryName;
        if (!StartsWithText(DestFolder, CurrentFile)) CurrentFile = DestFolder + CurrentFile;
      }
      if (Cancelled) sender->SetCancel(true);
      if (!Extracting && ArchiveBeginPending) {
        DoArchiveBegin(ArchiveName, std::llround(sender->BytesTotal), sender->Count);
        ArchiveBeginPending = false;
      }
      const int64_t total = std::llround(sender->ProgressFileTotal);
      const int64_t done = std::llround(sender->ProgressFileDone);
      if (CurrentFileSize < 0) {
        CurrentFileSize = total;
        ++FilesBegun;
        DoFileBegin(CurrentFile, CurrentFileSize, -1);
      }
      DoProgress(total, done);
    };
    c->OnElapsedTime = [](TZipCommon*, float) {};
    c->OnGetPassword = [this](TZipCommon*, const std::wstring& fileName, std::wstring& password, bool& tryAgain) {
      ++FPasswordAsks;
      DoAskPassword(StripFolder(fileName), password);
      if (password.empty()) {
        tryAgain = false;
        FPasswordWithheld = true;
      }
    };
    c->OnNextVolume = [this](TZipCommon*, std::wstring& volumeName, const std::wstring&, bool exists, bool& cancel) {
      bool go = exists;
      if (!go) go = AskDisk(volumeName + L"\r\r" + ArcFill(30257, volumeName));
      cancel = !go;
      // A volume the user will not give ends the run as the user's stop, as a refused disk does.
      if (!go) Cancelled = UserStop = true;
      if (go) {
        ArchiveName = volumeName;
        DoVolumeFound(volumeName);
      }
    };
    c->OnError = [this](TZipCommon*, const std::wstring& fileName, const std::wstring& extendedMsg,
                        const std::wstring&, int code) {
      // A warning leaves the output right: it stays.
      if (Extracting && !IsEngineWarning(code)) MarkEntryFailed(fileName);
      if (code == zevInvalidPassword) {
        ++FPasswordErrors;
        return;
      }
      if (code == zevUserCanceled) return;
      if (SkipAllErrors) {
        if (!IsEngineWarning(code)) ++ErrorsPassed;
        return;
      }
      // Leaving the archive out of itself is no failure of the run: the user is told, once.
      if (code == zevArchiveAmongSources) {
        ShowInfo(ArcFill(30270, fileName));
        return;
      }
      const std::wstring shortName = StripFolder(fileName);
      if (code == zevOpenError && EndsWithBackslash(shortName)) return;
      std::wstring text = EngineErrorMessage(code, extendedMsg);
      // What a move kept is said in the user's words.
      if (code == zevSourceChanged) text = ArcFill(10529, fileName);
      if (code == zevSourceNotDeleted) text = ArcFill(30271, fileName);
      if (code == zevSourceBinRefused) text = ArcFill(30781, fileName);
      if (code == zevFolderLinkKept) text = ArcFill(30803, fileName);
      if (!ShowEntryError(fileName, text, code)) CancelComponent();
    };
  };
  bindCommon(extractor);
  bindCommon(compressor);
  if (extractor) {
    extractor->OnFileExists = [this](TZipCommon* sender, const std::wstring& fileName, std::wstring& newFileName,
                                     TOverwriteMode& mode) {
      auto* reader = static_cast<TUnBase*>(sender);
      double date = DosDateTimeToDateTime(0x00210000);
      int64_t size = 0;
      // The reader's own facts of the entry come first: an entry of a TAR inside a GZIP file is
      // in no directory the layer reads.
      if (reader->EntrySize >= 0 && reader->EntryDosTime != 0) {
        size = reader->EntrySize;
        date = DosDateTimeToDateTime(reader->EntryDosTime);
      } else {
        LookupEntry(reader->StoredName, date, size);
      }
      bool cancel = false;
      std::wstring name = fileName;
      DoFileExists(OverwriteAnswer, cancel, date, size, name);
      if (cancel) {
        // A cancel at the question is the user's stop of the whole run.
        Cancelled = UserStop = true;
        reader->SetCancel(true);
        mode = omSkip;
        return;
      }
      mode = OverwriteAnswer ? omOverwrite : omSkip;
      if (!SameText(name, fileName)) {
        newFileName = name;
        // The new name is asked about in turn when something stands there.
        if (mode == omOverwrite && ufs::GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) NoteOutput(name);
      } else if (mode == omOverwrite && !TakeTarget(fileName)) {
        mode = omSkip;
      }
    };
    extractor->OnCorruptZipHeader = [](TZipCommon*, THeaderTypeState headFlag, bool& cancel) {
      if (headFlag & (htCentral | htEnding)) {
        cancel = false;
        return;
      }
      cancel = !AskYesNo(LoadMessageText(30253), true);
    };
    // A disk the user will not put in ends the run as the user's stop.
    auto askDisk = [this](const std::wstring& text, bool& cancel) {
      cancel = !AskDisk(text);
      if (cancel) Cancelled = UserStop = true;
    };
    extractor->OnGetZipFirstDisk = [askDisk](TZipCommon*, bool& cancel) { askDisk(LoadMessageText(30254), cancel); };
    extractor->OnGetZipNextDisk = [askDisk](TZipCommon*, const std::wstring& volumeName, bool& cancel) {
      askDisk(ArcFill(30255, volumeName), cancel);
    };
    extractor->OnGetZipLastDisk = [askDisk](TZipCommon*, bool& cancel) { askDisk(LoadMessageText(30256), cancel); };
    if (auto* gz = dynamic_cast<TUnGZip*>(extractor)) {
      gz->OnNestedTarFile = [this](TZipCommon*, const std::wstring&, bool& doUnTar) {
        doUnTar = AllSelected && AskYesNo(LoadMessageText(30252), true);
        // The count given for the run was the gzip file's one entry: the TAR's files are more,
        // and the run must not stop after the first of them.
        if (doUnTar) GivenTotalFiles = GivenTotalBytes = -1;
      };
    }
  }
  if (compressor) {
    compressor->OnReplaceFile = [](TZipCommon*, const std::wstring&, const std::wstring&, double, double, uint32_t,
                                   uint32_t, int, int, bool& replace) { replace = true; };
    compressor->OnRenameDupeFile = [](TZipCommon*, const std::wstring&, std::wstring&, bool& rename) {
      rename = false;
    };
    compressor->OnRead = [](TZipCommon*, int, int) {};
    compressor->OnRecurseDir = [](TZipCommon*, const std::wstring&) {};
    compressor->OnRenameFile = [](TZipCommon*, const std::wstring&, std::wstring&) {};
    compressor->OnNonWriteableArchive = [](TZipCommon*, const std::wstring&, bool&) {};
    // A file the new archive would take the place of: the archive the user is adding to is
    // meant to be replaced; any other file is the user's to keep or give up. A GZIP file holds
    // one file: adding to one replaces all it held, so that is asked too.
    auto askReplace = [this](TZipCommon* sender, const std::wstring& fileName, double date, TOverwriteMode& mode) {
      if (SameText(fileName, ArchiveName) && !dynamic_cast<TGZip*>(sender)) {
        mode = omOverwrite;
        return;
      }
      bool overwrite = true, cancel = false;
      std::wstring name = fileName;
      // The writer's output keeps its name: a new name given here would be passed by, and the
      // file the user meant to keep replaced.
      const bool allowRename = AllowRename;
      AllowRename = false;
      DoFileExists(overwrite, cancel, date, -1, name);
      AllowRename = allowRename;
      // The user's Cancel ends the run as cancelled: nothing was written, and that is no success.
      if (cancel) {
        Cancelled = UserStop = true;
        sender->SetCancel(true);
      }
      mode = overwrite && !cancel ? omOverwrite : omSkip;
    };
    if (auto* tar = dynamic_cast<TTar*>(compressor)) tar->OnFileExists = askReplace;
    // An archive too big for the removable disk it goes to continues on further disks.
    if (auto* zip = dynamic_cast<TZip*>(compressor))
      zip->OnInsertDisk = [this, zip](TDiskSpanObj*, const std::wstring& volumeName, bool& cancel) {
        cancel = !AskDisk(ArcFill(30255, volumeName));
        // A disk the user will not put in ends the run as the user's stop, never as an error.
        if (cancel) {
          Cancelled = UserStop = true;
          zip->SetCancel(true);
        }
      };
    if (auto* gz = dynamic_cast<TGZip*>(compressor)) gz->OnFileExists = askReplace;
  }
}

void TGeneralArchiveControl::FinishPasswordEntry() {
  // An entry whose every password answer failed was skipped for its password.
  if (FPasswordErrors > 0 && FPasswordErrors >= FPasswordAsks && !FPasswordWithheld) FPasswordWrong = true;
  if (FPasswordWithheld) FPasswordRefused = true;
  FPasswordAsks = FPasswordErrors = 0;
  FPasswordWithheld = false;
}

void TGeneralArchiveControl::ResetRunState() {
  FPasswordAsks = FPasswordErrors = 0;
  FPasswordWithheld = FPasswordWrong = FPasswordRefused = false;
  CurrentFile.clear();
  CurrentFileSize = -1;
  CurrentIndex = -1;
  ArchiveBeginPending = false;
}

TArcResultCode TGeneralArchiveControl::ExtractResult() {
  FinishPasswordEntry();
  TArcResultCode r = EngineResult();
  if (r != arcOk) return r;
  if (FPasswordRefused) return arcCancelled;
  if (FPasswordWrong) return arcBadPassword;
  return arcOk;
}

// ---- Engine-driven operations ----

TArcResultCode TGeneralArchiveControl::LibraryAdd() {
  TCompBase* w = Compressor;
  if (!w) return arcFailed;  // no writer for this format: nothing was added
  ResetRunState();
  return GuardEngine([&] {
    w->Switch = MoveFiles ? swMove : swAdd;
    w->StoredDirNames = StorePaths ? sdExplorer : sdNone;
    if (SourceFolder.empty()) w->StoredDirNames = sdAbsoluteNoDrv;
    w->RecurseDirs = RecurseDirs;
    w->StoreEmptySubDirs = StoreEmptySubDirs;
    w->Password = Password;
    if (!KeepMethod) {
      if (CompressionLevel <= 0) {
        w->SetCompressMethod(cmStore);
      } else {
        w->SetCompressMethod(cmDeflate);
        w->DeflateType = static_cast<TDeflateType>(std::min(CompressionLevel, 4));
      }
    }
    w->Attributes = AttrSet({fsZeroAttr, fsReadOnly, fsHidden, fsSysFile, fsDirectory, fsArchive});
    w->SetArchiveFile(ArchiveName);
    w->SetBaseDir(SourceFolder);
    w->ExplorerBaseDir = SourceFolder;
    w->ExcludeSpec.Clear();
    w->FileSpec.Clear();
    TStringList sel;
    PrepareSelection(sel, true);
    if (AllSelected)
      w->FileSpec.Add(L"*.*");
    else
      w->FileSpec.AddStrings(sel);
    w->UpdateArchive();
    return EngineResult();
  });
}

TArcResultCode TGeneralArchiveControl::LibraryExtract() {
  TUnBase* r = Extractor;
  if (!r) return arcFailed;  // no reader for this format
  ResetRunState();
  return GuardEngine([&] {
    r->ConfirmOverwrites = true;
    r->OverwriteMode = omSkip;
    r->CreateStoredDirs = true;
    r->UseStoredDirs = StorePaths;
    r->RestoreFileAttr = true;
    r->RecurseDirs = true;
    r->SetZipCmntBufSize(32000);
    if (!Password.empty()) r->Passwords.Add(Password);
    r->SetArchiveFile(ArchiveName);
    r->SetExtractDir(DestFolder);
    r->ExcludeSpec.Clear();
    r->FileSpec.Clear();
    TStringList sel;
    PrepareSelection(sel, false);
    if (AllSelected)
      r->FileSpec.Add(L"*.*");
    else
      r->FileSpec.AddStrings(sel);
    r->Extract();
    if (!AllSelected) ReportUnmatched(*r);
    return ExtractResult();
  });
}

void TGeneralArchiveControl::ReportUnmatched(TUnBase& r) {
  // A chosen name the reader found no entry for is an error of its own: the run must not end
  // as a success with nothing written. The masks are those PrepareSelection made: a folder
  // gives two (itself and its contents). A stopped run leaves the rest unread, not unmatched.
  if (r.GetCancel() || r.RunBroken() || (Cancelled && UserStop)) return;
  int mask = 0;
  for (int i = 0; i < FileList.Count(); ++i) {
    const std::wstring& e = FileList[i];
    const bool folder = EndsWithBackslash(e);
    const bool unmatched = r.MaskUnmatched(mask) && (!folder || r.MaskUnmatched(mask + 1));
    mask += folder ? 2 : 1;
    if (unmatched) r.DoError(e, L"", L"0", zevNoEntryMatched);
  }
}

bool TGeneralArchiveControl::ShowEntryError(const std::wstring& fileName, const std::wstring& text, int code) {
  ResultCode = arcErrorsShown;
  const int answer = MessageBoxStd(LoadMessageText(8) + L" " + std::to_wstring(code), fileName + L"\r\r" + text,
                                   LoadMessageText(13) + L"|" + LoadMessageText(14) + L"|" + LoadMessageText(2), 2, 0, 2);
  if (answer == 1) SkipAllErrors = true;
  return answer == 0 || answer == 1;
}

namespace {
// Whether a chosen name takes the entry of that listed name, as the engine's readers match: a
// folder ("x\") takes itself and what lies below it, any other name is a pattern over the whole
// name or, in the name's own folder, over its file part.
bool PickTakes(const std::wstring& pick, const std::wstring& name) {
  if (EndsWithBackslash(pick))
    return StartsWithText(pick, name) || SameText(pick.substr(0, pick.size() - 1), name);
  const std::wstring bare = EndsWithBackslash(name) ? name.substr(0, name.size() - 1) : name;
  if (MatchWildcard(pick, bare) == 1) return true;
  const std::wstring_view pickFolder = FolderPartOf(pick);
  return !pickFolder.empty() && SameText(pickFolder, FolderPartOf(bare)) &&
         MatchWildcard(FilePartOf(pick), FilePartOf(bare)) == 1;
}
}  // namespace

void TGeneralArchiveControl::NotePickMet(const std::wstring& listedName) {
  if (AllSelected) return;
  FPicksMet.resize(static_cast<size_t>(FileList.Count()), false);
  for (int i = 0; i < FileList.Count(); ++i)
    if (!FPicksMet[static_cast<size_t>(i)] && PickTakes(FileList[i], listedName)) FPicksMet[static_cast<size_t>(i)] = true;
}

void TGeneralArchiveControl::ReportUnmetPicks() {
  // A stopped run leaves the rest unread, not unmatched.
  if (AllSelected || Cancelled) return;
  FPicksMet.resize(static_cast<size_t>(FileList.Count()), false);
  for (int i = 0; i < FileList.Count(); ++i) {
    if (FPicksMet[static_cast<size_t>(i)]) continue;
    ResultCode = arcErrorsShown;
    if (!SkipAllErrors && !ShowEntryError(FileList[i], Utf8ToWide(EngineErrorText(zevNoEntryMatched)), zevNoEntryMatched))
      SkipAllErrors = true;  // the rest are errors all the same, only not shown
  }
}

TArcResultCode TGeneralArchiveControl::LibraryDelete() {
  TCompBase* w = Compressor;
  if (!w) return arcFailed;  // no writer for this format: nothing was deleted
  ResetRunState();
  return GuardEngine([&] {
    w->Switch = swDelete;
    w->RecurseDirs = RecurseDirs;
    w->DeleteOptions = doFinal;
    w->StoreEmptySubDirs = true;
    w->Password = Password;
    w->Attributes = AttrSet({fsZeroAttr, fsReadOnly, fsHidden, fsSysFile, fsDirectory, fsArchive});
    w->SetArchiveFile(ArchiveName);
    w->SetBaseDir(SourceFolder);
    w->ExcludeSpec.Clear();
    w->FileSpec.Clear();
    // Entries picked in a panel are deleted by their exact names, never as masks.
    w->SpecNamesEntries = !AllSelected && !FileListIsMasks;
    TStringList sel;
    PrepareSelection(sel, false);
    if (AllSelected)
      w->FileSpec.Add(L"*.*");
    else if (w->SpecNamesEntries)
      w->FileSpec.AddStrings(FileList);
    else
      w->FileSpec.AddStrings(sel);
    int deleted = w->UpdateArchive();
    TArcResultCode res = EngineResult();
    if (res == arcOk && deleted <= 0) return arcFailed;
    return res;
  });
}
