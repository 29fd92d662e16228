#include "connectors/ews/ews_address_book.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "addrbook/addr_profile.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_lookup.h"
#include "addrbook/book_file.h"
#include "config/store_files.h"
#include "connectors/ews/ews_mail_folder.h"
#include "connectors/ews/ews_test_support.h"
#include "dialogs/login_prompts.h"
#include "model/folder_dirs.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "msgformat/mime_coders.h"
#include "platform/message_loop.h"
#include "tests/support/folder_store_env.h"

namespace {

const std::string kCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\nEMAIL;TYPE=INTERNET:jane@example.test\r\n"
    "END:VCARD\r\n";

// The script of one item in the Inbox with its body records (the last one
// "flags"), of the given object type (4 a contact).
std::vector<std::string> ItemScript(const std::string &ObjectType, const std::vector<std::string> &Extra) {
  std::vector<std::string> S = {"password\tS3cret-Pa55word", "folder\tRoots\t\tinbox-key\tInbox\t0/1\t1/4\tck-inbox",
                                "stats\tinbox-key\t1", "mail\tinbox-key\tc1\tJane Doe\t" + ObjectType,
                                "body\tc1\tsubject\tJane Doe"};
  S.insert(S.end(), Extra.begin(), Extra.end());
  S.push_back("body\tc1\tflags\tIsRead");
  return S;
}

// A card file among the item's attachments, named Name and typed Type, whose
// content arrives under its key.
std::vector<std::string> CardFile(const std::string &Name, const std::string &Type) {
  return {"body\tc1\tattachments\tatt-1\tcid-1\t0\t" + Name + "\t1\t" + std::to_string(kCard.size()) + "\t" + Type +
              "\tunused",
          "attachment\tatt-1\t" + Base64Coder().EncodeStr(kCard)};
}

class EwsAddressBookTest : public ews_test::EwsTest {
protected:
  void SetUp() override {
    EwsTest::SetUp();
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    fOldHooks = MailTaskPromptHooks();
    InstallLoginPrompts();
    // The program's hand-over to the main thread, watched.
    auto Real = MailTaskPromptHooks().OnMainThread;
    MailTaskPromptHooks().OnMainThread = [this, Real](std::function<void()> Work, bool Wait) {
      return Real(
          [this, Work] {
            RanOnMainThread.push_back(IsMainThread());
            Work();
          },
          Wait);
    };
    fOldProfile = ProgramProfileName();
    std::filesystem::create_directories(fDir.Path() + "/books");
    Books = Utf8ToUtf16(fDir.Path()) + u"/books/";
    CreateAddrWindow();
    SetProgramProfileName(Books + u"ADDRBOOK.ENI");
  }
  void TearDown() override {
    EwsTest::TearDown();
    FreeAddrWindow();
    SetProgramProfileName(fOldProfile);
    MailTaskPromptHooks() = fOldHooks;
    ClearStoreKey();
  }
  // An account whose EWS directory holds no base of an earlier case.
  TUser *FreshAccount() {
    TUser *U = Account();
    std::filesystem::remove_all(Utf16ToUtf8(HomeDirOf(U->Folders) + u"/EWS"));
    return U;
  }
  // One load, the main thread taking the work handed to it meanwhile.
  void RunLoadDispatching(TUser *U) {
    ews::TEwsConnectionCentreTask &T = Task(U);
    T.Execute();
    ASSERT_TRUE(DispatchingWait([&T] { return T.WaitJob(0); }, 30000));
    EXPECT_EQ(T.State(), mtsFinished);
  }
  // The account's EWS book, open in the address book window.
  TAddressBook *BookOf(TUser *U) {
    const std::u16string UID = U->GetWStr(ews::kEwsAddressBookUID);
    return UID.empty() ? nullptr : FindBook(*AddrWindow(), UID, nullptr);
  }
  static std::vector<std::string> Contacts(TAddressBook &B) {
    std::vector<std::string> R;
    for (int I = 0; I < B.Count(); ++I)
      R.push_back(Utf16ToUtf8(B.GetItem(I)->Name()) + " <" + Utf16ToUtf8(B.GetItem(I)->MainEmail()) + ">");
    return R;
  }
  std::size_t StoredCount(TUser *U) {
    ews::TEwsFacade *F = Facade(U);
    TMailFolder *Inbox = F ? F->FindFolderByKey("inbox-key") : nullptr;
    if (!Inbox) return 0;
    std::size_t N = 0;
    TFolderSession S(Inbox, TSessionKind::Read);
    if (S) S->GetFilteredMsgHeaders([&N](TMailMessage *, bool &) {
      ++N;
      return false;
    });
    return N;
  }

  std::u16string Books;
  std::vector<bool> RanOnMainThread;
  TMailTaskPromptHooks fOldHooks;
  std::u16string fOldProfile;
};

TEST_F(EwsAddressBookTest, AContactItemsCardFileTypedTextXvCardGoesIntoTheAccountsEwsBook) {
  const std::vector<std::string> Jane = {"Jane Doe <jane@example.test>"};
  struct TCase {
    const char *Name;
    std::vector<std::string> Script;
    std::vector<std::string> Contacts;
  } Cases[] = {
      {"a contact's card file ending in .VCF, typed text/x-vCard", ItemScript("4", CardFile("Jane.VCF", "text/x-vCard")),
       Jane},
      {"the same typed all in lower case", ItemScript("4", CardFile("Jane.VCF", "text/x-vcard")), {}},
      {"the card the library sends under the item's own key",
       ItemScript("4", {"attachment\tVCARDc1\t" + Base64Coder().EncodeStr(kCard)}), Jane},
      {"a card file of a mail that is no contact", ItemScript("0", CardFile("Jane.vcf", "text/x-vCard")), {}},
      {"an inline card file", ItemScript("4", {"body\tc1\tattachments\tatt-1\tcid-1\t1\tJane.vcf\t1\t10\ttext/x-vCard\tx",
                                              "attachment\tatt-1\t" + Base64Coder().EncodeStr(kCard)}),
       {}},
  };
  int N = 0;
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    Fake(C.Script);
    const std::filesystem::path Cwd = std::filesystem::current_path();
    TUser *U = FreshAccount();
    RunLoadDispatching(U);
    EXPECT_EQ(std::filesystem::current_path(), Cwd);
    // Every item is stored as a message, whatever becomes of its card.
    EXPECT_EQ(StoredCount(U), 1u);
    // Each fresh account has its book made at its connection, on the main thread.
    ASSERT_FALSE(RanOnMainThread.empty());
    EXPECT_TRUE(RanOnMainThread.back());
    TAddressBook *B = BookOf(U);
    ASSERT_NE(B, nullptr);
    ++N;
    EXPECT_EQ(B->fName, u"Work [EWS]");
    EXPECT_EQ(B->fFileName, Books + u"Work [EWS]#" + Utf8ToUtf16(std::to_string(N)) + u".EBD");
    EXPECT_EQ(Contacts(*B), C.Contacts);
    // The contact is in the book's file too.
    TAddressBook Read;
    TBookFile::LoadFromFile(Read, B->fFileName);
    EXPECT_EQ(Read.BookUID(), B->BookUID());
    EXPECT_EQ(Contacts(Read), C.Contacts);
  }
}

TEST_F(EwsAddressBookTest, LaterLoadsAndConnectsKeepOneBookWithOneCard) {
  Fake(ItemScript("4", CardFile("Jane.VCF", "text/x-vCard")));
  TUser *U = FreshAccount();
  RunLoadDispatching(U);
  RunLoadDispatching(U);
  ASSERT_EQ(AddrWindow()->AddrBooks().size(), 1u);
  TAddressBook *B = BookOf(U);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(Contacts(*B), std::vector<std::string>{"Jane Doe <jane@example.test>"});
  // A new connection finds the book by the UID the account keeps.
  const std::u16string UID = B->BookUID();
  EXPECT_EQ(ews::EnsureEwsAddressBook(U, u"Work [EWS]", ews::EwsAddressBookPattern(u"Work")), UID);
  EXPECT_EQ(AddrWindow()->AddrBooks().size(), 1u);
  // Cards imported again merge with the contact the book has.
  EXPECT_TRUE(ews::ImportEwsVCards(UID, Base64Coder().EncodeStr(kCard)));
  EXPECT_EQ(Contacts(*B), std::vector<std::string>{"Jane Doe <jane@example.test>"});
}

TEST(EwsAddressBook, TheFilePatternKeepsTheBookInTheProfilesFolder) {
  EXPECT_EQ(ews::EwsAddressBookPattern(u"Work"), u"Work [EWS]#%d.ABD");
  EXPECT_EQ(ews::EwsAddressBookPattern(u"../a\\b%d"), u".._a_b_d [EWS]#%d.ABD");
}

}  // namespace
