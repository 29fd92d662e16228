/*
 * Checks how the roots thread, group, sort and total messages, mostly by comparing the whole
 * expanded tree with a string. A test puts messages with chosen dates, identifiers and subjects
 * into Holder, has Make fill a root for a ThreadingID and a sorting, and reads the rows back
 * through Expanded. In the expected strings a row is one line, indented by two blanks per level.
 * Sort key 5 lists the newest first, -5 the oldest first. The tests that loop over lists of
 * messages drop the root and empty the holder before each case.
 */
#include "msglist/model/ml_test_support.h"

#include "config/workplace_settings.h"
#include "model/parsed_messages.h"

namespace {

class MsgListGroupsTest : public MsgListModelBase {
protected:
  void TearDown() override {
    // WorkplaceSettings is reached without the fixture, so the MsgsAsGroups and OldestStartsThread
    // one test sets would otherwise carry over into the tests run after it.
    ResetWorkplaceSettings();
    MsgListModelBase::TearDown();
  }
  // Ids go from the oldest ancestor to the nearest one; the order matters, since the last entry
  // found in the list becomes the parent.
  static void References(TMailMessage *M, std::vector<std::string> Ids) { M->SetRefList(PackStringList(Ids)); }
  std::string Expanded() {
    // Rows below a collapsed node would be missing from the text, so every node is opened first.
    Host.Nodes_.ExpandAll(true);
    return Tree();
  }
};

TEST_F(MsgListGroupsTest, AReplyWithoutItsParentHangsUnderTheLastReferenceInTheList) {
  TMailMessage *a = Msg(1, u"a", 46000.1, "<a@x>");
  TMailMessage *b = Msg(2, u"b", 46000.2, "<b@x>");
  TMailMessage *c = Msg(3, u"c", 46000.3, "<c@x>", "<gone@x>");
  // Neither the answered <gone@x> nor the last entry <missing@x> is listed, so the search goes
  // back one entry to <b@x>; <a@x> is listed too but lies further back.
  References(c, {"<a@x>", "<b@x>", "<missing@x>"});
  for (TMailMessage *M : {a, b, c}) Holder.Add(M);
  Make(1, {-5});
  EXPECT_EQ(Expanded(), "a\nb\n  c\n");
}

TEST_F(MsgListGroupsTest, TwoMessagesNamingEachOtherFormNoCycle) {
  Holder.Add(Msg(1, u"one", 46000.1, "<1@x>", "<2@x>"));
  Holder.Add(Msg(2, u"two", 46000.2, "<2@x>", "<1@x>"));
  TMsgListRoot &R = Make(1, {-5});
  const std::string tree = Expanded();
  // Either message may become the top row: one of the two links is kept and the other dropped. The
  // test leaves open which, but the counts below require one top row with both messages in it, so
  // neither is lost.
  EXPECT_TRUE(tree == "one\n  two\n" || tree == "two\n  one\n") << tree;
  EXPECT_EQ(R.GetCount(), 1);
  EXPECT_EQ(R.GetItem(0)->GetTotalCount(), 2);
}

TEST_F(MsgListGroupsTest, RepliesFindTheirParentsWhateverOrderTheRecordsStoreTheirIdentifiersIn) {
  // One message: subject, identifier, the identifier it answers, its
  // References; ListFirst stores the References, then the answered one, then
  // its own identifier (the other way round otherwise).
  struct TSpec {
    std::u16string Subj;
    std::string Id, Ref;
    std::vector<std::string> Refs;
    bool ListFirst;
  };
  struct TCase {
    const char *What;
    std::vector<TSpec> Msgs;
    std::string Tree;
    // Oldest first, which with the rising dates given below is the order of Msgs; only the last
    // case needs another.
    TXTIntegerArray Sorting = {-5};
  };
  const std::vector<TCase> cases = {
      {"the answered identifier, stored before the own one",
       {{u"p", "<p@x>", "", {}, true}, {u"c", "<c@x>", "<p@x>", {}, true}},
       "p\n  c\n"},
      {"only References, stored first",
       {{u"p", "<p@x>", "", {}, false}, {u"c", "<c@x>", "", {"<p@x>"}, true}},
       "p\n  c\n"},
      {"the answered one wins over the References",
       {{u"a", "<a@x>", "", {}, false}, {u"b", "<b@x>", "", {}, true}, {u"c", "<c@x>", "<a@x>", {"<b@x>"}, true}},
       "a\n  c\nb\n"},
      {"an answered one not listed: the last References entry listed",
       {{u"a", "<a@x>", "", {}, true}, {u"b", "<b@x>", "", {}, false}, {u"c", "<c@x>", "<gone@x>", {"<b@x>", "<a@x>"}, false}},
       "a\n  c\nb\n"},
      {"a message answering itself, with a References entry of its own",
       {{u"p", "<p@x>", "", {}, false}, {u"s", "<s@x>", "<s@x>", {"<p@x>", "<s@x>"}, true}},
       "p\n  s\n"},
      {"a message naming only itself stays on top",
       {{u"s", "<s@x>", "<s@x>", {"<s@x>"}, true}},
       "s\n"},
      {"no identifier of its own, still a reply",
       {{u"p", "<p@x>", "", {}, true}, {u"c", "", "", {"<p@x>"}, true}},
       "p\n  c\n"},
      {"a chain stored either way",
       {{u"1", "<1@x>", "", {}, true}, {u"2", "<2@x>", "<1@x>", {"<1@x>"}, false}, {u"3", "<3@x>", "<2@x>", {"<1@x>", "<2@x>"}, true}},
       "1\n  2\n    3\n"},
      {"replies with a sibling sorted newest first, an only reply below one of them",
       {{u"p", "<p@x>", "", {}, false}, {u"a", "<a@x>", "<p@x>", {}, true}, {u"b", "<b@x>", "", {"<p@x>"}, false},
        {u"g", "<g@x>", "<a@x>", {"<p@x>", "<a@x>"}, true}},
       "p\n  b\n  a\n    g\n",
       {5}},
  };
  // Runs on through all cases, so no two messages of the test share a number.
  std::int32_t idx = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    // The rows of the previous case point to its messages, so the root goes before the messages
    // are taken out.
    Root.reset();
    while (!Holder.Msgs.empty()) Holder.Remove(Holder.Msgs.back());
    // Dates rise by 0.01 per message. In the last case a has 46000.11, b 46000.12 and g, the reply
    // to a, 46000.13; b still comes before a, because siblings are ordered by their own dates and
    // not by the newest reply below them.
    double date = 46000.1;
    for (const TSpec &m : c.Msgs) {
      TMailMessage *M = Msg(++idx, m.Subj, date);
      date += 0.01;
      // The order of these calls is the order of storing. SetRef stays in the middle either way,
      // while SetID and References change places around it; an empty value is not set at all.
      if (!m.ListFirst && !m.Id.empty()) M->SetID(m.Id);
      if (m.ListFirst && !m.Refs.empty()) References(M, m.Refs);
      if (!m.Ref.empty()) M->SetRef(m.Ref);
      if (!m.ListFirst && !m.Refs.empty()) References(M, m.Refs);
      if (m.ListFirst && !m.Id.empty()) M->SetID(m.Id);
      Holder.Add(M);
    }
    Make(1, c.Sorting);
    EXPECT_EQ(Expanded(), c.Tree);
  }
}

TEST_F(MsgListGroupsTest, ThreadsBySubjectOrderTopRowsAndSiblingsByTheSubjectWithoutPrefixesEitherWay) {
  // Top rows and the replies to one message by their subjects without reply
  // prefixes: equal subjects (but for case or prefix), empty ones, a reply
  // with no sibling below one with siblings; in both directions, in the
  // list's own threads and in those joined by subject.
  struct TCase {
    std::int32_t Mode;
    TXTIntegerArray Sorting;
    std::string Tree;
  };
  // An empty line is message 3 and a line of two blanks is message 9, both without a subject.
  // Equal subjects stay newest first in both directions: "AW: beta" (46000.8) precedes "Re: Beta"
  // (46000.7) under 4 and under -4. In mode 5 "Re: alpha" is no top row, as it joins the older
  // "alpha".
  const TCase cases[] = {
      {1, {4}, "\nRe: alpha\nalpha\nbeta\n  \n  AW: beta\n    Re: deep\n  Re: Beta\n  Re: zeta\nFwd: gamma\n"},
      {1, {-4}, "Fwd: gamma\nbeta\n  Re: zeta\n  AW: beta\n    Re: deep\n  Re: Beta\n  \nRe: alpha\nalpha\n\n"},
      {5, {4}, "\nalpha\n  Re: alpha\nbeta\n  \n  AW: beta\n    Re: deep\n  Re: Beta\n  Re: zeta\nFwd: gamma\n"},
      {5, {-4}, "Fwd: gamma\nbeta\n  Re: zeta\n  AW: beta\n    Re: deep\n  Re: Beta\n  \nalpha\n  Re: alpha\n\n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " key " << c.Sorting[0]);
    Root.reset();
    while (!Holder.Msgs.empty()) Holder.Remove(Holder.Msgs.back());
    Holder.Add(Msg(1, u"beta", 46000.1, "<b@x>"));
    Holder.Add(Msg(2, u"Re: alpha", 46000.5, "<a2@x>"));
    Holder.Add(Msg(3, u"", 46000.2, "<e@x>"));
    Holder.Add(Msg(4, u"alpha", 46000.3, "<a@x>"));
    Holder.Add(Msg(5, u"Fwd: gamma", 46000.4, "<g@x>"));
    Holder.Add(Msg(6, u"Re: zeta", 46000.6, "<z@x>", "<b@x>"));
    Holder.Add(Msg(7, u"Re: Beta", 46000.7, "<b7@x>", "<b@x>"));
    Holder.Add(Msg(8, u"AW: beta", 46000.8, "<b8@x>", "<b@x>"));
    Holder.Add(Msg(9, u"", 46000.9, "<e9@x>", "<b@x>"));
    Holder.Add(Msg(10, u"Re: deep", 46001.0, "<d@x>", "<b8@x>"));
    Make(c.Mode, c.Sorting);
    EXPECT_EQ(Expanded(), c.Tree);
  }
}

TEST_F(MsgListGroupsTest, AnIdentifierTwoMessagesCarryTakesItsRepliesToTheFirstInTableOrder) {
  // Among many other rows, so that the order by hash is not the table order.
  for (int i = 0; i < 300; ++i) Holder.Add(Msg(10 + i, u"filler", 45000 + i * 0.001, "<f" + std::to_string(i) + "@x>"));
  Holder.Add(Msg(1, u"first", 46000.1, "<dup@x>"));
  Holder.Add(Msg(2, u"second", 46000.2, "<dup@x>"));
  Holder.Add(Msg(3, u"reply", 46000.3, "<r@x>", "<dup@x>"));
  TMsgListRoot &R = Make(1, {5});
  // 303 messages less the one reply, which hangs under "first".
  ASSERT_EQ(R.GetCount(), 302);
  const std::string tree = Expanded();
  // The fillers are dated 45000 to 45000.299, so newest first puts them after the three rows of
  // interest, and the text is cut at the first of them.
  EXPECT_EQ(tree.substr(0, tree.find("filler")), "second\nfirst\n  reply\n");
}

TEST_F(MsgListGroupsTest, ModeFiveJoinsRepliesToTheOldestEarlierThreadOfExactlyTheirSubject) {
  Holder.Add(Msg(1, u"Topic", 46000.1, "<t1@x>"));
  Holder.Add(Msg(2, u"Topic", 46000.2, "<t2@x>"));
  Holder.Add(Msg(3, u"Re: Topic", 46000.3, "<r1@x>"));
  Holder.Add(Msg(4, u"Re: topic", 46000.4, "<r2@x>"));
  Holder.Add(Msg(5, u"Re: Other", 46000.5, "<r3@x>"));
  Holder.Add(Msg(6, u"Other", 46000.6, "<o@x>"));
  Make(5, {-5});
  // "Re: Topic" could join either "Topic" and takes the one of 46000.1. The second "Topic" has no
  // reply prefix, so it stays a thread of its own. Joining compares case, although sorting by
  // subject does not.
  EXPECT_EQ(Expanded(), "Topic\n  Re: Topic\nTopic\nRe: topic\nRe: Other\nOther\n")
      << "case differs: no join; a reply older than the thread: no join";
  Make(1, {-5});
  EXPECT_EQ(Expanded(), "Topic\nTopic\nRe: Topic\nRe: topic\nRe: Other\nOther\n") << "mode 1 never joins by subject";
}

TEST_F(MsgListGroupsTest, ModeFiveReadsReplyPrefixesInAnyCaseOnlyAtTheFirstCharacter) {
  Holder.Add(Msg(1, u"Report", 46000.1, "<p1@x>"));
  Holder.Add(Msg(2, u"aw: Report", 46000.2, "<p2@x>"));
  Holder.Add(Msg(3, u" Re: Report", 46000.3, "<p3@x>"));
  Holder.Add(Msg(4, u"Re[2]: Art", 46000.4, "<a1@x>"));
  Holder.Add(Msg(5, u"Art", 46000.5, "<a2@x>"));
  Holder.Add(Msg(6, u"Re: Art", 46000.6, "<a3@x>"));
  Holder.Add(Msg(7, u"Aw", 46000.7, "<w@x>"));
  Make(5, {-5});
  // "Re: Art" lands under "Re[2]: Art" (46000.4), itself a reply without a parent, and not under
  // the later "Art" (46000.5).
  EXPECT_EQ(Expanded(), "Report\n  aw: Report\n Re: Report\nRe[2]: Art\n  Re: Art\nArt\nAw\n")
      << "a blank before the prefix makes no reply; a reply joins the earliest row of its subject";
}

TEST_F(MsgListGroupsTest, SenderGroupsReadNameAndAddressAndFallBackToTheAddress) {
  struct TCase {
    const char16_t *Name;
    const char *Addr;
    const char16_t *Full, *ByName, *ByAddr;
  };
  // Only the full text falls back to the address: without a name, grouping by name gives an empty
  // text. A name equal to the address is shown once, not repeated in brackets.
  const TCase cases[] = {
      {u"Anna", "anna@x.org", u"Anna (anna@x.org)", u"Anna", u"anna@x.org"},
      {u"", "bob@y.net", u"bob@y.net", u"", u"bob@y.net"},
      {u"carl@z.com", "carl@z.com", u"carl@z.com", u"carl@z.com", u"carl@z.com"},
  };
  for (const TCase &c : cases) {
    TMailMessage *M = Msg(1, u"s", 46000);
    From(M, c.Name, c.Addr);
    EXPECT_EQ(SenderGroupText(M, mraoFull), c.Full);
    EXPECT_EQ(SenderGroupText(M, mraoName), c.ByName);
    EXPECT_EQ(SenderGroupText(M, mraoAddr), c.ByAddr);
  }
}

TEST_F(MsgListGroupsTest, SenderGroupsJoinTextsEqualButForCaseAndSortByText) {
  TMailMessage *a = Msg(1, u"first", 46000.1), *b = Msg(2, u"second", 46000.2), *c = Msg(3, u"third", 46000.3);
  From(a, u"Zed", "z@x");
  From(b, u"anna", "");
  From(c, u"Anna", "");
  for (TMailMessage *M : {a, b, c}) Holder.Add(M);
  Make(3, {2, -5});
  // The group's caption keeps the spelling of "second", the earlier of its two messages.
  EXPECT_EQ(Expanded(), "anna\n  second\n  third\nZed (z@x)\n  first\n");
  Make(3, {-5});
  EXPECT_EQ(Expanded(), "Zed (z@x)\n  first\nanna\n  second\n  third\n") << "by the groups' newest, reversed";
}

TEST_F(MsgListGroupsTest, MessagesAsGroupsShowTheNewestOrOldestInTheGroupRowOnlyOnce) {
  WorkplaceSettings().MsgsAsGroups = true;
  TMailMessage *a = Msg(1, u"old", 45990), *b = Msg(2, u"new", 45999), *c = Msg(3, u"mid", 45995);
  for (TMailMessage *M : {a, b, c}) {
    From(M, u"Anna", "");
    // With both times equal, the newest and the oldest message are the same whichever time is
    // compared.
    M->_RcvDateUTC = M->_DateUTC;
    Holder.Add(M);
  }
  TMsgListRoot &R = Make(3, {-5});
  EXPECT_EQ(Expanded(), "new\n  old\n  mid\n");
  ASSERT_EQ(R.GetCount(), 1);
  EXPECT_EQ(R.GetItem(0)->GetTotalCount(), 3);
  EXPECT_EQ(R.GetItem(0)->GetUnreadCount(), 3) << "the group's own message counts once";
  // The message shown as the group has no row among the members, so a lookup must lead to the
  // group's node.
  EXPECT_EQ(R.FindMessage64(MsgListKey(b))->Node, R.GetItem(0)->Node) << "the message is found at the group's row";
  WorkplaceSettings().OldestStartsThread = true;
  // The changed setting shows only after a refill, which picks the group's message anew: "old"
  // moves up into the group row and "new" returns to the members.
  R.FillItems(true, false);
  EXPECT_EQ(Expanded(), "old\n  mid\n  new\n");
}

TEST_F(MsgListGroupsTest, StringGroupsSplitByDateGroupsAndKeepTheirMembersOrder) {
  Holder.Add(Msg(1, u"Topic", 46000.4));
  Holder.Add(Msg(2, u"Re: Topic", 46000.3));
  Holder.Add(Msg(3, u"Topic", 45999.3));
  Holder.Add(Msg(4, u"Apple", 45995));
  // The third argument puts date groups on top. Day 46000 counts as today here, so "Topic" forms
  // two groups, one for each day it occurs on.
  Make(2, {5}, true);
  EXPECT_EQ(Expanded(),
            "Today\n  Topic\n    Topic\n    Re: Topic\nYesterday\n  Topic\n    Topic\n"
            "Last week\n  Apple\n    Apple\n");
}

TEST_F(MsgListGroupsTest, ThreadTotalsAndNewestTimesCoverTheWholeThread) {
  TMailMessage *p = Msg(1, u"p", 45990, "<p@x>");
  TMailMessage *c = Msg(2, u"Re: p", 45995, "<c@x>", "<p@x>");
  TMailMessage *g = Msg(3, u"Re: Re: p", 45999, "<g@x>", "<c@x>");
  p->SetUnread(false);
  for (TMailMessage *M : {p, c, g}) Holder.Add(M);
  Make(1, {5}, true);
  EXPECT_EQ(Expanded(), "Two weeks ago\n  p\n    Re: p\n      Re: Re: p\n") << "placed by the top row's own time";
  Root.reset();
  Root = CreateMsgListRoot(1, &Host);
  // The root is built by hand so that this option is in place before SetHolder brings in the
  // messages; the thread then moves from the date of p (45990) to that of g (45999).
  Root->NewThreadSorting = true;
  Root->SetSorting({5});
  Root->SetDateGroupsEx(true, false);
  Root->SetHolder(&Holder);
  EXPECT_EQ(Expanded(), "Yesterday\n  p\n    Re: p\n      Re: Re: p\n") << "placed by the thread's newest";
  TMsgListRoot &R = *Root;
  TMsgListItem *top = R.FindMessage64(MsgListKey(p));
  EXPECT_EQ(top->GetTotalCount(), 3);
  EXPECT_EQ(top->GetUnreadCount(), 2);
  // Time 11 is the newest in the thread, taken from g; time 1 is the row's own.
  EXPECT_DOUBLE_EQ(top->GetTime(11), 45999);
  EXPECT_DOUBLE_EQ(top->GetTime(1), 45990);
}

TEST_F(MsgListGroupsTest, AHundredThousandMessageReplyChainThreadsWithoutRecursion) {
  const int n = 100000;
  for (int i = 0; i < n; ++i) {
    // Each message answers the one before it, so the thread is as deep as the list is long. A walk
    // using one stack frame per level could overflow the stack here.
    TMailMessage *M = Msg(i, u"chain", 40000 + i * 0.001, "<" + std::to_string(i) + "@x>",
                          i ? "<" + std::to_string(i - 1) + "@x>" : "");
    Holder.Add(M);
  }
  TMsgListRoot &R = Make(1, {5});
  ASSERT_EQ(R.GetCount(), 1);
  TMsgListItem *top = R.GetItem(0);
  EXPECT_EQ(top->GetTotalCount(), n);
  EXPECT_DOUBLE_EQ(top->GetTime(11), 40000 + (n - 1) * 0.001);
  // Top rows are at level 1, so the last of n chained messages is at level n.
  EXPECT_EQ(Host.Nodes_.GetLevel(R.FindMessage64(MsgListKey(Holder.Msgs.back()))->Node), n);
  // Dropping the totals and counting again must cope with the same depth as the fill.
  top->InvalidateTotals();
  EXPECT_EQ(top->GetUnreadCount(), n);
  Make(5, {-5});
  EXPECT_EQ(Root->GetCount(), 1);
}

}  // namespace
