/*
 * Runs a filter's CheckKill over a server list wrapped in TPopSelectiveView, then reads the
 * verdicts back from the list's records. Fill prepares that list in order: sizes, identifiers,
 * headers, then the flags that mark each message for fetching. A separate test feeds raw headers
 * to SummariseHeader and checks which field supplies each part. No connection is involved.
 */
#include "net/pop3/pop3_prefilter.h"

#include <gtest/gtest.h>

#include <fstream>

#include "filters/engine/filter_conditions.h"
#include "filters/engine/text_conditions.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// A server list of messages to receive with the given headers.
void Fill(TPopMsgList &L, const std::vector<std::string> &Headers) {
  // Server message numbers start at 1, list indexes at 0: two headers give "1 100", "2 100" and "1
  // u1", "2 u2".
  std::string Sizes, Uids;
  for (std::size_t I = 0; I < Headers.size(); ++I) {
    Sizes += std::to_string(I + 1) + " 100\r\n";
    Uids += std::to_string(I + 1) + " u" + std::to_string(I + 1) + "\r\n";
  }
  L.SetSizes(Sizes);
  L.SetUIDs(Uids);
  for (std::size_t I = 0; I < Headers.size(); ++I) {
    const auto Idx = static_cast<std::int32_t>(I);
    L.SetHeader(Idx, Headers[I]);
    TPopMsgFlags F = L.GetFlags(Idx);
    F.Include(pmfRead);
    F.Include(pmfReceive);
    L.SetFlags(Idx, F);
  }
}

// The words of a filter's list file join its condition's word list, and a
// verdict lands in the record: flags, the flags before, action and name.
TEST(PopSelectiveView, SignalWordsFromTheListFileReachTheConditionAndVerdictsTheRecords) {
  TTempDir Dir("pop3prefilter");
  const std::string ListFile = Dir / "signals.txt";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the filter needs it.
  std::ofstream(ListFile) << "zebra\n";
  TMsgComplexFilter Group;
  auto Subject = std::make_unique<TMsgSubjectFilter>();
  Subject->SetSearchType(tfsContainAny);
  Subject->SetMatchTextW(u"lion");
  Group.Add(std::move(Subject));
  struct TCase {
    const char *Name;
    bool UseList;
    std::vector<bool> Killed;
  };
  // Only "lion" is in the condition, so the first subject matches either way; "zebra" comes from
  // the file alone, and "horse" is in neither and must stay accepted.
  const TCase Cases[] = {{"the condition's own word", false, {true, false, false}},
                         {"with the words of the list file", true, {true, true, false}}};
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TMessageFilter F;
    F.SetName(u"animals");
    // Each case builds its own filter from the group's text, so words loaded in one case cannot
    // carry into another.
    F.SetFilterText(Group.GetText());
    F.SetKillAction(fkaKill);
    F.SetLoadListFromFile(C.UseList);
    F.SetListFile(Utf8ToUtf16(ListFile));
    TPopMsgList L;
    Fill(L, {"Subject: a lion\r\n", "Subject: a zebra\r\n", "Subject: a horse\r\n"});
    TPopSelectiveView View(L);
    F.CheckKill(View);
    for (std::int32_t I = 0; I < L.Count(); ++I) {
      const std::optional<TPopMsgRecord> R = L.GetItem(I);
      ASSERT_TRUE(R.has_value());
      const bool Killed = C.Killed[static_cast<std::size_t>(I)];
      EXPECT_EQ(R->Flags.Has(pmfDelete), Killed) << I;
      EXPECT_EQ(R->Flags.Has(pmfReceive), !Killed) << I;
      EXPECT_EQ(R->Flags.Has(pmfFiltered), Killed) << I;
      EXPECT_EQ(R->FilterAction, Killed ? pmfaKill : pmfaAccept) << I;
      EXPECT_EQ(R->Filter, Killed ? u"animals" : u"") << I;
      if (Killed) {
        EXPECT_TRUE(R->OldFlags.Has(pmfReceive));
        EXPECT_EQ(R->FltFlags.Bits(), R->Flags.Bits());
      }
    }
  }
}

TEST(PopHeaderSummary, SenderRecipientSubjectAndIdentifier) {
  struct TCase {
    const char *Header;
    THeaderSummary Want;
  };
  // The first case drops the quotes round the name, takes the first of two recipients and trims
  // the identifier. In the last, Reply-To supplies the sender, and the From after the blank line
  // is body text that must not count.
  const TCase Cases[] = {
      {"From: \"Ann Example\" <ann@example.org>\r\nTo: bob@example.org, carl@example.org\r\n"
       "Subject:  =?utf-8?B?w6RwZmVs?= \r\nMessage-ID:  <1@example.org> \r\n",
       {u"Ann Example <ann@example.org>", u"bob@example.org", u"\u00e4pfel", u"<1@example.org>"}},
      // No From: the Sender; no To: the Cc; a folded subject.
      {"Sender: list@example.org\r\nCc: Dee <dee@example.org>\r\nSubject: one\r\n two\r\n",
       {u"list@example.org", u"Dee <dee@example.org>", u"one two", u""}},
      {"Reply-To: r@example.org\r\nBcc: hidden@example.org\r\n\r\nFrom: body@example.org\r\n",
       {u"r@example.org", u"hidden@example.org", u"", u""}},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Header);
    const THeaderSummary S = SummariseHeader(C.Header);
    EXPECT_EQ(Utf16ToUtf8(S.Sender), Utf16ToUtf8(C.Want.Sender));
    EXPECT_EQ(Utf16ToUtf8(S.Recipient), Utf16ToUtf8(C.Want.Recipient));
    EXPECT_EQ(Utf16ToUtf8(S.Subject), Utf16ToUtf8(C.Want.Subject));
    EXPECT_EQ(Utf16ToUtf8(S.MessageId), Utf16ToUtf8(C.Want.MessageId));
  }
}

}  // namespace
