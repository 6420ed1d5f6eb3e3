#include "archive/layer/ArcCommands.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <set>
#include <tuple>

#include "archive/engine/zevBase.h"
#include "archive/layer/ArcDlg.h"
#include "archive/layer/ArcTree.h"
#include "fileops/CopyDlg.h"
#include "fileops/frmTgt.h"
#include "foldermgr/MCDBox.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "framework/FileIdentity.h"
#include "framework/FolderEnum.h"
#include "framework/Handles.h"
#include "framework/TextCompare.h"
#include "panels/Commands.h"
#include "panels/PanelView.h"
#include "panels/MFList.h"
#include "panels/PanelDrop.h"
#include "panels/ProcessDone.h"
#include "framework/UserFiles.h"

namespace {
THanArcTree* TreeOf(TMFList& list) { return dynamic_cast<THanArcTree*>(list.ArcTree); }

// The chosen entries of an archive view, as the archive stores them (folders with "\"), and
// their totals.
std::wstring ChosenEntries(TMFList& list, int64_t& bytes, int64_t& files) {
  std::wstring names;
  bytes = files = 0;
  THanArcTree* tree = TreeOf(list);
  for (int i : ItemsToProcess(list)) {
    const TFileBoxItem* item = list.GetItem(i);
    std::wstring path = (list.ArcPath.empty() ? L"" : list.ArcPath + L"\\") + list.ItemName(i);
    if (item->Kind == ikFolder) {
      int64_t count = 0;
      int64_t size = tree ? tree->GetFolderSize(path, count) : -1;
      if (size > 0) bytes += size;
      files += count;
      path += L"\\";
    } else {
      bytes += std::max<int64_t>(item->Size, 0);
      files += 1;
    }
    names += path + L"\r\n";
  }
  return names;
}

// A tree whose listing was stopped does not know every entry of a folder: deleting on its word
// could take entries nobody saw. The user is told; true when the tree is whole.
bool WholeListing(TMFList& list) {
  THanArcTree* tree = TreeOf(list);
  if (!tree || !tree->Partial) return true;
  ShowInfo(ArcFill(30301, list.Path + list.ArcFileName));
  return false;
}

// Every file the tree lists below the chosen entries is in the target (into, with "\"), where
// the extraction put it: the folder shown lost, the rest of the path kept, each name as the
// extraction writes it ("report." as "report", "CON.txt" as "_CON.txt"). Two listed files that
// landed on one file (names differing in letter case, a trailing dot or blank, a device's name
// beside its safe one) cannot both be there: one replaced the other, and the archive keeps
// them. The file system's own identity of each file decides that, not the text of its name. A
// file of another size than its entry's is not what the entry wrote (a file that stood there,
// the entry left out): the archive keeps it too.
bool EveryListedFileIsIn(THanArcTree& tree, TMFList& list, const std::wstring& into) {
  std::set<std::wstring> landed;
  std::set<std::tuple<DWORD, DWORD, DWORD>> identities;
  // size: the entry's, -1 for a folder.
  auto present = [&](const std::wstring& relative, int64_t size) {
    const std::wstring safe = TZipCommon::SafeRelativeName(relative);
    if (safe.empty()) return false;
    const std::wstring path = into + safe;
    TFileHandle h(ufs::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h || !FileIdentity(h.get(), info)) return false;
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder != (size < 0)) return false;
    if (!folder && ((static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) != size) return false;
    return landed.insert(LowerCase(path)).second &&
           identities.insert({info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow}).second;
  };
  for (int i : ItemsToProcess(list)) {
    const std::wstring name = list.ItemName(i);
    if (list.GetItem(i)->Kind != ikFolder) {
      if (!present(name, std::max<int64_t>(list.GetItem(i)->Size, 0))) return false;
      continue;
    }
    PHanNode top = tree.FindFolder((list.ArcPath.empty() ? L"" : list.ArcPath + L"\\") + name, false, 0);
    if (!top || !present(name, -1)) return false;
    std::vector<std::pair<PHanNode, std::wstring>> stack{{top, name + L"\\"}};
    while (!stack.empty()) {
      auto [node, folder] = stack.back();
      stack.pop_back();
      for (int k = 0; k < node->Children.Count(); ++k) {
        PHanNode child = static_cast<PHanNode>(node->Children.Get(k));
        const THanArcItem* item = THanArcTree::Item(child);
        if (item->Attributes & 0x10)
          stack.push_back({child, folder + item->Name + L"\\"});
        else if (!present(folder + item->Name, std::max<int64_t>(item->Size, 0)))
          return false;
      }
    }
  }
  return true;
}

void RereadBoth(TCommandHost& form) {
  if (TPanelView* p = form.ActivePanel()) p->Reread();
  if (TPanelView* p = form.OtherPanel()) p->Reread();
}

void Compress(TCommandHost& form, bool moveAfter) {
  TMFList* list = form.ActiveList();
  if (!list || list->InArchive) return;
  std::vector<int> picked = ItemsToProcess(*list);
  if (picked.empty()) return;
  std::wstring names;
  int folders = 0, files = 0;
  for (int i : picked) {
    const TFileBoxItem* item = list->GetItem(i);
    const bool folder = item->Kind == ikFolder;
    (folder ? folders : files) += 1;
    names += list->ItemName(i) + (folder ? L"\\" : L"") + L"\r\n";
  }
  // The archive is named after the one item, or after the folder that holds them.
  std::wstring name = picked.size() == 1 ? list->GetItem(picked[0])->Name
                                         : ExcludeTrailingBackslash(list->Path);
  name = name.substr(name.find_last_of(L"\\:") == std::wstring::npos ? 0 : name.find_last_of(L"\\:") + 1);
  if (name.empty()) name = L"Archive";
  bool f1 = false, f2 = false;
  std::wstring archive = name;
  // What was packed is no longer chosen, as after a copy; a name refused (a device's) stays so.
  if (AddToArchive(form.OwnerForm(), archive, folders, files, names, false, list->Path, false, moveAfter ? 0x20 : 0,
                   f1, f2))
    for (int i : picked)
      if (!EntryNameRefused(IncludeTrailingBackslash(list->Path) + list->ItemName(i))) list->SetSelected(i, false);
  RereadBoth(form);
}

void Extract(TCommandHost& form) {
  TMFList* list = form.ActiveList();
  if (!list) return;
  TMFList* other = form.TwoPanels() ? form.OtherList() : nullptr;
  std::wstring result = other && !other->InArchive ? other->Path : L"";
  bool chooser = false, changed = false;
  const uint8_t flags = Options.NoExtractDialog ? 6 : 0;
  if (list->InArchive) {
    THanArcTree* tree = TreeOf(*list);
    if (!tree) return;
    int64_t bytes = 0, files = 0;
    std::wstring names = ChosenEntries(*list, bytes, files);
    if (names.empty()) return;
    ExtractArchives(form.OwnerForm(), list->Path, result, true, false, chooser, changed, names, flags, list->ArcFileName,
                    list->ArcPath, tree->ArcType, tree->StartOffset, bytes, files, L"", nullptr, list->DiskPath());
  } else {
    std::wstring names;
    for (int i : ItemsToProcess(*list))
      if (list->GetItem(i)->Kind != ikFolder) names += list->ItemName(i) + L"\r\n";
    if (names.empty()) return;
    ExtractArchives(form.OwnerForm(), list->Path, result, false, false, chooser, changed, names, flags, L"", L"", 0, 0, -1, -1,
                    L"");
  }
  RereadBoth(form);
}

// Opens the archive again and returns to the folder the panel showed, so that the panel lists
// what the archive now really holds.
void ReopenArchive(TMFList& list) {
  const std::wstring file = list.Path + list.ArcFileName, inner = list.ArcPath;
  const int focus = list.ItemIndex;
  if (!list.OpenArchive(file)) {
    list.CloseArchive();
    return;
  }
  size_t start = 0;
  while (start < inner.size()) {
    size_t slash = inner.find(L'\\', start);
    if (slash == std::wstring::npos) slash = inner.size();
    if (!list.ChangeArchiveFolder(inner.substr(start, slash - start))) break;
    start = slash + 1;
  }
  if (focus >= 0 && list.GetItem(focus)) list.ItemIndex = focus;
}

void DeleteInside(TCommandHost& form) {
  TMFList* list = form.ActiveList();
  THanArcTree* tree = list ? TreeOf(*list) : nullptr;
  // An inner archive is a copy: a delete in it would reach nothing.
  if (!tree || list->InnerArchive()) return;
  int64_t bytes = 0, files = 0;
  std::wstring names = ChosenEntries(*list, bytes, files);
  if (names.empty() || !WholeListing(*list)) return;
  if (!AskYesNo(LoadMessageText(10803), false)) return;
  std::wstring archive = list->Path + list->ArcFileName;
  DeleteFromArchive(form.OwnerForm(), archive, 0, names, tree->ArcType, 0);
  ReopenArchive(*list);
  if (TPanelView* p = form.ActivePanel()) p->Reread();
}

// The other panel's folder as a copy's target: a folder panel beside this one.
TMFList* OtherFolderList(TCommandHost& form) {
  TMFList* other = form.TwoPanels() ? form.OtherList() : nullptr;
  return other && other != form.ActiveList() && !other->InArchive && !other->Path.empty() ? other : nullptr;
}

// The other panel shows an archive that takes files: a copy there adds to it.
TMFList* OtherArchiveList(TCommandHost& form) {
  TMFList* other = form.TwoPanels() ? form.OtherList() : nullptr;
  return other && other != form.ActiveList() && other->InArchive ? other : nullptr;
}

void CopyOrMoveOut(TCommandHost& form, bool move) {
  TMFList* list = form.ActiveList();
  if (!list || (move && !WholeListing(*list))) return;
  std::wstring target;
  if (TMFList* other = OtherFolderList(form)) {
    target = other->Path;
  } else {
    // One panel: the target is asked, as for a folder's items.
    const std::wstring word = LoadMessageText(move ? 4114 : 4113);
    std::wstring history;
    Options.GetHistoryText(hkTARGET, history);
    if (!SelectTargetPath(ArcFill(10502, word), ArcFill(10502, word), history, list->DiskPath(),
                          target) ||
        Trim(target).empty())
      return;
    target = Trim(target);
    Options.AddHistory(hkTARGET, target);
  }
  std::wstring chosen;
  for (int i : ItemsToProcess(*list)) chosen += (chosen.empty() ? L"" : L"\r") + list->ItemName(i);
  const bool complete = CopyEntriesOut(form.OwnerForm(), *list, target, move);
  if (move) {
    if (TPanelView* p = form.ActivePanel()) p->Reread();
  } else if (complete) {
    // What was copied is no longer chosen, as after a copy between folders.
    TProcessDoneUnSelect unselect;
    unselect.FileList = list;
    unselect.LoadNames(chosen);
    unselect.Execute();
  }
  if (TPanelView* p = form.OtherPanel()) p->Reread();
}

// F5 from a folder onto an archive view beside it: the chosen items go into that archive.
void CopyInto(TCommandHost& form, TMFList& archive) {
  TMFList* list = form.ActiveList();
  if (!list) return;
  std::vector<std::wstring> files;
  for (int i : ItemsToProcess(*list)) files.push_back(list->Path + list->ItemName(i));
  AddDroppedToArchive(form.OwnerForm(), archive, files);
  if (TPanelView* p = form.OtherPanel()) p->Reread();
  if (TPanelView* p = form.ActivePanel()) p->Reread();
}

// The program bound to viewing and editing gets a copy of the entry, not a name beside the archive.
void RunOnEntryCopy(TCommandHost& form, const wchar_t* program) {
  TMFList* list = form.ActiveList();
  std::wstring file;
  if (!list || !ExtractEntryCopy(form.OwnerForm(), *list, list->ItemIndex, file)) {
    MessageBeep(MB_OK);
    return;
  }
  const std::wstring folder = ExtractParentDir(file);
  ShellExecuteW(form.OwnerWindow(), nullptr, program, QuoteIfSpaces(file).c_str(), folder.c_str(), SW_SHOWNORMAL);
}

// Wraps a command of the table: inside an archive view (or towards one) the archive's own way,
// elsewhere whatever handled it before.
void Override(int tag, std::function<bool(TCommandHost&, TShiftState)> run, std::function<int(TCommandHost&)> enabled) {
  const TCommandRow* row = FindCommand(tag);
  TCommandHandler previous = row ? row->Run : nullptr;
  TCommandTest previousEnabled = row ? row->Enabled : nullptr;
  RegisterCommand(
      tag,
      [previous, run](TCommandHost& form, TShiftState shift) {
        if (run(form, shift)) return;
        if (previous) previous(form, shift);
      },
      [previousEnabled, enabled](TCommandHost& form) {
        const int state = enabled(form);  // 1 enabled, 0 disabled, -1 as before
        if (state >= 0) return state == 1;
        return previousEnabled ? previousEnabled(form) : true;
      });
}
}  // namespace

void InstallArchiveCommands() {
  // An extraction's target chooser is the folder manager's.
  ExtractTargetChooser = SelectFolderDialog;
  // Drags out of an archive view extract at the drop; drops into one add to the archive.
  ArchiveTakesFiles = [](TMFList& list) { return ArchiveViewTakesFiles(list); };
  ArchiveDragHook = [](TCommandHost& host, TMFList& list, std::vector<std::wstring>& files,
                       std::function<bool()>& extract, std::function<void()>& finish) {
    auto job = std::make_shared<TArchiveDragJob>();
    if (!PlanArchiveDrag(list, *job, host.OwnerForm())) {
      FinishArchiveDrag(*job);
      return false;
    }
    files = job->Files;
    extract = [job, owner = host.OwnerForm()] { return RunArchiveDrag(owner, *job); };
    finish = [job] { FinishArchiveDrag(*job); };
    return true;
  };
  ArchiveDropHook = [](TCommandHost& host, TMFList& list, const TStringList& files) {
    std::vector<std::wstring> paths;
    for (int i = 0; i < files.Count(); ++i) paths.push_back(files[i]);
    return AddDroppedToArchive(host.OwnerForm(), list, paths);
  };
  // Copies of entries edited in other programs are settled as their list leaves the archive.
  ArchiveLeaveHook = [](TMFList& list) { SettleEntryCopies(Application().MainForm, &list); };
  // Copy and move: out of an archive view into a folder; a copy from a folder into an archive
  // view beside it adds to that archive, where its format can be written.
  for (bool move : {false, true}) {
    Override(
        move ? 1002 : 1001,
        [move](TCommandHost& form, TShiftState) {
          TMFList* list = form.ActiveList();
          if (!list) return false;
          if (list->InArchive) {
            CopyOrMoveOut(form, move);
            return true;
          }
          if (TMFList* archive = OtherArchiveList(form)) {
            if (!move) CopyInto(form, *archive);
            return true;
          }
          return false;
        },
        [move](TCommandHost& form) {
          TMFList* list = form.ActiveList();
          if (!list) return -1;
          if (list->InArchive) return !ItemsToProcess(*list).empty() && (!move || ArchiveViewTakesFiles(*list)) ? 1 : 0;
          if (TMFList* archive = OtherArchiveList(form))
            return !move && !ItemsToProcess(*list).empty() && ArchiveViewTakesFiles(*archive) ? 1 : 0;
          return -1;
        });
  }
  // View and edit: a copy of the entry.
  for (int tag : {1501, 1502})
    Override(
        tag,
        [](TCommandHost& form, TShiftState) {
          TMFList* list = form.ActiveList();
          if (!list || !list->InArchive) return false;
          RunOnEntryCopy(form, L"notepad.exe");
          return true;
        },
        [](TCommandHost&) { return -1; });
  RegisterCommand(7001, [](TCommandHost& form, TShiftState) { Compress(form, false); });
  RegisterCommand(7002, [](TCommandHost& form, TShiftState) { Compress(form, true); });
  RegisterCommand(7003, [](TCommandHost& form, TShiftState) { Extract(form); });
  // Delete: inside an archive the archive's entries; elsewhere whatever handled it before.
  Override(
      1003,
      [](TCommandHost& form, TShiftState) {
        TMFList* list = form.ActiveList();
        if (!list || !list->InArchive) return false;
        DeleteInside(form);
        return true;
      },
      [](TCommandHost& form) {
        TMFList* list = form.ActiveList();
        if (!list || !list->InArchive) return -1;
        return !ItemsToProcess(*list).empty() && !list->InnerArchive() ? 1 : 0;
      });
}

namespace {
// The folder of the last drag out of an archive: kept while a target may still copy from it,
// removed when the next drag is planned (and with the work folder at shut-down).
std::wstring& LastDragFolder() {
  static std::wstring folder;
  return folder;
}

void RemoveScratchFolder(const std::wstring& folder) {
  if (folder.empty()) return;
  EmptyWorkFolder(folder, WorkFolder);
  ufs::RemoveDirectoryW(folder.c_str());
}

// A copy of an entry handed to a program: where it lies and where it would go back to.
struct TEntryCopy {
  const TMFList* List = nullptr;  // the list it was taken from (compared, never used)
  std::wstring Folder;            // its folder in the scratch folder, without trailing "\"
  std::wstring Archive, InnerFolder;
  bool Writable = false;          // the archive takes files back
  bool Kept = false;              // the user has been told it is kept: not asked again
  bool Drag = false;              // a drag's: its files lie below their paths in the archive
  bool Encrypted = false;         // an entry it came from was encrypted: put back, it would not be
};

// An entry of the names (in the folder the list shows) is stored encrypted.
bool AnyEncrypted(TMFList& list, THanArcTree& tree, const std::vector<std::wstring>& names) {
  ArcInfoRec item;
  if (!tree.OpenFolder(list.ArcPath, item)) return false;
  while (tree.NextEntry(item))
    for (const std::wstring& n : names)
      if ((item.Flags & aifEncrypted) && SameTextI(item.Name, n)) return true;
  return false;
}

std::vector<TEntryCopy>& EntryCopies() {
  static std::vector<TEntryCopy> copies;
  return copies;
}

bool SettleCopy(TForm* owner, TEntryCopy& c, bool removeUnchanged, bool atEnd, std::vector<std::wstring>& held);

// The copy handed out in the folder settled now (the folder of an earlier drag, when the next
// one begins): removed when nothing in it changed, asked about when it did.
void SettleCopyIn(TForm* owner, const std::wstring& folder) {
  auto& copies = EntryCopies();
  std::vector<std::wstring> held;
  for (size_t i = 0; i < copies.size(); ++i) {
    if (!SamePath(copies[i].Folder, folder)) continue;
    if (copies[i].Kept || SettleCopy(owner, copies[i], true, false, held))
      copies.erase(copies.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
  // A folder no copy was recorded for holds nothing of the user's.
  RemoveScratchFolder(folder);
}
}  // namespace

bool PlanArchiveDrag(TMFList& list, TArchiveDragJob& job, TForm* owner) {
  job = TArchiveDragJob{};
  THanArcTree* tree = list.InArchive ? TreeOf(list) : nullptr;
  if (!tree || WorkFolder.empty()) return false;
  job.Names = ChosenEntries(list, job.Bytes, job.Count);
  if (job.Names.empty()) return false;
  if (!LastDragFolder().empty()) SettleCopyIn(owner ? owner : Application().MainForm, LastDragFolder());
  LastDragFolder().clear();
  const std::wstring base = IncludeTrailingBackslash(WorkFolder);
  ufs::CreateDirectoryW(base.c_str(), nullptr);
  job.Folder = base + MakeUniqueFileName(base, L"_drag", false);
  if (!ufs::CreateDirectoryW(job.Folder.c_str(), nullptr)) return false;
  LastDragFolder() = job.Folder;
  job.ArchiveFolder = list.Path;
  job.ArchiveFileName = list.ArcFileName;
  job.InnerFolder = list.ArcPath;
  job.ArcType = tree->ArcType;
  job.StartOffset = tree->StartOffset;
  job.List = &list;
  // The drag's files lie below their whole paths in the archive: they are shown below its top.
  job.From = list.ArchiveDisplayPath();
  if (!list.ArcPath.empty() && job.From.size() > list.ArcPath.size() + 1) job.From.resize(job.From.size() - list.ArcPath.size() - 1);
  std::vector<std::wstring> shownNames;
  for (int i : ItemsToProcess(list)) shownNames.push_back(list.ItemName(i));
  job.Encrypted = AnyEncrypted(list, *tree, shownNames);
  job.Writable = ArchiveViewTakesFiles(list);
  // Paths are kept, so a dragged entry lies below the inner folder it is shown in.
  const std::wstring inner = IncludeTrailingBackslash(job.Folder) + (job.InnerFolder.empty() ? L"" : job.InnerFolder + L"\\");
  for (int i : ItemsToProcess(list)) job.Files.push_back(inner + list.ItemName(i));
  return !job.Files.empty();
}

bool RunArchiveDrag(TForm* owner, TArchiveDragJob& job) {
  if (job.Files.empty() || job.Extracted) return job.Extracted;
  job.Extracted = true;
  std::wstring result;
  bool chooser = false, changed = false;
  if (!ExtractArchives(owner, job.ArchiveFolder, result, true, false, chooser, changed, job.Names, 9 | efKeepPaths,
                       job.ArchiveFileName, job.InnerFolder, job.ArcType, job.StartOffset, job.Bytes, job.Count,
                       job.Folder))
    return false;
  for (const auto& f : job.Files)
    if (ufs::GetFileAttributesW(f.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  // A target may be a program that edits the files where they lie: each is known from now on
  // as a copy handed out is, so that no edit goes with the folder.
  TEntryCopyRecord record;
  record.From = job.From;
  record.Archive = job.ArchiveFileName;
  TFolderEnum walk(IncludeTrailingBackslash(job.Folder), TFolderEnum::Recursive);
  for (const WIN32_FIND_DATAW& fd : walk) {
    (void)fd;
    if (walk.IsFolder()) continue;
    if (record.Name.empty())
      record.Name = walk.RelativeName();
    else
      record.More.push_back({walk.RelativeName()});
  }
  if (record.Name.empty()) return true;  // folders only: nothing to edit
  // Files whose record cannot be written could not be told apart from untouched ones at the
  // end: they are not handed out.
  if (!WriteEntryCopyRecord(job.Folder, record)) return false;
  TEntryCopy copy;
  copy.List = job.List;
  copy.Folder = job.Folder;
  copy.Archive = job.ArchiveFolder + job.ArchiveFileName;
  copy.Writable = job.Writable;
  copy.Drag = true;
  copy.Encrypted = job.Encrypted;
  EntryCopies().push_back(std::move(copy));
  return true;
}

void FinishArchiveDrag(TArchiveDragJob& job) {
  if (job.Extracted || job.Folder.empty()) return;
  RemoveScratchFolder(job.Folder);
  if (SamePath(LastDragFolder(), job.Folder)) LastDragFolder().clear();
}

bool ExtractForDrag(TForm* owner, TMFList& list, std::vector<std::wstring>& files) {
  files.clear();
  TArchiveDragJob job;
  if (!PlanArchiveDrag(list, job, owner)) return false;
  if (!RunArchiveDrag(owner, job)) {
    FinishArchiveDrag(job);
    return false;
  }
  files = job.Files;
  return true;
}

bool ArchiveViewTakesFiles(TMFList& list) {
  THanArcTree* tree = list.InArchive ? TreeOf(list) : nullptr;
  // The formats an archive is added to in place (the others are only written whole). An
  // archive opened from inside another is a copy: what it took would never reach the outer
  // archive, so it is read-only whatever its format.
  return tree && !list.InnerArchive() && tree->ArcType >= akZip && tree->ArcType <= akArj;
}

namespace {
// Files and folders (full names, all present) added to the archive below its inner folder
// (empty: the top), without a dialog, replacing entries of the same names.
bool AddFilesBelow(TForm* owner, const std::wstring& archivePath, const std::wstring& innerFolder,
                   const std::vector<std::wstring>& present) {
  std::wstring base = IncludeTrailingBackslash(ExtractParentDir(present[0]));
  bool oneFolder = true;
  for (const auto& f : present)
    if (!SamePath(IncludeTrailingBackslash(ExtractParentDir(f)), base)) oneFolder = false;
  // The names stored are relative to the base folder. Files from one folder added to the top
  // are taken where they are; otherwise they are first copied into a scratch folder laid out
  // as the archive's inner folder, so that they land in the folder the view shows.
  std::wstring stage;
  const std::wstring inner = innerFolder.empty() ? L"" : innerFolder + L"\\";
  if (!oneFolder || !inner.empty()) {
    const std::wstring work = IncludeTrailingBackslash(WorkFolder);
    ufs::CreateDirectoryW(work.c_str(), nullptr);
    stage = work + MakeUniqueFileName(work, L"_add", false);
    const std::wstring into = ExcludeTrailingBackslash(stage + L"\\" + inner);
    if (ufs::SHCreateDirectoryExW(nullptr, into.c_str(), nullptr) != ERROR_SUCCESS) return false;
    std::wstring from;
    for (const auto& f : present) from += f + L'\0';
    from += L'\0';
    const std::wstring to = into + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_COPY;
    op.pFrom = from.c_str();
    op.pTo = to.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
    if (ufs::SHFileOperationW(&op) != 0 || op.fAnyOperationsAborted) {
      RemoveScratchFolder(stage);
      return false;
    }
    base = IncludeTrailingBackslash(stage);
  }
  std::wstring names;
  int folderCount = 0, fileCount = 0;
  for (const auto& f : present) {
    const std::wstring name = f.substr(f.find_last_of(L'\\') + 1);
    const bool folder = (ufs::GetFileAttributesW(f.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
    (folder ? folderCount : fileCount) += 1;
    names += inner + name + (folder ? L"\\" : L"") + L"\r\n";
  }
  std::wstring archive = archivePath;
  bool f1 = false, f2 = false;
  const bool added = AddToArchive(owner, archive, folderCount, fileCount, names, false, base, true, 0, f1, f2);
  RemoveScratchFolder(stage);
  return added;
}
}  // namespace

bool AddDroppedToArchive(TForm* owner, TMFList& list, const std::vector<std::wstring>& files) {
  if (!ArchiveViewTakesFiles(list) || files.empty()) return false;
  std::vector<std::wstring> present;
  for (const auto& f : files) {
    // A whole drive, or what is gone by now, is passed over.
    if (f.empty() || IsPathRoot(f) || ufs::GetFileAttributesW(f.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    present.push_back(ExcludeTrailingBackslash(f));
  }
  if (present.empty()) return false;
  const bool added = AddFilesBelow(owner, list.Path + list.ArcFileName, list.ArcPath, present);
  ReopenArchive(list);
  return added;
}

bool CopyEntriesOut(TForm* owner, TMFList& list, const std::wstring& target, bool move) {
  THanArcTree* tree = list.InArchive ? TreeOf(list) : nullptr;
  if (!tree || Trim(target).empty()) return false;
  int64_t bytes = 0, files = 0;
  const std::wstring names = ChosenEntries(list, bytes, files);
  if (names.empty() || (move && !WholeListing(list))) return false;
  std::wstring result;
  bool chooser = false, changed = false;
  TExtractOutcome outcome;
  // A move reads the archive to its end: a count that fell short of the entries chosen must not
  // end the extraction as if it were complete.
  ExtractArchives(owner, list.Path, result, true, false, chooser, changed, names,
                  efKeepPaths | efFromInnerFolder | (move ? efWholeRun : 0), list.ArcFileName, list.ArcPath,
                  tree->ArcType, tree->StartOffset, bytes, files, target, &outcome);
  const bool complete = outcome.Code == 0;
  if (!move) return complete;
  std::wstring archive = list.Path + list.ArcFileName;
  // Every file listed below the chosen entries must now be in the target before any leaves the
  // archive; a move that leaves them there says so.
  const bool whole = complete && outcome.FilesKept == 0 && ArchiveViewTakesFiles(list) &&
                     EveryListedFileIsIn(*tree, list, IncludeTrailingBackslash(target));
  if (!whole) {
    ShowInfo(ArcFill(30261, archive));
    return complete;
  }
  DeleteFromArchive(owner, archive, 0, names, tree->ArcType, 0);
  ReopenArchive(list);
  return complete;
}

bool ExtractEntryCopy(TForm* owner, TMFList& list, int index, std::wstring& file) {
  file.clear();
  THanArcTree* tree = list.InArchive ? TreeOf(list) : nullptr;
  const TFileBoxItem* item = index >= 0 ? list.GetItem(index) : nullptr;
  if (!tree || !item || item->Kind != ikFile || WorkFolder.empty()) return false;
  const std::wstring name = list.ItemName(index);
  // A name from the archive that would leave the folder is never used.
  if (name.empty() || name == L"." || name == L".." || name.find_first_of(L"\\/:") != std::wstring::npos) return false;
  const std::wstring base = IncludeTrailingBackslash(WorkFolder);
  ufs::CreateDirectoryW(base.c_str(), nullptr);
  // Each copy in a folder of its own: a program may still hold an earlier one open.
  const std::wstring folder = base + MakeUniqueFileName(base, L"_open", false);
  if (!ufs::CreateDirectoryW(folder.c_str(), nullptr)) return false;
  const std::wstring entry = (list.ArcPath.empty() ? L"" : list.ArcPath + L"\\") + name;
  std::wstring result;
  bool chooser = false, changed = false;
  if (!ExtractArchives(owner, list.Path, result, true, false, chooser, changed, entry + L"\r\n",
                       efKeepPaths | efOverwrite | efFromInnerFolder, list.ArcFileName, list.ArcPath, tree->ArcType,
                       tree->StartOffset, std::max<int64_t>(item->Size, 0), 1, folder)) {
    RemoveScratchFolder(folder);
    return false;
  }
  file = IncludeTrailingBackslash(folder) + name;
  if (ufs::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  // Known from now on with its size and time, here and in the record beside its folder (which
  // a later start reads when this run ends without settling it).
  TEntryCopyRecord record;
  record.Name = name;
  record.From = list.ArchiveDisplayPath() + name;
  record.Archive = list.ArcFileName;
  // A copy whose record cannot be written could not be told apart from an untouched one at the
  // end: it is not handed out.
  if (!WriteEntryCopyRecord(folder, record)) {
    RemoveScratchFolder(folder);
    file.clear();
    return false;
  }
  TEntryCopy copy;
  copy.List = &list;
  copy.Folder = folder;
  copy.Archive = list.Path + list.ArcFileName;
  copy.InnerFolder = list.ArcPath;
  copy.Writable = ArchiveViewTakesFiles(list);
  copy.Encrypted = AnyEncrypted(list, *tree, {name});
  EntryCopies().push_back(std::move(copy));
  return true;
}

bool TellReadOnlyInnerArchive(TCommandHost& form, int tag) {
  TMFList* list = form.ActiveList();
  if (!list) return false;
  bool inner = false;
  if (list->InArchive)
    inner = list->InnerArchive() && (tag == 1002 || tag == 1003 || tag == 1004);
  else if (TMFList* other = OtherArchiveList(form))
    inner = other->InnerArchive() && (tag == 1001 || tag == 1002);
  if (inner) ShowInfo(LoadMessageText(30645));
  return inner;
}

namespace {
std::wstring Lines(const std::wstring& folder, const std::vector<std::wstring>& names) {
  std::wstring text;
  for (const std::wstring& n : names) text += (text.empty() ? L"" : L"\r") + (L"<P>" + IncludeTrailingBackslash(folder) + n + L"<>");
  return text;
}

// Puts the changed files of a copy back into its archive, in the place they came from.
bool PutCopyBack(TForm* owner, const TEntryCopy& c, const TEntryCopyRecord& record, const std::vector<std::wstring>& names) {
  const std::wstring base = IncludeTrailingBackslash(c.Folder);
  // The edit goes in under a date of its own: a program may have set the time back to the
  // entry's, and the entry would then look as old as the one it replaces. The file is dated
  // now, or just past the entry's date when that is near. (Its bytes decide whether it goes in.)
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  const uint64_t now = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  for (const std::wstring& n : names) {
    uint64_t was = record.Time;
    for (const TEntryCopyFile& f : record.More)
      if (f.Name == n) was = f.Time;
    constexpr uint64_t kApart = 40000000ull;  // four seconds: two dates the add tells apart
    const uint64_t time = now > was + kApart || now + kApart < was ? now : was + kApart;
    const FILETIME stamp{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    const TFileHandle file(ufs::CreateFileW((base + n).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    if (file) SetFileTime(file.get(), nullptr, nullptr, &stamp);
  }
  if (!c.Drag) {
    std::vector<std::wstring> files;
    for (const std::wstring& n : names) files.push_back(base + n);
    return AddFilesBelow(owner, c.Archive, c.InnerFolder, files);
  }
  // A drag's files lie below the paths they have in the archive.
  std::wstring list;
  for (const std::wstring& n : names) list += n + L"\r\n";
  std::wstring archive = c.Archive;
  bool f1 = false, f2 = false;
  return AddToArchive(owner, archive, 0, static_cast<int>(names.size()), list, false, base, true, 0, f1, f2);
}

// Settles one copy: a changed one is asked about (put back, or kept and told where), what a
// program left beside it is kept and named. True when the copy needs no more watching.
// removeUnchanged: an unchanged copy goes now (unless a program holds it open); atEnd: an
// unchanged one held open is listed in held.
bool SettleCopy(TForm* owner, TEntryCopy& c, bool removeUnchanged, bool atEnd, std::vector<std::wstring>& held) {
  TEntryCopyRecord record;
  // A copy whose record is gone (an inner archive's copy goes with its view) needs nothing.
  if (!ReadEntryCopyRecord(c.Folder, record)) return true;
  TEntryCopyState state = EntryCopyState(c.Folder, record);
  if (state.Unchanged()) {
    if (removeUnchanged && RemoveEntryCopy(c.Folder, WorkFolder)) return true;
    if (atEnd && EntryCopyHeld(c.Folder)) held.push_back(IncludeTrailingBackslash(c.Folder) + record.Name);
    // Before the end the program may still change it.
    return atEnd;
  }
  // A drag's record names the archive; its one changed file is named below it.
  const std::wstring shown = c.Drag && state.Changed.size() == 1 ? record.From + state.Changed[0] : record.From;
  // An archive that is gone meanwhile (renamed, moved) is not made anew around the copy.
  if (c.Writable && ufs::GetFileAttributesW(c.Archive.c_str()) == INVALID_FILE_ATTRIBUTES) c.Writable = false;
  bool putBack = false, asked = false;
  if (!state.Changed.empty() && c.Writable) {
    asked = true;
    const std::wstring changed = Lines(c.Folder, state.Changed);
    const std::wstring changedBare = state.Changed.size() == 1 ? IncludeTrailingBackslash(c.Folder) + state.Changed[0] : changed;
    std::wstring question = state.Others.empty() && state.Changed.size() == 1
                                ? FormatMessageText(30641, {shown, changedBare})
                                : FormatMessageText(30650, {shown, changed, Lines(c.Folder, state.Others)});
    // The add stores what it is given as it is: the user hears that before saying yes.
    if (c.Encrypted) question += L"\r\r" + LoadMessageText(30655);
    if (AskYesNo(question, true)) {
      if (PutCopyBack(owner, c, record, state.Changed)) {
        // In the archive now: those files count as unchanged again from here on.
        if (std::find(state.Changed.begin(), state.Changed.end(), record.Name) != state.Changed.end()) record.Time = 0;
        for (TEntryCopyFile& f : record.More)
          if (std::find(state.Changed.begin(), state.Changed.end(), f.Name) != state.Changed.end()) f.Time = 0;
        putBack = WriteEntryCopyRecord(c.Folder, record);
        if (putBack) ReadEntryCopyRecord(c.Folder, record);
      }
      if (!putBack) ShowErrorBox(FormatMessageText(30643, {shown, changedBare}));
    }
  }
  if (putBack && state.Others.empty()) return atEnd;
  // What stays is the user's: out of the temporary folder, into one of the user's own.
  const std::wstring before = IncludeTrailingBackslash(c.Folder);
  const std::wstring now = MoveKeptCopy(c.Folder, record);
  std::vector<std::wstring> kept = putBack ? std::vector<std::wstring>{} : state.Changed;
  kept.insert(kept.end(), state.Others.begin(), state.Others.end());
  if (state.Others.empty() && kept.size() == 1 && (asked || !c.Writable || state.Changed.size() == 1))
    ShowInfo(FormatMessageText(c.Writable || asked ? 30642 : 30644, {shown, now + kept[0]}));
  else
    ShowInfo(FormatMessageText(30651, {shown, now, Lines(ExcludeTrailingBackslash(now), kept)}));
  c.Kept = true;
  if (!SamePath(now, before)) return true;  // moved: its record went with the move
  record.Told = true;
  WriteEntryCopyRecord(c.Folder, record);
  return false;
}
}  // namespace

void SettleEntryCopies(TForm* owner, const TMFList* list) {
  auto& copies = EntryCopies();
  std::vector<std::wstring> held;
  for (size_t i = 0; i < copies.size();) {
    TEntryCopy& c = copies[i];
    if ((list && c.List != list) || c.Kept) {
      ++i;
      continue;
    }
    if (SettleCopy(owner, c, false, !list, held))
      copies.erase(copies.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  // Copies a program still holds open cannot go at the end: they stay, with their records, for
  // the next start to settle.
  if (!held.empty()) {
    std::wstring names;
    for (const std::wstring& h : held) names += (names.empty() ? L"" : L"\r") + (L"<P>" + h + L"<>");
    ShowInfo(FormatMessageText(30652, {names}));
  }
}
