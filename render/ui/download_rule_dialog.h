#pragma once
// The rule dialog ("Download Rule"): one rule's source, comparison, pattern,
// decision and switch, with a live example list of the waiting addresses.
// A regular expression that does not compile is reported once per change of
// the values and keeps OK disabled, so no broken rule is accepted.

#include <QDialog>

#include <string>
#include <vector>

#include "render/ui/dwnld_url_mngr.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

class TfmDownloadRule : public QDialog {
public:
  TfmDownloadRule(const TDownloadRuleValues &Values, std::vector<std::u16string> Examples, QWidget *Parent = nullptr);

  TDownloadRuleValues Values() const;
  // Classifies the examples when the values changed since the last time
  // (the 200 ms timer calls it).
  void RefreshExamples();
  // The example marks shown, in order.
  std::vector<std::u16string> ExampleMarks() const;
  QPushButton &OkButton() { return *fOk; }
  QLineEdit &PatternEdit() { return *fPattern; }
  QComboBox &SourceList() { return *fSource; }
  QComboBox &ComparisonList() { return *fCompare; }
  int ErrorsShown() const { return fErrors; }

protected:
  // The regular-expression error box; tests count it instead.
  virtual void ShowRegExpError(const QString &Text);

private:
  QComboBox *fSource, *fCompare, *fDecision;
  QLineEdit *fPattern;
  QCheckBox *fEnabled, *fShowExample;
  QPushButton *fOk;
  QTreeWidget *xtvExample;
  QTimer *fTimer;
  std::vector<std::u16string> fExamples;
  bool fClassified = false;
  TDownloadRuleValues olddc;
  int fErrors = 0;
};
