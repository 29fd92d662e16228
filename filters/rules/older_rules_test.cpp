/*
 * Checks the older rule records and their conversion from end to end: how records are filled,
 * reset and copied, and how patterns, conditions, actions and settings come out in the new filter.
 * Most tests fill a TMsgFilter by hand, pass it to ConvertOldRule and read the stored texts back
 * through ActionTexts and Condition. The last two go further: one runs converted and handmade
 * filters over the same messages, the other sends whole rule lists through the account's store and
 * loads them again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <tuple>

#include "filters/engine/other_conditions.h"
#include "filters/engine/text_conditions.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "filters/rules/message_filters.h"
#include "filters/rules/older_filter_records.h"
#include "filters/rules/older_rule_conversion.h"
#include "foundation/files_paths.h"
#include "foundation/text_utils.h"
#include "model/account_files.h"
#include "model/account_filters.h"
#include "model/account_legacy_files.h"
#include "model/model_startup.h"

namespace {

// Gives each test an account with four folders. The tests compare folder pointers, so a wrong
// folder shows up even if its path looks right.
class OlderRulesTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fUser = NewUser(u"Tess");
    fInbox = NewTreeFolder(fUser, u"Inbox");
    fOutbox = NewTreeFolder(fUser, u"Outbox");
    fSent = NewTreeFolder(fUser, u"Sent");
    fLists = NewTreeFolder(fUser, u"Lists");
  }
  TUser *fUser = nullptr;
  TMailFolder *fInbox = nullptr, *fOutbox = nullptr, *fSent = nullptr, *fLists = nullptr;
};

TFilterActions ActionSet(std::initializer_list<TFilterActionFlag> L) {
  TFilterActions a;
  for (auto f : L) a.Include(f);
  return a;
}

// The action lines a converted filter carries.
std::vector<std::u16string> ActionTexts(TMessageFilter &F) {
  std::vector<std::u16string> r;
  const std::int32_t n = F.GetInt(fltv::ActionCount);
  for (std::int32_t i = 0; i < n; ++i) {
    r.push_back(F.GetWStr(fltv::ActionText + i));
    // The hash must be that of the first word. For a line without a space, find returns npos and
    // substr keeps the whole line.
    EXPECT_EQ(F.GetDword(fltv::ActionID + i), FilterNameHash(r.back().substr(0, r.back().find(u' '))));
  }
  return r;
}

// A message whose priority is its X-Priority field (1 high, 5 low).
class TPrioritySource : public TMemContentMsgSource {
public:
  TMsgFilterPriority Priority() override {
    const std::u16string p = TrimW(GetFieldW(u"X-PRIORITY", 0));
    // A missing field or any other value counts as normal, which the message without an X-Priority
    // field relies on.
    return p == u"1" ? mfpHigh : p == u"5" ? mfpLow : mfpNormal;
  }
};

// The filter's condition group.
std::unique_ptr<TMsgComplexFilter> Condition(TMessageFilter &F) {
  auto g = std::make_unique<TMsgComplexFilter>();
  // The group is parsed back from the filter's text, so the tests see what survives storing, not
  // the objects the conversion built. The caller must keep the group while it uses pointers from
  // GetFilter.
  g->SetText(F.FilterText());
  return g;
}

}  // namespace

// List 1 is the exception with two different folders; the remaining lists watch and target the
// same one.
TEST_F(OlderRulesTest, NewRecordsTakeTheAccountsFoldersByType) {
  TMsgFilter outgoing(fUser, 1);
  EXPECT_EQ(outgoing.Source, fOutbox);
  EXPECT_EQ(outgoing.Target, fSent);
  for (int rule : {0, 2, 3, 4}) {
    TMsgFilter r(fUser, rule);
    EXPECT_EQ(r.Source, fInbox) << rule;
    EXPECT_EQ(r.Target, fInbox) << rule;
    EXPECT_TRUE(r.Active);
  }
  // Without an account there is no tree to look in, so the folder stays null even for the outgoing
  // list.
  TMsgFilter none(nullptr, 1);
  EXPECT_EQ(none.Source, nullptr);
  EXPECT_EQ(none.SndTime.Text(), "00:00-00:00");
}

// Fills fields of many kinds with values unlike their defaults, so that a field forgotten in
// Assign shows up in the copy or survives the reset.
TEST_F(OlderRulesTest, ResettingKeepsTheWatchedFolderAndCopyingTakesEveryField) {
  TMsgFilter r(fUser, 0);
  r.Source = fLists;
  r.Target = fSent;
  r.CopyFolder = fOutbox;
  r.Name = u"Old";
  r.Active = false;
  r.L = {u"00ann"};
  r.Alt = {{u"10bob"}};
  r.Actions = ActionSet({faMarkRead, faoSaveRFC1866});
  r.InAddrGroups = u"Friends";
  r.NoAddrGroups = u"Foes";
  r.KillMethod = 3;
  r.SysSound = 48;
  r.SndTime.AssignStr(u"09:00-17:00");

  // The copy starts without an account, which proves that Assign takes over User as well.
  TMsgFilter copy(nullptr, 0);
  copy.Assign(&r);
  EXPECT_EQ(copy.User, fUser);
  EXPECT_EQ(copy.Source, fLists);
  EXPECT_EQ(copy.Target, fSent);
  EXPECT_EQ(copy.CopyFolder, fOutbox);
  EXPECT_EQ(copy.InAddrGroups, u"Friends");
  EXPECT_EQ(copy.NoAddrGroups, u"Foes");
  EXPECT_EQ(copy.Alt, r.Alt);
  EXPECT_TRUE(copy.Actions == r.Actions);
  EXPECT_EQ(copy.SndTime.Text(), "09:00-17:00");
  EXPECT_EQ(copy.KillMethod, 3);

  // A reset clears the conditions, actions and copy folder but keeps the watched folder, and the
  // target follows it: fSent gives way to fLists.
  r.Assign(nullptr);
  EXPECT_EQ(r.Name, u"New rule");
  EXPECT_TRUE(r.Active);
  EXPECT_EQ(r.Source, fLists);
  EXPECT_EQ(r.Target, fLists);
  EXPECT_EQ(r.CopyFolder, nullptr);
  EXPECT_TRUE(r.L.empty() && r.Alt.empty() && r.Actions.Empty());
  EXPECT_EQ(r.KillMethod, 0);
  EXPECT_EQ(r.SysSound, 0);
  EXPECT_EQ(r.SndTime.Text(), "00:00-00:00");

  TMsgFilter lone(nullptr, 0);
  lone.Source = fLists;
  // Without an account a reset does not keep the watched folder, unlike the record above.
  lone.Assign(nullptr);
  EXPECT_EQ(lone.Source, nullptr);
  EXPECT_EQ(lone.Target, nullptr);
}

// Reads a stored rule into a record and checks the bit order of the flags, the layout of the
// interval and the order of the alternative lists.
TEST_F(OlderRulesTest, StoredFlagBytesAndIntervalsReadInOrder) {
  TLegacyRule stored;
  stored.Name = u"Stored";
  stored.Actions[0] = 0x01;         // faMarkRead
  // Byte 2 starts at bit 16 and 0x40 is bit 6 within it, hence 22. faoFwdNoAttach, bit 20 in the
  // same byte, must stay off.
  stored.Actions[2] = 0x40;         // bit 22: faoFwdMime
  stored.Actions[10] = 0x01;        // bit 80: faoSaveRFC1866
  // Hours and minutes are read from positions 0, 2, 4 and 6: 9, 30, 17 and 0 give 09:30-17:00.
  stored.SndTime = {9, 0, 30, 0, 17, 0, 0, 0};
  // The lists are filled out of order and with gaps. The record must bring them into index order
  // and leave out the empty ones.
  stored.AltConditions[3] = {u"21x"};
  stored.AltConditions[1] = {u"00y"};
  stored.HotKey = 0x4041;
  TMsgFilter r(fUser, stored);
  EXPECT_TRUE(r.Actions.Has(faMarkRead));
  EXPECT_TRUE(r.Actions.Has(faoFwdMime));
  EXPECT_TRUE(r.Actions.Has(faoSaveRFC1866));
  EXPECT_FALSE(r.Actions.Has(faDelMsg));
  EXPECT_FALSE(r.Actions.Has(faoFwdNoAttach));
  EXPECT_EQ(r.SndTime.Text(), "09:30-17:00");
  EXPECT_EQ(r.Alt, (std::vector<std::vector<std::u16string>>{{u"00y"}, {u"21x"}}));
  EXPECT_EQ(r.HotKey(), 0x4041);
}

// Registers a filter under key 77 and then offers that key to an older rule.
TEST_F(OlderRulesTest, HotKeyOfAnotherFilterIsRefused) {
  InstallFilterStoreHooks();
  AccountFilters(*fUser).CreateFilterDB(Utf8ToUtf16(fDir + "tess.ERB"));
  TFilterStorage *store = AccountFilterStore(*fUser);
  ASSERT_NE(store, nullptr);
  TMessageFilter other(fUser);
  other.SetName(u"Other");
  other.SetUID(u"uid-77");
  // The set must get the store's own filter, not the local one, which ends with this test.
  auto *own = dynamic_cast<TMessageFilter *>(store->UpdateItem(&other));
  ASSERT_NE(own, nullptr);
  TMsgFilterList *set = store->GetFilterSet(1);
  set->AddFilter(own);
  store->UpdateItem(set);
  AccountFilters(*fUser).RegisterFilter(77, u"uid-77");
  // Without this the refusal below would prove nothing, as the key might simply not be registered.
  ASSERT_NE(AccountFilters(*fUser).FindFilter(77), nullptr);

  TMsgFilter r(fUser, 0);
  r.SetHotKey(12);
  EXPECT_EQ(r.HotKey(), 12);
  r.SetHotKey(77);
  // A refused key leaves the earlier one in place; it does not clear it.
  EXPECT_EQ(r.HotKey(), 12);
  // Zero removes the key and is accepted.
  r.SetHotKey(0);
  EXPECT_EQ(r.HotKey(), 0);
  // The store is unloaded while the account and its folders still exist.
  AccountFilters(*fUser).UnloadSorting();
}

// Each row is a pattern and its exact expression. The rows cover whole words, literal parts,
// doubled quotes, stray bars, nested parts and a part that is never closed.
TEST(OlderPatterns, BecomeExpressions) {
  struct Case {
    const char16_t *Old;
    const char16_t *Expected;
  } cases[] = {
      {u"[due]", u"\\bdue\\b"},
      {u"pay [due] now", u"pay \\bdue\\b now"},
      {u"\"Due\"", u"(?-i)Due(?-i)"},
      {u"'a.b'", u"a\\.b"},
      {u"'it''s'", u"it's"},
      {u"\"say \"\"hi\"\"\"", u"(?-i)say \"hi\"(?-i)"},
      {u"a|b", u"a|b"},
      {u"|a", u"a"},
      {u"a|", u"a"},
      {u"a||b", u"a|b"},
      {u"x.y", u"x.y"},  // outside a part nothing is escaped
      {u"[\"A\"b]", u"\\b(?i)A(?-i)b\\b"},
      {u"[a.b]", u"\\ba\\.b\\b"},
      {u"['x]'y]", u"\\bx\\]y\\b"},
      {u"[open", u"\\bopen"},  // an unclosed part ends with the text
  };
  for (const auto &c : cases) EXPECT_EQ(OldPatternToRegExp(c.Old), c.Expected) << Utf16ToUtf8(c.Old);
}

// Checks for each line the class, the search type and the text that come out of its two digits and
// the rest.
TEST_F(OlderRulesTest, ConditionLinesBecomeTextConditions) {
  // The row with "0" and "00" expects two conditions from four lines, because lines without text
  // are skipped. The rows with RegExp set expect their brackets and carets unchanged.
  struct Case {
    std::vector<std::u16string> L;
    bool RegExp;
    std::vector<std::tuple<std::uint32_t, TMsgTextFilterSearch, std::u16string>> Expected;  // kind, test, text
  } cases[] = {
      // Sender contains the first word AND the recipients do not contain the second.
      {{u"00ann", u"11bob"}, false, {{TMsgSenderFilter::StaticClass().ID, tfsContain, u"ann"},
                                      {TMsgRecipientFilter::StaticClass().ID, tfsNotContain, u"bob"}}},
      {{u"20invoice [due]"}, false, {{TMsgSubjectFilter::StaticClass().ID, tfsMatch, u"invoice \\bdue\\b"}}},
      {{u"31a|b"}, false, {{TMsgBodyFilter::StaticClass().ID, tfsNotMatch, u"a|b"}}},
      {{u"40x-y", u"90z", u"0", u"00"}, false, {{TMsgHeaderFilter::StaticClass().ID, tfsContain, u"x-y"},
                                               {TMsgEntireMessageFilter::StaticClass().ID, tfsContain, u"z"}}},
      {{u"20^re: [x]"}, true, {{TMsgSubjectFilter::StaticClass().ID, tfsMatch, u"^re: [x]"}}},
      {{u"21^re"}, true, {{TMsgSubjectFilter::StaticClass().ID, tfsNotMatch, u"^re"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.L.front()));
    TMsgFilter r(fUser, 0);
    r.L = c.L;
    if (c.RegExp) r.Actions.Include(faoRegExp);
    auto f = ConvertOldRule(r, 0);
    auto g = Condition(*f);
    // Stops the test when the counts differ, since the loop uses the same index for Expected.
    ASSERT_EQ(g->Count(), static_cast<int>(c.Expected.size()));
    for (int i = 0; i < g->Count(); ++i) {
      auto *t = dynamic_cast<TMsgTextFilter *>(g->GetFilter(i));
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->ID(), std::get<0>(c.Expected[static_cast<std::size_t>(i)]));
      EXPECT_EQ(t->SearchType(), std::get<1>(c.Expected[static_cast<std::size_t>(i)]));
      EXPECT_EQ(t->MatchTextW(), std::get<2>(c.Expected[static_cast<std::size_t>(i)]));
      // Lines of one list are joined with AND, the first included.
      EXPECT_EQ(t->Logic, floAND);
    }
  }
}

// Covers the three shapes a rule with alternatives can take: the OR group alone, the group beside
// another condition, and alternatives without a main list.
TEST_F(OlderRulesTest, AlternativeListsJoinWithOr) {
  TMsgFilter r(fUser, 0);
  r.L = {u"00ann", u"20lunch"};
  // The first alternative opens with a line too short to count, so its OR has to move on to
  // "21invoice".
  r.Alt = {{u"0", u"21invoice", u"30zebra"}, {u"10bob"}};
  auto f = ConvertOldRule(r, 0);
  // Only the OR group: it is the condition itself.
  auto g = Condition(*f);
  // Two lines of L, two usable ones of the first alternative and one of the second.
  ASSERT_EQ(g->Count(), 5);
  // OR stands at the first usable line of each alternative, at positions 2 and 4.
  const TFilterLogicOperation logic[] = {floAND, floAND, floOR1, floAND, floOR1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g->GetFilter(i)->Logic, logic[i]) << i;

  // With a further condition the OR group is the first item of an outer group.
  r.Actions.Include(faoAdvIsFlagged);
  f = ConvertOldRule(r, 0);
  g = Condition(*f);
  // The five text conditions now count as one item, followed by the flag condition that applies to
  // them all.
  ASSERT_EQ(g->Count(), 2);
  auto *inner = dynamic_cast<TMsgComplexFilter *>(g->GetFilter(0));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Count(), 5);
  auto *flag = dynamic_cast<TMsgMessageFilter *>(g->GetFilter(1));
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->Flag, fmfFlagged);
  EXPECT_TRUE(flag->Presence);
  EXPECT_EQ(flag->Logic, floAND);

  // An alternative list without a condition before it joins with AND.
  TMsgFilter onlyAlt(fUser, 0);
  // With L empty the first alternative has nothing to join and takes AND; the second one brings
  // the OR.
  onlyAlt.Alt = {{u"00ann"}, {u"10bob"}};
  f = ConvertOldRule(onlyAlt, 0);
  g = Condition(*f);
  ASSERT_EQ(g->Count(), 2);
  EXPECT_EQ(g->GetFilter(0)->Logic, floAND);
  EXPECT_EQ(g->GetFilter(1)->Logic, floOR1);
}

// Sets options of many kinds at once, which also fixes the order in which their conditions follow
// each other.
TEST_F(OlderRulesTest, OptionFlagsBecomeFurtherConditions) {
  TMsgFilter r(fUser, 0);
  r.Actions = ActionSet({faoAdvPriorityHigh, faoAdvPriorityLow, faoScrSaverOff, faoAdvNoAttach, faoAdvColor,
                     faoAdvLarger, faoAdvNewer, faoAdvAddressIn, faoAdvAddressInGroups, faoAdvAddressOut,
                     faoAdvAllowTime});
  r.IsOfColor = 5;
  r.SizeBigger = 100;
  r.AgeNewer = 3;
  r.InAddrGroups = u"Friends";
  r.InAddrPos = mamAllRcpts;
  r.NoAddrGroups = u"Foes";  // without faoAdvNoGroups: the address book
  r.OutAddrPos = mamFirstRcpt;
  r.AllowTime.AssignStr(u"08:00-18:00");
  auto f = ConvertOldRule(r, 0);
  auto g = Condition(*f);
  // Eleven flags give nine conditions: the two priorities share one group, and
  // faoAdvAddressInGroups just changes the kind of the address condition.
  ASSERT_EQ(g->Count(), 9);
  auto *ss = dynamic_cast<TMsgSSaverFilter *>(g->GetFilter(0));
  ASSERT_NE(ss, nullptr);
  // The off flag gives a condition on the screen saver being inactive, not a missing condition.
  EXPECT_FALSE(ss->Activity);
  // High and low priority: a group of two joined by OR.
  auto *prio = dynamic_cast<TMsgComplexFilter *>(g->GetFilter(1));
  ASSERT_NE(prio, nullptr);
  ASSERT_EQ(prio->Count(), 2);
  EXPECT_EQ(dynamic_cast<TMsgPriorityFilter *>(prio->GetFilter(0))->Priority, mfpHigh);
  EXPECT_EQ(dynamic_cast<TMsgPriorityFilter *>(prio->GetFilter(1))->Priority, mfpLow);
  EXPECT_EQ(prio->GetFilter(1)->Logic, floOR1);
  auto *attach = dynamic_cast<TMsgMessageFilter *>(g->GetFilter(2));
  ASSERT_NE(attach, nullptr);
  EXPECT_EQ(attach->Flag, fmfAttach);
  EXPECT_FALSE(attach->Presence);
  EXPECT_EQ(dynamic_cast<TMsgColourFilter *>(g->GetFilter(3))->Colour, 5u);
  auto *size = dynamic_cast<TMsgSizeFilter *>(g->GetFilter(4));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->Size, 100u);
  EXPECT_EQ(size->Compare, mscLarger);
  auto *age = dynamic_cast<TMsgAgeFilter *>(g->GetFilter(5));
  ASSERT_NE(age, nullptr);
  EXPECT_EQ(age->Age, 3u);
  EXPECT_EQ(age->Compare, mscSmaller);
  auto *in = dynamic_cast<TMsgAddressGroupFilter *>(g->GetFilter(6));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->GroupList, u"Friends");
  EXPECT_TRUE(in->Contains);
  EXPECT_EQ(in->Match, mamAllRcpts);
  auto *out = g->GetFilter(7);
  // The exact class is compared because a group condition is an address book condition too, and a
  // cast alone would accept both.
  EXPECT_EQ(out->ID(), TMsgAddressBookFilter::StaticClass().ID);
  EXPECT_FALSE(dynamic_cast<TMsgAddressBookFilter *>(out)->Contains);
  EXPECT_EQ(dynamic_cast<TMsgAddressBookFilter *>(out)->Match, mamFirstRcpt);
  auto *time = dynamic_cast<TMsgTimeFilter *>(g->GetFilter(8));
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->Time.Text(), "08:00-18:00");
  // The OR of the two priorities must not show at this level.
  for (int i = 0; i < g->Count(); ++i) EXPECT_EQ(g->GetFilter(i)->Logic, floAND) << i;

  // One priority alone joins the group itself.
  TMsgFilter one(fUser, 0);
  one.Actions = ActionSet({faoAdvPriorityNormal});
  f = ConvertOldRule(one, 0);
  g = Condition(*f);
  // The single priority stands directly in the group, without the inner group that several would
  // need.
  ASSERT_EQ(g->Count(), 1);
  EXPECT_EQ(dynamic_cast<TMsgPriorityFilter *>(g->GetFilter(0))->Priority, mfpNormal);
}

// Rules of list 4 turn their lines into one word list and use flags to choose the part of the
// message.
TEST_F(OlderRulesTest, SelectiveDownloadRulesTestTheirWordList) {
  struct Case {
    TFilterActions Actions;
    std::int32_t KillMethod;
    std::uint32_t Kind;
    // Held as a plain number because the expected types are computed: method 1 gives 11, 5 gives
    // 15, and 9 is out of range and gives 0.
    int Search;
    TMsgFilterKillAction Kill;
  } cases[] = {
      {ActionSet({faoKillIgnore}), 1, TMsgSenderFilter::StaticClass().ID, 11, fkaIgnore},
      {ActionSet({fkoDetectSubj, fkoDetectRcpt}), 0, TMsgSubjectFilter::StaticClass().ID, 10, fkaKill},
      {ActionSet({fkoDetectRoute}), 5, TMsgHeaderFieldFilter::StaticClass().ID, 15, fkaKill},
      {ActionSet({fkoDetectRcpt}), 2, TMsgRecipientFilter::StaticClass().ID, 12, fkaKill},
      {ActionSet({fkoDetectHeader}), 9, TMsgHeaderFilter::StaticClass().ID, 0, fkaKill},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.KillMethod);
    TMsgFilter r(fUser, 4);
    // The spaces sit at the outer ends of the joined text, where trimming removes them. The lines
    // have no digits in front, as these rules use them as plain words.
    r.L = {u" spam", u"offer "};
    r.Actions = c.Actions;
    r.KillMethod = c.KillMethod;
    auto f = ConvertOldRule(r, 4);
    EXPECT_EQ(f->KillAction(), c.Kill);
    EXPECT_FALSE(f->LoadListFromFile());
    auto g = Condition(*f);
    ASSERT_EQ(g->Count(), 1);
    auto *t = dynamic_cast<TMsgTextFilter *>(g->GetFilter(0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ID(), c.Kind);
    EXPECT_EQ(static_cast<int>(t->SearchType()), c.Search);
    EXPECT_EQ(t->MatchTextW(), u"spam\r\noffer");
    // The route test is the one that names a header field; for the other classes the cast gives
    // null and the check is skipped.
    if (auto *h = dynamic_cast<TMsgHeaderFieldFilter *>(t)) { EXPECT_EQ(h->Header(), u"Received"); }
    // The conversion returns before it writes action lines, so the count reads as 0.
    EXPECT_EQ(f->GetInt(fltv::ActionCount), 0);
  }
  TMsgFilter r(fUser, 4);
  // A rule that loads its words from a file keeps the file's name, even with no lines of its own.
  r.Actions = ActionSet({faoKillFromFile});
  r.KillFile = u"kill.txt";
  auto f = ConvertOldRule(r, 4);
  EXPECT_TRUE(f->LoadListFromFile());
  EXPECT_EQ(f->ListFile(), u"kill.txt");
}

TEST_F(OlderRulesTest, KnownSendersMoveAndNothingElse) {
  TMsgFilter r(fUser, 0);
  r.Source = fInbox;
  r.Target = fLists;
  // The line, the delete action and the flag option are there to be ignored.
  r.L = {u"00ann"};
  r.Actions = ActionSet({faoIsKnown, faDelMsg, faoAdvIsFlagged});
  auto f = ConvertOldRule(r, 0);
  auto g = Condition(*f);
  // A single condition shows that neither the line nor faoAdvIsFlagged got in.
  ASSERT_EQ(g->Count(), 1);
  auto *book = dynamic_cast<TMsgAddressBookFilter *>(g->GetFilter(0));
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->ID(), TMsgAddressBookFilter::StaticClass().ID);
  EXPECT_EQ(book->Match, mamSender);
  EXPECT_TRUE(book->Contains);
  EXPECT_EQ(ActionTexts(*f),
            (std::vector<std::u16string>{u"MoveMessage AutoFolder folder " +
                                         EscapeSpecialW(fLists->FullUserNameSearchable())}));
}

// Turns on most actions together and compares the complete lines, so that a change in the order of
// actions or of their words is noticed.
TEST_F(OlderRulesTest, ActionFlagsBecomeActionsInTheirOrder) {
  TMsgFilter r(fUser, 0);
  r.Source = fInbox;
  r.Target = fLists;
  r.CopyFolder = fSent;
  r.Actions = ActionSet({faDelMsg, faMarkRead, faFlag, faSetPriority, faoHighPriority, faDelAddress, faFwdMsg, faoFwdMime,
                     faExport, faoSaveMsg, faoExportOver, faCopyMsg, faoCopyRead, faPlaySound, faoSoundTime,
                     faAutoReply, faRedirect, faoRedirNoAttach, faExtractFiles, faoExtractIgnore, faExternal,
                     faoWaitCompletion});
  // Bits 3 and 0, which is 9; the line must name them as From and then TO.
  r.DelAddrItems = (1u << afiFrom) | (1u << afiTO);
  r.ForwardTemplateW = u"fwd tpl";
  r.FwdAddr = u"a@example.org";
  r.RedirectAddr = u"r@example.org";
  r.ExtFile = u"exports/x y.eml";
  r.ExtractDir = u"files";
  r.ExtCmd = u"sort -u";
  r.SysSound = 48;
  r.SndTime.AssignStr(u"09:00-17:00");
  auto f = ConvertOldRule(r, 0);
  EXPECT_FALSE(f->IsSendNow());
  // Without faoSendNow the filter is marked for queueing, and the sending actions below carry the
  // word queue.
  EXPECT_TRUE(f->IsSendQueue());
  const std::vector<std::u16string> lines = ActionTexts(*f);
  // One line for each action. Flags such as faoFwdMime or faoExportOver add words to a line but no
  // line of their own.
  ASSERT_EQ(lines.size(), 14u);
  const std::u16string expected[] = {
      u"MoveMessage AutoFolder folder " + EscapeSpecialW(fLists->FullUserNameSearchable()),
      u"MarkRead",
      u"Flag",
      u"",  // the priority action's own form
      u"DeleteFromAddressBook From TO complete",
      u"Reply queue",
      u"Forward template " + EscapeSpecialW(u"fwd tpl") + u" MIME queue address " + EscapeSpecialW(u"a@example.org"),
      u"Redirect NoAttach queue address " + EscapeSpecialW(u"r@example.org"),
      u"ExportMessage OverwriteExist FmtRFC822 filename " + EscapeSpecialW(r.ExtFile) + u" filenamerelative " +
          EscapeSpecialW(CollapsePathMacros(r.ExtFile)),
      u"RunExternal Wait CmdLine " + EscapeSpecialW(u"sort -u"),
      u"ExtractFiles IgnoreExist AutoPath dir " + EscapeSpecialW(u"files") + u" dirRelative " + EscapeSpecialW(CollapsePathMacros(u"files")),
      u"CopyMessage MarkRead folder " + EscapeSpecialW(fSent->FullUserNameSearchable()),
      u"PlaySound SystemSound Time 09:00-17:00 Exclamation",
      u"Delete",
  };
  // The blank entry for the priority is passed over here, as its text form belongs to the action
  // class.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!expected[i].empty()) { EXPECT_EQ(lines[i], expected[i]) << i; }
  // The priority line is checked by reading it back into an action, which does not depend on how
  // the text is spelled.
  TFilterSetPriorityAction p;
  int pos = 1;
  p.SetText(lines[3], pos);
  EXPECT_EQ(p.Priority, mfpHigh);

  // The actions whose classes are known load back from the stored lines.
  f->LoadItems();
  std::vector<std::u16string> small;
  for (int i = 0; i < f->Count(); ++i) {
    const std::u16string k = f->GetAction(i)->IDName();
    // Keeps the four actions this test can name and ignores what the other lines load as. Their
    // order must still be that of the stored lines.
    if (k == u"MarkRead" || k == u"Flag" || k == u"Priority" || k == u"Delete") small.push_back(k);
  }
  EXPECT_EQ(small, (std::vector<std::u16string>{u"MarkRead", u"Flag", u"Priority", u"Delete"}));

  // Sending at once and the sound kinds.
  r.Actions = ActionSet({faoSendNow, faNewMsg, faoMakeRCR, faPlaySound, faoPlayWAV});
  // Target and source now agree, so the move action has to disappear from the list.
  r.Target = r.Source;
  r.NewAddr = u"n@example.org";
  r.SndFile = u"ding.wav";
  f = ConvertOldRule(r, 0);
  EXPECT_TRUE(f->IsSendNow());
  EXPECT_FALSE(f->IsSendQueue());
  EXPECT_EQ(ActionTexts(*f), (std::vector<std::u16string>{u"ConfirmRead send",
                                                          u"CreateMessage send address " + EscapeSpecialW(u"n@example.org"),
                                                          u"PlaySound file " + EscapeSpecialW(CollapsePathMacros(u"ding.wav"))}));
  // The four values with a word of their own, and 16 for the rest, which become Beep.
  const std::pair<std::int32_t, const char16_t *> sounds[] = {
      {0, u"Default"}, {32, u"Question"}, {48, u"Exclamation"}, {64, u"Asterisk"}, {16, u"Beep"}};
  for (const auto &[kind, word] : sounds) {
    r.Actions = ActionSet({faPlaySound});
    r.SysSound = kind;
    // A name left over from the step above would add a file value to each line.
    r.SndFile.clear();
    f = ConvertOldRule(r, 0);
    EXPECT_EQ(ActionTexts(*f), (std::vector<std::u16string>{std::u16string(u"PlaySound SystemSound ") + word}));
  }
}

// Converts one record as three different lists; its flags and key must come out alike, while the
// watched folders differ.
TEST_F(OlderRulesTest, RuleSettingsBecomeFilterFlags) {
  TMsgFilter r(fUser, 2);
  r.Name = u"Read ones";
  r.Source = fLists;
  r.Target = fLists;
  r.Active = false;
  // No other filter holds this key, so the record accepts it.
  r.SetHotKey(0x4142);
  r.Actions = ActionSet({faoContinueProcessing, faoManualOnly, faoHotKey, faoHKCheckMsg, faoHotKeyOnly});
  for (int list : {2, 3, 0}) {
    auto f = ConvertOldRule(r, list);
    EXPECT_EQ(f->Name(), u"Read ones");
    EXPECT_FALSE(f->IsActive());
    EXPECT_TRUE(f->IsContinue());
    EXPECT_TRUE(f->IsManual());
    EXPECT_TRUE(f->IsHotkey());
    EXPECT_TRUE(f->IsCheckRuleHotkey());
    EXPECT_TRUE(f->IsHotkeyOnly());
    EXPECT_EQ(f->Hotkey(), 0x4142);
    EXPECT_FALSE(f->GetUID().empty());
    // Read and replied rules watch their own folder only.
    EXPECT_EQ(f->ProcessesFolder(fInbox), list == 0) << list;
    EXPECT_TRUE(f->ProcessesFolder(fLists));
  }
  // Converting the same record twice must not give two filters with one UID.
  EXPECT_NE(ConvertOldRule(r, 0)->GetUID(), ConvertOldRule(r, 0)->GetUID());
}

// Compares what the filters do instead of how they are stored: a converted rule and a group built
// by hand must pick the same messages.
TEST_F(OlderRulesTest, ConvertedRulesSortLikeHandMadeFilters) {
  const char *messages[] = {
      "From: ann@example.org\r\nTo: bob@example.com\r\nSubject: Lunch today\r\nX-Priority: 1\r\n\r\nZebra.\r\n",
      "From: ann@example.org\r\nTo: carl@example.com\r\nSubject: Invoice 42\r\n\r\nPay.\r\n",
      "From: dan@example.org\r\nTo: carl@example.com\r\nSubject: Lunches\r\nX-Priority: 5\r\n\r\nLion.\r\n",
      "From: eve@example.org\r\nTo: bob@example.com\r\nSubject: INVOICE due\r\nX-Priority: 3\r\n\r\nzebra.\r\n",
  };
  // Sets up one text condition in a single expression. F is a parameter, so returning it moves it
  // out.
  auto text = [](std::unique_ptr<TMsgTextFilter> F, TMsgTextFilterSearch S, const std::u16string &T,
                 TFilterLogicOperation L) {
    F->SetSearchType(S);
    F->SetMatchTextW(T);
    F->Logic = L;
    return F;
  };
  struct Case {
    const char *Name;
    std::vector<std::u16string> L;
    std::vector<std::vector<std::u16string>> Alt;
    TFilterActions Actions;
    // Builds the expected group from the engine's classes, without any of the conversion code
    // under test.
    std::function<void(TMsgComplexFilter &)> HandMade;
  } cases[] = {
      {"sender and not recipient", {u"00ann", u"11bob"}, {}, {}, [&](TMsgComplexFilter &G) {
         G.Add(text(std::make_unique<TMsgSenderFilter>(), tfsContain, u"ann", floAND));
         G.Add(text(std::make_unique<TMsgRecipientFilter>(), tfsNotContain, u"bob", floAND));
       }},
      {"whole word", {u"20[lunch]"}, {}, {}, [&](TMsgComplexFilter &G) {
         G.Add(text(std::make_unique<TMsgSubjectFilter>(), tfsMatch, u"\\blunch\\b", floAND));
       }},
      {"case-sensitive part", {u"20\"INVOICE\""}, {}, {}, [&](TMsgComplexFilter &G) {
         G.Add(text(std::make_unique<TMsgSubjectFilter>(), tfsMatch, u"(?-i)INVOICE(?-i)", floAND));
       }},
      {"or", {u"00dan"}, {{u"21invoice"}}, {}, [&](TMsgComplexFilter &G) {
         G.Add(text(std::make_unique<TMsgSenderFilter>(), tfsContain, u"dan", floAND));
         G.Add(text(std::make_unique<TMsgSubjectFilter>(), tfsNotContain, u"invoice", floOR1));
       }},
      {"high or low", {}, {}, ActionSet({faoAdvPriorityHigh, faoAdvPriorityLow}), [&](TMsgComplexFilter &G) {
         auto g = std::make_unique<TMsgComplexFilter>();
         auto hi = std::make_unique<TMsgPriorityFilter>();
         hi->Priority = mfpHigh;
         g->Add(std::move(hi));
         auto lo = std::make_unique<TMsgPriorityFilter>();
         lo->Priority = mfpLow;
         lo->Logic = floOR1;
         g->Add(std::move(lo));
         G.Add(std::move(g));
       }},
      {"body and normal priority", {u"30zebra"}, {}, ActionSet({faoAdvPriorityNormal}), [&](TMsgComplexFilter &G) {
         G.Add(text(std::make_unique<TMsgBodyFilter>(), tfsContain, u"zebra", floAND));
         auto n = std::make_unique<TMsgPriorityFilter>();
         n->Priority = mfpNormal;
         G.Add(std::move(n));
       }},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TMsgFilter r(fUser, 0);
    r.L = c.L;
    r.Alt = c.Alt;
    r.Actions = c.Actions;
    auto converted = ConvertOldRule(r, 0);
    TMsgComplexFilter group;
    c.HandMade(group);
    TMessageFilter hand;
    hand.SetIsActive(true);
    hand.SetFilterText(group.GetText());
    std::set<int> a, b;
    for (int i = 0; i < 4; ++i) {
      // Each filter gets a source of its own, so nothing the first one reads or changes can affect
      // the second.
      TPrioritySource s1, s2;
      s1.SetData(messages[i]);
      s2.SetData(messages[i]);
      if (converted->ApplyTo(&s1, true, {}, nullptr)) a.insert(i);
      if (hand.ApplyTo(&s2, true, {}, nullptr)) b.insert(i);
    }
    // For the first case both sets hold just message 1, as message 0 is also from ann but goes to
    // bob. For the OR case they hold 0 and 2.
    EXPECT_EQ(a, b);
    // Two filters that match nothing, or everything, would agree without proving much, so a case
    // must pick some messages and leave others.
    EXPECT_FALSE(a.empty());
    EXPECT_LT(a.size(), 4u);
  }
}

// Takes five rule lists through the hooks into the store and loads the store again from its file.
TEST_F(OlderRulesTest, AnAccountsRuleListsGoToTheSetsOfTheSameOrder) {
  InstallFilterStoreHooks();
  // The program start has already filled these hooks; doing it again changes nothing, so the test
  // does not depend on that.
  InstallOlderRuleHooks();
  auto &rules = AccountFiles(*fUser).Rules;
  const char16_t *names[] = {u"incoming", u"outgoing", u"read", u"replied", u"download"};
  for (int i = 0; i < kLegacyRuleSets; ++i) {
    auto r = std::make_unique<TLegacyRule>();
    r->Name = names[i];
    r->Active = true;
    r->Source = r->Target = fInbox;
    r->L = {u"20offer"};
    rules[static_cast<std::size_t>(i)].push_back(std::move(r));
  }
  auto extra = std::make_unique<TLegacyRule>();
  extra->Name = u"second incoming";
  extra->Source = fInbox;
  extra->Target = fLists;
  // A second rule in the first list shows that the order within a list is kept too.
  rules[0].push_back(std::move(extra));
  AccountFilters(*fUser).CreateFilterDB(Utf8ToUtf16(fDir + "tess.ERB"));
  ConvertRulesToStore(*fUser);

  TFilterStorage *store = AccountFilterStore(*fUser);
  ASSERT_NE(store, nullptr);
  for (int set = 1; set <= 5; ++set) {
    TMsgFilterList *list = store->GetFilterSet(set);
    ASSERT_NE(list, nullptr);
    // Sets count from 1 and lists from 0: set 1 takes list 0 with its two rules.
    ASSERT_EQ(list->Count(), set == 1 ? 2 : 1) << set;
    EXPECT_EQ(list->GetFilter(0)->Name(), names[set - 1]);
  }
  EXPECT_EQ(store->GetFilterSet(1)->GetFilter(1)->Name(), u"second incoming");
  // Five lists fill five sets, and the sixth stays empty.
  EXPECT_EQ(store->GetFilterSet(6)->Count(), 0);
  // The converted filters are the store's, found by their UIDs, and survive a reload.
  const std::u16string uid = store->GetFilterSet(5)->GetFilter(0)->GetUID();
  AccountFilters(*fUser).UnloadSorting();
  AccountFilters(*fUser).CreateFilterDB(Utf8ToUtf16(fDir + "tess.ERB"));
  store = AccountFilterStore(*fUser);
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(store->GetFilterSet(5)->Count(), 1);
  EXPECT_EQ(store->GetFilterSet(5)->GetFilter(0)->GetUID(), uid);
  // Shows that set 5 was converted as a selective download rule and that its kill action was
  // stored with it.
  EXPECT_EQ(store->GetFilterSet(5)->GetFilter(0)->KillAction(), fkaKill);
  AccountFilters(*fUser).UnloadSorting();
}
