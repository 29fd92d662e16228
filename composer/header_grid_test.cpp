/*
 * Exercises the header grid's models and columns without a real window: a fake site says which row
 * is under edit and records drop-down entries, while a recording canvas captures drawing calls.
 * Each test builds its own TGrid, adds fields through the items model, then asks the columns for
 * heights, colours, drawings, clicks or lists. The tag test and the link-request test also replace
 * process-wide state, the tag manager and the main-window lookup, and reset it before they end,
 * because later tests in the same process share it.
 */
#include <gtest/gtest.h>

#include "composer/header_columns.h"
#include "composer/header_fields.h"
#include "composer/header_tags.h"
#include "foundation/log_window_services.h"
#include "foundation/posted_objects.h"
#include "widgets/treeview/xtv_view_core.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/recording_canvas.h"

namespace {

// The windowing side of a grid without windows: which field is under edit.
class TFakeSite : public TXTHeaderEditorSite {
public:
  // Borrowed from the grid's items; nullptr means that no row is under edit.
  TObject *Edited = nullptr;
  int RowHeight = -1;
  TXTInplaceEditor *Editor() override { return nullptr; }
  TObject *EditedData() override { return Edited; }
  int EditorRowHeight(TObject *) override { return RowHeight; }
  // Append keeps the entries already shown, otherwise they are replaced. Only the text of each
  // entry is copied, so the entries need not outlive the call.
  void ShowDropDown(const std::vector<TDataContainer *> &Entries, bool Append) override {
    if (!Append) Shown.clear();
    for (auto *e : Entries) Shown.push_back(e->GetWStr(ddeText));
    Open = true;
  }
  bool IsDropDownOpen() override { return Open; }
  void CloseDropDown(bool) override { Open = false; }
  std::vector<std::u16string> Shown;
  bool Open = false;
};

// A grid over the control's core with fixed-width text (6 pixels a character, lines 13 high).
struct TGrid {
  // Members are initialised in declaration order, so the measurer must stay ahead of Core, whose
  // initialiser uses it.
  TFixedTextMeasurer Measurer;
  TXTreeViewCore Core{Measurer};
  // These three are borrowed: the constructor keeps the raw pointers before it moves the owning
  // ones into Core and Columns.
  TXTHeaderEditorItems *Items;
  TXTHeaderEditorColumns *Columns;
  TFakeSite *Site;

  // Viewer changes the columns class only; the items are editor items in both cases, so hidden
  // fields get no row in a viewer grid either.
  explicit TGrid(bool Viewer = false, int LineHeight = 13) {
    Measurer.Height = LineHeight;
    auto items = std::make_unique<TXTHeaderEditorItems>();
    Items = items.get();
    Core.SetNodes(std::move(items));
    std::unique_ptr<TXTHeaderEditorColumns> cols;
    if (Viewer)
      cols = std::make_unique<TXTHeaderViewerColumns>();
    else
      cols = std::make_unique<TXTHeaderEditorColumns>();
    Columns = cols.get();
    auto site = std::make_unique<TFakeSite>();
    Site = site.get();
    Columns->SetSite(std::move(site));
    Core.SetColumns(std::move(cols));
    Core.SetClientSize(600, 200);
    // Runs after the measurer got its line height, so that heights derived from the font use
    // LineHeight.
    Core.FontChanged();
    // Column 1 holds the values. The height tests depend on this width: 400 leaves 396 pixels of
    // text, which is 66 characters of 6 pixels on a line.
    Columns->SetWidth(1, 400);
  }
  int HeightOf(TXHeaderField *F) { return Columns->GetItemHeight(F); }
};

// A tag manager that names its tags in capitals.
class TUpperTags : public composer::TTagManager {
public:
  // Prefixes the tag with "#", so that "work" is drawn as "#work" and a test can tell the
  // manager's text from the raw name. The text colour and the step stay as the caller passed them.
  bool SetupCanvas(TCanvas &, const std::u16string &Tag, TColor &Back, TColor &, std::u16string &Text,
                   int &) override {
    Back = 0x00FF00;
    Text = u"#" + Tag;
    return true;
  }
};

}  // namespace

TEST(HeaderGrid, LongValuesAreCutAfterTheAppendedSpace) {
  // 399 characters and the space make exactly 400, which is still left whole.
  EXPECT_EQ(CutHeaderText(std::u16string(399, u'a') + u" ").size(), 400u);
  // With 401 characters the text is cut to 395 plus three dots, 398 in all.
  const std::u16string cut = CutHeaderText(std::u16string(400, u'a') + u" ");
  EXPECT_EQ(cut, std::u16string(395, u'a') + u"...");

  TGrid g;
  // The value itself is at the limit of 400; the space appended for drawing takes it to 401 and so
  // triggers the cut.
  TXHeaderField *f = g.Items->AddQuick(u"Subject", u"Subject", std::u16string(400, u'b'));
  // Wide enough for the whole text, so that the length limit alone decides what is drawn.
  g.Columns->SetWidth(1, 100000);
  TRecordingCanvas canvas;
  g.Columns->DrawIndexText(f->Node, f, {}, 0, {0, 0, 100000, 60}, canvas, hfText);
  const auto texts = canvas.CallsStartingWith("Text ");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find(std::string(395, 'b') + "...\""), std::string::npos);
}

TEST(HeaderGrid, RowHeights) {
  struct Case {
    bool Viewer;
    int Line;
    std::u16string Value;
    int Height;
  } cases[] = {
      {false, 13, u"", 22},               // default 16 + 4 is below 22
      {false, 20, u"", 26},               // default 22 (20 + 2) + 4
      {true, 13, u"one line", 16},        // the viewer's floor
      {true, 20, u"one line", 22},
      {false, 13, std::u16string(130, u'x'), 30},  // 131 characters in 396 pixels: two lines of 13, + 4
  };
  for (const Case &c : cases) {
    TGrid g(c.Viewer, c.Line);
    TXHeaderField *f = g.Items->AddQuick(u"To", u"To", c.Value);
    EXPECT_EQ(g.HeightOf(f), c.Height) << c.Viewer << " " << c.Line;
  }
  TGrid g;
  // 1001 characters at 66 a line would need 16 lines, far beyond the cap.
  TXHeaderField *f = g.Items->AddQuick(u"To", u"To", std::u16string(1000, u'y'));
  EXPECT_EQ(g.HeightOf(f), 40 + 4) << "never more than three lines (39, made even)";
  // The row under edit keeps the editor's height.
  g.Site->Edited = f;
  // 31 differs from the computed 44, so the result can only have come from the site.
  g.Site->RowHeight = 31;
  EXPECT_EQ(g.HeightOf(f), 31);
}

TEST(HeaderGrid, FittedHeightStopsBeforeTheFirstScrolledRow) {
  TGrid g;
  // Inside a batch the rows are built once, by EndItemsUpdate, which the heights below rely on.
  g.Items->BeginItemsUpdate();
  g.Items->AddQuick(u"To", u"To", u"a@example.org");
  TXHeaderField *cc = g.Items->AddQuick(u"CC", u"CC", u"");
  g.Items->AddQuick(u"Subject", u"Subject", std::u16string(130, u'x'));  // two lines: 30
  g.Items->EndItemsUpdate();
  EXPECT_EQ(g.Columns->FittedHeight(), 22 + 22 + 30);
  // CC now begins the scrolled part, so only the To row counts. Subject is left out as well,
  // although it is not marked itself, because it comes after CC.
  cc->SetHideInScroll(true);
  EXPECT_EQ(g.Columns->FittedHeight(), 22);
  // A hidden field has no row and so cannot end the sum: To and Subject remain, 22 + 30.
  cc->SetVisible(false);
  EXPECT_EQ(g.Items->VisibleCount(), 2);
  EXPECT_EQ(g.Columns->FittedHeight(), 22 + 30);
}

TEST(HeaderGrid, ColoursDefaultsBlendingAndBadIndexes) {
  TGrid g;
  EXPECT_EQ(g.Columns->GetXColor(0), clBtnText);
  EXPECT_EQ(g.Columns->GetXColor(5), clWindow);
  EXPECT_EQ(g.Columns->GetXColor(6), 0xFF0000u);
  g.Columns->SetXColor(3, 0x123456);
  EXPECT_EQ(g.Columns->GetXColor(5), 0x123456u) << "the editor's background follows the value background";
  // Snapshot of every slot, to show that the two writes with bad indexes below change none of them
  // and do not throw.
  std::vector<TColor> before;
  for (int i = 0; i < kHdrColorCount; ++i) before.push_back(g.Columns->GetXColor(i));
  g.Columns->SetXColor(11, 0xABCDEF);
  g.Columns->SetXColor(-1, 0xABCDEF);
  for (int i = 0; i < kHdrColorCount; ++i) EXPECT_EQ(g.Columns->GetXColor(i), before[i]) << i;

  // Blending needs both a percentage and a colour; the percentage alone leaves the slots as they
  // were.
  g.Columns->SetBlendPercent(50);
  EXPECT_EQ(g.Columns->GetXColor(3), 0x123456u) << "no blend colour: no blending";
  g.Columns->SetBlendColor(0x000000);
  EXPECT_EQ(g.Columns->GetXColor(3), BlendColors(0x123456, 0, 50));
  EXPECT_EQ(g.Columns->GetXColor(5), BlendColors(0x123456, 0, 50)) << "a slot default is not blended twice";
  // Back at 0 percent the slot reads 0x123456 again, so blending must be applied on reading and
  // never written into the stored colour.
  g.Columns->SetBlendPercent(0);
  EXPECT_EQ(g.Columns->GetXColor(3), 0x123456u);

  TGrid v(true);
  v.Columns->SetXColor(1, 0x010203);
  EXPECT_EQ(v.Columns->GetXColor(3), 0x010203u) << "the viewer's values sit on the name background";
}

TEST(HeaderGrid, TagFieldsDrawBoxesOnlyWhenTheyHoldTags) {
  TUpperTags tags;
  HeaderTagManager() = &tags;
  TGrid g;
  // Both parts around the separator are blank and get dropped, so the tag list is empty and the
  // value is drawn as ordinary text.
  TXHeaderField *f = g.Items->AddQuick(u"X-Tags", u"Tags", u"  ; ");
  f->SetBool(hfIsTagList, true);
  TRecordingCanvas plain;
  g.Columns->DrawIndexText(f->Node, f, {}, 0, {0, 0, 300, 22}, plain, hfText);
  EXPECT_TRUE(plain.CallsStartingWith("Polygon").empty());
  EXPECT_EQ(plain.CallsStartingWith("Text ").size(), 1u);

  // The field was already drawn once with no tags, so this also checks that a new text is parsed
  // again.
  f->SetText(u"work; home");
  TRecordingCanvas boxes;
  g.Columns->DrawIndexText(f->Node, f, {}, 0, {0, 0, 300, 22}, boxes, hfText);
  EXPECT_EQ(boxes.CallsStartingWith("Polygon").size(), 2u);
  const auto texts = boxes.CallsStartingWith("Text ");
  ASSERT_EQ(texts.size(), 2u);
  // rfind with position 0 tests for a prefix; whatever the canvas records after the text is not
  // compared.
  EXPECT_EQ(texts[0].rfind("Text \"#work\"", 0), 0u);
  EXPECT_EQ(texts[1].rfind("Text \"#home\"", 0), 0u);
  // The manager is a local of this test, so the global pointer must not outlive it.
  HeaderTagManager() = nullptr;
}

TEST(HeaderGrid, BatchesAndFieldAccess) {
  TGrid g;
  // EXPECT_THROW checks only the exception's type. The inner handler therefore compares the
  // message and rethrows, so that the outer check still sees the exception.
  EXPECT_THROW(
      {
        try {
          g.Items->EndItemsUpdate();
        } catch (const EXTHeaderError &e) {
          EXPECT_EQ(Utf16ToUtf8(e.Message()), "Extra call to TXTHeaderEditorItems.EndItemsUpdate");
          throw;
        }
      },
      EXTHeaderError);
  int changes = 0;
  g.Items->OnFieldChange = [&](TObject *, TXHeaderField *) { ++changes; };
  g.Items->BeginItemsUpdate();
  // The blanks around the name are deliberate: the lookup of "to" below succeeds only if they are
  // trimmed and case is ignored.
  g.Items->AddQuick(u" To ", u"To", u"a@b.org");
  TXHeaderField *subj = g.Items->AddQuick(u"Subject", u"Subject", u"one\r\ntwo");
  EXPECT_EQ(g.Items->VisibleCount(), 0) << "rows wait for the end of the batch";
  g.Items->EndItemsUpdate();
  EXPECT_EQ(g.Items->VisibleCount(), 2);
  EXPECT_EQ(g.Items->GetField(u"to"), u"a@b.org");
  // CR turns into a space and LF disappears, so the line break leaves one blank and not two.
  EXPECT_EQ(g.Items->GetField(u"Subject"), u"one two");
  EXPECT_EQ(g.Items->GetField(u"BCC"), u"");
  // Setting the text of a field the grid lacks neither adds it nor reports a change, unlike the
  // visibility call that follows.
  g.Items->SetField(u"BCC", u"x");
  EXPECT_EQ(changes, 0);
  g.Items->SetFieldVisible(u"BCC", true);
  EXPECT_EQ(changes, 1) << "an unknown field still tells the host";
  g.Items->SetField(u"subject", u"new");
  EXPECT_EQ(subj->Text(), u"new");
  EXPECT_EQ(changes, 2);
  // The field under edit answers with the editor's text.
  g.Items->FocusOnField(u"Subject");
  EXPECT_EQ(g.Items->CurrentFieldID(), u"Subject");
  EXPECT_EQ(g.Items->FullText(), u"a@b.org\r\nnew\r\n");
  g.Items->SetFieldVisible(u"To", false);
  EXPECT_EQ(g.Items->VisibleCount(), 1);
  // GetFObject counts all fields, hidden ones included, so position 0 is still To; its Node of 0
  // says that it has no row.
  EXPECT_EQ(g.Items->GetFObject(0)->Node, 0);
  g.Items->ClearFields();
  EXPECT_EQ(g.Items->FieldCount(), 0);
}

TEST(HeaderGrid, ViewerDoubleClickOpensAddressesAndMessageIds) {
  struct Case {
    const char16_t *Rfc, *Text;
    int Caret;
    // An empty link means that the double click must open nothing.
    const char16_t *Link;
  } cases[] = {
      {u"In-Reply-To", u"<1234.abc@mail.example.org>", 5, u"mid:1234.abc@mail.example.org"},
      {u"references", u"<a@b.org> <c@d.org>", 10, u"mid:c@d.org"},
      {u"To", u"Ann <ann@example.org>", 0, u"ann@example.org"},
      {u"To", u"Ann <ann@example.org>", 12, u"ann@example.org"},
      {u"Subject", u"no address here", 0, u""},
      {u"To", u"ann@example.org, nobody", 18, u""},
  };
  for (const Case &c : cases) {
    TGrid g(true);
    TXHeaderField *f = g.Items->AddQuick(c.Rfc, c.Rfc, c.Text);
    g.Site->Edited = f;
    std::vector<std::u16string> opened;
    // The cast holds because TGrid(true) created viewer columns.
    static_cast<TXTHeaderViewerColumns *>(g.Columns)->OnOpenLink = [&](const std::u16string &L) {
      opened.push_back(L);
    };
    // The caret matters when a value holds several parts: in the "references" case offset 10 is
    // the start of the second id, so that one is opened. With caret 18 the click falls in
    // "nobody", and the address before the comma is not used.
    g.Columns->EditorDblClick(c.Text, c.Caret);
    if (*c.Link)
      EXPECT_EQ(opened, std::vector<std::u16string>{c.Link}) << Utf16ToUtf8(c.Text);
    else
      EXPECT_TRUE(opened.empty()) << Utf16ToUtf8(c.Text);
  }
}

TEST(HeaderGrid, HoverAndClicksOnNames) {
  TGrid v(true);
  TXHeaderField *to = v.Items->AddQuick(u"To", u"To", u"a@b.org");
  to->SetBool(hfIsAddrList, true);
  TXHeaderField *subj = v.Items->AddQuick(u"Subject", u"Subject", u"x");
  bool hot = false;
  v.Columns->HoverCheck(to->Node, to, hfName, hot);
  EXPECT_TRUE(hot);
  // hot is still true from the call before, so HoverCheck has to clear it actively for a plain
  // field.
  v.Columns->HoverCheck(subj->Node, subj, hfName, hot);
  EXPECT_FALSE(hot);
  std::u16string clicked;
  static_cast<TXTHeaderViewerColumns *>(v.Columns)->fOnAddrHeaderClick =
      [&](TObject *, const std::u16string &Rfc, const std::u16string &Text) { clicked = Rfc + u"=" + Text; };
  v.Columns->FieldClick(to->Node, to, hfName);
  EXPECT_EQ(clicked, u"To=a@b.org");

  // In the editor grid a name is hot when its handler offers the address book.
  struct TAddrHandler : TXTHeaderEditorHandler {
    int Clicks = 0;
    TXTHdrButtons GetButtons() override { return HdrButton(xhbAddrBook) | HdrButton(xhbHistory); }
    // Counts address book clicks only. The handler offers history too, so the final count of 1
    // shows which button a click on the name stands for.
    void ButtonClick(TXTHdrButton B) override { Clicks += B == xhbAddrBook; }
  } handler;
  TGrid g;
  TXHeaderField *eto = g.Items->AddQuick(u"To", u"To", u"");
  TXHeaderField *esubj = g.Items->AddQuick(u"Subject", u"Subject", u"");
  g.Columns->OnGetHeaderHandler = [&](TObject *, TXHeaderField *F, TXTHeaderEditorHandler *&H) {
    H = F == eto ? &handler : nullptr;
  };
  g.Columns->HoverCheck(eto->Node, eto, hfName, hot);
  EXPECT_TRUE(hot);
  g.Columns->HoverCheck(esubj->Node, esubj, hfName, hot);
  EXPECT_FALSE(hot);
  // The result tells whether the click was taken; a field without a handler declines it.
  EXPECT_TRUE(g.Columns->FieldClick(eto->Node, eto, hfName));
  EXPECT_FALSE(g.Columns->FieldClick(esubj->Node, esubj, hfName));
  EXPECT_EQ(handler.Clicks, 1);
}

TEST(HeaderGrid, DropDownModes) {
  TGrid g;
  TXHeaderField *to = g.Items->AddQuick(u"To", u"To", u"");
  g.Site->Edited = to;
  int asked = 0;
  g.Columns->fOnGetHistory = [&](TObject *, const std::u16string &Rfc, TXHeaderField *, TStrings &L) {
    ++asked;
    // The first request gets an empty list and the second one entry, which covers both outcomes of
    // ShowHistoryList.
    if (Rfc == u"To" && asked > 1) L.Add(u"old@example.org");
  };
  g.Columns->ShowHistoryList();
  EXPECT_FALSE(g.Site->Open) << "an empty history does not open";
  g.Columns->ShowHistoryList();
  EXPECT_TRUE(g.Site->Open);
  EXPECT_EQ(g.Columns->fDDMode, hdmHistory);
  // Suggestions that arrive while the history is showing are ignored, so they cannot mix with its
  // entries.
  g.Columns->AddSuggestionStrings({u"s1"});
  EXPECT_EQ(g.Site->Shown, std::vector<std::u16string>{u"old@example.org"}) << "history stays";
  // Setting a list, unlike adding to one, replaces the history and switches to suggestions, after
  // which s3 can be appended.
  g.Columns->SetSuggestionList({u"s1", u"s2"});
  g.Columns->AddSuggestionStrings({u"s3"});
  EXPECT_EQ(g.Site->Shown, (std::vector<std::u16string>{u"s1", u"s2", u"s3"}));
  g.Columns->SetSuggestionList({});
  EXPECT_FALSE(g.Site->Open);
}

// A link of the viewer grid travels to the main window as its link request.
TEST(HeaderGrid, ViewerLinksGoToTheMainWindowsLinkRequest) {
  std::vector<std::u16string> got;
  const HWND main = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    // Other messages may reach the target too, so both the number and the type of the carried
    // object are checked.
    if (M.Msg == WM_OPEN_LINK_REQUEST)
      if (auto *s = dynamic_cast<TSentStringW *>(M.Object.get())) got.push_back(s->SW);
    return 0;
  });
  auto saved = LogWindowServices().MainWindow;
  LogWindowServices().MainWindow = [main] { return main; };
  TGrid g(true);
  TXHeaderField *f = g.Items->AddQuick(u"In-Reply-To", u"In-Reply-To", u"<id.1@host.example>");
  g.Site->Edited = f;
  g.Columns->EditorDblClick(f->Text(), 3);
  // The request waits in the message queue, so got stays empty until the queue is pumped.
  ProcessMessages();
  // Restored before the target is destroyed, so that the lookup never returns a dead handle.
  LogWindowServices().MainWindow = saved;
  DeallocateMessageTarget(main);
  EXPECT_EQ(got, std::vector<std::u16string>{u"mid:id.1@host.example"});
}
