// The previews of the viewer pages shown by the rendering engine: the
// sample's text, the colour each class is drawn in and the item a click
// chooses, read from the engine's own lines and runs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>

#include <string>

#include "config/pref_viewer_pages.h"
#include "config/ui/pref_pages_test_support.h"
#include "foundation/charsets.h"
#include "render/ui/html_pane_view.h"

namespace {

using EnginePrefPreviewTest = PrefPagesTest;

// The search is by object name and by engine view type, so a preview drawn by any other widget
// gives null. The failure recorded here does not stop the test; callers check the pointer before
// using it.
render::THtmlPaneView *Preview(TGlobalPrefDlg &D, const char *Name) {
  auto *View = D.findChild<render::THtmlPaneView *>(QString::fromLatin1(Name));
  EXPECT_NE(View, nullptr) << Name;
  return View;
}

// The global position of the first character of Text in the view.
int PositionOf(render::THtmlPaneView *View, const std::u16string &Text) {
  std::u16string All = View->Viewer().GetAllTextLinear();
  // No-break spaces become plain ones so that Text can be written normally. The replacement is one
  // for one, so positions found here still hold in the viewer.
  for (char16_t &C : All)
    if (C == 0xA0) C = u' ';
  const std::size_t At = All.find(Text);
  EXPECT_NE(At, std::u16string::npos) << std::string(Text.begin(), Text.end());
  return At == std::u16string::npos ? -1 : static_cast<int>(At);
}

// Clicks a preview on the first character of Text, as the user does.
void ClickPreviewOn(render::THtmlPaneView *View, const std::u16string &Text) {
  const int At = PositionOf(View, Text);
  // A fatal failure leaves only this helper, and no click is sent. The caller's combo box then
  // keeps the index it was given beforehand.
  ASSERT_GE(At, 0);
  render::TViewerCss &V = View->Viewer();
  V.LocateChar(At);  // scrolls the character into view
  TRect R;
  ASSERT_TRUE(V.CaretRect(R));
  // The caret rectangle is in document coordinates, so the scroll offset is taken off. With Top
  // 100, Bottom 120 and an offset of 40 the click lands at y = 100 - 40 + 10 = 70, halfway down
  // the line and 2 pixels into the character.
  const QPoint Point(R.Left + 2, R.Top - V.TextUpPos() + (R.Bottom - R.Top) / 2);
  QMouseEvent Press(QEvent::MouseButtonPress, Point, View->viewport()->mapToGlobal(Point), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(View->viewport(), &Press);
  QMouseEvent Release(QEvent::MouseButtonRelease, Point, View->viewport()->mapToGlobal(Point), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(View->viewport(), &Release);
}

// The colour the engine gives the run that holds Text (0xBBGGRR).
std::int32_t RunColour(render::THtmlPaneView *View, const std::u16string &Text) {
  for (const auto &L : View->Viewer().FormatLines())
    for (const auto &P : L.Line->parts)
      if (P.FormatInline && P.FormatInline->FormatType() == render::fotFormatText) {
        auto *T = static_cast<const render::TFormatText *>(P.FormatInline);
        std::u16string S = T->Text();
        for (char16_t &C : S)
          if (C == 0xA0) C = u' ';
        // Text must lie within a single run; the first run that holds it and has a style decides.
        // Text split over two runs is reported as not found.
        if (S.find(Text) != std::u16string::npos && T->TextStyle) return T->TextStyle->color;
      }
  ADD_FAILURE() << "no run holds " << std::string(Text.begin(), Text.end());
  // No 0xBBGGRR colour is negative, so -1 cannot pass for a real one.
  return -1;
}

TEST_F(EnginePrefPreviewTest, TheSampleDeclaresWindows1251ForCodePage932) {
  const int Saved = LegacyAnsiCodePage();
  // The code page is process-wide and must be set before the dialog builds its sample. It is
  // restored as soon as the page has been shown, ahead of the ASSERT, which could leave the test
  // early.
  SetLegacyAnsiCodePage(932);
  TGlobalPrefDlg D(nullptr, 0, {}, fNeighbours);
  D.show();
  ShowPage(D, "tsMsgEditorViewer");
  auto *View = Preview(D, "pnViewer");
  SetLegacyAnsiCodePage(Saved);
  ASSERT_NE(View, nullptr);
  std::u16string Text = View->ShownText();
  for (char16_t &C : Text)
    if (C == 0xA0) C = u' ';
  EXPECT_NE(Text.find(u"Content-type: text/plain; charset=Windows-1251"), std::u16string::npos);
  EXPECT_NE(Text.find(u"MIME-Version: 1.0"), std::u16string::npos);
  // No replacement character may appear, as one would mean that part of the sample was lost in
  // decoding.
  EXPECT_EQ(Text.find(u"\ufffd"), std::u16string::npos);
}

TEST_F(EnginePrefPreviewTest, AClickInAPreviewChoosesTheItemOfTheClickedStyle) {
  struct TCase {
    const char *Page, *View, *Combo;
    std::u16string Text;
    int Item;
  };
  // Neighbouring texts are chosen on purpose: on the second-level quotation line the marks (">>
  // and") belong to item 9 and the words after them to item 8, so the click must hit the right run
  // and not just the right line.
  const TCase Cases[] = {
      {"tsMsgEditorViewer", "pnViewer", "cbViewItem", u"Subject: The colours", 5},
      {"tsMsgEditorViewer", "pnViewer", "cbViewItem", u"The first level", 2},
      {"tsMsgEditorViewer", "pnViewer", "cbViewItem", u">> and", 9},
      {"tsMsgEditorViewer", "pnViewer", "cbViewItem", u"and the second", 8},
      {"tsMsgEditorViewer", "pnViewer", "cbViewItem", u"https://www.example.com/colours", 4},
      {"tsMsgEditorViewer", "pnViewer", "cbViewItem", u"Anna Berg, the signature", 7},
      {"tsMsgEditorViewer", "pnViewer", "cbViewItem", u"Hello Carl", 0},
      {"tsSrcView", "pnView", "cbItem", u"Anna Berg <anna", 2},
      {"tsSrcView", "pnView", "cbItem", u"Message-ID:", 1},
      {"tsSrcView", "pnView", "cbItem", u"<1@example.org>", 10},
      {"tsSrcView", "pnView", "cbItem", u"A preamble", 6},
      {"tsSrcView", "pnView", "cbItem", u"--b1--", 7},
      {"tsSrcView", "pnView", "cbItem", u"https://www.example.com/", 9},
      {"tsSrcView", "pnView", "cbItem", u"text/html", 5},
  };
  TGlobalPrefDlg D(nullptr, 0, {}, fNeighbours);
  D.resize(900, 700);
  D.show();
  for (const TCase &C : Cases) {
    SCOPED_TRACE(std::string(C.Text.begin(), C.Text.end()));
    ShowPage(D, C.Page);
    // Pending layout and resize events are handled first, because the click point is computed from
    // the current layout.
    QApplication::processEvents();
    auto *Combo = Find<QComboBox>(D, C.Combo);
    auto *View = Preview(D, C.View);
    ASSERT_NE(View, nullptr);
    // No case expects item 3, so a click that does nothing leaves 3 and fails.
    Combo->setCurrentIndex(3);
    ClickPreviewOn(View, C.Text);
    EXPECT_EQ(Combo->currentIndex(), C.Item);
  }
}

// An edited quotation colour shows on the quoted text and on nothing else,
// and a redraw keeps the preview's scroll position.
TEST_F(EnginePrefPreviewTest, ThePreviewDrawsEachElementInItsItemsColour) {
  TGlobalPrefDlg D(nullptr, 0, {}, fNeighbours);
  D.resize(900, 700);
  D.show();
  ShowPage(D, "tsMsgEditorViewer");
  QApplication::processEvents();
  auto *Item = Find<QComboBox>(D, "cbViewItem");
  auto *Colour = Find<QComboBox>(D, "cbRTVColor");
  auto *View = Preview(D, "pnViewer");
  ASSERT_NE(View, nullptr);
  View->Viewer().SetTextUpPos(13);
  // Read back instead of assuming 13, since the viewer may limit the position to the height of its
  // content.
  const int Top = View->Viewer().TextUpPos();
  // The colour box edits the item selected here, so the order matters. Item 2 is the style of "The
  // first level", as the click test also shows.
  Item->setCurrentIndex(2);
  const int Maroon = Colour->findText(QStringLiteral("Maroon"));
  ASSERT_GE(Maroon, 0);
  Colour->setCurrentIndex(Maroon);
  EXPECT_EQ(View->Viewer().TextUpPos(), Top);
  // In 0xBBGGRR order 0x000080 is red 128 with no green or blue, which is maroon. The two checks
  // below make sure that plain text and the second quotation level did not change with it.
  EXPECT_EQ(RunColour(View, u"The first level"), 0x000080);
  EXPECT_NE(RunColour(View, u"Hello Carl"), 0x000080);
  EXPECT_NE(RunColour(View, u"and the second"), 0x000080);
}

}  // namespace
