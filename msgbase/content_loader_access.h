#pragma once
// The content loader's view of a folder's TUnixMsgBase: the open base, its
// file name and the message with its index values.
// InstallContentLoaderAccess makes the loader read folders through it.

#include <memory>

#include "model/model_services.h"
#include "msgbase/unix_msg_base.h"

class TUnixStoredMessageBase : public TStoredMessageBase {
public:
  explicit TUnixStoredMessageBase(TMailFolder *Folder) : fMB(Folder) {}
  TMailFolder *Folder() override { return fMB.fFolder; }
  std::u16string FileName() override { return fMB.FFileName; }
  bool BeginRead() override { return fMB.BeginRead(); }
  void EndRead() override { fMB.EndRead(); }
  bool ReadMessage(std::int32_t Idx, TStoredMessageRead &Out) override;
  TUnixMsgBase &Base() { return fMB; }

private:
  TUnixMsgBase fMB;
};

// Sets the message base hook of the content loader.
void InstallContentLoaderAccess();
