// The main function of the password dialogs' test binary.
#include "foundation/ui/qt_test_main.h"
