/*
 * Turns glyphs into bitmaps and paints them into message list cells and headers. Images() renders
 * the whole table once for the current glyph manager and keeps the result in gImages; the drawing
 * functions fetch their bitmaps from it through MsgListImage. A status icon is built in layers,
 * one main image and then half-size overlays. gLock covers building and dropping the cache but not
 * the use of the pointers handed out, so a bitmap must not be used once the cache has been dropped
 * or rebuilt.
 */
#include "msglist/list/ml_images.h"

#include <array>
#include <memory>
#include <mutex>

#include "foundation/name_hashes.h"
#include "foundation/startup_mgr.h"
#include "model/message_record.h"
#include "widgets/treeview/draw_helpers.h"
#include "platform/utf.h"

namespace {

struct TImageDef {
  const char16_t *Glyph;
  bool Work;  // from "WorkIcons"
};

// In the order of TMLImage.
const TImageDef kImages[mliCount] = {
    {u"mlvRead", false},         {u"mlvReadHigh", false},      {u"mlvReadLow", false},
    {u"mlvUnread", false},       {u"mlvUnreadHigh", false},    {u"mlvUnreadLow", false},
    {u"mlvLoading", false},      {u"mlvOvrSigned", false},     {u"meEncrypt", false},
    {u"mlvOvrReplied", false},   {u"mlvOvrForwarded", false},  {u"mlvOvrLoading", false},
    {u"mlvParked", false},       {u"mlvFlagged", false},       {u"mlvPriorityHigh", false},
    {u"mlvPriorityLow", false},  {u"mlvOutboxParked", false},  {u"mlvOutboxDelayed", false},
    {u"Attachment", false},      {u"Message", false},          {u"mlvOvrReplied", true},
    {u"mlvOvrForwarded", true},
};

// The images of one glyph manager, rendered on first use.
struct TImages {
  TGlyphManagerHook *Manager = nullptr;
  int Width = 0, Height = 0;
  std::array<std::unique_ptr<TBitmap32>, mliCount> Bitmaps;
};

std::mutex gLock;
std::unique_ptr<TImages> gImages;

// The glyph id of an ASCII glyph name: its case-insensitive name hash.
std::uint32_t GlyphId(const char16_t *Name) { return Crc32OfAnsiCI(Utf16ToUtf8(Name)); }

// The cache belongs to one manager, compared by address. Another manager makes the next call
// render a fresh set; the same address with different glyphs goes unnoticed until
// DoneMsgListImages is called. Without a manager the answer is nullptr even if a set is cached.
TImages *Images() {
  TGlyphManagerHook *gm = GlyphManager();
  if (!gm) return nullptr;
  std::lock_guard<std::mutex> l(gLock);
  if (gImages && gImages->Manager == gm) return gImages.get();
  auto images = std::make_unique<TImages>();
  images->Manager = gm;
  // The set is selected first because the size asked for next is that of the current set.
  gm->SelectNamedGlyphSet(u"ListIcons");
  gm->GetCurrentGlyphSize(images->Width, images->Height);
  for (int i = 0; i < mliCount; ++i)
    images->Bitmaps[i] = GM_CreateGlyphBitmap(GlyphId(kImages[i].Glyph), kImages[i].Work ? u"WorkIcons" : u"ListIcons",
                                              true);
  // Stored only when complete, so an exception while rendering leaves the previous cache in place.
  gImages = std::move(images);
  return gImages.get();
}

TStartupRegistration gSteps[] = {
    {DoneMsgListImages, slmShutdown, 16490, u"DoneXMsgList"},
};

}  // namespace

// Image indexes the table unchecked, so unlike in MsgListImage it must not be negative and must be
// below mliCount.
const char16_t *MsgListImageGlyph(TMLImage Image) { return kImages[Image].Glyph; }

const TBitmap32 *MsgListImage(TMLImage Image) {
  TImages *images = Images();
  return images && Image >= 0 && Image < mliCount ? images->Bitmaps[Image].get() : nullptr;
}

int MsgListImageWidth() {
  TImages *images = Images();
  return images ? images->Width : 0;
}

int MsgListImageHeight() {
  TImages *images = Images();
  return images ? images->Height : 0;
}

void DoneMsgListImages() {
  std::lock_guard<std::mutex> l(gLock);
  gImages.reset();
}

bool DrawMsgListImage(TCanvas &Canvas, const TRect &R, TMLImage Image, std::uint8_t Opacity) {
  const TBitmap32 *b = MsgListImage(Image);
  if (!b || b->Empty() || R.IsEmpty()) return false;
  // A 20 x 16 image in a 24 x 18 cell starts at (2, 1). An image larger than R gets a negative
  // offset and sticks out on both sides.
  Canvas.DrawBitmap(R.Left + (R.Width() - b->Width()) / 2, R.Top + (R.Height() - b->Height()) / 2, *b, Opacity);
  return true;
}

bool DrawMsgListImageHalf(TCanvas &Canvas, int X, int Y, TMLImage Image) {
  const TBitmap32 *b = MsgListImage(Image);
  if (!b || b->Empty()) return false;
  const int w = b->Width() / 2, h = b->Height() / 2;
  Canvas.DrawBitmapScaled(*b, w, h, TRect{0, 0, w, h}, X, Y);
  return true;
}

namespace {

// An overlay: the glyph at half size over the lower right quarter of the
// image's spot (the icons are whole pictures, not corner marks).
void DrawOverlay(TCanvas &Canvas, const TRect &R, TMLImage Image) {
  const TBitmap32 *b = MsgListImage(Image);
  if (!b || b->Empty() || R.IsEmpty()) return;
  // The half is subtracted from the full size so that odd sizes still end flush with the image's
  // right and bottom edges: a width of 21 gives an offset of 11 and a half of 10. A 20 x 16 image
  // in a 24 x 18 cell puts its overlay at (12, 9).
  DrawMsgListImageHalf(Canvas, R.Left + (R.Width() - b->Width()) / 2 + b->Width() - b->Width() / 2,
                       R.Top + (R.Height() - b->Height()) / 2 + b->Height() - b->Height() / 2, Image);
}

}  // namespace

void DrawMsgStatusIcon(TCanvas &Canvas, const TRect &R, TMailMessage *M) {
  if (!M) return;
  const bool loading = M->HasFlag(mmfLoading);
  // The offset within a group of three images, which TMLImage keeps in the order normal, high,
  // low. Only the sign of the priority counts, so 1 and 2 look the same.
  const int form = M->Priority > 0 ? 1 : M->Priority < 0 ? 2 : 0;
  TMLImage image;
  if (!M->Unread())
    image = static_cast<TMLImage>(mliRead + form);
  else if (loading)
    image = mliLoading;
  else
    image = static_cast<TMLImage>(mliUnread + form);
  // A message not downloaded yet is drawn faded.
  DrawMsgListImage(Canvas, R, image, M->Remote() && !loading ? 128 : 255);
  // Overlays share one spot, so a later one is painted over an earlier one and the order of these
  // lines decides which stays on top.
  if (M->HasPKCS7Sig()) DrawOverlay(Canvas, R, mliOvrSigned);
  if (M->HasPKCS7Enc()) DrawOverlay(Canvas, R, mliOvrEncrypted);
  if (M->Replied()) DrawOverlay(Canvas, R, mliOvrReplied);
  if (M->Forwarded()) DrawOverlay(Canvas, R, mliOvrForwarded);
  // An unread message that is loading already has mliLoading as its main image; only a read one
  // needs the overlay.
  if (!M->Unread() && loading) DrawOverlay(Canvas, R, mliOvrLoading);
}

void DrawMsgFlagImage(TCanvas &Canvas, const TRect &R, TMailMessage *M, std::int32_t Index, bool IsOutbox) {
  if (!M) return;
  switch (Index) {
    case 7:
      // In the Outbox a delayed message shows as delayed even when it is parked too.
      if (IsOutbox && M->Delayed())
        DrawMsgListImage(Canvas, R, mliOutboxDelayed);
      else if (M->Parked())
        DrawMsgListImage(Canvas, R, IsOutbox ? mliOutboxParked : mliParked);
      break;
    case 8:
      if (M->Attach()) DrawMsgListImage(Canvas, R, mliAttachment);
      break;
    case 12:
      if (M->Priority != 0) DrawMsgListImage(Canvas, R, M->Priority > 0 ? mliPriorityHigh : mliPriorityLow);
      break;
    case 14:
      if (M->Flagged()) DrawMsgListImage(Canvas, R, mliFlagged);
      break;
    default: break;
  }
}

bool DrawMsgHeaderImage(TCanvas &Canvas, const TRect &R, std::int32_t Index, bool IsOutbox) {
  switch (Index) {
    case 1: return DrawMsgListImage(Canvas, R, mliHdrStatus);
    case 7: return DrawMsgListImage(Canvas, R, IsOutbox ? mliOutboxParked : mliParked);
    case 8: return DrawMsgListImage(Canvas, R, mliAttachment);
    case 12: return DrawMsgListImage(Canvas, R, mliPriorityHigh);
    case 14: return DrawMsgListImage(Canvas, R, mliFlagged);
    default: return false;
  }
}
