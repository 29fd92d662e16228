#include "plugins/objects/plx_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "filters/msgactions/msgactions_test_support.h"
#include "addrbook/address_item.h"
#include "foundation/container_ops.h"
#include "foundation/text_utils.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "model/model_services.h"
#include "net/tasks/mail_checkers.h"
#include "plugins/objects/pellam_plx_addrbook.h"
#include "plugins/objects/plx_message.h"
#include "plugins/objects/plx_provider_strings.h"

namespace {

class PLXFoldersTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fPrevServices = PLXMessageServices();
    Root = NewUser(u"Root");
    A = NewUser(u"Work");
    UsersList() = {Root, A};
    RootUser() = Root;
    Inbox = NewTreeFolder(A, u"Inbox");
    Lists = NewTreeFolder(A, u"Lists");
    Sub = A->NewFolderObject();
    Sub->SetData(A, Lists, u"Caf\u00e9");
    Lists->AddSubFolder(Sub);
  }
  void TearDown() override {
    if (fSavedHandlers) ProtocolHandlerClasses() = *fSavedHandlers;
    PLXMessageServices() = fPrevServices;
    MsgActionsBaseTest::TearDown();
  }
  template <class I>
  static TPLXRef<I> Adopt(I *P) {
    return TPLXRef<I>::Adopt(P);
  }
  static std::u16string Wide(IPLXFolderObj *F, std::int32_t ID) {
    return DataProviderGetStringW(reinterpret_cast<IPLXStringProvider *>(F), ID);
  }
  TUser *Root = nullptr, *A = nullptr;
  TMailFolder *Inbox = nullptr, *Lists = nullptr, *Sub = nullptr;
  TPLXMessageServices fPrevServices;
  std::optional<std::vector<TProtocolHandlerClass>> fSavedHandlers;
};

TEST_F(PLXFoldersTest, AccountsByNameAndIndex) {
  IPLXAccountObj *out = reinterpret_cast<IPLXAccountObj *>(1);
  ASSERT_EQ(PLXGetAccountByName(u"", &out), PLX_S_OK);
  auto root = Adopt(out);
  EXPECT_EQ(PLXAccountToUser(reinterpret_cast<IPLXUnknown *>(root.Get())), Root);
  ASSERT_EQ(PLXGetAccountByName(nullptr, &out), PLX_S_OK);
  EXPECT_EQ(Adopt(out).Get(), root.Get());
  ASSERT_EQ(PLXGetAccountByName(u" work ", &out), PLX_S_OK);
  EXPECT_EQ(PLXAccountToUser(reinterpret_cast<IPLXUnknown *>(Adopt(out).Get())), A);
  out = reinterpret_cast<IPLXAccountObj *>(1);
  EXPECT_EQ(PLXGetAccountByName(u"nobody", &out), PLX_E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  for (std::int32_t bad : {-1, 2}) {
    out = reinterpret_cast<IPLXAccountObj *>(1);
    EXPECT_EQ(PLXGetAccount(bad, &out), PLX_E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
  }
  ASSERT_EQ(PLXGetAccount(1, &out), PLX_S_OK);
  EXPECT_EQ(PLXAccountToUser(reinterpret_cast<IPLXUnknown *>(Adopt(out).Get())), A);
}

TEST_F(PLXFoldersTest, AFoldersFullPathFindsTheSameObjectAgain) {
  auto sub = Adopt(PLXFolderOf(Sub));
  const std::u16string path = Wide(sub.Get(), PLX_FOLDER_FULL_PATH);
  EXPECT_EQ(path, u"\\\\Work\\Lists\\Caf\u00e9");
  IPLXFolderObj *again = nullptr;
  ASSERT_EQ(PLXGetFolderByFullName(path.c_str(), &again), PLX_S_OK);
  EXPECT_EQ(Adopt(again).Get(), sub.Get());
  again = reinterpret_cast<IPLXFolderObj *>(1);
  EXPECT_EQ(PLXGetFolderByFullName(u"\\\\Work\\None", &again), PLX_E_INVALIDARG);
  EXPECT_EQ(again, nullptr);
  // The ANSI form of the display path.
  char buf[64];
  std::uint32_t len = 0;
  ASSERT_EQ(sub->lpVtbl->GetString(sub.Get(), PLX_FOLDER_FULL_DISPLAY_NAME, buf, sizeof buf, &len), PLX_S_OK);
  EXPECT_EQ(std::string(buf, len), ContainerWideToAnsi(Sub->FullDisplayName()));
  EXPECT_NE(std::string(buf, len).find("Caf\xe9"), std::string::npos);
}

TEST_F(PLXFoldersTest, NavigationBetweenAccountsAndFolders) {
  auto acc = Adopt(PLXAccountOf(A));
  ASSERT_EQ(acc->lpVtbl->FolderCount(acc.Get()), 2);
  IPLXFolderObj *f = reinterpret_cast<IPLXFolderObj *>(1);
  EXPECT_EQ(acc->lpVtbl->GetFolder(acc.Get(), 2, &f), PLX_E_INVALIDARG);
  EXPECT_EQ(f, nullptr);
  ASSERT_EQ(acc->lpVtbl->GetFolderByName(acc.Get(), u"Lists", &f), PLX_S_OK);
  auto lists = Adopt(f);
  EXPECT_EQ(PLXFolderToMailFolder(reinterpret_cast<IPLXUnknown *>(lists.Get())), Lists);
  EXPECT_EQ(acc->lpVtbl->GetFolderByName(acc.Get(), u"Nope", &f), PLX_E_INVALIDARG);

  IPLXAccountObj *parent = nullptr;
  ASSERT_EQ(lists->lpVtbl->GetParentAccount(lists.Get(), &parent), PLX_S_OK);
  EXPECT_EQ(Adopt(parent).Get(), acc.Get());
  // A top-level folder has no parent folder; its sub-folder has it.
  EXPECT_EQ(lists->lpVtbl->GetParentFolder(lists.Get(), &f), PLX_S_FALSE);
  EXPECT_EQ(f, nullptr);
  ASSERT_EQ(lists->lpVtbl->SubFolderCount(lists.Get()), 1);
  ASSERT_EQ(lists->lpVtbl->GetSubFolder(lists.Get(), 0, &f), PLX_S_OK);
  auto sub = Adopt(f);
  ASSERT_EQ(sub->lpVtbl->GetParentFolder(sub.Get(), &f), PLX_S_OK);
  EXPECT_EQ(Adopt(f).Get(), lists.Get());
  EXPECT_EQ(lists->lpVtbl->GetSubFolder(lists.Get(), -1, &f), PLX_E_INVALIDARG);
}

TEST_F(PLXFoldersTest, AMessageCopiedToTheProgramsFolderObjectAndItsParentFolder) {
  Fill(Inbox, {1});
  std::vector<TMailMessage *> recs = Records(Inbox);
  ASSERT_EQ(recs.size(), 1u);
  PLXMessageServices().RunAction = [](std::unique_ptr<TMailMessageAction> Act) { Act->MainAction(); };
  {
    auto m = TPLXRef<IPLXMailMessage>::Adopt(PLXMessageOf(recs[0]));
    IPLXUnknown *parent = nullptr;
    ASSERT_EQ(m->lpVtbl->GetParentFolder(m.Get(), &parent), PLX_S_OK);
    EXPECT_EQ(PLXFolderToMailFolder(Adopt(parent).Get()), Inbox);
    auto lists = Adopt(PLXFolderOf(Lists));
    ASSERT_EQ(m->lpVtbl->CopyToFolder(m.Get(), reinterpret_cast<IPLXUnknown *>(lists.Get())), PLX_S_OK);
  }
  EXPECT_EQ(Payloads(Lists), std::vector<std::string>{TestMessage(1)});
  for (TMailMessage *M : recs) M->DecUse();
}

TEST_F(PLXFoldersTest, NewFoldersAreMadeUnderTheAccountOrTheFolderAsked) {
  // The accounts' folder makers, as the program registers them at start.
  fSavedHandlers = ProtocolHandlerClasses();
  RegisterMailCheckers();
  std::vector<TMailFolder *> shown;
  MainWindowServices().ShowFolder = [&](TMailFolder *F) { shown.push_back(F); };
  auto acc = Adopt(PLXAccountOf(A));
  auto lists = Adopt(PLXFolderOf(Lists));
  IPLXFolderObj *f = nullptr;
  ASSERT_EQ(lists->lpVtbl->CreateSubFolder(lists.Get(), u"New", 1, &f), PLX_S_OK);
  auto made = Adopt(f);
  EXPECT_EQ(Wide(made.Get(), PLX_FOLDER_FULL_PATH), u"\\\\Work\\Lists\\New");
  EXPECT_EQ(PLXFolderToMailFolder(reinterpret_cast<IPLXUnknown *>(made.Get()))->Owner, Lists);
  EXPECT_EQ(shown, std::vector<TMailFolder *>{PLXFolderToMailFolder(reinterpret_cast<IPLXUnknown *>(made.Get()))});
  ASSERT_EQ(acc->lpVtbl->CreateFolder(acc.Get(), u"Top", 0, &f), PLX_S_OK);
  EXPECT_EQ(Wide(Adopt(f).Get(), PLX_FOLDER_FULL_PATH), u"\\\\Work\\Top");
  ASSERT_EQ(PLXCreateFolder(u"\\\\Work\\Lists\\Deep", 0, &f), PLX_S_OK);
  EXPECT_EQ(PLXFolderToMailFolder(reinterpret_cast<IPLXUnknown *>(Adopt(f).Get()))->Owner, Lists);
  EXPECT_EQ(shown.size(), 1u);
  for (const char16_t *bad : {u"", u"  "}) {
    f = reinterpret_cast<IPLXFolderObj *>(1);
    EXPECT_EQ(acc->lpVtbl->CreateFolder(acc.Get(), bad, 0, &f), PLX_E_FAIL);
    EXPECT_EQ(f, nullptr);
  }
  EXPECT_EQ(PLXCreateFolder(u"\\\\Nobody\\X", 0, &f), PLX_E_FAIL);
}

TEST_F(PLXFoldersTest, TheAccountsOwnCardIsReadFromItsFileAsAContact) {
  const std::string home = fDir + "work-home";
  ::mkdir(home.c_str(), 0700);
  A->SetDirRelative(Utf8ToUtf16(home));
  auto acc = Adopt(PLXAccountOf(A));
  IPLXUnknown *card = reinterpret_cast<IPLXUnknown *>(1);
  EXPECT_EQ(acc->lpVtbl->GetPersonalVCard(acc.Get(), &card), PLX_E_FAIL);
  EXPECT_EQ(card, nullptr);

  const std::string file = Utf16ToUtf8(AccountFiles(*A).vCardFName());
  struct Case {
    std::string Text;
    PLXRESULT Result;
  } cases[] = {
      {"", PLX_E_FAIL},
      {"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann", PLX_E_FAIL},
      {"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Example;Ann\r\nFN:Ann Example\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n",
       PLX_S_OK},
  };
  for (const Case &c : cases) {
    std::ofstream(file, std::ios::binary) << c.Text;
    card = nullptr;
    EXPECT_EQ(acc->lpVtbl->GetPersonalVCard(acc.Get(), &card), c.Result) << c.Text;
    EXPECT_EQ(card != nullptr, c.Result == PLX_S_OK);
  }
  // The card is a contact of no book: it reads its fields and refuses what needs a book.
  ASSERT_NE(card, nullptr);
  auto *contact = reinterpret_cast<IPLXAddrBookContactObj *>(card);
  char16_t name[64] = {};
  std::uint32_t len = 0;
  EXPECT_EQ(contact->lpVtbl->GetWidestring(contact, -1, name, 64, &len), PLX_S_OK);
  EXPECT_EQ(std::u16string(name, len), u"Ann Example");
  IPLXAddressBookObj *book = reinterpret_cast<IPLXAddressBookObj *>(1);
  EXPECT_EQ(contact->lpVtbl->GetParentAddressBook(contact, &book), PLX_E_FAIL);
  EXPECT_EQ(contact->lpVtbl->SaveChanges(contact), PLX_E_FAIL);
  contact->lpVtbl->Release(contact);
}

}  // namespace
