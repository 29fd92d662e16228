// The control's mouse and typing rules without a window system: link clicks,
// drags out of a selection, auto-scroll and auto-wrap.

#include "texteditor/editor_control.h"

#include "texteditor/editor_test_support.h"

namespace {

// Records the names it is asked to run and takes none of them.
class TRecordingCommander : public TEditTextCommander {
public:
  // The list belongs to the test and is held by reference, so it must outlive the commander that
  // the editor owns.
  explicit TRecordingCommander(std::vector<std::u16string> &Names) : fNames(Names) {}
  bool ExecuteMacro(const std::u16string &Name, const TStringList *, TStringList *) override {
    fNames.push_back(Name);
    return false;
  }

private:
  std::vector<std::u16string> &fNames;
};

class TInputTest : public TEditorTestBase {
protected:
  void SetUp() override {
    TEditorTestBase::SetUp();
    // The control's clock is the member now, so the time between two clicks is set by the test and
    // not by the speed of the machine.
    edit->TickCount = [this] { return now; };
  }
  TCanvasPoint P(int Line, int Char) {
    TCanvasPoint p{};
    EXPECT_TRUE(edit->GetCharPos(Line, Char, p));
    // One pixel right of the character's left edge and half a line down, so the point lies inside
    // the character and not on a border between two.
    return {p.X + 1, p.Y + LineHeight() / 2};
  }
  void Click(TCanvasPoint At, std::uint16_t Shift = 0) {
    edit->MouseDown(mbLeft, Shift, At.X, At.Y);
    edit->MouseUp(mbLeft, Shift, At.X, At.Y);
    // Five seconds pass after the release, so the next press is not near enough in time to count
    // as the second half of a double click.
    now += 5000;
  }
  std::uint64_t now = 50'000;
};

TEST_F(TInputTest, LinksOpenOnOneClickInAViewerAndOnADoubleOrCtrlClickInAnEditor) {
  edit->SetText(u"see http://example.org/a for it");
  std::vector<std::u16string> opened;
  edit->OnLinkClick = [&](const std::u16string &U) { opened.push_back(U); };
  const TCanvasPoint link = P(0, 10);
  int line = 0, ch = 0;
  ASSERT_EQ(edit->PointToTextArea(link.X, link.Y, line, ch), 1);
  Click(link);
  EXPECT_TRUE(opened.empty());
  Click(link, ssCtrl);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], u"http://example.org/a");
  // The double click arrives as a flag on the press itself, so no earlier click has to be timed
  // for it.
  edit->MouseDown(mbLeft, ssDouble, link.X, link.Y);
  edit->MouseUp(mbLeft, 0, link.X, link.Y);
  EXPECT_EQ(opened.size(), 2u);
  now += 5000;
  edit->SetReadOnly(true);
  Click(link);
  EXPECT_EQ(opened.size(), 3u);
  Click(P(0, 1));  // not on the link
  EXPECT_EQ(opened.size(), 3u);
}

TEST_F(TInputTest, AMoveOfSixPixelsFromASelectionStartsADrag) {
  edit->SetText(u"drag this text away");
  edit->Caret().MoveTo(0, 5, false, true, esmClearSelection);
  edit->Caret().MoveTo(0, 9, false, true, esmSelect);
  // Column 7 lies inside the selection of columns 5 to 9, so the press waits for a drag instead of
  // moving the caret.
  const TCanvasPoint in = P(0, 7);
  // A drop into this editor runs the move there; the source deletes nothing more.
  const TCanvasPoint end = P(0, 19);
  // This runs inside MouseMove, through RunTextDrag, so the drop has already changed the text when
  // the source reads the answer.
  window.OnDrag = [&] {
    edit->DropText(u"this", false, true, false, end.X, end.Y);
    return true;
  };
  edit->MouseDown(mbLeft, 0, in.X, in.Y);
  ASSERT_EQ(edit->MouseMode(), mtmDragDetect);
  // Five pixels are still a shaky click; the sixth starts the drag.
  edit->MouseMove(0, in.X + 5, in.Y);
  EXPECT_EQ(window.Drags, 0);
  edit->MouseMove(0, in.X + 6, in.Y);
  EXPECT_EQ(window.Drags, 1);
  edit->MouseUp(mbLeft, 0, in.X + 6, in.Y);
  // Only the four letters move, so the blanks on both sides of them stay and stand together.
  EXPECT_EQ(edit->Text(), u"drag  text awaythis");
  // One undo takes back both the removal and the insertion.
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"drag this text away");
  // With Ctrl the drop copies.
  now += 5000;
  edit->Caret().MoveTo(0, 5, false, true, esmClearSelection);
  edit->Caret().MoveTo(0, 9, false, true, esmSelect);
  window.OnDrag = [&] {
    edit->DropText(u"this", false, true, true, end.X, end.Y);
    return false;
  };
  edit->MouseDown(mbLeft, 0, in.X, in.Y);
  edit->MouseMove(0, in.X + 6, in.Y);
  edit->MouseUp(mbLeft, 0, in.X + 6, in.Y);
  EXPECT_EQ(edit->Text(), u"drag this text awaythis");
  edit->Undo();
  // A move taken by another window deletes the dragged text here.
  now += 5000;
  edit->Caret().MoveTo(0, 5, false, true, esmClearSelection);
  // This selection runs to column 10 and takes the blank after the word along, so a single blank
  // is left.
  edit->Caret().MoveTo(0, 10, false, true, esmSelect);
  window.OnDrag = [] { return true; };
  edit->MouseDown(mbLeft, 0, in.X, in.Y);
  // Six pixels down count just as six pixels across do.
  edit->MouseMove(0, in.X, in.Y + 6);
  edit->MouseUp(mbLeft, 0, in.X, in.Y + 6);
  EXPECT_EQ(window.Drags, 3);
  EXPECT_EQ(edit->Text(), u"drag text away");
  // Text from elsewhere is inserted at the drop point.
  edit->DropText(u"far ", false, false, false, P(0, 5).X - 1, P(0, 5).Y);
  // P adds one pixel to the left edge; taking it off again puts the drop exactly before column 5,
  // the start of "text".
  EXPECT_EQ(edit->Text(), u"drag far text away");
}

TEST_F(TInputTest, SelectingPastTheBottomScrollsOnTheTimer) {
  std::u16string text;
  for (int i = 0; i < 100; ++i) text += (i ? u"\r\n" : u"") + std::u16string(u"line");
  edit->SetText(text);
  const TCanvasPoint start = P(0, 1);
  edit->MouseDown(mbLeft, 0, start.X, start.Y);
  // A timer tick brings no coordinates, so the control has to ask the window where the mouse is.
  window.Cursor = {start.X, window.Client.Bottom + 10};
  edit->MouseMove(0, start.X, window.Client.Bottom + 10);
  ASSERT_EQ(window.Timers.size(), 1u);
  EXPECT_EQ(window.Timers[0], kTimerVAutoScroll);
  const int top = edit->TopLine();
  edit->TimerFired(kTimerVAutoScroll);
  EXPECT_GT(edit->TopLine(), top);
  EXPECT_GT(edit->Caret().LineIndex(), edit->TopLine());  // the selection follows
  edit->MouseUp(mbLeft, 0, start.X, window.Client.Bottom + 10);
  const int stopped = edit->TopLine();
  // The fake window's KillTimer does nothing, so a late tick can still arrive; after the release
  // the control itself must ignore it.
  edit->TimerFired(kTimerVAutoScroll);
  EXPECT_EQ(edit->TopLine(), stopped);
}

TEST_F(TInputTest, TypingPastTheWrapWidthAsksForTheWrap) {
  std::vector<std::u16string> names;
  edit->AddCommander(std::make_unique<TRecordingCommander>(names));
  edit->SetOption(meoAutoFormat, false);
  edit->SetOption(meoAutoWrap, true);
  edit->SetText(std::u16string(71, u'a'));
  edit->Caret().MoveTo(0, 71, false, true, esmClearSelection);
  // This is the 72nd character and still fits; the 73rd, typed next, asks for the wrap.
  edit->HandleChar(u'b');
  EXPECT_TRUE(names.empty());
  edit->HandleChar(u'c');
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], u"PerformAutoWrap");
  // Control codes and DEL are not typed.
  edit->HandleChar(u'\x01');
  edit->HandleChar(u'\x7f');
  // 71 characters plus b and c make 73: the commander only records the request, so the line was
  // never broken.
  EXPECT_EQ(edit->GetLine(0).size(), 73u);
  names.clear();
  edit->SetOption(meoAutoFormat, true);
  edit->SetOption(meoFormatJustify, true);
  // With automatic formatting on, the whole paragraph is formatted instead, and no plain wrap is
  // asked for as well.
  edit->HandleChar(u'd');
  EXPECT_EQ(names, std::vector<std::u16string>{u"FormatJustify"});
}

}  // namespace
