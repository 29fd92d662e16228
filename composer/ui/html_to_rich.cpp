/*
 * Walks the laid-out object tree of an HTML view and writes it at a text cursor as paragraphs,
 * styled runs, pictures, lists and tables. The string entry point builds a view on an unpainted
 * window and hands it to the view entry point, which sets the document background and runs one
 * conversion inside one edit block. Boxes, lists and cells recurse through the same child walk,
 * and past the depth limit a loop with its own stack takes over. The steps share a cursor, a
 * paragraph style, a quote prefix and two flags that hold back paragraph breaks until content
 * arrives, so the order in which these are saved, set and restored matters.
 */
#include "composer/ui/html_to_rich.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>

#include "composer/link_detect.h"
#include "composer/ui/html_writer.h"
#include "composer/ui/rich_text_doc.h"
#include "msgformat/html_text_utils.h"
#include "foundation/ui/qt_canvas.h"
#include "render/paint/font_image_managers.h"
#include "render/view/css_viewer.h"

using namespace render;

namespace {

// Boxes nested deeper than this are converted as their text alone.
constexpr int kMaxDepth = 64;

// Swaps the lowest and third bytes and keeps the middle one: 0x0000FF becomes 0xFF0000. Bits above
// the third byte are masked off, so a negative "no colour" value would come out as an ordinary
// colour; the backgrounds are tested with IsColour first.
int FromBgr(std::int32_t C) { return ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF); }

// Have holds every property of Want with Want's value: merging Want into it
// would change nothing. Most paragraphs a cell or list item begins already
// carry their style, and a block format set costs more than this look.
bool CarriesAll(const QTextBlockFormat &Have, const QTextBlockFormat &Want) {
  const QMap<int, QVariant> props = Want.properties();
  for (auto it = props.cbegin(); it != props.cend(); ++it)
    if (Have.property(it.key()) != it.value()) return false;
  return true;
}
bool IsColour(std::int32_t C) { return C >= 0 && C <= 0xFFFFFF; }

// The window of a load: a fixed size, no painting, no timers.
class TLoadWindow : public TScreenWindow {
public:
  // The width is the one real input to the layout here; the measurer below gives the text its
  // sizes, and the rest of the window answers with fixed values or does nothing.
  explicit TLoadWindow(int W) : fW(W) {}
  int ClientWidth() const override { return fW; }
  int ClientHeight() const override { return 1; }
  bool IsVisible() const override { return false; }
  TCanvas *BackBuffer() override { return nullptr; }
  void ResizeBackBuffer(int, int, TColor) override {}
  TTextMeasurer &Measurer() override { return fMeasurer; }
  void Invalidate(const TRect &) override {}
  void UpdateNow() override {}
  void SetScrollBar(bool, int, int, int, TScrollType) override {}
  int Cursor() const override { return 0; }
  void SetCursor(int) override {}
  void SetTimer(int, unsigned) override {}
  void KillTimer(int) override {}
  std::uint64_t TickCount() override { return 0; }
  bool CtrlDown() const override { return false; }

private:
  int fW;
  TQtTextMeasurer fMeasurer;
};

// Holds references to the view, document and options and a pointer to the caller's cursor, so all
// of them must outlive it. It serves a single conversion, since the flags and the quote prefix
// carry over from one call to the next.
class TConversion {
public:
  TConversion(TCssViewer &V, TRichTextDoc &D, QTextCursor &C, const THtmlToRichOptions &O)
      : fV(V), fD(D), fO(O), fC(&C) {}

  void Body(TFormatBox &B) {
    if (fO.Quote) fQuote = QStringLiteral("> ");
    Box(B, 0);
  }

private:
  // The paragraph ends: the next content starts a new one. Breaks are made
  // only when content follows, so no empty paragraphs trail a box.
  void BreakParagraph() {
    // Calling this twice in a row still gives one break: the second call finds no content and
    // leaves the pending flag as it was. Closing several nested boxes therefore starts just one
    // new paragraph.
    if (fHasContent) fPendingBreak = true;
    fHasContent = false;
  }

  // A horizontal line: a paragraph of its own holding nothing but the ruler.
  void Rule() {
    EnsureParagraph();
    // A block's length counts its separator, so 1 means empty. A paragraph that already has text
    // is left alone and the ruler gets the next one.
    if (fC->block().length() > 1) fD.AddParagraph(*fC, fPara);
    QTextBlockFormat f = fC->blockFormat();
    SetHrLineFormat(f);
    fC->setBlockFormat(f);
    // The ruler adds no text, so it is counted as content by hand; otherwise BreakParagraph would
    // set no break and the following text would land in the ruler's paragraph.
    fHasContent = true;
    BreakParagraph();
  }

  // Before content: the due paragraph break, out of a list that ended.
  // True when it began a paragraph of the current paragraph style.
  bool EnsureParagraph() {
    if (!fPendingBreak) return false;
    fPendingBreak = false;
    // The style is the one in force when the content arrives, not when the break was asked for, so
    // text after a closed box takes the style of the box around it.
    fD.AddParagraph(*fC, fPara);
    if (!fInList) {
      if (QTextList *l = fC->block().textList()) {
        // A new paragraph carries on the list of the one before it. Removing it from the list adds
        // the list's indent to the block's own, which is why the indent is then set back to zero.
        l->remove(fC->block());
        QTextBlockFormat b = fC->blockFormat();
        b.setIndent(0);
        fC->setBlockFormat(b);
      }
    }
    return true;
  }

  int ParaStyleOf(const TFormatBox &B) {
    // Style 0 stands for left alignment and for a box without a style, so neither adds an entry to
    // the document's paragraph styles.
    if (!B.BoxStyle) return 0;
    TRVParaStyle p;
    switch (B.BoxStyle->TAlign) {
      case 1: p.Align = 1; break;   // right
      case 2: p.Align = 2; break;   // centre
      case 3: p.Align = 3; break;   // justify
      default: p.Align = 0;
    }
    return p.Align == 0 ? 0 : fD.FindOrAddParaStyle(p);
  }

  int TextStyleOf(const TFormatInline &I, bool Link) {
    // Starts from the document's first text style, so the list must not be empty; whatever the run
    // leaves unset, such as a font name or height, keeps that style's value.
    TRVTextStyle s = fD.TextStyles.front();
    if (const TTextStyleInfo *t = I.TextStyle) {
      s.Color = FromBgr(t->color);
      // A background equal to the text colour is dropped along with values that are no colour;
      // both give -1.
      s.BackColor = IsColour(t->ColorBkg) && t->ColorBkg != t->color ? FromBgr(t->ColorBkg) : -1;
      if (const TDtdFontWin *f = t->PDtdFont) {
        if (!f->FontName.empty()) s.FontName = QString::fromStdU16String(f->FontName);
        if (f->Height > 0) s.Size = PixelsToPoints(f->Height, static_cast<int>(fV.Driver()->PxInInchY));
        s.Italic = f->Italic;
        // Bold is on or off here: weight 700 and above is bold, 600 is not.
        s.Bold = f->weight >= 700;
        s.Underline = f->Underline;
      }
      if (t->VAlign == VATsub) s.VShift = -50;
      if (t->VAlign == VATsuper) s.VShift = 50;
    }
    // Set after the copy, because the first style's own flags came with it. Link is part of the
    // style, so a linked run and a plain run of the same look get separate entries.
    s.Link = Link;
    s.Standard = false;
    return fD.FindOrAddTextStyle(s);
  }

  QString LinkOf(const TFormatInline &I) {
    // An empty result means no link. Text derives the style's link flag from it, so a target that
    // cleans down to nothing gives a plain run.
    if (I.UrlId < 0) return {};
    std::u16string url, anchor, title;
    fV.Driver()->Urls().GetUrlStr(I.UrlId, url, anchor, title);
    // The view keeps attribute values as written: "&amp;" in an address is "&".
    if (url.find(u'&') != std::u16string::npos) url = DecodeHtmlEntities(url);
    return QString::fromStdU16String(CleanLinkTarget(url));
  }

  void Text(const TFormatText &T) {
    QString s = QString::fromStdU16String(T.Text());
    // No-break spaces and null characters become plain blanks before the trimming below, so they
    // count as leading blanks too.
    s.replace(QChar(0x00A0), QLatin1Char(' '));
    s.replace(QChar(0), QLatin1Char(' '));
    if (s.isEmpty()) return;
    // A blank that begins a paragraph is the end of the text before it.
    if (!fHasContent && fQuote.isEmpty()) {
      while (!s.isEmpty() && s[0] == u' ') s.remove(0, 1);
      // Returning before EnsureParagraph keeps a due break pending: white space between two boxes
      // makes no paragraph of its own.
      if (s.isEmpty()) return;
    }
    const QString link = LinkOf(T);
    const int style = TextStyleOf(T, !link.isEmpty());
    if (!T.Anchor.empty()) fD.AddCheckpoint(QString::fromStdU16String(T.Anchor));
    // Most runs are one line: split only those that are not.
    const QStringList lines = s.contains(u'\r') ? s.split(u'\r') : QStringList();
    // Without a carriage return the list is empty and the loop runs once over the whole string.
    // With one, each further piece begins a paragraph, and dropping the line feeds makes "\r\n"
    // count as a single break.
    for (qsizetype i = 0; i < std::max<qsizetype>(lines.size(), 1); ++i) {
      if (i > 0) BreakLine(false);
      QString piece = lines.isEmpty() ? s : lines[i];
      if (piece.contains(u'\n')) piece.remove(u'\n');
      if (piece.isEmpty()) continue;
      // A paragraph begun here has its format already.
      const bool fresh = EnsureParagraph();
      if (!fHasContent) {
        // Not fresh means the paragraph existed before this text: the document's first one, a
        // cell's, or one that List began. Merging keeps properties the style does not name, such
        // as list membership.
        if (!fresh) {
          const QTextBlockFormat want = fD.BlockFormat(fPara);
          if (!CarriesAll(fC->blockFormat(), want)) fC->mergeBlockFormat(want);
        }
        // Done at the start of each paragraph that text begins, so the lines on both sides of a
        // line break carry the prefix.
        if (!fQuote.isEmpty()) piece.prepend(fQuote);
      }
      fD.AddText(*fC, piece, style, link);
      fHasContent = true;
    }
  }

  // A line break; the only content of its box gives one empty paragraph.
  void BreakLine(bool OnlyInBox) {
    if (!fHasContent && OnlyInBox) {
      EnsureParagraph();
      fHasContent = true;
      return;
    }
    // Makes the paragraph of an earlier break before asking for the next. In "break<br><br>gap"
    // the first break is left pending, the second turns it into an empty paragraph and leaves its
    // own pending, and "gap" starts a third paragraph.
    EnsureParagraph();
    fPendingBreak = true;
    fHasContent = false;
  }

  void Picture(const TFormatIMG &I) {
    QImage pic;
    // A picture that is refused or null leaves before anything is inserted, so it causes neither a
    // paragraph nor a quote prefix.
    if (!fO.Pictures || !fO.Pictures(QString::fromStdU16String(I.Src), pic) || pic.isNull()) return;
    EnsureParagraph();
    if (!fHasContent && !fQuote.isEmpty()) fD.AddText(*fC, fQuote, 0);
    fD.AddPicture(*fC, QString::fromStdU16String(I.Src), pic, static_cast<int>(I.AttrWidth),
                  static_cast<int>(I.AttrHeight), LinkOf(I));
    fHasContent = true;
  }

  void Children(TFormatBox &B, int Depth) {
    // Counts inline objects other than VBR ones. A BR counts itself, so a total of 1 means it is
    // the box's only inline content.
    int inlines = 0;
    for (const auto &o : B.Objs)
      if (!o->IsBox() && o->FormatType() != fotFormatVBR) ++inlines;
    for (const auto &o : B.Objs) {
      TFormatObj *obj = o.get();
      if (obj->IsBox()) {
        Box(static_cast<TFormatBox &>(*obj), Depth + 1);
        continue;
      }
      switch (obj->FormatType()) {
        case fotFormatText: Text(static_cast<const TFormatText &>(*obj)); break;
        case fotFormatIMG: Picture(static_cast<const TFormatIMG &>(*obj)); break;
        case fotFormatBR: BreakLine(inlines == 1); break;
        case fotFormatVBR: BreakParagraph(); break;
        case fotFormatFloat: {
          auto &f = static_cast<TFormatFloat &>(*obj);
          // Of floated objects only pictures are kept, placed in the text where the float stands.
          if (f.FInLine && f.FInLine->FormatType() == fotFormatIMG) Picture(static_cast<const TFormatIMG &>(*f.FInLine));
          break;
        }
        default: break;
      }
    }
  }

  // Deeply nested content: its text, pictures and breaks in order, walked
  // with a stack of our own so that no nesting depth exhausts the call stack.
  void Flat(TFormatBox &B) {
    std::vector<std::pair<TFormatBox *, std::size_t>> stack{{&B, 0}};
    while (!stack.empty()) {
      // These references point into the vector. The index is advanced before emplace_back, which
      // may move the elements, and neither reference is used after it in that round.
      auto &[box, i] = stack.back();
      if (i >= box->Objs.size()) {
        stack.pop_back();
        continue;
      }
      TFormatObj *obj = box->Objs[i++].get();
      if (obj->IsBox()) {
        stack.emplace_back(static_cast<TFormatBox *>(obj), 0);
        continue;
      }
      switch (obj->FormatType()) {
        case fotFormatText: Text(static_cast<const TFormatText &>(*obj)); break;
        case fotFormatIMG: Picture(static_cast<const TFormatIMG &>(*obj)); break;
        case fotFormatBR: BreakLine(false); break;
        case fotFormatVBR: BreakParagraph(); break;
        default: break;
      }
    }
  }

  void Box(TFormatBox &B, int Depth) {
    // List and Table also add one per level, so mixed nesting counts towards the same limit.
    if (Depth > kMaxDepth) {
      Flat(B);
      return;
    }
    switch (B.FormatType()) {
      case fotFormatTable: Table(static_cast<TFormatTable &>(B), Depth); return;
      case fotFormatList: List(static_cast<TFormatList &>(B), Depth); return;
      default: break;
    }
    if (B.CssTag && B.CssTag->tagtype == htidHr) return Rule();
    // The break comes before the new style is set and again before the old one is restored, so
    // neither the text before the box nor the text after it shares a paragraph with its content.
    BreakParagraph();
    const int savedPara = fPara;
    fPara = ParaStyleOf(B);
    const QString savedQuote = fQuote;
    // Prefixes add up: text in a quotation within a quotation starts with the outer prefix
    // followed by the inner one.
    if (B.FormatType() == fotFormatQuote) fQuote += QString::fromStdU16String(static_cast<TFormatQuote &>(B).Prefix());
    Children(B, Depth);
    fQuote = savedQuote;
    BreakParagraph();
    fPara = savedPara;
  }

  void List(TFormatList &L, int Depth) {
    BreakParagraph();
    QTextListFormat f;
    QTextListFormat::Style style = QTextListFormat::ListDisc;
    switch (L.ListType) {
      case 4: case 11: case 12: style = QTextListFormat::ListDecimal; break;
      case 5: style = QTextListFormat::ListLowerAlpha; break;
      case 6: style = QTextListFormat::ListUpperAlpha; break;
      default: break;
    }
    SetListNumbering(f, style, L.BeginNum);
    // Tests the local style rather than the format's, because SetListNumbering may store another
    // style there for a list that starts past 1.
    if (style != QTextListFormat::ListDisc) f.setNumberSuffix(QStringLiteral("."));
    f.setIndent(1);
    QTextList *list = nullptr;
    for (const auto &o : L.Objs) {
      if (!o->IsBox()) continue;
      auto &item = static_cast<TFormatBox &>(*o);
      BreakParagraph();
      // The first item may use the empty paragraph at the cursor; later items get a new one even
      // when the item before them was empty.
      if (fPendingBreak || list) {
        fPendingBreak = false;
        fD.AddParagraph(*fC, fPara);
      }
      if (!list) list = fC->createList(f);
      else if (fC->block().textList() != list) list->add(fC->block());
      fInList = true;
      // Goes straight to the children, so the item keeps the paragraph style around the list: an
      // item in a centred box is centred.
      Children(item, Depth + 1);
      fInList = false;
      // Counts an empty item as content, so what follows does not take over its paragraph.
      fHasContent = true;
    }
    BreakParagraph();
  }

  void Table(TFormatTable &T, int Depth) {
    int rows = 0, cols = 0;
    std::vector<TFormatCell *> cells;
    for (const auto &o : T.Objs)
      if (o->FormatType() == fotFormatCell) {
        auto *c = static_cast<TFormatCell *>(o.get());
        if (!c->InGrid) continue;
        cells.push_back(c);
        rows = std::max(rows, c->CellLine + c->RowSpan);
        cols = std::max(cols, c->CellRow + c->ColSpan);
      }
    // Leaves before any state changes, so a table without cells adds nothing and causes no break.
    if (rows <= 0 || cols <= 0) return;
    // The table goes after the text of the paragraph at the cursor.
    BreakParagraph();
    fPendingBreak = false;
    QTextTable *t = fD.AddTable(*fC, rows, cols);
    if (!t) return;
    QTextTableFormat tf = t->format();
    tf.setBorder(T.BorderTab);
    tf.setCellPadding(T.CellPad);
    tf.setCellSpacing(T.CellSpace);
    const std::int32_t bk = T.GetBkgColor();
    if (IsColour(bk) && T.BoxStyle && T.BoxStyle->HasBkData()) tf.setBackground(QColor::fromRgb(FromBgr(bk)));
    t->setFormat(tf);
    QTextCursor *saved = fC;
    const bool savedContent = fHasContent;
    const int savedPara = fPara;
    for (TFormatCell *c : cells) {
      // Merging comes before the lookup and the filling, so that the cell fetched next covers the
      // whole span.
      if (c->RowSpan > 1 || c->ColSpan > 1) t->mergeCells(c->CellLine, c->CellRow, c->RowSpan, c->ColSpan);
      QTextTableCell cell = t->cellAt(c->CellLine, c->CellRow);
      if (c->BoxStyle && c->BoxStyle->HasBkData()) {
        const std::int32_t cb = c->BoxStyle->BkData()->Color;
        if (IsColour(cb)) {
          QTextTableCellFormat cf = cell.format().toTableCellFormat();
          cf.setBackground(QColor::fromRgb(FromBgr(cb)));
          cell.setFormat(cf);
        }
      }
      QTextCursor in = cell.firstCursorPosition();
      fC = &in;
      // A cell already has an empty paragraph, so no break from the previous cell may reach it.
      // The style goes back to 0, so a centred box around the table does not centre its cells.
      fHasContent = fPendingBreak = false;
      fPara = 0;
      Children(*c, Depth + 1);
    }
    // The cell cursor lived for one round of the loop. The outer cursor must be back before the
    // assignment below, which moves that cursor itself and so leaves the caller positioned after
    // the table.
    fC = saved;
    fPara = savedPara;
    (void)savedContent;
    // Content after the table goes into the paragraph that follows it.
    *fC = t->lastCursorPosition();
    fC->movePosition(QTextCursor::NextBlock);
    fHasContent = fPendingBreak = false;
  }

  TCssViewer &fV;
  TRichTextDoc &fD;
  const THtmlToRichOptions &fO;
  QTextCursor *fC;
  QString fQuote;
  int fPara = 0;
  // Breaks are made late: fHasContent says the current paragraph has something in it,
  // fPendingBreak that the next content must start another.
  bool fHasContent = false, fPendingBreak = false, fInList = false;
};

}  // namespace

int PixelsToPoints(int Pixels, int PixelsPerInch) {
  if (PixelsPerInch <= 0) PixelsPerInch = 96;
  // Adding half the divisor rounds to the nearest point for heights of zero and more: 13 pixels at
  // 96 per inch give (936 + 48) / 96 = 10. A resolution of zero or less counts as 96, which also
  // avoids dividing by zero.
  return (Pixels * 72 + PixelsPerInch / 2) / PixelsPerInch;
}

int HtmlViewToRichText(TCssViewer *View, TRichTextDoc &Doc, QTextCursor &C, const THtmlToRichOptions &O,
                       QString &BkgPicture) {
  TFormatBox *body = View && View->Driver() ? View->Driver()->Body() : nullptr;
  if (!body) {
    Doc.Normalise();
    return 0;
  }
  const std::int32_t bk = body->GetBkgColor();
  Doc.Background = IsColour(bk) ? FromBgr(bk) : O.DefaultBackground;
  BkgPicture.clear();
  if (body->BoxStyle && body->BoxStyle->HasBkData()) {
    const QString name = QString::fromStdString(body->BoxStyle->BkData()->ImName).trimmed();
    QImage pic;
    if (!name.isEmpty() && O.Pictures && O.Pictures(name, pic) && !pic.isNull()) {
      // Stored under the same name the document keeps as its background picture, so the image can
      // be found by that name.
      Doc.Document()->addResource(QTextDocument::ImageResource, QUrl(name), pic);
      Doc.BackgroundPicture = name;
      // Anything but norepeat counts as tiled, including a repeat along one axis.
      Doc.BackgroundTiled = body->BoxStyle->BkData()->imRepeat != norepeat;
      BkgPicture = name;
    }
  }
  // Groups all insertions, those made through cell cursors included, into one undo step.
  C.beginEditBlock();
  TConversion(*View, Doc, C, O).Body(*body);
  C.endEditBlock();
  Doc.Normalise();
  return 1;
}

int LoadHtmlIntoRich(const std::string &Html, TRichTextDoc &Doc, QTextCursor &C, const THtmlToRichOptions &O,
                     int Width) {
  // Declared before the view, so it is destroyed after the view that points to it. A width of 0
  // lays out at 100.
  TLoadWindow w(std::clamp(Width, 100, 4000));
  TCssViewer v(&w);
  v.fullclear(true);
  // Our writer's HTML and the editors' texts are UTF-8; a document's own
  // declaration still wins.
  v.SetDefCharSetStr("utf-8");
  v.GetData(Html.data(), static_cast<int>(Html.size()));
  v.ClearRelation();
  v.EndLoad();
  // The name is dropped here; the document keeps it in BackgroundPicture.
  QString bkg;
  return HtmlViewToRichText(&v, Doc, C, O, bkg);
}
