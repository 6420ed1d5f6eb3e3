#pragma once
// The writer base TCompBase (an update through a replacement file: new, kept, rewritten and
// deleted entries; stored names; deflate levels; moves) and the ZIP and JAR writers. The old
// archive is replaced only when the new one was written in full; sources of a move are
// deleted only after that. Portable: files come through TzevFileSys.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/engine/zevBase.h"
#include "archive/engine/zevFileScan.h"

enum TCompressMethod : uint8_t {
  cmStore, cmDeflate, cmFuse, cmFrozen5, cmFrozen6, cmMsZip, cmLzx, cmQuantum, cmUUEncode, cmXXEncode, cmBase64,
  cmTarred, cmGzipTar
};
enum TCompressionMethod : uint8_t { cmInMemory, cmTempFile };

// One entry of an update: a kept entry of the old archive or a new file.
struct TCompEntry {
  std::wstring Name;      // a new file's full path; a kept entry's stored name
  uint32_t BaseLen = 0;   // the base folder's length when it was added
  uint8_t Action = 0;     // 0 compress anew, 1 copy, 2 drop, 3 rewrite under a new name
  bool EncryptedHeaders = false;
  int64_t OldOffset = 0;  // the local header in the old archive
  int64_t NewOffset = 0;
  uint8_t Central[46]{};
  std::string RawName;  // the stored name as written
  std::string Extra, Comment;
  // A new file's facts.
  uint32_t Size = 0, Attr = 0;
  int32_t DosDate = 0;
  // A new file that takes a kept entry's place: that entry's index in the list (-1 none). The
  // kept entry is copied after all when the new file cannot be packed. A kept entry passed over
  // with it names here the next one that lists under the same name, to come back with it.
  int64_t Replaces = -1;
  // A kept entry whose data lie in the old archive as they are (a TAR member's): where they
  // begin there (-1: packed, or not known).
  int64_t DataOffset = -1;
  // A kept entry's name as a panel lists it, once worked out (see TCompBase::ListedNameOf).
  mutable std::wstring Listed;
  mutable bool ListedKnown = false;
};

// The facts of the entry OnRead reports.
struct TCompEntryInfo {
  std::wstring Name, MethodText;
  int32_t DosDate = 0;
  int64_t Size = 0, Packed = 0;
  uint32_t Crc = 0, Attr = 0;
  int Ratio = 0;
};

// A file the scanner found for a writer that makes no archive of the usual kind.
struct TScannedFile {
  std::wstring Path;
  int32_t DosDate = 0;
  uint32_t Size = 0, Attr = 0;
};

// Of count names (nameOf(i); an empty one takes no part), the indices a name picked in a list
// stands for: the names spelt exactly so (a picked folder, ending in "\\", with every name in
// it); where none is, the names that spell it in other letter case when they all spell it alike.
// Letter case thus counts only where names differ in nothing else.
std::vector<size_t> NamesPicked(std::wstring_view picked, size_t count,
                                const std::function<std::wstring_view(size_t)>& nameOf);

class TCompBase : public TZipCommon {
 public:
  explicit TCompBase(TComponent* owner);

  TSwitch Switch = swAdd;
  TCompressionMethod CompressionMethod = cmTempFile;
  TDeflateType DeflateType = dtDeflateN;
  bool StoreEmptySubDirs = false;
  bool StoreAlreadyCompressedFiles = true;
  bool VerifyBeforeDelete = false;
  std::wstring ExplorerBaseDir;
  // swDelete: FileSpec holds the names of entries picked in a list, not masks. Each names the
  // entries of exactly that name (one ending in "\" a folder and everything in it); where none
  // is spelt so, the entries that spell it in other letter case, when they all spell it alike.
  bool SpecNamesEntries = false;

  TCompressMethod CompressMethod() const { return FCompressMethod; }
  void SetCompressMethod(TCompressMethod m) {
    if (m <= 15 && (FAllowedMethods >> m) & 1u) FCompressMethod = m;
  }
  const std::wstring& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const std::wstring& ext);
  void SetArchiveFile(const std::wstring& name) override;
  void SetBaseDir(const std::wstring& dir);
  const std::wstring& BaseDir() const { return FBaseDir; }
  // Writer form: the stored name by StoredDirNames.
  bool SetEntryName(const std::wstring& name) override;
  std::wstring MakeStoredName(const std::wstring& fileName, const std::wstring& baseDir) const;
  bool IsExcluded(const std::wstring& name, const std::wstring& baseDir);
  bool CheckWriteable(const std::wstring& fileName);

  TOnRead OnRead;
  TOnRecurseDir OnRecurseDir;
  TOnRenameFile OnRenameFile;
  TOnDeleteFile OnDeleteFile;
  TOnNonWriteableArchive OnNonWriteableArchive;
  TOnRenameDupeFile OnRenameDupeFile;
  TOnReplaceFile OnReplaceFile;
  TOnChangeDirEvent OnFileScanStatus;
  // The entry an OnRead call reports.
  TCompEntryInfo ReadInfo;

  // The files added (the files deleted on swDelete); 0 when the run failed.
  virtual int UpdateArchive();
  // Whether the last run replaced the archive.
  bool Written() const { return FWritten; }
  // With OnProgress assigned: the progress of stream's position against the current file's size.
  void ReportStreamProgress(TStream32& stream);
  // OnRenameFile, when assigned, may give the entry being added (EntryName) another stored name.
  void AskRenameFile();

 protected:
  // The format's parts.
  virtual void ReadDirectory(TStream32& input, TzevTempOutput& output) = 0;
  virtual bool CompressFile(TStream32& output, TCompEntry& e) = 0;
  virtual int64_t PrepareCopyEntry(TStream32& input, TStream32& output, TCompEntry& e) = 0;
  virtual void RewriteEntry(TStream32& input, TStream32& output, TCompEntry& e) = 0;
  virtual bool WriteDirectory(TStream32& output) = 0;
  virtual void WriteEmptyEndRecord(TStream32& output) = 0;
  // The finished archive goes onto removable disks instead of replacing the old one.
  virtual bool Spanning() const { return false; }
  // Whether a kept entry's attributes count when a scanned file is compared with it.
  virtual bool CompareAttributes() const { return true; }
  // A run that changed the archive: before the new archive is put in place, and after. The
  // base fires OnRead for every entry the new archive holds (1-based numbers).
  virtual void ReportNewEntries();
  // One entry of a swRead listing.
  virtual void ListEntry(const std::wstring& name) { (void)name; }
  // Sets ReadInfo from an entry of the list (its header facts as NoteKept keeps them).
  void FillReadInfo(const TCompEntry& e);
  virtual void AfterReplace() {}
  // A new entry that was begun failed (stored: its stored name); nothing of it is in the output.
  virtual void EntryFailed(const std::wstring& stored) { (void)stored; }
  // The existing archive as the run reads it: by default the file itself. Null when it cannot
  // be read, with error the engine's error to report.
  virtual std::unique_ptr<TStream32> OpenInput(int& error);
  // The new archive's output: by default a file beside the archive that replaces it on Commit.
  virtual std::unique_ptr<TzevTempOutput> CreateOutput();

  void Compress(TStream32* input, TzevTempOutput& output);
  // swRead: lists the entries of the existing archive through ListEntry and OnRead.
  void ReadArchive();
  // The sources of a swMove that may go: with VerifyBeforeDelete only those whose entry the
  // new archive, read back, holds with their size; none when it cannot be read.
  std::vector<size_t> SourcesToDelete();
  void DeleteMovedSources();
  void ProcessEntries(TStream32* input, TStream32& output);
  // A new entry at index that was not written: the kept entry it was to replace is copied as
  // it was, so that the archive loses neither version.
  void KeepReplacedEntry(size_t index, TStream32* input, TStream32& output);
  void CopyKeptEntry(TStream32& input, TStream32& output, TCompEntry& e);
  void AddScannedFile(const std::wstring& dir, const TzevFindData& find);
  // The kept entries (action 1 or 3) a name stands for, in list order, by the rule of
  // SpecNamesEntries: letter case counts wherever the archive holds the name in two spellings.
  std::vector<size_t> EntriesNamed(const std::wstring& name) const;
  // A kept entry's name as a panel lists it (ListedName), worked out once.
  const std::wstring& ListedNameOf(size_t index) const;
  // swDelete: gives action 2 to the entries FileSpec names (as masks, or by SpecNamesEntries).
  void SelectDeletedEntries();
  // The most entries the format's directory can count; 0 without a limit.
  virtual uint64_t MaxEntries() const { return 0; }
  // The width of the check value a kept entry records of its bytes (CRC-32 or CRC-16); 0 when
  // the format keeps none, and an add then always packs a file of the entry's name anew.
  virtual int KeptCrcWidth() const { return 0; }
  // Whether the file at path holds the bytes the kept entry e was made from, by its size and
  // check value: a name, size and date that agree say nothing of them.
  bool KeptEntryHoldsFile(const TCompEntry& e, const std::wstring& path);
  // Whether the file at path holds, byte for byte, the data the kept entry e keeps as they are
  // in the old archive (FInput at e.DataOffset): for formats without a check value.
  bool KeptDataEqualsFile(const TCompEntry& e, const std::wstring& path);
  // The old archive while Compress runs; null otherwise.
  TStream32* FInput = nullptr;
  // Raises 25136 (reported, with the limit) when entries are more than the directory can count.
  void RequireEntriesFit(uint64_t entries);
  void CopyEntryData(TStream32& input, TStream32& output, int64_t count);
  // Opens a new entry's source (nothing for a folder) and gives its size; false when it cannot
  // be opened or is 4 GiB or more (reported).
  bool OpenSource(const TCompEntry& e, std::unique_ptr<TStream32>& src, int64_t& size);
  // A stored name as the DOS formats keep it: relative, "\" between folders, OEM (or ANSI)
  // bytes; empty when the name has no form in that code page.
  std::string DosStoredBytes(const std::wstring& name) const;
  // Puts a kept entry's facts where AddScannedFile compares them with a file on disk.
  static void NoteKept(TCompEntry& e, uint32_t packed, uint32_t orig, int32_t dosTime, uint32_t attr,
                       uint16_t method = 0, uint16_t flags = 0, uint32_t crc = 0);
  // A stream for one entry's packed data before it is known to be worth keeping: a temporary
  // file in TempDir (cmTempFile) or memory (cmInMemory); removed when it goes.
  class TEntryScratch {
   public:
    explicit TEntryScratch(TCompBase& w);
    ~TEntryScratch();
    TEntryScratch(const TEntryScratch&) = delete;
    TEntryScratch& operator=(const TEntryScratch&) = delete;
    TStream32& Stream() { return FFile ? static_cast<TStream32&>(*FFile) : *FMemory; }
    // The temporary file's name; empty for memory.
    std::wstring FileName() const { return FFile ? FFile->TempName() : std::wstring(); }

   private:
    std::unique_ptr<TzevTempOutput> FFile;
    std::unique_ptr<TStream32> FMemory;
  };
  // Runs write, which puts one entry on output from start on; when it raises, the entry's
  // bytes are cut off again before the exception goes on.
  void WholeEntry(TStream32& output, int64_t start, const std::function<void()>& write);
  // One new entry of a format whose entries follow one another: opens the source (none for a
  // folder), gives write a scratch stream (a temporary file or memory, by
  // CompressionMethod) and a progress routine, and cuts the output back to where the entry
  // began when write fails or raises. write returns 0 or the engine's error number (reported
  // here, "4 GiB" for zevInvalidArcType); the result is whether the entry was written.
  bool WriteFormatEntry(TStream32& output, TCompEntry& e, bool packs,
                        const std::function<int(TStream32* source, TStream32& scratch,
                                                const std::function<void(size_t)>& progress)>& write);
  // The files FileSpec names (each once; files of 4 GiB or more reported and left out); the
  // scanner's roots become the base folder.
  // leaveOutOwn: the run's own files (IsOwnFile) are left out.
  std::vector<TScannedFile> ScanSources(bool leaveOutOwn = false);

  // ---- The run's own files ----
  // Notes what the run's own files are: the archive as it is now (known by its identity, so
  // that no other path to it passes for another file) and the output's temporary file.
  virtual void NoteOwnFiles(const TzevTempOutput* output);
  // Another file (or, ending in "\", a folder) of the run's own.
  void AddOwnPath(const std::wstring& path);
  // Another archive of the run, known by its identity.
  void AddOwnArchive(const std::wstring& path);
  // Whether a file the scan found (with its size) is one of the run's own; none of them is
  // ever packed, and the first archive of the run found is reported once a run (25460).
  bool IsOwnFile(const std::wstring& path, uint64_t size);
  // Whether path (a file of the listed size) reaches an archive of the run as it was when the
  // run began.
  bool IsOwnArchive(const std::wstring& path, uint64_t size);

  // A commit that failed with rc is reported; leftBehind (as TzevTempOutput gives it) names the
  // files that stayed under other names.
  void ReportCommitFailure(int rc, const std::wstring& leftBehind);

  // ---- Sources of a move ----
  // What a source was when it was packed; Known false when that could not be read.
  struct TSourceState {
    TzevFileFacts Facts;
    bool Known = false;
  };
  TSourceState SourceState(const std::wstring& path);
  // The CRC of the bytes CompressFile just read for the entry (of KeptCrcWidth's width; CRC-32
  // where that is 0), where the format's reading keeps one; false where it does not (its
  // sources are then removed on their facts alone). By default the check value its record
  // keeps, which the reading was checked against.
  virtual bool ReadCrc(const TCompEntry& e, uint32_t& crc) const;
  // The archive as it is now (once the new one has its name), for RemoveMovedSource.
  TSourceState ArchiveState();
  // Deletes a source of a move whose entry is in the archive now: never an archive of the run
  // (whatever path reaches it: archive is ArchiveState), never one that changed since it was
  // packed (kept and reported, 25461); one that cannot be deleted is reported (25462), and one
  // the recycle bin asked for cannot take is kept and reported (25570). Whether it went.
  bool RemoveMovedSource(const std::wstring& path, const TSourceState& packed, const TSourceState& archive, int index,
                         int count);

  std::vector<TCompEntry> FList;
  std::vector<std::wstring> FMoveList;
  // Beside each source of a swMove, the name its entry is stored under and its size.
  struct TMovedEntry {
    std::wstring Stored;
    std::string Raw;  // the name's bytes as written, when the format keeps them
    uint32_t Size = 0;
    TSourceState Packed;
  };
  std::vector<TMovedEntry> FMoved;
  // The folders of this run's FileSpec reached through a folder link (Dir with "\"), and the
  // links already told of: what lies in them is never deleted by a move.
  struct TLinkedRoot {
    std::wstring Dir, Link;
  };
  std::vector<TLinkedRoot> FLinkedRoots;
  std::vector<std::wstring> FLinksTold;
  // The stored names of this run's new entries, as the scan gave them (letter case folded as
  // SameTextNoCase folds it).
  std::unordered_set<std::wstring> FNewNames;
  // Notes a new entry's stored name; false when another of the run has it already.
  bool NoteNewName(const std::wstring& stored);
  std::vector<std::wstring> FOwnPaths, FOwnArchives;
  std::vector<TzevFileFacts> FOwnFacts;
  bool FOwnReported = false;
  // The size of the file being packed (for ReportStreamProgress).
  double FFileTotal = 0;
  std::vector<size_t> FReplaced;  // kept entries a new file replaces
  uint32_t FAllowedMethods = 0;
  TCompressMethod FCompressMethod = cmStore;
  std::wstring FDefaultExt, FClassExt, FBaseDir;
  bool FNewArchive = false, FWritten = false;
};

class TZip;
// Writes a finished archive across removable disks: every volume is a file named like the
// archive on the disk in the drive; the user changes disks through the events.
class TDiskSpanObj {
 public:
  TDiskSpanObj(TZip& writer, TStream32& source);
  bool Run();
  int32_t DiskNumber = 1;  // 1 for the first disk

 private:
  bool FirstDisk();
  bool NextDisk();
  bool RequestDisk();
  bool ClearDisk();
  bool OpenVolume();
  bool WriteSpanned(const void* buffer, int64_t count);
  bool CopySpanned(int64_t from, int64_t count);
  // last: the set is complete with this volume.
  bool CloseVolume(bool last);
  bool FinishFirstDisk();
  TZip& FWriter;
  TStream32& FSource;
  std::unique_ptr<TzevTempOutput> FVolume;
  // A first volume that replaces a file on the first disk waits beside it until the set is
  // complete, so that a set given up on a later disk leaves the first disk as it was.
  std::unique_ptr<TzevTempOutput> FFirstVolume;
  bool FFirstReplaces = false;
  uint32_t FFirstSerial = 0;
  int64_t FFree = 0, FNeeded = 0;
  uint32_t FLastSerial = 0;
  bool FFirstRequest = true;
};

class TZip : public TCompBase {
 public:
  explicit TZip(TComponent* owner = nullptr);
  void SetArcType(TArcType) override { FArcType = atZip; }
  int32_t LeaveSpaceOnFirstDisk = 0;
  // The user asked for a set over several removable disks, each labelled with its number. On a
  // removable drive without it the archive is one file, and a set (without labels) is made
  // only when it does not fit on the disk.
  bool MultiDisk = false;
  std::function<void(TDiskSpanObj* sender, const std::wstring& volumeName, bool& cancel)> OnInsertDisk;
  std::function<void(TDiskSpanObj* sender, const std::wstring& drive, int64_t requiredSpace, int64_t freeSpace,
                     int64_t totalSpace, bool& cancel)>
      OnClearDisk;
  TOnFileExists OnDiskSpanFileExists;
  // The archive comment to write (raw bytes); kept from the old archive unless set.
  std::string ArchiveComment;
  bool ArchiveCommentSet = false;

  // Comments of an existing archive, changed without packing anything again. OpenForComments
  // reads the directory of ArchiveFile and gives the number of entries (0 when it is no ZIP);
  // CommitComments writes a new directory behind the unchanged entries, replacing the archive
  // only when that is complete, and gives whether it did.
  int OpenForComments();
  bool GetEntryComment(int index, std::wstring& name, std::string& text) const;
  void SetEntryComment(int index, const std::string& text);
  std::string GetArchiveComment() const { return ArchiveComment; }
  void SetArchiveComment(const std::string& text);
  bool CommitComments();

 protected:
  int KeptCrcWidth() const override { return 32; }
  void ReadDirectory(TStream32& input, TzevTempOutput& output) override;
  bool CompressFile(TStream32& output, TCompEntry& e) override;
  int64_t PrepareCopyEntry(TStream32& input, TStream32& output, TCompEntry& e) override;
  void RewriteEntry(TStream32& input, TStream32& output, TCompEntry& e) override;
  bool WriteDirectory(TStream32& output) override;
  void WriteEmptyEndRecord(TStream32& output) override;
  // OnRead for each entry this run added: its local header's offset and its number among the
  // new archive's entries (from 1).
  void ReportNewEntries() override;
  // OnEnd with the entry failed.
  void EntryFailed(const std::wstring& stored) override;
  // The stored name's bytes and whether they are UTF-8.
  std::string StoredBytes(const std::wstring& name, bool& utf8) const;
  bool Spanning() const override { return FSpanThisRun || (DiskManager.DriveType == 2 && MultiDisk); }
  // The end record counts entries in 16 bits, and no ZIP64 record is written.
  uint64_t MaxEntries() const override { return 0xFFFF; }
  friend class TDiskSpanObj;

 private:
  // Whether the archive of the run, complete in output, goes over several disks.
  bool NeedsDiskSet(TStream32& output) const;
  bool FSpanThisRun = false;
  bool FCommentsModified = false;
  int64_t FCommentsDataEnd = 0;
};

class TJar : public TZip {
 public:
  explicit TJar(TComponent* owner = nullptr);
  void SetArcType(TArcType) override;
};
