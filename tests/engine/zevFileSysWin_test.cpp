// The engine on the real Windows file system: extraction and creation of archives in a
// scratch folder, scans of a real tree (hidden, read-only and not-indexed files, a link to a
// folder), the drive inspection and the temporary-folder question through the box seam.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/engine/zevFileIo.h"
#include "archive/engine/zevFileScan.h"
#include "archive/engine/zevUnZip.h"
#include "archive/engine/zevZip.h"
#include "common/FolderLink.h"
#include "common/TestUtil.h"
#include "engine/ZipTestKit.h"
#include "foundation/MsgDlg.h"
#include "framework/UserFiles.h"

namespace {
using namespace ziptest;

std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(EngineWin, ExtractAndCreateOnDisk) {
  TTempDir t;
  Bytes plain = SampleText(20000, 4);
  TZipEntryPlan ro = Entry("dir/ro.txt", 0, 0, plain, plain);
  ro.ExtAttr = kAttrReadOnly | kAttrArchive | 0x100;
  Bytes zip = MakeZip({Entry("a.txt", 1, 0, Shrink(plain), plain), ro, Entry("../up.txt", 0, 0, plain, plain)});
  ASSERT_TRUE(WriteFileRaw(t / L"in.zip", S(zip)));
  TUnZip r;
  r.SetArchiveFile(t / L"in.zip");
  ASSERT_EQ(r.ArcType(), atZip);
  r.SetExtractDir(t / L"out");
  r.FileSpec.Add(L"*.*");
  EXPECT_EQ(r.Extract(), 3);
  EXPECT_EQ(ReadFileRaw(t / L"out\\a.txt"), S(plain));
  EXPECT_EQ(ReadFileRaw(t / L"out\\up.txt"), S(plain));
  EXPECT_EQ(GetFileAttributesW((t / L"up.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  DWORD a = GetFileAttributesW((t / L"out\\dir\\ro.txt").c_str());
  EXPECT_EQ(a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  SetFileAttributesW((t / L"out\\dir\\ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  // The date recorded in the archive is given to the file.
  HANDLE h = CreateFileW((t / L"out\\a.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(static_cast<uint32_t>(FileDosDateTime(h, 1)), 0x5A8A6000u);
  CloseHandle(h);

  // Write an archive of the extracted tree and read it back.
  TZip z;
  z.SetArchiveFile(t / L"new");
  z.SetBaseDir(t / L"out");
  z.FileSpec.Add(t / L"out\\*.*");
  z.RecurseDirs = true;
  EXPECT_EQ(z.UpdateArchive(), 3);
  EXPECT_TRUE(z.Written());
  TUnZip back;
  back.SetArchiveFile(t / L"new.zip");
  back.SetExtractDir(t / L"back");
  back.FileSpec.Add(L"*.*");
  EXPECT_EQ(back.Extract(), 3);
  EXPECT_EQ(ReadFileRaw(t / L"back\\dir\\ro.txt"), S(plain));
  SetFileAttributesW((t / L"back\\dir\\ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(EngineWin, ScanOfARealTree) {
  TTempDir t;
  CreateDirectoryW((t / L"sub").c_str(), nullptr);
  CreateDirectoryW((t / L"hid").c_str(), nullptr);
  for (const wchar_t* f : {L"a.txt", L"ro.txt", L"hidden.txt", L"noindex.txt", L"sub\\b.txt", L"hid\\c.txt"})
    WriteFileRaw(t / f, "x");
  SetFileAttributesW((t / L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  SetFileAttributesW((t / L"hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  SetFileAttributesW((t / L"noindex.txt").c_str(), FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_ARCHIVE);
  SetFileAttributesW((t / L"hid").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
  TFolderLink link(t / L"link", t / L"sub");
  auto scan = [&](TzevFileAttrs attrs, TzevFileAttrs ex, bool hidden) {
    TzevFileScan s;
    s.FileSpec.Add(t / L"*.txt");
    s.Attributes = attrs;
    s.AttributesEx = ex;
    s.RecurseDirs = true;
    s.IncludeHiddenDirs = hidden;
    s.Scan();
    std::vector<std::wstring> names;
    for (const auto& o : s.FileList) names.push_back(o->Path.substr(t.Path().size() + 1) + o->Name);
    std::sort(names.begin(), names.end());
    return names;
  };
  using V = std::vector<std::wstring>;
  // Archive bit only: not-indexed counts (its extra bit is not one of the six), the hidden
  // folder is not entered, the link is never followed.
  EXPECT_EQ(scan(AttrSet({fsArchive}), AttrSet({fsReadOnly, fsHidden}), false),
            (V{L"a.txt", L"noindex.txt", L"sub\\b.txt"}));
  EXPECT_EQ(scan(AttrSet({fsArchive, fsHidden}), 0, true),
            (V{L"a.txt", L"hid\\c.txt", L"hidden.txt", L"noindex.txt", L"ro.txt", L"sub\\b.txt"}));
  SetFileAttributesW((t / L"ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesW((t / L"hid").c_str(), FILE_ATTRIBUTE_DIRECTORY);
  if (!link.Ok()) GTEST_SKIP() << "no folder link could be made here: the scan was checked without one";
}

TEST(EngineWin, DriveAndTemporaryFolderQuestion) {
  TTempDir t;
  TzevFileSys* fs = &DefaultFileSys();
  TDiskManager dm(fs);
  EXPECT_TRUE(dm.CheckDrive(t / L"x.zip"));
  EXPECT_EQ(dm.SerialText.size(), 8u);
  EXPECT_FALSE(dm.WriteProtected);
  TZip z;
  auto& seam = TMsgBoxSeam::Get();
  seam.Reset();
  seam.PushButton(0);  // Yes: create it
  z.SetTempDir(t / L"made\\here");
  EXPECT_EQ(z.GetTempDir(), t / L"made\\here\\");
  EXPECT_TRUE(DirectoryExists(t / L"made\\here"));
  ASSERT_EQ(seam.Shown.size(), 1u);
  EXPECT_EQ(seam.Shown[0].Result, 0) << seam.Unanswered;
  seam.Reset();
}
// A moved source goes only while it is what was packed: the look and the delete are one call on
// a handle that lets no one write meanwhile. A changed, held or unbinnable file stays whole.
TEST(EngineWin, RemoveFileIfUnchangedRemovesOnlyTheFileItWasTold) {
  struct TCase {
    const char* Name;
    TDeleteOptions Options;
    int Change;  // 0 none, 1 appended, 2 a new write time, 3 held open for writing
    TRemoveOutcome Expected;
  } cases[] = {
      {"unchanged", doFinal, 0, roRemoved},
      {"appended", doFinal, 1, roChanged},
      {"touched", doFinal, 2, roChanged},
      {"held", doFinal, 3, roFailed},
      {"no bin here", doAllowUndo, 0, roBinRefused},
      {"changed, no bin", doAllowUndo, 1, roChanged},
  };
  TzevFileSys& fs = DefaultFileSys();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir t;
    const std::wstring f = t / L"a.txt";
    ASSERT_TRUE(WriteFileRaw(f, "packed"));
    TzevFileFacts facts;
    ASSERT_TRUE(fs.FileFacts(f, facts));
    std::string expectBytes = "packed";
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.Change == 1) {
      ASSERT_TRUE(WriteFileRaw(f, "packed+more"));
      expectBytes = "packed+more";
    } else if (c.Change == 2) {
      HANDLE h = CreateFileW(f.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      FILETIME ft{0x12345678u, 0x01D00000u};
      EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
      CloseHandle(h);
    } else if (c.Change == 3) {
      held = CreateFileW(f.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(fs.RemoveFileIfUnchanged(f, facts, c.Options), c.Expected);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    if (c.Expected == roRemoved)
      EXPECT_EQ(GetFileAttributesW(f.c_str()), INVALID_FILE_ATTRIBUTES);
    else
      EXPECT_EQ(ReadFileRaw(f), expectBytes);
  }
}

// A move into an archive asked to send its sources to the recycle bin, where there is none,
// never hands them to the shell (which would delete them for good without a look): a source
// whose bytes the archive holds goes for good by the one call that looks at it, a changed one
// stays.
TEST(EngineWin, AMoveWhoseSourcesTheBinCannotTakeDeletesOnlyWhatItPackedUnchanged) {
  TTempDir t;
  ASSERT_TRUE(CreateDirectoryW((t / L"src").c_str(), nullptr));
  ASSERT_TRUE(WriteFileRaw(t / L"src\\a.txt", "alpha"));
  ASSERT_FALSE(RecycleBinTakes(t / L"src\\a.txt")) << "this machine has a recycle bin";
  TZip z;
  z.SetArchiveFile(t / L"out.zip");
  z.SetBaseDir(t / L"src");
  z.FileSpec.Add(t / L"src\\*.*");
  z.Switch = swMove;
  z.DeleteOptions = doAllowUndo;
  std::vector<int> codes;
  z.OnError = [&](TZipCommon*, const std::wstring&, const std::wstring&, const std::wstring&, int code) {
    codes.push_back(code);
  };
  EXPECT_EQ(z.UpdateArchive(), 1);
  EXPECT_EQ(GetFileAttributesW((t / L"src\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(codes.empty());
  TUnZip back;
  back.SetArchiveFile(t / L"out.zip");
  back.SetExtractDir(t / L"back");
  back.FileSpec.Add(L"*.*");
  EXPECT_EQ(back.Extract(), 1);
  EXPECT_EQ(ReadFileRaw(t / L"back\\a.txt"), "alpha");
}

// A listing that breaks off part way (the platform refuses the next entry) is no listing: a pack
// of the folder is not a success, and a move of it deletes nothing it did not pack.
TEST(EngineWin, APackWhoseFolderListingBreaksOffIsNoSuccess) {
  struct TBreakingList : TUserFiles {
    int Calls = 0;
    BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) override {
      if (++Calls == 3) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      return TUserFiles::FindNextFileW(find, data);
    }
  } breaking;
  TTempDir t;
  ASSERT_TRUE(CreateDirectoryW((t / L"src").c_str(), nullptr));
  for (const wchar_t* n : {L"a.txt", L"b.txt", L"c.txt", L"d.txt"}) ASSERT_TRUE(WriteFileRaw(t / (std::wstring(L"src\\") + n), "data"));
  TZip z;
  z.SetArchiveFile(t / L"out.zip");
  z.SetBaseDir(t / L"src");
  z.FileSpec.Add(t / L"src\\*.*");
  z.Switch = swMove;
  z.DeleteOptions = doFinal;
  std::vector<int> codes;
  z.OnError = [&](TZipCommon*, const std::wstring&, const std::wstring&, const std::wstring&, int code) {
    codes.push_back(code);
  };
  TUserFiles* before = SetUserFiles(&breaking);
  z.UpdateArchive();
  SetUserFiles(before);
  EXPECT_NE(std::find(codes.begin(), codes.end(), static_cast<int>(zevFolderNotListed)), codes.end());
  // Whatever was packed may go; every file not in the archive is still there.
  TUnZip back;
  back.SetArchiveFile(t / L"out.zip");
  back.SetExtractDir(t / L"back");
  back.FileSpec.Add(L"*.*");
  back.Extract();
  for (const wchar_t* n : {L"a.txt", L"b.txt", L"c.txt", L"d.txt"})
    EXPECT_TRUE(ReadFileRaw(t / (std::wstring(L"src\\") + n)) == "data" || ReadFileRaw(t / (std::wstring(L"back\\") + n)) == "data") << WideToUtf8(n);
}
}  // namespace
#endif
