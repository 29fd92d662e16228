#pragma once
// Small controls of the dialogs: the daily time-interval edit, the banner
// with a centred caption, the widgets of a dialog as the control lines see
// them, and the character-set choice.

#include <QLineEdit>
#include <QWidget>

class QComboBox;

#include <string>

#include "foundation/date_time.h"
#include "widgets/ctrl_lines.h"

// A masked edit of "hh:mm-hh:mm" with the locale's time separator.
class TTimeIntervalEdit : public QLineEdit {
  Q_OBJECT
public:
  // Separator: the locale's time separator (":" unless given).
  explicit TTimeIntervalEdit(QWidget *Parent = nullptr, const std::u16string &Separator = u":");
  TTimeInterval Time() const;
  void SetTime(const TTimeInterval &T);

private:
  std::u16string fSeparator;
};

// A banner that draws its caption centred over its colour, or over the
// parent's background with FillParent.
class TVistaBanner : public QWidget {
  Q_OBJECT
public:
  explicit TVistaBanner(QWidget *Owner = nullptr);
  const std::u16string &WideCaption() const { return FWideCaption; }
  // A new value repaints.
  void SetWideCaption(const std::u16string &V);
  bool FillParent() const { return FFillParent; }
  void SetFillParent(bool V);
  // The fill colour; an invalid colour stands for none (no fill).
  QColor Color;

protected:
  void paintEvent(QPaintEvent *E) override;

private:
  std::u16string FWideCaption;
  bool FFillParent = false;
};

// A widget as a control line sees it; the main control's client width is
// the widget's own width (its contents rectangle).
class TWidgetLineControl : public TLineControl {
public:
  explicit TWidgetLineControl(QWidget *W) : fW(W) {}
  int Left() const override;
  int Width() const override;
  void SetLeft(int V) override;
  void SetWidth(int V) override;
  int MinWidth() const override;
  int ClientWidth() const override;

private:
  QWidget *fW;
};

// Fills Combo with the offered character sets by their display texts, each
// with its charset name as the item's data, after an item NoneText (without
// data) when one is given; the default converter is not offered.
void FillXlatCombo(QComboBox &Combo, const QString &NoneText = {});
