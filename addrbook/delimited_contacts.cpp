/*
 * Reads and writes contacts as separated text, either with quoted values or, for tabs, with hex
 * escapes. On import a TDelimitedReader hands out one record at a time, ImportFieldRows makes
 * field rows of the header, ColumnFieldsOfRows turns such rows into one field per column, and
 * ImportDelimitedRows builds the contacts and adds those the book does not hold. On export
 * ExportFieldRows offers the rows and DelimitedText writes the marked ones. A field row is a mark,
 * a position in kFields as one character, and a caption, so both directions depend on the order of
 * that table.
 */
#include "addrbook/delimited_contacts.h"

#include <algorithm>
#include <array>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "foundation/charsets.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// Position 0 stands for a column that is not imported. Positions travel inside field rows and in
// ExportFieldRows's list, so moving an entry changes what both of them mean.
struct TFieldEntry {
  int Field;
  int Msg;
};

// By position: the contact field and the caption's message number.
constexpr std::array<TFieldEntry, kImportFieldCount> kFields = {{
    {kNoField, 434}, {afield::Name, 333}, {afield::FirstName, 435}, {afield::LastName, 436},
    {afield::MiddleName, 437}, {afield::MainEmail, 366}, {afield::Handle, 438}, {26, 363},
    {9, 346}, {15, 352}, {5, 342}, {6, 343}, {7, 344}, {18, 355}, {19, 356}, {20, 357},
    {0, 337}, {1, 338}, {2, 339}, {3, 340}, {4, 341}, {16, 353}, {17, 354}, {10, 347},
    {11, 348}, {12, 349}, {13, 350}, {14, 351}, {22, 439}, {27, 441}, {28, 440}, {8, 345},
    {21, 358}, {afield::Sex, 3577},
}};

// Column titles of other programs' contact exports and the field each fills.
struct TTitle {
  const char16_t *Title;
  int Field;
};
// Several titles may lead to one field; AddToField then joins their values, so Home City and Other
// City both land in field 1. The numbers are contact fields, not positions.
constexpr TTitle kTitles[] = {
    {u"Home Street", 0}, {u"Home Street 2", 0}, {u"Home Street 3", 0}, {u"Home Address", 0},
    {u"Home Address PO Box", 0}, {u"Other Street", 0}, {u"Other Street 2", 0}, {u"Other Street 3", 0},
    {u"Other Address", 0}, {u"Other Address PO Box", 0}, {u"Home City", 1}, {u"Other City", 1},
    {u"Home State", 2}, {u"Other State", 2}, {u"Home Postal Code", 3}, {u"Other Postal Code", 3},
    {u"Home Country", 4}, {u"Other Country", 4}, {u"Home Phone", 5}, {u"Home Phone 2", 5},
    {u"Other Phone", 5}, {u"Home Fax", 6}, {u"Other Fax", 6}, {u"Mobile Phone", 7}, {u"Radio Phone", 7},
    {u"Car Phone", 7}, {u"Personal Web Page", 8}, {u"Company", 9}, {u"Business Street", 10},
    {u"Business Street 2", 10}, {u"Business Street 3", 10}, {u"Business Address", 10},
    {u"Business Address PO Box", 10}, {u"Address", 10}, {u"Business City", 11}, {u"Business State", 12},
    {u"Business Postal Code", 13}, {u"Business Country", 14}, {u"Title", 15}, {u"Job Title", 15},
    {u"Profession", 15}, {u"Department", 16}, {u"Office Location", 17}, {u"Business Phone", 18},
    {u"Business Phone 2", 18}, {u"Company Main Phone", 18}, {u"Primary Phone", 18},
    {u"Assistant's Phone", 18}, {u"ISDN", 18}, {u"Business Fax", 19}, {u"Callback", 20},
    {u"TTY/TDD Phone", 20}, {u"Web Page", 21}, {u"Business Web Page", 21}, {u"Notes", 22},
    {u"Birthday", 26}, {u"Suffix", 28}, {u"E-mail Address", afield::MainEmail},
    {u"E-mail 2 Address", afield::MainEmail}, {u"E-mail 3 Address", afield::MainEmail},
    {u"Email", afield::MainEmail}, {u"Gender", afield::Sex}, {u"Middle Name", afield::MiddleName},
    {u"Last Name", afield::LastName}, {u"Surname", afield::LastName}, {u"First Name", afield::FirstName},
    {u"Given Name", afield::FirstName}, {u"Name", afield::Name},
};

int PositionOfField(int Field) {
  for (int p = 1; p < kImportFieldCount; ++p)
    if (kFields[static_cast<std::size_t>(p)].Field == Field) return p;
  return 0;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A value as the contact stores it: bytes decoded, a bare LF (a quoted field
// written by another program, or in the spreadsheet form) made CR LF.
std::u16string DecodeValue(const TDelimitedField &F, bool HexEscaped) {
  // Undone on the bytes, before decoding, because EncodeValue escapes the bytes of the UTF-8 text.
  std::string bytes = HexEscaped ? UnescapeHexA(F.Text) : F.Text;
  if (bytes.size() > kDelimitedMaxValue) bytes.resize(kDelimitedMaxValue);
  std::u16string v = DecodeUtf8OrAnsi(bytes);
  std::u16string r;
  r.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A lone LF gets a CR put before it, while an existing CR LF passes unchanged; a LF at the
    // very start has no character before it to look at.
    if (v[i] == u'\n' && (i == 0 || v[i - 1] != u'\r')) r += u'\r';
    r += v[i];
  }
  // Quotes protect blanks at the ends; an unquoted value loses them.
  return F.Quoted ? r : TrimW(r);
}

// Writes Value to Field: an empty field takes it; a field that does not hold
// it yet gets ", " and the value appended.
void AddToField(TAddressItem &C, int Field, const std::u16string &Value) {
  if (Field == afield::MainEmail) {
    for (const std::u16string &e : C.Emails())
      if (CompareTextW(e, TrimW(Value)) == 0) return;
    C.AddEmail(Value);
    return;
  }
  if (Field == afield::Sex) {
    // The first letter decides, so "female" and "F" give the same; a later column cannot change a
    // value already known.
    const std::u16string v = UpperCaseW(TrimW(Value));
    if (!v.empty() && C.Sex() == sexUnknown)
      C.SetSex(v[0] == u'F' ? sexFemale : v[0] == u'M' ? sexMale : v[0] == u'O' ? sexOther : sexUnknown);
    return;
  }
  // "555 0100" and then "555 0101" give "555 0100, 555 0101"; a value that is already part of the
  // text adds nothing, so equal home and other columns do not double it.
  const std::u16string old = C.GetIdxAttr(Field);
  if (old.empty())
    C.SetIdxAttr(Field, Value);
  else if (old.find(Value) == std::u16string::npos)
    C.SetIdxAttr(Field, old + u", " + Value);
}

std::u16string FieldText(TAddressItem &C, int Field) {
  // AddToField reads these letters back; an unknown sex is written as an empty field.
  if (Field != afield::Sex) return C.GetIdxAttr(Field);
  switch (C.Sex()) {
    case sexMale: return u"M";
    case sexFemale: return u"F";
    case sexOther: return u"O";
    default: return {};
  }
}

std::string EncodeValue(const std::u16string &Value, char Separator, bool ExcelCompatible) {
  std::string v = Utf16ToUtf8(Value);
  if (Separator == '\t') {
    // With tabs nothing is quoted: every byte below 32, the tab and line ends among them, is
    // escaped, so a value can break neither its column nor its line.
    TByteSet set;
    for (int b = 0; b < 32; ++b) set.set(static_cast<std::size_t>(b));
    set.set('"');
    set.set(',');
    set.set('\\');
    return EscapeCharsHexA(v, set);
  }
  // Spaces at the ends call for quotes because the reader trims unquoted fields.
  const bool quote = v.find_first_of(std::string("\r\n\",\\") + Separator) != std::string::npos ||
                     (!v.empty() && (v.front() == ' ' || v.back() == ' '));
  if (!quote) return v;
  std::string r = "\"";
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Quotes inside are doubled: a"b is written as "a""b".
    if (v[i] == '"') r += '"';
    // Drops the CR of a CR LF, leaving the bare LF that DecodeValue turns back into CR LF.
    if (ExcelCompatible && v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n') continue;
    r += v[i];
  }
  return r + '"';
}

}  // namespace

int ImportFieldOf(int Position) {
  return Position > 0 && Position < kImportFieldCount ? kFields[static_cast<std::size_t>(Position)].Field : kNoField;
}

int ImportFieldCaptionMsg(int Position) {
  return Position >= 0 && Position < kImportFieldCount ? kFields[static_cast<std::size_t>(Position)].Msg : 0;
}

const std::vector<std::u16string> &ImportFieldCaptions() {
  // Built at the first call and kept; the index is the position, with the caption for no field at
  // 0, which is why ImportFieldOfTitle starts at 1.
  static const std::vector<std::u16string> captions = [] {
    std::vector<std::u16string> c;
    for (int p = 0; p < kImportFieldCount; ++p) c.push_back(GetLngString(ImportFieldCaptionMsg(p)));
    return c;
  }();
  return captions;
}

int ImportFieldOfTitle(std::u16string_view Caption, const std::vector<std::u16string> &Captions) {
  // The given captions go first, so they win over a title of the table that reads the same.
  for (std::size_t p = 1; p < Captions.size() && p < kFields.size(); ++p)
    if (CompareTextW(Caption, Captions[p]) == 0) return static_cast<int>(p);
  for (const TTitle &t : kTitles)
    if (CompareTextW(Caption, t.Title) == 0) return PositionOfField(t.Field);
  // "E-mail N Address" for any N: the further addresses the export writes.
  const std::u16string title = UpperCaseW(std::u16string(Caption));
  const std::u16string head = u"E-MAIL ", tail = u" ADDRESS";
  // In "E-mail 4 Address" the fixed parts take 7 and 8 of 16 characters, and the one left, "4", is
  // the number. Strictly greater, so that a title without a number fails.
  if (title.size() > head.size() + tail.size() && title.compare(0, head.size(), head) == 0 &&
      title.compare(title.size() - tail.size(), tail.size(), tail) == 0) {
    const std::u16string n = title.substr(head.size(), title.size() - head.size() - tail.size());
    if (n.size() <= 3 && std::all_of(n.begin(), n.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
      return PositionOfField(afield::MainEmail);
  }
  return 0;
}

TDelimitedReader::TDelimitedReader(std::string_view Text, char Separator) : fText(Text), fSep(Separator) {
  // The UTF-8 byte order mark would otherwise become part of the first title.
  if (fText.substr(0, 3) == "\xEF\xBB\xBF") fAt = 3;
}

bool TDelimitedReader::Next(TDelimitedRecord &Record) {
  Record.clear();
  const std::string_view Text = fText;
  const char Separator = fSep;
  // A reference to the member, so the place reached is kept for the next call.
  std::size_t &i = fAt;
  const std::size_t n = Text.size();
  auto lineEnd = [&](std::size_t at) { return at < n && (Text[at] == '\r' || Text[at] == '\n'); };
  auto skipLineEnd = [&] {
    if (i < n && Text[i] == '\r') ++i;
    if (i < n && Text[i] == '\n') ++i;
  };
  while (i < n) {
    // Blank lines and comment lines give no record.
    std::size_t j = i;
    while (j < n && IsBlank(Text[j])) ++j;
    if (j >= n) break;
    // A tab is a blank here even when it is the separator, so a line of tabs alone gives no
    // record.
    if (lineEnd(j) || Text[j] == '#') {
      i = j;
      while (i < n && !lineEnd(i)) ++i;
      skipLineEnd();
      continue;
    }
    const std::size_t start = i;
    bool more = true;
    while (more) {
      TDelimitedField f;
      while (i < n && IsBlank(Text[i]) && Text[i] != Separator) ++i;
      if (i < n && Text[i] == '"') {
        f.Quoted = true;
        ++i;
        while (i < n) {
          if (Text[i] == '"') {
            // Two quotes stand for one and the field goes on; a single one closes it.
            if (i + 1 < n && Text[i + 1] == '"') {
              if (f.Text.size() < kDelimitedMaxValue) f.Text += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          // Runs of plain bytes are taken at once.
          const std::size_t q = std::min(Text.find('"', i), n);
          // Past the size limit the bytes are dropped but still read over, so the search for the
          // closing quote stays in step.
          if (f.Text.size() < kDelimitedMaxValue)
            f.Text.append(Text.substr(i, std::min(q - i, kDelimitedMaxValue - f.Text.size())));
          i = q;
        }
        // Anything between the closing quote and the separator belongs to the field.
        while (i < n && Text[i] != Separator && !lineEnd(i)) {
          // Blanks are left out here: "12" a b gives 12ab.
          if (!IsBlank(Text[i]) && f.Text.size() < kDelimitedMaxValue) f.Text += Text[i];
          ++i;
        }
      } else {
        const std::size_t b = i;
        while (i < n && Text[i] != Separator && !lineEnd(i)) ++i;
        f.Text = TrimA(Text.substr(b, std::min(i - b, kDelimitedMaxValue)));
      }
      // Columns beyond the limit are read and dropped, so the record still ends at its proper
      // place.
      if (Record.size() < kDelimitedMaxColumns) Record.push_back(std::move(f));
      if (i < n && Text[i] == Separator) {
        // A separator promises another field: a,b, has three, the last one empty.
        ++i;
      } else {
        more = false;
      }
      if (i - start > kDelimitedMaxRecord) {
        // An overlong record (an unclosed quote, most likely) ends at its line.
        while (i < n && !lineEnd(i)) ++i;
        more = false;
      }
    }
    skipLineEnd();
    return true;
  }
  return false;
}

std::vector<TDelimitedRecord> ReadDelimitedRecords(std::string_view Text, char Separator) {
  TDelimitedReader reader(Text, Separator);
  std::vector<TDelimitedRecord> records;
  TDelimitedRecord r;
  while (reader.Next(r)) records.push_back(std::move(r));
  return records;
}

bool HasHexEscapes(std::string_view Text) {
  bool any = false;
  std::size_t i = 0;
  while (i < Text.size()) {
    std::size_t e = Text.find_first_of("\r\n", i);
    if (e == std::string_view::npos) e = Text.size();
    const std::string_view line = Text.substr(i, e - i);
    if (const std::size_t b = line.find('\\'); b != std::string_view::npos) {
      // Only the first backslash of each line is looked at, and one that is no escape settles the
      // answer for the whole text: C:\temp gives false, as t is no hex digit.
      if (b + 2 >= line.size() || !IsHex(line[b + 1]) || !IsHex(line[b + 2])) return false;
      any = true;
    }
    i = e + 1;
  }
  return any;
}

std::vector<std::u16string> ImportFieldRows(const TDelimitedRecord &Header, bool HexEscaped,
                                            const std::vector<std::u16string> &Captions) {
  // Row 0 is an empty one, so the file's column c is row c + 1.
  std::vector<std::u16string> rows(1);
  for (const TDelimitedField &f : Header) {
    const std::u16string caption = DecodeValue(f, HexEscaped);
    const int pos = ImportFieldOfTitle(TrimW(caption), Captions);
    std::u16string row;
    // The mark is 0 for a matched column and 1 for the rest: "First Name" at position 2 gives
    // "02First Name", an unknown "Pet" gives "10Pet". The position is a single character, so from
    // 10 on it is no digit; 10 is written as a colon.
    row += pos > 0 ? u'0' : u'1';
    row += static_cast<char16_t>(u'0' + pos);
    rows.push_back(row + caption);
  }
  return rows;
}

std::vector<int> ColumnFieldsOfRows(const std::vector<std::u16string> &Rows) {
  std::vector<int> columns;
  for (std::size_t r = 1; r < Rows.size() && columns.size() < kDelimitedMaxColumns; ++r) {
    const std::u16string &row = Rows[r];
    const int pos = row.size() >= 2 ? row[1] - u'0' : 0;
    // An unmarked or malformed row still gives an entry, kNoField; leaving it out would shift the
    // fields of the columns after it.
    columns.push_back(row.size() >= 2 && row[0] == u'0' && pos > 0 && pos < kImportFieldCount ? ImportFieldOf(pos)
                                                                                               : kNoField);
  }
  return columns;
}

// Equal contacts share their first address and display name: the book's
// contacts by that key, so that a large file is not compared row by contact.
std::size_t TEqualContacts::KeyOf(TAddressItem &I) {
  // The line feed keeps address and name apart, so "ab" with "c" does not join to the same text as
  // "a" with "bc".
  return std::hash<std::u16string>()((I.Emails().empty() ? std::u16string() : I.Emails().front()) + u'\n' + I.Name());
}

TEqualContacts::TEqualContacts(TAddressBook &ABook, std::size_t Expected) : fBook(ABook) {
  fKnown.reserve(static_cast<std::size_t>(fBook.Count()) + Expected);
  for (int k = 0; k < fBook.Count(); ++k)
    if (TAddressItem *I = fBook.GetItem(k)) fKnown.emplace(KeyOf(*I), I);
}

TAddressItem *TEqualContacts::AddUnlessEqual(TAddressItem &C) {
  // The key only narrows the search; Equal decides, since different contacts can share a key. The
  // map holds the book's own pointers, so no contact may be freed meanwhile.
  for (auto [at, end] = fKnown.equal_range(KeyOf(C)); at != end; ++at)
    if (at->second->Equal(C)) return nullptr;
  TAddressItem *added = fBook.Add(&C);
  // Known from now on, so a repeated row in the same file is found too.
  if (added) fKnown.emplace(KeyOf(*added), added);
  return added;
}

void ImportDelimitedRows(TDelimitedReader &Rows, const std::vector<int> &Columns, bool HexEscaped, TAddressBook &Book,
                         std::vector<TAddressItem *> &Imported, const std::function<void(std::size_t)> &Progress) {
  // A row takes some 64 bytes at least.
  TEqualContacts equal(Book, (Rows.Size() - Rows.Position()) / 64);
  TDelimitedRecord rec;
  std::size_t rows = 0;
  // Reads on from where the reader stands: a header has to be taken out by the caller first.
  while (Rows.Next(rec)) {
    // Rows are counted only when there is a Progress to call, which hears of each 256th.
    if (Progress && ++rows % 256 == 0) Progress(Rows.Position());
    TAddressItem C;
    C.SetOption(aioNoName, true);
    bool any = false;
    for (std::size_t c = 0; c < rec.size() && c < Columns.size(); ++c) {
      if (Columns[c] == kNoField) continue;
      const std::u16string v = DecodeValue(rec[c], HexEscaped);
      // Empty cells are skipped, so that they neither add separators nor make an empty row a
      // contact.
      if (TrimW(v).empty()) continue;
      AddToField(C, Columns[c], v);
      any = true;
    }
    C.SetOption(aioNoName, false);
    if (!any) continue;
    // A display name without a first name is moved there and the display name built again below:
    // Name "Anna" with last name "Berg" becomes "Anna Berg".
    if (!C.Name().empty() && C.GetIdxAttr(afield::FirstName).empty()) {
      C.SetIdxAttr(afield::FirstName, C.Name());
      C.SetIdxAttr(afield::Name, u"");
    }
    const std::u16string first = C.GetIdxAttr(afield::FirstName), last = C.GetIdxAttr(afield::LastName);
    if (C.Name().empty() && (!first.empty() || !last.empty())) {
      // Empty parts leave no double blanks: "Anna", no middle name and "Berg" give "Anna " first,
      // cut to "Anna", then "Anna Berg". With a last name alone the leading blank goes by TrimW.
      std::u16string name = first + u" " + C.GetIdxAttr(afield::MiddleName);
      while (!name.empty() && name.back() == u' ') name.pop_back();
      name += u" " + last;
      while (!name.empty() && name.back() == u' ') name.pop_back();
      C.SetOption(aioNoName, true);
      C.SetIdxAttr(afield::Name, TrimW(name));
      C.SetOption(aioNoName, false);
    }
    // Rows equal to a contact already in the book or added earlier are not listed; the pointers
    // are those the book gave.
    if (TAddressItem *added = equal.AddUnlessEqual(C)) Imported.push_back(added);
  }
}

std::vector<std::u16string> ExportFieldRows(const std::vector<std::u16string> &Captions) {
  // Positions in kFields, not field numbers: 2, 3 and 4, the parts of the name, start unmarked
  // while 1, the whole name, is marked.
  static constexpr int kOff[] = {11, 12, 31, 21, 22, 14, 15, 32, 6, 4, 3, 2};
  std::vector<std::u16string> rows(1);
  for (int p = 1; p < kImportFieldCount; ++p) {
    std::u16string row;
    row += std::find(std::begin(kOff), std::end(kOff), p) != std::end(kOff) ? u'1' : u'0';
    row += static_cast<char16_t>(u'0' + p);
    rows.push_back(row + (static_cast<std::size_t>(p) < Captions.size() ? Captions[static_cast<std::size_t>(p)]
                                                                       : std::u16string()));
  }
  return rows;
}

namespace {

// A written column: its field, or (Further >= 0) the contact's further address of that position.
struct TExportColumn {
  int Field = kNoField;
  std::u16string Caption;
  int Further = -1;
};

// The further addresses of a contact in their order, the main one left out.
std::u16string FurtherEmail(const TAddressItem &C, int K) {
  // K counts from 0 past the main address: of a, b and c with b the main one, 0 gives a and 1
  // gives c; beyond the last the cell stays empty.
  for (int i = 0, seen = 0; i < static_cast<int>(C.Emails().size()); ++i) {
    if (i == C.MainEmailIndex()) continue;
    if (seen++ == K) return C.Emails()[static_cast<std::size_t>(i)];
  }
  return {};
}

}  // namespace

std::string DelimitedText(const std::vector<TAddressItem *> &Items, const std::vector<std::u16string> &Rows,
                          char Separator, bool ExcelCompatible) {
  std::vector<TExportColumn> columns;
  int emailColumn = -1;
  for (std::size_t r = 1; r < Rows.size() && columns.size() < kDelimitedMaxColumns; ++r) {
    const std::u16string &row = Rows[r];
    if (row.size() < 2 || row[0] != u'0') continue;
    const int pos = row[1] - u'0';
    if (pos <= 0 || pos >= kImportFieldCount) continue;
    if (ImportFieldOf(pos) == afield::MainEmail && emailColumn < 0) emailColumn = static_cast<int>(columns.size());
    columns.push_back({ImportFieldOf(pos), row.substr(2), -1});
  }
  // With the address column chosen, the further addresses follow it as
  // "E-mail 2 Address", "E-mail 3 Address"... (which the import reads back),
  // as many as the contact with the most has, within the column limit.
  if (emailColumn >= 0) {
    std::size_t further = 0;
    for (TAddressItem *I : Items)
      if (I && I->Emails().size() > 1) further = std::max(further, I->Emails().size() - 1);
    // There are never more columns than the limit here, so the difference cannot wrap below zero.
    further = std::min(further, kDelimitedMaxColumns - columns.size());
    std::vector<TExportColumn> more;
    // Numbering starts at 2, as the main address counts as the first.
    for (std::size_t k = 0; k < further; ++k)
      more.push_back({kNoField, u"E-mail " + Utf8ToUtf16(std::to_string(k + 2)) + u" Address", static_cast<int>(k)});
    columns.insert(columns.begin() + emailColumn + 1, more.begin(), more.end());
  }
  std::string out = "\xEF\xBB\xBF";
  // Writes one line; Value gives the text for a column, so the header and the contacts share
  // separators, quoting and line ends.
  auto line = [&](auto &&Value) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) out += Separator;
      out += EncodeValue(Value(columns[c]), Separator, ExcelCompatible);
    }
    out += "\r\n";
  };
  line([](const TExportColumn &C) { return C.Caption; });
  for (TAddressItem *I : Items)
    if (I)
      line([&](const TExportColumn &C) { return C.Further >= 0 ? FurtherEmail(*I, C.Further) : FieldText(*I, C.Field); });
  return out;
}
