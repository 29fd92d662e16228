/*
 * Keeps named text variables and user-defined tables as items of stored containers. A variable
 * name without a colon is looked up among the stored items; one with a colon is read from the file
 * intval.dat and cannot be written or deleted here. User lists keep their column names, widths,
 * cells and counts under numbered fields, which the setters and DeleteStructCol must keep in step.
 */
#include "config/user_variables.h"

#include <algorithm>
#include <mutex>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/text_utils.h"

namespace {

// Guards the values of all variables.
std::mutex &VariableValueLock() {
  // One lock serves the values of all variables, but neither their names nor the containers. It is
  // not recursive, so code that holds it must not call Value or SetValue.
  static std::mutex m;
  return m;
}

bool HoldsColon(const std::u16string &Name) { return Name.find(u':') != std::u16string::npos; }

bool LessNoCase(const std::u16string &A, const std::u16string &B) { return CompareTextW(A, B) < 0; }

}  // namespace

// ---- variables ------------------------------------------------------------------------------

std::u16string TVariable::Value() {
  std::lock_guard<std::mutex> lock(VariableValueLock());
  return GetWStr(2);
}

void TVariable::SetValue(const std::u16string &V) {
  std::lock_guard<std::mutex> lock(VariableValueLock());
  SetWStr(2, V);
}

std::unique_ptr<TStoredDC> TDCVariableContainer::NewItem(std::uint32_t) { return std::make_unique<TVariable>(); }

TVariable *TDCVariableContainer::FindStored(const std::u16string &Name, bool ACreate) {
  for (int i = 0, n = StoredItemCount(); i < n; ++i) {
    auto *v = dynamic_cast<TVariable *>(GetStoredItem(i));
    // Names must match exactly here, while GetVariables compares them with CompareTextW.
    if (v != nullptr && v->Name() == Name) return v;
  }
  if (!ACreate) return nullptr;
  TVariable temp;
  temp.SetName(Name);
  // The caller gets the item that UpdateItem returns, never temp, which ends with this function.
  return dynamic_cast<TVariable *>(UpdateItem(&temp));
}

// Splits the name at its first colon into key and section: "City:Form:1" reads key "City" in
// section "Form:1". Every failure gives an empty string, so callers cannot tell a missing value
// from an empty one.
std::u16string ReadIntValFile(const std::u16string &Name) {
  const std::size_t colon = Name.find(u':');
  if (colon == std::u16string::npos) return {};
  const int cp = LegacyAnsiCodePage();
  const std::string key = UnicodeToCodePage(std::u16string_view(Name).substr(0, colon), cp);
  const std::string section = UnicodeToCodePage(std::u16string_view(Name).substr(colon + 1), cp);
  // Read only: the values store of the fill-in forms writes the file. It
  // passes the store cipher; a plain file of an older installation is read
  // as it is.
  const std::u16string fn = GetDefaultMailDir() + u"intval.dat";
  if (!IsExistingFile(fn)) return {};
  // Decides whether the bytes are readable text. Blank text passes; otherwise there may be no
  // control characters but tab and line ends, and the first character must be '[', so "[a]" passes
  // and "b=1" does not.
  auto looksLikeIni = [](const std::string &T) {
    const std::string t = TrimA(T);
    if (t.empty()) return true;
    for (unsigned char c : t)
      if (c < 0x20 && c != '\r' && c != '\n' && c != '\t') return false;
    return t.front() == '[';
  };
  std::string text;
  bool sound = false;
  if (IsStoreEncrypted()) {
    try {
      TMemoryStream ms;
      // Deciphered bytes are checked too: if they do not look like an ini file, the file is tried
      // as plain text.
      if (LoadStoreFileToStream(fn, ms) && looksLikeIni(ms.DataString())) {
        text = ms.DataString();
        sound = true;
      }
    } catch (const std::exception &) {
      sound = false;  // not enciphered (or damaged): tried as plain text below
    }
  }
  if (!sound) {
    int error = 0;
    if (ReadFileToStrA(fn, text, error) != 1 || !looksLikeIni(text)) return {};
  }
  TMemoryStream source(text);
  std::unique_ptr<TBigIniFile> ini = TBigIniFile::CreateFromStream(&source);
  return ini->ReadUTF8String(section, key, std::u16string());
}

std::u16string TDCVariableContainer::GetValue(const std::u16string &Name) {
  if (HoldsColon(Name)) return ReadIntValFile(Name);
  TVariable *v = FindStored(Name, false);
  return v != nullptr ? v->Value() : std::u16string();
}

void TDCVariableContainer::SetValue(const std::u16string &Name, const std::u16string &Value) {
  AddVariable(Name, Value);
}

// FindStored first creates the item if needed, and the second UpdateItem stores it with its value.
// The item is marked as modified before that call. A name with a colon gives nullptr, which
// SetValue ignores.
TVariable *TDCVariableContainer::AddVariable(const std::u16string &Name, const std::u16string &Value) {
  if (HoldsColon(Name)) return nullptr;
  TVariable *v = FindStored(Name, true);
  if (v == nullptr) return nullptr;
  v->SetValue(Value);
  v->SetModified(true);
  return dynamic_cast<TVariable *>(UpdateItem(v));
}

void TDCVariableContainer::DeleteValue(const std::u16string &Name) {
  if (HoldsColon(Name)) return;
  if (TVariable *v = FindStored(Name, false)) RemoveItem(v);
}

std::vector<std::u16string> TDCVariableContainer::GetVariables() {
  std::vector<std::u16string> names;
  for (int i = 0, n = StoredItemCount(); i < n; ++i)
    if (auto *v = dynamic_cast<TVariable *>(GetStoredItem(i))) {
      const std::u16string name = v->Name();
      // Of names that CompareTextW finds equal, the first in stored order is listed.
      const bool known = std::any_of(names.begin(), names.end(),
                                     [&](const std::u16string &N) { return CompareTextW(N, name) == 0; });
      if (!known) names.push_back(name);
    }
  std::stable_sort(names.begin(), names.end(), LessNoCase);
  return names;
}

// ---- user lists -----------------------------------------------------------------------------

std::u16string TUserList::GetStructName(int Index) { return ValidCol(Index) ? GetWStr(1000 + Index) : u""; }

void TUserList::SetStructName(int Index, const std::u16string &Name) {
  if (!ValidCol(Index)) return;
  SetWStr(1000 + Index, Name);
  // Naming a column past the end extends the table: with 2 columns, Index 4 makes the count 5.
  // Setting a width alone does not.
  if (Index >= StructCount()) SetInt(3, Index + 1);
}

int TUserList::GetStructWidth(int Index) { return ValidCol(Index) ? GetInt(2000 + Index) : 0; }

void TUserList::SetStructWidth(int Index, int Width) {
  if (ValidCol(Index)) SetInt(2000 + Index, Width);
}

std::u16string TUserList::GetItems(int Row, int Col) {
  return ValidRow(Row) && ValidCol(Col) ? GetWStr(CellID(Row, Col)) : u"";
}

bool TUserList::SetItems(int Row, int Col, const std::u16string &Value) {
  if (!ValidRow(Row) || !ValidCol(Col)) return false;
  SetWStr(CellID(Row, Col), Value);
  if (Row >= Count()) SetInt(2, Row + 1);
  return true;
}

void TUserList::DeleteStructCol(int Index) {
  // The stored count is capped, so that the field numbers worked out below stay within the column
  // limit.
  const int cols = std::min(StructCount(), kMaxColumns);
  if (Index < 0 || Index >= cols) return;
  // Moves later columns down from left to right, so each is read before it is overwritten.
  // Deleting column 1 of A, B, C leaves A, C; the freed last place is cleared so that C does not
  // reappear when a column is added.
  for (int c = Index; c < cols - 1; ++c) {
    SetWStr(1000 + c, GetWStr(1000 + c + 1));
    SetInt(2000 + c, GetInt(2000 + c + 1));
  }
  SetWStr(1000 + cols - 1, u"");
  SetInt(2000 + cols - 1, 0);
  const int rows = std::min(Count(), kMaxRows);
  for (int r = 0; r < rows; ++r) {
    for (int c = Index; c < cols - 1; ++c) SetWStr(CellID(r, c), GetWStr(CellID(r, c + 1)));
    SetWStr(CellID(r, cols - 1), u"");
  }
  SetInt(3, cols - 1);
}

std::unique_ptr<TStoredDC> TDCListsContainer::NewItem(std::uint32_t) { return std::make_unique<TUserList>(); }

std::vector<std::unique_ptr<TUserList>> TDCListsContainer::GetLists() {
  std::vector<std::unique_ptr<TUserList>> lists;
  for (int i = 0, n = StoredItemCount(); i < n; ++i) {
    auto *l = dynamic_cast<TUserList *>(GetStoredItem(i));
    if (l == nullptr) continue;
    const std::u16string name = l->Name();
    const bool taken = std::any_of(lists.begin(), lists.end(),
                                   [&](const auto &Other) { return CompareTextW(Other->Name(), name) == 0; });
    if (taken) continue;
    std::unique_ptr<TDataContainer> clone = l->Clone();
    auto *copy = dynamic_cast<TUserList *>(clone.get());
    if (copy == nullptr) continue;
    // Ownership moves only after the cast has succeeded; until then clone frees the object. The
    // caller receives copies, so changing them leaves the stored lists as they are.
    clone.release();
    lists.emplace_back(copy);
  }
  std::stable_sort(lists.begin(), lists.end(),
                   [](const auto &A, const auto &B) { return CompareTextW(A->Name(), B->Name()) < 0; });
  return lists;
}
