/*
 * Runs archive add, extract and delete work through a progress window, with the entry points that
 * prepare each run. AddToArchive, ExtractArchives and DeleteFromArchive collect the names, show an
 * options dialog where needed, settle the target and the archive kind, then fill a TArcForm's
 * fields and start it. ExtractArchives first plans which archives and first volumes to open,
 * counting the selected entries so that one overall bar can span the whole run. TArcForm::Run has
 * its THanArcTree make the archive control, hooks the control's events to the form's handlers and
 * calls the tree's add, extract or delete. The handlers update labels and bars, ask for volumes,
 * passwords and overwrites, and poll for a stop. BeginRun must precede Run and EndRun must follow
 * it; ExtractArchives calls Run once per archive between them so that the counters carry over.
 */
#include "archive/layer/ArcDlg.h"

#include <commdlg.h>

#include <algorithm>
#include <cmath>

#include "archive/engine/zevGbls.h"
#include "archive/layer/AddODlg.h"
#include "archive/layer/ArcTree.h"
#include "archive/layer/ExtrODlg.h"
#include "fileops/OpForm.h"
#include "fileops/frmTgt.h"
#include "panels/MCDTree.h"
#include "foundation/G_GUAGE.h"
#include "foundation/HLABEL.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "foundation/WaitDlg.h"
#include "framework/FolderEnum.h"
#include "framework/TextCompare.h"
#include "framework/UserFiles.h"

namespace {
// Wraps LoadMessageText so that message ids read short; Bytes appends message 4121 as the unit
// after a thousands-grouped number.
std::wstring Msg(int id) { return LoadMessageText(id); }
std::wstring Bytes(int64_t v) { return FormatThousands(v) + L" " + Msg(4121); }

// Gives the text after the last backslash or slash, or the whole string when there is neither.
// FolderPart gives the rest with its separator kept, so "C:\a\b.zip" splits into "C:\a\" and
// "b.zip".
std::wstring FilePart(const std::wstring& s) {
  size_t p = s.find_last_of(L"\\/");
  return p == std::wstring::npos ? s : s.substr(p + 1);
}
std::wstring FolderPart(const std::wstring& s) {
  size_t p = s.find_last_of(L"\\/");
  return p == std::wstring::npos ? std::wstring() : s.substr(0, p + 1);
}
bool Exists(const std::wstring& path) { return ufs::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
// Two empty names match each other and nothing else; any other pair is compared ignoring case.
bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return SameTextI(a, b);
}

// Zero or a negative date gives an empty text. Adding 109205 to the days moves the origin, times
// 86400 gives seconds, and times 10,000,000 gives FILETIME's 100-nanosecond ticks. For example,
// 0.75 gives days 0 and secs 64800, so the text ends in 18:00:00. No time-zone conversion is done
// here.
std::wstring FormatDate(double date) {
  if (date <= 0) return L"";
  SYSTEMTIME st{};
  // Days since 1899-12-30 and the fraction of the day.
  double days = std::floor(date);
  int64_t secs = std::llround((date - days) * 86400.0);
  FILETIME ft;
  int64_t t = (static_cast<int64_t>(days) + 109205) * 86400LL + secs;  // days from 1601-01-01
  t = t * 10000000LL;
  ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) >> 32);
  FileTimeToSystemTime(&ft, &st);
  wchar_t buf[32];
  swprintf(buf, 32, L"%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
  return buf;
}
// A file's last-write time in local time as a date value.
double LocalFileDate(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  FILETIME local;
  FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
  int64_t t = (static_cast<int64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
  // Reverses FormatDate's arithmetic: a day is 864,000,000,000 ticks of 100 ns, and subtracting
  // 109205 moves the origin back, so the existing file's date compares directly with an entry's
  // date in FileExists.
  return static_cast<double>(t) / 864000000000.0 - 109205.0;
}

// Shared by every TArcForm, so SpeedLabel is refreshed at most once per elapsed value; -1 lets the
// first value above 2 show.
int64_t LastSpeedElapsed = -1;  // kept program-wide: the last elapsed second shown
}  // namespace

// ---- The progress window ----

TArcForm::TArcForm(TComponent* owner)
    : TProgressForm(owner, RGB(204, 204, 255), RGB(255, 255, 255), RGB(222, 96, 222), RGB(255, 216, 255)),
      Tree(std::make_unique<THanArcTree>()) {
  SetCaption(L"");
  // Takes the first TGroupFrame among the inherited components; the loop stops as soon as GroupBox
  // is set.
  for (int i = 0; i < ComponentCount() && !GroupBox; ++i) GroupBox = dynamic_cast<TGroupFrame*>(Components(i));
  // The archive window's own places of the shared progress layout.
  const struct {
    TControl* C;
    int L, T, W, H;
  } places[] = {{GroupBox, 10, 5, 542, 130},         {SourceLabel, 15, 16, 252, 17},      {TargetLabel, 275, 16, 252, 17},
                {NameLabel, 15, 41, 400, 12},        {CountLabel, 416, 41, 110, 12},      {FileBar, 15, 55, 512, 16},
                {FilePercentLabel, 257, 73, 28, 12}, {FileDoneLabel, 15, 73, 140, 12},    {FileSizeLabel, 386, 73, 140, 12},
                {TotalBar, 15, 92, 512, 16},         {TotalPercentLabel, 257, 110, 28, 12}, {TotalDoneLabel, 15, 110, 140, 12},
                {TotalSizeLabel, 386, 110, 140, 12}, {CancelBtn, 472, 142, 80, 25},       {SpeedLabel, 25, 142, 200, 12}};
  // Controls absent from the layout are skipped; the rest get this window's fixed pixel positions.
  for (const auto& p : places)
    if (p.C) p.C->SetBounds(p.L, p.T, p.W, p.H);
  // The percent labels are right-aligned, so the number's end stays in place as it grows from 9%
  // to 100%.
  for (THanElLabel* l : {FilePercentLabel, TotalPercentLabel}) {
    l->SetCenter(false);
    l->SetRight(true);
  }
  FileDoneLabel->SetCaption(L"0 " + Msg(4121));
  TotalDoneLabel->SetCaption(L"0 " + Msg(4121));
  // A click only marks mrCancel and goes through StopCheck, which stops the control only when
  // CheckCancel agrees.
  StopBtn = CancelBtn;
  StopBtn->OnClick = [this](TComponent*) {
    SetModalResult(mrCancel);
    StopCheck();
  };
}

TArcForm::~TArcForm() = default;

// Null until Run has made the control through the tree's CreateControl, and null when there is no
// tree.
TGeneralArchiveControl* TArcForm::Control() const { return Tree ? Tree->Control.get() : nullptr; }

// Modes 1 and 2 pick their own caption ids; every other mode, adding (0) included, takes 30101.
std::wstring TArcForm::ModeCaption() const { return Msg(Mode == 1 ? 30201 : Mode == 2 ? 10400 : 30101); }

// Shows or hides the overall bar, its labels and the file counter, and shifts the layout by 37
// pixels. The group box and the window grow while the stop button and speed label move down, or
// the reverse. The early return keeps a repeated call from shifting twice.
void TArcForm::SetOverallVisible(bool visible) {
  if (visible == OverallShown) return;
  OverallShown = visible;
  for (TControl* c : std::initializer_list<TControl*>{TotalBar, TotalPercentLabel, TotalDoneLabel, TotalSizeLabel,
                                                      CountLabel})
    c->SetVisible(visible);
  const int d = visible ? 37 : -37;
  GroupBox->SetBounds(GroupBox->Left(), GroupBox->Top(), GroupBox->Width(), GroupBox->Height() + d);
  StopBtn->SetBounds(StopBtn->Left(), StopBtn->Top() + d, StopBtn->Width(), StopBtn->Height());
  SpeedLabel->SetBounds(SpeedLabel->Left(), SpeedLabel->Top() + d, SpeedLabel->Width(), SpeedLabel->Height());
  SetClientSize(ClientWidth(), ClientHeight() + d);
}

void TArcForm::BeginRun() {
  // Cancels any mouse capture first, so a held button or drag elsewhere cannot keep input once the
  // other windows are disabled.
  if (HWND capture = GetCapture()) {
    SendMessageW(capture, WM_CANCELMODE, 0, 0);
    ReleaseCapture();
  }
  // FPrevious gets the focus back in EndRun, and DisableTaskWindows' result is kept so that EndRun
  // re-enables exactly those windows.
  FModal = true;
  FPrevious = GetActiveWindow();
  FDisabled = DisableTaskWindows(Handle());
  // A silent run stays hidden while the rest of the application is still disabled.
  if (!Silent) {
    SetVisible(true);
    SetActiveWindow(Handle());
  }
  SetModalResult(mrNone);
  // Sent to the window's own handler; EndRun sends 0xB001 as its counterpart.
  SendMessageW(Handle(), 0xB000, 0, 0);
}

void TArcForm::EndRun() {
  SendMessageW(Handle(), 0xB001, 0, 0);
  SetVisible(false);
  // Undoes BeginRun. FPrevious is activated again only if that window still exists.
  EnableTaskWindows(FDisabled);
  FDisabled.clear();
  if (FPrevious && IsWindow(FPrevious)) {
    SetActiveWindow(FPrevious);
    SetForegroundWindow(FPrevious);
  }
  FModal = false;
}

// Wraps a single Run in BeginRun and EndRun. On an exception, EndRun still runs so the other
// windows are re-enabled before the exception propagates.
int TArcForm::ExecuteModal() {
  BeginRun();
  try {
    Run();
  } catch (...) {
    EndRun();
    throw;
  }
  int r = ModalResult();
  EndRun();
  return r;
}

// Decides whether the window shows for the work. When adding (0) or extracting (1), ZIP, RAR, ACE,
// LZH and ARJ follow their archiver's SelfControl option and the other listed kinds always show.
// Any other kind, and every delete (mode 2), stays hidden.
bool TArcForm::ShownForWork() const {
  const auto& a = Options.Archivers;
  switch (Mode) {
    case 0:
      switch (ArcType) {
        case akZip: return a[arZIP].SelfControl;
        case akLzh: return a[arLZH].SelfControl;
        case akCab: case akTar: case akBh: case akJar: case akGz: return true;
        default: return false;
      }
    case 1:
      switch (ArcType) {
        case akZip: case akZipSfx: return a[arZIP].SelfControl;
        case akRar: case akRarSfx: return a[arRAR].SelfControl;
        case akAce: case akAceSfx: return a[arACE].SelfControl;
        case akLzh: case akLzhSfx: return a[arLZH].SelfControl;
        case akArj: case akArjSfx: return a[arARJ].SelfControl;
        case akCab: case akArc: case akZoo: case akTar: case akBh: case akJar: case akGz: case akCabSfx: return true;
        default: return false;
      }
    default:
      return false;
  }
}

namespace {
// A folder of a move into an archive: each picked folder with every folder below it (links are
// not entered: what they stand for is not the folder's), and whether it held nothing before.
struct TMovedFolder {
  std::wstring Path;
  bool WasEmpty = false;
};

// A folder counts as empty only when the enumeration yields nothing and also completes, so a
// listing that fails midway keeps the folder.
bool FolderIsEmpty(const std::wstring& path) {
  TFolderEnum list(path);
  return list.begin() == list.end() && list.Complete();
}

// The deepest first, so that a folder is removed after the folders inside it. Without
// subfolders only the picked folders themselves: the archive never took what lies below.
std::vector<TMovedFolder> FoldersOfMove(const std::wstring& base, const TStringList& names, bool subfolders) {
  std::vector<TMovedFolder> out;
  for (int i = 0; i < names.Count(); ++i) {
    const std::wstring& n = names[i];
    // Only names ending in a backslash are folders; the length test skips a bare "\".
    if (n.size() < 2 || n.back() != L'\\') continue;
    // Joins the base and the name without the trailing backslash, so "sub\" under "C:\x" gives
    // "C:\x\sub".
    const std::wstring top = ExcludeTrailingBackslash(IncludeTrailingBackslash(base) + n);
    const DWORD attr = ufs::GetFileAttributesW(top.c_str());
    // Missing paths, plain files and reparse points are not taken, so a link's target is never
    // removed.
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY) || (attr & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    out.push_back({top});
    if (!subfolders) continue;
    TFolderEnum walk(top, TFolderEnum::Recursive);
    for (auto it = walk.begin(); it != walk.end(); ++it)
      if (walk.IsFolder() && !walk.IsLink()) out.push_back({walk.FullName()});
  }
  // Longest path first puts every child before its parent, because a child's path is longer.
  // stable_sort keeps the walk order among paths of equal length.
  std::stable_sort(out.begin(), out.end(),
                   [](const TMovedFolder& a, const TMovedFolder& b) { return a.Path.size() > b.Path.size(); });
  // Emptiness is recorded before the run, so Run can tell a folder that was already empty from one
  // the move emptied.
  for (TMovedFolder& f : out) f.WasEmpty = FolderIsEmpty(f.Path);
  return out;
}
}  // namespace

// Performs one archive's work after BeginRun. ExtractArchives calls it once per archive, so
// FilesDone and TotalFiles are not reset here; ArchiveBegin resets them only while TotalFiles is
// negative.
void TArcForm::Run() {
  BeginTitle();
  OperationName = ModeCaption();
  SetCaption(OperationName);
  Pump();
  // A fresh control is made for this ArcType on each call, so the handlers and settings below are
  // set again every time.
  Tree->CreateControl(ArcType);
  TGeneralArchiveControl* c = Control();
  using namespace std::placeholders;
  c->OnArchiveBegin = [this](TGeneralArchiveControl* s, const std::wstring& n, int64_t b, int64_t f) {
    ArchiveBegin(s, n, b, f);
  };
  c->OnFileBegin = [this](TGeneralArchiveControl* s, const std::wstring& n, int64_t a, int64_t b) {
    FileBegin(s, n, a, b);
  };
  c->OnFileEnd = [this](TGeneralArchiveControl* s, int64_t b) { FileEnd(s, b); };
  c->OnProgress = [this](TGeneralArchiveControl* s, int64_t t, int64_t d) { Progress(s, t, d); };
  c->OnTotalProgress = [this](TGeneralArchiveControl* s, int64_t t, int64_t d) { TotalProgress(s, t, d); };
  c->OnVolumeFound = [this](TGeneralArchiveControl* s, const std::wstring& n) { VolumeFound(s, n); };
  c->OnAskVolume = [this](TGeneralArchiveControl* s, bool e, std::wstring& n) { AskVolume(s, e, n); };
  c->OnAskPassword = [this](TGeneralArchiveControl* s, const std::wstring& n, std::wstring& p) {
    AskPassword(s, n, p);
  };
  c->OnFileExists = [this](TGeneralArchiveControl* s, bool& o, double d, int64_t z, std::wstring& n, bool& x) {
    FileExists(s, o, d, z, n, x);
  };
  c->OnFolderCreated = [this](TGeneralArchiveControl* s, const std::wstring& p) { FolderCreated(s, p); };
  // The fields are copied onto the control before the work starts; changing a field afterwards
  // does not affect this run.
  c->Overwrite = OverwriteAll;
  c->VolumeSize = VolumeSize;
  c->CompressionLevel = Level;
  c->FurtherOption = FurtherOption;
  c->MoveFiles = Move;
  c->Password = Password;
  c->RecurseDirs = SubFolders;
  c->StorePaths = KeepPaths;
  c->StartOffset = StartOffset;
  // A non-empty inner folder gets its trailing backslash; an empty one stays empty.
  c->InnerFolder = InnerFolder.empty() ? L"" : IncludeTrailingBackslash(InnerFolder);
  // With OverwriteAll, FileExists starts at answer 1 and replaces without asking.
  if (OverwriteAll) OverwriteAnswer = 1;
  Result = 0;
  FFileDone = false;
  // FolderTree exists only when a folder is set. FolderCreated and the move cleanup use it, and it
  // is released at the end of Run.
  if (!Folder.empty()) FolderTree = std::make_unique<TMCDTreeMan>(Handle(), Folder);
  // Silent runs, deletes and kinds ShownForWork rejects all run with the window hidden.
  const bool show = !Silent && ShownForWork();
  SetVisible(show);
  if (show) SetActiveWindow(Handle());
  HCURSOR saved = nullptr;
  // A silent run shows the wait cursor instead, and the old cursor is restored before Run ends.
  if (Silent) saved = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  TStringList empty;
  // A null List runs with an empty list.
  const TStringList& list = List ? *List : empty;
  FEntriesFailed = FErrorsPassed = 0;
  // A move into an archive takes the folders whose every file went in, as a move on disk does.
  std::vector<TMovedFolder> movedFolders;
  // The folders are gathered before the add, while they still hold their files, so WasEmpty
  // describes the state before packing.
  if (Mode == 0 && Move) movedFolders = FoldersOfMove(Folder, list, SubFolders);
  switch (Mode) {
    case 0: Result = Tree->AddFiles(ArchiveName, Folder, list); break;
    case 1: Result = Tree->ExtractFiles(ArchiveName, Folder, list); break;
    default: Result = Tree->DeleteFiles(ArchiveName, list); break;
  }
  // The control may change the archive's name, and callers read ArchiveName back after the run.
  if (c) ArchiveName = c->ArchiveName;
  // Only a folder left empty goes: one holding anything not packed stays (the removal fails on
  // it). One that was empty before goes only when the archive took it in as a folder, which it
  // does only while it walks the subfolders.
  for (const TMovedFolder& f : movedFolders) {
    if (f.WasEmpty && (Result != arcOk || !c || !c->StoresEmptyFolders() || !SubFolders)) continue;
    // The folder tree drops only folders that RemoveDirectoryW actually removed.
    if (ufs::RemoveDirectoryW(f.Path.c_str()) && FolderTree) FolderTree->DeleteFolder(f.Path);
  }
  // Entries passed by after an error never end the run as a success, and those passed without
  // a box (after "pass all") are counted to the user.
  if (FEntriesFailed > 0 && Result == arcOk) Result = arcErrorsShown;
  // For example, 2 entries passed here and 3 passed inside the control give one box with 5.
  if (const int64_t passed = FErrorsPassed + (c ? c->ErrorsPassed : 0); passed > 0)
    ShowErrorBox(ArcFill(30687, std::to_wstring(passed)));
  if (Silent) SetCursor(saved);
  // Any nonzero Result, arcErrorsShown included, ends the run as mrCancel.
  SetModalResult(Result != 0 ? mrCancel : mrOk);
  EndTitle();
  FolderTree.reset();
  Pump();
}

void TArcForm::SetBytesLabel(THanElLabel* label, int64_t value) { label->SetCaption(Bytes(value)); }

// Shows the counter as "(done/total)", e.g. "(3/12)".
void TArcForm::RefreshCounter() {
  CountLabel->SetCaption(L"(" + FormatThousands(FilesDone) + L"/" + FormatThousands(TotalFiles) + L")");
}

// Preset totals from the caller's own count replace the control's figures once. They are handed to
// the control as GivenTotal*, which FileEnd uses to stop early. Resetting them to -1 keeps a later
// archive in the same window from taking them again.
void TArcForm::ArchiveBegin(TGeneralArchiveControl* c, const std::wstring& archiveName, int64_t totalBytes,
                            int64_t totalFiles) {
  if (PresetTotalFiles >= 0) {
    totalBytes = PresetTotalBytes;
    totalFiles = PresetTotalFiles;
    c->GivenTotalBytes = totalBytes;
    c->GivenTotalFiles = totalFiles;
    PresetTotalBytes = PresetTotalFiles = -1;
  }
  // Only the first archive of a run sets the counters; later archives of an extract keep adding to
  // them, so the overall bar spans all the archives.
  if (TotalFiles < 0) {
    FilesDone = 0;
    TotalFiles = totalFiles;
    BytesDone = 0;
    TotalBytes = totalBytes;
  }
  const std::wstring text = Msg(30801) + L" <P>" + archiveName;
  if (Mode == 0)
    TargetLabel->SetCaption(text);
  else
    SourceLabel->SetCaption(text);
  RefreshCounter();
  SetBytesLabel(TotalSizeLabel, std::max<int64_t>(TotalBytes, 0));
  // Totals above 24,999,999 bytes give the total bar a separator size of 6.
  if (TotalBytes > 24999999) TotalBar->SetSepSize(6);
  // An empty name with size 0 resets the per-file labels and shows message 30214 until a real file
  // begins.
  FileBegin(c, L"", 0, 0);
}

void TArcForm::FileBegin(TGeneralArchiveControl* c, const std::wstring& fileName, int64_t size, int64_t packedSize) {
  std::wstring name = FilePart(fileName), dir = FolderPart(fileName);
  // When adding, a name without a folder shows the base folder; with KeepPaths off, no folder is
  // shown at all.
  if (Mode == 0 && dir.empty()) dir = Folder;
  if (!KeepPaths) dir.clear();
  // When extracting, a negative packed size with a folder shows that folder alone; otherwise the
  // folder is shown under the target folder.
  if (Mode == 1) {
    if (packedSize < 0 && !dir.empty())
      TargetLabel->SetCaption(Msg(10511) + L" <P>" + dir);
    else
      TargetLabel->SetCaption(Msg(10511) + L" <P>" + IncludeTrailingBackslash(Folder) + dir);
  } else {
    SourceLabel->SetCaption(Msg(10510) + L" <P>" + dir);
  }
  NameLabel->SetCaption(name.empty() && !FFileDone ? Msg(30214) : name);
  // A negative size updates the labels only and counts nothing.
  if (size < 0) return;
  SetBytesLabel(FileSizeLabel, size);
  if (!name.empty()) {
    // Takes the control's FilesBegun when it is ahead, so files it began without a report still
    // count. TotalFiles is raised to match, so the counter never shows more done than total.
    FilesDone = std::max(FilesDone + 1, c ? c->FilesBegun : 0);
    if (TotalFiles < FilesDone) TotalFiles = FilesDone;
    FFileDone = true;
  }
  RefreshCounter();
  // A file larger than the rest of the known total raises the total, so the overall percent cannot
  // exceed 100.
  if (BytesDone + size > TotalBytes) {
    TotalBytes = BytesDone + size;
    SetBytesLabel(TotalSizeLabel, TotalBytes);
  }
  // The first call, with FilesDone 0, always resets the bars so that the labels start at 0.
  // Afterwards only files over 128 KiB do so, and only when a file total or a packed size is
  // known.
  if ((size > 131072 && (TotalFiles >= 0 || packedSize != -1)) || FilesDone == 0) Progress(c, size, 0);
}

// BytesDone advances only at a file's end; Progress adds the current file's bytes on top of it.
void TArcForm::FileEnd(TGeneralArchiveControl* c, int64_t bytes) {
  BytesDone += bytes;
  Pump();
  // With StopAtCount, once FilesDone reaches the given total the control is cancelled while
  // UserStop is left unset, and StopCheck is skipped.
  if (StopAtCount && c && c->GivenTotalFiles > 0 && FilesDone >= c->GivenTotalFiles) {
    // Every chosen file is done: the rest of the archive need not be read.
    c->SetCancel(true);
    return;
  }
  StopCheck();
}

void TArcForm::Progress(TGeneralArchiveControl* c, int64_t total, int64_t done) {
  // A negative done value is ignored.
  if (done < 0) return;
  int filePercent;
  // Files under 64 KiB show either 0% or 100%; 0% appears only when the total is 0 and no file has
  // been counted yet. From 64 KiB up the percent is exact: a total of 200,000 with 50,000 done
  // gives 25%.
  if (total < 65536)
    filePercent = (total == 0 && FilesDone == 0) ? 0 : 100;
  else
    filePercent = static_cast<int>(done * 100 / total);
  // The overall figure is capped at TotalBytes so that a short count cannot show more than 100%.
  // With no known total, the percent stays 0.
  const int64_t overall = TotalBytes > 0 ? std::min(BytesDone + done, TotalBytes) : BytesDone + done;
  const int overallPercent = TotalBytes > 0 ? static_cast<int>(overall * 100 / TotalBytes) : 0;
  FileBar->SetSimpleMode(false);
  SetBytesLabel(TotalDoneLabel, overall);
  SetBytesLabel(FileDoneLabel, done);
  FilePercentLabel->SetCaption(std::to_wstring(filePercent) + L"%");
  TotalPercentLabel->SetCaption(std::to_wstring(overallPercent) + L"%");
  FileBar->SetPosition(filePercent);
  TotalBar->SetPosition(overallPercent);
  const int64_t elapsed = c ? c->ElapsedTime : 0;
  // The speed shows only with the ShowCopySpeed option, after more than 2 elapsed seconds, once
  // per elapsed value, and only when a total is known.
  if (Options.ShowCopySpeed && elapsed > 2 && elapsed != LastSpeedElapsed && TotalBytes != 0) {
    LastSpeedElapsed = elapsed;
    // The speed is in KiB per second. For example, 10,485,760 bytes over 5 seconds gives 2048.
    // With 20,971,520 bytes left, 20,971,520 / (2048 × 1024) = 10 seconds, shown as "00:00:10"
    // followed by message 10508.
    const int64_t speed = (BytesDone + done) / (elapsed * 1024);
    std::wstring text = L"(" + FormatThousands(speed) + Msg(10507) + L")";
    // A speed of 0 leaves out the time remaining, which would otherwise divide by zero.
    if (speed != 0) {
      int64_t left = std::max<int64_t>(0, (TotalBytes - BytesDone - done) / (speed * 1024));
      wchar_t buf[32];
      swprintf(buf, 32, L"%02lld:%02lld:%02lld", static_cast<long long>(left / 3600),
               static_cast<long long>(left / 60 % 60), static_cast<long long>(left % 60));
      text = std::wstring(buf) + L" " + Msg(10508) + L" " + text;
    }
    SpeedLabel->SetCaption(text);
  }
  // ShowPercent gets the overall percent; then pending messages run and a requested cancel is
  // checked.
  ShowPercent(overallPercent);
  Pump();
  StopCheck();
}

// Handles reports of the control's whole progress only: the file bar switches to simple mode and
// shows that percent, and the per-file labels are cleared.
void TArcForm::TotalProgress(TGeneralArchiveControl*, int64_t total, int64_t done) {
  // A total of 0 counts as 100%.
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  NameLabel->SetCaption(Msg(30219));
  FileSizeLabel->SetCaption(L"");
  FileDoneLabel->SetCaption(L"");
  FilePercentLabel->SetCaption(std::to_wstring(percent) + L"%");
  FileBar->SetSimpleMode(true);
  FileBar->SetPosition(percent);
  Pump();
  StopCheck();
}

void TArcForm::VolumeFound(TGeneralArchiveControl*, const std::wstring& volumeName) {
  const std::wstring text = Msg(30801) + L" <P>" + volumeName;
  if (Mode == 0)
    TargetLabel->SetCaption(text);
  else
    SourceLabel->SetCaption(text);
  Pump();
}

// Asks for the next volume, with the first "%S" of the message replaced by the expected name. On
// any answer but the first button the control receives an empty name.
void TArcForm::AskVolume(TGeneralArchiveControl*, bool editable, std::wstring& volumeName) {
  const std::wstring title = Msg(30215);
  std::wstring text = Msg(30216);
  size_t at = text.find(L"%S");
  if (at != std::wstring::npos) text.replace(at, 2, volumeName);
  const std::wstring buttons = Msg(1) + L"|" + Msg(2);
  int answer;
  if (editable) {
    std::wstring value = volumeName;
    // Opens a file dialog in the current name's folder, filtered on its extension, and writes the
    // picked file into the edit value.
    TInputCheckEvent browse = [](const std::wstring&, std::wstring& current) {
      std::wstring ext;
      size_t dot = current.find_last_of(L'.');
      // A dot counts only after the first character of the file name, so ".x" has no extension.
      // Without a backslash, find_last_of gives npos and npos + 1 wraps to 0.
      if (dot != std::wstring::npos && dot > current.find_last_of(L'\\') + 1) ext = current.substr(dot);
      std::wstring filter = Msg(30215) + L"|*" + ext + L"|" + Msg(3315) + L"|*.*|";
      // The common dialog wants NUL-separated pairs ending in a double NUL; the trailing '|'
      // together with the string's own terminator provides that.
      for (auto& ch : filter)
        if (ch == L'|') ch = L'\0';
      std::wstring folder = FolderPart(current);
      wchar_t file[MAX_PATH * 2] = {};
      OPENFILENAMEW ofn{};
      ofn.lStructSize = sizeof ofn;
      ofn.lpstrFilter = filter.c_str();
      ofn.nFilterIndex = 1;
      ofn.lpstrFile = file;
      ofn.nMaxFile = MAX_PATH * 2;
      ofn.lpstrInitialDir = folder.c_str();
      // The default extension is passed without its dot.
      ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str() + 1;
      ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
      if (GetOpenFileNameW(&ofn)) current = file;
      return false;
    };
    // Only the first button (0) takes the edited value.
    answer = MessageBoxInputCore(title, text, L"#4", Msg(3308), buttons, 0, 1, value, browse, L"", true);
    if (answer == 0) volumeName = value;
  } else {
    answer = MessageBoxIconSpec(title, text, buttons, L"#4", 0, 1);
  }
  if (answer != 0) volumeName.clear();
}

// While "for all" is in force, a different file is not asked for and password is returned
// untouched. The same file asked for again means the password failed, so the box shows again.
void TArcForm::AskPassword(TGeneralArchiveControl*, const std::wstring& fileName, std::wstring& password) {
  if (PasswordForAll && !SameName(fileName, LastPasswordFile)) {
    LastPasswordFile = fileName;
    return;
  }
  PasswordForAll = false;
  std::wstring text = Msg(30218);
  size_t at = text.find(L"%S");
  if (at != std::wstring::npos) text.replace(at, 2, fileName);
  const std::wstring buttons = Msg(11) + L"|" + Msg(1) + L"|" + Msg(2);
  std::wstring value = password;
  int answer = Options.ShowPWD
                   ? MessageBoxInputCore(Msg(30217), text, L"\\Password.cpl,1", L"", buttons, 1, 2, value, nullptr,
                                         L"", true)
                   : PasswordBox(Msg(30217), text, L"\\Password.cpl,1", buttons, value, 1, 2);
  // Button 0 keeps the password for later files and button 1 for this file only; any other answer
  // clears it.
  if (answer == 0) {
    password = value;
    PasswordForAll = true;
  } else if (answer == 1) {
    password = value;
  } else {
    password.clear();
  }
  LastPasswordFile = fileName;
}

// Returns true when the entry is to be passed over; false tells the caller to cancel. A pass under
// SkipAllErrors is counted before AskSkipOnError decides.
bool TArcForm::ErrorQuestion(const std::wstring& text) {
  // Each entry passed by here failed, asked or not: the run is no success, and one passed
  // without a box is counted for the word at the end.
  if (SkipAllErrors) ++FErrorsPassed;
  const bool skip = AskSkipOnError(text);
  if (skip) ++FEntriesFailed;
  return skip;
}

// The control calls this when a target exists. It sets overwrite and cancel, may change
// targetName, and keeps the answer in OverwriteAnswer for the next files of the run.
void TArcForm::FileExists(TGeneralArchiveControl* c, bool& overwrite, double entryDate, int64_t entrySize,
                          std::wstring& targetName, bool& cancel) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // A target whose attributes cannot be read is written over without asking.
  if (!ufs::GetFileAttributesExW(targetName.c_str(), GetFileExInfoStandard, &data)) {
    overwrite = true;
    cancel = false;
    return;
  }
  // A folder in the way cannot be replaced. The entry is skipped and counted as kept if the user
  // passes it; otherwise the run cancels.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    if (ErrorQuestion(ArcFill(10512, targetName, Msg(30201)))) {
      overwrite = false;
      ++FilesKept;
    } else {
      cancel = true;
    }
    return;
  }
  const double existingDate = LocalFileDate(data);
  // The size is assembled from its two 32-bit halves.
  const int64_t existingSize = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  const bool allowRename = c && c->AllowRename;
  // Answers 0, 3 and 5 ask again for every file, while the others carry over. The bars are first
  // set to this entry at 0 so the question shows against it.
  if (OverwriteAnswer == 0 || OverwriteAnswer == 3 || OverwriteAnswer == 5) {
    Progress(c, entrySize, 0);
    std::wstring shortName = targetName;
    const std::wstring folder = IncludeTrailingBackslash(Folder);
    // A target inside the extract folder is shown relative to it, and the prefix test ignores
    // case.
    if (!Folder.empty() && shortName.size() >= folder.size() &&
        SameName(shortName.substr(0, folder.size()), folder))
      shortName = shortName.substr(folder.size());
    if (shortName.empty()) shortName = FilePart(targetName);
    const bool sizesDiffer = entrySize != existingSize;
    const std::wstring u = sizesDiffer ? L"<U>" : L"";
    const std::wstring newer = L"<B=W><C=0>";
    // 1/86400 of a day is one second: a date is marked newer only when it leads by more than one
    // second, and the sizes are underlined only when they differ.
    const std::wstring a = entryDate > existingDate + 1.0 / 86400 ? newer : L"";
    const std::wstring b = existingDate > entryDate + 1.0 / 86400 ? newer : L"";
    // Laid out as the copy's question: the two files first, then what is asked.
    const std::wstring readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                                      ? ArcFill(30646, Msg(32107)) + L"\r\r"
                                      : L"";
    std::wstring text = Msg(30220) + L" " + Msg(10510) + L": " + a + FormatDate(entryDate) + L"<>, " + u +
                        FormatThousands(entrySize) + L"<> " + Msg(4121) + L", <P>" + shortName + L"<>\r\r" +
                        Msg(30221) + L" " + Msg(10511) + L": " + b + FormatDate(existingDate) + L"<>, " + u +
                        FormatThousands(existingSize) + L"<> " + Msg(4121) + L", <P>" + targetName + L"<>\r\r" +
                        readOnly + Msg(10515);
    std::wstring buttons = Msg(30222);
    size_t at = buttons.find(L"%S");
    // The "%S" in the button list becomes the rename button and its separator, or nothing when the
    // control does not allow renaming.
    if (at != std::wstring::npos) buttons.replace(at, 2, allowRename ? Msg(16) + L"|" : L"");
    const int count = static_cast<int>(SplitButtonCaptions(buttons).size());
    // The remembered answer, clamped to the button range, is the default button, and the last
    // index is passed as the final argument. A negative answer becomes that last button.
    int answer = MessageBoxStd(Msg(10514), text, buttons, 4, std::clamp(OverwriteAnswer, 0, count - 1), count - 1);
    if (answer < 0) answer = count - 1;
    // Without the new-name button, the last button (cancel) stands at 5.
    OverwriteAnswer = (!allowRename && answer == 5) ? 6 : answer;
  }
  overwrite = false;
  cancel = false;
  bool replace = false;
  // Answers 2 and 3 keep the file, 4 replaces only an older one, 5 renames, and 0 and 1 replace;
  // any other answer cancels.
  switch (OverwriteAnswer) {
    case 2:
    case 3:
      ++FilesKept;
      return;
    case 4:
      // Uses the same one-second margin as the question's marking.
      replace = entryDate > existingDate + 1.0 / 86400;
      if (!replace) {
        ++FilesKept;
        return;
      }
      break;
    case 5: {
      // The new name stays in the target's folder. RenameFolder is a field because the check
      // lambda reads it.
      RenameFolder = FolderPart(targetName);
      std::wstring name = FilePart(targetName);
      const std::wstring old = name;
      // Accepts an empty or unchanged name and refuses names IsNameInFolder rejects or that
      // already exist, showing the reason each time.
      TInputCheckEvent check = [this, old](const std::wstring&, std::wstring& current) {
        if (current.empty() || SameName(current, old)) return true;
        // A device's name, or one ending in a dot or blank, reaches a device or another file:
        // the entry's data would go there and never into a file of that name.
        if (!IsNameInFolder(FilePart(current))) {
          ShowErrorBox(ArcFill(30670, FilePart(current)));
          return false;
        }
        if (Exists(RenameFolder + current)) {
          ShowErrorBox(ArcFill(10505, RenameFolder + current));
          return false;
        }
        return true;
      };
      std::wstring history;
      // Cancelling the box or giving an empty name cancels the run.
      if (!InputBoxCombo(Msg(32000), targetName, L"MCD_RENAME", name, check, history, false) || name.empty()) {
        cancel = true;
        return;
      }
      // The name left as it was is a replace: the file steps aside as for "yes".
      if (!SameName(FilePart(name), old)) {
        targetName = RenameFolder + FilePart(name);
        overwrite = true;
        return;
      }
      replace = true;
      break;
    }
    case 0:
    case 1:
      replace = true;
      break;
    default:
      // A cancel ends this run only: the next one asks again.
      OverwriteAnswer = 0;
      cancel = true;
      return;
  }
  if (!replace) return;
  // A new archive takes the place of the file itself, sending it where its delete option says
  // (the recycle bin unless told otherwise): deleted here it would be lost for good.
  if (c && !c->Extracting) {
    overwrite = true;
    return;
  }
  // The existing file (a read-only one too) steps aside so that the entry can take its place;
  // it goes only once the entry is out whole, and comes back if it is not.
  DWORD err = ERROR_INVALID_FUNCTION;
  // err stays ERROR_INVALID_FUNCTION when there is no control or SetAside leaves it unchanged, so
  // the question below always has a system text.
  if (c && c->SetAside(targetName, err)) {
    overwrite = true;
    return;
  }
  // Passing keeps the existing file and counts it as kept; refusing cancels the run.
  if (ErrorQuestion(L"\"<P>" + targetName + L"<>\"<D>\r\r" + SystemErrorText(err))) {
    overwrite = false;
    ++FilesKept;
  } else
    cancel = true;
}

// Each folder the control makes is added to the folder tree as it is created.
void TArcForm::FolderCreated(TGeneralArchiveControl*, const std::wstring& path) {
  if (FolderTree) FolderTree->AddFolder(path);
}

// Acts only after the cancel button has set mrCancel and CheckCancel agrees. The control is then
// told to stop and the button is disabled, so a second click cannot ask again.
void TArcForm::StopCheck() {
  if (ModalResult() != mrCancel) return;
  if (!CheckCancel()) return;
  if (TGeneralArchiveControl* c = Control()) {
    c->UserStop = true;
    c->SetCancel(true);
  }
  StopBtn->SetEnabled(false);
}


// ---- Entry points ----

std::function<void(THanForm& dialog)> ArcDialogShown;
TExtractFolderChooser ExtractTargetChooser;

// Maps a position in the add dialog's type list to an archive kind; positions outside 0..9 give
// ZIP.
uint8_t AddTypeCode(int position) {
  static const uint8_t codes[10] = {akZip, akLzh, akCab, akAce, akRar, akArj, akBh, akJar, akGz, akTar};
  return position >= 0 && position < 10 ? codes[position] : static_cast<uint8_t>(akZip);
}

namespace {
// A name a user gives a TAR compressed by gzip: ".tgz", ".taz" or ".tar.gz".
bool NamedAsPackedTar(const std::wstring& name) {
  // Upper-cases first, so ".Tar.Gz" matches. The name must be longer than the extension, so a bare
  // ".tgz" does not count.
  const std::wstring file = UpperCase(FilePart(name));
  for (const wchar_t* ext : {L".TGZ", L".TAZ", L".TAR.GZ"}) {
    const size_t n = std::wcslen(ext);
    if (file.size() > n && file.compare(file.size() - n, n, ext) == 0) return true;
  }
  return false;
}

// The lines of a text, trimmed, empty ones left out.
TStringList LinesOf(const std::wstring& text) {
  TStringList l;
  size_t start = 0;
  // Runs one step past the end so that the last line is taken without a trailing break; the empty
  // piece between "\r" and "\n" is dropped by the empty test.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != L'\r' && text[i] != L'\n') continue;
    std::wstring s = Trim(std::wstring_view(text).substr(start, i - start));
    if (!s.empty()) l.Add(s);
    start = i + 1;
  }
  return l;
}

void AddUnique(std::vector<TArcSetEntry>& list, const TArcSetEntry& e) {
  // Kind 0 and kinds above 22 are dropped. A name already present (case ignored) is not added
  // again, so the first entry's offset and kind win.
  if (e.ArcType == 0 || e.ArcType > 22) return;
  for (const auto& x : list)
    if (SameName(x.Name, e.Name)) return;
  list.push_back(e);
}

// A target typed in the dialog: a relative one lies in the panel's folder ("." is that folder,
// "\x" is x on its drive), never in the process's working folder.
std::wstring AbsoluteTarget(const std::wstring& typed, const std::wstring& current) {
  // With current "C:\work": "sub" gives "C:\work\sub", "." gives "C:\work", "\x" gives "C:\x", and
  // "D:\y" stays as typed.
  std::wstring t = typed;
  std::replace(t.begin(), t.end(), L'/', L'\\');
  const bool drive = t.size() >= 2 && t[1] == L':';
  const bool unc = t.rfind(L"\\\\", 0) == 0;
  if (unc || (drive && t.size() >= 3 && t[2] == L'\\')) return t;
  std::wstring base = IncludeTrailingBackslash(current);
  if (drive) return t;  // a drive's own current folder is no business of ours: taken as given
  if (!t.empty() && t[0] == L'\\') return ExcludeTrailingBackslash(ExtractPathRoot(base)) + t;
  return ExcludeTrailingBackslashKeepRoot(NormalizePath(base + t));
}

// Mirrors ShownForWork's extract choice for plain kinds; only these kinds are counted by the
// planner.
bool SelfHandled(uint8_t t) {
  const auto& a = Options.Archivers;
  switch (t) {
    case akZip: return a[arZIP].SelfControl;
    case akRar: return a[arRAR].SelfControl;
    case akAce: return a[arACE].SelfControl;
    case akLzh: return a[arLZH].SelfControl;
    case akArj: return a[arARJ].SelfControl;
    case akCab: case akArc: case akZoo: case akTar: case akBh: case akJar: case akGz: case akCabSfx: return true;
    default: return false;
  }
}

// Holds what Inspect learned of one archive. First and Last are its first and last entries, valid
// only when HasFirst is set.
struct TVolumeFacts {
  bool Opened = false, HasFirst = false, Multi = false;
  bool ReadFailed = false;  // the walk may have ended early
  ArcInfoRec First, Last;
  int32_t VolumeNumber = -1;
  int32_t Flags = 0;  // as the reader gathered them
};

// Hears the name of each archive the planning opens (the wait window's info line).
const std::function<void(const std::wstring&)>* PlanOpening = nullptr;

// Opens an archive and walks it, counting the selected entries when asked.
TVolumeFacts Inspect(const TArcSetEntry& e, TGeneralArchiveControl* sel, TExtractPlan* plan, bool arjPieces,
                     const std::function<bool()>& stopped) {
  TVolumeFacts f;
  // PlanOpening is set only during PlanExtraction; at other times nothing is told of the opening.
  if (PlanOpening && *PlanOpening) (*PlanOpening)(e.Name);
  TArchive a;
  a.OnPoll = stopped;
  if (!a.Open(e.Name, e.ArcType, e.StartOffset)) return f;
  f.Opened = true;
  ArcInfoRec r;
  f.HasFirst = a.FindFirst(r);
  f.Multi = (a.GetFlags() & afMultiVolume) != 0;
  f.VolumeNumber = a.GetVolumeNumber();
  f.ReadFailed = a.ReadFailed();
  if (!f.HasFirst) return f;
  f.First = r;
  int guard = 0;
  // Walks every entry and keeps the last one for the volume checks; the guard caps a walk at ten
  // million entries.
  for (bool ok = true; ok && guard < 10000000; ok = a.FindNext(r), ++guard) {
    f.Last = r;
    if (!plan || !sel) continue;
    // 0x10 is FILE_ATTRIBUTE_DIRECTORY, so folders are not counted.
    if (r.Attributes & 0x10) continue;
    // A piece that continues in the next volume is counted only for ARJ.
    if ((r.Flags & aifContinuesInNext) && !arjPieces) continue;
    if (!sel->IsFileSelected(r.Name)) continue;
    plan->TotalFiles += 1;
    plan->TotalBytes += std::max<int64_t>(r.Size, 0);
  }
  // Flags and ReadFailed are read again after the walk, once the reader has passed every entry.
  f.Flags = a.GetFlags();
  f.Multi = (f.Flags & afMultiVolume) != 0;
  f.ReadFailed = a.ReadFailed();
  return f;
}

void Count(const TArcSetEntry& e, TGeneralArchiveControl& sel, TExtractPlan& plan,
           const std::function<bool()>& stopped) {
  // A self-extracting form is handled like its plain kind (self-extracting CAB always).
  const uint8_t base = e.ArcType >= akZipSfx && e.ArcType != akCabSfx ? e.ArcType - (akZipSfx - akZip) : e.ArcType;
  if (!SelfHandled(base)) return;
  TVolumeFacts f = Inspect(e, &sel, &plan, base == akArj, stopped);
  if (!f.Opened) plan.Unreadable.push_back(e.Name);
  // A walk cut short leaves the counts too low, so ExtractArchives does not preset them.
  if (f.ReadFailed) plan.CountsShort = true;
}

// Treats an archive as a first volume when it is multi-volume and its first entry is not continued
// from a previous volume. ACE also needs a volume number of 0 or below.
bool IsFirstVolume(const TArcSetEntry& e, const std::function<bool()>& stopped) {
  TVolumeFacts f = Inspect(e, nullptr, nullptr, false, stopped);
  uint8_t base = e.ArcType >= akZipSfx ? e.ArcType - (akZipSfx - akZip) : e.ArcType;
  return f.HasFirst && f.Multi && !(f.First.Flags & aifContinuedFromPrevious) &&
         (base != akAce || f.VolumeNumber <= 0);
}
}  // namespace

// Sorts the RAR, ACE and ARJ archives into single archives and volume sets, counts the selected
// entries of every archive it opens, and fills plan.Plain in run order. It returns false only when
// stopped reports a stop; other problems go into the plan's lists and flags.
bool PlanExtraction(const std::vector<TArcSetEntry>& plainIn, const std::vector<TArcSetEntry>& rarIn,
                    const std::vector<TArcSetEntry>& aceIn, const std::vector<TArcSetEntry>& arjIn,
                    TGeneralArchiveControl& sel, TExtractPlan& plan, const std::function<bool()>& stopped,
                    const std::function<void(const std::wstring&)>& opening) {
  // Publishes the opening callback for Inspect and clears it on every return, early ones included.
  struct TOpening {
    explicit TOpening(const std::function<void(const std::wstring&)>& o) { PlanOpening = &o; }
    ~TOpening() { PlanOpening = nullptr; }
  } hear(opening);
  plan = TExtractPlan();
  plan.Plain = plainIn;
  std::vector<TArcSetEntry> singles, rar, ace, arj;
  // RAR and ACE archives that are no volume sets join the plain list.
  for (auto* pair : {&rarIn, &aceIn}) {
    for (const TArcSetEntry& e : *pair) {
      if (stopped && stopped()) return false;
      TVolumeFacts f = Inspect(e, nullptr, nullptr, false, stopped);
      if (f.HasFirst && !f.Multi)
        singles.push_back(e);
      else
        (pair == &rarIn ? rar : ace).push_back(e);
    }
  }
  // ARJ: ".arj" is the first volume of its base; of other names with one base the first stands.
  {
    // For example, "a.a01", "a.arj", "b.a01" and "b.a02" keep "a.arj", because its base has an
    // .arj, and "b.a01", the first of its base in sorted order.
    std::vector<TArcSetEntry> sorted = arjIn;
    for (auto& e : sorted) e.Name = LowerCase(e.Name);
    std::sort(sorted.begin(), sorted.end(), [](const TArcSetEntry& a, const TArcSetEntry& b) { return a.Name < b.Name; });
    auto baseOf = [](const std::wstring& n) {
      size_t dot = n.find_last_of(L'.'), slash = n.find_last_of(L'\\');
      return dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash) ? n : n.substr(0, dot);
    };
    auto extOf = [&](const std::wstring& n) { return n.substr(baseOf(n).size()); };
    std::vector<TArcSetEntry> kept;
    for (const auto& e : sorted) {
      bool dropped = false;
      if (extOf(e.Name) != L".arj")
        for (const auto& o : sorted)
          if (&o != &e && extOf(o.Name) == L".arj" && baseOf(o.Name) == baseOf(e.Name)) dropped = true;
      // Sorting keeps names with one base together, so comparing with the last kept name is
      // enough.
      if (!kept.empty() && baseOf(kept.back().Name) == baseOf(e.Name)) dropped = true;
      if (!dropped) kept.push_back(e);
    }
    for (const auto& k : kept) {
      // Keep the name as the user's list spelled it.
      TArcSetEntry e = k;
      // Lower case served only the sorting; the user's spelling is restored here.
      for (const auto& o : arjIn)
        if (SameName(o.Name, k.Name)) e.Name = o.Name;
      if (stopped && stopped()) return false;
      TVolumeFacts f = Inspect(e, nullptr, nullptr, false, stopped);
      if (f.Opened && f.HasFirst && !f.Multi)
        singles.push_back(e);
      else
        arj.push_back(e);
    }
  }
  // Single archives join after the plain list, then every plain archive is counted.
  for (const auto& e : singles) plan.Plain.push_back(e);
  for (const auto& e : plan.Plain) {
    if (stopped && stopped()) return false;
    Count(e, sel, plan, stopped);
  }
  // The sets: find each first volume and walk its volumes.
  const std::pair<std::vector<TArcSetEntry>*, TArcKind> sets[] = {{&rar, akRar}, {&ace, akAce}, {&arj, akArj}};
  // Each set kind is handled in turn. A RAR name is first replaced by its set's first-volume name
  // when that file exists.
  for (const auto& [list, kind] : sets) {
    std::vector<TArcSetEntry> names;
    for (TArcSetEntry e : *list) {
      if (kind == akRar) {
        std::wstring first = GetFirstVolumeName(e.Name, akRar, afNewVolumeNaming);
        if (!first.empty() && !SameName(first, e.Name) && Exists(first)) e.Name = first;
      }
      AddUnique(names, e);
    }
    std::sort(names.begin(), names.end(),
              [](const TArcSetEntry& a, const TArcSetEntry& b) { return CompareTextI(a.Name, b.Name) < 0; });
    // Each pass picks one set. It takes the first name, in name order, that opens as a first
    // volume; failing that, one whose derived first-volume name exists and opens as one. When
    // neither finds a set, the remaining names go to NoFirstVolume.
    while (!names.empty()) {
      if (stopped && stopped()) return false;
      int chosen = -1;
      for (size_t i = 0; i < names.size() && chosen < 0; ++i)
        if (IsFirstVolume(names[i], stopped)) chosen = static_cast<int>(i);
      if (chosen < 0) {
        for (size_t i = 0; i < names.size() && chosen < 0; ++i) {
          TArcSetEntry probe = names[i];
          probe.Name = GetFirstVolumeName(names[i].Name, kind, 0);
          if (!probe.Name.empty() && Exists(probe.Name) && IsFirstVolume(probe, stopped)) {
            names[i] = probe;
            chosen = static_cast<int>(i);
          }
        }
      }
      if (chosen < 0) {
        for (const auto& n : names) plan.NoFirstVolume.push_back(n.Name);
        break;
      }
      TArcSetEntry cur = names[static_cast<size_t>(chosen)];
      // Only the set's first volume enters the plan; the later volumes are walked below for
      // counting and removed from names.
      plan.Plain.push_back(cur);
      plan.LastWasArj = kind == akArj;
      // Each volume followed is removed from names so it cannot start another set, and is counted
      // when SelfHandled accepts the kind. The guard caps a set at 100,000 volumes.
      for (int guard = 0; guard < 100000; ++guard) {
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [&](const TArcSetEntry& n) { return SameName(n.Name, cur.Name); }),
                    names.end());
        TVolumeFacts f = Inspect(cur, SelfHandled(kind) ? &sel : nullptr, &plan, kind == akArj, stopped);
        const bool continues = f.HasFirst && (f.Last.Flags & aifContinuesInNext);
        // The walk ends at a volume that neither runs on nor is marked multi-volume.
        if (!continues && !f.Multi) break;
        TArcSetEntry next = cur;
        // Named by the set's own naming (".partN.rar" or ".r00"), as its reader found it.
        next.Name = GetNextVolumeName(cur.Name, kind, f.Flags);
        next.StartOffset = 0;
        if (next.Name.empty() || SameName(next.Name, cur.Name)) break;
        // A next volume must exist only when the last entry runs on; otherwise a missing one
        // simply ends the set.
        if (!continues && !Exists(next.Name)) break;
        // ARJ volumes are followed without the checks below.
        if (kind == akArj) {
          cur = next;
          continue;
        }
        TVolumeFacts n = Inspect(next, nullptr, nullptr, false, stopped);
        bool ok = n.HasFirst && n.Multi;
        // When the current volume is not marked multi-volume, the link must come from the entries:
        // the next volume's first entry must match this volume's last entry and carry the
        // continued flag. A failed check marks the plan incomplete.
        if (ok && !f.Multi)
          ok = SameName(n.First.Name, f.Last.Name) && (n.First.Flags & aifContinuedFromPrevious);
        if (!ok) {
          plan.Incomplete = true;
          break;
        }
        cur = next;
      }
    }
  }
  return true;
}

// Extracts chosen entries of one archive (single) or many whole archives, asking for options and
// target unless the flags or forcedTarget settle them. It returns false on a cancel or when there
// is nothing to do, and true otherwise; a forced single extract returns whether it succeeded.
bool ExtractArchives(TForm* form, const std::wstring& folder, std::wstring& resultFolder, bool single,
                     bool /*otherIsArchive*/, bool& chooserShown, bool& foldersChanged, const std::wstring& names,
                     uint8_t flags, const std::wstring& archiveName, const std::wstring& innerFolder,
                     uint8_t arcType, int64_t startOffset, int64_t totalBytes, int64_t totalFiles,
                     const std::wstring& forcedTarget, TExtractOutcome* outcome, const std::wstring& shownFolder) {
  // The outcome is cleared first, so an early return still leaves a defined outcome.
  if (outcome) *outcome = TExtractOutcome{};
  chooserShown = foldersChanged = false;
  // resultFolder comes in as the other panel's folder and goes out as the target.
  const std::wstring otherFolder = resultFolder;
  const std::wstring current = ExcludeTrailingBackslashKeepRoot(shownFolder.empty() ? folder : shownFolder);
  std::vector<TArcSetEntry> plain, rar, ace, arj;
  if (single) {
    // No entry chosen inside the archive is no cue to extract the whole of it.
    if (LinesOf(names).Count() == 0) return false;
    AddUnique(plain, {IncludeTrailingBackslash(folder) + archiveName, startOffset, arcType});
  } else {
    TStringList lines = LinesOf(names);
    for (int i = 0; i < lines.Count(); ++i) {
      std::wstring name = lines[i];
      // A line with no backslash or colon lies in folder.
      if (name.find(L'\\') == std::wstring::npos && name.find(L':') == std::wstring::npos)
        name = IncludeTrailingBackslash(folder) + name;
      int64_t offset = 0;
      // DetectArchiveType fills in offset, and that start offset travels with the entry.
      TArcKind kind = DetectArchiveType(name, offset, true);
      TArcSetEntry e{name, offset, kind};
      switch (kind) {
        case akNone: break;
        case akRar: case akRarSfx: AddUnique(rar, e); break;
        case akAce: case akAceSfx: AddUnique(ace, e); break;
        case akArj: case akArjSfx: AddUnique(arj, e); break;
        default: AddUnique(plain, e); break;
      }
    }
  }
  if (plain.empty() && rar.empty() && ace.empty() && arj.empty()) {
    ShowInfo(Msg(30225));
    return false;
  }

  // The options and the target.
  std::wstring target, fileMask = L"*.*", password;
  bool keepPaths = (flags & efKeepPaths) != 0, overwrite = (flags & efOverwrite) != 0;
  bool explicitPath = false;
  if (!forcedTarget.empty() && single) {
    target = forcedTarget;
    explicitPath = true;
  } else if (!(flags & efNoDialog)) {
    std::wstring proposed = current;
    // The other panel's folder is proposed only when AutoSelectInDual is 0 or 4.
    if (!otherFolder.empty() && (Options.AutoSelectInDual == 0 || Options.AutoSelectInDual == 4))
      proposed = ExcludeTrailingBackslashKeepRoot(otherFolder);
    // With ExtractForceDir and no other panel, the proposal gets a subfolder named after the first
    // archive in plain, RAR, ACE, ARJ order, without its extension.
    if (otherFolder.empty() && Options.ExtractForceDir) {
      std::wstring first = L"Archive";
      for (auto* l : {&plain, &rar, &ace, &arj})
        if (!l->empty()) {
          first = ExtractNameNoExt(FilePart(l->front().Name), false);
          break;
        }
      proposed = IncludeTrailingBackslash(proposed) + first;
    }
    TExtractForm dlg(form);
    TStringList history;
    for (const std::wstring& h : Options.History(hkTARGET)) history.Add(h);
    dlg.PathCombo->SetItems(history);
    dlg.PathCombo->SetText(proposed);
    if (single) dlg.SpecEdit->SetEnabled(false);
    if (ArcDialogShown) ArcDialogShown(dlg);
    // Any result but OK ends the extract with nothing done.
    if (dlg.ShowModal() != mrOk) return false;
    keepPaths = dlg.Checked(dlg.FullPath);
    overwrite = dlg.Checked(dlg.OverWriteAll);
    password = dlg.PassEdit->Text();
    if (dlg.Checked(dlg.ExtrThis)) {
      target = Trim(dlg.PathCombo->Text());
      // An empty path with ExtrThis checked falls through to the target choice below.
      if (!target.empty()) target = AbsoluteTarget(target, current);
      explicitPath = !target.empty();
    }
    if (!single) {
      fileMask = Trim(dlg.SpecEdit->Text());
      if (fileMask.empty()) fileMask = L"*.*";
    }
  }
  // Without a typed target, AutoSelectInDual 0 and 1 ask through SelectTargetPath from the other
  // or the current folder. 2 takes the other folder as it is, and 3 and above open the chooser at
  // the current or the other folder. An empty result ends the extract.
  if (!explicitPath) {
    const std::wstring word = Msg(30201);
    auto chooser = [&](const std::wstring& start) {
      chooserShown = true;
      std::wstring path;
      bool changed = false;
      if (ExtractTargetChooser)
        ExtractTargetChooser(start, ArcFill(10502, word), ArcFill(10504, word), Options.MCDShowIcon,
                             Options.ShowDriveFirst, changed, path);
      if (changed) foldersChanged = true;
      return path;
    };
    std::wstring history;
    Options.GetHistoryText(hkTARGET, history);
    if (!otherFolder.empty()) {
      switch (Options.AutoSelectInDual) {
        case 0:
          if (!SelectTargetPath(ArcFill(10501, word), ArcFill(10502, word), history, otherFolder, target)) return false;
          break;
        case 1:
          if (!SelectTargetPath(ArcFill(10503, word), ArcFill(10502, word), history, current, target)) return false;
          break;
        case 2: target = otherFolder; break;
        case 3: target = chooser(current); break;
        default: target = chooser(otherFolder); break;
      }
    } else {
      target = chooser(current);
    }
    if (Trim(target).empty()) return false;
  }
  target = Trim(target);
  if (!forcedTarget.empty() && single) {
    // A forced target (dragging out) keeps no history.
  } else if (!target.empty()) {
    Options.AddHistory(hkTARGET, target);
  }
  // From here on the target ends in a backslash, which the per-file labels rely on when they join
  // it with a folder.
  target = IncludeTrailingBackslash(target);

  TStringList selection;
  TGeneralArchiveControl selector;
  // A single archive extracts exactly the chosen names; many archives extract whatever matches the
  // mask, through the selector's own FileList after SetFileSpec.
  if (single) {
    selection = LinesOf(names);
  } else {
    selector.SetFileSpec(fileMask);
    selection = selector.FileList;
  }
  selector.SetFileList(selection);
  selector.Extract();  // the selection's AllSelected for the name tests

  TExtractPlan plan;
  if (!single) {
    // Sorting by kind, then by name, runs archives of one kind together in name order.
    std::sort(plain.begin(), plain.end(), [](const TArcSetEntry& a, const TArcSetEntry& b) {
      if (a.ArcType != b.ArcType) return a.ArcType < b.ArcType;
      return CompareTextI(a.Name, b.Name) < 0;
    });
    TWaitingModalForm wait(form);
    wait.SetCaption(Msg(30214));
    wait.SetSimple(true);
    wait.BeginWait();
    // The wait window's NowStop is polled while messages are pumped, so stopping there ends the
    // planning and the extract.
    bool ok = PlanExtraction(
        plain, rar, ace, arj, selector, plan,
        [&wait] {
          Application().ProcessMessages();
          return wait.NowStop;
        },
        [&wait](const std::wstring& name) { wait.SetInfoText(name); });
    wait.EndWait();
    if (!ok) return false;
    for (const auto& n : plan.Unreadable) ShowInfo(Msg(30211) + L"\r\r<P>" + n + L"<>");
    if (!plan.NoFirstVolume.empty()) {
      std::wstring text = Msg(30223) + L"\r\r";
      for (const auto& n : plan.NoFirstVolume) text += L"<P>" + n + L"<>\r";
      ShowInfo(text);
    }
    // An incomplete set is reported only when the last set planned was not ARJ.
    if (plan.Incomplete && !plan.LastWasArj) ShowInfo(Msg(30224));
    if (plan.Plain.empty()) return false;
  } else {
    plan.Plain = plain;
  }

  TArcForm arc(form);
  arc.Folder = target;
  arc.List = &selection;
  arc.Mode = 1;
  arc.KeepPaths = keepPaths;
  arc.OverwriteAll = overwrite;
  arc.Password = password;
  arc.Silent = (flags & efSilent) != 0;
  // Without efWholeRun, FileEnd stops each archive once the preset count is reached.
  arc.StopAtCount = (flags & efWholeRun) == 0;
  if (single && (flags & efFromInnerFolder)) arc.InnerFolder = innerFolder;
  // Counts from a listing a failed read cut short would stop the run before entries it never
  // saw: the run then goes on to the archive's end.
  if (!plan.Incomplete && !plan.CountsShort) {
    if (single) {
      arc.PresetTotalBytes = totalBytes;
      arc.PresetTotalFiles = totalFiles;
    } else if (plan.TotalBytes != 0 || plan.TotalFiles != 0) {
      arc.PresetTotalBytes = plan.TotalBytes;
      arc.PresetTotalFiles = plan.TotalFiles;
    }
  }
  // A single BeginRun and EndRun around all the archives keep one window and carry the counters
  // across them.
  arc.BeginRun();
  uint8_t code = 0;
  for (const TArcSetEntry& e : plan.Plain) {
    arc.ArchiveName = e.Name;
    arc.ArcType = e.ArcType;
    arc.StartOffset = e.StartOffset;
    // The overall bar is hidden when the plan is incomplete.
    arc.SetOverallVisible(!plan.Incomplete);
    arc.Run();
    code = arc.Result;
    // The first failure stops the remaining archives. Codes already reported (errors shown,
    // cancel, program failure) get no further box.
    if (code != 0) {
      if (code != arcErrorsShown && code != arcCancelled && code != arcProgramFailed)
        ShowErrorBox(GetArchiveErrorText(code) + L"\r\r" + e.Name);
      break;
    }
  }
  const std::wstring bare = ExcludeTrailingBackslashKeepRoot(target);
  // A target folder that exists and lies at least one level below its root is added to the folder
  // tree.
  if (FolderExists(bare) && GetPathDepth(bare) >= 1) {
    TMCDTreeMan tree(arc.Handle(), bare);
    tree.AddFolder(bare);
  }
  arc.EndRun();
  if (outcome) {
    outcome->Code = code;
    outcome->FilesKept = arc.FilesKept;
  }
  resultFolder = target;
  if (!forcedTarget.empty() && single) return code == 0;
  return true;
}

// Adds the names, relative to baseFolder, into archiveName, asking through the add dialog unless
// directAdd is set; then the detected type must lie between akZip and akArj. archiveName returns
// as the control left it, and the result is true only on success. flag1 and flag2 are always set
// to false.
bool AddToArchive(TForm* form, std::wstring& archiveName, int folderCount, int fileCount, const std::wstring& names,
                  bool showFullName, const std::wstring& baseFolder, bool directAdd, int flags, bool& flag1,
                  bool& flag2) {
  flag1 = flag2 = false;
  // A name that reaches a device or another file (NUL, "name.") is refused before anything is
  // written, as the copy refuses it: reading it would pack what the device gives, under a name
  // of its own, and a move would claim it packed.
  TStringList list;
  {
    const TStringList given = LinesOf(names);
    for (int i = 0; i < given.Count(); ++i) {
      const std::wstring path = IncludeTrailingBackslash(baseFolder) + given[i];
      // Each refused name takes one from the folder or the file count, by its trailing backslash,
      // so the dialog's caption matches what is left; if every name is refused, the call returns
      // false.
      if (!EntryNameRefused(path)) {
        list.Add(given[i]);
        continue;
      }
      (given[i].back() == L'\\' ? folderCount : fileCount) -= 1;
      ShowErrorBox(TOperationForm::ErrorText(ExcludeTrailingBackslash(path), ERROR_INVALID_NAME));
    }
    if (list.Count() == 0) return false;
  }
  uint8_t type = akZip;
  bool keepPaths = true, move = false, subFolders = true;
  int level = 4;
  std::wstring password;
  int64_t volume = 0;
  if (directAdd) {
    int64_t offset = 0;
    type = DetectArchiveType(archiveName, offset, false);
    if (type < akZip || type > akArj) return false;
  } else {
    TAddForm dlg(form);
    dlg.SetCaption(ArcFill(30115, std::to_wstring(fileCount), std::to_wstring(folderCount)));
    dlg.NameCombo->SetText(showFullName ? archiveName : FilePart(archiveName));
    // A name of a known archive type chooses the type; any other gets the chosen type's extension.
    const int before = dlg.TypeIndex();
    // NameComboChange may set the type from the name. If it did not, a name whose extension maps
    // to another type than the current one makes ArcTypeComboChange apply the chosen type's
    // extension.
    dlg.NameComboChange();
    if (dlg.TypeIndex() == before && !archiveName.empty()) {
      std::wstring ext = FilePart(archiveName);
      ext = ext.find(L'.') == std::wstring::npos ? L"" : UpperCase(ext.substr(ext.find_last_of(L'.') + 1));
      if (AddFormTypeOfExtension(ext) != std::max(0, before)) dlg.ArcTypeComboChange();
    }
    // Flag bit 0x20 pre-checks the move box.
    if (flags & 0x20) dlg.SetChecked(dlg.MoveCheck, true);
    if (ArcDialogShown) ArcDialogShown(dlg);
    if (dlg.ShowModal() != mrOk) return false;
    archiveName = Trim(dlg.NameCombo->Text());
    keepPaths = dlg.Checked(dlg.FullPathCheck);
    move = dlg.Checked(dlg.MoveCheck);
    subFolders = dlg.Checked(dlg.AddSubFolderCheck);
    password = dlg.PassEdit->Text();
    volume = dlg.GetVolumeSize();
    type = AddTypeCode(dlg.TypeIndex());
    // Method index 0..4 becomes level 4..0, so index 1 gives level 3.
    level = 4 - std::clamp(dlg.MethodIndex(), 0, 4);
  }
  if (type == akGz && !archiveName.empty()) {
    // A GZIP file that holds a TAR is added to as that TAR, everything it holds kept; a new one
    // named as a compressed TAR is made as one, whatever it gets.
    std::wstring full = archiveName;
    if (full.find(L'\\') == std::wstring::npos && full.find(L':') == std::wstring::npos)
      full = IncludeTrailingBackslash(baseFolder) + full;
    const DWORD attr = ufs::GetFileAttributesW(full.c_str());
    const bool exists = attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
    // One whose content cannot be told now is taken by its name: as a GZIP of one file it would
    // be replaced whole, as a TAR the add fails and leaves it as it is.
    auto file = exists ? OpenArcFile(full) : nullptr;
    bool known = false;
    const bool tar = file && GzipHoldsTar(*file, &known);
    if (tar || (!known && NamedAsPackedTar(full))) {
      type = akTar;
      // The TAR run gets a level of at least 1.
      level = std::max(level, 1);
    }
  }
  // For example, "notes.gz" with two files becomes "notes.TAR" at level 1, and a name without an
  // extension gets ".TAR" appended.
  if (type == akGz && (folderCount > 0 || list.Count() > 1)) {
    // A gzip file holds one file: more become a TAR compressed by gzip.
    size_t slash = archiveName.find_last_of(L"\\/"), dot = archiveName.find_last_of(L'.');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) archiveName.resize(dot);
    archiveName += L".TAR";
    type = akTar;
    level = 1;
  }
  if (archiveName.empty()) return false;
  // A bare name lies in baseFolder.
  if (archiveName.find(L'\\') == std::wstring::npos && archiveName.find(L':') == std::wstring::npos)
    archiveName = IncludeTrailingBackslash(baseFolder) + archiveName;
  {
    size_t slash = archiveName.find_last_of(L"\\/"), dot = archiveName.find_last_of(L'.');
    // A file part without a dot gets "." plus ArcTypeNames[type] appended.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
      archiveName += std::wstring(L".") + ArcTypeNames[type];
  }
  TArcForm arc(form);
  arc.Mode = 0;
  arc.Folder = IncludeTrailingBackslash(baseFolder);
  arc.ArchiveName = archiveName;
  arc.List = &list;
  arc.ArcType = type;
  arc.KeepPaths = keepPaths;
  arc.Move = move;
  arc.SubFolders = subFolders;
  arc.Level = level;
  arc.Password = password;
  arc.VolumeSize = volume;
  // Runs the add as a single modal run, with BeginRun and EndRun inside ExecuteModal.
  arc.ExecuteModal();
  archiveName = arc.ArchiveName;
  const uint8_t code = arc.Result;
  // Only codes not yet reported get the error box; pending messages run before it shows.
  if (code != 0 && code != arcErrorsShown && code != arcCancelled && code != arcProgramFailed) {
    Application().ProcessMessages();
    ShowErrorBox(GetArchiveErrorText(code));
  }
  return code == 0;
}

// Deletes the listed entries, ignoring the two int parameters. The window stays hidden, because
// ShownForWork gives false for mode 2.
bool DeleteFromArchive(TForm* form, std::wstring& archiveName, int, const std::wstring& names, uint8_t arcType, int) {
  TStringList list = LinesOf(names);
  TArcForm arc(form);
  arc.Mode = 2;
  arc.ArchiveName = archiveName;
  arc.ArcType = arcType;
  arc.List = &list;
  arc.ExecuteModal();
  const uint8_t code = arc.Result;
  if (code != 0 && code != arcErrorsShown && code != arcCancelled && code != arcProgramFailed)
    ShowErrorBox(GetArchiveErrorText(code));
  return code == 0;
}
