// The per-format archive controls: which back end does each operation (the engine's components,
// a library driver, or the external archiver program named in the settings), and the external
// programs' command lines.
#include <algorithm>
#include <vector>

#include "archive/engine/zevBlakHole.h"
#include "archive/engine/zevGZip.h"
#include "archive/engine/zevLha.h"
#include "archive/engine/zevMakeCab.h"
#include "archive/engine/zevTar.h"
#include "archive/engine/zevUnARJ.h"
#include "archive/engine/zevUnArc.h"
#include "archive/engine/zevUnBH.h"
#include "archive/engine/zevUnCab.h"
#include "archive/engine/zevUnGZip.h"
#include "archive/engine/zevUnLha.h"
#include "archive/engine/zevUnTar.h"
#include "archive/engine/zevUnZip.h"
#include "archive/engine/zevUnZoo.h"
#include "archive/engine/zevZip.h"
#include "archive/layer/ArcCtrl.h"
#include "foundation/MOption.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "framework/FolderEnum.h"
#include "framework/UserFiles.h"

namespace {
// The entries of a folder (names and attributes), read before any of them is moved or removed.
std::vector<WIN32_FIND_DATAW> FolderEntries(const std::wstring& folder) {
  std::vector<WIN32_FIND_DATAW> entries;
  TFolderEnum list(folder);
  for (const WIN32_FIND_DATAW& fd : list) entries.push_back(fd);
  return entries;
}

// Removes a folder with everything in it (the staging folder of an extraction); a junction
// inside is removed, never entered.
void RemoveTree(const std::wstring& folder) {
  for (const WIN32_FIND_DATAW& fd : FolderEntries(folder)) {
    const std::wstring path = folder + L"\\" + fd.cFileName;
    if (TFolderEnum::IsFolderData(fd)) {
      if (TFolderEnum::IsLinkData(fd))
        ufs::RemoveDirectoryW(path.c_str());
      else
        RemoveTree(path);
    } else {
      ufs::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      ufs::DeleteFileW(path.c_str());
    }
  }
  ufs::SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  ufs::RemoveDirectoryW(folder.c_str());
}

const TArchiverProgram& Archiver(TArchiverIndex i) { return Options.Archivers[i]; }

wchar_t LevelChar(const wchar_t* five, int level) { return five[std::clamp(level, 0, 4)]; }

// The short form where the volume gives one; a path that keeps a blank (no short names on its
// volume) is quoted, or the program would take it for two arguments.
std::wstring ShortArchive(const TGeneralArchiveControl& c) { return QuoteIfSpaces(GetShortPath(Trim(c.ArchiveName))); }
std::wstring QuotedArchive(const TGeneralArchiveControl& c) { return QuoteIfSpaces(Trim(c.ArchiveName)); }
}  // namespace

std::wstring SwitchWithValue(const std::wstring& sw, const std::wstring& value) {
  if (value.find_first_of(L" \t\"") == std::wstring::npos) return sw + value;
  // The command-line rules of the C runtime: a quote inside is written \", and backslashes are
  // doubled where a quote follows them.
  std::wstring q = L"\"";
  size_t slashes = 0;
  for (wchar_t ch : value) {
    if (ch == L'\\') {
      ++slashes;
      continue;
    }
    if (ch == L'"') {
      q.append(slashes * 2 + 1, L'\\');
    } else {
      q.append(slashes, L'\\');
    }
    slashes = 0;
    q += ch;
  }
  q.append(slashes * 2, L'\\');
  q += L'"';
  return sw + q;
}

// An extraction never gets the program's own overwrite switch: it runs in a fresh staging
// folder, and what it wrote replaces the user's files only through the questions and the
// set-aside of MoveStaged.
TArchiverCall BuildArchiverCall(const TGeneralArchiveControl& c, TArcKind kind, char op) {
  TArchiverCall call;
  const bool x = op == 'x', a = op == 'a';
  const std::wstring& pw = c.Password;
  const std::wstring vol = std::to_wstring(c.VolumeSize);
  call.Folder = TGeneralArchiveControl::ProgramFolder(x ? c.DestFolder : c.SourceFolder);
  call.ListPrefix = L" @";
  std::wstring& p = call.Params;
  switch (kind) {
    case akZip:
      if (x) {
        call.Program = Archiver(arZIP).ExtrPrg;
        p = c.StorePaths ? L"-d -Jrhs" : L"-e";
        if (!pw.empty()) p += SwitchWithValue(L" -s", pw);
        p += L" " + ShortArchive(c);
        call.ListKind = 0;
      } else if (a) {
        call.Program = Archiver(arZIP).AddPrg;
        p = L"-Jrhs";
        if (c.StorePaths) p += L" -p";
        if (c.RecurseDirs) p += L" -r";
        if (c.MoveFiles) p += L" -m";
        if (!pw.empty()) p += SwitchWithValue(L" -s", pw);
        p += std::wstring(L" -e") + LevelChar(L"0sfnx", c.CompressionLevel);
        p += L" " + QuotedArchive(c);
        call.ListKind = 1;
      } else {
        call.Program = Archiver(arZIP).AddPrg;
        p = L"-d -Jrhs " + ShortArchive(c);
        call.ListKind = 1;
      }
      break;
    case akRar:
    case akAce: {
      const bool rar = kind == akRar;
      call.Program = Archiver(rar ? arRAR : arACE).AddPrg;
      if (x) {
        p = c.StorePaths ? L"x" : L"e";
        if (!pw.empty()) p += SwitchWithValue(L" -p", pw);
        p += L" " + ShortArchive(c);
        call.ListKind = 0;
      } else if (a) {
        p = c.MoveFiles ? L"m" : L"a";
        if (rar) {
          if (!c.StorePaths) p += L" -ep";
          if (c.RecurseDirs) p += L" -r";
        } else {
          p += c.StorePaths ? L" -ep-" : L" -ep";
          p += c.RecurseDirs ? L" -r" : L" -r-";
        }
        if (c.VolumeSize != 0) p += L" -v" + vol + L" -y";
        if (!pw.empty()) p += SwitchWithValue(L" -p", pw);
        p += std::wstring(L" -m") + LevelChar(L"01235", c.CompressionLevel);
        p += L" " + QuotedArchive(c);
        call.ListKind = c.StorePaths ? 2 : 0;
      } else {
        p = L"d " + ShortArchive(c);
        call.ListKind = rar ? 1 : 2;
      }
      break;
    }
    case akLzh:
      call.Program = Archiver(arLZH).AddPrg;
      if (x) {
        p = c.StorePaths ? L"x /a" : L"e /a";
        p += L" " + ShortArchive(c);
        call.ListKind = 0;
      } else if (a) {
        p = c.MoveFiles ? L"m" : L"a";
        if (c.StorePaths) p += L" -p";
        if (c.RecurseDirs) p += L" -dr";
        p += L" " + QuotedArchive(c);
        call.ListKind = 1;
      } else {
        p = L"d " + ShortArchive(c);
        call.ListKind = 1;
      }
      break;
    case akArj:
      call.Program = Archiver(arARJ).AddPrg;
      call.ListPrefix = L" !";
      call.ListKind = 1;
      if (x) {
        p = c.StorePaths ? L"x /a /v" : L"e /a /v";
        if (!pw.empty()) p += SwitchWithValue(L" /g", pw);
        p += L" " + ShortArchive(c);
      } else if (a) {
        p = c.MoveFiles ? L"m /a" : L"a /a";
        p += c.StorePaths ? L" /p" : L" /e";
        if (c.RecurseDirs) p += L" /r";
        if (c.VolumeSize != 0) p += L" /v" + vol + L"K /y";
        if (!pw.empty()) p += SwitchWithValue(L" /g", pw);
        p += std::wstring(L" /m") + LevelChar(L"01234", c.CompressionLevel);
        p += L" " + QuotedArchive(c);
      } else {
        p = L"d " + ShortArchive(c);
      }
      break;
    case akSqz:
      if (!x) break;
      call.Program = L"sqz.exe";
      p = c.StorePaths ? L"x" : L"e";
      p += L" " + ShortArchive(c);
      break;
    case akOmp:
      if (!x) break;
      call.Program = L"tomp.exe";
      p = (c.StorePaths ? L"x " : L"e ") + ShortArchive(c);
      break;
    default:
      break;
  }
  return call;
}

// ---- Engine-backed base ----

TEngineArchiveControl::TEngineArchiveControl(std::unique_ptr<TUnBase> reader, std::unique_ptr<TCompBase> writer)
    : FReader(std::move(reader)), FWriter(std::move(writer)) {
  HookLibraryEvents(FReader.get(), FWriter.get());
}

TEngineArchiveControl::~TEngineArchiveControl() {
  Extractor = nullptr;
  Compressor = nullptr;
}

TArcResultCode TEngineArchiveControl::Extract() {
  TGeneralArchiveControl::Extract();
  return LibraryExtract();
}
TArcResultCode TEngineArchiveControl::Add() {
  TGeneralArchiveControl::Add();
  return LibraryAdd();
}
TArcResultCode TEngineArchiveControl::Delete() {
  TGeneralArchiveControl::Delete();
  return LibraryDelete();
}

TArcResultCode TEngineArchiveControl::RunExternal(char operation) {
  // A self-extracting form runs the same program as its plain kind.
  const TArcKind kind = ArcType >= akZipSfx ? static_cast<TArcKind>(ArcType - (akZipSfx - akZip)) : ArcType;
  TArchiverCall call = BuildArchiverCall(*this, kind, operation);
  if (call.Program.empty() && call.Params.empty()) return arcFailed;
  std::wstring params = call.Params;
  if (!AllSelected) {
    std::wstring list;
    MakeListFile(call.ListKind, list);
    if (list.empty()) return arcProgramFailed;
    params += call.ListPrefix + list;
  }
  if (RunArchiver(call.Program, params, call.Folder)) return arcOk;
  // 255 is how the archivers end a run that was broken off (the user's stop among them): what
  // it did is incomplete, and a move must not go on to delete.
  return ArchiverExitCode == 255 ? arcCancelled : arcProgramFailed;
}

// A back end that writes the stored paths whole (an external program, the ACE library) cannot
// lose the folder the view shows: it extracts into a staging folder inside the target, and what
// it wrote under that inner folder is moved into the target itself, the entries of the folder
// shown landing there directly, as the engine puts them.
TArcResultCode TEngineArchiveControl::ExtractFromInnerFolder(const std::function<TArcResultCode()>& run) {
  if (!StorePaths || InnerFolder.empty()) return run();
  return ExtractStaged(run);
}

// An external program always extracts into a staging folder, never over the user's files: what
// it wrote reaches the target through the questions and the set-aside of MoveStaged.
TArcResultCode TEngineArchiveControl::ExtractExternal() {
  return ExtractStaged([this] { return RunExternal('x'); });
}

TArcResultCode TEngineArchiveControl::ExtractStaged(const std::function<TArcResultCode()>& run) {
  const std::wstring target = DestFolder;
  if (!ForceDir(ExcludeTrailingBackslash(target))) return arcMkDirFailed;
  std::wstring stage;
  for (int attempt = 0; attempt < 100 && stage.empty(); ++attempt) {
    const std::wstring name = target + MakeUniqueFileName(target, L"~velmo-extract", false);
    if (ufs::CreateDirectoryW(name.c_str(), nullptr)) stage = name;
    else if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (stage.empty()) return arcMkDirFailed;
  NoteStagingFolder(stage);
  ufs::SetFileAttributesW(stage.c_str(), FILE_ATTRIBUTE_HIDDEN);
  DestFolder = stage + L"\\";
  TArcResultCode r = run();
  DestFolder = target;
  const std::wstring from =
      StorePaths && !InnerFolder.empty() ? ExcludeTrailingBackslash(stage + L"\\" + InnerFolder) : stage;
  // A run that failed may have left damaged or partial outputs: they never take an existing
  // file's place.
  bool keptInStage = false;
  const TArcResultCode moved = MoveStaged(from, target, stage, r != arcOk, keptInStage);
  if (keptInStage) {
    // The user finds them where the message says, under a name of their own (no run's
    // staging folder, which a later clean-up may take away).
    std::wstring kept = target + MakeUniqueFileName(target, L"~velmo-kept", false);
    // The program's console may still hold the folder for a moment.
    bool renamed = false;
    for (int attempt = 0; attempt < 40 && !renamed; ++attempt)
      if (!(renamed = ufs::MoveFileExW(stage.c_str(), kept.c_str(), 0))) Sleep(50);
    if (!renamed) kept = stage;
    ufs::SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
    ShowErrorBox(ArcFill(30302, kept));
    return r == arcOk ? arcErrorsShown : r;
  }
  // A program's console may hold the folder for a moment after the program ended.
  for (int attempt = 0; attempt < 40; ++attempt) {
    RemoveTree(stage);
    if (ufs::GetFileAttributesW(stage.c_str()) == INVALID_FILE_ATTRIBUTES) break;
    Sleep(50);
  }
  // A stop ends the whole run; otherwise the first failure stands.
  if (moved == arcCancelled || r == arcOk) r = moved;
  return r;
}

// Moves what a staged extraction wrote in from (recursively) into the folder into (with "\"),
// asking about each file that is there already. The first failure is the result; a cancel stops.
// An entry that would take the staging folder's own place is not written. After a failed run
// (runFailed) a file whose name is taken in the target stays where it is (kept is set).
TArcResultCode TEngineArchiveControl::MoveStaged(const std::wstring& from, const std::wstring& into,
                                                 const std::wstring& stage, bool runFailed, bool& kept) {
  TArcResultCode result = arcOk;
  auto fail = [&result](TArcResultCode r) {
    if (result == arcOk) result = r;
  };
  // Nothing under the folder (the back end wrote none of its entries) moves nothing.
  for (const WIN32_FIND_DATAW& fd : FolderEntries(from)) {
    const std::wstring name = fd.cFileName;
    const std::wstring source = from + L"\\" + name;
    std::wstring dest = into + name;
    if (SamePath(dest, stage)) {
      fail(arcCreateFailed);
      continue;
    }
    if (TFolderEnum::IsFolderData(fd)) {
      if (TFolderEnum::IsLinkData(fd)) continue;  // never followed
      const DWORD a = ufs::GetFileAttributesW(dest.c_str());
      if ((a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) || !ForceDir(dest)) {
        fail(arcMkDirFailed);
        continue;
      }
      const TArcResultCode r = MoveStaged(source, dest + L"\\", stage, runFailed, kept);
      if (r == arcCancelled) {
        result = r;
        break;
      }
      fail(r);
      continue;
    }
    if (ufs::GetFileAttributesW(dest.c_str()) != INVALID_FILE_ATTRIBUTES) {
      if (runFailed) {
        kept = true;
        continue;
      }
      bool overwrite = true, cancel = false;
      if (!Overwrite) {
        const int64_t size = (static_cast<int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        DoFileExists(overwrite, cancel, FileTimeToLocalDateTime(fd.ftLastWriteTime), size, dest);
      }
      if (cancel) {
        // A cancel at the question is the user's stop of the whole run.
        Cancelled = UserStop = true;
        result = arcCancelled;
        break;
      }
      if (!overwrite) continue;
    }
    // Whatever stands there now (the answer's handler may not have set it aside, or a new name
    // may be taken) is set aside, not overwritten: a move that fails gives it back when the run
    // ends. A folder is never replaced.
    if (!TakeTarget(dest)) {
      fail(arcErrorsShown);
      continue;
    }
    if (!ufs::MoveFileExW(source.c_str(), dest.c_str(), MOVEFILE_COPY_ALLOWED)) {
      const DWORD error = GetLastError();
      // A copy cut short may have left part of the file: the one set aside comes back.
      MarkEntryFailed(dest);
      fail(error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? arcDiskFull : arcWriteError);
    } else {
      EntryEnded(dest, true);
    }
  }
  return result;
}

// ---- ZIP, JAR ----

TZipArchiveControl::TZipArchiveControl()
    : TEngineArchiveControl(std::make_unique<TUnZip>(nullptr), std::make_unique<TZip>(nullptr)) {}
TArcResultCode TZipArchiveControl::Extract() {
  TGeneralArchiveControl::Extract();
  return Archiver(arZIP).SelfControl ? LibraryExtract() : ExtractExternal();
}
TArcResultCode TZipArchiveControl::Add() {
  TGeneralArchiveControl::Add();
  return Archiver(arZIP).SelfControl ? LibraryAdd() : RunExternal('a');
}
TArcResultCode TZipArchiveControl::Delete() {
  TGeneralArchiveControl::Delete();
  return Archiver(arZIP).SelfControl ? LibraryDelete() : RunExternal('d');
}

TJARArchiveControl::TJARArchiveControl()
    : TEngineArchiveControl(std::make_unique<TUnJar>(nullptr), std::make_unique<TJar>(nullptr)) {}

// ---- RAR, ACE ----

TRarArchiveControl::TRarArchiveControl() : TEngineArchiveControl(nullptr, nullptr) {}
TArcResultCode TRarArchiveControl::Extract() {
  TGeneralArchiveControl::Extract();
  if (!Archiver(arRAR).SelfControl) return ExtractExternal();
  return RarLibraryExtract ? RarLibraryExtract(*this) : arcDllNotLoaded;
}
TArcResultCode TRarArchiveControl::Add() {
  TGeneralArchiveControl::Add();
  return RunExternal('a');
}
TArcResultCode TRarArchiveControl::Delete() {
  TGeneralArchiveControl::Delete();
  return RunExternal('d');
}

TAceArchiveControl::TAceArchiveControl() : TEngineArchiveControl(nullptr, nullptr) {}
TArcResultCode TAceArchiveControl::Extract() {
  TGeneralArchiveControl::Extract();
  if (!Archiver(arACE).SelfControl) return ExtractExternal();
  return ExtractFromInnerFolder([this] { return AceLibraryExtract ? AceLibraryExtract(*this) : arcDllNotLoaded; });
}
TArcResultCode TAceArchiveControl::Add() {
  TGeneralArchiveControl::Add();
  return RunExternal('a');
}
TArcResultCode TAceArchiveControl::Delete() {
  TGeneralArchiveControl::Delete();
  return RunExternal('d');
}

// ---- LZH ----

TLzhArchiveControl::TLzhArchiveControl()
    : TEngineArchiveControl(std::make_unique<TUnLha>(nullptr), std::make_unique<TLha>(nullptr)) {}
TArcResultCode TLzhArchiveControl::Extract() {
  TGeneralArchiveControl::Extract();
  return Archiver(arLZH).SelfControl ? LibraryExtract() : ExtractExternal();
}
TArcResultCode TLzhArchiveControl::Add() {
  TGeneralArchiveControl::Add();
  if (!Archiver(arLZH).SelfControl) return RunExternal('a');
  FWriter->SetDefaultExt(L".LZH");
  FWriter->SetCompressMethod(CompressionLevel <= 0 ? cmStore : CompressionLevel >= 4 ? cmFrozen6 : cmFrozen5);
  KeepMethod = true;
  return LibraryAdd();
}
TArcResultCode TLzhArchiveControl::Delete() {
  TGeneralArchiveControl::Delete();
  if (!Archiver(arLZH).SelfControl) return RunExternal('d');
  FWriter->SetDefaultExt(L".LZH");
  return LibraryDelete();
}

// ---- ARJ ----

TArjArchiveControl::TArjArchiveControl() : TEngineArchiveControl(std::make_unique<TUnArj>(nullptr), nullptr) {}
TArcResultCode TArjArchiveControl::Extract() {
  TGeneralArchiveControl::Extract();
  return Archiver(arARJ).SelfControl ? LibraryExtract() : ExtractExternal();
}
TArcResultCode TArjArchiveControl::Add() {
  TGeneralArchiveControl::Add();
  return RunExternal('a');
}
TArcResultCode TArjArchiveControl::Delete() {
  TGeneralArchiveControl::Delete();
  return RunExternal('d');
}

// ---- CAB, BH, GZIP, TAR ----

TCabArchiveControl::TCabArchiveControl()
    : TEngineArchiveControl(std::make_unique<TUnCab>(nullptr), std::make_unique<TMakeCab>(nullptr)) {}
TArcResultCode TCabArchiveControl::Add() {
  TGeneralArchiveControl::Add();
  if (!FWriter) return arcFailed;
  StoreEmptySubDirs = false;
  FWriter->SetCompressMethod(CompressionLevel <= 0   ? cmStore
                             : CompressionLevel <= 2 ? cmQuantum
                             : CompressionLevel == 3 ? cmMsZip
                                                     : cmLzx);
  KeepMethod = true;
  return LibraryAdd();
}

TBHArchiveControl::TBHArchiveControl()
    : TEngineArchiveControl(std::make_unique<TUnBh>(nullptr), std::make_unique<TBlakHole>(nullptr)) {}

TGZipArchiveControl::TGZipArchiveControl()
    : TEngineArchiveControl(std::make_unique<TUnGZip>(nullptr), std::make_unique<TGZip>(nullptr)) {}
TArcResultCode TGZipArchiveControl::Add() {
  TGeneralArchiveControl::Add();
  if (!FWriter) return arcFailed;
  KeepMethod = true;
  static_cast<TGZip*>(FWriter.get())->Extension = exUser;
  FWriter->SetCompressMethod(cmDeflate);
  TArcResultCode r = LibraryAdd();
  ArchiveName = FWriter->ArchiveFile();
  return r;
}

TTarArchiveControl::TTarArchiveControl()
    : TEngineArchiveControl(std::make_unique<TUnTar>(nullptr), std::make_unique<TTar>(nullptr)) {}
TArcResultCode TTarArchiveControl::Add() {
  TGeneralArchiveControl::Add();
  if (!FWriter) return arcFailed;
  KeepMethod = true;
  FWriter->SetCompressMethod(CompressionLevel != 0 ? cmGzipTar : cmTarred);
  TArcResultCode r = LibraryAdd();
  ArchiveName = FWriter->ArchiveFile();
  return r;
}

// ---- Read-only formats ----

TArcArchiveControl::TArcArchiveControl() : TEngineArchiveControl(std::make_unique<TUnArc>(nullptr), nullptr) {}
TZooArchiveControl::TZooArchiveControl() : TEngineArchiveControl(std::make_unique<TUnZoo>(nullptr), nullptr) {}

TSqzArchiveControl::TSqzArchiveControl() : TEngineArchiveControl(nullptr, nullptr) {}
TArcResultCode TSqzArchiveControl::Extract() {
  TGeneralArchiveControl::Extract();
  return ExtractExternal();
}
TOmpArchiveControl::TOmpArchiveControl() : TEngineArchiveControl(nullptr, nullptr) {}
TArcResultCode TOmpArchiveControl::Extract() {
  TGeneralArchiveControl::Extract();
  return ExtractExternal();
}

// ---- By kind ----

std::unique_ptr<TGeneralArchiveControl> CreateArchiveControl(uint8_t arcType) {
  std::unique_ptr<TGeneralArchiveControl> c;
  switch (arcType) {
    case akZip: case akZipSfx: c = std::make_unique<TZipArchiveControl>(); break;
    case akRar: case akRarSfx: c = std::make_unique<TRarArchiveControl>(); break;
    case akAce: case akAceSfx: c = std::make_unique<TAceArchiveControl>(); break;
    case akCab: case akCabSfx: c = std::make_unique<TCabArchiveControl>(); break;
    case akLzh: case akLzhSfx: c = std::make_unique<TLzhArchiveControl>(); break;
    case akArj: case akArjSfx: c = std::make_unique<TArjArchiveControl>(); break;
    case akOmp: case akOmpSfx: c = std::make_unique<TOmpArchiveControl>(); break;
    case akSqz: case akSqzSfx: c = std::make_unique<TSqzArchiveControl>(); break;
    case akArc: c = std::make_unique<TArcArchiveControl>(); break;
    case akZoo: c = std::make_unique<TZooArchiveControl>(); break;
    case akTar: c = std::make_unique<TTarArchiveControl>(); break;
    case akBh: c = std::make_unique<TBHArchiveControl>(); break;
    case akJar: c = std::make_unique<TJARArchiveControl>(); break;
    case akGz: c = std::make_unique<TGZipArchiveControl>(); break;
    default: c = std::make_unique<TGeneralArchiveControl>(); break;
  }
  c->ArcType = static_cast<TArcKind>(arcType < kArcKindCount ? arcType : 0);
  return c;
}
