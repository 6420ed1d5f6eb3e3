// The scratch folders under the temporary folder: a run removes, as it starts, those of runs
// that ended without cleaning up (a crash), and at its own end its own folder whole.
#include <gtest/gtest.h>
#include <windows.h>

#include "common/TestUtil.h"
#include "foundation/FileIO.h"
#include "foundation/Folders.h"
#include "foundation/MYTOOL.h"
#include "framework/TextCompare.h"
#include "mainwin/Main.h"

TEST(ScratchFolders, AStartRemovesThoseOfEndedRunsAndAnEndRemovesItsOwnWhole) {
  const std::wstring savedWork = WorkFolder, savedProgram = ProgramFolder;
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring common = IncludeTrailingBackslash(temp) + L"Velmo\\";
  CreateDirectoryW(common.c_str(), nullptr);

  // A process that ran and ended, and one that still runs (held before its start).
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring here(self);
  std::wstring stub = here.substr(0, here.rfind(L'\\') + 1) + L"argrecord.exe";
  auto start = [&](DWORD flags, PROCESS_INFORMATION& pi) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring line = L"\"" + stub + L"\"";
    return CreateProcessW(stub.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi) != 0;
  };
  PROCESS_INFORMATION ended{}, running{};
  ASSERT_TRUE(start(0, ended));
  ASSERT_EQ(WaitForSingleObject(ended.hProcess, 60000), WAIT_OBJECT_0) << "the ended run is still running";
  const DWORD endedId = ended.dwProcessId;
  CloseHandle(ended.hThread);
  CloseHandle(ended.hProcess);
  ASSERT_TRUE(start(CREATE_SUSPENDED, running));

  const std::wstring gone = common + std::to_wstring(endedId) + L"\\";
  const std::wstring kept = common + std::to_wstring(running.dwProcessId) + L"\\";
  const std::wstring other = common + L"not a run\\";
  for (const std::wstring& d : {gone, kept, other}) CreateDirectoryW(d.c_str(), nullptr);
  CreateDirectoryW((gone + L"_open1").c_str(), nullptr);
  WriteFileRaw(gone + L"_open1\\copy.tar", "left by a crash");
  // Copies handed to programs: one edited after it was handed out, one not.
  for (const wchar_t* d : {L"_open2", L"_open3"}) {
    CreateDirectoryW((gone + d).c_str(), nullptr);
    WriteFileRaw(gone + d + L"\\readme.txt", "as extracted");
    TEntryCopyRecord record;
    record.Name = L"readme.txt";
    record.From = L"C:\\a.zip\\readme.txt";
    EXPECT_TRUE(WriteEntryCopyRecord(gone + d, record));
  }
  Sleep(20);
  WriteFileRaw(gone + L"_open2\\readme.txt", "the user's edits");
  KeptCopyFolders.clear();
  WriteFileRaw(kept + L"in use.txt", "still open");
  WriteFileRaw(other + L"x.txt", "not the program's");

  InitFolders();
  EXPECT_FALSE(FileExistsPlain(gone + L"_open1\\copy.tar"));
  EXPECT_FALSE(FileExistsPlain(gone + L"_open3\\readme.txt"));
  EXPECT_FALSE(FileExistsPlain(gone + L"_open3.copy"));
  // The edited copy leaves the temporary folder for the user's documents, and the user is to
  // hear where (once).
  ASSERT_EQ(KeptCopyFolders.size(), 1u);
  const std::wstring told = KeptCopyFolders[0], lead = L"C:\\a.zip\\readme.txt  ->  ";
  // The entry and its copy stand apart by plain characters every font draws at full size, not
  // a sign that comes out as a speck.
  ASSERT_EQ(told.substr(0, lead.size()), lead);
  const std::wstring lasting = told.substr(lead.size());
  EXPECT_TRUE(SamePath(lasting.substr(0, PersonalFolder.size()), PersonalFolder)) << WideToUtf8(lasting);
  EXPECT_EQ(ReadFileRaw(lasting + L"readme.txt"), "the user's edits");
  KeptCopyFolders.clear();
  DoneMainModule();
  InitFolders();
  EXPECT_EQ(ReadFileRaw(lasting + L"readme.txt"), "the user's edits");
  EXPECT_TRUE(KeptCopyFolders.empty());
  DeleteFileW((lasting + L"readme.txt").c_str());
  RemoveDirectoryW(lasting.c_str());
  // With its copies gone, so is the folder of the ended run.
  EXPECT_EQ(GetFileAttributesW(gone.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ReadFileRaw(kept + L"in use.txt"), "still open");
  EXPECT_EQ(ReadFileRaw(other + L"x.txt"), "not the program's");
  const std::wstring mine = WorkFolder;
  EXPECT_NE(GetFileAttributesW(mine.c_str()), INVALID_FILE_ATTRIBUTES);

  // The end of the run: its own folder goes, full or empty; the others stay.
  WriteFileRaw(mine + L"mine.txt", "done with");
  DoneMainModule();
  EXPECT_EQ(GetFileAttributesW(mine.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ReadFileRaw(kept + L"in use.txt"), "still open");
  // An empty folder of its own goes too.
  InitFolders();
  EXPECT_NE(GetFileAttributesW(WorkFolder.c_str()), INVALID_FILE_ATTRIBUTES);
  DoneMainModule();
  EXPECT_EQ(GetFileAttributesW(WorkFolder.c_str()), INVALID_FILE_ATTRIBUTES);

  TerminateProcess(running.hProcess, 0);
  WaitForSingleObject(running.hProcess, 10000);
  CloseHandle(running.hThread);
  CloseHandle(running.hProcess);
  for (const std::wstring& d : {kept, other}) {
    EmptyWorkFolder(d, common);
    RemoveDirectoryW(d.c_str());
  }
  WorkFolder = savedWork;
  SetProgramFolder(savedProgram);
}
