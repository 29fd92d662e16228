/*
 * Implements a typed command value that stores a setting, tells its listeners and lets rules take
 * it back. A setter checks the type and the Sid, saves FValue in FOldValue, stores the new value
 * and then decides whether NotifyChange runs. NotifyChange calls the property's own clients, then
 * the collection, then asks the rules; the first one that rejects puts FOldValue back and the
 * clients are told again. FOldValue therefore has to be saved before FValue is touched.
 * FUpdateCount is shared by BeginUpdate and NotifyChange, so a setting made inside a notification
 * is stored without a second round. Enabled, visible and selection range states travel through
 * NotifyState, where rules have no say.
 */
#include "uidef/model/properties.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/charsets.h"
#include "platform/utf.h"
#include "uidef/model/collections.h"

// The font block is held by a unique_ptr, so a copy must get a block of its own. Saving FValue
// into FOldValue relies on this: a later write to the live font leaves the saved one as it was.
TPropertyValue::TPropertyValue(const TPropertyValue &O)
    : Tag(O.Tag), B(O.B), I(O.I), WS(O.WS), SL(O.SL),
      Font(O.Font ? std::make_unique<TFontPropertyData>(*O.Font) : nullptr), Color(O.Color) {}

TPropertyValue &TPropertyValue::operator=(const TPropertyValue &O) {
  if (this == &O) return *this;
  Tag = O.Tag;
  B = O.B;
  I = O.I;
  WS = O.WS;
  SL = O.SL;
  // A source without a font also drops the target's block, so a restored value can return to
  // having no font at all.
  Font = O.Font ? std::make_unique<TFontPropertyData>(*O.Font) : nullptr;
  Color = O.Color;
  return *this;
}

namespace {

bool IsStyleSid(std::uint32_t Sid) {
  return Sid == kSidBold || Sid == kSidItalic || Sid == kSidUnderline || Sid == kSidStrikeOut;
}

// Unknown identifiers end up at StrikeOut through the default branch, so callers test IsStyleSid
// first.
std::uint8_t TFontPropertyData::*StyleField(std::uint32_t Sid) {
  switch (Sid) {
    case kSidBold: return &TFontPropertyData::Bold;
    case kSidItalic: return &TFontPropertyData::Italic;
    case kSidUnderline: return &TFontPropertyData::Underline;
    default: return &TFontPropertyData::StrikeOut;
  }
}

// Decimal with an optional sign; Complete tells whether the whole text was a number.
std::intptr_t ReadInteger(const std::u16string &S, bool &Complete) {
  std::size_t i = 0;
  bool neg = false;
  if (i < S.size() && (S[i] == u'-' || S[i] == u'+')) neg = S[i++] == u'-';
  const std::size_t digits = i;
  // The bound of 2^40 ends the loop long before v could overflow 64 bits. Digits left over after
  // that make the text incomplete.
  std::int64_t v = 0;
  while (i < S.size() && S[i] >= u'0' && S[i] <= u'9' && v < (std::int64_t(1) << 40)) v = v * 10 + (S[i++] - u'0');
  // At least one digit is needed and nothing may follow: "-" gives 0 and "12pt" gives 12, both
  // incomplete, while "+7" gives 7 and is complete.
  Complete = i > digits && i == S.size();
  return static_cast<std::intptr_t>(neg ? -v : v);
}

// Runs F for each client of a copy of the list (clients may unregister meanwhile).
template <class F> void EachClient(const std::vector<TPropertyClientRef> &Clients, F &&Fn) {
  const std::vector<TPropertyClientRef> copy = Clients;
  for (const TPropertyClientRef &c : copy) Fn(*c);
}

}  // namespace

TProperty::TProperty(TPropertyCollection *AParent, std::uint32_t AId) : FId(AId), FParent(AParent) {}

TProperty::~TProperty() {
  // Mirrors the condition in AttachSelectionList, so only an entry that was recorded there is
  // removed. FParent is a plain pointer and must still be usable while its properties are
  // destroyed.
  if (FSelectionList && FParent && FSelectionList->Parent() == FParent) FSelectionList->RemoveDependent(FParent->Id(), FId);
}

void TProperty::SetType(TPropertyType AType) {
  if (FType == ptUnknown) {
    FType = AType;
    FValue = TPropertyValue();
  } else if (FType != AType) {
    // Clearing before the type changes lets clients hear of the lost value while PropertyType
    // still gives the old type. Setting the same type again keeps the value.
    Clear(0);
    FType = AType;
  }
  // These flags are set directly, so giving a type makes the property enabled and visible without
  // a state notification.
  FEnabled = true;
  FVisible = true;
}

template <class F> void TProperty::ChangeValue(std::uint32_t Sid, bool Always, F &&Store) {
  // Every type keeps its previous value, so that a rejecting rule can put it back.
  FOldValue = FValue;
  const bool effective = Store();
  // Always bypasses the change mode: triggers and colours notify even under pcmSilent.
  if (Always)
    NotifyChange(Sid);
  else
    NotifyByMode(effective, Sid);
}

void TProperty::NotifyByMode(bool Effective, std::uint32_t Sid) {
  switch (FChangeMode) {
    case pcmSilent: return;
    case pcmForceChange:
    case pcmNeverChange: NotifyChange(Sid); return;
    case pcmNormal:
      if (Effective) NotifyChange(Sid);
      return;
  }
}

bool TProperty::IsSilent(const IPropertyClient *AClient) const {
  for (const TPropertyClientRef &c : FNotifyLocks)
    if (c.get() == AClient) return true;
  return false;
}

void TProperty::NotifyChange(std::uint32_t Sid) {
  // The counter is 1 during a normal round. It reaches 2 inside BeginUpdate or when a client sets
  // the property while being notified; then neither clients nor rules are called, and EndUpdate
  // does not make up for it.
  if (++FUpdateCount >= 2) {
    --FUpdateCount;
    return;
  }
  // Lowers the counter on each way out, including the return after a rejection and an exception
  // thrown by a client. A counter left raised would mute the property for good.
  struct TRestore {
    int &Count;
    ~TRestore() { --Count; }
  } restore{FUpdateCount};
  if (FClients)
    EachClient(*FClients, [&](IPropertyClient &c) {
      if (!IsSilent(&c)) c.PropertyValueChanged(*this, Sid);
    });
  if (FParent) FParent->NotifyValueChanged(*this, Sid);
  for (const std::shared_ptr<TPropertyRule> &rule : FRuleRefs) {
    // Rules are asked after the clients have seen the new value, so with 5 stored and 9 rejected a
    // client hears 9 and then 5. The first rejecting rule ends the loop.
    if (!rule || !rule->Rejects(FId)) continue;
    FValue = FOldValue;
    if (FClients) EachClient(*FClients, [&](IPropertyClient &c) { c.PropertyValueChanged(*this, Sid); });
    if (FParent) FParent->NotifyValueChanged(*this, Sid);
    return;
  }
}

void TProperty::NotifyState(int Kind) {
  // Without a client list of its own the property does not tell the collection either. The list
  // exists from the first registration on and stays, even empty, after the last client leaves.
  // Silent clients and FUpdateCount are not considered here.
  if (!FClients) return;
  EachClient(*FClients, [&](IPropertyClient &c) {
    if (auto *s = dynamic_cast<IPropertyStateClient *>(&c)) s->PropertyStateChanged(*this, Kind);
  });
  if (FParent) FParent->NotifyStateChanged(*this, Kind);
}

TFontPropertyData &TProperty::SafeFont() {
  if (!FValue.Font) FValue.Font = std::make_unique<TFontPropertyData>();
  return *FValue.Font;
}

void TProperty::SetAsBoolean(bool B, std::uint32_t Sid) {
  if (Sid == 0 && FType == ptBoolean) {
    ChangeValue(0, false, [&] {
      const bool eff = FValue.Tag == ptNull || FValue.B != B;
      FValue.Tag = ptBoolean;
      FValue.B = B;
      return eff;
    });
  } else if (FType == ptFont && IsStyleSid(Sid)) {
    TFontPropertyData &f = SafeFont();
    // Off is stored as 255 so that it differs from unset: setting false on a fresh font turns 0
    // into 255 and counts as a change. An unchanged byte returns before anything is saved or
    // notified.
    const std::uint8_t v = B ? 1 : 255;
    if (f.*StyleField(Sid) == v) return;
    FOldValue = FValue;
    f.*StyleField(Sid) = v;
    FValue.Tag = ptFont;
    NotifyChange(Sid);
  }
}

void TProperty::SetAsInteger(std::intptr_t I, std::uint32_t Sid) {
  if (Sid == kSidSize && FType == ptFont) {
    // The reference points into FValue.Font and stays valid while FOldValue is assigned, because
    // that assignment copies the block.
    TFontPropertyData &f = SafeFont();
    const bool changed = !f.Size || *f.Size != I;
    FOldValue = FValue;
    f.Size = static_cast<int>(I);
    FValue.Tag = ptFont;
    if (changed || FChangeMode == pcmForceChange || FChangeMode == pcmNeverChange) NotifyChange(Sid);
    return;
  }
  if (Sid != 0) return;
  switch (FType) {
    case ptInteger:
      ChangeValue(0, false, [&] {
        const bool eff = FValue.Tag == ptNull || FValue.I != I;
        FValue.Tag = ptInteger;
        FValue.I = I;
        return eff;
      });
      break;
    case ptSelect:
    // An integer given to a selection property selects that value. For ptSelect it replaces the
    // former one, for ptSelectMultiple it joins the others.
    case ptSelectMultiple: SetSelection(I, true); break;
    case ptTrigger: Trigger(I); break;
    default: break;
  }
}

void TProperty::Trigger(std::intptr_t Value) {
  if (FType != ptTrigger) return;
  ChangeValue(0, true, [&] {
    // Tagged as an integer so that GetAsInteger no longer takes the value for null and returns the
    // value last fired.
    FValue.Tag = ptInteger;
    FValue.I = Value;
    return true;
  });
}

void TProperty::SetAsString(const std::u16string &WS, std::uint32_t Sid) {
  if (Sid == 0) {
    switch (FType) {
      // The comparison is exact and case-sensitive, so "yes" or "true" in lower case stores false.
      case ptBoolean: SetAsBoolean(WS == u"True" || WS == u"T" || WS == u"Yes" || WS == u"Y"); break;
      case ptInteger: {
        bool complete = false;
        const std::intptr_t v = ReadInteger(WS, complete);
        // Text that is not a whole number passes the present value on: 42 stays 42 after "4x". A
        // null property becomes 0 and is no longer null, which counts as a change.
        SetAsInteger(complete ? v : (FValue.Tag == ptNull ? 0 : FValue.I));
        break;
      }
      case ptString:
        ChangeValue(0, false, [&] {
          const bool eff = FValue.Tag == ptNull || FValue.WS != WS;
          FValue.Tag = ptString;
          FValue.WS = WS;
          return eff;
        });
        break;
      default: break;
    }
    return;
  }
  if (FType != ptFont) return;
  if (Sid == kSidSize) {
    bool complete = false;
    // A size may carry a suffix, since completeness is not checked: "12pt" sets 12, and text
    // without leading digits sets 0.
    SetAsInteger(ReadInteger(WS, complete), kSidSize);
  } else if (Sid == kSidName) {
    // The name is kept in the legacy code page, so the comparison for a change is made on the
    // converted bytes.
    const std::string name = UnicodeToCodePage(WS, LegacyAnsiCodePage());
    TFontPropertyData &f = SafeFont();
    const bool changed = !f.Name || *f.Name != name;
    FOldValue = FValue;
    f.Name = name;
    FValue.Tag = ptFont;
    if (changed || FChangeMode == pcmForceChange || FChangeMode == pcmNeverChange) NotifyChange(Sid);
  }
}

void TProperty::SetAsColor(std::uint32_t C, std::uint32_t Sid) {
  if (FType != ptColor) return;
  // The Sid is only handed on to the clients; the colour stored is that of the whole value for
  // every Sid.
  ChangeValue(Sid, true, [&] {
    FValue.Tag = ptColor;
    FValue.Color = C;
    return true;
  });
}

void TProperty::SetSelection(std::intptr_t Value, bool State) {
  // For an integer property State plays no part: the value is stored even when State is false.
  if (FType == ptInteger) {
    SetAsInteger(Value);
    return;
  }
  if (FType != ptSelect && FType != ptSelectMultiple) return;
  ChangeValue(0, false, [&] {
    bool eff;
    if (FValue.Tag == ptNull) {
      FValue.Tag = FType;
      // Leaving null counts as a change in itself, so deselecting on a null property still gives
      // an empty, non-null selection and notifies in normal mode.
      FValue.SL.clear();
      eff = true;
    } else {
      eff = State != GetSelection(Value);
    }
    if (!eff) return false;
    if (State) {
      if (FType == ptSelect) FValue.SL.clear();
      if (std::find(FValue.SL.begin(), FValue.SL.end(), Value) == FValue.SL.end()) FValue.SL.push_back(Value);
    } else if (FType == ptSelectMultiple) {
      // Only a multiple selection loses the value: {3, 5} without 5 becomes {3}. Deselecting the
      // chosen value of a ptSelect keeps it, yet still records it as the last value and counts as
      // effective.
      FValue.SL.erase(std::remove(FValue.SL.begin(), FValue.SL.end(), Value), FValue.SL.end());
    }
    FLastSelectionValue = Value;
    return true;
  });
}

void TProperty::Clear(std::uint32_t Sid) {
  // Clear looks at the two forcing modes only, so pcmSilent does not hold back the notification
  // when a value was really removed.
  const bool forced = FChangeMode == pcmForceChange || FChangeMode == pcmNeverChange;
  if (Sid == 0) {
    FOldValue = FValue;
    const bool wasNull = FValue.Tag == ptNull;
    FValue = TPropertyValue();
    if (!wasNull || forced) NotifyChange(0);
    return;
  }
  if (FType != ptFont) return;
  bool removed = false;
  // The block itself stays after its last field is cleared, and so does the tag: IsNull(0) remains
  // false and an unset name reads as empty text.
  if (FValue.Font) {
    TFontPropertyData &f = *FValue.Font;
    FOldValue = FValue;
    if (Sid == kSidName) {
      removed = f.Name.has_value();
      f.Name.reset();
    } else if (Sid == kSidSize) {
      removed = f.Size.has_value();
      f.Size.reset();
    } else if (IsStyleSid(Sid)) {
      removed = f.*StyleField(Sid) != 0;
      f.*StyleField(Sid) = 0;
    }
  }
  if (removed || forced) NotifyChange(Sid);
}

bool TProperty::GetAsBoolean(std::uint32_t Sid) const {
  if (Sid == 0) return FType == ptBoolean && FValue.Tag != ptNull && FValue.B;
  // Both unset (0) and explicitly off (255) read as false; IsNull tells them apart.
  if (IsStyleSid(Sid)) return FValue.Font && (*FValue.Font).*StyleField(Sid) == 1;
  return false;
}

std::intptr_t TProperty::GetAsInteger(std::uint32_t Sid) const {
  if (Sid == 0) {
    switch (FType) {
      case ptInteger:
      case ptTrigger: return FValue.Tag == ptNull ? 0 : FValue.I;
      case ptSelect:
      case ptSelectMultiple: return FValue.SL.empty() ? -1 : FValue.SL.front();
      // Negative answers stand for reasons: -1 an empty selection, -2 a type without an integer,
      // -3 a style identifier, -4 any other one. An integer property may hold the same numbers, so
      // check the type first.
      default: return -2;
    }
  }
  if (Sid == kSidSize) return FValue.Font && FValue.Font->Size ? *FValue.Font->Size : 0;
  return IsStyleSid(Sid) ? -3 : -4;
}

std::u16string TProperty::GetAsString(std::uint32_t Sid) const {
  if (Sid == kSidName || Sid == kSidSize) {
    // Reached for each type without a font block, not just for fonts that were never set.
    if (!FValue.Font) return u"*invalid*";
    if (Sid == kSidName) return FValue.Font->Name ? CodePageToUnicode(*FValue.Font->Name, LegacyAnsiCodePage()) : u"";
    return FValue.Font->Size ? Utf8ToUtf16(std::to_string(*FValue.Font->Size)) : u"";
  }
  if (Sid != 0) return {};
  switch (FType) {
    case ptBoolean: return GetAsBoolean() ? u"T" : u"F";
    case ptInteger: return Utf8ToUtf16(std::to_string(GetAsInteger()));
    case ptString: return FValue.WS;
    default: return {};
  }
}

std::uint32_t TProperty::GetAsColor(std::uint32_t Sid) const { return Sid == 0 ? FValue.Color : kNoColor; }

bool TProperty::IsNull(std::uint32_t Sid) const {
  if (Sid == 0) return FValue.Tag == ptNull;
  if (Sid == kSidName) return !FValue.Font || !FValue.Font->Name;
  if (Sid == kSidSize) return !FValue.Font || !FValue.Font->Size;
  if (IsStyleSid(Sid)) return !FValue.Font || (*FValue.Font).*StyleField(Sid) == 0;
  return false;
}

bool TProperty::GetSelection(std::intptr_t Value) const {
  return std::find(FValue.SL.begin(), FValue.SL.end(), Value) != FValue.SL.end();
}

int TProperty::GetSelectionCount() const { return static_cast<int>(FValue.SL.size()); }

std::intptr_t TProperty::GetSelectionValue(int Index) const {
  if (Index < 0 || static_cast<std::size_t>(Index) >= FValue.SL.size())
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  return FValue.SL[static_cast<std::size_t>(Index)];
}

std::vector<std::intptr_t> TProperty::GetSelectionValues() const {
  // A single selection yields an empty list here even when a value is chosen; GetAsInteger reads
  // that one.
  return FType == ptSelectMultiple ? FValue.SL : std::vector<std::intptr_t>();
}

void TProperty::Enable(bool NewState) {
  if (FEnabled == NewState) return;
  FEnabled = NewState;
  NotifyState(kStateEnabled);
}

void TProperty::Show(bool Visible) {
  if (FVisible == Visible) return;
  FVisible = Visible;
  NotifyState(kStateVisible);
}

void TProperty::SetValueSelection(int SelStart, int SelLength) {
  FSelectionRange = TSelectionRange{SelStart, SelLength};
  NotifyState(kStateSelectionRange);
}

void TProperty::RegisterPropertyClient(const TPropertyClientRef &AClient) {
  if (!AClient) return;
  // Creating the list also opens the way for state notifications to the collection.
  if (!FClients) FClients.emplace();
  if (std::find(FClients->begin(), FClients->end(), AClient) == FClients->end()) FClients->push_back(AClient);
}

void TProperty::UnregisterPropertyClient(const TPropertyClientRef &AClient) {
  if (!FClients) return;
  auto it = std::find(FClients->begin(), FClients->end(), AClient);
  if (it != FClients->end()) FClients->erase(it);
}

void TProperty::AddSilentClient(const TPropertyClientRef &AClient) {
  if (AClient && !IsSilent(AClient.get())) FNotifyLocks.push_back(AClient);
}

void TProperty::RemoveSilentClient(const TPropertyClientRef &AClient) {
  auto it = std::find(FNotifyLocks.begin(), FNotifyLocks.end(), AClient);
  if (it != FNotifyLocks.end()) FNotifyLocks.erase(it);
  if (FNotifyLocks.empty()) FNotifyLocks.shrink_to_fit();
}

void TProperty::AttachSelectionList(const std::shared_ptr<TSelectionList> &SL) {
  if (SL == FSelectionList) return;
  // Only a list of the own collection records the property: a list shared
  // with the root finds its dependents in the root.
  const std::uint32_t coll = FParent ? FParent->Id() : 0;
  // The old list must let go before FSelectionList is overwritten, or it would keep a dependent
  // that no longer uses it. Passing null just detaches.
  if (FSelectionList && FSelectionList->Parent() == FParent) FSelectionList->RemoveDependent(coll, FId);
  FSelectionList = SL;
  if (SL && SL->Parent() == FParent) SL->AddDependent(coll, FId);
}

std::uint32_t TProperty::GetPropertyGroup(int Index) const {
  return Index >= 0 && static_cast<std::size_t>(Index) < FPropGroups.size() ? FPropGroups[static_cast<std::size_t>(Index)]
                                                                             : 0;
}

void TProperty::AddRuleRef(const std::shared_ptr<TPropertyRule> &Rule) {
  // The order of adding is the order in which NotifyChange asks, and a rule added twice is asked
  // once.
  if (Rule && std::find(FRuleRefs.begin(), FRuleRefs.end(), Rule) == FRuleRefs.end()) FRuleRefs.push_back(Rule);
}

// Offers typed text to the advanced clients, first the property's own, then the collection's,
// until one accepts or rejects. The text goes by reference, so an edit by a client that answers
// vaIgnore is seen by the next. Nothing is stored here.
TValueAction TProperty::AssignTextValue(std::u16string &NewValueText, std::uint32_t Sid) {
  auto ask = [&](const std::vector<TPropertyClientRef> &Clients) {
    for (const TPropertyClientRef &c : std::vector<TPropertyClientRef>(Clients))
      if (auto *a = dynamic_cast<IAdvancedPropertyClient *>(c.get())) {
        TValueAction action = vaIgnore;
        a->AssignTextValue(*this, Sid, NewValueText, action);
        if (action != vaIgnore) return action;
      }
    return vaIgnore;
  };
  if (FClients) {
    const TValueAction a = ask(*FClients);
    if (a != vaIgnore) return a;
  }
  return FParent ? ask(FParent->Clients()) : vaIgnore;
}

std::u16string TProperty::GetTextValue(std::uint32_t Sid) {
  auto first = [](const std::vector<TPropertyClientRef> &Clients) -> IAdvancedPropertyClient * {
    for (const TPropertyClientRef &c : Clients)
      if (auto *a = dynamic_cast<IAdvancedPropertyClient *>(c.get())) return a;
    return nullptr;
  };
  IAdvancedPropertyClient *a = FClients ? first(*FClients) : nullptr;
  if (!a && FParent) a = first(FParent->Clients());
  // GetAsString serves only when no advanced client exists; a client that leaves the text empty
  // still decides the result.
  if (!a) return GetAsString(Sid);
  std::u16string text;
  a->GetTextValue(*this, Sid, text);
  return text;
}

const std::shared_ptr<TGuiTag> &TProperty::SafeGuiTag() {
  if (!FGuiTag) FGuiTag = std::make_shared<TGuiTag>();
  return FGuiTag;
}

// Assigns the fields directly, so nobody is notified. Clients, silent clients, the selection list,
// the selection range and the update counter stay those of the target, while tag and rules are
// shared with the source.
void TProperty::CopyStateFrom(const TProperty &Source) {
  FType = Source.FType;
  FValue = Source.FValue;
  FOldValue = Source.FOldValue;
  FChangeMode = Source.FChangeMode;
  FEnabled = Source.FEnabled;
  FVisible = Source.FVisible;
  FGuiTag = Source.FGuiTag;
  FRuleRefs = Source.FRuleRefs;
  FPropGroups = Source.FPropGroups;
  FLastSelectionValue = Source.FLastSelectionValue;
}
