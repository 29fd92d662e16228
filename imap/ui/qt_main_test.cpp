// The main function of the IMAP windows' test binary.
#include "foundation/ui/qt_test_main.h"
