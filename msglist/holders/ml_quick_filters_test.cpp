#include "msglist/holders/ml_quick_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/config_items_test_support.h"
#include "filters/engine/filter_conditions.h"
#include "filters/engine/further_conditions.h"
#include "filters/engine/text_conditions.h"
#include "foundation/date_time.h"
#include "model/message_record.h"
#include "msglist/holders/msglist_holder.h"

namespace {

struct TMsgDeleter {
  void operator()(TMailMessage *M) const { M->Free(); }
};
using TMsgPtr = std::unique_ptr<TMailMessage, TMsgDeleter>;

TMsgPtr NewMsg() { return TMsgPtr(new TMailMessage()); }

// A filter that counts its tests and its destruction.
class TCountingFilter : public TXTMLFilter {
public:
  TCountingFilter(std::int32_t AWeight, bool APass, std::vector<std::int32_t> *ALog, int *AFreed = nullptr)
      : fWeight(AWeight), fPass(APass), fLog(ALog), fFreed(AFreed) {}
  ~TCountingFilter() override {
    if (fFreed) ++*fFreed;
  }
  std::int32_t Weigth() const override { return fWeight; }
  bool MessageOK(TMailMessage *) override {
    if (fLog) fLog->push_back(fWeight);
    return fPass;
  }
  std::u16string MyText() override { return u"w" + std::u16string(1, static_cast<char16_t>(u'0' + fWeight % 10)); }

private:
  std::int32_t fWeight;
  bool fPass;
  std::vector<std::int32_t> *fLog;
  int *fFreed;
};

template <class F> F *OnLayer(F *Filter, TFilterLayer L) {
  Filter->Layer = L;
  return Filter;
}

std::vector<std::u16string> Texts(TXTMLFilter *Head) {
  std::vector<std::u16string> r;
  for (TXTMLFilter *f = Head; f; f = f->Next) r.push_back(f->MyText());
  return r;
}

}  // namespace

TEST(QuickFilterChain, OrdersByWeightAndTestsTheCheapestFirst) {
  std::vector<std::int32_t> log;
  // An unread filter's weight (0) and a colour filter's (150): the colour goes first.
  TXTMLFilter *head = new TCountingFilter(0, true, &log);
  head = head->AddFilter(new TCountingFilter(150, false, &log));
  TMsgPtr m = NewMsg();
  EXPECT_FALSE(head->IsMessageOK(m.get()));
  EXPECT_EQ(log, (std::vector<std::int32_t>{150}));
  delete head;

  // The real classes: colour, size, date, unread, advanced, quick search.
  head = new TXTMLUnreadFilter(true);
  head = head->AddFilter(new TXTMLSubWTextFilter());
  head = head->AddFilter(new TXTMLColorFilter(3));
  head = head->AddFilter(new TXTMLDateFilter());
  head = head->AddFilter(new TXTMLSizeFilter());
  std::vector<std::int32_t> weights;
  for (TXTMLFilter *f = head; f; f = f->Next) weights.push_back(f->Weigth());
  EXPECT_EQ(weights, (std::vector<std::int32_t>{150, 100, 50, 0, -100}));
  delete head;
}

TEST(QuickFilterChain, RemovingLayersAndTextsKeepsTheRestLinked) {
  int freed = 0;
  TXTMLFilter *head = OnLayer(new TCountingFilter(5, true, nullptr, &freed), flTab);
  head = head->AddFilter(OnLayer(new TCountingFilter(4, true, nullptr, &freed), flManual));
  head = head->AddFilter(OnLayer(new TCountingFilter(3, true, nullptr, &freed), flManual));
  head = head->AddFilter(OnLayer(new TCountingFilter(2, true, nullptr, &freed), flViewMode));
  bool changed = false;
  head = head->RemoveFilterLayers({flManual}, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(Texts(head), (std::vector<std::u16string>{u"w5", u"w2"}));
  EXPECT_FALSE(head->HasFilterLayer(flManual));
  EXPECT_TRUE(head->HasFilterLayer(flViewMode));
  head = head->RemoveFilterLayers({flQSearch}, changed);
  EXPECT_FALSE(changed);
  head = head->DelFilterByText(u"nothing");
  EXPECT_EQ(Texts(head), (std::vector<std::u16string>{u"w5", u"w2"}));
  head = head->DelFilterByText(u"w5");
  EXPECT_EQ(Texts(head), (std::vector<std::u16string>{u"w2"}));
  head = head->RemoveFilterLayers({flViewMode}, changed);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(freed, 4);
}

TEST(QuickFilterChain, KindAndQuickOnlyDescribeTheChain) {
  TXTMLFilter *head = new TXTMLFlagFilter(true);
  EXPECT_EQ(head->Kind(), 3);
  EXPECT_TRUE(head->IsQuickOnly());
  head = head->AddFilter(new TXTMLUnreadFilter(true));
  EXPECT_EQ(head->Kind(), 1000);
  EXPECT_TRUE(head->IsQuickOnly());
  TXTMLFilter *withSearch = head->AddFilter(new TXTMLSubWTextFilter());
  EXPECT_FALSE(withSearch->IsQuickOnly());
  delete withSearch;
  TXTMLFilter *adv = new TXTMLFlagFilter(false);
  EXPECT_EQ(adv->Kind(), 4);
  adv = adv->AddFilter(new TXTMLAdvFilter(u""));
  EXPECT_FALSE(adv->IsQuickOnly());
  delete adv;
}

TEST(QuickFilterChain, TheLastUseFreesTheChainOnceAlsoWhenALoadTaskSharesIt) {
  int freed = 0;
  TXTMLFilter *head = new TCountingFilter(1, true, nullptr, &freed);
  head = head->AddFilter(new TCountingFilter(0, true, nullptr, &freed));
  head->RegisterUse();  // the list
  {
    TXTMessageFilter load(head);  // the load task
    EXPECT_EQ(head->UseCount(), 2);
    head->UnregisterUse();  // the list lets go first
    EXPECT_EQ(freed, 0);
    TMsgPtr m = NewMsg();
    EXPECT_TRUE(load(m.get()));
  }
  EXPECT_EQ(freed, 2);
}

TEST(QuickFilterValues, SizeAndDatesTakeTheirRangeFromTheMessage) {
  TMsgPtr m = NewMsg();
  m->Size = 3000;
  TXTMLSizeFilter size;
  size.AssignMessage(m.get());
  struct {
    std::int32_t Size;
    bool Passes;
  } sizes[] = {{2047, false}, {2048, true}, {3071, true}, {3072, false}};
  for (const auto &c : sizes) {
    TMsgPtr o = NewMsg();
    o->Size = c.Size;
    EXPECT_EQ(size.MessageOK(o.get()), c.Passes) << c.Size;
  }

  // The day of the message's local date, whatever the zone.
  const double day = std::floor(UtcToLocalDateTime(45000.5));
  m->_DateUTC = LocalToUtcDateTime(day + 0.5);
  m->_RcvDateUTC = LocalToUtcDateTime(day + 3.25);
  TXTMLDateFilter created;
  created.AssignMessage(m.get());
  TXTMLRcvDateFilter received;
  received.AssignMessage(m.get());
  struct {
    double Local;
    bool Created, Received;
  } dates[] = {{day, true, false}, {day + 0.99, true, false}, {day + 1.0, false, false},
               {day - 0.01, false, false}, {day + 3.0, false, true}, {day + 3.9, false, true}};
  for (const auto &c : dates) {
    TMsgPtr o = NewMsg();
    o->_DateUTC = o->_RcvDateUTC = LocalToUtcDateTime(c.Local);
    EXPECT_EQ(created.MessageOK(o.get()), c.Created) << c.Local;
    EXPECT_EQ(received.MessageOK(o.get()), c.Received) << c.Local;
  }
}

TEST(QuickFilterValues, StoredTextsGiveFlagAndConditionFilters) {
  TMsgComplexFilter cond;
  auto one = std::make_unique<TMsgTimeIntervalFilter>();
  cond.Add(std::move(one));
  const std::u16string condText = cond.GetText();

  TXTMLFilter *f = ParseFilterText(u"\x01U\x01" u"F\x01\x01" + condText, flTab);
  ASSERT_NE(f, nullptr);
  auto *flags = dynamic_cast<TXTMLQuickFlagFilter *>(f);
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(flags->OnFlags, 0x40u);
  EXPECT_EQ(flags->OffFlags, 0x02u);
  ASSERT_NE(dynamic_cast<TXTMLAdvFilter *>(f->Next), nullptr);
  EXPECT_EQ(f->Next->Layer, flTab);
  EXPECT_EQ(f->Next->Next, nullptr);
  delete f;

  struct {
    std::u16string Text;
    bool Any;
  } none[] = {{u"\x01X\x01\x01", false}, {u"", false}, {u"not a condition", false}, {u"\x01\x01", false},
              {u"\x01U\x01", true}, {u"\x01urp\x01\x01", true}};
  for (const auto &c : none) {
    TXTMLFilter *g = ParseFilterText(c.Text, flHolder);
    EXPECT_EQ(g != nullptr, c.Any);
    delete g;
  }

  // A stored expression that does not compile makes no filter; one that
  // fails all the same passes no message instead of raising.
  TMsgComplexFilter broken;
  auto re = std::make_unique<TMsgSubjectFilter>();
  re->SetSearchType(tfsMatch);
  re->SetMatchTextW(u"[");
  broken.Add(std::move(re));
  EXPECT_EQ(ParseFilterText(broken.GetText(), flTab), nullptr);
  TXTMLAdvFilter adv(broken.GetText());
  TMsgPtr m = NewMsg();
  m->SetItem(13, "[");
  EXPECT_FALSE(adv.MessageOK(m.get()));
}

TEST(QuickFilterValues, QuickSearchLooksInTheChosenFieldsIgnoringCase) {
  TXTMLSubWTextFilter s;
  s.Flags = {xmffFrom, xmffTo, xmffSubject, xmffMemo};
  s.SetWText(u"wizard");
  TMsgPtr inAddr = NewMsg();
  inAddr->SetFromAddr("THE.WIZARD@EXAMPLE.ORG");
  EXPECT_TRUE(s.MessageOK(inAddr.get()));
  // The body's text (here its preview) is no field of the search.
  TMsgPtr inBody = NewMsg();
  inBody->SetItem(13, "Hello");
  inBody->SetAnnounce(u"The Wizard of the hills");
  EXPECT_FALSE(s.MessageOK(inBody.get()));
  TXTMLSubWTextFilter empty;
  empty.Flags = {xmffFrom};
  EXPECT_FALSE(empty.MessageOK(inAddr.get()));
}

TEST(QuickFilterValues, TextFormsOfEveryClass) {
  TXTMLSizeFilter size;
  size.LowSize = 2048;
  size.HighSize = 3072;
  TXTMLSubWTextFilter search;
  search.Flags = {xmffFrom, xmffSubject};
  search.SetWText(u"a\rb");
  struct {
    std::unique_ptr<TXTMLFilter> F;
    std::u16string Text;
  } cases[] = {
      {std::make_unique<TXTMLUnreadFilter>(true), u"0003bd63:1"},
      {std::make_unique<TXTMLFlagFilter>(false), u"0003bd64:0"},
      {std::make_unique<TXTMLParkFilter>(true), u"0003bd66:1"},
      {std::make_unique<TXTMLAttachmentFilter>(true), u"0003bd65:1"},
      {std::make_unique<TXTMLWFromFilter>(u"Ann"), u"0003c14e:Ann"},
      {std::make_unique<TXTMLFromAddrFilter>(u"a@b"), u"0003c158:a@b"},
      {std::make_unique<TXTMLWToFilter>(u"Bo"), u"0003c14f:Bo"},
      {std::make_unique<TXTMLToAddrFilter>(u"b@c"), u"0003c159:b@c"},
      {std::make_unique<TXTMLWSubjFilter>(u"Hi"), u"0003c150:Hi"},
      {std::make_unique<TXTMLWMemoFilter>(u"m"), u"0003c151:m"},
      {std::make_unique<TXTMLColorFilter>(7), u"0003c91b:7"},
      {std::make_unique<TXTMLPriorityFilter>(-1), u"0003c91c:-1"},
      {std::make_unique<TXTMLQuickFlagFilter>(0x40, 0x02), u"00000040-00000002"},
  };
  for (auto &c : cases) EXPECT_EQ(c.F->MyText(), c.Text);
  EXPECT_EQ(TXTMLUnreadFilter().GetMenuCaptionW(false), u"Read");
  EXPECT_EQ(TXTMLAttachmentFilter().GetMenuCaptionW(true), u"With attachments");
  EXPECT_EQ(TXTMLToAddrFilter().GetMenuCaption(), u"TXTMLToAddrFilter");
  EXPECT_EQ(size.MyText(), u"0003c533:3072:2048");
  EXPECT_EQ(search.MyText().substr(0, 18), u"0003c152:00000005:");
  EXPECT_EQ(search.MyText().find(u'\r'), std::u16string::npos);
  TXTMLDateFilter date;
  TMsgPtr m = NewMsg();
  const double day = 45000.0;  // 2023-03-15, a local calendar day
  m->_DateUTC = LocalToUtcDateTime(day + 0.5);
  date.AssignMessage(m.get());
  EXPECT_EQ(date.MyText(), u"0003c535:20230315:20230316");
}

// Every quick filter class against the condition it builds, over generated
// messages: the two must accept the same messages.
TEST(QuickFilterEquivalence, EachFilterAcceptsWhatItsConditionAccepts) {
  std::mt19937 rnd(82);
  auto pick = [&](int N) { return static_cast<int>(rnd() % static_cast<unsigned>(N)); };
  static const char *const kNames[] = {"Ann Lee", "Bob Stone", "Cleo Marsh", "Dan Roe"};
  static const char *const kAddrs[] = {"ann@example.org", "bob@example.net", "cleo@example.com", "dan@example.org"};
  static const char *const kSubjects[] = {"Budget", "Meeting notes", "Holiday plans", "Invoice 7"};
  static const char *const kMemos[] = {"", "call back", "paid", "later"};
  const double day0 = std::floor(UtcToLocalDateTime(45000.5));
  std::vector<TMsgPtr> msgs;
  for (int i = 0; i < 500; ++i) {
    TMsgPtr m = NewMsg();
    m->SetItem(6, kNames[pick(4)]);
    m->SetFromAddr(kAddrs[pick(4)]);
    m->SetItem(15, kNames[pick(4)]);
    m->SetToAddr(kAddrs[pick(4)]);
    m->SetItem(13, kSubjects[pick(4)]);
    if (const std::string memo = kMemos[pick(4)]; !memo.empty()) m->SetMemoW(std::u16string(memo.begin(), memo.end()));
    m->SetBaseFlags(static_cast<std::uint32_t>(pick(0x80)) & 0x7Eu);
    m->Size = 500 + pick(6000);
    m->Priority = pick(5) - 2;
    m->SetxColor(static_cast<std::uint32_t>(1 + pick(3)));
    m->_DateUTC = LocalToUtcDateTime(day0 + pick(5) + pick(86400) / 86400.0);
    m->_RcvDateUTC = LocalToUtcDateTime(day0 + pick(5) + pick(86400) / 86400.0);
    msgs.push_back(std::move(m));
  }

  using TMaker = std::unique_ptr<TXTMLFilter> (*)(TMailMessage *, bool);
  struct TClass {
    const char *Name;
    TMaker Make;
  } classes[] = {
      {"unread", [](TMailMessage *, bool V) -> std::unique_ptr<TXTMLFilter> { return std::make_unique<TXTMLUnreadFilter>(V); }},
      {"flag", [](TMailMessage *, bool V) -> std::unique_ptr<TXTMLFilter> { return std::make_unique<TXTMLFlagFilter>(V); }},
      {"park", [](TMailMessage *, bool V) -> std::unique_ptr<TXTMLFilter> { return std::make_unique<TXTMLParkFilter>(V); }},
      {"attach", [](TMailMessage *, bool V) -> std::unique_ptr<TXTMLFilter> { return std::make_unique<TXTMLAttachmentFilter>(V); }},
      {"from", [](TMailMessage *M, bool) -> std::unique_ptr<TXTMLFilter> { auto f = std::make_unique<TXTMLWFromFilter>(); f->AssignMessage(M); return f; }},
      {"fromaddr", [](TMailMessage *M, bool) -> std::unique_ptr<TXTMLFilter> { auto f = std::make_unique<TXTMLFromAddrFilter>(); f->AssignMessage(M); return f; }},
      {"to", [](TMailMessage *M, bool) -> std::unique_ptr<TXTMLFilter> { auto f = std::make_unique<TXTMLWToFilter>(); f->AssignMessage(M); return f; }},
      {"toaddr", [](TMailMessage *M, bool) -> std::unique_ptr<TXTMLFilter> { auto f = std::make_unique<TXTMLToAddrFilter>(); f->AssignMessage(M); return f; }},
      {"subject", [](TMailMessage *M, bool) -> std::unique_ptr<TXTMLFilter> { auto f = std::make_unique<TXTMLWSubjFilter>(); f->AssignMessage(M); return f; }},
      {"memo", [](TMailMessage *M, bool) -> std::unique_ptr<TXTMLFilter> { auto f = std::make_unique<TXTMLWMemoFilter>(); f->AssignMessage(M); return f; }},
      {"size", [](TMailMessage *M, bool) -> std::unique_ptr<TXTMLFilter> { auto f = std::make_unique<TXTMLSizeFilter>(); f->AssignMessage(M); return f; }},
      {"colour", [](TMailMessage *M, bool) -> std::unique_ptr<TXTMLFilter> { auto f = std::make_unique<TXTMLColorFilter>(); f->AssignMessage(M); return f; }},
      {"priority", [](TMailMessage *M, bool) -> std::unique_ptr<TXTMLFilter> { auto f = std::make_unique<TXTMLPriorityFilter>(); f->AssignMessage(M); return f; }},
      {"date", [](TMailMessage *M, bool) -> std::unique_ptr<TXTMLFilter> { auto f = std::make_unique<TXTMLDateFilter>(); f->AssignMessage(M); return f; }},
      {"rcvdate", [](TMailMessage *M, bool) -> std::unique_ptr<TXTMLFilter> { auto f = std::make_unique<TXTMLRcvDateFilter>(); f->AssignMessage(M); return f; }},
      {"search", [](TMailMessage *, bool V) -> std::unique_ptr<TXTMLFilter> {
         auto f = std::make_unique<TXTMLSubWTextFilter>();
         f->Flags = V ? TXTMLSubFlags{xmffFrom, xmffSubject} : TXTMLSubFlags{xmffTo, xmffMemo};
         f->SetWText(V ? u"o" : u"CALL");
         return f;
       }},
  };
  TMsgMsgSource src;
  for (const TClass &c : classes)
    for (bool v : {true, false}) {
      // The value comes from one message (the first, and one further on).
      std::unique_ptr<TXTMLFilter> f = c.Make(msgs[v ? 0 : 7].get(), v);
      // Together with a quick search, so that the condition is one of several.
      for (bool chained : {false, true}) {
        TXTMLFilter *head = f.release();
        if (chained) {
          auto *search = new TXTMLSubWTextFilter();
          search->Flags = {xmffSubject, xmffMemo};
          search->SetWText(u"e");
          head = head->AddFilter(search);
        }
        TMsgComplexFilter cond;
        head->ChainToMsgFilter(cond);
        // Stored and read back, as the list's advanced filter keeps it.
        TMsgComplexFilter reread;
        reread.SetText(cond.GetText());
        int accepted = 0;
        for (const TMsgPtr &m : msgs) {
          src.SetMsg(m.get());
          const bool quick = head->IsMessageOK(m.get());
          accepted += quick;
          ASSERT_EQ(cond.Test(src), quick) << c.Name << " " << v << " " << chained;
          ASSERT_EQ(reread.Test(src), quick) << c.Name << " " << v << " " << chained << " (read back)";
        }
        src.SetMsg(nullptr);
        EXPECT_GT(accepted, 0) << c.Name << " " << v << " " << chained;
        if (chained) {
          delete head;
        } else {
          f.reset(head);
        }
      }
    }
}

namespace {
TFileTime gNow = 0;
TFileTime FixedClock() { return gNow; }
}  // namespace

using BuiltInViewModeFilters = ConfigItemsTest;

// The built-in modes of a new configuration store filter by days that end
// today; "today" is that of the injected clock.
TEST_F(BuiltInViewModeFilters, TodayYesterdayAndThisWeekSelectByTheClock) {
  const double wednesday = 45000.0;  // 2023-03-15, local
  gNow = DateTimeToFileTime(LocalToUtcDateTime(wednesday + 0.5));
  SetUtcClock(FixedClock);
  TConfigDB *db = GetConfigDB();
  ASSERT_EQ(db->ViewModeCount(), 5);
  std::map<std::string, TViewMode *> byKey;
  for (int i = 0; i < db->ViewModeCount(); ++i)
    byKey[db->GetViewMode(i)->GetAStr(TViewMode::vmNameKey)] = db->GetViewMode(i);
  ASSERT_NE(db->DefViewMode(), nullptr);
  EXPECT_FALSE(byKey["vmDefThreadedView"]->UseFilter());
  struct {
    double Local;
    bool Today, Yesterday, ThisWeek;
  } cases[] = {
      {wednesday + 0.3, true, false, true},   {wednesday - 0.1, false, true, true},
      {wednesday - 2 + 0.2, false, false, true}, {wednesday - 3 + 0.5, false, false, false},
      {wednesday + 4 + 0.5, false, false, true},  {wednesday - 7 + 0.3, false, false, false},
  };
  const char *const keys[] = {"vmDefToday", "vmDefYesterday", "vmDefThisweek"};
  for (int k = 0; k < 3; ++k) {
    TViewMode *vm = byKey[keys[k]];
    ASSERT_NE(vm, nullptr) << keys[k];
    EXPECT_TRUE(vm->UseFilter());
    EXPECT_EQ(vm->ThreadBy(), 1);
    EXPECT_EQ(vm->CurThreading()->SortBy(), 5);
    TXTMLFilter *chain = ParseFilterText(vm->FilterText(), flViewMode);
    ASSERT_NE(chain, nullptr) << keys[k];
    for (const auto &c : cases) {
      TMsgPtr m = NewMsg();
      m->_DateUTC = LocalToUtcDateTime(c.Local);
      m->_RcvDateUTC = LocalToUtcDateTime(wednesday - 30);  // the received date plays no part
      const bool want = k == 0 ? c.Today : k == 1 ? c.Yesterday : c.ThisWeek;
      EXPECT_EQ(chain->IsMessageOK(m.get()), want) << keys[k] << " " << c.Local;
    }
    delete chain;
  }
  SetUtcClock(nullptr);
}
