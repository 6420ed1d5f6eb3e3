#pragma once
// The progress window of a long file operation, run modally by hand: the window is shown
// modally but the operation's own loop does the work, pumps the message queue after every
// block or item and polls ModalResult, which the Cancel button sets to 2. Copy and move,
// delete, attributes, split and join and the archive progress window derive from it.
//
// It also keeps the minimised title: minimising the window minimises the whole application
// (through the main form); while the application is minimised its title shows the operation
// and the total percentage, and the title saved at the start is put back afterwards.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/G_GUAGE.h"
#include "foundation/HLABEL.h"
#include "foundation/HanForm.h"
#include "foundation/MYTOOL.h"
#include "framework/GroupFrame.h"
#include "framework/Handles.h"

// A message text with each "%S" filled by the next value, in order.
std::wstring FormatText(std::wstring text, std::initializer_list<std::wstring> values);
// The name after the last "\", and the folder up to and with it (empty without one).
std::wstring PathFilePart(const std::wstring& path);
std::wstring PathFolderPart(const std::wstring& path);

// One entry of a folder as the file operations walk it. A junction or symbolic link has
// FILE_ATTRIBUTE_REPARSE_POINT in Attr (and no other entry has it): it is never entered.
struct TFolderEntry {
  std::wstring Name, ShortName;
  DWORD Attr = 0;
  int64_t Size = 0;
  TDateTime Date = 0;  // last write, local
  bool IsFolder() const { return (Attr & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  bool IsLink() const { return (Attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
};
// The entries of a folder without "." and "..", read whole before anything is changed. A listing
// that cannot be opened or that breaks off (access denied, a path too long, a network drive
// gone) is no empty folder: error then tells why (0 when the listing is whole).
std::vector<TFolderEntry> ListFolderEntries(const std::wstring& folder, DWORD* error = nullptr);
// The next entry of a folder's listing for ListFolderEntries; a test puts one in place that
// fails for the folders it picks (folder with a trailing backslash or without, as listed).
extern std::function<bool(const std::wstring& folder, HANDLE find, WIN32_FIND_DATAW& data)> ListFolderFindNext;
// A folder that stands for another name (a junction or a symbolic link): copied, moved or
// removed as it is, never entered.
bool IsFolderLink(const std::wstring& path);
// Removes, or renames on its drive, the link itself, never what it points to: where the
// platform opens only what a link points to, nothing is done (false, ERROR_NOT_SUPPORTED).
bool RemoveFolderLink(const std::wstring& path);
bool RenameFolderLink(const std::wstring& path, const std::wstring& newPath);
// Renames a file or folder within its folder. A change of case alone goes through a free
// temporary name, since the file system takes the old and the new name for one and may leave
// the name as it was while it reports success; the name found on disk afterwards decides (a
// name left unchanged is a failure, ERROR_FILE_EXISTS). On failure the entry keeps its name,
// unless it could not be given it back: then leftAt (when given) is the path it stands under
// now, else it is emptied.
bool RenameInFolder(const std::wstring& oldPath, const std::wstring& newPath, std::wstring* leftAt = nullptr);
// A name that stays in its folder: one component, no drive, no "." or "..", nothing a file
// name may not hold, and no trailing dot or blank (the platform drops those, so that such a
// name would reach another file: "report." is "report" to every call), nor a device's name.
bool IsNameInFolder(const std::wstring& name);
// The last name of a path is refused as IsNameInFolder refuses it: an operation never acts on
// such an entry, since every call it makes would reach another one.
bool EntryNameRefused(const std::wstring& path);

// Makes path new, or, when it takes the place of a file there (beside), a new file next to
// it (path + ".~n"), to be swapped in once complete. writePath: the file made.
HANDLE CreateOutputFile(const std::wstring& path, bool beside, std::wstring& writePath, DWORD& error);
// Puts the file written beside target in its place (whatever the old one's attributes). On
// failure the old file keeps its attributes, error tells why and the written file stays.
bool SwapInFile(const std::wstring& written, const std::wstring& target, DWORD& error);
// Opens a file that is to be read whole and then deleted (a moved or split source): read access
// and the right to delete it, shared with readers alone. Held from before its first byte is read
// until DeleteHeldFile, nobody can write it, rename it or delete it meanwhile, so that the delete
// takes exactly the bytes that were read: a size and a date that agree prove nothing, another
// program may have written other bytes and set the date back. Fails (a sharing violation) while
// another program has the file open for writing or without leave to delete it. A symbolic link
// is read through, and link then holds the link's own entry: that is what DeleteHeldFile is given,
// so that moving a link never deletes the file it leads to. link is empty for any other file.
HANDLE OpenToMoveOut(const std::wstring& path, DWORD flags, TFileHandle& link);
// Deletes the file held through file (opened by OpenToMoveOut): it goes as that handle closes.
// A read-only file loses the bit for the delete alone; a file kept gets back the attributes it
// had. error tells why it was kept.
bool DeleteHeldFile(HANDLE file, DWORD& error);
// The first of path.~old0 .. path.~old99 that nothing holds: where a file or folder being
// replaced steps aside until what replaces it is in. Empty when all are taken. taken, when
// given, names further names that are not free (ones a run has written or will write).
std::wstring FreeAsideName(const std::wstring& path,
                           const std::function<bool(const std::wstring&)>& taken = nullptr);

class TOperationForm : public THanForm {
 public:
  // lateWindow: the window is made only when the run shows it (ShowNow); a job done before its
  // ShowDelay never pays for a window at all.
  explicit TOperationForm(TComponent* owner, bool lateWindow = false);

  // The modal run by hand: cancels a drag and any mouse capture, disables the other windows,
  // shows the window, runs RunOperation, hides the window, enables the others again and
  // reactivates the window that was active. Returns ModalResult as the operation left it.
  int Execute();
  virtual void RunOperation() = 0;

  // Milliseconds a run goes before its window is shown (0: at once). A short job is done
  // before the window would have been drawn, and showing it would cost more than the job; the
  // other windows are disabled from the start all the same. ShowWhenDue shows it once the time
  // has come, ShowNow at once (a question is never asked under a hidden window).
  int ShowDelay = 0;
  void ShowWhenDue();
  void ShowNow();

  // The operation's name in questions and in the minimised title (복사, 이동, ...).
  std::wstring OperationName;

  // The stop check: nothing unless ModalResult is 2. A stop once confirmed stays confirmed.
  // When allDone the press is ignored. Otherwise StopQuestionMsg asks whether to stop: Yes
  // stops, No sets ModalResult back to 0. True when the run is to stop.
  bool CheckCancel(bool allDone = false);
  // The stop question's message (its "%S" is the operation's name).
  int StopQuestionMsg = 10506;
  bool StopConfirmed() const { return FStopConfirmed; }
  // The error question: Skip / Skip all errors / Cancel, unless every error is skipped
  // already. True to go on (skip), false to stop.
  bool AskSkipOnError(const std::wstring& text);
  bool SkipAllErrors = false;
  // Clears the stop and skip-all state for a new run.
  void ResetRunState();

  // "<P>path<>" in quotes, then the system's text for the error.
  static std::wstring ErrorText(const std::wstring& path, DWORD error);

  // The minimised title: call BeginTitle at the start of a run, ShowPercent after progress
  // (below 0: the operation's name alone), EndTitle at the end.
  void BeginTitle();
  void ShowPercent(int percent);
  void EndTitle();
  static bool ApplicationMinimized();

  // Pumps the message queue (the hand-run loop's breath).
  static void Pump();

  // Brings the window's figures up to date at once; the questions call it first, so that a
  // window that refreshes itself only a few times a second never asks under stale names.
  virtual void FlushProgress() {}

  // Building the window: a single border with the system menu and minimise box, the main
  // font, the client size; a label, a progress bar (solid, gradient, separator 12, width 512)
  // and the Cancel button that sets ModalResult 2.
  void SetUpWindow(int clientWidth, int clientHeight, TPosition position);
  THanElLabel* AddLabel(int left, int top, int width, bool right);
  TGProgress* AddBar(int left, int top, TColor from, TColor to);
  THanButton* AddCancelButton(int left, int top);

 protected:
  // The system menu and the minimise box; no maximise box.
  void CreateParams(TCreateParams& params) override;
  bool FStopConfirmed = false;
  bool FShown = false;
  ULONGLONG FRunStart = 0;
  std::wstring FSavedTitle, FSavedCaption;
  bool FWasMinimized = false;
};

// The progress window of copy and move and of split and join: the source and target labels,
// the item's name and counter, the item's and the total bar with their percentages and byte
// counts, Cancel (which sets ModalResult 2) and the speed line, in one layout; the bars take
// the operation's colours.
class TProgressForm : public TOperationForm {
 public:
  TProgressForm(TComponent* owner, TColor fileFrom, TColor fileTo, TColor totalFrom, TColor totalTo,
                bool lateWindow = false);

  THanLabelEX* SourceLabel = nullptr;
  THanLabelEX* TargetLabel = nullptr;
  THanElLabel* NameLabel = nullptr;
  THanElLabel* CountLabel = nullptr;
  TGProgress* FileBar = nullptr;
  THanElLabel* FilePercentLabel = nullptr;
  THanElLabel* FileDoneLabel = nullptr;
  THanElLabel* FileSizeLabel = nullptr;
  TGProgress* TotalBar = nullptr;
  THanElLabel* TotalPercentLabel = nullptr;
  THanElLabel* TotalDoneLabel = nullptr;
  THanElLabel* TotalSizeLabel = nullptr;
  THanButton* CancelBtn = nullptr;
  THanElLabel* SpeedLabel = nullptr;

  // The speed line: "(" KB per second and its unit ")", after the time left and its word
  // when that can be told.
  static std::wstring SpeedText(int64_t bytesMoved, int64_t seconds, int64_t bytesLeft, bool showLeft,
                                const std::wstring& perSecond, const std::wstring& leftWord);
};
