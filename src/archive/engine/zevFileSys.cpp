/*
 * A file system held wholly in memory. Files live in FFiles under a key (the path upper-cased,
 * with "/" made "\") together with the name as it was first given. Folders made by ForceDirs live
 * in FDirs, and any other folder exists only as a key prefix of what lies below it. TMemFileStream
 * keeps just a key and a position and looks its file up again on each call, so a stream whose file
 * was erased reads and writes nothing. Many operations first call Fault, which counts calls per
 * kind and fails the one call the test's plan names; Stamp, drawn from NextStamp, stands for the
 * last-write time.
 */
#include "archive/engine/zevFileSys.h"
#include "archive/engine/zevCrypt.h"

#include <cstring>

namespace {
// The key up to its last backslash, or "" when it has none: "C:\A\B" gives "C:\A" and "C:" gives
// "", which ends the walk in ForceDirs.
std::wstring Parent(const std::wstring& key) {
  size_t p = key.rfind(L'\\');
  return p == std::wstring::npos ? std::wstring() : key.substr(0, p);
}
}  // namespace

// A stream over one file of a TMemFileSys: reads see the file as it is; writes go to it.
class TMemFileStream : public TStream32 {
 public:
  // OpenAppend passes the file's size as pos, so its writes land at the end; every other stream
  // starts at 0.
  TMemFileStream(TMemFileSys& fs, const std::wstring& key, bool writable, int64_t pos)
      : FFs(fs), FKey(key), FWritable(writable), FPos(pos) {}
  // An mfRead fault is counted only for a real read (a file and count > 0); it returns 0 and
  // leaves FPos where it was. Example: size 10, FPos 8, count 5 gives n = 2 and FPos 10.
  int32_t Read(void* buffer, int32_t count) override {
    auto* f = File();
    if (f && count > 0 && FFs.Fault(mfRead)) return 0;
    if (!f || count <= 0 || FPos >= static_cast<int64_t>(f->Data.size())) return 0;
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(f->Data.size()) - FPos);
    std::memcpy(buffer, f->Data.data() + FPos, static_cast<size_t>(n));
    FPos += n;
    return static_cast<int32_t>(n);
  }
  // A stream from OpenRead is not writable and writes nothing.
  int32_t Write(const void* buffer, int32_t count) override {
    auto* f = File();
    if (!f || !FWritable || count <= 0) return 0;
    // A full disk stays full.
    if (FFs.Fault(mfWrite)) FFs.WriteLimit = FFs.FWritten;
    int64_t n = count;
    // WriteLimit caps the bytes written by all streams of this file system together: limit 100, 90
    // written and count 20 give n = 10, and every later write gives 0.
    if (FFs.WriteLimit >= 0) n = std::max<int64_t>(0, std::min<int64_t>(n, FFs.WriteLimit - FFs.FWritten));
    if (n == 0) return 0;
    // A write that starts past the end leaves a gap, and resize fills that gap with zeros.
    if (FPos + n > static_cast<int64_t>(f->Data.size())) {
      // Files written a block at a time grow by doubling, not by a copy per block.
      size_t need = static_cast<size_t>(FPos + n);
      if (need > f->Data.capacity()) f->Data.reserve(std::max(need, f->Data.capacity() * 2));
      f->Data.resize(need);
    }
    std::memcpy(f->Data.data() + FPos, buffer, static_cast<size_t>(n));
    FPos += n;
    FFs.FWritten += n;
    // Each write takes a new stamp, so FileFacts and RemoveFileIfUnchanged see the file as
    // changed.
    f->Stamp = FFs.NextStamp++;
    return static_cast<int32_t>(n);
  }
  // A target position below 0 leaves FPos unchanged; a position past the end is kept, and a later
  // write fills the gap.
  int64_t Seek(int64_t offset, TSeekOrigin32 origin) override {
    auto* f = File();
    int64_t size = f ? static_cast<int64_t>(f->Data.size()) : 0;
    int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? FPos : size;
    int64_t np = base + offset;
    if (np >= 0) FPos = np;
    return FPos;
  }
  // Ignored on a read-only stream or for a negative size; no fault is counted here, and the file's
  // stamp moves on.
  void SetSize(int64_t newSize) override {
    auto* f = File();
    if (f && FWritable && newSize >= 0) {
      f->Data.resize(static_cast<size_t>(newSize));
      f->Stamp = FFs.NextStamp++;
    }
  }
  const char* ClassName() const override { return "TMemFileStream"; }

 protected:
  // Looked up by key on every call: null once the file has been erased or renamed away.
  TMemFileSys::TFile* File() {
    auto it = FFs.FFiles.find(FKey);
    return it == FFs.FFiles.end() ? nullptr : &it->second.second;
  }
  TMemFileSys& FFs;
  std::wstring FKey;
  bool FWritable;
  int64_t FPos;
};

// A replacement: a hidden file of its own until committed.
class TMemReplacement : public TzevTempOutput {
 public:
  // CreateReplacement has already put the empty temp file, so the stream is writable on it from
  // position 0.
  TMemReplacement(TMemFileSys& fs, const std::wstring& target, const std::wstring& temp)
      : FFs(fs), FTarget(target), FTemp(temp), FStream(fs, TMemFileSys::Key(temp), true, 0) {}
  // A replacement that was neither committed nor discarded takes its temp file with it.
  ~TMemReplacement() override {
    if (!FDone) Discard();
  }
  int32_t Read(void* b, int32_t c) override { return FStream.Read(b, c); }
  int32_t Write(const void* b, int32_t c) override { return FStream.Write(b, c); }
  int64_t Seek(int64_t o, TSeekOrigin32 origin) override { return FStream.Seek(o, origin); }
  void SetSize(int64_t n) override { FStream.SetSize(n); }
  // Only the first Commit or Discard acts, and a later Commit returns 0. FDone is set before the
  // checks so the destructor does not discard again.
  int Commit() override {
    if (FDone) return 0;
    FDone = true;
    auto it = FFs.FFiles.find(TMemFileSys::Key(FTemp));
    if (it == FFs.FFiles.end()) return zevWriteError;
    // A target held open is not replaced; the new file goes, as a failed swap leaves nothing.
    if (FFs.Fault(mfCommit) || (!FTarget.empty() && FFs.IsHeld(FTarget))) {
      FFs.FFiles.erase(it);
      return zevWriteError;
    }
    // The data is moved out before erase destroys the map node that holds it.
    TMemFileSys::TFile f = std::move(it->second.second);
    FFs.FFiles.erase(it);
    // Put keeps an existing target's Date and sets Archive. With an empty target the temp file
    // just goes and 0 is still returned.
    if (!FTarget.empty()) FFs.Put(FTarget, f.Data, kAttrArchive);
    return 0;
  }
  void Discard() override {
    FDone = true;
    FFs.FFiles.erase(TMemFileSys::Key(FTemp));
  }
  std::wstring TempName() const override { return FTemp; }

 private:
  TMemFileSys& FFs;
  std::wstring FTarget, FTemp;
  TMemFileStream FStream;
  bool FDone = false;
};

// Only ASCII letters are upper-cased. Doubled backslashes collapse except at the very start, so
// "c:/Work//a\" gives "C:\WORK\A" while "\\srv\x" gives "\\SRV\X". Trailing backslashes go, but a
// lone "\" stays.
std::wstring TMemFileSys::Key(const std::wstring& name) {
  std::wstring k;
  k.reserve(name.size());
  for (wchar_t c : name) {
    if (c == L'/') c = L'\\';
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
    if (c == L'\\' && !k.empty() && k.back() == L'\\' && k.size() > 1) continue;
    k += c;
  }
  while (k.size() > 1 && k.back() == L'\\') k.pop_back();
  return k;
}

// Replaces the whole file and records the name as given this time. An existing file's Date
// survives (a new one gets TFile's default), and the stamp moves on.
void TMemFileSys::Put(const std::wstring& name, const std::vector<uint8_t>& data, uint32_t attr) {
  TFile f;
  f.Data = data;
  f.Attr = attr;
  std::wstring k = Key(name);
  auto it = FFiles.find(k);
  if (it != FFiles.end()) f.Date = it->second.second.Date;
  f.Stamp = NextStamp++;
  FFiles[k] = {name, std::move(f)};
}

void TMemFileSys::Put(const std::wstring& name, std::string_view data, uint32_t attr) {
  Put(name, std::vector<uint8_t>(data.begin(), data.end()), attr);
}

// Counts no fault call: it serves test set-up as well as the other methods.
TMemFileSys::TFile* TMemFileSys::Find(const std::wstring& name) {
  auto it = FFiles.find(Key(name));
  return it == FFiles.end() ? nullptr : &it->second.second;
}

// A missing file gives an empty vector, the same as an empty file.
std::vector<uint8_t> TMemFileSys::Get(const std::wstring& name) {
  auto* f = Find(name);
  return f ? f->Data : std::vector<uint8_t>();
}

// The order is that of the keys, not of the names returned.
std::vector<std::wstring> TMemFileSys::Files() const {
  std::vector<std::wstring> r;
  for (const auto& [k, v] : FFiles) r.push_back(v.first);
  return r;
}

// Each call first counts toward mfAny. A plan of kind mfAny never fails a call: at its At-th call
// it records the kind and runs OnChange, and the code below then returns false. Any other plan
// fails only the At-th call of its own kind, once: Kind mfWrite with At 3 fails the third write.
// With Kind mfKinds nothing ever fires.
bool TMemFileSys::Fault(TMemFault kind) {
  ++Faults.Calls[mfAny];
  if (Faults.Kind == mfAny && !Faults.Fired && Faults.Calls[mfAny] == Faults.At) {
    Faults.Fired = true;
    Faults.FiredIn = kind;
    if (Faults.OnChange) Faults.OnChange();
  }
  if (kind == mfAny) return false;
  ++Faults.Calls[kind];
  if (Faults.Kind != kind || Faults.Fired || Faults.Calls[kind] != Faults.At) return false;
  Faults.Fired = true;
  return true;
}

// Compared by key, so "c:/a/" matches a link listed as "C:\A".
bool TMemFileSys::IsLink(const std::wstring& name) const {
  for (const auto& l : Links)
    if (Key(l) == Key(name)) return true;
  return false;
}

bool TMemFileSys::IsHeld(const std::wstring& name) const {
  for (const auto& h : Held)
    if (Key(h) == Key(name)) return true;
  return false;
}

// Nothing else runs here; only a planned mfStop reaches the test, through OnStop.
void TMemFileSys::ProcessMessages() {
  if (Fault(mfStop) && Faults.OnStop) Faults.OnStop();
}

// A missing file gives null without counting an mfOpen call.
std::unique_ptr<TStream32> TMemFileSys::OpenRead(const std::wstring& name) {
  if (!Find(name) || Fault(mfOpen)) return nullptr;
  return std::make_unique<TMemFileStream>(*this, Key(name), false, 0);
}

// Empty names, folders, read-only files and held files are refused before any mfCreate call is
// counted. Put then empties the file, keeping its date.
std::unique_ptr<TStream32> TMemFileSys::Create(const std::wstring& name) {
  if (name.empty() || DirExists(name)) return nullptr;
  auto* f = Find(name);
  if (f && ((f->Attr & kAttrReadOnly) || IsHeld(name))) return nullptr;
  if (Fault(mfCreate)) return nullptr;
  Put(name, std::vector<uint8_t>{}, kAttrArchive);
  return std::make_unique<TMemFileStream>(*this, Key(name), true, 0);
}

// The file's attributes stay as they were; the stream starts at the end.
std::unique_ptr<TStream32> TMemFileSys::OpenAppend(const std::wstring& name) {
  auto* f = Find(name);
  if (!f || (f->Attr & kAttrReadOnly) || IsHeld(name) || Fault(mfCreate)) return nullptr;
  return std::make_unique<TMemFileStream>(*this, Key(name), true, static_cast<int64_t>(f->Data.size()));
}

// serial is shared by every instance in the process, so the names run "T:\TEMP\wm1.tmp",
// "wm2.tmp", and so on. Delete options are ignored, and the target is neither checked nor touched
// before Commit.
std::unique_ptr<TzevTempOutput> TMemFileSys::CreateReplacement(const std::wstring& target, const std::wstring& tempDir,
                                                               TDeleteOptions) {
  static int serial = 0;
  if (Fault(mfCreate)) return nullptr;
  std::wstring dir = tempDir.empty() ? SystemTemp() : tempDir;
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  std::wstring temp = dir + L"wm" + std::to_wstring(++serial) + L".tmp";
  Put(temp, std::vector<uint8_t>{}, kAttrArchive);
  return std::make_unique<TMemReplacement>(*this, target, temp);
}

// Counts an mfAny call but never fails. The order is: a stored file's own attributes, a drive
// root, a folder in FDirs, then any key below "K\" (lower_bound gives the first key not less than
// the prefix). With only "C:\A\B.TXT" stored, "c:\a" is a folder.
uint32_t TMemFileSys::GetAttr(const std::wstring& name) {
  Fault(mfAny);
  std::wstring k = Key(name);
  if (k.empty()) return kNoFile;
  if (auto* f = Find(name)) return f->Attr;
  if (k.size() == 2 && k[1] == L':') return kAttrDirectory;  // a drive root
  const uint32_t folder = kAttrDirectory | (IsLink(name) ? kAttrReparsePoint : 0);
  if (FDirs.count(k)) return folder;
  std::wstring prefix = k + L"\\";
  auto it = FFiles.lower_bound(prefix);
  if (it != FFiles.end() && it->first.compare(0, prefix.size(), prefix) == 0) return folder;
  auto d = FDirs.lower_bound(prefix);
  if (d != FDirs.end() && d->first.compare(0, prefix.size(), prefix) == 0) return folder;
  return kNoFile;
}

// kAttrNormal is stored as 0 and the directory bit is dropped. For a folder it reports whether the
// folder exists and changes nothing.
bool TMemFileSys::SetAttr(const std::wstring& name, uint32_t attr) {
  if (Fault(mfAttr)) return false;
  auto* f = Find(name);
  if (!f) return GetAttr(name) != kNoFile;
  f->Attr = attr == kAttrNormal ? 0 : attr & ~kAttrDirectory;
  return true;
}

// which is ignored: files have a single date.
int32_t TMemFileSys::GetDate(const std::wstring& name, int) {
  auto* f = Find(name);
  return f ? f->Date : 0;
}

bool TMemFileSys::SetDate(const std::wstring& name, int32_t dosDateTime) {
  if (Fault(mfAttr)) return false;
  auto* f = Find(name);
  if (!f) return false;
  f->Date = dosDateTime;
  return true;
}

// Delete options are ignored; a held file stays.
bool TMemFileSys::RemoveFile(const std::wstring& name, TDeleteOptions) {
  if (IsHeld(name) || !Find(name) || Fault(mfRemove)) return false;
  return FFiles.erase(Key(name)) > 0;
}

// A missing file gives roFailed here, not roChanged. The Fault call also counts mfAny, whose
// OnChange may change the file before the second look.
TRemoveOutcome TMemFileSys::RemoveFileIfUnchanged(const std::wstring& name, const TzevFileFacts& expected,
                                                  TDeleteOptions) {
  if (IsHeld(name) || !Find(name) || Fault(mfRemove)) return roFailed;
  // A change planned for this call has landed by now: the look below sees it.
  TzevFileFacts now;
  const auto* f = Find(name);
  if (!f) return roChanged;
  now.Volume = Volume.Serial;
  // The index is a hash of the key, so one path always gives the same index.
  now.Index = std::hash<std::wstring>()(Key(name));
  now.Size = f->Data.size();
  now.WriteTime = f->Stamp;
  if (!now.SameFile(expected) || !now.SameContent(expected)) return roChanged;
  // A 16-bit check runs its register from 0, as the header says of Crc16.
  if (expected.HasCrc && (expected.Crc16 ? UpdateCrc16(0, f->Data.data(), f->Data.size())
                                         : Crc32Of(f->Data.data(), f->Data.size())) != expected.Crc)
    return roChanged;
  return FFiles.erase(Key(name)) > 0 ? roRemoved : roFailed;
}

// The Fault call comes before the lookup, so it can fail even for a file that exists.
bool TMemFileSys::FileFacts(const std::wstring& name, TzevFileFacts& facts) {
  // The facts are read through an open of the file: that open can fail as any other.
  if (Fault(mfOpen)) return false;
  auto* f = Find(name);
  if (!f) return false;
  facts.Volume = Volume.Serial;
  facts.Index = std::hash<std::wstring>()(Key(name));
  facts.Size = f->Data.size();
  facts.WriteTime = f->Stamp;
  return true;
}

// Records each key from dir up to, but not including, the drive: "C:\A\B" adds "C:\A\B" and
// "C:\A". A file at any of those keys fails the call.
bool TMemFileSys::ForceDirs(const std::wstring& dir) {
  std::wstring k = Key(dir);
  if (k.empty()) return false;
  if (Find(dir)) return false;  // a file stands in the way
  for (std::wstring p = k; !p.empty() && !(p.size() == 2 && p[1] == L':'); p = Parent(p)) {
    if (FFiles.count(p)) return false;
    FDirs.emplace(p, p);
  }
  return true;
}

// Each GetAttr call counts an mfAny. The map holds one entry per child key: a file directly in dir
// with its given name, and a sub-folder under the first key segment of anything deeper. emplace
// keeps the first entry, so files found first win. A callback returning false stops the listing,
// and the call still returns true.
bool TMemFileSys::ListFolder(const std::wstring& dir, const std::function<bool(const TzevFindData&)>& each) {
  std::wstring k = Key(dir);
  if (GetAttr(dir) == kNoFile || !(GetAttr(dir) & kAttrDirectory) || Fault(mfList)) return false;
  std::wstring prefix = k + L"\\";
  std::map<std::wstring, TzevFindData> found;  // sorted by key, one per child
  for (auto it = FFiles.lower_bound(prefix); it != FFiles.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    std::wstring rest = it->first.substr(prefix.size());
    size_t sep = rest.find(L'\\');
    const std::wstring& full = it->second.first;
    TzevFindData d;
    if (sep == std::wstring::npos) {
      size_t p = full.find_last_of(L"\\/");
      d.Name = p == std::wstring::npos ? full : full.substr(p + 1);
      // A file stored with attribute 0 is listed as kAttrNormal.
      d.Attr = it->second.second.Attr ? it->second.second.Attr : kAttrNormal;
      d.Size = it->second.second.Data.size();
      d.DosDate = it->second.second.Date;
    } else {
      d.Name = rest.substr(0, sep);
      d.Attr = kAttrDirectory;
    }
    found.emplace(Key(d.Name), d);
  }
  for (auto it = FDirs.lower_bound(prefix); it != FDirs.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    std::wstring rest = it->first.substr(prefix.size());
    std::wstring name = rest.substr(0, rest.find(L'\\'));
    TzevFindData d;
    d.Name = name;
    d.Attr = kAttrDirectory;
    found.emplace(name, d);
  }
  for (auto& [key, d] : found) {
    // Links are marked here because Links holds names, which IsLink compares through their keys.
    if ((d.Attr & kAttrDirectory) && IsLink(k + L"\\" + key)) d.Attr |= kAttrReparsePoint;
    if (!each(d)) break;
  }
  return true;
}

// Gives the same Volume for any root and never fails.
bool TMemFileSys::VolumeInfo(const std::wstring&, TzevVolumeInfo& info, std::wstring&) {
  info = Volume;
  return true;
}

// Every question is recorded, a faulted one too, and a faulted question gives 0. Queued answers
// are taken first. After that a button string with "|" gives 1, and one without gives 0.
int TMemFileSys::Ask(const std::wstring& text, const std::wstring& buttons) {
  Asked.push_back(text);
  if (Fault(mfAsk)) return 0;
  if (!Answers.empty()) {
    int a = Answers.front();
    Answers.erase(Answers.begin());
    return a;
  }
  return buttons.find(L'|') == std::wstring::npos ? 0 : 1;
}
