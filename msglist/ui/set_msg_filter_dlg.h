#pragma once
// The dialog "A message should be displayed only if...": the list's display
// condition edited in the condition frame of the sorting office. The window
// keeps its size and position between openings.

#include <QDialog>

#include <string>

class TConditionFrame;

class TSetMsgFilterDlg : public QDialog {
public:
  explicit TSetMsgFilterDlg(QWidget *Parent = nullptr);
  TConditionFrame &Frame() { return *fFrame; }
  // OK, Cancel, Escape and the close box all end here: the placement is kept.
  void done(int Result) override;

private:
  TConditionFrame *fFrame;
};

// Runs the dialog over Text; true on OK (Text then holds the edited condition).
bool EditMsgListFilter(QWidget *Parent, std::u16string &Text);
