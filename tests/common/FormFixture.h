#pragma once
// The main form with its two panels on two scratch folders, the module started as the program
// does and the commands of the later subsystems installed.
#ifdef _WIN32
#include <memory>
#include <string>

#include "common/TestUtil.h"
#include "mainwin/Main.h"
#include "panels/Commands.h"

// Keeps the command table as it was before a fixture installs handlers, and puts it back
// after: put it before the fixture among the bases.
struct TCommandTableKeeper {
  std::vector<TCommandRow> Saved = CommandTable();
  ~TCommandTableKeeper() { CommandTable() = Saved; }
};

// The main form made, shown and activated as the program does it, returned once its start-up
// is done. The settings and the module are loaded before, the commands a test needs installed.
std::unique_ptr<TQ7XForm> ShowMainForm();

struct TFormFixture {
  TTempDir Dir;
  std::wstring Left, Right;
  std::wstring OldProgramFolder;
  std::unique_ptr<TQ7XForm> Form;
  TFormFixture();
  ~TFormFixture();
  // The panel showing the folder.
  TPanelView* Panel(const std::wstring& path);
  // A key on the panel, through the main form's key dispatcher.
  void Key(TPanelView* p, WORD key, TShiftState shift);
  void Focus(TPanelView* p, const std::wstring& name);
};
#endif
