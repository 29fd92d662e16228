#pragma once
// Moved: the reference-tool runner lives in tests/support/peer_tool.h.
#include "tests/support/peer_tool.h"
