#pragma once
// What the message-format and foundation code needs of three higher
// subsystems: the sorting office (message actions), templates and form
// messages, and the organizer (scheduler). Each group is a table of hooks that
// the owning subsystem fills when it initialises; until then a neutral default
// answers (nothing made, nothing stored, no text), so that callers and tests
// run on their own and tests can put fakes in. Folders, messages and accounts
// pass as the objects of their subsystems, opaque here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/data_container.h"
#include "foundation/locks.h"
#include "foundation/streams.h"
#include "platform/object.h"

// ---- Sorting office

// The action that deletes messages of a folder.
class IMsgDeleteAction {
public:
  virtual ~IMsgDeleteAction() = default;
  virtual void AddMsg(TObject *Message) = 0;
  // Runs the action on the messages added, once.
  virtual void Run() {}
};

// Mode 3 of CreateMsgDeleteAction deletes in place (marks deleted) without moving.
constexpr int kMsgDeleteInPlace = 3;

// The read flag of a stored message's flag word.
constexpr std::uint32_t kStoredMsgReadFlag = 2;

// What a filter action does with a made message.
enum TMsgFilterSendOption { fsoDefault, fsoSend, fsoQueue, fsoDraft, fsoEdit };

struct TSortingOfficeServices {
  std::function<std::unique_ptr<IMsgDeleteAction>(TObject *Folder, int Mode)> CreateMsgDeleteAction =
      [](TObject *, int) { return std::unique_ptr<IMsgDeleteAction>(); };
  // Start-up steps of the action registry: "InitMsgActions" (registers the
  // standard actions by keyword: "load", "edit", "reply", "reply.all",
  // "redirect", ...), "RegisterMsgActions" (runs the chain of registrations)
  // and "FinalizeStdMsgActions" (frees the registry).
  std::function<void()> InitMsgActions = [] {};
  std::function<void()> RegisterMsgActions = [] {};
  std::function<void()> FinalizeStdMsgActions = [] {};
};
TSortingOfficeServices &SortingOfficeServices();

// ---- Templates, macros and form messages

// The template macros of the command-line message maker; each takes a
// double-quoted argument.
inline constexpr const char *kMacroInclude = "%INCLUDE=";
inline constexpr const char *kMacroPut = "%PUT=";
inline constexpr const char *kMacroAttachFile = "%ATTACHFILE=";
inline constexpr const char *kMacroSubject = "%SUBJECT=";

// A display name and address.
struct TNameAddress {
  std::u16string Name, Address;
};

// A card-file submission from the command line.
enum TCardFileOption { cfoDelDataFile = 1 };
struct TSubmitCardFileCommand {
  std::u16string CardFileName;  // compared in upper case with the configured card files
  std::u16string CardFileData;  // the data file that fills the form
  std::uint32_t Options = 0;    // cfoDelDataFile: the data file is deleted after reading
  std::u16string User;          // the account
  // Held by the command while it waits and runs; a caller waiting for the
  // form (MakeCardFileWaiter) goes on when the last hold goes: the form has
  // closed, or the command was dropped.
  std::shared_ptr<const void> Waiter;
  std::u16string MessageURL;      // the message the form is submitted for (its URL); empty: none
  std::uintptr_t OwnerWindow = 0;  // the window the form opens over; 0: the main window
};

// The template processor (a typed value container in its subsystem).
class IAccountTemplate {
public:
  virtual ~IAccountTemplate() = default;
  virtual void SetAccountData(TObject *Account, TObject *Folder) = 0;
  virtual void AssignMsg(TObject *LoadedMessage, bool IsAnswered) = 0;
  virtual void SetSubject(const std::u16string &Subject) = 0;
  virtual std::u16string Parse(const std::u16string &Template) = 0;
  // The files the template names to attach.
  virtual std::vector<std::u16string> FilesToAttachW() = 0;
  // The account, which the template may change.
  virtual TObject *User() = 0;
  virtual void AddExtraHeader(const std::string &Name, const std::string &Value) = 0;
  virtual void CopyFrom(IAccountTemplate &Source, const std::vector<std::int32_t> &Ids) = 0;
  // The processor's values by identifier (header fields, options, the extra
  // headers: count 253, names 400000+i, values 500000+i); nullptr when it
  // keeps none that callers may read or set.
  virtual TDataContainer *Values() { return nullptr; }
};

struct TTemplateServices {
  std::function<TNameAddress(TObject *Account)> GetUserFromAddress = [](TObject *) { return TNameAddress(); };
  std::function<TNameAddress(TObject *Account)> GetUserReplyToAddress = [](TObject *) { return TNameAddress(); };
  // The language text of that name, trimmed and expanded as a template.
  std::function<std::u16string(const std::u16string &Name)> ProcessLngTemplate = [](const std::u16string &) {
    return std::u16string();
  };
  // Queues a card-file submission for the main thread.
  std::function<void(const TSubmitCardFileCommand &)> AddCardFileCommand = [](const TSubmitCardFileCommand &) {};
  std::function<std::unique_ptr<IAccountTemplate>()> CreateAccountTemplate = [] {
    return std::unique_ptr<IAccountTemplate>();
  };
};
TTemplateServices &TemplateServices();

// ---- Organizer

// A scheduler event as its maker sees it.
struct TTimeTemplateRef {
  std::int32_t StoredID = 0;
};

struct TOrganizerServices {
  // Makes an event that sends the message of Url (DelayedSendUrl) when due;
  // nullptr when none was made.
  std::function<std::shared_ptr<TTimeTemplateRef>(const std::u16string &Url, const std::u16string &Delay,
                                                  const std::u16string &Title)>
      AddDelayedSendEvent = [](const std::u16string &, const std::u16string &, const std::u16string &) {
        return std::shared_ptr<TTimeTemplateRef>();
      };
  // Removes an event that AddDelayedSendEvent made for a message that was
  // not stored after all.
  std::function<void(std::int32_t StoredID)> RemoveDelayedSendEvent = [](std::int32_t) {};
  // Start-up steps of the scheduler, the notes window and the ticker.
  std::function<void()> TimeUtilInitData = [] {};
  std::function<void()> InitTimeUtil = [] {};
  std::function<void()> FinalizeTimeUtil = [] {};
  std::function<void()> FinalizeMTicker = [] {};
  std::function<void()> DoneSmartPellam = [] {};
};
TOrganizerServices &OrganizerServices();

// The address of a message waiting in the Outbox for a delayed send:
// "msgid:" + id + "?folder=" + the Outbox name.
std::u16string DelayedSendUrl(const std::u16string &MsgId, const std::u16string &OutboxName);
