/*
 * Turns a rich-text document into one HTML string, walking the document's frames, paragraphs and
 * fragments in order and appending to a single buffer. Each walk, over the whole document or over
 * one table cell, keeps its own stack of open style elements, so a fragment writes only what
 * differs from the one before. Closing always runs from the inside out: styles, then list item or
 * div, then the list. A blank that ends a run is held back until the elements behind it are
 * closed. Tables call the item walk again for their cells, which makes nested tables work.
 */
#include "composer/ui/html_writer.h"

#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "composer/ui/rich_text_doc.h"

namespace {

// One entry of the stack of open text elements.
struct TSmalFontInfo {
  // These values are the complete style in force once this entry is open, not just its change, so
  // the top of the stack can be compared directly with the next style.
  QString name;
  int size = 8;
  int Color = 0x000000;
  int BkgColor = -1;
  bool b = false, i = false, u = false;
  int vshift = 0;
  // Tells which tag this entry itself opened, while b, i and u only tell what is in force. An
  // entry opens one element at most, and Closing gives an empty string for one that merely records
  // a style.
  bool sb = false, si = false, su = false;
  bool needclose = false;
  const char *Closing() const { return sb ? "</b>" : si ? "</i>" : su ? "</u>" : needclose ? "</span>" : ""; }
};

std::string Rgb(int C) {
  // Holds "#", six hex digits and the ending zero. A negative "no colour" value would come out as
  // #FFFFFF, so styles test for it before they call this.
  char b[8];
  std::snprintf(b, sizeof b, "#%02X%02X%02X", (C >> 16) & 0xFF, (C >> 8) & 0xFF, C & 0xFF);
  return b;
}

int FromQColor(const QColor &C) { return (C.red() << 16) | (C.green() << 8) | C.blue(); }

// Escapes a value for text or a quoted attribute.
void AppendEscaped(std::string &Out, const QString &S) {
  // Bytes of multi-byte UTF-8 characters are 0x80 or higher and so match none of the ASCII cases
  // below.
  const QByteArray u = S.toUtf8();
  for (char c : u) {
    switch (c) {
      case '&': Out += "&amp;"; break;
      case '<': Out += "&lt;"; break;
      case '>': Out += "&gt;"; break;
      case '"': Out += "&quot;"; break;
      case '\'': Out += "&#39;"; break;
      default: Out += c;
    }
  }
}

// The name goes between single quotes inside a style attribute. An escaped quote would be decoded
// before the CSS is read and would end the name there, so such a name is refused and the caller
// writes no font-family.
bool SafeFontName(const QString &N) { return !N.isEmpty() && !N.contains(u'\'') && !N.contains(u'"') && !N.contains(u'<'); }

// Good for one Write call: the buffer is moved out at its end. Document and options are held by
// reference and must outlive the object.
class THtmlWriter {
public:
  THtmlWriter(const TRichTextDoc &Doc, const THtmlWriteOptions &O) : fDoc(Doc), fO(O) {}

  std::string Write() {
    Out += fO.HasTitle ? "<html><head><title>" : "<html><head>";
    if (fO.HasTitle) {
      AppendEscaped(Out, fO.Title);
      Out += "</title>";
    }
    Out += "</head>";
    Out += "<body";
    // BackgroundFile counts only if the document has a background picture, and a non-empty answer
    // from PictureName replaces it.
    QString pic = fDoc.BackgroundPicture.isEmpty() ? QString() : fO.BackgroundFile;
    if (!fDoc.BackgroundPicture.isEmpty() && fO.PictureName) {
      const QString n = fO.PictureName(fDoc.BackgroundPicture);
      if (!n.isEmpty()) pic = n;
    }
    // With a picture the colour joins it in the style attribute; without one it becomes a bgcolor
    // attribute, and the default colour is left out in both cases.
    if (!pic.isEmpty()) {
      Out += " style=\"";
      if (fDoc.Background != fO.DefaultBackground) Out += " background-color: " + Rgb(fDoc.Background) + ";";
      Out += "background-image: url(";
      AppendEscaped(Out, pic);
      Out += "); background-position: center center; background-attachment: fixed; ";
      if (!fDoc.BackgroundTiled) Out += "background-repeat: no-repeat;";
      Out += "\"";
    } else if (fDoc.Background != fO.DefaultBackground) {
      Out += " bgcolor = " + Rgb(fDoc.Background);
    }
    Out += ">";
    QTextFrame *root = fDoc.Document()->rootFrame();
    WriteItems(root->begin(), root->end(), fDoc.Background);
    Out += "</body></html>";
    // Done once over the finished text, so it covers zero bytes from text, titles, names and
    // addresses alike.
    std::replace(Out.begin(), Out.end(), '\0', ' ');
    // Out is a member, so a plain return would copy it.
    return std::move(Out);
  }

private:
  // The paragraph state of one item walk (the document or a table cell).
  struct TWalk {
    // The colour already lying behind this walk's text. OpenStyle writes nothing for a style that
    // only switches between this colour and no background.
    int Background;
    // Entry 0 is the base style and opens no element; the code here pops down to size 1 at the
    // lowest, so back() stays valid.
    std::vector<TSmalFontInfo> Stack;
    // First tells StartParagraph that there is nothing to close yet. OpenDiv and OpenLi are not
    // set together, since a paragraph opens one or the other.
    bool First = true, OpenDiv = false, OpenLi = false;
    QTextList *List = nullptr;
  };

  static TSmalFontInfo Base(int Background) {
    // Text in exactly this style, black and without background, gets no markup at all.
    TSmalFontInfo b;
    b.name = QStringLiteral("ms sans serif");
    b.size = 8;
    b.BkgColor = -1;
    (void)Background;
    return b;
  }

  // A blank that ends a run is written after the elements that close
  // behind it, so that it separates the words in the text around them.
  void FlushBlank() {
    if (fHeldBlank) Out += ' ';
    fHeldBlank = false;
  }

  void PopTo(TWalk &W, std::size_t Size) {
    while (W.Stack.size() > Size) {
      Out += W.Stack.back().Closing();
      W.Stack.pop_back();
    }
  }

  void CloseList(TWalk &W) {
    if (!W.List) return;
    Out += ListStyleOf(W.List->format()) < QTextListFormat::ListDisc ? "</ol>" : "</ul>";
    W.List = nullptr;
  }

  void WriteItems(QTextFrame::iterator It, QTextFrame::iterator End, int Background) {
    // A fresh walk per cell keeps styles and lists from reaching across a cell's border, where
    // their end tags would be wrongly nested.
    TWalk w{Background, {Base(Background)}};
    bool afterTable = false;
    for (; It != End; ++It) {
      if (QTextFrame *f = It.currentFrame()) {
        if (auto *t = qobject_cast<QTextTable *>(f)) {
          // Paragraph first, list second: the open item has to end inside its list, and the table
          // then stands outside both.
          StartParagraph(w);
          CloseList(w);
          WriteTable(*t, w.Background);
          afterTable = true;
        }
        continue;
      }
      // The empty paragraph that always follows a table at the end is no content.
      auto next = It;
      ++next;
      // An empty block has length 1, its separator. The check applies just to the last block
      // directly after a table, so other empty paragraphs still give a line.
      if (afterTable && next == End && It.currentBlock().length() <= 1) break;
      afterTable = false;
      WriteBlock(It.currentBlock(), w);
    }
    fHeldBlank = false;
    PopTo(w, 1);
    if (w.OpenLi) Out += "</li>";
    CloseList(w);
    if (w.OpenDiv) Out += "</div>";
  }

  // Closes what the previous paragraph left open.
  void StartParagraph(TWalk &W) {
    // A blank at the end of a paragraph would not show in HTML, so it is dropped here instead of
    // leading the next one.
    fHeldBlank = false;
    if (W.First) {
      W.First = false;
      return;
    }
    // The list element stays open on purpose, because the next paragraph may belong to the same
    // list; WriteBlock closes it when the list changes.
    PopTo(W, 1);
    if (W.OpenLi) Out += "</li>";
    W.OpenLi = false;
    if (W.OpenDiv) Out += "</div>";
    W.OpenDiv = false;
  }

  void WriteBlock(const QTextBlock &B, TWalk &W) {
    StartParagraph(W);
    // The ruler leaves no div open, so the next StartParagraph has nothing to close after it.
    if (IsHrLineBlock(B)) {
      CloseList(W);
      Out += "<hr>";
      return;
    }
    QTextList *list = B.textList();
    // Compared by object: two neighbouring lists of the same style are still written as two
    // elements.
    if (list != W.List) {
      CloseList(W);
      if (list) {
        static const char *kOl[] = {"", "<ol>", "<ol type=a>", "<ol type=A>", "<ol type=i>", "<ol type=I>"};
        const auto st = ListStyleOf(list->format());
        if (st == QTextListFormat::ListDecimal) Out += kOl[1];
        else if (st == QTextListFormat::ListLowerAlpha) Out += kOl[2];
        else if (st == QTextListFormat::ListUpperAlpha) Out += kOl[3];
        else if (st == QTextListFormat::ListLowerRoman) Out += kOl[4];
        else if (st == QTextListFormat::ListUpperRoman) Out += kOl[5];
        else Out += "<ul>";
        // A numbered list that does not count from 1 keeps its first number.
        if (const int start = ListStartOf(list->format()); start != 1) {
          // Takes off the closing ">" to add the attribute: "<ol>" with a first number of 5
          // becomes "<ol start=5>".
          Out.pop_back();
          Out += " start=" + std::to_string(start) + ">";
        }
        W.List = list;
      }
    }
    const int para = B.blockFormat().hasProperty(kRVStyleNoProperty) ? B.blockFormat().intProperty(kRVStyleNoProperty) : 0;
    if (list) {
      Out += "<li";
      if (para > 0) Out += " class=rvps" + std::to_string(para);
      Out += ">";
      W.OpenLi = true;
    } else {
      const Qt::Alignment a = B.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
      const char *name = a & Qt::AlignRight ? "right" : a & Qt::AlignHCenter ? "center" : a & Qt::AlignJustify ? "justify" : "left";
      Out += std::string("<div align=") + name + ">";
      W.OpenDiv = true;
    }
    // A div or list item without content would collapse, so an empty paragraph gets a line break
    // to keep its height.
    if (B.length() <= 1) {
      Out += "<br>";
      return;
    }
    // Carried by reference through the fragments, so a blank counts as leading until something
    // visible has been written on the line.
    bool lineStart = true;
    for (auto it = B.begin(); !it.atEnd(); ++it) {
      const QTextFragment fr = it.fragment();
      const QTextCharFormat f = fr.charFormat();
      // Written before the fragment and closed at once, so a named place never encloses a link's
      // own element.
      WriteAnchors(f);
      if (f.isImageFormat()) {
        // Equal pictures side by side share one fragment: one picture per character.
        for (int i = 0; i < fr.length(); ++i) WritePicture(f.toImageFormat(), W);
        lineStart = false;
        continue;
      }
      const TRVTextStyle s = fDoc.StyleFromFormat(f);
      if (s.Link) {
        WriteLink(fr.text(), f, s, W, lineStart);
      } else {
        OpenStyle(s, W);
        WriteText(fr.text(), lineStart);
      }
    }
  }

  void WriteAnchors(const QTextCharFormat &F) {
    if (!F.isAnchor()) return;
    // A plain link is an anchor too, but one without names, and writes nothing here.
    for (const QString &n : F.anchorNames()) {
      Out += "<a name=\"";
      AppendEscaped(Out, n);
      Out += "\"></a>";
    }
  }

  // Text with line breaks, blanks kept where HTML would fold them.
  void WriteText(const QString &T, bool &LineStart) {
    // The elements behind the previous run are closed by now, so its held blank lands between the
    // two runs.
    FlushBlank();
    QString piece;
    auto flush = [&] {
      AppendEscaped(Out, piece);
      piece.clear();
    };
    QChar prev;
    for (QChar c : T) {
      if (c == QChar(0x2028) || c == u'\n' || c == u'\r') {
        flush();
        Out += "<br>";
        LineStart = true;
        prev = QChar();
        continue;
      }
      // Of several blanks the first stays ordinary so that the line can wrap: " a  b" becomes
      // "&nbsp;a &nbsp;b".
      if (c == QChar(0x00A0) || (c == u' ' && (LineStart || prev == u' '))) {
        // The entity must bypass the piece, whose "&" characters are escaped on flushing.
        flush();
        Out += "&nbsp;";
      } else {
        piece += c;
      }
      LineStart = false;
      prev = c;
    }
    if (piece.endsWith(u' ')) {
      piece.chop(1);
      fHeldBlank = true;
    }
    flush();
  }

  // Switches the open elements from the current style to S.
  void OpenStyle(const TRVTextStyle &S, TWalk &W) {
    // A copy, because popping and pushing below would leave a reference dangling.
    TSmalFontInfo cur = W.Stack.back();
    // Bold, italic and underline can be ended only by closing their tags, whereas font, size and
    // colour are simply overridden by a nested span.
    const bool offB = cur.b && !S.Bold, offI = cur.i && !S.Italic, offU = cur.u && !S.Underline;
    const bool bkChanged = cur.BkgColor != S.BackColor && cur.BkgColor >= 0;
    const bool vsChanged = cur.vshift != S.VShift && cur.vshift != 0;
    if (offB || offI || offU || bkChanged || vsChanged) {
      // Finds the outermost entry that brought in something no longer wanted and closes from there
      // up. With <b><i> open and only italic asked for, entry 1 matches, "</i></b>" is written,
      // and <i> is opened again below. The start value pops nothing.
      std::size_t k = W.Stack.size();
      for (std::size_t j = 1; j < W.Stack.size(); ++j) {
        const TSmalFontInfo &e = W.Stack[j];
        if ((offB && e.sb) || (offI && e.si) || (offU && e.su) ||
            (bkChanged && !e.name.isEmpty() && e.BkgColor != W.Stack[j - 1].BkgColor) ||
            (vsChanged && e.needclose && e.vshift != W.Stack[j - 1].vshift)) {
          k = j;
          break;
        }
      }
      PopTo(W, k);
      cur = W.Stack.back();
    }
    // After the closing and before the opening, so "bold " followed by normal text gives
    // "<b>bold</b> normal".
    FlushBlank();
    std::string span;
    if (S.FontName != cur.name && SafeFontName(S.FontName)) {
      span += " font-family:'";
      AppendEscaped(span, S.FontName);
      span += "';";
    }
    if (S.Size != cur.size) span += " font-size: " + std::to_string(S.Size) + "pt;";
    if (S.Color != cur.Color) span += " color: " + Rgb(S.Color) + ";";
    if (S.VShift != cur.vshift && S.VShift != 0)
      span += S.VShift < 0 ? " vertical-align: sub;" : " vertical-align: super;";
    if (S.BackColor != cur.BkgColor) {
      const bool onlyDefault = (S.BackColor < 0 && cur.BkgColor == W.Background) ||
                               (S.BackColor == W.Background && cur.BkgColor < 0);
      if (!onlyDefault) span += S.BackColor < 0 ? " background-color: transparent;" : " background-color: " + Rgb(S.BackColor) + ";";
    }
    TSmalFontInfo e = cur;
    e.name = S.FontName;
    e.size = S.Size;
    e.Color = S.Color;
    e.BkgColor = S.BackColor;
    e.vshift = S.VShift;
    // The copied marks belong to the entry below; keeping them would write its end tag twice.
    e.sb = e.si = e.su = false;
    e.needclose = !span.empty();
    if (e.needclose) Out += "<span style=\"" + span + "\">";
    // Pushed even when no span was written, for instance for a refused font name, so that the next
    // fragment compares with the style really asked for.
    if (e.needclose || S.FontName != cur.name || S.Size != cur.size || S.Color != cur.Color ||
        S.BackColor != cur.BkgColor || S.VShift != cur.vshift)
      W.Stack.push_back(e);
    // Opens one tag and pushes one entry for it, which lets PopTo close the tags in exact reverse
    // order. Flag is the state to set, Closer the mark that picks the end tag.
    auto push = [&](bool On, bool TSmalFontInfo::*Flag, bool TSmalFontInfo::*Closer, const char *Tag) {
      if (!On || W.Stack.back().*Flag) return;
      Out += Tag;
      TSmalFontInfo x = W.Stack.back();
      x.*Flag = true;
      x.sb = x.si = x.su = x.needclose = false;
      x.*Closer = true;
      W.Stack.push_back(x);
    };
    push(S.Bold, &TSmalFontInfo::b, &TSmalFontInfo::sb, "<b>");
    push(S.Italic, &TSmalFontInfo::i, &TSmalFontInfo::si, "<i>");
    push(S.Underline, &TSmalFontInfo::u, &TSmalFontInfo::su, "<u>");
  }

  void WriteLink(const QString &Text, const QTextCharFormat &F, const TRVTextStyle &S, TWalk &W, bool &LineStart) {
    // A link stands outside the open styles and spells out its differences from the base in its
    // own style attribute.
    PopTo(W, 1);
    FlushBlank();
    const TSmalFontInfo &base = W.Stack.back();
    std::string st;
    // Blue is what browsers give links anyway, so it is not written.
    if (S.Color != 0x0000FF) st += " color: " + Rgb(S.Color) + ";";
    if (!S.Underline) st += " text-decoration: normal;";
    if (S.FontName != base.name && SafeFontName(S.FontName)) {
      st += " font-family:'";
      AppendEscaped(st, S.FontName);
      st += "';";
    }
    if (S.Size != base.size) st += " font-size: " + std::to_string(S.Size) + "pt;";
    if (S.BackColor != base.BkgColor && S.BackColor >= 0) st += " background-color: " + Rgb(S.BackColor) + ";";
    st += S.Italic ? " font-style: Italic;" : " font-style: normal;";
    st += S.Bold ? " font-weight: bold;" : " font-weight: normal;";
    QString target = F.anchorHref();
    // A target "_" stands for the item's own text.
    if (target.startsWith(u'_')) target = Text;
    Out += "<a href=\"";
    AppendEscaped(Out, target);
    Out += "\" style=\"" + st + "\">";
    // A blank ending the link's text is held and comes out after "</a>", outside the underlined
    // part.
    WriteText(Text, LineStart);
    Out += "</a>";
  }

  void WritePicture(const QTextImageFormat &F, TWalk &W) {
    PopTo(W, 1);
    FlushBlank();
    QString src = F.name();
    if (fO.PictureLocation) {
      const QString n = fO.PictureLocation(F);
      if (!n.isEmpty()) src = n;
    } else if (fO.PictureName) {
      const QString n = fO.PictureName(src);
      if (!n.isEmpty()) src = n;
    }
    // The same condition guards the end tag below; change both together.
    if (F.isAnchor() && !F.anchorHref().isEmpty()) {
      Out += "<a href=\"";
      AppendEscaped(Out, F.anchorHref());
      Out += "\">";
    }
    Out += "<img src=\"";
    AppendEscaped(Out, src);
    Out += "\"";
    if (F.width() > 0) Out += " width=" + std::to_string(qRound(F.width()));
    if (F.height() > 0) Out += " height=" + std::to_string(qRound(F.height()));
    Out += ">";
    if (F.isAnchor() && !F.anchorHref().isEmpty()) Out += "</a>";
  }

  void WriteTable(QTextTable &T, int Background) {
    const QTextTableFormat tf = T.format();
    Out += "<table";
    const QTextLength w = tf.width();
    if (w.type() == QTextLength::FixedLength) Out += " width=" + std::to_string(qRound(w.rawValue()));
    if (w.type() == QTextLength::PercentageLength) Out += " width=\"" + std::to_string(qRound(w.rawValue())) + "%\"";
    const int border = qRound(tf.border());
    if (border == 1) Out += " border";
    else if (border > 1) Out += " border=" + std::to_string(border);
    if (tf.borderBrush().style() != Qt::NoBrush) Out += " bordercolor=" + Rgb(FromQColor(tf.borderBrush().color()));
    if (tf.background().style() != Qt::NoBrush) {
      // From here on the table's colour, not the page's, is what a cell is compared with.
      Background = FromQColor(tf.background().color());
      Out += " bgcolor=" + Rgb(Background);
    }
    Out += ">";
    const auto widths = tf.columnWidthConstraints();
    // Columns whose width a one-column cell has already given; a spanning cell writes a width
    // without marking the column.
    std::set<int> widthDone;
    for (int r = 0; r < T.rows(); ++r) {
      Out += "<tr>";
      for (int c = 0; c < T.columns(); ++c) {
        const QTextTableCell cell = T.cellAt(r, c);
        // A merged cell is returned for every grid position it covers. With a span of two from
        // column 0, position 1 reports column 0 and is skipped, so the cell is written once.
        if (!cell.isValid() || cell.row() != r || cell.column() != c) continue;
        const QTextTableCellFormat cf = cell.format().toTableCellFormat();
        int cellBk = Background;
        Out += "<td";
        if (cf.hasProperty(QTextFormat::TableCellLeftBorder) && qRound(cf.leftBorder()) != border)
          Out += " border=" + std::to_string(qRound(cf.leftBorder()));
        if (cf.background().style() != Qt::NoBrush) {
          cellBk = FromQColor(cf.background().color());
          if (cellBk != Background) Out += " bgcolor= " + Rgb(cellBk);
        }
        if (cell.columnSpan() != 1) Out += " colspan=" + std::to_string(cell.columnSpan());
        if (cell.rowSpan() != 1) Out += " rowspan=" + std::to_string(cell.rowSpan());
        if (c < widths.size() && (cell.columnSpan() > 1 || !widthDone.count(c))) {
          const QTextLength cw = widths[c];
          if (cell.columnSpan() == 1) widthDone.insert(c);
          if (cw.type() == QTextLength::FixedLength) Out += " width=" + std::to_string(qRound(cw.rawValue()));
          if (cw.type() == QTextLength::PercentageLength) Out += " width=\"" + std::to_string(qRound(cw.rawValue())) + "%\"";
        }
        Out += ">";
        // An empty cell gets a bare line break, not the div an empty paragraph would give.
        if (cell.firstCursorPosition().position() == cell.lastCursorPosition().position())
          Out += "<br>";
        else
          WriteItems(cell.begin(), cell.end(), cellBk);
        Out += "</td>";
      }
      Out += "</tr>";
    }
    Out += "</table>";
  }

  const TRichTextDoc &fDoc;
  const THtmlWriteOptions &fO;
  std::string Out;
  bool fHeldBlank = false;
};

}  // namespace

std::string SaveDocumentAsHtml(const TRichTextDoc &Doc, const THtmlWriteOptions &Options) {
  // Both arguments are used only until the call returns, so a temporary such as {} may be passed
  // for the options.
  return THtmlWriter(Doc, Options).Write();
}

void SetHrLineFormat(QTextBlockFormat &F) {
  F.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
}

bool IsHrLineBlock(const QTextBlock &B) {
  // Presence alone decides, whatever the width, so a paragraph stops being a line only when the
  // property is cleared.
  return B.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
}
