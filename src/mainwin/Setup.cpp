/*
 * Builds and runs the options dialog from a table of option rows. Build makes a tab control, then
 * PlaceRows turns each group row of SetupRows and the rows after it into a framed block of
 * checkboxes, edits, drop-down lists, colour boxes and font buttons, and two pages are laid out by
 * hand (extension colours and option sets). Each placed control is kept with its page in
 * FPageControls, and with its row in FPlaced. LoadControls and StoreControls walk FPlaced and use
 * each row's member pointer to copy values between the controls and a TMOptions. The two panels'
 * records are edited in the copy FPanels, switched by the PanelNo_Combo chooser, and written back
 * only on OK. The colour, font and file choosers are replaceable function objects, and
 * RunSetupDialog and ApplyOptionsToForm are installed as the main form's default hooks.
 */
#include "mainwin/Setup.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>

#include "foundation/FileIO.h"
#include "foundation/Language.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "foundation/ScrListV.h"
#include "framework/GroupFrame.h"
#include "framework/TextCompare.h"
#include "mainwin/About.h"
#include "panels/Commands.h"
#include "mainwin/DockBar.h"
#include "mainwin/ExtBox.h"
#include "panels/MKeyLine.h"
#include "mainwin/Main.h"
#include "mainwin/SetupTexts.h"

namespace {
using O = TMOptions;
using F = TFileWinOptions;

// The dialog's geometry: two columns of rows on each page, the buttons below the pages.
constexpr int kClientW = 640, kClientH = 540;
// Lowest y that page content may use. The bottom buttons sit 18 pixels below it, and the tab
// control reaches 8 pixels past it.
constexpr int kPageBottom = 488;
// A frame starts 8 pixels left of its column and is kColW + 12 wide. Column 0's frame spans
// 10..318 and column 1's spans 318..626, so the two touch without overlapping.
constexpr int kColX[2] = {18, 326};
constexpr int kColW = 296;
// Worked height: a group with two checkboxes and one number row is 18 + 19 + 19 + 23 + 6 = 85
// pixels, and the next group starts 6 pixels lower.
constexpr int kCheckH = 19, kRowH = 23, kGroupHead = 18, kGroupFoot = 6, kGroupGap = 6;
// Indexes of the two pages laid out by hand. PlaceRows places the table's rows by each row's own
// Page.
constexpr int kEtcPage = 9, kExtColorPage = 8;

// Checkbox rows are shorter than rows with a label and an edit or list beside them.
int RowHeight(TOptKind k) { return k == okCheck ? kCheckH : kRowH; }

// Caption of a font button, for example a 9-point Tahoma shows as "Tahoma, 9".
std::wstring FontText(const TIniFont& f) { return f.Name + L", " + std::to_wstring(f.Size); }

// A font as the system's font dialog takes it.
LOGFONTW ToLogFont(const TIniFont& f) {
  LOGFONTW lf{};
  const TScreenDCHandle dc(GetDC(nullptr));
  // A negative height asks for that character height in pixels. A size of 0 or less falls back to
  // 8 points, and at 96 dpi a 9-point font gives -MulDiv(9, 96, 72) = -12.
  lf.lfHeight = -MulDiv(f.Size > 0 ? f.Size : 8, GetDeviceCaps(dc.get(), LOGPIXELSY), 72);
  lf.lfWeight = (f.Style & fsBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (f.Style & fsItalic) ? 1 : 0;
  lf.lfUnderline = (f.Style & fsUnderline) ? 1 : 0;
  lf.lfStrikeOut = (f.Style & fsStrikeOut) ? 1 : 0;
  lf.lfCharSet = DEFAULT_CHARSET;
  // The struct is zero-filled and at most LF_FACESIZE - 1 characters are copied, so the face name
  // always stays zero-terminated.
  wcsncpy(lf.lfFaceName, f.Name.c_str(), LF_FACESIZE - 1);
  return lf;
}

// The file dialog's filter: the message's "|" pieces, each ended by a zero.
std::wstring DialogFilter(const std::wstring& text) {
  std::wstring f = text;
  // Both "|" and "\r" become separators, so a message split over lines still yields name/pattern
  // pairs, for example "Sets|*.CFG" becomes "Sets\0*.CFG\0".
  for (auto& ch : f)
    if (ch == L'|' || ch == L'\r') ch = L'\0';
  // The two extra zeros close the last piece and then the whole list, as the file dialogs require.
  f.push_back(L'\0');
  f.push_back(L'\0');
  return f;
}

// A window of a system class (button, static, combo box, tab control) wrapped as a control of the
// form, with its caption set.
TSysControl* NewSys(TForm* form, const wchar_t* cls, DWORD style, const std::wstring& caption) {
  auto* c = new TSysControl(form, cls, style);
  c->SetCaption(caption);
  return c;
}

bool IsChecked(const TControl* c) {
  return SendMessageW(c->Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}
void SetChecked(TControl* c, bool on) { SendMessageW(c->Handle(), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }
// CB_GETCURSEL gives -1 (CB_ERR) when nothing is chosen, and the callers keep the old value in
// that case.
int ListIndex(const TControl* c) { return static_cast<int>(SendMessageW(c->Handle(), CB_GETCURSEL, 0, 0)); }
void SetListIndex(TControl* c, int i) { SendMessageW(c->Handle(), CB_SETCURSEL, static_cast<WPARAM>(i), 0); }

// Fills a drop-down list with the pieces of a comma-separated text, keeping the choice.
void SetListItems(TSysControl* c, const std::wstring& text) {
  // The chosen index is read before the reset and applied again afterwards, so translated item
  // texts do not lose the stored choice.
  const int keep = ListIndex(c);
  c->Send(CB_RESETCONTENT);
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(L',', start);
    std::wstring piece = Trim(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
    // An empty piece that a comma follows is still added, so later items keep their positions.
    // Only a trailing empty piece is dropped: "A,,B" gives three items, "One," gives one, and ""
    // gives none.
    if (comma != std::wstring::npos || !piece.empty())
      c->Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(piece.c_str()));
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  if (keep >= 0) SetListIndex(c, keep);
}

}  // namespace

// ---- the rows ----

const std::vector<TOptRow>& SetupRows() {
  // Built once from the included row table and never changed. FPlaced and TFontButton rows keep
  // pointers into this vector, which stays valid for the rest of the program.
  static const std::vector<TOptRow> rows = {
#include "mainwin/SetupRows.inc"
  };
  return rows;
}

// For example page 3 gives 30404.
int SetupPageMsg(int page) {
  // The last page is the "other" page, whose caption the message table has apart.
  return page == kEtcPage ? 31111 : 30401 + page;
}

// Replaceable hook for the colour dialog. It is false on cancel and leaves color untouched. The
// custom-colour slots are static, so they last between calls, and the result is masked to its 24
// RGB bits.
std::function<bool(HWND owner, TColor& color)> SetupColorChooser = [](HWND owner, TColor& color) {
  static COLORREF custom[16] = {};
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof(cc);
  cc.hwndOwner = owner;
  cc.rgbResult = static_cast<COLORREF>(ColorToRGB(color));
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  if (!ChooseColorW(&cc)) return false;
  color = static_cast<TColor>(cc.rgbResult & 0xFFFFFF);
  return true;
};

// Replaceable hook for the font dialog, starting from the font given. iPointSize is in tenths of a
// point, so 105 gives size 10, and any weight from FW_BOLD up counts as bold.
std::function<bool(HWND owner, TIniFont& font)> SetupFontChooser = [](HWND owner, TIniFont& font) {
  LOGFONTW lf = ToLogFont(font);
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof(cf);
  cf.hwndOwner = owner;
  cf.lpLogFont = &lf;
  cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS;
  cf.rgbColors = static_cast<COLORREF>(ColorToRGB(font.Color));
  if (!ChooseFontW(&cf)) return false;
  font.Name = lf.lfFaceName;
  font.Size = cf.iPointSize / 10;
  font.Style = static_cast<uint8_t>((lf.lfWeight >= FW_BOLD ? fsBold : 0) | (lf.lfItalic ? fsItalic : 0) |
                                    (lf.lfUnderline ? fsUnderline : 0) | (lf.lfStrikeOut ? fsStrikeOut : 0));
  font.Color = static_cast<TColor>(cf.rgbColors & 0xFFFFFF);
  return true;
};

std::function<bool(HWND, bool, const std::wstring&, const std::wstring&, std::wstring&)> SetupFileChooser =
    [](HWND owner, bool save, const std::wstring& filter, const std::wstring& ext, std::wstring& file) {
      // The filter string must outlive the dialog call, which it does as a local here.
      std::wstring f = DialogFilter(filter);
      wchar_t buffer[MAX_PATH] = {};
      // The one buffer carries the proposed name in and the chosen full name out, cut to MAX_PATH
      // - 1 characters.
      wcsncpy(buffer, file.c_str(), MAX_PATH - 1);
      OPENFILENAMEW ofn{};
      ofn.lStructSize = sizeof(ofn);
      ofn.hwndOwner = owner;
      ofn.lpstrFilter = f.c_str();
      ofn.lpstrFile = buffer;
      ofn.nMaxFile = MAX_PATH;
      ofn.lpstrDefExt = ext.c_str();
      ofn.lpstrInitialDir = ProgramFolder.c_str();
      // Saving asks before overwriting and opening insists on an existing file. OFN_NOCHANGEDIR
      // keeps the process's current folder where it was.
      ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
      if (!(save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn))) return false;
      file = buffer;
      return true;
    };

// Called from the dialog's OnShown with the dialog, when set.
std::function<void(TSetupForm& form)> SetupFormShown;

// ---- TColorBox ----

TColorBox::TColorBox(TComponent* owner) : TCustomControl(owner) { TabStop = true; }

// Repaints so that the swatch shows the new colour at once.
void TColorBox::SetValue(TColor v) {
  FValue = v;
  Invalidate();
}

void TColorBox::Choose() {
  TColor c = FValue;
  // The dialog is owned by the top-level window. On cancel the value stays, and the focus comes
  // back to the box either way.
  if (SetupColorChooser && SetupColorChooser(GetAncestor(Handle(), GA_ROOT), c)) SetValue(c);
  SetFocus();
}

// Drawn in layers: face, sunken frame, then either a one-pixel focus ring or, without focus, a
// one-pixel step inward in its place, then the colour fills what is left.
void TColorBox::Paint(TCanvas& canvas) {
  RECT r = ClientRect();
  const bool focused = Focused();
  canvas.FillRect(r, clBtnFace);
  canvas.Frame3D(r, clBtnShadow, clBtnHighlight, 1);
  if (focused) {
    canvas.Frame3D(r, clWindowText, clWindowText, 1);
  } else {
    InflateRect(&r, -1, -1);
  }
  InflateRect(&r, -1, -1);
  canvas.FillRect(r, ColorToRGB(FValue));
}

bool TColorBox::WndProc(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  switch (msg) {
    // Asks the dialog to pass character keys to the box, so that Space reaches the WM_KEYDOWN case
    // below instead of being taken by dialog navigation.
    case WM_GETDLGCODE:
      result = DLGC_WANTCHARS;
      return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // A change of focus repaints, to draw or drop the focus ring, and the base class still
      // handles the message.
      Invalidate();
      return TCustomControl::WndProc(msg, wp, lp, result);
    case WM_KEYDOWN:
      if (wp == VK_SPACE) {
        Choose();
        result = 0;
        return true;
      }
      return TCustomControl::WndProc(msg, wp, lp, result);
    default:
      return TCustomControl::WndProc(msg, wp, lp, result);
  }
}

void TColorBox::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseUp(button, shift, x, y);
  // Only a left click, after the base class has handled the release, opens the colour dialog.
  if (button == mbLeft) Choose();
}

// ---- a font button: shows the font and asks for another ----

namespace {
// A push button whose Value is the chosen font. Its caption always shows that font as text,
// because SetValue sets both.
class TFontButton : public THanButton {
 public:
  explicit TFontButton(TComponent* owner) : THanButton(owner) { TabStop = true; }
  TIniFont Value;
  void SetValue(const TIniFont& f) {
    Value = f;
    SetCaption(FontText(f));
  }
  void Click() override {
    TIniFont f = Value;
    // A cancelled font dialog leaves Value and the caption as they were.
    if (SetupFontChooser && SetupFontChooser(GetAncestor(Handle(), GA_ROOT), f)) SetValue(f);
  }
};
}  // namespace

// ---- TSetupForm ----

TSetupForm::TSetupForm(TComponent* owner) : THanForm(owner) {
  Name = L"SetupForm";
  SetBorderStyle(bsDialog);
  Position = poOwnerFormCenter;
  KeyPreview = true;
  // Falls back to MS Sans Serif when no main font is set.
  Font.SetName(Options.MainFont.Name.empty() ? L"MS Sans Serif" : Options.MainFont.Name);
  // The dialog's fixed layout is sized for 8- or 9-point text, so the main font's size is held to
  // that range: 12 becomes 9 and 0 becomes 9.
  Font.SetSize(std::clamp(Options.MainFont.Size > 0 ? Options.MainFont.Size : 9, 8, 9));
  SetClientSize(kClientW, kClientH);
  SetCaption(LoadMessageText(msgTitle));
  // The order matters. Build creates and names every control, TranslateForm finds the controls by
  // those names, and the values are loaded only into controls that exist.
  Build();
  TranslateForm(L"SetupForm");
  LoadControls(Options);
  // Edits a copy of the extension colour groups. RunSetupDialog writes them back only when
  // ExtColorsChanged is set after OK.
  LoadExtColors(Programs.ExtColor.Groups);
  SetPage(0);
  OnShown = [this](TComponent*) {
    if (SetupFormShown) SetupFormShown(*this);
  };
}

// The control's Name is what RowControl, TranslateForm and LayoutProblem find it by. The page
// decides when SetPage shows it.
TControl* TSetupForm::AddPageControl(TControl* c, int page, const wchar_t* name) {
  if (name) c->Name = name;
  c->SetParent(this);
  FPageControls.push_back({c, page});
  return c;
}

void TSetupForm::Build() {
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES};
  // Registers the tab and list-view window classes before the first such window is created.
  InitCommonControlsEx(&icc);
  Tabs = NewSys(this, WC_TABCONTROLW, WS_CLIPSIBLINGS | WS_TABSTOP | TCS_MULTILINE, L"");
  Tabs->Name = L"Pages";
  Tabs->TabStop = true;
  // 490 pixels high, so the tab control's bottom edge lies 8 pixels below kPageBottom.
  Tabs->SetBounds(6, 6, kClientW - 12, kPageBottom - 6 + 8);
  Tabs->SetParent(this);
  for (int i = 0; i < SetupPageCount; ++i) {
    std::wstring text = LoadMessageText(SetupPageMsg(i));
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    Tabs->Send(TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  // The pages start below the tabs, however many rows they take.
  RECT display{0, 0, Tabs->Width(), Tabs->Height()};
  Tabs->Send(TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  // Never above 36. With one row of tabs whose display area starts at 26 the pages start at 38,
  // and more rows push them lower.
  FPageTop = std::max(36, static_cast<int>(display.top) + 6 + 6);
  Tabs->OnNotify = [this](NMHDR& h, LRESULT&) {
    // Returns false so the tab control's own handling of the notice goes on.
    if (h.code == TCN_SELCHANGE) SetPage(static_cast<int>(Tabs->Send(TCM_GETCURSEL)));
    return false;
  };

  PlaceRows();
  PlaceExtColorPage();
  PlaceEtcPage();

  auto button = [this](const wchar_t* name, int msg, int x) {
    auto* b = new THanButton(this);
    b->Name = name;
    b->SetCaption(LoadMessageText(msg));
    b->TabStop = true;
    // All four buttons are 88 wide in steps of 94 below the pages. OK at 358, Cancel at 452 and
    // Help at 546 end at 634, inside the 640-pixel client.
    b->SetBounds(x, kPageBottom + 18, 88, 25);
    b->SetParent(this);
    return b;
  };
  DefaultBtn = button(L"DefaultBtn", msgDefaultBtn, 6);
  DefaultBtn->OnClick = [this](TComponent*) { DefaultBtnClick(); };
  OkBtn = button(L"OkBtn", 1, kClientW - 3 * 94);
  OkBtn->SetDefault(true);
  OkBtn->OnClick = [this](TComponent*) { OkBtnClick(); };
  CancelBtn = button(L"CancelBtn", 2, kClientW - 2 * 94);
  CancelBtn->Cancel = true;
  CancelBtn->ModalResult = mrCancel;
  // Opens the setup help through the main form only while one exists.
  HelpBtn = button(L"HelpBtn", 31204, kClientW - 94);
  HelpBtn->OnClick = [](TComponent*) {
    if (Q7XForm) Q7XForm->ShowHelp(L"setup");
  };
  // The frames lie under the rows they hold, and the tab control under everything.
  for (const auto& pc : FPageControls)
    if (auto* frame = dynamic_cast<TGroupFrame*>(pc.first)) frame->SendToBack();
  // Run after the frames go to the back, so the tab control ends under them and under every row.
  SetWindowPos(Tabs->Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TSetupForm::PlaceRows() {
  const auto& rows = SetupRows();
  // Each group with its rows goes into the first column where it still fits.
  size_t i = 0;
  // page -1 matches no row, so the first group always starts a fresh page at column 0.
  int page = -1, column = 0, y = FPageTop;
  while (i < rows.size()) {
    const TOptRow& g = rows[i];
    size_t end = i + 1;
    int height = kGroupHead + kGroupFoot;
    // A group's rows run up to the next group row or to a change of page, whichever comes first.
    while (end < rows.size() && rows[end].Kind != okGroup && rows[end].Page == g.Page) {
      height += RowHeight(rows[end].Kind);
      ++end;
    }
    const bool archivers = std::wstring_view(g.Name) == L"ArcPrograms_Group";
    // Room for the archiver block PlaceArchivers adds: five checkbox-and-edit pairs plus the extra
    // ZIP edit, 5 × (19 + 23) + 23 = 233 pixels.
    if (archivers) height += arCount * 0 + 5 * (kCheckH + kRowH) + kRowH;
    if (g.Page != page) {
      page = g.Page;
      column = 0;
      y = FPageTop;
    }
    // A group moves to the second column only once per page, and only when column 0 already holds
    // something. For example at y 400 a group of 100 passes 484 and moves over. A group too tall
    // even there is placed anyway, and LayoutProblem reports it.
    if (y + height > kPageBottom - 4 && column == 0 && y > FPageTop) {
      column = 1;
      y = FPageTop;
    }
    const int x = kColX[column];
    auto* frame = new TGroupFrame(this);
    frame->SetCaption(LoadMessageText(g.Msg));
    frame->SetBounds(x - 8, y, kColW + 12, height);
    AddPageControl(frame, page, g.Name);
    // The group row is recorded with its frame as the control. Loading and storing skip group rows
    // by kind.
    FPlaced.push_back({&g, nullptr, frame, page});
    int ry = y + kGroupHead;
    for (size_t k = i + 1; k < end; ++k) {
      const TOptRow& r = rows[k];
      TControl* label = nullptr;
      TControl* control = nullptr;
      const std::wstring caption = LoadMessageText(r.Msg);
      std::wstring base = r.Name;
      // The row name without its last "_" suffix names the label, for example "Foo_Check" gives
      // "Foo_Label". A name with no "_" is kept whole.
      base = base.substr(0, base.rfind(L'_'));
      auto makeLabel = [&](int width) {
        auto* l = NewSys(this, L"STATIC", SS_LEFT | SS_CENTERIMAGE, caption);
        l->SetBounds(x, ry, width, 21);
        AddPageControl(l, page, (base + L"_Label").c_str());
        return l;
      };
      switch (r.Kind) {
        case okCheck: {
          auto* c = NewSys(this, L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, caption);
          c->TabStop = true;
          c->SetBounds(x, ry, kColW, kCheckH);
          control = AddPageControl(c, page, r.Name);
          break;
        }
        case okNumber: {
          label = makeLabel(kColW - 70);
          auto* e = new TEdit(this);
          e->TabStop = true;
          e->MaxLength = 7;
          e->SetBounds(x + kColW - 64, ry, 64, 21);
          control = AddPageControl(e, page, r.Name);
          break;
        }
        case okChoice: {
          // A list with no Max whose item text exceeds 40 characters gets a 178-pixel list instead
          // of 148, and its label shrinks to match.
          const bool wide = r.Max == 0 && LoadMessageText(r.ItemsMsg).size() > 40;
          const int cw = wide ? 178 : 148;
          label = makeLabel(kColW - cw - 6);
          auto* c = NewSys(this, WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, L"");
          c->TabStop = true;
          c->SetBounds(x + kColW - cw, ry, cw, 21);
          AddPageControl(c, page, r.Name);
          SetListItems(c, LoadMessageText(r.ItemsMsg));
          // An "Items" property on the list: setting it joins the strings with commas and refills
          // the list through SetListItems, keeping the choice. Reading it gives an empty list.
          c->DefineListProperty(
              L"Items", [] { return TStringList(); },
              [c](const TStringList& items) {
                std::wstring text;
                for (int n = 0; n < items.Count(); ++n) text += (n ? L"," : L"") + items[n];
                SetListItems(c, text);
              });
          if (std::wstring_view(r.Name) == L"PanelNo_Combo")
            c->OnCommand = [this, c](WORD code) {
              // Choosing the other panel here stores the shown panel's values and loads the
              // other's, through SetPanelIndex.
              if (code == CBN_SELCHANGE) SetPanelIndex(ListIndex(c));
            };
          control = c;
          break;
        }
        case okColor: {
          label = makeLabel(kColW - 70);
          auto* b = new TColorBox(this);
          b->SetBounds(x + kColW - 64, ry + 1, 64, 19);
          control = AddPageControl(b, page, r.Name);
          break;
        }
        case okFont: {
          label = makeLabel(100);
          auto* b = new TFontButton(this);
          b->SetBounds(x + 104, ry, kColW - 104, 22);
          control = AddPageControl(b, page, r.Name);
          break;
        }
        case okText: {
          label = makeLabel(110);
          auto* e = new TEdit(this);
          e->TabStop = true;
          e->SetBounds(x + 114, ry, kColW - 114, 21);
          control = AddPageControl(e, page, r.Name);
          break;
        }
        case okGroup: break;
      }
      FPlaced.push_back({&r, label, control, page});
      ry += RowHeight(r.Kind);
    }
    // The archiver rows go below the group's own rows, inside the height reserved for them above.
    if (archivers) PlaceArchivers(x, ry, kColW);
    y += height + kGroupGap;
    i = end;
  }
}

void TSetupForm::PlaceArchivers(int x, int& y, int width) {
  // Always the sixth page's index, whatever page the archiver group row names.
  const int page = 6;
  const int shown[] = {arZIP, arRAR, arACE, arLZH, arARJ};
  for (int a : shown) {
    const std::wstring type = TMOptions::ArchiverNames[a];
    // ArcControls is indexed by archiver. Only these five entries get controls, and LoadControls
    // and StoreControls skip the others by their null Self.
    TArcControls& c = ArcControls[static_cast<size_t>(a)];
    c.Self = NewSys(this, L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, FormatMessageText(msgArcSelf, {type}));
    c.Self->TabStop = true;
    c.Self->SetBounds(x, y, width, kCheckH);
    AddPageControl(c.Self, page, (type + L"_SelfControl_Check").c_str());
    y += kCheckH;
    auto edit = [&](int msg, const std::wstring& key) {
      auto* l = NewSys(this, L"STATIC", SS_LEFT | SS_CENTERIMAGE, LoadMessageText(msg));
      l->SetBounds(x + 16, y, 96, 21);
      AddPageControl(l, page, (type + L"_" + key + L"_Label").c_str());
      auto* e = new TEdit(this);
      e->TabStop = true;
      e->SetBounds(x + 116, y, width - 116, 21);
      AddPageControl(e, page, (type + L"_" + key + L"_Edit").c_str());
      y += kRowH;
      return e;
    };
    c.AddPrg = edit(msgArcAdd, L"AddPrg");
    // Only ZIP has an extract program as well as an add program.
    if (a == arZIP) c.ExtrPrg = edit(msgArcExtr, L"ExtrPrg");
  }
}

void TSetupForm::PlaceExtColorPage() {
  const int page = kExtColorPage;
  auto* info = NewSys(this, L"STATIC", SS_LEFT, LoadMessageText(msgExtColorInfo));
  info->SetBounds(18, FPageTop + 2, kClientW - 36, 32);
  AddPageControl(info, page, L"ExtColorInfo_Label");
  ExtColorList = new TScrListView(this);
  ExtColorList->TabStop = true;
  ExtColorList->AddColumn({LoadMessageText(msgExtCol), 330, 0});
  ExtColorList->AddColumn({LoadMessageText(msgColorCol), 120, 0});
  ExtColorList->SetBounds(18, FPageTop + 40, kClientW - 36 - 110, kPageBottom - FPageTop - 50);
  AddPageControl(ExtColorList, page, L"ExtColor_List");
  // Each row's text takes its group's colour on the panels' background colour, as the panels would
  // show it. Rows outside ExtColors are left as they are.
  ExtColorList->OnItemColors = [this](TCustomMListView*, int item, TColor& text, TColor& back) {
    if (item < 0 || item >= static_cast<int>(ExtColors.size())) return;
    text = ExtColors[static_cast<size_t>(item)].Color;
    back = Options.BackColor;
  };
  // A row dragged to target: the group moves there in ExtColors, the list is refilled with it
  // selected, and the change is marked. A move onto itself or out of range does nothing.
  ExtColorList->OnRowMove = [this](TScrListView*, int target) {
    const int from = ExtColorList->ItemIndex();
    if (from < 0 || target < 0 || target >= static_cast<int>(ExtColors.size()) || target == from) return;
    TExtColorGroup g = ExtColors[static_cast<size_t>(from)];
    ExtColors.erase(ExtColors.begin() + from);
    ExtColors.insert(ExtColors.begin() + target, g);
    ExtColorsChanged = true;
    FillExtColorList(target);
  };
  ExtColorList->OnDblClick = [this](TComponent*) { ExtEdit(); };
  // Buttons at x 522, 100 wide, 31 pixels apart, with 12 extra before the up and down pair.
  const int bx = kClientW - 18 - 100;
  int by = FPageTop + 40;
  auto button = [&](const wchar_t* name, int msg) {
    auto* b = new THanButton(this);
    b->SetCaption(LoadMessageText(msg));
    b->TabStop = true;
    b->SetBounds(bx, by, 100, 25);
    AddPageControl(b, page, name);
    by += 31;
    return b;
  };
  ExtAddBtn = button(L"ExtAddBtn", msgAdd);
  ExtAddBtn->OnClick = [this](TComponent*) { ExtAdd(); };
  ExtEditBtn = button(L"ExtEditBtn", msgEdit);
  ExtEditBtn->OnClick = [this](TComponent*) { ExtEdit(); };
  ExtDeleteBtn = button(L"ExtDeleteBtn", msgDelete);
  ExtDeleteBtn->OnClick = [this](TComponent*) { ExtDelete(); };
  by += 12;
  ExtUpBtn = button(L"ExtUpBtn", msgUp);
  ExtUpBtn->OnClick = [this](TComponent*) { ExtMove(true); };
  ExtDownBtn = button(L"ExtDownBtn", msgDown);
  ExtDownBtn->OnClick = [this](TComponent*) { ExtMove(false); };
}

// Two frames, each with a load and a save button: false acts on a whole option set (CFG), true on
// the colour set (COL).
void TSetupForm::PlaceEtcPage() {
  const int page = kEtcPage;
  auto* info = NewSys(this, L"STATIC", SS_LEFT, LoadMessageText(msgEtcInfo));
  info->SetBounds(18, FPageTop + 4, kClientW - 36, 36);
  AddPageControl(info, page, L"EtcInfo_Label");
  auto group = [&](const wchar_t* name, int msg, int y) {
    auto* g = new TGroupFrame(this);
    g->SetCaption(LoadMessageText(msg));
    g->SetBounds(10, y, kClientW - 20, 58);
    AddPageControl(g, page, name);
  };
  auto button = [&](const wchar_t* name, int msg, int x, int y) {
    auto* b = new THanButton(this);
    b->SetCaption(LoadMessageText(msg));
    b->TabStop = true;
    b->SetBounds(x, y, 180, 25);
    AddPageControl(b, page, name);
    return b;
  };
  group(L"CfgSet_Group", msgCfgGroup, FPageTop + 50);
  CfgLoadBtn = button(L"CfgLoadBtn", msgCfgLoad, 26, FPageTop + 72);
  CfgLoadBtn->OnClick = [this](TComponent*) { LoadSet(false); };
  CfgSaveBtn = button(L"CfgSaveBtn", msgCfgSave, 216, FPageTop + 72);
  CfgSaveBtn->OnClick = [this](TComponent*) { SaveSet(false); };
  group(L"ColSet_Group", msgColGroup, FPageTop + 120);
  ColLoadBtn = button(L"ColLoadBtn", msgColLoad, 26, FPageTop + 142);
  ColLoadBtn->OnClick = [this](TComponent*) { LoadSet(true); };
  ColSaveBtn = button(L"ColSaveBtn", msgColSave, 216, FPageTop + 142);
  ColSaveBtn->OnClick = [this](TComponent*) { SaveSet(true); };
}

// First page control whose name matches, ignoring case; null when none does. The four bottom
// buttons are not in FPageControls, so it never finds them.
TControl* TSetupForm::RowControl(const std::wstring& name) const {
  for (const auto& p : FPageControls)
    if (SameTextI(p.first->Name, name)) return p.first;
  return nullptr;
}

void TSetupForm::SetPage(int page) {
  // Out-of-range pages clamp to the first or last. The tab selection is set only when it differs
  // from the page shown.
  FPage = std::clamp(page, 0, SetupPageCount - 1);
  if (static_cast<int>(Tabs->Send(TCM_GETCURSEL)) != FPage) Tabs->Send(TCM_SETCURSEL, static_cast<WPARAM>(FPage));
  // Only page controls are hidden, so the bottom buttons stay visible on every page.
  for (const auto& [c, p] : FPageControls) c->SetVisible(p == FPage);
}

// ---- reading and writing the settings ----

void TSetupForm::LoadControls(const TMOptions& src) {
  // Handles only rows whose member is a TMOptions field. Rows of panel fields fall through every
  // branch here and are loaded by LoadPanelControls.
  for (const TPlaced& p : FPlaced) {
    if (!p.Row || !p.Control || p.Row->Kind == okGroup) continue;
    const TOptRow& r = *p.Row;
    std::visit(
        [&](auto member) {
          using M = decltype(member);
          if constexpr (std::is_same_v<M, bool O::*>) {
            SetChecked(p.Control, src.*member);
          } else if constexpr (std::is_same_v<M, int32_t O::*>) {
            const int32_t v = src.*member;
            // One int member serves three row kinds: a colour for the colour box, an index for a
            // drop-down list, or decimal text in an edit.
            if (r.Kind == okColor)
              static_cast<TColorBox*>(p.Control)->SetValue(v);
            else if (r.Kind == okChoice)
              SetListIndex(p.Control, v);
            else
              static_cast<TEdit*>(p.Control)->SetText(std::to_wstring(v));
          } else if constexpr (std::is_same_v<M, TIniFont O::*>) {
            static_cast<TFontButton*>(p.Control)->SetValue(src.*member);
          }
        },
        r.Member);
  }
  for (int a = 0; a < arCount; ++a) {
    const TArcControls& c = ArcControls[static_cast<size_t>(a)];
    if (!c.Self) continue;
    SetChecked(c.Self, src.Archivers[static_cast<size_t>(a)].SelfControl);
    static_cast<TEdit*>(c.AddPrg)->SetText(src.Archivers[static_cast<size_t>(a)].AddPrg);
    if (c.ExtrPrg) static_cast<TEdit*>(c.ExtrPrg)->SetText(src.Archivers[static_cast<size_t>(a)].ExtrPrg);
  }
  // Both panels' records are copied. The dialog edits only this copy and keeps FPanelIndex, so
  // loading a set or the defaults stays on the panel being shown.
  FPanels = src.FileWin;
  if (TControl* chooser = RowControl(L"PanelNo_Combo")) SetListIndex(chooser, FPanelIndex);
  LoadPanelControls();
}

void TSetupForm::LoadPanelControls() {
  // Only the panel now chosen (0 or 1) is shown in the controls.
  const TFileWinOptions& rec = FPanels[static_cast<size_t>(FPanelIndex)];
  for (const TPlaced& p : FPlaced) {
    if (!p.Row || !p.Control || p.Row->Kind == okGroup) continue;
    std::visit(
        [&](auto member) {
          using M = decltype(member);
          if constexpr (std::is_same_v<M, bool F::*>) {
            SetChecked(p.Control, rec.*member);
          } else if constexpr (std::is_same_v<M, int32_t F::*>) {
            // A row with a Bit shows one bit of a flags field as a checkbox. For value 6 and Bit 4
            // the box is checked.
            if (p.Row->Bit)
              SetChecked(p.Control, (rec.*member & p.Row->Bit) != 0);
            else if (p.Row->Kind == okChoice)
              SetListIndex(p.Control, rec.*member);
            else
              static_cast<TEdit*>(p.Control)->SetText(std::to_wstring(rec.*member));
          } else if constexpr (std::is_same_v<M, std::wstring F::*>) {
            static_cast<TEdit*>(p.Control)->SetText(rec.*member);
          }
        },
        p.Row->Member);
  }
}

// Accepts at most seven characters of digits with an optional leading minus (a lone "-" fails),
// then checks the row's Min..Max. The length cap keeps stoi within int. "12a" gives ok false and
// 0, while "-5" with Min 0 gives ok false and -5.
int TSetupForm::ReadNumber(const TPlaced& p, bool& ok) const {
  const std::wstring text = Trim(static_cast<TEdit*>(p.Control)->Text());
  ok = !text.empty() && text.size() <= 7;
  int value = 0;
  for (size_t i = 0; ok && i < text.size(); ++i) {
    if (text[i] == L'-' && i == 0 && text.size() > 1) continue;
    if (text[i] < L'0' || text[i] > L'9') ok = false;
  }
  if (ok) value = std::stoi(text);
  ok = ok && value >= p.Row->Min && value <= p.Row->Max;
  return value;
}

// Checks every number row, both option and panel rows, against its range. It stops at the first
// bad one and returns false after showing it on its page; true when all pass.
bool TSetupForm::Validate() {
  for (const TPlaced& p : FPlaced) {
    if (!p.Row || p.Row->Kind != okNumber) continue;
    bool ok = false;
    ReadNumber(p, ok);
    if (ok) continue;
    // Refused, with the range, never stored.
    SetPage(p.Page);
    std::wstring caption = PlainCaption(LoadMessageText(p.Row->Msg));
    ShowErrorBox(FormatMessageText(msgRange, {caption, std::to_wstring(p.Row->Min), std::to_wstring(p.Row->Max)}));
    p.Control->SetFocus();
    static_cast<TEdit*>(p.Control)->SelectAll();
    return false;
  }
  return true;
}

// Writes the shown panel's controls into FPanels[FPanelIndex]. It stops with false at the first
// number out of range, after the rows before it have been written.
bool TSetupForm::StorePanelControls() {
  TFileWinOptions& rec = FPanels[static_cast<size_t>(FPanelIndex)];
  for (const TPlaced& p : FPlaced) {
    if (!p.Row || !p.Control || p.Row->Kind == okGroup) continue;
    bool bad = false;
    std::visit(
        [&](auto member) {
          using M = decltype(member);
          if constexpr (std::is_same_v<M, bool F::*>) {
            rec.*member = IsChecked(p.Control);
          } else if constexpr (std::is_same_v<M, int32_t F::*>) {
            if (p.Row->Bit) {
              // Sets or clears only this row's bit: with value 6, unchecking Bit 2 leaves 4, and
              // other bits stay.
              rec.*member = IsChecked(p.Control) ? (rec.*member | p.Row->Bit) : (rec.*member & ~p.Row->Bit);
            } else if (p.Row->Kind == okChoice) {
              const int i = ListIndex(p.Control);
              // With no choice (-1) the field keeps its value.
              if (i >= 0) rec.*member = i;
            } else {
              bool ok = false;
              const int v = ReadNumber(p, ok);
              if (ok)
                rec.*member = v;
              else
                bad = true;
            }
          } else if constexpr (std::is_same_v<M, std::wstring F::*>) {
            rec.*member = Trim(static_cast<TEdit*>(p.Control)->Text());
          }
        },
        p.Row->Member);
    if (bad) return false;
  }
  return true;
}

void TSetupForm::SetPanelIndex(int index) {
  // Any index but 1 means panel 0. Choosing the panel already shown does nothing.
  index = index == 1 ? 1 : 0;
  if (index == FPanelIndex) return;
  if (!StorePanelControls()) {
    // A value out of its range is refused before the other panel is shown.
    if (TControl* chooser = RowControl(L"PanelNo_Combo")) SetListIndex(chooser, FPanelIndex);
    // Validate finds the bad row, turns to its page and reports it, with the chooser already set
    // back to the panel still shown.
    Validate();
    return;
  }
  FPanelIndex = index;
  if (TControl* chooser = RowControl(L"PanelNo_Combo")) SetListIndex(chooser, FPanelIndex);
  LoadPanelControls();
}

// Copies the controls into dst. A number out of range leaves its field unchanged, which is why
// OkBtnClick and ChooseSet run Validate first.
void TSetupForm::StoreControls(TMOptions& dst) {
  for (const TPlaced& p : FPlaced) {
    if (!p.Row || !p.Control || p.Row->Kind == okGroup) continue;
    const TOptRow& r = *p.Row;
    std::visit(
        [&](auto member) {
          using M = decltype(member);
          if constexpr (std::is_same_v<M, bool O::*>) {
            dst.*member = IsChecked(p.Control);
          } else if constexpr (std::is_same_v<M, int32_t O::*>) {
            if (r.Kind == okColor) {
              dst.*member = static_cast<TColorBox*>(p.Control)->Value();
            } else if (r.Kind == okChoice) {
              const int i = ListIndex(p.Control);
              if (i >= 0) dst.*member = i;
            } else {
              bool ok = false;
              const int v = ReadNumber(p, ok);
              if (ok) dst.*member = v;
            }
          } else if constexpr (std::is_same_v<M, TIniFont O::*>) {
            dst.*member = static_cast<TFontButton*>(p.Control)->Value;
          }
        },
        r.Member);
  }
  for (int a = 0; a < arCount; ++a) {
    const TArcControls& c = ArcControls[static_cast<size_t>(a)];
    if (!c.Self) continue;
    TArchiverProgram& prog = dst.Archivers[static_cast<size_t>(a)];
    prog.SelfControl = IsChecked(c.Self);
    prog.AddPrg = Trim(static_cast<TEdit*>(c.AddPrg)->Text());
    if (c.ExtrPrg) prog.ExtrPrg = Trim(static_cast<TEdit*>(c.ExtrPrg)->Text());
  }
  // Puts the shown panel's edits into FPanels, so the copy below includes them.
  StorePanelControls();
  // Only the fields the panels page shows; widths, folders and the rest stay.
  for (size_t i = 0; i < 2; ++i) {
    // A field is copied for both panels only when a row names it, so panel fields without a row
    // keep dst's values.
    for (const TOptRow& r : SetupRows()) {
      std::visit(
          [&](auto member) {
            using M = decltype(member);
            if constexpr (std::is_same_v<M, bool F::*> || std::is_same_v<M, int32_t F::*> ||
                          std::is_same_v<M, std::wstring F::*>)
              dst.FileWin[i].*member = FPanels[i].*member;
          },
          r.Member);
    }
  }
  // dst holds a new main font from here, so the height derived from it is worked out again.
  dst.ComputeMainFontHeight();
}

// ---- extension colours ----

void TSetupForm::LoadExtColors(const std::vector<TExtColorGroup>& groups) {
  ExtColors = groups;
  // Selects the first group, or nothing when there are none.
  FillExtColorList(groups.empty() ? -1 : 0);
}

void TSetupForm::FillExtColorList(int select) {
  ExtColorList->ClearItems();
  for (const TExtColorGroup& g : ExtColors) {
    TListItem item;
    item.Caption = g.Ext;
    item.SubItems.push_back(ColorToIniText(g.Color));
    ExtColorList->AddItem(item);
  }
  // select may be -1, for no row.
  ExtColorList->SelectIndex(select);
}

// Asks for the extension text and refuses an empty one. It then asks for a colour, starting from
// the normal text colour, and a cancelled colour adds nothing.
void TSetupForm::ExtAdd() {
  std::wstring ext;
  if (!AskOkCancel(LoadMessageText(msgExtCol), LoadMessageText(msgExtPrompt), L"", ext, L"", false)) return;
  ext = Trim(ext);
  if (ext.empty()) {
    ShowErrorBox(LoadMessageText(msgExtEmpty));
    return;
  }
  TColor color = Options.NormalColor;
  if (!SetupColorChooser || !SetupColorChooser(Handle(), color)) return;
  // The new group goes after the selected row, or first when nothing is selected (-1 + 1 = 0).
  // With row 2 selected it lands at 3.
  const int at = std::max(ExtColorList->ItemIndex() + 1, 0);
  const size_t pos = std::min(static_cast<size_t>(at), ExtColors.size());
  ExtColors.insert(ExtColors.begin() + static_cast<std::ptrdiff_t>(pos), {ext, color});
  ExtColorsChanged = true;
  FillExtColorList(static_cast<int>(pos));
}

// Edits the selected group's extension text and colour; no selection does nothing.
void TSetupForm::ExtEdit() {
  const int i = ExtColorList->ItemIndex();
  if (i < 0 || i >= static_cast<int>(ExtColors.size())) return;
  TExtColorGroup g = ExtColors[static_cast<size_t>(i)];
  std::wstring ext = g.Ext;
  if (!AskOkCancel(LoadMessageText(msgExtCol), LoadMessageText(msgExtPrompt), L"", ext, L"", false)) return;
  ext = Trim(ext);
  if (ext.empty()) {
    ShowErrorBox(LoadMessageText(msgExtEmpty));
    return;
  }
  TColor color = g.Color;
  // A cancelled colour dialog keeps the old colour, but an edited extension is still stored.
  if (SetupColorChooser) SetupColorChooser(Handle(), color);
  ExtColors[static_cast<size_t>(i)] = {ext, color};
  ExtColorsChanged = true;
  FillExtColorList(i);
}

void TSetupForm::ExtDelete() {
  const int i = ExtColorList->ItemIndex();
  if (i < 0 || i >= static_cast<int>(ExtColors.size())) return;
  ExtColors.erase(ExtColors.begin() + i);
  ExtColorsChanged = true;
  // The selection stays at the same position, or moves to the new last row. With the list emptied
  // it becomes -1.
  FillExtColorList(std::min(i, static_cast<int>(ExtColors.size()) - 1));
}

// Moves the selected row one place up or down.
void TSetupForm::ExtMove(bool up) { ExtColorList->MoveSelected(up); }

// ---- sets ----

// The set file the user picks, and the settings as the controls hold them now; false when the
// controls hold a wrong value or no file was picked.
bool TSetupForm::ChooseSet(bool save, bool colors, std::wstring& file, TMOptions& set) {
  if (!Validate()) return false;
  if (!SetupFileChooser ||
      !SetupFileChooser(Handle(), save, LoadMessageText(colors ? msgColFilter : msgCfgFilter), colors ? L"COL" : L"CFG",
                        file))
    return false;
  // The set starts as the session's settings and the controls are laid over them, so a saved set
  // carries edits not yet confirmed with OK.
  set.AssignSettings(Options);
  StoreControls(set);
  return true;
}

void TSetupForm::SaveSet(bool colors) {
  std::wstring file;
  TMOptions set;
  if (!ChooseSet(true, colors, file, set)) return;
  if (!(colors ? set.SaveColorsTo(file) : set.SaveOptionsTo(file)))
    ShowErrorBox(FormatMessageText(msgSaveFail, {file}));
}

// The loaded set reaches only the controls. Options change only when the dialog is closed with OK.
void TSetupForm::LoadSet(bool colors) {
  std::wstring file;
  TMOptions set;
  if (!ChooseSet(false, colors, file, set)) return;
  if (!(colors ? set.LoadColorsFrom(file) : set.LoadOptionsFrom(file))) {
    ShowErrorBox(FormatMessageText(msgLoadFail, {file}));
    return;
  }
  LoadControls(set);
}

void TSetupForm::DefaultBtnClick() {
  // Any answer but the first button (0) leaves the controls as they are.
  if (MessageBoxAuto(L"", LoadMessageText(msgDefaultAsk), StdButtonsOkCancel, 4) != 0) return;
  // A default-constructed TMOptions gives the defaults. Only the controls are reset; the extension
  // colours are not.
  static const TMOptions defaults;
  LoadControls(defaults);
}

// Numbers are checked before anything is stored, so a refused value leaves the session's options
// untouched and the dialog open.
void TSetupForm::OkBtnClick() {
  if (!Validate()) return;
  StoreControls(Options);
  SetModalResult(mrOk);
}

bool TSetupForm::DialogKey(WORD key, TShiftState shift, HWND target) {
  const TShiftState mods = shift & (ssShift | ssAlt | ssCtrl);
  // Ctrl+Tab and Ctrl+Shift+Tab turn the pages, as in the system's property sheets.
  if (key == VK_TAB && (mods & ssCtrl) && !(mods & ssAlt)) {
    // Adding SetupPageCount - 1 modulo the count steps back one page, so Ctrl+Shift+Tab on the
    // first page turns to the last and Ctrl+Tab on the last turns to the first.
    SetPage((FPage + ((mods & ssShift) ? SetupPageCount - 1 : 1)) % SetupPageCount);
    Tabs->SetFocus();
    return true;
  }
  // Alt and a letter: the control of the visible page whose caption carries it.
  if (mods == ssAlt && ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))) {
    // Only the visible page's controls and the four bottom buttons take part.
    std::vector<TControl*> all;
    for (const auto& [c, p] : FPageControls)
      if (p == FPage) all.push_back(c);
    for (TControl* b : {static_cast<TControl*>(DefaultBtn), static_cast<TControl*>(OkBtn),
                        static_cast<TControl*>(CancelBtn), static_cast<TControl*>(HelpBtn)})
      all.push_back(b);
    for (TControl* c : all) {
      // The first enabled control in that order whose caption mnemonic is the key wins.
      if (CaptionMnemonic(c->Caption()) != static_cast<wchar_t>(key) || !c->Enabled()) continue;
      if (auto* b = dynamic_cast<TButton*>(c)) {
        b->SetFocus();
        b->Click();
      } else if (auto* s = dynamic_cast<TSysControl*>(c)) {
        s->SetFocus();
        // A button is clicked. An auto checkbox is focused and toggled. Other system controls only
        // take the focus, and the key is consumed in each case.
        if ((GetWindowLongW(s->Handle(), GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX) s->Send(BM_CLICK);
      }
      return true;
    }
  }
  return THanForm::DialogKey(key, shift, target);
}

// Describes the first layout fault found, by control name, or gives an empty text when there is
// none. It checks that every control lies inside the dialog, and that every control but a frame
// stays within the page band (FPageTop - 4 to kPageBottom + 8).
std::wstring TSetupForm::LayoutProblem() const {
  std::vector<std::pair<TControl*, int>> all = FPageControls;
  for (TControl* b : {static_cast<TControl*>(DefaultBtn), static_cast<TControl*>(OkBtn),
                      static_cast<TControl*>(CancelBtn), static_cast<TControl*>(HelpBtn)})
    all.push_back({b, -1});
  auto isFrame = [](TControl* c) { return dynamic_cast<TGroupFrame*>(c) != nullptr; };
  auto rectOf = [](TControl* c) { return RECT{c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height()}; };
  // Each pair is tested once, j after i.
  for (size_t i = 0; i < all.size(); ++i) {
    TControl* a = all[i].first;
    const RECT ra = rectOf(a);
    if (ra.left < 0 || ra.top < 0 || ra.right > ClientWidth() || ra.bottom > ClientHeight())
      return a->Name + L" lies outside the dialog";
    if (all[i].second >= 0 && !isFrame(a) && (ra.top < FPageTop - 4 || ra.bottom > kPageBottom + 8))
      return a->Name + L" lies outside its page";
    for (size_t j = i + 1; j < all.size(); ++j) {
      TControl* b = all[j].first;
      // Controls on different pages never meet. A bottom button (page -1) is tested against every
      // control.
      if (all[i].second != all[j].second && all[i].second >= 0 && all[j].second >= 0) continue;
      // Two frames must not touch at all. A row must lie wholly inside a frame or wholly outside
      // it, which the test checks by comparing the intersection with the row's own rectangle.
      if (isFrame(a) || isFrame(b)) {
        // A frame holds its rows whole or not at all.
        TControl* frame = isFrame(a) ? a : b;
        TControl* other = frame == a ? b : a;
        if (isFrame(other)) {
          RECT x;
          const RECT r1 = rectOf(frame), r2 = rectOf(other);
          if (IntersectRect(&x, &r1, &r2)) return frame->Name + L" overlaps " + other->Name;
          continue;
        }
        const RECT rf = rectOf(frame), ro = rectOf(other);
        RECT x;
        if (IntersectRect(&x, &rf, &ro) && !EqualRect(&x, &ro)) return other->Name + L" is cut by " + frame->Name;
        continue;
      }
      RECT x;
      const RECT rb = rectOf(b);
      if (IntersectRect(&x, &ra, &rb)) return a->Name + L" overlaps " + b->Name;
    }
  }
  return L"";
}

// ---- running and applying ----

bool RunSetupDialog() {
  // The dialog lives on the stack, and its OK handler has already written Options before ShowModal
  // returns mrOk.
  TSetupForm form(&Application());
  if (form.ShowModal() != mrOk) return false;
  // A file that cannot be written is told; the settings still apply to this session.
  if (!Options.SaveOptions()) ShowErrorBox(FormatMessageText(10601, {Options.CfgFile}));
  // The extension colours are applied only after an edit. The lookup is rebuilt from the new list,
  // and the programs file is saved, with its file name shown on failure.
  if (form.ExtColorsChanged) {
    Programs.ExtColor.Groups = form.ExtColors;
    Programs.ExtColor.Rebuild();
    if (!Programs.Save()) ShowErrorBox(FormatMessageText(msgSaveFail, {Programs.FileName}));
  }
  return true;
}

void ApplyKeyLineColors(TMKeyLine& line) {
  // The key line's colours, in the order its Colors field takes them.
  line.Colors = {Options.HKeyNormalBack, Options.HKeyNormalText,  Options.HKeyHighText,   Options.HKeyShiftBack,
                 Options.HKeyAltColor,   Options.HKeyHotItemBack, Options.HKeyHotItemKey, Options.HKeyHotItemText};
  line.Invalidate();
}

// Pushes the current options into the main form. It sets the font, the menu and its short cuts,
// the bars and the key line, then the panel layout, then each panel's parts and tree, a reread,
// realignment and the menu states.
void ApplyOptionsToForm(TQ7XForm& form) {
  form.Font.SetName(Options.MainFont.Name);
  if (Options.MainFont.Size > 0) form.Font.SetSize(Options.MainFont.Size);
  form.Font.SetStyle(Options.MainFont.Style);
  form.ShowMainMenu(Options.ShowMainMenu);
  form.ApplyMenuOptions();
  form.ShowToolBar(Options.ShowMainToolBar);
  form.ShowToolNames(Options.ShowToolName);
  form.ShowKeyLine(Options.ShowKeyBar);
  if (form.Bars) {
    if (form.Bars->KeyLine) {
      form.Bars->KeyLine->SetFlat(Options.FlatKeyBar);
      ApplyKeyLineColors(*form.Bars->KeyLine);
    }
    form.FillKeyLine();
  }
  // The layout the settings name.
  if (Options.DualWindow == 0) {
    // DualWindow 0 is one panel and 1 is stacked; any other value is side by side. The layout is
    // rebuilt only when the mode or the orientation differs: side by side with option 1 calls
    // MakeDualWindow(true).
    form.MakeSingleWindow();
  } else if (!form.DualMode || form.Stacked != (Options.DualWindow == 1)) {
    form.MakeDualWindow(Options.DualWindow == 1);
  }
  // Either panel may be absent in one-panel mode.
  for (TPanelView* p : {form.Panel1, form.Panel2}) {
    if (!p) continue;
    p->ArrangeParts();
    p->ApplyTreeOptions();
    p->Reread();
  }
  // Run after the layout and panel changes, so sizes follow the new font, bars and panels.
  form.Realign();
  form.UpdateMainMenu();
}

void InstallSetupDialog() {
  // Main forms made after this start with these hooks, through DefaultSetupDialog and
  // DefaultApplyOptions.
  DefaultSetupDialog = [] { return RunSetupDialog(); };
  DefaultApplyOptions = [](TQ7XForm& form) { ApplyOptionsToForm(form); };
}

void InstallOptionsCommands() {
  // Installs the options dialog's hooks, then the program editors and the about box.
  InstallSetupDialog();
  InstallProgramEditors();
  InstallAboutBox();
}
