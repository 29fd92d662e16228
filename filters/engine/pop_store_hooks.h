#pragma once
// A fetched message waiting in a store thread's queue, and the store hooks
// that see it before it is stored and filtered. The plug-ins register their
// hook classes at start-up; each store thread makes a list of the hooks that
// apply to its account when it starts and runs every message through it.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/streams.h"
#include "platform/object.h"

class TMailFolder;
class TMsgContent;
class TUser;

// The file a message entry is to be read from (its own, or one a hook put in
// its place) is not there; the message is not stored.
class EMessageFileMissing : public Exception {
public:
  using Exception::Exception;
};

// One fetched message: a file (or, without a file name, a stream in memory)
// and what the store thread is to do with it. The entry owns its stream and,
// while DoDelete is set, its file. Folder and ExchangeFolder are borrowed.
class TPOPQueueMessage : public TObject {
public:
  // The stop marker of a store thread's queue: no file and no stream.
  TPOPQueueMessage();
  // An entry over a message file, deleted with the entry.
  static std::unique_ptr<TPOPQueueMessage> CreateW(const std::u16string &FNW);
  // As CreateW, taking an open stream over that file; without a file name
  // the stream is the message itself.
  static std::unique_ptr<TPOPQueueMessage> CreateWithStreamW(std::unique_ptr<TStream> AStream,
                                                             const std::u16string &AFileNameW);
  // Frees the stream, then deletes the file while DoDelete is set.
  ~TPOPQueueMessage() override;
  TPOPQueueMessage(const TPOPQueueMessage &) = delete;
  TPOPQueueMessage &operator=(const TPOPQueueMessage &) = delete;

  // The message stream, opened on first use over the file (read and write,
  // through the store's cipher); nullptr without a file or a stream. Raises
  // when the file cannot be opened (EMessageFileMissing when it does not
  // exist: it is never made empty).
  TStream *Stream();
  // The parsed message, loaded from Stream on first use for the account of
  // Folder; nullptr without a stream or when it is not a message.
  TMsgContent *Content();
  // Puts another file in place of the message file: the old file is
  // deleted, an open stream is opened again over the new one, and the new
  // file is deleted with the entry while DoDelete is set. Raises
  // EMessageFileMissing, changing nothing, when the new file does not exist.
  void ReplaceWithFileW(const std::u16string &AFileW);
  // Frees the stream; the file stays.
  void ReleaseStream();
  // True for the stop marker.
  bool IsEmpty() const { return !fFileStream && fFileNameW.empty(); }
  // Whether a stream is open now (Stream would not open one).
  bool HasStream() const { return fFileStream != nullptr; }

  std::u16string fFileNameW;
  bool ForceRead = false;
  std::string ID;
  std::string DelCap, DelCmd;
  std::string ExchangeRK, ExchangeEI;
  std::string ReadId;
  // The target folder; nullptr means the account's Inbox.
  TMailFolder *Folder = nullptr;
  // Stored without running the incoming filters.
  bool NoProcess = false;
  bool DoDelete = false;
  bool DoOpen = false;
  std::int32_t FileSize = 0;
  // The Exchange folder the message came from (Exchange accounts only), opaque here.
  TObject *ExchangeFolder = nullptr;

private:
  std::unique_ptr<TMsgContent> fContent;
  std::unique_ptr<TStream> fFileStream;
};

// A store hook: one object per store thread run, made from its registered
// class. A class hides Priority and CanCreate with its own; they are asked
// of the class before any hook of it exists.
class TPOPStoreHook : public TObject {
public:
  // ASession is the object that makes the hook (the store thread).
  explicit TPOPStoreHook(TObject *ASession) : fSession(ASession) {}
  // The place in the run order: lower runs first.
  static int Priority() { return 0; }
  // Whether the hook applies to the account and the object that makes it.
  static bool CanCreate(TUser *, TObject *) { return true; }
  // Sees or changes the message before it is stored and filtered; setting
  // DeleteMsg discards it and no later hook sees it.
  virtual void BeforeFiltering(TUser *, TPOPQueueMessage &, bool &) {}
  // After the filter stage of a stored message.
  virtual void AfterFiltering(TUser *, TPOPQueueMessage &) {}

protected:
  TObject *fSession;
};

// The class reference of a store hook: its class operations and its
// constructor. POPStoreHookClass<T>() makes the one of class T.
struct CPOPStoreHook {
  int (*Priority)() = nullptr;
  bool (*CanCreate)(TUser *, TObject *) = nullptr;
  std::unique_ptr<TPOPStoreHook> (*Create)(TObject *ASession) = nullptr;
};

template <class T>
CPOPStoreHook POPStoreHookClass() {
  static_assert(std::is_base_of_v<TPOPStoreHook, T>);
  return {&T::Priority, &T::CanCreate,
          [](TObject *ASession) -> std::unique_ptr<TPOPStoreHook> { return std::make_unique<T>(ASession); }};
}

// Appends a class to the process's registry; only during start-up, before
// any store thread runs (the registry is read without a lock afterwards).
void RegisterPOPStoreHook(const CPOPStoreHook &AClass);
// The registered classes in registration order.
const std::vector<CPOPStoreHook> &POPStoreHookClasses();
// Tests only: empties the registry, which the program never shrinks.
void ClearPOPStoreHooksForTest();

// The hooks of one store thread run: one of each registered class that
// applies to the account, in priority order (equal priorities in
// registration order). The list owns its hooks.
class TPOPStoreHookList {
public:
  TPOPStoreHookList(TUser *AUser, TObject *ASession);
  ~TPOPStoreHookList();
  TPOPStoreHookList(const TPOPStoreHookList &) = delete;
  TPOPStoreHookList &operator=(const TPOPStoreHookList &) = delete;

  // Runs the hooks in order until one sets DeleteMsg. A hook's exception
  // passes to the caller; the hooks after it do not run.
  void BeforeFiltering(TUser *U, TPOPQueueMessage &Q, bool &DeleteMsg);
  // Tells every hook in order that the message passed the filter stage.
  void AfterFiltering(TUser *U, TPOPQueueMessage &Q);
  // Frees the hooks from the last to the first.
  void Clear();
  std::size_t Count() const { return fHooks.size(); }
  TPOPStoreHook *Items(std::size_t I) const { return fHooks[I].get(); }

private:
  std::vector<std::unique_ptr<TPOPStoreHook>> fHooks;
};
