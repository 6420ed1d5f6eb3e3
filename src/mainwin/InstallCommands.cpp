// Every subsystem wires its commands into the one command table; the program and the tests
// that need the program's real command states start them here, in one order.
#include <windows.h>
#include <winnetwk.h>

#include "archive/layer/ArcCommands.h"
#include "fileops/AttrDlg.h"
#include "fileops/CopyDlg.h"
#include "fileops/DelDlg.h"
#include "fileops/ShellNew.h"
#include "fileops/frmSplit.h"
#include "foldermgr/MCDBox.h"
#include "foldermgr/MFldTree.h"
#include "mainwin/CmdLine.h"
#include "mainwin/DropCmd.h"
#include "mainwin/FavouriteCmd.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "mainwin/MUpDate.h"
#include "mainwin/Main.h"
#include "mainwin/MainMessages.h"
#include "mainwin/Setup.h"
#include "mainwin/SmallCommands.h"
#include "mainwin/TreeCommands.h"
#include "panels/Commands.h"
#include "panels/MFList.h"

namespace {
// The list counts as active only when the form has one and no folder tree is set to take commands,
// so back and forward act only on the list's history.
bool ListActive(TQ7XForm& f) { return f.ActiveList() && !CommandTree(f); }
}  // namespace

void RegisterFormCommand(int tag, std::function<void(TQ7XForm& form, TShiftState shift)> run,
                         std::function<bool(TQ7XForm& form)> enabled) {
  // Commands run only when AsMainForm turns the host into the main form; otherwise the call does
  // nothing. With no enabled test the row gets an empty TCommandTest. With a test, any host that
  // is not the main form reports the command as disabled.
  RegisterCommand(
      tag,
      [run = std::move(run)](TCommandHost& host, TShiftState shift) {
        if (TQ7XForm* form = AsMainForm(host)) run(*form, shift);
      },
      enabled ? TCommandTest([enabled = std::move(enabled)](TCommandHost& host) {
        TQ7XForm* form = AsMainForm(host);
        return form && enabled(*form);
      })
              : TCommandTest());
}

void InstallFormCommands() {
  // Delete asks before anything goes for good; the form's delete handler does the rest.
  RegisterFormCommand(1003, [](TQ7XForm& f, TShiftState shift) {
    // Shift, or the setting that skips the recycle bin, makes the deletion permanent. Only then is
    // the user asked, and a No ends the command with nothing deleted.
    const bool permanent = (shift & ssShift) != 0 || Options.NotUseRecycled;
    if (permanent && !AskYesNo(LoadMessageText(10803), false)) return;
    if (f.DeleteHandler)
      f.DeleteHandler(permanent);
    else
      CommandNotBuilt(1003);
  });
  RegisterFormCommand(1004, [](TQ7XForm& f, TShiftState shift) {
    if (TPanelView* p = f.ActivePanel()) f.RenamePanelItems(p, (shift & ssCtrl) != 0);
  });
  RegisterFormCommand(1999, [](TQ7XForm& f, TShiftState) { f.Close(); });
  RegisterFormCommand(6201, [](TQ7XForm& f, TShiftState) {
    // The system's network dialog maps a drive; the drive bars, trees and drive lists are
    // refreshed whatever the user chose. The disconnect command below works the same way.
    WNetConnectionDialog(f.Handle(), RESOURCETYPE_DISK);
    f.RefreshDrives();
  });
  RegisterFormCommand(6202, [](TQ7XForm& f, TShiftState) {
    WNetDisconnectDialog(f.Handle(), RESOURCETYPE_DISK);
    f.RefreshDrives();
  });
  // Back and forward are disabled while a folder tree takes commands or when there is no history
  // entry to step to.
  RegisterFormCommand(6401, [](TQ7XForm& f, TShiftState) { f.GoBack(); }, [](TQ7XForm& f) { return ListActive(f) && f.CanGoBack(); });
  RegisterFormCommand(6402, [](TQ7XForm& f, TShiftState) { f.GoForward(); },
         [](TQ7XForm& f) { return ListActive(f) && f.CanGoForward(); });
  RegisterFormCommand(3101, [](TQ7XForm& f, TShiftState) { f.MakeSingleWindow(); });
  RegisterFormCommand(3102, [](TQ7XForm& f, TShiftState) { f.MakeDualWindow(false); });
  RegisterFormCommand(3103, [](TQ7XForm& f, TShiftState) { f.MakeDualWindow(true); });
  RegisterFormCommand(3202, [](TQ7XForm& f, TShiftState) { f.ShowToolBar(!Options.ShowMainToolBar); });
  RegisterFormCommand(3203, [](TQ7XForm& f, TShiftState) { f.ShowKeyLine(!Options.ShowKeyBar); });
  RegisterFormCommand(3204, [](TQ7XForm& f, TShiftState) { f.ShowToolNames(!Options.ShowToolName); });
  RegisterFormCommand(4101, [](TQ7XForm& f, TShiftState) {
    // The window's place is stored first, so that the saved settings hold it. A failed save is
    // reported with the settings file's name, and the history is saved either way.
    f.StorePlacement();
    if (!Options.SaveOptions()) ShowErrorBox(FormatMessageText(10601, {Options.CfgFile}));
    Options.SaveHistory(false);
  });
  RegisterFormCommand(4102, [](TQ7XForm& f, TShiftState) {
    // Posted with the active panel's number rather than run here, so the setup dialog opens after
    // this command has returned; the form applies the options only when the dialog reports a
    // change.
    if (TPanelView* p = f.ActivePanel()) PostMessageW(f.Handle(), WM_SHOWSETUP, p->PanelNo(), 0);
  });
  RegisterFormCommand(5007, [](TQ7XForm& f, TShiftState) {
    // The update server is read from Update.ini in the program's folder; a check that fails to
    // start only beeps.
    if (!StartUpdateCheck(f.Handle(), ReadUpdateSchedule(ProgramFolder + L"Update.ini").Server)) MessageBeep(MB_ICONHAND);
  });
}

void InstallProgramCommands() {
  // Every subsystem installs into the same command table; the form's own commands come from
  // InitMainModule instead. InstallFavouriteCommands also sets the dialog hooks shared with the
  // folder manager and the command lines.
  InstallFileOperations();
  InstallDeleteCommand();
  InstallAttrCommand();
  InstallNewFileCommand();
  InstallSplitCommands();
  InstallCommandLines();
  InstallFolderManager();
  InstallPanelFolderTree();
  InstallFolderTreeCommands();
  InstallArchiveCommands();
  InstallDragDropCommands();
  InstallFavouriteCommands();
  InstallOptionsCommands();
  InstallSmallCommands();
}
