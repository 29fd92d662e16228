// Start-up wiring of the automatic backup: the backup action edits its
// settings in the automatic backup settings dialog and finds the books of the
// address book window, and the first activation a week after the first start
// offers the automatic backup.

#include <QApplication>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "backup/ui/auto_backup_query.h"
#include "backup/ui/glb_backup.h"
#include "mainwindow/first_run.h"
#include "organizer/backup_action.h"

namespace {

struct TAutoBackupWiring {
  TAutoBackupWiring() {
    TBackupActionL::EditHook() = [](TObject *, TDataContainer &Settings) {
      return EditAutoBackupSettings(Settings, QApplication::activeWindow());
    };
    TBackupActionL::BookList() = [] {
      std::vector<std::pair<std::u16string, std::u16string>> books;
      if (TAddrWindowData *data = AddrWindow())
        for (TAddressBook *b : data->AddrBooks())
          if (b) books.emplace_back(b->fName, b->BookUID());
      return books;
    };
    FirstRunHooks().ShowAutoBackupQuery = [] { ShowAutoBackupQuery(QApplication::activeWindow()); };
  }
};

TAutoBackupWiring gAutoBackupWiring;

}  // namespace
