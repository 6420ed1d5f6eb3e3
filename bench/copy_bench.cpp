// Copy: one 1 GB file, and separately 10,000 files of 4 KB, through the copy window against
// CopyFileExW on the same data in the same run; the time of the window's progress updates is
// reported too. A job of one file of 1 byte measures what a job costs besides its bytes, step
// by step; 10,000 files moved within one drive are renames, against MoveFileExW of each.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Bench.h"
#include "BenchFiles.h"
#include "fileops/CopyDlg.h"
#include "foundation/FileIO.h"
#include "foundation/MsgDlg.h"

namespace {
// A source and a target folder under the temporary folder, emptied and removed at the end.
struct TBenchFolders {
  std::wstring Src, Dst;
  TBenchFolders(const wchar_t* src, const wchar_t* dst) : Src(BenchTempPath(src)), Dst(BenchTempPath(dst)) {
    for (const auto* f : {&Src, &Dst}) {
      CreateDirectoryW(f->c_str(), nullptr);
      BenchClearFolder(*f);
    }
  }
  ~TBenchFolders() {
    for (const auto* f : {&Src, &Dst}) {
      BenchClearFolder(*f);
      RemoveDirectoryW(f->c_str());
    }
  }
};

// Copies the named files with the copy window; seconds, and the seconds spent in progress updates.
double RunForm(const std::wstring& src, const std::wstring& dst, const std::vector<std::wstring>& names,
               int64_t size, double& updates, bool copy = true) {
  if (copy) BenchClearFolder(dst);
  TCopyMoveForm form(nullptr);
  form.IsCopy = copy;
  form.SourceFolder = src;
  form.TargetFolder = dst;
  for (const auto& n : names) form.AddItem(n, L"", 1, FILE_ATTRIBUTE_ARCHIVE, 0, size);
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  form.Execute();
  QueryPerformanceCounter(&b);
  updates = form.UpdateSeconds;
  return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}
double RunCopyFileEx(const std::wstring& src, const std::wstring& dst, const std::vector<std::wstring>& names) {
  BenchClearFolder(dst);
  return BenchSeconds(
      [&] {
        for (const auto& n : names) CopyFileExW((src + n).c_str(), (dst + n).c_str(), nullptr, nullptr, nullptr, 0);
      },
      1);
}
void Compare(const char* what, const std::wstring& src, const std::wstring& dst, const std::vector<std::wstring>& names,
             int64_t size) {
  double best = 1e9, bestRef = 1e9, updates = 0, bestUpdates = 0;
  for (int i = 0; i < 3; ++i) {
    double t = RunForm(src, dst, names, size, updates);
    if (t < best) {
      best = t;
      bestUpdates = updates;
    }
    bestRef = std::min(bestRef, RunCopyFileEx(src, dst, names));
  }
  BenchReport(what, "s", best, "CopyFileExW", bestRef, "ratio", best / bestRef, "<= 1.05");
  std::printf("  of which progress window updates: %.3f s\n", bestUpdates);
}

using TClock = std::chrono::steady_clock;
double Ms(TClock::time_point a, TClock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// One whole job of one file as a caller pays it: the window made, the item added, the run, the
// window freed; and its steps.
struct TJobSteps {
  double Create = 0, Start = 0, Copy = 0, Finish = 0, Free = 0, Total = 0;
};
TJobSteps RunOneFileJob(const std::wstring& src, const std::wstring& dst, const std::wstring& name) {
  BenchClearFolder(dst);
  TJobSteps s;
  const auto t0 = TClock::now();
  auto form = std::make_unique<TCopyMoveForm>(nullptr);
  form->SourceFolder = src;
  form->TargetFolder = dst;
  form->AddItem(name, L"", 1, FILE_ATTRIBUTE_ARCHIVE, 0, 1);
  TClock::time_point first{}, last{};
  form->OnProgress = [&](TCopyMoveForm*) {
    last = TClock::now();
    if (first == TClock::time_point{}) first = last;
  };
  const auto t1 = TClock::now();
  form->Execute();
  const auto t2 = TClock::now();
  form.reset();
  const auto t3 = TClock::now();
  s.Create = Ms(t0, t1);
  s.Start = Ms(t1, first);   // to the file's start, before its first byte
  s.Copy = Ms(first, last);  // open, read, write
  s.Finish = Ms(last, t2);   // close, times, the end of the run, the window hidden
  s.Free = Ms(t2, t3);
  s.Total = Ms(t0, t3);
  return s;
}
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

VELMO_BENCH(copy_big) {
  TBenchFolders folders(L"velmo-copy-src\\", L"velmo-copy-dst\\");
  const std::wstring &src = folders.Src, &dst = folders.Dst;
  const int64_t size = 1LL << 30;
  BenchWriteBigFile(src + L"big.bin", size);
  Compare("copy one 1 GB file", src, dst, {L"big.bin"}, size);
}

// What a job costs besides its bytes: the window, the tree cache, the descriptions.
VELMO_BENCH(copy_one) {
  TBenchFolders folders(L"velmo-copy1-src\\", L"velmo-copy1-dst\\");
  const std::wstring &src = folders.Src, &dst = folders.Dst;
  BenchWriteBigFile(src + L"one.bin", 1);
  const int runs = 21;
  std::vector<TJobSteps> jobs;
  std::vector<double> ours, ref;
  RunOneFileJob(src, dst, L"one.bin");  // the first job of a process loads what later ones reuse
  for (int i = 0; i < runs; ++i) {
    jobs.push_back(RunOneFileJob(src, dst, L"one.bin"));
    ours.push_back(jobs.back().Total);
    ref.push_back(RunCopyFileEx(src, dst, {L"one.bin"}) * 1000);
  }
  const double med = Median(ours), medRef = Median(ref);
  BenchReport("copy one file of 1 byte (median of 21 jobs)", "ms", med, "CopyFileExW", medRef, "ratio", med / medRef,
              "the job's fixed cost: finished within 20 ms");
  auto step = [&](double TJobSteps::*field) {
    std::vector<double> v;
    for (const auto& j : jobs) v.push_back(j.*field);
    return Median(v);
  };
  std::printf("  steps (medians): window made %.2f, to the file's start %.2f, copy %.2f, finish %.2f, window freed %.2f ms\n",
              step(&TJobSteps::Create), step(&TJobSteps::Start), step(&TJobSteps::Copy), step(&TJobSteps::Finish),
              step(&TJobSteps::Free));
}

VELMO_BENCH(move_small) {
  TBenchFolders folders(L"velmo-moves-src\\", L"velmo-moves-dst\\");
  const std::wstring &src = folders.Src, &dst = folders.Dst;
  std::vector<std::wstring> names;
  for (int i = 0; i < 10000; ++i) {
    names.push_back(L"file" + std::to_wstring(i) + L".dat");
    HANDLE h = CreateFileW((src + names.back()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put;
    WriteFile(h, "moved", 5, &put, nullptr);
    CloseHandle(h);
  }
  // The window moves the files over, MoveFileExW moves them back: the same renames each way.
  double best = 1e9, bestRef = 1e9, updates = 0;
  for (int i = 0; i < 3; ++i) {
    best = std::min(best, RunForm(src, dst, names, 5, updates, false));
    bestRef = std::min(bestRef, BenchSeconds(
                                    [&] {
                                      for (const auto& n : names) MoveFileExW((dst + n).c_str(), (src + n).c_str(), 0);
                                    },
                                    1));
  }
  BenchReport("move 10,000 files within one drive", "s", best, "MoveFileExW", bestRef, "ratio", best / bestRef, "<= 1.2");
}

VELMO_BENCH(copy_small) {
  TBenchFolders folders(L"velmo-copys-src\\", L"velmo-copys-dst\\");
  const std::wstring &src = folders.Src, &dst = folders.Dst;
  std::vector<std::wstring> names;
  std::string data(4096, 'q');
  for (int i = 0; i < 10000; ++i) {
    names.push_back(L"file" + std::to_wstring(i) + L".dat");
    HANDLE h = CreateFileW((src + names.back()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put;
    WriteFile(h, data.data(), 4096, &put, nullptr);
    CloseHandle(h);
  }
  Compare("copy 10,000 files of 4 KB", src, dst, names, 4096);
}
