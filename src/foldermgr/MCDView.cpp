// The drive diagram: layout, painting, scrolling, key navigation and the quick search.
#include <windows.h>

#include <algorithm>

#include "foldermgr/MCD.h"
#include "foundation/MOption.h"
#include "framework/TextCompare.h"

namespace {
// Keyboard scan codes. DoKeyDown treats a key with scan code 43 as VK_OEM_5, whatever virtual key
// the layout gives it.
constexpr int KeyScanBackslash = 43, KeyScanSpace = 57;

COLORREF Rgb(TColor c) { return ToColorRef(c); }

// Uses ExtTextOutW with ETO_OPAQUE and no text, so the rectangle is painted in the background
// colour without a brush. The DC's background colour is left set to color.
void Fill(HDC dc, const RECT& r, TColor color) {
  SetBkColor(dc, Rgb(color));
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

void HLine(HDC dc, int x1, int x2, int y) {
  MoveToEx(dc, x1, y, nullptr);
  LineTo(dc, x2, y);
}
void VLine(HDC dc, int x, int y1, int y2) {
  MoveToEx(dc, x, y1, nullptr);
  LineTo(dc, x, y2);
}

// The test is strict, so rectangles that only share an edge do not meet, and an empty rectangle
// meets nothing.
bool Meets(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The big arrays of the last diagram freed, kept for the next one: a drive of a hundred
// thousand folders takes megabytes, and fresh memory costs more (in page faults) than filling
// it. The diagram lives on the user-interface thread only.
struct TDiagramBuffers {
  std::vector<TMCDItem> Items;
  std::vector<int> RowOf, RowStart;
};
// A function-local static, built on first use and shared by every diagram; each of its arrays only
// ever grows in capacity.
TDiagramBuffers& SpareBuffers() {
  static TDiagramBuffers spare;
  return spare;
}
// Moves the bigger of the two arrays into to, emptied.
template <typename T>
void KeepBigger(std::vector<T>& to, std::vector<T>& from) {
  if (from.capacity() > to.capacity()) std::swap(to, from);
  to.clear();
}
// Makes room for n in to, from the spare when that has more.
template <typename T>
void TakeRoom(std::vector<T>& to, std::vector<T>& spare, size_t n) {
  if (to.capacity() >= n) return;
  if (spare.capacity() >= n && to.empty()) std::swap(to, spare);
  to.reserve(n);
}
}  // namespace

// The background starts as clWindow; TabStop lets the diagram take focus from the keyboard.
TCustomMCD::TCustomMCD(TComponent* owner) : TCustomControl(owner) {
  TabStop = true;
  FColor = clWindow;
}

// Hands the item, row-of and row-start arrays to the spare. Per array, the spare keeps whichever
// of its own and this diagram's buffers has the larger capacity.
TCustomMCD::~TCustomMCD() {
  TDiagramBuffers& spare = SpareBuffers();
  KeepBigger(spare.Items, FItems);
  KeepBigger(spare.RowOf, FRowOf);
  KeepBigger(spare.RowStart, FRowStart);
}

// ScrollBars: 1 gives a horizontal bar, 2 a vertical bar, 3 both. BorderStyle 1 gives a sunken
// client edge.
void TCustomMCD::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  params.Style |= WS_TABSTOP;
  if (ScrollBars == 1 || ScrollBars == 3) params.Style |= WS_HSCROLL;
  if (ScrollBars == 2 || ScrollBars == 3) params.Style |= WS_VSCROLL;
  if (BorderStyle == 1) params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomMCD::ParentSet() { ComputeMetrics(); }
// A TextWidth of -1 marks a name as unmeasured, so MeasureText measures it again in the new font.
// ComputeMetrics then redoes the row height.
void TCustomMCD::FontChanged() {
  TCustomControl::FontChanged();
  for (TMCDItem& item : FItems) item.TextWidth = -1;
  ComputeMetrics();
  InvalidateAll();
}

// Re-clamps the top row and left column to the new client size. Without this, a grown window could
// show empty space below the last row.
void TCustomMCD::Resized() {
  SetTop(FItems.empty() ? 0 : RowOf(FTopItem), FLeftColumn);
  UpdateScrollBars();
  InvalidateAll();
}

// ---- Items ----

std::wstring_view TCustomMCD::StoreName(std::wstring name) {
  // The returned view points into the stored string. Names stay in the store until ClearItems
  // empties it together with the items.
  FNameStore.push_back(std::move(name));
  return FNameStore.back();
}

void TCustomMCD::AddItem(std::wstring_view name, int32_t depth, int32_t image) {
  // Appends the item at the end.
  InsertItem(Count(), name, depth, image);
}

void TCustomMCD::InsertItem(int index, std::wstring_view name, int32_t depth, int32_t image) {
  // An out-of-range index inserts at the nearer end. Nothing is laid out again: until Relayout
  // runs, FRowOf no longer matches FItems, so painting only fills the background.
  index = std::clamp(index, 0, Count());
  TMCDItem item;
  item.Name = StoreName(std::wstring(name));
  item.Depth = depth;
  item.ImageIndex = image;
  FItems.insert(FItems.begin() + index, item);
  FLastTop = FLastLeft = -1;
}

void TCustomMCD::TakeTree(std::unique_ptr<TMCDTreeMan> tree, int32_t rootImage) {
  // ClearItems drops the old tree only after the old items that viewed its names are gone.
  ClearItems();
  TakeRoom(FItems, SpareBuffers().Items, static_cast<size_t>(tree->NodeCount()));
  tree->ForEachLine([&](const TMCDTreeNodeRec& r) {
    TMCDItem& item = FItems.emplace_back();
    // The name views the tree's own storage; the tree is kept in FNameTree, so these views stay
    // valid as long as the items do.
    item.Name = tree->NodeName(&r);
    item.Depth = r.Depth;
  });
  // Only the root gets an image; every other item keeps the default image index of TMCDItem.
  if (!FItems.empty()) FItems[0].ImageIndex = rootImage;
  FNameTree = std::move(tree);
}

void TCustomMCD::DeleteItem(int index) {
  // Out-of-range indexes are ignored. As with InsertItem, Relayout must run before the diagram
  // paints again.
  if (index < 0 || index >= Count()) return;
  FItems.erase(FItems.begin() + index);
  FLastTop = FLastLeft = -1;
}

void TCustomMCD::ClearItems() {
  // The vectors are cleared, not freed, so their capacity is reused. FItemIndex is left alone;
  // RestoreSelection clamps it later.
  FItems.clear();
  FCells.clear();
  FNameStore.clear();
  FNameTree.reset();
  FRowOf.clear();
  FRowStart.clear();
  FTopItem = 0;
  FLastPainted = -1;
  FLastTop = FLastLeft = -1;
}

void TCustomMCD::BeginUpdate() {
  // Calls nest: only the first suppresses redrawing, and only if the window exists.
  if (FUpdateCount++ == 0 && FHandle) SendMessageW(FHandle, WM_SETREDRAW, FALSE, 0);
}

void TCustomMCD::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored. Only the outermost call turns
  // redrawing back on and refreshes the scroll bars and the whole client area.
  if (FUpdateCount == 0 || --FUpdateCount > 0) return;
  if (FHandle) SendMessageW(FHandle, WM_SETREDRAW, TRUE, 0);
  UpdateScrollBars();
  InvalidateAll();
}

void TCustomMCD::SetItemIndex(int index) {
  // Setting the same index does nothing and fires no OnChange. The index is not range-checked
  // here; InvalidateItem ignores an invalid one.
  if (index == FItemIndex) return;
  int old = FItemIndex;
  FItemIndex = index;
  InvalidateItem(old);
  InvalidateItem(index);
  if (OnChange) OnChange(this);
}

std::wstring TCustomMCD::GetSelectedPath() const {
  // Gives an empty string when nothing valid is selected.
  return FItemIndex >= 0 && FItemIndex < Count() ? ItemPath(FItemIndex) : std::wstring();
}

// Item 0 is the root. Each step back from an item skips the deeper and equal-depth items before
// it, which lands on its parent. For example, with root(d0), A(d1), B(d2), C(d1): index 2 gives
// chain [2,1] and the path root\A\B, while index 3 skips B and A and gives root\C.
std::wstring TCustomMCD::ItemPath(int index) const {
  if (index < 0 || index >= Count()) return std::wstring();
  // The ancestors, found going back to the nearest shallower item, one per depth.
  std::vector<int> chain;
  for (int i = index; i > 0;) {
    chain.push_back(i);
    const int32_t depth = Item(i).Depth;
    do --i;
    while (i > 0 && Item(i).Depth >= depth);
  }
  // When RootPath is set, it replaces the root item's name as the start of every path.
  std::wstring path = RootPath.empty() ? std::wstring(Item(0).Name) : RootPath;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    path += L'\\';
    path += Item(*it).Name;
  }
  return path;
}

// Returns one past the last descendant; an out-of-range index comes back unchanged. With root,
// A(d1), B(d2), C(d1), SubtreeEnd(1) is 3.
int TCustomMCD::SubtreeEnd(int index) const {
  const int n = Count();
  if (index < 0 || index >= n) return index;
  const int32_t depth = Item(index).Depth;
  int end = index + 1;
  while (end < n && Item(end).Depth > depth) ++end;
  return end;
}

// The path must begin with the root text (compared case-insensitively, then exactly when
// caseSensitive). Each backslash-separated part is then matched among the direct children of the
// item found so far. A path equal to the root gives 0. A trailing or doubled backslash produces an
// empty part, which matches no item, so callers strip the trailing backslash first.
int TCustomMCD::FindPath(std::wstring_view path, bool caseSensitive) const {
  const int n = Count();
  if (n == 0 || path.empty()) return -1;
  const std::wstring root = RootPath.empty() ? std::wstring(Item(0).Name) : RootPath;
  if (path.size() < root.size() || !SameTextI(path.substr(0, root.size()), root)) return -1;
  if (caseSensitive && path.substr(0, root.size()) != root) return -1;
  std::wstring_view rest = path.substr(root.size());
  int at = 0;
  while (!rest.empty()) {
    // A missing separator after the root or a part, as in "C:x" for root "C:", fails at once.
    if (rest[0] != L'\\') return -1;
    rest.remove_prefix(1);
    const size_t slash = rest.find(L'\\');
    const std::wstring_view part = rest.substr(0, slash);
    rest = slash == std::wstring_view::npos ? std::wstring_view() : rest.substr(slash);
    // Among the sub-folders of at: the items one level deeper before its run ends.
    const int32_t depth = Item(at).Depth;
    int found = -1;
    // The loop stops where at's subtree ends. Only items exactly one level deeper are compared, so
    // a same-named grandchild is never taken.
    for (int i = at + 1; i < n && Item(i).Depth > depth; ++i)
      if (Item(i).Depth == depth + 1 && (caseSensitive ? Item(i).Name == part : SameTextI(Item(i).Name, part))) {
        found = i;
        break;
      }
    if (found < 0) return -1;
    at = found;
  }
  return at;
}

void TCustomMCD::SetDropTarget(int index) {
  // Passing -1 clears the mark; the old and new rows are both repainted.
  if (index == FDropTarget) return;
  InvalidateItem(FDropTarget);
  FDropTarget = index;
  InvalidateItem(index);
}

void TCustomMCD::SetColumnWidth(int width) {
  if (width == FColumnWidth) return;
  // The width is kept at least 1, so the column arithmetic never divides by zero.
  FColumnWidth = std::max(1, width);
  InvalidateAll();
}

void TCustomMCD::SetSource(const std::wstring& path) {
  // Stored with a trailing backslash; UpdateMarks strips it again before FindPath. Relayout
  // recomputes the source marks.
  FSource = path.empty() ? path : IncludeTrailingBackslash(path);
  Relayout();
  InvalidateAll();
}

// Remembers the selection by path, so it survives a rescan that rebuilds and reorders the items.
void TCustomMCD::RememberSelection() { FRemembered = GetSelectedPath(); }

void TCustomMCD::RestoreSelection() {
  // The path is looked up case-sensitively. If it is gone, the old index is clamped into the new
  // list instead, or set to -1 when the list is empty.
  const int found = FRemembered.empty() ? -1 : FindPath(FRemembered, true);
  FRemembered.clear();
  if (found >= 0) {
    SetItemIndex(found);
    EnsureVisible(true);
  } else {
    SetItemIndex(FItems.empty() ? -1 : std::clamp(FItemIndex, 0, Count() - 1));
  }
}

// ---- Layout ----

void TCustomMCD::Relayout() {
  // A row starts at each item no deeper than the one before it, so a row is a folder followed by
  // its first child, that child's first child, and so on. With root(d0), A(d1), B(d2), C(d1),
  // D(d1), the rows are [root,A,B], [C] and [D], and FRowStart is {0,3,4}.
  FDefaultIndex = -1;
  FSourceFirst = FSourceLast = -1;
  const int n = Count();
  TakeRoom(FRowOf, SpareBuffers().RowOf, static_cast<size_t>(n));
  FRowOf.assign(static_cast<size_t>(n), 0);
  FRowStart.clear();
  TakeRoom(FRowStart, SpareBuffers().RowStart, static_cast<size_t>(n));
  // The last item seen at each depth since a shallower one: the parent of the next deeper
  // item, and the previous sibling of the next one at the same depth.
  std::vector<int> last;
  int deepest = 0;
  for (int i = 0; i < n; ++i) {
    TMCDItem& item = FItems[static_cast<size_t>(i)];
    // A negative depth counts as 0 for the links, but the row break compares raw depths.
    int d = std::max(0, item.Depth);
    if (i == 0 || item.Depth <= FItems[static_cast<size_t>(i - 1)].Depth) FRowStart.push_back(i);
    FRowOf[static_cast<size_t>(i)] = static_cast<int>(FRowStart.size()) - 1;
    // A shallower item ends the runs of everything deeper, so those entries are dropped before
    // they can be taken as parents or siblings.
    if (static_cast<int>(last.size()) > d + 1) last.resize(static_cast<size_t>(d + 1));
    // The parent is the last item at depth d-1. If the depths jump by more than one level, there
    // is none and ParentIndex stays -1.
    item.ParentIndex = d > 0 && static_cast<int>(last.size()) >= d ? last[static_cast<size_t>(d - 1)] : -1;
    int previous = static_cast<int>(last.size()) > d ? last[static_cast<size_t>(d)] : -1;
    // An item is a first child when no earlier sibling exists. It counts as a last child until a
    // later sibling clears that flag on it.
    item.FirstChild = previous < 0;
    item.LastChild = true;
    if (previous >= 0) FItems[static_cast<size_t>(previous)].LastChild = false;
    if (static_cast<int>(last.size()) <= d) last.resize(static_cast<size_t>(d + 1), -1);
    last[static_cast<size_t>(d)] = i;
    deepest = std::max(deepest, d);
  }
  // Columns run from depth 0 to the deepest depth, so there is one column per level.
  FColumnCount = n > 0 ? deepest + 1 : 0;
  UpdateMarks();
  if (n == 0 || FTopItem >= n) FTopItem = 0;
  // Snaps the top item back to the start of its row, since scrolling always moves by whole rows.
  FTopItem = n > 0 ? RowStart(RowOf(FTopItem)) : 0;
  FLastTop = FLastLeft = -1;
}

// Finds the default folder and, in the copy and move modes, the source folder with its subtree.
void TCustomMCD::UpdateMarks() {
  const int n = Count();
  FDefaultIndex = -1;
  FSourceFirst = FSourceLast = -1;
  if (!DefaultFolder.empty()) FDefaultIndex = FindPath(ExcludeTrailingBackslash(DefaultFolder));
  // The source of the copy or move mode is drawn with its sub-folders.
  if (Mode != 0 && !FSource.empty()) {
    const int source = FindPath(ExcludeTrailingBackslash(FSource));
    if (source >= 0) {
      FSourceFirst = source;
      FSourceLast = SubtreeEnd(source) - 1;
    }
  }
  // If the default folder cannot be found, it is overwritten with the root's path and the root
  // becomes the default.
  if (FDefaultIndex < 0 && n > 0) {
    DefaultFolder = ItemPath(0);
    FDefaultIndex = 0;
  }
  FLastTop = FLastLeft = -1;
}

// Measures a sample string to get the text height, which sets the row height.
void TCustomMCD::ComputeMetrics() {
  TScreenDC screen;
  HGDIOBJ old = SelectObject(screen.Handle(), Font.Handle());
  SIZE size{};
  GetTextExtentPoint32W(screen.Handle(), L"Wgy한", 4, &size);
  SelectObject(screen.Handle(), old);
  TextHeightPx = size.cy;
  // Options.McdItemHeight adds spacing, clamped to 0..15.
  int spacing = std::clamp(Options.McdItemHeight, 0, 15);
  // For example, text 16 high with spacing 2 gives h = 20. A 16-pixel icon needs only 2+16-1 = 17,
  // so h stays 20, ImageTop = 2 and TextTop = 3.
  int h = spacing + TextHeightPx + 2;
  int iw = 0, ih = 0;
  if (Images && ImageList_GetIconSize(Images, &iw, &ih)) {
    h = std::max(h, spacing + ih - 1);
    // ImageTop is only updated when an image list is set.
    ImageTop = (h - ih) / 2;
  }
  RowHeight = std::max(1, h);
  TextTop = (h - TextHeightPx) / 2 + 1;
  // Cached name widths are dropped because the font behind them may have changed.
  for (TMCDItem& item : FItems) item.TextWidth = -1;
}

// The root column is as wide as the larger of two widths. One is the root's shown name plus image
// and padding, capped at 200. The other is the same layout for "M:", so a drive label always fits.
int TCustomMCD::RootColumnWidth(std::wstring_view name) {
  TScreenDC screen;
  HGDIOBJ old = SelectObject(screen.Handle(), Font.Handle());
  auto width = [&](const std::wstring& s) {
    SIZE size{};
    GetTextExtentPoint32W(screen.Handle(), s.c_str(), static_cast<int>(s.size()), &size);
    return static_cast<int>(size.cx);
  };
  int base = RootConnector ? Indent : 3;
  int image = 0, ih = 0;
  if (Images) ImageList_GetIconSize(Images, &image, &ih);
  int a = std::min(200, base + width(CaseName(name)) + 3 + image);
  int b = base + width(L"M:") + 3 + image;
  SelectObject(screen.Handle(), old);
  RootWidth = std::max(a, b);
  return RootWidth;
}

// Both counts are at least 1, even when the window is smaller than one row or column.
int TCustomMCD::VisibleRows() const { return std::max(1, ClientHeight() / std::max(1, RowHeight)); }
int TCustomMCD::VisibleColumns() const { return std::max(1, ClientWidth() / std::max(1, FColumnWidth)); }

// With the diagram scrolled fully left, column 0 is RootWidth wide and the others are
// FColumnWidth. For example, with RootWidth 80 and width 60, column 2 starts at 120+20 = 140. Once
// scrolled, columns left of FLeftColumn clamp to x = 0.
int TCustomMCD::ColumnX(int column) const {
  int x = (column - FLeftColumn) * FColumnWidth;
  if (FLeftColumn == 0 && column > 0) x += RootWidth - FColumnWidth;
  return std::max(0, x);
}

int TCustomMCD::CellWidth(int column) const {
  return column == 0 && FLeftColumn == 0 ? RootWidth : FColumnWidth;
}

// Options.FolderNameCase picks the case shown; 0 and any unknown value keep the name as stored.
// Only the display changes: FindPath and the quick search compare the stored names.
std::wstring TCustomMCD::CaseName(std::wstring_view name) {
  switch (Options.FolderNameCase) {
    case 1: return LowerCase(name);
    case 2: return UpperCase(name);
    case 3: return CapitalizePath(name);
    case 4: return CapitalizeWords(name);
    default: return std::wstring(name);
  }
}

// ---- Painting ----

void TCustomMCD::InvalidateAll() {
  // Resetting FLastTop and FLastLeft marks the last painted layout as stale. During BeginUpdate
  // nothing is invalidated, and EndUpdate repaints instead.
  FLastTop = FLastLeft = -1;
  if (FHandle && FUpdateCount == 0) InvalidateRect(FHandle, nullptr, FALSE);
}

void TCustomMCD::InvalidateItem(int index) {
  // Does nothing while FRowOf is out of step with FItems, since before Relayout an item's row is
  // unknown.
  if (!FHandle || FUpdateCount > 0 || index < 0 || index >= Count() || FRowOf.size() != FItems.size()) return;
  int row = RowOf(index) - RowOf(FTopItem);
  // Only rows on screen are repainted; the +1 covers a partly visible bottom row. The strip spans
  // the full width because a row holds several items.
  if (row < 0 || row >= VisibleRows() + 1) return;
  RECT r{0, row * RowHeight, ClientWidth(), (row + 1) * RowHeight};
  InvalidateRect(FHandle, &r, FALSE);
}

// The width is measured in the font selected into dc and cached in the item until it is reset to
// -1.
int TCustomMCD::MeasureText(HDC dc, TMCDItem& item) {
  if (item.TextWidth < 0) {
    std::wstring s = CaseName(item.Name);
    SIZE size{};
    GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
    item.TextWidth = size.cx;
  }
  return item.TextWidth;
}

// Kinds of connector: 0 none; 1 a horizontal line across; 2 a vertical line through; 3 a tee for a
// child with siblings after it; 4 centre-right and down, for the root's first child; 5 from the
// top to the centre and right, for a last sibling; 6 across and down, for a first child with later
// siblings.
void TCustomMCD::DrawConnector(HDC dc, const RECT& cell, int kind, TColor color) {
  if (kind == 0) return;
  const TPenHandle pen(CreatePen(PS_SOLID, 1, Rgb(color)));
  HGDIOBJ old = SelectObject(dc, pen.get());
  int left = static_cast<int>(cell.left), top = static_cast<int>(cell.top), bottom = static_cast<int>(cell.bottom);
  int cx = left + Indent / 2, cy = top + RowHeight / 2, end = left + Indent;
  switch (kind) {
    case 1: HLine(dc, left, end, cy); break;
    case 2: VLine(dc, cx, top, bottom); break;
    case 3: VLine(dc, cx, top, bottom); HLine(dc, cx, end, cy); break;
    case 4: HLine(dc, cx, end, cy); VLine(dc, cx, cy, bottom); break;
    case 5: VLine(dc, cx, top, cy + 1); HLine(dc, cx, end, cy); break;
    case 6: HLine(dc, left, end, cy); VLine(dc, cx, cy, bottom); break;
    default: break;
  }
  SelectObject(dc, old);
}

void TCustomMCD::Paint(TCanvas& canvas) { PaintPass(canvas.Handle(), ClientRect()); }

// Walks rows from the top item down until the client area is full. Rows outside clip are skipped
// but still advance y and FLastPainted. Each painted item's rectangle is recorded for HitTest.
void TCustomMCD::PaintPass(HDC dc, const RECT& clip) {
  const int cw = ClientWidth(), ch = ClientHeight();
  FPaintedRows = 0;
  // An empty list, a tiny window or a stale layout just fills the background. FLastPainted = -1
  // then makes HitTest find nothing.
  if (FItems.empty() || cw <= 2 || ch <= 2 || FRowOf.size() != FItems.size()) {
    Fill(dc, clip, BackColor);
    FLastPainted = -1;
    return;
  }
  HGDIOBJ oldFont = SelectObject(dc, Font.Handle());
  SetBkMode(dc, TRANSPARENT);
  const bool focused = Focused();
  int imageW = 0, imageH = 0;
  if (Images) ImageList_GetIconSize(Images, &imageW, &imageH);
  const int rows = RowCount();
  int row = RowOf(FTopItem);
  int y = 0;
  FLastPainted = FTopItem - 1;
  // The cells painted before belong to another top item: none is where it was.
  if (FCellBase != FTopItem) {
    FCells.clear();
    FCellBase = FTopItem;
  }
  for (; row < rows && y < ch; ++row, y += RowHeight) {
    const int first = RowStart(row);
    // The row runs to the item before the next row's start; the last row ends at the last item.
    const int last = row + 1 < rows ? RowStart(row + 1) - 1 : Count() - 1;
    FLastPainted = last;
    RECT rowRect{0, y, cw, y + RowHeight};
    // Rows outside the clip keep their previously recorded cells and paint nothing.
    if (!Meets(rowRect, clip)) continue;
    ++FPaintedRows;
    Fill(dc, rowRect, BackColor);
    // The columns left of the row's first folder: its ancestors' sibling lines, and on the
    // first row their names so that the path stays readable.
    for (int a = Item(first).ParentIndex; a >= 0; a = Item(a).ParentIndex) {
      TMCDItem& anc = Item(a);
      if (anc.Depth < FLeftColumn) break;
      RECT cell{ColumnX(anc.Depth), y, ColumnX(anc.Depth) + CellWidth(anc.Depth), y + RowHeight};
      bool inSource = a >= FSourceFirst && a <= FSourceLast && FSourceFirst >= 0;
      // Mode 1 uses CopyColor and any other mode uses MoveColor for the source subtree; everything
      // else uses LineColor.
      TColor pen = inSource ? (Mode == 1 ? CopyColor : MoveColor) : LineColor;
      // An ancestor with later siblings has its vertical line pass through this row down to them.
      // The root draws one only with RootConnector.
      if (!anc.LastChild && (a != 0 || RootConnector)) DrawConnector(dc, cell, 2, pen);
      // On the top row, ancestors' names are shown grey, so the path above the first visible
      // folder can still be read.
      if (y == 0) {
        int tx = a == 0 && !RootConnector ? cell.left + 2 : cell.left + Indent - 1;
        if (Images && anc.ImageIndex >= 0) tx += imageW + 1;
        std::wstring s = CaseName(anc.Name);
        RECT tr{tx, y + TextTop, cell.right - 1, y + RowHeight};
        SetTextColor(dc, Rgb(GrayTextColor));
        DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &tr, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
      }
    }
    for (int i = first; i <= last; ++i) {
      TMCDItem& item = Item(i);
      const int col = item.Depth;
      // Items in columns scrolled off to the left get an empty cell, so HitTest misses them.
      if (col < FLeftColumn) {
        PaintedCell(i) = TMCDCell{};
        continue;
      }
      const int left = ColumnX(col);
      // The rest of the row lies past the right edge; those cells are emptied and drawing stops.
      if (left >= cw) {
        for (int j = i; j <= last; ++j) PaintedCell(j) = TMCDCell{};
        break;
      }
      FDeepestColumn = std::max(FDeepestColumn, col);
      const bool isRoot = i == 0 && !RootConnector;
      // For example, a first child that has later siblings (not item 0) gets kind 6, and a lone
      // only child gets kind 1.
      int kind;
      if (isRoot)
        kind = 0;
      else if (item.FirstChild)
        kind = item.LastChild ? (i == 0 ? 0 : 1) : (i == 0 ? 4 : 6);
      else
        kind = item.LastChild ? 5 : 3;
      const bool inSource = FSourceFirst >= 0 && i >= FSourceFirst && i <= FSourceLast;
      const TColor markColor = Mode == 1 ? CopyColor : MoveColor;
      const TColor pen = inSource ? markColor : LineColor;
      TColor text = inSource ? markColor : i == FDefaultIndex ? DefaultColor : TextColor;
      // An item that is not last in its row has its first child drawn to its right.
      const bool hasChild = i < last;
      RECT cell{left, y, left + CellWidth(col), y + RowHeight};
      DrawConnector(dc, cell, kind, pen);
      int tx = isRoot ? left + 2 : left + Indent - 1;
      const int iconLeft = tx;
      if (Images && item.ImageIndex >= 0) {
        ImageList_Draw(Images, item.ImageIndex, dc, tx, y + ImageTop, ILD_TRANSPARENT);
        tx += imageW + 1;
      }
      const int textW = MeasureText(dc, item);
      // The last item of a row has its cell stretched to cover its whole name, up to the client
      // width, so a click anywhere on the name hits it.
      if (!hasChild) cell.right = std::min(std::max(static_cast<int>(cell.right), tx + textW + 2), cw);
      RECT textRect{tx, y + TextTop, hasChild ? cell.right - 2 : cell.right, y + RowHeight};
      const int textEnd = std::min(tx + textW, static_cast<int>(textRect.right));
      RECT mark{tx - 1, y + 1, std::min(textEnd + 1, static_cast<int>(cell.right)), y + RowHeight - 1};
      const bool selected = i == FItemIndex;
      // A focused selection is filled in its text colour with the text drawn in the background
      // colour. On screens of 8 bits or fewer, the inverted background colour is used instead.
      if (selected && focused) {
        TColor back = text;
        if (GetScreenColorDepth() <= 8) back = static_cast<TColor>(~Rgb(BackColor) & 0xFFFFFF);
        Fill(dc, mark, back);
        text = BackColor;
      } else if (hasChild && textEnd + 3 < cell.right) {
        const TPenHandle p(CreatePen(PS_SOLID, 1, Rgb(pen)));
        HGDIOBJ old = SelectObject(dc, p.get());
        HLine(dc, textEnd + 3, cell.right, y + RowHeight / 2);
        SelectObject(dc, old);
      }
      std::wstring s = CaseName(item.Name);
      SetTextColor(dc, Rgb(text));
      DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &textRect, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
      // The drop target and an unfocused selection are shown by a frame instead of a fill.
      if (i == FDropTarget || (selected && !focused)) {
        const TBrushHandle frame(CreateSolidBrush(Rgb(i == FDefaultIndex ? DefaultColor : TextColor)));
        FrameRect(dc, &mark, frame.get());
      }
      // Records the whole cell, used for hit testing, and the span from the icon to the end of the
      // text.
      PaintedCell(i) = TMCDCell{cell, RECT{iconLeft, y, textEnd, y + RowHeight}};
    }
  }
  // Clears the space below the last row, so no leftover rows show after scrolling.
  if (y < ch) Fill(dc, RECT{0, y, cw, ch}, BackColor);
  // Records the layout just painted; the invalidating calls reset these to -1.
  FLastTop = FTopItem;
  FLastLeft = FLeftColumn;
  SelectObject(dc, oldFont);
}

// Scans only the items painted last time and returns the first whose cell holds the point, or -1.
int TCustomMCD::HitTest(int x, int y) const {
  POINT p{x, y};
  for (int i = std::max(0, FTopItem); i <= FLastPainted && i < Count(); ++i) {
    const RECT cell = CellOf(i).Cell;
    if (PtInRect(&cell, p)) return i;
  }
  return -1;
}

TMCDCell TCustomMCD::CellOf(int index) const {
  // An index outside the recorded range gives an empty cell, which holds no point.
  const int at = index - FCellBase;
  return at >= 0 && at < static_cast<int>(FCells.size()) ? FCells[static_cast<size_t>(at)] : TMCDCell{};
}

TMCDCell& TCustomMCD::PaintedCell(int index) {
  // The vector grows to reach index, and the new slots start as empty cells.
  const size_t at = static_cast<size_t>(index - FCellBase);
  if (at >= FCells.size()) FCells.resize(at + 1);
  return FCells[at];
}

// ---- Scrolling ----

int TCustomMCD::ClampTopRow(int row) const { return std::clamp(row, 0, std::max(0, RowCount() - VisibleRows())); }

int TCustomMCD::ClampLeft(int column) const {
  // When every column fits across the window, the left column is always 0. For example, 4 columns
  // of 60 with RootWidth 80 need 260 pixels.
  if ((FColumnCount - 1) * FColumnWidth + RootWidth <= ClientWidth()) return 0;
  return std::clamp(column, 0, std::max(0, FColumnCount - VisibleColumns()));
}

void TCustomMCD::SetTop(int row, int column) {
  // With no items or no layout, the view resets to the origin.
  if (FItems.empty() || FRowStart.empty()) {
    FTopItem = FLeftColumn = 0;
    return;
  }
  // The row is clamped so the last page is full, then converted to the item that starts it.
  int top = RowStart(ClampTopRow(row));
  int left = ClampLeft(column);
  if (top == FTopItem && left == FLeftColumn) return;
  FTopItem = top;
  FLeftColumn = left;
  InvalidateAll();
}

// The vertical bar counts rows and the horizontal bar counts columns. When all columns fit, the
// page equals the whole range, which lets Windows remove the bar.
void TCustomMCD::UpdateScrollBars() {
  if (FUpdateCount > 0 || !FHandle) return;
  SCROLLINFO si{};
  si.cbSize = sizeof(si);
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  if (ScrollBars == 2 || ScrollBars == 3) {
    si.nMin = 0;
    si.nMax = std::max(0, RowCount() - 1);
    si.nPage = static_cast<UINT>(VisibleRows());
    si.nPos = FItems.empty() ? 0 : RowOf(FTopItem);
    SetBar(SB_VERT, si);
  }
  if (ScrollBars == 1 || ScrollBars == 3) {
    bool fits = (FColumnCount - 1) * FColumnWidth + RootWidth <= ClientWidth();
    si.nMin = 0;
    si.nMax = std::max(0, FColumnCount - 1);
    si.nPage = static_cast<UINT>(fits ? std::max(1, FColumnCount) : VisibleColumns());
    si.nPos = FLeftColumn;
    SetBar(SB_HORZ, si);
  }
}

// Setting a bar costs a redraw of the window's frame (and, when the bar comes or goes, a new
// client size): a bar is set only when what it shows changed.
void TCustomMCD::SetBar(int bar, const SCROLLINFO& si) {
  // A recreated window starts with fresh bars, so the cache is reset whenever the handle changes.
  if (FBarWindow != FHandle) {
    FBarWindow = FHandle;
    FBarSet[0] = FBarSet[1] = false;
  }
  SCROLLINFO& last = FBarInfo[bar == SB_VERT ? 1 : 0];
  bool& set = FBarSet[bar == SB_VERT ? 1 : 0];
  // Unchanged values skip the call, along with its frame redraw.
  if (set && last.nMin == si.nMin && last.nMax == si.nMax && last.nPage == si.nPage && last.nPos == si.nPos) return;
  last = si;
  set = true;
  SetScrollInfo(FHandle, bar, &si, TRUE);
}

// amount is used only by the thumb codes. SB_BOTTOM can aim past the end because SetTop clamps it.
// Other codes, such as SB_ENDSCROLL, change nothing.
void TCustomMCD::ScrollBy(bool vertical, int code, int amount) {
  if (FItems.empty()) return;
  int row = RowOf(FTopItem), col = FLeftColumn;
  int& v = vertical ? row : col;
  int page = std::max(1, (vertical ? VisibleRows() : VisibleColumns()) - 1);
  int end = vertical ? RowCount() : FColumnCount;
  switch (code) {
    case SB_LINEUP: v -= 1; break;
    case SB_LINEDOWN: v += 1; break;
    case SB_PAGEUP: v -= page; break;
    case SB_PAGEDOWN: v += page; break;
    case SB_TOP: v = 0; break;
    case SB_BOTTOM: v = end; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: v = amount; break;
    default: return;
  }
  int oldTop = FTopItem, oldLeft = FLeftColumn;
  SetTop(row, col);
  if (FTopItem == oldTop && FLeftColumn == oldLeft) return;
  // The selection stays on screen.
  if (vertical && FItemIndex >= 0) {
    int top = RowOf(FTopItem), bottom = top + VisibleRows() - 1, r = RowOf(FItemIndex);
    if (r < top) SetItemIndex(FTopItem);
    else if (r > bottom) SetItemIndex(RowStart(std::min(bottom, RowCount() - 1)));
  }
  UpdateScrollBars();
}

void TCustomMCD::EnsureVisible(bool centre) {
  if (FItems.empty() || FItemIndex < 0 || FItemIndex >= Count()) {
    SetTop(0, 0);
    UpdateScrollBars();
    return;
  }
  int row = RowOf(FItemIndex), depth = Item(FItemIndex).Depth;
  int visR = VisibleRows(), visC = VisibleColumns();
  int top = RowOf(FTopItem), left = FLeftColumn;
  // For example, with 21 visible rows, centring row 50 puts row 40 at the top. SetTop then clamps
  // this near either end.
  if (centre) {
    top = row - (visR - 1) / 2;
    left = std::max(0, depth - (visC - 1) / 2);
  } else {
    // Otherwise the view moves only as far as needed to bring the selection's row and column on
    // screen.
    if (row < top) top = row;
    if (row >= top + visR) top = row - visR + 1;
    if (depth < left) left = depth;
    if (depth >= left + visC) left = depth - visC + 1;
  }
  SetTop(top, left);
  UpdateScrollBars();
}

void TCustomMCD::SelectAndShow(int index, bool centre) {
  // Out-of-range indexes are ignored.
  if (index < 0 || index >= Count()) return;
  SetItemIndex(index);
  EnsureVisible(centre);
}

// ---- Keys ----

bool TCustomMCD::Navigate(TShiftState shift, WORD key) {
  static const WORD keys[] = {VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN};
  // Returns false for keys other than these, and for Alt or combined modifiers, so the key goes on
  // to other handlers. On an empty list the key is still used up.
  if (std::find(std::begin(keys), std::end(keys), key) == std::end(keys)) return false;
  if (shift != 0 && shift != ssShift && shift != ssCtrl) return false;
  if (FItems.empty()) return true;
  // Ctrl with a navigation key scrolls the view without moving the selection.
  if (shift == ssCtrl) {
    switch (key) {
      case VK_PRIOR: ScrollBy(true, SB_PAGEUP, 0); break;
      case VK_NEXT: ScrollBy(true, SB_PAGEDOWN, 0); break;
      case VK_END: ScrollBy(true, SB_BOTTOM, 0); break;
      case VK_HOME: ScrollBy(true, SB_TOP, 0); break;
      case VK_LEFT: ScrollBy(false, SB_LINEUP, 0); break;
      case VK_UP: ScrollBy(true, SB_LINEUP, 0); break;
      case VK_RIGHT: ScrollBy(false, SB_LINEDOWN, 0); break;
      case VK_DOWN: ScrollBy(true, SB_LINEDOWN, 0); break;
    }
    return true;
  }
  const int n = Count();
  if (n == 1) {
    SetItemIndex(0);
    return true;
  }
  int sel = std::clamp(FItemIndex, 0, n - 1);
  int target = sel;
  const int depth = Item(sel).Depth;
  // Finds the previous sibling. Failing that, it takes the item just before, which for a first
  // child is its parent; at index 0 it stays at 0.
  auto up = [&] {
    for (int i = sel - 1; i >= 0; --i) {
      if (Item(i).Depth == depth) return i;
      if (Item(i).Depth < depth) break;
    }
    return std::max(0, sel - 1);
  };
  // Finds the next sibling, or else simply the next item in list order.
  auto down = [&] {
    for (int i = sel + 1; i < n; ++i) {
      if (Item(i).Depth == depth) return i;
      if (Item(i).Depth < depth) break;
    }
    return std::min(n - 1, sel + 1);
  };
  const int page = std::max(1, VisibleRows() - 1);
  switch (key) {
    case VK_PRIOR:
      // Page Up first goes to the top item; only if already there does it move a page of rows up.
      target = sel == FTopItem ? RowStart(std::max(0, RowOf(sel) - page)) : FTopItem;
      break;
    case VK_NEXT: {
      // Page Down first goes to the start of the last visible row. If the selection is already
      // there or below, it moves a page on; if nothing moves, it goes to the last item.
      int row = std::min(RowCount() - 1, RowOf(FTopItem) + VisibleRows() - 1);
      target = RowStart(row);
      if (sel >= target) target = RowStart(std::min(RowCount() - 1, RowOf(sel) + page));
      if (target == sel) target = n - 1;
      break;
    }
    case VK_END:
      // Shift+End picks the deepest item of the selection's row; Shift+Home picks the row's first
      // item.
      if (shift == ssShift) {
        int row = RowOf(sel);
        target = row + 1 < RowCount() ? RowStart(row + 1) - 1 : n - 1;
      } else {
        target = n - 1;
      }
      break;
    case VK_HOME: target = shift == ssShift ? RowStart(RowOf(sel)) : 0; break;
    case VK_LEFT:
      // Left goes to the parent, and for the root to up(), which is 0. Shift+Left just steps to
      // the previous item.
      if (shift == ssShift) target = std::max(0, sel - 1);
      else target = Item(sel).ParentIndex >= 0 ? Item(sel).ParentIndex : up();
      break;
    case VK_UP: target = up(); break;
    // Right steps to the next item, which is the first child when there is one.
    case VK_RIGHT: target = std::min(n - 1, sel + 1); break;
    case VK_DOWN: target = down(); break;
  }
  SetItemIndex(target);
  EnsureVisible(false);
  return true;
}

// A hook for other keys; the diagram itself handles none of them.
bool TCustomMCD::HandleKey(WORD, int, TShiftState) { return false; }

bool TCustomMCD::DoKeyDown(WORD key, int scanCode, TShiftState shift) {
  if (shift == 0) {
    if (scanCode == KeyScanBackslash) key = VK_OEM_5;
    // With no search text, the period key goes to the parent and is always used up. During a
    // search it falls through, and its character then extends the search.
    if (key == VK_OEM_PERIOD && FSearchText.empty()) return Navigate(0, VK_LEFT) || true;
    // The backslash key ends the search and goes to the root, item 0.
    if (key == VK_OEM_5) {
      SetSearchText(L"");
      Navigate(0, VK_HOME);
      return true;
    }
    // Backspace shortens the search and searches again, or ends it when nothing is left. With no
    // search, it goes to the parent only under Options.BSUpDir; the key is used up either way.
    if (key == VK_BACK) {
      if (!FSearchText.empty()) {
        std::wstring s = FSearchText;
        s.pop_back();
        FSearchText = s;
        if (s.empty()) {
          if (OnSearch) OnSearch(this, false);
        } else {
          FindNext(false);
        }
        return true;
      }
      if (Options.BSUpDir) Navigate(0, VK_LEFT);
      return true;
    }
  }
  // Any navigation key ends the quick search.
  if (Navigate(shift, key)) {
    if (!FSearchText.empty()) {
      FSearchText.clear();
      if (OnSearch) OnSearch(this, false);
    }
    return true;
  }
  return HandleKey(key, scanCode, shift);
}

// Control characters, DEL, the backslash and keys with the listed scan codes never extend the
// search. Neither does a letter typed while Shift is down.
void TCustomMCD::KeyChar(wchar_t ch, int scanCode) {
  static const int ignored[] = {14, 43, 53, 55, 56, 74, 78};
  if (ch < L' ' || ch == 0x7F || ch == L'\\') return;
  if (std::find(std::begin(ignored), std::end(ignored), scanCode) != std::end(ignored)) return;
  bool letter = (ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z');
  if (letter && GetKeyState(VK_SHIFT) < 0) return;
  SetSearchText(FSearchText + ch);
}

void TCustomMCD::SetSearchText(const std::wstring& text) {
  if (text == FSearchText) return;
  FSearchText = text;
  if (text.empty()) {
    if (OnSearch) OnSearch(this, false);
    return;
  }
  FindNext(false);
}

// Wraps around: with 5 items and start 3, it checks 3, 4, 0, 1, 2. A start equal to the count
// begins at 0. Matching is a case-insensitive prefix match on the stored names.
int TCustomMCD::FindFrom(const std::wstring& text, int start) const {
  const int n = Count();
  if (text.empty() || n == 0) return -1;
  start = std::clamp(start, 0, n);
  for (int k = 0; k < n; ++k) {
    int i = (start + k) % n;
    const std::wstring_view name = Item(i).Name;
    if (name.size() >= text.size() && SameTextI(name.substr(0, text.size()), text)) return i;
  }
  return -1;
}

// With no text, the search is handed to OnSearch, or a beep sounds when there is none.
void TCustomMCD::FindNext(bool again) {
  if (FSearchText.empty()) {
    if (OnSearch) OnSearch(this, again);
    else Beep();
    return;
  }
  const int sel = std::max(0, FItemIndex);
  std::wstring text = FSearchText;
  // A repeated search starts after the selection; a fresh one may stay on it.
  int found = FindFrom(text, again ? sel + 1 : sel);
  // A trailing space that matches nothing is dropped, and the search runs from the next item.
  // Typing a space thus steps to the next match.
  if (found < 0 && !again && text.size() > 1 && text.back() == L' ') {
    text.pop_back();
    found = FindFrom(text, sel + 1);
  }
  // Under Options.ExtSpeedSearch, a failed text falls back to its last character alone. For
  // example, "abc" with no match searches "c" from the next item.
  if (found < 0 && Options.ExtSpeedSearch && FSearchText.size() > 1) {
    text = FSearchText.substr(FSearchText.size() - 1);
    found = FindFrom(text, sel + 1);
  }
  if (found >= 0) {
    // The search text becomes the text that actually matched.
    FSearchText = text;
    SetItemIndex(found);
    EnsureVisible(true);
    InvalidateAll();
  } else {
    if (!(FSearchText == L"." && !again)) Beep();
    // On failure the last character is dropped, so a key that matches nothing leaves the search as
    // it was.
    FSearchText.pop_back();
  }
  if (OnSearch) OnSearch(this, again);
}

// ---- Mouse and messages ----

void TCustomMCD::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // A click takes focus, selects the clicked item if any, and ends the quick search.
  SetFocus();
  int index = HitTest(x, y);
  if (index >= 0) SetItemIndex(index);
  if (!FSearchText.empty()) {
    FSearchText.clear();
    if (OnSearch) OnSearch(this, false);
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

bool TCustomMCD::WndProc(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  switch (msg) {
    case WM_PAINT:
      // Paints through FPaintBuffer, which calls PaintPass with its device context and the update
      // rectangle as the clip.
      FPaintBuffer.Paint(FHandle, ClientWidth(), ClientHeight(),
                         [this](HDC dc, const RECT& update) { PaintPass(dc, update); });
      return true;
    case WM_GETDLGCODE:
      // Not Tab: it moves on to the window's next control.
      result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTALLKEYS;
      return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The selection is filled while focused and framed otherwise, so its row is repainted on
      // every focus change.
      InvalidateItem(FItemIndex);
      return false;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      WORD key = static_cast<WORD>(wp);
      // Bits 16 to 23 of lParam hold the key's scan code.
      int scan = static_cast<int>((lp >> 16) & 0xFF);
      // Keeps only the three lowest bits of the shift state.
      TShiftState shift = KeyboardShiftState() & 7;
      bool used = DoKeyDown(key, scan, shift);
      if (used) {
        // The character of the same key stroke is used up too.
        MSG m;
        while (PeekMessageW(&m, FHandle, WM_CHAR, WM_CHAR, PM_REMOVE) ||
               PeekMessageW(&m, FHandle, WM_SYSCHAR, WM_SYSCHAR, PM_REMOVE)) {
        }
        return true;
      }
      // Alt alone and F10 never open a window menu from here.
      if (msg == WM_SYSKEYDOWN && (key == VK_MENU || key == VK_F10)) return true;
      return false;
    }
    case WM_SYSKEYUP:
      // Releasing Alt or F10 is swallowed too, so the window's menu bar is not activated.
      if (wp == VK_MENU || wp == VK_F10) return true;
      return false;
    case WM_CHAR:
      KeyChar(static_cast<wchar_t>(wp), static_cast<int>((lp >> 16) & 0xFF));
      return true;
    case WM_SYSCHAR:
      // Characters typed with Alt are swallowed, except Alt+Space, which still reaches the system
      // menu.
      return (KeyboardShiftState() & ssAlt) != 0 && wp != VK_SPACE;
    case WM_VSCROLL:
    case WM_HSCROLL: {
      SCROLLINFO si{};
      si.cbSize = sizeof(si);
      si.fMask = SIF_ALL;
      // The thumb position comes from nTrackPos, which holds the full 32-bit value rather than the
      // 16 bits in wParam.
      GetScrollInfo(FHandle, msg == WM_VSCROLL ? SB_VERT : SB_HORZ, &si);
      int code = LOWORD(wp);
      if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION)
        ScrollBy(msg == WM_VSCROLL, SB_THUMBPOSITION, si.nTrackPos);
      else
        ScrollBy(msg == WM_VSCROLL, code, 0);
      return true;
    }
    case WM_MOUSEWHEEL: {
      // Each wheel message scrolls one step in its direction, whatever the size of its delta.
      bool downward = static_cast<short>(HIWORD(wp)) < 0;
      TShiftState s = KeyboardShiftState() & (ssShift | ssCtrl);
      // Shift+Ctrl jumps to an end, Ctrl pages vertically, and Shift pages horizontally. Without a
      // vertical bar, the wheel scrolls columns.
      if (s == (ssShift | ssCtrl)) {
        ScrollBy(true, downward ? SB_BOTTOM : SB_TOP, 0);
      } else if (s == ssCtrl) {
        ScrollBy(true, downward ? SB_PAGEDOWN : SB_PAGEUP, 0);
      } else if (s == ssShift) {
        ScrollBy(false, downward ? SB_PAGEDOWN : SB_PAGEUP, 0);
      } else if (!HasScrollBar(FHandle, SB_VERT)) {
        ScrollBy(false, downward ? SB_LINEDOWN : SB_LINEUP, 0);
      } else {
        UINT lines = 3;
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
        // Scrolls by the system's wheel lines setting, clamped to 1..100 (3 if it cannot be read).
        // For example, 3 lines moves the top row down by 3.
        int row = RowOf(FTopItem) + (downward ? 1 : -1) * static_cast<int>(std::max(1u, std::min(lines, 100u)));
        ScrollBy(true, SB_THUMBPOSITION, row);
      }
      return true;
    }
    case WM_CONTEXTMENU:
      // Context-menu messages are swallowed here rather than passed on to the default handling.
      return true;
    default:
      return TCustomControl::WndProc(msg, wp, lp, result);
  }
}
