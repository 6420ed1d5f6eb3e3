/*
 * Reads back the pixels of windows and memory bitmaps, and drives a window with keystrokes and
 * message pumping for tests. TCapture copies a window's client area into a top-down 32-bit DIB
 * section and keeps it as a row-major COLORREF vector, which Pixel and Count index. TMemoryCanvas
 * owns a memory DC with a screen-compatible bitmap selected into it. SendKey and TypeKey set the
 * modifier state through THeldKeys around the key messages they send or post, and restore it
 * afterwards.
 */
#ifdef _WIN32
#include "common/WinCapture.h"

#include "framework/Forms.h"

TCapture::TCapture(HWND wnd) : TCapture(wnd, false) {}

TMemoryCanvas::TMemoryCanvas(int width, int height, COLORREF fill) : FWidth(width), FHeight(height) {
  HDC screen = GetDC(nullptr);
  FDC = CreateCompatibleDC(screen);
  FBitmap = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  // FOld is kept so the destructor can select it back first, since GDI refuses to delete a bitmap
  // that is still selected into a DC.
  FOld = SelectObject(FDC, FBitmap);
  Fill(fill);
}

TMemoryCanvas::~TMemoryCanvas() {
  SelectObject(FDC, FOld);
  DeleteObject(FBitmap);
  DeleteDC(FDC);
}

void TMemoryCanvas::Fill(COLORREF color) {
  RECT all{0, 0, FWidth, FHeight};
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(FDC, &all, brush);
  DeleteObject(brush);
}

std::vector<COLORREF> TMemoryCanvas::Square(int x0, int y0, int size) const {
  std::vector<COLORREF> px;
  for (int y = y0; y < y0 + size; ++y)
    for (int x = x0; x < x0 + size; ++x) px.push_back(Pixel(x, y));
  return px;
}

TCapture::TCapture(HWND wnd, bool asShown) {
  RECT r{};
  GetClientRect(wnd, &r);
  FWidth = r.right - r.left;
  FHeight = r.bottom - r.top;
  // With an empty client area no pixels are kept and Pixel answers 0 everywhere.
  if (FWidth <= 0 || FHeight <= 0) return;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = FWidth;
  // A negative height makes the DIB top-down, so that row 0 of bits is the top row and y*FWidth+x
  // matches window coordinates.
  bi.bmiHeader.biHeight = -FHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  if (asShown) {
    HDC shown = GetDC(wnd);
    BitBlt(mem, 0, 0, FWidth, FHeight, shown, 0, 0, SRCCOPY);
    ReleaseDC(wnd, shown);
  } else {
    SendMessageW(wnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT | PRF_ERASEBKGND);
  }
  // GDI may batch drawing, so the DIB's memory is read only after a flush.
  GdiFlush();
  FPixels.resize(static_cast<size_t>(FWidth) * FHeight);
  const auto* p = static_cast<const uint32_t*>(bits);
  for (size_t i = 0; i < FPixels.size(); ++i) {
    // DIB bytes are B,G,R,X, while COLORREF is 0x00BBGGRR: pure red reads 0x00FF0000 and becomes
    // RGB(255,0,0) = 0x000000FF.
    uint32_t v = p[i];  // 0x00RRGGBB
    FPixels[i] = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

COLORREF TCapture::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
  return FPixels[static_cast<size_t>(y) * FWidth + x];
}

int TCapture::Count(const RECT& r, const std::function<bool(COLORREF)>& test) const {
  int n = 0;
  // Clipped to the capture with right and bottom exclusive, so a rectangle partly outside counts
  // only its inside pixels.
  for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, FHeight); ++y)
    for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, FWidth); ++x)
      if (test(Pixel(x, y))) ++n;
  return n;
}

namespace {
// This thread's keyboard state with only the modifiers of the shift bits held (and the key
// itself, when given), for the time of a key stroke; the state before comes back at the end.
struct THeldKeys {
  BYTE Saved[256], Keys[256] = {};
  explicit THeldKeys(unsigned shift, WORD key = 0) {
    GetKeyboardState(Saved);
    if (shift & 1) Keys[VK_SHIFT] = 0x80;
    if (shift & 2) Keys[VK_MENU] = 0x80;
    if (shift & 4) Keys[VK_CONTROL] = 0x80;
    if (key) Keys[key] = 0x80;
    SetKeyboardState(Keys);
  }
  void Release(WORD key) {
    Keys[key] = 0;
    SetKeyboardState(Keys);
  }
  ~THeldKeys() { SetKeyboardState(Saved); }
};
}  // namespace

void SendKey(HWND wnd, WORD key, unsigned shift, bool keyUp) {
  THeldKeys held(shift);
  const bool system = (shift & 2) || key == VK_F10;
  SendMessageW(wnd, system ? WM_SYSKEYDOWN : WM_KEYDOWN, key, 1);
  // lParam 0xC0000001 is repeat count 1, with bit 30 (previously down) and bit 31 (released) set.
  if (keyUp) SendMessageW(wnd, system ? WM_SYSKEYUP : WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
}

void TypeKey(HWND wnd, WORD key, unsigned shift, bool keyUp) {
  THeldKeys held(shift, key);
  const bool system = (shift & 2) || key == VK_F10;
  const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
  // Repeat count 1, the scan code in bits 16-23, and bit 29 (context code) set only while Alt is
  // held, so F10 alone leaves it clear.
  const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | (system && (shift & 2) ? (1 << 29) : 0);
  PostMessageW(wnd, system ? WM_SYSKEYDOWN : WM_KEYDOWN, key, down);
  // The message is handled while THeldKeys still holds the modifiers, so GetKeyState during its
  // handling sees them.
  Application().ProcessMessages();
  if (!keyUp) return;
  held.Release(key);
  PostMessageW(wnd, system ? WM_SYSKEYUP : WM_KEYUP, key, static_cast<LPARAM>(down | 0xC0000000u));
  Application().ProcessMessages();
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  DWORD start = GetTickCount();
  while (!done()) {
    // Unsigned subtraction keeps the elapsed time right across a tick-count wrap; done() is asked
    // once more so that a condition met during the last wait still counts.
    if (static_cast<int>(GetTickCount() - start) > timeoutMs) return done();
    Application().ProcessMessages();
    Sleep(5);
  }
  return true;
}
#endif
