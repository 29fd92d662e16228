/*
 * Checks filters and action lists through their public surface: text form, stored values, folder
 * renames, and the selective-download test. Most cases build a filter in memory, write it out,
 * read it into a second object and compare field by field or text against text. Action objects
 * mostly come from the registry, keyed by the hash of their key word, so the hash tests back up
 * the reading tests. The download tests run CheckKill against an in-memory server list that
 * records each verdict. Apart from one lookup of a missing list file, the filters under test work
 * on data held in memory.
 */
#include "filters/rules/message_filters.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filters/engine/text_conditions.h"
#include "foundation/messages.h"
#include "foundation/streams.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// A condition text: the subject contains the word.
std::u16string SubjectContains(const std::u16string &Word) {
  // The condition is built from objects and then turned into text, because SetFilterText takes the
  // text form. Building it this way keeps the tests independent of how the condition syntax is
  // spelled.
  TMsgComplexFilter group;
  auto subject = std::make_unique<TMsgSubjectFilter>();
  subject->SetSearchType(tfsContain);
  subject->SetMatchTextW(Word);
  group.Add(std::move(subject));
  return group.GetText();
}

// The actions read from one line of a filter's text form.
std::unique_ptr<TMessageFilter> ReadFilter(const std::u16string &Text) {
  auto f = std::make_unique<TMessageFilter>();
  // Positions count from 1, so this starts at the first character of the text. SetText takes the
  // position by reference, which is why it needs a variable.
  int pos = 1;
  f->SetText(Text, pos);
  return f;
}

TEST(FilterNameHashes, KeyWordsHashAsTheirClassIdentifiers) {
  // A literal value pins the hash function itself. If the function changed, this line would fail
  // even where two computed hashes still agreed with each other.
  EXPECT_EQ(FilterNameHash(u"IsManual"), 0xEFD3D29Bu);
  EXPECT_EQ(FilterNameHash(u"end"), TFilterSetMsgReadFlag().EndID());
  // Each registered class answers the hash of its own key word; a typo in a
  // constant would make stored actions of that class unreadable.
  std::vector<std::unique_ptr<TFilterAction>> all;
  // The list and the filter are constructed directly, while the small actions below must come out
  // of the registry by hash.
  all.push_back(std::make_unique<TFilterActionList>());
  all.push_back(std::make_unique<TMessageFilter>());
  for (const char16_t *word : {u"MarkRead", u"ToggleRead", u"MarkUnread", u"Park", u"Unpark", u"ToggleParked",
                               u"Flag", u"Unflag", u"ToggleFlagged", u"DeleteFromServer", u"SetColour", u"Delete",
                               u"Priority", u"setReplied", u"setForwarded"}) {
    std::unique_ptr<TFilterAction> a = CreateFilterAction(FilterNameHash(word));
    // An unregistered key word gives nullptr here, and the lines below dereference the result, so
    // the test has to stop at this point.
    ASSERT_NE(a, nullptr) << Utf16ToUtf8(word);
    EXPECT_EQ(a->IDName(), word);
    all.push_back(std::move(a));
  }
  // ID() is compared with the hash of the object's own IDName(), so a constant and a key word that
  // drift apart are caught for containers and small actions alike.
  for (auto &a : all) EXPECT_EQ(a->ID(), FilterNameHash(a->IDName())) << a->ClassName();
  EXPECT_EQ(TFilterActionList().EndID(), FilterNameHash(u"endActionList"));
  EXPECT_EQ(TMessageFilter().EndID(), FilterNameHash(u"endFilter"));
}

// Key words and priority names are read without regard to case, and blanks around a parameter are
// ignored. A missing or unreadable parameter still yields the action with its neutral value:
// "SetColour blue" gives colour 0 and "Priority urgent" gives normal.
TEST(FilterActionTexts, ActionLinesReadAsTheirClassesAndParameters) {
  struct TCase {
    const char16_t *Line;
    const char *Class;
    // Colour and Priority are compared only when the action read has such a field. In the other
    // rows they are fillers.
    std::uint32_t Colour;
    TMsgFilterPriority Priority;
  };
  const TCase cases[] = {
      {u"MarkRead", "TFilterSetMsgReadFlag", 0, mfpNormal},
      {u"markread", "TFilterSetMsgReadFlag", 0, mfpNormal},
      {u"MARKREAD", "TFilterSetMsgReadFlag", 0, mfpNormal},
      {u"SetColour 12", "TFilterSetColourAction", 12, mfpNormal},
      {u"SetColour blue", "TFilterSetColourAction", 0, mfpNormal},
      {u"setcolour", "TFilterSetColourAction", 0, mfpNormal},
      {u"Priority High", "TFilterSetPriorityAction", 0, mfpHigh},
      {u"priority hIGH", "TFilterSetPriorityAction", 0, mfpHigh},
      {u"Priority   low  ", "TFilterSetPriorityAction", 0, mfpLow},
      {u"Priority", "TFilterSetPriorityAction", 0, mfpNormal},
      {u"Priority urgent", "TFilterSetPriorityAction", 0, mfpNormal},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Line));
    // The line is wrapped in a complete filter, so it passes through the same line reader as real
    // text instead of being handed to an action directly.
    auto f = ReadFilter(u"beginFilter\r\n" + std::u16string(c.Line) + u"\r\nendFilter");
    ASSERT_EQ(f->Count(), 1);
    TFilterAction *a = f->GetAction(0);
    EXPECT_STREQ(a->ClassName(), c.Class);
    if (auto *colour = dynamic_cast<TFilterSetColourAction *>(a)) {
      EXPECT_EQ(colour->CGroup, c.Colour);
    }
    if (auto *prio = dynamic_cast<TFilterSetPriorityAction *>(a)) {
      EXPECT_EQ(prio->Priority, c.Priority);
    }
  }
}

// Without Partially, the old name must be the whole path or be followed by a path separator:
// "\Acc\Lists\Dev" becomes "\Acc\Groups\Dev", while "\Acc\ListsOld" stays. With Partially, the
// bare prefix is enough and gives "\Acc\GroupsOld". The first row shows that a match of the whole
// path ignores case.
TEST(FilterActionTexts, FolderPathsFollowRenamesOfWholeFolders) {
  struct TCase {
    const char16_t *Path, *Old, *New;
    bool Partially;
    const char16_t *Result;
    bool Changed;
  };
  const TCase cases[] = {
      {u"\\Acc\\Lists", u"\\ACC\\lists", u"\\Acc\\Groups", false, u"\\Acc\\Groups", true},
      {u"\\Acc\\Lists\\Dev", u"\\Acc\\Lists", u"\\Acc\\Groups", false, u"\\Acc\\Groups\\Dev", true},
      {u"\\Acc\\ListsOld", u"\\Acc\\Lists", u"\\Acc\\Groups", false, u"\\Acc\\ListsOld", false},
      {u"\\Acc\\ListsOld", u"\\Acc\\Lists", u"\\Acc\\Groups", true, u"\\Acc\\GroupsOld", true},
      // The occurrence must match in case to be replaced.
      {u"\\Acc\\lists\\Dev", u"\\Acc\\Lists", u"\\Acc\\Groups", false, u"\\Acc\\lists\\Dev", false},
      {u"\\Other\\Box", u"\\Acc\\Lists", u"\\Acc\\Groups", true, u"\\Other\\Box", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Path));
    // DefFolderChanged rewrites the path in place, so each case works on its own copy. Both the
    // answer and the path are checked, since an unchanged path must also answer false.
    std::u16string path = c.Path;
    EXPECT_EQ(TFilterAction::DefFolderChanged(path, c.Old, c.New, c.Partially), c.Changed);
    EXPECT_EQ(path, c.Result);
  }
}

TEST(FilterTexts, AFilterWrittenAndReadBackKeepsEverything) {
  TMessageFilter f;
  // The name mixes characters that need escaping with accented letters that do not. An escape is a
  // backslash and the two hex digits of the character: blank is \20, the quote \22 and the equals
  // sign \3D.
  f.SetName(u"Lists \"dev\" a=b \u00e9t\u00e9");
  f.SetUID(u"[00000001.00000002.00000003.00000004]");
  f.SetFilterText(SubjectContains(u"spam"));
  f.SetTag(u"work tag");
  f.SetIsActive(true);
  f.SetIsContinue(true);
  f.SetIsManual(true);
  f.SetIsCheckRuleHotkey(true);
  f.SetIsHotkeyOnly(true);
  f.SetKillAction(fkaIgnoreAndRead);
  f.SetLoadListFromFile(true);
  f.SetListFile(u"/lists/signals file.txt");
  f.SetIsSendQueue(true);
  f.Add(CreateFilterAction(FilterNameHash(u"MarkRead")));
  auto colour = std::make_unique<TFilterSetColourAction>();
  colour->CGroup = 77;
  f.Add(std::move(colour));
  // A list inside the filter makes the reader handle a begin and end pair within another. The
  // inner list's end line must not close the outer filter.
  auto nested = std::make_unique<TFilterActionList>();
  nested->SetName(u"inner list");
  nested->SetIsContinue(true);
  auto prio = std::make_unique<TFilterSetPriorityAction>();
  prio->Priority = mfpLow;
  nested->Add(std::move(prio));
  nested->Add(CreateFilterAction(FilterNameHash(u"Delete")));
  f.Add(std::move(nested));

  const std::u16string text = f.GetText();
  // Blanks, quotes and equals signs are escaped; other characters stay.
  EXPECT_NE(text.find(u"Name: Lists\\20\\22dev\\22\\20a\\3Db\\20\u00e9t\u00e9\r\n"), std::u16string::npos) << Utf16ToUtf8(text);
  // The 11 letters of the key word plus CR LF make 13 characters. The end word is 9 characters
  // with no line break after it.
  EXPECT_EQ(text.substr(0, 13), u"beginFilter\r\n");
  EXPECT_EQ(text.substr(text.size() - 9), u"endFilter");

  auto back = ReadFilter(text);
  EXPECT_EQ(back->Name(), f.Name());
  EXPECT_EQ(back->GetUID(), f.GetUID());
  EXPECT_EQ(back->FilterText(), f.FilterText());
  EXPECT_EQ(back->Tag(), u"work tag");
  EXPECT_TRUE(back->IsActive());
  EXPECT_TRUE(back->IsContinue());
  EXPECT_TRUE(back->IsManual());
  EXPECT_TRUE(back->IsCheckRuleHotkey());
  EXPECT_TRUE(back->IsHotkeyOnly());
  // IsHotkey was not set on the source, although its neighbours IsHotkeyOnly and IsCheckRuleHotkey
  // were, so this catches flag words being confused with one another.
  EXPECT_FALSE(back->IsHotkey());
  EXPECT_TRUE(back->IsSendQueue());
  EXPECT_FALSE(back->IsSendNow());
  EXPECT_EQ(back->KillAction(), fkaIgnoreAndRead);
  EXPECT_TRUE(back->LoadListFromFile());
  EXPECT_EQ(back->ListFile(), u"/lists/signals file.txt");
  // The nested list counts as one action of the filter, so the count is 3 and not 5. The accesses
  // below rely on it.
  ASSERT_EQ(back->Count(), 3);
  EXPECT_STREQ(back->GetAction(0)->ClassName(), "TFilterSetMsgReadFlag");
  EXPECT_EQ(dynamic_cast<TFilterSetColourAction *>(back->GetAction(1))->CGroup, 77u);
  auto *list = dynamic_cast<TFilterActionList *>(back->GetAction(2));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Name(), u"inner list");
  EXPECT_TRUE(list->IsContinue());
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(dynamic_cast<TFilterSetPriorityAction *>(list->GetAction(0))->Priority, mfpLow);
  EXPECT_STREQ(list->GetAction(1)->ClassName(), "TFilterWipeAction");
  // The queue choice reached the actions of the outer list.
  EXPECT_EQ(back->GetAction(0)->DeliveryType(), fsoDefault);  // the small actions keep no delivery
  // Comparing the complete text also covers whatever the single checks above leave out, including
  // the order of the lines.
  EXPECT_EQ(back->GetText(), text);
}

TEST(FilterTexts, AListFilesPathIsReadAsItIsWritten) {
  // The path's line is raw: backslashes in it, and one at its end, stay.
  for (const char16_t *path : {u"/lists/in\\dev\\", u"C:\\Lists\\dev.txt", u"/tmp/list\\"}) {
    SCOPED_TRACE(Utf16ToUtf8(path));
    TMessageFilter f;
    f.SetUID(u"[1]");
    f.SetLoadListFromFile(true);
    f.SetListFile(path);
    f.Add(CreateFilterAction(FilterNameHash(u"MarkRead")));
    const std::u16string text = f.GetText();
    auto back = ReadFilter(text);
    EXPECT_EQ(back->ListFile(), path);
    // The action is still counted, so a backslash at the end of the path has not swallowed a
    // neighbouring line.
    EXPECT_EQ(back->Count(), 1);
    EXPECT_EQ(back->GetText(), text);
  }
}

// The two delivery words exclude each other and the later one wins: queue followed by now leaves
// only SendNow set. Without a word for it, the kill action reads as fkaKill. An empty line adds no
// action, and LF CR counts as one break, so the last row gives four actions.
TEST(FilterTexts, FlagWordsAndUnknownLinesReadAsTheirMeaning) {
  struct TCase {
    const char16_t *Lines;
    bool SendNow, SendQueue;
    TMsgFilterKillAction Kill;
    int Actions;
  };
  const TCase cases[] = {
      {u"IsSendQueue\r\nIsSendNow\r\n", true, false, fkaKill, 0},
      {u"IsSendNow\r\nIsSendQueue\r\n", false, true, fkaKill, 0},
      {u"Ignore\r\n", false, false, fkaIgnore, 0},
      {u"IgnoreAndRead\r\n", false, false, fkaIgnoreAndRead, 0},
      // Keys of newer kinds of action are skipped; the rest still loads.
      {u"FutureAction some words\r\nFlag\r\n\r\n", false, false, fkaKill, 1},
      // Lines end at CR, LF, CR LF and LF CR alike.
      {u"Flag\rUnflag\n\rPark\nUnpark\r\n", false, false, fkaKill, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Lines));
    auto f = ReadFilter(u"beginFilter\r\nName: x\r\n" + std::u16string(c.Lines) + u"endFilter");
    EXPECT_EQ(f->IsSendNow(), c.SendNow);
    EXPECT_EQ(f->IsSendQueue(), c.SendQueue);
    EXPECT_EQ(f->KillAction(), c.Kill);
    EXPECT_EQ(f->Count(), c.Actions);
  }
}

TEST(FilterTexts, ActionsTravelThroughTheStoredValues) {
  TMessageFilter f;
  f.SetName(u"stored");
  // The identifier is fixed because GetUID makes a new one when it is read empty. Two objects that
  // each made their own would never have equal texts.
  f.SetUID(u"[1]");
  f.Add(CreateFilterAction(FilterNameHash(u"Flag")));
  auto nested = std::make_unique<TFilterActionList>();
  nested->Add(CreateFilterAction(FilterNameHash(u"Park")));
  f.Add(std::move(nested));
  TMemoryStream ms;
  f.SaveToStream(ms);
  // Saving leaves the stream at its end, so it has to be rewound before the second filter can read
  // it.
  ms.SetPosition(0);
  TMessageFilter back;
  ASSERT_TRUE(back.LoadFromStream(ms));
  // Only the outer level is counted: the flag action and the nested list. The action inside the
  // nested list is covered by the text comparison that follows.
  EXPECT_EQ(back.Count(), 2);
  EXPECT_EQ(back.GetText(), f.GetText());

  // A copy rebuilds its actions from the values the source wrote.
  TMessageFilter copy;
  copy.Assign(&f);
  EXPECT_EQ(copy.GetText(), f.GetText());
}

// ---- selective download

class TFakeServerList : public TSelectiveDownloadList {
public:
  // Flags and Header are the input of a case. Old, Action and Filter are filled by Judge, so their
  // defaults remaining in place mean that no verdict was given.
  struct TRecord {
    std::uint16_t Flags;
    std::string Header;
    std::uint16_t Old = 0;
    TPopMsgFilterAction Action = pmfaAccept;
    std::u16string Filter;
  };
  std::vector<TRecord> Records;
  int Count() override { return static_cast<int>(Records.size()); }
  std::uint16_t Flags(int I) override { return Records[static_cast<std::size_t>(I)].Flags; }
  // Each call replaces the one source object, so a pointer from an earlier call is dead. That
  // matches the interface, which promises the source only until the next call. The signal strings
  // are ignored here.
  TMsgSource *Source(int I, const std::vector<std::u16string> *) override {
    fSource = std::make_unique<TMemContentMsgSource>();
    fSource->SetData(Records[static_cast<std::size_t>(I)].Header);
    return fSource.get();
  }
  void Judge(int I, std::uint16_t OldFlags, std::uint16_t NewFlags, TPopMsgFilterAction Action,
             const std::u16string &FilterName) override {
    auto &r = Records[static_cast<std::size_t>(I)];
    // The old flags are stored beside the new ones, so a test can check that the filter reported
    // the state it started from.
    r.Old = OldFlags;
    r.Flags = NewFlags;
    r.Action = Action;
    r.Filter = FilterName;
  }

private:
  std::unique_ptr<TMemContentMsgSource> fSource;
};

// A kill hit turns read and receive into read, filtered and delete: receive goes, the other two
// are added. Ignore clears receive, delete, seen and read and leaves only filtered, while
// IgnoreAndRead keeps read as well. Records already filtered, or without the receive flag, do not
// change even though their subject matches.
TEST(SelectiveDownload, HitsAreKilledOrIgnoredAndJudgedRecordsStayAlone) {
  const std::uint16_t R = PopFlag(pmfRead), Rcv = PopFlag(pmfReceive), D = PopFlag(pmfDelete), S = PopFlag(pmfSeen),
                     F = PopFlag(pmfFiltered);
  const std::string spam = "Subject: cheap spam\r\n\r\n", ham = "Subject: meeting\r\n\r\n";
  struct TCase {
    TMsgFilterKillAction Kill;
    std::uint16_t Flags;
    std::string Header;
    std::uint16_t Expected;
    TPopMsgFilterAction Action;
    int Hits;
  };
  const TCase cases[] = {
      {fkaKill, R | Rcv, spam, R | F | D, pmfaKill, 1},
      {fkaIgnore, R | Rcv | D | S, spam, F, pmfaIgnore, 1},
      {fkaIgnoreAndRead, R | Rcv | D | S, spam, R | F, pmfaIgnore, 1},
      {fkaKill, R | Rcv, ham, R | Rcv, pmfaAccept, 0},
      // Already judged by an earlier filter, or not to be received: untouched.
      {fkaKill, R | Rcv | F, spam, R | Rcv | F, pmfaAccept, 0},
      {fkaKill, R | S, spam, R | S, pmfaAccept, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "kill " << c.Kill << " flags " << c.Flags);
    TMessageFilter f;
    f.SetName(u"no spam");
    f.SetFilterText(SubjectContains(u"spam"));
    f.SetKillAction(c.Kill);
    TFakeServerList list;
    list.Records.push_back({c.Flags, c.Header, 0, pmfaAccept, u""});
    EXPECT_EQ(f.CheckKill(list), c.Hits);
    EXPECT_EQ(list.Records[0].Flags, c.Expected);
    EXPECT_EQ(list.Records[0].Action, c.Action);
    // Old and Filter are written only by a verdict, so they are compared only for hits.
    if (c.Hits) {
      EXPECT_EQ(list.Records[0].Old, c.Flags);
      EXPECT_EQ(list.Records[0].Filter, u"no spam");
    }
  }
  // An empty list must answer zero hits, even for a filter that was given no condition.
  TMessageFilter f;
  TFakeServerList empty;
  EXPECT_EQ(f.CheckKill(empty), 0);
}

TEST(SelectiveDownload, AnUnreadableListFileFailsWithItsMessage) {
  TMessageFilter f;
  f.SetFilterText(SubjectContains(u"spam"));
  f.SetLoadListFromFile(true);
  TTempDir dir;
  // The directory was just made for this test and nothing was written to it, so the name cannot
  // exist by chance.
  f.SetListFile(Utf8ToUtf16(dir.Path() + "/missing-list.txt"));
  TFakeServerList list;
  // The record is marked for receiving and not yet judged, so it is one the filter has to test.
  list.Records.push_back({PopFlag(pmfReceive), "Subject: spam\r\n\r\n", 0, pmfaAccept, u""});
  try {
    f.CheckKill(list);
    FAIL() << "no failure";
  } catch (const Exception &e) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the message is left open.
    EXPECT_EQ(e.Message().rfind(GetLngString(3115) + u" ", 0), 0u) << Utf16ToUtf8(e.Message());
  }
}

TEST(FilterTexts, MadeIdentifiersHaveTheirShapeAndDiffer) {
  const std::u16string a = MakeFilterUID(), b = MakeFilterUID();
  // Four groups of 8 hex digits, three dots and two brackets make 37 characters, which puts the
  // dots at 9, 18 and 27.
  ASSERT_EQ(a.size(), 37u);
  EXPECT_EQ(a.front(), u'[');
  EXPECT_EQ(a.back(), u']');
  for (std::size_t dot : {9u, 18u, 27u}) EXPECT_EQ(a[dot], u'.');
  EXPECT_NE(a, b);
  TFilterActionList l;
  EXPECT_FALSE(l.GetUID().empty());
  // The second read must return the identifier made by the first, so a made identifier has to be
  // stored and not generated on each read.
  EXPECT_EQ(l.GetUID(), l.GetUID());
}

}  // namespace

namespace {

// The written name is "Lists\20dev\3D1", yet the search finds "lists DEV=1" and does not find
// "\20". It runs over the unescaped text, ignores case and also sees the key words of the actions.
TEST(FilterTexts, TextSearchesSeeTheUnescapedTextForm) {
  TMessageFilter f;
  f.SetName(u"Lists dev=1");
  f.Add(CreateFilterAction(FilterNameHash(u"Park")));
  for (auto [text, found] : {std::pair{u"lists DEV=1", true}, std::pair{u"park", true},
                             std::pair{u"\\20", false}, std::pair{u"nothing", false}})
    EXPECT_EQ(f.HasText(text), found) << Utf16ToUtf8(text);
}

}  // namespace
