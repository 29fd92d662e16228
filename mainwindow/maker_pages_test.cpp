/*
 * Checks the help page addresses with and without a site and the test of the scheme, with a
 * fixture that puts the program-wide site setting back after each test.
 */
#include "mainwindow/maker_pages.h"

#include <gtest/gtest.h>

#include "foundation/app_hooker.h"
#include "foundation/messages.h"

namespace {

class MakerPagesTest : public ::testing::Test {
protected:
  void SetUp() override { fOld = MakerWebsite(); }
  void TearDown() override { SetMakerWebsite(fOld); }
  std::u16string fOld;
};

TEST_F(MakerPagesTest, ThePagesLieUnderTheSiteAndAreEmptyWithoutOne) {
  SetMakerWebsite(u"");
  EXPECT_TRUE(MakerFaqUrl(0).empty());
  EXPECT_TRUE(MakerWizardsUrl().empty());
  // The "%7E" must come out unchanged, which would not be sure if the address went through a
  // format call.
  SetMakerWebsite(u"https://example.org/%7Epellam/");
  EXPECT_EQ(MakerFaqUrl(0), u"https://example.org/%7Epellam/faq.php?lang=" + GetLanguageCode(0));
  EXPECT_EQ(MakerWizardsUrl(), u"https://example.org/%7Epellam/wizards/");
}

TEST_F(MakerPagesTest, OnlyWebAddressesGoToTheDesktopsOpener) {
  EXPECT_TRUE(IsWebAddress(u"https://example.org/"));
  EXPECT_TRUE(IsWebAddress(u"HTTP://example.org/"));
  EXPECT_FALSE(IsWebAddress(u"file:///etc/passwd"));
  EXPECT_FALSE(IsWebAddress(u"/usr/bin/true"));
  EXPECT_FALSE(IsWebAddress(u""));
}

}  // namespace
