#pragma once
// The store hook that checks fetched messages before they are stored and
// filtered, while "CheckMail" is set. An infected message is moved to the
// quarantine folder or deleted, as the anti-virus action says.

#include <memory>
#include <vector>

#include "filters/engine/pop_store_hooks.h"
#include "plugins/antivirus/av_checkers.h"

class TMailFolder;

class TAVPOPStoreHook : public TPOPStoreHook {
public:
  // Takes duplicates of the configured checkers for the store thread.
  explicit TAVPOPStoreHook(TObject *ASession);
  ~TAVPOPStoreHook() override;
  static int Priority() { return 0; }
  static bool CanCreate(TUser *, TObject *);
  void BeforeFiltering(TUser *U, TPOPQueueMessage &Q, bool &DeleteMsg) override;

  std::vector<std::unique_ptr<TAVChecker>> AVList;
};

// The account's top-level folder "$QRNTN$", made when missing; its Trash
// when none can be had.
TMailFolder *AVQuarantineFolder(TUser *U);

// Whether the sender of the message in S may be told of a virus: not when
// the message is automatic itself (an Auto-Submitted other than "no", a
// Precedence of bulk, list or junk) or its return path is empty, since worm
// mail forges its senders and automatic mail must not be answered.
bool AVMayNotifySender(TStream &S);

// Registers the hook class with the store threads (once, at start-up).
void RegisterAVStoreHook();
