/*
 * Builds a Windows tree view of shell folders rooted at the Desktop, and derives a tree that adds
 * mouse, keyboard, context-menu, clipboard and drag-and-drop handling. Each branch is filled
 * lazily from an IShellFolder enumeration the first time it expands. Every item's lParam holds a
 * heap TFolderNodeData with the absolute and relative ID lists, parsing path, display name, kind,
 * attributes and bound folder; the TVN_DELETEITEM notification frees it, and FNodes mirrors the
 * live items so that stale handles are refused. Selection changes reach the owner through
 * OnUserChange as file-system paths. File-change notices act at once, or between BeginNotifyBuffer
 * and EndNotifyBuffer are queued and flushed together.
 */
#include "foldermgr/MFldTree.h"

#include <shlwapi.h>
#include <windowsx.h>

#include <algorithm>

#include "foldermgr/DriveBox.h"
#include "foundation/Context.h"
#include "foundation/Folders.h"
#include "foundation/Language.h"
#include "foundation/MOption.h"
#include "foundation/MPIDL.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "framework/Canvas.h"
#include "framework/TextCompare.h"
#include "panels/Commands.h"
#include "panels/DropData.h"
#include "panels/DropSrc.h"
#include "panels/DropTgt.h"
#include "panels/PanelDrop.h"
#include "panels/PanelView.h"
#include "framework/UserFiles.h"

namespace {
// The desktop folder the sort callback compares with (the trees of both panels share it).
IShellFolder* SortDesktopFolder = nullptr;

// The shell's comparison as the signed 16-bit code of its result; 0 when it failed.
int CompareCode(IShellFolder* folder, LPCITEMIDLIST a, LPCITEMIDLIST b) {
  // CompareIDs with lParam 0 compares by the folder's default column. A successful HRESULT carries
  // the result in its low word: negative, zero or positive. A null argument or a failed call is
  // reported as 0, so the pair counts as equal.
  if (!folder || !a || !b) return 0;
  HRESULT hr = folder->CompareIDs(0, a, b);
  if (FAILED(hr)) return 0;
  // For example, a low word of 0xFFFF cast to short gives -1, so the first item sorts before the
  // second.
  return static_cast<short>(HRESULT_CODE(hr));
}

// Equality needs a comparison that worked: a failed one says nothing about the items.
bool SameItem(IShellFolder* folder, LPCITEMIDLIST a, LPCITEMIDLIST b) {
  if (!folder || !a || !b) return false;
  HRESULT hr = folder->CompareIDs(0, a, b);
  // A null argument or a failed call counts as different. Lookups built on this never match on an
  // error.
  return SUCCEEDED(hr) && static_cast<short>(HRESULT_CODE(hr)) == 0;
}

// Returns the name the folder gives for flags, converted from STRRET to a string. Any failure
// along the way gives an empty string.
std::wstring DisplayNameOf(IShellFolder* folder, LPCITEMIDLIST pidl, DWORD flags) {
  if (!folder || !pidl) return L"";
  STRRET sr{};
  if (FAILED(folder->GetDisplayNameOf(pidl, flags, &sr))) return L"";
  wchar_t* raw = nullptr;
  const HRESULT hr = StrRetToStrW(&sr, pidl, &raw);
  const TCoTaskMemPtr<wchar_t*> text(raw);
  if (FAILED(hr) || !text) return L"";
  // The fallback below recurses at most once, because it asks for SHGDN_FORPARSING and so never
  // takes the SHGDN_NORMAL branch again.
  std::wstring out = text.get();
  // A normal name that comes back empty: the parsing name stands for it.
  if (flags == SHGDN_NORMAL && out.empty()) return DisplayNameOf(folder, pidl, SHGDN_FORPARSING);
  return out;
}

// The three names of one item. Normal is the text the item is inserted with. Path, the parsing
// name, becomes the node's Path that every path lookup matches against. InFolder becomes
// DisplayName and, once cased by the display mode, the label.
struct TDisplayNames {
  std::wstring Normal, Path, InFolder;
};

// Makes three independent shell calls, so any one name can come back empty while the others are
// filled.
TDisplayNames GetDisplayNames(IShellFolder* folder, LPCITEMIDLIST pidl) {
  return {DisplayNameOf(folder, pidl, SHGDN_NORMAL), DisplayNameOf(folder, pidl, SHGDN_FORPARSING),
          DisplayNameOf(folder, pidl, SHGDN_INFOLDER)};
}

// kFolderNodeAttrs is both the request and the filter. Flags the shell adds beyond the request are
// masked off. A failure gives 0, which AddFolderNode treats as a non-file-system item without
// subfolders.
ULONG AttributesOf(IShellFolder* folder, LPCITEMIDLIST pidl) {
  if (!folder || !pidl) return 0;
  ULONG attrs = kFolderNodeAttrs;
  if (FAILED(folder->GetAttributesOf(1, &pidl, &attrs))) return 0;
  return attrs & kFolderNodeAttrs;
}

// The caller owns the returned reference. A null result leaves a node without a Folder, and
// FillNode then never enumerates that node unless it is the root.
IShellFolder* BindFolder(IShellFolder* parent, LPCITEMIDLIST rel) {
  IShellFolder* out = nullptr;
  if (!parent || !rel) return nullptr;
  if (FAILED(parent->BindToObject(rel, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&out)))) return nullptr;
  return out;
}

// The first count items of a list, as a new list.
LPITEMIDLIST PidlPrefix(LPCITEMIDLIST pidl, int count) {
  // Sums the cb sizes of the first count items, copies those bytes and appends a zero USHORT
  // terminator. Example: items of 20, 14 and 30 bytes with count 2 copy 34 bytes and allocate 36.
  // A list shorter than count is copied whole. The caller frees the result with FreePidl.
  UINT bytes = 0;
  LPCITEMIDLIST p = pidl;
  for (int i = 0; i < count && p && p->mkid.cb; ++i) {
    bytes += p->mkid.cb;
    p = reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE*>(p) + p->mkid.cb);
  }
  auto* out = static_cast<LPITEMIDLIST>(CoTaskMemAlloc(bytes + sizeof(USHORT)));
  if (!out) return nullptr;
  memcpy(out, pidl, bytes);
  *reinterpret_cast<USHORT*>(reinterpret_cast<BYTE*>(out) + bytes) = 0;
  return out;
}

int PidlItemCount(LPCITEMIDLIST pidl) {
  int n = 0;
  // Counts items up to the zero terminator. A null or empty list gives 0.
  for (LPCITEMIDLIST p = pidl; p && p->mkid.cb; p = NextPidlItem(p)) ++n;
  return n;
}

bool StartsWithText(const std::wstring& s, const std::wstring& prefix) {
  // Case-insensitive prefix test, used to find items whose parsing path lies below a parent's.
  return s.size() >= prefix.size() && SameTextI(s.substr(0, prefix.size()), prefix);
}

std::wstring FilePathOf(const std::wstring& path) {
  // Keeps everything up to and including the last backslash or colon. "C:\A\b.txt" gives "C:\A\",
  // "C:x" gives "C:", and a string with neither separator gives "".
  size_t cut = path.find_last_of(L"\\:");
  return cut == std::wstring::npos ? L"" : path.substr(0, cut + 1);
}

std::wstring FileNameOf(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\:");
  // The part after the last backslash or colon. "C:\A\" and "C:" both give "", and FindNodeByPath
  // relies on this to recognise a drive or share root.
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// Switches the system's critical-error boxes off for the time of an enumeration.
struct TQuietErrors {
  UINT Old;
  // Stores the mode that was in effect before, and the destructor puts it back. Every return path
  // of the enclosing scope therefore restores it.
  TQuietErrors() : Old(SetErrorMode(0x8001)) {}
  ~TQuietErrors() { SetErrorMode(Old); }
};

// The hourglass for the time of a long piece of work.
struct TWaitCursor {
  HCURSOR Old;
  // Restores whatever cursor was current on scope exit. Nested waits unwind in reverse order.
  TWaitCursor() : Old(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
  ~TWaitCursor() { SetCursor(Old); }
};

// TVM_SORTCHILDRENCB passes each item's lParam, which is its TFolderNodeData. A null entry sorts
// first. Siblings are ordered by comparing their absolute lists through the shared desktop folder;
// a failed comparison leaves the pair as equal.
int CALLBACK CompareFolderNodes(LPARAM a, LPARAM b, LPARAM) {
  auto* x = reinterpret_cast<TFolderNodeData*>(a);
  auto* y = reinterpret_cast<TFolderNodeData*>(b);
  if (x == y) return 0;
  if (!x) return -1;
  if (!y) return 1;
  return CompareCode(SortDesktopFolder, x->AbsPidl, y->AbsPidl);
}

constexpr UINT kEnumFolders = SHCONTF_FOLDERS;
// Asks for folders only, plus hidden ones when IncHiddenDir is set. The option is read on every
// call, so a change applies to the next enumeration.
UINT EnumFlags() { return kEnumFolders | (Options.IncHiddenDir ? SHCONTF_INCLUDEHIDDEN : 0); }
}  // namespace

// Runs from TVN_DELETEITEM and when AddFolderNode's insert fails. The root holds an AddRef'd
// desktop folder, so this Release balances it as well.
TFolderNodeData::~TFolderNodeData() {
  if (Folder) Folder->Release();
  FreePidl(AbsPidl);
  FreePidl(RelPidl);
}

// ---- TMCustomFolderTree ----

TMCustomFolderTree::TMCustomFolderTree(TComponent* owner) : TPanelFolderTree(owner) {
  // Default size in pixels before any layout.
  FWidth = 180;
  FHeight = 150;
  TabStop = true;
  // The auxiliary window has no duty (the main form alone registers for the shell's
  // notifications); it is kept so that its handle can be asked for.
  FMessageHandle = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  // A 16x16 list of this tree's own. ApplyFolderTreeIcons uses it only when the system image list
  // could not be obtained.
  FOwnImages.reset(ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 1));
  // Starts disabled. SelectionChanged arms it for keyboard moves, and ChangeTimerFired disarms it.
  FChangeTimer = new TTimer(this);
  FChangeTimer->SetEnabled(false);
  FChangeTimer->OnTimer = [this](TComponent*) { ChangeTimerFired(); };
}

TMCustomFolderTree::~TMCustomFolderTree() {
  // Set first so that GetNodePath returns "" and TVN_SELCHANGED is ignored while the items below
  // are torn down.
  FDestroying = true;
  if (FChangeTimer) FChangeTimer->SetEnabled(false);
  // Notices still buffered are dropped: the nodes they would change go now.
  FNotifyBuffer.clear();
  FNotifyDepth = 0;
  if (FMessageHandle) DestroyWindow(FMessageHandle);
  FMessageHandle = nullptr;
  if (HandleAllocated()) {
    // The command node and the selection are cleared before the items are deleted. Each deletion
    // then frees its TFolderNodeData without a selection change being announced.
    FCommandNode = nullptr;
    SendMessageW(Handle(), TVM_SELECTITEM, TVGN_CARET, 0);
    SendMessageW(Handle(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    // Detaches the list before FOwnImages is destroyed below, so the control never keeps a pointer
    // to a destroyed list.
    SendMessageW(Handle(), TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
  }
  FNodes.clear();
  FOwnImages.reset();
  FreePidl(FMyComputerPidl);
  FreePidl(FNetworkPidl);
  FreePidl(FDesktopPidl);
  if (FDesktopFolder) {
    // Clears the sort callback's folder only when it is this tree's reference, because the Release
    // below may end that object.
    if (SortDesktopFolder == FDesktopFolder) SortDesktopFolder = nullptr;
    FDesktopFolder->Release();
    FDesktopFolder = nullptr;
  }
}

void TMCustomFolderTree::CreateParams(TCreateParams& p) {
  TControl::CreateParams(p);
  p.ClassName = WC_TREEVIEWW;
  p.SystemClass = true;
  // TVS_DISABLEDRAGDROP keeps the control from sending TVN_BEGINDRAG. Drags start in MouseMoved
  // through FDragSource instead.
  p.Style |= TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_DISABLEDRAGDROP;
  // Single expansion is read only here at creation. DeleteNode switches it off for a moment and
  // sets it again from the option.
  if (Options.TreeAutoExpand) p.Style |= TVS_SINGLEEXPAND;
  p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TMCustomFolderTree::HandleCreated() {
  // The shell's image list is shared, never owned; LargeIcon counts only at this moment.
  SHFILEINFOW sfi{};
  // With SHGFI_SYSICONINDEX, SHGetFileInfoW returns the system image list handle as its result,
  // here for an empty path.
  FSystemImages = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(L"", 0, &sfi, sizeof sfi, SHGFI_SYSICONINDEX | (LargeIcon ? 0 : SHGFI_SMALLICON)));
  ApplyOptions();
  // Completes a Loaded call that came before the window existed.
  if (FLoadPending) Loaded();
}

void TMCustomFolderTree::ApplyOptions() {
  // Does nothing until the window exists; HandleCreated calls it again at that point.
  if (!HandleAllocated()) return;
  ApplyFolderTreeIcons(*this);
  // Colour -1 is the control's own.
  const bool own = Options.ItemColorEnable && Options.FolderTreeColor;
  SendMessageW(Handle(), TVM_SETBKCOLOR, 0, own ? static_cast<LPARAM>(ToColorRef(Options.FTreeBackColor)) : -1);
  SendMessageW(Handle(), TVM_SETTEXTCOLOR, 0, own ? static_cast<LPARAM>(ToColorRef(Options.FTreeFontColor)) : -1);
}

void ApplyFolderTreeIcons(TMCustomFolderTree& tree) {
  // The control keeps any list already attached. The shell's list is preferred and the tree's own
  // list is the fallback. Turning icons off detaches whichever list is attached.
  if (!tree.HandleAllocated()) return;
  HIMAGELIST now = reinterpret_cast<HIMAGELIST>(SendMessageW(tree.Handle(), TVM_GETIMAGELIST, TVSIL_NORMAL, 0));
  if (Options.FTreeShowIcon && !now)
    SendMessageW(tree.Handle(), TVM_SETIMAGELIST, TVSIL_NORMAL,
                 reinterpret_cast<LPARAM>(tree.FSystemImages ? tree.FSystemImages : tree.FOwnImages.get()));
  else if (!Options.FTreeShowIcon && now)
    SendMessageW(tree.Handle(), TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
}

HWND TMCustomFolderTree::EnumOwner() const {
  // Null while FQuiet is set, so shell enumeration and parsing are given no window to show
  // messages on. ExpandWithoutUI sets it during drag hovering.
  if (FQuiet) return nullptr;
  TForm* form = GetParentForm(this);
  return form ? form->Handle() : nullptr;
}

void TMCustomFolderTree::BeginUpdate() {
  // A nesting counter: only the outermost Begin stops redrawing. Example: Begin, Begin, End leaves
  // redraw off until the second End turns it back on and repaints.
  if (FUpdateDepth++ == 0 && HandleAllocated()) SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
}

void TMCustomFolderTree::EndUpdate() {
  // An End without a matching Begin is ignored, so the depth never goes below zero.
  if (FUpdateDepth <= 0) return;
  if (--FUpdateDepth == 0 && HandleAllocated()) {
    SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
    InvalidateRect(Handle(), nullptr, TRUE);
  }
}

// ---- Nodes ----

TFolderNodeData* TMCustomFolderTree::NodeData(TTreeNode node) const {
  // Only handles listed in FNodes are read. A handle whose item is already gone gives null instead
  // of another item's data.
  if (!node || !HandleAllocated() || !FNodes.count(node)) return nullptr;
  TVITEMW it{};
  it.mask = TVIF_PARAM;
  it.hItem = node;
  if (!SendMessageW(Handle(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return nullptr;
  return reinterpret_cast<TFolderNodeData*>(it.lParam);
}

std::wstring TMCustomFolderTree::NodeText(TTreeNode node) const {
  return HandleAllocated() ? TreeViewItemText(Handle(), node) : L"";
}

TTreeNode TMCustomFolderTree::Selected() const {
  return HandleAllocated() ? TreeView_GetSelection(Handle()) : nullptr;
}
TTreeNode TMCustomFolderTree::GetRootNode() const { return HandleAllocated() ? TreeView_GetRoot(Handle()) : nullptr; }
TTreeNode TMCustomFolderTree::ParentNode(TTreeNode node) const {
  return node && HandleAllocated() ? TreeView_GetParent(Handle(), node) : nullptr;
}
TTreeNode TMCustomFolderTree::FirstChild(TTreeNode node) const {
  return node && HandleAllocated() ? TreeView_GetChild(Handle(), node) : nullptr;
}
TTreeNode TMCustomFolderTree::NextSibling(TTreeNode node) const {
  return node && HandleAllocated() ? TreeView_GetNextSibling(Handle(), node) : nullptr;
}

std::vector<TTreeNode> TMCustomFolderTree::Children(TTreeNode node) const {
  std::vector<TTreeNode> out;
  for (TTreeNode c = FirstChild(node); c; c = NextSibling(c)) out.push_back(c);
  return out;
}

// Reports the cChildren flag stored on the item, which decides whether it shows a button, not
// whether children are loaded.
bool TMCustomFolderTree::HasChildren(TTreeNode node) const {
  TVITEMW it{};
  it.mask = TVIF_CHILDREN;
  it.hItem = node;
  if (!node || !SendMessageW(Handle(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return false;
  return it.cChildren != 0;
}

bool TMCustomFolderTree::Expanded(TTreeNode node) const {
  return node && (TreeView_GetItemState(Handle(), node, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
}

// FNodes gains an entry only after a successful insert in AddFolderNode, and loses it in
// TVN_DELETEITEM.
bool TMCustomFolderTree::IsNodeInTree(TTreeNode node) const { return node && FNodes.count(node) != 0; }

TTreeNode TMCustomFolderTree::GetMyComputerNode() const {
  // Looks only at the root's direct children, by the Kind that AddFolderNode set when it
  // recognised the special folder.
  for (TTreeNode c = FirstChild(GetRootNode()); c; c = NextSibling(c))
    if (GetNodeKind(c) == fnkMyComputer) return c;
  return nullptr;
}

TTreeNode TMCustomFolderTree::GetNetworkNode() const {
  for (TTreeNode c = FirstChild(GetRootNode()); c; c = NextSibling(c))
    if (GetNodeKind(c) == fnkNetwork) return c;
  return nullptr;
}

TTreeNode TMCustomFolderTree::GetCommandNode() const {
  // While a node's own menu is open, the node it was opened on; otherwise the selection. A command
  // node that has been deleted falls back to the selection.
  return FCommandNode && IsNodeInTree(FCommandNode) ? FCommandNode : Selected();
}

std::wstring TMCustomFolderTree::GetNodePath(TTreeNode node) const {
  // Only file-system items have a path here. BuildRoot forces SFGAO_FILESYSTEM onto the root, so
  // the Desktop has one whenever FDesktopPath is set.
  if (!node || FDestroying) return L"";
  TFolderNodeData* d = NodeData(node);
  if (!d || !(d->Attributes & SFGAO_FILESYSTEM)) return L"";
  return d->Path;
}

std::wstring TMCustomFolderTree::GetSelectedPath() const { return GetNodePath(GetCommandNode()); }

LPCITEMIDLIST TMCustomFolderTree::GetNodePIDL(TTreeNode node) const {
  TFolderNodeData* d = NodeData(node);
  return d ? d->AbsPidl : nullptr;
}

uint8_t TMCustomFolderTree::GetNodeKind(TTreeNode node) const {
  TFolderNodeData* d = NodeData(node);
  return d ? d->Kind : static_cast<uint8_t>(fnkNone);
}

IShellFolder* TMCustomFolderTree::FolderOf(TTreeNode node) const {
  TFolderNodeData* d = NodeData(node);
  // A null node, or one that could not be bound, falls back to the desktop folder.
  return d && d->Folder ? d->Folder : FDesktopFolder;
}

void TMCustomFolderTree::SetHasChildren(TTreeNode node, bool has) { TreeViewSetHasChildren(Handle(), node, has); }

void TMCustomFolderTree::SetNodeText(TTreeNode node, const std::wstring& text) {
  TVITEMW it{};
  it.mask = TVIF_TEXT;
  it.hItem = node;
  it.pszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(Handle(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
}

// The selected image is the open-folder icon when the system gives one, and otherwise the normal
// icon. An index left at -1 shows no icon.
void TMCustomFolderTree::SetNodeIcons(TTreeNode node, LPCITEMIDLIST absPidl, ULONG attrs) {
  int normal = -1, open = -1;
  GetSysIconIndexes(absPidl, normal, open);
  TVITEMW it{};
  it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
  it.hItem = node;
  it.iImage = normal;
  it.iSelectedImage = open >= 0 ? open : normal;
  it.stateMask = TVIS_OVERLAYMASK;
  // The shared hand for a share, else the shortcut arrow for a link.
  it.state = (attrs & SFGAO_SHARE) ? INDEXTOOVERLAYMASK(1) : (attrs & SFGAO_LINK) ? INDEXTOOVERLAYMASK(2) : 0;
  SendMessageW(Handle(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
}

std::wstring TMCustomFolderTree::ModeText(const std::wstring& text) const {
  std::wstring s = text;
  // Cases the copy in place with CharUpperBuffW or CharLowerBuffW; any other mode returns the text
  // unchanged.
  if (FDisplayMode == dmUppercase && !s.empty()) CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  if (FDisplayMode == dmLowercase && !s.empty()) CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

void TMCustomFolderTree::SetDisplayMode(TDisplayMode mode) {
  FDisplayMode = mode;
  // Relabels only the nodes loaded so far. Nodes added later get the mode in AddFolderNode.
  if (HandleAllocated()) ApplyDisplayMode(GetRootNode());
}

void TMCustomFolderTree::ApplyDisplayMode(TTreeNode first) {
  // Walks the sibling chain from first and recurses into each child chain. Every label is rebuilt
  // from the stored DisplayName, not from the text the item currently shows.
  for (TTreeNode n = first; n; n = NextSibling(n)) {
    if (TFolderNodeData* d = NodeData(n)) SetNodeText(n, ModeText(d->DisplayName));
    ApplyDisplayMode(FirstChild(n));
  }
}

RECT TMCustomFolderTree::NodeTextRect(TTreeNode node) const {
  RECT r{};
  if (node) TreeView_GetItemRect(Handle(), node, &r, TRUE);
  return r;
}

TTreeNode TMCustomFolderTree::NodeAt(POINT client, bool withButton) const {
  TVHITTESTINFO hit{};
  hit.pt = client;
  // The blank part of a row and the indent do not count. Only the label, the icon and, on request,
  // the expand button return the node.
  TTreeNode node = TreeView_HitTest(Handle(), &hit);
  UINT on = TVHT_ONITEMLABEL | TVHT_ONITEMICON | (withButton ? TVHT_ONITEMBUTTON : 0);
  return node && (hit.flags & on) ? node : nullptr;
}

void TMCustomFolderTree::SelectNode(TTreeNode node) {
  if (!node) return;
  TreeView_SelectItem(Handle(), node);
  TreeView_EnsureVisible(Handle(), node);
}

bool TMCustomFolderTree::ExpandNode(TTreeNode node) {
  if (!node) return false;
  // A node with no children yet is filled first. When the fill finds nothing, no expansion is
  // attempted. TVN_ITEMEXPANDING calls CanExpand again, which returns at once because the children
  // now exist.
  if (FirstChild(node) == nullptr && !CanExpand(node)) return false;
  TreeView_Expand(Handle(), node, TVE_EXPAND);
  // True only when the node ended up with children.
  return FirstChild(node) != nullptr;
}

void TMCustomFolderTree::CollapseNode(TTreeNode node) {
  // The root is never collapsed this way, and TVN_ITEMEXPANDING refuses it as well.
  if (node && node != GetRootNode()) TreeView_Expand(Handle(), node, TVE_COLLAPSE);
}

bool TMCustomFolderTree::ExpandWithoutUI(TTreeNode node) {
  // The old value is put back, so a nested call leaves the caller's setting as it was.
  uint8_t old = FQuiet;
  FQuiet = 1;
  bool ok = ExpandNode(node);
  FQuiet = old;
  return ok;
}

// ---- Building ----

void TMCustomFolderTree::Loaded() {
  // A tree whose window is not made yet builds its root when the window comes.
  if (!HandleAllocated()) {
    FLoadPending = true;
    return;
  }
  FLoadPending = false;
  if (!GetRootNode()) BuildRoot();
}

void TMCustomFolderTree::BuildRoot() {
  BeginUpdate();
  // Fetched once and kept for the tree's lifetime; the destructor releases it.
  if (!FDesktopFolder && FAILED(SHGetDesktopFolder(&FDesktopFolder))) FDesktopFolder = nullptr;
  if (!FDesktopFolder) {
    EndUpdate();
    return;
  }
  // The first tree to build sets the folder the sort callback uses.
  if (!SortDesktopFolder) SortDesktopFolder = FDesktopFolder;
  HWND owner = EnumOwner();
  FreePidl(FMyComputerPidl);
  FreePidl(FNetworkPidl);
  // Both lists are kept so that AddFolderNode can recognise My Computer and the network among the
  // Desktop's children. When a call fails the list stays null, and that child is then dropped like
  // any other non-file-system item.
  if (FAILED(SHGetSpecialFolderLocation(owner, CSIDL_DRIVES, &FMyComputerPidl))) FMyComputerPidl = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(owner, CSIDL_NETWORK, &FNetworkPidl))) FNetworkPidl = nullptr;
  LPITEMIDLIST desktop = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(owner, CSIDL_DESKTOP, &desktop)) || !desktop) {
    EndUpdate();
    return;
  }
  wchar_t buf[MAX_PATH + 1] = {};
  // Empty when the Desktop has no file-system path. FindNodeByPath's Desktop shortcut then never
  // matches.
  FDesktopPath = SHGetPathFromIDListW(desktop, buf) ? buf : L"";
  // AddFolderNode owns the copy. With no parent, the item is inserted first at the top level with
  // attributes 0, and the lines below overwrite its text, path, kind and attributes.
  TTreeNode root = AddFolderNode(CopyPidl(desktop), nullptr, true);
  if (root) {
    TFolderNodeData* d = NodeData(root);
    std::wstring text = DisplayNameOf(FDesktopFolder, desktop, SHGDN_NORMAL);
    if (text.empty()) text = L"Desktop";
    SetNodeText(root, text);
    d->Path = FDesktopPath;
    d->DisplayName = text;
    d->Kind = fnkDesktop;
    d->Attributes |= SFGAO_FILESYSTEM;
    FreePidl(FDesktopPidl);
    FDesktopPidl = CopyPidl(desktop);
    // Fills and then expands the root, so its first level is visible after building.
    FillNode(root);
    TreeView_Expand(Handle(), root, TVE_EXPAND);
  }
  // The node holds its own copies, so the list obtained here is freed.
  FreePidl(desktop);
  EndUpdate();
}

// Takes ownership of rel. It is freed on every rejection, stored in the node data otherwise, and
// deleted with that data if the insert fails.
TTreeNode TMCustomFolderTree::AddFolderNode(LPITEMIDLIST rel, TTreeNode parent, bool top) {
  if (!rel) return nullptr;
  TFolderNodeData* pd = NodeData(parent);
  IShellFolder* folder = pd && pd->Folder ? pd->Folder : FDesktopFolder;
  TDisplayNames names = GetDisplayNames(folder, rel);
  // The root item gets no attributes; BuildRoot sets them afterwards.
  ULONG attrs = parent ? AttributesOf(folder, rel) : 0;
  const uint8_t parentKind = pd ? pd->Kind : static_cast<uint8_t>(fnkNone);
  uint8_t kind = fnkFolder;
  // The absolute list is the parent's list followed by rel; for the root it is rel alone.
  LPITEMIDLIST abs = ConcatPidls(pd ? pd->AbsPidl : nullptr, rel);
  // Outside the network, only file-system items, My Computer and the network are kept: the
  // control panel, printers and the recycle bin never appear.
  if (!top && !(attrs & SFGAO_FILESYSTEM) && parentKind != fnkNetwork && parentKind != fnkNetItem) {
    if (FNetworkPidl && FDesktopFolder && SameItem(FDesktopFolder, abs, FNetworkPidl))
      kind = fnkNetwork;
    else if (FMyComputerPidl && FDesktopFolder && SameItem(FDesktopFolder, abs, FMyComputerPidl))
      kind = fnkMyComputer;
    else {
      FreePidl(abs);
      FreePidl(rel);
      return nullptr;
    }
  }
  // Only direct children of the root are compared with the personal folder, ignoring trailing
  // backslashes.
  if (parent && ParentNode(parent) == nullptr && !PersonalFolder.empty() &&
      SameTextI(ExcludeTrailingBackslash(names.Path), ExcludeTrailingBackslash(PersonalFolder)))
    kind = fnkPersonal;
  // Every child of the network node becomes a network item.
  if (parentKind == fnkNetwork) kind = fnkNetItem;
  if (parentKind == fnkNetItem) {
    kind = fnkNetItem;
    // A non-file-system child of a network item is dropped when it has no subfolders or when its
    // parsing path lies below the parent's. For example, with parent path \\srv a child whose
    // parsing path is \\srv\x is dropped.
    if (!(attrs & SFGAO_FILESYSTEM) &&
        (StartsWithText(names.Path, pd->Path + L"\\") || !(attrs & SFGAO_HASSUBFOLDER))) {
      FreePidl(abs);
      FreePidl(rel);
      return nullptr;
    }
  }
  auto* data = new TFolderNodeData;
  data->Path = names.Path;
  data->DisplayName = names.InFolder;
  data->Kind = kind;
  data->AbsPidl = abs;
  data->RelPidl = rel;
  data->Attributes = attrs;
  // A child is bound through its parent's folder. The root shares the desktop folder with one
  // added reference, which the node's destructor releases.
  if (parent) {
    data->Folder = BindFolder(folder, rel);
  } else {
    data->Folder = FDesktopFolder;
    if (data->Folder) data->Folder->AddRef();
  }
  TVINSERTSTRUCTW ins{};
  ins.hParent = parent ? parent : TVI_ROOT;
  // The root goes first. Children are appended and then ordered by SortChildren after the fill.
  ins.hInsertAfter = parent ? TVI_LAST : TVI_FIRST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  ins.item.pszText = const_cast<wchar_t*>(names.Normal.c_str());
  // The expand button comes from SFGAO_HASSUBFOLDER, so a folder shows one before it has been
  // enumerated.
  ins.item.cChildren = (attrs & SFGAO_HASSUBFOLDER) ? 1 : 0;
  ins.item.lParam = reinterpret_cast<LPARAM>(data);
  auto node = reinterpret_cast<TTreeNode>(SendMessageW(Handle(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
  if (!node) {
    delete data;
    return nullptr;
  }
  FNodes.insert(node);
  SetNodeIcons(node, abs, attrs);
  // The item is inserted with the normal name, then relabelled with the mode-cased in-folder name.
  SetNodeText(node, ModeText(names.InFolder));
  return node;
}

bool TMCustomFolderTree::FillNode(TTreeNode node) {
  TWaitCursor wait;
  BeginUpdate();
  TQuietErrors quiet;
  bool enumFailed = true;
  IShellFolder* folder = FolderOf(node);
  TFolderNodeData* d = NodeData(node);
  // A non-root node is enumerated only when it has a bound folder; the root uses the desktop
  // folder.
  if (d && (d->Folder || node == GetRootNode()) && folder) {
    IEnumIDList* list = nullptr;
    // Counts every enumeration attempt, including the ones that fail.
    ++EnumerationCount;
    if (SUCCEEDED(folder->EnumObjects(EnumOwner(), EnumFlags(), &list)) && list) {
      enumFailed = false;
      list->Reset();
      LPITEMIDLIST item = nullptr;
      ULONG got = 0;
      while (list->Next(1, &item, &got) == S_OK && got == 1) {
        // Each enumerated item is handed over to AddFolderNode, which keeps or frees it.
        AddFolderNode(item, node, false);
        item = nullptr;
      }
      list->Release();
    }
  }
  const bool any = FirstChild(node) != nullptr;
  // A failed enumeration keeps the button so the user can try again. A successful one that found
  // nothing removes it.
  SetHasChildren(node, enumFailed || any);
  if (any) {
    SortChildren(node);
    NetworkPathFixup(node);
  }
  EndUpdate();
  return any;
}

void TMCustomFolderTree::SortChildren(TTreeNode node) {
  TVSORTCB sort{};
  sort.hParent = node;
  sort.lpfnCompare = CompareFolderNodes;
  sort.lParam = 0;
  SendMessageW(Handle(), TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort));
}

// When a node with a drive-style path has a network item with a UNC path as its first child, the
// node's Path becomes ExtractParentDir of that child's path. Returns true only when the path
// changed, so callers can announce it again.
bool TMCustomFolderTree::NetworkPathFixup(TTreeNode node) {
  TTreeNode first = FirstChild(node);
  TFolderNodeData* fd = NodeData(first);
  TFolderNodeData* d = NodeData(node);
  if (!fd || !d || fd->Kind != fnkNetItem) return false;
  std::wstring path = GetNodePath(node);
  if (path.empty() || path[0] == L'\\' || fd->Path.empty() || fd->Path[0] != L'\\') return false;
  std::wstring fixed = ExtractParentDir(fd->Path);
  if (fixed == d->Path) return false;
  d->Path = fixed;
  return true;
}

// Reads the node's names and attributes again through its parent's folder, or through the desktop
// folder when it has no parent. The label is set to the plain normal name, without display-mode
// casing.
void TMCustomFolderTree::UpdateNode(TTreeNode parent, TTreeNode node, LPCITEMIDLIST rel) {
  if (!IsNodeInTree(node) || !rel) return;
  TFolderNodeData* d = NodeData(node);
  if (!d) return;
  IShellFolder* folder = parent ? FolderOf(parent) : FDesktopFolder;
  TDisplayNames names = GetDisplayNames(folder, rel);
  ULONG attrs = AttributesOf(folder, rel);
  const std::wstring oldPath = d->Path;
  // The absolute list follows the parent's, which a rename above may have changed.
  if (TFolderNodeData* pd = NodeData(parent); pd && d->RelPidl) {
    if (LPITEMIDLIST abs = ConcatPidls(pd->AbsPidl, d->RelPidl)) {
      FreePidl(d->AbsPidl);
      d->AbsPidl = abs;
    }
  }
  d->Path = names.Path;
  d->DisplayName = names.InFolder;
  d->Attributes = attrs;
  // The old folder is kept when binding fails, so the node is never left without one it already
  // had.
  if (IShellFolder* bound = BindFolder(folder, rel)) {
    if (d->Folder) d->Folder->Release();
    d->Folder = bound;
  }
  SetNodeIcons(node, d->AbsPidl, attrs);
  SetNodeText(node, names.Normal);
  SetHasChildren(node, (attrs & SFGAO_HASSUBFOLDER) != 0);
  // Announces the selected node again when its path changed, so the panel follows the new path.
  if (node == Selected() && oldPath != d->Path) DoUserChange(node);
}

// Enumerates the node's folder, then matches every existing child against the results with
// SameItem in this folder. Unmatched children are deleted, matched ones updated unless keepData is
// set, and the enumerated items left over are added. Example: children A and B with results B and
// C delete A, update B and add C. Returns true in every case.
bool TMCustomFolderTree::RefreshChildren(TTreeNode node, bool recursive, bool keepData) {
  if (!node || !IsNodeInTree(node)) return true;
  TFolderNodeData* d = NodeData(node);
  if (!d || !d->Folder) return true;
  TWaitCursor wait;
  BeginUpdate();
  TQuietErrors quiet;
  std::vector<LPITEMIDLIST> items;
  bool enumFailed = true;
  IEnumIDList* list = nullptr;
  ++EnumerationCount;
  // No owner window is given, so this enumeration shows no UI.
  if (SUCCEEDED(d->Folder->EnumObjects(nullptr, EnumFlags(), &list)) && list) {
    enumFailed = false;
    list->Reset();
    LPITEMIDLIST item = nullptr;
    ULONG got = 0;
    while (list->Next(1, &item, &got) == S_OK && got == 1) {
      items.push_back(item);
      item = nullptr;
    }
    list->Release();
  }
  std::vector<TTreeNode> kids = Children(node);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    TTreeNode child = *it;
    // A recursive refresh or a deletion earlier in this loop may already have removed the child.
    if (!IsNodeInTree(child)) continue;
    TFolderNodeData* cd = NodeData(child);
    auto match = std::find_if(items.begin(), items.end(),
                              [&](LPITEMIDLIST i) { return cd && SameItem(d->Folder, cd->RelPidl, i); });
    if (match == items.end()) {
      DeleteNode(child, true);
      continue;
    }
    if (!keepData) UpdateNode(node, child, *match);
    // UpdateNode only reads the matched item, so it is freed here and erased, leaving only new
    // items in the list.
    FreePidl(*match);
    items.erase(match);
    // Recurses only into children that are already loaded.
    if (recursive && FirstChild(child)) RefreshChildren(child, recursive, keepData);
  }
  // AddFolderNode takes ownership of each remaining item.
  for (LPITEMIDLIST item : items) AddFolderNode(item, node, false);
  bool any = FirstChild(node) != nullptr;
  SetHasChildren(node, enumFailed || any);
  if (any) {
    SortChildren(node);
    // A path changed by the network fixup is announced when the node is selected.
    if (NetworkPathFixup(node) && node == Selected()) DoUserChange(node);
  }
  EndUpdate();
  return true;
}

void TMCustomFolderTree::RefreshNode(TTreeNode node, bool keepData) {
  if (!IsNodeInTree(node)) return;
  // The root has no parent to read itself from, so only its children are refreshed.
  if (node != GetRootNode()) {
    TFolderNodeData* d = NodeData(node);
    if (d) UpdateNode(ParentNode(node), node, d->RelPidl);
  }
  RefreshChildren(node, false, keepData);
}

void TMCustomFolderTree::RefreshFolder(const std::wstring& path) {
  if (TTreeNode node = FindNodeByPath(path)) RefreshNode(node, true);
}

void TMCustomFolderTree::RefreshCommandNode() { RefreshNode(GetCommandNode(), false); }

void TMCustomFolderTree::RefreshTree(bool all) {
  TTreeNode root = GetRootNode();
  if (!root) return;
  // With all set, everything is refreshed recursively from the root, network branches included.
  // Otherwise every top-level branch except the network ones is refreshed.
  if (all) {
    RefreshChildren(root, true, false);
    return;
  }
  for (TTreeNode c : Children(root)) {
    uint8_t k = GetNodeKind(c);
    if (k != fnkNetwork && k != fnkNetItem) RefreshChildren(c, true, false);
  }
}

void TMCustomFolderTree::DeleteNode(TTreeNode node, bool notify) {
  if (!IsNodeInTree(node)) return;
  BeginUpdate();
  // The selection inside the node goes to its parent, and the panel follows.
  TTreeNode sel = Selected();
  bool inside = false;
  // Walks up from the selection to find out whether it lies inside the node being deleted.
  for (TTreeNode n = sel; n; n = ParentNode(n))
    if (n == node) inside = true;
  if (inside) {
    LONG_PTR style = GetWindowLongPtrW(Handle(), GWL_STYLE);
    // Single expansion is switched off while the parent is selected, then set again from the
    // current option.
    SetWindowLongPtrW(Handle(), GWL_STYLE, style & ~static_cast<LONG_PTR>(TVS_SINGLEEXPAND));
    TTreeNode parent = ParentNode(node);
    TreeView_SelectItem(Handle(), parent);
    if (notify) DoUserChange(parent);
    if (Options.TreeAutoExpand) style |= TVS_SINGLEEXPAND;
    else style &= ~static_cast<LONG_PTR>(TVS_SINGLEEXPAND);
    SetWindowLongPtrW(Handle(), GWL_STYLE, style);
  }
  // The children go first, each subtree deepest first, and the node itself last. Every
  // TVM_DELETEITEM frees that item's data through TVN_DELETEITEM.
  DeleteChildren(node, notify);
  SendMessageW(Handle(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(node));
  EndUpdate();
}

void TMCustomFolderTree::DeleteChildren(TTreeNode node, bool notify) {
  std::vector<TTreeNode> kids = Children(node);
  // Deletes from the last child back to the first.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) DeleteNode(*it, notify);
  if (IsNodeInTree(node)) {
    // Read again on the next expansion.
    TreeView_SetItemState(Handle(), node, 0, TVIS_EXPANDEDONCE);
    SetHasChildren(node, true);
  }
}

// ---- Lookups ----

TTreeNode TMCustomFolderTree::FindNodeByPidl(LPCITEMIDLIST pidl, bool expand) {
  // Descends one level per item of pidl. At level n, each child's absolute list is compared with
  // the first n items of pidl. When no child matches, the deepest node reached is returned, so
  // callers compare paths to tell an exact hit from a partial one. An empty list gives the root.
  TTreeNode node = GetRootNode();
  if (!node || !pidl) return nullptr;
  if (pidl->mkid.cb == 0) return node;
  const int count = PidlItemCount(pidl);
  bool began = false;
  for (int level = 1; level <= count; ++level) {
    if (!FirstChild(node)) {
      if (!expand) break;
      // All expansions of one lookup share a single Begin/EndUpdate pair.
      if (!began) {
        BeginUpdate();
        began = true;
      }
      if (!ExpandNode(node)) break;
    }
    LPITEMIDLIST cut = PidlPrefix(pidl, level);
    TTreeNode found = nullptr;
    for (TTreeNode c = FirstChild(node); c && !found; c = NextSibling(c)) {
      TFolderNodeData* cd = NodeData(c);
      if (cd && SameItem(FDesktopFolder, cd->AbsPidl, cut)) found = c;
    }
    FreePidl(cut);
    if (!found) break;
    node = found;
  }
  if (began) EndUpdate();
  return IsNodeInTree(node) ? node : nullptr;
}

TTreeNode TMCustomFolderTree::FindNodeForPath(const std::wstring& path) {
  LPITEMIDLIST pidl = nullptr;
  // The path is parsed by the desktop folder into an absolute list, and the lookup may expand
  // unloaded levels on the way.
  if (!FDesktopFolder || !ParseDisplayNameIn(EnumOwner(), FDesktopFolder, path, pidl) || !pidl) return nullptr;
  TTreeNode node = FindNodeByPidl(pidl, true);
  FreePidl(pidl);
  return node;
}

// Walks only the nodes already loaded and never expands. The path is split into components, each
// paired with the prefix of the path that ends at it.
TTreeNode TMCustomFolderTree::FindNodeByPath(const std::wstring& path) const {
  // Paths of two characters or fewer, such as "C:", are refused.
  if (path.size() <= 2) return nullptr;
  std::wstring p = path;
  // One trailing backslash is dropped, so "C:\A\" is handled as "C:\A".
  if (p.back() == L'\\') p.pop_back();
  // Components from the end, each with the path it ends (C:\A\B: C:, A, B; \\s\x\y: \, s, x, y).
  std::vector<std::wstring> prefixes;
  std::vector<std::wstring> comps;
  while (true) {
    // Splitting stops at the Desktop path, so a path inside the Desktop starts from the root.
    if (!FDesktopPath.empty() && SameTextI(p, ExcludeTrailingBackslash(FDesktopPath))) {
      comps.insert(comps.begin(), p);
      prefixes.insert(prefixes.begin(), p);
      break;
    }
    std::wstring name = FileNameOf(p);
    if (name.empty()) {
      comps.insert(comps.begin(), p);
      prefixes.insert(prefixes.begin(), p);
      break;
    }
    comps.insert(comps.begin(), name);
    prefixes.insert(prefixes.begin(), p);
    p.resize(p.size() - name.size());
    // "C:\A\" becomes "C:\A", and "C:\" becomes "C:". A single "\" is kept, which makes a UNC path
    // end with the component "\".
    if (!p.empty() && p.back() == L'\\' && p.size() > 1) p.pop_back();
    if (p.empty()) break;
  }
  if (comps.empty()) return nullptr;
  TTreeNode node = nullptr;
  TTreeNode root = GetRootNode();
  // The first component picks the start: the root for the Desktop path, the network node for "\",
  // and otherwise the child of My Computer whose path matches the drive.
  if (root && SameTextI(comps[0], ExcludeTrailingBackslash(GetNodePath(root)))) {
    node = root;
  } else if (comps[0] == L"\\") {
    node = GetNetworkNode();
  } else {
    for (TTreeNode c = FirstChild(GetMyComputerNode()); c && !node; c = NextSibling(c))
      if (TFolderNodeData* d = NodeData(c); d && SameTextI(ExcludeTrailingBackslash(d->Path), comps[0])) node = c;
  }
  if (!node) return nullptr;
  for (size_t i = 1; i < comps.size(); ++i) {
    if (!FirstChild(node)) return node;
    TTreeNode found = nullptr;
    for (TTreeNode c = FirstChild(node); c && !found; c = NextSibling(c))
      if (TFolderNodeData* d = NodeData(c); d && SameTextI(ExcludeTrailingBackslash(d->Path), prefixes[i])) found = c;
    // A loaded level without the component means the path is not in the tree.
    if (!found) return nullptr;
    node = found;
  }
  return node;
}

void TMCustomFolderTree::SelectPath(const std::wstring& path) {
  if (FDestroying || !HandleAllocated()) return;
  TTreeNode node = FindNodeForPath(path);
  if (!node) return;
  const bool update = Options.TreeAutoExpand;
  // With single expansion on, selecting may collapse and expand branches, so redrawing waits until
  // it is done.
  if (update) BeginUpdate();
  SelectNode(node);
  if (update) EndUpdate();
}

void TMCustomFolderTree::ExpandPath(const std::wstring& path) {
  if (FDestroying || !HandleAllocated()) return;
  TTreeNode node = FindNodeForPath(path);
  if (!node) return;
  SelectNode(node);
  ExpandNode(node);
}

void TMCustomFolderTree::SelectPathAndNotify(const std::wstring& path) {
  SelectPath(path);
  // Announces whatever ends up selected, which is the old selection when the path was not found.
  DoUserChange(Selected());
}

void TMCustomFolderTree::DoUserChange(TTreeNode node) {
  // The path is empty for a non-file-system node, and the owner receives it that way.
  if (OnUserChange && node && IsNodeInTree(node)) OnUserChange(GetNodePath(node));
}

// ---- Drives ----

void TMCustomFolderTree::RefreshDrives() { RefreshDriveNodes(L""); }

// Builds the drive root, for example 'D' gives "D:\".
void TMCustomFolderTree::RefreshDrive(wchar_t letter) { RefreshDriveNodes(std::wstring(1, letter) + L":\\"); }

void TMCustomFolderTree::RefreshDriveNodes(const std::wstring& drive) {
  BeginUpdate();
  // My Computer is refreshed while keeping its children's data, so new or removed drives appear or
  // go.
  if (TTreeNode mc = GetMyComputerNode()) RefreshNode(mc, true);
  if (!drive.empty()) {
    TTreeNode node = FindNodeByPath(drive);
    TFolderNodeData* d = NodeData(node);
    // FindNodeByPath may return a partial match, so these checks make sure the node is this
    // drive's own node.
    if (d && !d->Path.empty() && towupper(d->Path[0]) == towupper(drive[0]) &&
        SameTextI(ExcludeTrailingBackslash(d->Path), ExcludeTrailingBackslash(drive))) {
      ResetDriveNode(drive[0], false);
      if (IsNodeInTree(node)) RefreshNode(node, true);
    }
  }
  EndUpdate();
}

// Compares the drive node's label with the name the shell gives it now. When they differ, or force
// is set, the node is collapsed and emptied, relabelled and given its button back, so the next
// expansion reads it again.
void TMCustomFolderTree::ResetDriveNode(wchar_t letter, bool force) {
  TTreeNode mc = GetMyComputerNode();
  TFolderNodeData* md = NodeData(mc);
  if (!md || !md->Folder) return;
  TTreeNode node = nullptr;
  for (TTreeNode c = FirstChild(mc); c && !node; c = NextSibling(c))
    if (TFolderNodeData* d = NodeData(c); d && !d->Path.empty() && towupper(d->Path[0]) == towupper(letter)) node = c;
  if (!node) return;
  LPITEMIDLIST rel = nullptr;
  std::wstring root = std::wstring(1, letter) + L":\\";
  if (!ParseDisplayNameIn(EnumOwner(), md->Folder, root, rel) || !rel) return;
  std::wstring normal = DisplayNameOf(md->Folder, rel, SHGDN_NORMAL);
  FreePidl(rel);
  if (NodeText(node) != normal || force) {
    TreeView_Expand(Handle(), node, TVE_COLLAPSE | TVE_COLLAPSERESET);
    DeleteChildren(node, false);
    SetNodeText(node, normal);
    TreeView_Expand(Handle(), node, TVE_COLLAPSE);
    SetHasChildren(node, true);
  }
}

void TMCustomFolderTree::VerifySelection() {
  TQuietErrors quiet;
  TTreeNode node = Selected();
  std::wstring path = GetNodePath(node);
  // Nothing is done for paths of two characters or fewer.
  if (path.size() <= 2) return;
  if (path.compare(0, 2, L"\\\\") == 0) {
    // For a UNC path, only the button is put back.
    SetHasChildren(node, true);
    return;
  }
  // A path that still exists needs nothing more.
  if (ufs::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  ResetDriveNode(path[0], true);
  // For a drive root, which is depth 0 by GetPathDepth, the node's data and children are read
  // again.
  if (IsNodeInTree(node) && GetPathDepth(path) == 0) {
    TFolderNodeData* d = NodeData(node);
    if (d) UpdateNode(ParentNode(node), node, d->RelPidl);
    RefreshChildren(node, false, false);
  }
}

// ---- Selection and expansion ----

bool TMCustomFolderTree::CanExpand(TTreeNode node) {
  // Fills the node lazily on its first expansion.
  if (FirstChild(node)) return true;
  BeginUpdate();
  const std::wstring before = GetNodePath(node);
  bool ok = false;
  try {
    ok = FillNode(node);
  } catch (...) {
    // An exception during the fill keeps the button so the user can retry, and the expansion is
    // refused.
    SetHasChildren(node, true);
    ok = false;
  }
  // A fill whose network fixup changed the selected node's path announces the new path.
  if (ok && node == Selected() && GetNodePath(node) != before) DoUserChange(node);
  EndUpdate();
  return ok;
}

void TMCustomFolderTree::SelectionChanged(TTreeNode node, UINT action) {
  // With a delay set, a mouse change is announced at once and cancels any pending keyboard change.
  // Other non-keyboard changes, such as ones made in code, are not announced and also cancel it.
  if (FChangeDelay != 0 && action != TVC_BYKEYBOARD) {
    FChangeTimer->SetEnabled(false);
    if (action == TVC_BYMOUSE) DoUserChange(node);
    return;
  }
  // Example with FChangeDelay 300: three quick arrow presses restart the timer each time, so only
  // the last node is announced, 300 ms after the last press.
  if (action == TVC_BYKEYBOARD && FChangeDelay != 0) {
    // Keyboard moves wait for the delay, so that running through the tree lists nothing.
    FChangeTimer->SetEnabled(false);
    FChangeNode = node;
    FChangeTimer->SetInterval(FChangeDelay);
    FChangeTimer->SetEnabled(true);
    return;
  }
  // With no delay, keyboard and mouse changes are announced at once. Changes made in code are
  // never announced here.
  if (FChangeDelay == 0 && (action == TVC_BYKEYBOARD || action == TVC_BYMOUSE)) DoUserChange(node);
}

void TMCustomFolderTree::ChangeTimerFired() {
  FChangeTimer->SetEnabled(false);
  // Used once and cleared. TVN_DELETEITEM also clears it if the node goes first.
  TTreeNode node = FChangeNode;
  FChangeNode = nullptr;
  if (IsNodeInTree(node)) DoUserChange(node);
}

bool TMCustomFolderTree::NotifyMessage(NMHDR& hdr, LRESULT& result) {
  switch (hdr.code) {
    case TVN_DELETEITEMW: {
      auto* nm = reinterpret_cast<NMTREEVIEWW*>(&hdr);
      // The only place node data is freed; every deletion path reaches it through TVM_DELETEITEM.
      delete reinterpret_cast<TFolderNodeData*>(nm->itemOld.lParam);
      TTreeNode gone = nm->itemOld.hItem;
      FNodes.erase(gone);
      if (FCommandNode == gone) FCommandNode = nullptr;
      if (FChangeNode == gone) FChangeNode = nullptr;
      // Lets the derived tree forget its own references to the item.
      NodeGone(gone);
      return true;
    }
    case TVN_ITEMEXPANDINGW: {
      auto* nm = reinterpret_cast<NMTREEVIEWW*>(&hdr);
      TTreeNode node = nm->itemNew.hItem;
      if (nm->action & TVE_COLLAPSE) {
        // The Desktop root never collapses.
        result = node == GetRootNode() ? TRUE : FALSE;
        return true;
      }
      // The expansion is cancelled when the lazy fill finds no children.
      result = CanExpand(node) ? FALSE : TRUE;
      return true;
    }
    case TVN_ITEMEXPANDEDW: {
      auto* nm = reinterpret_cast<NMTREEVIEWW*>(&hdr);
      if ((nm->action & TVE_COLLAPSE) && nm->itemNew.hItem == GetRootNode()) {
        // A tree view that collapsed the root all the same opens it again.
        TreeView_Expand(Handle(), nm->itemNew.hItem, TVE_EXPAND);
        return false;
      }
      // Collapsing the selected node announces it again.
      if ((nm->action & TVE_COLLAPSE) && nm->itemNew.hItem == Selected()) DoUserChange(nm->itemNew.hItem);
      return false;
    }
    case TVN_SELCHANGEDW: {
      auto* nm = reinterpret_cast<NMTREEVIEWW*>(&hdr);
      if (!FDestroying) SelectionChanged(nm->itemNew.hItem, nm->action);
      return false;
    }
    case NM_CUSTOMDRAW: {
      auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(&hdr);
      if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) {
        // Asks for a CDDS_ITEMPREPAINT notification for every item.
        result = CDRF_NOTIFYITEMDRAW;
        return true;
      }
      if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        // The selection drawn inverted in the tree's own colours.
        if (Options.ItemColorEnable && Options.FolderTreeColor && (cd->nmcd.uItemState & CDIS_SELECTED)) {
          cd->clrTextBk = ToColorRef(Options.FTreeFontColor);
          cd->clrText = ToColorRef(Options.FTreeBackColor);
        }
        result = CDRF_DODEFAULT;
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

bool TMCustomFolderTree::WndProc(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  return TControl::WndProc(msg, wp, lp, result);
}

// ---- Notices ----

void TMCustomFolderTree::NotifyChange(int op, const std::wstring& path1, const std::wstring& path2) {
  // While buffering, notices are only queued. FlushNotifyBuffer replays them once the depth
  // returns to zero.
  if (FNotifyDepth > 0) {
    BufferNotify(op, path1, path2);
    return;
  }
  if (!HandleAllocated() || !GetRootNode()) return;
  // Op 1 refreshes a folder, op 2 renames one and op 3 deletes one. Other values are ignored.
  switch (op) {
    case 1: {
      LPITEMIDLIST pidl = nullptr;
      if (!FDesktopFolder || !ParseDisplayNameIn(nullptr, FDesktopFolder, path1, pidl) || !pidl) return;
      TTreeNode node = FindNodeByPidl(pidl, false);
      FreePidl(pidl);
      if (!node) return;
      // When the pidl lookup stops short of the changed folder, the whole tree is refreshed
      // instead.
      if (SameTextI(ExcludeTrailingBackslash(GetNodePath(node)), ExcludeTrailingBackslash(path1)))
        RefreshNode(node, true);
      else
        RefreshTree(true);
      break;
    }
    case 2: RenameFolder(path1, path2); break;
    case 3: {
      TTreeNode node = FindNodeByPath(path1);
      if (!node) return;
      // When the path lookup stops at a loaded ancestor, that ancestor is refreshed instead of
      // deleted.
      if (SameTextI(ExcludeTrailingBackslash(GetNodePath(node)), ExcludeTrailingBackslash(path1)))
        DeleteNode(node, true);
      else
        RefreshNode(node, true);
      break;
    }
    default: break;
  }
}

// Calls nest; only the outermost EndNotifyBuffer flushes.
void TMCustomFolderTree::BeginNotifyBuffer() { ++FNotifyDepth; }

void TMCustomFolderTree::EndNotifyBuffer() {
  if (FNotifyDepth > 0) --FNotifyDepth;
  // An End without a Begin also flushes, which does nothing when the queue is empty.
  if (FNotifyDepth == 0) FlushNotifyBuffer();
}

void TMCustomFolderTree::BufferNotify(int op, const std::wstring& path1, const std::wstring& path2) {
  FNotifyBuffer.push_back({op, path1, path2});
  // A UNC path on either side marks the batch, so a full refresh on flush includes the network
  // branches.
  if (!FNetworkFlag && (path1.compare(0, 2, L"\\\\") == 0 || path2.compare(0, 2, L"\\\\") == 0)) FNetworkFlag = 1;
}

void TMCustomFolderTree::FlushNotifyBuffer() {
  std::vector<TNotifyBufferRecord> records;
  // The queue is moved out first, so the member buffer is empty before any replay begins.
  records.swap(FNotifyBuffer);
  const bool network = FNetworkFlag != 0;
  FNetworkFlag = 0;
  if (records.empty() || !HandleAllocated()) return;
  BeginUpdate();
  // A single notice is replayed as it came, now acting at once since the depth is zero. Several
  // notices become one tree refresh, with network branches only when flagged.
  if (records.size() == 1)
    NotifyChange(records[0].Op, records[0].Path1, records[0].Path2);
  else
    RefreshTree(network);
  EndUpdate();
}

void TMCustomFolderTree::RenameFolder(const std::wstring& oldPath, const std::wstring& newPath) {
  TTreeNode node = FindNodeByPath(oldPath);
  // When the lookup misses, the command node is used if its path equals the old path.
  if (!node && SameTextI(ExcludeTrailingBackslash(GetNodePath(GetCommandNode())), ExcludeTrailingBackslash(oldPath)))
    node = GetCommandNode();
  if (node && SameTextI(ExcludeTrailingBackslash(GetNodePath(node)), ExcludeTrailingBackslash(oldPath))) {
    LPITEMIDLIST pidl = nullptr;
    // A new path that cannot be parsed leaves the tree unchanged.
    if (!FDesktopFolder || !ParseDisplayNameIn(nullptr, FDesktopFolder, newPath, pidl) || !pidl) return;
    ApplyRename(node, CopyPidl(GetNodePIDL(node)), oldPath, newPath, pidl);
    return;
  }
  // A folder not found by path means the whole tree is refreshed.
  RefreshTree(true);
}

// Takes ownership of both lists and frees them at the end, whichever branch runs.
void TMCustomFolderTree::ApplyRename(TTreeNode node, LPITEMIDLIST oldPidl, const std::wstring& oldPath,
                                     const std::wstring& newPath, LPITEMIDLIST newPidl) {
  if (IsNodeInTree(node)) {
    // The same parent folder means a rename in place. For example, "C:\A\B" to "C:\A\C" gives
    // "C:\A\" on both sides.
    if (SameTextI(FilePathOf(ExcludeTrailingBackslash(oldPath)), FilePathOf(ExcludeTrailingBackslash(newPath)))) {
      // Renamed in place: the node keeps its place in the tree and its subtree.
      TTreeNode parent = ParentNode(node);
      // The new item is looked up in the parent folder, and the result is owned by the node from
      // here on.
      LPITEMIDLIST rel = FindChildPidl(node, newPidl);
      TFolderNodeData* d = NodeData(node);
      if (!rel || !d) {
        // The new item is not there (yet): the old data stays and the parent is read again.
        FreePidl(rel);
        RefreshNode(parent, true);
      } else {
        TFolderNodeData* pd = NodeData(parent);
        FreePidl(d->AbsPidl);
        FreePidl(d->RelPidl);
        d->RelPidl = rel;
        // The absolute list is rebuilt from the parent's, since UpdateNode only reads names and
        // attributes.
        d->AbsPidl = ConcatPidls(pd ? pd->AbsPidl : nullptr, rel);
        UpdateNode(parent, node, d->RelPidl);
        // Relabels with the display-mode casing that UpdateNode's plain name left out.
        if (IsNodeInTree(node)) SetNodeText(node, ModeText(d->DisplayName));
        // A recursive refresh lets every loaded descendant rebuild its absolute list from the
        // renamed node's.
        RefreshChildren(node, true, false);
        // The renamed node is sorted back among its siblings.
        if (parent) SortChildren(parent);
      }
    } else {
      // Moved: the place it left and the place it came to are read again.
      TTreeNode from = FindNodeByPidl(oldPidl, false);
      // Both lookups stop at loaded nodes without expanding.
      if (from && ParentNode(from)) RefreshNode(ParentNode(from), true);
      if (TTreeNode to = FindNodeByPidl(newPidl, false)) RefreshNode(to, true);
    }
  }
  FreePidl(oldPidl);
  FreePidl(newPidl);
}

// Enumerates the parent folder for the item equal to the last item of newPidl. The caller owns the
// returned item, and every item that does not match is freed at once. Returns null when nothing
// matches.
LPITEMIDLIST TMCustomFolderTree::FindChildPidl(TTreeNode node, LPCITEMIDLIST newPidl) {
  TTreeNode parent = ParentNode(node);
  if (!parent || !newPidl) return nullptr;
  IShellFolder* folder = FolderOf(parent);
  LPITEMIDLIST last = CopyLastPidlItem(newPidl);
  LPITEMIDLIST found = nullptr;
  TQuietErrors quiet;
  IEnumIDList* list = nullptr;
  if (folder && last && SUCCEEDED(folder->EnumObjects(nullptr, EnumFlags(), &list)) && list) {
    LPITEMIDLIST item = nullptr;
    ULONG got = 0;
    while (!found && list->Next(1, &item, &got) == S_OK && got == 1) {
      if (SameItem(folder, item, last))
        found = item;
      else
        FreePidl(item);
      item = nullptr;
    }
    list->Release();
  }
  FreePidl(last);
  return found;
}

// ---- TMFolderTree ----

namespace {
// The folder all files lie in, or "" when they come from more than one.
std::wstring CommonFolder(const TStringList& files) {
  // An empty list gives "".
  if (files.Count() == 0) return L"";
  std::wstring first = FilePathOf(files[0]);
  // Example: "C:\A\x" and "C:\A\y" give "C:\A\", while "C:\A\x" and "D:\y" give "". The comparison
  // ignores case.
  for (int i = 1; i < files.Count(); ++i)
    if (!SameTextI(FilePathOf(files[i]), first)) return L"";
  return first;
}
}  // namespace

TMFolderTree::TMFolderTree(TComponent* owner) : TMCustomFolderTree(owner) {
  // The drag image list holds one 32x32 folder icon at index 0, which the drag source shows.
  FDragImages.reset(ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 1, 1));
  AddFolderIconToImageList(FDragImages.get(), true);
  FHoverTimer = new TTimer(this);
  FHoverTimer->SetEnabled(false);
  // A right button held for 500 ms over one node opens the hover menu (HoverTimerFired).
  FHoverTimer->SetInterval(500);
  FHoverTimer->OnTimer = [this](TComponent*) { HoverTimerFired(); };
  FDragSource = new TDropFileSource(this);
  FDragSource->SetImages(FDragImages.get());
  FDragSource->SetImageIndex(0);
  FDragSource->SetShowImage(true);
  FDragSource->DragTypes = dtCopy | dtMove | dtLink;
  FDropTarget = new TDropFileTarget(this);
  FDropTarget->ScrollSpeed = 70;
  FDropTarget->DragTypes = dtCopy | dtMove | dtLink;
  // The dropped file list is read as the drag enters, so DropEnter can find the folder it comes
  // from.
  FDropTarget->GetDataOnEnter = true;
  FDropTarget->OnEnter = [this](TShiftState s, POINT p, DWORD& e) { DropEnter(s, p, e); };
  FDropTarget->OnGetDropEffect = [this](TShiftState s, POINT p, DWORD& e) { DropEffect(s, p, e); };
  FDropTarget->OnLeave = [this] { DropLeave(); };
  FDropTarget->OnDrop = [this](TShiftState, POINT p, DWORD& e) { DropFiles(e, p); };
  FDropTarget->OnStayCheck = [this](POINT p) { return DropStayCheck(p); };
  FDropTarget->OnStayTimer = [this](POINT p) { DropStayTimer(p); };
}

TMFolderTree::~TMFolderTree() {
  if (FHoverTimer) FHoverTimer->SetEnabled(false);
  // The target is detached from the window before the objects are deleted.
  if (FDropTarget) FDropTarget->SetTarget(nullptr);
  delete FHoverTimer;
  FHoverTimer = nullptr;
  delete FDropTarget;
  FDropTarget = nullptr;
  delete FDragSource;
  FDragSource = nullptr;
  FDragImages.reset();
}

void TMFolderTree::HandleCreated() {
  TMCustomFolderTree::HandleCreated();
  // The drop target can be attached only once the window exists.
  FDropTarget->SetTarget(this);
}

void TMFolderTree::NodeGone(TTreeNode node) {
  // A press on an item that has been deleted is forgotten, so no drag or menu starts from a dead
  // handle.
  if (FPressNode == node) FPressNode = nullptr;
}

void TMFolderTree::ResetPress() {
  // An x of -1 marks that no press is recorded; MouseMoved checks it before starting a drag.
  FPress = {-1, -1};
  FPressNode = nullptr;
}

TTreeNode TMFolderTree::DropHighlight() const {
  // The drop-highlight item also marks a menu's node, so ShowProperties prefers it over the
  // selection.
  return HandleAllocated() ? TreeView_GetDropHilight(Handle()) : nullptr;
}

void TMFolderTree::HighlightNode(TTreeNode node) {
  if (HandleAllocated()) TreeView_SelectDropTarget(Handle(), node);
}

// ---- Predicates ----

bool TMFolderTree::IsFileSystemNode() const {
  TFolderNodeData* d = NodeData(GetCommandNode());
  return d && (d->Attributes & SFGAO_FILESYSTEM);
}
bool TMFolderTree::HasPath() const { return !GetSelectedPath().empty(); }
bool TMFolderTree::CanCopy() const {
  uint8_t k = GetNodeKind(GetCommandNode());
  // The Desktop and personal folder nodes, and paths of depth 0, cannot be copied.
  return HasPath() && k != fnkDesktop && k != fnkPersonal && GetPathDepth(GetSelectedPath()) > 0;
}
bool TMFolderTree::CanMove() const {
  return HasPath() && GetPathDepth(GetSelectedPath()) >= 1 && GetNodeKind(GetCommandNode()) != fnkDesktop;
}
bool TMFolderTree::CanAttr() const { return HasPath() && GetPathDepth(GetSelectedPath()) > 0; }
bool TMFolderTree::CanGoUp() const { return ParentNode(GetCommandNode()) != nullptr; }
bool TMFolderTree::CanPaste() const { return IsFileSystemNode() && FDropTarget->CanPasteFromClipboard(); }
bool TMFolderTree::CanDragCopy() const {
  // Reads the pressed node, not the selection, since a drag starts from the node under the press.
  std::wstring path = GetNodePath(FPressNode);
  return !path.empty() && GetPathDepth(path) >= 1 && GetNodeKind(FPressNode) != fnkDesktop;
}
bool TMFolderTree::CanDragMove() const {
  std::wstring path = GetNodePath(FPressNode);
  uint8_t k = GetNodeKind(FPressNode);
  // A drag move also excludes My Computer.
  return !path.empty() && GetPathDepth(path) >= 1 && k != fnkDesktop && k != fnkMyComputer;
}

// ---- Navigation and commands ----

void TMFolderTree::GoUp() {
  TTreeNode sel = Selected();
  TTreeNode parent = ParentNode(sel);
  if (!parent) return;
  SelectNode(parent);
  // SelectionChanged does not announce a selection made in code, so it is announced here while no
  // delayed change is armed.
  if (!FChangeTimer->Enabled()) DoUserChange(parent);
}

void TMFolderTree::GoRoot() {
  TTreeNode sel = Selected();
  if (!ParentNode(sel)) return;
  TTreeNode root = GetRootNode();
  SelectNode(root);
  if (!FChangeTimer->Enabled()) DoUserChange(root);
}

void TMFolderTree::ShowProperties() {
  TTreeNode node = DropHighlight();
  if (!node) node = Selected();
  TFolderNodeData* d = NodeData(node);
  if (!d) return;
  TTreeNode parent = ParentNode(node);
  IShellFolder* folder = parent ? FolderOf(parent) : FDesktopFolder;
  // The property sheet is asked for the item relative to its parent's folder, or to the desktop
  // folder for the root.
  LPCITEMIDLIST item = d->RelPidl;
  ShowShellPropertiesPidls(folder, &item, 0, GetDesktopHandle(), 1);
}

// Renaming goes through the key dispatcher as Alt+R.
void TMFolderTree::RenameByKey() { DoTreeKey(ssAlt, 'R', 0); }

void TMFolderTree::CopyToClipboard(bool copy) {
  if (!CanCut()) return;
  // The drag source's list carries the single path only for this call and is emptied afterwards,
  // so the next drag starts clean.
  FDragSource->Files.Clear();
  FDragSource->Files.Add(GetSelectedPath());
  if (copy)
    FDragSource->CopyToClipboard();
  else
    FDragSource->CutToClipboard();
  FDragSource->Files.Clear();
}

void TMFolderTree::PasteFromClipboard(bool asLink) {
  if (!CanPaste()) {
    Beep();
    return;
  }
  DWORD effect = static_cast<DWORD>(FDropTarget->PasteFromClipboard());
  // A paste as link turns any offered effect into a link.
  if (asLink && effect) effect = DROPEFFECT_LINK;
  if (!effect) return;
  const bool move = effect == DROPEFFECT_MOVE;
  // No choice menu is shown for a paste, and the source folder is taken from the pasted files.
  FShowDropMenu = 0;
  FSourceFolder = CommonFolder(FDropTarget->Files);
  // Into the node the command is for (the one the tree's own menu was opened on).
  TTreeNode sel = GetCommandNode();
  // DropFiles reads its target from the drop highlight, so the command node is highlighted for the
  // call.
  HighlightNode(sel);
  RECT r = NodeTextRect(sel);
  // Drops at the centre of the label. For example, left 20, right 80, top 16 and bottom 32 give
  // (50, 24).
  DropFiles(effect, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  HighlightNode(nullptr);
  // After a move the clipboard is cleared, so the files cannot be pasted a second time.
  if (move) ClearClipboard();
}

// ---- Keys ----

WORD TMFolderTree::DoTreeKey(TShiftState shift, WORD key, UINT) {
  // Without a handler the key is returned unchanged, and the Alt+Enter and Shift+letter handling
  // here is skipped as well.
  if (!OnTreeKey) return key;
  OnTreeKey(key, shift);
  if (key == VK_RETURN && shift == ssAlt) {
    ShowProperties();
  } else if (shift == ssShift && key >= 'A' && key <= 'Z') {
    // Shift and a letter jumps to that drive's current folder.
    ShiftDriveJump(static_cast<wchar_t>(key));
  }
  return key;
}

void TMFolderTree::ShiftDriveJump(wchar_t letter) {
  std::wstring dir;
  CurrentDirs.GetDir(std::wstring(1, letter) + L":\\", dir);
  // A bare drive such as "C:" gets its backslash back as "C:\".
  dir = ExcludeTrailingBackslashKeepRoot(dir);
  if (dir.size() == 2 && dir[1] == L':') dir += L'\\';
  LPITEMIDLIST pidl = nullptr;
  TTreeNode node = nullptr;
  // Only loaded nodes are found. A partial match fails the exact path test below and beeps.
  if (!dir.empty() && FDesktopFolder && ParseDisplayNameIn(EnumOwner(), FDesktopFolder, dir, pidl) && pidl) {
    node = FindNodeByPidl(pidl, false);
    FreePidl(pidl);
  }
  if (!node || !SameTextI(ExcludeTrailingBackslash(GetNodePath(node)), ExcludeTrailingBackslash(dir))) {
    Beep();
    return;
  }
  if (node == Selected()) return;
  SelectNode(node);
  DoUserChange(node);
}

// ---- Menus ----

void TMFolderTree::ShowNodeMenu(int x, int y, bool middle, bool hover) {
  const TShiftState s = GetCurrentShiftState() & (ssShift | ssAlt | ssCtrl);
  // Shift picks this tree's own menu and Ctrl the shell's menu. Alt or any other mix picks nothing
  // unless the option lines below override it.
  enum { cNone, cOwn, cShell } c = s == ssShift ? cOwn : s == ssCtrl ? cShell : cNone;
  const int option = middle ? Options.MouseMiddle : Options.MouseRight;
  // With no modifier held, option value 1 or 3 picks the own menu and 2 the shell menu. Values of
  // 4 and above always pick none, and a hover overrides everything. Example: MouseRight 2 gives
  // the shell menu on a plain right click and the own menu on a held one.
  if ((option == 1 || option == 3) && s == 0) c = cOwn;
  if (option == 2 && s == 0) c = cShell;
  if (option >= 4) c = cNone;
  if (hover) c = Options.MouseRight == 2 ? cOwn : cShell;
  if (c == cNone) return;
  POINT client{x, y};
  TTreeNode node = NodeAt(client, false);
  HighlightNode(node);
  POINT screen = client;
  ::ClientToScreen(Handle(), &screen);
  const bool hasOwn = static_cast<bool>(OnOwnMenu);
  // The shell menu is also shown when no own-menu handler is set.
  if ((c == cShell && node) || !hasOwn) {
    if (TFolderNodeData* d = NodeData(node)) {
      TTreeNode parent = ParentNode(node);
      IShellFolder* folder = parent ? FolderOf(parent) : FDesktopFolder;
      LPCITEMIDLIST item = d->RelPidl;
      bool rename = false;
      ShowShellContextMenuPidlsAt(folder, &item, 0, GetDesktopHandle(), screen, 1, CanRename(), rename);
      // The shell menu reports a rename request through its flag. The node is selected first,
      // because renaming acts on the selection.
      if (rename && IsNodeInTree(node)) {
        if (Selected() != node) SelectNode(node);
        RenameByKey();
      }
    }
  } else if (c == cOwn && node && hasOwn) {
    // The chosen command acts on this node; the main form lets go of it once the command has
    // run, and nothing chosen lets go of it here.
    FCommandNode = node;
    OnOwnMenu(screen);
    FCommandNode = nullptr;
  }
  HighlightNode(nullptr);
  // The handler is called with key 0 and the modifiers held once the menu has closed.
  DoTreeKey(GetCurrentShiftState() & (ssShift | ssAlt | ssCtrl), 0, 0);
}

void TMFolderTree::MenuAtSelection() {
  TTreeNode sel = Selected();
  if (!sel) return;
  RECT r = NodeTextRect(sel);
  ShowNodeMenu((r.left + r.right) / 2, (r.top + r.bottom) / 2, false, false);
}

void TMFolderTree::HoverTimerFired() {
  FHoverTimer->SetEnabled(false);
  POINT cursor{};
  // Only the right button, with no modifier and no other button, counts as a hold.
  const bool rightAlone = (GetCurrentShiftState() & (ssShift | ssAlt | ssCtrl | ssLeft | ssRight | ssMiddle)) == ssRight;
  if (rightAlone && GetCursorPos(&cursor) && FPressNode) {
    ::ScreenToClient(Handle(), &cursor);
    if (NodeAt(cursor, false) == FPressNode) {
      // The press is cleared before the menu, so the following WM_RBUTTONUP finds no pressed node
      // and shows no second menu.
      FPressNode = nullptr;
      ShowNodeMenu(cursor.x, cursor.y, false, true);
    }
  }
  FPressNode = nullptr;
}

// ---- Mouse ----

void TMFolderTree::MouseMoved(WPARAM wp, int x, int y) {
  // With Ctrl+Alt held, no button pressed and the tree focused, a real move highlights the node
  // under the pointer.
  const TShiftState keys = KeyboardShiftState();
  const bool moved = x != FLastMove.x || y != FLastMove.y;
  FLastMove = {x, y};
  if (keys == (ssCtrl | ssAlt) && !(wp & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) && Focused() && moved)
    HighlightNode(NodeAt(POINT{x, y}));
  TDragTypes allowed = 0;
  if (CanDragCopy()) allowed |= dtCopy;
  if (CanDragMove()) allowed |= dtMove;
  if (CanDragLink()) allowed |= dtLink;
  if (!allowed) {
    // With no drag type allowed, the press is forgotten and later moves do nothing.
    FPress = {-1, -1};
    return;
  }
  if (FPress.x < 0 || !(wp & (MK_LBUTTON | MK_RBUTTON)) || (keys & ssAlt)) return;
  // A drag starts only beyond 11 pixels on either axis. Example: a press at (100, 50) and a move
  // to (105, 62) give dy 12, so it starts.
  if (std::abs(x - FPress.x) <= 11 && std::abs(y - FPress.y) <= 11) return;
  // The hover timer is stopped so that a right-button drag does not also open the hover menu.
  FHoverTimer->SetEnabled(false);
  // The node under the press point must still be the one pressed.
  if (!NodeAt(FPress) || FPressNode != NodeAt(FPress)) return;
  // With DragDelay on, the button must have been held at least 300 ms.
  if (Options.DragDelay && GetTickCount() - FPressTime < 300) return;
  FDragSource->DragTypes = allowed;
  FDragSource->SetImageIndex(0);
  FDragSource->Files.Clear();
  FDragSource->Files.Add(GetNodePath(FPressNode));
  HighlightNode(nullptr);
  // Execute runs the whole drag and returns once it has ended.
  TDragResult r = FDragSource->Execute();
  if (r == drOutOfMemory) ShowErrorBox(LoadMessageText(4124));
  if (r == drUnknown) ShowErrorBox(LoadMessageText(4125));
  ResetPress();
  FDragSource->Files.Clear();
}

bool TMFolderTree::WndProc(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  const POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  switch (msg) {
    case WM_LBUTTONDOWN: {
      TTreeNode before = Selected();
      FPress = pt;
      FPressNode = NodeAt(pt);
      FPressTime = GetTickCount();
      TTreeNode hit = FPressNode;
      // The control handles the click first, so the selection can be compared afterwards.
      result = DefaultHandler(msg, wp, lp);
      // A click that left the selection where it was moves the panel there again.
      if (hit && hit == before && Selected() == before && IsNodeInTree(before)) {
        DoUserChange(before);
        if (HandleAllocated()) ::SetFocus(Handle());
      }
      return true;
    }
    case WM_LBUTTONUP:
      result = DefaultHandler(msg, wp, lp);
      ResetPress();
      return true;
    case WM_RBUTTONDOWN:
      // Right-button presses never reach the control's own handling. The node is highlighted as
      // the menu target, and disabling then enabling the timer restarts its count.
      if (Parent()) ::SetFocus(Handle());
      FPress = pt;
      FPressNode = NodeAt(pt);
      FPressTime = GetTickCount();
      HighlightNode(FPressNode);
      FHoverTimer->SetEnabled(false);
      FHoverTimer->SetEnabled(true);
      result = 0;
      return true;
    case WM_RBUTTONUP:
      HighlightNode(nullptr);
      FHoverTimer->SetEnabled(false);
      // A menu opens only if the hover menu has not already taken the press.
      if (FPressNode) ShowNodeMenu(pt.x, pt.y, false, false);
      ResetPress();
      result = 0;
      return true;
    case WM_CONTEXTMENU:
      // Menus come from the button handlers and the menu key.
      result = 0;
      return true;
    case WM_MBUTTONDOWN:
      if (Options.MouseMiddle != 0) HighlightNode(NodeAt(pt));
      result = DefaultHandler(msg, wp, lp);
      return true;
    case WM_MBUTTONUP:
      HighlightNode(nullptr);
      result = DefaultHandler(msg, wp, lp);
      FHoverTimer->SetEnabled(false);
      if (Options.MouseMiddle != 0) ShowNodeMenu(pt.x, pt.y, true, false);
      ResetPress();
      return true;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      // With the option off, the messages go their usual way.
      if (!Options.XButtonSupport) return false;
      if (msg == WM_XBUTTONDOWN) {
        ::SetFocus(Handle());
      } else {
        // The extra buttons go back and forward.
        DoTreeKey(ssAlt, GET_XBUTTON_WPARAM(wp) == XBUTTON1 ? VK_LEFT : VK_RIGHT, 0);
      }
      result = TRUE;
      return true;
    case WM_MOUSEMOVE:
      result = DefaultHandler(msg, wp, lp);
      MouseMoved(wp, pt.x, pt.y);
      return true;
    case WM_LBUTTONDBLCLK: {
      result = DefaultHandler(msg, wp, lp);
      TTreeNode sel = Selected();
      RECT r = NodeTextRect(sel);
      // A double click on the selected node's label checks that its path still exists.
      if (sel && NodeAt(pt) == sel && PtInRect(&r, pt)) VerifySelection();
      return true;
    }
    case WM_KEYDOWN: {
      const TShiftState shift = KeyboardShiftState();
      WORD key = static_cast<WORD>(wp);
      // Bit 30 of lParam is set when the key was already down, so held keys are told apart from
      // first presses.
      const bool repeat = (lp & (1 << 30)) != 0;
      // With the option set, the first Shift press turns Hangul input mode off.
      if (key == VK_SHIFT && !repeat && Options.HanShiftDrive && IsHangulMode(Handle())) SetHangulMode(false, Handle());
      // The keypad's *, +, - and / open and close branches as the tree view does.
      if (key == VK_MULTIPLY || key == VK_ADD || key == VK_SUBTRACT || key == VK_DIVIDE) {
        result = DefaultHandler(msg, wp, lp);
        return true;
      }
      // The scan code is bits 16 to 23 of lParam. With no modifier held, two scan codes are
      // remapped whatever virtual key the layout gave them.
      const UINT scan = (static_cast<UINT>(lp) >> 16) & 0xFF;
      if (shift == 0 && scan == 43) key = VK_OEM_5;
      if (shift == 0 && scan == 57) key = VK_SPACE;
      const WORD left = DoTreeKey(shift, key, scan);
      if (!HandleAllocated()) return true;
      // A key the dispatcher left is the tree view's own (arrows, Home, End and the rest).
      if (left != 0) DefaultHandler(msg, wp, lp);
      result = 0;
      if (left == VK_RETURN && shift == 0) {
        TTreeNode sel = Selected();
        // Enter with no modifier toggles the selected node open or closed.
        if (sel) TreeView_Expand(Handle(), sel, Expanded(sel) ? TVE_COLLAPSE : TVE_EXPAND);
      } else if (left == VK_APPS || (left == VK_F10 && shift == ssShift)) {
        MenuAtSelection();
      }
      return true;
    }
    case WM_SYSKEYDOWN: {
      WORD key = static_cast<WORD>(wp);
      const TShiftState shift = KeyboardShiftState();
      // Shift+F10 is the menu key's other form.
      if (DoTreeKey(shift, key, (static_cast<UINT>(lp) >> 16) & 0xFF) == VK_F10 && shift == ssShift &&
          HandleAllocated())
        MenuAtSelection();
      // Swallowing Alt and F10 keeps the default handler from entering the window's menu mode.
      if (wp == VK_MENU || wp == VK_F10) {
        result = 0;
        return true;
      }
      return false;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (OnTreeKeyUp) {
        WORD key = static_cast<WORD>(wp);
        OnTreeKeyUp(key, KeyboardShiftState());
      }
      return false;
    case WM_CHAR: {
      const wchar_t ch = static_cast<wchar_t>(wp);
      if (ch == L'.') {
        GoUp();
      } else if (ch == L'\\') {
        GoRoot();
      } else if ((KeyboardShiftState() & ssShift) && std::iswalpha(ch)) {
        // Shift and a letter is the drive jump.
      } else if (ch >= 32) {
        // Other printable characters go to the control. Characters below 32 are dropped.
        result = DefaultHandler(msg, wp, lp);
      }
      return true;
    }
    case WM_GETDLGCODE:
      // All keys are claimed, so a dialog does not take Tab or the arrows away from the tree.
      result = DefaultHandler(msg, wp, lp) | DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTCHARS;
      return true;
    case WM_SETFOCUS:
      result = DefaultHandler(msg, wp, lp);
      if (OnFocus) OnFocus();
      return true;
    case WM_KILLFOCUS:
      result = DefaultHandler(msg, wp, lp);
      if (OnKillFocus) OnKillFocus();
      return true;
    default:
      return TMCustomFolderTree::WndProc(msg, wp, lp, result);
  }
}

// ---- Dropping ----

void TMFolderTree::DropEnter(TShiftState, POINT, DWORD&) {
  // A drop menu is offered for right-button drags, and for left-button ones when LeftDropMenu is
  // set.
  FShowDropMenu = (FDropTarget->RightButton() || Options.LeftDropMenu) ? 1 : 0;
  FSourceFolder = CommonFolder(FDropTarget->Files);
}

void TMFolderTree::DropEffect(TShiftState shift, POINT point, DWORD& effect) {
  // What the pointer rests on decides (the node selected in the tree does not).
  const DWORD source = FDropTarget->SourceEffects() ? FDropTarget->SourceEffects() : effect;
  const DWORD offered = source & (DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
  if (!offered) {
    effect = 0;
    HighlightNode(nullptr);
    return;
  }
  TTreeNode node = NodeAt(point, true);
  HighlightNode(node);
  std::wstring path = GetNodePath(node);
  if (!node || path.empty()) {
    effect = 0;
    return;
  }
  // The order is Ctrl+Shift for link, Shift for move and Ctrl for copy. With no modifier, a move
  // is chosen when SamePathRoot holds for the source folder and the target, then copy, then move,
  // then link. Example: with copy and move offered and SamePathRoot false, a plain drag copies.
  const TShiftState keys = shift & (ssShift | ssCtrl);
  if (keys == (ssShift | ssCtrl)) {
    effect = offered & DROPEFFECT_LINK;
  } else if (keys == ssShift) {
    effect = offered & DROPEFFECT_MOVE;
  } else if (keys == ssCtrl) {
    effect = offered & DROPEFFECT_COPY;
  } else if (!FSourceFolder.empty() && SamePathRoot(FSourceFolder, path) && (offered & DROPEFFECT_MOVE)) {
    effect = DROPEFFECT_MOVE;
  } else if (offered & DROPEFFECT_COPY) {
    effect = DROPEFFECT_COPY;
  } else if (offered & DROPEFFECT_MOVE) {
    effect = DROPEFFECT_MOVE;
  } else {
    effect = DROPEFFECT_LINK;
  }
}

void TMFolderTree::DropLeave() { HighlightNode(nullptr); }

bool TMFolderTree::DropStayCheck(POINT point) {
  TTreeNode node = NodeAt(point, true);
  // Resting on a collapsed node that has a button starts the stay timer.
  return node && !Expanded(node) && HasChildren(node);
}

void TMFolderTree::DropStayTimer(POINT point) {
  TTreeNode node = NodeAt(point, true);
  if (node && !Expanded(node)) {
    // The drag image is hidden while the expansion repaints, and UpdateWindow paints at once
    // before it is shown again.
    FDropTarget->HideDragImage();
    ExpandWithoutUI(node);
    UpdateWindow(Handle());
    FDropTarget->ShowDragImage();
  }
}

void TMFolderTree::DropFiles(DWORD& effect, POINT point) {
  if (!OnDrop) {
    effect = 0;
    HighlightNode(nullptr);
    return;
  }
  // The target is the drop-highlight node set by DropEffect or PasteFromClipboard.
  TTreeNode target = DropHighlight();
  std::wstring folder = GetNodePath(target);
  if (!target || folder.empty()) {
    effect = 0;
    HighlightNode(nullptr);
    return;
  }
  folder = IncludeTrailingBackslash(folder);
  // Nothing goes onto the folder the files come from, nor into the first dropped folder.
  if (!FSourceFolder.empty() && FDropTarget->Files.Count() > 0 &&
      IsSameOrSubPath(FSourceFolder, folder, FileNameOf(ExcludeTrailingBackslash(FDropTarget->Files[0])), false)) {
    effect = 0;
    HighlightNode(nullptr);
    return;
  }
  // Keeps only the copy, move and link bits.
  effect &= 7;
  if (effect && FShowDropMenu) {
    const DWORD offered = FDropTarget->SourceEffects() ? FDropTarget->SourceEffects() : effect;
    POINT screen = point;
    ::ClientToScreen(Handle(), &screen);
    effect = ChooseDropEffect(Handle(), screen, effect, offered);
  }
  HighlightNode(nullptr);
  if (!effect) return;
  // Mode 0 is copy, 1 is move and 2 is link.
  const int mode = effect == DROPEFFECT_COPY ? 0 : effect == DROPEFFECT_MOVE ? 1 : 2;
  TStringList files, mapped;
  files.AddStrings(FDropTarget->Files);
  // Names another program maps the files to keep only their last part.
  for (int i = 0; i < FDropTarget->MappedNames.Count(); ++i) mapped.Add(SafeMappedName(FDropTarget->MappedNames[i]));
  // The target's lists are emptied before the handler runs.
  FDropTarget->Files.Clear();
  FDropTarget->MappedNames.Clear();
  // Files are sorted only when no mapped names came with them, which keeps any mapped names in the
  // same order as the files.
  if (mapped.Count() == 0) files.Sort();
  // A handler that refuses returns effect 0 to the source.
  if (!OnDrop(folder, !FSourceFolder.empty(), mode, files, mapped)) effect = 0;
}

// ---- Installation ----

void InstallPanelFolderTree() {
  // Panels create their folder tree through this factory.
  PanelFolderTreeFactory = [](TComponent* owner) -> TPanelFolderTree* { return new TMFolderTree(owner); };
  // The folder tree command toggles the active panel's tree as its close button's message
  // does; the panel makes its tree when it is first shown.
  RegisterCommand(3000, [](TCommandHost& form, TShiftState) {
    // Sends WM_PANELTREE to the owner window with the active panel's number and 1.
    if (TPanelView* p = form.ActivePanel()) SendMessageW(form.OwnerWindow(), WM_PANELTREE, p->PanelNo(), 1);
  });
}
