#pragma once
// Filters made in one step by the windows that propose them (the filter
// creator, the inbox analyser): a few text conditions joined with AND, a
// move to a folder and a few marks, stored into one of the account's
// filter sets.

#include <cstdint>
#include <string>
#include <vector>

class TMailFolder;
class TMessageFilter;
class TUser;

enum TQuickConditionField { qcfSender, qcfSubject, qcfRecipient };
enum TQuickConditionMatch { qcmContains, qcmIs, qcmEndsWith };

struct TQuickCondition {
  TQuickConditionField Field = qcfSender;
  std::u16string Text;  // blank texts make no condition
  TQuickConditionMatch Match = qcmContains;
};

struct TQuickFilter {
  std::u16string Name;
  std::vector<TQuickCondition> Conditions;
  std::u16string MoveFolder;  // the folder's full searchable name; empty: no move
  bool MarkRead = false, Flag = false, Unflag = false, Park = false, Unpark = false;
  bool SetColour = false;
  std::uint32_t ColourGroup = 0;  // the colour group's identifier, with SetColour
};

// The text form of the filter (what the store keeps).
std::u16string QuickFilterText(const TQuickFilter &Q);
// Makes the active filter in the account's filter store and puts it into
// the set (1 incoming, 2 outgoing, 3 read, 4 replied): first when First,
// else last. Nullptr when the account has no filter store.
TMessageFilter *StoreQuickFilter(TUser &U, const TQuickFilter &Q, int Set, bool First);
// The folder at the path ("\A\B", below the account's root), made with the
// folders leading to it when missing. Existed tells whether it was there.
TMailFolder *FindOrMakeFolderPath(TUser &U, const std::u16string &APath, bool &Existed);
