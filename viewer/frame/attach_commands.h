#pragma once
// The attachment commands of the message view frame: which message action
// keyword each command starts, the questions before deleting, and the
// hand-over of a list of parts to the sorting office's action with the
// values the action reads.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "platform/message_loop.h"

class TAttach;
class TMsgContent;
class TMailFolder;
class TMailMessageAction;
class TUser;

enum TVFAttachCommand : int {
  vfacOpen,
  vfacSave,
  vfacPrint,
  vfacDelete,
  vfacSaveToDir,
  vfacCheckVirus,
  vfacVerify,
  vfacResend,
  vfacDefaultAction,
  vfacNone
};

// The keyword of the action a command starts; raises Exception
// "Unexpected attach command: N" for a command that has none.
std::u16string AttachCommandKeyword(TVFAttachCommand Cmd);

// The question before deleting the parts (their display names); Parked says
// the message is parked, which makes the question a warning.
std::u16string AttachDeleteQuestion(const std::vector<TAttach *> &L, bool Parked);

// What a run of a command needs of the frame.
struct TVFAttachContext {
  TMsgContent *Content = nullptr;  // the shown message
  TUser *User = nullptr;           // the frame's account
  TMailFolder *Folder = nullptr;   // the frame's folder (else the account's Inbox)
  HWND Owner = 0;
  void *Frame = nullptr;
  bool DeletionAllowed = true;
  // A Yes/No question (true for Yes), and a warning whose default answer is No.
  std::function<bool(const std::u16string &)> Confirm;
  std::function<bool(const std::u16string &)> WarnDefaultNo;
  // Starts the prepared action; the default runs it on the task executor
  // without waiting, and the executor frees it.
  std::function<void(std::unique_ptr<TMailMessageAction>)> Start;
};

// Runs Cmd on the parts of L: asks before deleting, makes the keyword's
// action for the folder, fills in its values and starts it. The action takes
// L over when it starts; otherwise L is freed when DoFreeList. True when an
// action started.
bool ProcessAttachments(TVFAttachContext &Ctx, std::vector<TAttach *> *L, TVFAttachCommand Cmd, bool DoFreeList);
