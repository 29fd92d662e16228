// Pictures of the HTML editor as message parts: one part per distinct
// picture, "cid:" references, re-encoded scaled pictures, attached-file
// references, the background picture, the plain alternative, the hand-over
// to another editor and a composed message read back by the message model.

#include "composer/ui/html_pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <map>

#include "composer/edit_content.h"
#include "composer/msg_compose.h"
#include "composer/ui/html_editor.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "msgformat/charset_registry.h"
#include "msgformat/new_header_maker.h"
#include "msgformat/part_items.h"
#include "platform/utf.h"

namespace {

// Chosen stays null unless a test sets it to make the editor encode in one given charset.
class TFakeHost : public TEditCtlHost {
public:
  std::u16string HeaderGridText() override { return u"To: a@example.org"; }
  TAbstractXLAT *ChosenCharset() override { return Chosen; }
  std::u16string NowText(bool) override { return u"now"; }
  TAbstractXLAT *Chosen = nullptr;
};

// A single colour without alpha. The bytes differ as soon as size or colour does, which the tests
// use to tell pictures apart.
std::string PngBytes(int W, int H, QRgb Color) {
  QImage img(W, H, QImage::Format_RGB32);
  img.fill(Color);
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return b.toStdString();
}

std::string PartText(TEditContentPart &P) { return P.fDataStream.DataString(); }

// Every "cid:" address of the HTML, in order.
std::vector<std::string> Cids(const std::string &Html) {
  std::vector<std::string> out;
  // The address ends at a quote or a closing parenthesis, so both src="cid:..." and url(cid:...)
  // forms are read. Repeated addresses stay in the list, which lets a test compare them.
  static const QRegularExpression re(QStringLiteral("cid:([^\")]+)"));
  auto it = re.globalMatch(QString::fromStdString(Html));
  while (it.hasNext()) out.push_back(it.next().captured(1).toStdString());
  return out;
}

class HtmlPictures : public ::testing::Test {
protected:
  // The file is closed when f goes out of scope, so the bytes are written out before a caller
  // hands the returned path to the editor. The temporary directory removes it with the fixture.
  std::u16string File(const QString &Name, const std::string &Bytes) {
    const QString p = Dir.filePath(Name);
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(Bytes.data(), static_cast<qint64>(Bytes.size()));
    return p.toStdU16String();
  }
  TFakeHost H;
  QWidget Panel;
  THTMLEditCtl E{&H, &Panel};
  QTemporaryDir Dir;
};

}  // namespace

TEST_F(HtmlPictures, ContentIdentifiersFollowTheirPattern) {
  const QString id = QString::fromStdU16String(NewHtmlContentId(0x0123456789ABCDEFULL));
  // The low half 89ABCDEF comes first, then 01234567 with its leading zero kept.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^89abcdef\\.01234567\\.[0-9a-f]{8}\\.[0-9a-f]{8}_csseditor$"))
                  .match(id)
                  .hasMatch())
      << id.toStdString();
  EXPECT_NE(NewHtmlContentId(1), NewHtmlContentId(1));
}

TEST_F(HtmlPictures, APictureInsertedTwiceIsOnePartWithTwoReferences) {
  const std::string png = PngBytes(10, 8, qRgb(255, 0, 0));
  const std::u16string f = File(QStringLiteral("red.png"), png);
  E.SetTextW(u"a", false);
  ASSERT_TRUE(E.InsertPicture(f));
  E.InsertTextW(u" b ");
  ASSERT_TRUE(E.InsertPicture(f));
  // The list finds equal bytes again, so the second insertion adds no entry.
  EXPECT_EQ(E.Known.Count(), 1);
  EXPECT_TRUE(E.HaveFileForSave(f));
  TEditContent c;
  E.GetContent(c);
  ASSERT_EQ(c.Text.size(), 1u);
  EXPECT_EQ(c.Text[0]->GetWStr(ecpContentType), u"text/html");
  ASSERT_EQ(c.AddOns.size(), 1u);
  TEditContentPart &pic = *c.AddOns[0];
  // Shown at its own size, the picture goes out with its original PNG bytes instead of a new JPEG,
  // under the file name without its directory.
  EXPECT_EQ(PartText(pic), png) << "the bytes as they came";
  EXPECT_EQ(pic.GetWStr(ecpFileName), u"red.png");
  EXPECT_EQ(pic.GetWStr(ecpContentType), u"image/png");
  EXPECT_EQ(pic.GetInt(ecpEncoding), 0x6E7F0E65);
  const std::vector<std::string> refs = Cids(PartText(*c.Text[0]));
  ASSERT_EQ(refs.size(), 2u) << PartText(*c.Text[0]);
  // Both items have equal bytes, so the save gave the second the identifier of the first.
  EXPECT_EQ(refs[0], refs[1]);
  EXPECT_EQ(Utf16ToUtf8(pic.GetWStr(ecpContentID)), "<" + refs[0] + ">");
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(\\.[0-9a-f]{8}){3}_csseditor$"))
                  .match(QString::fromStdString(refs[0]))
                  .hasMatch());
}

TEST_F(HtmlPictures, AScaledPictureGoesOutAsAJpegOfItsShownSize) {
  const std::u16string f = File(QStringLiteral("blue.png"), PngBytes(20, 10, qRgb(0, 0, 255)));
  E.SetTextW(u"", false);
  ASSERT_TRUE(E.InsertPicture(f));
  ASSERT_TRUE(E.InsertPicture(f));
  // The first shown at 40 x 20, the second at 10 x 5.
  int n = 0;
  for (QTextBlock b = E.Doc().Document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat()) {
        QTextCursor c(E.Doc().Document());
        c.setPosition(it.fragment().position());
        // A picture is one character in the document, so selecting from its position to the next
        // covers just that picture.
        c.setPosition(it.fragment().position() + 1, QTextCursor::KeepAnchor);
        QTextImageFormat im = it.fragment().charFormat().toImageFormat();
        // Both sizes differ from the picture's own 20 x 10, so the save drops the original bytes
        // and encodes each anew.
        im.setWidth(n == 0 ? 40 : 10);
        im.setHeight(n == 0 ? 20 : 5);
        c.setCharFormat(im);
        ++n;
      }
  ASSERT_EQ(n, 2);
  TEditContent c;
  E.GetContent(c);
  // One file, yet two parts: the two JPEGs differ in size and so in bytes. Each takes the next
  // free int_ number.
  ASSERT_EQ(c.AddOns.size(), 2u);
  EXPECT_EQ(c.AddOns[0]->GetWStr(ecpFileName), u"int_1.jpg");
  EXPECT_EQ(c.AddOns[1]->GetWStr(ecpFileName), u"int_2.jpg");
  EXPECT_EQ(c.AddOns[0]->GetWStr(ecpContentType), u"image/jpeg");
  const QImage shown = DecodePictureBytes(PartText(*c.AddOns[0]));
  EXPECT_EQ(shown.size(), QSize(40, 20));
  EXPECT_EQ(DecodePictureBytes(PartText(*c.AddOns[1])).size(), QSize(10, 5));
  // The middle of the 40 x 20 picture. JPEG is lossy, so the test asks for a strong blue instead
  // of exactly 255.
  EXPECT_EQ(QColor(shown.pixel(20, 10)).blue() > 200, true);
}

TEST_F(HtmlPictures, AReferenceToAnAttachedFileIsWrittenWithoutAPart) {
  E.SetTextW(u"", false);
  QTextCursor cur(E.Doc().Document());
  QImage img(4, 4, QImage::Format_RGB32);
  img.fill(Qt::green);
  E.Doc().AddPicture(cur, QStringLiteral("cid:att1@example.test"), img);
  // The identifier carries angle brackets and the picture's name does not; the save strips them
  // before it compares "cid:" plus the identifier with the name.
  E.OnAttachedContentIds = [] { return std::vector<std::u16string>{u"<att1@example.test>"}; };
  TEditContent c;
  E.GetContent(c);
  EXPECT_TRUE(c.AddOns.empty());
  EXPECT_NE(PartText(*c.Text[0]).find("src=\"cid:att1@example.test\""), std::string::npos) << PartText(*c.Text[0]);
  // Not attached: the same picture is re-encoded from what is shown, and a
  // name that is a local file is never read.
  E.OnAttachedContentIds = nullptr;
  TEditContent d;
  E.GetContent(d);
  // The name now matches neither an attached identifier nor a known picture, so the unchanged
  // document yields a part.
  ASSERT_EQ(d.AddOns.size(), 1u);
  EXPECT_EQ(d.AddOns[0]->GetWStr(ecpFileName), u"int_1.jpg");
}

TEST_F(HtmlPictures, ALocalFileNamedByTheDocumentIsNotSent) {
  const std::string secret = PngBytes(3, 3, qRgb(1, 2, 3));
  const std::u16string f = File(QStringLiteral("secret.png"), secret);
  E.SetTextW(u"", false);
  QTextCursor cur(E.Doc().Document());
  // The picture is put into the document under a path, without InsertPicture, so the path is no
  // known code and the original bytes are not on record.
  E.Doc().AddPicture(cur, QString::fromStdU16String(f), DecodePictureBytes(secret));
  TEditContent c;
  E.GetContent(c);
  ASSERT_EQ(c.AddOns.size(), 1u);
  // The part is a JPEG of the displayed pixels and carries neither the bytes nor the name of the
  // file.
  EXPECT_NE(PartText(*c.AddOns[0]), secret);
  EXPECT_EQ(c.AddOns[0]->GetWStr(ecpFileName), u"int_1.jpg");
}

TEST_F(HtmlPictures, OnlyABackgroundPictureGivesOneRelatedPart) {
  const std::string png = PngBytes(6, 6, qRgb(200, 200, 0));
  E.SetTextW(u"text", false);
  E.SetBackgroundPicture(u"bk.png", png, true);
  TEditContent c;
  E.GetContent(c);
  // The text has no picture item; the one part comes from the background and keeps its bytes and
  // name.
  ASSERT_EQ(c.AddOns.size(), 1u);
  EXPECT_EQ(PartText(*c.AddOns[0]), png);
  EXPECT_EQ(c.AddOns[0]->GetWStr(ecpFileName), u"bk.png");
  const std::vector<std::string> refs = Cids(PartText(*c.Text[0]));
  ASSERT_EQ(refs.size(), 1u) << PartText(*c.Text[0]);
  EXPECT_EQ(Utf16ToUtf8(c.AddOns[0]->GetWStr(ecpContentID)), "<" + refs[0] + ">");
}

TEST_F(HtmlPictures, ThePlainEditorGivesPlainTextThenHtml) {
  THTMLPlainEditCtl P{&H, &Panel};
  P.SetTextW(u"hello", false);
  TEditContent c;
  P.GetContent(c);
  ASSERT_EQ(c.Text.size(), 2u);
  EXPECT_TRUE(c.Text[0]->IsPlain());
  EXPECT_EQ(PartText(*c.Text[0]), "hello");
  EXPECT_EQ(c.Text[1]->GetWStr(ecpContentType), u"text/html");
}

TEST_F(HtmlPictures, TextOutsideAChosenSingleByteTableFailsNamingTheRecommendedCharset) {
  H.Chosen = GetXlatByName("iso-8859-1");
  ASSERT_NE(H.Chosen, nullptr);
  const std::u16string f = File(QStringLiteral("p.png"), PngBytes(2, 2, qRgb(9, 9, 9)));
  // Three Cyrillic letters, which ISO-8859-1 has no codes for. The picture is inserted so that the
  // failed save has a related part to take back.
  E.SetTextW(u"\u0416\u0443\u043a", false);
  ASSERT_TRUE(E.InsertPicture(f));
  TEditContent c;
  try {
    E.GetContent(c);
    FAIL() << "no error";
  } catch (const ECannotEncodeEx &e) {
    EXPECT_FALSE(e.RecommendedCharset.empty());
    const std::u16string m = e.Message();
    EXPECT_NE(m.find(u"Please use \"" + Utf8ToUtf16(e.RecommendedCharset) + u"\""), std::u16string::npos);
    EXPECT_NE(m.find(H.Chosen->DisplayName()), std::u16string::npos);
  }
  // The content object was empty before the call and is empty after it, so no half-written message
  // is left behind.
  EXPECT_TRUE(c.Text.empty());
  EXPECT_TRUE(c.AddOns.empty()) << "the pictures of the failed save are taken out again";
}

TEST_F(HtmlPictures, SwitchingBetweenHtmlEditorsKeepsThePictures) {
  const std::string png = PngBytes(5, 7, qRgb(0, 200, 0));
  E.SetTextW(u"x", false);
  ASSERT_TRUE(E.InsertPicture(File(QStringLiteral("g.png"), png)));
  THTMLEditCtl other{&H, &Panel};
  other.Assign(E);
  ASSERT_EQ(other.Known.Count(), 1);
  // Assign carries over the name and bytes of the list, not just the displayed image; otherwise
  // the part below would be a JPEG named int_1.jpg.
  EXPECT_EQ(other.Known.ImgLoadFromPellamName[0], u"g.png");
  EXPECT_EQ(other.Known.ImgLoadFromPellamStream[0]->DataString(), png);
  TEditContent c;
  other.GetContent(c);
  ASSERT_EQ(c.AddOns.size(), 1u);
  EXPECT_EQ(PartText(*c.AddOns[0]), png);
  EXPECT_EQ(c.AddOns[0]->GetWStr(ecpFileName), u"g.png");
}

TEST_F(HtmlPictures, AnUndecodableFileIsNotInserted) {
  E.SetTextW(u"", false);
  // One file holds no picture and the other does not exist. Both are refused and neither leaves an
  // entry in the list.
  EXPECT_FALSE(E.InsertPicture(File(QStringLiteral("bad.png"), "not a picture")));
  EXPECT_FALSE(E.InsertPicture(Dir.filePath(QStringLiteral("missing.png")).toStdU16String()));
  EXPECT_EQ(E.Known.Count(), 0);
}

namespace {

// The window as composition sees it, with the editor's body.
class TComposeWindow : public IComposeWindow {
public:
  // Holds a reference only: the editor has to outlive the window.
  explicit TComposeWindow(THTMLEditCtl &Ed) : fEd(Ed) {}
  std::u16string Field(std::u16string_view Name) override {
    if (Name == u"From") return u"Ann <ann@example.test>";
    if (Name == u"To") return u"bob@example.test";
    if (Name == u"Subject") return u"Pictures";
    return {};
  }
  std::vector<TFurtherField> FurtherFields() override { return {}; }
  void GetContent(TEditContent &C) override { fEd.GetContent(C); }
  TAbstractXLAT *Charset() override { return nullptr; }
  void SetCharsetByName(const std::string &) override {}
  TUser *Account() override { return nullptr; }
  bool BoolProperty(std::u16string_view) override { return false; }
  std::u16string TextProperty(std::u16string_view) override { return {}; }
  // No attached files, so the image parts in the composed message come from the editor alone.
  std::vector<TAttach *> Attachments() override { return {}; }
  TMailFolder *Outbox() override { return nullptr; }
  void Warning(const std::u16string &) override {}
  int ConfirmEmptySubject() override { return 6; }
  void FocusSubject() override {}
  TUnencryptedSendAnswer ConfirmUnencryptedSend(const std::vector<std::u16string> &) override { return usaNotAsked; }

private:
  THTMLEditCtl &fEd;
};

}  // namespace

TEST_F(HtmlPictures, AComposedMessageCarriesThePicturesAsRelatedPartsThatResolve) {
  HeaderMakerServices().MakeMessageID = [](TObject *) { return std::string("<pics@example.test>"); };
  const std::string red = PngBytes(12, 9, qRgb(255, 0, 0)), blue = PngBytes(7, 14, qRgb(0, 0, 255));
  E.SetTextW(u"two pictures", false);
  ASSERT_TRUE(E.InsertPicture(File(QStringLiteral("red.png"), red)));
  ASSERT_TRUE(E.InsertPicture(File(QStringLiteral("blue.png"), blue)));
  E.ProcessCommand(ecmInsertTable);
  TComposeWindow w(E);
  TComposedMessage m;
  const bool made = ComposeMessage(w, false, true, m);
  // Reset before the result is asserted, because a failed ASSERT leaves the test at once and the
  // fixed Message-ID would stay for later tests.
  HeaderMakerServices() = THeaderMakerServices();
  ASSERT_TRUE(made);
  m.Message->SetPosition(0);
  const std::string text = m.Message->ReadString(m.Message->GetSize());
  EXPECT_NE(text.find("multipart/related"), std::string::npos);
  TMemoryStream s(text);
  TMsgContentLoader loader;
  std::unique_ptr<TMsgContent> msg = loader.LoadFromStream(&s);
  ASSERT_TRUE(msg);
  std::string html;
  std::map<std::string, std::string> byCid;  // content identifier -> decoded bytes
  for (int i = 0; i < msg->PartCount(); ++i) {
    TAttach *a = msg->GetPart(i);
    const std::string type = a->GetAStr(part_item::MainType) + "/" + a->GetAStr(part_item::SubType);
    if (type == "TEXT/HTML") html = a->GetMemStream()->DataString();
    if (type == "IMAGE/PNG") {
      std::string cid = a->GetAStr(part_item::ContentID);
      // Brackets are removed so that the keys have the same form as the addresses Cids returns.
      if (cid.size() > 2 && cid.front() == '<') cid = cid.substr(1, cid.size() - 2);
      byCid[cid] = a->GetMemStream()->DataString();
    }
  }
  ASSERT_EQ(byCid.size(), 2u);
  const std::vector<std::string> refs = Cids(html);
  ASSERT_EQ(refs.size(), 2u) << html;
  // The references come in document order, so red is first. A reference without a part would make
  // operator[] add an empty string, which then fails the comparison.
  EXPECT_EQ(byCid[refs[0]], red);
  EXPECT_EQ(byCid[refs[1]], blue);
  EXPECT_NE(html.find("<table"), std::string::npos);
  // Opened again (a stored draft or a reply), every reference finds its picture.
  THTMLEditCtl again{&H, &Panel};
  // Answers a picture address from the parts read back: mid(4) cuts off "cid:", and false means
  // there is no such picture. byCid is captured by reference and must stay alive while the editor
  // can ask.
  again.CurGie = [&](const QString &Src, std::string &Bytes, std::u16string &Name) {
    auto it = byCid.find(Src.mid(4).toStdString());
    if (!Src.startsWith(QLatin1String("cid:")) || it == byCid.end()) return false;
    Bytes = it->second;
    Name = Utf8ToUtf16(it->first);
    return true;
  };
  again.SetTextW(Utf8ToUtf16(html), true);
  EXPECT_EQ(again.Known.Count(), 2);
  const QImage shown = again.Doc().Document()->resource(QTextDocument::ImageResource,
                                                        QUrl(QString::fromStdString("cid:" + refs[0]))).value<QImage>();
  // 12 x 9 is the red picture's size; blue is 7 x 14, so a mix-up would show.
  EXPECT_EQ(shown.size(), QSize(12, 9));
}
