#include "filters/engine/filter_makers.h"

#include <gtest/gtest.h>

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

TEST_F(FilterMakersTest, ASourceWithoutAStoredMessageMakesNothing) {
  TBaseMsgSource B;
  EXPECT_FALSE(LaunchFilterMaker(B, TFilterMakeRequest()));
}

}  // namespace
