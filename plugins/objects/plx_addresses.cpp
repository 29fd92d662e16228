/*
 * Exposes the program's e-mail addresses and address lists to plug-ins as reference-counted
 * interfaces built on hand-filled function tables. A call enters through a table entry, which
 * recovers the C++ object from the interface pointer, checks that the address or list behind it
 * still exists and may be changed, and then works on the model. Model and object find each other
 * through a holder in the model's PlxIntf slot; when that holder dies, the object is told to
 * forget its pointer. Reference counts also decide when an object holds the message's context. The
 * pickers at the end copy stand-alone lists into a window and rebuild them from its result.
 */
#include "plugins/objects/plx_addresses.h"

#include <string>
#include <vector>

#include "addrbook/address_item.h"
#include "foundation/streams.h"
#include "msgformat/address_lists.h"
#include "platform/message_loop.h"
#include "plugins/objects/plx_addrbook.h"
#include "plugins/objects/plx_byte_stream.h"
#include "plugins/objects/plx_folders.h"

namespace {

const PLXGUID kIAddress = PLX_IID_IADDRESS;
const PLXGUID kIList = PLX_IID_IADDRESSLIST;
const PLXGUID kIStringProvider = PLX_IID_ISTRINGPROVIDER;

// Self is deduced from the argument; the cast relies on every interface block having the layout of
// TPLXInterface<void>, whatever its table type. Nothing is checked here, so S must be non-null and
// must belong to an object of type Obj.
template <class Obj, class Self>
Obj &Of(Self *S) {
  return *static_cast<Obj *>(reinterpret_cast<TPLXInterface<void> *>(S)->Object);
}

// ---- the field table

PLXRESULT GetField(TRFCAddressItem &A, std::int32_t F, char *P, std::uint32_t Max, std::uint32_t *Len) {
  // An unknown field returns before PLXPutText, so *Len keeps the 0 that the table entries store
  // before they call here.
  std::string v;
  switch (F) {
    case PLX_ADDR_NAME: v = A.Name(); break;
    case PLX_ADDR_ROUTE: v = A.Path(); break;
    case PLX_ADDR_MAILBOX: v = A.Mailbox(); break;
    case PLX_ADDR_DOMAIN: v = A.Domain(); break;
    case PLX_ADDR_COMMENT: v = A.Comment(); break;
    case PLX_ADDR_NAME_DECODED: v = A.NameDecodedA(); break;
    case PLX_ADDR_COMMENT_DECODED: v = A.CommentDecodedA(); break;
    case PLX_ADDR_ADDRESS: v = A.Addr(); break;
    case PLX_ADDR_NAME_WITH_ADDRESS: v = A.NameWithAddr(); break;
    default: return PLX_E_INVALIDARG;
  }
  return PLXPutText(v.data(), v.size(), P, Max, Len);
}

// Wide text has no raw form of the name and comment: the plain and the decoded identifier both
// give the decoded text, where GetField tells the two apart.
PLXRESULT GetFieldW(TRFCAddressItem &A, std::int32_t F, char16_t *P, std::uint32_t Max, std::uint32_t *Len) {
  std::u16string v;
  switch (F) {
    case PLX_ADDR_NAME:
    case PLX_ADDR_NAME_DECODED: v = A.NameDecodedW(); break;
    case PLX_ADDR_ROUTE: v = A.PathW(); break;
    case PLX_ADDR_MAILBOX: v = A.MailboxW(); break;
    case PLX_ADDR_DOMAIN: v = A.DomainW(); break;
    case PLX_ADDR_COMMENT:
    case PLX_ADDR_COMMENT_DECODED: v = A.CommentDecodedW(); break;
    case PLX_ADDR_ADDRESS: v = A.AddrW(); break;
    case PLX_ADDR_NAME_WITH_ADDRESS: v = A.NameWithAddrW(); break;
    default: return PLX_E_INVALIDARG;
  }
  return PLXPutText(v.data(), v.size(), P, Max, Len);
}

// Null is stored as empty text. The decoded forms, the whole address and the name with address are
// refused here; the name and comment can be set in decoded form through SetFieldW.
PLXRESULT SetField(TRFCAddressItem &A, std::int32_t F, const char *V) {
  const std::string v = V ? V : "";
  switch (F) {
    case PLX_ADDR_NAME: A.SetName(v); break;
    case PLX_ADDR_ROUTE: A.SetPath(v); break;
    case PLX_ADDR_MAILBOX: A.SetMailbox(v); break;
    case PLX_ADDR_DOMAIN: A.SetDomain(v); break;
    case PLX_ADDR_COMMENT: A.SetComment(v); break;
    default: return PLX_E_INVALIDARG;
  }
  return PLX_S_OK;
}

// Both identifiers of the name, and both of the comment, go through the decoded setter, matching
// what GetFieldW reads back. The combined forms made from several parts have no setter and give
// E_INVALIDARG.
PLXRESULT SetFieldW(TRFCAddressItem &A, std::int32_t F, const char16_t *V) {
  const std::u16string v = V ? V : u"";
  switch (F) {
    case PLX_ADDR_NAME:
    case PLX_ADDR_NAME_DECODED: A.SetNameDecodedW(v); break;
    case PLX_ADDR_ROUTE: A.SetPathW(v); break;
    case PLX_ADDR_MAILBOX: A.SetMailboxW(v); break;
    case PLX_ADDR_DOMAIN: A.SetDomainW(v); break;
    case PLX_ADDR_COMMENT:
    case PLX_ADDR_COMMENT_DECODED: A.SetCommentDecodedW(v); break;
    default: return PLX_E_INVALIDARG;
  }
  return PLX_S_OK;
}

// The five stored parts of Source copied into Target.
void CopyAddress(TRFCAddressItem &Target, TRFCAddressItem &Source) {
  // The loop needs the identifiers from idName to idComment to be consecutive. It does not touch
  // PlxIntf, so Target keeps its own plug-in object, and with it the linked contact, which lives
  // in that object.
  for (std::int32_t id = TRFCAddressItem::idName; id <= TRFCAddressItem::idComment; ++id)
    Target.SetItem(id, Source.GetItem(id));
}

// What an address keeps: one reference to its object, which forgets the
// address when it goes.
class TAddressHolder : public IPLXAddress {
public:
  explicit TAddressHolder(TPLXAddress *O) : fObject(O) { fObject->AddRef(); }
  // The order matters. Unkept comes first so that the Release below is counted against a baseline
  // of 0: with one plug-in reference left, 1 > 0 keeps the message's context held, where 1 > 1
  // would drop it. Forget must precede Release, which may delete the object.
  ~TAddressHolder() override {
    fObject->Unkept();
    fObject->Forget();
    fObject->Release();
  }
  TPLXAddress *Object() const { return fObject; }

private:
  // A bare pointer whose reference is taken and given back by hand in the constructor and
  // destructor.
  TPLXAddress *fObject;
};

// What a list keeps: a message's list one reference to its latest object;
// a stand-alone list, which its object owns, only the object's address.
class TListHolder : public IPLXAddressList {
public:
  // A stand-alone list is owned by its object, so a counted reference from the list back to the
  // object would form a cycle and neither would ever be freed.
  TListHolder(TPLXAddressList *O, bool Counted) : fObject(O), fCounted(Counted) {
    if (fCounted) fObject->AddRef();
  }
  // An uncounted holder dies while its object is being destroyed and must leave it alone. A
  // replaced holder dies although the list lives on, so its object keeps the list pointer and
  // loses just the reference.
  ~TListHolder() override {
    if (!fCounted) return;
    fObject->Unkept();
    if (!fReplaced) fObject->Forget();
    fObject->Release();
  }
  TPLXAddressList *Object() const { return fObject; }
  // A newer object takes the list's place; this one stays usable while the list lives.
  void Replaced() { fReplaced = true; }

private:
  TPLXAddressList *fObject;
  bool fCounted;
  bool fReplaced = false;
};

// Gives a borrowed pointer, so a caller that hands it out must add a reference. Null means no
// list, or a list for which no object has been made.
TPLXAddressList *ListObjectOf(TRFCAddressList *AL) {
  auto *h = AL ? dynamic_cast<TListHolder *>(AL->PlxIntf().get()) : nullptr;
  return h ? h->Object() : nullptr;
}

// ---- the address's table

using TA = TPLXAddress;
using IA = IPLXAddressObj;

// Act on the address; E_FAIL once it was freed, E_ACCESSDENIED first for a
// change (Change) of a message's address.
template <class Act>
PLXRESULT OnAddress(IA *S, bool Change, Act &&A) {
  if (!S) return PLX_E_POINTER;
  return PLXGuarded([&]() -> PLXRESULT {
    TA &a = Of<TA>(S);
    // Tested before the read-only rule, so a change to a freed address of a message answers
    // E_FAIL, not E_ACCESSDENIED.
    if (!a.Address()) return PLX_E_FAIL;
    if (Change && a.ReadOnly()) return PLX_E_ACCESSDENIED;
    return A(a, *a.Address());
  });
}

// Entries are matched to the table's slots by position alone, so their order must follow
// IPLXAddressObjVtbl; two entries with the same signature could be swapped without a compile
// error. The lambdas capture nothing, which lets them convert to plain function pointers.
const IPLXAddressObjVtbl kAddressVtbl = {
    plx::CallQueryInterface<IA>,
    plx::CallAddRef<IA>,
    plx::CallRelease<IA>,
    [](IA *S, std::int32_t ID, char *P, std::uint32_t Max, std::uint32_t *Len) {
      // Len is required and is zeroed before any other check, so a freed address or an unknown
      // field leaves a length of 0.
      if (!Len) return PLX_E_POINTER;
      *Len = 0;
      return OnAddress(S, false, [&](TA &, TRFCAddressItem &A) { return GetField(A, ID, P, Max, Len); });
    },
    [](IA *S, std::int32_t ID, const char *V) {
      return OnAddress(S, true, [&](TA &, TRFCAddressItem &A) { return SetField(A, ID, V); });
    },
    [](IA *S, std::int32_t ID, char16_t *P, std::uint32_t Max, std::uint32_t *Len) {
      if (!Len) return PLX_E_POINTER;
      *Len = 0;
      return OnAddress(S, false, [&](TA &, TRFCAddressItem &A) { return GetFieldW(A, ID, P, Max, Len); });
    },
    [](IA *S, std::int32_t ID, const char16_t *V) {
      return OnAddress(S, true, [&](TA &, TRFCAddressItem &A) { return SetFieldW(A, ID, V); });
    },
    [](IA *S, IPLXUnknown *Source) {
      return OnAddress(S, true, [&](TA &, TRFCAddressItem &A) -> PLXRESULT {
        TRFCAddressItem *src = PLXAddressToRFCAddressItem(Source);
        if (!src) return PLX_E_INVALIDARG;
        // Copying an address onto itself is a successful no-op. A source that is not one of the
        // program's address objects, or whose address was freed, was refused above.
        if (src != &A) CopyAddress(A, *src);
        return PLX_S_OK;
      });
    },
    [](IA *S, IPLXStream *Stream) {
      return OnAddress(S, true, [&](TA &, TRFCAddressItem &A) -> PLXRESULT {
        std::string data;
        // The whole stream is read before the address is touched, so a null stream or a failed
        // read leaves the address as it was.
        if (!Stream || !ReadPLXStream(Stream, data)) return PLX_E_FAIL;
        TMemoryStream in(std::move(data));
        A.LoadFromStream(in);
        return PLX_S_OK;
      });
    },
    [](IA *S, IPLXStream *Stream) {
      return OnAddress(S, false, [&](TA &, TRFCAddressItem &A) -> PLXRESULT {
        // The address is written to memory first and reaches the plug-in's stream in one
        // WritePLXStream call. A null stream is noticed after that step and gives E_FAIL.
        TMemoryStream out;
        A.SaveToStream(out);
        return Stream && WritePLXStream(Stream, out.DataString()) ? PLX_S_OK : PLX_E_FAIL;
      });
    },
    [](IA *S, IPLXAddressListObj **Out) {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      return OnAddress(S, false, [&](TA &a, TRFCAddressItem &) -> PLXRESULT {
        TPLXAddressList *l = ListObjectOf(a.List());
        // S_FALSE with a null result tells the caller that the address exists but its list has no
        // object at the moment.
        if (!l) return PLX_S_FALSE;
        l->AddRef();
        *Out = l->ListIntf();
        return PLX_S_OK;
      });
    },
    [](IA *S, IPLXAddrBookContactObj **Out) {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      return OnAddress(S, false, [&](TA &a, TRFCAddressItem &) {
        // An address without a linked contact also answers S_OK, with a null result. Contact()
        // adds no reference, so one is added here for the caller.
        if ((*Out = a.Contact())) a.Contact()->lpVtbl->AddRef(a.Contact());
        return PLX_S_OK;
      });
    },
    [](IA *S, IPLXAddrBookContactObj *Contact) {
      // Change is false, so the link can be set on a message's address too: it is stored in the
      // plug-in object and leaves the message's own parts alone.
      return OnAddress(S, false, [&](TA &a, TRFCAddressItem &) -> PLXRESULT {
        if (!PLXContactToAddressItem(reinterpret_cast<IPLXUnknown *>(Contact))) return PLX_E_INVALIDARG;
        a.SetContact(Contact);
        return PLX_S_OK;
      });
    },
};


// ---- the list's table

using TL = TPLXAddressList;
using IL = IPLXAddressListObj;

// Act on the list; E_FAIL once a message's list was freed, E_ACCESSDENIED
// first for a guarded change (Change) of a message's list.
template <class Act>
PLXRESULT OnList(IL *S, bool Change, Act &&A) {
  if (!S) return PLX_E_POINTER;
  return PLXGuarded([&]() -> PLXRESULT {
    TL &l = Of<TL>(S);
    // Forget clears this pointer for message lists; a stand-alone list's uncounted holder does not
    // call it, so such a list keeps its pointer as long as the object lives.
    if (!l.List()) return PLX_E_FAIL;
    if (Change && l.ReadOnly()) return PLX_E_ACCESSDENIED;
    return A(l, *l.List());
  });
}

bool InList(TRFCAddressList &L, std::int32_t I) { return I >= 0 && I < L.Count(); }

// The address and field of a list text identifier, or false.
bool SplitAddressListID(TRFCAddressList &L, std::int32_t ID, TRFCAddressItem *&A, std::int32_t &Field) {
  // Each address takes 23 consecutive identifiers, with fields counted from 1. ID 50 gives index 2
  // and field 50 % 23 + 1 = 5. Division truncates towards zero, so ID -5 gives index 0 and field
  // -4: it passes the index test in a non-empty list, and the field switch decides on it.
  const std::int32_t index = ID / 23;
  Field = ID % 23 + 1;
  if (!InList(L, index)) return false;
  A = L.GetAddress(index);
  return true;
}

// The addresses of a header value inserted in order at Index.
template <class Text>
PLXRESULT InsertFrom(TRFCAddressList &L, std::int32_t Index, const Text &Value) {
  // Index equal to Count is allowed and appends.
  if (Index < 0 || Index > L.Count()) return PLX_E_INVALIDARG;
  // Parsing into a separate list tells how many addresses the value holds before L changes. With 3
  // addresses in L and 2 parsed at Index 1, the first is appended at 3 and moved to 1, the second
  // appended at 4 and moved to 2, which keeps their order. A value that yields no address inserts
  // nothing and still succeeds.
  TRFCAddressList parsed;
  parsed.AddFromString(Value);
  for (int i = 0; i < parsed.Count(); ++i) {
    CopyAddress(*L.AddItem(), *parsed.GetAddress(i));
    L.MoveAddr(L.Count() - 1, Index + i);
  }
  return PLX_S_OK;
}

// The plug-in's comparator over the list, quicksort with the middle
// element as pivot (not stable); a comparator that contradicts itself
// cannot take the indices out of the list.
void SortList(TL &List, TRFCAddressList &L, IPLXAddressComparator *C, int Left, int Right) {
  // Item returns a new reference, so the result is adopted and given back after each comparison.
  // Objects for the addresses are made here if the plug-in has not asked for them before.
  const auto compare = [&](int I, TPLXRef<IPLXAddressObj> &Pivot) {
    TPLXRef<IPLXAddressObj> a = TPLXRef<IPLXAddressObj>::Adopt(List.Item(I));
    return C->lpVtbl->Compare(C, a.Get(), Pivot.Get());
  };
  // Sorting 3, 1, 2: the pivot is 1, positions 0 and 1 are exchanged to give 1, 3, 2, and i = 1, j
  // = 0 end the pass. The loop goes on with Left = 1, where pivot 3 is exchanged with 2, giving 1,
  // 2, 3.
  while (Left < Right) {
    int i = Left, j = Right;
    // The pivot is kept as an address object, not as an index, because the exchanges below can
    // move it to another position.
    TPLXRef<IPLXAddressObj> pivot = TPLXRef<IPLXAddressObj>::Adopt(List.Item((Left + Right) / 2));
    // The tests against Right and Left stop both scans at the ends of the range, even if the
    // comparator gives the same sign for every pair.
    do {
      while (i < Right && compare(i, pivot) < 0) ++i;
      while (j > Left && compare(j, pivot) > 0) --j;
      // When i and j meet, the address is exchanged with itself; what counts is that both indices
      // then step past each other, which ends the loop.
      if (i <= j) {
        L.ExchangeAddr(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    // The left part is sorted by recursion and the right part by the next turn of the outer loop.
    // After a pass j is below the old Right and i above the old Left, so both parts are shorter
    // than the range and the sort ends whatever the comparator answers.
    if (Left < j) SortList(List, L, C, Left, j);
    Left = i;
  }
}

// As with the address table, position decides which slot an entry fills. The Change argument given
// to OnList is what settles whether an entry also works on a message's list.
const IPLXAddressListObjVtbl kListVtbl = {
    plx::CallQueryInterface<IL>,
    plx::CallAddRef<IL>,
    plx::CallRelease<IL>,
    [](IL *S, std::int32_t ID, char *P, std::uint32_t Max, std::uint32_t *Len) {
      if (!Len) return PLX_E_POINTER;
      *Len = 0;
      return OnList(S, false, [&](TL &, TRFCAddressList &L) {
        TRFCAddressItem *a = nullptr;
        std::int32_t f = 0;
        return SplitAddressListID(L, ID, a, f) ? GetField(*a, f, P, Max, Len) : PLX_E_INVALIDARG;
      });
    },
    [](IL *S, std::int32_t ID, const char *V) {
      return OnList(S, true, [&](TL &, TRFCAddressList &L) {
        TRFCAddressItem *a = nullptr;
        std::int32_t f = 0;
        return SplitAddressListID(L, ID, a, f) ? SetField(*a, f, V) : PLX_E_INVALIDARG;
      });
    },
    [](IL *S, std::int32_t ID, char16_t *P, std::uint32_t Max, std::uint32_t *Len) {
      if (!Len) return PLX_E_POINTER;
      *Len = 0;
      return OnList(S, false, [&](TL &, TRFCAddressList &L) {
        TRFCAddressItem *a = nullptr;
        std::int32_t f = 0;
        return SplitAddressListID(L, ID, a, f) ? GetFieldW(*a, f, P, Max, Len) : PLX_E_INVALIDARG;
      });
    },
    [](IL *S, std::int32_t ID, const char16_t *V) {
      return OnList(S, true, [&](TL &, TRFCAddressList &L) {
        TRFCAddressItem *a = nullptr;
        std::int32_t f = 0;
        return SplitAddressListID(L, ID, a, f) ? SetFieldW(*a, f, V) : PLX_E_INVALIDARG;
      });
    },
    [](IL *S, IPLXUnknown *Source) {
      return OnList(S, true, [&](TL &, TRFCAddressList &L) -> PLXRESULT {
        auto *src = GetPLXObjectOf<TPLXAddressList>(Source);
        if (!src || !src->List()) return PLX_E_INVALIDARG;
        // Assigning a list to itself is skipped and reported as success. A source whose own list
        // has been freed was refused above.
        if (src->List() != &L) L.Assign(src->List());
        return PLX_S_OK;
      });
    },
    [](IL *S, IPLXStream *Stream) {
      return OnList(S, true, [&](TL &, TRFCAddressList &L) -> PLXRESULT {
        std::string data;
        if (!Stream || !ReadPLXStream(Stream, data)) return PLX_E_FAIL;
        TMemoryStream in(std::move(data));
        L.LoadFromStream(&in);
        return PLX_S_OK;
      });
    },
    [](IL *S, IPLXStream *Stream) {
      return OnList(S, false, [&](TL &, TRFCAddressList &L) -> PLXRESULT {
        TMemoryStream out;
        L.SaveToStream(&out);
        return Stream && WritePLXStream(Stream, out.DataString()) ? PLX_S_OK : PLX_E_FAIL;
      });
    },
    [](IL *S) -> std::int32_t {
      // This entry returns a plain number and has no way to report an error, so a null interface
      // and a freed list both count as 0.
      TRFCAddressList *l = S ? Of<TL>(S).List() : nullptr;
      return l ? l->Count() : 0;
    },
    [](IL *S, std::int32_t I, IPLXAddressObj **Out) {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      // The reference that Item added passes to the caller. An index outside the list comes back
      // as null and becomes E_INVALIDARG.
      return OnList(S, false, [&](TL &l, TRFCAddressList &) {
        *Out = l.Item(I);
        return *Out ? PLX_S_OK : PLX_E_INVALIDARG;
      });
    },
    [](IL *S, std::int32_t I, IPLXAddressObj *Address) {
      // Change is false, so this works on a message's list as well. The parts are copied into the
      // address already at I, so plug-in objects that refer to it stay valid and show the new
      // text.
      return OnList(S, false, [&](TL &, TRFCAddressList &L) -> PLXRESULT {
        TRFCAddressItem *src = PLXAddressToRFCAddressItem(reinterpret_cast<IPLXUnknown *>(Address));
        if (!src || !InList(L, I)) return PLX_E_INVALIDARG;
        if (src != L.GetAddress(I)) CopyAddress(*L.GetAddress(I), *src);
        return PLX_S_OK;
      });
    },
    [](IL *S) {
      return OnList(S, true, [&](TL &, TRFCAddressList &L) {
        L.Clear();
        return PLX_S_OK;
      });
    },
    [](IL *S, IPLXAddressObj *Address) {
      return OnList(S, false, [&](TL &, TRFCAddressList &L) -> PLXRESULT {
        TRFCAddressItem *src = PLXAddressToRFCAddressItem(reinterpret_cast<IPLXUnknown *>(Address));
        if (!src) return PLX_E_INVALIDARG;
        // The local copy means src is not read again once the list starts to grow, which matters
        // when src is an address of this same list.
        TRFCAddressItem copy;
        CopyAddress(copy, *src);
        CopyAddress(*L.AddItem(), copy);
        return PLX_S_OK;
      });
    },
    [](IL *S, const char *V) {
      return OnList(S, true, [&](TL &, TRFCAddressList &L) {
        L.AddFromString(std::string_view(V ? V : ""));
        return PLX_S_OK;
      });
    },
    [](IL *S, const char16_t *V) {
      return OnList(S, true, [&](TL &, TRFCAddressList &L) {
        L.AddFromString(std::u16string_view(V ? V : u""));
        return PLX_S_OK;
      });
    },
    [](IL *S, std::int32_t I, IPLXAddressObj *Address) {
      return OnList(S, false, [&](TL &, TRFCAddressList &L) -> PLXRESULT {
        TRFCAddressItem *src = PLXAddressToRFCAddressItem(reinterpret_cast<IPLXUnknown *>(Address));
        if (!src || I < 0 || I > L.Count()) return PLX_E_INVALIDARG;
        TRFCAddressItem copy;
        CopyAddress(copy, *src);
        CopyAddress(*L.AddItem(), copy);
        L.MoveAddr(L.Count() - 1, I);
        return PLX_S_OK;
      });
    },
    [](IL *S, std::int32_t I, const char *V) {
      return OnList(S, true, [&](TL &, TRFCAddressList &L) { return InsertFrom(L, I, std::string_view(V ? V : "")); });
    },
    [](IL *S, std::int32_t I, const char16_t *V) {
      return OnList(S, true,
                    [&](TL &, TRFCAddressList &L) { return InsertFrom(L, I, std::u16string_view(V ? V : u"")); });
    },
    [](IL *S, std::int32_t I) {
      return OnList(S, true, [&](TL &, TRFCAddressList &L) {
        if (!InList(L, I)) return PLX_E_INVALIDARG;
        L.DeleteAddr(I);
        return PLX_S_OK;
      });
    },
    [](IL *S, std::int32_t A, std::int32_t B) {
      return OnList(S, true, [&](TL &, TRFCAddressList &L) {
        if (!InList(L, A) || !InList(L, B)) return PLX_E_INVALIDARG;
        L.ExchangeAddr(A, B);
        return PLX_S_OK;
      });
    },
    [](IL *S, std::int32_t Cur, std::int32_t New) {
      return OnList(S, true, [&](TL &, TRFCAddressList &L) {
        // New must be an existing position, so Count is refused here although the insert entries
        // accept it. The last place is Count - 1.
        if (!InList(L, Cur) || !InList(L, New)) return PLX_E_INVALIDARG;
        L.MoveAddr(Cur, New);
        return PLX_S_OK;
      });
    },
    [](IL *S, IPLXAddressComparator *C) {
      // Change is false, so a message's list can be sorted too. A list of fewer than two addresses
      // succeeds before the comparator is looked at, even a null one.
      return OnList(S, false, [&](TL &l, TRFCAddressList &L) -> PLXRESULT {
        if (L.Count() < 2) return PLX_S_OK;
        if (!C) return PLX_E_INVALIDARG;
        SortList(l, L, C, 0, L.Count() - 1);
        return PLX_S_OK;
      });
    },
    [](IL *, std::int32_t Index, std::int32_t Part) -> std::int32_t { return PLX_ADDRESS_LIST_ID(Index, Part); },
    [](IL *S) {
      return OnList(S, true, [&](TL &, TRFCAddressList &L) {
        // From the end, so that the first of equal addresses stays.
        for (int i = L.Count() - 1; i > 0; --i) {
          // For a, b, a, a the last address matches position 0 and is deleted, then position 2
          // likewise, leaving a, b. Mailbox and domain alone are compared, so entries that differ
          // in display name or comment still count as equal.
          TRFCAddressItem *a = L.GetAddress(i);
          for (int j = 0; j < i; ++j) {
            TRFCAddressItem *b = L.GetAddress(j);
            if (a->Mailbox() == b->Mailbox() && a->Domain() == b->Domain()) {
              // The address behind a is gone after this, so the inner loop must stop before
              // comparing it again. Deleting at i does not shift the lower positions still to be
              // visited.
              L.DeleteAddr(i);
              break;
            }
          }
        }
        return PLX_S_OK;
      });
    },
    [](IL *S, IPLXUnknown **Out) {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      if (!S) return PLX_E_POINTER;
      // OnList is bypassed because the answer depends on the message and its context, not on the
      // list pointer. ParentStructure leaves *Out alone when it answers S_FALSE, hence the null
      // stored above.
      TL &l = Of<TL>(S);
      return l.ParentStructure(Out);
    },
};

}  // namespace

// Gives back the context if the last count change left it held.
TPLXMessageBound::~TPLXMessageBound() {
  if (fCtxHeld) FCtx->lpVtbl->Release(FCtx);
}

void TPLXMessageBound::CountChanged(std::int32_t Count, bool) {
  // The model's own reference does not count as use by a plug-in. With fKept set, count 1 holds no
  // context, 2 takes it, and falling back to 1 releases it; once Unkept has run, a count of 1 is a
  // plug-in's and keeps it. Unkept itself changes nothing until the next count change.
  const bool want = FCtx && Count > (fKept ? 1 : 0);
  if (want == fCtxHeld) return;
  // The flag is set before the call below because releasing the context may free the message,
  // whose holders then release their objects and can come back into this method. No member is used
  // after that call.
  fCtxHeld = want;
  if (want)
    FCtx->lpVtbl->AddRef(FCtx);
  else
    FCtx->lpVtbl->Release(FCtx);
}

// The address starts as kept, on the understanding that a TAddressHolder takes the first
// reference, as Item arranges. A and AL are borrowed and are cleared by Forget.
TPLXAddress::TPLXAddress(TRFCAddressItem *A, TRFCAddressList *AL, TRFCMessage *RFCM, IPLXUnknown *Ctx)
    : TPLXMessageBound(RFCM, Ctx, true), fIntf{&kAddressVtbl, this}, FA(A), FAL(AL) {}

void *TPLXAddress::FindInterface(const PLXGUID &IID) {
  // The same pointer answers both IIDs, so a string provider's callers use kAddressVtbl directly
  // and its methods must keep their places at the start of that table.
  if (IID == kIAddress || IID == kIStringProvider) return AddressIntf();
  return TPLXObject::FindInterface(IID);
}

// RFCM decides three things together: whether the list is owned, whether its holder counts a
// reference, and whether that reference is left out when the context is claimed. They must stay in
// step.
TPLXAddressList::TPLXAddressList(TRFCAddressList *AL, TRFCMessage *RFCM, IPLXUnknown *Ctx)
    : TPLXMessageBound(RFCM, Ctx, RFCM != nullptr), fIntf{&kListVtbl, this}, FAL(AL) {
  if (!RFCM) fOwned.reset(AL);
  // The older holder must be marked before SetPlxIntf drops it, since its destructor reads the
  // mark; otherwise the older object would forget a list that still exists.
  if (auto *older = dynamic_cast<TListHolder *>(FAL->PlxIntf().get())) older->Replaced();
  FAL->SetPlxIntf(std::make_shared<TListHolder>(this, RFCM != nullptr));
}

// The uncounted holder is removed while this object is still whole, so nothing can reach it
// through the list during teardown. fOwned then frees the addresses, whose holders make any
// address object a plug-in still holds answer E_FAIL.
TPLXAddressList::~TPLXAddressList() {
  // A stand-alone list goes with its object, and its addresses' objects with it.
  if (fOwned) fOwned->SetPlxIntf(nullptr);
}

void *TPLXAddressList::FindInterface(const PLXGUID &IID) {
  if (IID == kIList || IID == kIStringProvider) return ListIntf();
  return TPLXObject::FindInterface(IID);
}

PLXRESULT TPLXAddressList::ParentStructure(IPLXUnknown **Out) {
  if (!FRFCM || !FCtx) return PLX_S_FALSE;
  FCtx->lpVtbl->AddRef(FCtx);
  *Out = FCtx;
  return PLX_S_OK;
}

// The object stays attached to its address, so repeated calls give the same one and a linked
// contact survives between them.
IPLXAddressObj *TPLXAddressList::Item(std::int32_t Index) {
  if (!FAL || Index < 0 || Index >= FAL->Count()) return nullptr;
  TRFCAddressItem *a = FAL->GetAddress(Index);
  auto *h = dynamic_cast<TAddressHolder *>(a->PlxIntf().get());
  if (!h) {
    // A new object starts without references. The holder takes the first and the AddRef below adds
    // the caller's, so the count is 2 and, for a message's address, the context becomes held.
    auto made = std::make_shared<TAddressHolder>(new TPLXAddress(a, FAL, FRFCM, FCtx));
    h = made.get();
    a->SetPlxIntf(std::move(made));
  }
  h->Object()->AddRef();
  return h->Object()->AddressIntf();
}

PLXRESULT PLXCreateAddressList(IPLXAddressListObj **List) {
  if (!List) return PLX_E_POINTER;
  // With no message given, the object takes over the new list. The holder adds no reference, so
  // the AddRef below is the only one and its release frees object and list together.
  auto *l = new TPLXAddressList(new TRFCAddressList, nullptr, nullptr);
  l->AddRef();
  *List = l->ListIntf();
  return PLX_S_OK;
}

PLXRESULT NewPLXAddressListIntf(TRFCAddressList *AL, TRFCMessage *RFCM, IPLXUnknown *Ctx, IPLXAddressListObj **List) {
  if (!List) return PLX_E_POINTER;
  *List = nullptr;
  if (!AL || !RFCM) return PLX_E_INVALIDARG;
  // A new object is made even if the list already has one, and the constructor moves the list's
  // slot to it. The holder's reference and the caller's make 2, enough to hold Ctx.
  auto *l = new TPLXAddressList(AL, RFCM, Ctx);
  l->AddRef();
  *List = l->ListIntf();
  return PLX_S_OK;
}

TRFCAddressItem *PLXAddressToRFCAddressItem(IPLXUnknown *Address) {
  auto *a = GetPLXObjectOf<TPLXAddress>(Address);
  // Null stands both for something that is not an address object of the program and for an address
  // object whose address was freed.
  return a ? a->Address() : nullptr;
}

// ---- the pickers

namespace {

// A stand-alone list of the program's, or nullptr.
TPLXAddressList *StandaloneList(IPLXAddressListObj *L) {
  auto *l = GetPLXObjectOf<TPLXAddressList>(reinterpret_cast<IPLXUnknown *>(L));
  // Refusing read-only lists matters because FromPickList clears the list it is given without a
  // check of its own.
  return l && l->List() && !l->ReadOnly() ? l : nullptr;
}

// Each address as its display name with its address, with its linked contact.
TPLXPickList ToPickList(TPLXAddressList &L) {
  TPLXPickList out;
  for (int i = 0; i < L.List()->Count(); ++i) {
    // The index is within the list, so Item gives an object here; adopting it returns the
    // reference at the end of each turn.
    TPLXRef<IPLXAddressObj> a = TPLXRef<IPLXAddressObj>::Adopt(L.Item(i));
    auto *obj = GetPLXObjectOf<TPLXAddress>(reinterpret_cast<IPLXUnknown *>(a.Get()));
    out.push_back({obj->Address()->NameWithAddrW(),
                   PLXContactToAddressItem(reinterpret_cast<IPLXUnknown *>(obj->Contact()))});
  }
  return out;
}

// The list made of the picked entries, each address linked to the contact
// it came from; false when an entry reads as no address.
bool FromPickList(TPLXAddressList &L, const TPLXPickList &Picked) {
  TRFCAddressList &list = *L.List();
  list.Clear();
  bool ok = true;
  for (const TRecipientList::TEntry &e : Picked) {
    // The position is noted before parsing to find what the entry added. If the list holds 2
    // addresses and the text yields 2 more, the contact is linked to the one at 2; the one at 3
    // gets no link.
    const int at = list.Count();
    list.AddFromString(std::u16string_view(e.Text));
    if (list.Count() <= at) {
      // A bad entry marks the result as failed, but the entries after it are still added.
      ok = false;
      continue;
    }
    auto *contact = dynamic_cast<TAddressItem *>(e.Object);
    if (!contact) continue;
    TPLXRef<IPLXAddressObj> a = TPLXRef<IPLXAddressObj>::Adopt(L.Item(at));
    // Both references are adopted and end with this turn; SetContact keeps a reference of its own.
    TPLXRef<IPLXAddrBookContactObj> c = TPLXRef<IPLXAddrBookContactObj>::Adopt(PLXAddrBookContactOf(contact));
    if (auto *obj = GetPLXObjectOf<TPLXAddress>(reinterpret_cast<IPLXUnknown *>(a.Get())); obj && c)
      obj->SetContact(c.Get());
  }
  return ok;
}

// To must be given; a null CC or BCC is passed on to the picker as null and is not written. The
// window works on copies, so cancelling leaves the lists unchanged.
PLXRESULT EditLists(IPLXAccountObj *Account, int TabIndex, TPLXAddressList *To, TPLXAddressList *CC,
                    TPLXAddressList *BCC) {
  TUser *U = PLXAccountToUser(reinterpret_cast<IPLXUnknown *>(Account));
  TPLXPickList to = ToPickList(*To), cc, bcc;
  if (CC) cc = ToPickList(*CC);
  if (BCC) bcc = ToPickList(*BCC);
  if (!PLXAddrBookWindow().PickAddressLists(U, TabIndex, &to, CC ? &cc : nullptr, BCC ? &bcc : nullptr))
    return PLX_S_FALSE;
  bool ok = FromPickList(*To, to);
  // The call stands before && ok so that an earlier failure cannot skip it: CC and BCC are rebuilt
  // even if To had a bad entry. E_FAIL therefore still means that the lists were replaced.
  if (CC) ok = FromPickList(*CC, cc) && ok;
  if (BCC) ok = FromPickList(*BCC, bcc) && ok;
  return ok ? PLX_S_OK : PLX_E_FAIL;
}

}  // namespace

PLXRESULT PLXEditAddressList(IPLXAccountObj *Account, IPLXAddressListObj *List) {
  return PLXGuarded([&]() -> PLXRESULT {
    // The picker is a window: only the main thread may show it.
    if (!IsMainThread()) return PLX_E_FAIL;
    TPLXAddressList *l = StandaloneList(List);
    if (!l) return PLX_E_INVALIDARG;
    return EditLists(Account, -2, l, nullptr, nullptr);
  });
}

PLXRESULT PLXEditAddressLists(IPLXAccountObj *Account, std::int32_t TabIndex, IPLXAddressListObj *To,
                              IPLXAddressListObj *CC, IPLXAddressListObj *BCC) {
  return PLXGuarded([&]() -> PLXRESULT {
    if (!IsMainThread()) return PLX_E_FAIL;
    TPLXAddressList *to = StandaloneList(To), *cc = StandaloneList(CC), *bcc = StandaloneList(BCC);
    // CC and BCC must be stand-alone lists even when a negative TabIndex means that they will not
    // be used.
    if (!to || !cc || !bcc) return PLX_E_INVALIDARG;
    // A negative tab index shows To alone: CC and BCC are left as they are.
    if (TabIndex < 0) return EditLists(Account, TabIndex, to, nullptr, nullptr);
    return EditLists(Account, TabIndex, to, cc, bcc);
  });
}
