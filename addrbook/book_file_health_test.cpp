#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "addrbook/address_book.h"
#include "addrbook/addrbook_test_support.h"
#include "addrbook/book_entry.h"
#include "addrbook/book_file.h"
#include "addrbook/book_file_health.h"
#include "addrbook/book_file_test_support.h"
#include "config/damage_test_support.h"
#include "config/store_files.h"
#include "foundation/data_container.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

// What a contact shows, its large values included.
struct TContactView {
  std::u16string Name, Email, Handle;
  std::optional<std::string> Photo, Cert, VCard;
  bool operator==(const TContactView &) const = default;
};

TContactView ViewOf(TAddressItem &C) {
  return {C.Name(), C.MainEmail(), C.Handle(), C.Photo(), C.Cert(), C.VCard()};
}

std::map<std::uint32_t, TContactView> ViewsOf(TAddressBook &B) {
  std::map<std::uint32_t, TContactView> out;
  for (int i = 0; i < B.Count(); ++i) out[B.GetItem(i)->fBookID] = ViewOf(*B.GetItem(i));
  return out;
}

class BookFileHealthTest : public TBookFileFixture {
protected:
  // A saved book of three contacts (the first with a photo and a vCard, the
  // second with a certificate) and a group, then changed in place so that
  // the file holds dead records: a contact rewritten past its room, a
  // replaced photo and a deleted contact.
  std::unique_ptr<TAddressBook> BookWithDeadSpace() {
    auto b = NewBook();
    b->fName = u"Health";
    TAddressItem t;
    for (const char16_t *n : {u"Ann", u"Bob", u"Cy", u"Dee"}) {
      t.ClearEmails();
      t.SetName(n);
      t.AddEmail(std::u16string(n) + u"@example.org");
      b->Add(&t);
    }
    TAddressGroup *g = b->AddGroup(u"Friends", u"friends");
    g->AddItem(b->GetItem(0));
    b->GetItem(0)->SetLargeValue(TAddressItem::lvPhoto, std::string("first photo of Ann"));
    b->GetItem(0)->SetLargeValue(TAddressItem::lvVCard, std::string("BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\r\n"));
    b->GetItem(1)->SetLargeValue(TAddressItem::lvCert, std::string(1500, 'c'));
    TBookFile::SaveToFile(*b, fFile);
    auto book = Load();
    book->GetItem(0)->SetLargeValue(TAddressItem::lvPhoto, std::string("second photo of Ann"));
    book->GetItem(2)->SetIdxAttr(7, std::u16string(400, u'n'));
    book->ItemModified(book->GetItem(2));
    book->Delete(book->GetItem(3));
    return book;
  }
  static std::unique_ptr<TDataContainer> Figures(const std::string &P, std::string *Compacted = nullptr) {
    auto info = std::make_unique<TDataContainer>();
    TMemoryStream out;
    LoadBookInformation(reinterpret_cast<const std::uint8_t *>(P.data()), P.size(), *info,
                        Compacted ? &out : nullptr);
    if (Compacted) *Compacted = out.DataString();
    return info;
  }
  // The file offset of a contact's record and of one of its large values.
  static std::size_t RecordAt(const std::string &P, TAddressItem &C) {
    return DataOffset(P) + Le32(P, 68 + 13 * static_cast<std::size_t>(C.fIndex) + 8);
  }
  static std::size_t DataOffset(const std::string &P) { return Le32(P, 4) + 13 * Le32(P, 20); }

};

TEST_F(BookFileHealthTest, FiguresCountDeadSpaceAndDamagedRecords) {
  auto book = BookWithDeadSpace();
  const std::string good = Plain();
  TAddressItem &ann = *book->GetItem(0), &bob = *book->GetItem(1);
  const std::size_t bobAt = RecordAt(good, bob);
  const std::size_t annPhoto = DataOffset(good) + static_cast<std::size_t>(ann.LargeValuePos(TAddressItem::lvPhoto));
  struct Case {
    const char *Name;
    std::function<void(std::string &)> Damage;
    int Errors, CopiedSlots;
  } cases[] = {
      // The settings record, the group and three live contacts.
      {"intact", [](std::string &) {}, 0, 5},
      {"contact body flipped", [&](std::string &p) { p[bobAt + 30] ^= 1; }, 1, 4},
      {"contact unsigned", [&](std::string &p) { p[bobAt] = 0; }, 1, 4},
      {"photo body flipped", [&](std::string &p) { p[annPhoto + 29] ^= 1; }, 1, 5},
  };
  for (const Case &c : cases) {
    std::string p = good;
    c.Damage(p);
    std::string copy;
    std::unique_ptr<TDataContainer> infoP = Figures(p, &copy);
    TDataContainer &info = *infoP;
    EXPECT_EQ(info.GetInt(kBookInfoRecords), 4) << c.Name;
    EXPECT_EQ(info.GetInt(kBookInfoErrors), c.Errors) << c.Name;
    EXPECT_EQ(info.GetInt64(kBookInfoFileSize), static_cast<std::int64_t>(p.size())) << c.Name;
    EXPECT_LT(info.GetInt64(kBookInfoDataSize), info.GetInt64(kBookInfoFileSize)) << c.Name;
    EXPECT_LE(info.GetInt64(kBookInfoUsedSize), info.GetInt64(kBookInfoDataSize)) << c.Name;
    EXPECT_EQ(static_cast<int>(Le32(copy, 16)), c.CopiedSlots) << c.Name;
    // The copy holds nothing more to compact and no damage.
    std::unique_ptr<TDataContainer> again = Figures(copy);
    EXPECT_EQ(again->GetInt(kBookInfoErrors), 0) << c.Name;
    EXPECT_EQ(again->GetInt64(kBookInfoDataSize), static_cast<std::int64_t>(copy.size())) << c.Name;
  }
  std::unique_ptr<TDataContainer> bad = Figures(std::string(100, '\0'));
  EXPECT_EQ(bad->GetInt(kBookInfoErrors), 1);
  EXPECT_EQ(bad->GetWStr(kBookInfoErrorText), u"Cannot read the Address Book file");
}

TEST_F(BookFileHealthTest, CompactedCopyReadsEveryContactAsBefore) {
  auto book = BookWithDeadSpace();
  const auto before = ViewsOf(*book);
  const std::string old = Plain();
  std::string copy;
  Figures(old, &copy);
  EXPECT_LT(copy.size(), old.size());
  WritePlain(copy);
  int errors = -1;
  auto back = Load(&errors);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(ViewsOf(*back), before);
  ASSERT_EQ(back->GroupCount(), 1);
  EXPECT_TRUE(back->GetItem(0)->InGroup(back->GetGroupIdx(0)->fID));
  EXPECT_EQ(back->fName, u"Health");
}

TEST_F(BookFileHealthTest, ADamagedPhotoLeavesOnlyThePhotoFieldOut) {
  auto book = BookWithDeadSpace();
  std::string p = Plain();
  TAddressItem &ann = *book->GetItem(0);
  p[DataOffset(p) + static_cast<std::size_t>(ann.LargeValuePos(TAddressItem::lvPhoto)) + 29] ^= 1;
  TContactView want = ViewOf(ann);
  want.Photo.reset();
  std::string copy;
  Figures(p, &copy);
  WritePlain(copy);
  auto back = Load();
  TAddressItem *a = back->FindItemByID(ann.fBookID);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->HasPhoto());
  EXPECT_EQ(ViewOf(*a), want);
}

TEST_F(BookFileHealthTest, FiguresOfTheFixtureEqualTheIndependentReader) {
  const std::string fixture = std::string(PELLAM_TESTDATA_DIR) + "/addrbook/book_dead_space.abd";
  const std::vector<std::uint8_t> bytes = ReadAddrbookFixture("book_dead_space.abd");
  ASSERT_FALSE(bytes.empty());
  TDataContainer info;
  LoadBookInformation(bytes.data(), bytes.size(), info);
  std::string mine;
  for (int id : {kBookInfoRecords, kBookInfoDataSize, kBookInfoUsedSize, kBookInfoErrors, kBookInfoFileSize})
    mine += std::to_string(id) + " " + std::to_string(info.GetInt64(id)) + "\n";
  std::string python;
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  ASSERT_TRUE(peer_tool::RunToolOk(
      {"python3", std::string(PELLAM_SOURCE_DIR) + "/tests/support/book_figures.py", fixture}, python));
  EXPECT_EQ(mine, python);
  // The fixture has dead space and one damaged record.
  EXPECT_LT(info.GetInt64(kBookInfoDataSize), info.GetInt64(kBookInfoFileSize));
  EXPECT_EQ(info.GetInt(kBookInfoErrors), 1);
}

// A book large enough for its slots to be checked on several threads, with
// a damaged contact late in the table and a damaged photo early in it: the
// figures equal the independent reader's, and the copy keeps every other
// contact as it was, the one with the damaged photo without it.
TEST_F(BookFileHealthTest, ALargeBookIsCheckedAndCompactedLikeASmallOne) {
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  auto b = NewBook();
  TAddressItem t;
  constexpr int kContacts = 18000;
  for (int i = 0; i < kContacts; ++i) {
    t.ClearEmails();
    t.SetName(u"Contact " + Utf8ToUtf16(std::to_string(i)));
    t.AddEmail(u"c" + Utf8ToUtf16(std::to_string(i)) + u"@example.org");
    TAddressItem *c = b->Add(&t);
    c->SetLargeValue(TAddressItem::lvPhoto, std::string(40 + i % 300, static_cast<char>('a' + i % 26)));
  }
  TBookFile::SaveToFile(*b, fFile);
  auto book = Load();
  for (int i = 0; i < kContacts; i += 7) {
    book->GetItem(i)->SetIdxAttr(7, std::u16string(200, u'x'));
    book->ItemModified(book->GetItem(i));
  }
  std::string p = Plain();
  TAddressItem &late = *book->GetItem(kContacts - 100), &early = *book->GetItem(50);
  p[RecordAt(p, late) + 30] ^= 1;
  p[DataOffset(p) + static_cast<std::size_t>(early.LargeValuePos(TAddressItem::lvPhoto)) + 29] ^= 1;
  auto want = ViewsOf(*book);
  want.erase(late.fBookID);
  want[early.fBookID].Photo.reset();

  std::string copy;
  std::unique_ptr<TDataContainer> info = Figures(p, &copy);
  const std::string file = fTemp.Path() + "/plain.abd";
  std::ofstream(file, std::ios::binary) << p;
  std::string mine, python;
  for (int id : {kBookInfoRecords, kBookInfoDataSize, kBookInfoUsedSize, kBookInfoErrors, kBookInfoFileSize})
    mine += std::to_string(id) + " " + std::to_string(info->GetInt64(id)) + "\n";
  ASSERT_TRUE(peer_tool::RunToolOk({"python3", std::string(PELLAM_SOURCE_DIR) + "/tests/support/book_figures.py", file},
                                   python));
  EXPECT_EQ(mine, python);
  EXPECT_EQ(info->GetInt(kBookInfoErrors), 2);

  WritePlain(copy);
  int errors = -1;
  auto back = Load(&errors);
  EXPECT_EQ(errors, 0);
  EXPECT_TRUE(ViewsOf(*back) == want);
}

TEST_F(BookFileHealthTest, AScanFindsEveryIntactEntryBehindAnOverwrittenHeader) {
  auto book = BookWithDeadSpace();
  const auto before = ViewsOf(*book);
  std::string p = Plain();
  const std::size_t data = DataOffset(p);
  p.replace(0, data, data, '\x5a');
  TAddressBook scanned([] { return kNow; });
  TBookFile::LoadFromCorruptedBytes(scanned, reinterpret_cast<const std::uint8_t *>(p.data()), p.size());
  EXPECT_FALSE(scanned.ReadOnly());
  // The deleted contact's record is still there and comes back; the others
  // read as they were, the newest copy of each.
  auto views = ViewsOf(scanned);
  EXPECT_EQ(views.size(), before.size() + 1);
  for (const auto &[id, view] : before) EXPECT_EQ(views[id], view) << Utf16ToUtf8(view.Name);
  ASSERT_EQ(scanned.GroupCount(), 1);
  EXPECT_EQ(scanned.GetGroupIdx(0)->Handle(), u"friends");
  EXPECT_EQ(scanned.fName, u"Health");
  // New IDs and changes go past everything found.
  std::uint32_t maxID = scanned.GetGroupIdx(0)->fBookID;
  std::int32_t maxChange = scanned.GetGroupIdx(0)->fChangeID;
  for (int i = 0; i < scanned.Count(); ++i) {
    maxID = std::max(maxID, scanned.GetItem(i)->fBookID);
    maxChange = std::max(maxChange, scanned.GetItem(i)->fChangeID);
  }
  EXPECT_EQ(static_cast<std::uint32_t>(scanned.NextID()), maxID + 1);
  EXPECT_EQ(scanned.LastChange(), maxChange + 1);
}

TEST_F(BookFileHealthTest, ARecordWithBytesAfterTheContactEndIsTakenAsAContactAfterAWarning) {
  // A body that walks as a contact to its terminator, followed by more bytes.
  std::vector<std::uint8_t> body;
  addrbook::PutField(body, 0, "Rare");
  addrbook::PutInt(body, -90);
  addrbook::PutInt(body, -10);
  TAddressBook empty([] { return kNow; });
  TMemoryStream s;
  TBookFile::SaveToStream(empty, s, false);
  std::string p = s.DataString();
  std::string rec(28 + 128, '\0');
  const auto put = [&](std::size_t At, std::uint32_t V) {
    for (int i = 0; i < 4; ++i) rec[At + static_cast<std::size_t>(i)] = static_cast<char>(V >> (8 * i));
  };
  put(0, addrbook::kRecordSign);
  put(4, 7);
  put(12, 3);
  put(16, 128);
  put(20, static_cast<std::uint32_t>(body.size()));
  put(24, Crc32Update(body.data(), body.size(), 0xFFFFFFFFu));
  std::copy(body.begin(), body.end(), rec.begin() + 28);
  p += rec;
  TBoxRecorderScope boxes;
  TAddressBook scanned([] { return kNow; });
  TBookFile::LoadFromCorruptedBytes(scanned, reinterpret_cast<const std::uint8_t *>(p.data()), p.size());
  ASSERT_EQ(boxes.Boxes->Texts.size(), 1u);
  EXPECT_NE(boxes.Boxes->Texts[0].find("Rare case when record can be either group or address item"), std::string::npos);
  ASSERT_EQ(scanned.Count(), 1);
  EXPECT_EQ(scanned.GetItem(0)->fBookID, 7u);
}

TEST_F(BookFileHealthTest, AZeroedHeaderOpensReadOnlyWithItsContactsAndSavesElsewhere) {
  auto book = BookWithDeadSpace();
  const auto before = ViewsOf(*book);
  std::string p = Plain();
  p.replace(0, 68, 68, '\0');
  WritePlain(p);
  TBoxRecorderScope boxes;
  auto damaged = Load();
  EXPECT_TRUE(damaged->ReadOnly());
  EXPECT_EQ(boxes.Boxes->Texts.size(), 1u);
  auto views = ViewsOf(*damaged);
  for (const auto &[id, view] : before) EXPECT_EQ(views[id], view) << Utf16ToUtf8(view.Name);
  // Nothing is written into the damaged file.
  EXPECT_EQ(damaged->AddAddress(u"New", u"new@example.org"), nullptr);
  EXPECT_EQ(Plain(), p);

  const std::u16string saved = Utf8ToUtf16(fTemp.Path() + "/Saved.EBD");
  TBookFile::SaveToFile(*damaged, saved);
  TAddressBook back([] { return kNow; });
  EXPECT_EQ(TBookFile::LoadFromFile(back, saved), 0);
  EXPECT_FALSE(back.ReadOnly());
  EXPECT_EQ(ViewsOf(back), views);
  EXPECT_TRUE(back.AddAddress(u"New", u"new@example.org"));

  // Saved under its own name, the damaged file is kept aside first.
  const std::string damagedBytes = RawFile();
  TBookFile::SaveToFile(*damaged, fFile);
  EXPECT_EQ(ReadRawFile(Utf16ToUtf8(fFile) + ".damaged"), damagedBytes);
  EXPECT_EQ(ViewsOf(*Load()), views);
}

TEST_F(BookFileHealthTest, CompactingTheFileKeepsTheOldOneAsBackupAndMarksTheBookForReload) {
  auto book = BookWithDeadSpace();
  const auto before = ViewsOf(*book);
  const std::string old = ReadRawFile(Utf16ToUtf8(fFile));
  std::unique_ptr<TDataContainer> info = CompactBookFile(fFile, book.get());
  ASSERT_EQ(info->GetInt(kBookInfoErrors), 0) << Utf16ToUtf8(info->GetWStr(kBookInfoErrorText));
  const std::string backup = fTemp.Path() + "/Book.BCK";
  EXPECT_EQ(Utf16ToUtf8(info->GetWStr(kBookInfoBackupName)), backup);
  EXPECT_EQ(ReadRawFile(backup), old);
  EXPECT_TRUE(book->NeedReload());
  // The figures are the new file's: nothing more to compact.
  EXPECT_EQ(info->GetInt64(kBookInfoDataSize), info->GetInt64(kBookInfoFileSize));
  EXPECT_EQ(info->GetInt64(kBookInfoFileSize), static_cast<std::int64_t>(Plain().size()));
  std::unique_ptr<TDataContainer> fresh = GatherBookFileInfo(fFile);
  for (int id : {kBookInfoRecords, kBookInfoDataSize, kBookInfoUsedSize, kBookInfoErrors, kBookInfoFileSize})
    EXPECT_EQ(info->GetInt64(id), fresh->GetInt64(id)) << id;
  EXPECT_EQ(ViewsOf(*Load()), before);
  // The book's next change reloads it from the new file instead; the one
  // after writes there.
  EXPECT_FALSE(book->AddAddress(u"Eve", u"eve@example.org"));
  EXPECT_FALSE(book->NeedReload());
  EXPECT_EQ(ViewsOf(*book), before);
  ASSERT_TRUE(book->AddAddress(u"Eve", u"eve@example.org"));
  EXPECT_EQ(ViewsOf(*Load()).size(), before.size() + 1);
}

// The bytes the figures were gathered from serve the compaction only while
// the file is the version they were read from: a change by the book in
// between makes the compaction read the file again and keep that change.
TEST_F(BookFileHealthTest, ACompactionTakesTheFiguresBytesOnlyWhileTheFileIsUnchanged) {
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "the book changed in between" : "the file unchanged");
    auto book = BookWithDeadSpace();
    TBookFileImage image;
    ASSERT_EQ(GatherBookFileInfo(fFile, &image)->GetInt(kBookInfoErrors), 0);
    // A mark in the kept bytes that the file does not have: a contact's
    // body no longer matches its CRC there.
    const std::string plain = image.Plain.DataString();
    image.Plain.Memory()[RecordAt(plain, *book->GetItem(1)) + 30] ^= 1;
    if (changed) {
      ASSERT_TRUE(book->AddAddress(u"Eve", u"eve@example.org"));
    }
    const auto before = ViewsOf(*book);
    std::unique_ptr<TDataContainer> info = CompactBookFile(fFile, book.get(), &image);
    ASSERT_TRUE(info->GetWStr(kBookInfoErrorText).empty()) << Utf16ToUtf8(info->GetWStr(kBookInfoErrorText));
    auto back = Load();
    auto views = ViewsOf(*back);
    if (changed) {
      EXPECT_TRUE(views == before);
    } else {  // the compaction took the kept bytes, mark and all
      EXPECT_EQ(views.size(), before.size() - 1);
      EXPECT_FALSE(views.count(book->GetItem(1)->fBookID));
    }
  }
}

TEST_F(BookFileHealthTest, TheWorkersNameMissingAndUnreadableFiles) {
  struct Case {
    const char *Name;
    std::string Bytes;  // empty: no file
    const char16_t *Gather, *Compact;
  } cases[] = {
      {"missing", "", u"File does not exist", u"Could not compress the Address Book"},
      {"zeroed", std::string(4000, '\0'), u"Cannot read the Address Book file", u"Could not compress the Address Book"},
  };
  for (const Case &c : cases) {
    std::filesystem::remove(Utf16ToUtf8(fFile));
    if (!c.Bytes.empty()) WritePlain(c.Bytes);
    auto gathered = GatherBookFileInfo(fFile);
    EXPECT_EQ(gathered->GetInt(kBookInfoErrors), 1) << c.Name;
    EXPECT_EQ(gathered->GetWStr(kBookInfoErrorText), c.Gather) << c.Name;
    EXPECT_EQ(gathered->GetWStr(kBookInfoFileName), fFile) << c.Name;
    auto compacted = CompactBookFile(fFile);
    EXPECT_EQ(compacted->GetWStr(kBookInfoErrorText), c.Compact) << c.Name;
    EXPECT_FALSE(std::filesystem::exists(fTemp.Path() + "/Book.BCK")) << c.Name;
  }
}

}  // namespace
