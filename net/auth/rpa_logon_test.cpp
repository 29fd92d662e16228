/*
 * Tests the RPA client in two ways. The first tests feed it tokens and records made here, to pin
 * down the framing, the choice of realm and what the response depends on. The last one runs a
 * whole logon against a Python server script, with TLinePeer carrying one base64 token per line
 * over two pipes. There the two sides strictly alternate, so every Send must be followed by the
 * Read of its answer.
 */
#include "net/auth/rpa_logon.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "msgformat/mime_coders.h"
#include "net/auth/auth_test_support.h"

extern char **environ;

namespace {

// Must equal the identifier the implementation expects, or every token built here would be refused
// before its fields are read.
const std::string kMech("\x06\x09\x60\x86\x48\x01\x86\xF8\x73\x01\x01", 11);

std::string Token2Rest(const std::string &Challenge, const std::string &Realms) {
  // Behind the identifier come two bytes the reader skips, the challenge with a one-byte length, a
  // timestamp of exactly 14 characters, and the realm list with a big-endian two-byte length.
  return kMech + std::string(2, '\0') + static_cast<char>(Challenge.size()) + Challenge + "20261219133000" +
         static_cast<char>(Realms.size() >> 8) + static_cast<char>(Realms.size() & 0xFF) + Realms;
}

std::string B64(const std::string &S) { return Base64Coder().EncodeStr(S); }

// A child process that talks in lines over its standard input and output.
class TLinePeer {
public:
  TLinePeer(const std::vector<std::string> &Args, const std::vector<std::string> &Env) {
    int in[2], out[2];
    // After a failure here the members keep their initial values and Started() reports false.
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // These actions run in the child after the two dup2 calls. If the child kept the write end of
    // its own input, it would never see that input end.
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&fa, fd);
    std::vector<std::string> envText;
    for (char **e = environ; *e; ++e) envText.push_back(*e);
    for (const auto &e : Env) {
      // The name includes the '=', so setting PATH does not remove PATHEXT. Entries must have the
      // form NAME=value.
      const std::string name = e.substr(0, e.find('=') + 1);
      std::erase_if(envText, [&](const std::string &x) { return x.rfind(name, 0) == 0; });
      envText.push_back(e);
    }
    std::vector<char *> argv, envp;
    for (const auto &a : Args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // The pointers refer into envText, which must not change from here until the spawn.
    for (auto &e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&fPid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) fPid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent gives up the child's ends; with out[1] still open here, Read would block instead
    // of seeing the end when the child exits.
    close(in[0]);
    close(out[1]);
    fIn = fdopen(in[1], "w");
    fOut = fdopen(out[0], "r");
  }
  ~TLinePeer() {
    // Closing the input first tells a child waiting for a line that none will come, so that it can
    // exit and waitpid can return.
    if (fIn) fclose(fIn);
    if (fOut) fclose(fOut);
    if (fPid > 0) {
      int status = 0;
      waitpid(fPid, &status, 0);
    }
  }
  bool Started() const { return fPid > 0 && fIn && fOut; }
  void Send(const std::string &Line) {
    fputs((Line + "\n").c_str(), fIn);
    // A stream on a pipe is buffered in full; without the flush both sides would wait for each
    // other.
    fflush(fIn);
  }
  std::string Read() {
    char buf[4096];
    if (!fgets(buf, sizeof buf, fOut)) return "<closed>";
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

private:
  pid_t fPid = -1;
  FILE *fIn = nullptr;
  FILE *fOut = nullptr;
};

}  // namespace

TEST(RpaLogon, FramingLengthMustCountTheBytesThatFollow) {
  const std::string rest = Token2Rest(std::string(16, 'c'), "srv@R");
  const std::string framed = RpaFrame(rest);
  TRPARec rec;
  EXPECT_TRUE(RpaReadToken2(rec, B64(framed)));
  EXPECT_EQ(rec.SrvChal, std::string(16, 'c'));
  EXPECT_EQ(rec.Timestamp, "20261219133000");
  EXPECT_EQ(rec.RealmList, "srv@R");
  // The rest is 11 + 2 + 1 + 16 + 14 + 2 + 5 = 51 bytes, so the length fits the single byte at
  // index 1, and 50 and 52 must both be refused.
  for (int delta : {-1, +1}) {
    std::string off = framed;
    off[1] = static_cast<char>(off[1] + delta);
    TRPARec r;
    EXPECT_FALSE(RpaReadToken2(r, B64(off))) << delta;
  }
  // A wrong identifier, a cut field and a wrong first byte are refused too.
  std::string badMech = framed;
  // Index 5 lies inside the identifier, which starts behind the two framing bytes.
  badMech[5] ^= 1;
  // Framed anew, so the outer length is right; the fault is that the realm list announces five
  // bytes and four follow.
  std::string cut = RpaFrame(rest.substr(0, rest.size() - 1));
  std::string badFirst = framed;
  badFirst[0] = 0x61;
  for (const std::string &bad : {badMech, cut, badFirst}) {
    TRPARec r;
    EXPECT_FALSE(RpaReadToken2(r, B64(bad)));
  }
}

TEST(RpaLogon, LongTokensUseTheLongLengthForm) {
  // 305 characters, so the list's own two-byte length needs its high byte as well.
  const std::string realms = std::string(150, 'a') + "@R " + std::string(150, 'b') + "@S";
  const std::string framed = RpaFrame(Token2Rest("chal", realms));
  // The framing is four bytes here: 0x60, 0x82 and two length bytes. The rest is 339 bytes, giving
  // 01 53.
  const std::size_t restSize = framed.size() - 4;
  ASSERT_GT(restSize, 255u);
  EXPECT_EQ(static_cast<unsigned char>(framed[1]), 0x82);
  EXPECT_EQ((static_cast<unsigned char>(framed[2]) << 8 | static_cast<unsigned char>(framed[3])), static_cast<int>(restSize));
  TRPARec rec;
  ASSERT_TRUE(RpaReadToken2(rec, B64(framed)));
  EXPECT_EQ(rec.RealmList, realms);
  // 128 bytes take one length byte behind 0x81; five length bytes are refused.
  EXPECT_EQ(RpaFrame(std::string(128, 'x')).substr(0, 3), "\x60\x81\x80");
  std::string rest;
  EXPECT_TRUE(RpaUnframe(RpaFrame(std::string(128, 'x')), rest));
  // The five length bytes encode 1 and one byte follows, so the number itself is right; the count
  // of length bytes is what gets it refused.
  EXPECT_FALSE(RpaUnframe(std::string("\x60\x85\x00\x00\x00\x00\x01x", 8), rest));
}

TEST(RpaLogon, RealmChoice) {
  const struct {
    const char *List, *Realm, *Preferred;
    bool Ok;
    const char *Server, *ChosenRealm;
  } cases[] = {
      {"srv1@R1 srv2@R2", "", "", true, "srv1", "R1"},
      {"srv1@R1 srv2@R2", "r2", "", true, "srv2", "R2"},
      {"srv1@R1 srv2@R2", "R3", "", false, "", ""},
      {"srv1@R1 srv2@R2", "", "R2", true, "srv2", "R2"},
      {"srv1@R1 srv2@R2", "", "R3", true, "srv1", "R1"},
      {"srv1 srv2@R2", "", "", false, "", ""},
  };
  // A realm asked for by name must exist (R3 fails), while an unknown preferred realm falls back
  // to the first entry.
  for (const auto &c : cases) {
    TRPARec rec;
    rec.RealmList = c.List;
    EXPECT_EQ(RpaChooseRealm(rec, "joe", c.Realm, c.Preferred), c.Ok) << c.List << " " << c.Realm << c.Preferred;
    if (!c.Ok) continue;
    EXPECT_EQ(rec.SrvName, c.Server);
    EXPECT_EQ(rec.RealmName, c.ChosenRealm);
    EXPECT_EQ(rec.UserName, "joe");
  }
}

TEST(RpaLogon, ResponseFollowsPassphraseCaseNotUserCase) {
  auto response = [](const std::string &User, const std::string &Pass) {
    TRPARec rec;
    rec.RealmList = "srv@Realm";
    rec.SrvChal = std::string(16, 's');
    rec.Timestamp = "20261219133000";
    EXPECT_TRUE(RpaChooseRealm(rec, User));
    // Called for its effect on the record; the token itself is not needed.
    RpaToken3(rec, std::string(16, 'u'), Pass);
    return rec.UserResp;
  };
  EXPECT_EQ(response("joe", "Secret").size(), 16u);
  EXPECT_NE(response("joe", "Secret"), response("joe", "secret"));
  // Names are lower-cased before hashing, the passphrase is not.
  EXPECT_EQ(response("joe", "Secret"), response("JOE", "Secret"));
}

TEST(RpaLogon, RandomChallengesDiffer) {
  std::string a = RpaRandomChallenge(), b = RpaRandomChallenge();
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
}

// A whole exchange against the scripted server, then a wrong passphrase.
TEST(RpaLogon, FullExchangeWithScriptedServer) {
  std::vector<std::string> python;
  PELLAM_NEED_PYTHON_MODULE("hashlib", python);
  const std::string script = std::string(PELLAM_SOURCE_DIR) + "/tests/peers/rpa_server.py";
  const struct {
    const char *Pass;
    bool Accepted;
  } cases[] = {{"Pass Phrase", true}, {"pass phrase", false}};
  for (const auto &c : cases) {
    // Each case gets its own server process. The server knows the user as "Joe" and the client
    // logs on as "joe", which works because the response ignores the case of names.
    TLinePeer server(auth_test::PythonArgs(python, {script, "Joe", "Pass Phrase", "mail.example@EXAMPLE.COM other@ELSE"}), {});
    ASSERT_TRUE(server.Started());
    TRPARec rec;
    server.Send(RpaToken1());
    ASSERT_TRUE(RpaReadToken2(rec, server.Read()));
    ASSERT_TRUE(RpaChooseRealm(rec, "joe"));
    EXPECT_EQ(rec.SrvName, "mail.example");
    const std::string challenge = RpaRandomChallenge();
    ASSERT_EQ(challenge.size(), 16u);
    server.Send(RpaToken3(rec, challenge, c.Pass));
    ASSERT_TRUE(RpaReadToken4(rec, server.Read())) << c.Pass;
    // A refusal still arrives as a readable fourth token with status 2, followed by an error line
    // in plain text.
    if (!c.Accepted) {
      EXPECT_EQ(RpaStatus(rec), 2);
      EXPECT_EQ(server.Read(), "-ERR invalid user or passphrase");
      continue;
    }
    EXPECT_EQ(RpaStatus(rec), 0);
    ASSERT_TRUE(RpaCheckServer(rec));
    EXPECT_EQ(rec.SesKey.size(), 16u);
    // A proof changed by one bit is a faked server.
    TRPARec faked;
    // Copied field by field because the record cannot be copied as a whole. These are the inputs
    // RpaCheckServer reads; SesKey is left out since it is computed anew.
    faked.SrvName = rec.SrvName, faked.UserName = rec.UserName, faked.RealmName = rec.RealmName;
    faked.SrvChal = rec.SrvChal, faked.UserChal = rec.UserChal, faked.Timestamp = rec.Timestamp;
    faked.UserPass = rec.UserPass, faked.UserSesKey = rec.UserSesKey, faked.UserAuthProof = rec.UserAuthProof;
    faked.UserAuthProof[0] ^= 1;
    EXPECT_FALSE(RpaCheckServer(faked));
    server.Send(RpaToken5());
    EXPECT_EQ(server.Read(), "+OK");
  }
}
