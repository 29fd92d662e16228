#pragma once
// The exception log of a fuzz target, in a temporary folder of its own made
// at the first call, so that logged inputs never reach a user's log.

#include "foundation/files_paths.h"
#include "foundation/report_except.h"

inline void FuzzLogInTemp() {
  static const bool set = [] {
    SetExLogFolderForTest(MakeTempDir());
    return true;
  }();
  (void)set;
}
