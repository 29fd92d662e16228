/*
 * Keeps numbered tables of text and paragraph styles beside a QTextDocument and ties the two
 * together by a style number stored in the formats. The Add methods put content in at a cursor,
 * with text and paragraph formats built from the tables. Entry 0 of both tables must exist, since
 * bad numbers fall back to it; Clear creates it and the constructor calls Clear. Text that got its
 * look some other way is matched to the table by Normalise and Renumber. The list functions at the
 * end keep a custom start number in the list format and work out the marker text from it.
 */
#include "composer/ui/rich_text_doc.h"

#include <algorithm>

#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QTextTable>

namespace {

// Colours are 0xRRGGBB: 0xFF8000 becomes 255, 128, 0. FromQColor is the inverse and drops the
// alpha value.
QColor ToQColor(int Rgb) { return QColor((Rgb >> 16) & 0xFF, (Rgb >> 8) & 0xFF, Rgb & 0xFF); }
int FromQColor(const QColor &C) { return (C.red() << 16) | (C.green() << 8) | C.blue(); }

// The apostrophe, hyphen and underscore only carry a word on; EnumWords neither starts nor ends a
// word with them.
bool IsWordChar(QChar C) { return C.isLetterOrNumber() || C == u'\'' || C == u'-' || C == u'_'; }

}  // namespace

// Standard is not compared, so a look found in the text can reuse a standard entry. CharFormat
// checks its cache with this too: a field that affects the format but is not compared here would
// bring back an outdated format.
bool TRVTextStyle::SameLook(const TRVTextStyle &O) const {
  return FontName == O.FontName && Size == O.Size && Color == O.Color && BackColor == O.BackColor &&
         Bold == O.Bold && Italic == O.Italic && Underline == O.Underline && VShift == O.VShift && Link == O.Link &&
         NextParaStyle == O.NextParaStyle;
}

QVariant TRVDocument::loadResource(int, const QUrl &) {
  // Registered pictures are answered from the document's cache before this
  // is asked; a name that is not one never reaches a file or the network.
  return {};
}

// Clear empties the document passed in, so any content it had is lost.
TRichTextDoc::TRichTextDoc(QTextDocument *Doc) : fDoc(Doc) { Clear(); }

// New styles go on the end, so numbers already stored in the document keep their meaning until
// Clear cuts the table down.
int TRichTextDoc::FindOrAddTextStyle(TRVTextStyle S) {
  for (std::size_t i = 0; i < TextStyles.size(); ++i)
    if (TextStyles[i].SameLook(S)) return static_cast<int>(i);
  S.Standard = false;
  TextStyles.push_back(S);
  return static_cast<int>(TextStyles.size() - 1);
}

int TRichTextDoc::FindOrAddParaStyle(TRVParaStyle S) {
  for (std::size_t i = 0; i < ParaStyles.size(); ++i)
    if (ParaStyles[i].SameLook(S)) return static_cast<int>(i);
  S.Standard = false;
  ParaStyles.push_back(S);
  return static_cast<int>(ParaStyles.size() - 1);
}

// Each cached format is kept with the style it was built from, so changing a table entry's look
// makes the comparison fail and the format is rebuilt. The link target goes only onto the returned
// copy; in the cache it would spread to other text of the same style.
QTextCharFormat TRichTextDoc::CharFormat(int Style, const QString &Target) const {
  if (Style < 0 || Style >= static_cast<int>(TextStyles.size())) Style = 0;
  const TRVTextStyle &s = TextStyles[static_cast<std::size_t>(Style)];
  const auto at = static_cast<std::size_t>(Style);
  if (at < fCharFormats.size() && fCharFormats[at].first.SameLook(s)) {
    QTextCharFormat f = fCharFormats[at].second;
    if (!Target.isEmpty()) {
      f.setAnchor(true);
      f.setAnchorHref(Target);
    }
    return f;
  }
  QTextCharFormat f;
  f.setFontFamilies({s.FontName});
  f.setFontPointSize(s.Size);
  f.setForeground(ToQColor(s.Color));
  if (s.BackColor >= 0) f.setBackground(ToQColor(s.BackColor));
  f.setFontWeight(s.Bold ? QFont::Bold : QFont::Normal);
  f.setFontItalic(s.Italic);
  f.setFontUnderline(s.Underline);
  // Only the sign of VShift reaches the format. StyleFromFormat reads it back as -50 or 50, so a
  // shift of 20 returns as 50.
  if (s.VShift < 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
  if (s.VShift > 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  f.setProperty(kRVStyleNoProperty, Style);
  if (fCharFormats.size() <= at) fCharFormats.resize(at + 1);
  fCharFormats[at] = {s, f};
  if (!Target.isEmpty()) {
    f.setAnchor(true);
    f.setAnchorHref(Target);
  }
  return f;
}

QTextBlockFormat TRichTextDoc::BlockFormat(int ParaStyle) const {
  if (ParaStyle < 0 || ParaStyle >= static_cast<int>(ParaStyles.size())) ParaStyle = 0;
  const TRVParaStyle &p = ParaStyles[static_cast<std::size_t>(ParaStyle)];
  const auto at = static_cast<std::size_t>(ParaStyle);
  if (at < fBlockFormats.size() && fBlockFormats[at].first.SameLook(p)) return fBlockFormats[at].second;
  QTextBlockFormat f;
  static const Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter, Qt::AlignJustify};
  // The mask keeps the index within the four entries: an Align of 5 gives 1, right aligned.
  f.setAlignment(kAlign[p.Align & 3]);
  f.setLeftMargin(p.LeftIndent);
  f.setProperty(kRVStyleNoProperty, ParaStyle);
  if (fBlockFormats.size() <= at) fBlockFormats.resize(at + 1);
  fBlockFormats[at] = {p, f};
  return f;
}

// Text without a number counts as style 0.
int TRichTextDoc::StyleOf(const QTextCharFormat &F) {
  return F.hasProperty(kRVStyleNoProperty) ? F.intProperty(kRVStyleNoProperty) : 0;
}

QString TRichTextDoc::LinkOf(const QTextCharFormat &F) { return F.isAnchor() ? F.anchorHref() : QString(); }

// Starts from style 0, so the table must not be empty. Font name, size and text colour keep that
// style's values where the format has none. Background, bold, italic, underline, shift and link
// are always taken from the format, so an unset one means off even if style 0 has it on.
TRVTextStyle TRichTextDoc::StyleFromFormat(const QTextCharFormat &F) const {
  TRVTextStyle s = TextStyles.front();
  const QStringList fam = F.fontFamilies().toStringList();
  if (!fam.isEmpty() && !fam.front().isEmpty()) s.FontName = fam.front();
  // Sizes are whole points in the table: 10.5 becomes 11.
  if (F.hasProperty(QTextFormat::FontPointSize) && F.fontPointSize() > 0) s.Size = qRound(F.fontPointSize());
  if (F.hasProperty(QTextFormat::ForegroundBrush) && F.foreground().style() != Qt::NoBrush)
    s.Color = FromQColor(F.foreground().color());
  s.BackColor = F.hasProperty(QTextFormat::BackgroundBrush) && F.background().style() != Qt::NoBrush
                    ? FromQColor(F.background().color())
                    : -1;
  s.Bold = F.fontWeight() >= QFont::Bold;
  s.Italic = F.fontItalic();
  s.Underline = F.fontUnderline();
  s.VShift = F.verticalAlignment() == QTextCharFormat::AlignSubScript     ? -50
             : F.verticalAlignment() == QTextCharFormat::AlignSuperScript ? 50
                                                                          : 0;
  // AddText also sets the anchor flag for mere anchor names, so only a non-empty address makes a
  // link.
  s.Link = F.isAnchor() && !F.anchorHref().isEmpty();
  return s;
}

void TRichTextDoc::AddText(QTextCursor &C, const QString &Text, int Style, const QString &Target) {
  QTextCharFormat f = CharFormat(Style, Target);
  // Waiting anchor names go onto this one run and are then forgotten, so later text doesn't repeat
  // them.
  if (!fPendingAnchors.isEmpty()) {
    f.setAnchor(true);
    f.setAnchorNames(fPendingAnchors);
    fPendingAnchors.clear();
  }
  C.insertText(Text, f);
}

// The format applies to the new paragraph, not to the one the cursor leaves.
void TRichTextDoc::AddParagraph(QTextCursor &C, int ParaStyle) { C.insertBlock(BlockFormat(ParaStyle)); }

// U+2028 breaks the line inside the same block, so paragraph format and list item carry on.
void TRichTextDoc::AddLineBreak(QTextCursor &C) { C.insertText(QString(QChar(0x2028))); }

void TRichTextDoc::AddPicture(QTextCursor &C, const QString &Name, const QImage &Image, int W, int H,
                              const QString &Target) {
  // The image format holds only the name, so the picture has to be registered under it;
  // loadResource supplies nothing. Adding another image under the same name replaces the first.
  fDoc->addResource(QTextDocument::ImageResource, QUrl(Name), Image);
  QTextImageFormat f;
  f.setName(Name);
  if (W > 0) f.setWidth(W);
  if (H > 0) f.setHeight(H);
  if (!Target.isEmpty()) {
    f.setAnchor(true);
    f.setAnchorHref(Target);
  }
  C.insertImage(f);
}

// Returns null and inserts nothing when either count is not positive. Otherwise the cursor ends up
// in the first cell, ready for its content.
QTextTable *TRichTextDoc::AddTable(QTextCursor &C, int Rows, int Cols) {
  if (Rows <= 0 || Cols <= 0) return nullptr;
  QTextTableFormat f;
  f.setBorder(0);
  f.setCellPadding(1);
  f.setCellSpacing(2);
  return C.insertTable(Rows, Cols, f);
}

void TRichTextDoc::Clear() {
  fDoc->clear();
  // Copied first because the assign overwrites the table. The look of text style 0 thus survives a
  // clear, while paragraph style 0 returns to its defaults.
  const TRVTextStyle first = TextStyles.empty() ? TRVTextStyle{} : TextStyles.front();
  TextStyles.assign(1, first);
  TextStyles.front().Standard = true;
  ParaStyles.assign(1, TRVParaStyle{});
  fPendingAnchors.clear();
  Background = 0xFFFFFF;
  BackgroundPicture.clear();
  BackgroundTiled = false;
  QTextCursor c(fDoc);
  // An empty document has no text to carry a format, so the block and the cursor get style 0. This
  // must follow the refill of the tables, which CharFormat reads.
  c.setBlockCharFormat(CharFormat(0));
  c.setCharFormat(CharFormat(0));
}

namespace {

struct TRun {
  int Pos, Len, Style;
};

// Merges only the style number, leaving the rest of each format as it is. The single edit block
// makes all runs one undo step.
void ApplyRuns(QTextDocument *Doc, const std::vector<TRun> &Runs) {
  if (Runs.empty()) return;
  QTextCursor c(Doc);
  c.beginEditBlock();
  for (const TRun &r : Runs) {
    QTextCharFormat m;
    m.setProperty(kRVStyleNoProperty, r.Style);
    c.setPosition(r.Pos);
    c.setPosition(r.Pos + r.Len, QTextCursor::KeepAnchor);
    c.mergeCharFormat(m);
  }
  c.endEditBlock();
}

}  // namespace

// Gives a number to text that has none and leaves numbered text and pictures alone. Runs are
// gathered first and applied afterwards, because changing formats during the walk could split or
// join the fragments being iterated.
void TRichTextDoc::Normalise() {
  std::vector<TRun> runs;
  for (QTextBlock b = fDoc->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment fr = it.fragment();
      const QTextCharFormat f = fr.charFormat();
      if (f.hasProperty(kRVStyleNoProperty) || f.isImageFormat()) continue;
      runs.push_back({fr.position(), fr.length(), FindOrAddTextStyle(StyleFromFormat(f))});
    }
  ApplyRuns(fDoc, runs);
}

// Reads the look afresh even where a number exists, for text whose format no longer fits its
// number. To is exclusive, and fragments are cut to the range: with From 5 and To 12, a fragment
// at 3 of length 5 yields the run at 5 of length 3.
void TRichTextDoc::Renumber(int From, int To) {
  std::vector<TRun> runs;
  for (QTextBlock b = fDoc->findBlock(From); b.isValid() && b.position() <= To; b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment fr = it.fragment();
      if (fr.position() + fr.length() <= From || fr.position() >= To || fr.charFormat().isImageFormat()) continue;
      const int a = std::max(From, fr.position()), e = std::min(To, fr.position() + fr.length());
      runs.push_back({a, e - a, FindOrAddTextStyle(StyleFromFormat(fr.charFormat()))});
    }
  ApplyRuns(fDoc, runs);
}

// Pos is a position in the whole document, and Fn ends the walk by returning false.
void TRichTextDoc::EnumWords(const std::function<bool(const QString &Word, int Pos)> &Fn) const {
  for (QTextBlock b = fDoc->begin(); b.isValid(); b = b.next()) {
    const QString t = b.text();
    int i = 0;
    while (i < t.size()) {
      if (!t[i].isLetterOrNumber()) {
        ++i;
        continue;
      }
      // Takes the longest run of word characters, then trims marks from its end: "don't-" is
      // reported as "don't". At least the first character remains, so i always moves on.
      int j = i;
      while (j < t.size() && IsWordChar(t[j])) ++j;
      while (j > i + 1 && !t[j - 1].isLetterOrNumber()) --j;
      if (!Fn(t.mid(i, j - i), b.position() + i)) return;
      i = j;
    }
  }
}

namespace {

// Qt's list styles are negative: bullets are -1 to -3, decimal is -4, and letters and Roman
// numerals lie below. Undefined is 0 and so not numbered.
bool IsNumbered(QTextListFormat::Style S) { return S <= QTextListFormat::ListDecimal; }

// A positive number in letters: 1 a, 26 z, 27 aa.
QString Letters(int N, char First) {
  QString r;
  while (N > 0) {
    // Letters have no zero, hence the step down before each division: 28 gives 27, so "b" with 1
    // left, then "a", making "ab".
    --N;
    r.prepend(QChar(First + N % 26));
    N /= 26;
  }
  return r;
}

QString Roman(int N, bool Upper) {
  static const std::pair<int, const char *> kDigits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                         {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                         {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"}, {1, "i"}};
  if (N <= 0 || N >= 5000) return QString::number(N);
  QString r;
  // Works because values fall and pairs such as "cm" have their own entry: 1994 takes m, cm, xc,
  // iv.
  for (const auto &[v, d] : kDigits)
    while (N >= v) {
      r += QLatin1String(d);
      N -= v;
    }
  return Upper ? r.toUpper() : r;
}

}  // namespace

// Gives the real style of a list that SetListNumbering marked undefined. Code that reads F.style()
// directly would miss it.
QTextListFormat::Style ListStyleOf(const QTextListFormat &F) {
  if (F.style() == QTextListFormat::ListStyleUndefined && F.hasProperty(kListStyleProperty))
    return static_cast<QTextListFormat::Style>(F.intProperty(kListStyleProperty));
  return F.style();
}

int ListStartOf(const QTextListFormat &F) {
  return IsNumbered(ListStyleOf(F)) && F.hasProperty(kListStartProperty) ? F.intProperty(kListStartProperty) : 1;
}

// A start other than 1 is kept in own properties, and the style is set to undefined so that Qt
// draws no marker next to the one from OwnListMarker. Clearing both properties first keeps an
// earlier start from surviving a change of style.
void SetListNumbering(QTextListFormat &F, QTextListFormat::Style Style, int Start) {
  F.clearProperty(kListStyleProperty);
  F.clearProperty(kListStartProperty);
  F.setStyle(Style);
  if (!IsNumbered(Style) || Start == 1) return;
  F.setProperty(kListStartProperty, Start);
  F.setProperty(kListStyleProperty, static_cast<int>(Style));
  F.setStyle(QTextListFormat::ListStyleUndefined);
}

// Empty for blocks outside a list and for lists whose markers are left to Qt. With start 3 and
// lower-case letters, the second item has number 3 + 1 = 4 and gets "d.".
QString OwnListMarker(const QTextBlock &B) {
  const QTextList *l = B.textList();
  if (!l || l->format().style() != QTextListFormat::ListStyleUndefined || !l->format().hasProperty(kListStyleProperty))
    return {};
  const QTextListFormat f = l->format();
  const int n = ListStartOf(f) + l->itemNumber(B);
  QString num;
  switch (ListStyleOf(f)) {
    // Letters returns an empty string for zero or below, so such numbers are shown as digits.
    case QTextListFormat::ListLowerAlpha: num = n > 0 ? Letters(n, 'a') : QString::number(n); break;
    case QTextListFormat::ListUpperAlpha: num = n > 0 ? Letters(n, 'A') : QString::number(n); break;
    case QTextListFormat::ListLowerRoman: num = Roman(n, false); break;
    case QTextListFormat::ListUpperRoman: num = Roman(n, true); break;
    default: num = QString::number(n);
  }
  const QString prefix = f.hasProperty(QTextFormat::ListNumberPrefix) ? f.numberPrefix() : QString();
  // The full stop is used only when no suffix was set; a suffix set to empty stays empty.
  const QString suffix = f.hasProperty(QTextFormat::ListNumberSuffix) ? f.numberSuffix() : QStringLiteral(".");
  return prefix + num + suffix;
}
