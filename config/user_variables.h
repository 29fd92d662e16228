#pragma once
// The two small stores of an account that fill-in form messages draw on:
// named variables (text values under a name, "ACCOUNT.VAR") and user lists
// (small named tables of text with named columns, "ACCOUNT.LST"). A variable
// name that holds a colon ("key:section") is not a stored variable: it reads
// that key of that section of the INI file "intval.dat" in the working
// directory (the fill-in forms' values store), which is only read here.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/data_store.h"

// One named variable: value 1 the name, value 2 the value.
class TVariable : public TStoredDC {
public:
  TVariable() { StoredID = DCS_NO_ID; }
  const char *ClassName() const override { return "TVariable"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TVariable>(); }

  std::u16string Name() { return GetWStr(1); }
  void SetName(const std::u16string &V) { SetWStr(1, V); }
  std::u16string KeyName() override { return Name(); }
  // The value is read and written under one lock shared by all variables, so
  // that a reader on another thread sees a whole value.
  std::u16string Value();
  void SetValue(const std::u16string &V);
};

// The variables of one account.
class TDCVariableContainer : public TDCStorageExplicitFilename {
public:
  using TDCStorageExplicitFilename::TDCStorageExplicitFilename;
  const char *ClassName() const override { return "TDCVariableContainer"; }
  std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags) override;

  // The value of the variable, empty when there is none; creates nothing.
  virtual std::u16string GetValue(const std::u16string &Name);
  // The same as AddVariable.
  virtual void SetValue(const std::u16string &Name, const std::u16string &Value);
  // Finds the variable (names compare case-sensitively), creating it when
  // missing, sets its value and stores it; the store's object. A name holding
  // a colon names an entry of "intval.dat", which is only read: nothing is
  // done and nullptr answered.
  TVariable *AddVariable(const std::u16string &Name, const std::u16string &Value);
  // Marks the variable deleted in the file and takes it out of the table;
  // nothing for a missing one or a name holding a colon.
  void DeleteValue(const std::u16string &Name);
  // The names of all variables, sorted without regard to case, each name once.
  // Names that differ only in case stay stored; the listing never deletes.
  std::vector<std::u16string> GetVariables();

private:
  // The first variable of exactly that name, a new one that waits for its
  // first write included; with ACreate a new one of that name is stored when
  // there is none. Not for names holding a colon.
  TVariable *FindStored(const std::u16string &Name, bool ACreate);
};

// The value of Key in Section of the INI file "intval.dat" of the working
// directory for a name "Key:Section" (split at the first colon); empty when
// the name holds no colon, or the file or the key is missing.
std::u16string ReadIntValFile(const std::u16string &Name);

// One user list: a table of text with named columns. Rows and columns count
// from 0; there is room for 100 columns (0 to 99).
class TUserList : public TStoredDC {
public:
  TUserList() { StoredID = DCS_NO_ID; }
  const char *ClassName() const override { return "TUserList"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TUserList>(); }

  static constexpr int kMaxColumns = 100;
  // Rows beyond this would run the cell numbers past the value identifiers' range.
  static constexpr int kMaxRows = 1000000;

  std::u16string Name() { return GetWStr(1); }
  void SetName(const std::u16string &V) { SetWStr(1, V); }
  std::u16string KeyName() override { return Name(); }
  int Count() { return GetInt(2); }
  int StructCount() { return GetInt(3); }

  // Column names and widths; an index outside 0 to 99 reads as empty or 0 and
  // is not written.
  std::u16string GetStructName(int Index);
  // Also raises the column count to Index + 1 when Index is not below it.
  void SetStructName(int Index, const std::u16string &Name);
  int GetStructWidth(int Index);
  void SetStructWidth(int Index, int Width);
  // Cells; a row outside 0 to kMaxRows - 1, or a column outside 0 to 99 (whose
  // cell would lie in the next row), reads as empty and is refused: SetItems
  // answers false.
  std::u16string GetItems(int Row, int Col);
  // Also raises the row count to Row + 1 when Row is not below it.
  bool SetItems(int Row, int Col, const std::u16string &Value);
  // Removes column Index: the later columns and their cells move one to the
  // left and the column count falls by one. Nothing for an invalid index.
  void DeleteStructCol(int Index);

private:
  static bool ValidCol(int Col) { return Col >= 0 && Col < kMaxColumns; }
  static bool ValidRow(int Row) { return Row >= 0 && Row < kMaxRows; }
  static std::int32_t CellID(int Row, int Col) { return 3000 + 100 * Row + Col; }
};

// The user lists of one account; lists are added, changed and removed through
// UpdateItem and RemoveItem.
class TDCListsContainer : public TDCStorageExplicitFilename {
public:
  using TDCStorageExplicitFilename::TDCStorageExplicitFilename;
  const char *ClassName() const override { return "TDCListsContainer"; }
  std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags) override;

  // Clones of the stored lists, one per name (the first in table order of
  // names equal without regard to case), sorted by name without regard to
  // case. The caller owns them. Nothing is deleted from the store.
  std::vector<std::unique_ptr<TUserList>> GetLists();
};
