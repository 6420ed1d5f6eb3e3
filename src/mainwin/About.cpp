/*
 * Builds the about dialog in code: four centred static labels and one OK button that both confirms
 * and cancels, translated by name once they exist. The product label gets its own bold font, sized
 * for 18 points at the screen's resolution. The form keeps that font, and the destructor removes
 * the label in its body, so the label is gone before the members, the font among them, are
 * destroyed. A hook set from outside runs when the form is shown, and InstallAboutBox registers a
 * command that opens the dialog modally.
 */
#include "mainwin/About.h"

#include <algorithm>

#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "panels/Commands.h"
#include "mainwin/MUpDate.h"
#include "mainwin/Main.h"

// Empty unless set elsewhere; when set, it is called with the form each time an about box is
// shown.
std::function<void(TAboutForm& form)> AboutBoxShown;

namespace {
// The label spans the form's client width less 12 pixels on each side, so it must be made after
// SetClientSize; with 340 that is 316 wide at x 12.
TSysControl* Label(TForm* form, const wchar_t* name, const std::wstring& text, int y, int h) {
  auto* l = new TSysControl(form, L"STATIC", SS_CENTER);
  l->Name = name;
  l->SetCaption(text);
  l->SetBounds(12, y, form->ClientWidth() - 24, h);
  l->SetParent(form);
  return l;
}
}  // namespace

TAboutForm::TAboutForm(TComponent* owner) : THanForm(owner) {
  Name = L"AboutForm";
  SetBorderStyle(bsDialog);
  Position = poOwnerFormCenter;
  Font.SetName(Options.MainFont.Name.empty() ? L"MS Sans Serif" : Options.MainFont.Name);
  // A size of zero or less falls back to 9, and the result is held between 8 and 9: 12 gives 9, 7
  // gives 8.
  Font.SetSize(std::clamp(Options.MainFont.Size > 0 ? Options.MainFont.Size : 9, 8, 9));
  SetClientSize(340, 196);
  SetCaption(LoadMessageText(30001));
  ProductLbl = Label(this, L"ProductLbl", L"Velmo", 16, 36);
  InfoLbl = Label(this, L"InfoLbl", LoadMessageText(30002), 58, 18);
  VersionLbl = Label(this, L"VersionLbl", FormatMessageText(30003, {ProductVersion}), 82, 18);
  CopyLbl = Label(this, L"CopyLbl", LoadMessageText(30004), 106, 34);
  OkBtn = new THanButton(this);
  OkBtn->Name = L"OkBtn";
  OkBtn->SetCaption(LoadMessageText(1));
  OkBtn->TabStop = true;
  OkBtn->SetDefault(true);
  OkBtn->Cancel = true;
  OkBtn->ModalResult = mrOk;
  // Centred horizontally: (340 - 92) / 2 = 124.
  OkBtn->SetBounds((ClientWidth() - 92) / 2, 156, 92, 25);
  OkBtn->SetParent(this);
  TranslateForm(L"AboutForm");
  // The product's name stands out.
  const TScreenDCHandle dc(GetDC(nullptr));
  // A negative height asks for a character height in pixels: at 96 pixels per inch, MulDiv(18, 96,
  // 72) is 24, so the request is -24.
  FBigFont.reset(CreateFontW(-MulDiv(18, GetDeviceCaps(dc.get(), LOGPIXELSY), 72), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                         0, 0, Font.Name().c_str()));
  // If the font could not be made, the label keeps the form's font.
  if (FBigFont) ProductLbl->Send(WM_SETFONT, reinterpret_cast<WPARAM>(FBigFont.get()), TRUE);
  ActiveControl = OkBtn;
  OnShown = [this](TComponent*) {
    if (AboutBoxShown) AboutBoxShown(*this);
  };

}

TAboutForm::~TAboutForm() {
  // The label goes before its font.
  delete ProductLbl;
  ProductLbl = nullptr;
}

void ShowAboutBox() {
  TAboutForm form(&Application());
  form.ShowModal();
}

void InstallAboutBox() {
  RegisterFormCommand(5006, [](TQ7XForm&, TShiftState) { ShowAboutBox(); });
}
