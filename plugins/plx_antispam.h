#pragma once
// What the anti-spam plug-ins do for incoming mail: the message they may
// read through the data callback while a call lasts, the combined score of
// every scoring plug-in, and the store hook that deletes a message or moves
// it to the account's junk folder by that score.

#include <cstdint>
#include <vector>

#include "config/pref_plugin_pages.h"
#include "filters/engine/pop_store_hooks.h"
#include "foundation/data_container.h"

// A message registered in the identifier table of data providers, which
// the plug-ins' data callback (GetDataByObjectID) reads, while the object
// lives: released by the destructor, also after an exception.
class TPLXMessageRegistration {
public:
  explicit TPLXMessageRegistration(TDataProvider &AMessage) : fMessage(AMessage), fId(AMessage.GetObjectID()) {}
  ~TPLXMessageRegistration() { fMessage.ReleaseObjectID(fId); }
  TPLXMessageRegistration(const TPLXMessageRegistration &) = delete;
  TPLXMessageRegistration &operator=(const TPLXMessageRegistration &) = delete;
  std::int32_t Id() const { return fId; }

private:
  TDataProvider &fMessage;
  std::int32_t fId;
};

// The combined score of the answers by ScoreType (0 average, 1 maximum, 2
// minimum): answers above 100 count as 100, negative ones are ignored; -1
// when no answer counts.
int CombineSpamScores(const std::vector<std::int32_t> &Scores, int ScoreType);

// What a score does to a message under the settings.
enum class TSpamVerdict { Keep, Delete, Junk };
TSpamVerdict SpamVerdict(int Score, const TAntiSpamSettings &Settings);

// The store hook of the scoring plug-ins: runs after the anti-virus hook.
// Scoring calls the plug-ins on the store thread without a lock, so a
// scoring plug-in accepts concurrent calls.
class TAntiSpamPOPStoreHook : public TPOPStoreHook {
public:
  using TPOPStoreHook::TPOPStoreHook;
  static int Priority() { return 100; }
  // Applies while a plug-in of the list scores.
  static bool CanCreate(TUser *, TObject *);
  void BeforeFiltering(TUser *U, TPOPQueueMessage &Q, bool &DeleteMsg) override;
};

// Registers the hook class (the hooker's store-hook step at start-up).
void RegisterAntiSpamPOPStoreHook();
