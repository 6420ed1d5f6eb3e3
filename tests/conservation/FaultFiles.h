#pragma once
// The user's files with a fault plan: every call that lists, reads, writes, renames or deletes
// is counted by its kind, and the k-th call of one kind fails the way a real disk fails (full,
// access denied, held by another program, path gone), with the failure value the call returns
// and the error in GetLastError. A failing write writes half its bytes first, as a disk that
// fills mid-block does. The shell's recycling is played by a stand-in that moves what it is
// handed into a bin folder of the run and remembers what it was first handed, so that a later
// call that hands it something else is seen. Calls come from worker threads too: all counting
// is under one lock.
#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/UserFiles.h"

enum TCallKind : int { ckCreate, ckWrite, ckRename, ckRemove, ckList, ckRead, ckAttr, ckShell, ckStop, ckKinds };
enum TFaultKind : int { fkNone, fkDiskFull, fkDenied, fkSharing, fkPathGone };

const wchar_t* CallKindName(TCallKind kind);
const wchar_t* FaultKindName(TFaultKind kind);
// The faults that fit a kind of call (a write fails as a full disk or denied, a listing as
// denied or a folder gone, ...).
std::vector<TFaultKind> FaultsFor(TCallKind kind);

struct TFaultPlan {
  TCallKind Kind = ckKinds;  // ckKinds: nothing fails (the counting run)
  int Index = 0;             // 1-based: the k-th call of Kind
  TFaultKind Fault = fkNone;
};

class TFaultFiles : public TUserFiles {
 public:
  explicit TFaultFiles(const std::wstring& bin) : FBin(bin) {}
  // The stand-in shell's bin folder for the runs to come (each run has a folder of its own).
  void SetBin(const std::wstring& bin);
  void Arm(const TFaultPlan& plan);
  std::array<int, ckKinds> Counts() const;
  bool Fired() const;
  // The call that failed, with its path where it has one.
  std::wstring FiredAt() const;
  // What another program does at the n-th call of a kind (a source rewritten between the scan
  // and the delete): run once, just before that call goes through. Arm clears it.
  // under: when given, only calls on paths below that folder count for the n-th.
  void SetHook(TCallKind kind, int index, std::function<void()> hook, const std::wstring& under = L"");
  // A stop check (the operation's progress step): true when this step is the planned stop.
  bool StopStep();
  // Where the stand-in shell put what it was handed: original path -> path in the bin.
  std::map<std::wstring, std::wstring> Binned() const;
  // Items handed to the shell after its first call that the first call was never handed.
  std::vector<std::wstring> NeverPicked() const;

  HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templateFile) override;
  BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security) override;
  int SHCreateDirectoryExW(HWND owner, LPCWSTR name, const SECURITY_ATTRIBUTES* security) override;
  BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) override;
  BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) override;
  BOOL SetEndOfFile(HANDLE file) override;
  BOOL FlushFileBuffers(HANDLE file) override;
  BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) override;
  BOOL MoveFileW(LPCWSTR from, LPCWSTR to) override;
  BOOL DeleteFileW(LPCWSTR name) override;
  BOOL RemoveDirectoryW(LPCWSTR name) override;
  int SHFileOperationW(LPSHFILEOPSTRUCTW op) override;
  BOOLEAN CreateSymbolicLinkW(LPCWSTR link, LPCWSTR target, DWORD flags) override;
  BOOL DeviceIoControl(HANDLE file, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD done,
                       LPOVERLAPPED overlapped) override;
  BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) override;
  BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write) override;
  BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) override;
  HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) override;
  HANDLE FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
                          LPVOID filter, DWORD flags) override;
  BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) override;

 private:
  // Counts a call; true (with the planned error in GetLastError) when this one is to fail.
  bool Fail(TCallKind kind, const wchar_t* call, const wchar_t* path = nullptr);
  DWORD Error(TCallKind kind) const;
  mutable std::mutex FLock;
  TFaultPlan FPlan;
  std::array<int, ckKinds> FCounts{};
  bool FFired = false;
  std::wstring FFiredAt;
  std::wstring FBin;
  int FBinned = 0;
  bool FShellCalled = false;
  std::vector<std::wstring> FFirstList, FNeverPicked;
  std::map<std::wstring, std::wstring> FBinMap;
  TCallKind FHookKind = ckKinds;
  int FHookIndex = 0, FHookSeen = 0;
  std::wstring FHookUnder;
  std::function<void()> FHook;
};
