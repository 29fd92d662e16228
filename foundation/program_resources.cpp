#include "foundation/program_resources.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>

#include "platform/utf.h"
#include "foundation/sys_errors.h"

namespace {

std::mutex &ResourceLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::u16string, std::string> &Resources() {
  static std::map<std::u16string, std::string> resources;
  return resources;
}

}  // namespace

void RegisterProgramResource(const std::u16string &Name, std::string Bytes) {
  std::lock_guard<std::mutex> guard(ResourceLock());
  Resources()[Name] = std::move(Bytes);
}

const std::string *FindProgramResource(const std::u16string &Name) {
  std::lock_guard<std::mutex> guard(ResourceLock());
  auto it = Resources().find(Name);
  return it == Resources().end() ? nullptr : &it->second;
}

const std::string &LoadProgramResource(const std::u16string &Name) {
  const std::string *bytes = FindProgramResource(Name);
  if (!bytes) throw EOSErrorW(u"LoadResource(" + Name + u")", ENOENT);
  return *bytes;
}

void LoadResourceToStream(const std::u16string &Name, ISequentialStream &Dest) {
  const std::string *bytes = &LoadProgramResource(Name);
  std::size_t done = 0;
  while (done < bytes->size()) {
    const std::uint32_t chunk = static_cast<std::uint32_t>(std::min<std::size_t>(bytes->size() - done, 1u << 20));
    std::uint32_t written = 0;
    Dest.Write(bytes->data() + done, chunk, &written);
    if (written == 0) break;
    done += written;
  }
}

bool SaveResourceToFile(const std::u16string &Name, const std::u16string &FileName) {
  const std::string *bytes = FindProgramResource(Name);
  if (!bytes || bytes->empty()) return false;
  // A new file only: an existing one is never touched.
  const std::string path = Utf16ToUtf8(FileName);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(bytes->size())) == 0;
  std::size_t done = 0;
  while (ok && done < bytes->size()) {
    const ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  return ok;
}
