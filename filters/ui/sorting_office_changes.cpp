/*
 * Turns edits made in the sorting office window into undoable change objects, which the factory
 * functions at the end create. A change acts through the window open at the moment it runs: it
 * looks up the instance, switches it to the change's account if another is shown, then finds its
 * filter by UID or position. Undo and redo return false when the window, the set or the filter is
 * not there. Adding and deleting share one pair of operations used in opposite directions, while
 * the toggles run the same step both ways.
 */
#include "filters/ui/sorting_office_changes.h"

#include <QCheckBox>
#include <QPointer>

#include <algorithm>

#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "filters/rules/message_filters.h"
#include "filters/ui/sorting_office.h"
#include "foundation/messages.h"
#include "model/account.h"
#include "model/account_filters.h"

namespace {


TFilterStorage *StoreOf(TUser *U) { return U ? AccountFilterStore(*U) : nullptr; }

// Goes through the loaded sets in ascending order of kind and returns the first hit, so a filter
// that is stored but listed in no set is not found.
TMessageFilter *FindInStore(TFilterStorage *DB, const std::u16string &UID) {
  if (!DB) return nullptr;
  for (int k = kFirstFilterSet; k <= kLastFilterSet; ++k)
    if (TMsgFilterList *s = DB->LoadedFilterSet(k))
      if (int i = s->IndexOfFilterByUID(UID); i >= 0) return s->GetFilter(i);
  return nullptr;
}

class TEditorChange : public TFilterChangeAction {
protected:
  // Looked up on each use instead of being kept, because the window may have been closed or
  // reopened since the change was logged; null means no window.
  static TActionEditor *E() { return TActionEditor::Instance(); }
};

class TAddFilterChange : public TEditorChange {
public:
  TAddFilterChange(TUser *AUser, int AFltListID, int APos, std::u16string AParentUID, std::u16string AText = {})
      : User(AUser), FltListID(AFltListID), Pos(APos), ParentUID(std::move(AParentUID)), Text(std::move(AText)) {}
  std::u16string DisplayName() override { return GetLngStringDef(3221, u"Create new filter"); }
  bool Undo() override { return Remove(); }
  bool Redo() override { return Add(); }

protected:
  // Switches the window to the change's account before fetching the set, since the node and
  // selection calls in Add work on what the window currently shows.
  TMsgFilterList *Set() {
    if (!E()) return nullptr;
    if (E()->LastUser != User) E()->SetUser(User);
    TFilterStorage *db = StoreOf(User);
    return db ? db->GetFilterSet(FltListID) : nullptr;
  }
  bool Remove() {
    TMsgFilterList *s = Set();
    if (!s || Pos < 0 || Pos >= s->Count()) return false;
    // The text has to be taken before the tree is removed, because Add rebuilds the filters from
    // it. An added filter fills it here at its first undo; a deleted one brings it from the
    // caller.
    if (Text.empty()) Text = WriteFilterClipboardText(s->GetFilter(Pos), s, u"", true);
    E()->RemoveFilterTree(s, Pos);
    return true;
  }
  bool Add() {
    TMsgFilterList *s = Set();
    TFilterStorage *db = StoreOf(User);
    if (!s || !db) return false;
    TMessageFilter f(User);
    // UpdateItem hands back the stored object and f ends with this call, so the later steps must
    // use own.
    auto *own = dynamic_cast<TMessageFilter *>(db->UpdateItem(&f));
    if (!own) return false;
    TMessageFilter *parent = ParentUID.empty() ? nullptr : FindInStore(db, ParentUID);
    // The parent counts only if it is in this very set. Otherwise the filter goes in at Pos,
    // clamped to the set: with 3 entries and Pos 5 it is inserted at 3, the end.
    if (parent && s->IndexOfFilter(parent) >= 0)
      s->AddSubFilter(parent, own, false);
    else
      s->InsertFilter(std::clamp(Pos, 0, s->Count()), own);
    // This first rebuild gives the new filter a tree node for FindNode below. Reading the text can
    // bring in sub-filters, hence the second write and rebuild.
    E()->WriteSet(s);
    E()->RebuildSet(s);
    // The reader gets a copy, so Text is still whole for the next run of Add.
    std::u16string t = Text;
    E()->ReadFilterTreeText(own, E()->FindNode(own->GetUID()), 0, t);
    E()->WriteFilter(own);
    E()->WriteSet(s);
    E()->RebuildSet(s);
    E()->SelectFilter(own->GetUID());
    return true;
  }

  TUser *User;
  int FltListID, Pos;
  std::u16string ParentUID, Text;
};

// The mirror of adding: undo puts the filter back from Text and redo removes it again.
class TDeleteFilterChange : public TAddFilterChange {
public:
  using TAddFilterChange::TAddFilterChange;
  std::u16string DisplayName() override { return GetLngStringDef(3226, u"Delete filter"); }
  bool Undo() override { return Add(); }
  bool Redo() override { return Remove(); }
};

class TFilterUIDChange : public TEditorChange {
public:
  TFilterUIDChange(TUser *AUser, int AFltListID, std::u16string AUID)
      : User(AUser), FltListID(AFltListID), UID(std::move(AUID)) {}

protected:
  bool SelectFilter() {
    if (!E()) return false;
    if (E()->LastUser != User) E()->SetUser(User);
    return E()->SelectFilter(UID);
  }
  TUser *User;
  int FltListID;
  std::u16string UID;
};

class TMoveUpDownChange : public TFilterUIDChange {
public:
  TMoveUpDownChange(TUser *AUser, int AFltListID, std::u16string AUID, int AMove)
      : TFilterUIDChange(AUser, AFltListID, std::move(AUID)), Move(AMove) {}
  std::u16string DisplayName() override { return u"Up/down move"; }
  bool Undo() override {
    if (!SelectFilter()) return false;
    // The opposite step takes the move back: a Move of -1 is undone with +1. The filter is
    // selected first because MoveUpDown is not told which filter to move.
    E()->MoveUpDown(-Move);
    return true;
  }
  bool Redo() override {
    if (!SelectFilter()) return false;
    E()->MoveUpDown(Move);
    return true;
  }

private:
  int Move;
};

class TFilterCheckChange : public TFilterUIDChange {
public:
  TFilterCheckChange(TUser *AUser, int AFltListID, std::u16string AUID, QCheckBox *ABox)
      : TFilterUIDChange(AUser, AFltListID, std::move(AUID)), CheckBox(ABox) {}
  std::u16string DisplayName() override { return GetLngStringDef(3224, u"Check toggled"); }
  bool Undo() override { return Toggle(); }
  bool Redo() override { return Toggle(); }

private:
  bool Toggle() {
    if (!SelectFilter() || !CheckBox) return false;
    E()->ToggleCheckBox(CheckBox);
    return true;
  }
  // Becomes null by itself when the box is destroyed, which makes Toggle fail instead of touching
  // a dead widget.
  QPointer<QCheckBox> CheckBox;
};

class TFilterBoolChange : public TFilterUIDChange {
public:
  TFilterBoolChange(TUser *AUser, int AFltListID, std::u16string AUID, int AIdx)
      : TFilterUIDChange(AUser, AFltListID, std::move(AUID)), Idx(AIdx) {}
  std::u16string DisplayName() override { return GetLngStringDef(3227, u"Flag change"); }
  bool Undo() override { return Toggle(); }
  bool Redo() override { return Toggle(); }

private:
  bool Toggle() {
    if (!SelectFilter()) return false;
    E()->ToggleBoolValue(E()->CurFilter, Idx);
    return true;
  }
  int Idx;
};

// Keeps both values, since the earlier choice cannot be worked out from the new one as it can for
// a toggle.
class TFilterRadioChange : public TFilterUIDChange {
public:
  TFilterRadioChange(TUser *AUser, int AFltListID, std::u16string AUID, int AOld, int AValue)
      : TFilterUIDChange(AUser, AFltListID, std::move(AUID)), OldValue(AOld), Value(AValue) {}
  std::u16string DisplayName() override { return GetLngStringDef(3223, u"Radio change"); }
  bool Undo() override { return Set(OldValue); }
  bool Redo() override { return Set(Value); }

private:
  bool Set(int V) {
    if (!SelectFilter()) return false;
    E()->SetSendType(V);
    return true;
  }
  int OldValue, Value;
};

class TFilterBodyChange : public TEditorChange {
public:
  TFilterBodyChange(TUser *AUser, std::u16string ACur, std::u16string AOrig, std::u16string AUID)
      : User(AUser), fCurFilter(std::move(ACur)), fOrigFilter(std::move(AOrig)), fUID(std::move(AUID)) {}
  std::u16string DisplayName() override { return GetLngStringDef(3222, u"Filter change"); }
  bool Undo() override { return Apply(fOrigFilter); }
  bool Redo() override { return Apply(fCurFilter); }

private:
  bool Apply(const std::u16string &Text) {
    if (!E()) return false;
    if (E()->LastUser != User) E()->SetUser(User);
    TMessageFilter *f = FindInStore(StoreOf(User), fUID);
    // Selecting comes before the text is replaced, so that ReloadFilter below shows this filter
    // and not the one selected before.
    if (!f || !E()->SelectFilter(fUID)) return false;
    int pos = 1;
    f->SetText(Text, pos);
    E()->WriteFilter(f);
    E()->ReloadFilter();
    // Set after the reload, so the flag ends up true whatever the reload does to it.
    E()->Modified = true;
    return true;
  }
  TUser *User;
  std::u16string fCurFilter, fOrigFilter, fUID;
};

}  // namespace

std::unique_ptr<TFilterChangeAction> NewAddFilterChange(TUser *U, int Kind, int Pos, const std::u16string &ParentUID) {
  return std::make_unique<TAddFilterChange>(U, Kind, Pos, ParentUID);
}
std::unique_ptr<TFilterChangeAction> NewDeleteFilterChange(TUser *U, int Kind, int Pos, const std::u16string &ParentUID,
                                                           const std::u16string &Text) {
  return std::make_unique<TDeleteFilterChange>(U, Kind, Pos, ParentUID, Text);
}
std::unique_ptr<TFilterChangeAction> NewMoveUpDownChange(TUser *U, int Kind, const std::u16string &UID, int Move) {
  return std::make_unique<TMoveUpDownChange>(U, Kind, UID, Move);
}
std::unique_ptr<TFilterChangeAction> NewFilterCheckChange(TUser *U, int Kind, const std::u16string &UID, QCheckBox *Box) {
  return std::make_unique<TFilterCheckChange>(U, Kind, UID, Box);
}
std::unique_ptr<TFilterChangeAction> NewFilterBoolChange(TUser *U, int Kind, const std::u16string &UID, int Idx) {
  return std::make_unique<TFilterBoolChange>(U, Kind, UID, Idx);
}
std::unique_ptr<TFilterChangeAction> NewFilterRadioChange(TUser *U, int Kind, const std::u16string &UID, int OldValue,
                                                          int Value) {
  return std::make_unique<TFilterRadioChange>(U, Kind, UID, OldValue, Value);
}
std::unique_ptr<TFilterChangeAction> NewFilterBodyChange(TUser *U, const std::u16string &Cur, const std::u16string &Orig,
                                                         const std::u16string &UID) {
  return std::make_unique<TFilterBodyChange>(U, Cur, Orig, UID);
}
