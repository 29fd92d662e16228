#include "addrbook/contact_text_files.h"

#include <algorithm>
#include <map>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/old_book_file.h"
#include "foundation/charsets.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "platform/utf.h"

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

// The lines of Text (CR, LF or CR LF), a leading byte order mark dropped, each cut to kTextFileMaxLine.
std::vector<std::string_view> Lines(std::string_view Text) {
  if (Text.substr(0, 3) == kBom) Text.remove_prefix(3);
  std::vector<std::string_view> r;
  std::size_t i = 0;
  while (i < Text.size()) {
    std::size_t e = Text.find_first_of("\r\n", i);
    if (e == std::string_view::npos) e = Text.size();
    r.push_back(Text.substr(i, std::min(e - i, kTextFileMaxLine)));
    i = e < Text.size() && Text[e] == '\r' && e + 1 < Text.size() && Text[e + 1] == '\n' ? e + 2 : e + 1;
  }
  return r;
}

std::u16string DecodedLine(std::string_view L) { return TrimW(DecodeUtf8OrAnsi(L)); }

// ---- INI

std::string IniEscape(const std::u16string &V) {
  TByteSet set;
  for (int b = 0; b <= 32; ++b) set.set(static_cast<std::size_t>(b));
  for (char c : {'"', '\'', ',', '=', '\\'}) set.set(static_cast<unsigned char>(c));
  return EscapeCharsHexA(Utf16ToUtf8(V), set);
}

std::u16string Joined(const std::vector<std::u16string> &Parts) {
  std::u16string r;
  for (const std::u16string &p : Parts) {
    if (p.empty()) continue;
    if (!r.empty()) r += u"\r\n";
    r += p;
  }
  return r;
}

void IniEntry(std::string &Out, const std::string &Section, TAddressItem &I) {
  auto key = [&](const char *K, const std::u16string &V) { Out += std::string(K) + "=" + IniEscape(V) + "\r\n"; };
  Out += "[" + Section + "]\r\n";
  key("Name", I.Name());
  key("Nickname", I.Handle());
  const std::u16string main = I.MainEmail();
  std::vector<std::u16string> others;
  for (const std::u16string &e : I.Emails())
    if (CompareTextW(e, main) != 0) others.push_back(e);
  key("E-mail", main);
  if (!others.empty()) key("Other E-mail", Joined(others));
  key("Memo", I.GetIdxAttr(22));
  key("Address", Joined({I.GetIdxAttr(0), I.GetIdxAttr(1), I.GetIdxAttr(2), I.GetIdxAttr(3), I.GetIdxAttr(4)}));
  std::vector<std::u16string> phones;
  const std::pair<const char16_t *, int> kinds[] = {{u"Home: ", 5},   {u"Home fax: ", 6},   {u"Mobile: ", 7},
                                                    {u"Office: ", 18}, {u"Office fax: ", 19}, {u"Pager: ", 20}};
  for (const auto &[label, f] : kinds)
    if (const std::u16string v = I.GetIdxAttr(f); !v.empty()) phones.push_back(label + v);
  key("Phone", Joined(phones));
  Out += "Folder=0\r\n";
  Out += std::string("Menu=") + (I.HasOption(aioFavourite) ? "1" : "0") + "\r\n";
}

// The keys of a folder: the root's name alone, a group's (Menu) with its handle and comment.
void IniFolderHeader(std::string &Out, const std::string &Section, const std::u16string &Name,
                     const std::u16string &Nick, const std::u16string &Memo, std::size_t Count, bool Menu) {
  Out += "[" + Section + "]\r\n";
  Out += "Name=" + IniEscape(Name) + "\r\n";
  if (Menu) {
    Out += "Nickname=" + IniEscape(Nick) + "\r\n";
    Out += "Memo=" + IniEscape(Memo) + "\r\n";
  }
  Out += "Count=" + std::to_string(Count) + "\r\nFolder=1\r\n";
  Out += std::string("Menu=") + (Menu ? "1" : "0") + "\r\n";
}

using TIniSections = std::map<std::string, std::map<std::string, std::string>, std::less<>>;

std::string Upper(std::string_view S) {
  std::string r(S);
  for (char &c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

void ReadIniSection(const TIniSections &S, const std::string &Name, TMailAddress &Node, int Depth) {
  auto sec = S.find(Upper(Name));
  if (sec == S.end()) return;
  auto value = [&](const char *K) {
    auto it = sec->second.find(Upper(K));
    return it == sec->second.end() ? std::u16string() : UnescapeSpecialToW(it->second);
  };
  Node.Name = value("Name");
  Node.NickName = value("Nickname");
  Node.Addr = value("E-mail");
  Node.AltAddrs = value("Other E-mail");
  Node.Memo = value("Memo");
  Node.Home = value("Address");
  Node.Phone = value("Phone");
  Node.Folder = TrimW(value("Folder")) == u"1";
  Node.AddToMenu = TrimW(value("Menu")) == u"1";
  if (!Node.Folder || Depth >= kIniMaxDepth) return;
  const std::int64_t count = DigitsToIntW(TrimW(value("Count")));
  // A count the file does not hold sections for ends at the first missing one.
  for (std::int64_t i = 1; i <= count; ++i) {
    const std::string child = Name + "\\" + std::to_string(i);
    if (S.find(Upper(child)) == S.end()) break;
    auto C = std::make_unique<TMailAddress>();
    ReadIniSection(S, child, *C, Depth + 1);
    Node.fItems.push_back(std::move(C));
  }
}

// ---- Eudora

struct TEudoraRecord {
  std::u16string Name, List, Address, Phone, Fax, Note;
};

std::u16string Replaced(std::u16string S, char16_t From, const std::u16string &To) {
  std::u16string r;
  for (char16_t c : S) r += c == From ? To : std::u16string(1, c);
  return r;
}

void AssignNote(TEudoraRecord &R, std::u16string T) {
  T = TrimW(T);
  while (!T.empty() && T[0] == u'<') {
    const std::size_t close = T.find(u'>');
    const std::u16string inner = TrimW(T.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
    T = close == std::u16string::npos ? std::u16string() : TrimW(T.substr(close + 1));
    const std::size_t colon = inner.find(u':');
    if (colon == std::u16string::npos) continue;
    const std::u16string key = UpperCaseW(TrimW(inner.substr(0, colon))), value = inner.substr(colon + 1);
    if (key == u"NAME") R.Name = Replaced(value, 3, u" ");
    else if (key == u"PHONE") R.Phone = Replaced(value, 3, u" ");
    else if (key == u"FAX") R.Fax = Replaced(value, 3, u" ");
    else if (key == u"ADDRESS") R.Address = Replaced(value, 3, u"\r\n");
  }
  R.Note = Replaced(TrimW(T), 3, u"\r\n");
}

}  // namespace

std::string IniBookText(const std::vector<TAddressItem *> &Items, TAddressBook *Book) {
  std::string out = kBom;
  if (!Book) {
    IniFolderHeader(out, "Address Book", u"Address Book", {}, {}, Items.size(), false);
    std::size_t k = 0;
    for (TAddressItem *I : Items)
      if (I) IniEntry(out, "Address Book\\" + std::to_string(++k), *I);
    return out;
  }
  std::vector<TAddressItem *> shown;
  for (int i = 0; i < Book->Count(); ++i)
    if (TAddressItem *I = Book->GetItem(i); I && !I->HasOption(aioHidden)) shown.push_back(I);
  IniFolderHeader(out, "Address Book", u"Address Book", {}, {},
                  shown.size() + static_cast<std::size_t>(Book->GroupCount()), false);
  std::size_t k = 0;
  for (TAddressItem *I : shown) IniEntry(out, "Address Book\\" + std::to_string(++k), *I);
  for (int g = 0; g < Book->GroupCount(); ++g) {
    TAddressGroup *G = Book->GetGroupIdx(g);
    if (!G) continue;
    std::vector<TAddressItem *> members;
    for (int m = 0; m < G->Count(); ++m)
      if (TAddressItem *I = G->GetItem(m)) members.push_back(I);
    const std::string section = "Address Book\\" + std::to_string(++k);
    IniFolderHeader(out, section, G->GetIdxAttr(0), G->Handle(), G->fComment, members.size(), true);
    std::size_t m = 0;
    for (TAddressItem *I : members) IniEntry(out, section + "\\" + std::to_string(++m), *I);
  }
  return out;
}

std::unique_ptr<TMailAddress> ReadIniBook(std::string_view Text) {
  TIniSections sections;
  std::map<std::string, std::string> *current = nullptr;
  for (std::string_view line : Lines(Text)) {
    const std::string l = TrimA(line);
    if (l.empty() || l[0] == ';') continue;
    if (l[0] == '[') {
      const std::size_t close = l.find(']');
      current = close == std::string::npos ? nullptr : &sections[Upper(l.substr(1, close - 1))];
      continue;
    }
    const std::size_t eq = l.find('=');
    if (current && eq != std::string::npos) (*current)[Upper(TrimA(l.substr(0, eq)))] = TrimA(l.substr(eq + 1));
  }
  auto root = std::make_unique<TMailAddress>();
  ReadIniSection(sections, "Address Book", *root, 0);
  return root;
}

std::string AddressListText(const std::vector<TAddressItem *> &Items) {
  std::string out = kBom;
  for (TAddressItem *I : Items)
    if (I) out += Utf16ToUtf8(I->EmailAddressRFC(-1)) + "\r\n";
  return out;
}

void ImportAddressList(std::string_view Text, TAddressBook &Book, std::vector<TAddressItem *> &Imported) {
  for (std::string_view line : Lines(Text)) {
    const std::u16string l = DecodedLine(line);
    if (l.empty()) continue;
    std::u16string name, addr;
    SplitAddressW(l, name, addr);
    if (TrimW(addr).empty()) continue;
    if (name.empty() || name == addr) name = addr.substr(0, addr.find(u'@'));
    TAddressItem *taken = nullptr;
    std::vector<TAddressItem *> found;
    if (Book.FindEmail(addr, &found))
      for (TAddressItem *I : found)
        if (I->Name() == name) {
          taken = I;
          break;
        }
    if (!taken) taken = Book.AddAddress(name, addr);
    if (taken) Imported.push_back(taken);
  }
}

void ImportEudora(std::string_view Text, TAddressBook &Book, std::vector<TAddressItem *> &Imported) {
  // Nicknames in order, case ignored.
  std::map<std::u16string, std::pair<std::u16string, TEudoraRecord>> records;
  for (std::string_view line : Lines(Text)) {
    const std::u16string l = DecodedLine(line);
    const std::size_t blank = l.find(u' ');
    if (blank == std::u16string::npos) continue;
    const std::u16string keyword = UpperCaseW(l.substr(0, blank));
    std::u16string rest = TrimW(l.substr(blank + 1));
    std::u16string nick;
    if (!rest.empty() && rest[0] == u'"') {
      std::size_t close = rest.find(u'"', 2);
      if (close != std::u16string::npos && close + 1 < rest.size() && rest[close + 1] == u'"') ++close;
      if (close == std::u16string::npos) close = rest.size();
      nick = rest.substr(1, close - 1);
      rest = close < rest.size() ? rest.substr(close + 1) : std::u16string();
    } else {
      const std::size_t end = rest.find(u' ');
      nick = rest.substr(0, end);
      rest = end == std::u16string::npos ? std::u16string() : rest.substr(end + 1);
    }
    rest = TrimW(rest);
    if (nick.empty() || (keyword != u"ALIAS" && keyword != u"NOTE")) continue;
    auto &[spelling, R] = records[UpperCaseW(nick)];
    if (spelling.empty()) spelling = nick;
    if (keyword == u"ALIAS") {
      std::size_t at = 0;
      while (at <= rest.size()) {
        std::size_t comma = rest.find(u',', at);
        if (comma == std::u16string::npos) comma = rest.size();
        if (const std::u16string a = TrimW(rest.substr(at, comma - at)); !a.empty())
          R.List += (R.List.empty() ? u"" : u"\r\n") + a;
        at = comma + 1;
      }
    } else {
      AssignNote(R, rest);
    }
  }
  for (auto &[key, entry] : records) {
    const auto &[nick, R] = entry;
    if (R.List.empty()) continue;
    TAddressItem C;
    C.SetHandle(nick);
    std::size_t at = 0;
    while (at < R.List.size()) {
      std::size_t e = R.List.find(u"\r\n", at);
      if (e == std::u16string::npos) e = R.List.size();
      C.AddEmail(R.List.substr(at, e - at));
      at = e + 2;
    }
    C.SetName(R.Name.empty() ? nick : R.Name);
    C.SetIdxAttr(0, R.Address);
    C.SetIdxAttr(5, R.Phone);
    C.SetIdxAttr(6, R.Fax);
    C.SetIdxAttr(22, R.Note);
    if (TAddressItem *added = Book.Add(&C)) Imported.push_back(added);
  }
}

void ImportPegasus(std::string_view Text, TAddressBook &Book, std::vector<TAddressItem *> &Imported) {
  // Keys by their case-insensitive hash and the field each fills at the record's end.
  // The company key (hash 1450728047) has no known spelling in the format: its slot stays empty.
  struct TKey {
    std::uint32_t Hash;
    int Field;
  };
  static const TKey kKeys[] = {
      {Crc32OfTextCI(u"Name"), afield::Name},         {1450728047u, 9},
      {Crc32OfTextCI(u"Key"), 16},                    {Crc32OfTextCI(u"Street address"), 10},
      {Crc32OfTextCI(u"Postal address"), 0},          {Crc32OfTextCI(u"E-mail address"), afield::MainEmail},
      {Crc32OfTextCI(u"Phone number"), 18},           {Crc32OfTextCI(u"Fax number"), 19},
      {Crc32OfTextCI(u"Notes"), 22},
  };
  std::map<int, std::u16string> slots;
  for (std::string_view line : Lines(Text)) {
    const std::u16string l = DecodedLine(line);
    if (l == u"--") {
      TAddressItem *C = Book.AddAddress(slots[afield::Name], slots[afield::MainEmail]);
      if (C) {
        for (int f : {9, 16, 10, 0, 18, 19, 22}) C->SetIdxAttr(f, slots[f]);
        Book.ItemModified(C);
        Imported.push_back(C);
      }
      slots.clear();
      continue;
    }
    const std::size_t colon = l.find(u':');
    if (colon == std::u16string::npos) continue;
    const std::uint32_t h = Crc32OfTextCI(TrimW(l.substr(0, colon)));
    for (const TKey &k : kKeys)
      if (k.Hash == h) slots[k.Field] = TrimW(l.substr(colon + 1));
  }
}
