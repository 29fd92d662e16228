#pragma once
// Filter runs: the filters of one or more filter kinds applied to one
// message that has just been stored, sent, read or replied to. The store
// thread, the SMTP client, the IMAP client and the property changer call
// RunMsgFilters on their own thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/enum_set.h"

class TMailFolder;
class TMailMessage;
class TMessageFilter;
class TFolderBase;
class TUser;

// Filter kinds (the genre of a filter set).
inline constexpr std::int32_t kFilterKindIncoming = 1;
inline constexpr std::int32_t kFilterKindOutgoing = 2;
inline constexpr std::int32_t kFilterKindRead = 3;
inline constexpr std::int32_t kFilterKindReplied = 4;
inline constexpr std::int32_t kFilterKindSelectiveDownload = 5;

enum TMsgProcessOption {
  mpoLogIn, mpoLogOut, mpoRemove, mpoSetRead, mpoOpen, mpoInvokedManual, mpoHotkeyStarted, mpoLogOnly,
  mpoNoCheck, mpoManualOnly, mpoSmtpSent
};
using TMsgProcessOptions = TEnumSet<TMsgProcessOption, std::uint16_t>;

// A caller's context for a run; a collector is one that gathers messages
// whose filters need more of the message than the caller has.
class TFilterContext {
public:
  virtual ~TFilterContext() = default;
};

enum TMsgRequestType { mrtHeader, mrtBody };

class TFilterMsgCollector : public TFilterContext {
public:
  virtual void AddFilteredMsg(TMailMessage *Msg) = 0;
  virtual void AddMsgRequest(TMailMessage *Msg, TMsgRequestType MsgReq) = 0;
  virtual void Execute() = 0;
};

// Runs the filters of the kinds FTypes (in order, -1 skipped) on the message
// at MPos of Base in Folder, or on AMessage when given. AFilters, when given,
// receives the names of the filters that acted. Answers the folder the
// message was moved to, nullptr when it stayed; WasDeleted tells whether a
// filter deleted it.
TMailFolder *RunMsgFilters(TFolderBase *Base, TMailFolder *Folder, std::int32_t &MPos, TMsgProcessOptions Options,
                           std::vector<std::u16string> *AFilters, bool &WasDeleted,
                           const std::vector<std::int32_t> &FTypes, TFilterContext *AContext = nullptr,
                           TMailMessage *AMessage = nullptr);

// The runs of one reading of an account on several threads (the readers of
// its feeds): what each run needs of the account, its filter store and its
// shared filters, is loaded once as the plan is made, on the thread that
// makes it. A filter counts its tests and builds its condition as it runs, so
// the plan's runs take turns.
class TFilterRunPlan {
public:
  TFilterRunPlan(TUser *AUser, std::vector<std::int32_t> AKinds);
  // Whether a run could act: the account has a filter of the kinds or a
  // shared filter, or a plug-in hears runs. Without one a run changes nothing.
  bool Needed() const;
  // RunMsgFilters of the plan's kinds; when no run is needed, nothing (nullptr).
  TMailFolder *Run(TFolderBase *Base, TMailFolder *Folder, std::int32_t &MPos, TMsgProcessOptions Options,
                   std::vector<std::u16string> *AFilters, bool &WasDeleted);

private:
  std::vector<std::int32_t> fKinds;
  bool fHasFilters = false;
  std::mutex fTurn;
};

// The core of a run, without the plug-in notifications: the account's shared
// filters and then its own filters of each kind in turn. Processed tells
// whether a filter ended the run.
TMailFolder *ProcessMsgFilters(TFolderBase *Base, TMailFolder *Folder, std::int32_t &MPos, TUser *U,
                               const std::vector<std::int32_t> &FTypes, TMsgProcessOptions Options,
                               std::vector<std::u16string> *AFilters, bool &WasDeleted, bool &Processed,
                               TFilterContext *AContext = nullptr, TMailMessage *AMessage = nullptr);

// Runs an explicit list of filters on a message record: each until one that
// matched is not marked "continue". Names receives the names of those that
// matched. Answers the folder the message went to when it differs from Folder.
TMailFolder *ApplyFilterList(TMailMessage *AMessage, TFolderBase *Base, TMailFolder *Folder,
                             const std::vector<TMessageFilter *> &Filters, TMsgProcessOptions Options,
                             bool &WasDeleted, bool &Processed, std::vector<std::u16string> *Names);

// The line logged for a filtered message: Prefix, then " (processed by
// "A", "B", deleted)" when filters acted, then ", URL: " and the message's
// link unless it was deleted. The callback, when given, receives the line;
// with Flag it goes to the account log.
using TFilterResultCallback = std::function<void(void *Object, TUser *Account, const std::u16string &Line)>;
std::u16string LogFilterResult(const std::vector<std::u16string> &Names, const std::u16string &Prefix,
                               const std::u16string &MessageID, bool Flag, const TFilterResultCallback &Callback,
                               void *CallbackObject, TUser *Account, TMailFolder *Folder, bool Deleted);
// The short form of the store thread: to the account log, no callback.
void LogFilterResult(const std::vector<std::u16string> &Names, const std::u16string &Prefix,
                     const std::u16string &MessageID, TUser *Account, TMailFolder *Folder, bool Deleted);

// Fills the hooks through which lower folders reach the filter runs and the
// filter store (done once as the program's units are constructed).
void InstallFilterRunHooks();
