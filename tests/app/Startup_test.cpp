// The program itself: it starts, shows its main window titled "Velmo" with its panels, and
// when it is closed it ends with code 0 having written its settings and history; a restart
// comes back with the same layout and window placement; damaged settings files are left as
// they were.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "arclayer/ArcFixtures.h"
#include "common/TestUtil.h"
#include "foundation/TextCodec.h"
#include "mainwin/MainMessages.h"

namespace {
struct TSearch {
  DWORD Pid;
  std::function<bool(HWND)> Match;
  HWND Found;
};

BOOL CALLBACK MatchWindow(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<TSearch*>(p);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  if (owner == s->Pid && IsWindowVisible(w) && s->Match(w)) {
    s->Found = w;
    return FALSE;
  }
  return TRUE;
}

// A visible top-level window of the process that passes the test; null when none.
HWND FindWindowOf(DWORD pid, const std::function<bool(HWND)>& match) {
  TSearch s{pid, match, nullptr};
  EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&s));
  return s.Found;
}

HWND FindMainWindow(DWORD pid) {
  return FindWindowOf(pid, [](HWND w) {
    wchar_t title[64] = {};
    GetWindowTextW(w, title, 64);
    return std::wstring(title) == L"Velmo";
  });
}

struct TPanels {
  HWND Main;
  std::vector<RECT> Rects;
};

// The panels: visible windows two levels below the main window, larger than a splitter.
BOOL CALLBACK CollectPanel(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<TPanels*>(p);
  HWND parent = GetParent(w);
  if (parent && GetParent(parent) == s->Main && IsWindowVisible(w)) {
    RECT r;
    GetWindowRect(w, &r);
    if (r.right - r.left > 20 && r.bottom - r.top > 20) s->Rects.push_back(r);
  }
  return TRUE;
}

std::vector<RECT> Panels(HWND main) {
  TPanels s{main, {}};
  EnumChildWindows(main, &CollectPanel, reinterpret_cast<LPARAM>(&s));
  return s.Rects;
}

bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

std::wstring ReadText(const std::wstring& file) {
  TTextEncoding enc;
  return DecodeText(ReadFileRaw(file), enc);
}

// velmo.exe copied into a folder of its own, so that its data files lie there.
class TProgramCopy {
 public:
  TProgramCopy() {
    Exe = Dir / L"velmo.exe";
    EXPECT_TRUE(CopyFileW(Utf8ToWide(VELMO_EXE_PATH).c_str(), Exe.c_str(), FALSE)) << GetLastError();
    WriteFileRaw(Dir / L"Update.ini", "[Update]\r\nCheck=0\r\n");
  }
  // Starts the program and waits for its window; false when it did not appear.
  bool Start() {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring cmd = L"\"" + Exe + L"\"";
    if (!CreateProcessW(Exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, Dir.Path().c_str(), &si, &Pi))
      return false;
    WaitFor([&] { return (Main = FindMainWindow(Pi.dwProcessId)) != nullptr; });
    return Main != nullptr;
  }
  // Closes the window; the exit code, or -1 when the program did not end.
  long Close() {
    PostMessageW(Main, WM_CLOSE, 0, 0);
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(Pi.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(Pi.hProcess, &code);
    if (code == STILL_ACTIVE) TerminateProcess(Pi.hProcess, 1);
    CloseHandle(Pi.hThread);
    CloseHandle(Pi.hProcess);
    Pi = {};
    return code == STILL_ACTIVE ? -1 : static_cast<long>(code);
  }
  ~TProgramCopy() {
    if (Pi.hProcess) {
      TerminateProcess(Pi.hProcess, 1);
      WaitForSingleObject(Pi.hProcess, 5000);
      CloseHandle(Pi.hThread);
      CloseHandle(Pi.hProcess);
    }
  }
  TTempDir Dir;
  std::wstring Exe;
  PROCESS_INFORMATION Pi{};
  HWND Main = nullptr;
};
}  // namespace

TEST(Startup, ANewcomerSeesTwoPanelsAndTheProgramWritesItsFilesWhenClosed) {
  TProgramCopy prog;
  ASSERT_TRUE(prog.Start()) << "no window titled Velmo appeared";
  EXPECT_TRUE(WaitFor([&] { return Panels(prog.Main).size() == 2; })) << Panels(prog.Main).size();
  EXPECT_EQ(prog.Close(), 0);
  std::wstring cfg = ReadText(prog.Dir / L"Q7X.CFG");
  EXPECT_NE(cfg.find(L"DualWindow=2"), std::wstring::npos);
  EXPECT_NE(cfg.find(L"Window="), std::wstring::npos);
  EXPECT_TRUE(FileExistsPlain(prog.Dir / L"History"));
  EXPECT_NE(GetFileAttributesW((prog.Dir / L"MCD").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The panel whose rectangle holds the window that has the program's keyboard focus: 0 or 1,
// -1 when the focus is in neither (on the main window itself, or nowhere).
int FocusedPanel(const TProgramCopy& prog) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(prog.Pi.dwThreadId, &info) || !info.hwndFocus || info.hwndFocus == prog.Main) return -1;
  RECT f;
  GetWindowRect(info.hwndFocus, &f);
  std::vector<RECT> panels = Panels(prog.Main);
  for (size_t i = 0; i < panels.size(); ++i)
    if (f.left >= panels[i].left && f.right <= panels[i].right && f.top >= panels[i].top && f.bottom <= panels[i].bottom)
      return static_cast<int>(i);
  return -1;
}

// The window is the program's active one and holds its keyboard focus (itself or a child):
// keys typed now go to it. The tests type once it does, not after a fixed pause, which a busy
// machine can outlast.
bool TakesKeys(const TProgramCopy& prog, HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(prog.Pi.dwThreadId, &info) || info.hwndActive != window || !info.hwndFocus) return false;
  return info.hwndFocus == window || IsChild(window, info.hwndFocus);
}

// Waits until the window takes keys; false when it did not within the time.
bool WaitUntilTakesKeys(const TProgramCopy& prog, HWND window, int ms = 10000) {
  return WaitFor([&] { return TakesKeys(prog, window); }, ms);
}

TEST(Startup, TheFirstKeysGoToAPanelAndTabTakesTheOther) {
  TProgramCopy prog;
  ASSERT_TRUE(prog.Start());
  ASSERT_TRUE(WaitFor([&] { return Panels(prog.Main).size() == 2; }));
  // Nothing clicked: the program's own start puts the keyboard in its active panel.
  ASSERT_TRUE(WaitFor([&] { return FocusedPanel(prog) >= 0; }, 5000)) << "the focus stayed on the main window";
  const int first = FocusedPanel(prog);
  EXPECT_EQ(GetForegroundWindow(), prog.Main);
  INPUT keys[2]{};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = VK_TAB;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
  EXPECT_TRUE(WaitFor([&] { return FocusedPanel(prog) == 1 - first; }, 5000)) << FocusedPanel(prog);
  EXPECT_EQ(prog.Close(), 0);
}

TEST(Startup, LayoutPlacementAndHistoryRoundTripThroughARestart) {
  TProgramCopy prog;
  TTempDir a, b;
  WriteFileRaw(prog.Dir / L"Q7X.CFG", "[Main]\r\nDualWindow=1\r\nWindow=100,80,700,500,0\r\n[File1]\r\nPath=" +
                                          WideToUtf8(a.Path()) + "\r\n[File2]\r\nPath=" + WideToUtf8(b.Path()) + "\r\n");
  WriteFileRaw(prog.Dir / L"History", "[DOSCMD]\r\n1=dir /w\r\n");
  ASSERT_TRUE(prog.Start());
  ASSERT_TRUE(WaitFor([&] { return Panels(prog.Main).size() == 2; }));
  RECT w;
  GetWindowRect(prog.Main, &w);
  EXPECT_EQ(w.left, 100);
  EXPECT_EQ(w.top, 80);
  EXPECT_EQ(w.right - w.left, 700);
  EXPECT_EQ(w.bottom - w.top, 500);
  std::vector<RECT> panels = Panels(prog.Main);
  // Stacked: one above the other.
  EXPECT_TRUE(panels[0].bottom <= panels[1].top || panels[1].bottom <= panels[0].top);
  // The close button of panel 1 leaves panel 2 alone.
  PostMessageW(prog.Main, WM_PANELTREE, 1, 0);
  EXPECT_TRUE(WaitFor([&] { return Panels(prog.Main).size() == 1; }));
  EXPECT_EQ(prog.Close(), 0);
  std::wstring cfg = ReadText(prog.Dir / L"Q7X.CFG");
  EXPECT_NE(cfg.find(L"DualWindow=0"), std::wstring::npos);
  EXPECT_NE(cfg.find(L"LastWindow=2"), std::wstring::npos);
  EXPECT_NE(cfg.find(L"Window=100,80,700,500,0"), std::wstring::npos);
  EXPECT_NE(ReadText(prog.Dir / L"History").find(L"dir /w"), std::wstring::npos);

  ASSERT_TRUE(prog.Start());
  EXPECT_TRUE(WaitFor([&] { return Panels(prog.Main).size() == 1; }));
  GetWindowRect(prog.Main, &w);
  EXPECT_EQ(w.left, 100);
  EXPECT_EQ(w.right - w.left, 700);
  EXPECT_EQ(prog.Close(), 0);
}

TEST(Startup, DamagedSettingsStartWithDefaultsAndStayAsTheyWere) {
  TProgramCopy prog;
  const std::string garbage("\x01\x02\0\0[Main]\0DualWindow=1\xff\xfe", 22);
  WriteFileRaw(prog.Dir / L"Q7X.CFG", garbage);
  WriteFileRaw(prog.Dir / L"History", garbage);
  WriteFileRaw(prog.Dir / L"Q7XPRG.CFN", garbage);
  WriteFileRaw(prog.Dir / L"language.ini", "Use=missing\r\n");
  ASSERT_TRUE(prog.Start());
  EXPECT_TRUE(WaitFor([&] { return Panels(prog.Main).size() == 2; }));
  EXPECT_EQ(prog.Close(), 0);
  EXPECT_EQ(ReadFileRaw(prog.Dir / L"Q7X.CFG"), garbage);
  EXPECT_EQ(ReadFileRaw(prog.Dir / L"History"), garbage);
  EXPECT_EQ(ReadFileRaw(prog.Dir / L"Q7XPRG.CFN"), garbage);
}

// ---- The real program driven by keys typed into its own message loop ----

namespace {
// Presses the keys in turn (each down and up), with the modifiers held around all of them.
void TypeKeys(std::initializer_list<WORD> keys, std::initializer_list<WORD> held = {}) {
  std::vector<INPUT> in;
  auto add = [&](WORD vk, bool up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    in.push_back(i);
  };
  for (WORD h : held) add(h, false);
  for (WORD k : keys) {
    add(k, false);
    add(k, true);
  }
  for (WORD h : held) add(h, true);
  ASSERT_EQ(SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT)), in.size());
  Sleep(100);
}

void TypeText(const std::string& letters) {
  for (char c : letters) TypeKeys({static_cast<WORD>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c)});
}

// A window with a caption that the program shows besides its main window (a dialog, a
// message box); null when none came within the time.
HWND WaitForDialog(const TProgramCopy& prog, int ms = 15000) {
  HWND found = nullptr;
  WaitFor(
      [&] {
        found = FindWindowOf(prog.Pi.dwProcessId, [&](HWND w) {
          return w != prog.Main && IsWindowEnabled(w) && (GetWindowLongW(w, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
        });
        return found != nullptr;
      },
      ms);
  return found;
}

std::wstring WindowText(HWND w) {
  wchar_t text[1024] = {};
  SendMessageTimeoutW(w, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
  return text;
}

BOOL CALLBACK CollectText(HWND w, LPARAM p) {
  *reinterpret_cast<std::wstring*>(p) += WindowText(w) + L"\n";
  return TRUE;
}

// The texts of a window and of all its children, one a line.
std::wstring AllTexts(HWND w) {
  std::wstring all = WindowText(w) + L"\n";
  EnumChildWindows(w, &CollectText, reinterpret_cast<LPARAM>(&all));
  return all;
}

BOOL CALLBACK FindEditChild(HWND w, LPARAM p) {
  wchar_t cls[32] = {};
  GetClassNameW(w, cls, 32);
  if (lstrcmpiW(cls, L"Edit") == 0 && IsWindowVisible(w)) {
    *reinterpret_cast<HWND*>(p) = w;
    return FALSE;
  }
  return TRUE;
}

HWND EditOf(HWND dialog) {
  HWND edit = nullptr;
  EnumChildWindows(dialog, &FindEditChild, reinterpret_cast<LPARAM>(&edit));
  return edit;
}

// The name of the focused item of the active panel, as the rename box (F2) shows it; the box
// is closed again with Esc.
std::wstring FocusedNameByRename(const TProgramCopy& prog) {
  TypeKeys({VK_F2});
  HWND box = WaitForDialog(prog);
  if (!box) return L"<no rename box>";
  HWND edit = EditOf(box);
  std::wstring name = edit ? WindowText(edit) : L"<no edit>";
  TypeKeys({VK_ESCAPE});
  WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000);
  WaitUntilTakesKeys(prog, prog.Main);  // the keys typed next go to the list again
  return name;
}

// A program copy set to one panel on a folder of its own with the given files in it.
struct TOnePanel {
  TProgramCopy Prog;
  TTempDir Folder;
  explicit TOnePanel(std::initializer_list<const wchar_t*> files, const std::string& more = "") {
    for (const wchar_t* f : files) WriteFileRaw(Folder / f, "x");
    WriteFileRaw(Prog.Dir / L"Q7X.CFG", "[Main]\r\nDualWindow=0\r\nWindow=40,40,900,640,0\r\n" + more +
                                             "[File1]\r\nPath=" + WideToUtf8(Folder.Path()) + "\r\n");
  }
  // Started, its list in the foreground with the keyboard.
  bool Start() {
    if (!Prog.Start() || !WaitFor([&] { return Panels(Prog.Main).size() == 1; })) return false;
    SetForegroundWindow(Prog.Main);
    // The first listing is in (the status line counts the files) before keys are typed.
    return WaitFor([&] { return FocusedPanel(Prog) == 0 && GetForegroundWindow() == Prog.Main; }, 5000) &&
           WaitFor([&] { return AllTexts(Prog.Main).find(L" 파일, ") != std::wstring::npos; }, 5000);
  }
};
}  // namespace

// The normal rectangle read from outside: under Wine another process's placement reads the
// window's present frame as its normal rectangle, so the program itself is asked to restore
// (as a click on the caption's restore button does) and the frame it takes then is compared.
TEST(RealWindow, AMaximisedStartKeepsTheNormalRectangleOfTheSettingsForTheRestore) {
  TProgramCopy prog;
  WriteFileRaw(prog.Dir / L"Q7X.CFG", "[Main]\r\nDualWindow=2\r\nWindow=100,50,640,480,1\r\n");
  ASSERT_TRUE(prog.Start());
  ASSERT_TRUE(WaitFor([&] { return Panels(prog.Main).size() == 2; }));
  // The first listing of both panels is in (each status line counts its files) and with it the
  // first layouts: what they change must not come after the restore below.
  ASSERT_TRUE(WaitFor([&] {
    const std::wstring texts = AllTexts(prog.Main);
    const size_t first = texts.find(L" 파일, ");
    return first != std::wstring::npos && texts.find(L" 파일, ", first + 1) != std::wstring::npos;
  }, 10000)) << WideToUtf8(AllTexts(prog.Main));
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  ASSERT_TRUE(GetWindowPlacement(prog.Main, &wp));
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  EXPECT_TRUE(IsZoomed(prog.Main));
  // Restored, the window takes the file's rectangle.
  PostMessageW(prog.Main, WM_SYSCOMMAND, SC_RESTORE, 0);
  RECT w{};
  EXPECT_TRUE(WaitFor([&] { return !IsZoomed(prog.Main) && GetWindowRect(prog.Main, &w) && w.right - w.left < 1000; }, 5000));
  EXPECT_EQ((std::vector<LONG>{w.left, w.top, w.right, w.bottom}), (std::vector<LONG>{100, 50, 740, 530}));
  ASSERT_TRUE(GetWindowPlacement(prog.Main, &wp));
  EXPECT_EQ((std::vector<LONG>{wp.rcNormalPosition.left, wp.rcNormalPosition.top, wp.rcNormalPosition.right,
                               wp.rcNormalPosition.bottom}),
            (std::vector<LONG>{100, 50, 740, 530}));
  // Maximised again and closed: the file keeps the normal rectangle and the flag.
  PostMessageW(prog.Main, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(WaitFor([&] { return IsZoomed(prog.Main) != FALSE; }, 5000));
  EXPECT_EQ(prog.Close(), 0);
  EXPECT_NE(ReadText(prog.Dir / L"Q7X.CFG").find(L"Window=100,50,640,480,1"), std::wstring::npos)
      << WideToUtf8(ReadText(prog.Dir / L"Q7X.CFG"));
}

TEST(RealWindow, FindNextGoesOnWithTheTextTypedIntoTheList) {
  TOnePanel p({L"ap1.txt", L"bb.txt", L"ap2.txt", L"ap3.txt"});
  ASSERT_TRUE(p.Start());
  TypeText("ap");
  EXPECT_EQ(FocusedNameByRename(p.Prog), L"ap1.txt");
  // Ctrl+L goes on with "ap" (the rename box took the focus and ended the typing).
  TypeKeys({'L'}, {VK_CONTROL});
  EXPECT_EQ(WaitForDialog(p.Prog, 500), nullptr) << "find next asked for a text of its own";
  EXPECT_EQ(FocusedNameByRename(p.Prog), L"ap2.txt");
  TypeKeys({'L'}, {VK_CONTROL});
  EXPECT_EQ(FocusedNameByRename(p.Prog), L"ap3.txt");
  // A text typed anew is the one find next goes on with: "b", then round to bb.txt again.
  TypeText("b");
  TypeKeys({'L'}, {VK_CONTROL});
  EXPECT_EQ(FocusedNameByRename(p.Prog), L"bb.txt");
  // The quick find box offers that text and what it is given is what find next goes on with.
  TypeKeys({'L'}, {VK_CONTROL, VK_SHIFT});
  HWND box = WaitForDialog(p.Prog);
  ASSERT_NE(box, nullptr);
  HWND edit = EditOf(box);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(WindowText(edit), L"b");
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"ap"));
  TypeKeys({VK_RETURN});
  EXPECT_EQ(FocusedNameByRename(p.Prog), L"ap1.txt");
  TypeKeys({'L'}, {VK_CONTROL});
  EXPECT_EQ(FocusedNameByRename(p.Prog), L"ap2.txt");
  EXPECT_EQ(p.Prog.Close(), 0);
}

TEST(RealWindow, SelectAllWithTheFocusOnTheParentCountsAtOnceAndF2RenamesTheSelection) {
  TOnePanel p({L"a.txt", L"b.txt"});
  CreateDirectoryW((p.Folder / L"sub").c_str(), nullptr);
  ASSERT_TRUE(p.Start());
  TypeKeys({VK_HOME});  // '..'
  TypeKeys({'I'}, {VK_MENU});
  TypeKeys({'A'});  // 편집 -> 전체 선택
  // The status line says so at once, without a move of the focus.
  EXPECT_TRUE(WaitFor([&] { return AllTexts(p.Prog.Main).find(L"선택 2 파일, 1 폴더") != std::wstring::npos; }, 3000))
      << WideToUtf8(AllTexts(p.Prog.Main));
  TypeKeys({VK_F2});
  HWND box = WaitForDialog(p.Prog);
  EXPECT_NE(box, nullptr) << "F2 did nothing with three items chosen";
  if (box) TypeKeys({VK_ESCAPE});
  EXPECT_EQ(p.Prog.Close(), 0);
}

TEST(RealWindow, EnterOnAFileNoProgramOpensSaysSoOnDiskAndInsideAnArchive) {
  TOnePanel p({L"data.qqz"});
  WriteFileRaw(p.Folder / L"pack.lzh", arcfix::Lzh({{"inner.qqz", "inside"}}, 1));
  ASSERT_TRUE(p.Start());
  for (const char* name : {"da", "in"}) {
    if (std::string(name) == "in") {
      TypeText("pa");
      TypeKeys({VK_RETURN});  // the archive opens as a folder
      // The letters are for the archive's listing: typed once it is in, not after a pause.
      ASSERT_TRUE(WaitFor([&] { return AllTexts(p.Prog.Main).find(L"1 파일, 0 폴더") != std::wstring::npos; }, 10000))
          << WideToUtf8(AllTexts(p.Prog.Main));
      TypeText("in");
    } else {
      TypeText(name);
    }
    TypeKeys({VK_RETURN});
    // Inside the archive a wait window of the extraction may come and go first.
    HWND box = nullptr;
    std::wstring text;
    WaitFor(
        [&] {
          box = WaitForDialog(p.Prog, 100);
          text = box ? AllTexts(box) : L"";
          return text.find(L"프로그램") != std::wstring::npos;
        },
        5000);
    ASSERT_NE(box, nullptr) << name << ": Enter did nothing";
    EXPECT_NE(text.find(L"연결된 프로그램이 없습니다"), std::wstring::npos) << WideToUtf8(text);
    // Inside the archive the entry is named by its place in the archive, not by its copy.
    EXPECT_NE(text.find(std::string(name) == "da" ? p.Folder / L"data.qqz" : p.Folder / L"pack.lzh\\inner.qqz"),
              std::wstring::npos)
        << WideToUtf8(text);
    // No: nothing is started and the program goes on.
    TypeKeys({'N'});
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000));
  }
  EXPECT_EQ(p.Prog.Close(), 0);
}

TEST(RealWindow, ChangePathToAnArchiveFileOpensTheArchiveAndToAnotherFileSaysWhyNot) {
  TOnePanel p({L"a.txt"});
  CreateDirectoryW((p.Folder / L"far").c_str(), nullptr);
  const std::wstring archive = p.Folder / L"far\\pack.lzh";
  WriteFileRaw(archive, arcfix::Lzh({{"one.txt", "1"}, {"two.txt", "2"}, {"three.txt", "3"}}, 1));
  WriteFileRaw(p.Folder / L"far\\plain.txt", "not an archive");
  ASSERT_TRUE(p.Start());
  auto changePath = [&](const std::wstring& path) {
    TypeKeys({'G'}, {VK_CONTROL});
    HWND box = WaitForDialog(p.Prog);
    ASSERT_NE(box, nullptr);
    HWND edit = EditOf(box);
    ASSERT_NE(edit, nullptr);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    TypeKeys({VK_RETURN});
    WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000);
    WaitUntilTakesKeys(p.Prog, p.Prog.Main);
  };
  changePath(p.Folder / L"far\\plain.txt");
  HWND why = WaitForDialog(p.Prog);
  ASSERT_NE(why, nullptr) << "a file that is no archive: nothing said";
  EXPECT_NE(AllTexts(why).find(L"압축 파일이 아닙니다"), std::wstring::npos) << WideToUtf8(AllTexts(why));
  TypeKeys({VK_RETURN});
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(why) || !IsWindowVisible(why); }, 5000));
  changePath(archive);
  // The panel shows the archive's three entries.
  EXPECT_TRUE(WaitFor([&] { return AllTexts(p.Prog.Main).find(L"3 파일, 0 폴더") != std::wstring::npos; }, 3000))
      << WideToUtf8(AllTexts(p.Prog.Main));
  EXPECT_EQ(p.Prog.Close(), 0);
  // The panel's folder is the one that holds the archive.
  EXPECT_NE(ReadText(p.Prog.Dir / L"Q7X.CFG").find(L"Path=" + p.Folder.Path() + L"\\far"), std::wstring::npos);
}

TEST(RealWindow, AListFileThatDoesNotFitLeavesTheOldListAsItWasAndSaysSo) {
  const std::wstring full = FullDiskDrive();
  if (full.empty()) GTEST_SKIP() << "no full drive in this run";
  const std::wstring folder = full + L"\\lists";
  CreateDirectoryW(folder.c_str(), nullptr);
  // The small drive is left empty for the tests after this one, whatever happens here.
  struct TEmptyAtEnd {
    std::wstring Folder;
    ~TEmptyAtEnd() {
      WIN32_FIND_DATAW fd;
      HANDLE find = FindFirstFileW((Folder + L"\\*").c_str(), &fd);
      if (find != INVALID_HANDLE_VALUE) {
        do
          if (fd.cFileName[0] != L'.') DeleteFileW((Folder + L"\\" + fd.cFileName).c_str());
        while (FindNextFileW(find, &fd));
        FindClose(find);
      }
      RemoveDirectoryW(Folder.c_str());
    }
  } emptyAtEnd{folder};
  // Names enough for a list of some 8 KB; the old list is a few bytes.
  for (int i = 0; i < 80; ++i)
    WriteFileRaw(folder + L"\\" + std::wstring(90, L'n') + std::to_wstring(1000 + i) + L".txt", "");
  const std::string old = "the old list\r\n";
  WriteFileRaw(folder + L"\\FILELIST.TXT", old);
  // The rest of the drive is filled.
  const std::wstring filler = folder + L"\\zz_filler";
  {
    HANDLE h = CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::string block(4096, 'f');
    DWORD done = 0;
    while (WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &done, nullptr) && done == block.size()) {
    }
    CloseHandle(h);
  }
  TProgramCopy prog;
  WriteFileRaw(prog.Dir / L"Q7X.CFG", "[Main]\r\nDualWindow=0\r\n[File1]\r\nPath=" + WideToUtf8(folder) + "\r\n");
  ASSERT_TRUE(prog.Start());
  ASSERT_TRUE(WaitFor([&] { return Panels(prog.Main).size() == 1; }));
  SetForegroundWindow(prog.Main);
  ASSERT_TRUE(WaitFor([&] { return FocusedPanel(prog) == 0 && GetForegroundWindow() == prog.Main; }, 5000));
  ASSERT_TRUE(WaitFor([&] { return AllTexts(prog.Main).find(L" 파일, ") != std::wstring::npos; }, 5000));
  TypeKeys({'F'}, {VK_MENU});
  TypeKeys({'I'});  // 파일 -> 목록 만들기
  HWND name = WaitForDialog(prog);
  ASSERT_NE(name, nullptr);
  TypeKeys({VK_RETURN});  // FILELIST.TXT
  HWND replace = WaitForDialog(prog);
  ASSERT_NE(replace, nullptr);
  EXPECT_NE(AllTexts(replace).find(L"FILELIST.TXT"), std::wstring::npos);
  TypeKeys({'Y'});
  WaitFor([&] { return !IsWindow(replace) || !IsWindowVisible(replace); }, 5000);
  HWND error = WaitForDialog(prog);
  ASSERT_NE(error, nullptr) << "no error was shown";
  EXPECT_NE(AllTexts(error).find(L"파일목록을 생성할 수 없습니다"), std::wstring::npos) << WideToUtf8(AllTexts(error));
  TypeKeys({VK_RETURN});
  EXPECT_EQ(prog.Close(), 0);
  EXPECT_EQ(ReadFileRaw(folder + L"\\FILELIST.TXT"), old);
  // Nothing of the new list is left beside it.
  WIN32_FIND_DATAW fd;
  int entries = 0;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do
      if (fd.cFileName[0] != L'.') ++entries;
    while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  EXPECT_EQ(entries, 80 + 2);
}

namespace {
struct TKeyLineSearch {
  HWND Main;
  HWND Found;
  LONG Top;
};

// The key line: the main window's own child that lies lowest across its whole width.
BOOL CALLBACK MatchKeyLine(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<TKeyLineSearch*>(p);
  if (GetParent(w) != s->Main || !IsWindowVisible(w)) return TRUE;
  RECT client, r;
  GetClientRect(s->Main, &client);
  GetWindowRect(w, &r);
  if (r.right - r.left >= client.right - 4 && r.bottom - r.top < 60 && r.top > s->Top) {
    s->Found = w;
    s->Top = r.top;
  }
  return TRUE;
}

HWND KeyLineOf(HWND main) {
  TKeyLineSearch s{main, nullptr, LONG_MIN};
  EnumChildWindows(main, &MatchKeyLine, reinterpret_cast<LPARAM>(&s));
  return s.Found;
}

// What the screen shows of a window, pixel by pixel.
std::vector<uint32_t> ScreenPixels(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  const int cx = r.right - r.left, cy = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, cx, cy);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, cx, cy, screen, r.left, r.top, SRCCOPY);
  SelectObject(mem, old);
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), cx, -cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint32_t> px(static_cast<size_t>(cx) * cy);
  GetDIBits(mem, bmp, 0, cy, px.data(), &bi, DIB_RGB_COLORS);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return px;
}
}  // namespace

TEST(RealWindow, WhileADialogOfACtrlShortcutIsUpTheKeyLineShowsThePlainKeys) {
  TOnePanel p({L"a.txt"});
  ASSERT_TRUE(p.Start());
  HWND keyLine = KeyLineOf(p.Prog.Main);
  ASSERT_NE(keyLine, nullptr);
  // The key line as painted once the start is over: the same in two looks a while apart (a
  // busy machine may paint it late).
  std::vector<uint32_t> plain = ScreenPixels(keyLine);
  ASSERT_TRUE(WaitFor([&] {
    Sleep(200);
    std::vector<uint32_t> now = ScreenPixels(keyLine);
    std::swap(now, plain);
    return now == plain;
  }, 10000));
  // Ctrl held shows the Ctrl keys' set, which differs.
  INPUT ctrl{};
  ctrl.type = INPUT_KEYBOARD;
  ctrl.ki.wVk = VK_CONTROL;
  SendInput(1, &ctrl, sizeof ctrl);
  EXPECT_TRUE(WaitFor([&] { return ScreenPixels(keyLine) != plain; }, 5000)) << "Ctrl held changed nothing";
  ctrl.ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(1, &ctrl, sizeof ctrl);
  ASSERT_TRUE(WaitFor([&] { return ScreenPixels(keyLine) == plain; }, 5000)) << "Ctrl let go changed nothing back";
  // Ctrl+G: the dialog takes the keys, and the release of Ctrl with them.
  TypeKeys({'G'}, {VK_CONTROL});
  HWND box = WaitForDialog(p.Prog);
  ASSERT_NE(box, nullptr);
  // Time for a wrong paint to show, then the plain keys, painted late on a busy machine, and
  // still them a while later.
  Sleep(300);
  EXPECT_TRUE(WaitFor([&] { return ScreenPixels(keyLine) == plain; }, 5000))
      << "the key line shows the Ctrl set while the dialog is up";
  Sleep(300);
  EXPECT_EQ(ScreenPixels(keyLine), plain) << "the key line shows the Ctrl set while the dialog is up";
  TypeKeys({VK_ESCAPE});
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000));
  EXPECT_EQ(p.Prog.Close(), 0);
}

namespace {
// A pop-up menu of the program is on the screen.
bool MenuShown(const TProgramCopy& prog) {
  return FindWindowOf(prog.Pi.dwProcessId, [](HWND w) {
           wchar_t cls[16] = {};
           GetClassNameW(w, cls, 16);
           return std::wstring(cls) == L"#32768";
         }) != nullptr;
}

// A mouse button (its down and up flags) pressed at a point of the screen and released after
// heldMs.
void ClickAt(POINT p, DWORD down, DWORD up, int heldMs) {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  INPUT in[3]{};
  for (INPUT& i : in) {
    i.type = INPUT_MOUSE;
    i.mi.dx = p.x * 65535 / (cx - 1);
    i.mi.dy = p.y * 65535 / (cy - 1);
  }
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = down | MOUSEEVENTF_ABSOLUTE;
  in[2].mi.dwFlags = up | MOUSEEVENTF_ABSOLUTE;
  ASSERT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
  Sleep(heldMs);
  ASSERT_EQ(SendInput(1, in + 2, sizeof(INPUT)), 1u);
}
void RightClickAt(POINT p, int heldMs) { ClickAt(p, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, heldMs); }
}  // namespace

TEST(RealWindow, ARightClickInTheListOpensAMenuOnDiskAndInsideAnArchive) {
  TOnePanel p({L"a.txt", L"b.txt"});
  WriteFileRaw(p.Folder / L"pack.lzh", arcfix::Lzh({{"one.txt", "1"}, {"two.txt", "2"}}, 1));
  ASSERT_TRUE(p.Start());
  for (const bool inArchive : {false, true}) {
    if (inArchive) {
      TypeText("pa");
      TypeKeys({VK_RETURN});
      ASSERT_TRUE(WaitFor([&] { return AllTexts(p.Prog.Main).find(L"2 파일, 0 폴더") != std::wstring::npos; }, 5000));
    }
    for (const int held : {0, 700}) {
      SCOPED_TRACE(std::string(inArchive ? "archive" : "disk") + (held ? ", held" : ", quick"));
      // A point on the list, below its last item.
      const RECT panel = Panels(p.Prog.Main).at(0);
      RightClickAt(POINT{(panel.left + panel.right) / 2, panel.top + (panel.bottom - panel.top) * 2 / 3}, held);
      EXPECT_TRUE(WaitFor([&] { return MenuShown(p.Prog); }, 5000)) << "no menu came";
      TypeKeys({VK_ESCAPE});
      EXPECT_TRUE(WaitFor([&] { return !MenuShown(p.Prog); }, 5000));
    }
  }
  EXPECT_EQ(p.Prog.Close(), 0);
}

TEST(RealWindow, TheFolderManagerTakesKeysAgainWhenAQuestionCloses) {
  TOnePanel p({L"a.txt"});
  ASSERT_TRUE(p.Start());
  TypeKeys({VK_F10});
  // The manager's window, once its tree is read (a wait window may come first).
  HWND manager = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        manager = WaitForDialog(p.Prog, 100);
        return manager && WindowText(manager).find(L"MCD") != std::wstring::npos;
      },
      60000));
  ASSERT_TRUE(WaitUntilTakesKeys(p.Prog, manager)) << "the manager never had the keyboard";
  // F2 asks whether to read the tree again; 아니오 each time, and F2 still asks after that.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TypeKeys({VK_F2});
    HWND question = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
          question = WaitForDialog(p.Prog, 100);
          return question && question != manager;
        },
        5000))
        << "the key went nowhere";
    EXPECT_NE(AllTexts(question).find(L"트리구조"), std::wstring::npos) << WideToUtf8(AllTexts(question));
    TypeKeys({'N'});
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(question) || !IsWindowVisible(question); }, 5000));
    EXPECT_TRUE(WaitUntilTakesKeys(p.Prog, manager)) << "the keyboard did not come back to the manager";
  }
  TypeKeys({VK_ESCAPE});
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(manager) || !IsWindowVisible(manager); }, 5000));
  EXPECT_EQ(p.Prog.Close(), 0);
}

namespace {
void LeftClickAt(POINT p) {
  ClickAt(p, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 0);
  Sleep(100);
}

struct TButtonFind {
  std::wstring Text;
  HWND Found = nullptr;
};

BOOL CALLBACK FindButtonChild(HWND w, LPARAM p) {
  auto* find = reinterpret_cast<TButtonFind*>(p);
  if (IsWindowVisible(w) && WindowText(w).find(find->Text) != std::wstring::npos) {
    find->Found = w;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

// A name ending in a dot reads as another file to every program it is handed to: view, edit
// and Enter refuse it with a box, start nothing, and the file it reads as stays as it was.
TEST(RealWindow, ViewEditAndEnterRefuseANameThatReadsAsAnotherFile) {
  TOnePanel p({L"a.txt"});
  WriteFileRaw(p.Folder / L"report", "the real report");
  const std::wstring odd = L"\\\\?\\" + (p.Folder / L"report.");
  {
    HANDLE h = CreateFileW(odd.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(h, "the odd one", 11, &written, nullptr);
    CloseHandle(h);
  }
  ASSERT_EQ(FolderNames(p.Folder.Path()), (std::vector<std::wstring>{L"a.txt", L"report", L"report."}));
  ASSERT_TRUE(p.Start());
  // Whatever a program opened on the old behaviour is closed again, and counted.
  auto closeEditors = [&] {
    int found = 0;
    while (HWND w = FindWindowW(L"Notepad", nullptr)) {
      ++found;
      PostMessageW(w, WM_CLOSE, 0, 0);
      WaitFor([&] { return !IsWindow(w); }, 5000);
    }
    return found;
  };
  closeEditors();  // one another run left open is not this program's doing
  const struct {
    const char* What;
    WORD Key;
  } cases[] = {{"view", VK_F3}, {"edit", VK_F4}, {"enter", VK_RETURN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TypeKeys({VK_HOME});
    TypeText("report");
    TypeKeys({VK_OEM_PERIOD});
    Sleep(300);
    TypeKeys({c.Key});
    HWND box = WaitForDialog(p.Prog, 5000);
    ASSERT_NE(box, nullptr) << "nothing said";
    const std::wstring text = AllTexts(box);
    EXPECT_NE(text.find(L"report."), std::wstring::npos) << WideToUtf8(text);
    EXPECT_NE(text.find(L"넘길 수 없습니다"), std::wstring::npos) << WideToUtf8(text);
    TypeKeys({VK_ESCAPE});
    WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000);
    Sleep(500);
    EXPECT_EQ(closeEditors(), 0) << "a program was started on the name";
  }
  EXPECT_EQ(ReadFileRaw(p.Folder / L"report"), "the real report");
  EXPECT_EQ(p.Prog.Close(), 0);
}

TEST(RealWindow, TheFolderManagerTakesKeysAgainWhenTheDeleteQuestionIsAnsweredNo) {
  TOnePanel p({L"a.txt"});
  CreateDirectoryW((p.Folder / L"keep").c_str(), nullptr);
  ASSERT_TRUE(p.Start());
  TypeKeys({VK_F10});
  HWND manager = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        manager = WaitForDialog(p.Prog, 100);
        return manager && WindowText(manager).find(L"MCD") != std::wstring::npos;
      },
      60000));
  ASSERT_TRUE(WaitUntilTakesKeys(p.Prog, manager)) << "the manager never had the keyboard";
  // F8 asks; "no" by its key, by Esc and by a click on it, and F8 still asks after each.
  const char* ways[] = {"key", "escape", "click"};
  for (const char* way : ways) {
    SCOPED_TRACE(way);
    TypeKeys({VK_F8});
    HWND question = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
          question = WaitForDialog(p.Prog, 100);
          return question && question != manager;
        },
        5000))
        << "the key went nowhere";
    ASSERT_TRUE(WaitUntilTakesKeys(p.Prog, question)) << "the question never had the keyboard";
    if (way == ways[0]) {
      TypeKeys({'N'});
    } else if (way == ways[1]) {
      TypeKeys({VK_ESCAPE});
    } else {
      TButtonFind no{L"(&N)"};
      EnumChildWindows(question, &FindButtonChild, reinterpret_cast<LPARAM>(&no));
      ASSERT_NE(no.Found, nullptr) << WideToUtf8(AllTexts(question));
      RECT r{};
      GetWindowRect(no.Found, &r);
      LeftClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(question) || !IsWindowVisible(question); }, 5000));
    EXPECT_TRUE(WaitUntilTakesKeys(p.Prog, manager)) << "the keyboard did not come back to the manager";
    EXPECT_NE(GetFileAttributesW(p.Folder.Path().c_str()), INVALID_FILE_ATTRIBUTES);
  }
  // Down and Enter: the manager takes its folder and closes.
  TypeKeys({VK_DOWN, VK_RETURN});
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(manager) || !IsWindowVisible(manager); }, 5000)) << "Down and Enter did nothing";
  EXPECT_NE(GetFileAttributesW((p.Folder / L"keep").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(p.Prog.Close(), 0);
}

TEST(RealWindow, ChangePathInsideAnArchiveLeavesItForTheFolderOrArchiveTyped) {
  TOnePanel p({L"a.txt", L"b.txt"});
  WriteFileRaw(p.Folder / L"pack.lzh", arcfix::Lzh({{"docs/one.txt", "1"}, {"two.txt", "2"}}, 1));
  CreateDirectoryW((p.Folder / L"far").c_str(), nullptr);
  for (const wchar_t* f : {L"far\\x.txt", L"far\\y.txt", L"far\\z.txt"}) WriteFileRaw(p.Folder / f, "x");
  WriteFileRaw(p.Folder / L"far\\other.lzh", arcfix::Lzh({{"sub/k.txt", "1"}, {"c.txt", "2"}, {"d.txt", "3"}}, 1));
  ASSERT_TRUE(p.Start());
  auto statusHas = [&](const wchar_t* text) {
    return WaitFor([&] { return AllTexts(p.Prog.Main).find(text) != std::wstring::npos; }, 5000);
  };
  // Ctrl+G answers with its box inside an archive too, offering the path line's text.
  auto changePath = [&](const std::wstring& offered, const std::wstring& path) {
    TypeKeys({'G'}, {VK_CONTROL});
    HWND box = WaitForDialog(p.Prog);
    ASSERT_NE(box, nullptr) << "Ctrl+G did nothing inside the archive";
    HWND edit = EditOf(box);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(WindowText(edit), offered);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    TypeKeys({VK_RETURN});
    WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000);
    WaitUntilTakesKeys(p.Prog, p.Prog.Main);
  };
  TypeText("pa");
  TypeKeys({VK_RETURN});
  ASSERT_TRUE(statusHas(L"1 파일, 1 폴더")) << WideToUtf8(AllTexts(p.Prog.Main));
  TypeText("do");
  TypeKeys({VK_RETURN});
  ASSERT_TRUE(statusHas(L"1 파일, 0 폴더")) << WideToUtf8(AllTexts(p.Prog.Main));
  // From a folder of one archive straight into another archive on disk.
  changePath(p.Folder / L"pack.lzh\\docs", p.Folder / L"far\\other.lzh");
  EXPECT_TRUE(statusHas(L"2 파일, 1 폴더")) << WideToUtf8(AllTexts(p.Prog.Main));
  // From that archive to a folder on disk.
  changePath(p.Folder / L"far\\other.lzh", p.Folder / L"far");
  EXPECT_TRUE(statusHas(L"4 파일, 0 폴더")) << WideToUtf8(AllTexts(p.Prog.Main));
  // Up from there is the folder on disk, not the archive left.
  TypeKeys({VK_BACK});
  EXPECT_TRUE(statusHas(L"3 파일, 1 폴더")) << WideToUtf8(AllTexts(p.Prog.Main));
  EXPECT_EQ(p.Prog.Close(), 0);
}
