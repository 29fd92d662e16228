#pragma once
// The quick reply pane as a widget: the editor (the "html" editor driver in
// a panel of its own), the list of reply targets and the Send button, over
// the pane's Qt-free logic. The view frame makes it inside its quick-reply
// panel.

#include <QComboBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "viewer/frame/quick_reply.h"

class QMenu;
class TEditDriver;

class TQtQReplyEditor : public TQReplyEditor {
public:
  explicit TQtQReplyEditor(TEditDriver &D) : fDriver(D) {}
  void LoadHtml(const std::string &Html) override;
  bool CanUndo() override;
  std::u16string PlainText() override;
  void SetSpellLanguages(const std::u16string &Codes) override;
  void SetAutoSpell(bool On) override;
  std::u16string CurrentWord() override;
  void DeleteCurrentWord() override;
  void InsertQuickTemplate(const std::u16string &Text, bool IsSignature, bool Clean) override;

private:
  TEditDriver &fDriver;
};

class TFrQreply : public QWidget, public TQReplyControls {
public:
  explicit TFrQreply(QWidget *Host);
  ~TFrQreply() override;
  TQuickReplyPane &Pane() { return fPane; }
  QTextEdit &EditorWidget() { return *fEdit; }
  TEditDriver &Driver() { return *fDriver; }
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
  TQTemplate *SelectQuickTemplate(const std::vector<TQTemplate *> &List, const std::u16string &Word) override;
  // The selection dialog (tests answer it).
  std::function<TQTemplate *(const std::vector<TQTemplate *> &, const std::u16string &)> OnSelectQuickTemplate;
  // The editor's context menu, made anew each time it opens: with
  // MisSpelled, the suggestions for the last misspelled word first; then the
  // pane's commands, the editing commands and the spelling settings.
  QMenu *MakePopup(bool MisSpelled);
  // Switches checking as one types on or off, for every quick reply pane.
  static void SetAutoSpellAll(bool On);

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;

private:
  QWidget *pnQrEdit;
  std::unique_ptr<TEditDriver> fDriver;
  QTextEdit *fEdit;
  QComboBox *cb_qReplyTo;
  QPushButton *bSend;
  QTimer t_QrDisable;
  TQtQReplyEditor fEditor;
  TQuickReplyPane fPane;
  bool fSettingTargets = false;
  QMenu *fPopup = nullptr;
  std::u16string LastMisSpell;
};
