#pragma once
// What a run writing an archive leaves behind when it is killed: its
// unfinished archive beside the target ("<stem>.$N", or mkstemp's
// "<stem>.$XXXXXX") and the private folder of its temporary files
// ("<part>.tmpXXXXXX"). A run holds a lock on its unfinished archive while
// it writes, so a later run tells a killed run's files from a live one's.

#include <string>

// Removes the leftovers of killed runs for the archive ArchiveFileName:
// every unfinished part of its name that no run holds (a regular file of
// this user, private to it, empty or starting with an archive's magic) and
// every temporary folder of such a part (a folder of this user, private to
// it, whose part is gone or held by no run). Nothing else is touched.
// Answers how many parts and folders were removed; failures are logged.
int RemoveBackupLeftovers(const std::u16string &ArchiveFileName);

// Marks the unfinished part open as Fd as held by this run until Fd is
// closed; false when another run holds it already.
bool HoldBackupPart(int Fd);
