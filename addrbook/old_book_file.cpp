/*
 * Reads an old binary address book into a tree of TMailAddress entries and merges that tree into a
 * TAddressBook. LoadFromFile takes in the whole file, Read checks the signature, and the entries
 * are then read recursively. AddToBook walks the children of the root: folders become groups,
 * other entries become contacts or are matched to existing ones. Bytes without the signature give
 * an empty entry, whereas damage after it throws EOldBookError.
 */
#include "addrbook/old_book_file.h"

#include <cstdint>
#include <fstream>
#include <iterator>

#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// Bounds the recursion of ReadEntry, so a crafted or damaged file cannot exhaust the stack. The
// root is depth 0; depth 64 is still read and 65 throws.
constexpr int kMaxDepth = 64;
constexpr const char *kSignature = "Pellam Address Book\r\n\x1a";
// The value types of the encoding.
enum : std::uint8_t { vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaString = 6, vaFalse = 8, vaTrue = 9, vaLString = 12,
                      vaWString = 18, vaUTF8String = 20 };

// A cursor over the bytes: each value starts with a type byte, followed by its payload, with
// numbers low byte first. The text is held by reference, so it must outlive the reader. Every read
// goes through Bytes, which keeps fPos from passing the end.
class TOldBookReader {
public:
  explicit TOldBookReader(const std::string &Bytes) : fData(Bytes) {}

  bool AtEnd() const { return fPos >= fData.size(); }
  // Gives 0 at the end, which is no text type, so Read takes empty input for a foreign file
  // instead of failing.
  std::uint8_t PeekType() const { return AtEnd() ? 0 : static_cast<std::uint8_t>(fData[fPos]); }
  static bool IsText(std::uint8_t T) { return T == vaString || T == vaLString || T == vaWString || T == vaUTF8String; }

  std::u16string ReadText() {
    const std::uint8_t type = Byte();
    switch (type) {
      case vaString: return CodePageToUnicode(Bytes(Byte()), CP_UTF16);
      case vaLString: return CodePageToUnicode(Bytes(Length(1)), CP_UTF16);
      case vaUTF8String: return Utf8ToUtf16(Bytes(Length(1)));
      case vaWString: {
        // The length counts 16-bit units and was checked against half the bytes left, so doubling
        // it stays within the data.
        const std::string raw = Bytes(Length(2) * 2);
        std::u16string r(raw.size() / 2, u'\0');
        for (std::size_t n = 0; n < r.size(); ++n)
          r[n] = static_cast<char16_t>(static_cast<std::uint8_t>(raw[2 * n]) |
                                       (static_cast<std::uint8_t>(raw[2 * n + 1]) << 8));
        return r;
      }
      default: throw Unexpected(type, "a text");
    }
  }
  bool ReadBool() {
    // The type byte is itself the value; no payload follows.
    const std::uint8_t type = Byte();
    if (type != vaFalse && type != vaTrue) throw Unexpected(type, "a Boolean");
    return type == vaTrue;
  }
  std::int32_t ReadInteger() {
    const std::uint8_t type = Byte();
    const std::size_t size = type == vaInt8 ? 1 : type == vaInt16 ? 2 : type == vaInt32 ? 4 : 0;
    if (!size) throw Unexpected(type, "an integer");
    const std::string raw = Bytes(size);
    std::uint32_t v = 0;
    // Low byte first: 2C 01 becomes 0x2C + 0x01 * 256 = 300.
    for (std::size_t n = 0; n < size; ++n) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(raw[n])) << (8 * n);
    // Signed values of their own width.
    if (size == 1) return static_cast<std::int8_t>(v);
    // Narrowing restores the sign: FE FF was put together as 65534 and becomes -2.
    if (size == 2) return static_cast<std::int16_t>(v);
    return static_cast<std::int32_t>(v);
  }
  std::unique_ptr<TMailAddress> ReadEntry(int Depth) {
    if (Depth > kMaxDepth) throw EOldBookError(u"The address book file nests its entries too deep");
    auto E = std::make_unique<TMailAddress>();
    // The order of this list is the order of the texts in the file.
    for (std::u16string *field : {&E->Name, &E->NickName, &E->Addr, &E->Memo, &E->Home, &E->Phone})
      *field = ReadText();
    E->Folder = ReadBool();
    E->AddToMenu = ReadBool();
    // Tested before the loop by dividing the bytes left, which cannot overflow as a product could:
    // with 31 bytes left, a count of 2 passes and 3 throws.
    const std::int32_t count = ReadInteger();
    // Each entry takes at least 15 bytes: six empty texts, two Booleans and an integer.
    if (count < 0 || static_cast<std::size_t>(count) > (fData.size() - fPos) / 15)
      throw EOldBookError(u"The address book file counts more entries than it holds");
    for (std::int32_t n = 0; n < count; ++n) E->fItems.push_back(ReadEntry(Depth + 1));
    return E;
  }

private:
  static EOldBookError Unexpected(std::uint8_t Type, const char *Wanted) {
    return EOldBookError(u"Invalid value in the address book file: type " + Utf8ToUtf16(std::to_string(Type)) +
                         u" where " + Utf8ToUtf16(Wanted) + u" belongs");
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Bytes(1)[0]); }
  // A four-byte length of Unit-byte units, checked against the bytes left.
  std::size_t Length(std::size_t Unit) {
    const std::string raw = Bytes(4);
    std::uint32_t v = 0;
    for (int n = 0; n < 4; ++n) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(raw[n])) << (8 * n);
    // A length with the top bit set counts as negative and is refused. Dividing the rest by Unit
    // means the caller may multiply the result by it without passing the end.
    if (static_cast<std::int32_t>(v) < 0 || v > (fData.size() - fPos) / Unit) throw ReadPastEnd();
    return v;
  }
  std::string Bytes(std::size_t Count) {
    // Written as a subtraction because fPos + Count could wrap round; fPos is at most the size, so
    // the difference cannot.
    if (Count > fData.size() - fPos) throw ReadPastEnd();
    std::string r = fData.substr(fPos, Count);
    fPos += Count;
    return r;
  }
  static EOldBookError ReadPastEnd() { return EOldBookError(u"The address book file ends early"); }

  const std::string &fData;
  std::size_t fPos = 0;
};

// The phone field a label names (compared without regard to the case of
// ASCII letters); 0 for a label outside the list.
int PhoneField(const std::u16string &Label) {
  std::u16string l = Label;
  for (char16_t &c : l)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  // The results are attribute indexes for GetIdxAttr and SetIdxAttr; 0 can mean "no label" here
  // because no label maps to it.
  if (l == u"home") return 5;
  if (l == u"home fax" || l == u"homefax") return 6;
  if (l == u"mobile") return 7;
  if (l == u"office") return 18;
  if (l == u"office fax" || l == u"officefax") return 19;
  if (l == u"pager") return 20;
  return 0;
}

void AppendField(TAddressItem &C, int Field, const std::u16string &Value) {
  // Keeps what the field holds: "123" followed by "456" gives "123, 456", so two numbers with one
  // label both survive.
  const std::u16string old = C.GetIdxAttr(Field);
  C.SetIdxAttr(Field, old.empty() ? Value : old + u", " + Value);
}

void SortPhoneLines(TAddressItem &C, const std::u16string &Phone) {
  std::vector<std::u16string> lines;
  // Text is split only if it has a CR; otherwise it is handled as a single line.
  if (Phone.find(u'\r') == std::u16string::npos) {
    lines.push_back(Phone);
  } else {
    for (std::size_t at = 0; at <= Phone.size();) {
      std::size_t end = Phone.find_first_of(u"\r\n", at);
      if (end == std::u16string::npos) end = Phone.size();
      lines.push_back(Phone.substr(at, end - at));
      // Steps over the LF of a CR LF pair, so that the two count as one break.
      if (end < Phone.size() && Phone[end] == u'\r' && end + 1 < Phone.size() && Phone[end + 1] == u'\n') ++end;
      at = end + 1;
    }
  }
  for (const std::u16string &line : lines) {
    if (TrimW(line).empty()) continue;
    // "Mobile: 123" has its colon at 6, so the label gives field 7 and the value "123". With an
    // unknown label or no colon, the whole line goes to field 5, label included, and nothing is
    // lost.
    const std::size_t colon = line.find(u':');
    const int field = colon == std::u16string::npos ? 0 : PhoneField(TrimW(line.substr(0, colon)));
    if (field)
      AppendField(C, field, TrimW(line.substr(colon + 1)));
    else
      AppendField(C, 5, line);
  }
}

// Returns the book's contact for an entry, an existing one where it matches, so importing the same
// file again need not double contacts that have an address. An entry without an address is added
// anew each time. The result may be null, as Add's is passed on.
TAddressItem *ImportContact(TAddressBook &Book, const TMailAddress &E) {
  TAddressItem *taken = nullptr;
  std::vector<TAddressItem *> found;
  if (!E.Addr.empty() && Book.FindEmail(E.Addr, &found))
    for (TAddressItem *C : found) {
      const std::u16string home = C->GetIdxAttr(0), memo = C->GetIdxAttr(22);
      // Name must be equal, but an empty home or memo in the book is no conflict. The match is
      // reused as it stands: those empty fields are not filled from the entry.
      if (C->Name() == E.Name && (home.empty() || home == E.Home) && (memo.empty() || memo == E.Memo)) {
        taken = C;
        break;
      }
    }
  if (!taken) {
    TAddressItem tmp;
    if (!E.NickName.empty()) tmp.SetHandle(E.NickName);
    tmp.SetName(E.Name);
    if (!E.Addr.empty()) tmp.SetMainEmailIndex(tmp.AddEmail(E.Addr));
    for (std::size_t at = 0; at < E.AltAddrs.size();) {
      std::size_t end = E.AltAddrs.find_first_of(u"\r\n", at);
      if (end == std::u16string::npos) end = E.AltAddrs.size();
      // Empty stretches, such as the one between CR and LF, add no address.
      if (end > at) tmp.AddEmail(E.AltAddrs.substr(at, end - at));
      at = end + 1;
    }
    tmp.SetIdxAttr(0, E.Home);
    tmp.SetIdxAttr(22, E.Memo);
    SortPhoneLines(tmp, E.Phone);
    if (E.AddToMenu) tmp.SetOption(aioFavourite, true);
    taken = Book.Add(&tmp);
  } else if (E.AddToMenu && !taken->HasOption(aioFavourite)) {
    // Reached only if the flag is missing, so a contact that already has it is not reported as
    // modified.
    taken->SetOption(aioFavourite, true);
    Book.ItemModified(taken);
  }
  if (taken && E.AddToMenu) Book.MenuModified = true;
  return taken;
}

TAddressGroup *ImportFolder(TAddressBook &Book, const TMailAddress &E, std::vector<TAddressItem *> *Items, int &Members) {
  const std::u16string first = E.NickName.empty() ? E.Name : E.NickName;
  std::u16string handle = first;
  // Handles must be unique in the book: if "Work" is taken, "Work #1" is tried, then "Work #2".
  // The group's name stays unchanged.
  for (int n = 1; Book.GroupByHandle(handle); ++n) handle = first + u" #" + Utf8ToUtf16(std::to_string(n));
  TAddressGroup *G = Book.AddGroup(E.Name, handle);
  if (!G) return nullptr;
  // Adds the two bits to the options the new group already has.
  G->SetOptions(static_cast<std::uint8_t>(G->Options() | AgoBit(agoMenu) | AgoBit(agoHide)));
  G->fComment = E.Memo;
  std::vector<TAddressItem *> members;
  for (const auto &child : E.fItems)
    if (TAddressItem *C = ImportContact(Book, *child)) {
      members.push_back(C);
      if (Items) Items->push_back(C);
    }
  G->AddItems(members);
  Members += static_cast<int>(members.size());
  // Reported last, once options, comment and members are in place.
  Book.ItemModified(G);
  return G;
}

}  // namespace

std::unique_ptr<TMailAddress> TMailAddress::Read(const std::string &Bytes) {
  TOldBookReader r(Bytes);
  if (!TOldBookReader::IsText(r.PeekType())) return std::make_unique<TMailAddress>();
  std::u16string signature;
  // Only the signature is read under this catch: a text that cannot be read there means another
  // kind of file, while errors further on reach the caller.
  try {
    signature = r.ReadText();
  } catch (const EOldBookError &) {
    return std::make_unique<TMailAddress>();
  }
  if (signature != Utf8ToUtf16(kSignature)) return std::make_unique<TMailAddress>();
  (void)r.ReadText();  // the file's password, never kept
  // Starts at the root, depth 0; bytes after its last entry are not looked at.
  return r.ReadEntry(0);
}

std::unique_ptr<TMailAddress> TMailAddress::LoadFromFile(const std::u16string &FileName) {
  std::ifstream in(Utf16ToUtf8(FileName), std::ios::binary);
  if (!in) throw EOldBookError(u"The address book file " + FileName + u" cannot be read");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Read(bytes);
}

// The root itself is not imported, only its children. Items and Groups may be null; otherwise the
// results are appended. A contact matched by two entries appears in Items twice.
int TMailAddress::AddToBook(TAddressBook &Book, std::vector<TAddressItem *> *Items,
                            std::vector<TAddressGroup *> *Groups) {
  int members = 0;
  for (const auto &E : fItems) {
    if (E->Folder) {
      if (TAddressGroup *G = ImportFolder(Book, *E, Items, members); G && Groups) Groups->push_back(G);
    } else if (TAddressItem *C = ImportContact(Book, *E); C && Items) {
      Items->push_back(C);
    }
  }
  // Counts top-level entries, folders included, plus the contacts inside folders: one contact and
  // a folder of three give 2 + 3 = 5.
  return static_cast<int>(fItems.size()) + members;
}
