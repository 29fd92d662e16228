#pragma once
// The editor's side of the requests that open a message editor: the new
// message of a TMsgEditorCall (composer/editor_calls.h) opened here, and a
// stored message reopened through its folder's "edit" action
// (TMsgEditOpenExisting). The handler of window message 3166 runs one and
// frees it.

#include <cstdint>
#include <memory>
#include <string>

#include "composer/editor_calls.h"

// Reopens the message at a position of a folder's base with a note shown.
class TMsgEditOpenExistingCall : public TMsgEditorCall {
public:
  TMsgEditOpenExistingCall(TMailFolder *F, std::int32_t BaseIndex, const std::u16string &ShowMessage);
  // Runs the folder's "edit" action on the stored message; nothing (nullptr) when none is found.
  TMsgEditor *Execute() override;
  std::int32_t BaseIndex() const { return fMsgBaseIndex; }
  const std::u16string &ShowMessage() const { return fShowMessage; }

private:
  std::u16string fShowMessage;
  std::int32_t fMsgBaseIndex = -1;
};

// The handler of window message 3166: runs the request and frees it.
void RunMsgEditorCall(std::unique_ptr<TMsgEditorCall> Call);
// The same for the message makers' request to reopen a stored message.
struct TMsgEditOpenExisting;
void RunMsgEditOpenExisting(std::unique_ptr<TMsgEditOpenExisting> Request);
