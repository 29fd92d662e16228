// The main function of the program wiring's test binary.
#include "foundation/ui/qt_test_main.h"
