/*
 * Runs a TStdTextProcessor against a recording canvas and a test editor, then checks both the text
 * it holds and the calls it makes. Text changes travel through the editor's notificator, which
 * keeps them as strings. Measuring and drawing go through the canvas, whose default characters are
 * 6 pixels wide and 13 high, so pixel results can be worked out by hand. The measuring canvas is
 * installed in the shared style services for the length of a test and the former services are put
 * back afterwards.
 */
#include "texteditor/text_processor.h"

#include <gtest/gtest.h>

#include "texteditor/mail_lines.h"
#include "texteditor/string_checker_test_support.h"
#include "tests/support/recording_canvas.h"

namespace {

// Writes every notification as a line of text.
class TRecordingNotificator : public TEditTextNotificator {
public:
  // Kept in order of arrival; a test clears it right before the step whose calls it compares.
  std::vector<std::string> Calls;
  void TextInserted(int L, int C, int N) override { Note("TextInserted", {L, C, N}); }
  void TextDeleted(int L, int C, int N) override { Note("TextDeleted", {L, C, N}); }
  void LineCountChanged(int N) override { Note("LineCountChanged", {N}); }
  void LinesInserted(int L, int N) override { Note("LinesInserted", {L, N}); }
  void LinesDeleted(int L, int N) override { Note("LinesDeleted", {L, N}); }
  void LinesJoined(int L, int A, int B) override { Note("LinesJoined", {L, A, B}); }
  void LineSplit(int L, int A, int B) override { Note("LineSplit", {L, A, B}); }
  void LineChanged(int L) override { Note("LineChanged", {L}); }
  void TextCleared() override { Note("TextCleared", {}); }

private:
  // Joins the name and its numbers with blanks, so TextInserted(0, 2, 1) is kept as "TextInserted
  // 0 2 1".
  void Note(const std::string &What, std::initializer_list<int> Args) {
    std::string s = What;
    for (int a : Args) s += " " + std::to_string(a);
    Calls.push_back(s);
  }
};

// Overrides nothing but the notificator. The base class answers the rest: no window, no scrolling
// and no selected segments, so lines are drawn without marks.
class TTestEditor : public TTextProcessorEditor {
public:
  TRecordingNotificator Notes;
  TEditTextNotificator *Notificators() override { return &Notes; }
};

class TProcessorTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The services are shared by the whole process, and the new hook captures this fixture. The
    // copy lets TearDown remove the hook before the canvas it points to is gone.
    saved = TextStyleServices();
    TextStyleServices().MeasuringCanvas = [this] { return static_cast<TCanvas *>(&canvas); };
    // The constructor already received this editor, but before the measuring canvas was in place;
    // here both are available.
    proc.SetEditor(&editor);
  }
  void TearDown() override { TextStyleServices() = saved; }
  TTextStyleServices saved;
  TRecordingCanvas canvas;
  TTestEditor editor;
  // Declared last, so it is destroyed first, while the editor and the canvas it uses still exist.
  TStdTextProcessor proc{&editor};
};

std::string Bytes(TMemoryStream &S) {
  std::string out(static_cast<std::size_t>(S.GetSize()), '\0');
  // Saving leaves the stream at its end; without the rewind there would be nothing to read.
  S.SetPosition(0);
  S.ReadBuffer(out.data(), static_cast<std::int64_t>(out.size()));
  return out;
}

}  // namespace

TEST_F(TProcessorTest, InsertingAndDeletingAcrossLinesNotifiesInOrder) {
  proc.SetText(u"abc\r\nnext");
  editor.Notes.Calls.clear();
  proc.InsertText(0, 2, u"x\r\ny");
  EXPECT_EQ(proc.GetLine(0), u"abx");
  EXPECT_EQ(proc.GetLine(1), u"yc");
  // The last call covers the whole insertion in one count: "x", CR, LF and "y" make 4.
  EXPECT_EQ(editor.Notes.Calls, (std::vector<std::string>{"TextInserted 0 2 1", "LineSplit 0 2 2", "LineChanged 0",
                                                          "TextInserted 0 2 4"}));
  editor.Notes.Calls.clear();
  // A line end counts as one position when deleting, though it was inserted as CR LF.
  proc.DeleteText(0, 2, 2);  // the "x" and the line end
  EXPECT_EQ(proc.GetText(), u"abyc\r\nnext");
  EXPECT_EQ(editor.Notes.Calls,
            (std::vector<std::string>{"TextDeleted 0 2 1", "TextDeleted 1 0 0", "LinesJoined 0 2 2"}));

  proc.InsertText(0, 1, u"1\r\n2\r\n3");  // middle lines
  EXPECT_EQ(proc.GetText(), u"a1\r\n2\r\n3byc\r\nnext");
  proc.DeleteText(0, 1, 6);  // "1", a line end, "2", a line end, "3b"
  EXPECT_EQ(proc.GetText(), u"ayc\r\nnext");
  proc.DeleteText(1, 2, 50);  // past the end of the text: only the text goes
  EXPECT_EQ(proc.GetText(), u"ayc\r\nne");
  proc.InsertText(1, 0, u"a\nb");  // a lone LF is a character of the line
  EXPECT_EQ(proc.GetLineCount(), 2);
  EXPECT_EQ(proc.GetLine(1), u"a\nbne");
}

TEST_F(TProcessorTest, ReadingTheText) {
  proc.SetText(u"one\r\ntwo\r\n");
  // The closing CR LF of the input ends "two" and adds no third line; the empty line below has to
  // be inserted.
  EXPECT_EQ(proc.GetText(), u"one\r\ntwo");
  proc.InsertLine(2, u"");
  EXPECT_EQ(proc.GetText(), u"one\r\ntwo\r\n");  // a last empty line ends in CR LF
  // In a chunk a line end is a single CR and takes one of the characters asked for: "ne", CR and
  // "tw" make 5.
  EXPECT_EQ(proc.GetTextChunk(0, 1, 5), u"ne\rtw");
  EXPECT_EQ(proc.GetRegExpHelper()->Text(), "one\ntwo\n\n");
  EXPECT_EQ(proc.GetTextChunk(1, 0, 99), u"two\r\r");
  // "ne" plus a line end of 2 plus "tw" is 6, and swapping the two ends gives the same. An end of
  // -1, -1 means the end of the text: 3 + 1 + 3 + 1 + 0 = 8.
  EXPECT_EQ(proc.GetCharCount(0, 1, 1, 2, 2), 6);
  EXPECT_EQ(proc.GetCharCount(1, 2, 0, 1, 2), 6);
  EXPECT_EQ(proc.GetCharCount(0, 0, -1, -1, 1), 8);
  int line = -1, ch = -1;
  proc.TextPosToLinePos(6, line, ch, 2);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(ch, 1);
  proc.TextPosToLinePos(99, line, ch, 2);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(ch, 0);
}

TEST_F(TProcessorTest, SavedRangesAreExactBytes) {
  proc.SetText(u"ab\u00E9c\r\ndef\r\nghi");
  // Start line, start position, end line, end position. A start line of -1 saves the whole text,
  // and an end line past the last runs to the end. An end position of 0 on the start line means
  // the end of that line, but on a later line it stops before that line's text. A range that
  // starts past the text or ends on an earlier line saves nothing.
  struct Case {
    int SL, SP, EL, EP;
    std::string Text;
  } cases[] = {
      {-1, 5, -1, 0, "ab\xE9" "c\r\ndef\r\nghi"},
      {0, 2, 9, 9, "\xE9" "c\r\ndef\r\nghi"},
      {0, 0, 2, 0, "ab\xE9" "c\r\ndef\r\n"},
      {0, 3, 1, 2, "c\r\nde"},
      {1, 1, 1, 0, "ef"},
      {1, 1, 1, 2, "e"},
      {1, 3, 1, 0, ""},
      {3, 0, 3, 0, ""},
      {2, 0, 1, 0, ""},
  };
  for (const auto &c : cases) {
    TMemoryStream text, wide;
    proc.SaveToTextStream(text, c.SL, c.SP, c.EL, c.EP, 1252);
    EXPECT_EQ(Bytes(text), c.Text) << c.SL << "," << c.SP << "," << c.EL << "," << c.EP;
    proc.SaveToStream(wide, c.SL, c.SP, c.EL, c.EP);
    std::string utf16;
    // The characters used here have the same number in code page 1252 and in UTF-16, so each byte
    // followed by a zero is its little-endian form. The initializer list keeps that zero, which a
    // C string would lose.
    for (unsigned char b : c.Text) utf16 += {static_cast<char>(b), '\0'};
    EXPECT_EQ(Bytes(wide), utf16);
  }
}

TEST_F(TProcessorTest, SettingTheTextChecksSpellingOnlyAfterwards) {
  TRecordingCheckers checkers;
  proc.Lines().SetAutoSpellCheck(true);
  // Drops whatever switching the check on has logged, leaving just the calls of SetText.
  checkers.Log.clear();
  proc.SetText(u"one\r\ntwo");
  // The lines reach the whole-text checker as they come; the first line is
  // queued only once all of them are there.
  EXPECT_EQ(checkers.Log, (std::vector<std::string>{"all:inserted 0", "all:inserted 1", "all:start 0",
                                                    "online:start 0", "online:add 0"}));
  EXPECT_EQ(editor.Notes.Calls.front(), "TextCleared");
  EXPECT_EQ(editor.Notes.Calls.back(), "LineCountChanged 2");
}

TEST_F(TProcessorTest, WordsLinksAndChunks) {
  auto mail = std::make_unique<TWEmailTextStrings>();
  mail->SetShowRfcHeader(true);
  proc.SetLines(std::move(mail));
  proc.SetText(u"References: <id1@host.example>\r\n\r\nmail me@host.example now");
  // Position 15 is inside the identifier; the link gets the "msgid:" prefix and loses its angle
  // brackets.
  EXPECT_EQ(proc.GetURL(0, 15), u"msgid:id1@host.example");
  EXPECT_EQ(proc.GetURL(2, 7), u"me@host.example");
  EXPECT_EQ(proc.GetURL(2, 0), u"");
  EXPECT_EQ(proc.GetURL(2, 3), u"");
  EXPECT_EQ(proc.GetAreaID(2, 20, 0, 0), 1);  // the end of the link run
  EXPECT_EQ(proc.GetAreaID(2, 21, 0, 0), 0);
  int line = 7, ch = 7;
  // 24 is the end of the last line, so there is no further word, and both outputs must keep their
  // 7.
  EXPECT_FALSE(proc.FindWord(2, 24, false, false, line, ch));
  EXPECT_EQ(line, 7);
  EXPECT_EQ(ch, 7);
  EXPECT_TRUE(proc.FindWord(2, 2, false, false, line, ch));
  EXPECT_EQ(ch, 5);
  EXPECT_TRUE(proc.FindWord(2, 5, true, false, line, ch));
  EXPECT_EQ(ch, 0);
  EXPECT_TRUE(proc.FindWord(2, 0, true, false, line, ch));
  EXPECT_EQ(line, 1);
  int start = -1, len = -1;
  // Position 5, right after the blank, yields no chunk, while 7, inside the address, yields all of
  // it from 5.
  EXPECT_EQ(proc.GetNoSpaceChunk(2, 5, start, len), u"");
  EXPECT_EQ(len, 0);
  EXPECT_EQ(proc.GetNoSpaceChunk(2, 7, start, len), u"me@host.example");
  EXPECT_EQ(start, 5);
  ch = 6;
  // A word is narrower than a chunk: it ends at the "@", leaving "me".
  proc.GetWordAt(2, ch, len);
  EXPECT_EQ(ch, 5);
  EXPECT_EQ(len, 2);
  // One misspelled range from character 0, 4 long: 3 is its last position and 4 lies outside.
  proc.Lines().SetSpelling(2, {{0, 4}});
  EXPECT_FALSE(proc.IsSpellingValid(2, 3));
  EXPECT_TRUE(proc.IsSpellingValid(2, 4));
  proc.IgnoreWord(2, 1);
  EXPECT_TRUE(proc.Lines().GetSpelling(2).empty());
}

TEST_F(TProcessorTest, RunsOfTwoFontsShareOneBaseLine) {
  // Style 1 is "Times New Roman": higher ascent, smaller descent, wider.
  canvas.FixedMeasurer.HeightAscentByFont[u"Times New Roman"] = {16, 14};
  canvas.FixedMeasurer.CharWidthByFont[u"Times New Roman"] = 8;
  proc.SetText(u"abcdef");
  proc.Lines().SetTextStyle(0, {{wsiNormal, 0, 3, -1, 0, 0}, {wsiQuoteEven, 3, 3, -1, 0, 0}});
  // The default font has ascent 10 and descent 3, the other 14 and 2. The line needs 17, more than
  // either font's height of 13 or 16.
  EXPECT_EQ(proc.GetLineHeight(0), 3 + 14);  // largest descent plus largest ascent
  EXPECT_EQ(proc.GetTextWidth(0, 0, -1), 3 * 6 + 3 * 8);
  // Two positions past the end count as blanks of the line-end style (style 1 here).
  EXPECT_EQ(proc.GetTextWidth(0, 4, 4), 2 * 8 + 2 * 8);
  canvas.Calls.clear();
  // The tops follow from the ascents: 114 - 10 = 104 and 114 - 14 = 100. The second run ends at
  // 116, a pixel above the line's bottom, because its descent is smaller.
  proc.DrawLine(canvas, 0, 0, TRect{0, 100, 200, 117});
  // Both runs put their base line at 100 + 14.
  EXPECT_EQ(canvas.CallsStartingWith("Text"),
            (std::vector<std::string>{"Text \"abc\" 0,104,18,117 flags 800 #FF000008",
                                      "Text \"def\" 18,100,42,116 flags 800 #000000FF"}));
}

TEST_F(TProcessorTest, PositionsBelowAndRightOfTheText) {
  proc.SetText(u"one\r\ntwo");
  int offset = -1;
  EXPECT_EQ(proc.GetTotalTextHeight(), 26);
  EXPECT_EQ(proc.GetLineAtVPos(0, offset), 0);
  EXPECT_EQ(proc.GetLineAtVPos(14, offset), 1);
  EXPECT_EQ(offset, 1);
  EXPECT_EQ(proc.GetLineAtVPos(26 + 13 * 2 + 5, offset), 4);  // virtual lines past the end
  EXPECT_EQ(offset, 5);
  EXPECT_EQ(proc.GetLineVPos(4), 26 + 2 * 13);
  proc.InsertLine(0, u"zero");
  // The line tops were already in use, so this also shows that an insertion brings them up to
  // date.
  EXPECT_EQ(proc.GetTotalTextHeight(), 39);
  int past = -1, percent = -1;
  // "zero" is 24 pixels wide; the 13 beyond it hold 2 whole blanks of 6.
  EXPECT_EQ(proc.GetCharFromPos(0, 24 + 13, past, &percent), 4 + 2);
  EXPECT_EQ(past, 2);
  // 9 is 3 pixels into character 1, half of its 6.
  EXPECT_EQ(proc.GetCharFromPos(0, 9, past, &percent), 1);
  EXPECT_EQ(percent, 50);
  EXPECT_EQ(proc.GetCharFromPos(0, 12, past, &percent), 2);  // a run's right edge... or a character's left one
  EXPECT_EQ(percent, 0);
}

TEST_F(TProcessorTest, MisspelledWordsGetAWaveFromTheViewsLeftEdge) {
  proc.SetText(u"abcdef ghi");
  proc.Lines().SetSpelling(0, {{1, 4}});  // pixels 6..30
  canvas.Calls.clear();
  proc.DrawLine(canvas, 0, 20, TRect{0, 0, 100, 13});  // scrolled: the word begins 14 pixels left of the view
  // The word covers -14 to 10 in the view. The strokes begin at 0 rather than -14, go 2 pixels at
  // a time between heights 10 and 12, and the last ends at 8.
  EXPECT_EQ(canvas.CallsStartingWith("Line"),
            (std::vector<std::string>{"Line 0,10,2,12 #000000FF", "Line 2,12,4,10 #000000FF",
                                      "Line 4,10,6,12 #000000FF", "Line 6,12,8,10 #000000FF"}));
}
