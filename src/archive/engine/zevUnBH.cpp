/*
 * Extracts BH archive entries. It lists the headers, takes the 12-byte encryption headers out of
 * the progress total, and then, for each entry, attaches a decoder before handing it to the shared
 * codec extraction. An enciphered entry also gets a decipher step. Entries of version 3 or later
 * carry an encryption header that is tested against the password. Older ones take their keys from
 * the password alone. FFlags, FCrc and FDosTime hold the current entry's values for CheckPassword,
 * so they are set before the password is asked for.
 */
#include "archive/engine/zevUnBH.h"

#include <vector>

#include "archive/engine/zevBhFormat.h"
#include "archive/engine/zevUnCodec.h"

bool TUnBh::CheckPassword(uint8_t* header) {
  return ZipCheckEncryptHeader(header, FFlags, FCrc, PasswordBytes(), static_cast<uint16_t>(FDosTime & 0xFFFF));
}

std::string TUnBh::OldEntryPassword() {
  if (Password.empty() && Passwords.Count() > 0) Password = Passwords[0];
  if (Password.empty()) {
    if (!OnGetPassword) {
      DoError(EntryName, L"OnGetPassword", L"0", zevEventNotAssigned);
      return {};
    }
    bool tryAgain = true;
    OnGetPassword(this, EntryName, Password, tryAgain);
    if (!tryAgain || Password.empty()) {
      DoError(EntryName, L"", L"0", zevInvalidPassword);
      return {};
    }
  }
  return PasswordBytes();
}

void TUnBh::ExtractArchive(TStream32* archive) {
  if (!archive) return;
  auto list = ListCodecEntries<TBhHeader>(
      *this, *archive, ArchiveFile(), WalkBhHeaders, [](const TBhHeader& h) { return h.Name; },
      [](const TBhHeader&) { return true; });
  // The progress counts the data without the encryption headers.
  for (const auto& h : list)
    if (h.Encrypted() && h.Version >= 3 && h.PackedSize >= 12) BytesTotal -= 12;
  BytesLeft = BytesTotal;
  for (const auto& h : list) {
    if (GetCancel()) break;
    TCodecEntry e;
    e.StoredName = h.Name;
    e.IsFolder = (h.Attr & kAttrDirectory) != 0;
    e.Supported = h.Method <= 3 || h.Method == 8;
    e.DosTime = h.DosTime;
    e.Attr = h.Attr;
    e.DataOffset = h.DataOffset;
    e.PackedSize = h.PackedSize;
    e.OrigSize = h.OrigSize;
    e.CrcWidth = 32;
    e.Crc = h.Crc;
    uint8_t method = h.Method;
    int64_t orig = h.OrigSize;
    e.Decode = [method, orig](TCodecInput& in, TCodecSink& out) { return BhDecodeData(in, out, method, orig); };
    if (h.Encrypted() && !e.IsFolder && e.Supported && h.Version < 3) {
      // Archives of versions below 3 keep no encryption header: the keys come from the
      // password alone, and a stored entry of theirs is not enciphered. A wrong password
      // shows in the CRC.
      if (h.Method != 0) {
        EntryName = FixStoredName(e.StoredName, TranslateOemChar);
        std::string pw = OldEntryPassword();
        if (pw.empty()) continue;
        // Keys are set up on the first buffer only, so later buffers carry on from the keys the
        // previous one left; the lambda is mutable to keep that flag.
        e.Decipher = [pw, keyed = false](uint8_t* p, size_t n) mutable {
          if (!keyed) ZipInitKeys(pw);
          keyed = true;
          ZipDecryptBuffer(p, n);
        };
      }
    } else if (h.Encrypted() && !e.IsFolder && e.Supported) {
      if (h.PackedSize < 12) {
        DoError(FixStoredName(e.StoredName, TranslateOemChar), L"", L"0", zevBadFileHeader);
        continue;
      }
      FFlags = h.Flags;
      FCrc = h.Crc;
      FDosTime = h.DosTime;
      EntryName = FixStoredName(e.StoredName, TranslateOemChar);
      // The entry's data begins with the 12-byte header that the password is tested against.
      archive->Seek(h.DataOffset, soFromBeginning);
      // A refused or wrong password skips the entry (the base reported it).
      if (!GetEntryPassword(archive)) continue;
      // The header is skipped: for 112 packed bytes, decoding starts 12 bytes in and covers 100.
      e.DataOffset += 12;
      e.PackedSize -= 12;
      e.Decipher = [](uint8_t* p, size_t n) { ZipDecryptBuffer(p, n); };
    }
    ExtractCodecEntry(*this, *archive, e, false, false);
  }
}
