#pragma once
// Folders of a benchmark on real bases of the encrypted store: each folder's
// base file is the one Files names, and the standard message actions run at
// once on the calling thread (an action handed on by another too).

#include <cstdint>
#include <map>
#include <string>

#include "filters/msgactions/msg_action_registry.h"
#include "filters/msgactions/std_msg_actions.h"
#include "model/folder.h"
#include "msgbase/base_names.h"
#include "msgbase/unix_folder_store.h"

namespace bench {

inline void InstallBenchFolders(std::map<TMailFolder *, std::u16string> &Files) {
  MsgBaseFileNameOfFolder() = [&Files](TMailFolder *F) { return Files.count(F) ? Files[F] : std::u16string(); };
  InstallUnixFolderStore();
  InitMsgActions();
  RegisterMsgActions();
  StdActionRunner() = [](TMailMessageAction *X, std::uint32_t Flags) {
    X->MainAction();
    if (!(Flags & 2)) delete X;
  };
}

}  // namespace bench
