// The key generation wizard offscreen, with the engine's fake clock: the
// size and expiry rules, the random data, the generation and its failure.
#include "security/ui/pgp_keygen_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "foundation/message_boxes.h"
#include "security/openpgp/engine/pgp_test_support.h"
#include "tests/support/peer_tool.h"

using namespace pgp_test;

namespace {

// Keeps each text in order and answers at once with Answer, so a test chooses the yes or no branch
// beforehand and reads afterwards what was asked.
class TWizardBoxes : public THeadlessMessageBoxes {
public:
  TWizardBoxes() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &R) override {
    Asked.push_back(R.Text);
    return Answer;
  }
  std::vector<std::u16string> Asked;
  int Answer = IDYES;
};

class PgpKeyGen : public TEngineFixture {
protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    SetMessageBoxPresenter(Boxes);
  }
  void TearDown() override {
    // Taken out before the engine fixture ends, the reverse of SetUp, so that a later test does
    // not find this recorder still installed.
    SetMessageBoxPresenter(nullptr);
    TEngineFixture::TearDown();
  }
  // Name and address filled, on the size page.
  void ToSizePage(TPgpKeyGenForm &F, const QString &Name = QStringLiteral("Ann Example")) {
    F.Next();
    F.eName->setText(Name);
    F.eMail->setText(QStringLiteral("ann@example.org"));
    F.Next();
    // An ASSERT leaves only this helper: the calling test runs on after a failure here.
    ASSERT_EQ(F.Page(), 2);
  }
  void Fill(TPgpKeyGenForm &F) {
    // 100 units of 4 bytes are exactly the 400 bytes of RandData. Only the tick part differs from
    // unit to unit.
    for (int i = 0; i < 100; ++i) F.AddRandomUnit(static_cast<std::uint16_t>(i), 7, 9);
  }
  std::shared_ptr<TWizardBoxes> Boxes = std::make_shared<TWizardBoxes>();
};

// Both limits lie inside the range: 4096 passes without a box and 4097 is refused. 500 is allowed
// but asked about, so the same size ends on page 3 or stays on page 2 by the answer alone.
TEST_F(PgpKeyGen, CustomSizesAreBoundedAndSmallOnesAsked) {
  struct TCase {
    const char *Size;
    int Answer;
    int Page, KeySize;
    const char16_t *Box;
  } cases[] = {
      {"4096", IDYES, 3, 4096, nullptr},
      {"4097", IDYES, 2, -1, u"OpenPGP keys larger than 4096 bits are not currently supported"},
      {"500", IDYES, 3, 500, u"It is recommended"},
      {"500", IDNO, 2, -1, u"It is recommended"},
      {"383", IDYES, 2, -1, u"OpenPGP keys smaller than 384 bits are not currently supported"},
  };
  for (const TCase &c : cases) {
    Boxes->Asked.clear();
    Boxes->Answer = c.Answer;
    // A new form for each case, so that no page or size is carried over from the case before.
    TPgpKeyGenForm f;
    ToSizePage(f);
    f.rbSize[4]->setChecked(true);
    EXPECT_TRUE(f.eCustom->isEnabled());
    f.eCustom->setText(QString::fromLatin1(c.Size));
    f.Next();
    EXPECT_EQ(f.Page(), c.Page) << c.Size;
    // KeySize is compared only where the page was left; the -1 of the other rows is not looked at.
    if (c.Page == 3) {
      EXPECT_EQ(f.KeySize, c.KeySize) << c.Size;
    }
    if (c.Box) {
      ASSERT_EQ(Boxes->Asked.size(), 1u) << c.Size;
      // rfind with position 0 tests for a prefix, so the rest of a longer message may change
      // freely.
      EXPECT_EQ(Boxes->Asked[0].rfind(c.Box, 0), 0u) << c.Size;
    } else {
      EXPECT_TRUE(Boxes->Asked.empty()) << c.Size;
    }
  }
}

// The last day of 2030 passes and the next day is out of range. 1 May 2020 is within the years but
// before the fixture's clock, so it gets the other message.
TEST_F(PgpKeyGen, ExpiryMustLieBetween1990And2030AndAfterNow) {
  struct TCase {
    QDate Date;
    int Page;
  } cases[] = {{QDate(2030, 12, 31), 4}, {QDate(2031, 1, 1), 3}, {QDate(2020, 5, 1), 3}};
  for (const TCase &c : cases) {
    Boxes->Asked.clear();
    TPgpKeyGenForm f;
    ToSizePage(f);
    f.Next();
    // rbExpires is not touched: the date has to count on the page as it opens.
    f.DTPick->setDate(c.Date);
    f.Next();
    EXPECT_EQ(f.Page(), c.Page) << c.Date.toString().toStdString();
    if (c.Date.year() == 2031) {
      EXPECT_EQ(Boxes->Asked.at(0).rfind(u"This version of Pellam only supports key expiration date between 1990 and "
                                         u"2030 years.",
                                         0),
                0u);
    }
    if (c.Date.year() == 2020) {
      EXPECT_EQ(Boxes->Asked.at(0), u"You cannot set expiration date before the current date");
    }
  }
}

TEST_F(PgpKeyGen, FullRandomDataStartsGenerationFromThePassPhrasePage) {
  TPgpKeyGenForm f;
  EXPECT_EQ(f.KeySize, -1);
  ToSizePage(f);
  EXPECT_TRUE(f.rbSize[3]->isChecked());  // 2048 preselected
  f.rbSize[2]->setChecked(true);
  // The buttons exclude each other and the last one checked wins; index 1 is 1024, which the
  // modulus length below confirms.
  f.rbSize[1]->setChecked(true);  // 1536, then 1024
  f.Next();
  f.rbNever->setChecked(true);
  f.Next();
  ASSERT_EQ(f.Page(), 4);
  Fill(f);  // the units of the earlier pages count
  // With the units already complete the wizard passes over page 5, and page 7 is expected as soon
  // as Next returns; the test itself runs no event loop.
  f.Next();  // empty pass phrase and confirmation
  ASSERT_EQ(f.Page(), 7) << (Boxes->Asked.empty() ? "" : QString::fromStdU16String(Boxes->Asked[0]).toStdString());
  ASSERT_TRUE(f.HaveResult);
  EXPECT_EQ(PgpMpiBits(f.Result.Pub.N), 1024);
  EXPECT_EQ(f.Result.Pub.valid, 0);
  EXPECT_EQ(f.Result.UserId, "Ann Example <ann@example.org>");
  // The new key is given both as the key signed and as the signer, which makes this the check of
  // the self-certification; 0 is success.
  EXPECT_EQ(PgpCheckKeySignature(f.Result.Pub, &f.Result.UserId, f.Result.Sig, f.Result.Pub), 0);
  // Protected with the digest of the empty text.
  std::uint8_t d[16];
  Digest("", d);
  PGPseckey_t plain;
  EXPECT_EQ(f.Result.Sec.algorithm, 1);
  EXPECT_EQ(PgpDecryptSecKey(f.Result.Sec, d, plain), 0);
  EXPECT_EQ(f.bNext->text(), "&Finish");
  // Without the tool the test ends here as passed, so checks that do not need it belong above this
  // line.
  if (!peer_tool::HaveTool("pgpdump")) return;
  // The order matters in a key block: the key, then its user ID, then the signature that certifies
  // that user ID.
  std::string packets, p;
  ASSERT_EQ(PgpWritePubKey(f.Result.Pub, p), 0);
  packets += p;
  ASSERT_EQ(PgpWriteUserId(f.Result.UserId, p), 0);
  packets += p;
  ASSERT_EQ(PgpWriteSignature(f.Result.Sig, p), 0);
  packets += p;
  WriteFile(Dir / "new.pgp", packets);
  int rc = -1;
  const std::string out = peer_tool::RunTool({"pgpdump", Dir / "new.pgp"}, "", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("Ver 3"), std::string::npos) << out;
  EXPECT_NE(out.find("User ID - Ann Example <ann@example.org>"), std::string::npos) << out;
}

TEST_F(PgpKeyGen, RandomPageWaitsForItsHundredUnits) {
  TPgpKeyGenForm f;
  ToSizePage(f);
  f.rbSize[1]->setChecked(true);
  f.Next();
  f.Next();
  f.ePass->setText("a");
  f.eConf->setText("b");
  f.Next();
  EXPECT_EQ(Boxes->Asked.back(), u"The confirmation pass phrase did not match the original");
  f.eConf->setText("a");
  f.Next();
  ASSERT_EQ(f.Page(), 5);
  // Events on the earlier pages may have counted already, so the checks below are relative to this
  // number.
  const int before = f.RandUnits;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  // Both events go to child widgets and not to the form, so they count only if the form also
  // watches its children.
  QApplication::sendEvent(f.bNext, &press);
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 6), QPointF(5, 6), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(f.pbRandom, &move);
  EXPECT_EQ(f.RandUnits, before + 2);
  // Unit n starts at byte 4n. With before = 0 the key press fills bytes 0 to 3, its code starting
  // at 2, and the mouse move fills 4 to 7, ending with Y = 6.
  EXPECT_EQ(f.RandData[static_cast<std::size_t>(before) * 4 + 2], Qt::Key_A & 0xFF);
  EXPECT_EQ(f.RandData[static_cast<std::size_t>(before) * 4 + 7], 6);
  EXPECT_FALSE(f.bNext->isEnabled());
  // The form is never shown, so isVisible would be false in either state; isVisibleTo asks only
  // whether the label itself is hidden.
  EXPECT_FALSE(f.lPressNext->isVisibleTo(&f));
  // Together with the two units above this offers more than 100, so units beyond the full array
  // must do no harm.
  Fill(f);
  EXPECT_TRUE(f.bNext->isEnabled());
  EXPECT_TRUE(f.lPressNext->isVisibleTo(&f));
}

TEST_F(PgpKeyGen, FailedGenerationShowsItsErrorAndCanBeLeft) {
  TPgpKeyGenForm f;
  ToSizePage(f, QString(260, QChar(u'n')));
  f.rbSize[1]->setChecked(true);
  f.Next();
  f.rbNever->setChecked(true);
  f.Next();
  Fill(f);
  f.Next();
  // The failure leads back to the pass phrase page with its buttons usable, not to a dead progress
  // page.
  EXPECT_EQ(f.Page(), 4);
  EXPECT_FALSE(f.HaveResult);
  ASSERT_FALSE(Boxes->Asked.empty());
  EXPECT_EQ(Boxes->Asked.back(), u"The name and e-mail address are too long for a OpenPGP user ID");
  EXPECT_TRUE(f.bBack->isEnabled());
  EXPECT_TRUE(f.bCancel->isEnabled());
  f.reject();
  EXPECT_EQ(f.result(), QDialog::Rejected);
}

TEST_F(PgpKeyGen, NameAndAddressStartAsTheAccountsAndMustBeGiven) {
  const auto saved = TPgpKeyGenForm::AccountIdentity();
  TPgpKeyGenForm::AccountIdentity() = [](std::u16string &N, std::u16string &A) {
    N = u"Ann Example";
    A = u"  ";
  };
  TPgpKeyGenForm f;
  // Put back as soon as the constructor has read it: the function is shared by all forms, and an
  // ASSERT further down could leave the test early.
  TPgpKeyGenForm::AccountIdentity() = saved;
  EXPECT_EQ(f.eName->text(), "Ann Example");
  f.Next();
  f.Next();
  // The address of two blanks counts as missing, so the second Next stays on page 1.
  EXPECT_EQ(f.Page(), 1);
  ASSERT_EQ(Boxes->Asked.size(), 1u);
  EXPECT_EQ(Boxes->Asked[0].rfind(u"Each key must have an associated name and e-mail address.", 0), 0u);
  EXPECT_FALSE(f.bBack->isEnabled() && f.Page() == 0);
}

}  // namespace
