#pragma once
// A POP3 test against Dovecot with the Connection Centre's receiver installed
// and the window placement kept in the test's own folder, for the tests of
// the Connection Centre window.

#include <string>

#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "net/pop3/pop3_test_support.h"
#include "net/tasks/connection_centre.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

class CentreWindowPop3Test : public pop3_test::Pop3Test {
protected:
  void SetUp() override {
    Pop3Test::SetUp();
    ResetWorkplaceSettings();
    // The server message manager keeps its placement in the test's folder.
    const std::u16string Work = Utf8ToUtf16(fDir);
    WorkplaceSectionHooks().WorkingDirectory = [Work] { return Work; };
    InstallConnectionCentreReceiver();
  }
  void TearDown() override {
    // The centre frees the task it owns before the account goes.
    FreeConnectMonitor();
    RemoveConnectionCentreReceiver();
    ProcessMessages();
    WorkplaceSectionHooks().WorkingDirectory = nullptr;
    ResetWindowLayout();
    ResetWorkplaceSettings();
    Pop3Test::TearDown();
  }
};
