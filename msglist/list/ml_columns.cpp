/*
 * Supplies the message list's columns: their names, widths and flags, the painting of cells and
 * rows, and the switch between many columns and one summary column. In summary mode SummaryLayout
 * places the parts of a message inside the cell, and both DrawSummary and GetCellItem use it, so
 * that what is painted and what the mouse hits agree. While that mode is on, the ordinary columns
 * wait in fSavedCols and the bulk getters and setters work on them. Row colours and fonts start
 * from RowColorIndex, with GroupLook able to override them. Preview texts may come from the
 * announce manager, in which case a first paint can find none.
 */
#include "msglist/list/ml_columns.h"

#include <algorithm>

#include "foundation/text_utils.h"
#include "model/message_record.h"
#include "widgets/treeview/draw_helpers.h"
#include "msglist/list/announce_manager.h"
#include "msglist/list/ml_images.h"
#include "msglist/list/xt_messages.h"
#include "msglist/model/ml_items.h"
#include "platform/utf.h"

namespace {

struct TColumnInfo {
  std::int32_t Id;
  const char16_t *Header;  // nullptr: an image column without header text
  std::int32_t Width;      // 0: the default of the column sets
  TXTVColumnFlags Flags;
};

// The ids are column numbers used throughout this code and need not be consecutive: 18 has no
// entry, so Info answers nullptr for it and the callers take their fallback.
const TColumnInfo kColumns[] = {
    {1, nullptr, 24, xtcImage},
    {2, u"From", 100, xtcText},
    {3, u"To", 100, xtcText},
    {4, u"Subject", 100, xtcText},
    {5, u"Created", 100, xtcText},
    {6, u"Received", 100, xtcText},
    {7, nullptr, 16, xtcImage},
    {8, nullptr, 16, TXTVColumnFlags(xtcText | xtcImage)},
    {9, u"Size", 100, TXTVColumnFlags(xtcText | xtcRight)},
    {10, u"Total Messages", 0, xtcText},
    {11, u"Unread Messages", 0, xtcText},
    {12, nullptr, 0, xtcImage},
    {13, u"Folder", 0, xtcText},
    {14, nullptr, 16, xtcImage},
    {15, u"Colour group", 0, xtcText},
    {16, u"Memo", 0, xtcText},
    {17, u"Message ID", 0, xtcText},
    {19, u"From (email)", 0, xtcText},
    {20, u"To (email)", 0, xtcText},
    {21, u"Modified", 0, xtcText},
    {22, u"Tags", 0, xtcText},
    {TMsgListColumns::kSummaryColumn, u"", 0, xtcText},
};

const TColumnInfo *Info(std::int32_t Id) {
  for (const TColumnInfo &c : kColumns)
    if (c.Id == Id) return &c;
  return nullptr;
}

// Answers nullptr for no data and for data of another type, so callers test the result before
// using it.
TMsgListItem *RowOf(TObject *Data) { return dynamic_cast<TMsgListItem *>(Data); }

constexpr int kAttachImage = 16;

}  // namespace

// One drawer shared by all column sets, made on first call and empty until someone assigns it.
// DrawSummary takes it when the set has no DrawPicture of its own.
TMsgListColumns::TDrawPicture &TMsgListColumns::DefaultDrawPicture() {
  static TDrawPicture Draw;
  return Draw;
}

std::u16string TMsgListColumns::GetColumnName(std::int32_t AIndex) {
  if (const TColumnInfo *c = Info(AIndex)) return c->Header ? c->Header : u"";
  return TXTVColumns::GetColumnName(AIndex);
}

// Both an unknown id and a table width of 0 fall back to the base class.
std::int32_t TMsgListColumns::GetDefaultColumnWidth(std::int32_t AIndex) {
  const TColumnInfo *c = Info(AIndex);
  return c && c->Width > 0 ? c->Width : TXTVColumns::GetDefaultColumnWidth(AIndex);
}

TXTVColumnFlags TMsgListColumns::GetColumnFlags(std::int32_t AIndex) {
  const TColumnInfo *c = Info(AIndex);
  return c ? c->Flags : xtcText;
}

// Refuses the double click in columns 7 and 14 of message rows; rows without a message accept it
// in every column.
bool TMsgListColumns::CanDoubleClick(std::int32_t Index, std::int32_t, TObject *Data) {
  TMsgListItem *r = RowOf(Data);
  return !((Index == 7 || Index == 14) && r && r->GetMessage());
}

// The width of a sample word in the current font marks where the attachment cell changes from its
// short text to the names, so it must be measured again with each font. It is never below 16.
void TMsgListColumns::FontChanged(TTextMeasurer &Measurer, const TCanvasFont &Font) {
  TXTVColumns::FontChanged(Measurer, Font);
  FooBarWidth = std::max(16, Measurer.TextWidth(Font, u"FooBar"));
}

void TMsgListColumns::GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t AIndex) {
  TMsgListItem *r = RowOf(AData);
  Text = r ? r->GetWStr(AIndex) : std::u16string();
}

std::u16string TMsgListColumns::GetItemName(std::int32_t, TObject *AData) {
  TMsgListItem *r = RowOf(AData);
  return r ? r->GetTextW() : std::u16string();
}

// Chooses the text by the room: nothing below 10 pixels, item 51 below FooBarWidth, otherwise item
// 1 made into one line. Each CR becomes a comma and other control characters become blanks, so
// "a.txt", CR LF, "b.txt", CR LF first reads "a.txt, b.txt, " and then loses its last comma.
std::u16string TMsgListColumns::AttachCellText(TMailMessage *M, int Room) {
  if (!M || !M->Attach() || Room < 10) return {};
  if (Room < FooBarWidth) return Utf8ToUtf16(M->GetItem(51));
  std::u16string names = Utf8ToUtf16(M->GetItem(1));
  for (char16_t &c : names)
    if (c == u'\r')
      c = u',';
    else if (c < 0x20)
      c = u' ';
  // A comma that ends the list (only blanks after it) goes.
  const std::size_t last = names.find_last_not_of(u' ');
  if (last != std::u16string::npos && names[last] == u',') names[last] = u' ';
  return names;
}

void TMsgListColumns::DrawIndexText(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State,
                                    const TRect &R, TCanvas &Canvas, std::int32_t Index) {
  if (Index == kSummaryColumn) {
    DrawSummary(AData, State, R, Canvas);
    return;
  }
  if (Index == 22) {
    TMsgListItem *r = RowOf(AData);
    if (r && r->GetMessage()) DrawTags(r->GetMessage(), R, Canvas);
    return;
  }
  // The remaining columns have plain text, which the base class draws.
  if (Index != 8) {
    TXTVColumns::DrawIndexText(ANode, AData, ScreenR, State, R, Canvas, Index);
    return;
  }
  TMsgListItem *r = RowOf(AData);
  TMailMessage *m = r ? r->GetMessage() : nullptr;
  if (!m || !m->Attach()) return;
  // The image takes the cell's left 16 pixels when there is room for text after it.
  if (R.Width() < kAttachImage + 10) return;
  // The text gets the cell's width less 20 pixels. A cell 26 wide passes the test above but leaves
  // 6, for which AttachCellText answers nothing; text starts to appear at a width of 30.
  const TRect textR{R.Left + kAttachImage + 2, R.Top, R.Right - 2, R.Bottom};
  const std::u16string text = AttachCellText(m, textR.Width());
  if (text.empty() || textR.IsEmpty()) return;
  Canvas.DrawText(text, textR, dtSingleLine | dtVCenter | dtNoPrefix | dtNoClip | dtEndEllipsis);
}

bool TMsgListColumns::ShowsRecipient(TMailMessage *M) {
  // Messages of the Outbox and the Sent folder show their recipient.
  const std::int32_t type = M->FromFolderType();
  return IsOutbox || type == 2 || type == 4;
}

std::u16string TMsgListColumns::SummaryName(TMailMessage *M) { return ShowsRecipient(M) ? M->DecodedToName() : M->DecodedFromName(); }

// Cuts the text at semicolons, trims each piece and leaves out empty ones: "a; ;b" gives "a" and
// "b", and an empty text gives no tags.
std::vector<std::u16string> TMsgListColumns::SplitTags(const std::u16string &Text) {
  std::vector<std::u16string> tags;
  // The last piece has no semicolon after it; end is then npos, which ends the loop before the
  // wrapped pos is used.
  for (std::size_t pos = 0, end = 0; end != std::u16string::npos; pos = end + 1) {
    end = Text.find(u';', pos);
    std::u16string tag = TrimSpacesW(Text.substr(pos, end == std::u16string::npos ? end : end - pos));
    if (!tag.empty()) tags.push_back(std::move(tag));
  }
  return tags;
}

// Draws the tags as labels from left to right until the cell is full. Names come from
// MessageTagNames when it is set, otherwise from the message's own tag text.
void TMsgListColumns::DrawTags(TMailMessage *M, const TRect &R, TCanvas &Canvas) {
  const std::vector<std::u16string> tags = MessageTagNames ? MessageTagNames(M) : SplitTags(M->TagsW());
  if (tags.empty()) return;
  int step = 0;
  const TCanvasFont saved = Canvas.Font();
  const int th = Canvas.TextHeight();
  int left = R.Left + 2;
  for (const std::u16string &tag : tags) {
    // No room left for a label with its padding.
    if (R.Right - left <= 8) break;
    // These are the colours of a label when TagColors is not set; the hook gets them by reference
    // with the tag's position and may replace them.
    TColor back = MixColors(clHighlight, clWindow, 0.6), text = clWindowText;
    if (TagColors) TagColors(step++, tag, back, text);
    // The 8 pixels are padding, 4 on each side of the text. A label that would pass the cell's
    // edge is cut there and its text ends in an ellipsis.
    const int right = std::min(R.Right, left + Canvas.TextWidth(tag) + 8);
    // Centres the label: with a cell 20 high and text 13 high the label is 16 high and starts 2
    // pixels down.
    const int top = R.Top + (R.Height() - th - 3) / 2;
    const TRect label{left, top, right, top + th + 3};
    if (label.IsEmpty()) break;
    // A label with its corners cut by one pixel (a corner of 3 at this size).
    Canvas.FillRect(TRect{label.Left + 1, label.Top, label.Right - 1, label.Bottom}, back);
    Canvas.FillRect(TRect{label.Left, label.Top + 1, label.Right, label.Bottom - 1}, back);
    // Starts from the saved font for each tag, so that only the colour differs between labels.
    TCanvasFont f = saved;
    f.Color = text;
    Canvas.SetFont(f);
    Canvas.DrawText(tag, TRect{label.Left + 4, label.Top + 1, label.Right, label.Bottom},
                    dtSingleLine | dtNoPrefix | dtEndEllipsis);
    left = right + 2;
  }
  Canvas.SetFont(saved);
}

// Asks the PreviewText hook first, then the record's own text, then the cache. A cache hit also
// stores the text in the record, so the next paint stops at the record. The result is empty after
// a miss, which queues the message, and when the manager is gone after shutdown.
std::u16string TMsgListColumns::Preview(TMailMessage *M) {
  if (PreviewText) return PreviewText(M);
  std::u16string text = M->Announce();
  if (text.empty())
    if (TAnnounceManager *a = GetAnnounceManager()) text = a->GetMsgAnnounce(M);
  return text;
}

// Wraps the text into at most Lines lines for the canvas's current font. CR, LF and CR LF each end
// a paragraph, and an empty paragraph still takes a line. If text remains when the lines are used
// up, the last line gets dots and is shortened to fit Width.
std::vector<std::u16string> TMsgListColumns::PreviewLines(TCanvas &Canvas, const std::u16string &Text, int Width,
                                                          int Lines) {
  std::vector<std::u16string> out;
  if (Lines <= 0 || Width <= 0) return out;
  bool left = false;  // text remained when the lines ran out
  std::size_t pos = 0;
  while (pos < Text.size() && !left) {
    std::size_t end = Text.find_first_of(u"\r\n", pos);
    if (end == std::u16string::npos) end = Text.size();
    std::u16string para = Text.substr(pos, end - pos);
    pos = end + 1;
    if (pos < Text.size() && Text[end] == u'\r' && Text[pos] == u'\n') ++pos;
    // Word-wrapped at blanks; a word wider than the line stays whole (its line is cut).
    do {
      // Tested before a line is added, so reaching the limit with text in hand marks the result as
      // cut.
      if (static_cast<int>(out.size()) == Lines) {
        left = true;
        break;
      }
      std::size_t take = para.size();
      // Steps back one blank at a time until the piece fits. Where 10 characters fit, "hello big
      // world" is cut at the blank at 9, giving "hello big" and then "world".
      while (take > 0 && Canvas.TextWidth(para.substr(0, take)) > Width) {
        const std::size_t blank = para.rfind(u' ', take - 1);
        // A blank at position 0 would give an empty piece and no progress, so the line is taken as
        // it is.
        if (blank == std::u16string::npos || blank == 0) break;
        take = blank;
      }
      out.push_back(para.substr(0, take));
      // The blanks at the break are skipped, so a continued line does not start with them.
      const std::size_t next = para.find_first_not_of(u' ', take);
      para = next == std::u16string::npos ? std::u16string() : para.substr(next);
    } while (!para.empty());
  }
  if (!left && pos < Text.size() && static_cast<int>(out.size()) == Lines) left = true;
  if (left && !out.empty()) {
    std::u16string &last = out.back();
    last = ElideText(Canvas.Measurer(), Canvas.Font(), last + u"...", Width, dtEndEllipsis);
  }
  return out;
}

// Computes where each part of the summary goes, without painting. A part that has no room or does
// not apply keeps an empty rectangle, which the callers skip. The result depends on the canvas's
// font through the text widths and the line height.
TMsgListColumns::TSummaryLayout TMsgListColumns::SummaryLayout(TMsgListItem *Row, TCanvas &Canvas, const TRect &R) {
  TSummaryLayout L;
  TMailMessage *m = Row ? Row->GetMessage() : nullptr;
  // The 8 pixels left free at the right are the margin in which DrawSummary puts the forwarded and
  // replied marks.
  L.Cell = TRect{R.Left + 1, R.Top + 1, R.Right - 8, R.Bottom - 1};
  if (!m || L.Cell.IsEmpty()) return L;
  const TRect &c = L.Cell;
  const int line = std::max(1, Canvas.TextHeight());
  const int iw = MsgListImageWidth(), ih = MsgListImageHeight();
  // Cuts a part at the cell's right and bottom edges; left and top stay as computed.
  auto clip = [&c](TRect X) {
    X.Bottom = std::min(X.Bottom, c.Bottom);
    X.Right = std::min(X.Right, c.Right);
    return X;
  };
  // A feed item has no picture, name or size: three images stand in a column at the left, with the
  // date and subject on one line beside them.
  if (m->IsRSSItem()) {
    L.Feed = true;
    int x0 = c.Left;
    if (iw > 0) {
      L.ReadState = clip({c.Left, c.Top, c.Left + iw, c.Top + ih});
      L.Flag = clip({c.Left, c.Top + ih, c.Left + iw, c.Top + 2 * ih});
      L.Parked = clip({c.Left, c.Top + 2 * ih, c.Left + iw, c.Top + 3 * ih});
      x0 += iw + 4;
    }
    const int dateW = Canvas.TextWidth(Row->GetWStr(5));
    // The date keeps to the right edge but never starts left of x0, even when it is wider than the
    // room.
    L.Date = clip({std::max(x0, c.Right - dateW), c.Top, c.Right, c.Top + line});
    L.Subject = clip({x0, c.Top, L.Date.Left - 4, c.Top + line});
    const int top = std::max(L.Subject.Bottom, L.Date.Bottom);
    // One line more than for mail, because a feed item has no name line; both then fill the 2 +
    // SummaryRows lines of GetItemHeight.
    L.Preview = clip({x0, top, c.Right, top + (SummaryRows + 1) * line});
    return L;
  }
  // The picture area: 120 wide to 144 high of the summary's height.
  const int H = line + line / 2 + line + SummaryRows * line - ih;
  const int pw = std::max(std::min(H * 120 / 144, 128), 2 * ih + 12);
  L.Picture = clip({c.Left, c.Top, c.Left + pw, c.Bottom});
  TRect p{L.Picture.Left + 2, L.Picture.Top + 2, L.Picture.Right - 2, L.Picture.Bottom - 6};
  if (!p.IsEmpty()) {
    // Fits a 120 to 144 shape into the area and centres it; multiplying crosswise avoids rounding
    // in the comparison. An area 42 wide and 60 high is too tall: the height becomes 42 * 144 /
    // 120 = 50 and the top moves down by 5.
    if (p.Width() * 144 > p.Height() * 120) {
      const int w = p.Height() * 120 / 144;
      p.Left += (p.Width() - w) / 2;
      p.Right = p.Left + w;
    } else {
      const int h = p.Width() * 144 / 120;
      p.Top += (p.Height() - h) / 2;
      p.Bottom = p.Top + h;
    }
    L.PictureInner = p;
  }
  if (iw > 0) {
    // The two images lie along the picture's bottom edge and may overlap it, so they are painted
    // after it and tested after it in GetCellItem.
    L.Flag = clip({L.Picture.Left + 2, L.Picture.Bottom - ih, L.Picture.Left + 2 + iw, L.Picture.Bottom});
    L.Parked = clip({L.Flag.Right, L.Flag.Top, L.Flag.Right + iw, L.Flag.Bottom});
  }
  const int x0 = L.Picture.Right + 2;
  // The date and size block at the right of the top two lines.
  const int prio = m->Priority != 0 ? iw + 4 : 0;
  const int dateW = Canvas.TextWidth(Row->GetWStr(6)) + prio;
  const int sizeW = Canvas.TextWidth(Row->GetWStr(9)) + iw + 4;
  // Date and size share one width, the larger of the two, so their left edges line up.
  const int blockW = std::max(dateW, sizeW);
  L.Name = clip({x0, c.Top, c.Right - blockW - 4, c.Top + line});
  // The name has precedence over the block. With x0 at 50, the right edge at 100 and a block 60
  // wide, the name would end at 36, so the block is dropped and the name gets the whole line.
  L.Block = !L.Name.IsEmpty();
  if (!L.Block) {
    L.Name = clip({x0, c.Top, c.Right, c.Top + line});
  } else {
    L.DateBlock = clip({c.Right - blockW, c.Top, c.Right, c.Top + line});
    L.Date = clip({L.DateBlock.Left, c.Top, c.Right - prio, c.Top + line});
    if (prio) L.Priority = clip({c.Right - iw, c.Top, c.Right, c.Top + line});
    L.Size = clip({L.DateBlock.Left, c.Top + line, c.Right - iw - 4, c.Top + 2 * line});
    L.Attach = clip({c.Right - iw, c.Top + line, c.Right, c.Top + 2 * line});
  }
  const int subjTop = L.Name.Bottom + 2;
  L.Subject = clip({x0, subjTop, L.Block ? L.DateBlock.Left - 4 : c.Right, subjTop + line});
  // The strip under the size, down to the subject's end. With lines of 16 and no clipping it is 2
  // pixels high, from 32 to 34, because the subject starts 2 below the name.
  if (L.Block) L.BelowSize = clip({L.DateBlock.Left, c.Top + 2 * line, c.Right, L.Subject.Bottom});
  L.Preview = clip({x0, L.Subject.Bottom + 2, c.Right, L.Subject.Bottom + 2 + SummaryRows * line});
  return L;
}

// Paints the summary cell from the rectangles of SummaryLayout. Every text starts from the font
// found on entry, which is put back before the dotted line is drawn.
void TMsgListColumns::DrawSummary(TObject *AData, TXTVDrawState State, const TRect &R, TCanvas &Canvas) {
  TMsgListItem *r = RowOf(AData);
  TMailMessage *m = r ? r->GetMessage() : nullptr;
  if (!m) return;
  const TSummaryLayout L = SummaryLayout(r, Canvas, R);
  if (L.Cell.IsEmpty()) return;
  const TCanvasFont base = Canvas.Font();
  const bool hot = (State & xdsHotTrack) != 0;
  // The background the text stands on, needed only to mix the fainter colours: a selected row
  // differs with and without focus, and other rows take the view's colour.
  const TColor back = (State & xdsSelected) ? ((State & xdsFocusOn) ? clHighlight : clBtnFace)
                                            : (fView ? fView->Color() : clWindow);
  const unsigned flags = dtSingleLine | dtNoPrefix | dtEndEllipsis;
  // Part is the number GetCellItem answers for the same rectangle. The two must agree, or hovering
  // over one part would underline another.
  auto text = [&](const std::u16string &T, const TRect &Where, std::int32_t Part, unsigned Extra, TColor Color) {
    if (Where.IsEmpty() || T.empty()) return;
    TCanvasFont f = base;
    f.Color = Color;
    if (hot && fCurHotTrack == Part) f.Style |= cfsUnderline;
    Canvas.SetFont(f);
    Canvas.DrawText(T, Where, flags | Extra);
  };
  const TColor previewColor = MixColors(base.Color, back, 0.45);
  auto preview = [&](const TRect &Where, int Lines) {
    if (Where.IsEmpty()) return;
    const std::vector<std::u16string> lines = PreviewLines(Canvas, Preview(m), Where.Width(), Lines);
    const int line = std::max(1, Canvas.TextHeight());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Each line gets its own strip, and the last one is cut at the bottom of the preview area.
      const TRect lr{Where.Left, Where.Top + static_cast<int>(i) * line, Where.Right,
                     std::min(Where.Bottom, Where.Top + static_cast<int>(i + 1) * line)};
      if (!lr.IsEmpty()) text(lines[i], lr, kPreviewItem, 0, previewColor);
    }
  };
  if (L.Feed) {
    DrawMsgListImage(Canvas, L.ReadState, m->Unread() ? mliUnread : mliRead);
    DrawMsgFlagImage(Canvas, L.Flag, m, 14, false);
    DrawMsgFlagImage(Canvas, L.Parked, m, 7, false);
    text(r->GetWStr(5), L.Date, 6, dtRight, base.Color);
    text(m->DecodedSubject(), L.Subject, 4, 0, base.Color);
    preview(L.Preview, SummaryRows + 1);
  } else {
    const std::u16string name = SummaryName(m);
    const TDrawPicture &draw = DrawPicture ? DrawPicture : DefaultDrawPicture();
    // The drawer gets the address text of the person shown: column 20 when the recipient is shown,
    // column 19 otherwise.
    if (draw && !L.PictureInner.IsEmpty()) draw(Canvas, L.PictureInner, r->GetWStr(ShowsRecipient(m) ? 20 : 19), name);
    DrawMsgFlagImage(Canvas, L.Flag, m, 14, false);
    DrawMsgFlagImage(Canvas, L.Parked, m, 7, IsOutbox);
    if (L.Block) {
      text(r->GetWStr(6), L.Date, 6, dtRight, base.Color);
      DrawMsgFlagImage(Canvas, L.Priority, m, 12, false);
      text(r->GetWStr(9), L.Size, 9, dtRight, base.Color);
      DrawMsgFlagImage(Canvas, L.Attach, m, 8, false);
    }
    text(name, L.Name, IsOutbox ? 3 : 2, 0, base.Color);
    text(m->DecodedSubject(), L.Subject, 4, 0, base.Color);
    preview(L.Preview, SummaryRows);
    // The marks, at half size, in the margin the cell keeps at its right.
    const int mw = MsgListImageWidth() / 2, mh = MsgListImageHeight() / 2;
    if (m->Forwarded()) DrawMsgListImageHalf(Canvas, R.Right - mw, L.Cell.Top, mliForwardMark);
    if (m->Replied()) DrawMsgListImageHalf(Canvas, R.Right - mw, L.Cell.Bottom - mh, mliReplyMark);
  }
  Canvas.SetFont(base);
  // A dotted line along the bottom of the cell.
  const TColor dots = MixColors(back, base.Color, 0.5);
  for (int x = R.Left; x < R.Right; x += 2) Canvas.FillRect(TRect{x, R.Bottom - 1, x + 1, R.Bottom}, dots);
}

// Tells which part of a summary cell lies under a point, as a column number or one of the special
// item numbers. It answers ACell itself outside summary mode, for rows without a message, when no
// measuring canvas is available, and between the parts.
std::int32_t TMsgListColumns::GetCellItem(std::int32_t AItem, std::int32_t ACell, int X, int Y) {
  if (!fSingleColumn || ACell != kSummaryColumn || !fView || !fView->Nodes()) return ACell;
  TMsgListItem *r = RowOf(fView->Nodes()->GetData(AItem));
  if (!r || !r->GetMessage()) return ACell;
  std::unique_ptr<TCanvas> canvas = MeasuringCanvas();
  if (!canvas) return ACell;
  const int height = fView->Nodes()->GetHeight(AItem);
  // The rectangle starts at 0, 0, so X and Y count from the cell's corner. The summary is the only
  // column in this mode, hence width 0.
  const TSummaryLayout L = SummaryLayout(r, *canvas, TRect{0, 0, GetWidth(0), height});
  auto in = [X, Y](const TRect &R) { return !R.IsEmpty() && X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom; };
  std::int32_t hit = ACell;
  if (L.Feed) {
    const std::pair<const TRect *, std::int32_t> parts[] = {{&L.ReadState, kFeedReadItem}, {&L.Flag, 14},
                                                            {&L.Parked, 7},   {&L.Date, 6},
                                                            {&L.Subject, 4},  {&L.Preview, kPreviewItem}};
    // The loop does not stop at a hit, so where parts overlap the later entry wins. In the list
    // for mail the two images therefore come after the picture.
    for (const auto &p : parts)
      if (in(*p.first)) hit = p.second;
    return hit;
  }
  const TRect top{L.DateBlock.Left, L.DateBlock.Top, L.DateBlock.Right, L.DateBlock.Bottom};
  const std::pair<const TRect *, std::int32_t> parts[] = {
      {&top, 6},          {&L.Size, 9},          {&L.Attach, 8},   {&L.BelowSize, 22},
      {&L.Name, IsOutbox ? 3 : 2}, {&L.Subject, 4}, {&L.Preview, kPreviewItem},
      {&L.PictureInner, kPictureItem}, {&L.Flag, 14}, {&L.Parked, 7}};
  for (const auto &p : parts)
    if (in(*p.first)) hit = p.second;
  return hit;
}

// Repaints only when the part under the mouse changes, and only in summary mode, where DrawSummary
// underlines it.
void TMsgListColumns::SetHotTrackItem(std::int32_t AIndex) {
  if (AIndex == fCurHotTrack) return;
  fCurHotTrack = AIndex;
  if (fSingleColumn && fView) fView->Invalidate();
}

// Depends on the row alone, not on the point: in summary mode feed items can have links. Callers
// then narrow it down with GetCellItem.
bool TMsgListColumns::CanHaveLinks(std::int32_t AItem, std::int32_t, int, int) {
  if (!fSingleColumn || !fView || !fView->Nodes()) return false;
  TMsgListItem *r = RowOf(fView->Nodes()->GetData(AItem));
  return r && r->GetMessage() && r->GetMessage()->IsRSSItem();
}

// Y comes before X here and in CanItemClick, while GetCellItem takes X first. The link is item 79
// of a feed item and is given only over its subject; elsewhere Link is left empty.
void TMsgListColumns::GetLinkAt(std::int32_t AItem, std::int32_t AIndex, std::u16string &Link, int Y, int X) {
  Link.clear();
  if (!CanHaveLinks(AItem, AIndex, Y, X) || GetCellItem(AItem, AIndex, X, Y) != 4) return;
  // CanHaveLinks has already found the view, its nodes, the row and the message, so none of these
  // is null here.
  Link = Utf8ToUtf16(RowOf(fView->Nodes()->GetData(AItem))->GetMessage()->GetItem(79));
}

// A single click acts only on the read-state image of a feed item.
bool TMsgListColumns::CanItemClick(std::int32_t AItem, std::int32_t AIndex, TShiftState, int Y, int X) {
  return CanHaveLinks(AItem, AIndex, Y, X) && GetCellItem(AItem, AIndex, X, Y) == kFeedReadItem;
}

void TMsgListColumns::DrawIndexImage(std::int32_t, TObject *AData, const TRect &, TXTVDrawState, const TRect &R,
                                     TCanvas &Canvas, std::int32_t Index) {
  TMsgListItem *r = RowOf(AData);
  TMailMessage *m = r ? r->GetMessage() : nullptr;
  if (!m || R.IsEmpty()) return;
  if (Index == 1) {
    DrawMsgStatusIcon(Canvas, R, m);
  } else if (Index == 8) {
    // With room for text after it the image takes the cell's left 16 pixels.
    if (!m->Attach()) return;
    // The width test is the same as in DrawIndexText and has to stay so, or the image and the text
    // would overlap.
    DrawMsgFlagImage(Canvas, R.Width() >= kAttachImage + 10 ? TRect{R.Left, R.Top, R.Left + kAttachImage, R.Bottom} : R,
                     m, 8, IsOutbox);
  } else {
    DrawMsgFlagImage(Canvas, R, m, Index, IsOutbox);
  }
}

void TMsgListColumns::DrawHeaderImage(std::int32_t AIndex, TCanvas &Canvas, const TRect &R, bool &DrawText,
                                      TXTVDrawState, TRect &) {
  // The header text is held back only if an image was drawn, so a column without one still shows
  // its name.
  if (DrawMsgHeaderImage(Canvas, R, AIndex, IsOutbox)) DrawText = false;
}

void TMsgListColumns::DrawIndexBackground(std::int32_t, TObject *AData, const TRect &, TXTVDrawState State, const TRect &R,
                                          TCanvas &Canvas, std::int32_t Index) {
  if (R.IsEmpty()) return;
  // A colour group's own background fills the cell.
  TColor text = 0, groupBack = 0;
  std::uint32_t style = 0;
  TMsgListItem *r = RowOf(AData);
  // GroupLook also fills in the text colour and style, but only the background matters here;
  // SetupCanvas asks again for the rest.
  const bool grouped = GroupLook && r && r->GetMessage() &&
                       GroupLook(r->GetMessage(), RowColorIndex(r, State), text, groupBack, style);
  // kListOwnBackground means that the group sets no background, so the cell goes on to the sort
  // tint.
  if (grouped && groupBack != kListOwnBackground) {
    Canvas.FillRect(R, groupBack);
    return;
  }
  // The cells of the main sort column are tinted toward the highlight colour.
  if (fSingleColumn || Index != std::abs(SortingIndex()) || (State & xdsSelected)) return;
  TColor back = fView ? fView->Color() : clWindow;
  Canvas.FillRect(R, MixColors(back, clHighlight, 0.05));
}

void TMsgListColumns::MeasureColumnImage(TCanvas *DC, std::int32_t Index, int &Height, int &Width, TObject *Data,
                                         std::int32_t Item) {
  // The image columns report a fixed size, whatever image the row will show.
  if (Index == 1 || Index == 7 || Index == 8 || Index == 12 || Index == 14) {
    Width = 20;
    Height = 16;
    return;
  }
  TXTVColumns::MeasureColumnImage(DC, Index, Height, Width, Data, Item);
}

// Numbers the six looks of a row: 0 read, 1 unread, plus 2 when selected with focus or plus 4 when
// selected without. A collapsed parent counts as unread if anything below it is, so a read,
// collapsed parent with 3 unread, selected with focus, gives 1 + 2 = 3. Odd numbers thus mean
// unread, which SetupCanvas relies on.
int TMsgListColumns::RowColorIndex(TMsgListItem *Row, TXTVDrawState State) {
  if (!Row) return 0;
  bool unread = Row->IsUnread();
  if (!unread && (State & xdsHasChildren) && !(State & xdsExpanded)) unread = Row->GetUnreadCount() > 0;
  int index = unread ? 1 : 0;
  if (State & xdsSelected) index += (State & xdsFocusOn) ? 2 : 4;
  return index;
}

void TMsgListColumns::SetupCanvas(std::int32_t, TObject *AData, TXTVDrawState State, TCanvas &Canvas) {
  TMsgListItem *r = RowOf(AData);
  if (!r) return;
  TCanvasFont font = Canvas.Font();
  const int index = RowColorIndex(r, State);
  TColor text = 0, back = 0;
  std::uint32_t style = 0;
  if (GroupLook && r->GetMessage() && GroupLook(r->GetMessage(), index, text, back, style)) {
    font.Color = text;
    // The group's style replaces the whole style, so an unread row in a group is bold only if the
    // group says so.
    font.Style = style;
  } else if (index & 1) {
    // Without colour groups an unread row is bold.
    font.Style |= cfsBold;
  }
  // A deleted message is struck out.
  if (r->IsDeleted()) font.Style |= cfsStrikeOut;
  Canvas.SetFont(font);
}

// Gives "[3/10]" for 3 unread of 10, and "[10]" when nothing is unread. Row must not be null.
std::u16string TMsgListColumns::GroupTotalsText(TMsgListItem *Row) {
  const std::int32_t unread = Row->GetUnreadCount(), total = Row->GetTotalCount();
  const std::u16string t = Utf8ToUtf16(std::to_string(total));
  return unread > 0 ? u"[" + Utf8ToUtf16(std::to_string(unread)) + u"/" + t + u"]" : u"[" + t + u"]";
}

// Rows that span the whole width are drawn here, with their title at the left and the totals at
// the right; other rows go to the base class cell by cell.
void TMsgListColumns::DrawRow(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State,
                              const TRect &R, TCanvas &Canvas) {
  TMsgListItem *r = RowOf(AData);
  if (!r || !r->IsFullRow()) {
    TXTVColumns::DrawRow(ANode, AData, ScreenR, State, R, Canvas);
    return;
  }
  const TCanvasFont saved = Canvas.Font();
  TCanvasFont font = saved;
  // Bold is both set and cleared, so the result does not depend on the font the canvas came with.
  if (r->GetUnreadCount() > 0)
    font.Style |= cfsBold;
  else
    font.Style &= ~static_cast<std::uint32_t>(cfsBold);
  Canvas.SetFont(font);
  TRect textR{R.Left + 2, R.Top, R.Right, R.Bottom};
  // A line along the bottom, fading from a tint of the highlight colour.
  const TRect line{R.Left, R.Bottom - 3, R.Right, R.Bottom - 1};
  if (!line.IsEmpty()) Canvas.GradientRect(line, clHighlight, clWindow, false);
  const std::u16string totals = GroupTotalsText(r);
  const int right = R.Right - 2;
  // At least 40 pixels at the left stay free for the title. Totals that need more are cut with an
  // ellipsis, and a row 42 pixels wide or less shows none.
  const int left = std::max(R.Left + 40, right - Canvas.TextWidth(totals));
  if (right > left) {
    Canvas.DrawText(totals, TRect{left, R.Top, right, R.Bottom},
                    dtSingleLine | dtVCenter | dtNoPrefix | dtRight | dtEndEllipsis);
    textR.Right = left - 4;
  }
  if (!textR.IsEmpty())
    Canvas.DrawText(r->FullRowText(), textR, dtSingleLine | dtVCenter | dtNoPrefix | dtEndEllipsis);
  Canvas.SetFont(saved);
}

// A summary row is as high as its name, subject and preview lines, while a row without a message
// gets 4 extra pixels. The result is at least 16 and rounded up to an even number: a default of 17
// gives 17 + 4 = 21, so 22.
int TMsgListColumns::GetItemHeight(TObject *AData) {
  TMsgListItem *r = RowOf(AData);
  int h = DefaultRowHeight();
  if (fSingleColumn && r && r->GetMessage())
    h = DefaultRowHeight() * (2 + SummaryRows);  // name, subject and the preview lines
  else if (r && !r->GetMessage())
    h = DefaultRowHeight() + 4;
  h = std::max(16, h);
  return h + (h & 1);
}

// In summary mode this answers the saved columns, so a caller that stores the setup gets the
// ordinary columns and not the single summary column.
void TMsgListColumns::GetBulkColumns(TXTIntegerArray &AIdx, TXTIntegerArray &AWidths) const {
  if (!fSingleColumn) {
    TXTVColumns::GetBulkColumns(AIdx, AWidths);
    return;
  }
  AIdx.clear();
  AWidths.clear();
  for (const TSavedColumn &c : fSavedCols) {
    AIdx.push_back(c.Idx);
    AWidths.push_back(c.Width);
  }
}

// In summary mode the new setup is only remembered and takes effect when the mode ends. If the
// arrays differ in length the surplus is ignored: 3 ids with 2 widths give 2 columns.
void TMsgListColumns::SetBulkColumns(const TXTIntegerArray &AIdx, const TXTIntegerArray &AWidths) {
  if (!fSingleColumn) {
    TXTVColumns::SetBulkColumns(AIdx, AWidths);
    return;
  }
  const std::size_t n = std::min(AIdx.size(), AWidths.size());
  fSavedCols.clear();
  for (std::size_t i = 0; i < n; ++i) fSavedCols.push_back({AIdx[i], AWidths[i]});
}

// Switches between the ordinary columns and the summary. The ordinary set is kept in fSavedCols
// during the summary and put back afterwards; a call that changes nothing still sets the header's
// visibility.
void TMsgListColumns::SetSingleColumnMode(bool On, int ControlWidth) {
  if (On == fSingleColumn) {
    if (ShowHeader) ShowHeader(!On);
    return;
  }
  BeginUpdate();
  if (On) {
    fSavedCols.clear();
    // The columns must be read before the next statement replaces them.
    for (std::int32_t i = 0; i < Count(); ++i) fSavedCols.push_back({GetIndex(i), GetWidth(i)});
    TXTVColumns::SetBulkColumns({kSummaryColumn}, {SummaryWidth(ControlWidth)});
  } else {
    TXTIntegerArray idx, widths;
    for (const TSavedColumn &c : fSavedCols) {
      idx.push_back(c.Idx);
      widths.push_back(c.Width);
    }
    fSavedCols.clear();
    // The base class is called by name because fSingleColumn is still true here, and this class's
    // own version would only store the columns again.
    TXTVColumns::SetBulkColumns(idx, widths);
  }
  fSingleColumn = On;
  EndUpdate();
  // Row heights depend on the mode, so the stored ones no longer hold. This follows the change of
  // fSingleColumn, which GetItemHeight reads.
  if (fView && fView->Nodes()) fView->Nodes()->InvalidateHeights();
  if (ShowHeader) ShowHeader(!On);
}

void TMsgListColumns::SetForcedSingleColumn(bool V, int ControlWidth) {
  if (V == fForcedSingleColumn) return;
  fForcedSingleColumn = V;
  // Ending the forced mode does not always bring the columns back: a control that is too narrow
  // keeps the summary.
  SetSingleColumnMode(V || (NarrowForColumns && NarrowForColumns(ControlWidth)), ControlWidth);
}

// Chooses the mode for the new width. ForceSummaryView comes first, then the forced flag or the
// width test; without a width test the summary ends unless it is forced.
void TMsgListColumns::ViewResized(const TRect &NewRect) {
  const int width = NewRect.Width();
  if (ForceSummaryView && ForceSummaryView())
    SetSingleColumnMode(true, width);
  else if (NarrowForColumns)
    SetSingleColumnMode(fForcedSingleColumn || NarrowForColumns(width), width);
  else if (fSingleColumn && !fForcedSingleColumn)
    SetSingleColumnMode(false, width);
  // The summary column follows the control's width, even when the mode did not change.
  if (fSingleColumn && Count() == 1) SetWidth(0, SummaryWidth(width));
}

// The order matters: the listener hears of the new sorting first, then the rows are sorted, and
// last the focused row, which may have moved, is brought into view.
void TMsgListColumns::SetSorting(const TXTIntegerArray &Indexes) {
  SetSortingSilent(Indexes);
  if (OnSortChange) OnSortChange(this, fSorting);
  if (!fView) return;
  if (auto *list = dynamic_cast<TXTMessages *>(fView->Nodes())) list->SetSorting(fSorting);
  fView->MakeFocusedVisible();
}

// Tells how much the attachment column shows when it is one of the sort keys: 2 from FooBarWidth
// on, 1 from 10 pixels on, else 0. With FooBarWidth 40, a column 60 wide leaves 44 and gives 2,
// and one 30 wide leaves 14 and gives 1. A key may be negative, so its absolute value is compared.
int TMsgListColumns::AttachColumnMode() {
  if (std::find_if(fSorting.begin(), fSorting.end(), [](std::int32_t K) { return std::abs(K) == 8; }) ==
      fSorting.end())
    return 0;
  for (std::int32_t i = 0; i < Count(); ++i)
    if (GetIndex(i) == 8) {
      const int room = GetWidth(i) - kAttachImage;
      return room >= FooBarWidth ? 2 : room >= 10 ? 1 : 0;
    }
  return 0;
}

int TMsgListColumns::SummaryWidth(int Width) {
  // The control keeps room for its vertical scroll bar (16 pixels) while it lays out the columns.
  const int room = Width - 16 - 2;
  const int indent = fView ? fView->ColumnExtent() : 0;
  // A deep indent may take at most half of the room. For a control 400 wide the room is 382: an
  // indent of 20 leaves 362, but one of 300 would leave 82, so 191 is used. The width never falls
  // below 16.
  return std::max(16, std::max(room - indent, room / 2));
}

// Decides whether the list is too narrow for columns. Units 1 compares with a percentage of the
// form's width, or of the screen's if the form has none; units 2 uses the screen, and other values
// mean pixels. A threshold of 0 or less turns the test off.
bool MsgListNarrowForColumns(int Width, int FormWidth, int ScreenWidth, int Threshold, int Units) {
  if (Threshold <= 0) return false;
  if (Units != 1 && Units != 2) return Width < Threshold;
  const int reference = Units == 1 && FormWidth > 0 ? FormWidth : ScreenWidth;
  if (reference <= 0) return false;
  // The product is made in 64 bits so that it cannot overflow. The division drops the fraction:
  // 399 of 1000 gives 39 and is below a threshold of 40, while 404 gives 40 and is not.
  return static_cast<long long>(Width) * 100 / reference < Threshold;
}

// Answers the starting columns for a threading mode, in the order listed, and sets SortColumn to
// the column to sort by. Modes 1 and 5 share a setup, the only one with columns 10 and 11; an
// unknown mode gets the plain list sorted by column 6.
std::vector<TMLVDefaultColumn> GetDefaultColumnSetup(std::int32_t ThreadBy, std::int32_t &SortColumn) {
  std::vector<std::int32_t> ids;
  switch (ThreadBy) {
    case 1:
    case 5: SortColumn = 4, ids = {4, 1, 7, 8, 14, 2, 6, 10, 11, 5, 9}; break;
    case 2: SortColumn = 4, ids = {4, 7, 8, 14, 1, 2, 3, 6, 5, 9}; break;
    case 3: SortColumn = 2, ids = {2, 1, 7, 8, 14, 3, 4, 6, 5, 9}; break;
    case 4: SortColumn = 3, ids = {3, 1, 7, 8, 14, 2, 4, 6, 5, 9}; break;
    default: SortColumn = 6, ids = {1, 7, 8, 14, 2, 3, 4, 6, 5, 9}; break;
  }
  // These widths belong to the starting setup and differ from the table above: column 1 gets 26
  // here and 24 there.
  auto width = [](std::int32_t Id) {
    switch (Id) {
      case 1: return 26;
      case 2: case 3: return 100;
      case 4: case 13: case 16: case 17: return 150;
      case 5: case 6: return 80;
      case 9: return 70;
      case 7: case 8: case 12: case 14: return 24;
      case 10: case 11: case 15: return 40;
      default: return 0;
    }
  };
  std::vector<TMLVDefaultColumn> out;
  for (std::int32_t id : ids) out.push_back({id, width(id), id == 5 || id == 6 || id == 9 ? 3 : 0});
  return out;
}
