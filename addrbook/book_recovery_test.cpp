/*
 * Checks that RecoverBookEntries brings back deleted and remaining contacts alike, and answers -1
 * for input that is no book. The fixture writes a book with deletions, and recovery then fills a
 * separate, empty book whose names are compared. The same contacts are expected from the file as
 * saved and from its plain bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "addrbook/book_file_test_support.h"
#include "addrbook/book_recovery.h"
#include "platform/utf.h"

namespace {

class BookRecoveryTest : public TBookFileFixture {
protected:
  // A book file of three contacts of which two were deleted afterwards; the
  // first is renamed first, so its newest record lies behind the others.
  void WriteBookWithDeletedEntries() {
    auto book = NewBook();
    TBookFile::SaveToFile(*book, fFile);
    book = Load();
    for (const char16_t *n : {u"Anna", u"Bert", u"Cleo"}) book->AddAddress(n, std::u16string(n) + u"@example.test");
    TAddressItem *anna = book->GetItem(0);
    anna->SetName(u"Anna Lee");
    book->ItemModified(anna);
    // Index 0 serves twice because the list closes up after a deletion.
    book->Delete(book->GetItem(0));
    book->Delete(book->GetItem(0));
    ASSERT_EQ(book->Count(), 1);
  }
  static std::vector<std::u16string> Names(TAddressBook &B) {
    std::vector<std::u16string> r;
    for (int i = 0; i < B.Count(); ++i) r.push_back(B.GetItem(i)->Name());
    // Sorted so that the comparison does not depend on the order of records in the file, where the
    // renamed contact comes late.
    std::sort(r.begin(), r.end());
    return r;
  }
};

TEST_F(BookRecoveryTest, EveryContactDeletedOrNotComesBackFromAPlainOrEncipheredFile) {
  WriteBookWithDeletedEntries();
  const std::string plain = Plain();
  // The saved file must be tried first, as the second round overwrites it with the plain bytes
  // taken above.
  for (bool enciphered : {true, false}) {
    if (!enciphered) {
      std::ofstream(Utf16ToUtf8(fFile), std::ios::binary | std::ios::trunc) << plain;
    }
    TAddressBook deleted([] { return kNow; });
    // Three, not four: the renamed contact counts once, under its newest name.
    EXPECT_EQ(RecoverBookEntries(fFile, deleted), 3) << enciphered;
    EXPECT_EQ(Names(deleted), (std::vector<std::u16string>{u"Anna Lee", u"Bert", u"Cleo"})) << enciphered;
  }
}

TEST_F(BookRecoveryTest, AFileThatIsNoBookGivesNothing) {
  struct Case {
    const char *Name;
    std::string Bytes;
  } cases[] = {{"text", "BEGIN:VCARD\r\nEND:VCARD\r\n"}, {"empty", ""}};
  for (const Case &c : cases) {
    std::ofstream(Utf16ToUtf8(fFile), std::ios::binary | std::ios::trunc) << c.Bytes;
    TAddressBook deleted([] { return kNow; });
    EXPECT_EQ(RecoverBookEntries(fFile, deleted), -1) << c.Name;
    EXPECT_EQ(deleted.Count(), 0) << c.Name;
  }
  TAddressBook deleted([] { return kNow; });
  // A file that cannot be opened gives the same answer as one without the book sign.
  EXPECT_EQ(RecoverBookEntries(fFile + u".missing", deleted), -1);
}

}  // namespace
