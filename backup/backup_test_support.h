#pragma once
// The message bases of a backup test's folders: each folder's base in a
// numbered folder of its own under the test's folder, made on first use.
// Workers ask for them from their own threads too.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "platform/utf.h"

class TMailFolder;

class TTestFolderBases {
public:
  explicit TTestFolderBases(std::string Dir) : fDir(std::move(Dir)) {}
  std::u16string Of(TMailFolder *F) {
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fBases.find(F);
    if (it == fBases.end()) {
      const std::string dir = fDir + "/" + std::to_string(fBases.size());
      std::filesystem::create_directories(dir);
      it = fBases.emplace(F, Utf8ToUtf16(dir + "/MESSAGES.EPB")).first;
    }
    return it->second;
  }

private:
  std::mutex fLock;
  std::map<TMailFolder *, std::u16string> fBases;
  std::string fDir;
};
