/*
 * Applies an account's mail filters to one message and tells plug-ins before and after.
 * RunMsgFilters sends the two notifications around ProcessMsgFilters, which builds one message
 * source and lets two processors, shared filters and own filters, work on it for each kind in
 * turn. A move or deletion is left in that source and read back from it when the filters are done.
 * TFilterRunPlan decides beforehand whether a run could act and makes its runs take turns.
 * ApplyFilterList and the hooks at the end are the ways in for explicit lists, single filters and
 * the message actions.
 */
#include "filters/rules/filter_runs.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "filters/engine/msg_source_ops.h"
#include "filters/msgactions/msg_action_hooks.h"
#include "filters/rules/filter_plugin_events.h"
#include "filters/rules/filter_storage.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_filters.h"
#include "model/account_services.h"
#include "model/model_startup.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/url_containers.h"
#include "model/folder_store.h"
#include "platform/utf.h"

PL_HOOK_TABLE(TFilterPluginEvents, FilterPluginEvents)

namespace {

constexpr int kLogFilters = 4;  // the log category of filters
constexpr int kLogError = 1, kLogInfo = 4;
constexpr int kLogText = 70;  // an event whose argument is the text

void LogText(TUser *U, int Type, const std::u16string &Text) {
  TAccountLogEvent E;
  E.Id = kLogText;
  E.Type = Type;
  E.Category = kLogFilters;
  E.Args = {Text};
  AccountServicesHooks().PostLogEvent(U, E);
}

bool HasKind(const std::vector<std::int32_t> &FTypes, std::int32_t K) {
  return std::find(FTypes.begin(), FTypes.end(), K) != FTypes.end();
}

// ---- the processors

class TFilterProcessor {
public:
  TFilterProcessor(TFolderBase *ABase, TMailFolder *XSrcFolder, std::int32_t APos, TUser *AU,
                   TMsgProcessOptions AOptions, std::vector<std::u16string> *AFilters, TFilterContext *AContext,
                   TBaseMsgSource &ASrc)
      : Options(AOptions), FiltersW(AFilters), MsgSrc(ASrc), SrcFolder(XSrcFolder), Base(ABase), Pos(APos), User(AU),
        Collector(dynamic_cast<TFilterMsgCollector *>(AContext)), Context(AContext) {}
  virtual ~TFilterProcessor() = default;

  // AData is the tree level whose entries are to run. The processor of own filters compares it
  // with the level of each entry, while the one of shared filters has no tree to walk and ignores
  // it.
  virtual void ProcessList(std::int32_t FType, std::int32_t AData) = 0;
  virtual bool CanTest(TMessageFilter *) { return true; }
  virtual bool CanExecute(TMessageFilter *) { return true; }
  // The callback handed to ApplyTo. The two query actions set Allow through CanTest and
  // CanExecute; the other two are reports and leave Allow as it came.
  virtual void OnProcessFilter(TMessageFilter *Filter, TFilterProcessAction Action, bool &Allow) {
    switch (Action) {
      case fpaExecute:
        if (FiltersW) {
          // The same list carries different things by mode: a log-only run collects what the
          // filter writes through LogTo, another run just the filter's name.
          if (Options.Has(mpoLogOnly))
            Filter->LogTo(FiltersW);
          else
            FiltersW->push_back(Filter->Name());
        }
        break;
      case fpaQueryTest: Allow = CanTest(Filter); break;
      case fpaQueryExecute: Allow = CanExecute(Filter); break;
      case fpaTest: break;
    }
  }

  // Called ahead of each filter. Once the source is initialized it does nothing, so what an
  // earlier filter left in the source is still there for the next one.
  void InitMsgSource() {
    if (MsgSrc.Initialized()) return;
    MsgSrc.SetData(SrcFolder, Pos);
    MsgSrc.SourceFolder = SrcFolder;
  }

  // Runs one filter and keeps a failure from ending the run: a standard exception is logged with
  // the filter's name and counts as no match, so the next filter still gets its turn.
  void ProcessFilter(TMessageFilter *Filter) {
    bool r = false;
    try {
      r = Filter->ApplyTo(&MsgSrc, Options.Has(mpoLogOnly), Options,
                          [this](TMessageFilter *F, TFilterProcessAction A, bool &Allow) { OnProcessFilter(F, A, Allow); });
    } catch (const std::exception &e) {
      LogText(User, kLogError, u"Filter: " + Filter->Name() + u"; Exception: " + ExceptionMessage(e));
      r = false;
    }
    // Both conditions are needed to end the run. A filter that matched and is marked to continue
    // leaves Processed false; a later one that matches without the mark sets it, and the filters
    // after that are not reached.
    if (r && !Filter->IsContinue()) Processed = true;
  }

  TMsgProcessOptions Options;
  // Nothing in the class sets this back to false, so once a filter has ended the run, ProcessList
  // returns at once for every later kind.
  bool Processed = false;
  std::vector<std::u16string> *FiltersW;
  // Both processors of a run refer to the same source, which therefore has to be created before
  // them and outlive them.
  TBaseMsgSource &MsgSrc;
  TMailFolder *SrcFolder;
  TFolderBase *Base;
  // A copy taken when the processor is made; later changes to the caller's position are not
  // followed.
  std::int32_t Pos;
  TUser *User;
  std::int32_t Data = 0;
  TFilterMsgCollector *Collector;
  TFilterContext *Context;
};

// The filters of other accounts that this account runs too; each at most
// once per message, however many of the run's kinds list it.
class TSharedFilterProcessor : public TFilterProcessor {
public:
  using TFilterProcessor::TFilterProcessor;

  // The account keeps each shared filter under one set only; a filter
  // belongs to a kind when the set of that kind in its own store lists it.
  void ProcessList(std::int32_t FType, std::int32_t) override {
    if (Processed || !User) return;
    // Gathers the shared filters of all sets before running the first one. The list keeps its
    // references until the loop below is done.
    std::vector<TFilterRef> shared;
    for (int set = kFirstFilterSet; set <= kLastFilterSet; ++set)
      for (TFilterRef &ref : AccountFilters(*User).SharedFilters(set))
        if (std::find(shared.begin(), shared.end(), ref) == shared.end()) shared.push_back(std::move(ref));
    for (const TFilterRef &ref : shared) {
      auto *f = dynamic_cast<TMessageFilter *>(ref.get());
      auto *store = f ? dynamic_cast<TFilterStorage *>(f->Storage) : nullptr;
      // The filter's own store decides whether the filter is of this kind, not the store of the
      // account that shares it. A failed cast or a missing set leaves kindSet null, and the filter
      // is passed over.
      TMsgFilterList *kindSet = store ? store->LoadedFilterSet(FType) : nullptr;
      if (!kindSet || kindSet->IndexOfFilter(f) < 0) continue;
      InitMsgSource();
      ProcessFilter(f);
      if (Processed) return;
    }
  }
  // Refuses a filter that was already taken up for this message. With kinds 1 and 3 and a filter
  // in both sets, the run of kind 1 records it, and the query during kind 3 finds it here and sets
  // Allow to false.
  bool CanTest(TMessageFilter *Filter) override { return !fCheckedFilters.count(Filter); }
  void OnProcessFilter(TMessageFilter *Filter, TFilterProcessAction Action, bool &Allow) override {
    TFilterProcessor::OnProcessFilter(Filter, Action, Allow);
    // Only an actual test or execution is recorded. Being asked about does not use up the filter's
    // one turn, so a filter that got no further than a query can still be tested under a later
    // kind.
    if (Action == fpaTest || Action == fpaExecute) fCheckedFilters.insert(Filter);
  }

private:
  // Lasts as long as the processor, that is for one message, and compares filters by address.
  std::set<TMessageFilter *> fCheckedFilters;
};

// The account's own filters: the top-level entries of the set of each kind,
// in tree order (sub-filters are run by their parents).
class TUserFilterProcessor : public TFilterProcessor {
public:
  using TFilterProcessor::TFilterProcessor;

  void ProcessList(std::int32_t FType, std::int32_t AData) override {
    if (Processed || !User) return;
    TFilterStorage *store = AccountFilterStore(*User);
    TMsgFilterList *set = store ? store->GetFilterSet(FType) : nullptr;
    if (!set) return;
    for (int i = 0; i < set->Count(); ++i) {
      // Entries of other levels are skipped. For a set with levels 0, 1, 1, 0, 1 and AData 0, the
      // entries at 0 and 3 are applied here and the rest are left to their parents.
      if (set->GetLevel(i) != AData) continue;
      TMessageFilter *f = set->GetFilter(i);
      if (!f) continue;
      InitMsgSource();
      ProcessFilter(f);
      if (Processed) return;
    }
  }
};

void PutBool(TDataContainer &P, std::int32_t Id, bool V) { P.SetInt(Id, V ? -1 : 0); }

// Whether a notificator of the list hears the event now.
bool Listened(const std::vector<TFilterEventNotificator> &Notificators, int EventID) {
  // A list with entries is not enough when a Listening hook is set: one entry and a hook that
  // answers false give false, while without a hook one entry gives true.
  if (Notificators.empty()) return false;
  const auto &listening = FilterPluginEvents().Listening;
  return !listening || listening(EventID);
}

// The provider of a run's notifications, built on the first one that has a
// notificator to hear it.
struct TRunProvider {
  // The record read for the run is kept while its object may be handed out.
  ~TRunProvider() {
    // Members are destroyed after the body of a destructor, which would be after DecUse. The
    // interface is therefore dropped by hand before the record it came from is given back.
    Message.reset();
    if (Loaded) Loaded->DecUse();
  }
  // Value 2 is a plain pointer to the object in Message, so the container is of use only while
  // Message holds it.
  TDataContainer Values;
  std::shared_ptr<IPLXMessage> Message;
  // Set only when the notification read the record itself, and then it stands for one use count to
  // return. A record given by the caller is not counted here.
  TMailMessage *Loaded = nullptr;
  bool Filled = false;
};

// Answers false as soon as one notificator does, and those behind it are not called. It answers
// true when nobody listens or no message can be found, so the filters then run. The provider
// passes from the first event to the second, which spares a second lookup of the message and the
// kinds.
bool NotifyPluginFilterEvent(TMailFolder *Folder, std::int32_t Pos, const std::vector<std::int32_t> &FTypes,
                             const std::vector<TFilterEventNotificator> &Notificators, int EventID,
                             TRunProvider &Provider, TMsgProcessOptions Options, TMailMessage *AMessage, bool Taken,
                             bool Processed, bool Deleted) {
  if (!Listened(Notificators, EventID)) return true;
  if (!Provider.Filled) {
    TMailMessage *M = AMessage;
    if (!M && Folder) {
      if (TFolderSession mb{Folder, TSessionKind::Read}) M = mb->GetMsgHeader(Pos, Folder);
      // Filled stays false here, so a later event with the same provider tries again.
      if (!M) return true;
      // The session ended with the statement above. The use count keeps the record for the
      // notificators until the provider is destroyed.
      M->IncUse();
      Provider.Loaded = M;
      Provider.Message = M->PlxIntf();
    } else if (M) {
      Provider.Message = M->PlxIntf();
    } else {
      return true;
    }
    Provider.Values.SetPtr(2, Provider.Message.get());
    // Kind k goes to value 2 + k: a run of kinds 1 and 3 gives -1, 0, -1, 0 in values 3 to 6. Kind
    // 5 has no value of its own.
    for (std::int32_t k = 1; k <= 4; ++k) PutBool(Provider.Values, 2 + k, HasKind(FTypes, k));
  }
  // Written anew for each event, because the outcome in 7 to 9 is known only after the filters
  // ran.
  PutBool(Provider.Values, 7, Taken);
  PutBool(Provider.Values, 8, Processed);
  PutBool(Provider.Values, 9, Deleted);
  PutBool(Provider.Values, 10, Options.Has(mpoInvokedManual));
  PutBool(Provider.Values, 11, Options.Has(mpoHotkeyStarted));
  PutBool(Provider.Values, 12, Options.Has(mpoManualOnly));
  PutBool(Provider.Values, 13, Options.Has(mpoLogOnly));
  Provider.Filled = true;
  for (const auto &N : Notificators)
    if (N && !N(EventID, Provider.Values)) return false;
  return true;
}

}  // namespace

// ---- runs

TMailFolder *ProcessMsgFilters(TFolderBase *Base, TMailFolder *Folder, std::int32_t &MPos, TUser *U,
                               const std::vector<std::int32_t> &FTypes, TMsgProcessOptions Options,
                               std::vector<std::u16string> *AFilters, bool &WasDeleted, bool &Processed,
                               TFilterContext *AContext, TMailMessage *AMessage) {
  // The record comes from the caller's base: a base the caller holds open
  // answers it without reading the folder's index again.
  TMailMessage *record = nullptr;
  // A message given by the caller needs no reading, and without a base there is nothing to read
  // from.
  if (TFolderSession read = !AMessage && Base ? TFolderSession(*Base, TSessionKind::Read) : TFolderSession()) {
    record = read->GetMsgHeader(MPos, Folder);
    read.End();
    if (record) {
      // Keeps the record once the session is over; TRelease below gives the count back, also when
      // an exception leaves the function.
      record->IncUse();
      record->Folder = Folder;
      record->BaseIdx = MPos;
    }
  }
  // Declared ahead of src on purpose: locals are destroyed in reverse order, so the source built
  // on the record goes first and the count is returned after it.
  struct TRelease {
    TMailMessage *M;
    ~TRelease() {
      if (M) M->DecUse();
    }
  } release{record};
  TMailMessage *given = AMessage ? AMessage : record;
  TBaseMsgSource src(given);
  if (given) {
    // A given message names its own folder, while a record read here belongs to Folder. With
    // neither, the processors point the source at Folder and MPos before their first filter.
    src.SourceFolder = AMessage ? AMessage->Folder : Folder;
    src.SetData(Folder, MPos);
  }
  // A program's output that an action stored as a new message gets the
  // incoming filters of its own.
  src.OnImported = [U, Options](TMailFolder *To, std::int32_t Index) {
    try {
      std::unique_ptr<TFolderBase> mb = OpenFolderBase(To);
      std::int32_t pos = Index;
      bool deleted = false, processed = false;
      // Goes to the core directly, so plug-ins get no notification for the stored output. The
      // nested run has a base, a source and results of its own, and an error in it ends in the
      // exception log instead of reaching the action that stored the message.
      ProcessMsgFilters(mb.get(), To, pos, U, {kFilterKindIncoming}, Options, nullptr, deleted, processed);
    } catch (const std::exception &e) {
      WriteExLog(u"AdvFltImpl", u"RunExternal: post processing", &e);
    }
  };
  // Loaded when it is not, once however many threads ask.
  if (U) AccountFilters(*U).GetFilterDB();
  Processed = false;
  TSharedFilterProcessor shared(Base, Folder, MPos, U, Options, AFilters, AContext, src);
  TUserFilterProcessor own(Base, Folder, MPos, U, Options, AFilters, AContext, src);
  // For kinds 1 and 3 the order is shared 1, own 1, shared 3, own 3. A filter that ends the run in
  // any of these steps cuts off all that follow.
  for (std::int32_t kind : FTypes) {
    if (kind == -1) continue;
    shared.ProcessList(kind, 0);
    Processed = shared.Processed;
    if (!Processed) {
      own.ProcessList(kind, 0);
      Processed = own.Processed;
    }
    if (Processed) break;
  }
  WasDeleted = src.fDeleted;
  return src.TargetFolder;
}

TMailFolder *RunMsgFilters(TFolderBase *Base, TMailFolder *Folder, std::int32_t &MPos, TMsgProcessOptions Options,
                           std::vector<std::u16string> *AFilters, bool &WasDeleted,
                           const std::vector<std::int32_t> &FTypes, TFilterContext *AContext, TMailMessage *AMessage) {
  // Needed for the case where a plug-in takes the message and ProcessMsgFilters, which would set
  // it, is not called.
  WasDeleted = false;
  // Copies, so that a registration on another thread cannot change a list under a run.
  const std::vector<TFilterEventNotificator> before = FilterPluginEvents().Before;
  const std::vector<TFilterEventNotificator> after = FilterPluginEvents().After;
  TRunProvider provider;
  const bool pass = NotifyPluginFilterEvent(Folder, MPos, FTypes, before, kFilterEventBefore, provider, Options,
                                            AMessage, false, false, false);
  TMailFolder *result = nullptr;
  bool processed = false;
  if (pass) {
    // With neither a folder nor a message that has one, the account stays null and both processors
    // return without running a filter.
    TUser *U = Folder ? Folder->User : (AMessage && AMessage->Folder ? AMessage->Folder->User : nullptr);
    result = ProcessMsgFilters(Base, Folder, MPos, U, FTypes, Options, AFilters, WasDeleted, processed, AContext,
                               AMessage);
  } else if (provider.Message && FilterPluginEvents().MessageState) {
    // No filter ran that could have recorded a deletion, so the plug-in that took the message is
    // judged by the state word: 5 has bit 0 set and counts as deleted, 4 does not.
    std::uint32_t state = 0;
    if (FilterPluginEvents().MessageState(*provider.Message, state)) WasDeleted = (state & 1) != 0;
  }
  // Sent even when a plug-in took the message; Taken is then true and Processed false.
  NotifyPluginFilterEvent(Folder, MPos, FTypes, after, kFilterEventAfter, provider, Options, AMessage, !pass, processed,
                          WasDeleted);
  return result;
}

TFilterRunPlan::TFilterRunPlan(TUser *AUser, std::vector<std::int32_t> AKinds) : fKinds(std::move(AKinds)) {
  if (!AUser) return;
  if (TFilterStorage *store = AccountFilterStore(*AUser))
    for (std::int32_t kind : fKinds)
      if (TMsgFilterList *set = kind == -1 ? nullptr : store->GetFilterSet(kind); set && set->Count() > 0)
        fHasFilters = true;
  // A shared filter runs for every kind whose set in its own store lists it.
  for (int set = kFirstFilterSet; set <= kLastFilterSet && !fHasFilters; ++set)
    fHasFilters = !AccountFilters(*AUser).SharedFilters(set).empty();
}

bool TFilterRunPlan::Needed() const {
  // The part about filters is fixed when the plan is made, so a filter added later is not noticed.
  // Plug-ins are asked about on each call.
  return fHasFilters || Listened(FilterPluginEvents().Before, kFilterEventBefore) ||
         Listened(FilterPluginEvents().After, kFilterEventAfter);
}

TMailFolder *TFilterRunPlan::Run(TFolderBase *Base, TMailFolder *Folder, std::int32_t &MPos,
                                 TMsgProcessOptions Options, std::vector<std::u16string> *AFilters,
                                 bool &WasDeleted) {
  WasDeleted = false;
  if (!Needed()) return nullptr;
  // Taken after the check, so runs with nothing to do never wait. It is held through the
  // notifications too, hence a notificator must not call Run of the same plan: one thread cannot
  // lock a std::mutex twice.
  std::lock_guard<std::mutex> turn(fTurn);
  return RunMsgFilters(Base, Folder, MPos, Options, AFilters, WasDeleted, fKinds);
}

TMailFolder *ApplyFilterList(TMailMessage *AMessage, TFolderBase *, TMailFolder *Folder,
                             const std::vector<TMessageFilter *> &Filters, TMsgProcessOptions Options,
                             bool &WasDeleted, bool &Processed, std::vector<std::u16string> *Names) {
  TBaseMsgSource src(AMessage);
  // The record's own Folder and BaseIdx say where the message is, so the caller has to fill both
  // before the call.
  if (AMessage) {
    src.SourceFolder = AMessage->Folder;
    src.SetData(Folder, AMessage->BaseIdx);
  }
  bool matched = false;
  for (TMessageFilter *f : Filters) {
    // No callback is passed, so the names are collected by hand below. An exception leaving
    // ApplyTo goes on to the caller, unlike in ProcessFilter.
    if (!f || !f->ApplyTo(&src, false, Options, nullptr)) continue;
    if (Names) Names->push_back(f->Name());
    matched = true;
    if (!f->IsContinue()) break;
  }
  WasDeleted = src.fDeleted;
  // Means that some filter matched, even if all that did were marked to continue. In
  // ProcessMsgFilters the same name means that a filter ended the run.
  Processed = matched;
  return matched && src.TargetFolder != Folder ? src.TargetFolder : nullptr;
}

std::u16string LogFilterResult(const std::vector<std::u16string> &Names, const std::u16string &Prefix,
                               const std::u16string &MessageID, bool Flag, const TFilterResultCallback &Callback,
                               void *CallbackObject, TUser *Account, TMailFolder *Folder, bool Deleted) {
  TURLMsgID url;
  url.SetWStr(30, MessageID);
  std::u16string text;
  if (!Names.empty()) {
    std::u16string joined;
    // The separator brings the opening quote of the next name along: A and B become "A", "B".
    for (std::size_t i = 0; i < Names.size(); ++i) joined += (i ? u", \"" : u"\"") + Names[i] + u"\"";
    text = FormatW(GetLngString(1319), {joined});
    if (Deleted) text += GetLngString(1320);
    text = u" (" + text + u")";
  }
  // A deleted message has no place a link could lead to, so the line then ends with the filter
  // names or with the prefix.
  if (!Deleted) {
    url.SetWStr(29, Folder ? Folder->FullNameSearchable() : std::u16string());
    text += u", URL: " + url.Compile();
  }
  const std::u16string line = Prefix + text;
  if (Callback) Callback(CallbackObject, Account, line);
  if (Flag) LogText(Account, kLogInfo, line);
  return line;
}

void LogFilterResult(const std::vector<std::u16string> &Names, const std::u16string &Prefix,
                     const std::u16string &MessageID, TUser *Account, TMailFolder *Folder, bool Deleted) {
  LogFilterResult(Names, Prefix, MessageID, true, nullptr, nullptr, Account, Folder, Deleted);
}

// ---- hooks

void InstallFilterRunHooks() {
  InstallFilterStoreHooks();
  MsgActionHooks().RunRepliedFilters = [](TFolderBase &B, std::int32_t Index) {
    bool deleted = false;
    std::int32_t pos = Index;
    RunMsgFilters(&B, B.Folder(), pos, TMsgProcessOptions(), nullptr, deleted, {kFilterKindReplied});
  };
  // The re-filter and hot-key actions of the message actions.
  MsgActionHooks().RunFilters = [](TFilterRunRequest &R, std::int32_t Kind) {
    // The run takes its position by reference; a copy keeps the request's Index as it was.
    std::int32_t pos = R.Index;
    bool deleted = false;
    TMailFolder *moved = RunMsgFilters(R.Base, R.Folder, pos, TMsgProcessOptions::FromBits(R.Options), R.Acted,
                                       deleted, {Kind}, nullptr, R.Message);
    R.Deleted = deleted;
    return moved;
  };
  // An explicit filter list is a vector of the account's filters, made by
  // whoever asks for the run and freed through FreeFilterList.
  MsgActionHooks().ApplyFilterList = [](TFilterRunRequest &R, void *List, bool &Matched) -> TMailFolder * {
    // Set before the early return, so the caller finds a value even without a list.
    Matched = false;
    if (!List) return nullptr;
    std::vector<TMessageFilter *> filters;
    // Entries that are null or no message filters drop out at the cast. The plain pointers hold
    // because List keeps its references during the call.
    for (const TFilterRef &f : *static_cast<std::vector<TFilterRef> *>(List))
      if (auto *mf = dynamic_cast<TMessageFilter *>(f.get())) filters.push_back(mf);
    bool deleted = false;
    TMailFolder *moved = ApplyFilterList(R.Message, R.Base, R.Folder, filters, TMsgProcessOptions::FromBits(R.Options),
                                         deleted, Matched, R.Acted);
    R.Deleted = deleted;
    return moved;
  };
  // The pointer must come from a new of exactly this vector type. Deleting null does nothing.
  MsgActionHooks().FreeFilterList = [](void *List) { delete static_cast<std::vector<TFilterRef> *>(List); };
  MsgActionHooks().ApplyFilterByUID = [](TUser *U, const std::u16string &FilterUID, TFolderBase &, TMailFolder *F,
                                         const std::vector<std::int32_t> &Indexes, std::uint16_t Options) {
    if (!U) return false;
    const TFilterRef ref = AccountFilters(*U).GetFilterByUID(FilterUID);
    auto *filter = dynamic_cast<TMessageFilter *>(ref.get());
    // False tells that the account has no such filter. True tells that it was applied to all the
    // indexes, whether or not it matched any.
    if (!filter) return false;
    // One source serves all the messages and is pointed at the next index before each application.
    TBaseMsgSource src(nullptr);
    src.SourceFolder = F;
    for (std::int32_t idx : Indexes) {
      src.SetData(F, idx);
      filter->ApplyTo(&src, false, TMsgProcessOptions::FromBits(Options), nullptr);
    }
    return true;
  };
  MsgActionHooks().LogFilterResult = [](const std::vector<std::u16string> &Acted, const std::u16string &Prefix,
                                        const std::string &MsgID, bool AccountLog, TUser *U, TMailFolder *F,
                                        bool Deleted) {
    return LogFilterResult(Acted, Prefix, Utf8ToUtf16(MsgID), AccountLog, nullptr, nullptr, U, F, Deleted);
  };
}

namespace {

// The model's filter hooks and the replied filters of the message actions
// are filled as the program's units are constructed.
struct THookFiller {
  THookFiller() { InstallFilterRunHooks(); }
} gHookFiller;

}  // namespace
