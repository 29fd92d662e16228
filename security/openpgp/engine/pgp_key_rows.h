#pragma once
// The rows of the key lists (the key manager and the import dialog): keys,
// their user IDs and the user IDs' signatures as a three-level tree that is
// expanded and collapsed row by row, the connector glyphs of each row, the
// selection level that clicks move between, and which key commands the
// selection allows. The windows draw and click; the rules live here.

#include <cstdint>
#include <memory>
#include <vector>

#include "security/openpgp/engine/pgp_keyring.h"

struct TPgpKeyRow {
  TpgpItem *Item = nullptr;
  int Level = 0;  // 0 key, 1 user ID, 2 signature
  bool Selected = false;
};

// What a refill keeps: the expanded keys, the caret and the top row.
struct TPgpKeyListState {
  std::vector<T_PGPKEYID> ExpandedKeys;
  int Caret = -1;
  int Top = 0;
};

// A tree-line glyph of a row: its image index and its indentation column.
struct TPgpRowGlyph {
  int Index = 0;
  int Column = 0;
  bool operator==(const TPgpRowGlyph &) const = default;
};

// The user IDs a key row shows: the public ones, or the secret ones when it has none.
std::vector<std::unique_ptr<TpgpUid>> &PgpShownUids(TpgpKey &Key);

class TPgpKeyRows {
public:
  // 2 in the key manager; 0 in the import dialog (the selection stays on keys).
  explicit TPgpKeyRows(int MaxSelectionLevel) : MaxSelectionLevel(MaxSelectionLevel) {}

  // One row per key, first and last marked; with Restore, the remembered
  // keys expanded again and the caret and top row set back.
  void Fill(TpgpKeyList &Keys, const TPgpKeyListState *Restore);
  TPgpKeyListState State() const;
  void Clear() { Rows.clear(); }

  void Expand(int Row);
  void Collapse(int Row);
  void ToggleExpanded(int Row);

  // The vertical lines of the ancestors that have siblings below, then the row's own connector.
  std::vector<TPgpRowGlyph> Connectors(int Row) const;

  // After every click: with exactly one row selected the selection level
  // becomes its level (at most MaxSelectionLevel); selected rows of other
  // levels are deselected.
  void UpdateSelectionLevel();
  // Selects only the row (a right click on an unselected row, or a plain click).
  void SelectOnly(int Row);
  // "Select All": every key row, the selection moved to level 0 first.
  void SelectAllKeys();
  std::vector<int> SelectedRows() const;
  // The selected items at the selection level, in row order.
  std::vector<TpgpItem *> SelectedItems() const;
  std::vector<TpgpKey *> SelectedKeys() const;
  // The key of the caret row (the row's own key for user IDs and signatures), or null.
  TpgpKey *CaretKey() const;

  // Removes every selected row of the selection level with its object (a
  // key from Keys, a user ID from its key, a signature from its user ID),
  // from the last row up. The rows are to be filled again afterwards.
  int DeleteSelected(TpgpKeyList &Keys);

  int Count() const { return static_cast<int>(Rows.size()); }

  std::vector<TPgpKeyRow> Rows;
  int Caret = -1;
  int Top = 0;
  int SelectionLevel = 0;
  int MaxSelectionLevel = 0;

private:
  void InsertChildren(int Row);
};

// Which commands of the key manager the selection allows.
struct TPgpKeyCommands {
  bool Copy = false, Sign = false, SetDefault = false, AddName = false, Enable = false, Disable = false,
       Revoke = false, Export = false, Properties = false;
};
TPgpKeyCommands PgpKeyCommandsFor(const TPgpKeyRows &Rows, const TpgpKey *DefaultKey);
