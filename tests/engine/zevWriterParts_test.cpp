// The services of the component bases as a caller meets them: the ZIP writer's method and
// scratch, moves that read the new archive back, the writer's events with their arguments,
// listings, the LHA writer's dates, the scanner's masks and root procedure, the reader base's
// output modes and routines, method names, and the BH entries of the old kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/zevBhFormat.h"
#include "archive/engine/zevBlakHole.h"
#include "archive/engine/zevFileScan.h"
#include "archive/engine/zevGZip.h"
#include "archive/engine/zevLha.h"
#include "archive/engine/zevLhaFormat.h"
#include "archive/engine/zevTar.h"
#include "archive/engine/zevUnBH.h"
#include "archive/engine/zevUnZip.h"
#include "archive/engine/zevZip.h"
#include "engine/CodecTestData.h"
#include "engine/ReaderRun.h"
#include "engine/ZipTestKit.h"
#include "foundation/TextCodec.h"

using namespace codectest;

namespace {
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// A writer on fs, adding every file of C:\SRC.
template <class W>
void SetupWriter(W& w, TMemFileSys& fs, const wchar_t* archive) {
  w.FileSys = &fs;
  w.SetArchiveFile(archive);
  w.SetBaseDir(L"C:\\SRC");
  w.FileSpec.Add(L"C:\\SRC\\*.*");
}

// Sources in memory and a writer set up on them.
struct TRig {
  TMemFileSys Fs;
  std::vector<int> Errors;
  std::vector<std::string> Log;
  TRig() {
    Fs.ForceDirs(L"T:\\TEMP");
    Fs.Put(L"C:\\SRC\\a.txt", TextData(30000, 1));
    Fs.Put(L"C:\\SRC\\b.txt", TextData(2000, 2));
  }
  template <class W>
  void Setup(W& w, const wchar_t* archive) {
    SetupWriter(w, Fs, archive);
    w.RecurseDirs = true;
    w.OnError = [this](TZipCommon*, const std::wstring&, const std::wstring&, const std::wstring&, int c) {
      Errors.push_back(c);
    };
  }
  // Files in the temporary folder now.
  size_t TempFiles() {
    size_t n = 0;
    for (const auto& f : Fs.Files())
      if (f.rfind(L"T:\\TEMP\\", 0) == 0) ++n;
    return n;
  }
};

#ifndef _WIN32
std::string Output(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}
#endif
}  // namespace

TEST(WriterParts, ZipHonoursTheMethodAndPacksThroughTheScratchItIsTold) {
  struct {
    TCompressMethod Method;
    TCompressionMethod Scratch;
    const char* Listed;  // the method column of unzip -v
    size_t TempFiles;    // the archive being built, and the scratch file of a packed entry
  } cases[] = {{cmDeflate, cmTempFile, "Defl:N", 2},
               {cmDeflate, cmInMemory, "Defl:N", 1},
               {cmStore, cmTempFile, "Stored", 1},
               {cmStore, cmInMemory, "Stored", 1}};
  for (const auto& c : cases) {
    TRig rig;
    TZip z;
    rig.Setup(z, L"C:\\OUT\\A.ZIP");
    z.SetCompressMethod(c.Method);
    z.CompressionMethod = c.Scratch;
    size_t most = 0;
    z.OnProgress = [&](TZipCommon*, uint8_t, uint8_t) { most = std::max(most, rig.TempFiles()); };
    ASSERT_EQ(z.UpdateArchive(), 2) << c.Listed;
    EXPECT_EQ(most, c.TempFiles) << c.Listed << " " << c.Scratch;
    EXPECT_EQ(rig.TempFiles(), 0u) << "a scratch file stayed behind";
#ifndef _WIN32
    char tmpl[] = "/tmp/velmo-method-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    Bytes zip = rig.Fs.Get(L"C:\\OUT\\A.ZIP");
    std::ofstream(dir + "/a.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    std::string listing = Output("unzip -v " + dir + "/a.zip");
    for (const char* name : {"a.txt", "b.txt"}) {
      size_t at = listing.find(std::string(name) + "\n");
      ASSERT_NE(at, std::string::npos) << listing;
      std::string line = listing.substr(listing.rfind('\n', at) + 1, at - listing.rfind('\n', at));
      EXPECT_NE(line.find(c.Listed), std::string::npos) << line;
    }
    EXPECT_EQ(std::system(("unzip -tq " + dir + "/a.zip >/dev/null 2>&1").c_str()), 0);
    std::system(("rm -rf " + dir).c_str());
#endif
  }
}

TEST(WriterParts, AMoveThatVerifiesKeepsTheSourcesTheNewArchiveDoesNotHold) {
  struct {
    bool Verify, Damage, SourcesGo;
  } cases[] = {{false, false, true}, {true, false, true}, {true, true, false}, {false, true, true}};
  for (const auto& c : cases) {
    TRig rig;
    TZip z;
    rig.Setup(z, L"C:\\OUT\\A.ZIP");
    z.Switch = swMove;
    z.VerifyBeforeDelete = c.Verify;
    std::vector<std::wstring> deleted;
    z.OnDeleteFile = [&](TZipCommon*, const std::wstring& name, int, int) { deleted.push_back(name); };
    // The archive is damaged after it took the old one's place, before the sources go.
    z.OnProgress = [&](TZipCommon*, uint8_t, uint8_t) {
      if (c.Damage && z.Written()) rig.Fs.Put(L"C:\\OUT\\A.ZIP", std::string_view("PK broken"));
    };
    EXPECT_EQ(z.UpdateArchive(), 2);
    std::string tag = std::to_string(c.Verify) + std::to_string(c.Damage);
    EXPECT_EQ(rig.Fs.Find(L"C:\\SRC\\a.txt") == nullptr, c.SourcesGo) << tag;
    EXPECT_EQ(rig.Fs.Find(L"C:\\SRC\\b.txt") == nullptr, c.SourcesGo) << tag;
    EXPECT_EQ(deleted.size(), c.SourcesGo ? 2u : 0u) << tag;
    // Each source kept for want of its entry is named to the user.
    EXPECT_EQ(std::count(rig.Errors.begin(), rig.Errors.end(), zevNotInArchiveReadBack), c.SourcesGo ? 0 : 2) << tag;
  }
}

// A move of files the archive seems to hold already (an entry of the name, size and date): an
// add passes them by, but a move packs them anew in their entries' places, as name, size and
// date say nothing of the bytes, and then they go; a new file is packed and goes; the archive
// loses nothing.
TEST(WriterParts, AMoveTakesTheSourcesTheArchiveSeemsToHoldByPackingThemAnew) {
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TCompBase>()> Make;
  };
  const TCase writers[] = {
      {"ZIP", [] { return std::make_unique<TZip>(); }},
      {"LHA", [] { return std::make_unique<TLha>(); }},
      {"BH", [] { return std::make_unique<TBlakHole>(); }},
  };
  for (const auto& wc : writers) {
    for (bool verify : {false, true}) {
      for (bool somethingNew : {false, true}) {
        SCOPED_TRACE(std::string(wc.Name) + (verify ? " verified" : "") + (somethingNew ? " with a new file" : ""));
        TRig rig;
        {
          auto w = wc.Make();
          rig.Setup(*w, L"C:\\OUT\\A.ARC");
          ASSERT_EQ(w->UpdateArchive(), 2);
        }
        if (somethingNew) rig.Fs.Put(L"C:\\SRC\\c.txt", TextData(900, 5));
        auto w = wc.Make();
        rig.Setup(*w, L"C:\\OUT\\A.ARC");
        w->Switch = swMove;
        w->VerifyBeforeDelete = verify;
        std::vector<std::wstring> deleted;
        w->OnDeleteFile = [&](TZipCommon*, const std::wstring& name, int, int) { deleted.push_back(name); };
        EXPECT_EQ(w->UpdateArchive(), somethingNew ? 3 : 2);
        EXPECT_EQ(rig.Errors, std::vector<int>{});
        for (const wchar_t* f : {L"C:\\SRC\\a.txt", L"C:\\SRC\\b.txt", L"C:\\SRC\\c.txt"})
          EXPECT_EQ(rig.Fs.Find(f), nullptr) << Narrow(f);
        EXPECT_EQ(deleted.size(), somethingNew ? 3u : 2u);
        // Every file is in the archive still.
        std::vector<std::wstring> listed;
        auto r = wc.Make();
        r->FileSys = &rig.Fs;
        r->SetArchiveFile(L"C:\\OUT\\A.ARC");
        r->Switch = swRead;
        r->OnRead = [&](TZipCommon* s, int, int) { listed.push_back(static_cast<TCompBase*>(s)->ReadInfo.Name); };
        r->UpdateArchive();
        std::vector<std::wstring> expected = {L"a.txt", L"b.txt"};
        if (somethingNew) expected.push_back(L"c.txt");
        EXPECT_EQ(listed, expected);
      }
    }
  }
}

// A folder picked for a move that is a folder link: its files are packed, but neither they (the
// link's target's) nor the link are deleted, said once for the link; a file beside it goes.
TEST(WriterParts, AMoveOfAFolderLinkDeletesNothingBehindIt) {
  const std::function<std::unique_ptr<TCompBase>()> writers[] = {[] { return std::make_unique<TZip>(); },
                                                                 [] { return std::make_unique<TLha>(); },
                                                                 [] { return std::make_unique<TBlakHole>(); }};
  for (const auto& make : writers) {
    SCOPED_TRACE(std::to_string(&make - writers));
    TRig rig;
    rig.Fs.Put(L"C:\\SRC\\LINK\\x.txt", TextData(500, 3));
    rig.Fs.Put(L"C:\\SRC\\LINK\\DEEP\\y.txt", TextData(600, 4));
    rig.Fs.Links.push_back(L"C:\\SRC\\LINK");
    auto w = make();
    rig.Setup(*w, L"C:\\OUT\\A.ARC");
    w->Switch = swMove;
    w->FileSpec.Clear();
    w->FileSpec.Add(L"C:\\SRC\\a.txt");
    w->FileSpec.Add(L"C:\\SRC\\LINK\\*.*");
    EXPECT_EQ(w->UpdateArchive(), 3);
    EXPECT_EQ(rig.Errors, std::vector<int>{zevFolderLinkKept});
    EXPECT_EQ(rig.Fs.Find(L"C:\\SRC\\a.txt"), nullptr);
    EXPECT_EQ(rig.Fs.Get(L"C:\\SRC\\LINK\\x.txt"), TextData(500, 3));
    EXPECT_EQ(rig.Fs.Get(L"C:\\SRC\\LINK\\DEEP\\y.txt"), TextData(600, 4));
  }
}

// A moved source whose size, date and identity could not be read as it was packed has nothing
// to be held against at its delete (they cannot be read at all here): it stays, and the user is
// told; the others go.
TEST(WriterParts, AMovedSourceWhoseFactsCouldNotBeReadStays) {
  struct TFactsFail : TMemFileSys {
    bool Failed = false;
    bool FileFacts(const std::wstring& name, TzevFileFacts& facts) override {
      if (name.size() >= 5 && name.compare(name.size() - 5, 5, L"a.txt") == 0) {
        Failed = true;
        return false;
      }
      return TMemFileSys::FileFacts(name, facts);
    }
  };
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TCompBase>()> Make;
    const wchar_t* Archive;
    bool Both;  // b.txt is packed too
  } cases[] = {{"ZIP", [] { return std::make_unique<TZip>(); }, L"C:\\OUT\\A.ZIP", true},
               {"LHA", [] { return std::make_unique<TLha>(); }, L"C:\\OUT\\A.LZH", true},
               {"BH", [] { return std::make_unique<TBlakHole>(); }, L"C:\\OUT\\A.BH", true},
               {"TAR", [] { return std::make_unique<TTar>(); }, L"C:\\OUT\\A.TAR", true},
               {"GZIP",
                [] {
                  auto g = std::make_unique<TGZip>();
                  g->ConfirmOverwrites = false;
                  return g;
                },
                L"C:\\OUT\\a.txt.gz", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFactsFail fs;
    fs.ForceDirs(L"T:\\TEMP");
    fs.Put(L"C:\\SRC\\a.txt", TextData(30000, 1));
    fs.Put(L"C:\\SRC\\b.txt", TextData(2000, 2));
    std::vector<int> errors;
    auto w = c.Make();
    SetupWriter(*w, fs, c.Archive);
    w->Switch = swMove;
    if (!c.Both) {
      w->FileSpec.Clear();
      w->FileSpec.Add(L"C:\\SRC\\a.txt");
    }
    w->OnError = [&](TZipCommon*, const std::wstring&, const std::wstring&, const std::wstring&, int code) {
      errors.push_back(code);
    };
    w->UpdateArchive();
    EXPECT_TRUE(fs.Failed);
    EXPECT_EQ(fs.Get(L"C:\\SRC\\a.txt"), TextData(30000, 1));
    EXPECT_EQ(errors, std::vector<int>{zevSourceNotDeleted});
    if (c.Both) {
      EXPECT_EQ(fs.Find(L"C:\\SRC\\b.txt"), nullptr);
    }
  }
}

// A rename handler that offers a taken name again is not asked for ever: the entry keeps its
// name and the file stays out, the run going on with the others.
TEST(WriterParts, ARenameHandlerThatOffersATakenNameAgainEndsItsQuestion) {
  TRig rig;
  {
    TZip w;
    rig.Setup(w, L"C:\\OUT\\A.ZIP");
    ASSERT_EQ(w.UpdateArchive(), 2);
  }
  rig.Fs.Put(L"C:\\SRC\\a.txt", TextData(100, 7));
  rig.Fs.Put(L"C:\\SRC\\b.txt", TextData(200, 8));
  TZip w;
  rig.Setup(w, L"C:\\OUT\\A.ZIP");
  w.OnReplaceFile = [](TZipCommon*, const std::wstring&, const std::wstring&, double, double, uint32_t, uint32_t, int,
                       int, bool& replace) { replace = false; };
  int asked = 0;
  w.OnRenameDupeFile = [&](TZipCommon*, const std::wstring&, std::wstring& newName, bool& rename) {
    ++asked;
    newName = L"OLD.TXT";
    rename = true;
  };
  EXPECT_EQ(w.UpdateArchive(), 1);
  EXPECT_EQ(asked, 3);
}

// Two files of one run that would be stored under one name (folders left out of the names,
// or the names differing in letter case only): the second stays out and is named, and a move
// keeps it, so that no source goes whose content the archive does not hold.
TEST(WriterParts, TwoFilesUnderOneStoredNameKeepTheSecondOut) {
  const std::function<std::unique_ptr<TCompBase>()> writers[] = {[] { return std::make_unique<TZip>(); },
                                                                 [] { return std::make_unique<TLha>(); },
                                                                 [] { return std::make_unique<TBlakHole>(); }};
  for (const auto& make : writers) {
    for (bool held : {false, true}) {
      SCOPED_TRACE(std::to_string(&make - writers) + (held ? " held" : ""));
      TRig rig;
      rig.Fs.Put(L"C:\\SRC\\SUB\\A.TXT", TextData(777, 9));
      if (held) {
        // The archive holds a.txt already, unchanged: the other file is no copy of it either.
        auto w = make();
        rig.Setup(*w, L"C:\\OUT\\A.ARC");
        w->RecurseDirs = false;
        ASSERT_EQ(w->UpdateArchive(), 2);
      }
      auto w = make();
      rig.Setup(*w, L"C:\\OUT\\A.ARC");
      w->StoredDirNames = sdNone;
      w->Switch = swMove;
      std::vector<std::wstring> named;
      w->OnError = [&](TZipCommon*, const std::wstring& f, const std::wstring&, const std::wstring&, int code) {
        rig.Errors.push_back(code);
        named.push_back(f);
      };
      EXPECT_EQ(w->UpdateArchive(), 2);
      EXPECT_EQ(rig.Errors, std::vector<int>{zevStoredNameTaken});
      EXPECT_EQ(named, std::vector<std::wstring>{L"C:\\SRC\\SUB\\A.TXT"});
      EXPECT_EQ(rig.Fs.Get(L"C:\\SRC\\SUB\\A.TXT"), TextData(777, 9));
      EXPECT_EQ(rig.Fs.Find(L"C:\\SRC\\a.txt"), nullptr);
    }
  }
}

TEST(WriterParts, TheWritersEventsFireWithTheirArgumentsInOrder) {
  TRig rig;
  rig.Fs.Put(L"C:\\SRC\\SUB\\c.txt", TextData(500, 3));
  rig.Fs.Put(L"C:\\SRC\\SUB\\DEEP\\d.txt", TextData(700, 4));
  auto hook = [&](TZip& z) {
    z.OnRecurseDir = [&](TZipCommon*, const std::wstring& dir) { rig.Log.push_back("dir " + Narrow(dir)); };
    z.OnRenameFile = [&](TZipCommon*, const std::wstring& name, std::wstring& newName) {
      rig.Log.push_back("rename " + Narrow(name));
      if (name == L"b.txt") newName = L"bee.txt";
    };
    z.OnRead = [&](TZipCommon* s, int offset, int fileNum) {
      auto& w = *static_cast<TZip*>(s);
      rig.Log.push_back("read " + Narrow(w.ReadInfo.Name) + " " + std::to_string(fileNum) + " " +
                        Narrow(w.ReadInfo.MethodText) + (offset > 0 ? " +" : " 0"));
    };
  };
  {
    TZip z;
    rig.Setup(z, L"C:\\OUT\\A.ZIP");
    hook(z);
    ASSERT_EQ(z.UpdateArchive(), 4);
  }
  std::vector<std::string> expected = {
      "dir C:\\SRC\\SUB\\",         "dir C:\\SRC\\SUB\\DEEP\\",        "rename a.txt",
      "rename b.txt",               "rename SUB\\c.txt",              "rename SUB\\DEEP\\d.txt",
      "read a.txt 1 DeflateN 0",    "read bee.txt 2 DeflateN +",      "read SUB\\c.txt 3 DeflateN +",
      "read SUB\\DEEP\\d.txt 4 DeflateN +"};
  EXPECT_EQ(rig.Log, expected);
  // An update reports only what it added, by its place among the entries (from 1, as every
  // writer counts).
  rig.Log.clear();
  rig.Fs.Put(L"C:\\SRC\\e.txt", std::string_view("eeeee"));
  {
    TZip z;
    rig.Setup(z, L"C:\\OUT\\A.ZIP");
    z.FileSpec.Clear();
    z.FileSpec.Add(L"C:\\SRC\\e.txt");
    hook(z);
    ASSERT_EQ(z.UpdateArchive(), 1);
  }
  EXPECT_EQ(rig.Log, (std::vector<std::string>{"rename e.txt", "read e.txt 5 Stored +"}));
  // The renamed entry is in the archive under its new name.
  readerrun::TReaderSetup<TUnZip> back(L"C:\\A.ZIP", rig.Fs.Get(L"C:\\OUT\\A.ZIP"));
  EXPECT_EQ(back.Reader.Extract(), 5);
  EXPECT_EQ(back.Out(L"bee.txt"), TextData(2000, 2));
}

// Every entry the ZIP writer began ends with OnEnd, also one that failed: its source went
// between the scan and its packing.
TEST(WriterParts, TheZipWriterEndsAFailedEntryToo) {
  TRig rig;
  TZip z;
  rig.Setup(z, L"C:\\OUT\\A.ZIP");
  std::vector<std::string> ends;
  z.OnBegin = [&](TZipCommon*, const std::wstring& name, int, bool&) {
    if (name == L"b.txt") rig.Fs.RemoveFile(L"C:\\SRC\\b.txt", doFinal);
  };
  z.OnEnd = [&](TZipCommon*, const std::wstring& name, bool pass) {
    ends.push_back(Narrow(name) + (pass ? " pass" : " fail"));
  };
  EXPECT_EQ(z.UpdateArchive(), 1);
  EXPECT_EQ(ends, (std::vector<std::string>{"a.txt pass", "b.txt fail"}));
  EXPECT_EQ(rig.Errors, (std::vector<int>{zevOpenError}));
}

namespace {
struct TListingZip : TZip {
  std::vector<std::wstring> Listed;
  void ListEntry(const std::wstring& name) override { Listed.push_back(name); }
};
}  // namespace

TEST(WriterParts, AReadRunListsTheArchiveAndChangesNothing) {
  TRig rig;
  {
    TZip z;
    rig.Setup(z, L"C:\\OUT\\A.ZIP");
    ASSERT_EQ(z.UpdateArchive(), 2);
  }
  Bytes before = rig.Fs.Get(L"C:\\OUT\\A.ZIP");
  rig.Fs.Put(L"C:\\SRC\\new.txt", std::string_view("new"));
  TListingZip z;
  rig.Setup(z, L"C:\\OUT\\A.ZIP");
  z.Switch = swRead;
  z.OnRead = [&](TZipCommon*, int offset, int count) {
    rig.Log.push_back(Narrow(z.ReadInfo.Name) + " " + std::to_string(count) + (offset > 0 ? " +" : " 0"));
  };
  EXPECT_EQ(z.UpdateArchive(), 0);
  EXPECT_EQ(rig.Log, (std::vector<std::string>{"a.txt 1 0", "b.txt 2 +"}));
  EXPECT_EQ(z.Listed, (std::vector<std::wstring>{L"a.txt", L"b.txt"}));
  // Without OnRead there is no listing, and that is said.
  z.OnRead = nullptr;
  z.Listed.clear();
  EXPECT_EQ(z.UpdateArchive(), 0);
  EXPECT_TRUE(z.Listed.empty());
  EXPECT_EQ(rig.Errors, (std::vector<int>{zevEventNotAssigned}));
  EXPECT_EQ(rig.Fs.Get(L"C:\\OUT\\A.ZIP"), before);
}

TEST(WriterParts, LhaReportsItsEntriesAndDatesThemByDateAttribute) {
  const int32_t oldDate = 0x4A210000, newDate = 0x5A210000;
  struct {
    TDateAttribute Rule;
    int32_t Expected;
  } cases[] = {{daFileDate, oldDate}, {daSysDate, 0x5A8A6000}, {daMaxFileDate, newDate}};
  for (const auto& c : cases) {
    TRig rig;
    rig.Fs.Put(L"C:\\SRC\\c.zip", RandomData(300, 5));
    rig.Fs.Find(L"C:\\SRC\\a.txt")->Date = oldDate;
    rig.Fs.Find(L"C:\\SRC\\b.txt")->Date = newDate;
    rig.Fs.Find(L"C:\\SRC\\c.zip")->Date = oldDate;
    TLha w;
    rig.Setup(w, L"C:\\OUT\\A.LZH");
    w.SetCompressMethod(cmFrozen5);
    w.DateAttribute = c.Rule;
    w.OnRead = [&](TZipCommon*, int offset, int n) {
      rig.Log.push_back(Narrow(w.ReadInfo.Name) + " " + std::to_string(n) + " " + Narrow(w.ReadInfo.MethodText) +
                        (offset > 0 ? " +" : " 0"));
    };
    ASSERT_EQ(w.UpdateArchive(), 3);
    Bytes a = rig.Fs.Get(L"C:\\OUT\\A.LZH");
    // The first header (a.txt): its date at offset 15.
    int32_t date = static_cast<int32_t>(a[15] | a[16] << 8 | a[17] << 16 | static_cast<uint32_t>(a[18]) << 24);
    EXPECT_EQ(date, c.Expected) << c.Rule;
    EXPECT_EQ(rig.Log, (std::vector<std::string>{"a.txt 1 -lh5- 0", "b.txt 2 -lh5- +", "c.zip 3 -lh0- +"}));
  }
}

TEST(FileScanParts, SeveralMasksTheRootProcedureAndAttributeBits) {
  TMultiMask masks({L"*.txt", L"*.DOC", L"read?e"});
  struct {
    const wchar_t* Name;
    bool Taken;
  } names[] = {{L"a.txt", true}, {L"B.doc", true}, {L"c.bin", false}, {L"readme", true}, {L"read", false}};
  for (const auto& n : names) EXPECT_EQ(masks.Matches(n.Name), n.Taken) << Narrow(n.Name);
  EXPECT_TRUE(masks.HasWildcards());
  EXPECT_FALSE(TMultiMask({L"a.txt"}).HasWildcards());
  EXPECT_TRUE(TMultiMask({L"*.*"}).Matches(L"NODOT"));

  TMemFileSys fs;
  fs.Put(L"C:\\X\\a.txt", std::string_view("a"));
  fs.Put(L"C:\\X\\b.doc", std::string_view("b"));
  fs.Put(L"C:\\X\\c.bin", std::string_view("c"));
  fs.Put(L"D:\\Y\\d.bin", std::string_view("d"));
  TzevFileScan scan(nullptr, &fs);
  scan.FileSpec.Add(L"C:\\X\\*.txt");
  scan.FileSpec.Add(L"D:\\Y\\d.bin");
  scan.FileSpec.Add(L"C:\\X\\*.doc");
  std::vector<std::string> roots;
  scan.ScanRootProc = [&](const std::wstring& dir, uint32_t attrMask, const TMultiMask& m) {
    roots.push_back(Narrow(dir) + " " + std::to_string(attrMask) + " " + std::to_string(m.Count()) +
                    (m.Matches(L"b.doc") ? " doc" : "") + (m.Matches(L"d.bin") ? " bin" : ""));
    scan.ScanRoot(dir, attrMask, m);
  };
  scan.Scan();
  EXPECT_EQ(roots, (std::vector<std::string>{"C:\\X\\ 32 2 doc", "D:\\Y\\ 32 1 bin"}));
  std::vector<std::wstring> found;
  for (const auto& f : scan.FileList) found.push_back(f->Name);
  EXPECT_EQ(found, (std::vector<std::wstring>{L"a.txt", L"b.doc", L"d.bin"}));

  struct {
    uint8_t Value;
    bool On;
    TzevFileAttrs After;
  } bits[] = {{fsHidden, true, AttrSet({fsArchive, fsHidden})},
              {fsArchive, false, AttrSet({fsHidden})},
              {8, true, AttrSet({fsHidden})},
              {fsZeroAttr, true, AttrSet({fsHidden, fsZeroAttr})},
              {fsHidden, false, AttrSet({fsZeroAttr})}};
  TzevFileScan s(nullptr, &fs);
  for (const auto& b : bits) {
    s.SetAttributeBit(b.Value, b.On);
    EXPECT_EQ(s.Attributes, b.After) << int(b.Value) << b.On;
  }
}

namespace {
// A ZIP of two stored entries.
Bytes StoredZip(TMemFileSys& fs) {
  fs.Put(L"C:\\SRC\\a.txt", TextData(3000, 7));
  fs.Put(L"C:\\SRC\\b.txt", TextData(1000, 8));
  TZip z;
  SetupWriter(z, fs, L"C:\\OUT\\S.ZIP");
  z.SetCompressMethod(cmStore);
  EXPECT_EQ(z.UpdateArchive(), 2);
  return fs.Get(L"C:\\OUT\\S.ZIP");
}
}  // namespace

TEST(ReaderParts, OutputModesRoutinesAndTheAsciiTranslation) {
  // The translation of a CR LF split between two writes, and of a new output.
  {
    TUnZip r;
    r.AsciiTranslation = true;
    TMemoryStream32 m;
    r.WriteBuf(&m, "a\r", false, 2, 0);
    r.WriteBuf(&m, "\nb\n", false, 3, 0);
    r.ResetAsciiTranslation();
    r.WriteBuf(&m, "x\r", false, 2, 0);
    r.ResetAsciiTranslation();
    r.WriteBuf(&m, "\n", false, 1, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.Memory()), static_cast<size_t>(m.GetSize())),
              "a\r\nb\r\nx\r\r\n");
  }
  // What closing does by output mode.
  struct {
    uint8_t Mode;
    bool Result, Freed;
  } closes[] = {{0, true, true}, {2, true, true}, {1, true, false}, {3, true, false},
                {4, true, false}, {5, false, false}, {7, false, false}};
  for (const auto& c : closes) {
    TUnZip r;
    r.OutputMode = c.Mode;
    std::unique_ptr<TStream32> out = std::make_unique<TMemoryStream32>();
    EXPECT_EQ(r.CloseOutput(out), c.Result) << int(c.Mode);
    EXPECT_EQ(out == nullptr, c.Freed) << int(c.Mode);
  }
  // Mode 1: every entry into one stream, each found by its name in the stream's index.
  TMemFileSys fs;
  Bytes zip = StoredZip(fs);
  {
    TUnZip r;
    r.FileSys = &fs;
    r.SetArchiveFile(L"C:\\OUT\\S.ZIP");
    r.FileSpec.Add(L"*.*");
    TIndexedMemoryStream32 all;
    r.OutStream = &all;
    EXPECT_EQ(r.ExtractTo(1), 2);
    ASSERT_EQ(all.Index.size(), 2u);
    EXPECT_EQ(all.Index[0].Name, L"a.txt");
    EXPECT_EQ(all.Index[0].Position, 0);
    EXPECT_EQ(all.Index[1].Name, L"b.txt");
    EXPECT_EQ(all.Index[1].Position, 3000);
    Bytes both = TextData(3000, 7);
    Bytes b = TextData(1000, 8);
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(MemoryBytes(all), both);
  }
  // The read and write routines can be put in front of: every byte of the entries passes them.
  {
    TUnZip r;
    r.FileSys = &fs;
    r.SetArchiveFile(L"C:\\OUT\\S.ZIP");
    r.SetExtractDir(L"C:\\X");
    r.FileSpec.Add(L"*.*");
    int64_t read = 0, written = 0;
    auto ownRead = r.ReadProc;
    auto ownWrite = r.UnWriteProc;
    r.ReadProc = [&](TStream32* s, void* b, int32_t n, int w, bool d) {
      int32_t got = ownRead(s, b, n, w, d);
      read += got;
      return got;
    };
    r.UnWriteProc = [&](TStream32* s, bool u, int32_t n, int w, bool c, void* b) {
      written += n;
      return ownWrite(s, u, n, w, c, b);
    };
    EXPECT_EQ(r.Extract(), 2);
    EXPECT_EQ(read, 4000);
    EXPECT_EQ(written, 4000);
    EXPECT_EQ(fs.Get(L"C:\\X\\b.txt"), TextData(1000, 8));
  }
  // A writer copies kept entries through its write routine.
  {
    fs.Put(L"C:\\SRC\\c.txt", std::string_view("ccc"));
    TZip z;
    z.FileSys = &fs;
    z.SetArchiveFile(L"C:\\OUT\\S.ZIP");
    z.SetBaseDir(L"C:\\SRC");
    z.FileSpec.Add(L"C:\\SRC\\c.txt");
    int64_t copied = 0;
    auto own = z.CompWriteProc;
    z.CompWriteProc = [&](TStream32* s, bool u, int32_t n, int w, bool c, void* b) {
      copied += n;
      return own(s, u, n, w, c, b);
    };
    EXPECT_EQ(z.UpdateArchive(), 1);
    EXPECT_EQ(copied, static_cast<int64_t>(zip.size()) - 22 - 2 * (46 + 5));  // both kept entries
  }
}

TEST(ReaderParts, MethodNamesByType) {
  TZip zip;
  TBlakHole bh;
  TLha lha;
  struct {
    TZipCommon* Component;
    uint16_t Method, Flags;
    const wchar_t* Name;
  } cases[] = {{&zip, 0, 0, L"Stored"},   {&zip, 8, 0, L"DeflateN"},   {&zip, 8, 6, L"DeflateS"},
               {&zip, 8, 2, L"DeflateX"}, {&zip, 6, 0, L"Imploded"},   {&zip, 3, 0, L"Reduced2"},
               {&zip, 99, 0, L"Unsupported"}, {&bh, 3, 1, L"Fused"}, {&bh, 8, 4, L"DeflateF"},
               {&lha, '5', 0, L"-lh5-"},  {&lha, 'd', 0, L"-lhd-"},    {&lha, 'x', 0, L"Unsupported"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.Component->CompressMethodName(c.Method, c.Flags), c.Name) << c.Method << " " << c.Flags;
}

namespace {
// One BH entry as archives below version 3 have it: no encryption header; the data (when
// enciphered) run through the cipher keyed by the password alone.
Bytes OldBhEntry(const std::string& name, uint8_t method, const Bytes& plain, const std::string& password) {
  Bytes data = plain;
  if (method == 8) {
    TMemoryStream32 m;
    {
      TCompressStream c(m, -15, dtDeflateN);
      c.WriteBuffer(plain.data(), static_cast<int32_t>(plain.size()));
      c.Finish();
    }
    data = MemoryBytes(m);
    ZipInitKeys(password);
    ZipEncryptBuffer(data.data(), data.size());
  }
  Bytes h(37, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  h[0] = 'B';
  h[1] = 'H';
  h[2] = 5;
  h[3] = 7;
  h[4] = static_cast<uint8_t>(37 + name.size());
  h[6] = 37;
  h[7] = 2;  // version
  h[8] = 1;
  h[9] = 1;  // enciphered
  h[10] = method;
  put32(11, 0x5A8B6000);
  put32(15, static_cast<uint32_t>(data.size()));
  put32(19, static_cast<uint32_t>(plain.size()));
  put32(23, Crc32Of(plain.data(), plain.size()));
  put32(27, 0x20);
  h[33] = static_cast<uint8_t>(name.size());
  h.insert(h.end(), name.begin(), name.end());
  h.insert(h.end(), data.begin(), data.end());
  return h;
}
}  // namespace

TEST(BhParts, EntriesEncipheredBelowVersionThreeOpenWithTheirPassword) {
  Bytes deflated = TextData(5000, 9), stored = TextData(400, 10);
  Bytes archive = OldBhEntry("packed.txt", 8, deflated, "pw");
  Bytes second = OldBhEntry("plain.txt", 0, stored, "pw");
  archive.insert(archive.end(), second.begin(), second.end());
  struct {
    const wchar_t* Password;
    bool PackedPasses;
  } cases[] = {{L"pw", true}, {L"px", false}};
  for (const auto& c : cases) {
    readerrun::TReaderSetup<TUnBh> run(L"C:\\OLD.BH", archive);
    TUnBh& r = run.Reader;
    r.Passwords.Add(c.Password);
    std::vector<std::string> ends;
    r.OnEnd = [&](TZipCommon*, const std::wstring& name, bool pass) {
      ends.push_back(Narrow(name.substr(name.rfind(L'\\') + 1)) + (pass ? " pass" : " fail"));
    };
    r.Extract();
    EXPECT_EQ(ends, (std::vector<std::string>{c.PackedPasses ? "packed.txt pass" : "packed.txt fail", "plain.txt pass"}))
        << Narrow(c.Password);
    if (c.PackedPasses) {
      EXPECT_EQ(run.Out(L"packed.txt"), deflated);
    }
    EXPECT_EQ(run.Out(L"plain.txt"), stored);
  }
}

namespace {
// A file that reads differently the second time round (it changes while it is packed).
class TChangingStream : public TMemoryStream32 {
 public:
  int32_t Read(void* buffer, int32_t count) override {
    int32_t n = TMemoryStream32::Read(buffer, count);
    if (n > 0 && FReads++ > 0) static_cast<uint8_t*>(buffer)[0] ^= 1;
    return n;
  }

 private:
  int FReads = 0;
};
class TChangingFs : public TMemFileSys {
 public:
  std::unique_ptr<TStream32> OpenRead(const std::wstring& name) override {
    if (name.find(L"changing") == std::wstring::npos) return TMemFileSys::OpenRead(name);
    auto s = std::make_unique<TChangingStream>();
    Bytes b = Get(name);
    s->WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
    s->Seek(0, soFromBeginning);
    return s;
  }
};

// An OnError that notes each error as the file's name (without its folder) and the number.
TOnError ErrorsByFileName(std::vector<std::string>& errors) {
  return [&errors](TZipCommon*, const std::wstring& name, const std::wstring&, const std::wstring&, int code) {
    errors.push_back(Narrow(name.substr(name.find_last_of(L'\\') + 1)) + " " + std::to_string(code));
  };
}
}  // namespace

TEST(BhParts, TheWriterReportsProgressAndWhetherItPackedWhatItChecked) {
  TChangingFs fs;
  fs.ForceDirs(L"T:\\TEMP");
  fs.Put(L"C:\\SRC\\big.txt", TextData(400000, 11));
  fs.Put(L"C:\\SRC\\changing.txt", TextData(3000, 12));
  TBlakHole w;
  SetupWriter(w, fs, L"C:\\OUT\\A.BH");
  std::vector<int> percents;
  w.OnProgress = [&](TZipCommon*, uint8_t byFile, uint8_t) { percents.push_back(byFile); };
  std::vector<std::string> ends;
  w.OnEnd = [&](TZipCommon*, const std::wstring& name, bool pass) {
    ends.push_back(Narrow(name) + (pass ? " pass" : " fail"));
  };
  std::vector<std::string> errors;
  w.OnError = ErrorsByFileName(errors);
  // The file that read differently the second time is not kept under a CRC its data do not
  // match: its entry fails and is reported.
  ASSERT_EQ(w.UpdateArchive(), 1);
  EXPECT_EQ(ends, (std::vector<std::string>{"big.txt pass"}));
  EXPECT_EQ(errors, (std::vector<std::string>{"changing.txt 25236"}));
  // The big file reports its way through, not only its end.
  bool between = std::any_of(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; });
  EXPECT_TRUE(between);
}

TEST(ZipParts, AFileThatReadsOtherwiseWhenItIsStoredFailsAndIsNotMoved) {
  // Random bytes do not shrink: after the deflated try the file is read again to be stored, and
  // this time it reads otherwise.
  TChangingFs fs;
  fs.ForceDirs(L"T:\\TEMP");
  fs.Put(L"C:\\SRC\\changing.bin", RandomData(5000, 13));
  fs.Put(L"C:\\SRC\\plain.txt", TextData(3000, 14));
  TZip w;
  SetupWriter(w, fs, L"C:\\OUT\\A.ZIP");
  w.Switch = swMove;
  std::vector<std::string> errors;
  w.OnError = ErrorsByFileName(errors);
  ASSERT_EQ(w.UpdateArchive(), 1);
  EXPECT_EQ(errors, (std::vector<std::string>{"changing.bin 25236"}));
  EXPECT_TRUE(fs.FileExists(L"C:\\SRC\\changing.bin"));
  EXPECT_FALSE(fs.FileExists(L"C:\\SRC\\plain.txt"));
  readerrun::TReaderSetup<TUnZip> back(L"C:\\A.ZIP", fs.Get(L"C:\\OUT\\A.ZIP"));
  EXPECT_EQ(back.Reader.Extract(), 1);
  EXPECT_EQ(back.Out(L"plain.txt"), TextData(3000, 14));
  EXPECT_TRUE(back.Run.Errors.empty());
}

// ---- Entries named by the user ----

namespace {
struct TNamedFile {
  std::string Name, Data;
};
// An archive of stored entries under exactly these names (as another system may make them),
// for the writer of the given extension.
Bytes ArchiveOf(const std::wstring& ext, const std::vector<TNamedFile>& files) {
  Bytes out;
  if (ext == L".ZIP") {
    std::vector<ziptest::TZipEntryPlan> plan;
    for (const auto& f : files) {
      const Bytes data(f.Data.begin(), f.Data.end());
      plan.push_back(ziptest::Entry(f.Name, 0, 0, data, data));
    }
    return ziptest::MakeZip(plan);
  }
  for (const auto& f : files) {
    std::string name = f.Name;
    for (char& c : name)
      if (c == '/') c = '\\';
    const auto size = static_cast<uint32_t>(f.Data.size());
    std::string h = MakeLhaLevel0Header("-lh0-", size, size, 0x5A8A6000, 0x20, name,
                                        UpdateCrc16(0, f.Data.data(), f.Data.size()));
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), f.Data.begin(), f.Data.end());
  }
  out.push_back(0);
  return out;
}
// A writer of the kind the archive's extension names.
std::unique_ptr<TCompBase> WriterFor(const std::wstring& archive) {
  if (archive.size() > 4 && archive.substr(archive.size() - 4) == L".ZIP") return std::make_unique<TZip>();
  return std::make_unique<TLha>();
}
// Each entry's name and size, as the writer itself lists the archive.
std::map<std::wstring, int64_t> EntriesOf(TMemFileSys& fs, const std::wstring& archive) {
  auto w = WriterFor(archive);
  SetupWriter(*w, fs, archive.c_str());
  w->Switch = swRead;
  std::map<std::wstring, int64_t> out;
  w->OnRead = [&](TZipCommon*, int, int) { out[w->ReadInfo.Name] = w->ReadInfo.Size; };
  w->UpdateArchive();
  return out;
}
}  // namespace

TEST(WriterNames, PickedEntriesAreDeletedByTheirOwnNameAndTypedMasksAsMasks) {
  const std::vector<TNamedFile> files = {{"README", "upper"}, {"readme", "lower"}, {"a?.txt", "mark"},
                                         {"ab.txt", "plain"}, {"Docs/x.txt", "x"},   {"docs/y.txt", "y"},
                                         {"only.TXT", "one"}};
  const struct {
    std::vector<const wchar_t*> Names;
    bool Picked;
    std::vector<const wchar_t*> Gone;
  } cases[] = {
      {{L"README"}, true, {L"README"}},
      {{L"readme"}, true, {L"readme"}},
      {{L"a?.txt"}, true, {L"a?.txt"}},
      {{L"Docs\\"}, true, {L"Docs\\x.txt"}},
      // Where the archive spells a name only one way, the pick may spell it another.
      {{L"ONLY.txt"}, true, {L"only.TXT"}},
      {{L"nothing.txt"}, true, {}},
      // A mask the user typed still matches as a mask.
      {{L"a?.txt"}, false, {L"a?.txt", L"ab.txt"}},
  };
  for (const wchar_t* archive : {L"C:\\OUT\\A.ZIP", L"C:\\OUT\\A.LZH"}) {
    for (const auto& c : cases) {
      const std::wstring what = std::wstring(archive) + L" " + c.Names[0] + (c.Picked ? L" picked" : L" typed");
      TMemFileSys fs;
      fs.ForceDirs(L"T:\\TEMP");
      const std::wstring ext = std::wstring(archive).substr(std::wstring(archive).size() - 4);
      fs.Put(archive, ArchiveOf(ext, files));
      const std::map<std::wstring, int64_t> before = EntriesOf(fs, archive);
      ASSERT_EQ(before.size(), files.size()) << Narrow(what);
      auto w = WriterFor(archive);
      SetupWriter(*w, fs, archive);
      w->Switch = swDelete;
      w->SpecNamesEntries = c.Picked;
      w->FileSpec.Clear();
      for (const wchar_t* s : c.Names) w->FileSpec.Add(s);
      EXPECT_EQ(w->UpdateArchive(), static_cast<int>(c.Gone.size())) << Narrow(what);
      std::map<std::wstring, int64_t> expected = before;
      for (const wchar_t* g : c.Gone) expected.erase(g);
      EXPECT_EQ(EntriesOf(fs, archive), expected) << Narrow(what);
    }
  }
}

TEST(WriterNames, AFileReplacesTheEntryOfItsOwnSpellingOrTheOnlyOne) {
  const struct {
    std::vector<TNamedFile> Files;
    std::map<std::wstring, int64_t> After;
  } cases[] = {
      // Both spellings there: the file replaces its own, and the other stays as it was.
      {{{"README", "upper"}, {"readme", "lower"}}, {{L"README", 5}, {L"readme", 7}}},
      // One spelling there: it is the file's entry, whatever its letter case.
      {{{"README", "upper"}}, {{L"readme", 7}}},
  };
  for (const wchar_t* archive : {L"C:\\OUT\\A.ZIP", L"C:\\OUT\\A.LZH"}) {
    for (const auto& c : cases) {
      TMemFileSys fs;
      fs.ForceDirs(L"T:\\TEMP");
      const std::wstring ext = std::wstring(archive).substr(std::wstring(archive).size() - 4);
      fs.Put(archive, ArchiveOf(ext, c.Files));
      fs.Put(L"C:\\SRC\\readme", std::string_view("changed"));
      auto w = WriterFor(archive);
      SetupWriter(*w, fs, archive);
      w->OnReplaceFile = [](TZipCommon*, const std::wstring&, const std::wstring&, double, double, uint32_t, uint32_t,
                            int, int, bool& replace) { replace = true; };
      EXPECT_EQ(w->UpdateArchive(), 1) << Narrow(archive);
      EXPECT_EQ(EntriesOf(fs, archive), c.After) << Narrow(archive) << " " << c.Files.size();
    }
  }
}

#ifdef _WIN32
#include <windows.h>

#include "archive/engine/zevMakeCab.h"
#include "archive/engine/zevUnCab.h"
#include "common/TestUtil.h"

TEST(CabParts, AnUpdateKeepsTheAttributesOfTheEntriesItKeeps) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring dir = std::wstring(tmp) + L"velmo-cabattr-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  CreateDirectoryW((dir + L"src").c_str(), nullptr);
  WriteFileRaw(dir + L"src\\ro.txt", std::string(3000, 'r'));
  WriteFileRaw(dir + L"src\\plain.txt", std::string(2000, 'p'));
  SetFileAttributesW((dir + L"src\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  auto make = [&](const std::wstring& mask, TOnRenameFile rename = nullptr) {
    TMakeCab w;
    w.OnRenameFile = rename;
    w.SetArchiveFile(dir + L"t.cab");
    w.SetBaseDir(dir + L"src");
    w.FileSpec.Add(dir + L"src\\" + mask);
    w.SetTempDir(dir);
    return w.UpdateArchive();
  };
  ASSERT_EQ(make(L"*.txt"), 2);
  // The update adds one file, under the name OnRenameFile gives it; the two entries already
  // there go over into the new cabinet.
  WriteFileRaw(dir + L"src\\new.dat", std::string(100, 'n'));
  std::vector<std::wstring> renamed;
  ASSERT_EQ(make(L"new.dat", [&](TZipCommon*, const std::wstring& name, std::wstring& newName) {
              renamed.push_back(name);
              newName = L"renamed.dat";
            }),
            1);
  EXPECT_EQ(renamed, (std::vector<std::wstring>{L"new.dat"}));
  TUnCab r;
  r.SetArchiveFile(dir + L"t.cab");
  r.SetArcType(atCab);
  r.SetExtractDir(dir + L"out");
  r.FileSpec.Add(L"*.*");
  EXPECT_EQ(r.Extract(), 3);
  EXPECT_TRUE(GetFileAttributesW((dir + L"out\\ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(GetFileAttributesW((dir + L"out\\plain.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ReadFileRaw(dir + L"out\\renamed.dat"), std::string(100, 'n'));
  EXPECT_EQ(GetFileAttributesW((dir + L"out\\new.dat").c_str()), INVALID_FILE_ATTRIBUTES);
  for (const wchar_t* f : {L"out\\ro.txt", L"out\\plain.txt", L"out\\renamed.dat", L"src\\ro.txt", L"src\\plain.txt",
                           L"src\\new.dat", L"t.cab"}) {
    SetFileAttributesW((dir + f).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW((dir + f).c_str());
  }
  RemoveDirectoryW((dir + L"out").c_str());
  RemoveDirectoryW((dir + L"src").c_str());
  RemoveDirectoryW(dir.c_str());
}
#endif
