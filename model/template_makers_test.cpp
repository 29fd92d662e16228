/*
 * Checks the text helpers with tables of inputs, and the message makers by writing whole messages
 * into memory and looking for headers and body in the result. The makers get their template
 * processor from a replaced CreateTemplateProcessor service; the fixture owns the fakes behind it,
 * so a test can still look at them after the write. OnParse and Files have to be set before the
 * write, because the service copies both into the fake when it creates it. The service tables are
 * shared state, saved before and put back after each maker test. Two tests also feed the written
 * message to Python's email package and skip that last step when python3 is not there.
 */
#include "model/template_makers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/attachments.h"
#include "msgformat/mail_services.h"
#include "msgformat/message_parser.h"
#include "platform/utf.h"
#include "tests/support/message_views.h"
#include "tests/support/peer_tool.h"

namespace {

// Prefix counts add up over the whole run: "RE[3]: Re: Hello" holds 3 + 1 = 4 prefixes, and this
// reply makes it Re[5]. An empty remainder still keeps the blank after the colon, and "Reply here"
// shows that the letters "Re" alone are not a prefix.
TEST(TemplateMakerTexts, ReplySubjects) {
  struct Case {
    std::u16string Subject;
    bool Count;
    std::u16string Want;
  } Cases[] = {
      {u"Hello", true, u"Re: Hello"},
      {u"Re: Hello", true, u"Re[2]: Hello"},
      {u"Re[2]: Hello", true, u"Re[3]: Hello"},
      {u"Re[2]: Hello", false, u"Re: Hello"},
      {u"Re: Re:  Hello ", true, u"Re[3]: Hello"},
      {u"RE[3]: Re: Hello", true, u"Re[5]: Hello"},
      {u"Re:", true, u"Re[2]: "},
      {u"", true, u"Re: "},
      {u"Reply here", true, u"Re: Reply here"},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(ReplySubjectText(C.Subject, C.Count), C.Want) << Utf16ToUtf8(C.Subject) << " " << C.Count;
}

// Only a leading run of "Fwd:" is removed, so "Re: Fwd: x" keeps its inner one, and "Fw:" does not
// count as the prefix at all. Blanks around and between the prefixes go with them.
TEST(TemplateMakerTexts, ForwardSubjects) {
  struct Case {
    std::u16string Subject, Want;
  } Cases[] = {
      {u"Hello", u"Fwd: Hello"},
      {u"Fwd: fwd:Hello", u"Fwd: Hello"},
      {u"  FWD:  FwD: Hello ", u"Fwd: Hello"},
      {u"Fw: Hello", u"Fwd: Fw: Hello"},
      {u"Fwd:", u"Fwd: "},
      {u"Re: Fwd: x", u"Fwd: Re: Fwd: x"},
  };
  for (const auto &C : Cases) EXPECT_EQ(ForwardSubjectText(C.Subject), C.Want) << Utf16ToUtf8(C.Subject);
}

TEST(TemplateMakerTexts, ReplyAllLeavesOutOwnAddressesAndRepeats) {
  TReplyAllRecipients R = ReplyAllRecipients(
      {u"Me <ME@example.com>", u"me-reply@example.com"}, u"Ann <ann@example.com>", u"ann@EXAMPLE.com",
      u"me@example.com, Bob <bob@example.com>, \"Cee, Jr.\" <cee@example.com>, BOB@example.com",
      u"dee@example.com; ann@example.com; Me-Reply@example.com", u"bob@example.com, eve@example.com");
  // Addresses are compared without case and without the display name, and the first occurrence
  // wins with its name. The Reply-To repeats From, the first To entry is the account's own and the
  // last repeats the second. The comma inside the quoted name does not split the entry.
  EXPECT_EQ(R.To, u"Ann <ann@example.com>, Bob <bob@example.com>, \"Cee, Jr.\" <cee@example.com>");
  // A semicolon separates addresses as well as a comma does. Of the three, one is already in To
  // and one is the account's reply address.
  EXPECT_EQ(R.CC, u"dee@example.com");
  // The first BCC entry is dropped because To has it: repeats are looked up over the three
  // results, not within one list.
  EXPECT_EQ(R.BCC, u"eve@example.com");

  // The program's pseudo-addresses never come over from the original.
  R = ReplyAllRecipients({}, u"a@example.com", u"", u"Friends <list>, addresses.txt <FILE>, b@example.com",
                         u"Team <List>", u"");
  EXPECT_EQ(R.To, u"a@example.com, b@example.com");
  EXPECT_EQ(R.CC, u"");
}

// The rows follow the order of choice. A usable reply address wins and borrows the From name only
// if it is a single address without a name of its own; two addresses stay as they are. A blank
// one, or one that holds just a pseudo-address, falls back to From, and a blank From falls back to
// Return-Path before Sender.
TEST(TemplateMakerTexts, PlainReplyRecipient) {
  struct Case {
    std::u16string Reply;
    bool WithName;
    std::u16string From, ReturnPath, Sender, Want;
  } Cases[] = {
      {u"r@example.com", true, u"Ann Smith <ann@example.com>", u"", u"", u"Ann Smith <r@example.com>"},
      {u"<r@example.com>", true, u"\"Smith, Ann\" <ann@example.com>", u"", u"", u"\"Smith, Ann\" <r@example.com>"},
      {u"r@example.com", false, u"Ann <ann@example.com>", u"", u"", u"r@example.com"},
      {u"Rob <r@example.com>", true, u"Ann <ann@example.com>", u"", u"", u"Rob <r@example.com>"},
      {u"r@example.com, s@example.com", true, u"Ann <ann@example.com>", u"", u"", u"r@example.com, s@example.com"},
      {u"r@example.com", true, u"ann@example.com", u"", u"", u"r@example.com"},
      {u"  ", true, u"Ann <ann@example.com>", u"rp@example.com", u"", u"Ann <ann@example.com>"},
      {u"", true, u" ", u"rp@example.com", u"s@example.com", u"rp@example.com"},
      {u"", true, u"", u"", u"s@example.com", u"s@example.com"},
      {u"Group <list>", true, u"Ann <ann@example.com>", u"", u"", u"Ann <ann@example.com>"},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(ReplyRecipientText(C.Reply, C.WithName, C.From, C.ReturnPath, C.Sender), C.Want)
        << Utf16ToUtf8(C.Reply) << " / " << Utf16ToUtf8(C.From);
}

TEST(TemplateMakerTexts, ReferencesAndHtmlTest) {
  EXPECT_EQ(ReplyReferences(u"<a@x> <b@x>", u"<z@x>", u"<c@x>"), u"<a@x> <b@x><c@x>");
  // With no References the In-Reply-To takes their place, trimmed, again with no blank before the
  // Message-ID.
  EXPECT_EQ(ReplyReferences(u"", u" <z@x> ", u"<c@x>"), u"<z@x><c@x>");
  EXPECT_EQ(ReplyReferences(u"", u"", u""), u"");
  EXPECT_TRUE(IsHtmlText(u"<html><body>x"));
  EXPECT_TRUE(IsHtmlText(u"<!doctype html public \"-//W3C//DTD HTML 4.0//EN\">"));
  // The test looks at the very start of the text, so one leading blank is enough to make it plain
  // text. The short doctype below, without "public", is not taken for HTML either.
  EXPECT_FALSE(IsHtmlText(u" <HTML>"));
  EXPECT_FALSE(IsHtmlText(u"<!DOCTYPE html>"));
}

TEST(TemplateMakerTexts, EmbeddedImageContentIds) {
  const std::regex Form("[0-9A-F]{8}\\.[0-9A-F]{16}@[0-9A-F]{8}\\.cid");
  std::u16string A = MakeEmbeddedImageCID(), B = MakeEmbeddedImageCID();
  EXPECT_TRUE(std::regex_match(Utf16ToUtf8(A), Form)) << Utf16ToUtf8(A);
  EXPECT_NE(A, B);
  // Both outer numbers are complements of numbers below 0x7FFFFFFF: their top bit is set.
  EXPECT_GE(A[0], u'8');
  // Comparing characters works here because 8, 9 and A to F, the hex digits with the top bit set,
  // all sort at or above the character 8.
  EXPECT_GE(A[A.find(u'@') + 1], u'8');
}

// Builds a small tree: a template folder with a picture, a sibling folder with a file that must
// stay out of reach, and a link in the first that leads to the second.
class TemplateImageFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folders.
    Base = std::filesystem::temp_directory_path() / ("tplimg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Base / "tpl" / "img");
    std::filesystem::create_directories(Base / "other");
    std::ofstream(Base / "tpl" / "img" / "logo.png") << "png";
    std::ofstream(Base / "other" / "secret.txt") << "secret";
    std::filesystem::create_symlink(Base / "other" / "secret.txt", Base / "tpl" / "link.png");
  }
  // remove_all deletes the link itself and does not follow it.
  void TearDown() override { std::filesystem::remove_all(Base); }
  std::u16string P(const std::string &Rel) { return Utf8ToUtf16((Base / Rel).string()); }
  std::filesystem::path Base;
};

TEST_F(TemplateImageFiles, OnlyRegularFilesUnderTheRootsAfterResolving) {
  std::vector<std::u16string> Roots = {P("tpl")};
  std::u16string Logo = P("tpl/img/logo.png");
  EXPECT_EQ(ResolveTemplateImageFile(Logo, Roots), Logo);
  // Backslashes in a reference are read as folder separators.
  EXPECT_EQ(ResolveTemplateImageFile(P("tpl\\img\\logo.png"), Roots), Logo);
  EXPECT_EQ(ResolveTemplateImageFile(P("tpl/img/../img/logo.png"), Roots), Logo);
  // The path starts with the root's name, so the ".." has to be resolved before the comparison
  // with the roots.
  EXPECT_EQ(ResolveTemplateImageFile(P("tpl/../other/secret.txt"), Roots), u"");
  EXPECT_EQ(ResolveTemplateImageFile(P("tpl/link.png"), Roots), u"");  // a link out of the folder
  EXPECT_EQ(ResolveTemplateImageFile(P("tpl/img"), Roots), u"");       // a folder
  EXPECT_EQ(ResolveTemplateImageFile(P("tpl/img/none.png"), Roots), u"");
  // With no roots nothing may be embedded, not even an existing picture.
  EXPECT_EQ(ResolveTemplateImageFile(Logo, {}), u"");
  EXPECT_EQ(ResolveTemplateImageFile(Logo, {P("tp")}), u"");  // a name prefix is not a folder
  // Relative references are read against the working directory.
  auto Saved = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back below; later tests would
  // otherwise start in a folder that TearDown has deleted.
  std::filesystem::current_path(Base / "tpl");
  EXPECT_EQ(ResolveTemplateImageFile(u"img/logo.png", Roots), Logo);
  std::filesystem::current_path(Saved);
}

}  // namespace

// ============================================================================
// The makers, with a template processor that stands in for the template language

namespace {

// Records what a maker hands to its template processor and lets OnParse play the part of the
// template, by changing V and answering the text.
class TFakeTemplate : public IAccountTemplate {
public:
  void SetAccountData(TObject *A, TObject *F) override {
    Account = A;
    Folder = F;
  }
  void AssignMsg(TObject *M, bool IsAnswered) override {
    Msg = M;
    Answered = IsAnswered;
  }
  // The subject arrives by this call and lands among the other values, so a test reads it from
  // Seen like the rest.
  void SetSubject(const std::u16string &S) override { V.SetWStr(tplv::Subject, S); }
  std::u16string Parse(const std::u16string &T) override {
    // The copy has to be taken before OnParse runs, since the callback may overwrite the very
    // values the maker passed in.
    Seen.Assign(&V);
    // Without a callback the template text is the result, so a test finds its own template as the
    // body of the message.
    return OnParse ? OnParse(*this, T) : T;
  }
  std::vector<std::u16string> FilesToAttachW() override { return Files; }
  TObject *User() override { return Account; }
  void AddExtraHeader(const std::string &Name, const std::string &Value) override {
    Extra.push_back(Name + "=" + Value);
  }
  void CopyFrom(IAccountTemplate &, const std::vector<std::int32_t> &) override {}
  // Hands out the live container, not a copy: this is how changes made by OnParse get back to the
  // maker.
  TDataContainer *Values() override { return &V; }

  TDataContainer V, Seen;  // the values, and a copy as the template saw them
  // Borrowed pointers. Msg is only tested for being set after the write, never followed.
  TObject *Account = nullptr, *Folder = nullptr, *Msg = nullptr;
  bool Answered = false;
  std::vector<std::string> Extra;
  std::vector<std::u16string> Files;
  std::function<std::u16string(TFakeTemplate &, const std::u16string &)> OnParse;
};

// What the makers get: a processor that forwards to a fake the test keeps.
class TProxyTemplate : public IAccountTemplate {
public:
  // The maker owns and destroys this object, while the fake behind it lives on for the test's
  // checks.
  explicit TProxyTemplate(TFakeTemplate *AT) : T(AT) {}
  void SetAccountData(TObject *A, TObject *F) override { T->SetAccountData(A, F); }
  void AssignMsg(TObject *M, bool IsAnswered) override { T->AssignMsg(M, IsAnswered); }
  void SetSubject(const std::u16string &S) override { T->SetSubject(S); }
  std::u16string Parse(const std::u16string &Tpl) override { return T->Parse(Tpl); }
  std::vector<std::u16string> FilesToAttachW() override { return T->FilesToAttachW(); }
  TObject *User() override { return T->User(); }
  void AddExtraHeader(const std::string &N, const std::string &V) override { T->AddExtraHeader(N, V); }
  void CopyFrom(IAccountTemplate &S, const std::vector<std::int32_t> &Ids) override { T->CopyFrom(S, Ids); }
  TDataContainer *Values() override { return T->Values(); }

private:
  // Not owned: the fixture's Made list holds the fake and has to outlive the maker.
  TFakeTemplate *T;
};

// A source over a message held in memory.
struct TRawHolder {
  explicit TRawHolder(std::string Raw) : Raw(std::move(Raw)) {}
  TMemoryStream Raw;
};
// The order of the bases matters. TRawHolder comes first, so the stream exists before its address
// goes to TMsgMakerStreamSource and is destroyed after it.
class TMemorySource : private TRawHolder, public TMsgMakerStreamSource {
public:
  // this->Raw is needed because the parameter of the same name, already moved from, hides the
  // member.
  TMemorySource(std::string Raw, TUser *U) : TRawHolder(std::move(Raw)), TMsgMakerStreamSource(&this->Raw, U) {}
};

// The details serve particular tests: a subject that already counts two prefixes, the account's
// own address in To, a Cc that repeats a To address in capitals and holds a pseudo-address, and a
// notification address that differs from From.
const char kOriginal[] =
    "From: Ann Smith <ann@example.com>\r\n"
    "To: Me <me@example.com>, bob@example.com\r\n"
    "Cc: BOB@example.com, Carol <carol@example.com>, Friends <list>\r\n"
    "Subject: Re[2]: Plans\r\n"
    "Message-ID: <m1@example.com>\r\n"
    "References: <r0@example.com> <r1@example.com>\r\n"
    "Disposition-Notification-To: Ann Smith <ann-dnt@example.com>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=iso-8859-1\r\n\r\n"
    "Let us meet.\r\n";

class TemplateMakers : public ::testing::Test {
protected:
  void SetUp() override {
    SavedMaker = MessageMakerServices();
    SavedTemplates = TemplateServices();
    SavedHtml = HtmlTemplateServices();
    User = std::make_unique<TUser>();
    User->AfterConstruction();
    User->SetName(u"Me");
    // These two addresses are the account's identity: they fill From and Reply-To, and a reply to
    // all leaves them out.
    TemplateServices().GetUserFromAddress = [](TObject *) { return TNameAddress{u"Me", u"me@example.com"}; };
    TemplateServices().GetUserReplyToAddress = [](TObject *) { return TNameAddress{u"", u"me-reply@example.com"}; };
    // The lambda holds a pointer to this fixture, so it must not stay in the service table after
    // the test; TearDown puts the saved table back.
    MessageMakerServices().CreateTemplateProcessor = [this](TMsgMakerPart &) {
      Made.push_back(std::make_unique<TFakeTemplate>());
      TFakeTemplate *T = Made.back().get();
      T->OnParse = OnParse;
      T->Files = Files;
      // With several makers in one test, Last means the fake created most recently.
      Last = T;
      return std::unique_ptr<IAccountTemplate>(std::make_unique<TProxyTemplate>(T));
    };
  }
  void TearDown() override {
    MessageMakerServices() = SavedMaker;
    TemplateServices() = SavedTemplates;
    HtmlTemplateServices() = SavedHtml;
  }
  std::unique_ptr<TMessageMakerSource> Source(const std::string &Raw = kOriginal) {
    return std::make_unique<TMemorySource>(Raw, User.get());
  }
  // Writing is what makes the content and runs the template, so the tests look at Last, Charset
  // and TextPart after this call.
  static std::string Write(TMessageMaker &M) {
    TMemoryStream S;
    M.SaveToStream(S);
    return S.DataString();
  }
  static std::unique_ptr<TRFCMessage> Parse(TMemoryStream &S) {
    auto R = ParseRFCMessageFromStream(&S);
    return R;
  }
  static std::string Header(const std::string &Msg, const std::string &Name) {
    return message_views::UnfoldedHeader(Msg, Name);
  }
  TMessageMakerServices SavedMaker;
  TTemplateServices SavedTemplates;
  THtmlTemplateServices SavedHtml;
  std::unique_ptr<TUser> User;
  std::vector<std::unique_ptr<TFakeTemplate>> Made;
  TFakeTemplate *Last = nullptr;
  std::function<std::u16string(TFakeTemplate &, const std::u16string &)> OnParse;
  std::vector<std::u16string> Files;
};

TEST_F(TemplateMakers, ReplyHeadersAndWhatTheTemplateSees) {
  // Turns prefix counting on: "Re[2]: Plans" counts as two, and this reply makes it Re[3].
  TAccountSettings(*User).Set_SingleRe(false);
  TMsgReplyMaker M(User.get(), Source(), u"Thanks.\r\n");
  std::string Out = Write(M);
  EXPECT_EQ(Header(Out, "Subject"), "Re[3]: Plans");
  EXPECT_EQ(Header(Out, "To"), "Ann Smith <ann@example.com>");
  EXPECT_EQ(Header(Out, "References"), "<r0@example.com> <r1@example.com><m1@example.com>");
  EXPECT_EQ(Header(Out, "In-reply-to"), "<m1@example.com>");
  EXPECT_EQ(Header(Out, "From"), "Me <me@example.com>");
  EXPECT_EQ(Header(Out, "CC"), "<none>");
  EXPECT_NE(Header(Out, "Content-Type").find("text/plain"), std::string::npos);
  EXPECT_NE(Out.find("\r\n\r\nThanks.\r\n"), std::string::npos);
  EXPECT_EQ(LowerCaseAsciiA(M.Charset()), "iso-8859-1");  // the original's

  ASSERT_TRUE(Last);
  EXPECT_EQ(Last->Account, User.get());
  EXPECT_TRUE(Last->Msg && Last->Answered);
  // Seen was copied before parsing, so these lines prove that the maker fills in the headers first
  // and a template can use them.
  EXPECT_EQ(Last->Seen.GetWStr(tplv::Subject), u"Re[3]: Plans");
  EXPECT_EQ(Last->Seen.GetWStr(tplv::To), u"Ann Smith <ann@example.com>");
  EXPECT_EQ(Last->Seen.GetWStr(tplv::From), u"Me <me@example.com>");
  EXPECT_EQ(Last->Seen.GetWStr(tplv::ReplyTo), u"me-reply@example.com");
  EXPECT_EQ(Last->Seen.GetInt(tplv::UseSMIME), 1);

  // An account that uses single prefixes.
  TAccountSettings(*User).Set_SingleRe(true);
  TMsgReplyMaker Single(User.get(), Source(), u"x");
  EXPECT_EQ(Header(Write(Single), "Subject"), "Re: Plans");
}

TEST_F(TemplateMakers, ReplyToAllAndToAGivenAddress) {
  TMsgReplyMaker M(User.get(), Source(), u"x");
  M.Options()->SetInt(mmopt::ReplyToAll, 1);
  std::string Out = Write(M);
  // To starts with From, then takes the original's To without the account's own address.
  EXPECT_EQ(Header(Out, "To"), "Ann Smith <ann@example.com>, bob@example.com");
  // One Cc entry is already in To in other letter case and "Friends" is a pseudo-address, which
  // leaves one.
  EXPECT_EQ(Header(Out, "CC"), "Carol <carol@example.com>");

  TMsgReplyMaker R(User.get(), Source(), u"x");
  R.Options()->SetWStr(mmopt::ReplyToAddress, u"other@example.com");
  // A given address without a name takes the display name of the original's From;
  // Set_NoFromInReply below turns that off.
  EXPECT_EQ(Header(Write(R), "To"), "Ann Smith <other@example.com>");
  TAccountSettings(*User).Set_NoFromInReply(true);
  TMsgReplyMaker N(User.get(), Source(), u"x");
  N.Options()->SetWStr(mmopt::ReplyToAddress, u"other@example.com");
  EXPECT_EQ(Header(Write(N), "To"), "other@example.com");

  // A decoded display name that needs quoting is written as a quoted string.
  TAccountSettings(*User).Set_NoFromInReply(false);
  std::string Orig = kOriginal;
  // Replaces the text up to the first line break, which is the whole From line, and leaves the
  // break itself.
  Orig.replace(0, Orig.find("\r\n"), "From: =?utf-8?Q?Smith=2C_Ann?= <ann@example.com>");
  TMsgReplyMaker Q(User.get(), Source(Orig), u"x");
  Q.Options()->SetWStr(mmopt::ReplyToAddress, u"other@example.com");
  // Decoding turns =2C into a comma and the underscore into a blank. Unquoted, that comma would
  // split the name into two entries.
  EXPECT_EQ(Header(Write(Q), "To"), "\"Smith, Ann\" <other@example.com>");
}

TEST_F(TemplateMakers, TemplateChangesComeBack) {
  std::filesystem::path File = std::filesystem::temp_directory_path() / ("tplatt-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(File) << "attached text";
  // The second file does not exist. It has to be passed over without stopping the write, and its
  // name must not show up in the output.
  Files = {Utf8ToUtf16(File.string()), u"/no/such/file.txt"};
  OnParse = [](TFakeTemplate &T, const std::u16string &) {
    T.V.SetWStr(tplv::Subject, u"Changed");
    T.V.SetWStr(tplv::To, u"x@example.com\r\nBcc: hidden@example.com");
    // The count says how many name and value pairs to read; pair i sits at ExtraHeaderName + i and
    // ExtraHeaderValue + i.
    T.V.SetInt(tplv::ExtraHeaderCount, 3);
    T.V.SetWStr(tplv::ExtraHeaderName, u"X-Tag");
    T.V.SetWStr(tplv::ExtraHeaderValue, u"v1");
    // A header name cannot hold a blank, nor the line break of the next one, so both are dropped
    // together with their values.
    T.V.SetWStr(tplv::ExtraHeaderName + 1, u"Bad Name");
    T.V.SetWStr(tplv::ExtraHeaderValue + 1, u"dropped");
    T.V.SetWStr(tplv::ExtraHeaderName + 2, u"X-Evil\r\nBcc");
    T.V.SetWStr(tplv::ExtraHeaderValue + 2, u"dropped");
    T.V.SetWStr(tplv::Charset, u"iso-8859-2");
    // Options share the container with the template values under their own identifiers, so a
    // template can switch them too.
    T.V.SetInt(mmopt::ReadConfirmation, 1);
    return std::u16string(u"Body\r\n");
  };
  TMessageMakerTpl M(User.get(), Source(), u"tpl");
  M.SetHeader("X-Keep", u"kept");
  std::string Out = Write(M);
  std::filesystem::remove(File);
  EXPECT_EQ(Header(Out, "Subject"), "Changed");
  EXPECT_EQ(Header(Out, "Bcc"), "<none>");  // a line break never starts a header of its own
  EXPECT_EQ(Header(Out, "X-Tag"), "v1");
  EXPECT_EQ(Out.find("dropped"), std::string::npos);
  EXPECT_NE(Header(Out, "Disposition-notification-to"), "<none>");  // option 208 came back
  EXPECT_EQ(M.Charset(), "iso-8859-2");
  // The one existing file is enough to turn the root into multipart/mixed.
  EXPECT_NE(Header(Out, "Content-Type").find("multipart/mixed"), std::string::npos);
  EXPECT_NE(Out.find("tplatt-"), std::string::npos);
  EXPECT_EQ(Out.find("such"), std::string::npos);
  // A header set on the maker beforehand reaches the processor through AddExtraHeader.
  EXPECT_EQ(Last->Extra, std::vector<std::string>{"X-keep=kept"});  // written as the header list names it
  // The text part comes first.
  ASSERT_GE(M.Count(), 2);
  EXPECT_EQ(M.GetPart(0), M.TextPart());
}

TEST_F(TemplateMakers, ForwardSubjectAndRecipient) {
  // 12 is the length of "Re[2]: Plans", so the whole old subject is replaced.
  const std::string Orig = std::string(kOriginal).replace(std::string(kOriginal).find("Re[2]: Plans"), 12,
                                                          "FWD: fwd: Plans");
  TMsgForwardMaker M(User.get(), Source(Orig), u"x", u"Zed <zed@example.com>");
  std::string Out = Write(M);
  // Both old prefixes go, whatever their case, and a single new one is added.
  EXPECT_EQ(Header(Out, "Subject"), "Fwd: Plans");
  EXPECT_EQ(Header(Out, "To"), "Zed <zed@example.com>");
}

TEST_F(TemplateMakers, ReadReportHasThreeParts) {
  TMsgReportMaker M(User.get(), Source(), u"Your message was displayed.\r\n");
  M.SetStatus(0);
  M.SetFinalRcpt(u"me@example.com");
  std::string Out = Write(M);
  EXPECT_EQ(Header(Out, "Subject"), "Reading confirmation receipt");
  // Disposition-Notification-To is preferred to From, which has a different address here.
  EXPECT_EQ(Header(Out, "To"), "Ann Smith <ann-dnt@example.com>");
  EXPECT_NE(Header(Out, "Content-Type").find("multipart/report"), std::string::npos);
  // The test never sets this option; making the report's subject turns it on.
  EXPECT_TRUE(M.IncludeOriginalHeader());
  EXPECT_NE(Out.find("Content-type: message/disposition-notification"), std::string::npos);
  EXPECT_NE(Out.find("Final-Recipient: rfc822;me@example.com"), std::string::npos);

  // The checks above need no tool and have already run; only the reading by Python is skipped.
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  const char *Script = R"(
import sys, email
from email import policy
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.compat32)
print(m.get_content_type(), m["Subject"])
print(m.get_param("report-type"))
for p in m.get_payload():
    print(p.get_content_type())
)";
  std::string Py;
  ASSERT_TRUE(peer_tool::RunToolOk({"python3", "-c", Script}, Py, {}, Out));
  // The first two lines are the root's type and subject and its report-type parameter. Then come
  // the parts in their order: text, notification, header of the original.
  EXPECT_EQ(Py,
            "multipart/report Reading confirmation receipt\n"
            "disposition-notification\n"
            "text/plain\nmessage/disposition-notification\ntext/rfc822-header\n");
}

TEST_F(TemplateMakers, HtmlTemplateEmbedsOnlyItsOwnPictures) {
  namespace fs = std::filesystem;
  fs::path Dir = fs::temp_directory_path() / ("tplhtml-" + std::to_string(::getpid()));
  fs::create_directories(Dir);
  std::ofstream(Dir / "logo.png") << "PNGDATA";
  // This file lies inside the allowed folder, so the folder check alone would let it through. It
  // has to stay out because only the quoted text names it, not the template.
  std::ofstream(Dir / "private.png") << "PRIVATE";
  fs::path Outside = fs::temp_directory_path() / ("tplout-" + std::to_string(::getpid()) + ".png");
  std::ofstream(Outside) << "OUTSIDE";
  std::u16string D = Utf8ToUtf16(Dir.string());
  HtmlTemplateServices().TemplateFolders = [D](TUser *) { return std::vector<std::u16string>{D}; };
  // The quoted original names a picture of the same folder and one of its own parts.
  OnParse = [D](TFakeTemplate &, const std::u16string &T) {
    std::u16string R = T;
    // The references of the quoted original come in only while parsing, so the parsed text holds
    // four pictures where the template itself named two.
    R.replace(R.find(u"%QUOTE"), 6, u"<img src=\"" + D + u"/private.png\"><img src=\"cid:pic1@example.com\">");
    return R;
  };
  const std::string Orig =
      "From: ann@example.com\r\nSubject: pic\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/related; boundary=\"R\"\r\n\r\n"
      "--R\r\nContent-Type: text/html\r\n\r\n<html><img src=\"cid:pic1@example.com\"></html>\r\n"
      "--R\r\nContent-Type: image/gif; name=\"p.gif\"\r\nContent-ID: <pic1@example.com>\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nR0lGODlhAQABAAAAACw=\r\n--R--\r\n";
  TMsgReplyMaker M(User.get(), Source(Orig), u"<HTML><body><img src=\"" + D + u"/logo.png\"><img src=\"" +
                                              Utf8ToUtf16(Outside.string()) + u"\">%QUOTE</body></html>");
  // The working directory counts as a template folder: make it the folder itself.
  fs::path SavedDir = fs::current_path();
  // The working directory is an allowed root too, and pointing it at the same folder adds no other
  // place.
  fs::current_path(Dir);
  std::string Out = Write(M);
  fs::current_path(SavedDir);
  fs::remove_all(Dir);
  fs::remove(Outside);

  EXPECT_EQ(M.Charset(), "utf-8");
  // Once a picture is embedded, TextPart answers the multipart/related and the HTML is its first
  // child.
  auto *Related = dynamic_cast<TMsgMakerMultiPart *>(M.TextPart());
  ASSERT_TRUE(Related);
  EXPECT_EQ(Related->SubType(), "related");
  // The HTML and one picture: of the four references only the logo's was embedded.
  ASSERT_EQ(Related->Count(), 2);
  auto *Html = dynamic_cast<TMsgMakerTextPart *>(Related->GetPart(0));
  auto *Pic = dynamic_cast<TMsgMakerSinglePart *>(Related->GetPart(1));
  ASSERT_TRUE(Html && Pic);
  EXPECT_EQ(Html->ContentType(), "text/html");
  std::u16string Cid = Pic->Data()->GetCID();
  EXPECT_TRUE(std::regex_match(Utf16ToUtf8(Cid), std::regex("[0-9A-F]{8}\\.[0-9A-F]{16}@[0-9A-F]{8}\\.cid")));
  EXPECT_TRUE(Pic->Data()->GetBool(attach_id::Inline));
  // The template's path was replaced by the content id of the very part that carries the picture.
  EXPECT_NE(Html->Text().find(u"src=\"cid:" + Cid + u"\""), std::u16string::npos);
  // The original's local reference stays as it was and nothing of the file goes out.
  EXPECT_NE(Html->Text().find(u"/private.png\""), std::u16string::npos);
  EXPECT_EQ(Out.find("PRIVATE"), std::string::npos);
  // A picture the template names outside the template folders stays a plain reference.
  EXPECT_NE(Html->Text().find(u"src=\"" + Utf8ToUtf16(Outside.string()) + u"\""), std::u16string::npos);
  // An attachment would go out encoded, so a search for the plain word is not enough. The searched
  // text stops before the "==" padding.
  EXPECT_EQ(Out.find("T1VUU0lERQ"), std::string::npos);  // base64 of it
  EXPECT_EQ(Out.find(Utf16ToUtf8(u"UFJJVkFURQ")), std::string::npos);  // base64 of it
  EXPECT_NE(Out.find("UE5HREFUQQ"), std::string::npos);                // base64 of the logo
  // The original's embedded picture travels along as an attachment of the message.
  EXPECT_NE(Header(Out, "Content-Type").find("multipart/mixed"), std::string::npos);
  // These are the image bytes of the original's own part, carried over in base64.
  EXPECT_NE(Out.find("R0lGODlhAQABAAAAACw="), std::string::npos);
}

// A template naming a picture of the working directory: the written message
// is multipart/related, read back by Python's email.
TEST_F(TemplateMakers, HtmlTemplatePictureGoesOutAsRelatedPart) {
  namespace fs = std::filesystem;
  fs::path Dir = fs::temp_directory_path() / ("tplpic-" + std::to_string(::getpid()));
  fs::create_directories(Dir);
  std::ofstream(Dir / "pic.png") << "PICTURE";
  // The remote picture's address holds the local one's name: it stays whole.
  TMessageMakerTpl M(User.get(), Source(),
                     u"<HTML><BODY><IMG SRC=\"pic.png\"><IMG SRC=\"http://example.com/XPIC.PNG\"></BODY></HTML>");
  fs::path SavedDir = fs::current_path();
  // TemplateFolders keeps its default, an empty list, so the working directory is the only root,
  // and the bare name "pic.png" is read against it.
  fs::current_path(Dir);
  std::string Out = Write(M);
  fs::current_path(SavedDir);
  // The folder can go before the checks, because the written message already holds the picture's
  // bytes.
  fs::remove_all(Dir);

  auto *Related = dynamic_cast<TMsgMakerMultiPart *>(M.TextPart());
  ASSERT_TRUE(Related);
  ASSERT_EQ(Related->Count(), 2);
  auto *Html = dynamic_cast<TMsgMakerTextPart *>(Related->GetPart(0));
  auto *Pic = dynamic_cast<TMsgMakerSinglePart *>(Related->GetPart(1));
  ASSERT_TRUE(Html && Pic);
  // Only the value of the first SRC changes. Replacing the file name throughout the text without
  // regard to case would also have hit the end of XPIC.PNG.
  EXPECT_EQ(Html->Text(), u"<HTML><BODY><IMG SRC=\"cid:" + Pic->Data()->GetCID() +
                              u"\"><IMG SRC=\"http://example.com/XPIC.PNG\"></BODY></HTML>");

  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  const char *Script = R"(
import sys, email
from email import policy
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.compat32)
print(m.get_content_type())
html, pic = m.get_payload()
print(html.get_content_type(), pic.get_content_type())
cid = pic["Content-ID"].strip()
print(cid.startswith("<") and cid.endswith(">"))
text = html.get_payload(decode=True).decode(html.get_content_charset() or "us-ascii")
print(text.count('SRC="cid:%s"' % cid[1:-1]))
print(pic.get_payload(decode=True).decode())
)";
  std::string Py;
  ASSERT_TRUE(peer_tool::RunToolOk({"python3", "-c", Script}, Py, {}, Out)) << Out;
  // The Content-ID header has angle brackets and the reference in the HTML has none, so the script
  // strips them before counting. The 1 shows a single matching reference, and the last line that
  // the picture's bytes survived encoding.
  EXPECT_EQ(Py, "multipart/related\ntext/html image/png\nTrue\n1\nPICTURE\n") << Out;
}

}  // namespace
