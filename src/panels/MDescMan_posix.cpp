// The host's stand-ins: the host keeps no hidden or archive attributes.
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/FileIO.h"
#include "foundation/TextCodec.h"
#include "panels/MDescMan.h"

// Returns the global DescOptions as they stand; no per-panel or Options-based values are mixed in.
TDescOptions CurrentDescOptions() { return DescOptions; }

bool DescPathExists(const std::wstring& path) {
  struct stat st;
  // Any path stat can reach counts, folder or file alike; the wide path is first converted to
  // UTF-8.
  return stat(WideToUtf8(path).c_str(), &st) == 0;
}

bool DescSetArchiveOnly(const std::wstring& path) { return FileSetArchiveOnly(path); }

// Reports success without touching the file, so a caller that marks the description file hidden
// sees no failure.
bool DescSetHidden(const std::wstring&) { return true; }

bool DescDeleteFile(const std::wstring& path) { return DeleteFilePlain(path); }

// Zero means no attributes at all; DescPutAttributes ignores whatever value it is later given.
uint32_t DescGetAttributes(const std::wstring&) { return 0; }

void DescPutAttributes(const std::wstring&, uint32_t) {}
