// The save dialog of attachments under Qt: the program's save dialog (it asks
// before replacing a file), opened in the folder the last save wrote into
// with the attachment's own name proposed.

#include <QApplication>
#include <QString>

#include "foundation/ui/dialog_utils.h"
#include "model/attachment_files.h"

namespace {

bool SaveAttachmentWithQt(HWND, const std::u16string &Title, const std::u16string &InitialDir,
                          const std::u16string &ProposedName, std::u16string &Path) {
  if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return false;
  QString chosen;
  if (!FileDialog(QString::fromStdU16String(Title), QString::fromStdU16String(InitialDir),
                  QString::fromStdU16String(ProposedName), chosen, QApplication::activeWindow(), false, QString(),
                  QString()))
    return false;
  Path = chosen.toStdU16String();
  return !Path.empty();
}

struct TInstallSaveDialog {
  TInstallSaveDialog() { AttachFileServices().SaveFileDialog = SaveAttachmentWithQt; }
} gInstallSaveDialog;

}  // namespace
