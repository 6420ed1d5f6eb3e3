// The archive tree: placing entries, listing folders, sizes and removal.
#include "archive/layer/ArcTree.h"

#include <gtest/gtest.h>

#include "arclayer/ArcFixtures.h"
#include "archive/layer/ArcView.h"
#include "common/TestUtil.h"

namespace {
// PackedSize is always half the size and CRC32 a fixed 0xABCD, so tests can check that a file's
// fields come through the tree unchanged.
ArcInfoRec Entry(const std::wstring& name, int64_t size = 0, int32_t attr = 0x20, int32_t date = 0x5B214C00) {
  ArcInfoRec e;
  e.Name = name;
  e.Size = size;
  e.PackedSize = size / 2;
  e.Attributes = attr;
  e.DateTime = date;
  e.CRC32 = 0xABCD;
  e.ArchiveName = L"ignored.zip";
  return e;
}
// The folder's listing after "..": names, with "\" after folders.
std::vector<std::wstring> Listing(THanArcTree& tree, const std::wstring& path) {
  std::vector<std::wstring> out;
  ArcInfoRec item;
  // A folder that cannot be opened lists as the one name "<missing>", which keeps it apart from an
  // existing but empty folder.
  if (!tree.OpenFolder(path, item)) return {L"<missing>"};
  // OpenFolder fills item with the parent record first; only the NextEntry calls after it yield
  // the folder's children.
  EXPECT_EQ(item.Name, L"..");
  while (tree.NextEntry(item)) out.push_back(item.Name + ((item.Attributes & 0x10) ? L"\\" : L""));
  return out;
}
using Names = std::vector<std::wstring>;
}  // namespace

// Placing "a/b/c.txt" creates folders a and b, which take ArchiveDate and ArchiveName from the
// tree because no record of their own exists.
TEST(ArcTree, FoldersArisingFromMembersTakeTheArchiveDate) {
  THanArcTree tree;
  tree.ArchiveDate = 0x5A000000;
  tree.ArchiveName = L"x.zip";
  tree.AddItem(Entry(L"a/b/c.txt", 5));
  EXPECT_EQ(Listing(tree, L""), Names{L"a\\"});
  EXPECT_EQ(Listing(tree, L"a"), Names{L"b\\"});
  EXPECT_EQ(Listing(tree, L"\\a\\b\\"), Names{L"c.txt"});
  ArcInfoRec item;
  ASSERT_TRUE(tree.OpenFolder(L"a", item));
  // The parent record from OpenFolder carries -1 for both sizes, while a folder listed by
  // NextEntry shows size 0.
  EXPECT_EQ(item.Size, -1);
  EXPECT_EQ(item.PackedSize, -1);
  EXPECT_EQ(item.Attributes, 0x10);
  EXPECT_EQ(item.DateTime, 0x5A000000);
  ASSERT_TRUE(tree.NextEntry(item));
  EXPECT_EQ(item.DateTime, 0x5A000000);
  EXPECT_EQ(item.Attributes, 0x10);
  EXPECT_EQ(item.Size, 0);
  EXPECT_EQ(item.ArchiveName, L"x.zip");
  ASSERT_TRUE(tree.OpenFolder(L"a\\b", item));
  ASSERT_TRUE(tree.NextEntry(item));
  EXPECT_EQ(item.Name, L"c.txt");
  EXPECT_EQ(item.Size, 5);
  EXPECT_EQ(item.CRC32, 0xABCDu);
  EXPECT_FALSE(tree.NextEntry(item));
  // The path must name existing folders at every level; "x" is absent under a.
  EXPECT_FALSE(tree.OpenFolder(L"a\\x", item));
}

// The folder keeps the spelling "A" of the member that created it; the later "a/" record matches
// it regardless of case and only replaces its date and attributes.
TEST(ArcTree, AFolderEntryAfterItsMembersUpdatesTheNode) {
  THanArcTree tree;
  tree.AddItem(Entry(L"A/x.txt", 1));
  tree.AddItem(Entry(L"a/", 0, 0x30, 0x11112222));
  EXPECT_EQ(Listing(tree, L""), Names{L"A\\"});
  ArcInfoRec item;
  ASSERT_TRUE(tree.OpenFolder(L"", item));
  ASSERT_TRUE(tree.NextEntry(item));
  EXPECT_EQ(item.Name, L"A");
  EXPECT_EQ(item.DateTime, 0x11112222);
  EXPECT_EQ(item.Attributes, 0x30);
  EXPECT_EQ(Listing(tree, L"a"), Names{L"x.txt"});
}

TEST(ArcTree, NamesAreMadeSafe) {
  THanArcTree tree;
  struct TCase {
    std::wstring Name;
    int32_t Attr;
  } cases[] = {
      {L"\\x.txt", 0x20}, {L"C:\\y.txt", 0x20}, {L"/", 0x20},       {L"C:\\", 0x20},     {L"", 0x20},
      {L"../../evil.txt", 0x20}, {L"a/./b/../c.txt", 0x20}, {L"a//d.txt", 0x20}, {L"./.", 0x10}, {L"z:/w.txt", 0x20},
  };
  for (const auto& c : cases) tree.AddItem(Entry(c.Name, 1, c.Attr));
  // Leading separators and drive prefixes are dropped, "." and ".." segments are removed and
  // doubled separators collapse; "/", "C:\", "" and "./." leave no name and add nothing. Order
  // follows insertion.
  EXPECT_EQ(Listing(tree, L""), (Names{L"x.txt", L"y.txt", L"evil.txt", L"a\\", L"w.txt"}));
  EXPECT_EQ(Listing(tree, L"a"), (Names{L"b\\", L"d.txt"}));
  EXPECT_EQ(Listing(tree, L"a\\b"), (Names{L"c.txt"}));
}

TEST(ArcTree, AFileAndAFolderOfOneNameAreSeparate) {
  THanArcTree tree;
  tree.AddItem(Entry(L"doc", 7));
  tree.AddItem(Entry(L"doc/inner.txt", 3));
  // A file and a folder may share a name; the folder is listed with the trailing separator.
  EXPECT_EQ(Listing(tree, L""), (Names{L"doc", L"doc\\"}));
  EXPECT_EQ(Listing(tree, L"doc"), (Names{L"inner.txt"}));
}

TEST(ArcTree, EmptyArchiveListsOnlyTheParent) {
  THanArcTree tree;
  // Even the root of an empty tree reports -1 from GetFolderSize, and count is reset to 0 before
  // the lookup.
  EXPECT_EQ(Listing(tree, L""), Names{});
  int64_t count = 5;
  EXPECT_EQ(tree.GetFolderSize(L"none", count), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(tree.GetFolderSize(L"", count), -1);
  EXPECT_FALSE(tree.RemoveEntry(L"", L"x"));
}

TEST(ArcTree, FolderSizesCountFilesBelow) {
  THanArcTree tree;
  tree.AddItem(Entry(L"top.txt", 100));
  tree.AddItem(Entry(L"a/sub/one.txt", 3));
  tree.AddItem(Entry(L"a/sub/two.txt", 5));
  tree.AddItem(Entry(L"a/sub/", 0, 0x10));
  int64_t count = 0;
  // a holds 3 + 5 = 8 over two files; the "a/sub/" record updates a folder and adds nothing to the
  // count. The root then gives 100 + 8 = 108 over three files.
  EXPECT_EQ(tree.GetFolderSize(L"a", count), 8);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(tree.GetFolderSize(L"", count), 108);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(tree.GetFolderSize(L"b", count), -1);
  EXPECT_EQ(count, 0);
}

// Sizes come from an archive's headers and may be anything: a folder's total stops at the
// largest value instead of wrapping (a signed overflow), and a size below zero adds nothing.
TEST(ArcTree, FolderSizesOfHostileHeadersNeitherWrapNorGoNegative) {
  THanArcTree tree;
  tree.AddItem(Entry(L"big/one.bin", INT64_MAX));
  tree.AddItem(Entry(L"big/two.bin", INT64_MAX));
  tree.AddItem(Entry(L"neg/minus.bin", -5));
  tree.AddItem(Entry(L"neg/plus.bin", 7));
  int64_t count = 0;
  // INT64_MAX + INT64_MAX stops at INT64_MAX; in "neg" the -5 is skipped, giving 7, yet that file
  // still counts, so the root reports 4.
  EXPECT_EQ(tree.GetFolderSize(L"big", count), INT64_MAX);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(tree.GetFolderSize(L"neg", count), 7);
  EXPECT_EQ(tree.GetFolderSize(L"", count), INT64_MAX);
  EXPECT_EQ(count, 4);
}

// The fuzz seed that once overflowed the sum: a RAR whose large-file headers claim 2^63-1 and
// 2^64-1 bytes. The reader holds each size to half the range, so two of them still add up and
// three stop at the largest value.
TEST(ArcTree, ARarClaimingHugeSizesGivesASaturatedFolderSize) {
  const std::string bytes = ReadFileRaw(FixturePath(L"../fuzz/seeds/arc_rar/huge-sizes.rar"));
  ASSERT_FALSE(bytes.empty());
  TArchive archive;
  ASSERT_TRUE(archive.Open(std::make_unique<TArcMemorySource>(bytes), L"C:\\dir\\huge.rar", akRar, 0, 0));
  THanArcTree tree;
  // The stop callback never asks to stop, so every entry of the archive is placed.
  tree.LoadEntries(archive, [] { return false; });
  int64_t count = 0;
  EXPECT_EQ(tree.GetFolderSize(L"", count), INT64_MAX);
  EXPECT_EQ(count, 3);
  // Each clamped size is INT64_MAX / 2, so the two in sub sum to INT64_MAX / 2 * 2, one below
  // INT64_MAX; the third at the root pushes the total to the limit.
  EXPECT_EQ(tree.GetFolderSize(L"sub", count), INT64_MAX / 2 * 2);
  EXPECT_EQ(count, 2);
}

TEST(ArcTree, RemoveEntryTakesEveryChildOfThatName) {
  THanArcTree tree;
  tree.AddItem(Entry(L"a/x.txt"));
  tree.AddItem(Entry(L"a/y.txt"));
  tree.AddItem(Entry(L"a/X.TXT"));
  tree.AddItem(Entry(L"a/x.txt/inside.txt"));
  ArcInfoRec item;
  // item keeps the folder a\x.txt open, so the NextEntry after the removal shows what a removed
  // folder's listing does.
  ASSERT_TRUE(tree.OpenFolder(L"a\\x.txt", item));
  // Separators around the path and case in the name are ignored: x.txt, X.TXT and the folder x.txt
  // all go.
  EXPECT_TRUE(tree.RemoveEntry(L"\\a\\", L"X.txt"));
  EXPECT_FALSE(tree.NextEntry(item));  // the listing of a removed folder ends
  EXPECT_EQ(Listing(tree, L"a"), Names{L"y.txt"});
  EXPECT_FALSE(tree.RemoveEntry(L"a", L"x.txt"));
  EXPECT_FALSE(tree.RemoveEntry(L"nothing", L"y.txt"));
  // Placing goes on after a removal emptied the cached folder.
  tree.AddItem(Entry(L"a/x.txt/again.txt"));
  // The folder x.txt is created anew here, although it was removed.
  EXPECT_EQ(Listing(tree, L"a\\x.txt"), Names{L"again.txt"});
}

TEST(ArcTree, DotAndDotDotNameNoFolder) {
  THanArcTree tree;
  tree.ArchiveDate = 0x5A000000;
  tree.AddItem(Entry(L"top.txt"));
  tree.AddItem(Entry(L"a/x.txt"));
  ArcInfoRec item;
  item.Name = L"untouched";
  // Each path holds a "." or ".." segment; all three lookups refuse it, item stays untouched and
  // count is still reset to 0.
  for (const wchar_t* path : {L"..", L".", L"\\..\\", L"a\\..", L".\\a", L"a\\.\\"}) {
    EXPECT_FALSE(tree.OpenFolder(path, item)) << path;
    EXPECT_EQ(item.Name, L"untouched") << path;
    EXPECT_FALSE(tree.RemoveEntry(path, L"top.txt")) << path;
    int64_t count = 5;
    EXPECT_EQ(tree.GetFolderSize(path, count), -1) << path;
    EXPECT_EQ(count, 0) << path;
  }
  EXPECT_EQ(Listing(tree, L""), (Names{L"top.txt", L"a\\"}));
  EXPECT_EQ(Listing(tree, L"a"), Names{L"x.txt"});
}

TEST(ArcTree, TypeNames) {
  THanArcTree tree;
  EXPECT_EQ(tree.GetTypeName(), L"");
  // A self-extracting kind reports the same type name as its plain kind.
  tree.ArcType = akZipSfx;
  EXPECT_EQ(tree.GetTypeName(), L"ZIP");
  tree.ArcType = akGz;
  EXPECT_EQ(tree.GetTypeName(), L"GZ");
}

TEST(ArcTree, LoadEntriesStopsWhenAsked) {
  std::vector<arcfix::TFile> files;
  for (int i = 0; i < 20; ++i) files.push_back({"f" + std::to_string(i) + ".txt", "x"});
  const std::string rar = arcfix::Rar(files);
  TArchive archive;
  ASSERT_TRUE(archive.Open(std::make_unique<TArcMemorySource>(rar), L"x.rar", akRar, 0, 0));
  THanArcTree tree;
  int seen = 0;
  // The callback returns true on its fifth call, and five entries remain placed.
  tree.LoadEntries(archive, [&] { return ++seen >= 5; });
  EXPECT_EQ(Listing(tree, L"").size(), 5u);
}
