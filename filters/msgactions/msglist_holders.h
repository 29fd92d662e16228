#pragma once
// What the message actions need of the message lists and the preview cache:
// telling the open message-list frames that a message's content is there,
// the text selection of a frame's message view, storing a preview text, and
// the changers that tell the lists what an action changed in a base.
// The message-list subsystem sets its implementation when it initialises;
// until then nobody listens.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/content_loader.h"
#include "model/msglist_changers.h"

class TMailFolder;

// Why the lists of a folder are made again.
enum THolderRefreshType { hrtStartup, hrtRoutine, hrtMajorChange, hrtInvalidate };

class IMsgListHolders {
public:
  virtual ~IMsgListHolders() = default;
  // The content of (folder, base UID) is available through Request.
  virtual void ContentAvailable(TMailFolder *Folder, std::uint32_t BaseUID,
                                const std::function<std::unique_ptr<TMsgContent>(TMsgLoadOptions)> &Request) = 0;
  // The current text selection of the message view of a message-list frame
  // (with one use taken for the caller), nullptr when it has no view.
  virtual TMsgTextSelection *ViewSelection(void *Frame) = 0;
  // Keeps a preview text under its 64-bit hash.
  virtual void AddPreviewText(const std::u16string &Text, std::uint64_t Hash) = 0;
  // Takes a changer and applies it to every list on the main thread (holding
  // adds of one folder back to merge them); without lists it is dropped.
  virtual void BroadcastChange(std::unique_ptr<TMsgListChanger> C) { (void)C; }
  // Makes the open lists of Folder again (after the base changed under them).
  virtual void RefreshFolder(TMailFolder *Folder, THolderRefreshType Kind) {
    (void)Folder;
    (void)Kind;
  }
};

// nullptr while no message list exists.
std::shared_ptr<IMsgListHolders> GetMsgListHolders();
void SetMsgListHolders(std::shared_ptr<IMsgListHolders> Holders);
