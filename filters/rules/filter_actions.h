#pragma once
// Filter actions: one thing a filter does to a message (mark it, colour it,
// delete it ...). Every action is a TFilterAction; it keeps its parameters in
// fields of its own and travels as a one-line text form: the key word
// (IDName) and blank-separated option words and keyword-value pairs. Action
// classes are known by the name hash of their key word, through a registry
// that the classes of each family fill.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/data_store.h"
#include "filters/engine/msg_source.h"

class IActionDialog;
class TMailFolder;
class TUser;

// The name hash of keys, key words and parameter words: CRC-32 (reflected
// polynomial, start 0xFFFFFFFF, no final inversion) over the low byte of each
// character, a to z upper-cased first.
std::uint32_t FilterNameHash(std::u16string_view S);

// The delivery of messages that an action makes.
enum TMsgFilterSendOption { fsoDefault, fsoSend, fsoQueue, fsoDraft, fsoEdit };

struct TFilterActionExecuteResult {
  bool SkipSubsequentActions = false;
};

class TFilterAction : public TStoredDC {
public:
  const char *ClassName() const override { return "TFilterAction"; }

  virtual TMsgFilterSendOption DeliveryType() { return fsoDefault; }
  virtual void SetDeliveryType(TMsgFilterSendOption) {}
  // Does the action on the message source; raises what the source raises.
  virtual void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) = 0;
  // The text form; the base gives the key word alone.
  virtual std::u16string GetText() { return IDName(); }
  // Reads the parameters from a text form (the whole line or what follows
  // the key word), from the 1-based position Pos; never fails.
  virtual void SetText(const std::u16string &AText, int &Pos);
  // The action's name in menus.
  virtual std::u16string GetMenuTextW() = 0;
  virtual std::uint32_t ID() = 0;
  virtual std::uint32_t EndID() { return 0x69A48EC4u; }
  virtual std::u16string IDName() = 0;
  // One-line description with the parameters.
  virtual std::u16string GetDisplayTextW() { return GetMenuTextW(); }
  virtual bool NeedEdit() { return true; }
  // Sets the dialog's controls from the parameters, runs it and, when the
  // user confirmed, reads them back; true when confirmed.
  virtual bool Edit(IActionDialog &D);
  virtual bool NeedFullMessageToExecAction() { return false; }
  virtual void SetUser(TUser *) {}
  // The folder the action moves messages to, if any.
  virtual TMailFolder *CanMoveToFolder() { return nullptr; }
  // Follows a renamed or moved folder in the parameters; true when something changed.
  virtual bool FolderChanged(const std::u16string &, const std::u16string &, bool) { return false; }

  // The folder-path rule shared by the actions that keep a folder path.
  static bool DefFolderChanged(std::u16string &Folder, const std::u16string &OldName, const std::u16string &NewName,
                               bool Partially);
};

// The words of a parameter text from Pos (1-based) on: runs of characters up
// to the next blank, blanks before each skipped. Pos ends after the last word.
std::vector<std::u16string> FilterTextWords(const std::u16string &AText, int &Pos);
// Everything after the first blank of the text, or the whole text without one.
std::u16string FilterTextValue(const std::u16string &AText);

// The registry of action classes by the hash of their key word. The classes
// of the lists and filters and the small actions register themselves; the
// other action families add theirs.
using TFilterActionFactory = std::function<std::unique_ptr<TFilterAction>()>;
void RegisterFilterActionClass(std::uint32_t AID, TFilterActionFactory Factory);
// A new action of the class whose ID equals the hash; nullptr when none.
std::unique_ptr<TFilterAction> CreateFilterAction(std::uint32_t AID);
bool IsFilterActionClass(std::uint32_t AID);

// ---- The small actions

// Sets one flag of the message through the source's _SetFlags.
class TFilterSetFlagAction : public TFilterAction {
public:
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  bool NeedEdit() override { return false; }
  virtual TMsgFilterFlag Flag() = 0;
};

#define PELLAM_FLAG_ACTION(Class, Name, Hash, Msg, FlagValue)                 \
  class Class : public TFilterSetFlagAction {                                 \
  public:                                                                     \
    const char *ClassName() const override { return #Class; }                 \
    std::u16string IDName() override { return Name; }                         \
    std::uint32_t ID() override { return Hash; }                              \
    std::u16string GetMenuTextW() override;                                   \
    TMsgFilterFlag Flag() override { return FlagValue; }                      \
  };
PELLAM_FLAG_ACTION(TFilterSetMsgReadFlag, u"MarkRead", 0x2BDA3A0Cu, 2405, mffRead)
PELLAM_FLAG_ACTION(TFilterToggleMsgReadFlag, u"ToggleRead", 0x685A938Fu, 2407, mffToggleRead)
PELLAM_FLAG_ACTION(TFilterSetMsgUnreadFlag, u"MarkUnread", 0xDBD1D546u, 2406, mffUnread)
PELLAM_FLAG_ACTION(TFilterSetMsgParkedFlag, u"Park", 0x0D6D6F78u, 2411, mffParked)
PELLAM_FLAG_ACTION(TFilterSetMsgUnparkedFlag, u"Unpark", 0x266B6EABu, 2412, mffUnparked)
PELLAM_FLAG_ACTION(TFilterToggleMsgParkedFlag, u"ToggleParked", 0xD81AA86Eu, 2413, mffToggleParked)
PELLAM_FLAG_ACTION(TFilterSetMsgFlaggedFlag, u"Flag", 0x189EF9D1u, 2408, mffFlagged)
PELLAM_FLAG_ACTION(TFilterSetMsgUnflaggedFlag, u"Unflag", 0x3398F802u, 2409, mffUnflagged)
PELLAM_FLAG_ACTION(TFilterToggleMsgFlaggedFlag, u"ToggleFlagged", 0x14FADE91u, 2410, mffToggleFlagged)
PELLAM_FLAG_ACTION(TFilterSetMsgRepliedFlag, u"setReplied", 0x8AC5D23Fu, 3562, mffReplied)
PELLAM_FLAG_ACTION(TFilterSetMsgForwardedFlag, u"setForwarded", 0xAF60E5EBu, 3563, mffForwarded)
#undef PELLAM_FLAG_ACTION

// Marks the message for deletion on its server.
class TFilterDeleteFromServerAction : public TFilterAction {
public:
  const char *ClassName() const override { return "TFilterDeleteFromServerAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string IDName() override { return u"DeleteFromServer"; }
  std::uint32_t ID() override { return 0x42CD32A7u; }
  std::u16string GetMenuTextW() override;
  bool NeedEdit() override { return false; }
};

// Deletes the message.
class TFilterWipeAction : public TFilterAction {
public:
  const char *ClassName() const override { return "TFilterWipeAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string IDName() override { return u"Delete"; }
  std::uint32_t ID() override { return 0x351544FEu; }
  std::u16string GetMenuTextW() override;
  bool NeedEdit() override { return false; }
};

// Gives the message a colour group.
class TFilterSetColourAction : public TFilterAction {
public:
  const char *ClassName() const override { return "TFilterSetColourAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"SetColour"; }
  std::uint32_t ID() override { return 0x5F0C9424u; }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  bool Edit(IActionDialog &D) override;

  std::uint32_t CGroup = 0;  // identifier of the colour group
};

// The names of colour groups, for the colour action's display text; empty
// by default (the groups come with the search subsystem).
std::function<std::u16string(std::uint32_t GroupID)> &ColourGroupNameHook();
// One colour group as the windows that assign groups list it.
struct TColourGroupEntry {
  std::uint32_t Id = 0;
  std::u16string Name;
};
// The colour groups in their order, the default group first; none by
// default (the groups come with the search subsystem).
std::function<std::vector<TColourGroupEntry>()> &ColourGroupListHook();
// The identifiers of those groups in list order, as the colour list of the
// setup form counts them.
std::vector<std::uint32_t> ColourGroupIds();

// Sets the message's priority.
class TFilterSetPriorityAction : public TFilterAction {
public:
  const char *ClassName() const override { return "TFilterSetPriorityAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"Priority"; }
  std::uint32_t ID() override { return 0x5B6ABF94u; }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  bool Edit(IActionDialog &D) override;

  TMsgFilterPriority Priority = mfpNormal;
};
