#pragma once
// The file clipboard and drag and drop of the main form: copy and cut of a panel's items to
// the clipboard, paste into a panel's folder, drags out of a panel, and the carrying out of
// files dropped on a panel (copy or move in the copy window, or shortcuts).
#include <functional>
#include <string>
#include <vector>

#include "framework/StringList.h"

class TCommandHost;
class TMFList;

// Puts the clipboard commands (copy, cut, paste, paste into the current path) and the desktop
// shortcut command in place; called once at start-up.
void InstallDragDropCommands();

// Where a paste in the form's active panel goes: 0 nowhere (an archive, no folder), 1 the
// panel's folder, 2 the focused folder.
int PanelPasteState(TCommandHost& host);

// Files put into a folder: mode 0 copies, 1 moves (in the copy window), 2 makes shortcuts.
// doneNames gets the file names processed (CR-separated), sourceFolder the folder they came
// from when they share one. True when the target folder changed.
bool PutFilesIntoFolder(const std::wstring& targetFolder, int mode, const TStringList& files,
                        const TStringList& mappedNames, std::wstring& doneNames, std::wstring& sourceFolder);
