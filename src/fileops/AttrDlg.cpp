/*
 * Lets the user change the archive, read-only, hidden and system bits and the last-write time of
 * chosen files and folders, one item at a time or all at once. The list or folder commands fill
 * the form's item list and run it; RunOperation then takes each path, reads its current state,
 * shows it, waits for a button, builds the wanted bits from the three-state boxes and applies
 * them, entering sub-folders when asked. Errors go through one question whose "skip all" answer
 * holds for the rest of the run. Paths changed without error gather in DoneList, CR-separated, and
 * the list command takes those names out of the selection.
 */
#include "fileops/AttrDlg.h"

#include <cmath>
#include <cwctype>

#include "fileops/CopyDlg.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "framework/FolderEnum.h"
#include "framework/TextCompare.h"
#include "panels/Commands.h"
#include "panels/PanelView.h"
#include "panels/MFList.h"
#include "panels/ProcessDone.h"
#include "framework/UserFiles.h"

namespace {
// Index i here matches CurBox[i], NewBox[i] and the captions 32106+i and 32112+i.
constexpr int32_t AttrBits[4] = {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN,
                                 FILE_ATTRIBUTE_SYSTEM};
// The four bits above together; they are the bits the window shows and changes.
constexpr int32_t BaselineMask = 0x27;
constexpr int mrChangeAll = 8, mrSkip = 7;
constexpr wchar_t DateMask[] = L"!0000-!90-!90 !90:!90:!90;1;_";
// The edit's starting text, 19 characters long: the same 19 positions MergeAttrDate reads.
constexpr wchar_t DatePattern[] = L"yyyy-mm-dd hh:mm:ss";
// Where the label of the current date has its line break.
constexpr size_t LabelBreak = 10;

// The bits that SetFileAttributesW takes back as they were.
DWORD RestorableAttr(int32_t attr) {
  // Only bits that SetFileAttributesW accepts are kept, so a folder's directory bit is dropped; a
  // folder with no other bits, for example, ends as FILE_ATTRIBUTE_NORMAL, since an empty set is
  // not passed.
  DWORD a = static_cast<DWORD>(attr) & (0x27 | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                                        FILE_ATTRIBUTE_TEMPORARY);
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Whole seconds: the window shows and takes no fractions.
int64_t Seconds(TDateTime t) { return static_cast<int64_t>(std::floor(t * 86400.0 + 0.5)); }

// Takes a local date and time and gives UTC by the current time zone's rules for that date; fails
// when the value cannot be decoded or the system cannot convert it.
bool LocalToUtcFileTime(TDateTime t, FILETIME& ft) {
  int y, mo, d, h, mi, s, ms;
  if (!DecodeDateTime(t, y, mo, d, h, mi, s, ms)) return false;
  // Milliseconds become zero and the weekday is left at zero; the file time carries whole seconds
  // only.
  SYSTEMTIME local{static_cast<WORD>(y), static_cast<WORD>(mo), 0, static_cast<WORD>(d),
                   static_cast<WORD>(h), static_cast<WORD>(mi), static_cast<WORD>(s), 0};
  SYSTEMTIME utc;
  return TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) && SystemTimeToFileTime(&utc, &ft);
}

}  // namespace

// Gives "yyyy-mm-dd" and "hh:mm:ss" joined by '\n' at index 10 (LabelBreak), 19 characters in all;
// an undecodable time shows as zeros.
std::wstring AttrDateLabelText(TDateTime t) {
  int y, mo, d, h, mi, s, ms;
  if (!DecodeDateTime(t, y, mo, d, h, mi, s, ms)) y = mo = d = h = mi = s = 0;
  wchar_t buf[32];
  swprintf(buf, 32, L"%04d-%02d-%02d\n%02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

// Lays the typed text over the label position by position: a digit typed stays, anything else
// takes the label's character. With the edit left at "yyyy-mm-dd 12:30:00", the letters are
// replaced by the current date's digits, giving that date at 12:30:00. merged is filled even on
// failure, for the error message.
bool MergeAttrDate(const std::wstring& typed, const std::wstring& label, std::wstring& merged, TDateTime& result) {
  merged.clear();
  for (size_t i = 0; i < 19; ++i) {
    // Positions past the typed text count as spaces, so the label fills them.
    wchar_t c = i < typed.size() ? static_cast<wchar_t>(std::towlower(typed[i])) : L' ';
    // At the break the label holds a line break, so the typed character stays there rather than
    // putting a newline into the merged text.
    if ((c < L'0' || c > L'9') && i < label.size() && !(i == LabelBreak && (label[i] == L'\n' || label[i] == L'\r')))
      c = label[i];
    merged += c;
  }
  // Reads a fixed run of digits; any non-digit in it fails. merged always has 19 characters, so
  // these indices stay in range.
  auto field = [&](size_t from, size_t count, int& value) {
    value = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (merged[i] < L'0' || merged[i] > L'9') return false;
      value = value * 10 + (merged[i] - L'0');
    }
    return true;
  };
  // The separator positions 4, 7, 10, 13 and 16 are never checked.
  int y, mo, d, h, mi, s;
  if (!field(0, 4, y) || !field(5, 2, mo) || !field(8, 2, d) || !field(11, 2, h) || !field(14, 2, mi) ||
      !field(17, 2, s))
    return false;
  // The day is checked against its month, so day 31 in a 30-day month is refused.
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 59) return false;
  result = EncodeDateTime(y, mo, d, h, mi, s);
  return true;
}

// ---- The window ----

TAttrForm::TAttrForm(TComponent* owner) : TOperationForm(owner) {
  OperationName = LoadMessageText(32101);
  SetCaption(OperationName);
  // Fixed size in pixels, centred on the owner form.
  SetUpWindow(421, 190, poOwnerFormCenter);
  // The window's controls are laid out for a font of 9 points at the most.
  Font.SetSize(Options.MainFont.Size > 0 && Options.MainFont.Size < 9 ? Options.MainFont.Size : 9);
  KeyPreview = true;
  // With KeyPreview the form sees F1 and End before the focused control does.
  OnKeyDown = [this](TComponent*, WORD& key, TShiftState shift) { FormKeyDown(key, shift); };

  auto place = [&](TControl* c, TControl* parent, int l, int t, int w, int h) {
    c->SetBounds(l, t, w, h);
    c->SetParent(parent);
  };
  // A native BUTTON control with the given check style, always 15 pixels high.
  auto check = [&](TControl* parent, int msg, int l, int t, int w, DWORD style) {
    auto* b = new TRenSysControl(this, L"BUTTON", style | WS_TABSTOP);
    b->SetCaption(LoadMessageText(msg));
    b->TabStop = true;
    place(b, parent, l, t, w, 15);
    return b;
  };
  std::vector<TGroupFrame*> frames;
  // Each frame is remembered so it can be sent behind the controls once all of them exist.
  auto group = [&](int msg, int l, int t, int w, int h) {
    auto* g = new TGroupFrame(this);
    frames.push_back(g);
    g->SetCaption(LoadMessageText(msg));
    place(g, this, l, t, w, h);
    return g;
  };

  TargetLabel = new THanLabelEX(this);
  TargetLabel->SetBackColor(RGB(223, 239, 247));
  place(TargetLabel, this, 10, 10, 401, 17);

  // Group boxes are frames drawn behind the controls, which stand on the form itself.
  group(32105, 10, 33, 96, 116);
  // The current bits are shown only, never edited, one row every 15 pixels.
  for (int i = 0; i < 4; ++i) {
    CurBox[i] = check(this, 32106 + i, 10 + 10, 33 + 18 + 15 * i, 80, BS_AUTOCHECKBOX);
    CurBox[i]->SetEnabled(false);
  }
  // The current time on two lines; ShowAttrItem turns the '\n' into CR LF.
  CurDateLabel = new TRenSysControl(this, L"STATIC", SS_LEFT | SS_NOPREFIX);
  place(CurDateLabel, this, 10 + 10, 33 + 85, 80, 28);
  CurDateLabel->SetEnabled(false);

  group(32110, 115, 33, 296, 116);
  for (int i = 0; i < 4; ++i) {
    // Three-state boxes: grey keeps each item's own bit (see ReadNewValues); all start grey.
    NewBox[i] = check(this, 32112 + i, 115 + 10, 33 + 18 + 15 * i, 100, BS_AUTO3STATE);
    SetCheckState(NewBox[i], BST_INDETERMINATE);
  }
  GreyLabel = new TRenSysControl(this, L"STATIC", SS_LEFT | SS_NOPREFIX);
  GreyLabel->SetCaption(LoadMessageText(32111));
  place(GreyLabel, this, 115 + 10, 33 + 88, 110, 15);

  DateCheck = check(this, 32117, 115 + 135, 33 + 18, 150, BS_AUTOCHECKBOX);
  DateCheck->Hint = LoadMessageText(32116);
  DateCheck->ShowHint = true;
  // Ticking enables the date edit and moves the focus into it; unticking disables it.
  DateCheck->OnCommand = [this](WORD code) {
    if (code != BN_CLICKED) return;
    bool on = CheckState(DateCheck) == BST_CHECKED;
    DateEdit->SetEnabled(on);
    if (on) DateEdit->SetFocus();
  };
  // Starts with the pattern text, whose letters, not being digits, stand for the current date's
  // parts when merged.
  DateEdit = new TMaskEdit(this);
  DateEdit->SetEditMask(DateMask);
  DateEdit->TabStop = true;
  place(DateEdit, this, 115 + 135, 33 + 36, 146, 21);
  DateEdit->SetText(DatePattern);
  DateEdit->SetEnabled(false);
  DateEdit->Hint = FormatText(LoadMessageText(32118), {L"yyyy-mm-dd", L"hh:mm:ss"});
  DateEdit->ShowHint = true;
  // Both folder boxes stay disabled until SetHasFolders(true).
  SubFolderCheck = check(this, 32120, 115 + 135, 33 + 66, 150, BS_AUTOCHECKBOX);
  SubFolderCheck->Hint = LoadMessageText(32119);
  SubFolderCheck->ShowHint = true;
  SubFolderCheck->SetEnabled(false);
  FolderAttrCheck = check(this, 32122, 115 + 135, 33 + 84, 150, BS_AUTOCHECKBOX);
  FolderAttrCheck->Hint = LoadMessageText(32121);
  FolderAttrCheck->ShowHint = true;
  FolderAttrCheck->SetEnabled(false);

  // Each button carries a modal result; RunOperation's wait ends on any value other than mrNone.
  auto button = [&](int msg, int l, int w, int result) {
    auto* b = new THanButton(this);
    b->SetCaption(LoadMessageText(msg));
    b->ModalResult = result;
    b->TabStop = true;
    place(b, this, l, 158, w, 25);
    return b;
  };
  ChangeAllBtn = button(32102, 81, 90, mrChangeAll);
  ChangeBtn = button(32103, 176, 75, mrOk);
  ChangeBtn->SetDefault(true);
  SkipBtn = button(32104, 256, 75, mrSkip);
  CancelBtn = button(2, 336, 75, mrCancel);
  CancelBtn->Cancel = true;
  // The frames stand under the controls inside them.
  for (TGroupFrame* g : frames) g->SendToBack();
  if (HandleAllocated()) SetFormIconFromBitmapRes(Handle(), L"MAIN_TIME16");
}

int TAttrForm::CheckState(const TRenSysControl* box) { return static_cast<int>(box->Send(BM_GETCHECK)); }

void TAttrForm::SetCheckState(TRenSysControl* box, int state) { box->Send(BM_SETCHECK, static_cast<WPARAM>(state)); }

// Acts only on a change; turning folders on also ticks FolderAttrCheck, so a folder's own bits
// change by default.
void TAttrForm::SetHasFolders(bool v) {
  if (v == FHasFolders) return;
  FHasFolders = v;
  SubFolderCheck->SetEnabled(v);
  FolderAttrCheck->SetEnabled(v);
  if (v) SetCheckState(FolderAttrCheck, BST_CHECKED);
}

void TAttrForm::SetHasFiles(bool v) {
  if (v == FHasFiles) return;
  FHasFiles = v;
  if (v) DateCheck->SetEnabled(true);
}

// The key is set to zero once handled, so the focused control does not act on it too.
void TAttrForm::FormKeyDown(WORD& key, TShiftState) {
  if (key == VK_F1) {
    ShowHelpFile(Handle(), ProgramHelpFile(), L"chgattr");
    key = 0;
  } else if (key == VK_END) {
    if (ChangeAllBtn->Enabled()) ChangeAllBtn->Click();
    key = 0;
  }
}

// Cancel is not among these, so it stays usable while a run works.
void TAttrForm::EnableButtons(bool enable) {
  ChangeAllBtn->SetEnabled(enable);
  ChangeBtn->SetEnabled(enable);
  SkipBtn->SetEnabled(enable);
}

// ---- The run ----

bool TAttrForm::ReadItem(const std::wstring& path, TItemState& item) {
  // The path is read through a find call, not opened; false means the item is passed over without
  // a message.
  WIN32_FIND_DATAW fd;
  if (!FindFirstSafe(path, fd)) return false;
  item.Path = path;
  item.Attr = static_cast<int32_t>(fd.dwFileAttributes);
  item.Folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Only a folder can count as a link; links are never entered by the recursion.
  item.Link = item.Folder && TFolderEnum::IsLinkData(fd);
  // The four bits as they stand: the starting point for the wanted bits and for "nothing to
  // change".
  item.Baseline = item.Attr & BaselineMask;
  item.Time = FileTimeToLocalDateTime(fd.ftLastWriteTime);
  return true;
}

// index is -1 for files met inside a folder being entered: then no counter, percent or single-file
// set-up.
void TAttrForm::ShowAttrItem(const TItemState& item, int index) {
  TargetLabel->SetCaption(LoadMessageText(32123) + L" <P>" + item.Path + L"<>");
  for (int i = 0; i < 4; ++i) SetCheckState(CurBox[i], (item.Attr & AttrBits[i]) ? BST_CHECKED : BST_UNCHECKED);
  // With a single file, the new boxes become two-state and start from its bits, so Change with no
  // edit keeps them.
  if (index >= 0 && FItems.size() == 1 && !item.Folder) {
    // One file: its own bits to start from, and no grey.
    for (int i = 0; i < 4; ++i) {
      NewBox[i]->Send(BM_SETSTYLE, BS_AUTOCHECKBOX, TRUE);
      SetCheckState(NewBox[i], (item.Attr & AttrBits[i]) ? BST_CHECKED : BST_UNCHECKED);
    }
  }
  std::wstring label = AttrDateLabelText(item.Time);
  std::wstring shown = label;
  shown.replace(LabelBreak, 1, L"\r\n");
  CurDateLabel->SetCaption(shown);
  if (index >= 0) {
    SetCaption(OperationName + L" (" + FormatThousands(index + 1) + L"/" +
               FormatThousands(static_cast<int64_t>(FItems.size())) + L")");
    // With 3 items the percent goes 0, 50, 100; a single item gives -1.
    ShowPercent(FItems.size() > 1 ? static_cast<int>(int64_t{index} * 100 / static_cast<int64_t>(FItems.size() - 1))
                                  : -1);
  }
  // Lets the window draw and take clicks while the run keeps control.
  Pump();
}

// Ticked sets a bit, unticked clears it, grey keeps it: baseline 0x21 with hidden ticked and
// read-only unticked gives 0x22. Fails only on a date that cannot be merged.
bool TAttrForm::ReadNewValues(TItemState& item, std::wstring& merged) {
  item.Wanted = item.Baseline;
  for (int i = 0; i < 4; ++i) {
    int state = CheckState(NewBox[i]);
    if (state == BST_CHECKED) item.Wanted |= AttrBits[i];
    if (state == BST_UNCHECKED) item.Wanted &= ~AttrBits[i];
  }
  item.WantedTime = item.Time;
  if (CheckState(DateCheck) != BST_CHECKED) return true;
  std::wstring label = AttrDateLabelText(item.Time);
  return MergeAttrDate(DateEdit->Text(), label, merged, item.WantedTime);
}

// true lets the run go on: answer 0 passes this item, answer 1 also passes every later error
// without asking. Any other answer sets FCancelled and returns false.
bool TAttrForm::AskAttrError(const std::wstring& text) {
  // Whatever the answer, the item was not changed as asked: it is not done.
  FErrorPassed = true;
  if (FSkipAllErrors) return true;
  int answer = MessageBoxStd(L"", text, LoadMessageText(32124), 2, 0, 2);
  if (answer == 1) FSkipAllErrors = true;
  if (answer == 0 || answer == 1) return true;
  FCancelled = true;
  return false;
}

// false only when an error question was answered with a stop. An item with nothing to change still
// counts as changed.
bool TAttrForm::ChangeOneItem(TItemState& item) {
  const bool dated = CheckState(DateCheck) == BST_CHECKED;
  const std::wstring& path = item.Path;
  // Times compare in whole seconds, as shown in the window.
  if (item.Wanted == item.Baseline && (!dated || Seconds(item.WantedTime) == Seconds(item.Time))) {
    Changed = true;
    return true;
  }
  int32_t baseline = item.Baseline;
  if (dated) {
    FILETIME ft;
    if (!LocalToUtcFileTime(item.WantedTime, ft)) return AskAttrError(FormatText(LoadMessageText(32127), {path}));
    // The bits are first cut to archive alone, dropping read-only, so the item can be opened for
    // writing.
    if (!ufs::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE))
      return AskAttrError(FormatText(LoadMessageText(32125), {path}));
    baseline = 0;
    // A file is opened for writing, as anything that changes it; a folder through backup semantics.
    TFileHandle h(ufs::CreateFileW(path.c_str(), item.Folder ? FILE_WRITE_ATTRIBUTES : GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              item.Folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr));
    if (!h) {
      // The attributes taken off for the change come back: nothing was changed.
      ufs::SetFileAttributesW(path.c_str(), RestorableAttr(item.Attr));
      return AskAttrError(FormatText(LoadMessageText(32126), {path}));
    }
    // Only the last-write time is set; the creation and access times stay.
    BOOL ok = ufs::SetFileTime(h.get(), nullptr, nullptr, &ft);
    // The handle is closed before the bits are written again.
    h.reset();
    if (!ok) {
      ufs::SetFileAttributesW(path.c_str(), RestorableAttr(item.Attr));
      return AskAttrError(FormatText(LoadMessageText(32127), {path}));
    }
    Changed = true;
  }
  if (item.Wanted == baseline) {
    Changed = true;
    return true;
  }
  // If the bits cannot be set after a time change, the old bits come back; the new time stays.
  if (!ufs::SetFileAttributesW(path.c_str(), RestorableAttr(item.Wanted))) {
    if (dated) ufs::SetFileAttributesW(path.c_str(), RestorableAttr(item.Attr));
    return AskAttrError(FormatText(LoadMessageText(32125), {path}));
  }
  Changed = true;
  return true;
}

// Files of this folder first, then each sub-folder depth first; false stops the whole run.
bool TAttrForm::ChangeFolderRecursive(const std::wstring& folder) {
  // A folder not listed whole is not done: the error is asked, and the item stays selected.
  DWORD listError = 0;
  std::vector<TFolderEntry> entries = ListFolderEntries(folder, &listError);
  if (listError) return AskAttrError(ErrorText(folder, listError));
  std::wstring prefix = IncludeTrailingBackslash(folder);
  for (const TFolderEntry& e : entries) {
    // The first pass changes only files; folders wait for the second pass.
    if (e.Attr & (FILE_ATTRIBUTE_DIRECTORY | 0x08)) continue;
    Pump();
    // A Cancel press is picked up between files.
    if (FModalResult == mrCancel) return false;
    if (EntryNameRefused(prefix + e.Name)) {
      if (!AskAttrError(ErrorText(prefix + e.Name, ERROR_INVALID_NAME))) return false;
      continue;
    }
    TItemState file;
    // An entry that cannot be read is passed over without a question.
    if (!ReadItem(prefix + e.Name, file)) continue;
    ShowAttrItem(file, -1);
    std::wstring merged;
    if (!ReadNewValues(file, merged)) {
      if (!AskAttrError(FormatText(LoadMessageText(32128), {merged}))) return false;
      continue;
    }
    if (!ChangeOneItem(file)) return false;
  }
  for (const TFolderEntry& e : entries) {
    // Sub-folders keep their own attributes and times; links are not entered.
    if (!e.IsFolder() || e.IsLink()) continue;
    if (EntryNameRefused(prefix + e.Name)) {
      if (!AskAttrError(ErrorText(prefix + e.Name, ERROR_INVALID_NAME))) return false;
      continue;
    }
    if (!ChangeFolderRecursive(prefix + e.Name)) return false;
  }
  return true;
}

// Each item is asked about until it is skipped, changed or cancelled; a date that cannot be merged
// asks the same item again.
void TAttrForm::RunOperation() {
  EnableButtons(true);
  BeginTitle();
  ResetRunState();
  Changed = false;
  DoneList.clear();
  FChangeAll = FSkipAllErrors = FCancelled = false;
  bool stop = false;
  for (size_t index = 0; index < FItems.size() && !stop; ++index) {
    TItemState item;
    // Reset per item: an error passed over anywhere in it keeps the item out of DoneList.
    FErrorPassed = false;
    if (EntryNameRefused(FItems[index])) {
      // Every call would read and change the entry this name reads as, never this one.
      if (!AskAttrError(ErrorText(FItems[index], ERROR_INVALID_NAME))) stop = true;
      continue;
    }
    // An item that cannot be read is neither asked nor listed as done.
    if (!ReadItem(FItems[index], item)) continue;
    for (;;) {
      if (!FChangeAll) {
        // Ready for a button before the item is shown: a press while it is drawn counts.
        FModalResult = mrNone;
        EnableButtons(true);
      }
      ShowAttrItem(item, static_cast<int>(index));
      int answer = mrOk;
      if (!FChangeAll) {
        if (OnWaitItem) OnWaitItem(*this);
        // WaitMessage sleeps until the next message; a hidden window counts as Cancel, so the loop
        // cannot wait forever.
        while (FModalResult == mrNone) {
          Pump();
          if (FModalResult != mrNone) break;
          if (!IsWindowVisible(FHandle)) FModalResult = mrCancel;
          else WaitMessage();
        }
        answer = FModalResult;
        EnableButtons(false);
        // From here on no item waits for a button and every one takes the boxes as they now stand.
        if (answer == mrChangeAll) FChangeAll = true;
      } else if (FModalResult == mrCancel) {
        answer = mrCancel;
      }
      if (answer == mrCancel) {
        stop = true;
        break;
      }
      if (answer == mrSkip) break;
      std::wstring merged;
      if (!ReadNewValues(item, merged)) {
        ShowErrorBox(FormatText(LoadMessageText(32128), {merged}));
        // The same item is asked again, also in a Change all run.
        FChangeAll = false;
        continue;
      }
      bool ok = true;
      // A folder's own bits change only when FolderAttrCheck is ticked; its contents only when
      // SubFolderCheck is ticked and it is no link.
      if (item.Folder) {
        if (CheckState(FolderAttrCheck) == BST_CHECKED) ok = ChangeOneItem(item);
        if (ok && !item.Link && CheckState(SubFolderCheck) == BST_CHECKED) ok = ChangeFolderRecursive(item.Path);
      } else {
        ok = ChangeOneItem(item);
      }
      if (!ok || FCancelled) {
        stop = true;
      } else if (!FErrorPassed) {
        // An item with an error passed over stays selected: it was not changed.
        if (!DoneList.empty()) DoneList += L'\r';
        DoneList += item.Path;
      }
      break;
    }
  }
  // A stop that no button caused still leaves Cancel as the form's result.
  if (stop && FModalResult == mrNone) FModalResult = mrCancel;
  FItems.clear();
  EndTitle();
}

// ---- The command ----

bool ChangeListAttributes(TMFList& list, const std::function<void(TAttrForm& form)>& onWaitItem) {
  // Lists showing an archive's contents are refused: the items are not files on disk.
  std::vector<int> picked = ItemsToProcess(list);
  if (picked.empty() || !list.ArcFileName.empty()) return false;
  std::wstring folder = IncludeTrailingBackslash(list.Path);
  TAttrForm form(nullptr);
  form.OnWaitItem = onWaitItem;
  form.ClearItems();
  for (int index : picked) {
    const TFileBoxItem& item = *list.GetItem(index);
    form.AddItem(folder + list.ItemName(index));
    // Whether any folder or file is among the items enables the matching boxes.
    if (item.Kind == ikFolder)
      form.SetHasFolders(true);
    else
      form.SetHasFiles(true);
  }
  form.Execute();
  // The items done leave the selection.
  std::wstring names;
  size_t from = 0;
  // Splits DoneList on CR and keeps the file-name parts: "C:\a\x\rC:\a\y" gives "x" and "y".
  while (from < form.DoneList.size()) {
    size_t cr = form.DoneList.find(L'\r', from);
    if (cr == std::wstring::npos) cr = form.DoneList.size();
    if (!names.empty()) names += L'\r';
    names += PathFilePart(form.DoneList.substr(from, cr - from));
    from = cr + 1;
  }
  TProcessDoneUnSelect unselect;
  unselect.FileList = &list;
  unselect.LoadNames(names);
  unselect.Execute();
  return form.Changed;
}

// A drive root or a folder that does not exist is refused; the trailing backslash is removed
// first.
bool ChangeFolderAttributes(const std::wstring& folderPath, const std::function<void(TAttrForm& form)>& onWaitItem) {
  const std::wstring path = ExcludeTrailingBackslash(folderPath);
  if (path.empty() || IsPathRoot(folderPath) || !FolderExists(path)) return false;
  TAttrForm form(nullptr);
  form.OnWaitItem = onWaitItem;
  form.ClearItems();
  form.AddItem(path);
  form.SetHasFolders(true);
  form.Execute();
  return form.Changed;
}

void InstallAttrCommand() {
  // An archive list only beeps. After the run the active panel is reread when something changed,
  // else only redrawn; the other panel is reread only on a change.
  RegisterCommand(1006, [](TCommandHost& form, TShiftState) {
    TMFList* list = form.ActiveList();
    if (!list) return;
    if (!list->ArcFileName.empty()) {
      MessageBeep(MB_OK);
      return;
    }
    bool changed = ChangeListAttributes(*list);
    if (TPanelView* p = form.ActivePanel()) changed ? p->Reread() : p->Invalidate();
    if (TPanelView* p = form.OtherPanel(); p && changed) p->Reread();
  });
}
