#pragma once
// TUnCab: extracts CAB archives through cabinet.dll's FDI, following a set from cabinet to
// cabinet. The library decodes; the reader base chooses entries, asks about existing files and
// writes the output. Windows only.
#include <memory>
#include <vector>
#include <string>

#include "archive/engine/zevBase.h"
#include "archive/engine/zevCabGbls.h"

class TUnCABInterface : public TUnBase {
 public:
  explicit TUnCABInterface(TComponent* owner) : TUnBase(owner) {}
};

class TUnCab : public TUnCABInterface {
 public:
  explicit TUnCab(TComponent* owner = nullptr);
  ~TUnCab() override;
  // Whether name is a cabinet the library accepts.
  bool IsCabinet(const std::wstring& name);

 protected:
  void ExtractArchive(TStream32* archive) override;

 private:
  friend struct TUnCabCallbacks;
  INT_PTR Notify(FDINOTIFICATIONTYPE kind, PFDINOTIFICATION n, bool counting);
  bool CopyPass(const std::wstring& cabinet, bool counting);
  // The end of the current file: closed, removed when not whole, reported. reported: its
  // failure was told already (the library's error that stopped the pass).
  void FinishOutput(bool pass, bool reported = false);
  TStreamCabinetFileHandler FHandler;
  HFDI FContext = nullptr;
  ERF FErf{};
  std::unique_ptr<TStream32> FOut;
  std::wstring FOutName, FNextName, FCurrentFolder;
  int64_t FFileLeft = 0, FFileSize = 0;
  int32_t FDate = 0;
  uint32_t FAttr = 0;
  bool FAccepted = false, FNextSeen = false;
  // An output write failed: the run stops and the entry's file is removed.
  bool FWriteFailed = false;
  // A file continued from an earlier cabinet was met (and reported once).
  bool FPartialReported = false;
  // The run is still at its first cabinet; FFollowed is the cabinet the library went on to in
  // this pass for a file running across (already asked for), empty when it went nowhere.
  bool FFirstCabinet = true;
  std::wstring FFollowed;
  // The chosen entries of the cabinet being read (stored names, from its counting pass) that
  // its extraction pass has not reached yet: what a pass the library broke off leaves undone.
  std::vector<std::wstring> FPending;
  // Reports the chosen entries the pass never reached; true when there was one.
  bool ReportUnreached();
  // The file records of the cabinet being read whose folder index lies past its folders: the
  // cabinet holds no data for them, whatever the library would make of them.
  struct TOutsideRecord {
    std::string Raw;  // the stored name's bytes
    std::wstring Name;
    uint32_t Size = 0;
    bool Told = false;
  };
  std::vector<TOutsideRecord> FOutside;
  void FindOutsideRecords(const std::wstring& cabinet);
  // Reports each chosen one of them not reported yet.
  void ReportOutsideRecords();
};
