#include "mainwin/DockBar.h"
#include "mainwin/Setup.h"

#include <commctrl.h>

#include <algorithm>

#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MYTOOL.h"
#include "foundation/ToolBtn.h"
#include "framework/Colors.h"
#include "framework/Forms.h"
#include "panels/MKeyLine.h"


namespace {
// The picture of each image number of the command rows (and of View's sub-menus), shown by
// the menu items and the tool buttons alike; numbers without a picture of their own show none.
const wchar_t* PictureOf(int image) {
  static const struct {
    int Image;
    const wchar_t* Name;
  } images[] = {{2, L"MCD_FRESH16"},    {3, L"MAIN_UPDIR16"},  {4, L"MAIN_ROOT16"},    {5, L"TOOL_HSPLIT16"},
                {6, L"TOOL_VSPLIT16"},  {7, L"TOOL_SINGLE16"}, {8, L"MCD_COPY16"},     {9, L"MCD_MOVE16"},
                {10, L"MCD_DELETE16"},  {11, L"MCD_RENAME16"}, {12, L"MCD_NEWFOLD16"}, {13, L"MAIN_PASTE16"},
                {14, L"MAIN_CTRL16"},   {15, L"MAIN_PCOPY16"}, {16, L"MAIN_PCUT16"},   {17, L"MAIN_TIME16"},
                {18, L"MAIN_EDIT16"},   {21, L"TOOL_HELP16"},  {24, L"MAIN_MCD16"},    {25, L"MAIN_QCD16"},
                {26, L"MAIN_CHDRV16"},  {28, L"TOOL_ARC16"},   {29, L"TOOL_ARC16"},    {30, L"TOOL_UNARC16"},
                {39, L"MAIN_BACK16"},   {40, L"MAIN_FORWARD16"}, {41, L"TOOL_PROPS16"}, {42, L"TOOL_EXIT16"}};
  for (const auto& i : images)
    if (i.Image == image) return i.Name;
  return nullptr;
}

// The picture of each tool button: its command's.
const wchar_t* ToolImageOf(int tag) {
  const TCommandRow* row = FindCommand(tag);
  return row ? PictureOf(row->Image) : nullptr;
}
}  // namespace

TDockToolBar::TDockToolBar(TForm* form) : TComponent(form), FForm(form) {
  BuildMainMenu();
  ToolBar = new THToolBar(form);
  ToolBar->Name = L"ToolBar";
  ToolBar->SetAlign(alTop);
  ToolBar->SetWrapable(Options.ToolBarWrap);
  ToolBar->SetShowCaptions(Options.ShowToolName);
  ToolBar->SetColor(Options.ToolBarColor);
  ToolBar->SetParent(form);
  const auto& buttons = ToolButtonTable();
  FToolImages.reset(ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, static_cast<int>(buttons.size()), 4));
  ToolBar->SetImages(FToolImages.get());
  ToolBar->BeginUpdate();
  for (size_t i = 0; i < buttons.size(); ++i) {
    const wchar_t* picture = ToolImageOf(buttons[i].Tag);
    int image = picture ? AddBitmapResToImageList(FToolImages.get(), picture) : -1;
    AddToolButton(ToolBar, PlainCaption(LoadMessageText(buttons[i].Msg)), false, nullptr, tbsButton, static_cast<int>(i),
                  image, true, nullptr);
  }
  ToolBar->EndUpdate();
  ToolBar->SetVisible(Options.ShowMainToolBar);
  KeyLine = new TMKeyLine(form);
  KeyLine->Name = L"KeyLine";
  KeyLine->SetAlign(alBottom);
  KeyLine->SetFlat(Options.FlatKeyBar);
  ApplyKeyLineColors(*KeyLine);
  KeyLine->SetParent(form);
  KeyLine->SetVisible(Options.ShowKeyBar);
}

TDockToolBar::~TDockToolBar() {
  if (FForm && FForm->HandleAllocated() && GetMenu(FForm->Handle()) == FMenu.get()) SetMenu(FForm->Handle(), nullptr);
  FMenu.reset();
  delete KeyLine;
  delete ToolBar;
}

void TDockToolBar::BuildMainMenu() {
  // The menu bar being replaced goes once the new one is in place.
  const TMenuHandle old(FMenu.release());
  FMenu.reset(CreateMenu());
  FItemStates.clear();
  FFixedGrayed = false;
  HMENU popups[mpNone] = {};
  for (int p = mpFile; p < mpNone; ++p) popups[p] = CreatePopupMenu();
  auto append = [](HMENU menu, const TCommandRow& row) {
    if (row.SeparatorBefore && GetMenuItemCount(menu) > 0) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    std::wstring text = row.Caption();
    std::wstring keys = ShortCutToText(EffectiveShortCut(row));
    if (!keys.empty()) text += L"\t" + keys;
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(row.Tag), text.c_str());
  };
  for (const auto& row : CommandTable())
    if (row.Menu < mpNone) append(popups[row.Menu], row);
  // View holds its sub-menus first, then its own items.
  HMENU view = CreatePopupMenu();
  for (int p : {mpViewWindow, mpViewControls})
    AppendMenuW(view, MF_POPUP, reinterpret_cast<UINT_PTR>(popups[p]), LoadMessageText(MenuCaptionMsg(static_cast<TMenuPlace>(p))).c_str());
  int items = GetMenuItemCount(popups[mpView]);
  AppendMenuW(view, MF_SEPARATOR, 0, nullptr);
  for (int i = 0; i < items; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STRING;
    mi.dwTypeData = text;
    mi.cch = 255;
    GetMenuItemInfoW(popups[mpView], static_cast<UINT>(i), TRUE, &mi);
    if (mi.fType & MFT_SEPARATOR)
      AppendMenuW(view, MF_SEPARATOR, 0, nullptr);
    else
      AppendMenuW(view, MF_STRING, mi.wID, text);
    // The sort, filter and spacing sub-menus follow the display modes' rows.
    if (mi.wID == 3502) {
      AppendMenuW(view, MF_SEPARATOR, 0, nullptr);
      for (int p : {mpViewSort, mpViewFilter, mpViewSpacing})
        AppendMenuW(view, MF_POPUP, reinterpret_cast<UINT_PTR>(popups[p]),
                    LoadMessageText(MenuCaptionMsg(static_cast<TMenuPlace>(p))).c_str());
    }
  }
  const TMenuHandle flatView(popups[mpView]);  // its items were copied into view
  popups[mpView] = view;
  for (int p : {mpFile, mpEdit, mpPath, mpArchive, mpView, mpTools, mpHelp})
    AppendMenuW(FMenu.get(), MF_POPUP, reinterpret_cast<UINT_PTR>(popups[p]), LoadMessageText(MenuCaptionMsg(static_cast<TMenuPlace>(p))).c_str());
  DressMainMenu(popups[mpViewWindow], popups[mpViewControls], popups[mpViewSort]);
  if (FForm && FForm->HandleAllocated()) {
    SetMenu(FForm->Handle(), Options.ShowMainMenu ? FMenu.get() : nullptr);
    DrawMenuBar(FForm->Handle());
  }
}

void TDockToolBar::DressMainMenu(HMENU windowMenu, HMENU controlsMenu, HMENU sortMenu) {
  // The pictures of the menu being replaced stay until the new ones are in place.
  std::vector<TBitmapHandle> images;
  auto picture = [&](int image) -> HBITMAP {
    const wchar_t* name = PictureOf(image);
    if (!name) return nullptr;
    images.emplace_back(AlphaBitmapFromRes(name));
    return images.back().get();
  };
  // The menu asks the form to measure and draw each picture (MenuPictureMessage): handed over as
  // bitmaps, they were drawn without their see-through parts (black squares) under Wine and
  // with the caption against their right edge.
  auto setPicture = [](HMENU menu, UINT item, BOOL byPosition, HBITMAP bmp) {
    if (!bmp) return;
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_BITMAP | MIIM_DATA;
    mi.hbmpItem = HBMMENU_CALLBACK;
    mi.dwItemData = reinterpret_cast<ULONG_PTR>(bmp);
    SetMenuItemInfoW(menu, item, byPosition, &mi);
  };
  for (const auto& row : CommandTable())
    if (row.Menu < mpNone && row.Image >= 0) setPicture(FMenu.get(), static_cast<UINT>(row.Tag), FALSE, picture(row.Image));
  // View's sub-menus: the window menu 7, the controls menu 19, the sort menu 1.
  HMENU view = GetSubMenu(FMenu.get(), 4);
  const struct {
    HMENU Menu;
    int Image;
  } subs[] = {{windowMenu, 7}, {controlsMenu, 19}, {sortMenu, 1}};
  for (int i = 0; view && i < GetMenuItemCount(view); ++i)
    for (const auto& s : subs)
      if (GetSubMenu(view, i) == s.Menu) setPicture(view, static_cast<UINT>(i), TRUE, picture(s.Image));
  FMenuImages = std::move(images);
  // The pictures sit in the check mark's column. Beside it, they push every caption right by
  // their width while the column of shortcut texts is placed as if they did not (seen under
  // Wine), so the longest caption ran into its shortcut.
  MENUINFO style{};
  style.cbSize = sizeof style;
  style.fMask = MIM_STYLE | MIM_APPLYTOSUBMENUS;
  style.dwStyle = MNS_CHECKORBMP;
  SetMenuInfo(FMenu.get(), &style);
  // The bar's own background; its drop-down menus keep the system's.
  TBrushHandle brush(CreateSolidBrush(ColorToRGB(Options.MenuBarColor)));
  MENUINFO info{};
  info.cbSize = sizeof info;
  info.fMask = MIM_BACKGROUND;
  info.hbrBack = brush.get();
  SetMenuInfo(FMenu.get(), &info);
  FMenuBrush = std::move(brush);
}

bool TDockToolBar::MenuPictureMessage(UINT msg, LPARAM lp) const {
  constexpr int kGap = 4;  // between the picture and the caption
  auto known = [&](ULONG_PTR data) {
    for (const TBitmapHandle& b : FMenuImages)
      if (data && reinterpret_cast<ULONG_PTR>(b.get()) == data) return true;
    return false;
  };
  auto sizeOf = [](ULONG_PTR data) {
    BITMAP bm{};
    GetObjectW(reinterpret_cast<HBITMAP>(data), sizeof bm, &bm);
    return SIZE{bm.bmWidth, bm.bmHeight};
  };
  if (msg == WM_MEASUREITEM) {
    auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
    if (!m || m->CtlType != ODT_MENU || !known(m->itemData)) return false;
    const SIZE s = sizeOf(m->itemData);
    m->itemWidth = static_cast<UINT>(s.cx + kGap);
    m->itemHeight = static_cast<UINT>(s.cy);
    return true;
  }
  if (msg == WM_DRAWITEM) {
    auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
    if (!d || d->CtlType != ODT_MENU || !known(d->itemData)) return false;
    const SIZE s = sizeOf(d->itemData);
    const TMemoryDCHandle mem(CreateCompatibleDC(d->hDC));
    HGDIOBJ old = SelectObject(mem.get(), reinterpret_cast<HBITMAP>(d->itemData));
    // Over whatever the menu drew there: its background, or the bar of the chosen item.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Where the caption's place does not follow the measured width (Wine puts it right after
    // the check mark's column, which the picture fills), the picture moves into the margin on
    // its left, never past the menu's edge, to keep its distance from the caption.
    const int left = d->rcItem.left - (kGap - 1);
    const int top = d->rcItem.top + std::max(0, static_cast<int>(d->rcItem.bottom - d->rcItem.top - s.cy) / 2);
    GdiAlphaBlend(d->hDC, left, top, s.cx, s.cy, mem.get(), 0, 0, s.cx, s.cy, blend);
    SelectObject(mem.get(), old);
    return true;
  }
  return false;
}

void TDockToolBar::UpdateStates(const std::function<bool(const TCommandRow&)>& enabled,
                                const std::function<bool(const TCommandRow&)>& checked) {
  // The states run after every change of a panel's state: each item is searched for in the
  // whole menu, so only the items whose state changed since the last run are told.
  const auto& rows = CommandTable();
  if (FItemStates.size() != rows.size()) FItemStates.assign(rows.size(), -1);
  for (size_t i = 0; i < rows.size(); ++i) {
    const TCommandRow& row = rows[i];
    if (row.Menu >= mpNone) continue;
    const bool on = enabled(row), mark = checked(row);
    const int8_t state = static_cast<int8_t>((on ? 1 : 0) | (mark ? 2 : 0));
    if (state == FItemStates[i]) continue;
    FItemStates[i] = state;
    EnableMenuItem(FMenu.get(), static_cast<UINT>(row.Tag), MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    CheckMenuItem(FMenu.get(), static_cast<UINT>(row.Tag), MF_BYCOMMAND | (mark ? MF_CHECKED : MF_UNCHECKED));
  }
  // Tags 7101..7399 and 4001 stay disabled when present (once for each menu built).
  if (!FFixedGrayed) {
    FFixedGrayed = true;
    for (UINT tag = 7101; tag <= 7399; ++tag) EnableMenuItem(FMenu.get(), tag, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(FMenu.get(), 4001, MF_BYCOMMAND | MF_GRAYED);
  }
  const auto& buttons = ToolButtonTable();
  for (int i = 0; i < ToolBar->ButtonCount() && i < static_cast<int>(buttons.size()); ++i)
    if (const TCommandRow* row = FindCommand(buttons[static_cast<size_t>(i)].Tag)) ToolBar->Buttons(i)->SetEnabled(enabled(*row));
}
