/*
 * Keeps the icons and type names the panels draw with. Load fills an own 16x16 image list with
 * fixed icons, takes the shell's small system image list, and lists the extension keys of the
 * class roots, sorted, for later lookups. Each type is read from the registry only on its first
 * lookup. Its IconIndex tells where its icon is: 0 or more is the own list, -10 or less is the
 * system list at -IconIndex-10, -1 means a fixed icon chosen by extension, and -2 means the shell
 * is still to be asked. Draw decodes the same scheme, and ResetSystemIcons puts resolved types
 * back to -2. Load must run before any lookup, because it creates the own list and the type list.
 */
#include "panels/MIcon.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>

#include "foundation/MYTOOL.h"
#include "framework/Registry.h"
#include "framework/TextCompare.h"
#include "framework/Handles.h"

// Starts null; nothing in this file sets it.
TSystemFileData* SystemFileData = nullptr;

namespace {
// The key colour of the masked bitmaps: ImageList_AddMasked makes its pixels transparent, and
// MakeGrey leaves them as they are.
constexpr COLORREF kTransparent = RGB(255, 0, 255);
// A type name got from the shell is cut to this many characters.
constexpr size_t kMaxTypeName = 80;

// Opens read-only; true only on ERROR_SUCCESS, with the handle held by key.
bool OpenKey(TRegKeyHandle& key, HKEY root, const std::wstring& sub) {
  return RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// A key of the class root: the user's own classes first, then the machine's, the view
// Windows gives as HKEY_CLASSES_ROOT (Wine's class root shows only the machine's).
constexpr wchar_t kUserClasses[] = L"Software\\Classes\\";
// For sub ".txt" this tries HKEY_CURRENT_USER\Software\Classes\.txt, then HKEY_CLASSES_ROOT\.txt.
bool OpenClassKey(TRegKeyHandle& key, const std::wstring& sub) {
  return OpenKey(key, HKEY_CURRENT_USER, kUserClasses + sub) || OpenKey(key, HKEY_CLASSES_ROOT, sub);
}

// The default value of a key (or of its sub-key); false when there is none.
bool ReadDefault(HKEY key, const wchar_t* subKey, std::wstring& value) {
  return RegReadString(key, subKey, nullptr, value);
}

// A DefaultIcon naming an icon of its own, not "the file itself".
bool ValidIconLocation(const std::wstring& value) {
  // After trimming, an empty value, %1 and "%1" (quoted) are all rejected.
  std::wstring v = Trim(value);
  return !v.empty() && v != L"%1" && v != L"\"%1\"";
}

// "file,index" with environment variables expanded and quotes removed.
void SplitIconLocation(const std::wstring& location, std::wstring& file, int& index) {
  std::wstring s = Trim(location);
  index = 0;
  // The last comma splits, so "C:\a,b\x.dll,-3" gives the file "C:\a,b\x.dll" and index -3.
  // Without a comma the index is 0, and a tail that is not a number also gives 0.
  size_t comma = s.rfind(L',');
  if (comma != std::wstring::npos) {
    index = StrToIntDef(Trim(std::wstring_view(s).substr(comma + 1)), 0);
    s = Trim(std::wstring_view(s).substr(0, comma));
  }
  // Quotes are removed only when they stand at both ends.
  if (s.size() >= 2 && s.front() == L'"' && s.back() == L'"') s = s.substr(1, s.size() - 2);
  wchar_t buf[MAX_PATH * 2];
  // The result is the expanded text only when the call succeeded and the text fit the buffer;
  // otherwise the unexpanded string is kept.
  DWORD n = ExpandEnvironmentStringsW(s.c_str(), buf, static_cast<DWORD>(std::size(buf)));
  file = n > 0 && n <= std::size(buf) ? std::wstring(buf) : s;
}

HICON SmallIconOf(const std::wstring& file, int index) {
  if (file.empty()) return nullptr;
  TIconHandle small;
  // Only the small icon is asked for, and a count of 0 means none was extracted. The caller owns
  // the icon returned.
  if (ExtractIconExW(file.c_str(), index, nullptr, small.put(), 1) == 0) return nullptr;
  return small.release();
}

void MakeGrey(HBITMAP bmp) {
  DIBSECTION ds{};
  // GetObjectW fills a whole DIBSECTION only for a DIB section. Any other bitmap, or one that is
  // not 24 bits per pixel, stays in colour.
  if (GetObjectW(bmp, sizeof ds, &ds) != sizeof ds || !ds.dsBm.bmBits || ds.dsBm.bmBitsPixel != 24) return;
  auto* rows = static_cast<uint8_t*>(ds.dsBm.bmBits);
  for (int y = 0; y < ds.dsBm.bmHeight; ++y) {
    // Rows are bmWidthBytes apart (padded), and every row is processed whatever its direction.
    // Bytes run blue, green, red, so pure red (0,0,255) becomes (255*30)/100 = 76.
    uint8_t* p = rows + static_cast<size_t>(y) * ds.dsBm.bmWidthBytes;
    for (int x = 0; x < ds.dsBm.bmWidth; ++x, p += 3) {
      if (p[0] == 255 && p[1] == 0 && p[2] == 255) continue;  // the transparent colour stays
      auto g = static_cast<uint8_t>((p[0] * 11 + p[1] * 59 + p[2] * 30) / 100);
      p[0] = p[1] = p[2] = g;
    }
  }
}

bool IsDriveRoot(const std::wstring& path) {
  // Only the exact form "X:\" counts; "C:" and "C:\Windows" do not.
  return path.size() == 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
}
}  // namespace

// Drops the last four characters when the name ends in ')': "Data (D:)" gives "Data". Otherwise it
// cuts at the first '('. A bare "(C:)" is not longer than 4, so its cut at index 0 gives an empty
// label.
std::wstring DriveLabelFromDisplayName(const std::wstring& displayName) {
  if (displayName.size() > 4 && displayName.back() == L')')
    return Trim(std::wstring_view(displayName).substr(0, displayName.size() - 4));
  return Trim(std::wstring_view(displayName).substr(0, displayName.find(L'(')));
}

// -1 marks an empty MRU slot; FindExt stops at the first one.
TSystemFileData::TSystemFileData() { std::fill(std::begin(Mru), std::end(Mru), -1); }

TSystemFileData::~TSystemFileData() {
  Clear();
}

// Empties the own image list but keeps the list itself, and keeps the system list handle.
void TSystemFileData::Clear() {
  FTypes.clear();
  std::fill(std::begin(Mru), std::end(Mru), -1);
  if (FImages) ImageList_RemoveAll(FImages.get());
}

// With SHGFI_SYSICONINDEX the return value is the system image list handle. The fallback names
// "C:\" as a folder by attributes, so the disk itself is not read. This file never destroys the
// handle.
void TSystemFileData::TakeSystemImages() {
  SHFILEINFOW sfi{};
  FSystemImages = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(L"", 0, &sfi, sizeof sfi, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  if (!FSystemImages)
    FSystemImages = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(
        L"C:\\", FILE_ATTRIBUTE_DIRECTORY, &sfi, sizeof sfi, SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES));
}

// Adds an icon to the own list; a missing icon takes a blank place so that the fixed image
// numbers stay in step.
int TSystemFileData::AddIcon(HICON icon) {
  // The icon is destroyed when AddIcon returns, whether or not it was added.
  TIconHandle owned(icon);
  int i = AddIconToImageList(FImages.get(), icon);
  if (i >= 0) return i;
  TBitmapHandle blank(CreateCompatibleBitmap(TScreenDCHandle(GetDC(nullptr)).get(), 16, 16));
  TMemoryDCHandle mem(CreateCompatibleDC(nullptr));
  HGDIOBJ old = SelectObject(mem.get(), blank.get());
  RECT r{0, 0, 16, 16};
  FillRect(mem.get(), &r, TBrushHandle(CreateSolidBrush(kTransparent)).get());
  // The blank is deselected from the memory DC before it is handed to the image list.
  SelectObject(mem.get(), old);
  return ImageList_AddMasked(FImages.get(), blank.get(), kTransparent);
}

// Loaded as a DIB section so that MakeGrey can reach its bits. On any failure a blank takes the
// place, keeping the fixed numbers in step.
int TSystemFileData::AddBitmap(const wchar_t* name, bool grey) {
  TBitmapHandle bmp(
      static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  if (!bmp) return AddIcon(nullptr);
  if (grey) MakeGrey(bmp.get());
  int i = ImageList_AddMasked(FImages.get(), bmp.get(), kTransparent);
  return i >= 0 ? i : AddIcon(nullptr);
}

void TSystemFileData::Load() {
  // RegistryRead turns true only further down, once a class root opens.
  Loaded = true;
  RegistryRead = false;
  std::fill(std::begin(Mru), std::end(Mru), -1);
  FTypes.clear();

  // Replaces any own list from an earlier Load, so all indexes are made anew.
  FImages.reset(ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 16, 16));
  TakeSystemImages();

  // At 8 bits of colour or less, the check bitmap is added greyed.
  bool fewColours = GetScreenColorDepth() <= 8;
  // The shell's own images, or what the system's "Shell Icons" setting puts in their place.
  // The shell's icons are read together: each read of the library costs more than its icons.
  std::vector<TIconHandle> shellIcons = ExtractShellIcons({0, 2, 3, 28, 29}, false);
  // shellIcons follows the order of the numbers asked for. Entry 2 is used only when
  // SystemFolderIcon gives no folder icon.
  FileIcon = AddIcon(shellIcons[0].release());
  ProgramIcon = AddIcon(shellIcons[1].release());
  TIconHandle folder = SystemFolderIcon(false);
  FolderIcon = AddIcon(folder ? folder.release() : shellIcons[2].release());
  // Stays -1 until the first .url file is looked up with loadIcon.
  URLIcon = -1;
  ParentIcon = AddBitmap(L"MAIN_UPDIR16", false);
  CheckIcon = AddBitmap(L"MAIN_CHECK16", fewColours);
  PIFIcon = AddBitmap(L"PIF16", false);
  SCRIcon = AddBitmap(L"SCR16", false);
  DriveIcon = AddBitmap(L"MAIN_CHDRV16", false);
  // The marks of shared folders and shortcuts, drawn over a system image.
  ShareOverlay = AddIcon(shellIcons[3].release());
  LinkOverlay = AddIcon(shellIcons[4].release());
  // Registers the marks as overlays 1 and 2, although Draw paints the marks itself.
  ImageList_SetOverlayImage(FImages.get(), ShareOverlay, 1);
  ImageList_SetOverlayImage(FImages.get(), LinkOverlay, 2);
  FolderTypeName = L"File Folder";

  // Without IconAnalysis no types are listed, so FindExt finds nothing and every file gets
  // FileIcon with no type name.
  if (!IconAnalysis) return;
  TRegKeyHandle machine, user;
  // A null sub-key opens a second handle on HKEY_CLASSES_ROOT itself.
  bool haveMachine = RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, machine.put()) == ERROR_SUCCESS;
  bool haveUser = OpenKey(user, HKEY_CURRENT_USER, L"Software\\Classes");
  if (!haveMachine && !haveUser) return;
  RegistryRead = true;
  for (HKEY root : {machine.get(), user.get()}) {
    if (!root) continue;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
      DWORD len = static_cast<DWORD>(std::size(name));
      LSTATUS r = RegEnumKeyExW(root, i, name, &len, nullptr, nullptr, nullptr, nullptr);
      // A name longer than the buffer is skipped, and enumeration goes on with the next index.
      if (r == ERROR_MORE_DATA) continue;  // a name too long for any extension
      if (r != ERROR_SUCCESS) break;
      // Only keys starting with '.' are extensions; ".TXT" is stored as "txt".
      if (len == 0 || name[0] != L'.') continue;
      auto t = std::make_unique<TSystemFileDataType>();
      t->Ext = LowerCase(std::wstring_view(name + 1, len - 1));
      FTypes.push_back(std::move(t));
    }
  }
  // Sorting makes FindExt's binary search possible, and unique keeps an extension found under both
  // roots only once.
  std::sort(FTypes.begin(), FTypes.end(), [](const auto& a, const auto& b) { return a->Ext < b->Ext; });
  FTypes.erase(std::unique(FTypes.begin(), FTypes.end(), [](const auto& a, const auto& b) { return a->Ext == b->Ext; }),
               FTypes.end());

  std::wstring text;
  TRegKeyHandle directory;
  // The Directory key's default value replaces "File Folder" only when it is not blank. If the key
  // fails to open, directory stays null and the icon step below is skipped.
  if (OpenClassKey(directory, L"Directory") && ReadDefault(directory.get(), nullptr, text) && !Trim(text).empty())
    FolderTypeName = Trim(text);
  if (directory.get() && ReadDefault(directory.get(), L"DefaultIcon", text) && !Trim(text).empty()) {
    FolderIconLocation = Trim(text);
    std::wstring file;
    int index;
    SplitIconLocation(FolderIconLocation, file, index);
    // FolderIcon changes only when the icon was extracted and added; otherwise the shell's folder
    // icon stays.
    if (TIconHandle icon(SmallIconOf(file, index)); icon) {
      int i = AddIconToImageList(FImages.get(), icon.get());
      if (i >= 0) FolderIcon = i;
    }
  }
}

// Searches the MRU slots first, stopping at an empty or out-of-range slot. A hit moves to the
// front: Mru {5,9,2,...} with a hit on 2 becomes {2,5,9,...}. A type found by binary search is
// pushed in at the front, and the last slot falls off.
int TSystemFileData::FindExt(const std::wstring& ext) {
  std::wstring key = LowerCase(ext);
  for (int s = 0; s < MruSlots; ++s) {
    int i = Mru[s];
    if (i < 0 || i >= TypeCount()) break;
    const TSystemFileDataType& t = *FTypes[static_cast<size_t>(i)];
    if (t.Ext == key) {
      // A type turns Missing in ReadType after FindExt has already put it in the MRU, so this
      // check is needed here too.
      if (t.Missing) return -1;  // an unknown type stays unknown
      std::copy_backward(Mru, Mru + s, Mru + s + 1);
      Mru[0] = i;
      return i;
    }
  }
  auto it = std::lower_bound(FTypes.begin(), FTypes.end(), key, [](const auto& t, const std::wstring& k) { return t->Ext < k; });
  if (it == FTypes.end() || (*it)->Ext != key || (*it)->Missing) return -1;
  int i = static_cast<int>(it - FTypes.begin());
  if (Mru[0] != i) {
    std::copy_backward(Mru, Mru + MruSlots - 1, Mru + MruSlots);
    Mru[0] = i;
  }
  return i;
}

// A missing extension key means -2, the shell's icon. A key with no default value marks the type
// Missing. A DefaultIcon on the type key overrides the one on the extension key. A type key with
// neither DefaultIcon nor sub-keys means -2; with sub-keys it keeps -1, or -2 from the extension's
// own DefaultIcon.
void TSystemFileData::ReadType(TSystemFileDataType& t) {
  t.Loaded = true;
  TRegKeyHandle extKey;
  if (!OpenClassKey(extKey, L"." + t.Ext)) {
    t.IconIndex = -2;
  } else {
    std::wstring typeKey, value;
    ReadDefault(extKey.get(), nullptr, typeKey);
    typeKey = Trim(typeKey);
    if (typeKey.empty()) {
      t.Missing = true;
      return;
    }
    t.TypeName = typeKey;
    t.IconFile.clear();
    t.IconIndex = -1;
    if (ReadDefault(extKey.get(), L"DefaultIcon", value) && ValidIconLocation(value)) {
      t.IconFile = Trim(value);
      t.IconIndex = -2;
    }
    TRegKeyHandle type;
    if (!OpenClassKey(type, typeKey)) {
      t.TypeName.clear();
      t.IconIndex = -2;
    } else {
      ReadDefault(type.get(), nullptr, t.TypeName);
      TRegKeyHandle icon;
      if (OpenKey(icon, type.get(), L"DefaultIcon")) {
        if (ReadDefault(icon.get(), nullptr, value) && ValidIconLocation(value)) {
          t.IconFile = Trim(value);
          t.IconIndex = -2;
        }
      } else {
        DWORD subKeys = 0;
        if (RegQueryInfoKeyW(type.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr) == ERROR_SUCCESS &&
            subKeys == 0)
          t.IconIndex = -2;
      }
    }
  }
  // A .url file always takes the URLIcon path, which reads IconFile once for all .url files.
  if (t.Ext == L"url") t.IconIndex = -1;
}

// path is the full name without its extension. It returns false when it hands back a fixed
// placeholder (a -1 type, or no loadIcon with the icon unknown), and true otherwise.
bool TSystemFileData::GetFileTypeIcon(const std::wstring& path, const std::wstring& ext, bool loadIcon,
                                      std::wstring& typeName, int32_t& iconIndex) {
  std::wstring e = LowerCase(ext);
  int i = FindExt(e);
  // The registry is read for a type only on its first lookup.
  if (i >= 0 && !FTypes[static_cast<size_t>(i)]->Loaded) ReadType(*FTypes[static_cast<size_t>(i)]);
  // An unknown or Missing extension gets no type name and FileIcon, and counts as final.
  if (i < 0 || FTypes[static_cast<size_t>(i)]->Missing) {
    typeName.clear();
    iconIndex = FileIcon;
    return true;
  }
  TSystemFileDataType& t = *FTypes[static_cast<size_t>(i)];
  typeName = t.TypeName;
  // Already resolved, either in the own list or in the system list.
  if (t.IconIndex >= 0 || t.IconIndex <= -10) {
    iconIndex = t.IconIndex;
    return true;
  }
  if (!loadIcon) {
    iconIndex = FileIcon;
    return false;
  }
  if (t.IconIndex == -1) {
    if (e == L"exe") {
      iconIndex = ProgramIcon;
    } else if (e == L"pif") {
      iconIndex = PIFIcon;
    } else if (e == L"scr") {
      iconIndex = SCRIcon;
    } else if (e == L"url") {
      // Extracted once, and both sizes must come out, else FileIcon is used. The result serves
      // every later .url file.
      if (URLIcon < 0) {
        std::wstring file;
        int index;
        SplitIconLocation(t.IconFile, file, index);
        TIconHandle large, small;
        if (!file.empty()) ExtractIconExW(file.c_str(), index, large.put(), small.put(), 1);
        URLIcon = large && small ? AddIcon(small.release()) : FileIcon;
      }
      iconIndex = URLIcon;
    } else {
      iconIndex = FileIcon;
    }
    return false;
  }
  // -2: the shell's icon for this type, asked once.
  SHFILEINFOW sfi{};
  UINT flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON;
  // The shell's type name is asked for only when the registry gave none.
  if (t.TypeName.empty()) flags |= SHGFI_TYPENAME;
  std::wstring file = path + L"." + ext;
  // The error mode is changed only around the shell call and restored right after.
  UINT oldMode = SetErrorMode(0x8001);
  DWORD_PTR found = SHGetFileInfoW(file.c_str(), 0, &sfi, sizeof sfi, flags);
  SetErrorMode(oldMode);
  if (found) {
    // System index 7 is stored as -17, and Draw reverses it: -(-17)-10 = 7. Stored on the type, it
    // answers later files at the earlier check. On failure IconIndex stays -2, so the shell is
    // asked again next time.
    t.IconIndex = -sfi.iIcon - 10;
    if (flags & SHGFI_TYPENAME) {
      sfi.szTypeName[std::size(sfi.szTypeName) - 1] = L'\0';
      t.TypeName = std::wstring(sfi.szTypeName).substr(0, kMaxTypeName);
    }
    typeName = t.TypeName;
    iconIndex = t.IconIndex;
  } else {
    iconIndex = FileIcon;
  }
  return true;
}

// ".." gets the parent icon, and a drive root gets its system icon with a name by drive type. Any
// other folder gets FolderTypeName and FolderIcon; with readDesktopIni, a DESKTOP.INI file in it
// lets the shell name its type. Returns false only on that readDesktopIni path.
bool TSystemFileData::GetFolderTypeIcon(const std::wstring& path, int32_t& iconIndex, std::wstring& typeName,
                                        int32_t& overlay, int32_t attr, bool readDesktopIni) {
  (void)attr;
  overlay = 0;
  if (path == L"..") {
    iconIndex = ParentIcon;
    typeName.clear();
    return true;
  }
  if (IsDriveRoot(path)) {
    std::wstring root = path;
    root[0] = static_cast<wchar_t>(towupper(root[0]));
    UINT oldMode = SetErrorMode(0x8001);
    UINT type = GetDriveTypeW(root.c_str());
    SHFILEINFOW sfi{};
    // On failure iconIndex is -1, which Draw paints as nothing.
    if (SHGetFileInfoW(root.c_str(), 0, &sfi, sizeof sfi, SHGFI_SYSICONINDEX | SHGFI_DISPLAYNAME | SHGFI_SMALLICON))
      iconIndex = -sfi.iIcon - 10;
    else
      iconIndex = -1;
    sfi.szDisplayName[std::size(sfi.szDisplayName) - 1] = L'\0';
    // For "Data (D:)" on a fixed drive this gives "HDD (Data)". A removable drive gets just the
    // label, which may be empty.
    std::wstring label = DriveLabelFromDisplayName(sfi.szDisplayName);
    std::wstring suffix = label.empty() ? L"" : L" (" + label + L")";
    switch (type) {
      case DRIVE_REMOVABLE: typeName = label; break;
      case DRIVE_FIXED: typeName = L"HDD" + suffix; break;
      case DRIVE_REMOTE: typeName = L"NET" + suffix; break;
      case DRIVE_CDROM: {
        wchar_t volume[MAX_PATH + 1] = L"";
        if (!GetVolumeInformationW(root.c_str(), volume, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0))
          volume[0] = L'\0';
        typeName = volume[0] ? L"CD (" + std::wstring(volume) + L")" : L"CD";
        break;
      }
      default: typeName.clear(); break;
    }
    // Restored only after both the shell call and the volume query.
    SetErrorMode(oldMode);
    return true;
  }
  typeName = FolderTypeName;
  iconIndex = FolderIcon;
  if (!readDesktopIni) return true;
  std::wstring ini = path;
  // path may come with or without a trailing backslash.
  if (!ini.empty() && ini.back() != L'\\') ini += L'\\';
  ini += L"DESKTOP.INI";
  DWORD a = GetFileAttributesW(ini.c_str());
  // Only a file named DESKTOP.INI counts, not a folder of that name.
  if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    SHFILEINFOW sfi{};
    if (SHGetFileInfoW(path.c_str(), 0, &sfi, sizeof sfi, SHGFI_TYPENAME)) {
      sfi.szTypeName[std::size(sfi.szTypeName) - 1] = L'\0';
      typeName = sfi.szTypeName;
    }
  }
  return false;
}

void TSystemFileData::Draw(HDC dc, int x, int y, int32_t index, int32_t overlay) const {
  // The system list is used at -index-10, so -17 draws image 7. 0 or more draws from the own list,
  // and -1 draws nothing.
  if (index < -1) {
    if (!FSystemImages) return;
    ImageList_Draw(FSystemImages, -index - 10, dc, x, y, ILD_TRANSPARENT);
    // The mark comes from the own list, where it is always present (the shell's list need not
    // carry overlay images). One mark fits over an icon: a shortcut's arrow wins over the
    // shared hand.
    if (overlay > 0 && FImages) {
      int mark = overlay >= 2 ? LinkOverlay : ShareOverlay;
      if (mark >= 0) ImageList_Draw(FImages.get(), mark, dc, x, y, ILD_TRANSPARENT);
    }
  } else if (index >= 0 && FImages) {
    ImageList_Draw(FImages.get(), index, dc, x, y, ILD_TRANSPARENT);
  }
}

// Types resolved to either list go back to -2, so their next lookup asks the shell against the new
// system list. -1 types and URLIcon stay as they are.
void TSystemFileData::ResetSystemIcons() {
  TakeSystemImages();
  for (auto& t : FTypes)
    if (t->IconIndex >= 0 || t->IconIndex <= -10) t->IconIndex = -2;
}

// Returns the letters of the drive roots under the shell's Computer folder that carry SFGAO_SHARE,
// each once and in enumeration order, such as "CE". It returns empty when the desktop folder
// cannot be had.
std::wstring TSystemFileData::GetSharedDrives() const {
  std::wstring result;
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop) return result;
  TCoTaskMemPtr<LPITEMIDLIST> drives;
  IShellFolder* computer = nullptr;
  const HRESULT found = SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, drives.put());
  if (SUCCEEDED(found) && drives &&
      SUCCEEDED(desktop->BindToObject(drives.get(), nullptr, IID_IShellFolder, reinterpret_cast<void**>(&computer))) &&
      computer) {
    IEnumIDList* items = nullptr;
    if (computer->EnumObjects(nullptr, SHCONTF_FOLDERS, &items) == S_OK && items) {
      LPITEMIDLIST next = nullptr;
      while (items->Next(1, &next, nullptr) == S_OK) {
        // Each item's ID list is freed at the end of its pass.
        const TCoTaskMemPtr<LPITEMIDLIST> owned(next);
        const LPITEMIDLIST item = owned.get();
        auto nameOf = [&](DWORD form) {
          STRRET sr{};
          std::wstring r;
          if (FAILED(computer->GetDisplayNameOf(item, form, &sr))) return r;
          TCoTaskMemPtr<wchar_t*> text;
          const HRESULT got = StrRetToStrW(&sr, item, text.put());
          if (SUCCEEDED(got) && text) r = text.get();
          return r;
        };
        std::wstring name = nameOf(SHGDN_FORPARSING);
        if (name.empty()) name = nameOf(SHGDN_NORMAL | SHGDN_FORPARSING);
        // Upper-casing lets "c:\" match the test below and yields capital letters.
        name = UpperCase(name);
        if (name.size() == 3 && name[0] >= L'A' && name[0] <= L'Z' && name[1] == L':' && name[2] == L'\\') {
          // attrs goes in as the attribute asked for and comes back with the answer.
          SFGAOF attrs = SFGAO_SHARE;
          LPCITEMIDLIST one = item;
          if (SUCCEEDED(computer->GetAttributesOf(1, &one, &attrs)) && (attrs & SFGAO_SHARE) &&
              result.find(name[0]) == std::wstring::npos)
            result += name[0];
        }
      }
      items->Release();
    }
    computer->Release();
  }
  desktop->Release();
  return result;
}
