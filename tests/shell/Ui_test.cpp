// Screen, keyboard, window placement and key moves, line drawing, image lists built from the
// program's bitmaps and the shell's icons, and menus, on real windows under Wine.
#include <gtest/gtest.h>

#include <vector>

#include "ShellTestUtil.h"
#include <commctrl.h>
#include <shellapi.h>
#include "foundation/MYTOOL.h"

namespace {
// Owns one top-level window of the STATIC class for a test and destroys it when the object goes
// out of scope. Its default place, 300,300 at 200 by 100, is the same start the key-move tests
// use.
struct TWindow {
  HWND H;
  // The four numbers are the outer window rectangle, so GetWindowRect reports them back unless the
  // system adjusts the window.
  explicit TWindow(DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE, int x = 300, int y = 300, int w = 200, int h = 100) {
    H = CreateWindowExW(0, L"STATIC", L"velmo", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
  }
  ~TWindow() { DestroyWindow(H); }
  // Screen coordinates of the whole window, frame included. The placement and key-move checks
  // compare against these.
  RECT Rect() const {
    RECT r;
    GetWindowRect(H, &r);
    return r;
  }
};

// Returns the work area of the monitor holding the window: the part the key moves may use, with
// the taskbar left out. Because of MONITOR_DEFAULTTONEAREST a monitor is always chosen, even for a
// window off screen.
RECT WorkArea(HWND w) {
  MONITORINFO mi{};
  // GetMonitorInfoW reads cbSize to learn which structure it was given, so it must be set before
  // the call.
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi);
  return mi.rcWork;
}

// A 32-bit top-down drawing surface.
struct TSurface {
  int W, H;
  uint32_t* Bits = nullptr;
  HBITMAP Bmp;
  HDC Dc;
  HGDIOBJ Old;
  // The negative height makes the DIB top-down, so Bits[y * W + x] is pixel x of row y counted
  // from the top. The whole surface starts filled with one colour.
  TSurface(int w, int h, COLORREF fill) : W(w), H(h) {
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* p = nullptr;
    // CreateDIBSection hands back the pixel memory in p. That memory stays valid for as long as
    // Bmp lives.
    Bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    Bits = static_cast<uint32_t*>(p);
    Dc = CreateCompatibleDC(nullptr);
    // Old is kept so the destructor can put it back. A bitmap still selected into a DC cannot be
    // deleted.
    Old = SelectObject(Dc, Bmp);
    HBRUSH b = CreateSolidBrush(fill);
    RECT r{0, 0, w, h};
    FillRect(Dc, &r, b);
    DeleteObject(b);
  }
  // The order is undo the selection, free the DC, then the bitmap.
  ~TSurface() {
    SelectObject(Dc, Old);
    DeleteDC(Dc);
    DeleteObject(Bmp);
  }
  // GdiFlush makes drawing still queued by GDI reach the pixel memory before it is read. A stored
  // pixel is 0x00RRGGBB, so the bytes are split and rebuilt with RGB; pure red 0x00FF0000 becomes
  // RGB(255, 0, 0).
  COLORREF At(int x, int y) {
    GdiFlush();
    uint32_t v = Bits[y * W + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
};

// Copies any bitmap's pixels out as 32-bit 0x00RRGGBB values, top row first to match TSurface. The
// size is returned through w and h. The screen DC serves only as the reference for GetDIBits.
std::vector<uint32_t> Pixels(HBITMAP bmp, int& w, int& h) {
  BITMAP bm{};
  GetObjectW(bmp, sizeof bm, &bm);
  w = bm.bmWidth;
  h = bm.bmHeight;
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, bmp, 0, h, px.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  return px;
}

// Loads a bitmap resource of the test program by name as a DIB section. The result is null when
// the name is absent, and callers delete what they get.
HBITMAP LoadRes(const wchar_t* name) {
  return static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

// Draws one image of the list onto a square filled with back and returns its pixels row by row.
// Pixels the mask hides show back, so comparing two results compares image and mask together.
// Pixel (x, y) is at y * size + x: in a 16-pixel square, 15 * 16 + 15 is the bottom-right corner.
std::vector<COLORREF> Drawn(HIMAGELIST il, int index, int size, COLORREF back) {
  TSurface s(size, size, back);
  ImageList_Draw(il, index, s.Dc, 0, 0, ILD_NORMAL);
  std::vector<COLORREF> out;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) out.push_back(s.At(x, y));
  return out;
}
}  // namespace

TEST(Screen, DepthShiftStateAndInputMode) {
  int depth = GetScreenColorDepth();
  EXPECT_TRUE(depth == 8 || depth == 16 || depth == 24 || depth == 32) << depth;
  EXPECT_EQ(GetDesktopHandle(), GetDesktopWindow());

  // The real keyboard state is saved and put back after the loop. Otherwise later code would see
  // keys held that were never pressed.
  BYTE saved[256], keys[256] = {};
  GetKeyboardState(saved);
  const struct {
    std::vector<int> down;
    TShiftState state;
  } cases[] = {
      {{}, 0},
      {{VK_SHIFT}, ssShift},
      {{VK_MENU}, ssAlt},
      {{VK_CONTROL, VK_SHIFT}, ssCtrl | ssShift},
      {{VK_LBUTTON}, ssLeft},
      {{VK_RBUTTON, VK_MENU}, ssRight | ssAlt},
      {{VK_MBUTTON}, ssMiddle},
  };
  for (const auto& c : cases) {
    std::fill(std::begin(keys), std::end(keys), 0);
    // The high bit 0x80 marks a key as down in the thread's key table, which SetKeyboardState
    // replaces wholesale. Each case starts from all keys up.
    for (int vk : c.down) keys[vk] = 0x80;
    SetKeyboardState(keys);
    // For example, the right mouse button with Alt down must read as ssRight | ssAlt.
    EXPECT_EQ(GetCurrentShiftState(), c.state);
  }
  SetKeyboardState(saved);

  TWindow w;
  SetHangulMode(true, w.H);
  EXPECT_TRUE(IsHangulMode(w.H));  // the test system is Korean
  SetHangulMode(false, w.H);
  EXPECT_FALSE(IsHangulMode(w.H));

  // This window has only the vertical bar style, so the check answers yes for 1 and no for 0. The
  // plain window w answers no for 1.
  TWindow scrolled(WS_OVERLAPPEDWINDOW | WS_VSCROLL);
  EXPECT_TRUE(HasScrollBar(scrolled.H, 1));
  EXPECT_FALSE(HasScrollBar(scrolled.H, 0));
  EXPECT_FALSE(HasScrollBar(w.H, 1));
}

TEST(Windows, PlacementRoundTrip) {
  TWindow a(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 120, 300, 200);
  TIniRect r;
  // A window in its normal state makes SaveWindowPlacement return false. It fills r with the
  // bounds and a flag that is off.
  EXPECT_FALSE(SaveWindowPlacement(a.H, r));
  EXPECT_EQ(r, MakeIniRect(100, 120, 300, 200, false));
  ShowWindow(a.H, SW_MAXIMIZE);
  // Once maximised, the call returns true and sets the flag, while the rectangle still holds the
  // restored bounds 100,120 at 300 by 200.
  EXPECT_TRUE(SaveWindowPlacement(a.H, r));
  EXPECT_EQ(r, MakeIniRect(100, 120, 300, 200, true));  // the normal place is kept

  TWindow b(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 50, 50);
  // With the flag off, the window lands exactly on the given outer rectangle.
  RestoreWindowPlacement(b.H, MakeIniRect(140, 150, 320, 210, false));
  RECT got = b.Rect();
  EXPECT_EQ(got.left, 140);
  EXPECT_EQ(got.top, 150);
  EXPECT_EQ(got.right - got.left, 320);
  EXPECT_EQ(got.bottom - got.top, 210);
  // With the flag on, the window is maximised. Restoring it afterwards brings back the rectangle
  // that was passed in.
  RestoreWindowPlacement(b.H, MakeIniRect(140, 150, 320, 210, true));
  EXPECT_TRUE(IsZoomed(b.H));
  ShowWindow(b.H, SW_RESTORE);
  got = b.Rect();
  EXPECT_EQ(got.left, 140);
  EXPECT_EQ(got.right - got.left, 320);
}

// The codes are number-pad scan codes: 71 Home, 79 End, 73 PgUp and 81 PgDn jump to the work
// area's edges, and 72, 80, 75 and 77 step 50 pixels. 76 centres the window. In a 1024 by 768 work
// area at the origin, centring gives left (1024 - 200) / 2 = 412 and top (768 - 100) / 2 = 334.
TEST(Windows, MoveByKeypad) {
  TWindow probe;
  RECT wa = WorkArea(probe.H);
  const int x = 300, y = 300, w = 200, h = 100;
  const struct {
    int scan, x, y;
  } cases[] = {
      {71, wa.left, y},      {79, wa.right - w, y},  {73, x, wa.top},  {81, x, wa.bottom - h},
      {72, x, y - 50},       {80, x, y + 50},        {75, x - 50, y},  {77, x + 50, y},
      {76, wa.left + (wa.right - wa.left - w) / 2, wa.top + (wa.bottom - wa.top - h) / 2},
      {30, x, y},  // not a keypad key
  };
  for (const auto& c : cases) {
    // Every case starts from the same 300,300 place, so the expected positions can be absolute.
    SetWindowPos(probe.H, nullptr, x, y, w, h, SWP_NOZORDER);
    MoveWindowByKey(probe.H, c.scan);
    RECT r = probe.Rect();
    EXPECT_EQ(r.left, c.x) << c.scan;
    EXPECT_EQ(r.top, c.y) << c.scan;
    EXPECT_EQ(r.right - r.left, w) << c.scan;
  }
  // Arrows stop at the edges.
  SetWindowPos(probe.H, nullptr, wa.left + 10, wa.bottom - h - 10, w, h, SWP_NOZORDER);
  MoveWindowByKey(probe.H, 75);
  MoveWindowByKey(probe.H, 80);
  RECT r = probe.Rect();
  EXPECT_EQ(r.left, wa.left);
  EXPECT_EQ(r.bottom, wa.bottom);
  // A maximised window stays.
  ShowWindow(probe.H, SW_MAXIMIZE);
  RECT before = probe.Rect();
  MoveWindowByKey(probe.H, 77);
  RECT after = probe.Rect();
  EXPECT_EQ(after.left, before.left);
  EXPECT_TRUE(IsZoomed(probe.H));
}

// Down and Up change the height by 15, and Right and Left change the width by 15. End stretches
// the window across the work area's width at its left edge. PgDn stretches it over the work area's
// height from the top.
TEST(Windows, SizeByKeypad) {
  TWindow probe;
  RECT wa = WorkArea(probe.H);
  const int x = 300, y = 300, w = 200, h = 100;
  const int waW = wa.right - wa.left, waH = wa.bottom - wa.top;
  const struct {
    int scan, x, y, w, h;
  } cases[] = {
      {80, x, y, w, h + 15},      {72, x, y, w, h - 15},      {77, x, y, w + 15, h},
      {75, x, y, w - 15, h},      {79, wa.left, y, waW, h},   {81, x, wa.top, w, waH},
  };
  for (const auto& c : cases) {
    SetWindowPos(probe.H, nullptr, x, y, w, h, SWP_NOZORDER);
    SizeWindowByKey(probe.H, c.scan);
    RECT r = probe.Rect();
    EXPECT_EQ(r.left, c.x) << c.scan;
    EXPECT_EQ(r.top, c.y) << c.scan;
    EXPECT_EQ(r.right - r.left, c.w) << c.scan;
    EXPECT_EQ(r.bottom - r.top, c.h) << c.scan;
  }
  // Home and PgUp shrink to the smallest the system allows.
  SetWindowPos(probe.H, nullptr, x, y, w, h, SWP_NOZORDER);
  // Only "smaller than before" is checked, because the smallest size the system allows differs
  // between setups.
  SizeWindowByKey(probe.H, 71);
  SizeWindowByKey(probe.H, 73);
  RECT r = probe.Rect();
  EXPECT_LT(r.right - r.left, w);
  EXPECT_LT(r.bottom - r.top, h);
  // Growing at the right edge moves the window back inside.
  SetWindowPos(probe.H, nullptr, wa.right - w, y, w, h, SWP_NOZORDER);
  SizeWindowByKey(probe.H, 77);
  r = probe.Rect();
  EXPECT_EQ(r.right, wa.right);
  EXPECT_EQ(r.right - r.left, w + 15);
  // The middle key toggles; a maximised window ignores the others.
  SizeWindowByKey(probe.H, 76);
  EXPECT_TRUE(IsZoomed(probe.H));
  SizeWindowByKey(probe.H, 75);
  EXPECT_TRUE(IsZoomed(probe.H));
  SizeWindowByKey(probe.H, 76);
  EXPECT_FALSE(IsZoomed(probe.H));
}

// As the checks show, DrawHLine takes start x, row and end x, and DrawVLine takes column, start y
// and end y. Both ends are inked, 7 pixels for 2..8, unlike a plain LineTo, which leaves out the
// last pixel.
TEST(Drawing, LinesIncludeBothEnds) {
  TSurface s(20, 20, RGB(255, 255, 255));
  // The black stock pen is selected for the drawing and the old pen put back before the surface is
  // destroyed.
  HGDIOBJ old = SelectObject(s.Dc, GetStockObject(BLACK_PEN));
  DrawHLine(s.Dc, 2, 5, 8);
  DrawHLine(s.Dc, 8, 7, 2);  // drawn backwards
  DrawVLine(s.Dc, 12, 3, 9);
  DrawVLine(s.Dc, 15, 9, 3);
  SelectObject(s.Dc, old);
  const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
  for (int row : {5, 7}) {
    for (int x = 2; x <= 8; ++x) EXPECT_EQ(s.At(x, row), black) << x << "," << row;
    // The pixels just before and after each line stay white, which shows the lines do not
    // overshoot.
    EXPECT_EQ(s.At(1, row), white);
    EXPECT_EQ(s.At(9, row), white);
  }
  for (int col : {12, 15}) {
    for (int y = 3; y <= 9; ++y) EXPECT_EQ(s.At(col, y), black) << col << "," << y;
    EXPECT_EQ(s.At(col, 2), white);
    EXPECT_EQ(s.At(col, 10), white);
  }
}

TEST(Images, BitmapResourcesMaskedByTheirCorner) {
  // AddBitmapResToImageList returns the new image's index. It returns -1 for a missing resource or
  // a null list, and then adds nothing, so the list holds two images.
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 4, 4);
  EXPECT_EQ(AddBitmapResToImageList(il, L"MCD_NEWFOLD16"), 0);
  EXPECT_EQ(AddBitmapResToImageList(il, L"MAIN_QCD16"), 1);
  EXPECT_EQ(AddBitmapResToImageList(il, L"NO_SUCH_BITMAP"), -1);
  EXPECT_EQ(AddBitmapResToImageList(nullptr, L"MAIN_QCD16"), -1);
  const COLORREF green = RGB(0, 255, 0);
  std::vector<COLORREF> px = Drawn(il, 0, 16, green);
  EXPECT_EQ(px[15 * 16 + 15], green);  // the key colour shows through
  EXPECT_EQ(px[0], green);
  // Pixel x 4, y 10 lies on the folder's body, which keeps its colour.
  EXPECT_EQ(px[10 * 16 + 4], RGB(240, 200, 60));  // the folder itself

  // The names the message boxes and tool bars ask for are all there.
  for (const wchar_t* name : {L"DLG_Remove", L"MCD_RENAME", L"MCD_NEWFOLD", L"MAIN_QCD", L"MCD_SIZE", L"M_MOVEUP",
                              L"M_MOVEDOWN", L"MAIN_CHDRV16", L"MAIN_TIME16", L"MAIN_CHECK16", L"PIF16", L"SCR16"}) {
    // Each resource must load. The handle is deleted at once, since only its presence matters.
    HBITMAP b = LoadRes(name);
    EXPECT_NE(b, nullptr) << name;
    if (b) DeleteObject(b);
  }

  // Grey copies: each pixel (3 red + 4 green + blue) / 8.
  HBITMAP src = LoadRes(L"MCD_SIZE16");
  ASSERT_NE(src, nullptr);
  HBITMAP grey = GrayBitmap(src);
  ASSERT_NE(grey, nullptr);
  int w, h, gw, gh;
  std::vector<uint32_t> a = Pixels(src, w, h), g = Pixels(grey, gw, gh);
  ASSERT_EQ(w, gw);
  ASSERT_EQ(h, gh);
  for (size_t i = 0; i < a.size(); ++i) {
    uint32_t r = (a[i] >> 16) & 0xFF, gg = (a[i] >> 8) & 0xFF, b = a[i] & 0xFF;
    uint32_t want = (3 * r + 4 * gg + b) / 8;
    // Only the low 24 bits are compared, and all three channels must hold the same grey value.
    ASSERT_EQ(g[i] & 0xFFFFFF, want | want << 8 | want << 16) << i;
  }
  DeleteObject(grey);

  // The disabled list: grey images, masked, rebuilt in place on a second call.
  TImageListHandle disabled;
  // Builds the grey list at 16 by 16 from il's images. The second call rebuilds the same handle,
  // so the count stays 2 instead of growing to 4.
  MakeDisabledImageList(il, disabled, 16, 16);
  ASSERT_NE(disabled.get(), nullptr);
  EXPECT_EQ(ImageList_GetImageCount(disabled.get()), 2);
  MakeDisabledImageList(il, disabled, 16, 16);
  EXPECT_EQ(ImageList_GetImageCount(disabled.get()), 2);
  std::vector<COLORREF> d = Drawn(disabled.get(), 0, 16, green);
  // The mask carries over, so the corner still shows the green background.
  EXPECT_EQ(d[15 * 16 + 15], green);
  COLORREF body = d[10 * 16 + 4];
  EXPECT_EQ(GetRValue(body), GetGValue(body));
  EXPECT_EQ(GetGValue(body), GetBValue(body));
  // The folder body pixel becomes 197 in each channel, by the sum worked out above.
  EXPECT_EQ(GetRValue(body), (3 * 240 + 4 * 200 + 60) / 8);
  DeleteObject(src);
  ImageList_Destroy(il);
}

// Folders shown without a folder on disk behind them (inside an archive, in the folder
// manager) get the picture the system gives folders on disk, not a page.
TEST(Images, TheFolderIconIsTheOneTheSystemShowsForAFolderOnDisk) {
  wchar_t tmp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, tmp);
  const std::wstring dir = std::wstring(tmp) + L"velmo folder icon";
  // A real directory on disk, so the shell returns the icon it shows for an existing folder.
  CreateDirectoryW(dir.c_str(), nullptr);
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
  const int mine = AddFolderIconToImageList(il, false);
  ASSERT_GE(mine, 0);
  // Asks the shell for a small icon and adds it to il. It then destroys the handle the shell gave
  // and returns the index, or the failure value from AddIconToImageList.
  auto systemIcon = [&](const wchar_t* path, DWORD attr, UINT flags) {
    SHFILEINFOW info{};
    SHGetFileInfoW(path, attr, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON | flags);
    const int i = AddIconToImageList(il, info.hIcon);
    if (info.hIcon) DestroyIcon(info.hIcon);
    return i;
  };
  const int onDisk = systemIcon(dir.c_str(), 0, 0);
  // SHGFI_USEFILEATTRIBUTES makes the shell answer from the name and attributes alone, so the file
  // need not exist. This yields an ordinary document icon.
  const int page = systemIcon(L"plain.velmotest", FILE_ATTRIBUTE_NORMAL, SHGFI_USEFILEATTRIBUTES);
  ASSERT_GE(onDisk, 0);
  ASSERT_GE(page, 0);
  const COLORREF back = RGB(0, 128, 128);
  // Both comparisons draw onto a teal background, so the mask counts as well as the colours.
  EXPECT_EQ(Drawn(il, mine, 16, back), Drawn(il, onDisk, 16, back));
  EXPECT_NE(Drawn(il, mine, 16, back), Drawn(il, page, 16, back));
  ImageList_Destroy(il);
  RemoveDirectoryW(dir.c_str());
}

TEST(Images, ShellIconsHonourTheOverrides) {
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
  int folderIcon = AddFolderIconToImageList(il, false);
  int openIcon = AddShellIconToImageList(il, 4, false);
  ASSERT_GE(folderIcon, 0);
  ASSERT_GE(openIcon, 0);
  // A null list gives -1.
  EXPECT_EQ(AddShellIconToImageList(nullptr, 3, false), -1);
  const COLORREF back = RGB(0, 128, 128);
  std::vector<COLORREF> folderPx = Drawn(il, folderIcon, 16, back), openPx = Drawn(il, openIcon, 16, back);
  ASSERT_NE(folderPx, openPx);

  HKEY key;
  // Values under this key are named by icon number and hold "file,index". Setting value "3"
  // changes what AddFolderIconToImageList draws.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Icons", 0,
                            nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  auto setOverride = [&](const std::wstring& v) {
    RegSetValueExW(key, L"3", 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  };
  // Points number 3 at shell32's icon 4, so the folder icon must now draw like openPx.
  setOverride(L"%SystemRoot%\\system32\\shell32.dll,4");
  int overridden = AddFolderIconToImageList(il, false);
  EXPECT_EQ(Drawn(il, overridden, 16, back), openPx);
  setOverride(L"C:\\no\\such\\icons.dll,2");  // a broken override falls back to the library
  int fallback = AddFolderIconToImageList(il, false);
  EXPECT_EQ(Drawn(il, fallback, 16, back), folderPx);
  // The value is removed so the override does not reach later tests.
  RegDeleteValueW(key, L"3");
  RegCloseKey(key);

  HIMAGELIST large = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 1, 1);
  // With true the folder icon is added at large size to a 32-pixel list.
  EXPECT_GE(AddFolderIconToImageList(large, true), 0);
  ImageList_Destroy(large);
  ImageList_Destroy(il);
}

TEST(Images, ShellIconsAreThoseTheSystemExtracts) {
  // The library's icons by number (a negative number names the icon group itself), one of
  // them taken from elsewhere by the system's setting and one whose setting cannot be read.
  const std::vector<int> numbers{0, 2, 3, 28, 29, 4, 44};
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Icons", 0,
                            nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  auto setOverride = [&](const wchar_t* name, const std::wstring& v) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  };
  setOverride(L"2", L"%SystemRoot%\\system32\\shell32.dll,4");
  setOverride(L"44", L"C:\\no\\such\\icons.dll,1");
  // Both the batch extraction and the one-at-a-time list are built while the two overrides are
  // set. The overrides are removed afterwards.
  std::vector<TIconHandle> icons = ExtractShellIcons(numbers, false);
  HIMAGELIST single = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 8, 8);
  for (int n : numbers) ASSERT_GE(AddShellIconToImageList(single, n, false), 0) << n;
  RegDeleteValueW(key, L"2");
  RegDeleteValueW(key, L"44");
  RegCloseKey(key);
  // What the system's own extraction gives for each (2 is the library's 4).
  HIMAGELIST system = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 8, 8);
  HIMAGELIST together = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 8, 8);
  ASSERT_EQ(icons.size(), numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) {
    HICON own = nullptr;
    // ExtractIconExW ignores the overrides, so the reference for 2 is fetched as index 4 by hand.
    // For 44, whose override file does not exist, it is the library's own 44. Exactly one small
    // icon must come back.
    ASSERT_EQ(ExtractIconExW(L"shell32.dll", numbers[i] == 2 ? 4 : numbers[i], nullptr, &own, 1), 1u) << numbers[i];
    ImageList_AddIcon(system, own);
    DestroyIcon(own);
    // TIconHandle tests as true when it holds an icon.
    ASSERT_TRUE(icons[i]) << numbers[i];
    ImageList_AddIcon(together, icons[i].get());
  }
  const COLORREF back = RGB(0, 128, 128);
  for (size_t i = 0; i < numbers.size(); ++i) {
    const std::vector<COLORREF> want = Drawn(system, static_cast<int>(i), 16, back);
    EXPECT_EQ(Drawn(together, static_cast<int>(i), 16, back), want) << numbers[i];
    EXPECT_EQ(Drawn(single, static_cast<int>(i), 16, back), want) << numbers[i];
  }
  // Numbers 0 and 3 must draw differently, which shows the equality checks above are not trivially
  // met.
  EXPECT_NE(Drawn(together, 0, 16, back), Drawn(together, 2, 16, back));
  // A group that is not there gives no icon.
  std::vector<TIconHandle> none = ExtractShellIcons({-99999}, false);
  // An icon group that does not exist yields an empty handle, not a missing entry, so none[0] can
  // be read.
  EXPECT_FALSE(none[0]);
  ImageList_Destroy(single);
  ImageList_Destroy(system);
  ImageList_Destroy(together);
}

TEST(Images, FormIconFromBitmap) {
  TWindow w;
  // After one call the small icon is set. After a second with another bitmap, the big icon differs
  // from the first small one.
  EXPECT_TRUE(SetFormIconFromBitmapRes(w.H, L"MAIN_QCD16"));
  HICON first = reinterpret_cast<HICON>(SendMessageW(w.H, WM_GETICON, ICON_SMALL, 0));
  EXPECT_NE(first, nullptr);
  EXPECT_TRUE(SetFormIconFromBitmapRes(w.H, L"MAIN_TIME16"));
  HICON second = reinterpret_cast<HICON>(SendMessageW(w.H, WM_GETICON, ICON_BIG, 0));
  EXPECT_NE(second, nullptr);
  EXPECT_NE(second, first);
  // A failed load returns false and leaves the current icon in place.
  EXPECT_FALSE(SetFormIconFromBitmapRes(w.H, L"NO_SUCH_BITMAP"));
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(w.H, WM_GETICON, ICON_BIG, 0)), second);
}

TEST(Menus, ItemsShortCutsAndClicks) {
  const struct {
    TShortCut sc;
    const wchar_t* text;
  } keys[] = {
      {0, L""},
      {VK_F5, L"F5"},
      {static_cast<TShortCut>(scShift | scCtrl | VK_F5), L"Shift+Ctrl+F5"},
      {static_cast<TShortCut>(scAlt | 'X'), L"Alt+X"},
      {VK_DELETE, L"Del"},
      {static_cast<TShortCut>(scCtrl | VK_RETURN), L"Ctrl+Enter"},
      // The number pad by the names the key line gives them, not the platform's key names.
      {static_cast<TShortCut>(scCtrl | VK_ADD), L"Ctrl+Num+"},
      {static_cast<TShortCut>(scCtrl | VK_SUBTRACT), L"Ctrl+Num-"},
      {static_cast<TShortCut>(scCtrl | VK_MULTIPLY), L"Ctrl+Num*"},
      {VK_DIVIDE, L"Num/"},
      {static_cast<TShortCut>(scShift | VK_NUMPAD7), L"Shift+Num7"},
  };
  // Modifiers come first in the order Shift, Ctrl, Alt, each followed by '+'. Shortcut 0 gives an
  // empty string.
  for (const auto& k : keys) EXPECT_EQ(ShortCutToText(k.sc), k.text) << k.sc;

  // Going by the checks, the arguments are caption, shortcut, tag, click handler, image index and
  // help context. The item starts enabled and unchecked, and is not a radio item.
  auto item = NewMenuItem(L"이름 바꾸기", VK_F2, 7, nullptr, 5, 11);
  EXPECT_EQ(item->Caption, L"이름 바꾸기");
  EXPECT_EQ(item->Tag, 7);
  EXPECT_EQ(item->ImageIndex, 5);
  EXPECT_EQ(item->HelpCtx, 11);
  EXPECT_FALSE(item->Checked);
  EXPECT_TRUE(item->Enabled);
  EXPECT_FALSE(item->RadioItem);
  EXPECT_FALSE(item->AutoHotkeys);
  auto sep = NewSeparatorItem();
  // A separator is captioned "-" and has no image (-1).
  EXPECT_EQ(sep->Caption, L"-");
  EXPECT_EQ(sep->ImageIndex, -1);

  // Command numbers start at 500 and each item added takes the next one: open 500, the separator
  // 501, off 502 and the moved item 503.
  THanPopupItems menu(500);
  int clickedTag = 0;
  auto onClick = [&](TMenuItemRec& i) { clickedTag = i.Tag; };
  TMenuItemRec& open = AddPopupItem(menu, L"열기(&O)", 3, onClick, 42, static_cast<TShortCut>(scCtrl | 'O'), 0);
  menu.Add(NewSeparatorItem());
  TMenuItemRec& off = AddPopupItem(menu, L"끄기", -1, onClick, 9, 0, 0);
  menu.Add(std::move(item));
  ASSERT_EQ(GetMenuItemCount(menu.Handle()), 4);
  EXPECT_EQ(open.Command, 500u);
  EXPECT_EQ(off.Command, 502u);

  wchar_t text[64] = {};
  GetMenuStringW(menu.Handle(), 0, text, 64, MF_BYPOSITION);
  // The shown text is the caption, a tab, then the shortcut's text.
  EXPECT_STREQ(text, L"열기(&O)\tCtrl+O");
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_FTYPE | MIIM_ID | MIIM_DATA;
  ASSERT_TRUE(GetMenuItemInfoW(menu.Handle(), 1, TRUE, &mi));
  EXPECT_TRUE(mi.fType & MFT_SEPARATOR);
  ASSERT_TRUE(GetMenuItemInfoW(menu.Handle(), 0, TRUE, &mi));
  EXPECT_EQ(mi.wID, 500u);
  // The item data holds the record's address, which ties the native menu entry back to the record
  // AddPopupItem returned.
  EXPECT_EQ(reinterpret_cast<TMenuItemRec*>(mi.dwItemData), &open);

  // Click finds the item by command number and runs its handler with the record. It returns true
  // only when a handler ran.
  EXPECT_TRUE(menu.Click(500));
  EXPECT_EQ(clickedTag, 42);
  EXPECT_FALSE(menu.Click(501));  // the separator
  EXPECT_FALSE(menu.Click(999));
  off.Enabled = false;
  clickedTag = 0;
  // A disabled item's handler does not run, and Click returns false.
  EXPECT_FALSE(menu.Click(502));
  EXPECT_EQ(clickedTag, 0);
  EXPECT_FALSE(menu.Click(503));  // no click handler
}
