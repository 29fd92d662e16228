// The searchers over a real base of 300 generated messages
// (testdata/search/corpus.msgs) find exactly the sets that the reference of
// scripts/gen-search-corpus.py computes from the same messages
// (testdata/search/expected.tsv): condition lines on every field, web-like
// queries, and the attribute options alone and with a text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "filters/msgactions/msgactions_test_support.h"
#include "model/message_record.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "search/finder/find_params.h"
#include "search/finder/finder_loaders.h"
#include "search/finder/finder_test_support.h"

namespace {

std::string ReadFile(const std::string &Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> Split(const std::string &S, char Sep) {
  std::vector<std::string> r;
  std::size_t start = 0;
  for (std::size_t p; (p = S.find(Sep, start)) != std::string::npos; start = p + 1) r.push_back(S.substr(start, p - start));
  r.push_back(S.substr(start));
  return r;
}

TSystemTime DayOf(const std::string &Ymd) {
  TSystemTime t;
  t.wYear = static_cast<std::uint16_t>(std::stoi(Ymd.substr(0, 4)));
  t.wMonth = static_cast<std::uint16_t>(std::stoi(Ymd.substr(5, 2)));
  t.wDay = static_cast<std::uint16_t>(std::stoi(Ymd.substr(8, 2)));
  return t;
}

// One message of the corpus with the attributes the base is given.
struct TCorpusMessage {
  std::string Raw;
  std::uint32_t Flags = 0;
  std::uint32_t Received = 0;
  int Colour = 0;
  std::string Tags;  // "-" for none
};

std::vector<TCorpusMessage> ReadCorpus() {
  const std::string data = ReadFile(PELLAM_TESTDATA_DIR "/search/corpus.msgs");
  std::vector<TCorpusMessage> r;
  for (std::size_t pos = 0; pos < data.size();) {
    const std::size_t eol = data.find('\n', pos);
    if (eol == std::string::npos) break;
    const std::vector<std::string> head = Split(data.substr(pos, eol - pos), ' ');
    if (head.size() != 6 || head[0] != "MSG") break;
    const std::size_t size = std::stoul(head[1]);
    r.push_back({data.substr(eol + 1, size), static_cast<std::uint32_t>(std::stoul(head[2], nullptr, 16)),
                 static_cast<std::uint32_t>(std::stoul(head[3])), std::stoi(head[4]), head[5]});
    pos = eol + 1 + size + 1;
  }
  return r;
}

// One search of the reference's table: its parameters and the messages it finds.
struct TExpectedSearch {
  std::string Line;
  std::unique_ptr<TFindMsgParams> Params;
  std::vector<std::int32_t> Found;
};

std::vector<TExpectedSearch> ReadExpected() {
  std::vector<TExpectedSearch> r;
  for (const std::string &line : Split(ReadFile(PELLAM_TESTDATA_DIR "/search/expected.tsv"), '\n')) {
    const std::vector<std::string> c = Split(line, '\t');
    if (c.size() != 8) continue;
    std::string text = c[1];
    for (std::size_t p; (p = text.find("\\r\\n")) != std::string::npos;) text.replace(p, 4, "\r\n");
    auto p = std::make_unique<TFindMsgParams>();
    p->fScope = static_cast<std::uint32_t>(std::stoul(c[0], nullptr, 16));
    p->fText = Utf8ToUtf16(text);
    p->fColor = static_cast<std::uint32_t>(std::stoul(c[2]));
    p->fDTBeforeST = DayOf(c[3]);
    p->fDTAfterST = DayOf(c[4]);
    p->fSzLarger = std::stoi(c[5]);
    p->fSzSmaller = std::stoi(c[6]);
    std::vector<std::int32_t> want;
    for (const std::string &n : Split(c[7], ' '))
      if (!n.empty()) want.push_back(std::stoi(n));
    r.push_back({"options " + c[0] + " text " + c[1], std::move(p), std::move(want)});
  }
  return r;
}


class FinderCorpusTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    // The reference counts days in UTC; so does the search here, whatever the machine's zone.
    const char *tz = std::getenv("TZ");
    fOldTZ = tz ? std::make_unique<std::string>(tz) : nullptr;
    setenv("TZ", "UTC0", 1);
    tzset();
    MsgActionsBaseTest::SetUp();
    fFolder = NewFolder(NewUser(u"Corpus"), "inbox");
    const std::vector<TCorpusMessage> corpus = ReadCorpus();
    ASSERT_EQ(corpus.size(), 300u);
    TUnixMsgBase mb(fFolder);
    ASSERT_TRUE(mb.BeginWrite());
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(corpus.size()); ++i) {
      const TCorpusMessage &m = corpus[static_cast<std::size_t>(i)];
      TMemoryStream s(m.Raw);
      ASSERT_EQ(mb.StoreMsgExMemo(&s, "", m.Flags, 0, u"", nullptr, {}, m.Received), i);
      if (m.Colour) {
        ASSERT_TRUE(mb.SetMsgColorLocalBase(i, static_cast<std::uint8_t>(m.Colour)));
      }
      if (m.Tags != "-") {
        ASSERT_TRUE(mb.SetMsgTagsEx(i, Utf8ToUtf16(m.Tags)));
      }
    }
    mb.EndWrite();
  }
  void TearDown() override {
    MsgActionsBaseTest::TearDown();
    if (fOldTZ)
      setenv("TZ", fOldTZ->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TMailFolder *fFolder = nullptr;
  std::unique_ptr<std::string> fOldTZ;
};

TEST_F(FinderCorpusTest, EachSearchFindsWhatTheReferenceFinds) {
  const std::vector<TExpectedSearch> table = ReadExpected();
  ASSERT_FALSE(table.empty());
  for (const TExpectedSearch &c : table) EXPECT_EQ(SearchFolderRecords(fFolder, *c.Params), c.Found) << c.Line;
}

}  // namespace

#include "filters/engine/dovecot_search_test_support.h"

namespace {

// Dovecot holding the same 300 messages, with their flags.
class DovecotCorpusSearch : public DovecotSearch {
protected:
  std::vector<TPeerMessage> Corpus() override {
    std::vector<TPeerMessage> r;
    for (const TCorpusMessage &c : ReadCorpus()) {
      TPeerMessage m;
      m.Raw = c.Raw;
      // The server's internal date falls on the day the base has as received.
      m.DaysAgo = static_cast<int>(kNowUnix / 86400 - static_cast<std::int64_t>(c.Received) / 86400);
      if (c.Flags & mmflag::Read) m.Flags += "\\Seen ";
      if (c.Flags & mmflag::Flagged) m.Flags += "\\Flagged ";
      if (c.Flags & mmflag::Replied) m.Flags += "\\Answered ";
      if (!m.Flags.empty()) m.Flags.pop_back();
      r.push_back(m);
    }
    return r;
  }
};

// Every search of the reference's table that IMAP can express, rendered as
// UID SEARCH keys, finds on the server the set the local search finds.
TEST_F(DovecotCorpusSearch, ServerFindsWhatTheLocalSearchFinds) {
  ASSERT_EQ(fMessages.size(), 300u);
  int sent = 0;
  for (const TExpectedSearch &c : ReadExpected()) {
    std::unique_ptr<TFinderMsgLoader> searcher(CreateFinderSearcher(*c.Params, nullptr, 0));
    if (searcher->MsgPartsRequired().Has(fmpNoImap)) continue;
    bool multi = false, ok = false;
    std::vector<std::string> pieces;
    const std::string criteria = searcher->ImapSearchText(multi, pieces);
    if (criteria.empty() && pieces.empty()) continue;
    ++sent;
    std::set<int> local;
    for (std::int32_t i : c.Found) local.insert(i + 1);
    const std::set<int> server = ServerFinds(criteria, pieces, ok);
    ASSERT_TRUE(ok) << c.Line << ": " << criteria << " " << fClient.LastError;
    EXPECT_EQ(Show(server), Show(local)) << c.Line << "  criteria: " << criteria;
  }
  // The table holds searches of every field IMAP can search.
  EXPECT_GT(sent, 0);
}

}  // namespace
