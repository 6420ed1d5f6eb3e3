// A ZIP set spanned over removable disks of a real drive: the writer fills each disk the small
// drive holds and labels it, and the reader gets the disks back through its disk questions,
// each answered by putting the disk asked for (or a wrong one) in the drive.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/engine/zevUnZip.h"
#include "archive/engine/zevZip.h"
#include "common/TestUtil.h"
#include "foundation/TextCodec.h"
#include "shell/ShellTestUtil.h"

namespace {

// Removable disks taking turns in one drive letter. Every disk has a folder of its own on the
// small full-disk drive, and putting a disk in maps the letter onto that folder. Only the disk
// in the drive keeps its files (its label and serial too) on the small drive, the others keep
// theirs aside: each disk in turn has all of the small drive's room, like a floppy.
class TDiskBox {
 public:
  TDiskBox(const std::wstring& smallDrive, int disks) {
    for (int n = 1; n <= disks; ++n) {
      FSlots.push_back(smallDrive + L"\\span-disk" + std::to_wstring(n));
      CreateDirectoryW(FSlots.back().c_str(), nullptr);
      CreateDirectoryW(Aside(n).c_str(), nullptr);
      MarkDisk(Aside(n), L"", "0000D15" + std::to_string(n));
    }
  }
  ~TDiskBox() {
    // The small drive is left empty for the tests after this one.
    for (const auto& slot : FSlots) RemoveTree(slot);
  }
  bool Ok() const { return FDrive.Ok(); }
  std::wstring Archive() const { return FDrive.Root() + L"SET.ZIP"; }
  int InDrive() const { return FInDrive; }
  // The disk in the drive goes aside with its files; disk n (1-based) comes in with its own.
  bool Insert(int n) {
    bool ok = !FInDrive || Move(Slot(FInDrive), Aside(FInDrive));
    ok = Move(Aside(n), Slot(n)) && ok;
    FInDrive = n;
    return FDrive.MapOnto(Slot(n)) && ok;
  }
  // The label of the disk in the drive, as the system reads it.
  std::wstring Label() const {
    wchar_t label[MAX_PATH + 1] = {0};
    GetVolumeInformationW(FDrive.Root().c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0);
    return label;
  }
  // What disk n holds under the archive's name, wherever the disk is.
  std::string Volume(int n) const { return ReadFileRaw((n == FInDrive ? Slot(n) : Aside(n)) + L"\\SET.ZIP"); }
  int64_t FreeSpace() const {
    ULARGE_INTEGER free{};
    GetDiskFreeSpaceExW(FDrive.Root().c_str(), &free, nullptr, nullptr);
    return static_cast<int64_t>(free.QuadPart);
  }

 private:
  const std::wstring& Slot(int n) const { return FSlots[static_cast<size_t>(n - 1)]; }
  std::wstring Aside(int n) const { return FAside / std::to_wstring(n); }
  static bool Move(const std::wstring& from, const std::wstring& to) {
    bool ok = true;
    for (const auto& name : FolderNames(from))
      ok = MoveFileExW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(),
                       MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING) &&
           ok;
    return ok;
  }
  TMappedDrive FDrive{L"", "0000D150", DRIVE_REMOVABLE};
  TTempDir FAside;
  std::vector<std::wstring> FSlots;
  int FInDrive = 0;
};

std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
  return s;
}

// Whether nothing holds the file open: it can be opened with no sharing at all.
bool NobodyHasOpen(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// The reader's disk questions as they came: "first", "last" or the number of a next disk;
// each answered by putting a disk in the drive, or by giving up.
struct TDiskAnswers {
  TDiskBox& Box;
  TUnZip& Reader;
  std::vector<std::wstring> Asked;
  std::vector<int> Errors;
  // The disk put in for a question (by its number, 1-based, in Asked); 0: the one asked for,
  // -1: the user gives up.
  std::vector<int> Answers;
  // Whether the archive was closed at every question (the disk in the drive may go).
  bool AlwaysClosed = true;
  void Answer(const std::wstring& what, int wanted, bool& cancel) {
    Asked.push_back(what);
    AlwaysClosed = AlwaysClosed && NobodyHasOpen(Box.Archive());
    int given = Asked.size() <= Answers.size() ? Answers[Asked.size() - 1] : 0;
    // A question asked over and over is given up on.
    cancel = given < 0 || Asked.size() > 8;
    if (!cancel) {
      EXPECT_TRUE(Box.Insert(given ? given : wanted));
    }
  }
  TDiskAnswers(TDiskBox& box, TUnZip& reader, int disks) : Box(box), Reader(reader) {
    Reader.OnGetZipFirstDisk = [this](TZipCommon* sender, bool& cancel) {
      EXPECT_EQ(sender, &Reader);
      Answer(L"first", 1, cancel);
    };
    Reader.OnGetZipNextDisk = [this](TZipCommon* sender, const std::wstring& volume, bool& cancel) {
      EXPECT_EQ(sender, &Reader);
      Answer(volume, std::stoi(volume), cancel);
    };
    Reader.OnGetZipLastDisk = [this, disks](TZipCommon* sender, bool& cancel) {
      EXPECT_EQ(sender, &Reader);
      Answer(L"last", disks, cancel);
    };
    Reader.OnError = [this](TZipCommon*, const std::wstring&, const std::wstring&, const std::wstring&, int code) {
      Errors.push_back(code);
    };
  }
};

TEST(ZipSpanDrive, ASetWrittenOverRemovableDisksIsReadBackAsTheDisksAreAskedFor) {
  const std::wstring full = FullDiskDrive();
  if (full.empty()) GTEST_SKIP() << "no small drive in this run";
  TDiskBox box(full, 3);
  if (!box.Ok()) GTEST_SKIP() << "no removable drive could be mapped";
  ASSERT_TRUE(box.Insert(1));
  // Enough to fill two disks and start a third.
  const int64_t room = box.FreeSpace();
  ASSERT_GT(room, 100000);
  TTempDir src, temp;
  const std::vector<std::pair<std::wstring, std::string>> files{
      {L"a.bin", Noise(static_cast<size_t>(room), 1)},
      {L"b.bin", Noise(static_cast<size_t>(room / 2), 2)},
      {L"c.bin", Noise(static_cast<size_t>(room / 2 + 30000), 3)},
      {L"note.txt", std::string(5000, 'n')}};
  for (const auto& [name, data] : files) ASSERT_TRUE(WriteFileRaw(src / name, data));

  std::vector<std::wstring> inserted;
  std::vector<int> writeErrors;
  {
    TZip z;
    z.SetArchiveFile(box.Archive());
    z.MultiDisk = true;
    z.SetTempDir(temp.Path());
    z.SetBaseDir(src.Path());
    z.FileSpec.Add(src / L"*.*");
    z.OnError = [&](TZipCommon*, const std::wstring&, const std::wstring&, const std::wstring&, int code) {
      writeErrors.push_back(code);
    };
    z.OnInsertDisk = [&](TDiskSpanObj*, const std::wstring& volume, bool& cancel) {
      inserted.push_back(volume);
      cancel = !box.Insert(std::stoi(volume));
    };
    ASSERT_EQ(z.UpdateArchive(), 4);
  }
  EXPECT_TRUE(writeErrors.empty());
  // The first disk, empty and with room, was taken as it was; the others were asked for.
  EXPECT_EQ(inserted, (std::vector<std::wstring>{L"2", L"3"}));
  ASSERT_EQ(box.InDrive(), 3);
  EXPECT_EQ(box.Volume(1).substr(0, 4), std::string("PK\7\10", 4));
  for (int n = 1; n <= 3; ++n) {
    EXPECT_FALSE(box.Volume(n).empty()) << n;
    ASSERT_TRUE(box.Insert(n));
    wchar_t label[16];
    swprintf(label, 16, L"PKBACK# %03d", n);
    EXPECT_EQ(box.Label(), label);
  }

  struct TCase {
    const char* What;
    int Opened;  // the disk in the drive when the archive is opened
    std::vector<int> Answers;
    std::vector<std::wstring> Asked;
    int Extracted;
  };
  for (const TCase& c :
       {TCase{"opened on the last disk", 3, {}, {L"first", L"2", L"last"}, 4},
        TCase{"opened on the first disk", 1, {}, {L"last", L"first", L"2", L"last"}, 4},
        TCase{"a wrong disk for the first", 3, {2}, {L"first", L"first", L"2", L"last"}, 4},
        TCase{"the first disk for the last", 3, {0, 0, 1}, {L"first", L"2", L"last", L"last"}, 4},
        TCase{"given up at the first", 3, {-1}, {L"first"}, 0},
        // The entry begun on the first disk was given up on: none of it stays, and it is not
        // counted among the entries that came out.
        TCase{"given up at the second", 3, {0, -1}, {L"first", L"2"}, 0}}) {
    SCOPED_TRACE(c.What);
    TTempDir out;
    ASSERT_TRUE(box.Insert(c.Opened));
    TUnZip r;
    r.SetArchiveFile(box.Archive());
    r.SetExtractDir(out.Path());
    r.FileSpec.Add(L"*.*");
    TDiskAnswers answers(box, r, 3);
    answers.Answers = c.Answers;
    EXPECT_EQ(r.Extract(), c.Extracted);
    EXPECT_EQ(answers.Asked, c.Asked);
    EXPECT_TRUE(answers.AlwaysClosed);
    if (c.Asked.back() == L"last") {
      EXPECT_TRUE(answers.Errors.empty());
      for (const auto& [name, data] : files) EXPECT_TRUE(ReadFileRaw(out / name) == data) << WideToUtf8(name);
      // After the last disk the set would be read again from its first.
      EXPECT_EQ(r.DiskSpann.DiskState, 1);
    } else {
      // The user's stop, and nothing else: no entry is called damaged for it.
      EXPECT_EQ(answers.Errors, std::vector<int>{zevUserCanceled});
      EXPECT_TRUE(r.DiskSpann.Cancelled);
      EXPECT_TRUE(NobodyHasOpen(box.Archive()));
      EXPECT_TRUE(FolderNames(out.Path()).empty());
    }
    // Opened on the first disk, the last one was had through the component's own switch.
    if (c.Opened == 1) {
      EXPECT_EQ(r.VolumeNumber, 1);
    }
  }
}

}  // namespace

// Drive letters mapped onto scratch folders come from the shell tests' scaffolding.
#include "shell/ShellTestUtil.cpp"
