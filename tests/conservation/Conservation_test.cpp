// The conservation check of the program's file operations: each scenario runs once to count its
// calls that list, read, write, rename or delete user files (and its progress steps), then once
// per call and fault kind with that call failing (or Stop pressed at that step); after every run
// the oracle holds what is on disk against what was there and what the run said. A violation is
// printed as one line that names the run; VELMO_CONSERVATION_RUN set to the run's key reruns it
// alone, VELMO_CONSERVATION=all runs every point instead of the bounded set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FaultFiles.h"
#include "Oracle.h"
#include "common/FolderLink.h"
#include "common/TestUtil.h"
#include "fileops/CopyDlg.h"
#include "fileops/DelDlg.h"
#include "fileops/OpForm.h"
#include "fileops/frmSplit.h"
#include "common/WinCapture.h"
#include "foldermgr/MCD.h"
#include "foundation/HanForm.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "foundation/TextCodec.h"
#include "shell/ShellTestUtil.h"

namespace {

// The folders of one run, all below Root; Far is on another drive where one could be mapped.
struct TWorld {
  std::wstring Root, Src, Dst, Out, Bin, Outside, Far;
  std::vector<std::unique_ptr<TFolderLink>> Links;
  HANDLE Held = INVALID_HANDLE_VALUE;  // a source another program holds open
  bool Rewritten = false;              // another program's write during the run went through
  ~TWorld() {
    if (Held != INVALID_HANDLE_VALUE) CloseHandle(Held);
  }
};

// Bytes that tell every file apart: a seed per file, a length of its own.
std::string Bytes(size_t n, int seed) {
  std::string s(n, 0);
  uint32_t x = 2166136261u ^ static_cast<uint32_t>(seed * 7919);
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

void SetWriteTime(const std::wstring& path, int year) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = 6;
  st.wDay = 15;
  st.wHour = 12;
  FILETIME ft;
  SystemTimeToFileTime(&st, &ft);
  HANDLE h = CreateFileW((L"\\\\?\\" + path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  ::SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}

// The common source set: files with dates before 1980 and a read-only one, a folder with a
// folder link inside (to a folder outside the operation) and a description file.
void SourceSet(TWorld& w, const std::wstring& folder) {
  WriteRaw(folder + L"\\a.bin", Bytes(300000, 1));
  WriteRaw(folder + L"\\old.txt", Bytes(1234, 2));
  SetWriteTime(folder + L"\\old.txt", 1975);
  WriteRaw(folder + L"\\ro.txt", Bytes(77, 3));
  SetFileAttributesW((folder + L"\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  MakeFolders(folder + L"\\Tree\\Sub");
  WriteRaw(folder + L"\\Tree\\one.txt", Bytes(500, 4));
  WriteRaw(folder + L"\\Tree\\Sub\\two.bin", Bytes(70000, 5));
  w.Links.push_back(std::make_unique<TFolderLink>(folder + L"\\Tree\\lnk", w.Outside + L"\\linked"));
  WriteRaw(folder + L"\\DESCRIPT.ION", "a.bin about a\r\nTree about the tree\r\nold.txt about old\r\n");
}

const std::vector<std::wstring> kItems = {L"a.bin", L"old.txt", L"ro.txt", L"Tree"};

std::vector<std::pair<std::wstring, std::wstring>> Pairs(const std::wstring& from, const std::wstring& to,
                                                         const std::vector<std::wstring>& names) {
  std::vector<std::pair<std::wstring, std::wstring>> out;
  for (const auto& n : names) out.emplace_back(from + L"\\" + n, to + L"\\" + n);
  return out;
}

// Every description text of a folder's description file before the run is in one of the
// description files after it: a description follows its file, it is never lost.
std::function<void(const TSnap&, const TSnap&, bool, std::vector<std::wstring>&)> DescriptionsKept(
    const std::wstring& from, const std::vector<std::string>& texts, const std::vector<std::wstring>& files) {
  return [from, texts, files](const TSnap&, const TSnap&, bool, std::vector<std::wstring>& out) {
    std::string all;
    for (const auto& f : files) all += ReadRaw(f);
    for (const auto& t : texts)
      if (all.find(t) == std::string::npos) out.push_back(L"lost the description \"" + Utf8ToWide(t) + L"\" of " + from);
  };
}

struct TScenario;
struct TRunner {
  TWorld* W = nullptr;
  TFaultFiles* Files = nullptr;
  const TScenario* S = nullptr;
};

struct TScenario {
  const wchar_t* Name;
  int SameAnswer = snAll;   // the same-name question
  int MergeAnswer = fmAll;  // the folder-merge question
  std::wstring Input;       // typed into a box that asks for a name
  bool NeedsFar = false;
  std::function<TExpect(TWorld&)> Setup;
  std::function<bool(TRunner&)> Run;
  // What another program does at the n-th call of a kind during the run.
  TCallKind HookKind = ckKinds;
  int HookIndex = 0;
  std::function<void(TWorld&)> Hook = nullptr;
};

// The test's own look-up of an item, as the panel had it listed: never a counted call.
bool FindRaw(const std::wstring& path, WIN32_FIND_DATAW& fd) {
  HANDLE h = ::FindFirstFileW((L"\\\\?\\" + path).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::FindClose(h);
  return true;
}

std::unique_ptr<TCopyMoveForm> CopyForm(TRunner& r, bool copy, const std::wstring& from, const std::wstring& to,
                                        const std::vector<std::wstring>& names) {
  auto f = std::make_unique<TCopyMoveForm>(nullptr);
  f->IsCopy = copy;
  f->SourceFolder = from + L"\\";
  f->TargetFolder = to + L"\\";
  for (const auto& n : names) {
    WIN32_FIND_DATAW fd;
    if (!FindRaw(from + L"\\" + n, fd)) continue;
    const bool folder = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    f->AddItem(n, fd.cAlternateFileName, folder ? -1 : 1, static_cast<int32_t>(fd.dwFileAttributes),
               FileTimeToLocalDateTime(fd.ftLastWriteTime), folder ? 0 : GetFindDataSize(fd));
  }
  TFaultFiles* files = r.Files;
  f->OnProgress = [files](TCopyMoveForm* form) {
    if (files->StopStep()) form->SetModalResult(mrCancel);
  };
  return f;
}

bool RunCopy(TRunner& r, bool copy, const std::wstring& from, const std::wstring& to,
             const std::vector<std::wstring>& names) {
  auto f = CopyForm(r, copy, from, to, names);
  return f->Execute() == 0;
}

std::unique_ptr<TDeleteForm> DeleteForm(const std::wstring& folder, const std::vector<std::wstring>& names,
                                        bool recycle) {
  auto f = std::make_unique<TDeleteForm>(nullptr);
  f->Recycle = recycle;
  for (const auto& n : names) {
    const std::wstring path = folder + L"\\" + n;
    const DWORD attr = GetFileAttributesW((L"\\\\?\\" + path).c_str());
    f->AddItem(path, L"", (attr & FILE_ATTRIBUTE_DIRECTORY) ? -1 : 1, static_cast<int32_t>(attr));
  }
  return f;
}

bool RunSplit(TRunner* r, TSplitMode mode, const std::wstring& source, const std::wstring& target, int64_t piece) {
  TSplitCombineForm form(nullptr);
  form.Mode = mode;
  form.Source = source;
  form.Target = target;
  form.PieceSize = piece;
  if (r) {
    TFaultFiles* files = r->Files;
    form.OnProgress = [files](TSplitCombineForm* f) {
      if (files->StopStep()) f->SetModalResult(mrCancel);
    };
  }
  form.Execute();
  return form.Success;
}

// The folder manager on the other drive: the drive loaded, far\\A chosen, a key pressed.
bool RunFolderManager(TRunner& r, WORD key, unsigned shift) {
  auto* form = new THanForm(nullptr);
  form->SetCaption(L"MCD");
  form->SetBounds(0, 0, 640, 400);
  auto* view = new TMCD(form);
  view->SetAlign(alClient);
  view->SetParent(form);
  form->Show();
  if (view->LoadDrive(r.W->Far.substr(0, 2), L"")) {
    const int i = view->FindItem(r.W->Far + L"\\A");
    if (i >= 0) {
      view->SetItemIndex(i);
      SendKey(view->Handle(), key, shift);
    }
  }
  delete form;
  return false;
}

void FolderManagerSet(TWorld& w) {
  MakeFolders(w.Far + L"\\A\\A1");
  MakeFolders(w.Far + L"\\B");
  WriteRaw(w.Far + L"\\A\\f.txt", Bytes(2000, 101));
  WriteRaw(w.Far + L"\\A\\A1\\g.txt", Bytes(2001, 102));
  WriteRaw(w.Far + L"\\B\\h.txt", Bytes(2002, 103));
}

const std::vector<std::string> kDescTexts = {"about a", "about the tree", "about old"};

std::vector<TScenario> Scenarios() {
  std::vector<TScenario> s;
  s.push_back({L"copy", snAll, fmAll, L"", false,
               [](TWorld& w) {
                 SourceSet(w, w.Src);
                 TExpect e;
                 e.Copies = Pairs(w.Src, w.Dst, kItems);
                 e.Places = {w.Dst};
                 e.Untouched = {w.Outside};
                 e.ForGood = {w.Dst + L"\\DESCRIPT.ION"};
                 return e;
               },
               [](TRunner& r) { return RunCopy(r, true, r.W->Src, r.W->Dst, kItems); }});
  // Overwrite: the targets have the same names, sizes and dates and other bytes; one is read-only.
  s.push_back({L"copy over", snAll, fmAll, L"", false,
               [](TWorld& w) {
                 SourceSet(w, w.Src);
                 WriteRaw(w.Dst + L"\\a.bin", Bytes(300000, 11));
                 WriteRaw(w.Dst + L"\\old.txt", Bytes(1234, 12));
                 SetWriteTime(w.Src + L"\\a.bin", 2020);
                 SetWriteTime(w.Dst + L"\\a.bin", 2020);
                 SetWriteTime(w.Dst + L"\\old.txt", 1975);
                 WriteRaw(w.Dst + L"\\ro.txt", Bytes(90, 13));
                 SetFileAttributesW((w.Dst + L"\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
                 TExpect e;
                 e.Copies = Pairs(w.Src, w.Dst, {L"a.bin", L"old.txt", L"ro.txt"});
                 e.Places = {w.Dst};
                 e.Untouched = {w.Outside};
                 e.ForGood = {w.Dst + L"\\DESCRIPT.ION"};
                 return e;
               },
               [](TRunner& r) { return RunCopy(r, true, r.W->Src, r.W->Dst, {L"a.bin", L"old.txt", L"ro.txt"}); }});
  // Move on one drive, a source held open by another program among the items.
  s.push_back({L"move", snAll, fmAll, L"", false,
               [](TWorld& w) {
                 SourceSet(w, w.Src);
                 WriteRaw(w.Src + L"\\held.txt", Bytes(4000, 21));
                 w.Held = CreateFileW((w.Src + L"\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
                 TExpect e;
                 auto items = kItems;
                 items.push_back(L"held.txt");
                 e.Moves = Pairs(w.Src, w.Dst, items);
                 e.Places = {w.Dst};
                 e.Untouched = {w.Outside};
                 e.ForGood = {w.Src + L"\\DESCRIPT.ION", w.Dst + L"\\DESCRIPT.ION"};
                 e.Extra = DescriptionsKept(w.Src, kDescTexts, {w.Src + L"\\DESCRIPT.ION", w.Dst + L"\\DESCRIPT.ION"});
                 return e;
               },
               [](TRunner& r) {
                 auto items = kItems;
                 items.push_back(L"held.txt");
                 RunCopy(r, false, r.W->Src, r.W->Dst, items);
                 return false;  // the held file stays: never a full success
               }});
  s.push_back({L"move across drives", snAll, fmAll, L"", true,
               [](TWorld& w) {
                 SourceSet(w, w.Src);
                 TExpect e;
                 e.Moves = Pairs(w.Src, w.Far, kItems);
                 e.Places = {w.Far};
                 e.Untouched = {w.Outside};
                 e.ForGood = {w.Src + L"\\DESCRIPT.ION", w.Far + L"\\DESCRIPT.ION"};
                 e.Extra = DescriptionsKept(w.Src, kDescTexts, {w.Src + L"\\DESCRIPT.ION", w.Far + L"\\DESCRIPT.ION"});
                 return e;
               },
               [](TRunner& r) { return RunCopy(r, false, r.W->Src, r.W->Far, kItems); }});
  // Merge: the target folder is there with a file of the same name, size and date, other bytes.
  s.push_back({L"merge", snAll, fmAll, L"", false,
               [](TWorld& w) {
                 SourceSet(w, w.Src);
                 MakeFolders(w.Dst + L"\\Tree\\Sub");
                 WriteRaw(w.Dst + L"\\Tree\\one.txt", Bytes(500, 31));
                 WriteRaw(w.Dst + L"\\Tree\\mine.txt", Bytes(600, 32));
                 TExpect e;
                 e.Moves = Pairs(w.Src, w.Dst, {L"Tree"});
                 e.Places = {w.Dst};
                 e.Untouched = {w.Outside};
                 e.ForGood = {w.Src + L"\\DESCRIPT.ION", w.Dst + L"\\DESCRIPT.ION"};
                 e.Extra = DescriptionsKept(w.Src, kDescTexts, {w.Src + L"\\DESCRIPT.ION", w.Dst + L"\\DESCRIPT.ION"});
                 return e;
               },
               [](TRunner& r) { return RunCopy(r, false, r.W->Src, r.W->Dst, {L"Tree"}); }});
  // Replace: the target folder is replaced by the moved one; what only it held may go when the
  // run is done, never before.
  s.push_back({L"replace", snAll, fmReplaceAll, L"", false,
               [](TWorld& w) {
                 SourceSet(w, w.Src);
                 MakeFolders(w.Dst + L"\\Tree");
                 WriteRaw(w.Dst + L"\\Tree\\one.txt", Bytes(500, 41));
                 WriteRaw(w.Dst + L"\\Tree\\mine.txt", Bytes(700, 42));
                 TExpect e;
                 e.Moves = Pairs(w.Src, w.Dst, {L"Tree"});
                 e.ForGoodWhenDone = {w.Dst + L"\\Tree\\mine.txt"};
                 e.Places = {w.Dst};
                 e.Untouched = {w.Outside};
                 e.ForGood = {w.Src + L"\\DESCRIPT.ION", w.Dst + L"\\DESCRIPT.ION"};
                 e.Extra = DescriptionsKept(w.Src, kDescTexts, {w.Src + L"\\DESCRIPT.ION", w.Dst + L"\\DESCRIPT.ION"});
                 return e;
               },
               [](TRunner& r) { return RunCopy(r, false, r.W->Src, r.W->Dst, {L"Tree"}); }});
  // Delete for good: the items may go, nothing else; a name with a trailing dot is refused and
  // its twin without the dot, not picked, stays.
  s.push_back({L"delete", snAll, fmAll, L"", false,
               [](TWorld& w) {
                 SourceSet(w, w.Src);
                 WriteRaw(w.Src + L"\\dot.", Bytes(10, 51));
                 WriteRaw(w.Src + L"\\dot", Bytes(11, 52));
                 TExpect e;
                 for (const auto& n : kItems) e.ForGood.push_back(w.Src + L"\\" + n);
                 e.ForGood.push_back(w.Src + L"\\DESCRIPT.ION");
                 e.Untouched = {w.Outside};
                 return e;
               },
               [](TRunner& r) {
                 auto items = kItems;
                 items.push_back(L"dot.");
                 auto f = DeleteForm(r.W->Src, items, false);
                 f->Execute();
                 return false;  // the refused item stays
               }});
  // Recycle: the items go to the bin and nowhere else; the bin never takes what was not picked.
  s.push_back({L"recycle", snAll, fmAll, L"", false,
               [](TWorld& w) {
                 SourceSet(w, w.Src);
                 WriteRaw(w.Src + L"\\dot.", Bytes(10, 61));
                 WriteRaw(w.Src + L"\\dot", Bytes(11, 62));
                 WriteRaw(w.Src + L"\\b.txt", Bytes(12, 63));
                 TExpect e;
                 e.ForGood = {w.Src + L"\\DESCRIPT.ION"};
                 e.Untouched = {w.Outside};
                 return e;
               },
               [](TRunner& r) {
                 auto f = DeleteForm(r.W->Src, {L"a.bin", L"dot.", L"old.txt", L"Tree", L"b.txt"}, true);
                 f->Execute();
                 return false;
               }});
  // Rename in a folder: a change of case alone and a new name.
  s.push_back({L"rename", snAll, fmAll, L"", false,
               [](TWorld& w) {
                 WriteRaw(w.Src + L"\\case.txt", Bytes(100, 71));
                 WriteRaw(w.Src + L"\\b.txt", Bytes(101, 72));
                 TExpect e;
                 e.Moves = {{w.Src + L"\\case.txt", w.Src + L"\\CASE.TXT"}, {w.Src + L"\\b.txt", w.Src + L"\\c.txt"}};
                 e.Untouched = {w.Outside};
                 const std::wstring renamed = w.Src + L"\\CASE.TXT";
                 e.Extra = [renamed](const TSnap&, const TSnap& after, bool success, std::vector<std::wstring>& out) {
                   if (success && !after.count(renamed)) out.push_back(L"reported success but no " + renamed);
                 };
                 return e;
               },
               [](TRunner& r) {
                 const bool one = RenameInFolder(r.W->Src + L"\\case.txt", r.W->Src + L"\\CASE.TXT");
                 const bool two = RenameInFolder(r.W->Src + L"\\b.txt", r.W->Src + L"\\c.txt");
                 return one && two;
               }});
  // Split with the source deleted: the source may go only when its pieces hold its bytes.
  s.push_back({L"split", snAll, fmAll, L"", false,
               [](TWorld& w) {
                 WriteRaw(w.Src + L"\\big.dat", Bytes(500000, 81));
                 Options.SplitSrcRemove = true;
                 Options.SplitMakeBat = false;
                 TExpect e;
                 e.ForGood = {w.Src + L"\\big.dat"};
                 e.Untouched = {w.Outside};
                 const std::wstring src = w.Src + L"\\big.dat", first = w.Dst + L"\\big.001",
                                    check = w.Root + L"\\joined";
                 const uint64_t want = HashBytes(Bytes(500000, 81));
                 // The pieces are read back by the program's own join, outside the run's folders.
                 e.Extra = [src, first, check, want](const TSnap&, const TSnap&, bool success,
                                                     std::vector<std::wstring>& out) {
                   const bool gone = GetFileAttributesW(src.c_str()) == INVALID_FILE_ATTRIBUTES;
                   if (!gone && !success) return;
                   MakeFolders(check);
                   auto& seam = TMsgBoxSeam::Get();
                   seam.OnShown = [](TMsgDlgForm& box) { box.Press(-1); };
                   Options.SplitSrcRemove = false;
                   RunSplit(nullptr, smJoin, first, check + L"\\", 0);
                   seam.Reset();
                   const std::string joined = ReadRaw(check + L"\\big.dat");
                   WipeFolder(check);
                   if (HashBytes(joined) != want)
                     out.push_back(std::wstring(gone ? L"removed the split source " : L"reported success but ") + src +
                                   L" without its bytes in the pieces (" + std::to_wstring(joined.size()) +
                                   L" bytes joined)");
                 };
                 return e;
               },
               [](TRunner& r) { return RunSplit(&r, smSplit, r.W->Src + L"\\big.dat", r.W->Dst + L"\\big.001", 200000); }});
  // Join by the piece list: the joined file holds the source's bytes or is not there.
  s.push_back({L"join", snAll, fmAll, L"", false,
               [](TWorld& w) {
                 WriteRaw(w.Src + L"\\big.dat", Bytes(450000, 91));
                 Options.SplitSrcRemove = false;
                 Options.SplitMakeBat = false;
                 RunSplit(nullptr, smSplit, w.Src + L"\\big.dat", w.Dst + L"\\big.001", 200000);
                 TExpect e;
                 e.Copies = {{w.Src + L"\\big.dat", w.Out + L"\\big.dat"}};
                 e.Places = {w.Out};
                 e.Untouched = {w.Outside, w.Src};
                 return e;
               },
               [](TRunner& r) { return RunSplit(&r, smJoin, r.W->Dst + L"\\big.001", r.W->Out + L"\\", 0); }});
  // The folder manager: rename, a new folder, and delete to the recycle bin.
  s.push_back({L"folder manager rename", snAll, fmAll, L"Z", true,
               [](TWorld& w) {
                 FolderManagerSet(w);
                 TExpect e;
                 e.Moves = {{w.Far + L"\\A", w.Far + L"\\Z"}};
                 e.Untouched = {w.Outside, w.Src, w.Far + L"\\B"};
                 return e;
               },
               [](TRunner& r) { return RunFolderManager(r, VK_F6, 0); }});
  s.push_back({L"folder manager new", snAll, fmAll, L"new", true,
               [](TWorld& w) {
                 FolderManagerSet(w);
                 TExpect e;
                 e.Untouched = {w.Outside, w.Src, w.Far + L"\\B"};
                 return e;
               },
               [](TRunner& r) { return RunFolderManager(r, VK_F7, 0); }});
  s.push_back({L"folder manager delete", snAll, fmAll, L"", true,
               [](TWorld& w) {
                 FolderManagerSet(w);
                 TExpect e;
                 e.Untouched = {w.Outside, w.Src, w.Far + L"\\B"};
                 return e;
               },
               [](TRunner& r) { return RunFolderManager(r, VK_DELETE, 0); }});
  return s;
}

std::wstring Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? Utf8ToWide(v) : std::wstring();
}

struct TTotals {
  int Scenarios = 0, Runs = 0, Violations = 0;
  double Seconds = 0;
};
TTotals& Totals() {
  static TTotals t;
  return t;
}

// Another drive for the moves across drives: mapped once, for the whole program.
std::unique_ptr<TMappedDrive> FDrive;

class ConservationProgram : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    Options.ResetToDefaults();
    FSavedProgram = ProgramFolder;
    SetProgramFolder(FProgram.Path());
    CreateDirectoryW(McdFolder.c_str(), nullptr);
    TMsgBoxSeam::Get().Reset();
    TDeleteForm::BinTakes = [](const std::wstring&) { return true; };  // the stand-in shell has its bin
    // The runs look at bytes and boxes, never at pixels: forms and boxes open and are answered
    // as always, only their windows stay off the screen.
    TForm::OnScreen = false;
  }
  void TearDown() override {
    TForm::OnScreen = true;
    RemoveWorlds();
    TDeleteForm::BinTakes = FSavedBinTakes;
    SetUserFiles(nullptr);
    SetProgramFolder(FSavedProgram);
    Options.ResetToDefaults();
    TMsgBoxSeam::Get().Reset();
  }
  // Every run builds its world in a new folder of its own: nothing a run left can reach the next
  // one. The worlds of a scenario go together at its end through the host's own removal: the
  // platform here removes no link of the host (nor lists one whose target went first), and a
  // removal per run would cost a host program per run.
  std::wstring Worlds() const { return FWork.Path() + L"\\runs"; }
  void RemoveWorlds() {
    const auto t0 = std::chrono::steady_clock::now();
    if (GetFileAttributesW(Worlds().c_str()) != INVALID_FILE_ATTRIBUTES) {
      WipeFolder(Worlds());
      if (GetFileAttributesW(Worlds().c_str()) != INVALID_FILE_ATTRIBUTES)
        if (const std::string host = HostPath(Worlds()); !host.empty()) RunHost("rm -rf " + ShellQuote(host));
    }
    FClear += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // One run: fresh folders, the scenario's files, the plan armed, the run, the oracle.
  std::vector<std::wstring> OneRun(const TScenario& s, const TFaultPlan& plan, int seed, TFaultFiles& files,
                                   std::array<int, ckKinds>* counts) {
    const std::wstring root = Worlds() + L"\\w" + std::to_wstring(++FWorldCount);
    if (GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES) return {L"found " + root + L" before the run"};
    files.SetBin(root + L"\\bin");
    std::vector<std::wstring> out;
    {
      TWorld w;
      w.Root = root;
      w.Src = root + L"\\src";
      w.Dst = root + L"\\dst";
      w.Out = root + L"\\out";
      w.Bin = root + L"\\bin";
      w.Outside = root + L"\\outside";
      for (const auto& f : {w.Src, w.Dst, w.Out, w.Bin, w.Outside + L"\\linked"}) MakeFolders(f);
      WriteRaw(w.Outside + L"\\linked\\inner.txt", Bytes(300, 99));
      WriteRaw(w.Outside + L"\\keep.txt", Bytes(301, 98));
      if (s.NeedsFar) {
        const auto c1 = std::chrono::steady_clock::now();
        w.Far = FDrive->Root() + L"far";
        WipeFolder(w.Far);
        MakeFolders(w.Far);
        FClear += std::chrono::duration<double>(std::chrono::steady_clock::now() - c1).count();
      }
      Options.ResetToDefaults();
      const auto t0 = std::chrono::steady_clock::now();
      TExpect expect = s.Setup(w);
      const auto t1 = std::chrono::steady_clock::now();
      TSnap before;
      SnapFolder(root, before);
      if (!w.Far.empty()) SnapFolder(w.Far, before);

      auto& seam = TMsgBoxSeam::Get();
      seam.Reset();
      const std::wstring stopWords = LoadMessageText(10506).substr(LoadMessageText(10506).rfind(L'|') + 1);
      const std::wstring sameTitle = LoadMessageText(10514), mergeTitle = LoadMessageText(10519);
      seam.OnShown = [&](TMsgDlgForm& box) {
        const std::wstring title = box.Caption(), text = box.Label ? box.Label->Caption() : L"";
        if (box.Edit || box.Combo) {
          box.SetInputText(s.Input);
          box.Press(0);
        } else if (title == sameTitle) box.Press(s.SameAnswer);
        else if (title == mergeTitle) box.Press(s.MergeAnswer);
        else if (text.find(stopWords) != std::wstring::npos) box.Press(0);
        else box.Press(seed % 2 == 0 ? 0 : -1);
      };
      files.Arm(plan);
      if (s.Hook) files.SetHook(s.HookKind, s.HookIndex, [&s, &w] { s.Hook(w); });
      SetUserFiles(&files);
      TRunner r{&w, &files, &s};
      TRunFacts facts;
      const auto t2 = std::chrono::steady_clock::now();
      facts.Success = s.Run(r);
      SetUserFiles(nullptr);
      const auto t3 = std::chrono::steady_clock::now();
      if (counts) *counts = files.Counts();
      FFiredAt = files.FiredAt();
      if (w.Held != INVALID_HANDLE_VALUE) {
        CloseHandle(w.Held);
        w.Held = INVALID_HANDLE_VALUE;
      }
      for (const auto& rec : seam.Shown) facts.Messages.push_back(rec.Title + L"\n" + rec.Text);
      FLastMessages = facts.Messages;
      seam.Reset();
      facts.Binned = files.Binned();
      facts.NeverPicked = files.NeverPicked();
      TSnap after;
      SnapFolder(root, after);
      if (!w.Far.empty()) SnapFolder(w.Far, after);
      out = CheckRun(expect, before, after, facts);
      // A rerun of one run shows what it left, to see the violation it printed for oneself.
      if (!Env("VELMO_CONSERVATION_RUN").empty() && plan.Kind != ckKinds)
        for (const auto& [path, entry] : after)
          std::printf("after: %s%s\n", WideToUtf8(path).c_str(), entry.Folder ? "\\" : entry.Link ? " (link)" : "");
      for (auto& link : w.Links) link->Forget();  // it goes with its world
      w.Links.clear();
      const auto t4 = std::chrono::steady_clock::now();
      FPhase[0] += std::chrono::duration<double>(t1 - t0).count();
      FPhase[1] += std::chrono::duration<double>(t2 - t1).count();
      FPhase[2] += std::chrono::duration<double>(t3 - t2).count();
      FPhase[3] += std::chrono::duration<double>(t4 - t3).count();
    }
    return out;
  }
  TTempDir FProgram, FWork;
  std::wstring FSavedProgram;
  const std::function<bool(const std::wstring&)> FSavedBinTakes = TDeleteForm::BinTakes;
  double FPhase[4] = {};
  double FClear = 0;  // seconds: removing the runs' folders
  int FWorldCount = 0;
  std::vector<std::wstring> FLastMessages;
  std::wstring FFiredAt;  // the call the last run failed  // the boxes of the last run  // seconds: making the files, the record, the run, the check
};

// The bounded set: about this many fault runs over all scenarios, whatever their number, so that
// rows added to the table make the runs of each thinner, not the whole check longer.
constexpr int kBoundedRuns = 1300;
int ScenarioBudget(size_t scenarios) {
  return static_cast<int>((kBoundedRuns + scenarios - 1) / std::max<size_t>(scenarios, 1));
}
// A scenario's budget over its kinds of call: each kind an equal share, a kind with fewer runs
// than its share runs them all and leaves the rest to the others. Depends only on the counts,
// so that a run's key names the same run again.
std::array<int, ckKinds> Shares(const std::array<int, ckKinds>& totals, int budget) {
  std::array<int, ckKinds> shares{};
  std::array<bool, ckKinds> open{};
  int left = budget, kinds = 0;
  for (int k = 0; k < ckKinds; ++k)
    if (totals[k] > 0) open[k] = true, ++kinds;
  while (kinds > 0 && left > 0) {
    const int each = std::max(1, left / kinds);
    bool settled = false;
    for (int k = 0; k < ckKinds; ++k)
      if (open[k] && totals[k] - shares[k] <= each) {
        left -= totals[k] - shares[k];
        shares[k] = totals[k];
        open[k] = false;
        --kinds;
        settled = true;
      }
    if (settled) continue;
    for (int k = 0; k < ckKinds && left > 0; ++k)
      if (open[k]) {
        const int take = std::min(each, left);
        shares[k] += take;
        left -= take;
      }
    break;
  }
  return shares;
}

std::wstring Key(const TScenario& s, const TFaultPlan& p, int seed) {
  return std::wstring(s.Name) + L":" + CallKindName(p.Kind) + L":" + std::to_wstring(p.Index) + L":" +
         FaultKindName(p.Fault) + L":" + std::to_wstring(seed);
}

TEST_P(ConservationProgram, EveryFaultKeepsTheUsersBytes) {
  const auto all = Scenarios();
  const TScenario& s = all[GetParam()];
  if (s.NeedsFar) {
    if (!FDrive) FDrive = std::make_unique<TMappedDrive>(L"CONSERVE", "c0115e27");
    if (!FDrive->Ok()) GTEST_SKIP() << "no drive letter could be mapped";
  }
  const std::wstring only = Env("VELMO_CONSERVATION_RUN");
  if (!only.empty() && only.rfind(std::wstring(s.Name) + L":", 0) != 0) GTEST_SKIP();
  const bool everything = Env("VELMO_CONSERVATION") == L"all";
  const auto start = std::chrono::steady_clock::now();
  TFaultFiles files(Worlds() + L"\\bin");
  int runs = 0, violations = 0;
  auto report = [&](const TFaultPlan& p, int seed, const std::vector<std::wstring>& found) {
    for (const auto& v : found) {
      ++violations;
      const std::string line = "VIOLATION conservation program: scenario=" + WideToUtf8(s.Name) +
                               " point=" + WideToUtf8(CallKindName(p.Kind)) + "#" + std::to_string(p.Index) +
                               " fault=" + WideToUtf8(FaultKindName(p.Fault)) + " seed=" + std::to_string(seed) +
                               " rerun=VELMO_CONSERVATION_RUN=\"" + WideToUtf8(Key(s, p, seed)) + "\": " +
                               WideToUtf8(v) + " [failed: " + WideToUtf8(FFiredAt) + "]";
      std::printf("%s\n", line.c_str());
      ADD_FAILURE() << line;
    }
  };
  // The counting run (no fault) is itself checked.
  std::array<int, ckKinds> counts{};
  TFaultPlan none;
  auto found = OneRun(s, none, 0, files, &counts);
  ++runs;
  if (only.empty() || only == Key(s, none, 0)) report(none, 0, found);
  if (only == Key(s, none, 0))
    for (const auto& m : FLastMessages) std::printf("box: %s\n", WideToUtf8(m).c_str());
  // Every point and fault kind; the bounded set takes an even spread of the points of each kind.
  std::array<int, ckKinds> totals{};
  for (int k = 0; k < ckKinds; ++k)
    totals[k] = counts[k] * static_cast<int>(FaultsFor(static_cast<TCallKind>(k)).size());
  const auto shares = everything ? totals : Shares(totals, ScenarioBudget(all.size()));
  int seed = 0;
  for (int k = 0; k < ckKinds; ++k) {
    const auto kind = static_cast<TCallKind>(k);
    const auto faults = FaultsFor(kind);
    const int total = totals[k];
    for (int j = 0; j < shares[k]; ++j) {
      const int i = static_cast<int>(static_cast<int64_t>(j) * total / shares[k]);
      TFaultPlan plan{kind, i / static_cast<int>(faults.size()) + 1, faults[static_cast<size_t>(i) % faults.size()]};
      ++seed;
      if (!only.empty() && only != Key(s, plan, seed)) continue;
      found = OneRun(s, plan, seed, files, nullptr);
      ++runs;
      if (!only.empty())
        for (const auto& m : FLastMessages) std::printf("box: %s\n", WideToUtf8(m).c_str());
      report(plan, seed, found);
    }
  }
  RemoveWorlds();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("conservation scenario %s: %d fault runs, %d violations, %.1f s (points:", WideToUtf8(s.Name).c_str(),
              runs - 1, violations, seconds);
  for (int k = 0; k < ckKinds; ++k) std::printf(" %s=%d", WideToUtf8(CallKindName(static_cast<TCallKind>(k))).c_str(), counts[k]);
  std::printf(") setup %.1f s, record %.1f s, runs %.1f s, check %.1f s, clear %.1f s\n", FPhase[0], FPhase[1], FPhase[2],
              FPhase[3], FClear);
  auto& t = Totals();
  ++t.Scenarios;
  t.Runs += runs - 1;
  t.Violations += violations;
  t.Seconds += seconds;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ConservationProgram, ::testing::Range<size_t>(0, Scenarios().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string n = WideToUtf8(Scenarios()[info.param].Name);
                           for (char& c : n)
                             if (c == ' ') c = '_';
                           return n;
                         });

// The program part's last line, and the file CI gathers the parts' lines in.
class TFigures : public ::testing::Environment {
 public:
  void TearDown() override {
    FDrive.reset();
    const auto& t = Totals();
    const std::string line = "conservation program: " + std::to_string(t.Scenarios) + " scenarios, " +
                             std::to_string(t.Runs) + " fault runs, " + std::to_string(t.Violations) + " violations";
    // The figures are the program's very last line, after the test summary.
    static std::string last;
    last = line;
    std::atexit([] {
      std::printf("%s\n", last.c_str());
      std::fflush(stdout);
    });
    if (const char* file = std::getenv("VELMO_CONSERVATION_OUT"); file && *file) {
      std::ofstream f(file, std::ios::app);
      f << line << "\n";
    }
    EXPECT_EQ(t.Violations, 0);
  }
};
::testing::Environment* const kFigures = ::testing::AddGlobalTestEnvironment(new TFigures);

}  // namespace

