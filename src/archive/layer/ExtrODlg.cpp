/*
 * Builds the extract dialog's controls in code at fixed client coordinates, names them and wires
 * their events. The four checkboxes start from the shared Options. OK writes them back before
 * closing with mrOk, while Cancel closes through its ModalResult alone and leaves Options as they
 * were. When the form is shown, the font and the translation are applied, and the password echo
 * and the path controls are brought in line with their boxes.
 */
#include "archive/layer/ExtrODlg.h"

#include "archive/layer/ArcDlgKit.h"
#include "fileops/frmTgt.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"

TExtractForm::TExtractForm(TComponent* owner) : THanForm(owner) {
  Name = L"ExtractForm";
  SetBorderStyle(bsSingle);
  Position = poOwnerFormCenter;
  KeyPreview = true;
  SetClientSize(430, 200);
  SetCaption(LoadMessageText(30201));
  using namespace arcdlg;
  // This box governs whether the path combo and the folder button are shown, through
  // ExtrThisClick.
  ExtrThis = Check(this, LoadMessageText(30205), 12, 10, 300);
  PathCombo = new TComboBox(this);
  PathCombo->TabStop = true;
  PathCombo->DropDownCount = 12;
  Place(this, PathCombo, 12, 31, 320, 21);
  McdBtn = Button(this, LoadMessageText(30103), 338, 30, 80, 23);
  Bevel1 = new TRenSysControl(this, L"STATIC", SS_ETCHEDHORZ);
  Place(this, Bevel1, 12, 62, 406, 2);
  OptionGrp = Group(this, L"", 12, 68, 406, 92);
  SpecLbl = Label(this, LoadMessageText(30206), 24, 86, 140);
  SpecEdit = new TEdit(this);
  SpecEdit->TabStop = true;
  Place(this, SpecEdit, 166, 82, 242, 21);
  PassWordLbl = Label(this, LoadMessageText(30202), 24, 112, 140);
  PassEdit = new TEdit(this);
  PassEdit->TabStop = true;
  Place(this, PassEdit, 166, 108, 242, 21);
  FullPath = Check(this, LoadMessageText(30203), 24, 136, 190);
  OverWriteAll = Check(this, LoadMessageText(30204), 218, 136, 190);
  ShowPassChar = Check(this, LoadMessageText(30112), 12, 170, 210);
  OkBtn = Button(this, LoadMessageText(1), 232, 166, 90, 25);
  OkBtn->SetDefault(true);
  CancelBtn = Button(this, LoadMessageText(2), 328, 166, 90, 25);
  CancelBtn->Cancel = true;
  CancelBtn->ModalResult = mrCancel;
  SpecEdit->SetText(L"*.*");

  const struct {
    TComponent* C;
    const wchar_t* N;
  } names[] = {{McdBtn, L"McdBtn"},         {OptionGrp, L"OptionGrp"},   {PassWordLbl, L"PassWordLbl"},
               {FullPath, L"FullPath"},     {OverWriteAll, L"OverWriteAll"}, {OkBtn, L"OkBtn"},
               {CancelBtn, L"CancelBtn"},   {ExtrThis, L"ExtrThis"},     {SpecLbl, L"SpecLbl"},
               {SpecEdit, L"SpecEdit"},     {PassEdit, L"PassEdit"},     {ShowPassChar, L"ShowPassChar"},
               {Bevel1, L"Bevel1"},         {PathCombo, L"PathCombo"}};
  // The names are set after creation, so FormShow's TranslateForm(L"ExtractForm") meets every
  // control under its name.
  for (const auto& n : names) n.C->Name = n.N;

  McdBtn->OnClick = [this](TComponent*) { McdBtnClick(); };
  OkBtn->OnClick = [this](TComponent*) { OkBtnClick(); };
  // Only BN_CLICKED reacts; the box's other notifications are ignored.
  ExtrThis->OnCommand = [this](WORD code) {
    if (code == BN_CLICKED) ExtrThisClick();
  };
  ShowPassChar->OnCommand = [this](WORD code) {
    if (code == BN_CLICKED) ShowPassCharClick();
  };
  OnKeyDown = [this](TComponent*, WORD& key, TShiftState shift) {
    // With any modifier held the key is left alone. Setting key to 0 consumes it, and F10 acts
    // only while the folder button is visible.
    if (shift & (ssShift | ssAlt | ssCtrl)) return;
    if (key == VK_F1) {
      key = 0;
      ShowHelpFile(Handle(), ProgramHelpFile(), L"repress");
      return;
    }
    if (key == VK_F10 && McdBtn->Visible()) {
      key = 0;
      McdBtnClick();
    }
  };
  OnShow = [this](TComponent*) {
    // The option frame under the controls standing in it, now that their windows exist.
    OptionGrp->SendToBack();
    // The frame goes behind the controls it holds only here, since their windows exist only once
    // the form is shown.
    FormShow();
  };
  // The settings' choices; the caller may change them before showing the dialog.
  SetChecked(ExtrThis, Options.PathEnable);
  SetChecked(FullPath, Options.FullPath);
  SetChecked(OverWriteAll, Options.OverWrite);
  SetChecked(ShowPassChar, Options.ShowPWD);
  ActiveControl = PathCombo;
}

bool TExtractForm::Checked(const TRenSysControl* box) const { return arcdlg::Checked(box); }
void TExtractForm::SetChecked(TRenSysControl* box, bool on) { arcdlg::SetChecked(box, on); }

void TExtractForm::FormShow() {
  arcdlg::ApplyMainFont(this);
  TranslateForm(L"ExtractForm");
  // Running both handlers once makes the password echo and the path controls match the boxes as
  // set in the constructor or changed by the caller.
  ShowPassCharClick();
  ExtrThisClick();
}

void TExtractForm::ExtrThisClick() {
  const bool on = Checked(ExtrThis);
  PathCombo->SetVisible(on);
  McdBtn->SetVisible(on);
  // Focus moves to the path combo only when the checkbox itself holds it.
  if (on && ExtrThis->HandleAllocated() && GetFocus() == ExtrThis->Handle()) PathCombo->SetFocus();
}

void TExtractForm::ShowPassCharClick() { arcdlg::ShowPassword(PassEdit, Checked(ShowPassChar)); }

void TExtractForm::McdBtnClick() {
  // Also guards calls made while the button is hidden, and the case where no chooser was supplied.
  // An empty answer leaves the path text unchanged.
  if (!McdBtn->Visible() || !TargetFolderChooser) return;
  std::wstring chosen = TargetFolderChooser(PathCombo->Text(), LoadMessageText(30213));
  if (chosen.empty()) return;
  PathCombo->SetText(chosen);
  PathCombo->SelectAll();
  PathCombo->SetFocus();
}

void TExtractForm::OkBtnClick() {
  // Options change only here, so a cancelled dialog never alters the settings.
  Options.PathEnable = Checked(ExtrThis);
  Options.FullPath = Checked(FullPath);
  Options.OverWrite = Checked(OverWriteAll);
  Options.ShowPWD = Checked(ShowPassChar);
  SetModalResult(mrOk);
}
