#pragma once
// What a run must leave of the user's bytes. Before a run every file of the folders involved is
// recorded (its bytes by hash); after it, whatever the run ended with, the record is held up
// against the disk and what the run claimed.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct TEntry {
  bool Folder = false, Link = false;
  uint64_t Hash = 0;
  int64_t Size = 0;
};
// Full path (as listed) -> entry; names the platform would read as others (a trailing dot) are
// listed through the long-path prefix, as they are.
using TSnap = std::map<std::wstring, TEntry>;

uint64_t HashBytes(const std::string& bytes);
// Every entry below folder (links recorded, never entered).
void SnapFolder(const std::wstring& folder, TSnap& snap);
// A file's bytes through the long-path prefix (a name with a trailing dot is read as it is).
std::string ReadRaw(const std::wstring& path);
bool WriteRaw(const std::wstring& path, const std::string& bytes);
// Makes a folder and all its parents.
void MakeFolders(const std::wstring& path);
// Removes a folder with everything in it (attributes cleared first); links are removed, not entered.
void WipeFolder(const std::wstring& folder);

// What a scenario declares about its run.
struct TExpect {
  // Moves: when the source is gone, the destination holds its bytes.
  std::vector<std::pair<std::wstring, std::wstring>> Moves;
  // Copies: the destination holds nothing, its old bytes, or the source's (a run that reports
  // success: the source's); old bytes there may go only for the source's.
  std::vector<std::pair<std::wstring, std::wstring>> Copies;
  // Paths (files, or folders with what is in them) whose bytes the run may remove for good.
  std::vector<std::wstring> ForGood;
  // The same, but only once every copy and move is at its destination (what a replaced folder
  // alone held goes when the folder that replaces it is whole, never before).
  std::vector<std::wstring> ForGoodWhenDone;
  // Destinations of entries that may fail part way (damaged bytes, an archive that cannot be read
  // on): a file left there with other bytes where nothing stood is no fault when a message names
  // it (the user is told that output failed); what was there before is held to the rules above.
  std::vector<std::wstring> MayBeDamaged;
  // Folders where recorded bytes may turn up (the targets).
  std::vector<std::wstring> Places;
  // Folders that nothing may change.
  std::vector<std::wstring> Untouched;
  // Further checks of the scenario (split pieces, a joined file): adds violations.
  std::function<void(const TSnap& before, const TSnap& after, bool success, std::vector<std::wstring>& out)> Extra;
};

struct TRunFacts {
  bool Success = false;
  std::vector<std::wstring> Messages;       // every box's title and text
  std::map<std::wstring, std::wstring> Binned;  // what went to the recycle bin, and where
  std::vector<std::wstring> NeverPicked;    // handed to the bin though never picked
};

// The violations of one run, each one line.
std::vector<std::wstring> CheckRun(const TExpect& expect, const TSnap& before, const TSnap& after,
                                   const TRunFacts& facts);
