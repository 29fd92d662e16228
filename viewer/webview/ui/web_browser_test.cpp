// The browser-hosted HTML view over the real browser engine: its internal
// pages and their character sets, "cid" pictures from another pane's
// message, links and new windows handed to the frame, Ctrl+N, and that
// nothing the view shows reaches a web server (nginx's log), while the RSS
// entire-text view loads and follows web pages.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>
#include <QWebEngineScript>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "foundation/streams.h"
#include "config/config_items_test_support.h"
#include "config/window_layout.h"
#include "foundation/ui/xvfb_test_support.h"
#include "model/account.h"
#include "model/attachment_storage.h"
#include "msglist/pane/msglist_pane.h"
#include "net/http/http_test_support.h"
#include "tests/support/peer_server.h"
#include "platform/utf.h"
#include "viewer/parts/ui/part_view_controls.h"
#include "viewer/frame/frame_parts_test_support.h"
#include "viewer/parts/viewer_test_support.h"
#include "viewer/webview/ui/web_browser.h"

#include "foundation/ui/qt_test_main.h"

namespace {

// The engine draws in software (no GPU on the test machines, offscreen or
// on Xvfb); as root its sandbox cannot run. Set before the engine starts.
struct TEngineEnvironment {
  // Each setenv ends in 0, so a value already in the environment wins over the one given here.
  TEngineEnvironment() {
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    setenv("QT_QUICK_BACKEND", "software", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // The start-up step the program runs: the views make browser controls.
    InitWinHTML();
  }
};
// Built during static initialization, before main can make the application object. PrepareEngine
// relies on that: it registers the schemes before the first profile and sets the shared OpenGL
// contexts attribute only while no application exists.
TEngineEnvironment gEngineEnvironment;

// Under AddressSanitizer the engine is not tested: its browser side runs in
// this process on its own allocator and threads, outside the sanitizer's
// view, and keeps its process-wide objects to the end, which the leak check
// at exit reports as the program's. The plain build runs these tests.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The sanitizer is asked for in a nested #if, because a compiler without __has_feature could not
// parse the call in the #elif above.
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
// A macro, because GTEST_SKIP returns from the function it stands in and so has to expand inside
// the test body itself. The do-while makes it one statement.
#define PELLAM_NEED_ENGINE()                                                                  \
  do {                                                                                        \
    if (kUnderAddressSanitizer)                                                               \
      GTEST_SKIP() << "the browser engine is not run under AddressSanitizer (its browser side " \
                      "lives in this process, uninstrumented); the plain build tests it";     \
  } while (0)

// The engine answers in its own time: waits until Done, serving Qt's events.
bool WaitFor(const std::function<bool()> &Done, int Ms = 30000) {
  // Done is called many times and must be repeatable. It is asked once more after the loop, so a
  // condition met during the last round still counts.
  QElapsedTimer t;
  t.start();
  while (!Done() && t.elapsed() < Ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return Done();
}

// LoadFromStream copies the bytes and sets LoadState, which loadFinished clears later. The stream
// may therefore end here, and callers wait for LoadState to fall.
void Load(TWebBrowserControl &B, const std::string &Html) {
  TMemoryStream S(Html);
  B.LoadFromStream(S);
}

// A script's answer in the program's own world (the page's scripts are off).
QVariant Eval(TWinWebBrowser &B, const QString &Script) {
  // The answer comes by callback while WaitFor serves events. When none comes in time the result
  // is an invalid QVariant, which toInt() reads as 0 and toBool() as false.
  QVariant R;
  bool Got = false;
  B.page()->runJavaScript(Script, QWebEngineScript::ApplicationWorld, [&](const QVariant &V) {
    R = V;
    Got = true;
  });
  WaitFor([&] { return Got; });
  return R;
}

std::string ShownText(TWinWebBrowser &B) {
  std::string T;
  bool Got = false;
  B.page()->toPlainText([&](const QString &S) {
    T = S.toStdString();
    Got = true;
  });
  WaitFor([&] { return Got; });
  return T;
}

// The widget of the engine that takes the mouse and the keys.
QWidget *Input(TWinWebBrowser &B) {
  // The engine sets the focus proxy once its render widget exists, which can be after the view is
  // made, so this waits for it.
  WaitFor([&] { return B.focusProxy() != nullptr; });
  return B.focusProxy();
}

void MoveTo(TWinWebBrowser &B, QPoint P) {
  QWidget *W = Input(B);
  QMouseEvent Move(QEvent::MouseMove, P, W->mapToGlobal(P), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(W, &Move);
}

// The move comes first, so that the pointer is over the target before the press. On release the
// left button is no longer among the held ones.
void ClickAt(TWinWebBrowser &B, QPoint P) {
  MoveTo(B, P);
  QWidget *W = Input(B);
  QMouseEvent Down(QEvent::MouseButtonPress, P, W->mapToGlobal(P), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(W, &Down);
  QMouseEvent Up(QEvent::MouseButtonRelease, P, W->mapToGlobal(P), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(W, &Up);
}

// A missing file and an empty one both give an empty string, so a log can be polled before its
// first line is written.
std::string ReadFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

// A message view of a list pane as the "cid" resolver sees it.
class TShownMessage : public IMsgViewFrame {
public:
  // Only Content() matters here: FindContentIdPart goes from the pane to VFrame() to Content() and
  // reads the parts there. The message is borrowed and must outlive the view.
  explicit TShownMessage(TMsgContent *C) : fC(C) {}
  bool Visible() override { return true; }
  TMsgContent *Content() override { return fC; }
  void LoadMessage(TMsgContent *) override {}
  void Clear() override {}

private:
  TMsgContent *fC;
};

// A viewer in a shown view panel of a recording frame.
struct TViewerSetUp {
  TViewerSetUp() {
    Panel.resize(400, 300);
    Panel.show();
    Frame.Panel = &Panel;
  }
  // V uses this set-up's frame and panel, so it has to go first; the tests declare S ahead of it.
  // The browser factory returns its controls hidden, hence SetVisible.
  TWinWebBrowser &Browser(TMsgWinHTMLViewer &V) {
    V.Activate(Frame.ViewPanel());
    auto *B = dynamic_cast<TWinWebBrowser *>(V.Control());
    EXPECT_NE(B, nullptr);
    B->SetVisible(true);
    return *B;
  }
  TRecordingFrame Frame;
  TQtViewPanel Panel;
};

// In CI a missing server is a failure, so these tests cannot drop out unnoticed; elsewhere it only
// skips them. Both macros return from the test, which is why this is a macro too.
#define PELLAM_NEED_NGINX()                                                         \
  do {                                                                              \
    if (!peer_server::HaveServer("nginx")) {                                        \
      if (fixtures::InCI()) FAIL() << "nginx is not installed (scripts/install-deps.sh)"; \
      GTEST_SKIP() << "nginx is not installed";                                     \
    }                                                                               \
  } while (0)

// Blocks of 300 by 100 pixels make click points predictable. With the usual body margin of 8, the
// first link covers y 8 to 108 and a second one 108 to 208, so 50 and 150 hit one each.
const char kLinkStyle[] = "style=\"display:block;width:300px;height:100px;background:#0000ff\"";

}  // namespace

TEST(WebBrowser, EachControlServesItsOwnPageUnderItsSerialNumber) {
  PELLAM_NEED_ENGINE();
  TWinWebBrowser First, Second;
  EXPECT_EQ(Second.WwbId(), First.WwbId() + 1);
  Load(First, "<p>first page</p>");
  Load(Second, "<p>second page</p>");
  ASSERT_TRUE(WaitFor([&] { return !First.LoadState && !Second.LoadState; }));
  EXPECT_EQ(First.url(), QUrl(QStringLiteral("lsp://%1").arg(First.WwbId())));
  EXPECT_EQ(Second.url(), QUrl(QStringLiteral("lsp://%1").arg(Second.WwbId())));
  EXPECT_EQ(ShownText(First), "first page");
  EXPECT_EQ(ShownText(Second), "second page");
  EXPECT_EQ(TWinWebBrowser::FindControl(Second.WwbId()), &Second);
}

TEST(WebBrowser, ThePartsCharsetHeadsAPageThatDeclaresNone) {
  PELLAM_NEED_ENGINE();
  // "Privet" in Cyrillic: windows-1251 bytes, and the same word in UTF-8.
  const std::string Cp1251 = "\xcf\xf0\xe8\xe2\xe5\xf2";
  const std::string Utf8 = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
  // Both cases must show the same word. In the first, the bytes only read right as windows-1251;
  // in the second, putting that charset over the page's own would garble the UTF-8.
  struct {
    const char *Name;
    std::string Html;
  } Cases[] = {
      {"no META: the part's charset is added", "<html><body>" + Cp1251 + "</body></html>"},
      {"its own META charset: nothing is added",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>" + Utf8 +
           "</body></html>"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    TWinWebBrowser B;
    // Set before the load, because the handler builds the page from DefCharSetStr when the engine
    // asks for it.
    B.DefCharSetStr = "windows-1251";
    Load(B, C.Html);
    ASSERT_TRUE(WaitFor([&] { return !B.LoadState; }));
    EXPECT_EQ(ShownText(B), Utf8);
  }
}

TEST(WebBrowser, ACidPictureComesFromTheMessageAnotherPaneShows) {
  PELLAM_NEED_ENGINE();
  TParsedMessage Plain("From: a@example.org\r\nContent-Type: text/plain\r\n\r\nno pictures\r\n");
  TParsedMessage Pictures(ViewerFixture("related-pictures.eml"));
  ASSERT_TRUE(Plain.Msg && Pictures.Msg);
  TShownMessage ShownA(Plain.Msg.get()), ShownB(Pictures.Msg.get());
  TMsgListPane PaneA(0), PaneB(0);
  // PaneA is asked first and has no such part, so the search has to go on to PaneB to find the
  // picture.
  PaneA.SetVFrame(&ShownA);
  PaneB.SetVFrame(&ShownB);

  TWinWebBrowser B;
  B.resize(400, 300);
  B.show();
  Load(B, "<p><img id=\"red\" src=\"cid:red@pellam.test\"><img id=\"none\" src=\"cid:missing@pellam.test\"></p>");
  ASSERT_TRUE(WaitFor([&] { return !B.LoadState; }));
  ASSERT_TRUE(WaitFor([&] { return Eval(B, QStringLiteral("document.getElementById('red').complete")).toBool(); }));
  // These are the decoded picture's own sizes, so 40 by 20 proves that the bytes arrived. A
  // picture that failed to load has 0, as the missing id shows below.
  EXPECT_EQ(Eval(B, QStringLiteral("document.getElementById('red').naturalWidth")).toInt(), 40);
  EXPECT_EQ(Eval(B, QStringLiteral("document.getElementById('red').naturalHeight")).toInt(), 20);
  EXPECT_EQ(Eval(B, QStringLiteral("document.getElementById('none').naturalWidth")).toInt(), 0);
  PaneA.SetVFrame(nullptr);
  PaneB.SetVFrame(nullptr);
}

// The view is 300 high and the page 700, so the scroll position can reach 400. The first call goes
// from 0 to 300; the second sees 300 + 300 < 700 and goes on, cut short at 400; the third sees 400
// + 300 = 700 and returns false.
TEST(WebBrowser, ScrollingGoesAPageDownUntilTheEnd) {
  PELLAM_NEED_ENGINE();
  TWinWebBrowser B;
  B.resize(400, 300);
  B.show();
  Load(B, "<body style=\"margin:0\"><div style=\"height:700px\">tall</div></body>");
  ASSERT_TRUE(WaitFor([&] { return !B.LoadState; }));
  // The content size can follow the load's end, and ScrollContent would report the end at once if
  // it still saw a small height.
  ASSERT_TRUE(WaitFor([&] { return B.page()->contentsSize().height() >= 700; }));
  EXPECT_TRUE(B.ScrollContent());
  // The scroll runs as a script, so its effect comes later. One pixel short of 300 allows for a
  // fractional position.
  ASSERT_TRUE(WaitFor([&] { return B.page()->scrollPosition().y() >= 299; }));
  EXPECT_TRUE(B.ScrollContent());
  ASSERT_TRUE(WaitFor([&] { return B.page()->scrollPosition().y() >= 399; }));
  EXPECT_FALSE(B.ScrollContent()) << "the end of the document";
}

TEST(WebBrowser, TheSelectionAsTextAndAsHtml) {
  PELLAM_NEED_ENGINE();
  TWinWebBrowser B;
  B.resize(400, 300);
  B.show();
  Load(B, "<p><b>bold</b> and plain</p>");
  ASSERT_TRUE(WaitFor([&] { return !B.LoadState; }));
  EXPECT_EQ(B.GetSelectedTxt(), "");
  EXPECT_EQ(B.GetSelectedHtml(), "");
  B.page()->triggerAction(QWebEnginePage::SelectAll);
  // The selected HTML is not fetched on demand: selectionChanged starts a script whose answer
  // fills it, so the test waits for that. The plain text is read from the page directly.
  ASSERT_TRUE(WaitFor([&] { return !B.GetSelectedHtml().empty(); }));
  EXPECT_EQ(B.GetSelectedTxt(), "bold and plain");
  EXPECT_NE(B.GetSelectedHtml().find("<b>bold</b> and plain"), std::string::npos) << B.GetSelectedHtml();
}

TEST(WebBrowser, CtrlNRunsTheWindowsCommand) {
  PELLAM_NEED_ENGINE();
  QMainWindow Window;
  int NewMessages = 0;
  auto *NewMessage = new QAction(QStringLiteral("New message"), &Window);
  NewMessage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  QObject::connect(NewMessage, &QAction::triggered, [&] { ++NewMessages; });
  Window.addAction(NewMessage);
  auto *Panel = new TQtViewPanel(&Window);
  Window.setCentralWidget(Panel);
  Window.resize(400, 300);
  Window.show();
  TRecordingFrame Frame;
  Frame.Panel = Panel;
  TMsgWinHTMLViewer V(&Frame);
  V.Activate(Frame.ViewPanel());
  auto *B = dynamic_cast<TWinWebBrowser *>(V.Control());
  ASSERT_NE(B, nullptr);
  B->SetVisible(true);
  Load(*B, "<p>text</p>");
  ASSERT_TRUE(WaitFor([&] { return !B->LoadState; }));
  QKeyEvent Press(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier, QStringLiteral("\x0e"));
  QApplication::sendEvent(Input(*B), &Press);
  // PostKeyToWindow looks the command up from a zero timer, so it runs only once events are
  // served.
  EXPECT_TRUE(WaitFor([&] { return NewMessages > 0; }, 5000));
  EXPECT_EQ(NewMessages, 1);
}

TEST(WebBrowser, ALinkClickGoesToTheFrameAndTheViewStays) {
  PELLAM_NEED_ENGINE();
  PELLAM_NEED_NGINX();
  TScriptedPeer Nginx("nginx.sh", {});
  ASSERT_TRUE(Nginx.Started);
  const std::string Root = "http://127.0.0.1:" + std::to_string(Nginx.PortOf("PORT"));
  std::ofstream(Nginx.File("www/page.html")) << "<p>a web page</p>";

  TViewerSetUp S;
  TMsgWinHTMLViewer V(&S.Frame);
  TWinWebBrowser &B = S.Browser(V);
  TParsedMessage M("From: a@example.org\r\nContent-Type: text/html\r\n\r\n<a href=\"" + Root + "/page.html\" " +
                   kLinkStyle + ">a link</a><a href=\"" + Root + "/other.html\" target=\"_blank\" " + kLinkStyle +
                   ">a new window</a>");
  S.Frame.Msg = M.Msg.get();
  std::int64_t Size = 0;
  ASSERT_TRUE(V.LoadContent(*M.Part("TEXT/HTML"), Size));
  ASSERT_TRUE(WaitFor([&] { return !B.LoadState; }));
  const QUrl Own = B.url();

  // AcceptNavigation refuses the address and hands it on with PostClick, whose zero timer makes
  // the frame hear of it later. Hence the wait.
  ClickAt(B, QPoint(50, 50));
  ASSERT_TRUE(WaitFor([&] { return !S.Frame.Opened.empty(); }, 10000));
  EXPECT_EQ(S.Frame.Opened[0], Utf8ToUtf16(Root + "/page.html"));
  EXPECT_EQ(V.LastURLW(), Utf8ToUtf16(Root + "/page.html"));

  // A link that opens a window is a click on the link under the mouse: the
  // engine tells which link that is a while after the mouse came onto it, as
  // a user sees it in the status bar before clicking.
  MoveTo(B, QPoint(50, 150));
  // NewWindowRequested is told no address and uses fHotSpotUrl, so the hover has to be known
  // before the click; otherwise the first link, or nothing, would be passed on.
  ASSERT_TRUE(WaitFor([&] { return B.HotSpotUrl() == Utf8ToUtf16(Root + "/other.html"); }, 10000));
  ClickAt(B, QPoint(50, 150));
  ASSERT_TRUE(WaitFor([&] { return S.Frame.Opened.size() >= 2; }, 10000));
  EXPECT_EQ(S.Frame.Opened[1], Utf8ToUtf16(Root + "/other.html"));

  // A condition that never holds turns WaitFor into a plain 300 ms of event serving, time for a
  // wrong navigation to show itself.
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(B.url(), Own) << "the view itself never navigates";
  EXPECT_EQ(ShownText(B).find("a web page"), std::string::npos);
  EXPECT_EQ(ReadFile(Nginx.File("access.log")), "");
}

TEST(WebBrowser, NothingTheViewShowsReachesTheServerButTheEntireTextViewLoadsWebPages) {
  PELLAM_NEED_ENGINE();
  PELLAM_NEED_NGINX();
  TScriptedPeer Nginx("nginx.sh", {});
  ASSERT_TRUE(Nginx.Started);
  const std::string Root = "http://127.0.0.1:" + std::to_string(Nginx.PortOf("PORT"));
  const std::string Log = Nginx.File("access.log");
  for (const char *F : {"img.png", "s.js", "style.css", "frame.html", "bg.png", "font.woff", "second.html"})
    std::ofstream(Nginx.File(std::string("www/") + F)) << "x";
  std::ofstream(Nginx.File("www/rss.html"))
      << "<html><head><style>@font-face{font-family:R;src:url(/rssfont.woff)}p{font-family:R}</style></head>"
         "<body><p>entire text</p><img src=\"/seen.png\"><a href=\"/second.html\" "
      << kLinkStyle << ">next</a></body></html>";
  std::ofstream(Nginx.File("www/rssfont.woff")) << "x";
  std::ofstream(Nginx.File("www/seen.png")) << "x";

  {
    // In a block of its own, so the first viewer and its browser are gone before the entire-text
    // view starts. Requests of both would land in the same log, which is judged at the end.
    TViewerSetUp S;
    TMsgWinHTMLViewer V(&S.Frame);
    TWinWebBrowser &B = S.Browser(V);
    TParsedMessage M("From: a@example.org\r\nContent-Type: text/html\r\n\r\n<html><head>"
                     "<link rel=\"stylesheet\" href=\"" + Root + "/style.css\">"
                     "<style>@font-face{font-family:F;src:url(" + Root + "/font.woff)}p{font-family:F}"
                     "div{background:url(" + Root + "/bg.png);width:50px;height:50px}</style>"
                     "<script src=\"" + Root + "/s.js\"></script>"
                     "<script>document.title='scripts ran'</script></head><body><p>remote things</p>"
                     "<img src=\"" + Root + "/img.png\"><div></div>"
                     "<iframe src=\"" + Root + "/frame.html\"></iframe></body></html>");
    S.Frame.Msg = M.Msg.get();
    std::int64_t Size = 0;
    ASSERT_TRUE(V.LoadContent(*M.Part("TEXT/HTML"), Size));
    ASSERT_TRUE(WaitFor([&] { return !B.LoadState; }));
    EXPECT_EQ(ShownText(B).find("remote things"), 0u);
    EXPECT_NE(B.title(), QStringLiteral("scripts ran")) << "the page's scripts are off";
  }

  // The entire-text view loads the item's address and follows its links;
  // its fonts stay off.
  TViewerSetUp S;
  TMsgRssEntireTextViewer V(&S.Frame);
  int Finished = 0;
  V.OnLoadFinished = [&] { ++Finished; };
  TWinWebBrowser &B = S.Browser(V);
  TAttachRssEntireText Item;
  Item.SetWStr(3080, Utf8ToUtf16(Root + "/rss.html"));
  std::int64_t Size = 0;
  ASSERT_TRUE(V.LoadContent(Item, Size));
  // Navigate leaves LoadState alone, so the end of the load is taken from OnLoadFinished.
  ASSERT_TRUE(WaitFor([&] { return Finished > 0; }));
  EXPECT_EQ(ShownText(B).find("entire text"), 0u);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(Log).find("/seen.png") != std::string::npos; }))
      << "the server logs what the entire-text view loads";
  ClickAt(B, QPoint(50, 80));
  EXPECT_TRUE(WaitFor([&] { return B.url().path() == QStringLiteral("/second.html"); }, 10000));
  // With local browsing not enforced, AcceptNavigation returns true before it gets to PostClick,
  // so the frame hears nothing of the click.
  EXPECT_TRUE(S.Frame.Opened.empty());

  const std::string Seen = ReadFile(Log);
  EXPECT_NE(Seen.find("GET /rss.html"), std::string::npos);
  EXPECT_NE(Seen.find("GET /second.html"), std::string::npos);
  // The slash keeps "/font.woff" from matching inside "rssfont.woff", which has its own entry:
  // AllowRequest refuses fonts even where http is allowed.
  for (const char *Never : {"img.png", "s.js", "style.css", "frame.html", "bg.png", "/font.woff", "rssfont.woff"})
    EXPECT_EQ(Seen.find(Never), std::string::npos) << Never << " reached the server:\n" << Seen;
}

// Run on its own Xvfb screen by the test below.
TEST(WebBrowserScreenshot, DISABLED_ShowAndGrab) {
  PELLAM_NEED_ENGINE();
  const char *Dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(Dir, nullptr);
  TParsedMessage Pictures(ViewerFixture("related-pictures.eml"));
  TShownMessage Shown(Pictures.Msg.get());
  TMsgListPane Pane(0);
  Pane.SetVFrame(&Shown);
  QWidget Window;
  // Without a frame and placed at 0, 0, the window's content lies exactly under the 400 by 300
  // area grabbed from the screen below.
  Window.setWindowFlag(Qt::FramelessWindowHint);
  Window.setGeometry(0, 0, 400, 300);
  auto *Panel = new TQtViewPanel(&Window);
  Panel->setGeometry(0, 0, 400, 300);
  TRecordingFrame Frame;
  Frame.Panel = Panel;
  TMsgWinHTMLViewer V(&Frame);
  Frame.Msg = Pictures.Msg.get();
  V.Activate(Frame.ViewPanel());
  auto *B = dynamic_cast<TWinWebBrowser *>(V.Control());
  ASSERT_NE(B, nullptr);
  B->SetVisible(true);
  Window.show();
  std::int64_t Size = 0;
  ASSERT_TRUE(V.LoadContent(*Pictures.Part("TEXT/HTML"), Size));
  ASSERT_TRUE(WaitFor([&] { return !B->LoadState; }));
  ASSERT_TRUE(WaitFor([&] { return Eval(*B, QStringLiteral("document.images[0].complete")).toBool(); }));
  // A loaded picture is not yet a painted one; the extra time lets the engine's output reach the
  // screen.
  PumpQtEvents(500);
  // Window id 0 means the whole screen, so the shot holds what was really displayed, not a
  // separate rendering of the widget.
  const QImage Shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 400, 300).toImage();
  ASSERT_TRUE(Shot.save(QString::fromLocal8Bit(Dir) + QStringLiteral("/shot.png"), "PNG"));
  Pane.SetVFrame(nullptr);
}

TEST(WebBrowserScreenshot, AnHtmlPartWithItsCidPictures) {
  PELLAM_NEED_ENGINE();
  PELLAM_NEED_XVFB();
  TTempDir Dir("webview-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("WebBrowserScreenshot.DISABLED_ShowAndGrab", Dir.Path(), 640, 480));
  const QImage Shot(QString::fromStdString(Dir / "shot.png"));
  ASSERT_EQ(Shot.size(), QSize(400, 300));
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/browser_html_view.png"), "PNG");
  // The fixture's two pictures (40 x 20 red, 24 x 30 blue) are on the screen whole.
  int Red = 0, Blue = 0;
  // Exact colours are counted over the whole shot: 40 * 20 = 800 red and 24 * 30 = 720 blue. A
  // scaled, clipped or blended picture would give other counts.
  for (int y = 0; y < Shot.height(); ++y)
    for (int x = 0; x < Shot.width(); ++x) {
      const QColor P = Shot.pixelColor(x, y);
      Red += P == QColor(200, 40, 40);
      Blue += P == QColor(40, 120, 200);
    }
  EXPECT_EQ(Red, 40 * 20);
  EXPECT_EQ(Blue, 24 * 30);
}

namespace {

// A frame whose view panel is a real one.
class TPanelControls : public TRecordedFrameControls {
public:
  TPanelControls() {
    Panel.resize(400, 300);
    Panel.show();
  }
  // MakeBrowser returns nullptr for a parent that is not a QWidget, so a real panel is needed to
  // get a browser control at all.
  TViewParent *ViewPanel() override { return &Panel; }
  TQtViewPanel Panel;
};

// The tests of a process share ViewSections(), so the HTML viewer setting is saved here and put
// back even after a failed test.
class WebBrowserInTheFrame : public ConfigItemsTest {
protected:
  void SetUp() override {
    ConfigItemsTest::SetUp();
    SetMainThread();
    fSavedOwnHtml = ViewSections().Viewer.UsePellamHtmlViewer;
  }
  void TearDown() override {
    ViewSections().Viewer.UsePellamHtmlViewer = fSavedOwnHtml;
    ConfigItemsTest::TearDown();
  }
  bool fSavedOwnHtml = true;
};

}  // namespace

TEST_F(WebBrowserInTheFrame, AnHtmlPartOpensInTheViewTheSettingChooses) {
  PELLAM_NEED_ENGINE();
  for (bool Own : {true, false}) {
    SCOPED_TRACE(Own);
    ViewSections().Viewer.UsePellamHtmlViewer = Own;
    TPanelControls Controls;
    TMsgViewFrame Frame(Controls);
    Frame.Setup(false, 0, nullptr);
    TParsedMessages Messages;
    Frame.LoadMessage(Messages.Load("From: a@example.org\r\nContent-Type: text/html\r\n\r\n<p>hello there</p>"));
    TMsgPartViewer *V = Frame.CurrentViewer();
    ASSERT_NE(V, nullptr);
    EXPECT_STREQ(V->ClassName(), Own ? "TMsgHTMLViewer" : "TMsgWinHTMLViewer");
    if (Own) continue;
    auto *B = dynamic_cast<TWinWebBrowser *>(static_cast<TMsgWinHTMLViewer *>(V)->Control());
    ASSERT_NE(B, nullptr);
    EXPECT_TRUE(B->isVisible());
    ASSERT_TRUE(WaitFor([&] { return !B->LoadState; }));
    EXPECT_EQ(ShownText(*B), "hello there");
    Frame.LoadMessage(nullptr);
  }
}

TEST_F(WebBrowserInTheFrame, AnRssItemsEntireTextTabShowsItsProgressUntilThePageHasLoaded) {
  PELLAM_NEED_ENGINE();
  PELLAM_NEED_NGINX();
  TScriptedPeer Nginx("nginx.sh", {});
  ASSERT_TRUE(Nginx.Started);
  const std::string Root = "http://127.0.0.1:" + std::to_string(Nginx.PortOf("PORT"));
  std::ofstream(Nginx.File("www/item.html")) << "<p>the whole story</p>";

  TUser Feed;
  Feed.AfterConstruction();
  Feed.SetName(u"feed");
  Feed.SetProtocolType(uptRSS);
  TPanelControls Controls;
  TMsgViewFrame Frame(Controls);
  Frame.Setup(false, 0, nullptr);
  TParsedMessages Messages;
  TMsgContent *C = Messages.Load("From: feed@example.org\r\nContent-Type: text/html\r\n\r\n<p>summary</p>");
  C->User = &Feed;
  C->SetAStr(118, "https://example.org/feed");
  // The address stored under 120 is what the entire-text tab loads: item.html on the test server,
  // whose text is checked at the end.
  C->SetWStr(120, Utf8ToUtf16(Root + "/item.html"));
  Frame.LoadMessage(C);
  // An RSS item's HTML goes to the browser-hosted view whatever the setting.
  ASSERT_NE(Frame.CurrentViewer(), nullptr);
  EXPECT_STREQ(Frame.CurrentViewer()->ClassName(), "TMsgWinHTMLViewer");
  // The tab's index is the part's place in ViewableParts. It is found by the part's type, and -1
  // stays when there is none.
  int Tab = -1;
  for (std::size_t i = 0; i < Frame.ViewableParts().size(); ++i)
    if (dynamic_cast<TAttachRssEntireText *>(Frame.ViewableParts()[i].Part)) Tab = static_cast<int>(i);
  ASSERT_GE(Tab, 0);
  Controls.Tabs().SetTabIndex(Tab);
  ASSERT_NE(Frame.CurrentViewer(), nullptr);
  EXPECT_STREQ(Frame.CurrentViewer()->ClassName(), "TMsgRssEntireTextViewer");
  // While the page loads, the timer runs and the tab shows image 0; afterwards the timer is gone
  // and the image is -1.
  EXPECT_EQ(Controls.Timers.count(vf_timer::Rss), 1u);
  EXPECT_EQ(Controls.Tabs().Tabs[Tab].ImageIndex, 0);
  ASSERT_TRUE(WaitFor([&] { return Controls.Timers.count(vf_timer::Rss) == 0; }));
  EXPECT_EQ(Controls.Tabs().Tabs[Tab].ImageIndex, -1);
  auto *B = dynamic_cast<TWinWebBrowser *>(static_cast<TMsgWinHTMLViewer *>(Frame.CurrentViewer())->Control());
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(ShownText(*B), "the whole story");
  // Messages is declared after Frame and so is destroyed first; the frame lets go of the message
  // while it still exists.
  Frame.LoadMessage(nullptr);
}
