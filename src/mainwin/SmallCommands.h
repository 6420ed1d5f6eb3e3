#pragma once
// The small commands of the active panel: a description for the focused item, every
// description of the folder deleted, list files of the listing or of the chosen items, the
// sizes of folders computed under a wait window that can be stopped, the quick find with its
// find next, and the focused file opened as an archive.
#include <functional>
#include <string>
#include <vector>

class TMFList;
class TWaitingModalForm;

// Puts their handlers into the command table; called once at start-up.
void InstallSmallCommands();

// The names a list file holds: every folder and file of the listing in its order, or only the
// chosen items (the selection in its order, else the focused item); "..", drive entries and a
// file named listFileName (the list itself) are left out.
std::vector<std::wstring> ListFileNames(TMFList& list, bool chosenOnly, const std::wstring& listFileName);

// A name that ends in a dot or a blank, or a device name, reaches another file or the device
// when it is handed to another program ("report." opens "report"): the paths given that are
// such names are refused with one box naming them. True when any was refused.
bool RefusedForOtherProgram(const std::vector<std::wstring>& paths);

// Shown once the folder-size wait window is up: a test stops the walk through it.
extern std::function<void(TWaitingModalForm& wait)> OnFolderSizeWait;
