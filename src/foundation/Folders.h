#pragma once
// The program-wide folders, each with a trailing backslash, and the screen's colour depth flag.
// InitFolders fills them at start-up; tests may set ProgramFolder (and the others) directly.
#include <string>

extern std::wstring ProgramFolder;    // folder of the program file: every data file lies there
extern std::wstring WorkFolder;       // the program's scratch folder under the temporary folder
extern std::wstring WindowsFolder;
extern std::wstring McdFolder;        // ProgramFolder + "MCD\": the tree files
extern std::wstring PersonalFolder;   // My Documents
extern std::wstring DesktopFolder;
extern std::wstring StartMenuFolder;
extern bool LowColorScreen;           // 8 bits per pixel or fewer

// Reads the folders from the system and creates WorkFolder and McdFolder when missing.
void InitFolders();
// Sets ProgramFolder (a trailing backslash is added) and McdFolder below it.
void SetProgramFolder(const std::wstring& folder);

// Empties the scratch folder: only a folder that lies below the temporary folder and is not
// a root; links inside are removed, never followed.
void EmptyWorkFolder(const std::wstring& folder, const std::wstring& tempFolder);
// Removes a folder with everything in it; links inside are removed, never followed. A link
// given as the folder is left alone.
void RemoveFolderTree(const std::wstring& folder);
// Empties the folder as EmptyWorkFolder does and removes it (the same folders only).
void RemoveWorkFolder(const std::wstring& folder, const std::wstring& tempFolder);
// At start-up: removes every folder in commonFolder (below tempFolder) that is named by the
// number of a process that no longer runs, or by this process's own number (left by an
// earlier process of that number). Folders of running processes and of other names stay.
void RemoveStaleWorkFolders(const std::wstring& commonFolder, const std::wstring& tempFolder);
