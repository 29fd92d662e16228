#pragma once
// Contacts as delimited text (comma-separated or tab-delimited): the field
// list that maps a file column to a contact field, the column titles of
// other programs' contact exports, the record reader (quoted fields may hold
// separators, line breaks and doubled quotes), the row import into a book
// and the writer. The file is outside data: a record, a value and the
// number of columns are bounded.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TAddressBook;
class TAddressItem;

// The field list: position 0 is "(none)", positions 1 to 33 a contact field each.
inline constexpr int kImportFieldCount = 34;
// The contact field (TAddressItem::GetIdxAttr) of a position 1 to 33.
int ImportFieldOf(int Position);
// The message number of a position's caption, and the captions of all
// positions in the loaded language.
int ImportFieldCaptionMsg(int Position);
const std::vector<std::u16string> &ImportFieldCaptions();
// The position whose caption is Caption (case ignored), else the position of
// a column title of another program's contact export ("E-mail N Address" for
// any N: the address position); 0 for neither.
int ImportFieldOfTitle(std::u16string_view Caption, const std::vector<std::u16string> &Captions);

// Columns beyond this are not imported; a record or a value longer than these is cut off.
inline constexpr std::size_t kDelimitedMaxColumns = 100;
inline constexpr std::size_t kDelimitedMaxRecord = 4u * 1024u * 1024u;
inline constexpr std::size_t kDelimitedMaxValue = 1024u * 1024u;

// One record's fields: the bytes, and whether the field was quoted.
struct TDelimitedField {
  std::string Text;
  bool Quoted = false;
};
using TDelimitedRecord = std::vector<TDelimitedField>;

// The records of Text one after the other: a UTF-8 byte order mark at the
// start is dropped; a field that begins with a double quote runs to the
// quote that closes it, over separators and line breaks, "" inside standing
// for one quote; an unquoted field is trimmed. Empty lines and lines
// beginning with "#" give no record. Fields past kDelimitedMaxColumns are dropped.
class TDelimitedReader {
public:
  TDelimitedReader(std::string_view Text, char Separator);
  // The next record; false at the end.
  bool Next(TDelimitedRecord &Record);
  // How far the reading is, in bytes of the text.
  std::size_t Position() const { return fAt; }
  std::size_t Size() const { return fText.size(); }

private:
  std::string_view fText;
  char fSep;
  std::size_t fAt = 0;
};
// Every record of Text.
std::vector<TDelimitedRecord> ReadDelimitedRecords(std::string_view Text, char Separator);

// True when some line holds a backslash and in every such line the first
// backslash is followed by two hexadecimal digits (tab-delimited export's escapes).
bool HasHexEscapes(std::string_view Text);

// The rows of the mapping grid for the header record: "0", the position
// character ('0' + position) and the caption for a known column, "1", "0"
// and the caption for one that is not imported. The first row is empty.
std::vector<std::u16string> ImportFieldRows(const TDelimitedRecord &Header, bool HexEscaped,
                                            const std::vector<std::u16string> &Captions);
// The contact field of each file column chosen in the grid rows (first row
// empty); kNoField for columns not imported.
inline constexpr int kNoField = 1 << 30;
std::vector<int> ColumnFieldsOfRows(const std::vector<std::u16string> &Rows);

// Adds contacts to a book unless the book holds an equal one (TAddressItem::Equal).
class TEqualContacts {
public:
  // Expected: about how many contacts are to come (the index is made that large).
  explicit TEqualContacts(TAddressBook &ABook, std::size_t Expected = 0);
  // The book's copy of C, or nullptr when an equal contact is there (or the book refused it).
  TAddressItem *AddUnlessEqual(TAddressItem &C);

private:
  static std::size_t KeyOf(TAddressItem &I);
  TAddressBook &fBook;
  std::unordered_multimap<std::size_t, TAddressItem *> fKnown;
};

// Imports the records left in Rows (the header read already) into Book
// with the column fields of Columns: a row equal to a contact of the book
// is dropped. The book's copies go to Imported; Progress, when given, hears
// the reader's position now and then.
void ImportDelimitedRows(TDelimitedReader &Rows, const std::vector<int> &Columns, bool HexEscaped, TAddressBook &Book,
                         std::vector<TAddressItem *> &Imported, const std::function<void(std::size_t)> &Progress = {});

// The grid rows of the export's field choice: every position 1 to 33, the
// ones not written by default marked "1".
std::vector<std::u16string> ExportFieldRows(const std::vector<std::u16string> &Captions);

// The delimited text of Items: the byte order mark, a header of the chosen
// rows' captions and one line per contact, each ending in CR LF. With TAB
// as Separator values are hex-escaped; otherwise a value holding a line
// break, a quote, ",", "\" or the separator, or with a blank at either end,
// is quoted with its quotes doubled, CR LF becoming LF when ExcelCompatible.
// With the address column chosen, the contacts' further addresses follow it
// in columns "E-mail 2 Address", "E-mail 3 Address"... (as many as the
// contact with the most has, within kDelimitedMaxColumns).
std::string DelimitedText(const std::vector<TAddressItem *> &Items, const std::vector<std::u16string> &Rows,
                          char Separator, bool ExcelCompatible);
