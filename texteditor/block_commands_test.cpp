/*
 * Runs the block commands by macro name on a small text and compares the text after the command
 * with the text after undo. The base fixture supplies the editor and the selecting helpers, and a
 * new in-memory clipboard is set up before each test. The clipboard cases also check which formats
 * were written, since the column marker decides how a later paste lays the text out.
 */
#include "texteditor/block_commands.h"

#include "foundation/charsets.h"
#include "foundation/clipboard.h"
#include "texteditor/editor_test_support.h"

namespace {

class TBlockTest : public TEditorTestBase {
protected:
  void SetUp() override {
    TEditorTestBase::SetUp();
    SetClipboard(std::make_unique<TClipboardX>(std::make_unique<TMemoryClipboard>()));
  }
};

TEST_F(TBlockTest, ClearingThreeSelectionsIsUndoneInOneStep) {
  edit->SetText(u"one two three four");
  SelectRange(0, 0, 0, 4);
  SelectRange(0, 8, 0, 14);
  // This selection touches the one before it at column 14. Deleting "one ", "three " and "four"
  // leaves "two ", whatever the order in which they were selected.
  SelectRange(0, 14, 0, 18);
  Run(u"ClearSelection");
  EXPECT_EQ(edit->Text(), u"two ");
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"one two three four");
  // The three deletions form a single undo entry, so after one undo nothing is left to take back.
  EXPECT_FALSE(edit->CanUndo());
  // One selection: its delete is recorded alone and undone as well.
  edit->Caret().DeselectAll();
  SelectRange(0, 4, 0, 8);
  Run(u"ClearSelection");
  EXPECT_EQ(edit->Text(), u"one three four");
  EXPECT_EQ(edit->UndoName(), u"Undo clear selection");
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"one two three four");
}

TEST_F(TBlockTest, ACopyOntoItsOwnSelectionDoesNothing) {
  for (int target : {2, 4, 1}) {  // inside, at the end, at the start
    edit->SetText(u"abcdefgh");
    edit->Caret().DeselectAll();
    SelectRange(0, 1, 0, 4);
    At(0, target);
    SelectRange(0, 1, 0, 4);
    Run(u"CopySelection");
    EXPECT_EQ(edit->Text(), u"abcdefgh") << target;
    EXPECT_FALSE(edit->CanUndo()) << target;
  }
  // Just past the end it copies.
  edit->Caret().DeselectAll();
  At(0, 6);
  SelectRange(0, 1, 0, 4);
  Run(u"CopySelection");
  // "bcd" goes in at column 6, between "abcdef" and "gh".
  EXPECT_EQ(edit->Text(), u"abcdefbcdgh");
}

TEST_F(TBlockTest, AColumnCopiedOntoShortLinesExtendsThemAndUndoRemovesTheBlanks) {
  edit->SetText(u"abcdef\r\nghijkl\r\nx\r\ny");
  At(2, 1);  // the copy goes to column 4 of "x" and "y"
  edit->SetBlockType(btColumn);
  SelectRange(0, 1, 1, 3, selColumn);
  TStringList params;
  params.Add(u"2");
  params.Add(u"4");
  EXPECT_TRUE(edit->ExecuteMacro(u"CopySelection", &params));
  // "x" has length 1 and the target column is 4, so three blanks come before "bc". The undo below
  // must take them away again.
  EXPECT_EQ(edit->GetLine(2), u"x   bc");
  EXPECT_EQ(edit->GetLine(3), u"y   hi");
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"abcdef\r\nghijkl\r\nx\r\ny");
}

TEST_F(TBlockTest, AMoveAfterTheSelectionLandsBesideTheSameCharacter) {
  edit->SetText(u"abcdefgh");
  At(0, 6);  // before "g"
  SelectRange(0, 1, 0, 3);
  Run(u"MoveSelection");
  // Deleting "bc" moves the insertion point from column 6 to 4, which is still just before "g".
  EXPECT_EQ(edit->Text(), u"adefbcgh");
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"abcdefgh");
  edit->Redo();
  EXPECT_EQ(edit->Text(), u"adefbcgh");
}

TEST_F(TBlockTest, TwoStreamSelectionsAreCopiedInTextOrderWithTheSeparator) {
  edit->SetText(u"alpha beta gamma");
  edit->SelectionSeparator = u"\r\n";
  SelectRange(0, 11, 0, 16);
  SelectRange(0, 0, 0, 5);
  edit->CopyToClipboard();
  std::string got;
  ASSERT_TRUE(Clipboard().GetFormat(kClipboardText, got));
  EXPECT_EQ(got, "alpha\r\ngamma");
  EXPECT_FALSE(Clipboard().HasFormat(kColumnSelectionType));
}

TEST_F(TBlockTest, AColumnSelectionIsCopiedAsRowsWithTheMarkerAndPastedAsAColumn) {
  edit->SetText(u"abcdef\r\nghijkl\r\nmnopqr");
  edit->SetBlockType(btColumn);
  SelectRange(0, 1, 1, 3, selColumn);
  edit->CopyToClipboard();
  std::string got;
  ASSERT_TRUE(Clipboard().GetFormat(kClipboardText, got));
  // Each row ends with a line break, the last one too.
  EXPECT_EQ(got, "bc\r\nhi\r\n");
  EXPECT_TRUE(Clipboard().HasFormat(kColumnSelectionType));
  edit->Caret().DeselectAll();
  At(1, 5);
  Run(u"Paste");
  EXPECT_EQ(edit->GetLine(1), u"ghijkbcl");
  EXPECT_EQ(edit->GetLine(2), u"mnopqhir");
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"abcdef\r\nghijkl\r\nmnopqr");
}

TEST_F(TBlockTest, PasteReadsUtf8And8BitTextAndQuotes) {
  edit->SetText(u"");
  const int saved = LegacyAnsiCodePage();
  SetLegacyAnsiCodePage(1252);
  // The byte E9 alone is not valid UTF-8, so it is read in the code page set above, where it is é.
  Clipboard().SetFormats({{kClipboardText, "caf\xe9"}});
  Run(u"Paste");
  EXPECT_EQ(edit->Text(), u"café");
  // The code page is a setting outside the fixture, so it is put back for later tests.
  SetLegacyAnsiCodePage(saved);
  Clipboard().SetFormats({{kClipboardText, "\xe6\x97\xa5"}});
  Run(u"Paste");
  EXPECT_EQ(edit->Text(), u"café日");
  edit->SetText(u"");
  Clipboard().SetFormats({{kClipboardText, "first\r\n> second"}});
  Run(u"PasteQuoted");
  // A line that is already quoted gets a bare ">" in front, without a further blank.
  EXPECT_EQ(edit->Text(), u"> first\r\n>> second\r\n");
  // Nothing on the clipboard: nothing happens.
  Clipboard().SetFormats({});
  EXPECT_FALSE(edit->CanPaste());
}

}  // namespace
