#include "filters/engine/filter_makers.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "filters/msgactions/msgactions_test_support.h"
#include "model/message_maker.h"
#include "msgbase/unix_msg_base.h"

namespace {

class FilterMakersTest : public MsgActionsBaseTest {
protected:
  std::int32_t Store(TMailFolder *F, const std::string &Msg) {
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    TMemoryStream S(Msg);
    const std::int32_t idx = MB.StoreMsgExMemo(&S, "", 0, 0, u"");
    MB.EndWrite();
    return idx;
  }
};

TEST_F(FilterMakersTest, EachRequestGetsItsMakerAndTheReplyCarriesItsHeaderFields) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  TMailFolder *Out = NewFolder(U, "copies");
  TBaseMsgSource B;
  B.SetData(F, Store(F, "From: a@example.org\r\nMessage-ID: <m1@example.org>\r\nSubject: s\r\n\r\nbody\r\n"));
  const struct {
    TFilterMakeRequest::TKind Kind;
    const char *Class;
  } cases[] = {{TFilterMakeRequest::mkReply, "TAutoReplyMaker"},
               {TFilterMakeRequest::mkReadConfirmation, "TAutoRCRMaker"},
               {TFilterMakeRequest::mkFormattedCopy, "TFormattedMaker"}};
  for (const auto &c : cases) {
    TFilterMakeRequest R;
    R.Kind = c.Kind;
    R.Folder = Out;
    R.SaveOptions = static_cast<std::uint8_t>(OptBit(fsvMarkRead) | OptBit(fsvFlag));
    R.Headers = {{"Auto-Submitted", "auto-replied"}, {"In-Reply-To", "<m1@example.org>"}};
    std::unique_ptr<TMsgAutoMaker> T = CreateFilterMaker(B, R);
    ASSERT_TRUE(T) << c.Class;
    EXPECT_STREQ(T->ClassName(), c.Class);
    std::unique_ptr<TMessageMaker> M = T->CreateMaker();
    ASSERT_TRUE(M) << c.Class;
    EXPECT_EQ(M->GetHeader("Auto-Submitted"), u"auto-replied") << c.Class;
    EXPECT_EQ(M->GetHeader("In-Reply-To"), u"<m1@example.org>") << c.Class;
    if (auto *FM = dynamic_cast<TFormattedMaker *>(T.get())) {
      EXPECT_EQ(FM->GetOutputFolder(), Out);
      EXPECT_TRUE(FM->MarkRead);
      EXPECT_TRUE(FM->MarkFlagged);
      EXPECT_FALSE(FM->MarkParked);
    }
  }
}

TEST_F(FilterMakersTest, ForwardAndRedirectPassTheirOptionsToTheMaker) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  TBaseMsgSource B;
  B.SetData(F, Store(F, "From: a@example.org\r\nSubject: s\r\n\r\nbody\r\n"));
  std::vector<TFilterMakeRequest> made;
  B.LaunchMaker = [&made](TBaseMsgSource &, const TFilterMakeRequest &R) { return made.push_back(R), true; };
  const struct {
    const char *Name;
    std::function<bool()> Make;
    const char *Class;
    bool Mime, Kludges, SkipAttach;
  } cases[] = {
      {"forward inline", [&] { return B.MakeForwardW(u"to@example.org", u"T", 0, 0); }, "TFwdMsgMaker", false, false,
       false},
      {"forward as MIME with header lines, no attachments",
       [&] {
         return B.MakeForwardW(u"to@example.org", u"T",
                               static_cast<TMsgFilterForwardOptions>(OptBit(ffoMIME) | OptBit(ffoKludges) |
                                                                     OptBit(ffoNoAttach)),
                               0);
       },
       "TFwdMsgMaker", true, true, true},
      {"redirect with attachments", [&] { return B.MakeRedirectW(u"to@example.org", true, 0); }, "TAutoRedirectMaker",
       false, false, false},
      {"redirect without attachments", [&] { return B.MakeRedirectW(u"to@example.org", false, 0); },
       "TAutoRedirectMaker", false, false, true},
      {"new message", [&] { return B.MakeNewW(u"to@example.org", u"T", 0); }, "TMsgAutoMaker", false, false, false},
  };
  for (const auto &c : cases) {
    made.clear();
    ASSERT_TRUE(c.Make()) << c.Name;
    ASSERT_EQ(made.size(), 1u) << c.Name;
    EXPECT_EQ(made[0].Recipient, u"to@example.org") << c.Name;
    std::unique_ptr<TMsgAutoMaker> T = CreateFilterMaker(B, made[0]);
    ASSERT_TRUE(T) << c.Name;
    EXPECT_STREQ(T->ClassName(), c.Class) << c.Name;
    EXPECT_EQ(T->GetBool(amv::IncludeOriginal), c.Mime) << c.Name;
    EXPECT_EQ(T->GetBool(3005), c.Kludges) << c.Name;
    EXPECT_EQ(T->GetBool(amv::SkipOriginalAttachments), c.SkipAttach) << c.Name;
  }
}

TEST_F(FilterMakersTest, ASourceWithoutAStoredMessageMakesNothing) {
  TBaseMsgSource B;
  EXPECT_FALSE(LaunchFilterMaker(B, TFilterMakeRequest()));
}

}  // namespace
