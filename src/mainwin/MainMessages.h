#pragma once
// Messages to the main form. The first parameter is the sending panel's number, 1 or 2.
#include <windows.h>

#include "panels/MFList.h"  // WM_REREADOTHER, WM_LOADPANELTREE, WM_DUPHEADERSIZE, WM_DUPTREESIZE: sent by the panels
#include "panels/PanelView.h"  // WM_PANELTREE

constexpr UINT WM_SHOWSETUP = WM_APP + 4;       // run the options dialog (posted)
constexpr UINT WM_SYNCDRIVEBAR = WM_APP + 7;    // drive bar moved
// Posted when the form is first shown: the keyboard goes to the active panel once the window
// is on the screen (a hidden window's list cannot take it, and showing an already active
// window does not give the focus again).
constexpr UINT WM_FOCUSACTIVEPANEL = WM_APP + 8;
constexpr UINT WM_SHELLNOTIFY = WM_USER + 2;    // the shell's change notifications
// The update check's worker reports its answer (lParam: the answer, owned by the receiver).
constexpr UINT WM_UPDATECHECKED = WM_APP + 20;
