/*
 * Exercises the editor's commands through key presses, macro names and typed text, and checks the
 * text, caret, selection and undo state they leave. SetText also empties the undo chain, so a
 * later CanUndo speaks only of the commands run since. Undo and Redo work in two stages: when the
 * caret is not where the command expects it, the first call only moves it there and the next one
 * changes the text. Expected carets are TEditPoint values with the column first, while At and
 * MoveTo take the line first.
 */
#include "texteditor/edit_commands.h"

#include "texteditor/editor_test_support.h"

namespace {

using TCommandTest = TEditorTestBase;

// Virtual key codes of the platform; letter keys are passed as their upper-case character, which
// has the same code.
enum : int { vkBack = 8, vkReturn = 13, vkShift = 16, vkDelete = 46, vkDown = 40, vkRight = 39 };

// Presses a key as the window would: true when it became a command.
bool Key(TDizezAdW &Edit, int Code, std::uint16_t Shift = 0) {
  // KeyDown takes the key by reference and a commander may set it to 0, so a local copy is passed
  // and looked at afterwards.
  int k = Code;
  return Edit.KeyDown(k, Shift) || k == 0;
}

}  // namespace

// The hash is what finds a command's class, so names that differ only in case run the same
// command, as "tab" does below.
TEST_F(TCommandTest, NamesHashByTheirUpperCasedAsciiCharacters) {
  EXPECT_EQ(CommandNameHash(u"LineCR"), CommandNameHash(u"linecr"));
  EXPECT_EQ(CommandNameHash(u"Line\u00e9CR"), CommandNameHash(u"LineCR"));  // others are skipped
  EXPECT_NE(CommandNameHash(u"Delete"), CommandNameHash(u"DeleteBack"));
  // With no character to feed in, the start value comes back as it is, since there is no final
  // inversion.
  EXPECT_EQ(CommandNameHash(u""), 0xFFFFFFFFu);
  EXPECT_FALSE(edit->ExecuteMacro(u"NoSuchCommand"));
  EXPECT_FALSE(edit->ExecuteMacro(u"BlockSum"));
  EXPECT_TRUE(edit->ExecuteMacro(u"tab"));
}

TEST_F(TCommandTest, UndoFirstMovesTheCaretAndAnUndoneTextStaysModified) {
  edit->SetText(u"abc\r\ndef");
  At(0, 3);
  Type(u"xyz");
  EXPECT_EQ(edit->GetLine(0), u"abcxyz");
  EXPECT_EQ(edit->UndoName(), u"Undo text typing");
  At(1, 0);
  edit->Undo();  // only brings the caret to the change
  EXPECT_EQ(edit->GetLine(0), u"abcxyz");
  EXPECT_EQ(edit->Caret().Pos(), (TEditPoint{6, 0}));
  edit->Undo();  // the typed word goes as one step
  EXPECT_EQ(edit->GetLine(0), u"abc");
  EXPECT_FALSE(edit->CanUndo());
  // Undo ends in TextChangedByCommand just as a new command does, so returning to the first text
  // does not count as unmodified.
  EXPECT_TRUE(edit->Modified());
  EXPECT_TRUE(edit->CanRedo());
  edit->Redo();
  EXPECT_EQ(edit->GetLine(0), u"abcxyz");
  edit->Undo();
  At(0, 0);
  Type(u"Q");  // a new command drops the redo part
  EXPECT_FALSE(edit->CanRedo());
  // Clearing the flag also frees the whole undo chain.
  edit->SetModified(false);
  EXPECT_FALSE(edit->CanUndo());
  EXPECT_FALSE(edit->Modified());
}

TEST_F(TCommandTest, TwoKeySequencesTakeTheSecondKeyWithOrWithoutCtrl) {
  // Both ways to finish the sequence must give the same result: Ctrl held for the second key or
  // already released.
  for (std::uint16_t second : {std::uint16_t{ssCtrl}, std::uint16_t{0}}) {
    edit->SetText(u"one two three");
    edit->Caret().MoveTo(0, 4, false, true, esmClearSelection);
    edit->Caret().MoveTo(0, 8, false, true, esmSelect);
    ASSERT_EQ(edit->SelText(), u"two ");
    EXPECT_TRUE(Key(*edit, 'K', ssCtrl));
    EXPECT_TRUE(Key(*edit, vkShift, ssShift));  // a modifier alone keeps it pending
    EXPECT_EQ(edit->Text(), u"one two three");
    EXPECT_TRUE(Key(*edit, 'Y', second));
    EXPECT_EQ(edit->Text(), u"one three") << second;
    EXPECT_EQ(edit->UndoName(), u"Undo clear selection");
    edit->Undo();
    EXPECT_EQ(edit->Text(), u"one two three");
    EXPECT_EQ(edit->SelText(), u"two ");
  }
  // Ctrl+Y alone deletes the line.
  EXPECT_TRUE(Key(*edit, 'Y', ssCtrl));
  // The text had one line, and deleting it leaves a line count of 0, not one empty line.
  EXPECT_EQ(edit->Processor().GetLineCount(), 0);
}

TEST_F(TCommandTest, ShiftAndAltChangeWhatTheMovesDo) {
  edit->SetText(u"abcdef\r\nabcdef\r\nabcdef");
  At(0, 1);
  Key(*edit, vkDown, ssShift);
  EXPECT_EQ(edit->SelText(), u"bcdef\r\na");
  At(0, 1);
  // From column 1, down and then right spans columns 1 to 2 on two lines, so each row gives "b"
  // followed by a line end.
  Key(*edit, vkDown, ssShift | ssAlt);
  Key(*edit, vkRight, ssShift | ssAlt);
  EXPECT_EQ(edit->BlockType(), btColumn);
  EXPECT_EQ(edit->SelText(), u"b\r\nb\r\n");
  edit->SetText(u"1\r\n2\r\n3\r\n4");
  Key(*edit, vkDown, ssAlt);  // scrolls, the caret stays
  EXPECT_EQ(edit->TopLine(), 1);
  EXPECT_EQ(edit->Caret().Pos(), (TEditPoint{0, 0}));
}

// The deletion of "this" belongs to the typing command, so one Undo takes out "that", puts the old
// word back and selects it again.
TEST_F(TCommandTest, TypingOverASelectionIsOneStepWhoseUndoRestoresIt) {
  edit->SetText(u"keep this word");
  edit->Caret().MoveTo(0, 5, false, true, esmClearSelection);
  edit->Caret().MoveTo(0, 9, false, true, esmSelect);
  Type(u"that");
  EXPECT_EQ(edit->Text(), u"keep that word");
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"keep this word");
  EXPECT_EQ(edit->SelText(), u"this");
  EXPECT_FALSE(edit->CanUndo());
  edit->Redo();
  EXPECT_EQ(edit->Text(), u"keep that word");
}

TEST_F(TCommandTest, RepeatedDeletesUndoAsOneStep) {
  edit->SetText(u"abcdefgh");
  At(0, 2);
  // Each Delete runs at column 2 and takes the next character, so c, d and e go and merge into one
  // step.
  for (int i = 0; i < 3; ++i) Key(*edit, vkDelete);
  EXPECT_EQ(edit->Text(), u"abfgh");
  // Backspace runs from column 5 down to 2 and takes h, g and f; the caret ends where the first
  // Undo needs it.
  At(0, 5);
  for (int i = 0; i < 3; ++i) Key(*edit, vkBack);
  EXPECT_EQ(edit->Text(), u"ab");
  EXPECT_EQ(edit->UndoName(), u"Undo backward deletion");
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"abfgh");
  // The undone Backspaces left the caret at column 5, but the Deletes ran at column 2.
  edit->Undo();  // first brings the caret back to where Delete ran
  EXPECT_EQ(edit->Caret().Pos(), (TEditPoint{2, 0}));
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"abcdefgh");
  EXPECT_FALSE(edit->CanUndo());
  edit->Redo();
  EXPECT_EQ(edit->Text(), u"abfgh");
  edit->Redo();  // the caret first goes to where Backspace ran
  edit->Redo();
  EXPECT_EQ(edit->Text(), u"ab");
}

TEST_F(TCommandTest, DeleteAtTheEndOfAQuotedLineJoinsTheQuotes) {
  edit->SetText(u"> one\r\n> two");
  At(0, 5);
  // Only the ">" of the second line goes with the line end; the blank after it stays and keeps the
  // words apart.
  Run(u"Delete");
  EXPECT_EQ(edit->Text(), u"> one two");
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"> one\r\n> two");
  edit->SetOption(meoTraceQuotes, false);
  At(0, 5);
  Run(u"Delete");
  EXPECT_EQ(edit->Text(), u"> one> two");
  // "> one> two" has ten characters, so column 10 is the end of the text.
  At(0, 10);
  // ExecuteMacro answers whether a commander took the name, so a Delete that finds nothing to
  // remove still gives true.
  EXPECT_TRUE(edit->ExecuteMacro(u"Delete"));  // nothing after the last line
  EXPECT_EQ(edit->UndoName(), u"Undo text deletion");
}

// In the unindent case the caret stands after eight blanks and the line above begins at column 4,
// so four blanks go and the caret lands on 4. On the line of blanks under unindented text the
// target is column 0, so all three go.
TEST_F(TCommandTest, BackspaceRules) {
  struct {
    const char16_t *text;
    int line, col;
    const char16_t *after;
    TEditPoint caret;
    bool recorded;
  } cases[] = {
      {u"abc", 0, 0, u"abc", {0, 0}, false},                                      // the start of the text
      {u"ab\r\ncd", 1, 0, u"abcd", {2, 0}, true},                                 // joins the lines
      {u"    x\r\n        y", 1, 8, u"    x\r\n    y", {4, 1}, true},           // unindents to the line above
      {u"x\r\n   ", 1, 3, u"x\r\n", {0, 1}, true},                               // a blank line under text
      {u"abc", 0, 2, u"ac", {1, 0}, true},                                        // one character
  };
  for (const auto &c : cases) {
    edit->SetText(c.text);
    At(c.line, c.col);
    Run(u"DeleteBack");
    EXPECT_EQ(edit->Text(), c.after) << Utf16ToUtf8(c.text);
    EXPECT_EQ(edit->Caret().Pos(), c.caret) << Utf16ToUtf8(c.text);
    EXPECT_EQ(edit->CanUndo(), c.recorded) << Utf16ToUtf8(c.text);
    if (c.recorded) {
      edit->Undo();
      EXPECT_EQ(edit->Text(), c.text);
    }
  }
  // Beyond the line end Backspace only moves the caret.
  edit->SetText(u"ab");
  // The caret may now stand past the line end, where there is no character to remove and thus
  // nothing to record.
  edit->Caret().SetIgnoreEOL(true);
  At(0, 5);
  Run(u"DeleteBack");
  EXPECT_EQ(edit->Text(), u"ab");
  EXPECT_EQ(edit->Caret().Pos(), (TEditPoint{4, 0}));
  EXPECT_FALSE(edit->CanUndo());
}

TEST_F(TCommandTest, WordDeletesTakeTheWordAndItsBlanks) {
  edit->SetText(u"one two three");
  At(0, 4);
  // Takes four characters from column 4, "two" and the blank behind it.
  Run(u"DeleteWordRight");
  EXPECT_EQ(edit->Text(), u"one three");
  At(0, 9);
  Run(u"DeleteWordLeft");
  EXPECT_EQ(edit->Text(), u"one ");
  // The caret already stands at the line end, so there is nothing to delete.
  Run(u"DeleteToEoln");
  EXPECT_EQ(edit->Text(), u"one ");
  At(0, 1);
  Run(u"DeleteToEoln");
  EXPECT_EQ(edit->Text(), u"o");
  edit->SetText(u"abcdef");
  TStringList params;
  params.Add(u"0");
  params.Add(u"1");
  params.Add(u"3");
  EXPECT_TRUE(edit->ExecuteMacro(u"DeleteChunk", &params));
  EXPECT_EQ(edit->Text(), u"aef");
  // The word is read before it is removed, so the answer still holds what the text has lost.
  EXPECT_EQ(edit->GetWordAt(0, 1, true), u"aef");
  EXPECT_EQ(edit->Text(), u"");
}

TEST_F(TCommandTest, TypingBelowTheLastLineAppendsLinesThatUndoRemoves) {
  edit->SetText(u"first");
  edit->Caret().IgnoreEOF = true;
  edit->Caret().SetIgnoreEOL(true);
  edit->Caret().MoveTo(3, 2, false, true, esmClearSelection);
  Type(u"hi");
  EXPECT_EQ(edit->Text(), u"first\r\n\r\n\r\n  hi");
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"first");
  EXPECT_EQ(edit->Caret().Pos(), (TEditPoint{2, 3}));
}

TEST_F(TCommandTest, OverwriteModeReplacesAndUndoPutsTheCharactersBack) {
  edit->SetText(u"abcdef");
  edit->SetOverwriteMode(true);
  At(0, 4);
  // X and Y replace e and f; Z finds nothing to replace and is appended. Undo must therefore
  // remove three characters but put back only two.
  Type(u"XYZ");
  EXPECT_EQ(edit->Text(), u"abcdXYZ");
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"abcdef");
  // Enter on a line above the last only moves down.
  edit->SetText(u"one\r\ntwo");
  At(0, 1);
  Key(*edit, vkReturn);
  EXPECT_EQ(edit->Text(), u"one\r\ntwo");
  EXPECT_EQ(edit->Caret().Pos(), (TEditPoint{0, 1}));
  EXPECT_FALSE(edit->CanUndo());
}

// With meoAutoIndent off the quote prefix still continues, as in the fifth case, while an indent
// does not, as in the last one.
TEST_F(TCommandTest, EnterContinuesQuotesAndIndents) {
  struct {
    const char16_t *text;
    int col;
    bool autoIndent;
    const char16_t *after;
    TEditPoint caret;
  } cases[] = {
      {u"> one two", 6, true, u"> one \r\n> two", {2, 1}},  // inside: the prefix continues
      {u"> one two", 2, true, u"\r\n> one two", {0, 1}},    // right after it: the line moves down
      {u"> one two", 1, true, u">\r\n one two", {0, 1}},    // inside the prefix: not continued
      {u"  indented", 10, true, u"  indented\r\n  ", {2, 1}},  // at the end: the indent only
      {u"> one two", 6, false, u"> one \r\n> two", {2, 1}},
      {u"  indented", 4, false, u"  in\r\ndented", {0, 1}},
  };
  for (const auto &c : cases) {
    edit->SetText(c.text);
    edit->SetOption(meoAutoIndent, c.autoIndent);
    At(0, c.col);
    Run(u"LineCR");
    EXPECT_EQ(edit->Text(), c.after) << Utf16ToUtf8(c.text) << " " << c.col;
    EXPECT_EQ(edit->Caret().Pos(), c.caret) << Utf16ToUtf8(c.text) << " " << c.col;
    edit->Undo();
    EXPECT_EQ(edit->Text(), c.text) << Utf16ToUtf8(c.text) << " " << c.col;
  }
}

TEST_F(TCommandTest, TabsAreBlanksToTheNextStopOrUnderTheNextWordAbove) {
  edit->SetText(u"ab");
  At(0, 2);
  edit->SetOption(meoSmartTab, false);
  Run(u"Tab");
  // Six blanks lead from column 2 to the tab stop at column 8.
  EXPECT_EQ(edit->Text(), u"ab      ");
  edit->SetText(u"one   two\r\nx");
  edit->SetOption(meoSmartTab, true);
  At(1, 0);
  Run(u"Tab");
  EXPECT_EQ(edit->GetLine(1), u"      x");  // under "two"
}

TEST_F(TCommandTest, RepeatedLineDeletesCombineAndComeBackInOrder) {
  edit->SetText(u"a\r\nb\r\nc\r\nd");
  At(1, 0);
  Run(u"DeleteLine");
  Run(u"DeleteLine");
  EXPECT_EQ(edit->Text(), u"a\r\nd");
  EXPECT_EQ(edit->UndoName(), u"Undo line deletion");
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"a\r\nb\r\nc\r\nd");
  EXPECT_FALSE(edit->CanUndo());
}

TEST_F(TCommandTest, InsertingSeveralLinesIsOneStep) {
  edit->SetText(u"head tail");
  At(0, 5);
  // InsertText turns each line pair into a single carriage return and runs one typing command,
  // which is why one Undo removes all of it.
  edit->InsertText(u"one\r\ntwo\r\n");
  EXPECT_EQ(edit->Text(), u"head one\r\ntwo\r\ntail");
  EXPECT_EQ(edit->Caret().Pos(), (TEditPoint{0, 2}));
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"head tail");
}
