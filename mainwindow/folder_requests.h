#pragma once
// The main window's requests (3071) from the command line and the POP3
// list synchronisation that are not about one window: check all accounts
// (4), folder processing from a text (36: "COMPRESS:PURGE;Account" runs the
// named operations on the folders of an account or of a root folder path),
// a text for the command-line queue (40), a warning (42), and the card-file
// submissions: one from the command line joins the submission queue (50) and
// the queue's head runs (51), and a scheduled check and send of chosen
// accounts (21, a TCheckSendActionMsg). Main thread.

#include <functional>
#include <string>
#include <vector>

#include "platform/message_loop.h"

class TCheckSendActionMsg;
class TMailFolder;
class TUser;

namespace mainreq {
inline constexpr WPARAM CheckAll = 4;
inline constexpr WPARAM FolderOps = 36;
inline constexpr WPARAM QueueCommand = 40;
inline constexpr WPARAM Warning = 42;
inline constexpr WPARAM AddCardFile = 50;
inline constexpr WPARAM RunCardFile = 51;
}  // namespace mainreq

// The folder operations of 36, by number: compress, purge, remove duplicates,
// clear the cache, empty.
enum TFolderOp : int { fopCompress = 0, fopPurge = 1, fopKillDupes = 2, fopClearCache = 3, fopEmpty = 4 };

// The operations a text selects (in order, each once) and its target (the
// last part); no operation when no keyword matched.
struct TFolderOpsText {
  std::vector<TFolderOp> Ops;
  std::u16string Target;
};
TFolderOpsText ParseFolderOps(const std::u16string &Text);
// The folders of the target: every folder of the account of that name
// (recursively), else the root account's folder of that path.
std::vector<TMailFolder *> FolderOpsTargets(const std::u16string &Target);

struct TFolderRequestActions {
  std::function<void()> CheckAll;
  // The "Processing Folders" run of the operations over the folders; returns when it ended.
  std::function<void(const std::vector<TMailFolder *> &, const std::vector<TFolderOp> &)> ProcessFolders;
  std::function<bool(const std::u16string &)> QueueCommand;
  std::function<void(const std::u16string &)> Warning = [](const std::u16string &) {};
  std::function<void(const TCheckSendActionMsg &)> CheckSendAccounts;
};
TFolderRequestActions &FolderRequestActions();

// Handles the requests above; false for every other message and code.
bool HandleFolderRequest(TWindowMessage &M);
