// The window layer in real windows: ownership and lookup by component path, alignment of
// child windows, modal forms driven by keys and clicks, timers, painting, and exceptions
// that must stop at the window procedure.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "common/WinCapture.h"
#include "framework/Forms.h"
#include "framework/GroupFrame.h"

namespace {
// Each instance adds one to the shared counter when destroyed, so a test can count how many
// components an owner freed, including components owned by other tracked ones.
struct TTracked : TComponent {
  TTracked(TComponent* owner, int* deaths) : TComponent(owner), Deaths(deaths) {}
  ~TTracked() override { ++*Deaths; }
  int* Deaths;
};
}  // namespace

TEST(Component, OwnerFreesWhatItOwnsAndFindsByNameIgnoringCase) {
  int deaths = 0;
  auto owner = std::make_unique<TComponent>();
  auto* a = new TTracked(owner.get(), &deaths);
  a->Name = L"OkBtn";
  auto* b = new TTracked(owner.get(), &deaths);
  b->Name = L"Second";
  // Owned by a, not by owner, so the owner's lookup cannot reach it and only a's can.
  auto* inner = new TTracked(a, &deaths);
  inner->Name = L"Inner";
  EXPECT_EQ(owner->FindComponent(L"okbtn"), a);
  EXPECT_EQ(owner->FindComponent(L"Inner"), nullptr);  // only direct children
  EXPECT_EQ(a->FindComponent(L"INNER"), inner);
  // Deleting b removes it from owner's list, so the owner is left with a alone (inner belongs to
  // a) and will not free b a second time.
  delete b;  // leaves its owner's list
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(deaths, 1);
  // Freeing owner frees a, which frees inner: two more deaths on top of b's, giving 3.
  owner.reset();
  EXPECT_EQ(deaths, 3);
}

TEST(Component, PropertiesSetByComponentPath) {
  // The form is owned by Application, which is where FindComponentPath starts the lookup below, so
  // the path's first piece names the form.
  auto* form = new TForm(&Application());
  form->Name = L"SplitForm";
  auto* panel = new TPanel(form);
  panel->Name = L"Panel1";
  panel->SetParent(form);
  auto* button = new TButton(form);
  button->Name = L"OkBtn";
  // The button is owned by the form but placed in the panel: its path is SplitForm.OkBtn, because
  // paths follow owners, not parent windows.
  button->SetParent(panel);
  auto* combo = new TComboBox(panel);
  combo->Name = L"Kinds";
  combo->SetParent(panel);

  struct Case {
    const wchar_t* Path;
    const wchar_t* Text;
    bool Applied;
  };
  const Case cases[] = {
      {L"SplitForm.OkBtn.Caption", L"확인", true},
      {L" splitform . okbtn . caption ", L"다시", true},  // pieces trimmed, case ignored
      {L"SplitForm.OkBtn.Tag", L"42", true},
      {L"SplitForm.OkBtn.Tag", L"4x2", false},            // not a whole number: unchanged
      {L"SplitForm.OkBtn.NoSuchProperty", L"x", false},
      {L"SplitForm.Panel1.Kinds.Items", L"하나, 둘,, 셋 ,", true},
      {L"OtherForm.OkBtn.Caption", L"x", false},
      {L"SplitForm", L"x", false},
  };
  for (const Case& c : cases) {
    std::wstring prop;
    // The last piece of the path comes back in prop as the property name, and target is the
    // component reached through the pieces before it; a name that matches nothing yields no
    // target, and the case counts as not applied.
    TComponent* target = FindComponentPath(&Application(), c.Path, prop);
    // The && keeps SetComponentProperty from being called without a target; the comma is the
    // separator that splits the text for list properties such as Items.
    bool applied = target && SetComponentProperty(target, prop, c.Text, L",");
    EXPECT_EQ(applied, c.Applied) << c.Path;
  }
  // Components are found through their owner chain: Kinds is owned by the panel.
  EXPECT_EQ(button->Caption(), L"다시");
  // Reads the caption from the real window, showing that setting it by path also changes the
  // button's window text and not only the stored value.
  wchar_t shown[32] = {};
  GetWindowTextW(button->Handle(), shown, 32);
  EXPECT_STREQ(shown, L"다시");
  EXPECT_EQ(button->Tag, 42);
  ASSERT_EQ(combo->Items().Count(), 4);
  EXPECT_EQ(combo->Items()[0], L"하나");
  EXPECT_EQ(combo->Items()[1], L"둘");
  // From "하나, 둘,, 셋 ," the pieces are trimmed, so ",," gives one empty item and the trailing ","
  // gives none, which makes 4 items.
  EXPECT_EQ(combo->Items()[2], L"");   // empty before a separator counts
  EXPECT_EQ(combo->Items()[3], L"셋");  // the empty last piece does not
  EXPECT_EQ(SendMessageW(combo->Handle(), CB_GETCOUNT, 0, 0), 4);
  // Deleting the form must also remove it from Application's list, or a later lookup by name would
  // find a freed form.
  delete form;
  EXPECT_EQ(Application().FindComponent(L"SplitForm"), nullptr);
}

TEST(Controls, AlignmentOfChildrenWithSuspendAndResume) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  auto make = [&](TAlign a, int w, int h) {
    auto* p = new TPanel(&form);
    p->SetBounds(0, 0, w, h);
    p->SetParent(&form);
    p->SetAlign(a);
    return p;
  };
  TPanel* top = make(alTop, 10, 30);
  TPanel* bottom = make(alBottom, 10, 20);
  TPanel* left = make(alLeft, 50, 10);
  TPanel* right = make(alRight, 40, 10);
  TPanel* client = make(alClient, 1, 1);
  // Layout takes top and bottom across the whole width first; left and right fill the height
  // between them (ch - 30 - 20), and the client panel gets what remains, cw - 50 - 40 wide.
  int cw = form.ClientWidth(), ch = form.ClientHeight();
  auto bounds = [](TControl* c) { return std::vector<int>{c->Left(), c->Top(), c->Width(), c->Height()}; };
  EXPECT_EQ(bounds(top), (std::vector<int>{0, 0, cw, 30}));
  EXPECT_EQ(bounds(bottom), (std::vector<int>{0, ch - 20, cw, 20}));
  EXPECT_EQ(bounds(left), (std::vector<int>{0, 30, 50, ch - 50}));
  EXPECT_EQ(bounds(right), (std::vector<int>{cw - 40, 30, 40, ch - 50}));
  EXPECT_EQ(bounds(client), (std::vector<int>{50, 30, cw - 90, ch - 50}));

  // A second top panel placed just below the first stays below it.
  TPanel* top2 = make(alTop, 10, 5);
  // Asking for 31, just under the first top panel, keeps top2 second in the stack: it lands at 30,
  // directly below, and the client panel moves down by top2's 5 to 35.
  top2->SetTop(31);
  EXPECT_EQ(top2->Top(), 30);
  EXPECT_EQ(client->Top(), 35);

  // While alignment is suspended, resizes are not passed on to siblings; EnableAlign lays
  // everything out again, so top2 follows to 60 and the client panel to 65.
  form.DisableAlign();
  top->SetHeight(60);
  EXPECT_EQ(client->Top(), 35);  // suspended
  form.EnableAlign();
  EXPECT_EQ(top2->Top(), 60);
  EXPECT_EQ(client->Top(), 65);

  form.SetBounds(0, 0, 500, 400);
  EXPECT_EQ(client->Width(), form.ClientWidth() - 90);
  EXPECT_EQ(bottom->Top(), form.ClientHeight() - 20);
  // A hidden panel gives back its space, so top2 moves up to the top edge.
  top->Hide();
  EXPECT_EQ(top2->Top(), 0);
}

TEST(Forms, ModalFormEndsByKeysAndClicks) {
  TForm main(nullptr);
  main.SetBounds(10, 10, 300, 200);
  // The main form is shown so the checks can see ShowModal disable it while the dialog is open and
  // enable it again afterwards.
  main.Show();
  struct Case {
    const char* Name;
    int Expected;
    std::function<void(TForm&, TButton&, TButton&, TEdit&)> Drive;
  };
  const Case cases[] = {
      {"Enter in an edit presses the default button", mrOk,
       [](TForm&, TButton&, TButton&, TEdit& e) { PostMessageW(e.Handle(), WM_KEYDOWN, VK_RETURN, 0); }},
      {"Escape presses the cancel button", mrCancel,
       [](TForm&, TButton&, TButton&, TEdit& e) { PostMessageW(e.Handle(), WM_KEYDOWN, VK_ESCAPE, 0); }},
      {"a click on a button", mrCancel,
       [](TForm&, TButton&, TButton& no, TEdit&) { PostMessageW(no.Handle(), BM_CLICK, 0, 0); }},
      {"Enter on a button presses that button", mrCancel,
       [](TForm&, TButton&, TButton& no, TEdit&) { PostMessageW(no.Handle(), WM_KEYDOWN, VK_RETURN, 0); }},
      {"the close box", mrCancel, [](TForm& f, TButton&, TButton&, TEdit&) { PostMessageW(f.Handle(), WM_CLOSE, 0, 0); }},
  };
  for (const Case& c : cases) {
    // Each case builds a fresh dialog, so nothing from the previous case's keys or result carries
    // over.
    TForm dlg(nullptr);
    dlg.SetBounds(0, 0, 260, 120);
    dlg.Position = poScreenCenter;
    auto* edit = new TEdit(&dlg);
    edit->SetBounds(10, 10, 200, 22);
    edit->SetParent(&dlg);
    auto* ok = new TButton(&dlg);
    ok->SetBounds(10, 50, 75, 25);
    ok->SetParent(&dlg);
    ok->SetDefault(true);
    ok->ModalResult = mrOk;
    auto* no = new TButton(&dlg);
    no->SetBounds(100, 50, 75, 25);
    no->SetParent(&dlg);
    no->Cancel = true;
    no->ModalResult = mrCancel;
    bool mainDisabled = false;
    // The posted messages are handled by ShowModal's own loop, which is what lets them end the
    // dialog; mainDisabled is read at that moment, while the dialog is up.
    dlg.OnShow = [&](TComponent*) {
      mainDisabled = !IsWindowEnabled(main.Handle());
      c.Drive(dlg, *ok, *no, *edit);
    };
    EXPECT_EQ(dlg.ShowModal(), c.Expected) << c.Name;
    EXPECT_TRUE(mainDisabled) << c.Name;
    EXPECT_TRUE(IsWindowEnabled(main.Handle())) << c.Name;
    EXPECT_FALSE(IsWindowVisible(dlg.Handle())) << c.Name;
    // Tab order: edit, OK, the second button, round again; Shift+Tab backwards.
    EXPECT_EQ(dlg.NextTabStop(edit->Handle(), false), ok->Handle());
    EXPECT_EQ(dlg.NextTabStop(ok->Handle(), false), no->Handle());
    EXPECT_EQ(dlg.NextTabStop(no->Handle(), false), edit->Handle());
    EXPECT_EQ(dlg.NextTabStop(edit->Handle(), true), no->Handle());
  }
}

// Alt+Y answers a question; the Alt is released over the window behind it once the question
// is gone. That release is no lone Alt: the window must not go into menu mode (an operation it
// runs would stand still until Escape).
TEST(Forms, TheAltOfAMnemonicThatClosedAQuestionPutsNoWindowInMenuMode) {
  struct TOwner : TForm {
    using TForm::TForm;
    int MenuKeys = 0;
    bool WndProc(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
      // Windows keeps the low four bits of the wParam of WM_SYSCOMMAND for its own use, so the
      // command is compared only after masking them off.
      if (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_KEYMENU) {
        ++MenuKeys;
        result = 0;
        return true;  // no menu loop here: the test would stand in it
      }
      return TForm::WndProc(msg, wp, lp, result);
    }
  } owner(nullptr);
  owner.SetBounds(0, 0, 300, 200);
  owner.Show();
  TForm question(nullptr);
  question.SetBounds(20, 20, 200, 100);
  auto* yes = new TButton(&question);
  yes->SetBounds(10, 10, 75, 25);
  yes->SetParent(&question);
  yes->SetCaption(L"&Yes");
  yes->ModalResult = mrOk;
  const LPARAM alt = 0x20000001;  // the context bit: Alt is down
  question.OnShow = [&](TComponent*) {
    PostMessageW(yes->Handle(), WM_SYSKEYDOWN, VK_MENU, alt);
    PostMessageW(yes->Handle(), WM_SYSKEYDOWN, 'Y', alt);
    // Bits 30 and 31 mark a key that was down and is now released; posting the release to the
    // owner reproduces the Alt coming up over the window behind once the question has closed.
    PostMessageW(owner.Handle(), WM_SYSKEYUP, VK_MENU, static_cast<LPARAM>(0xC0000001));
  };
  EXPECT_EQ(question.ShowModal(), mrOk);
  // Delivers the queued Alt release to the owner after the modal loop has ended; no SC_KEYMENU may
  // come of it.
  Application().ProcessMessages();
  EXPECT_EQ(owner.MenuKeys, 0);
  // A lone Alt still reaches the window's default handling: it is the menu key there.
  PostMessageW(owner.Handle(), WM_SYSKEYDOWN, VK_MENU, alt);
  PostMessageW(owner.Handle(), WM_SYSKEYUP, VK_MENU, static_cast<LPARAM>(0xC0000001));
  Application().ProcessMessages();
  EXPECT_EQ(owner.MenuKeys, 1);
}

TEST(Forms, ALateWindowIsMadeWhenFirstShownWithTheClientSizeAskedBefore) {
  struct TCase {
    const char* Name;
    TFormBorderStyle Border;
    bool Modal;
  };
  for (const TCase& c : {TCase{"single border, shown", bsSingle, false}, TCase{"sizeable, shown", bsSizeable, false},
                         TCase{"dialog, shown modally", bsDialog, true}}) {
    // With the second argument true the form has no window yet, as the checks below show;
    // everything set before it is shown must survive the window being made later.
    TForm form(nullptr, true);
    form.SetBorderStyle(c.Border);
    form.SetClientSize(400, 150);
    // A frame sent back before any window is made still ends under what stands in it.
    auto* frame = new TGroupFrame(&form);
    frame->SetBounds(5, 5, 390, 100);
    frame->SetParent(&form);
    auto* button = new TButton(&form);
    button->SetBounds(300, 110, 80, 25);
    button->SetParent(&form);
    button->ModalResult = mrOk;
    // Sent to the back before any window exists; once windows are made, the frame must be the
    // bottom-most sibling, with no window after it.
    frame->SendToBack();
    EXPECT_EQ(form.Handle(), nullptr) << c.Name;
    EXPECT_EQ(button->Handle(), nullptr) << c.Name;
    RECT client{};
    bool childMade = false, frameAtBack = false;
    auto look = [&] {
      GetClientRect(form.Handle(), &client);
      childMade = button->Handle() && IsChild(form.Handle(), button->Handle());
      frameAtBack = frame->Handle() && GetWindow(frame->Handle(), GW_HWNDNEXT) == nullptr;
    };
    if (c.Modal) {
      // In the modal case the checks run from OnShow while the form is on screen, then the posted
      // click on the mrOk button ends the loop.
      form.OnShow = [&](TComponent*) {
        look();
        PostMessageW(button->Handle(), BM_CLICK, 0, 0);
      };
      EXPECT_EQ(form.ShowModal(), mrOk) << c.Name;
    } else {
      form.Show();
      ASSERT_NE(form.Handle(), nullptr) << c.Name;
      EXPECT_TRUE(IsWindowVisible(form.Handle())) << c.Name;
      look();
    }
    EXPECT_EQ(client.right, 400) << c.Name;
    EXPECT_EQ(client.bottom, 150) << c.Name;
    EXPECT_TRUE(childMade) << c.Name;
    EXPECT_TRUE(frameAtBack) << c.Name;
  }
}

TEST(Forms, CloseQueryCanKeepAModalFormOpen) {
  TForm dlg(nullptr);
  int asked = 0;
  // The first WM_CLOSE is refused (asked becomes 1), and the second is allowed (asked becomes 2);
  // a form closed this way returns mrCancel.
  dlg.OnCloseQuery = [&](TComponent*, bool& canClose) { canClose = ++asked >= 2; };
  dlg.OnShow = [&](TComponent*) {
    PostMessageW(dlg.Handle(), WM_CLOSE, 0, 0);
    PostMessageW(dlg.Handle(), WM_CLOSE, 0, 0);
  };
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
  EXPECT_EQ(asked, 2);
}

TEST(Forms, ExceptionsStopAtTheWindowProcedureAndTheLoop) {
  TForm form(nullptr);
  form.Show();
  auto* b = new TButton(&form);
  b->SetParent(&form);
  b->OnClick = [](TComponent*) { throw std::runtime_error("click failed"); };
  int before = Application().ExceptionCount;
  // The exception thrown in OnClick is caught at the window procedure and counted, so SendMessageW
  // returns normally and the test goes on.
  SendMessageW(b->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(Application().ExceptionCount, before + 1);
  EXPECT_EQ(Application().LastExceptionText, L"click failed");

  TTimer timer(nullptr);
  timer.SetInterval(10);
  int ticks = 0;
  timer.OnTimer = [&](TComponent*) {
    ++ticks;
    // An exception that is not a std::exception is still caught, and its text is recorded as
    // "unknown exception".
    throw 7;  // not even a std::exception
  };
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 2; }));
  // The timer is stopped before the checks so it throws no more; one click plus at least two ticks
  // make at least three exceptions.
  timer.SetEnabled(false);
  EXPECT_GE(Application().ExceptionCount, before + 3);
  EXPECT_EQ(Application().LastExceptionText, L"unknown exception");
}

TEST(Controls, PanelPaintsItsColourAndTimersStop) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 150);
  auto* p = new TPanel(&form);
  p->SetBounds(5, 5, 40, 30);
  p->SetParent(&form);
  p->SetColor(RGBColor(10, 200, 30));
  TCapture shot(p->Handle());
  EXPECT_EQ(shot.Width(), 40);
  // The capture covers only the panel, 40 by 30, and every one of its 1200 pixels must be exactly
  // the colour that was set.
  EXPECT_EQ(shot.CountColor(RECT{0, 0, 40, 30}, RGB(10, 200, 30)), 40 * 30);

  TTimer timer(nullptr);
  timer.SetInterval(5);
  int ticks = 0;
  timer.OnTimer = [&](TComponent*) {
    // The handler turns its own timer off on the third tick; the pump that follows runs with a
    // condition that never becomes true, so any further tick would show up in the count.
    if (++ticks == 3) timer.SetEnabled(false);
  };
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(ticks, 3);
}
