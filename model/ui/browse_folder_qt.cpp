// The folder browser of the model under Qt: a modal folder dialog that
// returns only existing folders, with the initial folder selected.

#include <QApplication>
#include <QFileDialog>
#include <QString>

#include "model/account_dialogs.h"

namespace {

bool BrowseWithQt(const std::u16string &Caption, std::u16string &Path, const std::u16string &Root, HWND) {
  if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return false;
  const QString start = QString::fromStdU16String(Path.empty() ? Root : Path);
  // Modal to the application: the other windows take no input while it is open.
  const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(),
                                                           QString::fromStdU16String(Caption), start,
                                                           QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return false;
  Path = chosen.toStdU16String();
  return true;
}

struct TInstallBrowser {
  TInstallBrowser() {
    auto &hook = AccountDialogServices().BrowseForFolder;
    if (!hook) hook = BrowseWithQt;
  }
} gInstallBrowser;

}  // namespace
