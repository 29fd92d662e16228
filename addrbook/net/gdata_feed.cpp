#include "addrbook/net/gdata_feed.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "addrbook/net/dav_xml.h"
#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

std::string Lower(std::string S) {
  std::transform(S.begin(), S.end(), S.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return S;
}

// Element names match in any letter case.
bool Is(const TDavElement &E, const char *Local) { return Lower(E.Name) == Lower(Local); }

// The fragment of a rel URI ("...#home" gives "home"), lower-cased.
std::string RelOf(const TDavElement &E) {
  const std::string rel = E.Attr("rel");
  const std::size_t hash = rel.rfind('#');
  return Lower(hash == std::string::npos ? rel : rel.substr(hash + 1));
}

std::u16string TextOf(const TDavElement &E) { return Utf8ToUtf16(E.TrimmedText()); }

int Digits(const std::string &S, std::size_t At, std::size_t N) {
  int v = 0;
  for (std::size_t i = At; i < At + N; ++i) {
    if (i >= S.size() || !std::isdigit(static_cast<unsigned char>(S[i]))) return -1;
    v = v * 10 + (S[i] - '0');
  }
  return v;
}

// Calls Each with every entry of the feed; false when the text is not a feed.
bool ForEachEntry(const std::string &Feed, const std::function<bool(const TDavElement &)> &Each) {
  const TDavDocument doc = ReadDavXml(Feed);
  if (!doc.Root || !Is(*doc.Root, "feed")) return false;
  for (const auto &c : doc.Root->Children)
    if (Is(*c, "entry") && !Each(*c)) break;
  return true;
}

// An "updated" element's time as local time; NowUtc when it does not read.
TDateTime StampOf(const TDavElement &Updated, TDateTime NowUtc) {
  TDateTime utc = 0;
  return ReadGDataTime(Updated.TrimmedText(), utc) ? UtcToLocalDateTime(utc) : NowUtc;
}

// Reads the children of one element; what a rule does not take is kept as XML.
struct TEntryReader {
  TAddressItem &Item;
  TAddressBook &Book;
  std::vector<TAddressGroup *> Groups;
  std::string Kept;

  void Keep(const TDavElement &E) { Kept += E.Xml() + "\r\n"; }

  void Name(const TDavElement &N) {
    std::string other;
    for (const auto &c : N.Children) {
      const std::u16string v = TextOf(*c);
      if (Is(*c, "givenName")) Item.SetIdxAttr(afield::FirstName, v);
      else if (Is(*c, "additionalName")) Item.SetIdxAttr(afield::MiddleName, v);
      else if (Is(*c, "familyName")) Item.SetIdxAttr(afield::LastName, v);
      else if (Is(*c, "namePrefix")) Item.SetIdxAttr(27, v);
      else if (Is(*c, "nameSuffix")) Item.SetIdxAttr(28, v);
      else if (Is(*c, "fullName")) Item.SetName(v);
      else other += c->Xml();
    }
    if (!other.empty()) Kept += "<" + (N.Prefix.empty() ? N.Name : N.Prefix + ":" + N.Name) + ">" + other + "\r\n";
  }

  void Organization(const TDavElement &O) {
    if (RelOf(O) != "work") return Keep(O);
    for (const auto &c : O.Children) {
      if (Is(*c, "orgName")) Item.SetIdxAttr(9, TextOf(*c));
      else if (Is(*c, "orgTitle")) Item.SetIdxAttr(15, TextOf(*c));
      else if (Is(*c, "orgDepartment")) Item.SetIdxAttr(16, TextOf(*c));
      else Keep(*c);
    }
  }

  void Postal(const TDavElement &P) {
    const std::string rel = RelOf(P);
    int base = 0;
    if (rel == "home") base = 0;
    else if (rel == "work" || rel.empty()) base = 10;
    else return;  // addresses of other kinds have no fields here
    for (int f = base; f < base + 5; ++f) Item.SetIdxAttr(f, {});
    static const char *const kParts[] = {"street", "city", "region", "postcode", "country"};
    std::u16string formatted;
    for (const auto &c : P.Children) {
      const auto part = std::find_if(std::begin(kParts), std::end(kParts), [&](const char *N) { return Is(*c, N); });
      if (part != std::end(kParts)) Item.SetIdxAttr(base + static_cast<int>(part - std::begin(kParts)), TextOf(*c));
      else if (Is(*c, "formattedAddress")) formatted = TextOf(*c);
      else Keep(*c);
    }
    if (Item.GetIdxAttr(base).empty() && !formatted.empty()) Item.SetIdxAttr(base, formatted);
  }

  void Phone(const TDavElement &P) {
    static const std::pair<const char *, int> kRels[] = {{"home", 5},  {"home_fax", 6},  {"mobile", 7},
                                                         {"work", 18}, {"work_fax", 19}, {"pager", 20}};
    const std::string rel = RelOf(P);
    for (const auto &[name, field] : kRels)
      if (rel == name) return Item.SetIdxAttr(field, TextOf(P));
    Keep(P);
  }

  void Email(const TDavElement &E) {
    const int index = Item.AddEmail(Utf8ToUtf16(E.Attr("address")));
    if (index >= 0 && Lower(E.Attr("primary")) == "true") Item.SetMainEmailIndex(index);
  }

  void Birthday(const TDavElement &B) {
    const std::string when = B.Attr("when");
    if (when.size() != 10 || when[4] != '-' || when[7] != '-') return;
    const int y = Digits(when, 0, 4), m = Digits(when, 5, 2), d = Digits(when, 8, 2);
    if (y < 0 || m < 0 || d < 0) return;
    TSystemTime t;
    t.wYear = static_cast<std::uint16_t>(y), t.wMonth = static_cast<std::uint16_t>(m), t.wDay = static_cast<std::uint16_t>(d);
    Item.SetBirthday(t);
  }

  void Gender(const TDavElement &G) {
    const std::string value = Lower(G.Attr("value"));
    if (value == "male") Item.SetSex(sexMale);
    else if (value == "female") Item.SetSex(sexFemale);
    else if (value == "unknown" || value == "?") Item.SetSex(sexUnknown);
    else if (value == "none" || value == "n/a") Item.SetSex(sexNone);
    else {
      Item.SetSex(sexOther);
      Item.SetIdxAttr(46, Utf8ToUtf16(G.Attr("value")));
    }
  }

  void Website(const TDavElement &W) {
    const std::string rel = Lower(W.Attr("rel"));
    if (rel == "home") Item.SetIdxAttr(8, DecodeUtf8OrAnsi(W.Attr("href")));
    else if (rel == "work") Item.SetIdxAttr(21, DecodeUtf8OrAnsi(W.Attr("href")));
    else Keep(W);
  }

  void Membership(const TDavElement &M) {
    if (Lower(M.Attr("deleted")) == "true") return;
    TAddressGroup *g = Book.GroupByHandle(Utf8ToUtf16(M.Attr("href")), true);
    if (!g) return Keep(M);
    if (std::find(Groups.begin(), Groups.end(), g) == Groups.end()) Groups.push_back(g);
    Item.SetOption(aioHidden, true);
  }

  void Link(const TDavElement &L) {
    if (RelOf(L) == "photo" && !L.Attr("etag").empty()) Item.SetIdxAttr(38, Utf8ToUtf16(L.Attr("href")));
    else Keep(L);
  }

  void Read(const TDavElement &Entry, TDateTime NowUtc) {
    Item.SetIdxAttr(afield::CloudHandle, kGDataCloudHandle);
    for (const auto &c : Entry.Children) {
      const TDavElement &e = *c;
      if (Is(e, "id")) Item.SetIdxAttr(afield::ServerLocation, TextOf(e));
      else if (Is(e, "updated")) Item.fTimeStamp = StampOf(e, NowUtc);
      else if (Is(e, "title")) Item.SetName(TextOf(e));
      else if (Is(e, "content")) Item.SetIdxAttr(22, TextOf(e));
      else if (Is(e, "deleted") || Is(e, "edited")) continue;
      else if (Is(e, "name")) Name(e);
      else if (Is(e, "organization")) Organization(e);
      else if (Is(e, "structuredPostalAddress")) Postal(e);
      else if (Is(e, "phoneNumber")) Phone(e);
      else if (Is(e, "email")) Email(e);
      else if (Is(e, "birthday")) Birthday(e);
      else if (Is(e, "gender")) Gender(e);
      else if (Is(e, "website")) Website(e);
      else if (Is(e, "groupMembershipInfo")) Membership(e);
      else if (Is(e, "link")) Link(e);
      else Keep(e);
    }
    if (!Kept.empty()) Item.SetIdxAttr(49, Utf8ToUtf16(Kept));
  }
};


constexpr const char *kGdRel = "http://schemas.google.com/g/2005#";

// The pieces joined; one buffer instead of a chain of temporary strings.
std::string Cat(std::initializer_list<std::string_view> Parts) {
  std::string out;
  for (std::string_view p : Parts) out.append(p);
  return out;
}

// Character data and attribute values (written in double quotes).
std::string Esc(const std::u16string &S) { return HtmlEscapeAllA(Utf16ToUtf8(S)); }

// <Name>value</Name>, nothing for an empty value.
std::string Element(const char *Name, const std::u16string &Value) {
  return Value.empty() ? std::string() : Cat({"<", Name, ">", Esc(Value), "</", Name, ">"});
}

std::string BatchFeed(const char *Term, const std::string &Entries) {
  return Cat({"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
              "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:gContact=\"http://schemas.google.com/contact/2008\""
              " xmlns:gd=\"http://schemas.google.com/g/2005\" xmlns:batch=\"http://schemas.google.com/gdata/batch\">"
              "<category scheme=\"http://schemas.google.com/g/2005#kind\" term=\"",
              Term, "\"/><batch:operation type=\"insert\"/>", Entries, "</feed>"});
}

}  // namespace

std::u16string GDataGroupPath(TAddressGroup &Group) {
  std::u16string path = Group.fName;
  if (TAddressBook *book = Group.Owner()) {
    std::set<const TAddressGroup *> seen{&Group};
    for (TAddressGroup *g = book->GroupByBookID(Group.fParentBookID); g && seen.insert(g).second;
         g = book->GroupByBookID(g->fParentBookID))
      path = g->fName + u"/" + path;
  }
  return path;
}

std::string GDataGroupEntry(TAddressGroup &Group, int BatchId) {
  return Cat({"<entry><batch:id>", std::to_string(BatchId), "</batch:id><title>", Esc(GDataGroupPath(Group)),
              "</title></entry>"});
}

std::string GDataContactEntry(TAddressItem &Item, int BatchId) {
  std::string e = Cat({"<entry><batch:id>", std::to_string(BatchId), "</batch:id>"});
  e += Element("content", Item.GetIdxAttr(22));
  for (int i = 0; i < static_cast<int>(Item.Emails().size()); ++i) {
    if (Item.GetIdxEmail(i).empty()) continue;
    e += Cat({"<gd:email rel=\"", kGdRel, "home\" address=\"", Esc(Item.GetIdxEmail(i)), "\"",
              i == Item.MainEmailIndex() ? " primary=\"true\"" : "", "/>"});
  }
  e += Cat({"<gd:name>", Element("gd:givenName", Item.fFirstName), Element("gd:additionalName", Item.fMiddleName),
            Element("gd:familyName", Item.fLastName), Element("gd:namePrefix", Item.GetIdxAttr(27)),
            Element("gd:nameSuffix", Item.GetIdxAttr(28)), Element("gd:fullName", Item.Name()), "</gd:name>"});
  const std::string org = Cat({Element("gd:orgDepartment", Item.GetIdxAttr(16)), Element("gd:orgName", Item.GetIdxAttr(9)),
                               Element("gd:orgTitle", Item.GetIdxAttr(15))});
  if (!org.empty())
    e += Cat({"<gd:organization rel=\"", kGdRel, "work\" primary=\"true\">", org, "</gd:organization>"});
  static const std::pair<int, const char *> kPhones[] = {{5, "home"},  {6, "home_fax"},  {7, "mobile"},
                                                         {18, "work"}, {19, "work_fax"}, {20, "pager"}};
  for (const auto &[field, rel] : kPhones)
    if (const std::u16string v = Item.GetIdxAttr(field); !v.empty())
      e += Cat({"<gd:phoneNumber rel=\"", kGdRel, rel, "\">", Esc(v), "</gd:phoneNumber>"});
  for (const auto &[base, rel] : {std::pair{0, "home"}, std::pair{10, "work"}}) {
    const std::string parts =
        Cat({Element("gd:street", Item.GetIdxAttr(base)), Element("gd:city", Item.GetIdxAttr(base + 1)),
             Element("gd:region", Item.GetIdxAttr(base + 2)), Element("gd:postcode", Item.GetIdxAttr(base + 3)),
             Element("gd:country", Item.GetIdxAttr(base + 4))});
    if (!parts.empty())
      e += Cat({"<gd:structuredPostalAddress rel=\"", kGdRel, rel, "\">", parts, "</gd:structuredPostalAddress>"});
  }
  TSystemTime b;
  if (Item.GetBirthday(b)) {
    char when[32];
    std::snprintf(when, sizeof when, "%04u-%02u-%02u", b.wYear, b.wMonth, b.wDay);
    e += Cat({"<gContact:birthday when=\"", when, "\" />"});
  }
  if (Item.Sex() == sexMale || Item.Sex() == sexFemale)
    e += Cat({"<gContact:gender value=\"", Item.Sex() == sexMale ? "male" : "female", "\"/>"});
  for (const auto &[field, rel] : {std::pair{8, "home"}, std::pair{21, "work"}})
    if (const std::u16string v = Item.GetIdxAttr(field); !v.empty())
      e += Cat({"<gContact:website rel=\"", rel, "\" href=\"", Esc(v), "\"/>"});
  if (TAddressBook *book = Item.Owner())
    for (int slot = 1; slot < 256; ++slot)
      if (Item.InGroup(slot))
        if (TAddressGroup *g = book->GroupByID(slot); g && !g->GetIdxAttr(12).empty())
          e += Cat({"<gContact:groupMembershipInfo href=\"", Esc(g->GetIdxAttr(12)), "\"/>"});
  return e + "</entry>";
}

std::string GDataGroupFeed(const std::string &Entries) {
  return BatchFeed("http://schemas.google.com/contact/2008#group", Entries);
}

std::string GDataContactFeed(const std::string &Entries) {
  return BatchFeed("http://schemas.google.com/g/2008#contact", Entries);
}

bool ReadGDataTime(const std::string &Text, TDateTime &Utc) {
  // yyyy-mm-ddThh:mm:ss[.fff](Z|+hh:mm|-hh:mm)
  const std::string &s = Text;
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':')
    return false;
  TSystemTime t;
  const int y = Digits(s, 0, 4), mo = Digits(s, 5, 2), d = Digits(s, 8, 2), h = Digits(s, 11, 2),
            mi = Digits(s, 14, 2), se = Digits(s, 17, 2);
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || se < 0) return false;
  std::size_t p = 19;
  int ms = 0;
  if (p < s.size() && s[p] == '.') {
    std::size_t q = ++p;
    while (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q]))) ++q;
    if (q == p) return false;
    ms = Digits(s.substr(p, 3) + "00", 0, 3);
    p = q;
  }
  int offset = 0;  // minutes east of UTC
  if (p + 1 == s.size() && (s[p] == 'Z' || s[p] == 'z')) {
  } else if (p + 6 == s.size() && (s[p] == '+' || s[p] == '-') && s[p + 3] == ':') {
    const int oh = Digits(s, p + 1, 2), om = Digits(s, p + 4, 2);
    if (oh < 0 || om < 0 || oh > 23 || om > 59) return false;
    offset = (s[p] == '-' ? -1 : 1) * (oh * 60 + om);
  } else {
    return false;
  }
  t.wYear = static_cast<std::uint16_t>(y), t.wMonth = static_cast<std::uint16_t>(mo), t.wDay = static_cast<std::uint16_t>(d);
  t.wHour = static_cast<std::uint16_t>(h), t.wMinute = static_cast<std::uint16_t>(mi);
  t.wSecond = static_cast<std::uint16_t>(se), t.wMilliseconds = static_cast<std::uint16_t>(ms);
  TDateTime v = 0;
  if (!TryEncodeDateTime(t, v)) return false;
  Utc = v - offset / 1440.0;
  return true;
}

bool GDataParseContacts(const std::string &Feed, TAddressBook &Book, TDateTime NowUtc) {
  std::vector<std::pair<std::u16string, TAddressItem *>> held;
  bool heldRead = false;
  return ForEachEntry(Feed, [&](const TDavElement &E) {
    TAddressItem entry;
    TEntryReader reader{entry, Book, {}, {}};
    reader.Read(E, NowUtc);
    if (!heldRead) {
      held = Book.GetCloudContacts(kGDataCloudHandle);
      heldRead = true;
    }
    const std::u16string id = entry.GetIdxAttr(afield::ServerLocation);
    auto found = std::find_if(held.begin(), held.end(),
                              [&](const auto &H) { return !id.empty() && CompareTextW(H.first, id) == 0; });
    TAddressItem *stored = nullptr;
    if (found == held.end()) {
      stored = Book.Add(&entry, aaoKeepCloudInfo);
      if (stored) held.emplace_back(id, stored);
    } else if (entry.fTimeStamp > found->second->fTimeStamp) {
      stored = found->second;
      // The photo is the photo step's: the entry has only its link.
      stored->Assign(entry, false);
    }
    if (stored)
      for (TAddressGroup *g : reader.Groups) g->AddItem(stored);
    return true;
  });
}

bool GDataParseGroups(const std::string &Feed, TAddressBook &Book, TDateTime NowUtc) {
  return ForEachEntry(Feed, [&](const TDavElement &E) {
    TAddressGroup group;
    for (const auto &e : E.Children) {
      if (Is(*e, "updated")) group.fTimeStamp = StampOf(*e, NowUtc);
      else if (Is(*e, "title")) group.fName = TextOf(*e);
      else if (Is(*e, "content")) group.SetIdxAttr(5, TextOf(*e));
      else if (Is(*e, "id")) group.SetIdxAttr(12, TextOf(*e));
    }
    // A group read before is found by its id and renamed when the entry is newer.
    const std::u16string id = group.GetIdxAttr(12);
    if (TAddressGroup *held = id.empty() ? nullptr : Book.GroupByHandle(id, true)) {
      if (group.fTimeStamp > held->fTimeStamp) {
        held->fName = group.fName;
        held->SetIdxAttr(5, group.GetIdxAttr(5));
        Book.ItemModifiedEx(held, group.fTimeStamp);
      }
    } else {
      Book.AddGroupByTemplate(group);
    }
    return true;
  });
}

bool GDataParseStatus(const std::string &Reply, const std::function<bool(const TGDataStatus &)> &Each) {
  return ForEachEntry(Reply, [&](const TDavElement &E) {
    TGDataStatus st;
    for (const auto &e : E.Children) {
      if (Is(*e, "id") && e->NS == "http://schemas.google.com/gdata/batch") st.BatchId = e->TrimmedText();
      else if (Is(*e, "id")) st.Id = e->TrimmedText();
      else if (Is(*e, "status")) st.Code = e->Attr("code");
      else if (Is(*e, "link") && RelOf(*e) == "photo") st.PhotoLink = e->Attr("href");
    }
    return Each(st);
  });
}
