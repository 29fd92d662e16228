#include "foundation/mail_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "foundation/neighbour_services.h"
#include "platform/process.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the scope, restoring the old value.
class TEnv {
public:
  TEnv(const char *Name, const std::string &Value) : fName(Name) {
    if (const char *old = std::getenv(Name)) fOld = old, fHad = true;
    setenv(Name, Value.c_str(), 1);
  }
  ~TEnv() {
    if (fHad)
      setenv(fName, fOld.c_str(), 1);
    else
      unsetenv(fName);
  }

private:
  const char *fName;
  std::string fOld;
  bool fHad = false;
};

std::set<std::string> FilesUnder(const std::string &Root) {
  std::set<std::string> files;
  for (const auto &e : fs::recursive_directory_iterator(Root))
    if (!e.is_directory()) files.insert(fs::relative(e.path(), Root).string());
  return files;
}

std::string ReadFile(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool NeedTool(const char *Name) {
  if (peer_tool::HaveTool(Name)) return true;
  if (const char *ci = std::getenv("CI"); ci && std::string(ci) == "true") ADD_FAILURE() << Name << " is missing";
  return false;
}

}  // namespace

// The desktop's own tool reads back what the installation chose, in
// temporary XDG folders; nothing else is written.
TEST(MailtoHandler, XdgMimeAnswersTheProgramsDesktopEntry) {
  if (!NeedTool("xdg-mime")) GTEST_SKIP() << "xdg-mime is missing";
  TTempDir root("mailto");
  const std::string home = root.Path() + "/home", data = root.Path() + "/data", config = root.Path() + "/config";
  fs::create_directories(home);
  TEnv h("HOME", home), d("XDG_DATA_HOME", data), c("XDG_CONFIG_HOME", config);
  // The hook of the start-up switch is this installer.
  EXPECT_EQ(FoundationServices().InstallMapiHandler(u"libpellam-mapi.so"), 0);

  int rc = -1;
  const std::string answer = peer_tool::RunTool({"xdg-mime", "query", "default", "x-scheme-handler/mailto"}, "", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(answer, "pellam.desktop\n");
  const std::string entry = ReadFile(data + "/applications/pellam.desktop");
  EXPECT_NE(entry.find("\nExec=" + GetProgramFileName() + " %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/mailto;\n"), std::string::npos) << entry;
  // Only the entry and the desktop's list of default programs were written.
  EXPECT_EQ(FilesUnder(root.Path()),
            (std::set<std::string>{"data/applications/pellam.desktop", "config/mimeapps.list"}));
}

TEST(MailtoHandler, FailuresAreReportedByKind) {
  TTempDir root("mailto-fail");
  const std::string home = root.Path() + "/home";
  fs::create_directories(home);
  // A file where the applications folder should be: the entry cannot be written.
  std::ofstream(root.Path() + "/blocked") << "x";
  fs::create_directories(root.Path() + "/nobin");
  struct TCase {
    const char *What;
    std::string DataHome, Path;
    int Result;
  };
  const std::vector<TCase> cases = {
      {"the user's folder cannot be made", root.Path() + "/blocked", std::getenv("PATH"), 2},
      {"xdg-mime cannot be found", root.Path() + "/data", root.Path() + "/nobin", 3},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TEnv h("HOME", home), d("XDG_DATA_HOME", c.DataHome), x("XDG_CONFIG_HOME", root.Path() + "/config"),
        p("PATH", c.Path);
    EXPECT_EQ(InstallMailtoHandler(), c.Result);
  }
}

TEST(MailtoHandler, ExecLineQuotesAProgramPathThatNeedsIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/pellam/bin/pellam", "Exec=/opt/pellam/bin/pellam %u\n"},
      {"/home/a b/pellam", "Exec=\"/home/a b/pellam\" %u\n"},
      {"/x/$HOME/`id`/\"q\"", "Exec=\"/x/\\\\$HOME/\\\\`id\\\\`/\\\\\"q\\\\\"\" %u\n"},
  };
  for (const auto &[program, exec] : cases)
    EXPECT_NE(MailtoDesktopEntry(program).find(exec), std::string::npos) << program;
}
