/*
 * Carries a contact between a vCard and the numbered fields of an address item, in both
 * directions. ReadCardDAVContact lays a parsed card over the item. CardDAVText goes the other way:
 * it starts from the properties of the item's stored vCard, so that those without a field survive,
 * lets StoreCardDAVContact overwrite the ones the item knows, and has WriteItem render each as 3.0
 * text. The two directions must agree on field numbers and value order. Writing also settles the
 * contact's UID, which KeepUID records in the item.
 */
#include "addrbook/carddav_vcard.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <tuple>
#include <random>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/vobject.h"
#include "foundation/date_time.h"
#include "foundation/text_utils.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"

namespace {

struct TPhoneRow {
  std::initializer_list<TVOItemOption> Options;
  int Field;
  const char16_t *Type;
};
// Reading takes the first row whose options are all set, so the order counts: a number marked
// HOME, VOICE and CELL goes to field 5, not 7.
const TPhoneRow kPhones[] = {
    {{vioHome, vioIsVoice}, 5, u"HOME,VOICE"}, {{vioHome, vioIsFax}, 6, u"HOME,FAX"},
    {{vioIsCell}, 7, u"CELL"},                 {{vioWork, vioIsVoice}, 18, u"WORK,VOICE"},
    {{vioWork, vioIsFax}, 19, u"WORK,FAX"},    {{vioIsPager}, 20, u"PAGER"},
};

TVOItemOptions OptionsOf(std::initializer_list<TVOItemOption> L) {
  TVOItemOptions o;
  for (TVOItemOption x : L) o.set(x);
  return o;
}

// Joins the values of a repeated LANG or IMPP in one field. Reading joins with it and writing
// splits at it, so a change must reach both.
constexpr char16_t kListSeparator = u'\x01';
constexpr int kUIDField = 65;

// The texts of every item of the name, a preferred one first.
std::vector<std::u16string> Listed(const TVObject &Card, const char *Name) {
  std::vector<std::u16string> l;
  for (const auto &I : Card.Items) {
    if (CompareTextA(I->ID(), Name) != 0) continue;
    const std::u16string t = I->Text();
    // The items A, B (preferred) and C give B, A, C. A Preference other than 1 does not move an
    // item.
    if ((I->Options[vioPref] || I->Preference == 1) && !l.empty()) l.insert(l.begin(), t);
    else l.push_back(t);
  }
  return l;
}

std::u16string TextOf(const TVObject &Card, const char *Name) {
  const TVObjectItem *I = Card.Find(Name);
  // A missing property reads like an empty one, so fields set straight from this are emptied when
  // the card lacks the property.
  return I ? I->Text() : std::u16string();
}

void SetOrRemove(TVObject &Card, const char *Name, const std::u16string &Text) {
  if (Text.empty()) Card.RemoveItems(Name);
  else Card.FindOrAddItem(Name, false, {})->SetText(Text);
}

std::string TwoDigits(int V) {
  char b[4];
  // The precision pads with a zero, 7 giving "07". The remainder keeps the text to a sign, two
  // digits and the closing zero at most, which just fit b.
  std::snprintf(b, sizeof b, "%2.2d", V % 100);
  return b;
}

// One property as 3.0 text: parameters but ENCODING and CHARSET, binary
// values in base64, others escaped and folded at 70 bytes on whole characters.
std::string WriteItem(const TVObjectItem &I) {
  // CardDAVText writes its own VERSION line; the stored card's would be a second one.
  if (CompareTextA(I.ID(), "VERSION") == 0) return {};
  std::string head = I.ID();
  for (const std::u16string &p : I.Params()) {
    // These describe how the stored value was encoded. The value is encoded anew below, so they
    // would no longer be true of it.
    if (CompareTextW(p.substr(0, 8), u"ENCODING") == 0 || CompareTextW(p.substr(0, 7), u"CHARSET") == 0) continue;
    head += ";" + Utf16ToUtf8(p);
  }
  bool eight = false;
  if (I.IsBinaryContent(eight)) {
    // The scratch item takes the plain bytes, so Base64Lines encodes them afresh.
    TVObjectItem bytes;
    bytes.SetValueData(I.ValueBytes());
    return head + ";ENCODING=B:" + bytes.Base64Lines();
  }
  const std::string value = I.UnparsedUTF8();
  if (head.size() + 1 + value.size() < 80) return head + ":" + value + "\r\n";
  std::string out, line = head + ":";
  for (std::size_t at = 0; at < value.size();) {
    // Ten characters at a time, each whole.
    std::size_t end = at;
    for (int n = 0; n < 10 && end < value.size(); ++n) {
      // Takes the first byte, and the loop below takes its continuation bytes (10xxxxxx): for "é",
      // C3 A9, end moves by two. A fold between them would split the character.
      ++end;
      while (end < value.size() && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) ++end;
    }
    line += value.substr(at, end - at);
    at = end;
    // The blank that starts a continuation line is not counted.
    if (line.size() >= 70) {
      out += line + (at < value.size() ? "\r\n " : "\r\n");
      line.clear();
    }
  }
  if (!line.empty()) out += line + "\r\n";
  return out;
}

// The UID is no change of the user's: the time stamp, which the next
// synchronisation compares, stays.
void KeepUID(TAddressItem &Item, const std::u16string &UID) {
  Item.SetIdxAttr(kUIDField, UID);
  // Passes the present time stamp as the one to record. An item without an owner has no book to
  // tell.
  if (Item.Owner()) Item.Owner()->ItemModifiedEx(&Item, Item.fTimeStamp);
}

}  // namespace

void ReadCardDAVContact(const TVObject &Card, TAddressItem &Item) {
  // Identity.
  const std::u16string fn = TextOf(Card, "FN");
  // A card without N leaves the name parts as they were; one with N overwrites all five.
  if (const TVObjectItem *N = Card.Find("N")) {
    Item.SetIdxAttr(afield::LastName, N->GetValue(0));
    Item.SetIdxAttr(afield::FirstName, N->GetValue(1));
    Item.SetIdxAttr(afield::MiddleName, N->GetValue(2));
    Item.SetIdxAttr(27, N->GetValue(3));
    Item.SetIdxAttr(28, N->GetValue(4));
  }
  // The option is set just for the SetName call and then put back, so the item's own setting is
  // not lost.
  const bool noName = Item.HasOption(aioNoName);
  Item.SetOption(aioNoName, true);
  Item.SetName(fn);
  Item.SetOption(aioNoName, noName);
  Item.SetIdxAttr(afield::Handle, TextOf(Card, "NICKNAME"));
  if (const TVObjectItem *P = Card.Find("PHOTO")) {
    const std::string bytes = P->ValueBytes();
    // An empty PHOTO leaves the item's picture in place.
    if (!bytes.empty()) Item.SetLargeValue(TAddressItem::lvPhoto, bytes);
  }
  if (const TVObjectItem *G = Card.Find("GENDER")) {
    const std::u16string v = G->GetValue(0);
    const char16_t c = v.empty() ? u'\0' : UpCaseAsciiChar(v[0]);
    // An empty value or another letter, U included, becomes sexUnknown, which StoreCardDAVContact
    // writes as U.
    Item.SetSex(c == u'F' ? sexFemale : c == u'M' ? sexMale : c == u'N' ? sexNone : c == u'O' ? sexOther : sexUnknown);
    Item.SetIdxAttr(46, G->GetValue(1));
  }
  // Delivery.
  bool work = false, home = false;
  for (const auto &I : Card.Items) {
    if (CompareTextA(I->ID(), "ADR") != 0) continue;
    const bool isWork = I->Options[vioWork];
    // The first address of each kind wins, and one not marked WORK counts as home. Of two home
    // addresses and a work one, the second home address is passed over.
    if (isWork ? work : home) continue;
    (isWork ? work : home) = true;
    // Listed in the order of ADR's components: post office box, extended address, street,
    // locality, region, postal code, country. StoreCardDAVContact repeats both lists and must keep
    // the same order.
    static const int kWork[] = {54, 55, 10, 11, 12, 13, 14}, kHome[] = {52, 53, 0, 1, 2, 3, 4};
    for (int k = 0; k < 7; ++k) Item.SetIdxAttr(isWork ? kWork[k] : kHome[k], I->GetValue(k));
  }
  Item.SetIdxAttr(56, TextOf(Card, "TZ"));
  Item.SetIdxAttr(57, TextOf(Card, "GEO"));
  // Communication.
  for (const auto &I : Card.Items) {
    if (CompareTextA(I->ID(), "TEL") != 0) continue;
    int field = -1;
    for (const TPhoneRow &r : kPhones)
      if ((I->Options & OptionsOf(r.Options)) == OptionsOf(r.Options)) {
        field = r.Field;
        break;
      }
    // A number that fits no row counts as home voice, unless it is marked WORK: then field stays
    // -1 and the number is not taken.
    if (field < 0 && !I->Options[vioWork]) field = kPhones[0].Field;
    if (field >= 0) Item.SetIdxAttr(field, I->Text());
  }
  std::u16string emails;
  for (const std::u16string &e : Listed(Card, "EMAIL")) emails += e + u"\r\n";
  // A card without addresses leaves the item's own, unlike TITLE or NOTE, whose absence empties
  // the field.
  if (!emails.empty()) Item.SetIdxAttr(afield::AllEmails, emails);
  for (auto [name, field] : {std::pair{"LANG", 58}, std::pair{"IMPP", 59}}) {
    std::u16string joined;
    for (const std::u16string &v : Listed(Card, name)) joined += (joined.empty() ? u"" : std::u16string(1, kListSeparator)) + v;
    if (!joined.empty()) Item.SetIdxAttr(field, joined);
  }
  // Organisation.
  Item.SetIdxAttr(15, TextOf(Card, "TITLE"));
  Item.SetIdxAttr(62, TextOf(Card, "ROLE"));
  if (const TVObjectItem *O = Card.Find("ORG")) {
    Item.SetIdxAttr(9, O->GetValue(0));
    Item.SetIdxAttr(16, O->GetValue(1));
    Item.SetIdxAttr(17, O->GetValue(2));
  }
  Item.SetIdxAttr(65, TextOf(Card, "UID"));
  if (const std::u16string rev = TrimW(TextOf(Card, "REV")); !rev.empty()) {
    try {
      Item.fTimeStamp = DTZToDateTime(rev);
    } catch (const std::exception &) {
      // A revision that does not read leaves the time stamp as it was.
    }
  }
  Item.SetIdxAttr(22, TextOf(Card, "NOTE"));
}

void StoreCardDAVContact(TVObject &Card, TAddressItem &Item, const TCardDAVWriteOptions &Options) {
  // Identity.
  Card.FindOrAddItem("FN", true, {})->SetText(Item.Name());
  Card.FindOrAddItem("N", true, {})->SetValues(
      {Item.fLastName, Item.fFirstName, Item.fMiddleName, Item.GetIdxAttr(27), Item.GetIdxAttr(28)});
  if (Item.Handle().empty()) Card.RemoveItems("NICKNAME");
  else Card.FindOrAddItem("NICKNAME", true, {})->SetText(Item.Handle());
  if (const std::optional<std::string> photo = Item.Photo(); photo && !photo->empty()) {
    // Photo bytes never pass as text: the item holds them in base64.
    TVObjectItem *P = Card.FindOrAddItem("PHOTO", true, {});
    P->SetValueData(Base64Coder().EncodeStr(*photo));
    P->Options.set(vioEncodeB64);
  } else {
    Card.RemoveItems("PHOTO");
  }
  const TSex sex = Item.Sex();
  const char16_t letter = sex == sexMale ? u'M' : sex == sexFemale ? u'F' : sex == sexNone ? u'N' : sex == sexOther ? u'O' : u'U';
  Card.FindOrAddItem("GENDER", true, {})->SetValues({std::u16string(1, letter), Item.GetIdxAttr(46)});
  // Delivery.
  for (auto [option, type, fields] :
       {std::tuple{vioWork, u"TYPE=WORK", std::array{54, 55, 10, 11, 12, 13, 14}},
        std::tuple{vioHome, u"TYPE=HOME", std::array{52, 53, 0, 1, 2, 3, 4}}}) {
    std::vector<std::u16string> v;
    bool any = false;
    for (int f : fields) {
      v.push_back(Item.GetIdxAttr(f));
      any = any || !v.back().empty();
    }
    TVOItemOptions o;
    o.set(option);
    // The address is looked up or made before it is known whether there is anything to write. When
    // all seven fields are empty it is erased again by pointer, which removes a stored address of
    // this kind and leaves the other kind alone.
    TVObjectItem *A = Card.FindOrAddItem("ADR", true, o);
    if (!any) {
      std::erase_if(Card.Items, [A](const std::unique_ptr<TVObjectItem> &I) { return I.get() == A; });
      continue;
    }
    A->AddParam(type);
    A->SetValues(v);
  }
  // Communication.
  for (const TPhoneRow &r : kPhones) {
    const std::u16string v = Item.GetIdxAttr(r.Field);
    if (v.empty()) continue;
    TVObjectItem *T = Card.FindOrAddItem("TEL", true, OptionsOf(r.Options));
    T->AddParam(std::u16string(u"TYPE=") + r.Type);
    T->SetText(v);
  }
  // The addresses are rebuilt from the item, so removed ones vanish and the order is the item's.
  // The first gets preference 1, which Listed puts in front again on reading.
  Card.RemoveItems("EMAIL");
  for (std::size_t i = 0; i < Item.Emails().size(); ++i) {
    auto E = std::make_unique<TVObjectItem>();
    E->SetID("EMAIL");
    E->Options.set(vioTypeInternet);
    E->AddParam(u"TYPE=INTERNET");
    E->Preference = static_cast<std::int32_t>(i + 1);
    E->SetText(Item.Emails()[i]);
    Card.AddItem(std::move(E));
  }
  for (auto [name, field] : {std::pair{"LANG", 58}, std::pair{"IMPP", 59}}) {
    Card.RemoveItems(name);
    const std::u16string all = Item.GetIdxAttr(field);
    if (all.empty()) continue;
    std::int32_t pref = 0;
    // With "en", the separator and "de", at goes 0, 3, 6 and the loop ends past the size of 5. The
    // <= also keeps an empty value after a trailing separator.
    for (std::size_t at = 0; at <= all.size();) {
      std::size_t end = all.find(kListSeparator, at);
      if (end == std::u16string::npos) end = all.size();
      auto L = std::make_unique<TVObjectItem>();
      L->SetID(name);
      L->Preference = ++pref;
      L->SetText(all.substr(at, end - at));
      Card.AddItem(std::move(L));
      at = end + 1;
    }
  }
  // Organisation.
  SetOrRemove(Card, "TITLE", Item.GetIdxAttr(15));
  SetOrRemove(Card, "ROLE", Item.GetIdxAttr(62));
  SetOrRemove(Card, "NOTE", Item.GetIdxAttr(22));
  // All three parts are written even if just one is set, because their position tells them apart:
  // a unit without an organisation has to stay second.
  const std::vector<std::u16string> org = {Item.GetIdxAttr(9), Item.GetIdxAttr(16), Item.GetIdxAttr(17)};
  if (org[0].empty() && org[1].empty() && org[2].empty()) Card.RemoveItems("ORG");
  else Card.FindOrAddItem("ORG", false, {})->SetValues(org);
  // A stamp of 0 counts as none and leaves the card's REV as it is. Otherwise the local time is
  // turned into UTC, which the closing Z declares.
  if (Item.fTimeStamp != 0) {
    const TSystemTime st = DateTimeToSysTime(LocalToUtcDateTime(Item.fTimeStamp));
    const std::string rev = std::to_string(st.wYear) + "-" + TwoDigits(st.wMonth) + "-" + TwoDigits(st.wDay) + "T" +
                            TwoDigits(st.wHour) + ":" + TwoDigits(st.wMinute) + ":" + TwoDigits(st.wSecond) + "Z";
    Card.FindOrAddItem("REV", true, {})->SetValueData(rev);
  }
  // Every card goes with a UID: servers refuse cards without one.
  TVObjectItem *U = Card.FindOrAddItem("UID", false, {});
  // A UID in the card stays, and the item takes it over if it has none. Only a card without one
  // asks CardDAVContactUID.
  if (TrimW(U->Text()).empty()) U->SetText(CardDAVContactUID(Item, Options));
  else if (TrimW(Item.GetIdxAttr(kUIDField)).empty()) KeepUID(Item, TrimW(U->Text()));
}

// Looks in the item's field first, then in its stored vCard, and makes a new UID only when both
// have none.
std::u16string CardDAVContactUID(TAddressItem &Item, const TCardDAVWriteOptions &Options) {
  std::u16string uid = TrimW(Item.GetIdxAttr(kUIDField));
  if (!uid.empty()) return uid;
  if (const std::optional<std::string> stored = Item.HasVCard() ? Item.VCard() : std::nullopt) {
    TVParser parser;
    parser.AddData(*stored);
    if (parser.Root() && !parser.Root()->Children.empty() && parser.Root()->Children[0]->VName == "VCARD")
      if (const TVObjectItem *I = parser.Root()->Children[0]->Find("UID")) uid = TrimW(I->Text());
  }
  if (uid.empty()) {
    std::random_device device;
    std::function<std::uint32_t(std::uint32_t)> random = Options.Random;
    // random(n) gives 0 to n - 1. The lambda holds device by reference, which works because both
    // live in this block.
    if (!random) random = [&device](std::uint32_t Bound) { return static_cast<std::uint32_t>(device() % Bound); };
    char made[48];
    // The bounds keep each group at its width: 1000000 ends at 999999, 65536 at ffff. With three
    // dashes that makes 29 characters, well inside the 48.
    std::snprintf(made, sizeof made, "%8.8x-%6.6u-%4.4x-%8.8u", random(2147483647u), random(1000000u),
                  random(65536u), random(100000000u));
    uid = Utf8ToUtf16(made);
  }
  // Recorded also when it came from the stored vCard, so the next call returns at the first test.
  KeepUID(Item, uid);
  return uid;
}

std::string CardDAVText(TAddressItem &Item, const TCardDAVWriteOptions &Options) {
  TVObject card;
  card.VName = "VCARD";
  if (const std::optional<std::string> stored = Item.HasVCard() ? Item.VCard() : std::nullopt) {
    TVParser parser;
    // The parser takes the text in pieces cut anywhere: 2500 bytes go in as 1024, 1024 and 452.
    for (std::size_t at = 0; at < stored->size(); at += 1024)
      parser.AddData(stored->data() + at, static_cast<std::ptrdiff_t>(std::min<std::size_t>(1024, stored->size() - at)));
    // The items are moved out because the parser and its tree end with this block. If the first
    // object is no VCARD, the card is built from the item alone.
    if (parser.Root() && !parser.Root()->Children.empty() && parser.Root()->Children[0]->VName == "VCARD")
      for (auto &I : parser.Root()->Children[0]->Items) card.Items.push_back(std::move(I));
  }
  // Has to follow the taking over of the stored properties, so that it updates those it finds
  // instead of adding a second one beside them.
  StoreCardDAVContact(card, Item, Options);
  std::string out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
  for (const auto &I : card.Items) out += WriteItem(*I);
  return out + "END:VCARD\r\n";
}
