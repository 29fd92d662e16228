/*
 * Checks the site and rule helpers on plain values, then the button against a real download
 * manager, rules manager and local web server. The fixture connects them: the button reads both
 * managers and the message through callbacks, finished downloads come back as window messages, and
 * posts to the main window are collected. A test first has an address held back for the message,
 * then updates the button or chooses a command, and finally waits for the file.
 */
#include "viewer/frame/remote_image_button.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <unistd.h>

#include "model/content_loader.h"
#include "model/model_services.h"
#include "net/http/http_test_support.h"
#include "platform/message_loop.h"
#include "render/remote/remote_test_support.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

TEST(RemoteImageSites, PlainWebGivesTheHostHttpsKeepsItsSchemeShortAddressesStayWhole) {
  struct Case {
    const char16_t *Url, *Site;
  } Cases[] = {
      {u"http://host/path/a.png", u"host"},
      {u"HTTP://Host.example/p", u"Host.example"},
      {u"https://host/p", u"https://host"},
      {u"http://a/b", u"http://a/b"},  // no "/" from the tenth character on
      {u"cid:part", u"cid:part"},
  };
  for (const Case &C : Cases) EXPECT_EQ(RemoteImageSite(C.Url), C.Site) << Utf16ToUtf8(C.Url);
  // The two b.org addresses are not neighbours here, so the result shows both the sorting and the
  // removal of repeats.
  EXPECT_EQ(RemoteImageSiteItems({u"http://b.org/1", u"http://a.org/x", u"http://b.org/2"}),
            (std::vector<std::u16string>{u"Allow all from this site:   a.org", u"Allow all from this site:   b.org"}));
}

TEST(RemoteImageRules, DownloadRuleValuesAndGlyphsFollowTheMainRule) {
  struct Case {
    std::intptr_t Value;
    TMainRule Rule;
    const char16_t *Glyph;
  } Cases[] = {
      {1, mrAllDisable, u"bDownloadImageManagerForbidAll"},
      {2, mrAllEnable, u"bDownloadImageManagerAllowAll"},
      {3, mrDenyUnknown, u"bDownloadImageManagerSpecialRule"},
  };
  for (const Case &C : Cases) {
    // Starts as a rule that none of the values yields, so the check proves that R was written.
    TMainRule R = mrLearnInteractive;
    ASSERT_TRUE(DownloadRuleOfValue(C.Value, R));
    EXPECT_EQ(R, C.Rule);
    EXPECT_EQ(DownloadRuleValue(R), C.Value);
    EXPECT_EQ(RemoteImageGlyph(R, false), C.Glyph);
  }
  EXPECT_EQ(RemoteImageGlyph(mrDenyUnknown, true), u"bDownloadImageManagerUncertainURL");
  TMainRule R = mrAllEnable;
  // 4 is a value for display only: rules without a number of their own map to it, but it does not
  // map back.
  EXPECT_FALSE(DownloadRuleOfValue(4, R));
  EXPECT_EQ(DownloadRuleValue(mrPermiteOnce), 4);
}

// Also looks in /usr/sbin, which may be absent from an ordinary user's PATH.
bool HaveNginx() { return peer_tool::HaveTool("nginx") || access("/usr/sbin/nginx", X_OK) == 0; }

// A macro because FAIL and GTEST_SKIP return from the function they stand in; inside a helper they
// would leave just the helper and the test would go on. Where CI is set, a missing nginx fails the
// test instead of skipping it.
#define NEED_NGINX()                                                                      \
  if (!HaveNginx()) {                                                                     \
    if (std::getenv("CI")) FAIL() << "nginx is not installed (scripts/install-deps.sh)"; \
    GTEST_SKIP() << "nginx is not installed";                                            \
  }

class RemoteImageButton : public RemoteTest {
protected:
  void SetUp() override {
    RemoteTest::SetUp();
    SetMainThread();
    fDone = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      // The Mgr check matters at the end: TearDown still pumps messages after the manager is gone.
      if (M.Msg == 3178 && Mgr) Mgr->NewFileDownloadInfo(M.WParam);
      return 0;
    });
    fWin = AllocateMessageTarget([](TWindowMessage &) -> LRESULT { return 0; });
    Rules = std::make_unique<TImgRulesMngr>(Dir + u"rules.edt", Clock());
    // The manager keeps working with the rules object it is given here, so Rules is created before
    // it and destroyed after it.
    Mgr = std::make_unique<TDLManager>(3178, fDone, Rules.get(), Dir + u"imgfiles/", Clock());
    Mgr->LoadFilesBD();
    Button.Manager = [this] { return Mgr.get(); };
    Button.Rules = [this] { return Rules.get(); };
    Button.Content = [this] { return Msg.Msg.get(); };
    MainWindowServices().MainWindowExists = [] { return true; };
    MainWindowServices().PostToMainWindow = [this](std::uint32_t M, std::uintptr_t W, std::uintptr_t) {
      Posted.push_back({M, W});
    };
  }
  void TearDown() override {
    // The hooks capture this fixture, so they are replaced before anything they use goes away.
    MainWindowServices() = TMainWindowServices();
    Mgr.reset();
    Rules.reset();
    // Delivers messages still queued while both targets exist; they are released just after.
    ProcessMessages();
    DeallocateMessageTarget(fWin);
    DeallocateMessageTarget(fDone);
    RemoteTest::TearDown();
  }
  // Holds Url back for the shown message as its HTML viewer would.
  void HoldBack(const std::u16string &Url) {
    std::unique_ptr<TMemoryStream> Out;
    EXPECT_FALSE(Mgr->DownLoadUrl(Url, RemoteImageMsgKey(Msg.Msg.get()), u"", stDonloadImg, fWin, 1500, 1,
                                  bitOnlyFullLoad, Out, false));
  }
  // Repeats the request until the file is delivered or the wait runs out. Messages are dispatched
  // meanwhile, because the manager learns of a finished download through the one sent to fDone.
  bool Cached(const std::u16string &Url) {
    bool Got = false;
    DispatchingWait(
        [&] {
          std::unique_ptr<TMemoryStream> Out;
          Got = Mgr->DownLoadUrl(Url, u"", u"", stDonloadImg, 0, 0, 0, bitOnlyFullLoad, Out, false);
          return Got;
        },
        20000);
    return Got;
  }

  TParsedMessage Msg{"From: Ann <ann@example.org>\r\nSubject: pictures\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n"};
  std::unique_ptr<TImgRulesMngr> Rules;
  std::unique_ptr<TDLManager> Mgr;
  TVFRemoteImages Button;
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> Posted;
  HWND fDone = 0, fWin = 0;
};

struct TNginx {
  // The port is known only once the peer has been set up, so Root is built in the body. It has no
  // trailing slash; tests append "/img.png" themselves.
  TNginx() : Peer("nginx.sh", {}) {
    Root = u"http://127.0.0.1:" + Utf8ToUtf16(std::to_string(Peer.PortOf("PORT")));
    std::ofstream(Peer.File("www/img.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n-img";
    std::ofstream(Peer.File("www/b.gif"), std::ios::binary) << "GIF89a-b";
  }
  TScriptedPeer Peer;
  std::u16string Root;
};

TEST_F(RemoteImageButton, HeldBackAddressesShowThePanelAndTheDownloadFetchesThem) {
  NEED_NGINX();
  TNginx Nginx;
  ASSERT_TRUE(Nginx.Peer.Started);
  Button.Update();
  EXPECT_FALSE(Button.PanelVisible());
  // No rule was set in this test, so 3 (deny unknown) is the starting state that makes HoldBack
  // work.
  EXPECT_EQ(Button.DownloadRule(), 3);
  const std::u16string Url = Nginx.Root + u"/img.png";
  HoldBack(Url);
  // The button does not notice the held address by itself; the panel appears with this second
  // Update.
  Button.Update();
  EXPECT_TRUE(Button.PanelVisible());
  EXPECT_TRUE(Button.DownloadCurrentEnabled());
  EXPECT_TRUE(Button.DownloadAllEnabled());
  EXPECT_EQ(Button.Glyph(), u"bDownloadImageManagerUncertainURL");
  Button.DownloadImagesForCurrentMsg();
  EXPECT_TRUE(Cached(Url));
  EXPECT_EQ(Posted.back(), (std::pair<std::uint32_t, std::uintptr_t>{3154, 1}));
}

TEST_F(RemoteImageButton, AllowingASiteAddsAUrlRuleAndTheRecheckDownloads) {
  NEED_NGINX();
  TNginx Nginx;
  ASSERT_TRUE(Nginx.Peer.Started);
  const std::u16string Url = Nginx.Root + u"/b.gif";
  HoldBack(Url);
  const auto Items = Button.MenuItems();
  ASSERT_EQ(Items.size(), 2u);
  EXPECT_EQ(Items[0], u"Allow all from this sender:   Ann <ann@example.org>");
  EXPECT_EQ(Items[1], u"Allow all from this site:   " + Nginx.Root.substr(7));
  // Any Tag other than -1 makes a site rule.
  Button.AllowItem(Items[1], 0);
  ASSERT_EQ(Rules->Rules().size(), 1u);
  EXPECT_EQ(Rules->Rules()[0]->fSourceType, stUrl);
  EXPECT_EQ(Rules->Rules()[0]->fUrlCheckType, uctBegin);
  EXPECT_EQ(Rules->Rules()[0]->fWstr, Nginx.Root.substr(7));
  EXPECT_TRUE(Cached(Url));
}

TEST_F(RemoteImageButton, TheSenderItemAddsAnEmailRuleAndAnEmptyValueAddsNothing) {
  // Nothing but blanks follows the colon, so the trimmed value is empty and no rule is added.
  Button.AllowItem(u"Allow all from this sender:   ", -1);
  EXPECT_TRUE(Rules->Rules().empty());
  Button.AllowItem(u"Allow all from this sender:   ann@example.org", -1);
  ASSERT_EQ(Rules->Rules().size(), 1u);
  EXPECT_EQ(Rules->Rules()[0]->fSourceType, stEmail);
  EXPECT_EQ(Rules->Rules()[0]->fUrlCheckType, uctEqual);
  EXPECT_EQ(Rules->Rules()[0]->fWstr, u"ann@example.org");
}

TEST_F(RemoteImageButton, DownloadRuleTakesOneTwoAndThree) {
  for (std::intptr_t V : {1, 2, 3}) {
    Button.SetDownloadRule(V);
    EXPECT_EQ(Button.DownloadRule(), V);
    // A second manager opened on the same file reads the rule back, which shows that it reached
    // the disk.
    EXPECT_EQ(TImgRulesMngr(Dir + u"rules.edt", Clock()).MainRule(), Rules->MainRule()) << "saved";
  }
  // 7 names no rule, so the value stays at 3, the last one set by the loop.
  Button.SetDownloadRule(7);
  EXPECT_EQ(Button.DownloadRule(), 3);
}

}  // namespace
