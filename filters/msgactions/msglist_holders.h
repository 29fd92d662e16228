#pragma once
// What the message actions need of the message lists and the preview cache:
// telling the open message-list frames that a message's content is there,
// the text selection of a frame's message view, and storing a preview text.
// The message-list subsystem sets its implementation when it initialises;
// until then nobody listens.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/content_loader.h"

class TMailFolder;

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
};

// nullptr while no message list exists.
std::shared_ptr<IMsgListHolders> GetMsgListHolders();
void SetMsgListHolders(std::shared_ptr<IMsgListHolders> Holders);
