// A folder searched on several threads gives what one thread gives: the same
// results and progress in the same order, over messages whose text is hard
// to find, also when the user stops the search half-way, and it stays safe
// while another thread stores and deletes messages of the same folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "filters/msgactions/msgactions_test_support.h"
#include "model/message_record.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "search/finder/find_params.h"
#include "search/finder/finder_holder.h"
#include "search/finder/folder_search_threads.h"

namespace {

// What a search told its updater, in order: "p<index>" for the progress of a
// record, "f<index>" for a result; CheckStop answers true from the StopAt-th
// progress on (0: never).
class TRecordingUpdater : public TFindMsgUpdater {
public:
  void AddMessage(TMailMessage *M) override {
    Events.push_back("f" + std::to_string(M->BaseIdx));
    Found.push_back(M->BaseIdx);
    Subjects.insert(Utf16ToUtf8(M->SubjW()));
  }
  void UpdateFolder(TMailFolder *, std::int32_t, bool, std::int32_t Index) override {
    Events.push_back("p" + std::to_string(Index));
    ++Progress;
  }
  bool CheckStop() override { return StopAt > 0 && Progress >= StopAt; }
  int StopAt = 0;
  int Progress = 0;
  std::vector<std::string> Events;
  std::vector<std::int32_t> Found;
  std::set<std::string> Subjects;
};

// The base64 lines of a short text.
std::string Base64(const char *Text) {
  static const char *const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string s(Text);
  std::string r;
  for (std::size_t i = 0; i < s.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, s.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(s[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) r += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return r;
}

// Quoted-printable of a short text: every byte beyond ASCII as =XX.
std::string QuotedPrintable(const std::string &Text) {
  std::string r;
  for (const char c : Text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80 && c != '=') {
      r += c;
      continue;
    }
    static const char *const hex = "0123456789ABCDEF";
    r += '=';
    r += hex[b >> 4];
    r += hex[b & 15];
  }
  return r;
}

std::string Header(const std::string &Subject, const std::string &Rest) {
  return "From: ann@example.org\r\nTo: bob@example.org\r\nSubject: " + Subject + "\r\n" + Rest;
}

std::string Multipart(const std::string &Subject, const std::string &Type, const std::string &Parts) {
  return Header(Subject, "MIME-Version: 1.0\r\nContent-Type: multipart/" + Type + "; boundary=\"b1\"\r\n\r\n" + Parts);
}

// The messages the tests search: each holds the word in its text (or only
// where the text is not) in a way a reader of the stored bytes can miss.
struct TCase {
  const char *Name;
  std::string Raw;
  bool HoldsWord;  // in its text, as a search of the body sees it
};

std::vector<TCase> Cases(const std::string &Word, const std::string &UpperWord) {
  const std::string half = Word.substr(0, 3), rest = Word.substr(3);
  return {
      {"plain", Header("plain", "\r\nThe " + Word + " of the house.\r\n"), true},
      {"no word", Header("no word", "\r\nNothing to find here.\r\n"), false},
      {"other case", Header("other case", "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
                                              UpperWord + " in capitals\r\n"),
       true},
      {"soft line break inside the word",
       Header("soft line break inside the word",
              "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n\r\nA " +
                  QuotedPrintable(half) + "=\r\n" + QuotedPrintable(rest) + " here.\r\n"),
       true},
      {"base64 text part",
       Multipart("base64 text part", "mixed",
                 "--b1\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                     Base64(("Base64 " + Word + " text").c_str()) + "\r\n--b1--\r\n"),
       true},
      {"HTML alternative",
       Multipart("HTML alternative", "alternative",
                 "--b1\r\nContent-Type: text/plain\r\n\r\nplain words only\r\n"
                 "--b1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>An <b>" +
                     UpperWord + "</b></p></body></html>\r\n--b1--\r\n"),
       true},
      {"word only in an attachment",
       Multipart("word only in an attachment", "mixed",
                 "--b1\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n"
                 "--b1\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
                 "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"a.bin\"\r\n\r\n" +
                     Base64(("inside " + Word + " only").c_str()) + "\r\n--b1--\r\n"),
       false},
      {"undeclared UTF-8", Header("undeclared UTF-8", "\r\nCaf\xc3\xa9 and " + UpperWord + " \xe2\x80\x94 undeclared.\r\n"),
       true},
      {"nested multipart",
       Multipart("nested multipart", "mixed",
                 "--b1\r\nContent-Type: multipart/alternative; boundary=\"b2\"\r\n\r\n"
                 "--b2\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nNested " +
                     Word + "\r\n--b2\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Nested <i>" + Word +
                     "</i></p>\r\n--b2--\r\n"
                            "--b1\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
                            "--b1--\r\n"),
       true},
      {"missing closing boundary",
       Multipart("missing closing boundary", "mixed",
                 "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nUnclosed " + Word + "\r\n"),
       true},
      {"no MIME", Header("no MIME", "\r\nOld mail with " + Word + " and no MIME header.\r\n"), true},
  };
}

class FolderSearchThreadsTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fFolder = NewFolder(NewUser(u"Threads"), "inbox");
  }
  // Stores the messages Copies times over, so that every thread has runs of
  // them; answers the subjects of those holding the word.
  std::set<std::string> StoreCases(const std::vector<TCase> &C, int Copies) {
    std::set<std::string> hits;
    TUnixMsgBase mb(fFolder);
    EXPECT_TRUE(mb.BeginWrite());
    for (int k = 0; k < Copies; ++k)
      for (const TCase &c : C) {
        const std::string subject = std::string(c.Name) + " " + std::to_string(k);
        std::string raw = c.Raw;
        raw.replace(raw.find(c.Name), std::string(c.Name).size(), subject);
        TMemoryStream s(raw);
        EXPECT_GE(mb.StoreMsgExMemo(&s, "", 0, 0, u"", nullptr, {}, 0), 0);
        if (c.HoldsWord) hits.insert(subject);
      }
    mb.EndWrite();
    return hits;
  }
  // Searches the folder's bodies for Word on Threads threads.
  void Search(const std::string &Word, unsigned Threads, TRecordingUpdater &U) {
    TFindMsgParams p;
    p.IncRef();
    p.fScope = findscope::TextPresent;
    p.fText = u"&\r\n00:" + Utf8ToUtf16(Word);
    U.IncUse();
    {
      TLocalFolderFinderProcessor processor(nullptr, &p, &U);
      processor.SearchThreads = Threads;
      ASSERT_TRUE(processor.AddFolder(fFolder));
      processor.MainAction();
    }
  }
  TMailFolder *fFolder = nullptr;
};

// The two needles: one of ASCII letters, one with a letter beyond ASCII
// whose capital only a Unicode case fold matches.
const char *const kWords[][2] = {{"marmalade", "MARMALADE"}, {"fa\xc3\xa7" "ade", "FA\xc3\x87" "ADE"}};

}  // namespace

TEST_F(FolderSearchThreadsTest, ThreadsGiveTheResultsAndProgressOfOneThreadInItsOrder) {
  for (const auto &w : kWords) {
    SCOPED_TRACE(w[0]);
    fFolder = NewFolder(NewUser(Utf8ToUtf16(std::string("T") + w[1])), "inbox");
    const std::set<std::string> hits = StoreCases(Cases(w[0], w[1]), 7);
    TRecordingUpdater one, four;
    Search(w[0], 1, one);
    Search(w[0], 4, four);
    EXPECT_EQ(one.Subjects, hits);
    EXPECT_EQ(four.Events, one.Events);
    // Newest first, as the list shows them.
    EXPECT_TRUE(std::is_sorted(four.Found.rbegin(), four.Found.rend()));
  }
}

TEST_F(FolderSearchThreadsTest, AStopEndsTheSearchAtTheSameRecordAsOnOneThread) {
  StoreCases(Cases(kWords[0][0], kWords[0][1]), 9);
  for (const int stopAt : {1, 5, 23, 60}) {
    SCOPED_TRACE(stopAt);
    TRecordingUpdater one, four;
    one.StopAt = four.StopAt = stopAt;
    Search(kWords[0][0], 1, one);
    Search(kWords[0][0], 4, four);
    EXPECT_EQ(four.Events, one.Events);
    // Nothing is reported after the record at which the stop was asked for:
    // its progress, maybe the record itself, and the folder's end.
    ASSERT_GE(four.Events.size(), 2u);
    EXPECT_EQ(four.Progress, stopAt + 1);
    const auto at = std::find_if(four.Events.begin(), four.Events.end(),
                                 [n = 0, stopAt](const std::string &E) mutable { return E[0] == 'p' && ++n == stopAt; });
    ASSERT_NE(at, four.Events.end());
    EXPECT_LE(four.Events.end() - at, 3);
  }
}

// Another thread stores new messages into the searched folder, marks some
// deleted and compresses the base while searches on several threads run
// over it: nothing breaks, and every message that held the word before and
// stays undeleted is found each time, and nothing without it.
TEST_F(FolderSearchThreadsTest, ASearchBesideStoresAndDeletesOfItsFolderFindsWhatIsThere) {
  const std::vector<TCase> cases = Cases(kWords[0][0], kWords[0][1]);
  const std::set<std::string> kept = StoreCases(cases, 6);
  std::atomic<bool> done{false};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    int k = 0;
    while (!done) {
      TUnixMsgBase mb(fFolder);
      if (!mb.BeginWrite()) continue;
      const TCase &c = cases[static_cast<std::size_t>(k) % cases.size()];
      std::string raw = c.Raw;
      const std::string subject = "new " + std::to_string(k);
      raw.replace(raw.find(c.Name), std::string(c.Name).size(), subject);
      TMemoryStream s(raw);
      const std::int32_t idx = mb.StoreMsgExMemo(&s, "", 0, 0, u"", nullptr, {}, 0);
      // Every other new message is deleted again at once, and now and then
      // the deleted ones leave the base file, which is written anew.
      if (idx >= 0 && k % 2) mb.SetMsgFlagsLocalBaseEx(idx, mmflag::Deleted, 0);
      if (k % 8 == 7) mb.Compress();
      mb.EndWrite();
      ++k;
      ++writes;
    }
  });
  for (int round = 0; round < 6 || writes < 20; ++round) {
    TRecordingUpdater u;
    Search(kWords[0][0], 4, u);
    std::set<std::string> old;
    for (const std::string &s : u.Subjects) {
      if (s.rfind("new ", 0) == 0) {
        const int k = std::stoi(s.substr(4));
        EXPECT_TRUE(cases[static_cast<std::size_t>(k) % cases.size()].HoldsWord) << s;
      } else {
        old.insert(s);
      }
    }
    EXPECT_EQ(old, kept);
    if (round > 1000) break;
  }
  done = true;
  writer.join();
}
