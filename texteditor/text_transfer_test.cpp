/*
 * Drives the drop target by calling its enter and drop entry points on a real editor, once with
 * the editor's own source and once with a foreign data object. Pixel points come from the editor's
 * character positions, so the tests name lines and characters. The last test asks the source alone
 * which formats it offers.
 */
#include "texteditor/text_transfer.h"

#include "foundation/clipboard.h"
#include "texteditor/editor_test_support.h"

namespace {

// Another program's drag: its text only.
class TForeignData : public IDragData {
public:
  // It is no TMETextSource, so the target treats its text as coming from elsewhere.
  explicit TForeignData(std::string Text) : fText(std::move(Text)) {}
  bool HasFormat(const std::string &M) override { return M == kClipboardText; }
  bool GetData(const std::string &M, std::string &D) override {
    if (M != kClipboardText) return false;
    D = fText;
    return true;
  }

private:
  std::string fText;
};

class TTransferTest : public TEditorTestBase {
protected:
  void Drop(IDragData &Data, unsigned KeyState, TCanvasPoint At) {
    TMETextTarget target(*edit);
    std::uint32_t effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    target.DragEnter(&Data, KeyState, {At.X, At.Y}, effect);
    ASSERT_NE(effect, DROPEFFECT_NONE);
    EXPECT_TRUE(edit->IsDropTarget());
    // DragEnter writes its answer into effect, so the permitted effects are set again for the
    // drop.
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    target.Drop(&Data, KeyState, {At.X, At.Y}, effect);
    EXPECT_FALSE(edit->IsDropTarget());
  }
  TCanvasPoint P(int Line, int Char) {
    TCanvasPoint p{};
    EXPECT_TRUE(edit->GetCharPos(Line, Char, p));
    // One pixel inside the character and half a line down, clear of the borders to its neighbours.
    return {p.X + 1, p.Y + LineHeight() / 2};
  }
};

TEST_F(TTransferTest, ADragWithinTheEditorMovesOrWithCtrlCopiesTheSelection) {
  for (auto [keys, expect] : {std::pair{0u, u"one threetwo "}, std::pair{kDragCtrl, u"one two threetwo "}}) {
    edit->SetText(u"one two three");
    edit->Caret().MoveTo(0, 4, false, true, esmClearSelection);
    edit->Caret().MoveTo(0, 8, false, true, esmSelect);
    TMETextSource source(*edit);
    // Registers the source as the data's component, which is what the target looks up to recognise
    // a drag from its own editor.
    source.SetDataComponent(&source);
    // The first round leaves this set, so it is cleared for the second to prove anything.
    edit->IgnoreDropResult = false;
    // Character 13 is the end of the text: moving "two " there leaves "one three" before it,
    // copying leaves the whole line.
    Drop(source, keys, P(0, 13));
    EXPECT_TRUE(edit->IgnoreDropResult) << keys;  // the source deletes nothing more
    EXPECT_EQ(edit->Text(), expect) << keys;
  }
}

TEST_F(TTransferTest, ForeignTextIsInsertedAtTheDropPointAndReadOnlyEditorsTakeNone) {
  edit->SetText(u"ab");
  TForeignData data("caf\xc3\xa9 ");
  Drop(data, 0, P(0, 1));
  EXPECT_EQ(edit->Text(), u"acafé b");
  EXPECT_FALSE(edit->IgnoreDropResult);
  edit->SetReadOnly(true);
  TMETextTarget target(*edit);
  std::uint32_t effect = DROPEFFECT_COPY;
  target.DragEnter(&data, 0, {1, 1}, effect);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
}

TEST_F(TTransferTest, TheSourceOffersTheColumnMarkerOnlyForOneColumnSelection) {
  edit->SetText(u"abcd\r\nefgh");
  edit->Caret().MoveTo(0, 1, false, true, esmClearSelection);
  // A stream selection over two lines is visible too, but gets no marker.
  edit->Caret().MoveTo(1, 2, false, true, esmSelect);
  EXPECT_FALSE(TMETextSource(*edit).HasFormat(kColumnSelectionType));
  edit->SetBlockType(btColumn);
  edit->Caret().MoveTo(0, 1, false, true, esmClearSelection);
  edit->Caret().MoveTo(1, 3, false, true, esmSelect);
  TMETextSource source(*edit);
  EXPECT_TRUE(source.HasFormat(kColumnSelectionType));
  std::string text;
  ASSERT_TRUE(source.GetData(kClipboardText, text));
  // Columns 1 to 3 of both rows, each row closed by CR LF, the last one included.
  EXPECT_EQ(text, "bc\r\nfg\r\n");
}

}  // namespace
