/*
 * Implements the HTML message editor on a QTextEdit whose document carries numbered text and
 * paragraph styles. LoadHtml turns markup into that document, typing and ProcessCommand change it,
 * and SaveAsHTML writes it back, asking a picture rule where each picture is to be found. The
 * widget class hands keys, pastes, drops and clicks to the control, and the control keeps the
 * state. Two members shape what happens in between: fLoading silences change notices while content
 * is being filled in, and fSave points to the collector of pictures only while a save runs.
 * ClearRVE comes before new content, since it rebuilds style 0 from the viewer settings and
 * empties the picture tables.
 */
#include "composer/ui/html_editor.h"

#include <algorithm>

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QClipboard>
#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextList>

#include "composer/link_detect.h"
#include "composer/ui/html_spelling.h"
#include "composer/ui/html_to_rich.h"
#include "composer/ui/html_writer.h"
#include "composer/ui/edit_panel.h"
#include "composer/header_fields.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/plain_rtf_edit_ctl.h"
#include "model/attachments.h"
#include "config/config_db_items.h"
#include "config/pref_viewer_pages.h"
#include "foundation/app_hooker.h"
#include "foundation/streams.h"
#include "msgformat/charset_converters.h"
#include "msgformat/html_to_text.h"
#include "platform/utf.h"

namespace {

// Swaps the red and blue bytes: the font settings keep red in the lowest byte, the text styles
// keep blue there. So 0x0000FF, red in the settings, becomes 0xFF0000. The top byte is dropped.
int RgbOfDesc(std::uint32_t BGR) { return static_cast<int>(((BGR & 0xFF) << 16) | (BGR & 0xFF00) | ((BGR >> 16) & 0xFF)); }

// The fragment that holds the character before Pos in Block; invalid when none.
QTextFragment FragmentBefore(const QTextBlock &Block, int Pos) {
  for (auto it = Block.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    // The start is excluded and the end included: a fragment at 10 with length 5 answers for the
    // positions 11 to 15. At 10 the fragment before it is the right one.
    if (Pos > f.position() && Pos <= f.position() + f.length()) return f;
  }
  return {};
}

bool IsCaretMark(char16_t C) { return C == 0x0001; }

// Whether a template text is HTML: it begins, ignoring case, with
// "<!DOCTYPE HTML PUBLIC" or "<HTML>".
bool IsHtmlText(const std::u16string &T) {
  // Cutting to 32 characters keeps the upper-casing cheap and still covers the longer prefix of
  // 21. The match is strict: a leading blank or an attribute inside the html tag makes the text
  // count as plain.
  const QString s = QString::fromStdU16String(T).left(32).toUpper();
  return s.startsWith(QLatin1String("<!DOCTYPE HTML PUBLIC")) || s.startsWith(QLatin1String("<HTML>"));
}

std::u16string HtmlToPlain(const std::u16string &Html) {
  std::u16string plain;
  HtmlToPlainW(Utf16ToUtf8(Html), nullptr, true, plain, true);
  return plain;
}

// Pictures of loaded HTML: only "data:" addresses, decoded under an
// allocation limit; files and the network are never asked.
bool DataPicture(const QString &Src, QImage &Picture) {
  if (!Src.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) return false;
  const int comma = Src.indexOf(u',');
  // Without a comma there is no data part, and data that is not base64, such as percent-encoded
  // text, is refused.
  if (comma < 0 || !Src.left(comma).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) return false;
  QByteArray bytes = QByteArray::fromBase64(Src.mid(comma + 1).toLatin1());
  QBuffer buf(&bytes);
  QImageReader r(&buf);
  // The limit is in megabytes of decoded picture. A short address that unfolds to more makes read
  // fail, and the picture counts as not found.
  r.setAllocationLimit(64);
  return r.read(&Picture);
}

}  // namespace

// Makes a link of the address before the caret and returns whether it did. It looks at one
// fragment, the one before the caret, so an address whose parts differ in format is judged by its
// last part. With a selection, a picture or an existing link nothing changes.
bool DetectLinkAtCaret(QTextEdit &Edit, TRichTextDoc &Doc, bool SetTarget, const TLinkStyleCallback &Style) {
  QTextCursor c = Edit.textCursor();
  if (c.hasSelection()) return false;
  const int pos = c.position();
  const QTextFragment fr = FragmentBefore(c.block(), pos);
  if (!fr.isValid()) return false;
  const QTextCharFormat f = fr.charFormat();
  if (f.isImageFormat() || !TRichTextDoc::LinkOf(f).isEmpty()) return false;
  const std::u16string text = fr.text().toStdU16String();
  TLinkWord w;
  if (!FindLinkWord(text, pos - fr.position(), w)) return false;
  // Kept because setting the cursor makes the widget take its typing format from the text there,
  // which is now the link. Putting it back lets typing go on in the old look.
  const QTextCharFormat remembered = Edit.currentCharFormat();
  const int cur = TRichTextDoc::StyleOf(f);
  int style = cur;
  QString target = QString::fromStdU16String(w.Word);
  if (Style) Style(cur, style, target, true);
  QString href = QString::fromStdU16String(LinkTargetFor(CleanLinkTarget(target.toStdU16String())));
  // An underscore stands in for the address when the caller wants none set. It must not be empty,
  // since an empty address means that the text is no link.
  if (!SetTarget) href = QStringLiteral("_");
  QTextCursor sel(Edit.document());
  sel.setPosition(fr.position() + w.Start);
  sel.setPosition(fr.position() + w.Start + w.Length, QTextCursor::KeepAnchor);
  sel.setCharFormat(Doc.CharFormat(style, href));
  // The caret stays where it was: past a closing character left out of the link.
  c.setPosition(pos);
  Edit.setTextCursor(c);
  Edit.setCurrentCharFormat(remembered);
  return true;
}

// Keeps a link from growing when typing goes on right behind it, by giving the typing format a
// style without an address. The text already there is not touched.
void EndLinkAtCaret(QTextEdit &Edit, TRichTextDoc &Doc, const TLinkStyleCallback &Style) {
  QTextCursor c = Edit.textCursor();
  if (c.hasSelection()) return;
  const QTextFragment fr = FragmentBefore(c.block(), c.position());
  // Only the exact end of the fragment counts: behind a link at 10 with length 5 that is position
  // 15. At 12 the link goes on, so a correction inside it stays part of it.
  if (!fr.isValid() || c.position() != fr.position() + fr.length()) return;
  const QTextCharFormat f = Edit.currentCharFormat();
  if (TRichTextDoc::LinkOf(f).isEmpty()) return;
  const int cur = TRichTextDoc::StyleOf(f);
  int style = cur;
  QString target;
  if (Style) Style(cur, style, target, false);
  Edit.setCurrentCharFormat(Doc.CharFormat(style));
}

namespace {

// The widget: link detection on Space and Enter, paste as plain text, and
// no resource from outside the document.
class THtmlTextEdit : public QTextEdit {
public:
  THtmlTextEdit(QWidget *Parent, THTMLEditCtl *Owner) : QTextEdit(Parent), fOwner(Owner) {}

protected:
  void keyPressEvent(QKeyEvent *E) override {
    // With the driver's option Tab and Shift+Tab move the focus and insert nothing.
    if (fOwner->Options.TabLeaves && (E->key() == Qt::Key_Tab || E->key() == Qt::Key_Backtab) &&
        !(E->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      focusNextPrevChild(E->key() == Qt::Key_Tab);
      return;
    }
    // The control sees the key first; when it returns true the key is used up and must not reach
    // the base class as well.
    if (fOwner->rveKeyDown(E)) return;
    const QString t = E->text();
    auto style = [this](int Cur, int &S, QString &, bool Link) { S = fOwner->LinkStyleOf(Cur, Link); };
    if (E->key() == Qt::Key_Space || E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter) {
      // Both calls come before the base class inserts the character, while the caret still stands
      // right behind the word. The first links a new address and keeps the typing format; the
      // second matters when the caret stands behind a link that was there before.
      DetectLinkAtCaret(*this, fOwner->Doc(), true, style);
      EndLinkAtCaret(*this, fOwner->Doc(), style);
    } else if (!t.isEmpty() && t[0].isPrint()) {
      EndLinkAtCaret(*this, fOwner->Doc(), style);
    }
    QTextEdit::keyPressEvent(E);
  }
  // As rich text is switched off in the constructor, the base class would accept plain text alone.
  // Pictures, HTML and files must be let in here to reach insertFromMimeData at all.
  bool canInsertFromMimeData(const QMimeData *S) const override {
    return S->hasText() || S->hasImage() || S->hasHtml() || S->hasUrls();
  }
  void insertFromMimeData(const QMimeData *S) override {
    // Dropped local files go to the drop rule; everything else is a paste.
    if (S->hasUrls()) {
      std::vector<std::u16string> files;
      // Addresses that are not local files are left out. If none remains, the data goes on to the
      // normal paste.
      for (const QUrl &u : S->urls())
        if (u.isLocalFile()) files.push_back(u.toLocalFile().toStdU16String());
      if (!files.empty()) {
        fOwner->rveDropFiles(files);
        return;
      }
    }
    fOwner->rvePaste(*S);
  }
  // An empty answer for each name: a picture that was not added to the document as a resource
  // stays unresolved instead of being read from a file.
  QVariant loadResource(int, const QUrl &) override { return {}; }
  void contextMenuEvent(QContextMenuEvent *E) override {
    if (!fOwner->rveContextPopup(E->reason() == QContextMenuEvent::Keyboard, E->globalPos()))
      QTextEdit::contextMenuEvent(E);
  }
  void mouseReleaseEvent(QMouseEvent *E) override {
    QTextEdit::mouseReleaseEvent(E);
    // Ctrl+click follows a link.
    if (E->button() == Qt::LeftButton && (E->modifiers() & Qt::ControlModifier))
      fOwner->FollowLinkAt(cursorForPosition(E->position().toPoint()).position());
  }
  void mouseDoubleClickEvent(QMouseEvent *E) override {
    QTextEdit::mouseDoubleClickEvent(E);
    fOwner->rveDblClick();
  }
  void focusInEvent(QFocusEvent *E) override {
    QTextEdit::focusInEvent(E);
    if (fOwner->OnEnterEditor) fOwner->OnEnterEditor();
  }
  void paintEvent(QPaintEvent *E) override {
    // The text is painted first, because the rulers and list numbers are drawn on top of it at
    // places the layout has already settled.
    QTextEdit::paintEvent(E);
    PaintHrLines(E->rect());
    PaintListNumbers(E->rect());
  }

  // The numbers of lists that do not count from 1, where and as the
  // document layout draws those of the others: right-aligned a blank's
  // width before the first line's text, in the paragraph's font and colour.
  void PaintListNumbers(const QRect &Area) {
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    // The layout's rectangles are in document coordinates and the painter works in the viewport's,
    // so the scroll position is taken off.
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    // Starts with the block at the top left corner of the view and stops at the first one below
    // the painted area, so the cost does not grow with the length of the document.
    for (QTextBlock b = cursorForPosition(QPoint(0, 0)).block(); b.isValid(); b = b.next()) {
      const QRectF r = layout->blockBoundingRect(b).translated(offset);
      if (r.top() > Area.bottom()) break;
      if (r.bottom() < Area.top() || !b.textList()) continue;
      // An empty marker means that the layout numbers this list itself; drawing here too would
      // print the number twice.
      const QString number = OwnListMarker(b);
      const QTextLayout *tl = b.layout();
      if (number.isEmpty() || !tl || tl->lineCount() == 0) continue;
      const QTextCharFormat cf = b.charFormat();
      QFont font = cf.font();
      // The font is resolved for the layout's device, so that the widths measured here agree with
      // those of the text beside the number.
      if (layout->paintDevice()) font = QFont(font, layout->paintDevice());
      const QFontMetrics fm(font);
      const bool rtl = b.textDirection() == Qt::RightToLeft;
      const QRectF first = tl->lineAt(0).naturalTextRect();
      // The block's rectangle starts where its layout is placed.
      QPointF pos = r.topLeft().toPoint() + first.topLeft().toPoint();
      if (rtl) pos.rx() += first.width();
      const qreal blank = fm.horizontalAdvance(u' ');
      // With text at x = 40, a blank of 4 and a number 18 wide, the number starts at 40 - 4 - 18 =
      // 18 and ends one blank before the text. For right-to-left text, pos is the right edge, and
      // the number starts one blank beyond it.
      const qreal x = rtl ? pos.x() + blank : pos.x() - blank - fm.horizontalAdvance(number);
      QBrush fg = cf.foreground();
      if (fg.style() == Qt::NoBrush) fg = palette().text();
      p.setPen(QPen(fg, 0));
      QTextLayout text(number, font, layout->paintDevice());
      QTextOption o(Qt::AlignLeft | Qt::AlignAbsolute);
      o.setTextDirection(b.textDirection());
      text.setTextOption(o);
      text.beginLayout();
      QTextLine line = text.createLine();
      if (line.isValid()) line.setLeadingIncluded(true);
      text.endLayout();
      text.draw(&p, QPointF(x, pos.y()));
    }
  }

  // A horizontal line is 2 pixels thick, as "<hr>" shows in a reader; the
  // document layout draws the ruler with one, so a second row goes below it.
  void PaintHrLines(const QRect &Area) {
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    QPainter p(viewport());
    for (QTextBlock b = cursorForPosition(QPoint(0, 0)).block(); b.isValid(); b = b.next()) {
      const QRectF r = layout->blockBoundingRect(b).translated(offset);
      if (r.top() > Area.bottom()) break;
      if (!IsHrLineBlock(b) || r.bottom() < Area.top()) continue;
      const QTextBlockFormat f = b.blockFormat();
      const QColor color = f.hasProperty(QTextFormat::BackgroundBrush)
                               ? f.background().color()
                               : palette().color(QPalette::Inactive, QPalette::WindowText);
      // The ruler's row as the layout places it: the middle of the line's
      // box (the block less its margins).
      const QRectF box = r.adjusted(f.leftMargin(), f.topMargin(), -f.rightMargin(), -f.bottomMargin());
      // The width may be fixed, a percentage or not set, which gives the whole box. Half of a
      // 400-pixel box is 200, and the line then starts (400 - 200) / 2 = 100 pixels in.
      const qreal width = f.lengthProperty(QTextFormat::BlockTrailingHorizontalRulerWidth).value(box.width());
      const int y = static_cast<int>(box.top() + box.height() / 2);
      const qreal left = box.left() + (box.width() - width) / 2;
      p.fillRect(QRectF(left, y, width, 2), color);
    }
  }

private:
  THTMLEditCtl *fOwner;
};

}  // namespace

// The order matters: the style wrapper needs the document, ClearRVE needs the wrapper, and the
// signals are connected last, so that the first clearing reaches no callback. The document is a
// child of the widget and dies with it.
THTMLEditCtl::THTMLEditCtl(TEditCtlHost *Host, QWidget *Parent) : TGenericEditCtl(Host) {
  fEdit = new THtmlTextEdit(Parent, this);
  fGuard = fEdit;
  auto *doc = new TRVDocument(fEdit);
  fEdit->setDocument(doc);
  // Qt is not to insert foreign formatting on its own; pasted HTML goes through the control's own
  // conversion.
  fEdit->setAcceptRichText(false);
  fEdit->setFrameShape(QFrame::NoFrame);
  fDoc = std::make_unique<TRichTextDoc>(doc);
  ClearRVE();
  QObject::connect(doc, &QTextDocument::contentsChange, fEdit, [this](int, int Removed, int Added) {
    if (fLoading || (Removed == 0 && Added == 0)) return;
    fModifiedTmp = true;
    FireModified();
    // The first change after a paste looks for links in the document, once
    // the change is complete.
    if (fCheckPasteUrl) {
      // Reset before the call is queued, because the links set by the detection are changes too
      // and would queue it again. The widget as context drops the call if the widget is gone by
      // then.
      fCheckPasteUrl = false;
      QMetaObject::invokeMethod(fEdit, [this] { DetectLinksInDocument(); }, Qt::QueuedConnection);
    }
  });
  QObject::connect(fEdit, &QTextEdit::selectionChanged, fEdit, [this] {
    if (OnSelectionChange) OnSelectionChange();
  });
  QObject::connect(fEdit, &QTextEdit::currentCharFormatChanged, fEdit, [this] { UpdateTextParams(); });
  PlaceInEditPanel(Parent, fEdit);
}

QWidget *THTMLEditCtl::DialogOwner() { return fEdit->window(); }

// Copies the look at the caret into the control's fields and passes it to the window, which shows
// it in its font controls. It runs when the typing format changes, not only when the user picks a
// font.
void THTMLEditCtl::UpdateTextParams() {
  const TRVTextStyle s = fDoc->StyleFromFormat(fEdit->currentCharFormat());
  QString name = s.FontName;
  // Finds the installed spelling of the family, so "arial" is reported as "Arial". A family that
  // is not installed keeps the name it has.
  for (const QString &f : QFontDatabase::families())
    if (f.compare(name, Qt::CaseInsensitive) == 0) {
      name = f;
      break;
    }
  fFontName = name.toStdU16String();
  fFontSize = s.Size;
  fTextColor = s.Color;
  fBackColor = s.BackColor;
  fBold = s.Bold;
  fItalic = s.Italic;
  fuline = s.Underline;
  if (!OnCaretFormat) return;
  TCaretFormat f;
  f.Name = fFontName;
  f.Size = s.Size;
  f.TextColor = s.Color;
  // No background is a negative colour in the style, but the window gets white for it. fBackColor
  // above keeps the negative value.
  f.BackColor = s.BackColor >= 0 ? s.BackColor : 0xFFFFFF;
  f.Bold = s.Bold;
  f.Italic = s.Italic;
  f.Underline = s.Underline;
  // The window's font commands come back here while it takes the values: they change nothing.
  IgnoreChanges = true;
  OnCaretFormat(f);
  IgnoreChanges = false;
}

THTMLEditCtl::~THTMLEditCtl() {
  // The panel may have taken the widget with it already.
  if (!fGuard) return;
  delete fLiveSpeller;
  // The signals are cut before anything is torn down, since their handlers use this control. The
  // style wrapper goes before the widget, which owns the document it refers to.
  fEdit->disconnect();
  fEdit->document()->disconnect();
  fDoc.reset();
  delete fEdit;
}

// Options may bring the settings of an embedded driver's profile; else the global ones apply. They
// are asked for on each call, so a changed profile takes effect with the next ClearRVE.
TMsgViewerSettings THTMLEditCtl::ViewerSettings() const {
  return Options.ViewerSettings ? Options.ViewerSettings() : GlobalViewerSettings();
}

bool THTMLEditCtl::SupportFeature(TSupportFeature F) {
  switch (F) {
    case sfFont: case sfHTMLAlign: case sfHTMLObjects: case sfRedo: case sfImage: return true;
    default: return false;
  }
}

void THTMLEditCtl::Activated() {
  TEditCtl::Activated();
  fEdit->show();
}

void THTMLEditCtl::Deactivated() { fEdit->hide(); }

void THTMLEditCtl::SetFocus() {
  if (QWidget *p = fEdit->parentWidget()) p->setFocus();
  fEdit->setFocus();
}

bool THTMLEditCtl::HasFocus() const { return fEdit->hasFocus(); }

// Empties the editor and leaves a single text style, number 0, made from the first viewer font.
// Style numbers taken before this call no longer hold.
void THTMLEditCtl::ClearRVE() {
  const TFontDesc f = ViewerSettings().Fonts[0];
  TRVTextStyle s;
  // A missing name or a size of 0 keeps the default of TRVTextStyle, so a half-filled font setting
  // still gives a usable style.
  if (!f.Name.empty()) s.FontName = QString::fromStdU16String(f.Name);
  if (f.Size > 0) s.Size = f.Size;
  s.Color = RgbOfDesc(f.Color);
  s.Bold = f.Style & fsBold;
  s.Italic = f.Style & fsItalic;
  s.Underline = f.Style & fsUnderline;
  fDoc->TextStyles.assign(1, s);
  Known.Clear();
  // Its entries belong to those of Known by index, so the two are emptied together; otherwise a
  // new picture could inherit the file name of an old one.
  ImgLoadFromFileName.clear();
  fLoading = true;
  fDoc->Clear();
  // Clearing drops the typing format as well, so style 0 is set again or the first words typed
  // would lack its font and number.
  fEdit->setCurrentCharFormat(fDoc->CharFormat(0));
  fLoading = false;
}

// Returns the number of the style for a font from the settings. It starts from the normal style,
// which supplies what the font leaves open, and an equal style that exists already is reused.
int THTMLEditCtl::GetStyle(const TFontDesc &Font) {
  TRVTextStyle s = fDoc->TextStyles.front();
  if (!Font.Name.empty()) s.FontName = QString::fromStdU16String(Font.Name);
  if (Font.Size > 0) s.Size = Font.Size;
  s.Color = RgbOfDesc(Font.Color);
  s.Bold = Font.Style & fsBold;
  s.Italic = Font.Style & fsItalic;
  s.Underline = Font.Style & fsUnderline;
  return fDoc->FindOrAddTextStyle(s);
}

// Gives the number of the link or plain counterpart of a style. Bold, italic and size stay;
// underline, colour and, if one is set, the family come from the settings. Leaving a link
// therefore gives the normal text colour, not the one used before the link. A number out of range
// counts as 0.
int THTMLEditCtl::LinkStyleOf(int Style, bool IsLink) {
  if (Style < 0 || Style >= static_cast<int>(fDoc->TextStyles.size())) Style = 0;
  TRVTextStyle s = fDoc->TextStyles[static_cast<std::size_t>(Style)];
  const TMsgViewerSettings v = ViewerSettings();
  const TFontDesc &e = v.Fonts[IsLink ? 4 : 0];
  s.Underline = IsLink;
  s.Link = IsLink;
  // A link font with neither colour nor name counts as not set and gets blue, 0x0000FF in the
  // order of the styles. With a name, colour 0 is taken as black.
  s.Color = IsLink && e.Color == 0 && e.Name.empty() ? 0x0000FF : RgbOfDesc(e.Color);
  if (!e.Name.empty()) s.FontName = QString::fromStdU16String(e.Name);
  return fDoc->FindOrAddTextStyle(s);
}

void THTMLEditCtl::InsertPlain(QTextCursor &C, const std::u16string &Text, int Style) {
  // Line ends (CR LF, LF CR, CR, LF) become paragraphs.
  QString piece;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t ch = Text[i];
    if (ch == u'\r' || ch == u'\n') {
      // The second character is swallowed only if it differs from the first: CR LF is one line
      // end, while LF LF is two and keeps the empty line.
      if (i + 1 < Text.size() && (Text[i + 1] == u'\r' || Text[i + 1] == u'\n') && Text[i + 1] != ch) ++i;
      fDoc->AddText(C, piece, Style);
      piece.clear();
      fDoc->AddParagraph(C, 0);
      continue;
    }
    // A zero character becomes a blank, so the text keeps its length and no zero gets into the
    // document.
    piece += QChar(ch == 0 ? u' ' : ch);
  }
  if (!piece.isEmpty()) fDoc->AddText(C, piece, Style);
}

// Replaces the whole content as a fresh start: undo cannot bring the old text back and both change
// flags end up false. A caller that wants the result to count as changed must set that afterwards,
// as Assign does.
void THTMLEditCtl::SetTextW(const std::u16string &Text, bool AsHTML) {
  if (AsHTML) {
    ClearRVE();
    LoadHtml(Text);
    fDoc->Document()->clearUndoRedoStacks();
    SetCarretPos(0);
    SetModified(false);
    fModifiedTmp = false;
    return;
  }
  const std::u16string &text = Text;
  // The caret goes to the first cursor mark: its place counted with a line
  // end as one position.
  int caret = -1;
  std::u16string clean;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsCaretMark(text[i])) {
      // Only the first mark places the caret; later ones are dropped from the text as well.
      if (caret < 0) caret = static_cast<int>(clean.size());
      continue;
    }
    clean += text[i];
  }
  ClearRVE();
  fLoading = true;
  QTextCursor c(fDoc->Document());
  c.beginEditBlock();
  // The text goes in as two pieces so that the document itself tells where the mark stood. For
  // "ab", CR LF, mark, "c" the index in the string is 4, but the caret belongs at position 3,
  // since the line end takes one position.
  InsertPlain(c, caret >= 0 ? clean.substr(0, static_cast<std::size_t>(caret)) : clean, 0);
  const int at = c.position();
  if (caret >= 0) InsertPlain(c, clean.substr(static_cast<std::size_t>(caret)), 0);
  c.endEditBlock();
  fDoc->Document()->clearUndoRedoStacks();
  fLoading = false;
  if (caret > 0) SetCarretPos(at);
  else SetCarretPos(0);
  SetModified(false);
  fModifiedTmp = false;
}

// Inserts at the caret and does not clear first; a caller that wants to replace the content runs
// ClearRVE before. While fLoading is set the insertion sends no change notices, so reporting a
// change is left to the caller.
void THTMLEditCtl::LoadHtml(const std::u16string &Html, bool Quote) {
  THtmlToRichOptions o;
  o.DefaultBackground = fDoc->Background;
  o.Quote = Quote;
  // Three sources are tried in this order: a picture the document already holds, the source in
  // CurGie, and the data inside the address itself. If all of them fail, the picture counts as not
  // found.
  o.Pictures = [this](const QString &Src, QImage &Picture) {
    const QVariant v = fDoc->Document()->resource(QTextDocument::ImageResource, QUrl(Src));
    if (v.canConvert<QImage>() && !v.value<QImage>().isNull()) {
      Picture = v.value<QImage>();
      return true;
    }
    if (CurGie) {
      Picture = GetBmpFromSrc(Src, nullptr);
      if (!Picture.isNull()) return true;
    }
    return DataPicture(Src, Picture);
  };
  fLoading = true;
  QTextCursor c = fEdit->textCursor();
  LoadHtmlIntoRich(Utf16ToUtf8(Html), *fDoc, c, o);
  fEdit->setTextCursor(c);
  fLoading = false;
}

std::u16string THTMLEditCtl::GetTextW(bool AsHTML) {
  if (AsHTML) return Utf8ToUtf16(SaveAsHTML());
  QString t = fDoc->Document()->toPlainText();
  t.replace(QChar(0x2028), QLatin1String("\r\n"));
  t.replace(QChar(0x00A0), QLatin1Char(' '));
  t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  // A carriage return that already stood before a line end would now be doubled: CR CR LF is
  // folded back into one line end.
  t.replace(QLatin1String("\r\r\n"), QLatin1String("\r\n"));
  // A text of a single blank counts as empty, while two blanks are kept.
  return t.size() <= 1 && t.trimmed().isEmpty() ? std::u16string() : t.toStdU16String();
}

std::u16string THTMLEditCtl::GetSelectionW(bool) {
  // Qt returns a selection with U+2029 between paragraphs instead of line feeds, so both
  // separators are turned into CR LF here.
  QString t = fEdit->textCursor().selectedText();
  t.replace(QChar(0x2029), QLatin1String("\r\n"));
  t.replace(QChar(0x2028), QLatin1String("\r\n"));
  return t.toStdU16String();
}

std::u16string THTMLEditCtl::GetCurrentURL() {
  return TRichTextDoc::LinkOf(fEdit->textCursor().charFormat()).toStdU16String();
}

void THTMLEditCtl::InsertTextW(const std::u16string &Text) {
  QTextCursor c = fEdit->textCursor();
  InsertPlain(c, Text, TRichTextDoc::StyleOf(fEdit->currentCharFormat()));
  fEdit->setTextCursor(c);
}

// The format holds just the one property that changes, so merging it into a selection leaves mixed
// families, sizes and colours as they are.
void THTMLEditCtl::ToggleFont(TEditorCtlCommand Cmd) {
  const QTextCharFormat cur = fEdit->currentCharFormat();
  QTextCharFormat m;
  if (Cmd == ecmFontBold) m.setFontWeight(cur.fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
  if (Cmd == ecmFontItalic) m.setFontItalic(!cur.fontItalic());
  if (Cmd == ecmFontUnderline) m.setFontUnderline(!cur.fontUnderline());
  ApplyCharFormat(m);
}

// Applies a partial format and keeps the style number stored in the text in step with its look.
// The merge alone changes the look and leaves the old number behind.
void THTMLEditCtl::ApplyCharFormat(const QTextCharFormat &M) {
  const QTextCursor c = fEdit->textCursor();
  // On a selection the runs change; else the style the next typing takes.
  fEdit->mergeCurrentCharFormat(M);
  // In a selection the runs may differ, so the whole range gets new numbers. Without one, only the
  // typing format has to learn the number found below.
  if (c.hasSelection()) fDoc->Renumber(c.selectionStart(), c.selectionEnd());
  QTextCharFormat n;
  n.setProperty(kRVStyleNoProperty, fDoc->FindOrAddTextStyle(fDoc->StyleFromFormat(fEdit->currentCharFormat())));
  if (!c.hasSelection()) fEdit->mergeCurrentCharFormat(n);
}

void THTMLEditCtl::FontProperty(TEditorCtlCommand Cmd) {
  // IgnoreChanges is set while UpdateTextParams reports the caret's look. Without this test the
  // window's echo would be written into the text as a change by the user.
  if (IgnoreChanges || !PropertyValue) return;
  const TPropValue v = PropertyValue(Cmd);
  QTextCharFormat m;
  switch (Cmd) {
    case ecmFontSelect:
      if (v.Name.empty()) return;
      fFontName = v.Name;
      m.setFontFamilies(QStringList{QString::fromStdU16String(fFontName)});
      break;
    case ecmFontSizeChange:
      if (v.Size <= 0) return;
      fFontSize = v.Size;
      m.setFontPointSize(fFontSize);
      break;
    case ecmFontColorSelect:
      // No colour chosen: the normal style's.
      fTextColor = v.Color >= 0 ? v.Color : fDoc->TextStyles.front().Color;
      m.setForeground(QColor(QRgb(0xFF000000u | static_cast<unsigned>(fTextColor))));
      break;
    case ecmFontBkgColorSelect:
      // A negative colour means none: it takes the background away instead of painting one.
      fBackColor = v.Color;
      if (fBackColor >= 0) m.setBackground(QColor(QRgb(0xFF000000u | static_cast<unsigned>(fBackColor))));
      else m.setBackground(QBrush(Qt::NoBrush));
      break;
    case ecmFontStyle: {
      const std::intptr_t style = v.Int;
      if (style == 0) {
        ProcessCommand(ecmSetStandardFont);
      } else if (style >= 1 && style <= 3) {
        // The styles 1 to 3 are Arial in 16, 14 and 13 points: style 3 reads kSizes[2], which is
        // 13. Style 0 goes back to the standard font, and other values change no text.
        static const int kSizes[] = {16, 14, 13};
        fFontName = u"Arial";
        fFontSize = kSizes[style - 1];
        m.setFontFamilies(QStringList{QStringLiteral("Arial")});
        m.setFontPointSize(fFontSize);
        ApplyCharFormat(m);
      }
      // The choice is put back to -1, no style, after use. When it is -1 already, it is left
      // alone, so the reset does not set off another one.
      if (SetPropertyInt && style != -1) SetPropertyInt(Cmd, -1);
      return;
    }
    default: return;
  }
  ApplyCharFormat(m);
}

// Takes the numbers of the paragraph styles: 0 left, 1 right, 2 centred, 3 justified. The merge
// reaches each paragraph the selection touches, or the one with the caret, and leaves indents and
// lists alone.
void THTMLEditCtl::SetAlign(int Align) {
  static const Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter, Qt::AlignJustify};
  TRVParaStyle p;
  p.Align = Align;
  QTextBlockFormat f;
  f.setAlignment(kAlign[Align & 3]);
  f.setProperty(kRVStyleNoProperty, fDoc->FindOrAddParaStyle(p));
  fEdit->textCursor().mergeBlockFormat(f);
}

void THTMLEditCtl::ProcessCommand(TEditorCtlCommand Cmd) {
  switch (Cmd) {
    case ecmFontBold: case ecmFontItalic: case ecmFontUnderline: {
      // The caret's look is the state; the property's Boolean (a toggle
      // without one) changes it only when it differs.
      const QTextCharFormat cur = fEdit->currentCharFormat();
      fBold = cur.fontWeight() >= QFont::Bold;
      fItalic = cur.fontItalic();
      fuline = cur.fontUnderline();
      bool &state = Cmd == ecmFontBold ? fBold : Cmd == ecmFontItalic ? fItalic : fuline;
      const bool want = PropertyBool ? PropertyBool(Cmd) : !state;
      // Stops when the text already looks as wanted; ToggleFont flips the state and would
      // otherwise turn it the wrong way.
      if (want == state) break;
      state = want;
      ToggleFont(Cmd);
      break;
    }
    // One command serves four properties. LastProp says which one was used last, and another value
    // leaves the alignment alone.
    case ecmAlignChange:
      if (LastProp == u"alignleft") SetAlign(0);
      else if (LastProp == u"aligncenter") SetAlign(2);
      else if (LastProp == u"alignright") SetAlign(1);
      else if (LastProp == u"alignjustify") SetAlign(3);
      break;
    case ecmCalculate: Calculate(); break;
    case ecmUpperCase: case ecmLowerCase: case ecmChangeCase: case ecmCapitalise: ChangeCase(Cmd); break;
    case ecmSearchForward: SearchStep(false); break;
    case ecmInsertImage:
      if (OnLastPictureFile) InsertPicture(OnLastPictureFile());
      SetFocus();
      break;
    case ecmSetDocBkg: SetDocBackground(); SetFocus(); break;
    case ecmInsertTable: case ecmDelCol: case ecmDelRow: case ecmInsertColL: case ecmInsertColR:
    case ecmInsertRowD: case ecmInsertRowU: case ecmMergeCell: case ecmSplitCell:
      SetModified(true);
      TableCommand(Cmd);
      SetFocus();
      break;
    case ecmSplitTable: SplitTable(); break;
    case ecmAfterTime: TimeMess = 0; break;
    case ecmInsertLink: SetModified(true); InsertLink(); SetFocus(); break;
    case ecmPasteQuoted: {
      const QMimeData *d = QApplication::clipboard()->mimeData();
      if (d && d->hasText()) DoPasteQuoted(d->text().toStdU16String());
      break;
    }
    case ecmFind: DoFind(); break;
    case ecmReplace: DoReplace(); break;
    case ecmPasteFrom: DoPasteFromFile(false); break;
    case ecmPasteQuotedFrom: DoPasteFromFile(true); break;
    case ecmFormatLeft: SetAlign(0); break;
    case ecmFormatRight: SetAlign(1); break;
    case ecmFormatCenter: SetAlign(2); break;
    case ecmFormatJustify: SetAlign(3); break;
    case ecmInsertListB: case ecmInsertListN: {
      QTextCursor c = fEdit->textCursor();
      if (QTextList *l = c.currentList()) {
        // A second press on the same kind of list ends it for the paragraph.
        const bool numbered = ListStyleOf(l->format()) == QTextListFormat::ListDecimal;
        if (numbered == (Cmd == ecmInsertListN)) {
          l->remove(c.block());
          // Leaving the list passes the list's indent on to the paragraph, so it is set back to 0,
          // or the text would stay shifted.
          QTextBlockFormat b = c.blockFormat();
          b.setIndent(0);
          c.setBlockFormat(b);
          break;
        }
      }
      QTextListFormat lf;
      lf.setStyle(Cmd == ecmInsertListN ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
      c.createList(lf);
      break;
    }
    case ecmSetStandardFont: {
      // A selection takes style 0 as well as the caret.
      QTextCursor c = fEdit->textCursor();
      if (c.hasSelection()) c.setCharFormat(fDoc->CharFormat(0));
      QtemplNotFound();
      break;
    }
    case ecmFontSelect: case ecmFontSizeChange: case ecmFontStyle: case ecmFontColorSelect:
    case ecmFontBkgColorSelect:
      FontProperty(Cmd);
      break;
    case ecmInsertHrLine: SetModified(true); InsertHrLine(); SetFocus(); break;
    case ecmTableProp: SetModified(true); TableProperties(); SetFocus(); break;
    case ecmSpellWordSelected:
      if (PropertyValue) {
        const TPropValue v = PropertyValue(Cmd);
        if (v.Int >= 0 && !v.Caption.empty()) InsertTextW(v.Caption);
      }
      break;
    case ecmUndo: fEdit->undo(); break;
    case ecmRedo: fEdit->redo(); break;
    case ecmCopy: fEdit->copy(); break;
    case ecmCut: fEdit->cut(); break;
    // The widget's paste ends in insertFromMimeData and so in the control's own paste rule; both
    // commands therefore do the same.
    case ecmPaste: case ecmPasteFormatted: fEdit->paste(); break;
    case ecmPasteNoFormat: {
      const QMimeData *d = QApplication::clipboard()->mimeData();
      if (d && d->hasText()) InsertTextW(d->text().toStdU16String());
      break;
    }
    case ecmDelete: fEdit->textCursor().removeSelectedText(); break;
    case ecmSelectAll:
      SetFocus();
      fEdit->selectAll();
      fEdit->viewport()->update();
      break;
    case ecmSetFocus: SetFocus(); break;
    default: TEditCtl::ProcessCommand(Cmd);
  }
}

bool THTMLEditCtl::IsModified() { return fDoc->Document()->isModified(); }

void THTMLEditCtl::SetModified(bool V) { fDoc->Document()->setModified(V); }

bool THTMLEditCtl::SelectionVisible() { return fEdit->textCursor().hasSelection(); }

// Unlike ClearRVE it keeps the style table and the stored pictures, so style numbers taken earlier
// remain valid.
void THTMLEditCtl::Clear() {
  fLoading = true;
  fDoc->Document()->clear();
  fEdit->setCurrentCharFormat(fDoc->CharFormat(0));
  fLoading = false;
}

// Inserts text at the caret and turns the e-mail addresses in it into links with LinkStyle. Other
// words, web addresses among them, stay in NormalStyle. The whole insertion is one step for undo.
void THTMLEditCtl::InsertTextWithLink(const std::u16string &Text, int NormalStyle, int LinkStyle) {
  QTextCursor c = fEdit->textCursor();
  c.beginEditBlock();
  // Words that are addresses become links; the rest keeps the normal style.
  std::size_t i = 0;
  std::u16string plain;
  // Plain words are gathered and written just before the next link and once at the end, which
  // keeps the order of the text.
  auto flush = [&] {
    if (!plain.empty()) InsertPlain(c, plain, NormalStyle);
    plain.clear();
  };
  while (i < Text.size()) {
    std::size_t j = i;
    while (j < Text.size() && Text[j] != u' ' && Text[j] != u'\t' && Text[j] != u'\r' && Text[j] != u'\n') ++j;
    const std::u16string word = Text.substr(i, j - i);
    TLinkWord w;
    if (!word.empty() && LooksLikeEmail(word) && FindLinkWord(u"  " + word, static_cast<int>(word.size()) + 2, w) &&
        LooksLikeEmail(w.Word)) {
      // The search ran on the word with two blanks in front, so Start is 2 too high. A Start of 3
      // means that the address begins at index 1: the one character before it goes to the plain
      // text, and so does what follows the address.
      plain += word.substr(0, static_cast<std::size_t>(w.Start - 2));
      flush();
      fDoc->AddText(c, QString::fromStdU16String(w.Word), LinkStyle,
                    QString::fromStdU16String(LinkTargetFor(w.Word)));
      plain += word.substr(static_cast<std::size_t>(w.Start - 2 + w.Length));
    } else {
      plain += word;
    }
    // The separator is kept with the plain text, so blanks and line ends survive the splitting,
    // and the next word starts behind it.
    if (j < Text.size()) plain += Text[j];
    i = j + 1;
  }
  flush();
  c.endEditBlock();
  fEdit->setTextCursor(c);
  // If the text ended with a link, typing would otherwise go on as part of it.
  fEdit->setCurrentCharFormat(fDoc->CharFormat(NormalStyle));
}

// Inserts a template or a signature. An HTML template is converted at the caret, and other text
// goes in with its addresses linked. A signature without Clean replaces the old one at the end of
// the document; with Clean the editor is emptied first.
void THTMLEditCtl::InsertQT(const std::u16string &Template, bool IsSignature, bool Clean) {
  if (Clean) ClearRVE();
  std::u16string text = Template;
  // A template marked "#H" holds HTML.
  if (text.size() > 2 && text[0] == u'#' && text[1] == u'H') text.erase(0, 2);
  if (IsHtmlText(text) && !IsSignature) {
    // The search for the mark starts at the place of the insertion, so the same three characters
    // earlier in the document are not taken for it.
    const int at = GetCarretPos();
    const std::size_t m = text.find(u'\u0001');
    if (m != std::u16string::npos) text.replace(m, 1, u"~/|");
    InsertHtmlFragment(text, true);
    // The cursor mark went through the conversion as "~/|": the caret goes there.
    const QTextCursor found = fDoc->Document()->find(QStringLiteral("~/|"), at);
    if (!found.isNull()) {
      QTextCursor c = found;
      c.removeSelectedText();
      fEdit->setTextCursor(c);
    }
    return;
  }
  const bool htmlSignature = IsHtmlText(text);
  if (htmlSignature && !IsSignature) text = HtmlToPlain(text);
  int mark = -1;
  const std::size_t m = text.find(u'\u0001');
  if (m != std::u16string::npos) {
    text.erase(m, 1);
    mark = static_cast<int>(m);
  }
  const int start = GetCarretPos();
  const int normal = IsSignature ? GetStyle(ViewerSettings().Fonts[7])
                                 : TRichTextDoc::StyleOf(fEdit->currentCharFormat());
  const int link = GetStyle(ViewerSettings().Fonts[4]);
  const int linkStyle = LinkStyleOf(link, true);
  if (IsSignature && !Clean) {
    // The old signature from its separator line on goes.
    for (QTextBlock b = fDoc->Document()->begin(); b.isValid(); b = b.next())
      if (b.text() == QLatin1String("-- ")) {
        QTextCursor c(b);
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        break;
      }
    // The signature goes to the end of the document, wherever the caret was. The caret returns to
    // start afterwards, and SetCarretPos limits it if that place was in the removed part.
    QTextCursor end(fDoc->Document());
    end.movePosition(QTextCursor::End);
    fEdit->setTextCursor(end);
    if (htmlSignature) {
      // An HTML signature keeps its formatting below the separator line.
      InsertTextWithLink(u"-- \r", normal, linkStyle);
      InsertHtmlFragment(text, false);
    } else {
      InsertTextWithLink(u"-- \r" + text, normal, linkStyle);
    }
    if (start > 0) SetCarretPos(start);
    return;
  }
  InsertTextWithLink(text, normal, linkStyle);
  if (mark >= 0) SetCarretPos(start + mark);
}

std::u16string THTMLEditCtl::GetCurrentWord(bool) {
  // Works on a copy of the cursor, so selecting the word does not show in the editor.
  QTextCursor c = fEdit->textCursor();
  c.select(QTextCursor::WordUnderCursor);
  return c.selectedText().toStdU16String();
}

std::u16string THTMLEditCtl::DeleteCurrentWord(bool) {
  QTextCursor c = fEdit->textCursor();
  c.select(QTextCursor::WordUnderCursor);
  const std::u16string w = c.selectedText().toStdU16String();
  c.removeSelectedText();
  return w;
}

int THTMLEditCtl::GetParameter(int P) {
  // The low seven bits choose the parameter: 0x81 asks for the same as 0x01. Numbers not listed
  // answer 0.
  switch (P & 0x7F) {
    case ecpAutoSpellCheck: return fAutoSpell;
    case ecpAutowrap: case ecpAutoformat: return 1;
    case ecpCanUndo: return fDoc->Document()->isUndoAvailable();
    case ecpCanRedo: return fDoc->Document()->isRedoAvailable();
    case ecpCanPaste: return fEdit->canPaste();
    default: return 0;
  }
}

void THTMLEditCtl::ClearUndoInfo() { fDoc->Document()->clearUndoRedoStacks(); }

// Puts the typing format back to style 0; ecmSetStandardFont relies on it for the caret.
bool THTMLEditCtl::QtemplNotFound() {
  fEdit->setCurrentCharFormat(fDoc->CharFormat(0));
  return true;
}

// Writes the document under one of three picture rules. OnlyImgLink comes first and links to
// files, fSave collects parts or lists, and with neither the writer gets no rule, as for GetTextW.
// Normalise runs on the live document before writing, so a save is not a pure read.
std::string THTMLEditCtl::SaveAsHTML() {
  fDoc->Normalise();
  THtmlWriteOptions o;
  if (Options.OnlyImgLink) {
    // No message parts: every picture is a link to a file.
    o.PictureLocation = [this](const QTextImageFormat &F) {
      const QString name = F.name();
      return LinkedPictureLocation(
          name, fDoc->Document()->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>());
    };
    o.PictureName = [this](const QString &Name) {
      if (Name.isEmpty()) return QString();
      return LinkedPictureLocation(
          Name, fDoc->Document()->resource(QTextDocument::ImageResource, QUrl(Name)).value<QImage>());
    };
  } else if (fSave) {
    o.PictureLocation = [this](const QTextImageFormat &F) { return PictureLocation(F); };
    // The background picture: its name alone decides.
    o.PictureName = [this](const QString &Name) {
      if (Name.isEmpty()) return QString();
      const QImage g = fDoc->Document()->resource(QTextDocument::ImageResource, QUrl(Name)).value<QImage>();
      return fSave->Location(Name, g, false, 0, 0);
    };
    std::u16string title = fTilte;
    // The title set on the control wins, then the message's subject, then a fixed word, so the
    // title is not left empty.
    if (title.empty() && OnSubject) title = OnSubject();
    if (title.empty()) title = u"Pellam";
    o.HasTitle = true;
    o.Title = QString::fromStdU16String(title);
  }
  return SaveDocumentAsHtml(*fDoc, o);
}

QString THTMLEditCtl::PictureLocation(const QTextImageFormat &F) {
  const QString name = F.name();
  const QImage g = fDoc->Document()->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
  // A width or height of 0 means the natural one. A picture of 100 by 50 shown at width 200 with
  // no height gives 200 by 50 and counts as scaled; one whose data is missing does not.
  const int w = F.width() > 0 ? qRound(F.width()) : g.width();
  const int h = F.height() > 0 ? qRound(F.height()) : g.height();
  const bool scaled = !g.isNull() && (w != g.width() || h != g.height());
  return fSave->Location(name, g, scaled, w, h);
}

std::unique_ptr<TEditContentPart> THTMLEditCtl::HtmlPart() {
  const std::u16string html = Utf8ToUtf16(SaveAsHTML());
  auto part = MakePlainTextPart(HeadersText(), html, ME->ChosenCharset(), [&] {
    return AutoDetectCharsetOfStringInContextofHeaders(html);
  });
  // The part is built as plain text, headers and charset included, so its type has to be changed
  // to HTML afterwards.
  part->SetWStr(ecpContentType, u"text/html");
  return part;
}

// Adds the HTML part to the message, and the save can add the pictures as related parts. The HTML
// part is appended after the save succeeded, so on failure only AddOns needs to be cut back to its
// old length.
void THTMLEditCtl::GetContent(TEditContent &Content) {
  const std::size_t addOns = Content.AddOns.size();
  THtmlPictureSave save(Known, &Content, false);
  if (OnAttachedContentIds) save.AttachedCids = OnAttachedContentIds();
  // Points to a local object, so it must be null again on both ways out; SaveAsHTML would
  // otherwise use it after it is gone.
  fSave = &save;
  try {
    auto part = HtmlPart();
    fSave = nullptr;
    Content.Text.push_back(std::move(part));
  } catch (...) {
    // The related parts of a failed save leave with it.
    fSave = nullptr;
    Content.AddOns.resize(addOns);
    throw;
  }
  fModifiedTmp = false;
}

// Sends the text twice: the plain version goes in first and the HTML one after it, from the
// simplest to the richest form. If the HTML fails, the plain part is taken out again, so the
// message never keeps half of the pair.
void THTMLPlainEditCtl::GetContent(TEditContent &Content) {
  const std::u16string text = GetTextW(false);
  Content.Text.push_back(MakePlainTextPart(HeadersText(), text, ME->ChosenCharset(), [&] {
    return AutoDetectCharsetOfStringInContextofHeaders(text);
  }));
  try {
    THTMLEditCtl::GetContent(Content);
  } catch (...) {
    Content.Text.pop_back();
    throw;
  }
}

// Returns the body as bytes: UTF-8 for HTML, UTF-16 for plain text. The HTML form also refills the
// picture lists, so a caller that wants the pictures calls GetFiles after it.
std::unique_ptr<TMemoryStream> THTMLEditCtl::GetBodyW(bool Html) {
  auto s = std::make_unique<TMemoryStream>();
  if (Html) {
    // Pictures go to the hand-over lists for GetFiles.
    THtmlPictureSave save(Known, nullptr, true);
    fSave = &save;
    std::string h;
    try {
      h = SaveAsHTML();
    } catch (...) {
      fSave = nullptr;
      throw;
    }
    fSave = nullptr;
    // Moved out because save is a local object. They replace the lists of an earlier call, so they
    // fit the HTML returned last.
    fHandName = std::move(save.InternImgName);
    fHandCode = std::move(save.InternImgCode);
    fHandStream = std::move(save.InternImgStream);
    s->Write(h.data(), static_cast<std::int64_t>(h.size()));
  } else {
    for (char16_t c : GetTextW(false)) {
      // Low byte first, whatever the machine's own order: the letter A is written as 41 00.
      const char b[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
      s->Write(b, 2);
    }
  }
  return s;
}

std::string THTMLEditCtl::GetCharset() {
  // The editor's own charset goes before the one chosen for the message; without either it is
  // utf-8.
  if (!fCharSet.empty()) return fCharSet;
  TAbstractXLAT *x = ME->ChosenCharset();
  return x ? x->Charset : "utf-8";
}

int THTMLEditCtl::GetCarretPos() { return fEdit->textCursor().position(); }

void THTMLEditCtl::SetCarretPos(int Pos) {
  QTextCursor c(fDoc->Document());
  // The end of the document gives the largest valid position. In a document that ends at 8, a
  // request for 12 goes to 8 and a negative one to 0.
  c.movePosition(QTextCursor::End);
  c.setPosition(std::clamp(Pos, 0, c.position()));
  fEdit->setTextCursor(c);
}

// Takes over charset, content and caret from another editor. From one that supports HTML it copies
// the document with its pictures, from others the plain text. The result counts as modified either
// way, which must be set last, because loading clears that state.
void THTMLEditCtl::Assign(TEditCtl &Source) {
  XLatChange(Source.GetCharset());
  const int pos = Source.GetCarretPos();
  if (auto *html = dynamic_cast<THTMLEditCtl *>(&Source); html && html->SupportsHTML()) {
    // Another HTML editor: its document with its pictures.
    std::unique_ptr<TMemoryStream> doc = html->GetBodyW(true);
    if (doc) {
      std::vector<std::u16string> names, codes;
      std::vector<std::unique_ptr<TMemoryStream>> streams;
      // Must follow GetBodyW, which fills the lists. The three run in parallel: entry i of each
      // belongs to the same picture.
      html->GetFiles(names, codes, streams);
      ClearRVE();
      auto saved = std::move(CurGie);
      // Stands in for the normal picture source while the HTML loads and finds pictures by the
      // code the other editor gave them. It refers to local lists, so the old source is put back
      // on both ways out.
      CurGie = [&](const QString &Src, std::string &Bytes, std::u16string &Name) {
        for (std::size_t i = 0; i < codes.size(); ++i)
          if (QString::fromStdU16String(codes[i]) == Src) {
            Bytes = streams[i]->DataString();
            Name = names[i];
            return true;
          }
        return false;
      };
      try {
        LoadHtml(Utf8ToUtf16(doc->DataString()));
      } catch (...) {
        CurGie = std::move(saved);
        throw;
      }
      CurGie = std::move(saved);
      fDoc->Document()->clearUndoRedoStacks();
      SetCarretPos(pos);
      SetModified(true);
      fModifiedTmp = false;
      FireModified();
      return;
    }
  }
  std::u16string text = Source.PlainBodyText();
  SetTextW(text, false);
  SetCarretPos(pos);
  SetModified(true);
  FireModified();
}

// Kind 2 sends plain text and HTML together, kind 3 HTML alone, and a kind other than 1, 2 or 3
// gives a null pointer. With a host that is no message window, the title, attachment and "cid:"
// callbacks stay unset.
std::unique_ptr<TEditCtl> CreateHtmlBodyEditor(int Kind, TEditCtlHost *Host, QWidget *Parent) {
  std::unique_ptr<THTMLEditCtl> e;
  // Kind 1: plain text written in the rich-text control.
  if (Kind == 1) return std::make_unique<TPlainRTFEditCtl>(Host, Parent);
  if (Kind == 2) e = std::make_unique<THTMLPlainEditCtl>(Host, Parent);
  else if (Kind == 3) e = std::make_unique<THTMLEditCtl>(Host, Parent);
  else return nullptr;
  // A followed link opens as the desktop opens addresses.
  e->OnFollowLink = [](const std::u16string &Target) { GetAppHooker()->OpenURL(Target); };
  // The window tells the title of the HTML and which pictures already are
  // attachments of the message.
  if (auto *w = dynamic_cast<TMsgEditor *>(Host)) {
    // The callbacks hold the window as a plain pointer. This guard turns null when the window is
    // destroyed, so each of them has to test it before using w.
    QPointer<QObject> alive(static_cast<TBasicForm *>(w));
    e->OnSubject = [w, alive] { return alive ? w->Header().GetField(u"Subject") : std::u16string(); };
    e->OnAttachedContentIds = [w, alive] {
      std::vector<std::u16string> ids;
      if (!alive) return ids;
      for (const auto &a : w->Attachments())
        if (a) {
          const std::u16string id = a->GetCID();
          if (!id.empty()) ids.push_back(id);
        }
      return ids;
    };
    // A "cid:" picture of the loaded HTML is the window's part of that
    // content identifier (a stored draft's or a forwarded message's).
    e->CurGie = [w, alive](const QString &Src, std::string &Bytes, std::u16string &Name) {
      if (!alive || !Src.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive)) return false;
      // Drops the four characters of the prefix: "cid:pic1" looks for an attachment whose
      // identifier is exactly "pic1".
      const std::u16string id = Src.mid(4).toStdU16String();
      for (const auto &a : w->Attachments())
        if (a && a->GetCID() == id) {
          std::unique_ptr<TMemoryStream> data = a->GetMemStream();
          if (!data) return false;
          Bytes = data->DataString();
          Name = a->GetFileNameW();
          return true;
        }
      return false;
    };
  }
  return e;
}
