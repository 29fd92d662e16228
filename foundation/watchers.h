#pragma once
// Listener lists: TWatcherList calls change watchers with a change ID and the
// new and old values, newest watcher first, under one lock all watcher lists
// share (HashTablesLock); TNotificatorList calls plain notify callbacks in registration order
// under a lock of its own. Both hand out IDs by which a listener is removed.
// A listener may register or unregister listeners (itself included) while it
// is being called: a listener removed before its turn is not called, one added
// during a notification is first called by the next one, and none is called twice.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/locks.h"
#include "platform/object.h"

// A change watcher: (Sender, ChangeID, Value, OldValue).
using TWatchNotifyEvent = std::function<void(TObject *Sender, std::int32_t ChangeID, std::int32_t Value,
                                             std::int32_t OldValue)>;
// A plain notification callback taking the sender.
using TNotifyEvent = std::function<void(TObject *Sender)>;

struct TWatchItem {
  // Shared, so that a watcher removed while it runs stays alive until it returns.
  std::shared_ptr<const TWatchNotifyEvent> Event;
  std::int32_t ID = 0;
};

struct TNotificatorItem {
  std::int32_t ID = 0;
  std::shared_ptr<const TNotifyEvent> E;
};

class TWatcherList : public TObject {
public:
  TWatcherList();
  TWatcherList(const TWatcherList &) = delete;
  TWatcherList &operator=(const TWatcherList &) = delete;
  ~TWatcherList() override;

  // Adds a watcher; answers its ID (10, 11, ...).
  std::int32_t Register(TWatchNotifyEvent AEvent);
  // Removes the watcher with this ID, if any.
  void Unregister(std::int32_t ID);
  // Calls every watcher, newest first, with the arguments unchanged. A watcher
  // that raises is removed, its exception swallowed, and the walk goes on.
  void Notify(TObject *Sender, std::int32_t ChangeID, std::int32_t Value, std::int32_t OldValue);

  std::int32_t Count() const;
  // Entries the array holds before it grows (4, doubling when full).
  std::int32_t Capacity() const;

private:
  void RemoveAt(std::int32_t I);

  std::vector<TWatchItem> fItems;
  std::int32_t fCount = 0;
  std::int32_t fNextID = 10;
};

class TNotificatorList : public TObject {
public:
  TNotificatorList();
  TNotificatorList(const TNotificatorList &) = delete;
  TNotificatorList &operator=(const TNotificatorList &) = delete;
  ~TNotificatorList() override;

  // Adds a callback; answers its ID (1, 2, ...).
  std::int32_t Register(TNotifyEvent AEvent);
  // Removes the callback with this ID, if any.
  void Unregister(std::int32_t ID);
  // Calls every callback in registration order. An exception from a callback
  // ends the walk and reaches the caller.
  void Notify(TObject *Sender);

  std::int32_t Count() const;
  // Entries the array holds before it grows (4, doubling when full).
  std::int32_t Capacity() const;

private:
  mutable TPellamCriticalSection CS;
  std::vector<TNotificatorItem> fItems;
  std::int32_t fCount = 0;
  std::int32_t fNextID = 1;
};
