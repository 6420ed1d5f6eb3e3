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

// A copy of an archive entry handed to another program lies in a folder of the scratch folder
// (alone, or with the other entries of one drag, below their paths), with its record beside
// that folder (the folder's name + ".copy"): the copy's name, its size, last-write time and a
// digest of its bytes as extracted, where it came from (as the user knows it), the archive's
// file name, whether the user has been told that it is kept, and the further files handed out
// in the same folder. A folder whose files changed, or that holds anything else by now (what a
// program saved beside the copy, the copy renamed), is the user's work and is never removed
// silently.
struct TEntryCopyFile {
  std::wstring Name;  // relative to the folder
  int64_t Size = 0;
  uint64_t Time = 0;  // last-write time (FILETIME)
  uint64_t Hash = 0;  // digest of the bytes (0: not known, as in records of earlier versions)
};
struct TEntryCopyRecord {
  std::wstring Name;  // the file name inside the folder (a drag's: its path there)
  std::wstring From;  // the archive entry it came from, as shown to the user
  int64_t Size = 0;
  uint64_t Time = 0;  // last-write time (FILETIME)
  bool Told = false;
  uint64_t Hash = 0;
  std::wstring Archive;              // the archive's file name, for the folder a kept copy goes to
  std::vector<TEntryCopyFile> More;  // further files handed out in the folder
};
// Writes the record beside the folder (the size, time and digest of a file are read from it
// when its Time is 0). False when it cannot be written.
bool WriteEntryCopyRecord(const std::wstring& folder, TEntryCopyRecord record);
bool ReadEntryCopyRecord(const std::wstring& folder, TEntryCopyRecord& record);
// What differs in a copy's folder from its record: the recorded files whose bytes changed (by
// size, time or digest; a file that is gone has not changed) and the files no record names.
struct TEntryCopyState {
  std::vector<std::wstring> Changed, Others;  // relative to the folder
  bool Unchanged() const { return Changed.empty() && Others.empty(); }
};
TEntryCopyState EntryCopyState(const std::wstring& folder, const TEntryCopyRecord& record);
bool EntryCopyChanged(const std::wstring& folder, const TEntryCopyRecord& record);
// A file in the folder is held open by a program that does not let it be deleted.
bool EntryCopyHeld(const std::wstring& folder);
// Removes a copy's folder (as RemoveWorkFolder does) and then its record, only once the folder
// is gone. False when the folder stays (a file held open).
bool RemoveEntryCopy(const std::wstring& folder, const std::wstring& tempFolder);
// Moves a copy that is kept out of the temporary folder, which the system empties now and
// then, into a folder of the user's that the program never cleans (below PersonalFolder, named
// after the archive); the record goes. The folder it is in afterwards (with "\"): the old one
// when it could not be moved (no documents folder, a file held open).
std::wstring MoveKeptCopy(const std::wstring& folder, const TEntryCopyRecord& record);
// Removes a run's scratch folder as RemoveWorkFolder does, except the copy folders (and their
// records) that changed or hold anything else, the copy folders that cannot be removed (held
// open: they keep their records, listed in held when given) and the journals of extractions
// not settled: those stay, and so does the run's folder around them. Returns the changed copy
// folders kept.
std::vector<std::wstring> RemoveRunFolder(const std::wstring& folder, const std::wstring& tempFolder,
                                          std::vector<std::wstring>* held = nullptr);
// Filled at start-up: each copy of an ended run that was kept because it changed and that the
// user has not been told of yet, as a line naming where it came from and the folder it is in now.
extern std::vector<std::wstring> KeptCopyFolders;
