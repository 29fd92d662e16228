#pragma once
// A database book for the tests of the database grid: any number of rows
// made up on demand, with the calls the grid made of it.

#include <memory>
#include <string>
#include <vector>

#include "addrbook/db_addr_book.h"
#include "platform/utf.h"

// Rows numbered 0..Rows-1 in ascending order, or reversed under a negative
// sort code; row r of the order holds contact "Contact NNNNNN".
class TNumberedBook : public TDBAddrBook {
public:
  explicit TNumberedBook(std::int32_t ARows) : Rows(ARows) {}
  std::unique_ptr<TCachedContainer> LoadRecord(std::int32_t Row) override {
    if (Row < 0 || Row >= Rows) return nullptr;
    ++Loads;
    const std::int32_t n = SortCode < 0 ? Rows - 1 - Row : Row;
    auto r = std::make_unique<TCachedContainer>();
    std::string num = std::to_string(n);
    num.insert(0, 6 - num.size(), '0');
    r->SetItem(DBItemOfField(-1), u"Contact " + Utf8ToUtf16(num));
    r->SetItem(DBItemOfField(-100), u"c" + Utf8ToUtf16(num) + u"@example.test");
    r->SetItem(DBItemOfField(-9), n % 2 ? u"2" : u"1");
    r->SetItem(DBItemOfField(9), u"Company " + Utf8ToUtf16(num));
    return r;
  }
  void ApplySort(std::int32_t Code) override {
    SortCode = Code;
    Sorts.push_back(Code);
  }
  bool IsOpen() override { return Open; }
  void OpenSource() override { Open = true; }
  void CloseSource() override { Open = false; }
  std::int32_t RecordCount() override { return Rows; }
  bool IsReadOnlySource() override { return true; }
  std::int32_t FindText(std::int32_t Start, int Step, const std::u16string &Text) override {
    for (std::int32_t r = Start + Step; r >= 0 && r < Rows; r += Step)
      if (GetString(r, DBItemOfField(-1)).find(Text) != std::u16string::npos) return r;
    return -1;
  }
  std::int32_t Rows;
  std::int32_t SortCode = 0;
  std::vector<std::int32_t> Sorts;
  int Loads = 0;
  bool Open = false;
};
