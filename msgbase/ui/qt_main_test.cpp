// The main function of the maintenance window's test binary.
#include "foundation/ui/qt_test_main.h"
