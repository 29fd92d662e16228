#include <gtest/gtest.h>

#include <regex>

#include "foundation/message_boxes.h"
#include "foundation/streams.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/account_services.h"
#include "model/account_settings.h"
#include "model/message_helpers.h"
#include "model/model_test_support.h"
#include "msgformat/new_header_maker.h"
#include "platform/utf.h"

namespace {

class TBoxLog : public THeadlessMessageBoxes {
public:
  TBoxLog() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(Utf16ToUtf8(R.Text));
    return IDOK;
  }
  std::vector<std::string> Texts;
};

class MessageHelpersTest : public ModelTest {
protected:
  void SetUp() override {
    Boxes = std::make_shared<TBoxLog>();
    SetMessageBoxPresenter(Boxes);
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    ResetAccountDialogServices();
    AccountServicesHooks() = TAccountServicesHooks();
    ModelTest::TearDown();
  }
  std::shared_ptr<TBoxLog> Boxes;
};

TEST_F(MessageHelpersTest, MessageIdTakesItsDomainFromTheAccount) {
  const std::regex shape("<[0-9]+\\.[0-9]{14}@([A-Za-z0-9.-]+)>");
  const struct {
    std::u16string Reply, From, Smtp, Receive;
    std::string Domain;
  } cases[] = {
      {u" a@ex.org ", u"f@other.org", u"smtp.x", u"pop.x", "ex.org"},
      {u"", u"f@other.org", u"smtp.x", u"pop.x", "other.org"},
      {u"", u"", u"smtp.x", u"pop.x", "smtp.x"},
      {u"", u"", u"", u"pop.x", "pop.x"},
      {u"", u"me@b\u00FCcher.example", u"", u"", "xn--bcher-kva.example"},
      {u"", u"", u"", u"", kPlaceholderMessageIdDomain},
      {u"x@ex.org>\r\nBcc: v@evil.org", u"", u"", u"", "ex.orgBccvevil.org"},
  };
  for (const auto &c : cases) {
    auto U = NewUser(u"A");
    TAccountSettings S(*U);
    S.SetReplyAddr(c.Reply);
    S.SetFromAddr(c.From);
    S.SetSmtp(c.Smtp);
    S.SetReceiveHost(c.Receive);
    const std::string id = MakeMessageID(U.get());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(id, m, shape)) << id;
    EXPECT_EQ(m[1].str(), c.Domain) << id;
  }
  const std::string none = MakeMessageID(nullptr);
  EXPECT_NE(none.find("@pellam.invalid>"), std::string::npos) << none;
  EXPECT_NE(MakeMessageID(nullptr), none);

  // The header maker's hook is filled with it.
  auto U = NewUser(u"A");
  TAccountSettings(*U).SetReplyAddr(u"a@ex.org");
  const std::string hooked = HeaderMakerServices().MakeMessageID(U.get());
  EXPECT_EQ(hooked.substr(hooked.size() - 8), "@ex.org>");
  TAnsiStringList L;
  AddMessageIdHeader(L, nullptr);
  EXPECT_EQ(L.Strings(0).rfind("Message-ID: <", 0), 0u);
}

TEST_F(MessageHelpersTest, ChooseAccountFlagTable) {
  auto root = std::make_unique<TUser>();
  root->AfterConstruction();
  root->XList = std::make_unique<std::vector<TObject *>>();
  RootUser() = root.get();
  auto a = NewUser(u"A"), b = NewUser(u"B"), r = NewUser(u"Feeds", uptRSS);
  UsersList() = {a.get(), b.get(), r.get()};
  root->XList->push_back(b.get());
  root->XList->push_back(a.get());
  std::vector<TUser *> asked;
  TUser *answer = nullptr;
  AccountDialogServices().UserSelectDlg = [&](TUser *&U, bool) {
    asked.push_back(U);
    if (!answer) return false;
    U = answer;
    return true;
  };
  auto reset = [&] {
    for (TUser *U : UsersList()) {
      U->SetOKPassword(true);
      TAccountSettings(*U).Set_DefMailTo(false);
    }
    asked.clear();
    answer = nullptr;
  };

  reset();
  EXPECT_EQ(ChooseAccount(nullptr, 0), b.get());  // first open one of the user's order
  EXPECT_EQ(ChooseAccount(a.get(), 0x01), a.get());
  EXPECT_EQ(ChooseAccount(r.get(), 0), b.get());  // an RSS account only with 0x10
  EXPECT_EQ(ChooseAccount(r.get(), 0x10), r.get());

  // Default-mailto accounts: the first open one, else the last one found.
  TAccountSettings(*a).Set_DefMailTo(true);
  TAccountSettings(*b).Set_DefMailTo(true);
  a->SetOKPassword(false);
  EXPECT_EQ(ChooseAccount(nullptr, 0), b.get());
  b->SetOKPassword(false);
  EXPECT_EQ(ChooseAccount(nullptr, 0), b.get());
  EXPECT_TRUE(asked.empty());

  // Only locked accounts: 0x05 gives nothing.
  reset();
  a->SetIsLocked(true);
  b->SetIsLocked(true);
  r->SetIsLocked(true);
  EXPECT_EQ(ChooseAccount(nullptr, 0x05), nullptr);
  EXPECT_EQ(ChooseAccount(nullptr, 0x01), root.get());
  // 0x03 asks with the first account preselected; Cancel gives the root account.
  EXPECT_EQ(ChooseAccount(root.get(), 0x03), root.get());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], a.get());
  a->SetIsLocked(false);
  b->SetIsLocked(false);
  r->SetIsLocked(false);

  // The dialog's choice, opened by the empty-password check with 0x08.
  reset();
  a->SetOKPassword(false);
  b->SetOKPassword(false);
  TAccountSettings(*b).Set_DefMailTo(true);
  answer = a.get();
  EXPECT_EQ(ChooseAccount(nullptr, 0x0B), a.get());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], b.get());  // the last default-mailto account is preselected
  EXPECT_TRUE(a->OKPassword());
  TAccountSettings(*b).SetGuiPassword(u"pw");
  answer = b.get();
  EXPECT_EQ(ChooseAccount(nullptr, 0x0B), b.get());
  EXPECT_FALSE(b->OKPassword());  // it has a password: closed

  // The logged-on account wins when no account was named.
  reset();
  AccountServicesHooks().LogonUser = [&] { return a.get(); };
  EXPECT_EQ(ChooseAccount(nullptr, 0), a.get());
  EXPECT_EQ(ChooseAccount(b.get(), 0), b.get());
}

TEST_F(MessageHelpersTest, ConfirmUnencryptedRecipientsNamesWhatIsMissingAndAsksAgain) {
  std::vector<std::u16string> typed;
  std::vector<std::u16string> prompts;
  AccountDialogServices().EnterPasswordEx = [&](const std::u16string &Caption, const std::u16string &Prompt,
                                                std::u16string &Text, const std::vector<std::u16string> &,
                                                const std::u16string &, HWND, int MaxLen) {
    EXPECT_EQ(Caption, u"Confirm unencrypted send");
    EXPECT_EQ(MaxLen, 255);
    prompts.push_back(Prompt);
    if (typed.empty()) return IDCANCEL;
    Text = typed.front();
    typed.erase(typed.begin());
    return IDOK;
  };
  const struct {
    std::vector<std::u16string> Recipients, Typed;
    bool Result;
    std::vector<std::string> Errors;
  } cases[] = {
      {{u"a@x.org", u"b@x.org"}, {u"a@x.org"}, false, {"Please enter the recipient address: b@x.org"}},
      {{u"a@x.org", u"b@x.org", u"c@x.org"},
       {u"a@x.org", u"A@X.org, B@x.org, c@x.org"},
       true,
       {"You didn't enter the following addresses: b@x.org c@x.org"}},
      {{u"a@x.org"},
       {u"a@x.orq", u"a@x.org"},
       true,
       {"The address that you've entered (a@x.orq) does not match the recipient address (a@x.org). You've "
        "probably made a typo entering the address."}},
      {{u"a@x.org", u"b@x.org"},
       {u"a@x.org, z@x.org"},
       false,
       {"The address that you've entered (z@x.org) was not found in the list of recipients. You've probably made "
        "a typo entering the address."}},
      {{u"a@x.org", u"b@x.org"},
       {u"y@x.org, z@x.org"},
       false,
       {"The following addresses that you've entered (y@x.org z@x.org) were not found in the list of recipients. "
        "You've probably made a typo entering the addresses"}},
      {{}, {u"a@x.org"}, false, {}},
  };
  for (const auto &c : cases) {
    typed = c.Typed;
    prompts.clear();
    Boxes->Texts.clear();
    EXPECT_EQ(ConfirmUnencryptedRecipients(0, c.Recipients), c.Result);
    EXPECT_EQ(Boxes->Texts, c.Errors);
    // After each error the dialog is shown again.
    if (!c.Recipients.empty()) {
      EXPECT_EQ(prompts.size(), c.Errors.size() + 1);
    }
  }
  typed = {u"a@x.org"};
  prompts.clear();
  EXPECT_TRUE(ConfirmUnencryptedRecipients(0, {u"a@x.org"}));
  EXPECT_NE(prompts[0].find(u"typing the recipient address: a@x.org"), std::u16string::npos);
}

std::string Bytes(const std::initializer_list<int> &L) {
  std::string s;
  for (int b : L) s += static_cast<char>(b);
  return s;
}

TEST_F(MessageHelpersTest, CertificateChoiceRecordRoundTripsAndSkipsUnknownFields) {
  TSCEmailCrAPI R;
  R.EMail = u"a@b.c";
  R.Sign = true;
  R.IssuerData = Bytes({0x30, 0x01});
  R.SerialData = Bytes({0x05});
  TMemoryStream m;
  ASSERT_TRUE(R.Store(m));
  const std::string stored(m.Memory(), static_cast<std::size_t>(m.GetSize()));
  EXPECT_EQ(stored.substr(0, 2), Bytes({1, 10}));  // tag 1, two bytes a character
  EXPECT_EQ(stored.substr(2, 4), Bytes({'a', 0, '@', 0}));
  EXPECT_EQ(stored.substr(12), Bytes({2, 1, 1, 3, 2, 0x30, 0x01, 4, 1, 5, 0, 0}));
  m.Seek(0, soBeginning);
  TSCEmailCrAPI back;
  ASSERT_TRUE(back.Load(m));
  EXPECT_EQ(back.EMail, u"a@b.c");
  EXPECT_TRUE(back.Sign);
  EXPECT_EQ(back.IssuerData, R.IssuerData);
  EXPECT_EQ(back.SerialData, R.SerialData);

  const struct {
    std::string Data;
    bool Result;
    bool Sign;
    std::u16string EMail;
  } cases[] = {
      {Bytes({9, 3, 'x', 'y', 'z', 2, 1, 1, 0, 0}), true, true, u""},            // unknown tag skipped
      {Bytes({2, 3, 1, 1, 1, 1, 2, 'q', 0, 0, 0}), true, false, u"q"},           // tag 2 of another length
      {Bytes({1, 4, 'a', 0, 'b', 0, 1, 0, 0, 0}), true, false, u""},            // an empty address clears it
      {Bytes({1, 0x7F, 'a', 0}), false, false, u""},                              // longer than the data
      {Bytes({3, 5, 1, 2}), false, false, u""},                                   // a short issuer
      {Bytes({9, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0}), false, false, u""},       // a huge unknown field
      {Bytes({1}), false, false, u""},
      {std::string(), false, false, u""},
  };
  for (const auto &c : cases) {
    TMemoryStream s(c.Data);
    TSCEmailCrAPI r;
    EXPECT_EQ(r.Load(s), c.Result);
    EXPECT_EQ(r.Sign, c.Sign);
    EXPECT_EQ(r.EMail, c.EMail);
  }
}

TEST_F(MessageHelpersTest, NewMessageHeadersAreCleanedQuotedAndInOrder) {
  auto U = NewUser(u"A");
  TAccountSettings S(*U);
  S.SetFromName(u"Public, John Q.");
  S.SetFromAddr(u"jq@ex.org");
  S.SetReplyAddr(u"r@ex.org");
  TNewMessageHeaderValues V;
  V.To = u"cert@ca.org\r\nBcc: v@evil.org";
  V.Subject = u"Certificate Request\r\nX-Evil: 1";
  V.References = "<a@x> <b@x>";
  TAnsiStringList L;
  AddNewMessageHeaders(L, U.get(), V, nullptr);
  std::vector<std::string> lines;
  for (int i = 0; i < L.Count(); ++i) lines.push_back(L.Strings(i));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].rfind("Date: ", 0), 0u);
  EXPECT_EQ(lines[1], "From: \"Public, John Q.\" <jq@ex.org>\r\nReply-To: r@ex.org\r\nX-Priority: 3 (Normal)");
  EXPECT_NE(lines[2].find("@ex.org>"), std::string::npos);
  EXPECT_EQ(lines[3].find('\n'), std::string::npos);
  EXPECT_EQ(lines[3].rfind("To: cert@ca.org", 0), 0u);
  EXPECT_EQ(lines[4], "Subject: Certificate RequestX-Evil: 1");
  EXPECT_EQ(lines[5], "In-Reply-To: <b@x>");
  EXPECT_EQ(lines[6], "References: <a@x> <b@x>");
}

TEST_F(MessageHelpersTest, HeaderValueWithALineBreakIsAlwaysEncoded) {
  auto U = NewUser(u"A");
  TAccountSettings S(*U);
  bool has8 = true;
  EXPECT_EQ(EncodeHeaderValue(u"plain", has8, nullptr, true, U.get()), "plain");
  EXPECT_FALSE(has8);
  S.Set_8BitEncode(u8eBase64);
  std::string v = EncodeHeaderValue(u"two\r\nlines", has8, nullptr, true, U.get());
  EXPECT_EQ(v.find("\r\nlines"), std::string::npos) << v;
  EXPECT_NE(v.find("?B?"), std::string::npos) << v;
  EXPECT_FALSE(has8);
  S.Set_8BitEncode(u8eQP);
  v = EncodeHeaderValue(u"two\r\nlines", has8, nullptr, true, U.get());
  EXPECT_NE(v.find("?Q?"), std::string::npos) << v;
  S.Set_HeaderEncoding(hemNone);
  v = EncodeHeaderValue(u"caf\u00E9", has8, nullptr, true, U.get());
  EXPECT_TRUE(has8);
  EXPECT_EQ(v.find("=?"), std::string::npos);
}

TEST_F(MessageHelpersTest, FolderListsGoToTextAndBack) {
  auto root = std::make_unique<TUser>();
  root->AfterConstruction();
  root->XList = std::make_unique<std::vector<TObject *>>();
  RootUser() = root.get();
  auto U = NewUser(u"A");
  UsersList() = {U.get()};
  U->FillStdFolders();
  TMailFolder *sub = Sub(U.get(), U->Inbox, u"Sub");
  TObject other;
  const std::u16string text = FolderListToText({U->Inbox, &other, U->Trash});
  std::vector<TMailFolder *> back;
  FolderListFromText(text, false, back);
  EXPECT_EQ(back, (std::vector<TMailFolder *>{U->Inbox, U->Trash}));
  back.clear();
  FolderListFromText(FolderListToText({U->Inbox}), true, back);
  EXPECT_NE(std::find(back.begin(), back.end(), sub), back.end());
}

}  // namespace
