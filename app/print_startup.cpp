// Start-up wiring of printing: the print queue prints through Qt PrintSupport,
// and pictures are printed on the message list's current account.

#include "mainwindow/folder_commands.h"
#include "viewer/print/msg_printer.h"
#include "viewer/ui/print_host_qt.h"

namespace {

struct TPrintWiring {
  TPrintWiring() {
    viewer::InstallQtPrintHost();
    // The main window fills the folder commands' view of the list when it starts.
    viewer::PrintListAccount() = [] {
      const auto &Current = FolderCommandUi().CurrentAccount;
      return Current ? Current() : nullptr;
    };
  }
};
TPrintWiring gPrintWiring;

}  // namespace
