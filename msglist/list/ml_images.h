#pragma once
// The images of the message list: the status image of a message with its
// overlays, the state images of the parked, attachment, priority and flag
// columns, the header images of the image columns and the marks of replied
// and forwarded messages in the summary view. They come from the glyph sets
// "ListIcons" and "WorkIcons", rendered once the glyph manager exists.

#include <cstdint>

#include "foundation/canvas.h"

class TMailMessage;

enum TMLImage : int {
  mliRead, mliReadHigh, mliReadLow, mliUnread, mliUnreadHigh, mliUnreadLow, mliLoading,
  mliOvrSigned, mliOvrEncrypted, mliOvrReplied, mliOvrForwarded, mliOvrLoading,
  mliParked, mliFlagged, mliPriorityHigh, mliPriorityLow, mliOutboxParked, mliOutboxDelayed, mliAttachment,
  mliHdrStatus,
  // "WorkIcons": the marks of the summary view.
  mliReplyMark, mliForwardMark,
  mliCount
};

// The glyph name of an image (the built-in glyph table names them).
const char16_t *MsgListImageGlyph(TMLImage Image);
// The image, nullptr when it has none (or there are no glyphs yet).
const TBitmap32 *MsgListImage(TMLImage Image);
// The glyph size of "ListIcons"; (0, 0) without images.
int MsgListImageWidth();
int MsgListImageHeight();
// Forgets the rendered images (the shutdown step, or a new glyph manager in tests).
void DoneMsgListImages();

// Image centred in R; false when it has no image or R is empty.
bool DrawMsgListImage(TCanvas &Canvas, const TRect &R, TMLImage Image, std::uint8_t Opacity = 255);
// Image at half its size with its top left at (X, Y) (overlays and marks).
bool DrawMsgListImageHalf(TCanvas &Canvas, int X, int Y, TMLImage Image);
// The status image of M centred in R, with its overlays: signed, encrypted,
// replied, forwarded, then loading.
void DrawMsgStatusIcon(TCanvas &Canvas, const TRect &R, TMailMessage *M);
// The state image of column Index (7 parked, 8 attachment, 12 priority, 14
// flag) for M centred in R; IsOutbox: the list shows its account's Outbox.
void DrawMsgFlagImage(TCanvas &Canvas, const TRect &R, TMailMessage *M, std::int32_t Index, bool IsOutbox);
// The header image of image column Index (1, 7, 8, 12, 14) centred in R;
// false for another column.
bool DrawMsgHeaderImage(TCanvas &Canvas, const TRect &R, std::int32_t Index, bool IsOutbox);
