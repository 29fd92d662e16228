#pragma once
// Folders of a benchmark's account whose bases are files of the encrypted
// store in a folder of the benchmark ("folder0.EPB" and on), read and
// written through the program's folder store.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/store_files.h"
#include "model/account.h"
#include "model/folder.h"
#include "msgbase/base_names.h"
#include "msgbase/unix_folder_store.h"
#include "platform/utf.h"

namespace bench {

struct TStoreFolders {
  TStoreFolders(const std::string &Dir, int Count) {
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    U.AfterConstruction();
    U.SetName(u"bench");
    for (int k = 0; k < Count; ++k) {
      Folders.push_back(std::make_unique<TMailFolder>());
      Folders.back()->User = &U;
      Files[Folders.back().get()] = Utf8ToUtf16(Dir + "/folder" + std::to_string(k) + ".EPB");
    }
    MsgBaseFileNameOfFolder() = [this](TMailFolder *F) { return Files.count(F) ? Files[F] : std::u16string(); };
    InstallUnixFolderStore();
  }
  std::vector<TMailFolder *> List() const {
    std::vector<TMailFolder *> out;
    for (const auto &F : Folders) out.push_back(F.get());
    return out;
  }
  TUser U;
  std::vector<std::unique_ptr<TMailFolder>> Folders;
  std::map<TMailFolder *, std::u16string> Files;
};

}  // namespace bench
