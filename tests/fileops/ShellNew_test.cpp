// New files from the shell's templates: the tests register their own file types in the
// prefix's registry (under HKEY_CLASSES_ROOT), scan, and create files in a scratch folder.
#include "fileops/ShellNew.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/MenuKeys.h"
#include "common/TestUtil.h"
#include "fileops/OpForm.h"
#include "foundation/Language.h"
#include "foundation/MsgDlg.h"
#include "framework/Handles.h"
#include "panels/MFList.h"

namespace {
// Creates the key under HKEY_CLASSES_ROOT, along with any missing parents, and writes a REG_SZ
// value. A null name sets the key's default value. The size counts the terminating null. If the
// key cannot be made, ASSERT_EQ returns from this helper without writing anything.
void SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), 0) << key;
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}
// The byte count is the string's own size with no terminator, so embedded zero bytes are stored as
// they are.
void SetBinary(const std::wstring& key, const wchar_t* name, const std::string& bytes) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), 0);
  RegSetValueExW(k, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  RegCloseKey(k);
}
// A file type: the extension naming its class, the class with its caption and (unless
// noOpen) an open command.
void FileType(const std::wstring& ext, const std::wstring& cls, bool open = true) {
  // The extension's default value names the class, and the class's default value becomes the
  // caption that GetDescription reports.
  SetValue(ext, nullptr, cls);
  SetValue(cls, nullptr, L"Velmo " + cls);
  if (open) SetValue(cls + L"\\shell\\open\\command", nullptr, L"notepad.exe \"%1\"");
}

// These are the extension keys that TearDown deletes; each extension that SetUp registers must
// appear here, or its key stays in the registry after the test.
const std::vector<std::wstring> Keys = {L".vmtnull", L".vmtboth", L".vmtfall", L".vmtnone", L".vmtnoopen", L".vmtcmd2",
                                        L".vmtcls",  L".vmtfile", L".vmtgone", L".vmtbin",  L".vmttext",   L".vmtcmd"};

class ShellNewTest : public ::testing::Test {
 protected:
  // Each extension below sets up one case for the scan. Scan runs last, so it sees every key. The
  // template file is written first because .vmtfile's FileName points at it, and its length of 14
  // keeps the embedded zero byte.
  void SetUp() override {
    TMsgBoxSeam::Get().Reset();
    Dir = FDir.Path() + L"\\";
    WriteFileRaw(FTemplates.Path() + L"\\tmpl.bin", std::string("template\0bytes", 14));
    FileType(L".vmtnull", L"VmtNull");
    // The icon is set on the class key, not the extension key, unlike .vmtcls below.
    SetValue(L".vmtnull\\ShellNew", L"NullFile", L"");
    SetValue(L"VmtNull\\DefaultIcon", nullptr, L"shell32.dll,3");
    FileType(L".vmtboth", L"VmtBoth");
    // ShellNew keys exist under both the extension and the class, each of a different kind, so the
    // scan test can show which key is used.
    SetBinary(L".vmtboth\\ShellNew", L"Data", "ext");
    SetValue(L"VmtBoth\\ShellNew", L"NullFile", L"");
    FileType(L".vmtfall", L"VmtFall");
    SetValue(L".vmtfall\\ShellNew", L"FileName", L"");
    SetBinary(L".vmtfall\\ShellNew", L"Data", "fall");
    FileType(L".vmtnone", L"VmtNone");
    // The only ShellNew value here is an empty FileName, so there is nothing to fall back to and
    // the type must not be offered.
    SetValue(L".vmtnone\\ShellNew", L"FileName", L"");
    FileType(L".vmtnoopen", L"VmtNoOpen", false);
    SetValue(L".vmtnoopen\\ShellNew", L"NullFile", L"");
    FileType(L".vmtcmd2", L"VmtCmd2");
    SetValue(L".vmtcmd2\\ShellNew", L"Command", L"prog.exe %1 %2");
    FileType(L".vmtcls", L"VmtCls");
    SetValue(L"VmtCls\\ShellNew", L"NullFile", L"");
    SetValue(L".vmtcls\\DefaultIcon", nullptr, L"ext.dll,1");
    FileType(L".vmtfile", L"VmtFile");
    SetValue(L".vmtfile\\ShellNew", L"FileName", FTemplates.Path() + L"\\tmpl.bin");
    FileType(L".vmtgone", L"VmtGone");
    // A relative name with no such file behind it; the create test expects message 3003 and no
    // file left in the folder.
    SetValue(L".vmtgone\\ShellNew", L"FileName", L"velmo-no-such-template.bin");
    FileType(L".vmtbin", L"VmtBin");
    SetBinary(L".vmtbin\\ShellNew", L"Data", std::string("\x01\x00\xff", 3));
    FileType(L".vmttext", L"VmtText");
    SetValue(L".vmttext\\ShellNew", L"Data", L"plain text");
    FileType(L".vmtcmd", L"VmtCmd");
    // %1 receives the target folder: the command test waits for "made" to appear inside Dir.
    SetValue(L".vmtcmd\\ShellNew", L"Command", L"cmd.exe /c mkdir %1\\made");
    Helper.Scan();
  }
  void TearDown() override {
    // Errors are ignored, so a key that SetUp never reached is simply skipped.
    for (const auto& k : Keys) RegDeleteTreeW(HKEY_CLASSES_ROOT, k.c_str());
    for (auto c : {L"VmtNull", L"VmtBoth", L"VmtFall", L"VmtNone", L"VmtNoOpen", L"VmtCmd2", L"VmtCls", L"VmtFile",
                   L"VmtGone", L"VmtBin", L"VmtText", L"VmtCmd"})
      RegDeleteTreeW(HKEY_CLASSES_ROOT, c);
    TMsgBoxSeam::Get().Reset();
  }
  // Linear search by extension; -1 marks a type the scan did not offer, which the scan test relies
  // on.
  int Index(const std::wstring& ext) const {
    for (int i = 0; i < Helper.Count(); ++i)
      if (Helper.Entries[static_cast<size_t>(i)].Extension == ext) return i;
    return -1;
  }
  // Any attributes count as existing, so this also detects the folder that the command test
  // creates.
  bool Exists(const std::wstring& name) const {
    return GetFileAttributesW((Dir + name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // Templates live in their own folder so that copying one never adds an extra file to Dir.
  TTempDir FDir, FTemplates;
  std::wstring Dir;
  TShellNew Helper;
};
}  // namespace

// Every listed kind is checked for the key it was read from, and each left-out type is checked to
// be absent.
TEST_F(ShellNewTest, ScanOffersEachKindFromTheRightKeyAndLeavesOutWhatCannotBeMade) {
  struct Case {
    const wchar_t* Ext;
    int Kind;  // -1: not offered
    const wchar_t* KeyPath;
  };
  const Case cases[] = {
      {L".vmtnull", NullFile, L".vmtnull\\ShellNew"},
      {L".vmtboth", Data, L".vmtboth\\ShellNew"},  // the key under the extension wins
      {L".vmtfall", Data, L".vmtfall\\ShellNew"},  // an empty template name falls to the next kind
      {L".vmtnone", -1, L""},
      {L".vmtnoopen", -1, L""},  // a class without an open command
      {L".vmtcmd2", -1, L""},    // a command wanting two names
      {L".vmtcls", NullFile, L"VmtCls\\ShellNew"},
      {L".vmtfile", FileName, L".vmtfile\\ShellNew"},
      {L".vmtcmd", Command, L".vmtcmd\\ShellNew"},
  };
  for (const Case& c : cases) {
    int i = Index(c.Ext);
    if (c.Kind < 0) {
      EXPECT_EQ(i, -1) << c.Ext;
      continue;
    }
    ASSERT_GE(i, 0) << c.Ext;
    EXPECT_EQ(Helper.GetKind(i), c.Kind) << c.Ext;
    EXPECT_EQ(Helper.Entries[static_cast<size_t>(i)].KeyPath, c.KeyPath) << c.Ext;
  }
  int n = Index(L".vmtnull");
  std::wstring s;
  Helper.GetDescription(n, s);
  EXPECT_EQ(s, L"Velmo VmtNull");
  Helper.GetIcon(n, s);
  EXPECT_EQ(s, L"shell32.dll,3");
  Helper.GetIcon(Index(L".vmtcls"), s);
  EXPECT_EQ(s, L"ext.dll,1");  // the extension's icon when the class has none
  EXPECT_EQ(Helper.Entries[static_cast<size_t>(Index(L".vmtfile"))].Value, FTemplates.Path() + L"\\tmpl.bin");
  // An index one past the end gives kind -1 rather than failing.
  EXPECT_EQ(Helper.GetKind(Helper.Count()), -1);
  // The first entry comes from the machine's own registered types, so only its link flag is
  // compared, and only when there is an entry.
  if (Helper.Count() > 0) {
    EXPECT_EQ(Helper.FirstIsLink(), Helper.Entries[0].Extension == L".lnk" || Helper.Entries[0].Extension == L".LNK");
  }
}

// Return codes seen here are 0 for created, 1 for a name already in use, and 2 for any other
// failure.
TEST_F(ShellNewTest, CreateNewFileOfEveryKindAndItsFailures) {
  auto& seam = TMsgBoxSeam::Get();
  EXPECT_EQ(Helper.CreateNewFile(Index(L".vmtnull"), Dir, L"empty.vmtnull"), 0);
  EXPECT_EQ(ReadFileRaw(Dir + L"empty.vmtnull"), "");
  EXPECT_EQ(Helper.CreateNewFile(Index(L".vmtfile"), Dir, L"copy.vmtfile"), 0);
  EXPECT_EQ(ReadFileRaw(Dir + L"copy.vmtfile"), std::string("template\0bytes", 14));
  EXPECT_EQ(Helper.CreateNewFile(Index(L".vmtbin"), Dir, L"b.vmtbin"), 0);
  EXPECT_EQ(ReadFileRaw(Dir + L"b.vmtbin"), std::string("\x01\x00\xff", 3));
  EXPECT_EQ(Helper.CreateNewFile(Index(L".vmttext"), Dir, L"t.vmttext"), 0);
  EXPECT_EQ(ReadFileRaw(Dir + L"t.vmttext"), "plain text");
  // Successful creations show no message box.
  EXPECT_TRUE(seam.Shown.empty());

  // An existing name: 1, message 3002, the file untouched.
  WriteFileRaw(Dir + L"taken.vmtnull", "keep");
  // Two answers are queued: this one for the name-taken box, and the second for the
  // missing-template box a few lines below, which is why Shown reaches 2 there.
  seam.PushButton(0);
  seam.PushButton(0);
  EXPECT_EQ(Helper.CreateNewFile(Index(L".vmtnull"), Dir, L"taken.vmtnull"), 1);
  EXPECT_EQ(ReadFileRaw(Dir + L"taken.vmtnull"), "keep");
  ASSERT_EQ(seam.Shown.size(), 1u);
  EXPECT_EQ(seam.Shown[0].Text, FormatText(LoadMessageText(3002), {Dir + L"taken.vmtnull"}));
  // A missing template: 2, message 3003, nothing left behind.
  EXPECT_EQ(Helper.CreateNewFile(Index(L".vmtgone"), Dir, L"gone.vmtgone"), 2);
  EXPECT_FALSE(Exists(L"gone.vmtgone"));
  ASSERT_EQ(seam.Shown.size(), 2u);
  EXPECT_EQ(seam.Shown[1].Text, LoadMessageText(3003));
  // A bad index, and a name that would leave the folder.
  EXPECT_EQ(Helper.CreateNewFile(Helper.Count(), Dir, L"x.txt"), 2);
  EXPECT_EQ(Helper.CreateNewFile(Index(L".vmtnull"), Dir, L"..\\out.vmtnull"), 2);
  // The check looks in the parent of Dir, where the escaping name would have landed.
  EXPECT_FALSE(Exists(L"..\\out.vmtnull"));
}

TEST_F(ShellNewTest, AFileThatCannotBeMadeIsSaidWithTheSystemsReason) {
  // A folder that cannot take the file (gone since it was listed), for each kind that writes.
  const std::wstring gone = Dir + L"gone\\";
  // The "gone" subfolder is never created. The loop covers the empty-file, binary and text kinds.
  for (const wchar_t* ext : {L".vmtnull", L".vmtbin", L".vmttext"}) {
    SCOPED_TRACE(WideToUtf8(ext));
    auto& seam = TMsgBoxSeam::Get();
    seam.Reset();
    seam.PushButton(0);
    EXPECT_EQ(Helper.CreateNewFile(Index(ext), gone, std::wstring(L"new") + ext), 2);
    ASSERT_EQ(seam.Shown.size(), 1u) << "the failure was not said";
    // The text is message 3003, then "\r\r<D>", then the system's text for ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(seam.Shown[0].Text, LoadMessageText(3003) + L"\r\r<D>" + SystemErrorText(ERROR_PATH_NOT_FOUND));
  }
}

TEST_F(ShellNewTest, ACommandTemplateRunsInTheFolder) {
  // The name is empty for a command kind, and 0 means only that the command was started. The
  // command runs separately, so the loop below polls for its result.
  EXPECT_EQ(Helper.CreateNewFile(Index(L".vmtcmd"), Dir, L""), 0);
  // Up to a minute: the command's program may take seconds to begin on a loaded machine.
  for (int i = 0; i < 1200 && !Exists(L"made"); ++i) Sleep(50);
  EXPECT_TRUE(Exists(L"made"));
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
}

TEST_F(ShellNewTest, TheNameIsAskedWithAUniqueDefaultAndAskedAgainWhileTaken) {
  // Taking the caption-based name makes the default move on to a numbered form, shown as
  // InitialValue below.
  WriteFileRaw(Dir + L"Velmo VmtNull.vmtnull", "");
  WriteFileRaw(Dir + L"taken.vmtnull", "keep");
  auto& seam = TMsgBoxSeam::Get();
  seam.PushText(0, L"taken");  // the extension is added, the name is taken
  seam.PushButton(0);          // the error box
  seam.PushText(0, L"fresh");
  EXPECT_EQ(NewFileFromEntry(Helper, Index(L".vmtnull"), Dir), L"fresh.vmtnull");
  EXPECT_TRUE(Exists(L"fresh.vmtnull"));
  // Three boxes are shown: the first prompt, the name-taken error, and the second prompt.
  ASSERT_EQ(seam.Shown.size(), 3u);
  EXPECT_EQ(seam.Shown[0].Title, LoadMessageText(3000));
  EXPECT_EQ(seam.Shown[0].InitialValue, L"Velmo VmtNull1.vmtnull");
  EXPECT_EQ(ReadFileRaw(Dir + L"taken.vmtnull"), "keep");
  seam.Reset();
  // Button 1 cancels the prompt, and an empty name is returned.
  seam.PushButton(1);  // Cancel
  EXPECT_EQ(NewFileFromEntry(Helper, Index(L".vmtnull"), Dir), L"");
}

TEST_F(ShellNewTest, TheMenuCreatesTheChosenEntryAndFocusesIt) {
  TMFList list(1);
  list.Path = FDir.Path();
  list.Refresh();
  int at = Index(L".vmtbin");
  ASSERT_GE(at, 0);
  // at + 1 Down presses followed by Return are expected to land on the .vmtbin item in the menu.
  std::vector<WORD> keys(static_cast<size_t>(at + 1), VK_DOWN);
  keys.push_back(VK_RETURN);
  TMenuKeys menu(keys);
  TMsgBoxSeam::Get().PushText(0, L"picked");
  TForm owner(nullptr);
  EXPECT_EQ(ShowNewFileMenu(Helper, list, owner.Handle(), 10, 10), L"picked.vmtbin");
  EXPECT_TRUE(menu.Sent());
  EXPECT_EQ(ReadFileRaw(Dir + L"picked.vmtbin"), std::string("\x01\x00\xff", 3));
  // After creating the file, the list is refreshed and focus is put on the new file.
  ASSERT_GE(list.ItemIndex, 0);
  EXPECT_EQ(list.ItemName(list.ItemIndex), L"picked.vmtbin");
}
