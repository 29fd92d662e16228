#pragma once
// The plain-text editor the template edit frame writes in, reached through a
// factory hook: the "txt" editor driver sits above the template editors, so
// the program fills the hook at start-up. Unfilled (the frame's own tests),
// the frame uses a plain-text edit of its own (MakeTplPlainTextEdit).
// Positions are offsets into Text(), whose lines end in "\n".

#include <QPoint>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QMenu;
class QWidget;

class TTplTxtEditor {
public:
  virtual ~TTplTxtEditor() = default;
  // The control, made inside the parent the factory was given.
  virtual QWidget *Widget() = 0;
  virtual std::u16string Text() = 0;
  // Loads a text (not a change: the modified flag is cleared).
  virtual void SetText(const std::u16string &Text) = 0;
  // Types Text at the caret, over the selection.
  virtual void InsertText(const std::u16string &Text) = 0;
  virtual bool Modified() = 0;
  virtual void SetModified(bool V) = 0;
  virtual bool CanUndo() = 0;
  virtual bool CanRedo() = 0;
  virtual bool HasSelection() = 0;
  // An edit command by name: Undo, Redo, Cut, Copy, Paste, Delete, SelectAll.
  virtual void Command(const std::u16string &Name) = 0;
  virtual void SetWordWrap(bool On) = 0;
  // The caret; Select selects Start..End with the caret at End.
  virtual int CaretPos() = 0;
  virtual void Select(int Start, int End) = 0;
  // Live spelling in the languages (hunspell codes, "en_US"); off or no
  // language: nothing is marked.
  virtual void SetLiveSpelling(bool On, const std::vector<std::u16string> &Langs) = 0;
  // The words live spelling marks now (a check on a spell thread adds its
  // marks when its answers arrive).
  virtual std::vector<std::u16string> MarkedWords() = 0;

  // The text changed; the selection changed.
  std::function<void()> OnChange, OnSelectionChange;
  // A context menu for the text position under the mouse: the menu to show
  // (the control pops it up), nullptr for none.
  std::function<QMenu *(int Pos)> OnPopup;
};

using TTplTxtEditorFactory = std::function<std::unique_ptr<TTplTxtEditor>(QWidget *Parent)>;
void SetTplTxtEditorFactory(TTplTxtEditorFactory Factory);
const TTplTxtEditorFactory &TplTxtEditorFactory();
// The frame's own plain-text editor, used when the hook is unfilled.
std::unique_ptr<TTplTxtEditor> MakeTplPlainTextEdit(QWidget *Parent);

// The words of a template text that spelling looks at, as [start, end)
// offsets: letters with inner apostrophes; a word right after "%" is a
// macro name and left out.
std::vector<std::pair<int, int>> TplSpellWordRanges(const std::u16string &Text);

class QSyntaxHighlighter;
class QTextDocument;
// Live spelling over a Qt text document (the frame's own editors): marks the
// words of TplSpellWordRanges that TplSpeller rejects in *Langs.
QSyntaxHighlighter *NewTplSpellHighlighter(QTextDocument *Doc, const std::vector<std::u16string> *Langs);
