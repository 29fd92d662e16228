// Printing from the viewer on a fake printer that records each page's texts.

#include "render/view/viewer_print.h"

#include <gtest/gtest.h>

#include <string>

#include "render/paint/paint_test_support.h"
#include "render/view/print_test_support.h"

namespace render {
namespace {

// Loads the HTML into a viewer over a fake window and printer. The constructor body runs after the
// members are built, so V is ready there although it is declared further down. V keeps the
// addresses of W and P, so it has to stay declared after them: it is then built last and destroyed
// first.
struct Printing {
  explicit Printing(const std::string &Html) {
    V.LoadFromBuffer(Html.data(), Html.size());
  }
  TFakeScreenWindow W;
  TFakePrinter P;
  TPrintViewer V{&W, &P};
};

// Each paragraph reaches the recorder as two texts, "line" and its number, so the texts of N
// paragraphs in order put number i at index 2 * i + 1.
std::string Paragraphs(int N) {
  std::string S;
  for (int i = 0; i < N; ++i) S += "<p>line " + std::to_string(i) + "</p>";
  return S;
}

TEST(ViewerPrint, ThePrintSetupDecidesTheColoursOfThePrintedText) {
  const std::string Html = "<p style=\"background-color:#00ff00\"><span style=\"color:#ff0000\">red</span></p>";
  for (const bool Colours : {false, true}) {
    TFakeScreenWindow W;
    TFakePrinter P;
    TPrintViewer V{&W, &P};
    V.FPrnSetup.UseColorText = Colours;
    V.FPrnSetup.UseColorBkg = Colours;
    V.LoadFromBuffer(Html.data(), Html.size());
    TRecordingCanvas C;
    V.PaintDocument(C);
    bool Red = false, Green = false;
    for (const auto &S : C.Calls) {
      // Recorded colours have red in the lowest byte: CSS #ff0000 appears as 000000FF and the
      // green background as 0000FF00.
      Red = Red || S.find("\"red\" #000000FF") != std::string::npos;
      Green = Green || (S.rfind("FillRect", 0) == 0 && S.find("#0000FF00") != std::string::npos);
    }
    EXPECT_EQ(Red, Colours);
    EXPECT_EQ(Green, Colours);
  }
  // A print viewer made after another takes its settings.
  TFakeScreenWindow W;
  TFakePrinter P;
  TPrintViewer A{&W, &P}, B{&W, &P};
  // The values given to A differ from the defaults, as with the margin's 1 cm, so B can match them
  // only by taking them over.
  A.FPrnSetup.UseColorText = 1;
  A.PrintML = 2.5;
  A.LColor = 0x123456;
  A.SetUserCharSetID(csidkoi8r);
  B.AssignPrnInfo(A);
  EXPECT_EQ(B.FPrnSetup.UseColorText, 1);
  EXPECT_EQ(B.PrintML, 2.5);
  EXPECT_EQ(B.LColor, 0x123456);
  EXPECT_EQ(B.UserCharSetID(), csidkoi8r);
}

TEST(ViewerPrint, PageGeometryFromMargins) {
  // A sheet of 8.5 by 11 inches at 600 dots per inch, with 100 dots on every side that the printer
  // cannot reach.
  TPrinterPage Page{600, 600, 96, 96, 5100, 6600, 4900, 6400, 100, 100};
  TPrnSizes S = CalkPageSizes(Page, 0, 0, 0, 0);
  // 600 printer dots to 96 screen dots, in percent: 600 * 100 / 96 = 625.
  EXPECT_EQ(S.XDelta, 625);
  EXPECT_EQ(S.PrnLeft, 0);  // the offsets do not make the margins negative
  EXPECT_EQ(S.PrnTop, 0);
  EXPECT_EQ(S.PrnRight, 0);
  EXPECT_EQ(S.PrnBottom, 0);
  EXPECT_EQ(S.PrnWidth, 4900);
  // 2.54 cm is 600 dots, less the 100 unprintable ones. 20 cm is about 4724 dots, far over a third
  // of the printable width (1633) or height (2133), so the limit applies.
  S = CalkPageSizes(Page, 2.54, 2.54, 20, 20);
  EXPECT_EQ(S.PrnLeft, 500);            // an inch less the printer's own offset
  EXPECT_EQ(S.PrnRight, 4900 / 3);      // cut to a third of the page
  EXPECT_EQ(S.PrnBottom, 6400 / 3);
  EXPECT_EQ(S.PrnHeight, 6400 - 500 - 6400 / 3);
}

TEST(ViewerPrint, EveryLineIsPrintedOnceAndWhole) {
  Printing T(Paragraphs(40));
  ASSERT_GT(T.V.NumPrinterPages(), 3);
  T.V.Print(0, 0, false);
  EXPECT_EQ(T.P.Docs, 1);
  EXPECT_EQ(T.P.Ended, 1);
  ASSERT_EQ(static_cast<int>(T.P.Pages.size()), T.V.NumPrinterPages());
  std::vector<std::string> All;
  for (const auto &Page : T.P.Pages) All.insert(All.end(), Page.begin(), Page.end());
  // The total rules out a line printed twice at a page boundary, and the loop below checks the
  // order and finds any line left out.
  ASSERT_EQ(All.size(), 80u);  // "line" and the number of each of the 40 lines, each once
  for (int i = 0; i < 40; ++i) EXPECT_EQ(All[static_cast<std::size_t>(2 * i + 1)], std::to_string(i));
  // No page draws a line that its bottom would cut.
  const int PageH = T.V.Sizes().PrnHeight;
  for (const auto &Page : T.V.Pages())
    for (const auto &R : T.V.FormatLines())
      if (R.Y < Page.Top + PageH && R.Y + R.Line->Height > Page.Top + PageH && R.Line->GetCountChars() > 1) {
        // A line of at most one character is exempt, since it has no text that a page's bottom
        // could cut.
        EXPECT_TRUE(Page.NotDrawn.count(R.Line)) << R.Y;
      }
}

TEST(ViewerPrint, FormControlsPrintAsPicturesWithTheirTexts) {
  Printing T("<form><p>Name <input name=n value=Ann> <input type=submit value=Send></p></form>");
  ASSERT_EQ(T.V.NumPrinterPages(), 1);
  T.V.Print(0, 0, false);
  ASSERT_EQ(T.P.Labels.size(), 1u);
  std::string All;
  for (const auto &L : T.P.Labels[0]) All += L + "\n";
  EXPECT_NE(All.find("Text \"Ann\""), std::string::npos) << All;
  EXPECT_NE(All.find("Text \"Send\""), std::string::npos) << All;
  // The controls' texts go to the labels, so the page's own text is just the word in front of
  // them.
  EXPECT_EQ(T.P.Pages[0], std::vector<std::string>{"Name"});
}

TEST(ViewerPrint, AtMost255Pages) {
  Printing T(Paragraphs(300 * 4));
  EXPECT_EQ(T.V.NumPrinterPages(), TPrintViewer::kMaxPages);
  T.V.Print(0, 0, false);
  EXPECT_EQ(T.P.Pages.size(), 255u);
}

TEST(ViewerPrint, PageRangesSelectionsAndTheStopFlag) {
  Printing T(Paragraphs(40));
  const int N = T.V.NumPrinterPages();
  T.V.Print(2, 3, false);
  ASSERT_EQ(T.P.Pages.size(), 2u);
  // A last page beyond the end is cut to the document's. The recorded pages start anew with each
  // job, hence N and not N + 2.
  T.V.Print(1, 999, false);
  EXPECT_EQ(static_cast<int>(T.P.Pages.size()), N);

  T.V.OnPrintAfter = [](TObject *, TCanvas *, int Page, int, int, int, int, bool &Stop) { Stop = Page == 2; };
  T.V.Print(0, 0, false);
  EXPECT_EQ(T.P.Pages.size(), 2u);
  // Ended counts over all three jobs so far: the job stopped after page 2 is still closed with
  // enddoc.
  EXPECT_EQ(T.P.Ended, 3);
  T.V.OnPrintAfter = nullptr;

  // A selection in the middle prints the pages around it only.
  const auto &L = T.V.FormatLines();
  T.V.Perform(EM_SETSEL, static_cast<WPARAM>(L[20].FirstChar), L[21].FirstChar + 2);
  T.V.Print(0, 0, true);
  ASSERT_FALSE(T.P.Pages.empty());
  EXPECT_LT(static_cast<int>(T.P.Pages.size()), N);
  // The first printed page starts at the selected line: its texts begin with "line", then "20".
  EXPECT_EQ(T.P.Pages.front().at(1), "20");

  // With a printer that is not ready, Print must return before it begins a document.
  T.P.Ready = false;
  const int Docs = T.P.Docs;
  T.V.Print(0, 0, false);
  EXPECT_EQ(T.P.Docs, Docs);
}

}  // namespace
}  // namespace render
