/*
 * Drives a quick reply pane through a fake editor and fake controls, then checks what it displays,
 * what it hands over as a reply and how long it holds a message. The fixture wires two callbacks:
 * one feeds the pane the current message and selection when it asks, the other records replies. A
 * test loads messages, moves the focus in, assigns the typed text directly, calls a pane command
 * and reads the fakes back. The remembered choice, the spelling hook, the viewer and editor
 * settings and the user list are process-wide, so they are reset, or saved and put back, around
 * their use.
 */
#include "viewer/frame/quick_reply.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/config_items_test_support.h"
#include "config/editor_sections.h"
#include "config/pref_viewer_pages.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/model_startup.h"
#include "model/template_stores.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "platform/utf.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

// Keeps loaded HTML and typed text apart, so a hint or quote put in by LoadHtml does not count as
// something the user wrote.
class TFakeEditor : public TQReplyEditor {
public:
  void LoadHtml(const std::string &H) override {
    Html = H;
    // A newly loaded page starts untouched. Tests therefore assign Typed after FocusEntered,
    // because the load during that call would wipe it.
    Typed.clear();
  }
  // Any text in Typed counts as a change, so assigning Typed is enough to simulate typing.
  bool CanUndo() override { return !Typed.empty(); }
  std::u16string PlainText() override { return Typed; }
  void SetSpellLanguages(const std::u16string &L) override { Languages = L; }
  void SetAutoSpell(bool On) override { AutoSpell = On; }
  // The typed text's last word is the word before the caret.
  std::u16string CurrentWord() override {
    // In "Got it. thx" the last space is at index 7, so the word is "thx" from index 8. Text
    // without a space is one word, and text ending in a space gives an empty one.
    const std::size_t At = Typed.find_last_of(u' ');
    return At == std::u16string::npos ? Typed : Typed.substr(At + 1);
  }
  // Cuts the word's length off the end: "Got it. thx" becomes "Got it. " with its space kept, so
  // an inserted template follows on directly.
  void DeleteCurrentWord() override { Typed.resize(Typed.size() - CurrentWord().size()); }
  void InsertQuickTemplate(const std::u16string &T, bool Sig, bool Clean) override {
    Typed += T;
    Inserted.push_back({T, Sig || Clean});
  }
  std::string Html;
  // The starting value "unset" tells an editor that was not given any languages from one that was
  // given an empty list.
  std::u16string Typed, Languages = u"unset";
  bool AutoSpell = false;
  std::vector<std::pair<std::u16string, bool>> Inserted;
};

// Records what the pane sets and answers its questions from fields that a test fills in
// beforehand, so no dialog, timer or window is needed.
class TFakeControls : public TQReplyControls {
public:
  TQReplyEditor &Editor() override { return E; }
  void SetSendEnabled(bool V) override { SendEnabled = V; }
  void SetTargets(const std::vector<std::u16string> &C, int Chosen) override {
    Lines = C;
    Choice = Chosen;
  }
  int ChosenTarget() override { return Choice; }
  // Follows Choice into Lines. A Choice of -1 or one past the end gives an empty text, which is
  // how a test produces a blank target.
  std::u16string TargetText() override { return Choice >= 0 && Choice < int(Lines.size()) ? Lines[Choice] : u""; }
  bool SendOrListFocused() override { return ButtonFocused; }
  void WarningBox(const std::u16string &T) override { Warnings.push_back(T); }
  // C arrives holding the preselected answer and leaves holding the chosen one. The incoming value
  // is recorded before it is overwritten, and a false result means the dialog was cancelled.
  bool AskPendingAnswer(int &C) override {
    Preselected.push_back(C);
    C = Answer;
    return !CancelDialog;
  }
  void StartExitTimer() override { TimerRunning = true; }
  void StopExitTimer() override { TimerRunning = false; }
  // Offered is filled only when this runs, so an empty Offered proves that the dialog was not
  // opened. A null Pick acts as Cancel.
  TQTemplate *SelectQuickTemplate(const std::vector<TQTemplate *> &L, const std::u16string &W) override {
    Offered = L;
    Filter = W;
    return Pick;
  }

  TFakeEditor E;
  std::vector<TQTemplate *> Offered;
  std::u16string Filter;
  TQTemplate *Pick = nullptr;
  // SendEnabled starts as true so that finding it false shows that the pane switched it off.
  bool SendEnabled = true, ButtonFocused = false, TimerRunning = false, CancelDialog = false;
  std::vector<std::u16string> Lines, Warnings;
  int Choice = -1, Answer = 0;
  std::vector<int> Preselected;
};

// The arguments of one call to the reply callback. Msg is a bare pointer for comparing identity;
// the fixture's Held list keeps the message alive.
struct TReply {
  TMsgContent *Msg;
  std::u16string Body, To;
  int Action;
  bool All;
};

// Owns the messages, their streams and the pane for one test. Messages are use-counted: Load takes
// one use for the fixture and TearDown gives it back.
class QuickReply : public ConfigItemsTest {
protected:
  void SetUp() override {
    ConfigItemsTest::SetUp();
    // This static outlives the pane, so without the reset an answer given in one test would be
    // preselected in the next.
    TQuickReplyPane::RememberedChoice = 0;
    // The spelling languages and checking come from the editor's settings;
    // no spell-check centre is made here.
    fSavedInit = TQuickReplyPane::InitSpelling();
    TQuickReplyPane::InitSpelling() = nullptr;
    // Shown and Selection are read when the pane asks, not when the callback is set, so a test
    // assigns them before moving the focus in.
    Pane.OnNeedMailInfo = [this](TMsgContent *&C, std::u16string &S) {
      C = Shown;
      S = Selection;
    };
    Pane.ReplyMessagesWithStr = [this](TMsgContent *C, const std::u16string &B, const std::u16string &T, int A,
                                       bool All) { Replies.push_back({C, B, T, A, All}); };
  }
  void TearDown() override {
    // A live pane holds a use of its message. Clearing it first lets the pane give that use back
    // before the fixture drops its own.
    Pane.Clear(false);
    for (TMsgContent *C : Held) C->DecUse();
    TQuickReplyPane::InitSpelling() = fSavedInit;
    ConfigItemsTest::TearDown();
  }
  std::function<void()> fSavedInit;
  // Headers must be empty or end with a line break, since the Subject line is appended straight
  // after it. The message and its stream are taken out of the temporary parser object so that both
  // outlive this call.
  TMsgContent *Load(const std::string &Headers) {
    TParsedMessage M(Headers + "Subject: s\r\nContent-Type: text/plain\r\n\r\nbody\r\n");
    Streams.push_back(std::move(M.fStream));
    TMsgContent *C = M.Msg.release();
    C->IncUse();
    Held.push_back(C);
    return C;
  }
  // Flattens GetTo's container into pairs for comparison: the row count is in field 120, row k has
  // its text in 11000 + k and its kind in 12000 + k. The second row is thus read from 11001 and
  // 12001.
  std::vector<std::pair<std::u16string, int>> Targets(TMsgContent *C) {
    TDataContainer T;
    TQuickReplyPane::GetTo(*C, T);
    std::vector<std::pair<std::u16string, int>> R;
    for (int k = 0; k < T.GetInt(120); ++k) R.push_back({T.GetWStr(11000 + k), T.GetInt(12000 + k)});
    return R;
  }

  TFakeControls Controls;
  // The pane is built on a reference to Controls, so Controls has to stay declared before it.
  TQuickReplyPane Pane{Controls};
  TMsgContent *Shown = nullptr;
  std::u16string Selection;
  std::vector<TReply> Replies;
  std::vector<std::unique_ptr<TMemoryStream>> Streams;
  std::vector<TMsgContent *> Held;
};

using TTargets = std::vector<std::pair<std::u16string, int>>;

// Row order matters as much as the text. With a nameless Reply-To the list has three rows, and the
// everybody row runs From, Reply-To, To. With only From there are two rows with equal text and
// different kinds, and no sender row follows.
TEST_F(QuickReply, TargetsOfFromReplyToAndEverybody) {
  // A nameless Reply-To with a named From: From's name with the Reply-To address, then the sender.
  EXPECT_EQ(Targets(Load("From: Ann Smith <ann@example.com>\r\nReply-To: list@example.com\r\nTo: bob@example.com\r\n")),
            (TTargets{{u"Ann Smith <list@example.com>", kQrTargetReply},
                      {u"Ann Smith <ann@example.com>, list@example.com, bob@example.com", kQrTargetAll},
                      {u"Ann Smith <ann@example.com>", kQrTargetSender}}));
  // A named Reply-To is taken as written.
  EXPECT_EQ(Targets(Load("From: Ann <ann@example.com>\r\nReply-To: The List <list@example.com>\r\n"))[0],
            (std::pair<std::u16string, int>{u"The List <list@example.com>", kQrTargetSender}));
  // Only From.
  EXPECT_EQ(Targets(Load("From: ann@example.com\r\n")),
            (TTargets{{u"ann@example.com", kQrTargetReply}, {u"ann@example.com", kQrTargetAll}}));
}

TEST_F(QuickReply, ReplyToAllLeavesOutTheAccountsOwnAddressesAndRepeats) {
  TUser U;
  U.AfterConstruction();
  TAccountSettings(U).SetFromAddr(u"me@example.com");
  TAccountSettings(U).SetReplyAddr(u"me-reply@example.com");
  TMsgContent *C = Load(
      "From: Ann <ann@example.com>\r\nTo: ME@example.com, Bob <bob@example.com>, ann@example.com\r\n"
      "Cc: me-reply@example.com, carol@example.com, BOB@example.com\r\n");
  C->User = &U;
  const TTargets T = Targets(C);
  ASSERT_EQ(T.size(), 2u);
  EXPECT_EQ(T[1], (std::pair<std::u16string, int>{u"Ann <ann@example.com>, Bob <bob@example.com>; carol@example.com",
                                                  kQrTargetAll}));
  // An account that answers without From takes a Reply-To as it is written.
  TAccountSettings(U).Set_NoFromInReply(true);
  TMsgContent *R = Load("From: Ann <ann@example.com>\r\nReply-To: list@example.com\r\n");
  R->User = &U;
  EXPECT_EQ(Targets(R)[0], (std::pair<std::u16string, int>{u"list@example.com", kQrTargetSender}));
  // The messages live until TearDown but U ends with this function, so both pointers are cut here
  // to keep them from dangling.
  C->User = R->User = nullptr;
}

// Leaving the pane takes two steps: FocusLeft starts the timer, and OnExitTimer decides whether
// the hint returns. The fake timer does not fire by itself, so the test calls the second step by
// hand.
TEST_F(QuickReply, TheHintComesBackWhenTheFocusLeavesWithoutTyping) {
  Pane.Clear(false);
  EXPECT_NE(Controls.E.Html.find("background-color: #f0f0f0; color: #808080;\"><i>Type your Quick Reply"),
            std::string::npos)
      << Controls.E.Html;
  EXPECT_FALSE(Controls.SendEnabled);
  Shown = Load("From: Ann <ann@example.com>\r\n");
  Pane.FocusEntered();
  EXPECT_TRUE(Pane.Live());
  EXPECT_TRUE(Controls.SendEnabled);
  // One use belongs to the fixture and one to the pane; the count falls back to 1 when the hint
  // returns.
  EXPECT_EQ(Shown->UseCount(), 2) << "the pane holds the message while live";
  EXPECT_EQ(Controls.Lines.front(), u"Reply to Ann <ann@example.com>");
  EXPECT_EQ(Controls.Choice, 0);
  Pane.FocusLeft();
  EXPECT_TRUE(Controls.TimerRunning);
  Pane.OnExitTimer();
  EXPECT_FALSE(Pane.Live());
  EXPECT_EQ(Shown->UseCount(), 1);
  // Typed text keeps the pane live.
  Pane.FocusEntered();
  Controls.E.Typed = u"Thanks";
  Pane.FocusLeft();
  Pane.OnExitTimer();
  EXPECT_TRUE(Pane.Live());
}

// Fonts[0] gives the text colour and Fonts[1] the background. The low byte of a colour is red, so
// 0x00332211 is written as #112233 and 0x00CCBBAA as #aabbcc.
TEST_F(QuickReply, TheLiveEditorTakesTheViewersColours) {
  const TMsgViewerSettings Saved = GlobalViewerSettings();
  TMsgViewerSettings V = Saved;
  V.Fonts[0].Color = 0x00332211;
  V.Fonts[1].Color = 0x00CCBBAA;
  SetGlobalViewerSettings(V);
  Pane.Clear(true);
  EXPECT_EQ(Controls.E.Html, "<body style=\"background-color: #aabbcc; color: #112233;\"></body>");
  // Neither value is used as a plain colour: the background falls back to the first argument
  // passed below and the text to the second.
  V.Fonts[0].Color = 0x20000000;
  V.Fonts[1].Color = 0x1FFFFFFF;
  SetGlobalViewerSettings(V);
  // Both start at 1, a value not expected back, so the checks fail if either output is left
  // unwritten.
  std::uint32_t Back = 1, Text = 1;
  QuickReplyLiveColours(0x00F0E0D0, 0x00010203, Back, Text);
  EXPECT_EQ(Back, 0x00F0E0D0u) << "the system's window colour";
  EXPECT_EQ(Text, 0x00010203u);
  // The settings are global. The checks above are EXPECTs, which carry on after a failure, so this
  // line is still reached.
  SetGlobalViewerSettings(Saved);
}

// The selection's markup must show as text: "<" becomes &#x3c;, "&" becomes &#x26; and the
// accented letter &#xe9;. The leading &gt; is the quote mark added by the pane, not part of the
// selection.
TEST_F(QuickReply, SelectedTextComesInAsAnEscapedItalicQuote) {
  Shown = Load("From: ann@example.com\r\n");
  Selection = u"look: <b>bold</b> & \u00e9";
  Pane.FocusEntered();
  EXPECT_EQ(Controls.E.Html,
            "<body><p color=#00800000><i>&gt;look: &#x3c;b&#x3e;bold&#x3c;/b&#x3e; &#x26; &#xe9;</i><p><br></body>");
}

TEST_F(QuickReply, SendingNeedsATargetAndHandsTheReplyToTheList) {
  Shown = Load("From: Ann <ann@example.com>\r\nTo: bob@example.com\r\n");
  Pane.FocusEntered();
  Controls.E.Typed = u"  Yes, see you.  ";
  // No chosen row means an empty target text, so Send warns and hands over nothing. The typed text
  // survives, as the second Send shows.
  Controls.Choice = -1;
  Pane.Send();
  EXPECT_EQ(Controls.Warnings, std::vector<std::u16string>{u"You cannot leave TO: field blank"});
  EXPECT_TRUE(Replies.empty());
  Controls.Choice = 1;
  // Setting Choice in the fake does not notify the pane, so the test reports the choice itself.
  // Row 1 is the everybody row, which is why All is true in the recorded reply.
  Pane.TargetChosen(1);
  Pane.Send();
  ASSERT_EQ(Replies.size(), 1u);
  EXPECT_EQ(Replies[0].Msg, Shown);
  // The blanks around the typed text are trimmed before it is handed over.
  EXPECT_EQ(Replies[0].Body, u"Yes, see you.");
  EXPECT_EQ(Replies[0].To, u"Ann <ann@example.com>, bob@example.com");
  EXPECT_EQ(Replies[0].Action, kQrSendNow);
  EXPECT_TRUE(Replies[0].All);
  EXPECT_FALSE(Pane.Live()) << "back to the hint";
  // The kind chosen last is chosen again.
  Pane.FocusEntered();
  EXPECT_EQ(Controls.Choice, 1);
}

// Asking depends on two conditions: the message really changes and something has been typed. The
// first two calls each fail one of them, so the dialog stays closed.
TEST_F(QuickReply, APendingAnswerIsAskedAboutOnceAndTheChoiceIsRemembered) {
  Shown = Load("From: ann@example.com\r\n");
  TMsgContent *Next = Load("From: bob@example.com\r\n");
  Pane.FocusEntered();
  Pane.MessageChanged(Shown, -1);
  EXPECT_TRUE(Controls.Preselected.empty()) << "the same message";
  Pane.MessageChanged(Next, -1);
  EXPECT_TRUE(Controls.Preselected.empty()) << "nothing typed";

  Controls.E.Typed = u"draft this";
  Controls.Answer = kQrSaveDraft;
  Pane.MessageChanged(Next, -1);
  // The 0 is the remembered choice as SetUp left it.
  ASSERT_EQ(Controls.Preselected, std::vector<int>{0});
  ASSERT_EQ(Replies.size(), 1u);
  EXPECT_EQ(Replies[0].Action, kQrSaveDraft);
  EXPECT_EQ(Replies[0].Msg, Shown) << "the answered message, not the new one";
  EXPECT_FALSE(Pane.Live());

  Pane.FocusEntered();
  Controls.E.Typed = u"again";
  // The fake still writes Answer into C on Cancel, so the pane has to go by the false result and
  // not by the value.
  Controls.CancelDialog = true;
  Pane.MessageChanged(Next, -1);
  EXPECT_EQ(Controls.Preselected.back(), kQrSaveDraft) << "the last choice is preselected";
  EXPECT_TRUE(Pane.Live()) << "Cancel keeps the answer";
  EXPECT_EQ(Replies.size(), 1u);
  Controls.CancelDialog = false;
  // Answer 3 drops the text and returns the pane to the hint.
  Controls.Answer = 3;
  Pane.MessageChanged(Next, -1);
  EXPECT_FALSE(Pane.Live()) << "abandoned";
}

// FocusEntered(true) means the editor itself got the focus; the plain call stands for the Send
// button or the list. The setting "en; de" reaches the editor as "en,de", with the separator
// changed and the blank removed.
TEST_F(QuickReply, TheEditorsFocusSetsUpItsSpellingAndTheHintSwitchesItOff) {
  const std::u16string SavedLanguages = EditorSettings().Languages;
  const bool SavedAuto = EditorSettings().Autospell;
  EditorSettings().Languages = u"en; de";
  EditorSettings().Autospell = true;
  Pane.FocusEntered();
  EXPECT_EQ(Controls.E.Languages, u"unset") << "the Send button's focus leaves spelling alone";
  Pane.FocusEntered(true);
  EXPECT_EQ(Controls.E.Languages, u"en,de");
  EXPECT_EQ(Pane.SpellLanguages(), u"en,de");
  EXPECT_TRUE(Controls.E.AutoSpell);
  Pane.Clear(false);
  EXPECT_FALSE(Controls.E.AutoSpell);
  // Without a language or with AutoSpell off nothing is checked as one types.
  EditorSettings().Autospell = false;
  Pane.FocusEntered(true);
  EXPECT_FALSE(Controls.E.AutoSpell);
  EditorSettings().Autospell = true;
  EditorSettings().Languages = u"";
  Pane.FocusEntered(true);
  EXPECT_FALSE(Controls.E.AutoSpell);
  // Later tests read the same global settings, so the saved values go back.
  EditorSettings().Languages = SavedLanguages;
  EditorSettings().Autospell = SavedAuto;
}

// Ctrl+Space: the word before the caret names one of the offered quick
// templates; the word gives way to the template run over the answered
// message. An unknown word offers what the message editor offers: the
// account's, the default account's and the shared templates of the other
// accounts, each handle once, sorted by handle; the root account's own
// ones stay out.
TEST_F(QuickReply, AQuickTemplateByTheWordBeforeTheCaretOrFromTheSelection) {
  TUser Own, Default, Root, Other;
  for (TUser *U : {&Own, &Default, &Root, &Other}) U->AfterConstruction();
  // Both functions return references to process-wide pointers. The old values are kept because the
  // new ones point at objects local to this test.
  TUser *SavedRoot = RootUser(), *SavedDefault = DefaultUser();
  RootUser() = &Root;
  DefaultUser() = &Default;
  // Root is left out of this list and can be reached only through RootUser().
  UsersList() = {&Own, &Default, &Other};
  // The handle is stored twice, as field 305 of the template and as its key in the account's list.
  // The caller takes ownership of the returned pointer.
  auto Add = [](TUser &U, const char16_t *Handle, const char16_t *Text, bool Common) {
    auto *T = new TQTemplate();
    T->SetWStr(305, Handle);
    T->SetTemplate(Text);
    T->SetCommon(Common);
    AccountFiles(U).QTemplates->AddObject(Handle, T);
    return T;
  };
  // Owns the templates, while the account lists merely refer to them. The expectations below use
  // these positions: 0 own THX, 1 BYE, 2 default THX, 3 SHARED, 4 PRIVATE, 5 ROOT, 6 ASK.
  std::vector<std::unique_ptr<TQTemplate>> Keep;
  Keep.emplace_back(Add(Own, u"THX", u"Thanks, %OFROMNAME!", false));
  Keep.emplace_back(Add(Default, u"BYE", u"Bye", false));
  Keep.emplace_back(Add(Default, u"THX", u"the default account's thanks", false));
  Keep.emplace_back(Add(Other, u"SHARED", u"shared", true));
  Keep.emplace_back(Add(Other, u"PRIVATE", u"private", false));
  Keep.emplace_back(Add(Root, u"ROOT", u"the root's", false));
  Keep.emplace_back(Add(Default, u"ASK", u"Which one?", false));
  Shown = Load("From: Ann Smith <ann@example.com>\r\n");
  Shown->User = &Own;
  Pane.FocusEntered(true);
  // "thx" finds THX regardless of case, and the message's own account wins over the default
  // account's THX. The placeholder turns into the sender's name, Ann Smith.
  Controls.E.Typed = u"Got it. thx";
  Pane.QuickTemplate();
  EXPECT_EQ(Controls.E.Typed, u"Got it. Thanks, Ann Smith!");
  EXPECT_TRUE(Controls.Offered.empty()) << "found by its name, no dialog";
  // A handle of the default account's is found by its name as well.
  Controls.E.Typed = u"Well, ask";
  Pane.QuickTemplate();
  EXPECT_EQ(Controls.E.Typed, u"Well, Which one?");
  EXPECT_TRUE(Controls.Offered.empty()) << "found by its name, no dialog";

  // "thanks" is no handle, so the dialog opens with that word as its filter. The word is replaced
  // only once a template is picked.
  Controls.E.Typed = u"Got it. thanks";
  Controls.Pick = Keep[1].get();
  Pane.QuickTemplate();
  EXPECT_EQ(Controls.Filter, u"thanks");
  // Sorted by handle this is ASK, BYE, SHARED, THX. The default account's THX loses to the own
  // one, PRIVATE is not common, and ROOT belongs to the root account.
  EXPECT_EQ(Controls.Offered,
            (std::vector<TQTemplate *>{Keep[6].get(), Keep[1].get(), Keep[3].get(), Keep[0].get()}));
  EXPECT_EQ(Controls.E.Typed, u"Got it. Bye");
  // Cancel in the dialog changes nothing.
  Controls.Pick = nullptr;
  Controls.E.Typed = u"as is";
  Pane.QuickTemplate();
  EXPECT_EQ(Controls.E.Typed, u"as is");

  // A message of no account answers with the default account's list.
  Shown->User = nullptr;
  // Without an account of its own to take precedence, the default account's THX (position 2)
  // appears in place of position 0.
  EXPECT_EQ(TQuickReplyPane::OfferedQuickTemplates(nullptr),
            (std::vector<TQTemplate *>{Keep[6].get(), Keep[1].get(), Keep[3].get(), Keep[2].get()}));
  // The lists must let go of the templates before Keep deletes them, and the globals must stop
  // pointing at the four local users.
  for (TUser *U : {&Own, &Default, &Root, &Other}) AccountFiles(*U).QTemplates->Clear();
  UsersList().clear();
  RootUser() = SavedRoot;
  DefaultUser() = SavedDefault;
}

TEST_F(QuickReply, CancelAsksWithAbandonChosenAndSetupOpensThePreferences) {
  Shown = Load("From: ann@example.com\r\n");
  Pane.FocusEntered();
  Pane.CancelAnswer();
  EXPECT_FALSE(Pane.Live()) << "nothing typed: back to the hint without asking";
  EXPECT_TRUE(Controls.Preselected.empty());
  Pane.FocusEntered();
  Controls.E.Typed = u"half an answer";
  Controls.CancelDialog = true;
  Pane.CancelAnswer();
  // An explicit cancel preselects 3 whatever RememberedChoice holds, and leaves that value at 0.
  ASSERT_EQ(Controls.Preselected, std::vector<int>{3});
  EXPECT_TRUE(Pane.Live());
  EXPECT_EQ(TQuickReplyPane::RememberedChoice, 0) << "an explicit choice is not remembered";
  Controls.CancelDialog = false;
  Controls.Answer = 3;
  Pane.CancelAnswer();
  EXPECT_FALSE(Pane.Live());
  EXPECT_TRUE(Replies.empty());

  std::vector<std::pair<std::uint32_t, std::intptr_t>> Posted;
  // The hook is process-wide and the replacement refers to the local Posted, so the saved one goes
  // back right after the call.
  auto Saved = MsgListWindowHooks().PostMainWindowRequest;
  MsgListWindowHooks().PostMainWindowRequest = [&](std::uint32_t C, std::intptr_t P, const std::u16string &) {
    Posted.push_back({C, P});
  };
  Pane.SetupQreply();
  MsgListWindowHooks().PostMainWindowRequest = Saved;
  EXPECT_EQ(Posted, (std::vector<std::pair<std::uint32_t, std::intptr_t>>{{24, 26}}));
}

}  // namespace
