#pragma once
// Saving the message being written through the program's save-as machinery:
// the composed message travels in an export action that the save-as hooker
// runs, which hands the message to the hooker as one record.

#include <cstdint>
#include <memory>
#include <string>

#include "filters/msgactions/message_actions.h"

class TMemoryStream;

class TMsgActionExportStream : public TUpdaterMsgAction {
public:
  TMsgActionExportStream();
  ~TMsgActionExportStream() override;
  const char *ClassName() const override { return "TMsgActionExportStream"; }
  int MessageCount() override { return 1; }
  bool Terminate() override {
    fStopped = true;
    return true;
  }
  // Delivers the message: the hooker's stream for a record with the From
  // address and Subject, copied whole; or the parsed message when the format
  // needs it. Nothing after a stop.
  void MainAction() override;

  // The composed message, its Subject and the address part of its From.
  std::unique_ptr<TMemoryStream> Message;
  std::u16string Subject;
  std::string FromAddress;
  bool Stopped() const { return fStopped; }

private:
  bool fStopped = false;
};
