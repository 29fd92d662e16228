/*
 * Runs the runtime folder, the lock file, the pipe and the child reaping against the real kernel,
 * with real folders, sockets and forked processes. In most pipe tests the test process is both
 * client and server, so the peer's process number has to be getpid(). A connection completes in
 * the server's backlog before it is accepted, which lets one thread connect first and accept
 * afterwards. The folder test changes XDG_RUNTIME_DIR for the whole process and unsets it at its
 * end.
 */
#include "platform/instance_pipe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace {

std::string MakeTempDir() { return ProcessTempDir("pipe-test"); }

TEST(InstanceRuntimeDir, IsMadePrivateAndRefusedWhenOthersMayEnter) {
  const std::string base = MakeTempDir();
  ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  const std::string dir = GetInstanceRuntimeDir();
  EXPECT_EQ(dir, base + "/pellam/");
  struct stat st {};
  ASSERT_EQ(stat((base + "/pellam").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  chmod((base + "/pellam").c_str(), 0755);
  EXPECT_EQ(GetInstanceRuntimeDir(), "") << "a folder others may enter is refused";
  // The folder has to go before the link can take its name; symlink fails on a name that exists.
  rmdir((base + "/pellam").c_str());
  ASSERT_EQ(symlink("/tmp", (base + "/pellam").c_str()), 0);
  EXPECT_EQ(GetInstanceRuntimeDir(), "") << "a link is refused";
  unlink((base + "/pellam").c_str());

  ::setenv("XDG_RUNTIME_DIR", (base + "/gone").c_str(), 1);
  EXPECT_EQ(GetInstanceRuntimeDir(), GetPrivateTempDir());
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(GetInstanceRuntimeDir(), GetPrivateTempDir());
}

TEST(InstanceLock, IsHeldByOneHolderAtATime) {
  const std::string path = MakeTempDir() + "/instance.lock";
  // Starts as the opposite of what is expected, so the check below passes only when the call
  // itself writes false.
  bool held = true;
  const int first = AcquireInstanceLock(path, held);
  ASSERT_GE(first, 0);
  EXPECT_FALSE(held);
  // flock locks belong to the open file, so a second open conflicts even in one process.
  EXPECT_EQ(AcquireInstanceLock(path, held), -1);
  EXPECT_TRUE(held);
  ReleaseInstanceLock(first);
  const int again = AcquireInstanceLock(path, held);
  EXPECT_GE(again, 0);
  ReleaseInstanceLock(again);
}

TEST(CommandPipe, CarriesWholeMessagesAndDropsLongerOnes) {
  const std::string path = MakeTempDir() + "/pipe";
  const int server = CreatePipeServer(path);
  ASSERT_GE(server, 0);
  pid_t serverPid = 0;
  const int client = ConnectPipe(path, serverPid);
  ASSERT_GE(client, 0);
  EXPECT_EQ(serverPid, getpid());

  TPipePeer peer;
  ASSERT_TRUE(AcceptPipeClient(server, peer));
  EXPECT_EQ(peer.Pid, getpid());
  EXPECT_EQ(peer.Uid, geteuid());

  const std::string full(kPipeMessageMax, 'x');
  EXPECT_TRUE(SendPipeMessage(client, "first\r\n"));
  // 4097 bytes, one over the limit. Nothing of it may reach the peer, since the second receive
  // below expects the 4096 bytes of the next message.
  EXPECT_FALSE(SendPipeMessage(client, full + "y")) << "the sender refuses a message that is too long";
  EXPECT_TRUE(SendPipeMessage(client, full));
  std::string got;
  EXPECT_EQ(ReceivePipeMessage(peer.Fd, got, 1000), 1);
  EXPECT_EQ(got, "first\r\n");
  EXPECT_EQ(ReceivePipeMessage(peer.Fd, got, 1000), 1);
  EXPECT_EQ(got.size(), kPipeMessageMax);
  // 0 stands for a closed peer as well as for a time-out; the client is still open here, so it is
  // the 50 ms that end the wait.
  EXPECT_EQ(ReceivePipeMessage(peer.Fd, got, 50), 0) << "nothing more: the wait ends";

  // A raw sender that does not check the length: the receiver drops the message.
  const std::string longer(kPipeMessageMax + 10, 'z');
  // The socket takes all 4106 bytes as one message. The receive that answers -1 must still take it
  // off the socket, or it would be met again in place of "after".
  ASSERT_EQ(send(client, longer.data(), longer.size(), 0), static_cast<ssize_t>(longer.size()));
  EXPECT_EQ(ReceivePipeMessage(peer.Fd, got, 1000), -1);
  EXPECT_TRUE(SendPipeMessage(client, "after"));
  EXPECT_EQ(ReceivePipeMessage(peer.Fd, got, 1000), 1);
  EXPECT_EQ(got, "after");

  ClosePipe(client);
  EXPECT_EQ(ReceivePipeMessage(peer.Fd, got, 1000), 0) << "the peer closed";
  ClosePipe(peer.Fd);
  ClosePipe(server);

  pid_t ignored = 0;
  EXPECT_EQ(ConnectPipe(path, ignored), -1);
  EXPECT_TRUE(errno == ECONNREFUSED || errno == ENOENT);
}

// A runtime folder deep enough that the pipe's path does not fit a socket
// address: the pipe is made and reached there all the same, and its file
// stands at that path.
TEST(CommandPipe, WorksInAFolderWhosePathIsLongerThanASocketAddress) {
  std::string dir = MakeTempDir();
  // On Linux sun_path holds 108 bytes, so the loop ends at 128 or more. Each round adds 26: a
  // start of 40 grows to 66, 92, 118 and 144. mkdir makes one level at a time, hence the call in
  // every round.
  while (dir.size() < sizeof(sockaddr_un{}.sun_path) + 20) {
    dir += "/a-rather-long-folder-name";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  }
  const std::string path = dir + "/Pellam.CmdLine";
  const int server = CreatePipeServer(path);
  ASSERT_GE(server, 0) << std::strerror(errno);
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  pid_t serverPid = 0;
  const int client = ConnectPipe(path, serverPid);
  ASSERT_GE(client, 0) << std::strerror(errno);
  EXPECT_EQ(serverPid, getpid());
  TPipePeer peer;
  ASSERT_TRUE(AcceptPipeClient(server, peer));
  EXPECT_TRUE(SendPipeMessage(client, "deep"));
  std::string got;
  EXPECT_EQ(ReceivePipeMessage(peer.Fd, got, 1000), 1);
  EXPECT_EQ(got, "deep");
  ClosePipe(client);
  ClosePipe(peer.Fd);
  // A second server in the folder replaces the ended one's file.
  ClosePipe(server);
  const int again = CreatePipeServer(path);
  EXPECT_GE(again, 0) << std::strerror(errno);
  ClosePipe(again);
}

TEST(CommandPipe, RefusesAConnectionFromAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another user id";
  // A folder everyone may enter, so that only the credential check stands in the way.
  const std::string dir = MakeTempDir();
  chmod(dir.c_str(), 0755);
  const std::string path = dir + "/pipe";
  const int server = CreatePipeServer(path);
  ASSERT_GE(server, 0);
  // Connecting to a Unix socket needs write permission on its file, which the other user would
  // otherwise lack.
  chmod(path.c_str(), 0777);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id is no longer root's, the process may not change its
    // group. Exit code 2 tells a failed change of ids from 3, a connection that was not refused
    // with EPERM.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    pid_t s = 0;
    // The client refuses a server of another user as well.
    const int fd = ConnectPipe(path, s);
    _exit(fd == -1 && errno == EPERM ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The other user's connection was queued first; the server passes over it
  // and answers the next one, ours.
  pid_t serverPid = 0;
  const int ours = ConnectPipe(path, serverPid);
  ASSERT_GE(ours, 0);
  TPipePeer peer;
  ASSERT_TRUE(AcceptPipeClient(server, peer));
  EXPECT_EQ(peer.Pid, getpid());
  EXPECT_EQ(peer.Uid, geteuid());
  ClosePipe(peer.Fd);
  ClosePipe(ours);
  ClosePipe(server);
}

TEST(CommandPipe, ShutdownEndsTheWaitForAClient) {
  const std::string path = MakeTempDir() + "/pipe";
  const int server = CreatePipeServer(path);
  ASSERT_GE(server, 0);
  bool accepted = true;
  std::thread waiter([&] {
    TPipePeer peer;
    accepted = AcceptPipeClient(server, peer);
  });
  // Gives the waiter time to enter its accept, so that a wait already blocked is what the shutdown
  // ends.
  usleep(50000);
  ShutdownPipeServer(server);
  waiter.join();
  EXPECT_FALSE(accepted);
  ClosePipe(server);
}

TEST(ChildProcesses, AreReapedOnceEnded) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    usleep(100000);
    _exit(0);
  }
  // The child sleeps 100 ms, so it is still running now and has ended after the 300 ms below. The
  // first reap removes its entry, and waitpid then knows no such child.
  EXPECT_EQ(ReapChildProcess(child), 0);
  usleep(300000);
  EXPECT_EQ(ReapChildProcess(child), 1);
  EXPECT_EQ(ReapChildProcess(child), -1) << "reaped already";
}

}  // namespace
