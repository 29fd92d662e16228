/*
 * Runs Execute on one thread per object; ending a started thread sets the terminated flag and
 * terminates the socket before joining, because the session may be waiting there.
 */
#include "net/socket/socket_threads.h"

TSocketThread::~TSocketThread() { EndThread(); }

void TSocketThread::EndThread() {
  if (fThread.joinable()) {
    Terminate();
    fThread.join();
  }
}

void TSocketThread::Start() {
  if (fThread.joinable()) return;
  fThread = std::thread([this] {
    Execute();
    fFinished.store(true);
    WakeMessageLoop();
  });
}

void TSocketThread::Terminate() {
  fTerminated.store(true);
  if (Socket) Socket->TerminateSocket();
}

void TSocketThread::WaitFor() {
  if (fThread.joinable()) fThread.join();
}
