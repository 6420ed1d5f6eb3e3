// Every subsystem wires its commands into the one command table; the program and the tests
// that need the program's real command states start them here, in one order.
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
#include "mainwin/Main.h"
#include "mainwin/Setup.h"

void InstallProgramCommands() {
  InstallFileOperations();
  InstallDeleteCommand();
  InstallAttrCommand();
  InstallNewFileCommand();
  InstallSplitCommands();
  InstallCommandLines();
  InstallFolderManager();
  InstallPanelFolderTree();
  InstallArchiveCommands();
  InstallDragDropCommands();
  InstallFavouriteCommands();
  InstallOptionsCommands();
}
