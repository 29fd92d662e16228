#pragma once
// The operations a list pane runs on its selected messages besides
// composing: deleting and undeleting, copying and moving, flags, priority,
// colour and tags, opening, export and printing, junk marking, filters,
// reminders, attachments and a few tools. Work on messages leaves the pane
// as message actions by keyword, one per folder, run by the task executor;
// the pane never writes a message base itself. A nil message list means the
// pane's selection.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/text_format.h"

class TDataContainer;
class TMailFolder;
class TMailMessage;
class TMailMessageAction;
class TMessageReminder;
class TMsgListPane;
namespace filters {
class TTimeTemplate;
}  // namespace filters

PELLAM_EXCEPTION_CLASS(ENoActionDefined, Exception);

// Flag values of the "flag" action and other values of the pane's actions.
namespace mlact {
constexpr std::int32_t FlagsOn = 420, FlagsOff = 421, Priority = 424, ColorGroup = 425, DeleteAfter = 439,
                       TagNames = 525, CodePage = 413;
}

using TMsgActionVector = std::vector<std::unique_ptr<TMailMessageAction>>;

// Runs the actions without a window (the task executor by default; tests put
// a direct runner in). The runner owns the actions.
std::function<void(TMsgListPane &P, TMsgActionVector Actions)> &MsgListActionRunner();
// Runs one action at once (ExecuteSmallTask by default).
std::function<void(TMsgListPane &P, std::unique_ptr<TMailMessageAction> Action)> &MsgListImmediateRunner();
// Asks the configuration's confirmation Kind (1 groups, 5 parked messages, 9
// deleting from the viewer, 11 printing many): IDOK, IDCANCEL, IDYES or IDNO.
// A confirmation the user switched off answers OK or Yes.
std::function<int(TMsgListPane &P, std::int32_t Kind, const std::vector<TFormatArg> &Args)> &MsgListConfirmation();
// The local time now (tests pass their own).
std::function<TDateTime()> &MsgListClock();

// The pane's selection with a use of each message held; released by the destructor.
class TPaneMsgList {
public:
  TPaneMsgList() = default;
  explicit TPaneMsgList(std::vector<TMailMessage *> L);
  ~TPaneMsgList();
  TPaneMsgList(TPaneMsgList &&O) noexcept : fList(std::move(O.fList)) { O.fList.clear(); }
  TPaneMsgList &operator=(TPaneMsgList &&O) noexcept;
  TPaneMsgList(const TPaneMsgList &) = delete;
  TPaneMsgList &operator=(const TPaneMsgList &) = delete;
  std::vector<TMailMessage *> &List() { return fList; }
  bool Empty() const { return fList.empty(); }
  std::size_t Size() const { return fList.size(); }
  // Drops (and releases) the messages for which Drop answers true.
  void RemoveIf(const std::function<bool(TMailMessage *)> &Drop);

private:
  std::vector<TMailMessage *> fList;
};
// The pane's selection taken with the options of TMLGetSelectionOptions.
TPaneMsgList TakeSelection(TMsgListPane &P, std::uint8_t Options);
// MsgList when given (a use of each held), else the selection.
TPaneMsgList MsgListOrSelection(TMsgListPane &P, const std::vector<TMailMessage *> *MsgList, std::uint8_t Options);

// The actions of keyword ActionName for the messages, the values of ATemplate
// copied into each, appended to AList.
TMsgActionVector &MakeActionList(TMsgListPane &P, const std::u16string &ActionName, TMsgActionVector &AList,
                                 std::uint8_t Options, TDataContainer *ATemplate,
                                 const std::vector<TMailMessage *> *MsgList);

// Deletes the messages (undeletes those marked deleted). ConfirmInViewer:
// the command came from the menu while the focus may be in the viewer.
// Raises ENoActionDefined for a folder without the action.
void DeleteMessages(TMsgListPane &P, const std::vector<TMailMessage *> *MsgList, bool AltDelete,
                    bool ConfirmInViewer, const std::function<void()> &BeforeDelete = {});
// Copies (DeleteAfter: moves) the messages to Destination, or to a folder the user chooses.
void CopyMessages(TMsgListPane &P, bool DeleteAfter, TMailFolder *Destination,
                  const std::vector<TMailMessage *> *MsgList);
void FlagMessages(TMsgListPane &P, std::uint32_t OnFlags, std::uint32_t OffFlags,
                  const std::vector<TMailMessage *> *MsgList);
void SetMessagePriority(TMsgListPane &P, std::uint32_t PriorityID, const std::vector<TMailMessage *> *MsgList);
void SetMessageColor(TMsgListPane &P, std::int32_t AColor, const std::vector<TMailMessage *> *MsgList);
// Adds the tags Added and removes the tags Removed (tag names) on the selection.
void ChangeMessageTags(TMsgListPane &P, const std::vector<std::u16string> &Added,
                       const std::vector<std::u16string> &Removed);
void EditMsgTags(TMsgListPane &P);

void OpenMessage(TMsgListPane &P);
void SourceView(TMsgListPane &P);
void SetMessageCharset(TMsgListPane &P, std::int32_t CodePageIndex);
void SaveMessages(TMsgListPane &P, const std::vector<TMailMessage *> *MsgList);
void MassExport(TMsgListPane &P, int AMode, const std::vector<TMailMessage *> *MsgList);
void MarkSpamMessages(TMsgListPane &P, bool IsSpam);
void PrintMessages(TMsgListPane &P, const std::vector<TMailMessage *> *MsgList, bool Preview);
void ExtractAttachments(TMsgListPane &P, bool SingleDir);
void MakeFilter(TMsgListPane &P);
void TestFilters(TMsgListPane &P);
void RefilterWithProfile(TMsgListPane &P, std::intptr_t Profile);
// A card-file submission of the last message with the card file at Index
// of the configuration, for the current account (else the message's); the
// main window opens the form. Nothing without a message, account or card file.
void SubmitCardFile(TMsgListPane &P, std::intptr_t Index);

// A reminder about the last message: R nil gives one day from now; with
// OKEdit the event editor opens, else the event goes to the event list.
void AddMsgReminder(TMsgListPane &P, TMessageReminder *R, bool OKEdit);
void AdvMsgReminderAction(TMsgListPane &P);
// The event a reminder makes at Now (local time) for the message; the part of AddMsgReminder without windows.
void FillReminderEvent(filters::TTimeTemplate &T, TMessageReminder *R, TDateTime Now);
