// The compress and extract dialogs, the archive progress window with its questions, and the
// entry points, driven as a user would through real windows and the message-box seam.
#include "archive/layer/ArcDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>

#include "archive/layer/AddODlg.h"
#include "archive/layer/ArcDlgKit.h"
#include "archive/layer/ArcTree.h"
#include "archive/layer/ExtrODlg.h"
#include "archive/engine/zevGbls.h"
#include "arclayer/BinStandIn.h"
#include "common/TestUtil.h"
#include "common/ZipSplitSet.h"
#include "common/ZipPassword.h"
#include "common/WinCapture.h"
#include "engine/HostDir.h"
#include "fileops/frmTgt.h"
#include "foundation/FileIO.h"
#include "foundation/MYTOOL.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "foundation/TextCodec.h"
#include "framework/Forms.h"
#include "framework/TextCompare.h"

namespace {
class ArcDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options.ResetToDefaults();
    WorkFolder = Work.Path() + L"\\";
    // Tree files of the folder tree cache go to the test's own folder.
    SavedProgramFolder = ProgramFolder;
    SetProgramFolder(Work.Path());
    TMsgBoxSeam::Get().Reset();
  }
  void TearDown() override {
    TMsgBoxSeam::Get().Reset();
    ArcDialogShown = nullptr;
    TargetFolderChooser = nullptr;
    Options.ResetToDefaults();
    SetProgramFolder(SavedProgramFolder);
  }
  std::wstring SavedProgramFolder;
  // A ZIP of the given files (name, content) made through the control.
  std::wstring MakeZip(const std::wstring& name, std::initializer_list<std::pair<const wchar_t*, const char*>> files,
                      const std::wstring& password = L"") {
    return MakeArchive(akZip, name, files, password);
  }
  // An archive of the given kind made through the control; level 0 stores the files as they are.
  std::wstring MakeArchive(TArcKind kind, const std::wstring& name,
                           std::initializer_list<std::pair<const wchar_t*, const char*>> files,
                           const std::wstring& password = L"", int level = 5) {
    const std::wstring src = Work / (L"zsrc_" + name);
    CreateDirectoryW(src.c_str(), nullptr);
    TStringList list;
    for (auto& f : files) {
      WriteFileRaw(src + L"\\" + f.first, f.second);
      list.Add(f.first);
    }
    auto c = CreateArchiveControl(kind);
    c->ArchiveName = Work / name;
    c->SourceFolder = src + L"\\";
    c->Password = password;
    c->CompressionLevel = level;
    c->SetFileList(list);
    EXPECT_EQ(c->Add(), arcOk);
    return Work / name;
  }
  // Readies a progress window to extract the whole archive into folder, as the extract command
  // does; every existing file is replaced without a question.
  void ReadyToReplaceAll(TArcForm& arc, TArcKind kind, const std::wstring& archive, const std::wstring& folder) {
    arc.Mode = 1;
    arc.Folder = IncludeTrailingBackslash(folder);
    arc.ArchiveName = archive;
    arc.ArcType = kind;
    arc.List = &NoNames;
    arc.OverwriteAll = true;
  }
  TStringList NoNames;
  TTempDir Work;
};

void SetFileAge(const std::wstring& path, int days) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULARGE_INTEGER t{{ft.dwLowDateTime, ft.dwHighDateTime}};
  t.QuadPart -= static_cast<ULONGLONG>(static_cast<int64_t>(days) * 864000000000LL);
  ft.dwLowDateTime = t.LowPart;
  ft.dwHighDateTime = t.HighPart;
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}

// The questions answered as a user would: the text typed into the box's input, then a button
// clicked, with real messages.
class ArcQuestionTest : public ArcDlgTest {
 protected:
  void Answer(std::vector<std::pair<std::wstring, int>> answers) {
    Answers = std::move(answers);
    TMsgBoxSeam::Get().OnShown = [this](TMsgDlgForm& box) {
      if (Answers.empty()) {
        // Fails the test, and closes the box by its last button so that the run goes on
        // instead of waiting for an answer that never comes.
        ADD_FAILURE() << "an unexpected box: " << box.Caption();
        if (!box.Buttons.empty()) SendMessageW(box.Buttons.back()->Handle(), BM_CLICK, 0, 0);
        return;
      }
      auto [text, button] = Answers.front();
      Answers.erase(Answers.begin());
      Masked.push_back(box.Edit && (GetWindowLongW(box.Edit->Handle(), GWL_STYLE) & ES_PASSWORD) != 0);
      Extra.push_back(box.ExtraButton ? box.ExtraButton->Caption() : L"");
      if (box.Edit) SendMessageW(box.Edit->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
      SendMessageW(box.Buttons[static_cast<size_t>(button)]->Handle(), BM_CLICK, 0, 0);
    };
  }
  std::vector<std::pair<std::wstring, int>> Answers;
  std::vector<bool> Masked;
  std::vector<std::wstring> Extra;  // the caption of each box's extra button
};

std::wstring Filled(int message, const std::wstring& value) {
  std::wstring text = LoadMessageText(message);
  size_t at = text.find(L"%S");
  if (at != std::wstring::npos) text.replace(at, 2, value);
  return text;
}
}  // namespace

// ---- The compress dialog ----

TEST(VolumeSize, TextsAcceptedAndRefused) {
  const std::wstring none = L"안함";
  const struct {
    const wchar_t* Text;
    bool Valid;
    int Size;
  } cases[] = {{L"700 MB", true, 700000},  {L"1.4 MB", false, 0},  {L"안함", true, 0},       {L"1440 KB", true, 1440},
               {L"1,440", true, 1440},      {L"10 MB", true, 10000}, {L"2880", true, 2880},    {L"MB", false, 0},
               {L"3000000 MB", false, 0},   {L"2147483647", true, 2147483647},             {L"2147483648", false, 0},
               {L"12k", true, 12},          {L"x1", false, 0}};
  for (const auto& c : cases) {
    bool valid = !c.Valid;
    EXPECT_EQ(ParseVolumeSize(c.Text, none, valid), c.Size) << c.Text;
    EXPECT_EQ(valid, c.Valid) << c.Text;
  }
}

TEST_F(ArcDlgTest, CompressDialogFollowsTheNameAndTheType) {
  Options.MoveAfter = true;
  TAddForm form(nullptr);
  EXPECT_EQ(form.Caption(), LoadMessageText(30101));
  EXPECT_FALSE(form.Checked(form.MoveCheck));  // unchecked each time, whatever was stored
  EXPECT_TRUE(form.Checked(form.FullPathCheck));
  EXPECT_EQ(form.NameCombo->Text(), L".zip");

  form.NameCombo->SetText(L"backup.rar");
  form.NameComboChange();
  EXPECT_EQ(form.TypeIndex(), 4);
  EXPECT_TRUE(form.VolumnSizeCombo->Enabled());
  EXPECT_TRUE(form.PassEdit->Enabled());

  form.NameCombo->SetText(L"x.zip");
  form.NameComboChange();
  form.PassEdit->SetText(L"secret");
  arcdlg::SetItemIndex(form.ArcTypeCombo, 2);  // CAB
  form.ArcTypeComboChange();
  EXPECT_EQ(form.NameCombo->Text(), L"x.cab");
  EXPECT_FALSE(form.VolumnSizeCombo->Enabled());
  EXPECT_FALSE(form.PassEdit->Enabled());
  EXPECT_EQ(form.PassEdit->Text(), L"");
}

TEST_F(ArcDlgTest, InvalidVolumeSizeKeepsTheDialogOpen) {
  TAddForm form(nullptr);
  form.NameCombo->SetText(L"set.rar");
  form.NameComboChange();
  form.VolumnSizeCombo->SetText(L"1.4 MB");
  TMsgBoxSeam::Get().PushButton(0);
  PostMessageW(form.OkBtn->Handle(), BM_CLICK, 0, 0);
  PostMessageW(form.CancelBtn->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(form.ShowModal(), mrCancel);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Text, LoadMessageText(30114));
  EXPECT_TRUE(Options.History(hkARCNAME).empty());

  TAddForm ok(nullptr);
  ok.NameCombo->SetText(L" set.rar ");
  ok.NameComboChange();
  ok.VolumnSizeCombo->SetText(L"700 MB");
  PostMessageW(ok.OkBtn->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(ok.ShowModal(), mrOk);
  EXPECT_EQ(ok.GetVolumeSize(), 700000);
  EXPECT_EQ(Options.AddType, 4);
  ASSERT_FALSE(Options.History(hkARCNAME).empty());
  EXPECT_EQ(Options.History(hkARCNAME)[0], L"set.rar");
}

// ---- The extract dialog ----

TEST_F(ArcDlgTest, ExtractDialogHidesThePathAndItsChooser) {
  int chooserCalls = 0;
  TargetFolderChooser = [&](const std::wstring&, const std::wstring&) {
    ++chooserCalls;
    return std::wstring();
  };
  TExtractForm form(nullptr);
  form.SetChecked(form.ExtrThis, true);
  form.Show();
  form.FormShow();
  EXPECT_TRUE(form.PathCombo->Visible());
  SendMessageW(form.ExtrThis->Handle(), BM_CLICK, 0, 0);
  EXPECT_FALSE(form.Checked(form.ExtrThis));
  EXPECT_FALSE(form.PathCombo->Visible());
  EXPECT_FALSE(form.McdBtn->Visible());
  WORD key = VK_F10;
  form.OnKeyDown(&form, key, 0);
  EXPECT_EQ(chooserCalls, 0);
  SendMessageW(form.ExtrThis->Handle(), BM_CLICK, 0, 0);
  key = VK_F10;
  form.OnKeyDown(&form, key, 0);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(chooserCalls, 1);
  form.Hide();
}

// ---- The progress window ----

TEST_F(ArcDlgTest, NewerOnlyIsAskedOnceAndReplacesOnlyOlderFiles) {
  const std::wstring zip = MakeZip(L"n.zip", {{L"old.txt", "new content"}, {L"keep.txt", "archived"}, {L"ro.txt", "fresh"}});
  const std::wstring out = Work / L"out";
  CreateDirectoryW(out.c_str(), nullptr);
  WriteFileRaw(out + L"\\old.txt", "old");
  SetFileAge(out + L"\\old.txt", 400);
  WriteFileRaw(out + L"\\keep.txt", "newer on disk");
  SetFileAge(out + L"\\keep.txt", -400);  // in the future: newer than the entry
  WriteFileRaw(out + L"\\ro.txt", "read-only");
  SetFileAge(out + L"\\ro.txt", 400);
  SetFileAttributesW((out + L"\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);

  TArcForm arc(nullptr);
  TStringList none;
  arc.Mode = 1;
  arc.Folder = out + L"\\";
  arc.ArchiveName = zip;
  arc.ArcType = akZip;
  arc.List = &none;
  TMsgBoxSeam::Get().PushButton(4);  // 새파일만
  EXPECT_EQ(arc.ExecuteModal(), mrOk);
  EXPECT_EQ(arc.Result, arcOk);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  const TMsgBoxRecord& box = TMsgBoxSeam::Get().Shown[0];
  EXPECT_EQ(box.Title, LoadMessageText(10514));
  std::vector<std::wstring> expected = {L"예(&Y)", L"모두(&A)", L"모두통과(&K)", L"통과(&S)", L"새파일만(&N)", L"새이름(&R)", L"취소"};
  EXPECT_EQ(box.Buttons, expected);
  EXPECT_EQ(box.CancelIdx, 6);
  EXPECT_NE(box.Text.find(LoadMessageText(10515)), std::wstring::npos);
  EXPECT_EQ(ReadFileRaw(out + L"\\old.txt"), "new content");
  EXPECT_EQ(ReadFileRaw(out + L"\\keep.txt"), "newer on disk");
  EXPECT_EQ(ReadFileRaw(out + L"\\ro.txt"), "fresh");  // a read-only target is prepared too
}

TEST_F(ArcDlgTest, OverwriteAllAsksNothingAndReplacesReadOnlyFiles) {
  const std::wstring zip = MakeZip(L"a.zip", {{L"r.txt", "from archive"}});
  const std::wstring out = Work / L"out";
  CreateDirectoryW(out.c_str(), nullptr);
  WriteFileRaw(out + L"\\r.txt", "mine");
  SetFileAttributesW((out + L"\\r.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  TArcForm arc(nullptr);
  TStringList none;
  arc.Mode = 1;
  arc.Folder = out + L"\\";
  arc.ArchiveName = zip;
  arc.ArcType = akZip;
  arc.List = &none;
  arc.OverwriteAll = true;
  EXPECT_EQ(arc.ExecuteModal(), mrOk);
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
  EXPECT_EQ(ReadFileRaw(out + L"\\r.txt"), "from archive");
}

// A file an entry was to replace is given back whole when that entry fails, whether the user
// skips the error or stops the run there; a good entry still replaces its file, and nothing is
// left beside them. ZIP drops a damaged entry's output, LHA keeps it: both must give the old
// file back.
TEST_F(ArcDlgTest, AFileIsReplacedOnlyByAnEntryThatCameOutWhole) {
  struct TCase {
    TArcKind Kind;
    const wchar_t* Name;
    int Answer;  // at the error box: 0 skip, 2 stop
  };
  for (const TCase& t : {TCase{akZip, L"d.zip", 0}, TCase{akZip, L"e.zip", 2}, TCase{akLzh, L"d.lzh", 0},
                         TCase{akLzh, L"e.lzh", 2}}) {
    SCOPED_TRACE(t.Name);
    TMsgBoxSeam::Get().Reset();
    const std::wstring arcPath =
        MakeArchive(t.Kind, t.Name, {{L"a_good.txt", "GOOD-ENTRY-DATA"}, {L"b_bad.txt", "BAD-ENTRY-DATA-0123456789"}},
                    L"", 0);
    // The bad entry's stored bytes get one changed: its check fails after its data were written.
    std::string bytes = ReadFileRaw(arcPath);
    const size_t at = bytes.find("BAD-ENTRY-DATA-0123456789");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 20] = 'X';
    WriteFileRaw(arcPath, bytes);

    const std::wstring out = Work / (std::wstring(L"out_") + t.Name);
    CreateDirectoryW(out.c_str(), nullptr);
    WriteFileRaw(out + L"\\a_good.txt", "mine, old");
    WriteFileRaw(out + L"\\b_bad.txt", "mine, precious");
    SetFileAttributesW((out + L"\\b_bad.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    TArcForm arc(nullptr);
    ReadyToReplaceAll(arc, t.Kind, arcPath, out);
    TMsgBoxSeam::Get().PushButton(t.Answer);
    arc.ExecuteModal();
    EXPECT_NE(arc.Result, arcOk);
    ASSERT_GE(TMsgBoxSeam::Get().Shown.size(), 1u);  // the entry's error
    EXPECT_EQ(ReadFileRaw(out + L"\\a_good.txt"), "GOOD-ENTRY-DATA");
    EXPECT_EQ(ReadFileRaw(out + L"\\b_bad.txt"), "mine, precious");
    EXPECT_EQ(GetFileAttributesW((out + L"\\b_bad.txt").c_str()) & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    SetFileAttributesW((out + L"\\b_bad.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(FolderNames(out), (std::vector<std::wstring>{L"a_good.txt", L"b_bad.txt"}));
  }
}

// An entry that does not fit on its drive fails part way: the file it was to replace is whole
// again afterwards, and the drive holds nothing else.
TEST_F(ArcDlgTest, AFullDriveNeverCostsTheFileAnEntryWasToReplace) {
  const std::wstring full = FullDiskDrive();
  if (full.empty()) GTEST_SKIP() << "no full drive in this run";
  // Noise does not shrink: the entry stays too big for the drive.
  const std::wstring src = Work / L"noise_src";
  CreateDirectoryW(src.c_str(), nullptr);
  WriteFileRaw(src + L"\\noise.bin", zipsplit::Stream(7, 600000));
  auto maker = CreateArchiveControl(akZip);
  maker->ArchiveName = Work / L"big.zip";
  maker->SourceFolder = src + L"\\";
  TStringList list;
  list.Add(L"noise.bin");
  maker->SetFileList(list);
  ASSERT_EQ(maker->Add(), arcOk);
  const std::wstring out = full + L"\\arcout";
  CreateDirectoryW(out.c_str(), nullptr);
  ASSERT_TRUE(WriteFileRaw(out + L"\\noise.bin", "mine, on a nearly full drive"));
  TArcForm arc(nullptr);
  ReadyToReplaceAll(arc, akZip, Work / L"big.zip", out);
  TMsgBoxSeam::Get().PushButton(0);  // the write error: skip
  arc.ExecuteModal();
  EXPECT_NE(arc.Result, arcOk);
  EXPECT_EQ(ReadFileRaw(out + L"\\noise.bin"), "mine, on a nearly full drive");
  EXPECT_EQ(FolderNames(out), std::vector<std::wstring>{L"noise.bin"});
  DeleteFileW((out + L"\\noise.bin").c_str());
  RemoveDirectoryW(out.c_str());
}

TEST_F(ArcDlgTest, StopAskedThenGoOnOrStop) {
  const std::wstring zip = MakeZip(L"s.zip", {{L"one.txt", "1"}, {L"two.txt", "2"}});
  for (bool stop : {false, true}) {
    const std::wstring out = Work / (stop ? L"out_stop" : L"out_go");
    CreateDirectoryW(out.c_str(), nullptr);
    WriteFileRaw(out + L"\\one.txt", "x");
    TArcForm arc(nullptr);
    TStringList none;
    arc.Mode = 1;
    arc.Folder = out + L"\\";
    arc.ArchiveName = zip;
    arc.ArcType = akZip;
    arc.List = &none;
    TMsgBoxSeam::Get().Reset();
    // The user presses Stop while the overwrite question is up, answers the stop question, then
    // answers the overwrite question with Yes.
    TMsgBoxSeam::Get().OnShown = [&](TMsgDlgForm& box) {
      if (box.Caption() == LoadMessageText(10514)) {
        SendMessageW(arc.StopBtn->Handle(), BM_CLICK, 0, 0);
        box.Press(0);
      } else {
        box.Press(stop ? 0 : 1);  // stop now? yes / no
      }
    };
    arc.ExecuteModal();
    int stopQuestions = 0;
    for (const auto& r : TMsgBoxSeam::Get().Shown)
      if (r.Text.find(L"압축풀기 작업을 완료하지") != std::wstring::npos) ++stopQuestions;
    EXPECT_EQ(stopQuestions, 1);
    if (stop) {
      EXPECT_EQ(arc.Result, arcCancelled);
      EXPECT_FALSE(arc.StopBtn->Enabled());
      // Replace was answered, but the run stopped before the entry came out: the file stays.
      EXPECT_EQ(ReadFileRaw(out + L"\\one.txt"), "x");
      EXPECT_EQ(FolderNames(out), std::vector<std::wstring>{L"one.txt"});
    } else {
      EXPECT_EQ(arc.Result, arcOk);
      EXPECT_EQ(ReadFileRaw(out + L"\\two.txt"), "2");
    }
    TMsgBoxSeam::Get().OnShown = nullptr;
  }
}

TEST_F(ArcDlgTest, WindowLayoutCounterAndMinimisedTitle) {
  TArcForm arc(nullptr);
  EXPECT_EQ(arc.ClientHeight(), 175);
  arc.SetOverallVisible(false);
  EXPECT_EQ(arc.ClientHeight(), 138);
  EXPECT_FALSE(arc.TotalBar->Visible());
  arc.SetOverallVisible(true);
  EXPECT_EQ(arc.ClientHeight(), 175);

  arc.Mode = 1;
  arc.PresetTotalBytes = 1000;
  arc.PresetTotalFiles = 10;
  auto c = CreateArchiveControl(akZip);
  arc.ArchiveBegin(c.get(), L"C:\\x.zip", -1, -1);
  EXPECT_EQ(c->GivenTotalFiles, 10);
  for (int i = 0; i < 3; ++i) arc.FileBegin(c.get(), L"f" + std::to_wstring(i) + L".txt", 10, -1);
  EXPECT_EQ(arc.CountLabel->Caption(), L"(3/10)");
  // Small files show 100% at once.
  arc.Progress(c.get(), 10, 0);
  EXPECT_EQ(arc.FilePercentLabel->Caption(), L"100%");

  // Minimised, the application's title carries the operation and the overall percentage.
  TForm main(nullptr);
  main.SetBounds(0, 0, 200, 100);
  main.Show();
  TForm* oldMain = Application().MainForm;
  const std::wstring oldTitle = Application().Title;
  Application().MainForm = &main;
  ShowWindow(main.Handle(), SW_MINIMIZE);
  arc.OperationName = arc.ModeCaption();
  arc.BeginTitle();
  arc.Progress(c.get(), 1000000, 420);  // 420 of 1000 bytes overall
  EXPECT_EQ(Application().Title, L"압축풀기 - 42%");
  arc.EndTitle();
  EXPECT_EQ(Application().Title, oldTitle);
  Application().MainForm = oldMain;
  main.Hide();
}

// ---- Entry points ----

TEST_F(ArcDlgTest, ArjVolumeSetIsExtractedOnceFromItsFirstVolume) {
  const std::wstring in = Work / L"in";
  CreateDirectoryW(in.c_str(), nullptr);
  for (const wchar_t* n : {L"c.arj", L"c.a01", L"c.a02"})
    CopyFileW(FixturePath(std::wstring(L"arjvol\\") + n).c_str(), (in + L"\\" + n).c_str(), FALSE);
  // Which names stand for the set.
  TGeneralArchiveControl all;
  all.Extract();
  for (auto names : {std::vector<const wchar_t*>{L"c.a01", L"c.a02", L"c.arj"}, std::vector<const wchar_t*>{L"c.a01", L"c.a02"}}) {
    std::vector<TArcSetEntry> arj;
    for (auto* n : names) arj.push_back({in + L"\\" + n, 0, akArj});
    TExtractPlan plan;
    ASSERT_TRUE(PlanExtraction({}, {}, {}, arj, all, plan, nullptr));
    ASSERT_EQ(plan.Plain.size(), 1u);
    EXPECT_EQ(LowerCase(plan.Plain[0].Name), LowerCase(in + L"\\c.arj"));
    EXPECT_EQ(plan.TotalFiles, 4);  // every ARJ piece counts: data.bin in each volume, note.txt
  }
  // From the panel: two panels, the other panel's folder taken without a question.
  Options.AutoSelectInDual = 2;
  const std::wstring other = Work / L"other";
  CreateDirectoryW(other.c_str(), nullptr);
  std::wstring result = other;
  bool chooser = true, changed = true;
  ASSERT_TRUE(ExtractArchives(nullptr, in, result, false, false, chooser, changed, L"c.a01\r\nc.a02\r\nc.arj\r\n", 6,
                              L"", L"", 0, 0, -1, -1, L""));
  EXPECT_FALSE(chooser);
  EXPECT_EQ(result, other + L"\\");
  EXPECT_EQ(ReadFileRaw(other + L"\\note.txt"), "hello volumes\n");
  EXPECT_EQ(ReadFileRaw(other + L"\\data.bin").size(), 25000u);
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
}

TEST_F(ArcDlgTest, ExtractDialogWithDotAndForcedDirectory) {
  const std::wstring zip = MakeZip(L"data.zip", {{L"d.txt", "dee"}});
  // One panel and ExtractForceDir: the dialog proposes <folder>\data; "." means the folder itself.
  Options.ExtractForceDir = true;
  std::wstring proposed;
  ArcDialogShown = [&](THanForm& dlg) {
    auto& e = dynamic_cast<TExtractForm&>(dlg);
    proposed = e.PathCombo->Text();
    e.SetChecked(e.ExtrThis, true);
    e.PathCombo->SetText(L".");
    PostMessageW(e.OkBtn->Handle(), BM_CLICK, 0, 0);
  };
  std::wstring result;
  bool chooser = false, changed = false;
  ASSERT_TRUE(ExtractArchives(nullptr, Work.Path(), result, false, false, chooser, changed, L"data.zip", 0, L"", L"", 0,
                              0, -1, -1, L""));
  EXPECT_EQ(proposed, Work.Path() + L"\\data");
  EXPECT_EQ(ReadFileRaw(Work / L"d.txt"), "dee");
  EXPECT_EQ(result, Work.Path() + L"\\");
  // Nothing that is an archive: the message, and no run.
  WriteFileRaw(Work / L"plain.txt", "no archive");
  TMsgBoxSeam::Get().PushButton(0);
  EXPECT_FALSE(ExtractArchives(nullptr, Work.Path(), result, false, false, chooser, changed, L"plain.txt", 6, L"", L"",
                               0, 0, -1, -1, L""));
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Text, LoadMessageText(30225));
}

TEST_F(ArcDlgTest, AddThroughTheDialogAndDeleteInside) {
  const std::wstring src = Work / L"src";
  CreateDirectoryW(src.c_str(), nullptr);
  WriteFileRaw(src + L"\\a.txt", "aaa");
  WriteFileRaw(src + L"\\b.txt", "bbb");
  ArcDialogShown = [&](THanForm& dlg) {
    auto& a = dynamic_cast<TAddForm&>(dlg);
    EXPECT_EQ(a.Caption(), L"압축 (2 파일, 0 폴더)");
    EXPECT_EQ(a.NameCombo->Text(), L"pack.zip");
    a.NameCombo->SetText(L"pack");  // typed without extension
    PostMessageW(a.OkBtn->Handle(), BM_CLICK, 0, 0);
  };
  std::wstring name = L"pack";
  bool f1 = true, f2 = true;
  ASSERT_TRUE(AddToArchive(nullptr, name, 0, 2, L"a.txt\r\nb.txt", false, src, false, 0, f1, f2));
  EXPECT_FALSE(f1 || f2);
  EXPECT_EQ(name, src + L"\\pack.ZIP");
  auto tree = OpenArchiveTree(name);
  ASSERT_TRUE(tree);
  int64_t count = 0;
  tree->GetFolderSize(L"", count);
  EXPECT_EQ(count, 2);

  ASSERT_TRUE(DeleteFromArchive(nullptr, name, 0, L"b.txt", akZip, 0));
  tree = OpenArchiveTree(name);
  tree->GetFolderSize(L"", count);
  EXPECT_EQ(count, 1);
  // An entry the archive does not hold: the failure's text, and false.
  TMsgBoxSeam::Get().PushButton(0);
  EXPECT_FALSE(DeleteFromArchive(nullptr, name, 0, L"nothere.txt", akZip, 0));
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Text, LoadMessageText(30232));
}

TEST_F(ArcDlgTest, TwoFilesAsGzBecomeATarCompressedByGzip) {
  const std::wstring src = Work / L"gsrc";
  CreateDirectoryW(src.c_str(), nullptr);
  WriteFileRaw(src + L"\\a.txt", "aaa");
  WriteFileRaw(src + L"\\b.txt", "bbb");
  ArcDialogShown = [&](THanForm& dlg) {
    auto& a = dynamic_cast<TAddForm&>(dlg);
    arcdlg::SetItemIndex(a.ArcTypeCombo, 8);  // GZ
    a.ArcTypeComboChange();
    PostMessageW(a.OkBtn->Handle(), BM_CLICK, 0, 0);
  };
  std::wstring name = L"both";
  bool f1 = false, f2 = false;
  ASSERT_TRUE(AddToArchive(nullptr, name, 0, 2, L"a.txt\r\nb.txt", false, src, false, 0, f1, f2));
  int64_t offset = 0;
  const TArcKind kind = DetectArchiveType(name, offset, false);
  EXPECT_TRUE(kind == akGz || kind == akTar) << name;
  auto tree = OpenArchiveTree(name);
  ASSERT_TRUE(tree) << name;
  int64_t count = 0;
  tree->GetFolderSize(L"", count);
  EXPECT_GE(count, 1) << name;
}

// A folder packed twice with everything picked, as Ctrl+A and Alt+F5 give it: the second time
// the archive is among the items. It is left out of itself (said once), and a move deletes
// what the archive holds but never the archive, which the run has just written.
TEST_F(ArcDlgTest, PackingAFolderAgainWithTheArchivePickedLeavesItOutAndAMoveKeepsIt) {
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "add");
    TMsgBoxSeam::Get().Reset();
    const std::wstring folder = move ? L"pm" : L"pa";
    const std::wstring src = Work / folder;
    CreateDirectoryW(src.c_str(), nullptr);
    WriteFileRaw(src + L"\\a.txt", "aaa");
    WriteFileRaw(src + L"\\b.txt", "bbb");
    ArcDialogShown = [&](THanForm& dlg) {
      PostMessageW(dynamic_cast<TAddForm&>(dlg).OkBtn->Handle(), BM_CLICK, 0, 0);
    };
    std::wstring name = folder;
    bool f1 = false, f2 = false;
    ASSERT_TRUE(AddToArchive(nullptr, name, 0, 2, L"a.txt\r\nb.txt", false, src, false, 0, f1, f2));
    ASSERT_EQ(name, src + L"\\" + folder + L".zip");
    EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
    WriteFileRaw(src + L"\\c.txt", "ccc");
    TMsgBoxSeam::Get().PushButton(0);
    name = folder;
    AddToArchive(nullptr, name, 0, 4, L"a.txt\r\nb.txt\r\nc.txt\r\n" + folder + L".zip", false, src, false,
                 move ? 0x20 : 0, f1, f2);
    ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
    EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Text, Filled(30270, name));
    auto tree = OpenArchiveTree(name);
    ASSERT_TRUE(tree);
    int64_t count = 0;
    tree->GetFolderSize(L"", count);
    EXPECT_EQ(count, 3);
    tree.reset();
    // The move deletes the file it packed and the two the archive seemed to hold already (packed
    // anew in their entries' places, as name, size and date prove nothing of the bytes): only
    // the archive is left.
    const std::vector<std::wstring> left =
        move ? std::vector<std::wstring>{folder + L".zip"}
             : std::vector<std::wstring>{L"a.txt", L"b.txt", L"c.txt", folder + L".zip"};
    EXPECT_EQ(FolderNames(src), left);
    auto out = CreateArchiveControl(akZip);
    out->ArchiveName = name;
    out->SetDestFolder(Work / (folder + L"out"));
    EXPECT_EQ(out->Extract(), arcOk);
    EXPECT_EQ(FolderNames(Work / (folder + L"out")), (std::vector<std::wstring>{L"a.txt", L"b.txt", L"c.txt"}));
  }
}

// A .gz holds one file: adding one to an existing .gz (or to a .tar.gz that holds no TAR)
// replaces all it held. That is asked first, naming it: passed by, it stays byte for byte;
// replaced, the old one goes to the recycle bin.
TEST_F(ArcDlgTest, AddingToAnExistingGzAsksFirstAndANoKeepsIt) {
  const std::wstring src = Work / L"one";
  CreateDirectoryW(src.c_str(), nullptr);
  WriteFileRaw(src + L"\\a.txt", "the new one");
  WriteFileRaw(src + L"\\b.txt", "the old one");
  for (const wchar_t* archive : {L"one.gz", L"both.tar.gz"}) {
    auto old = CreateArchiveControl(akGz);
    old->ArchiveName = src + L"\\" + archive;
    old->SourceFolder = src + L"\\";
    TStringList sel;
    sel.Add(L"b.txt");
    old->SetFileList(sel);
    ASSERT_EQ(old->Add(), arcOk);
  }
  for (const wchar_t* archive : {L"one.gz", L"both.tar.gz"}) {
    const std::wstring path = src + L"\\" + archive;
    const std::string oldBytes = ReadFileRaw(path);
    TBinStandIn bin(Work / L"bin");
    ArcDialogShown = [&](THanForm& dlg) {
      auto& a = dynamic_cast<TAddForm&>(dlg);
      EXPECT_EQ(a.TypeIndex(), 8);  // GZ, from the name
      PostMessageW(a.OkBtn->Handle(), BM_CLICK, 0, 0);
    };
    for (int answer : {3, 0}) {  // pass it by, then replace it
      TMsgBoxSeam::Get().Reset();
      TMsgBoxSeam::Get().PushButton(answer);
      std::wstring name = archive;
      bool f1 = false, f2 = false;
      AddToArchive(nullptr, name, 0, 1, L"a.txt", false, src, false, 0, f1, f2);
      ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u) << archive << L" " << answer;
      EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Title, LoadMessageText(10514));
      EXPECT_NE(TMsgBoxSeam::Get().Shown[0].Text.find(path), std::wstring::npos);
      if (answer == 3) {
        EXPECT_EQ(ReadFileRaw(path), oldBytes) << archive;
        EXPECT_EQ(GetFileAttributesW((bin.Folder + L"\\" + archive).c_str()), INVALID_FILE_ATTRIBUTES);
      }
    }
    EXPECT_EQ(ReadFileRaw(bin.Folder + L"\\" + archive), oldBytes) << archive;
    auto out = CreateArchiveControl(akGz);
    out->ArchiveName = path;
    out->SetDestFolder(Work / L"gzout");
    EXPECT_EQ(out->Extract(), arcOk);
    EXPECT_EQ(ReadFileRaw(Work / L"gzout\\a.txt"), "the new one");
    DeleteFileW((Work / L"gzout\\a.txt").c_str());
  }
}

// A GZIP file that holds a TAR (x.tgz, x.tar.gz) is added to as that TAR: every entry it held
// stays with its bytes, the new ones join it, nothing is asked and no second archive appears
// beside it; a new one named so is a TAR too, even of one file. A plain x.gz holds one file: it
// is replaced by the new one, after the question.
TEST_F(ArcDlgTest, AddingToAGzipThatHoldsATarKeepsAllItHeld) {
  THostDir host;
  ASSERT_EQ(host.Sh("cd '" + host.Unix + "' && mkdir -p old/docs && printf 'one\\n' > old/docs/one.txt && " +
                    "printf 'two\\n' > old/two.txt && tar czf base.tgz -C old docs/one.txt two.txt && " +
                    "printf 'plain\\n' | gzip -c > base.gz"),
            0);
  const struct {
    const wchar_t* Archive;
    int Folders, Files;
    const wchar_t* Names;
    const char* Listed;  // the files the archive holds afterwards, sorted
    bool Existing = true;
  } cases[] = {
      {L"x.tgz", 0, 1, L"a.txt", "a.txt\ndocs/one.txt\ntwo.txt\n"},
      {L"x.tgz", 0, 2, L"a.txt\r\nb.txt", "a.txt\nb.txt\ndocs/one.txt\ntwo.txt\n"},
      {L"x.tgz", 1, 0, L"sub\\", "docs/one.txt\nsub/c.txt\ntwo.txt\n"},
      {L"x.tar.gz", 0, 1, L"a.txt", "a.txt\ndocs/one.txt\ntwo.txt\n"},
      {L"x.gz", 0, 1, L"a.txt", nullptr},
      {L"new.tgz", 0, 1, L"a.txt", "a.txt\n", false},  // a new one named so is a TAR too
  };
  int row = 0;
  for (const auto& t : cases) {
    const std::string dir = "row" + std::to_string(++row);
    SCOPED_TRACE(dir + " " + WideToUtf8(t.Archive) + " " + WideToUtf8(t.Names));
    TMsgBoxSeam::Get().Reset();
    const bool gz = t.Listed == nullptr;
    const std::wstring src = host / Utf8ToWide(dir);
    CreateDirectoryW(src.c_str(), nullptr);
    CreateDirectoryW((src + L"\\sub").c_str(), nullptr);
    WriteFileRaw(src + L"\\a.txt", "aaa");
    WriteFileRaw(src + L"\\b.txt", "bbb");
    WriteFileRaw(src + L"\\sub\\c.txt", "ccc");
    const std::wstring path = src + L"\\" + t.Archive;
    if (t.Existing) {
      ASSERT_TRUE(CopyFileW((host / (gz ? L"base.gz" : L"base.tgz")).c_str(), path.c_str(), FALSE));
    }
    TBinStandIn bin(Work / (L"bin" + std::to_wstring(row)));
    ArcDialogShown = [&](THanForm& dlg) {
      auto& a = dynamic_cast<TAddForm&>(dlg);
      EXPECT_EQ(a.TypeIndex(), 8);  // GZ, from the name
      EXPECT_EQ(a.NameCombo->Text(), t.Archive);
      PostMessageW(a.OkBtn->Handle(), BM_CLICK, 0, 0);
    };
    if (gz) TMsgBoxSeam::Get().PushButton(0);  // replace it
    std::wstring name = t.Archive;
    bool f1 = false, f2 = false;
    EXPECT_TRUE(AddToArchive(nullptr, name, t.Folders, t.Files, t.Names, false, src, false, 0, f1, f2));
    EXPECT_EQ(name, path);
    EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), gz ? 1u : 0u);
    // The sources and the archive: nothing else.
    EXPECT_EQ(FolderNames(src).size(), 4u);
    const std::string u = host.Unix + "/" + dir + "/" + WideToUtf8(t.Archive);
    if (gz) {
      EXPECT_EQ(host.Sh("gzip -dc '" + u + "' > '" + host.Unix + "/" + dir + ".out'"), 0);
      EXPECT_EQ(ReadFileRaw(host / Utf8ToWide(dir + ".out")), "aaa");
      continue;
    }
    EXPECT_EQ(host.Sh("tar tzf '" + u + "' | grep -v '/$' | LC_ALL=C sort > '" + host.Unix + "/" + dir + ".list'"), 0);
    EXPECT_EQ(ReadFileRaw(host / Utf8ToWide(dir + ".list")), t.Listed);
    const struct {
      const char* Entry;
      const char* Bytes;
    } held[] = {{"docs/one.txt", "one\n"}, {"two.txt", "two\n"}, {"a.txt", "aaa"}, {"b.txt", "bbb"}, {"sub/c.txt", "ccc"}};
    for (const auto& h : held) {
      if (std::string(t.Listed).find(std::string(h.Entry) + "\n") == std::string::npos) continue;
      EXPECT_EQ(host.Sh("tar xzOf '" + u + "' '" + h.Entry + "' > '" + host.Unix + "/" + dir + ".out'"), 0) << h.Entry;
      EXPECT_EQ(ReadFileRaw(host / Utf8ToWide(dir + ".out")), h.Bytes) << h.Entry;
    }
  }
}

// A TAR in a GZIP file whose bytes do not hold together (a member that fails its check, bytes
// behind the last member) is not updated: the add fails with an error and the file stays as it
// was, with nothing left beside it.
TEST_F(ArcDlgTest, ADamagedGzipHeldTarIsLeftAsItWas) {
  THostDir host;
  ASSERT_EQ(host.Sh("cd '" + host.Unix + "' && mkdir old && head -c 20000 /dev/urandom > old/noise.bin && " +
                    "tar czf base.tgz -C old noise.bin"),
            0);
  const std::string base = ReadFileRaw(host / L"base.tgz");
  ASSERT_GT(base.size(), 1000u);
  std::string flipped = base;
  flipped[flipped.size() - 9] = static_cast<char>(flipped[flipped.size() - 9] ^ 0x55);  // the member's CRC
  const std::string damaged[] = {flipped, base + "not a member"};
  int row = 0;
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(row);
    TMsgBoxSeam::Get().Reset();
    const std::wstring src = Work / (L"dmg" + std::to_wstring(++row));
    CreateDirectoryW(src.c_str(), nullptr);
    WriteFileRaw(src + L"\\a.txt", "aaa");
    const std::wstring path = src + L"\\x.tgz";
    ASSERT_TRUE(WriteFileRaw(path, bytes));
    ArcDialogShown = [&](THanForm& dlg) {
      PostMessageW(dynamic_cast<TAddForm&>(dlg).OkBtn->Handle(), BM_CLICK, 0, 0);
    };
    TMsgBoxSeam::Get().OnShown = [](TMsgDlgForm& box) { box.Press(0); };
    std::wstring name = L"x.tgz";
    bool f1 = false, f2 = false;
    EXPECT_FALSE(AddToArchive(nullptr, name, 0, 1, L"a.txt", false, src, false, 0, f1, f2));
    EXPECT_FALSE(TMsgBoxSeam::Get().Shown.empty());
    EXPECT_EQ(ReadFileRaw(path), bytes);
    EXPECT_EQ(FolderNames(src), (std::vector<std::wstring>{L"a.txt", L"x.tgz"}));
  }
}

// An add to a TAR held in a GZIP file that does not fit on its drive leaves the old file whole,
// and nothing else behind on the drive.
TEST_F(ArcDlgTest, AFullDriveLeavesTheGzipHeldTarItWasAddingToWhole) {
  const std::wstring full = FullDiskDrive();
  if (full.empty()) GTEST_SKIP() << "no full drive in this run";
  THostDir host;
  ASSERT_EQ(host.Sh("cd '" + host.Unix + "' && mkdir old && printf 'kept\\n' > old/kept.txt && " +
                    "tar czf base.tgz -C old kept.txt"),
            0);
  const std::wstring dir = full + L"\\tgzadd";
  CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring path = dir + L"\\x.tgz";
  ASSERT_TRUE(CopyFileW((host / L"base.tgz").c_str(), path.c_str(), FALSE));
  const std::string oldBytes = ReadFileRaw(path);
  const std::wstring src = Work / L"noise_src";
  CreateDirectoryW(src.c_str(), nullptr);
  WriteFileRaw(src + L"\\noise.bin", zipsplit::Stream(7, 600000));  // noise does not shrink
  ArcDialogShown = [&](THanForm& dlg) {
    PostMessageW(dynamic_cast<TAddForm&>(dlg).OkBtn->Handle(), BM_CLICK, 0, 0);
  };
  TMsgBoxSeam::Get().PushButton(0);  // the write error
  std::wstring name = path;
  bool f1 = false, f2 = false;
  EXPECT_FALSE(AddToArchive(nullptr, name, 0, 1, L"noise.bin", true, src, false, 0, f1, f2));
  EXPECT_FALSE(TMsgBoxSeam::Get().Shown.empty());
  EXPECT_EQ(ReadFileRaw(path), oldBytes);
  EXPECT_EQ(FolderNames(dir), std::vector<std::wstring>{L"x.tgz"});
  DeleteFileW(path.c_str());
  RemoveDirectoryW(dir.c_str());
}

// Two files as GZ become NAME.TGZ: an unrelated file of that name is replaced only after the
// overwrite question, and then it goes to the recycle bin, not lost.
TEST_F(ArcDlgTest, ATgzOverAnUnrelatedFileAsksAndBinsIt) {
  const std::wstring src = Work / L"tsrc";
  CreateDirectoryW(src.c_str(), nullptr);
  WriteFileRaw(src + L"\\a.txt", "aaa");
  WriteFileRaw(src + L"\\b.txt", "bbb");
  WriteFileRaw(src + L"\\both.TGZ", "mine");
  TBinStandIn bin(Work / L"bin");
  ArcDialogShown = [&](THanForm& dlg) {
    auto& a = dynamic_cast<TAddForm&>(dlg);
    arcdlg::SetItemIndex(a.ArcTypeCombo, 8);  // GZ
    a.ArcTypeComboChange();
    PostMessageW(a.OkBtn->Handle(), BM_CLICK, 0, 0);
  };
  TMsgBoxSeam::Get().PushButton(0);  // replace
  std::wstring name = L"both";
  bool f1 = false, f2 = false;
  ASSERT_TRUE(AddToArchive(nullptr, name, 0, 2, L"a.txt\r\nb.txt", false, src, false, 0, f1, f2));
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Title, LoadMessageText(10514));
  EXPECT_EQ(ReadFileRaw(bin.Folder + L"\\both.TGZ"), "mine");
  EXPECT_EQ(ReadFileRaw(src + L"\\both.TGZ").substr(0, 2), "\x1F\x8B");
}

// ---- The questions of the progress window ----

TEST_F(ArcQuestionTest, PasswordAskedAgainWhenWrongOnceForAllOrCancelled) {
  const std::wstring zip = MakeZip(L"p.zip", {{L"one.txt", "first"}, {L"two.txt", "second"}}, L"secret");
  ASSERT_EQ(ziptest::PasswordChecks(zip, "secret"), std::vector<bool>(2, true));
  const std::wstring wrong = ziptest::PasswordRejectedBy(zip);
  ASSERT_FALSE(wrong.empty());
  const std::vector<std::wstring> buttons = {LoadMessageText(11), LoadMessageText(1), LoadMessageText(2)};
  struct TCase {
    bool ShowPassword;
    std::vector<std::pair<std::wstring, int>> Answers;  // typed text, button (0 All, 1 OK, 2 Cancel)
    std::vector<std::wstring> Asked;                     // the entries the boxes named
    bool Extracted;
  } cases[] = {
      {true, {{L"secret", 0}}, {L"one.txt"}, true},                              // All: asked once
      // A wrong password is asked for again, even after All; OK then holds for the files it fits.
      {false, {{wrong, 0}, {L"secret", 1}}, {L"one.txt", L"one.txt"}, true},
      {true, {{L"secret", 2}}, {L"one.txt"}, false},                             // Cancel: no password
  };
  for (const TCase& c : cases) {
    TMsgBoxSeam::Get().Reset();
    Masked.clear();
    Options.ShowPWD = c.ShowPassword;
    Answer(c.Answers);
    TTempDir out;
    TArcForm arc(nullptr);
    TStringList none;
    arc.Mode = 1;
    arc.Folder = out.Path() + L"\\";
    arc.ArchiveName = zip;
    arc.ArcType = akZip;
    arc.List = &none;
    arc.ExecuteModal();
    const auto& shown = TMsgBoxSeam::Get().Shown;
    ASSERT_EQ(shown.size(), c.Asked.size()) << c.Answers.size();
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].Title, LoadMessageText(30217));
      EXPECT_EQ(shown[i].Text, Filled(30218, c.Asked[i]));
      EXPECT_EQ(shown[i].Buttons, buttons);
      EXPECT_EQ(shown[i].DefaultIdx, 1);
      EXPECT_EQ(shown[i].CancelIdx, 2);
      EXPECT_TRUE(shown[i].HasInput);
      // The input shows what is typed only when the user wants to see passwords.
      EXPECT_EQ(Masked[i], !c.ShowPassword);
    }
    EXPECT_EQ(arc.PasswordForAll, c.Answers.back().second == 0);
    EXPECT_EQ(arc.LastPasswordFile, c.Asked.back());
    if (c.Extracted) {
      EXPECT_EQ(arc.Result, arcOk);
      EXPECT_EQ(ReadFileRaw(out / L"one.txt"), "first");
      EXPECT_EQ(ReadFileRaw(out / L"two.txt"), "second");
    } else {
      EXPECT_NE(arc.Result, arcOk);
      EXPECT_NE(ReadFileRaw(out / L"one.txt"), "first");
    }
  }
}

TEST_F(ArcQuestionTest, AfterAllTheSameFileIsAskedAgainAndOthersAreNot) {
  // The control asks again for a file whose password was wrong: "All" does not hold for it.
  TArcForm arc(nullptr);
  Answer({{L"wrong", 0}, {L"right", 1}});
  std::wstring pw;
  arc.AskPassword(nullptr, L"a.txt", pw);
  EXPECT_EQ(pw, L"wrong");
  EXPECT_TRUE(arc.PasswordForAll);
  std::wstring other = L"wrong";
  arc.AskPassword(nullptr, L"b.txt", other);  // another file: not asked, the password stays
  EXPECT_EQ(other, L"wrong");
  EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  arc.AskPassword(nullptr, L"b.txt", other);  // asked again for b.txt: it was wrong
  EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 2u);
  EXPECT_EQ(other, L"right");
  EXPECT_FALSE(arc.PasswordForAll);
}

TEST_F(ArcQuestionTest, VolumeQuestionTakesAnEditedNameOrStops) {
  const std::wstring missing = Work / L"set.r01";
  const std::wstring found = Work / L"elsewhere\\set.r01";
  const std::vector<std::wstring> buttons = {LoadMessageText(1), LoadMessageText(2)};
  struct TCase {
    bool Editable;
    std::pair<std::wstring, int> Answer;
    std::wstring Result;  // the name the control goes on with; empty: it stops
  } cases[] = {
      {true, {found, 0}, found},
      {true, {found, 1}, L""},
      {false, {L"", 0}, missing},
      {false, {L"", 1}, L""},
  };
  for (const TCase& c : cases) {
    TMsgBoxSeam::Get().Reset();
    Extra.clear();
    Answer({c.Answer});
    TArcForm arc(nullptr);
    std::wstring name = missing;
    arc.AskVolume(nullptr, c.Editable, name);
    EXPECT_EQ(name, c.Result);
    ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
    const TMsgBoxRecord& box = TMsgBoxSeam::Get().Shown[0];
    EXPECT_EQ(box.Title, LoadMessageText(30215));
    EXPECT_EQ(box.Text, Filled(30216, missing));
    EXPECT_EQ(box.Buttons, buttons);
    EXPECT_EQ(box.DefaultIdx, 0);
    EXPECT_EQ(box.CancelIdx, 1);
    EXPECT_TRUE(box.HasPicture);
    EXPECT_EQ(box.HasInput, c.Editable);
    if (c.Editable) {
      EXPECT_EQ(box.InitialValue, missing);
    }
    // The editable question can look for the volume with a file dialog.
    ASSERT_EQ(Extra.size(), 1u);
    EXPECT_EQ(Extra[0], c.Editable ? LoadMessageText(3308) : L"");
  }
}

// ---- Runs that end early, and where a typed target lies ----

TEST_F(ArcDlgTest, ATarInsideGzipIsExtractedWholeWhenAsked) {
  // gnu.tgz is GNU tar's archive of src/, gzipped: one gzip entry holding five files.
  const std::wstring in = Work / L"in", out = Work / L"out";
  CreateDirectoryW(in.c_str(), nullptr);
  CreateDirectoryW(out.c_str(), nullptr);
  CopyFileW(FixturePath(L"unix\\gnu.tgz").c_str(), (in + L"\\gnu.tgz").c_str(), FALSE);
  Options.AutoSelectInDual = 2;
  std::wstring result = out;
  bool chooser = false, changed = false;
  TMsgBoxSeam::Get().PushButton(0);  // the TAR inside too: yes
  ASSERT_TRUE(ExtractArchives(nullptr, in, result, false, false, chooser, changed, L"gnu.tgz", efNoDialog | efKeepPaths,
                              L"", L"", 0, 0, -1, -1, L""));
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Text, LoadMessageText(30252));
  const std::wstring src = FixturePath(L"unix\\src\\");
  for (const wchar_t* name : {L"text.txt", L"one.bin", L"empty.txt", L"sub\\noise.bin"}) {
    ASSERT_TRUE(FileExistsPlain(out + L"\\" + name)) << WideToUtf8(name);
    EXPECT_EQ(ReadFileRaw(out + L"\\" + name), ReadFileRaw(src + name)) << WideToUtf8(name);
  }
}

TEST_F(ArcDlgTest, ARelativeTargetTypedInTheDialogLiesInThePanelsFolder) {
  MakeZip(L"data.zip", {{L"d.txt", "dee"}});
  const std::wstring elsewhere = Work / L"elsewhere";
  CreateDirectoryW(elsewhere.c_str(), nullptr);
  wchar_t saved[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, saved);
  SetCurrentDirectoryW(elsewhere.c_str());
  const struct {
    const wchar_t* Typed;
    std::wstring Where;
  } cases[] = {
      {L"rel", Work / L"rel"},
      {L".\\dot\\deeper", Work / L"dot\\deeper"},
      {L"sub\\..\\back", Work / L"back"},
  };
  for (const auto& c : cases) {
    ArcDialogShown = [&](THanForm& dlg) {
      auto& e = dynamic_cast<TExtractForm&>(dlg);
      e.SetChecked(e.ExtrThis, true);
      e.PathCombo->SetText(c.Typed);
      PostMessageW(e.OkBtn->Handle(), BM_CLICK, 0, 0);
    };
    std::wstring result;
    bool chooser = false, changed = false;
    ASSERT_TRUE(ExtractArchives(nullptr, Work.Path(), result, false, false, chooser, changed, L"data.zip", 0, L"", L"",
                                0, 0, -1, -1, L""));
    EXPECT_EQ(ReadFileRaw(c.Where + L"\\d.txt"), "dee") << WideToUtf8(c.Typed);
    EXPECT_TRUE(SameTextI(result, c.Where + L"\\")) << WideToUtf8(result);
  }
  EXPECT_TRUE(IsFolderEmpty(elsewhere, false));
  SetCurrentDirectoryW(saved);
}

TEST_F(ArcQuestionTest, CancelAtTheOverwriteQuestionEndsTheRunAsCancelled) {
  const std::wstring in = Work / L"in", out = Work / L"out";
  CreateDirectoryW(in.c_str(), nullptr);
  CreateDirectoryW(out.c_str(), nullptr);
  // x2.zip's first entry is one the target lacks.
  MoveFileW(MakeZip(L"x1.zip", {{L"a.txt", "one a"}, {L"b.txt", "one b"}}).c_str(), (in + L"\\x1.zip").c_str());
  MoveFileW(MakeZip(L"x2.zip", {{L"0.txt", "two 0"}, {L"a.txt", "two a"}}).c_str(), (in + L"\\x2.zip").c_str());
  WriteFileRaw(out + L"\\a.txt", "kept");
  Options.AutoSelectInDual = 2;
  // The question for a.txt of x1.zip: its last button, cancel.
  Answer({{L"", 6}});
  std::wstring result = out;
  bool chooser = false, changed = false;
  ASSERT_TRUE(ExtractArchives(nullptr, in, result, false, false, chooser, changed, L"x1.zip\r\nx2.zip", efNoDialog,
                              L"", L"", 0, 0, -1, -1, L""));
  EXPECT_TRUE(Answers.empty());
  EXPECT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);  // no error box after a cancel
  EXPECT_EQ(ReadFileRaw(out + L"\\a.txt"), "kept");
  EXPECT_FALSE(FileExistsPlain(out + L"\\b.txt"));
  EXPECT_FALSE(FileExistsPlain(out + L"\\0.txt"));  // the run ended: the next archive is not begun

  // In one window, a question after a cancel is asked again, not cancelled unseen.
  TArcForm arc(nullptr);
  arc.Folder = out + L"\\";
  arc.Mode = 1;
  Answer({{L"", 5}, {L"", 3}});  // cancel (no new-name button), then skip
  for (bool wantCancel : {true, false}) {
    bool overwrite = true, cancel = false;
    std::wstring target = out + L"\\a.txt";
    arc.FileExists(nullptr, overwrite, 45000.0, 5, target, cancel);
    EXPECT_EQ(cancel, wantCancel);
    EXPECT_FALSE(overwrite);
  }
  EXPECT_TRUE(Answers.empty());
}

TEST_F(ArcDlgTest, TheTargetChooserOpensAsTheOptionsSayAndReportsChangedFolders) {
  const std::wstring zip = MakeZip(L"data.zip", {{L"d.txt", "dee"}});
  const std::wstring word = LoadMessageText(30201);
  for (bool driveFirst : {true, false}) {
    Options.ShowDriveFirst = driveFirst;
    const std::wstring chosen = Work / (driveFirst ? L"chosen1" : L"chosen2");
    CreateDirectoryW(chosen.c_str(), nullptr);
    std::vector<std::wstring> calls;
    ExtractTargetChooser = [&](const std::wstring& initial, const std::wstring& caption, const std::wstring& driveCaption,
                               bool, bool first, bool& changed, std::wstring& path) {
      calls.push_back(initial + L"|" + caption + L"|" + driveCaption + L"|" + (first ? L"first" : L"later"));
      changed = true;
      path = chosen;
    };
    std::wstring result;  // one panel
    bool chooserShown = false, changed = false;
    ASSERT_TRUE(ExtractArchives(nullptr, Work.Path(), result, false, false, chooserShown, changed, L"data.zip",
                                efNoDialog, L"", L"", 0, 0, -1, -1, L""));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Work.Path() + L"|" + Filled(10502, word) + L"|" + Filled(10504, word) + L"|" +
                            (driveFirst ? L"first" : L"later"));
    EXPECT_TRUE(chooserShown);
    EXPECT_TRUE(changed);
    EXPECT_EQ(ReadFileRaw(chosen + L"\\d.txt"), "dee");
  }
  ExtractTargetChooser = nullptr;

  // The wait window names each archive as the planning opens it.
  std::vector<std::wstring> opened;
  TGeneralArchiveControl all;
  all.Extract();
  TExtractPlan plan;
  ASSERT_TRUE(PlanExtraction({{zip, 0, akZip}}, {}, {}, {}, all, plan, nullptr,
                             [&](const std::wstring& name) { opened.push_back(name); }));
  EXPECT_EQ(opened, std::vector<std::wstring>{zip});

  // Nothing chosen inside an archive: no dialog and no run.
  int dialogs = 0;
  ArcDialogShown = [&](THanForm& dlg) {
    ++dialogs;
    PostMessageW(dynamic_cast<TExtractForm&>(dlg).CancelBtn->Handle(), BM_CLICK, 0, 0);
  };
  std::wstring result;
  bool chooserShown = false, changed = false;
  EXPECT_FALSE(ExtractArchives(nullptr, Work.Path(), result, true, false, chooserShown, changed, L"\r\n", 0, L"data.zip",
                               L"", akZip, 0, 0, 0, L""));
  EXPECT_EQ(dialogs, 0);
}

TEST_F(ArcDlgTest, F1InTheOptionDialogsOpensTheirHelp) {
  // The program here has no help file: the message names the file looked for.
  TExtractForm extract(nullptr);
  TAddForm add(nullptr);
  for (THanForm* form : {static_cast<THanForm*>(&extract), static_cast<THanForm*>(&add)}) {
    TMsgBoxSeam::Get().Reset();
    TMsgBoxSeam::Get().PushButton(0);
    form->Show();
    WORD key = VK_F1;
    form->OnKeyDown(form, key, 0);
    EXPECT_EQ(key, 0);
    ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
    EXPECT_NE(TMsgBoxSeam::Get().Shown[0].Text.find(ProgramHelpFile()), std::wstring::npos);
    form->Hide();
  }
}

TEST_F(ArcDlgTest, TheOverwriteQuestionForAnEntryOfALaterVolumeShowsItsDateAndSize) {
  // note.txt ("hello volumes\n", 14 bytes) lies in the set's last volume.
  const std::wstring in = Work / L"in", out = Work / L"out";
  CreateDirectoryW(in.c_str(), nullptr);
  CreateDirectoryW(out.c_str(), nullptr);
  for (const wchar_t* n : {L"c.arj", L"c.a01", L"c.a02"})
    CopyFileW(FixturePath(std::wstring(L"arjvol\\") + n).c_str(), (in + L"\\" + n).c_str(), FALSE);
  // data.bin begins in the first volume: its question comes first.
  WriteFileRaw(out + L"\\data.bin", "old data");
  WriteFileRaw(out + L"\\note.txt", "old");
  Options.AutoSelectInDual = 2;
  std::wstring result = out;
  bool chooser = false, changed = false;
  TMsgBoxSeam::Get().PushButton(0);  // data.bin: yes (it runs on through the volumes)
  TMsgBoxSeam::Get().PushButton(3);  // note.txt: skip
  ASSERT_TRUE(ExtractArchives(nullptr, in, result, false, false, chooser, changed, L"c.arj", efNoDialog, L"", L"", 0, 0,
                              -1, -1, L""));
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 2u);
  EXPECT_NE(TMsgBoxSeam::Get().Shown[0].Text.find(L"data.bin"), std::wstring::npos);
  const std::wstring text = TMsgBoxSeam::Get().Shown[1].Text;
  const std::wstring entryLine = text.substr(0, text.find(LoadMessageText(30221)));
  EXPECT_NE(entryLine.find(L"<U>14<> " + LoadMessageText(4121)), std::wstring::npos) << WideToUtf8(text);
  // The entry's own time stamp, as its volume's directory gives it.
  TArchive last;
  ASSERT_TRUE(last.Open(in + L"\\c.a02", akArj, 0));
  ArcInfoRec rec;
  int32_t dos = 0;
  for (bool ok = last.FindFirst(rec); ok; ok = last.FindNext(rec))
    if (rec.Name == L"note.txt") dos = rec.DateTime;
  ASSERT_NE(dos, 0);
  wchar_t stamp[32];
  const unsigned d = static_cast<unsigned>(dos) >> 16, t = static_cast<unsigned>(dos) & 0xFFFF;
  swprintf(stamp, 32, L"%04u-%02u-%02u %02u:%02u:%02u", 1980 + (d >> 9), (d >> 5) & 15, d & 31, t >> 11,
           (t >> 5) & 63, (t & 31) * 2);
  EXPECT_NE(entryLine.find(stamp), std::wstring::npos) << WideToUtf8(text);
  EXPECT_EQ(ReadFileRaw(out + L"\\note.txt"), "old");
  EXPECT_EQ(ReadFileRaw(out + L"\\data.bin").size(), 25000u);
}

// "New name" answered with the name left as it was replaces the file as "yes" does: the file
// steps aside, goes once the entry is out whole, and comes back (read-only still) when the
// entry fails. Nothing is left beside.
TEST_F(ArcQuestionTest, ANewNameLeftAsItWasReplacesTheFileAsYesDoes) {
  const std::wstring zip =
      MakeArchive(akZip, L"nn.zip", {{L"a_good.txt", "GOOD-ENTRY-DATA"}, {L"b_bad.txt", "BAD-ENTRY-DATA-0123456789"}},
                  L"", 0);
  std::string bytes = ReadFileRaw(zip);
  bytes[bytes.find("BAD-ENTRY-DATA-0123456789") + 20] = 'X';
  WriteFileRaw(zip, bytes);
  const std::wstring out = Work / L"out";
  CreateDirectoryW(out.c_str(), nullptr);
  WriteFileRaw(out + L"\\a_good.txt", "mine, old");
  WriteFileRaw(out + L"\\b_bad.txt", "mine, precious");
  SetFileAttributesW((out + L"\\b_bad.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  const DWORD attributes = GetFileAttributesW((out + L"\\b_bad.txt").c_str());
  TArcForm arc(nullptr);
  arc.Mode = 1;
  arc.Folder = out + L"\\";
  arc.ArchiveName = zip;
  arc.ArcType = akZip;
  arc.List = &NoNames;
  // Each question: "new name", the name kept as it stands; then the damaged entry's error: skip.
  Answer({{L"", 5}, {L"a_good.txt", 0}, {L"", 5}, {L"b_bad.txt", 0}, {L"", 0}});
  arc.ExecuteModal();
  EXPECT_TRUE(Answers.empty());
  EXPECT_NE(arc.Result, arcOk);
  EXPECT_EQ(ReadFileRaw(out + L"\\a_good.txt"), "GOOD-ENTRY-DATA");
  EXPECT_EQ(ReadFileRaw(out + L"\\b_bad.txt"), "mine, precious");
  EXPECT_EQ(GetFileAttributesW((out + L"\\b_bad.txt").c_str()), attributes);
  SetFileAttributesW((out + L"\\b_bad.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(FolderNames(out), (std::vector<std::wstring>{L"a_good.txt", L"b_bad.txt"}));
}

namespace {
// The user watching the progress window: once the entry's output is being written (the file it
// replaces stands aside), Stop is pressed.
TArcForm* StopWatched = nullptr;
std::wstring StopTarget;
bool StopPressed = false;
// Looks at each message the window's pumping takes (its repaints as the bars move).
LRESULT CALLBACK PressStopWhileWriting(int code, WPARAM wParam, LPARAM lParam) {
  auto next = [&] { return CallNextHookEx(nullptr, code, wParam, lParam); };
  if (code < 0 || !StopWatched || StopPressed) return next();
  // Well before its end, so that the press is seen while the entry is still being written.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesW((StopTarget + L".~old0").c_str()) == INVALID_FILE_ATTRIBUTES ||
      !GetFileAttributesExW(StopTarget.c_str(), GetFileExInfoStandard, &data) || data.nFileSizeLow > (4u << 20))
    return next();
  StopPressed = true;
  PostMessageW(StopWatched->StopBtn->Handle(), BM_CLICK, 0, 0);
  return next();
}
}  // namespace

// Stop pressed in the progress window while a large entry is being written over a read-only
// file, and the stop confirmed: the file is back byte for byte with its attribute, and nothing
// is left beside it.
TEST_F(ArcDlgTest, StopPressedInsideALargeEntryGivesBackTheFileItWasToReplace) {
  std::string big(12 << 20, '\0');
  uint32_t seed = 5;
  for (char& ch : big) {
    seed = seed * 1103515245u + 12345u;
    ch = "archive entry header volume stream \r\n0123456789"[(seed >> 16) % 48];
  }
  for (const auto& [kind, name, level] : {std::tuple{akLzh, L"big.lzh", 5}, std::tuple{akTar, L"big.tar", 0}}) {
    SCOPED_TRACE(testing::Message() << WideToUtf8(name));
    TMsgBoxSeam::Get().Reset();
    const std::wstring archive = MakeArchive(kind, name, {{L"big.txt", big.c_str()}}, L"", level);
    const std::wstring out = Work / (std::wstring(L"out_") + name);
    CreateDirectoryW(out.c_str(), nullptr);
    StopTarget = out + L"\\big.txt";
    WriteFileRaw(StopTarget, "mine, precious");
    SetFileAttributesW(StopTarget.c_str(), FILE_ATTRIBUTE_READONLY);
    const DWORD attributes = GetFileAttributesW(StopTarget.c_str());
    TArcForm arc(nullptr);
    ReadyToReplaceAll(arc, kind, archive, out);
    TMsgBoxSeam::Get().PushButton(0);  // stop now? yes
    StopWatched = &arc;
    StopPressed = false;
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, PressStopWhileWriting, nullptr, GetCurrentThreadId());
    arc.ExecuteModal();
    UnhookWindowsHookEx(hook);
    StopWatched = nullptr;
    EXPECT_TRUE(StopPressed);
    EXPECT_EQ(arc.Result, arcCancelled);
    ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);  // the stop question, nothing else
    EXPECT_EQ(ReadFileRaw(StopTarget), "mine, precious");
    EXPECT_EQ(GetFileAttributesW(StopTarget.c_str()), attributes);
    SetFileAttributesW(StopTarget.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(FolderNames(out), std::vector<std::wstring>{L"big.txt"});
  }
}

// ---- Folder entries, errors passed by, names that reach a device ----

// tree.zip is Info-ZIP's "zip -r" of a tree: every folder is an entry of its own. Extracted a
// second time into one folder, the folder entries merge into the folders there: the files are
// the only question, and the run ends well.
TEST_F(ArcDlgTest, AZipMadeByZipExtractsTwiceIntoOneFolderAskingOnlyAboutItsFiles) {
  const std::wstring zip = Work / L"tree.zip", out = Work / L"out";
  ASSERT_TRUE(CopyFileW(FixturePath(L"zipdirs\\tree.zip").c_str(), zip.c_str(), FALSE));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    TMsgBoxSeam::Get().Reset();
    TArcForm arc(nullptr);
    arc.Mode = 1;
    arc.Folder = out + L"\\";
    arc.ArchiveName = zip;
    arc.ArcType = akZip;
    arc.List = &NoNames;
    if (run == 1) TMsgBoxSeam::Get().PushButton(1);  // all
    EXPECT_EQ(arc.ExecuteModal(), mrOk);
    EXPECT_EQ(arc.Result, arcOk);
    const auto& shown = TMsgBoxSeam::Get().Shown;
    ASSERT_EQ(shown.size(), run == 0 ? 0u : 1u);
    if (run == 1) {
      EXPECT_EQ(shown[0].Title, LoadMessageText(10514));
    }
    EXPECT_EQ(ReadFileRaw(out + L"\\docs\\sub\\deep\\c.txt"), "gamma gamma gamma\n");
    EXPECT_EQ(ReadFileRaw(out + L"\\top.txt"), "top\n");
    EXPECT_TRUE(FolderExists(out + L"\\docs\\empty"));
  }
}

// Entries passed by after "pass all errors" are passed without a box, but the run does not end
// as a success without a word: it says how many more were passed.
TEST_F(ArcDlgTest, EntriesPassedAfterPassingAllErrorsAreCountedAtTheEnd) {
  const std::wstring zip = MakeZip(L"p.zip", {{L"x.txt", "x"}, {L"y.txt", "y"}, {L"z.txt", "z"}});
  const std::wstring out = Work / L"out";
  CreateDirectoryW(out.c_str(), nullptr);
  // Folders where two of the files would go: a file never takes a folder's place.
  CreateDirectoryW((out + L"\\x.txt").c_str(), nullptr);
  CreateDirectoryW((out + L"\\y.txt").c_str(), nullptr);
  TArcForm arc(nullptr);
  arc.Mode = 1;
  arc.Folder = out + L"\\";
  arc.ArchiveName = zip;
  arc.ArcType = akZip;
  arc.List = &NoNames;
  TMsgBoxSeam::Get().PushButton(1);  // pass all errors
  TMsgBoxSeam::Get().PushButton(0);
  arc.ExecuteModal();
  EXPECT_EQ(arc.Result, arcErrorsShown);
  const auto& shown = TMsgBoxSeam::Get().Shown;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Text, ArcFill(10512, out + L"\\x.txt", LoadMessageText(30201)));
  EXPECT_EQ(shown[1].Text, Filled(30687, L"1"));
  EXPECT_EQ(ReadFileRaw(out + L"\\z.txt"), "z");
  EXPECT_TRUE(FolderExists(out + L"\\y.txt"));
}

// A file named "nul" (made on the host: through the system the name reaches the device) is
// refused before anything is written, named as the copy names it, and never claimed packed;
// ok.txt beside it is packed (and, with a move, deleted). One inside a folder of the move is
// refused by the archive writer, and keeps its folder.
TEST_F(ArcDlgTest, ADeviceNameIsRefusedAndKeptAndNeverClaimedPacked) {
  THostDir host;
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "add");
    TMsgBoxSeam::Get().Reset();
    const std::string unixDir = host.Unix + (move ? "/m" : "/a");
    const std::wstring dir = host / (move ? L"m" : L"a");
    ASSERT_EQ(host.Sh("mkdir -p '" + unixDir + "/sub' && cd '" + unixDir + "' && printf 'device?' > nul && " +
                      "printf inner > sub/nul && printf fine > ok.txt && printf ex > sub/x.txt"),
              0);
    ArcDialogShown = [](THanForm& dlg) { PostMessageW(dynamic_cast<TAddForm&>(dlg).OkBtn->Handle(), BM_CLICK, 0, 0); };
    TMsgBoxSeam::Get().PushButton(0);  // the refused name: told
    TMsgBoxSeam::Get().PushButton(0);  // the one in the folder: passed
    std::wstring name = L"p";
    bool f1 = false, f2 = false;
    AddToArchive(nullptr, name, 1, 2, L"nul\r\nok.txt\r\nsub\\", false, dir, false, move ? 0x20 : 0, f1, f2);
    const auto& shown = TMsgBoxSeam::Get().Shown;
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Text, TOperationForm::ErrorText(dir + L"\\nul", ERROR_INVALID_NAME));
    EXPECT_NE(shown[1].Text.find(L"sub\\nul"), std::wstring::npos);
    EXPECT_NE(shown[1].Text.find(LoadMessageText(30737)), std::wstring::npos);
    for (const auto& box : shown) EXPECT_EQ(box.Text.find(LoadMessageText(30684)), std::wstring::npos);
    // What the archive holds, by the host's own tool; the device names kept as they were.
    EXPECT_EQ(host.Sh("cd '" + unixDir + "' && unzip -Z1 p.zip > list.txt"), 0);
    EXPECT_EQ(ReadFileRaw(dir + L"\\list.txt"), "ok.txt\nsub/x.txt\n");
    EXPECT_EQ(host.Sh("cd '" + unixDir + "' && grep -qx 'device?' nul && grep -qx inner sub/nul"), 0);
    EXPECT_EQ(FileExistsPlain(dir + L"\\ok.txt"), !move);
    EXPECT_EQ(FileExistsPlain(dir + L"\\sub\\x.txt"), !move);
    EXPECT_TRUE(FolderExists(dir + L"\\sub"));  // it holds what was not packed
  }
}

// A folder with a folder inside, packed with a move: the folders whose files all went in go
// too, an empty one (stored as an entry) with them; only the archive is left.
TEST_F(ArcDlgTest, AMoveIntoAnArchiveTakesTheFoldersItEmptied) {
  const std::wstring src = Work / L"mv";
  CreateDirectoryW(src.c_str(), nullptr);
  for (const wchar_t* f : {L"top", L"top\\sub", L"top\\sub\\deeper", L"top\\void"})
    CreateDirectoryW((src + L"\\" + f).c_str(), nullptr);
  WriteFileRaw(src + L"\\top\\a.txt", "a");
  WriteFileRaw(src + L"\\top\\sub\\b.txt", "b");
  WriteFileRaw(src + L"\\top\\sub\\deeper\\c.txt", "c");
  ArcDialogShown = [](THanForm& dlg) { PostMessageW(dynamic_cast<TAddForm&>(dlg).OkBtn->Handle(), BM_CLICK, 0, 0); };
  std::wstring name = L"top";
  bool f1 = false, f2 = false;
  ASSERT_TRUE(AddToArchive(nullptr, name, 1, 0, L"top\\", false, src, false, 0x20, f1, f2));
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
  EXPECT_EQ(FolderNames(src), std::vector<std::wstring>{L"top.zip"});
  auto out = CreateArchiveControl(akZip);
  out->ArchiveName = name;
  out->StorePaths = true;
  out->SetDestFolder(Work / L"back");
  EXPECT_EQ(out->Extract(), arcOk);
  EXPECT_EQ(ReadFileRaw(Work / L"back\\top\\sub\\deeper\\c.txt"), "c");
  EXPECT_TRUE(FolderExists(Work / L"back\\top\\void"));
}

// A TAR inside a GZIP file extracted a second time: the question gives the entry's own size and
// date (those the first run gave the file), never the 1980 and 0 bytes of an entry it could not
// find; and it is laid out as the copy's question: the two files, then what is asked.
TEST_F(ArcDlgTest, TheOverwriteQuestionOfATarInsideGzipGivesTheEntrysSizeAndDate) {
  const std::wstring in = Work / L"in", out = Work / L"out";
  CreateDirectoryW(in.c_str(), nullptr);
  CreateDirectoryW(out.c_str(), nullptr);
  CopyFileW(FixturePath(L"unix\\gnu.tgz").c_str(), (in + L"\\gnu.tgz").c_str(), FALSE);
  Options.AutoSelectInDual = 2;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    TMsgBoxSeam::Get().Reset();
    TMsgBoxSeam::Get().PushButton(0);            // the TAR inside too: yes
    if (run == 1) TMsgBoxSeam::Get().PushButton(6);  // the first file: cancel
    std::wstring result = out;
    bool chooser = false, changed = false;
    ExtractArchives(nullptr, in, result, false, false, chooser, changed, L"gnu.tgz", efNoDialog | efKeepPaths, L"", L"",
                    0, 0, -1, -1, L"");
  }
  const auto& shown = TMsgBoxSeam::Get().Shown;
  ASSERT_EQ(shown.size(), 2u);
  ASSERT_EQ(shown[1].Title, LoadMessageText(10514));
  const std::wstring text = shown[1].Text;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW((out + L"\\text.txt").c_str(), GetFileExInfoStandard, &data));
  const std::wstring size = FormatThousands(data.nFileSizeLow) + L"<> " + LoadMessageText(4121);
  const size_t split = text.find(L"\r\r");
  ASSERT_NE(split, std::wstring::npos);
  const std::wstring entry = text.substr(0, split);
  EXPECT_NE(entry.find(L"text.txt"), std::wstring::npos) << WideToUtf8(entry);
  EXPECT_NE(entry.find(size), std::wstring::npos) << WideToUtf8(entry);
  EXPECT_EQ(entry.find(L"1980"), std::wstring::npos) << WideToUtf8(entry);
  EXPECT_EQ(text.rfind(LoadMessageText(30220), 0), 0u);
  EXPECT_EQ(text.substr(text.size() - LoadMessageText(10515).size()), LoadMessageText(10515));
}

// Engine errors in the user's language. A ZIP entry whose data fail their check shows the CRC
// text in Korean; every number the engine reports has a text of its own in the table (never its
// English one), and what the engine adds is kept only where it names a place.
TEST_F(ArcDlgTest, EngineErrorsAreShownInKorean) {
  const std::wstring zip = MakeArchive(akZip, L"crc.zip", {{L"bad.txt", "BAD-ENTRY-DATA-0123456789"}}, L"", 0);
  std::string bytes = ReadFileRaw(zip);
  const size_t at = bytes.find("BAD-ENTRY-DATA-0123456789");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 20] = 'X';
  WriteFileRaw(zip, bytes);
  TArcForm arc(nullptr);
  ReadyToReplaceAll(arc, akZip, zip, Work / L"crc");
  TMsgBoxSeam::Get().PushButton(0);
  arc.ExecuteModal();
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  const std::wstring& text = TMsgBoxSeam::Get().Shown[0].Text;
  EXPECT_NE(text.find(LoadMessageText(30725)), std::wstring::npos) << WideToUtf8(text);
  EXPECT_EQ(text.find(Utf8ToWide(EngineErrorText(zevCrcError))), std::wstring::npos) << WideToUtf8(text);

  const int codes[] = {zevBadFileHeader, zevBadBlock, zevBadHuffmanCode, zevIncorrectBits, zevBrokenChain,
                       zevWriteError, zevCloseError, zevIncompleteCodeSet, zevCorruptInput, zevCrcError,
                       zevInvalidDecodeTree, zevSpanLabelError, zevNotAccessible, zevWriteProtected, zevEofNotFound,
                       zevTrailingDataIgnored, zevDiskFull, zevFileNotFound, zevOpenError, zevReadError,
                       zevCreateError, zevInvalidArcType, zevInvalidFileName, zevMaxVolumes, zevOutOfMemory,
                       zevUnrarNotFound, zevCabinetNotFound, zevMultiPartGzip, zevEventNotAssigned,
                       zevPasswordProtected, zevAmbiguousTree, zevStackOverflow, zevUnsupportedMethod,
                       zevUnknownFileType, zevEntryKindNotExtracted, zevVersionError, zevArchiveDamaged,
                       zevNoEntryMatched, zevInvalidFolderIndex, zevBadNextCabinet, zevUserCanceled,
                       zevArchiveAmongSources, zevSourceChanged, zevSourceNotDeleted, zevCabinetLeftEmpty,
                       zevNotInArchiveReadBack, zevNotReadBackFromDisks, zevStoredNameTaken, zevSizeFieldWrong,
                       zevInvalidPassword, zevNothingToDo, zevDirNotExist, zevFolderLinkKept};
  const std::wstring unknown = EngineErrorMessage(1);
  for (int code : codes) {
    const std::wstring korean = EngineErrorMessage(code);
    EXPECT_NE(korean, unknown) << code;
    EXPECT_TRUE(std::any_of(korean.begin(), korean.end(), [](wchar_t c) { return c >= 0xAC00 && c <= 0xD7A3; }))
        << code;
  }
  const struct {
    int Code;
    std::wstring Extended, Shown;
  } extended[] = {
      {zevEventNotAssigned, L"OnFileExists", LoadMessageText(30743)},
      {zevUnsupportedMethod, L"4 GiB", LoadMessageText(30685)},
      {zevWriteError, L"C:\\a\\b.zip", LoadMessageText(30723) + L"\r\r<P>C:\\a\\b.zip<>"},
      {zevWriteError, Utf8ToWide(EngineErrorText(zevWriteError)) + L"\r\rC:\\a\\b.tmp",
       LoadMessageText(30723) + L"\r\r<P>C:\\a\\b.tmp<>"},
      {zevCorruptInput, L"Stream read error", LoadMessageText(30721)},
  };
  for (const auto& e : extended) EXPECT_EQ(EngineErrorMessage(e.Code, e.Extended), e.Shown) << e.Code;
}

// A folder entry meeting a file of its name cannot make its folder: that is the entry's error,
// shown and leaving the run no success, and the file stays as it was; the rest comes out.
TEST_F(ArcDlgTest, AFolderEntryMeetingAFileOfItsNameIsAnErrorAndKeepsTheFile) {
  THostDir host;
  ASSERT_EQ(host.Sh("cd '" + host.Unix + "' && mkdir -p t/docs/empty && printf 'alpha\\n' > t/docs/a.txt && " +
                    "tar cf tree.tar -C t docs/empty/ docs/a.txt"),
            0);
  ASSERT_TRUE(CopyFileW(FixturePath(L"zipdirs\\tree.zip").c_str(), (host / L"tree.zip").c_str(), FALSE));
  const struct {
    TArcKind Kind;
    const wchar_t* Name;
  } cases[] = {{akZip, L"tree.zip"}, {akTar, L"tree.tar"}};
  for (const auto& t : cases) {
    SCOPED_TRACE(WideToUtf8(t.Name));
    TMsgBoxSeam::Get().Reset();
    const std::wstring out = Work / (std::wstring(L"out-") + t.Name);
    CreateDirectoryW(out.c_str(), nullptr);
    CreateDirectoryW((out + L"\\docs").c_str(), nullptr);
    WriteFileRaw(out + L"\\docs\\empty", "a file, not a folder");
    TArcForm arc(nullptr);
    arc.Mode = 1;
    arc.Folder = out + L"\\";
    arc.ArchiveName = host / t.Name;
    arc.ArcType = t.Kind;
    arc.List = &NoNames;
    TMsgBoxSeam::Get().PushButton(0);  // pass it
    arc.ExecuteModal();
    EXPECT_NE(arc.Result, arcOk);
    const auto& shown = TMsgBoxSeam::Get().Shown;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].Text.find(L"docs\\empty"), std::wstring::npos) << WideToUtf8(shown[0].Text);
    EXPECT_NE(shown[0].Text.find(LoadMessageText(30735)), std::wstring::npos) << WideToUtf8(shown[0].Text);
    EXPECT_EQ(ReadFileRaw(out + L"\\docs\\empty"), "a file, not a folder");
    EXPECT_EQ(ReadFileRaw(out + L"\\docs\\a.txt"), "alpha\n");
  }
}

// A move into an archive without its subfolders takes only the files of the folder picked: the
// folders inside it, an empty one too, were never packed and stay where they were.
TEST_F(ArcDlgTest, AMoveWithoutSubfoldersKeepsTheFoldersItDidNotPack) {
  THostDir host;
  const std::wstring src = host / L"mv";
  for (const wchar_t* f : {L"", L"\\top", L"\\top\\void", L"\\top\\sub", L"\\top\\sub\\void2"})
    CreateDirectoryW((src + f).c_str(), nullptr);
  WriteFileRaw(src + L"\\top\\a.txt", "a");
  WriteFileRaw(src + L"\\top\\sub\\b.txt", "b");
  ArcDialogShown = [](THanForm& dlg) {
    auto& add = dynamic_cast<TAddForm&>(dlg);
    add.SetChecked(add.AddSubFolderCheck, false);
    PostMessageW(add.OkBtn->Handle(), BM_CLICK, 0, 0);
  };
  std::wstring name = L"top";
  bool f1 = false, f2 = false;
  ASSERT_TRUE(AddToArchive(nullptr, name, 1, 0, L"top\\", false, src, false, 0x20, f1, f2));
  EXPECT_EQ(host.Sh("cd '" + host.Unix + "/mv' && unzip -Z1 top.zip | grep -v '/$' > ../list.txt"), 0);
  EXPECT_EQ(ReadFileRaw(host / L"list.txt"), "top/a.txt\n");
  EXPECT_FALSE(FileExistsPlain(src + L"\\top\\a.txt"));
  EXPECT_TRUE(FolderExists(src + L"\\top\\void"));
  EXPECT_TRUE(FolderExists(src + L"\\top\\sub\\void2"));
  EXPECT_EQ(ReadFileRaw(src + L"\\top\\sub\\b.txt"), "b");
}
