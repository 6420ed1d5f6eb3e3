#pragma once
// A folder link for the tests: a junction, else a directory symbolic link, made with the
// platform's own calls where it makes them. Where it does not (it refuses the junction and
// reports the symbolic link made without making it), a symbolic link of the host, which the
// platform lists as a folder link. The link goes when the object does; what it points to stays.
// A test program that uses it builds the shell tests' scaffolding in (shell/ShellTestUtil.cpp).
#include <windows.h>
#include <winioctl.h>

#include <string>
#include <vector>

#include "fileops/OpForm.h"
#include "shell/ShellTestUtil.h"

class TFolderLink {
 public:
  TFolderLink(const std::wstring& link, const std::wstring& target) : FLink(link) {
    FOk = MakeJunction(link, target) ||
          (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) && IsFolderLink(link)) ||
          MakeHostLink(link, target);
  }
  ~TFolderLink() { Remove(FLink); }
  TFolderLink(const TFolderLink&) = delete;
  TFolderLink& operator=(const TFolderLink&) = delete;
  bool Ok() const { return FOk; }
  // The link is left where it is when the object goes (whoever removes its folder removes it).
  void Forget() { FLink.clear(); }
  // Whether a link of the kind made here to a folder with something in it can be removed by
  // itself (the platform opens the link and not what it points to): a probe is made in folder.
  static bool RemovableHere(const std::wstring& folder) {
    const std::wstring target = folder + L"\\link-probe-target", link = folder + L"\\link-probe";
    CreateDirectoryW(target.c_str(), nullptr);
    HANDLE f = CreateFileW((target + L"\\in").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    bool removable = false;
    {
      TFolderLink probe(link, target);
      removable = probe.Ok() && (RemoveFolderLink(link) || RemoveDirectoryW(link.c_str()));
    }
    DeleteFileW((target + L"\\in").c_str());
    RemoveDirectoryW(target.c_str());
    return removable;
  }
  // Removes a link the test made or moved, never what it points to.
  static void Remove(const std::wstring& link) {
    if (!IsFolderLink(link) || RemoveFolderLink(link)) return;
    std::string host = HostPath(link);
    if (!host.empty()) RunHost("rm -f " + ShellQuote(host));
  }

 private:
  static bool MakeJunction(const std::wstring& link, const std::wstring& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    bool ok = false;
    if (h != INVALID_HANDLE_VALUE) {
      // A mount-point block: the substitute name ("\??\" and the path), then an empty print name.
      const std::wstring sub = L"\\??\\" + target;
      const size_t names = (sub.size() + 2) * sizeof(wchar_t);
      std::vector<BYTE> block(8 + 8 + names, 0);
      auto put16 = [&](size_t at, size_t v) {
        block[at] = static_cast<BYTE>(v);
        block[at + 1] = static_cast<BYTE>(v >> 8);
      };
      const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
      memcpy(block.data(), &tag, 4);
      put16(4, 8 + names);                            // data length
      put16(8, 0);                                    // substitute name offset
      put16(10, sub.size() * sizeof(wchar_t));        // and length
      put16(12, (sub.size() + 1) * sizeof(wchar_t));  // print name offset, length 0
      memcpy(block.data() + 16, sub.c_str(), sub.size() * sizeof(wchar_t));
      DWORD got = 0;
      ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, block.data(), static_cast<DWORD>(block.size()), nullptr, 0, &got,
                           nullptr) != FALSE;
      CloseHandle(h);
    }
    if (ok && IsFolderLink(link)) return true;
    RemoveDirectoryW(link.c_str());
    return false;
  }
  static bool MakeHostLink(const std::wstring& link, const std::wstring& target) {
    std::string hostLink = HostPath(link), hostTarget = HostPath(target);
    if (hostLink.empty() || hostTarget.empty()) return false;
    RunHost("ln -s " + ShellQuote(hostTarget) + " " + ShellQuote(hostLink));
    return IsFolderLink(link);
  }

  std::wstring FLink;
  bool FOk = false;
};
