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
  // Sizes (may be nullptr) keeps whether the examples show, under
  // "\RuleEditorV1" as "showexample" (1 shown).
  TfmDownloadRule(const TDownloadRuleValues &Values, std::vector<std::u16string> Examples, QWidget *Parent = nullptr,
                  TIntegerSaverAbstract *Sizes = nullptr);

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
  QCheckBox &ShowExampleBox() { return *fShowExample; }
  QTreeWidget &ExampleList() { return *xtvExample; }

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
  TIntegerSaverAbstract *fSizes;
  // The example list's height while it showed (0: not known yet).
  int fExampleHeight = 0;
};
