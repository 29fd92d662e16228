// The "RSS Feed Folder" dialog offscreen, testing its URLs against nginx:
// the clipboard's URL, the scheme put in front of a typed one, the name and
// the coloured text a test leaves, the name checks of OK, where a new feed
// folder goes, and that Escape cannot close the dialog while a test runs.

#include "connectors/ui/rss_feed_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "connectors/rss/rss_test_support.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "tests/support/peer_server.h"
#include "tests/support/recording_boxes.h"

namespace {

bool HaveNginx() { return peer_tool::HaveTool("nginx") || access("/usr/sbin/nginx", X_OK) == 0; }

// Runs the Qt loop until the dialog's test has ended (at most 20 s).
bool WaitForTest(TRssFeedEditor &D) {
  // The tester's changes of the form are carried to the main thread, so the Qt loop has to turn
  // here for Testing() to become false. A blocking sleep would only run out the 20 s.
  QElapsedTimer t;
  t.start();
  while (D.Testing() && t.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(5);
  }
  // One more pass delivers what was still posted when Testing() changed.
  QCoreApplication::processEvents();
  return !D.Testing();
}

// A feed account in a real folder store, and nginx serving one feed.
class RssFeedEditorTest : public rss_test::RssStoreTest {
protected:
  // One server serves the whole suite. Without nginx the pointer stays null, and the tests that
  // use only the folder store still run.
  static void SetUpTestSuite() {
    if (!HaveNginx()) return;
    fNginx = new TPeerServer("nginx.sh", {});
    // The copy becomes /news.xml on the server; this overload throws when the file can't be
    // copied, so a missing feed shows up here and not as a failed download.
    std::filesystem::copy_file(std::string(PELLAM_SOURCE_DIR) + "/testdata/feeds/rss20_atomns.xml",
                               fNginx->File("www/news.xml"));
  }
  static void TearDownTestSuite() {
    delete fNginx;
    fNginx = nullptr;
  }
  void SetUp() override {
    RssStoreTest::SetUp();
    // Warnings are collected in Texts instead of opening a modal box that nobody would answer.
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
    U = Account("Feeds");
    // A new-feed dialog tests an http URL it finds on the clipboard, so text left by an earlier
    // test would start a download nobody asked for.
    QApplication::clipboard()->clear();
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    RssStoreTest::TearDown();
  }
  void NeedNginx() {
    if (!fNginx) {
      if (std::getenv("CI")) FAIL() << "nginx is not installed (scripts/install-deps.sh)";
      GTEST_SKIP() << "nginx is not installed";
    }
  }
  static std::string Base() { return "127.0.0.1:" + std::to_string(fNginx->PortOf("PORT")); }
  TRssMailFolder *Feed(TMailFolder *Parent, const std::u16string &Name) {
    return RssStoreTest::Feed(Parent, Name, u"http://example.org/" + Name);
  }

  static TPeerServer *fNginx;
  TUser *U = nullptr;
  std::shared_ptr<TRecordingBoxes> Boxes;
};
TPeerServer *RssFeedEditorTest::fNginx = nullptr;

TEST_F(RssFeedEditorTest, AnHttpUrlOnTheClipboardIsTestedAtOnceAndAnHttpsOneIsLeft) {
  NeedNginx();
  const QString url = QString::fromStdString("HTTP://" + Base() + "/news.xml");
  // In the first case only the clipboard's first line may reach the field, and the upper-case
  // scheme must be recognised and kept as written. In the second the https URL leaves the field
  // empty.
  struct TCase {
    QString Clipboard, Field;
  } cases[] = {
      {url + QStringLiteral("\r\nsecond line"), url},
      {QString::fromStdString("  https://" + Base() + "/news.xml"), QString()},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Clipboard.toStdString());
    QApplication::clipboard()->setText(c.Clipboard);
    TRssFeedEditor D(U->Folders, nullptr);
    D.AfterConstruction();
    D.show();
    // Checked before the loop is turned again: the field must be filled and the test running by
    // the time show() returns.
    EXPECT_EQ(D.edFeedUrl->text(), c.Field);
    EXPECT_EQ(D.Testing(), !c.Field.isEmpty());
    // For the https case no test was started, so this returns at once.
    ASSERT_TRUE(WaitForTest(D));
    if (c.Field.isEmpty()) {
      EXPECT_EQ(D.lbTestProgress->text(), QStringLiteral("Click \"Test\" to verify feed URL"));
      EXPECT_TRUE(D.edName->text().isEmpty());
      continue;
    }
    EXPECT_EQ(D.lbTestProgress->text(), QStringLiteral("Feed URL was successfully tested"));
    EXPECT_EQ(D.ProgressColor(), QColor(0, 128, 0));
    EXPECT_EQ(D.edName->text(), QStringLiteral("Example News"));
    EXPECT_TRUE(D.btOK->isDefault());
    EXPECT_TRUE(D.btOK->isEnabled() && D.btTest->isEnabled() && D.btCancel->isEnabled());
  }
}

TEST_F(RssFeedEditorTest, ATestPutsTheSchemeInFrontAndKeepsATypedNameOrShowsTheErrorInRed) {
  NeedNginx();
  // The first case has blanks around a bare address: they go, the scheme is added and the empty
  // name is filled from the feed. The second has a typed name, which wins over the feed's own. The
  // third asks for a page the server lacks, so the name stays empty.
  struct TCase {
    std::string Typed;
    QString Name;        // typed before the test
    QString Url, After;  // the URL field and the name after the test
    bool Ok;
  } cases[] = {
      {"  " + Base() + "/news.xml ", QString(), QString::fromStdString("http://" + Base() + "/news.xml"),
       QStringLiteral("Example News"), true},
      {"http://" + Base() + "/news.xml", QStringLiteral("Mine"), QString::fromStdString("http://" + Base() + "/news.xml"),
       QStringLiteral("Mine"), true},
      {"http://" + Base() + "/missing.xml", QString(), QString::fromStdString("http://" + Base() + "/missing.xml"),
       QString(), false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Typed);
    TRssFeedEditor D(U->Folders, nullptr);
    D.AfterConstruction();
    D.show();
    // SetUp emptied the clipboard, so the dialog opened idle and the fields can be set by hand.
    D.edFeedUrl->setText(QString::fromStdString(c.Typed));
    D.edName->setText(c.Name);
    QTest::mouseClick(D.btTest, Qt::LeftButton);
    // The corrected URL and the disabled OK button are expected straight after the click, while
    // the download is still under way.
    EXPECT_EQ(D.edFeedUrl->text(), c.Url);
    EXPECT_FALSE(D.btOK->isEnabled());
    ASSERT_TRUE(WaitForTest(D));
    EXPECT_EQ(D.edName->text(), c.After);
    if (c.Ok) {
      EXPECT_EQ(D.ProgressColor(), QColor(0, 128, 0));
    } else {
      EXPECT_EQ(D.ProgressColor(), QColor(255, 0, 0));
      // The user text of the error, then its details (nginx's 404 page is no feed).
      const QStringList lines = D.lbTestProgress->text().split(QLatin1Char('\n'));
      ASSERT_EQ(lines.size(), 2) << D.lbTestProgress->text().toStdString();
      // Which of the three errors comes depends on how far the parser gets with nginx's error
      // page, so each is accepted.
      EXPECT_TRUE(lines[0].startsWith(QStringLiteral("RSS parsing error")) ||
                  lines[0] == QStringLiteral("Invalid XML was received") ||
                  lines[0] == QStringLiteral("Unsupported RSS format"))
          << lines[0].toStdString();
      EXPECT_TRUE(lines[1].contains(QStringLiteral("404"))) << lines[1].toStdString();
      // A failed test doesn't forbid the feed: OK is available again.
      EXPECT_TRUE(D.btOK->isEnabled());
    }
  }
}

TEST_F(RssFeedEditorTest, OKRefusesAnEmptyNameAndASiblingsNameAndTakesTheFolderItsOwn) {
  TRssMailFolder *A = Feed(U->Folders, u"Alpha");
  Feed(U->Folders, u"Beta");
  // Blanks alone count as an empty name. "beta" clashes with the sibling "Beta", so case is
  // ignored, and the warning quotes the name as typed. "Alpha" is the edited folder itself and
  // must not clash with its own entry.
  struct TCase {
    const char16_t *Name;
    std::u16string Warning;  // empty: the dialog closes with OK
  } cases[] = {
      {u"  ", GetLngString(1833)},
      {u"beta", FormatW(GetLngString(45), {std::u16string(u"beta")})},
      {u"Alpha", u""},
      {u" Gamma ", u""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Name));
    // The parent is null for an existing feed, so the siblings for the name check must be found
    // through the folder.
    TRssFeedEditor D(nullptr, A);
    D.AfterConstruction();
    D.show();
    EXPECT_EQ(D.edName->text(), QStringLiteral("Alpha"));
    EXPECT_FALSE(D.Testing());
    // Emptied just before accept(), so that Texts holds only what this call reports.
    Boxes->Texts.clear();
    D.edName->setText(QString::fromStdU16String(c.Name));
    D.accept();
    if (c.Warning.empty()) {
      EXPECT_EQ(D.result(), QDialog::Accepted);
      EXPECT_TRUE(Boxes->Texts.empty());
    } else {
      EXPECT_NE(D.result(), QDialog::Accepted);
      EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{c.Warning});
      EXPECT_TRUE(D.isVisible());
    }
  }
}

TEST_F(RssFeedEditorTest, ANewFeedGoesBeforeTheTrashOfItsParentElseAtTheEnd) {
  TMailFolder *Group = NewStoredFolder(U, U->Folders, kAggregateFolderFlags, u"Group", -1);
  // With one feed already in the group the end is index 1, so an insertion at the front would be
  // noticed.
  Feed(Group, u"First");
  // The first half relies on this: if the Trash lay elsewhere, the new feed would go to the end
  // instead.
  ASSERT_EQ(U->Trash->Owner, U->Folders);
  // CreateRssFeedFolder blocks in the dialog's own event loop, so the answer is queued before the
  // call. The zero timer fires inside that loop and finds the form as the active modal widget. The
  // strings are captured by copy because the lambda's arguments are gone by then.
  auto answer = [](const QString &Url, const QString &Name, bool Enabled) {
    QTimer::singleShot(0, [=] {
      auto *D = qobject_cast<TRssFeedEditor *>(QApplication::activeModalWidget());
      ASSERT_NE(D, nullptr);
      D->edFeedUrl->setText(Url);
      D->edName->setText(Name);
      D->cbFeedEnabled->setChecked(Enabled);
      // OK is clicked without a test of the URL: a feed can be stored untested.
      QTest::mouseClick(D->btOK, Qt::LeftButton);
    });
  };
  answer(QStringLiteral("http://example.org/top"), QStringLiteral(" Top "), false);
  TRssMailFolder *Top = CreateRssFeedFolder(nullptr, U->Folders);
  ASSERT_NE(Top, nullptr);
  EXPECT_EQ(Top->GetSearchableName(), u"Top");
  EXPECT_EQ(Top->FeedUrl(), u"http://example.org/top");
  EXPECT_FALSE(Top->FeedEnabled());
  // Directly before the Trash: the feed's index is one less than the Trash's.
  EXPECT_EQ(U->Folders->FindSubfolder(Top) + 1, U->Folders->FindSubfolder(U->Trash));
  answer(QStringLiteral("http://example.org/inner"), QStringLiteral("Inner"), true);
  TRssMailFolder *Inner = CreateRssFeedFolder(nullptr, Group);
  ASSERT_NE(Inner, nullptr);
  EXPECT_EQ(Group->FindSubfolder(Inner), Group->Count() - 1);
  EXPECT_TRUE(Inner->FeedEnabled());
  // Stored: the account's store holds both with their URLs.
  EXPECT_EQ(dynamic_cast<TRssMailFolder *>(U->FolderDB->ItemByDwordID(Top->StoredID)), Top);
  // Cancel makes nothing.
  const int count = U->Folders->Count();
  // Queued ahead like the answers above, since the next call blocks until the dialog ends.
  QTimer::singleShot(0, [] {
    if (auto *D = qobject_cast<TRssFeedEditor *>(QApplication::activeModalWidget())) D->reject();
  });
  EXPECT_EQ(CreateRssFeedFolder(nullptr, U->Folders), nullptr);
  EXPECT_EQ(U->Folders->Count(), count);
}

TEST_F(RssFeedEditorTest, EditingAFeedWritesItsUrlNameAndStateBackAndCancelKeepsThem) {
  TRssMailFolder *F = Feed(U->Folders, u"Alpha");
  QTimer::singleShot(0, [] {
    auto *D = qobject_cast<TRssFeedEditor *>(QApplication::activeModalWidget());
    ASSERT_NE(D, nullptr);
    // An existing feed is not tested when the dialog opens; OK is the default button.
    EXPECT_FALSE(D->Testing());
    EXPECT_TRUE(D->btOK->isDefault());
    EXPECT_EQ(D->edFeedUrl->text(), QStringLiteral("http://example.org/Alpha"));
    EXPECT_TRUE(D->cbFeedEnabled->isChecked());
    D->edFeedUrl->setText(QStringLiteral("http://example.org/renamed"));
    D->edName->setText(QStringLiteral(" Renamed "));
    D->cbFeedEnabled->setChecked(false);
    QTest::mouseClick(D->btOK, Qt::LeftButton);
  });
  // The lambda above runs inside this call, so the folder can be checked as soon as it returns.
  ASSERT_TRUE(EditRssFeedFolder(nullptr, F));
  EXPECT_EQ(F->FeedUrl(), u"http://example.org/renamed");
  EXPECT_EQ(F->GetSearchableName(), u"Renamed");
  EXPECT_FALSE(F->FeedEnabled());
  QTimer::singleShot(0, [] {
    auto *D = qobject_cast<TRssFeedEditor *>(QApplication::activeModalWidget());
    ASSERT_NE(D, nullptr);
    // The name is changed before the cancel, so a dialog that wrote its fields back regardless
    // would be caught.
    D->edName->setText(QStringLiteral("Other"));
    D->reject();
  });
  EXPECT_FALSE(EditRssFeedFolder(nullptr, F));
  EXPECT_EQ(F->GetSearchableName(), u"Renamed");
}

TEST_F(RssFeedEditorTest, EscapeAndTheCloseBoxDoNothingWhileATestRuns) {
  // A server that takes the connection and never answers keeps the test running.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  // The port stays zero, so bind() picks a free one; getsockname() reads it back for the URL.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  // The kernel completes connections to a listening socket even though accept() is never called,
  // so the tester connects and then waits for a reply that doesn't come.
  ASSERT_EQ(listen(s, 4), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr *>(&a), &len), 0);
  {
    // The inner scope destroys the form before the socket is closed, so the form itself has to end
    // the running test and can't rely on a dropped connection.
    TRssFeedEditor D(U->Folders, nullptr);
    D.AfterConstruction();
    D.show();
    D.edFeedUrl->setText(QStringLiteral("127.0.0.1:%1/silent.xml").arg(ntohs(a.sin_port)));
    D.btTestClick();
    QTest::qWait(50);
    // Everything below means something only if the test is still running at this point.
    ASSERT_TRUE(D.Testing());
    QTest::keyClick(&D, Qt::Key_Escape);
    // Escape and the close box reach the form by different events, so both are tried.
    D.close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(D.isVisible());
    EXPECT_FALSE(D.btCancel->isEnabled());
    // Going away (the program ends), the form stops the test and waits for it.
  }
  close(s);
}

}  // namespace
