// Replies and forwards made by the model's makers with the real account
// template and macros, over a message of the shared test data.

#include <gtest/gtest.h>

#include "foundation/charsets.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/template_makers.h"
#include "templates/account_template.h"
#include "tests/support/fixtures.h"
#include "tests/support/message_views.h"
#include "tests/support/test_files.h"

namespace {

// The stream lives in a base class of its own so that it can be constructed before another base
// that needs its address.
struct TRawHolder {
  explicit TRawHolder(std::string Raw) : Raw(std::move(Raw)) {}
  TMemoryStream Raw;
};
// Bases are constructed in the order listed here, so TRawHolder must come first: the stream source
// receives a pointer to Raw. Swapping them would hand over the address of a stream not yet
// constructed.
class TMemorySource : private TRawHolder, public TMsgMakerStreamSource {
public:
  TMemorySource(std::string Raw, TUser *U) : TRawHolder(std::move(Raw)), TMsgMakerStreamSource(&this->Raw, U) {}
};

std::string Written(TMessageMaker &M) {
  TMemoryStream S;
  M.SaveToStream(S);
  return S.DataString();
}

std::string Header(const std::string &Msg, const std::string &Name) {
  return message_views::UnfoldedHeader(Msg, Name, true);
}

// The body starts after the first empty line; a message without one yields an empty string.
std::string Body(const std::string &Msg) {
  std::size_t p = Msg.find("\r\n\r\n");
  return p == std::string::npos ? std::string() : Msg.substr(p + 4);
}

TEST(TemplatedMakers, ReplyAndForwardOfATestDataMessage) {
  const std::string path = PELLAM_TESTDATA_DIR "/mime-messages/epilogue.txt";
  const std::string raw = test_files::ReadFile(path);
  ASSERT_FALSE(raw.empty());

  TUser user;
  user.AfterConstruction();
  user.SetName(u"Me");
  user.SetWStr(accv::FromAddr, u"Me <me@example.org>");
  // With this setting off, a reply to a subject that already has "Re:" counts up to "Re[2]:"
  // instead of keeping a single "Re:".
  TAccountSettings(user).Set_SingleRe(false);

  const std::u16string tmpl = u"%OFROMNAME wrote:\r\n%QUOTES";
  TMsgReplyMaker reply(&user, std::make_unique<TMemorySource>(raw, &user), tmpl);
  const std::string out = Written(reply);
  EXPECT_EQ(Header(out, "Subject"), "Re[2]: The Once and Future OS");
  EXPECT_EQ(Header(out, "To"), "Peter Urka <pcu@umich.edu>");
  EXPECT_EQ(Header(out, "From"), "Me <me@example.org>");
  EXPECT_EQ(Header(out, "References"),
            "<3ohapq$h3b@gandalf.rutgers.edu> <3notqh$b52@ns2.ny.ubs.com> <3npoh0$2oo@news.blkbox.com> "
            "<3nqp09$r7t@ns2.ny.ubs.com><07May1621030321@urkabox.chem.lsa.umich.edu>");
  // Empty lines stay unquoted unless the template asks for them.
  const std::string body = Body(out);
  // Searching backwards from position 0 can match only at the start, so this tests how the body
  // begins. The line already quoted in the source gains a second ">".
  EXPECT_EQ(body.rfind("Peter Urka wrote:\r\n>> NeXTSTEP, NeXTSTEP, NeXTSTEP...\r\n\r\n> Don't you mean:", 0), 0u)
      << body.substr(0, 300);

  // Each maker takes ownership of its source, so the forward gets a fresh one over the same raw
  // text. Its subject keeps the "Re:" behind "Fwd:".
  TMsgForwardMaker forward(&user, std::make_unique<TMemorySource>(raw, &user), u"%QUOTES", u"friend@example.org");
  const std::string fwd = Written(forward);
  EXPECT_EQ(Header(fwd, "Subject"), "Fwd: Re: The Once and Future OS");
  EXPECT_EQ(Header(fwd, "To"), "friend@example.org");
  EXPECT_NE(Body(fwd).find("> Don't you mean:"), std::string::npos) << Body(fwd).substr(0, 300);
}

}  // namespace
