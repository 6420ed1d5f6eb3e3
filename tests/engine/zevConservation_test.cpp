// Every archive operation of the engine, run again and again with one call of the file system
// failing each time (a create, a write on a full disk, a commit, a remove, a listing, an open, a
// read, an attribute, a Stop pressed, a question answered the other way, a source changed), and
// after every run the same question: is every byte the user had still somewhere - where it was,
// at the operation's target, or in the archive (read back and checked)? A violation prints one
// line naming the scenario, the fault kind and the point; VELMO_CONSERVATION_ONLY set to that
// "scenario:kind:point" runs just that one. VELMO_CONSERVATION=all runs every point of every
// kind; by default each kind is sampled. The sweep runs natively; the Windows build runs a
// small sample. Natively every archive a run wrote is also read by the host's own tool for its
// format (where the host has one) and must give the same entries with the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#endif

#include "archive/engine/zevBlakHole.h"
#include "archive/engine/zevGZip.h"
#include "archive/engine/zevLha.h"
#include "archive/engine/zevTar.h"
#include "archive/engine/zevUnBH.h"
#include "archive/engine/zevUnGZip.h"
#include "archive/engine/zevUnLha.h"
#include "archive/engine/zevUnTar.h"
#include "archive/engine/zevUnZip.h"
#include "archive/engine/zevZip.h"
#include "engine/CodecTestData.h"
#include "foundation/TextCodec.h"

using codectest::Bytes;
using codectest::RandomData;
using codectest::TextData;

namespace {

enum TFmt { fZip, fJar, fLha, fBh, fTar, fTgz, fGz };
const char* const kFmtName[] = {"ZIP", "JAR", "LHA", "BH", "TAR", "TGZ", "GZIP"};
enum TOp { opPack, opUpdate, opFreshen, opMoveIn, opDelete, opExtract, opExtractOver, opMoveOut };
const char* const kOpName[] = {"pack", "update", "freshen", "move-in", "delete", "extract", "extract-over", "move-out"};
enum TInput {
  inPlain, inOddNames, inSlashNames, inTwins, inEqualFacts, inHeld, inReadOnly, inDamaged, inOwnSource, inOldDates,
  inChanging
};
const char* const kInputName[] = {"plain",  "odd-names",  "slash-names", "case-twins",  "equal-facts", "held-open",
                                  "read-only", "damaged", "own-source",  "old-dates", "changing"};
const char* const kKindName[] = {"create", "write", "commit", "remove", "list", "open",
                                 "read",   "attr",  "stop",   "ask",    "change"};

struct TScenario {
  TFmt Fmt;
  TOp Op;
  TInput In;
  // The run meets a fault another change mends (its violations are shown, not counted).
  const char* Pending = nullptr;
  std::string Name() const {
    return std::string(kFmtName[Fmt]) + "/" + kOpName[Op] + "/" + kInputName[In];
  }
};

const std::wstring kSrc = L"C:\\WORK\\SRC\\", kArcDir = L"C:\\WORK\\ARC\\", kOut = L"C:\\WORK\\OUT\\",
                   kOther = L"C:\\OTHER\\keep.txt", kTemp = L"T:\\TEMP\\";

bool StartsWith(const std::wstring& s, const std::wstring& p) {
  return s.size() >= p.size() && SameTextNoCase(std::wstring_view(s).substr(0, p.size()), p);
}
std::wstring Lower(std::wstring s) {
  for (auto& c : s) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    if (c == L'/') c = L'\\';
  }
  return s;
}
std::string Narrow(const std::wstring& s) { return WideToUtf8(s); }

// The archive a scenario works on: where it is, as the writer is given it, and as it ends.
std::wstring ArcDir(const TScenario& s) { return s.In == inOwnSource ? kSrc : kArcDir; }
std::wstring WriterName(const TScenario& s) {
  static const wchar_t* const ext[] = {L"a.zip", L"a.jar", L"a.lzh", L"a.bh", L"a.tar", L"a.tar", L"x.gz"};
  return ArcDir(s) + ext[s.Fmt];
}
// The engine updates a ".TGZ" from the TAR it is made of (the TAR goes when the ".TGZ" is
// written): an update, a freshen or a delete of a TGZ scenario starts from a.tar.
bool FromTar(const TScenario& s) {
  return s.Fmt == fTgz && (s.Op == opUpdate || s.Op == opFreshen || s.Op == opDelete);
}
// An existing archive of a ".TGZ" scenario is read as that; the writer makes it from a.tar.
std::wstring ReadName(const TScenario& s, bool seeded) {
  if (s.Fmt == fTgz) return ArcDir(s) + (seeded && FromTar(s) ? L"a.tar" : L"A.TGZ");
  if (s.Fmt == fGz) return ArcDir(s) + (seeded ? L"a.txt.gz" : L"x.gz");
  return WriterName(s);
}
bool IsArchiveFile(const TScenario& s, const std::wstring& path) {
  static const wchar_t* const ext[] = {L".zip", L".jar", L".lzh", L".bh", L".tar", L".tgz", L".gz"};
  std::wstring l = Lower(path);
  std::wstring e = ext[s.Fmt];
  bool hit = l.size() > e.size() && l.compare(l.size() - e.size(), e.size(), e) == 0;
  if (s.Fmt == fTgz && !hit) hit = l.size() > 4 && l.compare(l.size() - 4, 4, L".tar") == 0;
  return hit && StartsWith(path, ArcDir(s));
}
// The format a file of a scenario is read as: the TAR beside a ".TGZ" is a plain TAR.
TFmt FmtOf(const TScenario& s, const std::wstring& path) {
  std::wstring l = Lower(path);
  return s.Fmt == fTgz && l.size() > 4 && l.compare(l.size() - 4, 4, L".tar") == 0 ? fTar : s.Fmt;
}

std::unique_ptr<TCompBase> MakeWriter(TFmt f) {
  switch (f) {
    case fZip: return std::make_unique<TZip>(nullptr);
    case fJar: return std::make_unique<TJar>(nullptr);
    case fLha: return std::make_unique<TLha>(nullptr);
    case fBh: return std::make_unique<TBlakHole>(nullptr);
    case fTar:
    case fTgz: {
      auto t = std::make_unique<TTar>(nullptr);
      if (f == fTgz) t->SetCompressMethod(cmGzipTar);
      return t;
    }
    default: return std::make_unique<TGZip>(nullptr);
  }
}
std::unique_ptr<TUnBase> MakeReader(TFmt f) {
  switch (f) {
    case fZip:
    case fJar: return std::make_unique<TUnZip>(nullptr);
    case fLha: return std::make_unique<TUnLha>(nullptr);
    case fBh: return std::make_unique<TUnBh>(nullptr);
    case fTar: return std::make_unique<TUnTar>(nullptr);
    default: {
      auto g = std::make_unique<TUnGZip>(nullptr);
      g->OnNestedTarFile = [](TZipCommon*, const std::wstring&, bool& untar) { untar = true; };
      return g;
    }
  }
}

struct TEntry {
  std::wstring Name;  // as stored, lower case, "\" between folders
  Bytes Data;
  bool Pass = false;  // the reader checked it and it passed
};

// Everything an archive holds, as the engine reads it back from a copy of its bytes.
// untar false: a ".TGZ" gives its TAR whole.
std::vector<TEntry> ReadBack(TFmt f, const Bytes& archive, const std::wstring& name, bool untar = true) {
  TMemFileSys fs;
  fs.ForceDirs(L"T:\\TEMP");
  std::wstring at = L"C:\\R\\" + name.substr(name.find_last_of(L'\\') + 1);
  fs.Put(at, archive);
  auto r = MakeReader(f);
  if (!untar)
    if (auto* g = dynamic_cast<TUnGZip*>(r.get()))
      g->OnNestedTarFile = [](TZipCommon*, const std::wstring&, bool& u) { u = false; };
  r->FileSys = &fs;
  r->SetArchiveFile(at);
  r->SetArcType(f == fJar ? atJar : f == fTgz || f == fGz ? atGZip : r->ArcType());
  r->SetExtractDir(L"C:\\R\\X");
  r->FileSpec.Add(L"*.*");
  r->ConfirmOverwrites = true;
  int twin = 0;
  // Entries that land on one name (case twins) are kept apart.
  r->OnFileExists = [&](TZipCommon*, const std::wstring& n, std::wstring& nn, TOverwriteMode& m) {
    nn = n + L"~" + std::to_wstring(++twin);
    m = omOverwrite;
  };
  std::vector<std::pair<std::wstring, std::pair<std::wstring, bool>>> ends;
  r->OnEnd = [&](TZipCommon* c, const std::wstring& path, bool pass) {
    ends.push_back({path, {Lower(static_cast<TUnBase*>(c)->StoredName), pass}});
  };
  r->Extract();
  std::vector<TEntry> out;
  for (const auto& [path, e] : ends) {
    if (!fs.Find(path)) continue;
    std::wstring n = e.first;
    while (n.size() > 2 && n.compare(0, 2, L".\\") == 0) n.erase(0, 2);
    out.push_back({n, fs.Get(path), e.second});
  }
  return out;
}

#ifndef _WIN32
// A second reader of what a run wrote: the host's own tool for the format, where it has one. The
// archive's bytes go to a temporary file, the tool takes it apart, and every entry the engine read
// whole must come out of it with the same bytes, and nothing the engine does not see. Each archive
// is read once: the result is kept by the hash of its bytes. A missing tool is said once and its
// reading skipped.
struct THostTool {
  const char* Program;
  // Its arguments: "@A" stands for the archive, "@D" for the folder to extract into. With
  // ToStdout the archive is its input and its output the one member.
  std::vector<std::string> Args;
  int WorstFine;  // the highest exit code that is not a failure (a warning)
  bool ToStdout = false;
};
const THostTool* HostToolFor(TFmt f) {
  static const THostTool zip{"unzip", {"-qq", "-o", "@A", "-d", "@D"}, 1}, lha{"lhasa", {"-xqfw=@D", "@A"}, 0},
      tar{"tar", {"-xf", "@A", "-C", "@D"}, 0}, tgz{"tar", {"-xzf", "@A", "-C", "@D"}, 0},
      gz{"gzip", {"-dc"}, 0, true};
  switch (f) {
    case fZip:
    case fJar: return &zip;
    case fLha: return &lha;
    case fTar: return &tar;
    case fTgz: return &tgz;
    case fGz: return &gz;
    default: return nullptr;  // BH: the host has no reader of it
  }
}

int64_t gHostReads = 0;

// Runs a program found on the PATH, quiet, its input and output as given; its exit code (255
// when it did not start or end by itself). Spawned, not forked: a copy of this sanitized
// process's mappings for every tool would cost more than the tool.
int Spawn(const std::vector<std::string>& args, const std::string& in = "/dev/null",
          const std::string& out = "/dev/null") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&io, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int started = posix_spawnp(&pid, argv[0], &io, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&io);
  int status = 0;
  if (started != 0 || waitpid(pid, &status, 0) != pid) return 255;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

bool HostHas(const std::string& program) {
  static std::map<std::string, bool> known;
  auto it = known.find(program);
  if (it != known.end()) return it->second;
  bool has = Spawn({"sh", "-c", "command -v " + program}) == 0;
  if (!has) std::printf("conservation engine: no %s on this host, its read-back is skipped\n", program.c_str());
  return known[program] = has;
}

// An entry's name as both readers are compared by: lower case, "\" between folders, without a
// leading "\" or ".\".
std::wstring SameName(std::wstring n) {
  n = Lower(n);
  for (;;) {
    if (n.size() > 1 && n.compare(0, 2, L".\\") == 0) n.erase(0, 2);
    else if (!n.empty() && n[0] == L'\\') n.erase(0, 1);
    else return n;
  }
}

std::vector<std::string> HostReadBack(TFmt f, const Bytes& archive, const std::vector<TEntry>& engine) {
  const THostTool* tool = HostToolFor(f);
  if (!tool) {
    static bool told = false;
    if (!told) std::printf("conservation engine: no host tool reads BH, its read-back is skipped\n");
    told = true;
    return {};
  }
  if (!HostHas(tool->Program)) return {};
  static std::map<std::pair<int, uint64_t>, std::vector<std::string>> cache;
  uint64_t hash = 1469598103934665603ull ^ archive.size();
  for (uint8_t b : archive) hash = (hash ^ b) * 1099511628211ull;
  auto key = std::make_pair(static_cast<int>(f), hash);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  ++gHostReads;
  namespace fs = std::filesystem;
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmo-readback-XXXXXX";
  std::vector<std::string> out;
  if (!mkdtemp(dir.data())) {
    out.push_back("host read-back: no temporary folder");
    return out;
  }
  const std::string file = dir + "/archive", into = dir + "/x";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(archive.data()),
                                              static_cast<std::streamsize>(archive.size()));
  fs::create_directory(into);
  std::vector<std::string> args{tool->Program};
  for (std::string a : tool->Args) {
    for (auto [mark, with] : {std::pair{"@A", &file}, std::pair{"@D", &into}})
      if (size_t at = a.find(mark); at != std::string::npos) a.replace(at, 2, *with);
    args.push_back(a);
  }
  int rc = tool->ToStdout ? Spawn(args, file, into + "/member") : Spawn(args);
  std::multimap<std::wstring, Bytes> got;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(into, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string rel = fs::relative(it->path(), into).generic_string();
    got.emplace(SameName(std::wstring(rel.begin(), rel.end())), std::move(data));
  }
  fs::remove_all(dir, ec);
  const std::string who = std::string("host ") + tool->Program + ": ";
  bool allWhole = !engine.empty();
  std::set<std::wstring> names;
  for (const auto& e : engine) {
    allWhole = allWhole && e.Pass;
    // A GZIP file holds one member, whose name the tool is not asked for.
    std::wstring n = f == fGz ? L"member" : SameName(e.Name);
    names.insert(n);
    if (!e.Pass) continue;
    auto [from, to] = got.equal_range(n);
    auto hit = std::find_if(from, to, [&](const auto& g) { return g.second == e.Data; });
    if (hit == to) out.push_back(who + (from == to ? "does not give " : "gives other bytes of ") + Narrow(e.Name));
    else got.erase(hit);
  }
  for (const auto& [n, data] : got)
    if (!names.count(n)) out.push_back(who + "finds " + Narrow(n) + ", the engine does not");
  if (rc > tool->WorstFine && allWhole)
    out.push_back(who + "fails (" + std::to_string(rc) + ") on an archive the engine reads whole");
  cache[key] = out;
  return out;
}
#endif

// The files of a file system: path (lower case) -> bytes.
std::map<std::wstring, Bytes> Snapshot(TMemFileSys& fs) {
  std::map<std::wstring, Bytes> m;
  for (const auto& n : fs.Files()) m[Lower(n)] = fs.Find(n)->Data;
  return m;
}

// The sources as they stand before a run, and the older versions an existing archive holds.
struct TData {
  Bytes A, B, C, Old, AOld;
};
TData DataFor(uint32_t seed) {
  return {TextData(3000, seed), RandomData(5000, seed + 1), TextData(700, seed + 2), TextData(1200, seed + 3),
          TextData(2600, seed + 4)};
}

bool IsWriterOp(TOp op) { return op <= opDelete; }

// One run of a scenario over a fresh file system.
struct TRun {
  TScenario Sc;
  uint32_t Seed = 0;
  TMemFileSys Fs;
  TData D;
  std::vector<std::string> Violations;
  std::vector<int> Errors;
  int Result = 0;
  bool Written = false;
  std::wstring ChangedPath;
  Bytes ChangedTo;

  void Violate(const std::string& what) { Violations.push_back(what); }

  // The stored names an existing archive is built with.
  std::map<std::wstring, std::wstring> Renames() const {
    switch (Sc.In) {
      case inOddNames: return {{L"a.txt", L"x?a*.txt"}, {L"b.bin", L"dot."}, {L"old.txt", L"blank "}};
      case inSlashNames: return {{L"a.txt", L"./a.txt"}, {L"b.bin", L"/b.bin"}};
      case inTwins: return {{L"a.txt", L"Case.txt"}, {L"old.txt", L"CASE.TXT"}};
      default: return {};
    }
  }

  // The archive as it stood before the run: built by the engine's own writer, from the older
  // versions of the sources, in a file system of its own.
  void SeedArchive(const std::wstring& at) {
    TMemFileSys s;
    s.ForceDirs(L"T:\\TEMP");
    const std::wstring src = L"C:\\SEED\\";
    s.Put(src + L"a.txt", D.AOld);
    s.Put(src + L"b.bin", D.B);
    s.Put(src + L"sub\\c.txt", D.C);
    s.Put(src + L"old.txt", D.Old);
    s.Find(src + L"a.txt")->Date = 0x20000000;  // older than the source it is updated from
    if (Sc.Fmt == fGz) {
      for (const wchar_t* n : {L"b.bin", L"sub\\c.txt", L"old.txt"}) s.RemoveFile(src + n, doFinal);
    }
    auto w = MakeWriter(FromTar(Sc) ? fTar : Sc.Fmt);
    w->FileSys = &s;
    std::wstring name = L"C:\\S\\" + at.substr(at.find_last_of(L'\\') + 1);
    if (Sc.Fmt == fTgz) name = L"C:\\S\\a.tar";
    if (Sc.Fmt == fGz) name = L"C:\\S\\x.gz";
    w->SetArchiveFile(name);
    w->SetBaseDir(src);
    w->FileSpec.Add(src + L"*.*");
    w->RecurseDirs = true;
    auto renames = Renames();
    w->OnRenameFile = [&](TZipCommon*, const std::wstring& n, std::wstring& nn) {
      auto it = renames.find(Lower(n.substr(n.find_last_of(L"\\/") + 1)));
      if (it != renames.end()) nn = n.substr(0, n.find_last_of(L"\\/") + 1) + it->second;
      if (it != renames.end() && (it->second[0] == L'.' || it->second[0] == L'/')) nn = it->second;
    };
    w->UpdateArchive();
    std::wstring made = name;
    if (Sc.Fmt == fTgz && !FromTar(Sc)) made = L"C:\\S\\A.TGZ";
    if (Sc.Fmt == fGz) made = L"C:\\S\\a.txt.gz";
    Bytes bytes = s.Get(made);
    if (Sc.In == inDamaged && bytes.size() > 64) bytes[bytes.size() / 3] ^= 0x5A;
    Fs.Put(at, bytes);
  }

  void Setup() {
    D = DataFor(Seed);
    Fs.ForceDirs(L"T:\\TEMP");
    Fs.ForceDirs(kSrc);
    Fs.ForceDirs(kArcDir);
    Fs.ForceDirs(kOut);
    Fs.Put(kOther, TextData(400, Seed + 9));
    if (IsWriterOp(Sc.Op)) {
      Fs.Put(kSrc + L"a.txt", D.A);
      Fs.Put(kSrc + L"b.bin", D.B);
      Fs.Put(kSrc + L"sub\\c.txt", D.C);
      Fs.Put(kSrc + L"empty.txt", Bytes{});
      if (Sc.In == inOldDates) Fs.Find(kSrc + L"a.txt")->Date = 0;
      if (Sc.In == inHeld) Fs.Held.push_back(kSrc + L"a.txt");
    }
    bool seeded = Sc.Op != opPack && !(Sc.Op == opMoveIn && (Sc.Fmt == fTgz || Sc.Fmt == fGz));
    if (seeded) SeedArchive(ReadName(Sc, true));
    if (Sc.In == inEqualFacts) {
      // As the archive holds it: name, size, date and attributes; other bytes.
      Bytes other = D.B;
      for (size_t i = 0; i < other.size(); i += 97) other[i] ^= 0xA5;
      Fs.Put(kSrc + L"b.bin", other);
    }
    if (Sc.Op == opExtractOver) {
      Fs.Put(kOut + L"a.txt", TextData(900, Seed + 7));
      Fs.Put(kOut + L"b.bin", TextData(800, Seed + 8));
      if (Sc.In == inReadOnly) Fs.Find(kOut + L"a.txt")->Attr = kAttrReadOnly;
      if (Sc.In == inHeld) Fs.Held.push_back(kOut + L"b.bin");
    }
  }

  std::vector<std::wstring> Masks() const {
    if (Sc.In == inOddNames) return {L"x?a*.txt"};
    if (Sc.In == inSlashNames) return {L"a.txt"};
    if (Sc.In == inTwins) return {L"case.txt"};
    return {L"a.txt"};
  }

  void Attach(TZipCommon& c) {
    c.FileSys = &Fs;
    c.OnError = [this](TZipCommon*, const std::wstring&, const std::wstring&, const std::wstring&, int code) {
      Errors.push_back(code);
    };
    Fs.Faults.OnStop = [&c] { c.SetCancel(true); };
  }

  int RunWriter(TSwitch sw, const std::vector<std::wstring>& entries) {
    auto w = MakeWriter(Sc.Fmt);
    Attach(*w);
    // A GZIP file is deleted from by its own name (the writer refuses it: one member each).
    w->SetArchiveFile(sw == swDelete ? ReadName(Sc, true) : WriterName(Sc));
    w->Switch = sw;
    if (sw == swDelete) {
      for (const auto& e : entries) w->FileSpec.Add(e);
    } else {
      w->SetBaseDir(kSrc);
      w->FileSpec.Add(kSrc + L"*.*");
      w->RecurseDirs = true;
    }
    w->OnReplaceFile = [](TZipCommon*, const std::wstring&, const std::wstring&, double, double, uint32_t,
                          uint32_t, int, int, bool& replace) { replace = true; };
    if (auto* g = dynamic_cast<TGZip*>(w.get()))
      g->OnFileExists = [](TZipCommon*, const std::wstring&, double, TOverwriteMode& m) { m = omOverwrite; };
    int r = w->UpdateArchive();
    Written = Written || w->Written();
    Fs.Faults.OnStop = nullptr;
    return r;
  }

  // Extracts (masks: all when empty); OnEnd's passed outputs go to done.
  int RunReader(const std::vector<std::wstring>& masks, std::vector<std::wstring>& done) {
    auto r = MakeReader(Sc.Fmt);
    Attach(*r);
    r->SetArchiveFile(ReadName(Sc, true));
    r->SetArcType(Sc.Fmt == fJar ? atJar : Sc.Fmt == fTgz || Sc.Fmt == fGz ? atGZip : r->ArcType());
    r->SetExtractDir(kOut);
    if (masks.empty()) r->FileSpec.Add(L"*.*");
    for (const auto& s : masks) r->FileSpec.Add(s);
    r->OverwriteMode = omOverwrite;
    r->OnEnd = [&](TZipCommon*, const std::wstring& path, bool pass) {
      if (pass) done.push_back(path);
    };
    int n = r->Extract();
    Fs.Faults.OnStop = nullptr;
    return n;
  }

  // Runs the scenario under plan and checks what it left.
  void Go(TMemFault kind, int64_t at) {
    Setup();
    // Before: every file, and every entry of every archive of the run.
    auto files0 = Snapshot(Fs);
    std::map<std::wstring, std::vector<TEntry>> arcs0;
    for (const auto& [path, bytes] : files0)
      if (IsArchiveFile(Sc, path)) arcs0[path] = ReadBack(FmtOf(Sc, path), bytes, path);
    Fs.Faults = TMemFaultPlan{};
    Fs.Faults.Kind = kind;
    Fs.Faults.At = at;
    if (kind == mfAny) {
      ChangedPath = IsWriterOp(Sc.Op) ? kSrc + L"a.txt" : kOut + L"a.txt";
      Fs.Faults.OnChange = [this] {
        if (!Fs.Find(ChangedPath)) return;
        ChangedTo = Fs.Get(ChangedPath);
        for (size_t i = 0; i < ChangedTo.size(); i += 31) ChangedTo[i] ^= 0x3C;
        Fs.Put(ChangedPath, ChangedTo);
      };
    }
    std::vector<std::wstring> done;
    switch (Sc.Op) {
      case opPack:
      case opUpdate: Result = RunWriter(swAdd, {}); break;
      case opFreshen: Result = RunWriter(swRefresh, {}); break;
      case opMoveIn: Result = RunWriter(swMove, {}); break;
      case opDelete: Result = RunWriter(swDelete, Masks()); break;
      case opExtract:
      case opExtractOver: Result = RunReader({}, done); break;
      case opMoveOut: {
        // As a move out of an archive goes: the entries are extracted, and only when every one
        // of them came out whole are they deleted from the archive.
        std::vector<int> before = Errors;
        Result = RunReader(Masks(), done);
        if (Result > 0 && Errors.size() == before.size()) RunWriter(swDelete, Masks());
        break;
      }
    }
    Check(files0, arcs0, done);
  }

  void Check(const std::map<std::wstring, Bytes>& files0, const std::map<std::wstring, std::vector<TEntry>>& arcs0,
             const std::vector<std::wstring>& done) {
    auto files1 = Snapshot(Fs);
    std::map<std::wstring, std::vector<TEntry>> arcs1;
    for (const auto& [path, bytes] : files1)
      if (IsArchiveFile(Sc, path)) arcs1[path] = ReadBack(FmtOf(Sc, path), bytes, path);
#ifndef _WIN32
    // An archive the run wrote reads the same to the host's own tool.
    for (const auto& [path, es] : arcs1) {
      auto was = files0.find(path);
      if (was != files0.end() && was->second == files1.at(path)) continue;
      for (const auto& v : HostReadBack(FmtOf(Sc, path), files1.at(path), es)) Violate(v + " in " + Narrow(path));
    }
#endif
    // An archive can hold only bytes it was given: the seed's files and the sources. An entry
    // with other bytes is damaged, whatever the engine's own check said of it.
    std::set<Bytes> given{D.A, D.B, D.C, D.Old, D.AOld, Bytes{}, ChangedTo};
    for (const auto& [path, bytes] : files0)
      if (StartsWith(path, kSrc) && !IsArchiveFile(Sc, path)) given.insert(bytes);
    auto& a0 = const_cast<std::map<std::wstring, std::vector<TEntry>>&>(arcs0);
    for (auto* arcs : {&a0, &arcs1})
      for (auto& [p, es] : *arcs)
        for (auto& e : es) e.Pass = e.Pass && given.count(e.Data);
    // Where bytes may be now: any file, any entry that passed its check.
    std::set<Bytes> held;
    for (const auto& [p, b] : files1) held.insert(b);
    for (const auto& [p, es] : arcs1)
      for (const auto& e : es)
        if (e.Pass) held.insert(e.Data);
    std::set<Bytes> archived, entryBytes0, wholeTars;
    if (Sc.Fmt == fTgz)
      for (const auto& [path, bytes] : files0)
        if (IsArchiveFile(Sc, path))
          for (const auto& e : ReadBack(FmtOf(Sc, path), bytes, path, false))
            if (e.Pass) wholeTars.insert(e.Data);
    for (const auto& [p, es] : arcs1)
      for (const auto& e : es)
        if (e.Pass) archived.insert(e.Data);
    for (const auto& [p, es] : arcs0)
      for (const auto& e : es)
        if (e.Pass) entryBytes0.insert(e.Data);
    auto lowerMasks = Masks();
    for (auto& s : lowerMasks) s = Lower(s);
    auto named = [&](const std::wstring& entry) {
      std::wstring tail = entry.substr(entry.find_last_of(L'\\') == std::wstring::npos ? 0 : entry.find_last_of(L'\\') + 1);
      for (const auto& s : lowerMasks)
        if (tail == s || entry == s || (s == L"x?a*.txt" && tail.size() > 3 && tail[0] == L'x')) return true;
      return false;
    };
    // 1. Every file that was there has its bytes somewhere.
    for (const auto& [path, bytes] : files0) {
      if (IsArchiveFile(Sc, path)) continue;  // its entries are checked below
      if (held.count(bytes)) continue;
      if (!ChangedTo.empty() && path == Lower(ChangedPath)) continue;  // changed by the test, not lost by the run
      auto now = files1.find(path);
      // A file extracted over is replaced by the entry the user wanted there.
      if ((Sc.Op == opExtractOver || Sc.Op == opExtract || Sc.Op == opMoveOut) && StartsWith(path, kOut) &&
          now != files1.end() && entryBytes0.count(now->second))
        continue;
      Violate("lost " + Narrow(path) + (now == files1.end() ? " (deleted)" : " (overwritten)"));
    }
    if (!ChangedTo.empty() && Fs.Find(ChangedPath) == nullptr && !held.count(ChangedTo))
      Violate("lost the changed " + Narrow(ChangedPath));
    // 2. Every entry that was in an archive is still in one, at the target, or on disk.
    for (const auto& [path, es] : arcs0)
      for (const auto& e : es) {
        if (!e.Pass || held.count(e.Data)) continue;
        if (Sc.Op == opDelete && named(e.Name)) continue;
        // Replaced by its newer source.
        if ((Sc.Op == opUpdate || Sc.Op == opFreshen || Sc.Op == opMoveIn) && files0.count(Lower(kSrc) + e.Name))
          continue;
        Violate("lost entry " + Narrow(e.Name) + " of " + Narrow(path));
      }
    // 3. An archive a run did not write is as it was; a reader writes none.
    if (!Written)
      for (const auto& [path, bytes] : files0)
        if (IsArchiveFile(Sc, path) && (!files1.count(path) || files1.at(path) != bytes))
          Violate("changed archive " + Narrow(path) + " though the run wrote none");
    // 4. Nothing outside the folders of the run changed.
    if (!files1.count(Lower(kOther)) || files1.at(Lower(kOther)) != files0.at(Lower(kOther)))
      Violate("changed a file outside the run");
    for (const auto& [path, b] : files1)
      if (!files0.count(path) && !StartsWith(path, L"C:\\WORK\\") && !StartsWith(path, kTemp))
        Violate("made " + Narrow(path) + " outside the run");
    // 5. Every output reported done holds an entry's bytes.
    for (const auto& path : done) {
      auto it = files1.find(Lower(path));
      if (!ChangedTo.empty() && Lower(path) == Lower(ChangedPath)) continue;  // the test changed it afterwards
      // A ".TGZ" whose TAR was not taken apart gives that TAR, whole and checked.
      if (it == files1.end() || (!entryBytes0.count(it->second) && !wholeTars.count(it->second))) Violate("reported done, wrong bytes: " + Narrow(path));
    }
    // 6. A run that reports success did all it said.
    if (!Errors.empty() || Result <= 0) return;
    if (Sc.Op == opPack || Sc.Op == opMoveIn || Sc.Op == opUpdate) {
      for (const auto& [path, bytes] : files0) {
        if (!StartsWith(path, kSrc) || IsArchiveFile(Sc, path)) continue;
        if (Sc.Fmt == fGz && bytes.empty()) continue;
        // A source changed during the run was packed as it stood before the change or after it.
        const bool changed = path == Lower(ChangedPath) && !ChangedTo.empty();
        if (!archived.count(bytes) && !(changed && archived.count(ChangedTo)))
          Violate("reported success, not archived: " + Narrow(path));
        if (Sc.Op == opMoveIn && Fs.Find(path)) Violate("reported success, not moved: " + Narrow(path));
      }
    }
    if (Sc.Op == opDelete || Sc.Op == opMoveOut)
      for (const auto& [path, es] : arcs1)
        for (const auto& e : es)
          if (named(e.Name)) Violate("reported success, not deleted: " + Narrow(e.Name));
    if (Sc.Op == opExtract || Sc.Op == opExtractOver)
      for (const auto& [path, es] : arcs0)
        for (const auto& e : es)
          if (e.Pass && !Fs.Find(kOut + e.Name) && !held.count(e.Data))
            Violate("reported success, not extracted: " + Narrow(e.Name));
  }
};

// The scenarios: every operation of every writable format over plain inputs, and the inputs
// that have cost data before where each one bites.
std::vector<TScenario> Scenarios() {
  std::vector<TScenario> t;
  for (TFmt f : {fZip, fJar, fLha, fBh, fTar}) {
    for (TOp op : {opPack, opUpdate, opFreshen, opMoveIn, opDelete, opExtract, opExtractOver, opMoveOut})
      t.push_back({f, op, inPlain});
    t.push_back({f, opMoveIn, inEqualFacts});
    t.push_back({f, opUpdate, inEqualFacts});
    t.push_back({f, opMoveIn, inHeld});
    t.push_back({f, opMoveIn, inChanging});
    t.push_back({f, opMoveIn, inOwnSource});
    t.push_back({f, opPack, inOldDates});
    t.push_back({f, opExtract, inOddNames});
    t.push_back({f, opExtract, inTwins});
    // A TAR holds no check of its members' data: a damaged byte there cannot be told.
    if (f != fTar) t.push_back({f, opExtract, inDamaged});
    t.push_back({f, opExtractOver, inReadOnly});
    t.push_back({f, opExtractOver, inHeld});
    t.push_back({f, opExtractOver, inChanging});
    t.push_back({f, opDelete, inOddNames});
    t.push_back({f, opDelete, inSlashNames, "./ and / names are not matched by delete"});
    t.push_back({f, opMoveOut, inTwins});
  }
  // A ".TGZ" is updated, freshened and deleted from through the TAR it is made of, which goes
  // when the ".TGZ" is written. A GZIP file holds one member: an update or a freshen compresses
  // every source into a GZIP file of its own, replacing one that holds an older version; a
  // delete from it is refused, and the file stays as it was.
  for (TFmt f : {fTgz, fGz}) {
    for (TOp op : {opPack, opUpdate, opFreshen, opMoveIn, opDelete, opExtract, opExtractOver})
      t.push_back({f, op, inPlain});
    for (TInput in : {inEqualFacts, inHeld, inChanging, inDamaged}) t.push_back({f, opUpdate, in});
    t.push_back({f, opFreshen, inChanging});
    t.push_back({f, opDelete, inDamaged});
    t.push_back({f, opMoveIn, inChanging});
    t.push_back({f, opExtract, inDamaged});
  }
  return t;
}

// The points of a kind a run tries: all of them, or a spread of at most cap.
std::vector<int64_t> Points(int64_t count, int64_t cap) {
  std::vector<int64_t> p;
  if (count > 0 && cap < 2) {
    p.push_back(1);
  } else if (count <= cap) {
    for (int64_t i = 1; i <= count; ++i) p.push_back(i);
  } else {
    for (int64_t i = 0; i < cap; ++i) p.push_back(1 + i * (count - 1) / (cap - 1));
  }
  return p;
}

uint32_t SeedOf(size_t index) { return static_cast<uint32_t>(1000 + 17 * index); }

}  // namespace

TEST(Conservation, EveryByteSurvivesAFaultAtEveryStep) {
  const char* mode = std::getenv("VELMO_CONSERVATION");
  const bool all = mode && std::string(mode) == "all";
  const char* only = std::getenv("VELMO_CONSERVATION_ONLY");
#ifdef _WIN32
  // The sweep runs natively; here a few of its runs show the platform build agrees.
  const int64_t cap = all ? 1 << 30 : 1;
  const size_t scenarioLimit = all ? SIZE_MAX : 4;
#else
  const int64_t cap = all ? 1 << 30 : 20;
  const size_t scenarioLimit = SIZE_MAX;
#endif
  auto start = std::chrono::steady_clock::now();
  auto table = Scenarios();
  int64_t runs = 0, violations = 0, pending = 0;
  size_t scenarios = 0;
  for (size_t i = 0; i < table.size() && i < scenarioLimit; ++i) {
    const TScenario& sc = table[i];
    ++scenarios;
    auto report = [&](const TRun& r, const char* kind, int64_t at) {
      for (const auto& v : r.Violations) {
        std::string line = "conservation violation: " + sc.Name() + ":" + kind + ":" + std::to_string(at) +
                           " seed " + std::to_string(r.Seed) + ": " + v;
        const char* known = sc.Pending;
        if (known) {
          ++pending;
          std::printf("known (%s): %s\n", known, line.c_str());
        } else {
          ++violations;
          std::printf("%s\n", line.c_str());
        }
      }
    };
    // The counting run: no fault, every point of every kind counted (and checked as any run).
    TRun count;
    count.Sc = sc;
    count.Seed = SeedOf(i);
    count.Go(mfKinds, 0);
    if (!only || sc.Name() + ":none:0" == only) report(count, "none", 0);
    if (only && std::getenv("VELMO_CONSERVATION_DEBUG") && sc.Name() + ":none:0" == only) {
      for (int e : count.Errors) std::printf("error %d\n", e);
      for (const auto& f : count.Fs.Files()) std::printf("file %s\n", Narrow(f).c_str());
      const std::wstring arc = ReadName(sc, true);
      for (const auto& e : ReadBack(FmtOf(sc, arc), count.Fs.Get(arc), arc))
        std::printf("entry %s %d\n", Narrow(e.Name).c_str(), e.Pass);
    }
    for (int k = 0; k < mfKinds; ++k) {
      if (k == mfAny && sc.In != inChanging) continue;
      for (int64_t at : Points(count.Fs.Faults.Calls[k], cap)) {
        std::string id = sc.Name() + ":" + kKindName[k] + ":" + std::to_string(at);
        if (only && id != only) continue;
        TRun r;
        r.Sc = sc;
        r.Seed = SeedOf(i);
        r.Go(static_cast<TMemFault>(k), at);
        ++runs;
        if (only && std::getenv("VELMO_CONSERVATION_DEBUG")) {
          std::printf("result %d written %d\n", r.Result, r.Written);
          for (int e : r.Errors) std::printf("error %d\n", e);
          for (const auto& f : r.Fs.Files()) std::printf("file %s %zu\n", Narrow(f).c_str(), r.Fs.Get(f).size());
        }
        report(r, kKindName[k], at);
      }
    }
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("conservation engine: %.1f s; %lld violations of faults mended elsewhere shown above\n", secs,
              static_cast<long long>(pending));
#ifndef _WIN32
  std::printf("conservation engine: %lld written archives read back by host tools\n",
              static_cast<long long>(gHostReads));
#endif
  std::string last = "conservation engine: " + std::to_string(scenarios) + " scenarios, " + std::to_string(runs) +
                     " fault runs, " + std::to_string(violations) + " violations";
  std::printf("%s\n", last.c_str());
#ifndef _WIN32
  // The sweep's figures for the run's closing lines; the Windows build's small sample leaves them
  // to the native sweep. Appended: the program part writes its line to the same file.
  if (const char* out = std::getenv("VELMO_CONSERVATION_OUT")) std::ofstream(out, std::ios::app) << last << "\n";
#endif
  EXPECT_EQ(violations, 0);
}

// The fault plan itself: the point of each kind fails once, a full disk stays full, a held file
// is neither replaced nor removed, and the counting run counts without failing.
TEST(Conservation, TheFaultPlanFailsExactlyThePointItNames) {
  TMemFileSys fs;
  fs.Put(L"C:\\a.txt", "abc");
  fs.Faults.Kind = mfRemove;
  fs.Faults.At = 2;
  fs.Put(L"C:\\b.txt", "x");
  fs.Put(L"C:\\c.txt", "y");
  EXPECT_TRUE(fs.RemoveFile(L"C:\\b.txt", doFinal));
  EXPECT_FALSE(fs.RemoveFile(L"C:\\c.txt", doFinal));
  EXPECT_TRUE(fs.RemoveFile(L"C:\\c.txt", doFinal));
  fs.Faults = TMemFaultPlan{};
  fs.Faults.Kind = mfWrite;
  fs.Faults.At = 2;
  auto s = fs.Create(L"C:\\w.txt");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Write("12", 2), 2);
  EXPECT_EQ(s->Write("34", 2), 0);
  EXPECT_EQ(s->Write("56", 2), 0);
  fs.WriteLimit = -1;
  fs.Held.push_back(L"C:\\a.txt");
  auto rep = fs.CreateReplacement(L"C:\\a.txt", L"", doFinal);
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->Write("new", 3), 3);
  EXPECT_NE(rep->Commit(), 0);
  EXPECT_FALSE(fs.RemoveFile(L"C:\\a.txt", doFinal));
  EXPECT_EQ(fs.Get(L"C:\\a.txt"), Bytes({'a', 'b', 'c'}));
  fs.Faults = TMemFaultPlan{};
  for (int i = 0; i < 3; ++i) fs.ProcessMessages();
  fs.OpenRead(L"C:\\a.txt");
  EXPECT_EQ(fs.Faults.Calls[mfStop], 3);
  EXPECT_EQ(fs.Faults.Calls[mfOpen], 1);
  EXPECT_FALSE(fs.Faults.Fired);
}

// The members of a ".TGZ" end only once the whole GZIP member proved sound; each end still names
// its own member, as every other reader's end does (the sweep reads entries by those names).
TEST(Conservation, EachLateEndOfATgzNamesItsMember) {
  TRun r;
  r.Sc = {fTgz, opPack, inPlain};
  r.Seed = 1;
  r.Go(mfKinds, 0);
  const std::wstring tgz = kArcDir + L"A.TGZ";
  std::set<std::wstring> names;
  for (const auto& e : ReadBack(fTgz, r.Fs.Get(tgz), tgz)) names.insert(e.Name);
  EXPECT_EQ(names, (std::set<std::wstring>{L"a.txt", L"b.bin", L"empty.txt", L"sub\\c.txt"}));
}

// The faults the sweep found, each where it showed: an extraction over a file that fails part
// way (the old file stays), two stored names on one output (the second is refused, so a move
// out cannot take both), a folder that cannot be listed (reported), a header of an LHA or a TAR
// that cannot be read (reported, not taken for the archive's end), a TAR a ".TGZ" was made from
// that cannot be removed (reported: it still holds what a delete took out). Point 0: every point.
TEST(Conservation, TheFaultsTheSweepFoundStayMended) {
  struct {
    TScenario Sc;
    TMemFault Kind;
    int64_t At;
    uint32_t Seed;
  } cases[] = {
      {{fZip, opExtractOver, inPlain}, mfWrite, 0, 1},  {{fLha, opExtractOver, inReadOnly}, mfRead, 0, 1},
      {{fTar, opExtractOver, inPlain}, mfWrite, 0, 1},  {{fZip, opExtract, inTwins}, mfWrite, 3, 1238},
      {{fTar, opMoveOut, inTwins}, mfKinds, 0, 1},      {{fBh, opPack, inPlain}, mfList, 2, 1},
      {{fLha, opUpdate, inPlain}, mfRead, 3, 1765},     {{fTar, opMoveOut, inTwins}, mfRead, 6, 2853},
      {{fTgz, opDelete, inPlain}, mfRemove, 1, 1},      {{fZip, opMoveIn, inPlain}, mfOpen, 0, 1051},
      {{fGz, opMoveIn, inPlain}, mfOpen, 0, 1},
  };
  for (const auto& c : cases) {
    TRun count;
    count.Sc = c.Sc;
    count.Seed = c.Seed;
    count.Go(mfKinds, 0);
    EXPECT_EQ(count.Violations, std::vector<std::string>{}) << c.Sc.Name();
    if (c.Kind == mfKinds) continue;
    std::vector<int64_t> points = c.At ? std::vector<int64_t>{c.At} : Points(count.Fs.Faults.Calls[c.Kind], 1000);
    ASSERT_FALSE(points.empty()) << c.Sc.Name();
    for (int64_t at : points) {
      TRun r;
      r.Sc = c.Sc;
      r.Seed = c.Seed;
      r.Go(c.Kind, at);
      EXPECT_EQ(r.Violations, std::vector<std::string>{}) << c.Sc.Name() << ":" << kKindName[c.Kind] << ":" << at;
    }
  }
}
