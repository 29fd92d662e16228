#pragma once
// Frees large structures of many small blocks on a background thread, so
// that the thread letting go of one (a folder's reader, closing its base
// while a list waits for the records) does not spend its time in the
// allocator. Only for objects whose destruction frees memory and has no
// other effect: nothing orders it against later work.

#include <memory>

// Drops Object's reference on the background thread. The thread is started
// on the first call and lives as long as the process.
void ReleaseInBackground(std::shared_ptr<const void> Object);

// Waits until every object handed over so far has been dropped (tests and
// memory measurements).
void WaitForBackgroundReleases();
