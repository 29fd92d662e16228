#pragma once
// Input histories: per history identifier (a short name such as
// "SearchText"), the earlier inputs of a text box, most recent first, with a
// maximum length per list and "parked" inputs that trimming never removes
// and deleting refuses to delete. Each account owns one, kept in its history
// file (ACCOUNT.HIS, ACCOUNT.EIS in the encrypted store), read and written
// through the store's file functions.
//
// Identifiers are trimmed and upper-cased into keys, so "searchtext " and
// "SearchText" name one history. Every operation called on no object
// (nullptr) does nothing and answers nothing; see the free functions below.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/streams.h"

// The maximum a new list gets.
constexpr std::int32_t kDefaultHistoryLimit = 40;

class TInputHistoryList {
public:
  // The remembered inputs, most recent first.
  std::vector<std::u16string> Lines;
  std::int32_t MaxLimit = kDefaultHistoryLimit;

  bool IsParked(const std::u16string &S) const { return fPark && fPark->count(S) > 0; }
  void Park(const std::u16string &S, bool OnOff);
  // The parked inputs in ordinal order (empty when nothing was ever parked).
  std::vector<std::u16string> Parked() const;
  bool HasParkList() const { return fPark != nullptr; }
  void Clear();
  // The line equal to S ignoring case, -1 when none.
  int IndexOf(const std::u16string &S) const;

private:
  std::unique_ptr<std::set<std::u16string>> fPark;  // made on the first parking
};

class TInputHistory {
public:
  // Adds Str as the most recent input of ID (an empty Str is ignored): an
  // older copy in any letter case goes, and the list is trimmed to its
  // maximum from the oldest end, stepping over parked lines.
  void Add(const std::u16string &ID, const std::u16string &Str);
  // Removes Str from ID's history unless it is parked.
  void Delete(const std::u16string &ID, const std::u16string &Str);
  void Park(const std::u16string &ID, const std::u16string &Str, bool OnOff);
  // Appends ID's inputs, most recent first.
  void GetList(const std::u16string &ID, TStrings &L) const;
  // The same, each line behind "+" when parked, else a blank.
  void GetExList(const std::u16string &ID, TStrings &L) const;
  int GetItemCount(const std::u16string &ID) const;
  // Sets one history's maximum (making it empty when missing); trimming waits for the next Add.
  void SetMaxLimit(const std::u16string &ID, std::int32_t Value);
  std::int32_t MaxLimitOf(const std::u16string &ID) const;
  std::int32_t CommonMaxLimit() const { return fMaxLimit; }
  // Lists still at the old common maximum follow the new one.
  void SetCommonMaxLimit(std::int32_t Value);
  void Clear() { fHistory.clear(); }

  // The history file's format; reading stops at the end of the data with what it read.
  bool LoadFromStream(TStream &S);
  bool SaveToStream(TStream &S) const;
  // False when the file does not exist; a read error leaves what was read.
  bool LoadFromFile(const std::u16string &FName);
  // Writes the file only when its content differs from what it holds now.
  bool SaveToFile(const std::u16string &FName) const;

  static std::u16string KeyOf(const std::u16string &ID);

private:
  TInputHistoryList *FindList(const std::u16string &ID, bool Create);
  const TInputHistoryList *FindList(const std::u16string &ID) const;

  std::map<std::u16string, std::unique_ptr<TInputHistoryList>> fHistory;  // by key, ordinal order
  std::int32_t fMaxLimit = kDefaultHistoryLimit;
};

// Forms of the operations that take a history that may be missing (an
// account without one): nothing happens, and the answers are empty, 0 or
// false; the common maximum of no history is 40.
void InputHistoryAdd(TInputHistory *H, const std::u16string &ID, const std::u16string &Str);
void InputHistoryDelete(TInputHistory *H, const std::u16string &ID, const std::u16string &Str);
void InputHistoryGetList(TInputHistory *H, const std::u16string &ID, TStrings &L);
std::int32_t InputHistoryCommonMaxLimit(TInputHistory *H);
