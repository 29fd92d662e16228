/*
 * Pins the exact bytes that IMAP commands put on the wire, and the conversions that read number
 * sets and message flag bits. Most tests are tables: a row builds a command, a search key or an
 * input text, and a shared loop compares the whole result, so tag padding, quoting, item order and
 * line ends are checked together. Commands are drained through GetNextStream as a connection would
 * do it, and no server takes part.
 */
#include "imap/imap_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Every piece of a command, as the connection would write them.
std::string Wire(TImapRfcCommand &C) {
  // A piece arrives positioned at its start, so reading GetSize bytes takes it whole. Only the
  // null after the last piece ends the loop.
  std::string s;
  while (auto piece = C.GetNextStream()) s += piece->ReadString(piece->GetSize());
  return s;
}

// The tag has to be set before draining, because it is part of the first bytes written.
std::string Line(std::unique_ptr<TImapRfcCommandTagged> C, std::int32_t Tag = 1) {
  C->TagNumber = Tag;
  return Wire(*C);
}

TEST(ImapCommands, SingleCommandsGoOutAsOneTaggedLine) {
  struct Case {
    // A factory rather than a finished command: the loop makes, tags and drains a new one for each
    // row.
    std::function<std::unique_ptr<TImapRfcCommandTagged>()> Make;
    std::int32_t Tag;
    std::string Expected;
  };
  // Five digits are a minimum width, so tag 100000 goes out uncut with six. In quoted names only
  // the quote and the backslash gain a backslash; the bytes E4 and 01 pass unchanged.
  const Case cases[] = {
      {[] { return std::make_unique<TImapCapabilityRfcCommand>(); }, 1, "00001 CAPABILITY\r\n"},
      {[] { return std::make_unique<TImapNoopRfcCommand>(); }, 100000, "100000 NOOP\r\n"},
      {[] { return std::make_unique<TImapRfcCommandSimple>(""); }, 7, "00007 NOOP\r\n"},
      {[] { return std::make_unique<TImapRfcCommandSimple>("CHECK"); }, 8, "00008 CHECK\r\n"},
      {[] { return std::make_unique<TImapSelectRfcCommand>("a\"b\\c\xe4\x01"); }, 2,
       "00002 SELECT \"a\\\"b\\\\c\xe4\x01\"\r\n"},
      {[] { return std::make_unique<TImapRenameRfcCommand>("Old", "New \"x\""); }, 3,
       "00003 RENAME \"Old\" \"New \\\"x\\\"\"\r\n"},
      {[] { return std::make_unique<TImapLsubRfcCommand>("", "*"); }, 4, "00004 LSUB \"\" \"*\"\r\n"},
      {[] { return std::make_unique<TImapListRfcCommand>("", "%"); }, 4, "00004 LIST \"\" \"%\"\r\n"},
      {[] { return std::make_unique<TImapLoginRfcCommand>("me", "p\"w"); }, 5, "00005 LOGIN \"me\" \"p\\\"w\"\r\n"},
      {[] { return std::make_unique<TImapAuthRfcCommand>("CRAM-MD5"); }, 6, "00006 AUTHENTICATE CRAM-MD5\r\n"},
      {[] { return std::make_unique<TImapUnsubscribeCommand>("INBOX.x"); }, 9, "00009 UNSUBSCRIBE \"INBOX.x\"\r\n"},
      {[] { return std::make_unique<TImapStatusRfcCommand>("INBOX", TImapStatusRfcCommandReplyItems{}); }, 10,
       "00010 STATUS \"INBOX\" (MESSAGES)\r\n"},
      {[] {
         // Items come out in enumeration order, not as listed here. sciTotal is written as
         // MESSAGES, which the row above also gets from an empty set.
         return std::make_unique<TImapStatusRfcCommand>(
             "INBOX", TImapStatusRfcCommandReplyItems{sciUIDValidity, sciTotal, sciUidNext});
       },
       11, "00011 STATUS \"INBOX\" (MESSAGES UIDNEXT UIDVALIDITY)\r\n"},
      {[] { return std::make_unique<TImapUidFetchRfcCommand>(std::string("1:*"), TImapFetchAttributes{}); }, 12,
       "00012 UID FETCH 1:* (ALL)\r\n"},
      {[] {
         // 5,3,4,4,10 is sorted and freed of the second 4, and 3,4,5 then closes up to 3:5. Body
         // parts follow the attributes in the order they were added.
         auto f = std::make_unique<TImapUidFetchRfcCommand>(std::vector<std::uint32_t>{5, 3, 4, 4, 10},
                                                           TImapFetchAttributes{ifaFlags, ifaUID});
         f->AddBodyPart(true, "HEADER");
         f->AddBodyPart(false, "1.2");
         return f;
       },
       13, "00013 UID FETCH 3:5,10 (UID FLAGS BODY.PEEK[HEADER] BODY[1.2])\r\n"},
      {[] {
         // An empty list means 1:*, the whole folder, so a caller with nothing to fetch must stop
         // before it builds the command.
         return std::make_unique<TImapUidFetchRfcCommand>(std::vector<std::uint32_t>{}, TImapFetchAttributes{ifaSize});
       },
       14, "00014 UID FETCH 1:* (RFC822.SIZE)\r\n"},
      {[] { return std::make_unique<TImapUidFetchRfcCommand>(9u, 7u, TImapFetchAttributes{ifaUID}); }, 15,
       "00015 UID FETCH 9:7 (UID)\r\n"},
      {[] { return std::make_unique<TImapUidFetchRfcCommand>(4u, 4u, TImapFetchAttributes{ifaUID}); }, 16,
       "00016 UID FETCH 4 (UID)\r\n"},
      {[] {
         return std::make_unique<TImapUidSetFlagsRfcCommand>(
             isaAddSilent, std::make_unique<TImapFlagSet>(TIMAPStdFlags{isfSeen}), std::string("7:9"));
       },
       17, "00017 UID STORE 7:9 +FLAGS.SILENT (\\Seen)\r\n"},
      {[] {
         // The empty line is skipped, and "alpha" falls to "Alpha", since keywords differing only
         // in case count as one. Two neighbours are enough for a range: 11,12 becomes 11:12.
         return std::make_unique<TImapUidSetFlagsRfcCommand>(
             isaClear,
             std::make_unique<TImapFlagSet>(TIMAPStdFlags{isfDeleted, isfAnswered}, std::string("zeta\r\nAlpha\r\n\r\nalpha")),
             std::vector<std::uint32_t>{3, 4, 5, 9, 11, 12});
       },
       18, "00018 UID STORE 3:5,9,11:12 -FLAGS (\\Answered \\Deleted Alpha zeta)\r\n"},
      {[] { return std::make_unique<TImapUidCopyRfcCommand>(std::vector<std::uint32_t>{2, 1}, "Arch\\ive"); }, 19,
       "00019 UID COPY 1:2 \"Arch\\\\ive\"\r\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(Line(c.Make(), c.Tag), c.Expected);
}

TEST(ImapCommands, SearchKeysAreBareWhenSingleAndParenthesisedOtherwise) {
  using F = TImapFlagSet;
  struct Case {
    std::function<std::unique_ptr<TImapSearchKey>()> Make;
    std::string Expected;
  };
  const Case cases[] = {
      {[] { return std::make_unique<TISKeyFlags>(nullptr, std::make_unique<F>(TIMAPStdFlags{isfSeen})); }, "UNSEEN"},
      {[] { return std::make_unique<TISKeyFlags>(std::make_unique<F>(TIMAPStdFlags{isfSeen}), nullptr); }, "SEEN"},
      {[] {
         // Two keys need the parentheses to travel as one search key, which matches when both
         // hold.
         return std::make_unique<TISKeyFlags>(std::make_unique<F>(TIMAPStdFlags{isfDeleted}),
                                              std::make_unique<F>(TIMAPStdFlags{isfSeen}));
       },
       "(DELETED UNSEEN)"},
      {[] {
         // The number of keys decides, not the number of sets: two flags in one set are
         // parenthesised as well.
         return std::make_unique<TISKeyFlags>(std::make_unique<F>(TIMAPStdFlags{isfDeleted, isfRecent}), nullptr);
       },
       "(DELETED RECENT)"},
      {[] {
         // Negation is not always an UN prefix: the opposite of RECENT is the IMAP key OLD.
         return std::make_unique<TISKeyFlags>(nullptr,
                                              std::make_unique<F>(TIMAPStdFlags{isfRecent}, std::string("CG0000FF00")));
       },
       "(OLD UNKEYWORD CG0000FF00)"},
      {[] { return std::make_unique<TISKeyFlags>(std::make_unique<F>(TIMAPStdFlags{}), nullptr); }, "()"},
      {[] { return std::make_unique<TISKeyText>(tkkSUBJECT, u"say \"hi\""); }, "SUBJECT \"say \\\"hi\\\"\""},
      {[] { return std::make_unique<TISKeyHeaderText>("X-Spam", u"yes"); }, "HEADER \"X-Spam\" \"yes\""},
  };
  for (const Case &c : cases) EXPECT_EQ(c.Make()->Text(), c.Expected);

  // With charset 0 no CHARSET argument is written, and the key follows the message set directly.
  TImapUidSearchRfcCommand search("1:*", 0, std::make_unique<TISKeyFlags>(nullptr, std::make_unique<F>(TIMAPStdFlags{isfSeen})));
  search.TagNumber = 3;
  EXPECT_EQ(Wire(search), "00003 UID SEARCH 1:* UNSEEN\r\n");
}

TEST(ImapCommands, AppendWaitsForTheServerUnlessLiteralPlus) {
  const std::string message(2048, 'm');
  for (bool plus : {false, true}) {
    TImapAppendRfcCommand append("Sent \"x\"", plus);
    append.TagNumber = 12;
    append.AddAppendMessage("(" + StdFlagsText(TIMAPStdFlags{isfSeen}) + ")", "\"19-Dec-2026 10:00:00 +0000\"",
                            static_cast<std::int64_t>(message.size()));
    // With LITERAL+ the client need not wait for a continuation, so message and closing CR LF
    // belong to the same command. Otherwise the command ends at the literal header.
    if (plus) {
      append.AddStream(AnsiStringStream(message));
      append.AddCrLf();
    }
    const std::string head = "00012 APPEND \"Sent \\\"x\\\"\" (\\Seen) \"19-Dec-2026 10:00:00 +0000\" ";
    EXPECT_EQ(Wire(append), plus ? head + "{2048+}\r\n" + message + "\r\n" : head + "{2048}\r\n");
  }

  // Without LITERAL+ the task answers the continuation with the message and
  // CR LF; its own stream survives the write.
  TMemoryStream body(message);
  {
    TImapRfcCommandContinuationStreamAndString answer(&body, "\r\n", false);
    EXPECT_EQ(Wire(answer), message + "\r\n");
  }
  // The full size after the write shows that draining the answer neither consumed nor freed the
  // caller's stream.
  EXPECT_EQ(body.GetSize(), 2048);

  TImapDoneIdleRfcCommand done;
  EXPECT_EQ(Wire(done), "DONE\r\n");
}

TEST(ImapCommands, IdListHasSixQuotedPairs) {
  TImapIDRfcCommand id;
  // The values depend on program and system, so only the field names and the shape of the list are
  // checked.
  std::string text = id.GetText();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(text.rfind("ID (\"name\" \"", 0), 0u) << text;
  for (const char *field : {"\"version\" \"", "\"os\" \"", "\"os-version\" \"", "\"vendor\" \"", "\"support-url\" \""})
    EXPECT_NE(text.find(field), std::string::npos) << field;
  EXPECT_EQ(text.back(), ')');
}

TEST(ImapCommands, ParseImapUidSetExpandsRangesAndRefusesBadItems) {
  struct Case {
    std::string Text;
    bool Ok;
    std::vector<std::uint32_t> Values;
  };
  // A reversed range comes out ascending, and an empty text is a success with no values.
  // 4294967296 is the first number beyond 32 bits.
  const Case cases[] = {
      {"5:3,9", true, {3, 4, 5, 9}},
      {"", true, {}},
      {"4294967295", true, {4294967295u}},
      {"1,0", false, {}},
      {"4294967296", false, {}},
      {"1:*", false, {}},
      {"1,,2", false, {}},
      {"a", false, {}},
      {"1:4294967295", false, {}},  // expands past the cap
  };
  for (const Case &c : cases) {
    std::unique_ptr<TDwordList> list;
    // ASSERT stops the test on a mismatch, because the code below dereferences the list when
    // success was expected.
    ASSERT_EQ(ParseImapUidSet(c.Text, list), c.Ok) << c.Text;
    if (!c.Ok) {
      // In "1,0" the first item is good, yet no partial list may come back.
      EXPECT_EQ(list, nullptr) << c.Text;
      continue;
    }
    std::vector<std::uint32_t> got;
    for (int i = 0; i < list->Count(); ++i) got.push_back(list->GetValue(i));
    EXPECT_EQ(got, c.Values) << c.Text;
  }
}

TEST(ImapCommands, MessageFlagsMapToStandardFlags) {
  // 0x100 has no IMAP counterpart and drops out.
  EXPECT_EQ(MsgFlagsToImapStdFlags(0x04 | 0x40 | 0x01 | 0x02 | 0x08 | 0x100),
            (TIMAPStdFlags{isfAnswered, isfFlagged, isfDeleted, isfSeen, isfDraft}));
  // isfRecent has no message bit, so only 0x02 for isfSeen remains.
  EXPECT_EQ(ImapStdFlagsToMsgFlags(TIMAPStdFlags{isfSeen, isfRecent}), 0x02u);
  std::uint32_t rest = 0, imap = 0;
  // 0x1042 splits into 0x1000, which IMAP does not know, and 0x02 + 0x40 = 0x42.
  SplitMsgFlags(0x02 | 0x40 | 0x1000, rest, imap);
  EXPECT_EQ(rest, 0x1000u);
  EXPECT_EQ(imap, 0x42u);
}

}  // namespace
