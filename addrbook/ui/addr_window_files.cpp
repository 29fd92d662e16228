// The address book window's commands on book files and profile sets: Open,
// Save As, Recover Entries, Save Set and Load Set of Books.

#include <QApplication>
#include <QString>

#include "addrbook/addr_profile.h"
#include "addrbook/book_file.h"
#include "addrbook/book_files.h"
#include "addrbook/book_recovery.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/book_property_editor.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/ui/dialog_utils.h"
#include "platform/utf.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

// The folder book files were last chosen in, else the mail folder.
QString LastBookFolder() {
  const std::u16string &last = WorkplaceSettings().LastAddressBookPath;
  return Q(last.empty() ? GetDefaultMailDir() : last);
}
// Keeps the folder part alone, which LastBookFolder then offers as the start of the next book
// dialog.
void RememberBookFolder(const QString &File) { WorkplaceSettings().LastAddressBookPath = BookFolderOf(U(File)); }

QString BookExt() { return EncryptedBookText(u"ABD"); }
QString BookFilter() { return EncryptedBookText(GetLngString(395)); }
// SetExt and SetFilter ask the same question of the store, so the dialog's extension and filter
// stay a matching pair; both calls are made anew for a dialog.
QString SetExt() { return IsStoreEncrypted() ? QStringLiteral("ENI") : QStringLiteral("INI"); }
QString SetFilter() { return Q(GetLngString(IsStoreEncrypted() ? 1623 : 1624)); }

// The hourglass while a book loads, put back on every path.
struct TWaitCursor {
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

void TAddrWindow::OpenBooksClick() {
  const QStringList files = FileDialogList(Q(GetLngString(422)), LastBookFolder(), QString(), true, this, true,
                                           BookExt(), BookFilter());
  if (files.isEmpty()) return;
  // The first file stands for the whole choice. front() needs a filled list, which the return
  // above ensures.
  RememberBookFolder(files.front());
  TWaitCursor wait;
  for (const QString &f : files) OpenAddressBookFile(fData, U(f));
}

void TAddrWindow::SaveBookAsClick() {
  TAddressBook *B = CurBook();
  // The Deleted items book is refused like a missing one.
  if (!B || B == &fData.DeletedBook()) {
    QApplication::beep();
    return;
  }
  QString chosen;
  if (!FileDialog(Q(GetLngString(367)), LastBookFolder(), QString(), chosen, this, false, BookExt(), BookFilter()))
    return;
  RememberBookFolder(chosen);
  TBookFile::SaveToFile(*B, U(chosen));
  ProfileChanged();
}

void TAddrWindow::RecoverClick() {
  QString chosen;
  if (!FileDialog(Q(GetLngString(422)), LastBookFolder(), QString(), chosen, this, true, BookExt(), BookFilter()))
    return;
  if (!IsExistingFile(U(chosen))) return;
  TWaitCursor wait;
  // What is recovered goes into the Deleted items book, not into the book the user is in. The view
  // is refreshed when at least one entry came back.
  if (RecoverBookEntries(U(chosen), fData.DeletedBook()) > 0) RefocusSelected();
}

void TAddrWindow::SaveProfileSetClick() {
  const std::u16string current = ProgramProfileName();
  QString chosen;
  // The folder text ends with its separator, so its length is where the bare name begins: for
  // /mail/Saved.ENI the folder is /mail/, six characters, and substr(6) gives Saved.ENI.
  if (!FileDialog(Q(GetLngString(1625)), Q(BookFolderOf(current)), Q(current.substr(BookFolderOf(current).size())), chosen,
                  this, false, SetExt(), SetFilter()))
    return;
  SetDefaultProfile(U(chosen));
}

void TAddrWindow::LoadProfileSetClick() {
  // Stored before the dialog, so the current set is written even if the user then cancels, and
  // before LoadProfileSet can replace it.
  StoreProgramProfile();
  const std::u16string current = ProgramProfileName();
  QString chosen;
  if (!FileDialog(Q(GetLngString(1626)), Q(BookFolderOf(current)), Q(current.substr(BookFolderOf(current).size())), chosen,
                  this, true, SetExt(), SetFilter()))
    return;
  const std::u16string file = U(chosen);
  // Checked before anything is loaded, so a refused file leaves the open books as they are.
  if (!IsValidProfileSet(file, IsStoreEncrypted())) {
    WarningBox(FormatW(GetLngString(1627), {file.substr(BookFolderOf(file).size())}), 0);
    return;
  }
  TWaitCursor wait;
  LoadProfileSet(file);
}
