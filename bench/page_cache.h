#pragma once
// Drops a message base's files (the base, its index and its UID file) from
// the page cache, for the benchmarks that time a cold open.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "msgbase/base_names.h"
#include "platform/utf.h"

inline void DropFromCache(const std::u16string &Base) {
  for (const std::u16string &f : {Base, GetNewIndexFileNameOf(Base), GetUIDFileName(Base)}) {
    const int fd = open(Utf16ToUtf8(f).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
}
