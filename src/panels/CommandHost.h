#pragma once
// What a command asks of the window that runs it: the panel it acts on and the other one
// (their lists, their rereads, their folder trees), whether two panels are shown, a window to
// own its dialogs, help by topic, and a fresh look of the commands' states. The main form is
// the program's host; an operation never needs more of it, so a test can run one against a
// small host of its own.
#include <windows.h>

#include <string>

class TForm;
class TMFList;
class TPanelView;

class TCommandHost {
 public:
  // The panel the commands act on; null before a panel was activated.
  virtual TPanelView* ActivePanel() const = 0;
  // The other panel; with one panel shown, that panel itself.
  virtual TPanelView* OtherPanel() const = 0;
  virtual bool TwoPanels() const = 0;
  // The form that owns the commands' dialogs and message boxes.
  virtual TForm* OwnerForm() const = 0;
  // The help file at a topic (empty: its contents).
  virtual void ShowHelp(const std::wstring& topic) = 0;
  // Enables, disables and checks the commands for the active panel again.
  virtual void UpdateCommandStates() = 0;

  // The two panels' lists (null where there is no panel), and the owner form's window.
  TMFList* ActiveList() const;
  TMFList* OtherList() const;
  HWND OwnerWindow() const;

 protected:
  ~TCommandHost() = default;
};
