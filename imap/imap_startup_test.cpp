/*
 * Checks that InitializeImap reports exactly the class names that the five exception classes give
 * for themselves.
 */
#include "imap/imap_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/neighbour_services.h"
#include "imap/imap_exceptions.h"

TEST(ImapStartup, OrdinaryConnectionEndsStayOutOfCrashReports) {
  std::vector<std::string> named;
  auto old = FoundationServices().AddReportItem;
  // The hook captures a local by reference, so the old one must be back before the test returns.
  FoundationServices().AddReportItem = [&](const std::string &N) { named.push_back(N); };
  InitializeImap();
  FoundationServices().AddReportItem = old;
  // Both lists are sorted, so the order of registration does not matter.
  std::sort(named.begin(), named.end());
  // The class names the exceptions themselves report.
  std::vector<std::string> expected = {
      EImapSocketTerminatedByUser(u"").ClassName(), EImapGracefulLogout(u"").ClassName(),
      EImapUnexpectedSocketErrorWithStatus(0).ClassName(), EImapUnexpectedSocketTimeout(u"").ClassName(),
      EImapSocketClosedDuringIdle(u"").ClassName()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(named, expected);
}
