/*
 * Checks the filter actions from two sides: their text form has to read back to the same text, and
 * running them has to have the right effect. The fixture adds a message store helper to the base
 * test's users and folders. Clock, sounds, printing, reminders and events go through process-wide
 * hooks, which the tests replace with lambdas that supply fixed values or record calls. A typical
 * test fills an action's fields, runs Execute on a message source and compares what a hook or a
 * folder received. Hooks must be emptied again afterwards, since the lambdas often refer to local
 * variables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "filters/engine/msg_source_ops.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "filters/rules/action_texts.h"
#include "filters/rules/making_actions.h"
#include "filters/rules/message_filters.h"
#include "filters/rules/program_actions.h"
#include "filters/rules/tag_actions.h"
#include "filters/rules/viewer_services.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/account_files.h"
#include "model/message_record.h"
#include "model/model_startup.h"
#include "model/msg_actions.h"
#include "platform/utf.h"

namespace {

// The action of the text's key word, read from the text.
std::unique_ptr<TFilterAction> ReadBack(const std::u16string &Text) {
  // A text of one word has no blank; find then gives npos and substr takes the whole text as the
  // key word.
  const std::size_t blank = Text.find(u' ');
  auto a = CreateFilterAction(FilterNameHash(Text.substr(0, blank)));
  if (!a) return nullptr;
  // Text positions count from 1, so this starts at the key word, which the action's reader skips.
  int pos = 1;
  a->SetText(Text, pos);
  return a;
}

// Throws on a wrong class instead of returning null, so the test fails with a message and the
// callers can use the reference directly.
template <class T>
T &As(TFilterAction &A) {
  auto *p = dynamic_cast<T *>(&A);
  if (!p) throw std::runtime_error("wrong action class");
  return *p;
}

// Seconds are not set. TDateTime counts in days, so expected times can be written as sums: adding
// 1 is a day and 90.0 / 1440 is ninety minutes.
TDateTime At(int Y, int Mo, int D, int H, int Mi) {
  TSystemTime st;
  st.wYear = static_cast<std::uint16_t>(Y);
  st.wMonth = static_cast<std::uint16_t>(Mo);
  st.wDay = static_cast<std::uint16_t>(D);
  st.wHour = static_cast<std::uint16_t>(H);
  st.wMinute = static_cast<std::uint16_t>(Mi);
  return SystemTimeToDateTime(st);
}

class FilterActionFamiliesTest : public MsgActionsBaseTest {
protected:
  // The hooks outlive a test while the variables their lambdas capture do not, so a hook left in
  // place would reach dead objects in the next test. The base class is torn down last.
  void TearDown() override {
    GlobalPrintTemplateHook() = nullptr;
    FilterActionClockHook() = nullptr;
    FilterSoundHook() = nullptr;
    ReminderPresetsHook() = nullptr;
    EventListUpdateHook() = nullptr;
    MsgActionsBaseTest::TearDown();
  }
  // Stores a message and returns its index in the folder's base. The check is EXPECT_TRUE because
  // the ASSERT macros need a function returning void. Writing ends before the return, so the
  // caller can open the base itself.
  std::int32_t Store(TMailFolder *F, const std::string &Msg) {
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    TMemoryStream S(Msg);
    const std::int32_t idx = MB.StoreMsgExMemo(&S, "", 0, 0, u"");
    MB.EndWrite();
    return idx;
  }
};

// Later tests rely on these headers: the subject turns up in the exported file and in the
// reminder's description, and the Message-ID in the links of events and reminders.
const std::string kPlain =
    "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: lunch plans\r\n"
    "Message-ID: <m1@example.org>\r\n\r\nsee you\r\n";

// Every action class travels through its text form unchanged, and the
// readers keep what the writer meant.
TEST_F(FilterActionFamiliesTest, EveryActionClassSurvivesItsTextForm) {
  std::u16string global = u"%Subject page";
  // The template is captured by reference, so a new value assigned to it further down is what the
  // hook returns from then on.
  GlobalPrintTemplateHook() = [&global](std::u16string &T) {
    T = global;
    return true;
  };
  // The program's folder, as the path macro gives it.
  std::u16string progDir = ExpandPathMacros(u"%PROGRAMDIR%/x");
  // If the macro stayed unexpanded, the cut below would leave a macro instead of a folder and the
  // path cases would prove nothing.
  ASSERT_NE(progDir, u"%PROGRAMDIR%/x");
  // Cuts the two characters "/x" again, which leaves the folder without a trailing separator.
  progDir.resize(progDir.size() - 2);

  // Make builds the action, and Check looks at the action read back and at the text. The loop
  // below does the comparison common to all cases.
  struct TCase {
    const char *Name;
    std::function<std::unique_ptr<TFilterAction>()> Make;
    std::function<void(TFilterAction &Read, const std::u16string &Text)> Check;
  };
  // For cases where comparing the two texts is enough.
  auto none = [](TFilterAction &, const std::u16string &) {};
  const std::vector<TCase> cases = {
      {"move keeps a folder path with blanks and its options",
       [] {
         auto a = std::make_unique<TFilterMoveAction>();
         a->FFolder = u"Acc\\Lists of Friends";
         a->Options = OptBit(fsvMarkRead) | OptBit(fsvFlag);
         return a;
       },
       [](TFilterAction &R, const std::u16string &Text) {
         EXPECT_EQ(Text.find(u"Lists of"), std::u16string::npos) << "blanks travel escaped";
         EXPECT_EQ(As<TFilterMoveAction>(R).FFolder, u"Acc\\Lists of Friends");
         EXPECT_EQ(As<TFilterMoveAction>(R).Options, OptBit(fsvMarkRead) | OptBit(fsvFlag));
       }},
      {"copy",
       [] {
         auto a = std::make_unique<TFilterCopyAction>();
         a->FFolder = u"Acc\\Archive";
         return a;
       },
       [](TFilterAction &R, const std::u16string &) {
         // The case sets no options, so this expects a copy to create its folder by default.
         EXPECT_EQ(As<TFilterCopyAction>(R).Options, OptBit(fsvAutoFolder));
       }},
      {"formatted copy",
       [] {
         auto a = std::make_unique<TFilterSaveFilteredAction>();
         a->FFolder = u"Acc\\Notes";
         // Blanks, equals signs and quotes inside a template must not split the value or end it
         // early.
         a->TemplateW = u"%Text =quoted= 'x'";
         a->Options = OptBit(fsvNoAttach) | OptBit(fsvPark);
         return a;
       },
       [](TFilterAction &R, const std::u16string &) {
         EXPECT_EQ(As<TFilterSaveFilteredAction>(R).TemplateW, u"%Text =quoted= 'x'");
       }},
      {"export keeps options, file and template",
       [progDir] {
         auto a = std::make_unique<TFilterMakeExportAction>();
         a->FileName = progDir + u"/out box.mbx";
         a->TemplateW = u"%From";
         a->Options = OptBit(feoFmtUnix) | OptBit(feoIncrementExist);
         return a;
       },
       [progDir](TFilterAction &R, const std::u16string &Text) {
         // A file under the program's folder is written with the macro, under a key word of its
         // own, and expanded on reading. The next check therefore expects the full path again.
         EXPECT_NE(Text.find(u" filenamerelative %PROGRAMDIR%"), std::u16string::npos) << Utf16ToUtf8(Text);
         EXPECT_EQ(As<TFilterMakeExportAction>(R).FileName, progDir + u"/out box.mbx");
       }},
      {"forward keeps its options and recipient, and its delivery is not written by itself",
       [] {
         auto a = std::make_unique<TFilterMakeForwardAction>();
         a->Rcpt = u"Carl <carl@example.org>";
         a->TemplateW = u"FYI";
         // The bits are given in a different order from the words; only the set matters.
         a->FwdOptions = OptBit(ffoMIME) | OptBit(ffoKludges);
         return a;
       },
       [](TFilterAction &R, const std::u16string &) {
         EXPECT_EQ(As<TFilterMakeForwardAction>(R).FwdOptions, OptBit(ffoMIME) | OptBit(ffoKludges));
         EXPECT_EQ(As<TFilterMakeForwardAction>(R).Rcpt, u"Carl <carl@example.org>");
       }},
      {"new message", [] {
         auto a = std::make_unique<TFilterMakeNewAction>();
         a->Rcpt = u"x@example.org";
         a->TemplateW = u"Hello";
         return a;
       }, none},
      {"reply", [] {
         auto a = std::make_unique<TFilterMakeReplyAction>();
         a->TemplateW = u"Thanks, %FromName";
         return a;
       }, none},
      {"confirmation", [] {
         auto a = std::make_unique<TFilterMakeRCRAction>();
         a->TemplateW = u"Read";
         return a;
       }, none},
      {"redirect", [] {
         auto a = std::make_unique<TFilterMakeRedirectAction>();
         a->Rcpt = u"y@example.org";
         a->FwdOptions = OptBit(ffoNoAttach);
         return a;
       }, none},
      {"wireless", [] {
         auto a = std::make_unique<TFilterSendWirelessAction>();
         a->Rcpt = u"pager@example.org";
         a->TemplateW = u"%Subject";
         return a;
       }, none},
      {"print with the global template keeps no own template",
       [] {
         auto a = std::make_unique<TFilterPrintAction>();
         a->SetTemplateW(u"%Subject page");
         return a;
       },
       [](TFilterAction &R, const std::u16string &Text) {
         // The blank inside the template is written as a backslash and its hexadecimal code 20, so
         // the template stays one word.
         EXPECT_EQ(Text, u"Print %Subject\\20page");
         // The template equals the global one, so the action read back stays tied to the global
         // template instead of holding a copy.
         EXPECT_EQ(As<TFilterPrintAction>(R).OwnTemplateW(), u"");
       }},
      {"print with an own template",
       [] {
         auto a = std::make_unique<TFilterPrintAction>();
         // This text differs from the global template and has to be kept as the action's own.
         a->SetTemplateW(u"short");
         return a;
       },
       [](TFilterAction &R, const std::u16string &) { EXPECT_EQ(As<TFilterPrintAction>(R).OwnTemplateW(), u"short"); }},
      {"add to the address book",
       [] {
         auto a = std::make_unique<TFilterAddToBookAction>();
         a->Fields = OptBit(mfmfFrom) | OptBit(mfmfReplyTo) | OptBit(mfmfBCC);
         a->NeedMsgBodyAddrs = true;
         a->TemplateW = u"%Text";
         a->Groups = u"Friends+Work";
         return a;
       },
       [](TFilterAction &R, const std::u16string &) {
         EXPECT_EQ(As<TFilterAddToBookAction>(R).Groups, u"Friends+Work");
         EXPECT_TRUE(As<TFilterAddToBookAction>(R).NeedMsgBodyAddrs);
       }},
      {"delete from the address book",
       [] {
         auto a = std::make_unique<TFilterDelFromBookAction>();
         a->Fields = OptBit(mfmfTO) | OptBit(mfmfCC);
         a->Complete = true;
         a->DelGroupComplete = true;
         return a;
       },
       [](TFilterAction &R, const std::u16string &) {
         EXPECT_TRUE(As<TFilterDelFromBookAction>(R).Complete);
         EXPECT_TRUE(As<TFilterDelFromBookAction>(R).DelGroupComplete);
       }},
      {"run a program",
       [] {
         auto a = std::make_unique<TFilterRunExternalAction>();
         // Quotes, a percent sign and blanks all have to come back exactly, as they are part of
         // the command.
         a->CmdLine = u"/usr/bin/prog \"%1\" -x";
         a->Folder = u"Acc\\Results";
         a->Options = OptBit(feoWait) | OptBit(feoImportResult) | OptBit(feoStdIn);
         return a;
       },
       [](TFilterAction &R, const std::u16string &) {
         EXPECT_EQ(As<TFilterRunExternalAction>(R).CmdLine, u"/usr/bin/prog \"%1\" -x");
       }},
      {"extract under the program's folder is written as a macro path",
       [progDir] {
         auto a = std::make_unique<TFilterExtractFilesAction>();
         a->DirW = progDir + u"/attachments";
         a->AltDirW = u"/tmp/other place";
         // The last mode, and below it the highest DirMode, so a reader that falls back to a low
         // default is noticed.
         a->Mode = eemAppend;
         a->DirMode = 2;
         a->Mask = u"*.pdf;*.doc";
         return a;
       },
       [progDir](TFilterAction &R, const std::u16string &Text) {
         EXPECT_NE(Text.find(u" dirRelative %PROGRAMDIR%/attachments"), std::u16string::npos) << Utf16ToUtf8(Text);
         EXPECT_EQ(As<TFilterExtractFilesAction>(R).DirW, progDir + u"/attachments");
         EXPECT_EQ(As<TFilterExtractFilesAction>(R).Mode, eemAppend);
         EXPECT_EQ(As<TFilterExtractFilesAction>(R).DirMode, 2);
       }},
      {"plug-in with a settings block",
       [] {
         auto a = std::make_unique<TFilterRunPluginAction>();
         a->Name = u"Spam Check";
         // The block mixes a zero, values above 0x7F and letters, so it survives only if the text
         // form can carry arbitrary bytes.
         a->Data = {0, 1, 2, 0xFF, 0x80, 'a', 'b'};
         return a;
       },
       [](TFilterAction &R, const std::u16string &) {
         EXPECT_EQ(As<TFilterRunPluginAction>(R).Data, (std::vector<std::uint8_t>{0, 1, 2, 0xFF, 0x80, 'a', 'b'}));
       }},
      {"sound with a time interval",
       [] {
         auto a = std::make_unique<TFilterSoundAction>();
         a->Sound = u"/tmp/ding.wav";
         a->Options = OptBit(fpoTime) | OptBit(fpoBeep);
         a->Time.Assign(9, 5, 17, 30);
         return a;
       },
       [](TFilterAction &R, const std::u16string &Text) {
         // Hours and minutes are written with two digits: 9 and 5 become 09:05.
         EXPECT_NE(Text.find(u" Time 09:05-17:30"), std::u16string::npos) << Utf16ToUtf8(Text);
         EXPECT_EQ(As<TFilterSoundAction>(R).Time.EH, 17);
       }},
      {"decrypt into another folder",
       [] {
         auto a = std::make_unique<TFilterDecryptAction>();
         a->SkipNoSign = a->StoreDecrypted = a->StoreAutoCreate = a->MoveNonDecrypted = true;
         a->StoreMode = 2;
         a->StoreFolderName = u"Acc\\Open Mail";
         a->ND_FolderName = u"Acc\\Sealed";
         return a;
       },
       [](TFilterAction &R, const std::u16string &) {
         EXPECT_EQ(As<TFilterDecryptAction>(R).StoreMode, 2);
         EXPECT_EQ(As<TFilterDecryptAction>(R).StoreFolderName, u"Acc\\Open Mail");
       }},
      {"decrypt in place", [] {
         auto a = std::make_unique<TFilterDecryptAction>();
         a->StoreMode = 0;
         // Other flags than in the case before, so a key word read into the wrong field shows up
         // in one of the two.
         a->AllNonDecrypted = a->ND_FolderAutoCreate = a->SetNonDecryptedUserParam = true;
         return a;
       }, none},
      {"signature export",
       [] {
         auto a = std::make_unique<TFilterExportSignatureAction>();
         a->FileName = u"/tmp/sig nature.p7s";
         a->FileFormat = 2;
         return a;
       },
       [](TFilterAction &R, const std::u16string &) { EXPECT_EQ(As<TFilterExportSignatureAction>(R).FileFormat, 2); }},
      {"set tags", [] {
         auto a = std::make_unique<TFilterSetTagsAction>();
         a->Tags = u"work, urgent";
         return a;
       }, none},
      {"add tags", [] {
         auto a = std::make_unique<TFilterAddTagsAction>();
         a->Tags = u"later";
         return a;
       }, none},
      {"clear tags", [] {
         auto a = std::make_unique<TFilterClearTagsAction>();
         a->Tags = u"old";
         return a;
       }, none},
      {"clear all tags", [] { return std::make_unique<TFilterClearAllTagsAction>(); }, none},
      {"memo", [] {
         auto a = std::make_unique<TFilterSetMemoAction>();
         a->TemplateW = u"seen %Date";
         return a;
       }, none},
      {"user parameter", [] {
         auto a = std::make_unique<TFilterSetUserParamAction>();
         a->ParamName = u"state";
         // The value contains the blanks and the equals sign that might be taken for syntax.
         a->ParamValue = u"a = b";
         return a;
       },
       [](TFilterAction &R, const std::u16string &) {
         EXPECT_EQ(As<TFilterSetUserParamAction>(R).ParamValue, u"a = b");
       }},
      {"reminder",
       [] {
         auto a = std::make_unique<TFilterRemindLaterAction>();
         a->ReminderID = 3;
         // An explicit zero has to be written as well; if it were dropped, the at() in the check
         // would throw for the missing key.
         a->Act.Values[506] = 0;
         return a;
       },
       [](TFilterAction &R, const std::u16string &) {
         EXPECT_EQ(As<TFilterRemindLaterAction>(R).ReminderID, 3);
         EXPECT_EQ(As<TFilterRemindLaterAction>(R).Act.Values.at(506), 0);
       }},
      {"scheduler event",
       [] {
         auto a = std::make_unique<TFilterCreateEventAction>();
         a->Event.Name = u"Call %FromName";
         a->Event.Description = u"About: %Subject";
         a->Event.StartIn = 2;
         a->Event.StartInType = 5;
         // An entry of the event's value map, with a blank that needs escaping.
         a->Event.Values[66] = u"x y";
         return a;
       },
       [](TFilterAction &R, const std::u16string &) {
         EXPECT_EQ(As<TFilterCreateEventAction>(R).Event.Name, u"Call %FromName");
         EXPECT_EQ(As<TFilterCreateEventAction>(R).Event.StartInType, 5);
       }},
  };
  for (const TCase &c : cases) {
    // Names the failing case in the output, as all cases share the same check lines.
    SCOPED_TRACE(c.Name);
    auto a = c.Make();
    const std::u16string text = a->GetText();
    auto read = ReadBack(text);
    ASSERT_NE(read, nullptr) << Utf16ToUtf8(text);
    // Compares the characters, not the pointers. The class is checked apart from the text because
    // As also accepts derived classes.
    EXPECT_STREQ(read->ClassName(), a->ClassName());
    // Writing what was read must give the same text, so a field lost on reading is noticed even in
    // cases without a check of their own.
    EXPECT_EQ(read->GetText(), text);
    // The line form of a filter gives the reader what follows the key word.
    const std::size_t blank = text.find(u' ');
    // A text made of the key word alone has no rest to read.
    if (blank != std::u16string::npos) {
      auto fromRest = CreateFilterAction(a->ID());
      int pos = 1;
      // The reader drops the key word only if it is there, so "%Subject\20page" must give the same
      // action as the text beginning with "Print".
      fromRest->SetText(text.substr(blank + 1), pos);
      EXPECT_EQ(fromRest->GetText(), text);
    }
    c.Check(*read, text);
  }

  // A later change of the global print template reaches the action.
  auto print = ReadBack(u"Print %Subject\\20page");
  global = u"new global";
  EXPECT_EQ(As<TFilterPrintAction>(*print).TemplateW(), u"new global");
}

TEST_F(FilterActionFamiliesTest, ReadersTakeTheLaterWordAndIgnoreTheDeliveryWords) {
  // Both file key words are present, and the later one replaces the earlier value, with its macro
  // expanded.
  auto exp = ReadBack(u"ExportMessage FmtText filename /old/place.txt filenamerelative %PROGRAMDIR%/new.txt");
  EXPECT_EQ(As<TFilterMakeExportAction>(*exp).FileName, ExpandPathMacros(u"%PROGRAMDIR%/new.txt"));
  EXPECT_EQ(As<TFilterMakeExportAction>(*exp).Options, OptBit(feoFmtText));

  // "send" is a delivery word. It must neither become an option nor disturb the address after it,
  // and the delivery stays at its default.
  auto fwd = ReadBack(u"Forward MIME send address bob@example.org");
  auto &f = As<TFilterMakeForwardAction>(*fwd);
  EXPECT_EQ(f.FwdOptions, OptBit(ffoMIME));
  EXPECT_EQ(f.Rcpt, u"bob@example.org");
  EXPECT_EQ(f.DeliveryType(), fsoDefault);

  // The filter's flags set the delivery of its actions.
  TFilterActionList list;
  int pos = 1;
  // The second line is a flag of the filter and not an action, so the list counts one. The flag is
  // passed on to the action, which then writes the queue word itself.
  list.SetText(u"Forward MIME send address bob@example.org\r\nIsSendQueue\r\n", pos);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetAction(0)->DeliveryType(), fsoQueue);
  EXPECT_NE(list.GetAction(0)->GetText().find(u" queue"), std::u16string::npos);

  // The words may come in any order; each sets its own bit.
  auto book = ReadBack(u"AddToAddressBook ReplyTo CC");
  EXPECT_EQ(As<TFilterAddToBookAction>(*book).Fields, OptBit(mfmfReplyTo) | OptBit(mfmfCC));

  // The format is not a number, so the reader falls back to 1.
  auto sig = ReadBack(u"ExportSignature file /tmp/a.p7s format x");
  EXPECT_EQ(As<TFilterExportSignatureAction>(*sig).FileFormat, 1);

  // With only a start time the interval runs to the end of the day, written as 24:00.
  auto sound = ReadBack(u"PlaySound Time 22:00");
  EXPECT_EQ(As<TFilterSoundAction>(*sound).Time.Text(), "22:00-24:00");
}

TEST_F(FilterActionFamiliesTest, NewActionsTakeTheTemplatesOfTheirAccount) {
  TUser *root = NewUser(u"root");
  root->XList = std::make_unique<std::vector<TObject *>>();  // marks the account of common filters
  TUser *acc = NewUser(u"Acc");
  AccountFiles(*acc).Settings().SetReplyTemplateW(u"own reply");
  AccountFiles(*acc).Settings().SetFwdTemplateW(u"own forward");
  // BuiltIn is the number of the message text used for the common account, Own the template
  // expected from the user's account.
  struct TCase {
    std::unique_ptr<TFilterMakeNewAction> A;
    int BuiltIn;
    std::u16string Own;
  };
  std::vector<TCase> cases;
  cases.push_back({std::make_unique<TFilterMakeReplyAction>(), 1053, u"own reply"});
  cases.push_back({std::make_unique<TFilterMakeForwardAction>(), 1054, u"own forward"});
  // No confirmation template was set above, so the expected text is whatever the account's
  // settings give. The next case does the same for new messages.
  cases.push_back({std::make_unique<TFilterMakeRCRAction>(), 1052, AccountFiles(*acc).Settings().GetConfirmTemplateW()});
  cases.push_back({std::make_unique<TFilterMakeNewAction>(), 1051, AccountFiles(*acc).Settings().GetTemplateW()});
  for (auto &c : cases) {
    SCOPED_TRACE(c.A->ClassName());
    // The same action goes through three accounts in turn, so each SetUser has to replace the
    // template the one before it loaded, and no account empties it.
    c.A->SetUser(root);
    EXPECT_EQ(c.A->TemplateW, GetLngString(c.BuiltIn));
    c.A->SetUser(acc);
    EXPECT_EQ(c.A->TemplateW, c.Own);
    c.A->SetUser(nullptr);
    EXPECT_EQ(c.A->TemplateW, u"");
  }
  root->XList.reset();
}

TEST_F(FilterActionFamiliesTest, SoundsFollowTheTimeAndTheStrongestKind) {
  std::vector<TFilterSoundKind> played;
  // Records the kind of each sound instead of playing it; the file name is ignored.
  FilterSoundHook() = [&played](TFilterSoundKind K, const std::u16string &) { played.push_back(K); };
  struct TCase {
    TMsgFilterPlayOptions Options;
    int Hour;
    std::vector<TFilterSoundKind> Expected;
  };
  // The interval set below is 9:00 to 17:00. With fpoTime, 18 o'clock is outside and silent, while
  // 12 is inside and gives the plain tone, as no kind bit is set. Without fpoTime the hour does
  // not matter, as the cases at 18 and 3 show. Of several kinds a warning beats a question, and a
  // question beats the default.
  const std::vector<TCase> cases = {
      {static_cast<TMsgFilterPlayOptions>(OptBit(fpoSystemSound) | OptBit(fpoTime)), 18, {}},
      {static_cast<TMsgFilterPlayOptions>(OptBit(fpoSystemSound) | OptBit(fpoTime)), 12, {fskTone}},
      {static_cast<TMsgFilterPlayOptions>(OptBit(fpoSystemSound) | OptBit(fpoWarning) | OptBit(fpoQuestion)), 18,
       {fskWarning}},
      {static_cast<TMsgFilterPlayOptions>(OptBit(fpoSystemSound) | OptBit(fpoQuestion) | OptBit(fpoDefault)), 18,
       {fskQuestion}},
      {static_cast<TMsgFilterPlayOptions>(OptBit(fpoSystemSound) | OptBit(fpoAsterisk)), 3, {fskInformation}},
      // A sound file that does not exist plays nothing.
      {0, 12, {}},
  };
  for (const TCase &c : cases) {
    played.clear();
    // The clock follows the current case, so the result does not depend on the time of the test
    // run.
    FilterActionClockHook() = [&c] { return At(2027, 6, 1, c.Hour, 0); };
    TFilterSoundAction a;
    a.Options = c.Options;
    a.Time.Assign(9, 0, 17, 0);
    a.Sound = Utf8ToUtf16(fDir + "missing.wav");
    TFilterActionExecuteResult res;
    TMemContentMsgSource src;
    a.Execute(&src, res);
    EXPECT_EQ(played, c.Expected) << "options " << int(c.Options) << " at " << c.Hour;
  }
}

// Folders of a kind without tag actions.
class TDiskFolder : public TMailFolder {
public:
  std::int32_t FolderClassID() const override { return fcidDisk; }
};

TEST_F(FilterActionFamiliesTest, ActionsOnARealBase) {
  TUser *acc = NewUser(u"Acc");
  TMailFolder *inbox = NewTreeFolder(acc, u"Inbox");
  TMailFolder *sealed = NewTreeFolder(acc, u"Sealed");
  TMailFolder *kept = NewTreeFolder(acc, u"Kept");
  // Builds a source over a stored message whose folder lookup knows two names and gives null for
  // any other. The lookup captures local variables by reference, so a source must not outlive this
  // test.
  auto source = [&](TMailFolder *F, std::int32_t Idx) {
    auto b = std::make_unique<TBaseMsgSource>();
    b->SetData(F, Idx);
    b->FindFolder = [&](const std::u16string &Text) -> TMailFolder * {
      return Text == u"Sealed" ? sealed : Text == u"Kept" ? kept : nullptr;
    };
    return b;
  };

  // Decrypting a plain message: without AllNonDecrypted it stays and the
  // next actions run; with it the message moves away and they do not.
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "AllNonDecrypted" : "encrypted only");
    const std::int32_t idx = Store(inbox, kPlain);
    auto b = source(inbox, idx);
    TFilterDecryptAction d;
    d.AllNonDecrypted = all;
    d.MoveNonDecrypted = true;
    d.ND_FolderName = u"Sealed";
    TFilterActionExecuteResult res;
    EXPECT_NO_THROW(d.Execute(b.get(), res));
    EXPECT_EQ(res.SkipSubsequentActions, all);
    EXPECT_EQ(Payloads(sealed).size(), all ? 1u : 0u);
  }

  // Copy leaves the message where it is, move takes it away.
  {
    // The inbox still holds the message left by the loop above, so the checks compare with this
    // count and not with fixed numbers.
    const std::size_t before = Payloads(inbox).size();
    const std::int32_t idx = Store(inbox, kPlain);
    TFilterCopyAction copy;
    copy.FFolder = u"Kept";
    TFilterActionExecuteResult res;
    // The temporary source lives until the end of the full expression, thus for the whole Execute
    // call.
    copy.Execute(source(inbox, idx).get(), res);
    EXPECT_EQ(Payloads(kept).size(), 1u);
    EXPECT_EQ(Payloads(inbox).size(), before + 1);
    TFilterMoveAction move;
    move.FFolder = u"Kept";
    // The copy left the message under the same index, so it can be moved now. Kept then holds two,
    // and the inbox is back at its earlier count.
    move.Execute(source(inbox, idx).get(), res);
    EXPECT_EQ(Payloads(kept).size(), 2u);
    EXPECT_EQ(Payloads(inbox).size(), before);
  }

  // Tags reach the record through the folder's tag action; a folder
  // without one is left alone.
  {
    const std::int32_t idx = Store(inbox, kPlain);
    TFilterSetTagsAction tags;
    tags.Tags = u"work";
    TFilterActionExecuteResult res;
    tags.Execute(source(inbox, idx).get(), res);
    // The tags are read through a newly opened base, so the check sees what was stored and not
    // just what the action held in memory.
    TUnixMsgBase MB(inbox);
    ASSERT_TRUE(MB.BeginRead());
    TMailMessagePtr m(MB.GetMsgHeader(idx));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->TagsW(), u"work");
    // Lets go of the message before the base it came from ends reading.
    m = TMailMessagePtr();
    MB.EndRead();

    // This source is in memory and names a folder whose kind has no tag action. The action has to
    // pass over it without an exception, and nothing else is expected.
    TDiskFolder disk;
    disk.User = acc;
    TMemContentMsgSource mem;
    mem.SetData(kPlain);
    mem.SourceFolder = &disk;
    EXPECT_NO_THROW(tags.Execute(&mem, res));
  }
}

TEST_F(FilterActionFamiliesTest, PrintAndExportReachTheViewerAndTheFile) {
  TUser *acc = NewUser(u"Acc");
  TMailFolder *inbox = NewTreeFolder(acc, u"Inbox");
  const std::int32_t idx = Store(inbox, kPlain);
  std::vector<std::u16string> printed;
  FilterPrintHook() = [&printed](const TWMMsgPrint &R) { printed.push_back(R.Template); };
  GlobalPrintTemplateHook() = [](std::u16string &T) {
    T = u"global";
    return true;
  };
  // With an empty own template the global one is printed, otherwise the action's own, which gives
  // the two entries expected below.
  for (const char16_t *own : {u"", u"mine"}) {
    TBaseMsgSource b;
    b.SetData(inbox, idx);
    TFilterPrintAction p;
    p.SetTemplateW(own);
    TFilterActionExecuteResult res;
    p.Execute(&b, res);
  }
  EXPECT_EQ(printed, (std::vector<std::u16string>{u"global", u"mine"}));
  // TearDown does not empty this hook, so the test does it before the vector it refers to goes
  // away.
  FilterPrintHook() = nullptr;

  TFilterMakeExportAction e;
  e.FileName = Utf8ToUtf16(fDir + "exported.eml");
  e.Options = OptBit(feoFmtRFC822);
  TBaseMsgSource b;
  b.SetData(inbox, idx);
  TFilterActionExecuteResult res;
  e.Execute(&b, res);
  // Opened in binary mode so that line ends are not translated. If the file was not written, the
  // text stays empty and the check below fails.
  std::ifstream f(fDir + "exported.eml", std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(written.find("Subject: lunch plans"), std::string::npos) << written;
}

// Records the parameters the actions set.
class TParamSource : public TMemContentMsgSource {
public:
  void SetParam(const std::u16string &Name, const std::u16string &Value) override {
    Set.push_back(Name + u"=" + Value);
  }
  std::vector<std::u16string> Set;
};

TEST_F(FilterActionFamiliesTest, UserParametersNeedAName) {
  struct TCase {
    std::u16string Name, Value;
    std::vector<std::u16string> Expected;
  };
  // Without a name nothing is set, while an empty value still counts and is passed on as "state=".
  const std::vector<TCase> cases = {{u"", u"x", {}}, {u"state", u"", {u"state="}}, {u"state", u"done", {u"state=done"}}};
  for (const TCase &c : cases) {
    TParamSource src;
    src.SetData(kPlain);
    TFilterSetUserParamAction a;
    a.ParamName = c.Name;
    a.ParamValue = c.Value;
    TFilterActionExecuteResult res;
    a.Execute(&src, res);
    EXPECT_EQ(src.Set, c.Expected);
  }
}

TEST_F(FilterActionFamiliesTest, SchedulerEventsStartWhereTheirTemplateSays) {
  std::vector<filters::TTimeTemplate> stored;
  EventListUpdateHook() = [&stored](const filters::TTimeTemplate &E) { stored.push_back(E); };
  const TDateTime now = At(2027, 3, 10, 14, 20);
  FilterActionClockHook() = [now] { return now; };
  struct TCase {
    int StartIn, Type;
    bool AtEnabled;
    TDateTime Expected;
  };
  // Two of unit 5 are 62 days, so that unit counts as 31 days, and unit 6 as 365. One of unit 3 is
  // a day: with the time of day enabled the start moves to 08:30 on March 11, without it the clock
  // time of 14:20 is kept.
  const std::vector<TCase> cases = {
      {2, 5, false, now + 62},
      {1, 3, true, At(2027, 3, 11, 8, 30)},
      {1, 3, false, now + 1},
      {90, 1, true, now + 90.0 / 1440},  // a time of day only counts for days and longer
      {1, 6, false, now + 365},
  };
  for (const TCase &c : cases) {
    stored.clear();
    TFilterCreateEventAction a;
    a.Event.StartIn = c.StartIn;
    a.Event.StartInType = c.Type;
    a.Event.StartAtEnabled = c.AtEnabled;
    // Half past eight as a fraction of a day.
    a.Event.StartAt = 8.5 / 24;
    TMemContentMsgSource src;
    src.SetData(kPlain);
    TFilterActionExecuteResult res;
    a.Execute(&src, res);
    ASSERT_EQ(stored.size(), 1u);
    // The tolerance is in days, about a tenth of a second, and covers rounding in the sums.
    EXPECT_NEAR(stored[0].Start, c.Expected, 1e-6) << c.StartIn << " of unit " << c.Type;
    // The start has been worked out, so the stored event no longer asks for it to be computed from
    // the template.
    EXPECT_FALSE(stored[0].DynamicStart);
    EXPECT_EQ(stored[0].LinkDocs, u"msgid:m1@example.org");
  }
}

TEST_F(FilterActionFamiliesTest, RemindersOfAMonthKeepToTheCalendar) {
  std::vector<filters::TTimeTemplate> stored;
  EventListUpdateHook() = [&stored](const filters::TTimeTemplate &E) { stored.push_back(E); };
  // The position in this list is the ReminderID: 0 is one day and 1 is one month.
  ReminderPresetsHook() = [] {
    TReminderPreset day, month;
    day.Amount = 1;
    day.AmountUnit = 2;
    month.Amount = 1;
    month.AmountUnit = 4;
    return std::vector<TReminderPreset>{day, month};
  };
  struct TCase {
    int Preset;
    TDateTime Now, Expected;
  };
  // A month after January 31 is cut to the last day of February, the 28th in 2027 and the 29th in
  // the leap year 2028. December 15 runs over into the next year, and the time of day is kept
  // throughout.
  const std::vector<TCase> cases = {
      {1, At(2027, 1, 31, 9, 15), At(2027, 2, 28, 9, 15)},
      {1, At(2028, 1, 31, 9, 15), At(2028, 2, 29, 9, 15)},
      {1, At(2027, 12, 15, 23, 0), At(2028, 1, 15, 23, 0)},
      {0, At(2027, 1, 31, 9, 15), At(2027, 2, 1, 9, 15)},
      {7, At(2027, 1, 31, 9, 15), At(2027, 2, 1, 9, 15)},  // no such preset: one day
  };
  for (const TCase &c : cases) {
    stored.clear();
    // The reference stays valid for this pass of the loop, and the next pass installs a new clock
    // before it runs the action.
    FilterActionClockHook() = [&c] { return c.Now; };
    TFilterRemindLaterAction a;
    a.ReminderID = c.Preset;
    TMemContentMsgSource src;
    src.SetData(kPlain);
    TFilterActionExecuteResult res;
    a.Execute(&src, res);
    // ASSERT ends the test here, as the lines below read the first element and would have nothing
    // to read in an empty vector.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NEAR(stored[0].Start, c.Expected, 1e-6) << "preset " << c.Preset;
    // The reminder carries the link to its message as a value, with the angle brackets of the
    // Message-ID removed.
    EXPECT_EQ(stored[0].Values.at(66), u"msgid:m1@example.org");
    EXPECT_TRUE(stored[0].Notification);
    ASSERT_EQ(stored[0].Actions.size(), 1u);
    EXPECT_NE(stored[0].Description.find(u"\"lunch plans\""), std::u16string::npos);
  }
}

}  // namespace
