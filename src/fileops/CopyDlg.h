#pragma once
// Copy and move: the progress window that is also the engine of the job. The caller sets the
// direction and the folders, adds the items in selection order, runs Execute and reads what
// changed and which items were processed.
//
// Files are copied in blocks through one buffer; a move on one drive renames through the
// shell. Nothing is ever lost: a target that is the source itself by another path is never
// deleted or overwritten, a source is deleted only after its copy is complete and closed, a
// half-written target is removed, and folder walks never enter links (the link itself is
// copied or moved).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fileops/OpForm.h"
#include "foundation/G_GUAGE.h"
#include "foundation/HLABEL.h"
#include "foundation/MYTOOL.h"
#include "framework/Handles.h"

class TMCDTreeMan;

struct TCopyItem {
  std::wstring Name;        // relative to SourceFolder; a full path without SingleSourceFolder
  std::wstring ShortName;   // 8.3 name
  std::wstring TargetName;  // name in the target folder; empty: Name
  int64_t Size = 0;         // for a folder the total of the files below it
  TDateTime Date = 0;       // last write, local
  int32_t Attr = 0;
  int32_t FileCount = 1;
  std::wstring NewNamePath;  // set when the new-name answer gave the file a new name
  bool Done = false;         // processed: written, or passed over by an answer or an error
  bool Written = false;      // really copied or moved: its description follows it
  bool SourceKept = false;   // a move that wrote the target but kept the source (changed, or not deletable)
};

// Buttons of the same-name question, in order; without RestOnly, Cancel is button 6.
enum TSameNameAnswer : int { snYes, snAll, snSkipAll, snSkip, snNewerOnly, snNewName, snRestOnly, snCancel };
// Buttons of the folder-merge question, in order.
enum TFolderMergeAnswer : int { fmYes, fmAll, fmSkipAll, fmSkip, fmReplace, fmReplaceAll, fmCancel };

class TCopyMoveForm : public TProgressForm {
 public:
  explicit TCopyMoveForm(TComponent* owner);
  ~TCopyMoveForm() override;

  bool IsCopy = true;
  std::wstring SourceFolder, TargetFolder;  // with trailing backslash
  bool SingleSourceFolder = true;

  // Appends an item; a folder with a file count of 0 or less is walked for its count and size,
  // a folder link is not. An item whose name or target name leaves its folder ("..\x", a
  // rooted or drive path; with SingleSourceFolder off the name is a full path) is refused:
  // false, nothing added.
  bool AddItem(const std::wstring& name, const std::wstring& shortName, int32_t fileCount, int32_t attr,
               TDateTime date, int64_t size, const std::wstring& targetName = L"");
  // The modal run by hand. 1 when the run ended through Cancel or a failed file, else 0.
  int Execute();
  void RunOperation() override;

  bool SourceChanged = false, TargetChanged = false;
  // The names of the processed items in item order, joined by CR.
  void GetDoneList(std::wstring& text) const;
  const std::vector<std::unique_ptr<TCopyItem>>& Items() const { return FItems; }
  int32_t TotalFiles() const { return FTotalFiles; }
  int64_t TotalBytes() const { return FTotalBytes; }

  // Called at every refresh of the progress, before the queue is pumped.
  std::function<void(TCopyMoveForm* sender)> OnProgress;
  int64_t BytesDone() const { return FBytesDone; }
  int32_t FilesStarted() const { return FFilesStarted; }
  // Seconds this run spent refreshing the window (labels, bars, title, the queue).
  double UpdateSeconds = 0;

  // Closes a written target and tells whether the system took its last bytes; a test can make
  // the close fail, which no real disk here does on demand.
  static std::function<bool(TFileHandle&)> CloseTarget;

  // The speed label's seconds of the previous refresh, kept across runs.
  static int64_t LastSpeedSeconds;

 private:
  // snrReplace: the new copy is written beside the old file and takes its place once complete.
  enum TSameNameResult { snrStop, snrWrite, snrReplace, snrSkip, snrSameFile };
  struct TNewNameRec {
    std::wstring SourceDir, TargetDir, OldName, NewName;
  };

  bool CopyOneFile(const std::wstring& sourcePrefix, const std::wstring& targetPrefix, TCopyItem& item);
  // sourceFile: the source opened for copying; none where the file is moved by a rename.
  TSameNameResult CheckSameName(const std::wstring& source, std::wstring& target, HANDLE sourceFile,
                                TCopyItem& item, const std::wstring& sourcePrefix, const std::wstring& targetPrefix);
  // The target (targetSize bytes) is the first part of the source: the condition for RestOnly.
  static bool ResumeMatches(const std::wstring& source, const std::wstring& target, int64_t targetSize);
  // A target this run did not complete: a resumed one is put back as it was, a new one is
  // deleted (after the 10518 question when ErrorFileNotDelete is on).
  void DropIncomplete(TFileHandle& out, const std::wstring& writePath, const std::wstring& target, bool resuming);
  std::wstring AskNewName(const std::wstring& checkFolder, const std::wstring& current);
  // 0 stop, 1 go into the folder, 2 pass it over. A folder to be replaced is not touched:
  // besidePath receives a fresh folder made beside it, into which the new tree is written and
  // which FinishReplace then puts in its place.
  int CreateTargetFolder(const std::wstring& path, std::wstring* besidePath);
  std::wstring MakeBesideFolder(const std::wstring& path);
  // Removes the incomplete tree a copy wrote beside a folder it replaces (after the 10550
  // question when ErrorFileNotDelete is on; a move's keeps what it moved and goes only when
  // empty); true when it is gone.
  bool DropBesideFolder(const std::wstring& beside);
  // A move within one folder to the same name in another letter case: the file system takes
  // both names for one entry, so the entry is renamed through a name of its own.
  bool IsCaseRename(const std::wstring& source, const std::wstring& target) const;
  bool RenameCase(TCopyItem& item, const std::wstring& source, const std::wstring& target);
  // The end of a folder replaced: when the new tree beside it is whole (the copy went on to
  // the end with no error since failuresBefore), the old folder steps aside, the new one takes
  // its name and the old one is deleted; otherwise the old one stays as it was. False stops
  // the run; replaced tells whether the new folder took the old one's place.
  bool FinishReplace(const std::wstring& beside, const std::wstring& path, bool goOn, int failuresBefore,
                     bool* replaced);
  bool CopyFolderRecursive(const std::wstring& sourcePrefix, const std::wstring& targetPrefix);
  // A link copied as a link to where it points (a move removes the source link); made tells
  // whether the new link was made.
  bool CopyLink(const std::wstring& source, const std::wstring& target, bool* made = nullptr);
  // A folder link picked as an item: copied or moved as the link itself.
  bool CopyLinkItem(TCopyItem& item);
  bool NameLeavesFolder(const std::wstring& name, const std::wstring& targetName) const;
  bool MoveFolderSameDrive(TCopyItem& item);
  // The folder moved by the shell to a free target; a refusal is asked about with the error
  // question, and where a rename cannot work the folder is copied and its source deleted.
  bool MoveFolderByRename(TCopyItem& item, const std::wstring& source, const std::wstring& target);
  // Replacing the folder existing (deleting it) would take the source of the current item
  // with it: it is that folder or holds it, by the file system's identity.
  bool ReplaceWouldTakeSource(const std::wstring& existing) const;
  bool ShellMove(const std::wstring& source, const std::wstring& target);
  bool DeleteFolderTree(const std::wstring& path);
  // The error question, counted in FFailures.
  bool AskError(const std::wstring& text);
  int FFailures = 0;
  // Files and folders the user passed over (or found to be the target itself): a move leaves
  // them, and so their folders, in the source.
  int FPassedOver = 0;
  // The error question; the part of the current file not yet done counts as done.
  bool ErrorQuestion(const std::wstring& text);
  // The file's bytes not yet counted count as done; true (the run goes on).
  bool FileDone(const TCopyItem& item);
  bool StopCheck();
  // Every step calls UpdateCopyProgress: it calls OnProgress each time, but repaints the labels
  // and bars at most every PaintInterval milliseconds and pumps the queue at most every
  // PumpInterval, since doing either after every block or small file costs more than copying
  // it. FlushProgress repaints at once.
  void UpdateCopyProgress();
  // Notes the names of the file begun; the next repaint shows them.
  void ShowCopyNames(const std::wstring& prefix, const TCopyItem& item);
  void PaintCopyNames();
  void PaintProgressNow();
  void FlushProgress() override {
    ShowNow();
    PaintProgressNow();
  }
  void CarryDescriptions();
  void SetFolderFlags();
  // The tree cache of the drive that holds path: one per drive within a run, made on first
  // use, so that edits of the source and target side of one drive land in one file.
  TMCDTreeMan* TreeOf(const std::wstring& path);
  TMCDTreeMan* SourceTree() { return TreeOf(SourceFolder); }
  TMCDTreeMan* TargetTree() { return TreeOf(TargetFolder); }
  void TimeIo(bool start);

  std::vector<std::unique_ptr<TCopyItem>> FItems;
  std::vector<TNewNameRec> FNewNames;
  int32_t FTotalFiles = 0;
  int64_t FTotalBytes = 0;
  std::vector<std::unique_ptr<TMCDTreeMan>> FTrees;
  bool FRemoveReadOnly = false;
  bool FContainsTarget = false;
  double FIoSeconds = 0;
  // Milliseconds between repaints of the figures and between looks at the message queue.
  static constexpr int64_t PaintInterval = 100, PumpInterval = 10;
  int64_t FLastPaint = 0, FLastPump = 0;  // performance-counter ticks
  bool FNamesPending = false;
  std::wstring FNamesPrefix, FNamesItem;
  int64_t FNamesSize = 0;
  LARGE_INTEGER FIoStart{};

  // Run state.
  int32_t FFilesStarted = 0, FFilesTotal = 0;
  int64_t FBytesTotal = 0, FBytesDone = 0, FFileDone = 0, FFileSize = 0, FBytesWritten = 0;
  int64_t FResumeOffset = 0;
  DWORD FResumeAttr = 0;          // the resumed target's attributes and last-write time before
  FILETIME FResumeWriteTime{};
  DWORD FBlockSize = 0x80000;
  std::vector<char> FBuffer;
  int FSameAnswer = snYes, FMergeAnswer = fmYes;
  bool FSameRoot = false, FSameFolder = false, FMoveByRename = false;
  int FBesideDepth = 0;  // writing inside a new tree beside a folder it replaces
  TCopyItem* FCurrentTop = nullptr;
  std::wstring FInfoBlock;
  // The files a move wrote (upper case): never replaced by another source of the same move,
  // since the source of what is there is gone already (case twins made on a system that tells
  // the two names apart, one name from several folders).
  std::set<std::wstring> FMovedHere;
  // The folders a move made, moved in whole, or put in the place of one it replaced (upper
  // case): everything below them came by this run, and its sources are gone too.
  std::set<std::wstring> FMadeHere;
  // A move put path there itself, or something at any depth below path (a folder), or path
  // lies below a folder it made: replacing it would take what is only there now. Judged on
  // the path as given and with its short names read as the long ones they stand for.
  bool MovedHere(const std::wstring& path) const;
  void NoteMadeHere(const std::wstring& folder);
  // The folder made beside one it replaces has taken that one's name.
  void RenameMadeHere(const std::wstring& from, const std::wstring& to);
};

class TMFList;

// A file list's items to process: the selection in its order, else the focused item; never
// the parent entry or a drive.
std::vector<int> ItemsToProcess(TMFList& list);

// The main form's copy (F5) and move (F6) of the active panel's items: the selection in the
// order it was made, else the focused item; the target chosen with the target chooser (the
// suggestion, usually the other panel's folder, and the target history), recorded in the
// history; then the processed items are unselected. The caller rereads both panels.
struct TCopyMoveCommandResult {
  bool Ran = false;
  bool SourceChanged = false, TargetChanged = false;
  std::wstring Target;
};
TCopyMoveCommandResult CopyMoveCommand(bool copy, TMFList& source, const std::wstring& suggestedTarget);
// The same with the target already chosen (drops, the folder manager).
TCopyMoveCommandResult CopyMoveItems(bool copy, TMFList& source, const std::wstring& target);
// One folder (the panel's folder tree's) copied or moved, the target asked as above.
TCopyMoveCommandResult CopyMoveFolderCommand(bool copy, const std::wstring& folderPath,
                                             const std::wstring& suggestedTarget);

// Puts the copy and move commands (menu, keys F5 and F6, the numbered commands) and the
// folder tree cache of the file lists in place; called once at start-up.
void InstallFileOperations();
