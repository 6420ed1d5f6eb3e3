#pragma once
// The program-wide folders, each with a trailing backslash, and the screen's colour depth flag.
// InitFolders fills them at start-up; tests may set ProgramFolder (and the others) directly.
#include <cstdint>
#include <string>
#include <vector>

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

// A copy of an archive entry handed to another program lies alone in a folder of the scratch
// folder, with its record beside that folder (the folder's name + ".copy"): the copy's name,
// its size and last-write time as extracted, where it came from (as the user knows it) and
// whether the user has been told that it is kept. A copy that changed is the user's work and
// is never removed silently.
struct TEntryCopyRecord {
  std::wstring Name;  // the file name inside the folder
  std::wstring From;  // the archive entry it came from, as shown to the user
  int64_t Size = 0;
  uint64_t Time = 0;  // last-write time (FILETIME)
  bool Told = false;
};
// Writes the record beside the folder (the copy's size and time are read from the copy when
// record.Time is 0). False when it cannot be written.
bool WriteEntryCopyRecord(const std::wstring& folder, TEntryCopyRecord record);
bool ReadEntryCopyRecord(const std::wstring& folder, TEntryCopyRecord& record);
// The copy in the folder differs in size or last-write time from its record (a copy that is
// gone does not).
bool EntryCopyChanged(const std::wstring& folder, const TEntryCopyRecord& record);
// Removes a copy's folder (as RemoveWorkFolder does) and its record.
void RemoveEntryCopy(const std::wstring& folder, const std::wstring& tempFolder);
// Removes a run's scratch folder as RemoveWorkFolder does, except the copy folders (and their
// records) whose copy changed: those stay, and so does the run's folder around them. Returns
// the folders kept.
std::vector<std::wstring> RemoveRunFolder(const std::wstring& folder, const std::wstring& tempFolder);
// Filled at start-up: the copy folders of ended runs that were kept because their copy
// changed and that the user has not been told of yet.
extern std::vector<std::wstring> KeptCopyFolders;
