// A name that ends in a dot or a blank, made by another system beside the file whose name it
// reads as: every operation run from the panel on it refuses it and leaves both files as
// they were. The odd names are made by the host, since the platform's calls cannot make them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "fileops/AttrDlg.h"
#include "fileops/DelDlg.h"
#include "fileops/RenDlg.h"
#include "fileops/frmSplit.h"
#include "foundation/Folders.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "panels/MFList.h"
#include "shell/ShellTestUtil.h"

namespace {
// Each test sends the program folder to a temporary folder with an MCD subfolder and starts from
// default options, so the operations touch no real settings.
class TrailingDotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options.ResetToDefaults();
    FSavedProgram = ProgramFolder;
    SetProgramFolder(FProgram.Path() + L"\\");
    CreateDirectoryW((FProgram.Path() + L"\\MCD").c_str(), nullptr);
    TMsgBoxSeam::Get().Reset();
    Dir = FDir.Path() + L"\\";
  }
  void TearDown() override {
    SetProgramFolder(FSavedProgram);
    Options.ResetToDefaults();
    TMsgBoxSeam::Get().Reset();
  }
  // The bytes of a file of the test's folder as the host reads them (a copy under a plain name).
  std::string HostBytes(const std::string& name) {
    // The old copy is deleted first so that a failed cp cannot leave the previous call's bytes to
    // be read.
    DeleteFileW((FProbe.Path() + L"\\copy").c_str());
    RunHost("cp " + ShellQuote(HostPath(FDir.Path()) + "/" + name) + " " + ShellQuote(HostPath(FProbe.Path()) + "/copy"));
    return ReadFileRaw(FProbe.Path() + L"\\copy");
  }
  // FOut takes split parts and must stay empty. FProbe holds the host's copies.
  TTempDir FProgram, FDir, FOut, FProbe;
  std::wstring FSavedProgram, Dir;
};

}  // namespace

TEST_F(TrailingDotTest, NoOperationOnANameEndingInADotOrBlankReachesTheFileItReadsAs) {
  const std::string host = HostPath(FDir.Path());
  // Without a host path for the test folder, the odd names cannot be made, so the test is skipped.
  if (host.empty()) GTEST_SKIP() << "no host paths here";
  struct Case {
    const char* What;
    std::function<void(TMFList& list, int index)> Run;
  } cases[] = {
      {"delete for good",
       [](TMFList& list, int) {
         TMsgBoxSeam::Get().PushButton(0);  // yes, delete
         // true deletes for good, false sends to the recycle bin. Both act on the list's selected
         // item.
         DeleteListItems(list, true);
       }},
      {"recycle", [](TMFList& list, int) { DeleteListItems(list, false); }},
      {"rename",
       [](TMFList& list, int index) {
         const TFileBoxItem& item = *list.GetItem(index);
         TRenameForm form(nullptr);
         // The rename form is filled from the listed item's own fields, so it works on the odd
         // name as the panel read it.
         form.AddItem(item.Name, item.Ext, false, static_cast<uint32_t>(item.Attr), list.Path, item.Time, item.Size,
                      item.ShortName);
         form.RenameOne(0, L"renamed.txt", false, false);
       }},
      {"attributes",
       [](TMFList& list, int) {
         ChangeListAttributes(list, [](TAttrForm& form) {
           TAttrForm::SetCheckState(form.NewBox[1], BST_CHECKED);  // read-only on
           // The click is posted, not sent, so the dialog handles it once its own message loop
           // runs.
           PostMessageW(form.ChangeAllBtn->Handle(), BM_CLICK, 0, 0);
         });
       }},
      {"split with its source deleted",
       [this](TMFList& list, int index) {
         // Source removal is turned on, so a split that reached the file would also delete its
         // source.
         Options.SplitSrcRemove = true;
         TJoinCrcState state;
         bool deleted = false;
         RunSplitCombine(nullptr, smSplit, list.Path + list.ItemName(index), FOut.Path() + L"\\report.001", 100, 0,
                         state, deleted);
       }},
  };
  for (const char* odd : {"report.", "report "}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.What) + " on \"" + odd + "\"");
      TMsgBoxSeam::Get().Reset();
      // Extra skip answers are queued so that however many refusal boxes an operation shows, each
      // one gets an answer.
      for (int i = 0; i < 4; ++i) TMsgBoxSeam::Get().PushButton(0);  // the refusal: skip
      WriteFileRaw(Dir + L"report", "the real report, 300 bytes long" + std::string(270, 'r'));
      RunHost("printf 'the odd one' > " + ShellQuote(host + "/" + odd));
      ASSERT_EQ(HostBytes(odd), "the odd one");
      const DWORD attrBefore = GetFileAttributesW((Dir + L"report").c_str());
      TMFList list(1);
      // A trailing backslash is needed because the split case joins Path and the item name
      // directly.
      list.Path = IncludeTrailingBackslash(FDir.Path());
      list.Refresh();
      const int index = list.IndexOfName(Utf8ToWide(odd));
      ASSERT_GE(index, 0) << "the panel does not list the odd name as it is";
      // Selecting the odd item is what points the delete and attribute operations at it.
      list.ItemIndex = index;
      if (c.Run) c.Run(list, index);
      EXPECT_EQ(ReadFileRaw(Dir + L"report"), "the real report, 300 bytes long" + std::string(270, 'r'));
      EXPECT_EQ(GetFileAttributesW((Dir + L"report").c_str()), attrBefore);
      EXPECT_EQ(HostBytes(odd), "the odd one");
      // Exactly the two original names must remain: nothing renamed, deleted or added.
      EXPECT_EQ(FolderNames(FDir.Path()), (std::vector<std::wstring>{L"report", Utf8ToWide(odd)}));
      EXPECT_TRUE(FolderNames(FOut.Path()).empty());
      EXPECT_FALSE(TMsgBoxSeam::Get().Shown.empty()) << "the refusal was not said";
      // Read-only is cleared in case the attribute case set it, before both files are removed for
      // the next case.
      SetFileAttributesW((Dir + L"report").c_str(), FILE_ATTRIBUTE_NORMAL);
      RunHost("rm -f " + ShellQuote(host + "/" + odd) + " " + ShellQuote(host + "/report"));
    }
  }
}
