/*
 * Takes one TRAS through dialling, status, listing and a change of path, checking the answers and
 * that neither watched handler fires.
 */
#include "net/socket/dial_up.h"

#include <gtest/gtest.h>

namespace {

TEST(DialUpTest, WithoutADialUpServiceEveryCallAnswersNotAvailableAndListsNothing) {
  TRAS ras;
  int events = 0;
  ras.OnConnect = [&](TRAS &) { ++events; };
  ras.OnGotError = [&](TRAS &) { ++events; };
  ras.FEntryName = u"Provider";
  EXPECT_EQ(ras.Connect(), kRasNotAvailable);
  EXPECT_EQ(ras.LastError, kRasNotAvailable);
  EXPECT_EQ(ras.RASConn, 0u);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(ras.CurrentStatus(), u"Not Active");
  EXPECT_EQ(ras.GetErrorString(633), u"");
  EXPECT_EQ(ras.GetConnections(), kRasNotAvailable);
  EXPECT_EQ(ras.Connections.Count(), 0);
  // The planted entry proves that setting the path empties the list, which was empty until now.
  ras.PhoneBookEntries.push_back(u"stale");
  ras.SetPhoneBookPath(u"book");
  EXPECT_TRUE(ras.PhoneBookEntries.empty());
  EXPECT_EQ(ras.LastError, kRasNotAvailable);
}

}  // namespace
