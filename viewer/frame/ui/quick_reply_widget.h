#pragma once
// The quick reply pane as a widget: the editor (a rich-text edit until the
// HTML edit driver takes its place), the list of reply targets and the Send
// button, over the pane's Qt-free logic. The view frame makes it inside its
// quick-reply panel.

#include <QComboBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include "viewer/frame/quick_reply.h"

class TQtQReplyEditor : public TQReplyEditor {
public:
  explicit TQtQReplyEditor(QTextEdit *E) : fEdit(E) {}
  void LoadHtml(const std::string &Html) override;
  bool CanUndo() override;
  std::u16string PlainText() override { return fEdit->toPlainText().toStdU16String(); }

private:
  QTextEdit *fEdit;
};

class TFrQreply : public QWidget, public TQReplyControls {
public:
  explicit TFrQreply(QWidget *Host);
  TQuickReplyPane &Pane() { return fPane; }
  QTextEdit &EditorWidget() { return *fEdit; }
  QComboBox &TargetList() { return *cb_qReplyTo; }
  QPushButton &SendButton() { return *bSend; }

  // TQReplyControls.
  TQReplyEditor &Editor() override { return fEditor; }
  void SetSendEnabled(bool V) override { bSend->setEnabled(V); }
  void SetTargets(const std::vector<std::u16string> &Captions, int Chosen) override;
  int ChosenTarget() override { return cb_qReplyTo->currentIndex(); }
  std::u16string TargetText() override { return cb_qReplyTo->currentText().toStdU16String(); }
  bool SendOrListFocused() override { return bSend->hasFocus() || cb_qReplyTo->hasFocus(); }
  void FocusNextControl() override { focusNextChild(); }
  void WarningBox(const std::u16string &Text) override;
  bool AskPendingAnswer(int &Choice) override;
  void StartExitTimer() override { t_QrDisable.start(); }
  void StopExitTimer() override { t_QrDisable.stop(); }

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;

private:
  QTextEdit *fEdit;
  QComboBox *cb_qReplyTo;
  QPushButton *bSend;
  QTimer t_QrDisable;
  TQtQReplyEditor fEditor;
  TQuickReplyPane fPane;
  bool fSettingTargets = false;
};
