/*
 * Sends lines of a text store to the spelling centre and writes the returned results back as
 * spelling marks. A line travels with its index as ID, and because lines may be inserted or
 * deleted before the answer arrives, a log of these changes translates the ID into a present
 * index. One checker walks through the whole text in batches, the other handles edited lines
 * collected until the next idle step. An adapter puts either of them behind the interface of the
 * line store, and a static initializer installs the factory for it.
 */
#include "texteditor/spell/string_checkers.h"

#include <algorithm>

namespace spell {

TWMEStringChecker::TWMEStringChecker(TWTextStrings *AStrings) : fStrings(AStrings) {
  if (fStrings) OnGetLanguages = [s = fStrings] { return s->SpellerGetLngIDs(); };
  fChanges.reserve(4);
  InitSpellCentre(nullptr);
  SpellCentre()->AddRequester(this);
}

void TWMEStringChecker::LineInserted(int Index) { fChanges.push_back({true, Index}); }

void TWMEStringChecker::LineDeleted(int Index) { fChanges.push_back({false, Index}); }

void TWMEStringChecker::Cleared() { fChanges.clear(); }

// Replays the changes in the order they happened, since each index in the log refers to the text
// as it was at that moment. ID 5 becomes 6 after an insertion at 3; a deletion at 6 then gives -1,
// the sign that the line is gone.
int TWMEStringChecker::MapIndex(int ID) const {
  int index = ID;
  for (const TChange &c : fChanges) {
    if (c.Inserted) {
      if (index >= c.Index) ++index;
    } else if (index == c.Index) {
      return -1;
    } else if (index > c.Index) {
      --index;
    }
  }
  return index;
}

void TWMEStringChecker::GotString(int ID, const TWMESpellWords &Words) {
  if (fStopped || !fStrings) return;
  const int line = MapIndex(ID);
  // The range check also drops results for deleted lines, which arrive here as -1.
  if (line >= 0 && line < fStrings->Count()) fStrings->SetSpelling(line, Words);
}

void TWMEStringChecker::SendLine(int Index) {
  // The languages are asked here, on the main thread, before the spell thread needs them.
  HasLanguages();
  SpellCentre()->AddString(this, Index, fStrings->SpellerGetLngIDs(), fStrings->Get(Index));
}

// ---- The whole text ---------------------------------------------------------------------

TWMEAllTextChecker::TWMEAllTextChecker(TWTextStrings *AStrings) : TWMEStringChecker(AStrings) {}

void TWMEAllTextChecker::SetStopped(bool AFlag) {
  if (AFlag == fStopped) return;
  fChecked = 0;
  if (AFlag) {
    fStopped = true;
    return;
  }
  if (!fStrings || !fStrings->HasLanguages()) return;
  fStopped = false;
  fNextSet = 0;
  Idle();
}

void TWMEAllTextChecker::Idle() {
  // A bit left in fChecked means a line of the present batch is unanswered, and the next batch
  // waits for it.
  if (fStopped || fChecked != 0 || !fStrings) return;
  const int count = std::min(kBatch, fStrings->Count() - fNextSet);
  if (count <= 0) {
    fStopped = true;
    return;
  }
  fCurrentBase = fNextSet;
  fNextSet += count;
  // The mask is complete before the first line goes out, so an answer arriving during the sending
  // finds its bit. Three lines give 7, and the answer for the middle one leaves 5.
  for (int i = 0; i < count; ++i) fChecked |= std::uint64_t{1} << i;
  for (int i = 0; i < count; ++i) SendLine(fCurrentBase + i);
}

void TWMEAllTextChecker::GotString(int ID, const TWMESpellWords &Words) {
  TWMEStringChecker::GotString(ID, Words);
  // Uses the ID as sent, not the mapped line, so the answer for a deleted line still clears its
  // bit and the batch can end.
  const int bit = ID - fCurrentBase;
  if (bit >= 0 && bit < 40) fChecked &= ~(std::uint64_t{1} << bit);
}

void TWMEAllTextChecker::Cleared() {
  TWMEStringChecker::Cleared();
  SetStopped(true);
}

// ---- Edited lines ---------------------------------------------------------------------------

TWMEOnlineSpellchecker::TWMEOnlineSpellchecker(TWTextStrings *AStrings) : TWMEStringChecker(AStrings) {
  fToCheck.reserve(8);
  fChecking.reserve(8);
}

void TWMEOnlineSpellchecker::AddLine(int Index) {
  if (std::find(fToCheck.begin(), fToCheck.end(), Index) == fToCheck.end()) fToCheck.push_back(Index);
}

void TWMEOnlineSpellchecker::Idle() {
  if (fToCheck.empty() || !fStrings) return;
  // Nothing in flight: older moves no longer matter.
  if (!fChanges.empty() && fChecking.empty()) fChanges.clear();
  // While answers are outstanding the log must stay, and a line sent now would wrongly be moved by
  // it: after an insertion at 3, a new ID 7 would map to 8. The lines wait in fToCheck instead.
  if (!fChanges.empty()) return;
  try {
    for (int line : fToCheck) {
      if (line < 0 || line >= fStrings->Count()) continue;
      SendLine(line);
      fChecking.push_back(line);
    }
  } catch (...) {
    // The lines not yet sent are dropped.
  }
  fToCheck.clear();
}

void TWMEOnlineSpellchecker::GotString(int ID, const TWMESpellWords &Words) {
  if (fStopped || !fStrings) return;
  const int line = MapIndex(ID);
  // fChecking is kept in present line numbers, so the mapped line is what to look for. A result
  // without an entry there is ignored.
  auto at = std::find(fChecking.begin(), fChecking.end(), line);
  if (line >= 0 && at != fChecking.end()) {
    fChecking.erase(at);
    fStrings->SetSpelling(line, Words);
  }
  // With nothing in flight no ID is left to translate.
  if (fChecking.empty()) fChanges.clear();
}

void TWMEOnlineSpellchecker::LineInserted(int Index) {
  // Both lists move in step with the log, otherwise GotString would not find the mapped line in
  // fChecking.
  for (auto *list : {&fToCheck, &fChecking})
    for (int &i : *list)
      if (i >= Index) ++i;
  TWMEStringChecker::LineInserted(Index);
}

void TWMEOnlineSpellchecker::LineDeleted(int Index) {
  for (auto *list : {&fToCheck, &fChecking}) {
    // The deleted line has to go before the others move up. On deleting 4, the entry 5 becomes 4
    // and would be erased as well if the order were reversed.
    std::erase(*list, Index);
    for (int &i : *list)
      if (i > Index) --i;
  }
  TWMEStringChecker::LineDeleted(Index);
}

void TWMEOnlineSpellchecker::Cleared() {
  TWMEStringChecker::Cleared();
  fToCheck.clear();
  fChecking.clear();
}

}  // namespace spell

namespace {

// The store's slot for a checker: freeing it withdraws the requester through
// the centre, so that results still in flight are not delivered.
class TLineStoreChecker : public TWMEStringChecker {
public:
  TLineStoreChecker(TWTextStrings &Owner, bool WholeText) {
    if (WholeText)
      fReq = new spell::TWMEAllTextChecker(&Owner);
    else
      fReq = fOnline = new spell::TWMEOnlineSpellchecker(&Owner);
  }
  // The checker is handed to FreeSpellRequester and not deleted here, as the centre still knows
  // it.
  ~TLineStoreChecker() override {
    TWMESpellRequester *r = fReq;
    FreeSpellRequester(r);
  }
  void Start(int) override { fReq->SetStopped(false); }
  void AddLine(int Index) override {
    if (fOnline) fOnline->AddLine(Index);
  }
  void IdleStep() override { fReq->Idle(); }
  void LineInserted(int Index) override { fReq->LineInserted(Index); }
  void LineDeleted(int Index) override { fReq->LineDeleted(Index); }
  void SetLanguages(const std::vector<int> &LngIDs) override { fReq->SetLanguages(LngIDs); }

private:
  spell::TWMEStringChecker *fReq = nullptr;
  // Set only for the edited-lines checker, where it points to the same object as fReq. For a
  // whole-text checker it stays null and AddLine does nothing.
  spell::TWMEOnlineSpellchecker *fOnline = nullptr;
};

}  // namespace

void InstallSpellCheckers() {
  StringCheckerFactory() = [](TWTextStrings &Owner, bool WholeText) -> std::unique_ptr<TWMEStringChecker> {
    return std::make_unique<TLineStoreChecker>(Owner, WholeText);
  };
  // The centre is looked up at each call, so these functions can be installed before one exists;
  // until then they give empty answers.
  SpellLanguageServices().LngIndexes = [](const std::u16string &Text) {
    const TWMESpellCentre *centre = SpellCentre();
    return centre ? centre->GetLngIndexes(Text) : std::vector<int>{};
  };
  SpellLanguageServices().LngList = [](const std::vector<int> &IDs) {
    const TWMESpellCentre *centre = SpellCentre();
    return centre && !IDs.empty() ? centre->GetLngList(IDs) : std::u16string{};
  };
}

namespace {
// The line stores of every editor get the real checkers as the program starts.
const bool gCheckersInstalled = (InstallSpellCheckers(), true);
}  // namespace
