/*
 * The compress dialog: the constructor lays out and names its controls by hand and wires their
 * events, and FormCreate then fills the lists from the archive-name history and message texts and
 * restores the saved type and method. Editing the name's extension selects the matching type,
 * choosing a type rewrites the extension, and UpdateTypeControls enables the volume and password
 * controls the selected type allows. OK refuses a volume size that ParseVolumeSize rejects and
 * otherwise writes every choice back to Options. The free functions map extensions to type
 * positions and read volume-size text.
 */
#include "archive/layer/AddODlg.h"

#include <climits>

#include "archive/layer/ArcDlgKit.h"
#include "fileops/frmTgt.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "framework/TextCompare.h"

// Positions in this table are what Options.AddType stores and what UpdateTypeControls tests by
// range, so reordering it changes both.
const wchar_t* const AddFormTypeNames[10] = {L"ZIP", L"LZH", L"CAB", L"ACE", L"RAR", L"ARJ", L"BH", L"JAR", L"GZ", L"TAR"};

int AddFormTypeOfExtension(const std::wstring& ext) {
  // TGZ and TAZ are not in the table, so they are matched first: "TGZ" gives 8 (GZ). Matching is
  // exact, so "tgz" gives -1 and callers upper-case first.
  if (ext == L"TGZ" || ext == L"TAZ") return 8;
  for (int i = 0; i < 10; ++i)
    if (ext == AddFormTypeNames[i]) return i;
  return -1;
}

namespace {
// The extension of a name without its dot; empty when it has none.
std::wstring ExtensionOf(const std::wstring& name) {
  // A dot before the last separator belongs to a folder: "C:\a.b\file" has its dot at 4 and its
  // separator at 6, so the result is empty. "file." yields an empty extension.
  size_t slash = name.find_last_of(L"\\/:");
  size_t dot = name.find_last_of(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return L"";
  return name.substr(dot + 1);
}
std::wstring WithExtension(const std::wstring& name, const std::wstring& ext) {
  size_t slash = name.find_last_of(L"\\/:");
  size_t dot = name.find_last_of(L'.');
  // An existing extension is replaced and a missing one appended: "arc.zip" with "lzh" gives
  // "arc.lzh", and "d.x\arc" gives "d.x\arc.lzh".
  std::wstring base = (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) ? name : name.substr(0, dot);
  return base + L"." + ext;
}
}  // namespace

int ParseVolumeSize(const std::wstring& text, const std::wstring& noneItem, bool& valid) {
  const std::wstring s = RemoveSpaces(text);
  // The none item matches case-insensitively either with spaces removed or exactly as typed, and
  // means size 0.
  if (SameTextI(s, RemoveSpaces(noneItem)) || SameTextI(text, noneItem)) {
    valid = true;
    return 0;
  }
  valid = true;
  std::wstring digits;
  int64_t unit = 1;
  // Digits are collected wherever they stand, "K" sets the unit to 1 and "M" to 1000 (the last one
  // wins), and commas and "B" are skipped. Any other character marks the text invalid, but the
  // scan goes on. "1,440 KB" gives 1440; "2M" gives 2000.
  for (wchar_t ch : s) {
    wchar_t up = static_cast<wchar_t>(towupper(ch));
    if (up >= L'0' && up <= L'9') {
      digits += up;
    } else if (up == L'K') {
      unit = 1;
    } else if (up == L'M') {
      unit = 1000;
    } else if (up != L',' && up != L'B') {
      valid = false;
    }
  }
  // A size that does not parse or does not fit is refused, never wrapped.
  if (digits.empty()) valid = false;
  int64_t value = 0;
  for (wchar_t d : digits) {
    value = value * 10 + (d - L'0');
    // The check runs after each digit in 64-bit arithmetic, so a long digit string stops before
    // the product can overflow.
    if (value * unit > INT32_MAX) {
      valid = false;
      return 0;
    }
  }
  // Text that failed the scan still returns 0 here, even if its digits fit.
  return valid ? static_cast<int>(value * unit) : 0;
}

TAddForm::TAddForm(TComponent* owner) : THanForm(owner) {
  Name = L"AddForm";
  SetBorderStyle(bsSingle);
  Position = poOwnerFormCenter;
  KeyPreview = true;
  SetClientSize(430, 232);
  SetCaption(LoadMessageText(30101));
  using namespace arcdlg;
  InfoLbl = Label(this, LoadMessageText(30102), 12, 10, 300);
  NameCombo = new TComboBox(this);
  NameCombo->TabStop = true;
  NameCombo->DropDownCount = 12;
  Place(this, NameCombo, 12, 27, 320, 21);
  MCDBtn = Button(this, LoadMessageText(30103), 338, 26, 80, 23);
  OptionGrp = Group(this, L"", 12, 56, 406, 132);
  ArchiveTypeLabel = Label(this, LoadMessageText(30106), 24, 74, 90);
  ArcTypeCombo = List(this, 116, 70, 90);
  ArcModeLabel = Label(this, LoadMessageText(30107), 218, 74, 90);
  ArcModeCombo = List(this, 310, 70, 98);
  VolumnSizeLabel = Label(this, LoadMessageText(30108), 24, 104, 90);
  VolumnSizeCombo = new TComboBox(this);
  VolumnSizeCombo->TabStop = true;
  Place(this, VolumnSizeCombo, 116, 100, 90, 21);
  PassWdLbl = Label(this, LoadMessageText(30109), 218, 104, 90);
  PassEdit = new TEdit(this);
  PassEdit->TabStop = true;
  Place(this, PassEdit, 310, 100, 98, 21);
  FullPathCheck = Check(this, LoadMessageText(30104), 24, 132, 180);
  AddSubFolderCheck = Check(this, LoadMessageText(30113), 218, 132, 190);
  MoveCheck = Check(this, LoadMessageText(30105), 24, 158, 180);
  ShowPassChar = Check(this, LoadMessageText(30112), 218, 158, 190);
  OkBtn = Button(this, LoadMessageText(1), 232, 198, 90, 25);
  OkBtn->SetDefault(true);
  CancelBtn = Button(this, LoadMessageText(2), 328, 198, 90, 25);
  CancelBtn->Cancel = true;
  CancelBtn->ModalResult = mrCancel;

  const struct {
    TComponent* C;
    const wchar_t* N;
  } names[] = {{InfoLbl, L"InfoLbl"},
               {MCDBtn, L"MCDBtn"},
               {OptionGrp, L"OptionGrp"},
               {OkBtn, L"OkBtn"},
               {CancelBtn, L"CancelBtn"},
               {FullPathCheck, L"FullPathCheck"},
               {MoveCheck, L"MoveCheck"},
               {NameCombo, L"NameCombo"},
               {ArchiveTypeLabel, L"ArchiveTypeLabel"},
               {ArcTypeCombo, L"ArcTypeCombo"},
               {ArcModeLabel, L"ArcModeLabel"},
               {ArcModeCombo, L"ArcModeCombo"},
               {VolumnSizeLabel, L"VolumnSizeLabel"},
               {VolumnSizeCombo, L"VolumnSizeCombo"},
               {PassEdit, L"PassEdit"},
               {PassWdLbl, L"PassWdLbl"},
               {ShowPassChar, L"ShowPassChar"},
               {AddSubFolderCheck, L"AddSubFolderCheck"}};
  // Every control gets the name listed beside it before FormCreate runs at the end of the
  // constructor.
  for (const auto& n : names) n.C->Name = n.N;

  MCDBtn->OnClick = [this](TComponent*) { McdBtnClick(); };
  OkBtn->OnClick = [this](TComponent*) { OkBtnClick(); };
  NameCombo->OnChange = [this](TComponent*) { NameComboChange(); };
  ArcTypeCombo->OnCommand = [this](WORD code) {
    if (code == CBN_SELCHANGE) ArcTypeComboChange();
  };
  ShowPassChar->OnCommand = [this](WORD code) {
    if (code == BN_CLICKED) ShowPassCharClick();
  };
  // With Shift, Alt or Ctrl held, keys pass through. F1 and F10 are consumed by zeroing key, and
  // F10 acts as the folder button.
  OnKeyDown = [this](TComponent*, WORD& key, TShiftState shift) {
    if (shift & (ssShift | ssAlt | ssCtrl)) return;
    if (key == VK_F1) {
      key = 0;
      ShowHelpFile(Handle(), ProgramHelpFile(), L"press");
      return;
    }
    if (key == VK_F10) {
      key = 0;
      McdBtnClick();
    }
  };
  OnShow = [this](TComponent*) {
    // The option frame under the controls standing in it, now that their windows exist.
    OptionGrp->SendToBack();
    FormShow();
  };
  // The lists are filled during construction, before the form is ever shown.
  FormCreate();
}

bool TAddForm::Checked(const TRenSysControl* box) const { return arcdlg::Checked(box); }
void TAddForm::SetChecked(TRenSysControl* box, bool on) { arcdlg::SetChecked(box, on); }
int TAddForm::TypeIndex() const { return arcdlg::ItemIndex(ArcTypeCombo); }
int TAddForm::MethodIndex() const { return arcdlg::ItemIndex(ArcModeCombo); }

void TAddForm::FormCreate() {
  arcdlg::ApplyMainFont(this);
  TranslateForm(L"AddForm");
  TStringList history;
  for (const std::wstring& h : Options.History(hkARCNAME)) history.Add(h);
  NameCombo->SetItems(history);
  for (const wchar_t* t : AddFormTypeNames) arcdlg::AddItem(ArcTypeCombo, t);
  // Each caption is split again on commas, and its pieces are added in order, so an item's
  // position is the method number saved in Options.AddMethod.
  for (const std::wstring& m : SplitButtonCaptions(LoadMessageText(30110))) {
    // The list is comma-separated.
    size_t start = 0;
    for (size_t i = 0; i <= m.size(); ++i)
      if (i == m.size() || m[i] == L',') {
        arcdlg::AddItem(ArcModeCombo, m.substr(start, i - start));
        start = i + 1;
      }
  }
  TStringList volumes;
  {
    std::wstring v = LoadMessageText(30111);
    size_t start = 0;
    // Running to i == size emits the last piece. "a,,b" yields an empty middle item, and an empty
    // text yields one empty item.
    for (size_t i = 0; i <= v.size(); ++i)
      if (i == v.size() || v[i] == L',') {
        volumes.Add(v.substr(start, i - start));
        start = i + 1;
      }
  }
  VolumnSizeCombo->SetItems(volumes);
  if (Options.AddType > 9 || Options.AddType < 0) Options.AddType = 0;
  arcdlg::SetItemIndex(ArcTypeCombo, Options.AddType);
  // Item 0 is shown first because VolumeSizeValid and GetVolumeSize treat it as the none item.
  if (volumes.Count() > 0) VolumnSizeCombo->SetText(volumes[0]);
  // An extension already in the name box overrides the stored type.
  std::wstring ext = UpperCase(ExtensionOf(NameCombo->Text()));
  for (int i = 0; i < 10 && !ext.empty(); ++i)
    if (ext == AddFormTypeNames[i]) arcdlg::SetItemIndex(ArcTypeCombo, i);
  if (Options.AddMethod > 4 || Options.AddMethod < 0) Options.AddMethod = 1;
  arcdlg::SetItemIndex(ArcModeCombo, Options.AddMethod);
  SetChecked(FullPathCheck, true);
  SetChecked(MoveCheck, false);
  SetChecked(AddSubFolderCheck, Options.SubFolder);
  SetChecked(ShowPassChar, Options.ShowPWD);
  arcdlg::ShowPassword(PassEdit, Options.ShowPWD);
  // The selected type's extension is appended in lower case. With name "backup" and ZIP it becomes
  // "backup.zip"; max guards an unselected list (-1).
  NameCombo->SetText(NameCombo->Text() + L"." + LowerCase(AddFormTypeNames[std::max(0, TypeIndex())]));
  UpdateTypeControls();
  ActiveControl = NameCombo;
}

void TAddForm::UpdateTypeControls() {
  const int t = TypeIndex();
  // Volumes are allowed for positions 3..5; passwords for 0 and 3..7.
  const bool volume = t >= 3 && t <= 5;
  const bool password = t == 0 || (t >= 3 && t <= 7);
  VolumnSizeCombo->SetEnabled(volume);
  VolumnSizeLabel->SetEnabled(volume);
  PassEdit->SetEnabled(password);
  PassWdLbl->SetEnabled(password);
  ShowPassChar->SetEnabled(password);
  // Clearing the box means a password typed for an earlier type does not stay in a disabled box.
  if (!password) PassEdit->SetText(L"");
}

void TAddForm::NameComboChange() {
  std::wstring ext = UpperCase(Trim(ExtensionOf(NameCombo->Text())));
  // Names with no extension or an unknown one leave the type as it is.
  if (ext.empty()) return;
  const int i = AddFormTypeOfExtension(ext);
  if (i < 0) return;
  if (TypeIndex() != i) arcdlg::SetItemIndex(ArcTypeCombo, i);
  UpdateTypeControls();
}

void TAddForm::ArcTypeComboChange() {
  const std::wstring name = NameCombo->Text();
  const int t = TypeIndex();
  // An empty name stays empty rather than becoming a bare extension.
  if (!name.empty() && t >= 0) NameCombo->SetText(WithExtension(name, LowerCase(AddFormTypeNames[t])));
  UpdateTypeControls();
}

void TAddForm::ShowPassCharClick() { arcdlg::ShowPassword(PassEdit, Checked(ShowPassChar)); }

void TAddForm::McdBtnClick() {
  if (!TargetFolderChooser) return;
  const std::wstring name = NameCombo->Text();
  // Only "\" and "/" split here: "C:\out\a.zip" gives folder "C:\out\" and file "a.zip".
  size_t slash = name.find_last_of(L"\\/");
  std::wstring folder = slash == std::wstring::npos ? std::wstring() : name.substr(0, slash + 1);
  std::wstring file = slash == std::wstring::npos ? name : name.substr(slash + 1);
  std::wstring chosen = TargetFolderChooser(folder, LoadMessageText(30116));
  // An empty result (the chooser cancelled) leaves the name untouched.
  if (chosen.empty()) return;
  NameCombo->SetText(IncludeTrailingBackslash(chosen) + file);
  NameCombo->SelectAll();
  NameCombo->SetFocus();
}

bool TAddForm::VolumeSizeValid() const {
  // A disabled box always passes, whatever its text.
  if (!VolumnSizeCombo->Enabled()) return true;
  bool valid = false;
  const TStringList& items = VolumnSizeCombo->Items();
  // With no items the none text is empty, so only digit text can be valid.
  ParseVolumeSize(VolumnSizeCombo->Text(), items.Count() ? items[0] : L"", valid);
  return valid;
}

int TAddForm::GetVolumeSize() const {
  bool valid = false;
  const TStringList& items = VolumnSizeCombo->Items();
  // Parsing here ignores whether the box is enabled; none or invalid text gives 0.
  return ParseVolumeSize(VolumnSizeCombo->Text(), items.Count() ? items[0] : L"", valid);
}

void TAddForm::OkBtnClick() {
  // An invalid size keeps the dialog open with the volume box focused.
  if (!VolumeSizeValid()) {
    ShowInfo(LoadMessageText(30114));
    VolumnSizeCombo->SetFocus();
    return;
  }
  std::wstring name = Trim(NameCombo->Text());
  NameCombo->SetText(name);
  // The trimmed name is written back, and a blank name is kept out of the history.
  if (!name.empty()) Options.AddHistory(hkARCNAME, name);
  Options.AddType = TypeIndex();
  Options.AddMethod = MethodIndex();
  Options.AddPath = Checked(FullPathCheck);
  Options.MoveAfter = Checked(MoveCheck);
  Options.SubFolder = Checked(AddSubFolderCheck);
  Options.ShowPWD = Checked(ShowPassChar);
  SetModalResult(mrOk);
}

namespace arcdlg {
void ApplyMainFont(TForm* form) {
  form->Font.SetName(Options.MainFont.Name);
  // The font name is always applied; the size only when positive.
  if (Options.MainFont.Size > 0) form->Font.SetSize(Options.MainFont.Size);
}
}  // namespace arcdlg
