#pragma once
// The rich-text document of the HTML editors: a facade over QTextDocument
// with a style sheet of text and paragraph styles (found before they are
// added, style 0 the standard one, each character format carrying its
// style number), items added at a cursor (text runs tagged with their link
// target, named pictures, tables, lists, line breaks, checkpoints), undo
// groups, normalisation and a word enumerator. The document never reads a
// file or the network: pictures it shows are the ones registered with it.

#include <QImage>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextListFormat>
#include <functional>
#include <utility>
#include <vector>

class QTextTable;

// A text style of the style sheet. Colours are 0xRRGGBB; BackColor -1 is transparent.
struct TRVTextStyle {
  QString FontName = QStringLiteral("Arial");
  int Size = 10;  // points
  int Color = 0x000000;
  int BackColor = -1;
  bool Bold = false, Italic = false, Underline = false;
  int VShift = 0;  // percent of the font height: -50 subscript, +50 superscript
  bool Link = false;
  int NextParaStyle = -1;
  bool Standard = true;
  // Equal in every property but Standard.
  bool SameLook(const TRVTextStyle &O) const;
};

// A paragraph style: alignment 0 left, 1 right, 2 centre, 3 justify.
struct TRVParaStyle {
  int Align = 0;
  int LeftIndent = 0;
  bool Standard = true;
  bool SameLook(const TRVParaStyle &O) const { return Align == O.Align && LeftIndent == O.LeftIndent; }
};

// The document that backs the editor widget: anything not registered as a
// picture of the document loads as nothing.
class TRVDocument : public QTextDocument {
public:
  using QTextDocument::QTextDocument;

protected:
  QVariant loadResource(int Type, const QUrl &Name) override;
};

class TRichTextDoc {
public:
  explicit TRichTextDoc(QTextDocument *Doc);
  QTextDocument *Document() const { return fDoc; }

  std::vector<TRVTextStyle> TextStyles;
  std::vector<TRVParaStyle> ParaStyles;
  // The index of an equal style, the style appended as non-standard when there is none.
  int FindOrAddTextStyle(TRVTextStyle S);
  int FindOrAddParaStyle(TRVParaStyle S);
  // The character format of a style, linking to Target when not empty.
  QTextCharFormat CharFormat(int Style, const QString &Target = {}) const;
  QTextBlockFormat BlockFormat(int ParaStyle) const;
  // The style number a format carries (0 when none) and its link target.
  static int StyleOf(const QTextCharFormat &F);
  static QString LinkOf(const QTextCharFormat &F);
  // The look of a format as a text style (for formats the user changed).
  TRVTextStyle StyleFromFormat(const QTextCharFormat &F) const;

  // Items at the cursor.
  void AddText(QTextCursor &C, const QString &Text, int Style, const QString &Target = {});
  void AddParagraph(QTextCursor &C, int ParaStyle = 0);
  void AddLineBreak(QTextCursor &C);
  // A picture registered under Name; W and H 0 keep the picture's size.
  void AddPicture(QTextCursor &C, const QString &Name, const QImage &Image, int W = 0, int H = 0,
                  const QString &Target = {});
  // A named checkpoint: an anchor on the next text added.
  void AddCheckpoint(const QString &Name) { fPendingAnchors << Name; }
  QTextTable *AddTable(QTextCursor &C, int Rows, int Cols);
  void BeginUndoGroup(QTextCursor &C) { C.beginEditBlock(); }
  void EndUndoGroup(QTextCursor &C) { C.endEditBlock(); }

  // Empties the document and the style sheet down to style 0.
  void Clear();
  // Gives every run without a style number (one the user formatted) the
  // number of its look, adding the style when the sheet has none equal.
  void Normalise();
  // Gives every run between two positions the style number of its look.
  void Renumber(int From, int To);
  // Calls Fn with each word and its document position until it answers false.
  void EnumWords(const std::function<bool(const QString &Word, int Pos)> &Fn) const;

  // The page background (0xRRGGBB) and its picture.
  int Background = 0xFFFFFF;
  QString BackgroundPicture;
  bool BackgroundTiled = false;

private:
  QTextDocument *fDoc;
  QStringList fPendingAnchors;
  // The character format last built for each style, with the style it was
  // built from: a load asks for a few styles thousands of times.
  mutable std::vector<std::pair<TRVTextStyle, QTextCharFormat>> fCharFormats;
  // The same for the block formats of the paragraph styles.
  mutable std::vector<std::pair<TRVParaStyle, QTextBlockFormat>> fBlockFormats;
};

// The character format property that holds the style number.
inline constexpr int kRVStyleNoProperty = QTextFormat::UserProperty + 1;
// The first number of a numbered list (the HTML "start" value) in its list
// format, under the property that Qt 6.6 and later number a list from.
inline constexpr int kListStartProperty = 0x3004;
// The numbering style of a list that does not count from 1: this Qt's
// document layout counts every list from 1, so such a list has no style of
// its own there (the layout draws no marker) and the editor draws its numbers.
inline constexpr int kListStyleProperty = QTextFormat::UserProperty + 2;

// The numbering style of a list, the kept one for a list the editor numbers.
QTextListFormat::Style ListStyleOf(const QTextListFormat &F);
// The first number of a numbered list, 1 when it keeps none.
int ListStartOf(const QTextListFormat &F);
// Sets a list's style and, for a numbered style, its first number.
void SetListNumbering(QTextListFormat &F, QTextListFormat::Style Style, int Start);
// The number the editor draws before a paragraph of a list that does not
// count from 1 ("5." in a list from 5, "e." in one of letters); empty for
// every other paragraph.
QString OwnListMarker(const QTextBlock &B);
