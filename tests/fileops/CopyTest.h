#pragma once
// The copy and move tests' fixture: a program folder of their own, a source and a target
// folder, and forms made as the panel makes them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "fileops/CopyDlg.h"
#include "foundation/Folders.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "panels/MCDTree.h"

// Cuts a file short in place (as a source that shrinks, or whose medium goes, under a copy):
// its later reads come short of the size the copy took.
inline void CutShort(const std::wstring& path, LONGLONG size) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER at;
  at.QuadPart = size;
  SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  SetEndOfFile(h);
  CloseHandle(h);
}
#include "shell/ShellTestUtil.h"

namespace {
class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options.ResetToDefaults();
    FSavedProgram = ProgramFolder;
    SetProgramFolder(FProgram.Path());
    CreateDirectoryW(McdFolder.c_str(), nullptr);
    TMsgBoxSeam::Get().Reset();
    Src = FSrc.Path() + L"\\";
    Dst = FDst.Path() + L"\\";
  }
  void TearDown() override {
    SetProgramFolder(FSavedProgram);
    Options.ResetToDefaults();
    FolderChangeRelay = nullptr;
    TMsgBoxSeam::Get().Reset();
  }
  // A form for the folders with the named entries of Src added as the panel adds them.
  std::unique_ptr<TCopyMoveForm> Form(bool copy, const std::vector<std::wstring>& names,
                                      const std::wstring& src = L"", const std::wstring& dst = L"") {
    auto f = std::make_unique<TCopyMoveForm>(nullptr);
    f->IsCopy = copy;
    f->SourceFolder = src.empty() ? Src : src;
    f->TargetFolder = dst.empty() ? Dst : dst;
    for (const auto& n : names) {
      WIN32_FIND_DATAW fd;
      EXPECT_TRUE(FindFirstSafe(f->SourceFolder + n, fd)) << n;
      bool folder = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
      f->AddItem(n, fd.cAlternateFileName, folder ? -1 : 1, static_cast<int32_t>(fd.dwFileAttributes),
                 FileTimeToLocalDateTime(fd.ftLastWriteTime), folder ? 0 : GetFindDataSize(fd));
    }
    return f;
  }
  static std::string Bytes(size_t n, char seed) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 251);
    return s;
  }
  static bool Exists(const std::wstring& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }
  static std::wstring Done(const TCopyMoveForm& f) {
    std::wstring t;
    f.GetDoneList(t);
    return t;
  }
  TTempDir FProgram, FSrc, FDst;
  std::wstring FSavedProgram, Src, Dst;
};

inline FILETIME WriteTime(const std::wstring& p) {
  WIN32_FIND_DATAW fd{};
  FindFirstSafe(p, fd);
  return fd.ftLastWriteTime;
}
// The files of a folder with their contents, sorted by name.
inline std::vector<std::pair<std::wstring, std::string>> Contents(const std::wstring& folder) {
  std::vector<std::pair<std::wstring, std::string>> out;
  for (const auto& n : FolderNames(folder)) out.emplace_back(n, ReadFileRaw(IncludeTrailingBackslash(folder) + n));
  return out;
}
// Every entry below a folder, by relative path: a file with its bytes, a folder as "<folder>",
// a link as "<link>" (never entered).
inline std::vector<std::pair<std::wstring, std::string>> TreeContents(const std::wstring& folder,
                                                                      const std::wstring& prefix = L"") {
  std::vector<std::pair<std::wstring, std::string>> out;
  const std::wstring base = IncludeTrailingBackslash(folder);
  for (const auto& n : FolderNames(base)) {
    const std::wstring p = base + n;
    DWORD attr = GetFileAttributesW(p.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT)) {
      out.emplace_back(prefix + n, "<link>");
    } else if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) {
      out.emplace_back(prefix + n, "<folder>");
      auto inner = TreeContents(p, prefix + n + L"\\");
      out.insert(out.end(), inner.begin(), inner.end());
    } else {
      out.emplace_back(prefix + n, ReadFileRaw(p));
    }
  }
  return out;
}
}  // namespace
