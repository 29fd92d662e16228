/*
 * Answers plug-ins' calls on lists of stored messages through static function tables, whose
 * entries turn the interface pointer back into the C++ object and run the longer operations inside
 * PLXGuarded. A list is a vector of record pointers in which each entry owns one use of its
 * record, so code that adds, replaces or drops an entry has to keep that balance. Filling a list
 * collects the records under the holder registry first and asks the plug-in's filter afterwards.
 * Copy, move, delete and flag requests all become a TBatch, which is split by source folder into
 * actions and passed to RunActions.
 */
#include "plugins/objects/plx_message_list.h"

#include <algorithm>
#include <utility>

#include "foundation/lists.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msglist/holders/holder_registry.h"
#include "msglist/holders/msglist_holder.h"
#include "plugins/objects/plx_folders.h"
#include "plugins/objects/plx_message.h"
#include "plugins/objects/plx_provider_strings.h"

namespace {

const PLXGUID kIList = PLX_IID_IMESSAGELIST;
const PLXGUID kIFilter = PLX_IID_IMESSAGEFILTER;

// The cast is unchecked: S has to be the interface of a TPLXMessageList, as it is for calls that
// come through kListVtbl.
TPLXMessageList &ListOf(IPLXMessageList *S) { return *static_cast<TPLXMessageList *>(plx::ObjectOf(S)); }

// Asks a filter about a record through the record's message object.
bool Accepts(IPLXMessageFilter *F, TMailMessage *M) {
  // PLXMessageOf returns a reference the caller has to release; Adopt takes it over without adding
  // another, and it is dropped when the question is answered.
  TPLXRef<IPLXMailMessage> m = TPLXRef<IPLXMailMessage>::Adopt(PLXMessageOf(M));
  return F->lpVtbl->IsMessageOK(F, m.Get()) != 0;
}

// The index is one of the list's entries (Past: or the place after the last).
bool InRange(const TPLXMessageList &L, std::int32_t I, bool Past = false) {
  // With three entries, 0 to 2 are in range, and 3 as well when Past is set; a negative index is
  // refused before the cast to an unsigned type.
  return I >= 0 && static_cast<std::size_t>(I) < L.Entries().size() + (Past ? 1 : 0);
}

// The target folder of a copy or move: a folder object of the program, or a
// plug-in's own named by its full path (text 501).
TMailFolder *FolderByName(const std::u16string &FullName) {
  // Without a root user, or with an empty name, the result is null, which CopyMove answers with
  // PLX_E_INVALIDARG.
  return RootUser() && !FullName.empty() ? RootUser()->FindFolder(FullName) : nullptr;
}
TMailFolder *TargetFolder(IPLXUnknown *Folder) {
  if (!Folder) return nullptr;
  // The program's own folder objects are recognised first; what is left is read as a string
  // provider, so a foreign object has to offer that interface.
  if (TMailFolder *own = PLXFolderToMailFolder(Folder)) return own;
  return FolderByName(DataProviderGetStringW(reinterpret_cast<IPLXStringProvider *>(Folder), PLX_FOLDER_FULL_PATH));
}

PLXRESULT CopyMove(IPLXMessageList *S, TMailFolder *Target, bool Move) {
  return PLXGuarded([&] {
    // Refused before the batch is built, so a move to an unknown folder leaves the entries in the
    // list.
    if (!Target) return PLX_E_INVALIDARG;
    TPLXMessageList::TBatch b;
    b.Kind = Move ? TPLXMessageList::bkMove : TPLXMessageList::bkCopy;
    b.Target = Target;
    return ListOf(S).RunBatch(b);
  });
}

// Puts M (with a use of its own) at Index: in place of the entry there, or
// inserted before it.
PLXRESULT Put(IPLXMessageList *S, std::int32_t Index, IPLXMailMessage *Message, bool Insert) {
  return PLXGuarded([&] {
    TPLXMessageList &l = ListOf(S);
    TMailMessage *m = PLXMessageToMailMessage(reinterpret_cast<IPLXUnknown *>(Message));
    // Insert doubles as the Past argument: the place after the last entry is allowed for an
    // insertion but not for a replacement.
    if (!m || !InRange(l, Index, Insert)) return PLX_E_INVALIDARG;
    std::vector<TMailMessage *> &e = l.Items();
    // Raised before the old entry's use is given back, so replacing an entry by the same record
    // never lets the count drop in between.
    m->IncUse();
    if (Insert) {
      e.insert(e.begin() + Index, m);
    } else {
      // After the swap m is the record that stood in the list, and the DecUse that follows gives
      // back that entry's use, not the new one's.
      std::swap(e[static_cast<std::size_t>(Index)], m);
      m->DecUse();
    }
    return PLX_S_OK;
  });
}

// Rearranges the entries with Act; their use counts stay.
template <class F>
PLXRESULT Rearrange(IPLXMessageList *S, F Act) {
  // Act gets the entry vector itself and returns the result code; running it inside PLXGuarded
  // covers index checks and plug-in comparators alike.
  return PLXGuarded([&] { return Act(ListOf(S).Items()); });
}

struct TSortContext {
  IPLXMessageComparator *Comparator;
};
// Adapts the plug-in's comparator to the callback of QuickSortPointers: both records are wrapped
// in message objects for the one call, and the comparator's result is passed on unchanged.
int CompareEntries(void *Context, void *A, void *B) {
  auto *c = static_cast<TSortContext *>(Context);
  TPLXRef<IPLXMailMessage> a = TPLXRef<IPLXMailMessage>::Adopt(PLXMessageOf(static_cast<TMailMessage *>(A)));
  TPLXRef<IPLXMailMessage> b = TPLXRef<IPLXMailMessage>::Adopt(PLXMessageOf(static_cast<TMailMessage *>(B)));
  return c->Comparator->lpVtbl->Compare(c->Comparator, a.Get(), b.Get());
}

// The entries are matched to the members of IPLXMessageListVtbl by position, so their order here
// must follow that declaration.
const IPLXMessageListVtbl kListVtbl = {
    plx::CallQueryInterface<IPLXMessageList>,
    plx::CallAddRef<IPLXMessageList>,
    plx::CallRelease<IPLXMessageList>,
    [](IPLXMessageList *S) { return static_cast<std::int32_t>(ListOf(S).Entries().size()); },
    [](IPLXMessageList *S, std::int32_t Index, IPLXMailMessage **Out) -> PLXRESULT {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      // *Out is already null at this point, so a caller that ignores the result still finds no
      // stale pointer.
      if (!InRange(ListOf(S), Index)) return PLX_E_INVALIDARG;
      *Out = PLXMessageOf(ListOf(S).Entries()[static_cast<std::size_t>(Index)]);
      return *Out ? PLX_S_OK : PLX_E_FAIL;
    },
    [](IPLXMessageList *S, std::int32_t Index, IPLXMailMessage *M) { return Put(S, Index, M, false); },
    [](IPLXMessageList *S) {
      ListOf(S).Clear();
      return PLX_S_OK;
    },
    [](IPLXMessageList *S, IPLXMailMessage *M) {
      // Adding is inserting at the end: with three entries the index is 3, which Put accepts
      // because it checks insertions with Past.
      return Put(S, static_cast<std::int32_t>(ListOf(S).Entries().size()), M, true);
    },
    [](IPLXMessageList *S, std::int32_t Index, IPLXMailMessage *M) { return Put(S, Index, M, true); },
    [](IPLXMessageList *S, std::int32_t Index) {
      return Rearrange(S, [&](std::vector<TMailMessage *> &E) {
        if (!InRange(ListOf(S), Index)) return PLX_E_INVALIDARG;
        TMailMessage *gone = E[static_cast<std::size_t>(Index)];
        E.erase(E.begin() + Index);
        // The entry has left the vector before its use is given back, so the list does not refer
        // to the record while DecUse runs.
        gone->DecUse();
        return PLX_S_OK;
      });
    },
    [](IPLXMessageList *S, std::int32_t A, std::int32_t B) {
      return Rearrange(S, [&](std::vector<TMailMessage *> &E) {
        if (!InRange(ListOf(S), A) || !InRange(ListOf(S), B)) return PLX_E_INVALIDARG;
        std::swap(E[static_cast<std::size_t>(A)], E[static_cast<std::size_t>(B)]);
        return PLX_S_OK;
      });
    },
    [](IPLXMessageList *S, std::int32_t From, std::int32_t To) {
      return Rearrange(S, [&](std::vector<TMailMessage *> &E) {
        if (!InRange(ListOf(S), From) || !InRange(ListOf(S), To)) return PLX_E_INVALIDARG;
        TMailMessage *m = E[static_cast<std::size_t>(From)];
        E.erase(E.begin() + From);
        // To counts positions after the removal. Moving 1 to 3 in 5 2 3 4 1 first leaves 5 3 4 1
        // and then gives 5 3 4 2 1. As To was below the old size, it is at most the end of the
        // shortened vector. The use travels with the pointer.
        E.insert(E.begin() + To, m);
        return PLX_S_OK;
      });
    },
    [](IPLXMessageList *S, IPLXMessageComparator *C) -> PLXRESULT {
      // Nothing to order, so the comparator is neither called nor required: a null one is an error
      // only from two entries up.
      if (ListOf(S).Entries().size() < 2) return PLX_S_OK;
      if (!C) return PLX_E_FAIL;
      return Rearrange(S, [&](std::vector<TMailMessage *> &E) {
        TSortContext ctx{C};
        // The bounds are inclusive, hence size minus one; the sort moves the pointers within the
        // vector's own storage.
        QuickSortPointers(&ctx, reinterpret_cast<void **>(E.data()), 0, static_cast<int>(E.size()) - 1,
                          CompareEntries);
        return PLX_S_OK;
      });
    },
    [](IPLXMessageList *S, IPLXFolderObj **Out) -> PLXRESULT {
      if (!Out) return PLX_E_POINTER;
      *Out = PLXFolderOf(ListOf(S).Folder());
      return PLX_S_OK;
    },
    [](IPLXMessageList *S, IPLXFolderObj *F) -> PLXRESULT {
      TMailFolder *f = PLXFolderToMailFolder(reinterpret_cast<IPLXUnknown *>(F));
      // A null F is valid and clears the parent folder; an object that is not one of the program's
      // folders is refused and the old parent stays. The entries do not change until Update is
      // called.
      if (F && !f) return PLX_E_INVALIDARG;
      ListOf(S).SetFolder(f);
      return PLX_S_OK;
    },
    [](IPLXMessageList *S, IPLXMessageFilter **Out) -> PLXRESULT {
      if (!Out) return PLX_E_POINTER;
      *Out = ListOf(S).Filter();
      // The caller receives a reference of its own, apart from the one the list keeps.
      if (*Out) (*Out)->lpVtbl->AddRef(*Out);
      return PLX_S_OK;
    },
    [](IPLXMessageList *S, IPLXMessageFilter *F) {
      // Entries already in the list are not asked again; the new filter takes effect when a subset
      // is made.
      ListOf(S).SetFilter(F);
      return PLX_S_OK;
    },
    [](IPLXMessageList *S) {
      return PLXGuarded([&] {
        TPLXMessageList &l = ListOf(S);
        // Emptied before the folder is checked, so a list without a parent folder ends up empty
        // and answers PLX_S_FALSE.
        l.Clear();
        if (!l.Folder()) return PLX_S_FALSE;
        // Loads the whole folder: the list's filter is not passed on, so a list filtered down to
        // one of four messages holds all four afterwards.
        l.FillFromFolder(l.Folder(), nullptr);
        return PLX_S_OK;
      });
    },
    [](IPLXMessageList *S, IPLXMessageFilter *F, IPLXMessageList **Out) -> PLXRESULT {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      return PLXGuarded([&] {
        TPLXMessageList &l = ListOf(S);
        IPLXMessageFilter *own = l.Filter();
        TPLXRef<IPLXMessageFilter> filter;
        if (!F) {
          filter = TPLXRef<IPLXMessageFilter>(own);
        } else if (own) {
          // The list's own filter goes first, so F is asked only about messages that one accepts.
          auto *both = new TPLXMsgFlt_AND(own, F);
          filter = TPLXRef<IPLXMessageFilter>(both->FilterIntf());
        } else {
          filter = TPLXRef<IPLXMessageFilter>(F);
        }
        // The subset keeps the parent folder and the combined filter. The reference held here
        // releases the new list if a filter call throws before Detach.
        TPLXRef<IPLXMessageList> sub((new TPLXMessageList(l.Folder(), filter.Get()))->ListIntf());
        // The list's own filter accepted its entries already.
        const bool ask = filter && filter.Get() != own;
        // Walks a copy of the pointers, so the vector under the loop stays the same while filter
        // code runs.
        for (TMailMessage *M : std::vector<TMailMessage *>(l.Entries()))
          if (!ask || Accepts(filter.Get(), M)) ListOf(sub.Get()).Append(M);
        *Out = sub.Detach();
        return PLX_S_OK;
      });
    },
    [](IPLXMessageList *S, IPLXUnknown *F) { return CopyMove(S, TargetFolder(F), false); },
    [](IPLXMessageList *S, const char16_t *N) { return CopyMove(S, FolderByName(N ? N : u""), false); },
    [](IPLXMessageList *S, IPLXUnknown *F) { return CopyMove(S, TargetFolder(F), true); },
    [](IPLXMessageList *S, const char16_t *N) { return CopyMove(S, FolderByName(N ? N : u""), true); },
    [](IPLXMessageList *S, std::int32_t Alternative, std::int32_t DeleteParked) {
      return PLXGuarded([&] {
        TPLXMessageList::TBatch b;
        b.Kind = TPLXMessageList::bkDelete;
        b.Alternative = Alternative != 0;
        b.DeleteParked = DeleteParked != 0;
        return ListOf(S).RunBatch(b);
      });
    },
    [](IPLXMessageList *S, std::uint32_t On, std::uint32_t Off) {
      return PLXGuarded([&] {
        TPLXMessageList::TBatch b;
        b.Kind = TPLXMessageList::bkFlags;
        b.FlagsOn = On;
        b.FlagsOff = Off;
        return ListOf(S).RunBatch(b);
      });
    },
};

const IPLXMessageFilterVtbl kAndVtbl = {
    plx::CallQueryInterface<IPLXMessageFilter>,
    plx::CallAddRef<IPLXMessageFilter>,
    plx::CallRelease<IPLXMessageFilter>,
    [](IPLXMessageFilter *S, IPLXMailMessage *M) -> std::int32_t {
      // Yes is -1 here while a plug-in may answer 1; Accepts therefore tests for nonzero rather
      // than for one value.
      return static_cast<TPLXMsgFlt_AND *>(plx::ObjectOf(S))->IsMessageOK(M) ? -1 : 0;
    },
};

}  // namespace

// ---- the list

TPLXMessageList::TPLXMessageList(TMailFolder *AFolder, IPLXMessageFilter *AFilter)
    : fListIntf{&kListVtbl, this}, FFolder(AFolder), FFilter(AFilter) {}

// Entries still in the list own uses, which would stay raised if the vector were simply destroyed.
TPLXMessageList::~TPLXMessageList() { Clear(); }

void *TPLXMessageList::FindInterface(const PLXGUID &IID) {
  if (IID == kIList) return ListIntf();
  return TPLXObject::FindInterface(IID);
}

void TPLXMessageList::Append(TMailMessage *M) {
  M->IncUse();
  FLst.push_back(M);
}

void TPLXMessageList::Clear() {
  std::vector<TMailMessage *> gone;
  // Emptied by the swap first, so whatever DecUse sets off sees a list without entries rather than
  // one half released.
  gone.swap(FLst);
  for (TMailMessage *M : gone) M->DecUse();
}

// Works in two passes: the records are collected with a temporary use each, then filtered and
// appended. It adds to what the list holds, which is why Update clears the list before calling it.
void TPLXMessageList::FillFromFolder(TMailFolder *F, IPLXMessageFilter *AFilter) {
  if (!F) return;
  std::vector<TMailMessage *> held;
  WithMLHolders([&](TMLHolders &R) {
    TMsgListHolder *H = R.GetFolderHolder(F, true, true);
    if (!H) return;
    // A holder whose list is not valid is refreshed first, so that the loop below walks the
    // folder's messages and not an outdated list.
    if (!H->ListValid()) H->Refresh(hrtRoutine, true);
    H->ForEachMessage([&held](TMsgListHolder *, TMailMessage *M, bool &) {
      // This use keeps the record alive between leaving the holder and the end of the filter pass.
      M->IncUse();
      held.push_back(M);
    });
  });
  // The filter is a plug-in's code: asked outside the holder.
  for (TMailMessage *M : held) {
    try {
      if (!AFilter || Accepts(AFilter, M)) Append(M);
    } catch (...) {
      // Every collected use is given back on this path too. Records appended before the exception
      // stay in the list with the use Append took, and the list's owner releases them.
      for (TMailMessage *R : held) R->DecUse();
      throw;
    }
  }
  // An accepted record is left with the one use taken by Append, a rejected one with none from
  // here.
  for (TMailMessage *M : held) M->DecUse();
}

// Sorts the records by folder and offers each to the action of its folder. Entries A1 B1 A2 are
// worked through as A1 A2 B1, or B1 A1 A2, and usually end in two actions. Every record in the
// work list carries one use, which at the end is either handed back to the list or released.
std::vector<std::unique_ptr<TMailMessageAction>> TPLXMessageList::MakeBatchActions(const TBatch &B) {
  std::vector<std::unique_ptr<TMailMessageAction>> actions;
  if (FLst.empty()) return actions;
  // The work list owns the entries' uses for moves and deletes, which take
  // the records out of the list.
  const bool takes = B.Kind == bkMove || B.Kind == bkDelete;
  std::vector<TMailMessage *> work = FLst;
  if (takes) {
    FLst.clear();
  } else {
    // Copies and flag changes leave the list as it is, so the work list needs uses of its own for
    // the final loop to release.
    for (TMailMessage *M : work) M->IncUse();
  }
  if (B.Kind == bkDelete && !B.DeleteParked) {
    // Runs from the back so that erasing does not shift the positions still to be visited. The
    // parked entries therefore return in reverse: 4 and 5 come back as 5, 4.
    for (std::size_t i = work.size(); i-- > 0;)
      if (work[i]->BaseFlags() & mmflag::Parked) {
        FLst.push_back(work[i]);
        work.erase(work.begin() + static_cast<std::ptrdiff_t>(i));
      }
  }
  // The records of one folder stand together.
  std::stable_sort(work.begin(), work.end(), [](TMailMessage *X, TMailMessage *Y) {
    return std::less<TMailFolder *>()(X->Folder, Y->Folder);
  });
  auto make = [&](TMailFolder *F) -> std::unique_ptr<TMailMessageAction> {
    if (!F) return nullptr;
    switch (B.Kind) {
      case bkCopy: return MakeCopyMoveAction(F, B.Target, false);
      case bkMove: return MakeCopyMoveAction(F, B.Target, true);
      case bkDelete: return MakeDeleteAction(F, B.Alternative);
      case bkFlags: return MakeFlagAction(F, B.FlagsOn, B.FlagsOff);
    }
    return nullptr;
  };
  TMailFolder *current = nullptr;
  TMailMessageAction *action = nullptr;
  bool noAction = false;  // the current folder gives none
  for (std::size_t i = 0; i < work.size(); ++i) {
    TMailMessage *M = work[i];
    bool added = false;
    if (i == 0 || M->Folder != current) {
      current = M->Folder;
      action = nullptr;
      noAction = false;
    }
    // When the folder's current action refuses a record, the code below starts another for the
    // same folder, so one folder can give several actions.
    if (action) added = action->AddMsg(M);
    if (!added && !noAction) {
      std::unique_ptr<TMailMessageAction> a = make(current);
      if (a) {
        added = a->AddMsg(M);
        // Taken before the move into the vector; the pointer stays valid because growing the
        // vector moves the unique_ptrs and not the actions.
        action = a.get();
        actions.push_back(std::move(a));
      } else {
        // Remembered until the folder changes, so the factory is not asked again for each
        // remaining record of this folder.
        noAction = true;
      }
    }
    // An action that took a record keeps it by folder and index; a record
    // no action took stays in the list for moves and deletes.
    if (takes && !added) FLst.push_back(M);
    else M->DecUse();
  }
  return actions;
}

PLXRESULT TPLXMessageList::RunBatch(const TBatch &B) {
  std::vector<std::unique_ptr<TMailMessageAction>> actions = MakeBatchActions(B);
  // PLX_S_OK tells that the request was passed on, not that the actions have run; an empty list
  // gives it too, without a call to RunActions.
  if (!actions.empty()) PLXMessageServices().RunActions(std::move(actions));
  return PLX_S_OK;
}

// ---- the filter of two filters

TPLXMsgFlt_AND::TPLXMsgFlt_AND(IPLXMessageFilter *AFlt1, IPLXMessageFilter *AFlt2)
    : fFltIntf{&kAndVtbl, this}, FFlt1(AFlt1), FFlt2(AFlt2) {}

void *TPLXMsgFlt_AND::FindInterface(const PLXGUID &IID) {
  if (IID == kIFilter) return FilterIntf();
  return TPLXObject::FindInterface(IID);
}

bool TPLXMsgFlt_AND::IsMessageOK(IPLXMailMessage *M) {
  // A missing filter counts as a refusal, so both have to be set for a message to pass.
  if (!FFlt1 || !FFlt1->lpVtbl->IsMessageOK(FFlt1.Get(), M)) return false;
  return FFlt2 && FFlt2->lpVtbl->IsMessageOK(FFlt2.Get(), M);
}

// ---- the routines

PLXRESULT PLXCreateMessageList(TMailFolder *Folder, IPLXMessageFilter *Filter, IPLXMessageList **List) {
  if (!List) return PLX_E_POINTER;
  *List = nullptr;
  return PLXGuarded([&] {
    auto *l = new TPLXMessageList(Folder, Filter);
    // Owns the new list while it is filled: if the filter throws, the list is released and *List
    // keeps its null.
    TPLXRef<IPLXMessageList> ref(l->ListIntf());
    l->FillFromFolder(Folder, Filter);
    *List = ref.Detach();
    return PLX_S_OK;
  });
}

PLXRESULT PLXGetSelectedMessages(IPLXMessageList **List) {
  if (!List) return PLX_E_POINTER;
  *List = nullptr;
  return PLXGuarded([&] {
    auto *l = new TPLXMessageList(PLXCurrentObjects().CurrentFolder(), nullptr);
    TPLXRef<IPLXMessageList> ref(l->ListIntf());
    // The selection comes with a use of each message, which the list takes over.
    for (TMailMessage *M : PLXCurrentObjects().SelectedMessages()) {
      // Append comes before DecUse, so the use that arrived with the selection is not lost before
      // the list has its own; each message ends one use higher than before the selection was
      // taken.
      l->Append(M);
      M->DecUse();
    }
    *List = ref.Detach();
    return PLX_S_OK;
  });
}
