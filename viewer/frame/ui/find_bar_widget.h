#pragma once
// The find bar as a widget (pnFindText): the search box with its history,
// the four direction buttons, the close button and the four options, laid
// out as the frame's strip of 48 pixels.

#include <QWidget>

#include <functional>

#include "viewer/frame/find_bar.h"

class QCheckBox;
class QComboBox;
class QToolButton;

class TVFFindBarWidget : public QWidget, public TFindBarControls {
public:
  TVFFindBarWidget(TVFFindBar &ABar, QWidget *Parent);
  // Shows a failure of a search in the frame's error box.
  std::function<void(const std::u16string &)> Report;

  QComboBox &eSearch() { return *fSearch; }
  QToolButton &Button(TVFViewSearchCapability Direction);
  QToolButton &CloseButton() { return *fClose; }
  QCheckBox &cbSearchShowAll() { return *fShowAll; }
  QCheckBox &cbSearchCase() { return *fCase; }
  QCheckBox &cbWholeWords() { return *fWhole; }
  QCheckBox &cbSearchRegEx() { return *fRegEx; }
  bool NotFoundColours() const { return fRed; }

  // TFindBarControls.
  void SetBarVisible(bool V) override { setVisible(V); }
  std::u16string Text() override;
  void SetNotFoundColours(bool Red) override;
  void SetList(const std::vector<std::u16string> &L) override;
  bool ShowAll() override;
  bool CaseSensitive() override;
  bool WholeWords() override;
  bool RegEx() override;
  void FocusBox() override;

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;

private:
  void LayoutControls();

  TVFFindBar &fBar;
  QComboBox *fSearch = nullptr;
  QToolButton *fFirst = nullptr, *fPrev = nullptr, *fNext = nullptr, *fLast = nullptr, *fClose = nullptr;
  QCheckBox *fShowAll = nullptr, *fCase = nullptr, *fWhole = nullptr, *fRegEx = nullptr;
  bool fRed = false;
  bool fSettingList = false;
};
