#pragma once
// A TAR archive built byte by byte, for names this program's own writer never stores (a root,
// a drive, "./" or ".." parts, as other systems' tools keep them): ustar headers, each member's
// data padded to whole blocks, then the two end blocks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace rawtar {
// Members as (stored name, data); a name ending in "/" is a folder.
inline std::string Make(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string a;
  for (const auto& [name, data] : members) {
    char h[512] = {};
    const bool folder = !name.empty() && name.back() == '/';
    std::memcpy(h, name.data(), std::min<size_t>(name.size(), 100));
    std::snprintf(h + 100, 8, "%07o", folder ? 0755u : 0644u);
    std::snprintf(h + 108, 8, "%07o", 0u);
    std::snprintf(h + 116, 8, "%07o", 0u);
    std::snprintf(h + 124, 12, "%011o", static_cast<unsigned>(folder ? 0 : data.size()));
    std::snprintf(h + 136, 12, "%011o", 1683356889u);  // 2023-05-06
    h[156] = folder ? '5' : '0';
    std::memcpy(h + 257, "ustar\0" "00", 8);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (char c : h) sum += static_cast<unsigned char>(c);
    std::snprintf(h + 148, 8, "%06o", sum);
    a.append(h, 512);
    if (folder) continue;
    a += data;
    a.append((512 - data.size() % 512) % 512, '\0');
  }
  a.append(1024, '\0');
  return a;
}
}  // namespace rawtar
