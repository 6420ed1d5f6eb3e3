// The archive tree's load under the wait window, on Windows.
#include "archive/layer/ArcTree.h"
#include "archive/layer/ArcCtrl.h"
#include "foundation/MYTOOL.h"
#include "foundation/MsgDlg.h"
#include "foundation/WaitDlg.h"
#include "framework/Forms.h"

bool THanArcTree::LoadArchive(const std::wstring& fileName, uint8_t arcType, int32_t startLo, int32_t startHi) {
  TArchive archive;
  if (!BeginLoad(archive, fileName, arcType, startLo, startHi)) return false;
  TWaitingModalForm wait(nullptr);
  wait.SetCaption(L"압축파일 분석중...");
  wait.SetInfoText(fileName);
  wait.SetSimple(true);
  // WaitForm points at this stack window only while the walk runs, and is cleared once the window
  // ends.
  WaitForm = &wait;
  wait.BeginWait();
  // The stop test pumps messages so the window can set NowStop. LoadEntries asks it after every
  // entry, and OnPoll asks it while the reader skips pseudo entries.
  LoadEntries(archive, [&wait] {
    Application().ProcessMessages();
    return wait.NowStop;
  });
  wait.EndWait();
  WaitForm = nullptr;
  // The panel lists what was read; the user knows it is not all.
  if (Partial) ShowInfo(ArcFill(30300, fileName));
  return true;
}

void TArcControlDeleter::operator()(TGeneralArchiveControl* control) const { delete control; }

void THanArcTree::CreateControl(uint8_t arcType) {
  // Resetting first frees the old control before the new one is created.
  Control.reset();
  Control.reset(CreateArchiveControl(arcType).release());
}

uint8_t THanArcTree::AddFiles(const std::wstring& archiveName, const std::wstring& sourceFolder,
                              const TStringList& list) {
  // Each operation needs CreateControl first; without a control it returns arcFailed.
  if (!Control) return arcFailed;
  Control->ArchiveName = archiveName;
  Control->SourceFolder = sourceFolder;
  Control->SetFileList(list);
  return Control->Add();
}

uint8_t THanArcTree::ExtractFiles(const std::wstring& archiveName, const std::wstring& destFolder,
                                  const TStringList& list) {
  if (!Control) return arcFailed;
  Control->ArchiveName = archiveName;
  Control->SetDestFolder(destFolder);
  Control->SetFileList(list);
  const uint8_t result = Control->Extract();
  // Files set aside for replaced entries are settled before anyone looks at the target.
  const bool settled = Control->SettleSetAside();
  // A successful extract whose set-aside files could not be settled reports arcErrorsShown; any
  // other result is returned as it is.
  return result == arcOk && !settled ? static_cast<uint8_t>(arcErrorsShown) : result;
}

uint8_t THanArcTree::DeleteFiles(const std::wstring& archiveName, const TStringList& list) {
  if (!Control) return arcFailed;
  Control->ArchiveName = archiveName;
  // The source folder is the archive's own folder, trailing separator kept: "C:\a\x.zip" gives
  // "C:\a\", and a bare name gives "".
  size_t p = archiveName.find_last_of(L"\\/");
  Control->SourceFolder = p == std::wstring::npos ? std::wstring() : archiveName.substr(0, p + 1);
  Control->SetFileList(list);
  return Control->Delete();
}
