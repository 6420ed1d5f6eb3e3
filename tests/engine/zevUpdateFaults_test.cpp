// Updates of ZIP, LHA, TAR and BH archives that go wrong part way: a changed file that cannot
// be opened (answered Skip or Cancel), a cancel while a stored or an empty file is written, and
// a file that changes while it is packed. Whatever happens, every file the archive held before
// is in it afterwards, byte for byte, in its old or its new form, and a move deletes no source
// whose entry failed. On Windows the files are real and the locked file is held open without
// sharing; on the host they are in memory, and the archives are also checked by unzip, lha and
// tar.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "archive/engine/zevBlakHole.h"
#include "archive/engine/zevLha.h"
#include "archive/engine/zevTar.h"
#include "archive/engine/zevUnBH.h"
#include "archive/engine/zevUnLha.h"
#include "archive/engine/zevUnTar.h"
#include "archive/engine/zevUnZip.h"
#include "archive/engine/zevZip.h"
#include "common/TestUtil.h"
#include "engine/CodecTestData.h"
#include "foundation/TextCodec.h"

using namespace codectest;

namespace {

enum TFormat { fmZip, fmLha, fmTar, fmBh };
const char* FormatName(TFormat f) {
  static const char* const names[] = {"ZIP", "LHA", "TAR", "BH"};
  return names[f];
}
const wchar_t* ArchiveName(TFormat f) {
  static const wchar_t* const names[] = {L"arc.zip", L"arc.lzh", L"arc.tar", L"arc.bh"};
  return names[f];
}
std::unique_ptr<TCompBase> MakeWriter(TFormat f) {
  switch (f) {
    case fmZip: return std::make_unique<TZip>(nullptr);
    case fmLha: return std::make_unique<TLha>(nullptr);
    case fmTar: return std::make_unique<TTar>(nullptr);
    default: return std::make_unique<TBlakHole>(nullptr);
  }
}
std::unique_ptr<TUnBase> MakeReader(TFormat f) {
  switch (f) {
    case fmZip: return std::make_unique<TUnZip>(nullptr);
    case fmLha: return std::make_unique<TUnLha>(nullptr);
    case fmTar: return std::make_unique<TUnTar>(nullptr);
    default: return std::make_unique<TUnBh>(nullptr);
  }
}

#ifndef _WIN32
// The host's stand-in for a file another program holds open without sharing: it cannot be
// opened.
class TLockingFs : public TMemFileSys {
 public:
  std::wstring Locked;
  std::unique_ptr<TStream32> OpenRead(const std::wstring& name) override {
    if (!Locked.empty() && SameTextNoCase(name, Locked)) return nullptr;
    return TMemFileSys::OpenRead(name);
  }
};
#endif

// Where the sources, the archive and what is extracted from it lie.
class TPlace {
 public:
  TPlace() {
#ifdef _WIN32
    CreateDirectoryW((FDir / L"src").c_str(), nullptr);
#else
    FMem.ForceDirs(L"T:\\TEMP");
    FMem.ForceDirs(L"C:\\WORK\\src");
#endif
  }
  ~TPlace() { Unlock(); }
  TzevFileSys* Fs() {
#ifdef _WIN32
    return &DefaultFileSys();
#else
    return &FMem;
#endif
  }
  std::wstring Path(const std::wstring& rel) {
#ifdef _WIN32
    return FDir / rel;
#else
    return L"C:\\WORK\\" + rel;
#endif
  }
  void Put(const std::wstring& rel, const Bytes& data) {
#ifdef _WIN32
    // Shared for writing too: a file the engine has open for reading can be changed.
    HANDLE h = CreateFileW(Path(rel).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(data.empty() || WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &done, nullptr));
    SetEndOfFile(h);
    CloseHandle(h);
#else
    FMem.Put(Path(rel), data);
#endif
  }
  Bytes Get(const std::wstring& rel) {
#ifdef _WIN32
    std::string s = ReadFileRaw(Path(rel));
    return Bytes(s.begin(), s.end());
#else
    return FMem.Get(Path(rel));
#endif
  }
  bool Exists(const std::wstring& rel) { return Fs()->FileExists(Path(rel)); }
  // Another program holds the file open and lets no one else open it.
  void Lock(const std::wstring& rel) {
#ifdef _WIN32
    FLock = CreateFileW(Path(rel).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(FLock, INVALID_HANDLE_VALUE);
#else
    FMem.Locked = Path(rel);
#endif
  }
  void Unlock() {
#ifdef _WIN32
    if (FLock != INVALID_HANDLE_VALUE) CloseHandle(FLock);
    FLock = INVALID_HANDLE_VALUE;
#else
    FMem.Locked.clear();
#endif
  }
  // Everything the archive holds, extracted by the engine: name -> bytes; every entry must
  // pass its check.
  std::map<std::wstring, Bytes> ReadBack(TFormat f, const std::wstring& password = L"") {
    std::map<std::wstring, Bytes> out;
    auto r = MakeReader(f);
    r->FileSys = Fs();
    if (!password.empty()) r->Passwords.Add(password);
    std::vector<int> errors;
    r->OnError = [&](TZipCommon*, const std::wstring&, const std::wstring&, const std::wstring&, int c) {
      errors.push_back(c);
    };
    std::wstring to = Path(L"out" + std::to_wstring(++FReads));
    Fs()->ForceDirs(to);
    r->SetArchiveFile(Path(ArchiveName(f)));
    r->SetExtractDir(to);
    r->FileSpec.Add(L"*.*");
    r->Extract();
    EXPECT_TRUE(errors.empty()) << FormatName(f) << " " << (errors.empty() ? 0 : errors[0]);
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt", L"big.txt", L"new.txt"}) {
      std::wstring rel = L"out" + std::to_wstring(FReads) + L"\\" + name;
      if (Exists(rel)) out[name] = Get(rel);
    }
    return out;
  }
  // The archive passes the format's own tool (on the host, where the tools are).
  void CheckWithTool(TFormat f, const std::string& password = "") {
#ifndef _WIN32
    if (f == fmBh) return;  // no tool reads BH: the engine's read-back is the check
    char tmpl[] = "/tmp/velmo-upd-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string file = dir + "/" + WideToUtf8(ArchiveName(f));
    const Bytes data = Get(ArchiveName(f));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    std::string cmd = f == fmZip ? "unzip -tq -P '" + password + "' '" + file + "'" : f == fmLha ? "lha t '" + file + "'" : "tar tf '" + file + "'";
    EXPECT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
    std::system(("rm -rf '" + dir + "'").c_str());
#else
    (void)f;
    (void)password;
#endif
  }

 private:
#ifdef _WIN32
  TTempDir FDir;
  HANDLE FLock = INVALID_HANDLE_VALUE;
#else
  TLockingFs FMem;
#endif
  int FReads = 0;
};

// A writer over the place's src folder, replacing changed files without asking.
std::unique_ptr<TCompBase> Writer(TPlace& p, TFormat f, std::vector<std::pair<std::wstring, int>>& errors) {
  auto w = MakeWriter(f);
  w->FileSys = p.Fs();
  w->SetArchiveFile(p.Path(ArchiveName(f)));
  w->SetBaseDir(p.Path(L"src"));
  w->FileSpec.Add(p.Path(L"src\\*.*"));
  w->OnReplaceFile = [](TZipCommon*, const std::wstring&, const std::wstring&, double, double, uint32_t, uint32_t,
                        int, int, bool& replace) { replace = true; };
  w->OnError = [&errors](TZipCommon*, const std::wstring& name, const std::wstring&, const std::wstring&, int c) {
    if (c != zevUserCanceled) errors.push_back({name, c});
  };
  return w;
}

std::wstring Tail(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

}  // namespace

// Three changed files replace their archived copies; the second cannot be packed. Answered Skip,
// the other two are replaced and the second keeps its archived copy. A cancel - in the error
// question, while a stored file is copied, or at an empty file that has nothing to copy - leaves
// the archive as it was.
TEST(UpdateFaults, AnUpdateStoppedPartWayKeepsEveryFileTheArchiveHeld) {
  enum TFault { Locked, CancelWhileStored, CancelAtEmpty };
  struct {
    TFault Fault;
    bool Cancel;
  } faults[] = {{Locked, false}, {Locked, true}, {CancelWhileStored, true}, {CancelAtEmpty, true}};
  for (TFormat f : {fmZip, fmLha, fmTar, fmBh}) {
    for (const auto& c : faults) {
      std::string tag = std::string(FormatName(f)) + " fault " + std::to_string(c.Fault) + (c.Cancel ? " cancel" : " skip");
      TPlace p;
      const wchar_t* names[] = {L"a.txt", L"b.txt", L"c.txt"};
      std::map<std::wstring, Bytes> v1, v2;
      for (int i = 0; i < 3; ++i) {
        v1[names[i]] = TextData(20000 + 1000 * i, 10 + i);
        v2[names[i]] = TextData(90000 + 1000 * i, 20 + i);
        p.Put(std::wstring(L"src\\") + names[i], v1[names[i]]);
      }
      if (c.Fault == CancelAtEmpty) v2[L"b.txt"].clear();
      std::vector<std::pair<std::wstring, int>> errors;
      {
        auto w = Writer(p, f, errors);
        ASSERT_EQ(w->UpdateArchive(), 3) << tag;
      }
      const Bytes before = p.Get(ArchiveName(f));
      for (int i = 0; i < 3; ++i) p.Put(std::wstring(L"src\\") + names[i], v2[names[i]]);
      auto w = Writer(p, f, errors);
      // Stored: the bytes are copied as they are, the path without packing.
      w->SetCompressMethod(f == fmTar ? cmTarred : cmStore);
      if (c.Fault == Locked) {
        p.Lock(L"src\\b.txt");
        w->OnError = [&](TZipCommon* s, const std::wstring& name, const std::wstring&, const std::wstring&, int code) {
          if (code == zevUserCanceled) return;
          errors.push_back({name, code});
          if (c.Cancel) s->SetCancel(true);
        };
      } else {
        if (c.Fault == CancelWhileStored)
          w->OnProgress = [&w](TZipCommon* s, uint8_t, uint8_t) {
            if (Tail(w->EntryName) == L"b.txt") s->SetCancel(true);
          };
        else
          w->OnBegin = [&](TZipCommon* s, const std::wstring& name, int, bool&) {
            if (Tail(name) == L"b.txt") s->SetCancel(true);
          };
      }
      int added = w->UpdateArchive();
      p.Unlock();
      if (c.Fault == Locked) {
        EXPECT_FALSE(errors.empty()) << tag;
        if (!errors.empty()) {
          EXPECT_EQ(errors[0].second, zevOpenError) << tag;
          EXPECT_EQ(Tail(errors[0].first), L"b.txt") << tag;
        }
      }
      if (c.Cancel) {
        EXPECT_EQ(added, 0) << tag;
        EXPECT_TRUE(p.Get(ArchiveName(f)) == before) << tag << ": a cancelled update changed the archive";
      } else {
        EXPECT_EQ(added, 2) << tag;
      }
      p.CheckWithTool(f);
      auto back = p.ReadBack(f);
      EXPECT_EQ(back.size(), 3u) << tag;
      for (const wchar_t* n : names) {
        bool changed = !c.Cancel && std::wstring(n) != L"b.txt";
        EXPECT_TRUE(back[n] == (changed ? v2[n] : v1[n])) << tag << " " << WideToUtf8(n);
      }
    }
  }
}

// A file that changes while it is packed, where the format takes its CRC in a reading of its
// own (an enciphered ZIP entry, BH, a stored LHA entry) or the file grows behind the size
// recorded (TAR, stored ZIP and LHA): the entry fails and is reported, the archived copy stays,
// the other new file is added, and the move keeps the source.
TEST(UpdateFaults, AFileThatChangesWhilePackedFailsAndAMoveKeepsIt) {
  struct {
    TFormat Format;
    TCompressMethod Method;
    bool Password, Grow;
  } cases[] = {{fmZip, cmDeflate, true, false}, {fmZip, cmStore, true, false},  {fmZip, cmStore, false, true},
               {fmBh, cmDeflate, false, false}, {fmBh, cmStore, false, false},  {fmBh, cmStore, true, false},
               {fmLha, cmStore, false, false},  {fmLha, cmStore, false, true},  {fmLha, cmFrozen6, false, true},
               {fmTar, cmTarred, false, true}};
  for (const auto& c : cases) {
    std::string tag = std::string(FormatName(c.Format)) + " method " + std::to_string(c.Method) +
                      (c.Password ? " password" : "") + (c.Grow ? " grows" : " changes");
    TPlace p;
    const Bytes old = TextData(50000, 31), packed = RandomData(200000, 32), added = TextData(3000, 33);
    p.Put(L"src\\big.txt", old);
    std::vector<std::pair<std::wstring, int>> errors;
    {
      auto w = Writer(p, c.Format, errors);
      if (c.Password) w->Password = L"secret";
      ASSERT_EQ(w->UpdateArchive(), 1) << tag;
    }
    p.Put(L"src\\big.txt", packed);
    p.Put(L"src\\new.txt", added);
    auto w = Writer(p, c.Format, errors);
    w->SetCompressMethod(c.Method);
    if (c.Password) w->Password = L"secret";
    w->Switch = swMove;
    w->DeleteOptions = doFinal;  // a drive without a recycle bin keeps every source of a binning move
    Bytes changedTo = packed;
    if (c.Grow)
      changedTo.insert(changedTo.end(), 5000, 'x');
    else
      changedTo[150000] ^= 0x55;
    bool changed = false;
    w->OnProgress = [&](TZipCommon*, uint8_t, uint8_t) {
      if (!changed && Tail(w->EntryName) == L"big.txt" && w->ProgressFileDone > 0) {
        changed = true;
        p.Put(L"src\\big.txt", changedTo);
      }
    };
    std::vector<std::wstring> deleted;
    w->OnDeleteFile = [&](TZipCommon*, const std::wstring& name, int, int) { deleted.push_back(Tail(name)); };
    EXPECT_EQ(w->UpdateArchive(), 1) << tag;
    EXPECT_TRUE(changed) << tag;
    EXPECT_EQ(errors.size(), 1u) << tag;
    if (!errors.empty()) {
      EXPECT_EQ(Tail(errors[0].first), L"big.txt") << tag;
    }
    EXPECT_TRUE(p.Exists(L"src\\big.txt")) << tag << ": a move deleted the source of a failed entry";
    EXPECT_FALSE(p.Exists(L"src\\new.txt")) << tag;
    EXPECT_EQ(deleted, std::vector<std::wstring>{L"new.txt"}) << tag;
    p.CheckWithTool(c.Format, c.Password ? "secret" : "");
    auto back = p.ReadBack(c.Format, c.Password ? L"secret" : L"");
    EXPECT_TRUE(back[L"big.txt"] == old) << tag << ": the archived copy is gone";
    EXPECT_TRUE(back[L"new.txt"] == added) << tag;
  }
}
