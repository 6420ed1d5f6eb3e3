#include "Oracle.h"

#include <algorithm>

namespace {
std::wstring Long(const std::wstring& path) { return L"\\\\?\\" + path; }

std::wstring Up(std::wstring s) {
  if (!s.empty()) CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

bool Under(const std::wstring& path, const std::wstring& folder) {
  const std::wstring p = Up(path), f = Up(folder);
  return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && (f.back() == L'\\' || p[f.size()] == L'\\'));
}

bool UnderAny(const std::wstring& path, const std::vector<std::wstring>& folders) {
  return std::any_of(folders.begin(), folders.end(), [&](const std::wstring& f) { return Under(path, f); });
}

// A look-up by the name as the system takes it (any case); the name exactly as listed first,
// for the case twins another system made side by side, which one upper-case name cannot tell
// apart.
struct TUpSnap {
  const TSnap* Exact = nullptr;
  std::map<std::wstring, const TEntry*> Upper;
};
TUpSnap ByUpper(const TSnap& snap) {
  TUpSnap out;
  out.Exact = &snap;
  for (const auto& [path, entry] : snap) out.Upper[Up(path)] = &entry;
  return out;
}
const TEntry* Find(const TUpSnap& snap, const std::wstring& path) {
  if (auto exact = snap.Exact->find(path); exact != snap.Exact->end()) return &exact->second;
  auto it = snap.Upper.find(Up(path));
  return it == snap.Upper.end() ? nullptr : it->second;
}
std::wstring Hex(uint64_t v) {
  wchar_t buf[20];
  swprintf(buf, 20, L"%016llx", static_cast<unsigned long long>(v));
  return buf;
}
}  // namespace

uint64_t HashBytes(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h ^ bytes.size();
}

std::string ReadRaw(const std::wstring& path) {
  std::string out;
  HANDLE h = ::CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<unreadable>";
  char buf[65536];
  DWORD got = 0;
  while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

bool WriteRaw(const std::wstring& path, const std::string& bytes) {
  HANDLE h = ::CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool ok = bytes.empty() || ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(h);
  return ok && put == bytes.size();
}

void MakeFolders(const std::wstring& path) {
  for (size_t at = path.find(L'\\', 3); ; at = path.find(L'\\', at + 1)) {
    ::CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    if (at == std::wstring::npos) break;
  }
}

void SnapFolder(const std::wstring& folder, TSnap& snap) {
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileW(Long(folder + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> folders;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    TEntry e;
    e.Link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    e.Folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!e.Folder && !e.Link) {
      const std::string bytes = ReadRaw(path);
      e.Hash = HashBytes(bytes);
      e.Size = static_cast<int64_t>(bytes.size());
    }
    if (e.Folder && !e.Link) folders.push_back(path);
    snap[path] = e;
  } while (::FindNextFileW(h, &fd));
  ::FindClose(h);
  for (const auto& f : folders) SnapFolder(f, snap);
}

namespace {
// The items of a folder with their attributes, as the test's own look (never a counted call).
std::vector<std::pair<std::wstring, DWORD>> Items(const std::wstring& folder) {
  std::vector<std::pair<std::wstring, DWORD>> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileW(Long(folder + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = fd.cFileName;
    if (name != L"." && name != L"..") names.emplace_back(folder + L"\\" + name, fd.dwFileAttributes);
  } while (::FindNextFileW(h, &fd));
  ::FindClose(h);
  return names;
}

// Removes every folder link below folder, entering none. A link whose target went first would
// be a dangling link of the host, which the platform no longer lists and so can never remove:
// links go before anything they may point to.
void RemoveLinks(const std::wstring& folder) {
  for (const auto& [path, attr] : Items(folder)) {
    if (attr & FILE_ATTRIBUTE_REPARSE_POINT) {
      ::SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!::RemoveDirectoryW(Long(path).c_str())) ::DeleteFileW(Long(path).c_str());
    } else if (attr & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveLinks(path);
    }
  }
}

void WipeTree(const std::wstring& folder) {
  for (const auto& [path, attr] : Items(folder)) {
    ::SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    if (attr & FILE_ATTRIBUTE_REPARSE_POINT) {
      if (!::RemoveDirectoryW(Long(path).c_str())) ::DeleteFileW(Long(path).c_str());
    } else if (attr & FILE_ATTRIBUTE_DIRECTORY) {
      WipeTree(path);
    } else {
      ::DeleteFileW(Long(path).c_str());
    }
  }
  ::SetFileAttributesW(Long(folder).c_str(), FILE_ATTRIBUTE_NORMAL);
  ::RemoveDirectoryW(Long(folder).c_str());
}
}  // namespace

void WipeFolder(const std::wstring& folder) {
  RemoveLinks(folder);
  WipeTree(folder);
}

std::vector<std::wstring> CheckRun(const TExpect& expect, const TSnap& before, const TSnap& after,
                                   const TRunFacts& facts) {
  std::vector<std::wstring> out;
  const TUpSnap b = ByUpper(before), a = ByUpper(after);
  auto hashAt = [&](const TUpSnap& s, const std::wstring& p) -> const TEntry* {
    const TEntry* e = Find(s, p);
    return e && !e->Folder && !e->Link ? e : nullptr;
  };
  // Copies and moves by file: a folder item stands for every file below it.
  auto named = [&](const std::wstring& path) {
    const std::wstring p = Up(path);
    return std::any_of(facts.Messages.begin(), facts.Messages.end(),
                       [&](const std::wstring& m) { return Up(m).find(p) != std::wstring::npos; });
  };
  // A file of an item is told of when a message names it, its destination or a folder between
  // either and the item (a folder that could not be listed, a target that could not be made).
  std::map<std::wstring, std::vector<std::wstring>> told;
  auto expand = [&](const std::vector<std::pair<std::wstring, std::wstring>>& pairs) {
    std::vector<std::pair<std::wstring, std::wstring>> files;
    for (const auto& [s, d] : pairs) {
      for (const auto& [path, entry] : before) {
        if (entry.Folder || !Under(path, s)) continue;
        const std::wstring dst = d + path.substr(s.size());
        files.emplace_back(path, dst);
        auto& names = told[Up(path)];
        for (const auto& [p, top] : {std::pair{path, s}, std::pair{dst, d}})
          for (std::wstring q = p; q.size() >= top.size(); q = q.substr(0, q.find_last_of(L'\\'))) {
            names.push_back(q);
            if (q.find(L'\\') == std::wstring::npos) break;
          }
      }
    }
    return files;
  };
  const auto copies = expand(expect.Copies), moves = expand(expect.Moves);
  std::map<std::wstring, uint64_t> copyWants;  // upper dst -> src hash
  for (const auto& [s, d] : copies)
    if (const TEntry* e = hashAt(b, s)) copyWants[Up(d)] = e->Hash;
  std::map<std::wstring, std::wstring> moveDest;  // upper src -> dst
  for (const auto& [s, d] : moves) {
    if (const TEntry* e = hashAt(b, s)) copyWants[Up(d)] = e->Hash;
    moveDest[Up(s)] = d;
  }

  // Where a hash now lies, for the places a recorded file may have gone to.
  std::multimap<uint64_t, std::wstring> where;
  for (const auto& [path, entry] : after)
    if (!entry.Folder && !entry.Link) where.emplace(entry.Hash, path);
  std::vector<std::wstring> places = expect.Places;
  // The bin's place for an item (the name in it may read as the item's without a trailing dot).
  for (const auto& [from, to] : facts.Binned) places.push_back(to.substr(0, to.find_last_of(L'\\')));

  bool allDone = true;
  for (const auto* list : {&copies, &moves})
    for (const auto& [s, d] : *list) {
      const TEntry* src = hashAt(b, s);
      const TEntry* now = hashAt(a, d);
      if (src && !(now && now->Hash == src->Hash)) allDone = false;
    }
  // Every recorded byte is still somewhere it may be.
  for (const auto& [path, entry] : before) {
    if (entry.Folder || entry.Link) continue;
    if (const TEntry* now = hashAt(a, path); now && now->Hash == entry.Hash) continue;
    if (UnderAny(path, expect.ForGood)) continue;
    if (allDone && UnderAny(path, expect.ForGoodWhenDone)) continue;
    if (auto m = moveDest.find(Up(path)); m != moveDest.end()) {
      const TEntry* there = hashAt(a, m->second);
      if (there && there->Hash == entry.Hash) continue;  // moved or renamed where it was to go
    }
    if (auto w = copyWants.find(Up(path)); w != copyWants.end()) {
      const TEntry* now = hashAt(a, path);
      if (now && now->Hash == w->second) continue;  // replaced by what was to take its place
    }
    bool found = false;
    for (auto [it, end] = where.equal_range(entry.Hash); it != end && !found; ++it)
      found = UnderAny(it->second, places) || named(it->second);
    if (!found) out.push_back(L"lost the bytes of " + path + L" (" + Hex(entry.Hash) + L")");
  }
  // A source that is gone has its bytes at its destination.
  for (const auto& [s, d] : moves) {
    const TEntry* was = hashAt(b, s);
    if (!was || hashAt(a, s)) continue;
    const TEntry* dst = hashAt(a, d);
    if (!dst || dst->Hash != was->Hash) out.push_back(L"removed the source " + s + L" without its bytes at " + d);
  }
  if (facts.Success)
    for (const auto& [s, d] : moves) {
      const auto& names = told[Up(s)];
      if (hashAt(b, s) && hashAt(a, s) && Up(s) != Up(d) && !std::any_of(names.begin(), names.end(), named))
        out.push_back(L"reported success but kept the source " + s + L" and said nothing of it");
    }
  // A destination holds nothing, what it held, or the right bytes; after a success the right ones.
  for (const auto& [s, d] : copies) {
    const TEntry* src = hashAt(b, s);
    if (!src) continue;
    const TEntry* now = hashAt(a, d);
    const TEntry* old = hashAt(b, d);
    const bool right = now && now->Hash == src->Hash;
    const auto& names = told[Up(s)];
    const bool toldOf = std::any_of(names.begin(), names.end(), named);
    if (facts.Success && !right && !toldOf)
      out.push_back(L"reported success without the bytes of " + s + L" at " + d + L" and said nothing of it");
    else if (now && !right && !(old && old->Hash == now->Hash) && !(!old && UnderAny(d, expect.MayBeDamaged) && named(d)))
      out.push_back(L"left other bytes at " + d + L" (" + std::to_wstring(now->Size) + L" of " +
                    std::to_wstring(src->Size) + L")");
  }
  for (const auto& [s, d] : moves) {
    const TEntry* src = hashAt(b, s);
    const TEntry* now = hashAt(a, d);
    const TEntry* old = hashAt(b, d);
    if (src && now && now->Hash != src->Hash && !(old && old->Hash == now->Hash))
      out.push_back(L"left other bytes at " + d);
  }
  // Nothing changed where nothing was to change.
  for (const auto& u : expect.Untouched) {
    for (const auto& [path, entry] : before) {
      if (!Under(path, u)) continue;
      const TEntry* now = Find(a, path);
      if (!now || now->Hash != entry.Hash || now->Folder != entry.Folder)
        out.push_back(L"changed " + path + L" outside the operation");
    }
    for (const auto& [path, entry] : after)
      if (Under(path, u) && !Find(b, path)) out.push_back(L"made " + path + L" outside the operation");
  }
  for (const auto& p : facts.NeverPicked) out.push_back(L"handed " + p + L" to the recycle bin though it was never picked");
  if (expect.Extra) expect.Extra(before, after, facts.Success, out);
  return out;
}
