#pragma once
// The scheduler action "Create/Send message": when its event fires it makes
// a new message from a template for the event's linked persons or for fixed
// addresses and sends it, queues it, opens it in the editor or keeps it as a
// draft. The send-file action shares its mailing values and recipient rules.

#include <functional>
#include <string>

#include "model/auto_makers.h"
#include "organizer/time_actions.h"


class TUser;

// The action's values.
namespace nmav {
constexpr std::int32_t UseAddr = 5;  // true: the addresses of To; false: the linked persons
constexpr std::int32_t To = 6;
constexpr std::int32_t Source = 7;  // 0 the action's template, 1 a quick template of the account
constexpr std::int32_t Template = 8;  // the 8-bit copy of the template
constexpr std::int32_t QTName = 9;
constexpr std::int32_t Action = 10;  // 0 send, 1 queue, 2 open in the editor, other: draft
constexpr std::int32_t User = 11;
constexpr std::int32_t Separate = 12;
constexpr std::int32_t ClearDraft = 13;
constexpr std::int32_t AttachLinks = 14;
constexpr std::int32_t TemplateW = 16;
}  // namespace nmav

class TNewMsgAction : public TTimeAction {
public:
  const char *ClassName() const override { return "TNewMsgAction"; }
  std::u16string GetNameW() const override;
  int ID() const override { return 3; }
  bool Edit(TObject *AOwner) override;
  void Execute(bool &Stop) override;
  TTPropertyArray PropertyIndex() override;

  // The value of the UTF-16 template (the send-file action keeps it elsewhere).
  virtual std::int32_t TemplateWIdx() const { return nmav::TemplateW; }
  // The template of the action's own: the UTF-16 text, else the 8-bit one.
  std::u16string TemplateText();
  // Writes both forms of the template.
  void SetTemplateText(const std::u16string &S);

  // The setup dialog over the action; organizer/ui fills it.
  static std::function<bool(TObject *Owner, TNewMsgAction &Action)> &EditHook();
  // Runs a prepared maker once (one message); tests look at it instead.
  static std::function<void(TMsgAutoMaker &Maker)> &RunMaker();

protected:
  // Recipients, after-make choice and event description set on Maker, then
  // one run, or one per address with Separate.
  void MakeMessages(TMsgAutoMaker &Maker);
  // The text an empty template is replaced by.
  virtual std::u16string DefaultTemplate() const;
};

// The addresses of the event's linked persons (one link a line): address
// book links as "name <address>", groups as their members' addresses when
// ExpandGroups, mailto links as their To, Cc and Bcc; joined with ", ".
std::u16string LinkedPersonsToAddresses(const std::u16string &Links, bool ExpandGroups);
// A mailing action's own template: the UTF-16 value TemplateWIdx, else the 8-bit value 8.
std::u16string ActionTemplateText(TDataContainer &Action, std::int32_t TemplateWIdx);
// The template of a mailing action by its value 7: 0 its own text, 1 the quick template of
// value 9 for the account (empty when there is none); false for another value.
bool ChooseActionTemplate(TDataContainer &Action, std::int32_t TemplateWIdx, TUser &U, std::u16string &Out);
// The account of the name (the root account for an empty one), looked up
// under the accounts list's lock: actions run on the executor's threads.
TUser *ActionAccount(const std::u16string &Name);
// The maker's after-make choice for the action's value 10.
TMsgAutoMakerAction AfterMakeOfAction(std::int32_t Action);
