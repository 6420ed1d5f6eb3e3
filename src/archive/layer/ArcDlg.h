#pragma once
// The archive progress window, in which every archive operation runs (modal by hand, with the
// file and overall bars, counters, speed, and the questions of the run), and the entry points
// of the archive commands: extract (volume sets resolved and counted), add and delete inside.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/layer/ArcCtrl.h"
#include "fileops/OpForm.h"

class THanArcTree;
class TMCDTreeMan;

// The shared progress layout (OpForm) placed as the archive window has it; Stop is its cancel
// button.
class TArcForm : public TProgressForm {
 public:
  explicit TArcForm(TComponent* owner);
  ~TArcForm() override;

  TGroupFrame* GroupBox = nullptr;
  THanButton* StopBtn = nullptr;

  std::unique_ptr<THanArcTree> Tree;
  std::wstring Folder;  // add: the names' folder; extract: the target with "\"; delete: empty
  std::wstring ArchiveName;
  const TStringList* List = nullptr;  // the caller's
  uint8_t ArcType = 0;
  uint8_t Mode = 0;  // 0 add, 1 extract, 2 delete
  // Extract: the folder inside the archive whose entries land directly in Folder (empty: none).
  std::wstring InnerFolder;

  bool KeepPaths = true;
  bool Move = false;
  bool SubFolders = true;
  std::wstring Password;
  int32_t Level = 5;
  int64_t VolumeSize = 0;
  bool OverwriteAll = false;
  int64_t StartOffset = 0;
  int32_t FurtherOption = 0;
  bool Silent = false;
  // The run ends by itself once the count given for it is done (not for a move: efWholeRun).
  bool StopAtCount = true;

  int64_t PresetTotalBytes = -1, PresetTotalFiles = -1;
  int64_t TotalBytes = 0, BytesDone = 0, TotalFiles = -1, FilesDone = 0;

  int OverwriteAnswer = 0;
  bool PasswordForAll = false;
  std::wstring LastPasswordFile;
  std::wstring RenameFolder;
  uint8_t Result = 0;
  // Files the overwrite question kept (skipped) during the window's life.
  int64_t FilesKept = 0;
  bool OverallShown = true;
  std::unique_ptr<TMCDTreeMan> FolderTree;

  int ExecuteModal();
  void BeginRun();
  void EndRun();
  void Run();
  void RunOperation() override { Run(); }
  void SetOverallVisible(bool visible);
  std::wstring ModeCaption() const;
  // Whether the window is shown for this operation (the program's own code does the work).
  bool ShownForWork() const;

  // The control's events.
  void ArchiveBegin(TGeneralArchiveControl* c, const std::wstring& archiveName, int64_t totalBytes, int64_t totalFiles);
  void FileBegin(TGeneralArchiveControl* c, const std::wstring& fileName, int64_t size, int64_t packedSize);
  void FileEnd(TGeneralArchiveControl* c, int64_t bytes);
  void Progress(TGeneralArchiveControl* c, int64_t total, int64_t done);
  void TotalProgress(TGeneralArchiveControl* c, int64_t total, int64_t done);
  void VolumeFound(TGeneralArchiveControl* c, const std::wstring& volumeName);
  void AskVolume(TGeneralArchiveControl* c, bool editable, std::wstring& volumeName);
  void AskPassword(TGeneralArchiveControl* c, const std::wstring& fileName, std::wstring& password);
  void FileExists(TGeneralArchiveControl* c, bool& overwrite, double entryDate, int64_t entrySize,
                  std::wstring& targetName, bool& cancel);
  void FolderCreated(TGeneralArchiveControl* c, const std::wstring& path);
  // Runs the stop check; tells the control to stop when the stop is confirmed.
  void StopCheck();

 private:
  TGeneralArchiveControl* Control() const;
  void SetBytesLabel(THanElLabel* label, int64_t value);
  void RefreshCounter();
  // Skip (true) or cancel (false) after an error text.
  bool ErrorQuestion(const std::wstring& text);
  std::vector<HWND> FDisabled;
  HWND FPrevious = nullptr;
  HCURSOR FSavedCursor = nullptr;
  bool FFileDone = false;
  int64_t FEntriesFailed = 0;  // entries passed by at an error question this run
  int64_t FErrorsPassed = 0;   // of those, passed without a box ("pass all")
};

// One archive to extract.
struct TArcSetEntry {
  std::wstring Name;  // the full file name (at most 255 characters)
  int64_t StartOffset = 0;
  uint8_t ArcType = 0;
};

// Extraction flags. efFromInnerFolder: the entries lose the inner folder the view shows, as a
// folder's items do when they are copied.
// efWholeRun: the run reads the whole archive and never ends by itself once the count given
// for it is reached (a move deletes what it extracted: a count that fell short must not pass for
// the end).
constexpr uint8_t efKeepPaths = 0x02, efNoDialog = 0x04, efOverwrite = 0x08, efSilent = 0x10, efFromInnerFolder = 0x20,
                  efWholeRun = 0x40;

// How an extraction ended, for a caller that acts on it (a move out of an archive).
struct TExtractOutcome {
  uint8_t Code = 0;
  int64_t FilesKept = 0;  // existing files the user chose to keep
};

bool ExtractArchives(TForm* form, const std::wstring& folder, std::wstring& resultFolder, bool single,
                     bool otherIsArchive, bool& chooserShown, bool& foldersChanged, const std::wstring& names,
                     uint8_t flags, const std::wstring& archiveName, const std::wstring& innerFolder, uint8_t arcType,
                     int64_t startOffset, int64_t totalBytes, int64_t totalFiles, const std::wstring& forcedTarget,
                     TExtractOutcome* outcome = nullptr, const std::wstring& shownFolder = L"");
// shownFolder: the folder on disk the panel stands in, where it differs from the folder that
// holds the archive (an archive opened from inside another lies in the scratch folder); the
// target proposed and the choosers start there. Empty: folder.
bool AddToArchive(TForm* form, std::wstring& archiveName, int folderCount, int fileCount, const std::wstring& names,
                  bool showFullName, const std::wstring& baseFolder, bool directAdd, int flags, bool& flag1,
                  bool& flag2);
bool DeleteFromArchive(TForm* form, std::wstring& archiveName, int reserved1, const std::wstring& names,
                       uint8_t arcType, int reserved2);

// Called with each options dialog just before it is shown (tests fill it and press its buttons).
extern std::function<void(THanForm& dialog)> ArcDialogShown;
// The folder chooser an extraction asks for its target: initial path, caption, drive chooser's
// caption, icons, drive chooser first; out folders changed meanwhile, out the chosen folder
// (empty: none). Set at start-up to the folder manager's; unset, nothing is chosen.
using TExtractFolderChooser = std::function<void(const std::wstring& initial, const std::wstring& caption,
                                                 const std::wstring& driveCaption, bool showIcons, bool driveFirst,
                                                 bool& changed, std::wstring& path)>;
extern TExtractFolderChooser ExtractTargetChooser;

// The type code of a position in the compress dialog's type list.
uint8_t AddTypeCode(int position);
// The volume-set resolution of a selection of archive files (not a single archive): the plain
// list in extraction order; counts and whether they are complete. False when stopped.
struct TExtractPlan {
  std::vector<TArcSetEntry> Plain;
  int64_t TotalBytes = 0, TotalFiles = 0;
  bool Incomplete = false;
  // An archive could not be read to the end of its listing: the counts stop short, and the
  // run is not to stop at them.
  bool CountsShort = false;
  bool LastWasArj = false;
  std::vector<std::wstring> NoFirstVolume;  // left out: no first volume found
  std::vector<std::wstring> Unreadable;     // could not be listed for counting
};
// opening, when set, hears the name of each archive as it is opened.
bool PlanExtraction(const std::vector<TArcSetEntry>& plain, const std::vector<TArcSetEntry>& rar,
                    const std::vector<TArcSetEntry>& ace, const std::vector<TArcSetEntry>& arj,
                    TGeneralArchiveControl& selection, TExtractPlan& plan, const std::function<bool()>& stopped,
                    const std::function<void(const std::wstring& name)>& opening = nullptr);
