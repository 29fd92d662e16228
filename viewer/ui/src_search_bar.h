#pragma once
// The search bar of the message source window: a text box with the case
// option and the two directions, hidden until a search starts, over the
// editor's own search (its hits stay marked while the user steps through them).

#include <QWidget>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class TDizezAdW;

class TSrcSearchBar : public QWidget {
public:
  TSrcSearchBar(TDizezAdW &Editor, QWidget *Parent);

  // Shows the bar, with Text in its box when Text is not empty, and gives the
  // box the focus.
  void Open(const std::u16string &Text);
  // Searches the box's text from the caret, forward or backward, wrapping at
  // the ends; a new text or case option starts a new search. False (and the
  // bar says so) when there is no hit; an empty box only opens the bar.
  bool Find(bool Backwards);
  // Hides the bar and gives the editor the focus back.
  void CloseBar();

  std::u16string SearchText() const;
  bool SearchCase() const;
  QLineEdit *TextBox() const { return eText; }
  QCheckBox *CaseBox() const { return cbCase; }
  QLabel *Status() const { return lStatus; }
  // The editor's widget, which gets the focus back when the bar closes.
  QWidget *EditorWidget = nullptr;

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  TDizezAdW &fEditor;
  QLineEdit *eText;
  QCheckBox *cbCase;
  QLabel *lStatus;
  std::u16string fLastText;
  bool fLastCase = false;
};
