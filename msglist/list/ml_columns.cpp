#include "msglist/list/ml_columns.h"

#include <algorithm>

#include "model/message_record.h"
#include "msglist/model/ml_items.h"
#include "platform/utf.h"

namespace {

struct TColumnInfo {
  std::int32_t Id;
  const char16_t *Header;  // nullptr: an image column without header text
  std::int32_t Width;      // 0: the default of the column sets
  TXTVColumnFlags Flags;
};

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

TMsgListItem *RowOf(TObject *Data) { return dynamic_cast<TMsgListItem *>(Data); }

constexpr int kAttachImage = 16;

}  // namespace

std::u16string TMsgListColumns::GetColumnName(std::int32_t AIndex) {
  if (const TColumnInfo *c = Info(AIndex)) return c->Header ? c->Header : u"";
  return TXTVColumns::GetColumnName(AIndex);
}

std::int32_t TMsgListColumns::GetDefaultColumnWidth(std::int32_t AIndex) {
  const TColumnInfo *c = Info(AIndex);
  return c && c->Width > 0 ? c->Width : TXTVColumns::GetDefaultColumnWidth(AIndex);
}

TXTVColumnFlags TMsgListColumns::GetColumnFlags(std::int32_t AIndex) {
  const TColumnInfo *c = Info(AIndex);
  return c ? c->Flags : xtcText;
}

bool TMsgListColumns::CanDoubleClick(std::int32_t Index, std::int32_t, TObject *Data) {
  TMsgListItem *r = RowOf(Data);
  return !((Index == 7 || Index == 14) && r && r->GetMessage());
}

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
    DrawSummary(AData, R, Canvas);
    return;
  }
  if (Index != 8) {
    TXTVColumns::DrawIndexText(ANode, AData, ScreenR, State, R, Canvas, Index);
    return;
  }
  TMsgListItem *r = RowOf(AData);
  TMailMessage *m = r ? r->GetMessage() : nullptr;
  if (!m || !m->Attach()) return;
  // The image takes the cell's left 16 pixels when there is room for text after it.
  if (R.Width() < kAttachImage + 10) return;
  const TRect textR{R.Left + kAttachImage + 2, R.Top, R.Right - 2, R.Bottom};
  const std::u16string text = AttachCellText(m, textR.Width());
  if (text.empty() || textR.IsEmpty()) return;
  Canvas.DrawText(text, textR, dtSingleLine | dtVCenter | dtNoPrefix | dtNoClip | dtEndEllipsis);
}

std::u16string TMsgListColumns::SummaryName(TMailMessage *M) {
  // Messages of the Outbox and the Sent folder show their recipient.
  const std::int32_t type = M->FromFolderType();
  return IsOutbox || type == 2 || type == 4 ? M->ToNameW() : M->FromName();
}

void TMsgListColumns::DrawSummary(TObject *AData, const TRect &R, TCanvas &Canvas) {
  TMsgListItem *r = RowOf(AData);
  TMailMessage *m = r ? r->GetMessage() : nullptr;
  if (!m) return;
  const TRect cell{R.Left + 1, R.Top + 1, R.Right - 8, R.Bottom - 1};
  if (cell.IsEmpty()) return;
  const int line = std::max(1, DefaultRowHeight());
  const unsigned flags = dtSingleLine | dtNoPrefix | dtEndEllipsis;
  // The top line: the name, the received date at the right.
  const std::u16string date = r->GetWStr(6);
  const int dateW = Canvas.TextWidth(date);
  TRect top{cell.Left, cell.Top, cell.Right, std::min(cell.Bottom, cell.Top + line)};
  if (dateW + 8 < top.Width()) {
    Canvas.DrawText(date, TRect{top.Right - dateW, top.Top, top.Right, top.Bottom}, flags | dtRight);
    top.Right -= dateW + 8;
  }
  Canvas.DrawText(SummaryName(m), top, flags);
  // The subject below it, 2 pixels lower.
  const TRect subj{cell.Left, top.Bottom + 2, cell.Right, std::min(cell.Bottom, top.Bottom + 2 + line)};
  if (!subj.IsEmpty()) Canvas.DrawText(m->SubjW(), subj, flags);
}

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
  // Without colour groups an unread row is bold; a deleted message is struck out.
  if (RowColorIndex(r, State) & 1) font.Style |= cfsBold;
  if (r->IsDeleted()) font.Style |= cfsStrikeOut;
  Canvas.SetFont(font);
}

std::u16string TMsgListColumns::GroupTotalsText(TMsgListItem *Row) {
  const std::int32_t unread = Row->GetUnreadCount(), total = Row->GetTotalCount();
  const std::u16string t = Utf8ToUtf16(std::to_string(total));
  return unread > 0 ? u"[" + Utf8ToUtf16(std::to_string(unread)) + u"/" + t + u"]" : u"[" + t + u"]";
}

void TMsgListColumns::DrawRow(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State,
                              const TRect &R, TCanvas &Canvas) {
  TMsgListItem *r = RowOf(AData);
  if (!r || !r->IsFullRow()) {
    TXTVColumns::DrawRow(ANode, AData, ScreenR, State, R, Canvas);
    return;
  }
  const TCanvasFont saved = Canvas.Font();
  TCanvasFont font = saved;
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

int TMsgListColumns::GetItemHeight(TObject *AData) {
  TMsgListItem *r = RowOf(AData);
  int h = DefaultRowHeight();
  if (fSingleColumn && r && r->GetMessage())
    h = DefaultRowHeight() * 4;  // name, subject and two preview lines
  else if (r && !r->GetMessage())
    h = DefaultRowHeight() + 4;
  h = std::max(16, h);
  return h + (h & 1);
}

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

void TMsgListColumns::SetBulkColumns(const TXTIntegerArray &AIdx, const TXTIntegerArray &AWidths) {
  if (!fSingleColumn) {
    TXTVColumns::SetBulkColumns(AIdx, AWidths);
    return;
  }
  const std::size_t n = std::min(AIdx.size(), AWidths.size());
  fSavedCols.clear();
  for (std::size_t i = 0; i < n; ++i) fSavedCols.push_back({AIdx[i], AWidths[i]});
}

void TMsgListColumns::SetSingleColumnMode(bool On, int ControlWidth) {
  if (On == fSingleColumn) return;
  BeginUpdate();
  if (On) {
    fSavedCols.clear();
    for (std::int32_t i = 0; i < Count(); ++i) fSavedCols.push_back({GetIndex(i), GetWidth(i)});
    TXTVColumns::SetBulkColumns({kSummaryColumn}, {std::max(16, ControlWidth - 2)});
  } else {
    TXTIntegerArray idx, widths;
    for (const TSavedColumn &c : fSavedCols) {
      idx.push_back(c.Idx);
      widths.push_back(c.Width);
    }
    fSavedCols.clear();
    TXTVColumns::SetBulkColumns(idx, widths);
  }
  fSingleColumn = On;
  EndUpdate();
  if (fView && fView->Nodes()) fView->Nodes()->InvalidateHeights();
}

void TMsgListColumns::SetForcedSingleColumn(bool V, int ControlWidth) {
  if (V == fForcedSingleColumn) return;
  fForcedSingleColumn = V;
  SetSingleColumnMode(V || (NarrowForColumns && NarrowForColumns(ControlWidth)), ControlWidth);
}

void TMsgListColumns::ViewResized(const TRect &NewRect) {
  const int width = NewRect.Width();
  if (ForceSummaryView && ForceSummaryView())
    SetSingleColumnMode(true, width);
  else if (NarrowForColumns)
    SetSingleColumnMode(fForcedSingleColumn || NarrowForColumns(width), width);
  else if (fSingleColumn && !fForcedSingleColumn)
    SetSingleColumnMode(false, width);
  if (fSingleColumn && Count() == 1) SetWidth(0, std::max(16, width - 2));
}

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
