/*
 * Builds and serves the program's command table. Each row ties a command tag to a caption, a menu
 * place, a shortcut, an enable test, a check test and a handler. The table is built once, on first
 * use; rows without a handler here get one later through RegisterCommand. Tree routes, kept in a
 * separate map, take over a tag's enable test while the active panel has a command tree. Tests and
 * actions reach the active panel through TCommandHost and its per-panel options record; an options
 * change is followed by a reread or a relayout of the panel. Lookups by key, by number, by
 * function-key slot and by toolbar list all resolve to the table's tags.
 */
#include "panels/Commands.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <map>

#include "foundation/ExtDef.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MaskMatch.h"
#include "foundation/MsgDlg.h"
#include "framework/Forms.h"
#include "framework/TextCompare.h"
#include "panels/MFList.h"
#include "panels/PanelView.h"

// Rows with message 0 (such as the language row) show their literal text.
std::wstring TCommandRow::Caption() const { return Msg ? LoadMessageText(Msg) : std::wstring(Literal); }

namespace {
constexpr TShortCut S = scShift, C = scCtrl, A = scAlt;
// A shortcut is the virtual key OR'd with modifier bits. For example, Key('C', A) is 'C' | scAlt;
// CommandForKey builds the same form from a keystroke.
constexpr TShortCut Key(WORD vk, TShortCut mods = 0) { return static_cast<TShortCut>(vk | mods); }

// ---- Tests of the active panel ----
TMFList* List(TCommandHost& f) { return f.ActiveList(); }
// The tree counts as active when the active panel has a command tree.
bool TreeActive(TCommandHost& f) { return CommandTree(f) != nullptr; }
bool ListActive(TCommandHost& f) { return List(f) && !TreeActive(f); }
bool InArchive(TCommandHost& f) { return List(f) && List(f)->InArchive; }
// Null when there is no list or ItemIndex is out of range, such as -1 in an empty list.
const TFileBoxItem* Focused(TCommandHost& f) {
  TMFList* l = List(f);
  return l && l->ItemIndex >= 0 && l->ItemIndex < l->Count() ? l->GetItem(l->ItemIndex) : nullptr;
}
// '..' and drive entries are never chosen or acted on.
bool Selectable(const TFileBoxItem* i) { return i && !IsParentItem(*i) && i->Kind != ikDrive; }
// There is work when items are selected, or when the focused item itself is selectable.
bool HasWork(TCommandHost& f) { return ListActive(f) && (List(f)->SelCount > 0 || Selectable(Focused(f))); }
bool FocusedFile(TCommandHost& f) { return ListActive(f) && Focused(f) && Focused(f)->Kind == ikFile; }
bool OnDisk(TCommandHost& f) { return ListActive(f) && !InArchive(f) && !List(f)->Path.empty(); }
bool CanChange(TCommandHost& f) { return HasWork(f) && !InArchive(f); }
// Inside an archive, up is always possible; on disk, only below the root (depth above 0).
bool CanGoUp(TCommandHost& f) { return ListActive(f) && (InArchive(f) || List(f)->Depth > 0); }
// This dereferences the active panel, so it needs one.
TFileWinOptions& Record(TCommandHost& f) { return Options.PanelOptions(f.ActivePanel()->PanelNo()); }

// ---- Actions on the active panel ----
void Reread(TCommandHost& f) {
  if (TPanelView* p = f.ActivePanel()) p->Reread();
}

// Reloads the list's options, rebuilds its display mask from the filter type and the typed mask,
// then rereads, so sort, hidden and filter changes take effect.
void ListOptionsChanged(TCommandHost& f) {
  TMFList* l = List(f);
  l->LoadOptions();
  l->FileMask = DisplayFilterMask(Record(f).FilterType, Record(f).FileMask);
  f.ActivePanel()->Reread();
}

// XOR flips only the given part bit.
void TogglePart(TCommandHost& f, int bit) {
  Record(f).Parts ^= bit;
  f.ActivePanel()->ArrangeParts();
}

// Hiding the attribute column keeps its width, so that showing it again brings it back as it
// was (the default width when it was hidden from the start).
void ToggleAttrColumn(TCommandHost& f) {
  // One kept width per panel: index 1 for panel 2, index 0 otherwise. For example, width 60 hidden
  // stores 60 and sets 0; showing it again restores 60.
  static int kept[2] = {TFileWinOptions().AttrWidth, TFileWinOptions().AttrWidth};
  TFileWinOptions& r = Record(f);
  int& width = kept[f.ActivePanel()->PanelNo() == 2 ? 1 : 0];
  if (r.AttrWidth > 0) {
    width = r.AttrWidth;
    r.AttrWidth = 0;
  } else {
    r.AttrWidth = width > 0 ? width : TFileWinOptions().AttrWidth;
  }
  f.ActivePanel()->ArrangeParts();
}

// Choosing the current key flips the direction. Choosing another key keeps the current direction,
// so a descending name sort becomes a descending extension sort.
void SortBy(TCommandHost& f, int key) {
  TFileWinOptions& r = Record(f);
  if (r.SortType == key)
    r.Ascending = !r.Ascending;
  else
    r.SortType = key;
  ListOptionsChanged(f);
}

void SetFilter(TCommandHost& f, int filter) {
  Record(f).FilterType = filter;
  ListOptionsChanged(f);
}

void AskFilterMask(TCommandHost& f) {
  std::wstring mask = Record(f).FileMask, history;
  Options.GetHistoryText(hkFilter, history);
  // The question borrows the menu's captions, without their underline marks.
  if (!AskOkCancel(PlainCaption(LoadMessageText(1434)), PlainCaption(LoadMessageText(1440)), L"", mask, history,
                   false))
    return;
  mask = Trim(mask);
  // An empty mask leaves the filter as it was.
  if (mask.empty()) return;
  Options.AddHistory(hkFilter, mask);
  Record(f).FileMask = mask;
  // Filter type 0 makes DisplayFilterMask use the typed mask.
  SetFilter(f, 0);
}

void GoTo(TCommandHost& f, const std::wstring& path) {
  if (TPanelView* p = f.ActivePanel(); p && !path.empty()) p->ChangeDir(path);
}

void GoUp(TCommandHost& f) {
  // From an archive opened inside another, the folder above the one on disk (never the
  // scratch folder that holds its copy).
  const std::wstring here = List(f)->DiskPath();
  // A root has depth 0 and no parent, so nothing happens there.
  if (GetPathDepth(here) > 0) GoTo(f, ExtractParentDir(here));
}

void AskPath(TCommandHost& f) {
  // Inside an archive the box offers the path line's text; a folder or an archive typed there
  // leaves the archive as it would from a folder on disk.
  const std::wstring shown =
      ExcludeTrailingBackslashKeepRoot(InArchive(f) ? List(f)->ArchiveDisplayPath() : List(f)->Path);
  std::wstring path = shown, history;
  Options.GetHistoryText(hkGOTO, history);
  if (!AskOkCancel(LoadMessageText(3223), PlainCaption(LoadMessageText(1209)), L"", path, history, false)) return;
  path = Trim(path);
  // Accepting unchanged text inside an archive stays where the panel is.
  if (InArchive(f) && path == shown) return;
  // A path that is not a folder is tried as an archive when it exists; otherwise the box closes
  // with a beep.
  if (!FolderExists(path)) {
    if (!path.empty() && PathExistsAny(path)) {
      // The path of a file: an archive opens in the panel as a folder, as Enter opens it.
      if (!List(f)->OpenArchive(path)) {
        ShowErrorBox(FormatMessageText(10722, {path}));
        return;
      }
      // The path enters the history only after it has opened.
      Options.AddHistory(hkGOTO, path);
      f.ActivePanel()->UpdatePathDisplay();
      f.ActivePanel()->Invalidate();
      f.UpdateCommandStates();
      return;
    }
    MessageBeep(MB_ICONHAND);
    return;
  }
  Options.AddHistory(hkGOTO, path);
  GoTo(f, path);
}

void SelectWhere(TCommandHost& f, const std::function<int(const TFileBoxItem&, int index)>& want) {
  TMFList* l = List(f);
  for (int i = 0; i < l->Count(); ++i) {
    const TFileBoxItem& item = *l->GetItem(i);
    if (!Selectable(&item)) continue;
    int w = want(item, i);  // 1 select, 0 unselect, -1 leave
    // SelOrder non-zero means selected; only items whose state differs from the wanted one are
    // changed.
    if (w >= 0 && (item.SelOrder != 0) != (w == 1)) l->SetSelected(i, w == 1);
  }
  // The list's view counts the selection for the status line and tells the form, whatever
  // item has the focus (a change on '..' moves no focus that would tell it otherwise).
  l->SelectionShown();
  f.ActivePanel()->Invalidate();
  f.UpdateCommandStates();
}

// The mask starts as "*.*". Names that match are selected (or unselected); the others keep their
// state.
void SelectByName(TCommandHost& f, bool select) {
  std::wstring mask = L"*.*", history;
  Options.GetHistoryText(hkSELECT, history);
  if (!AskOkCancel(LoadMessageText(select ? 3228 : 3229), LoadMessageText(select ? 1107 : 1108), L"", mask, history,
                   false))
    return;
  mask = Trim(mask);
  if (mask.empty()) return;
  Options.AddHistory(hkSELECT, mask);
  TMaskList masks(mask);
  TMFList* l = List(f);
  SelectWhere(f, [&](const TFileBoxItem&, int i) { return masks.Matches(l->ItemName(i)) ? (select ? 1 : 0) : -1; });
}

// Opens the focused item with the given program. The quoted full path is the parameter and the
// panel's folder is the working folder; the enable test ensures a focused file.
void RunFile(TCommandHost& f, const wchar_t* program) {
  TMFList* l = List(f);
  std::wstring file = QuoteIfSpaces(l->Path + l->ItemName(l->ItemIndex));
  ShellExecuteW(f.OwnerWindow(), nullptr, program, file.c_str(), l->Path.c_str(), SW_SHOWNORMAL);
}

void OpenSpecial(TCommandHost& f, int csidl) { GoTo(f, GetSpecialFolderPath(csidl)); }

// A row with no enable test is always enabled (see CommandEnabled). A row with no handler here
// receives one through RegisterCommand.
std::vector<TCommandRow> BuildTable() {
  using R = TCommandRow;
  auto canCopy = [](TCommandHost& f) { return HasWork(f); };
  auto canChange = [](TCommandHost& f) { return CanChange(f); };
  auto treeNotActive = [](TCommandHost& f) { return !TreeActive(f); };
  auto twoPanels = [](TCommandHost& f) { return f.TwoPanels(); };
  // checkPart and togglePart make a check test and a handler for one panel part bit.
  auto checkPart = [](int bit) { return [bit](TCommandHost& f) { return f.ActivePanel() && (Record(f).Parts & bit) != 0; }; };
  auto togglePart = [](int bit) { return [bit](TCommandHost& f, TShiftState) { TogglePart(f, bit); }; };
  std::vector<R> t = {
      // File
      {1701, 1001, L"", mpFile, Key('H', C), -1, false, [](TCommandHost& f) { return ListActive(f) && !InArchive(f); }, {}, {}},
      {1001, 1002, L"", mpFile, Key('C', A), 8, true, canCopy, {}, {}},
      {1002, 1003, L"", mpFile, Key('M', A), 9, false, canChange, {}, {}},
      {1003, 1004, L"", mpFile, Key('D', A), 10, false, canChange, {}, {}},
      // Rename takes the chosen items, else the focused one: chosen items with the focus on
      // '..' are something to rename.
      {1004, 1005, L"", mpFile, Key('R', A), 11, false, canChange, {}, {}},
      {1005, 1006, L"", mpFile, Key('K', A), 12, false, OnDisk, {}, {}},
      {1006, 1007, L"", mpFile, Key('Z', C), 17, false, canChange, {}, {}},
      {1007, 1008, L"", mpFile, Key(VK_RETURN, C | A), 18, false,
       [](TCommandHost& f) { return OnDisk(f) && Selectable(Focused(f)); }, {}, {}},
      {1201, 1009, L"", mpFile, 0, -1, false, treeNotActive, {}, {}},
      {1202, 1010, L"", mpFile, Key('S', C), 43, false, canChange, {}, {}},
      {1601, 1011, L"", mpFile, Key('S', C | A), -1, true, [](TCommandHost& f) { return FocusedFile(f) && !InArchive(f); }, {}, {}},
      {1602, 1012, L"", mpFile, Key('C', C | A), -1, false, [](TCommandHost& f) { return FocusedFile(f) && !InArchive(f); }, {}, {}},
      {1603, 1013, L"", mpFile, Key('M', C | A), -1, false, [](TCommandHost& f) { return ListActive(f) && !InArchive(f) && List(f)->SelCount > 1; }, {}, {}},
      {1501, 1014, L"", mpFile, Key('V', A), -1, true, FocusedFile, {}, [](TCommandHost& f, TShiftState) { RunFile(f, L"notepad.exe"); }},
      {1502, 1015, L"", mpFile, Key('G', A), -1, false, FocusedFile, {}, [](TCommandHost& f, TShiftState) { RunFile(f, L"notepad.exe"); }},
      {1401, 1016, L"", mpFile, Key(VK_RETURN, C), -1, true, treeNotActive, {}, {}},
      {1402, 1017, L"", mpFile, Key(VK_OEM_2), -1, false, treeNotActive, {}, {}},
      {1303, 1018, L"", mpFile, Key(VK_RETURN, S | A), -1, true, [](TCommandHost& f) { return ListActive(f) && List(f)->FolderCount > (List(f)->Depth > 0 ? 1 : 0); }, {}, {}},
      {1301, 1019, L"", mpFile, 0, -1, false, [](TCommandHost& f) { return ListActive(f); }, {}, {}},
      {1302, 1020, L"", mpFile, 0, -1, false, canCopy, {}, {}},
      {1101, 1021, L"", mpFile, Key(VK_RETURN, A), 41, true, [](TCommandHost& f) { return ListActive(f) && !InArchive(f); }, {}, {}},
      {1999, 1022, L"", mpFile, Key('X', A), 42, true, {}, {}, {}},
      // Edit
      {2001, 1101, L"", mpEdit, Key('C', C), 15, false, canCopy, {}, {}},
      {2002, 1102, L"", mpEdit, Key('X', C), 16, false, canChange, {}, {}},
      {2003, 1103, L"", mpEdit, Key('V', C), 13, false, OnDisk, {}, {}},
      {2013, 1104, L"", mpEdit, Key(VK_INSERT, S | C), 13, false, OnDisk, {}, {}},
      {2101, 1105, L"", mpEdit, Key('L', S | C), -1, true, {}, {}, {}},
      {2102, 1106, L"", mpEdit, Key('L', C), -1, false, {}, {}, {}},
      {2201, 1107, L"", mpEdit, Key(VK_ADD, C), -1, true, {}, {}, [](TCommandHost& f, TShiftState) { SelectByName(f, true); }},
      {2202, 1108, L"", mpEdit, Key(VK_SUBTRACT, C), -1, false, {}, {}, [](TCommandHost& f, TShiftState) { SelectByName(f, false); }},
      {2203, 1109, L"", mpEdit, Key(VK_DIVIDE), -1, false, {}, {},
       [](TCommandHost& f, TShiftState) {
         // Selects the files with the focused file's extension, compared case-insensitively; other
         // items return -1, so their selection stays. For example, focus on "a.TXT" adds "b.txt".
         const TFileBoxItem* i = Focused(f);
         if (!Selectable(i) || i->Kind != ikFile) return;
         std::wstring ext = i->Ext;
         SelectWhere(f, [&](const TFileBoxItem& it, int) { return it.Kind == ikFile && SameTextI(it.Ext, ext) ? 1 : -1; });
       }},
      {2204, 1110, L"", mpEdit, Key(VK_DIVIDE, C), -1, false, {}, {},
       [](TCommandHost& f, TShiftState) {
         // Selects every item whose name equals the focused item's name, ignoring case.
         const TFileBoxItem* i = Focused(f);
         if (!Selectable(i)) return;
         std::wstring name = i->Name;
         SelectWhere(f, [&](const TFileBoxItem& it, int) { return SameTextI(it.Name, name) ? 1 : -1; });
       }},
      {2205, 1111, L"", mpEdit, Key(VK_MULTIPLY, C), -1, false, {}, {},
       [](TCommandHost& f, TShiftState) { SelectWhere(f, [](const TFileBoxItem& it, int) { return it.SelOrder ? 0 : 1; }); }},
      {2210, 1112, L"", mpEdit, 0, -1, false, {}, {},
       [](TCommandHost& f, TShiftState) { SelectWhere(f, [](const TFileBoxItem&, int) { return 1; }); }},
      {2211, 1113, L"", mpEdit, 0, -1, false, {}, {},
       [](TCommandHost& f, TShiftState) { SelectWhere(f, [](const TFileBoxItem&, int) { return 0; }); }},
      {2010, 1114, L"", mpEdit, 0, -1, true, twoPanels, {},
       [](TCommandHost& f, TShiftState) {
         TMFList* other = f.OtherList();
         // With one panel shown the other list is the active one, so there is nothing to compare.
         if (!other || other == List(f)) return;
         // Only files are judged. A file is selected when the other panel has no file of that
         // name, or has it with an older time; otherwise it is unselected. For example, 10:00 here
         // against 09:00 there selects it.
         SelectWhere(f, [&](const TFileBoxItem& it, int i) {
           if (it.Kind != ikFile) return -1;
           std::wstring name = List(f)->ItemName(i);
           for (int j = 0; j < other->Count(); ++j)
             if (other->GetItem(j)->Kind == ikFile && SameTextI(other->ItemName(j), name))
               return other->GetItem(j)->Time < it.Time ? 1 : 0;
           return 1;
         });
       }},
      // Path
      {6001, 1201, L"", mpPath, Key(VK_F10), 24, false, {}, {}, {}},
      {6002, 1202, L"", mpPath, Key(VK_F11), 25, false, {}, {}, {}},
      {6003, 1203, L"", mpPath, Key(VK_F12, S), 26, false, {}, {}, {}},
      {6201, 1204, L"", mpPath, Key('N', C), 34, true, {}, {}, {}},
      {6202, 1205, L"", mpPath, Key('U', C), 35, false, {}, {}, {}},
      // Back and forward: the main form keeps the history's position.
      {6401, 1206, L"", mpPath, Key(VK_LEFT, A), 39, true, {}, {}, {}},
      {6402, 1207, L"", mpPath, Key(VK_RIGHT, A), 40, false, {}, {}, {}},
      {6403, 1208, L"", mpPath, Key(VK_BACK, C), -1, false, [](TCommandHost& f) { return ListActive(f) && List(f)->FolderHistory.size() > 1; }, {},
       [](TCommandHost& f, TShiftState) {
         auto& h = List(f)->FolderHistory;
         // Walks the history from its newest entry and goes to the first folder that differs from
         // the current one; if every entry is the current folder, nothing happens.
         for (size_t i = h.size(); i-- > 0;)
           if (!SameTextI(h[i], List(f)->Path)) return GoTo(f, h[i]);
       }},
      {6406, 1209, L"", mpPath, Key('G', C), -1, false, [](TCommandHost& f) { return ListActive(f) && !List(f)->Path.empty(); }, {},
       [](TCommandHost& f, TShiftState) { AskPath(f); }},
      {6404, 1210, L"", mpPath, 0, 3, false, CanGoUp, {}, [](TCommandHost& f, TShiftState) { GoUp(f); }},
      {6405, 1211, L"", mpPath, 0, 4, false, CanGoUp, {}, [](TCommandHost& f, TShiftState) { GoTo(f, ExtractPathRoot(List(f)->DiskPath())); }},
      {6101, 1212, L"", mpPath, Key(VK_F11, S), 31, true, {}, {}, [](TCommandHost& f, TShiftState) { OpenSpecial(f, CSIDL_PERSONAL); }},
      {6102, 1213, L"", mpPath, Key(VK_F11, S | C), 32, false, {}, {}, [](TCommandHost& f, TShiftState) { OpenSpecial(f, CSIDL_DESKTOPDIRECTORY); }},
      {6103, 1214, L"", mpPath, Key(VK_F12, S | C), 33, false, {}, {}, [](TCommandHost& f, TShiftState) { OpenSpecial(f, CSIDL_STARTMENU); }},
      {6104, 1215, L"", mpPath, 0, -1, false, {}, {},
       [](TCommandHost& f, TShiftState) {
         wchar_t buf[MAX_PATH + 1] = {};
         DWORD n = GetTempPathW(MAX_PATH, buf);
         // GetTempPathW returns 0 on failure, and a length of MAX_PATH or more when the buffer is
         // too small; both cases are skipped.
         if (n > 0 && n < MAX_PATH) GoTo(f, std::wstring(buf, n));
       }},
      {6301, 1216, L"", mpPath, 0, 36, true, {}, {},
       [](TCommandHost& f, TShiftState) { ShellExecuteW(f.OwnerWindow(), nullptr, L"control.exe", nullptr, nullptr, SW_SHOWNORMAL); }},
      {6302, 1217, L"", mpPath, 0, 37, false, {}, {},
       [](TCommandHost& f, TShiftState) {
         ShellExecuteW(f.OwnerWindow(), nullptr, L"explorer.exe", L"::{645FF040-5081-101B-9F08-00AA002F954E}", nullptr, SW_SHOWNORMAL);
       }},
      {6303, 1218, L"", mpPath, 0, -1, false, {}, {},
       [](TCommandHost& f, TShiftState) { SHEmptyRecycleBinW(f.OwnerWindow(), nullptr, 0); }},
      // Archive
      {7401, 1301, L"", mpArchive, Key(VK_RETURN, S), -1, false, [](TCommandHost& f) { return FocusedFile(f) && !InArchive(f); }, {}, {}},
      {7001, 1302, L"", mpArchive, Key('A', C), 28, true, canChange, {}, {}},
      {7002, 1304, L"", mpArchive, Key('M', C), 29, false, canChange, {}, {}},
      {7003, 1303, L"", mpArchive, Key('E', C), 30, false, [](TCommandHost& f) { return InArchive(f) ? HasWork(f) : FocusedFile(f); }, {}, {}},
      // View: window
      // View: window and controls; the main form lays itself out for them.
      {3101, 1402, L"", mpViewWindow, Key('1', C), 7, false, [](TCommandHost&) { return Options.DualWindow != 0; }, {}, {}},
      {3102, 1403, L"", mpViewWindow, Key('2', C), 6, false, [](TCommandHost&) { return Options.DualWindow != 2; }, {}, {}},
      {3103, 1404, L"", mpViewWindow, Key('3', C), 5, false, [](TCommandHost&) { return Options.DualWindow != 1; }, {}, {}},
      {3202, 1406, L"", mpViewControls, Key('T', S | C), -1, false, {}, [](TCommandHost&) { return Options.ShowMainToolBar; }, {}},
      {3203, 1407, L"", mpViewControls, Key('K', S | C), -1, false, {}, [](TCommandHost&) { return Options.ShowKeyBar; }, {}},
      {3204, 1408, L"", mpViewControls, 0, -1, false, {}, [](TCommandHost&) { return Options.ShowToolName; }, {}},
      {3001, 1409, L"", mpViewControls, Key('P', S | C), -1, true, {}, checkPart(1), togglePart(1)},
      {3002, 1410, L"", mpViewControls, Key('H', S | C), -1, false, {}, checkPart(2), togglePart(2)},
      {3050, 1411, L"", mpViewControls, Key('D', S | C), -1, false, {}, checkPart(16), togglePart(16)},
      {3003, 1412, L"", mpViewControls, Key('S', S | C), -1, false, {}, checkPart(4), togglePart(4)},
      {3000, 1413, L"", mpViewControls, Key('F', S | C), -1, false, {}, checkPart(8), togglePart(8)},
  };
  // View: display modes 0..6.
  for (int m = 0; m <= 6; ++m)
    t.push_back({3004 + m, 1414 + m, L"", mpView, Key(static_cast<WORD>('0' + m), A), -1, m == 0, {},
                 [m](TCommandHost& f) { return f.ActivePanel() && Record(f).Column == m; },
                 [m](TCommandHost& f, TShiftState) {
                   // Display modes 0..6 use tags 3004..3010 and the shortcuts Alt+0..Alt+6.
                   Record(f).Column = m;
                   f.ActivePanel()->ArrangeParts();
                 }});
  t.push_back({3501, 1421, L"", mpView, Key('Z', A), -1, true, {}, [](TCommandHost& f) { return f.ActivePanel() && Record(f).Hidden; },
               [](TCommandHost& f, TShiftState) {
                 // Showing hidden items changes which items the list holds, so the list is reread,
                 // not just laid out again.
                 Record(f).Hidden = !Record(f).Hidden;
                 ListOptionsChanged(f);
               }});
  t.push_back({3502, 1422, L"", mpView, Key('A', A), -1, false, {}, [](TCommandHost& f) { return f.ActivePanel() && Record(f).AttrWidth > 0; },
               [](TCommandHost& f, TShiftState) { ToggleAttrColumn(f); }});
  // View: sort.
  const TShortCut sortKeys[9] = {Key('O', A), Key('N', A), Key('E', A), Key('S', A), Key('T', A), 0, 0, 0, Key('Q', A)};
  // Sort keys 0..8 use tags 3301..3309; keys 5..7 have no shortcut.
  for (int k = 0; k <= 8; ++k)
    t.push_back({3301 + k, 1424 + k, L"", mpViewSort, sortKeys[k], -1, false, {},
                 [k](TCommandHost& f) { return f.ActivePanel() && Record(f).SortType == k; },
                 [k](TCommandHost& f, TShiftState) { SortBy(f, k); }});
  t.push_back({3310, 1433, L"", mpViewSort, Key(VK_OEM_MINUS, A), -1, true, {},
               [](TCommandHost& f) { return f.ActivePanel() && Record(f).Ascending; },
               [](TCommandHost& f, TShiftState) {
                 // The direction row flips the direction without changing the key.
                 Record(f).Ascending = !Record(f).Ascending;
                 ListOptionsChanged(f);
               }});
  // View: filter.
  const int filterTags[5] = {3901, 3902, 3903, 3991, 3992};
  // Filter types 1..5 use Ctrl+Shift+1..5; type 0, the typed mask, is row 3999.
  for (int i = 0; i < 5; ++i)
    t.push_back({filterTags[i], 1435 + i, L"", mpViewFilter, Key(static_cast<WORD>('1' + i), S | C), -1, false, {},
                 [i](TCommandHost& f) { return f.ActivePanel() && Record(f).FilterType == i + 1; },
                 [i](TCommandHost& f, TShiftState) { SetFilter(f, i + 1); }});
  t.push_back({3999, 1440, L"", mpViewFilter, Key('0', S | C), -1, true, {},
               [](TCommandHost& f) { return f.ActivePanel() && Record(f).FilterType == 0; },
               [](TCommandHost& f, TShiftState) { AskFilterMask(f); }});
  // View: spacing, refresh.
  for (int d : {1, -1})
    t.push_back({d > 0 ? 3401 : 3402, d > 0 ? 1442 : 1443, L"", mpViewSpacing, Key(d > 0 ? VK_ADD : VK_SUBTRACT, C | A), -1,
                 false, {}, {},
                 [d](TCommandHost& f, TShiftState) {
                   TFileWinOptions& r = Record(f);
                   // Item spacing stays within 0..20; for example, 20 + 1 stays 20.
                   r.ItemSpace = std::clamp(r.ItemSpace + d, 0, 20);
                   f.ActivePanel()->ArrangeParts();
                 }});
  t.push_back({3011, 1444, L"", mpView, Key('R', C), 2, true, {}, {}, [](TCommandHost& f, TShiftState) { Reread(f); }});
  // Tools
  t.push_back({4201, 1501, L"", mpTools, 0, -1, false, {}, {}, {}});
  t.push_back({4202, 1502, L"", mpTools, 0, -1, false, {}, {}, {}});
  // Its message number is 0, so the literal caption is shown.
  t.push_back({4103, 0, L"Select &Language", mpTools, 0, -1, false, {}, {},
               [](TCommandHost& f, TShiftState) {
                 std::wstring exe = ProgramFolder + L"Language.Exe";
                 ShellExecuteW(f.OwnerWindow(), nullptr, exe.c_str(), nullptr, ProgramFolder.c_str(), SW_SHOWNORMAL);
               }});
  t.push_back({4101, 1503, L"", mpTools, 0, -1, true, {}, {}, {}});
  t.push_back({4102, 1504, L"", mpTools, Key(VK_F12, C), 14, false, {}, {}, {}});
  // Help
  t.push_back({5001, 1601, L"", mpHelp, Key(VK_F1), 21, false, {}, {}, [](TCommandHost& f, TShiftState) { f.ShowHelp(L""); }});
  t.push_back({5002, 1602, L"", mpHelp, 0, -1, false, {}, {}, [](TCommandHost& f, TShiftState) { f.ShowHelp(L"KeyList"); }});
  t.push_back({5004, 1603, L"", mpHelp, 0, 22, true, {}, {},
               [](TCommandHost& f, TShiftState) { ShellExecuteW(f.OwnerWindow(), nullptr, L"https://velmo.example.org/", nullptr, nullptr, SW_SHOWNORMAL); }});
  t.push_back({5005, 1604, L"", mpHelp, 0, 23, false, {}, {},
               [](TCommandHost& f, TShiftState) { ShellExecuteW(f.OwnerWindow(), nullptr, L"mailto:velmo@velmo.example.org", nullptr, nullptr, SW_SHOWNORMAL); }});
  t.push_back({5007, 1606, L"", mpHelp, 0, -1, true, {}, {}, {}});
  t.push_back({5006, 1605, L"", mpHelp, 0, 20, false, {}, {}, {}});
  return t;
}
}  // namespace

// Null when no panel has been activated.
TMFList* TCommandHost::ActiveList() const {
  TPanelView* p = ActivePanel();
  return p ? &p->List() : nullptr;
}

TMFList* TCommandHost::OtherList() const {
  TPanelView* p = OtherPanel();
  return p ? &p->List() : nullptr;
}

HWND TCommandHost::OwnerWindow() const {
  TForm* form = OwnerForm();
  return form ? form->Handle() : nullptr;
}

// Names the command by its caption without accelerator marks; an unknown tag gives an empty name.
void CommandNotBuilt(int tag) {
  const TCommandRow* row = FindCommand(tag);
  std::wstring clean = row ? PlainCaption(row->Caption()) : std::wstring();
  ShowInfo(FormatMessageText(10804, {clean}));
}

// The table is built by the first call and then edited in place by RegisterCommand.
std::vector<TCommandRow>& CommandTable() {
  static std::vector<TCommandRow> table = BuildTable();
  return table;
}

// A linear search that returns the first row with the tag, or null.
const TCommandRow* FindCommand(int tag) {
  for (const auto& r : CommandTable())
    if (r.Tag == tag) return &r;
  return nullptr;
}

// Replaces the row's handler, and its enable test only when one is given; an unknown tag is
// ignored.
void RegisterCommand(int tag, TCommandHandler run, TCommandTest enabled) {
  for (auto& r : CommandTable()) {
    if (r.Tag != tag) continue;
    r.Run = std::move(run);
    if (enabled) r.Enabled = std::move(enabled);
    return;
  }
}

namespace {
std::map<int, TTreeCommandRoute>& TreeRoutes() {
  static std::map<int, TTreeCommandRoute> routes;
  return routes;
}
}  // namespace

void RegisterTreeCommand(int tag, TTreeCommandHandler run, TTreeCommandTest enabled) {
  // Registering a tag again replaces its route.
  TreeRoutes()[tag] = TTreeCommandRoute{std::move(run), std::move(enabled)};
}

const TTreeCommandRoute* FindTreeCommand(int tag) {
  auto it = TreeRoutes().find(tag);
  return it == TreeRoutes().end() ? nullptr : &it->second;
}

TPanelFolderTree* CommandTree(TCommandHost& host) {
  TPanelView* panel = host.ActivePanel();
  return panel ? panel->CommandTree() : nullptr;
}

// The tree route decides only when one exists for the tag and the tree is active; a route or row
// without a test counts as enabled.
bool CommandEnabled(TCommandHost& host, const TCommandRow& row) {
  if (const TTreeCommandRoute* route = FindTreeCommand(row.Tag))
    if (TPanelFolderTree* tree = CommandTree(host)) return !route->Enabled || route->Enabled(host, *tree);
  return !row.Enabled || row.Enabled(host);
}

bool IsMultiItemCommand(int tag) {
  // Copy, move, delete, rename, compress (and compress then delete) and extract.
  switch (tag) {
    case 1001: case 1002: case 1003: case 1004: case 7001: case 7002: case 7003: return true;
    default: return false;
  }
}

// With CtrlXExtract set, cut moves from Ctrl+X to Ctrl+Delete and extract takes Ctrl+X from
// Ctrl+E, so the two never claim the same key.
TShortCut EffectiveShortCut(const TCommandRow& row) {
  if (Options.CtrlXExtract) {
    if (row.Tag == 2002) return Key(VK_DELETE, C);
    if (row.Tag == 7003) return Key('X', C);
  }
  return row.ShortCut;
}

int CommandForKey(WORD key, TShiftState shift) {
  // Uses the key's low byte plus the held modifiers. Rows without a shortcut are skipped and the
  // first match wins; for example, Alt+C gives copy (1002).
  TShortCut sc = static_cast<TShortCut>(key & 0xFF);
  if (shift & ssShift) sc |= scShift;
  if (shift & ssCtrl) sc |= scCtrl;
  if (shift & ssAlt) sc |= scAlt;
  for (const auto& r : CommandTable())
    if (r.ShortCut && EffectiveShortCut(r) == sc) return r.Tag;
  return 0;
}

int NumberedCommandTag(int number) {
  static const int tags[NumberedCommandCount] = {
      1501, 1001, 1002, 1003, 1004, 1005, 1502, 1006, 1007, 7001, 7003, 7401, 6001, 6002, 6003, 3011, 1401, 1402, 3101,
      3102, 3103, 3000, 6406, 6404, 6405, 6401, 6402, 2201, 2202, 2205, 2210, 2211, 2101, 1303, 1202, 4102, 1101, 1999};
  // Numbers are 1-based; for example, 2 gives 1001. Numbers outside the range give 0.
  return number >= 1 && number <= NumberedCommandCount ? tags[number - 1] : 0;
}

int DefaultSlotCommand(int slot) {
  // F2 rename, F3 view, F4 edit, F5 copy, F6 move, F7 new folder, F8 delete, F9 attributes.
  static const int numbers[8] = {5, 1, 7, 2, 3, 6, 4, 8};
  // Slot 0 (F2) gives number 5, which NumberedCommandTag turns into 1004.
  return slot >= 0 && slot < 8 ? numbers[slot] : 0;
}

int FunctionKeySlot(WORD key, TShiftState shift) {
  // Only Shift, Alt and Ctrl are compared. F2..F9 give slots 0..7, and Ctrl+F1..F10 give slots
  // 8..17; for example, Ctrl+F3 gives 10. Any other combination gives -1.
  shift &= ssShift | ssAlt | ssCtrl;
  if (shift == 0 && key >= VK_F2 && key <= VK_F9) return key - VK_F2;
  if (shift == ssCtrl && key >= VK_F1 && key <= VK_F10) return 8 + key - VK_F1;
  return -1;
}

// Each toolbar row is a command tag with its caption message.
const std::vector<TToolButtonRow>& ToolButtonTable() {
  static const std::vector<TToolButtonRow> rows = {
      {6401, 1206}, {6402, 1207}, {6404, 1210}, {6405, 1211}, {6003, 2005}, {6001, 1201}, {6002, 2007}, {1001, 2008},
      {1002, 2009}, {1003, 2010},  {1004, 2011}, {1005, 2012}, {7001, 1302}, {7003, 1303}, {3101, 1402}, {3102, 1403},
      {3103, 1404}, {3011, 2021},  {1101, 2022}, {4102, 1504}, {5001, 1601}, {1999, 1022}};
  return rows;
}

int MenuCaptionMsg(TMenuPlace place) {
  static const int msgs[] = {1000, 1100, 1200, 1300, 1400, 1401, 1405, 1423, 1434, 1441, 1500, 1600};
  // Places from mpNone on give 0.
  return place < mpNone ? msgs[place] : 0;
}

// Removes "(&X)" groups and '&' marks, so "Copy(&C)" and "&Copy" both become "Copy". A "(&"
// without a closing parenthesis keeps its text apart from the '&'.
std::wstring PlainCaption(const std::wstring& caption) {
  std::wstring out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == L'(' && i + 1 < caption.size() && caption[i + 1] == L'&') {
      size_t close = caption.find(L')', i);
      if (close != std::wstring::npos) {
        i = close;
        continue;
      }
    }
    if (caption[i] != L'&') out += caption[i];
  }
  return out;
}

// Types 1..3 have fixed masks. Every other type, including 4 and 5, uses the typed mask, or "*.*"
// when it is empty.
std::wstring DisplayFilterMask(int filter, const std::wstring& userMask) {
  switch (filter) {
    case 1: return L"*.*";
    case 2: return L"*.exe;*.com;*.bat;*.cmd;*.pif;*.lnk";
    case 3:
      return L"*.zip;*.jar;*.rar;*.ace;*.cab;*.lzh;*.lha;*.arj;*.tar;*.gz;*.tgz;*.z;*.zoo;*.arc;*.pak;*.bh;*.sqz;*.omp";
    default: return userMask.empty() ? L"*.*" : userMask;
  }
}
