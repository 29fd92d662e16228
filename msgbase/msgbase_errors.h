#pragma once
// The failure of a message base's files (a write, a sync, damage that
// cannot be repaired), with the system's reason and the file.

#include "foundation/exceptions.h"

PELLAM_EXCEPTION_CLASS(EMsgBaseError, Exception);
