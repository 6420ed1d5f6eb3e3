#pragma once
// The engine's wildcard masks and TzevFileScan, which finds the files an archive writer
// adds: it walks folders through TzevFileSys, matches names against compiled masks and
// reports each taken entry. Portable.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/zevBase.h"

// One compiled pattern: literals (ASCII case-insensitive), "?" (exactly one character) and
// "*" (any run). Matching is linear in the name's length times the pattern's with a single
// resume point, whatever the pattern.
class TInternalMask {
 public:
  explicit TInternalMask(std::wstring_view pattern);
  bool Matches(std::wstring_view name) const;
  bool HasWildcards() const { return FWild; }

 private:
  struct TElement {
    bool StarBefore;
    uint8_t Kind;  // 0 literal, 1 any one character
    wchar_t Ch;    // upper-cased literal; 0 ends the pattern
  };
  bool MatchRaw(std::wstring_view name) const;
  std::vector<TElement> FElements;
  bool FEndsWithDot = false, FWild = false;
};

// Whether name matches pattern.
bool MatchMaskText(std::wstring_view name, std::wstring_view pattern);

// The masks a scan selects by: a name is taken when any one of them matches it. A pattern "*.*"
// is kept as "*", so that names without a dot are taken too.
class TMultiMask {
 public:
  TMultiMask() = default;
  explicit TMultiMask(const std::vector<std::wstring>& patterns) {
    for (const auto& p : patterns) Add(p);
  }
  void Add(std::wstring_view pattern);
  bool Matches(std::wstring_view name) const;
  // Whether some mask holds "*" or "?" (only such masks look into sub-folders).
  bool HasWildcards() const { return FWild; }
  int Count() const { return static_cast<int>(FMasks.size()); }

 private:
  std::vector<TInternalMask> FMasks;
  bool FWild = false;
};

struct TFileObject {
  std::wstring Name;  // empty for a folder
  std::wstring Path;  // a file's folder with "\", a folder's whole path without
  uint32_t Size = 0;
  uint32_t Attr = 0;
  int32_t DosDateTime = 0;
};
using TFilesList = std::vector<std::unique_ptr<TFileObject>>;

// (Dir with "\", the entry, the writer's header list).
using TFoundFileProc = std::function<void(const std::wstring& dir, const TzevFindData& find, void* headerList)>;
// (Dir with "\", the Windows attribute bits taken, the group's masks): scans one root folder.
using TScanRootProc = std::function<void(const std::wstring& dir, uint32_t attrMask, const TMultiMask& masks)>;

class TzevFileScan : public TComponent {
 public:
  explicit TzevFileScan(TComponent* owner = nullptr, TzevFileSys* fs = nullptr);

  TStringList FileSpec;
  std::wstring RootDir() const { return FRootDir; }
  void SetRootDir(const std::wstring& dir) { FRootDir = AppendBackslash(dir); }
  TzevFileAttrs Attributes = AttrSet({fsArchive});
  TzevFileAttrs AttributesEx = 0;
  bool RecurseDirs = true;
  bool IncludeHiddenDirs = false;
  bool UpdateList = true;
  std::function<void(const std::wstring& dir, int filesCount, double filesSize)> OnChangeDir;
  std::function<void(const std::wstring& dir)> OnRootDirChange;
  std::function<void(int filesCount, double filesSize)> OnFinished;
  // (Dir with "\") before the scan goes down into a sub-folder.
  std::function<void(const std::wstring& dir)> OnRecurseDir;
  // A folder the scan could not list (its files are missing from what it found).
  std::function<void(const std::wstring& dir)> OnListFailed;
  // A folder named by FileSpec that is reached through a folder link (a junction or symbolic
  // link at or below the root folder): its files belong to the link's target, not to the
  // folder picked. link without "\", dir with it; called before dir is scanned.
  std::function<void(const std::wstring& link, const std::wstring& dir)> OnLinkedRoot;
  // Includes (on) or leaves out one value of Attributes; values above 7 are ignored.
  void SetAttributeBit(uint8_t value, bool on);

  TFoundFileProc FoundFileProc;
  // Called for each root folder with its group's masks; ScanRoot by default.
  TScanRootProc ScanRootProc;
  uint8_t* CancelFlag;
  void* HeaderList = nullptr;
  TFilesList FileList;
  int32_t FilesCount = 0;
  double FilesSize = 0;

  virtual void Scan();
  virtual void Cancel() { *CancelFlag = 1; }
  void AddFoundFile(const std::wstring& dir, const TzevFindData& find);
  // Scans dir (and, by RecurseDirs, its sub-folders) for entries the masks take.
  virtual void ScanRoot(const std::wstring& dir, uint32_t attrMask, const TMultiMask& masks);

 private:
  void ScanFolder(const std::wstring& dir, uint32_t attrMask, const TMultiMask& masks, int depth);
  TzevFileSys* FFs;
  // The first folder link on the way from the root folder down to dir (with "\"); empty when none.
  std::wstring LinkOnTheWay(const std::wstring& dir);
  std::wstring FRootDir = L"c:\\";
  uint8_t FCancel = 0;
  uint32_t FPumpCount = 0;
};
