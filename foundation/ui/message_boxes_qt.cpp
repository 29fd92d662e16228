/*
 * Shows the program's message, input and choice boxes with Qt. A message box requested on the main
 * thread runs directly, while a worker sends a copy of its request to a message target and waits
 * for the answer. Windows-style flags are translated into Qt buttons and icons, and the clicked
 * button back into its Windows id. The presenter is installed by a start-up registration, and only
 * when a QApplication runs on a platform with a display.
 */
#include "foundation/ui/message_boxes_qt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include "foundation/message_boxes.h"
#include "foundation/startup_mgr.h"
#include "platform/message_loop.h"

namespace {

// Sent by Show from a worker thread and handled by the target made in the constructor.
constexpr std::uint32_t WM_SHOW_MESSAGE_BOX = WM_USER + 0x0B01;

// A request carried to the main thread.
class TBoxObject : public TObject {
public:
  explicit TBoxObject(TMessageBoxRequest R) : Request(std::move(R)) {}
  TMessageBoxRequest Request;
};

QString ToQt(const std::u16string &s) {
  QString text = QString::fromStdU16String(s);
  // The pair has to be replaced before the lone CR. In the other order "a\r\nb" would become
  // "a\n\nb" and show an empty line.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// Pairs a Qt button with the id the caller expects, so one table serves both for building the box
// and for translating the click.
struct TButtonSpec {
  QMessageBox::StandardButton Button;
  int Id;
};

std::vector<TButtonSpec> ButtonsOf(std::uint32_t Style) {
  // The lowest four bits choose the button set and the next four the icon. For MB_YESNO with
  // MB_ICONWARNING, 0x34, this gives 0x4 here and 0x30 in ShowOnMainThread. Unknown sets fall back
  // to a single OK.
  switch (Style & 0xF) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_CANCELTRYCONTINUE:
      // Qt has no standard Try Again or Continue button, so Retry and Ignore stand for them and
      // are mapped to their ids.
      return {{QMessageBox::Cancel, IDCANCEL}, {QMessageBox::Retry, IDTRYAGAIN}, {QMessageBox::Ignore, IDCONTINUE}};
    default: return {{QMessageBox::Ok, IDOK}};
  }
}

int ShowOnMainThread(const TMessageBoxRequest &r) {
  QMessageBox box;
  switch (r.Style & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }
  box.setWindowTitle(ToQt(r.Caption));
  box.setText(ToQt(r.Text));
  // Keeps Qt from reading text that looks like markup as rich text.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  if (r.Style & MB_TOPMOST) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);

  std::vector<TButtonSpec> buttons = ButtonsOf(r.Style);
  for (const auto &b : buttons) box.addButton(b.Button);
  int defaultId = DefaultButtonOf(r.Style);
  for (const auto &b : buttons)
    if (b.Id == defaultId) box.setDefaultButton(b.Button);

  if (r.HelpContext != 0) {
    // The help button asks for help and leaves the box open.
    QAbstractButton *help = box.addButton(QMessageBox::Help);
    // Removes the box's own handler, which would otherwise end exec() when Help is clicked. Help
    // is also absent from the buttons list, so it is never returned as an answer.
    QObject::disconnect(help, &QAbstractButton::clicked, nullptr, nullptr);
    TMessageBoxRequest copy = r;
    QObject::connect(help, &QAbstractButton::clicked, [copy] { MsgBoxHelpCallback(copy); });
  }
  // The box has to be visible before it can be raised and activated; exec() then continues with
  // the same window.
  if (r.Style & MB_SETFOREGROUND) {
    box.show();
    box.raise();
    box.activateWindow();
  }
  box.exec();
  // Gives NoButton when nothing was clicked, which matches no entry below.
  QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
  for (const auto &b : buttons)
    if (b.Button == clicked) return b.Id;
  // Closed without a button: Cancel or No when the box has one, else its default.
  for (int id : {IDCANCEL, IDNO})
    for (const auto &b : buttons)
      if (b.Id == id) return id;
  // Reached by sets without Cancel or No, such as Abort, Retry, Ignore.
  return defaultId;
}

class TQtMessageBoxes : public TMessageBoxPresenter {
public:
  TQtMessageBoxes() {
    fTarget = AllocateMessageTarget([](TWindowMessage &m) -> LRESULT {
      if (m.Msg != WM_SHOW_MESSAGE_BOX) return 0;
      auto *box = dynamic_cast<TBoxObject *>(m.Object.get());
      // Zero is not a button id, so Show takes it to mean that no box was answered.
      if (!box) return 0;
      return ShowOnMainThread(box->Request);
    });
  }
  ~TQtMessageBoxes() override { DeallocateMessageTarget(fTarget); }

  int Show(const TMessageBoxRequest &Request) override {
    // The main thread shows the box itself; only other threads need the detour through the target.
    if (IsMainThread()) return ShowOnMainThread(Request);
    // A worker waits for the main thread to show the box and the user to answer.
    LRESULT result = 0;
    if (SendMessageTimeout(fTarget, WM_SHOW_MESSAGE_BOX, 0, 0, std::make_unique<TBoxObject>(Request), 0xFFFFFFFFu,
                           &result) &&
        result != 0)
      return static_cast<int>(result);
    // Used when the send fails or brings back zero, so a worker still gets a valid answer for its
    // button set.
    return DefaultButtonOf(Request.Style);
  }

  // Input and choice boxes are asked on the main thread only; elsewhere they are cancelled.
  bool AskInput(const TInputRequest &Request, std::u16string &Answer) override {
    // Cleared first, so a cancelled or refused question leaves no earlier answer behind.
    Answer.clear();
    if (!IsMainThread()) return false;
    // Every kind except plain text is masked, and its default is not filled in.
    bool secret = Request.Kind != TInputKind::Text;
    bool ok = false;
    QString text = QInputDialog::getText(nullptr, ToQt(Request.Caption), ToQt(Request.Prompt),
                                         secret ? QLineEdit::Password : QLineEdit::Normal,
                                         secret ? QString() : ToQt(Request.Default), &ok);
    if (ok) Answer = text.toStdU16String();
    // Overwrite the dialog's copy of a secret before it is released.
    if (secret) text.fill(QLatin1Char('\0'));
    return ok;
  }

  int ChooseItem(const TInputRequest &Request) override {
    // -1 stands for no choice: wrong thread, nothing to choose from, or Cancel.
    if (!IsMainThread() || Request.Items.empty()) return -1;
    QStringList items;
    for (const auto &item : Request.Items) items << ToQt(item);
    bool ok = false;
    QString chosen = QInputDialog::getItem(nullptr, ToQt(Request.Caption), ToQt(Request.Prompt), items,
                                           Request.DefaultItem, false, &ok);
    if (!ok) return -1;
    // Qt returns the chosen text, not its position. It is looked up in the converted list, because
    // ToQt may have changed line breaks and the text might not match Request.Items. The list is
    // not editable, so the text comes from it.
    int index = static_cast<int>(items.indexOf(chosen));
    return index;
  }

  void SetBusyCursor(bool Busy) override {
    if (!IsMainThread()) return;
    if (Busy) {
      // Override cursors form a stack, so each call with true needs one with false before the
      // normal pointer returns.
      QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
      QApplication::restoreOverrideCursor();
    }
  }

  void Beep() override {
    if (IsMainThread()) QApplication::beep();
  }

private:
  HWND fTarget = 0;
};

// A run without a display (the offscreen and minimal platforms) keeps the
// headless boxes, which log each box and answer its default.
void InstallWhenTheGuiRuns() {
  // The cast fails without an application object or with one that has no widgets, and the current
  // presenter then stays.
  if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return;
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
  InstallQtMessageBoxes();
}

// Runs at the slmAppCreated stage because the check above needs the application object to exist.
TStartupRegistration gQtMessageBoxes(InstallWhenTheGuiRuns, slmAppCreated, 1, u"InstallQtMessageBoxes");

}  // namespace

// The presenter is held by shared pointer; its message target is released when the last holder
// lets go.
void InstallQtMessageBoxes() { SetMessageBoxPresenter(std::make_shared<TQtMessageBoxes>()); }
