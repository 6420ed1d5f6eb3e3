#pragma once
// Files an extraction renamed aside (name.~oldN, in their own folder) so that what replaces
// them can take their place, how they are settled once the run ends, and the run's journal of
// them in its scratch folder, by which the next start settles a run that never ended (killed,
// or crashed) before its scratch folder goes.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Handles.h"

struct TAsideFile {
  std::wstring Target, Aside;
  bool Failed = false;  // what took its place is known not to be whole
  // What the aside file is: the user's own file (kUsersFile) or the output a run wrote there
  // before (the caller's number for it).
  int Holds = kUsersFile;
  static constexpr int kUsersFile = -1;
  // For the judge: the newest output written under the name.
  static constexpr int kLatestOutput = -2;
};

// A file that could not be put back: it waits under its aside name.
struct TAsideLeft {
  std::wstring Target, Aside;
  DWORD Error = 0;
};

// Settles files set aside (files oldest first), newest first. A file whose place holds an
// output that came out whole goes; otherwise what stands under its name goes and the file
// comes back. What stands under a name is at first the newest output written there
// (kLatestOutput), then whatever the file that came back Holds; whole(target, output) judges
// it (the user's own file is whole), and nothing is whole for a file marked Failed. Returns
// the files that could not be put back; stayed (when given) gets the files replaced whole that
// could not be removed (held open, say), left under their aside names.
// ours (when given) tells whether what stands under a name is still the newest output written
// there; a file that is not (put there after the run) is never removed: it stays, its file
// aside stays too, and both are listed in foreign.
std::vector<TAsideLeft> SettleAsideFiles(const std::vector<TAsideFile>& files,
                                         const std::function<bool(const std::wstring& target, int output)>& whole,
                                         std::vector<TAsideLeft>* stayed = nullptr,
                                         const std::function<bool(const std::wstring& target)>& ours = nullptr,
                                         std::vector<TAsideLeft>* foreign = nullptr);

// The journal of one run: a small file in the program's scratch folder (none without one), one
// line per event, written as they happen. Events of a name nothing was set aside for are not kept.
class TAsideJournal {
 public:
  TAsideJournal() = default;
  // A journal not closed stays for the next start (the run did not settle what it set aside).
  ~TAsideJournal() = default;
  TAsideJournal(const TAsideJournal&) = delete;
  TAsideJournal& operator=(const TAsideJournal&) = delete;

  // Before target is renamed to aside (made on the first call, flushed to the disk).
  void Aside(const std::wstring& target, const std::wstring& aside);
  // A file set aside moved on to another aside name.
  void Moved(const std::wstring& from, const std::wstring& to);
  // A staging folder the run made (removed by the run when done with it).
  void Staging(const std::wstring& folder);
  // An entry begins writing target; it came out whole; it failed.
  void Writing(const std::wstring& target);
  void Whole(const std::wstring& target);
  void Broken(const std::wstring& target);
  // While outputs are written: the journal's last-write time follows (at most once a second),
  // so that after a kill it tells when the run last wrote, and a file written under one of its
  // names later is known not to be the run's.
  void Beat();
  // Everything is settled: the journal goes.
  void Close();

 private:
  void Write(wchar_t kind, const std::wstring& a, const std::wstring& b, bool flush);
  bool Kept(const std::wstring& target) const;
  TFileHandle FFile;
  std::wstring FName;
  std::vector<std::wstring> FTargets;  // names something was set aside for, lower case
  ULONGLONG FLastBeat = 0;
};

// At start-up, for the scratch folder of a run that ended without cleaning up (with "\"):
// settles every file its journals say was set aside and not yet settled. The original comes
// back where the entry replacing it was not written whole, unless what stands under the name
// was written after the run's journal last was (then both stay, listed in
// DeadRunAsidesForeign); it goes where that entry was. A staging folder it made goes. A journal
// naming a drive or share that is not there now is left for a later start (the user told once,
// through DeadRunAsidesWaiting). Returns the files that could not be put back; stayed (when
// given) gets the originals of whole entries that could not be removed.
std::vector<TAsideLeft> SettleDeadRunAsides(const std::wstring& folder, std::vector<TAsideLeft>* stayed = nullptr);

// The files a dead run left aside that the start-up could not put back, and the originals it
// could not remove, for the user to be told of: TellDeadRunAsidesLeft shows each list in one
// box, once the message texts are there.
extern std::vector<TAsideLeft> DeadRunAsidesLeft, DeadRunAsidesStayed, DeadRunAsidesForeign, DeadRunAsidesWaiting;
void TellDeadRunAsidesLeft();
// Shows msg with the aside name of each of files in one box, and empties the list.
void TellAsideFiles(int msg, std::vector<TAsideLeft>& files);
