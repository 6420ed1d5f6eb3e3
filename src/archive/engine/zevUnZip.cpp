#include "archive/engine/zevUnZip.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/zevDetect.h"
#include "archive/engine/zevZipDecoders.h"
#include "foundation/TextCodec.h"

namespace {
constexpr size_t kLocalSize = 30, kCentralSize = 46, kEndSize = 22;

bool IsVolumeExtension(const std::wstring& name) {
  size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos || name.size() - dot != 4) return false;
  wchar_t z = name[dot + 1];
  return (z == L'z' || z == L'Z') && iswdigit(name[dot + 2]) && iswdigit(name[dot + 3]);
}

bool Supported(uint16_t method) { return method <= 6 || method == 8; }

}  // namespace

// ---- TJoinedStream ----

void TJoinedStream::AddPart(std::unique_ptr<TStream32> part) {
  FStarts.push_back(FSize);
  FSize += part->GetSize();
  FParts.push_back(std::move(part));
}

int32_t TJoinedStream::Read(void* buffer, int32_t count) {
  int32_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count && FPos < FSize) {
    size_t i = static_cast<size_t>(std::upper_bound(FStarts.begin(), FStarts.end(), FPos) - FStarts.begin()) - 1;
    int64_t inPart = FPos - FStarts[i];
    int64_t partSize = PartStart(i + 1) - FStarts[i];
    int32_t want = static_cast<int32_t>(std::min<int64_t>(count - done, partSize - inPart));
    if (want <= 0) break;
    FParts[i]->Seek(inPart, soFromBeginning);
    int32_t got = FParts[i]->Read(p + done, want);
    if (got <= 0) break;
    done += got;
    FPos += got;
  }
  return done;
}

int64_t TJoinedStream::Seek(int64_t offset, TSeekOrigin32 origin) {
  int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? FPos : FSize;
  if (base + offset >= 0) FPos = base + offset;
  return FPos;
}

// ---- TDiskSwapStream ----

TDiskSwapStream::TDiskSwapStream(TUnBase& reader, uint32_t disks, uint32_t currentDisk)
    : FReader(reader), FDisks(disks), FCurrent(currentDisk), FSizes(disks, -1) {
  FReader.DiskSpann.BeginSet(disks, currentDisk);
  if (FReader.Archive && FCurrent < FDisks) FSizes[FCurrent] = FReader.Archive->GetSize();
}

bool TDiskSwapStream::Ensure(uint32_t disk) {
  if (FFailed || disk >= FDisks) return false;
  if (disk == FCurrent && FReader.Archive) return true;
  TDiskSpannObj& spann = FReader.DiskSpann;
  spann.DiskState = spann.StateOf(disk);
  if (!spann.SwitchDisk()) {
    FFailed = true;
    return false;
  }
  FCurrent = disk;
  FSizes[disk] = FReader.Archive->GetSize();
  return true;
}

int32_t TDiskSwapStream::Read(void* buffer, int32_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count && !FFailed) {
    uint32_t disk = static_cast<uint32_t>(FPos / kDiskStride);
    int64_t offset = FPos % kDiskStride;
    // An offset past the end of a disk whose length is known lies on the next one.
    if (disk < FDisks && FSizes[disk] >= 0 && offset >= FSizes[disk]) {
      if (disk + 1 >= FDisks) break;
      FPos = static_cast<int64_t>(disk + 1) * kDiskStride + (offset - FSizes[disk]);
      continue;
    }
    if (!Ensure(disk)) break;
    TStream32& file = *FReader.Archive;
    file.Seek(offset, soFromBeginning);
    int32_t got = file.Read(p + done, count - done);
    if (got <= 0) {
      if (disk + 1 >= FDisks) break;
      FSizes[disk] = offset;  // the disk ends here
      continue;
    }
    done += got;
    FPos += got;
  }
  return done;
}

int64_t TDiskSwapStream::Seek(int64_t offset, TSeekOrigin32 origin) {
  int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? FPos : FDisks * kDiskStride;
  if (base + offset >= 0) FPos = base + offset;
  return FPos;
}

// ---- TUnZip ----

std::wstring TUnZip::DecodeName(const std::string& raw, uint16_t flags) const {
  if (flags & 0x800) return SlashToBackslash(Utf8ToWide(raw));
  return FixStoredName(raw, TranslateOemChar);
}

std::wstring TUnZip::DecodeName(const std::string& raw, uint16_t flags, const TZipExtraFields& extra) const {
  if (extra.HasUtf8Name && !(flags & 0x800)) return SlashToBackslash(Utf8ToWide(extra.Utf8Name));
  return DecodeName(raw, flags);
}

bool TUnZip::IsFolderEntry(const TDirEntry& e) const {
  // A name ending in a separator has no file part: it can only be a folder.
  return (e.ExtAttr & kAttrDirectory) || (!e.Name.empty() && e.Name.back() == L'\\');
}

bool TUnJar::IsFolderEntry(const TDirEntry& e) const {
  return (!e.Name.empty() && e.Name.back() == L'\\') || (e.ExtAttr & kAttrDirectory);
}

bool TUnZip::CheckPassword(uint8_t* header) {
  std::string pw = PasswordBytes();
  return ZipCheckEncryptHeader(header, FFlags, FCrc, pw, FTime);
}

void TUnZip::ExtractArchive(TStream32* archive) {
  if (!archive) return;
  FDir.clear();
  FSet.reset();
  FShift = 0;
  TStream32* src = archive;
  TDetectResult end;
  ZipEndSearch(*archive, end);
  const std::wstring name = ArchiveFile();
  if (!(end.ZipFound & htEnding) && OnGetZipLastDisk && !IsVolumeExtension(name)) {
    // The first disk of a spanned set begins with the spanning marker: the set is read from
    // its last disk, which holds the directory.
    uint8_t sig[4];
    if (ReadAt(*archive, 0, sig, 4) && GetLE32(sig) == HeaderSignature(3, false)) {
      VolumeNumber = 0;
      if (!NextZipDisk(Archive, -1)) return;
      archive = src = Archive.get();
      end = TDetectResult{};
      ZipEndSearch(*archive, end);
    }
  }
  // A split set: the volumes NAME.z01 ... and NAME.zip, read as one.
  bool split = ArcType() == atZipMV || IsVolumeExtension(name) || ((end.ZipFound & htEnding) && GetLE16(end.End + 4) != 0);
  bool swap = false;
  if (split && !IsVolumeExtension(name) && (end.ZipFound & htEnding) && GetLE16(end.End + 4) != 0) {
    // No NAME.z01 beside it: the other volumes are disks of the same name.
    std::wstring stem = name.substr(0, name.rfind(L'.'));
    swap = !FileSys->FileExists(stem + L".z01") && !FileSys->FileExists(stem + L".Z01");
  }
  if (swap) {
    uint32_t disks = GetLE16(end.End + 4) + 1u;
    FSet = std::make_unique<TDiskSwapStream>(*this, disks, disks - 1);
    DiskSpann.NoteHeader(disks - 1, end.EndPos);
    DiskSpann.NoteHeader(GetLE16(end.End + 6), GetLE32(end.End + 16));
    src = FSet.get();
    end.EndPos += static_cast<int64_t>(disks - 1) * TDiskSwapStream::kDiskStride;
  } else if (split) {
    std::wstring stem = name.substr(0, name.rfind(L'.'));
    std::wstring last = IsVolumeExtension(name) ? stem + L".zip" : name;
    auto lastStream = FileSys->OpenRead(last);
    if (!lastStream) {
      DoError(last, L"", L"0", zevBrokenChain);
      return;
    }
    end = TDetectResult{};
    ZipEndSearch(*lastStream, end);
    if (!(end.ZipFound & htEnding)) {
      DoError(last, L"", L"0", zevBrokenChain);
      return;
    }
    uint16_t disks = static_cast<uint16_t>(GetLE16(end.End + 4) + 1);
    auto joined = std::make_unique<TJoinedStream>();
    for (uint16_t d = 1; d < disks; ++d) {
      wchar_t ext[16];
      swprintf(ext, 16, L".z%02u", static_cast<unsigned>(d));
      auto part = FileSys->OpenRead(stem + ext);
      if (!part) {
        DoError(stem + ext, L"", std::to_wstring(d), zevBrokenChain);
        return;
      }
      joined->AddPart(std::move(part));
    }
    joined->AddPart(std::move(lastStream));
    src = joined.get();
    FSet = std::move(joined);
    end.EndPos += static_cast<TJoinedStream*>(FSet.get())->PartStart(disks - 1u);
  }
  FDirOffset = GetLE32(end.End + 16);
  FDirSize = GetLE32(end.End + 12);
  FDirEntries = GetLE16(end.End + 10);
  FDirZip64 = false;
  if (!split && (end.ZipFound & htEnding)) {
    // Offsets of an archive behind a stub it was not told of are short by the stub's length;
    // a ZIP64 end record holds what the end record's fields are too narrow for.
    const TZipDirectoryPlace place = ZipDirectoryPlace(
        [src](int64_t at, void* b, int32_t n) { return ReadAt(*src, at, b, n); }, end.EndPos, end.End);
    FShift = place.Shift;
    FDirOffset = place.Offset;
    FDirSize = place.Size;
    FDirEntries = place.Entries;
    FDirZip64 = place.Zip64;
  }
  std::memcpy(EndRecord, end.End, kEndSize);
  EndRecordPos = end.EndPos;
  if (end.ZipFound & htEnding) {
    if (ReadCentralDirectory(src) > 0) {
      ExtractList(src, true);
      return;
    }
    // A directory that was read but named nothing wanted is not damage.
    if (FCentralSeen > 0 || GetCancel()) return;
  }
  if (ReadLocalDirectory(src) > 0) ExtractList(src, false);
}

int TUnZip::ReadCentralDirectory(TStream32* archive) {
  Timer.Pause();
  FDir.clear();
  auto* joined = dynamic_cast<TJoinedStream*>(FSet.get());
  const bool swap = dynamic_cast<TDiskSwapStream*>(FSet.get()) != nullptr;
  auto globalOffset = [&](uint32_t disk, uint32_t offset) -> int64_t {
    int64_t base = joined ? joined->PartStart(disk) : swap ? disk * TDiskSwapStream::kDiskStride : FShift;
    return base + offset;
  };
  int64_t pos = globalOffset(GetLE16(EndRecord + 6), 0) + FDirOffset;
  int64_t size = archive->Seek(0, soFromEnd);
  double packedTotal = 0;
  uint8_t h[kCentralSize];
  FCentralSeen = 0;
  // Every header there is: the end record's 16-bit count is short of the truth in an archive of
  // more than 65535 entries (and the panel lists them all).
  while (!GetCancel()) {
    // Disks swapped in turn are read no further than the count: a read past the last header
    // could ask for a disk the set does not have.
    if (swap && static_cast<uint64_t>(FCentralSeen) >= FDirEntries) break;
    if (!ReadAt(*archive, pos, h, kCentralSize) || !IsCentralSignature(GetLE32(h))) break;
    bool encHeaders = IsEncryptedSignature(GetLE32(h));
    if (encHeaders) {
      ZipLoadHeaderKeys();
      ZipDecryptBuffer(h + 4, kCentralSize - 4);
    }
    uint16_t nameLen = GetLE16(h + 28), extraLen = GetLE16(h + 30), commentLen = GetLE16(h + 32);
    TDirEntry e;
    e.RawName.resize(nameLen);
    if (nameLen && !ReadAt(*archive, pos + kCentralSize, e.RawName.data(), nameLen)) break;
    if (encHeaders) ZipDecryptBuffer(e.RawName.data(), nameLen);
    TZipExtraFields x;
    x.Size = GetLE32(h + 24);
    x.Packed = GetLE32(h + 20);
    x.Offset = GetLE32(h + 42);
    x.Disk = GetLE16(h + 34);
    std::string extra(extraLen, '\0');
    if (!encHeaders && extraLen && ReadAt(*archive, pos + kCentralSize + nameLen, extra.data(), extraLen))
      ReadZipExtraFields(extra, e.RawName, true, x);
    e.Name = DecodeName(e.RawName, GetLE16(h + 8), x);
    e.Packed = static_cast<int64_t>(std::min<uint64_t>(x.Packed, INT64_MAX / 2));
    e.Size = static_cast<int64_t>(std::min<uint64_t>(x.Size, INT64_MAX / 2));
    e.SizesMissing = x.Missing;
    e.Disk = GetLE16(h + 34) + 1u;
    e.LocalOffset = globalOffset(e.Disk - 1, 0) + static_cast<int64_t>(std::min<uint64_t>(x.Offset, INT64_MAX / 4));
    if (swap) DiskSpann.NoteHeader(e.Disk - 1, GetLE32(h + 42));
    e.ExtAttr = GetLE32(h + 38);
    e.HasCentral = true;
    std::memcpy(e.Central, h, kCentralSize);
    pos += static_cast<int64_t>(kCentralSize) + nameLen + extraLen + commentLen;
    ++FCentralSeen;
    if (e.Name.empty() || !MatchesSpec(e.Name)) continue;
    uint8_t loc[4];
    // An entry whose local header is not where the directory says is damaged. It stays in the
    // list so that its extraction reports it (bad header) like any other entry that cannot be
    // read; left out silently, a run of such entries would end as an empty success. Its bytes
    // are not counted for progress, as nothing of them is read. (On disks that are swapped in
    // turn it is checked when its disk is in.)
    const bool damaged =
        !swap &&
        (e.LocalOffset >= size || !ReadAt(*archive, e.LocalOffset, loc, 4) || !IsLocalSignature(GetLE32(loc)));
    if (!damaged) {
      NoteDate(static_cast<int32_t>(GetLE32(h + 12)));
      const int64_t packed = e.Packed;
      packedTotal += static_cast<double>((GetLE16(h + 8) & 1) && packed >= 12 ? packed - 12 : packed);
    }
    FDir.push_back(std::move(e));
  }
  BytesTotal = BytesLeft = packedTotal;
  Timer.Resume();
  // A walk that stops at a damaged header before the directory's recorded size is used up has
  // lost the entries behind it; a directory of another number of entries than its end record
  // counts (a wrapped count aside) is damaged too. What it holds is extracted, and the user
  // hears of it once.
  TZipDirectoryPlace place;
  place.Entries = FDirEntries;
  place.Zip64 = FDirZip64;
  const int64_t dirEnd = globalOffset(GetLE16(EndRecord + 6), 0) + FDirOffset + FDirSize;
  if (!GetCancel()) {
    if (!swap && pos < dirEnd)
      DoError(ArchiveFile(), L"", L"0", zevArchiveDamaged);
    else if (!ZipEntryCountAgrees(static_cast<uint64_t>(FCentralSeen), place))
      DoError(ArchiveFile(), L"", L"0", zevBadFileHeader);
  }
  return static_cast<int>(FDir.size());
}

namespace {
// The record behind an entry's data whose header left its sizes empty: the first descriptor
// (signature, CRC, packed and full size, 32 or 64 bits) whose packed size is the distance from
// the data's start to it. False when there is none before the archive's end.
bool FindDataDescriptor(TStream32& archive, int64_t dataAt, int64_t size, int64_t& packed, int64_t& unpacked,
                        uint32_t& crc, int64_t& length) {
  std::vector<uint8_t> buf(65536 + 24);
  for (int64_t at = dataAt; at + 16 <= size; at += 65536) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), size - at));
    if (!ReadAt(archive, at, buf.data(), want)) return false;
    for (int32_t i = 0; i < 65536 && i + 16 <= want; ++i) {
      const uint8_t* p = &buf[static_cast<size_t>(i)];
      if (p[0] != 'P' || GetLE32(p) != 0x08074B50u) continue;
      const int64_t distance = at + i - dataAt;
      if (GetLE32(p + 8) == static_cast<uint64_t>(distance)) {
        crc = GetLE32(p + 4);
        packed = distance;
        unpacked = GetLE32(p + 12);
        length = 16;
        return true;
      }
      if (i + 24 <= want && (GetLE32(p + 8) | static_cast<uint64_t>(GetLE32(p + 12)) << 32) == static_cast<uint64_t>(distance)) {
        crc = GetLE32(p + 4);
        packed = distance;
        const uint64_t full = GetLE32(p + 16) | static_cast<uint64_t>(GetLE32(p + 20)) << 32;
        unpacked = static_cast<int64_t>(std::min<uint64_t>(full, INT64_MAX / 2));
        length = 24;
        return true;
      }
    }
  }
  return false;
}
// Records that may follow the last entry besides the directory and its end: a signature of the
// directory, the 64-bit end record and its locator, the extra data of enciphered directories.
bool IsTrailingZipRecord(uint32_t sig) {
  return sig == 0x05054B50u || sig == 0x06064B50u || sig == 0x07064B50u || sig == 0x08064B50u;
}
}  // namespace

int TUnZip::ReadLocalDirectory(TStream32* archive) {
  Timer.Pause();
  FDir.clear();
  if (OnCorruptZipHeader) {
    bool cancel = true;
    OnCorruptZipHeader(this, ZipFound, cancel);
    if (cancel) {
      Timer.Resume();
      return 0;
    }
  }
  int64_t pos = (ZipFound & htLocal) && ArcType() != atZip && ArcType() != atJar && StartOffset > 1 ? StartOffset : 0;
  int64_t size = archive->GetSize();
  uint8_t h[kLocalSize];
  if (!ReadAt(*archive, pos, h, kLocalSize)) pos = 0;
  if (ReadAt(*archive, pos, h, 4) && GetLE32(h) == HeaderSignature(3, false)) pos += 4;
  // Find the first local header when the start is not one (a stub before it).
  if (!ReadAt(*archive, pos, h, 4) || !IsLocalSignature(GetLE32(h))) {
    std::vector<uint8_t> buf(65536);
    int64_t found = -1;
    for (int64_t at = 0; at < size && found < 0 && at < (int64_t(8) << 20); at += 65536 - 3) {
      int32_t want = static_cast<int32_t>(std::min<int64_t>(65536, size - at));
      if (!ReadAt(*archive, at, buf.data(), want)) break;
      for (int32_t i = 0; i + 4 <= want; ++i)
        if (buf[static_cast<size_t>(i)] == 'P' && IsLocalSignature(GetLE32(&buf[static_cast<size_t>(i)]))) {
          found = at + i;
          break;
        }
    }
    if (found < 0) {
      Timer.Resume();
      return 0;
    }
    pos = found;
  }
  double packedTotal = 0;
  // The walk may end only at the archive's end or where the records after the entries begin;
  // junk there, or a header or data cut short, has lost whatever followed.
  bool damaged = false;
  while (!GetCancel() && pos < size) {
    if (!ReadAt(*archive, pos, h, 4)) {
      damaged = true;
      break;
    }
    const uint32_t sig = GetLE32(h);
    if (!IsLocalSignature(sig)) {
      damaged = !IsCentralSignature(sig) && !IsEndSignature(sig) && !IsTrailingZipRecord(sig);
      break;
    }
    if (!ReadAt(*archive, pos, h, kLocalSize)) {
      damaged = true;
      break;
    }
    bool encHeaders = IsEncryptedSignature(GetLE32(h));
    if (encHeaders) {
      ZipLoadHeaderKeys();
      ZipDecryptBuffer(h + 4, kLocalSize - 4);
    }
    uint16_t flags = GetLE16(h + 6), nameLen = GetLE16(h + 26), extraLen = GetLE16(h + 28);
    TDirEntry e;
    e.RawName.resize(nameLen);
    if (nameLen && !ReadAt(*archive, pos + kLocalSize, e.RawName.data(), nameLen)) {
      damaged = true;
      break;
    }
    if (encHeaders) ZipDecryptBuffer(e.RawName.data(), nameLen);
    TZipExtraFields x;
    x.Size = GetLE32(h + 22);
    x.Packed = GetLE32(h + 18);
    std::string extra(extraLen, '\0');
    if (!encHeaders && extraLen && ReadAt(*archive, pos + kLocalSize + nameLen, extra.data(), extraLen))
      ReadZipExtraFields(extra, e.RawName, false, x);
    int64_t packed = static_cast<int64_t>(std::min<uint64_t>(x.Packed, INT64_MAX / 2));
    e.Packed = packed;
    e.Size = static_cast<int64_t>(std::min<uint64_t>(x.Size, INT64_MAX / 2));
    // Sizes written behind the data: the walk finds them there, or the archive is damaged at
    // this entry (never a quiet end that leaves the entries after it out).
    int64_t behind = 0;
    if ((flags & 8) && packed == 0 && !x.Missing) {
      const int64_t dataAt = pos + static_cast<int64_t>(kLocalSize) + nameLen + extraLen;
      uint32_t crc = 0;
      if (!FindDataDescriptor(*archive, dataAt, size, e.Packed, e.Size, crc, behind)) {
        damaged = true;
        break;
      }
      packed = e.Packed;
    }
    e.SizesMissing = x.Missing;
    e.Name = DecodeName(e.RawName, flags, x);
    e.LocalOffset = pos;
    // The local header holds no attributes: a name ending in a separator is a folder.
    e.ExtAttr = !e.Name.empty() && e.Name.back() == L'\\' ? kAttrDirectory : kAttrArchive;
    if (!e.Name.empty() && MatchesSpec(e.Name)) {
      NoteDate(static_cast<int32_t>(GetLE32(h + 10)));
      packedTotal += static_cast<double>((flags & 1) && packed >= 12 ? packed - 12 : packed);
      FDir.push_back(std::move(e));
    }
    // Sizes the ZIP64 field should give and does not: the walk cannot go on.
    if (x.Missing) break;
    int64_t next = pos + static_cast<int64_t>(kLocalSize) + nameLen + extraLen + packed + behind;
    if (next <= pos || next > size) {
      damaged = true;
      break;
    }
    // Sizes given in the header and again behind the data: the record behind them is passed.
    uint8_t d[4];
    if ((flags & 8) && !behind && ReadAt(*archive, next, d, 4)) {
      if (GetLE32(d) == 0x08074B50u)
        next += 16;
      else if (!IsLocalSignature(GetLE32(d)) && !IsCentralSignature(GetLE32(d)) && ReadAt(*archive, next + 12, d, 4) &&
               (IsLocalSignature(GetLE32(d)) || IsCentralSignature(GetLE32(d))))
        next += 12;
    }
    pos = next;
  }
  BytesTotal = BytesLeft = packedTotal;
  Timer.Resume();
  if (damaged && !GetCancel()) DoError(ArchiveFile(), L"", L"0", zevArchiveDamaged);
  return static_cast<int>(FDir.size());
}

void TUnZip::ExtractList(TStream32* archive, bool fromCentral) {
  for (const auto& e : FDir) {
    if (GetCancel()) break;
    try {
      ExtractEntry(archive, e, fromCentral);
    } catch (const E_RAISE& x) {
      // A write that failed ends the run; other errors end this entry only.
      if (x.ECode == zevWriteError || x.ECode == zevDiskFull || x.ECode == zevUserCanceled || GetCancel()) throw;
    }
  }
}

void TUnZip::ExtractEntry(TStream32* archive, const TDirEntry& entry, bool fromCentral) {
  uint8_t loc[kLocalSize];
  if (!ReadAt(*archive, entry.LocalOffset, loc, kLocalSize) || !IsLocalSignature(GetLE32(loc))) {
    // A disk the user gave up on is a stop, not a damaged header.
    if (!GetCancel()) DoError(entry.Name, L"", L"0", zevBadFileHeader);
    return;
  }
  if (IsEncryptedSignature(GetLE32(loc))) {
    ZipLoadHeaderKeys();
    ZipDecryptBuffer(loc + 4, kLocalSize - 4);
  }
  const uint8_t* h = fromCentral ? entry.Central + 4 : loc + 2;  // both at "version needed" - 2
  // Central: flag at 8, method 10, time 12, date 14, crc 16, packed 20, size 24.
  // Local: flag at 6, method 8, time 10, date 12, crc 14, packed 18, size 22.
  FFlags = GetLE16(h + 4);
  FMethod = GetLE16(h + 6);
  FTime = GetLE16(h + 8);
  FDosDate = static_cast<int32_t>(GetLE32(h + 8));
  FCrc = GetLE32(h + 12);
  FPacked = entry.Packed;
  FUnpacked = entry.Size;
  int64_t dataPos = entry.LocalOffset + static_cast<int64_t>(kLocalSize) + GetLE16(loc + 26) + GetLE16(loc + 28);
  // Read by the local headers, an entry whose CRC comes behind its data (the walk found that
  // record where its packed size ends) is checked against that CRC.
  if (!fromCentral && (FFlags & 8) && FCrc == 0) {
    uint8_t d[8];
    if (ReadAt(*archive, dataPos + entry.Packed, d, 8) && GetLE32(d) == 0x08074B50u) FCrc = GetLE32(d + 4);
  }
  StoredName = entry.Name;
  bool folder = IsFolderEntry(entry);
  if (IsWriteMode()) {
    if (!SetEntryName(entry.Name)) return;
  } else {
    EntryName = entry.Name;
  }
  // What cannot be read is decided before anything is opened or asked.
  if (entry.SizesMissing) {
    DoError(EntryName, L"4 GiB", L"0", zevUnsupportedMethod);
    return;
  }
  if (!folder && !Supported(FMethod)) {
    DoError(EntryName, L"", L"0", zevUnsupportedMethod);
    return;
  }
  // A symbolic link made on Unix keeps its target as its data: written out it would be a file
  // of that text. It is refused, as a TAR's is.
  constexpr uint32_t kUnixTypeMask = 0170000, kUnixSymlink = 0120000;
  if (!folder && entry.HasCentral && entry.Central[5] == 3 && ((entry.ExtAttr >> 16) & kUnixTypeMask) == kUnixSymlink) {
    DoError(EntryName, L"", L"0", zevEntryKindNotExtracted);
    return;
  }
  bool encrypted = (FFlags & 1) != 0;
  archive->Seek(dataPos, soFromBeginning);
  if (encrypted && !folder) {
    if (NoPasswordFound || !GetEntryPassword(archive)) {
      NoPasswordFound = true;
      return;
    }
  }
  if (!DoBeginEntry(false)) return;
  if (folder) {
    if (IsWriteMode() && CreateStoredDirs && !MakeEntryFolder(EntryName)) {
      UncountEntry();
      return;
    }
    Crc32Register = 0xFFFFFFFF;
    return;
  }
  std::unique_ptr<TStream32> out;
  // A file the entry replaces stays until the data that replace it passed their check: they are
  // written beside it and put in its place only then.
  std::unique_ptr<TzevTempOutput> staged;
  if ((OutputMode == 0 || OutputMode == 2) && FileSys->GetAttr(EntryName) != kNoFile) {
    staged = FileSys->CreateReplacement(EntryName, EntryName.substr(0, EntryName.find_last_of(L"\\/:") + 1), doFinal);
    if (!staged) {
      DoError(EntryName, L"", L"0", zevOpenError);
      UncountEntry();
      return;
    }
  } else if (!OpenOutput(out, StoredName, EntryName)) {
    UncountEntry();
    return;
  }
  std::wstring outName = EntryName;
  int err;
  try {
    err = DecodeEntry(archive, staged ? staged.get() : out.get());
  } catch (const E_RAISE&) {
    staged.reset();
    if (out) AbandonOutput(out, outName);
    UncountEntry();
    throw;
  }
  if (GetCancel()) {
    // Stopped part way (the user gave up on the disk holding the rest, or stopped the run):
    // what was written is not the entry.
    staged.reset();
    if (out) AbandonOutput(out, outName);
    UncountEntry();
    return;
  }
  if (err) {
    DoError(outName, L"", L"0", err);
    staged.reset();
    if (out) DiscardOutput(out, outName);
    UncountEntry();
    return;
  }
  if (staged) {
    if (FCrc != Crc32Register && FCrc != (Crc32Register ^ 0xFFFFFFFFu)) {
      // Damaged data: the file stays as it was, date and attributes too.
      staged->Discard();
      EntryName = outName;
      CheckCRC(32, FCrc);
      return;
    }
    if (int rc = staged->Commit()) {
      DoError(outName, L"", L"0", rc);
      if (OnEnd) OnEnd(this, outName, false);
      UncountEntry();
      return;
    }
    staged.reset();
  }
  CloseOutputFile(out, entry.HasCentral ? entry.ExtAttr : kAttrArchive, FDosDate, outName);
  EntryName = outName;
  CheckCRC(32, FCrc);
}

int TUnZip::DecodeEntry(TStream32* archive, TStream32* out) {
  Crc32Register = 0xFFFFFFFF;
  bool encrypted = (FFlags & 1) != 0;
  int64_t packed = FPacked - (encrypted ? 12 : 0);
  if (packed < 0) return zevCorruptInput;
  int64_t produced = 0;
  auto sink = [&](const uint8_t* data, int32_t n) {
    WriteBuf(out, data, true, n, 32);
    produced += n;
    BytesLeft -= 0;  // packed bytes are counted as they are read
    DoProgress(static_cast<double>(produced), static_cast<double>(FUnpacked), BytesLeft, BytesTotal);
  };
  int64_t inLeft = packed;
  TDecodeSource source = [&](uint8_t* buf, int32_t count) -> int32_t {
    if (GetCancel() || inLeft <= 0) return 0;
    int32_t want = static_cast<int32_t>(std::min<int64_t>(count, inLeft));
    int32_t got = ReadBuf(archive, buf, want, 0, encrypted);
    inLeft -= got;
    BytesLeft -= got;
    return got;
  };
  switch (FMethod) {
    case 0: {
      // Stored data are the file: more of them than its size is damage, not a longer file.
      if (packed != FUnpacked) return zevCorruptInput;
      TUnEntryInfo info{FFlags, packed};
      int64_t left = ExtractStored(archive, out, info, 32);
      return left ? zevReadError : 0;
    }
    case 1:
      return UnShrink(source, sink, FUnpacked);
    case 2:
    case 3:
    case 4:
    case 5:
      return UnReduce(source, sink, FUnpacked, FMethod - 1);
    case 6:
      return Explode(source, sink, FUnpacked, FFlags);
    case 8: {
      int64_t start = archive->Seek(0, soFromCurrent);
      TDecompressStream z(*archive, DeflateWindowBits, packed);
      z.Crypt = encrypted;
      std::vector<uint8_t> buf(32768);
      while (!GetCancel()) {
        int32_t n = z.Read(buf.data(), static_cast<int32_t>(buf.size()));
        if (n <= 0) break;
        // Data that run on past the declared size are damage: no part of them passes as the
        // file under a check of its first bytes.
        if (produced + n > FUnpacked) return zevCorruptInput;
        sink(buf.data(), n);
        if (produced >= FUnpacked && z.Ended()) break;
        if (produced >= FUnpacked && n == 0) break;
      }
      BytesLeft -= static_cast<double>(z.BytesIn());
      (void)start;
      if (GetCancel()) return 0;
      if (z.ErrorCode()) return z.ErrorCode();
      return produced == FUnpacked ? 0 : zevReadError;
    }
    default:
      return zevUnsupportedMethod;
  }
}
