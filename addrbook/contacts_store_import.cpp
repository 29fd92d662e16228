#include "addrbook/contacts_store_import.h"

#include <algorithm>
#include <cctype>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/wab_import.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

bool Same(const std::string &A, const char *B) { return LowerCaseAsciiA(A) == LowerCaseAsciiA(B); }

struct TWalker {
  TAddressItem &Item;
  std::string Node, Path;  // the current array node and its collection path
  std::vector<std::u16string> Labels;
  std::u16string Address, Type;
  bool HasAddress = false;

  bool Label(const char16_t *L) const {
    return std::any_of(Labels.begin(), Labels.end(), [&](const std::u16string &X) { return CompareTextW(X, L) == 0; });
  }
  void Flush() {
    if (HasAddress && (Type.empty() || CompareTextW(Type, u"SMTP") == 0)) {
      const int i = Item.AddEmail(Address);
      if (i >= 0 && Label(u"Preferred")) Item.SetMainEmailIndex(i);
    }
    Address.clear(), Type.clear(), HasAddress = false;
    Node.clear(), Path.clear(), Labels.clear();
  }
  void Text(const std::string &Leaf, const std::u16string &V) {
    const bool personal = Label(u"Personal");
    auto set = [&](int F) { Item.SetIdxAttr(F, V); };
    if (Same(Path, "NameCollection/Name")) {
      if (Same(Leaf, "FormattedName")) Item.SetName(V);
      else if (Same(Leaf, "Prefix") || Same(Leaf, "Title")) set(27);
      else if (Same(Leaf, "Generation")) set(28);
      else if (Same(Leaf, "FamilyName")) set(afield::LastName);
      else if (Same(Leaf, "GivenName")) set(afield::FirstName);
      else if (Same(Leaf, "MiddleName")) set(afield::MiddleName);
    } else if (Same(Path, "EmailAddressCollection/EmailAddress")) {
      if (Same(Leaf, "Address")) Address = V, HasAddress = true;
      else if (Same(Leaf, "Type")) Type = V;
    } else if (Same(Path, "PhysicalAddressCollection/PhysicalAddress")) {
      static const char *const kParts[] = {"Street", "Locality", "Region", "PostalCode", "Country"};
      for (int i = 0; i < 5; ++i)
        if (Same(Leaf, kParts[i])) set((personal ? 0 : 10) + i);
    } else if (Same(Path, "PhoneNumberCollection/PhoneNumber")) {
      if (!Same(Leaf, "Number")) return;
      if (Label(u"Voice")) set(personal ? 5 : 18);
      else if (Label(u"Mobile") || Label(u"Cellular") || Label(u"Car")) set(7);
      else if (Label(u"Pager")) set(20);
      else if (Label(u"Fax")) set(personal ? 6 : 19);
      else set(personal ? 5 : 18);
    } else if (Same(Path, "UrlCollection/Url")) {
      if (Same(Leaf, "Value")) set(personal ? 8 : 21);
    } else if (Same(Path, "PositionCollection/Position")) {
      if (Same(Leaf, "Organization") || Same(Leaf, "Company")) set(9);
      else if (Same(Leaf, "Department")) set(16);
      else if (Same(Leaf, "Office")) set(17);
      else if (Same(Leaf, "JobTitle") || Same(Leaf, "Profession") || Same(Leaf, "Role")) set(15);
    }
  }
};

}  // namespace

void StorePropertiesToContact(const TStoreContact &Props, TAddressItem &Item) {
  TWalker w{Item, {}, {}, {}, {}, {}, false};
  for (const TStoreProperty &p : Props) {
    if (p.Kind == TStoreProperty::spNode) {
      w.Flush();
      w.Node = p.Name;
      w.Path = p.Name.substr(0, std::min(p.Name.rfind('['), p.Name.size()));
      w.Labels = p.Labels;
      continue;
    }
    // A property outside the current node's collection closes the node.
    if (!w.Node.empty() && p.Name.rfind(w.Path, 0) != 0) w.Flush();
    const bool inNode = !w.Node.empty() && p.Name.rfind(w.Node + "/", 0) == 0;
    const std::string leaf = inNode ? p.Name.substr(w.Node.size() + 1) : std::string();
    if (p.Kind == TStoreProperty::spText) {
      if (inNode) w.Text(leaf, p.Text);
      else if (w.Node.empty() && Same(p.Name, "Notes")) Item.SetIdxAttr(22, p.Text);
      else if (w.Node.empty() && Same(p.Name, "Gender") && !p.Text.empty()) {
        const char16_t c = static_cast<char16_t>(std::tolower(p.Text[0] < 128 ? p.Text[0] : 0));
        if (c == u'm') Item.SetSex(sexMale);
        else if (c == u'f') Item.SetSex(sexFemale);
      }
    } else if (p.Kind == TStoreProperty::spDate && inNode && Same(w.Path, "DateCollection/Date") &&
               Same(leaf, "Value") && w.Label(u"wab:Birthday")) {
      TSystemTime t;
      if (FileTimeToSystemTime(p.Date, t)) Item.SetBirthday(t);
    }
  }
  w.Flush();
}

int ImportStoreContacts(const std::vector<TStoreContact> &Contacts, TAddressBook &Book,
                        const std::function<bool()> &Cancelled) {
  int added = 0;
  for (const TStoreContact &c : Contacts) {
    if (Cancelled && Cancelled()) break;
    TAddressItem item;
    StorePropertiesToContact(c, item);
    bool isNew = false;
    PutContactIntoBook(item, Book, isNew);
    added += isNew;
  }
  return added;
}
