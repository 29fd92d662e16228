#pragma once
// The spell checkers of a line store: requesters of the centre that send the
// store's lines to the spell thread and mark the misspelled words that come
// back. Lines move while results are on their way, so each checker logs the
// line insertions and deletions since it sent its requests and maps every
// result to the line's current index; results of deleted lines are dropped.
// The whole-text checker walks every line in batches of 32; the edited-lines
// checker sends the lines the store queues.

#include <cstdint>
#include <vector>

#include "texteditor/spell/spell_thread.h"
#include "texteditor/text_lines.h"

namespace spell {

class TWMEStringChecker : public TWMESpellRequester {
public:
  // Registers with the centre (made when missing); stopped until SetStopped(false).
  explicit TWMEStringChecker(TWTextStrings *AStrings);
  virtual void SetStopped(bool AFlag) { fStopped = AFlag; }
  virtual void LineInserted(int Index);
  virtual void LineDeleted(int Index);
  virtual void Cleared();
  void GotString(int ID, const TWMESpellWords &Words) override;
  bool Stopped() const { return fStopped; }

protected:
  struct TChange {
    bool Inserted;
    int Index;
  };
  // The index a line sent as ID has now; -1 when it was deleted.
  int MapIndex(int ID) const;
  // Sends line Index with its current text and the store's languages.
  void SendLine(int Index);

  TWTextStrings *fStrings;
  std::vector<TChange> fChanges;
  bool fStopped = true;
};

class TWMEAllTextChecker : public TWMEStringChecker {
public:
  static constexpr int kBatch = 32;
  explicit TWMEAllTextChecker(TWTextStrings *AStrings);
  void SetStopped(bool AFlag) override;
  void Idle() override;
  void GotString(int ID, const TWMESpellWords &Words) override;
  void Cleared() override;

private:
  int fNextSet = 0;
  int fCurrentBase = 0;
  std::uint64_t fChecked = 0;  // the lines of the batch in flight still waiting, bits 0..39
};

class TWMEOnlineSpellchecker : public TWMEStringChecker {
public:
  explicit TWMEOnlineSpellchecker(TWTextStrings *AStrings);
  // Queues a line unless it is queued already.
  void AddLine(int Index);
  void Idle() override;
  void GotString(int ID, const TWMESpellWords &Words) override;
  void LineInserted(int Index) override;
  void LineDeleted(int Index) override;
  void Cleared() override;
  int Outstanding() const { return static_cast<int>(fChecking.size()); }

private:
  std::vector<int> fToCheck;
  std::vector<int> fChecking;
};

}  // namespace spell

// Fills the line store's checker factory with these checkers.
void InstallSpellCheckers();
