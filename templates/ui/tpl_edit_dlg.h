#pragma once
// "Edit template": one template text in the template edit frame, for callers
// that keep a template text elsewhere (filter actions, the auto-reply
// editor, the preferences) and for a single quick template.

#include <QDialog>

#include <string>

class QTabWidget;
class TFr_Template;
class TQTemplate;

class TTplEditDlg : public QDialog {
  Q_OBJECT
public:
  explicit TTplEditDlg(QWidget *Owner = nullptr);
  ~TTplEditDlg() override;
  void SetTextW(const std::u16string &Text);
  std::u16string GetTextW() const;

  TFr_Template *Frame;
  QTabWidget *Pages;
  TQTemplate *QData = nullptr;  // the quick template being edited, when a caller sets one
  bool Closed = false;

protected:
  void done(int R) override;
  void keyPressEvent(QKeyEvent *Event) override;
  void showEvent(QShowEvent *Event) override;
};

// Edits wtxt in the dialog over Owner: the edited text when closed with OK, else "".
std::u16string EditTemplateText(const std::u16string &wtxt, QWidget *Owner);
