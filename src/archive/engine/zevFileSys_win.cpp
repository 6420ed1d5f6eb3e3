// The engine's file system on Windows: streams over file handles, the temporary file that
// replaces an archive, attributes, dates, folders and volume facts; questions go through the
// program's message boxes (and so through their test seam).
#include <windows.h>

#include "archive/engine/zevCrypt.h"
#include "archive/engine/zevFileIo.h"
#include "archive/engine/zevFileSys.h"
#include "foundation/MsgDlg.h"
#include "foundation/MYTOOL.h"
#include "framework/FileIdentity.h"
#include "framework/FolderEnum.h"
#include "framework/Forms.h"
#include "framework/Handles.h"
#include "framework/UserFiles.h"

namespace {
// For its scope, critical errors (such as a missing disk) and file-open errors fail the call
// instead of showing the system's message box. The member initializer sets the mode and keeps the
// old one, which the destructor restores.
struct ErrorModeScope {
  UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ~ErrorModeScope() { SetErrorMode(old); }
};

// Forwards each call to one TTempFileStream, which writes beside target (or in tempDir) and swaps
// in on Commit.
class TWinReplacement : public TzevTempOutput {
 public:
  // Opening the stream can throw EStreamError; CreateReplacement turns that into null. The delete
  // options are set before any Commit can use them.
  TWinReplacement(const std::wstring& target, const std::wstring& tempDir, TDeleteOptions options)
      : FStream(fmCreate, target, tempDir) {
    FStream.DeleteOptions = options;
  }
  int32_t Read(void* b, int32_t c) override { return FStream.Read(b, c); }
  int32_t Write(const void* b, int32_t c) override { return FStream.Write(b, c); }
  int WriteFailure() const override { return FStream.WriteFailure(); }
  int64_t Seek(int64_t o, TSeekOrigin32 origin) override { return FStream.Seek(o, origin); }
  void SetSize(int64_t n) override { FStream.SetSize(n); }
  int Commit() override { return FStream.Commit(); }
  void Discard() override { FStream.Discard(); }
  int Close() override { return FStream.Close(); }
  // "" while the stream is not a temporary one.
  std::wstring TempName() const override { return FStream.IsTemporary() ? FStream.TempName() : std::wstring(); }
  std::wstring LeftBehind() const override { return FStream.LeftBehind(); }

 private:
  TTempFileStream FStream;
};

class TWinFileSys : public TzevFileSys {
 public:
  // Any sharing is allowed, so other programs may still use the file. An open failure is thrown as
  // EStreamError and comes back as null.
  std::unique_ptr<TStream32> OpenRead(const std::wstring& name) override {
    ErrorModeScope em;
    try {
      return std::make_unique<TFileStream32>(name, fmOpenRead | fmShareDenyNone);
    } catch (const EStreamError&) {
      return nullptr;
    }
  }
  std::unique_ptr<TStream32> Create(const std::wstring& name) override {
    ErrorModeScope em;
    try {
      return std::make_unique<TFileStream32>(name, fmCreate);
    } catch (const EStreamError&) {
      return nullptr;
    }
  }
  // The file is opened exclusively, then positioned at its end.
  std::unique_ptr<TStream32> OpenAppend(const std::wstring& name) override {
    ErrorModeScope em;
    try {
      auto s = std::make_unique<TFileStream32>(name, fmOpenWrite | fmShareExclusive);
      s->Seek(0, soFromEnd);
      return s;
    } catch (const EStreamError&) {
      return nullptr;
    }
  }
  std::unique_ptr<TzevTempOutput> CreateReplacement(const std::wstring& target, const std::wstring& tempDir,
                                                    TDeleteOptions options) override {
    try {
      return std::make_unique<TWinReplacement>(target, tempDir, options);
    } catch (const EStreamError&) {
      return nullptr;
    }
  }
  uint32_t GetAttr(const std::wstring& name) override {
    ErrorModeScope em;
    DWORD a = ufs::GetFileAttributesW(name.c_str());
    return a == INVALID_FILE_ATTRIBUTES ? kNoFile : a;
  }
  // 0 is passed as FILE_ATTRIBUTE_NORMAL, the value Windows takes for a file with no other
  // attributes.
  bool SetAttr(const std::wstring& name, uint32_t attr) override {
    ErrorModeScope em;
    return ufs::SetFileAttributesW(name.c_str(), attr ? attr : FILE_ATTRIBUTE_NORMAL);
  }
  // Backup semantics let a folder be opened too; 0 when nothing can be opened.
  int32_t GetDate(const std::wstring& name, int which) override {
    ErrorModeScope em;
    TFileHandle h(ufs::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h ? FileDosDateTime(h.get(), which) : 0;
  }
  // The high word is the date and the low word the time: 0x5A8A6000 gives 0x5A8A and 0x6000. The
  // local time becomes UTC, as Windows stores file times, and only the last-write time is set.
  bool SetDate(const std::wstring& name, int32_t dosDateTime) override {
    ErrorModeScope em;
    FILETIME local, utc;
    if (!DosDateTimeToFileTime(static_cast<WORD>(static_cast<uint32_t>(dosDateTime) >> 16),
                               static_cast<WORD>(dosDateTime & 0xFFFF), &local) ||
        !LocalFileTimeToFileTime(&local, &utc))
      return false;
    TFileHandle h(ufs::CreateFileW(name.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h && ufs::SetFileTime(h.get(), nullptr, nullptr, &utc);
  }
  bool RemoveFile(const std::wstring& name, TDeleteOptions options) override { return DeleteFileEx(name, options); }
  TRemoveOutcome RemoveFileIfUnchanged(const std::wstring& name, const TzevFileFacts& expected,
                                       TDeleteOptions options) override {
    ErrorModeScope em;
    // Open to delete, sharing reading only: while the handle is open no one can write to the
    // file, so what is compared here is what goes.
    TFileHandle h(ufs::CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES | (expected.HasCrc ? GENERIC_READ : 0),
                                   FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // A file or path that is gone counts as changed; any other failure to open, such as a file
    // held by another program, is roFailed.
    if (!h) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? roChanged : roFailed;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!FileIdentity(h.get(), info)) return roFailed;
    TzevFileFacts now;
    now.Volume = info.dwVolumeSerialNumber;
    now.Index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    now.Size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    now.WriteTime =
        (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    // A folder standing at the name counts as changed.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !now.SameFile(expected) || !now.SameContent(expected))
      return roChanged;
    // The bytes themselves, read through the handle that keeps writers out until the removal:
    // a file rewritten to the same size and date is not what the archive holds.
    if (expected.HasCrc) {
      std::vector<uint8_t> buf(64 * 1024);
      // The CRC-32 register starts at all ones and is inverted at the end; the 16-bit one starts
      // at 0 and is compared as it stands.
      uint32_t reg = 0xFFFFFFFFu;
      uint16_t reg16 = 0;
      uint64_t total = 0;
      for (;;) {
        DWORD got = 0;
        if (!ufs::ReadFile(h.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) return roFailed;
        if (got == 0) break;
        if (expected.Crc16)
          reg16 = UpdateCrc16(reg16, buf.data(), got);
        else
          reg = UpdateCrc32(reg, buf.data(), got);
        total += got;
      }
      // A byte count that differs from the size just read also counts as changed.
      if (total != now.Size || (expected.Crc16 ? reg16 : reg ^ 0xFFFFFFFFu) != expected.Crc) return roChanged;
    }
    // The file is marked for deletion through the same handle, so it goes when h closes on return
    // and no writer can slip in.
    if (options == doFinal) {
      FILE_DISPOSITION_INFO disposition{};
      disposition.DeleteFile = TRUE;
      return ufs::SetFileInformationByHandle(h.get(), FileDispositionInfo, &disposition, sizeof disposition) ? roRemoved
                                                                                                            : roFailed;
    }
    // The shell moves the file to the bin itself: the check above is the last look before it.
    wchar_t buf[MAX_PATH * 2];
    // The recycle-bin check gets the full path, or the name as given when GetFullPathNameW fails
    // or would need a larger buffer.
    const DWORD n = GetFullPathNameW(name.c_str(), MAX_PATH * 2, buf, nullptr);
    if (!RecycleBinTakes(n == 0 || n >= MAX_PATH * 2 ? name : std::wstring(buf, n))) return roBinRefused;
    // The handle shares reading only, so it must be closed before DeleteFileEx can delete the
    // file.
    h.reset();
    return DeleteFileEx(name, options) ? roRemoved : roFailed;
  }
  bool FileFacts(const std::wstring& name, TzevFileFacts& facts) override {
    ErrorModeScope em;
    BY_HANDLE_FILE_INFORMATION info;
    if (!FileIdentity(name, info)) return false;
    facts.Volume = info.dwVolumeSerialNumber;
    facts.Index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    facts.Size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.WriteTime =
        (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    return true;
  }
  // Trailing separators are stripped, but a root such as "C:\" stays whole. A wildcard path is
  // refused so FindExact cannot match a pattern.
  bool IsFolderLink(const std::wstring& path) override {
    ErrorModeScope em;
    std::wstring p = path;
    while (p.size() > 3 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    WIN32_FIND_DATAW fd;
    if (p.find_first_of(L"*?") != std::wstring::npos || !TFolderEnum::FindExact(p.c_str(), fd)) return false;
    return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && TFolderEnum::IsLinkData(fd);
  }
  bool ForceDirs(const std::wstring& dir) override { return ::ForceDirs(dir); }
  bool ListFolder(const std::wstring& dir, const std::function<bool(const TzevFindData&)>& each) override {
    ErrorModeScope em;
    TFolderEnum list(dir, TFolderEnum::LargeFetch);
    bool stopped = false;
    for (const WIN32_FIND_DATAW& fd : list) {
      TzevFindData d;
      d.Name = fd.cFileName;
      d.Attr = fd.dwFileAttributes;
      // Only junctions and symbolic links count as links; other reparse points are plain.
      if (TFolderEnum::IsLinkData(fd))
        d.Attr |= kAttrReparsePoint;
      else
        d.Attr &= ~kAttrReparsePoint;
      d.Size = static_cast<uint64_t>(fd.nFileSizeHigh) << 32 | fd.nFileSizeLow;
      // The find data's last-write time becomes a packed DOS date.
      d.DosDate = LocalFileTimeToDos(fd.ftLastWriteTime);
      // A stop asked by the callback counts as success; otherwise the listing succeeds only when
      // TFolderEnum reports it complete.
      if (!each(d)) {
        stopped = true;
        break;
      }
    }
    // A listing that broke off part way is a failure: what it did not list would be left out
    // of a pack that then says it took the folder.
    return stopped || list.Complete();
  }
  // On success n counts the characters without the terminator. A larger n is the buffer a longer
  // path would need, and then "" is returned.
  std::wstring CurrentDir() override {
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, buf);
    return n && n <= MAX_PATH ? AppendBackslash(std::wstring(buf, n)) : std::wstring();
  }
  std::wstring SystemTemp() override { return SystemTempPath(); }
  // The local time goes straight into a packed DOS date, with no zone conversion; a failed
  // conversion gives 0.
  int32_t NowDos() override {
    SYSTEMTIME st;
    GetLocalTime(&st);
    FILETIME ft;
    WORD date = 0, time = 0;
    if (SystemTimeToFileTime(&st, &ft)) FileTimeToDosDateTime(&ft, &date, &time);
    return static_cast<int32_t>(static_cast<uint32_t>(date) << 16 | time);
  }
  // Writability is probed on a non-UNC root not already flagged read-only: GetTempFileNameW with 0
  // creates a file in root. A failed create counts as write-protected only for
  // ERROR_WRITE_PROTECT, and a file that cannot be deleted counts as write-protected. When free
  // space cannot be read, info keeps its earlier space figures.
  bool VolumeInfo(const std::wstring& root, TzevVolumeInfo& info, std::wstring& reason) override {
    ErrorModeScope em;
    wchar_t label[MAX_PATH + 1] = {0}, fs[MAX_PATH + 1] = {0};
    DWORD serial = 0, maxLen = 0, flags = 0;
    if (!GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, &serial, &maxLen, &flags, fs, MAX_PATH + 1)) {
      reason = SystemErrorText(GetLastError());
      return false;
    }
    info.Label = label;
    info.FileSystem = fs;
    info.Serial = serial;
    info.FsFlags = flags;
    info.DriveType = GetDriveTypeW(root.c_str());
    info.WriteProtected = (flags & FILE_READ_ONLY_VOLUME) != 0;
    if (!info.WriteProtected && !IsUNC(root)) {
      wchar_t temp[MAX_PATH + 1];
      if (!GetTempFileNameW(root.c_str(), L"wm", 0, temp)) {
        info.WriteProtected = GetLastError() == ERROR_WRITE_PROTECT;
      } else if (!ufs::DeleteFileW(temp)) {
        info.WriteProtected = true;
      }
    }
    ULARGE_INTEGER freeBytes{}, total{};
    if (GetDiskFreeSpaceExW(root.c_str(), &freeBytes, &total, nullptr)) {
      info.FreeSpace = static_cast<int64_t>(freeBytes.QuadPart);
      info.TotalSpace = static_cast<int64_t>(total.QuadPart);
    }
    return true;
  }
  // The argument passed after buttons depends only on whether the buttons start with "Retry".
  int Ask(const std::wstring& text, const std::wstring& buttons) override {
    bool retry = buttons.rfind(L"Retry", 0) == 0;
    return MessageBoxStd(Application().Title, text, buttons, retry ? 2 : 4, 0, 1);
  }
  void ProcessMessages() override { Application().ProcessMessages(); }
  bool SetVolumeLabel(const std::wstring& root, const std::wstring& label) override {
    ErrorModeScope em;
    return ::SetVolumeLabelW(root.c_str(), label.c_str()) != 0;
  }
};
}  // namespace

// One instance, built on the first call and used by every caller until the program ends.
TzevFileSys& DefaultFileSys() {
  static TWinFileSys fs;
  return fs;
}
