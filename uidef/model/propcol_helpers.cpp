/*
 * Reads and writes single properties of a collection by id. Colour, integer, text and boolean
 * values go through Assign, which finds the property and keeps the given client silent around the
 * setter. Font parts and selections are set directly and take no client.
 */
#include "uidef/model/propcol_helpers.h"

namespace {

TProperty *Find(TPropertyCollection *Col, std::uint32_t Id) { return FindPropertyIn(Col, Id); }

// Runs Assign with Client silent on the property for its duration.
template <class F>
void Assign(TPropertyCollection *Col, std::uint32_t Id, const TPropertyClientRef &Client, F &&Set) {
  TProperty *p = Find(Col, Id);
  if (!p) return;
  // A client that was already silent is left as it is: removing it afterwards would end a silence
  // that somebody else had started. Without a client nothing is silenced, and the setter runs just
  // the same.
  const bool silence = Client && !p->IsSilent(Client.get());
  if (silence) p->AddSilentClient(Client);
  Set(*p);
  if (silence) p->RemoveSilentClient(Client);
}

}  // namespace

void PropColEnableProps(TPropertyCollection *Col, const std::vector<std::uint32_t> &Ids, bool State) {
  if (Col) Col->EnableProperties(Ids, State);
}

void PropColShowProps(TPropertyCollection *Col, const std::vector<std::uint32_t> &Ids, bool Show) {
  if (Col) Col->ShowProperties(Ids, Show);
}

void PropColAssignColor(TPropertyCollection *Col, std::uint32_t Id, std::uint32_t Color,
                        const TPropertyClientRef &Client) {
  Assign(Col, Id, Client, [&](TProperty &P) { P.SetAsColor(Color); });
}

void PropColAssignInt(TPropertyCollection *Col, std::uint32_t Id, std::intptr_t Value,
                      const TPropertyClientRef &Client) {
  Assign(Col, Id, Client, [&](TProperty &P) { P.SetAsInteger(Value); });
}

void PropColAssignText(TPropertyCollection *Col, std::uint32_t Id, const std::u16string &Text,
                       const TPropertyClientRef &Client) {
  Assign(Col, Id, Client, [&](TProperty &P) { P.SetAsString(Text); });
}

void PropColAssignBool(TPropertyCollection *Col, std::uint32_t Id, bool Value, const TPropertyClientRef &Client) {
  Assign(Col, Id, Client, [&](TProperty &P) { P.SetAsBoolean(Value); });
}

void PropColAssignFontName(TPropertyCollection *Col, std::uint32_t Id, const std::u16string &Name) {
  if (TProperty *p = Find(Col, Id)) p->SetAsString(Name, kSidName);
}

void PropColAssignFontSize(TPropertyCollection *Col, std::uint32_t Id, int Size) {
  if (TProperty *p = Find(Col, Id)) p->SetAsInteger(Size, kSidSize);
}

std::u16string PropColGetText(TPropertyCollection *Col, std::uint32_t Id) {
  TProperty *p = Find(Col, Id);
  return p ? p->GetAsString() : std::u16string();
}

// Only a missing collection is handled here; the answer for an unknown id is left to the
// collection's own getter, as in the two functions below.
bool PropColGetBool(TPropertyCollection *Col, std::uint32_t Id) { return Col && Col->_GetPropBool(Id); }

std::intptr_t PropColGetInt(TPropertyCollection *Col, std::uint32_t Id) { return Col ? Col->_GetPropInt(Id) : 0; }

std::uint32_t PropColGetDWord(TPropertyCollection *Col, std::uint32_t Id) { return Col ? Col->_GetPropDword(Id) : 0; }

void PropColSelectValues(TPropertyCollection *Col, std::uint32_t Id, const std::vector<std::intptr_t> &Values) {
  // Values are only switched on. Nothing is cleared beforehand, so a caller that wants exactly
  // these values selected has to deselect the others itself.
  if (TProperty *p = Find(Col, Id))
    for (std::intptr_t v : Values) p->SetSelection(v, true);
}
