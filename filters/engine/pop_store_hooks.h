#pragma once
// A fetched message waiting in a store thread's queue, and the list of store
// hooks the thread asks before the filters run. No hooks are installed by
// default, so the list lets every message through.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"

class TMailFolder;
class TUser;

class TPOPQueueMessage {
public:
  TPOPQueueMessage() = default;
  // Takes the stream.
  static std::unique_ptr<TPOPQueueMessage> CreateWithStreamW(std::unique_ptr<TStream> AStream,
                                                             const std::u16string &AFileNameW) {
    auto Q = std::make_unique<TPOPQueueMessage>();
    Q->fStream = std::move(AStream);
    Q->fFileNameW = AFileNameW;
    return Q;
  }
  TStream *GetStream() { return fStream.get(); }
  void ReleaseStream() { fStream.reset(); }
  // The queue's end marker: no stream and no file.
  bool IsEmpty() const { return !fStream && fFileNameW.empty(); }

  std::u16string fFileNameW;
  bool ForceRead = false;
  std::string ID;
  std::string DelCap, DelCmd;
  std::string ExchangeRK, ExchangeEI;
  std::string ReadId;
  TMailFolder *Folder = nullptr;
  bool NoProcess = false;
  bool DoDelete = false;
  bool DoOpen = false;
  std::int32_t FileSize = 0;
  std::u16string ExchangeFolder;

private:
  std::unique_ptr<TStream> fStream;
};

// A store hook: sets Delete to drop the message before it is filtered.
using TPOPStoreHook = std::function<void(TUser *Account, TPOPQueueMessage &Message, bool &Delete)>;

// The hooks that plug-ins register for the store threads.
std::vector<TPOPStoreHook> &POPStoreHooks();

class TPOPStoreHookList {
public:
  TPOPStoreHookList(TUser *AAccount, void *AStoreThread) : fAccount(AAccount), fThread(AStoreThread) {}
  // Runs each hook until one asks to delete the message.
  void BeforeFiltering(TUser *AAccount, TPOPQueueMessage &Message, bool &Delete) {
    Delete = false;
    for (const auto &H : POPStoreHooks()) {
      if (H) H(AAccount ? AAccount : fAccount, Message, Delete);
      if (Delete) return;
    }
  }

  TUser *Account() const { return fAccount; }
  void *StoreThread() const { return fThread; }

private:
  TUser *fAccount;
  void *fThread;
};
