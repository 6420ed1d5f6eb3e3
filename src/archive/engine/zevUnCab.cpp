#include "archive/engine/zevUnCab.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "foundation/TextCodec.h"

namespace {
// The one CAB reader running: FDI's file callbacks carry no context of their own.
TUnCab* gReader = nullptr;
TStreamCabinetFileHandler* gHandler = nullptr;
// The handle given to the library for an entry's output: the reader's output routine takes
// what the library writes to it.
constexpr INT_PTR kOutputHandle = 0x7FFF0001;

// A stored name as the reader uses it: UTF-8 when the record's attributes say so.
std::wstring CabStoredName(const std::string& raw, unsigned attribs, bool oem) {
  return (attribs & _A_NAME_IS_UTF) ? SlashToBackslash(Utf8ToWide(raw)) : FixStoredName(raw, oem);
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::wstring Upper(std::wstring s) {
  for (auto& c : s)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  return s;
}
}  // namespace

struct TUnCabCallbacks {
  static void* DIAMONDAPI Alloc(ULONG cb) { return std::malloc(cb ? cb : 1); }
  static void DIAMONDAPI Free(void* p) { std::free(p); }
  static INT_PTR DIAMONDAPI Open(char* name, int flags, int) {
    int err = 0;
    return gHandler ? gHandler->Open(name, flags, err) : -1;
  }
  static UINT DIAMONDAPI Read(INT_PTR hf, void* p, UINT cb) {
    int err = 0;
    return gHandler ? gHandler->Read(hf, p, cb, err) : static_cast<UINT>(-1);
  }
  static UINT DIAMONDAPI Write(INT_PTR hf, void* p, UINT cb) {
    if (hf == kOutputHandle || (gHandler && !gHandler->IsOpen(hf))) {
      if (!gReader) return static_cast<UINT>(-1);
      TUnCab& r = *gReader;
      // The library may go on writing the rest of the block: the failure was told once.
      if (r.FWriteFailed) return static_cast<UINT>(-1);
      UINT written;
      try {
        written = static_cast<UINT>(r.WriteBuf(r.FOut.get(), p, true, static_cast<int32_t>(cb), 32));
      } catch (...) {
        // WriteBuf has told the user; the library is stopped and the file goes.
        r.FWriteFailed = true;
        return static_cast<UINT>(-1);
      }
      r.FFileLeft -= cb;
      r.BytesLeft -= cb;
      if (r.BytesLeft < 0) r.BytesLeft = 0;
      r.DoProgress(static_cast<double>(r.FFileSize - r.FFileLeft), static_cast<double>(r.FFileSize), r.BytesLeft,
                   r.BytesTotal);
      return written;
    }
    int err = 0;
    return gHandler ? gHandler->Write(hf, p, cb, err) : static_cast<UINT>(-1);
  }
  static int DIAMONDAPI Close(INT_PTR hf) {
    int err = 0;
    return gHandler && hf != kOutputHandle ? gHandler->Close(hf, err) : 0;
  }
  static long DIAMONDAPI Seek(INT_PTR hf, long dist, int type) {
    int err = 0;
    return gHandler ? gHandler->Seek(hf, dist, type, err) : -1;
  }
  static INT_PTR DIAMONDAPI NotifyCount(FDINOTIFICATIONTYPE kind, PFDINOTIFICATION n) {
    return gReader ? gReader->Notify(kind, n, true) : -1;
  }
  static INT_PTR DIAMONDAPI NotifyExtract(FDINOTIFICATIONTYPE kind, PFDINOTIFICATION n) {
    return gReader ? gReader->Notify(kind, n, false) : -1;
  }
};

TUnCab::TUnCab(TComponent* owner) : TUnCABInterface(owner) { FArcType = atCab; }

TUnCab::~TUnCab() {
  if (FContext && CabinetLib().FdiLoaded) CabinetLib().FDIDestroy(FContext);
}

bool TUnCab::IsCabinet(const std::wstring& name) {
  TCabinetLib& lib = CabinetLib();
  if (!lib.FdiLoaded) return false;
  TStreamCabinetFileHandler* old = gHandler;
  gHandler = &FHandler;
  struct TRestore {
    TStreamCabinetFileHandler* H;
    ~TRestore() { gHandler = H; }
  } restore{old};
  if (!FContext)
    FContext = lib.FDICreate(TUnCabCallbacks::Alloc, TUnCabCallbacks::Free, TUnCabCallbacks::Open,
                             TUnCabCallbacks::Read, TUnCabCallbacks::Write, TUnCabCallbacks::Close,
                             TUnCabCallbacks::Seek, CpuType == cptAuto ? cpuUNKNOWN : static_cast<int>(CpuType) - 1,
                             &FErf);
  if (!FContext) return false;
  int err = 0;
  INT_PTR h = FHandler.Open(FHandler.Token(name).c_str(), 0, err);
  if (h == -1) {
    DoError(name, L"", L"0", zevOpenError);
    return false;
  }
  FDICABINETINFO info{};
  bool yes = lib.FDIIsCabinet(FContext, h, &info);
  FHandler.Close(h, err);
  return yes;
}

void TUnCab::FinishOutput(bool pass, bool reported) {
  std::wstring name = FOutName;
  if (FOut || !IsWriteMode()) {
    // A file the library finished after a read of the cabinet failed may hold what it made of
    // bytes it never had.
    bool written = FFileLeft == 0 && !FWriteFailed && FHandler.ReadFailures == 0;
    CloseOutputFile(FOut, FAttr, FDate, name);
    if (!written && IsWriteMode()) FileSys->RemoveFile(name, doFinal);
    pass = pass && written;
  }
  // An entry given up on is not one of the run's files.
  if (!pass && !FOutName.empty() && Count > 0) --Count;
  if (OnEnd) OnEnd(this, name, pass);
  // A file that did not come out whole is always reported, whoever else hears of its end (a
  // client's OnEnd need not look at the result): unless its failed write, the library's error
  // or the user's stop was told already.
  if (!pass && !FWriteFailed && !reported && !GetCancel()) DoError(name, L"", L"0", zevCrcError);
  FOutName.clear();
}

INT_PTR TUnCab::Notify(FDINOTIFICATIONTYPE kind, PFDINOTIFICATION n, bool counting) {
  if (GetCancel() || FWriteFailed) return -1;
  switch (kind) {
    case fdintCABINET_INFO:
      if (!counting && !FNextSeen) {
        FNextSeen = true;
        FNextName = n->psz1 && *n->psz1 ? AnsiToWide(n->psz1) : std::wstring();
      }
      return 0;
    case fdintCOPY_FILE: {
      std::string raw = n->psz1 ? n->psz1 : "";
      std::wstring stored = CabStoredName(raw, n->attribs, TranslateOemChar);
      if (!MatchesSpec(stored)) return 0;
      // A record of no folder of this cabinet has no data here: whatever the library would
      // write for it is not the entry. It is an error of its own and never counted.
      auto outside = std::find_if(FOutside.begin(), FOutside.end(), [&](const TOutsideRecord& r) {
        return !r.Told && r.Raw == raw && static_cast<long>(r.Size) == n->cb;
      });
      if (outside != FOutside.end()) {
        if (!counting) {
          outside->Told = true;
          DoError(SetEntryName(stored) ? EntryName : stored, L"", L"0", zevInvalidFolderIndex);
        }
        return 0;
      }
      if (counting) {
        FPending.push_back(stored);
        BytesTotal += n->cb;
        BytesLeft = BytesTotal;
        NoteDate(CabDosDate(n->date, n->time));
        return 0;
      }
      if (auto it = std::find(FPending.begin(), FPending.end(), stored); it != FPending.end()) FPending.erase(it);
      StoredName = stored;
      FFileSize = FFileLeft = n->cb;
      FDate = CabDosDate(n->date, n->time);
      FAttr = n->attribs & kRestorableAttrs;
      if (!SetEntryName(stored)) return 0;
      if (!DoBeginEntry(false)) {
        BytesLeft -= n->cb;
        return 0;
      }
      FOutName = EntryName;
      Crc32Register = 0xFFFFFFFF;
      if (!OpenOutput(FOut, StoredName, EntryName)) {
        UncountEntry();
        SetCancel(true);
        return 0;
      }
      FAccepted = true;
      return kOutputHandle;
    }
    case fdintPARTIAL_FILE:
      // A file begun in the cabinet before this one: the set was opened at a later volume. In a
      // cabinet the run went on to, it is the file already extracted across the cut.
      if (!counting && FFirstCabinet && !FPartialReported) {
        FPartialReported = true;
        DoError(ArchiveFile(), L"", L"0", zevBrokenChain);
      }
      return 0;
    case fdintCLOSE_FILE_INFO:
      FinishOutput(FAccepted);
      FAccepted = false;
      return TRUE;
    case fdintNEXT_CABINET: {
      // A file goes on in the next cabinet of the set.
      std::wstring next = FCurrentFolder + AnsiToWide(n->psz1 ? n->psz1 : "");
      if (!NextVolumeFile(next, L"0")) return -1;
      std::string token = FHandler.Token(FolderOf(next));
      std::string name = StoredFormName(next.substr(FolderOf(next).size()), false);
      if (token.size() >= 256 || name.size() >= 256) return -1;
      std::strcpy(n->psz3, token.c_str());
      std::strcpy(n->psz1, name.c_str());
      FCurrentFolder = FolderOf(next);
      if (FFollowed.empty()) FFollowed = next;
      return 0;
    }
    default:
      return 0;
  }
}

bool TUnCab::CopyPass(const std::wstring& cabinet, bool counting) {
  std::string token = FHandler.Token(cabinet);
  FHandler.RelativeTo = FolderOf(cabinet);
  FHandler.ReadFailures = 0;
  BOOL ok = CabinetLib().FDICopy(FContext, token.data(), const_cast<char*>(""), 0,
                                 counting ? TUnCabCallbacks::NotifyCount : TUnCabCallbacks::NotifyExtract, nullptr,
                                 this);
  // An entry the library broke off in is reported as it is closed (the library's own error
  // for the cabinet is not told after it).
  const bool cutOff = FOut || !FOutName.empty();
  if (cutOff) FinishOutput(false, false);
  if (FWriteFailed) return false;
  if (FHandler.ReadFailures > 0) {
    // The cabinet could not be read on: whatever the library says, the rest is not out.
    if (!counting) ReportUnreached();
    DoError(cabinet, L"", L"0", zevReadError);
    return false;
  }
  if (ok) return true;
  if (GetCancel() || (FErf.fError && FErf.erfOper == FDIERROR_USER_ABORT)) return false;
  // The library could not unpack the rest (a method it lacks, a damaged block): every chosen
  // entry it did not reach is an error of its own, never a silent success.
  const bool unreached = !counting && ReportUnreached();
  if (cutOff || unreached) return false;
  if (FErf.fError && FErf.erfOper != FDIERROR_CORRUPT_CABINET) throw ECabinetError(FErf.erfOper, FErf.erfType);
  DoError(cabinet, L"", L"0", zevCorruptInput);
  return false;
}

bool TUnCab::ReportUnreached() {
  std::vector<std::wstring> left;
  left.swap(FPending);
  for (const std::wstring& stored : left) {
    if (GetCancel()) break;
    DoError(SetEntryName(stored) ? EntryName : stored, L"", L"0", zevCorruptInput);
  }
  return !left.empty();
}

void TUnCab::FindOutsideRecords(const std::wstring& cabinet) {
  FOutside.clear();
  auto in = FileSys->OpenRead(cabinet);
  uint8_t h[36];
  if (!in || in->Read(h, sizeof h) != static_cast<int32_t>(sizeof h) || std::memcmp(h, "MSCF", 4) != 0) return;
  const uint32_t at = Le16(h + 16) | static_cast<uint32_t>(Le16(h + 18)) << 16;
  const uint16_t folders = Le16(h + 26), files = Le16(h + 28);
  int64_t pos = at;
  for (uint16_t i = 0; i < files; ++i) {
    uint8_t r[16];
    char name[257] = {};
    if (in->Seek(pos, soFromBeginning) != pos || in->Read(r, sizeof r) != static_cast<int32_t>(sizeof r)) return;
    const int32_t got = in->Read(name, 256);
    const void* end = got > 0 ? std::memchr(name, 0, static_cast<size_t>(got)) : nullptr;
    if (!end) return;
    const size_t len = static_cast<size_t>(static_cast<const char*>(end) - name);
    // 0xFFFD to 0xFFFF mark a file continued across cabinets: the library finds its folder.
    const uint16_t folder = Le16(r + 8);
    if (folder >= folders && folder < 0xFFFD) {
      TOutsideRecord o;
      o.Raw.assign(name, len);
      o.Name = CabStoredName(o.Raw, Le16(r + 14), TranslateOemChar);
      o.Size = Le16(r) | static_cast<uint32_t>(Le16(r + 2)) << 16;
      FOutside.push_back(std::move(o));
    }
    pos += static_cast<int64_t>(sizeof r + len + 1);
  }
}

void TUnCab::ReportOutsideRecords() {
  // Those the library gave no notice of at all.
  for (auto& o : FOutside) {
    if (GetCancel()) return;
    if (o.Told || !MatchesSpec(o.Name)) continue;
    o.Told = true;
    DoError(SetEntryName(o.Name) ? EntryName : o.Name, L"", L"0", zevInvalidFolderIndex);
  }
}

void TUnCab::ExtractArchive(TStream32*) {
  if (!CabinetLib().FdiLoaded) RaiseError(ArchiveFile(), L"", L"0", zevCabinetNotFound);
  FWriteFailed = FPartialReported = false;
  FFirstCabinet = true;
  std::wstring cabinet = ArchiveFile();
  // A cabinet that is not there or not whole is an error, never an empty success.
  if (!FileSys->FileExists(cabinet)) {
    DoError(cabinet, L"", L"0", zevFileNotFound);
    return;
  }
  if (!IsCabinet(cabinet)) {
    DoError(cabinet, L"", L"0", zevCorruptInput);
    return;
  }
  TUnCab* oldReader = gReader;
  TStreamCabinetFileHandler* oldHandler = gHandler;
  gReader = this;
  gHandler = &FHandler;
  struct TRestore {
    TUnCab* R;
    TStreamCabinetFileHandler* H;
    ~TRestore() {
      gReader = R;
      gHandler = H;
    }
  } restore{oldReader, oldHandler};
  std::set<std::wstring> visited;
  try {
    for (;;) {
      visited.insert(Upper(cabinet));
      FCurrentFolder = FolderOf(cabinet);
      BytesTotal = BytesLeft = 0;
      FPending.clear();
      FindOutsideRecords(cabinet);
      if (!CopyPass(cabinet, true) || GetCancel()) break;
      FNextSeen = false;
      FNextName.clear();
      FFollowed.clear();
      const bool copied = CopyPass(cabinet, false);
      ReportOutsideRecords();
      if (!copied || GetCancel()) break;
      if (FNextName.empty()) break;
      // Where the library went on for a file running across, that cabinet was asked for then.
      std::wstring next = FFollowed.empty() ? FolderOf(cabinet) + FNextName : FFollowed;
      // A chain that comes back to a cabinet already read would never end; one that goes on to
      // no cabinet ends early. Either way the set was not read to its end: an error, not a
      // quiet stop.
      if (visited.count(Upper(next))) {
        DoError(next, L"", L"0", zevBadNextCabinet);
        break;
      }
      if (FFollowed.empty() && !NextVolumeFile(next, L"0")) break;
      if (visited.count(Upper(next)) || !IsCabinet(next)) {
        if (!GetCancel()) DoError(next, L"", L"0", zevBadNextCabinet);
        break;
      }
      cabinet = next;
      FFirstCabinet = false;
    }
  } catch (const ECabinetError& e) {
    DoError(cabinet, Utf8ToWide(e.what()), L"0", zevCorruptInput);
  }
}
