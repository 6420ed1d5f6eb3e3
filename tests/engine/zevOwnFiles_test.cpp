// What a writer must never lose: a folder packed into an archive that lies in it, with every
// item picked (the archive among them), with and without a move, leaves the archive out of
// itself and never deletes it; a source of a move that changed after it was packed, or that
// cannot be deleted, stays and is reported; the archive is put in place beside the old one, so
// that a full drive keeps the old one whole and says the disk is full; and the old one steps
// aside before the new one takes its name. Real files under Wine; the archives are checked by
// unzip, tar, lha and cabextract on the host.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arclayer/BinStandIn.h"
#include "archive/engine/zevBlakHole.h"
#include "archive/engine/zevGZip.h"
#include "archive/engine/zevLha.h"
#include "archive/engine/zevMakeCab.h"
#include "archive/engine/zevTar.h"
#include "archive/engine/zevUnBH.h"
#include "archive/engine/zevUnCab.h"
#include "archive/engine/zevUnLha.h"
#include "archive/engine/zevZip.h"
#include "common/FolderLink.h"
#include "common/TestUtil.h"
#include "engine/HostDir.h"
#include "foundation/TextCodec.h"

namespace {

struct TWriterCase {
  const char* Name;
  const wchar_t* Ext;  // of the archive the run leaves
  std::function<std::unique_ptr<TCompBase>()> Make;
  // The host's test of the archive, and how its entries are listed (a host command that lists
  // one name a line; empty: the engine's own reader lists them).
  const char* Test;
  const char* List;
};

std::vector<TWriterCase> Writers() {
  return {
      {"ZIP", L"zip", [] { return std::make_unique<TZip>(); }, "unzip -tq", "unzip -Z1"},
      {"JAR", L"jar", [] { return std::make_unique<TJar>(); }, "unzip -tq", "unzip -Z1"},
      {"LHA", L"lzh", [] { return std::make_unique<TLha>(); }, "lha t", ""},
      {"BH", L"bh", [] { return std::make_unique<TBlakHole>(); }, "", ""},
      {"TAR", L"tar", [] { return std::make_unique<TTar>(); }, "tar tf", "tar tf"},
      // Given NAME.TAR, the compressed TAR is written as NAME.TGZ.
      {"TGZ", L"TGZ",
       [] {
         auto t = std::make_unique<TTar>();
         t->SetCompressMethod(cmGzipTar);
         return t;
       },
       "tar tzf", "tar tzf"},
      {"CAB", L"cab", [] { return std::make_unique<TMakeCab>(); }, "cabextract -t", ""},
  };
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// A folder src of the host folder with a.txt, b.txt and sub\c.txt.
struct TPackRig {
  THostDir Dir;
  std::wstring Src;
  std::vector<int> Errors;
  TBinStandIn Bin{Dir / L"bin"};
  TPackRig() : Src(Dir / L"src") {
    CreateDirectoryW(Src.c_str(), nullptr);
    CreateDirectoryW((Src + L"\\sub").c_str(), nullptr);
    WriteFileRaw(Src + L"\\a.txt", std::string(3000, 'a'));
    WriteFileRaw(Src + L"\\b.txt", "bee");
    WriteFileRaw(Src + L"\\sub\\c.txt", "sea");
  }
  std::wstring Archive(const TWriterCase& c) const { return Src + L"\\src." + c.Ext; }
  std::wstring Given(const TWriterCase& c) const {
    return c.Ext == std::wstring(L"TGZ") ? Src + L"\\src.tar" : Archive(c);
  }
  // Everything in the folder picked, as Ctrl+A and Alt+F5 give it; the run's temporary files
  // are made in that folder too.
  int Pack(const TWriterCase& c, TSwitch sw, const std::function<void(TCompBase&)>& more = nullptr) {
    auto w = c.Make();
    w->SetArchiveFile(Given(c));
    w->SetBaseDir(Src);
    w->FileSpec.Add(Src + L"\\*.*");
    w->RecurseDirs = true;
    w->Switch = sw;
    w->SetTempDir(Src);
    w->OnError = [this](TZipCommon*, const std::wstring&, const std::wstring&, const std::wstring&, int code) {
      Errors.push_back(code);
    };
    if (more) more(*w);
    return w->UpdateArchive();
  }
  // The entries' names, lower case with "/", sorted; the host's listing where it has one.
  std::vector<std::string> Names(const TWriterCase& c) {
    std::vector<std::string> names;
    const std::string unix = Dir.Unix + "/src/src." + WideToUtf8(c.Ext);
    if (*c.List) {
      const std::string list = Dir.Unix + "/list.txt";
      EXPECT_EQ(Dir.Sh(std::string(c.List) + " '" + unix + "' > '" + list + "'"), 0) << c.Name;
      std::string text = ReadFileRaw(Dir / L"list.txt");
      size_t at = 0;
      while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.back() != '/') names.push_back(Lower(line));
        at = end + 1;
      }
    } else {
      std::unique_ptr<TUnBase> r;
      if (c.Ext == std::wstring(L"lzh")) r = std::make_unique<TUnLha>(nullptr);
      if (c.Ext == std::wstring(L"bh")) r = std::make_unique<TUnBh>(nullptr);
      if (c.Ext == std::wstring(L"cab")) r = std::make_unique<TUnCab>();
      r->SetArchiveFile(Archive(c));
      if (c.Ext == std::wstring(L"cab")) r->SetArcType(atCab);
      r->SetExtractDir(Dir / L"out");
      r->FileSpec.Add(L"*.*");
      r->OnBegin = [&](TZipCommon* s, const std::wstring&, int, bool&) {
        names.push_back(Lower(WideToUtf8(static_cast<TUnBase*>(s)->StoredName)));
      };
      r->ExtractMode7();
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void CheckWithTool(const TWriterCase& c) {
    if (!*c.Test) return;  // no tool reads BH: the engine's listing is the check
    EXPECT_EQ(Dir.Sh(std::string(c.Test) + " '" + Dir.Unix + "/src/src." + WideToUtf8(c.Ext) + "'"), 0) << c.Name;
  }
  bool Exists(const std::wstring& rel) const { return GetFileAttributesW((Src + L"\\" + rel).c_str()) != INVALID_FILE_ATTRIBUTES; }
};

// Packed once, then again with everything picked (the archive too): the archive is left out of
// itself, said once, and a move deletes the files it packed or holds but never the archive; the
// folder holds nothing of the run's own afterwards.
TEST(OwnArchive, AFolderPackedTwiceWithEverythingPickedNeverHoldsOrLosesItsArchive) {
  for (const TWriterCase& c : Writers()) {
    for (bool move : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (move ? " move" : " add"));
      TPackRig rig;
      ASSERT_GT(rig.Pack(c, swAdd), 0);
      EXPECT_EQ(rig.Errors, std::vector<int>{});
      rig.Errors.clear();
      std::vector<std::string> expected{"a.txt", "b.txt", "sub/c.txt"};
      if (move) {
        WriteFileRaw(rig.Src + L"\\d.txt", "new one");
        expected = {"a.txt", "b.txt", "d.txt", "sub/c.txt"};
      }
      rig.Pack(c, move ? swMove : swAdd);
      EXPECT_EQ(std::count(rig.Errors.begin(), rig.Errors.end(), zevArchiveAmongSources), 1);
      EXPECT_EQ(std::count_if(rig.Errors.begin(), rig.Errors.end(), [](int e) { return e != zevArchiveAmongSources; }),
                0);
      ASSERT_TRUE(rig.Exists(std::wstring(L"src.") + c.Ext));
      EXPECT_EQ(rig.Names(c), expected);
      rig.CheckWithTool(c);
      // What the move packed is gone from the disk; every other file is on the disk or in the
      // archive, and nothing of the run stays behind in the folder.
      EXPECT_EQ(rig.Exists(L"d.txt"), false);
      std::vector<std::wstring> left = FolderNames(rig.Src);
      for (const auto& n : left)
        EXPECT_TRUE(n == L"a.txt" || n == L"b.txt" || n == L"sub" || SameTextNoCase(n, std::wstring(L"src.") + c.Ext))
            << WideToUtf8(n);
      // A move takes the files the archive seemed to hold as well, packed anew.
      for (const wchar_t* f : {L"a.txt", L"b.txt", L"sub\\c.txt"}) EXPECT_EQ(rig.Exists(f), !move) << WideToUtf8(f);
    }
  }
}

// The archive reached through a second name (a hard link into the folder) is the archive all
// the same: it is not packed, and a move does not delete it.
TEST(OwnArchive, ASecondNameOfTheArchiveIsKnownByItsIdentity) {
  const TWriterCase c = Writers()[0];
  TPackRig rig;
  const std::wstring other = rig.Dir / L"src.zip";
  ASSERT_GT(rig.Pack(c, swAdd, [&](TCompBase& w) { w.SetArchiveFile(other); }), 0);
  if (!CreateHardLinkW(rig.Archive(c).c_str(), other.c_str(), nullptr)) GTEST_SKIP() << "no hard links here";
  rig.Errors.clear();
  WriteFileRaw(rig.Src + L"\\d.txt", "new one");
  // d.txt, and the three files the archive seems to hold, packed anew.
  EXPECT_EQ(rig.Pack(c, swMove, [&](TCompBase& w) { w.SetArchiveFile(other); }), 4);
  EXPECT_EQ(rig.Errors, std::vector<int>{zevArchiveAmongSources});
  EXPECT_TRUE(rig.Exists(L"src.zip"));
  EXPECT_FALSE(rig.Exists(L"d.txt"));
}

// Bytes no writer can shrink, so that the stored copy can be found in the archive and hurt.
std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (auto& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 23);
  }
  return s;
}

FILETIME WriteTimeOf(const std::wstring& path) {
  FILETIME t{};
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    GetFileTime(h, nullptr, nullptr, &t);
    CloseHandle(h);
  }
  return t;
}

bool SetWriteTime(const std::wstring& path, FILETIME t) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = SetFileTime(h, nullptr, nullptr, &t);
  CloseHandle(h);
  return ok;
}

FILETIME LocalTime(WORD year, WORD month, WORD day) {
  SYSTEMTIME st{};
  st.wYear = year;
  st.wMonth = month;
  st.wDay = day;
  st.wHour = 12;
  FILETIME local{}, utc{};
  SystemTimeToFileTime(&st, &local);
  LocalFileTimeToFileTime(&local, &utc);
  return utc;
}

// A move deletes a source only when it is what was packed: one changed after it was read is
// kept and reported (one that grew, one rewritten to the same size whose write time moved on,
// and one rewritten to the same size and date, told by the CRC of what was read), one that
// cannot be deleted (held open by another program) is reported; the files that did not
// change go. Every writer.
TEST(MovedSources, AChangedOrUndeletableSourceIsKeptAndReported) {
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TCompBase>()> Make;
    const wchar_t* Archive;
  };
  const TCase cases[] = {
      {"ZIP", [] { return std::make_unique<TZip>(); }, L"m.zip"},
      {"GZIP",
       [] {
         auto g = std::make_unique<TGZip>();
         g->ConfirmOverwrites = false;
         return g;
       },
       L"m.gz"},
      {"CAB", [] { return std::make_unique<TMakeCab>(); }, L"m.cab"},
      {"LHA", [] { return std::make_unique<TLha>(); }, L"m.lzh"},
      {"BH", [] { return std::make_unique<TBlakHole>(); }, L"m.bh"},
      {"TAR", [] { return std::make_unique<TTar>(); }, L"m.tar"},
      {"TGZ",
       [] {
         auto t = std::make_unique<TTar>();
         t->SetCompressMethod(cmGzipTar);
         return t;
       },
       L"m.tar"},
  };
  enum TChange { Grown, SameSizeLater, HeldOpen, SameSizeSameDate };
  for (const auto& c : cases) {
    for (TChange change : {Grown, SameSizeLater, HeldOpen, SameSizeSameDate}) {
      const bool hold = change == HeldOpen;
      SCOPED_TRACE(std::string(c.Name) + (hold                       ? " held"
                                          : change == Grown          ? " grown"
                                          : change == SameSizeLater  ? " same size, later"
                                                                     : " same size and date"));
      THostDir dir;
      const std::wstring src = dir / L"src";
      CreateDirectoryW(src.c_str(), nullptr);
      WriteFileRaw(src + L"\\1.txt", "first");
      WriteFileRaw(src + L"\\2.txt", "second");
      WriteFileRaw(src + L"\\3.txt", "third");
      auto w = c.Make();
      w->SetArchiveFile(dir / c.Archive);
      w->SetBaseDir(src);
      w->FileSpec.Add(src + L"\\*.*");
      w->Switch = swMove;
      w->DeleteOptions = doFinal;
      std::vector<std::pair<std::wstring, int>> errors;
      w->OnError = [&](TZipCommon*, const std::wstring& f, const std::wstring&, const std::wstring&, int code) {
        errors.push_back({f.substr(f.find_last_of(L'\\') + 1), code});
      };
      HANDLE held = INVALID_HANDLE_VALUE;
      // The first entry reported packed (before any source is deleted) has its file written
      // to, or held open, by another program.
      std::vector<std::wstring> begun;
      w->OnBegin = [&](TZipCommon*, const std::wstring& name, int, bool&) {
        begun.push_back(name.substr(name.find_last_of(L'\\') + 1));
      };
      std::wstring first;
      std::string firstBefore, firstAfter;
      w->OnRead = [&](TZipCommon* sender, int, int) {
        if (!first.empty()) return;
        const std::wstring& name = static_cast<TCompBase*>(sender)->ReadInfo.Name;
        first = name.substr(name.find_last_of(L'\\') + 1);
        firstBefore = ReadFileRaw(src + L"\\" + first);
        if (hold)
          held = CreateFileW((src + L"\\" + first).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
        if (change == Grown) firstAfter = firstBefore + ", and more written since";
        if (change == SameSizeLater || change == SameSizeSameDate) {
          firstAfter = firstBefore;
          for (char& ch : firstAfter) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        if (hold) return;
        const std::wstring path = src + L"\\" + first;
        const FILETIME was = WriteTimeOf(path);
        WriteFileRaw(path, firstAfter);
        // Written again in the same tick it would look untouched: its write time moves on.
        ULARGE_INTEGER t{};
        t.LowPart = was.dwLowDateTime;
        t.HighPart = was.dwHighDateTime;
        if (change != SameSizeSameDate) t.QuadPart += 10000000ull * 60;
        SetWriteTime(path, FILETIME{t.LowPart, t.HighPart});
      };
      w->UpdateArchive();
      if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
      ASSERT_EQ(begun.size(), 3u);
      ASSERT_FALSE(first.empty());
      EXPECT_EQ(errors, (std::vector<std::pair<std::wstring, int>>{
                            {first, hold ? zevSourceNotDeleted : zevSourceChanged}}));
      EXPECT_EQ(ReadFileRaw(src + L"\\" + first), hold ? firstBefore : firstAfter);
      for (const auto& n : begun)
        EXPECT_EQ(GetFileAttributesW((src + L"\\" + n).c_str()) == INVALID_FILE_ATTRIBUTES, n != first)
            << WideToUtf8(n);
    }
  }
}

// A file whose name, size, date and attributes match an entry proves nothing of its bytes: a
// move into an archive that holds such an entry either leaves the file as it is or leaves the
// archive holding its bytes, whatever the entry held (other bytes, a damaged copy, a date before
// 1980 that every such date is stored as). The host's tools read the archive where they can.
TEST(MovedSources, AFileThatOnlyLooksHeldGoesOnlyWhenTheArchiveHoldsItsBytes) {
  enum TRow { OtherBytes, DamagedCopy, Before1980 };
  const char* rowNames[] = {"other bytes", "damaged copy", "before 1980"};
  for (const TWriterCase& c : Writers()) {
    if (c.Ext == std::wstring(L"cab")) continue;  // a cabinet is rewritten whole on every update
    for (TRow row : {OtherBytes, DamagedCopy, Before1980}) {
      SCOPED_TRACE(std::string(c.Name) + ", " + rowNames[row]);
      TPackRig rig;
      const std::wstring a = rig.Src + L"\\a.txt";
      const std::string first = Noise(3000, 7), second = Noise(3000, 99);
      WriteFileRaw(a, first);
      if (row == Before1980) {
        ASSERT_TRUE(SetWriteTime(a, LocalTime(1975, 6, 1)));
      }
      const FILETIME packedTime = WriteTimeOf(a);
      ASSERT_GT(rig.Pack(c, swAdd, [](TCompBase& w) { w.RecurseDirs = false; }), 0);
      ASSERT_EQ(rig.Errors, std::vector<int>{});
      if (row == DamagedCopy) {
        std::string arc = ReadFileRaw(rig.Archive(c));
        size_t at = arc.find(first.substr(1000, 64));
        // The compressed TAR has no plain copy: a byte of its stream goes instead.
        if (c.Ext == std::wstring(L"TGZ")) at = arc.size() / 2;
        ASSERT_NE(at, std::string::npos) << "the archive keeps the noise as it is";
        arc[at + 10] = static_cast<char>(arc[at + 10] ^ 0x5A);
        ASSERT_TRUE(WriteFileRaw(rig.Archive(c), arc));
      } else {
        WriteFileRaw(a, second);
        ASSERT_TRUE(SetWriteTime(a, row == Before1980 ? LocalTime(1971, 3, 3) : packedTime));
      }
      const std::string now = ReadFileRaw(a);
      rig.Pack(c, swMove, [](TCompBase& w) {
        w.RecurseDirs = false;
        w.FileSpec.Clear();
        w.FileSpec.Add(L"a.txt");
      });
      if (rig.Exists(L"a.txt")) {
        EXPECT_EQ(ReadFileRaw(a), now) << "kept, and whole";
        continue;
      }
      // Gone: the archive holds its bytes.
      const std::string unix = rig.Dir.Unix + "/src/src." + WideToUtf8(c.Ext);
      const std::string out = rig.Dir.Unix + "/a.out";
      std::string held;
      if (c.Ext == std::wstring(L"bh")) {
        TUnBh r(nullptr);
        r.SetArchiveFile(rig.Archive(c));
        r.SetExtractDir(rig.Dir / L"out");
        r.FileSpec.Add(L"a.txt");
        r.Extract();
        held = ReadFileRaw(rig.Dir / L"out\\a.txt");
      } else {
        const std::string tool = c.Ext == std::wstring(L"TGZ")   ? "tar xzOf"
                                 : c.Ext == std::wstring(L"tar") ? "tar xOf"
                                 : c.Ext == std::wstring(L"lzh") ? "lha pq"
                                                                 : "unzip -p";
        EXPECT_EQ(rig.Dir.Sh(tool + " '" + unix + "' a.txt > '" + out + "'"), 0);
        held = ReadFileRaw(rig.Dir / L"a.out");
      }
      EXPECT_TRUE(held == now) << "the archive holds " << held.size() << " bytes, not the file's";
    }
  }
}

// What the archive holds under a name, as the host's tool (or, for BH, the engine) reads it.
std::string HeldBytes(TPackRig& rig, const TWriterCase& c, const std::string& name) {
  if (c.Ext == std::wstring(L"bh")) {
    TUnBh r(nullptr);
    r.SetArchiveFile(rig.Archive(c));
    r.SetExtractDir(rig.Dir / L"out");
    r.FileSpec.Add(Utf8ToWide(name));
    r.Extract();
    return ReadFileRaw(rig.Dir / (L"out\\" + Utf8ToWide(name)));
  }
  const std::string tool = c.Ext == std::wstring(L"TGZ")   ? "tar xzOf"
                           : c.Ext == std::wstring(L"tar") ? "tar xOf"
                           : c.Ext == std::wstring(L"lzh") ? "lha pq"
                                                           : "unzip -p";
  const std::string out = rig.Dir.Unix + "/held.out";
  const std::string unix = rig.Dir.Unix + "/src/src." + WideToUtf8(c.Ext);
  const std::string cmd = c.Ext == std::wstring(L"cab") ? "cabextract -q -p -F " + name + " '" + unix + "'"
                                                        : tool + " '" + unix + "' " + name;
  if (rig.Dir.Sh(cmd + " > '" + out + "'") != 0) return "(not held)";
  return ReadFileRaw(rig.Dir / L"held.out");
}

// A folder picked for a move that is a link to a folder elsewhere: the files it leads to are
// packed, and neither they nor the link are deleted (the archive cannot hold the link: it would
// come out as a folder of copies), said once for the link; the file picked beside it goes as
// ever. Every writer; the host's tools list what was packed.
TEST(MovedSources, AFolderLinkPickedForAMoveIsPackedAndNothingBehindItIsDeleted) {
  for (const TWriterCase& c : Writers()) {
    SCOPED_TRACE(c.Name);
    TPackRig rig;
    const std::wstring target = rig.Dir / L"target";
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((target + L"\\deep").c_str(), nullptr));
    WriteFileRaw(target + L"\\x.txt", "the target's own");
    WriteFileRaw(target + L"\\deep\\y.txt", "deeper");
    TFolderLink link(rig.Src + L"\\link", target);
    ASSERT_TRUE(link.Ok());
    rig.Pack(c, swMove, [&](TCompBase& w) {
      w.FileSpec.Clear();
      w.FileSpec.Add(rig.Src + L"\\b.txt");
      w.FileSpec.Add(rig.Src + L"\\link\\*.*");
    });
    EXPECT_EQ(rig.Errors, std::vector<int>{zevFolderLinkKept});
    EXPECT_EQ(ReadFileRaw(target + L"\\x.txt"), "the target's own");
    EXPECT_EQ(ReadFileRaw(target + L"\\deep\\y.txt"), "deeper");
    EXPECT_TRUE(IsFolderLink(rig.Src + L"\\link"));
    EXPECT_FALSE(rig.Exists(L"b.txt"));
    const std::vector<std::string> names = rig.Names(c);
    auto held = [&](const std::string& tail) {
      return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
        return n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0;
      });
    };
    EXPECT_TRUE(held("x.txt") && held("deep/y.txt") && held("b.txt"));
  }
}

// An add of a file whose name, size and two-second date are those of its entry takes it for
// unchanged only when its bytes are the entry's: an edit of the same size made within the date's
// two seconds goes in, the run counting it; a file that is the entry's own leaves the archive as
// it was. The host's tools read back what the archive holds. Every writer.
TEST(AddSameFacts, AFileOfTheEntrysSizeAndDateIsAddedWhenItsBytesDiffer) {
  for (const TWriterCase& c : Writers()) {
    for (bool edited : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (edited ? ", edited" : ", as packed"));
      TPackRig rig;
      const std::wstring a = rig.Src + L"\\a.txt";
      const std::string first = Noise(3000, 7), second = Noise(3000, 99);
      WriteFileRaw(a, first);
      // A time of even seconds: the date every writer stores is the file's own.
      const FILETIME packedTime = LocalTime(2020, 5, 5);
      ASSERT_TRUE(SetWriteTime(a, packedTime));
      auto addA = [](TCompBase& w) {
        w.RecurseDirs = false;
        w.FileSpec.Clear();
        w.FileSpec.Add(L"a.txt");
        w.OnReplaceFile = [](TZipCommon*, const std::wstring&, const std::wstring&, double, double, uint32_t,
                             uint32_t, int, int, bool& replace) { replace = true; };
      };
      ASSERT_EQ(rig.Pack(c, swAdd, addA), 1);
      ASSERT_EQ(rig.Errors, std::vector<int>{});
      const std::string packed = ReadFileRaw(rig.Archive(c));
      if (edited) WriteFileRaw(a, second);
      ASSERT_TRUE(SetWriteTime(a, packedTime));
      const int added = rig.Pack(c, swAdd, addA);
      EXPECT_EQ(rig.Errors, std::vector<int>{});
      EXPECT_TRUE(HeldBytes(rig, c, "a.txt") == (edited ? second : first)) << "the archive holds the old bytes";
      if (edited) {
        EXPECT_EQ(added, 1);
      }
      // A writer that keeps a check value of each entry, or the bytes as they are, knows the file
      // for its own; a cabinet and a compressed TAR are written anew whole.
      const bool checked = c.Ext != std::wstring(L"cab") && c.Ext != std::wstring(L"TGZ");
      if (!edited && checked) {
        EXPECT_EQ(added, 0);
        EXPECT_TRUE(ReadFileRaw(rig.Archive(c)) == packed) << "the archive changed";
      }
      rig.CheckWithTool(c);
    }
  }
}

// A refresh packs an unchanged file anew in its kept entry's place. When the file cannot be
// read then (another program holds it open without read sharing), the kept entry stays with
// its bytes: the run is no success, and nothing the archive held is lost.
TEST(Refresh, AFileThatCannotBeReadKeepsItsEntry) {
  for (const TWriterCase& c : Writers()) {
    // A cabinet, and a compressed TAR, are written whole anew on every update.
    if (c.Ext == std::wstring(L"cab") || c.Ext == std::wstring(L"TGZ")) continue;
    SCOPED_TRACE(c.Name);
    TPackRig rig;
    const std::wstring a = rig.Src + L"\\a.txt";
    ASSERT_GT(rig.Pack(c, swAdd, [](TCompBase& w) { w.RecurseDirs = false; }), 0);
    ASSERT_EQ(rig.Errors, std::vector<int>{});
    HANDLE held = CreateFileW(a.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // b.txt has changed: it replaces its entry, so the archive is written anew.
    WriteFileRaw(rig.Src + L"\\b.txt", "bees");
    rig.Pack(c, swRefresh, [](TCompBase& w) {
      w.RecurseDirs = false;
      w.FileSpec.Clear();
      w.FileSpec.Add(L"a.txt");
      w.FileSpec.Add(L"b.txt");
      w.OnReplaceFile = [](TZipCommon*, const std::wstring&, const std::wstring&, double, double, uint32_t, uint32_t,
                           int, int, bool& replace) { replace = true; };
    });
    CloseHandle(held);
    EXPECT_FALSE(rig.Errors.empty());
    EXPECT_TRUE(HeldBytes(rig, c, "a.txt") == std::string(3000, 'a'));
    EXPECT_EQ(HeldBytes(rig, c, "b.txt"), "bees");
    rig.CheckWithTool(c);
  }
}

// The lines a host command writes, in order.
std::vector<std::string> HostLines(const THostDir& dir, const std::string& cmd) {
  EXPECT_EQ(dir.Sh(cmd + " > '" + dir.Unix + "/lines.txt'"), 0) << cmd;
  std::vector<std::string> lines;
  std::string text = ReadFileRaw(dir / L"lines.txt");
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A TAR made of "." or with a root or ".." parts lists its entries cleaned ("./한글.txt" as
// "한글.txt"), and that is the name a pick gives: each such entry is deleted by it, the rest
// staying byte for byte, and a new file of that name takes the entry's place instead of making a
// second entry that would extract onto the same file. tar reads the results.
TEST(TarNames, EntriesStoredWithARootOrDotPartsAreFoundByTheirListedNames) {
  struct TMember {
    std::string Stored;
    std::wstring Listed;
    std::string Data;
  };
  const TMember members[] = {{"./\xED\x95\x9C\xEA\xB8\x80.txt", L"\uD55C\uAE00.txt", "hangul"},
                             {"/abs.txt", L"abs.txt", "absolute"},
                             {"../up/../x.txt", L"up\\x.txt", "parent"},
                             {"./a.txt", L"a.txt", "the old a"}};
  auto memberBytes = [](const TMember& m) {
    TTarMember t;
    t.Name = m.Stored;
    t.Size = m.Data.size();
    t.MTime = 1600000000;
    std::string out;
    MakeTarHeaders(t, out);
    std::string data = m.Data;
    data.resize(512, '\0');
    return out + data;
  };
  std::string whole;
  for (const auto& m : members) whole += memberBytes(m);
  whole += std::string(1024, '\0');
  for (size_t pick = 0; pick < 3; ++pick) {
    SCOPED_TRACE(members[pick].Stored);
    THostDir dir;
    const std::wstring arc = dir / L"x.tar";
    ASSERT_TRUE(WriteFileRaw(arc, whole));
    std::vector<std::string> listed = HostLines(dir, "tar tf '" + dir.Unix + "/x.tar'");
    ASSERT_EQ(listed.size(), 4u);
    TTar w;
    w.SetArchiveFile(arc);
    w.Switch = swDelete;
    w.SpecNamesEntries = true;
    w.DeleteOptions = doFinal;
    w.FileSpec.Add(members[pick].Listed);
    std::vector<int> errors;
    w.OnError = [&](TZipCommon*, const std::wstring&, const std::wstring&, const std::wstring&, int code) {
      errors.push_back(code);
    };
    EXPECT_EQ(w.UpdateArchive(), 1);
    EXPECT_EQ(errors, std::vector<int>{});
    listed.erase(listed.begin() + static_cast<long>(pick));
    EXPECT_EQ(HostLines(dir, "tar tf '" + dir.Unix + "/x.tar'"), listed);
    std::string rest;
    for (size_t i = 0; i < 4; ++i)
      if (i != pick) rest += memberBytes(members[i]);
    const std::string after = ReadFileRaw(arc);
    EXPECT_EQ(after.substr(0, rest.size()), rest);
    EXPECT_EQ(after.find_first_not_of('\0', rest.size()), std::string::npos);
  }
  // A new a.txt replaces "./a.txt".
  THostDir dir;
  const std::wstring arc = dir / L"x.tar";
  ASSERT_TRUE(WriteFileRaw(arc, whole));
  CreateDirectoryW((dir / L"src").c_str(), nullptr);
  WriteFileRaw(dir / L"src\\a.txt", "the new a");
  TTar w;
  w.SetArchiveFile(arc);
  w.SetBaseDir(dir / L"src");
  w.FileSpec.Add(dir / L"src\\a.txt");
  int asked = 0;
  w.OnReplaceFile = [&](TZipCommon*, const std::wstring&, const std::wstring&, double, double, uint32_t, uint32_t, int,
                        int, bool& replace) {
    ++asked;
    replace = true;
  };
  EXPECT_EQ(w.UpdateArchive(), 1);
  EXPECT_EQ(asked, 1);
  const std::vector<std::string> names = HostLines(dir, "tar tf '" + dir.Unix + "/x.tar'");
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.size() >= 5 && n.substr(n.size() - 5) == "a.txt"; }),
            1);
  EXPECT_EQ(HostLines(dir, "tar xOf '" + dir.Unix + "/x.tar' a.txt"), std::vector<std::string>{"the new a"});
}

// Kept entries stored as "./a.txt" and "a.txt" list as one name. A new a.txt takes the place
// of both (not of the first alone, leaving two entries that extract onto one file); when it
// cannot be read both stay; a delete of that name takes both. tar reads the results.
TEST(TarNames, TwoStoredNamesListedAsOneGoTogether) {
  auto member = [](const std::string& name, const std::string& data) {
    TTarMember t;
    t.Name = name;
    t.Size = data.size();
    t.MTime = 1600000000;
    std::string out;
    MakeTarHeaders(t, out);
    std::string padded = data;
    padded.resize(512, '\0');
    return out + padded;
  };
  const std::string whole =
      member("./a.txt", "first a") + member("b.txt", "bee") + member("a.txt", "second a") + std::string(1024, '\0');
  enum TMode { Replace, Unreadable, Delete };
  const struct {
    TMode Mode;
    const char* What;
    std::vector<std::string> Listed;
  } cases[] = {{Replace, "replaced", {"a.txt", "b.txt"}},
               {Unreadable, "the new one unreadable", {"./a.txt", "a.txt", "b.txt", "c.txt"}},
               {Delete, "deleted", {"b.txt"}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.What);
    THostDir dir;
    const std::wstring arc = dir / L"x.tar";
    ASSERT_TRUE(WriteFileRaw(arc, whole));
    CreateDirectoryW((dir / L"src").c_str(), nullptr);
    WriteFileRaw(dir / L"src\\a.txt", "the new a");
    TTar w;
    w.SetArchiveFile(arc);
    w.DeleteOptions = doFinal;
    if (k.Mode == Delete) {
      w.Switch = swDelete;
      w.SpecNamesEntries = true;
      w.FileSpec.Add(L"a.txt");
    } else {
      w.SetBaseDir(dir / L"src");
      w.FileSpec.Add(dir / L"src\\a.txt");
      // Something else goes in too, so that the archive is written anew.
      WriteFileRaw(dir / L"src\\c.txt", "sea");
      if (k.Mode == Unreadable) w.FileSpec.Add(dir / L"src\\c.txt");
    }
    w.OnReplaceFile = [&](TZipCommon*, const std::wstring&, const std::wstring&, double, double, uint32_t, uint32_t,
                          int, int, bool& replace) { replace = true; };
    HANDLE held = INVALID_HANDLE_VALUE;
    if (k.Mode == Unreadable)
      held = CreateFileW((dir / L"src\\a.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    w.UpdateArchive();
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    std::vector<std::string> listed = HostLines(dir, "tar tf '" + dir.Unix + "/x.tar'");
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, k.Listed);
    if (k.Mode == Replace) {
      EXPECT_EQ(HostLines(dir, "tar xOf '" + dir.Unix + "/x.tar' a.txt"), std::vector<std::string>{"the new a"});
    } else if (k.Mode == Unreadable) {
      EXPECT_EQ(HostLines(dir, "tar xOf '" + dir.Unix + "/x.tar' ./a.txt"), std::vector<std::string>{"first a"});
      EXPECT_EQ(HostLines(dir, "tar xOf '" + dir.Unix + "/x.tar' a.txt"), std::vector<std::string>{"second a"});
    }
  }
}

// An update onto a drive too full for the new archive: written in the temporary folder on
// another volume, it fails when copied beside the old one; written on the drive itself, it
// fails part way. Either way the old archive stays whole, the user hears that the disk is full
// (not of a write error), nothing of the run stays on the drive, and the source of the move
// stays.
TEST(PutInPlace, AnUpdateOntoAFullDriveKeepsTheOldArchiveAndSaysTheDiskIsFull) {
  const std::wstring full = FullDiskDrive();
  if (full.empty()) GTEST_SKIP() << "no full drive in this run";
  for (const TWriterCase& c : Writers()) {
    for (bool tempOnDrive : {false, true}) {
      const bool cab = c.Ext == std::wstring(L"cab");
      // A cabinet is built in a folder of its own in the temporary folder: only the copy.
      if (cab && tempOnDrive) continue;
      SCOPED_TRACE(std::string(c.Name) + (tempOnDrive ? " written on the drive" : " copied onto the drive"));
      TTempDir work;
      const std::wstring src = work / L"src";
      CreateDirectoryW(src.c_str(), nullptr);
      WriteFileRaw(src + L"\\small.txt", "small");
      std::string noise(300000, '\0');
      uint32_t x = 7;
      for (char& ch : noise) ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 23);
      const std::wstring folder = full + L"\\upd";
      CreateDirectoryW(folder.c_str(), nullptr);
      const bool tgz = c.Ext == std::wstring(L"TGZ");
      const std::wstring arc = folder + L"\\q." + c.Ext;
      auto run = [&](const wchar_t* mask, TSwitch sw, std::vector<int>& errors) {
        auto w = c.Make();
        w->SetArchiveFile(tgz ? folder + L"\\q.tar" : arc);
        w->SetBaseDir(src);
        w->FileSpec.Add(src + L"\\" + mask);
        w->Switch = sw;
        if (!tgz) w->SetCompressMethod(cmStore);
        w->SetTempDir(tempOnDrive ? folder : work.Path());
        w->OnError = [&](TZipCommon*, const std::wstring&, const std::wstring&, const std::wstring&, int code) {
          errors.push_back(code);
        };
        return w->UpdateArchive();
      };
      std::vector<int> errors;
      ASSERT_EQ(run(L"small.txt", swAdd, errors), 1);
      const std::string old = ReadFileRaw(arc);
      // More than the drive holds.
      WriteFileRaw(src + L"\\noise.bin", noise);
      errors.clear();
      EXPECT_EQ(run(L"noise.bin", swMove, errors), 0);
      EXPECT_EQ(errors, std::vector<int>{zevDiskFull});
      EXPECT_EQ(ReadFileRaw(arc), old);
      EXPECT_EQ(FolderNames(folder), std::vector<std::wstring>{std::wstring(L"q.") + c.Ext});
      EXPECT_EQ(ReadFileRaw(src + L"\\noise.bin"), noise);
      // The drive is left empty for the tests after this one.
      DeleteFileW(arc.c_str());
      RemoveDirectoryW(folder.c_str());
    }
  }
}

// The old archive goes to the recycle bin only after the new one has its name, so that no
// moment leaves nothing under the name; where the bin refuses it, the new one gives the name
// back and the old archive is as it was, with nothing of the run left in the folder.
TEST(PutInPlace, TheOldArchiveStepsAsideBeforeItIsBinnedAndComesBackWhenTheBinRefuses) {
  for (bool binRefuses : {false, true}) {
    SCOPED_TRACE(binRefuses ? "the bin refuses" : "the bin takes it");
    TPackRig rig;
    const TWriterCase c = Writers()[0];
    ASSERT_GT(rig.Pack(c, swAdd), 0);
    const std::string old = ReadFileRaw(rig.Archive(c));
    WriteFileRaw(rig.Src + L"\\d.txt", "new one");
    std::string underTheName;
    RecycleBinDelete = [&](const std::wstring& name) {
      underTheName = ReadFileRaw(rig.Archive(c));
      rig.Bin.Sent.push_back(name);
      return !binRefuses && MoveFileW(name.c_str(), (rig.Bin.Folder + L"\\" + name.substr(name.find_last_of(L'\\') + 1)).c_str());
    };
    rig.Errors.clear();
    rig.Pack(c, swAdd);
    ASSERT_EQ(rig.Bin.Sent.size(), 1u);
    // The archive's name held the new archive when the old one was binned.
    EXPECT_FALSE(underTheName.empty());
    EXPECT_NE(underTheName, old);
    if (binRefuses) {
      EXPECT_EQ(ReadFileRaw(rig.Archive(c)), old);
      EXPECT_FALSE(rig.Errors.empty());
    } else {
      EXPECT_EQ(ReadFileRaw(rig.Bin.Folder + L"\\src.zip"), old);
      EXPECT_EQ(rig.Names(c), (std::vector<std::string>{"a.txt", "b.txt", "d.txt", "sub/c.txt"}));
    }
    std::vector<std::wstring> names = FolderNames(rig.Src);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a.txt", L"b.txt", L"d.txt", L"src.zip", L"sub"}));
  }
}

// Where the old archive can neither go to the bin nor take its name back (the new one is held
// by another program the moment the bin refuses the old one), both stay and the failure names
// where each is: the new archive under the archive's name, the old one beside it.
TEST(PutInPlace, WhatCannotBePutBackIsNamed) {
  TTempDir work;
  const std::wstring target = work / L"arc.zip", built = work / L"built.tmp";
  WriteFileRaw(target, "old");
  WriteFileRaw(built, "new");
  HANDLE held = INVALID_HANDLE_VALUE;
  auto saved = RecycleBinDelete;
  auto savedTakes = RecycleBinTakes;
  RecycleBinTakes = [](const std::wstring&) { return true; };
  RecycleBinDelete = [&](const std::wstring&) {
    held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    return false;
  };
  std::wstring left;
  const int rc = PlaceFile(built, target, doAllowUndo, left);
  RecycleBinDelete = saved;
  RecycleBinTakes = savedTakes;
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  EXPECT_NE(rc, 0);
  ASSERT_NE(left.find(L'\r'), std::wstring::npos) << WideToUtf8(left);
  EXPECT_EQ(left.substr(0, left.find(L'\r')), target);
  EXPECT_EQ(ReadFileRaw(target), "new");
  EXPECT_EQ(ReadFileRaw(left.substr(left.find(L'\r') + 1)), "old");
}

}  // namespace
#endif
