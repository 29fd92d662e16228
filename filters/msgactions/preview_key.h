#pragma once
// The key of a message's preview text, shared by "load.announce" and the
// message list's preview cache: the message's base index and folder, so that
// every message has a key of its own (with or without a Message-ID).

#include <cstdint>

#include "model/folder_registry.h"
#include "model/message_record.h"

inline std::int64_t PreviewKey(TMailMessage *M) { return M ? FolderMsgKey64(M->BaseIdx, M->Folder) : 0; }
