#pragma once
// The quick reply pane without its widgets: under the message view the user
// types a short answer and sends it with one key. While idle the pane shows
// a grey hint; it turns live when it gets the focus and falls back to the
// hint when the focus leaves it untouched. The list of targets answers the
// sender, the Reply-To address or everybody; a typed answer pending when the
// view shows another message is asked about.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/data_container.h"

class TMsgContent;
class TQTemplate;
class TUser;

// The editor the pane writes in.
class TQReplyEditor {
public:
  virtual ~TQReplyEditor() = default;
  // Shows 7-bit HTML; what was typed before is dropped with its undo steps.
  virtual void LoadHtml(const std::string &Html) = 0;
  virtual bool CanUndo() = 0;
  virtual std::u16string PlainText() = 0;
  // Spelling: the languages (codes joined by ",") and checking as one types.
  virtual void SetSpellLanguages(const std::u16string &) {}
  virtual void SetAutoSpell(bool) {}
  // The word before the caret, and taking it out.
  virtual std::u16string CurrentWord() { return {}; }
  virtual void DeleteCurrentWord() {}
  // Puts in a quick template's text with the template's two insertion options.
  virtual void InsertQuickTemplate(const std::u16string &, bool /*IsSignature*/, bool /*Clean*/) {}
};

// The pane's controls as the pane drives them.
class TQReplyControls {
public:
  virtual ~TQReplyControls() = default;
  virtual TQReplyEditor &Editor() = 0;
  virtual void SetSendEnabled(bool V) = 0;
  // The target list: its lines and the chosen one (-1: none, text cleared).
  virtual void SetTargets(const std::vector<std::u16string> &Captions, int Chosen) = 0;
  virtual int ChosenTarget() = 0;
  // The list's own text.
  virtual std::u16string TargetText() = 0;
  // The Send button or the target list has the focus.
  virtual bool SendOrListFocused() = 0;
  // Moves the focus to the next control of the owning window.
  virtual void FocusNextControl() {}
  // Gives the focus back to the message list; Direct for sending and drafts.
  virtual void FocusMessageList(bool) {}
  virtual void WarningBox(const std::u16string &Text) = 0;
  // The warning dialog about a pending answer: Choice is the preselected
  // action on entry (0 editor, 1 send, 2 draft, 3 abandon) and the chosen one
  // on return; false for Cancel.
  virtual bool AskPendingAnswer(int &Choice) = 0;
  // The 100 ms timer after the focus left.
  virtual void StartExitTimer() = 0;
  virtual void StopExitTimer() = 0;
  // "Select Quick Template" over the list with the word as its filter;
  // nullptr on Cancel.
  virtual TQTemplate *SelectQuickTemplate(const std::vector<TQTemplate *> &, const std::u16string &) { return nullptr; }
};

// Target kinds.
constexpr int kQrTargetReply = 0, kQrTargetSender = 1, kQrTargetAll = 10;
// Reply actions.
constexpr int kQrOpenInEditor = 0, kQrSendNow = 1, kQrSaveDraft = 2;

class TQuickReplyPane {
public:
  explicit TQuickReplyPane(TQReplyControls &AControls);
  ~TQuickReplyPane();
  TQuickReplyPane(const TQuickReplyPane &) = delete;
  TQuickReplyPane &operator=(const TQuickReplyPane &) = delete;

  // False: the hint; true: the live editor with the view's message and selection.
  void Clear(bool Enable);
  bool Live() const { return fEnable; }
  // The view shows another message; DefaultAction < 0 preselects the choice
  // made last time.
  void MessageChanged(TMsgContent *C, int DefaultAction);
  // The reply targets of C into Target (value 120 the count, 11000 + k the
  // address text, 12000 + k its kind).
  static TDataContainer &GetTo(TMsgContent &C, TDataContainer &Target);
  std::u16string GetQTo();
  std::u16string GetQBody();
  // The Send button and Ctrl+Enter.
  void Send();
  // Shift+Ctrl+Enter: the answer opens in the message editor.
  void EditInEditor() { MakeReply(kQrOpenInEditor); }
  // The user chose target line Index.
  void TargetChosen(int Index);
  // Focus of the editor, the Send button or the list; the editor's own
  // focus also sets up its spell check (the program's spelling languages,
  // checking as one types when the program's AutoSpell is on).
  void FocusEntered(bool InEditor = false);
  // The spell-check languages as codes joined by ",": passed to the editor.
  const std::u16string &SpellLanguages() const { return fSpellLngs; }
  void SetSpellLanguages(const std::u16string &Codes);
  // UserDicts: the names of the user dictionaries of every spelling engine
  // that speaks one of the pane's languages; choosing one makes it (its
  // first 1024 characters) the program's default user dictionary.
  std::vector<std::u16string> UserDicts() const;
  static void ChooseUserDict(const std::u16string &Name);
  // Quick (Ctrl+Space): the word before the caret names one of the offered
  // quick templates, else the selection dialog offers them all; the word
  // goes and the template's text, run over the answered message, comes in.
  void QuickTemplate();
  // Cancel (Ctrl+F4): asks about the typed answer with "Abandon changes" chosen.
  void CancelAnswer();
  // SetupQreply: the preferences at the quick-reply page.
  void SetupQreply();
  // The quick templates offered for an account (none given: the default
  // account), as the message editor offers them: its own, the default
  // account's and the shared ones of the other unlocked accounts, each
  // handle once, sorted by handle.
  static std::vector<TQTemplate *> OfferedQuickTemplates(TUser *U);
  void FocusLeft() { CheckExit(); }
  void CheckExit() { fControls.StartExitTimer(); }
  void OnExitTimer();

  TMsgContent *Answered() const { return fEmail; }
  TDataContainer &Targets() { return fAddrList; }

  // Asks the view for its message and selected text.
  std::function<void(TMsgContent *&, std::u16string &)> OnNeedMailInfo;
  // The list frame's reply: the answered message, the body, the target, the
  // action and whether it answers everybody.
  std::function<void(TMsgContent *, const std::u16string &Body, const std::u16string &To, int Action, bool ReplyAll)>
      ReplyMessagesWithStr;
  // The background and text colours (0x00BBGGRR) of the live editor; the
  // default takes the viewer settings' colours with white and black for
  // colours left to the system.
  std::function<void(std::uint32_t &Back, std::uint32_t &Text)> LiveColours;

  // The choice remembered for the next pending answer (this run only).
  static int RememberedChoice;
  // Makes the program's spell-check centre with its stored options (the
  // default); tests leave it out.
  static std::function<void()> &InitSpelling();

private:
  void MakeReply(int Action);
  void Take(TMsgContent *C);

  TQReplyControls &fControls;
  TDataContainer fAddrList;
  TMsgContent *fEmail = nullptr;  // one use held while live
  int fLastAddrType = 0;
  bool fEnable = false;
  std::u16string fSpellLngs;
  void AskPending(int DefaultAction);
};

// The HTML the editor shows: the grey hint, the empty live body and the
// quoted selection (escaped, then as character references).
std::string QuickReplyHintHtml();
std::string QuickReplyBodyHtml(std::uint32_t Back, std::uint32_t Text);
std::string QuickReplyQuoteHtml(const std::u16string &Selection);
// The live editor's colours: the background of viewer item 1 and the text
// colour of item 0 of the program's viewer settings; a colour left to the
// system (none or default) becomes the window colour or window-text colour given.
void QuickReplyLiveColours(std::uint32_t WindowColour, std::uint32_t WindowTextColour, std::uint32_t &Back,
                           std::uint32_t &Text);
