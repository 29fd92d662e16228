/*
 * Keeps the visible rows of a key tree as one flat list: keys at level 0, user IDs at 1 and
 * signatures at 2. Fill builds it from the key list, and Expand and Collapse insert or erase the
 * rows right below a parent, moving the caret along. Rows hold plain pointers to items the key
 * list owns, so Fill must run again when items are removed elsewhere. Selected rows share one
 * level, which PgpKeyCommandsFor combines with the caret's key to choose the commands.
 */
#include "security/openpgp/engine/pgp_key_rows.h"

#include <algorithm>

namespace {

// Climbs the Parent links that Fill sets. A null item or a missing link gives null.
TpgpKey *KeyOf(TpgpItem *Item) {
  if (auto *k = dynamic_cast<TpgpKey *>(Item)) return k;
  if (auto *u = dynamic_cast<TpgpUid *>(Item)) return u->Parent;
  if (auto *s = dynamic_cast<TpgpSig *>(Item)) return s->Parent ? s->Parent->Parent : nullptr;
  return nullptr;
}

// The only entry of a list is both first and last. Connectors chooses its line shapes by these
// marks.
template <class T>
void MarkEnds(std::vector<std::unique_ptr<T>> &List) {
  for (std::size_t i = 0; i < List.size(); ++i) {
    List[i]->First = i == 0;
    List[i]->Last = i + 1 == List.size();
  }
}

// Any one of these bits keeps a key from becoming the default key.
constexpr std::uint8_t kUnusableKey = PgpTrustRevoked | PgpTrustDisabled | PgpTrustExpired;

}  // namespace

// The secret side's user IDs serve only when there are no public ones. The reference is to the
// key's own list, so changes reach the key.
std::vector<std::unique_ptr<TpgpUid>> &PgpShownUids(TpgpKey &Key) {
  return Key.PubUids.empty() ? Key.SecUids : Key.PubUids;
}

void TPgpKeyRows::Fill(TpgpKeyList &Keys, const TPgpKeyListState *Restore) {
  Rows.clear();
  MarkEnds(Keys);
  for (auto &k : Keys) {
    auto &uids = PgpShownUids(*k);
    MarkEnds(uids);
    for (auto &u : uids) {
      // The links are set anew on each fill, as KeyOf and DeleteSelected depend on them.
      u->Parent = k.get();
      MarkEnds(u->Sigs);
      for (auto &s : u->Sigs) s->Parent = u.get();
      u->HasItems = !u->Sigs.empty();
    }
    k->HasItems = !uids.empty();
    // Keys start closed because only their own rows are added here. A user ID keeps its mark,
    // which InsertChildren honours when the key opens.
    k->Expanded = false;
    Rows.push_back({k.get(), 0, false});
  }
  Caret = Rows.empty() ? -1 : 0;
  Top = 0;
  if (!Restore) return;
  // Count() grows while keys expand. The inserted rows are no keys, so the cast passes over them.
  for (int r = 0; r < Count(); ++r) {
    auto *k = dynamic_cast<TpgpKey *>(Rows[static_cast<std::size_t>(r)].Item);
    if (k && std::find(Restore->ExpandedKeys.begin(), Restore->ExpandedKeys.end(), k->id) !=
                 Restore->ExpandedKeys.end())
      Expand(r);
  }
  // Comes after the expanding, since the saved caret counts the opened rows too.
  if (Restore->Caret >= 0 && Restore->Caret < Count()) {
    Caret = Restore->Caret;
    SelectOnly(Caret);
    SelectionLevel = std::min(Rows[static_cast<std::size_t>(Caret)].Level, MaxSelectionLevel);
  }
  // The inner max keeps the upper limit at 0 for an empty list.
  Top = std::clamp(Restore->Top, 0, std::max(0, Count() - 1));
}

TPgpKeyListState TPgpKeyRows::State() const {
  TPgpKeyListState s;
  // Keys are remembered by ID, not by pointer, so the state can be applied to a newly loaded list.
  for (const auto &r : Rows)
    if (r.Level == 0 && r.Item->Expanded) s.ExpandedKeys.push_back(static_cast<TpgpKey *>(r.Item)->id);
  s.Caret = Caret;
  s.Top = Top;
  return s;
}

void TPgpKeyRows::InsertChildren(int Row) {
  // This reference is valid only until the insert below, which is why the children are collected
  // first.
  TPgpKeyRow &row = Rows[static_cast<std::size_t>(Row)];
  std::vector<TPgpKeyRow> kids;
  if (row.Level == 0) {
    for (auto &u : PgpShownUids(*static_cast<TpgpKey *>(row.Item))) {
      kids.push_back({u.get(), 1, false});
      if (u->Expanded)
        for (auto &s : u->Sigs) kids.push_back({s.get(), 2, false});
    }
  } else if (row.Level == 1) {
    for (auto &s : static_cast<TpgpUid *>(row.Item)->Sigs) kids.push_back({s.get(), 2, false});
  }
  Rows.insert(Rows.begin() + Row + 1, kids.begin(), kids.end());
  // With the caret at 5, opening row 2 with 3 children moves it to 8, on the same item.
  if (Caret > Row) Caret += static_cast<int>(kids.size());
}

void TPgpKeyRows::Expand(int Row) {
  if (Row < 0 || Row >= Count()) return;
  TpgpItem *item = Rows[static_cast<std::size_t>(Row)].Item;
  // An item already open must not get its children a second time.
  if (!item->HasItems || item->Expanded) return;
  item->Expanded = true;
  InsertChildren(Row);
}

void TPgpKeyRows::Collapse(int Row) {
  if (Row < 0 || Row >= Count()) return;
  TPgpKeyRow &row = Rows[static_cast<std::size_t>(Row)];
  if (!row.Item->Expanded) return;
  row.Item->Expanded = false;
  int end = Row + 1;
  while (end < Count() && Rows[static_cast<std::size_t>(end)].Level > row.Level) ++end;
  // A caret among the removed rows goes to the parent. One further down moves up: for row 2 and
  // end 6, three rows vanish and a caret at 8 becomes 5.
  if (Caret > Row && Caret < end) Caret = Row;
  else if (Caret >= end) Caret -= end - Row - 1;
  Rows.erase(Rows.begin() + Row + 1, Rows.begin() + end);
}

void TPgpKeyRows::ToggleExpanded(int Row) {
  if (Row < 0 || Row >= Count()) return;
  if (Rows[static_cast<std::size_t>(Row)].Item->Expanded) Collapse(Row);
  else Expand(Row);
}

std::vector<TPgpRowGlyph> TPgpKeyRows::Connectors(int Row) const {
  std::vector<TPgpRowGlyph> glyphs;
  if (Row < 0 || Row >= Count()) return glyphs;
  const TPgpKeyRow &row = Rows[static_cast<std::size_t>(Row)];
  // The ancestors, found upwards: the nearest row of each lower level.
  int want = row.Level - 1;
  for (int r = Row - 1; r >= 0 && want >= 0; --r) {
    const TPgpKeyRow &a = Rows[static_cast<std::size_t>(r)];
    if (a.Level != want) continue;
    // An ancestor with later siblings needs its line continued through this row. They are found
    // from the inside out, so inserting at the front puts the outermost first.
    if (!a.Item->Last) glyphs.insert(glyphs.begin(), {9, want});
    --want;
  }
  const TpgpItem &it = *row.Item;
  // 0 is a middle entry, 1 the last, 2 the first key, and 10 or 11 a sole key, closed or open.
  // Children add 3 when closed and 6 when open: a last, open user ID gets 1 + 6 = 7.
  int index = it.Last ? 1 : 0;
  if (row.Level == 0 && it.First) index = it.Last ? (it.Expanded ? 11 : 10) : 2;
  if (it.HasItems && index < 10) index += it.Expanded ? 6 : 3;
  glyphs.push_back({index, row.Level});
  return glyphs;
}

// A single selected row sets the level. With several, the level stands and rows of other levels
// are deselected.
void TPgpKeyRows::UpdateSelectionLevel() {
  const std::vector<int> sel = SelectedRows();
  if (sel.size() == 1) SelectionLevel = std::min(Rows[static_cast<std::size_t>(sel[0])].Level, MaxSelectionLevel);
  for (auto &r : Rows)
    if (r.Selected && r.Level != SelectionLevel) r.Selected = false;
}

// A row out of range clears the selection and leaves the caret. SelectionLevel is left to the
// caller.
void TPgpKeyRows::SelectOnly(int Row) {
  for (int r = 0; r < Count(); ++r) Rows[static_cast<std::size_t>(r)].Selected = r == Row;
  if (Row >= 0 && Row < Count()) Caret = Row;
}

void TPgpKeyRows::SelectAllKeys() {
  // Coming from a deeper level, the caret first moves to row 0, which is always a key.
  if (SelectionLevel != 0 && !Rows.empty()) {
    SelectOnly(0);
    UpdateSelectionLevel();
  }
  for (auto &r : Rows) r.Selected = r.Level == 0;
  SelectionLevel = 0;
}

std::vector<int> TPgpKeyRows::SelectedRows() const {
  std::vector<int> out;
  for (int r = 0; r < Count(); ++r)
    if (Rows[static_cast<std::size_t>(r)].Selected) out.push_back(r);
  return out;
}

std::vector<TpgpItem *> TPgpKeyRows::SelectedItems() const {
  std::vector<TpgpItem *> out;
  for (const auto &r : Rows)
    if (r.Selected && r.Level == SelectionLevel) out.push_back(r.Item);
  return out;
}

std::vector<TpgpKey *> TPgpKeyRows::SelectedKeys() const {
  std::vector<TpgpKey *> out;
  for (const auto &r : Rows)
    if (r.Selected && r.Level == 0) out.push_back(static_cast<TpgpKey *>(r.Item));
  return out;
}

TpgpKey *TPgpKeyRows::CaretKey() const {
  if (Caret < 0 || Caret >= Count()) return nullptr;
  return KeyOf(Rows[static_cast<std::size_t>(Caret)].Item);
}

int TPgpKeyRows::DeleteSelected(TpgpKeyList &Keys) {
  int removed = 0;
  // Goes from the bottom up, so removals do not shift the rows still to be visited.
  for (int r = Count() - 1; r >= 0; --r) {
    // A copy, because Collapse and the erase below change the vector.
    const TPgpKeyRow row = Rows[static_cast<std::size_t>(r)];
    if (!row.Selected || row.Level != SelectionLevel) continue;
    // Takes the children's rows out before their items are destroyed with the parent.
    Collapse(r);
    Rows.erase(Rows.begin() + r);
    if (row.Level == 0) {
      auto *k = static_cast<TpgpKey *>(row.Item);
      std::erase_if(Keys, [k](const auto &p) { return p.get() == k; });
    } else if (row.Level == 1) {
      auto *u = static_cast<TpgpUid *>(row.Item);
      // Read before the erasing, which destroys the user ID.
      auto *k = u->Parent;
      if (k) {
        std::erase_if(k->PubUids, [u](const auto &p) { return p.get() == u; });
        std::erase_if(k->SecUids, [u](const auto &p) { return p.get() == u; });
      }
    } else {
      auto *s = static_cast<TpgpSig *>(row.Item);
      if (s->Parent) std::erase_if(s->Parent->Sigs, [s](const auto &p) { return p.get() == s; });
    }
    ++removed;
  }
  // Becomes -1 when no row is left, as in an empty Fill.
  Caret = std::min(Caret, Count() - 1);
  return removed;
}

TPgpKeyCommands PgpKeyCommandsFor(const TPgpKeyRows &Rows, const TpgpKey *DefaultKey) {
  TPgpKeyCommands c;
  const bool level0 = Rows.SelectionLevel == 0;
  c.Copy = c.AddName = c.Export = c.Properties = level0;
  c.Sign = Rows.SelectionLevel <= 1;
  // The commands below concern a single key, so on deeper levels they keep their defaults.
  const TpgpKey *k = level0 ? Rows.CaretKey() : nullptr;
  if (!k) return c;
  const bool secret = k->F_sec != nullptr;
  // The default key must be able to sign, hence the secret part. The present default is not
  // offered again.
  c.SetDefault = secret && k != DefaultKey && (k->Trust & kUnusableKey) == 0;
  c.Enable = (k->Trust & PgpTrustDisabled) && !(k->Trust & PgpTrustRevoked);
  c.Disable = !secret && !(k->Trust & (PgpTrustDisabled | PgpTrustRevoked));
  // The default key has to be replaced by another before it can be revoked.
  c.Revoke = !(k->Trust & PgpTrustRevoked) && k != DefaultKey && secret && !k->revsig;
  return c;
}
