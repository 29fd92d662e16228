/*
 * Runs the address helpers against a real pane and folder while recorders stand in for the address
 * book and the message boxes. The recorded editor never answers by itself: a test calls OnOK,
 * OnCancel or FillAddressItem on the last callback, which lets it check the state between two
 * offers. Deleting is checked through a hook set in the test and the texts of the boxes shown. The
 * mass-add collection is tested last, without a pane, on messages built by hand.
 */
#include "msglist/pane/address_helpers.h"

#include "msgbase/unix_msg_base.h"
#include "msglist/pane/msglist_mouse.h"
#include "msglist/pane/navigation_test_support.h"

namespace {

// Records what reaches the editor and the mass-add window. The hooks are shared by the whole
// process and capture this object, so TearDown has to put the defaults back.
class AddressHelpersTest : public PaneNavigationTest {
protected:
  void SetUp() override {
    PaneNavigationTest::SetUp();
    Box = std::make_shared<TCountingBoxes>();
    SetMessageBoxPresenter(Box);
    TMsgListAddressBookHooks &H = MsgListAddressBookHooks();
    H.AddAddressInteractiveEx = [this](const std::u16string &T, TAddAddressCtrl *C, void *Book,
                                       const std::u16string &Groups) {
      Edited.push_back(T);
      // A borrowed pointer: the helpers own the callback and free it at the pane's next add of the
      // same kind.
      LastCtrl = C;
      LastBook = Book;
      LastGroups = Groups;
    };
    // Copies the texts, because the adder is a local of AddSenders and is gone once that returns.
    H.ShowMassAdder = [this](TABMassAdder &A) { Mass.push_back(A.Addresses); };
  }
  void TearDown() override {
    MsgListAddressBookHooks() = TMsgListAddressBookHooks();
    PaneNavigationTest::TearDown();
  }
  // Stores a message with the given header lines; answers its index.
  std::int32_t Store(TMailFolder *F, const std::string &Headers) {
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    // The header lines are joined as they come, so each one in Headers must end with CRLF. The
    // counter rises here, before the UID below uses it: the first message gets x1 and u1.
    TMemoryStream S(Headers + "Subject: s\r\nMessage-ID: <x" + std::to_string(++fSeq) +
                    "@example.org>\r\nDate: Mon, 1 Jun 2026 10:00:00 +0000\r\n\r\nbody\r\n");
    const std::int32_t I = MB.StoreMsgExMemo(&S, "u" + std::to_string(fSeq), 0, 0, u"");
    MB.EndWrite();
    return I;
  }
  std::shared_ptr<TCountingBoxes> Box;
  std::vector<std::u16string> Edited;
  std::vector<std::vector<std::u16string>> Mass;
  TAddAddressCtrl *LastCtrl = nullptr;
  void *LastBook = nullptr;
  std::u16string LastGroups;
  int fSeq = 0;
};

TEST_F(AddressHelpersTest, TheSenderOfOneMessageOpensTheAddressEditorOnce) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  std::vector<TMailMessage *> One{Row(Idx[0])};
  AddSenders(P, false, &One);
  EXPECT_TRUE(Mass.empty());
  ASSERT_EQ(Edited.size(), 1u);
  EXPECT_NE(Edited[0].find(u"sender1@example.org"), std::u16string::npos);
  EXPECT_NE(Edited[0].find(u"sender1 "), std::u16string::npos);
}

TEST_F(AddressHelpersTest, TwoMessagesWithDifferentSendersGoToTheMassAddWindow) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2});
  TMsgListPane &P = OpenPaging(Inbox, 2);
  SelectAll();
  // With no list given, the selection made just above is used.
  AddSenders(P, false, nullptr);
  EXPECT_TRUE(Edited.empty());
  ASSERT_EQ(Mass.size(), 1u);
  EXPECT_EQ(Mass[0].size(), 2u);
}

TEST_F(AddressHelpersTest, TheWalkOffersTheNextMessageOnceTheUserAcceptedWithTheBookAndGroupsChosen) {
  // Seeds 1 and 8 have the same sender: too few addresses for the mass-add window.
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 8});
  TMsgListPane &P = OpenPaging(Inbox, 2);
  std::vector<TMailMessage *> Two{Row(Idx[0]), Row(Idx[1])};
  AddSenders(P, false, &Two);
  EXPECT_TRUE(Mass.empty());
  ASSERT_EQ(Edited.size(), 1u);
  ASSERT_NE(LastCtrl, nullptr);
  // Only the address of this variable counts; the walk hands the book pointer on without looking
  // behind it.
  int Book = 0;
  TAddressEditorResult R{&Book, {3, 12}};
  LastCtrl->OnOK(&R);
  ASSERT_EQ(Edited.size(), 2u);
  EXPECT_EQ(LastBook, &Book);
  EXPECT_EQ(LastGroups, u"3+12");
  // The walk is over: accepting again offers nothing; a cancel stops a walk.
  LastCtrl->OnOK(&R);
  EXPECT_EQ(Edited.size(), 2u);
  AddSenders(P, false, &Two);
  LastCtrl->OnCancel(nullptr);
  // The new walk made the third offer by itself; the cancel after it brought no fourth.
  EXPECT_EQ(Edited.size(), 3u);
}

TEST_F(AddressHelpersTest, RemovingRecipientsDeletesAnAddressNamedTwiceOnceAndReportsTheCount) {
  const std::int32_t I =
      Store(Inbox, "From: me@example.org\r\nTo: Ann <ann@example.org>, bob@example.org; ANN@example.org\r\n");
  TMsgListPane &P = OpenPaging(Inbox, 1);
  std::vector<std::u16string> Deleted;
  // Captured by reference, so the later change to 0 makes the same hook report that nothing was
  // found.
  int PerAddress = 1;
  MsgListAddressBookHooks().DeleteAddress = [&](TUser *U, const std::u16string &A) {
    EXPECT_EQ(U, User);
    Deleted.push_back(A);
    return PerAddress;
  };
  std::vector<TMailMessage *> One{Row(I)};
  ASSERT_NE(One[0], nullptr);
  // Cancel deletes nothing.
  Box->Answer = IDCANCEL;
  DelSenders(P, true, &One);
  EXPECT_TRUE(Deleted.empty());
  Box->Answer = IDOK;
  // The cancelled run has already recorded its question, which would spoil the count of texts
  // below.
  Box->Texts.clear();
  DelSenders(P, true, &One);
  // Upper-cased and in the order of the set, not in that of the To line.
  EXPECT_EQ(Deleted, (std::vector<std::u16string>{u"ANN@EXAMPLE.ORG", u"BOB@EXAMPLE.ORG"}));
  // First the question, then the result: two addresses at one entry each give the 2 in the text.
  ASSERT_EQ(Box->Texts.size(), 2u);
  EXPECT_EQ(Box->Texts[1], u"2 entries have been deleted");
  // Nothing found: the error.
  PerAddress = 0;
  Box->Texts.clear();
  DelSenders(P, true, &One);
  ASSERT_EQ(Box->Texts.size(), 2u);
  EXPECT_EQ(Box->Texts[1], u"There are no Address Book entries with such address(es) found");
}

TEST_F(AddressHelpersTest, AGivenTextAndTheCorrespondentsPictureGoToTheEditorWithARefreshingCallback) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {3});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  VFCmdSaveToAddrBook(P, u"Ann <ann@example.org>");
  ASSERT_EQ(Edited, std::vector<std::u16string>{u"Ann <ann@example.org>"});
  // The type of the callback shows which route was taken: a walk would fail this cast.
  auto *R = dynamic_cast<TAddrAddRefreshCtrl *>(LastCtrl);
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->User, User);
  // A double click on the combined column's picture adds the sender; elsewhere it opens the message.
  Edited.clear();
  XMLVDblClick(P, Row(Idx[0]), mlcol::Combined, mlcol::ItemPicture);
  ASSERT_EQ(Edited.size(), 1u);
  EXPECT_NE(Edited[0].find(u"sender3@example.org"), std::u16string::npos);
}

// The new entry of a signed message's sender takes its signers'
// certificates from the loaded content; an unsigned message's loads nothing.
TEST_F(AddressHelpersTest, TheSenderOfASignedMessageBringsTheSignersCertificatesIntoTheEntry) {
  const std::int32_t Signed = Store(Inbox, "From: Ann <ann@example.org>\r\nTo: me@example.org\r\n");
  const std::int32_t Plain = Store(Inbox, "From: Bob <bob@example.org>\r\nTo: me@example.org\r\n");
  TMsgListPane &P = OpenPaging(Inbox, 2);
  ASSERT_NE(Row(Signed), nullptr);
  ASSERT_NE(Row(Plain), nullptr);
  // Has to be set before AddSenders, since the walk works on a copy made there.
  Row(Signed)->SetHasPKCS7Sig(true);
  int Loaded = 0;
  SignerCertificatesHook() = [&](TMsgContent &) {
    ++Loaded;
    return std::vector<TSignerCertificate>{{u"ann@example.org", true, "DER"}};
  };
  std::vector<std::vector<TSignerCertificate>> Added;
  TObject *Into = nullptr;
  TUser *Of = nullptr;
  MsgListAddressBookHooks().AddSignerCertsToAddressItem = [&](const std::vector<TSignerCertificate> &C,
                                                              TObject *AI, TUser *U) {
    Added.push_back(C);
    Into = AI;
    Of = U;
  };
  // Any object will do as the new entry; the test only checks that the same pointer arrives at the
  // hook.
  TStringContainer Entry;
  std::vector<TMailMessage *> One{Row(Signed)};
  AddSenders(P, false, &One);
  ASSERT_NE(LastCtrl, nullptr);
  LastCtrl->FillAddressItem(&Entry);
  EXPECT_EQ(Loaded, 1);
  ASSERT_EQ(Added.size(), 1u);
  EXPECT_EQ(Added[0][0].Certificate, "DER");
  EXPECT_EQ(Into, &Entry);
  EXPECT_EQ(Of, User);
  // The recipients' walk and an unsigned sender add no certificates.
  AddSenders(P, true, &One);
  // The message is signed, yet the recipients' walk keeps the base version of this method, which
  // does nothing.
  LastCtrl->FillAddressItem(&Entry);
  std::vector<TMailMessage *> Other{Row(Plain)};
  AddSenders(P, false, &Other);
  // Stops at the missing signature, so Loaded stays at 1.
  LastCtrl->FillAddressItem(&Entry);
  EXPECT_EQ(Loaded, 1);
  EXPECT_EQ(Added.size(), 1u);
  // TearDown does not reset this hook, and the lambda refers to locals of this test.
  SignerCertificatesHook() = nullptr;
}

// Before addresses are removed the messages' account has its standard
// folder references read again from its folders.
TEST_F(AddressHelpersTest, RemovingSendersBringsTheAccountsFoldersUpToDateFirst) {
  const std::int32_t I = Store(Inbox, "From: ann@example.org\r\nTo: me@example.org\r\n");
  TMsgListPane &P = OpenPaging(Inbox, 1);
  std::vector<TMailMessage *> One{Row(I)};
  ASSERT_NE(One[0], nullptr);
  User->UpdateFolders();
  TMailFolder *Trash = User->Trash;
  ASSERT_NE(Trash, nullptr);
  // Cleared on purpose: if the hook finds the old value again, UpdateFolders must have run in
  // between.
  User->Trash = nullptr;
  TUser *Asked = nullptr;
  MsgListAddressBookHooks().DeleteAddress = [&](TUser *U, const std::u16string &) {
    Asked = U;
    // Checked inside the hook because the order is the point; after DelSenders returns, it could
    // no longer be told which came first.
    EXPECT_EQ(User->Trash, Trash) << "up to date before the first deletion";
    return 1;
  };
  Box->Answer = IDOK;
  DelSenders(P, false, &One);
  // Also proves that the hook ran at all; without a call the check inside it would never have been
  // made.
  EXPECT_EQ(Asked, User);
}


// Twenty messages of one folder: Ann writes five of them, the first without
// a name, the second as "Ann Lee", a later one as "Ann Other"; the fourth
// of hers is signed. Every other message has a sender of its own.
TEST(MassAdderCollect, AnAddressOfManyMessagesIsOneEntryNamedByTheFirstMessageThatNamesIt) {
  // Declared before the messages so that it is destroyed after them, as they point to it.
  TMailFolder Folder;
  std::vector<TMailMessagePtr> Owned;
  std::vector<TMailMessage *> Msgs;
  auto Add = [&](const std::string &From, bool Signed = false, const std::string &Sender = "") {
    Owned.emplace_back(new TMailMessage());
    TMailMessage *M = Owned.back().get();
    M->Folder = &Folder;
    // The size is read after the message is added, so numbering starts at 1: the message for i =
    // 12 gets index 13 and UID 113.
    M->BaseIdx = static_cast<std::int32_t>(Owned.size());
    M->SetBaseUID(static_cast<std::uint32_t>(100 + Owned.size()));
    M->SetHasPKCS7Sig(Signed);
    // Position 1 is From, 3 is To and 6 is Sender, the numbers that Collect asks for.
    M->SetAddressList({"", From, "", "me@example.test", "", "", Sender});
    Msgs.push_back(M);
  };
  const std::vector<std::string> Ann = {"ann@example.test", "\"Ann Lee\" <ann@example.test>",
                                        "Ann Other <ANN@example.test>", "ann@example.test", "ann@example.test"};
  for (int i = 0; i < 20; ++i) {
    // i = 0, 4, 8, 12 and 16 pick the five lines of Ann in turn, and the signature falls on the
    // fourth; the other fifteen values give a writer each.
    if (i % 4 == 0) Add(Ann[static_cast<std::size_t>(i / 4)], i == 12);
    else Add("Writer " + std::to_string(i) + " <w" + std::to_string(i) + "@example.test>");
  }
  // An empty From adds no entry, so the agent can only come from the Sender field.
  Add("", false, "Agent <agent@example.test>");
  Owned.emplace_back(new TMailMessage());  // no folder: no addresses
  Owned.back()->SetAddressList({"", "lost@example.test"});
  Msgs.push_back(Owned.back().get());

  TABMassAdder A;
  A.Collect(Msgs, false);
  ASSERT_EQ(A.Count(), 17u);  // Ann, fifteen writers and the Sender field's agent
  ASSERT_EQ(A.Entries.size(), A.Count());
  EXPECT_EQ(A.Entries[0].Address, u"ann@example.test");
  // The first message creates the entry without a name and the second fills it; "Ann Other" comes
  // too late to replace it.
  EXPECT_EQ(A.Entries[0].Name, u"Ann Lee");
  EXPECT_EQ(A.Addresses[0], u"Ann Lee <ann@example.test>");
  EXPECT_TRUE(A.Entries[0].Signed);
  EXPECT_EQ(A.Entries[0].SignedIdx, 13);
  EXPECT_EQ(A.Entries[0].SignedUID, 113u);
  EXPECT_EQ(A.Entries[0].SignedFolder, &Folder);
  EXPECT_FALSE(A.Entries[1].Signed);
  EXPECT_EQ(A.Entries.back().Address, u"agent@example.test");
  // Recipients are not recorded as signed.
  A.Collect(Msgs, true);
  // The same adder is used again, so the seventeen senders must be gone. The messages with a
  // folder all name one recipient, and the one without a folder is skipped.
  ASSERT_EQ(A.Count(), 1u);
  EXPECT_FALSE(A.Entries[0].Signed);
}

}  // namespace
