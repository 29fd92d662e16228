// The tag editor offscreen: a label without a colour group shows the default
// group and writes 0 back, a chosen group and its override travel both
// ways, and leaving the name field on another known tag loads its settings.

#include "search/ui/tag_editor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "config/config_db_items.h"
#include "foundation/canvas.h"

namespace {

std::vector<TPrefColourGroup> Groups() {
  TPrefColourGroup def, hot;
  def.Name = u"<Generic Group>";
  def.Handle = u"<Default>";
  hot.Name = u"Hot";
  hot.Handle = u"hot";
  hot.Id = 0x1234u;
  return {def, hot};
}

TEST(TagEditor, TheGroupAndItsOverrideTravelBothWays) {
  TTagEditor d(Groups(), {}, {});
  d.AfterConstruction();
  TTagLabel plain;
  plain.SetName(u"work");
  plain.SetBool(TTagLabel::tlUseColorGroup, true);  // an id 0 is no group
  d.SetData(plain, true);
  EXPECT_EQ(d.cbGroup->currentIndex(), 0);
  EXPECT_FALSE(d.cbOverrides->isEnabled());
  EXPECT_TRUE(d.edName->isReadOnly());
  d.GetData(plain);
  EXPECT_EQ(plain.GetDword(TTagLabel::tlColorGroupID), 0u);
  EXPECT_FALSE(plain.GetBool(TTagLabel::tlUseColorGroup));

  d.cbGroup->setCurrentIndex(1);
  EXPECT_TRUE(d.cbOverrides->isEnabled());
  d.cbOverrides->setChecked(true);
  TTagLabel out;
  d.GetData(out);
  EXPECT_EQ(out.Name(), u"work");
  EXPECT_TRUE(out.GetBool(TTagLabel::tlUseColorGroup));
  EXPECT_EQ(out.GetDword(TTagLabel::tlColorGroupID), 0x1234u);
  EXPECT_TRUE(out.GetBool(TTagLabel::tlColorGroupOverrides));
  EXPECT_EQ(out.FontColor(), 0x20000000u);  // no own colours chosen

  TTagEditor again(Groups(), {}, {});
  again.SetData(out, false);
  EXPECT_EQ(again.cbGroup->currentIndex(), 1);
  EXPECT_TRUE(again.cbOverrides->isChecked());
}

TEST(TagEditor, LeavingTheNameOnAKnownTagLoadsItsSettings) {
  TTagLabel urgent;
  urgent.SetName(u"Urgent");
  urgent.SetBool(TTagLabel::tlUseColorGroup, true);
  urgent.SetDword(TTagLabel::tlColorGroupID, 0x1234u);
  urgent.SetFontColor(0x0000FFu);
  std::vector<std::u16string> asked;
  TTagEditor d(Groups(),
               [&](const std::u16string &Name) -> TTagLabel * {
                 asked.push_back(Name);
                 return Name == u"urgent" ? &urgent : nullptr;
               },
               {});
  TTagLabel fresh;
  d.SetData(fresh, false);
  d.edName->setText(QStringLiteral(" other "));
  d.NameLeft();
  EXPECT_EQ(d.cbGroup->currentIndex(), 0);
  d.edName->setText(QStringLiteral("urgent"));
  d.NameLeft();
  EXPECT_EQ(d.cbGroup->currentIndex(), 1);
  EXPECT_EQ(d.edName->text(), QStringLiteral("urgent"));
  EXPECT_FALSE(d.edName->isReadOnly());
  TTagLabel out;
  d.GetData(out);
  EXPECT_EQ(out.FontColor(), 0x0000FFu);
  EXPECT_EQ(asked, (std::vector<std::u16string>{u"other", u"urgent"}));
}

// The sample shows the tag in the font the list draws tags with.
TEST(TagEditor, TheSampleTakesTheTagFont) {
  TTagEditor d(Groups(), {}, {});
  TCanvasFont font;
  font.Name = u"DejaVu Serif";
  font.Size = 14;
  font.Style = cfsBold | cfsItalic;
  d.SetSampleFont(font);
  EXPECT_EQ(d.lSample->font().family().toStdString(), "DejaVu Serif");
  EXPECT_EQ(d.lSample->font().pointSize(), 14);
  EXPECT_TRUE(d.lSample->font().bold() && d.lSample->font().italic());
  EXPECT_FALSE(d.lSample->font().underline());
}

}  // namespace
