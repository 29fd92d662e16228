#pragma once
// The change objects of the sorting office's undo log. Each names its filter
// by account, kind of set and UID (or position), so that it stays valid when
// the window switches accounts or rebuilds its tree; undoing and redoing go
// through the open window.

#include <memory>
#include <string>

#include "filters/ui/filter_changes.h"

class QCheckBox;
class TFilterStorage;
class TMessageFilter;
class TUser;

// A new filter at Pos of the set (below ParentUID when not empty).
std::unique_ptr<TFilterChangeAction> NewAddFilterChange(TUser *U, int Kind, int Pos, const std::u16string &ParentUID);
// A deleted filter; Text is its clipboard text with its sub-tree, without the header.
std::unique_ptr<TFilterChangeAction> NewDeleteFilterChange(TUser *U, int Kind, int Pos, const std::u16string &ParentUID,
                                                           const std::u16string &Text);
std::unique_ptr<TFilterChangeAction> NewMoveUpDownChange(TUser *U, int Kind, const std::u16string &UID, int Move);
std::unique_ptr<TFilterChangeAction> NewFilterCheckChange(TUser *U, int Kind, const std::u16string &UID, QCheckBox *Box);
std::unique_ptr<TFilterChangeAction> NewFilterBoolChange(TUser *U, int Kind, const std::u16string &UID, int Idx);
std::unique_ptr<TFilterChangeAction> NewFilterRadioChange(TUser *U, int Kind, const std::u16string &UID, int OldValue,
                                                          int Value);
// The filter's text form after and before an edit of its body.
std::unique_ptr<TFilterChangeAction> NewFilterBodyChange(TUser *U, const std::u16string &Cur, const std::u16string &Orig,
                                                         const std::u16string &UID);
