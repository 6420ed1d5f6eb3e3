#include "mainwin/SmallCommands.h"

#include <windows.h>

#include <algorithm>

#include "archive/layer/ArcTree.h"
#include "fileops/OpForm.h"
#include "fileops/SplitFormat.h"
#include "foundation/FileIO.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "foundation/WaitDlg.h"
#include "framework/FolderEnum.h"
#include "framework/NumberText.h"
#include "framework/Forms.h"
#include "mainwin/FilePanel.h"
#include "panels/Commands.h"
#include "panels/FileWin.h"
#include "panels/HanFileBox.h"
#include "panels/ItemSearch.h"
#include "panels/MDescMan.h"
#include "panels/MFList.h"

std::function<void(TWaitingModalForm& wait)> OnFolderSizeWait;

namespace {
const TFileBoxItem* FocusedItem(TMFList& list) {
  return list.ItemIndex >= 0 && list.ItemIndex < list.Count() ? list.GetItem(list.ItemIndex) : nullptr;
}

// Repaints the panel and lets the menu and the status line follow.
void ShowChanges(TCommandHost& host) {
  if (TPanelView* p = host.ActivePanel()) p->Invalidate();
  host.UpdateCommandStates();
}

// Moves the focus as the file box does it, so that the item scrolls into view.
void FocusItem(TCommandHost& host, int index) {
  TPanelView* panel = host.ActivePanel();
  if (auto* file = dynamic_cast<TFilePanel*>(panel)) {
    file->Win().Box().MoveFocus(index);
  } else if (panel) {
    panel->List().ItemIndex = index;
  }
  ShowChanges(host);
}

// ---- Descriptions ----

void EditDescription(TCommandHost& host) {
  TMFList* list = host.ActiveList();
  const TFileBoxItem* item = list ? FocusedItem(*list) : nullptr;
  if (!item || !list->Selectable(list->ItemIndex) || list->InArchive) {
    MessageBeep(MB_OK);
    return;
  }
  const std::wstring name = list->ItemName(list->ItemIndex), shortName = item->ShortName;
  std::wstring text;
  {
    THanDescMan descs(list->Path);
    descs.GetDescription(name, shortName, text);
  }
  if (!AskOkCancel(LoadMessageText(3209), FormatMessageText(3104, {name}), L"", text, L"", false)) return;
  {
    // Written beside the old file and swapped in; a file that cannot be replaced is told.
    THanDescMan descs(list->Path);
    descs.SetDescription(name, shortName, text);
    if (descs.Modified && !descs.Save()) ShowErrorBox(FormatMessageText(3109, {descs.FileName()}));
  }
  host.ActivePanel()->Reread();
  ShowChanges(host);
}

void DeleteAllDescriptions(TCommandHost& host) {
  TMFList* list = host.ActiveList();
  if (!list || list->InArchive || list->Path.empty()) {
    MessageBeep(MB_OK);
    return;
  }
  const std::wstring folder = ExcludeTrailingBackslashKeepRoot(list->Path);
  THanDescMan descs(list->Path);
  if (descs.Count() == 0) {
    MessageBeep(MB_OK);
    return;
  }
  if (!AskYesNo(FormatMessageText(3105, {folder}), false)) return;
  // Saving an empty list takes the file away.
  descs.Clear();
  descs.Modified = true;
  if (!descs.Save()) ShowErrorBox(FormatMessageText(3109, {descs.FileName()}));
  host.ActivePanel()->Reread();
  ShowChanges(host);
}

// ---- List files ----

// The name a list file gets in the panel's folder unless the user gives another.
constexpr const wchar_t* DefaultListFileName = L"FILELIST.TXT";

void MakeListFile(TCommandHost& host, bool chosenOnly) {
  TMFList* list = host.ActiveList();
  if (!list || list->Path.empty()) {
    MessageBeep(MB_OK);
    return;
  }
  std::wstring fileName = DefaultListFileName;
  const TCommandRow* row = FindCommand(chosenOnly ? 1302 : 1301);
  const std::wstring title = row ? PlainCaption(row->Caption()) : std::wstring();
  // Beside the archive in an archive view; for an archive opened inside another, the folder on
  // disk (the scratch folder of its copy is removed when the panel leaves it).
  const std::wstring folder = list->DiskPath();
  if (!AskOkCancel(title, FormatMessageText(3106, {folder}), L"", fileName, L"", false)) return;
  fileName = Trim(fileName);
  // The list goes into the panel's folder (beside the archive in an archive view), nowhere else.
  if (fileName.find_first_not_of(L'.') == std::wstring::npos ||
      fileName.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos) {
    MessageBeep(MB_ICONHAND);
    return;
  }
  const std::wstring path = folder + fileName;
  const std::vector<std::wstring> names = ListFileNames(*list, chosenOnly, list->InArchive ? L"" : fileName);
  if (names.empty()) {
    MessageBeep(MB_OK);
    return;
  }
  if (PathExistsAny(path) && !AskYesNo(FormatMessageText(3107, {path}), false)) return;
  std::wstring text;
  for (const auto& n : names) text += n + L"\r\n";
  if (FolderExists(path) || !SafeWriteFile(path, EncodeListFile(text))) {
    ShowErrorBox(LoadMessageText(3103) + L"||<P>" + path + L"<>");
    return;
  }
  if (list->InArchive) return;
  host.ActivePanel()->Reread();
  const int index = list->IndexOfName(fileName);
  if (index >= 0) FocusItem(host, index);
}

// ---- Folder sizes ----

struct TSizeWalk {
  TWaitingModalForm& Wait;
  int64_t Bytes = 0, Files = 0;
  int Since = 0;
  // Pumps now and then so that the window paints and its button works; true when stopped.
  bool Pump(bool now) {
    if (!now && ++Since < 256) return Wait.NowStop;
    Since = 0;
    Wait.SetSubText(FormatThousands(Files) + L" / " + FormatThousands(Bytes));
    Application().ProcessMessages();
    return Wait.NowStop;
  }
};

// Sums the files below a folder on disk; false when stopped (the sums are then incomplete).
// A sub-folder that cannot be listed whole is named in unread: its files are missing from the
// sum, and the user is told so rather than shown a smaller size as if it were all.
bool WalkDiskFolder(const std::wstring& folder, TSizeWalk& walk, std::vector<std::wstring>& unread) {
  DWORD error = 0;
  const std::vector<TFolderEntry> entries = ListFolderEntries(folder, &error);
  if (error) unread.push_back(folder);
  const std::wstring prefix = IncludeTrailingBackslash(folder);
  for (const TFolderEntry& e : entries) {
    if (!e.IsFolder()) {
      walk.Bytes = AddSize(walk.Bytes, e.Size);
      ++walk.Files;
    }
    if (walk.Pump(false)) return false;
  }
  // A junction or symbolic link is not entered: its files lie elsewhere.
  for (const TFolderEntry& e : entries)
    if (e.IsFolder() && !e.IsLink() && !WalkDiskFolder(prefix + e.Name, walk, unread)) return false;
  return true;
}

// The same inside an open archive: the folders are walked through the tree one at a time.
bool WalkArchiveFolder(TArcFolderSource& tree, const std::wstring& path, TSizeWalk& walk) {
  ArcInfoRec entry;
  if (!tree.OpenFolder(path, entry)) return true;
  std::vector<std::wstring> folders;
  while (tree.NextEntry(entry)) {
    if (entry.Attributes & TFileBoxItem::AttrDirectory) {
      if (entry.Name != L"..") folders.push_back(path.empty() ? entry.Name : path + L"\\" + entry.Name);
    } else {
      walk.Bytes = AddSize(walk.Bytes, entry.Size);
      ++walk.Files;
    }
    if (walk.Pump(false)) return false;
  }
  for (const auto& f : folders)
    if (!WalkArchiveFolder(tree, f, walk)) return false;
  return true;
}

void ComputeFolderSizes(TCommandHost& host) {
  TMFList* list = host.ActiveList();
  if (!list) return;
  // The chosen folders, or every folder of the listing when none is chosen.
  std::vector<int> folders;
  for (int i : list->SelectedIndexes())
    if (list->GetItem(i)->Kind == ikFolder && list->Selectable(i)) folders.push_back(i);
  if (folders.empty())
    for (int i = 0; i < list->Count(); ++i)
      if (list->GetItem(i)->Kind == ikFolder && list->Selectable(i)) folders.push_back(i);
  if (folders.empty()) {
    MessageBeep(MB_OK);
    return;
  }
  TWaitingModalForm wait(nullptr);
  wait.SetCaption(LoadMessageText(3234));
  wait.BeginWait();
  if (OnFolderSizeWait) OnFolderSizeWait(wait);
  std::vector<std::wstring> unread;
  for (int index : folders) {
    const std::wstring name = list->ItemName(index);
    wait.SetInfoText(list->InArchive ? list->ArcFileName + L"\\" + (list->ArcPath.empty() ? name : list->ArcPath + L"\\" + name)
                                     : list->Path + name);
    TSizeWalk walk{wait};
    if (walk.Pump(true)) break;
    const bool whole = list->InArchive
                           ? list->ArcTree && WalkArchiveFolder(*list->ArcTree, list->ArcPath.empty() ? name : list->ArcPath + L"\\" + name, walk)
                           : WalkDiskFolder(list->Path + name, walk, unread);
    if (!whole) break;
    TFileBoxItem* item = list->GetItem(index);
    item->Size = walk.Bytes;
    item->FileCount = walk.Files;
  }
  wait.EndWait();
  // A listing sorted by size takes the new sizes into its order.
  if (list->SortKey == skSize) list->SetSort(list->SortKey, list->Ascending());
  ShowChanges(host);
  if (!unread.empty()) {
    std::wstring names;
    const size_t shown = std::min<size_t>(unread.size(), 10);
    for (size_t i = 0; i < shown; ++i) names += (i ? L"\r" : L"") + unread[i];
    if (unread.size() > shown) names += L"\r...";
    ShowErrorBox(FormatMessageText(10581, {names}));
  }
}

// ---- Archives ----

// Shift+Enter opens the focused file as an archive, a self-extracting one too: the user asked
// for the archive, not for the program.
void ViewArchive(TCommandHost& host) {
  TMFList* list = host.ActiveList();
  const TFileBoxItem* item = list ? FocusedItem(*list) : nullptr;
  if (!item || item->Kind != ikFile || list->InArchive) {
    MessageBeep(MB_OK);
    return;
  }
  TArcTreeOpener opener = list->OpenArcTree;
  list->OpenArcTree = [](const std::wstring& file) -> std::unique_ptr<TArcFolderSource> {
    return OpenArchiveTree(file, true);
  };
  const bool opened = list->OpenArchive(list->Path + list->ItemName(list->ItemIndex));
  list->OpenArcTree = std::move(opener);
  if (!opened) MessageBeep(MB_OK);
  ShowChanges(host);
}

// ---- Quick find ----

// Find next and the quick find box share one text with the list's own type-ahead search:
// what was typed into the list is what find next goes on with, and what the box asks for is
// what the list's search holds next.
void FindNextItem(TCommandHost& host) {
  TPanelView* panel = host.ActivePanel();
  if (!panel || !panel->FindAgain()) {
    MessageBeep(MB_OK);
    return;
  }
  ShowChanges(host);
}

void QuickFind(TCommandHost& host) {
  TPanelView* panel = host.ActivePanel();
  if (!panel) return;
  std::wstring text = panel->FindAgainText();
  if (!AskOkCancel(LoadMessageText(5001), LoadMessageText(5002), L"", text, L"", false) || text.empty()) return;
  panel->SetFindAgainText(text);
  FindNextItem(host);
}
// View and edit hand the focused file on disk to another program.
void GuardFocusedFile(int tag) {
  const TCommandRow* row = FindCommand(tag);
  TCommandHandler previous = row ? row->Run : nullptr;
  if (!previous) return;
  RegisterCommand(tag, [previous](TCommandHost& host, TShiftState shift) {
    TMFList* list = host.ActiveList();
    if (list && !list->InArchive && list->ItemIndex >= 0 && RefusedForOtherProgram({list->Path + list->ItemName(list->ItemIndex)}))
      return;
    previous(host, shift);
  });
}
}  // namespace

bool RefusedForOtherProgram(const std::vector<std::wstring>& paths) {
  std::wstring names;
  for (const std::wstring& p : paths)
    if (EntryNameRefused(p)) names += (names.empty() ? L"" : L"\r") + p;
  if (names.empty()) return false;
  ShowErrorBox(FormatMessageText(10580, {names}));
  return true;
}

std::vector<std::wstring> ListFileNames(TMFList& list, bool chosenOnly, const std::wstring& listFileName) {
  std::vector<int> indexes;
  if (chosenOnly) {
    indexes = list.SelectedIndexes();
    if (indexes.empty() && list.ItemIndex >= 0) indexes.push_back(list.ItemIndex);
  } else {
    for (int i = 0; i < list.Count(); ++i) indexes.push_back(i);
  }
  std::vector<std::wstring> names;
  for (int i : indexes) {
    if (!list.Selectable(i)) continue;
    std::wstring name = list.ItemName(i);
    if (!listFileName.empty() && list.GetItem(i)->Kind == ikFile && lstrcmpiW(name.c_str(), listFileName.c_str()) == 0)
      continue;
    names.push_back(std::move(name));
  }
  return names;
}

void InstallSmallCommands() {
  for (int tag : {1501, 1502}) GuardFocusedFile(tag);
  RegisterCommand(1007, [](TCommandHost& host, TShiftState) { EditDescription(host); });
  RegisterCommand(1201, [](TCommandHost& host, TShiftState) { DeleteAllDescriptions(host); });
  RegisterCommand(1301, [](TCommandHost& host, TShiftState) { MakeListFile(host, false); });
  RegisterCommand(1302, [](TCommandHost& host, TShiftState) { MakeListFile(host, true); });
  RegisterCommand(1303, [](TCommandHost& host, TShiftState) { ComputeFolderSizes(host); });
  RegisterCommand(7401, [](TCommandHost& host, TShiftState) { ViewArchive(host); });
  RegisterCommand(2101, [](TCommandHost& host, TShiftState) { QuickFind(host); });
  RegisterCommand(2102, [](TCommandHost& host, TShiftState) {
    // Nothing typed or asked yet: find next asks first.
    TPanelView* panel = host.ActivePanel();
    if (panel && panel->FindAgainText().empty())
      QuickFind(host);
    else
      FindNextItem(host);
  });
}
