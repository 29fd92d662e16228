/*
 * Turns vCard-like text into a tree of TVObject blocks with TVObjectItem properties, and gives the
 * property values in raw, decoded or split form. TVParser::AddData is a state machine over single
 * bytes that keeps its state, buffer and current item in members between calls; FinishName,
 * FinishParam, StartItem and FinishItem carry one property from its name to its value, OpenBlock
 * and CloseBlock move through the tree. An item keeps the value bytes as they were read, and
 * transfer encoding, escapes and charset are taken off only when a getter asks. For writing,
 * SetText and SetValues fill an item from Unicode text.
 */
#include "addrbook/vobject.h"

#include <algorithm>
#include <unordered_map>

#include "foundation/charsets.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_registry.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A character that is no hexadecimal digit counts as 0, so broken input still decodes to
// something: "=4G" gives byte 0x40.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

bool EqualsCI(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
           // The step through unsigned char keeps bytes from 0x80 on from being sign-extended
           // where char is signed.
           return UpCaseAsciiChar(static_cast<char16_t>(static_cast<unsigned char>(x))) ==
                  UpCaseAsciiChar(static_cast<char16_t>(static_cast<unsigned char>(y)));
         });
}

// Parameter names that set an option by themselves.
const std::unordered_map<std::string, TVOItemOption> &BareWords() {
  // Built at the first call and shared from then on. The keys are upper case because FinishParam
  // raises the name before it looks it up.
  static const std::unordered_map<std::string, TVOItemOption> m = {
      {"WORK", vioWork}, {"HOME", vioHome}, {"VOICE", vioIsVoice}, {"FAX", vioIsFax}, {"CELL", vioIsCell},
      {"PAGER", vioIsPager}, {"CAR", vioIsCar}, {"VIDEO", vioIsVideo}, {"TEXT", vioIsText}, {"PREF", vioPref}};
  return m;
}

const std::unordered_map<std::string, TVOItemOption> &TypeWords() {
  // The words of a TYPE parameter. Several words may lead to one option, as DOM and DOMESTIC do.
  static const std::unordered_map<std::string, TVOItemOption> m = {
      {"WORK", vioWork}, {"HOME", vioHome}, {"PREF", vioPref}, {"VOICE", vioIsVoice}, {"FAX", vioIsFax},
      {"CELL", vioIsCell}, {"VIDEO", vioIsVideo}, {"PAGER", vioIsPager}, {"TEXT", vioIsText},
      {"TEXTPHONE", vioIsTextPhone}, {"FN", vioTypeFN}, {"NICKNAME", vioTypeNickname}, {"PHOTO", vioTypePhoto},
      {"ADR", vioTypeAdr}, {"TEL", vioTypeTel}, {"EMAIL", vioTypeEmail}, {"IMPP", vioTypeImpp},
      {"LANG", vioTypeLang}, {"TZ", vioTypeTZ}, {"GEO", vioTypeGeo}, {"TITLE", vioTypeTitle}, {"ROLE", vioTypeRole},
      {"LOGO", vioTypeLogo}, {"ORG", vioTypeOrg}, {"RELATED", vioTypeRelated}, {"CATEGORIES", vioTypeCategories},
      {"NOTE", vioTypeNote}, {"SOUND", vioTypeSound}, {"URL", vioTypeUrl}, {"KEY", vioTypeKey},
      {"FBURL", vioTypeFBUrl}, {"CALADRURI", vioTypeCaladruri}, {"CALURI", vioTypeCaluri}, {"DOM", vioTypeDomestic},
      {"DOMESTIC", vioTypeDomestic}, {"INTL", vioTypeIntl}, {"PARCEL", vioTypeParcel}, {"POSTAL", vioTypePostal}};
  return m;
}

const std::unordered_map<std::string, TVOItemOption> &ValueWords() {
  // The words of a VALUE parameter. TEXT means vioAsText here, but vioIsText as a TYPE word, so
  // the tables cannot be merged.
  static const std::unordered_map<std::string, TVOItemOption> m = {
      {"TEXT", vioAsText}, {"URI", vioAsUri}, {"DATE", vioAsDate}, {"TIME", vioAsTime},
      {"DATE-TIME", vioAsDateTime}, {"DATE-AND-OR-TIME", vioAsDateAndOrTime}, {"TIMESTAMP", vioAsTimestamp},
      {"BOOLEAN", vioAsBoolean}, {"INTEGER", vioAsInteger}, {"FLOAT", vioAsFloat}, {"UTC-OFFSET", vioAsset},
      {"LANGUAGE-TAG", vioAsLngTag}};
  return m;
}

// Quoted-printable bytes decoded: "=" and two hexadecimal digits give a byte
// (a 0 byte a blank), a "=" with fewer than two bytes after it ends the text.
// Escaped: the decoded bytes go into the escaped form, CR as "\n", LF
// dropped, and ",", ";", "\" with a backslash; the bytes that stood plain
// are in that form already.
std::string DecodeQP(std::string_view V, bool Escaped) {
  std::string bytes;
  bytes.reserve(V.size());
  for (std::size_t i = 0; i < V.size(); ++i) {
    if (V[i] != '=') {
      bytes += V[i];
      continue;
    }
    // "=41" at the end still decodes to "A", while "A=4" gives just "A".
    if (i + 2 >= V.size()) break;
    char b = static_cast<char>(Hex(V[i + 1]) * 16 + Hex(V[i + 2]));
    i += 2;
    if (b == 0) b = ' ';
    if (!Escaped) {
      bytes += b;
    } else if (b == '\r') {
      // Example for the escaped form: "a=2Cb=0D=0Ac" becomes "a\,b\nc". The CR gives the "\n" and
      // the LF after it vanishes, so a line break is counted once.
      bytes += "\\n";
    } else if (b != '\n') {
      if (b == ',' || b == ';' || b == '\\') bytes += '\\';
      bytes += b;
    }
  }
  return bytes;
}

bool HasHighByte(std::string_view S) {
  return std::any_of(S.begin(), S.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// UTF-8 with ",", ";" and "\" escaped and each line break as "\n".
std::string EscapeUtf8(std::u16string_view V) {
  // Working on single bytes is enough: in UTF-8 every byte of a character beyond ASCII is 0x80 or
  // higher and cannot be mistaken for a separator, a backslash or a line break.
  const std::string u = Utf16ToUtf8(V);
  std::string o;
  o.reserve(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    const char c = u[i];
    if (c == '\r' || c == '\n') {
      o += "\\n";
      // CR and LF together are one break, so the LF is stepped over. A lone CR or a lone LF gives
      // a "\n" as well.
      if (c == '\r' && i + 1 < u.size() && u[i + 1] == '\n') ++i;
    } else {
      if (c == ',' || c == ';' || c == '\\') o += '\\';
      o += c;
    }
  }
  return o;
}

// Bytes as text: through the custom charset's converter when the item asks
// for one (and it is not the default one), else UTF-8 or the ANSI code page.
std::u16string ConvertVObjectText(const TVObjectItem &I, std::string_view Bytes) {
  if (I.Options[vioCustomCharset]) {
    TAbstractXLAT *x = GetXlatByName(I.CustomCharset);
    // An unknown charset name ends in the fallback below too. The name counts here only together
    // with vioCustomCharset, whereas UnparsedUTF8 goes by the name alone.
    if (x && x != XlatTables().DefaultXlat()) return x->ToUnicode(Bytes);
  }
  return DecodeUtf8OrAnsi(Bytes);
}

}  // namespace

// ---- TVObjectItem

void TVObjectItem::SetID(std::string_view V) { fID = TrimA(V); }

// Makes the raw bytes the item's value. The list of SetValues and the parts cached by Split are
// dropped, or the getters would go on answering from them. Options stay, and they decide how the
// new bytes are read.
void TVObjectItem::SetValueData(std::string_view Bytes) {
  fValue.assign(Bytes);
  fValues.clear();
  fSplit = false;
  fHasList = false;
}

// A value set by SetValues is joined with ";" as it stands. Otherwise three layers come off in a
// fixed order: transfer encoding, backslash escapes, charset. "a\;b\nc" gives "a;b", a line break
// and "c".
std::u16string TVObjectItem::Text() const {
  if (fHasList) {
    std::u16string r;
    for (std::size_t i = 0; i < fValues.size(); ++i) r += (i ? u";" : u"") + fValues[i];
    return r;
  }
  std::string bytes;
  if (Options[vioEncodeQP]) {
    bytes = DecodeQP(fValue, false);
  } else if (Options[vioEncodeB64]) {
    bytes = Base64Coder().DecodeStr(fValue);
  } else {
    bytes = fValue;
  }
  std::string plain;
  plain.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (bytes[i] == '\\' && i + 1 < bytes.size()) {
      const char n = bytes[++i];
      if (n == 'n' || n == 'N') plain += "\r\n";
      else plain += n;
    } else {
      plain += bytes[i];
    }
  }
  return ConvertVObjectText(*this, plain);
}

// The escapes put in here are the ones that Text and Split take off again, so commas, semicolons
// and backslashes survive the way through the raw form.
void TVObjectItem::SetText(std::u16string_view V) { SetValueData(EscapeUtf8(V)); }

// Cuts the value at the first request and keeps the parts, changing cached members although the
// method is const. The separator is chosen at that moment: setting vioIsList afterwards has no
// effect until SetValueData or Clear drops the parts. "Acme\, Inc.;R&D" without vioIsList gives
// "Acme, Inc." and "R&D".
void TVObjectItem::Split() const {
  if (fSplit || fHasList) return;
  fSplit = true;
  fValues.clear();
  const char sep = Options[vioIsList] ? ',' : ';';
  std::string cur;
  for (std::size_t i = 0; i < fValue.size(); ++i) {
    const char c = fValue[i];
    if (c == sep) {
      fValues.push_back(ConvertVObjectText(*this, cur));
      cur.clear();
    } else if (c == '\\' && i + 1 < fValue.size()) {
      const char n = fValue[++i];
      if (n == 'n' || n == 'N') cur += "\r\n";
      else cur += n;
    } else {
      cur += c;
    }
  }
  // The last part has no separator behind it. This also means that an empty value has one empty
  // part, so ValueCount gives 1 for it, not 0.
  fValues.push_back(ConvertVObjectText(*this, cur));
}

int TVObjectItem::ValueCount() const {
  Split();
  return static_cast<int>(fValues.size());
}

// An index outside the parts gives an empty text, so callers can ask for optional trailing parts
// without checking the count.
std::u16string TVObjectItem::GetValue(int Index) const {
  Split();
  return Index >= 0 && Index < static_cast<int>(fValues.size()) ? fValues[static_cast<std::size_t>(Index)]
                                                                 : std::u16string();
}

// From here on the list is the value, and fValue stays empty until SetValueData. The answer is
// false when every entry is empty, and for an empty list too, which tells the caller that there is
// nothing worth writing.
bool TVObjectItem::SetValues(const std::vector<std::u16string> &L) {
  fValue.clear();
  fValues = L;
  fHasList = true;
  fSplit = true;
  return std::any_of(L.begin(), L.end(), [](const std::u16string &S) { return !S.empty(); });
}

// Gives the value as UTF-8 with its escapes still in place, so it can still be cut at its
// separators.
std::string TVObjectItem::UnparsedUTF8() const {
  if (fHasList) {
    const char sep = Options[vioIsList] ? ',' : ';';
    std::string r;
    for (std::size_t i = 0; i < fValues.size(); ++i) {
      if (i) r += sep;
      r += EscapeUtf8(fValues[i]);
    }
    return r;
  }
  // The escaped form matters here: a comma or semicolon that was hidden as "=2C" or "=3B" must not
  // come out looking like a separator.
  const std::string bytes = Options[vioEncodeQP] ? DecodeQP(fValue, true) : fValue;
  if (!CustomCharset.empty()) {
    TAbstractXLAT *x = GetXlatByName(CustomCharset);
    return Utf16ToUtf8(x ? x->ToUnicode(bytes) : DecodeUtf8OrAnsi(bytes));
  }
  // Bytes that are not valid UTF-8 and name no charset are read through the default converter.
  if (!IsValidUtf8(bytes)) return Utf16ToUtf8(XlatTables().DefaultXlat()->ToUnicode(bytes));
  return bytes;
}

// Base64 counts as binary without a look at the bytes, and a list of texts never does. In raw
// bytes, tab, 32 to 127, the CR LF pair, 27 and everything from 128 on pass as text, the last two
// setting Has8bit. Another control byte such as 0 ends the scan with true, so Has8bit then speaks
// only for the bytes before it.
bool TVObjectItem::IsBinaryContent(bool &Has8bit) const {
  Has8bit = false;
  if (Options[vioEncodeB64]) return true;
  if (fHasList) {
    for (const std::u16string &v : fValues)
      if (std::any_of(v.begin(), v.end(), [](char16_t c) { return c > 127; })) {
        Has8bit = true;
        break;
      }
    return false;
  }
  for (std::size_t i = 0; i < fValue.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(fValue[i]);
    if (b == '\r') {
      if (i + 1 < fValue.size() && fValue[i + 1] == '\n') {
        ++i;
        continue;
      }
      return false;
    }
    if (b == 9 || (b >= 32 && b <= 127)) continue;
    if (b == 27 || b >= 128) {
      Has8bit = true;
      continue;
    }
    return true;
  }
  return false;
}

// Lines of at most 72 characters, each further one starting with the blank that marks a
// continuation. Raw bytes are taken 54 at a time because three bytes make four characters, so 54
// give exactly 72 and padding can occur only in the last piece: 100 bytes make lines of 72 and 64
// characters. A value that is already base64 is just cut.
std::string TVObjectItem::Base64Lines() const {
  std::vector<std::string> pieces;
  if (Options[vioEncodeB64]) {
    for (std::size_t at = 0; at < fValue.size(); at += 72) pieces.push_back(fValue.substr(at, 72));
  } else {
    for (std::size_t at = 0; at < fValue.size(); at += 54)
      pieces.push_back(Base64Coder().Encode(fValue.data() + at, std::min<std::size_t>(54, fValue.size() - at)));
  }
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += "\r\n ";
    out += pieces[i];
  }
  return out + "\r\n";
}

std::string TVObjectItem::ValueBytes() const {
  if (Options[vioEncodeB64]) return Base64Coder().DecodeStr(fValue);
  if (Options[vioEncodeQP]) return {};
  return fValue;
}

// Replaces the first parameter of that name or appends a new one: with "TYPE=home" present,
// "TYPE=work" takes its place.
void TVObjectItem::AddParam(const std::u16string &P) {
  const std::size_t eq = P.find(u'=');
  const std::u16string name = eq == std::u16string::npos ? P : P.substr(0, eq);
  const int at = IndexOfParam(name);
  if (at >= 0) fParams[static_cast<std::size_t>(at)] = P;
  else fParams.push_back(P);
}

// Matches whole names only: "TYPE" and "TYPE=" both find "TYPE=home", but "TYPE" does not find
// "TYPEX=1". To find further matches, pass the last index plus one as Start.
int TVObjectItem::IndexOfParam(std::u16string_view Prefix, int Start) const {
  for (int i = std::max(Start, 0); i < static_cast<int>(fParams.size()); ++i) {
    const std::u16string &p = fParams[static_cast<std::size_t>(i)];
    if (p.size() < Prefix.size() || CompareTextW(p.substr(0, Prefix.size()), Prefix) != 0) continue;
    if (!Prefix.empty() && Prefix.back() == u'=') return i;
    if (p.size() > Prefix.size() && p[Prefix.size()] == u'=') return i;
  }
  return -1;
}

// The ID and the group stay, which lets FindOrAddItem empty an item that it found and fill it anew
// under the same name.
void TVObjectItem::Clear() {
  fValue.clear();
  fValues.clear();
  fSplit = false;
  fHasList = false;
  fParams.clear();
  CustomCharset.clear();
  Options.reset();
  Preference = 0;
}

// ---- TVObject

TVObject *TVObject::AddChild(std::unique_ptr<TVObject> C) {
  // The child is owned by Children and points back without owning. The returned pointer stays
  // valid when the vector grows, as only the unique_ptr moves.
  C->VParent = this;
  Children.push_back(std::move(C));
  return Children.back().get();
}

TVObjectItem *TVObject::AddItem(std::unique_ptr<TVObjectItem> I) {
  Items.push_back(std::move(I));
  return Items.back().get();
}

int TVObject::IndexOfItem(std::string_view Name, int Start) const {
  const std::string n = TrimA(Name);
  for (int i = std::max(Start, 0); i < static_cast<int>(Items.size()); ++i)
    if (EqualsCI(Items[static_cast<std::size_t>(i)]->ID(), n)) return i;
  return -1;
}

TVObjectItem *TVObject::Find(std::string_view Name) const {
  const int i = IndexOfItem(Name);
  return i < 0 ? nullptr : Items[static_cast<std::size_t>(i)].get();
}

// Takes the first item of that name that has at least the asked options: with a home and a work
// address present, vioWork finds the second, and empty options find the first.
TVObjectItem *TVObject::FindOrAddItem(std::string_view Name, bool Clear, const TVOItemOptions &Options) {
  TVObjectItem *found = nullptr;
  for (int i = IndexOfItem(Name); i >= 0 && !found; i = IndexOfItem(Name, i + 1))
    if ((Items[static_cast<std::size_t>(i)]->Options & Options) == Options) found = Items[static_cast<std::size_t>(i)].get();
  if (!found) {
    auto item = std::make_unique<TVObjectItem>();
    item->SetID(Name);
    found = AddItem(std::move(item));
  }
  if (Clear) {
    found->Clear();
    found->Options = Options;
  }
  return found;
}

// The items are destroyed here, so pointers to them from Find or AddItem must not be used
// afterwards.
void TVObject::RemoveItems(std::string_view Name) {
  const std::string n = TrimA(Name);
  std::erase_if(Items, [&](const std::unique_ptr<TVObjectItem> &I) { return EqualsCI(I->ID(), n); });
}

// ---- TVParser

TVParser::TVParser() { fBuf.reserve(1024); }

// Past the cap the bytes are dropped but parsing goes on, so the end of the block is still
// recognised. fOverflow stays set until CloseBlock ends the top-level block and discards it.
void TVParser::Store(char C) {
  fEscapeNext = false;
  if (fBuf.size() >= kVObjectMaxValueSize) {
    fOverflow = true;
    return;
  }
  fBuf += C;
}

// True when the value read so far is quoted-printable and ends in "=", meaning that the next line
// belongs to it. This relies on fOptions still holding the current item's options: StartItem
// copies them and only FinishName resets them.
bool TVParser::SoftBreak() const {
  return fItem && fOptions[vioEncodeQP] && !fBuf.empty() && fBuf.back() == '=';
}

void TVParser::FinishName() {
  fName = TrimA(fBuf);
  fGroup.clear();
  // Cut at the last dot: "item1.EMAIL" gives group "item1" and name "EMAIL".
  if (const std::size_t dot = fName.rfind('.'); dot != std::string::npos) {
    fGroup = fName.substr(0, dot);
    fName.erase(0, dot + 1);
  }
  fBuf.clear();
  // Everything collected for the previous property is reset here, before the first parameter, or
  // its options and charset would pass on to this one.
  fParams.clear();
  fEscapeNext = false;
  fCharset.clear();
  fOptions.reset();
  fPref = 0;
}

void TVParser::FinishParam() {
  if (fBuf.empty()) return;
  const std::u16string text = DecodeUtf8OrAnsi(fBuf);
  // Kept as read, even when nothing below understands it, so unknown parameters stay with the
  // item.
  fParams.push_back(text);
  const std::size_t eq = fBuf.find('=');
  const std::string name = UpperCaseAsciiA(eq == std::string::npos ? fBuf : fBuf.substr(0, eq));
  std::string value = eq == std::string::npos ? std::string() : fBuf.substr(eq + 1);
  fBuf.clear();
  fEscapeNext = false;
  if (HasHighByte(name)) return;
  if (eq == std::string::npos) {
    if (auto it = BareWords().find(name); it != BareWords().end()) fOptions.set(it->second);
    return;
  }
  // Drops further equals signs, so "TYPE==home" reads like "TYPE=home". With nothing else in the
  // value it becomes empty.
  value.erase(0, value.find_first_not_of('='));
  const std::string upper = UpperCaseAsciiA(value);
  if (name == "PREF") {
    // "PREF=1" sets a number here, while PREF alone or as a TYPE word sets the option vioPref.
    fPref = static_cast<std::int32_t>(StrToInt64DefA(value, 0));
  } else if (name == "CHARSET") {
    fCharset = value;
  } else if (name == "ENCODING") {
    if (upper == "B" || upper == "BASE64") fOptions.set(vioEncodeB64);
    else if (upper == "QUOTED-PRINTABLE" || upper == "Q") fOptions.set(vioEncodeQP);
  } else if (name == "VALUE") {
    if (auto it = ValueWords().find(upper); !HasHighByte(upper) && it != ValueWords().end()) fOptions.set(it->second);
  } else if (name == "TYPE") {
    std::string word;
    auto flush = [&] {
      const std::string w = UpperCaseAsciiA(word);
      if (auto it = TypeWords().find(w); !HasHighByte(w) && it != TypeWords().end()) fOptions.set(it->second);
      word.clear();
    };
    // "TYPE=WORK,VOICE" sets vioWork at the comma and vioIsVoice at the closing flush. Unknown
    // words are passed over.
    for (char c : value) {
      if (c == ',') flush();
      else if (c != '\t' && c != ' ' && c != '"' && c != ':') word += c;
    }
    flush();
  }
}

// Runs at the colon after name and parameters. BEGIN and END make no item but set fState
// themselves, and AddData goes on to the value only when the state was left unchanged, so a new
// special name must set it here too.
void TVParser::StartItem() {
  const std::string upper = UpperCaseAsciiA(fName);
  if (upper == "END") {
    fState = vpsGetEndValue;
  } else if (upper == "BEGIN") {
    fState = vpsGetBeginValue;
  } else {
    auto item = std::make_unique<TVObjectItem>();
    item->SetID(fName);
    item->Group = fGroup;
    item->Options = fOptions;
    item->CustomCharset = fCharset;
    item->Preference = fPref;
    item->MutableParams() = std::move(fParams);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly.
    fParams.clear();
    if (fCurrent) fItem = fCurrent->AddItem(std::move(item));
  }
  fName.clear();
  fBuf.clear();
}

// The value is handed over only when the next property begins, because until then any line may
// turn out to be a continuation.
void TVParser::FinishItem() {
  if (fItem) fItem->SetValueData(fBuf);
  fItem = nullptr;
  fName.clear();
  fGroup.clear();
  fBuf.clear();
  fEscapeNext = false;
}

void TVParser::OpenBlock() {
  // The root is a nameless container made with the first block. Top-level blocks are its children,
  // so several cards in one text stand side by side.
  if (!fRoot) fRoot = std::make_unique<TVObject>();
  if (!fCurrent) fCurrent = fRoot.get();
  auto block = std::make_unique<TVObject>();
  block->VName = fBuf;
  fCurrent = fCurrent->AddChild(std::move(block));
  fItem = nullptr;
  fName.clear();
  fGroup.clear();
  fBuf.clear();
}

void TVParser::CloseBlock() {
  const std::string name = fBuf;
  fBuf.clear();
  if (name.empty()) return;
  // Looks outwards for the block of that name, so an outer END also closes inner blocks that lack
  // their own. An END that matches no open block changes nothing, and the root is never closed.
  for (TVObject *o = fCurrent; o && o != fRoot.get(); o = o->VParent) {
    if (!EqualsCI(o->VName, name)) continue;
    fCurrent = o->VParent;
    // A top-level block with a value beyond the cap is dropped whole.
    if (fOverflow && fCurrent == fRoot.get()) {
      fOverflow = false;
      WriteExLog(u"vObject", u"overlong value: block " + Utf8ToUtf16(o->VName) + u" skipped");
      // This destroys o, so its name is logged and fCurrent moved to the parent beforehand. fItem
      // is already null, since FinishItem ran when the END line began.
      std::erase_if(fRoot->Children, [o](const std::unique_ptr<TVObject> &C) { return C.get() == o; });
    }
    return;
  }
}

// The data may be cut anywhere, even between CR and LF, as all progress lives in members. A state
// that changes fState without advancing p leaves the same byte to the next state.
void TVParser::AddData(const char *Data, std::ptrdiff_t Count) {
  if (!Data || Count <= 0) return;
  const char *p = Data, *end = Data + Count;
  while (p < end) {
    const char c = *p;
    switch (fState) {
      case vpsStart:
        if (static_cast<unsigned char>(c) <= ' ') {
          ++p;
        } else if (c == 'b' || c == 'B') {
          ++p;
          // fBuf doubles as the progress counter: its size is the number of letters of BEGIN
          // matched so far and so the index of the next one.
          fBuf.assign(1, 'B');
          fState = vpsStartGetBegin;
        } else {
          fState = vpsStartSkipToNextLine;
        }
        break;
      case vpsStartGetBegin:
        if (fBuf.size() < 5 && UpCaseAsciiChar(static_cast<char16_t>(static_cast<unsigned char>(c))) ==
                                   static_cast<char16_t>("BEGIN"[fBuf.size()])) {
          ++p;
          fBuf += c;
          if (fBuf.size() == 5) fState = vpsStartGetColon;
        } else {
          fState = vpsStartSkipToNextLine;
        }
        break;
      case vpsStartGetColon:
        if (c == '\t' || c == ' ') {
          ++p;
        } else if (c == ':') {
          ++p;
          fBuf.clear();
          fState = vpsGetBeginValue;
        } else {
          fState = vpsStartSkipToNextLine;
        }
        break;
      case vpsStartSkipToNextLine:
        if (c == '\r' || c == '\n') fState = vpsStart;
        else ++p;
        break;
      // A block name consists of letters only, at most 40. Anything else abandons the block, and
      // the search for a BEGIN starts again on the next line.
      case vpsGetBeginValue:
        if (c == '\t' || c == ' ') {
          if (fBuf.empty()) ++p;
          else fState = vpsStartGetAfterValue;
        } else if (c == '\r' || c == '\n') {
          ++p;
          OpenBlock();
          // After a CR an LF is expected and the other way round, but neither is required, so CR
          // LF, a lone CR and a lone LF all end the line.
          fState = c == '\r' ? vpsWaitLF : vpsWaitCR;
        } else if (IsLetter(c)) {
          ++p;
          fBuf += static_cast<char>(UpCaseAsciiChar(static_cast<char16_t>(c)));
          if (fBuf.size() > 40) {
            fBuf.clear();
            fState = vpsStartSkipToNextLine;
          }
        } else {
          ++p;
          fBuf.clear();
          fState = vpsStartSkipToNextLine;
        }
        break;
      case vpsStartGetAfterValue:
        if (c == '\t' || c == ' ') {
          ++p;
        } else if (c == '\r' || c == '\n') {
          ++p;
          OpenBlock();
          fState = c == '\r' ? vpsWaitLF : vpsWaitCR;
        } else {
          fBuf.clear();
          fState = vpsStart;
        }
        break;
      case vpsWaitCR:
        if (c == '\r') ++p;
        fState = vpsNewLine;
        break;
      case vpsWaitLF:
        if (c == '\n') ++p;
        fState = vpsNewLine;
        break;
      // The first byte of a line decides: a letter, "-" or "_" starts a new property, a line break
      // is an empty line and is skipped, and anything else continues the previous line.
      case vpsNewLine:
        if (c == '\r' || c == '\n') {
          ++p;
        } else if (IsLetter(c) || c == '-' || c == '_') {
          // A quoted-printable value cut by "=" goes on even though the line starts like a name:
          // "Hello=" followed by "World" gives "HelloWorld".
          if (SoftBreak()) {
            fBuf.pop_back();
            fState = vpsGetValue;
          } else {
            FinishItem();
            fState = vpsGetName;
          }
        } else if (c == '\t' || c == ' ') {
          // The blank only marks the continuation and is not part of the value: "ab", then a line
          // " cd", gives "abcd".
          ++p;
          if (SoftBreak()) {
            fBuf.pop_back();
            fState = vpsGetValue;
          } else {
            fState = fItem ? vpsGetValue : vpsGetParam;
          }
        } else {
          if (SoftBreak()) {
            fBuf.pop_back();
            fState = vpsGetValue;
          } else {
            fState = fItem ? vpsGetValue : vpsGetParam;
          }
        }
        break;
      case vpsGetName:
        ++p;
        if (c == ';') {
          FinishName();
          fState = vpsGetParam;
        } else if (c == ':') {
          FinishName();
          StartItem();
          // Still vpsGetName means that StartItem made an ordinary property. After BEGIN or END
          // the state it chose must stand.
          if (fState == vpsGetName) fState = vpsGetValue;
        } else if (c == '\r') {
          fState = vpsWaitCR;
        } else if (c == '\n') {
          fState = vpsWaitLF;
        } else {
          Store(c);
        }
        break;
      case vpsGetParam:
      case vpsGetQuotedParam: {
        ++p;
        // Inside quotes ":" and ";" are plain characters, and the quote marks themselves are not
        // stored. In TEL;X="a:b":123 the parameter is X=a:b and the value starts at 123.
        const bool quoted = fState == vpsGetQuotedParam;
        if (c == '\r' || c == '\n') {
          fEscapeNext = false;
        } else if (c == '"') {
          if (fEscapeNext) Store(c);
          else fState = quoted ? vpsGetParam : vpsGetQuotedParam;
        } else if (c == '\\') {
          // Store clears fEscapeNext, so the old state is saved before and the new one set after
          // it. Of two backslashes the second is itself escaped and does not protect what follows.
          const bool was = fEscapeNext;
          Store(c);
          fEscapeNext = !was;
        } else if (!quoted && c == ':') {
          if (fEscapeNext) {
            Store(c);
          } else {
            FinishParam();
            StartItem();
            if (fState == vpsGetParam) fState = vpsGetValue;
          }
        } else if (!quoted && c == ';') {
          if (fEscapeNext) Store(c);
          else FinishParam();
        } else {
          Store(c);
        }
        break;
      }
      case vpsGetValue:
        ++p;
        if (c == '\r') fState = vpsWaitLF;
        else if (c == '\n') fState = vpsWaitCR;
        else Store(c);
        break;
      case vpsGetEndValue:
        ++p;
        if (c == '\r' || c == '\n') {
          CloseBlock();
          // For CR LF the block closes at the CR, and the LF is then passed over like an empty
          // line.
          fState = vpsNewLine;
        } else {
          Store(c);
        }
        break;
    }
  }
}
