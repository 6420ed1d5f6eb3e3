// Screen, keyboard, windows, images and menus on raw window handles.
#include <windows.h>
#include <commctrl.h>
#include <imm.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "foundation/MYTOOL.h"
#include "framework/Handles.h"
#include "framework/Registry.h"

// ---- Screen, keyboard and windows ----

int GetScreenColorDepth() {
  // Depth is bits per pixel times colour planes, so a 32-bit mode in one plane gives 32 and a
  // planar mode of 1 bit in 4 planes gives 4.
  const TScreenDCHandle dc(GetDC(nullptr));
  return GetDeviceCaps(dc.get(), BITSPIXEL) * GetDeviceCaps(dc.get(), PLANES);
}

TShiftState GetCurrentShiftState() {
  // GetKeyState reports each key as of the message the thread is handling now, not its physical
  // state at this instant; the high bit (0x8000) is set while the key is down.
  auto down = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
  TShiftState s = 0;
  if (down(VK_SHIFT)) s |= ssShift;
  if (down(VK_MENU)) s |= ssAlt;
  if (down(VK_CONTROL)) s |= ssCtrl;
  // The buttons as the user sees them, whatever the swap setting.
  bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
  // With SM_SWAPBUTTON set, a down VK_RBUTTON sets ssLeft and a down VK_LBUTTON sets ssRight; the
  // middle button is never swapped.
  if (down(swapped ? VK_RBUTTON : VK_LBUTTON)) s |= ssLeft;
  if (down(swapped ? VK_LBUTTON : VK_RBUTTON)) s |= ssRight;
  if (down(VK_MBUTTON)) s |= ssMiddle;
  return s;
}

// This is the active window of the calling thread, or null when none of its windows is active;
// CheckPathReachable shows its message boxes only for an owner equal to this window.
HWND GetActiveForm() { return GetActiveWindow(); }

void Beep() { MessageBeep(MB_OK); }

HWND GetDesktopHandle() { return GetDesktopWindow(); }

bool IsHangulMode(HWND wnd) {
  if (!wnd) wnd = GetActiveForm();
  // A null window falls back to the active one, and a window without an input context counts as
  // not in native mode.
  HIMC imc = ImmGetContext(wnd);
  if (!imc) return false;
  DWORD conversion = 0, sentence = 0;
  bool ok = ImmGetConversionStatus(imc, &conversion, &sentence);
  ImmReleaseContext(wnd, imc);
  // The test needs exact equality, so a conversion mode holding IME_CMODE_NATIVE together with
  // other bits, such as full-shape, answers false.
  return ok && conversion == IME_CMODE_NATIVE;
}

void SetHangulMode(bool on, HWND wnd) {
  if (!wnd) wnd = GetActiveForm();
  HIMC imc = ImmGetContext(wnd);
  if (!imc) return;
  DWORD conversion = 0, sentence = 0;
  ImmGetConversionStatus(imc, &conversion, &sentence);
  bool korean = PRIMARYLANGID(GetSystemDefaultLangID()) == LANG_KOREAN;
  // The sentence mode is written back as read, but the conversion word is replaced whole, so any
  // other bits are dropped. Native mode is set only when on is true and the system default
  // language is Korean; every other case sets alphanumeric.
  ImmSetConversionStatus(imc, on && korean ? IME_CMODE_NATIVE : IME_CMODE_ALPHANUMERIC, sentence);
  ImmReleaseContext(wnd, imc);
}

bool HasScrollBar(HWND wnd, int kind) {
  LONG style = GetWindowLongW(wnd, GWL_STYLE);
  // A kind of 1 tests WS_VSCROLL and any other value tests WS_HSCROLL; the answer comes from the
  // style bits alone.
  return (style & (kind == 1 ? WS_VSCROLL : WS_HSCROLL)) != 0;
}

// The restored rectangle is stored even for a maximised or minimised window, so the next start
// gets back the user's normal size. The return value repeats the maximised flag put into rect.
bool SaveWindowPlacement(HWND form, TIniRect& rect) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  RECT r;
  bool maximised;
  if (GetWindowPlacement(form, &wp)) {
    r = wp.rcNormalPosition;
    // The window counts as maximised when it is shown maximised, when it is zoomed but not
    // minimised, or when it is minimised with WPF_RESTORETOMAXIMIZED, meaning it would come back
    // maximised.
    maximised = wp.showCmd == SW_SHOWMAXIMIZED || (IsZoomed(form) && !IsIconic(form)) ||
                (IsIconic(form) && (wp.flags & WPF_RESTORETOMAXIMIZED));
  } else {
    GetWindowRect(form, &r);
    maximised = IsZoomed(form) != FALSE;
  }
  // The third and fourth arguments are the width and height, not the right and bottom edges.
  rect = MakeIniRect(r.left, r.top, r.right - r.left, r.bottom - r.top, maximised);
  return maximised;
}

void RestoreWindowPlacement(HWND wnd, const TIniRect& rect) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  GetWindowPlacement(wnd, &wp);
  // Clearing the flags drops any restore-to-maximised state taken over from the current placement.
  wp.flags = 0;
  // Right and Bottom are read as width and height: Left 100, Top 50, Right 800, Bottom 600 gives
  // the rectangle from (100,50) to (900,650).
  wp.rcNormalPosition = {rect.Left, rect.Top, rect.Left + rect.Right, rect.Top + rect.Bottom};
  if (rect.Flag)
    wp.showCmd = SW_SHOWMAXIMIZED;
  else
    wp.showCmd = IsWindowVisible(wnd) ? SW_SHOWNORMAL : SW_HIDE;
  SetWindowPlacement(wnd, &wp);
}

namespace {
RECT WorkAreaOf(HWND wnd) {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  // The work area of the monitor nearest the window is used. If that cannot be read, the work area
  // from SystemParametersInfoW is used instead.
  if (GetMonitorInfoW(MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST), &mi)) return mi.rcWork;
  RECT r;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}
// Keeps [pos, pos + size) inside [lo, hi) as far as it fits; the start wins when it cannot.
int ClampInto(int pos, int size, int lo, int hi) { return std::max(lo, std::min(pos, hi - size)); }
}  // namespace

void MoveWindowByKey(HWND form, int scanCode) {
  // Maximised and minimised windows keep their position; only a normal window moves.
  if (IsZoomed(form) || IsIconic(form)) return;
  RECT wa = WorkAreaOf(form), r;
  GetWindowRect(form, &r);
  int w = r.right - r.left, h = r.bottom - r.top, x = r.left, y = r.top;
  // Edge codes snap to a side of the work area and arrow codes move 50 pixels; any code not listed
  // returns without moving.
  switch (scanCode) {
    case 71: x = wa.left; break;
    case 79: x = wa.right - w; break;
    case 73: y = wa.top; break;
    case 81: y = wa.bottom - h; break;
    case 72: y -= 50; break;
    case 80: y += 50; break;
    case 75: x -= 50; break;
    case 77: x += 50; break;
    case 76:
      // The window is centred in the work area: with a work area from 0 to 1920 and a width of
      // 800, x becomes 560.
      x = wa.left + (wa.right - wa.left - w) / 2;
      y = wa.top + (wa.bottom - wa.top - h) / 2;
      break;
    default: return;
  }
  // Example: work area 0 to 1920, width 800, x 1500 moved by +50 gives 1550; min(1550, 1120) =
  // 1120, then max(0, 1120) = 1120, which keeps the window flush with the right edge.
  x = ClampInto(x, w, wa.left, wa.right);
  y = ClampInto(y, h, wa.top, wa.bottom);
  // SWP_NOSIZE makes the zero width and height be ignored.
  SetWindowPos(form, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SizeWindowByKey(HWND form, int scanCode) {
  // Code 76 toggles maximise and restore, and it acts even on a maximised window, which every
  // other code leaves alone.
  if (scanCode == 76) {
    ShowWindow(form, IsZoomed(form) ? SW_RESTORE : SW_MAXIMIZE);
    return;
  }
  if (IsZoomed(form) || IsIconic(form)) return;
  RECT wa = WorkAreaOf(form), r;
  GetWindowRect(form, &r);
  int waW = wa.right - wa.left, waH = wa.bottom - wa.top;
  int w = r.right - r.left, h = r.bottom - r.top, x = r.left, y = r.top;
  switch (scanCode) {
    // Steps are 15 pixels; shrinking stops at 0 and growing stops at the size of the work area.
    case 72: h = std::max(0, h - 15); break;
    case 80: h = std::min(waH, h + 15); break;
    case 75: w = std::max(0, w - 15); break;
    case 77: w = std::min(waW, w + 15); break;
    case 71: w = 0; break;
    case 73: h = 0; break;
    // Codes 79 and 81 stretch the window across the whole work-area width or height, starting at
    // its left or top edge.
    case 79: x = wa.left, w = waW; break;
    case 81: y = wa.top, h = waH; break;
    default: return;
  }
  // Clamping after the resize keeps the new size on screen: a width grown past the right edge
  // shifts x to the left.
  x = ClampInto(x, w, wa.left, wa.right);
  y = ClampInto(y, h, wa.top, wa.bottom);
  SetWindowPos(form, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void DrawHLine(HDC dc, int x1, int y, int x2) {
  MoveToEx(dc, x1, y, nullptr);
  // LineTo leaves out its end point, so the end is pushed one pixel further in the drawing
  // direction and both ends get painted: 10 to 20 ends at 21, and 20 to 10 ends at 9.
  LineTo(dc, x2 >= x1 ? x2 + 1 : x2 - 1, y);
}

void DrawVLine(HDC dc, int x, int y1, int y2) {
  MoveToEx(dc, x, y1, nullptr);
  // The end is extended by one pixel for the same reason as in DrawHLine.
  LineTo(dc, x, y2 >= y1 ? y2 + 1 : y2 - 1);
}

// ---- Images ----

namespace {
// The handle is that of the executable itself, so resources come from the program and not from a
// library it has loaded.
HINSTANCE ProgramInstance() { return GetModuleHandleW(nullptr); }

HBITMAP LoadBitmapRes(std::wstring_view resName) {
  std::wstring name(resName);
  // LR_CREATEDIBSECTION returns a DIB section in the resource's own format rather than one
  // converted to the screen's; the result is null when the name is not found.
  return static_cast<HBITMAP>(LoadImageW(ProgramInstance(), name.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

// The bottom-right pixel serves as the see-through colour for the masked adds in this file. The
// bitmap is selected only for this one read, and the old object is put back afterwards.
COLORREF BottomRightPixel(HBITMAP bmp) {
  BITMAP bm{};
  GetObjectW(bmp, sizeof bm, &bm);
  TMemoryDCHandle dc(CreateCompatibleDC(nullptr));
  HGDIOBJ old = SelectObject(dc.get(), bmp);
  COLORREF c = GetPixel(dc.get(), bm.bmWidth - 1, bm.bmHeight - 1);
  SelectObject(dc.get(), old);
  return c;
}

// The shell library's icon number n, or the file and index that the system's
// "Shell Icons" setting puts in its place.
void ShellIconSource(int iconNo, std::wstring& file, int& index) {
  // These defaults stand whenever the key or value is missing or does not parse.
  file = L"shell32.dll";
  index = iconNo;
  TRegKeyHandle owned;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Icons", 0,
                    KEY_QUERY_VALUE, owned.put()) != ERROR_SUCCESS)
    return;
  const std::wstring name = std::to_wstring(iconNo);
  std::wstring value;
  if (!RegReadString(owned.get(), nullptr, name.c_str(), value, 2047)) return;
  std::wstring setting = Trim(value);
  // The last comma splits the file from the index, so commas inside the path survive:
  // "C:\a,b\x.dll,5" gives the file "C:\a,b\x.dll" and the index 5.
  size_t comma = setting.rfind(L',');
  bool ok = false;
  int idx = 0;
  if (comma != std::wstring::npos) idx = TryStrToInt(Trim(setting.substr(comma + 1)), ok);
  std::wstring path = Trim(comma == std::wstring::npos ? setting : setting.substr(0, comma));
  // An empty file part, or an index after a comma that does not parse, is rejected; a value with
  // no comma gives index 0.
  if (path.empty() || !(ok || comma == std::wstring::npos)) return;
  // A REG_EXPAND_SZ value, or a plain one that names variables all the same.
  if (path.find(L'%') != std::wstring::npos) {
    std::wstring expanded = ExpandEnvStr(path, false);
    if (!expanded.empty()) path = expanded;
  }
  // Both outputs are assigned only here, after validation, so a rejected value leaves the defaults
  // in place.
  file = path;
  index = idx;
}

HICON ExtractOne(const std::wstring& file, int index, bool large) {
  HICON big = nullptr, small = nullptr;
  // Exactly one icon is asked for, large or small; both 0 and UINT_MAX are taken as failure.
  UINT n = ExtractIconExW(file.c_str(), index, large ? &big : nullptr, large ? nullptr : &small, 1);
  if (n == 0 || n == UINT_MAX) return nullptr;
  return large ? big : small;
}

// 32-bit top-down pixels of a bitmap.
bool ReadPixels(HBITMAP bmp, int& w, int& h, std::vector<uint32_t>& px) {
  BITMAP bm{};
  // An empty or unreadable bitmap gives false, with w and h left untouched.
  if (!GetObjectW(bmp, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return false;
  w = bm.bmWidth;
  h = bm.bmHeight;
  BITMAPINFO bi{};
  // The negative height asks for a top-down layout, so px[0] is the top-left pixel and px.back()
  // the bottom-right one. At 32 bits rows need no padding, so the index of a pixel is y*w+x.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  px.assign(static_cast<size_t>(w) * h, 0);
  // Success needs every scan line to be copied.
  const int lines = GetDIBits(TScreenDCHandle(GetDC(nullptr)).get(), bmp, 0, h, px.data(), &bi, DIB_RGB_COLORS);
  return lines == h;
}

HBITMAP MakeDib(int w, int h, uint32_t** bits) {
  BITMAPINFO bi{};
  // The same top-down 32-bit layout as ReadPixels keeps pixel indexes in step between the two.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* p = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  if (bits) *bits = static_cast<uint32_t*>(p);
  return b;
}
}  // namespace

namespace {
// This is called once for each icon group; returning TRUE keeps the enumeration going, and list
// carries the vector's address.
BOOL CALLBACK CollectIconGroup(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) {
  auto* names = reinterpret_cast<std::vector<std::wstring>*>(list);
  // A number stands as "#n", the form the resource functions take too.
  names->push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name);
  return TRUE;
}
}  // namespace

std::vector<TIconHandle> ExtractShellIcons(const std::vector<int>& iconNos, bool large) {
  // There is one slot for each number, in the same order; a slot stays empty when no source yields
  // an icon.
  std::vector<TIconHandle> icons(iconNos.size());
  // The shell's own library is loaded in this process already: its icons come from there,
  // counted the way the extraction counts them (the icon groups in the order the library
  // lists them, a negative number naming the group itself). Reading the file anew for each
  // icon costs more than the icon.
  HMODULE shell = GetModuleHandleW(L"shell32.dll");
  std::vector<std::wstring> groups;
  // The groups are listed at most once per call, and only when some number resolves to
  // shell32.dll.
  bool listed = false;
  const int cx = GetSystemMetrics(large ? SM_CXICON : SM_CXSMICON);
  const int cy = GetSystemMetrics(large ? SM_CYICON : SM_CYSMICON);
  for (size_t i = 0; i < iconNos.size(); ++i) {
    std::wstring file;
    int index = 0;
    ShellIconSource(iconNos[i], file, index);
    if (file == L"shell32.dll" && shell) {
      if (!listed) {
        EnumResourceNamesW(shell, MAKEINTRESOURCEW(14) /* icon groups */, CollectIconGroup,
                           reinterpret_cast<LONG_PTR>(&groups));
        listed = true;
      }
      const wchar_t* name = nullptr;
      // A negative index names the resource id itself, so -4 loads id 4. A non-negative index is a
      // position in the enumeration order, and a position beyond the list leaves name null.
      if (index < 0)
        name = MAKEINTRESOURCEW(-index);
      else if (static_cast<size_t>(index) < groups.size())
        name = groups[static_cast<size_t>(index)].c_str();
      if (name) icons[i].reset(static_cast<HICON>(LoadImageW(shell, name, IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR)));
    }
    // The extraction call serves both overrides naming other files and shell32 numbers that the
    // direct load missed.
    if (!icons[i]) icons[i].reset(ExtractOne(file, index, large));
    // An override that cannot be read falls back to the library's own icon.
    if (!icons[i] && file != L"shell32.dll") icons[i].reset(ExtractOne(L"shell32.dll", iconNos[i], large));
  }
  return icons;
}

int AddShellIconToImageList(HIMAGELIST imageList, int iconNo, bool large) {
  if (!imageList) return -1;
  std::vector<TIconHandle> icons = ExtractShellIcons({iconNo}, large);
  if (!icons[0]) return -1;
  return AddIconToImageList(imageList, icons[0].get());
}

int AddIconToImageList(HIMAGELIST imageList, HICON icon) {
  if (!imageList || !icon) return -1;
  // An icon of the list's size goes in as its own picture and mask: the list drawing the icon
  // into itself costs several times more, for the same pixels.
  ICONINFO info{};
  if (GetIconInfo(icon, &info)) {
    // GetIconInfo hands out new colour and mask bitmaps, held here in both branches.
    const TBitmapHandle color(info.hbmColor), mask(info.hbmMask);
    int cx = 0, cy = 0;
    BITMAP bm{};
    // The colour bitmap is null for black-and-white icons, and its size must equal the list's
    // exactly; anything else takes the slower path.
    if (color && ImageList_GetIconSize(imageList, &cx, &cy) && GetObjectW(color.get(), sizeof bm, &bm) &&
        bm.bmWidth == cx && bm.bmHeight == cy)
      return ImageList_Add(imageList, color.get(), mask.get());
  }
  // A black-and-white icon (its mask holds both halves) or one of another size.
  return ImageList_AddIcon(imageList, icon);
}

// The order is: an override inside shell32.dll with another index, then an override in another
// file, then the shell's generic folder picture, and finally shell icon 3 by extraction.
TIconHandle SystemFolderIcon(bool large) {
  // A folder picture the user put in place of the shell's own is the one to show.
  std::wstring file;
  int index = 0;
  ShellIconSource(3, file, index);
  // A shell32.dll source with index 3 means there is no real override, so the code goes on to the
  // system picture.
  if (file == L"shell32.dll" && index != 3) {
    std::vector<TIconHandle> icons = ExtractShellIcons({3}, large);
    if (icons[0]) return std::move(icons[0]);
  } else if (file != L"shell32.dll") {
    if (TIconHandle icon(ExtractOne(file, index, large)); icon) return icon;
  }
  // The system's picture of a folder, as it shows folders on disk: counting the library's
  // icons by their order finds a folder in some builds of the library only.
  SHFILEINFOW info{};
  // SHGFI_USEFILEATTRIBUTES means the name "folder" need not exist; the directory attribute alone
  // picks the generic folder icon.
  if (SHGetFileInfoW(L"folder", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                     SHGFI_USEFILEATTRIBUTES | SHGFI_ICON | (large ? SHGFI_LARGEICON : SHGFI_SMALLICON)) &&
      info.hIcon)
    return TIconHandle(info.hIcon);
  std::vector<TIconHandle> icons = ExtractShellIcons({3}, large);
  // This slot can be empty when every source fails.
  return std::move(icons[0]);
}

int AddFolderIconToImageList(HIMAGELIST imageList, bool large) {
  if (!imageList) return -1;
  TIconHandle icon = SystemFolderIcon(large);
  return icon ? AddIconToImageList(imageList, icon.get()) : -1;
}

int AddBitmapResToImageList(HIMAGELIST imageList, std::wstring_view resName) {
  if (!imageList) return -1;
  TBitmapHandle bmp(LoadBitmapRes(resName));
  if (!bmp) return -1;
  // Every pixel matching the bottom-right colour becomes transparent.
  return ImageList_AddMasked(imageList, bmp.get(), BottomRightPixel(bmp.get()));
}

HBITMAP AlphaBitmapFromRes(std::wstring_view resName) {
  TBitmapHandle bmp(LoadBitmapRes(resName));
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  if (!bmp || !ReadPixels(bmp.get(), w, h, px)) return nullptr;
  uint32_t* out = nullptr;
  HBITMAP dest = MakeDib(w, h, &out);
  if (!dest) return nullptr;
  // In the top-down layout px.back() is the bottom-right pixel; the alpha byte is left out of the
  // comparison.
  const uint32_t clear = px.back() & 0xFFFFFF;
  // Opaque pixels keep their colour (premultiplied by an alpha of 255), the rest vanish.
  for (size_t i = 0; i < px.size(); ++i) out[i] = (px[i] & 0xFFFFFF) == clear ? 0 : (px[i] & 0xFFFFFF) | 0xFF000000u;
  // GdiFlush completes any GDI work still pending on the section before the handle is returned.
  GdiFlush();
  return dest;
}

HBITMAP GrayBitmap(HBITMAP src) {
  int w, h;
  std::vector<uint32_t> px;
  if (!ReadPixels(src, w, h, px)) return nullptr;
  uint32_t* out = nullptr;
  HBITMAP dest = MakeDib(w, h, &out);
  if (!dest) return nullptr;
  for (size_t i = 0; i < px.size(); ++i) {
    uint32_t c = px[i];
    uint32_t b = c & 0xFF, g = (c >> 8) & 0xFF, r = (c >> 16) & 0xFF;
    // The weights are 3/8 red, 4/8 green and 1/8 blue: white gives (765+1020+255)/8 = 255, and
    // pure red gives 95.
    uint32_t grey = (3 * r + 4 * g + b) / 8;
    out[i] = grey | grey << 8 | grey << 16;
  }
  GdiFlush();
  return dest;
}

void MakeDisabledImageList(HIMAGELIST source, TImageListHandle& dest, int width, int height) {
  // An existing list is emptied and reused; otherwise a list of width by height is made, with
  // 24-bit colour and a mask, growing 8 images at a time.
  if (dest)
    ImageList_RemoveAll(dest.get());
  else
    dest.reset(ImageList_Create(width, height, ILC_COLOR24 | ILC_MASK, 8, 8));
  if (!source || !dest) return;
  int n = ImageList_GetImageCount(source);
  TMemoryDCHandle dc(CreateCompatibleDC(nullptr));
  for (int i = 0; i < n; ++i) {
    TBitmapHandle canvas(MakeDib(width, height, nullptr));
    HGDIOBJ old = SelectObject(dc.get(), canvas.get());
    // The image's see-through parts keep the canvas colour; the bottom-right pixel decides.
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RECT all{0, 0, width, height};
    // The white fill makes the source's transparent parts white, and they stay white after
    // greying.
    FillRect(dc.get(), &all, white);
    ImageList_Draw(source, i, dc.get(), 0, 0, ILD_NORMAL);
    // The canvas is deselected before GrayBitmap reads it, because GetDIBits needs a bitmap that
    // is not selected into a device context.
    SelectObject(dc.get(), old);
    TBitmapHandle grey(GrayBitmap(canvas.get()));
    canvas.reset();
    // White corners give a white mask colour, so the see-through parts of the source stay
    // see-through in the disabled copy.
    if (grey) ImageList_AddMasked(dest.get(), grey.get(), BottomRightPixel(grey.get()));
  }
}

bool SetFormIconFromBitmapRes(HWND form, std::wstring_view resName) {
  TBitmapHandle bmp(LoadBitmapRes(resName));
  if (!bmp) return false;
  BITMAP bm{};
  GetObjectW(bmp.get(), sizeof bm, &bm);
  HICON icon = nullptr;
  {
    // The image list exists only to join the bitmap and its mask into an icon, and its scope ends
    // here.
    const TImageListHandle il(ImageList_Create(bm.bmWidth, bm.bmHeight, ILC_COLOR24 | ILC_MASK, 1, 1));
    if (il && ImageList_AddMasked(il.get(), bmp.get(), BottomRightPixel(bmp.get())) >= 0)
      icon = ImageList_GetIcon(il.get(), 0, ILD_NORMAL);
  }
  bmp.reset();
  if (!icon) return false;
  // The window keeps the icon it shows; the one it replaces is ours to free.
  static const wchar_t* const kProp = L"VelmoFormIcon";
  HICON previous = static_cast<HICON>(GetPropW(form, kProp));
  // The same icon fills both the big and the small slot.
  SendMessageW(form, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageW(form, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  // The property records the icon now shown, so the next call on this window can find it and let
  // it go.
  SetPropW(form, kProp, icon);
  TIconHandle replaced(previous);
  return true;
}

// ---- Menus ----

std::wstring ShortCutToText(TShortCut shortCut) {
  // The low byte is the virtual key; the modifiers sit in the scShift, scCtrl and scAlt bits.
  UINT vk = shortCut & 0xFF;
  if (!vk) return L"";
  std::wstring key;
  // For digits and letters the virtual-key code equals the character code.
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
    key = static_cast<wchar_t>(vk);
  } else if (vk >= VK_F1 && vk <= VK_F24) {
    // The function keys are numbered from 1: VK_F1+9 gives "F10".
    key = L"F" + std::to_wstring(vk - VK_F1 + 1);
  } else {
    static const struct {
      UINT vk;
      const wchar_t* name;
    } names[] = {{VK_BACK, L"BkSp"},  {VK_TAB, L"Tab"},   {VK_RETURN, L"Enter"}, {VK_ESCAPE, L"Esc"},
                 {VK_SPACE, L"Space"}, {VK_PRIOR, L"PgUp"}, {VK_NEXT, L"PgDn"},  {VK_END, L"End"},
                 {VK_HOME, L"Home"},  {VK_LEFT, L"Left"}, {VK_UP, L"Up"},       {VK_RIGHT, L"Right"},
                 {VK_DOWN, L"Down"},  {VK_INSERT, L"Ins"}, {VK_DELETE, L"Del"},
                 // The number pad: the platform's names differ from one system to the next.
                 {VK_ADD, L"Num+"},   {VK_SUBTRACT, L"Num-"}, {VK_MULTIPLY, L"Num*"}, {VK_DIVIDE, L"Num/"},
                 {VK_DECIMAL, L"Num."}};
    // Number-pad digits become Num0 to Num9; keys found in neither the table nor this range take
    // the keyboard layout's name.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) key = L"Num" + std::to_wstring(vk - VK_NUMPAD0);
    for (const auto& n : names)
      if (n.vk == vk) key = n.name;
    if (key.empty()) {
      wchar_t buf[64] = {};
      // The scan code goes in bits 16 to 23, where GetKeyNameTextW looks for it; a key with no
      // name makes the whole text empty.
      LONG scan = static_cast<LONG>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
      if (GetKeyNameTextW(scan, buf, 64) > 0) key = buf;
      else return L"";
    }
  }
  std::wstring text;
  // The modifiers always come in the order Shift, Ctrl, Alt: Shift+Ctrl with 'S' gives
  // "Shift+Ctrl+S".
  if (shortCut & scShift) text += L"Shift+";
  if (shortCut & scCtrl) text += L"Ctrl+";
  if (shortCut & scAlt) text += L"Alt+";
  return text + key;
}

std::unique_ptr<TMenuItemRec> NewMenuItem(std::wstring_view caption, TShortCut shortCut, int tag,
                                          std::function<void(TMenuItemRec&)> onClick, int imageIndex, int helpCtx) {
  auto item = std::make_unique<TMenuItemRec>();
  item->Caption = caption;
  item->ShortCut = shortCut;
  item->Tag = tag;
  item->OnClick = std::move(onClick);
  item->ImageIndex = imageIndex;
  item->HelpCtx = helpCtx;
  return item;
}

// A caption of "-" marks a separator; AppendMenuItemRec and FindCommand both test for it.
std::unique_ptr<TMenuItemRec> NewSeparatorItem() { return NewMenuItem(L"-", 0, 0, nullptr, -1, 0); }

bool AppendMenuItemRec(HMENU menu, const TMenuItemRec& item) {
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof mi;
  std::wstring text;
  if (item.Caption == L"-") {
    mi.fMask = MIIM_FTYPE | MIIM_ID | MIIM_DATA;
    mi.fType = MFT_SEPARATOR;
  } else {
    text = item.Caption;
    std::wstring keys = ShortCutToText(item.ShortCut);
    // The tab separates the caption from the key text, which the menu shows right-aligned.
    if (!keys.empty()) text += L"\t" + keys;
    mi.fMask = MIIM_FTYPE | MIIM_ID | MIIM_DATA | MIIM_STRING | MIIM_STATE;
    mi.fType = item.RadioItem ? MFT_RADIOCHECK : 0;
    mi.fState = (item.Checked ? MFS_CHECKED : 0) | (item.Enabled ? MFS_ENABLED : MFS_DISABLED);
    mi.dwTypeData = text.data();
  }
  mi.wID = item.Command;
  // The item data points at the record, so the record must stay at its address for as long as the
  // menu item exists.
  mi.dwItemData = reinterpret_cast<ULONG_PTR>(&item);
  // Inserting at the position equal to the item count appends the item at the end.
  return InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &mi) != FALSE;
}

THanPopupItems::THanPopupItems(UINT firstCommand) : FHandle(CreatePopupMenu()), FNext(firstCommand) {}

TMenuItemRec& THanPopupItems::Add(std::unique_ptr<TMenuItemRec> item) {
  // Each item, separators included, takes the next number, so numbers follow the order of Add from
  // firstCommand.
  item->Command = FNext++;
  // The records are held by unique_ptr, so their addresses stay fixed while the vector grows, as
  // the item data needs.
  FItems.push_back(std::move(item));
  AppendMenuItemRec(FHandle.get(), *FItems.back());
  return *FItems.back();
}

TMenuItemRec* THanPopupItems::FindCommand(UINT command) {
  for (auto& i : FItems)
    if (i->Command == command && i->Caption != L"-") return i.get();
  return nullptr;
}

bool THanPopupItems::Click(UINT command) {
  TMenuItemRec* item = FindCommand(command);
  // The result is false for an unknown command, a separator, a disabled item or an item without a
  // handler; the handler receives the record itself.
  if (!item || !item->Enabled || !item->OnClick) return false;
  item->OnClick(*item);
  return true;
}

TMenuItemRec& AddPopupItem(THanPopupItems& menu, std::wstring_view caption, int imageIndex,
                           std::function<void(TMenuItemRec&)> onClick, int tag, TShortCut shortCut, int helpCtx) {
  // The arguments arrive in another order than NewMenuItem takes them, so they are rearranged
  // here.
  return menu.Add(NewMenuItem(caption, shortCut, tag, std::move(onClick), imageIndex, helpCtx));
}
