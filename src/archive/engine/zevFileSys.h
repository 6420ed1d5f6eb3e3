#pragma once
// The little the engine needs of a file system and of the platform: open, create and append
// streams, attributes and dates, folders, folder listing, volume facts, a question to the
// user and a turn of the message loop. Readers and writers reach files only through this
// interface, so that the host build runs them over TMemFileSys in memory; the program uses
// the Windows one (zevFileSys_win.cpp).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/zevStreams.h"

// Attribute bits as Windows has them.
constexpr uint32_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrDirectory = 0x10,
                   kAttrArchive = 0x20, kAttrNormal = 0x80, kAttrReparsePoint = 0x400;
constexpr uint32_t kNoFile = 0xFFFFFFFFu;
// The attributes an extracted file may receive.
constexpr uint32_t kRestorableAttrs = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

// One entry of a folder listing.
struct TzevFindData {
  std::wstring Name;
  uint32_t Attr = 0;
  uint64_t Size = 0;
  int32_t DosDate = 0;  // last write, local time, packed DOS date and time
};

// What tells a file from every other, whatever path reaches it (its volume and its index
// there), and what tells whether it changed (its size and last-write time, in 100 ns units).
struct TzevFileFacts {
  uint32_t Volume = 0;
  uint64_t Index = 0;
  uint64_t Size = 0;
  uint64_t WriteTime = 0;
  // The CRC-32 of the bytes an archive took from the file, when known: a size and a date that
  // agree prove nothing of the bytes, so a file removed on the archive's word must hold these.
  bool HasCrc = false;
  uint32_t Crc = 0;
  bool Crc16 = false;  // Crc is the 16-bit check some formats record (register from 0), not CRC-32
  bool SameFile(const TzevFileFacts& o) const { return Volume == o.Volume && Index == o.Index; }
  bool SameContent(const TzevFileFacts& o) const { return Size == o.Size && WriteTime == o.WriteTime; }
};

// What RemoveFileIfUnchanged did: removed it; kept it, for it is gone, another file or changed;
// kept it, for it could not be removed; kept it, for the recycle bin asked for cannot take it.
enum TRemoveOutcome : uint8_t { roRemoved, roChanged, roFailed, roBinRefused };

struct TzevVolumeInfo {
  std::wstring Label, FileSystem;
  uint32_t Serial = 0, FsFlags = 0;
  uint32_t DriveType = 0;  // as GetDriveType gives it: 2 removable, 3 fixed, 4 remote, ...
  bool WriteProtected = false;
  int64_t FreeSpace = 0, TotalSpace = 0;
};

// Output that replaces a file only when committed: written beside it, swapped in when done.
class TzevTempOutput : public TStream32 {
 public:
  // Closes the output and puts it in place of the target; 0 or the engine's error number.
  // Any failure keeps the old target.
  virtual int Commit() = 0;
  // Closes and removes the output; the target stays as it was.
  virtual void Discard() = 0;
  // The file the output is written to while it is not committed ("" when it has none).
  virtual std::wstring TempName() const { return {}; }
  // After a Commit that failed: the new file when it stayed behind under another name, with
  // the old target's content wherever that now is (both "" when nothing stayed behind).
  virtual std::wstring LeftBehind() const { return {}; }
  // Closes the output and keeps it aside (its disk may leave the drive): a later Commit puts it
  // in place, a later Discard removes it. 0 or the engine's error number.
  virtual int Close() { return 0; }
};

class TzevFileSys {
 public:
  virtual ~TzevFileSys() = default;
  // Null on failure.
  virtual std::unique_ptr<TStream32> OpenRead(const std::wstring& name) = 0;
  // Creates or truncates.
  virtual std::unique_ptr<TStream32> Create(const std::wstring& name) = 0;
  // Opens an existing file for writing, positioned at its end.
  virtual std::unique_ptr<TStream32> OpenAppend(const std::wstring& name) = 0;
  // A new file beside target (or in tempDir when given) that replaces target on Commit;
  // deleteOptions says how the old target goes. Null when none can be made.
  virtual std::unique_ptr<TzevTempOutput> CreateReplacement(const std::wstring& target, const std::wstring& tempDir,
                                                            TDeleteOptions deleteOptions) = 0;
  // kNoFile when nothing is there.
  virtual uint32_t GetAttr(const std::wstring& name) = 0;
  virtual bool SetAttr(const std::wstring& name, uint32_t attr) = 0;
  // which: 0 creation, 1 last write; a packed DOS date and time in local time, 0 on failure.
  virtual int32_t GetDate(const std::wstring& name, int which) = 0;
  virtual bool SetDate(const std::wstring& name, int32_t dosDateTime) = 0;
  virtual bool RemoveFile(const std::wstring& name, TDeleteOptions options) = 0;
  // Removes a file only while it is the file of expected with its size and last-write time (and
  // its bytes, where expected has their CRC), in one step: no write can land between the look at
  // it and its removal.
  virtual TRemoveOutcome RemoveFileIfUnchanged(const std::wstring& name, const TzevFileFacts& expected,
                                               TDeleteOptions options) = 0;
  // A file's identity, size and last-write time; false when they cannot be read (no file).
  virtual bool FileFacts(const std::wstring& name, TzevFileFacts& facts) {
    (void)name;
    (void)facts;
    return false;
  }
  // Whether path is a junction or a symbolic link to a folder (never an ordinary folder).
  virtual bool IsFolderLink(const std::wstring& path) {
    const uint32_t a = GetAttr(path);
    return a != kNoFile && (a & kAttrDirectory) && (a & kAttrReparsePoint);
  }
  // Creates every missing folder; whether the folder exists afterwards.
  virtual bool ForceDirs(const std::wstring& dir) = 0;
  // Every entry of a folder but "." and ".."; false when the folder cannot be listed.
  virtual bool ListFolder(const std::wstring& dir, const std::function<bool(const TzevFindData&)>& each) = 0;
  // With a trailing "\".
  virtual std::wstring CurrentDir() = 0;
  virtual std::wstring SystemTemp() = 0;
  // The current local date and time, packed.
  virtual int32_t NowDos() = 0;
  // Facts of the volume holding root ("C:\" or "\\server\share\"); false when unreadable,
  // with the system's text of the reason.
  virtual bool VolumeInfo(const std::wstring& root, TzevVolumeInfo& info, std::wstring& reason) = 0;
  // A question to the user: the buttons "Yes|No" or "Retry|Cancel"; the index pressed.
  virtual int Ask(const std::wstring& text, const std::wstring& buttons) = 0;
  // Lets the message loop run (long work pumps it between blocks).
  virtual void ProcessMessages() {}
  // Gives the volume holding root a label; false when the platform refuses.
  virtual bool SetVolumeLabel(const std::wstring& root, const std::wstring& label) {
    (void)root;
    (void)label;
    return false;
  }

  bool FileExists(const std::wstring& name) {
    uint32_t a = GetAttr(name);
    return a != kNoFile && !(a & kAttrDirectory);
  }
  bool DirExists(const std::wstring& name) {
    uint32_t a = GetAttr(name);
    return a != kNoFile && (a & kAttrDirectory);
  }
};

// The file system the engine's components use unless given another: Windows in the program,
// a process-wide TMemFileSys on the host.
TzevFileSys& DefaultFileSys();

// The kinds of call a TMemFileSys fault plan counts. mfCreate: a file made (Create, OpenAppend,
// CreateReplacement); mfWrite: a write (failing, the disk is full from then on); mfCommit: a
// replacement swapped in; mfRemove; mfList; mfOpen: a file opened for reading (or for its
// facts); mfRead: one read (failing, it gives nothing and the stream stays where it was);
// mfAttr: attributes or a date set; mfStop: a turn of the message loop (Stop is pressed there); mfAsk: a question (answered
// with its first button instead); mfAny: every call of the others (a source changes there).
enum TMemFault : uint8_t { mfCreate, mfWrite, mfCommit, mfRemove, mfList, mfOpen, mfRead, mfAttr, mfStop, mfAsk, mfAny,
                           mfKinds };

// What a test plans to go wrong: the call of number At (from 1) of Kind. With Kind mfKinds
// nothing fails and the calls are only counted (a first run finds the points of each kind).
struct TMemFaultPlan {
  TMemFault Kind = mfKinds;
  int64_t At = 0;
  int64_t Calls[mfKinds]{};
  bool Fired = false;
  // mfAny: the kind of the call the change came at (mfAny for a call of no other kind).
  TMemFault FiredIn = mfKinds;
  // mfStop: pressing Stop (the test cancels its component); mfAny: what changes (a source).
  std::function<void()> OnStop, OnChange;
};

// A whole file system in memory, for tests and the host build. Names are compared without
// ASCII letter case; "/" counts as "\". Folders exist implicitly above every file and can be
// made explicitly.
class TMemFileSys : public TzevFileSys {
 public:
  struct TFile {
    std::vector<uint8_t> Data;
    uint32_t Attr = kAttrArchive;
    int32_t Date = 0x21000000;  // 1996-08-00: a fixed, valid date
    uint64_t Stamp = 0;         // moves on with every write: the file's last-write time
  };

  std::unique_ptr<TStream32> OpenRead(const std::wstring& name) override;
  std::unique_ptr<TStream32> Create(const std::wstring& name) override;
  std::unique_ptr<TStream32> OpenAppend(const std::wstring& name) override;
  std::unique_ptr<TzevTempOutput> CreateReplacement(const std::wstring& target, const std::wstring& tempDir,
                                                    TDeleteOptions deleteOptions) override;
  uint32_t GetAttr(const std::wstring& name) override;
  bool SetAttr(const std::wstring& name, uint32_t attr) override;
  int32_t GetDate(const std::wstring& name, int which) override;
  bool SetDate(const std::wstring& name, int32_t dosDateTime) override;
  bool RemoveFile(const std::wstring& name, TDeleteOptions options) override;
  TRemoveOutcome RemoveFileIfUnchanged(const std::wstring& name, const TzevFileFacts& expected,
                                       TDeleteOptions options) override;
  bool FileFacts(const std::wstring& name, TzevFileFacts& facts) override;
  bool ForceDirs(const std::wstring& dir) override;
  bool ListFolder(const std::wstring& dir, const std::function<bool(const TzevFindData&)>& each) override;
  std::wstring CurrentDir() override { return Current; }
  std::wstring SystemTemp() override { return L"T:\\TEMP\\"; }
  int32_t NowDos() override { return Now; }
  bool VolumeInfo(const std::wstring& root, TzevVolumeInfo& info, std::wstring& reason) override;
  int Ask(const std::wstring& text, const std::wstring& buttons) override;
  bool SetVolumeLabel(const std::wstring&, const std::wstring& label) override {
    Volume.Label = label;
    return true;
  }

  // Test set-up and inspection.
  void Put(const std::wstring& name, const std::vector<uint8_t>& data, uint32_t attr = kAttrArchive);
  void Put(const std::wstring& name, std::string_view data, uint32_t attr = kAttrArchive);
  TFile* Find(const std::wstring& name);
  std::vector<uint8_t> Get(const std::wstring& name);
  // Every file name (as first given), in key order.
  std::vector<std::wstring> Files() const;

  std::wstring Current = L"C:\\WORK\\";
  int32_t Now = 0x5A8A6000;  // 2025-04-10 12:00:00
  TzevVolumeInfo Volume{L"", L"MEMFS", 0x1234ABCD, 0, 3, false, int64_t(1) << 40, int64_t(1) << 41};
  // Answers to Ask, taken in order; when none is left the last button (No / Cancel) is taken.
  std::vector<int> Answers;
  std::vector<std::wstring> Asked;
  // Streams fail to write beyond this many bytes in all (a full disk); -1: no limit.
  int64_t WriteLimit = -1;
  // Files (by name) that cannot be removed, as a file held open by another program.
  std::vector<std::wstring> Held;
  // Folders (by name) that are links to other folders: listed and looked at as links, their
  // files reached through them as through any folder.
  std::vector<std::wstring> Links;
  // The next write stamp.
  uint64_t NextStamp = 1;
  // Files that another program holds open go into Held; the fault plan fails calls one by one.
  TMemFaultPlan Faults;
  // Counts a call of kind (and one of mfAny); true when the plan makes this one fail.
  bool Fault(TMemFault kind);
  void ProcessMessages() override;

 private:
  static std::wstring Key(const std::wstring& name);
  bool IsHeld(const std::wstring& name) const;
  bool IsLink(const std::wstring& name) const;
  std::map<std::wstring, std::pair<std::wstring, TFile>> FFiles;  // key -> (name, file)
  std::map<std::wstring, std::wstring> FDirs;                     // key -> name
  friend class TMemFileStream;
  friend class TMemReplacement;
  int64_t FWritten = 0;
};
