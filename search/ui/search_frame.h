#pragma once
// The find bar of the windows that show plain text: a text box with the
// texts searched before, the first, previous, next and last buttons, the
// close button and the case, regular-expression, whole-words and show-all
// options, over the editor control's own search. It searches 500 ms after
// the last key and turns the box red while the text occurs nowhere.

#include <QWidget>

#include <functional>
#include <string>

#include "texteditor/text_caret.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;
class TDizezAdW;
class TUser;

// The bar's own option bits, as the search runs them.
namespace sfopt {
constexpr unsigned ShowAll = 2, WholeWords = 4, CaseSensitive = 8, RegExp = 16, Backwards = 64;
}
// The directions of the navigation buttons.
enum TSearchFrameDirection { sfdForward, sfdBackward, sfdFirst, sfdLast };

// The editor's options for the bar's option bits, and its direction for a button's.
TMESearchOptions SearchFrameEditorOptions(unsigned BarOptions);
TMESearchOptions SearchFrameEditorDirection(TSearchFrameDirection Direction);

class TSearchFrame : public QWidget {
public:
  explicit TSearchFrame(QWidget *Parent = nullptr);

  // Binds the bar to the editor it searches; EditorWidget gets the focus back when the bar closes.
  void Setup(TDizezAdW &Editor, QWidget *EditorWidget = nullptr);
  // The account whose input history "SearchText" keeps the texts found (none: no history).
  void SetUser(TUser *U);

  // Searches the box's text from the caret (backwards with Back); an empty
  // text searches nothing. Colours the box and answers whether it found.
  bool PerformTextSearch(bool Back);
  // A navigation button: the next match in the direction, or a fresh search
  // when the editor has none or the text or options changed since.
  bool SearchNextCombo(TSearchFrameDirection Direction);
  // Shows or hides the bar; hiding clears the editor's marks. With
  // SelectControls, showing focuses the box and hiding after a success keeps
  // the text in the history.
  void SetSearchVisibleEx(bool V, bool SelectControls);
  std::u16string Text() const;
  // Whether the box shows the colours of a text that occurs nowhere.
  bool NotFoundShown() const { return fNotFound; }

  QComboBox *eSearchComboBox = nullptr;
  QToolButton *bSearchClose = nullptr, *bSearchFirst = nullptr, *bSearchPrev = nullptr, *bSearchNext = nullptr,
              *bSearchLast = nullptr;
  QCheckBox *cbSearchCase = nullptr, *cbSearchRegEx = nullptr, *cbWholeWords = nullptr, *cbSearchShowAll = nullptr;
  // The text of the last failed search ("Search string ... not found").
  QLabel *lStatus = nullptr;

  // Runs Fire once typing has paused for 500 ms, each call starting the wait
  // again (a single-shot timer; tests put their own clock in).
  std::function<void(std::function<void()> Fire)> RestartTypingTimer;

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  unsigned BarOptions(bool Back) const;
  void SetSearchColor(bool Found);
  void KeepInHistory();

  TDizezAdW *fEditor = nullptr;
  QWidget *fEditorWidget = nullptr;
  TUser *fUser = nullptr;
  bool fSearchColorChange = false;
  bool fLastSearchOK = false;
  bool fNotFound = false;
  std::u16string fLastText;
  unsigned fLastOptions = 0;
  std::function<void()> fPendingSearch;  // what the default typing timer runs
};
