/*
 * Packs a file into a GZIP file of its own. TGzMemberStream writes the header, sends every byte
 * through TParallelDeflate to the destination while keeping a CRC-32 and a size, and adds the
 * trailer at Finish. WriteGzMember feeds it a source in 64 KB blocks. TGZip::UpdateArchive scans
 * the sources, picks an output name for each and hands it to CompressOne. CompressOne writes the
 * member into a replacement of the output, commits it, and only then deletes the source of a move.
 */
#include "archive/engine/zevGZip.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/engine/zevDetect.h"
#include "archive/engine/zevLhaFormat.h"

namespace {
// Read size per step; progress and Mark happen once per block, so a 200 000-byte file gives four
// calls.
constexpr int32_t kBlock = 65536;

}  // namespace

TGzMemberStream::TGzMemberStream(TStream32& dest, const std::string& name, uint32_t mtime, TDeflateType effort)
    : FDest(dest),
      FDeflate(TCompressStream::LevelOf(effort), -15,
               [this](const uint8_t* p, size_t n) { FDest.WriteBuffer(p, static_cast<int32_t>(n)); }) {
  // The name stands without its folder and ends at its first zero byte.
  std::string stored = name.substr(0, name.find('\0'));
  // Drops any folder. For example, "a/b\\c.txt" stores "c.txt".
  size_t sep = stored.find_last_of("/\\");
  if (sep != std::string::npos) stored.erase(0, sep + 1);
  // Magic bytes, method 8 (DEFLATE), and the FNAME flag only when a name is stored; an empty name
  // leaves the flag clear and writes no name field.
  uint8_t head[10] = {0x1F, 0x8B, 8, stored.empty() ? uint8_t(0) : uint8_t(0x08), 0, 0, 0, 0, 0, 0};
  PutLE32(head + 4, mtime);
  FDest.WriteBuffer(head, 10);
  // The size plus one writes the terminating zero that c_str supplies, which GZIP needs to end the
  // name.
  if (!stored.empty()) FDest.WriteBuffer(stored.c_str(), static_cast<int32_t>(stored.size() + 1));
  // The first byte of DEFLATE data; SetSize cuts dest back relative to this position.
  FDataStart = FDest.Seek(0, soFromCurrent);
}

void TGzMemberStream::Mark() {
  FDeflate.Mark();
  // The size and the CRC register (not yet complemented) at the mark, restored by SetSize.
  FMark = FSize;
  FMarkCrc = FCrc;
}

int32_t TGzMemberStream::Write(const void* buffer, int32_t count) {
  // After Finish the trailer is written, so more data is refused; a zero or negative count writes
  // nothing.
  if (FDeflate.Finished() || count <= 0) return 0;
  // The CRC covers the uncompressed input, as the trailer needs.
  FCrc = UpdateCrc32(FCrc, static_cast<const uint8_t*>(buffer), static_cast<size_t>(count));
  FDeflate.Write(buffer, static_cast<size_t>(count));
  FSize += count;
  return count;
}

int64_t TGzMemberStream::Seek(int64_t offset, TSeekOrigin32 origin) {
  // Accepts only a request for the current end: offset 0 from the current position or from the
  // end, or FSize from the beginning. The answer is always FSize.
  if ((origin != soFromBeginning && offset == 0) || (origin == soFromBeginning && offset == FSize)) return FSize;
  throw EStreamError("TGzMemberStream.Seek: only the end can be sought");
}

void TGzMemberStream::SetSize(int64_t newSize) {
  if (newSize == FSize) return;
  // Only the exact marked size can be restored, and only before Finish.
  if (newSize != FMark || FDeflate.Finished()) throw EStreamError("TGzMemberStream.SetSize: not the marked position");
  // TakeBack gives where the chunk holding the mark began in the compressed output; the
  // destination is cut and repositioned there only if its end differs.
  int64_t keep = FDataStart + FDeflate.TakeBack();
  if (FDest.Seek(0, soFromEnd) != keep) {
    FDest.SetSize(keep);
    if (FDest.Seek(keep, soFromBeginning) != keep) throw EWriteError();
  }
  FCrc = FMarkCrc;
  FSize = FMark;
}

void TGzMemberStream::Finish() {
  // A second call does nothing, so the trailer is written at most once.
  if (FDeflate.Finished()) return;
  FDeflate.Finish();
  uint8_t tail[8];
  PutLE32(tail, Crc());
  // ISIZE is the size modulo 2^32; a 5 GiB input records 1 GiB.
  PutLE32(tail + 4, static_cast<uint32_t>(FSize));
  FDest.WriteBuffer(tail, 8);
}

std::string GzMemberName(std::wstring_view fileName, bool oem) {
  std::string out;
  // An empty result means the header gets no name at all. StoredFormName turns backslashes into
  // '/', which the constructor's folder stripping also recognises.
  if (!StoredFormName(fileName, oem, out)) out.clear();
  return out;
}

bool WriteGzMember(TStream32& src, TStream32& out, const std::string& name, uint32_t mtime, TDeflateType effort,
                   TGzWritten& w, const std::function<bool(int64_t)>& progress) {
  TGzMemberStream gz(out, name, mtime, effort);
  std::vector<uint8_t> buf(kBlock);
  for (;;) {
    // Reads until the source gives nothing more; a short read does not end the loop.
    int32_t n = src.Read(buf.data(), kBlock);
    if (n <= 0) break;
    gz.Write(buf.data(), n);
    // Whole blocks go to the compressor at once; nothing is taken back here.
    gz.Mark();
    // A false from progress leaves without Finish: out then holds a member with no trailer, and w
    // is left unfilled.
    if (progress && !progress(gz.Size())) return false;
  }
  gz.Finish();
  w.Crc = gz.Crc();
  w.Size = gz.Size();
  w.Packed = gz.Packed();
  return true;
}

// One member per file, DEFLATE only; overwrites are confirmed by default.
TGZip::TGZip(TComponent* owner) : TCompBase(owner) {
  FClassExt = L".GZ";
  FDefaultExt = L".gz";
  FArcType = atGZip;
  DeleteOptions = doAllowUndo;
  DeflateType = dtDeflateN;
  FAllowedMethods = 1u << cmDeflate;
  FCompressMethod = cmDeflate;
  ConfirmOverwrites = true;
  Switch = swAdd;
}

std::wstring TGZip::OutputName(const std::wstring& source) const {
  std::wstring folder = FolderOf(FArchiveFile);
  std::wstring name = FileNameOf(source);
  switch (Extension) {
    case exUnderscore:
      // exUnderscore replaces the last character of the name, so "report.txt" becomes
      // "report.tx_"; the folder always comes from FArchiveFile, not from the source.
      if (!name.empty()) name.back() = L'_';
      return folder + name;
    case exUser:
      // Every source maps to the same file here, so the duplicate-output check in UpdateArchive
      // lets only the first one be written.
      return FArchiveFile;
    default:
      // exAppendGZ and any other value append the default extension, so "report.txt" becomes
      // "report.txt.gz".
      return folder + name + FDefaultExt;
  }
}

int TGZip::UpdateArchive() {
  FilesAdded = FilesDeleted = Count = 0;
  FWritten = false;
  *FCancelPtr = 0;
  FRaisedCode = 0;
  ProgressProc = [this](uint8_t f, uint8_t a) { DefaultProgress(f, a); };
  // With no target or no file spec nothing is done and nothing is reported.
  if (FArchiveFile.empty() || FileSpec.Count() == 0) return 0;
  DiskManager.CheckDrive(FArchiveFile);
  if (DiskManager.WriteProtected) {
    DoError(FArchiveFile, L"", L"0", zevWriteProtected);
    return 0;
  }
  // Deleting from a GZIP file is reported as unsupported, whereas swRead returns silently.
  if (Switch == swDelete) {
    DoError(FArchiveFile, L"", L"0", zevInvalidArcType);
    return 0;
  }
  if (Switch == swRead) return 0;
  if (OnActivate) OnActivate(this);
  if (OnElapsedTime) Timer.Start();
  NoteOwnFiles(nullptr);
  // Restored after the run, so a change made during it does not outlast it.
  const bool confirm = ConfirmOverwrites;
  try {
    std::vector<TScannedFile> found = ScanSources();
    std::vector<std::wstring> outputs;
    std::vector<TzevFileFacts> written;
    for (size_t i = 0; i < found.size() && !GetCancel(); ++i) {
      FileSys->ProcessMessages();
      // Count follows the scan index, so files skipped below still advance it.
      Count = static_cast<int32_t>(i + 1);
      // A file this run has written already (it stood under that name when the scan found it)
      // is the run's own output, not a source: packed again, a move would then delete it.
      TzevFileFacts now;
      const bool haveNow = FileSys->FileFacts(found[i].Path, now);
      // A match by facts catches an output reached under another name, where comparing names alone
      // would miss it.
      if (std::any_of(outputs.begin(), outputs.end(), [&](const std::wstring& o) { return SameTextNoCase(o, found[i].Path); }) ||
          (haveNow && std::any_of(written.begin(), written.end(), [&](const TzevFileFacts& f) { return f.SameFile(now); })))
        continue;
      SetEntryName(found[i].Path);
      bool process = true;
      if (OnBegin) OnBegin(this, EntryName, Count, process);
      if (!process) {
        if (OnEnd) OnEnd(this, EntryName, true);
        continue;
      }
      // The member's stored name may change; the GZIP file keeps the name it is given.
      AskRenameFile();
      std::wstring output = OutputName(found[i].Path);
      // One GZIP file holds one file: a second file for the same output would replace the
      // first one's member, and a move would then delete a source that is nowhere.
      bool taken = std::any_of(outputs.begin(), outputs.end(),
                               [&](const std::wstring& o) { return SameTextNoCase(o, output); });
      if (taken) {
        DoError(found[i].Path, output, L"0", zevInvalidArcType);
        continue;
      }
      // CompressOne returns -1 when the run must stop (cancel or missing event) and 0 for a
      // skipped file, which still reduces BytesLeft.
      int r = CompressOne(found[i].Path, found[i].DosDate, output);
      if (r < 0) break;
      if (r > 0) {
        outputs.push_back(output);
        TzevFileFacts f;
        if (FileSys->FileFacts(output, f)) written.push_back(f);
        ++FilesAdded;
      }
      BytesLeft -= found[i].Size;
    }
  } catch (const E_RAISE&) {
  } catch (const EStreamError& e) {
    // Stream errors carry their own code where they have one; otherwise they are reported as a
    // write error.
    DoError(FArchiveFile, L"", L"0", e.ECode ? e.ECode : zevWriteError);
  } catch (const std::bad_alloc&) {
    DoError(FArchiveFile, L"", L"0", zevOutOfMemory);
  }
  if (OnElapsedTime) {
    Timer.Stop();
    OnElapsedTime(this, Timer.ElapsedSeconds());
  }
  ConfirmOverwrites = confirm;
  FWritten = FilesAdded > 0;
  if (OnDeactivate) OnDeactivate(this);
  return FilesAdded;
}

int TGZip::CompressOne(const std::wstring& source, int32_t dosDate, const std::wstring& output) {
  const std::wstring stored = EntryName;
  // A source that is its own output (case ignored) gets no overwrite question and is never deleted
  // by a move.
  bool sameFile = SameTextNoCase(source, output);
  if (FileSys->FileExists(output) && !sameFile) {
    TOverwriteMode mode = omOverwrite;
    if (ConfirmOverwrites) {
      // With confirmation on, a missing OnFileExists stops the whole run rather than guessing.
      if (!OnFileExists) {
        DoError(output, L"OnFileExists", L"0", zevEventNotAssigned);
        return -1;
      }
      OnFileExists(this, output, ConvertDate(dosDate), mode);
    }
    // The handler may change mode; anything but omOverwrite skips the file, which still counts as
    // ended successfully.
    if (mode != omOverwrite) {
      if (OnEnd) OnEnd(this, stored, true);
      return 0;
    }
    // A read-only or hidden output is replaced only when the client agrees.
    OverwriteMode = omOverwrite;
    // Set before CheckWriteable so that the check applies the overwrite decision just made.
    if (!CheckWriteable(output)) return -1;
  }
  // What a source of a move was before it was read (a file changed since is kept).
  TSourceState packed;
  // Taken before the source is opened, so a change made during packing can be detected later.
  if (Switch == swMove && !sameFile) packed = SourceState(source);
  std::unique_ptr<TStream32> src = FileSys->OpenRead(source);
  if (!src) {
    DoError(source, L"", L"0", zevOpenError);
    if (OnEnd) OnEnd(this, stored, false);
    return 0;
  }
  // The member goes into a replacement; the existing output stays untouched until Commit.
  auto out = FileSys->CreateReplacement(output, GetTempDir(), DeleteOptions);
  if (!out) {
    DoError(output, L"", L"0", zevCreateError);
    if (OnEnd) OnEnd(this, stored, false);
    return 0;
  }
  int32_t date = EntryDate(dosDate);
  // The DOS date goes through local time to Unix seconds for the header's MTIME field.
  uint32_t mtime = static_cast<uint32_t>(DateTimeToUnix(ConvertDate(date)));
  TDeflateType effort = DeflateType;
  // Names that look already compressed get the dtDeflateS effort instead of the configured one.
  if (StoreAlreadyCompressedFiles && IsAlreadyCompressedName(source)) effort = dtDeflateS;
  TGzWritten w;
  int64_t size = src->GetSize();
  bool ok = false;
  int failure = zevWriteError;
  try {
    ok = WriteGzMember(*src, *out, GzMemberName(FileNameOf(stored), TranslateOemChar), mtime, effort, w,
                       [&](int64_t done) {
                         DoProgress(static_cast<double>(done), static_cast<double>(size), BytesLeft - done,
                                    BytesTotal);
                         return !GetCancel();
                       });
    // The bytes read must equal the size seen at opening; a file that grew or shrank while being
    // read fails.
    ok = ok && w.Size == size;
  } catch (const EStreamError& e) {
    ok = false;
    // Only disk-full keeps its own code; other stream errors become a plain write error.
    if (e.ECode == zevDiskFull) failure = zevDiskFull;
  }
  // Closes the source before the commit and any deletion of it.
  src.reset();
  if (!ok) {
    // The output keeps what it had; nothing of this file is counted or deleted.
    out->Discard();
    if (!GetCancel()) DoError(output, L"", L"0", failure);
    if (OnEnd) OnEnd(this, stored, false);
    // A cancel is not reported as an error and stops the run.
    return GetCancel() ? -1 : 0;
  }
  // A nonzero code from Commit means the output was not replaced; the source is then kept.
  if (int rc = out->Commit()) {
    DoError(output, L"", L"0", rc);
    if (OnEnd) OnEnd(this, stored, false);
    return 0;
  }
  // Set after Commit, so the final file carries the entry's date.
  FileSys->SetDate(output, date);
  if (OnRead) {
    ReadInfo = TCompEntryInfo{};
    ReadInfo.Name = stored;
    ReadInfo.MethodText = L"Deflated";
    ReadInfo.DosDate = date;
    ReadInfo.Size = w.Size;
    ReadInfo.Packed = w.Packed;
    ReadInfo.Crc = w.Crc;
    ReadInfo.Attr = kAttrArchive;
    ReadInfo.Ratio = CompressRatio(w.Size, w.Packed);
    OnRead(this, 0, 1);
  }
  // The member replaced the output: only now may a moved source go, and only while it holds the
  // bytes the member took.
  if (Switch == swMove && !sameFile) {
    // The CRC counts only when the state before reading was known.
    packed.Facts.HasCrc = packed.Known;
    packed.Facts.Crc = w.Crc;
    RemoveMovedSource(source, packed, SourceState(output), 0, 1);
  }
  if (OnEnd) OnEnd(this, stored, true);
  return 1;
}
