/*
 * The rename dialog for listed files and folders. A simple page renames the first listed item to a
 * typed name. An advanced page builds every row's new name from a name pattern and an extension
 * pattern, plus a counter, a case mode and find/replace, and renames them all in one run. Rows are
 * added through AddItem before the dialog is shown; DoShow fills the list and computes the
 * preview, and each change to an edit or list calls UpdatePreview, which writes each row's
 * NewName. StartRename orders the renames so that chains and rings of names work out, records each
 * batch rename in FUndo for UndoAll and ResultText, and keeps descriptions and the folder tree
 * cache in step.
 */
#include "fileops/RenDlg.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "fileops/OpForm.h"
#include "foundation/FileIO.h"
#include "foundation/Folders.h"
#include "foundation/HanINI.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "foundation/MYTOOL.h"
#include "foundation/TextCodec.h"
#include "framework/GroupFrame.h"
#include "framework/TextCompare.h"
#include "panels/MDescMan.h"
#include "framework/UserFiles.h"

// When set, RenameRecord and StageAside use it to make FTree for the drive root of a renamed
// folder. When it is empty, folder renames change no tree cache.
TRenameTreeCacheFactory RenameTreeCacheFactory;

namespace {

// The simple page's fixed window height; SetPage uses it as both the least and the greatest track
// height.
constexpr int kSimpleHeight = 177;
// kMinHeight is the least height of the advanced page, and also the floor for a window height read
// from the settings.
constexpr int kMinWidth = 630, kMinHeight = 360;
constexpr wchar_t kSection[] = L"RENAME";

std::wstring Msg(int id) { return LoadMessageText(id); }

// A separator or drive colon anywhere refuses the whole text: nothing is cut off to make a name
// out of it.
bool HasInvalidNameChar(std::wstring_view s) {
  return s.find_first_of(L"\\/:*?\"<>|") != std::wstring_view::npos;
}

// Counts the decimal digits of |v|, at least one: 0 gives 1, 999 gives 3, -1000 gives 4.
int DigitCount(int64_t v) {
  if (v < 0) v = -v;
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// The value of a start or step box: nullopt when it holds no number.
bool ParseBoxNumber(const std::wstring& text, int32_t& value) {
  // After trimming, the text takes an optional sign and then decimal digits only. It is false for
  // an empty text, a lone sign or any other character, and value is left untouched. For example
  // "-12" gives -12, "+" is false and "3000000000" is false.
  std::wstring t = Trim(text);
  if (t.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (t[0] == L'+' || t[0] == L'-') {
    neg = t[0] == L'-';
    i = 1;
  }
  if (i >= t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < L'0' || t[i] > L'9') return false;
    v = v * 10 + (t[i] - L'0');
    // The cap checks the magnitude before the sign is applied, so the lowest value accepted is
    // -2147483647.
    if (v > 0x7FFFFFFFLL) return false;
  }
  value = static_cast<int32_t>(neg ? -v : v);
  return true;
}

// Formats the date for the date column as "YYYY-MM-DD hh:mm:ss", without milliseconds; it is empty
// when the date cannot be decoded.
std::wstring FormatDate(TDateTime d) {
  int y, mo, da, h, mi, s, ms;
  if (!DecodeDateTime(d, y, mo, da, h, mi, s, ms)) return {};
  wchar_t buf[32];
  swprintf(buf, 32, L"%04d-%02d-%02d %02d:%02d:%02d", y, mo, da, h, mi, s);
  return buf;
}

// Returns the 8.3 name of the path's last component; for example a short path ending in
// "\FILE~1.TXT" gives "FILE~1.TXT". It is empty when the call fails or the short path would not
// fit in MAX_PATH.
std::wstring ShortNameOf(const std::wstring& path) {
  wchar_t buf[MAX_PATH];
  DWORD n = GetShortPathNameW(path.c_str(), buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::wstring s(buf, n);
  size_t p = s.find_last_of(L'\\');
  return p == std::wstring::npos ? s : s.substr(p + 1);
}

// The default OnOpenResult: opens the result file with the program associated with it.
// ShellExecuteW returns a value above 32 on success; on failure error is the thread's last error,
// or the returned code when that error is 0.
bool OpenWithShell(const std::wstring& path, DWORD& error) {
  auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (r > 32) return true;
  error = GetLastError();
  if (error == 0) error = static_cast<DWORD>(r);
  return false;
}

}  // namespace

// A file shows "name.ext". A folder never has its Ext joined, and an empty Ext adds no dot.
std::wstring TListItemObject::FullName() const {
  return !IsFolder() && !Ext.empty() ? Name + L"." + Ext : Name;
}

// ---- TRenListView ---------------------------------------------------------------------------

bool TRenListView::WndProc(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  // Each key is taken only when its callback is set; otherwise it falls through to the list view's
  // own handling. Alt+Up and Alt+Down move the selected row, Delete removes it, any character
  // above a space goes to the type-ahead search, and the context menu goes to OnContextMenu.
  switch (msg) {
    case WM_SYSKEYDOWN:
      if ((wp == VK_UP || wp == VK_DOWN) && OnAltMove) {
        OnAltMove(wp == VK_UP);
        result = 0;
        return true;
      }
      break;
    case WM_KEYDOWN:
      if (wp == VK_DELETE && OnDeleteKey) {
        OnDeleteKey();
        result = 0;
        return true;
      }
      break;
    case WM_CHAR:
      if (wp > L' ' && OnTypeChar) {
        OnTypeChar(static_cast<wchar_t>(wp));
        result = 0;
        return true;
      }
      break;
    case WM_CONTEXTMENU:
      if (OnContextMenu) {
        // Coordinates of -1,-1 mean the menu was asked for from the keyboard; RowMenu then places
        // the menu at the selected row instead.
        int x = static_cast<short>(LOWORD(lp)), y = static_cast<short>(HIWORD(lp));
        OnContextMenu(x, y, x == -1 && y == -1);
        result = 0;
        return true;
      }
      break;
    default:
      break;
  }
  return TScrListView::WndProc(msg, wp, lp, result);
}

// ---- TRenameForm ----------------------------------------------------------------------------

TRenameForm::TRenameForm(TComponent* owner) : THanForm(owner) {
  // The tab, up-down and list view classes must be registered before BuildControls creates those
  // controls.
  InitCommonControlClasses();
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  SetCaption(Msg(32001));
  SetBorderStyle(bsSizeable);
  MinTrackWidth = kMinWidth;
  MinTrackHeight = kSimpleHeight;
  KeyPreview = true;
  Position = poScreenCenter;
  // LoadSettings must come before BuildControls, which takes the column widths, digit count, case
  // mode, extension box and window bounds from the fields it fills.
  LoadSettings();
  BuildControls();
  OnOpenResult = OpenWithShell;
  // F1 with no modifier asks for the current page's help topic. On the advanced page, Alt+1 and
  // Alt+2 jump to the name or extension pattern and select its text. Setting key to 0 stops any
  // further handling of the key.
  OnKeyDown = [this](TComponent*, WORD& key, TShiftState shift) {
    if (key == VK_F1 && (shift & (ssShift | ssAlt | ssCtrl)) == 0) {
      key = 0;
      if (OnHelp) OnHelp(FPage == 1 ? L"renamehi" : L"rename");
      return;
    }
    if (FPage == 1 && shift == ssAlt && (key == '1' || key == '2')) {
      TEdit* e = key == '1' ? NamePattern : ExtPattern;
      e->SetFocus();
      e->SelectAll();
      key = 0;
    }
  };
  // However the dialog ends (close box, close button, the last row renamed).
  OnHide = [this](TComponent*) { SaveSettings(); };
}

// Saves the descriptions still pending from the last renames before the tree cache is released.
TRenameForm::~TRenameForm() {
  SaveDescriptions();
  FTree.reset();
}

// Each value read is checked for range and falls back to its default, and an empty config path
// leaves every default in place. The Window entry holds left, top, width and height. Only left,
// top and height are taken, with the height raised to at least kMinHeight; the width stays
// FWinWidth.
void TRenameForm::LoadSettings() {
  if (Options.CfgFile.empty()) return;
  THanINI ini(Options.CfgFile);
  FNameCase = ini.ReadInteger(kSection, L"NameCase", 0);
  if (FNameCase < 0 || FNameCase > 4) FNameCase = 0;
  FExtNoRename = ini.ReadBool(kSection, L"ExtNoRename", false);
  FDigit = ini.ReadInteger(kSection, L"Digit", 4);
  if (FDigit < 1 || FDigit > 10) FDigit = 4;
  FAutoDigit = ini.ReadBool(kSection, L"AutoDigit", false);
  for (int i = 0; i < 6; ++i) {
    int w = ini.ReadInteger(kSection, std::to_wstring(i + 1), FColWidths[i]);
    if (w > 0 && w < 4000) FColWidths[i] = w;
  }
  std::wstring win = ini.ReadString(kSection, L"Window", L"");
  int v[4];
  if (swscanf(win.c_str(), L"%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]) == 4) {
    FWinLeft = v[0];
    FWinTop = v[1];
    FWinHeight = std::max(v[3], kMinHeight);
  }
}

void TRenameForm::SaveSettings() {
  // On the advanced page its current height is the one saved. The simple page's fixed height would
  // be wrong, so there the value SetPage kept is used.
  if (FPage == 1 && HandleAllocated()) FAdvancedHeight = Height();
  if (Options.CfgFile.empty()) return;
  THanINI ini(Options.CfgFile);
  ini.WriteBool(kSection, L"AutoDigit", IsChecked(AutoDigitBox));
  // List index 0..9 stands for 1..10 digits. With no selection, CB_GETCURSEL gives -1 and 0 is
  // written, which LoadSettings turns back into 4.
  ini.WriteInteger(kSection, L"Digit", static_cast<int32_t>(DigitList->Send(CB_GETCURSEL)) + 1);
  // Writes the widths of at most the six columns that exist.
  for (int i = 0; i < 6 && i < List->ColumnCount(); ++i)
    ini.WriteInteger(kSection, std::to_wstring(i + 1), List->ColumnWidth(i));
  ini.WriteString(kSection, L"Window",
                  std::to_wstring(Left()) + L"," + std::to_wstring(Top()) + L"," + std::to_wstring(Width()) + L"," +
                      std::to_wstring(FAdvancedHeight > 0 ? FAdvancedHeight : FWinHeight));
  ini.WriteInteger(kSection, L"NameCase", static_cast<int32_t>(CaseList->Send(CB_GETCURSEL)));
  ini.WriteBool(kSection, L"ExtNoRename", FExtNoRename);
  ini.UpdateFile();
}

void TRenameForm::BuildControls() {
  // A negative saved position means none was saved: the window starts at 100,100 and keeps
  // poScreenCenter. A saved position switches Position to poDesigned.
  SetBounds(FWinLeft >= 0 ? FWinLeft : 100, FWinTop >= 0 ? FWinTop : 100, FWinWidth, FWinHeight);
  if (FWinLeft >= 0) Position = poDesigned;
  FAdvancedHeight = FWinHeight;

  // Sets the control's bounds and parents it to the form. Every helper below makes its one kind of
  // control through it; label makes a STATIC system control.
  auto place = [this](TControl* c, int x, int y, int w, int h) {
    c->SetBounds(x, y, w, h);
    c->SetParent(this);
    return c;
  };
  auto label = [&](const std::wstring& text, int x, int y, int w, int h, DWORD style = SS_LEFT) {
    auto* l = new TRenSysControl(this, L"STATIC", style);
    l->SetCaption(text);
    place(l, x, y, w, h);
    return l;
  };
  std::vector<TGroupFrame*> groups;
  // Groups are collected so that they can be sent behind the page controls once everything is
  // built.
  auto group = [&](const std::wstring& text, int x, int y, int w, int h) {
    auto* g = new TGroupFrame(this);
    g->SetCaption(text);
    place(g, x, y, w, h);
    groups.push_back(g);
    return g;
  };
  auto button = [&](const std::wstring& text, int x, int y, int w, int h) {
    auto* b = new THanButton(this);
    b->SetCaption(text);
    b->TabStop = true;
    place(b, x, y, w, h);
    return b;
  };
  auto edit = [&](int x, int y, int w, int h) {
    auto* e = new TEdit(this);
    e->TabStop = true;
    place(e, x, y, w, h);
    return e;
  };
  auto check = [&](const std::wstring& text, int x, int y, int w, int h) {
    auto* b = new TRenSysControl(this, L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP);
    b->SetCaption(text);
    b->TabStop = true;
    place(b, x, y, w, h);
    return b;
  };
  // Makes a drop-down list, 21 pixels high, holding the pieces of items, with piece sel selected.
  auto combo = [&](const std::wstring& items, int sel, int x, int y, int w) {
    auto* c = new TRenSysControl(this, L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
    c->TabStop = true;
    place(c, x, y, w, 21);
    // The texts may carry their pieces on lines or between bars.
    for (const std::wstring& piece : SplitButtonCaptions(items))
      c->Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(piece.c_str()));
    c->Send(CB_SETCURSEL, static_cast<WPARAM>(sel));
    return c;
  };

  // The tab control covers the client area, but the page controls are children of the form, not of
  // the tab control. SetPage therefore shows and hides them itself.
  Tabs = new TRenSysControl(this, L"SysTabControl32", WS_CLIPSIBLINGS | WS_TABSTOP);
  place(Tabs, 4, 4, ClientWidth() - 8, ClientHeight() - 8);
  Tabs->SetAlign(alNone);
  std::wstring pageCaptions[2] = {Msg(32002), Msg(32003)};
  for (int i = 0; i < 2; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = pageCaptions[i].data();
    Tabs->Send(TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  // Only a change of tab is handled: it calls SetPage with the tab now selected.
  Tabs->OnNotify = [this](NMHDR& h, LRESULT& r) {
    if (h.code != TCN_SELCHANGE) return false;
    SetPage(static_cast<int>(Tabs->Send(TCM_GETCURSEL)));
    r = 0;
    return true;
  };

  // Simple page.
  TargetLabel = label(L"", 64, 40, 540, 18, SS_LEFT | SS_NOPREFIX);
  SimpleEdit = edit(64, 62, 540, 22);
  ExtNoRenameBox = check(Msg(32004), 64, 92, 220, 20);
  if (FExtNoRename) ExtNoRenameBox->Send(BM_SETCHECK, BST_CHECKED);
  ExtNoRenameBox->OnCommand = [this](WORD code) {
    if (code == BN_CLICKED) OnExtNoRenameClick();
  };
  ChangeButton = button(Msg(32005), 424, 90, 88, 25);
  // Enter renames: on each page its own button, the other one hidden with its page.
  ChangeButton->SetDefault(true);
  ChangeButton->OnClick = [this](TComponent*) { ChangeSimple(); };

  // Advanced page. Each pattern has its group: the edit, then its token buttons; a button
  // without token is the range button of its part ("<N1-" or "<E1-" + the longest length).
  struct TTokenButton {
    int Msg;
    const wchar_t* Token;
  };
  // Builds a group 76 pixels high at y=30, with the pattern edit holding initial and one button
  // per token in a row, each buttonWidth wide and 1 pixel apart. A range button computes its text
  // when clicked, from the longest name or extension listed. For example, a longest name of 12
  // characters gives "<N1-12>".
  auto patternGroup = [&](int caption, int left, int width, const wchar_t* initial, wchar_t part,
                          std::initializer_list<TTokenButton> tokens, int buttonWidth) {
    group(Msg(caption), left, 30, width, 76);
    TEdit* e = edit(left + 8, 48, width - 16, 22);
    e->SetText(initial);
    int bx = left + 8;
    for (const TTokenButton& t : tokens) {
      THanButton* b = button(Msg(t.Msg), bx, 74, buttonWidth, 25);
      // Each token button is kept together with the edit it types into.
      TokenButtons.emplace_back(b, e);
      std::wstring token = t.Token ? t.Token : L"";
      b->OnClick = [this, e, token, part](TComponent*) {
        size_t longest = part == L'N' ? FMaxNameLen : FMaxExtLen;
        InsertToken(e, !token.empty() ? token : L"<" + std::wstring(1, part) + L"1-" + std::to_wstring(longest) + L">");
      };
      bx += buttonWidth + 1;
    }
    return e;
  };
  NamePattern = patternGroup(32006, 10, 360, L"<N>", L'N',
                             {{32007, L"<N>"}, {32008, L"<C>"}, {32009, nullptr}, {32010, L"<YMD>"}, {32011, L"<hms>"}}, 68);
  ExtPattern = patternGroup(32012, 376, 236, L"<E>", L'E', {{32013, L"<E>"}, {32014, nullptr}, {32015, L"<C>"}}, 72);

  group(Msg(32016), 10, 108, 290, 74);
  label(Msg(32017), 18, 128, 50, 18);
  StartEdit = edit(70, 125, 80, 22);
  label(Msg(32018), 160, 128, 50, 18);
  StepEdit = edit(210, 125, 80, 22);
  // Both boxes take at most 9 characters and start at 1. Each has a spin control beside it that
  // writes its position into the edit as plain digits.
  for (TEdit* e : {StartEdit, StepEdit}) {
    e->MaxLength = 9;
    e->SetText(L"1");
    auto* spin = new TRenSysControl(
        this, UPDOWN_CLASSW, UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_NOTHOUSANDS | UDS_ARROWKEYS);
    place(spin, e->Left() + e->Width(), e->Top(), 16, 22);
    spin->Send(UDM_SETBUDDY, reinterpret_cast<WPARAM>(e->Handle()));
    spin->Send(UDM_SETRANGE32, static_cast<WPARAM>(-99999999), 999999999);
    spin->Send(UDM_SETPOS32, 0, 1);
  }
  auto* digitLabel = label(L"", 18, 156, 0, 0);  // the digit list stands alone
  digitLabel->SetVisible(false);
  // The list opens at the stored digit count (index FDigit - 1) and stays disabled while automatic
  // width is ticked.
  DigitList = combo(L"1|2|3|4|5|6|7|8|9|10", FDigit - 1, 70, 153, 60);
  AutoDigitBox = check(Msg(32020), 160, 154, 130, 20);
  if (FAutoDigit) AutoDigitBox->Send(BM_SETCHECK, BST_CHECKED);
  DigitList->SetEnabled(!FAutoDigit);

  group(Msg(32021), 306, 108, 130, 74);
  CaseList = combo(Msg(32022), FNameCase, 314, 130, 114);

  auto* replaceGroup = group(Msg(32023), 442, 108, 170, 74);
  replaceGroup->Hint = Msg(32024);
  FindEdit = edit(450, 126, 154, 22);
  FindEdit->Hint = Msg(32025);
  ReplaceEdit = edit(450, 152, 154, 22);
  ReplaceEdit->Hint = Msg(32026);

  // The list view never sorts by itself: SortByColumn reorders FRows and RefreshList refills the
  // view, so row i always shows FRows[i].
  List = new TRenListView(this);
  List->KeyMoves = false;
  List->SetAutoColumnSort(acNoSort);
  List->SetShowSortArrows(true);
  const int colMsg[6] = {32027, 32028, 32029, 32030, 32031, 32032};
  for (int i = 0; i < 6; ++i) List->AddColumn({Msg(colMsg[i]), FColWidths[i], static_cast<uint8_t>(i == 3 ? 1 : 0)});
  List->TabStop = true;
  place(List, 10, 188, 602, 200);
  List->OnColumnClick = [this](TCustomMListView*, int column) { SortByColumn(column); };
  // A dragged row moves to the index the list reports; MoveRow refuses any index out of range.
  List->OnRowMove = [this](TScrListView*, int target) { MoveRow(List->ItemIndex(), target); };
  List->OnAltMove = [this](bool up) {
    int i = List->ItemIndex();
    if (i >= 0) MoveRow(i, up ? i - 1 : i + 1);
  };
  List->OnDeleteKey = [this] {
    int i = List->ItemIndex();
    if (i >= 0) RemoveRow(i);
  };
  List->OnTypeChar = [this](wchar_t c) { ListTypeSearch(c); };
  List->OnContextMenu = [this](int mx, int my, bool fromKey) { RowMenu(mx, my, fromKey); };
  List->OnItemColors = nullptr;

  StartButton = button(Msg(32033), 10, 394, 90, 25);
  StartButton->SetDefault(true);
  StartButton->OnClick = [this](TComponent*) {
    if (StartButton->Enabled()) StartRename();
  };
  UndoButton = button(Msg(32034), 104, 394, 90, 25);
  UndoButton->OnClick = [this](TComponent*) {
    if (UndoButton->Enabled()) UndoAll(true);
  };
  UndoButton->SetEnabled(false);
  ResultButton = button(Msg(32035), 198, 394, 90, 25);
  ResultButton->OnClick = [this](TComponent*) {
    if (ResultButton->Enabled()) ShowResult();
  };
  ResultButton->SetEnabled(false);
  Progress = new TGProgress(this);
  place(Progress, 296, 398, 220, 18);
  // Cancel makes Esc press Close. In a modal run, mrCancel ends the dialog; otherwise the handler
  // closes the form.
  CloseButton = button(Msg(4), 522, 394, 90, 25);
  CloseButton->Cancel = true;
  CloseButton->ModalResult = mrCancel;
  CloseButton->OnClick = [this](TComponent*) {
    if (!Modal()) Close();
  };

  // Every change of what the names are made of recomputes them.
  for (TEdit* e : {NamePattern, ExtPattern, StartEdit, StepEdit, FindEdit, ReplaceEdit})
    e->OnChange = [this](TComponent*) { UpdatePreview(); };
  // Only a change of selection in the digit list or the case list recomputes the names.
  for (TRenSysControl* c : {DigitList, CaseList})
    c->OnCommand = [this](WORD code) {
      if (code == CBN_SELCHANGE) UpdatePreview();
    };
  // Ticking automatic width disables the manual digit list. Either way the width changes, so the
  // names are recomputed.
  AutoDigitBox->OnCommand = [this](WORD code) {
    if (code != BN_CLICKED) return;
    DigitList->SetEnabled(!IsChecked(AutoDigitBox));
    UpdatePreview();
  };

  // The page's controls stand in front of their groups, and the groups in front of the tab
  // control.
  for (TGroupFrame* g : groups) g->SendToBack();
  // The z-order ends up as tab control, then groups, then page controls; a control behind the tab
  // control would be hidden by it.
  SetWindowPos(Tabs->Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Only a full check counts as ticked.
bool TRenameForm::IsChecked(TRenSysControl* box) const { return box->Send(BM_GETCHECK) == BST_CHECKED; }

// Rows are added before the dialog is shown. Folder gets a trailing backslash so that Folder +
// name is a full path. The folder count and the longest name and extension (used by the range
// buttons) are kept up to date. AtTop puts the row first; UndoAll uses this while walking FUndo
// backwards, so the first row returns on top.
void TRenameForm::AddItem(const std::wstring& Name, const std::wstring& Ext, bool AtTop, uint32_t Attr,
                          const std::wstring& Folder, TDateTime Date, int64_t Size, const std::wstring& ShortName) {
  TListItemObject r;
  r.Name = Name;
  r.Ext = Ext;
  r.Attr = Attr;
  r.Folder = IncludeTrailingBackslash(Folder);
  r.Date = Date;
  r.Size = Size;
  r.ShortName = ShortName;
  if (r.IsFolder()) ++FFolderCount;
  FMaxNameLen = std::max(FMaxNameLen, Name.size());
  FMaxExtLen = std::max(FMaxExtLen, Ext.size());
  if (AtTop && !FRows.empty())
    FRows.insert(FRows.begin(), std::move(r));
  else
    FRows.push_back(std::move(r));
}

// The list is filled before a page is chosen. SetPage(1) runs every time; when the dialog opens on
// the simple page, SetPage(0) then keeps the advanced height taken from the window, shrinks it to
// kSimpleHeight and fills the simple row.
void TRenameForm::DoShow() {
  THanForm::DoShow();
  RefreshList();
  if (!FRows.empty()) List->SelectIndex(0);
  SetPage(1);
  if (!StartAdvanced) SetPage(0);
  UpdatePreview();
  // The keyboard starts where the page is typed in: the name, selected whole, or the pattern.
  ActiveControl = FPage == 0 ? static_cast<TControl*>(SimpleEdit) : NamePattern;
  if (FPage == 0) SimpleEdit->SelectAll();
  // Centred on the window it renames for, at the height of the page it opens with (the
  // window's own rectangle also when it is maximised).
  CenterOn(GetWindow(Handle(), GW_OWNER));
}

// Alt with the mnemonic of either page caption switches to that page and puts the focus in its
// first edit. Any other key goes to the form's own handling.
bool TRenameForm::DialogKey(WORD key, TShiftState shift, HWND target) {
  if ((shift & (ssShift | ssAlt | ssCtrl)) == ssAlt) {
    for (int page = 0; page < 2; ++page) {
      if (key != CaptionMnemonic(Msg(32002 + page))) continue;
      if (page != FPage) SetPage(page);
      if (page == 1) NamePattern->SetFocus();
      else SimpleEdit->SetFocus();
      return true;
    }
  }
  return THanForm::DialogKey(key, shift, target);
}

// Every form child except the tab control and Close belongs to one page: the four simple controls
// to page 0, all the rest to page 1. Leaving the advanced page keeps its height, so that coming
// back restores it. The simple page fixes the height by giving both track limits the same value.
void TRenameForm::SetPage(int page) {
  bool simple = page == 0;
  if (simple && FPage == 1 && HandleAllocated()) FAdvancedHeight = Height();
  FPage = page;
  Tabs->Send(TCM_SETCURSEL, static_cast<WPARAM>(page));
  std::vector<TControl*> simpleCtls = {TargetLabel, SimpleEdit, ExtNoRenameBox, ChangeButton};
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (c == Tabs || c == CloseButton) continue;
    bool isSimple = std::find(simpleCtls.begin(), simpleCtls.end(), c) != simpleCtls.end();
    c->SetVisible(isSimple == simple);
  }
  if (simple) {
    MinTrackHeight = MaxTrackHeight = kSimpleHeight;
    SetHeight(kSimpleHeight);
    ShowSimpleRow();
  } else {
    MinTrackHeight = kMinHeight;
    MaxTrackHeight = 0;
    SetHeight(std::max(FAdvancedHeight, kMinHeight));
  }
  LayoutAdvanced();
}

// Every resize lays the current page out again.
void TRenameForm::Resized() {
  THanForm::Resized();
  LayoutAdvanced();
}

// Does nothing until BuildControls has made both the tab control and the list, since the form is
// sized before they exist.
void TRenameForm::LayoutAdvanced() {
  if (!Tabs || !List) return;
  int cw = ClientWidth(), ch = ClientHeight();
  Tabs->SetBounds(4, 4, cw - 8, ch - 8);
  if (FPage == 0) {
    CloseButton->SetBounds(cw - 104, 90, 88, 25);
    return;
  }
  // The list runs from y=188 down to 6 pixels above the button row and is at least 40 high. For
  // example, a client height of 400 puts the buttons at 364 and makes the list 170 high. The
  // progress bar fills from x=296 to 110 pixels before the right edge, and is at least 20 wide.
  int listTop = 188;
  int buttonsTop = ch - 36;
  List->SetBounds(10, listTop, cw - 20, std::max(40, buttonsTop - listTop - 6));
  StartButton->SetTop(buttonsTop);
  UndoButton->SetTop(buttonsTop);
  ResultButton->SetTop(buttonsTop);
  Progress->SetBounds(296, buttonsTop + 4, std::max(20, cw - 296 - 110), 18);
  CloseButton->SetBounds(cw - 100, buttonsTop, 90, 25);
}

// The simple page always works on the first row. A folder, or a file whose extension is kept out,
// shows its name alone in the edit.
void TRenameForm::ShowSimpleRow() {
  if (FRows.empty()) return;
  const TListItemObject& r = FRows.front();
  TargetLabel->SetCaption(Msg(32038) + L": " + r.FullName());
  SimpleEdit->SetText(r.IsFolder() || IsChecked(ExtNoRenameBox) ? r.Name : r.FullName());
  if (FPage == 0 && Visible()) {
    SimpleEdit->SetFocus();
    SimpleEdit->SelectAll();
  }
}

// Keeps the edit in step with the box without retyping. Ticking removes a trailing ".ext" matched
// without regard to case, and only when something remains before it: "report.txt" becomes
// "report". Unticking adds ".ext" back to any text that is not empty.
void TRenameForm::OnExtNoRenameClick() {
  FExtNoRename = IsChecked(ExtNoRenameBox);
  if (FRows.empty()) return;
  const TListItemObject& r = FRows.front();
  if (r.IsFolder() || r.Ext.empty()) return;
  std::wstring text = SimpleEdit->Text(), dotExt = L"." + r.Ext;
  if (FExtNoRename) {
    if (text.size() > dotExt.size() && SameTextI(text.substr(text.size() - dotExt.size()), dotExt))
      SimpleEdit->SetText(text.substr(0, text.size() - dotExt.size()));
  } else if (!text.empty()) {
    SimpleEdit->SetText(text + dotExt);
  }
}

// Renames the first row to the typed name. On success the row leaves FRows, so the next row moves
// up to take its place.
void TRenameForm::ChangeSimple() {
  if (FRows.empty()) return;
  std::wstring raw = SimpleEdit->Text();
  // The raw text first: what a path would swallow (a folder part, a drive) is refused, not cut.
  if (HasInvalidNameChar(raw)) {
    ShowErrorBox(SystemErrorText(ERROR_INVALID_NAME));
    SimpleEdit->SetFocus();
    return;
  }
  const TListItemObject& r = FRows.front();
  // Adds back the extension the box hides. An empty text stays empty, so it is refused below
  // rather than becoming ".ext".
  if (IsChecked(ExtNoRenameBox) && !r.IsFolder() && !raw.empty() && !r.Ext.empty()) raw += L"." + r.Ext;
  // A name that resolves to nothing is refused like a name with a bad character.
  std::wstring name = ResolveNewNameComponent(Trim(raw));
  if (name.empty()) {
    ShowErrorBox(SystemErrorText(ERROR_INVALID_NAME));
    SimpleEdit->SetFocus();
    return;
  }
  // On failure RenameRecord has already shown its message and the row stays. Once the last row is
  // renamed, the dialog ends with mrOk, or closes when it is not modal.
  if (!RenameOne(0, name, false, false)) return;
  if (FRows.empty()) {
    if (Modal())
      SetModalResult(mrOk);
    else
      Close();
    return;
  }
  RefreshList();
  ShowSimpleRow();
  SimpleEdit->SetFocus();
  SimpleEdit->SelectAll();
}

// A start that cannot be read counts as 0, and a step as 1. With automatic width, the width is the
// digit count of rows*step+start-1; for example 150 rows from 1 by 1 give 150, so three digits. A
// negative start also widens it to its own digit count.
TRenameSettings TRenameForm::PreviewSettings() const {
  TRenameSettings s;
  int32_t v = 0;
  s.Start = ParseBoxNumber(StartEdit->Text(), v) ? v : 0;
  s.Step = ParseBoxNumber(StepEdit->Text(), v) ? v : 1;
  if (IsChecked(AutoDigitBox)) {
    int64_t last = static_cast<int64_t>(FRows.size()) * s.Step + s.Start - 1;
    s.Width = DigitCount(last);
    if (s.Start < 0) s.Width = std::max(s.Width, DigitCount(s.Start));
  } else {
    // The manual width is the digit list's index plus one, and never less than 1.
    s.Width = static_cast<int>(DigitList->Send(CB_GETCURSEL)) + 1;
    if (s.Width < 1) s.Width = 1;
  }
  s.FindText = FindEdit->Text();
  s.ReplaceText = ReplaceEdit->Text();
  // With no case selected, mode 0 is used.
  s.CaseMode = static_cast<int>(CaseList->Send(CB_GETCURSEL));
  if (s.CaseMode < 0) s.CaseMode = 0;
  return s;
}

// FInPreview keeps a nested call from starting while a preview runs. A call made before the list
// exists does nothing. Progress is shown only for more than 1000 rows, and moves every 256 rows.
void TRenameForm::UpdatePreview() {
  if (FInPreview || !List) return;
  FInPreview = true;
  TRenamePass pass(NamePattern->Text(), ExtPattern->Text(), PreviewSettings());
  bool showProgress = FRows.size() > 1000;
  if (showProgress) Progress->SetMax(static_cast<int>(FRows.size()));
  for (size_t i = 0; i < FRows.size(); ++i) {
    // A row's index is its counter position, so sorting and moving rows change the counter values.
    TRenameSource src{FRows[i].Name, FRows[i].Ext, FRows[i].Date};
    FRows[i].NewName = pass.BuildNewName(src, static_cast<int>(i));
    if (showProgress && i % 256 == 0) Progress->SetPosition(static_cast<int>(i));
  }
  // An invalid pattern anywhere leaves every row without a new name.
  if (pass.Invalid())
    for (auto& r : FRows) r.NewName.clear();
  if (showProgress) Progress->SetPosition(0);
  // Only rows already in the view are rewritten here; RefreshList adds the rest.
  for (int i = 0; i < static_cast<int>(FRows.size()) && i < List->ItemCount(); ++i) SetRowText(i);
  FInPreview = false;
}

// The new name column shows Msg(8) when there is no new name, and the size column shows <DIR> for
// folders. Data holds the FRows index. A row that was selected is selected again after SetItem, so
// a preview never drops the user's selection.
void TRenameForm::SetRowText(int i) {
  const TListItemObject& r = FRows[static_cast<size_t>(i)];
  TListItem it;
  it.Caption = r.Name;
  it.SubItems = {r.Ext, r.NewName.empty() ? Msg(8) : r.NewName, r.IsFolder() ? L"<DIR>" : FormatThousands(r.Size),
                 FormatDate(r.Date), r.Folder};
  it.Data = i;
  if (i < List->ItemCount()) {
    bool sel = List->Selected(i);
    List->SetItem(i, it);
    if (sel) List->SetSelected(i, true);
  } else {
    List->AddItem(it);
  }
}

// Redraw is off while the view is trimmed to FRows and each row rewritten, then the view repaints
// once. The former selected index is kept, moved back to the last row when it is now past the end.
void TRenameForm::RefreshList() {
  int sel = List->ItemIndex();
  SendMessageW(List->Handle(), WM_SETREDRAW, FALSE, 0);
  while (List->ItemCount() > static_cast<int>(FRows.size())) List->DeleteItem(List->ItemCount() - 1);
  for (int i = 0; i < static_cast<int>(FRows.size()); ++i) SetRowText(i);
  SendMessageW(List->Handle(), WM_SETREDRAW, TRUE, 0);
  List->Invalidate();
  if (sel >= List->ItemCount()) sel = List->ItemCount() - 1;
  if (sel >= 0) List->SelectIndex(sel);
}

// The focus comes first so that EM_REPLACESEL replaces the edit's own selection or types at its
// caret. The change then fires OnChange, which recomputes the preview.
void TRenameForm::InsertToken(TEdit* edit, const std::wstring& token) {
  edit->SetFocus();
  SendMessageW(edit->Handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(token.c_str()));
}

// Any "<C" in either pattern, in any case, counts as a counter; only then do changes of row order
// need a new preview.
bool TRenameForm::UsesCounter() const {
  auto has = [](const std::wstring& s) { return UpperCase(s).find(L"<C") != std::wstring::npos; };
  return has(NamePattern->Text()) || has(ExtPattern->Text());
}

// Columns 2 (new name) and 5 (folder) do not sort and just beep. Clicking the sorted column again
// reverses the order, while a new column keeps the current direction. Ties are ordered by name and
// then by extension, without regard to case.
void TRenameForm::SortByColumn(int column) {
  if (column == 2 || column == 5 || column < 0) {
    MessageBeep(0);
    return;
  }
  if (column == FSortColumn)
    FSortAscending = !FSortAscending;
  else
    FSortColumn = column;
  auto byName = [](const TListItemObject& a, const TListItemObject& b) {
    int c = CompareTextI(a.Name, b.Name);
    return c != 0 ? c : CompareTextI(a.Ext, b.Ext);
  };
  auto cmp = [&](const TListItemObject& a, const TListItemObject& b) {
    int c = 0;
    switch (column) {
      case 1: c = CompareTextI(a.Ext, b.Ext); break;
      case 3: c = a.Size < b.Size ? -1 : a.Size > b.Size ? 1 : 0; break;
      case 4: c = a.Date < b.Date ? -1 : a.Date > b.Date ? 1 : 0; break;
      default: break;
    }
    if (c == 0) c = byName(a, b);
    return FSortAscending ? c < 0 : c > 0;
  };
  // Folders and files are sorted apart, so the folders stay first.
  auto firstFile = std::stable_partition(FRows.begin(), FRows.end(), [](const auto& r) { return r.IsFolder(); });
  // The stable partition keeps each group's order, and each group is then sorted on its own.
  std::stable_sort(FRows.begin(), firstFile, cmp);
  std::stable_sort(firstFile, FRows.end(), cmp);
  // Counter values follow the row order, so the names are recomputed before the list is refilled.
  if (UsesCounter()) UpdatePreview();
  RefreshList();
}

// Moves one row from one index to another rather than swapping two: from 0 to 2 turns a,b,c into
// b,c,a. An index out of range, or the same index, does nothing. The selection follows the row.
void TRenameForm::MoveRow(int from, int to) {
  if (from < 0 || to < 0 || from >= ItemCount() || to >= ItemCount() || from == to) return;
  TListItemObject r = std::move(FRows[static_cast<size_t>(from)]);
  FRows.erase(FRows.begin() + from);
  FRows.insert(FRows.begin() + to, std::move(r));
  if (UsesCounter()) UpdatePreview();
  RefreshList();
  List->SelectIndex(to);
}

// Keeps FFolderCount in step, and moves the selection to the same index or to the new last row.
void TRenameForm::RemoveRow(int index) {
  if (index < 0 || index >= ItemCount()) return;
  if (FRows[static_cast<size_t>(index)].IsFolder()) --FFolderCount;
  FRows.erase(FRows.begin() + index);
  List->DeleteItem(index);
  if (UsesCounter()) UpdatePreview();
  RefreshList();
  if (!FRows.empty()) List->SelectIndex(std::min(index, ItemCount() - 1));
}

// Opened from the keyboard, the menu appears under the left edge of the selected row. Each item
// acts on the row selected when the menu opened. Up is greyed on the first row and Down on the
// last, both in the item records and in the native menu.
void TRenameForm::RowMenu(int x, int y, bool fromKey) {
  int i = List->ItemIndex();
  if (i < 0) return;
  if (fromKey) {
    RECT r = List->ItemRect(i);
    POINT p = List->ClientToScreen(POINT{r.left + 8, r.bottom});
    x = p.x;
    y = p.y;
  }
  THanPopupMenu menu(nullptr);
  menu.Add(Msg(32049), [this, i](TMenuItemRec&) { RemoveRow(i); });
  menu.Add(L"-");
  TMenuItemRec& up = menu.Add(Msg(32050), [this, i](TMenuItemRec&) { MoveRow(i, i - 1); });
  TMenuItemRec& down = menu.Add(Msg(32051), [this, i](TMenuItemRec&) { MoveRow(i, i + 1); });
  for (auto [item, on] : {std::pair<TMenuItemRec*, bool>{&up, i > 0}, {&down, i < ItemCount() - 1}}) {
    item->Enabled = on;
    EnableMenuItem(menu.Handle(), item->Command, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
  }
  menu.Popup(x, y, Handle());
}

// Characters typed less than a second apart build one prefix; a longer pause starts a new one. The
// search starts at the selected row, includes it, and wraps around. It compares Name prefixes
// without regard to case: typing "re" quickly from row 5 selects the first row from 5 onward whose
// name starts with "re".
void TRenameForm::ListTypeSearch(wchar_t c) {
  DWORD now = GetTickCount();
  if (now - FSearchTick > 1000) FSearch.clear();
  FSearchTick = now;
  FSearch += c;
  int n = ItemCount();
  if (n == 0) return;
  int from = std::max(0, List->ItemIndex());
  for (int k = 0; k < n; ++k) {
    int i = (from + k) % n;
    const std::wstring& name = FRows[static_cast<size_t>(i)].Name;
    if (name.size() >= FSearch.size() && SameTextI(name.substr(0, FSearch.size()), FSearch)) {
      List->SelectIndex(i);
      return;
    }
  }
}

// ---- Renaming -------------------------------------------------------------------------------

void TRenameForm::SaveDescriptions() {
  // ApplyRenames takes every name change noted for the current folder, and the file is saved only
  // when that changed it.
  if (!FDesc) return;
  FDesc->ApplyRenames();
  if (FDesc->Modified) FDesc->Save();
}

// Holds one folder's descriptions at a time: a row from another folder saves the current ones and
// opens that folder's.
void TRenameForm::NoteDescription(const TListItemObject& rec, const std::wstring& oldName,
                                  const std::wstring& newName, const std::wstring& newShort) {
  if (!FDesc || !SameTextI(FDescFolder, rec.Folder)) {
    SaveDescriptions();
    FDesc = std::make_unique<THanDescMan>(rec.Folder);
    FDescFolder = rec.Folder;
  }
  FDesc->SetNewName(oldName, rec.ShortName, newName, newShort);
}

// Undo works on FUndo, and every other call on FRows. A rename that succeeds, and is not an undo,
// removes the row from FRows, so a caller walking FRows must not advance its index. A batch row
// that fails is still copied into FUndo, with Done false, so that UndoAll can put it back in the
// list.
bool TRenameForm::RenameOne(int Index, const std::wstring& NewName, bool Undo, bool Batch) {
  std::vector<TListItemObject>& list = Undo ? FUndo : FRows;
  if (Index < 0 || Index >= static_cast<int>(list.size())) return false;
  TListItemObject& rec = list[static_cast<size_t>(Index)];
  if (!RenameRecord(rec, NewName, Undo, Batch)) {
    if (Batch && !Undo) FUndo.push_back(rec);
    return false;
  }
  if (!Undo) {
    // rec still holds its old Name and Ext, so DoneList gets the path under the old name. A row
    // whose name already matched exactly is left out.
    if (FLastRenamed) DoneList += (DoneList.empty() ? L"" : L"\r") + rec.Folder + rec.FullName();
    if (Batch) {
      FUndo.push_back(rec);
      UndoButton->SetEnabled(true);
    }
    FRows.erase(FRows.begin() + Index);
  }
  return true;
}

// In an undo the roles are swapped: NewName is the current name on disk and FullName the target,
// and the short name is read again from disk. Done is set only on success.
bool TRenameForm::RenameRecord(TListItemObject& rec, const std::wstring& newNameIn, bool undo, bool batch) {
  std::wstring oldName = rec.FullName(), newName = newNameIn;
  rec.Done = false;
  if (undo) {
    std::swap(oldName, newName);
    std::wstring s = ShortNameOf(rec.Folder + oldName);
    if (!s.empty()) rec.ShortName = s;
  }
  if (newName.empty()) return false;
  // The same name exactly: nothing to rename, and nothing failed (a change of case is a rename).
  FLastRenamed = newName != oldName;
  if (!FLastRenamed) {
    rec.Done = true;
    return true;
  }
  auto fail = [&] {
    if (!batch) SimpleEdit->SetFocus();
    return false;
  };
  // A name with a trailing dot or blank, old or new, is another file's name to every call.
  if (HasInvalidNameChar(newName) || !IsNameInFolder(newName) || !IsNameInFolder(oldName)) {
    if (!batch) ShowErrorBox(SystemErrorText(ERROR_INVALID_NAME));
    return fail();
  }
  // The item may stand under a temporary name while its own went to another row; the
  // descriptions still know it by its own (they take every rename of the run at once).
  const std::wstring diskName = rec.Staged.empty() ? oldName : rec.Staged;
  // The target must not exist, unless it is the same entry under another case: for "a.txt" to
  // "A.TXT" the check is skipped.
  std::wstring oldPath = rec.Folder + diskName, newPath = rec.Folder + newName;
  if (!SameTextI(diskName, newName) && ufs::GetFileAttributesW(newPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (!batch) ShowErrorBox(FormatText(Msg(32036), {newPath}));
    return fail();
  }
  // The process's current directory holds its folder open, which would block the rename, so the
  // current directory moves to the drive root first.
  if (rec.IsFolder()) {
    wchar_t cur[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, cur);
    if (n > 0 && n < MAX_PATH && SameTextI(IncludeTrailingBackslash(std::wstring(cur, n)), IncludeTrailingBackslash(oldPath)))
      SetCurrentDirectoryW(ExtractPathRoot(oldPath).c_str());
  }
  std::wstring leftAt;
  if (!RenameInFolder(oldPath, newPath, &leftAt)) {
    DWORD err = GetLastError();
    if (!leftAt.empty()) {
      // It stands under the temporary name of a change of case: a run puts it back at its end
      // (and says so when it cannot); here the user is told where it is now.
      rec.Staged = PathFilePart(leftAt);
      if (!batch) ShowErrorBox(FormatText(Msg(10563), {rec.Folder + oldName, leftAt}) + L"||<D>" + SystemErrorText(err));
    } else if (!batch) {
      ShowErrorBox(FormatText(Msg(32037), {oldName, newName}) + L"||<D>" + SystemErrorText(err));
    }
    return fail();
  }
  std::wstring newShort;
  // A new short name is read only when descriptions are both read and written by short name.
  if (Options.DescShortRead && Options.DescShortWrite) newShort = ShortNameOf(newPath);
  NoteDescription(rec, oldName, newName, newShort);
  // FocusedName follows the item, so that it still names the entry after the rename.
  if (!FocusedName.empty() && SameTextI(FocusedName, diskName)) FocusedName = newName;
  rec.Staged.clear();
  // A folder rename also renames it in the tree cache, made anew through the factory whenever the
  // drive root changes.
  if (rec.IsFolder()) {
    std::wstring root = ExtractPathRoot(oldPath);
    if (!FTree || !SameTextI(root, FTreeRoot)) {
      FTree.reset();
      FTreeRoot = root;
      if (RenameTreeCacheFactory) FTree = RenameTreeCacheFactory(Handle(), oldPath);
    }
    if (FTree) FTree->RenameFolder(oldPath, newPath);
  }
  Changed = true;
  if (batch) ResultButton->SetEnabled(true);
  rec.Done = true;
  // After an undo, ShortName is the short name of the restored entry.
  if (undo && !newShort.empty()) rec.ShortName = newShort;
  return true;
}

// Returns the index of another row, not yet tried and in the same folder, whose name on disk
// equals this row's new name without regard to case. It is -1 when this row has no new name, when
// the new name is its own disk name (a change of case), or when no row holds that name. For rows
// a→b and b→c, row 0 gets 1.
int TRenameForm::RowHoldingTarget(size_t row) const {
  const TListItemObject& rec = FRows[row];
  if (rec.NewName.empty() || SameTextI(rec.NewName, NameOnDisk(rec))) return -1;
  for (size_t k = 0; k < FRows.size(); ++k) {
    const TListItemObject& other = FRows[k];
    if (k == row || other.NewName.empty() || other.Tried || !SameTextI(other.Folder, rec.Folder)) continue;
    if (SameTextI(NameOnDisk(other), rec.NewName)) return static_cast<int>(k);
  }
  return -1;
}

// Moves the item to a free temporary name in its own folder, so that its name is free for the row
// waiting on it. The row keeps its Name and NewName, and RenameRecord later renames it from
// Staged. A failure changes nothing.
bool TRenameForm::StageAside(TListItemObject& rec) {
  const std::wstring from = rec.Folder + NameOnDisk(rec);
  const std::wstring temp =
      MakeUniqueFileName(rec.Folder, L"~ren" + std::to_wstring(GetCurrentProcessId()) + L".tmp", true);
  if (rec.IsFolder()) {
    wchar_t cur[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, cur);
    if (n > 0 && n < MAX_PATH && SameTextI(IncludeTrailingBackslash(std::wstring(cur, n)), IncludeTrailingBackslash(from)))
      SetCurrentDirectoryW(ExtractPathRoot(from).c_str());
  }
  // The current directory is moved off a folder before it is moved, and the tree cache and
  // FocusedName follow it, as in RenameRecord.
  if (!ufs::MoveFileW(from.c_str(), (rec.Folder + temp).c_str())) return false;
  if (rec.IsFolder()) {
    std::wstring root = ExtractPathRoot(from);
    if (!FTree || !SameTextI(root, FTreeRoot)) {
      FTree.reset();
      FTreeRoot = root;
      if (RenameTreeCacheFactory) FTree = RenameTreeCacheFactory(Handle(), from);
    }
    if (FTree) FTree->RenameFolder(from, rec.Folder + temp);
  }
  if (!FocusedName.empty() && SameTextI(FocusedName, NameOnDisk(rec))) FocusedName = temp;
  rec.Staged = temp;
  return true;
}

void TRenameForm::StartRename() {
  // Two rows that would get one name.
  std::vector<std::wstring> names;
  // Names are compared upper-cased, so two names that differ only in case count as one. Rows with
  // no new name are left out.
  for (const auto& r : FRows)
    if (!r.NewName.empty()) names.push_back(UpperCase(r.NewName));
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) {
    std::wstring pattern = NamePattern->Text();
    // With tokens in the pattern, only a yes/no question is asked, and any answer but the first
    // button stops here.
    if (pattern.find(L'<') != std::wstring::npos) {
      if (MessageBoxStd(Msg(1), Msg(32040), Msg(9) + L"|" + Msg(10), 1, 1, 1) != 0) return;
    } else {
      // With a plain pattern, the third button or closing the box stops. The first button appends
      // a counter to the pattern and only recomputes the preview, so the user sees the names
      // before starting again; the second goes on. The counter gets one zero fewer than the row
      // count's digits: 150 rows give "_<C001,1>".
      int a = MessageBoxStd(Msg(1), Msg(32039), Msg(9) + L"|" + Msg(10) + L"|" + Msg(2), 1, 0, 2);
      if (a == 2 || a < 0) return;
      if (a == 0) {
        std::wstring start(std::to_wstring(FRows.size()).size() - 1, L'0');
        NamePattern->SetText(Trim(pattern) + L"_<C" + start + L"1,1>");
        UpdatePreview();
        return;
      }
    }
  }
  // A new run replaces the undo list, and the Undo and Result buttons wait for this run's renames.
  FUndo.clear();
  UndoButton->SetEnabled(false);
  ResultButton->SetEnabled(false);
  HCURSOR oldCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  SendMessageW(List->Handle(), WM_SETREDRAW, FALSE, 0);
  int total = ItemCount(), handled = 0;
  Progress->SetMax(std::max(1, total));
  // Rows with no new name count as handled at once, and every row starts untried.
  for (auto& r : FRows) {
    r.Tried = false;
    if (r.NewName.empty()) Progress->SetPosition(++handled);
  }
  // A row whose new name another row of the run still has waits for that row to move on (a
  // chain: a to b, b to c). Rows that wait on each other in a ring (a to b, b to a) are freed by
  // moving one of them to a temporary name first; it then takes its new name in its turn.
  auto pending = [this](size_t i) { return !FRows[i].NewName.empty() && !FRows[i].Tried; };
  for (;;) {
    // Each row is tried once; a failure frees the rows waiting for it to be tried in turn.
    bool tried = false;
    size_t i = 0;
    // A row is renamed only when no pending row holds its target. On success RenameOne has erased
    // the row, so i stays and now points to the next one. A failed row is marked Tried and passed
    // over.
    while (i < FRows.size()) {
      if (!pending(i) || RowHoldingTarget(i) >= 0) {
        ++i;
        continue;
      }
      tried = true;
      std::wstring nn = FRows[i].NewName;
      if (!RenameOne(static_cast<int>(i), nn, false, true)) {
        FRows[i].Tried = true;
        ++i;
      }
      Progress->SetPosition(++handled);
    }
    // Any attempt repeats the pass, since a rename may have freed a name that an earlier row was
    // waiting for.
    if (tried) continue;
    // Every row left waits on another: free the name of the one the first of them waits for.
    int holder = -1;
    for (size_t k = 0; k < FRows.size() && holder < 0; ++k)
      if (pending(k)) holder = RowHoldingTarget(k);
    if (holder < 0) break;
    TListItemObject& rec = FRows[static_cast<size_t>(holder)];
    // When staging fails, the holder is given up: marked Tried, so the rows waiting on it are
    // tried in turn, and kept in FUndo as not done.
    if (!StageAside(rec)) {
      rec.Tried = true;
      rec.Done = false;
      FUndo.push_back(rec);
      Progress->SetPosition(++handled);
    }
  }
  // An item that could not take its new name after all goes back to its own where it can.
  for (auto& r : FRows) {
    if (r.Staged.empty()) continue;
    std::wstring leftAt;
    if (RenameInFolder(r.Folder + r.Staged, r.Folder + r.FullName(), &leftAt)) {
      if (r.IsFolder() && FTree) FTree->RenameFolder(r.Folder + r.Staged, r.Folder + r.FullName());
      if (!FocusedName.empty() && SameTextI(FocusedName, r.Staged)) FocusedName = r.FullName();
      r.Staged.clear();
    } else {
      // It keeps a temporary name: the user is told which, so that nothing seems lost.
      const DWORD err = GetLastError();
      if (!leftAt.empty()) r.Staged = PathFilePart(leftAt);
      ShowErrorBox(FormatText(Msg(10563), {r.Folder + r.FullName(), r.Folder + r.Staged}) + L"||<D>" +
                   SystemErrorText(err));
    }
  }
  // The descriptions are saved once for the whole run.
  SaveDescriptions();
  SendMessageW(List->Handle(), WM_SETREDRAW, TRUE, 0);
  RefreshList();
  SetCursor(oldCursor);
  Progress->SetPosition(0);
  // Rows still listed are those that failed or had no new name. The dialog stays open and offers
  // Undo and Result when they are enabled. When no row is left, Start is disabled and the dialog
  // ends.
  if (!FRows.empty()) {
    std::wstring buttons = Msg(1);
    bool undo = UndoButton->Enabled(), result = ResultButton->Enabled();
    if (undo) buttons += L"|" + Msg(32041);
    if (result) buttons += L"|" + Msg(32042);
    // The buttons are Msg(1), then Undo if offered, then Result if offered, so index 2 exists only
    // when both are there.
    int a = MessageBoxStd(Msg(8), Msg(32043), buttons, 2, 0, 0);
    // The buttons are numbered as shown: without undo the second one is the result.
    if (a == 1 && undo)
      UndoAll(true);
    else if ((a == 1 && !undo && result) || (a == 2 && result))
      ShowResult();
    return;
  }
  StartButton->SetEnabled(false);
  if (Modal())
    SetModalResult(mrOk);
  else
    Close();
}

// Walks FUndo from last to first, so renames are reversed in the opposite order to the one they
// were made in. Chain a→b, b→c ran as b→c, then a→b; it is undone as b→a, then c→b. The list is
// rebuilt from FUndo alone. A row comes back at once when it was not renamed, and after its undo
// succeeds when it was. A failed undo is only counted.
void TRenameForm::UndoAll(bool Ask) {
  if (Ask && MessageBoxStd(Msg(1), Msg(32047), Msg(9) + L"|" + Msg(10), 4, 0, 1) != 0) return;
  FRows.clear();
  FFolderCount = 0;
  TStringList done;
  done.SetSorted(true);
  // The sorted copy of DoneList loses each path that is put back, so DoneList ends up naming only
  // the items still renamed.
  done.SetText(DoneList);
  int failed = 0;
  for (int k = static_cast<int>(FUndo.size()) - 1; k >= 0; --k) {
    TListItemObject& rec = FUndo[static_cast<size_t>(k)];
    auto putBack = [&] {
      AddItem(rec.Name, rec.Ext, true, rec.Attr, rec.Folder, rec.Date, rec.Size, rec.ShortName);
      // The row gets back its NewName, so the list shows the names that were computed before.
      FRows.front().NewName = rec.NewName;
    };
    if (!rec.Done || rec.NewName.empty()) {
      putBack();
      continue;
    }
    if (RenameOne(k, rec.NewName, true, true)) {
      int at = done.IndexOf(rec.Folder + rec.FullName());
      if (at >= 0) done.Delete(at);
      putBack();
    } else {
      ++failed;
    }
  }
  SaveDescriptions();
  DoneList.clear();
  for (int k = 0; k < done.Count(); ++k) DoneList += (k ? L"\r" : L"") + done[k];
  if (failed > 0) ShowErrorBox(FormatText(Msg(32048), {std::to_wstring(failed)}));
  // Start is enabled only when rows came back.
  StartButton->SetEnabled(!FRows.empty());
  FUndo.clear();
  UndoButton->SetEnabled(false);
  ResultButton->SetEnabled(false);
  RefreshList();
  if (!FRows.empty()) List->SelectIndex(0);
  if (FPage == 1) NamePattern->SetFocus();
}

// Writes one "old path -> new path" line per done rename, separated by CRLF, skipping rows whose
// name stayed exactly the same.
std::wstring TRenameForm::ResultText() const {
  std::wstring text;
  for (const auto& r : FUndo) {
    if (!r.Done) continue;
    std::wstring old = r.FullName();
    // Compared exactly: a change of case is a rename too.
    if (old == r.NewName) continue;
    if (!text.empty()) text += L"\r\n";
    text += r.Folder + old + L" -> " + r.Folder + r.NewName;
  }
  return text;
}

// Writes the list to WorkFolder, or to the temp folder when that is empty, under a unique name
// built from M_REN.TXT. ResultFile keeps the path, and OnOpenResult opens the file; a failure
// shows the error with the path.
void TRenameForm::ShowResult() {
  std::wstring text = ResultText();
  if (text.empty()) {
    ShowInfo(Msg(32044));
    return;
  }
  std::wstring dir = WorkFolder;
  if (dir.empty()) {
    wchar_t tmp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, tmp);
    dir.assign(tmp, n < MAX_PATH ? n : 0);
  }
  dir = IncludeTrailingBackslash(dir);
  std::wstring path = dir + MakeUniqueFileName(dir, L"M_REN.TXT", true);
  // The ANSI code page when every name fits, so that any viewer reads it; else UTF-8 marked.
  std::string bytes;
  // The three bytes are the UTF-8 byte order mark, put in front when the text does not fit the
  // ANSI code page.
  if (!WideToAnsi(text, bytes)) bytes = "\xEF\xBB\xBF" + WideToUtf8(text);
  if (!SafeWriteFile(path, bytes)) {
    ShowErrorBox(FormatText(Msg(32045), {path}));
    return;
  }
  ResultFile = path;
  DWORD err = 0;
  if (OnOpenResult && !OnOpenResult(path, err))
    ShowErrorBox(FormatText(Msg(32046), {SystemErrorText(err), path}));
}
