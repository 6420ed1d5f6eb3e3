#pragma once
// The main form's archive commands: compress (7001), compress and delete the sources (7002),
// extract (7003), and delete inside an archive (the delete command, 1003, while the panel shows
// the inside of an archive). Installed once at start-up.
#include <cstdint>
#include <string>
#include <vector>

class TCommandHost;
class TMFList;
class TForm;

void InstallArchiveCommands();

// A drag out of an archive view. Planning names a fresh folder under the work folder and the
// files and folders the chosen entries become there; the extraction (paths kept, overwriting,
// no dialog) runs only when the drag is dropped. What it extracted is recorded as a copy handed
// out is: the folder of an earlier drag goes when the next one is planned unless a program
// changed what it holds (then it is settled as such a copy), and a drag that never extracted
// takes its folder away at once.
struct TArchiveDragJob {
  std::wstring Folder;                // the scratch folder, without trailing ""
  std::vector<std::wstring> Files;    // what the drag carries
  std::wstring ArchiveFolder, ArchiveFileName, InnerFolder, Names;
  uint8_t ArcType = 0;
  int64_t StartOffset = 0, Bytes = 0, Count = 0;
  bool Extracted = false;
  // Where the files would go back to, once a program changed them.
  const TMFList* List = nullptr;
  std::wstring From;
  bool Writable = false, Encrypted = false;
};
// False when the list shows no archive or nothing is chosen. The files of the drag before are
// settled first, as copies handed out are (owner: the window of the question).
bool PlanArchiveDrag(TMFList& list, TArchiveDragJob& job, TForm* owner = nullptr);
// Extracts into the job's folder; true when every dragged file or folder is there.
bool RunArchiveDrag(TForm* owner, TArchiveDragJob& job);
// After the drag: a folder nothing was extracted into is removed.
void FinishArchiveDrag(TArchiveDragJob& job);
// Plans and extracts at once; the files and folders to drag. False when nothing was extracted.
bool ExtractForDrag(TForm* owner, TMFList& list, std::vector<std::wstring>& files);

// Files dropped into an archive view go into the archive, below the folder the view shows,
// without a dialog. The archive is read again afterwards. True when they were added.
bool AddDroppedToArchive(TForm* owner, TMFList& list, const std::vector<std::wstring>& files);
// The archive the list shows can take files and lose entries (a format the program writes in
// place).
bool ArchiveViewTakesFiles(TMFList& list);

// Copies the chosen entries of an archive view (with their folders) into a folder, as a copy
// of a folder's items does: through the extraction's questions (overwrite, password, volumes).
// A move then deletes them from the archive, only when every one was written. True when the
// extraction ran to its end.
bool CopyEntriesOut(TForm* owner, TMFList& list, const std::wstring& target, bool move);
// Extracts one entry of an archive view into a fresh folder in the scratch folder, for a program
// that wants it as a file; its full name. False when it was not extracted.
bool ExtractEntryCopy(TForm* owner, TMFList& list, int index, std::wstring& file);
// Each copy handed out stays known, with its size and time as extracted. A copy that changed
// since is settled when its list leaves the archive (list) or at the end (list null): the user
// is asked whether to put it back into the archive (through the ordinary add, which replaces
// the entry) or to keep it, and told where it is kept; a copy of an archive that cannot take
// it back is kept and the user told where. A kept copy is never removed by the program.
void SettleEntryCopies(TForm* owner, const TMFList* list);
// A command that stands disabled because the archive it would change lies inside another one
// (copy or move into it, move out of it, delete, rename): says in one message that such an
// archive is read-only and returns true; false when that is not why the command is off.
bool TellReadOnlyInnerArchive(TCommandHost& form, int tag);
