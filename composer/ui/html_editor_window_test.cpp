// The HTML editor in the message editor window: a draft written in it is
// stored with an HTML part beside its plain-text alternative.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>

#include <chrono>

#include "composer/header_fields.h"
#include "composer/msg_send.h"
#include "composer/ui/html_editor.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_editor_send.h"
#include "composer/ui/msg_fill.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "model/account.h"
#include "model/attachment_storage.h"
#include "model/attachments.h"
#include "composer/edit_content.h"
#include "msgformat/new_header_maker.h"

namespace {

// The hooks are shared by the whole process: SetUp fills them so that an editor window gets an
// HTML body and can store its message, and TearDown puts default ones back for the tests that
// follow.
class HtmlEditorWindowTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    MsgEditorStoreHooks().ComposeAndStoreMessage = ComposeAndStoreMessage;
    MsgEditorFillHooks().CreateBodyEditor = CreateHtmlBodyEditor;
    HeaderMakerServices().MakeMessageID = [](TObject *) { return std::string("<m1@example.test>"); };
    fUser = NewUser(u"Sender");
    fUser->Outbox = NewTreeFolder(fUser, u"Outbox");
  }
  void TearDown() override {
    // Windows still open go first, while the hooks they may call are in place.
    for (TMsgEditor *e : TMsgEditor::OpenEditorList()) delete e;
    HeaderMakerServices() = THeaderMakerServices();
    MsgEditorStoreHooks() = TMsgEditorStoreHooks();
    MsgEditorFillHooks() = TMsgEditorFillHooks();
    MsgActionsBaseTest::TearDown();
  }
  static bool WaitFor(const std::function<bool()> &Done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Done() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      // processEvents does not deliver DeferredDelete events, so a window closed with deleteLater
      // would stay alive and a wait for its end would run into the five seconds.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return Done();
  }
  TUser *fUser = nullptr;
};

}  // namespace

TEST_F(HtmlEditorWindowTest, ADraftInTheHtmlEditorCarriesAnHtmlPart) {
  // The QPointer turns null when the window is destroyed, which is how the test below sees that
  // storing has finished.
  QPointer<TMsgEditor> e = CreateMsgEditorWindow(nullptr, fUser, cemNewMessage, u"");
  e->Show();
  e->Header().SetField(u"From", u"Tim <tim@example.test>");
  e->Header().SetField(u"To", u"r1@example.test");
  e->Header().SetField(u"Subject", u"Styled");
  e->ChangeEditorType(2);
  ASSERT_EQ(e->EditorKind(), 2);
  auto *html = dynamic_cast<THTMLEditCtl *>(&e->Body());
  ASSERT_NE(html, nullptr);
  html->SetTextW(u"Hello ", false);
  // Position 6 is behind "Hello " with its blank, so the bold run starts at "world".
  html->SetCarretPos(6);
  html->ProcessCommand(ecmFontBold);
  html->InsertTextW(u"world");
  e->SaveStore(true, true);
  // From here on e and html no longer point to live objects; the rest reads the stored message
  // only.
  ASSERT_TRUE(WaitFor([&] { return e.isNull(); }));
  const auto stored = Payloads(fUser->Outbox);
  ASSERT_EQ(stored.size(), 1u);
  const std::string &m = stored[0];
  EXPECT_NE(m.find("Content-Type: multipart/alternative;"), std::string::npos) << m;
  const std::size_t plain = m.find("Content-Type: text/plain"), htmlAt = m.find("Content-Type: text/html");
  ASSERT_NE(plain, std::string::npos) << m;
  ASSERT_NE(htmlAt, std::string::npos) << m;
  EXPECT_LT(plain, htmlAt);
  // The HTML has a tag between the two words, so this text can be found in the plain part alone;
  // each search starts at its part's header.
  EXPECT_NE(m.find("Hello world", plain), std::string::npos);
  EXPECT_NE(m.find("Hello <b>world</b>", htmlAt), std::string::npos) << m;
}

TEST_F(HtmlEditorWindowTest, ACidPictureOfTheWindowsPartsShowsAndStaysAReference) {
  QPointer<TMsgEditor> e = CreateMsgEditorWindow(nullptr, fUser, cemNewMessage, u"");
  e->Show();
  QImage img(6, 4, QImage::Format_RGB32);
  img.fill(Qt::blue);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  auto a = std::make_unique<TAttachRawStream>(new TMemoryStream(png.toStdString()), true);
  a->SetBasicsW(u"blue.png", u"image/png", dteBase64);
  // Set without angle brackets; the save compares identifiers with brackets removed, so either
  // form matches the cid: address.
  a->SetCID(u"blue@example.test");
  std::vector<std::unique_ptr<TAttach>> parts;
  parts.push_back(std::move(a));
  e->AddAttachments(std::move(parts));
  e->ChangeEditorType(3);
  auto *html = dynamic_cast<THTMLEditCtl *>(&e->Body());
  ASSERT_NE(html, nullptr);
  html->SetTextW(u"<html><body>see <img src=\"cid:blue@example.test\"></body></html>", true);
  // The lookup uses the same address as the img element. A picture not found would give a null
  // image of size 0 x 0, and 6 x 4 also shows that the sides are not swapped.
  const QImage shown = html->Doc().Document()->resource(QTextDocument::ImageResource,
                                                        QUrl(QStringLiteral("cid:blue@example.test"))).value<QImage>();
  EXPECT_EQ(shown.size(), QSize(6, 4));
  // The picture is an attachment already: the HTML refers to it and gets no part of its own.
  TEditContent c;
  html->GetContent(c);
  EXPECT_TRUE(c.AddOns.empty());
  EXPECT_NE(c.Text.at(0)->fDataStream.DataString().find("cid:blue@example.test"), std::string::npos);
}
