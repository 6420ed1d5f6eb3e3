// The file commands inside an archive view, from a real main form with two panels: copy and move
// take the chosen entries out into the other panel's folder, a copy from a folder goes into the
// archive beside it, and whatever opens an entry (Enter, user programs, run with parameters)
// gets a copy extracted into the scratch folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "arclayer/LibFixtures.h"
#include "archive/layer/AddODlg.h"
#include "archive/layer/ArcDlg.h"
#include "archive/layer/ArcCommands.h"
#include "archive/layer/ArcCtrl.h"
#include "archive/layer/ArcTree.h"
#include "common/FormFixture.h"
#include "common/MenuKeys.h"
#include "common/RawTar.h"
#include "common/TestUtil.h"
#include "common/WinCapture.h"
#include "engine/HostDir.h"
#include "foundation/ExtDef.h"
#include "foundation/FileIO.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "foundation/ToolBtn.h"
#include "foundation/WaitDlg.h"
#include "fileops/frmTgt.h"
#include "framework/TextCompare.h"
#include "mainwin/CmdLine.h"
#include "mainwin/DockBar.h"
#include "mainwin/FilePanel.h"
#include "mainwin/Main.h"
#include "panels/Commands.h"
#include "panels/FileWin.h"
#include "panels/HanFileBox.h"
#include "panels/MFList.h"
#include "panels/PanelView.h"
#include "shell/ShellTestUtil.h"

namespace {
// Every byte value, so that a copy is checked byte for byte.
std::string Binary() {
  std::string s;
  for (int i = 0; i < 700; ++i) s += static_cast<char>((i * 7) & 0xFF);
  return s;
}

struct TArcCmdFixture {
  TTempDir Dir, A, B, Src, Scratch, Docs;
  std::wstring OldProgramFolder = ProgramFolder, OldWork = WorkFolder, OldPersonal = PersonalFolder;
  std::vector<TCommandRow> Table = CommandTable();
  std::unique_ptr<TQ7XForm> Form;
  std::wstring Zip;
  // dual: the [Main] DualWindow setting (0: one panel).
  explicit TArcCmdFixture(int dual = 2) {
    SetProgramFolder(Dir.Path() + L"\\");
    WorkFolder = Scratch.Path() + L"\\";
    PersonalFolder = Docs.Path() + L"\\";
    WriteFileRaw(Dir / L"Q7X.CFG", "[Main]\r\nDualWindow=" + std::to_string(dual) + "\r\n[File1]\r\nPath=" + WideToUtf8(A.Path()) +
                                       "\r\n[File2]\r\nPath=" + WideToUtf8(B.Path()) +
                                       "\r\n[Option]\r\nDiskMonitor=0\r\nAutoSelectInDual=2\r\n");
    WriteFileRaw(Dir / L"Update.ini", "[Update]\r\nCheck=0\r\n");
    CreateDirectoryW((Src / L"docs").c_str(), nullptr);
    CreateDirectoryW((Src / L"docs\\sub").c_str(), nullptr);
    WriteFileRaw(Src / L"a.txt", "alpha");
    WriteFileRaw(Src / L"docs\\b.bin", Binary());
    WriteFileRaw(Src / L"docs\\sub\\c.txt", "gamma");
    WriteFileRaw(Src / L"docs\\note.vlm", "a note");
    Zip = MakeArchive(akZip, L"data.zip", {L"a.txt", L"docs\\"});
    Programs.LoadFromProgramFolder();
    Options.LoadFromProgramFolder();
    InitMainModule();
    InstallProgramCommands();
    Form = ShowMainForm();
    EXPECT_EQ(Form->TwoPanels(), dual != 0);
  }
  ~TArcCmdFixture() {
    Form.reset();
    TMsgBoxSeam::Get().Reset();
    Programs = THanPrograms();
    DoneMainModule();
    CommandTable() = Table;
    SetProgramFolder(OldProgramFolder);
    WorkFolder = OldWork;
    PersonalFolder = OldPersonal;
  }
  // Where a kept copy of the archive's goes: the user's own folder, named after the archive.
  std::wstring Lasting(const std::wstring& archive, const std::wstring& name) const {
    return Docs / (L"Velmo\\" + archive + L"\\" + name);
  }
  std::wstring MakeArchive(uint8_t type, const std::wstring& name, std::initializer_list<const wchar_t*> names) {
    auto c = CreateArchiveControl(type);
    c->ArchiveName = A / name;
    c->SourceFolder = Src.Path() + L"\\";
    c->StorePaths = true;
    TStringList list;
    for (const wchar_t* n : names) list.Add(n);
    c->SetFileList(list);
    EXPECT_EQ(c->Add(), arcOk);
    return c->ArchiveName;
  }
  TPanelView* Left() const { return Form->ActivePanel(); }
  TMFList& List() const { return Left()->List(); }
  // The left panel active, inside the archive at its inner folder, the names chosen.
  void OpenAt(const std::wstring& archive, const std::wstring& inner, std::initializer_list<const wchar_t*> chosen) {
    ASSERT_TRUE(List().OpenArchive(archive));
    if (!inner.empty()) {
      ASSERT_TRUE(List().ChangeArchiveFolder(inner));
    }
    for (const wchar_t* n : chosen) {
      const int i = List().IndexOfName(n);
      ASSERT_GE(i, 0) << WideToUtf8(n);
      List().ItemIndex = i;
      if (chosen.size() > 1) List().SetSelected(i, true);
    }
    Form->UpdateMainMenu();
  }
  void Key(WORD key, TShiftState shift) { Form->PanelKeyDown(Left(), key, shift); }
  // Enter as the user presses it: on the file box of the active panel.
  void Enter() { SendKey(dynamic_cast<TFilePanel&>(*Left()).Win().Box().Handle(), VK_RETURN, 0); }
  std::vector<std::wstring> ArchiveNames(const std::wstring& inner) {
    TMFList& l = List();
    EXPECT_TRUE(l.OpenArchive(Zip));
    if (!inner.empty()) {
      EXPECT_TRUE(l.ChangeArchiveFolder(inner));
    }
    std::vector<std::wstring> names;
    for (int i = 0; i < l.Count(); ++i) names.push_back(l.ItemName(i));
    return names;
  }
  bool Listed(const std::wstring& inner, const std::wstring& name) {
    auto n = ArchiveNames(inner);
    return std::find(n.begin(), n.end(), name) != n.end();
  }
};

// The recording stand-in beside the test program, copied to where a program bound to it runs.
struct TRecorder {
  std::wstring Exe, Log;
  explicit TRecorder(const std::wstring& folder) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring here(self);
    Exe = folder + L"\\rec.exe";
    CopyFileW((here.substr(0, here.rfind(L'\\') + 1) + L"argrecord.exe").c_str(), Exe.c_str(), FALSE);
    Log = folder + L"\\args.log";
    SetEnvironmentVariableW(L"VELMO_ARGLOG", Log.c_str());
  }
  ~TRecorder() { SetEnvironmentVariableW(L"VELMO_ARGLOG", nullptr); }
  // The command line the stand-in recorded, once it has (within a minute: a program started
  // on a loaded machine may take seconds to begin).
  std::wstring Recorded() {
    for (int i = 0; i < 6000; ++i) {
      std::string text = ReadFileRaw(Log);
      if (!text.empty()) {
        DeleteFileW(Log.c_str());
        std::wstring t = Utf8ToWide(text);
        return t.substr(0, t.find(L'\n'));
      }
      Sleep(10);
      Application().ProcessMessages();
    }
    return L"";
  }
};

struct TViewerFind {
  std::wstring Text;
  HWND Found = nullptr;
};
// Handed to the system, so it has the system's calling convention (a plain lambda does not on
// 32-bit Windows).
BOOL CALLBACK MatchViewer(HWND w, LPARAM lp) {
  auto* f = reinterpret_cast<TViewerFind*>(lp);
  wchar_t caption[512] = {}, cls[64] = {};
  GetWindowTextW(w, caption, 512);
  GetClassNameW(w, cls, 64);
  if (lstrcmpiW(cls, L"Notepad") == 0 && std::wstring(caption).find(f->Text) != std::wstring::npos) {
    f->Found = w;
    return FALSE;
  }
  return TRUE;
}

// A viewer's top-level window (of any process) whose caption holds the text, once it is up
// (within a minute, as above).
HWND WaitForViewer(const std::wstring& text) {
  TViewerFind find{text};
  for (int i = 0; i < 6000 && !find.Found; ++i) {
    EnumWindows(MatchViewer, reinterpret_cast<LPARAM>(&find));
    if (!find.Found) {
      Sleep(10);
      Application().ProcessMessages();
    }
  }
  return find.Found;
}

// The quoted or bare path after the program in a recorded command line.
std::wstring FirstArgument(const std::wstring& line) {
  size_t at = line[0] == L'"' ? line.find(L'"', 1) + 1 : line.find(L' ');
  std::wstring rest = Trim(line.substr(at));
  if (!rest.empty() && rest[0] == L'"') return rest.substr(1, rest.find(L'"', 1) - 1);
  return rest.substr(0, rest.find(L' '));
}
}  // namespace

TEST(ArchiveCommands, CopyTakesTheChosenEntriesIntoTheOtherPanelWithTheirFolders) {
  const struct {
    const char* Way;
    std::function<void(TArcCmdFixture&)> Run;
  } ways[] = {
      {"F5", [](TArcCmdFixture& f) { f.Key(VK_F5, 0); }},
      {"Alt+C", [](TArcCmdFixture& f) { f.Key('C', ssAlt); }},
      {"tool bar",
       [](TArcCmdFixture& f) {
         const auto& rows = ToolButtonTable();
         for (size_t i = 0; i < rows.size(); ++i)
           if (rows[i].Tag == 1001) f.Form->Bars->ToolBar->Buttons(static_cast<int>(i))->OnClick(nullptr);
       }},
  };
  for (const auto& way : ways) {
    TArcCmdFixture f;
    f.OpenAt(f.Zip, L"docs", {L"b.bin", L"sub"});
    ASSERT_TRUE(!(GetMenuState(f.Form->Bars->MainMenu(), 1001, MF_BYCOMMAND) & MF_GRAYED)) << way.Way;
    way.Run(f);
    // What was copied is no longer chosen (looked at before anything opens the archive again).
    EXPECT_TRUE(f.Form->ActivePanel()->List().SelectedIndexes().empty()) << way.Way;
    // The entries of the folder shown land in the other panel's folder, as a folder's items do.
    EXPECT_EQ(ReadFileRaw(f.B / L"b.bin"), Binary()) << way.Way;
    EXPECT_EQ(ReadFileRaw(f.B / L"sub\\c.txt"), "gamma") << way.Way;
    EXPECT_FALSE(FileExistsPlain(f.B / L"docs\\b.bin")) << way.Way;
    EXPECT_FALSE(FileExistsPlain(f.B / L"note.vlm")) << way.Way;  // not chosen
    EXPECT_GE(f.Form->OtherPanel()->List().IndexOfName(L"b.bin"), 0) << way.Way;
    EXPECT_TRUE(f.Listed(L"docs", L"b.bin")) << way.Way;  // a copy leaves the archive as it was
    EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty()) << way.Way;
  }
}

TEST(ArchiveCommands, MoveDeletesTheEntriesOnlyWhenEveryOneWasWritten) {
  TArcCmdFixture f;
  f.OpenAt(f.Zip, L"", {L"a.txt"});
  f.Key(VK_F6, 0);
  EXPECT_EQ(ReadFileRaw(f.B / L"a.txt"), "alpha");
  EXPECT_FALSE(f.Listed(L"", L"a.txt"));
  EXPECT_TRUE(f.Listed(L"docs", L"b.bin"));

  // An existing file kept at the question: nothing leaves the archive.
  WriteFileRaw(f.B / L"note.vlm", "older");
  f.OpenAt(f.Zip, L"docs", {L"note.vlm", L"b.bin"});
  TMsgBoxSeam::Get().PushButton(3);  // skip
  TMsgBoxSeam::Get().PushButton(0);  // the entries stay in the archive: told so
  f.Key(VK_F6, 0);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 2u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Title, LoadMessageText(10514));
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[1].Text, ArcFill(30261, f.Zip));
  EXPECT_EQ(ReadFileRaw(f.B / L"note.vlm"), "older");
  EXPECT_EQ(ReadFileRaw(f.B / L"b.bin"), Binary());
  EXPECT_TRUE(f.Listed(L"docs", L"note.vlm"));
  EXPECT_TRUE(f.Listed(L"docs", L"b.bin"));
}

TEST(ArchiveCommands, CopyFromAFolderGoesIntoTheArchiveBesideIt) {
  TArcCmdFixture f;
  f.OpenAt(f.Zip, L"docs", {});
  WriteFileRaw(f.B / L"new.txt", "fresh");
  // The right panel, a folder, becomes the active one.
  TPanelView* right = f.Form->OtherPanel();
  right->List().Refresh();
  right->FocusPanel(false);
  ASSERT_EQ(f.Form->ActivePanel(), right);
  right->List().ItemIndex = right->List().IndexOfName(L"new.txt");
  ASSERT_GE(right->List().ItemIndex, 0);
  f.Form->UpdateMainMenu();
  EXPECT_FALSE(GetMenuState(f.Form->Bars->MainMenu(), 1001, MF_BYCOMMAND) & MF_GRAYED);
  WORD key = VK_F5;
  f.Form->PanelKeyDown(right, key, 0);
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
  EXPECT_TRUE(FileExistsPlain(f.B / L"new.txt"));  // copied, not moved
  EXPECT_FALSE(FileExistsPlain(f.A / L"new.txt"));  // not beside the archive
  f.Form->OtherPanel()->FocusPanel(false);
  EXPECT_TRUE(f.Listed(L"docs", L"new.txt"));
  EXPECT_FALSE(f.Listed(L"", L"new.txt"));
}

TEST(ArchiveCommands, WhateverOpensAnEntryGetsACopyExtractedForIt) {
  TArcCmdFixture f;
  TRecorder rec(f.Dir.Path());
  CopyFileW(rec.Exe.c_str(), (f.Src / L"docs\\tool.exe").c_str(), FALSE);
  f.Zip = f.MakeArchive(akZip, L"data.zip", {L"docs\\tool.exe"});
  Programs.ExtPrograms = {{L"vlm", L"rec", L"\"" + rec.Exe + L"\" %1"}};
  Programs.Rebuild();
  const std::wstring scratch = IncludeTrailingBackslash(WorkFolder);
  auto isCopy = [&](const std::wstring& path, const std::string& content) {
    return path.size() > scratch.size() && SameTextI(path.substr(0, scratch.size()), scratch) &&
           ReadFileRaw(path) == content;
  };

  // Enter on the entry: the program bound to its extension gets the extracted copy.
  f.OpenAt(f.Zip, L"docs", {L"note.vlm"});
  f.Enter();
  std::wstring line = rec.Recorded();
  ASSERT_FALSE(line.empty());
  EXPECT_TRUE(isCopy(FirstArgument(line), "a note")) << WideToUtf8(line);

  // View and edit: the viewer opens the copy (the name beside the archive does not exist).
  for (WORD key : {VK_F3, VK_F4}) {
    f.OpenAt(f.Zip, L"docs", {L"note.vlm"});
    f.Key(key, 0);
    HWND viewer = WaitForViewer(L"note.vlm");
    ASSERT_TRUE(viewer) << key;
    PostMessageW(viewer, WM_CLOSE, 0, 0);
    EXPECT_FALSE(FileExistsPlain(f.A / L"note.vlm"));
  }

  // A user program with a per-item code.
  f.Form->RunCommandLine(L"\"" + rec.Exe + L"\" %1");
  line = rec.Recorded();
  ASSERT_FALSE(line.empty());
  EXPECT_TRUE(isCopy(FirstArgument(line), "a note")) << WideToUtf8(line);

  // Run with parameters on a program inside the archive: the copy runs with them.
  f.OpenAt(f.Zip, L"docs", {L"tool.exe"});
  TMsgBoxSeam::Get().PushText(0, L"p1 p2");
  f.Key(VK_RETURN, ssCtrl);
  line = rec.Recorded();
  ASSERT_FALSE(line.empty());
  const std::wstring program = line[0] == L'"' ? line.substr(1, line.find(L'"', 1) - 1) : line.substr(0, line.find(L' '));
  EXPECT_TRUE(SameTextI(program.substr(0, scratch.size()), scratch)) << WideToUtf8(line);
  EXPECT_NE(line.find(L" p1 p2"), std::wstring::npos) << WideToUtf8(line);
}

TEST(ArchiveCommands, ShiftEnterOpensAnArchiveAndEnterOpensATarInsideAGzip) {
  TArcCmdFixture f;
  // A TAR of one file, in a gzip file.
  auto tar = CreateArchiveControl(akTar);
  tar->ArchiveName = f.Src / L"inner.tar";
  tar->SourceFolder = f.Src.Path() + L"\\";
  tar->CompressionLevel = 0;
  TStringList one;
  one.Add(L"a.txt");
  tar->SetFileList(one);
  ASSERT_EQ(tar->Add(), arcOk);
  auto gz = CreateArchiveControl(akGz);
  gz->ArchiveName = f.A / L"inner.tar.gz";
  gz->SourceFolder = f.Src.Path() + L"\\";
  TStringList tarName;
  tarName.Add(L"inner.tar");
  gz->SetFileList(tarName);
  ASSERT_EQ(gz->Add(), arcOk);

  // Shift+Enter on the ZIP: it opens as a folder, though a program is bound to its extension.
  TRecorder rec(f.Dir.Path());
  Programs.ExtPrograms = {{L"zip", L"rec", L"\"" + rec.Exe + L"\" %1"}};
  Programs.Rebuild();
  f.List().Refresh();
  f.List().ItemIndex = f.List().IndexOfName(L"data.zip");
  ASSERT_GE(f.List().ItemIndex, 0);
  f.Key(VK_RETURN, ssShift);
  EXPECT_TRUE(f.List().InArchive);
  EXPECT_GE(f.List().IndexOfName(L"docs"), 0);
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());

  // Enter on the TAR inside the gzip file opens the TAR.
  f.OpenAt(f.A / L"inner.tar.gz", L"", {L"inner.tar"});
  f.Enter();
  EXPECT_TRUE(f.List().InArchive);
  EXPECT_GE(f.List().IndexOfName(L"a.txt"), 0);
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
}

TEST(ArchiveCommands, EachRunningProgramEmptiesOnlyItsOwnScratchFolder) {
  const std::wstring savedWork = WorkFolder, savedProgram = ProgramFolder;
  InitFolders();
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring shared = IncludeTrailingBackslash(temp) + L"Velmo\\";
  const std::wstring mine = WorkFolder;
  // Below the program's common folder, and its own.
  ASSERT_GT(mine.size(), shared.size());
  EXPECT_TRUE(SameTextI(mine.substr(0, shared.size()), shared)) << WideToUtf8(mine);
  const std::wstring other = shared + L"another instance\\";
  CreateDirectoryW(other.c_str(), nullptr);
  WriteFileRaw(other + L"in use.txt", "still open elsewhere");
  WriteFileRaw(mine + L"mine.txt", "done with");
  DoneMainModule();
  EXPECT_EQ(ReadFileRaw(other + L"in use.txt"), "still open elsewhere");
  EXPECT_FALSE(FileExistsPlain(mine + L"mine.txt"));
  DeleteFileW((other + L"in use.txt").c_str());
  RemoveDirectoryW(other.c_str());
  WorkFolder = savedWork;
  SetProgramFolder(savedProgram);
}

namespace {
// An ACE archive beside the fixture's ZIP, with the same entries, read through the stand-in
// library beside the test program.
std::wstring WriteAce(TArcCmdFixture& f) {
  std::string bytes;
  for (const std::string& v : arcfix::AceSet({{"a.txt", "alpha"},
                                              {"docs\\b.bin", Binary()},
                                              {"docs\\sub\\c.txt", "gamma"},
                                              {"docs\\note.vlm", "a note"}}))
    bytes += v;
  const std::wstring name = f.A / L"data.ace";
  WriteFileRaw(name, bytes);
  return name;
}

#ifdef VELMO_ARCSTUB_DIR
// The external archiver: the stand-in program, which writes what VELMO_ARCSTUB_WRITE names.
std::wstring ArchiverStub() {
  std::wstring d = Utf8ToWide(VELMO_ARCSTUB_DIR);
  std::replace(d.begin(), d.end(), L'/', L'\\');
  if (!d.empty() && d[0] == L'\\') d = L"Z:" + d;  // a host path, reached through drive Z:
  return d + L"\\arcstub.exe";
}
// How often the stand-in ran, by its log.
size_t ProgramRuns(const std::string& log) {
  size_t runs = 0;
  for (size_t at = log.find("cmd "); at != std::string::npos; at = log.find("cmd ", at + 1)) ++runs;
  return runs;
}
struct TExternalZip {
  TArchiverProgram Saved = Options.Archivers[arZIP];
  explicit TExternalZip(const std::wstring& log) {
    Options.Archivers[arZIP].SelfControl = false;
    Options.Archivers[arZIP].ExtrPrg = Options.Archivers[arZIP].AddPrg = ArchiverStub();
    SetEnvironmentVariableW(L"VELMO_ARCSTUB_LOG", log.c_str());
  }
  ~TExternalZip() {
    Options.Archivers[arZIP] = Saved;
    SetEnvironmentVariableW(L"VELMO_ARCSTUB_WRITE", nullptr);
    SetEnvironmentVariableW(L"VELMO_ARCSTUB_LOG", nullptr);
  }
};
#endif
}  // namespace

// A reader that keeps the stored paths (the ACE library, an external archiver) still puts the
// entries of the folder shown directly into the target, as the engine does.
TEST(ArchiveCommands, EveryReaderPutsTheFolderShownDirectlyIntoTheTarget) {
  TArcCmdFixture f;
  const std::wstring ace = WriteAce(f);
  f.OpenAt(ace, L"docs", {L"b.bin", L"sub"});
  f.Key(VK_F5, 0);
  EXPECT_EQ(ReadFileRaw(f.B / L"b.bin"), Binary());
  EXPECT_EQ(ReadFileRaw(f.B / L"sub\\c.txt"), "gamma");
  // Nothing under the folder's own name, and no staging folder left behind.
  EXPECT_EQ(FolderNames(f.B.Path()), (std::vector<std::wstring>{L"b.bin", L"sub"}));
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());

  // An existing file is asked about once, and kept when the answer says so.
  WriteFileRaw(f.B / L"b.bin", "older");
  f.OpenAt(ace, L"docs", {L"b.bin"});
  TMsgBoxSeam::Get().PushButton(3);  // skip
  f.Key(VK_F5, 0);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Title, LoadMessageText(10514));
  EXPECT_EQ(ReadFileRaw(f.B / L"b.bin"), "older");
  TMsgBoxSeam::Get().Reset();

  // Enter on an entry of the folder: the program bound to it gets the extracted copy.
  TRecorder rec(f.Dir.Path());
  Programs.ExtPrograms = {{L"vlm", L"rec", L"\"" + rec.Exe + L"\" %1"}};
  Programs.Rebuild();
  f.OpenAt(ace, L"docs", {L"note.vlm"});
  f.Enter();
  const std::wstring line = rec.Recorded();
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(ReadFileRaw(FirstArgument(line)), "a note") << WideToUtf8(line);
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
}

#ifdef VELMO_ARCSTUB_DIR
TEST(ArchiveCommands, AnExternalArchiverPutsTheFolderShownIntoTheTargetAndAMoveLeftBehindSaysSo) {
  TArcCmdFixture f;
  TExternalZip external(f.Dir / L"stub.log");
  // The program writes the entries with their stored paths, where it runs.
  SetEnvironmentVariableW(L"VELMO_ARCSTUB_WRITE", L"docs\\b.bin=bee|docs\\sub\\c.txt=gamma");
  f.OpenAt(f.Zip, L"docs", {L"b.bin", L"sub"});
  f.Key(VK_F5, 0);
  EXPECT_EQ(ReadFileRaw(f.B / L"b.bin"), "bee");
  EXPECT_EQ(ReadFileRaw(f.B / L"sub\\c.txt"), "gamma");
  EXPECT_EQ(FolderNames(f.B.Path()), (std::vector<std::wstring>{L"b.bin", L"sub"}));
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());

  // A move whose program wrote nothing leaves the entry in the archive, and says so.
  SetEnvironmentVariableW(L"VELMO_ARCSTUB_WRITE", nullptr);
  f.OpenAt(f.Zip, L"", {L"a.txt"});
  TMsgBoxSeam::Get().PushButton(0);
  f.Key(VK_F6, 0);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Text, ArcFill(30261, f.Zip));
  EXPECT_FALSE(FileExistsPlain(f.B / L"a.txt"));
  // The program ran for the two extractions only: the archive was never handed over for a delete.
  EXPECT_EQ(ProgramRuns(ReadFileRaw(f.Dir / L"stub.log")), 2u) << ReadFileRaw(f.Dir / L"stub.log");

  // One that wrote the file and then ended with 255 broke its run off: what it wrote is no
  // proof of a whole extraction, so the move deletes nothing either.
  TMsgBoxSeam::Get().Reset();
  SetEnvironmentVariableW(L"VELMO_ARCSTUB_WRITE", L"a.txt=alpha");
  SetEnvironmentVariableW(L"VELMO_ARCSTUB_EXIT", L"255");
  f.OpenAt(f.Zip, L"", {L"a.txt"});
  TMsgBoxSeam::Get().PushButton(0);
  f.Key(VK_F6, 0);
  SetEnvironmentVariableW(L"VELMO_ARCSTUB_EXIT", nullptr);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Text, ArcFill(30261, f.Zip));
  EXPECT_EQ(ProgramRuns(ReadFileRaw(f.Dir / L"stub.log")), 3u) << ReadFileRaw(f.Dir / L"stub.log");
  EXPECT_TRUE(f.Listed(L"", L"a.txt"));
}
#endif

// A move in which one entry fails after the file of its name in the target was given up for it:
// the run did not complete, so the archive keeps every entry, though each chosen name (the
// folder holding the failed entry) exists in the target.
TEST(ArchiveCommands, AMoveWhoseEntryFailedAfterReplaceKeepsTheEntryInTheArchive) {
  TArcCmdFixture f;
  std::string bytes = arcfix::Zip({{"docs/b.bin", Binary()}, {"docs/sub/c.txt", "gamma, stored whole"}});
  // The stored data of c.txt no longer match its checksum.
  bytes[bytes.find("gamma, stored whole")] = 'G';
  f.Zip = f.A / L"damaged.zip";
  WriteFileRaw(f.Zip, bytes);
  CreateDirectoryW((f.B / L"sub").c_str(), nullptr);
  WriteFileRaw(f.B / L"sub\\c.txt", "older");
  f.OpenAt(f.Zip, L"docs", {L"b.bin", L"sub"});
  TMsgBoxSeam::Get().PushButton(0);  // replace sub\c.txt
  TMsgBoxSeam::Get().PushButton(0);  // the damaged entry: skip it
  TMsgBoxSeam::Get().PushButton(0);  // the entries stay in the archive: told so
  f.Key(VK_F6, 0);
  const auto& shown = TMsgBoxSeam::Get().Shown;
  EXPECT_EQ(shown.size(), 3u);
  EXPECT_TRUE(shown.size() > 0 && shown[0].Title == LoadMessageText(10514));
  EXPECT_TRUE(shown.size() > 2 && shown[2].Text == ArcFill(30261, f.Zip));
  EXPECT_EQ(ReadFileRaw(f.B / L"b.bin"), Binary());
  // The chosen names are all in the target: only the failed run keeps the entries.
  EXPECT_NE(GetFileAttributesW((f.B / L"sub").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(f.Listed(L"docs\\sub", L"c.txt"));
  EXPECT_TRUE(f.Listed(L"docs", L"b.bin"));
}

// Two entries of a moved folder whose names differ in letter case land on one file: the second
// is refused as a second entry for a file the run wrote, so one of them is not in the target,
// and the archive keeps both.
TEST(ArchiveCommands, AMoveOfTwoEntriesLandingOnOneFileKeepsThemInTheArchive) {
  TArcCmdFixture f;
  f.Zip = f.A / L"cases.zip";
  WriteFileRaw(f.Zip, arcfix::Zip({{"docs/sub/Note.txt", "upper"}, {"docs/sub/note.txt", "lower"}}));
  f.OpenAt(f.Zip, L"docs", {L"sub"});
  for (int i = 0; i < 3; ++i) TMsgBoxSeam::Get().PushButton(0);  // the refusal, then what the run tells
  f.Key(VK_F6, 0);
  const auto& shown = TMsgBoxSeam::Get().Shown;
  ASSERT_GE(shown.size(), 2u);
  EXPECT_NE(shown[0].Text.find(L"note.txt"), std::wstring::npos) << WideToUtf8(shown[0].Text);
  EXPECT_EQ(shown.back().Text, ArcFill(30261, f.Zip));
  EXPECT_EQ(ReadFileRaw(f.B / L"sub\\note.txt"), "upper");
  EXPECT_TRUE(f.Listed(L"docs\\sub", L"Note.txt"));
  EXPECT_TRUE(f.Listed(L"docs\\sub", L"note.txt"));
}

// Two entries whose names the file system takes for one (a trailing dot or blank, a device's
// name beside the safe name it is written under) land on one file: the second replaces the
// first, whose bytes are then nowhere else. A move of their folder keeps both in the archive, as
// the host's unzip still lists them.
TEST(ArchiveCommands, AMoveOfTwoNamesTheSystemTakesForOneKeepsBothInTheArchive) {
  const struct {
    const char *First, *Second, *Landed;
  } cases[] = {{"report.", "report", "report"}, {"report ", "report", "report"}, {"CON.txt", "_CON.txt", "_CON.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.First);
    TArcCmdFixture f;
    if (HostPath(f.Zip).empty()) GTEST_SKIP() << "no host to run unzip";
    f.Zip = f.A / L"pair.zip";
    WriteFileRaw(f.Zip, arcfix::Zip({{std::string("docs/") + c.First, "FIRST!"}, {std::string("docs/") + c.Second, "second"}}));
    f.OpenAt(f.Zip, L"", {L"docs"});
    for (int i = 0; i < 3; ++i) TMsgBoxSeam::Get().PushButton(0);  // the refusal, then what the run tells
    f.Key(VK_F6, 0);
    const auto& shown = TMsgBoxSeam::Get().Shown;
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.back().Text, ArcFill(30261, f.Zip));
    EXPECT_EQ(ReadFileRaw(f.B / (L"docs\\" + Utf8ToWide(c.Landed))), "FIRST!");
    EXPECT_TRUE(f.Listed(L"docs", Utf8ToWide(c.First)));
    EXPECT_TRUE(f.Listed(L"docs", Utf8ToWide(c.Second)));
    const std::wstring out = f.Dir / L"list.out";
    EXPECT_EQ(RunHost("unzip -l " + ShellQuote(HostPath(f.Zip)) + " > " + ShellQuote(HostPath(out))), 0);
    const std::string listed = ReadFileRaw(out);
    for (const char* name : {c.First, c.Second})
      EXPECT_NE(listed.find(std::string("docs/") + name + "\n"), std::string::npos) << name << "\n" << listed;
  }
}

// "New name" at the overwrite question refuses a device's name and a name ending in a dot or
// blank: the entry's data would go to the device or onto another file, and the move would then
// delete the entry. Refused, the name is asked again; a cancel then keeps everything as it was.
TEST(ArchiveCommands, ANewNameThatReachesADeviceOrAnotherFileIsRefusedAndTheMoveKeepsTheEntry) {
  TArcCmdFixture f;
  WriteFileRaw(f.B / L"a.txt", "mine");
  WriteFileRaw(f.B / L"x", "other file");
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(5);  // the overwrite question: a new name
  for (const wchar_t* refused : {L"NUL", L"x.", L"con.txt"}) {
    seam.PushText(0, refused);
    seam.PushButton(0);  // told why
  }
  seam.PushButton(1);  // the name asked again: cancel
  seam.PushButton(0);  // the entry stays in the archive: told so
  f.OpenAt(f.Zip, L"", {L"a.txt"});
  f.Key(VK_F6, 0);
  EXPECT_EQ(seam.Pending(), 0);
  std::vector<std::wstring> told;
  for (const auto& box : seam.Shown)
    if (box.Text.find(L"<P>") != std::wstring::npos && !box.HasInput) told.push_back(box.Text);
  for (const wchar_t* refused : {L"NUL", L"x.", L"con.txt"})
    EXPECT_NE(std::find(told.begin(), told.end(), ArcFill(30670, refused)), told.end()) << WideToUtf8(refused);
  EXPECT_EQ(ReadFileRaw(f.B / L"a.txt"), "mine");
  EXPECT_EQ(ReadFileRaw(f.B / L"x"), "other file");
  EXPECT_EQ(FolderNames(f.B.Path()), (std::vector<std::wstring>{L"a.txt", L"x"}));
  EXPECT_TRUE(f.Listed(L"", L"a.txt"));
}

// An entry named as the archive it lies in, moved out beside that archive: the archive being
// read is never the entry's to replace (set aside, it would be gone once the entry came out
// whole, and the move would then delete from the file that took its place). The cabinet stays
// byte for byte and keeps the entry.
TEST(ArchiveCommands, AnEntryNeverReplacesTheArchiveItIsMovedOutOf) {
  TArcCmdFixture f;
  WriteFileRaw(f.Src / L"pack.cab", "inner bytes, not the cabinet");
  const std::wstring cab = f.MakeArchive(akCab, L"pack.cab", {L"pack.cab", L"a.txt"});
  const std::string before = ReadFileRaw(cab);
  f.Form->OtherPanel()->ChangeDir(f.A.Path());
  f.OpenAt(cab, L"", {L"pack.cab"});
  auto& seam = TMsgBoxSeam::Get();
  seam.PushButton(0);  // replace the file of that name
  seam.PushButton(0);  // it cannot be: skip the entry
  seam.PushButton(0);  // the entry stays in the archive: told so
  f.Key(VK_F6, 0);
  ASSERT_EQ(seam.Shown.size(), 3u);
  EXPECT_EQ(seam.Shown[0].Title, LoadMessageText(10514));
  EXPECT_EQ(seam.Shown[2].Text, ArcFill(30261, cab));
  EXPECT_EQ(ReadFileRaw(cab), before);
  EXPECT_EQ(FolderNames(f.A.Path()), (std::vector<std::wstring>{L"data.zip", L"pack.cab"}));
  if (HostPath(cab).empty()) return;
  const std::wstring out = f.Dir / L"cab.out";
  EXPECT_EQ(RunHost("cabextract -p -F pack.cab " + ShellQuote(HostPath(cab)) + " > " + ShellQuote(HostPath(out))), 0);
  EXPECT_EQ(ReadFileRaw(out), "inner bytes, not the cabinet");
}

// A listing stopped part way knows only some entries of a folder: neither a move nor a delete
// acts on its word (a folder's unlisted entries would go with it). The user is told at the stop
// and again at the command; every entry stays in the archive and nothing lands in the target.
TEST(ArchiveCommands, AStoppedListingNeitherMovesNorDeletes) {
  TArcCmdFixture f;
  std::vector<arcfix::TFile> files;
  for (int i = 0; i < 20; ++i) files.push_back({"big/f" + std::to_string(i) + ".txt", "entry " + std::to_string(i)});
  files.push_back({"keep.txt", "kept"});
  f.Zip = f.A / L"big.zip";
  WriteFileRaw(f.Zip, arcfix::Zip(files));
  const TArcTreeOpener opener = f.List().OpenArcTree;
  // The wait window's stop button pressed after five entries, as a user does.
  f.List().OpenArcTree = [](const std::wstring& file) -> std::unique_ptr<TArcFolderSource> {
    auto tree = std::make_unique<THanArcTree>();
    tree->OnEntryLoaded = [](THanArcTree& t, int entries) {
      if (entries == 5) SendMessageW(t.WaitForm->CancelBtn->Handle(), BM_CLICK, 0, 0);
    };
    if (!tree->LoadArchive(file, akZip, 0, 0)) return nullptr;
    return tree;
  };
  const struct {
    const char* Way;
    WORD Key;
  } ways[] = {{"F6", VK_F6}, {"Del", VK_DELETE}};
  for (const auto& way : ways) {
    TMsgBoxSeam::Get().PushButton(0);  // the listing is not whole
    f.OpenAt(f.Zip, L"", {L"big"});
    TMsgBoxSeam::Get().PushButton(0);  // neither moved nor deleted: told so
    f.Key(way.Key, 0);
    const auto& shown = TMsgBoxSeam::Get().Shown;
    EXPECT_EQ(shown.size(), 2u) << way.Way;
    EXPECT_TRUE(shown.size() > 0 && shown[0].Text == ArcFill(30300, f.Zip)) << way.Way;
    EXPECT_TRUE(shown.size() > 1 && shown[1].Text == ArcFill(30301, f.Zip)) << way.Way;
    TMsgBoxSeam::Get().Reset();
    EXPECT_FALSE(FileExistsPlain(f.B / L"big")) << way.Way;
  }
  // Read whole again, the archive still holds every entry.
  f.List().CloseArchive();
  f.List().OpenArcTree = opener;
  const auto names = f.ArchiveNames(L"big");
  for (int i = 0; i < 20; ++i)
    EXPECT_NE(std::find(names.begin(), names.end(), L"f" + std::to_wstring(i) + L".txt"), names.end()) << i;
  EXPECT_TRUE(f.Listed(L"", L"keep.txt"));
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
}

namespace {
// Runs once the next dialog of this thread is up (looked for by a timer while its modal loop runs).
std::function<bool()> DialogAction;
void CALLBACK TryDialogAction(HWND, UINT, UINT_PTR id, DWORD) {
  if (DialogAction && DialogAction()) {
    KillTimer(nullptr, id);
    DialogAction = nullptr;
  }
}
}  // namespace

// With one panel the copy's target box comes up; its folder button opens the folder chooser
// titled as the target question, not as the drive question.
TEST(ArchiveCommands, TheTargetBoxOfACopyOutWithOnePanelTitlesItsChooserAsTheTarget) {
  TArcCmdFixture f(0);
  f.OpenAt(f.Zip, L"", {L"a.txt"});
  const TFolderChooser saved = TargetFolderChooser;
  std::vector<std::wstring> titles;
  TargetFolderChooser = [&](const std::wstring&, const std::wstring& title) {
    titles.push_back(title);
    return std::wstring();
  };
  DialogAction = [] {
    auto* box = dynamic_cast<TSelectPathForm*>(TControl::FromHandle(GetActiveWindow()));
    if (!box) return false;
    PostMessageW(box->ChooserBtn->Handle(), BM_CLICK, 0, 0);  // the folder button (F10)
    PostMessageW(box->CancelBtn->Handle(), BM_CLICK, 0, 0);
    return true;
  };
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, TryDialogAction);
  f.Key(VK_F5, 0);
  KillTimer(nullptr, timer);
  DialogAction = nullptr;
  TargetFolderChooser = saved;
  EXPECT_EQ(titles, std::vector<std::wstring>{ArcFill(10502, LoadMessageText(4113))});
  EXPECT_FALSE(FileExistsPlain(f.A / L"a.txt"));  // cancelled: nothing extracted
}

// A right click inside an archive view offers the commands that act on entries; one picked runs.
TEST(ArchiveCommands, ARightClickInAnArchiveViewOffersTheEntryCommands) {
  TArcCmdFixture f;
  f.OpenAt(f.Zip, L"docs", {L"b.bin"});
  const HWND box = dynamic_cast<TFilePanel&>(*f.Left()).Win().Box().Handle();
  TMenuKeys keys({'C'});  // copy
  SendMessageW(box, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(box), static_cast<LPARAM>(-1));
  ASSERT_TRUE(keys.Sent());
  const int tags[] = {1501, 1502, 0, 1001, 1002, 1003, 0, 7003};
  ASSERT_EQ(keys.Items().size(), std::size(tags));
  for (size_t i = 0; i < std::size(tags); ++i) {
    const std::wstring want = tags[i] ? FindCommand(tags[i])->Caption() : L"-";
    EXPECT_EQ(keys.Items()[i].substr(0, want.size()), want) << i;
  }
  EXPECT_EQ(ReadFileRaw(f.B / L"b.bin"), Binary());
  EXPECT_TRUE(f.Listed(L"docs", L"b.bin"));
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
}

// An ARC archive whose first entry's name fills its 13-byte field (no zero behind it) is entered
// with Enter, and lists what it holds.
TEST(ArchiveCommands, EnterOpensAnArcWhoseFirstNameFillsItsField) {
  TArcCmdFixture f;
  std::string arc;
  arcfix::Put8(arc, 0x1A);
  arcfix::Put8(arc, 2);
  arc += "LONGNAME1.TXT";  // 13 bytes, no zero
  arcfix::Put32(arc, 5);
  arcfix::Put16(arc, 0x5B21);
  arcfix::Put16(arc, 0x4C00);
  arcfix::Put16(arc, arcfix::Crc16("fifth"));
  arcfix::Put32(arc, 5);
  arc += "fifth" + arcfix::Arc({{"B.TXT", "bee"}});
  WriteFileRaw(f.A / L"old.arc", arc);
  f.List().Refresh();
  f.List().ItemIndex = f.List().IndexOfName(L"old.arc");
  ASSERT_GE(f.List().ItemIndex, 0);
  f.Enter();
  EXPECT_TRUE(f.List().InArchive);
  EXPECT_GE(f.List().IndexOfName(L"LONGNAME1.TXT"), 0);
  EXPECT_GE(f.List().IndexOfName(L"B.TXT"), 0);
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
}

// Names stored with "./", a root or ".." parts ("tar -cf x.tar ." stores every name so) are
// listed cleaned: F5 and Enter on such an entry write the entry's own bytes.
TEST(ArchiveCommands, EntriesStoredWithDotRootOrParentPartsAreCopiedAndOpened) {
  TArcCmdFixture f;
  TRecorder rec(f.Dir.Path());
  Programs.ExtPrograms = {{L"txt", L"rec", L"\"" + rec.Exe + L"\" %1"}};
  Programs.Rebuild();
  const std::wstring korean = L"\xD55C\xAE00.txt";  // stored as "./한글.txt"
  const std::wstring dot = f.A / L"dot.tar", odd = f.A / L"odd.tar";
  ASSERT_TRUE(CopyFileW(FixturePath(L"foreign\\dot.tar").c_str(), dot.c_str(), FALSE));
  WriteFileRaw(odd, rawtar::Make({{"/abs.txt", "rooted"}, {"../up/../x.txt", "above"}, {"./sub/../../y.txt", "why"}}));
  const struct {
    std::wstring Archive, Inner, Name;
    std::string Data;
  } cases[] = {{dot, L"", korean, ReadFileRaw(FixturePath(L"foreign\\src\\" + korean))},
               {odd, L"", L"abs.txt", "rooted"},
               {odd, L"up", L"x.txt", "above"},
               {odd, L"sub", L"y.txt", "why"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Name));
    ASSERT_FALSE(c.Data.empty());
    f.OpenAt(c.Archive, c.Inner, {c.Name.c_str()});
    f.Key(VK_F5, 0);
    EXPECT_EQ(ReadFileRaw(f.B / c.Name), c.Data);
    EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
    f.OpenAt(c.Archive, c.Inner, {c.Name.c_str()});
    f.Enter();
    const std::wstring line = rec.Recorded();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(ReadFileRaw(FirstArgument(line)), c.Data) << WideToUtf8(line);
    EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
  }
}

// A cabinet whose folder the system's library cannot unpack (LZX data that are no LZX stream):
// a copy out of it reports each entry, and leaves nothing under their names.
TEST(ArchiveCommands, ACopyOutOfACabinetThatCannotBeUnpackedReportsEachEntry) {
  TArcCmdFixture f;
  std::string cab = arcfix::Cab({{"one.txt", std::string(300, '\xFF')}, {"two.txt", std::string(200, '\xFF')}});
  arcfix::Set16(cab, 42, 0x1503);  // the folder's method: LZX
  const std::wstring name = f.A / L"lzx.cab";
  WriteFileRaw(name, cab);
  f.OpenAt(name, L"", {L"one.txt", L"two.txt"});
  TMsgBoxSeam::Get().PushButton(0);  // skip
  TMsgBoxSeam::Get().PushButton(0);
  f.Key(VK_F5, 0);
  const auto& shown = TMsgBoxSeam::Get().Shown;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0].Text.find(L"one.txt"), std::wstring::npos) << WideToUtf8(shown[0].Text);
  EXPECT_NE(shown[1].Text.find(L"two.txt"), std::wstring::npos) << WideToUtf8(shown[1].Text);
  EXPECT_FALSE(FileExistsPlain(f.B / L"one.txt"));
  EXPECT_FALSE(FileExistsPlain(f.B / L"two.txt"));
  // What was not copied stays chosen.
  EXPECT_EQ(f.List().SelectedIndexes().size(), 2u);
}

// A file record whose folder index lies past the cabinet's folders: the panel lists it as a file,
// and a copy out of it reports that entry while the others come out.
TEST(ArchiveCommands, ACopyOfACabinetEntryOfNoFolderReportsIt) {
  TArcCmdFixture f;
  std::string cab = arcfix::Cab({{"one.txt", "first"}, {"bad.txt", "second"}});
  arcfix::Set16(cab, 44 + 24 + 8, 5);  // bad.txt: folder 5 of 1
  const std::wstring name = f.A / L"bad.cab";
  WriteFileRaw(name, cab);
  f.OpenAt(name, L"", {L"one.txt", L"bad.txt"});
  ASSERT_GE(f.List().IndexOfName(L"bad.txt"), 0);
  EXPECT_EQ(f.List().GetItem(f.List().IndexOfName(L"bad.txt"))->Attr & TFileBoxItem::AttrDirectory, 0);
  TMsgBoxSeam::Get().PushButton(0);  // skip
  f.Key(VK_F5, 0);
  const auto& shown = TMsgBoxSeam::Get().Shown;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].Title.find(std::to_wstring(zevInvalidFolderIndex)), std::wstring::npos);
  EXPECT_NE(shown[0].Text.find(L"bad.txt"), std::wstring::npos) << WideToUtf8(shown[0].Text);
  EXPECT_EQ(ReadFileRaw(f.B / L"one.txt"), "first");
  EXPECT_FALSE(FileExistsPlain(f.B / L"bad.txt"));
}

namespace {
// What the host's unzip reads from an entry of the archive.
std::string UnzipPrint(const std::wstring& zip, const std::string& entry, const TTempDir& dir) {
  const std::wstring out = dir / L"unzip.out";
  DeleteFileW(out.c_str());
  EXPECT_EQ(RunHost("unzip -p " + ShellQuote(HostPath(zip)) + " " + ShellQuote(entry) + " > " + ShellQuote(HostPath(out))), 0);
  return ReadFileRaw(out);
}
}  // namespace

TEST(ArchiveCommands, AnEditedCopyOfAnEntryIsPutBackOrKeptWhenItsPanelLeavesTheArchiveAndAtTheEnd) {
  TArcCmdFixture f;
  if (HostPath(f.Zip).empty()) GTEST_SKIP() << "no host to run unzip";
  auto& seam = TMsgBoxSeam::Get();
  // The copy of an entry, as every opener makes it, edited by the program that got it.
  auto editCopy = [&](const std::wstring& inner, const wchar_t* name, const std::string& text) {
    f.OpenAt(f.Zip, inner, {name});
    std::wstring copy;
    EXPECT_TRUE(ExtractEntryCopy(f.Form.get(), f.List(), f.List().ItemIndex, copy));
    Sleep(20);  // a later last-write time even where the clock is coarse
    WriteFileRaw(copy, text);
    return copy;
  };
  const std::wstring shown = f.A.Path() + L"\\data.zip\\";
  struct TCase {
    const char* Way;
    std::wstring Inner;
    const wchar_t* Name;
    std::string Entry, Old;
    bool Yes;
    std::function<void()> Leave;
  };
  const TCase cases[] = {
      {"Yes, panel to another folder", L"docs", L"note.vlm", "docs/note.vlm", "a note", true,
       [&] { f.Left()->ChangeDir(f.B.Path()); }},
      {"No, out at the archive's top", L"", L"a.txt", "a.txt", "alpha", false,
       [&] { f.List().ChangeArchiveFolder(L".."); }},
      {"Yes, at the end", L"docs\\sub", L"c.txt", "docs/sub/c.txt", "gamma", true,
       [&] { bool can = true; f.Form->OnCloseQuery(f.Form.get(), can); }},
  };
  std::vector<std::wstring> keptCopies;
  for (const TCase& c : cases) {
    seam.Reset();
    const std::wstring copy = editCopy(c.Inner, c.Name, "edited in " + std::string(c.Way));
    const std::wstring from = shown + (c.Inner.empty() ? L"" : c.Inner + L"\\") + c.Name;
    seam.PushButton(c.Yes ? 0 : 1);
    if (!c.Yes) seam.PushButton(0);  // told where the copy stays
    c.Leave();
    ASSERT_EQ(seam.Shown.size(), c.Yes ? 1u : 2u) << c.Way;
    EXPECT_EQ(seam.Shown[0].Text, FormatMessageText(30641, {from, copy})) << c.Way;
    EXPECT_EQ(UnzipPrint(f.Zip, c.Entry, f.Dir), c.Yes ? "edited in " + std::string(c.Way) : c.Old) << c.Way;
    // Kept: out of the temporary folder, in the user's own.
    const std::wstring now = c.Yes ? copy : f.Lasting(L"data.zip", c.Name);
    EXPECT_EQ(ReadFileRaw(now), "edited in " + std::string(c.Way)) << c.Way;
    if (!c.Yes) {
      EXPECT_EQ(seam.Shown[1].Text, FormatMessageText(30642, {from, now})) << c.Way;
      EXPECT_FALSE(FileExistsPlain(copy));
      keptCopies.push_back(now);
    }
    // Settled: asked no more, at the end either.
    seam.Reset();
    bool can = true;
    f.Form->OnCloseQuery(f.Form.get(), can);
    EXPECT_TRUE(seam.Shown.empty()) << c.Way;
  }
  EXPECT_EQ(RunHost("unzip -tq " + ShellQuote(HostPath(f.Zip)) + " > " + ShellQuote(HostPath(f.Dir / L"t.out"))), 0);
  EXPECT_NE(ReadFileRaw(f.Dir / L"t.out").find("No errors"), std::string::npos);

  // The end of the run removes the scratch folder but the copy kept.
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temp);
  const auto kept = RemoveRunFolder(WorkFolder, temp);
  ASSERT_EQ(keptCopies.size(), 1u);
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(ReadFileRaw(keptCopies[0]), "edited in No, out at the archive's top");
}

TEST(ArchiveCommands, ACopyOfAReadOnlyArchiveThatChangedIsKeptAndTheUserToldWhere) {
  TArcCmdFixture f;
  auto& seam = TMsgBoxSeam::Get();
  // A ZIP inside the ZIP is shown read-only: its edited copy cannot go back.
  WriteFileRaw(f.Src / L"inner.zip", ReadFileRaw(f.Zip));
  const std::wstring outer = f.MakeArchive(akZip, L"outer.zip", {L"inner.zip"});
  f.OpenAt(outer, L"", {L"inner.zip"});
  f.Enter();
  ASSERT_TRUE(PumpUntil([&] { return f.List().InnerArchive(); }));
  const int a = f.List().IndexOfName(L"a.txt");
  ASSERT_GE(a, 0);
  std::wstring copy;
  ASSERT_TRUE(ExtractEntryCopy(f.Form.get(), f.List(), a, copy));
  Sleep(20);
  WriteFileRaw(copy, "changed");
  seam.Reset();
  seam.PushButton(0);
  f.Left()->ChangeDir(f.B.Path());
  ASSERT_EQ(seam.Shown.size(), 1u);
  const std::wstring kept = f.Lasting(L"inner.zip", L"a.txt");
  EXPECT_EQ(seam.Shown[0].Text, FormatMessageText(30644, {f.A.Path() + L"\\outer.zip\\inner.zip\\a.txt", kept}));
  EXPECT_EQ(ReadFileRaw(kept), "changed");
}

TEST(ArchiveCommands, ACopyWhoseArchiveWasRenamedMeanwhileIsKeptAndNoNewArchiveIsMade) {
  TArcCmdFixture f;
  auto& seam = TMsgBoxSeam::Get();
  f.OpenAt(f.Zip, L"", {L"a.txt"});
  std::wstring copy;
  ASSERT_TRUE(ExtractEntryCopy(f.Form.get(), f.List(), f.List().ItemIndex, copy));
  Sleep(20);
  WriteFileRaw(copy, "changed");
  ASSERT_TRUE(MoveFileW(f.Zip.c_str(), (f.A / L"renamed.zip").c_str()));
  seam.Reset();
  seam.PushButton(0);
  f.Left()->ChangeDir(f.B.Path());
  ASSERT_EQ(seam.Shown.size(), 1u);
  EXPECT_EQ(seam.Shown[0].Text, FormatMessageText(30644, {f.Zip + L"\\a.txt", f.Lasting(L"data.zip", L"a.txt")}));
  EXPECT_FALSE(FileExistsPlain(f.Zip));
  EXPECT_EQ(ReadFileRaw(f.Lasting(L"data.zip", L"a.txt")), "changed");
}

namespace {
uint64_t WriteTimeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d);
  return (static_cast<uint64_t>(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime;
}
void SetWriteTimeOf(const std::wstring& path, uint64_t time) {
  const HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  const FILETIME ft{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}
// The run's scratch folder as InitFolders makes it, below a temporary folder of the test's own,
// so that the next start's clean-up can be run on it.
struct TRunFolder {
  std::wstring Temp, Common;
  explicit TRunFolder(const TTempDir& dir) : Temp(dir.Path()), Common(dir / L"Velmo") {
    CreateDirectoryW(Common.c_str(), nullptr);
    WorkFolder = Common + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(WorkFolder.c_str(), nullptr);
  }
  // What the next start does with the folder of this (ended) run.
  void NextStart() const { RemoveStaleWorkFolders(Common + L"\\", Temp); }
};
}  // namespace

// Whatever differs in a copy's folder is the user's: a same-size edit with its time set back
// (asked, and put back), a file saved beside an untouched copy, the copy renamed (kept in the
// user's own folder and named), when the panel leaves the archive, at the end and at the next
// start alike.
TEST(ArchiveCommands, WhatChangedInACopysFolderIsAskedOrKeptAtLeaveAtTheEndAndAtTheNextStart) {
  TArcCmdFixture f;
  if (HostPath(f.Zip).empty()) GTEST_SKIP() << "no host to run unzip";
  TRunFolder run(f.Scratch);
  auto& seam = TMsgBoxSeam::Get();
  enum TRoute { kLeave, kEnd, kNextStart };
  // Each edit gives what the file kept or put back then holds.
  struct TEdit {
    const char* Way;
    std::function<std::string(const std::wstring& copy)> Edit;
    const wchar_t* Kept;  // the file kept beside (null: the copy itself changed, asked)
  };
  const TEdit edits[] = {
      {"same size, time set back",
       [](const std::wstring& copy) {
         const uint64_t t = WriteTimeOf(copy);
         std::string text = ReadFileRaw(copy);
         for (char& ch : text) ch ^= 0x20;  // "alpha" and "ALPHA" in turn
         WriteFileRaw(copy, text);
         SetWriteTimeOf(copy, t);
         return text;
       },
       nullptr},
      {"saved beside",
       [](const std::wstring& copy) {
         WriteFileRaw(ExtractParentDir(copy) + L"\\a.xlsx", "sheet");
         return std::string("sheet");
       },
       L"a.xlsx"},
      {"renamed",
       [](const std::wstring& copy) {
         MoveFileW(copy.c_str(), (ExtractParentDir(copy) + L"\\a renamed.txt").c_str());
         return ReadFileRaw(ExtractParentDir(copy) + L"\\a renamed.txt");
       },
       L"a renamed.txt"},
  };
  const std::wstring from = f.A.Path() + L"\\data.zip\\a.txt";
  int keptFolders = 0;
  for (TRoute route : {kLeave, kEnd, kNextStart})
    for (const TEdit& e : edits) {
      SCOPED_TRACE(testing::Message() << e.Way << ", route " << route);
      seam.Reset();
      KeptCopyFolders.clear();
      f.OpenAt(f.Zip, L"", {L"a.txt"});
      std::wstring copy;
      ASSERT_TRUE(ExtractEntryCopy(f.Form.get(), f.List(), f.List().ItemIndex, copy));
      const std::string content = e.Edit(copy);
      const std::wstring lasting =
          f.Docs / (L"Velmo\\data.zip" + (keptFolders ? L" (" + std::to_wstring(keptFolders + 1) + L")" : L"")) + L"\\";
      const bool asked = !e.Kept && route != kNextStart;
      seam.PushButton(0);
      if (route == kLeave) f.Left()->ChangeDir(f.B.Path());
      if (route == kEnd) {
        bool can = true;
        f.Form->OnCloseQuery(f.Form.get(), can);
      }
      if (route == kNextStart) run.NextStart();
      if (asked) {
        ASSERT_EQ(seam.Shown.size(), 1u);
        EXPECT_EQ(seam.Shown[0].Text, FormatMessageText(30641, {from, copy}));
        EXPECT_EQ(UnzipPrint(f.Zip, "a.txt", f.Dir), content);
        continue;
      }
      ++keptFolders;
      const std::wstring kept = lasting + (e.Kept ? e.Kept : L"a.txt");
      EXPECT_EQ(ReadFileRaw(kept), content);
      EXPECT_FALSE(FileExistsPlain(copy));
      if (route == kNextStart) {
        EXPECT_TRUE(seam.Shown.empty());
        EXPECT_EQ(KeptCopyFolders, std::vector<std::wstring>{from + L"  ->  " + lasting});
      } else {
        ASSERT_EQ(seam.Shown.size(), 1u);
        EXPECT_EQ(seam.Shown[0].Text, FormatMessageText(30651, {from, lasting, L"<P>" + kept + L"<>"}));
      }
    }
  KeptCopyFolders.clear();
}

// A copy its program holds open without sharing its deletion cannot go at the end: the user
// hears that it is still open, its record stays, and what the program writes afterwards is
// kept by the next start.
TEST(ArchiveCommands, ACopyHeldOpenAtTheEndStaysWithItsRecordAndTheNextStartKeepsWhatWasWritten) {
  TArcCmdFixture f;
  TRunFolder run(f.Scratch);
  auto& seam = TMsgBoxSeam::Get();
  f.OpenAt(f.Zip, L"", {L"a.txt"});
  std::wstring copy;
  ASSERT_TRUE(ExtractEntryCopy(f.Form.get(), f.List(), f.List().ItemIndex, copy));
  const HANDLE h = CreateFileW(copy.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  seam.Reset();
  seam.PushButton(0);
  bool can = true;
  f.Form->OnCloseQuery(f.Form.get(), can);
  ASSERT_EQ(seam.Shown.size(), 1u);
  EXPECT_EQ(seam.Shown[0].Text, FormatMessageText(30652, {L"<P>" + copy + L"<>"}));
  // The end of the run, as DoneMainModule does it.
  RemoveRunFolder(WorkFolder, run.Temp);
  const std::wstring folder = ExtractParentDir(copy);
  EXPECT_TRUE(FileExistsPlain(folder + L".copy"));
  DWORD written = 0;
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  WriteFile(h, "ALPHA", 5, &written, nullptr);
  CloseHandle(h);
  KeptCopyFolders.clear();
  run.NextStart();
  const std::wstring lasting = f.Docs / L"Velmo\\data.zip\\";
  EXPECT_EQ(KeptCopyFolders, std::vector<std::wstring>{f.A.Path() + L"\\data.zip\\a.txt  ->  " + lasting});
  EXPECT_EQ(ReadFileRaw(lasting + L"a.txt"), "ALPHA");
  KeptCopyFolders.clear();
}

// The add stores a file as it is given: put back into an archive of encrypted entries, the copy
// would not be encrypted, and the question says so before the user answers.
TEST(ArchiveCommands, AskingToPutACopyBackIntoAnEncryptedArchiveSaysItWillBeStoredWithoutThePassword) {
  TArcCmdFixture f;
  if (HostPath(f.Zip).empty()) GTEST_SKIP() << "no host to run unzip";
  auto c = CreateArchiveControl(akZip);
  c->ArchiveName = f.A / L"secret.zip";
  c->SourceFolder = f.Src.Path() + L"\\";
  c->Password = L"pw";
  TStringList one;
  one.Add(L"a.txt");
  c->SetFileList(one);
  ASSERT_EQ(c->Add(), arcOk);
  auto& seam = TMsgBoxSeam::Get();
  f.OpenAt(c->ArchiveName, L"", {L"a.txt"});
  seam.Reset();
  seam.PushText(0, L"pw");
  std::wstring copy;
  ASSERT_TRUE(ExtractEntryCopy(f.Form.get(), f.List(), f.List().ItemIndex, copy));
  ASSERT_EQ(ReadFileRaw(copy), "alpha");
  Sleep(20);
  WriteFileRaw(copy, "edited");
  seam.Reset();
  seam.PushButton(1);  // no: kept
  seam.PushButton(0);
  f.Left()->ChangeDir(f.B.Path());
  ASSERT_GE(seam.Shown.size(), 1u);
  EXPECT_EQ(seam.Shown[0].Text,
            FormatMessageText(30641, {f.A.Path() + L"\\secret.zip\\a.txt", copy}) + L"\r\r" + LoadMessageText(30655));
}

TEST(ArchiveCommands, CopiesKeptFromAnEndedRunAreToldAtStartUp) {
  // What the start-up's clean-up kept is told in one box, a line a copy, and told once.
  KeptCopyFolders = {L"C:\\box.zip\\a.txt  ->  C:\\kept\\box.zip\\", L"C:\\kept\\_open1\\",
                     L"C:\\kept\\_open2\\"};
  TMsgBoxSeam::Get().PushButton(0);
  TArcCmdFixture f;
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  const std::wstring text = TMsgBoxSeam::Get().Shown[0].Text;
  EXPECT_NE(text.find(L"C:\\box.zip\\a.txt  ->  C:\\kept\\box.zip\\\rC:\\kept\\_open1\\\rC:\\kept\\_open2\\"),
            std::wstring::npos)
      << WideToUtf8(text);
  EXPECT_TRUE(KeptCopyFolders.empty());
}

// A cabinet loses entries by a rewrite without them: Del deletes the chosen entry, a move out
// (F6) deletes what it wrote into the other panel's folder, and the rest stays whole.
TEST(ArchiveCommands, DelAndAMoveOutOfACabinetRewriteItWithoutTheirEntries) {
  TArcCmdFixture f;
  const std::wstring cab = f.MakeArchive(akCab, L"data.cab", {L"a.txt", L"docs\\"});
  f.OpenAt(cab, L"", {L"a.txt"});
  EXPECT_FALSE(GetMenuState(f.Form->Bars->MainMenu(), 1003, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(GetMenuState(f.Form->Bars->MainMenu(), 1002, MF_BYCOMMAND) & MF_GRAYED);
  TMsgBoxSeam::Get().PushButton(0);  // yes, delete
  f.Key(VK_DELETE, 0);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Text, LoadMessageText(10803));
  ASSERT_TRUE(f.List().OpenArchive(cab));
  EXPECT_LT(f.List().IndexOfName(L"a.txt"), 0);
  ASSERT_GE(f.List().IndexOfName(L"docs"), 0);
  TMsgBoxSeam::Get().Reset();
  f.OpenAt(cab, L"docs", {L"note.vlm"});
  f.Key(VK_F6, 0);
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
  EXPECT_EQ(ReadFileRaw(f.B / L"note.vlm"), "a note");
  ASSERT_TRUE(f.List().OpenArchive(cab));
  ASSERT_TRUE(f.List().ChangeArchiveFolder(L"docs"));
  EXPECT_LT(f.List().IndexOfName(L"note.vlm"), 0);
  EXPECT_GE(f.List().IndexOfName(L"b.bin"), 0);
  EXPECT_GE(f.List().IndexOfName(L"sub"), 0);
}

// A ZIP made by "zip -r" stores its folders as entries of their own. F6 of its folder into a
// folder that holds that folder already merges them, as on disk: no question, every file right,
// what was there before kept, and the entries leave the archive (by the host's unzip).
TEST(ArchiveCommands, AMoveOfAFolderOfAZipMadeByZipMergesIntoTheFolderThere) {
  TArcCmdFixture f;
  THostDir host;
  const std::wstring zip = host / L"tree.zip";
  ASSERT_TRUE(CopyFileW(FixturePath(L"zipdirs\\tree.zip").c_str(), zip.c_str(), FALSE));
  CreateDirectoryW((f.B / L"docs").c_str(), nullptr);
  CreateDirectoryW((f.B / L"docs\\sub").c_str(), nullptr);
  WriteFileRaw(f.B / L"docs\\mine.txt", "mine");
  f.OpenAt(zip, L"", {L"docs"});
  f.Key(VK_F6, 0);
  for (const auto& box : TMsgBoxSeam::Get().Shown) ADD_FAILURE() << WideToUtf8(box.Title + L": " + box.Text);
  EXPECT_EQ(ReadFileRaw(f.B / L"docs\\a.txt"), "alpha\n");
  EXPECT_EQ(ReadFileRaw(f.B / L"docs\\sub\\b.txt"), "beta beta\n");
  EXPECT_EQ(ReadFileRaw(f.B / L"docs\\sub\\deep\\c.txt"), "gamma gamma gamma\n");
  EXPECT_EQ(ReadFileRaw(f.B / L"docs\\mine.txt"), "mine");
  EXPECT_NE(GetFileAttributesW((f.B / L"docs\\empty").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(host.Sh("cd '" + host.Unix + "' && unzip -Z1 tree.zip > list.txt"), 0);
  EXPECT_EQ(ReadFileRaw(host / L"list.txt"), "top.txt\n");
}

// After a pack the packed items are no longer chosen, as after a copy, so that the next command
// acts on what the user picks next.
TEST(ArchiveCommands, APackLeavesNothingItPackedChosen) {
  TArcCmdFixture f;
  WriteFileRaw(f.A / L"one.txt", "1");
  WriteFileRaw(f.A / L"two.txt", "2");
  f.List().Refresh();
  for (const wchar_t* n : {L"one.txt", L"two.txt"}) {
    const int i = f.List().IndexOfName(n);
    ASSERT_GE(i, 0);
    f.List().SetSelected(i, true);
  }
  ArcDialogShown = [](THanForm& dlg) { PostMessageW(dynamic_cast<TAddForm&>(dlg).OkBtn->Handle(), BM_CLICK, 0, 0); };
  f.Form->RunCommand(7001, 0);
  ArcDialogShown = nullptr;
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
  const std::wstring archive = f.A / (PathFilePart(f.A.Path()) + L".zip");
  EXPECT_TRUE(FileExistsPlain(archive));
  EXPECT_TRUE(f.List().SelectedIndexes().empty());
  EXPECT_TRUE(FileExistsPlain(f.A / L"one.txt"));  // packed, not moved
}
