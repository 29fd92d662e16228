// Start-up wiring of printing: the print queue prints through Qt PrintSupport.

#include "viewer/ui/print_host_qt.h"

namespace {

struct TPrintWiring {
  TPrintWiring() { viewer::InstallQtPrintHost(); }
};
TPrintWiring gPrintWiring;

}  // namespace
