/*
 * Checks the message list's images by drawing on canvases that record their calls. A fake glyph
 * manager writes each glyph's id into the first pixel of its bitmap, and the fixture maps the ids
 * back to names, so a test can tell which glyphs were drawn, in which order and where. Plain and
 * scaled bitmaps are recorded apart, which separates main images from overlays. Other tests go
 * through TMsgListColumns to check the columns' images and the hit testing of the summary cell,
 * and the last one runs without any glyph manager.
 */
#include "msglist/list/ml_images.h"

#include <gtest/gtest.h>

#include <map>

#include "foundation/name_hashes.h"
#include "model/message_record.h"
#include "widgets/treeview/draw_helpers.h"
#include "msglist/list/list_test_support.h"
#include "msglist/list/ml_columns.h"
#include "msglist/model/ml_items.h"
#include "platform/utf.h"
#include "tests/support/recording_canvas.h"

namespace {

// A message record held for a test.
struct TMsgRef {
  // M is created by its member initializer before this body runs. The use taken here is given back
  // in the destructor, so a test must not use M after its TMsgRef has gone.
  TMsgRef() { M->IncUse(); }
  ~TMsgRef() { M->DecUse(); }
  TMailMessage *M = new TMailMessage();
};

// A glyph manager whose every glyph is a 20 x 16 bitmap holding the glyph's
// id in its first pixel, so that a drawn bitmap names its glyph.
class TIdGlyphs : public TGlyphManagerHook {
public:
  void SelectNamedGlyphSet(const std::u16string &) override {}
  void GetCurrentGlyphSize(int &W, int &H) override { W = 20, H = 16; }
  void Draw(TBitmap32 &, int, bool, int, int) override {}
  // Frame points into fSources, and a std::map keeps its elements in place when others are added,
  // so frames handed out earlier stay valid. The size asked for is taken as it is and every id is
  // found.
  bool FindGlyphOfSize(std::uint32_t Id, int Width, int Height, TGlyphFrame &Frame) override {
    TBitmap32 &b = fSources[Id];
    b.SetSize(Width, Height);
    b.Pixel(0, 0) = Id;
    Frame = {&b, 0, 0, Width, Height};
    return true;
  }

private:
  std::map<std::uint32_t, TBitmap32> fSources;
};

class MsgListImagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetGlyphManager(&Glyphs);
    // The cache compares managers by address only, and this fixture's Glyphs may lie where an
    // earlier test's did. Dropping the images forces a new rendering.
    DoneMsgListImages();
    // Goes from hash back to name. The reply and forward glyphs occur twice in the table, once for
    // each glyph set; both entries have the same hash and name, so the second simply overwrites
    // the first.
    for (int i = 0; i < mliCount; ++i)
      Names[Crc32OfAnsiCI(Utf16ToUtf8(MsgListImageGlyph(static_cast<TMLImage>(i))))] =
          Utf16ToUtf8(MsgListImageGlyph(static_cast<TMLImage>(i)));
  }
  void TearDown() override {
    // The images go before the manager is withdrawn, so nothing rendered from Glyphs outlives the
    // fixture.
    DoneMsgListImages();
    SetGlyphManager(nullptr);
  }
  // The glyph names of the bitmaps drawn, in order.
  std::vector<std::string> Drawn(const TRecordingCanvas &C) {
    std::vector<std::string> out;
    // An id that is not in Names yields an empty string, which then shows up as a difference in
    // the comparison.
    for (const TBitmap32 &b : C.Bitmaps) out.push_back(Names[b.Pixel(0, 0)]);
    return out;
  }
  // The same of the bitmaps drawn scaled (the overlays).
  std::vector<std::string> DrawnScaled(const TRecordingCanvas &C) {
    std::vector<std::string> out;
    for (const TBitmap32 &b : C.ScaledBitmaps) out.push_back(Names[b.Pixel(0, 0)]);
    return out;
  }
  TIdGlyphs Glyphs;
  std::map<std::uint32_t, std::string> Names;
};

TEST_F(MsgListImagesTest, StatusImageFollowsReadStatePriorityAndOverlays) {
  TMsgRef ref;
  TMailMessage &m = *ref.M;
  struct TCase {
    bool Unread;
    int Priority;
    bool Replied, Signed;
    std::vector<std::string> Glyphs;
  } cases[] = {
      {false, 0, false, false, {"mlvRead"}},
      {false, 2, false, false, {"mlvReadHigh"}},
      {false, -1, false, false, {"mlvReadLow"}},
      {true, 0, false, false, {"mlvUnread"}},
      {true, 1, false, false, {"mlvUnreadHigh"}},
      {true, -3, false, false, {"mlvUnreadLow"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Glyphs[0]);
    m.SetUnread(c.Unread);
    m.Priority = c.Priority;
    TRecordingCanvas canvas;
    DrawMsgStatusIcon(canvas, TRect{0, 0, 24, 18}, &m);
    EXPECT_EQ(Drawn(canvas), c.Glyphs);
    // Centred in the cell.
    EXPECT_EQ(canvas.Calls.front(), "Bitmap 2,1 20x16 opacity 255");
  }
  // Overlays at half size over the lower right quarter, in their order.
  m.SetUnread(false);
  m.Priority = 0;
  m.SetHasPKCS7Sig(true);
  m.SetReplied(true);
  m.SetForwarded(true);
  // Signed, replied and forwarded are set, so three scaled draws are expected. The image starts at
  // (2, 1), and half its size further on gives (12, 9).
  TRecordingCanvas canvas;
  DrawMsgStatusIcon(canvas, TRect{0, 0, 24, 18}, &m);
  EXPECT_EQ(canvas.CallsStartingWith("BitmapScaled").size(), 3u);
  EXPECT_EQ(canvas.CallsStartingWith("BitmapScaled").front(), "BitmapScaled 12,9 20x16 to 10x8 part 0,0,10,8");
  // A message not downloaded yet is faded.
  TMsgRef remoteRef;
  TMailMessage &remote = *remoteRef.M;
  // Remote without the loading flag is what selects opacity 128; the cases above are neither and
  // get 255.
  remote.SetRemote(true);
  TRecordingCanvas faded;
  DrawMsgStatusIcon(faded, TRect{0, 0, 24, 18}, &remote);
  EXPECT_EQ(faded.Calls.front(), "Bitmap 2,1 20x16 opacity 128");
}

// The status column of the list marks a signed and an encrypted message
// with their overlays over the read image; a plain message has none.
TEST_F(MsgListImagesTest, TheStatusColumnMarksSignedAndEncryptedMessages) {
  TMsgListColumns cols;
  struct TCase {
    const char *Name;
    bool Signed, Encrypted;
    std::vector<std::string> Marks;
  } cases[] = {
      {"plain", false, false, {}},
      {"signed", true, false, {"mlvOvrSigned"}},
      {"encrypted", false, true, {"meEncrypt"}},
      {"signed and encrypted", true, true, {"mlvOvrSigned", "meEncrypt"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto *m = new TMailMessage();
    m->IncUse();
    m->SetUnread(false);
    m->SetHasPKCS7Sig(c.Signed);
    m->SetHasPKCS7Enc(c.Encrypted);
    TMsgMessageListItem row(m);
    // The test gives up its own use as soon as the row exists and from here on relies on the row
    // to keep the message.
    m->DecUse();
    TRecordingCanvas canvas;
    cols.DrawIndexImage(1, &row, TRect{}, 0, TRect{0, 0, 24, 18}, canvas, 1);
    // Drawn sees only bitmaps drawn at full size. The marks are recorded as scaled, so the main
    // image stays the same in all four cases.
    EXPECT_EQ(Drawn(canvas), std::vector<std::string>{"mlvRead"});
    // The marks are overlays: half size over the lower right quarter.
    EXPECT_EQ(DrawnScaled(canvas), c.Marks);
    for (const std::string &call : canvas.CallsStartingWith("BitmapScaled"))
      EXPECT_EQ(call, "BitmapScaled 12,9 20x16 to 10x8 part 0,0,10,8");
  }
}

TEST_F(MsgListImagesTest, StateAndHeaderImagesOfTheImageColumns) {
  TMsgRef ref;
  TMailMessage &m = *ref.M;
  // A new canvas for each call, so an expectation sees the result of one draw only.
  auto drawn = [&](std::int32_t Index, bool Outbox) {
    TRecordingCanvas canvas;
    DrawMsgFlagImage(canvas, TRect{0, 0, 24, 18}, &m, Index, Outbox);
    return Drawn(canvas);
  };
  using V = std::vector<std::string>;
  // Nothing set: no state image, and column 12 stays empty at normal priority.
  for (std::int32_t i : {7, 8, 12, 14}) EXPECT_EQ(drawn(i, false), V{}) << i;
  // Everything is set at once to show that each column looks only at its own state.
  m.SetParked(true);
  m.SetFlagged(true);
  m.SetAttach(true);
  m.Priority = -1;
  EXPECT_EQ(drawn(7, false), V{"mlvParked"});
  EXPECT_EQ(drawn(7, true), V{"mlvOutboxParked"});
  EXPECT_EQ(drawn(8, false), V{"Attachment"});
  EXPECT_EQ(drawn(12, false), V{"mlvPriorityLow"});
  // A change of sign is enough to swap the low image for the high one.
  m.Priority = 1;
  EXPECT_EQ(drawn(12, false), V{"mlvPriorityHigh"});
  EXPECT_EQ(drawn(14, false), V{"mlvFlagged"});

  // Header images replace the header text of the image columns only.
  TMsgListColumns cols;
  for (const auto &[index, glyph] : std::map<std::int32_t, std::string>{
           {1, "Message"}, {7, "mlvParked"}, {8, "Attachment"}, {12, "mlvPriorityHigh"}, {14, "mlvFlagged"}, {4, ""}}) {
    TRecordingCanvas canvas;
    bool text = true;
    TRect r{0, 0, 24, 18};
    cols.DrawHeaderImage(index, canvas, TRect{0, 0, 24, 18}, text, 0, r);
    // The flag goes in as true and must come back false where an image replaces the text. Column 4
    // has no image and keeps its text.
    EXPECT_EQ(text, glyph.empty()) << index;
    EXPECT_EQ(Drawn(canvas), glyph.empty() ? V{} : V{glyph}) << index;
  }
  // The columns object carries the Outbox state itself, so the same column now gets another header
  // glyph.
  cols.IsOutbox = true;
  TRecordingCanvas canvas;
  bool text = true;
  TRect r;
  cols.DrawHeaderImage(7, canvas, TRect{0, 0, 24, 18}, text, 0, r);
  EXPECT_EQ(Drawn(canvas), V{"mlvOutboxParked"});
}

TEST_F(MsgListImagesTest, AttachmentImageTakesTheLeftOfAWideCell) {
  TMsgListColumns cols;
  auto *m = new TMailMessage();
  m->IncUse();
  m->SetAttach(true);
  TMsgMessageListItem row(m);
  m->DecUse();
  // At width 20 the image fills the cell and starts at 0. At width 26 plain centring would give 3,
  // so the expected -2 shows that the image is placed at the left instead.
  for (const auto &[width, call] : std::map<int, std::string>{{20, "Bitmap 0,1 20x16"}, {26, "Bitmap -2,1 20x16"}}) {
    TRecordingCanvas canvas;
    cols.DrawIndexImage(1, &row, TRect{}, 0, TRect{0, 0, width, 18}, canvas, 8);
    ASSERT_EQ(canvas.Calls.size(), 1u) << width;
    // Only the beginning is compared, since the recorded call goes on with the opacity.
    EXPECT_EQ(canvas.Calls[0].find(call), 0u) << canvas.Calls[0];
  }
}

// Hit testing the summary cell: the part under a point of the cell, as the
// drawing lays it out; links and clicks of feed items.
TEST_F(MsgListImagesTest, SummaryPartsAreFoundWhereTheyAreDrawn) {
  TMsgListColumns cols;
  TXTVNodes nodes;
  TFakeListControl control;
  control.NodeStore = &nodes;
  control.Cols = &cols;
  cols.SetView(&control);
  cols.PreviewText = [](TMailMessage *) { return std::u16string(u"preview text"); };
  TMsgRef ref;
  TMailMessage &m = *ref.M;
  m.SetWStr(46, u"Sender");
  m.SetFlag(mmf_FromW, true);
  m.SetWStr(47, u"Subject");
  m.SetFlag(mmf_SubjW, true);
  m.SetAttach(true);
  m.SetFlagged(true);
  TMsgMessageListItem row(&m);
  const std::int32_t node = nodes.Add(0, &row);
  // Not in the single-column view: the cell itself.
  EXPECT_EQ(cols.GetCellItem(node, TMsgListColumns::kSummaryColumn, 100, 20), TMsgListColumns::kSummaryColumn);
  // The checks below need the summary column in the single-column view, with a row of 400 x 80,
  // the same size the layout is computed for.
  cols.Add(TMsgListColumns::kSummaryColumn, 400);
  cols.SetSingleColumnMode(true, 400 + 18);
  ASSERT_TRUE(cols.SingleColumn());
  ASSERT_EQ(cols.GetWidth(0), 400);
  nodes.SetHeight(node, 80);

  // The layout is measured with the control's own Fixed, so that the rectangles here agree with
  // the ones the hit testing works out.
  TMeasuringCanvas canvas(control.Fixed);
  const TMsgListColumns::TSummaryLayout L = cols.SummaryLayout(&row, canvas, TRect{0, 0, 400, 80});
  // Takes the middle of a part as the point to test. An empty part fails first, because its middle
  // could lie in a neighbour and give a misleading answer.
  auto centre = [&](const TRect &R) {
    EXPECT_FALSE(R.IsEmpty());
    return cols.GetCellItem(node, TMsgListColumns::kSummaryColumn, (R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
  };
  // A part answers with the index of the column it stands for, such as 8 for the attachment and 14
  // for the flag. The preview and the picture have constants of their own.
  EXPECT_EQ(centre(L.Name), 2);
  EXPECT_EQ(centre(L.Date), 6);
  EXPECT_EQ(centre(L.Size), 9);
  EXPECT_EQ(centre(L.Attach), 8);
  EXPECT_EQ(centre(L.Subject), 4);
  EXPECT_EQ(centre(L.Preview), TMsgListColumns::kPreviewItem);
  EXPECT_EQ(centre(L.Flag), 14);
  EXPECT_EQ(centre(L.PictureInner), TMsgListColumns::kPictureItem);
  EXPECT_EQ(cols.GetCellItem(node, 4, 100, 20), 4) << "another column answers itself";
  // The name is the recipient's in the Outbox.
  cols.IsOutbox = true;
  EXPECT_EQ(centre(L.Name), 3);
  cols.IsOutbox = false;
  // Messages have no links.
  std::u16string link = u"x";
  // GetLinkAt, CanHaveLinks and CanItemClick take y before x, while GetCellItem takes x before y.
  cols.GetLinkAt(node, TMsgListColumns::kSummaryColumn, link, (L.Subject.Top + L.Subject.Bottom) / 2,
                 (L.Subject.Left + L.Subject.Right) / 2);
  EXPECT_EQ(link, u"");

  // A feed item: the subject is its link, the read-state image a click.
  TMsgRef feedRef;
  feedRef.M->SetWStr(47, u"Feed entry");
  feedRef.M->SetFlag(mmf_SubjW, true);
  // With these items set the row is laid out as a feed item, which F.Feed confirms below; item 79
  // is the address that GetLinkAt returns.
  feedRef.M->SetItem(80, "feed");
  feedRef.M->SetItem(79, "https://example.org/item");
  TMsgMessageListItem feedRow(feedRef.M);
  const std::int32_t feed = nodes.Add(0, &feedRow);
  nodes.SetHeight(feed, 80);
  const TMsgListColumns::TSummaryLayout F = cols.SummaryLayout(&feedRow, canvas, TRect{0, 0, 400, 80});
  ASSERT_TRUE(F.Feed);
  const int sx = (F.Subject.Left + F.Subject.Right) / 2, sy = (F.Subject.Top + F.Subject.Bottom) / 2;
  EXPECT_TRUE(cols.CanHaveLinks(feed, TMsgListColumns::kSummaryColumn, sy, sx));
  cols.GetLinkAt(feed, TMsgListColumns::kSummaryColumn, link, sy, sx);
  EXPECT_EQ(link, u"https://example.org/item");
  // The link still holds the address from the call before, so a point in the date must empty it
  // again.
  cols.GetLinkAt(feed, TMsgListColumns::kSummaryColumn, link, (F.Date.Top + F.Date.Bottom) / 2, F.Date.Left + 1);
  EXPECT_EQ(link, u"");
  const int rx = (F.ReadState.Left + F.ReadState.Right) / 2, ry = (F.ReadState.Top + F.ReadState.Bottom) / 2;
  // The two kinds of hit exclude each other here: the read state takes clicks, while the subject
  // is a link and takes none.
  EXPECT_TRUE(cols.CanItemClick(feed, TMsgListColumns::kSummaryColumn, 0, ry, rx));
  EXPECT_FALSE(cols.CanItemClick(feed, TMsgListColumns::kSummaryColumn, 0, sy, sx));
  // The same point stops being a link once the columns view is back, since the summary parts exist
  // only in the single-column view.
  cols.SetSingleColumnMode(false, 400);
  EXPECT_FALSE(cols.CanHaveLinks(feed, TMsgListColumns::kSummaryColumn, sy, sx));
}

// Runs without the fixture, as that would install a manager. The flag is set so that column 14
// would have something to draw; an empty call list therefore comes from the missing glyphs and not
// from the message's state.
TEST(MsgListImagesNoGlyphs, NothingIsDrawnWithoutAGlyphManager) {
  SetGlyphManager(nullptr);
  DoneMsgListImages();
  TMsgRef ref;
  TMailMessage &m = *ref.M;
  m.SetFlagged(true);
  TRecordingCanvas canvas;
  DrawMsgStatusIcon(canvas, TRect{0, 0, 24, 18}, &m);
  DrawMsgFlagImage(canvas, TRect{0, 0, 24, 18}, &m, 14, false);
  EXPECT_TRUE(canvas.Calls.empty());
  EXPECT_EQ(MsgListImageWidth(), 0);
}

}  // namespace
