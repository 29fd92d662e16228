#pragma once
// The system clipboard as a backend of the foundation's clipboard; the
// start-up step "InitClipbrd" installs it as the application's clipboard.

#include <memory>

#include "foundation/clipboard.h"

std::unique_ptr<TClipboardBackend> CreateQtClipboardBackend();
