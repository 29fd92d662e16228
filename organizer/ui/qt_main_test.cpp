// The main function of the QR code window's test binary.
#include "foundation/ui/qt_test_main.h"
