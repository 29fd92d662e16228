#include "platform/pipe_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// A request that runs a small shell script (the test's stand-in program).
TPipeRunRequest Script(const std::string &Text, std::vector<std::string> Extra = {}) {
  TPipeRunRequest Q;
  Q.Program = "sh";
  Q.Args = {"-c", Text, "sh"};
  for (auto &E : Extra) Q.Args.push_back(E);
  return Q;
}

struct TCollected {
  std::string Out, Err, Status;
  void Attach(TPipeRunRequest &Q) {
    Q.StdOut = [this](const char *p, std::size_t n) { Out.append(p, n); };
    Q.StdErr = [this](const char *p, std::size_t n) { Err.append(p, n); };
    Q.Status = [this](const char *p, std::size_t n) { Status.append(p, n); };
  }
};

std::function<std::size_t(char *, std::size_t)> From(const std::string &S) {
  auto Pos = std::make_shared<std::size_t>(0);
  return [&S, Pos](char *b, std::size_t n) {
    const std::size_t k = std::min(n, S.size() - *Pos);
    std::memcpy(b, S.data() + *Pos, k);
    *Pos += k;
    return k;
  };
}

TEST(PipeRunner, LargeInputAndOutputWithErrorTextAllServedAtOnce) {
  // The program writes 1 MB to standard error before it reads anything, then
  // echoes its 50 MB input: with one pipe served at a time this stalls.
  std::string In(50u << 20, 'x');
  for (std::size_t i = 0; i < In.size(); i += 4096) In[i] = static_cast<char>('a' + (i / 4096) % 26);
  TPipeRunRequest Q = Script("head -c 1048576 /dev/zero | tr '\\0' e >&2; cat");
  Q.StdIn = From(In);
  TCollected C;
  C.Attach(Q);
  const TPipeRunResult R = RunWithPipes(Q);
  ASSERT_TRUE(R.Ran);
  EXPECT_EQ(R.ExitCode, 0);
  EXPECT_EQ(C.Err.size(), 1u << 20);
  EXPECT_TRUE(C.Out == In);
}

TEST(PipeRunner, ChildHoldsOnlyTheStandardAndTheGivenDescriptors) {
  struct Case {
    std::string Pass;
    bool Status;
    std::string Fds;
  } Cases[] = {{"", false, "0 1 2 "}, {"secret", false, "0 1 2 3 "}, {"", true, "0 1 2 3 "},
               {"secret", true, "0 1 2 3 4 "}};
  for (const Case &K : Cases) {
    // The shell tests each number with stat, which opens nothing itself.
    TPipeRunRequest Q = Script(
        "for i in $(seq 0 64); do if [ -e /proc/$$/fd/$i ]; then printf '%s ' $i; fi; done; echo");
    Q.PassPhrase = K.Pass;
    Q.WantStatus = K.Status;
    TCollected C;
    C.Attach(Q);
    const TPipeRunResult R = RunWithPipes(Q);
    ASSERT_TRUE(R.Ran);
    EXPECT_EQ(C.Out, K.Fds + "\n") << K.Pass << K.Status;
  }
}

TEST(PipeRunner, PlaceholdersNameThePassPhraseAndStatusDescriptors) {
  TPipeRunRequest Q = Script("cat <&\"$1\"; echo '[GNUPG:] OK' >&\"$2\"; echo \"$1 $2\"",
                             {std::string(1, kPassPhraseFdPlaceholder), std::string(1, kStatusFdPlaceholder)});
  Q.PassPhrase = "pass phrase";
  Q.WantStatus = true;
  TCollected C;
  C.Attach(Q);
  const TPipeRunResult R = RunWithPipes(Q);
  ASSERT_TRUE(R.Ran);
  EXPECT_EQ(C.Out, "pass phrase3 4\n");
  EXPECT_EQ(C.Status, "[GNUPG:] OK\n");
  EXPECT_EQ(R.Args[3], "3");
  EXPECT_EQ(R.Args[4], "4");
}

TEST(PipeRunner, AnEmptyPassPhraseMakesNoPipe) {
  TPipeRunRequest Q = Script("echo \"$1\"; test -e /proc/$$/fd/3 && echo open", {std::string(1, kPassPhraseFdPlaceholder)});
  TCollected C;
  C.Attach(Q);
  ASSERT_TRUE(RunWithPipes(Q).Ran);
  // The placeholder stays as it is: no number is made up for a pipe that does not exist.
  EXPECT_EQ(C.Out, std::string(1, kPassPhraseFdPlaceholder) + "\n");
}

TEST(PipeRunner, ExitCodesEnvironmentAndAMissingProgram) {
  TPipeRunRequest Q = Script("echo \"$LC_ALL\"; exit 7");
  Q.Env = {"LC_ALL=C"};
  TCollected C;
  C.Attach(Q);
  const TPipeRunResult R = RunWithPipes(Q);
  ASSERT_TRUE(R.Ran);
  EXPECT_EQ(R.ExitCode, 7);
  EXPECT_EQ(C.Out, "C\n");

  TPipeRunRequest Missing;
  Missing.Program = "no-such-program-of-pellam";
  const TPipeRunResult M = RunWithPipes(Missing);
  EXPECT_FALSE(M.Ran);
  EXPECT_NE(M.Error, 0);
}

TEST(PipeRunner, AProgramThatStopsReadingEndsTheRun) {
  // The program leaves at once; the 8 MB of input meet a closed pipe and
  // neither stall the run nor end the test with SIGPIPE.
  std::string In(8u << 20, 'y');
  TPipeRunRequest Q = Script("exit 3");
  Q.StdIn = From(In);
  const TPipeRunResult R = RunWithPipes(Q);
  ASSERT_TRUE(R.Ran);
  EXPECT_EQ(R.ExitCode, 3);
}

TEST(PipeRunner, SearchPathAndNamesWithAFolder) {
  EXPECT_FALSE(SearchExeOnPath("sh").empty());
  EXPECT_EQ(SearchExeOnPath("no-such-program-of-pellam"), "");
  // A name with a folder part is never searched.
  EXPECT_EQ(SearchExeOnPath("./sh"), "");
  EXPECT_EQ(SearchExeOnPath("/bin/sh"), "/bin/sh");
}

TEST(PipeRunner, CommandLinesSplitByShellQuoting) {
  struct Case {
    std::string Line;
    bool Ok;
    std::vector<std::string> Args;
  } Cases[] = {
      {"kleopatra", true, {"kleopatra"}},
      {"  /opt/key manager  --x ", true, {"/opt/key", "manager", "--x"}},
      {"'/opt/key manager' \"a \\\"b\\\" $c\" d\\ e", true, {"/opt/key manager", "a \"b\" $c", "d e"}},
      {"prog; rm -rf ~", true, {"prog;", "rm", "-rf", "~"}},
      {"'open", false, {}},
      {"\"open", false, {}},
      {"''", true, {""}},
  };
  for (const Case &K : Cases) {
    std::vector<std::string> A;
    EXPECT_EQ(SplitCommandLine(K.Line, A), K.Ok) << K.Line;
    if (K.Ok) {
      EXPECT_EQ(A, K.Args) << K.Line;
    }
  }
}

}  // namespace
