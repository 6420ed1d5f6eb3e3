#pragma once
// The split ZIP set of tests/fixtures/zipsplit (recipe in its make.sh): three 64 KB pieces cut
// by Info-ZIP zip, and the files they hold, made again by the recipe's generator.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/TestUtil.h"

namespace zipsplit {
// The pieces in order: set.z01, set.z02, set.zip.
inline std::vector<std::string> Pieces() {
  std::vector<std::string> out;
  for (const wchar_t* name : {L"zipsplit/set.z01", L"zipsplit/set.z02", L"zipsplit/set.zip"})
    out.push_back(ReadFileRaw(FixturePath(name)));
  return out;
}

// x = (x * 1103515245 + 12345) mod 2^31, each byte (x >> 16) mod 256.
inline std::string Stream(uint32_t seed, size_t n) {
  std::string out(n, '\0');
  for (char& b : out) b = static_cast<char>((seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu) >> 16);
  return out;
}

// Name and content of each file of the set.
inline std::map<std::wstring, std::string> Files() {
  std::string letters = Stream(46, 455000);
  for (char& b : letters) b = "ACGT"[static_cast<uint8_t>(b) % 4];
  return {{L"note.txt", "the first entry, before the boundary\n"},
          {L"letters.txt", letters},
          {L"noise.bin", Stream(47, 3000)}};
}
}  // namespace zipsplit
