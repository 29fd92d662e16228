/*
 * Checks log events from the argument chain to the finished text, and the way watchers receive
 * them. The formatting tests build one event, take its text and release it without dispatching it,
 * while the watcher tests post events and then empty each watcher's list. Text and routing depend
 * on the process-wide service callbacks, which the fixture replaces before each test and restores
 * afterwards. Each watcher must be unregistered before its owner frees it, and each event taken
 * from one must be released once.
 */
#include "foundation/log_events.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "platform/utf.h"

namespace {

// An account as the dispatcher sees it: an object with a name and a test flag.
struct TFakeAccount : TObject {
  std::u16string Name;
  bool Test = false;
};

class LogEventsTest : public ::testing::Test {
protected:
  // The callbacks cast without a check and read through the pointer, so every account used in
  // these tests has to be a TFakeAccount. They don't test for null either: events posted without
  // an account rely on the callbacks not being asked about them.
  void SetUp() override {
    LogEventServices().IsTestAccount = [](TObject *A) { return static_cast<TFakeAccount *>(A)->Test; };
    LogEventServices().AccountName = [](TObject *A) { return static_cast<TFakeAccount *>(A)->Name; };
  }
  // LogEventServices hands out one shared object, so without this reset later tests would run the
  // casts above on their own accounts.
  void TearDown() override { LogEventServices() = TLogEventServices(); }

  // The message of an event made from the chain, the event freed again.
  static std::u16string Format(int EventID, std::unique_ptr<TLogArgument> Args, TObject *Account = nullptr) {
    // A new event starts with a reference count of 1 and is not dispatched here, so exactly one
    // Release on either path frees it.
    TLogEvent *e = CreateLogEvent(Account, nullptr, 0, std::move(Args), EventID, 0);
    std::u16string text;
    try {
      text = e->FormatMessage();
    } catch (...) {
      // FormatMessage can raise EConvertError. The event is freed first and the exception passed
      // on, because some tests expect to catch it.
      e->Release();
      throw;
    }
    e->Release();
    return text;
  }

  static std::vector<std::u16string> Messages(TEventWatcher &W) {
    std::vector<std::u16string> out;
    // TakeEvents empties the list and passes on the watcher's reference to each event, hence the
    // Release per event. A second call returns only what arrived since, and taking the events also
    // lets the watcher post its message again.
    for (TLogEvent *e : W.TakeEvents()) {
      out.push_back(e->FormatMessage());
      e->Release();
    }
    return out;
  }
};

TEST_F(LogEventsTest, TemplatesAreFilledByTheirArgumentsAsTheirKindsSay) {
  TStringList three;
  three.Add(u"a@example.org");
  three.Add(u"b@example.org");
  three.Add(u"c@example.org");
  TStringList one;
  one.Add(u"only@example.org");
  TStringList plain;
  plain.Add(u"x");
  plain.Add(u"y");
  TFakeAccount acc;
  acc.Name = u"Work";
  struct {
    const char *Name;
    int EventID;
    // A function instead of a finished chain, since a chain has a single owner and is used up by
    // the event. The rows that capture by reference need the string lists above to outlive the
    // loop.
    std::function<std::unique_ptr<TLogArgument>()> Args;
    std::u16string Expected;
  } cases[] = {
      {"two integers", 24, [] { return LogArgInt(1, LogArgInt(1, nullptr, 3), 12); },
       u"12 messages in the mailbox, 3 new"},
      {"no arguments", 18, [] { return std::unique_ptr<TLogArgument>(); }, u"No new messages detected"},
      {"no %: values after a period", 18, [] { return LogArgStr(1, u"A", LogArgStr(1, u"B")); },
       u"No new messages detected. A. B"},
      {"integer appended in decimal", 18, [] { return LogArgInt(1, nullptr, -7); }, u"No new messages detected. -7"},
      {"the account name is no value", 18, [] { return LogArgStr(1, u"A"); }, u"No new messages detected. A"},
      {"success kind true", 70, [] { return LogArgBool(17, true); }, u"Success"},
      {"success kind false", 70, [] { return LogArgBool(17, false); }, u"Failure"},
      {"other Boolean kind", 70, [] { return LogArgBool(3, true); }, u"Yes"},
      {"other Boolean kind false", 70, [] { return LogArgBool(3, false); }, u"No"},
      {"address list of three", 70, [&] { return LogArgStrings(13, three); }, u"a@example.org and others"},
      {"address list of one", 70, [&] { return LogArgStrings(13, one); }, u"only@example.org"},
      {"empty address list", 70, [] { return LogArgStrings(13, TStringList()); }, u"<\?\?\?>"},
      {"kind 2 list joined", 70, [&] { return LogArgStrings(2, plain); }, u"x, y"},
      {"other list quoted", 70, [&] { return LogArgStrings(5, plain); }, u"\"x\", \"y\""},
      {"empty other list", 70, [] { return LogArgStrings(5, TStringList()); }, u"<none>"},
      {"blank date", 70, [] { return LogArgDateTime(4, TDateTimeEx()); }, u"<none>"},
      {"unknown integer kind", 70, [] { return LogArgInt(21, nullptr, 5); },
       u"<unknown integer value> Type = 21; Value = 5"},
      {"event above the table", 148, [] { return std::unique_ptr<TLogArgument>(); }, u"???"},
      {"template with a string", 41, [] { return LogArgStr(1, u"bob@example.org", LogArgInt(1, nullptr, 120)); },
       u"message to bob@example.org sent (120 bytes)"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The account is chosen by comparing the row's name, so that name and this literal must change
    // together; otherwise the row runs without an account and no longer covers the added kind 18
    // argument.
    EXPECT_EQ(Format(c.EventID, c.Args(), std::string(c.Name) == "the account name is no value" ? &acc : nullptr),
              c.Expected);
  }
}

// A failure whose socket or call gave no error number never reads as the
// system's text for 0 ("Success"), in any event of the table.
TEST_F(LogEventsTest, NoEventEndsInSuccessForAMissingErrorCode) {
  for (int id = 0; id < kEventIDCount; ++id) {
    SCOPED_TRACE(id);
    std::u16string text;
    try {
      // The argument's type code is 11 * 16 + 2 = 178, which Kind() and ValueType() split back
      // into 11 and 2. The value 0 stands for a call that reported no error number.
      text = Format(id, LogArgInt(kLogKindSystemError, nullptr, 0));
    } catch (const EConvertError &) {
      continue;  // a template that takes a number in that place
    }
    // Only the ending is compared, because the error text follows whatever the event's own
    // template says.
    EXPECT_FALSE(text.ends_with(u"Success")) << Utf16ToUtf8(text);
  }
  EXPECT_EQ(Format(90, LogArgInt(kLogKindSystemError, nullptr, 0)), u"TLS handshake failure. no error code was given");
}

TEST_F(LogEventsTest, ATemplateEndingInAQuestionMarkGetsABlankBeforeTheValue) {
  // Event 0's template is empty: the first value becomes the text; the rule
  // for "?" shows on the second.
  EXPECT_EQ(Format(0, LogArgStr(1, u"Really?", LogArgStr(1, u"Yes"))), u"Really? Yes");
  // An exclamation mark also gets just a blank. The ending is judged again for each value: "Done!"
  // becomes "Done! x", which ends in a letter, so y is joined with a period.
  EXPECT_EQ(Format(0, LogArgStr(1, u"Done!", LogArgStr(1, u"x", LogArgStr(1, u"y")))), u"Done! x. y");
}

TEST_F(LogEventsTest, AStringInPlaceOfANumberRaisesNamingEventTemplateAndArguments) {
  try {
    // Only the first argument has the wrong type, yet the message checked below must list both, in
    // chain order.
    Format(24, LogArgStr(1, u"many", LogArgInt(1, nullptr, 3)));
    FAIL() << "no conversion error";
  } catch (const EConvertError &e) {
    const std::u16string m = e.Message();
    EXPECT_NE(m.find(u"EventId: 24"), std::u16string::npos);
    EXPECT_NE(m.find(u"FormatStr: \"%d messages in the mailbox, %d new\""), std::u16string::npos);
    EXPECT_NE(m.find(u"Arguments: \r\n\tvtUnicodeString: many\r\n\tvtInt64: 3"), std::u16string::npos);
  }
  // Too few arguments raise too.
  EXPECT_THROW(Format(24, LogArgInt(1, nullptr, 3)), EConvertError);
}

TEST_F(LogEventsTest, TheLogStringCarriesMarkerTimeCategoryPrefixAndMessage) {
  TLogEvent *e = CreateLogEvent(nullptr, nullptr, 0, nullptr, 18, 3);
  const std::u16string s = e->GetLogString();
  e->Release();
  ASSERT_GT(s.size(), 2u);
  EXPECT_EQ(s[0], u' ');
  const std::u16string tail = u": FETCH - No new messages detected";
  // Sizes are unsigned, so the subtraction below would wrap round if the string were shorter than
  // the tail.
  ASSERT_GE(s.size(), tail.size());
  EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
  // The time before it: ", hh:nn:ss".
  const std::u16string when = s.substr(0, s.size() - tail.size());
  ASSERT_GE(when.size(), 10u);
  // The last ten characters are ", " and the eight of hh:nn:ss, which puts the colons 3 and 6 from
  // the end. The date before them and the digits vary from run to run and are not compared.
  EXPECT_EQ(when.substr(when.size() - 10, 2), u", ");
  EXPECT_EQ(when[when.size() - 3], u':');
  EXPECT_EQ(when[when.size() - 6], u':');
}

TEST_F(LogEventsTest, EveryArgumentKindSurvivesItsStreamForm) {
  TStringList lines;
  lines.Add(u"first line");
  lines.Add(u"zweite Zeile \u00e4\u20ac");
  lines.Add(u"");
  TDateTimeEx when;
  when.LocalTime = 132000000000000000LL;
  when.UtcOffset = -300;
  std::vector<std::unique_ptr<TLogArgument>> args;
  args.push_back(LogArgStr(1, u"text \u00fc\U0001F600"));
  args.push_back(LogArgInt(1, nullptr, -1));
  args.push_back(LogArgInt(1, nullptr, 0x7FFFFFFFFFFFFFFFLL));
  args.push_back(LogArgBool(3, true));
  args.push_back(LogArgDateTime(4, when));
  args.push_back(LogArgStrings(5, lines));
  for (auto &a : args) {
    SCOPED_TRACE(a->ValueType());
    TMemoryStream s;
    ASSERT_TRUE(a->SaveToStream(s));
    const std::string bytes = s.DataString();
    // Saving leaves the position at the end, so loading has to start from 0 again.
    s.SetPosition(0);
    std::unique_ptr<TLogArgument> b;
    // The stream holds the value without its type code, so the reader must first create an
    // argument of the right type. The kinds match those saved, since the kind also decides the
    // text.
    switch (a->ValueType()) {
      case lvtString: b = LogArgStr(1, u""); break;
      case lvtInteger: b = LogArgInt(1, nullptr, 0); break;
      case lvtBoolean: b = LogArgBool(3, false); break;
      case lvtDateTime: b = LogArgDateTime(4, TDateTimeEx()); break;
      default: b = LogArgStrings(5, TStringList()); break;
    }
    ASSERT_TRUE(b->LoadFromStream(s));
    // Loading must use up exactly the bytes that saving wrote, or whatever followed in a longer
    // stream would be misread.
    EXPECT_EQ(s.GetPosition(), s.GetSize());
    TMemoryStream again;
    ASSERT_TRUE(b->SaveToStream(again));
    EXPECT_EQ(again.DataString(), bytes);
    TVarRec va, vb;
    // The texts are compared only after loading, because an argument makes its text once and keeps
    // it.
    a->SetVarRec(va);
    b->SetVarRec(vb);
    EXPECT_EQ(va.VType, vb.VType);
    EXPECT_EQ(va.VInt64, vb.VInt64);
    EXPECT_EQ(va.VText, vb.VText);
    // A stream cut short fails to load.
    if (bytes.size() > 1) {
      TMemoryStream cut(bytes.substr(0, bytes.size() - 1));
      EXPECT_FALSE(b->LoadFromStream(cut));
    }
  }
  // The date-time form is 12 bytes: file time, offset, two reserved bytes.
  TMemoryStream s;
  ASSERT_TRUE(LogArgDateTime(4, when)->SaveToStream(s));
  ASSERT_EQ(s.GetSize(), 12);
  // As 16 bits, -300 is 65536 - 300 = 65236 = 0xFED4, stored low byte first after the eight bytes
  // of file time. The cast matters where char is signed, as 0xD4 would then compare as -44.
  EXPECT_EQ(static_cast<std::uint8_t>(s.DataString()[8]), 0xD4);  // -300 = 0xFED4
  EXPECT_EQ(static_cast<std::uint8_t>(s.DataString()[9]), 0xFE);
}

TEST_F(LogEventsTest, WatchersReceiveExactlyTheEventsTheyAskFor) {
  TFakeAccount a, b;
  a.Name = u"A";
  b.Name = u"B";
  int task = 0;
  // Null account, null task and category 0 match everything, and the type mask of 0 shuts nothing
  // out. With no event handle or window, the test simply collects the events afterwards.
  auto all = RegisterEventWatcher(nullptr, nullptr, 0, nullptr, 0, 0, 0);
  auto fetch = RegisterEventWatcher(nullptr, nullptr, 0, nullptr, 0, 0, 3);
  auto onlyA = RegisterEventWatcher(&a, nullptr, 0, nullptr, 0, 0, 0);
  auto ofTask = RegisterEventWatcher(nullptr, &task, 0, nullptr, 0, 0, 0);
  // Event 0 shows its first string as the whole text, so each label identifies its event: the
  // letter gives the account (n for none), the digit the category.
  EXPECT_TRUE(PostLogEvent(&a, nullptr, 0, LogArgStr(1, u"a3"), 0, 3));
  EXPECT_TRUE(PostLogEvent(&b, nullptr, 0, LogArgStr(1, u"b3"), 0, 3));
  EXPECT_TRUE(PostLogEvent(&a, &task, 0, LogArgStr(1, u"a2"), 0, 2));
  EXPECT_TRUE(PostLogEvent(nullptr, nullptr, 0, LogArgStr(1, u"n1"), 0, 1));
  // A test account's events are never dispatched, and its chain stays with the caller.
  TFakeAccount test;
  test.Test = true;
  auto chain = LogArgStr(1, u"t3");
  // std::move only offers the chain. The parameter is an rvalue reference, so a refused call can
  // leave the pointer untouched.
  EXPECT_FALSE(PostLogEvent(&test, nullptr, 0, std::move(chain), 0, 3));
  EXPECT_NE(chain, nullptr);

  EXPECT_EQ(Messages(*all), (std::vector<std::u16string>{u"a3", u"b3", u"a2", u"n1"}));
  EXPECT_EQ(Messages(*fetch), (std::vector<std::u16string>{u"a3", u"b3"}));
  EXPECT_EQ(Messages(*onlyA), (std::vector<std::u16string>{u"a3", u"a2"}));
  EXPECT_EQ(Messages(*ofTask), (std::vector<std::u16string>{u"a2"}));
  for (auto *w : {all.get(), fetch.get(), onlyA.get(), ofTask.get()}) {
    EXPECT_EQ(FindEventWatcher(w), w);
    UnregisterEventWatcher(w);
    EXPECT_EQ(FindEventWatcher(w), nullptr);
  }
}

TEST_F(LogEventsTest, AWatcherSignalsItsEventAndPostsOnceUntilItsEventsAreTaken) {
  SetMainThread();
  std::vector<WPARAM> posted;
  HWND wnd = AllocateMessageTarget([&](TWindowMessage &M) {
    // The message carries the watcher's address in WParam, which is compared with w below.
    if (M.Msg == 4000) posted.push_back(M.WParam);
    return 0;
  });
  TPellamEvent signal(false, false);
  auto w = RegisterEventWatcher(nullptr, nullptr, 0, signal.GetHandle(), 4000, wnd, 0);
  PostLogEvent(nullptr, nullptr, 0, nullptr, 18, 0);
  PostLogEvent(nullptr, nullptr, 0, nullptr, 18, 0);
  EXPECT_TRUE(signal.WaitFor(0));
  ProcessMessages();
  // Two events but one message: the second finds the first notification still pending.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], reinterpret_cast<WPARAM>(w.get()));
  EXPECT_EQ(Messages(*w).size(), 2u);
  PostLogEvent(nullptr, nullptr, 0, nullptr, 18, 0);
  ProcessMessages();
  // Two in total: the events were taken in between, so the third event posts a new message.
  EXPECT_EQ(posted.size(), 2u);
  // Unregistering comes first so that no later event is handed to a freed watcher; the window goes
  // last, as the watcher holds its handle.
  UnregisterEventWatcher(w.get());
  w.reset();  // releases the event it still holds
  DeallocateMessageTarget(wnd);
}

}  // namespace
