#include "texteditor/wrap_processor.h"

#include <gtest/gtest.h>

#include "texteditor/mail_lines.h"
#include "tests/support/recording_canvas.h"

namespace {

// Rows of 60 pixels: ten characters of the fixed-width fake.
class TWrapTest : public ::testing::Test {
protected:
  void SetUp() override {
    saved = TextStyleServices();
    TextStyleServices().MeasuringCanvas = [this] { return static_cast<TCanvas *>(&canvas); };
    proc = std::make_unique<TWrapTextProcessor>();
    proc->SetLines(std::make_unique<TWEmailTextStrings>());
    proc->SetWrapper(std::make_unique<TWMEPixelWrapper>(*proc));
    proc->Wrapper().SetWrapLimit(60);
  }
  void TearDown() override {
    proc.reset();
    TextStyleServices() = saved;
  }
  std::vector<std::u16string> Rows() {
    std::vector<std::u16string> out;
    for (int i = 0; i < proc->GetLineCount(); ++i) out.push_back(proc->GetLine(i));
    return out;
  }
  TTextStyleServices saved;
  TRecordingCanvas canvas;
  std::unique_ptr<TWrapTextProcessor> proc;
};

}  // namespace

TEST_F(TWrapTest, RowsBreakAfterBlanksAndNeverInsideAWord) {
  proc->SetText(u"abcdefghijklmnop\r\none two three four  \r\nshort");
  // "four" ends the row exactly: its blanks stay on it, and no empty row follows.
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"abcdefghijklmnop", u"one two ", u"three four  ", u"short"}));
  EXPECT_EQ(proc->GetText(), u"abcdefghijklmnop\r\none two three four  \r\nshort\r\n");  // stored text unchanged
  proc->Wrapper().SetWrapLimit(600);
  proc->RewrapLines(true);
  EXPECT_EQ(proc->GetLineCount(), 3);
}

TEST_F(TWrapTest, QuotedContinuationRowsAreIndentedByThePrefix) {
  proc->SetText(u"> aaa bbb ccc ddd");
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"> aaa bbb ", u"ccc ddd"}));
  EXPECT_EQ(proc->RowIndent(0), 0);
  EXPECT_EQ(proc->RowIndent(1), 12);
  EXPECT_EQ(proc->GetTextWidth(1, 0, -1), 12 + 7 * 6);
  int past = -1;
  EXPECT_EQ(proc->GetCharFromPos(1, 12, past, nullptr), 0);  // the left edge of the indented text
  EXPECT_EQ(proc->GetCharFromPos(1, 12 + 13, past, nullptr), 2);
  // Narrower by the prefix: "ccc ddd eee" would not fit in 48 pixels.
  proc->SetText(u"> aaa bbb ccc dd eee");
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"> aaa bbb ", u"ccc dd ", u"eee"}));
  // A word too long for the first row is not cut at the prefix's blank.
  proc->SetText(u"> abcdefghijkl x");
  EXPECT_EQ(Rows()[0], u"> abcdefghijkl ");
}

TEST_F(TWrapTest, CopyingGivesLineBreaksOnlyBetweenStoredLines) {
  proc->SetText(u"one two three\r\nfour");
  ASSERT_EQ(Rows(), (std::vector<std::u16string>{u"one two ", u"three", u"four"}));
  TMemoryStream one, two;
  proc->SaveToTextStream(one, 0, 4, 1, 3, 1252);
  proc->SaveToTextStream(two, 1, 0, 2, 4, 1252);
  auto bytes = [](TMemoryStream &S) {
    std::string out(static_cast<std::size_t>(S.GetSize()), '\0');
    S.SetPosition(0);
    S.ReadBuffer(out.data(), static_cast<std::int64_t>(out.size()));
    return out;
  };
  EXPECT_EQ(bytes(one), "two thr");
  EXPECT_EQ(bytes(two), "three\r\nfour");
  EXPECT_EQ(proc->GetTextChunk(0, 4, 20), u"two three\rfour\r");
  EXPECT_EQ(proc->GetCharCount(0, 4, 2, 2, 2), 13);
  EXPECT_EQ(proc->GetRegExpHelper()->Text(), "one two three\nfour\n");
  int row = -1, ch = -1;
  proc->LinePosToRowPos(0, 10, row, ch);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(ch, 2);
}

TEST_F(TWrapTest, RowsOfALineKeepItsLinksAndMetrics) {
  proc->SetText(u"see http://example.org/ok");
  EXPECT_EQ(proc->GetURL(1, 2), u"http://example.org/ok");
  EXPECT_EQ(proc->GetAreaID(1, 3, 0, 0), 1);
  EXPECT_EQ(proc->GetLineHeight(0), 13);
  ASSERT_EQ(proc->GetLineCount(), 2);
  EXPECT_EQ(proc->GetTotalTextHeight(), 13 + 14);  // the underlined link makes its row a pixel higher
  EXPECT_EQ(proc->LinesInHeight(0, 500), 1);
  proc->InsertText(0, 0, u"x");  // read-only
  EXPECT_EQ(proc->GetLine(0), u"see ");
  canvas.Calls.clear();
  proc->DrawLine(canvas, 1, 0, TRect{0, 0, 200, 14});
  EXPECT_EQ(canvas.CallsStartingWith("Text").size(), 1u);
}
