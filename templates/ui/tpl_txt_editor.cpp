/*
 * Implements the template frame's own plain-text editor over QPlainTextEdit, with live spelling
 * drawn as red wavy underlines. Edits and selection changes reach the owner through the callbacks
 * of TTplTxtEditor. For spelling, the highlighter takes each block of text, finds its words with
 * WordRanges, asks TplSpeller about them and marks those that are rejected. The file also keeps
 * the factory hook through which another editor can be supplied.
 */
#include "templates/ui/tpl_txt_editor.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include "templates/ui/tpl_spelling.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// A function-local static is built at first use, so the hook can be set during start-up whatever
// the order of static objects. It is empty until someone sets it.
TTplTxtEditorFactory &TxtEditorFactory() {
  static TTplTxtEditorFactory f;
  return f;
}

// Letters of any script, with apostrophes only between letters: "doesn't" is one word, while the
// quotes around 'word' stay outside. Digits and underscores end a word.
const QRegularExpression &WordPattern() {
  static const QRegularExpression R(QStringLiteral("[\\p{L}]+(?:'[\\p{L}]+)*"));
  return R;
}

std::vector<std::pair<int, int>> WordRanges(const QString &Text) {
  std::vector<std::pair<int, int>> Out;
  for (auto It = WordPattern().globalMatch(Text); It.hasNext();) {
    const QRegularExpressionMatch M = It.next();
    const auto Start = M.capturedStart();
    // In "%TO text" the match "TO" follows "%" and is skipped, which leaves only the range 4 to 8.
    // The Start > 0 test keeps the look back inside the text.
    if (Start > 0 && Text[Start - 1] == QLatin1Char('%')) continue;
    Out.emplace_back(static_cast<int>(Start), static_cast<int>(M.capturedEnd()));
  }
  return Out;
}

// Keeps a pointer to the language list, not a copy, so the list has to outlive the highlighter.
class TSpellHighlighter : public QSyntaxHighlighter {
public:
  TSpellHighlighter(QTextDocument *Doc, const std::vector<std::u16string> *Langs)
      : QSyntaxHighlighter(Doc), fLangs(Langs) {}

protected:
  void highlightBlock(const QString &Text) override {
    if (fLangs->empty()) return;
    QTextCharFormat F;
    F.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    F.setUnderlineColor(Qt::red);
    // Text is a single block, so the ranges count from the block's start, as setFormat expects.
    for (const auto &[Start, End] : WordRanges(Text))
      if (!TplSpeller().Check(Text.mid(Start, End - Start).toStdU16String(), *fLangs))
        setFormat(Start, End - Start, F);
  }

private:
  const std::vector<std::u16string> *fLangs;
};

// The frame's own plain-text editor over a QPlainTextEdit.
class TTplPlainTextEdit : public TTplTxtEditor {
public:
  explicit TTplPlainTextEdit(QWidget *Parent) : fEdit(new QPlainTextEdit(Parent)) {
    fEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    // The callbacks are looked at when a signal arrives, so the owner may set them after
    // construction. The position is in the viewport's coordinates, and so the viewport maps it to
    // the screen.
    QObject::connect(fEdit, &QWidget::customContextMenuRequested, fEdit, [this](const QPoint &P) {
      QMenu *M = OnPopup ? OnPopup(fEdit->cursorForPosition(P).position()) : nullptr;
      if (M) M->popup(fEdit->viewport()->mapToGlobal(P));
    });
    QObject::connect(fEdit->document(), &QTextDocument::contentsChanged, fEdit, [this] {
      if (OnChange) OnChange();
    });
    QObject::connect(fEdit, &QPlainTextEdit::selectionChanged, fEdit, [this] {
      if (OnSelectionChange) OnSelectionChange();
    });
  }
  ~TTplPlainTextEdit() override {
    // The highlighter is a child of the document, which goes with the edit, so it has to be
    // deleted first. The signals are cut before the edit is deleted because their lambdas use this
    // object.
    delete fHighlighter;
    fEdit->disconnect();
    fEdit->document()->disconnect();
    delete fEdit;
  }
  QWidget *Widget() override { return fEdit; }
  std::u16string Text() override { return fEdit->toPlainText().toStdU16String(); }
  void SetText(const std::u16string &Text) override {
    // Replacing the text emits contentsChanged, so OnChange runs on a load too, before the
    // modified flag is cleared below.
    fEdit->setPlainText(Q(Text));
    fEdit->document()->setModified(false);
  }
  void InsertText(const std::u16string &Text) override { fEdit->insertPlainText(Q(Text)); }
  bool Modified() override { return fEdit->document()->isModified(); }
  void SetModified(bool V) override { fEdit->document()->setModified(V); }
  bool CanUndo() override { return fEdit->document()->isUndoAvailable(); }
  bool CanRedo() override { return fEdit->document()->isRedoAvailable(); }
  bool HasSelection() override { return fEdit->textCursor().hasSelection(); }
  void Command(const std::u16string &Name) override {
    // Names are compared exactly, and an unknown one does nothing. Delete removes only a
    // selection; without one the text stays as it is.
    if (Name == u"Undo") fEdit->undo();
    else if (Name == u"Redo") fEdit->redo();
    else if (Name == u"Cut") fEdit->cut();
    else if (Name == u"Copy") fEdit->copy();
    else if (Name == u"Paste") fEdit->paste();
    else if (Name == u"SelectAll") fEdit->selectAll();
    else if (Name == u"Delete") fEdit->textCursor().removeSelectedText();
  }
  void SetWordWrap(bool On) override {
    fEdit->setLineWrapMode(On ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  }
  int CaretPos() override { return fEdit->textCursor().position(); }
  void Select(int Start, int End) override {
    QTextCursor C(fEdit->document());
    // The first call moves both anchor and caret to Start, the second only the caret. An End
    // before Start therefore selects backwards.
    C.setPosition(Start);
    C.setPosition(End, QTextCursor::KeepAnchor);
    fEdit->setTextCursor(C);
  }
  void SetLiveSpelling(bool On, const std::vector<std::u16string> &Langs) override {
    // The copy in fLangs is what the highlighter points to. The old highlighter is deleted before
    // a new one is made, so two never mark the same document.
    fLangs = Langs;
    delete fHighlighter;
    fHighlighter = On ? new TSpellHighlighter(fEdit->document(), &fLangs) : nullptr;
  }
  std::vector<std::u16string> MarkedWords() override {
    std::vector<std::u16string> Out;
    for (QTextBlock B = fEdit->document()->begin(); B.isValid(); B = B.next())
      for (const QTextLayout::FormatRange &R : B.layout()->formats())
        if (R.format.underlineStyle() == QTextCharFormat::WaveUnderline)
          Out.push_back(B.text().mid(R.start, R.length).toStdU16String());
    return Out;
  }

private:
  QPlainTextEdit *fEdit;
  QSyntaxHighlighter *fHighlighter = nullptr;
  std::vector<std::u16string> fLangs;
};

}  // namespace

// An empty factory clears the hook again.
void SetTplTxtEditorFactory(TTplTxtEditorFactory Factory) { TxtEditorFactory() = std::move(Factory); }
const TTplTxtEditorFactory &TplTxtEditorFactory() { return TxtEditorFactory(); }

std::unique_ptr<TTplTxtEditor> MakeTplPlainTextEdit(QWidget *Parent) {
  return std::make_unique<TTplPlainTextEdit>(Parent);
}

// Offsets count UTF-16 units over the whole text. A line break is no letter, so words never run
// across lines and the words match those found block by block.
std::vector<std::pair<int, int>> TplSpellWordRanges(const std::u16string &Text) { return WordRanges(Q(Text)); }

// The document owns the result as its parent; Langs stays with the caller and must live as long.
QSyntaxHighlighter *NewTplSpellHighlighter(QTextDocument *Doc, const std::vector<std::u16string> *Langs) {
  return new TSpellHighlighter(Doc, Langs);
}
