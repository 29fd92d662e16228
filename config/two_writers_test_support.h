#pragma once
// Two processes that open one store at the same moment in an empty folder
// and write to it: each child is forked, waits until both are there and is
// let go together with the other, writes, and tells the parent the keys of
// what its store acknowledged (stored, with no change left unwritten). The
// parent checks after each round that the file holds every acknowledged key
// and that nothing was kept aside as damaged.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/data_store.h"

namespace two_writers {

// A short pause between lock attempts: the two writers meet often, and the
// rounds stay quick. Ten attempts still outlast a writer's session.
inline void ShortLockSleep(std::uint32_t Milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds / 40));
}

// The writing of one child: Child is 0 or 1; answers the keys acknowledged.
using TWriter = std::function<std::vector<std::string>(int Child)>;
// The keys the file holds, read by a fresh store in the parent.
using TReader = std::function<std::set<std::string>()>;

// The files of Folder whose names tell that a damaged file was kept.
inline std::vector<std::string> KeptAside(const std::string &Folder) {
  std::vector<std::string> kept;
  for (const auto &e : std::filesystem::directory_iterator(Folder))
    if (e.path().filename().string().find(".damaged") != std::string::npos) kept.push_back(e.path().string());
  return kept;
}

// Reads the whole pipe until the writer closes it.
inline std::string ReadAll(int Fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(Fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
}

// Runs Rounds rounds over Folder (emptied before each). Fails the test at
// the first round that lost an acknowledged key or kept a file aside.
inline void RunRounds(const std::string &Folder, int Rounds, const TWriter &Write, const TReader &Read) {
  TDCStorageAbstract::SetLockSleepForTest(&ShortLockSleep);
  struct TRestore {
    ~TRestore() { TDCStorageAbstract::SetLockSleepForTest(nullptr); }
  } restore;
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const auto &e : std::filesystem::directory_iterator(Folder))
      if (e.is_regular_file()) std::filesystem::remove(e.path());
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t pids[2] = {-1, -1};
    int results[2] = {-1, -1};
    for (int k = 0; k < 2; ++k) {
      int result[2];
      ASSERT_EQ(pipe(result), 0);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(ready[0]);
        close(go[1]);
        close(result[0]);
        if (k == 1) close(results[0]);
        // Here, then wait for the start: the parent closes the pipe.
        if (write(ready[1], "r", 1) != 1) _exit(3);
        close(ready[1]);
        char c;
        while (read(go[0], &c, 1) < 0 && errno == EINTR) {
        }
        std::string text;
        for (const std::string &key : Write(k)) text += key + "\n";
        for (std::size_t at = 0; at < text.size();) {
          const ssize_t n = write(result[1], text.data() + at, text.size() - at);
          if (n <= 0) _exit(4);
          at += static_cast<std::size_t>(n);
        }
        _exit(0);
      }
      close(result[1]);
      pids[k] = pid;
      results[k] = result[0];
    }
    close(ready[1]);
    close(go[0]);
    char mark[2];
    std::size_t got = 0;
    while (got < 2) {
      const ssize_t n = read(ready[0], mark + got, 2 - got);
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) got += static_cast<std::size_t>(n);
    }
    close(ready[0]);
    close(go[1]);  // both start now
    std::set<std::string> acknowledged;
    for (int k = 0; k < 2; ++k) {
      const std::string text = ReadAll(results[k]);
      close(results[k]);
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        acknowledged.insert(text.substr(at, end - at));
        at = end + 1;
      }
      int status = 0;
      ASSERT_EQ(waitpid(pids[k], &status, 0), pids[k]);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << k << " status " << status;
    }
    EXPECT_EQ(KeptAside(Folder), std::vector<std::string>{});
    const std::set<std::string> held = Read();
    std::vector<std::string> lost;
    for (const std::string &key : acknowledged)
      if (held.count(key) == 0) lost.push_back(key);
    EXPECT_EQ(lost, std::vector<std::string>{}) << acknowledged.size() << " acknowledged";
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace two_writers
