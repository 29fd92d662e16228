// Crash reports of a real process: the demo program runs from a copy in a
// temporary folder (its reports appear beside it), with the map the build
// wrote for it. Symbol lookups over that map are checked against binutils.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/exception_logger.h"
#include "foundation/map_file_parser.h"
#include "foundation/system_info.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

// Starts the demo program as a child process in a chosen mode and searches the log files it leaves
// as plain text. The fixture gives each test a fresh copy of the program and its map; Start spawns
// it with pipes on its standard input and output, and Run also waits for its end. The snapshot
// test keeps the child alive and signals it instead. The last two tests work without a child of
// the demo: one logs an exception against a registry store it writes itself, the other compares
// map lookups with nm and addr2line.
extern char **environ;

namespace {

// A file that cannot be opened reads as an empty string, so a log not yet written simply counts as
// no reports.
std::string ReadAll(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa".
int Count(const std::string &Text, const std::string &Piece) {
  int n = 0;
  for (std::size_t at = Text.find(Piece); at != std::string::npos; at = Text.find(Piece, at + 1)) ++n;
  return n;
}

// The line of the demo's source that holds Marker.
int SourceLineOf(const std::string &Marker) {
  // Looking the line up at run time lets the demo's source move freely. The first hit wins, so a
  // marker must not occur earlier in that file, not even in a comment; -1 means it was not found.
  std::ifstream in(std::string(PELLAM_SOURCE_DIR) + "/tests/crash/crash_demo.cpp");
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (line.find(Marker) != std::string::npos) return n;
  return -1;
}

// Holds the parent's ends of the two pipes. Whoever calls Start closes both and waits for the
// process.
struct TChild {
  pid_t Pid = -1;
  int In = -1;   // its standard input
  int Out = -1;  // its standard output
};

class CrashReportTest : public ::testing::Test {
protected:
  void SetUp() override {
    fProgram = fDir / "crash_demo";
    std::filesystem::copy_file(CRASH_DEMO_PATH, fProgram);
    const std::string map = std::string(CRASH_DEMO_PATH) + ".map";
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(std::filesystem::exists(map)) << "the build wrote no map beside the demo";
    std::filesystem::copy_file(map, fProgram + ".map");
  }

  TChild Start(const std::string &Mode, const std::vector<std::string> &Args = {}) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // The actions run in the order added, so the copies onto 0 and 1 exist before the originals
    // are closed. If the child kept in[1], it would hold its own input open and never see its end.
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&fa, fd);
    std::vector<std::string> args = {fProgram};
    args.insert(args.end(), Args.begin(), Args.end());
    std::vector<char *> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    // An inherited mode is left out so that the one appended below is the only one; 16 is the
    // length of the name with its equals sign.
    for (char **e = environ; *e; ++e)
      if (std::strncmp(*e, "CRASH_DEMO_MODE=", 16) != 0) env.push_back(*e);
    env.push_back("CRASH_DEMO_MODE=" + Mode);
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    TChild c;
    EXPECT_EQ(posix_spawn(&c.Pid, fProgram.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    // The parent gives up the child's ends; with out[1] still open here, reading the output would
    // never reach its end.
    close(in[0]);
    close(out[1]);
    c.In = in[1];
    c.Out = out[0];
    return c;
  }

  // Runs the demo to its end; the wait status.
  int Run(const std::string &Mode, const std::vector<std::string> &Args = {}) {
    TChild c = Start(Mode, Args);
    // Suits modes that print nothing: the child finds its input at an end, and a write to the
    // closed output would raise SIGPIPE.
    close(c.In);
    close(c.Out);
    int status = 0;
    waitpid(c.Pid, &status, 0);
    return status;
  }

  std::string ExceptionsLog() { return ReadAll(fProgram + "_Exceptions.log"); }

  TTempDir fDir{"crash"};
  std::string fProgram;
};

TEST_F(CrashReportTest, AThrownExceptionLeavesOneReportNamingItsSiteAndLine) {
  const int status = Run("throw");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string log = ExceptionsLog();
  EXPECT_EQ(Count(log, "Date: "), 1) << log;
  EXPECT_NE(log.find("ClassName: Exception\r\n"), std::string::npos);
  EXPECT_NE(log.find("Message: boom\r\n"), std::string::npos);
  EXPECT_NE(log.find("IsOSException: 0\r\n"), std::string::npos);
  // The line number comes from the demo's source, so the report must name the very line of the
  // throw.
  const std::string site = "[ThrowBoom][" + std::to_string(SourceLineOf("throw Exception(\"boom\")")) + "]";
  EXPECT_NE(log.find(site), std::string::npos) << site << "\n" << log;
  EXPECT_NE(log.find("][main"), std::string::npos);  // main, or its split-off part
  EXPECT_NE(log.find("Modules: \r\n"), std::string::npos);
  EXPECT_NE(log.find("OS: "), std::string::npos);
  // Started without parameters: no command line.
  EXPECT_EQ(log.find("CommandLine:"), std::string::npos);
  EXPECT_EQ(log.find("Bitness:"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((fProgram + "_Exceptions.log").c_str(), &st), 0);
  // The log is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CrashReportTest, AbortAndSilentExceptionsLeaveNoReport) {
  const int status = Run("abort");
  // The exit status matters here, since a demo that never ran would leave no report either.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Count(ExceptionsLog(), "Date: "), 0);
}

TEST_F(CrashReportTest, AnExceptionWhileReportingLeavesOneReportOnly) {
  // An empty map cannot be mapped: reading it raises inside the report.
  { std::ofstream(fProgram + ".map", std::ios::trunc); }
  const int status = Run("throw");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string log = ExceptionsLog();
  EXPECT_EQ(Count(log, "Date: "), 1) << log;
  // One date and one class name together show that the inner exception added neither a report of
  // its own nor a second entry to the first.
  EXPECT_EQ(Count(log, "ClassName: "), 1);
  EXPECT_NE(log.find("Message: boom"), std::string::npos);
}

TEST_F(CrashReportTest, TheCommandLineNeverShowsPasswords) {
  // The values to be masked stand inside a parameter, in a comma-separated list and in a parameter
  // of their own, with keys in upper and lower case.
  Run("throw", {"/LOGIN U=a;P=secret", "/ADD", "NAME=x,PWD=hunter2,INPASSWORD=pw3", "/LOGIN", "u=b;password=pw4"});
  const std::string log = ExceptionsLog();
  EXPECT_NE(log.find("CommandLine: "), std::string::npos) << log;
  EXPECT_NE(log.find("Bitness: x32\r\n"), std::string::npos);
  EXPECT_NE(log.find("\"/LOGIN U=a;P=***\""), std::string::npos) << log;
  EXPECT_NE(log.find("NAME=x,PWD=***,INPASSWORD=***"), std::string::npos);
  for (const char *secret : {"secret", "hunter2", "pw3", "pw4"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(CrashReportTest, ANullPointerReadIsReportedAndEndsTheProcessBySignal) {
  const int status = Run("segv");
  // Writing the report must not swallow the fault: the parent still sees death by signal, not an
  // exit code.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const std::string log = ExceptionsLog();
  EXPECT_EQ(Count(log, "Date: "), 1) << log;
  EXPECT_NE(log.find("IsOSException: 1\r\n"), std::string::npos);
  EXPECT_NE(log.find("ClassName: SIGSEGV"), std::string::npos);
  EXPECT_NE(log.find("[ReadNull][" + std::to_string(SourceLineOf("return *P;")) + "]"), std::string::npos) << log;
  EXPECT_NE(log.find("[main]"), std::string::npos);
}

TEST_F(CrashReportTest, TwoSnapshotRequestsWriteTwoReportsOfEveryOtherThread) {
  TChild c = Start("threads");
  // The demo prints its ids only after all four workers have started, so a complete line also
  // means that it is ready.
  std::string line;
  char ch;
  while (read(c.Out, &ch, 1) == 1 && ch != '\n') line += ch;
  std::istringstream ids(line);
  std::vector<long> threads;
  for (long id; ids >> id;) threads.push_back(id);
  // The main thread comes first, then the four workers.
  ASSERT_EQ(threads.size(), 5u) << line;
  // The snapshot thread is the one the reporter named.
  long snapshoter = 0;
  // Each thread has a folder here, named by its id. The comm file ends with a line break, so the
  // name is compared by its beginning.
  for (const auto &e : std::filesystem::directory_iterator("/proc/" + std::to_string(c.Pid) + "/task")) {
    std::string comm = ReadAll(e.path().string() + "/comm");
    if (comm.rfind("snapshoter", 0) == 0) snapshoter = std::stol(e.path().filename().string());
  }
  EXPECT_NE(snapshoter, 0);

  const std::string path = fProgram + "_Snapshots.log";
  for (int request = 1; request <= 2; ++request) {
    // The next signal goes out only once the previous report has appeared; two pending signals of
    // the same kind would merge into one.
    ASSERT_EQ(kill(c.Pid, SIGUSR2), 0);
    // Polls every 20 ms for up to 20 seconds; the assertion after the loop then tells a timeout
    // from success.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Count(ReadAll(path), "Date: ") < request && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Count(ReadAll(path), "Date: "), request);
  }
  // The end of its input lets the demo stop its workers and leave normally.
  close(c.In);
  close(c.Out);
  int status = 0;
  waitpid(c.Pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Read again after the process has ended: the polling saw only the "Date: " lines, perhaps
  // before the rest of a report was written.
  const std::string log = ReadAll(path);
  EXPECT_EQ(Count(log, "ProcessID: " + std::to_string(c.Pid) + "\r\n"), 2);
  for (long id : threads) EXPECT_EQ(Count(log, "ThreadID: " + std::to_string(id) + "\r\n"), 2) << id;
  EXPECT_EQ(Count(log, "ThreadID: " + std::to_string(snapshoter) + "\r\n"), 0);
  // Five threads in two reports make ten. With each printed id found twice and the reporter's own
  // not at all, no other thread can be in there.
  EXPECT_EQ(Count(log, "ThreadID: "), 10);
  EXPECT_EQ(Count(log, "Suspended: 0\r\n"), 10);
  // Each thread's stack is listed and the waiting workers name their routine.
  EXPECT_GE(Count(log, "Stack: \r\n"), 10);
  EXPECT_GE(Count(log, "[main]"), 2);
}

TEST(MailClientLines, ComeFromTheRegistryStoreAndCheckTheTwelveCalls) {
  const TTempDir dir("mapi");
  const std::string full = MAPI_STUB_FULL, partial = MAPI_STUB_PARTIAL;
  const std::string folder = full.substr(0, full.rfind('/'));
  ::setenv("PELLAM_MAPI_STUBS", folder.c_str(), 1);
  {
    // The inner block closes the stream, so the store is completely on disk before it is read.
    std::ofstream ini(dir / "registry.ini");
    ini << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\Mail]\n=Full\n"
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\Mail\\Full]\n=Full Mail\nDLLPath=ignored\n"
        << "DLLPathEx=%PELLAM_MAPI_STUBS%" << full.substr(folder.size()) << "\n"
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\Mail\\Partial]\n=Partial\nDLLPath=" << partial << "\n"
        << "[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging "
           "Subsystem\\Profiles]\nDefaultProfile=Office\n";
  }
  // The store file is a process-wide setting, so the old one is put back after logging.
  const std::u16string oldStore = GetRegistryStoreFile();
  SetRegistryStoreFile(Utf8ToUtf16(dir / "registry.ini"));
  InitExceptionLogNames();
  SetExceptionLogFileDir(Utf8ToUtf16(dir.Path()));
  const Exception e("clients");
  // The exception is logged directly and never thrown; only the mail client lines of its report
  // matter here.
  LogException(&e, 0, false);
  SetExceptionLogFileDir(u"");
  SetRegistryStoreFile(oldStore);
  const std::string log = ReadAll(dir / "crash_report_tests_Exceptions.log");
  EXPECT_NE(log.find("MAPI #0: Full Mail [Full]; Path: " + full + " (valid)\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("MAPI #1: Partial [Partial]; Path: " + partial + " (not valid)\r\n"), std::string::npos);
  EXPECT_NE(log.find("Default Profile: Office\r\n"), std::string::npos);
}

// "name(args)" as the map keeps it: no parameter list, {anonymous} namespaces.
std::string MapForm(std::string Name) {
  // Has to come before the cut at the first parenthesis, which would otherwise hit this one:
  // "(anonymous namespace)::F(int)" becomes "{anonymous}::F". The 21 is the length of the text
  // replaced.
  for (std::size_t at; (at = Name.find("(anonymous namespace)")) != std::string::npos;)
    Name.replace(at, 21, "{anonymous}");
  return Name.substr(0, Name.find('('));
}

TEST(MapFileOfTheProgram, RoutinesAndLinesAgreeWithAddr2line) {
  if (!peer_tool::HaveTool("nm") || !peer_tool::HaveTool("addr2line")) GTEST_SKIP() << "binutils missing";
  const std::string program = CRASH_DEMO_PATH;
  TMapScanner map(program + ".map");
  ASSERT_NE(map.Stream(), nullptr);
  // Routines with a size, at addresses no other symbol shares.
  std::vector<std::pair<unsigned long, std::string>> routines;
  std::map<unsigned long, int> atAddress;
  std::istringstream nm(peer_tool::RunTool({"nm", "-S", "--defined-only", program}, ""));
  for (std::string line; std::getline(nm, line);) {
    std::istringstream f(line);
    std::string addr, size, type, name;
    // A symbol without a size gives only three fields, so the last read fails and the line is
    // skipped, also for the address count.
    if (!(f >> addr >> size >> type >> name)) continue;
    ++atAddress[std::stoul(addr, nullptr, 16)];
    // Whole routines: no split-off parts of one (".cold", ".part.0", ".isra.0").
    if ((type == "T" || type == "t") && std::stoul(size, nullptr, 16) > 0 && name.find('.') == std::string::npos)
      routines.emplace_back(std::stoul(addr, nullptr, 16), name);
  }
  std::vector<unsigned long> picked;
  // Spreads the sample over the whole program: 2000 routines give a step of 5. Below 400 the
  // division gives 0, and the maximum keeps the loop moving.
  for (std::size_t i = 0; i < routines.size(); i += std::max<std::size_t>(1, routines.size() / 400))
    if (atAddress[routines[i].first] == 1) picked.push_back(routines[i].first);
  // With -i -a each answer starts with the address and lists inlined frames
  // too: a routine whose first instruction is inlined code is not compared.
  std::vector<std::string> args = {"addr2line", "-a", "-i", "-f", "-C", "-e", program};
  for (unsigned long a : picked) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", a);
    args.push_back(hex);
  }
  std::istringstream answers(peer_tool::RunTool(args, ""));
  std::map<unsigned long, std::vector<std::pair<std::string, std::string>>> frames;
  unsigned long current = 0;
  for (std::string line; std::getline(answers, line);) {
    // An address line opens a new group; the lines after it come in pairs, the function and then
    // its place.
    if (line.rfind("0x", 0) == 0) {
      current = std::stoul(line, nullptr, 16);
      continue;
    }
    std::string place;
    std::getline(answers, place);
    frames[current].emplace_back(line, place);
  }
  int compared = 0;
  for (unsigned long a : picked) {
    if (frames[a].size() != 1 || compared >= 50) continue;
    const auto &[function, place] = frames[a][0];
    // The last colon is taken because the path may contain others. atoi ignores text after the
    // number and gives 0 for "?", which is skipped below.
    const std::size_t colon = place.rfind(':');
    const int line = colon == std::string::npos ? 0 : std::atoi(place.c_str() + colon + 1);
    if (function == "??" || line <= 0) continue;
    // The map is asked for addresses 4096 below those of nm: 0x1234 becomes 0x234.
    const std::uint32_t va = static_cast<std::uint32_t>(a - 4096);
    // Starts at 1 so that the 0 expected below proves that the lookup set it.
    std::uint32_t off = 1;
    // addr2line names the return type of a template instance; the map, like
    // c++filt -p, does not: the map's name is then the end after a blank.
    const std::string got = map.ProcNameFromAddr(va, off), want = MapForm(function);
    // For example, "Foo<int>" from the map matches "void Foo<int>" from addr2line. The blank
    // before it rules out a match in the middle of a longer name.
    EXPECT_TRUE(got == want || (!got.empty() && want.size() > got.size() && want.ends_with(got) &&
                                want[want.size() - got.size() - 1] == ' '))
        << std::hex << a << ": " << got << " for " << want;
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(map.LineNumberFromAddr(va, off), line) << std::hex << a << " " << function;
    ++compared;
  }
  // The skips above could otherwise leave little or nothing compared and the test would still
  // pass.
  EXPECT_EQ(compared, 50);
}

}  // namespace
