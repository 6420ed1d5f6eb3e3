#pragma once
// TUnBh: lists, tests and extracts BH archives (stored, LZH, deflated and fused entries,
// enciphered ones with the traditional ZIP cipher). Portable.
#include "archive/engine/zevBase.h"

class TUnBh : public TUnBase {
 public:
  explicit TUnBh(TComponent* owner) : TUnBase(owner) {}
  bool CheckPassword(uint8_t* header) override;

 protected:
  void ExtractArchive(TStream32* archive) override;

 private:
  // The password of an entry of the old kind (no encryption header to test it against): the
  // current one, the first of Passwords, or the client's answer; empty when there is none.
  std::string OldEntryPassword();
  uint8_t FFlags = 0;
  uint32_t FCrc = 0;
  int32_t FDosTime = 0;
};
