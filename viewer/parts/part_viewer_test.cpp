/*
 * Tests the behaviour that part viewers share, through a fake viewer in a fake frame. The frame
 * only supplies the parent panel; the viewer makes its control in Activate and refuses content
 * until then, so a test activates first and loads afterwards. Text and selections then come back
 * as objects that the test owns. The last test needs no viewer and checks how a charset name
 * decides the bytes that selected text turns into.
 */
#include "viewer/parts/part_viewer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/charsets.h"
#include "model/attachment_storage.h"

namespace {

class TFakeControl : public TViewControl {
public:
  bool Visible() const override { return fVisible; }
  void SetVisible(bool V) override { fVisible = V; }
  bool fVisible = false;
};

class TFakeFrame : public TPartViewerFrame {
public:
  TViewParent *ViewPanel() override { return &fPanel; }

private:
  TViewParent fPanel;
};

// A viewer that shows a part's text and selects what the test says.
class TFakeViewer : public TMsgPartViewer {
public:
  using TMsgPartViewer::TMsgPartViewer;
  void DestroyCtl() override { fControl.reset(); }
  void Activate(TViewParent *ParentCtl) override {
    ActivatedIn = ParentCtl;
    // A second activation keeps the control and only records the parent.
    if (!fControl) fControl = std::make_unique<TFakeControl>();
  }
  TViewControl *MainControl() override { return fControl.get(); }
  bool LoadContent(TAttach &A, std::int64_t &DecodedSize) override {
    // Cleared first and set again only at the end, so a refused load leaves no current part.
    CurAttach = nullptr;
    if (!fControl) return false;
    fText = A.TextW();
    DecodedSize = static_cast<std::int64_t>(fText.size());
    CurAttach = &A;
    return true;
  }
  void ClearContent() override { fText.clear(); }
  std::u16string TextW(bool) override { return fText; }
  std::u16string _SelectedTextW() override { return Selected; }
  // A fixed place, whatever text is selected; the selection test expects it back as X and Y.
  TMsgTextSelection::TSelRange SelectedTextPos() override { return {3, 7}; }
  std::string SelectedHtmlPart() override { return "<b>\xC3\xA9</b>"; }
  TMsgPartViewType ViewType() override { return vtText; }

  std::u16string Selected;
  TViewParent *ActivatedIn = nullptr;

private:
  std::unique_ptr<TFakeControl> fControl;
  std::u16string fText;
};

std::unique_ptr<TAttach> TextPart(const std::string &Text, const std::string &Charset) {
  auto A = std::make_unique<TAttachRawStream>(new TMemoryStream(Text), true);
  A->SetBasicsW(u"a.txt", u"text/plain", dteNone);
  A->SetAStr(attach_id::CharsetName, Charset);
  return A;
}

TEST(PartViewer, ShowActivatesInTheFramesPanelAndVisibleFollows) {
  TFakeFrame Frame;
  TFakeViewer V(&Frame);
  EXPECT_EQ(V.MainControl(), nullptr);
  EXPECT_FALSE(V.GetVisible());
  // No Activate call comes before this: making the viewer visible is what creates its control.
  V.SetVisible(true);
  EXPECT_EQ(V.ActivatedIn, Frame.ViewPanel());
  EXPECT_TRUE(V.GetVisible());
  V.SetVisible(false);
  EXPECT_FALSE(V.GetVisible());
  V.Deactivate();
  EXPECT_EQ(V.MainControl(), nullptr);
  // Without a frame there is nothing to show in.
  TFakeViewer Alone(nullptr);
  Alone.Show();
  EXPECT_EQ(Alone.MainControl(), nullptr);
}

TEST(PartViewer, SelectionsAreNilWhenEmptyAndCarryTheirPlace) {
  TFakeFrame Frame;
  TFakeViewer V(&Frame);
  // The answer is a null pointer, not an empty object, so callers must test it before use.
  EXPECT_EQ(V.GetSelection(), nullptr);
  EXPECT_EQ(V.GetCurrentText(), nullptr);
  std::unique_ptr<TAttach> A = TextPart("caf\xC3\xA9", "utf-8");
  std::int64_t Size = 0;
  EXPECT_FALSE(V.LoadContent(*A, Size));  // no control yet
  EXPECT_EQ(V.CurAttach, nullptr);
  V.Activate(Frame.ViewPanel());
  ASSERT_TRUE(V.LoadContent(*A, Size));
  EXPECT_EQ(V.CurAttach, A.get());

  std::unique_ptr<TMsgTextSelection> Whole(V.GetCurrentText());
  ASSERT_NE(Whole, nullptr);
  EXPECT_EQ(Whole->GetTextW(), u"caf\u00E9");
  EXPECT_EQ(Whole->GetText(), "caf\xC3\xA9");  // the part's UTF-8

  V.Selected = u"f\u00E9";
  std::unique_ptr<TMsgTextSelection> S(V.GetSelection());
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->GetTextW(), u"f\u00E9");
  EXPECT_EQ(S->GetSelection().X, 3);
  EXPECT_EQ(S->GetSelection().Y, 7);
  EXPECT_EQ(S->GetSelectedHtmlA(), "<b>\xC3\xA9</b>");
}

TEST(PartViewer, PlainTextSelectionConvertsInItsCodePage) {
  TPlainTextSelection Utf8(u"\u00E9t\u00E9", "utf-8");
  EXPECT_EQ(Utf8.GetInt(selection_id::CodePage), CP_UTF8);
  EXPECT_EQ(Utf8.GetText(), "\xC3\xA9t\xC3\xA9");
  EXPECT_FALSE(Utf8.GetCharset().empty());

  TPlainTextSelection Unknown(u"\u00E9t\u00E9", "x-no-such-charset");
  // An unknown charset is no error: the code page is 0, the charset name is empty, and GetText
  // falls back to the ANSI code page.
  EXPECT_EQ(Unknown.GetInt(selection_id::CodePage), 0);
  EXPECT_EQ(Unknown.GetCharset(), "");
  EXPECT_EQ(Unknown.GetText(), UnicodeToCodePage(u"\u00E9t\u00E9", LegacyAnsiCodePage()));
  EXPECT_EQ(Unknown.GetText(), "\xE9t\xE9");  // the ANSI code page 1252 by default

  // Empty text gives no object at all, while a missing part still gives one, only without a
  // charset.
  EXPECT_EQ(CreateTextSelection(u"", nullptr), nullptr);
  std::unique_ptr<TMsgTextSelection> NoPart(CreateTextSelection(u"x", nullptr));
  ASSERT_NE(NoPart, nullptr);
  EXPECT_EQ(NoPart->GetCharset(), "");
}

}  // namespace
