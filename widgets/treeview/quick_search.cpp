/*
 * Finds rows in two ways over the same node walk, ForEachFrom: a search object asks its virtual
 * IsItemOK about each node, and the type-ahead builds a new matcher for each typed key. In both,
 * the walk callback reports a match through Stop, and a result above 0 is the node found. The
 * type-ahead adds a character to its stored text only once a match has taken the focus. Its reset
 * timer is run by the owner through OnTimer, which has to call TimerDue when the time is up.
 */
#include "widgets/treeview/quick_search.h"

#include "foundation/text_utils.h"

bool TXTQSearch::IsItemOK(TObject *, std::int32_t) { return true; }

void TXTQSearch::Check(TObject *, std::int32_t Node, TObject *Data, bool &Stop) { Stop = IsItemOK(Data, Node); }

std::int32_t TXTQSearch::Search(TXTVControl *AView) {
  View = AView;
  TXTVNodes *nodes = AView ? AView->Nodes() : nullptr;
  if (!nodes) return -1;
  const bool back = GetInt(xqsDirectionId) < 0;
  const std::int32_t found =
      nodes->ForEachFrom(nodes->SelectedItem(), back, GetBool(xqsFromNextId),
                         [this](TObject *Sender, std::int32_t Node, TObject *Data, bool &Stop) {
                           Check(Sender, Node, Data, Stop);
                         });
  if (found > 0) nodes->MoveTo(found);
  return found > 0 ? found : -1;
}

TXSearcher::TXSearcher(TXTVColumns *AColumns, const std::u16string &AText, std::int32_t AIdx)
    : C(AColumns), Idx(AIdx) {
  // While the base class is being constructed this call reaches TXSearcher's own PrepareText, so T
  // holds the text as typed. A subclass with its own preparation has to call it again in its
  // constructor.
  PrepareText(AText);
}

bool TXSearcher::CheckText(const std::u16string &AText) { return StartsTextW(AText, T); }

void TXSearcher::Search(TObject *, std::int32_t Node, bool &Stop, TObject *Data) {
  if (!C) return;
  std::u16string text;
  C->GetItemText(Node, Data, text, Idx);
  Stop = CheckText(text);
}

TXSubStringSearcher::TXSubStringSearcher(TXTVColumns *AColumns, const std::u16string &AText, std::int32_t AIdx)
    : TXSearcher(AColumns, AText, AIdx) {
  PrepareText(AText);
}

void TXSubStringSearcher::PrepareText(const std::u16string &AText) { T = UpperCaseW(AText); }

bool TXSubStringSearcher::CheckText(const std::u16string &AText) {
  return UpperCaseW(AText).find(T) != std::u16string::npos;
}

bool TXTTypeAhead::KeyPress(char16_t Ch) {
  TXTVNodes *nodes = fView.Nodes();
  TXTVColumns *columns = fView.Columns();
  // The typed text must not expire during the search; the timer starts again below if any text is
  // kept, also after a key that matched nothing.
  Timer(0);
  bool moved = false;
  if (nodes && columns) {
    const std::u16string candidate = fQSText + Ch;
    std::unique_ptr<TXSearcher> matcher;
    const std::int32_t idx = columns->GetIndex(0);
    if (SubStringQSearch)
      matcher = std::make_unique<TXSubStringSearcher>(columns, candidate, idx);
    else
      matcher = std::make_unique<TXSearcher>(columns, candidate, idx);
    auto walk = [&](TObject *Sender, std::int32_t Node, TObject *Data, bool &Stop) {
      matcher->Search(Sender, Node, Stop, Data);
      // The owner is asked about matching nodes only; clearing Stop sends the walk on.
      if (Stop && OnCheckFoundAvail) OnCheckFoundAvail(Sender, Node, Data, Stop);
    };
    // The walk begins at the focused node itself, so a longer text that still fits the current row
    // stays there.
    const std::int32_t first = nodes->ForEachFrom(nodes->SelectedItem(), false, false, walk);
    // A match that does not take the focus passes the walk on to the next
    // match, until it comes back to the first one.
    for (std::int32_t match = first; match > 0;) {
      // The match may sit under a collapsed parent and has to be made visible before it has a row
      // to select.
      nodes->SetVisible(match, true);
      const std::int32_t row = nodes->VisibleIndex(match);
      if (row >= 0) nodes->SelectItemInRow(row, xtssSelect, 0);
      if (nodes->SelectedItem() == match) {
        moved = true;
        fView.MakeFocusedVisible();
        fQSText = candidate;
        if (OnRepaintFocused) OnRepaintFocused();
        break;
      }
      match = nodes->ForEachFrom(match, false, true, walk);
      if (match == first) break;
    }
  }
  if (!fQSText.empty()) Timer(kResetInterval);
  return moved;
}

void TXTTypeAhead::Backspace() {
  if (!fQSText.empty()) fQSText.pop_back();
  Timer(0);
  if (!fQSText.empty()) Timer(kResetInterval);
}

void TXTTypeAhead::TimerDue() {
  Timer(0);
  fQSText.clear();
  if (OnRepaintFocused) OnRepaintFocused();
}
