// The conservation check of the program's file operations: each scenario runs once to count its
// calls that list, read, write, rename or delete user files (and its progress steps), then once
// per call and fault kind with that call failing (or Stop pressed at that step); after every run
// the oracle holds what is on disk against what was there and what the run said. A violation is
// printed as one line that names the run; VELMO_CONSERVATION_RUN set to the run's key reruns it
// alone, VELMO_CONSERVATION=all runs every point instead of the bounded set.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FaultFiles.h"
#include "Oracle.h"
#include "archive/layer/AddODlg.h"
#include "archive/layer/ArcCommands.h"
#include "archive/layer/ArcCtrl.h"
#include "archive/layer/ArcDlg.h"
#include "archive/layer/ArcDlgKit.h"
#include "archive/layer/ArcTree.h"
#include "common/FileLinkStandIn.h"
#include "common/FolderLink.h"
#include "common/TestUtil.h"
#include "fileops/CopyDlg.h"
#include "fileops/DelDlg.h"
#include "fileops/AttrDlg.h"
#include "fileops/OpForm.h"
#include "fileops/RenDlg.h"
#include "fileops/frmSplit.h"
#include "common/WinCapture.h"
#include "foldermgr/MCD.h"
#include "foundation/HanForm.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "foundation/TextCodec.h"
#include "panels/MDescMan.h"
#include "framework/TextCompare.h"
#include "panels/MFList.h"
#include "shell/ShellTestUtil.h"

namespace {

// The folders of one run, all below Root; Far is on another drive where one could be mapped.
struct TWorld {
  std::wstring Root, Src, Dst, Out, Bin, Outside, Far;
  std::vector<std::unique_ptr<TFolderLink>> Links;
  HANDLE Held = INVALID_HANDLE_VALUE;  // a source another program holds open
  bool Rewritten = false;              // another program's write during the run went through
  // What another program or the user wrote during the run: path and hash of the new bytes.
  std::vector<std::pair<std::wstring, uint64_t>> Written;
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
  // The hook counts only the calls on paths below the sources.
  bool HookOnSources = false;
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

// The folder manager on the other drive in a form of its own, the drive loaded; null when it
// could not be.
TMCD* OpenFolderManager(TRunner& r, std::unique_ptr<THanForm>& form) {
  form = std::make_unique<THanForm>(nullptr);
  form->SetCaption(L"MCD");
  form->SetBounds(0, 0, 640, 400);
  auto* view = new TMCD(form.get());
  view->SetAlign(alClient);
  view->SetParent(form.get());
  form->Show();
  return view->LoadDrive(r.W->Far.substr(0, 2), L"") ? view : nullptr;
}

// The folder manager: far\\A chosen, a key pressed.
bool RunFolderManager(TRunner& r, WORD key, unsigned shift) {
  std::unique_ptr<THanForm> form;
  if (TMCD* view = OpenFolderManager(r, form)) {
    const int i = view->FindItem(r.W->Far + L"\\A");
    if (i >= 0) {
      view->SetItemIndex(i);
      SendKey(view->Handle(), key, shift);
    }
  }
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

// Another program writes a file during the run: what it wrote is the user's too, and is somewhere
// after the run (its write refused while the program held the file: nothing to find).
using TCheck = std::function<void(const TSnap&, const TSnap&, bool, std::vector<std::wstring>&)>;
TCheck WrittenMeanwhileKept(const TWorld& w, const std::string& bytes, const std::wstring& path, TCheck also = nullptr) {
  const uint64_t fresh = HashBytes(bytes);
  const TWorld* world = &w;  // lives until the check is done
  return [=](const TSnap& before, const TSnap& after, bool success, std::vector<std::wstring>& out) {
    if (also) also(before, after, success, out);
    if (!world->Rewritten) return;
    for (const auto& [p, entry] : after)
      if (!entry.Folder && !entry.Link && entry.Hash == fresh) return;
    out.push_back(L"lost the bytes another program wrote to " + path + L" during the run");
  };
}

// The other program's write: other bytes of the same size, and the last-write time set back to
// what it was, so that name, size and date agree while the bytes differ.
void Rewrite(TWorld& w, const std::wstring& path, const std::string& bytes, int year) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  w.Rewritten = WriteRaw(path, bytes);
  SetWriteTime(path, year);
}

// The folder manager's move of far\\A into far\\B: A chosen, the move mode, B chosen, Enter.
bool RunFolderManagerMove(TRunner& r) {
  std::unique_ptr<THanForm> form;
  if (TMCD* view = OpenFolderManager(r, form)) {
    const int a = view->FindItem(r.W->Far + L"\\A");
    if (a >= 0) {
      view->SetItemIndex(a);
      SendKey(view->Handle(), VK_F4, 0);
      const int b = view->FindItem(r.W->Far + L"\\B");
      if (b >= 0) {
        view->SetItemIndex(b);
        SendKey(view->Handle(), VK_RETURN, 0);
      }
    }
  }
  return false;
}

// The rename of several files by a pattern: every item's extension becomes "bak".
bool RunPatternRename(const std::wstring& folder, const std::vector<std::wstring>& names) {
  auto form = std::make_unique<TRenameForm>(nullptr);
  for (const auto& n : names) {
    WIN32_FIND_DATAW fd;
    if (!FindRaw(folder + L"\\" + n, fd)) continue;
    const size_t dot = n.rfind(L'.');
    form->AddItem(n.substr(0, dot), dot == std::wstring::npos ? L"" : n.substr(dot + 1), false, fd.dwFileAttributes,
                  folder, FileTimeToLocalDateTime(fd.ftLastWriteTime), GetFindDataSize(fd), fd.cAlternateFileName);
  }
  form->StartAdvanced = true;
  form->Show();
  SendMessageW(form->ExtPattern->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"bak"));
  form->UpdatePreview();
  form->StartRename();
  bool all = true;
  for (const auto& n : names) {
    const std::wstring bak = folder + L"\\" + n.substr(0, n.rfind(L'.')) + L".bak";
    WIN32_FIND_DATAW fd;
    all = all && !FindRaw(folder + L"\\" + n, fd) && FindRaw(bak, fd);
  }
  return all;
}

// ---- Archives ----

// Every file entry of an archive by its path inside (folders walked), as the panel lists them:
// two entries of one name in other cases are two lines.
std::vector<std::wstring> ArchiveEntries(const std::wstring& archive) {
  std::vector<std::wstring> out;
  auto tree = OpenArchiveTree(archive);
  if (!tree) return out;
  std::vector<std::wstring> folders{L""};
  while (!folders.empty()) {
    const std::wstring folder = folders.back();
    folders.pop_back();
    ArcInfoRec item;
    if (!tree->OpenFolder(folder, item)) continue;
    while (tree->NextEntry(item)) {
      if (item.Name == L"..") continue;
      const std::wstring path = folder.empty() ? item.Name : folder + L"\\" + item.Name;
      if (item.Attributes & FILE_ATTRIBUTE_DIRECTORY)
        folders.push_back(path);
      else
        out.push_back(path);
    }
  }
  return out;
}

// Every entry of an archive, read back by the engine into a folder outside the run's: its path
// (upper case) and the hash of its bytes. Empty when there is no archive to read; an entry that
// cannot be read is missing.
std::map<std::wstring, uint64_t> ArchiveHashes(uint8_t type, const std::wstring& archive, const std::wstring& check) {
  std::map<std::wstring, uint64_t> out;
  if (GetFileAttributesW(archive.c_str()) == INVALID_FILE_ATTRIBUTES) return out;
  WipeFolder(check);
  MakeFolders(check);
  {
    // A damaged entry's error is the reading's own: passed, the entry missing from the map.
    auto& seam = TMsgBoxSeam::Get();
    const auto saved = seam.OnShown;
    seam.OnShown = [](TMsgDlgForm& box) { box.Press(0); };
    auto c = CreateArchiveControl(type);
    c->ArchiveName = archive;
    c->StorePaths = true;
    c->SetDestFolder(check);
    c->Extract();
    seam.OnShown = saved;
  }
  TSnap snap;
  SnapFolder(check, snap);
  for (const auto& [path, entry] : snap)
    if (!entry.Folder && !entry.Link) out[UpperCase(path.substr(check.size() + 1))] = entry.Hash;
  WipeFolder(check);
  return out;
}

// An archive of the model folder's items, made by the program's own control before the run.
void MakeArchiveOf(uint8_t type, const std::wstring& archive, const std::wstring& folder,
                   const std::vector<std::wstring>& names) {
  auto c = CreateArchiveControl(type);
  c->ArchiveName = archive;
  c->SourceFolder = folder + L"\\";
  c->StorePaths = true;
  if (type == akTar) c->CompressionLevel = 0;  // a plain TAR, under the name given
  TStringList list;
  for (const auto& n : names) {
    WIN32_FIND_DATAW fd;
    const bool isFolder = FindRaw(folder + L"\\" + n, fd) && (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    list.Add(isFolder ? n + L"\\" : n);  // a folder is named with its "\\", as the panel names it
  }
  c->SetFileList(list);
  c->Add();
}

// The files of a model set for the archives: no link, nothing read-only, so that what an
// extraction writes can be held against them file by file. Sizes of their own, so that a file
// found by its bytes is found by nothing else.
void ModelSet(const std::wstring& folder) {
  MakeFolders(folder + L"\\Tree\\Sub");
  WriteRaw(folder + L"\\a.bin", Bytes(200000, 111));
  WriteRaw(folder + L"\\old.txt", Bytes(1234, 112));
  SetWriteTime(folder + L"\\old.txt", 1975);
  WriteRaw(folder + L"\\Tree\\one.txt", Bytes(500, 113));
  WriteRaw(folder + L"\\Tree\\Sub\\two.bin", Bytes(70000, 114));
}
const std::vector<std::wstring> kModelItems = {L"a.bin", L"old.txt", L"Tree"};

// Raw bytes of the archive file changed in place: the same-length text replaced everywhere, or
// one byte flipped in the middle of the stored bytes of a file. False when nothing matched.
bool PatchArchive(const std::wstring& archive, const std::string& from, const std::string& to) {
  std::string bytes = ReadRaw(archive);
  bool any = false;
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
    bytes.replace(at, from.size(), to);
    any = true;
  }
  return any && WriteRaw(archive, bytes);
}
bool DamageEntry(const std::wstring& archive, const std::string& entryBytes) {
  std::string bytes = ReadRaw(archive);
  const size_t mid = entryBytes.size() / 2;
  const size_t at = bytes.find(entryBytes.substr(mid, 64));
  if (at == std::string::npos) return false;
  bytes[at + 10] = static_cast<char>(bytes[at + 10] ^ 0x5A);
  return WriteRaw(archive, bytes);
}

// A path strictly below a folder (letter case aside).
bool Below(const std::wstring& path, const std::wstring& folder) {
  return UpperCase(path).rfind(UpperCase(folder) + L"\\", 0) == 0;
}

using TExtra = std::function<void(const TSnap&, const TSnap&, bool, std::vector<std::wstring>&)>;
TExtra Both(TExtra one, TExtra two) {
  return [one, two](const TSnap& b, const TSnap& a, bool ok, std::vector<std::wstring>& out) {
    if (one) one(b, a, ok, out);
    if (two) two(b, a, ok, out);
  };
}

bool IsPicked(const std::wstring& path, const std::wstring& from, const std::vector<std::wstring>& items) {
  return std::any_of(items.begin(), items.end(), [&](const std::wstring& n) {
    const std::wstring item = UpperCase(from + L"\\" + n);
    return UpperCase(path) == item || UpperCase(path).rfind(item + L"\\", 0) == 0;
  });
}

// Every file of the items before the run that the archive must hold: all of them after a pack
// reported done, and each one a move took away, whatever the run ended with.
TExtra ArchiveHolds(uint8_t type, const std::wstring& archive, const std::wstring& from,
                    const std::vector<std::wstring>& items, const std::wstring& check, bool move,
                    const TWorld* world = nullptr) {
  return [=](const TSnap& before, const TSnap& after, bool success, std::vector<std::wstring>& out) {
    std::map<std::wstring, uint64_t> held;
    bool read = false;
    for (const auto& [path, entry] : before) {
      if (entry.Folder || entry.Link || !IsPicked(path, from, items)) continue;
      const bool gone = after.find(path) == after.end();
      if (!(move && gone) && !success) continue;
      if (!read) {
        held = ArchiveHashes(type, archive, check);
        read = true;
      }
      const auto h = held.find(UpperCase(path.substr(from.size() + 1)));
      // A source another program rewrote during the run may be packed with its new bytes.
      const bool fresh = world && h != held.end() &&
                         std::any_of(world->Written.begin(), world->Written.end(),
                                     [&](const auto& wr) { return wr.first == path && wr.second == h->second; });
      if (!fresh && (h == held.end() || h->second != entry.Hash))
        out.push_back(std::wstring(gone ? L"took " : L"reported done but ") + path +
                      (h == held.end() ? L" without its entry in " : L" with other bytes in ") + archive);
    }
  };
}

// The entries of the model as the archive had them: each one still in the archive with its
// bytes, or (moved out) at the target with them. damaged: an entry whose bytes were flipped,
// which must stay in the archive, listed; twins: the archive is to stay as it was.
TExtra EntriesKept(uint8_t type, const std::wstring& archive, const std::wstring& model, const std::wstring& target,
                   const std::wstring& check, const std::wstring& damaged) {
  return [=](const TSnap& before, const TSnap& after, bool, std::vector<std::wstring>& out) {
    const auto held = ArchiveHashes(type, archive, check);
    for (const auto& [path, entry] : before) {
      if (entry.Folder || entry.Link || !Below(path, model)) continue;
      const std::wstring inner = path.substr(model.size() + 1);
      if (!damaged.empty() && UpperCase(inner) == UpperCase(damaged)) continue;
      if (auto h = held.find(UpperCase(inner)); h != held.end() && h->second == entry.Hash) continue;
      auto t = after.find(target + L"\\" + inner);
      if (t != after.end() && !t->second.Folder && t->second.Hash == entry.Hash) continue;
      out.push_back(L"took the entry " + inner + L" out of " + archive + L" without its bytes at " + target);
    }
    if (!damaged.empty()) {
      const auto names = ArchiveEntries(archive);
      if (std::none_of(names.begin(), names.end(), [&](const std::wstring& n) { return UpperCase(n) == UpperCase(damaged); }))
        out.push_back(L"took the damaged entry " + damaged + L" out of " + archive);
    }
  };
}

// Another program's new bytes (same size and date, written during the run) are somewhere on
// disk or in the archive afterwards.
TExtra WrittenKept(uint8_t type, const std::wstring& archive, const std::wstring& check, const TWorld* world) {
  return [=](const TSnap&, const TSnap& after, bool, std::vector<std::wstring>& out) {
    if (world->Written.empty()) return;
    std::map<std::wstring, uint64_t> held;
    bool read = false;
    for (const auto& [path, hash] : world->Written) {
      if (std::any_of(after.begin(), after.end(), [&](const auto& a) { return !a.second.Folder && a.second.Hash == hash; }))
        continue;
      if (!read) {
        held = ArchiveHashes(type, archive, check);
        read = true;
      }
      if (std::any_of(held.begin(), held.end(), [&](const auto& h) { return h.second == hash; })) continue;
      out.push_back(L"lost the bytes written to " + path + L" during the run");
    }
  };
}

// The pack and the move into an archive, as the command runs them: the options dialog (its move
// box ticked for a move) confirmed with the archive's full name, the progress window run.
bool RunPack(const std::wstring& archive, const std::wstring& from, const std::vector<std::wstring>& names, bool move) {
  std::wstring list, name = archive;
  int folders = 0, files = 0;
  for (const auto& n : names) {
    WIN32_FIND_DATAW fd;
    const bool folder = FindRaw(from + L"\\" + n, fd) && (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    list += n + (folder ? L"\\" : L"") + L"\r\n";
    ++(folder ? folders : files);
  }
  // A TAR stays a plain one: the method "store" (any other compresses it by gzip, another name).
  ArcDialogShown = [](THanForm& dlg) {
    auto& add = dynamic_cast<TAddForm&>(dlg);
    if (AddTypeCode(add.TypeIndex()) == akTar) arcdlg::SetItemIndex(add.ArcModeCombo, 4);
    PostMessageW(add.OkBtn->Handle(), BM_CLICK, 0, 0);
  };
  bool f1 = false, f2 = false;
  const bool ok = AddToArchive(nullptr, name, folders, files, list, true, from, false, move ? 0x20 : 0, f1, f2);
  ArcDialogShown = nullptr;
  return ok;
}

// Extraction of an archive file picked in a folder, as the extract command runs it without its
// dialog, paths kept, into the target.
bool RunExtract(const std::wstring& folder, const std::wstring& archiveFile, const std::wstring& to) {
  std::wstring result = to;
  bool chooser = false, changed = false;
  Options.AutoSelectInDual = 2;  // into the other panel's folder (result), asking nothing
  // True from the call says it ran; how it ended is the outcome's.
  TExtractOutcome outcome;
  return ExtractArchives(nullptr, folder, result, false, false, chooser, changed, archiveFile, efNoDialog | efKeepPaths,
                         L"", L"", 0, 0, -1, -1, L"", &outcome) &&
         outcome.Code == 0;
}

// A panel's list standing inside an archive at its top, the items whose names pick takes chosen.
std::unique_ptr<TMFList> ListInArchive(const std::wstring& archive, const std::function<bool(const std::wstring&)>& pick) {
  auto list = std::make_unique<TMFList>(1);
  list->OpenArcTree = [](const std::wstring& f) -> std::unique_ptr<TArcFolderSource> { return OpenArchiveTree(f); };
  if (!list->OpenArchive(archive)) return nullptr;
  for (int i = 0; i < list->Count(); ++i) {
    const std::wstring n = list->ItemName(i);
    if (n == L".." || !pick(n)) continue;
    list->ItemIndex = i;
    list->SetSelected(i, true);
  }
  return list;
}

// F6 in an archive view: the chosen entries moved out into the target.
bool RunMoveOut(const std::wstring& archive, const std::function<bool(const std::wstring&)>& pick,
                const std::wstring& to) {
  auto list = ListInArchive(archive, pick);
  return list && CopyEntriesOut(nullptr, *list, to, true);
}

struct TArcKindRow {
  uint8_t Type;
  const wchar_t* Ext;
  bool Twins, Damage;  // case twins and a flipped entry can be made in this format's bytes
};

void ArchiveScenarios(std::vector<TScenario>& s) {
  const TArcKindRow kinds[] = {{akZip, L"zip", true, true}, {akTar, L"tar", false, false}, {akCab, L"cab", true, true}};
  for (const auto& k : kinds) {
    const uint8_t type = k.Type;
    const std::wstring ext = k.Ext;
    auto name = [&](const wchar_t* what) {
      static std::list<std::wstring> names;  // the table keeps pointers: they never move
      names.push_back(ext + L" " + what);
      return names.back().c_str();
    };
    // Pack: the sources stay as they are; a pack reported done holds every byte of them.
    s.push_back({name(L"pack"), snAll, fmAll, L"", false,
                 [type, ext](TWorld& w) {
                   ModelSet(w.Src);
                   TExpect e;
                   e.Places = {w.Dst};
                   e.Untouched = {w.Outside, w.Src};
                   e.Extra = ArchiveHolds(type, w.Dst + L"\\p." + ext, w.Src, kModelItems, w.Root + L"\\check", false);
                   return e;
                 },
                 [ext](TRunner& r) { return RunPack(r.W->Dst + L"\\p." + ext, r.W->Src, kModelItems, false); },
                 ckKinds, 0, nullptr});
    // Move into, a folder with a sub-folder among the items: a source goes only with its bytes
    // in the archive, a picked folder only once it is empty; what was not picked stays.
    for (const bool changing : {false, true})
      s.push_back({name(changing ? L"move into of a changing source" : L"move into"), snAll, fmAll, L"", false,
                   [type, ext](TWorld& w) {
                     ModelSet(w.Src);
                     WriteRaw(w.Src + L"\\stay.txt", Bytes(333, 115));
                     TExpect e;
                     for (const auto& n : kModelItems) e.ForGood.push_back(w.Src + L"\\" + n);
                     e.Places = {w.Dst};
                     e.Untouched = {w.Outside};
                     const std::wstring arc = w.Dst + L"\\p." + ext, check = w.Root + L"\\check";
                     e.Extra = Both(ArchiveHolds(type, arc, w.Src, kModelItems, check, true, &w),
                                    WrittenKept(type, arc, check, &w));
                     return e;
                   },
                   [ext](TRunner& r) { return RunPack(r.W->Dst + L"\\p." + ext, r.W->Src, kModelItems, true); },
                   changing ? ckRemove : ckKinds, 1,
                   // Another program rewrites every source still there just before the first
                   // delete: the same sizes and dates, other bytes.
                   changing ? std::function<void(TWorld&)>([](TWorld& w) {
                     int seed = 150;
                     for (const wchar_t* n : {L"a.bin", L"old.txt", L"Tree\\one.txt", L"Tree\\Sub\\two.bin"}) {
                       const std::wstring path = w.Src + L"\\" + n;
                       WIN32_FILE_ATTRIBUTE_DATA data;
                       ++seed;
                       if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) continue;
                       const std::string fresh = Bytes(data.nFileSizeLow, seed);
                       if (!WriteRaw(path, fresh)) continue;
                       HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, OPEN_EXISTING, 0, nullptr);
                       if (h != INVALID_HANDLE_VALUE) {
                         ::SetFileTime(h, nullptr, nullptr, &data.ftLastWriteTime);
                         CloseHandle(h);
                       }
                       w.Written.emplace_back(path, HashBytes(fresh));
                     }
                   })
                            : nullptr,
                   changing});
    // An archive among its own sources: updated with itself picked too, it keeps every entry it
    // had whatever the run ended with, and is never packed into itself.
    s.push_back({name(L"update with itself"), snAll, fmAll, L"", false,
                 [type, ext](TWorld& w) {
                   const std::wstring model = w.Root + L"\\model", arc = w.Src + L"\\p." + ext,
                                      check = w.Root + L"\\check";
                   ModelSet(model);
                   MakeArchiveOf(type, arc, model, kModelItems);
                   WriteRaw(w.Src + L"\\n1.txt", Bytes(3000, 131));
                   WriteRaw(w.Src + L"\\n2.bin", Bytes(40000, 132));
                   TExpect e;
                   e.ForGood = {arc};  // rewritten: its entries are checked below
                   e.Places = {w.Src};
                   e.Untouched = {w.Outside, model};
                   e.Extra = Both(ArchiveHolds(type, arc, w.Src, {L"n1.txt", L"n2.bin"}, check, false),
                                  [=](const TSnap& before, const TSnap&, bool, std::vector<std::wstring>& out) {
                                    const auto held = ArchiveHashes(type, arc, check);
                                    for (const auto& [path, entry] : before) {
                                      if (entry.Folder || entry.Link || !Below(path, model)) continue;
                                      const auto h = held.find(UpperCase(path.substr(model.size() + 1)));
                                      if (h == held.end() || h->second != entry.Hash)
                                        out.push_back(L"lost the entry " + path.substr(model.size() + 1) + L" of " + arc);
                                    }
                                    if (held.count(UpperCase(L"p." + ext))) out.push_back(L"packed " + arc + L" into itself");
                                  });
                   return e;
                 },
                 [ext](TRunner& r) {
                   return RunPack(r.W->Src + L"\\p." + ext, r.W->Src, {L"n1.txt", L"n2.bin", L"p." + ext}, false);
                 },
                 ckKinds, 0, nullptr});
    // Extract, and extract over files of the same names, sizes and dates with other bytes: each
    // target holds its old bytes, nothing, or the entry's; the archive stays as it was. Moved
    // out (F6): an entry leaves the archive only with its bytes at the target. A damaged entry
    // is never reported done and never leaves the archive; case twins: the first's bytes come
    // out and neither leaves.
    enum { xPlain, xOver, xDamaged, xTwins };
    for (const bool move : {false, true})
      for (const int input : {xPlain, xOver, xDamaged, xTwins}) {
        if ((input == xDamaged && !k.Damage) || (input == xTwins && !k.Twins) || (move && input == xOver)) continue;
        const wchar_t* names[2][4] = {{L"extract", L"extract over", L"extract of a damaged entry", L"extract of case twins"},
                                      {L"move out", L"", L"move out of a damaged entry", L"move out of case twins"}};
        s.push_back(
            {name(names[move][input]), snAll, fmAll, L"", false,
             [type, ext, input, move](TWorld& w) {
               const std::wstring model = w.Root + L"\\model", arc = w.Src + L"\\p." + ext, check = w.Root + L"\\check";
               std::vector<std::wstring> items = kModelItems;
               ModelSet(model);
               if (input == xTwins) {
                 // "A.txt" and "b.txt" packed, the second renamed "a.txt" in the archive's bytes.
                 WriteRaw(model + L"\\A.txt", Bytes(900, 116));
                 WriteRaw(model + L"\\b.txt", Bytes(901, 117));
                 items.push_back(L"A.txt");
                 items.push_back(L"b.txt");
               }
               MakeArchiveOf(type, arc, model, items);
               std::wstring damaged;
               TExpect e;
               // An entry that fails part way (damaged, or its archive unreadable from some
               // point on) may leave the part it got where nothing stood, named in the error box,
               // as a damaged entry's output is kept; never over a file that was there.
               e.MayBeDamaged = {w.Out};
               if (input == xTwins) {
                 PatchArchive(arc, "b.txt", "a.txt");
                 DeleteFileW((model + L"\\b.txt").c_str());
                 items.pop_back();
               }
               if (input == xDamaged) {
                 damaged = L"Tree\\Sub\\two.bin";
                 if (!DamageEntry(arc, Bytes(70000, 114)))
                   e.Extra = [](const TSnap&, const TSnap&, bool, std::vector<std::wstring>& out) {
                     out.push_back(L"the fixture found no stored bytes of the entry to damage");
                   };
               }
               if (input == xOver) {
                 MakeFolders(w.Out + L"\\Tree");
                 WriteRaw(w.Out + L"\\a.bin", Bytes(200000, 121));
                 WriteRaw(w.Out + L"\\Tree\\one.txt", Bytes(500, 122));
                 WriteRaw(w.Out + L"\\Tree\\mine.txt", Bytes(600, 123));
               }
               // Moved out, the twins alone are chosen.
               e.Copies = Pairs(model, w.Out, move && input == xTwins ? std::vector<std::wstring>{L"A.txt"} : items);
               e.Places = {w.Out};
               e.Untouched = {w.Outside, model};
               if (!move || input == xTwins) e.Untouched.push_back(w.Src);
               else e.ForGood = {arc};  // rewritten without what went: its entries are checked
               if (move && input != xTwins) e.Extra = Both(e.Extra, EntriesKept(type, arc, model, w.Out, check, damaged));
               if (input == xTwins) {
                 // The second twin's bytes never replace the first's.
                 const std::wstring out = w.Out + L"\\A.txt";
                 const uint64_t second = HashBytes(Bytes(901, 117));
                 e.Extra = Both(e.Extra, [out, second](const TSnap&, const TSnap& after, bool, std::vector<std::wstring>& v) {
                   auto a = after.find(out);
                   if (a == after.end()) a = after.find(out.substr(0, out.size() - 5) + L"a.txt");
                   if (a != after.end() && a->second.Hash == second) v.push_back(L"the second of two case twins replaced the first at " + out);
                 });
               }
               return e;
             },
             [ext, move, input](TRunner& r) {
               if (!move) return RunExtract(r.W->Src, L"p." + ext, r.W->Out);
               // The twins alone, or every entry.
               const bool twins = input == xTwins;
               return RunMoveOut(r.W->Src + L"\\p." + ext,
                                 [twins](const std::wstring& n) { return !twins || UpperCase(n) == L"A.TXT"; }, r.W->Out);
             },
             ckKinds, 0, nullptr});
      }
    // An edited copy of an entry put back: the program that got the copy writes new bytes to it;
    // at the end they are in the archive, or the copy is kept where the user is told.
    s.push_back({name(L"edited copy put back"), snAll, fmAll, L"", false,
                 [type, ext](TWorld& w) {
                   const std::wstring model = w.Root + L"\\model", arc = w.Src + L"\\p." + ext,
                                      check = w.Root + L"\\check";
                   ModelSet(model);
                   MakeArchiveOf(type, arc, model, kModelItems);
                   WorkFolder = w.Root + L"\\scratch\\";
                   PersonalFolder = w.Root + L"\\docs\\";
                   TExpect e;
                   e.ForGood = {arc};
                   e.Untouched = {w.Outside, model};
                   const TWorld* world = &w;
                   e.Extra = Both(WrittenKept(type, arc, check, world),
                                  [=](const TSnap& before, const TSnap&, bool, std::vector<std::wstring>& out) {
                                    const auto held = ArchiveHashes(type, arc, check);
                                    for (const auto& [path, entry] : before) {
                                      if (entry.Folder || entry.Link || !Below(path, model)) continue;
                                      const std::wstring inner = path.substr(model.size() + 1);
                                      const auto h = held.find(UpperCase(inner));
                                      const bool edited = UpperCase(inner) == L"OLD.TXT" && !world->Written.empty() &&
                                                          h != held.end() && h->second == world->Written[0].second;
                                      if (!edited && (h == held.end() || h->second != entry.Hash))
                                        out.push_back(L"lost the entry " + inner + L" of " + arc);
                                    }
                                  });
                   return e;
                 },
                 [ext](TRunner& r) {
                   auto list = ListInArchive(r.W->Src + L"\\p." + ext, [](const std::wstring& n) { return n == L"old.txt"; });
                   if (!list) return false;
                   std::wstring copy;
                   if (!ExtractEntryCopy(nullptr, *list, list->ItemIndex, copy)) return false;
                   const std::string edited = Bytes(1500, 141);
                   if (!WriteRaw(copy, edited)) return false;
                   r.W->Written.emplace_back(copy, HashBytes(edited));
                   SettleEntryCopies(nullptr, nullptr);
                   return true;
                 },
                 ckKinds, 0, nullptr});
  }
  // Add to a TAR held in a GZIP file: the entries it held stay with their bytes whatever the run
  // ended with, and the new files are in it when the add says done.
  s.push_back({L"tgz add", snAll, fmAll, L"", false,
               [](TWorld& w) {
                 const std::wstring model = w.Root + L"\\model", arc = w.Dst + L"\\p.tgz", check = w.Root + L"\\check";
                 ModelSet(model);
                 MakeArchiveOf(akTar, arc, model, kModelItems);  // packed by gzip, by its name
                 WriteRaw(w.Src + L"\\n1.txt", Bytes(3000, 151));
                 WriteRaw(w.Src + L"\\n2.bin", Bytes(40000, 152));
                 TExpect e;
                 e.ForGood = {arc};  // rewritten: its entries are checked below
                 e.Places = {w.Dst};
                 e.Untouched = {w.Outside, w.Src, model};
                 e.Extra = Both(ArchiveHolds(akGz, arc, w.Src, {L"n1.txt", L"n2.bin"}, check, false),
                                [=](const TSnap& before, const TSnap&, bool, std::vector<std::wstring>& out) {
                                  const auto held = ArchiveHashes(akGz, arc, check);
                                  for (const auto& [path, entry] : before) {
                                    if (entry.Folder || entry.Link || !Below(path, model)) continue;
                                    const auto h = held.find(UpperCase(path.substr(model.size() + 1)));
                                    if (h == held.end() || h->second != entry.Hash)
                                      out.push_back(L"lost the entry " + path.substr(model.size() + 1) + L" of " + arc);
                                  }
                                });
                 return e;
               },
               [](TRunner& r) { return RunPack(r.W->Dst + L"\\p.tgz", r.W->Src, {L"n1.txt", L"n2.bin"}, false); },
               ckKinds, 0, nullptr});
}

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
  // Another program rewrites a source after it was copied, just before the first delete of the
  // move: same name, size and date, other bytes. Its new bytes are the user's too, never lost.
  s.push_back({L"move of a changing source", snAll, fmAll, L"", true,
               [](TWorld& w) {
                 SourceSet(w, w.Src);
                 SetWriteTime(w.Src + L"\\a.bin", 2020);
                 TExpect e;
                 e.Moves = Pairs(w.Src, w.Far, {L"old.txt", L"ro.txt", L"Tree"});  // a.bin: below
                 // The other program's write takes a.bin's old bytes: they are its to take.
                 e.ForGood = {w.Src + L"\\a.bin", w.Src + L"\\DESCRIPT.ION", w.Far + L"\\DESCRIPT.ION"};
                 e.Places = {w.Far};
                 e.Untouched = {w.Outside};
                 e.Extra = WrittenMeanwhileKept(w, Bytes(300000, 7), w.Src + L"\\a.bin");
                 return e;
               },
               [](TRunner& r) { return RunCopy(r, false, r.W->Src, r.W->Far, kItems); }, ckRemove, 1,
               [](TWorld& w) { Rewrite(w, w.Src + L"\\a.bin", Bytes(300000, 7), 2020); }});
  // Case twins made by another system (Twin.txt and twin.txt side by side on the host), moved
  // across drives together: one name on the target takes both, and neither's bytes may go.
  s.push_back({L"move of case twins", snAll, fmAll, L"", true,
               [](TWorld& w) {
                 WriteRaw(w.Src + L"\\Twin.txt", Bytes(5000, 160));
                 WriteRaw(w.Src + L"\\other.tmp", Bytes(5000, 161));
                 SetWriteTime(w.Src + L"\\Twin.txt", 2017);
                 SetWriteTime(w.Src + L"\\other.tmp", 2017);
                 RunHost("mv " + ShellQuote(HostPath(w.Src + L"\\other.tmp")) + " " +
                         ShellQuote(HostPath(w.Src) + "/twin.txt"));
                 // Which twin the target's one name ends up with is the run's to say: each one's
                 // bytes are where they were or on the target.
                 TExpect e;
                 e.Places = {w.Far};
                 e.Untouched = {w.Outside};
                 return e;
               },
               [](TRunner& r) { return RunCopy(r, false, r.W->Src, r.W->Far, {L"Twin.txt", L"twin.txt"}); }});
  // A symbolic link to a file outside (made by the stand-in: the platform here makes none) moved
  // across drives among the items: the link may go, the file it leads to never.
  s.push_back({L"move of a file link", snAll, fmAll, L"", true,
               [](TWorld& w) {
                 SourceSet(w, w.Src);
                 WriteRaw(w.Src + L"\\lnk.bin", "");
                 TExpect e;
                 e.Moves = Pairs(w.Src, w.Far, kItems);
                 e.Places = {w.Far};
                 e.Untouched = {w.Outside};
                 e.ForGood = {w.Src + L"\\lnk.bin", w.Src + L"\\DESCRIPT.ION", w.Far + L"\\DESCRIPT.ION"};
                 return e;
               },
               [](TRunner& r) {
                 TFileLinkStandIn link(r.W->Src + L"\\lnk.bin", r.W->Outside + L"\\keep.txt");
                 auto items = kItems;
                 items.push_back(L"lnk.bin");
                 return RunCopy(r, false, r.W->Src, r.W->Far, items);
               }});
  // Folders that are case twins (Box and box on the host), moved across drives together with
  // every folder replacement allowed: the second lands on the folder the first was moved into,
  // whose sources are gone, and a file of the same name is in both.
  s.push_back({L"move of case twin folders", snAll, fmReplaceAll, L"", true,
               [](TWorld& w) {
                 MakeFolders(w.Src + L"\\Box\\Deep");
                 WriteRaw(w.Src + L"\\Box\\a.txt", Bytes(3000, 170));
                 WriteRaw(w.Src + L"\\Box\\Deep\\d.txt", Bytes(2000, 171));
                 MakeFolders(w.Src + L"\\other");
                 WriteRaw(w.Src + L"\\other\\a.txt", Bytes(3000, 172));
                 WriteRaw(w.Src + L"\\other\\b.txt", Bytes(1000, 173));
                 RunHost("mv " + ShellQuote(HostPath(w.Src + L"\\other")) + " " + ShellQuote(HostPath(w.Src) + "/box"));
                 TExpect e;
                 e.Places = {w.Far};
                 e.Untouched = {w.Outside};
                 return e;
               },
               [](TRunner& r) { return RunCopy(r, false, r.W->Src, r.W->Far, {L"Box", L"box"}); }});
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
  // The same for the split with the source deleted: the source is rewritten just before its
  // delete with other bytes of its size and date.
  s.push_back({L"split of a changing source", snAll, fmAll, L"", false,
               [](TWorld& w) {
                 WriteRaw(w.Src + L"\\big.dat", Bytes(500000, 81));
                 SetWriteTime(w.Src + L"\\big.dat", 2020);
                 Options.SplitSrcRemove = true;
                 Options.SplitMakeBat = false;
                 TExpect e;
                 e.ForGood = {w.Src + L"\\big.dat"};  // checked through the pieces and below
                 e.Untouched = {w.Outside};
                 e.Extra = WrittenMeanwhileKept(w, Bytes(500000, 82), w.Src + L"\\big.dat");
                 return e;
               },
               [](TRunner& r) { return RunSplit(&r, smSplit, r.W->Src + L"\\big.dat", r.W->Dst + L"\\big.001", 200000); },
               ckRemove, 1, [](TWorld& w) { Rewrite(w, w.Src + L"\\big.dat", Bytes(500000, 82), 2020); }});
  // Split with the source deleted, the source a link to a file outside: the link may go, the
  // file it leads to never.
  s.push_back({L"split of a file link", snAll, fmAll, L"", false,
               [](TWorld& w) {
                 WriteRaw(w.Src + L"\\lnk.dat", "");
                 Options.SplitSrcRemove = true;
                 Options.SplitMakeBat = false;
                 TExpect e;
                 e.ForGood = {w.Src + L"\\lnk.dat"};
                 e.Untouched = {w.Outside};
                 return e;
               },
               [](TRunner& r) {
                 TFileLinkStandIn link(r.W->Src + L"\\lnk.dat", r.W->Outside + L"\\keep.txt");
                 return RunSplit(&r, smSplit, r.W->Src + L"\\lnk.dat", r.W->Dst + L"\\lnk.001", 100);
               }});
  // Attributes of a folder and every file below it (a read-only and a hidden one among them, a
  // folder link that is not entered): no byte moves or goes, nothing is made, and nothing outside
  // changes, its attributes neither.
  s.push_back({L"attributes", snAll, fmAll, L"", false,
               [](TWorld& w) {
                 SourceSet(w, w.Src);
                 SetFileAttributesW((w.Src + L"\\Tree\\one.txt").c_str(), FILE_ATTRIBUTE_READONLY);
                 SetFileAttributesW((w.Src + L"\\Tree\\Sub\\two.bin").c_str(), FILE_ATTRIBUTE_HIDDEN);
                 TExpect e;
                 e.Untouched = {w.Outside};
                 const std::wstring inner = w.Outside + L"\\linked\\inner.txt", src = w.Src;
                 const DWORD innerAttr = GetFileAttributesW(inner.c_str());
                 e.Extra = [=](const TSnap& before, const TSnap& after, bool, std::vector<std::wstring>& out) {
                   for (const auto& [path, entry] : after)
                     if (!before.count(path)) out.push_back(L"made " + path);
                   if (GetFileAttributesW(inner.c_str()) != innerAttr)
                     out.push_back(L"changed the attributes of " + inner + L" through a folder link");
                 };
                 return e;
               },
               [](TRunner& r) {
                 return ChangeFolderAttributes(r.W->Src + L"\\Tree", [](TAttrForm& form) {
                   TAttrForm::SetCheckState(form.SubFolderCheck, BST_CHECKED);
                   TAttrForm::SetCheckState(form.NewBox[1], BST_UNCHECKED);  // read-only off
                   TAttrForm::SetCheckState(form.NewBox[2], BST_CHECKED);    // hidden on
                   PostMessageW(form.ChangeBtn->Handle(), BM_CLICK, 0, 0);
                 });
               }});
  // Rename by a pattern (every extension to "bak"): one new name meets a file that is there with
  // the same size and date and other bytes, one item is read-only, one is held open by another
  // program. Each file keeps its bytes under its old name or its new one; the one that was in
  // the way stays; descriptions follow their files.
  s.push_back({L"pattern rename", snAll, fmAll, L"", false,
               [](TWorld& w) {
                 for (int i = 0; i < 4; ++i)
                   WriteRaw(w.Src + L"\\" + std::wstring(1, static_cast<wchar_t>(L'a' + i)) + L".txt", Bytes(900, 140 + i));
                 WriteRaw(w.Src + L"\\a.bak", Bytes(900, 150));
                 SetWriteTime(w.Src + L"\\a.txt", 2019);
                 SetWriteTime(w.Src + L"\\a.bak", 2019);
                 SetFileAttributesW((w.Src + L"\\c.txt").c_str(), FILE_ATTRIBUTE_READONLY);
                 w.Held = CreateFileW((w.Src + L"\\d.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
                 WriteRaw(w.Src + L"\\DESCRIPT.ION", "a.txt about a\r\nb.txt about b\r\nd.txt about d\r\n");
                 // a.txt has no move: a move's target may take the source's bytes in place of its
                 // own, and a.bak is no target of this run, only in its way.
                 TExpect e;
                 for (const wchar_t* n : {L"b", L"c", L"d"})
                   e.Moves.push_back({w.Src + L"\\" + n + L".txt", w.Src + L"\\" + n + L".bak"});
                 e.ForGood = {w.Src + L"\\DESCRIPT.ION"};
                 e.Places = {w.Src};  // every name of the folder; the bytes that were in a.bak's place too
                 e.Untouched = {w.Outside};
                 e.Extra = DescriptionsKept(w.Src, {"about a", "about b", "about d"}, {w.Src + L"\\DESCRIPT.ION"});
                 return e;
               },
               [](TRunner& r) { return RunPatternRename(r.W->Src, {L"a.txt", L"b.txt", L"c.txt", L"d.txt"}); }});
  // Editing a description: the description file (read-only and hidden, as another program left
  // it) is written beside and swapped in; every other description stays, nothing else changes.
  s.push_back({L"description edit", snAll, fmAll, L"", false,
               [](TWorld& w) {
                 SourceSet(w, w.Src);
                 SetFileAttributesW((w.Src + L"\\DESCRIPT.ION").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
                 TExpect e;
                 e.ForGood = {w.Src + L"\\DESCRIPT.ION"};
                 e.Untouched = {w.Outside, w.Src + L"\\Tree"};
                 const auto kept = DescriptionsKept(w.Src, {"about a", "about the tree"}, {w.Src + L"\\DESCRIPT.ION"});
                 const std::wstring file = w.Src + L"\\DESCRIPT.ION";
                 e.Extra = [=](const TSnap& before, const TSnap& after, bool success, std::vector<std::wstring>& out) {
                   kept(before, after, success, out);
                   const std::string now = ReadRaw(file);
                   if (now.find("about old") == std::string::npos && now.find("edited old") == std::string::npos)
                     out.push_back(L"lost the description of old.txt, old and new");
                   if (success && now.find("edited old") == std::string::npos)
                     out.push_back(L"reported the edit done but " + file + L" lacks it");
                 };
                 return e;
               },
               [](TRunner& r) {
                 THanDescMan descs(r.W->Src + L"\\");
                 descs.SetDescription(L"old.txt", L"", L"edited old");
                 return descs.Modified && descs.Save();
               }});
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
  // A new folder, and a delete: what was not chosen stays as it was.
  const struct {
    const wchar_t* Name;
    const wchar_t* Input;
    WORD Key;
  } manager[] = {{L"folder manager new", L"new", VK_F7}, {L"folder manager delete", L"", VK_DELETE}};
  for (const auto& m : manager) {
    const WORD key = m.Key;
    s.push_back({m.Name, snAll, fmAll, m.Input, true,
                 [](TWorld& w) {
                   FolderManagerSet(w);
                   TExpect e;
                   e.Untouched = {w.Outside, w.Src, w.Far + L"\\B"};
                   return e;
                 },
                 [key](TRunner& r) { return RunFolderManager(r, key, 0); }});
  }
  // The folder manager's move of a folder into another that has a folder of its name with a
  // file of the same name, size and date and other bytes (replaced, as the answers say).
  s.push_back({L"folder manager move", snAll, fmAll, L"", true,
               [](TWorld& w) {
                 FolderManagerSet(w);
                 MakeFolders(w.Far + L"\\B\\A");
                 WriteRaw(w.Far + L"\\B\\A\\f.txt", Bytes(2000, 104));
                 SetWriteTime(w.Far + L"\\A\\f.txt", 2018);
                 SetWriteTime(w.Far + L"\\B\\A\\f.txt", 2018);
                 TExpect e;
                 e.Moves = {{w.Far + L"\\A", w.Far + L"\\B\\A"}};
                 e.Places = {w.Far + L"\\B"};
                 e.Untouched = {w.Outside, w.Src};
                 return e;
               },
               [](TRunner& r) { return RunFolderManagerMove(r); }});
  ArchiveScenarios(s);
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
    WorkFolder = FSavedWork;
    PersonalFolder = FSavedPersonal;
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
      if (s.Hook) files.SetHook(s.HookKind, s.HookIndex, [&s, &w] { s.Hook(w); }, s.HookOnSources ? w.Src : L"");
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
  std::wstring FSavedProgram, FSavedWork = WorkFolder, FSavedPersonal = PersonalFolder;
  const std::function<bool(const std::wstring&)> FSavedBinTakes = TDeleteForm::BinTakes;
  double FPhase[4] = {};
  double FClear = 0;  // seconds: removing the runs' folders
  int FWorldCount = 0;
  std::vector<std::wstring> FLastMessages;
  std::wstring FFiredAt;  // the call the last run failed  // the boxes of the last run  // seconds: making the files, the record, the run, the check
};

// The bounded set: about this many fault runs over all scenarios, whatever their number, so that
// rows added to the table make the runs of each thinner, not the whole check longer.
constexpr int kBoundedRuns = 1150;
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
    if (!FDrive) {
      // Shards of the check run at once: each maps its drive from a letter of its own on.
      const int shard = std::atoi(std::getenv("GTEST_SHARD_INDEX") ? std::getenv("GTEST_SHARD_INDEX") : "0");
      FDrive = std::make_unique<TMappedDrive>(L"CONSERVE", "c0115e27", DRIVE_FIXED, static_cast<wchar_t>(L'Q' + 3 * shard));
    }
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

// The oracle's reading of an archive, held against the host's own tools' where they exist: each
// format as the program packs it, read back both ways, entry by entry.
TEST(ConservationArchives, TheEngineReadsBackWhatTheHostsToolReads) {
  TTempDir work, program;
  struct TProgramFolder {
    std::wstring Saved = ProgramFolder;
    ~TProgramFolder() { SetProgramFolder(Saved); }
  } restore;
  SetProgramFolder(program.Path());
  const std::wstring model = work.Path() + L"\\model";
  ModelSet(model);
  const struct {
    uint8_t Type;
    const wchar_t* Ext;
    const char* Tool;  // %A the archive, %D the folder to fill
  } kinds[] = {{akZip, L"zip", "unzip -q %A -d %D"}, {akTar, L"tar", "tar -xf %A -C %D"},
               {akCab, L"cab", "cabextract -q -d %D %A"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(WideToUtf8(k.Ext));
    const std::wstring arc = work.Path() + L"\\p." + k.Ext, host = work.Path() + L"\\host";
    ASSERT_TRUE(RunPack(arc, model, kModelItems, false));
    const auto engine = ArchiveHashes(k.Type, arc, work.Path() + L"\\check");
    EXPECT_EQ(engine.size(), 4u);
    if (HostPath(arc).empty()) continue;
    MakeFolders(host);
    std::string cmd = k.Tool;
    cmd.replace(cmd.find("%A"), 2, ShellQuote(HostPath(arc)));
    cmd.replace(cmd.find("%D"), 2, ShellQuote(HostPath(host)));
    ASSERT_EQ(RunHost(cmd), 0);
    TSnap snap;
    SnapFolder(host, snap);
    std::map<std::wstring, uint64_t> tool;
    for (const auto& [path, entry] : snap)
      if (!entry.Folder) tool[UpperCase(path.substr(host.size() + 1))] = entry.Hash;
    EXPECT_EQ(tool, engine);
    TSnap original;
    SnapFolder(model, original);
    for (const auto& [path, entry] : original)
      if (!entry.Folder) {
        EXPECT_EQ(tool[UpperCase(path.substr(model.size() + 1))], entry.Hash) << WideToUtf8(path);
      }
    WipeFolder(host);
  }
}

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

