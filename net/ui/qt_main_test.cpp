// The main function of the network windows' test binary.
#include "foundation/ui/qt_test_main.h"
