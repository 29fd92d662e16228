/*
 * Turns the search window's input into two kinds of query: a list of coded criteria tested against
 * contacts in memory, and a tree of LDAP filter nodes for a directory. On the local path
 * LocalSearchCriteria builds the list, and MatchesSearchCriteria runs it on one contact through
 * Holds and Satisfies, which rely on the upper-casing and length check done while building. On the
 * directory path DirectorySearchFilter hangs one member per field or criterion under a top AND or
 * OR node, and LdapFilterText prints such a tree. Each path has its own field table and its own
 * switch over conditions, so a new code has to be added to both.
 */
#include "addrbook/addr_search_criteria.h"

#include <algorithm>
#include <cstdio>

#include "addrbook/address_item.h"
#include "config/editor_sections.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// ---- local matching

// The contact fields a field code tests (the e-mail code tests the addresses instead).
const std::vector<int> &FieldsOf(char16_t Code) {
  // The lists are static and handed out by reference because Holds recognises the name list by its
  // address; returning copies would break that test.
  static const std::vector<int> name = {afield::Name, afield::FirstName, afield::LastName, afield::MiddleName};
  static const std::vector<int> phone = {18, 5, 7}, fax = {19, 6}, pager = {20}, company = {9}, department = {16},
                                city = {11, 1}, state = {12, 2}, country = {14, 4},
                                address = {11, 1, 12, 2, 14, 4, 10, 0}, phones = {18, 5, 7, 19, 6, 20};
  switch (Code) {
    case u'2': return phone;
    case u'3': return fax;
    case u'4': return pager;
    case u'5': return company;
    case u'6': return department;
    case u'7': return city;
    case u'8': return state;
    case u'9': return country;
    case u'A': return address;
    case u'B': return phones;
    default: return name;
  }
}

// Value must already be upper-cased, since only Text is folded here. Condition "6" has no case of
// its own and so means "contains" locally, as "0" does.
bool Satisfies(const std::u16string &Text, char16_t Condition, const std::u16string &Value) {
  const std::u16string t = UpperCaseOneToOneW(Text);
  switch (Condition) {
    case u'1': return t.find(Value) == std::u16string::npos;
    case u'2': return t == Value;
    case u'3': return t != Value;
    case u'4': return t.starts_with(Value);
    case u'5': return t.ends_with(Value);
    default: return t.find(Value) != std::u16string::npos;
  }
}

// A criterion holds as soon as one of the texts its code covers satisfies the condition. This
// applies to the negative conditions too: "11ACME" holds for a contact with one address lacking
// ACME, even if another contains it. The criterion must have at least two characters, or substr(2)
// throws; LocalSearchCriteria lets through only longer ones.
bool Holds(TAddressItem &Item, const std::u16string &Criterion) {
  const char16_t code = Criterion[0], condition = Criterion[1];
  const std::u16string value = Criterion.substr(2);
  if (code == u'1') {
    // The main address first, then the others in their order.
    const int count = Item.EmailCount(), main = Item.MainEmailIndex();
    // This test does not depend on count, so a contact without addresses is still judged once, by
    // what GetIdxEmail gives for the main index.
    if (Satisfies(Item.GetIdxEmail(main), condition, value)) return true;
    for (int i = 0; i < count; ++i)
      if (i != main && Satisfies(Item.GetIdxEmail(i), condition, value)) return true;
    return false;
  }
  const std::vector<int> &fields = FieldsOf(code);
  for (int field : fields)
    if (Satisfies(Item.GetIdxAttr(field), condition, value)) return true;
  // The name code (and any code not known) tests the handle too.
  return &fields == &FieldsOf(u'0') && Satisfies(Item.Handle(), condition, value);
}

// ---- directory filters

std::unique_ptr<TLdapFilter> SubstringOf(const std::string &Attr, const std::string &Initial, const std::string &Any,
                                         const std::string &Final) {
  auto f = std::make_unique<TLdapFilterSubstring>();
  f->Attribute = Attr;
  // Empty parts are left out of the element, so a caller picks "starts with", "contains" or "ends
  // with" by which one part it fills.
  if (!Initial.empty()) f->AddInitial(Initial);
  if (!Any.empty()) f->AddAny(Any);
  if (!Final.empty()) f->AddFinal(Final);
  return f;
}

template <class T>
std::unique_ptr<TLdapFilter> AssertionOf(const std::string &Attr, const std::string &Value) {
  auto f = std::make_unique<T>();
  f->Attribute = Attr;
  f->Value = Value;
  return f;
}

// The words of a text split at single spaces, empty pieces skipped.
std::vector<std::string> WordsOf(const std::string &Text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sp = Text.find(' ', start);
    std::string w = Text.substr(start, sp == std::string::npos ? std::string::npos : sp - start);
    if (!w.empty()) words.push_back(std::move(w));
    // The check comes after the push, so the piece behind the last space is kept. "Acme  Ltd"
    // gives the pieces "Acme", "" and "Ltd", hence two words.
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  return words;
}

// One default-page field: an OR over its attributes of (attr=*text*), or,
// for a field searched by words when the text holds a space, of an AND of
// (attr=*word*) over the words.
void AddSimpleMember(TLdapComplexFilter &Top, const std::u16string &Field, const std::vector<std::string> &Attrs,
                     bool ByWords) {
  const std::u16string trimmed = TrimW(Field);
  if (trimmed.empty()) return;
  const std::string text = Utf16ToUtf8(trimmed);
  // An empty list stands for "search the text as a whole" in the loop below. Trimming came first,
  // so a space at either end does not switch a single word to word search.
  const std::vector<std::string> words = ByWords && text.find(' ') != std::string::npos ? WordsOf(text)
                                                                                         : std::vector<std::string>{};
  auto any = std::make_unique<TLdapFilterOR>();
  for (const std::string &attr : Attrs) {
    if (words.empty()) {
      any->AddFilter(SubstringOf(attr, "", text, ""));
    } else {
      auto all = std::make_unique<TLdapFilterAND>();
      for (const std::string &w : words) all->AddFilter(SubstringOf(attr, "", w, ""));
      any->AddFilter(std::move(all));
    }
  }
  // An OR without members matches nothing, and under a top AND it would make the whole search find
  // nothing.
  if (any->Count() > 0) Top.AddFilter(std::move(any));
}

// The rows are in the order of the codes "0" to "9", and the index is not checked here, so the
// caller must have ruled out other codes. "A" and "B" have no row.
const std::vector<std::string> &AdvancedAttributes(char16_t Code) {
  static const std::vector<std::vector<std::string>> attrs = {
      {"cn", "display-name"},
      {"mail"},
      {"homePhone", "mobile", "telephoneNumber"},
      {"facsimileTelephoneNumber", "otherFacsimileTelephoneNumber", "OfficeFax", "mobile"},
      {"pager", "OfficePager", "otherPager"},
      {"o"},
      {"ou", "department"},
      {"location"},
      {"st"},
      {"c"},
  };
  return attrs[static_cast<std::size_t>(Code - u'0')];
}

// Builds only the positive form: "1" yields the same element as "0", and "3" the same as "2".
// AddAdvancedMember puts the NOT around it.
std::unique_ptr<TLdapFilter> ConditionFilter(char16_t Condition, const std::string &Attr, const std::string &Value) {
  switch (Condition) {
    case u'2':
    case u'3': return AssertionOf<TLdapFilterEqual>(Attr, Value);
    case u'4': return SubstringOf(Attr, Value, "", "");
    case u'5': return SubstringOf(Attr, "", "", Value);
    case u'6': return AssertionOf<TLdapFilterApproximate>(Attr, Value);
    default: return SubstringOf(Attr, "", Value, "");
  }
}

void AddAdvancedMember(TLdapComplexFilter &Top, const std::u16string &Criterion) {
  if (Criterion.size() <= 2) return;
  const char16_t code = Criterion[0], condition = Criterion[1];
  // A criterion with a code or condition outside these ranges is skipped without notice, so it
  // neither narrows nor widens the search. "C0x" and "07y" both end here.
  if (code < u'0' || code > u'9' || condition < u'0' || condition > u'6') return;
  // The value goes out as typed, neither trimmed like the default page's fields nor upper-cased
  // like a local criterion.
  const std::string value = Utf16ToUtf8(Criterion.substr(2));
  const std::vector<std::string> &attrs = AdvancedAttributes(code);
  std::unique_ptr<TLdapFilter> member;
  if (attrs.size() == 1) {
    member = ConditionFilter(condition, attrs[0], value);
  } else {
    auto any = std::make_unique<TLdapFilterOR>();
    for (const std::string &attr : attrs) any->AddFilter(ConditionFilter(condition, attr, value));
    member = std::move(any);
  }
  // The NOT encloses the OR over all attributes, so "317946" excludes an entry when any one of its
  // fax attributes contains 7946. The local search differs: there one text without the value is
  // enough.
  if (condition == u'1' || condition == u'3') {
    auto no = std::make_unique<TLdapFilterNOT>();
    no->SetFilter(std::move(member));
    member = std::move(no);
  }
  Top.AddFilter(std::move(member));
}

// ---- filter text

std::string EscapeValue(const std::string &V) {
  std::string r;
  for (unsigned char c : V) {
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == 0) {
      // Holds the backslash, two hex digits and the terminating null, so "*" becomes "\2a". Bytes
      // above 127 are copied as they are, which keeps UTF-8 text readable.
      char buf[4];
      std::snprintf(buf, sizeof buf, "\\%02x", c);
      r += buf;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

}  // namespace

TAddrSearchCriteria LocalSearchCriteria(const TAddrSearchInput &Input) {
  TAddrSearchCriteria c;
  std::vector<std::u16string> raw;
  if (Input.AdvancedPage) {
    raw = Input.Advanced;
    c.Any = Input.AdvancedAny;
  } else {
    // Each prefix is a field code followed by condition "0", so default-page fields are always
    // "contains" searches: "jo" typed as the name becomes "00JO".
    const std::pair<const char16_t *, const std::u16string *> fields[] = {
        {u"00", &Input.Name}, {u"10", &Input.EMail}, {u"50", &Input.Org}, {u"A0", &Input.Address},
        {u"B0", &Input.Phones}};
    for (const auto &[prefix, text] : fields)
      if (!text->empty()) raw.push_back(prefix + *text);
    c.Any = Input.SimpleAny;
  }
  // Only the value is upper-cased; the first two characters are codes and stay as they are. The
  // length check is also what Holds depends on.
  for (const std::u16string &r : raw)
    if (r.size() > 2) c.Items.push_back(r.substr(0, 2) + UpperCaseOneToOneW(r.substr(2)));
  return c;
}

bool MatchesSearchCriteria(TAddressItem &Item, const TAddrSearchCriteria &Criteria) {
  // The start value is the answer for an empty list. In the loop a result equal to Any settles the
  // matter: a hit in OR mode, a failure in AND mode. If the loop runs to its end, every result was
  // the opposite, so the last one is the answer.
  bool result = !Criteria.Any;
  for (const std::u16string &c : Criteria.Items) {
    result = Holds(Item, c);
    if (result == Criteria.Any) break;
  }
  return result;
}

std::unique_ptr<TLdapFilter> DirectorySearchFilter(const TAddrSearchInput &Input, bool ActiveDirectory) {
  const bool any = Input.AdvancedPage ? Input.AdvancedAny : Input.SimpleAny;
  std::unique_ptr<TLdapComplexFilter> top;
  if (any)
    top = std::make_unique<TLdapFilterOR>();
  else
    top = std::make_unique<TLdapFilterAND>();
  if (Input.AdvancedPage) {
    for (const std::u16string &c : Input.Advanced) AddAdvancedMember(*top, c);
  } else {
    AddSimpleMember(*top, Input.Name, {"cn", "display-name"}, true);
    AddSimpleMember(*top, Input.EMail, {"mail"}, false);
    AddSimpleMember(*top, Input.Org, {"o", "ou", "department"}, true);
    AddSimpleMember(*top, Input.Address,
                    {"location", "street", "c", "st", "homePostalAddress", "postalAddress", "streetAddress",
                     "postalCode", "physicalDeliveryOfficeName"},
                    true);
    AddSimpleMember(*top, Input.Phones,
                    {"homePhone", "facsimileTelephoneNumber", "otherFacsimileTelephoneNumber", "OfficeFax", "mobile",
                     "otherPager", "OfficePager", "pager", "telephoneNumber"},
                    false);
  }
  // Here the top node is returned even when it has no members, and prints as "(&)" or "(|)".
  if (!ActiveDirectory) return top;
  auto all = std::make_unique<TLdapFilterAND>();
  all->AddFilter(AssertionOf<TLdapFilterEqual>("objectClass", "user"));
  // An empty top is left out, so a search without input asks for all users; an empty OR in its
  // place would match none.
  if (top->Count() > 0) all->AddFilter(std::move(top));
  return all;
}

std::string LdapFilterText(const TLdapFilter &Filter) {
  // Works recursively, and AND and OR share this branch. A node of a kind not handled below yields
  // an empty string and so vanishes from its parent's text.
  if (auto *c = dynamic_cast<const TLdapComplexFilter *>(&Filter)) {
    std::string r = dynamic_cast<const TLdapFilterAND *>(&Filter) ? "(&" : "(|";
    for (int i = 0; i < c->Count(); ++i) r += LdapFilterText(*c->GetFilter(i));
    return r + ")";
  }
  if (auto *n = dynamic_cast<const TLdapFilterNOT *>(&Filter))
    return "(!" + (n->Filter() ? LdapFilterText(*n->Filter()) : std::string()) + ")";
  if (auto *s = dynamic_cast<const TLdapFilterSubstring *>(&Filter)) {
    std::string r = "(" + s->Attribute + "=";
    for (const std::string &v : s->fInitial) r += EscapeValue(v);
    // This star separates the initial part from the rest, and each middle part adds one behind
    // itself: initial "Sal" gives "Sal*", middle "Jo" gives "*Jo*", final "UK" gives "*UK". Stars
    // inside the values are escaped, so they cannot be taken for these.
    r += "*";
    for (const std::string &v : s->fAny) r += EscapeValue(v) + "*";
    for (const std::string &v : s->fFinal) r += EscapeValue(v);
    return r + ")";
  }
  if (auto *p = dynamic_cast<const TLdapFilterPresent *>(&Filter)) return "(" + p->Attribute + "=*)";
  if (auto *a = dynamic_cast<const TLdapFilterAssertion *>(&Filter)) {
    // The tag alone picks the operator, so one branch serves all assertion kinds, and a tag not
    // listed prints as "=".
    const char *op = a->GetTag() == 8 ? "~=" : a->GetTag() == 5 ? ">=" : a->GetTag() == 6 ? "<=" : "=";
    return "(" + a->Attribute + op + EscapeValue(a->Value) + ")";
  }
  return "";
}

// AdvancedPage is not stored, so restored input starts on the default page. Widths are stored
// unchanged; the lower limit is applied on reading.
void StoreSearchInput(const TAddrSearchInput &Input, const std::array<std::int32_t, 3> &Columns,
                      TLdapSearchSettings &Settings) {
  Settings.Name = Input.Name;
  Settings.EMail = Input.EMail;
  Settings.Org = Input.Org;
  Settings.Address = Input.Address;
  Settings.Phones = Input.Phones;
  Settings.SimpleAny = Input.SimpleAny;
  Settings.AdvancedAny = Input.AdvancedAny;
  Settings.Advanced = Input.Advanced;
  Settings.Columns = Columns;
}

TAddrSearchInput RestoreSearchInput(const TLdapSearchSettings &Settings, std::array<std::int32_t, 3> &Columns) {
  TAddrSearchInput in;
  in.Name = Settings.Name;
  in.EMail = Settings.EMail;
  in.Org = Settings.Org;
  in.Address = Settings.Address;
  in.Phones = Settings.Phones;
  in.SimpleAny = Settings.SimpleAny;
  in.AdvancedAny = Settings.AdvancedAny;
  auto code = [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'D'); };
  // Advanced may be unset, which leaves the list empty. The size test must precede the look at
  // c[1]. A criterion of just two characters passes here, though both kinds of search later drop
  // it.
  if (Settings.Advanced)
    for (const std::u16string &c : *Settings.Advanced)
      if (c.size() >= 2 && code(c[0]) && code(c[1])) in.Advanced.push_back(c);
  for (std::size_t i = 0; i < Columns.size(); ++i) Columns[i] = std::max<std::int32_t>(Settings.Columns[i], 30);
  return in;
}
