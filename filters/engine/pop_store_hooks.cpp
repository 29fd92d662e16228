/*
 * Holds a process-wide registry of store hook classes and builds from it the hooks that run before
 * and after a queued message is filtered. The message lives in a file; its stream and its parsed
 * content are made on first use and kept. A hook may put another file in its place, which discards
 * both. Unless DoDelete is cleared, the file goes when the message object does.
 */
#include "filters/engine/pop_store_hooks.h"

#include <algorithm>

#include "config/store_files.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "model/content_loader.h"
#include "model/folder.h"

namespace {

// The window of the buffered stream over a message file.
constexpr std::int64_t kQueueStreamBuffer = 16384;

// The static is built on first call, so registration from another file's static initialiser does
// not depend on initialisation order.
std::vector<CPOPStoreHook> &Registry() {
  static std::vector<CPOPStoreHook> Classes;
  return Classes;
}

}  // namespace

TPOPQueueMessage::TPOPQueueMessage() = default;

std::unique_ptr<TPOPQueueMessage> TPOPQueueMessage::CreateW(const std::u16string &FNW) {
  auto Q = std::make_unique<TPOPQueueMessage>();
  Q->fFileNameW = FNW;
  Q->DoDelete = true;
  return Q;
}

// Stream() hands out the given stream without touching the file until it is released or replaced.
std::unique_ptr<TPOPQueueMessage> TPOPQueueMessage::CreateWithStreamW(std::unique_ptr<TStream> AStream,
                                                                      const std::u16string &AFileNameW) {
  auto Q = CreateW(AFileNameW);
  Q->fFileStream = std::move(AStream);
  return Q;
}

// The stream must be closed before the deletion, since Windows refuses to delete a file that is
// open without delete sharing.
TPOPQueueMessage::~TPOPQueueMessage() {
  fContent.reset();
  fFileStream.reset();
  if (DoDelete && !fFileNameW.empty()) FileDelete(fFileNameW);
}

// Returns null when there is neither a stream nor a name, and throws when the named file is gone.
// The object keeps ownership.
TStream *TPOPQueueMessage::Stream() {
  if (!fFileStream && !fFileNameW.empty()) {
    if (!IsExistingFile(fFileNameW))
      throw EMessageFileMissing(u"The message file \"" + fFileNameW + u"\" does not exist; the message is not stored");
    auto File = std::make_unique<TBufStream>(
        fFileNameW, foRead | foWrite | foAlways | foShareAllowRead | foShareAllowWrite, emAlways, kQueueStreamBuffer);
    fFileStream = WrapStoreStream(std::move(File));
  }
  return fFileStream.get();
}

TMsgContent *TPOPQueueMessage::Content() {
  if (!fContent) {
    TStream *S = Stream();
    if (!S) return nullptr;
    TMsgContentLoader Loader(0);
    Loader.User = Folder ? Folder->User : nullptr;
    // A hook may have moved the shared stream, so parsing starts from the beginning.
    S->SetPosition(0);
    fContent = Loader.LoadFromStream(S);
  }
  return fContent.get();
}

void TPOPQueueMessage::ReplaceWithFileW(const std::u16string &AFileW) {
  // Checked before the message's own file goes: a name of no file would
  // leave the entry with nothing to store.
  if (AFileW.empty() || !IsExistingFile(AFileW))
    throw EMessageFileMissing(u"The file \"" + AFileW +
                              u"\" a store hook gave in place of the message does not exist; the message is not stored "
                              u"and stays on the server");
  // Earlier stream and content pointers are dead after this call; the stream is reopened only if
  // it was open.
  const bool WasOpen = fFileStream != nullptr;
  fFileStream.reset();
  // The content read from the old file no longer tells of the message.
  fContent.reset();
  // A hook that edited the file in place passes the same name, and that file must survive.
  if (!fFileNameW.empty() && fFileNameW != AFileW) FileDelete(fFileNameW);
  fFileNameW = AFileW;
  if (WasOpen) Stream();
}

// Closes the file but keeps its name and any parsed content; the next Stream() opens it again.
void TPOPQueueMessage::ReleaseStream() { fFileStream.reset(); }

void RegisterPOPStoreHook(const CPOPStoreHook &AClass) { Registry().push_back(AClass); }

const std::vector<CPOPStoreHook> &POPStoreHookClasses() { return Registry(); }

void ClearPOPStoreHooksForTest() { Registry().clear(); }

TPOPStoreHookList::TPOPStoreHookList(TUser *AUser, TObject *ASession) {
  std::vector<int> Priorities;
  for (const CPOPStoreHook &C : Registry())
    if (C.CanCreate(AUser, ASession)) {
      fHooks.push_back(C.Create(ASession));
      Priorities.push_back(C.Priority());
    }
  // A stable sort: hooks of equal priority keep their registration order.
  std::vector<std::size_t> Order(fHooks.size());
  // Sorts positions and not the hooks, so Priorities stays aligned. Lower numbers run first: 5, 1,
  // 5 gives the order 1, 0, 2.
  for (std::size_t I = 0; I < Order.size(); ++I) Order[I] = I;
  std::stable_sort(Order.begin(), Order.end(),
                   [&](std::size_t A, std::size_t B) { return Priorities[A] < Priorities[B]; });
  std::vector<std::unique_ptr<TPOPStoreHook>> Sorted;
  Sorted.reserve(Order.size());
  for (std::size_t I : Order) Sorted.push_back(std::move(fHooks[I]));
  fHooks = std::move(Sorted);
}

TPOPStoreHookList::~TPOPStoreHookList() { Clear(); }

// The flag is cleared first, so a leftover value cannot end the round. Once a hook sets it, later
// hooks do not see the message.
void TPOPStoreHookList::BeforeFiltering(TUser *U, TPOPQueueMessage &Q, bool &DeleteMsg) {
  DeleteMsg = false;
  const std::size_t N = fHooks.size();
  for (std::size_t I = 0; I < N; ++I) {
    fHooks[I]->BeforeFiltering(U, Q, DeleteMsg);
    if (DeleteMsg) return;
  }
}

void TPOPStoreHookList::AfterFiltering(TUser *U, TPOPQueueMessage &Q) {
  const std::size_t N = fHooks.size();
  for (std::size_t I = 0; I < N; ++I) fHooks[I]->AfterFiltering(U, Q);
}

// Destroys the hooks last to first, an order that vector's clear() does not promise.
void TPOPStoreHookList::Clear() {
  while (!fHooks.empty()) fHooks.pop_back();
}
