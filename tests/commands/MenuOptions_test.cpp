// Settings of the main window that must take effect on the live form: the menu bar's colour
// and the items' pictures, the attribute column shown again at its width, the options the
// dialog offers, and the message of a failed save of the settings.
#include <gtest/gtest.h>
#include <windows.h>

#include "common/FormFixture.h"
#include "common/TestUtil.h"
#include "common/WinCapture.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MsgDlg.h"
#include "mainwin/DockBar.h"
#include "mainwin/FilePanel.h"
#include "mainwin/Main.h"
#include "mainwin/Setup.h"
#include "panels/FileWin.h"
#include "panels/HanFileBox.h"
#include "panels/MFList.h"

namespace {
// The picture the form draws for the item (the menu asks for it by HBMMENU_CALLBACK).
HBITMAP ItemPicture(HMENU menu, UINT tag) {
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_BITMAP | MIIM_DATA;
  if (!GetMenuItemInfoW(menu, tag, FALSE, &mi) || mi.hbmpItem != HBMMENU_CALLBACK) return nullptr;
  return reinterpret_cast<HBITMAP>(mi.dwItemData);
}

struct TMenuFixture : TCommandTableKeeper, TFormFixture {};
}  // namespace

TEST(MenuOptions, TheMenuBarTakesItsColourAndItsItemsShowTheirPictures) {
  TMenuFixture f;
  const struct {
    TColor Color;
  } colours[] = {{RGB(200, 40, 40)}, {RGB(40, 160, 60)}};
  for (const auto& c : colours) {
    Options.MenuBarColor = c.Color;
    f.Form->ApplyMenuOptions();
    MENUINFO info{};
    info.cbSize = sizeof info;
    info.fMask = MIM_BACKGROUND;
    ASSERT_TRUE(GetMenuInfo(f.Form->Bars->MainMenu(), &info));
    LOGBRUSH brush{};
    ASSERT_TRUE(GetObjectW(info.hbrBack, sizeof brush, &brush));
    EXPECT_EQ(brush.lbColor, static_cast<COLORREF>(c.Color));
  }
  // Rows with a picture show it, with a transparent background; rows without show none.
  const struct {
    UINT Tag;
    bool Picture;
  } items[] = {{1001, true}, {1003, true}, {2003, true}, {3011, true}, {6401, true}, {1999, true}, {1701, false}, {2101, false}};
  for (const auto& c : items) {
    HBITMAP bmp = ItemPicture(f.Form->Bars->MainMenu(), c.Tag);
    EXPECT_EQ(bmp != nullptr, c.Picture) << c.Tag;
    if (!bmp) continue;
    BITMAP bm{};
    ASSERT_TRUE(GetObjectW(bmp, sizeof bm, &bm));
    EXPECT_EQ(bm.bmBitsPixel, 32) << c.Tag;
    ASSERT_NE(bm.bmBits, nullptr);
    const auto* px = static_cast<const uint32_t*>(bm.bmBits);
    const size_t n = static_cast<size_t>(bm.bmWidth) * static_cast<size_t>(bm.bmHeight);
    int clear = 0, solid = 0;
    for (size_t i = 0; i < n; ++i) (px[i] >> 24 ? solid : clear)++;
    EXPECT_GT(clear, 0) << c.Tag;
    EXPECT_GT(solid, 0) << c.Tag;
  }
}

TEST(MenuOptions, TheAttributeColumnComesBackAtItsWidth) {
  TMenuFixture f;
  TPanelView* p = f.Form->ActivePanel();
  ASSERT_NE(p, nullptr);
  THanFileBox& box = dynamic_cast<TFilePanel*>(p)->Win().Box();
  TFileWinOptions& r = Options.PanelOptions(p->PanelNo());
  r.AttrWidth = 57;
  p->ArrangeParts();
  const struct {
    int Width;  // of the record and the column after Alt+A
  } steps[] = {{0}, {57}, {0}, {57}};
  for (const auto& s : steps) {
    f.Key(p, 'A', ssAlt);
    EXPECT_EQ(r.AttrWidth, s.Width);
    EXPECT_EQ(box.GetColumnWidth(THanFileBox::colAttr), s.Width);
  }
}

TEST(MenuOptions, TheOptionsDialogOffersNoMenuWrapping) {
  // The system's menu bar always wraps its items: an option to turn that off would do nothing.
  for (const TOptRow& r : SetupRows()) {
    const auto* member = std::get_if<bool TMOptions::*>(&r.Member);
    EXPECT_FALSE(member && *member == &TMOptions::MenuWrap) << WideToUtf8(r.Name);
  }
}

TEST(MenuOptions, AFailedSaveOfTheSettingsNamesTheFile) {
  TMenuFixture f;
  // A folder in the settings file's place: the new file cannot be swapped in.
  ASSERT_TRUE(DeleteFileW(Options.CfgFile.c_str()));
  ASSERT_TRUE(CreateDirectoryW(Options.CfgFile.c_str(), nullptr));
  TMsgBoxSeam::Get().PushButton(0);
  f.Form->MenuClick(4101);
  ASSERT_EQ(TMsgBoxSeam::Get().Shown.size(), 1u);
  const std::wstring& text = TMsgBoxSeam::Get().Shown[0].Text;
  EXPECT_NE(text.find(Options.CfgFile), std::wstring::npos) << WideToUtf8(text);
  EXPECT_EQ(text.find(L"%S"), std::wstring::npos) << WideToUtf8(text);
}
