// The main function of the form windows' test binary.
#include "foundation/ui/qt_test_main.h"
