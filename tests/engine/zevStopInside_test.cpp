// A run stopped while an entry is being written: whatever the reader keeps of a damaged entry,
// the cut-off output is removed, and the stop is reported for that output, not only for the
// archive, so that a client knows which file did not come out.
#include <gtest/gtest.h>

#include "archive/engine/zevBhFormat.h"
#include "archive/engine/zevGbls.h"
#include "archive/engine/zevStreams.h"
#include "archive/engine/zevUnARJ.h"
#include "archive/engine/zevUnArc.h"
#include "archive/engine/zevUnBH.h"
#include "archive/engine/zevUnLha.h"
#include "archive/engine/zevUnTar.h"
#include "archive/engine/zevUnZoo.h"
#include "common/TestUtil.h"
#include "engine/ReaderRun.h"
#include "engine/TestArchives.h"
#include "foundation/TextCodec.h"

using namespace readerrun;
using namespace testarc;
using namespace codectest;

namespace {
Bytes BhArchive(const std::string& name, const Bytes& data) {
  TMemoryStream32 dest, scratch;
  TBytesReadStream src(data.data(), data.size());
  TBhWritten w;
  EXPECT_EQ(WriteBhEntry(&src, dest, scratch, name, false, 0x5A8B6000, 0x20, TBhPacking::Fuse, dtDeflateN, "", w), 0);
  return MemoryBytes(dest);
}

Bytes FileBytes(const std::wstring& fixture) {
  const std::string raw = ReadFileRaw(FixturePath(fixture));
  return Bytes(raw.begin(), raw.end());
}

// Stops the run at the entry's first progress report and tells what the reader left.
template <class R>
void StopInside(const wchar_t* archive, const Bytes& data, const std::wstring& entry, bool partWay) {
  SCOPED_TRACE(testing::Message() << WideToUtf8(archive));
  TReaderSetup<R> t(archive, data);
  const std::wstring out = L"C:\\OUT\\" + entry;
  double doneAtStop = -1, total = -1;
  t.Reader.OnProgress = [&](TZipCommon* s, uint8_t, uint8_t) {
    if (doneAtStop >= 0 || s->ProgressFileDone <= 0) return;
    doneAtStop = s->ProgressFileDone;
    total = s->ProgressFileTotal;
    s->SetCancel(true);
  };
  t.Reader.Extract();
  ASSERT_GT(doneAtStop, 0);
  if (partWay) {
    EXPECT_LT(doneAtStop, total);
  }
  EXPECT_FALSE(t.Exists(entry)) << "the cut-off output stays";
  bool reported = false;
  for (size_t i = 0; i < t.Run.Errors.size(); ++i)
    reported = reported || (t.Run.Errors[i] == zevUserCanceled && t.Run.ErrorNames[i] == out);
  EXPECT_TRUE(reported) << "the stop is reported for the output";
  EXPECT_FALSE(t.Run.Ends.count(out) && t.Run.Ends[out]);
}
}  // namespace

TEST(StopInsideAnEntry, TheCutOffOutputGoesAndTheStopIsReportedForIt) {
  const Bytes big = TextData(400000, 3);
  StopInside<TUnLha>(L"C:\\BIG.LZH", MakeArchive({{"big.txt", '5', big}}), L"big.txt", true);
  StopInside<TUnLha>(L"C:\\BIG0.LZH", MakeArchive({{"big.txt", '0', big}}), L"big.txt", true);
  StopInside<TUnZoo>(L"C:\\BIG.ZOO", MakeZoo({{2, "big.txt", big}}), L"big.txt", true);
  StopInside<TUnZoo>(L"C:\\LZW.ZOO", MakeZoo({{1, "big.txt", big}}), L"big.txt", true);
  StopInside<TUnArc>(L"C:\\BIG.ARC", MakeArc({{3, "BIG.TXT", big}}), L"BIG.TXT", true);
  StopInside<TUnBh>(L"C:\\BIG.BH", BhArchive("big.txt", big), L"big.txt", true);
  StopInside<TUnArj>(L"C:\\M4.ARJ", OldFixture("m4.arj"), L"text.txt", false);
  StopInside<TUnTar>(L"C:\\U.TAR", FileBytes(L"unix/ustar.tar"), L"text.txt", false);
}
