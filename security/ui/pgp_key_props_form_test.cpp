// The key properties dialog offscreen: what a public-only key shows, the
// trust controls, saving only after a change, and "Never" for no expiry.
#include "security/ui/pgp_key_props_form.h"

#include <gtest/gtest.h>

#include "security/openpgp/engine/pgp_test_support.h"

using namespace pgp_test;

namespace {

class PgpKeyProps : public TEngineFixture {
protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    // Key 0 is in both rings and so has a secret half; key 1 is public only and gets an expiry
    // through the last argument.
    WriteRings(PublicRingEntry(Key(0), "Me <me@example.org>") + PublicRingEntry(Key(1), "Bob <bob@example.org>", 30),
               SecretRingEntry(Key(0), "Me <me@example.org>", "pw"));
  }
  // Works out the ID from the test key's modulus and dereferences the lookup directly, so the key
  // must be in the rings SetUp wrote.
  TpgpKey &Find(int I) {
    T_PGPKEYID id;
    PgpKeyIdOfModulus(Key(I).Pub.N, id);
    return *PgpFindKeyById(PgpKeyList(), id);
  }
};

TEST_F(PgpKeyProps, PublicOnlyKeyHasNoPassPhraseButtonAndStopsAtComplete) {
  TpgpKey &bob = Find(1);
  // Sets the low three bits to 7, the value for ultimate trust, which a public-only key must show
  // as "Complete".
  bob.Trust = static_cast<std::uint8_t>((bob.Trust & ~7) | 7);
  TPgpKeyPropsForm f(nullptr, bob);
  f.Activated = true;
  // The form is never shown here, so isVisible() would be false for every child; isVisibleTo tells
  // whether the button itself was hidden.
  EXPECT_FALSE(f.bChangePass->isVisibleTo(&f));
  EXPECT_FALSE(f.cbImplicit->isVisibleTo(&f));
  EXPECT_EQ(f.tbTrust->maximum(), 2);
  EXPECT_EQ(f.tbTrust->value(), 2);
  EXPECT_EQ(f.lTrust->text(), "Complete");
  EXPECT_EQ(f.lType->text(), "RSA");
  EXPECT_EQ(f.lCipher->text(), "IDEA");
  EXPECT_NE(f.lExpires->text(), "Never");
  EXPECT_FALSE(f.eFingerprint->text().isEmpty());
  char id[16];
  std::snprintf(id, sizeof id, "0x%.8x", bob.id.a);
  EXPECT_EQ(f.lKeyId->text().toStdString(), id);
}

TEST_F(PgpKeyProps, ImplicitTrustOnTheOwnKeyIsUltimate) {
  TpgpKey &me = Find(0);
  me.Trust = static_cast<std::uint8_t>((me.Trust & ~7) | 5 | PgpTrustDisabled);
  int redraws = 0;
  TPgpKeyPropsForm f(nullptr, me);
  f.ListChanged = [&] { ++redraws; };
  f.Activated = true;
  EXPECT_TRUE(f.bChangePass->isVisibleTo(&f));
  EXPECT_EQ(f.lExpires->text(), "Never");
  EXPECT_TRUE(f.cbDisabled->isChecked());
  // Ticking the box refreshes the controls, which also unticks "Key Disabled". That happens under
  // FShowing, so the list is redrawn once and not twice.
  f.cbImplicit->setChecked(true);
  EXPECT_EQ(me.Trust & 7, 7);
  EXPECT_FALSE(me.Trust & PgpTrustDisabled);
  EXPECT_FALSE(f.tbTrust->isEnabled());
  EXPECT_FALSE(f.cbDisabled->isEnabled());
  EXPECT_FALSE(f.cbDisabled->isChecked());
  EXPECT_EQ(f.lTrust->text(), "Ultimate");
  EXPECT_EQ(redraws, 1);
  EXPECT_TRUE(f.TrustChanged());
}

TEST_F(PgpKeyProps, NoChangeOrASliderMovedBackSavesNothing) {
  TpgpKey &bob = Find(1);
  bob.Trust = static_cast<std::uint8_t>((bob.Trust & ~7) | 5);  // marginal
  {
    TPgpKeyPropsForm f(nullptr, bob);
    // Picks a value other than the current one, so that valueChanged really fires and it is
    // Activated that holds the change back.
    f.tbTrust->setValue(f.tbTrust->value() == 2 ? 1 : 2);  // before activation: not taken
    EXPECT_FALSE(f.TrustChanged());
  }
  TPgpKeyPropsForm f(nullptr, bob);
  f.Activated = true;
  const int start = f.tbTrust->value();
  f.tbTrust->setValue(start == 2 ? 1 : 2);
  EXPECT_TRUE(f.TrustChanged());
  // TrustChanged compares the byte with the one at opening and does not count edits, so going back
  // to the start value leaves nothing to save.
  f.tbTrust->setValue(start);
  EXPECT_FALSE(f.TrustChanged());
}

}  // namespace
