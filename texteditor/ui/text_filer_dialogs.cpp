/*
 * Shows the text filer's file dialog and its question about an existing file as Qt windows, and
 * ties one such window object to an editor widget. SetupEditorFiler creates a holder owned by the
 * widget and hands the holder's window to the shared filer, which then asks through the virtual
 * methods. A process-wide hook can answer the existing-file question without any box.
 */
#include "texteditor/ui/text_filer_dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>

#include "foundation/ui/dialog_utils.h"
#include "texteditor/ui/dizezad_widget.h"

namespace {

// The static sits inside the function, so it is constructed on first use, whatever the order in
// which other globals are initialised.
std::function<TTextFilerWindow::TExistingChoice()> &ExistingHook() {
  static std::function<TTextFilerWindow::TExistingChoice()> hook;
  return hook;
}

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Keeps the filer's window of an editor widget alive as long as the widget.
class TFilerWindowHolder : public QObject {
public:
  explicit TFilerWindowHolder(QWidget *Owner) : QObject(Owner), Window(Owner) {}
  TQtTextFilerWindow Window;
};

}  // namespace

void SetExistingFileAnswerHook(std::function<TTextFilerWindow::TExistingChoice()> Hook) {
  ExistingHook() = std::move(Hook);
}

QWidget *TQtTextFilerWindow::DialogParent() const {
  if (QWidget *form = fOwner ? GetOwnerForm(fOwner) : nullptr) return form;
  return QApplication::activeWindow();
}

bool TQtTextFilerWindow::AskFileName(bool ForSave, const std::u16string &Title, const std::u16string &Filter,
                                     std::u16string &FileName, int &FilterIndex) {
  // The dialog works on a copy, so a cancelled dialog leaves both FileName and FilterIndex as the
  // caller passed them.
  int index = FilterIndex;
  const unsigned options = fdoPathMustExist | (ForSave ? fdoNone : fdoFileMustExist);
  const QStringList files = ShowFileDialog(Q(Title), QString(), Q(FileName), index, options, false, DialogParent(),
                                           !ForSave, ForSave ? QStringLiteral("txt") : QString(), Q(Filter));
  if (files.isEmpty()) return false;
  FileName = files.front().toStdU16String();
  FilterIndex = index;
  return true;
}

TTextFilerWindow::TExistingChoice TQtTextFilerWindow::AskExisting(const std::u16string &Caption,
                                                                  const std::u16string &Text) {
  if (ExistingHook()) return ExistingHook()();
  QString text = Q(Text);
  // Line breaks may arrive as a backslash followed by the letter r, or as a real carriage return;
  // both become the newline that the box shows.
  text.replace(QStringLiteral("\\r"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QMessageBox box(QMessageBox::Question, Q(Caption), text, QMessageBox::NoButton, DialogParent());
  QPushButton *overwrite = box.addButton(QObject::tr("&Overwrite"), QMessageBox::AcceptRole);
  QPushButton *append = box.addButton(QObject::tr("&Append"), QMessageBox::AcceptRole);
  box.addButton(QObject::tr("Cancel"), QMessageBox::RejectRole);
  box.setDefaultButton(overwrite);
  box.exec();
  if (box.clickedButton() == overwrite) return ecOverwrite;
  if (box.clickedButton() == append) return ecAppend;
  // Neither button matches when the box is cancelled or closed, so anything but a clear choice
  // leaves the file alone.
  return ecCancel;
}

void SetupEditorFiler(TDizezAdWidget *Widget) {
  // Qt deletes the holder as a child of Widget, so nothing here deletes it. Each call makes
  // another holder.
  auto *holder = new TFilerWindowHolder(Widget);
  GetTextFiler().SetupEditor(Widget->Editor(), holder->Window);
}
