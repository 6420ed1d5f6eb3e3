#include "archive/engine/zevUnLha.h"

#include <vector>

#include "archive/engine/zevLhaFormat.h"
#include "archive/engine/zevUnCodec.h"

void TUnLha::ExtractArchive(TStream32* archive) {
  if (!archive) return;
  auto list = ListCodecEntries<TLhaHeader>(
      *this, *archive, ArchiveFile(), WalkLhaHeaders, [](const TLhaHeader& h) { return h.Name; },
      // Every header is an entry, as the panel lists it: one of a method this reader does not
      // decode (-lh2-, -lzs-, -pm2-, -lhx- ...) is refused with its own message, never dropped.
      [](const TLhaHeader&) { return true; });
  const int64_t archiveSize = archive->Seek(0, soFromEnd);
  for (const auto& h : list) {
    if (GetCancel()) break;
    TCodecEntry e;
    // -lz4- holds its bytes as they are, like -lh0-.
    const char older = h.OlderMethodChar();
    char m = older == '4' ? '0' : older ? 'z' : h.MethodChar();
    e.StoredName = h.Name;
    e.IsFolder = m == 'd' && !h.IsLink;
    e.Supported = LhaMethodSupported(m) && !h.IsLink;
    // A link is no folder and holds no data of its own: it is passed over with a message.
    if (h.IsLink) e.UnsupportedError = zevEntryKindNotExtracted;
    // A header that promises more data than the file holds belongs to a cut-off archive: the
    // entry cannot be whole, whatever its decoder would make of the missing end.
    if (!e.IsFolder && !h.IsLink && h.DataOffset + static_cast<int64_t>(h.PackedSize) > archiveSize)
      e.Damage = zevReadError;
    e.DosTime = h.DosTime;
    e.Attr = e.IsFolder ? kAttrDirectory : h.Attr;
    e.DataOffset = h.DataOffset;
    e.PackedSize = h.PackedSize;
    e.OrigSize = h.OrigSize;
    e.CrcWidth = 16;
    e.Crc = h.Crc;
    e.Decode = [m, &h](TCodecInput& in, TCodecSink& out) { return LhaDecodeData(in, out, m, h.OrigSize); };
    ExtractCodecEntry(*this, *archive, e, false, false);
  }
}
