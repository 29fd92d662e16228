/*
 * Checks the order of message rows along two routes that must agree: comparers that look at two
 * rows, and byte-string keys compared as plain bytes. The first tests add a few hand-made records
 * to Holder, let a root sort them and read the result back as the text of Tree. The
 * MsgListKeySortTest cases fill Rows with 20000 random records and take the comparers as the
 * reference for the keys. The closing tests need no records and cover text numbering, the sort of
 * byte strings and the sort key of a single text.
 */
#include "msglist/model/ml_test_support.h"

#include <random>

#include "filters/engine/other_conditions.h"
#include "foundation/text_utils.h"
#include "model/parsed_messages.h"

namespace {

class MsgListSortingTest : public MsgListModelBase {
protected:
  // The subjects of the flat list sorted by Keys.
  std::string Sorted(const TXTIntegerArray &Keys) {
    // Make builds a new root over the same Holder, so one set of records can be sorted again and
    // again with other keys.
    Make(0, Keys);
    std::string r = Tree();
    // Each line of the tree ends in a newline, so each expected string ends in a space.
    std::replace(r.begin(), r.end(), '\n', ' ');
    return r;
  }
};

TEST_F(MsgListSortingTest, FlatSortsFollowTheKeysTheirDirectionsAndTheTieBreaks) {
  // b and c share the time 46000.2, so only their base indices 3 and 2 can separate them: key 5
  // gives b before c, key -5 gives c before b. The order of adding, b a c Re: a, matches none of
  // the sorted results, so a list left unsorted can be told apart.
  Holder.Add(Msg(3, u"b", 46000.2));
  Holder.Add(Msg(1, u"a", 46000.1));
  Holder.Add(Msg(2, u"c", 46000.2));
  Holder.Add(Msg(4, u"Re: a", 46000.3));
  struct TCase {
    TXTIntegerArray Keys;
    const char *Order;
    const char *Why;
  };
  // The sign of a key is its direction, and the next key decides only what the one before left
  // equal. With {-4, -5} the subjects run c, b, a; "a" and "Re: a" count as equal, and -5 puts
  // 46000.1 before 46000.3.
  const TCase cases[] = {
      {{5}, "Re: a b c a ", "newest first; equal times, the larger base index first"},
      {{-5}, "a c b Re: a ", "oldest first, equal times the smaller base index first"},
      {{21}, "b a c Re: a ", "no comparer: table order"},
      {{22}, "b a c Re: a ", "no comparer: table order"},
      {{-30}, "b a c Re: a ", "out of range: skipped"},
      {{21, 4}, "a Re: a b c ", "the first later key with a comparer sorts"},
      {{-30, -5}, "a c b Re: a ", "an unknown key before a known one"},
      {{4, -5}, "a Re: a b c ", "equal subjects oldest first"},
      {{-4, -5}, "c b a Re: a ", "equal subjects oldest first whatever the subject's direction"},
      {{4, 5}, "Re: a a b c ", "equal subjects newest first"},
      {{}, "b a c Re: a ", "no keys"},
  };
  for (const TCase &c : cases) EXPECT_EQ(Sorted(c.Keys), c.Order) << c.Why;
}

TEST_F(MsgListSortingTest, TheAttachmentComparerSeparatesCountsOrNamesByTheColumnMode) {
  // A null Count leaves the record without any attachment data; Names is then not read.
  auto att = [&](std::int32_t Idx, const std::u16string &S, const char *Count, const char *Names) {
    TMailMessage *M = Msg(Idx, S, 46000);
    if (Count) {
      M->SetAttach(true);
      M->SetFlag(mmf_AttachCount, true);
      M->SetItem(51, Count);
      M->SetItem(1, Names);
    }
    Holder.Add(M);
  };
  att(1, u"none", nullptr, nullptr);
  att(2, u"three", "3", "zeta.pdf\r\nb\r\nc");
  att(3, u"one", "1", "alpha.txt");
  att(4, u"two", "2", "Beta.doc\r\nx");
  // The counts are 3, 1 and 2, yet the expected order is that of base indices 2, 3, 4, since this
  // mode only sees that attachments exist.
  Host.AttachMode = 0;
  EXPECT_EQ(Sorted({8}), "three one two none ") << "narrow: with and without only (base index order)";
  Host.AttachMode = 1;
  EXPECT_EQ(Sorted({8}), "one two three none ");
  // The names give the same order as the counts: alpha, Beta, zeta. That holds only without regard
  // to case, as "Beta" would come before "alpha" by bytes.
  Host.AttachMode = 2;
  EXPECT_EQ(Sorted({8}), "one two three none ");
  EXPECT_EQ(Sorted({-8}), "none three two one ");
}

TEST_F(MsgListSortingTest, ThreadsByDateWithNewThreadSortingPutTheLatestReplyFirst) {
  Holder.Add(Msg(1, u"old thread", 45990, "<o@x>"));
  Holder.Add(Msg(2, u"new thread", 45995, "<n@x>"));
  // The reference to <o@x> makes this record a child of the old thread, whose own date 45990 is
  // older than 45995 while its reply at 45999 is the newest of all.
  Holder.Add(Msg(3, u"Re: old thread", 45999, "<r@x>", "<o@x>"));
  Root = CreateMsgListRoot(1, &Host);
  Root->SetSorting({5});
  Root->SetHolder(&Holder);
  EXPECT_EQ(Tree(), "new thread\nold thread\n  Re: old thread\n");
  Root->NewThreadSorting = true;
  // The tree is filled again so that the changed flag takes effect; the old thread now counts with
  // 45999 and passes 45995.
  Root->FillItems(true, false);
  EXPECT_EQ(Tree(), "old thread\n  Re: old thread\nnew thread\n");
  // Oldest first gives the same text as the first check for another reason: 45995 now stands
  // before the reply's 45999.
  Root->SetSorting({-5});
  EXPECT_EQ(Tree(), "new thread\nold thread\n  Re: old thread\n");
}

// Messages with everything the comparers look at drawn from small pools, so
// that equal keys, prefixes, accents, case and CJK meet.
class MsgListKeySortTest : public MsgListModelBase {
protected:
  void SetUp() override {
    MsgListModelBase::SetUp();
    // Maps colours to the positions -1 to 2. The colours drawn below are 0 to 5, so 0 and 4 share
    // position -1, and 1 and 5 share position 0.
    FilterConditionHooks().ColourGroupPosition = [](std::uint32_t C) { return static_cast<int>(C % 4) - 1; };
    const std::u16string subjects[] = {u"Meeting", u"meeting", u"Re: Meeting", u"AW: meeting", u"Re[2]: Meeting",
                                       u"RE: Re: Café", u"cafe", u"CAFÉ", u"会议", u"Re: 会议", u"", u"  Re: spaced",
                                       u"Zebra", u"apple", u"Äpfel", u"re:apple", u"Ré: accent", u"ｆｕｌｌ"};
    const std::u16string names[] = {u"Anna", u"anna", u"Ängström", u"", u"Zoë", u"山田", u"bob", u"Bob"};
    const std::string addrs[] = {"a@x.org", "A@X.org", "b@y.net", "", "zed@q.com"};
    const std::string ids[] = {"<1@x>", "<A@x>", "<a@x>", "", "<b@y>"};
    const std::u16string memos[] = {u"", u"note", u"Note", u"überlegen"};
    // The fixed seed lets a failure come back on the next run.
    std::mt19937 rng(85);
    auto pick = [&](auto &arr) -> decltype(arr[0]) { return arr[rng() % std::size(arr)]; };
    for (int i = 0; i < 20000; ++i) {
      TMailMessage *M = Msg(i, pick(subjects), 46000 - static_cast<int>(rng() % 50) * 0.25);
      // Replaces the received date that Msg set equal to the message date, so a comparer reading
      // the wrong one of the two gives a different order.
      M->_RcvDateUTC = 46000 - static_cast<int>(rng() % 7);
      M->SetWStr(46, pick(names));
      M->SetFlag(mmf_FromW, true);
      M->SetWStr(45, pick(names));
      M->SetFlag(mmf_ToW, true);
      M->SetFromAddr(pick(addrs));
      M->SetToAddr(pick(addrs));
      M->SetID(pick(ids));
      std::vector<std::string> memo{Utf16ToUtf8(pick(memos))};
      M->SetItem(36, PackStringList(memo));
      M->Size = static_cast<std::int32_t>(rng() % 5) * 100;
      M->Priority = static_cast<std::int32_t>(rng() % 3);
      // The mask limits the random bits to these six flags.
      M->SetBaseFlags(static_cast<std::uint32_t>(rng()) & (mmflag::Read | mmflag::Replied | mmflag::Parked |
                                                           mmflag::Flagged | mmflag::Forwarded | mmflag::PKCS7Sig));
      if (rng() % 3 == 0) {
        M->SetAttach(true);
        M->SetFlag(mmf_AttachCount, true);
        M->SetItem(51, std::to_string(rng() % 3));
        M->SetItem(1, Utf16ToUtf8(pick(names)) + ".txt");
      }
      M->SetxColor(static_cast<std::uint32_t>(rng() % 6));
      // Rows owns the items and Ptrs only points to them, in the same order.
      Rows.push_back(std::make_unique<TMsgMessageListItem>(M));
      Ptrs.push_back(Rows.back().get());
    }
  }
  // The hook and the column mode outlive the fixture, so both are put back for later tests. Rows
  // goes before the base class gives up its use of the records the items were made from.
  void TearDown() override {
    FilterConditionHooks().ColourGroupPosition = [](std::uint32_t) { return -1; };
    SetAttachColumnMode(0);
    Rows.clear();
    MsgListModelBase::TearDown();
  }
  std::vector<std::unique_ptr<TMsgMessageListItem>> Rows;
  std::vector<TMsgListItem *> Ptrs;
};

TEST_F(MsgListKeySortTest, TheKeySortEqualsTheComparersForEveryKeyAndDirection) {
  // 21 and 22 are left out; the flat test above shows that they have no comparer.
  const std::int32_t ids[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 23, 24};
  for (std::int32_t id : ids)
    for (std::int32_t sign : {1, -1})
      for (int mode = 0; mode < (id == 8 ? 3 : 1); ++mode) {
        // Neither sort takes the mode as an argument, so it has to be set before both.
        SetAttachColumnMode(mode);
        // The further keys break ties among many equal rows. For some ids they repeat the first
        // key, even with the opposite sign: id 2 descending gives {-2, 2, -17}.
        const TXTIntegerArray keys{sign * id, 2, -17};
        EXPECT_EQ(SortRowsByKeys(Ptrs, keys), SortRowsByComparers(Ptrs, keys))
            << "key " << sign * id << " mode " << mode;
      }
}

TEST_F(MsgListKeySortTest, ThreadRowKeysOrderAsCompareItemsByKeys) {
  std::vector<TMsgListItem *> sample(Ptrs.begin(), Ptrs.begin() + 3000);
  // Rows without a message among them: they go first, or last when the key is descending.
  TMsgListItem blank[3];
  // The blanks land at 7, 1007 and 2007. Each goes in behind the earlier ones, so those keep their
  // places, and each has a neighbour on both sides to be compared with.
  for (std::size_t i = 0; i < 3; ++i) sample.insert(sample.begin() + static_cast<std::ptrdiff_t>(1000 * i + 7), &blank[i]);
  // The subject alone both ways (the usual order of threads), and with further keys.
  for (const TXTIntegerArray &keys : {TXTIntegerArray{4}, TXTIntegerArray{-4}, TXTIntegerArray{4, 5},
                                      TXTIntegerArray{-2, 6}, TXTIntegerArray{-5}, TXTIntegerArray{11, -16, 1}}) {
    // Has to come first: ItemSortKeys and CompareItemsByKeys are not given the keys themselves.
    PrepareItemSortKeys(keys, true);
    const std::vector<std::string> k = ItemSortKeys(sample);
    for (std::size_t i = 0; i + 1 < sample.size(); ++i) {
      const int byComparers = CompareItemsByKeys(sample[i], sample[i + 1]);
      const int byKeys = k[i] < k[i + 1] ? -1 : (k[i + 1] < k[i] ? 1 : 0);
      // Only the sign of a comparer's result counts, so it is reduced to -1, 0 or 1 before the
      // check.
      ASSERT_EQ(byKeys, byComparers < 0 ? -1 : (byComparers > 0 ? 1 : 0)) << "row " << i << " keys " << keys[0];
    }
  }
}

TEST_F(MsgListKeySortTest, SubjectKeysOfRowsAreShortAndEqualForEqualSubjects) {
  // Every row's key under the subject alone is its presence and its
  // subject's rank; subjects equal without their reply prefixes (and but
  // for case, as CompareTextW compares) share one key.
  std::vector<TMsgListItem *> sample(Ptrs.begin(), Ptrs.begin() + 2000);
  for (std::int32_t key : {4, -4}) {
    PrepareItemSortKeys({key}, false);
    const std::vector<std::string> k = ItemSortKeys(sample);
    for (std::size_t i = 0; i < sample.size(); ++i) {
      ASSERT_EQ(k[i].size(), 5u) << i;
      // Looks at no more than the next 39 rows, which keeps 2000 rows to fewer than 80000 pairs;
      // with 18 subjects in the pool, equal ones still meet often.
      for (std::size_t j = i + 1; j < sample.size() && j < i + 40; ++j) {
        TMailMessage *A = sample[i]->GetMessage(), *B = sample[j]->GetMessage();
        const bool same = A->CompareCutReSubjW(B) == 0;
        EXPECT_EQ(k[i] == k[j], same) << Utf16ToUtf8(A->SubjW()) << " / " << Utf16ToUtf8(B->SubjW());
      }
    }
  }
}

TEST(DistinctTextsTest, NumbersEachTextOnceInTheOrderFirstMet) {
  // Enough texts to grow the table several times; texts that are prefixes
  // of each other, the empty text and texts met again after many others.
  TDistinctTexts d;
  // The explicit length 3 keeps the zero inside the text; without it the literal would end there
  // and equal u"a". "A" needs a number of its own, so case counts here.
  std::vector<std::u16string> texts{u"", u"a", u"ab", std::u16string(u"a\0b", 3), u"A"};
  for (int i = 0; i < 5000; ++i) texts.push_back(u"subject " + Utf8ToUtf16(std::to_string(i)));
  // The first round hands out the numbers and the second must find them again, which is why Count
  // is still the number of texts afterwards.
  for (std::size_t round = 0; round < 2; ++round)
    for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(d.Id(texts[i]), i) << "round " << round;
  ASSERT_EQ(d.Count(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(d.Text(static_cast<std::uint32_t>(i)), texts[i]);
  EXPECT_EQ(d.Id(u"subject 5000"), texts.size());
  EXPECT_EQ(d.Text(static_cast<std::uint32_t>(texts.size())), u"subject 5000");
}

TEST(OrderByKeysTest, OrdersAsMemcmpWithEqualKeysInTheirOwnOrder) {
  // Keys of bytes 0, 1 and 255 only, of every length up to 20: zero bytes,
  // prefixes of each other, keys equal in their first eight or sixteen bytes
  // and long runs of equal keys meet; the sizes cover the small and the large sorts.
  std::mt19937 rng(85);
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{63}, std::size_t{64},
                        std::size_t{500}, std::size_t{6000}}) {
    std::vector<std::string> keys(n);
    const unsigned char bytes[] = {0, 1, 255};
    for (std::string &k : keys) {
      const std::size_t len = rng() % 21;
      // Mostly a shared head, so that equal words and equal keys are common.
      for (std::size_t b = 0; b < len; ++b) k.push_back(static_cast<char>(b < 9 && rng() % 4 ? 1 : bytes[rng() % 3]));
    }
    // The views point into keys, which must not change from here on.
    std::vector<std::string_view> views(keys.begin(), keys.end());
    TXTIntegerArray expected(n);
    for (std::size_t i = 0; i < n; ++i) expected[i] = static_cast<std::int32_t>(i);
    // The stable sort is the reference: characters compare as unsigned bytes, so 255 comes after
    // 1, a prefix comes before the longer key, and equal keys keep ascending indices.
    std::stable_sort(expected.begin(), expected.end(), [&](std::int32_t a, std::int32_t b) {
      return views[static_cast<std::size_t>(a)] < views[static_cast<std::size_t>(b)];
    });
    EXPECT_EQ(OrderByKeys(views), expected) << n << " keys";
  }
}

TEST(TextSortKeyTest, SortKeysOrderAsCompareTextW) {
  const std::u16string texts[] = {u"", u"a", u"A", u"ab", u"Ab", u"é", u"e", u"E", u"f", u"会", u"议", u"z", u"Z",
                                  u"a b", u"ab ", u"\u00e4", u"a\u0308"};
  for (const auto &a : texts)
    for (const auto &b : texts) {
      const std::string ka = CompareTextSortKeyW(a), kb = CompareTextSortKeyW(b);
      const int byKey = ka < kb ? -1 : (kb < ka ? 1 : 0);
      EXPECT_EQ(byKey, CompareTextW(a, b)) << Utf16ToUtf8(a) << " / " << Utf16ToUtf8(b);
      // The first zero byte has to be the last byte of the key, so the key of "a" ends where that
      // of "ab" goes on, and the shorter text sorts first.
      EXPECT_EQ(ka.find('\0'), ka.size() - 1);
    }
}

}  // namespace
