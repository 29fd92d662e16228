#pragma once
// Helpers of the address book tests: a file side that records what the book
// asks of its file (and keeps large values under made-up positions), a fixed
// clock, and reading fixtures.

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "config/store_files.h"
#include "foundation/report_except.h"
#include "platform/utf.h"

class TRecordingFileSide : public TBookFileSide {
public:
  explicit TRecordingFileSide(std::vector<std::string> &ALog) : Log(ALog) {}
  bool UpdateChanges(TAddressBook &, TAddrBookUpdate) override { return Allow; }
  bool AppendEntry(TAddressBook &, TBookEntry &E) override {
    Log.push_back("append " + Name(E));
    if (E.ObjectID() == kBookEntryGroup) AppendedHandles.push_back(Utf16ToUtf8(E.GetStrItem(1)));
    return true;
  }
  void RewriteEntry(TAddressBook &, TBookEntry &E) override { Log.push_back("rewrite " + Name(E)); }
  void MarkSectorDeleted(TAddressBook &, TBookEntry &E) override { Log.push_back("delete " + Name(E)); }
  std::int64_t StoreLargeValue(TAddressBook &, const std::string &Data) override {
    NextPos += 0x100;
    Values[NextPos] = Data;
    return NextPos;
  }
  std::optional<std::string> ReadLargeValue(TAddressBook &, std::int64_t Pos) override {
    auto it = Values.find(Pos);
    if (it == Values.end()) return std::nullopt;
    return it->second;
  }
  static std::string Name(TBookEntry &E) {
    static const char *const kinds[] = {"contact", "group", "?", "control", "history"};
    const int k = E.ObjectID();
    return std::string(k >= 0 && k <= 4 ? kinds[k] : "?") + " " + std::to_string(E.fBookID);
  }

  std::vector<std::string> &Log;
  std::vector<std::string> AppendedHandles;  // field 1 of each group as its record went out
  bool Allow = true;
  std::int64_t NextPos = 0;
  std::map<std::int64_t, std::string> Values;
};

// A book on a fixed clock whose file side records into Log.
struct TRecordedBook {
  static constexpr TDateTime kNow = 46000.5;  // 2025-12-09 12:00, local time
  TRecordedBook() : Book([] { return kNow; }) {
    auto side = std::make_unique<TRecordingFileSide>(Log);
    Side = side.get();
    Book.SetFileSide(std::move(side));
  }
  TAddressItem *AddContact(const std::u16string &Name, const std::u16string &Email, unsigned Options = 0) {
    TAddressItem t;
    t.SetName(Name);
    if (!Email.empty()) t.AddEmail(Email);
    return Book.Add(&t, Options);
  }
  std::vector<std::string> Log;
  TAddressBook Book;
  TRecordingFileSide *Side = nullptr;
};

// Books opened in a window's data of their own; the first is the default book.
struct TOpenBooks {
  TAddressBook *Add(const std::u16string &Name) {
    auto b = std::make_unique<TAddressBook>();
    b->fName = Name;
    TAddressBook *r = Data.AddAddressBook(std::move(b));
    if (!Data.DefaultBook) Data.DefaultBook = r;
    return r;
  }
  TAddrWindowData Data;
};

inline std::vector<std::uint8_t> ReadAddrbookFixture(const std::string &Name) {
  std::ifstream in(std::string(PELLAM_TESTDATA_DIR) + "/addrbook/" + Name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a text written with CR LF line ends, and whether one of them is Line.
inline std::vector<std::string> CrLfLines(const std::string &Text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < Text.size();) {
    const std::size_t end = Text.find("\r\n", at);
    lines.push_back(Text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}
inline bool HasCrLfLine(const std::string &Text, const std::string &Line) {
  for (const std::string &l : CrLfLines(Text))
    if (l == Line) return true;
  return false;
}

// A plain store with a fixed key and the exception log in Dir while it lives.
struct TPlainBookStore {
  explicit TPlainBookStore(const std::string &Dir) {
    SetExLogFolderForTest(Utf8ToUtf16(Dir));
    SetStoreEncrypted(false);
    SetStoreKey("0123456789abcdef", 16, 2);
  }
  ~TPlainBookStore() {
    ClearStoreKey();
    SetExLogFolderForTest(u"");
  }
  TPlainBookStore(const TPlainBookStore &) = delete;
  TPlainBookStore &operator=(const TPlainBookStore &) = delete;
};
