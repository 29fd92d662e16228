// The HTML editor's larger operations: pictures inserted and decoded, the
// search step, calculation, case change, table commands and the splitting of
// quote tables, the document background, and the user's direct input (keys,
// paste and dropped files).

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextTable>
#include <algorithm>
#include <fstream>

#include "composer/ui/html_doc_bk.h"
#include "composer/ui/html_editor.h"
#include "composer/link_detect.h"
#include "composer/ui/html_writer.h"
#include "composer/ui/msg_editor.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "msgformat/html_text_utils.h"
#include "platform/utf.h"
#include "templates/expr_calc.h"

namespace {

// Picture files the editor reads are bounded.
constexpr std::streamoff kMaxPictureFile = 64LL * 1024 * 1024;

// Takes the size by seeking to the end and checks it before allocating. Empty files and those
// above the limit are refused, and so is a failed tellg, which gives -1. On a failed read the
// contents of Bytes must not be used.
bool ReadPictureFile(const std::u16string &File, std::string &Bytes) {
  std::ifstream in(Utf16ToUtf8(File), std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > kMaxPictureFile) return false;
  in.seekg(0);
  Bytes.assign(static_cast<std::size_t>(size), '\0');
  return static_cast<bool>(in.read(Bytes.data(), size));
}

// The caret's visual line: its text and the caret's column in it.
QString VisualLine(const QTextCursor &C, int &Column, int &LineStart) {
  const QTextBlock b = C.block();
  const int rel = C.position() - b.position();
  // Without a usable layout the whole paragraph counts as one line; the 1 taken off is the
  // paragraph separator.
  int start = 0, len = b.length() - 1;
  if (QTextLayout *l = b.layout(); l && l->lineCount() > 0) {
    const QTextLine line = l->lineForTextPosition(rel);
    if (line.isValid()) {
      start = line.textStart();
      len = line.textLength();
    }
  }
  // Both results are needed to map back to the document. In a paragraph at 100 whose wrapped line
  // starts at 40, a caret at 145 gives Column 5 and LineStart 140.
  Column = rel - start;
  LineStart = b.position() + start;
  return b.text().mid(start, len);
}

// The offset after "StartHTML:" in clipboard bytes; 0 when absent or bad.
long long StartHtmlOffset(const QByteArray &Bytes) {
  const int at = Bytes.indexOf("StartHTML:");
  if (at < 0) return 0;
  long long v = 0;
  // The digits start 10 characters on, the length of "StartHTML:". "StartHTML:00000097" yields 97.
  int i = at + 10;
  bool any = false;
  while (i < Bytes.size() && Bytes[i] >= '0' && Bytes[i] <= '9') {
    v = v * 10 + (Bytes[i] - '0');
    // Stopping here keeps a long run of digits from overflowing. The value returned is above the
    // limit at which rvePaste gives up.
    if (v > 0xFFFFFFFFLL) return 0xFFFFFFFFLL;
    any = true;
    ++i;
  }
  return any ? v : 0;
}

}  // namespace

// Prefers the Windows clipboard form, whose header carries the StartHTML offset, and reports
// through Headered which form was used. When it returns false, Bytes and Text are left as they
// were.
bool ClipboardHtml(const QMimeData &Data, QByteArray &Bytes, QString &Text, bool &Headered) {
  const QString winHtml = QStringLiteral("application/x-qt-windows-mime;value=\"HTML Format\"");
  Headered = Data.hasFormat(winHtml);
  if (!Headered && !Data.hasHtml()) return false;
  Bytes = Headered ? Data.data(winHtml) : Data.data(QStringLiteral("text/html"));
  Text = QString::fromUtf8(Bytes);
  if (Text.isEmpty()) Text = QString::fromLatin1(Bytes);
  return true;
}

// --- Pictures ---

bool THTMLEditCtl::InsertPicture(const std::u16string &File) {
  SetModified(true);
  try {
    std::string bytes;
    if (!ReadPictureFile(File, bytes)) return false;
    // The bytes are moved away by the insertion, so a copy is kept to find the picture again. The
    // search goes by content because the code may have been changed to avoid a clash of names.
    const std::string kept = bytes;
    if (!InsertPictureBytes(std::move(bytes), FileNamePart(File))) return false;
    // The file it came from, for saving as a link to it.
    const int i = Known.IndexOfBytes(kept);
    // A picture inserted again from another path keeps the first path recorded for it.
    if (i >= 0 && ImgLoadFromFileName[static_cast<std::size_t>(i)].empty())
      ImgLoadFromFileName[static_cast<std::size_t>(i)] = File;
  } catch (const std::exception &e) {
    WriteExLog(u"HTEDITRTF", u"ErrorFileImageLoading", &e);
    return false;
  }
  SetFocus();
  return true;
}

// Decodes before registering, so bytes that are no picture leave neither an entry in Known nor a
// change in the text.
bool THTMLEditCtl::InsertPictureBytes(std::string Bytes, const std::u16string &Name) {
  const QImage img = DecodePictureBytes(Bytes);
  if (img.isNull()) return false;
  std::u16string proposed = Name;
  // Two different pictures of one name keep two codes.
  if (const int i = Known.IndexOfCode(proposed); i >= 0 && Known.IndexOfBytes(Bytes) != i)
    proposed = u"pic" + Utf8ToUtf16(std::to_string(Known.Count())) + u"_" + Name;
  const std::u16string code = Known.Register(std::make_unique<TMemoryStream>(std::move(Bytes)), proposed);
  // ImgLoadFromFileName runs parallel to Known, index for index. It has to grow after each
  // registration, or InsertPicture would index past its end.
  ImgLoadFromFileName.resize(static_cast<std::size_t>(Known.Count()));
  QTextCursor c = fEdit->textCursor();
  fDoc->AddPicture(c, QString::fromStdU16String(code), img);
  fEdit->setTextCursor(c);
  return true;
}

// Compares contents, not names: a renamed copy of a known picture is found, and a changed file
// under the old name is not. With no pictures known the file is not read.
bool THTMLEditCtl::HaveFileForSave(const std::u16string &File) {
  if (Known.Count() == 0) return false;
  std::string bytes;
  return ReadPictureFile(File, bytes) && Known.IndexOfBytes(bytes) >= 0;
}

// Bytes given in Stream take precedence over asking CurGie for the source. Failure of any kind
// caught here gives a null image.
QImage THTMLEditCtl::GetBmpFromSrc(const QString &Src, const std::string *Stream) {
  try {
    if (CurGie) {
      std::string bytes;
      std::u16string name;
      if (Stream) bytes = *Stream;
      else if (!CurGie(Src, bytes, name)) return {};
      QImage img = DecodePictureBytes(bytes);
      // Just pictures that decode and have no entry yet are added, under Src as their code. An
      // empty name falls back to Src. The bytes are moved here, so decoding has to come first.
      if (!img.isNull() && Known.IndexOfCode(Src.toStdU16String()) < 0)
        Known.Add(name.empty() ? Src.toStdU16String() : name, Src.toStdU16String(), std::move(bytes));
      ImgLoadFromFileName.resize(static_cast<std::size_t>(Known.Count()));
      return img;
    }
    // Without a source only given bytes are decoded: a SRC never names a
    // file the editor reads.
    return Stream ? DecodePictureBytes(*Stream) : QImage();
  } catch (const std::exception &e) {
    WriteExLog(u"HTEDITRTF", u"GetBmpFromSrc", &e);
    return {};
  }
}

// Hands the three lists, and ownership of the streams, to the caller. The members are cleared
// because a moved-from vector has no guaranteed content; a second call in a row returns empty
// lists.
void THTMLEditCtl::GetFiles(std::vector<std::u16string> &Names, std::vector<std::u16string> &Codes,
                            std::vector<std::unique_ptr<TMemoryStream>> &Streams) {
  Names = std::move(fHandName);
  Codes = std::move(fHandCode);
  Streams = std::move(fHandStream);
  fHandName.clear();
  fHandCode.clear();
  fHandStream.clear();
}

// --- Commands ---

void THTMLEditCtl::InsertHrLine() {
  QTextCursor c = fEdit->textCursor();
  c.beginEditBlock();
  c.removeSelectedText();
  QTextBlockFormat plain = c.blockFormat();
  // The ruler property is dropped from the copied format, or the paragraphs made here would turn
  // into lines as well when the caret stands in one.
  plain.clearProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
  // The line takes an empty paragraph of its own before the caret's text.
  if (!c.atBlockStart()) c.insertBlock(plain);
  // With the caret after "one" in "one two", the first break gives "one" and " two", and this one
  // puts an empty paragraph between them. At the start of a block this single break is enough.
  c.insertBlock(plain);
  QTextCursor line(c.block().previous());
  QTextBlockFormat f = plain;
  SetHrLineFormat(f);
  line.setBlockFormat(f);
  c.setBlockFormat(plain);
  c.endEditBlock();
  fEdit->setTextCursor(c);
}

bool THTMLEditCtl::TableProperties() {
  QTextCursor c = fEdit->textCursor();
  QTextTable *t = c.currentTable();
  if (!t) return false;
  QTextTableFormat f = t->format();
  TTableProps p;
  p.Border = qRound(f.border());
  p.Padding = qRound(f.cellPadding());
  p.Spacing = qRound(f.cellSpacing());
  // 0 stands for the natural width, and is also what a width not given in percent shows as.
  p.WidthPercent = f.width().type() == QTextLength::PercentageLength ? qRound(f.width().rawValue()) : 0;
  bool ok = false;
  if (OnTableProperties) {
    ok = OnTableProperties(p);
  } else {
    QDialog d(fEdit);
    d.setWindowTitle(QObject::tr("Table Properties"));
    auto *form = new QFormLayout(&d);
    // Adds one labelled number box from 0 to Max to the form. The dialog owns the box, so the
    // returned pointer is valid as long as d is.
    auto spin = [&](const QString &Label, int Value, int Max) {
      auto *s = new QSpinBox(&d);
      s->setRange(0, Max);
      s->setValue(Value);
      form->addRow(Label, s);
      return s;
    };
    QSpinBox *border = spin(QObject::tr("&Border width"), p.Border, 20);
    QSpinBox *padding = spin(QObject::tr("Cell &padding"), p.Padding, 100);
    QSpinBox *spacing = spin(QObject::tr("Cell &spacing"), p.Spacing, 100);
    QSpinBox *width = spin(QObject::tr("&Width (%, 0: natural)"), p.WidthPercent, 100);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    form->addRow(buttons);
    ok = d.exec() == QDialog::Accepted;
    // The values follow the field order border, padding, spacing, width. They are read after a
    // cancel too, but then the check below drops them.
    p = {border->value(), padding->value(), spacing->value(), width->value()};
  }
  if (!ok) return false;
  // The limits are applied again because values from OnTableProperties have not passed through the
  // number boxes.
  f.setBorder(std::clamp(p.Border, 0, 20));
  f.setCellPadding(std::clamp(p.Padding, 0, 100));
  f.setCellSpacing(std::clamp(p.Spacing, 0, 100));
  const int w = std::clamp(p.WidthPercent, 0, 100);
  f.setWidth(w > 0 ? QTextLength(QTextLength::PercentageLength, w) : QTextLength());
  t->setFormat(f);
  return true;
}

// Works in two passes: it first collects the places, then formats them, because a format change
// splits the fragments being walked. The positions stay valid in between since no text is added or
// removed. Returns false when nothing was found.
bool THTMLEditCtl::DetectLinksInDocument() {
  struct TFound {
    int Pos, Len, Style;
    QString Href;
  };
  std::vector<TFound> found;
  QTextDocument *doc = fDoc->Document();
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment fr = it.fragment();
      const QTextCharFormat f = fr.charFormat();
      // Pictures hold no words, and text that is already a link keeps its target.
      if (f.isImageFormat() || !TRichTextDoc::LinkOf(f).isEmpty()) continue;
      const std::u16string text = fr.text().toStdU16String();
      const int n = static_cast<int>(text.size());
      // Every word's end is a place where a link may end.
      for (int i = 1; i <= n; ++i) {
        // In "see www" this holds at i = 3, before the space, and at i = 7, the end of the run. A
        // no-break space ends a word too.
        const bool endOfWord = text[static_cast<std::size_t>(i - 1)] != u' ' &&
                               (i == n || text[static_cast<std::size_t>(i)] == u' ' ||
                                text[static_cast<std::size_t>(i)] == u'\u00A0');
        TLinkWord w;
        if (!endOfWord || !FindLinkWord(text, i, w)) continue;
        const QString href =
            QString::fromStdU16String(LinkTargetFor(CleanLinkTarget(w.Word)));
        // The word's start counts from the fragment, so the fragment's position is added: a word
        // at 4 in a fragment at 10 is stored as 14.
        found.push_back({fr.position() + w.Start, w.Length, LinkStyleOf(TRichTextDoc::StyleOf(f), true), href});
      }
    }
  if (found.empty()) return false;
  // Formatting the text around the caret can change the format used for typing, so it is put back
  // afterwards.
  const QTextCharFormat remembered = fEdit->currentCharFormat();
  QTextCursor sel(doc);
  // One edit block makes the links of the whole document a single undo step.
  sel.beginEditBlock();
  for (const TFound &l : found) {
    sel.setPosition(l.Pos);
    sel.setPosition(l.Pos + l.Len, QTextCursor::KeepAnchor);
    sel.setCharFormat(fDoc->CharFormat(l.Style, l.Href));
  }
  sel.endEditBlock();
  fEdit->setCurrentCharFormat(remembered);
  return true;
}

// Does one search, with a replacement if LastSearchReplace is set, and returns 0 for a match or -1
// for none. The search starts at the end of the selection, so a repeated call moves past the match
// just selected.
int THTMLEditCtl::SearchStep(bool ReplaceAll) {
  QTextDocument::FindFlags f;
  if (LastSearchOpt & 4) f |= QTextDocument::FindCaseSensitively;
  if (LastSearchOpt & 2) f |= QTextDocument::FindWholeWords;
  const QTextCursor from = fEdit->textCursor();
  QTextCursor found = LastSearch.empty() ? QTextCursor()
                                         : fDoc->Document()->find(QString::fromStdU16String(LastSearch),
                                                                  from.selectionEnd(), f);
  if (found.isNull()) {
    // When replacing all, running out of matches is the normal end of the loop and no message is
    // shown.
    if (!ReplaceAll) {
      const std::u16string text = FormatW(GetLngString(541), {LastSearch});
      if (OnWarning) OnWarning(text);
      else QMessageBox::warning(fEdit, QString(), QString::fromStdU16String(text));
    }
    return -1;
  }
  if (LastSearchReplace) {
    // The found text is selected, so inserting replaces it and leaves the cursor behind the new
    // text. The next step starts there: replacing "a" with "aa" does not find its own result
    // again.
    found.insertText(QString::fromStdU16String(LastSearchReplaceText));
    found.clearSelection();
  }
  fEdit->setTextCursor(found);
  return 0;
}

// Evaluates the selection or, without one, what follows the last space on the caret's visual line.
// For "2+3" the result takes the place of the expression; for "2+3=" the text stays and the result
// is put after it.
void THTMLEditCtl::Calculate() {
  QTextCursor c = fEdit->textCursor();
  const bool sel = c.hasSelection();
  QString expr;
  int exprStart = 0;  // document position of the expression's first character
  if (sel) {
    expr = c.selectedText();
    exprStart = c.selectionStart();
  } else {
    int col = 0, lineStart = 0;
    const QString line = VisualLine(c, col, lineStart);
    int sp = -1;
    for (int i = line.size() - 1; i >= 0; --i)
      if (line[i] == u' ' || line[i] == QChar(0x00A0)) {
        sp = i;
        break;
      }
    expr = line.mid(sp + 1);
    exprStart = lineStart + sp + 1;
  }
  // Qt marks paragraph breaks in selected text with U+2029. As spaces they let a selection over
  // several paragraphs be read as one expression.
  expr.replace(QChar(0x2029), u' ').replace(u'\r', u' ').replace(u'\n', u' ');
  const QString trimmed = expr.trimmed();
  if (trimmed.isEmpty()) return;
  // A single character is not replaced; as with a closing "=", the result then goes after it.
  if (trimmed.size() >= 2 && !trimmed.endsWith(u'=')) {
    if (!sel) {
      const int caret = c.position();
      c.setPosition(std::min(exprStart, caret));
      c.setPosition(caret, QTextCursor::KeepAnchor);
    }
    c.removeSelectedText();
  } else {
    c.setPosition(c.selectionEnd());
  }
  QString e = trimmed;
  // The equals sign asks for the result to be appended and is no part of the expression.
  if (e.endsWith(u'=')) e.chop(1);
  std::u16string result;
  try {
    result = CalcExpression(e.toStdU16String(), {}, {});
  } catch (const EExpTooComplex &) {
    return;
  }
  c.insertText(QString::fromStdU16String(result));
  fEdit->setTextCursor(c);
}

// Changes the selection or, without one, the word under the caret. The text is handled run by run
// so that mixed formats inside it survive, and pictures are passed over.
void THTMLEditCtl::ChangeCase(TEditorCtlCommand Cmd) {
  QTextCursor c = fEdit->textCursor();
  const bool hadSel = c.hasSelection();
  const int caret = c.position(), anchor = c.anchor();
  if (!hadSel) c.select(QTextCursor::WordUnderCursor);
  if (!c.hasSelection()) return;
  const int from = c.selectionStart(), to = c.selectionEnd();
  // The selected part of every text run, with its format, in document order.
  struct TRun {
    int Start, End;
    QTextCharFormat Format;
    QString Text;
  };
  std::vector<TRun> runs;
  for (QTextBlock b = fDoc->Document()->findBlock(from); b.isValid() && b.position() < to; b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.charFormat().isImageFormat()) continue;
      const int s = std::max(from, f.position()), e = std::min(to, f.position() + f.length());
      // Clips the run to the selection. A run at 10 with length 6 and a selection from 12 to 20
      // give s = 12 and e = 16, the 4 characters from offset 2 of the run.
      if (s < e) runs.push_back({s, e, f.charFormat(), f.text().mid(s - f.position(), e - s)});
    }
  bool first = true;
  for (TRun &r : runs) {
    switch (Cmd) {
      case ecmUpperCase: r.Text = r.Text.toUpper(); break;
      case ecmLowerCase: r.Text = r.Text.toLower(); break;
      case ecmChangeCase: r.Text = QString::fromStdU16String(SwapCaseW(r.Text.toStdU16String())); break;
      default:
        r.Text = r.Text.toLower();
        // Only the first run gets a capital, so "hELLO wORLD" becomes "Hello world" even if its
        // formats differ.
        if (first && !r.Text.isEmpty()) r.Text[0] = r.Text[0].toUpper();
    }
    first = false;
  }
  // From the last run back, so that a run whose length changes moves none still to come.
  QTextCursor w(fDoc->Document());
  w.beginEditBlock();
  for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
    w.setPosition(r->Start);
    w.setPosition(r->End, QTextCursor::KeepAnchor);
    w.insertText(r->Text, r->Format);
  }
  w.endEditBlock();
  QTextCursor r(fDoc->Document());
  if (hadSel) {
    // The anchor is set first and the caret moved from it, which keeps the direction in which the
    // user selected.
    r.setPosition(anchor);
    r.setPosition(caret, QTextCursor::KeepAnchor);
  } else {
    r.setPosition(caret);
  }
  fEdit->setTextCursor(r);
}

// Inserting a 2 by 2 table works anywhere. The other commands act on the table around the caret
// and do nothing outside one.
void THTMLEditCtl::TableCommand(TEditorCtlCommand Cmd) {
  QTextCursor c = fEdit->textCursor();
  if (Cmd == ecmInsertTable) {
    fDoc->AddTable(c, 2, 2);
    fEdit->setTextCursor(c);
    return;
  }
  QTextTable *t = c.currentTable();
  if (!t) return;
  const QTextTableCell cell = t->cellAt(c);
  const int r = cell.row(), col = cell.column();
  switch (Cmd) {
    case ecmDelCol: t->removeColumns(col, 1); break;
    case ecmDelRow: t->removeRows(r, 1); break;
    case ecmInsertColL: t->insertColumns(col, 1); break;
    // Columns go in before the given index, so the right side of column 1 is index 2. Inserting a
    // row below works the same way.
    case ecmInsertColR: t->insertColumns(col + 1, 1); break;
    case ecmInsertRowD: t->insertRows(r + 1, 1); break;
    case ecmInsertRowU: t->insertRows(r, 1); break;
    // Merging takes the cells from the cursor's selection, unlike its neighbours, which use the
    // one cell at the caret.
    case ecmMergeCell: t->mergeCells(c); break;
    // Reduces a merged cell to one row and one column and so frees the cells it covered. Qt splits
    // just those cells that span more than one.
    case ecmSplitCell: t->splitCell(r, col, 1, 1); break;
    default: break;
  }
}

bool THTMLEditCtl::SplitTable() {
  fEdit->setUpdatesEnabled(false);
  bool any = false;
  try {
    // Nested quote tables split at every level, innermost first.
    while (SplitTableOnce()) any = true;
  } catch (...) {
    fEdit->setUpdatesEnabled(true);
    throw;
  }
  fEdit->setUpdatesEnabled(true);
  fEdit->viewport()->update();
  SetFocus();
  return any;
}

// Cuts the innermost table at the caret in three steps: copy what belongs below as fragments, trim
// the old table, then build the new one after it. The copying must come first because the trimming
// destroys that text. Returns false, with nothing changed, when there is no table or a cell spans
// across the cut.
bool THTMLEditCtl::SplitTableOnce() {
  QTextCursor c = fEdit->textCursor();
  QTextTable *t = c.currentTable();
  if (!t) return false;
  const QTextTableCell cell = t->cellAt(c);
  if (!cell.isValid()) return false;
  const int r = cell.row(), col = cell.column(), rows = t->rows(), cols = t->columns();
  // A cell spanning into row r from an earlier row cannot be cut.
  for (int j = 0; j < cols; ++j)
    if (t->cellAt(r, j).row() < r) return false;
  auto cellRange = [&](const QTextTableCell &X) {
    QTextCursor s = X.firstCursorPosition();
    s.setPosition(X.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return s;
  };
  const QTextTableCell first = t->cellAt(r, 0);
  // A first cell holding just ">" marks the quotation. It is copied into the new table as well, so
  // that both halves show the mark.
  const bool quoteBar = cellRange(first).selectedText() == QLatin1String(">");
  // The new table's cells, as fragments of the old ones.
  std::vector<std::vector<QTextDocumentFragment>> frags(static_cast<std::size_t>(rows - r),
                                                        std::vector<QTextDocumentFragment>(static_cast<std::size_t>(cols)));
  for (int i = r; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const QTextTableCell x = t->cellAt(i, j);
      // For a place covered by a merged cell, cellAt returns that cell. Taking it just where it
      // starts avoids copying its text several times.
      if (x.row() != i || x.column() != j) continue;
      QTextCursor s = cellRange(x);
      // In the caret's row the cells left of the caret stay in the old table, apart from the quote
      // mark.
      if (i == r && j < col && !(j == 0 && quoteBar)) continue;
      if (i == r && j == col) {
        // The caret's own cell is divided: with the caret between "ab" and "cd", the old table
        // keeps "ab" and the new one gets "cd".
        s.setPosition(c.position());
        s.setPosition(x.lastCursorPosition().position(), QTextCursor::KeepAnchor);
      }
      frags[static_cast<std::size_t>(i - r)][static_cast<std::size_t>(j)] = s.selection();
    }
  const QTextTableFormat format = t->format();
  QTextCursor e(fDoc->Document());
  // The edits below use several cursors on one document; this block joins them into one undo step.
  e.beginEditBlock();
  // The old table keeps the text before the caret and the cells before its column.
  QTextCursor tail = c;
  tail.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
  tail.removeSelectedText();
  // The cells right of the caret have been copied to the new table, so they are emptied here.
  for (int j = col + 1; j < cols; ++j) {
    const QTextTableCell x = t->cellAt(r, j);
    if (x.column() != j) continue;
    QTextCursor s = cellRange(x);
    s.removeSelectedText();
  }
  // With 3 rows and the caret in row 1, row 2 is removed here and the new table gets 2 rows: the
  // rest of row 1, and row 2.
  if (rows - r - 1 > 0) t->removeRows(r + 1, rows - r - 1);
  // After the old table: an empty line for the caret, then the new table.
  QTextCursor after(fDoc->Document());
  after.setPosition(t->lastPosition() + 1);
  after.insertBlock(QTextBlockFormat(), fDoc->CharFormat(0));
  // Inserting the block moved the cursor to the start of the paragraph after the empty line, so
  // the line is one position back. It must be noted before insertTable moves the cursor again.
  const int caretLine = after.position() - 1;
  QTextTable *n = after.insertTable(rows - r, cols, format);
  for (int i = 0; i < rows - r; ++i)
    for (int j = 0; j < cols; ++j) {
      const QTextDocumentFragment &f = frags[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      if (f.isEmpty()) continue;
      QTextCursor p = n->cellAt(i, j).firstCursorPosition();
      p.insertFragment(f);
    }
  e.endEditBlock();
  QTextCursor caret(fDoc->Document());
  caret.setPosition(caretLine);
  fEdit->setTextCursor(caret);
  SetModified(true);
  return true;
}

// Empty Bytes remove the picture and paint the plain colour. Bytes that do not decode change
// nothing. Otherwise the picture becomes a document resource under Name and, if its code is new,
// an entry in Known.
void THTMLEditCtl::SetBackgroundPicture(const std::u16string &Name, const std::string &Bytes, bool Tiled) {
  QTextFrameFormat root = fDoc->Document()->rootFrame()->frameFormat();
  if (Bytes.empty()) {
    fDoc->BackgroundPicture.clear();
    // Background holds no alpha, so the top byte is set to make the colour opaque.
    root.setBackground(QColor(QRgb(0xFF000000u | static_cast<unsigned>(fDoc->Background))));
  } else {
    const QImage img = DecodePictureBytes(Bytes);
    if (img.isNull()) return;
    const QString name = QString::fromStdU16String(Name);
    fDoc->Document()->addResource(QTextDocument::ImageResource, QUrl(name), img);
    fDoc->BackgroundPicture = name;
    fDoc->BackgroundTiled = Tiled;
    if (Known.IndexOfCode(Name) < 0) Known.Add(Name, Name, Bytes);
    root.setBackground(QBrush(img));
  }
  // The root format edited above is a copy; it takes effect when it is set back on the frame.
  fDoc->Document()->rootFrame()->setFrameFormat(root);
}

// Fills the dialog data from the present background, lets OnBackgroundDialog or the built-in
// dialog change it, and applies the result. A cancel leaves the document untouched.
void THTMLEditCtl::SetDocBackground() {
  TBkgData d;
  d.color = fDoc->Background;
  d.imRepeat = fDoc->BackgroundTiled ? 1 : 0;
  d.imFixed = false;
  d.imPositionX = d.imPositionY = 50;
  std::string bytes;
  // -1 means no picture, or one whose bytes are not in Known; the dialog then starts with none.
  const int known = fDoc->BackgroundPicture.isEmpty() ? -1 : Known.IndexOfCode(fDoc->BackgroundPicture.toStdU16String());
  if (known >= 0) {
    d.ImName = Known.ImgLoadFromPellamName[static_cast<std::size_t>(known)];
    bytes = Known.ImgLoadFromPellamStream[static_cast<std::size_t>(known)]->DataString();
  }
  bool ok = false;
  if (OnBackgroundDialog) {
    ok = OnBackgroundDialog(bytes, d);
  } else {
    THtmlBkSetup dlg(fEdit->window());
    dlg.SetData(known >= 0 ? std::make_unique<TMemoryStream>(bytes) : nullptr, d);
    ok = dlg.exec() == QDialog::Accepted;
    if (ok) {
      std::unique_ptr<TMemoryStream> s;
      dlg.GetData(s, d);
      bytes = s ? s->DataString() : std::string();
    }
  }
  if (!ok) return;
  // The colour is stored first because SetBackgroundPicture reads it when it paints a background
  // without a picture.
  fDoc->Background = d.color;
  if (!bytes.empty()) {
    // Bytes that do not decode leave the background picture as it was.
    SetBackgroundPicture(d.ImName, bytes, d.imRepeat == 1);
  } else {
    SetBackgroundPicture({}, {}, false);
  }
  // Needed when the new bytes did not decode and there was no picture before: that call returned
  // early, and the chosen colour would not be painted.
  if (fDoc->BackgroundPicture.isEmpty()) SetBackgroundPicture({}, {}, false);
  fModifiedTmp = true;
  SetModified(true);
  FireModified();
}

// Offers the selected text as the target. A selection keeps its text and gets the link format;
// without one the target itself is inserted as the text. A cancel or an empty target changes
// nothing.
void THTMLEditCtl::InsertLink() {
  QTextCursor c = fEdit->textCursor();
  std::u16string target = c.selectedText().trimmed().toStdU16String();
  bool ok = false;
  if (OnAskLink) {
    ok = OnAskLink(target);
  } else {
    const QString t = QInputDialog::getText(fEdit, QString(), QStringLiteral("URL:"), QLineEdit::Normal,
                                            QString::fromStdU16String(target), &ok);
    target = t.trimmed().toStdU16String();
  }
  if (!ok || target.empty()) return;
  // The link has the look of the link style (entry 4 of the viewer settings).
  const int style = LinkStyleOf(TRichTextDoc::StyleOf(fEdit->currentCharFormat()), true);
  const QString href = QString::fromStdU16String(target);
  c.beginEditBlock();
  if (c.hasSelection()) c.setCharFormat(fDoc->CharFormat(style, href));
  else fDoc->AddText(c, href, style, href);
  c.endEditBlock();
  // Typing after the link is no part of it.
  c.setPosition(c.selectionEnd());
  fEdit->setTextCursor(c);
  // The current format is returned to the style's form without a link, otherwise the next typed
  // characters would extend the link.
  fEdit->setCurrentCharFormat(fDoc->CharFormat(LinkStyleOf(style, false)));
}

// --- Input ---

QPoint THTMLEditCtl::CaretMenuPoint() const {
  const QRect r = fEdit->cursorRect();
  // The cursor rectangle is in viewport coordinates and the menu needs screen ones. The 20 pixels
  // move the menu down from the top of the caret.
  return fEdit->viewport()->mapToGlobal(r.topLeft() + QPoint(0, 20));
}

// A handler in OnPopupMenu goes before the window's own menu. False means that no menu was
// available and nothing was shown.
bool THTMLEditCtl::rveContextPopup(bool FromKeyboard, QPoint Mouse) {
  auto *w = dynamic_cast<TMsgEditor *>(ME);
  // On a word live spelling marks, the window's menu is the spelling menu for it.
  const std::u16string misspelled = fAutoSpell ? MisspelledAtCaret() : std::u16string();
  // The misspelled word is empty when live spelling is off, which asks for the menu without a word
  // to correct.
  QMenu *menu = OnPopupMenu ? OnPopupMenu(misspelled) : w ? w->SetMisspelledWord(this, misspelled) : nullptr;
  if (!menu) return false;
  menu->popup(FromKeyboard ? CaretMenuPoint() : Mouse);
  return true;
}

void THTMLEditCtl::rveDblClick() {
  FollowLinkAt(fEdit->textCursor().position());
  TimeMess |= 1;
  PostWindowMessage(3161);
}

// Finds the link at a document position and opens it or scrolls to it. True says that a link with
// a usable target was there, whether or not a handler is set.
bool THTMLEditCtl::FollowLinkAt(int Pos) {
  QTextCursor c(fDoc->Document());
  // An out-of-range position is clamped so that the cursor always gets a valid one.
  c.setPosition(std::clamp(Pos, 0, fDoc->Document()->characterCount() - 1));
  const QTextBlock block = c.block();
  // The link run around Pos: the character after it, else the one before.
  QTextFragment run;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    if (TRichTextDoc::LinkOf(f.charFormat()).isEmpty()) continue;
    if (Pos >= f.position() && Pos < f.position() + f.length()) {
      run = f;
      break;
    }
    // Kept as second choice while the search goes on. With links at 5 to 9 and 9 to 12, position 9
    // first takes the one ending there, then the one beginning there replaces it.
    if (Pos == f.position() + f.length()) run = f;
  }
  if (!run.isValid()) return false;
  std::u16string target = QString(TRichTextDoc::LinkOf(run.charFormat())).trimmed().toStdU16String();
  // A target ending in "_" stands for the link's own text.
  if (!target.empty() && target.back() == u'_') target = run.text().trimmed().toStdU16String();
  if (target.find(u'&') != std::u16string::npos) target = DecodeHtmlEntities(target);
  if (target.empty()) return false;
  // A target such as "#top" is a place in this document and is not passed to OnFollowLink.
  if (target[0] == u'#') {
    fEdit->scrollToAnchor(QString::fromStdU16String(target.substr(1)));
    return true;
  }
  if (OnFollowLink) OnFollowLink(target);
  return true;
}

// The command is queued, so it runs after the current key or mouse event has been handled and not
// in the middle of it. 3147 splits the table; other numbers run ecmAfterTime. A handler in
// OnPostMessage replaces the queue.
void THTMLEditCtl::PostWindowMessage(int Msg) {
  if (OnPostMessage) return OnPostMessage(Msg);
  QMetaObject::invokeMethod(
      fEdit, [this, Msg] { ProcessCommand(Msg == 3147 ? ecmSplitTable : ecmAfterTime); }, Qt::QueuedConnection);
}

// True means the key has been dealt with here, false leaves it to the editor's normal handling.
// Apart from Backtab, which is swallowed, just Return and Enter are treated.
bool THTMLEditCtl::rveKeyDown(QKeyEvent *E) {
  const int key = E->key();
  if (key == Qt::Key_Backtab) return true;
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  QTextCursor c = fEdit->textCursor();
  // The keypad flag is masked out so that Alt with the keypad's Enter splits the table too.
  if ((E->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) {
    PostWindowMessage(3147);
    return true;
  }
  if (c.currentTable()) {
    const int st = TRichTextDoc::StyleOf(fEdit->currentCharFormat());
    // The style number is checked against the list before it is used as an index. In a table, a
    // style with NextParaStyle 0 makes plain Enter split the table like Alt+Enter.
    if (st >= 0 && st < static_cast<int>(fDoc->TextStyles.size()) &&
        fDoc->TextStyles[static_cast<std::size_t>(st)].NextParaStyle == 0) {
      PostWindowMessage(3147);
      return true;
    }
  }
  if (c.hasSelection()) return false;
  int col = 0, lineStart = 0;
  const QString line = VisualLine(c, col, lineStart);
  const int gt = line.indexOf(u'>');
  // A ">" among the first ten characters marks a quoted line, which leaves room for initials: "AB>
  // text" has it at 2. The caret must be behind the mark for the quotation to be continued.
  if (gt >= 0 && gt < 10 && gt < col) {
    const QTextBlock b = c.block();
    const bool atEnd = c.position() == b.position() + b.length() - 1;
    if (atEnd) {
      // The quotation ends: the new line is plain.
      fEdit->setCurrentCharFormat(fDoc->CharFormat(0));
      return false;
    }
    // A quoted line split in the middle continues quoted.
    const QTextCharFormat f = fEdit->currentCharFormat();
    c.beginEditBlock();
    c.insertBlock();
    // Repeats the line's start up to the mark plus a space. Enter after "hello" in "> hello world"
    // starts the new line with "> " before the rest. The format was read beforehand so that the
    // prefix looks like the quoted text.
    c.insertText(line.left(gt + 1) + QLatin1Char(' '), f);
    c.endEditBlock();
    fEdit->setTextCursor(c);
    return true;
  }
  // With the caret at or before the mark there is no quoted text to carry on, so Enter takes its
  // normal course in the plain style.
  if (gt >= 0 && gt < 10) fEdit->setCurrentCharFormat(fDoc->CharFormat(0));
  return false;
}

// Tries the forms in order: a driver paste if the option is set, then a picture, HTML, and plain
// text last. The first form that applies ends the paste, even when its data turns out unusable.
void THTMLEditCtl::rvePaste(const QMimeData &Data) {
  fCheckPasteUrl = true;
  if (Options.DriverPaste) {
    DriverPaste(Data);
    return;
  }
  if (Data.hasImage()) {
    const QImage img = qvariant_cast<QImage>(Data.imageData());
    if (img.isNull()) return;
    // A pasted picture has no source: it goes out re-encoded from what is shown.
    QTextCursor c = fEdit->textCursor();
    // The running number gives each pasted picture a name of its own.
    fDoc->AddPicture(c, QStringLiteral("paste:%1").arg(++fPictureSerial), img);
    fEdit->setTextCursor(c);
    return;
  }
  QByteArray bytes;
  QString text;
  bool headered = false;
  if (ClipboardHtml(Data, bytes, text, headered)) {
    long long at = StartHtmlOffset(bytes);
    // The offset is used as an int below, so one this large is refused and nothing is pasted.
    if (at >= 0x7FFFFFFF) return;
    // An offset past the end of the text reads as 0.
    if (at > text.size()) at = 0;
    // A piece copied from the message the main window shows names its
    // pictures by "cid:": they come from that message's parts.
    TMsgContent *shown = HtmlEditorHooks().ShownMessage ? HtmlEditorHooks().ShownMessage() : nullptr;
    auto saved = std::move(CurGie);
    // The previous picture source is asked first and the shown message second. The lambda refers
    // to the local saved, so it must not outlive this call.
    CurGie = [shown, &saved](const QString &Src, std::string &Bytes, std::u16string &Name) {
      if (saved && saved(Src, Bytes, Name)) return true;
      return Src.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive) &&
             MessagePartPicture(shown, Src, Bytes, Name);
    };
    try {
      InsertHtmlFragment(text.mid(static_cast<int>(at)).toStdU16String(), false);
    } catch (...) {
      // The old source is put back on this path too; otherwise CurGie would keep a reference to a
      // local that is gone.
      CurGie = std::move(saved);
      throw;
    }
    CurGie = std::move(saved);
    return;
  }
  if (Data.hasText()) InsertTextW(Data.text().toStdU16String());
}

bool THTMLEditCtl::rveDropFiles(const std::vector<std::u16string> &Files) {
  // A drop of several files, or of none, is not taken here. False also covers an unlisted
  // extension and a picture that could not be inserted.
  if (Files.size() != 1) return false;
  const std::u16string &f = Files.front();
  // EMF and WMF cannot be decoded here: they are refused with other types.
  if (ExtensionIn(f, ".GIF.BMP.JPG.JPEG.JPE.PNG.") && InsertPicture(f)) {
    SetFocus();
    return true;
  }
  return false;
}
