// Loading an archive's tree under the wait window: detection and reading from a real file, and
// a stop by the window's Cancel button that keeps what was read.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "arclayer/ArcFixtures.h"
#include "archive/layer/ArcCtrl.h"
#include "archive/layer/ArcTree.h"
#include "common/TestUtil.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "foundation/TextCodec.h"
#include "foundation/WaitDlg.h"
#include "panels/MFList.h"

namespace {
std::vector<arcfix::TFile> ManyFiles(int n) {
  std::vector<arcfix::TFile> files;
  for (int i = 0; i < n; ++i) files.push_back({"d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt", "x"});
  return files;
}
// A panel on a folder of files, entered by Enter as a user does.
class TPanelOnFiles {
 public:
  template <class TCases>
  explicit TPanelOnFiles(const TCases& cases) {
    for (const auto& c : cases)
      WriteFileRaw(FDir / c.Name, c.Bytes.empty() ? ReadFileRaw(FixturePath(L"otherformats/" + c.Name)) : c.Bytes);
    Options.ResetToDefaults();
    Options.DiskMonitor = false;
    List = std::make_unique<TMFList>(1);
    List->Path = FDir.Path();
    List->Refresh();
    List->OpenArcTree = [](const std::wstring& f) -> std::unique_ptr<TArcFolderSource> { return OpenArchiveTree(f); };
    List->OnOpenFile = [this](TMFList&, int index) {
      FHandedOn = index;
      return true;
    };
  }
  ~TPanelOnFiles() { Options.ResetToDefaults(); }
  TPanelOnFiles(const TPanelOnFiles&) = delete;
  TPanelOnFiles& operator=(const TPanelOnFiles&) = delete;

  // Enter on the file, which is to open as an archive of that kind, or (akNone) to be handed
  // on as a file: its archive tree when the panel went into it, else null.
  THanArcTree* Enter(const std::wstring& name, TArcKind opens) {
    const int index = List->IndexOfName(name);
    EXPECT_NE(index, -1);
    if (index == -1) return nullptr;
    FHandedOn = -1;
    EXPECT_TRUE(List->OpenItem(index));
    EXPECT_EQ(List->InArchive, opens != akNone);
    if (!List->InArchive) {
      EXPECT_EQ(FHandedOn, index);
      return nullptr;
    }
    auto* tree = static_cast<THanArcTree*>(List->ArcTree);
    EXPECT_EQ(tree->ArcType, opens);
    return tree;
  }
  // Back out of the archive into the folder.
  void Leave() {
    ASSERT_TRUE(List->ChangeArchiveFolder(L".."));
    ASSERT_FALSE(List->InArchive);
  }
  std::unique_ptr<TMFList> List;

 private:
  TTempDir FDir;
  int FHandedOn = -1;
};

size_t CountFiles(THanArcTree& tree) {
  size_t n = 0;
  for (const wchar_t* d : {L"d0", L"d1", L"d2"}) {
    ArcInfoRec item;
    if (!tree.OpenFolder(d, item)) continue;
    while (tree.NextEntry(item)) ++n;
  }
  return n;
}
}  // namespace

TEST(ArcTreeLoad, DetectsReadsAndDatesFromTheFile) {
  TTempDir dir;
  WriteFileRaw(dir / L"many.lzh", arcfix::Lzh(ManyFiles(30), 1));
  auto tree = OpenArchiveTree(dir / L"many.lzh");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->ArcType, akLzh);
  EXPECT_EQ(tree->GetTypeName(), L"LZH");
  EXPECT_EQ(tree->ArchiveName, L"many.lzh");
  EXPECT_NE(tree->ArchiveDate, 0);
  EXPECT_EQ(CountFiles(*tree), 30u);
  EXPECT_EQ(tree->WaitForm, nullptr);

  THanArcTree none;
  EXPECT_FALSE(none.LoadArchive(dir / L"missing.lzh", akLzh, 0, 0));
  EXPECT_FALSE(none.LoadArchive(dir / L"many.lzh", 0, 0, 0));
  EXPECT_FALSE(OpenArchiveTree(dir / L"missing.lzh"));
}

TEST(ArcTreeLoad, CancelKeepsWhatWasRead) {
  TTempDir dir;
  WriteFileRaw(dir / L"many.cab", arcfix::Cab(ManyFiles(40)));
  THanArcTree tree;
  bool shown = false;
  std::wstring caption;
  tree.OnEntryLoaded = [&](THanArcTree& t, int entries) {
    ASSERT_NE(t.WaitForm, nullptr);
    if (entries != 10) return;
    shown = IsWindowVisible(t.WaitForm->Handle()) != FALSE;
    wchar_t text[64] = {};
    GetWindowTextW(t.WaitForm->Handle(), text, 64);
    caption = text;
    SendMessageW(t.WaitForm->CancelBtn->Handle(), BM_CLICK, 0, 0);
  };
  // The user is told that the listing is not whole, and the tree knows it.
  TMsgBoxSeam::Get().PushButton(0);
  EXPECT_TRUE(tree.LoadArchive(dir / L"many.cab", akCab, 0, 0));
  EXPECT_TRUE(shown);
  EXPECT_EQ(caption, L"압축파일 분석중...");
  EXPECT_EQ(CountFiles(tree), 10u);
  EXPECT_TRUE(tree.Partial);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  EXPECT_EQ(TMsgBoxSeam::Get().Shown[0].Text, ArcFill(30300, dir / L"many.cab"));
  TMsgBoxSeam::Get().Reset();

  THanArcTree whole;
  EXPECT_TRUE(whole.LoadArchive(dir / L"many.cab", akCab, 0, 0));
  EXPECT_EQ(CountFiles(whole), 40u);
  EXPECT_FALSE(whole.Partial);
  EXPECT_TRUE(TMsgBoxSeam::Get().Shown.empty());
}

// Every kind found by its signature in a file of its usual name, and its tree's top.
TEST(ArcTreeLoad, EveryKindFromItsFile) {
  using namespace arcfix;
  const std::vector<TFile> files{{"readme.txt", "hello"}, {"docs/guide.txt", "guide"}};
  struct TCase {
    const wchar_t* Name;
    std::string Bytes;
    TArcKind Kind;
  } cases[] = {
      {L"x.rar", Rar(files), akRar}, {L"x.ace", Ace(files), akAce},    {L"x.lzh", Lzh(files, 0), akLzh},
      {L"x.lha", Lzh(files, 2), akLzh}, {L"x.zoo", Zoo({{"readme.txt", "hello"}}), akZoo},
      {L"x.omp", Omp(files), akOmp}, {L"x.sqz", Sqz(files), akSqz},   {L"x.bh", Bh(files), akBh},
      {L"x.arc", Arc({{"README.TXT", "hello"}}), akArc}, {L"x.cab", Cab(files), akCab},
      {L"x.arj", Arj(files), akArj},
  };
  TTempDir dir;
  for (const auto& c : cases) {
    WriteFileRaw(dir / c.Name, c.Bytes);
    auto tree = OpenArchiveTree(dir / c.Name);
    ASSERT_TRUE(tree) << c.Bytes.size();
    EXPECT_EQ(tree->ArcType, c.Kind);
    ArcInfoRec item;
    ASSERT_TRUE(tree->OpenFolder(L"", item));
    std::vector<std::wstring> top;
    while (tree->NextEntry(item)) top.push_back(item.Name);
    std::sort(top.begin(), top.end());
    if (c.Kind == akZoo || c.Kind == akArc)
      EXPECT_EQ(top.size(), 1u);
    else
      EXPECT_EQ(top, (std::vector<std::wstring>{L"docs", L"readme.txt"})) << tree->GetTypeName();
  }
}

// Archives that tar and zip made under a UTF-8 locale: their Korean names carry no UTF-8 mark
// and still show as Korean, in the folders they name.
TEST(ArcTreeLoad, KoreanNamesFromOtherSystems) {
  const std::wstring korean = L"\xD55C\xAE00.txt", folder = L"\xD3F4\xB354", doc = L"\xBB38\xC11C.txt";
  TTempDir dir;
  for (const wchar_t* name : {L"pax-utf8.tar", L"gnu-utf8.tar", L"utf8.zip"}) {
    SCOPED_TRACE(WideToUtf8(name));
    WriteFileRaw(dir / name, ReadFileRaw(FixturePath(std::wstring(L"foreign/") + name)));
    auto tree = OpenArchiveTree(dir / name);
    ASSERT_TRUE(tree);
    const auto listing = [&](const std::wstring& path) {
      std::vector<std::wstring> names;
      ArcInfoRec item;
      if (!tree->OpenFolder(path, item)) return names;
      while (tree->NextEntry(item)) names.push_back(item.Name);
      return names;
    };
    const auto top = listing(L"");
    EXPECT_NE(std::find(top.begin(), top.end(), korean), top.end());
    EXPECT_NE(std::find(top.begin(), top.end(), folder), top.end());
    const auto inner = listing(folder);
    EXPECT_NE(std::find(inner.begin(), inner.end(), doc), inner.end());
  }
}
// Enter on a file in a panel: an archive opens as a folder; files in formats other tools write
// that this program does not read (recipe in tests/fixtures/otherformats/make.sh), files that
// only begin like an archive and archives cut within their first header are handed on as
// files, never entered as an empty or a noisy folder.
TEST(ArcTreeLoad, OnlyWholeArchivesOpenAsFolders) {
  using namespace arcfix;
  const std::vector<TFile> files{{"readme.txt", "hello"}, {"docs/guide.txt", "guide"}};
  std::string noise;
  for (int i = 0; i < 600; ++i) noise += static_cast<char>((i * 7919 + 13) % 251);
  const std::string arj = Arj(files), cab = Cab(files), lzh = Lzh(files, 1);
  std::string tarName(200, '\0');  // a zero at 99 but no TAR header's checksum
  tarName.replace(0, 4, "name");
  struct TCase {
    std::wstring Name;
    std::string Bytes;  // empty: the fixture file of that name
    TArcKind Opens;
  } cases[] = {
      // Other tools' formats.
      {L"s.7z", "", akNone}, {L"bsd.7z", "", akNone}, {L"s.xz", "", akNone}, {L"s.bz2", "", akNone},
      {L"s.lzma", "", akNone}, {L"s.zst", "", akNone}, {L"s.wim", "", akNone}, {L"s-odc.cpio", "", akNone},
      {L"s-newc.cpio", "", akNone}, {L"s-bin.cpio", "", akNone}, {L"bsd.xar", "", akNone},
      {L"bsd.shar", "", akNone}, {L"bsd.mtree", "", akNone}, {L"bsd.a", "", akNone}, {L"gnu.a", "", akNone},
      {L"s-v7", "", akNone}, {L"s.tar.bz2", "", akNone}, {L"s.tar.xz", "", akNone}, {L"s.tar.zst", "", akNone},
      {L"image.tar", "", akNone},  // a WIM image under a name that admits TAR
      {L"v7.tar", "", akTar}, {L"notar.tgz", "", akGz},
      // Only a signature, or a cut first header.
      {L"text.arc", "\x1A" "hello, a text that happens to end as ARC does" "\x1A" + std::string(1, '\0'), akNone},
      {L"noise.arc", "\x1A\x08" "no name ends within its field" "\x1A" + std::string(1, '\0'), akNone},
      {L"noise.lzh", "xx-lh5-" + noise, akNone},
      {L"note.txt", "some notes\n" "xx-lh5-" + noise, akNone},
      {L"noise.arj", std::string("\x60\xEA\x28\x00\x1E\x06\x01\x00\x10\x00\x02", 11) + noise, akNone},
      {L"noise.cab", "MSCF, said the note" + noise, akNone},
      {L"noise.zoo", "ZOO 2.10 Archive." + std::string("\x1A\x00\x00\xDC\xA7\xC4\xFD", 7) + noise, akNone},
      {L"noise.tar", tarName, akNone},
      {L"cut.arj", arj.substr(0, 30), akNone}, {L"cut.cab", cab.substr(0, 30), akNone},
      {L"cut.lzh", lzh.substr(0, 20), akNone},
      // The archives themselves.
      {L"x.arj", arj, akArj}, {L"x.cab", cab, akCab}, {L"x.lzh", lzh, akLzh},
      {L"x.arc", Arc({{"README.TXT", "hello"}}), akArc}, {L"x.zoo", Zoo({{"readme.txt", "hello"}}), akZoo},
  };
  TPanelOnFiles panel(cases);
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Name));
    THanArcTree* tree = panel.Enter(c.Name, c.Opens);
    if (!tree) continue;
    EXPECT_GT(panel.List->Count(), 1);  // ".." and what the archive holds
    panel.Leave();
  }
}

// Cut and damaged ZIP, GZIP and TAR files as a panel enters them: it lists what their whole
// headers give (a ZIP without its directory by its local headers, a TAR's member whose data
// are cut short) and no size that a trailer of noise claims; a file that holds nothing whole
// opens as a file.
TEST(ArcTreeLoad, CutArchivesListWhatTheyHold) {
  using namespace arcfix;
  using TTop = std::vector<std::pair<std::wstring, int64_t>>;  // the top's names and sizes
  std::string noise;
  for (int i = 0; i < 600; ++i) noise += static_cast<char>((i * 7919 + 13) % 251);
  // Local headers at 0, 40 and 115, the directory at 155.
  const std::string zip = Zip({{"a.txt", "alpha"}, {"b.txt", std::string(40, 'b')}, {"c.txt", "gamma"}});
  const TTop abc{{L"a.txt", 5}, {L"b.txt", 40}, {L"c.txt", 5}};
  // A member named "x.tar": "hello" in a stored deflate block and its trailer.
  const std::string named = std::string("\x1F\x8B\x08\x08\0\0\0\0\0\x03", 10) + "x.tar" + '\0';
  const std::string bare("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10);
  std::string gz = named + "\x01\x05\x00\xFA\xFF" "hello";
  Put32(gz, Crc32("hello"));
  Put32(gz, 5);
  const std::string packed(600, '\xFF');  // a trailer read from it claims 4 GiB less a byte
  const std::string top = TarHeader("./", "0", "14612345670", '5');
  const std::string member = TarHeader("./a.txt", "00000000005", "14612345670") + "alpha" + std::string(507, '\0');
  const std::string ends(1024, '\0');
  struct TCase {
    std::wstring Name;
    std::string Bytes;
    TArcKind Opens;
    TTop Top;
  } cases[] = {
      // Only a signature, or one among noise.
      {L"sig34.zip", std::string("PK\x03\x04", 4), akNone, {}},
      {L"sig56.zip", std::string("PK\x05\x06", 4), akNone, {}},
      {L"sig78.zip", std::string("PK\x07\x08", 4), akNone, {}},
      {L"late.zip", noise.substr(0, 500) + noise.substr(0, 200) + std::string("PK\x03\x04", 4) + noise, akNone, {}},
      // Cut short: what the local headers give, as the engine extracts them.
      {L"cut10.zip", zip.substr(0, 10), akNone, {}},
      {L"cut37.zip", zip.substr(0, 37), akZip, {{L"a.txt", 5}}},
      {L"cut60.zip", zip.substr(0, 60), akZip, {{L"a.txt", 5}}},
      {L"cut155.zip", zip.substr(0, 155), akZip, abc},
      {L"noend.zip", zip.substr(0, zip.size() - 22), akZip, abc},
      {L"whole.zip", zip, akZip, abc},
      {L"empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'), akZip, {}},
      // GZIP: a trailer's size only where the data could give it.
      {L"whole.gz", gz, akGz, {{L"x.tar", 5}}},
      {L"cut30.tgz", (named + packed).substr(0, 30), akGz, {{L"x.tar", 0}}},
      {L"cut600.tgz", (named + packed).substr(0, 600), akGz, {{L"x.tar", 0}}},
      {L"noise.gz", bare + noise, akGz, {{L"noise", 0}}},
      {L"cut19.tgz", (named + packed).substr(0, 19), akNone, {}},
      {L"bare18.tgz", (bare + packed).substr(0, 18), akNone, {}},
      {L"cut17.tgz", (bare + packed).substr(0, 17), akNone, {}},
      {L"reserved.gz", std::string("\x1F\x8B\x08\x20\0\0\0\0\0\x03", 10) + gz.substr(16), akNone, {}},
      // TAR: a member whose data are cut short is listed; the top's record alone before a cut
      // header is nothing.
      {L"topcut.tar", top + member.substr(0, 100), akNone, {}},
      {L"datacut.tar", top + member.substr(0, 515), akTar, {{L"a.txt", 5}}},
      {L"empty.tar", top + ends, akTar, {}},
      {L"whole.tar", top + member + ends, akTar, {{L"a.txt", 5}}},
  };
  TPanelOnFiles panel(cases);
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Name));
    THanArcTree* tree = panel.Enter(c.Name, c.Opens);
    if (!tree) continue;
    TTop listed;
    ArcInfoRec item;
    if (tree->OpenFolder(L"", item))
      while (tree->NextEntry(item)) listed.emplace_back(item.Name, item.Size);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, c.Top);
    panel.Leave();
  }
}
#endif
