#include "foundation/ui/qt_test_main.h"
