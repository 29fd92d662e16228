#include "foundation/mail_handler.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "foundation/neighbour_services.h"
#include "platform/process.h"

extern char **environ;

namespace {

constexpr char kEntryName[] = "pellam.desktop";

// One argument of an Exec line: bare when it holds only plain characters,
// else in double quotes with the four reserved characters escaped.
std::string ExecArgument(const std::string &Arg) {
  bool plain = !Arg.empty();
  for (char c : Arg)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '/' || c == '.' || c == '-' || c == '_' || c == '+');
  if (plain) return Arg;
  std::string out = "\"";
  for (char c : Arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The value as a desktop-entry string: backslashes doubled, and no line breaks.
std::string EntryString(const std::string &V) {
  std::string out;
  for (char c : V) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

bool MakeDirs(const std::string &Path) {
  std::string part;
  for (std::size_t i = 0; i <= Path.size(); ++i) {
    if (i == Path.size() || (Path[i] == '/' && i > 0)) {
      part = Path.substr(0, i);
      struct stat st {};
      if (stat(part.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return false;
      } else if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
      }
    }
  }
  return true;
}

// Writes Text to a temporary file beside Path, flushes it and renames it over Path.
bool WriteWhole(const std::string &Path, const std::string &Text) {
  std::string temp = Path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0644) == 0;
  for (std::size_t done = 0; ok && done < Text.size();) {
    const ssize_t n = write(fd, Text.data() + done, Text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), Path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

// Runs a program found on PATH with an argument vector and waits for it;
// answers its exit status, -1 when it could not be started or was killed.
int RunTool(const std::string &Program, const std::vector<std::string> &Args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(Program.c_str()));
  for (const auto &a : Args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, Program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct TFillHook {
  TFillHook() {
    // The library name of other systems' mail handler has no meaning here.
    FoundationServices().InstallMapiHandler = [](const std::u16string &) { return InstallMailtoHandler(); };
  }
} gFillHook;

}  // namespace

std::string MailtoDesktopEntry(const std::string &Program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Pellam\n"
         "GenericName=Mail Client\n"
         "Comment=Read and write e-mail\n"
         "Exec=" + EntryString(ExecArgument(Program)) + " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "Categories=Network;Email;\n"
         "MimeType=x-scheme-handler/mailto;\n";
}

std::string UserApplicationsDir() {
  const char *data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/applications";
  const char *home = std::getenv("HOME");
  if (!home || home[0] != '/') return std::string();
  return std::string(home) + "/.local/share/applications";
}

int InstallMailtoHandler() {
  const std::string program = GetProgramFileName();
  struct stat st {};
  if (program.empty() || stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 1;
  const std::string dir = UserApplicationsDir();
  if (dir.empty() || !MakeDirs(dir) || !WriteWhole(dir + "/" + kEntryName, MailtoDesktopEntry(program))) return 2;
  if (RunTool("xdg-mime", {"default", kEntryName, "x-scheme-handler/mailto"}) != 0) return 3;
  return 0;
}
