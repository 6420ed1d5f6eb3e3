/*
 * Shows the items of a TMFList as a file listing, either in one detail column (FItemWidth 0) or in
 * two to six page columns that fill top to bottom and then left to right. ApplyOptions and
 * ChooseDisplayMode pick the mode. Relayout then turns the mode, the font and the client size into
 * row height, column offsets, cell width, a clamped top index and one scroll bar. PaintPass walks
 * from FTopIndex down each column, placing every item and drawing it through DrawItem and
 * DrawSubText, and fills the leftover area with background and grid strips. Focus, mark and scroll
 * changes repaint only the rows that need it, judged against the state the last paint recorded.
 * BeginUpdate and EndUpdate hold back repaints, scroll bar updates and state notifications while a
 * listing is rebuilt, and key, character and mouse input move the focus, select items, run a
 * prefix search and start drags through callbacks.
 */
#include "panels/HanFileBox.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MYTOOL.h"
#include "framework/TextCompare.h"
#include "panels/ItemSearch.h"
#include "panels/MIcon.h"

// Static, so it is shared by every box: only the first paint of any box clears its whole client
// area when full erasing is off.
bool THanFileBox::FirstPaintDone = false;

namespace {
// Posted by UpdateScrollBars so that a scroll bar is redrawn once the queue is idle rather than on
// every scroll step; WM_APP based so it cannot clash with system messages.
constexpr UINT WM_REDRAWSCROLLBAR = WM_APP + 60;
// Pixel widths of the mark column (wide when check marks are shown, narrow otherwise) and of the
// icon column.
constexpr int kMarkWidth = 18, kMarkNarrow = 3, kIconWidth = 18;
// DrawSubText flags: a name field (never gets a sub-grid line), right alignment, ellipsis
// shortening, and a unit letter drawn without the usual 2-pixel padding.
constexpr int kFlagName = 1, kFlagRight = 2, kFlagShorten = 4, kFlagUnit = 0x10;

// UTF-16 surrogate ranges, so that measuring, cutting and search editing never split a pair.
bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

COLORREF Rgb(TColor c) { return ToColorRef(c); }

// An opaque ExtTextOutW with no text paints the rectangle in one call; it leaves the new
// background color selected in the context, and empty or inverted rectangles are skipped.
void Fill(HDC dc, const RECT& r, TColor color) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  SetBkColor(dc, Rgb(color));
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

// Strict overlap: rectangles that only share an edge do not meet, so a cell that ends exactly
// where the clip begins is not drawn.
bool Meets(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
}  // namespace

// ---- Texts ----

uint32_t DisplayModeColumns(int mode, bool showAttr) {
  using B = THanFileBox;
  // Mode 1 is the detail layout with every column (attributes only when asked); modes 2 to 4 drop
  // the type, then the date, then the size; 0, 5, 6 and any other value keep only the icon.
  // Example: mode 3 gives icon, extension and size.
  switch (mode) {
    case 1: return B::cmIcon | B::cmExt | B::cmSize | B::cmDate | (showAttr ? B::cmAttr : 0) | B::cmType;
    case 2: return B::cmIcon | B::cmExt | B::cmSize | B::cmDate;
    case 3: return B::cmIcon | B::cmExt | B::cmSize;
    case 4: return B::cmIcon | B::cmExt;
    default: return B::cmIcon;
  }
}

// Modes 2 to 6 show that many page columns; 0, the detail mode 1 and out-of-range values show one.
// Example: mode 4 gives 4, mode 7 gives 1.
int DisplayModePageColumns(int mode) { return mode >= 2 && mode <= 6 ? mode : 1; }

// Form 1 gives kilobytes, form 2 plain bytes below 100,000,000 and M, G or T above, any other form
// plain bytes; a negative size means unknown and gives empty text.
std::wstring FormatItemSize(int64_t size, int form) {
  if (size < 0) return L"";
  // Rounds up: 1025 bytes give 1 + 1 = 2K, 1024 bytes give 1K, 0 bytes give 0K.
  if (form == 1) return FormatThousands(size / 1024 + (size % 1024 ? 1 : 0)) + L"K";
  if (form == 2) {
    static const wchar_t units[] = {L'M', L'G', L'T'};
    if (size < 100000000) return FormatThousands(size);
    // Example: 5,000,000,000 bytes >> 20 is 4768, under 100000, so the thousands form of 4768
    // followed by M; at u == 2 it returns whatever the size, so the loop never falls through.
    int64_t v = size >> 20;
    for (int u = 0; u < 3; ++u, v >>= 10)
      if (v < 100000 || u == 2) return FormatThousands(v) + units[u];
  }
  return FormatThousands(size);
}

// Writes the date part and then the time part into one buffer reused twice; the layout matches the
// DateFormat string PaintPass builds to notice option changes, and an undecodable time gives empty
// text.
std::wstring FormatItemDate(TDateTime t, bool year4, bool hours24) {
  int y, mo, d, h, mi, s, ms;
  if (!DecodeDateTime(t, y, mo, d, h, mi, s, ms)) return L"";
  wchar_t buf[40];
  if (year4)
    swprintf(buf, 40, L"%04d-%02d-%02d ", y, mo, d);
  else
    swprintf(buf, 40, L"%02d-%02d-%02d ", y % 100, mo, d);
  std::wstring r = buf;
  if (hours24) {
    swprintf(buf, 40, L"%02d:%02d", h, mi);
  } else {
    // Hours 0 and 12 both show as 12: hour 0 gives 12a, hour 13 gives 01p.
    int h12 = h % 12 == 0 ? 12 : h % 12;
    swprintf(buf, 40, L"%02d:%02d%c", h12, mi, h < 12 ? L'a' : L'p');
  }
  return r + buf;
}

// One letter per set bit in the fixed order a, r, h, s; archive and hidden together give "ah", no
// bits give empty text.
std::wstring FormatItemAttr(int32_t attr) {
  std::wstring r;
  if (attr & TFileBoxItem::AttrArchive) r += L'a';
  if (attr & TFileBoxItem::AttrReadOnly) r += L'r';
  if (attr & TFileBoxItem::AttrHidden) r += L'h';
  if (attr & TFileBoxItem::AttrSystem) r += L's';
  return r;
}

// Returns how many leading code units of s fit in room pixels; width must not shrink as the count
// grows, and a room too small for even one unit gives 0.
size_t FitPrefix(const std::wstring& s, int room, const std::function<int(const std::wstring&, size_t)>& width) {
  // Widths grow with the count: a binary search for the last count that fits.
  size_t lo = 0, hi = s.size();
  while (lo < hi) {
    // Rounding mid up lets lo = mid always make progress; with hi = lo + 1, mid is hi, so the loop
    // cannot stall.
    size_t mid = (lo + hi + 1) / 2;
    if (width(s, mid) <= room)
      lo = mid;
    else
      hi = mid - 1;
  }
  // A cut between the halves of a pair steps back one unit: for "ab" plus a pair, a count of 3
  // becomes 2.
  if (lo > 0 && lo < s.size() && IsHighSurrogate(s[lo - 1]) && IsLowSurrogate(s[lo])) --lo;
  return lo;
}

// ---- The box ----

struct THanFileBox::TPass {
  HDC DC = nullptr;
  RECT Clip{};
  int ClientW = 0, ClientH = 0;
  int StripW = 0, EllipsisW = 0, UnitW = 0;
  std::wstring DateFormat;
  bool FullErase = false, Focused = false, LowColor = false, Multi = false, ColumnFill = false;
  bool SubGrid = true;  // sub-grid lines in the item being drawn
  std::wstring UpText, FolderText, FilesText;  // the folder size texts and the files word
  // Handed to FList.ResolveForPaint for every item drawn in the same pass.
  TMFList::TPaintCache Cache;
};

// Registers the box as the list's view and seeds sizes; ApplyOptions then replaces the data column
// widths with the panel's stored ones.
THanFileBox::THanFileBox(TComponent* owner, TMFList& list) : TCustomControl(owner), FList(list) {
  FWidth = 300;
  FHeight = 200;
  TabStop = true;
  FList.View = this;
  // Indexed by column: mark, icon, name, extension, size, date, attributes, type, the same order
  // as the bit table in Relayout.
  FColWidth = {kMarkWidth, kIconWidth, 160, 40, 80, 110, 40, 120};
  ApplyOptions();
}

THanFileBox::~THanFileBox() {
  // Detaches only when the list still points at this box, so a box that took the list over later
  // keeps it.
  if (FList.View == this) FList.View = nullptr;
}

void THanFileBox::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  // Both bars are allowed; UpdateScrollBars empties the one the current layout does not use.
  params.Style |= WS_VSCROLL | WS_HSCROLL | WS_TABSTOP;
}

void THanFileBox::SetParent(TControl* parent) {
  TCustomControl::SetParent(parent);
  // A new parent can change the font in use, so widths are measured and the layout made again.
  FontChanged();
}

void THanFileBox::FontChanged() {
  FCharWidths.clear();
  MeasureFont();
  Relayout();
}

// Copies colors, grid settings, size form, column widths and the chosen mode from the global and
// panel options; the font must be measured before ChooseDisplayMode, which relies on
// FEllipsisWidth, and Relayout comes last.
void THanFileBox::ApplyOptions() {
  const TFileWinOptions& panel = Options.PanelOptions(FList.PanelNo);
  BackColor = Options.BackColor;
  NormalColor = Options.NormalColor;
  DescColor = Options.DescColor;
  ReadOnlyColor = Options.ReadOnlyColor;
  HiddenColor = Options.HiddenColor;
  SizeUnitColor = Options.SizeUnitColor;
  FGridColor = Options.GridColor;
  FSubGridColor = Options.SubGridColor;
  // The same 1 to 30 range SetGridLineWidth accepts.
  FGridLineWidth = std::clamp<int>(Options.GridLineWidth, 1, 30);
  FShowGridLine = panel.ShowGridLine;
  FSubGridLine = panel.SubGridLine;
  // Limited to the three forms FormatItemSize knows.
  ShowSizeK = std::clamp<int>(Options.ShowSizeK, 0, 2);
  TypeView = FList.TypeView;
  FColWidth[colName] = panel.NameWidth;
  FColWidth[colExt] = panel.ExtWidth;
  FColWidth[colSize] = panel.SizeWidth;
  FColWidth[colDate] = panel.TimeWidth;
  FColWidth[colAttr] = panel.AttrWidth;
  FColWidth[colType] = panel.TypeWidth;
  // 0 is automatic, 1 detail, 2 to 6 page columns.
  FDisplayMode = std::clamp<int>(panel.Column, 0, 6);
  FColor = BackColor;
  // An empty name or a size of zero or less falls back to a fixed face and size 9.
  Font.SetName(Options.MainFont.Name.empty() ? L"MS Sans Serif" : Options.MainFont.Name);
  Font.SetSize(Options.MainFont.Size > 0 ? Options.MainFont.Size : 9);
  Font.SetStyle(Options.MainFont.Style);
  FCharWidths.clear();
  MeasureFont();
  ChooseDisplayMode();
  Relayout();
}

// ---- Measuring ----

void THanFileBox::MeasureFont() {
  // The measuring context is created once and kept; the current font is selected into it on every
  // call.
  if (!FMeasureDC) FMeasureDC.reset(CreateCompatibleDC(nullptr));
  SelectObject(FMeasureDC.get(), Font.Handle());
  TEXTMETRICW tm{};
  GetTextMetricsW(FMeasureDC.get(), &tm);
  // A font that reports no height is treated as 13 pixels high.
  FFontHeight = tm.tmHeight > 0 ? tm.tmHeight : 13;
  // One slot per UTF-16 code unit; 0 means not measured yet (see CharWidth).
  FCharWidths.assign(0x10000, 0);
  // Measured after the cache is reset, so it uses the new font.
  FEllipsisWidth = MeasureText(L"...", 3);
}

// Widths are stored plus one, so 0 means unknown and a zero-width character (stored as 1) is not
// measured again; clamping to 0xFFFE keeps the plus one inside 16 bits.
int THanFileBox::CharWidth(wchar_t c) {
  uint16_t& w = FCharWidths[c];
  if (w == 0) {
    INT width = 0;
    if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      width = 0;  // a pair is measured as a whole by MeasureText
    } else if (!GetCharWidth32W(FMeasureDC.get(), c, c, &width)) {
      SIZE sz{};
      GetTextExtentPoint32W(FMeasureDC.get(), &c, 1, &sz);
      width = sz.cx;
    }
    w = static_cast<uint16_t>(std::clamp<INT>(width, 0, 0xFFFE) + 1);
  }
  return w - 1;
}

// Adds the widths of the first count code units (count past the end is capped); a pair is measured
// as a whole and not cached, and a count ending on a high half still includes the full pair.
int THanFileBox::MeasureText(const std::wstring& s, size_t count) {
  // Indexing an empty cache would run out of range, so it is built first.
  if (FCharWidths.empty()) MeasureFont();
  int total = 0;
  for (size_t i = 0; i < count && i < s.size(); ++i) {
    wchar_t c = s[i];
    if (IsHighSurrogate(c) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
      SIZE sz{};
      GetTextExtentPoint32W(FMeasureDC.get(), s.data() + i, 2, &sz);
      total += sz.cx;
      // Skips the low half already measured with its pair.
      ++i;
    } else {
      total += CharWidth(c);
    }
  }
  return total;
}

// The height is always the font height, not the text's own.
SIZE THanFileBox::TextExtent(const std::wstring& s) {
  SIZE sz{MeasureText(s, s.size()), FFontHeight};
  return sz;
}

// ---- Geometry ----

int THanFileBox::GetColumnPitch() const {
  return FShowGridLine && FItemWidth != 0 ? FCellWidth + FGridLineWidth : FCellWidth;
}

// Counts a partly shown column too by rounding up: client 500, pitch 120 gives 5.
int THanFileBox::PageColumns() const {
  if (FItemWidth == 0) return 1;
  int pitch = std::max(1, GetColumnPitch());
  int cw = ClientWidth();
  return std::max(1, (cw + pitch - 1) / pitch);
}

// Detail layout: the whole rows; page columns: e.g. 20 rows by 3 columns gives 60.
int THanFileBox::VisibleCount() const {
  if (FItemWidth == 0) return FRows;
  // Only whole page columns count as in view for scrolling.
  return FRows * std::max(1, FDisplayColumns);
}

// Sets only FActiveMode; Relayout applies it. A fixed mode is taken as it is.
void THanFileBox::ChooseDisplayMode() {
  if (FDisplayMode != 0) {
    FActiveMode = FDisplayMode;
    return;
  }
  // Automatic: the detail layout when its columns fit or the listing fits in one page, else
  // as many page columns as leave a name room for about fourteen characters. The detail
  // layout fits when everything up to the date fits beside its scroll bar with the name
  // given up to the room the layout keeps for it (the type column may be cut at the edge).
  int cw = HandleAllocated() ? ClientWidth() : FWidth;
  const int bar = GetSystemMetrics(SM_CXVSCROLL);
  // Judged without the bar the box may show at the moment, so that the bar coming or going
  // never flips the mode.
  if (HandleAllocated() && (GetWindowLongW(FHandle, GWL_STYLE) & WS_VSCROLL)) cw += bar;
  // Rows are estimated with the current FItemHeight, that is, the row height of the last layout.
  int rows = std::max(1, (HandleAllocated() ? ClientHeight() : FHeight) / std::max(1, FItemHeight));
  // The least name width: 60 pixels or five ellipsis widths, whichever is more.
  const int minName = std::max(60, FEllipsisWidth * 5);
  int detail = kMarkWidth + kIconWidth + std::min(FColWidth[colName], minName);
  for (int c = colExt; c <= colDate; ++c) detail += FColWidth[c];
  if (FShowAttr) detail += FColWidth[colAttr];
  // A listing longer than the rows will need a vertical bar, so its width is charged to the detail
  // layout.
  if (FList.Count() > rows) detail += bar;
  if (cw >= detail || FList.Count() <= rows) {
    FActiveMode = 1;
    return;
  }
  int best = 2;
  // Later modes overwrite best, so the largest mode that still leaves a name room of five ellipsis
  // widths wins, and 2 stays when none does. Example: client 900, ext 40, size 80, ellipsis 12
  // (need 60): mode 6 gives cell 150 minus 36 = 114, so 6.
  for (int m = 2; m <= 6; ++m) {
    int cell = cw / m;
    int others = kMarkWidth + kIconWidth;
    uint32_t mask = DisplayModeColumns(m, FShowAttr);
    if (mask & cmExt) others += FColWidth[colExt];
    if (mask & cmSize) others += FColWidth[colSize];
    if (mask & cmDate) others += FColWidth[colDate];
    if (cell - others >= FEllipsisWidth * 5) best = m;
  }
  FActiveMode = best;
}

// Out-of-range modes are ignored; a valid one is stored in the panel options, laid out and the
// focused item kept in view.
void THanFileBox::SetDisplayMode(int mode) {
  if (mode < 0 || mode > 6) return;
  FDisplayMode = mode;
  Options.PanelOptions(FList.PanelNo).Column = mode;
  ChooseDisplayMode();
  Relayout();
  ScrollIntoView(FList.ItemIndex);
}

void THanFileBox::SetShowAttr(bool b) {
  if (FShowAttr == b) return;
  FShowAttr = b;
  Relayout();
}

// The gap DrawItem adds to the name's right edge and to the start of every column after it.
// Example: cell 800 and stored widths adding up to 600 give a gap of 200; page columns and
// ColumnFill off give 0.
void THanFileBox::UpdateColumnFill() {
  // In the detail layout with ColumnFill the name takes the room the other columns leave.
  FColumnGap = 0;
  if (!Options.ColumnFill || FItemWidth != 0) return;
  int used = 0;
  // Uses the stored widths, not the narrowed or hidden ones Relayout lays out.
  for (int c = 0; c < 8; ++c) used += FColWidth[c];
  FColumnGap = std::max(0, FCellWidth - used);
}

// FInRelayout blocks reentry from the WM_SIZE and scroll bar changes this method itself causes;
// the order is row metrics, column mask, widths, offsets, gap, top index, scroll bars.
void THanFileBox::Relayout() {
  if (FInRelayout) return;
  FInRelayout = true;
  // Showing or hiding a scroll bar changes the client area without a size change of the
  // window itself, so the layout is made again once for the area the bar leaves.
  for (int pass = 0; pass < 2; ++pass) {
    const int cw = HandleAllocated() ? ClientWidth() : FWidth;
    const int ch = HandleAllocated() ? ClientHeight() : FHeight;
    const int iconH = FList.ShowIcons ? 16 : 0;
    // The larger of text plus 4 and icon plus 2, plus the panel's item space: font 13 with icons
    // gives max(17, 18) = 18 plus the space.
    FItemHeight = std::max({FFontHeight + 4, iconH + 2, 1}) + Options.PanelOptions(FList.PanelNo).ItemSpace;
    // Text and icon are centered in the row; the mark shares the icon's offset.
    FTextY = (FItemHeight - FFontHeight) / 2;
    FIconY = (FItemHeight - 16) / 2;
    FMarkY = FIconY;
    FRows = std::max(1, ch / FItemHeight);

    const int mode = FActiveMode;
    // Records the mode really laid out, which EndUpdate compares with FActiveMode.
    FLayoutMode = mode;
    FDisplayColumns = DisplayModePageColumns(mode);
    FColumnMask = DisplayModeColumns(mode, FShowAttr);
    if (!FList.ShowIcons) FColumnMask &= ~cmIcon;
    FSeparateExt = (FColumnMask & cmExt) != 0;
    FColWidth[colMark] = Options.ShowCheck ? kMarkWidth : kMarkNarrow;
    FColWidth[colIcon] = (FColumnMask & cmIcon) ? kIconWidth : 0;

    // A working copy: hidden columns get width 0 and the name may be narrowed here while FColWidth
    // keeps the user's widths.
    std::array<int, 8> w = FColWidth;
    // Entries line up with column numbers; the mark and the name have no bit, and the loop starts
    // at the icon, so neither is hidden by the mask.
    const uint32_t bits[8] = {0, cmIcon, 0, cmExt, cmSize, cmDate, cmAttr, cmType};
    for (int c = colIcon; c < 8; ++c)
      if (c != colName && !(FColumnMask & bits[c])) w[c] = 0;
    if (FDisplayColumns <= 1) {
      FItemWidth = 0;
      FCellWidth = std::max(1, cw);
      // A narrow panel: the name gives up room (keeping about fourteen characters) so that the
      // size and the date are not cut; the stored width stays for a wider panel.
      int upToDate = 0;
      for (int c = 0; c <= colDate; ++c) upToDate += w[c];
      const int minName = std::max(60, FEllipsisWidth * 5);
      if (upToDate > FCellWidth && w[colName] > minName)
        w[colName] = std::max(minName, w[colName] - (upToDate - FCellWidth));
    } else {
      const int strip = FShowGridLine ? FGridLineWidth : 0;
      // Client width less the strips between columns, shared equally, at least 30: client 620,
      // strip 2, 3 columns give (620 - 4) / 3 = 205.
      FCellWidth = std::max(30, (cw - strip * (FDisplayColumns - 1)) / FDisplayColumns);
      FItemWidth = FCellWidth;
      int others = 0;
      for (int c = 0; c < 8; ++c)
        if (c != colName) others += w[c];
      // The name takes whatever the other shown columns leave, at least 20 pixels.
      w[colName] = std::max(20, FCellWidth - others);
    }
    int x = 0;
    for (int c = 0; c < 8; ++c) {
      FColX[c] = x;
      x += w[c];
      FRight[c] = x;
      // Marks columns whose right edge lies inside the cell; with ColumnFill, DrawItem stretches
      // the last field that fits to the cell edge.
      FFits[c] = FRight[c] <= FCellWidth;
    }
    if (FItemWidth != 0) FColWidth[colName] = std::max(FColWidth[colName], 0);
    UpdateColumnFill();
    // With no recorded top and a forced full paint, the next PaintItems repaints everything.
    FLastTop = -1;
    FForceFull = true;
    ClampTop();
    UpdateScrollBars();
    FLayoutClient = {cw, ch};
    // A second pass runs only when the client size moved during this one, which happens when
    // UpdateScrollBars showed or hid a bar.
    if (!HandleAllocated() || (ClientWidth() == cw && ClientHeight() == ch)) break;
  }
  if (HandleAllocated()) InvalidateRect(FHandle, nullptr, FALSE);
  FInRelayout = false;
  // Called after the guard is cleared, so the handler may lay out again.
  if (OnLayout) OnLayout(*this);
}

int THanFileBox::ItemSpace() const { return Options.PanelOptions(FList.PanelNo).ItemSpace; }

// Clamped to 0 to 20 and stored in the panel options, which Relayout reads for the row height.
void THanFileBox::SetItemSpace(int space) {
  space = std::clamp(space, 0, 20);
  int32_t& stored = Options.PanelOptions(FList.PanelNo).ItemSpace;
  if (stored == space) return;
  stored = space;
  Relayout();
  ScrollIntoView(FList.ItemIndex);
}

void THanFileBox::Resized() {
  TCustomControl::Resized();
  // The automatic mode is chosen anew on every resize; a fixed mode stays.
  if (FDisplayMode == 0) ChooseDisplayMode();
  Relayout();
  ScrollIntoView(FList.ItemIndex);
}

// Detail: the last top leaves the last item on the bottom row (50 items, 20 rows give 30). Page
// columns: top starts a column, and the last column ends in the rightmost page column (50 items,
// 20 rows, 2 page columns: 3 columns, top at most 20).
void THanFileBox::ClampTop() {
  const int count = FList.Count();
  int maxTop;
  if (FItemWidth == 0) {
    maxTop = std::max(0, count - FRows);
  } else {
    int cols = (count + FRows - 1) / FRows;
    maxTop = std::max(0, cols - std::max(1, FDisplayColumns)) * FRows;
    // Rounds the top down to the first item of its column.
    FTopIndex -= FTopIndex % FRows;
  }
  FTopIndex = std::clamp(FTopIndex, 0, maxTop);
}

// Client point to item index, or -1 left of or above the box, in the partial row at the bottom, in
// a grid strip, right of the detail cell or past the last item. Example: height 18, pitch 122,
// cell 120, 20 rows, point (250, 45): column 2, offset 6, row 2, index top + 42.
int THanFileBox::ItemAtPos(int x, int y) const {
  if (x < 0 || y < 0) return -1;
  int row = y / FItemHeight;
  if (row >= FRows) return -1;
  int col = 0;
  if (FItemWidth != 0) {
    int pitch = std::max(1, GetColumnPitch());
    col = x / pitch;
    if (x - col * pitch >= FCellWidth) return -1;
  } else if (x >= FCellWidth) {
    return -1;
  }
  int index = FTopIndex + col * FRows + row;
  return index < FList.Count() ? index : -1;
}

// Empty for items above the top, below the detail rows, past the end, or starting right of the
// client area; without a window there is no client width to cut at.
RECT THanFileBox::ItemRect(int index) const {
  RECT r{0, 0, 0, 0};
  int rel = index - FTopIndex;
  if (index < 0 || rel < 0 || index >= FList.Count()) return r;
  int col = rel / FRows, row = rel % FRows;
  if (FItemWidth == 0 && col > 0) return r;
  int x = col * GetColumnPitch();
  if (HandleAllocated() && x >= ClientWidth()) return r;
  r = {x, row * FItemHeight, x + FCellWidth, (row + 1) * FItemHeight};
  return r;
}

// ---- Setters ----

void THanFileBox::SetItemWidth(int w) {
  if (w == FItemWidth) return;
  FItemWidth = w;
  if (w != 0) FCellWidth = w;
  Relayout();
}

// Updates rows and scrolling without a full layout; a later Relayout works the row height out
// again from the font and item space.
void THanFileBox::SetItemHeight(int h) {
  h = std::max(1, h);
  if (h == FItemHeight) return;
  FItemHeight = h;
  FRows = std::max(1, (HandleAllocated() ? ClientHeight() : FHeight) / FItemHeight);
  FLastTop = -1;
  ClampTop();
  UpdateScrollBars();
  Invalidate();
}

// Equal and out-of-range indexes are ignored, -1 means no focus; the old row is invalidated before
// the scroll and the new one after, so both repaint.
void THanFileBox::SetItemIndex(int i) {
  if (i == FList.ItemIndex || i >= FList.Count() || i < -1) return;
  InvalidateItem(FList.ItemIndex);
  FList.ItemIndex = i;
  ScrollIntoView(i);
  UpdateScrollBars();
  InvalidateItem(i);
  DoStateChange();
}

// Same as the focus setter but without a state notification.
void THanFileBox::SetMarkIndex(int i) {
  if (i == FMarkIndex || i >= FList.Count() || i < -1) return;
  InvalidateItem(FMarkIndex);
  FMarkIndex = i;
  ScrollIntoView(i);
  UpdateScrollBars();
  InvalidateItem(i);
}

// ClampTop works on FTopIndex, so the wanted top is clamped there, the old value put back, and
// ScrollTo given the clamped top so it sees the real distance to shift.
void THanFileBox::SetTopIndex(int i) {
  int old = FTopIndex;
  FTopIndex = i;
  ClampTop();
  int top = FTopIndex;
  FTopIndex = old;
  ScrollTo(top);
}

// Out-of-range and unchanged widths are ignored; the geometry only changes in page columns with
// grid lines shown.
void THanFileBox::SetGridLineWidth(int w) {
  if (w < 1 || w > 30 || w == FGridLineWidth) return;
  FGridLineWidth = w;
  Options.GridLineWidth = w;
  if (FShowGridLine && FItemWidth != 0) Relayout();
}

// Grid lines change the pitch only in page columns; the view is repainted either way.
void THanFileBox::SetShowGridLine(bool b) {
  if (b == FShowGridLine) return;
  FShowGridLine = b;
  Options.PanelOptions(FList.PanelNo).ShowGridLine = b;
  if (FItemWidth != 0) Relayout();
  FLastTop = -1;
  Invalidate();
}

void THanFileBox::SetSubGridLine(bool b) {
  if (b == FSubGridLine) return;
  FSubGridLine = b;
  Options.PanelOptions(FList.PanelNo).SubGridLine = b;
  FLastTop = -1;
  GridChanged();
}

// Nothing changes on screen while grid lines are hidden, so no repaint then.
void THanFileBox::GridChanged() {
  if (!FShowGridLine) return;
  FForceFull = true;
  FLastTop = -1;
  Invalidate();
}

void THanFileBox::SetGridColor(TColor c) {
  if (c == FGridColor) return;
  FGridColor = c;
  GridChanged();
}

void THanFileBox::SetSubGridColor(TColor c) {
  if (c == FSubGridColor) return;
  FSubGridColor = c;
  GridChanged();
}

// Stores a width in the panel options; the mark and icon widths are not stored.
void THanFileBox::WriteWidth(int col, int w) {
  TFileWinOptions& panel = Options.PanelOptions(FList.PanelNo);
  switch (col) {
    case colName:
      // The name that fills the row is not the user's width.
      if (!(Options.ColumnFill && FItemWidth == 0)) panel.NameWidth = w;
      break;
    case colExt: panel.ExtWidth = w; break;
    case colSize: panel.SizeWidth = w; break;
    case colDate: panel.TimeWidth = w; break;
    case colAttr: panel.AttrWidth = w; break;
    case colType: panel.TypeWidth = w; break;
    default: break;
  }
}

void THanFileBox::SetColumnWidth(int col, int w) {
  // Only the low seven bits pick the column; anything past 7 is ignored.
  col &= 0x7F;
  if (col > 7) return;
  // Negative widths are stored as 0.
  FColWidth[static_cast<size_t>(col)] = std::max(0, w);
  WriteWidth(col, std::max(0, w));
  Relayout();
}

int THanFileBox::GetColumnWidth(int col) const {
  col &= 0x7F;
  // The laid-out width, which is 0 for hidden columns and may be narrower than the stored width
  // for the name.
  return col > 7 ? 0 : FRight[static_cast<size_t>(col)] - FColX[static_cast<size_t>(col)];
}

void THanFileBox::SetColumnX(int col, int x) {
  col &= 0x7F;
  // Moves only the offset; the next Relayout computes it again.
  if (col <= 7) FColX[static_cast<size_t>(col)] = x;
}

int THanFileBox::GetColumnX(int col) const {
  col &= 0x7F;
  return col > 7 ? 0 : FColX[static_cast<size_t>(col)];
}

int THanFileBox::RightEdge(int col) const { return col >= 0 && col <= 7 ? FRight[static_cast<size_t>(col)] : 0; }
bool THanFileBox::Fits(int col) const { return col >= 0 && col <= 7 && FFits[static_cast<size_t>(col)]; }

// A changed text searches from the focused item; an empty text only notifies.
void THanFileBox::SetSearchText(const std::wstring& s) {
  if (s == FSearchText) return;
  FSearchText = s;
  // The first half of a pair waits for the second.
  if (!s.empty() && !IsHighSurrogate(s.back())) FindNext(true);
  DoStateChange();
}

// At the cursor, or the client origin when the cursor cannot be read; otherwise 10 pixels into the
// focused row, or the origin when nothing is focused or in view; the client points are turned into
// screen points.
void THanFileBox::GetPopupPoint(bool atCursor, POINT& p) {
  if (atCursor) {
    if (!GetCursorPos(&p)) {
      p = {0, 0};
      p = ClientToScreen(p);
    }
    return;
  }
  RECT r = ItemRect(FList.ItemIndex);
  if (FList.ItemIndex >= 0 && r.right > r.left)
    p = {r.left + 10, r.top + 10};
  else
    p = {0, 0};
  p = ClientToScreen(p);
}

// ---- Scrolling ----

void THanFileBox::UpdateScrollBars() {
  // Skipped without a window, while held, and while already inside, since setting a bar can resize
  // the client and lay out again.
  if (!HandleAllocated() || FUpdateCount > 0 || FInScrollBars) return;
  const int count = FList.Count();
  // The bar of the layout (vertical for detail, horizontal for page columns) and the range,
  // page and position on it; the system is asked only when one of them changed, since a
  // scroll bar shown or hidden lays the whole window out again.
  std::array<int, 4> want{};
  if (FItemWidth == 0) {
    // Detail: one unit per item: 50 items, 20 rows give range 0 to 49, page 20, position at the
    // top index.
    want = {SB_VERT, std::max(0, count - 1), FRows, FTopIndex};
  } else {
    int cols = (count + FRows - 1) / FRows;
    // Page columns: one unit per column: 50 items, 20 rows, 2 page columns give range 0 to 2, page
    // 2, position top / 20.
    want = {SB_HORZ, std::max(0, cols - 1), std::max(1, FDisplayColumns), FTopIndex / FRows};
  }
  if (want == FScrollState) return;
  FInScrollBars = true;
  const bool barChanged = want[0] != FScrollState[0];
  FScrollState = want;
  SCROLLINFO si{};
  si.cbSize = sizeof(si);
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  // When the layout switches bars, the other bar gets an empty range, which hides it.
  if (barChanged) {
    SCROLLINFO none = si;
    SetScrollInfo(FHandle, want[0] == SB_VERT ? SB_HORZ : SB_VERT, &none, TRUE);
  }
  si.nMax = want[1];
  si.nPage = static_cast<UINT>(want[2]);
  si.nPos = want[3];
  // The new values are in place at once; the bar itself is drawn again when the queue is
  // next idle, once for a burst of scrolls (drawing a scroll bar costs more than the rows).
  SetScrollInfo(FHandle, want[0], &si, FALSE);
  // Only one redraw message waits at a time; if posting fails the flag stays clear and the next
  // update tries again.
  if (!FScrollRedrawPosted && PostMessageW(FHandle, WM_REDRAWSCROLLBAR, 0, 0)) FScrollRedrawPosted = true;
  FInScrollBars = false;
}

// Without a window or while held, only the top moves; otherwise rows are shifted or the view
// invalidated.
void THanFileBox::ScrollTo(int top) {
  if (top == FTopIndex) return;
  const int delta = top - FTopIndex;
  if (!HandleAllocated() || FUpdateCount > 0) {
    FTopIndex = top;
    return;
  }
  // Whole rows move; only the rows uncovered are painted again, and the rows still waiting
  // for their paint move with the pixels. While more keys wait, no paint comes between them
  // (paints wait for an empty queue): shift after shift would carry the stale pixels of the
  // rows not yet painted (the old focus bar) across the view, so the whole view is painted
  // once when the keys are done instead.
  bool shift = FItemWidth == 0 && std::abs(delta) < FRows;
  RECT pending{};
  MSG m;
  // A waiting update area together with a waiting key message is the case the comment above
  // describes.
  if (shift && GetUpdateRect(FHandle, &pending, FALSE) &&
      PeekMessageW(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE | PM_NOYIELD))
    shift = false;
  FTopIndex = top;
  if (shift) {
    RECT area{0, 0, ClientWidth(), FRows * FItemHeight};
    // Scrolling down 2 rows moves pixels up by 2 row heights; SW_INVALIDATE queues the uncovered
    // rows. The strip below the last whole row holds only background, so it is left out.
    ScrollWindowEx(FHandle, 0, -delta * FItemHeight, &area, &area, nullptr, nullptr, SW_INVALIDATE);
  } else {
    InvalidateRect(FHandle, nullptr, FALSE);
  }
  // The next PaintItems must not treat this as an unscrolled view.
  FLastTop = -1;
  UpdateScrollBars();
}

// Detail: the least scroll, so with 20 rows, top 0 and index 25 the top becomes 6. Page columns:
// whole columns, so with 20 rows, 3 page columns and index 70 (column 3) the top becomes 20.
void THanFileBox::ScrollIntoView(int index) {
  if (index < 0 || index >= FList.Count()) return;
  int top = FTopIndex;
  if (FItemWidth == 0) {
    if (index < top) top = index;
    else if (index >= top + FRows) top = index - FRows + 1;
  } else {
    int pc = std::max(1, FDisplayColumns);
    int col = index / FRows, topCol = top / FRows;
    if (col < topCol) topCol = col;
    else if (col >= topCol + pc) topCol = col - pc + 1;
    top = topCol * FRows;
  }
  ScrollTo(top);
}

// ---- Update hooks ----

void THanFileBox::BeginUpdate() { ++FUpdateCount; }

void THanFileBox::EndUpdate() {
  // Unmatched calls are ignored, and only the outermost one does the work.
  if (FUpdateCount <= 0 || --FUpdateCount > 0) return;
  if (FActiveMode != FLayoutMode) {
    // The automatic mode was chosen again for a new listing while the box was held.
    Relayout();
    DoStateChange();
    return;
  }
  ClampTop();
  FLastTop = -1;
  FForceFull = true;
  UpdateScrollBars();
  Invalidate();
  DoStateChange();
}

void THanFileBox::ShowHourglass() {
  // Nested calls count; the cursor is saved only on the first and put back on the last, as an
  // arrow when none was saved.
  if (FHourglass++ == 0) FSavedCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void THanFileBox::RestoreCursor() {
  if (FHourglass > 0 && --FHourglass == 0) SetCursor(FSavedCursor ? FSavedCursor : LoadCursorW(nullptr, IDC_ARROW));
}

void THanFileBox::InvalidateItem(int index) {
  // Nothing while held or without a window; items out of view give an empty rectangle and are
  // skipped.
  if (!HandleAllocated() || FUpdateCount > 0) return;
  RECT r = ItemRect(index);
  if (r.right > r.left) InvalidateRect(FHandle, &r, FALSE);
}

void THanFileBox::ItemsChanged(bool resetTop) {
  // A new listing starts at the top with no mark; while held only the flags are set and EndUpdate
  // finishes the job.
  if (resetTop) {
    FTopIndex = 0;
    FMarkIndex = -1;
  }
  FLastTop = -1;
  FForceFull = true;
  if (FUpdateCount > 0) return;
  ClampTop();
  UpdateScrollBars();
  Invalidate();
}

void THanFileBox::SelectionChanged() { DoStateChange(); }

void THanFileBox::DoStateChange() {
  // Held back while updating; EndUpdate sends one notification at the end.
  if (FUpdateCount == 0 && OnStateChange) OnStateChange(*this);
}

// ---- Painting ----

void THanFileBox::PaintItems(int index) {
  if (!HandleAllocated()) return;
  if (index >= 0) {
    InvalidateItem(index);
  } else if (FLastTop == FTopIndex && FLastTop != -1 && !FForceFull) {
    // Nothing scrolled: the old and new focus and mark are enough.
    if (FLastFocus != FList.ItemIndex) InvalidateItem(FLastFocus);
    InvalidateItem(FList.ItemIndex);
    if (FLastMark != FMarkIndex) {
      InvalidateItem(FLastMark);
      InvalidateItem(FMarkIndex);
    }
  } else {
    InvalidateRect(FHandle, nullptr, FALSE);
  }
  UpdateWindow(FHandle);
}

// Reporting the background as erased leaves all background painting to PaintPass.
bool THanFileBox::EraseBackground(HDC) { return true; }

void THanFileBox::Paint(TCanvas& canvas) {
  // A print of the window (WM_PRINTCLIENT): everything, straight on the given context.
  RECT clip = ClientRect();
  SelectObject(canvas.Handle(), Font.Handle());
  PaintPass(canvas.Handle(), clip);
}

bool THanFileBox::WndProc(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  switch (msg) {
    case WM_PAINT:
      // Painted through a buffer for the update area; the font is selected into the buffer's
      // context on every paint.
      FPaintBuffer.Paint(FHandle, ClientWidth(), ClientHeight(), [this](HDC dc, const RECT& update) {
        SelectObject(dc, Font.Handle());
        PaintPass(dc, update);
      });
      return true;
    case WM_SIZE:
      // A scroll bar shown or hidden after the layout (a listing grew or shrank) narrows or
      // widens the client area while the window keeps its size.
      if (!FInRelayout && (LOWORD(lp) != FLayoutClient.cx || HIWORD(lp) != FLayoutClient.cy)) {
        Relayout();
        ScrollIntoView(FList.ItemIndex);
      }
      return false;
    case WM_REDRAWSCROLLBAR:
      FScrollRedrawPosted = false;
      // Applies the stored bar values with a redraw; a negative bar value means no bar has been
      // set up.
      if (FScrollState[0] >= 0) {
        SCROLLINFO si{};
        si.cbSize = sizeof(si);
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMax = FScrollState[1];
        si.nPage = static_cast<UINT>(FScrollState[2]);
        si.nPos = FScrollState[3];
        SetScrollInfo(FHandle, FScrollState[0], &si, TRUE);
      }
      return true;
    case WM_GETDLGCODE:
      // Tab too: it switches the panels.
      result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTALLKEYS | DLGC_WANTTAB;
      return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      FHasFocus = msg == WM_SETFOCUS;
      InvalidateItem(FList.ItemIndex);
      // Losing focus ends the search.
      if (msg == WM_KILLFOCUS && !FSearchText.empty()) {
        FSearchText.clear();
        DoStateChange();
      }
      if (OnFocusChange) OnFocusChange(*this, msg == WM_SETFOCUS);
      return false;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      WORD key = static_cast<WORD>(wp);
      TShiftState shift = KeyboardShiftState();
      if (OnKeyDown) OnKeyDown(this, key, shift);
      // A key cleared to 0 by OnKeyDown counts as handled; only WM_KEYDOWN goes to KeyDown.
      if (key == 0 || (msg == WM_KEYDOWN && KeyDown(key, shift))) {
        // The character the same key stroke made is already queued: it is used up too.
        MSG m;
        // Drains every waiting WM_CHAR for this window.
        while (PeekMessageW(&m, FHandle, WM_CHAR, WM_CHAR, PM_REMOVE)) {
        }
        return true;
      }
      return false;
    }
    case WM_KEYUP:
      if (OnKeyUp) {
        WORD key = static_cast<WORD>(wp);
        OnKeyUp(this, key, KeyboardShiftState());
      }
      return false;
    case WM_CHAR: {
      wchar_t ch = static_cast<wchar_t>(wp);
      if (OnKeyPress) OnKeyPress(this, ch);
      // A zero character is not handed to KeyChar.
      if (ch != 0) KeyChar(ch);
      return true;
    }
    case WM_VSCROLL:
    case WM_HSCROLL: {
      bool vert = msg == WM_VSCROLL;
      // Messages from the bar the layout does not use are swallowed.
      if (vert != (FItemWidth == 0)) return true;
      SCROLLINFO si{};
      si.cbSize = sizeof(si);
      si.fMask = SIF_ALL;
      GetScrollInfo(FHandle, vert ? SB_VERT : SB_HORZ, &si);
      // Detail: a line is one item and a page the rows; page columns: a line is one column of
      // FRows items and a page the page columns. Thumb position 2 with 20 rows gives top 40.
      int unit = vert ? 1 : FRows, page = vert ? FRows : FRows * std::max(1, FDisplayColumns);
      int top = FTopIndex;
      switch (LOWORD(wp)) {
        case SB_LINEUP: top -= unit; break;
        case SB_LINEDOWN: top += unit; break;
        case SB_PAGEUP: top -= page; break;
        case SB_PAGEDOWN: top += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: top = si.nTrackPos * unit; break;
        case SB_TOP: top = 0; break;
        // Past the end; SetTopIndex clamps it to the last top.
        case SB_BOTTOM: top = FList.Count(); break;
        default: return true;
      }
      SetTopIndex(top);
      return true;
    }
    case WM_MOUSEWHEEL: {
      // One step per full notch, rolling forward scrolls up; three rows or one column per step,
      // and part of a notch gives 0.
      int steps = -static_cast<short>(HIWORD(wp)) / WHEEL_DELTA;
      SetTopIndex(FTopIndex + steps * (FItemWidth == 0 ? 3 : FRows));
      return true;
    }
    case WM_LBUTTONDBLCLK: {
      int index = ItemAtPos(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
      if (index >= 0) {
        if (index != FList.ItemIndex) SetItemIndex(index);
        OpenFocused();
      }
      DblClick();
      return true;
    }
    case WM_CONTEXTMENU: {
      POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      // An lParam of -1 means the menu key, so the point comes from the focused item; otherwise
      // the point is already in screen coordinates.
      if (lp == -1) GetPopupPoint(false, p);
      if (OnContextPopup) OnContextPopup(*this, p);
      return true;
    }
    default:
      return TCustomControl::WndProc(msg, wp, lp, result);
  }
}

void THanFileBox::FillBack(TPass& pass, const RECT& r) {
  // Painted only where it meets the clip.
  if (Meets(r, pass.Clip)) Fill(pass.DC, r, BackColor);
}

// The grid strip right of the cell at x, full height; with ColumnFill and page columns wider than
// 60 pixels, a strip that ends within FDisplayColumns pixels of the right edge is painted as
// background.
void THanFileBox::DrawStrip(TPass& pass, int x) {
  if (pass.StripW <= 0) return;
  RECT r{x + FCellWidth, 0, x + FCellWidth + pass.StripW, pass.ClientH};
  if (!Meets(r, pass.Clip)) return;
  bool blank = pass.ColumnFill && FItemWidth > 60 && r.right > pass.ClientW - FDisplayColumns;
  Fill(pass.DC, r, blank ? BackColor : FGridColor);
}

void THanFileBox::FillRest(TPass& pass, int x, int y) {
  // Below the last cell of its column, then the columns to the right.
  FillBack(pass, RECT{x, y, x + FCellWidth, pass.ClientH});
  if (pass.StripW <= 0) {
    FillBack(pass, RECT{x + FCellWidth, 0, pass.ClientW, pass.ClientH});
    return;
  }
  // Steps by the pitch across the columns to the right, filling each and its strip.
  for (int cx = x + FCellWidth + pass.StripW; cx < pass.ClientW; cx += FCellWidth + pass.StripW) {
    FillBack(pass, RECT{cx, 0, cx + FCellWidth, pass.ClientH});
    DrawStrip(pass, cx);
  }
}

void THanFileBox::PaintPass(HDC dc, const RECT& clipIn) {
  TPass pass;
  pass.DC = dc;
  pass.ClientW = ClientWidth();
  pass.ClientH = ClientHeight();
  pass.Clip = clipIn;
  // An empty clip paints nothing and records no state.
  if (pass.Clip.right <= pass.Clip.left || pass.Clip.bottom <= pass.Clip.top) return;
  if (FUpdateCount > 0) {
    // The listing is being rebuilt: the background only, and a full pass when it is done.
    Fill(dc, pass.Clip, BackColor);
    return;
  }
  // Only the first paint of any box clears the whole client area; with full erasing on, the clip
  // is cleared on every pass below.
  if (!FirstPaintDone && !Options.FullEraseBKGND) Fill(dc, ClientRect(), BackColor);
  FirstPaintDone = true;

  pass.DateFormat = std::wstring(Options.Year4D ? L"yyyy-mm-dd " : L"yy-mm-dd ") + (Options.Show24H ? L"hh:mm" : L"hh:mma/p");
  // The format built here matches FormatItemDate's; on a change, item dates cached in the old form
  // are cleared so DrawItem makes them again. The first time there is nothing to clear.
  if (pass.DateFormat != FDateFormat) {
    // Dates are cached in the items in the form they were made in.
    const int n = FList.Items().FolderCount() + FList.Items().FileCount();
    if (!FDateFormat.empty())
      for (int i = 0; i < n; ++i) FList.GetItem(i)->DateText.clear();
    FDateFormat = pass.DateFormat;
  }
  // Ellipsis room counts only when shortening is on, with 2 pixels of padding.
  pass.EllipsisW = Options.Ellipsis ? FEllipsisWidth + 2 : 0;
  pass.UpText = LoadMessageText(4001);
  pass.FolderText = LoadMessageText(4002);
  pass.FilesText = LoadMessageText(4003);
  // Room for the unit letter, judged by M, only for the M/G/T size form.
  pass.UnitW = ShowSizeK == 2 ? MeasureText(L"M", 1) + 2 : 0;
  pass.StripW = FShowGridLine && FItemWidth != 0 ? FGridLineWidth : 0;
  pass.FullErase = Options.FullEraseBKGND;
  pass.Focused = FHasFocus;
  // At 8 bits per pixel or less, the focus bar uses the inverted background instead of the item
  // color.
  pass.LowColor = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) <= 8;
  pass.Multi = FItemWidth != 0;
  pass.ColumnFill = Options.ColumnFill;
  SetBkMode(dc, TRANSPARENT);
  if (pass.FullErase) Fill(dc, pass.Clip, BackColor);

  const int count = FList.Count();
  // A top past the end leaves only background and strips; the after-paint callback runs here only
  // for an empty list, since otherwise DrawItem runs it for the focused item.
  if (FTopIndex >= count) {
    FillRest(pass, 0, 0);
    DrawStrip(pass, 0);
    FLastPainted = -1;
    if (count == 0 && OnAfterPaint) OnAfterPaint();
  } else {
    int x = 0, y = 0, i = FTopIndex;
    DrawStrip(pass, 0);
    bool ended = false;
    while (i < count) {
      // A column is full when the next row would not fit whole; y > 0 still lets a single row
      // taller than the client be drawn.
      if (y + FItemHeight > pass.ClientH && y > 0) {
        // The column is full.
        FillBack(pass, RECT{x, y, x + FCellWidth, pass.ClientH});
        if (!pass.Multi) {
          ended = true;
          break;
        }
        // The detail layout stops after its one column; page columns move one pitch right.
        x += FCellWidth + pass.StripW;
        y = 0;
        if (x >= pass.ClientW) {
          ended = true;
          break;
        }
        // With ColumnFill, a page column that would be cut at the right edge is left blank.
        if (pass.ColumnFill && FItemWidth > 60 && x + FCellWidth > pass.ClientW) {
          FillBack(pass, RECT{x, 0, pass.ClientW, pass.ClientH});
          ended = true;
          break;
        }
        DrawStrip(pass, x);
      }
      TFileBoxItem& item = *FList.GetItem(i);
      // The cell position is stored on the item, and DrawItem reads it from there.
      item.CellX = x;
      item.CellY = y;
      RECT cell{x, y, x + FCellWidth, y + FItemHeight};
      // Every item up to the end of the view is placed and counted as painted, but only those
      // meeting the clip are drawn.
      if (Meets(cell, pass.Clip)) DrawItem(pass, i, item, true);
      FLastPainted = i;
      y += FItemHeight;
      ++i;
    }
    // When the items ran out before the view did, the rest of the column and the columns to the
    // right are filled.
    if (!ended) FillRest(pass, x, y);
  }
  FForceFull = false;
  // Recorded for PaintItems to decide next time whether only focus and mark rows need repainting.
  FLastFocus = FList.ItemIndex;
  FLastTop = FTopIndex;
  FLastMark = FMarkIndex;
}

// Drives always show kilobytes; folders of unknown size show the up text for the parent item or
// the folder text for the rest, and nothing when folder messages are off.
std::wstring THanFileBox::SizeText(const TPass& pass, const TFileBoxItem& item) const {
  if (item.Kind == ikDrive) return item.Size < 0 ? L"" : FormatItemSize(item.Size, 1);
  if (item.Kind == ikFolder && item.Size < 0) {
    if (!Options.ShowFolderMsg) return L"";
    return IsParentItem(item) ? pass.UpText : pass.FolderText;
  }
  return FormatItemSize(item.Size, ShowSizeK);
}

// Draws one field between left and right in the cell, clipped to them, with an optional sub-grid
// line, ellipsis shortening and alignment, and reports what it drew to OnTextOut.
void THanFileBox::DrawSubText(TPass& pass, const RECT& cell, int left, int right, const std::wstring& textIn,
                              int flags, TColor textColor, TColor barColor, bool opaque) {
  (void)opaque;
  if (left >= pass.ClientW || right <= left) return;
  // With ColumnFill in page columns, a field crossing the right client edge with 34 pixels or
  // fewer in view is cut to the edge; fields other than name and unit are then just filled with
  // the bar color.
  if (pass.ColumnFill && pass.Multi && right > pass.ClientW) {
    if (pass.ClientW - left <= 34) {
      right = pass.ClientW;
      if (!(flags & (kFlagName | kFlagUnit))) {
        Fill(pass.DC, RECT{left, cell.top, right, cell.bottom}, barColor);
        return;
      }
    }
  }
  // A 1-pixel line at the left of every non-name field when both grid options are on and the item
  // is not the filled focus bar; the text starts after it.
  if (FShowGridLine && FSubGridLine && !(flags & (kFlagName | kFlagUnit)) && pass.SubGrid) {
    RECT line{left, cell.top, left + 1, cell.bottom};
    Fill(pass.DC, line, FSubGridColor);
    ++left;
  }
  if (textIn.empty()) return;
  const std::wstring* text = &textIn;
  std::wstring shortened;
  // Two pixels of padding on each side of the text.
  const int room = right - left - 2;
  if ((flags & kFlagShorten) && Options.Ellipsis) {
    // Only a text that may be too wide is measured in full.
    int width = MeasureText(textIn, textIn.size());
    if (width > room) {
      // The prefix must leave room for the ellipsis plus 4 pixels: room 100 and ellipsis 14 leave
      // 82 for the prefix.
      size_t n = FitPrefix(textIn, room - pass.EllipsisW - 4,
                           [this](const std::wstring& s, size_t count) { return MeasureText(s, count); });
      // At least two units are kept; otherwise the first character, or the whole first pair, plus
      // "..." is drawn even if it does not fit.
      if (n >= 2 && n < textIn.size()) {
        shortened = textIn.substr(0, n) + L"...";
      } else {
        size_t first = textIn.size() >= 2 && IsHighSurrogate(textIn[0]) && IsLowSurrogate(textIn[1]) ? 2 : 1;
        shortened = textIn.substr(0, first) + L"...";
      }
      text = &shortened;
    }
  }
  RECT clip{left, cell.top, right, cell.bottom};
  const int y = cell.top + FTextY;
  SetTextColor(pass.DC, Rgb(textColor));
  int x;
  if (flags & kFlagRight) {
    SetTextAlign(pass.DC, TA_RIGHT | TA_TOP);
    // Right-aligned text stands 2 pixels in from the edge; a unit letter sits flush against it.
    x = (flags & kFlagUnit) ? right : right - 2;
    ExtTextOutW(pass.DC, x, y, ETO_CLIPPED, &clip, text->data(), static_cast<UINT>(text->size()), nullptr);
    SetTextAlign(pass.DC, TA_LEFT | TA_TOP);
    // The callback gets the left edge of right-aligned text, worked out from its measured width.
    if (OnTextOut) OnTextOut(x - MeasureText(*text, text->size()), y, *text, Rgb(textColor));
  } else {
    x = (flags & kFlagUnit) ? left : left + 2;
    ExtTextOutW(pass.DC, x, y, ETO_CLIPPED, &clip, text->data(), static_cast<UINT>(text->size()), nullptr);
    if (OnTextOut) OnTextOut(x, y, *text, Rgb(textColor));
  }
}

// Works out the item's state and colors, fills the row bar, then draws check mark, icon, name and
// extension, size, date, attributes, type and frame, in that order.
void THanFileBox::DrawItem(TPass& pass, int index, TFileBoxItem& item, bool fullPass) {
  (void)fullPass;
  if (pass.ColumnFill && FCellWidth < 10) return;
  const int focus = FList.ItemIndex;
  int state = isNormal;
  if (index == FMarkIndex) state = isMark;
  // Focus is checked after the mark, so an item that is both shows as focused.
  if (index == focus) state = pass.Focused ? isFocusActive : isFocusInactive;

  FList.ResolveForPaint(item, pass.Cache);

  TColor textColor = item.Color, barColor = BackColor;
  const bool fillBar = Options.FillSelectBar;
  if (state == isFocusActive && fillBar) {
    // The filled focus bar takes the item color, or the inverted background at low color depth,
    // and the text takes the background color.
    barColor = pass.LowColor ? static_cast<TColor>(~Rgb(BackColor) & 0xFFFFFF) : item.Color;
    textColor = BackColor;
  }
  const bool colorsOn = Options.SelColorEnable && Options.ItemColorEnable;
  // A selected item takes the selection color unless the filled focus bar already colored it; its
  // state becomes selected when item colors are on or check marks are off.
  if (item.SelOrder != 0 && (colorsOn || !Options.ShowCheck)) {
    if (!(state == isFocusActive && fillBar)) textColor = Options.SelColor;
    state = isSelected;
  } else if (colorsOn && !fillBar && state == isFocusActive) {
    state = isFocusColored;
  }
  const bool focusedHere = index == focus && pass.Focused;
  // No sub-grid lines across the filled focus bar.
  pass.SubGrid = !(focusedHere && fillBar);

  const RECT cell{item.CellX, item.CellY, item.CellX + FCellWidth, item.CellY + FItemHeight};
  const int x0 = cell.left;
  // The bar is cut at the client's right edge.
  Fill(pass.DC, RECT{cell.left, cell.top, std::min<int>(cell.right, pass.ClientW), cell.bottom}, barColor);

  // Mark and icon.
  if (Options.ShowCheck && item.SelOrder != 0 && SystemFileData)
    SystemFileData->Draw(pass.DC, x0 + 1, cell.top + FMarkY, SystemFileData->CheckIcon, 0);
  if ((FColumnMask & cmIcon) && SystemFileData) {
    int32_t icon = item.IconIndex;
    // An icon index of -1 falls back to the generic folder or file icon.
    if (icon == -1) icon = item.Kind == ikFolder ? SystemFileData->FolderIcon : SystemFileData->FileIcon;
    SystemFileData->Draw(pass.DC, x0 + FColX[colIcon] + 1, cell.top + FIconY, icon, item.Overlay);
  }

  // Name and extension.
  std::wstring name, ext;
  if (item.Kind == ikDrive)
    name = item.Name;
  else
    FList.Items().GetDisplayParts(item, name, ext);
  const int gap = FColumnGap;
  // Only files split the extension into its own column; folders and others show the joined name.
  const bool fileSeparate = item.Kind == ikFile && FSeparateExt;
  if (fileSeparate) {
    int right = x0 + FRight[colName] + gap;
    // With ColumnFill, an extension column that does not fit lets the name run to the cell edge,
    // and the extension is then not drawn on its own.
    if (pass.ColumnFill && !FFits[colExt]) right = cell.right;
    DrawSubText(pass, cell, x0 + FColX[colName], right, name, kFlagName | kFlagShorten, textColor, barColor, true);
  } else {
    // The joined name spans the name and extension columns.
    std::wstring full = ext.empty() ? name : name + L"." + ext;
    int right = x0 + FRight[colExt] + gap;
    if (pass.ColumnFill && !FFits[colSize]) right = cell.right;
    DrawSubText(pass, cell, x0 + FColX[colName], right, full, kFlagName | kFlagShorten, textColor, barColor, true);
  }
  if ((FColumnMask & cmExt) && fileSeparate && !(pass.ColumnFill && !FFits[colExt]))
    DrawSubText(pass, cell, x0 + FColX[colExt] + gap, x0 + FRight[colExt] + gap, ext, kFlagShorten, textColor,
                barColor, true);

  // Size.
  if (FColumnMask & cmSize) {
    TColor sizeColor = textColor;
    // Outside the selected and filled focus states, the size is colored by kind and attributes:
    // folder color option, then hidden or system, then read-only, then normal.
    if (state != isSelected && state != isFocusActive) {
      if (item.Kind == ikFolder && Options.FolderSizeSameColor)
        sizeColor = item.Color;
      else if (item.Attr & (TFileBoxItem::AttrHidden | TFileBoxItem::AttrSystem))
        sizeColor = HiddenColor;
      else if (item.Attr & TFileBoxItem::AttrReadOnly)
        sizeColor = ReadOnlyColor;
      else
        sizeColor = NormalColor;
    }
    std::wstring text = SizeText(pass, item);
    const int left = x0 + FColX[colSize] + gap, right = x0 + FRight[colSize] + gap;
    // In the M/G/T form a non-digit last letter is the unit, drawn apart in the unit color: the
    // thousands form of 4768 plus M splits into the number and M. Folder texts have a negative
    // size and are drawn whole.
    if (pass.UnitW > 0 && item.Size >= 0 && item.Kind != ikDrive && !text.empty() && !iswdigit(text.back())) {
      std::wstring unit(1, text.back());
      text.pop_back();
      DrawSubText(pass, cell, left, right - pass.UnitW, text, kFlagRight, sizeColor, barColor, true);
      TColor unitColor = state == isFocusActive || state == isSelected ? sizeColor : SizeUnitColor;
      DrawSubText(pass, cell, right - pass.UnitW, right, unit, kFlagRight | kFlagUnit, unitColor, barColor, true);
    } else {
      DrawSubText(pass, cell, left, right, text, kFlagRight, sizeColor, barColor, true);
    }
  }
  // Date, attributes and type use the normal color except in the selected and filled focus states.
  if (state != isFocusActive && state != isSelected) textColor = NormalColor;

  if (FColumnMask & cmDate) {
    std::wstring text;
    if (item.Kind == ikDrive) {
      text = item.DateText;
    } else if (item.Time != 0) {
      // Made once in the current form and cached on the item; a time of 0 shows no date.
      if (item.DateText.empty()) item.DateText = FormatItemDate(item.Time, Options.Year4D, Options.Show24H);
      text = item.DateText;
    }
    DrawSubText(pass, cell, x0 + FColX[colDate] + gap, x0 + FRight[colDate] + gap, text, 0, textColor, barColor,
                true);
  }
  if (FColumnMask & cmAttr)
    DrawSubText(pass, cell, x0 + FColX[colAttr] + gap, x0 + FRight[colAttr] + gap,
                item.Kind == ikDrive ? L"" : FormatItemAttr(item.Attr), 0, textColor, barColor, true);
  if (FColumnMask & cmType) {
    // In the detail layout the type runs to the cell edge; in page columns it keeps its own column
    // unless ColumnFill stretches it.
    int right = FItemWidth == 0 ? cell.right : x0 + FRight[colType] + gap;
    if (FItemWidth != 0 && pass.ColumnFill && !FFits[colType]) right = cell.right;
    std::wstring text;
    TColor color = textColor;
    // TypeView 1 always shows the description, 2 shows it when there is one; otherwise the type
    // name, with a file count added for folders that have files.
    const bool useDesc = TypeView == 1 || (TypeView == 2 && !item.Desc.empty());
    if (useDesc) {
      text = item.Desc;
      if (state != isFocusActive && state != isSelected) color = DescColor;
    } else {
      text = item.TypeName;
      if ((item.Attr & TFileBoxItem::AttrDirectory) && item.FileCount > 0)
        text += L" - " + FormatThousands(item.FileCount) + L" " + pass.FilesText;
    }
    DrawSubText(pass, cell, x0 + FColX[colType] + gap, right, text, kFlagShorten, color, barColor, true);
  }

  // Frame.
  bool frame = false;
  TColor frameColor = textColor;
  // With the filled bar only the unfocused focus and the mark get a frame; otherwise the focused
  // item in a highlight state while the box has focus, or the mark, framed in the item color.
  if (fillBar) {
    frame = state == isFocusInactive || state == isMark;
  } else {
    frame = (focusedHere && (state == isFocusActive || state == isSelected || state == isFocusColored)) ||
            state == isMark;
    frameColor = item.Color;
  }
  if (frame) {
    RECT r{cell.left, cell.top, std::min<int>(cell.right, pass.ClientW), cell.bottom};
    const TBrushHandle brush(CreateSolidBrush(Rgb(frameColor)));
    FrameRect(pass.DC, &r, brush.get());
  }
  // The after-paint callback runs once the focused item is drawn.
  if (index == focus && OnAfterPaint) OnAfterPaint();
}

// ---- Input ----

void THanFileBox::MoveFocus(int index) {
  // An empty list ignores moves; the index is clamped, and an unchanged focus is only scrolled
  // into view.
  const int count = FList.Count();
  if (count == 0) return;
  index = std::clamp(index, 0, count - 1);
  if (index == FList.ItemIndex) {
    ScrollIntoView(index);
    return;
  }
  SetItemIndex(index);
}

// Flips the selection of the focused item when the list allows it, then optionally moves down one.
void THanFileBox::ToggleFocused(bool advance) {
  const int i = FList.ItemIndex;
  if (FList.Selectable(i)) {
    FList.SetSelected(i, FList.GetItem(i)->SelOrder == 0);
    InvalidateItem(i);
    DoStateChange();
  }
  if (advance && i + 1 < FList.Count()) MoveFocus(i + 1);
}

// Searches from the focused item and remembers the text for FindAgain.
bool THanFileBox::FindNext(bool fromFocus) {
  const int index = FindItemByPrefix(FList, FSearchText, fromFocus);
  if (index < 0) return false;
  FLastSearch = FSearchText;
  MoveFocus(index);
  return true;
}

bool THanFileBox::FindAgain() {
  const std::wstring text = FindAgainText();
  const int index = FindItemByPrefix(FList, text, false);
  if (index < 0) return false;
  FLastSearch = text;
  MoveFocus(index);
  return true;
}

// Ends the search and beeps when the list cannot open the item.
void THanFileBox::OpenFocused() {
  if (FList.ItemIndex < 0) return;
  FSearchText.clear();
  if (!FList.OpenItem(FList.ItemIndex)) MessageBeep(MB_OK);
  DoStateChange();
}

// Returns true when the key is handled, so WndProc drops the character it made; Alt combinations
// are left alone.
bool THanFileBox::KeyDown(WORD key, TShiftState shift) {
  const int count = FList.Count();
  const int focus = FList.ItemIndex;
  const bool ctrl = shift & ssCtrl, alt = shift & ssAlt;
  if (alt) return false;
  // One less than the visible items so one stays in view: 20 detail rows give 19, 20 rows by 3
  // page columns give 59.
  const int page = std::max(1, VisibleCount() - 1);
  // Moving ends any search before the focus moves.
  auto nav = [&](int target) {
    if (!FSearchText.empty()) {
      FSearchText.clear();
      DoStateChange();
    }
    MoveFocus(target);
    return true;
  };
  switch (key) {
    case VK_UP: return count ? nav(focus - 1) : true;
    case VK_DOWN: return count ? nav(focus + 1) : true;
    // Left and right page through the detail layout and move one column in page columns.
    case VK_LEFT: return count ? nav(focus - (FItemWidth == 0 ? page : FRows)) : true;
    case VK_RIGHT: return count ? nav(focus + (FItemWidth == 0 ? page : FRows)) : true;
    case VK_PRIOR:
      // Ctrl+PgUp goes to the parent folder, Ctrl+PgDn opens the focused item.
      if (ctrl) {
        FList.GoUp();
        return true;
      }
      return count ? nav(focus - page) : true;
    case VK_NEXT:
      if (ctrl) {
        OpenFocused();
        return true;
      }
      return count ? nav(focus + page) : true;
    case VK_HOME: return count ? nav(0) : true;
    case VK_END: return count ? nav(count - 1) : true;
    case VK_INSERT:
      if (ctrl || (shift & ssShift)) return false;
      ToggleFocused(true);
      return true;
    case VK_SPACE:
      // During a search space is not handled here, so its character reaches KeyChar and joins the
      // search.
      if (ctrl || !FSearchText.empty()) return false;
      ToggleFocused(true);
      return true;
    case VK_RETURN:
      if (ctrl || (shift & ssShift)) return false;
      OpenFocused();
      return true;
    case VK_BACK:
      if (!FSearchText.empty()) {
        std::wstring s = FSearchText;
        s.pop_back();
        // Drops a high half left behind so no lone half stays in the text.
        if (!s.empty() && IsHighSurrogate(s.back())) s.pop_back();
        FSearchText = s;
        if (!s.empty()) FindNext(true);
        DoStateChange();
      } else if (Options.BSUpDir && !ctrl) {
        if (!FList.GoUp()) MessageBeep(MB_OK);
      }
      return true;
    case VK_ESCAPE:
      if (FSearchText.empty()) return false;
      FSearchText.clear();
      DoStateChange();
      return true;
    default:
      return false;
  }
}

bool THanFileBox::KeyChar(wchar_t ch) {
  // Control characters and anything typed with Ctrl held are not taken.
  if (ch < 32 || (GetKeyState(VK_CONTROL) & 0x8000)) return false;
  // Extended search appends the character and searches from the focused item; no match puts the
  // old text back and beeps.
  if (Options.ExtSpeedSearch) {
    std::wstring before = FSearchText;
    FSearchText += ch;
    if (IsHighSurrogate(ch)) return true;  // waits for the second half
    if (!FindNext(true)) {
      FSearchText = before;
      MessageBeep(MB_OK);
    }
    DoStateChange();
    return true;
  }
  // Without the extended search a letter goes to the next item that starts with it.
  FSearchText.assign(1, ch);
  // A single-character search that does not start at the focus, after which the text is cleared.
  if (!FindNext(false)) MessageBeep(MB_OK);
  FSearchText.clear();
  return true;
}

void THanFileBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // A click first gives the box the focus.
  if (HandleAllocated() && GetFocus() != FHandle) ::SetFocus(FHandle);
  TCustomControl::MouseDown(button, shift, x, y);
  const int index = ItemAtPos(x, y);
  if (!FSearchText.empty()) {
    FSearchText.clear();
    DoStateChange();
  }
  FDragIndex = -1;
  if (index < 0) return;
  // Either button may start a drag from an item; MouseMove decides when it begins.
  if (button == mbLeft || button == mbRight) {
    FDragIndex = index;
    FDragFrom = POINT{x, y};
    FDragRight = button == mbRight;
  }
  if (button == mbLeft) {
    // Ctrl flips the item's selection and makes it the anchor; Shift selects the range from the
    // anchor and never clears; a plain click only sets the anchor.
    if (shift & ssCtrl) {
      if (FList.Selectable(index)) {
        FList.SetSelected(index, FList.GetItem(index)->SelOrder == 0);
        InvalidateItem(index);
      }
      FAnchor = index;
    } else if ((shift & ssShift) && FAnchor >= 0) {
      // Anchor 7 and click 3 select items 3 to 7, both ends included.
      int a = std::min(FAnchor, index), b = std::max(FAnchor, index);
      for (int i = a; i <= b; ++i)
        if (FList.Selectable(i)) FList.SetSelected(i, true);
      Invalidate();
    } else {
      FAnchor = index;
    }
    SetItemIndex(index);
    DoStateChange();
  } else if (button == mbRight) {
    // With the right-button option set to 1, a right click also flips the selection.
    if (Options.MouseRight == 1) {
      if (FList.Selectable(index)) {
        FList.SetSelected(index, FList.GetItem(index)->SelOrder == 0);
        InvalidateItem(index);
      }
    }
    SetItemIndex(index);
    DoStateChange();
  }
}

// A drag starts once the pointer leaves the system drag rectangle with the same button held;
// releasing the button cancels it, and capture is released before OnBeginDrag runs.
void THanFileBox::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  if (FDragIndex < 0) return;
  if (!(shift & (FDragRight ? ssRight : ssLeft))) {
    FDragIndex = -1;
    return;
  }
  if (std::abs(x - FDragFrom.x) < GetSystemMetrics(SM_CXDRAG) && std::abs(y - FDragFrom.y) < GetSystemMetrics(SM_CYDRAG))
    return;
  FDragIndex = -1;
  if (GetCapture() == FHandle) ReleaseCapture();
  if (OnBeginDrag) OnBeginDrag(*this, FDragRight);
}

