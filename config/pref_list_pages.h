#pragma once
// The rules behind the list pages of the preferences dialog without their
// windows: the header fields of the header pane, the character-set tables
// and the system hot keys. Each page edits a working copy that OK writes and
// Cancel drops.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/config_db_items.h"
#include "config/pref_neighbours.h"
#include "msgformat/charset_registry.h"

class TConfigDB;

// ---- Message Headers ----

// The check of an edited header field against the others. Cuts the RFC name
// (trimmed, trailing tabs, blanks and colons dropped) and, for an empty
// display name, gives it the RFC name. Answers 0 when the field passes, else
// the message number of the refusal (1919 internal name, 1920 no display
// name, 1921 no RFC name, 5070 characters a header field name cannot hold,
// 1841 a name already defined, with the other field's display name in Other).
int CheckHeaderField(std::string &RfcName, std::u16string &DisplayName, const std::vector<TRFCHeader *> &Others,
                     std::u16string &Other);
// True for a valid header field name: printable ASCII without ":" or blanks.
bool IsHeaderFieldName(const std::string &Name);

class THeaderFieldsEdit {
public:
  THeaderFieldsEdit();
  ~THeaderFieldsEdit();
  // Clones every header-field definition of the store.
  void Load(TConfigDB &Db);
  bool Loaded() const { return fLoaded; }
  int Count() const { return static_cast<int>(fHeaders.size()); }
  TRFCHeader *Field(int Index) const { return fHeaders[static_cast<std::size_t>(Index)].get(); }
  std::vector<TRFCHeader *> Others(const TRFCHeader *Except) const;
  // A new user-defined field for the editor (values 4 and 5 set).
  static std::unique_ptr<TRFCHeader> NewField();
  int Append(std::unique_ptr<TRFCHeader> Field);
  void MarkEdited(int Index);
  // Only user-defined fields can be deleted; false for the others.
  bool Delete(int Index);
  void Move(int Index, int By);
  // Something to write: an edit, a move, a deletion of a stored field, or a new field.
  bool Changed() const;
  // Writes the fields (positions from the list order) and removes the
  // deleted ones; false when the store cannot be opened for writing. Wrote
  // tells whether anything was written or removed.
  bool Store(TConfigDB &Db, bool &Wrote);

private:
  bool fLoaded = false, fChanged = false;
  std::vector<std::unique_ptr<TRFCHeader>> fHeaders, fDelHeaders;
};

// ---- Submission Forms ----

class TCardFilesEdit {
public:
  TCardFilesEdit();
  ~TCardFilesEdit();
  // Clones every form link of the store.
  void Load(TConfigDB &Db);
  int Count() const { return static_cast<int>(fLinks.size()); }
  TCardFileLink *Link(int Index) const { return fLinks[static_cast<std::size_t>(Index)].get(); }
  int Append(std::unique_ptr<TCardFileLink> Link);
  // A link added here is freed at once; a stored one is removed on OK.
  void Delete(int Index);
  // The link's form was edited: it is written on OK.
  void Edited(int Index);
  bool Changed() const { return fChanged; }
  // Writes the stored or modified links and removes the deleted ones; nothing
  // when the store cannot be opened for writing. True when anything was written.
  bool Store(TConfigDB &Db);

private:
  bool fChanged = false;
  std::vector<std::unique_ptr<TCardFileLink>> fLinks, fDeleted;
};
// A form's output format as the list shows it.
std::u16string CardFileFormatText(int Format);

// ---- Character Sets (XLAT) ----

class TXlatTablesEdit {
public:
  TXlatTablesEdit();
  ~TXlatTablesEdit();
  // The edit list of the character-set registry.
  void Load(TXLATTables &Tables);
  bool Loaded() const { return fLoaded; }
  int Count() const { return static_cast<int>(fList.size()); }
  TCharsetRecord *Table(int Index) const { return fList[static_cast<std::size_t>(Index)].get(); }
  // A new editable table mapping each byte 1 ... 255 to itself and 0 to 32.
  static std::unique_ptr<TCharsetRecord> NewTable();
  // Whether a character-set name is known to the registry or the list.
  bool VerifyXLAT(const std::string &Charset);
  int Add(std::unique_ptr<TCharsetRecord> Table);
  void MarkChanged(int Index);
  void Delete(int Index);
  void SetVisible(int Index, bool Visible);
  // Writes the deleted, changed and added tables into the registry and the
  // stored user tables, and the visible list; true when anything changed.
  bool Store(TXLATTables &Tables);

private:
  bool Has(const std::vector<TCharsetRecord *> &L, TCharsetRecord *R) const;
  bool fLoaded = false;
  std::vector<std::unique_ptr<TCharsetRecord>> fList;
  std::vector<TCharsetRecord *> fAdded, fChanged;
  std::vector<std::string> fDeleted;
  TXLATTables *fTables = nullptr;
};
// The cell text read back from an edited translation grid: the byte a cell
// maps to (its first 8-bit character when that is 32 or above, else the byte itself).
std::uint8_t XlatCellByte(int Byte, const std::string &Cell);

// ---- System Hot Keys ----

class THotKeysEdit {
public:
  void Load(THotKeyList &List);
  bool Loaded() const { return fLoaded; }
  int Count() const { return static_cast<int>(fKeys.size()); }
  const THotKeyRecord &Entry(int Index) const { return fEntries[static_cast<std::size_t>(Index)]; }
  std::uint32_t Key(int Index) const { return fKeys[static_cast<std::size_t>(Index)]; }
  // False for a non-zero key that an entry holds already (the edited one included).
  bool VerifyHK(std::uint32_t Key) const;
  void SetKey(int Index, std::uint32_t Key) { fKeys[static_cast<std::size_t>(Index)] = Key; }
  // Sets every key in the list and in the stored hot-key configuration.
  void Store(THotKeyList &List);

private:
  bool fLoaded = false;
  std::vector<THotKeyRecord> fEntries;
  std::vector<std::uint32_t> fKeys;
};
