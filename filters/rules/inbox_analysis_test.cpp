/*
 * Runs AnalyzeAccount over mailboxes made in memory, so the grouping rules are tested without
 * folders or windows. Each case fills a fresh TMailbox, passes its Inbox and Sent entries to the
 * analysis and compares the rows by position, which makes the order of rows part of the
 * expectation. The settings keep their defaults, among them a group count of 20, and only the
 * ignore list is set. The last two tests cover the ignore list helpers and the display texts.
 */
#include "filters/rules/inbox_analysis.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Widens byte by byte without decoding UTF-8, so the case texts must stay plain ASCII.
std::u16string U(const std::string &S) { return std::u16string(S.begin(), S.end()); }

// The entries leave user and Record null and group at -1, so a group number seen after the
// analysis was put there by AnalyzeAccount.
struct TMailbox {
  std::vector<TmEmailInfo> Inbox, Sent;
  void Receive(int N, const std::string &From, const std::string &To = "me@home.test", bool New = true) {
    for (int i = 0; i < N; ++i) {
      TmEmailInfo e;
      e.FromAddr = U(From);
      e.ToAddr = U(To);
      e.newmsg = New;
      Inbox.push_back(e);
    }
  }
  void Send(int N, const std::string &To) {
    for (int i = 0; i < N; ++i) {
      TmEmailInfo e;
      e.FromAddr = u"me@home.test";
      e.ToAddr = U(To);
      e.newmsg = true;
      Sent.push_back(e);
    }
  }
};

// Folder stays empty for rows that go to the archive, since only "create folder" rows carry a path
// of their own. Count includes the sent messages where the row is a correspondent.
struct TExpectedRow {
  std::string Address;
  std::int32_t Kind;
  std::int32_t Action;
  std::string Folder;
  int Count;
};

TEST(InboxAnalysis, GroupsSuggestKindAndAction) {
  struct TCase {
    const char *Name;
    void (*Fill)(TMailbox &);
    std::vector<TExpectedRow> Rows;
  } cases[] = {
      {"recent sender written to 3 times is a newsletter",
       [](TMailbox &m) {
         m.Receive(25, "news@shop.test");
         // Three sent messages are too few for a correspondent, and they stay out of the row: the
         // count is 25, not 28.
         m.Send(3, "news@shop.test");
       },
       {{"news@shop.test", akNewsletter, aaCreateFolder, "\\Analyze\\news@shop.test", 25}}},
      {"recent sender written to 5 times is a correspondent with the sent messages",
       [](TMailbox &m) {
         m.Receive(25, "ann@friends.test");
         // The address differs in case from the received one and still matches, giving 25 + 5 = 30
         // entries.
         m.Send(5, "Ann@Friends.test");
       },
       {{"ann@friends.test", akCorrespondent, aaCreateFolder, "\\Analyze\\ann@friends.test", 30}}},
      {"only old messages go to the archive",
       [](TMailbox &m) { m.Receive(25, "old@shop.test", "me@home.test", false); },
       {{"old@shop.test", akOldNewsletter, aaMoveToArchive, "", 25}}},
      {"old correspondent",
       [](TMailbox &m) {
         m.Receive(22, "bob@friends.test", "me@home.test", false);
         // Sent messages join old correspondents as well: 22 + 6 = 28.
         m.Send(6, "bob@friends.test");
       },
       {{"bob@friends.test", akOldCorrespondent, aaMoveToArchive, "", 28}}},
      {"one list address from three senders is a mailing list",
       [](TMailbox &m) {
         // No sender alone exceeds 20 messages, so the row of 30 can only come from the shared To
         // address.
         m.Receive(10, "a@people.test", "list@lists.test");
         m.Receive(10, "b@people.test", "list@lists.test");
         m.Receive(10, "c@people.test", "list@lists.test");
       },
       {{"list@lists.test", akMailingList, aaCreateFolder, "\\Analyze\\list@lists.test", 30}}},
      {"an old list is archived",
       [](TMailbox &m) {
         // Three senders with 8 messages each give 24, just enough to pass the limit of 20.
         for (const char *s : {"a@people.test", "b@people.test", "c@people.test"})
           m.Receive(8, s, "old-list@lists.test", false);
       },
       {{"old-list@lists.test", akOldMailingList, aaMoveToArchive, "", 24}}},
      {"two senders make no list; their messages go on to the sender rules",
       [](TMailbox &m) {
         m.Receive(9, "a@people.test", "list@lists.test");
         m.Receive(21, "b@people.test", "list@lists.test");
       },
       {{"b@people.test", akNewsletter, aaCreateFolder, "\\Analyze\\b@people.test", 21}}},
      {"exactly the group count makes no row", [](TMailbox &m) { m.Receive(20, "twenty@shop.test"); }, {}},
      {"one more than the group count makes one",
       [](TMailbox &m) { m.Receive(21, "twentyone@shop.test"); },
       {{"twentyone@shop.test", akNewsletter, aaCreateFolder, "\\Analyze\\twentyone@shop.test", 21}}},
      {"the alphabetically last sender is analysed too",
       [](TMailbox &m) {
         // The sender in the middle stays below the limit, so the rows on both sides of it must
         // still come out, in address order.
         m.Receive(21, "aaa@shop.test");
         m.Receive(3, "mmm@shop.test");
         m.Receive(21, "zzz@shop.test");
       },
       {{"aaa@shop.test", akNewsletter, aaCreateFolder, "\\Analyze\\aaa@shop.test", 21},
        {"zzz@shop.test", akNewsletter, aaCreateFolder, "\\Analyze\\zzz@shop.test", 21}}},
      {"the account's own address starts no group",
       [](TMailbox &m) { m.Receive(30, "Me@Home.test", "someone@else.test"); }, {}},
      {"an ignored address makes no row",
       [](TMailbox &m) { m.Receive(30, "ignored@shop.test"); }, {}},
      {"the social network's notifications of one name part",
       [](TMailbox &m) {
         // The part after the plus sign forms the group: 21 + 21 = 42 for "zq" whatever stands
         // before the plus. The 5 messages of "zzother" stay out.
         m.Receive(21, "notification+zq@facebookmail.com");
         m.Receive(21, "update+zq@facebookmail.com");
         m.Receive(5, "notification+zzother@facebookmail.com");
       },
       {{"*zq@facebookmail.com", akSocialNetwork, aaCreateFolder, "\\Analyze\\FaceBook", 42}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TMailbox m;
    c.Fill(m);
    TInboxAnalysisSettings s;
    // The ignored address is on the second line, so a comparison with the whole list or its first
    // line alone would miss it.
    s.IgnoreList = u"first@shop.test\nignored@shop.test";
    auto rows = AnalyzeAccount(nullptr, u"me@home.test", m.Inbox, m.Sent, s);
    // A size mismatch must end the test here, because the loop below indexes both lists.
    ASSERT_EQ(rows.size(), c.Rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].Address, U(c.Rows[i].Address));
      EXPECT_EQ(rows[i].Kind, c.Rows[i].Kind);
      EXPECT_EQ(rows[i].Action, c.Rows[i].Action);
      EXPECT_EQ(rows[i].SuggestedKind, c.Rows[i].Kind);
      EXPECT_EQ(rows[i].SuggestedAction, c.Rows[i].Action);
      EXPECT_EQ(rows[i].FolderPath, U(c.Rows[i].Folder));
      EXPECT_EQ(rows[i].Count(), c.Rows[i].Count);
      // RowBase is left at 0, so the group number equals the row's index.
      for (auto *e : rows[i].Entries) EXPECT_EQ(e->group, static_cast<int>(i));
    }
  }
}

TEST(InboxAnalysis, IgnoreListKeepsEveryAddedAddress) {
  // The first address added to an empty list gets no line break before it, and capitals are
  // lowered on storing.
  std::u16string list = AddToIgnoreList(u"", u"First@Shop.test");
  list = AddToIgnoreList(list, u"second@shop.test");
  EXPECT_EQ(list, u"first@shop.test\nsecond@shop.test");
  EXPECT_TRUE(InIgnoreList(list, u"FIRST@shop.test"));
  EXPECT_TRUE(InIgnoreList(list, u"second@shop.test"));
  EXPECT_FALSE(InIgnoreList(list, u"third@shop.test"));
}

TEST(InboxAnalysis, TextsOfKindsAndActions) {
  EXPECT_EQ(AnalyzeKindName(akSocialNetwork), u"FaceBook");
  EXPECT_EQ(AnalyzeKindPaneText(akSocialNetwork), u"Facebook");
  EXPECT_EQ(AnalyzeActionName(aaMoveToArchive), u"Move to Archive folder");
  EXPECT_EQ(AnalyzeActionChoiceText(aaMoveToArchive), u"Move to Archive folder once");
  EXPECT_EQ(AnalyzeActionChoiceText(aaCreateFolder), u"");
  // 99 is no enumerator, and such a value yields an empty text.
  EXPECT_EQ(AnalyzeActionName(99), u"");
}

}  // namespace
