#pragma once
// The message object of plug-ins (TPLXMessage): one per message record, made
// by the record's PlxIntf and kept by it with one reference. While a plug-in
// holds a reference beyond the record's own, the record's use count is raised
// once, so the record stays in memory. The object shows the record's texts
// by the string provider's buffer rule, its flags, dates and size, copies
// ranges of the stored bytes, and runs the requests (copy, move, delete,
// flags, note, made messages) through the folder's message actions, waiting
// for them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/objects/pellam_plx_message.h"
#include "plugins/plx_events.h"
#include "plugins/plx_objects.h"

class TUser;
class TMailFolder;
class TMailMessage;
class TMailMessageAction;
class TMsgAutoMaker;

class TPLXMessage : public TPLXStringProviderAdaptor {
public:
  explicit TPLXMessage(TMailMessage *AM);
  // The interface plug-ins see, without a new reference.
  IPLXMailMessage *MessageIntf() { return reinterpret_cast<IPLXMailMessage *>(&fMsgIntf); }
  TMailMessage *Message() const { return FM; }

  // The requests, as the table's slots answer them.
  PLXRESULT CopyMoveToFolder(TMailFolder *Target, bool Move);
  PLXRESULT CopyMoveToFolderByName(const std::u16string &FullName, bool Move);
  PLXRESULT CopyMoveToFolderObject(IPLXUnknown *Folder, bool Move);
  PLXRESULT DeleteMessage(bool Alternative);
  PLXRESULT SetFlags(std::uint32_t FlagsOn, std::uint32_t FlagsOff);
  PLXRESULT SetNote(const std::u16string &Note);
  PLXRESULT SaveContentToStream(IPLXStream *Stream, std::int32_t Offset, std::int32_t Count);
  // Makes the action (E_FAIL for none), adds the record and runs it, waiting.
  PLXRESULT RunOwnAction(const std::function<std::unique_ptr<TMailMessageAction>()> &Make);
  // The wide value of ID by the table of the message's texts; false for an
  // ID the record does not hold.
  bool WideValue(std::int32_t ID, std::u16string &Value);

protected:
  ~TPLXMessage() override;
  void *FindInterface(const PLXGUID &IID) override;
  // The first reference beyond the record's raises the record's use count,
  // the release back to the record's own lowers it.
  void CountChanged(std::int32_t Count, bool Added) override;

private:
  TPLXInterface<IPLXMailMessageVtbl> fMsgIntf;
  TMailMessage *FM;
};

// What the record keeps (PluginModelServices().CreateMessageIntf): one
// reference to the message object, handed to the filter events.
class TPLXMessageHolder : public TPLXMessageIntf {
public:
  explicit TPLXMessageHolder(TMailMessage *AM);
  ~TPLXMessageHolder() override;
  IPLXUnknown *PluginInterface() override;
  // The record's base flags (bit 0: deleted).
  bool MessageState(std::uint32_t &State) override;
  TPLXMessage *Object() const { return fObject; }

private:
  TPLXMessage *fObject;
};

// Where the message object's requests go: the action runner waits for the
// action (ExecMailAction with the wait flag), the maker runner makes the
// message in the calling thread (LaunchFromFilterW waiting), and the batch
// runner of the message lists hands its actions to the task executor without
// waiting. Tests put recorders in.
struct TPLXMessageServices {
  std::function<void(std::unique_ptr<TMailMessageAction>)> RunAction;
  std::function<void(std::unique_ptr<TMsgAutoMaker> Task, const std::u16string &Template,
                     const std::u16string &Recipient, bool SendNow, bool NeedRcpt)>
      LaunchMaker;
  std::function<void(std::vector<std::unique_ptr<TMailMessageAction>>)> RunActions;
};
TPLXMessageServices &PLXMessageServices();

// The actions of the requests on messages of the folder F (nullptr when the
// folder has none): a copy or move to Target; a delete as the account's
// (normal or alternative) delete settings say, flagging in place or moving to
// the delete folder; base flags set and cleared.
std::unique_ptr<TMailMessageAction> MakeCopyMoveAction(TMailFolder *Source, TMailFolder *Target, bool Move);
std::unique_ptr<TMailMessageAction> MakeDeleteAction(TMailFolder *F, bool Alternative);
std::unique_ptr<TMailMessageAction> MakeFlagAction(TMailFolder *F, std::uint32_t FlagsOn, std::uint32_t FlagsOff);

// A new message object over AM, as the record's PlxIntf makes it.
std::shared_ptr<IPLXMessage> NewPLXMessageIntf(TMailMessage *AM);
// The record behind a message object of the program; nullptr for a plug-in's
// own object and for null.
TMailMessage *PLXMessageToMailMessage(IPLXUnknown *Message);
// The message object of a record (through its PlxIntf) with a new reference
// for the caller; null for none.
IPLXMailMessage *PLXMessageOf(TMailMessage *M);

// The main window's current account, the folder its list shows and its
// selected message, for the core bridge; filled by the main window's wiring.
struct TPLXCurrentObjects {
  std::function<TUser *()> CurrentUser = [] { return static_cast<TUser *>(nullptr); };
  std::function<TMailFolder *()> CurrentFolder = [] { return static_cast<TMailFolder *>(nullptr); };
  std::function<TMailMessage *()> CurrentMessage = [] { return static_cast<TMailMessage *>(nullptr); };
  // The messages selected in the list, in its order, each with a use for the caller.
  std::function<std::vector<TMailMessage *>()> SelectedMessages = [] { return std::vector<TMailMessage *>(); };
};
TPLXCurrentObjects &PLXCurrentObjects();
// The selected message's object with a new reference, null when none is
// selected; always S_OK.
PLXRESULT PLXGetCurMessage(IPLXMailMessage **Message);
