#pragma once
// Small windows of the main window: the tip of the day, the self-closing
// list of errors, the hint settings and the radio question that closes
// itself after a minute.

#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "widgets/tips.h"
#include "widgets/ui/basic_form.h"
#include "widgets/ui/menu_navigator.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;

// "The Tip Of The Day". Its start-up flag, next tip and date come from the
// workplace settings and go back there when it closes.
class TTipperForm : public TBasicForm {
  Q_OBJECT
public:
  // TipsFile: the file read (GetTipsFileName unless given); Now: the clock.
  explicit TTipperForm(QWidget *Owner = nullptr, std::u16string TipsFile = GetTipsFileName(),
                       std::function<TDateTime()> Now = NowLocal);
  ~TTipperForm() override;
  QLabel *lHint, *lDidYou, *Image1;
  QCheckBox *cbTip;
  QPushButton *bClose, *bNext, *bPrev;
  bool Closed = false;
  std::vector<std::u16string> Tips;
  int CurTip() const { return fCursor.Current(); }
  // Next (+1) or previous (-1), as the buttons' tags.
  void Step(int Tag);
  // The menu command's state while the window exists (disabled, value true)
  // and after it closed; called with true on creation, false on closing.
  static std::function<void(bool Open)> OnCommandState;

protected:
  void closeEvent(QCloseEvent *E) override;

private:
  void ShowTip();
  std::function<TDateTime()> fNow;
  TTipCursor fCursor{0, 0};
};

// Shows the tip window when Always, or at start-up when it is due.
void ShowTipOfTheDay(bool Always);

// "Errors": the lines of a text as pairs in two columns, standing at the
// right of the screen and closing itself after 6 seconds.
class Tfm_Errtxt : public TBasicForm {
  Q_OBJECT
public:
  explicit Tfm_Errtxt(QWidget *Owner = nullptr);
  void SetData(const std::u16string &S);
  QTableWidget *sg_errs;
  QTimer *Timer1;
  // What the timer does: the window closes.
  void Timer1Timer();
};

// "Hint setup".
class TFm_HintSelector : public TBasicForm {
  Q_OBJECT
public:
  explicit TFm_HintSelector(QWidget *Owner = nullptr);
  QSpinBox *eHtmlHintWaitBeforeShow, *eHtmlHintTimeBeforeHide, *eHtmlHintHideDistance, *eHtmlHintMaxWidth,
      *eHtmlHintMaxHeight, *e_waitbefoopenurl;
  QCheckBox *sb_AutoOpenUrl, *cbHtmlHintMoveOnMouse;
  QComboBox *cb_openurlpart;
  QLabel *lOpenUrlPart, *lWaitBeforeOpenUrl;
  // The URL part and its wait follow the check box.
  void UpdateUrlControls();
  bool fFirstShow = true;
};

// A question with radio buttons and a check box; left alone for a minute it
// ends as cancelled.
class TRadioCheckQuery : public TBasicForm {
  Q_OBJECT
public:
  explicit TRadioCheckQuery(QWidget *Owner = nullptr);
  QLabel *lbCaption;
  QGroupBox *cbRadio;
  QCheckBox *cbBox;
  QPushButton *bOK, *bCancel;
  QTimer *tmClose;  // 60 s, off until the caller switches it on
  // The radio items and the chosen one (-1 for none).
  void SetItems(const std::vector<std::u16string> &Items);
  int ItemIndex() const;
  void SetItemIndex(int I);
  // What the timer does: the dialog ends as cancelled.
  void tmCloseTimer();

private:
  QButtonGroup *fGroup;
  QVBoxLayout *fRadioLayout;
};

// The "Menu Navigator" command of a window: the click of its navigator
// button when it has one, else the navigator window made once for Form and
// remembered in Watcher.
void ShowMenuNavigator(TMenuNavigator *Navigator, QPointer<TSearchForm> &Watcher, QWidget *Form);
