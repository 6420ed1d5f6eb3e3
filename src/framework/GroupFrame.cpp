#include "framework/GroupFrame.h"

#include "framework/Canvas.h"

void TGroupFrame::CreateParams(TCreateParams& p) {
  TControl::CreateParams(p);
  p.ClassName = L"BUTTON";
  p.SystemClass = true;
  p.Style &= ~WS_CLIPCHILDREN;
  // Sent behind the controls that stand in it, it must not paint over them.
  p.Style |= BS_GROUPBOX | WS_CLIPSIBLINGS;
}

bool TGroupFrame::WndProc(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  if (msg == WM_ERASEBKGND) {
    // The form clips its children, so nothing else paints the inside.
    RECT r;
    GetClientRect(FHandle, &r);
    const TBrushHandle brush(CreateSolidBrush(ToColorRef(Parent() ? Parent()->Color() : clBtnFace)));
    FillRect(reinterpret_cast<HDC>(wp), &r, brush.get());
    result = 1;
    return true;
  }
  return TControl::WndProc(msg, wp, lp, result);
}
