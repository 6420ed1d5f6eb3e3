/*
 * Turns user command templates with %-codes into command lines and starts them through the shell,
 * and handles the typed DOS command line, running a program with parameters and choosing a program
 * for a file by its extension. ExpandCommandTemplate does the expansion with no user interface of
 * its own: dialogs come in through TExpandServices, which TQ7XForm::ExpandCommandLine fills from
 * the global hooks. The form's methods derive the folder and item from the active panel (folder
 * tree, archive or plain list), expand, split into program and parameters, and call StartProgram.
 * InstallCommandLines sets the two archive hooks and registers two commands. Every hook is tested
 * before use, so an unset one gives an empty text or a beep.
 */
#include "mainwin/CmdLine.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "archive/layer/ArcCommands.h"
#include "fileops/SplitFormat.h"
#include "fileops/frmTgt.h"
#include "foundation/FileIO.h"
#include "foundation/Folders.h"
#include "foundation/ExtDef.h"
#include "foundation/HanPopup.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "foundation/TextCodec.h"
#include "framework/TextCompare.h"
#include "panels/Commands.h"
#include "mainwin/Main.h"
#include "mainwin/SmallCommands.h"
#include "panels/MFList.h"

std::function<std::wstring(const std::wstring& current, bool allowEdit)> FavouritesDialog;
std::function<std::wstring(const std::wstring& path, const std::wstring& caption)> DriveDialog;
std::function<std::wstring(TQ7XForm& form)> ExtractForRun;
std::function<void(TQ7XForm& form, const std::wstring& text)> OpenArchiveItem;
// When false, ParseDosBuiltin turns nothing into a change of folder, and every typed line is
// expanded and run through the command interpreter.
bool DosBuiltinCommands = true;

namespace {
// Gives the folder's last component: "C:\Tools\" gives "Tools", while "C:\" gives "C:", which is
// cleared so that callers fall back to DriveWord.
std::wstring LastComponent(const std::wstring& folder) {
  std::wstring f = ExcludeTrailingBackslash(folder);
  size_t slash = f.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? f : f.substr(slash + 1);
  if (name.size() == 2 && name[1] == L':') name.clear();  // a drive's root
  return name;
}
// The folder's first character followed by "DRIVE": "C:\" gives "CDRIVE", and an empty folder
// gives "DRIVE".
std::wstring DriveWord(const std::wstring& folder) {
  return (folder.empty() ? std::wstring() : std::wstring(1, folder[0])) + L"DRIVE";
}
// Splits at the last dot: "a.tar.gz" gives "a.tar" and "gz", ".cfg" gives an empty part, and a
// name with no dot keeps an empty extension.
void SplitName(const std::wstring& name, std::wstring& part, std::wstring& ext) {
  size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos) {
    part = name;
    ext.clear();
  } else {
    part = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
}
bool HasShellSpecial(const std::wstring& s) { return s.find_first_of(L"&|<>^") != std::wstring::npos; }
}  // namespace

// True only for "\\" followed by one component: "\\srv" and "\\srv\" are true, while "\\srv\share"
// and "\\\" are false.
bool IsBareServerName(const std::wstring& path) {
  if (path.size() < 3 || path[0] != L'\\' || path[1] != L'\\') return false;
  const std::wstring rest = ExcludeTrailingBackslash(path.substr(2));
  return !rest.empty() && rest.find_first_of(L"\\/") == std::wstring::npos;
}

void ExpandCommandTemplate(const std::wstring& templ, const std::wstring& folderIn, const std::wstring& itemName,
                           const TExpandServices& services, TCommandExpansion& result) {
  // Resets the result first, so that flags and a run folder from an earlier expansion do not carry
  // over.
  result = TCommandExpansion();
  const std::wstring folder = IncludeTrailingBackslash(folderIn);
  std::wstring folderName = LastComponent(folder);
  if (folderName.empty()) folderName = DriveWord(folder);
  std::wstring namePart, ext;
  SplitName(itemName, namePart, ext);
  // The system's short forms; without them (a volume that keeps none) the long ones.
  std::wstring shortPath = GetShortPath(folder + itemName);
  if (shortPath.empty()) shortPath = folder + itemName;
  // For example "C:\PROGRA~1\LONGNA~1.TXT" gives the item "LONGNA~1.TXT" and the folder
  // "C:\PROGRA~1\", the backslash kept.
  size_t cut = shortPath.find_last_of(L'\\');
  std::wstring shortItem = cut == std::wstring::npos ? shortPath : shortPath.substr(cut + 1);
  std::wstring shortFolder = cut == std::wstring::npos ? std::wstring() : shortPath.substr(0, cut + 1);
  std::wstring shortPart, shortExt;
  SplitName(shortItem, shortPart, shortExt);
  std::wstring shortFolderName = LastComponent(shortFolder);
  // With no item, or with a short folder that has no last component, %a becomes the drive word,
  // e.g. "CDRIVE".
  if (shortFolderName.empty() || itemName.empty()) shortFolderName = DriveWord(folder);

  std::wstring& out = result.Command;
  // Texts from names: trimmed and quoted as needed, unless they already stand in quotes.
  auto quoted = [&](const std::wstring& text) {
    std::wstring t = Trim(text);
    // An odd count of quote marks in the output so far means the text lands inside a quoted
    // stretch the template opened, so it is added bare. With out "edit " and "My File.txt", the
    // result is edit "My File.txt"; with out "edit \"", it is edit "My File.txt bare.
    bool insideQuotes = std::count(out.begin(), out.end(), L'"') % 2 == 1;
    // Shell special characters cause quoting even when AutoQuotation is off; spaces cause it only
    // when AutoQuotation is on.
    bool wrap = !insideQuotes && !t.empty() &&
                ((Options.AutoQuotation && t.find(L' ') != std::wstring::npos) || HasShellSpecial(t));
    out += wrap ? L"\"" + t + L"\"" : t;
  };
  // An empty path stays empty, and a path with no short form is returned unchanged.
  auto shortOf = [](const std::wstring& path) {
    if (path.empty()) return path;
    std::wstring s = GetShortPath(path);
    return s.empty() ? path : s;
  };
  size_t i = 0;
  while (i < templ.size()) {
    wchar_t c = templ[i];
    // A lone "%" at the end of the template is copied as it stands.
    if (c != L'%' || i + 1 >= templ.size()) {
      out += c;
      ++i;
      continue;
    }
    wchar_t code = templ[i + 1];
    i += 2;
    switch (code) {
      case L'%': quoted(L"%"); break;
      case L'1': quoted(folder + itemName); break;
      case L'!': quoted(shortItem); break;
      case L'F': quoted(namePart); break;
      case L'f': quoted(shortPart); break;
      // %E, %e, %A, %a and %R are added as they are, without trimming or quoting.
      case L'E': out += ext; break;
      case L'e': out += shortExt; break;
      case L'\\': quoted(ExcludeTrailingBackslash(folder)); break;
      case L'A': out += folderName; break;
      case L'a': out += shortFolderName; break;
      case L'D':
      case L'd': {
        std::wstring chosen = services.ChooseFolder ? services.ChooseFolder(folder) : L"";
        chosen = ExcludeTrailingBackslashKeepRoot(chosen);
        quoted(code == L'd' ? shortOf(chosen) : chosen);
        break;
      }
      case L'Q':
      case L'q': {
        // Reads at most two digits: "%Q3x" picks slot 3, and "%Q123" picks slot 12 and leaves "3"
        // as plain text.
        int number = 0, digits = 0;
        while (digits < 2 && i < templ.size() && templ[i] >= L'0' && templ[i] <= L'9') {
          number = number * 10 + (templ[i] - L'0');
          ++digits;
          ++i;
        }
        std::wstring chosen;
        if (digits > 0 && number >= 1 && number <= static_cast<int>(Options.QCDSlots.size()))
          chosen = Options.QCDSlots[static_cast<size_t>(number - 1)].Path;
        // No digits, a number of 0 or beyond the slots, or a blank slot opens the favourites
        // chooser instead.
        if (Trim(chosen).empty()) {
          chosen = services.ChooseFavourite ? services.ChooseFavourite(ExcludeTrailingBackslash(folder)) : L"";
          // Runs after the chooser whether or not anything was picked.
          if (services.FavouritesClosed) services.FavouritesClosed();
        }
        chosen = ExcludeTrailingBackslashKeepRoot(chosen);
        quoted(code == L'q' ? shortOf(chosen) : chosen);
        break;
      }
      case L'R':
      case L'r': {
        std::wstring root = services.ChooseDrive ? services.ChooseDrive() : L"";
        // A chosen root such as "D:\" is added as "D:".
        out += ExcludeTrailingBackslash(root);
        break;
      }
      case L'L':
      case L'l': quoted(services.SaveFileList ? services.SaveFileList() : L""); break;
      case L'M': quoted(ExcludeTrailingBackslash(ProgramFolder)); break;
      // %C adds nothing to the text; it only makes the caller hand the whole line to the command
      // interpreter.
      case L'C': result.UseCommandInterpreter = 1; break;
      case L'$': {
        result.HasRunFolder = 1;
        // %$"C:\Run" sets the run folder to C:\Run. A closing quote that is missing takes the rest
        // of the template as the folder and ends the expansion.
        if (i + 1 < templ.size() && templ[i] == L'"') {
          size_t close = templ.find(L'"', i + 1);
          if (close == std::wstring::npos) {
            result.RunFolder = templ.substr(i + 1);
            i = templ.size();
          } else {
            result.RunFolder = templ.substr(i + 1, close - i - 1);
            i = close + 1;
          }
        }
        // %$ with no quoted folder, or with a blank one, runs in the item's folder, which keeps
        // its trailing backslash.
        if (Trim(result.RunFolder).empty()) result.RunFolder = folder;
        break;
      }
      case L'P':
      case L'S': break;
      // Unknown codes are kept: "%Z" stays "%Z".
      default:
        out += L'%';
        out += code;
    }
  }
}

// A leading quote takes the program up to the closing quote: "C:\My App\a.exe" -x gives C:\My
// App\a.exe and -x. Otherwise the program ends at the first blank: "notepad a.txt" gives notepad
// and a.txt. With an unclosed quote, everything after the quote is the program and there are no
// parameters.
void SplitCommand(const std::wstring& command, std::wstring& program, std::wstring& params) {
  std::wstring c = Trim(command);
  if (!c.empty() && c[0] == L'"') {
    size_t close = c.find(L'"', 1);
    program = Trim(c.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
    params = close == std::wstring::npos ? L"" : Trim(c.substr(close + 1));
  } else {
    size_t blank = c.find(L' ');
    program = Trim(c.substr(0, blank));
    params = blank == std::wstring::npos ? L"" : Trim(c.substr(blank + 1));
  }
}

// Joins the stored inner folder to the extraction folder and accepts the result only if it still
// begins with the extraction folder, compared ignoring case. On false, folder is left untouched.
bool ArchiveRunFolder(const std::wstring& extracted, const std::wstring& innerFolder, std::wstring& folder) {
  std::wstring base = IncludeTrailingBackslash(NormalizePath(extracted));
  std::wstring inner = innerFolder;
  for (wchar_t& c : inner)
    if (c == L'/') c = L'\\';
  // A drive, a root or a share in the stored name would leave the folder at once.
  if (inner.find(L':') != std::wstring::npos || (!inner.empty() && inner[0] == L'\\')) return false;
  std::wstring full = IncludeTrailingBackslash(NormalizePath(base + inner));
  if (full.size() < base.size() || !SameTextI(std::wstring_view(full).substr(0, base.size()), base)) return false;
  folder = full;
  return true;
}

std::wstring CommandInterpreter() {
  // Read with its real length: a long value is not cut.
  DWORD n = GetEnvironmentVariableW(L"comspec", nullptr, 0);
  std::wstring value;
  if (n > 0) {
    value.resize(n);
    DWORD got = GetEnvironmentVariableW(L"comspec", value.data(), n);
    value.resize(got < n ? got : 0);
  }
  value = Trim(value);
  return value.empty() ? L"cmd.exe" : value;
}

// Writes one full path per line, CRLF-separated and encoded by EncodeListFile, into a file with a
// unique name in the work folder, or in the current folder when there is none. Returns the file's
// path, or an empty text if the write failed.
std::wstring WriteSelectionList(TMFList& list) {
  std::wstring text;
  for (const auto& name : ListFileNames(list, true, L"")) text += list.Path + name + L"\r\n";
  const std::string bytes = EncodeListFile(text);
  std::wstring folder = IncludeTrailingBackslash(WorkFolder.empty() ? GetCurrentDir() : WorkFolder);
  // The result is not checked: a folder that already exists just makes this call fail.
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring name = folder + MakeUniqueFileName(folder, L"VELMOLST.TXT", true);
  return SafeWriteFile(name, bytes) ? name : L"";
}

// ---- The main form's side ----

namespace {
bool StartProgram(const std::wstring& program, const std::wstring& params, const std::wstring& folder, DWORD& error) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NO_UI keeps the shell from showing its own error box, so the caller reports through error;
  // NOASYNC makes the shell finish the execute operation before returning. error is written only
  // on failure.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.hwnd = GetDesktopWindow();
  info.lpFile = program.c_str();
  info.lpParameters = params.empty() ? nullptr : params.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return true;
  error = GetLastError();
  return false;
}

// "/c" and the command. The command goes in one more pair of quotes that the interpreter
// takes off again ("/s"): otherwise a command that begins with a quoted program loses its
// first and last quote and no longer runs.
std::wstring InterpreterParams(const std::wstring& command) { return L"/s /c \"" + command + L"\""; }

// True when the template uses a code that names the focused item or its folder (!, 1, A, E, F, \,
// a, e, f). For "%%1" the "%%" is skipped whole, so it does not count.
bool UsesItemCode(const std::wstring& templ) {
  for (size_t i = 0; i + 1 < templ.size(); ++i) {
    if (templ[i] != L'%') continue;
    if (std::wstring_view(L"!1AEF\\aef").find(templ[i + 1]) != std::wstring_view::npos) return true;
    ++i;  // "%%" and the other codes are skipped whole
  }
  return false;
}

std::wstring FocusedName(TMFList& list) {
  const TFileBoxItem* item = list.ItemIndex >= 0 ? list.GetItem(list.ItemIndex) : nullptr;
  // An empty name when nothing is focused or the focus is on the parent entry or a drive.
  if (!item || IsParentItem(*item) || item->Kind == ikDrive) return L"";
  return list.ItemName(list.ItemIndex);
}
}  // namespace

void TQ7XForm::ExpandCommandLine(const std::wstring& templ, const std::wstring& folder, const std::wstring& itemName,
                                 TCommandExpansion& result) {
  // Each service gives an empty text when the hook behind it is unset.
  TExpandServices services;
  services.ChooseFolder = [](const std::wstring& start) {
    return TargetFolderChooser ? TargetFolderChooser(start, LoadMessageText(30314)) : std::wstring();
  };
  services.ChooseFavourite = [](const std::wstring& current) {
    return FavouritesDialog ? FavouritesDialog(current, true) : std::wstring();
  };
  services.FavouritesClosed = [this] {
    if (Bars) FillKeyLine();
  };
  services.ChooseDrive = [this] {
    TMFList* list = ActiveList();
    return DriveDialog ? DriveDialog(list ? list->Path : L"", LoadMessageText(4201)) : std::wstring();
  };
  services.SaveFileList = [this] { return SaveFileList(); };
  ExpandCommandTemplate(templ, folder, itemName, services, result);
}

std::wstring TQ7XForm::SaveFileList() {
  TMFList* list = ActiveList();
  return list ? WriteSelectionList(*list) : L"";
}

void TQ7XForm::RunCommandLineFor(const std::wstring& templ, const std::wstring& folder, const std::wstring& itemName) {
  TMFList* list = ActiveList();
  // The item goes to the program by its name: one that reads as another file is refused.
  if (!itemName.empty() && UsesItemCode(templ) && RefusedForOtherProgram({IncludeTrailingBackslash(folder) + itemName}))
    return;
  TCommandExpansion x;
  ExpandCommandLine(Trim(templ), folder, itemName, x);
  std::wstring command = Trim(x.Command);
  if (command.empty()) return;
  std::wstring program, params;
  if (x.UseCommandInterpreter) {
    program = CommandInterpreter();
    params = InterpreterParams(command);
  } else {
    SplitCommand(command, program, params);
  }
  if (program.empty()) return;
  // Inside an inner archive the program starts in the folder on disk, not beside the copy.
  std::wstring workFolder = x.HasRunFolder ? x.RunFolder : (list ? list->DiskPath() : folder);
  DWORD error = 0;
  if (!StartProgram(program, params, workFolder, error))
    ShowErrorBox(LoadMessageText(10706) + L"\r\r<C=B>" + program + L"<>\r\r<D>" + SystemErrorText(error));
}

void TQ7XForm::RunCommandLine(const std::wstring& templ) {
  TPanelView* panel = ActivePanel();
  TMFList* list = ActiveList();
  if (!panel || !list) {
    Beep();
    return;
  }
  std::wstring folder, item;
  if (panel->FolderTreeFocused()) {
    // The folder tree: its folder is the item, in the folder above it.
    if (list->Depth > 0) {
      folder = IncludeTrailingBackslash(ExtractParentDir(list->Path));
      item = LastComponent(list->Path);
    } else {
      folder = list->Path;
    }
  } else if (list->InArchive) {
    item = FocusedName(*list);
    if (UsesItemCode(templ)) {
      std::wstring extracted = ExtractForRun ? ExtractForRun(*this) : L"";
      if (extracted.empty()) {
        Beep();
        return;
      }
      // A leading "1" is a marker that the list's inner archive folder must be appended; it is
      // removed before the text is used as a path.
      bool inner = extracted[0] == L'1';
      if (inner) extracted.erase(0, 1);
      // The entry's names come from the archive: the folder must stay inside the extraction.
      if (!ArchiveRunFolder(extracted, inner ? list->ArcPath : L"", folder) ||
          item.find_first_of(L"\\/:") != std::wstring::npos || item == L"..") {
        Beep();
        return;
      }
    } else {
      // A template that needs no item runs in the work folder.
      folder = IncludeTrailingBackslash(WorkFolder);
    }
  } else {
    folder = list->Path;
    item = FocusedName(*list);
  }
  RunCommandLineFor(templ, folder, item);
}

bool TQ7XForm::ParseDosBuiltin(const std::wstring& text, std::wstring& target) {
  if (!DosBuiltinCommands) return false;
  std::wstring t = Trim(text);
  if (t.empty()) return false;
  // The first word ends at a blank or slash, and its head is cut at the first backslash or "..":
  // "cd\temp" gives the head "CD" and the target "\temp", "cd.." gives "..", and "CDX" matches
  // nothing.
  size_t end = t.find_first_of(L" /");
  std::wstring word = UpperCase(t.substr(0, end));
  // "CD\", "CD.." and "CD" itself.
  std::wstring head = word.substr(0, std::min(word.find(L'\\'), word.find(L"..")));
  if (word == L"CD" || head == L"CD" || word == L"CHDIR" || head == L"CHDIR") {
    std::wstring rest = t.substr(head.size());
    target = Trim(rest);
    return true;
  }
  // A typed drive path, or a name with no backslash that is not a UNC path, also counts when it
  // names an existing folder: "D:", or "Tools" inside the list's folder.
  bool drivePath = t.size() >= 2 && t[1] == L':' && ((t[0] >= L'A' && t[0] <= L'Z') || (t[0] >= L'a' && t[0] <= L'z'));
  bool plainName = t.rfind(L"\\\\", 0) != 0 && t.find(L'\\') == std::wstring::npos;
  if (drivePath || plainName) {
    TMFList* list = ActiveList();
    std::wstring full = drivePath ? t : (list ? list->Path : L"") + t;
    if (FolderExists(full)) {
      target = t;
      return true;
    }
  }
  return false;
}

void TQ7XForm::RunDosCommand(const std::wstring& text) {
  TPanelView* panel = ActivePanel();
  TMFList* list = ActiveList();
  if (!panel || !list || panel->FolderTreeFocused()) {
    Beep();
    return;
  }
  std::wstring target;
  if (ParseDosBuiltin(text, target)) {
    target = Trim(target);
    // "CD" alone changes nothing.
    if (target.empty()) return;
    std::wstring full;
    // "D:" becomes "D:\", "D:\x" and UNC paths are kept, "\Temp" is put under the root of the
    // list's path ("C:" + "\Temp"), and anything else is joined to the list's path.
    if (target.size() >= 2 && target[1] == L':') {
      full = target.size() == 2 ? target + L"\\" : target;
    } else if (target.rfind(L"\\\\", 0) == 0) {
      full = target;
    } else if (target[0] == L'\\') {
      full = ExcludeTrailingBackslash(ExtractPathRoot(list->Path)) + target;
    } else {
      full = list->Path + target;
    }
    full = NormalizePath(full);
    // A server alone is no folder a list can show: the folder tree opens it, when there is one.
    if (IsBareServerName(full) && panel->HasFolderTree()) {
      panel->ExpandTreePath(ExcludeTrailingBackslash(full));
      return;
    }
    panel->ChangeDir(IncludeTrailingBackslash(full));
    UpdateCommandStates();
    return;
  }
  std::wstring t = Trim(text);
  // A UNC path that is no folder command is opened by the shell, with the list's folder as the
  // working folder.
  if (t.rfind(L"\\\\", 0) == 0) {
    ShellExecuteW(Handle(), L"open", t.c_str(), nullptr, list->Path.c_str(), SW_SHOWNORMAL);
    return;
  }
  std::wstring lower = LowerCase(t);
  for (const wchar_t* web : {L"http://", L"https://", L"ftp://", L"www.", L"mailto:"}) {
    if (lower.rfind(web, 0) == 0) {
      ShellExecuteW(Handle(), L"open", t.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      return;
    }
  }
  // Anything else is expanded against the list's folder and focused item and always runs through
  // the command interpreter.
  TCommandExpansion x;
  ExpandCommandLine(t, list->Path, FocusedName(*list), x);
  std::wstring command = Trim(x.Command);
  if (command.empty()) return;
  DWORD error = 0;
  // A failed start says nothing here.
  StartProgram(CommandInterpreter(), InterpreterParams(command), x.HasRunFolder ? x.RunFolder : list->Path, error);
}

void TQ7XForm::DosCommandPrompt() {
  TPanelView* panel = ActivePanel();
  if (!panel || !ActiveList() || panel->FolderTreeFocused()) {
    Beep();
    return;
  }
  const std::vector<std::wstring>& history = Options.History(hkDOSCMD);
  // The prompt is prefilled with the newest history entry. The line goes into the history before
  // it runs, so a command that fails is still kept.
  std::wstring value = history.empty() ? L"" : history.front();
  std::wstring historyText;
  Options.GetHistoryText(hkDOSCMD, historyText);
  if (!AskOkCancel(LoadMessageText(10704), LoadMessageText(10705), L"", value, historyText, false)) return;
  Options.AddHistory(hkDOSCMD, value);
  RunDosCommand(value);
}

void TQ7XForm::OpenItem(const std::wstring& text) {
  TMFList* list = ActiveList();
  if (!list) return;
  // Inside an archive the whole text is handed to the hook as parameters for the extracted copy.
  if (list->InArchive) {
    if (OpenArchiveItem)
      OpenArchiveItem(*this, text);
    else
      Beep();
    return;
  }
  std::wstring program, params;
  SplitCommand(text, program, params);
  if (program.empty()) return;
  // A bare program name is the one in the list's folder when it is there.
  if (program.find_first_of(L"\\:") == std::wstring::npos && FileExistsPlain(list->Path + program))
    program = list->Path + program;
  DWORD error = 0;
  // Runs in the list's folder.
  if (!StartProgram(program, params, list->Path, error))
    ShowErrorBox(LoadMessageText(10706) + L"\r\r<C=B>" + program + L"<>\r\r<D>" + SystemErrorText(error));
}

void TQ7XForm::RunWithParameters() {
  TPanelView* panel = ActivePanel();
  TMFList* list = ActiveList();
  if (!panel || !list || panel->FolderTreeFocused()) {
    Beep();
    return;
  }
  if (list->ItemIndex < 0) return;
  const TFileBoxItem* item = list->GetItem(list->ItemIndex);
  if (!item) return;
  std::wstring name = list->ItemName(list->ItemIndex);
  std::wstring ext = UpperCase(item->Kind == ikFile ? item->Ext : L"");
  // A leading dot is dropped first, so ".exe" compares as "EXE".
  if (!ext.empty() && ext[0] == L'.') ext.erase(0, 1);
  bool program = item->Kind == ikFile && (ext == L"EXE" || ext == L"COM" || ext == L"BAT" || ext == L"LNK" || ext == L"PIF");
  // Items that are not such programs are opened as the list itself opens them.
  if (!program) {
    list->OpenItem(list->ItemIndex);
    UpdateCommandStates();
    return;
  }
  std::wstring value;
  bool ok;
  // Inside an archive the prompt starts empty and takes only the parameters. Outside, it is
  // prefilled with the name (quoted when it has a blank) and a space, and the whole line is later
  // split by SplitCommand: "My Tool.exe" followed by -v gives the program My Tool.exe and the
  // parameters -v.
  if (list->InArchive) {
    ok = AskOkCancel(LoadMessageText(10709) + L" - " + name, LoadMessageText(10710), L"", value, L"", false);
  } else {
    value = (name.find(L' ') != std::wstring::npos ? L"\"" + name + L"\"" : name) + L" ";
    ok = AskOkCancel(LoadMessageText(10707), LoadMessageText(10708), L"", value, L"", false);
  }
  if (ok) OpenItem(Trim(value));
}

// False only when no program is known for the extension (a name with no dot looks up an empty
// extension), so the caller can fall back. A single program runs at once. Several are offered in a
// menu centred on the panel's window, or on the form's when the panel has none.
bool TQ7XForm::ChooseFileProgram(TPanelView* panel, const std::wstring& file) {
  size_t slash = file.rfind(L'\\');
  std::wstring folder = slash == std::wstring::npos ? L"" : file.substr(0, slash + 1);
  std::wstring name = slash == std::wstring::npos ? file : file.substr(slash + 1);
  size_t dot = name.rfind(L'.');
  std::vector<const TExtProgram*> programs = Programs.FindExtPrograms(dot == std::wstring::npos ? L"" : name.substr(dot + 1));
  if (programs.empty()) return false;
  const TExtProgram* chosen = programs[0];
  if (programs.size() > 1) {
    chosen = nullptr;
    THanPopupMenu menu(nullptr);
    for (const TExtProgram* p : programs)
      menu.Add(p->Title.empty() ? p->Command : p->Title, [&chosen, p](TMenuItemRec&) { chosen = p; });
    POINT at{0, 0};
    HWND owner = panel && panel->Handle() ? panel->Handle() : Handle();
    RECT r{};
    GetWindowRect(owner, &r);
    at.x = (r.left + r.right) / 2;
    at.y = (r.top + r.bottom) / 2;
    menu.Popup(at.x, at.y, Handle());
    // A menu closed without a choice still returns true and runs nothing.
    if (!chosen) return true;
  }
  RunCommandLineFor(chosen->Command, folder, name);
  return true;
}

void InstallCommandLines() {
  // Commands on an entry of an archive get a copy extracted into the scratch folder; the copy
  // lies directly in the folder returned (no inner folder to append).
  ExtractForRun = [](TQ7XForm& form) {
    TMFList* list = form.ActiveList();
    std::wstring file;
    // A failed extraction gives an empty text, which RunCommandLine answers with a beep.
    if (!list || !ExtractEntryCopy(&form, *list, list->ItemIndex, file)) return std::wstring();
    return IncludeTrailingBackslash(ExtractParentDir(file));
  };
  // Run with parameters on a program inside an archive: the extracted copy runs, in its folder.
  OpenArchiveItem = [](TQ7XForm& form, const std::wstring& params) {
    TMFList* list = form.ActiveList();
    std::wstring file;
    if (!list || !ExtractEntryCopy(&form, *list, list->ItemIndex, file)) {
      Beep();
      return;
    }
    DWORD error = 0;
    // The copy runs with its own folder as the working folder.
    if (!StartProgram(file, params, ExtractParentDir(file), error))
      ShowErrorBox(LoadMessageText(10706) + L"\r\r<C=B>" + file + L"<>\r\r<D>" + SystemErrorText(error));
  };
  RegisterFormCommand(1401, [](TQ7XForm& form, TShiftState) { form.RunWithParameters(); });
  RegisterFormCommand(1402, [](TQ7XForm& form, TShiftState) { form.DosCommandPrompt(); });
}
