#pragma once
// Edit lines with a button at their right end: the integer spin edit with
// its up/down button pair (range, step, arrow keys, accelerating repeat, red
// text while the text is not a valid number in range), the button edit with
// a "…" button that Ctrl+Enter also presses and an optional width that grows
// with the text, and the edit that tells when the input language changes.

#include <QKeySequence>
#include <QLineEdit>
#include <QWidget>

#include <functional>

#include "widgets/spin_edit_values.h"

class QTimer;

// The up/down button pair inside a spin edit. Pressed: 0 none, 1 the upper
// half, 2 the lower half.
class TXDoubleSpinButton : public QWidget {
  Q_OBJECT
public:
  explicit TXDoubleSpinButton(QWidget *Parent);
  int Pressed() const { return fPressed; }
  void SetPressed(int V);
  bool Hot() const { return FHot; }
  std::function<void()> fOnStartTracking, fOnEndTracking;

protected:
  void paintEvent(QPaintEvent *E) override;
  void mousePressEvent(QMouseEvent *E) override;
  void mouseMoveEvent(QMouseEvent *E) override;
  void mouseReleaseEvent(QMouseEvent *E) override;
  void enterEvent(QEnterEvent *E) override;
  void leaveEvent(QEvent *E) override;

private:
  int HalfAt(int Y) const { return Y >= height() / 2 ? 2 : 1; }
  bool FHot = false, fTracking = false;
  int fPressed = 0;
};

class TXSpinEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TXSpinEdit(QWidget *Parent = nullptr);

  std::int32_t MinValue() const { return fValues.MinValue(); }
  std::int32_t MaxValue() const { return fValues.MaxValue(); }
  std::int32_t Value();
  std::int32_t Step() const { return fValues.Step(); }
  void SetMinValue(std::int32_t V);
  void SetMaxValue(std::int32_t V);
  void SetValue(std::int32_t V);
  void SetStep(std::int32_t V) { fValues.SetStep(V); }
  void IncValue(bool Down);

  TXDoubleSpinButton *Button() const { return FBtn; }
  // The auto-repeat timer (window timer 10 of the edit); tests fire it through RepeatTick.
  QTimer *RepeatTimer() const { return fTimer; }
  void RepeatTick();
  // Whether the text is shown in the error colour.
  bool ShowsError() const;

protected:
  void keyPressEvent(QKeyEvent *E) override;
  void focusInEvent(QFocusEvent *E) override;
  void focusOutEvent(QFocusEvent *E) override;
  void resizeEvent(QResizeEvent *E) override;
  void changeEvent(QEvent *E) override;

private:
  void TextChanged();
  void PlaceButton();
  void StartSpin();
  void StopSpin();
  void SetTextQuietly(const std::u16string &T);

  TSpinEditValues fValues;
  TSpinRepeat fRepeat;
  TXDoubleSpinButton *FBtn;
  QTimer *fTimer;
  QColor FDefColor, FErrColor;
  bool fMDir = false;
};

enum TButtonState { bsNormal, bsHot, bsPressed, bsDisabled };

// A flat button drawn in the style's look, with a centred text.
class TXThemedButton : public QWidget {
  Q_OBJECT
public:
  explicit TXThemedButton(QWidget *Parent);
  QString Text() const { return fText; }
  void SetText(const QString &T);
  TButtonState State() const { return FState; }
  std::function<void()> OnClick;

protected:
  void paintEvent(QPaintEvent *E) override;
  void mousePressEvent(QMouseEvent *E) override;
  void mouseReleaseEvent(QMouseEvent *E) override;
  void enterEvent(QEnterEvent *E) override;
  void leaveEvent(QEvent *E) override;
  void changeEvent(QEvent *E) override;

private:
  void SetState(TButtonState S);
  QString fText;
  TButtonState FState = bsNormal;
  bool FIsDown = false;
};

class TXButtonEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TXButtonEdit(QWidget *Parent = nullptr);

  TXThemedButton *Button() const { return FBtn; }
  QKeySequence ButtonShortCut() const { return FShortCut; }
  void SetButtonShortCut(const QKeySequence &K) { FShortCut = K; }
  bool AutoExpand() const { return FAutoExpand; }
  void SetAutoExpand(bool V);
  int MaxExpandSize() const { return FMaxExpandSize; }
  void SetMaxExpandSize(int V) { FMaxExpandSize = V; }
  // The button's click (the shortcut clicks it too).
  std::function<void()> &OnButtonClick() { return FBtn->OnClick; }
  std::function<void()> OnResize;
  // The width from the text: text width plus twice the height, at most
  // MaxExpandSize, at least the width of "WWWW".
  void ProcessChange();

protected:
  void keyPressEvent(QKeyEvent *E) override;
  void resizeEvent(QResizeEvent *E) override;
  void changeEvent(QEvent *E) override;

private:
  void PlaceButton();
  TXThemedButton *FBtn;
  QKeySequence FShortCut;
  bool FAutoExpand = false;
  int FMaxExpandSize = 0;
};

// An edit that tells its owner when the keyboard input language changes.
class TILCEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TILCEdit(QWidget *Parent = nullptr);
  std::function<void()> OnInputLngChange;
};
