/*
 * Pins down the tables and small decisions of the editor's commands through plain calls, without a
 * window. The expected values are written out here rather than taken from the tables, so a changed
 * order, name or limit shows up as a failure. The caret text under test comes from the status
 * bar's code instead.
 */
#include "composer/editor_commands.h"

#include <gtest/gtest.h>

#include "widgets/status_bar.h"

TEST(EditorCommands, CommandsReachTheirBodyCommandsAndWindowCommandsDoNot) {
  const std::pair<const char16_t *, TEditorCtlCommand> cases[] = {
      {u"Copy", ecmCopy},          {u"CopyView", ecmCopy},         {u"mlRedo", ecmRedo},
      {u"QPaste", ecmPasteQuoted}, {u"Searchagain", ecmSearchForward}, {u"ReverseSearch", ecmSearchBackward},
      {u"Evaluate", ecmCalculate}, {u"meHtmlTableProp", ecmTableProp}, {u"AddHrLine", ecmInsertHrLine},
  };
  for (const auto &[name, cmd] : cases) {
    auto got = EditorBodyCommand(name);
    // The assertion stops the test before an empty optional would be dereferenced below. The name
    // is narrowed for the message, which loses nothing with these ASCII names.
    ASSERT_TRUE(got.has_value()) << std::string(name, name + std::char_traits<char16_t>::length(name));
    EXPECT_EQ(*got, cmd);
  }
  // "copy" shows that the case of a command name matters.
  for (const char16_t *name : {u"Send", u"Draft", u"Test", u"copy", u""}) EXPECT_FALSE(EditorBodyCommand(name));
}

TEST(EditorCommands, CaretPositionIsPaddedLineAndLeftAlignedColumn) {
  // Line and column each fill four places, the line from the left and the column from the right;
  // five digits are not cut.
  EXPECT_EQ(CaretPositionText(1, 1), u"   1:1   ");
  EXPECT_EQ(CaretPositionText(12345, 67890), u"12345:67890");
}

TEST(EditorCommands, PriorityTexts) {
  EXPECT_EQ(PriorityStatusText(-1), u"Priority - Low");
  EXPECT_EQ(PriorityStatusText(0), u"Priority - Normal");
  EXPECT_EQ(PriorityStatusText(3), u"Priority - High");
}

TEST(EditorCommands, StatusElementsComeInTheirOrderOnceEach) {
  const int order[] = {1, 2, 5, 3, 20, 11, 12, 13, 14, 4, 15, 16, 17, 7, 21, 8, 10, 9, 19, 18};
  const auto &els = EditorStatusElements();
  // Must hold before the loop, which indexes the array by the table's size.
  ASSERT_EQ(els.size(), std::size(order));
  for (std::size_t i = 0; i < els.size(); ++i) EXPECT_EQ(els[i].No, order[i]);
  EXPECT_TRUE(FindEditorStatusElement(2)->HiddenAtFirst);
  EXPECT_EQ(std::u16string(FindEditorStatusElement(19)->Toggles), u"Crypt");
  EXPECT_EQ(std::string(FindEditorStatusElement(9)->Menu), "pnSecurityPop");
  EXPECT_EQ(FindEditorStatusElement(6), nullptr);
}

TEST(EditorCommands, SecurityElementsOpenTheMenuWithoutAMethod) {
  EXPECT_EQ(SecurityElementAction(false, false), seaTurnOnAndShowMenu);
  EXPECT_EQ(SecurityElementAction(true, false), seaToggle);
  EXPECT_EQ(SecurityElementAction(false, true), seaToggle);
}

TEST(EditorCommands, ShownHeadersDefaultToToCcSubject) {
  using V = std::vector<std::u16string>;
  EXPECT_EQ(ShownHeaderNames(u""), (V{u"TO", u"CC", u"SUBJECT"}));
  // Two colons make three empty pieces, all of them dropped.
  EXPECT_EQ(ShownHeaderNames(u"::"), (V{u"TO", u"CC", u"SUBJECT"}));
  // The last "to" repeats "To" once both are in upper case.
  EXPECT_EQ(ShownHeaderNames(u"from:To: bcc :to"), (V{u"FROM", u"TO", u"BCC"}));
  EXPECT_EQ(JoinShownHeaders({u"To", u"Subject"}), u"TO:SUBJECT");
  EXPECT_EQ(JoinShownHeaders({}), u"");
}

TEST(EditorCommands, HidingAHeaderKeepsTheRowAtItsVisiblePlace) {
  EXPECT_EQ(RowAfterHeaderToggle(1, 3), 1);
  EXPECT_EQ(RowAfterHeaderToggle(3, 3), 2);  // the last row was hidden
  EXPECT_EQ(RowAfterHeaderToggle(0, 0), -1);
  // -1 stands for no row selected before, and the first row is taken.
  EXPECT_EQ(RowAfterHeaderToggle(-1, 2), 0);
}

TEST(EditorCommands, TheMisspelledWordMenuOffersUpTo16SuggestionsAndAddWordOnlyWithOneDictionary) {
  std::vector<std::u16string> many;
  for (int i = 0; i < 20; ++i) many.push_back(u"w" + std::u16string(1, char16_t(u'a' + i)));
  const TMisspelledMenu m = MisspelledWordMenu(many, 1);
  EXPECT_EQ(m.Suggestions.size(), 16u);
  // The names run from "wa" to "wt"; the sixteenth is "wp", so the last four were dropped.
  EXPECT_EQ(m.Suggestions.back(), u"wp");
  EXPECT_TRUE(m.AddWordVisible);
  EXPECT_FALSE(m.UserDictsVisible);
  const TMisspelledMenu two = MisspelledWordMenu({}, 2);
  EXPECT_TRUE(two.NoSuggestions);
  EXPECT_FALSE(two.AddWordVisible);
  EXPECT_TRUE(two.UserDictsVisible);
  // No dictionary hides the entry just as two do.
  EXPECT_FALSE(MisspelledWordMenu({u"x"}, 0).AddWordVisible);
}
