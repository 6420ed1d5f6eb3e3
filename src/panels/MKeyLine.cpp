/*
 * Draws ten equal labels for the function keys, picking one of seven text sets by shift state, and
 * reports a left press and release on the same label through OnKeyClick. SelectKeySet changes FSet
 * and repaints; Paint and MouseUp both read FSet, and -1 gives bare frames and no clicks.
 */
#include "panels/MKeyLine.h"

#include <algorithm>

TMKeyLine::TMKeyLine(TComponent* owner) : TCustomControl(owner) {
  FHeight = 20;
  Colors = {clBtnFace, clBtnText, RGBColor(0, 0, 0xFF), clBtnFace, clBtnFace, clBtnFace, RGBColor(0, 0x80, 0), clBlack};
  // Every set starts with LabelCount entries, the number that Paint indexes by label.
  for (auto& set : KeySets) set.assign(LabelCount, L"");
}

void TMKeyLine::SetFlat(bool flat) {
  FFlat = flat;
  Invalidate();
}

void TMKeyLine::SelectKeySet(TShiftState shift) {
  static const int sets[8] = {0, 1, 3, 6, 2, 4, 5, -1};
  // The index is the three shift bits: Shift+Ctrl is 1|4 = 5, which gives set 4, and all three
  // held (7) give -1.
  int set = sets[shift & 7];
  if (set == FSet) return;
  FSet = set;
  Invalidate();
}

void TMKeyLine::Resized() {
  TCustomControl::Resized();
  Invalidate();
}

void TMKeyLine::UpdateFromKeyboard() { SelectKeySet(KeyboardShiftState()); }

RECT TMKeyLine::LabelRect(int label) const {
  const int w = ClientWidth();
  // The edges use integer division, so the labels meet without gaps: a width of 505 puts label 1
  // at 0..50 and label 2 at 50..101.
  return RECT{(label - 1) * w / LabelCount, 0, label * w / LabelCount, ClientHeight()};
}

int TMKeyLine::LabelAt(int x) const {
  for (int i = 1; i <= LabelCount; ++i) {
    RECT r = LabelRect(i);
    if (x >= r.left && x < r.right) return i;
  }
  return 0;
}

void TMKeyLine::MouseDown(TMouseButton button, TShiftState, int x, int) {
  if (button == mbLeft) FPressed = LabelAt(x);
}

void TMKeyLine::MouseUp(TMouseButton button, TShiftState, int x, int y) {
  if (button != mbLeft) return;
  // A release above or below the line counts as no label, so the click is dropped.
  int label = y >= 0 && y < ClientHeight() ? LabelAt(x) : 0;
  bool same = label != 0 && label == FPressed;
  FPressed = 0;
  if (!same || FSet < 0) return;
  ClickedSet = FSet;
  ClickedLabel = label;
  if (OnKeyClick) OnKeyClick(this);
}

void TMKeyLine::Paint(TCanvas& canvas) {
  RECT all = ClientRect();
  const bool shifted = FSet == 1 || FSet == 2 || FSet == 4;
  canvas.FillRect(all, FSet == 3 || FSet == 5 || FSet == 6 ? Colors[kcAltBack] : shifted ? Colors[kcShiftBack] : Colors[kcBack]);
  canvas.Font = Font;
  for (int i = 1; i <= LabelCount; ++i) {
    RECT r = LabelRect(i);
    RECT frame = r;
    if (!FFlat) canvas.Frame3D(frame, clBtnShadow, clBtnHighlight, 1);
    if (FSet < 0) continue;
    std::wstring text = KeySets[static_cast<size_t>(FSet)][static_cast<size_t>(i - 1)];
    std::wstring key = std::to_wstring(i);
    int keyWidth = 17;
    if (NamedKeys) {
      // With NamedKeys, "F2 Open" splits into the key "F2" and the text "Open"; a text without a
      // blank is all key and no text.
      const size_t blank = text.find(L' ');
      key = text.substr(0, blank);
      text = blank == std::wstring::npos ? L"" : text.substr(blank + 1);
      keyWidth = key.empty() ? 0 : canvas.TextWidth(key) + 4;
    }
    RECT k{r.left + 3, r.top, std::min<LONG>(r.left + 3 + keyWidth, r.right - 2), r.bottom};
    canvas.Font.SetColor(Colors[kcKey]);
    canvas.DrawText(key, k, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    RECT t{k.right, r.top, r.right - 2, r.bottom};
    canvas.Font.SetColor(Colors[kcText]);
    canvas.DrawText(text, t, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
}
