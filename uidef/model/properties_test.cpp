/*
 * Checks the typed command values and the caption tags through their public methods. Each property
 * test defines fresh properties in a collection of its own, attaches one recording client to them
 * and compares the notes of that client with the settings made. Because the client is shared by
 * the properties of a test, its notes add up until they are cleared. The tag tests need no
 * collection and work on chains of shared tags.
 */
#include "uidef/model/properties.h"

#include <gtest/gtest.h>

#include "uidef/model/collections.h"
#include "uidef/model/uidef_test_support.h"

namespace {

class PropertyTest : public UidefTest {
protected:
  void SetUp() override {
    UidefTest::SetUp();
    fCol = std::make_unique<TPropertyCollection>(nullptr, Id(u"Tests"));
  }
  void TearDown() override {
    // The collection and its properties go first, in the reverse order of SetUp, while the base
    // fixture is still in place.
    fCol.reset();
    UidefTest::TearDown();
  }
  // A property of a type with a recording client.
  TProperty &Make(TPropertyType Type, TPropertyChangeMode Mode = pcmNormal) {
    // The running number gives P0, P1 and so on, so that each call works on a property of its own.
    TProperty &p = *fCol->DefineProperty(Id(u"P" + Utf8ToUtf16(std::to_string(fNext++))));
    p.SetType(Type);
    p.SetChangeMode(Mode);
    p.RegisterPropertyClient(fClient);
    return p;
  }
  std::unique_ptr<TPropertyCollection> fCol;
  std::shared_ptr<TRecordingClient> fClient = std::make_shared<TRecordingClient>();
  int fNext = 0;
};

TEST_F(PropertyTest, ChangeModesDecideWhichSettingsNotify) {
  struct Case {
    TPropertyType Type;
    TPropertyChangeMode Mode;
    int Values[3];
    std::size_t Expected;
  };
  // The first setting always leaves null and so is effective: 7, 7, 8 on an integer notifies for
  // the first 7 and for 8, which makes 2.
  const Case cases[] = {
      {ptTrigger, pcmNormal, {7, 7, 7}, 3},        // a trigger fires on every setting
      {ptInteger, pcmNormal, {7, 7, 8}, 2},        // only effective changes
      {ptBoolean, pcmSilent, {1, 0, 1}, 0},        // never
      {ptBoolean, pcmNeverChange, {1, 1, 1}, 3},   // always, changed or not
      {ptInteger, pcmForceChange, {3, 3, 3}, 3},
  };
  for (const Case &c : cases) {
    // All cases write to the same client, so notes of the previous case would spoil the count.
    fClient->Values.clear();
    TProperty &p = Make(c.Type, c.Mode);
    for (int v : c.Values) {
      if (c.Type == ptBoolean)
        p.SetAsBoolean(v != 0);
      else
        p.SetAsInteger(v);
    }
    EXPECT_EQ(fClient->Values.size(), c.Expected) << "type " << c.Type << " mode " << c.Mode;
  }
  // Silence concerns the notification only; the value is stored all the same.
  TProperty &silent = Make(ptBoolean, pcmSilent);
  silent.SetAsBoolean(true);
  EXPECT_TRUE(silent.GetAsBoolean());
}

TEST_F(PropertyTest, ASettingInsideItsOwnNotificationChangesTheValueSilently) {
  TProperty &p = Make(ptInteger);
  // The inner setting runs while the update counter is already 1, so its own round is skipped: the
  // value ends as 2 and the client has noted only "1".
  fClient->OnChange = [](TProperty &P) {
    if (P.GetAsInteger() == 1) P.SetAsInteger(2);
  };
  p.SetAsInteger(1);
  EXPECT_EQ(p.GetAsInteger(), 2);
  EXPECT_EQ(fClient->Values, std::vector<std::u16string>{u"1"});
  p.SetAsInteger(3);  // the update counter is back at rest
  EXPECT_EQ(fClient->Values.size(), 2u);
}

TEST_F(PropertyTest, ARejectingRuleRestoresEveryKindOfValueAndOnlyThenReachesSilentClients) {
  TPropertyRule *rule = fCol->CreateRule(Id(u"NoChange"));
  TProperty &i = Make(ptInteger);
  TProperty &s = Make(ptString);
  TProperty &sel = Make(ptSelectMultiple);
  // The starting values have to be in place before ResolveLinks, since settings made after it are
  // turned back by the rule.
  i.SetAsInteger(5);
  s.SetAsString(u"old");
  sel.SetSelection(1, true);
  for (TProperty *p : {&i, &s, &sel}) rule->AddActionValueReject(p->Id());
  fCol->ResolveLinks();

  auto silent = std::make_shared<TRecordingClient>();
  i.RegisterPropertyClient(silent);
  i.AddSilentClient(silent);
  // Drops the notes of the three starting values, so that only the rejected setting is counted
  // below.
  fClient->Values.clear();
  i.SetAsInteger(9);
  EXPECT_EQ(i.GetAsInteger(), 5);
  // The 9 comes from the change and the 5 from the restored value. The silent client is skipped in
  // the first round and called in the second.
  EXPECT_EQ(fClient->Values, (std::vector<std::u16string>{u"9", u"5"}));
  EXPECT_EQ(silent->Values, std::vector<std::u16string>{u"5"});

  s.SetAsString(u"new");
  EXPECT_EQ(s.GetAsString(), u"old");
  // The saved copy holds the whole list: {1} grows to {1, 2} and returns to {1}.
  sel.SetSelection(2, true);
  EXPECT_EQ(sel.GetSelectionValues(), std::vector<std::intptr_t>{1});
}

TEST_F(PropertyTest, SelectionsOfTheTwoSelectionTypes) {
  TProperty &single = Make(ptSelect);
  // Null has no selected value, hence -1.
  EXPECT_EQ(single.GetAsInteger(), -1);
  single.SetAsInteger(3);
  single.SetAsInteger(5);
  EXPECT_EQ(single.GetSelectionCount(), 1);
  EXPECT_EQ(single.GetAsInteger(), 5);
  // A single selection cannot be emptied this way; 5 stays chosen and is also noted as the last
  // value.
  single.SetSelection(5, false);
  EXPECT_TRUE(single.GetSelection(5));
  EXPECT_EQ(single.GetSelectionLastValue(), 5);

  TProperty &multi = Make(ptSelectMultiple);
  multi.SetSelection(3, true);
  multi.SetSelection(5, true);
  EXPECT_EQ(multi.GetSelectionValues(), (std::vector<std::intptr_t>{3, 5}));
  multi.SetSelection(5, false);
  EXPECT_EQ(multi.GetSelectionValues(), std::vector<std::intptr_t>{3});
  // One value is left, so 0 is the only valid index.
  EXPECT_THROW(multi.GetSelectionValue(1), std::out_of_range);
  // Empty although 5 is selected, because the list is given for multiple selections only.
  EXPECT_TRUE(single.GetSelectionValues().empty());
}

TEST_F(PropertyTest, TextsAndNeutralAnswersOfTheTypes) {
  TProperty &b = Make(ptBoolean);
  b.SetAsString(u"Yes");
  EXPECT_TRUE(b.GetAsBoolean());
  EXPECT_EQ(b.GetAsString(), u"T");
  // Only the listed spellings count as true, and the lower case one stores false over the earlier
  // true.
  b.SetAsString(u"yes");
  EXPECT_FALSE(b.GetAsBoolean());

  TProperty &i = Make(ptInteger);
  i.SetAsString(u"42");
  i.SetAsString(u"4x");  // not a number: the value stays
  EXPECT_EQ(i.GetAsInteger(), 42);
  EXPECT_EQ(i.GetAsString(), u"42");

  TProperty &s = Make(ptString);
  EXPECT_EQ(s.GetAsInteger(), -2);
  EXPECT_TRUE(s.IsNull());
  s.SetAsInteger(3);  // a type the setter does not handle
  EXPECT_TRUE(s.IsNull());

  TProperty &t = Make(ptTrigger);
  t.Trigger(4);
  EXPECT_EQ(t.GetAsInteger(), 4);
  // A trigger has a number but no text form.
  EXPECT_EQ(t.GetAsString(), u"");

  TProperty &c = Make(ptColor);
  EXPECT_EQ(c.GetAsColor(), kNoColor);
  // The Sid does not split the colour: the value itself becomes 0xFF, while reading with the same
  // Sid gives kNoColor.
  c.SetAsColor(0xFF, kSidBold);
  EXPECT_EQ(c.GetAsColor(), 0xFFu);
  EXPECT_EQ(c.GetAsColor(kSidBold), kNoColor);
}

TEST_F(PropertyTest, FontSubValues) {
  TProperty &f = Make(ptFont);
  EXPECT_EQ(f.GetAsString(kSidName), u"*invalid*");
  EXPECT_TRUE(f.IsNull(kSidBold));
  // The leading digits suffice for a size. This setting also creates the font block, so the name
  // below reads as empty instead of "*invalid*".
  f.SetAsString(u"12pt", kSidSize);
  EXPECT_EQ(f.GetAsInteger(kSidSize), 12);
  EXPECT_EQ(f.GetAsString(kSidName), u"");
  f.SetAsString(u"Sans", kSidName);
  f.SetAsBoolean(true, kSidBold);
  f.SetAsBoolean(true, kSidBold);  // unchanged byte: no notification
  // Size, name and the first bold setting make three notes.
  EXPECT_EQ(fClient->Values.size(), 3u);
  EXPECT_TRUE(f.GetAsBoolean(kSidBold));
  EXPECT_FALSE(f.IsNull(kSidName));
  // Style bytes have no integer form and answer -3; an identifier the font does not know answers
  // -4.
  EXPECT_EQ(f.GetAsInteger(kSidBold), -3);
  EXPECT_EQ(f.GetAsInteger(0x1234), -4);
  f.Clear(kSidName);
  EXPECT_TRUE(f.IsNull(kSidName));
  EXPECT_EQ(fClient->Values.size(), 4u);
  f.Clear(kSidName);  // nothing left to remove
  EXPECT_EQ(fClient->Values.size(), 4u);
}

TEST_F(PropertyTest, ClearNotifiesForAValueEvenWhenSilent) {
  TProperty &p = Make(ptInteger, pcmSilent);
  p.SetAsInteger(1);
  // The silent setting left no note, so the single one counted below belongs to Clear. The second
  // Clear finds null and adds nothing.
  p.Clear();
  EXPECT_TRUE(p.IsNull());
  EXPECT_EQ(fClient->Values.size(), 1u);
  p.Clear();
  EXPECT_EQ(fClient->Values.size(), 1u);
}

TEST_F(PropertyTest, StateNotificationsNeedAClientListOfTheProperty) {
  // Defined without Make, because that would register a client at once.
  TProperty &p = *fCol->DefineProperty(Id(u"Lonely"));
  EXPECT_FALSE(p.IsEnabled());
  p.SetType(ptBoolean);
  EXPECT_TRUE(p.IsEnabled());
  EXPECT_TRUE(p.IsVisible());
  p.Enable(false);  // no client was ever registered: nobody hears
  p.RegisterPropertyClient(fClient);
  // A real change only because of the unheard Enable(false) before; the repeated call is dropped,
  // which leaves one enabled entry in the list.
  p.Enable(true);
  p.Enable(true);
  p.Show(false);
  p.SetValueSelection(1, 2);
  EXPECT_EQ(fClient->States, (std::vector<int>{kStateEnabled, kStateVisible, kStateSelectionRange}));
  EXPECT_EQ(p.SelectionRange().SelLength, 2);
}

TEST(GuiTagTest, CaptionsInheritUntilALinkIsSet) {
  auto parent = std::make_shared<TGuiTag>();
  auto tag = std::make_shared<TGuiTag>();
  tag->SetUpper(parent);
  tag->SetAsString(kCaptionIndex, u"Own");
  EXPECT_EQ(tag->GetMenuCaption(), u"Own");  // no menu caption in the chain: the caption
  parent->SetAsString(kMenuCaptionIndex, u"Parent menu");
  parent->SetAsString(kHintIndex, u"Parent hint");
  // A menu caption from the upper tag wins over the plain caption of the tag itself.
  EXPECT_EQ(tag->GetMenuCaption(), u"Parent menu");
  EXPECT_EQ(tag->GetHint(), u"Parent hint");
  // The link counts as set though it gives no text, so neither the parent's menu caption nor the
  // own caption appears.
  ClearStringLink(tag->GetCaptionLink(kMenuCaptionIndex));  // sfNone stops the inheritance
  EXPECT_EQ(tag->GetMenuCaption(), u"");

  // An upper tag with a plain caption only (a command with the caption of
  // its own item, "&Restore..." of "Backup..."): the item's caption shows.
  auto command = std::make_shared<TGuiTag>();
  auto item = std::make_shared<TGuiTag>();
  item->SetUpper(command);
  command->SetAsString(kCaptionIndex, u"&Backup...");
  item->SetAsString(kCaptionIndex, u"&Restore...");
  EXPECT_EQ(item->GetMenuCaption(), u"&Restore...");
  EXPECT_EQ(command->GetMenuCaption(), u"&Backup...");
  auto plain = std::make_shared<TGuiTag>();
  plain->SetUpper(command);
  // A tag without texts of its own gets the plain caption of its upper tag as menu caption.
  EXPECT_EQ(plain->GetMenuCaption(), u"&Backup...");

  parent->SetImageRef(0x1234);
  EXPECT_EQ(tag->ImageRef(), 0x1234u);
  // An explicit none hides the inherited image for this tag and leaves the parent's reference
  // alone.
  tag->SetImageRefNone();
  EXPECT_EQ(tag->ImageRef(), kImageRefNone);
  EXPECT_TRUE(parent->HasImageRef());

  TStringLink lng;
  lng.StrFunction = sfLngFunc;
  lng.StrId = 123;
  EXPECT_EQ(StringLinkToString(lng), u"**GetLng(123)**");
  EXPECT_EQ(StringLinkToString(TStringLink{}), u"*unknown*");

  // The tag already has parent as its upper, so the call is refused and parent stays without one.
  parent->SetUpper(tag);  // would close a cycle
  EXPECT_EQ(parent->Upper(), nullptr);
}

TEST(GuiTagTest, ADuplicateOwnsItsTexts) {
  // The inner block releases each tag made in it before the count is compared, so a tag kept alive
  // by a duplicate would show as a difference.
  const int before = TGuiTag::LiveCount();
  {
    auto a = std::make_shared<TGuiTag>();
    a->SetAsString(kCaptionIndex, u"Reply");
    a->GetCaptionLink(kHintIndex).StrFunction = sfUTF8Constant;
    // The bytes C3 A9 are the UTF-8 form of U+00E9, which the hint is expected to return as one
    // UTF-16 unit.
    a->GetCaptionLink(kHintIndex).Str = "R\xC3\xA9pondre";
    a->SetUpper(std::make_shared<TGuiTag>());
    std::shared_ptr<TGuiTag> b = a->Duplicate();
    // Emptying the source after the copy shows that the duplicate does not read its texts from
    // there. The upper tag is not taken over.
    a->Clear();
    EXPECT_EQ(b->GetToolbarCaption(), u"Reply");
    EXPECT_EQ(b->GetHint(), u"R\u00E9pondre");
    EXPECT_EQ(b->Upper(), nullptr);
  }
  EXPECT_EQ(TGuiTag::LiveCount(), before);
}

}  // namespace
