#pragma once
// Tests of windows: what a window paints, read back as pixels, and the message pump.
#ifdef _WIN32
#include <windows.h>

#include <functional>
#include <vector>

// The client area of a window as its WM_PRINTCLIENT paints it (background included).
class TCapture {
 public:
  explicit TCapture(HWND wnd);
  // With asShown, the pixels the window shows now (read from its device context), so that a
  // part it failed to paint again shows its stale pixels.
  TCapture(HWND wnd, bool asShown);
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // RGB of a pixel (0 outside).
  COLORREF Pixel(int x, int y) const;
  // Pixels of the rectangle whose colour satisfies the test.
  int Count(const RECT& r, const std::function<bool(COLORREF)>& test) const;
  int CountColor(const RECT& r, COLORREF c) const {
    return Count(r, [c](COLORREF p) { return p == c; });
  }

 private:
  int FWidth = 0, FHeight = 0;
  std::vector<COLORREF> FPixels;
};

// A bitmap of the screen's kind selected into a memory device context, for drawing code that
// takes a DC; filled with one colour at first and by Fill.
class TMemoryCanvas {
 public:
  TMemoryCanvas(int width, int height, COLORREF fill);
  ~TMemoryCanvas();
  TMemoryCanvas(const TMemoryCanvas&) = delete;
  TMemoryCanvas& operator=(const TMemoryCanvas&) = delete;
  HDC DC() const { return FDC; }
  void Fill(COLORREF color);
  COLORREF Pixel(int x, int y) const { return GetPixel(FDC, x, y); }
  // The pixels of the square of side size at (x0, y0), row by row.
  std::vector<COLORREF> Square(int x0, int y0, int size) const;

 private:
  int FWidth, FHeight;
  HDC FDC;
  HBITMAP FBitmap;
  HGDIOBJ FOld;
};

// Sends a key down (and, with keyUp, its release) to a window with the modifiers held in this
// thread's keyboard state for the time of the message: shift bits Shift 1, Alt 2, Ctrl 4. With
// Alt, and for F10, the key comes as a system key.
void SendKey(HWND wnd, WORD key, unsigned shift, bool keyUp = false);

// Types a key as input arrives: its down and up strokes are posted to the window (the one that
// has the focus, as typed keys go there) and this thread's message loop handles them, so the
// form's own dialog keys and the translation into characters come first. The modifiers (bits as
// above) are held in the keyboard state until the strokes were handled, also inside a dialog the
// key opens. Without keyUp only the down stroke is typed (a key still held while its dialog is
// up), and the keyboard state is given back once it was handled.
void TypeKey(HWND wnd, WORD key, unsigned shift, bool keyUp = true);

// Handles waiting messages until done() is true or the time runs out; returns done(). The
// default time is for what must come: generous, since a loaded two-core machine can take
// seconds for a thread's work that takes milliseconds here, and a condition met returns at once.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 30000);
#endif
