/*
 * Provides the shared base of an archive extraction engine: ASCII text and attribute helpers, a
 * pausable timer, a drive and volume probe, archive type detection, and the common read, write,
 * error and progress machinery that extractors build on. TZipCommon sends the reads and writes
 * below through replaceable procedure members (ReadProc, UnWriteProc, CompWriteProc,
 * ProgressProc), which pick a source or sink by InputMode or OutputMode, apply ARJ or ZIP
 * decryption or encryption, and update the CRC; failures are reported through DoError, which
 * returns, or RaiseError, which throws. TUnBase::Process resets per-run state, opens the archive
 * and calls ExtractArchive. For each entry, DoBeginEntry and ClaimOutput decide whether it is
 * written, OpenOutput and CloseOutputFile bracket the output, and CheckCRC reports the result.
 * TDiskSpannObj and the volume helpers ask the user for the next disk or volume of a multi-part
 * set and check that the one supplied is the one wanted.
 */
#include "archive/engine/zevBase.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/zevDetect.h"
#include "archive/engine/zevFileScan.h"
#include "foundation/TextCodec.h"

// Compares case-insensitively, folding only 'a'..'z' by subtracting 32: "abc" equals "ABC", but
// other letters must match exactly, and different lengths never match.
bool SameTextNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'a' && x <= L'z') x = static_cast<wchar_t>(x - 32);
    if (y >= L'a' && y <= L'z') y = static_cast<wchar_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Translates the engine's attribute set into a bit mask; attributes other than the five tested
// here add nothing, so an empty set gives 0.
uint32_t AttributeMask(TzevFileAttrs attrs) {
  uint32_t m = 0;
  if (InAttrSet(attrs, fsReadOnly)) m |= kAttrReadOnly;
  if (InAttrSet(attrs, fsHidden)) m |= kAttrHidden;
  if (InAttrSet(attrs, fsSysFile)) m |= kAttrSystem;
  if (InAttrSet(attrs, fsDirectory)) m |= kAttrDirectory;
  if (InAttrSet(attrs, fsArchive)) m |= kAttrArchive;
  return m;
}

// ---- TzevTimer ----

void TzevTimer::Start() {
  // Starting clears any earlier elapsed value and any pause, so Start can be called again for a
  // fresh measurement.
  FStart = Clock::now();
  FRunning = FStarted = true;
  FPaused = false;
  FElapsed = 0;
}
void TzevTimer::Pause() {
  // A second Pause while already paused keeps the first moment, so the paused interval is not
  // shortened.
  if (FRunning && !FPaused) {
    FPause = Clock::now();
    FPaused = true;
  }
}
void TzevTimer::Resume() {
  if (FRunning && FPaused) {
    // Moving the start forward by the paused span removes that span from the measurement: started
    // at 0, paused at 5, resumed at 8, the start becomes 3, and a reading at 10 gives 7 seconds.
    FStart += Clock::now() - FPause;
    FPaused = false;
  }
}
void TzevTimer::Stop() {
  if (!FRunning) return;
  // Resuming first means a timer stopped while paused does not count the time it spent paused.
  Resume();
  FElapsed = std::chrono::duration<float>(Clock::now() - FStart).count();
  FRunning = false;
}
// Gives 0 before any Start and the frozen value after Stop. While paused, it measures up to the
// pause moment, so the reading does not grow.
float TzevTimer::ElapsedSeconds() const {
  if (!FStarted) return 0;
  if (!FRunning) return FElapsed;
  auto end = FPaused ? FPause : Clock::now();
  return std::chrono::duration<float>(end - FStart).count();
}

// ---- TDiskManager ----

std::wstring TDiskManager::DriveOf(const std::wstring& path) {
  // Gives "X:" for a drive-letter path, "\\server\share" for a UNC path (the whole path when no
  // separator follows the share), and an empty string otherwise. For "\\srv\data\a.zip" the server
  // separator is at 5 and the share separator at 10, giving "\\srv\data".
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
  if (IsUNC(path)) {
    size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos) return path;
    size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path : path.substr(0, share);
  }
  return {};
}

// Only the last "PKBACK# " marker counts, and only when nothing but digits follows it: "PKBACK#
// 003" gives 3. No digits, other characters or more than nine digits give 0; the nine-digit limit
// keeps stoul within 32 bits.
uint32_t TDiskManager::DiskNumberFromLabel(const std::wstring& label) {
  size_t p = label.rfind(L"PKBACK# ");
  if (p == std::wstring::npos) return 0;
  std::wstring digits = label.substr(p + 8);
  if (digits.empty() || !IsAllDigits(digits) || digits.size() > 9) return 0;
  return static_cast<uint32_t>(std::stoul(digits));
}

bool TDiskManager::CheckDrive(const std::wstring& path) {
  // A relative path has no drive of its own, so the current directory's drive is used instead.
  Drive = DriveOf(path);
  if (Drive.empty()) Drive = DriveOf(FFs->CurrentDir());
  std::wstring root = AppendBackslash(Drive);
  TzevVolumeInfo info;
  for (;;) {
    std::wstring reason;
    // Keeps asking Retry or Cancel while the volume cannot be read; any answer other than the
    // first button ends with false and an "Unknown" type text.
    if (FFs->VolumeInfo(root, info, reason)) break;
    std::wstring upper = root;
    for (auto& c : upper)
      if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
    std::wstring text = upper + Utf8ToWide(EngineErrorText(zevNotAccessible)) + L"\r\n\r\n" + reason;
    if (FFs->Ask(text, L"Retry|Cancel") != 0) {
      DriveTypeText = L"Unknown";
      return false;
    }
  }
  VolumeLabel = info.Label;
  Serial = info.Serial;
  wchar_t hex[16];
  // The serial is shown as eight upper-case hex digits, e.g. 0x1A2B gives "00001A2B".
  swprintf(hex, 16, L"%08X", Serial);
  SerialText = hex;
  FileSystem = info.FileSystem;
  FsFlags = info.FsFlags;
  DiskNumber = DiskNumberFromLabel(VolumeLabel);
  DriveType = info.DriveType;
  // Type 1 is the "No root" entry of the table below; such a drive returns false before
  // protection, space and type text are filled.
  if (DriveType == 1) return false;
  WriteProtected = info.WriteProtected;
  FreeSpace = info.FreeSpace;
  TotalSpace = info.TotalSpace;
  static const wchar_t* kTypes[] = {L"Unknown", L"No root", L"Removable", L"Fixed", L"Network", L"CD-ROM",
                                    L"RAM disk"};
  // Types above 6 and write-protected drives are shown as "Unknown" rather than indexing past the
  // table.
  DriveTypeText = WriteProtected || DriveType > 6 ? L"Unknown" : kTypes[DriveType];
  return true;
}

// ---- TRegisterZev ----

void TRegisterZev::SetArchiveFile(const std::wstring& name) {
  FArchiveFile = SlashToBackslash(name);
  // The offset stays at 1 until DetectArcType fills it from the file.
  StartOffset = 1;
}

// The argument is ignored: the type is always detected again from the file.
void TRegisterZev::SetArcType(TArcType) { DetectArcType(); }

void TRegisterZev::DetectArcType() {
  TDetectResult r;
  // With no archive name, the default-constructed result is copied as it stands. A file that
  // cannot be opened gives atFileOpenErr, and a date is read only for recognised archive types.
  if (!FArchiveFile.empty()) {
    if (auto s = FileSys->OpenRead(FArchiveFile)) {
      DetectArchive(*s, FArchiveFile, r);
      if (IsArchiveType(r.Type)) r.Date = FileSys->GetDate(FArchiveFile, 0);
    } else {
      r.Type = atFileOpenErr;
    }
  }
  FArcType = r.Type;
  StartOffset = r.StartOffset;
  ArchiveSize = r.Size;
  ZipFound = r.ZipFound;
  // Each copy moves as many bytes as the member array holds.
  std::memcpy(LocalHeader, r.Local, sizeof LocalHeader);
  std::memcpy(CentralHeader, r.Central, sizeof CentralHeader);
  std::memcpy(EndRecord, r.End, sizeof EndRecord);
  EndRecordPos = r.EndPos;
  // A zero date is replaced by a fixed fallback value.
  ArchiveDate = r.Date ? r.Date : 29221;
}

// ---- TZipCommon ----

TZipCommon::TZipCommon(TComponent* owner) : TRegisterZev(owner) {
  // The constructor binds the procedure members to this object's own methods. ExtractStored and
  // GetEntryPassword read and write through these members, so a replacement procedure changes
  // their behaviour too.
  ProgressProc = [this](uint8_t f, uint8_t a) { DefaultProgress(f, a); };
  ReadProc = [this](TStream32* s, void* b, int32_t n, int w, bool d) { return ReadBuf(s, b, n, w, d); };
  UnWriteProc = [this](TStream32* s, bool u, int32_t n, int w, bool c, void* b) {
    return WriteDecrypted(s, u, n, w, c, b);
  };
  CompWriteProc = [this](TStream32* s, bool u, int32_t n, int w, bool c, void* b) {
    return WriteEncrypted(s, u, n, w, c, b);
  };
}

TZipCommon::~TZipCommon() = default;

// The flag is written through a shared pointer, so anyone holding the same pointer sees it.
// Setting it also reports zevUserCanceled through DoError, which does not throw.
void TZipCommon::SetCancel(bool value) {
  *FCancelPtr = value ? 1 : 0;
  if (value) DoError(ArchiveFile(), EntryName, L"0", zevUserCanceled);
}

// For example, "con.txt" gives stem "con" and true, "COM1 " trims to "COM1" and gives true, and
// "COM0" and "console" give false.
bool IsDeviceName(const std::wstring& part) {
  // The name before the first dot, blanks at its end ignored, as Windows reads it.
  std::wstring stem = part.substr(0, part.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  // The reserved names run from three characters (CON) to seven (CONOUT$), so any other length
  // cannot match.
  if (stem.size() < 3 || stem.size() > 7) return false;
  std::wstring u;
  for (wchar_t c : stem) u += (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
  for (const wchar_t* d : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"})
    if (u == d) return true;
  return u.size() == 4 && (u.compare(0, 3, L"COM") == 0 || u.compare(0, 3, L"LPT") == 0) && u[3] >= L'1' &&
         u[3] <= L'9';
}

// Gives a relative path that stays inside the extraction folder. For example, "C:\..\a:b\con.txt"
// loses "C:", and the empty part is dropped; ".." trims to nothing and is dropped; "a:b" becomes
// "a_b"; and "con.txt" becomes "_con.txt". The result is "a_b\_con.txt". A name made only of such
// parts gives an empty string.
std::wstring TZipCommon::SafeRelativeName(const std::wstring& stored) {
  std::wstring s = SlashToBackslash(stored);
  // Drive ("C:") and UNC ("\\server\share") prefixes go; so does any root.
  if (s.size() >= 2 && s[1] == L':') s.erase(0, 2);
  // "\\server\share\" names a place as a drive does: server and share go with it.
  if (s.size() >= 2 && s[0] == L'\\' && s[1] == L'\\') {
    // Skips the leading backslashes, then the server and share names with their separators. For
    // "\\srv\share\x\y" the erase stops at 'x', leaving "x\y"; a name that ends inside the server
    // or share leaves nothing.
    size_t at = s.find_first_not_of(L'\\');
    for (int part = 0; part < 2 && at != std::wstring::npos; ++part) {
      at = s.find(L'\\', at);
      if (at != std::wstring::npos) at = s.find_first_not_of(L'\\', at);
    }
    s.erase(0, at == std::wstring::npos ? s.size() : at);
  }
  std::wstring out;
  size_t i = 0;
  // The <= makes the part after the last separator count as well; i passing the end stops the
  // loop.
  while (i <= s.size()) {
    size_t j = s.find(L'\\', i);
    if (j == std::wstring::npos) j = s.size();
    std::wstring part = s.substr(i, j - i);
    // Trailing blanks and dots mean nothing to Windows and make ".. " act as "..".
    while (!part.empty() && (part.back() == L' ' || part.back() == L'.')) part.pop_back();
    // Empty parts come from doubled or leading separators and from "." or ".." after trimming.
    // Dropping them means no part can climb above the extraction folder.
    if (!part.empty()) {
      for (auto& c : part)
        if (c < 32 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' || c == L'*')
          c = L'_';
      // A device's name, with any extension, opens the device in every folder: the entry gets
      // a name of its own instead.
      if (IsDeviceName(part)) part.insert(part.begin(), L'_');
      if (!out.empty()) out += L'\\';
      out += part;
    }
    i = j + 1;
  }
  return out;
}

bool TZipCommon::SetEntryName(const std::wstring& name) {
  // Empty input clears EntryName silently, while a name that cleans to nothing is reported as
  // zevInvalidFileName. A trailing slash marks a folder entry and keeps a trailing backslash,
  // which DoBeginEntry reads.
  if (name.empty()) {
    EntryName.clear();
    return false;
  }
  // In TUnBase an empty argument takes the archive's folder; if that is empty too, the current
  // directory is used.
  if (FExtractDir.empty()) SetExtractDir(L"");
  if (FExtractDir.empty()) SetExtractDir(FileSys->CurrentDir());
  std::wstring rel = SafeRelativeName(name);
  bool isFolder = !name.empty() && (name.back() == L'\\' || name.back() == L'/');
  if (rel.empty()) {
    EntryName.clear();
    DoError(name, L"", L"0", zevInvalidFileName);
    return false;
  }
  // Without UseStoredDirs only the last component is kept, so entries from different folders land
  // side by side.
  if (!UseStoredDirs) rel = FileNameOf(rel);
  EntryName = AppendBackslash(FExtractDir) + rel;
  if (isFolder) EntryName += L'\\';
  return true;
}

void TZipCommon::RaiseError(const std::wstring& fileName, const std::wstring& extendedMsg,
                            const std::wstring& volumeID, int eCode) {
  // The timer is paused while the handler runs, so time spent in it is not counted. A pending
  // cancel overrides the code given.
  Timer.Pause();
  if (GetCancel()) eCode = zevUserCanceled;
  if (OnError) OnError(this, fileName, extendedMsg, volumeID, eCode);
  Timer.Resume();
  // Recording the code lets PassError tell this object's already-reported exception from a foreign
  // one.
  FRaisedCode = eCode;
  // A cancelled run still has to leave the work it is in: the exception carries the
  // cancellation and the run's outer level ends quietly.
  throw E_RAISE(eCode);
}

void TZipCommon::PassError(const E_RAISE& error, const std::wstring& fileName) {
  // An exception this object already raised is rethrown unchanged. Any other is reported once
  // through RaiseError, which throws it anew.
  if (FRaisedCode == error.ECode) throw error;
  RaiseError(fileName, L"", L"0", error.ECode);
}

void TZipCommon::DoError(const std::wstring& fileName, const std::wstring& extendedMsg, const std::wstring& volumeID,
                         int eCode) {
  Timer.Pause();
  if (GetCancel() && eCode != zevUserCanceled) eCode = zevUserCanceled;
  if (OnError) OnError(this, fileName, extendedMsg, volumeID, eCode);
  Timer.Resume();
}

bool TZipCommon::MatchesSpec(const std::wstring& name) {
  // An empty name or an empty mask list never matches.
  if (name.empty() || FileSpec.Count() == 0) return false;
  // A name without a dot gets a trailing "." before matching, so "*." style masks can select it. A
  // mask equal to the whole name also counts.
  std::wstring n = name.find(L'.') == std::wstring::npos ? name + L"." : name;
  for (int i = 0; i < FileSpec.Count(); ++i) {
    const std::wstring& fileMask = FileSpec[i];
    if (SameTextNoCase(fileMask, name) || MatchMaskText(n, fileMask)) {
      // The first mask the name meets decides the result; any exclude mask it meets then rejects
      // it.
      for (int j = 0; j < ExcludeSpec.Count(); ++j)
        if (MatchMaskText(n, ExcludeSpec[j])) return false;
      return true;
    }
  }
  return false;
}

std::string TZipCommon::PasswordBytes() const {
  // The byte ciphers work on ANSI bytes, so the wide password is converted first.
  std::string out;
  WideToAnsi(Password, out);
  return out;
}

int32_t TZipCommon::ReadBuf(TStream32* stream, void* buffer, int32_t count, int crcWidth, bool decrypt) {
  // Reads from the source InputMode picks: 0 and 2 read the stream passed in, 1 reads InStream, 3
  // reads SecondStream, and 4 reads a memory block; other modes read nothing.
  if (count <= 0) return 0;
  int32_t got = 0;
  try {
    switch (InputMode) {
      case 0:
      case 2:
        got = stream ? stream->Read(buffer, count) : 0;
        break;
      case 1:
        got = InStream ? InStream->Read(buffer, count) : 0;
        break;
      case 3:
        got = SecondStream ? SecondStream->Read(buffer, count) : 0;
        break;
      case 4: {
        // A memory read is cut to what is left: asking for 100 bytes with 40 left copies 40, and
        // the next call gives 0.
        size_t n = std::min(static_cast<size_t>(count), InMemoryLeft);
        if (n && InMemory) {
          std::memcpy(buffer, InMemory, n);
          InMemory += n;
          InMemoryLeft -= n;
        }
        got = static_cast<int32_t>(n);
        break;
      }
      default:
        got = 0;
    }
  } catch (const EReadError&) {
    got = 0;
  }
  if (got < 0) got = 0;
  // Decryption comes before the CRC update, so the CRC covers plain bytes, and both cover exactly
  // the bytes read.
  DecryptBuffer(decrypt, buffer, got);
  UpdateCrc(crcWidth, buffer, got);
  return got;
}

bool TZipCommon::CloseOutput(std::unique_ptr<TStream32>& out) {
  // Modes 0 and 8 close and free the file stream and fail only when closing fails; a null stream
  // counts as closed. Mode 2 frees it, and modes 1, 3 and 4 leave the external sink open. Unknown
  // modes give false.
  switch (OutputMode) {
    case 0:
    case 8: {
      bool ok = !out || out->CloseStream();
      out.reset();
      return ok;
    }
    case 2:
      out.reset();
      return true;
    case 1:
    case 3:
    case 4:
      return true;
    default:
      return false;
  }
}

std::wstring TZipCommon::CompressMethodName(uint16_t method, uint16_t flags) const {
  // Bits 1 and 2 of the flags pick the deflate suffix: 2 gives "DeflateX", 4 gives "DeflateF", 6
  // gives "DeflateS", and 0 gives "DeflateN".
  auto deflate = [flags]() -> std::wstring {
    switch (flags & 6) {
      case 2: return L"DeflateX";
      case 4: return L"DeflateF";
      case 6: return L"DeflateS";
      default: return L"DeflateN";
    }
  };
  // The same method number means different methods in different families, so the archive type is
  // checked first.
  TArcType t = ArcType();
  if (t == atBh || t == atBhExe) {
    switch (method) {
      case 0: return L"Stored";
      case 1: return L"Lzh";
      case 2:
      case 8: return deflate();
      case 3: return L"Fused";
      default: return L"Unsupported";
    }
  }
  if (InArcSet(kZipFamily, t)) {
    switch (method) {
      case 0: return L"Stored";
      case 1: return L"Shrunk";
      case 2:
      case 3:
      case 4:
      // Methods 2 to 5 become "Reduced1" to "Reduced4".
      case 5: return L"Reduced" + std::to_wstring(method - 1);
      case 6: return L"Imploded";
      case 8: return deflate();
      default: return L"Unsupported";
    }
  }
  // LHA-family methods are stored as the letter itself, e.g. '5' gives "-lh5-"; letters outside
  // '0'-'7' and 'd' are unsupported.
  if (InArcSet(ArcSet({atLha, atLhaExe, atLzh, atLzhExe}), t)) {
    // The method's letter of "-lh?-".
    if ((method >= '0' && method <= '7') || method == 'd') return std::wstring(L"-lh") + wchar_t(method) + L"-";
    return L"Unsupported";
  }
  if (t == atCab) {
    // Only the low four bits pick the CAB method.
    switch (method & 0x0F) {
      case 0: return L"Stored";
      case 1: return L"MsZIP";
      case 2: return L"Quantum";
      case 3: return L"Lzx";
      default: return L"Unsupported";
    }
  }
  if (t == atGZip || t == atMsGZ) return method == 8 ? L"Deflated" : L"Unsupported";
  if (t == atTar) return L"Tarred";
  return L"Unsupported";
}

namespace {
// LF not after a CR becomes CR LF; prevCr carries the last byte over buffer boundaries.
std::vector<uint8_t> AsciiTranslate(const uint8_t* p, int32_t count, bool& prevCr) {
  // For example, "a\nb\r\nc" with prevCr false gives "a\r\nb\r\nc": the bare LF gains a CR and the
  // existing pair stays. The reserve is only a first size, and the vector grows past it when
  // needed.
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(count) + static_cast<size_t>(count) / 8 + 1);
  for (int32_t i = 0; i < count; ++i) {
    if (p[i] == '\n' && !prevCr) out.push_back('\r');
    out.push_back(p[i]);
    prevCr = p[i] == '\r';
  }
  return out;
}
}  // namespace

int32_t TZipCommon::WriteBuf(TStream32* stream, const void* buffer, bool updateCrc, int32_t count, int crcWidth) {
  // Writes to the sink OutputMode picks: 0, 2 and 8 use the stream passed in, 1 uses OutStream, 3
  // uses SecondStream, 4 uses a memory block, and 5 and 7 discard the data. Anything short of
  // count raises and throws, so a normal return always equals count.
  if (count <= 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  int32_t written = 0;
  TStream32* used = nullptr;
  auto put = [&](TStream32* s) -> int32_t {
    used = s;
    if (!s) return 0;
    if (AsciiTranslation && OutputMode <= 3) {
      // The state goes from one block to the next: a CR LF split between two writes stays one.
      auto t = AsciiTranslate(p, count, FAsciiPrevCr);
      int32_t n = s->Write(t.data(), static_cast<int32_t>(t.size()));
      // With translation the stream takes more bytes than count. A full write is reported as count
      // so the check below compares against the caller's size: 10 bytes holding 2 bare LFs write
      // 12 and report 10.
      return n == static_cast<int32_t>(t.size()) ? count : 0;
    }
    return s->Write(p, count);
  };
  switch (OutputMode) {
    case 0:
    case 2:
    case 8:
      written = put(stream);
      break;
    case 1:
      written = put(OutStream);
      break;
    case 3:
      written = put(SecondStream);
      break;
    case 4: {
      // Memory output is all or nothing: 50 bytes with 30 left writes none and raises.
      if (OutMemory && static_cast<size_t>(count) <= OutMemoryLeft) {
        std::memcpy(OutMemory, p, static_cast<size_t>(count));
        OutMemory += count;
        OutMemoryLeft -= static_cast<size_t>(count);
        written = count;
      }
      break;
    }
    case 5:
    case 7:
      written = count;  // discarded, but nothing failed
      break;
    default:
      written = 0;
  }
  // A full disk or a failing device: the user hears of it here, whoever catches the exception.
  if (written != count) RaiseError(EntryName, L"", L"0", used ? used->WriteFailure() : zevWriteError);
  // The CRC covers the caller's bytes as given, not the translated ones.
  if (updateCrc) UpdateCrc(crcWidth, p, count);
  return written;
}

int32_t TZipCommon::WriteDecrypted(TStream32* stream, bool updateCrc, int32_t count, int crcWidth, bool crypt,
                                   void* buffer) {
  // ZIP-family data is decrypted in place only when it is also CRC-counted, so the caller's buffer
  // holds plain bytes afterwards.
  if (crypt && updateCrc && InArcSet(kZipFamily, ArcType()) && count > 0)
    ZipDecryptBuffer(buffer, static_cast<size_t>(count));
  return WriteBuf(stream, buffer, updateCrc, count, crcWidth);
}

int32_t TZipCommon::WriteEncrypted(TStream32* stream, bool updateCrc, int32_t count, int crcWidth, bool crypt,
                                   void* buffer) {
  // Encrypts the caller's buffer in place before writing, so the buffer holds the encrypted bytes
  // afterwards.
  if (crypt && updateCrc && InArcSet(kZipFamily, ArcType()) && count > 0)
    ZipEncryptBuffer(buffer, static_cast<size_t>(count));
  return WriteBuf(stream, buffer, updateCrc, count, crcWidth);
}

void TZipCommon::DecryptBuffer(bool decrypt, void* buffer, int32_t count) {
  if (!decrypt || count <= 0) return;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  // ARJ data is XORed with the password bytes in turn. ArjPasswordIndex is a one-based position
  // kept across calls, so the next block goes on where this one stopped; an empty password leaves
  // the data as it is.
  if (InArcSet(kArjFamily, ArcType())) {
    std::string pw = PasswordBytes();
    if (pw.empty()) return;
    for (int32_t i = 0; i < count; ++i) {
      // An index out of range, such as 0 at first or one past a shorter password, wraps to 1. For
      // example, password "ab" at index 2 XORs with 'b', 'a', 'b'.
      if (ArjPasswordIndex < 1 || ArjPasswordIndex > static_cast<int>(pw.size())) ArjPasswordIndex = 1;
      p[i] = static_cast<uint8_t>(p[i] ^ static_cast<uint8_t>(pw[static_cast<size_t>(ArjPasswordIndex - 1)]));
      ++ArjPasswordIndex;
    }
  } else if (InArcSet(kZipFamily, ArcType())) {
    ZipDecryptBuffer(p, static_cast<size_t>(count));
  }
}

void TZipCommon::DoProgress(double fileBytes, double fileTotal, double archiveBytesLeft, double archiveTotal) {
  ProgressFileTotal = fileTotal;
  ProgressFileDone = fileBytes;
  try {
    LastFilePercent = static_cast<uint8_t>(PercentF(fileBytes, fileTotal));
    // The archive percentage counts bytes processed, total minus left, against the total: 1000
    // total with 250 left gives 75.
    LastArchivePercent = static_cast<uint8_t>(PercentF(archiveTotal - archiveBytesLeft, archiveTotal));
    if (ProgressProc) ProgressProc(LastFilePercent, LastArchivePercent);
  } catch (...) {
  }
}

void TZipCommon::DefaultProgress(uint8_t byFile, uint8_t byArchive) {
  // Lets pending host messages be handled before the progress event fires.
  FileSys->ProcessMessages();
  if (OnProgress) OnProgress(this, byFile, byArchive);
}

int32_t TZipCommon::EntryDate(int32_t dosDate) {
  // daSysDate gives the current time and daMaxFileDate gives NewestDate, which Process resets to
  // 0; any other setting keeps the entry's own date.
  switch (DateAttribute) {
    case daSysDate:
      return FileSys->NowDos();
    case daMaxFileDate:
      return NewestDate;
    default:
      return dosDate;
  }
}

std::wstring TZipCommon::GetTempDir() {
  // An unset or vanished folder falls back to the system temporary folder.
  if (FTempDir.empty() || !FileSys->DirExists(FTempDir)) return FileSys->SystemTemp();
  return FTempDir;
}

void TZipCommon::SetTempDir(const std::wstring& dir) {
  // While Loading, the value is stored unchecked. Otherwise an empty value means the system
  // temporary folder, a missing folder asks Yes or No (Yes creates it), and a folder still missing
  // falls back to the system temporary folder.
  if (Loading) {
    FTempDir = dir;
    return;
  }
  std::wstring d = dir.empty() ? FileSys->SystemTemp() : AppendBackslash(dir);
  if (!d.empty() && !FileSys->DirExists(d)) {
    std::wstring text = d + L"\r\n\r\n" + Utf8ToWide(EngineErrorText(zevDirNotExist));
    if (FileSys->Ask(text, L"Yes|No") == 0)
      FileSys->ForceDirs(d);
    else
      d.clear();
  }
  if (d.empty() || !FileSys->DirExists(d)) d = FileSys->SystemTemp();
  FTempDir = d;
}

void TZipCommon::SetVolumeState() {
  TArcType t = ArcType();
  // Only ACE, ARJ and RAR archives get volume state; other types leave it as it was.
  if (t != atAce && t != atArj && t != atArjExe && t != atRar && t != atRarExe) return;
  VolumeLetter = t == atAce ? L'C' : (t == atArj || t == atArjExe) ? L'a' : L'q';
  std::wstring name = FArchiveFile;
  size_t dot = name.rfind(L'.');
  size_t sep = name.find_last_of(L"\\/:");
  std::wstring ext = (dot == std::wstring::npos || (sep != std::wstring::npos && dot < sep))
                         ? std::wstring(t == atAce ? L"Ace" : (t == atArj || t == atArjExe) ? L"Arj" : L"Rar")
                         : name.substr(dot + 1);
  if (ext.empty()) ext = t == atAce ? L"Ace" : (t == atArj || t == atArjExe) ? L"Arj" : L"Rar";
  size_t d = ext.size();
  while (d > 0 && ext[d - 1] >= L'0' && ext[d - 1] <= L'9') --d;
  // Trailing digits of the extension give the current volume: "set.r05" gives letter 'r' and
  // number 6. Without digits the number is 1 for ARJ and 0 otherwise, and the letter keeps the
  // type's default.
  if (d < ext.size()) {
    VolumeLetter = ext[0];
    std::wstring digits = ext.substr(d);
    // At most the last six digits are used, keeping stol in range.
    if (digits.size() > 6) digits = digits.substr(digits.size() - 6);
    VolumeNumber = static_cast<int32_t>(std::stol(digits)) + 1;
  } else {
    VolumeNumber = (t == atArj || t == atArjExe) ? 1 : 0;
  }
  // FirstVolume records where the set was opened; GetVolumeName counts RAR letter steps from it.
  FirstVolume = VolumeNumber;
}

std::wstring TZipCommon::GetVolumeName(const std::wstring& fileName, int32_t number) {
  // A negative number or an empty name gives an empty string. The extension is replaced by a
  // letter and two digits, e.g. letter 'a' and number 7 give ".a07".
  if (fileName.empty() || number < 0) return {};
  size_t sep = fileName.find_last_of(L"\\/:");
  size_t dot = fileName.rfind(L'.');
  std::wstring stem = (dot == std::wstring::npos || (sep != std::wstring::npos && dot < sep))
                          ? fileName
                          : fileName.substr(0, dot);
  if (ArcType() == atRar || ArcType() == atRarExe) {
    // The number wraps every 100 volumes into the next letter; the letter follows from the
    // number alone, so asking for the same volume twice gives the same name.
    // Every number that is a multiple of 100, counted from the set's first volume, moves
    // the letter on by one.
    int32_t wraps = number / 100 - (FirstVolume >= 1 ? (FirstVolume - 1) / 100 : -1);
    number %= 100;
    wchar_t letter = static_cast<wchar_t>(VolumeLetter + wraps);
    wchar_t buf[16];
    swprintf(buf, 16, L".%lc%02d", static_cast<wint_t>(letter), number);
    return stem + buf;
  }
  wchar_t buf[32];
  // Outside RAR, numbers from 100 up lose the letter and give, for example, ".100".
  if (number < 100)
    swprintf(buf, 32, L".%lc%02d", static_cast<wint_t>(VolumeLetter), number);
  else
    swprintf(buf, 32, L".%d", number);
  return stem + buf;
}

bool TZipCommon::NextVolumeFile(std::wstring& fileName, const std::wstring& volumeID) {
  bool ok = false;
  long vol = 0;
  try {
    // A volume ID that is not a number counts as 0; above 999 the set is refused with
    // zevMaxVolumes.
    vol = std::stol(volumeID);
  } catch (...) {
    vol = 0;
  }
  if (vol > 999) {
    DoError(fileName, L"", volumeID, zevMaxVolumes);
  } else if (fileName.empty()) {
    DoError(fileName, L"", volumeID, zevInvalidFileName);
  } else if (!OnNextVolume) {
    DoError(fileName, L"OnNextVolumeFile", L"0", zevEventNotAssigned);
  } else {
    if (FolderOf(fileName).empty()) fileName = FileSys->CurrentDir() + fileName;
    // The handler is asked again until it names an existing file or cancels. cancel starts as
    // true, so a handler that leaves it alone stops the run.
    for (;;) {
      bool cancel = true;
      bool exists = FileSys->FileExists(fileName);
      OnNextVolume(this, fileName, volumeID, exists, cancel);
      if (cancel) {
        // The user will not give the next volume: that stops the run, as a refused disk of a
        // spanned ZIP does; the set was not read to its end.
        SetCancel(true);
        break;
      }
      if (FileSys->FileExists(fileName)) {
        ok = true;
        break;
      }
    }
  }
  // Success moves VolumeNumber on. Failure sets BytesLeft back to ArchiveSize.
  if (ok)
    ++VolumeNumber;
  else
    BytesLeft = ArchiveSize;
  return ok;
}

bool TZipCommon::TarHeaderChecksum(const uint8_t* header) {
  uint32_t sum = 0;
  // The eight checksum bytes at offsets 148 to 155 count as blanks (32 each) in the sum of all 512
  // bytes.
  for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? 32u : header[i];
  std::string field(reinterpret_cast<const char*>(header + 148), 8);
  bool any = false;
  for (char c : field)
    if (c >= '0' && c <= '7') any = true;
  // A field with no octal digit fails even when the sum would agree.
  return any && static_cast<uint64_t>(OctalToInt(field)) == sum;
}

// ---- TUnBaseHeaderObj ----

void TUnBaseHeaderObj::Add(const void* record, const void* block, size_t blockLen) {
  // record must point to at least FRecordSize bytes. A null block stores an empty vector, so entry
  // i of the records and of the blocks stays aligned.
  const uint8_t* r = static_cast<const uint8_t*>(record);
  FRecords.insert(FRecords.end(), r, r + FRecordSize);
  const uint8_t* b = static_cast<const uint8_t*>(block);
  FBlocks.emplace_back(b ? std::vector<uint8_t>(b, b + blockLen) : std::vector<uint8_t>());
}

// ---- TUnBase ----

TUnBase::TUnBase(TComponent* owner) : TZipCommon(owner) {
  // An extractor starts out recursing into stored folders, without ASCII translation, and keeping
  // each entry's own date.
  RecurseDirs = true;
  AsciiTranslation = false;
  DateAttribute = daFileDate;
}

TUnBase::~TUnBase() = default;

void TUnBase::SetArchiveFile(const std::wstring& name) {
  // A missing or unnamed file clears the name and sets atNA without reporting anything.
  std::wstring n = SlashToBackslash(name);
  if (n.empty() || !FileSys->FileExists(n)) {
    FArchiveFile.clear();
    FArcType = atNA;
    return;
  }
  FArchiveFile = n;
  StartOffset = 1;
  DetectArcType();
  // Volume naming state is set only for a recognised archive.
  if (IsArchiveType(FArcType)) SetVolumeState();
}

void TUnBase::SetExtractDir(const std::wstring& dir) {
  // An empty folder means the archive's own folder.
  if (!dir.empty())
    FExtractDir = AppendBackslash(SlashToBackslash(dir));
  else
    FExtractDir = FolderOf(FArchiveFile);
}

namespace {
// Whether the whole name meets one mask: a name without extension is tried with ".*" added,
// then as it stands.
bool NameMeetsMask(const std::wstring& name, const std::wstring& mask) {
  // No comparison splits the name into folder and file: the whole path meets the mask as one
  // string.
  const bool noExt = FileNameOf(name).find(L'.') == std::wstring::npos;
  const std::wstring pattern = SlashToBackslash(mask);
  return MatchMaskText(SlashToBackslash(noExt ? name + L".*" : name), pattern) ||
         (noExt && MatchMaskText(SlashToBackslash(name), pattern));
}
}  // namespace

bool TUnBase::MatchesSpecAs(const std::wstring& name) {
  // folderOf gives the part up to and including the last separator, with '/' turned into '\'. A
  // bare drive "C:" becomes "C:\", and a name without a folder gets "\".
  auto folderOf = [](const std::wstring& n) {
    size_t p = n.find_last_of(L"\\/:");
    if (p == std::wstring::npos) return std::wstring(L"\\");
    std::wstring f = n.substr(0, p + 1);
    for (auto& c : f)
      if (c == L'/') c = L'\\';
    if (f.back() == L':') f += L'\\';
    return f;
  };
  std::wstring folder = folderOf(name);
  for (int i = 0; i < FileSpec.Count(); ++i) {
    const std::wstring& fileMask = FileSpec[i];
    if (fileMask.empty()) continue;
    // With RecurseDirs off, the first non-empty mask whose folder differs from the name's folder
    // returns false.
    if (!RecurseDirs && !SameTextNoCase(folderOf(fileMask), folder)) return false;
    if (NameMeetsMask(name, fileMask)) {
      for (int j = 0; j < ExcludeSpec.Count(); ++j)
        if (MatchMaskText(name, ExcludeSpec[j])) return false;
      return true;
    }
  }
  return false;
}

bool TUnBase::MatchesSpec(const std::wstring& name) {
  if (name.empty()) return false;
  // FSpecAsked tells MaskUnmatched that matching ran in this run.
  FSpecAsked = true;
  // A selection names an entry as the panel lists it: a name stored with a root, a drive, "./"
  // or ".." parts is found under that cleaned name as well as under its own.
  const std::wstring listed = ListedName(name);
  const bool other = !listed.empty() && listed != SlashToBackslash(name);
  if (!MatchesSpecAs(name) && !(other && MatchesSpecAs(listed))) return false;
  // A hit, once true, stays true for the rest of the run, so each mask records whether any
  // accepted name met it.
  FSpecHits.resize(static_cast<size_t>(FileSpec.Count()));
  for (int i = 0; i < FileSpec.Count(); ++i) {
    const std::wstring& mask = FileSpec[i];
    auto hit = FSpecHits.begin() + i;
    if (!*hit && !mask.empty()) *hit = NameMeetsMask(name, mask) || (other && NameMeetsMask(listed, mask));
  }
  return true;
}

bool TUnBase::MaskUnmatched(int index) const {
  // True only when matching ran this run and the mask at index never met a name; an out-of-range
  // index or a run without matching gives false.
  return FSpecAsked && index >= 0 && index < FileSpec.Count() &&
         (static_cast<size_t>(index) >= FSpecHits.size() || !FSpecHits[static_cast<size_t>(index)]);
}

// Mode 0 writes files. Mode 7 runs the same path, but WriteBuf drops the data and still reports
// success.
int TUnBase::Extract() { return ExtractTo(0); }
int TUnBase::ExtractMode7() { return ExtractTo(7); }

int TUnBase::ExtractTo(uint8_t outputMode) {
  InputMode = 0;
  OutputMode = outputMode;
  return Process();
}

int TUnBase::Process() {
  *FCancelPtr = 0;
  // Every run starts clean. The progress procedure goes back to the default, exclusions are
  // emptied, and mask hits, claimed outputs and the recorded error code are cleared.
  Count = 0;
  BytesLeft = BytesTotal = 0;
  NewestDate = 0;
  LastFilePercent = LastArchivePercent = 0;
  NoPasswordFound = false;
  ProgressProc = [this](uint8_t f, uint8_t a) { DefaultProgress(f, a); };
  DiskSpann.Reset();
  if (CpuType == cpt80486) CpuType = cptAuto;
  FRunArchiveName = FArchiveFile;
  ExcludeSpec.Clear();
  FSpecHits.clear();
  FSpecAsked = FRunBroken = false;
  FRunOutputs.clear();
  FRaisedCode = 0;
  int result = 0;
  try {
    if (FArchiveFile.empty()) RaiseError(FArchiveFile, L"", L"0", zevFileNotFound);
    DiskManager.Drive = TDiskManager::DriveOf(FArchiveFile);
    // For types in kLibraryTypes, this code opens no file and Archive stays null.
    if (!InArcSet(kLibraryTypes, ArcType())) {
      Archive = FileSys->OpenRead(FArchiveFile);
      if (!Archive) RaiseError(FArchiveFile, L"", L"0", zevOpenError);
    }
    if (OnActivate) OnActivate(this);
    // The guard's destructor fires OnDeactivate whenever this block is left, including by an
    // exception; it exists only once OnActivate has had its turn.
    struct TDeactivate {
      TUnBase& R;
      ~TDeactivate() {
        if (R.OnDeactivate) R.OnDeactivate(&R);
      }
    } deactivate{*this};
    Password.clear();
    EntryName.clear();
    BytesLeft = BytesTotal = ArchiveSize;
    if (OnElapsedTime) Timer.Start();
    // ASCII translation applies only to the GZip types; any other type switches it off for this
    // run and later ones.
    if (ArcType() != atGZip && ArcType() != atMsGZ) AsciiTranslation = false;
    try {
      ExtractArchive(Archive.get());
    } catch (...) {
      // Elapsed time is reported on failure too before the exception goes on.
      if (OnElapsedTime) {
        Timer.Stop();
        OnElapsedTime(this, Timer.ElapsedSeconds());
      }
      throw;
    }
    if (OnElapsedTime) {
      Timer.Stop();
      OnElapsedTime(this, Timer.ElapsedSeconds());
    }
    result = Count;
  } catch (const std::exception&) {
    // Any std::exception reaching here ends the run with result 0 and marks it broken.
    result = 0;
    FRunBroken = true;
  }
  Archive.reset();
  // The archive is closed and the name given before the run is restored on every path.
  FArchiveFile = FRunArchiveName;
  return result;
}

bool TUnBase::DoBeginEntry(bool skipEvent) {
  // skipEvent accepts the entry without asking or counting. The timer guard resumes on every exit
  // below.
  if (skipEvent) return true;
  Timer.Pause();
  struct TResume {
    TzevTimer& T;
    ~TResume() { T.Resume(); }
  } resume{Timer};
  bool extract = true;
  if (OnBegin) OnBegin(this, IsWriteMode() ? EntryName : StoredName, Count, extract);
  // OnBegin may veto the entry. In modes that write no files, an accepted entry is only counted.
  if (GetCancel() || !extract) return false;
  if (!IsWriteMode()) {
    ++Count;
    return true;
  }
  // A folder entry meeting a folder merges into it, as folders do on disk: nothing is replaced,
  // so nothing is asked. Nor does it ever take a file's place: its folder cannot be made, which
  // is its error (MakeEntryFolder). An entry that is a file never takes a folder's place (asked
  // as ever).
  const bool folderEntry = !EntryName.empty() && EntryName.back() == L'\\';
  // Folder entries never count as standing on something, so they never trigger the overwrite
  // question.
  auto standsThere = [this, folderEntry] { return !folderEntry && FileSys->GetAttr(EntryName) != kNoFile; };
  if (ConfirmOverwrites) {
    if (OnFileExists) {
      OverwriteMode = omOverwrite;
      // Asks while a file stands at EntryName. The handler can skip, keep the name, which ends the
      // loop, or give a new one that is checked in turn: a free "a(1).txt" ends it.
      while (!GetCancel() && OverwriteMode != omSkip && standsThere()) {
        std::wstring newName;
        OnFileExists(this, EntryName, newName, OverwriteMode);
        if (OverwriteMode == omSkip) continue;
        if (newName.empty() || SameTextNoCase(newName, EntryName)) break;
        EntryName = newName;
      }
    } else {
      // Without the handler, confirmation cannot be asked, so the entry is skipped after the
      // report.
      DoError(EntryName, L"OnFileExists", L"0", zevEventNotAssigned);
      OverwriteMode = omSkip;
    }
    bool ok = !GetCancel() && OverwriteMode == omOverwrite && !EntryName.empty() && ClaimOutput();
    if (ok) {
      ++Count;
      uint32_t a = FileSys->GetAttr(EntryName);
      // A read-only target, unless it is a system file or a folder, is made normal so it can be
      // replaced.
      if (a != kNoFile && (a & kAttrReadOnly) && !(a & (kAttrSystem | kAttrDirectory)))
        FileSys->SetAttr(EntryName, kAttrNormal);
    }
    return ok;
  }
  // Without confirmation only omOverwrite proceeds, whether or not a file stands there.
  if (OverwriteMode != omOverwrite || !ClaimOutput()) return false;
  ++Count;
  uint32_t a = FileSys->GetAttr(EntryName);
  if (a != kNoFile && (a & kAttrReadOnly) && !(a & (kAttrSystem | kAttrDirectory)))
    FileSys->SetAttr(EntryName, kAttrNormal);
  return true;
}

bool TUnBase::ClaimOutput() {
  std::wstring key = EntryName;
  for (auto& c : key) c = c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c == L'/' ? L'\\' : c;
  // The key is the output path upper-cased with '/' as '\', mapped to the stored name that first
  // claimed it. The same stored name may claim it again.
  auto [it, fresh] = FRunOutputs.emplace(key, StoredName);
  // Two entries of other names (letter case, characters made safe) on one file: the second
  // would put the first one out, and whoever moves both out of the archive would lose it.
  if (fresh || it->second == StoredName) return true;
  // For example, "Doc.txt" then "doc.txt" share one key, so the second is refused with
  // zevOutputInUse.
  DoError(EntryName, StoredName, L"0", zevOutputInUse);
  return false;
}

// Here no password ever matches.
bool TUnBase::CheckPassword(uint8_t*) { return false; }

bool TUnBase::MakeEntryFolder(const std::wstring& folder) {
  // The trailing backslash goes before the folders are made; a failure is reported and gives
  // false.
  const std::wstring path = RemoveBackslash(folder);
  if (FileSys->ForceDirs(path)) return true;
  DoError(path, L"", L"0", zevCreateError);
  return false;
}

bool TUnBase::GetEntryPassword(TStream32* stream) {
  Timer.Pause();
  struct TResume {
    TzevTimer& T;
    ~TResume() { T.Resume(); }
  } resume{Timer};
  uint8_t header[24]{};
  // The 12-byte encryption header is read without CRC or decryption; a short read gives false.
  // Either way the reader has moved past those bytes.
  int32_t got = ReadProc(stream, header, 12, 0, false);
  if (got != 12) return false;
  // Bytes 12 to 23 hold a second copy of the header.
  std::memcpy(header + 12, header, 12);
  bool ok = CheckPassword(header);
  // The current password is tried first, then each stored one.
  for (int i = 0; !ok && i < Passwords.Count(); ++i) {
    Password = Passwords[i];
    ok = CheckPassword(header);
  }
  if (ok) return true;
  if (!OnGetPassword) {
    DoError(EntryName, L"OnGetPassword", L"0", zevEventNotAssigned);
    return false;
  }
  // The user is asked at most PasswordAttempts times. Clearing tryAgain gives up at once, and each
  // wrong password is reported and cleared.
  for (int attempt = 0; attempt < PasswordAttempts && !GetCancel(); ++attempt) {
    bool tryAgain = true;
    OnGetPassword(this, EntryName, Password, tryAgain);
    if (!tryAgain) {
      DoError(EntryName, L"", L"0", zevInvalidPassword);
      return false;
    }
    if (CheckPassword(header)) {
      // A working password goes to the front of Passwords, so later entries try it first.
      Passwords.Insert(0, Password);
      return true;
    }
    Password.clear();
    DoError(EntryName, L"", L"0", zevInvalidPassword);
  }
  return false;
}

bool TUnBase::OpenOutput(std::unique_ptr<TStream32>& out, const std::wstring& storedName,
                         const std::wstring& fileName) {
  // A stream left from an earlier entry is dropped, and an empty target name fails.
  out.reset();
  if (fileName.empty()) return false;
  ResetAsciiTranslation();
  switch (OutputMode) {
    case 0:
    case 2:
    case 8: {
      // The target's folder is made first. Mode 8 appends to the existing file, while modes 0 and
      // 2 create it anew; modes 2 and 8 first set the file's attributes to normal.
      std::wstring folder = FolderOf(fileName);
      if (!folder.empty()) FileSys->ForceDirs(folder);
      if (OutputMode == 8) {
        FileSys->SetAttr(fileName, kAttrNormal);
        out = FileSys->OpenAppend(fileName);
      } else {
        if (OutputMode == 2) FileSys->SetAttr(fileName, kAttrNormal);
        out = FileSys->Create(fileName);
      }
      if (!out) {
        DoError(fileName, L"", L"0", zevOpenError);
        return false;
      }
      return true;
    }
    case 1:
      // An indexed memory stream records the stored name, cut to 255 characters, and the position
      // where this entry's data begins.
      if (!OutStream) return false;
      // Whoever reads the stream afterwards finds each entry by its name.
      if (auto* indexed = dynamic_cast<TIndexedMemoryStream32*>(OutStream))
        indexed->Index.push_back({storedName.substr(0, 255), OutStream->Seek(0, soFromCurrent)});
      // Mode 3 needs SecondStream; the remaining modes need nothing opened.
      return true;
    case 3:
      return SecondStream != nullptr;
    default:
      return true;
  }
}

void TUnBase::CloseOutputFile(std::unique_ptr<TStream32>& out, uint32_t attr, int32_t dosDate,
                              const std::wstring& fileName) {
  // Without file output the stream is closed and EntryName goes back to the stored name.
  if (!IsWriteMode()) {
    CloseOutput(out);
    out.reset();
    EntryName = StoredName;
    return;
  }
  // The date is set through a handle of its own, after the close: a failed close is reported.
  if (!CloseOutput(out)) DoError(fileName, L"", L"0", zevCloseError);
  // The date follows EntryDate's choice between the entry's date, the current time and the newest
  // date.
  FileSys->SetDate(fileName, EntryDate(dosDate));
  // Only the four attributes a file can meaningfully get back; the archive bit alone is what
  // a new file has anyway.
  uint32_t a = attr & kRestorableAttrs;
  // For example, attributes reduced to the archive bit alone, or to nothing, are not set.
  if (RestoreFileAttr && a != kAttrArchive && a != 0) FileSys->SetAttr(fileName, a);
}

void TUnBase::AbandonOutput(std::unique_ptr<TStream32>& out, const std::wstring& fileName) {
  // Mode 8 appended to an existing file, so only modes 0 and 2 delete the partial output.
  out.reset();
  // Appending mode added to a file that was there before: what it had stays.
  if (OutputMode == 0 || OutputMode == 2) FileSys->RemoveFile(fileName, doFinal);
}

void TUnBase::DiscardOutput(std::unique_ptr<TStream32>& out, const std::wstring& fileName) {
  // Deletes the output only when it holds no bytes and the mode writes files.
  bool empty = out && out->GetSize() == 0;
  out.reset();
  if (empty && IsWriteMode()) FileSys->RemoveFile(fileName, doFinal);
}

int64_t TUnBase::ExtractStored(TStream32* in, TStream32* out, const TUnEntryInfo& entry, int crcWidth) {
  // Copies an uncompressed entry and gives back the bytes not copied: 0 after a full copy, more
  // after a short source or a cancel. For example, 70000 bytes go in blocks of 32768, 32768 and
  // 4464.
  int64_t left = entry.PackedSize;
  if (left <= 0) return 0;
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(left, 32768)) + 1);
  bool arj = InArcSet(kArjFamily, ArcType());
  bool zip = InArcSet(kZipFamily, ArcType());
  bool encrypted = entry.Flags & 1;
  int64_t done = 0;
  while (left > 0 && !GetCancel()) {
    int32_t want = static_cast<int32_t>(std::min<int64_t>(left, 32768));
    // ARJ data is decrypted while reading; ZIP data is decrypted on the way out by UnWriteProc,
    // which also updates the CRC.
    int32_t got = ReadProc(in, buf.data(), want, 0, arj && encrypted);
    if (got <= 0) break;
    BytesLeft -= got;
    UnWriteProc(out, true, got, crcWidth, zip && encrypted, buf.data());
    left -= got;
    done += got;
    DoProgress(static_cast<double>(done), static_cast<double>(entry.PackedSize), BytesLeft, BytesTotal);
  }
  return left;
}

void TUnBase::AddProgress(const TUnEntryInfo& entry) {
  // Counts a whole entry as done at once, for entries not copied block by block.
  BytesLeft -= static_cast<double>(entry.PackedSize);
  DoProgress(static_cast<double>(entry.PackedSize), static_cast<double>(entry.PackedSize), BytesLeft, BytesTotal);
}

bool TUnBase::CheckCRC(int width, uint32_t stored) {
  // Width 16 picks the 16-bit register; any other width picks the 32-bit one.
  uint32_t reg = width == 16 ? Crc16Register : Crc32Register;
  // The stored value may equal the register or its bitwise complement.
  bool pass = stored == reg || stored == (reg ^ 0xFFFFFFFFu);
  // OnEnd hears the result before the error is reported.
  if (OnEnd) OnEnd(this, EntryName, pass);
  // A damaged file is always reported, whoever else hears of the entry's end.
  if (!pass) DoError(EntryName, L"", L"0", zevCrcError);
  return pass;
}

// ---- TDiskSpannObj ----

namespace {
// What tells one disk of a set from another when neither a label nor a header does: its size
// and first bytes.
std::string DiskPrint(TStream32& s) {
  // The print is 8 bytes of size followed by up to 256 leading bytes, zero-filled on a short disk.
  std::string print(8 + 256, '\0');
  int64_t size = s.GetSize();
  std::memcpy(print.data(), &size, 8);
  int32_t n = static_cast<int32_t>(std::min<int64_t>(size, 256));
  // A failed read leaves only the size, so two unreadable disks of equal size give equal prints.
  if (n > 0 && !ReadAt(s, 0, print.data() + 8, n)) print.resize(8);
  return print;
}

// The size is capped to fit in 32 bits.
uint32_t SizeOfArchive(TStream32& s) { return static_cast<uint32_t>(std::min<int64_t>(s.GetSize(), 0xFFFFFFFF)); }
}  // namespace

void TDiskSpannObj::Reset() {
  // State 0 means the last disk is wanted next.
  DiskState = 0;
  Cancelled = OpenFailed = false;
  FDisks = 0;
  FHeaderAt.clear();
  FPrints.clear();
}

void TDiskSpannObj::BeginSet(uint32_t disks, uint32_t current) {
  FDisks = disks;
  // Header offsets start at -1, meaning not known yet. The disk in hand is fingerprinted at once.
  FHeaderAt.assign(disks, -1);
  FPrints.assign(disks, std::string());
  if (FHandle && current < disks) FPrints[current] = DiskPrint(*FHandle);
}

void TDiskSpannObj::NoteHeader(uint32_t disk, int64_t offset) {
  // Only the first offset seen for each disk is kept; disks outside the set are ignored.
  if (disk < FDisks && FHeaderAt[disk] < 0) FHeaderAt[disk] = offset;
}

int32_t TDiskSpannObj::StateOf(uint32_t disk) const {
  // Disk n maps to state n+1, except the set's last disk, which maps to 0. With 3 disks, 0 gives
  // 1, 1 gives 2, and 2 gives 0.
  if (FDisks > 0 && disk + 1 >= FDisks) return 0;
  return static_cast<int32_t>(disk) + 1;
}

uint32_t TDiskSpannObj::WantedDisk() const {
  // The inverse of StateOf: 0 means the last disk, or 0 while the set size is unknown; any other
  // state means state - 1.
  if (DiskState <= 0) return FDisks > 0 ? FDisks - 1 : 0;
  return static_cast<uint32_t>(DiskState - 1);
}

bool TDiskSpannObj::ProbeDisk(int64_t offset) {
  if (Cancelled || OpenFailed) return false;
  auto f = FOwner.FileSys->OpenRead(FOwner.ArchiveFile());
  if (!f) return false;
  // The drive check reads the volume label.
  FOwner.ArchiveSize = SizeOfArchive(*f);
  // The label a spanned disk was given names it.
  FOwner.DiskManager.CheckDrive(FOwner.ArchiveFile());
  const uint32_t label = FOwner.DiskManager.DiskNumber;
  // While the set is unknown, only a last disk passes. Its end record must name a disk after the
  // first, and any label must agree: disk number 2 with "PKBACK# 003" passes.
  if (DiskState == 0 && FDisks == 0) {
    // The last disk of a set not known yet: its end record names a disk after the first.
    TDetectResult end;
    ZipEndSearch(*f, end);
    if (!(end.ZipFound & htEnding)) return false;
    uint32_t thisDisk = GetLE16(end.End + 4);
    return thisDisk != 0 && (label == 0 || label == thisDisk + 1);
  }
  const uint32_t disk = WantedDisk();
  // A label decides when present; labels count from 1, so disk index 2 needs label 3.
  if (label >= 1) return label == disk + 1;
  // Without a label, a known header offset decides through the signature found there.
  if (offset < 0 && disk < FDisks) offset = FHeaderAt[disk];
  if (offset >= 0) {
    uint8_t sig[4];
    if (!ReadAt(*f, offset, sig, 4)) return false;
    uint32_t v = GetLE32(sig);
    return v == HeaderSignature(3, false) || IsLocalSignature(v) || IsCentralSignature(v) || IsEndSignature(v);
  }
  // A disk that holds nothing but the middle of an entry has no header to tell it by; it is
  // at least not one of the disks already read under another number.
  const std::string print = DiskPrint(*f);
  // As a last resort, the disk passes unless its print matches a disk recorded under another
  // number.
  for (uint32_t d = 0; d < FPrints.size(); ++d)
    if (d != disk && FPrints[d] == print) return false;
  return true;
}

bool TDiskSpannObj::SwitchDisk(int64_t offset) {
  // The disk may leave the drive: nothing of it stays open while another is asked for.
  FHandle.reset();
  // A cancelled or failed switch stays failed on later calls.
  if (Cancelled || OpenFailed) return false;
  const std::wstring state = std::to_wstring(DiskState);
  // The state picks the event: 0 asks for the last disk, 1 for the first, and any other state for
  // the next one.
  const wchar_t* eventName =
      DiskState == 0 ? L"OnGetZipLastDisk" : DiskState == 1 ? L"OnGetZipFirstDisk" : L"OnGetZipNextDisk";
  bool assigned = DiskState == 0   ? static_cast<bool>(FOwner.OnGetZipLastDisk)
                  : DiskState == 1 ? static_cast<bool>(FOwner.OnGetZipFirstDisk)
                                   : static_cast<bool>(FOwner.OnGetZipNextDisk);
  if (!assigned) {
    FOwner.DoError(FOwner.ArchiveFile(), eventName, state, zevEventNotAssigned);
    return false;
  }
  // The disk in the drive is another one (a switch is asked for no other reason): the
  // question comes first, and comes again until the disk put in is the one wanted.
  for (;;) {
    bool cancel = true;
    if (DiskState == 0)
      FOwner.OnGetZipLastDisk(&FOwner, cancel);
    else if (DiskState == 1)
      FOwner.OnGetZipFirstDisk(&FOwner, cancel);
    else
      FOwner.OnGetZipNextDisk(&FOwner, state, cancel);
    // A cancel marks both this object and the whole run as cancelled.
    if (cancel) {
      Cancelled = true;
      FOwner.SetCancel(true);
      return false;
    }
    if (ProbeDisk(offset)) break;
  }
  FHandle = FOwner.FileSys->OpenRead(FOwner.ArchiveFile());
  if (!FHandle) {
    OpenFailed = true;
    FOwner.DoError(FOwner.ArchiveFile(), L"", L"0", zevReadError);
    return false;
  }
  FOwner.ArchiveSize = SizeOfArchive(*FHandle);
  // On the first visit to an unknown set, the end record sizes it: disk number n gives n+1 disks,
  // and the end record's offset is noted for the last disk.
  if (DiskState == 0 && FDisks == 0) {
    // The last disk tells how many the set has, and where its end record lies.
    TDetectResult end;
    ZipEndSearch(*FHandle, end);
    BeginSet(GetLE16(end.End + 4) + 1u, GetLE16(end.End + 4));
    NoteHeader(FDisks - 1, end.EndPos);
  }
  const uint32_t disk = WantedDisk();
  if (disk < FPrints.size()) FPrints[disk] = DiskPrint(*FHandle);
  // On to the disk after it; after the last the set is read from its first.
  DiskState = FDisks > 0 && disk + 1 >= FDisks ? 1 : StateOf(disk + 1);
  return true;
}

bool TZipCommon::NextZipDisk(std::unique_ptr<TStream32>& handle, int64_t offset) {
  TDiskSpannObj disks(*this, handle);
  // VolumeNumber carries the disk state from call to call and changes only when the switch
  // succeeds.
  disks.DiskState = VolumeNumber;
  bool ok = disks.SwitchDisk(offset);
  if (ok) VolumeNumber = disks.DiskState;
  return ok;
}
