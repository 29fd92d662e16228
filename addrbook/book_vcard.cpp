/*
 * Turns vCard text into address-book contacts and back. On reading, TCardReader cuts the text into
 * lines and properties and gathers one card at a time, then TCardMapper applies the properties in
 * order to a new TAddressItem; ImportVCards merges the results into a book. On writing, VCardText
 * and GroupVCardText add properties to a TCardWriter, which picks the escaping for version 2.1 or
 * 3.0 and leaves out lines that exceed its budget. The reader and writer must agree on field
 * numbers and escaping. Two URL services installed at start-up return contacts as 3.0 cards.
 */
#include "addrbook/book_vcard.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/address_lookup.h"
#include "addrbook/address_item.h"
#include "foundation/charsets.h"
#include "foundation/date_time.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_registry.h"
#include "model/url_containers.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"

namespace {

// ---- reading

enum class TEnc { Plain, Base64, QP };

// One property as read: its name and parameter words upper-cased.
struct TProp {
  std::string Name;
  std::vector<std::string> Words;
  std::string Charset;
  TEnc Enc = TEnc::Plain;
  std::string Value;  // decoded bytes
};

// Digits are not name characters, so the key of "X400" is just "X"; AddSegment therefore stores
// the whole segment as the word, not the key.
bool IsNameChar(char c) { return c == '-' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The lines of Text, ending at CR, LF, CR LF or LF CR.
std::vector<std::string_view> SplitLines(std::string_view Text) {
  // The lines are views into Text, so the text must outlive them and the TCardReader that holds
  // them.
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < Text.size()) {
    std::size_t end = at;
    while (end < Text.size() && Text[end] != '\r' && Text[end] != '\n') ++end;
    lines.push_back(Text.substr(at, end - at));
    if (end < Text.size()) {
      const char first = Text[end++];
      // Only a different second character belongs to the same break: CR LF is one break, while LF
      // LF is two and leaves an empty line, which ends a folded value.
      if (end < Text.size() && (Text[end] == '\r' || Text[end] == '\n') && Text[end] != first) ++end;
    }
    at = end;
  }
  return lines;
}

// Reads forward only: fAt is the next unread line, and ReadProp, ReadValue and SkipNested all
// advance it. fV30 and fTooLong belong to the current card and are reset by Next.
class TCardReader {
public:
  TCardReader(std::string_view Text, const TVCardReadOptions &Options) : fLines(SplitLines(Text)), fOpt(Options) {}

  bool AtEnd() const { return fAt >= fLines.size(); }
  // The next card; none at the end of the text. Valid: whether END was reached.
  std::optional<std::unique_ptr<TAddressItem>> Next(bool &Valid, std::string &Version);

private:
  bool ReadProp(TProp &P);
  void AddSegment(std::string Seg, bool Trim, TProp &P);
  void ReadValue(std::string_view First, TProp &P);
  // Skips the rest of a nested card up to its END.
  void SkipNested();

  std::vector<std::string_view> fLines;
  std::size_t fAt = 0;
  TVCardReadOptions fOpt;
  bool fV30 = false;
  // Set when a folded value has grown past kVCardMaxValueSize; Next then gives up the whole card.
  bool fTooLong = false;
};

// The first segment that is not empty becomes the property's name, the later ones its parameters.
// For "TEL;TYPE=home,fax" the name is TEL and the words are HOME and FAX.
void TCardReader::AddSegment(std::string Seg, bool Trim, TProp &P) {
  if (Trim) Seg = TrimA(Seg);
  if (Seg.empty()) return;
  std::size_t k = 0;
  while (k < Seg.size() && IsNameChar(Seg[k])) ++k;
  const std::string key = UpperCaseAsciiA(Seg.substr(0, k));
  const bool first = P.Name.empty() && P.Words.empty();
  if (first) {
    // A group prefix ("item1.EMAIL") ties properties together for other
    // programs; the property is read by its own name.
    std::string name = TrimA(Seg);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
    P.Name = UpperCaseAsciiA(name);
    return;
  }
  auto valueOf = [&](std::string &Out) {
    std::size_t e = k;
    while (e < Seg.size() && Seg[e] == ' ') ++e;
    if (e >= Seg.size() || Seg[e] != '=') return false;
    Out = TrimA(Seg.substr(e + 1));
    if (Out.size() >= 2 && Out.front() == '"' && Out.back() == '"') Out = Out.substr(1, Out.size() - 2);
    return true;
  };
  // Reports whether W named an encoding, so that callers keep it out of Words. It may come as
  // ENCODING=, inside TYPE= or as a bare word.
  auto encodingWord = [&](const std::string &W) {
    if (W == "BASE64" || W == "B") P.Enc = TEnc::Base64;
    else if (W == "QUOTED-PRINTABLE") P.Enc = TEnc::QP;
    else if (W == "8BIT" || W == "7BIT") P.Enc = TEnc::Plain;
    else return false;
    return true;
  };
  std::string v;
  if (key == "ENCODING") {
    if (valueOf(v)) encodingWord(UpperCaseAsciiA(v));
    return;
  }
  if (key == "CHARSET") {
    if (valueOf(v)) P.Charset = v;
    return;
  }
  if (key == "VALUE" || key == "LANGUAGE") return;
  if (key == "CONTENT-ID" || key == "CID" || key == "INLINE" || key == "VERSION") return;
  if (key == "TYPE") {
    if (!valueOf(v)) return;
    // 3.0 lists several types in one parameter.
    std::size_t a = 0;
    while (a <= v.size()) {
      std::size_t b = v.find(',', a);
      if (b == std::string::npos) b = v.size();
      const std::string w = UpperCaseAsciiA(TrimA(v.substr(a, b - a)));
      if (!w.empty() && !encodingWord(w)) P.Words.push_back(w);
      a = b + 1;
    }
    return;
  }
  const std::string w = UpperCaseAsciiA(Seg);
  if (encodingWord(w)) return;
  P.Words.push_back(w);
}

bool HexDigit(char c, int &V) {
  if (c >= '0' && c <= '9') V = c - '0';
  else if (c >= 'a' && c <= 'f') V = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') V = c - 'A' + 10;
  else {
    V = 0;
    return false;
  }
  return true;
}

// Decodes one quoted-printable line onto Out; true when it ends in a soft break.
bool DecodeQPLine(std::string_view L, std::string &Out) {
  bool soft = false;
  if (!L.empty() && L.back() == '=') {
    soft = true;
    L.remove_suffix(1);
  }
  // Each "=" takes the next two characters as hex digits: "=3b" gives ";". A missing or invalid
  // digit counts as 0, so "=4" at the end of a line gives byte 0x40.
  for (std::size_t i = 0; i < L.size(); ++i) {
    if (L[i] != '=') {
      Out += L[i];
      continue;
    }
    int hi = 0, lo = 0;
    HexDigit(i + 1 < L.size() ? L[i + 1] : '0', hi);
    HexDigit(i + 2 < L.size() ? L[i + 2] : '0', lo);
    Out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return soft;
}

// Takes the rest of the property line and the lines that continue it, leaving fAt at the next
// property. fV30, as known so far, decides whether a continuation is a fold to undo or a line
// break to keep.
void TCardReader::ReadValue(std::string_view First, TProp &P) {
  // The size is tested before a line is appended. Past the limit nothing more is added, but the
  // lines are still consumed, so reading resumes at the next property.
  auto keep = [&](std::string &S) {
    if (S.size() > kVCardMaxValueSize) fTooLong = true;
    return !fTooLong;
  };
  if (P.Enc == TEnc::Base64) {
    std::string collected = TrimA(First);
    while (fAt < fLines.size() && !fLines[fAt].empty() && (fLines[fAt][0] == ' ' || fLines[fAt][0] == '\t')) {
      if (keep(collected)) collected += TrimA(fLines[fAt]);
      ++fAt;
    }
    P.Value = fTooLong ? std::string() : Base64Coder().DecodeStr(collected);
    return;
  }
  if (P.Enc == TEnc::QP) {
    bool soft = DecodeQPLine(First, P.Value);
    // A soft break on the value's last line does not take the card's END.
    while (fAt < fLines.size() && !fLines[fAt].empty() && (soft || fLines[fAt][0] == ' ') &&
           UpperCaseAsciiA(TrimA(fLines[fAt])) != "END:VCARD") {
      std::string_view l = fLines[fAt++];
      // After a soft break the next line belongs to the value even without a leading blank;
      // otherwise only a line starting with a blank continues it.
      if (soft) {
        if (!l.empty() && l[0] == ' ' && fV30) l.remove_prefix(1);
      } else if (fV30) {
        l.remove_prefix(1);
      } else {
        P.Value += "\r\n";
      }
      if (keep(P.Value)) soft = DecodeQPLine(l, P.Value);
    }
    return;
  }
  P.Value = std::string(First);
  while (fAt < fLines.size() && !fLines[fAt].empty() && (fLines[fAt][0] == ' ' || fLines[fAt][0] == '\t')) {
    std::string_view l = fLines[fAt++];
    // 3.0 folds lines: the line break and one blank go; 2.1 keeps both.
    if (fV30) l.remove_prefix(1);
    else P.Value += "\r\n";
    if (keep(P.Value)) P.Value += l;
  }
}

// Splits the head at ";" up to the first unescaped ":" and hands the rest to ReadValue. False
// means only that the lines have run out; an empty line gives a property without a name, which no
// branch of TCardMapper takes.
bool TCardReader::ReadProp(TProp &P) {
  // Clears what the last property left, because Next reuses one TProp and moves from it.
  P = TProp{};
  if (fAt >= fLines.size()) return false;
  std::string_view line = fLines[fAt++];
  std::string seg;
  for (;;) {
    std::size_t i = 0;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '\t') seg += ' ';
      else if (c == ';') {
        AddSegment(std::move(seg), true, P);
        seg.clear();
      } else if (c == ':') {
        AddSegment(std::move(seg), false, P);
        ReadValue(line.substr(i + 1), P);
        return true;
      } else if (c == '\\' && i + 1 < line.size()) {
        seg += line[++i];
      } else {
        seg += c;
      }
    }
    AddSegment(std::move(seg), true, P);
    seg.clear();
    if (fAt < fLines.size() && !fLines[fAt].empty() && fLines[fAt][0] == ' ') {
      line = fLines[fAt++];
      continue;
    }
    return true;  // a head without a value
  }
}

// Starts at depth 1 because the caller has read the nested BEGIN. The member cards that
// GroupVCardText writes are passed over this way, so a group's card reads as one contact with the
// group's own properties.
void TCardReader::SkipNested() {
  int depth = 1;
  TProp p;
  while (depth > 0 && ReadProp(p)) {
    if (p.Name == "BEGIN") ++depth;
    else if (p.Name == "END") --depth;
  }
}

// The value as text in its character set (UTF-8 when the card names none).
std::u16string ValueW(const TProp &P) {
  // The text stops at the first zero byte; without one, find returns npos and min picks the full
  // size.
  const std::string_view bytes(P.Value.data(), std::min(P.Value.size(), P.Value.find('\0')));
  if (P.Charset.empty() || LowerCaseAsciiA(P.Charset) == "utf-8") return DecodeUtf8OrAnsi(bytes);
  if (LowerCaseAsciiA(P.Charset) == "utf-7") return XlatTables().UTF7ToWide(bytes);
  return GetXlatByName(P.Charset)->ToUnicode(bytes);
}

// The components of a value: ";" separates them, a backslash makes the next
// character literal and "\n" is a line break; a line break with one blank
// at the start of a component (a folded 2.1 line) goes.
std::vector<std::u16string> Components(const std::u16string &V, bool Split) {
  // One component exists from the start, so an empty value gives one empty component and callers
  // may use [0]. With Split, "a\;b;c" gives "a;b" and "c".
  std::vector<std::u16string> out(1);
  for (std::size_t i = 0; i < V.size(); ++i) {
    const char16_t c = V[i];
    if (c == u'\\' && i + 1 < V.size()) {
      const char16_t n = V[++i];
      if (n == u'n' || n == u'N') out.back() += u"\r\n";
      else out.back() += n;
    } else if (c == u';' && Split) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  for (std::u16string &s : out)
    if (s.size() >= 3 && s[0] == u'\r' && s[1] == u'\n' && (s[2] == u' ' || s[2] == u'\t')) s.erase(0, 3);
  return out;
}

bool Has(const std::vector<std::string> &W, const char *X) { return std::find(W.begin(), W.end(), X) != W.end(); }

bool IsOneOf(const std::string &W, std::initializer_list<const char *> L) {
  for (const char *x : L)
    if (W == x) return true;
  return false;
}

// The options of a TEL, ADR or EMAIL property: the defaults, then each word
// with the words it excludes taken away.
std::vector<std::string> TypeWords(const TProp &P) {
  std::vector<std::string> o;
  auto drop = [&](std::initializer_list<const char *> L) {
    std::erase_if(o, [&](const std::string &w) { return IsOneOf(w, L); });
  };
  auto add = [&](const std::string &w) {
    if (!Has(o, w.c_str())) o.push_back(w);
  };
  static const std::initializer_list<const char *> kMailTypes = {
      "AOL", "APPLELINK", "ATTMAIL", "CIS", "EWORLD", "INTERNET", "IBMMAIL", "MCIMAIL", "POWERSHARE", "PRODIGY",
      "TLX", "X400"};
  // For "TEL;HOME;FAX" the list starts with VOICE; HOME is added, then FAX removes VOICE, leaving
  // HOME and FAX, which TCardMapper stores as field 6. Without any word a TEL counts as VOICE and
  // an ADR as WORK.
  if (P.Name == "TEL") {
    o = {"VOICE"};
    for (const std::string &w : P.Words) {
      if (IsOneOf(w, {"VOICE", "FAX", "BBS", "MODEM"})) drop({"VOICE", "FAX", "BBS", "MODEM"});
      if (w == "WORK") drop({"HOME"});
      if (w == "HOME") drop({"WORK"});
      add(w);
    }
  } else if (P.Name == "ADR" || P.Name == "LABEL") {
    o = {"WORK", "PARCEL", "INTL", "POSTAL"};
    for (const std::string &w : P.Words) {
      if (w == "WORK") drop({"HOME"});
      if (w == "HOME") drop({"WORK"});
      if (w == "DOM") drop({"PARCEL", "INTL", "POSTAL"});
      if (IsOneOf(w, {"PARCEL", "INTL", "POSTAL"})) drop({"DOM"});
      add(w);
    }
  } else if (P.Name == "EMAIL") {
    // Only mail types and PREF are kept, so "EMAIL;HOME" stays INTERNET. "X400" replaces INTERNET,
    // and TCardMapper then ignores the address.
    o = {"INTERNET"};
    for (const std::string &w : P.Words) {
      if (IsOneOf(w, kMailTypes)) {
        drop(kMailTypes);
        add(w);
      } else if (w == "PREF") {
        add(w);
      }
    }
  } else {
    o = P.Words;
  }
  return o;
}

// The contact of a card's properties, in the order they stood.
class TCardMapper {
public:
  // Add may run any number of times, then Finish once: it moves the contact out, so the mapper
  // must not be used afterwards.
  TCardMapper(bool NoTemplates) : fNoTemplates(NoTemplates), fItem(std::make_unique<TAddressItem>()) {}
  void Add(const TProp &P);
  std::unique_ptr<TAddressItem> Finish();

private:
  void SetPhone(int Field, const std::u16string &V, bool Pref) {
    // The first number for a field stays unless a later one is marked PREF.
    if (Pref || fItem->GetIdxAttr(Field).empty()) fItem->SetIdxAttr(Field, V);
  }
  bool fNoTemplates;
  std::unique_ptr<TAddressItem> fItem;
  std::u16string fName;
  TSystemTime fBirthday{};
  TDateTime fRevision = 0;
  std::optional<std::string> fPhoto;
};

void TCardMapper::Add(const TProp &P) {
  const std::vector<std::string> o = TypeWords(P);
  const std::u16string text = ValueW(P);
  auto comps = [&] { return Components(text, true); };
  auto whole = [&] { return Components(text, false)[0]; };
  // A component the card leaves out reads as empty, so a short N or ADR value sets its remaining
  // fields to an empty text.
  auto comp = [](const std::vector<std::u16string> &C, std::size_t k) { return k < C.size() ? C[k] : u""; };
  const std::string &n = P.Name;
  if (n == "N") {
    const auto c = comps();
    fItem->SetIdxAttr(afield::LastName, comp(c, 0));
    fItem->SetIdxAttr(afield::FirstName, comp(c, 1));
    fItem->SetIdxAttr(afield::MiddleName, comp(c, 2));
    fItem->SetIdxAttr(27, comp(c, 3));
    fItem->SetIdxAttr(28, comp(c, 4));
  } else if (n == "FN") {
    fName = whole();
  } else if (n == "ADR") {
    const auto c = comps();
    // An ADR holds box, extended address, street, city, region, code and country. The street and
    // what follows go to fields 0-4 or 10-14; the extended address is kept only for a work
    // address, in 17, and the box is not kept.
    if (Has(o, "HOME")) {
      for (int k = 0; k < 5; ++k) fItem->SetIdxAttr(k, comp(c, 2 + k));
    } else {
      fItem->SetIdxAttr(17, comp(c, 1));
      for (int k = 0; k < 5; ++k) fItem->SetIdxAttr(10 + k, comp(c, 2 + k));
    }
  } else if (n == "TEL") {
    const std::u16string v = whole();
    const bool pref = Has(o, "PREF");
    // The tests are independent, so one number may fill several fields: "TEL;WORK;CELL" keeps the
    // default VOICE and goes to both 18 and 7.
    if (Has(o, "HOME") && Has(o, "FAX")) SetPhone(6, v, pref);
    if (Has(o, "HOME") && Has(o, "VOICE")) SetPhone(5, v, pref);
    if (Has(o, "WORK") && Has(o, "FAX")) SetPhone(19, v, pref);
    if (Has(o, "WORK") && Has(o, "VOICE")) SetPhone(18, v, pref);
    if (Has(o, "PAGER")) SetPhone(20, v, pref);
    if (Has(o, "CELL") || Has(o, "CAR")) SetPhone(7, v, pref);
  } else if (n == "EMAIL") {
    if (Has(o, "INTERNET")) {
      const int at = fItem->AddEmail(whole());
      if (at >= 0 && Has(o, "PREF")) fItem->SetMainEmailIndex(at);
    }
  } else if (n == "TITLE") {
    fItem->SetIdxAttr(15, whole());
  } else if (n == "NOTE") {
    fItem->SetIdxAttr(22, whole());
  } else if (n == "URL") {
    // The first URL not marked WORK goes to field 8. One marked WORK, or a further one, goes to 21
    // and replaces what was there.
    if (!Has(o, "WORK") && fItem->GetIdxAttr(8).empty()) fItem->SetIdxAttr(8, whole());
    else fItem->SetIdxAttr(21, whole());
  } else if (n == "UID") {
    fItem->SetIdxAttr(afield::Handle, whole());
  } else if (n == "ORG") {
    const auto c = comps();
    fItem->SetIdxAttr(9, comp(c, 0));
    fItem->SetIdxAttr(16, comp(c, 1));
  } else if (n == "X-TEMPLATE" || n == "X-REPLY-TEMPLATE" || n == "X-FORWARD-TEMPLATE" || n == "X-TEMPLATE-UTF7" ||
             n == "X-REPLY-TEMPLATE-UTF7" || n == "X-FORWARD-TEMPLATE-UTF7") {
    if (fNoTemplates) return;
    const int field = n.starts_with("X-REPLY") ? 24 : n.starts_with("X-FORWARD") ? 25 : 23;
    // Both forms end up in the same field and the later one wins. VCardText writes the UTF-7 form
    // second, so it replaces the plain one when a card has both.
    if (n.ends_with("-UTF7")) fItem->SetIdxAttr(field, XlatTables().UTF7ToWide(P.Value));
    else fItem->SetIdxAttr(field, whole());
  } else if (n == "X-PREFERRED-CHARSET") {
    fItem->SetIdxAttr(29, whole());
  } else if (n == "X-GENDER") {
    fItem->SetIdxAttr(afield::Sex, whole());
  } else if (n == "X-UAEDRPOU") {
    fItem->SetIdxAttr(39, whole());
  } else if (n == "GENDER") {
    const auto c = comps();
    fItem->SetIdxAttr(afield::Sex, comp(c, 0));
    fItem->SetIdxAttr(46, comp(c, 1));
  } else if (n == "BDAY") {
    const std::string v = TrimA(P.Value);
    TSystemTime st{};
    // ISO dates are tried first, then the form REV uses. A date neither can read leaves the
    // birthday unset and the rest of the card intact.
    if (TryParseIsoDateA(v, st)) {
      fBirthday = st;
    } else {
      try {
        st = DateTimeToSysTime(DTZToDateTimeA(v));
        fBirthday = st;
      } catch (const std::exception &) {
      }
    }
  } else if (n == "REV") {
    if (!TrimA(P.Value).empty()) {
      try {
        fRevision = DTZToDateTimeA(TrimA(P.Value));
      } catch (const std::exception &) {
      }
    }
  } else if (n == "PHOTO") {
    if (Has(P.Words, "JPEG") && P.Enc == TEnc::Base64 && !P.Value.empty()) fPhoto = P.Value;
  }
}

// Applies what had to wait for the whole card. Without an FN the name is built from the parts that
// are not blank: "Ann", "" and "Lee" give "Ann Lee".
std::unique_ptr<TAddressItem> TCardMapper::Finish() {
  if (fBirthday.wYear != 0) fItem->SetBirthday(fBirthday);
  if (fRevision != 0) fItem->fTimeStamp = fRevision;
  if (fPhoto) fItem->SetLargeValue(TAddressItem::lvPhoto, fPhoto);
  if (fName.empty()) {
    std::u16string joined;
    for (const std::u16string &p : {fItem->fFirstName, fItem->fMiddleName, fItem->fLastName}) {
      const std::u16string t = TrimW(p);
      if (t.empty()) continue;
      if (!joined.empty()) joined += u' ';
      joined += t;
    }
    fName = joined;
  }
  // The name parts stay as the card gave them.
  const bool noName = fItem->HasOption(aioNoName);
  // The option is on only while SetName runs, then returns to its former state, so the order of
  // these three lines matters.
  fItem->SetOption(aioNoName, true);
  fItem->SetName(fName);
  fItem->SetOption(aioNoName, noName);
  return std::move(fItem);
}

// Three outcomes: no value at the end of the text, a null contact for a card given up as too long,
// and otherwise a contact, with Valid false if the text ended before END. Version keeps its old
// value when the card names none.
std::optional<std::unique_ptr<TAddressItem>> TCardReader::Next(bool &Valid, std::string &Version) {
  Valid = false;
  TProp p;
  // Everything up to "BEGIN:VCARD" is skipped.
  for (;;) {
    if (!ReadProp(p)) return std::nullopt;
    if (p.Name == "BEGIN" && UpperCaseAsciiA(TrimA(p.Value)) == "VCARD") break;
  }
  fV30 = false;
  fTooLong = false;
  TCardMapper map(fOpt.NoTemplates);
  std::vector<TProp> props;
  while (ReadProp(p)) {
    if (p.Name == "END") {
      Valid = true;
      break;
    }
    if (p.Name == "BEGIN") {
      SkipNested();
      continue;
    }
    if (p.Name == "VERSION") {
      Version = TrimA(p.Value);
      // A text comparison: "2.1" sorts below "3.0", while "4.0" counts as 3.0 as well.
      fV30 = Version >= "3.0";
      continue;
    }
    // A value may come before VERSION: it is read with the version found by then.
    props.push_back(std::move(p));
  }
  // Tested after the loop, so the card has been read up to its END and the next call starts at the
  // following card.
  if (fTooLong) {
    WriteExLog(u"ABvCard", u"3");
    Valid = false;
    return std::unique_ptr<TAddressItem>();
  }
  for (const TProp &q : props) map.Add(q);
  return map.Finish();
}

// ---- writing

// The lines of one card, counted against a budget.
class TCardWriter {
public:
  TCardWriter(bool V30, std::size_t Budget) : fV30(V30), fBudget(Budget), fCount(9) {}

  // Writes the lines when they all fit.
  void Lines(const std::vector<std::string> &L) {
    if (fCount >= fBudget) return;
    std::size_t need = 0;
    for (const std::string &l : L) need += l.size() + 2;
    // Lines that do not all fit are left out as a block, but a shorter property may still fit
    // later, so the order of calls is the order of priority.
    if (fCount + need > fBudget) return;
    fCount += need;
    for (const std::string &l : L) fOut += l + "\r\n";
  }
  void Line(const std::string &L) { Lines({L}); }
  // A property of components (UTF-8 each).
  void Prop(const std::string &Head, std::vector<std::u16string> Comps);
  void Text(const std::string &Head, const std::u16string &V) { Prop(Head, {V}); }
  std::string Finish() { return fOut + "END:VCARD\r\n"; }
  // Whole cards nested in this one (a group's members), as they are.
  void Cards(const std::string &Text) {
    fCount += Text.size();
    fOut += Text;
  }
  bool V30() const { return fV30; }

private:
  bool fV30;
  std::size_t fBudget, fCount;
  std::string fOut;
};

// Drops blank components from the end and writes nothing if none is left; those in the middle keep
// their place. N with "Lee", "Ann" and three blanks becomes "N:Lee;Ann". Version 3.0 uses
// backslash escapes on one line, 2.1 plain text or quoted-printable.
void TCardWriter::Prop(const std::string &Head, std::vector<std::u16string> Comps) {
  while (!Comps.empty() && TrimW(Comps.back()).empty()) Comps.pop_back();
  if (Comps.empty()) return;
  std::vector<std::string> bytes;
  bool needQP = false, eight = false;
  std::size_t size = 0;
  for (const std::u16string &c : Comps) {
    bytes.push_back(Utf16ToUtf8(c));
    size += bytes.back().size() + 1;
    for (unsigned char b : bytes.back()) {
      if (b == ';' || b == ',' || b == '=' || b == '\\') ++size;
      if (b < 32 || b > 127) needQP = true;
      if (b > 127) eight = true;
    }
  }
  if (fV30) {
    // Escaped as RFC 2426 has it: a line break as "\n", and ",", ";" and "\" with a backslash.
    std::string line = Head + ":";
    // The UTF-8 bytes go out without a CHARSET parameter, as ValueW reads a value without one as
    // UTF-8.
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      if (k) line += ';';
      const std::string &s = bytes[k];
      for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b == '\r' || b == '\n') {
          line += "\\n";
          if (b == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else if (b == ',' || b == ';' || b == '\\') {
          line += '\\';
          line += static_cast<char>(b);
        } else if (b >= 32 || b == '\t') {
          line += static_cast<char>(b);
        }
      }
    }
    Line(line);
    return;
  }
  if (needQP || size >= 255) {
    std::string line = Head;
    if (eight) line += ";CHARSET=UTF-8";
    line += ";ENCODING=QUOTED-PRINTABLE:";
    char hex[4];
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      // The separator is encoded too. The reader decodes first and splits after, so a ";" inside a
      // component differs by its backslash: "a;b" is written "a=5c=3bb" and decodes to "a\;b".
      if (k) line += "=3b";
      for (unsigned char b : bytes[k]) {
        // A ";", "," or "\" inside a component keeps a backslash, so that it
        // reads back as part of it here and in readers that split lists at commas.
        if (b == ';' || b == ',' || b == '\\') line += "=5c";
        if (b < 32 || b == ';' || b == '=' || b == '\\' || b > 127) {
          std::snprintf(hex, sizeof hex, "=%2.2x", b);
          line += hex;
        } else {
          line += static_cast<char>(b);
        }
      }
    }
    Line(line);
    return;
  }
  std::vector<std::string> lines;
  std::string line = Head + ":";
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (line.size() > 80) {
      lines.push_back(line);
      line = " ";
    }
    if (k) line += ';';
    for (char b : bytes[k]) {
      if (b == ';' || b == ',' || b == '=' || b == '\\') line += '\\';
      line += b;
    }
  }
  lines.push_back(line);
  Lines(lines);
}

std::string TwoDigits(int V) {
  char b[8];
  std::snprintf(b, sizeof b, "%2.2d", V % 100);
  return b;
}

void WriteAddress(TCardWriter &W, bool Work, const std::u16string &Office, const std::u16string &Street,
                  const std::u16string &City, const std::u16string &Region, const std::u16string &Zip,
                  const std::u16string &Country) {
  std::u16string label;
  auto add = [&](const std::u16string &S) {
    const std::u16string t = TrimW(S);
    if (t.empty()) return;
    if (!label.empty()) label += u"\r\n";
    label += t;
  };
  add(Office);
  add(Street);
  add(City);
  const std::u16string region = TrimW(Region);
  // A region longer than three characters shares its line with the code, as in "Texas  75001". A
  // shorter one such as "TX" gets its own line, and so does the code.
  if (region.size() > 3 && !TrimW(Zip).empty()) {
    add(region + u"  " + TrimW(Zip));
  } else {
    add(region);
    add(Zip);
  }
  add(Country);
  if (label.empty()) return;
  const std::string type = W.V30() ? (Work ? "TYPE=WORK" : "TYPE=HOME") : (Work ? "WORK" : "HOME");
  // The empty first component is the box; the order must match the indexes TCardMapper reads.
  // TCardMapper takes nothing from the LABEL.
  W.Prop("ADR;" + type, {u"", Office, Street, City, Region, Zip, Country});
  W.Text("LABEL;" + type, label);
}

// REV: the time stamp (local time) in UTC, none when it is not set.
void WriteRevision(TCardWriter &W, TDateTime TimeStamp) {
  if (TimeStamp == 0) return;
  const TSystemTime st = DateTimeToSysTime(LocalToUtcDateTime(TimeStamp));
  const std::string y = std::to_string(st.wYear);
  W.Line(W.V30() ? "REV:" + y + "-" + TwoDigits(st.wMonth) + "-" + TwoDigits(st.wDay) + "T" + TwoDigits(st.wHour) +
                       ":" + TwoDigits(st.wMinute) + ":" + TwoDigits(st.wSecond) + "Z"
                 : "REV:" + y + TwoDigits(st.wMonth) + TwoDigits(st.wDay) + "T" + TwoDigits(st.wHour) +
                       TwoDigits(st.wMinute) + TwoDigits(st.wSecond) + "Z");
}

}  // namespace

// Goes card by card until Next finds no further one. Cards that are too long or lack END are
// dropped, and with StopAtInvalid the first of them ends the reading, keeping the contacts before
// it. Version receives the last version named, or an empty text.
std::vector<std::unique_ptr<TAddressItem>> ReadVCards(std::string_view Text, const TVCardReadOptions &Options,
                                                      std::string *Version) {
  std::vector<std::unique_ptr<TAddressItem>> out;
  TCardReader r(Text, Options);
  std::string version;
  for (;;) {
    bool valid = false;
    auto card = r.Next(valid, version);
    if (!card) break;
    if (!valid) {
      if (Options.StopAtInvalid) break;
      continue;
    }
    out.push_back(std::move(*card));
  }
  if (Version) *Version = version;
  return out;
}

// Merges the cards into Book. A card whose main address and exact name match a contact updates
// that one if the card is newer; other cards are added. Items receives the book's contacts, not
// the ones read, whose list ends with the loop.
void ImportVCards(TStream &In, TAddressBook &Book, std::vector<TAddressItem *> *Items,
                  const TVCardReadOptions &Options) {
  std::string text;
  char buf[65536];
  for (;;) {
    const std::int64_t n = In.Read(buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  for (std::unique_ptr<TAddressItem> &c : ReadVCards(text, Options)) {
    if (c->MainEmail().empty() && c->Name().empty()) continue;
    TAddressItem *match = nullptr;
    std::vector<TAddressItem *> found;
    if (!c->MainEmail().empty() && Book.FindEmail(c->MainEmail(), &found))
      for (TAddressItem *f : found)
        if (f->Name() == c->Name()) {
          match = f;
          break;
        }
    if (!match) {
      if (TAddressItem *added = Book.Add(c.get()); added && Items) Items->push_back(added);
      continue;
    }
    // With an equal or later time stamp the book's contact stays as it is, but it is still listed
    // in Items.
    if (match->fTimeStamp < c->fTimeStamp) match->Assign(*c);
    if (Items) Items->push_back(match);
  }
}

// The order sets what survives a small budget: main address, other addresses, names and mobile
// number come before notes, templates and photo. Fields that are empty write no line.
std::string VCardText(TAddressItem &Item, bool Version30, std::size_t Budget) {
  TCardWriter W(Version30, Budget);
  auto t = [&](const char *Types) { return std::string(Version30 ? "TYPE=" : "") + Types; };
  auto a = [&](int F) { return Item.GetIdxAttr(F); };
  W.Line("BEGIN:VCARD");
  W.Line(Version30 ? "VERSION:3.0" : "VERSION:2.1");
  const int main = Item.MainEmailIndex();
  W.Text("EMAIL;" + t("PREF;INTERNET"), Item.MainEmail());
  for (int i = 0; i < static_cast<int>(Item.Emails().size()); ++i)
    if (i != main) W.Text("EMAIL;" + t("INTERNET"), Item.Emails()[static_cast<std::size_t>(i)]);
  W.Prop("N", {Item.fLastName, Item.fFirstName, Item.fMiddleName, a(27), a(28)});
  W.Text("FN", Item.Name());
  W.Text("TEL;" + t("CELL;VOICE"), a(7));
  W.Prop("ORG", {a(9), a(16)});
  W.Text("URL", a(8));
  W.Text("UID", Item.Handle());
  W.Text("TITLE", a(15));
  W.Text("NOTE", a(22));
  W.Text("TEL;" + t("WORK;VOICE"), a(18));
  W.Text("TEL;" + t("HOME;VOICE"), a(5));
  W.Text("TEL;" + t("PAGER"), a(20));
  W.Text("TEL;" + t("WORK;FAX"), a(19));
  W.Text("TEL;" + t("HOME;FAX"), a(6));
  WriteAddress(W, true, a(17), a(10), a(11), a(12), a(13), a(14));
  WriteAddress(W, false, u"", a(0), a(1), a(2), a(3), a(4));
  W.Text("URL;" + t("WORK"), a(21));
  const TSex sex = Item.Sex();
  if (sex == sexMale) W.Text("X-GENDER", u"Male");
  if (sex == sexFemale) W.Text("X-GENDER", u"Female");
  const char16_t letter = sex == sexMale     ? u'M'
                          : sex == sexFemale ? u'F'
                          : sex == sexNone   ? u'N'
                          : sex == sexOther  ? u'O'
                                             : u'U';
  // An unknown sex gives no GENDER line unless field 46 has text; then "U" stands before it, as in
  // "GENDER:U;text".
  if (!a(46).empty()) W.Prop("GENDER", {std::u16string(1, letter), a(46)});
  else if (letter != u'U') W.Text("GENDER", std::u16string(1, letter));
  WriteRevision(W, Item.fTimeStamp);
  if (Item.HasOption(aio_Template)) {
    W.Text("X-TEMPLATE", a(23));
    W.Text("X-TEMPLATE-UTF7", a(35));
  }
  if (Item.HasOption(aio_Reply)) {
    W.Text("X-REPLY-TEMPLATE", a(24));
    W.Text("X-REPLY-TEMPLATE-UTF7", a(36));
  }
  if (Item.HasOption(aio_Forward)) {
    W.Text("X-FORWARD-TEMPLATE", a(25));
    W.Text("X-FORWARD-TEMPLATE-UTF7", a(37));
  }
  if (Item.HasOption(aio_Charset)) W.Text("X-PREFERRED-CHARSET", a(29));
  const std::u16string bday = a(26);
  // Eight characters are year, month and day: "19840229" becomes "1984-02-29" in 3.0 and stays as
  // it is in 2.1. Any other length, empty included, writes no line.
  if (bday.size() == 8)
    W.Line("BDAY:" + (Version30 ? Utf16ToUtf8(bday.substr(0, 4)) + "-" + Utf16ToUtf8(bday.substr(4, 2)) + "-" +
                                      Utf16ToUtf8(bday.substr(6, 2))
                                : Utf16ToUtf8(bday)));
  if (const std::optional<std::string> photo = Item.Photo(); photo && !photo->empty()) {
    std::vector<std::string> lines{Version30 ? "PHOTO;ENCODING=b;TYPE=JPEG:" : "PHOTO;ENCODING=BASE64;TYPE=JPEG:"};
    // 48 bytes give 64 Base64 characters. As 48 is a multiple of 3, padding can appear only in the
    // last piece, so ReadValue can join the pieces and decode them as one. The leading blank marks
    // each as a continuation.
    for (std::size_t at = 0; at < photo->size(); at += 48)
      lines.push_back(" " + Base64Coder().Encode(photo->data() + at, std::min<std::size_t>(48, photo->size() - at)));
    // In 2.1 an empty line closes the Base64 data.
    if (!Version30) lines.emplace_back();
    // Written in one call, so a photo that exceeds the budget is left out whole.
    W.Lines(lines);
  }
  W.Text("X-UAEDRPOU", a(39));
  return W.Finish();
}

std::string GroupVCardText(TAddressGroup &Group, bool Version30) {
  TCardWriter W(Version30, SIZE_MAX);
  W.Line("BEGIN:VCARD");
  W.Line(Version30 ? "VERSION:3.0" : "VERSION:2.1");
  W.Text("FN", Group.GetIdxAttr(0));
  W.Text("UID", Group.Handle());
  // The group's own templates, plain and in their stored UTF-7 form.
  const struct {
    TAGroupOption Option;
    const char *Head;
    int Plain, Utf7;
  } templates[] = {{ago_New, "X-TEMPLATE", 2, 8}, {ago_Reply, "X-REPLY-TEMPLATE", 3, 9},
                   {ago_Forward, "X-FORWARD-TEMPLATE", 4, 10}};
  for (const auto &t : templates) {
    if (!Group.HasOption(t.Option)) continue;
    W.Text(t.Head, Group.GetIdxAttr(t.Plain));
    W.Text(std::string(t.Head) + "-UTF7", Group.GetIdxAttr(t.Utf7));
  }
  if (Group.HasOption(ago_Charset)) W.Text("X-PREFERRED-CHARSET", Group.GetIdxAttr(7));
  W.Text("NOTE", Group.GetIdxAttr(5));
  // Members are complete cards inside this one, before REV and END. A place for which GetItem
  // gives null is skipped.
  for (int i = 0; i < Group.Count(); ++i)
    if (TAddressItem *member = Group.GetItem(i)) W.Cards(VCardText(*member, Version30));
  WriteRevision(W, Group.fTimeStamp);
  return W.Finish();
}

void SaveVCards(TStream &Out, const std::vector<TAddressItem *> &Items, bool Version30,
                const std::vector<TAddressGroup *> &Groups) {
  for (TAddressItem *I : Items)
    if (I) Out.WriteString(VCardText(*I, Version30));
  for (TAddressGroup *G : Groups)
    if (G) Out.WriteString(GroupVCardText(*G, Version30));
}

TQrContact QrContactOf(TAddressItem &Item) {
  TQrContact c;
  // The budget is 1000 bytes: properties that no longer fit, such as a larger photo, are left out.
  c.VCard = Utf8ToUtf16(VCardText(Item, true, 1000));
  c.FirstName = Item.fFirstName;
  c.LastName = Item.fLastName;
  c.Phone = Item.GetIdxAttr(5);
  if (const std::u16string mobile = Item.GetIdxAttr(7); !mobile.empty())
    c.Phone += (c.Phone.empty() ? u"" : u", ") + mobile;
  c.Organisation = Item.GetIdxAttr(9);
  c.HomePage = Item.GetIdxAttr(8);
  return c;
}

namespace {

// The entry an address-book link names: its book by UID and its ID there.
TAddressItem *ItemOfURL(TAddrWindowData &Data, const std::u16string &URL) {
  std::u16string rest = URL;
  if (rest.size() >= 7 && CompareTextW(rest.substr(0, 7), u"pladdr:") == 0) rest.erase(0, 7);
  TURLAddrBook url;
  url.Parse(rest);
  const std::u16string uid = url.GetWStr(urlv::AddrBook), id = url.GetWStr(urlv::EntryID);
  // The length and digit tests must come before stoull, which throws on bad or overflowing text.
  // Ten digits can still exceed 32 bits, as 9999999999 does, so the range is tested after.
  if (uid.empty() || id.empty() || id.size() > 10 ||
      !std::all_of(id.begin(), id.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
    return nullptr;
  const std::uint64_t n = std::stoull(Utf16ToUtf8(id));
  if (n > UINT32_MAX) return nullptr;
  // The first book with the UID decides, even when it lacks the entry.
  for (TAddressBook *B : Data.AddrBooks())
    if (B->BookUID() == uid) return B->FindItemByID(static_cast<std::uint32_t>(n));
  return nullptr;
}

}  // namespace

void InstallVCardURLServices() {
  TURLContainerServices &S = URLContainerServices();
  S.FindItemByURL = [](const std::u16string &URL) -> std::optional<std::string> {
    TAddrWindowData *data = AddrWindow();
    if (!data) return std::nullopt;
    std::lock_guard lock(data->CS);
    TAddressItem *I = ItemOfURL(*data, URL);
    if (!I) return std::nullopt;
    return VCardText(*I, true);
  };
  S.FindAddress = [](const std::u16string &Address) -> std::optional<std::string> {
    TAddrWindowData *data = AddrWindow();
    if (!data || TrimW(Address).empty()) return std::nullopt;
    std::lock_guard lock(data->CS);
    TAddressItem *I = FindAddressEx(*data, TrimW(Address), nullptr, u"");
    if (!I) return std::nullopt;
    return VCardText(*I, true);
  };
}

namespace {

// Hands InstallVCardURLServices to the start-up manager while static objects are set up, so
// nothing here calls it directly.
TStartupRegistration gInstallVCardURLServices(InstallVCardURLServices, slmStartImmediately, 0,
                                              u"InstallVCardURLServices");

}  // namespace
