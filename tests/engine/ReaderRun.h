#pragma once
// A reader run over an archive held in memory, extracting to C:\OUT, with what it reported:
// errors (and the names they named), the begun entries and each entry's end.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "archive/engine/zevBase.h"
#include "archive/engine/zevFileSys.h"
#include "engine/CodecTestData.h"

namespace readerrun {

struct TRun {
  std::vector<int> Errors;
  std::vector<std::wstring> ErrorNames;
  std::vector<std::wstring> Begun;
  std::map<std::wstring, bool> Ends;
  void Attach(TUnBase& r) {
    r.OnError = [this](TZipCommon*, const std::wstring& f, const std::wstring&, const std::wstring&, int code) {
      Errors.push_back(code);
      ErrorNames.push_back(f);
    };
    r.OnBegin = [this](TZipCommon*, const std::wstring& f, int, bool&) { Begun.push_back(f); };
    r.OnEnd = [this](TZipCommon*, const std::wstring& f, bool pass) { Ends[f] = pass; };
  }
  int CountOf(int code) const { return static_cast<int>(std::count(Errors.begin(), Errors.end(), code)); }
};

// type atNA keeps the reader's own archive type.
template <class R>
struct TReaderSetup {
  TMemFileSys Fs;
  R Reader{nullptr};
  TRun Run;
  TReaderSetup(const std::wstring& archive, const codectest::Bytes& data, TArcType type = atNA) {
    Fs.Put(archive, data);
    Reader.FileSys = &Fs;
    Reader.SetArchiveFile(archive);
    Reader.SetArcType(type == atNA ? Reader.ArcType() : type);
    Reader.SetExtractDir(L"C:\\OUT");
    Reader.FileSpec.Add(L"*.*");
    Run.Attach(Reader);
  }
  codectest::Bytes Out(const std::wstring& name) { return Fs.Get(L"C:\\OUT\\" + name); }
  bool Exists(const std::wstring& name) { return Fs.Find(L"C:\\OUT\\" + name) != nullptr; }
};

}  // namespace readerrun
