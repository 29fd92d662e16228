// The main function of the sorting office windows' test binary.
#include "foundation/ui/qt_test_main.h"
