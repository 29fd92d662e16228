#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "addrbook/book_file_health.h"
#include "addrbook/book_file_test_support.h"
#include "addrbook/book_ldif.h"
#include "addrbook/book_vcard.h"
#include "addrbook/ldap_messages.h"
#include "config/damage_test_support.h"
#include "config/store_files.h"
#include "msgformat/mime_coders.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

using namespace addrbook;

namespace {

void SetLe32(std::string &B, std::size_t At, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + static_cast<std::size_t>(i)] = static_cast<char>(V >> (8 * i));
}

class BookFileTest : public TBookFileFixture {
protected:
  static int Holds(TAddressBook &B, const char16_t *Address) {
    std::vector<TAddressItem *> found;
    return B.FindEmail(Address, &found) ? static_cast<int>(found.size()) : 0;
  }
  static TAddressItem *AddContact(TAddressBook &B, const std::u16string &Name, const std::u16string &Email) {
    TAddressItem t;
    t.SetName(Name);
    t.AddEmail(Email);
    return B.Add(&t);
  }
};

TEST_F(BookFileTest, SavedLayoutHasTheHeaderSlotsAndRoomsOfItsEntries) {
  struct Case {
    int Contacts;
    std::uint32_t Capacity;
  } cases[] = {{0, 256}, {255, 256}, {256, 512}};
  for (const Case &c : cases) {
    auto book = NewBook();
    for (int i = 0; i < c.Contacts; ++i) AddContact(*book, u"N" + Utf8ToUtf16(std::to_string(i)), u"a@b.c");
    TBookFile::SaveToFile(*book, fFile);
    const std::string p = Plain();
    ASSERT_GE(p.size(), 68u);
    EXPECT_EQ(Le32(p, 0), kBookSign);
    EXPECT_EQ(Le32(p, 4), 68u);
    EXPECT_EQ(Le32(p, 16), static_cast<std::uint32_t>(c.Contacts + 1)) << c.Contacts;
    EXPECT_EQ(Le32(p, 20), c.Capacity) << c.Contacts;
    const std::size_t data = 68 + 13 * c.Capacity;
    // Every record's room is the body rounded up past a multiple of 128.
    std::size_t at = data;
    for (int i = 0; i < c.Contacts + 1; ++i) {
      ASSERT_LE(at + 28, p.size());
      const std::uint32_t room = Le32(p, at + 16), body = Le32(p, at + 20);
      EXPECT_EQ(room, (body / 128 + 1) * 128);
      EXPECT_EQ(Le32(p, at + 24), Crc32Update(p.data() + at + 28, body, 0xFFFFFFFFu));
      at += 28 + room;
    }
    EXPECT_EQ(at, p.size());
    if (c.Contacts == 0) {
      EXPECT_EQ(p.size(), 68u + 3328u + 28u + Le32(p, data + 16));
    }
    for (int i = 0; i < book->Count(); ++i) {
      TAddressItem *it = book->GetItem(i);
      EXPECT_EQ(Le32(p, 68 + 13 * static_cast<std::size_t>(it->fIndex)), it->fBookID);
    }
    // The file on disk is enciphered.
    EXPECT_EQ(RawFile().find(std::string("\x91\x89\x98\x19", 4)), std::string::npos);
  }
}

TEST_F(BookFileTest, SavedBookReadsBackWithGroupsMembersAndLargeValues) {
  auto book = NewBook();
  TAddressItem *a = AddContact(*book, u"Ann", u"ann@example.org");
  TAddressItem *b = AddContact(*book, u"Bob", u"bob@example.org");
  TAddressGroup *g = book->AddGroup(u"Friends", u"friends");
  g->AddItem(a);
  a->SetLargeValue(TAddressItem::lvPhoto, std::string("photo-of-ann"));
  a->SetLargeValue(TAddressItem::lvVCard, std::string("BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\r\n"));
  b->SetLargeValue(TAddressItem::lvCert, std::string(3000, 'c'));
  TBookFile::SaveToFile(*book, fFile);
  // Saving again carries what is now only in the file.
  TBookFile::SaveToFile(*book, fFile);

  int errors = -1;
  auto back = Load(&errors);
  EXPECT_EQ(errors, 0);
  EXPECT_FALSE(back->ReadOnly());
  ASSERT_EQ(back->Count(), 2);
  ASSERT_EQ(back->GroupCount(), 1);
  TAddressItem *ra = back->FindItemByID(a->fBookID), *rb = back->FindItemByID(b->fBookID);
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(ra->MainEmail(), u"ann@example.org");
  EXPECT_TRUE(back->FindEmail(u"ANN@example.org"));
  EXPECT_EQ(ra->Photo(), std::optional<std::string>("photo-of-ann"));
  EXPECT_EQ(ra->VCard(), std::optional<std::string>("BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\r\n"));
  EXPECT_FALSE(ra->Cert());
  EXPECT_EQ(rb->Cert(), std::optional<std::string>(std::string(3000, 'c')));
  EXPECT_FALSE(rb->Photo());
  EXPECT_FALSE(rb->VCard());
  EXPECT_EQ(back->GetGroupIdx(0)->Handle(), u"friends");
  EXPECT_TRUE(ra->InGroup(back->GetGroupIdx(0)->fID));
  EXPECT_FALSE(rb->InGroup(back->GetGroupIdx(0)->fID));
}

// Contacts added from outside the program (a file import, a directory, a
// server's download) carry their photo, certificate and vCard in memory
// only: they must reach the file with the contact. A second process reads
// the book as its file holds it.
TEST_F(BookFileTest, ContactsAddedFromImportsDirectoriesAndDownloadsKeepTheirLargeValuesInTheFile) {
  constexpr int kContacts = 200;
  const auto name = [](int I) { return "Person " + std::to_string(I); };
  const auto photo = [](int I) { return std::string("\xff\xd8\xff\xe0 photo of ", 10) + std::to_string(I); };
  // Every fourth contact has a photo: 50 of 200.
  const auto pictured = [](int I) { return I % 4 == 1; };
  std::string vcards, ldif;
  for (int i = 0; i < kContacts; ++i) {
    const std::string n = name(i), mail = "p" + std::to_string(i) + "@example.test";
    vcards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + n + "\r\nN:" + n + ";;;;\r\nEMAIL:" + mail + "\r\n";
    if (pictured(i)) vcards += "PHOTO;ENCODING=b;TYPE=JPEG:" + Base64Coder().EncodeStr(photo(i)) + "\r\n";
    vcards += "END:VCARD\r\n";
    ldif += "dn: cn=" + n + ",mail=" + mail + "\r\ncn: " + n + "\r\nmail: " + mail + "\r\n";
    if (pictured(i)) ldif += "photo;binary:: " + Base64Coder().EncodeStr(photo(i)) + "\r\n";
    ldif += "objectclass: top\r\nobjectclass: person\r\n\r\n";
  }
  const auto fromDirectory = [&](TAddressBook &B) {
    for (int i = 0; i < kContacts; ++i) {
      TLdapSearchResultEntry e;
      const auto attr = [&e](const std::string &Type, const std::string &Value) {
        auto a = std::make_unique<TLdapAttribute>();
        a->AttrType = Type;
        a->fVals.push_back(Value);
        e.fAttrs.push_back(std::move(a));
      };
      attr("cn", name(i));
      attr("mail", "p" + std::to_string(i) + "@example.test");
      if (pictured(i)) attr("photo", photo(i));
      ASSERT_NE(AddFound(B, e, true), nullptr);
    }
  };
  // As a download stores a server's card: its cloud fields, the card kept whole.
  const auto fromServer = [&](TAddressBook &B) {
    for (int i = 0; i < kContacts; ++i) {
      TAddressItem t;
      t.SetName(Utf8ToUtf16(name(i)));
      t.SetIdxAttr(afield::CloudHandle, u"https://dav.example.test/");
      t.SetIdxAttr(afield::ServerLocation, Utf8ToUtf16("/book/c" + std::to_string(i) + ".vcf"));
      if (pictured(i)) t.SetLargeValue(TAddressItem::lvPhoto, photo(i));
      t.SetLargeValue(TAddressItem::lvVCard, "BEGIN:VCARD\r\nFN:" + name(i) + "\r\nEND:VCARD\r\n");
      ASSERT_NE(B.Add(&t, aaoKeepCloudInfo | aaoSilent), nullptr);
    }
  };
  struct TCase {
    const char *Source;
    std::function<void(TAddressBook &)> Add;
    bool VCards;
  } cases[] = {
      {"vCard file", [&](TAddressBook &B) { TMemoryStream in(vcards); ImportVCards(in, B); }, false},
      {"LDIF file", [&](TAddressBook &B) { TMemoryStream in(ldif); ImportLDIF(in, B); }, false},
      {"directory", fromDirectory, false},
      {"download", fromServer, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Source);
    std::filesystem::remove(Utf16ToUtf8(fFile));
    TBookFile::SaveToFile(*NewBook(), fFile);
    {
      auto book = Load();
      c.Add(*book);
      ASSERT_EQ(book->Count(), kContacts);
    }
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const pid_t child = fork();
    if (child == 0) {
      // The other process tells what it found, a line per fault.
      std::string out;
      auto b = Load();
      int photos = 0, vcards = 0;
      for (int i = 0; i < b->Count(); ++i) {
        TAddressItem *item = b->GetItem(i);
        const std::string n = Utf16ToUtf8(item->Name());
        const int at = std::atoi(n.c_str() + std::min<std::size_t>(n.size(), 7));
        const std::optional<std::string> p = item->Photo();
        if (p) ++photos;
        if (p != (pictured(at) ? std::optional<std::string>(photo(at)) : std::nullopt)) out += "photo of " + n + "\n";
        if (c.VCards) {
          if (item->VCard() == "BEGIN:VCARD\r\nFN:" + n + "\r\nEND:VCARD\r\n") ++vcards;
          if (item->GetIdxAttr(afield::ServerLocation) != Utf8ToUtf16("/book/c" + std::to_string(at) + ".vcf"))
            out += "server location of " + n + "\n";
        }
      }
      out += "contacts " + std::to_string(b->Count()) + " photos " + std::to_string(photos) + " vcards " +
             std::to_string(vcards) + "\n";
      (void)!write(pipefd[1], out.data(), out.size());
      _exit(0);
    }
    close(pipefd[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    close(pipefd[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(got, "contacts 200 photos 50 vcards " + std::string(c.VCards ? "200" : "0") + "\n");
  }
}

TEST_F(BookFileTest, DamagedFilesLoadWhatIsIntact) {
  TBoxRecorderScope boxes;
  auto book = NewBook();
  for (int i = 0; i < 3; ++i) AddContact(*book, u"C" + Utf8ToUtf16(std::to_string(i)), u"c@x.y");
  TBookFile::SaveToFile(*book, fFile);
  const std::string good = Plain();
  const std::size_t data = 68 + 13 * 256;
  // Slot 2 is the second contact; its record follows the first one's.
  const std::size_t rec1 = data + Le32(good, 68 + 13 * 1 + 8), rec2 = data + Le32(good, 68 + 13 * 2 + 8);
  struct Case {
    const char *Name;
    std::function<void(std::string &)> Damage;
    int Contacts, Errors;
    bool ReadOnly;
  } cases[] = {
      // A header that cannot be read: what a scan of the file finds, read-only.
      {"bad signature", [](std::string &p) { p[0] = 0; }, 3, 0, true},
      {"count above size/13", [](std::string &p) { SetLe32(p, 16, static_cast<std::uint32_t>(p.size() / 13 + 1)); }, 3, 0, true},
      {"slot ID differs", [](std::string &p) { SetLe32(p, 68 + 13 * 2, 99); }, 2, 1, false},
      {"flipped body byte", [&](std::string &p) { p[rec2 + 30] ^= 1; }, 2, 1, false},
      {"negative record offset", [](std::string &p) { SetLe32(p, 68 + 13 * 2 + 8, 0xFFFFFF00u); }, 2, 1, false},
      {"truncated record", [&](std::string &p) { p.resize(Le32(p, 68 + 13 * 3 + 8) + data + 40); }, 2, 1, false},
      {"body size past the file", [&](std::string &p) { SetLe32(p, rec1 + 20, 0x7FFFFFF0u); }, 2, 1, false},
  };
  for (const Case &c : cases) {
    std::string p = good;
    c.Damage(p);
    WritePlain(p);
    int errors = -1;
    auto b = Load(&errors);
    EXPECT_EQ(b->Count(), c.Contacts) << c.Name;
    EXPECT_EQ(errors, c.Errors) << c.Name;
    EXPECT_EQ(b->ReadOnly(), c.ReadOnly) << c.Name;
  }
}

TEST_F(BookFileTest, AMergedSlotOfAllBitsSetTakesNoRecordOfAnotherID) {
  auto book = NewBook();
  AddContact(*book, u"Ann", u"ann@x.y");
  TAddressItem *bob = AddContact(*book, u"Bob", u"bob@x.y");
  TBookFile::SaveToFile(*book, fFile);
  auto b = Load();
  std::string p = Plain();
  // Another program's change: Bob's slot lost its ID.
  SetLe32(p, 68 + 13 * static_cast<std::size_t>(bob->fIndex), 0xFFFFFFFFu);
  SetLe32(p, 12, Le32(p, 12) + 5);
  WritePlain(p);
  ASSERT_TRUE(AddContact(*b, u"Cy", u"cy@x.y"));
  EXPECT_EQ(b->Count(), 3);
  EXPECT_EQ(Holds(*b, u"bob@x.y"), 1);
}

TEST_F(BookFileTest, TwoProcessesAddingInTurnSeeBothContacts) {
  TBookFile::SaveToFile(*NewBook(), fFile);
  auto mine = Load();
  ASSERT_TRUE(AddContact(*mine, u"Mine", u"mine@x.y"));
  const pid_t child = fork();
  if (child == 0) {
    auto theirs = Load();
    _exit(AddContact(*theirs, u"Theirs", u"theirs@x.y") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The next change takes over the other program's contact first.
  TAddressItem *third = AddContact(*mine, u"Third", u"third@x.y");
  ASSERT_TRUE(third);
  ASSERT_EQ(mine->Count(), 3);
  EXPECT_NE(mine->GetItem(0)->fBookID, mine->GetItem(1)->fBookID);
  EXPECT_NE(mine->GetItem(1)->fBookID, mine->GetItem(2)->fBookID);
  auto fresh = Load();
  ASSERT_EQ(fresh->Count(), 3);
  EXPECT_EQ(fresh->FindItemByID(third->fBookID)->Name(), u"Third");
}

TEST_F(BookFileTest, ChangesOfAnotherProcessAreTakenOverAndDeletedSlotsSkipped) {
  auto mine = NewBook();
  TAddressItem *a = AddContact(*mine, u"Ann", u"ann@x.y");
  TAddressItem *b = AddContact(*mine, u"Bob", u"bob@x.y");
  TBookFile::SaveToFile(*mine, fFile);
  const std::uint32_t aid = a->fBookID, bid = b->fBookID;
  const std::uint32_t annRecord = Le32(Plain(), 68 + 13 * 1 + 8);
  const pid_t child = fork();
  if (child == 0) {
    auto theirs = Load();
    TAddressItem *ta = theirs->FindItemByID(aid);
    // A body that outgrows its room is appended and its slot repointed.
    ta->SetName(std::u16string(400, u'A'));
    theirs->ItemModified(ta);
    ta->SetLargeValue(TAddressItem::lvPhoto, std::string("their photo"));
    theirs->Delete(theirs->FindItemByID(bid));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string p = Plain();
  // Ann's grown record went to the end of the file; Bob's slot (the third) reads -1.
  EXPECT_GT(Le32(p, 68 + 13 * 1 + 8), Le32(p, 68 + 13 * 2 + 8));
  EXPECT_NE(Le32(p, 68 + 13 * 1 + 8), annRecord);
  EXPECT_EQ(Le32(p, 68 + 13 * 2 + 4), 0xFFFFFFFFu);
  EXPECT_TRUE(mine->FileSide().UpdateChanges(*mine, abuKillDeleted));
  mine->FileSide().CloseFile(*mine);
  EXPECT_EQ(mine->FindItemByID(aid)->Name(), std::u16string(400, u'A'));
  EXPECT_EQ(mine->FindItemByID(aid)->Photo(), std::optional<std::string>("their photo"));
  EXPECT_EQ(mine->FindItemByID(bid), nullptr);
  // What was taken over is not written back.
  const std::string after = Plain();
  EXPECT_EQ(after, p);
  auto fresh = Load();
  EXPECT_EQ(fresh->Count(), 1);
  EXPECT_EQ(fresh->FindItemByID(aid)->Name(), std::u16string(400, u'A'));
}

TEST_F(BookFileTest, GrowingTheSlotTableKeepsEveryPhoto) {
  auto book = NewBook();
  for (int i = 0; i < 255; ++i) AddContact(*book, u"C", u"c@x.y");
  TBookFile::SaveToFile(*book, fFile);
  auto b = Load();
  ASSERT_EQ(b->Count(), 255);
  for (int i = 0; i < 5; ++i) b->GetItem(i)->SetLargeValue(TAddressItem::lvPhoto, "photo" + std::to_string(i));
  ASSERT_EQ(Le32(Plain(), 16), 256u);
  ASSERT_EQ(Le32(Plain(), 20), 256u);
  ASSERT_TRUE(AddContact(*b, u"257th", u"n@x.y"));
  EXPECT_EQ(Le32(Plain(), 20), 512u);
  auto fresh = Load();
  ASSERT_EQ(fresh->Count(), 256);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(fresh->GetItem(i)->Photo(), std::optional<std::string>("photo" + std::to_string(i)));
  EXPECT_EQ(fresh->GetItem(255)->Name(), u"257th");
}

TEST_F(BookFileTest, ALockHeldElsewhereRefusesTheChangeAfterTheAttempts) {
  TBookFile::SaveToFile(*NewBook(), fFile);
  auto book = Load();
  const std::string before = Plain();
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(Utf16ToUtf8(fFile).c_str(), O_RDWR);
    flock(fd, LOCK_EX);
    (void)!write(pipefd[1], "x", 1);
    sleep(7);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(pipefd[0], &c, 1), 1);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(AddContact(*book, u"Refused", u"r@x.y"), nullptr);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Ten pauses of at least 400 ms each.
  EXPECT_GE(secs, 4.0);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(Plain(), before);
}


TEST_F(BookFileTest, AChangeOverAFileWithABrokenHeaderKeepsTheFileAside) {
  TBoxRecorderScope boxes;
  auto book = NewBook();
  AddContact(*book, u"Ann", u"ann@x.y");
  TBookFile::SaveToFile(*book, fFile);
  auto b = Load();
  std::string p = Plain();
  p.replace(0, 68, 68, '\0');
  WritePlain(p);
  const std::string damaged = RawFile();
  ASSERT_TRUE(AddContact(*b, u"Bob", u"bob@x.y"));
  ASSERT_TRUE(AddContact(*b, u"Cy", u"cy@x.y"));
  // The damaged file is kept as it was, the user told once.
  EXPECT_EQ(ReadRawFile(Utf16ToUtf8(fFile) + ".damaged"), damaged);
  EXPECT_EQ(boxes.Boxes->Texts.size(), 1u);
  auto fresh = Load();
  EXPECT_EQ(fresh->Count(), 3);
}

// A change over a file whose header was damaged since the book looked at it
// reads the file's records before the file is kept aside: contacts another
// program added in the meantime are in the new file, with their photos.
TEST_F(BookFileTest, AChangeOverADamagedHeaderKeepsWhatAnotherProgramAddedBeforeItKeepsTheFileAside) {
  TBoxRecorderScope boxes;
  {
    auto seed = NewBook();
    for (int i = 0; i < 20; ++i) AddContact(*seed, u"Seed", u"seed" + Utf8ToUtf16(std::to_string(i)) + u"@x.y");
    TBookFile::SaveToFile(*seed, fFile);
  }
  auto mine = Load();
  {
    auto theirs = Load();
    for (int i = 0; i < 5; ++i) {
      TAddressItem *c = AddContact(*theirs, u"Theirs", u"t" + Utf8ToUtf16(std::to_string(i)) + u"@x.y");
      ASSERT_TRUE(c);
      c->SetLargeValue(TAddressItem::lvPhoto, "photo t" + std::to_string(i));
    }
  }
  std::string p = Plain();
  SetLe32(p, 16, 0x7FFFFFF0u);
  WritePlain(p);
  ASSERT_TRUE(AddContact(*mine, u"Mine", u"mine@x.y"));
  EXPECT_TRUE(std::filesystem::exists(Utf16ToUtf8(fFile) + ".damaged"));
  EXPECT_EQ(boxes.Boxes->Texts.size(), 1u);
  auto fresh = Load();
  EXPECT_FALSE(fresh->ReadOnly());
  EXPECT_EQ(fresh->Count(), 26);
  EXPECT_EQ(Holds(*fresh, u"mine@x.y"), 1);
  for (int i = 0; i < 5; ++i) {
    const std::u16string address = u"t" + Utf8ToUtf16(std::to_string(i)) + u"@x.y";
    std::vector<TAddressItem *> found;
    ASSERT_TRUE(fresh->FindEmail(address, &found)) << i;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->Photo(), std::optional<std::string>("photo t" + std::to_string(i)));
  }
}

// A header damaged in one of its fields hides no intact contact: the book
// is read from its slots' records, opens read-only, and says so once, in a
// box and in the log; a change is refused and the file left as it was.
TEST_F(BookFileTest, ABookWithADamagedHeaderKeepsEveryIntactContactAndSaysItIsReadOnlyOnce) {
  struct Case {
    const char *Name;
    std::function<void(std::string &P)> Damage;
  };
  const Case cases[] = {
      {"huge count", [](std::string &P) { SetLe32(P, 16, 0x7FFFFFF0u); }},
      {"count one past the slots the file can hold",
       [](std::string &P) { SetLe32(P, 16, static_cast<std::uint32_t>(P.size() / 13 + 1)); }},
      {"count past the capacity", [](std::string &P) { SetLe32(P, 16, Le32(P, 20) + 1); }},
      {"flipped signature", [](std::string &P) { P[0] = static_cast<char>(P[0] ^ 0x40); }},
  };
  constexpr int kContacts = 300;
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // A book of its own per case: the user hears of a damaged file once a process.
    const std::string name = "Book" + std::to_string(n++) + ".EBD";
    fFile = Utf8ToUtf16(fTemp.Path() + "/" + name);
    {
      auto book = NewBook();
      for (int i = 0; i < kContacts; ++i)
        AddContact(*book, u"C" + Utf8ToUtf16(std::to_string(i)), u"c" + Utf8ToUtf16(std::to_string(i)) + u"@x.y");
      TBookFile::SaveToFile(*book, fFile);
    }
    std::string p = Plain();
    c.Damage(p);
    WritePlain(p);
    const std::string damaged = RawFile();
    TBoxRecorderScope boxes;
    auto b = Load();
    EXPECT_TRUE(b->ReadOnly());
    ASSERT_EQ(b->Count(), kContacts);
    for (int i = 0; i < kContacts; ++i) {
      const std::u16string address = u"c" + Utf8ToUtf16(std::to_string(i)) + u"@x.y";
      EXPECT_EQ(Holds(*b, address.c_str()), 1) << i;
    }
    EXPECT_EQ(AddContact(*b, u"New", u"new@x.y"), nullptr);
    EXPECT_EQ(AddContact(*b, u"Newer", u"newer@x.y"), nullptr);
    auto again = Load();
    EXPECT_EQ(again->Count(), kContacts);
    EXPECT_EQ(boxes.Boxes->Texts.size(), 1u);
    EXPECT_NE(ReadExLogText(fTemp.Path() + "/ex_log.txt").find(name), std::string::npos);
    EXPECT_EQ(RawFile(), damaged);
    EXPECT_FALSE(std::filesystem::exists(Utf16ToUtf8(fFile) + ".damaged"));
  }
}

// A child builds its change, says so, and is killed at a random point of
// writing it; the book then holds all its old or all its new contents, and
// every large value still belongs to its contact.
class BookFileKillTest : public BookFileTest {
protected:
  static constexpr int kContacts = 10000;

  static void Fill(TAddressBook &B, int N, const std::u16string &Prefix) {
    for (int i = 0; i < N; ++i) {
      const std::u16string name = Prefix + Utf8ToUtf16(std::to_string(i));
      TAddressItem t;
      t.SetName(name);
      t.AddEmail(u"x@y.z");
      TAddressItem *c = B.Add(&t);
      c->SetLargeValue(TAddressItem::lvPhoto, "photo " + Utf16ToUtf8(name));
      c->SetLargeValue(TAddressItem::lvVCard, "vcard " + Utf16ToUtf8(name));
    }
  }
  // Runs Work in a child after Prepare and kills it DelayUs after it is ready;
  // answers whether the child finished before the kill.
  static bool RunKilled(const std::function<void()> &Prepare, const std::function<void()> &Work, int DelayUs) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
      Prepare();
      (void)!write(fds[1], "r", 1);
      Work();
      _exit(0);
    }
    char c;
    (void)!read(fds[0], &c, 1);
    close(fds[0]);
    close(fds[1]);
    if (DelayUs > 0) usleep(static_cast<useconds_t>(DelayUs));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status);
  }
  // The book has Old or New contacts, all named by one prefix, and sampled
  // contacts' photos and vCards name them.
  void ExpectWhole(int Old, const std::u16string &OldPrefix, int New, const std::u16string &NewPrefix, std::mt19937 &Rng) {
    auto b = Load();
    ASSERT_GT(b->Count(), 0);
    const bool isNew = OldPrefix != NewPrefix && b->GetItem(0)->Name().rfind(NewPrefix, 0) == 0;
    const std::u16string prefix = isNew ? NewPrefix : OldPrefix;
    if (OldPrefix != NewPrefix) {
      EXPECT_EQ(b->Count(), isNew ? New : Old);
    } else {
      EXPECT_TRUE(b->Count() == Old || b->Count() == New) << b->Count();
    }
    int named = 0;
    for (int i = 0; i < b->Count(); ++i) named += b->GetItem(i)->Name().rfind(prefix, 0) == 0;
    EXPECT_EQ(named, b->Count());
    for (int k = 0; k < 20; ++k) {
      TAddressItem *c = b->GetItem(static_cast<int>(Rng() % static_cast<unsigned>(b->Count())));
      EXPECT_EQ(c->Photo(), std::optional<std::string>("photo " + Utf16ToUtf8(c->Name())));
      EXPECT_EQ(c->VCard(), std::optional<std::string>("vcard " + Utf16ToUtf8(c->Name())));
    }
  }
};

TEST_F(BookFileKillTest, AKilledSaveOrSlotGrowthLeavesTheOldOrTheNewBook) {
  std::mt19937 rng(176);
  {
    // 10,239 contacts and the settings record fill 10,240 slots exactly.
    auto b = NewBook();
    Fill(*b, kContacts + 239, u"old");
    TBookFile::SaveToFile(*b, fFile);
  }
  const std::string original = RawFile();
  std::unique_ptr<TAddressBook> next;
  std::unique_ptr<TAddressBook> loaded;
  auto prepareSave = [&] {
    next = NewBook();
    Fill(*next, kContacts + 239, u"new");
  };
  auto save = [&] { TBookFile::SaveToFile(*next, fFile); };
  auto prepareGrow = [&] { loaded = Load(); };
  auto grow = [&] { Fill(*loaded, 1, u"old-added"); };
  // How long each takes unkilled sets the range of the kill points.
  auto timed = [&](const std::function<void()> &Prepare, const std::function<void()> &Work) {
    Prepare();
    const auto t0 = std::chrono::steady_clock::now();
    Work();
    return static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
  };
  const int saveUs = timed(prepareSave, save);
  WriteRawFile(Utf16ToUtf8(fFile), original);
  const int growUs = timed(prepareGrow, grow);
  // A write killed before its rename leaves its file beside the book; the
  // next open removes it, and only it.
  const std::vector<std::string> others = {"Book.EBD.~keep", "Book.EBD.~abc-ef", "Other.EBD.~abcdef", "Book.EBD.~abcdefg"};
  for (const std::string &n : others) WriteRawFile(fTemp.Path() + "/" + n, "not ours");
  const auto leftOver = [&] {
    std::string names;
    for (const auto &e : std::filesystem::directory_iterator(fTemp.Path())) {
      const std::string n = e.path().filename().string();
      if (n.rfind("Book.EBD.~", 0) == 0 && std::find(others.begin(), others.end(), n) == others.end()) names += n + " ";
    }
    return names;
  };
  int killed = 0;
  for (int round = 0; round < 100; ++round) {
    WriteRawFile(Utf16ToUtf8(fFile), original);
    killed += !RunKilled(prepareSave, save, static_cast<int>(rng() % static_cast<unsigned>(saveUs + 1)));
    ExpectWhole(kContacts + 239, u"old", kContacts + 239, u"new", rng);
    EXPECT_EQ(leftOver(), "") << round;
    WriteRawFile(Utf16ToUtf8(fFile), original);
    killed += !RunKilled(prepareGrow, grow, static_cast<int>(rng() % static_cast<unsigned>(growUs + 1)));
    ExpectWhole(kContacts + 239, u"old", kContacts + 240, u"old", rng);
    EXPECT_EQ(leftOver(), "") << round;
    if (HasFailure()) break;
  }
  EXPECT_GT(killed, 0);
  for (const std::string &n : others) EXPECT_EQ(ReadRawFile(fTemp.Path() + "/" + n), "not ours") << n;
}

// The file of a whole-book write that is still going on (its writer holds
// its lock) stays when another program opens or saves the book.
TEST_F(BookFileTest, AWholeBookWriteGoingOnKeepsItsFileWhenTheBookIsOpenedOrSaved) {
  TBookFile::SaveToFile(*NewBook(), fFile);
  const std::string busy = Utf16ToUtf8(fFile) + ".~Busy01", dead = Utf16ToUtf8(fFile) + ".~Dead01";
  WriteRawFile(busy, "being written");
  WriteRawFile(dead, "left behind");
  const int fd = open(busy.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  auto b = Load();
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(busy));
  WriteRawFile(dead, "left behind");
  TBookFile::SaveToFile(*b, fFile);
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_EQ(ReadRawFile(busy), "being written");
  close(fd);
  Load();
  EXPECT_FALSE(std::filesystem::exists(busy));
}

TEST_F(BookFileKillTest, AKilledCompactionLeavesTheOldOrTheCompactedBookAndTheOldOneAsBackup) {
  std::mt19937 rng(199);
  {
    auto b = NewBook();
    Fill(*b, kContacts, u"old");
    TBookFile::SaveToFile(*b, fFile);
    // Contacts rewritten past their room leave dead records behind.
    auto loaded = Load();
    for (int i = 0; i < kContacts; i += 50) {
      loaded->GetItem(i)->SetIdxAttr(7, std::u16string(300, u'x'));
      loaded->ItemModified(loaded->GetItem(i));
    }
  }
  const std::string original = RawFile();
  const std::string backup = fTemp.Path() + "/Book.BCK";
  const auto compact = [&] { CompactBookFile(fFile); };
  const auto t0 = std::chrono::steady_clock::now();
  compact();
  const int compactUs = static_cast<int>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
  ASSERT_EQ(ReadRawFile(backup), original);
  const std::string compacted = Plain();
  // Each round reads the whole book back twice; a sanitizer build, several
  // times slower, kills fewer compactions (the plain build kills them all).
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kRounds = 50;
#else
  constexpr int kRounds = 200;
#endif
  for (int round = 0; round < kRounds; ++round) {
    WriteRawFile(Utf16ToUtf8(fFile), original);
    std::filesystem::remove(backup);
    RunKilled([] {}, compact, static_cast<int>(rng() % static_cast<unsigned>(compactUs + 1)));
    ExpectWhole(kContacts, u"old", kContacts, u"old", rng);
    const std::string now = Plain();
    if (now != compacted) {
      EXPECT_EQ(RawFile(), original) << round;
    } else {
      EXPECT_EQ(ReadRawFile(backup), original) << round;
    }
    if (HasFailure()) break;
    for (const auto &e : std::filesystem::directory_iterator(fTemp.Path()))
      if (e.path().filename().string().find(".~") != std::string::npos) std::filesystem::remove(e.path());
  }
}

// Another program compacts the book while this one has it open: the
// photos, certificates and vCards move down over the dead space, and this
// program, which loaded the contacts before, still reads each contact's own.
TEST_F(BookFileTest, ACompactionByAnotherProcessLeavesEveryContactReadingItsOwnValues) {
  constexpr int kContacts = 6;
  const auto name = [](int I) { return u"Contact " + Utf8ToUtf16(std::to_string(I)); };
  const auto photo = [](int I, int Round) { return "photo " + std::to_string(I) + "/" + std::to_string(Round); };
  const auto vcard = [](int I) { return "BEGIN:VCARD\r\nFN:c" + std::to_string(I) + "\r\nEND:VCARD\r\n"; };
  {
    auto seed = NewBook();
    for (int i = 0; i < kContacts; ++i) {
      TAddressItem *c = AddContact(*seed, name(i), u"c" + Utf8ToUtf16(std::to_string(i)) + u"@x.y");
      ASSERT_NE(c, nullptr);
      c->SetLargeValue(TAddressItem::lvPhoto, photo(i, 0));
      c->SetLargeValue(TAddressItem::lvVCard, vcard(i));
    }
    TBookFile::SaveToFile(*seed, fFile);
  }
  {
    // New photos of the first contacts leave their old ones as dead space.
    auto b = Load();
    for (int i = 0; i < kContacts / 2; ++i) b->GetItem(i)->SetLargeValue(TAddressItem::lvPhoto, photo(i, 1));
  }
  auto mine = Load();
  ASSERT_EQ(mine->Count(), kContacts);
  const pid_t child = fork();
  if (child == 0) {
    std::unique_ptr<TDataContainer> info = CompactBookFile(fFile);
    _exit(info && !info->GetWStr(kBookInfoBackupName).empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(mine->FileSide().UpdateChanges(*mine, abuKillDeleted));
  mine->FileSide().CloseFile(*mine);
  ASSERT_EQ(mine->Count(), kContacts);
  for (int i = 0; i < kContacts; ++i) {
    TAddressItem *c = mine->GetItem(i);
    const int n = std::stoi(Utf16ToUtf8(c->Name()).substr(8));
    SCOPED_TRACE(n);
    EXPECT_EQ(c->Photo(), std::optional<std::string>(photo(n, n < kContacts / 2 ? 1 : 0)));
    EXPECT_EQ(c->VCard(), std::optional<std::string>(vcard(n)));
  }
  // A later change of this program keeps the compacted file readable.
  mine->GetItem(0)->SetIdxAttr(7, u"after");
  mine->ItemModified(mine->GetItem(0));
  auto fresh = Load();
  ASSERT_EQ(fresh->Count(), kContacts);
  for (int i = 0; i < kContacts; ++i) {
    TAddressItem *c = fresh->GetItem(i);
    const int n = std::stoi(Utf16ToUtf8(c->Name()).substr(8));
    SCOPED_TRACE(n);
    EXPECT_EQ(c->Photo(), std::optional<std::string>(photo(n, n < kContacts / 2 ? 1 : 0)));
  }
}

TEST_F(BookFileTest, SavingABookOverItsFileKeepsWhatAnotherProcessWroteSince) {
  {
    auto seed = NewBook();
    AddContact(*seed, u"Ann", u"ann@x.y");
    TBookFile::SaveToFile(*seed, fFile);
  }
  auto mine = Load();
  mine->GetItem(0)->SetLargeValue(TAddressItem::lvPhoto, std::string("ann's photo"));
  const pid_t child = fork();
  if (child == 0) {
    auto theirs = Load();
    TAddressItem *c = AddContact(*theirs, u"Theirs", u"theirs@x.y");
    if (c) c->SetLargeValue(TAddressItem::lvPhoto, std::string("their photo"));
    _exit(c ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  TBookFile::SaveToFile(*mine, fFile);
  auto fresh = Load();
  ASSERT_EQ(fresh->Count(), 2);
  std::vector<TAddressItem *> found;
  ASSERT_TRUE(fresh->FindEmail(u"theirs@x.y", &found));
  EXPECT_EQ(found[0]->Photo(), std::optional<std::string>("their photo"));
  found.clear();
  ASSERT_TRUE(fresh->FindEmail(u"ann@x.y", &found));
  EXPECT_EQ(found[0]->Photo(), std::optional<std::string>("ann's photo"));
}

// Clearing a book empties it of what this program had; a contact another
// program stored since stays, with its photo, and nothing cleared comes back.
TEST_F(BookFileTest, ClearingABookKeepsWhatAnotherProcessStoredSince) {
  {
    auto seed = NewBook();
    for (int i = 0; i < 5; ++i) AddContact(*seed, u"Old" + Utf8ToUtf16(std::to_string(i)), u"old@x.y");
    seed->GetItem(0)->SetLargeValue(TAddressItem::lvPhoto, std::string("old photo"));
    seed->AddGroup(u"Team", u"team")->AddItem(seed->GetItem(1));
    TBookFile::SaveToFile(*seed, fFile);
  }
  auto mine = Load();
  const pid_t child = fork();
  if (child == 0) {
    auto theirs = Load();
    TAddressItem *c = AddContact(*theirs, u"Theirs", u"theirs@x.y");
    if (c) c->SetLargeValue(TAddressItem::lvPhoto, std::string("their photo"));
    // A change of a contact the other program had is cleared with it.
    theirs->GetItem(2)->SetName(u"Renamed");
    theirs->ItemModified(theirs->GetItem(2));
    _exit(c ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  mine->Clear();
  auto fresh = Load();
  for (TAddressBook *b : {mine.get(), fresh.get()}) {
    ASSERT_EQ(b->Count(), 1);
    EXPECT_EQ(b->GetItem(0)->Name(), u"Theirs");
    EXPECT_EQ(b->GetItem(0)->Photo(), std::optional<std::string>("their photo"));
    EXPECT_EQ(b->GroupCount(), 0);
    EXPECT_EQ(Holds(*b, u"old@x.y"), 0);
  }
}

// One process saves the whole book over its file (adding a contact of its
// own the first times) after each change of another process, which changes
// the photo of one of the book's contacts each time and adds contacts of its
// own; the photos' sizes vary, so each save moves the values of the
// contacts after the changed one. Afterwards every contact either process
// acknowledged is there, with the last photo it was given and the vCard it
// came with.
TEST_F(BookFileTest, WholeBookSavesBesideAnotherProcessChangingPhotosLoseNothing) {
  constexpr int kRuns = 30, kSeed = 60, kSaves = 10, kChanges = 40;
  const auto photoOf = [](const std::string &N, int V) {
    return "photo " + N + " " + std::to_string(V) + "|" + std::string(static_cast<std::size_t>(V * 397 % 3000), 'p');
  };
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::filesystem::remove(Utf16ToUtf8(fFile));
    {
      auto seed = NewBook();
      for (int i = 0; i < kSeed; ++i) {
        const std::string n = "s" + std::to_string(i);
        TAddressItem *c = AddContact(*seed, Utf8ToUtf16(n), Utf8ToUtf16(n + "@x.y"));
        c->SetLargeValue(TAddressItem::lvPhoto, photoOf(n, 0));
        c->SetLargeValue(TAddressItem::lvVCard, "vcard " + n + " 0");
      }
      TBookFile::SaveToFile(*seed, fFile);
    }
    // Each child reports what its book acknowledged: "name version" lines,
    // and "saved" for each whole save. The changer tells the saver through
    // ToSaver that it made a change and waits for the save on ToChanger.
    pid_t children[2];
    int pipes[2][2], toSaver[2], toChanger[2];
    ASSERT_EQ(pipe(toSaver), 0);
    ASSERT_EQ(pipe(toChanger), 0);
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(pipe(pipes[k]), 0);
      children[k] = fork();
      if (children[k] == 0) {
        close(pipes[k][0]);
        close(k == 0 ? toSaver[1] : toSaver[0]);
        close(k == 0 ? toChanger[0] : toChanger[1]);
        std::string out;
        {
          std::mt19937 rng(static_cast<unsigned>(run * 2 + k));
          auto book = Load();
          const auto add = [&](const std::string &N) {
            TAddressItem t;
            t.SetName(Utf8ToUtf16(N));
            t.AddEmail(Utf8ToUtf16(N + "@x.y"));
            t.SetLargeValue(TAddressItem::lvPhoto, photoOf(N, 1));
            t.SetLargeValue(TAddressItem::lvVCard, "vcard " + N + " 1");
            if (TAddressItem *c = book->Add(&t); c && c->LargeValuePos(TAddressItem::lvPhoto) > 0) out += N + " 1\n";
          };
          char token;
          if (k == 0) {
            for (int i = 0; read(toSaver[0], &token, 1) == 1; ++i) {
              if (i < kSaves) add("a" + std::to_string(i));
              TBookFile::SaveToFile(*book, fFile);
              out += "saved\n";
              (void)!write(toChanger[1], "s", 1);
            }
          } else {
            for (int i = 0; i < kChanges; ++i) {
              if (i % 10 == 0) add("b" + std::to_string(i));
              const std::string n = "s" + std::to_string(rng() % kSeed);
              std::vector<TAddressItem *> found;
              if (book->FindEmail(Utf8ToUtf16(n + "@x.y"), &found) && found.size() == 1) {
                found[0]->SetLargeValue(TAddressItem::lvPhoto, photoOf(n, i + 2));
                if (found[0]->LargeValuePos(TAddressItem::lvPhoto) > 0) out += n + " " + std::to_string(i + 2) + "\n";
              }
              if (write(toSaver[1], "c", 1) != 1 || read(toChanger[0], &token, 1) != 1) break;
            }
          }
        }
        (void)!write(pipes[k][1], out.data(), out.size());
        _exit(0);
      }
      close(pipes[k][1]);
    }
    for (int fd : {toSaver[0], toSaver[1], toChanger[0], toChanger[1]}) close(fd);
    std::map<std::string, std::string> expected;  // name -> the version of its photo
    for (int i = 0; i < kSeed; ++i) expected["s" + std::to_string(i)] = "0";
    int saves = 0;
    for (int k = 0; k < 2; ++k) {
      std::string got;
      char buf[4096];
      for (ssize_t n; (n = read(pipes[k][0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
      close(pipes[k][0]);
      int status = 0;
      ASSERT_EQ(waitpid(children[k], &status, 0), children[k]);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << k << " " << status;
      std::istringstream lines(got);
      for (std::string line; std::getline(lines, line);) {
        if (line == "saved") ++saves;
        else expected[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
      }
    }
    EXPECT_EQ(saves, kChanges);
    auto fresh = Load();
    std::map<std::string, std::string> found;
    for (int i = 0; i < fresh->Count(); ++i) {
      TAddressItem *c = fresh->GetItem(i);
      const std::string n = Utf16ToUtf8(c->Name());
      const std::optional<std::string> photo = c->Photo(), vcard = c->VCard();
      const std::string p = photo.value_or("(none)"), v = vcard.value_or("(none)");
      const std::string first = n[0] == 's' ? "0" : "1";
      const std::size_t at = ("photo " + n + " ").size();
      const std::string version = p.size() > at ? p.substr(at, p.find('|', at) - at) : "";
      found[n] = !version.empty() && p == photoOf(n, std::atoi(version.c_str())) && v == "vcard " + n + " " + first
                     ? version
                     : p.substr(0, 40) + " / " + v;
    }
    std::string wrong;
    for (const auto &[n, v] : expected)
      if (found.count(n) == 0 || found[n] != v) wrong += n + " " + v + ": " + (found.count(n) ? found[n] : "missing") + "\n";
    for (const auto &[n, v] : found)
      if (expected.count(n) == 0) wrong += n + " was never acknowledged\n";
    EXPECT_EQ(wrong, "");
    if (HasFailure()) break;
  }
}

// An addition whose record cannot reach the file adds nothing: Add answers
// no contact, the book does not show it, and the file never holds it; the
// next addition that can be written is. Here the slot table is full, so the
// addition grows it through a new file, which the process may not write.
TEST_F(BookFileTest, AdditionThatCannotReachTheFileIsRefusedAndNotShown) {
  {
    auto seed = NewBook();
    // With the settings record the table's 256 slots are taken.
    for (int i = 0; i < 255; ++i) AddContact(*seed, u"seed" + Utf8ToUtf16(std::to_string(i)), u"s@x.y");
    TBookFile::SaveToFile(*seed, fFile);
  }
  const auto size = static_cast<rlim_t>(std::filesystem::file_size(Utf16ToUtf8(fFile)));
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipefd[0]);
    std::string out;
    {
      auto book = Load();
      // Room for a record or two more, none for the grown table.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      const rlimit before = limit;
      limit.rlim_cur = size + 1024;
      setrlimit(RLIMIT_FSIZE, &limit);
      out += AddContact(*book, u"lost", u"lost@x.y") ? "added " : "refused ";
      out += std::to_string(Holds(*book, u"lost@x.y")) + " " + std::to_string(book->Count()) + " ";
      setrlimit(RLIMIT_FSIZE, &before);
      out += AddContact(*book, u"late", u"late@x.y") ? "added" : "refused";
    }
    (void)!write(pipefd[1], out.data(), out.size());
    _exit(0);
  }
  close(pipefd[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  close(pipefd[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(got, "refused 0 255 added");
  auto fresh = Load();
  EXPECT_EQ(Holds(*fresh, u"lost@x.y"), 0);
  EXPECT_EQ(Holds(*fresh, u"late@x.y"), 1);
  EXPECT_EQ(fresh->Count(), 256);
}

// Two processes change one book at once: each adds contacts with a photo
// and a vCard that name the contact (the additions grow the slot table
// several times), renames some and deletes some of its own. Afterwards the
// book holds every addition, rename and deletion either acknowledged, and
// every photo and vCard is its own contact's.
TEST_F(BookFileTest, TwoProcessesChangingOneBookAtOnceLoseNothingAndMixNoValues) {
  constexpr int kRuns = 30, kAdds = 180;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::filesystem::remove(Utf16ToUtf8(fFile));
    {
      auto seed = NewBook();
      for (int i = 0; i < 200 + run; ++i) AddContact(*seed, u"seed" + Utf8ToUtf16(std::to_string(i)), u"s@x.y");
      TBookFile::SaveToFile(*seed, fFile);
    }
    // Each child reports what its book acknowledged, a line each: "+name",
    // "=old>new" or "-name".
    pid_t children[2];
    int pipes[2][2];
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(pipe(pipes[k]), 0);
      children[k] = fork();
      if (children[k] == 0) {
        close(pipes[k][0]);
        std::string out;
        {
          std::mt19937 rng(static_cast<unsigned>(run * 2 + k));
          auto book = Load();
          std::vector<std::u16string> mine;
          const std::string tag = (k == 0 ? "a" : "b") + std::to_string(run) + "-";
          for (int i = 0; i < kAdds; ++i) {
            const std::string name = tag + std::to_string(i);
            TAddressItem t;
            t.SetName(Utf8ToUtf16(name));
            t.AddEmail(Utf8ToUtf16(name + "@x.y"));
            TAddressItem *c = book->Add(&t);
            if (c == nullptr) continue;
            c->SetLargeValue(TAddressItem::lvPhoto, "photo " + name);
            c->SetLargeValue(TAddressItem::lvVCard, "vcard " + name);
            out += "+" + name + "\n";
            mine.push_back(Utf8ToUtf16(name));
            if (rng() % 8 == 0 && mine.size() > 2) {
              const std::u16string old = mine[rng() % (mine.size() - 1)];
              std::vector<TAddressItem *> found;
              if (book->FindEmail(old + u"@x.y", &found) && found.size() == 1 && found[0]->Name() == old) {
                if (rng() % 2 == 0) {
                  found[0]->SetName(old + u"r");
                  book->ItemModified(found[0]);
                  if (found[0]->Name() == old + u"r") out += "=" + Utf16ToUtf8(old) + ">" + Utf16ToUtf8(old) + "r\n";
                } else {
                  book->Delete(found[0]);
                  out += "-" + Utf16ToUtf8(old) + "\n";
                }
                mine.erase(std::find(mine.begin(), mine.end(), old));
              }
            }
          }
        }
        (void)!write(pipes[k][1], out.data(), out.size());
        _exit(0);
      }
      close(pipes[k][1]);
    }
    std::map<std::string, std::string> expected;  // address -> name
    for (int k = 0; k < 2; ++k) {
      std::string got;
      char buf[4096];
      for (ssize_t n; (n = read(pipes[k][0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
      close(pipes[k][0]);
      int status = 0;
      ASSERT_EQ(waitpid(children[k], &status, 0), children[k]);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      std::istringstream lines(got);
      for (std::string line; std::getline(lines, line);) {
        const std::string rest = line.substr(1);
        if (line[0] == '+') expected[rest] = rest;
        if (line[0] == '-') expected.erase(rest);
        if (line[0] == '=') expected[rest.substr(0, rest.find('>'))] = rest.substr(rest.find('>') + 1);
      }
    }
    auto fresh = Load();
    std::set<std::string> kept;
    for (int i = 0; i < fresh->Count(); ++i) {
      TAddressItem *c = fresh->GetItem(i);
      const std::string address = Utf16ToUtf8(c->MainEmail());
      if (address == "s@x.y") continue;
      const std::string base = address.substr(0, address.find('@'));
      kept.insert(base);
      auto it = expected.find(base);
      ASSERT_NE(it, expected.end()) << "a contact nobody kept: " << Utf16ToUtf8(c->Name());
      EXPECT_EQ(Utf16ToUtf8(c->Name()), it->second);
      EXPECT_EQ(c->Photo(), std::optional<std::string>("photo " + base));
      EXPECT_EQ(c->VCard(), std::optional<std::string>("vcard " + base));
    }
    std::string missing;
    for (const auto &[base, name] : expected)
      if (kept.count(base) == 0) missing += base + " ";
    EXPECT_EQ(missing, "") << "acknowledged contacts are missing";
    if (HasFailure()) break;
  }
}

}  // namespace
