/*
 * Exercises a contact through its public calls and compares what comes back: the numbered field
 * scheme, header texts, the record body, equality, copying, searching, birthdays, large values and
 * the composing of display names. Tables of cases drive the field, damage and name tests, each
 * case starting from a fresh contact or plain arguments. The record tests compare against fixture
 * files, with one helper filling the contact that the full fixture describes. Tests of stored
 * values use books whose file side records what it is given, and a derived file side adds the lock
 * session to the log so that the order and grouping of writes can be compared.
 */
#include "addrbook/address_item.h"

#include <gtest/gtest.h>

#include <functional>

#include "addrbook/addrbook_test_support.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"

namespace {

// Both sides of a comparison pass through here, so a failed case prints as ordinary UTF-8 text.
std::string U8(const std::u16string &S) { return Utf16ToUtf8(S); }

// The count of 1 on a new contact is a minimum, not a stored entry: Emails() is still empty after
// the two refused blanks. The first real address therefore gets index 0, is trimmed, and is at
// once the main one because the main index starts at 0.
TEST(AddressItemTest, NewContactHasOneEmptyAddressAndRefusesBlanks) {
  TAddressItem c;
  EXPECT_EQ(c.EmailCount(), 1);
  EXPECT_EQ(c.MainEmail(), u"");
  EXPECT_EQ(c.GetIdxEmail(0), u"");
  EXPECT_EQ(c.fBookID, 0xFFFFFFFFu);
  EXPECT_TRUE(c.HasOption(aio_BCCSecondary));
  EXPECT_EQ(c.AddEmail(u"   "), -1);
  EXPECT_EQ(c.AddEmail(u""), -1);
  EXPECT_TRUE(c.Emails().empty());
  EXPECT_EQ(c.AddEmail(u"  ann@x.test "), 0);
  EXPECT_EQ(c.MainEmail(), u"ann@x.test");
}

// Every case starts from a contact with the addresses a@x.test and b@x.test.
TEST(AddressItemTest, FieldSchemeReadsAndWritesEachField) {
  // Write goes into the field and Read is what the field must then answer; they differ where a
  // field normalises or ignores its input. Check looks at state that the text alone does not show.
  // Setup runs before the write. Both may stay empty.
  struct TCase {
    const char *What;
    int Field;
    std::u16string Write;
    std::u16string Read;
    std::function<bool(TAddressItem &)> Check = {};
    std::function<void(TAddressItem &)> Setup = {};
  };
  // Examples of normalising: any text not starting with a blank switches field -6 on and reads
  // "+". A position may be written as "$1F0" or "496" and reads "$1f0" either way, since 1*256 +
  // 15*16 = 496. Cases with an ignored write expect the earlier value or empty text, never an
  // exception.
  const TCase cases[] = {
      {"display name fills empty parts", -1, u"Lee, Ann", u"Lee, Ann",
       [](TAddressItem &c) { return c.fFirstName == u"Ann" && c.fLastName == u"Lee"; }},
      {"display name with aioNoName fills nothing", -1, u"Lee, Ann", u"Lee, Ann",
       [](TAddressItem &c) { return c.fFirstName.empty() && c.fLastName.empty() && c.fMiddleName.empty(); },
       [](TAddressItem &c) { c.SetOption(aioNoName, true); }},
      {"display name keeps parts already there", -1, u"Lee, Ann", u"Lee, Ann",
       [](TAddressItem &c) { return c.fFirstName == u"Bo" && c.fLastName.empty(); },
       [](TAddressItem &c) { c.fFirstName = u"Bo"; }},
      {"first name", -2, u"Ann", u"Ann", [](TAddressItem &c) { return c.fFirstName == u"Ann"; }},
      {"last name", -3, u"Lee", u"Lee", [](TAddressItem &c) { return c.fLastName == u"Lee"; }},
      {"middle name", -4, u"M", u"M", [](TAddressItem &c) { return c.fMiddleName == u"M"; }},
      {"favourite on", -6, u"x", u"+", [](TAddressItem &c) { return c.HasOption(aioFavourite); }},
      {"favourite off by a leading blank", -6, u" +", u" ", [](TAddressItem &c) { return !c.HasOption(aioFavourite); },
       [](TAddressItem &c) { c.SetOption(aioFavourite, true); }},
      {"favourite off by empty text", -6, u"", u" ", [](TAddressItem &c) { return !c.HasOption(aioFavourite); },
       [](TAddressItem &c) { c.SetOption(aioFavourite, true); }},
      {"handle without book", -7, u"ann", u"ann"},
      {"main index taken", -8, u"1", u"1", [](TAddressItem &c) { return c.MainEmail() == u"b@x.test"; }},
      {"main index out of range ignored", -8, u"2", u"0"},
      {"main index not a number ignored", -8, u"one", u"0"},
      {"gender female by a lower-case f", -9, u"female", u"2", [](TAddressItem &c) { return c.Sex() == sexFemale; }},
      {"gender male", -9, u"M", u"1", [](TAddressItem &c) { return c.Sex() == sexMale; }},
      {"gender other by o", -9, u"o", u"+", [](TAddressItem &c) { return c.Sex() == sexOther; }},
      {"gender none by -", -9, u"-", u"-", [](TAddressItem &c) { return c.Sex() == sexNone; }},
      {"gender unknown clears the bits", -9, u"?", u"0",
       [](TAddressItem &c) { return !c.HasOption(aioSex_Male) && !c.HasOption(aioSex_Female); },
       [](TAddressItem &c) { c.SetSex(sexMale); }},
      {"no gender bit reads 0", -9, u"", u"0"},
      {"templates +-+", -10, u"+-+", u"+-+--",
       [](TAddressItem &c) {
         // Only three characters are written, yet the fourth option must be off too: positions
         // missing from the text count as "-", which is why "+-+" reads back as "+-+--".
         return c.HasOption(aio_Template) && !c.HasOption(aio_Reply) && c.HasOption(aio_Forward) &&
                !c.HasOption(aio_Charset);
       },
       [](TAddressItem &c) {
         // Switched on beforehand so that the write has something to clear; with both bits off
         // from the start, the check could not tell clearing from leaving alone.
         c.SetOption(aio_Reply, true);
         c.SetOption(aio_Charset, true);
       }},
      {"templates: position 5 stays -", -10, u"+++++", u"++++-"},
      {"secondary addresses to Bcc off", -11, u" ", u" ", [](TAddressItem &c) { return !c.HasOption(aio_BCCSecondary); }},
      {"display name form", -12, u"3", u"3", [](TAddressItem &c) { return c.fDisplayNameAs == dntLastFull; }},
      {"display name form not a number", -12, u"x", u"0"},
      {"domain from the last at sign, write ignored", -31, u"@y.test", u"@c.test", {},
       [](TAddressItem &c) { c.SetMainEmail(u"a@b@c.test"); }},
      {"domain of an address without at sign", -31, u"", u"", {}, [](TAddressItem &c) { c.SetMainEmail(u"nobody"); }},
      {"time stamp round trip in UTC", -32, u"20240102T030405Z", u"20240102T030405Z"},
      {"photo position hexadecimal", -91, u"$1F0", u"$1f0"},
      {"photo position decimal", -91, u"496", u"$1f0"},
      {"photo position not a number", -91, u"zz", u""},
      {"certificate position", -92, u"$2a0", u"$2a0"},
      {"vCard position", -94, u"$3b00", u"$3b00"},
      {"template flag, write ignored", -93, u"1", u""},
      {"template flag set", -93, u"", u"1", {}, [](TAddressItem &c) { c.SetOption(aio_Reply, true); }},
      {"all addresses, CR and CR LF breaks", -99, u"x@a.test\r\ny@a.test\rz@a.test", u"x@a.test\r\ny@a.test\r\nz@a.test\r\n"},
      {"main address picks a known one ignoring case", -100, u" B@X.TEST ", u"b@x.test",
       [](TAddressItem &c) { return c.MainEmailIndex() == 1 && c.Emails().size() == 2; }},
      {"main address replaces the main one", -100, u"new@x.test", u"new@x.test",
       [](TAddressItem &c) { return c.EmailText() == u"new@x.test\r\nb@x.test\r\n"; }},
      {"second address", -101, u"c@x.test", u"c@x.test", [](TAddressItem &c) { return c.GetIdxEmail(1) == u"c@x.test"; }},
      {"third address absent", -102, u"d@x.test", u"", [](TAddressItem &c) { return c.Emails().size() == 2; }},
      {"stored attribute as UTF-8", 22, u"Grüße", u"Grüße"},
      {"last stored attribute", 65, u"uid-1", u"uid-1"},
      {"number past the attributes ignored", 66, u"x", u""},
      {"unknown built-in number ignored", -13, u"x", u""},
  };
  for (const TCase &k : cases) {
    TAddressItem c;
    c.AddEmail(u"a@x.test");
    c.AddEmail(u"b@x.test");
    if (k.Setup) k.Setup(c);
    c.SetIdxAttr(k.Field, k.Write);
    EXPECT_EQ(U8(c.GetIdxAttr(k.Field)), U8(k.Read)) << k.What;
    if (k.Check) {
      EXPECT_TRUE(k.Check(c)) << k.What;
    }
  }
}

TEST(AddressItemTest, HeaderTextsQuoteOrDropSpecials) {
  TAddressItem c;
  // Has to come before SetName, which fills the empty name parts at the moment it is called.
  c.SetOption(aioNoName, true);
  c.SetName(u"Lee, Ann (work)");
  c.AddEmail(u"ann@x.test");
  // The comma and parentheses have a meaning of their own in a mail header, so the RFC form puts
  // the whole name in quotes. The display form drops those characters instead, giving "Lee Ann
  // work". Index -1 selects the main address.
  EXPECT_EQ(c.EmailAddressRFC(-1), u"\"Lee, Ann (work)\" <ann@x.test>");
  EXPECT_EQ(c.EmailAddressDisplay(-1), u"Lee Ann work <ann@x.test>");
  TAddressItem bare;
  bare.AddEmail(u"bo@x.test");
  // With no name there is nothing to set apart, so the address stands without angle brackets.
  EXPECT_EQ(bare.EmailAddressRFC(0), u"bo@x.test");
}

// The contact of contact_full.bin: every field, three addresses with the
// second main, and photo, certificate and vCard positions.
void FillFullContact(TAddressItem &c) {
  c.SetIdxAttr(-12, u"3");
  c.SetIdxAttr(-10, u"+-+");
  c.SetIdxAttr(-9, u"F");
  c.SetIdxAttr(-7, u"ann");
  c.SetIdxAttr(-6, u"+");
  c.SetIdxAttr(-4, u"M");
  c.SetIdxAttr(-3, u"Lee");
  c.SetIdxAttr(-2, u"Ann");
  c.SetIdxAttr(-1, u"Lee, Ann");
  // Each attribute gets its own text, "a0" to "a65", so a value stored under the wrong number
  // shows up. Number 22 holds two characters that take two bytes each in UTF-8: 8 characters
  // become 10 bytes, which catches a length counted in characters.
  for (int n = 0; n <= 65; ++n) c.SetIdxAttr(n, n == 22 ? u"Grüße 22" : Utf8ToUtf16("a" + std::to_string(n)));
  c.SetIdxAttr(-99, u"ann@home.test\r\nann@work.test\r\nann@old.test\r\n");
  c.SetIdxAttr(-100, u"ann@work.test");
  c.SetIdxAttr(-91, u"$1f0");
  c.SetIdxAttr(-92, u"$2a0");
  c.SetIdxAttr(-94, u"$3b00");
}

TEST(AddressItemTest, RecordBodyMatchesTheGoldenBytesAndLoadsBackEqual) {
  TAddressItem c;
  FillFullContact(c);
  // Checked first because the main address is part of the saved body; a wrong index here would
  // otherwise appear as an unexplained byte difference.
  ASSERT_EQ(c.MainEmailIndex(), 1);
  std::vector<std::uint8_t> buf;
  std::int32_t size = 0;
  c.SaveDataToBuffer(buf, size);
  const std::vector<std::uint8_t> golden = ReadAddrbookFixture("contact_full.bin");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(size, static_cast<std::int32_t>(golden.size()));
  // The buffer may be longer than the record, so just the first size bytes are compared.
  EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + size), golden);

  TAddressItem back;
  // Loads the fixture rather than buf, so a mistake made alike in saving and loading cannot cancel
  // itself out.
  back.LoadDataFromBuffer(golden.data(), static_cast<std::int32_t>(golden.size()));
  EXPECT_TRUE(back.Equal(c));
  EXPECT_TRUE(c.Equal(back));
  EXPECT_EQ(back.MainEmailIndex(), 1);
  EXPECT_EQ(back.MainEmail(), u"ann@work.test");
  // From here on the checks cover fields that Equal leaves out, such as the handle, the gender and
  // the large-value positions.
  EXPECT_EQ(back.Handle(), u"ann");
  EXPECT_EQ(back.Sex(), sexFemale);
  EXPECT_EQ(back.GetIdxAttr(-10), u"+-+--");
  EXPECT_EQ(back.GetIdxAttr(22), u"Grüße 22");
  EXPECT_EQ(back.LargeValuePos(TAddressItem::lvPhoto), 0x1f0);
  EXPECT_EQ(back.LargeValuePos(TAddressItem::lvCert), 0x2a0);
  EXPECT_EQ(back.LargeValuePos(TAddressItem::lvVCard), 0x3b00);
  // Loading starts from empty fields: nothing of an earlier load stays.
  back.LoadDataFromBuffer(golden.data(), 8 + 4);
  // The second load got 12 bytes, which end before attribute 5. It must read empty although the
  // first load had put "a5" there.
  EXPECT_EQ(back.GetIdxAttr(5), u"");
}

TEST(AddressItemTest, DamagedBodiesLoadWhatFits) {
  // The expected texts follow from the order of the body: names, then attributes 0..65, then
  // addresses. The truncated file still yields the name and attributes up to 29, but loses
  // attribute 30 and the addresses behind it. In the other two, the name is read and the fields
  // checked after it stay empty.
  struct TCase {
    const char *File;
    std::u16string Name, EmailText, Attr5, Attr29;
  } cases[] = {
      {"contact_truncated.bin", u"Lee, Ann", u"", u"a5", u"a29"},
      {"contact_overlong.bin", u"Bo", u"", u"", u""},
      {"contact_negative.bin", u"Cy", u"", u"", u""},
  };
  for (const TCase &k : cases) {
    const std::vector<std::uint8_t> body = ReadAddrbookFixture(k.File);
    ASSERT_FALSE(body.empty()) << k.File;
    TAddressItem c;
    EXPECT_NO_THROW(c.LoadDataFromBuffer(body.data(), static_cast<std::int32_t>(body.size()))) << k.File;
    EXPECT_EQ(c.Name(), k.Name) << k.File;
    EXPECT_EQ(c.EmailText(), k.EmailText) << k.File;
    EXPECT_EQ(c.GetIdxAttr(5), k.Attr5) << k.File;
    EXPECT_EQ(c.GetIdxAttr(29), k.Attr29) << k.File;
    EXPECT_EQ(c.GetIdxAttr(30), u"") << k.File;
  }
  TAddressItem c;
  // A null buffer must be tolerated even when the size claims 100 bytes.
  EXPECT_NO_THROW(c.LoadDataFromBuffer(nullptr, 100));
}

TEST(AddressItemTest, EqualComparesAddressesNamesAndFirstAttributesOnly) {
  TAddressItem a, b;
  FillFullContact(a);
  FillFullContact(b);
  b.SetIdxAttr(29, u"utf-8");  // attributes from 29 on take no part
  b.SetIdxAttr(-7, u"other");
  EXPECT_TRUE(a.Equal(b));
  // Attribute 28 is the last one compared, so together with the change to 29 above this pins both
  // sides of the limit.
  b.SetIdxAttr(28, u"Jr.");
  EXPECT_FALSE(a.Equal(b));
  // Filling again puts attribute 28 back to "a28", so the next difference can come from the
  // address alone.
  FillFullContact(b);
  b.SetIdxAttr(-101, u"ann@new.test");
  EXPECT_FALSE(a.Equal(b));
}

TEST(AddressItemTest, AssignCopiesPhotoDataAcrossBooksAndOnlyThePositionWithinOne) {
  TRecordedBook one, two;
  TAddressItem *src = one.AddContact(u"Ann", u"ann@x.test");
  ASSERT_NE(src, nullptr);
  // In a book this stores the bytes at once and gives the contact a position above 0, which the
  // rest of the test relies on.
  src->SetLargeValue(TAddressItem::lvPhoto, std::string("PHOTO"));
  const std::int64_t pos = src->LargeValuePos(TAddressItem::lvPhoto);
  ASSERT_GT(pos, 0);

  TAddressItem *same = one.AddContact(u"Other", u"o@x.test");
  same->Assign(*src);
  EXPECT_EQ(same->LargeValuePos(TAddressItem::lvPhoto), pos);
  // Still one stored value: both contacts of the book now point at the same bytes.
  EXPECT_EQ(one.Side->Values.size(), 1u);

  TAddressItem *across = two.AddContact(u"Other", u"o@x.test");
  across->Assign(*src);
  // A position means nothing in another book's large-value area, so the bytes themselves are
  // copied and stored there.
  EXPECT_EQ(two.Side->Values.size(), 1u);
  EXPECT_EQ(across->Photo(), std::optional<std::string>("PHOTO"));
  EXPECT_EQ(across->Name(), u"Ann");
  EXPECT_EQ(across->MainEmail(), u"ann@x.test");
}

TEST(AddressItemTest, QuickSearchLooksWhereItIsAsked) {
  TAddressItem c;
  c.SetName(u"Ann Lee");
  c.AddEmail(u"ann@home.test");
  c.AddEmail(u"lee@work.test");
  EXPECT_TRUE(c.QuickSearch(u"lee", aqsName));
  EXPECT_FALSE(c.QuickSearch(u"work", aqsName | aqsMainEmail));
  EXPECT_TRUE(c.QuickSearch(u"work", aqsEmails));
  EXPECT_FALSE(c.QuickSearch(u"home", aqsCompany));
  // A text said to be upper-cased already is not upper-cased again.
  EXPECT_FALSE(c.QuickSearch(u"ann", aqsName | aqsSourceUpper));
  // The contact's own text is compared upper-cased, so with aqsSourceUpper the caller has to pass
  // upper case: "ANN" is found in "Ann Lee", "ann" is not.
  EXPECT_TRUE(c.QuickSearch(u"ANN", aqsName | aqsSourceUpper));
}

}  // namespace

namespace {

TEST(AddressItemTest, BirthdayReadsEightDigitsAndNamesTheContactOnBadText) {
  TAddressItem c;
  c.SetName(u"Ann");
  TSystemTime st;
  EXPECT_FALSE(c.GetBirthday(st));
  c.SetIdxAttr(26, u"19800215");
  ASSERT_TRUE(c.GetBirthday(st));
  EXPECT_EQ(st.wYear, 1980);
  EXPECT_EQ(st.wMonth, 2);
  EXPECT_EQ(st.wDay, 15);
  st.wYear = 1990;
  st.wMonth = 3;
  st.wDay = 4;
  c.SetBirthday(st);
  // Month and day are padded to two digits, so 1990, 3, 4 becomes "19900304".
  EXPECT_EQ(c.GetIdxAttr(26), u"19900304");
  // Month and day still hold 3 and 4; year 0 alone is enough to clear the attribute.
  st.wYear = 0;
  c.SetBirthday(st);
  EXPECT_EQ(c.GetIdxAttr(26), u"");
  c.SetIdxAttr(26, u"2020-13-45");
  try {
    c.GetBirthday(st);
    // Reached only when GetBirthday returned normally, which is the failure here.
    ADD_FAILURE() << "no exception";
  } catch (const Exception &e) {
    // Just the end of the message is compared, the part that names the contact.
    EXPECT_TRUE(EndsStrW(e.Message(), u" Address Book Item \"Ann\"")) << Utf16ToUtf8(e.Message());
  }
}

TEST(AddressItemTest, PhotoReadFromTheBookIsHandedAwayWithoutBeingKept) {
  TRecordedBook b;
  TAddressItem *c = b.AddContact(u"Ann", u"ann@x.test");
  c->SetLargeValue(TAddressItem::lvPhoto, std::string("JPEG"));
  // Drops the bytes from memory, so the hand-over below has to read them from the book. HasPhoto
  // stays true because the position remains.
  c->ReleaseLargeValue(TAddressItem::lvPhoto);
  EXPECT_TRUE(c->HasPhoto());
  EXPECT_EQ(c->GivePhotoAway(), std::optional<std::string>("JPEG"));
  // Read again from the book, not kept from the hand-over.
  b.Side->Values.begin()->second = "PNG";
  EXPECT_EQ(c->Photo(), std::optional<std::string>("PNG"));
  // Without a book the only copy stays.
  TAddressItem free;
  free.SetLargeValue(TAddressItem::lvPhoto, std::string("GIF"));
  free.ReleaseLargeValue(TAddressItem::lvPhoto);
  EXPECT_EQ(free.Photo(), std::optional<std::string>("GIF"));
  free.SetLargeValue(TAddressItem::lvPhoto, std::nullopt);
  EXPECT_FALSE(free.HasPhoto());
}

// A file side that tells which lock session each write ran in: a session
// opens with UpdateChanges for writing and ends with CloseFile.
class TSessionFileSide : public TRecordingFileSide {
public:
  using TRecordingFileSide::TRecordingFileSide;
  // A second abuLock while a session is open joins it and does not raise the count, so nested
  // locking inside one operation still counts as one session.
  bool UpdateChanges(TAddressBook &, TAddrBookUpdate Options) override {
    if (Options == abuLock && !Open) {
      Open = true;
      ++Sessions;
    }
    return true;
  }
  void CloseFile(TAddressBook &) override { Open = false; }
  void RewriteEntry(TAddressBook &B, TBookEntry &E) override {
    // The base class has to run first: it appends the log line that the next statement extends.
    TRecordingFileSide::RewriteEntry(B, E);
    Log.back() += " in " + Where();
  }
  std::int64_t StoreLargeValue(TAddressBook &B, const std::string &Data) override {
    Log.push_back("value " + Data + " in " + Where());
    return TRecordingFileSide::StoreLargeValue(B, Data);
  }
  std::string Where() const { return Open ? "session " + std::to_string(Sessions) : "no session"; }
  bool Open = false;
  int Sessions = 0;
};

// A contact of a book that takes over another's photo and vCard (a download
// of a card it already has, an import of a newer copy) stores them and
// writes its record in one lock session.
TEST(AddressItemTest, AssignStoresTheValuesAndWritesTheRecordInOneLockSession) {
  // Declared before the book so that it outlives the file side, which writes into it.
  std::vector<std::string> log;
  TAddressBook book([] { return TRecordedBook::kNow; });
  auto owned = std::make_unique<TSessionFileSide>(log);
  // Taken before the pointer moves into the book; the object keeps its address, so the reference
  // stays valid while the book holds it.
  TSessionFileSide &side = *owned;
  book.SetFileSide(std::move(owned));
  TAddressItem t;
  t.SetName(u"Ann");
  TAddressItem *c = book.Add(&t);
  ASSERT_NE(c, nullptr);
  // Discards the lines that adding the contact produced, leaving the log to Assign alone.
  log.clear();
  // Belongs to no book, so its photo and vCard exist just in memory and Assign has to store them
  // in the target's book.
  TAddressItem from;
  from.SetName(u"Ann B.");
  from.SetLargeValue(TAddressItem::lvPhoto, std::string("photo"));
  from.SetLargeValue(TAddressItem::lvVCard, std::string("card"));
  const int before = side.Sessions;
  EXPECT_GT(c->Assign(from), 0);
  const std::string in = "session " + std::to_string(before + 1);
  // The values come before the record because the record holds their positions. The number before
  // + 1 on each line shows a single new session; a separate one for the record would read before +
  // 2.
  EXPECT_EQ(log, (std::vector<std::string>{"value photo in " + in, "value card in " + in,
                                           "rewrite contact " + std::to_string(c->fBookID) + " in " + in}));
  EXPECT_FALSE(side.Open);
  EXPECT_EQ(c->Photo(), std::optional<std::string>("photo"));
}

TEST(ComposeDisplayName, EachTypeJoinsTheTrimmedPartsWithoutSeparatorsBesideEmptyOnes) {
  struct TCase {
    int Type;
    const char16_t *Prefix, *First, *Middle, *Last, *Suffix, *Expected;
  };
  // Each form takes its own parts: dntFullSuffix leaves out the prefix, dntFullSimple prefix and
  // suffix, dntFirstLast the middle name as well. A first name of two blanks trims to nothing and
  // leaves "Lee" with no leading space, and a lone suffix gets no comma. dntUser composes nothing
  // even when the parts are filled.
  const TCase cases[] = {
      {dntLastFull, u"", u"Ann", u"", u"Lee", u"", u"Lee, Ann"},
      {dntLastFull, u"", u" Ann ", u"Marie", u" Lee", u"", u"Lee, Ann Marie"},
      {dntLastFull, u"", u"", u"", u"Lee", u"", u"Lee"},
      {dntLastFull, u"", u"Ann", u"", u"", u"", u"Ann"},
      {dntFull, u"Dr.", u"Ann", u"M.", u"Lee", u"PhD", u"Dr. Ann M. Lee, PhD"},
      {dntFull, u"", u"", u"", u"", u"PhD", u"PhD"},
      {dntFullSuffix, u"Dr.", u"Ann", u"", u"Lee", u"Jr.", u"Ann Lee, Jr."},
      {dntFullSimple, u"Dr.", u"Ann", u"M.", u"Lee", u"Jr.", u"Ann M. Lee"},
      {dntFirstLast, u"Dr.", u"Ann", u"M.", u"Lee", u"Jr.", u"Ann Lee"},
      {dntFirstLast, u"", u"  ", u"", u"Lee", u"", u"Lee"},
      {dntUser, u"Dr.", u"Ann", u"M.", u"Lee", u"Jr.", u""},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(ComposeDisplayName(c.Prefix, c.First, c.Middle, c.Last, c.Suffix, c.Type), c.Expected)
        << c.Type << " " << Utf16ToUtf8(c.Expected);
}

}  // namespace
