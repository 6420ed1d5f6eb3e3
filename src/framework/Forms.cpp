/*
 * The application object runs the thread's message loop. Run calls HandleMessage, which waits for
 * one message and passes it to ProcessMessage; ProcessMessages drains the queue without waiting,
 * for the hand-run loops of long operations. ProcessMessage first offers each key-down to the root
 * form's DialogKey, so Enter, Escape, Tab, arrows and mnemonics act as in a dialog, and any
 * exception thrown during dispatch goes to HandleException. TForm builds its window styles from
 * border style and close box, centres itself when shown, and runs ShowModal as a nested
 * HandleMessage loop while the thread's other windows are disabled. Close and WM_CLOSE share one
 * path through OnCloseQuery.
 */
#include "framework/Forms.h"

#include <cwctype>
#include <exception>
#include <vector>

// ---- TApplication ----

TApplication::TApplication() = default;
TApplication::~TApplication() = default;

TApplication& Application() {
  // Never deleted, so TForm's destructor, which calls Application(), never meets an object that
  // was already destroyed during shutdown.
  static TApplication* app = new TApplication();  // lives as long as the process
  return *app;
}

void TApplication::Terminate() {
  // Only the first call posts WM_QUIT, so closing the main form more than once leaves a single
  // quit message in the queue.
  if (FTerminated) return;
  FTerminated = true;
  PostQuitMessage(0);
}

void TApplication::HandleException(const std::exception* e) {
  ++ExceptionCount;
  LastExceptionText.clear();
  if (e) {
    const char* what = e->what();
    // Two passes: the first asks for the length including the terminator, and the second writes
    // into a string one shorter. For "hi", n is 3 and the text holds 2 characters; an empty what()
    // gives n of 1 and leaves the text empty.
    int n = MultiByteToWideChar(CP_UTF8, 0, what, -1, nullptr, 0);
    if (n > 1) {
      LastExceptionText.resize(static_cast<size_t>(n - 1));
      MultiByteToWideChar(CP_UTF8, 0, what, -1, LastExceptionText.data(), n);
    }
  } else {
    LastExceptionText = L"unknown exception";
  }
  if (OnException) {
    try {
      OnException(e);
    } catch (...) {
      // A handler that fails itself must not take the loop down with it.
    }
  }
}

bool TApplication::ProcessMessage(MSG& msg) {
  // False tells ProcessMessages to post the quit again, so an outer loop (Run, or an enclosing
  // ShowModal) also sees it and stops.
  if (msg.message == WM_QUIT) {
    FTerminated = true;
    return false;
  }
  try {
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
      // Any key other than Alt clears the flag, so only an Alt release that directly follows a
      // mnemonic the form took is swallowed.
      if (msg.wParam != VK_MENU) FMnemonicAltHeld = false;
      // Keys go to the form that holds the window named by the message; a root window that is not
      // a TForm gets only the default handling.
      HWND root = GetAncestor(msg.hwnd, GA_ROOT);
      if (auto* f = dynamic_cast<TForm*>(TControl::FromHandle(root))) {
        if (f->DialogKey(static_cast<WORD>(msg.wParam), KeyboardShiftState(), msg.hwnd)) {
          // Only an Alt+key mnemonic (WM_SYSKEYDOWN) arms the swallowing of the next Alt release.
          // A handled key returns before TranslateMessage, so no character message follows it.
          if (msg.message == WM_SYSKEYDOWN && msg.wParam != VK_MENU) FMnemonicAltHeld = true;
          return true;
        }
      }
    } else if ((msg.message == WM_SYSKEYUP || msg.message == WM_KEYUP) && msg.wParam == VK_MENU &&
               FMnemonicAltHeld) {
      // The window's default handling never saw the key the Alt went with, and would take its
      // release for the menu key: the window that has the focus by then (often the one behind
      // a question the mnemonic closed) would sit in menu mode, and an operation it runs with
      // it, until the user pressed Escape.
      FMnemonicAltHeld = false;
      return true;
    }
    TranslateMessage(&msg);
    // The destructor undoes the count, so DispatchDepth stays right even when the dispatched code
    // throws.
    struct TDepth {
      int& N;
      explicit TDepth(int& n) : N(n) { ++N; }
      ~TDepth() { --N; }
    } depth(FDispatchDepth);
    DispatchMessageW(&msg);
  } catch (const std::exception& e) {
    HandleException(&e);
  } catch (...) {
    HandleException(nullptr);
  }
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // A quit stops the draining, and it is posted again with its exit code for the loop that owns
    // it.
    if (!ProcessMessage(msg)) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
  }
}

void TApplication::HandleMessage() {
  MSG msg;
  BOOL r = GetMessageW(&msg, nullptr, 0, 0);
  // -1 is GetMessageW's error result: nothing is handled and the caller's loop simply calls again.
  if (r == -1) return;
  // 0 means WM_QUIT was taken. It is posted again so that each nested ShowModal loop, and Run
  // below them, sees it in turn.
  if (r == 0) {
    FTerminated = true;
    PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loops
    return;
  }
  ProcessMessage(msg);
}

void TApplication::Run() {
  while (!FTerminated) HandleMessage();
}

wchar_t CaptionMnemonic(const std::wstring& caption) {
  // Stops one short of the end, because a trailing "&" has no letter to underline. "&&" is skipped
  // as a plain ampersand: "Save && &Close" skips the pair at index 5 and returns 'C'.
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != L'&') continue;
    if (caption[i + 1] == L'&') {
      ++i;
      continue;
    }
    return static_cast<wchar_t>(towupper(caption[i + 1]));
  }
  return 0;
}

// ---- TForm ----

TForm::TForm(TComponent* owner, bool lateWindow) : TControl(owner) {
  // The form starts hidden at 320 by 240 with no position; DoShow treats a position still at
  // CW_USEDEFAULT as a request to centre on the screen.
  FVisible = false;
  FWidth = 320;
  FHeight = 240;
  FLeft = CW_USEDEFAULT;
  FTop = CW_USEDEFAULT;
  // With lateWindow, SetVisible or ShowModal makes the window instead.
  if (!lateWindow) CreateHandle();
}

TForm::~TForm() {
  // Clears the application's pointer so nothing later reaches a destroyed main form.
  if (Application().MainForm == this) Application().MainForm = nullptr;
}

void TForm::CreateParams(TCreateParams& p) {
  // Styles are built from scratch on each call, so ApplyStyle can replace a live window's styles
  // wholesale.
  p.Style = WS_CLIPCHILDREN;
  switch (FBorderStyle) {
    case bsNone: p.Style |= WS_POPUP; break;
    case bsSingle: p.Style |= WS_OVERLAPPED | WS_CAPTION | WS_MINIMIZEBOX; break;
    case bsSizeable: p.Style |= WS_OVERLAPPEDWINDOW; break;
    case bsDialog:
      p.Style |= WS_POPUP | WS_CAPTION | DS_MODALFRAME;
      p.ExStyle |= WS_EX_DLGMODALFRAME;
      break;
    case bsToolWindow:
      p.Style |= WS_POPUP | WS_CAPTION;
      p.ExStyle |= WS_EX_TOOLWINDOW;
      break;
    case bsSizeToolWin:
      p.Style |= WS_POPUP | WS_CAPTION | WS_THICKFRAME;
      p.ExStyle |= WS_EX_TOOLWINDOW;
      break;
  }
  // A borderless form gets no system menu even with CloseBox set.
  if (FCloseBox && FBorderStyle != bsNone) p.Style |= WS_SYSMENU;
  p.ExStyle |= WS_EX_CONTROLPARENT;
  // The owner is the root window of an owning control that already has a window, else the main
  // form. The main form itself gets none.
  if (auto* c = dynamic_cast<TControl*>(Owner()); c && c->Handle()) p.WndParent = GetAncestor(c->Handle(), GA_ROOT);
  else if (Application().MainForm && Application().MainForm != this) p.WndParent = Application().MainForm->Handle();
}

void TForm::ApplyStyle() {
  if (!FHandle) return;
  TCreateParams p;
  CreateParams(p);
  // WS_VISIBLE comes from the live window because CreateParams never sets it, and dropping it
  // would hide a shown form. SWP_FRAMECHANGED redraws the frame for the new styles.
  LONG keep = GetWindowLongW(FHandle, GWL_STYLE) & WS_VISIBLE;
  SetWindowLongW(FHandle, GWL_STYLE, static_cast<LONG>(p.Style) | keep);
  SetWindowLongW(FHandle, GWL_EXSTYLE, static_cast<LONG>(p.ExStyle));
  SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void TForm::SetBorderStyle(TFormBorderStyle v) {
  if (v == FBorderStyle) return;
  FBorderStyle = v;
  ApplyStyle();
}

void TForm::SetCloseBox(bool v) {
  if (v == FCloseBox) return;
  FCloseBox = v;
  ApplyStyle();
}

void TForm::CenterOn(HWND wnd) {
  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT r = area;
  if (wnd && IsWindowVisible(wnd) && !IsIconic(wnd)) GetWindowRect(wnd, &r);
  // Centres on wnd when it is visible and not minimised, else on the work area, then pulls the
  // form back inside. With an area of 0..1920 and a 320-wide form over a window at 1800..2000, x =
  // 1800 + (200-320)/2 = 1740; 1740+320 passes 1920, so x becomes 1600.
  int x = r.left + ((r.right - r.left) - FWidth) / 2;
  int y = r.top + ((r.bottom - r.top) - FHeight) / 2;
  if (x + FWidth > area.right) x = area.right - FWidth;
  if (y + FHeight > area.bottom) y = area.bottom - FHeight;
  // The left and top checks come last, so a form larger than the work area keeps its top-left
  // corner on it.
  if (x < area.left) x = area.left;
  if (y < area.top) y = area.top;
  SetBounds(x, y, FWidth, FHeight);
}

void TForm::DoShow() {
  // poOwnerFormCenter centres on the owner window, which ShowModal sets to the active window when
  // the form has none.
  if (Position == poScreenCenter) CenterOn(nullptr);
  else if (Position == poOwnerFormCenter) CenterOn(GetWindow(FHandle, GW_OWNER));
  // Runs after the Position cases, so a form never given a place is centred even with poDesigned.
  if (FLeft == CW_USEDEFAULT || FTop == CW_USEDEFAULT) CenterOn(nullptr);
  if (OnShow) OnShow(this);
}

bool TForm::OnScreen = true;

void TForm::SetVisible(bool v) {
  // OnShow and OnHide fire only on a real change of visibility.
  if (v == FVisible) return;
  FVisible = v;
  // The window is made only when the form is shown; hiding a form that has none just records the
  // state.
  if (!FHandle && v) CreateHandle();
  if (!FHandle) return;
  if (v) {
    DoShow();
    // With OnScreen false, DoShow and OnShow still run, but the window stays off the screen.
    if (OnScreen) ShowWindow(FHandle, SW_SHOW);
  } else {
    if (OnScreen) ShowWindow(FHandle, SW_HIDE);
    if (OnHide) OnHide(this);
  }
}

namespace {
struct TDisableList {
  HWND Except;
  std::vector<HWND> Windows;
};

// Records each window it disables, so EnableTaskWindows enables exactly those and leaves hidden or
// already disabled windows as they were; TRUE continues the enumeration.
BOOL CALLBACK DisableOne(HWND wnd, LPARAM lp) {
  auto* list = reinterpret_cast<TDisableList*>(lp);
  if (wnd != list->Except && IsWindowVisible(wnd) && IsWindowEnabled(wnd)) {
    EnableWindow(wnd, FALSE);
    list->Windows.push_back(wnd);
  }
  return TRUE;
}
}  // namespace

std::vector<HWND> DisableTaskWindows(HWND except) {
  TDisableList list{except, {}};
  EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&list));
  return list.Windows;
}

void EnableTaskWindows(const std::vector<HWND>& windows) {
  // IsWindow skips windows destroyed while the modal loop ran.
  for (HWND w : windows)
    if (IsWindow(w)) EnableWindow(w, TRUE);
}

int TForm::ShowModal() {
  // A form that is already visible or modal, or whose window could not be made, ends at once with
  // mrCancel.
  if (!FHandle && !FVisible) CreateHandle();
  if (FModal || FVisible || !FHandle) return mrCancel;
  HWND previous = GetActiveWindow();
  const HWND previousFocus = GetFocus();
  // A form without an owner is given the window that was active, which also gives
  // poOwnerFormCenter something to centre on.
  if (!GetWindow(FHandle, GW_OWNER) && previous && previous != FHandle)
    SetWindowLongPtrW(FHandle, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(previous));
  // FHandle is spared, so the form itself stays usable.
  std::vector<HWND> disabled = DisableTaskWindows(FHandle);
  FModalResult = mrNone;
  FModal = true;
  SetVisible(true);
  SetActiveWindow(FHandle);
  // Each later step overrides the one before, so ActiveControl wins over the default button, and
  // that wins over the first tab stop.
  HWND first = GetNextDlgTabItem(FHandle, nullptr, FALSE);
  if (TButton* def = DefaultButton(); def && def->Handle()) first = def->Handle();
  if (ActiveControl && ActiveControl->Handle() && ActiveControl->Visible()) first = ActiveControl->Handle();
  if (first) ::SetFocus(first);
  while (FModalResult == mrNone) {
    Application().HandleMessage();
    // A quit while the form is up ends it with mrCancel, and OnCloseQuery is skipped then, so the
    // program can still end.
    if (Application().Terminated() && FModalResult == mrNone) FModalResult = mrCancel;
    // A result set directly, not through Close, still passes OnCloseQuery; a refusal resets it to
    // mrNone and the loop goes on.
    if (FModalResult != mrNone && !FCloseAsked && !Application().Terminated() && OnCloseQuery) {
      bool canClose = true;
      OnCloseQuery(this, canClose);
      if (!canClose) FModalResult = mrNone;
    }
    // Cleared on every pass, so the flag covers only a result that Close set during that pass.
    FCloseAsked = false;
  }
  EnableTaskWindows(disabled);
  SetVisible(false);
  if (previous && IsWindow(previous) && previous != FHandle) {
    SetActiveWindow(previous);
    // Activation alone puts the keyboard on the window itself, where no control takes keys:
    // the control that had it before gets it back, unless something took it meanwhile.
    const HWND now = GetFocus();
    if ((!now || now == previous) && previousFocus && previousFocus != previous && IsWindow(previousFocus) &&
        IsChild(previous, previousFocus) && IsWindowVisible(previousFocus) && IsWindowEnabled(previousFocus))
      ::SetFocus(previousFocus);
  }
  FModal = false;
  return FModalResult;
}

void TForm::Close() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) return;
  // A modal form is not hidden here; setting the result lets ShowModal's loop end, hide it and
  // enable the other windows.
  if (FModal) {
    FModalResult = mrCancel;
    FCloseAsked = true;  // the modal loop need not ask again
    return;
  }
  SetVisible(false);
  // Closing the main form ends the application; other forms are only hidden.
  if (Application().MainForm == this) Application().Terminate();
}

namespace {
// Depth first, in child order, into containers too: the first visible, enabled button marked
// Default (or Cancel) wins.
TButton* FindButton(const TControl* c, bool wantDefault) {
  for (int i = 0; i < c->ControlCount(); ++i) {
    TControl* child = c->Controls(i);
    if (auto* b = dynamic_cast<TButton*>(child)) {
      if ((wantDefault ? b->Default() : b->Cancel) && b->Visible() && b->Enabled()) return b;
    }
    if (TButton* b = FindButton(child, wantDefault)) return b;
  }
  return nullptr;
}

TControl* ControlOf(HWND wnd) {
  // Walks up through the parents until a window belongs to a TControl, so an inner window of a
  // compound control maps to that control.
  for (HWND w = wnd; w; w = GetParent(w))
    if (TControl* c = TControl::FromHandle(w)) return c;
  return nullptr;
}

// What the control asks of the dialog's keys for this key stroke.
UINT DialogCode(HWND wnd, WORD key) {
  if (!wnd) return 0;
  MSG m{};
  m.hwnd = wnd;
  m.message = WM_KEYDOWN;
  m.wParam = key;
  return static_cast<UINT>(SendMessageW(wnd, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(&m)));
}

bool IsClass(HWND wnd, const wchar_t* name) {
  // Names longer than 31 characters are cut, which is enough for the short system class names
  // compared here.
  wchar_t cls[32] = {};
  GetClassNameW(wnd, cls, 32);
  return lstrcmpiW(cls, name) == 0;
}

LONG ButtonType(HWND wnd) { return GetWindowLongW(wnd, GWL_STYLE) & BS_TYPEMASK; }

bool IsPushButton(HWND wnd) {
  // Owner-drawn buttons count too; check boxes, radio buttons and group boxes share the class but
  // not these types.
  if (!IsClass(wnd, L"BUTTON")) return false;
  LONG type = ButtonType(wnd);
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
}

bool Usable(HWND wnd) { return IsWindowVisible(wnd) && IsWindowEnabled(wnd); }

struct TMnemonicSearch {
  wchar_t Letter;
  HWND Found = nullptr;
};

BOOL CALLBACK FindMnemonicProc(HWND wnd, LPARAM lp) {
  auto& search = *reinterpret_cast<TMnemonicSearch*>(lp);
  if (!Usable(wnd)) return TRUE;
  const bool button = IsClass(wnd, L"BUTTON");
  // Only buttons of any style, group boxes included, and labels that show prefixes can own a
  // mnemonic. Returning FALSE stops at the first match in enumeration order.
  if (!button && !(IsClass(wnd, L"STATIC") && !(GetWindowLongW(wnd, GWL_STYLE) & SS_NOPREFIX))) return TRUE;
  wchar_t text[256] = {};
  GetWindowTextW(wnd, text, 256);
  if (CaptionMnemonic(text) != search.Letter) return TRUE;
  search.Found = wnd;
  return FALSE;
}

// A letter or digit key as the caption's letter it would choose.
wchar_t LetterOfKey(WORD key) {
  // The virtual-key codes of letters and digits equal the upper-case characters CaptionMnemonic
  // returns; other keys, numpad digits included, have no mnemonic.
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return static_cast<wchar_t>(key);
  return 0;
}

// The next (or previous) push button beside this one, round the row; the button itself when
// it stands alone.
HWND NeighbourButton(HWND button, bool backwards) {
  // The row holds the usable push buttons among the siblings in z order, plus the button itself
  // even when it is not usable, so the search for its place ends.
  HWND parent = GetParent(button);
  std::vector<HWND> row;
  for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    if (w == button || (Usable(w) && IsPushButton(w))) row.push_back(w);
  size_t at = 0;
  while (row[at] != button) ++at;
  size_t n = row.size();
  // Adding n-1 steps back by one without going below zero: with 3 buttons and at 0, backwards
  // gives (0+2)%3 = 2, the last one.
  return row[(at + (backwards ? n - 1 : 1)) % n];
}
}  // namespace

bool TForm::MnemonicKey(WORD key, TShiftState shift, HWND target) {
  const wchar_t letter = LetterOfKey(key);
  if (!letter || (shift & ssCtrl)) return false;
  // Without Alt the letter is the control's own when it takes typed characters.
  const UINT code = DialogCode(target, key);
  // A control that wants every message keeps the key, even with Alt.
  if (code & DLGC_WANTMESSAGE) return false;
  if (!(shift & ssAlt) && (code & DLGC_WANTCHARS)) return false;
  TMnemonicSearch search{letter};
  EnumChildWindows(FHandle, FindMnemonicProc, reinterpret_cast<LPARAM>(&search));
  HWND hit = search.Found;
  if (!hit) return false;
  // Checked before IsPushButton because group boxes share the BUTTON class.
  if (IsClass(hit, L"STATIC") || ButtonType(hit) == BS_GROUPBOX) {
    // A label or a group names the control that follows it.
    if (HWND next = GetNextDlgTabItem(FHandle, hit, FALSE)) ::SetFocus(next);
    return true;
  }
  // Push buttons are clicked without taking the focus; other buttons, such as check boxes, get it
  // first.
  if (!IsPushButton(hit)) ::SetFocus(hit);
  SendMessageW(hit, BM_CLICK, 0, 0);
  return true;
}

HWND TForm::NextTabStop(HWND from, bool backwards) const {
  // A window outside this form counts as none, so the search starts from the form's own beginning
  // or end.
  if (from && !IsChild(FHandle, from)) from = nullptr;
  return GetNextDlgTabItem(FHandle, from, backwards ? TRUE : FALSE);
}

TButton* TForm::DefaultButton() const { return FindButton(this, true); }
TButton* TForm::CancelButton() const { return FindButton(this, false); }

bool TForm::DialogKey(WORD key, TShiftState shift, HWND target) {
  // OnKeyDown may change the key; 0 marks it as used, and the rest of the handling sees the
  // changed key.
  if (KeyPreview && OnKeyDown) {
    OnKeyDown(this, key, shift);
    if (key == 0) return true;
  }
  TControl* focused = ControlOf(target);
  // While a combo box's list is open, keys stay with it, so Enter or Escape closes the list
  // instead of pressing a button.
  if (auto* combo = dynamic_cast<TComboBox*>(focused); combo && combo->DroppedDown()) return false;
  // Mnemonics come before the Alt and Ctrl check, since Alt+letter is how they are usually typed.
  if (MnemonicKey(key, shift, target)) return true;
  if (shift & (ssAlt | ssCtrl)) return false;
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: {
      // Arrows walk a row of buttons, as Tab does.
      if (shift || !target || !IsPushButton(target) || (DialogCode(target, key) & DLGC_WANTARROWS)) return false;
      HWND next = NeighbourButton(target, key == VK_LEFT || key == VK_UP);
      // A button standing alone keeps the focus, but the arrow is still used up.
      if (next != target) ::SetFocus(next);
      return true;
    }
    case VK_TAB: {
      // A control that takes Tab itself (a panel switches to the other one) keeps it.
      if (DialogCode(target, key) & DLGC_WANTTAB) return false;
      // From the control the key was meant for (the focused one when typed).
      HWND next = NextTabStop(focused && focused->Handle() ? focused->Handle() : target, (shift & ssShift) != 0);
      if (next) ::SetFocus(next);
      return true;
    }
    case VK_RETURN: {
      // Enter on a focused button presses that button, even when it is not the default.
      if (auto* b = dynamic_cast<TButton*>(focused)) {
        b->Click();
        return true;
      }
      if (TButton* b = DefaultButton()) {
        b->Click();
        return true;
      }
      return false;
    }
    case VK_ESCAPE:
      if (TButton* b = CancelButton()) {
        b->Click();
        return true;
      }
      return false;
    default:
      return false;
  }
}

bool TForm::WndProc(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  switch (msg) {
    case WM_CLOSE:
      // The close box and the system's close command go through Close, so OnCloseQuery and the
      // modal path apply, and the window is not destroyed.
      Close();
      result = 0;
      return true;
    default:
      return TControl::WndProc(msg, wp, lp, result);
  }
}
