/*
 * Lists the "New" file templates that the system registers under HKEY_CLASSES_ROOT and makes a
 * file from the one a user picks. Scan walks the extension keys. It keeps those whose own key or
 * class key has a ShellNew subkey with values, a description and, except for .lnk, an open
 * command, and records which of four kinds of template applies. CreateNewFile then makes the file
 * by that kind: an empty file, a copy of a template file, bytes or text from the registry, or a
 * command run for the folder. NewFileFromEntry asks for the name, ShowNewFileMenu rescans and
 * shows the menu, and InstallNewFileCommand wires it to a panel command.
 */
#include "fileops/ShellNew.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>

#include "fileops/OpForm.h"
#include "foundation/FileIO.h"
#include "foundation/HanPopup.h"
#include "foundation/Language.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "framework/Handles.h"
#include "framework/TextCompare.h"
#include "panels/Commands.h"
#include "panels/PanelView.h"
#include "panels/MFList.h"
#include "framework/UserFiles.h"

namespace {
constexpr REGSAM ReadAccess = KEY_READ;  // 0x20019

// Opens a subkey of HKEY_CLASSES_ROOT for reading; any failure gives an empty handle, which the
// callers test as false.
TRegKeyHandle OpenKey(const std::wstring& path) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, ReadAccess, &raw) != ERROR_SUCCESS) return {};
  return TRegKeyHandle(raw);
}

// A string value of an open key (nullptr name: the default value); false when it is missing
// or is not a string.
bool ReadString(HKEY key, const wchar_t* name, std::wstring& value) {
  value.clear();
  DWORD type = 0, size = 0;
  // The first query passes no buffer and learns only the type and the size in bytes.
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // One character more than the stored size, so a string saved without its closing null still
  // fits; 10 bytes give a buffer of 6 characters.
  std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
  DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) != ERROR_SUCCESS)
    return false;
  // got is the byte count of the second query; with the trailing nulls dropped next, "abc" stored
  // in 8 bytes ends as 3 characters.
  buf.resize(std::min<size_t>(got / sizeof(wchar_t), buf.size()));
  while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
  value = buf;
  return true;
}

// The default value of a key, or "" when the key or a string value is missing.
std::wstring DefaultValue(const std::wstring& path) {
  std::wstring v;
  if (TRegKeyHandle key = OpenKey(path)) ReadString(key.get(), nullptr, v);
  return v;
}

// Every value name of the key; an index that fails for another reason than the end is skipped, not
// ending the list. The buffer holds the longest value name the registry allows.
std::vector<std::wstring> ValueNames(HKEY key) {
  std::vector<std::wstring> names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD len = 16384;
    LONG r = RegEnumValueW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) continue;
    // len comes back as the name's length without its null.
    names.emplace_back(name, len);
  }
  return names;
}

// Value names compare without regard to case.
bool HasName(const std::vector<std::wstring>& names, const wchar_t* name) {
  return std::any_of(names.begin(), names.end(), [&](const std::wstring& n) { return SameTextI(n, name); });
}

// A backslash marks a template given with its folder rather than as a bare file name.
bool HasFolder(const std::wstring& path) { return path.find(L'\\') != std::wstring::npos; }

// Writes bytes into a new file beside nothing: the file must not exist. A failure removes what
// was written.
bool WriteNewFile(const std::wstring& path, const void* data, size_t size) {
  // CREATE_NEW fails when the file exists, so a name taken since the caller's check is not
  // overwritten.
  TFileHandle h(ufs::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return false;
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  bool ok = true;
  while (left > 0 && ok) {
    // At most 1 MB per call; a short write ends the loop as a failure. With size 0 the loop never
    // runs and an empty file remains.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1 << 20)), written = 0;
    ok = ufs::WriteFile(h.get(), p, chunk, &written, nullptr) && written == chunk;
    p += written;
    left -= written;
  }
  // The handle is closed and its result checked even when a write already failed.
  ok = CloseChecked(h) && ok;
  if (!ok) {
    // The reason stays readable for the message.
    DWORD error = GetLastError();
    ufs::DeleteFileW(path.c_str());
    SetLastError(error);
  }
  return ok;
}

// Copies the whole template into a new file; the copy counts only when it has every byte.
bool CopyTemplate(const std::wstring& from, const std::wstring& to) {
  TFileHandle in(ufs::CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER size{};
  // The template is read whole into memory in one call, so one larger than 0x7FFFFFFF bytes is
  // refused.
  if (!in || !GetFileSizeEx(in.get(), &size) || size.QuadPart > 0x7FFFFFFF) return false;
  std::vector<char> bytes(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  // An empty template skips the read and gives an empty new file.
  if (!bytes.empty() && (!ufs::ReadFile(in.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                         read != bytes.size()))
    return false;
  return WriteNewFile(to, bytes.data(), bytes.size());
}

std::wstring WindowsFolder() {
  wchar_t buf[MAX_PATH] = {};
  UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
  // A failed call (0) or a path too long for the buffer leaves the folder part empty.
  return IncludeTrailingBackslash(std::wstring(buf, n < MAX_PATH ? n : 0));
}

// A name that would leave the folder or that no file can have (nor one that ends in a dot or a
// blank, which would make another file than the one named).
bool BadFileName(const std::wstring& name) { return !IsNameInFolder(name); }
}  // namespace

void TShellNew::Scan() {
  Entries.clear();
  Scanned = true;
  // Walks every top-level key and keeps only names that start with a dot; a name longer than the
  // 256-character buffer fails and is skipped.
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD len = 256;
    LONG r = RegEnumKeyExW(HKEY_CLASSES_ROOT, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || len == 0 || name[0] != L'.') continue;
    TShellNewEntry e;
    e.Extension.assign(name, len);
    // An extension whose default value names no class is skipped.
    e.ClassName = DefaultValue(e.Extension);
    if (e.ClassName.empty()) continue;
    std::vector<std::wstring> names;
    TRegKeyHandle shellNew;
    // The extension's own ShellNew key is tried before the class's; the first with at least one
    // value wins, and KeyPath keeps it for the Data kind, which reopens it.
    for (const std::wstring& path : {e.Extension + L"\\ShellNew", e.ClassName + L"\\ShellNew"}) {
      shellNew = OpenKey(path);
      if (!shellNew) continue;
      names = ValueNames(shellNew.get());
      if (!names.empty()) {
        e.KeyPath = path;
        break;
      }
    }
    if (names.empty()) continue;
    // Shortcut entries need no open command; every other class must have shell\open\command.
    const bool link = UpperCase(e.Extension) == L".LNK";
    if (!link && !OpenKey(e.ClassName + L"\\shell\\open\\command")) continue;
    TRegKeyHandle classKey = OpenKey(e.ClassName);
    if (!classKey) continue;
    // The class key's default value is the menu caption; an entry without one is dropped at the
    // end.
    ReadString(classKey.get(), nullptr, e.Description);
    e.Icon = DefaultValue(e.ClassName + L"\\DefaultIcon");
    // The icon falls back from the class's DefaultIcon to the extension's.
    if (e.Icon.empty()) e.Icon = DefaultValue(e.Extension + L"\\DefaultIcon");
    bool found = false, refused = false;
    // The kinds are tried in this order and the first whose value is present decides, except that
    // an empty or unreadable FileName or Command value passes on to the next kind: an empty
    // FileName beside Data gives Data.
    for (uint8_t kind : {NullFile, FileName, Data, Command}) {
      static const wchar_t* const valueNames[] = {L"NullFile", L"FileName", L"Data", L"Command"};
      if (!HasName(names, valueNames[kind])) continue;
      if (kind == FileName || kind == Command) {
        std::wstring v;
        if (!ReadString(shellNew.get(), valueNames[kind], v) || v.empty()) continue;
        // A command that wants two names cannot be given them.
        if (kind == Command && v.find(L"%1") != std::wstring::npos && v.find(L"%2") != std::wstring::npos) {
          // A refused command drops the whole entry without trying later kinds.
          refused = true;
          break;
        }
        e.Value = v;
      }
      e.Kind = kind;
      found = true;
      break;
    }
    if (!found || refused || e.Description.empty()) continue;
    // The shortcut entry goes first; FirstIsLink then holds and the menu puts a separator after
    // it.
    if (link)
      Entries.insert(Entries.begin(), std::move(e));
    else
      Entries.push_back(std::move(e));
  }
}

// The getters give "" (or -1 for the kind) for an index outside the list.
void TShellNew::GetDescription(int index, std::wstring& s) const {
  s = index >= 0 && index < Count() ? Entries[static_cast<size_t>(index)].Description : std::wstring();
}
int TShellNew::GetKind(int index) const {
  return index >= 0 && index < Count() ? Entries[static_cast<size_t>(index)].Kind : -1;
}
void TShellNew::GetExtension(int index, std::wstring& s) const {
  s = index >= 0 && index < Count() ? Entries[static_cast<size_t>(index)].Extension : std::wstring();
}
void TShellNew::GetIcon(int index, std::wstring& s) const {
  s = index >= 0 && index < Count() ? Entries[static_cast<size_t>(index)].Icon : std::wstring();
}
bool TShellNew::FirstIsLink() const { return !Entries.empty() && UpperCase(Entries[0].Extension) == L".LNK"; }

// Returns 0 when created, 1 when the target exists (after a message, so the caller asks for
// another name) and 2 on any other failure. Command entries are called with an empty name, which
// skips the existence check.
int TShellNew::CreateNewFile(int index, const std::wstring& folder, const std::wstring& name) {
  std::wstring target = IncludeTrailingBackslash(folder) + name;
  if (!name.empty() && ufs::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    ShowErrorBox(FormatText(LoadMessageText(3002), {target}));
    return 1;
  }
  if (index < 0 || index >= Count()) return 2;
  const TShellNewEntry& e = Entries[static_cast<size_t>(index)];
  // Only a command entry may go without a valid name, since it makes its file itself.
  if (e.Kind != Command && BadFileName(name)) return 2;
  // The system's reason follows the message where there is one.
  auto failed = [](DWORD error = 0) {
    ShowErrorBox(LoadMessageText(3003) + (error ? L"\r\r<D>" + SystemErrorText(error) : std::wstring()));
    // Returning 2 lets each case end with return failed(...).
    return 2;
  };
  switch (e.Kind) {
    case NullFile:
      return WriteNewFile(target, "", 0) ? 0 : failed(GetLastError());
    case FileName: {
      // An environment-expanded template name without a folder is looked for in the ShellNew
      // folder under Windows, then in the user's templates folder, and otherwise taken from the
      // Windows folder itself.
      std::wstring source = ExpandEnvStr(e.Value, false);
      if (source.empty()) return failed();
      if (!HasFolder(source)) {
        std::wstring windows = WindowsFolder();
        std::wstring templates = GetSpecialFolderPath(CSIDL_TEMPLATES);
        if (FileExistsPlain(windows + L"ShellNew\\" + source))
          source = windows + L"ShellNew\\" + source;
        else if (!templates.empty() && FileExistsPlain(IncludeTrailingBackslash(templates) + source))
          source = IncludeTrailingBackslash(templates) + source;
        else
          source = windows + source;
      }
      // A failed copy shows the message without a system reason.
      return CopyTemplate(source, target) ? 0 : failed();
    }
    case Data: {
      // The value is read again from the key Scan found it under.
      TRegKeyHandle key = OpenKey(e.KeyPath);
      DWORD type = 0, size = 0;
      if (!key || RegQueryValueExW(key.get(), L"Data", nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return failed();
      // The buffer takes the size from the first query and is cut to the size the second query
      // reports.
      std::vector<BYTE> bytes(size);
      if (size > 0 && RegQueryValueExW(key.get(), L"Data", nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS)
        return failed();
      bytes.resize(size);
      // Binary data is written as it is; any other type must be a string, so a REG_DWORD Data
      // value fails.
      if (type == REG_BINARY) return WriteNewFile(target, bytes.data(), bytes.size()) ? 0 : failed(GetLastError());
      std::wstring text;
      if (!ReadString(key.get(), L"Data", text)) return failed();
      // The characters as the system's code page writes them, where every one fits.
      BOOL lost = FALSE;
      int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, &lost);
      std::string out(static_cast<size_t>(n), '\0');
      // When any character does not fit the system code page, the whole text is written as UTF-8
      // instead, without a byte-order mark.
      if (!lost) {
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
      } else {
        n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
        out.assign(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
      }
      return WriteNewFile(target, out.data(), out.size()) ? 0 : failed(GetLastError());
    }
    case Command: {
      std::wstring command = e.Value;
      // Only the first of %1, %2, %3 present is replaced, by the folder without its trailing
      // backslash: "tool %1" for "C:\Work\" becomes "tool C:\Work".
      for (const wchar_t* mark : {L"%1", L"%2", L"%3"}) {
        size_t at = command.find(mark);
        if (at == std::wstring::npos) continue;
        command.replace(at, 2, ExcludeTrailingBackslash(folder));
        break;
      }
      command = Trim(ExpandEnvStr(command, false));
      if (command.empty()) return failed();
      // Any nonzero result of RunProgram counts as failure.
      if (RunProgram(nullptr, command.c_str(), folder, SW_SHOWNORMAL, false) != 0) return failed();
      return 0;
    }
    default:
      return 2;
  }
}

// ---- The menu ----

std::wstring NewFileFromEntry(TShellNew& helper, int index, const std::wstring& folder) {
  // A command entry makes its own file without a name from here and returns "", so the caller
  // neither rereads nor focuses anything.
  if (helper.GetKind(index) == Command) {
    helper.CreateNewFile(index, folder, L"");
    return L"";
  }
  std::wstring description, ext;
  helper.GetDescription(index, description);
  helper.GetExtension(index, ext);
  // The suggested name is the description plus the extension, made unique in the folder.
  std::wstring name = MakeUniqueFileName(IncludeTrailingBackslash(folder), description + ext, true);
  for (;;) {
    std::wstring buttons = LoadMessageText(1) + L"|" + LoadMessageText(2);
    // Any answer other than the first button ends without a file, as does an empty name.
    if (InputBox(LoadMessageText(3000), LoadMessageText(3001), L"", buttons, name, 0, 1, L"", false) != 0) return L"";
    name = Trim(name);
    if (name.empty()) return L"";
    // A name without a dot gets the entry's extension: "Notes" with ".txt" becomes "Notes.txt".
    if (name.find(L'.') == std::wstring::npos) name += ext;
    // A name that cannot be used beeps and asks again with the text as typed.
    if (BadFileName(name)) {
      MessageBeep(MB_ICONHAND);
      continue;
    }
    // A result of 1 (name taken) asks again; 2 gives up.
    int r = helper.CreateNewFile(index, folder, name);
    if (r == 0) return name;
    if (r == 2) return L"";
  }
}

std::wstring ShowNewFileMenu(TShellNew& helper, TMFList& list, HWND owner, int x, int y) {
  // The registry is read again each time the menu is shown, so templates registered since then
  // appear.
  helper.Scan();
  if (helper.Count() == 0) {
    MessageBeep(MB_OK);
    return L"";
  }
  THanPopupMenu menu(nullptr);
  int chosen = -1;
  for (int i = 0; i < helper.Count(); ++i) {
    std::wstring caption;
    helper.GetDescription(i, caption);
    // Each item stores its index; chosen is read after Popup returns and stays -1 when no item set
    // it.
    menu.Add(caption, [&chosen, i](TMenuItemRec&) { chosen = i; });
    if (i == 0 && helper.FirstIsLink()) menu.Add(L"-");
  }
  menu.Popup(x, y, owner);
  if (chosen < 0) return L"";
  std::wstring folder = list.Path;
  std::wstring name = NewFileFromEntry(helper, chosen, folder);
  if (name.empty()) return name;
  // The list is reread so the new file is in it, then focused by its name when found.
  list.Reread();
  int at = list.IndexOfName(name);
  if (at >= 0) list.ItemIndex = at;
  return name;
}

void InstallNewFileCommand() {
  // The system's "New" entries, read from the registry when the menu is first shown.
  auto helper = std::make_shared<TShellNew>();
  // Every run of command 1701 shares the helper through the captured pointer. Nothing happens
  // without an active list and panel, or when the list shows an archive.
  RegisterCommand(1701, [helper](TCommandHost& form, TShiftState) {
    TMFList* list = form.ActiveList();
    TPanelView* panel = form.ActivePanel();
    if (!list || !panel || !list->ArcFileName.empty()) return;
    // The menu opens at the panel's top-left corner in screen coordinates.
    POINT at = panel->ClientToScreen(POINT{0, 0});
    std::wstring name = ShowNewFileMenu(*helper, *list, form.OwnerWindow(), at.x, at.y);
    if (name.empty()) return;
    // The list was reread with the focus on the new item.
    panel->Invalidate();
    if (TPanelView* other = form.OtherPanel()) other->Reread();
  });
}
