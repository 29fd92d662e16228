/*
 * Hands address books, groups and contacts to plug-ins as C objects, each a function table over a
 * model object that may disappear while the plug-in still holds it. A call enters through a table
 * slot, finds its C++ object, then the model object behind it, and runs there with exceptions
 * turned into result codes. Changes end in the book's update counter, which refreshes the
 * address-book window once the outermost update closes. Objects are obtained from the model by
 * kept holders, whose factories are registered at start-up. Deleting or creating a whole book is
 * refused off the main thread.
 */
#include "plugins/objects/plx_addrbook.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>

#include "addrbook/addr_profile.h"
#include "addrbook/addr_tree_objects.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "addrbook/book_vcard.h"
#include "foundation/container_ops.h"
#include "foundation/hook_tables.h"
#include "foundation/streams.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "plugins/objects/plx_byte_stream.h"
#include "plugins/objects/plx_kept_objects.h"

// Reached as PLXAddrBookWindow(). RefreshWindow is called here on the main thread alone; a change
// from another thread goes through PostBookModified instead.
PL_HOOK_TABLE(TPLXAddrBookWindowHooks, PLXAddrBookWindow)

namespace {

const PLXGUID kIBook = PLX_IID_IADDRESSBOOK;
const PLXGUID kIGroup = PLX_IID_IADDRBOOKGROUP;
const PLXGUID kIContact = PLX_IID_IADDRBOOKCONTACT;
const PLXGUID kIStringProvider = PLX_IID_ISTRINGPROVIDER;

// S points at an fIntf member, filled by the constructors with a table and the object's this
// pointer; the cast reads that pointer back. Nothing checks the type, so Obj must be the class
// whose constructor stored it. For a vCard contact that is TPLXAddrBookContact, the base that
// fills fIntf.
template <class Obj, class Self>
Obj &Of(Self *S) {
  return *static_cast<Obj *>(reinterpret_cast<TPLXInterface<void> *>(S)->Object);
}

// Null from a plug-in counts as empty text, so setting a value to null clears it.
std::u16string WideOf(const char16_t *V) { return V ? std::u16string(V) : std::u16string(); }
std::u16string WidenedOf(const char *V) { return V ? ContainerAnsiToWide(V) : std::u16string(); }

// A text getter's answer for Text: the ANSI form (cut at its first zero
// character when Cut) or the wide one.
PLXRESULT PutAnsi(const std::u16string &Text, char *P, std::uint32_t Max, std::uint32_t *Len, bool Cut = false) {
  std::u16string t = Text;
  // Without a zero character find gives npos, and substr then keeps the whole text.
  if (Cut) t = t.substr(0, t.find(u'\0'));
  const std::string a = ContainerWideToAnsi(t);
  return PLXPutText(a.data(), a.size(), P, Max, Len);
}
// The length counts char16_t units, where PutAnsi counts bytes after the conversion to the code
// page.
PLXRESULT PutWide(const std::u16string &Text, char16_t *P, std::uint32_t Max, std::uint32_t *Len) {
  return PLXPutText(Text.data(), Text.size(), P, Max, Len);
}

// Runs Act on the object's model object: E_FAIL once it is gone, and for
// an exception (PLXGuarded).
template <class Obj, class Self, class Act>
PLXRESULT OnModel(Self *S, Act &&A) {
  if (!S) return PLX_E_POINTER;
  return PLXGuarded([&]() -> PLXRESULT {
    Obj &o = Of<Obj>(S);
    // The accessor is chosen at compile time. With a plain if the three returns would have
    // different pointer types and the lambda would not compile.
    auto *m = [&] {
      if constexpr (std::is_same_v<Obj, TPLXAddressBook>)
        return o.Book();
      else if constexpr (std::is_same_v<Obj, TPLXAddrBookGroup>)
        return o.Group();
      else
        return o.Contact();
    }();
    if (!m) return PLX_E_FAIL;
    return A(o, *m);
  });
}
// A text getter on the model object.
template <class Obj, class Self, class Act>
PLXRESULT GetOnModel(Self *S, std::uint32_t *Len, Act &&A) {
  // The length is zeroed before the model is looked up, so a call that fails on the way leaves 0
  // behind and not the plug-in's old value.
  if (!Len) return PLX_E_POINTER;
  *Len = 0;
  return OnModel<Obj>(S, A);
}

// Result must not be null: the callers test it and set it to null before any work that can fail. A
// null Intf becomes the Missing code, so success comes with an object.
template <class T, class Out>
PLXRESULT Give(T *Intf, Out **Result, PLXRESULT Missing = PLX_E_FAIL) {
  *Result = Intf;
  return Intf ? PLX_S_OK : Missing;
}

// The window refresh of a change to Book (nothing without its object).
void NotifyBook(TAddressBook *Book) {
  if (!Book) return;
  // Adopt takes over the reference that PLXAddressBookOf hands out, so it is given back when b
  // goes out of scope.
  TPLXRef<IPLXAddressBookObj> b = TPLXRef<IPLXAddressBookObj>::Adopt(PLXAddressBookOf(Book));
  if (auto *o = GetPLXObjectOf<TPLXAddressBook>(reinterpret_cast<IPLXUnknown *>(b.Get()))) o->NotifyChanged();
}

// A template because the slot's function type names the interface it belongs to, so each table
// needs its own instance.
template <class Self>
PLXRESULT NotImplUnknown(Self *, IPLXUnknown *) {
  return PLX_E_NOTIMPL;
}
template <class Self>
PLXRESULT NotImplStream(Self *, IPLXStream *) {
  return PLX_E_NOTIMPL;
}

// ---- links

PLXRESULT Link(TPLXAddressBook &B, TAddressBook &Book, IPLXAddrBookGroupObj *G, IPLXAddrBookContactObj *C,
               int Op) {
  // Op is 0 to ask, 1 to link, and any other value (the table passes 2) to unlink. S_FALSE means
  // "not linked" for a question and "nothing to change" for the other two, in which case neither
  // the model nor the window is touched.
  TAddressItem *item = PLXContactToAddressItem(reinterpret_cast<IPLXUnknown *>(C));
  if (!item) return PLX_E_INVALIDARG;
  // Both ends must belong to this very book; a contact or group of another one is an invalid
  // argument.
  if (item->fOwner != &Book) return PLX_E_INVALIDARG;
  // Without a group the link is to the book itself, and it is kept as the contact's hidden option:
  // linked means not hidden. Linking a hidden contact (Op 1) sets the option to false, unlinking a
  // visible one (Op 2) sets it to true.
  if (!G) {
    const bool hidden = item->HasOption(aioHidden);
    switch (Op) {
      case 0: return hidden ? PLX_S_FALSE : PLX_S_OK;
      case 1:
        if (!hidden) return PLX_S_FALSE;
        break;
      default:
        if (hidden) return PLX_S_FALSE;
        break;
    }
    item->SetOption(aioHidden, Op != 1);
    Book.ItemModified(item);
    B.NotifyChanged();
    return PLX_S_OK;
  }
  TAddressGroup *group = PLXGroupToAddressGroup(reinterpret_cast<IPLXUnknown *>(G));
  if (!group || group->fOwner != &Book) return PLX_E_INVALIDARG;
  // Membership goes by the group's fID, whereas the parent links between groups go by fBookID. The
  // two numbers must not be mixed up.
  const bool member = item->InGroup(group->fID);
  switch (Op) {
    case 0: return member ? PLX_S_OK : PLX_S_FALSE;
    case 1:
      if (member) return PLX_S_FALSE;
      if (!group->AddItem(item)) return PLX_E_FAIL;
      break;
    default:
      if (!member) return PLX_S_FALSE;
      if (!group->RemoveItem(item)) return PLX_E_FAIL;
      break;
  }
  B.NotifyChanged();
  return PLX_S_OK;
}

// ---- the book's table

using TB = TPLXAddressBook;
using IB = IPLXAddressBookObj;

// A count, or E_FAIL's value when counting raised.
template <class Act>
std::int32_t CountOf(Act &&A) {
  // Count slots return the number itself and not a result code with an out value, so the failure
  // has to travel in the same integer. Everything is caught, because no C++ exception may cross
  // into a plug-in's C call.
  try {
    return A();
  } catch (...) {
    return PLX_E_FAIL;
  }
}

// The entries are positional: their order must be that of the table's struct, since plug-ins call
// by slot. The three reference slots come first, then the four text slots, which lets the same
// pointer serve as a string provider.
const IPLXAddressBookObjVtbl kBookVtbl = {
    plx::CallQueryInterface<IB>,
    plx::CallAddRef<IB>,
    plx::CallRelease<IB>,
    [](IB *S, std::int32_t ID, char *P, std::uint32_t Max, std::uint32_t *Len) {
      return GetOnModel<TB>(S, Len, [&](TB &, TAddressBook &Book) -> PLXRESULT {
        if (ID == PLX_BOOK_NAME) return PutAnsi(Book.fName, P, Max, Len);
        if (ID == PLX_BOOK_MEMO) return PutAnsi(Book.fMemo, P, Max, Len);
        return PLX_E_INVALIDARG;
      });
    },
    [](IB *S, std::int32_t ID, const char *V) {
      return OnModel<TB>(S, [&](TB &, TAddressBook &Book) -> PLXRESULT {
        // Only the text in memory changes here, with no refresh and no store. The slot that calls
        // StoreControlInfo does both, so a plug-in can set several texts first.
        if (ID == PLX_BOOK_NAME)
          Book.fName = WidenedOf(V);
        else if (ID == PLX_BOOK_MEMO)
          Book.fMemo = WidenedOf(V);
        else
          return PLX_E_INVALIDARG;
        return PLX_S_OK;
      });
    },
    [](IB *S, std::int32_t ID, char16_t *P, std::uint32_t Max, std::uint32_t *Len) {
      return GetOnModel<TB>(S, Len, [&](TB &, TAddressBook &Book) -> PLXRESULT {
        if (ID == PLX_BOOK_NAME) return PutWide(Book.fName, P, Max, Len);
        if (ID == PLX_BOOK_MEMO) return PutWide(Book.fMemo, P, Max, Len);
        // The file name is offered in wide form only; the ANSI getter answers PLX_E_INVALIDARG for
        // this number.
        if (ID == PLX_BOOK_FILE_NAME) return PutWide(Book.fFileName, P, Max, Len);
        return PLX_E_INVALIDARG;
      });
    },
    [](IB *S, std::int32_t ID, const char16_t *V) {
      return OnModel<TB>(S, [&](TB &B, TAddressBook &Book) -> PLXRESULT {
        switch (ID) {
          case PLX_BOOK_NAME: Book.fName = WideOf(V); return PLX_S_OK;
          case PLX_BOOK_MEMO: Book.fMemo = WideOf(V); return PLX_S_OK;
          // A known but read-only value, hence a different code from the one for an unknown
          // number.
          case PLX_BOOK_FILE_NAME: return PLX_E_ACCESSDENIED;
          // Not a stored text but a command: the value written is taken as vCard text, turned into
          // UTF-8 and imported into the book, with one refresh after all cards. The getters do not
          // know this number.
          case PLX_BOOK_IMPORT_VCARDS: {
            TMemoryStream in(Utf16ToUtf8(WideOf(V)));
            ImportVCards(in, Book);
            B.NotifyChanged();
            return PLX_S_OK;
          }
          default: return PLX_E_INVALIDARG;
        }
      });
    },
    NotImplUnknown<IB>,
    NotImplStream<IB>,
    NotImplStream<IB>,
    [](IB *S) -> std::int32_t {
      TAddressBook *b = S ? Of<TB>(S).Book() : nullptr;
      return b ? CountOf([&] { return b->GroupCount(); }) : PLX_E_FAIL;
    },
    [](IB *S, std::int32_t I, IPLXAddrBookGroupObj **Out) {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      return OnModel<TB>(S, [&](TB &, TAddressBook &Book) -> PLXRESULT {
        // Valid indexes run from 0 to the count less one. The count is read anew on every call, as
        // the book may have changed since the plug-in asked for it.
        if (I < 0 || I >= Book.GroupCount()) return PLX_E_INVALIDARG;
        return Give(PLXAddrBookGroupOf(Book.GetGroupIdx(I)), Out);
      });
    },
    [](IB *S) -> std::int32_t {
      TAddressBook *b = S ? Of<TB>(S).Book() : nullptr;
      return b ? CountOf([&] { return b->Count(); }) : PLX_E_FAIL;
    },
    [](IB *S, std::int32_t I, IPLXAddrBookContactObj **Out) {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      return OnModel<TB>(S, [&](TB &, TAddressBook &Book) -> PLXRESULT {
        if (I < 0 || I >= Book.Count()) return PLX_E_INVALIDARG;
        return Give(PLXAddrBookContactOf(Book.GetItem(I)), Out);
      });
    },
    [](IB *S, IPLXAddrBookGroupObj *G, IPLXAddrBookContactObj *C) {
      // The last argument is Link's operation; this slot asks, the next one links and the third
      // unlinks.
      return OnModel<TB>(S, [&](TB &B, TAddressBook &Book) { return Link(B, Book, G, C, 0); });
    },
    [](IB *S, IPLXAddrBookGroupObj *G, IPLXAddrBookContactObj *C) {
      return OnModel<TB>(S, [&](TB &B, TAddressBook &Book) { return Link(B, Book, G, C, 1); });
    },
    [](IB *S, IPLXAddrBookGroupObj *G, IPLXAddrBookContactObj *C) {
      return OnModel<TB>(S, [&](TB &B, TAddressBook &Book) { return Link(B, Book, G, C, 2); });
    },
    [](IB *S, const char16_t *Name, const char16_t *Handle, IPLXAddrBookGroupObj **Out) {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      return OnModel<TB>(S, [&](TB &B, TAddressBook &Book) -> PLXRESULT {
        TAddressGroup *g = nullptr;
        // Caught here so that a duplicate group is reported as PLX_E_INVALIDARG; left to
        // PLXGuarded it would look like a general failure.
        try {
          g = Book.AddGroup(WideOf(Name), WideOf(Handle));
        } catch (const EAddrBookDuplicate &) {
          return PLX_E_INVALIDARG;
        }
        if (!g) return PLX_E_FAIL;
        B.NotifyChanged();
        return Give(PLXAddrBookGroupOf(g), Out);
      });
    },
    [](IB *S, IPLXAddrBookContactObj **Out) {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      return OnModel<TB>(S, [&](TB &B, TAddressBook &Book) -> PLXRESULT {
        TAddressItem *c = Book.Add(nullptr);
        if (!c) return PLX_E_FAIL;
        // With this mode UpdateDisplayName composes the contact's name as the plug-in fills in the
        // name parts; with dntUser it would leave the name alone.
        c->fDisplayNameAs = dntFull;
        B.NotifyChanged();
        return Give(PLXAddrBookContactOf(c), Out);
      });
    },
    [](IB *S, std::int32_t DelStorage) {
      return OnModel<TB>(S, [&](TB &B, TAddressBook &Book) -> PLXRESULT {
        // The window data and the window are used directly below, so a call from another thread is
        // refused before anything is changed.
        TAddrWindowData *data = AddrWindow();
        if (!data || !IsMainThread()) return PLX_E_FAIL;
        // Copied now because the book is no longer to be touched once DeleteAddressBook has run,
        // and the name is needed for removing the file.
        const std::u16string file = Book.fFileName;
        data->DeleteAddressBook(&Book);
        // The plug-in may go on holding this object after its book is gone, so the link to the
        // book is dropped here.
        B.Forget();
        StoreProgramProfile();
        if (DelStorage && !file.empty()) {
          // The error_code form does not throw: when the file cannot be removed, the book is still
          // gone from the program and the call succeeds.
          std::error_code ec;
          std::filesystem::remove(Utf16ToUtf8(file), ec);
        }
        // Called directly and not through NotifyChanged, whose EndUpdate does nothing for an
        // object without a book.
        PLXAddrBookWindow().RefreshWindow();
        return PLX_S_OK;
      });
    },
    [](IB *S) {
      return OnModel<TB>(S, [&](TB &B, TAddressBook &Book) -> PLXRESULT {
        B.BeginUpdate();
        Book.StoreControlInfo();
        B.EndUpdate();
        return PLX_S_OK;
      });
    },
    [](IB *S) {
      if (S) Of<TB>(S).BeginUpdate();
    },
    [](IB *S) {
      // PLXGuarded expects a result code from its callable, hence the PLX_S_OK that is then
      // dropped. The guard is needed because closing the outermost update may refresh the window.
      if (S) PLXGuarded([&] {
          Of<TB>(S).EndUpdate();
          return PLX_S_OK;
        });
    },
};

// ---- the group's table

using TG = TPLXAddrBookGroup;
using IG = IPLXAddrBookGroupObj;

// Numbers outside 0 to 16 read as empty text, and the setters ignore them with PLX_S_OK. This
// differs from the book, which answers PLX_E_INVALIDARG for a number it does not know.
std::u16string GroupText(TAddressGroup &G, std::int32_t ID) {
  return ID >= 0 && ID <= 16 ? G.GetIdxAttr(ID) : std::u16string();
}

// Marks the group written and refreshes the window.
PLXRESULT GroupModified(TAddressGroup &G) {
  if (!G.fOwner) return PLX_E_FAIL;
  G.fOwner->ItemModified(&G);
  NotifyBook(G.fOwner);
  return PLX_S_OK;
}

const IPLXAddrBookGroupObjVtbl kGroupVtbl = {
    plx::CallQueryInterface<IG>,
    plx::CallAddRef<IG>,
    plx::CallRelease<IG>,
    [](IG *S, std::int32_t ID, char *P, std::uint32_t Max, std::uint32_t *Len) {
      return GetOnModel<TG>(S, Len, [&](TG &, TAddressGroup &G) { return PutAnsi(GroupText(G, ID), P, Max, Len); });
    },
    [](IG *S, std::int32_t ID, const char *V) {
      return OnModel<TG>(S, [&](TG &, TAddressGroup &G) {
        // GroupModified is not called here; a plug-in sets its texts and then calls the slot that
        // runs it, for one refresh in all.
        if (ID >= 0 && ID <= 16) G.SetIdxAttr(ID, WidenedOf(V));
        return PLX_S_OK;
      });
    },
    [](IG *S, std::int32_t ID, char16_t *P, std::uint32_t Max, std::uint32_t *Len) {
      return GetOnModel<TG>(S, Len, [&](TG &, TAddressGroup &G) { return PutWide(GroupText(G, ID), P, Max, Len); });
    },
    [](IG *S, std::int32_t ID, const char16_t *V) {
      return OnModel<TG>(S, [&](TG &, TAddressGroup &G) {
        if (ID >= 0 && ID <= 16) G.SetIdxAttr(ID, WideOf(V));
        return PLX_S_OK;
      });
    },
    [](IG *S, IPLXUnknown *Source) {
      return OnModel<TG>(S, [&](TG &, TAddressGroup &G) -> PLXRESULT {
        TAddressGroup *src = PLXGroupToAddressGroup(Source);
        if (!src) return PLX_E_INVALIDARG;
        // Assigning a group to itself is accepted and does nothing.
        if (src != &G) G.Assign(*src);
        return PLX_S_OK;
      });
    },
    NotImplStream<IG>,
    NotImplStream<IG>,
    [](IG *S) -> std::int32_t {
      TAddressGroup *g = S ? Of<TG>(S).Group() : nullptr;
      return g ? CountOf([&] { return g->Count(); }) : PLX_E_FAIL;
    },
    [](IG *S, std::int32_t I, IPLXAddrBookContactObj **Out) {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      return OnModel<TG>(S, [&](TG &, TAddressGroup &G) -> PLXRESULT {
        if (I < 0 || I >= G.Count()) return PLX_E_INVALIDARG;
        return Give(PLXAddrBookContactOf(G.GetItem(I)), Out);
      });
    },
    [](IG *S, IPLXAddressBookObj **Out) {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      return OnModel<TG>(S, [&](TG &, TAddressGroup &G) { return Give(PLXAddressBookOf(G.fOwner), Out); });
    },
    [](IG *S, IPLXAddrBookGroupObj **Out) {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      return OnModel<TG>(S, [&](TG &, TAddressGroup &G) -> PLXRESULT {
        // S_FALSE tells a top-level group from a parent that cannot be found: with no owner, or a
        // number that matches no group, Give answers E_FAIL.
        if (G.fParentBookID == kNoParentGroup) return PLX_S_FALSE;
        return Give(PLXAddrBookGroupOf(G.fOwner ? G.fOwner->GroupByBookID(G.fParentBookID) : nullptr), Out);
      });
    },
    [](IG *S, IPLXAddrBookGroupObj *Parent) {
      return OnModel<TG>(S, [&](TG &, TAddressGroup &G) -> PLXRESULT {
        // A null Parent keeps this value and so makes the group a top-level one.
        std::uint32_t id = kNoParentGroup;
        if (Parent) {
          TAddressGroup *p = PLXGroupToAddressGroup(reinterpret_cast<IPLXUnknown *>(Parent));
          // A group of another book, or the group itself, is no parent.
          if (!p || p == &G || p->fOwner != G.fOwner) return PLX_E_INVALIDARG;
          id = p->fBookID;
        }
        G.fParentBookID = id;
        // A group without a book takes the new parent as well, but there is no book to mark or
        // window to refresh, and the call still succeeds.
        if (G.fOwner) GroupModified(G);
        return PLX_S_OK;
      });
    },
    [](IG *S) { return OnModel<TG>(S, [&](TG &, TAddressGroup &G) { return GroupModified(G); }); },
    [](IG *S) {
      return OnModel<TG>(S, [&](TG &, TAddressGroup &G) -> PLXRESULT {
        // Read before the deletion, because the refresh afterwards needs the book and G must not
        // be used by then.
        TAddressBook *book = G.fOwner;
        if (!book || !DeleteGroupTree(G, true)) return PLX_E_FAIL;
        NotifyBook(book);
        return PLX_S_OK;
      });
    },
    [](IG *S) -> std::int32_t {
      TAddressGroup *g = S ? Of<TG>(S).Group() : nullptr;
      try {
        // Answers 0 for a missing object, a group without a book and an exception alike.
        return g && g->fOwner && HasSubGroups(*g->fOwner, *g) ? 1 : 0;
      } catch (...) {
        return 0;
      }
    },
};

// ---- the contact's table

using TC = TPLXAddrBookContact;
using IC = IPLXAddrBookContactObj;

PLXRESULT GetLarge(IC *S, TAddressItem::TLargeKind K, IPLXStream **Out) {
  if (!Out) return PLX_E_POINTER;
  *Out = nullptr;
  return OnModel<TC>(S, [&](TC &, TAddressItem &A) -> PLXRESULT {
    // An absent value and one that LargeValue does not deliver both end as E_FAIL with a null
    // stream.
    std::optional<std::string> v = A.HasLargeValue(K) ? A.LargeValue(K) : std::nullopt;
    if (!v) return PLX_E_FAIL;
    *Out = NewPLXByteStream(std::move(*v));
    return PLX_S_OK;
  });
}

PLXRESULT SetLarge(IC *S, TAddressItem::TLargeKind K, IPLXStream *Stream) {
  return OnModel<TC>(S, [&](TC &, TAddressItem &A) -> PLXRESULT {
    // A null stream removes the photo or certificate.
    if (!Stream) {
      A.SetLargeValue(K, std::nullopt);
      return PLX_S_OK;
    }
    // The whole photo or certificate, however far the plug-in had read its stream.
    std::uint64_t pos = 0;
    Stream->lpVtbl->Seek(Stream, 0, 0, &pos);
    std::string data;
    // The data is read completely before the contact is touched, so a stream that fails halfway
    // leaves the old value in place.
    if (!ReadPLXStream(Stream, data)) return PLX_E_FAIL;
    A.SetLargeValue(K, data);
    return PLX_S_OK;
  });
}

const IPLXAddrBookContactObjVtbl kContactVtbl = {
    plx::CallQueryInterface<IC>,
    plx::CallAddRef<IC>,
    plx::CallRelease<IC>,
    [](IC *S, std::int32_t ID, char *P, std::uint32_t Max, std::uint32_t *Len) {
      // The ANSI form ends at the first zero character of the value; the wide getter below passes
      // the value on whole.
      return GetOnModel<TC>(S, Len, [&](TC &, TAddressItem &A) { return PutAnsi(A.GetIdxAttr(ID), P, Max, Len, true); });
    },
    [](IC *S, std::int32_t ID, const char *V) {
      return OnModel<TC>(S, [&](TC &C, TAddressItem &A) {
        A.SetIdxAttr(ID, WidenedOf(V));
        // Must follow SetIdxAttr, since the display name is composed from the values the contact
        // holds at that moment.
        C.UpdateDisplayName(ID);
        return PLX_S_OK;
      });
    },
    [](IC *S, std::int32_t ID, char16_t *P, std::uint32_t Max, std::uint32_t *Len) {
      return GetOnModel<TC>(S, Len, [&](TC &, TAddressItem &A) { return PutWide(A.GetIdxAttr(ID), P, Max, Len); });
    },
    [](IC *S, std::int32_t ID, const char16_t *V) {
      return OnModel<TC>(S, [&](TC &C, TAddressItem &A) {
        A.SetIdxAttr(ID, WideOf(V));
        C.UpdateDisplayName(ID);
        return PLX_S_OK;
      });
    },
    [](IC *S, IPLXUnknown *Source) {
      return OnModel<TC>(S, [&](TC &, TAddressItem &A) -> PLXRESULT {
        TAddressItem *src = PLXContactToAddressItem(Source);
        if (!src) return PLX_E_INVALIDARG;
        if (src != &A) A.Assign(*src);
        return PLX_S_OK;
      });
    },
    NotImplStream<IC>,
    NotImplStream<IC>,
    [](IC *S, IPLXAddressBookObj **Out) {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      return OnModel<TC>(S, [&](TC &, TAddressItem &A) { return Give(PLXAddressBookOf(A.fOwner), Out); });
    },
    [](IC *S) {
      return OnModel<TC>(S, [&](TC &, TAddressItem &A) -> PLXRESULT {
        if (!A.fOwner) return PLX_E_FAIL;
        A.fOwner->ItemModified(&A);
        NotifyBook(A.fOwner);
        return PLX_S_OK;
      });
    },
    [](IC *S) -> std::int32_t {
      TAddressItem *a = S ? Of<TC>(S).Contact() : nullptr;
      // True is -1 here and for the certificate, but 1 in the group's sub-group test, so callers
      // should compare with 0.
      return a && a->HasPhoto() ? -1 : 0;
    },
    [](IC *S, IPLXStream **Out) { return GetLarge(S, TAddressItem::lvPhoto, Out); },
    [](IC *S, IPLXStream *Stream) { return SetLarge(S, TAddressItem::lvPhoto, Stream); },
    [](IC *S) -> std::int32_t {
      TAddressItem *a = S ? Of<TC>(S).Contact() : nullptr;
      return a && a->HasCert() ? -1 : 0;
    },
    [](IC *S, IPLXStream **Out) { return GetLarge(S, TAddressItem::lvCert, Out); },
    [](IC *S, IPLXStream *Stream) { return SetLarge(S, TAddressItem::lvCert, Stream); },
    [](IC *S) {
      return OnModel<TC>(S, [&](TC &, TAddressItem &A) -> PLXRESULT {
        // Kept aside because A must not be used after Delete, while the refresh still needs its
        // book.
        TAddressBook *book = A.fOwner;
        if (!book) return PLX_E_FAIL;
        book->Delete(&A);
        NotifyBook(book);
        return PLX_S_OK;
      });
    },
};

using TBookHolder = TPLXKeptHolder<IPLXAddressBook, TPLXAddressBook, TAddressBook>;
using TGroupHolder = TPLXKeptHolder<IPLXAddrBookGroup, TPLXAddrBookGroup, TAddressGroup>;
using TContactHolder = TPLXKeptHolder<IPLXAddrBookContact, TPLXAddrBookContact, TAddressItem>;

}  // namespace

TPLXAddressBook::TPLXAddressBook(TAddressBook *AB) : fIntf{&kBookVtbl, this}, FAB(AB) {}

void *TPLXAddressBook::FindInterface(const PLXGUID &IID) {
  // The string provider gets the same pointer, as the book's table begins with that interface's
  // slots. Other identifiers are left to the base class.
  if (IID == kIBook || IID == kIStringProvider) return BookIntf();
  return TPLXObject::FindInterface(IID);
}

// Pairs nest: after two BeginUpdate calls the count goes 2, 1, 0 and the refresh comes at 0. An
// EndUpdate without its begin would give -1; the count is put back to 0, so the next pair works
// normally, and the refresh still happens.
void TPLXAddressBook::EndUpdate() {
  if (--FUpdateCount > 0) return;
  FUpdateCount = 0;
  TAddrWindowData *data = AddrWindow();
  if (!FAB || !data) return;
  // The window lives on the main thread: a plug-in's change from another
  // thread is posted to it, as a synchronisation's is.
  if (IsMainThread())
    PLXAddrBookWindow().RefreshWindow();
  else
    data->PostBookModified(*FAB);
}

// An empty pair: it refreshes at once when no update is open, and inside an open one leaves the
// refresh to the outer EndUpdate.
void TPLXAddressBook::NotifyChanged() {
  BeginUpdate();
  EndUpdate();
}

TPLXAddrBookGroup::TPLXAddrBookGroup(TAddressGroup *AG) : fIntf{&kGroupVtbl, this}, FG(AG) {}

void *TPLXAddrBookGroup::FindInterface(const PLXGUID &IID) {
  if (IID == kIGroup || IID == kIStringProvider) return GroupIntf();
  return TPLXObject::FindInterface(IID);
}

TPLXAddrBookContact::TPLXAddrBookContact(TAddressItem *AA) : FA(AA), fIntf{&kContactVtbl, this} {}

void *TPLXAddrBookContact::FindInterface(const PLXGUID &IID) {
  if (IID == kIContact || IID == kIStringProvider) return ContactIntf();
  return TPLXObject::FindInterface(IID);
}

// Composes the display name again after one of its parts has changed. A name in dntUser mode stays
// as it is, and so does the name when ID is not one of the five parts used below.
void TPLXAddrBookContact::UpdateDisplayName(std::int32_t ID) {
  if (!FA || FA->fDisplayNameAs == dntUser) return;
  if (ID != 27 && ID != 28 && ID != afield::FirstName && ID != afield::LastName && ID != afield::MiddleName) return;
  FA->SetName(ComposeDisplayName(FA->GetIdxAttr(27), FA->fFirstName, FA->fMiddleName, FA->fLastName,
                                 FA->GetIdxAttr(28), FA->fDisplayNameAs));
}

// The base class is initialised before fItem, so Item.get() is read while Item still owns the
// contact; the move comes after. The object then owns its contact, where other contact objects
// only refer to one in a book.
TPLXvCardContact::TPLXvCardContact(std::unique_ptr<TAddressItem> Item)
    : TPLXAddrBookContact(Item.get()), fItem(std::move(Item)) {}

// Defined here, where TAddressItem is a complete type, as the unique_ptr needs for deleting it.
TPLXvCardContact::~TPLXvCardContact() = default;

IPLXAddrBookContactObj *NewPLXvCardContact(std::unique_ptr<TAddressItem> Item) {
  if (!Item) return nullptr;
  auto *c = new TPLXvCardContact(std::move(Item));
  // This reference belongs to the caller, who ends the object and the contact in it by releasing
  // it.
  c->AddRef();
  return c->ContactIntf();
}

// Makes the holder that the model keeps for a book; the two functions below do the same for groups
// and contacts. Null in gives null out.
std::shared_ptr<IPLXAddressBook> NewPLXAddressBookIntf(TAddressBook *B) {
  return B ? std::make_shared<TBookHolder>(B) : nullptr;
}
std::shared_ptr<IPLXAddrBookGroup> NewPLXAddrBookGroupIntf(TAddressGroup *G) {
  return G ? std::make_shared<TGroupHolder>(G) : nullptr;
}
std::shared_ptr<IPLXAddrBookContact> NewPLXAddrBookContactIntf(TAddressItem *A) {
  return A ? std::make_shared<TContactHolder>(A) : nullptr;
}

// Finds the object through the book's kept holder. The result carries a reference: NotifyBook
// adopts it, and Give passes it on to the plug-in, which must release it.
IPLXAddressBookObj *PLXAddressBookOf(TAddressBook *B) {
  TPLXAddressBook *b = PLXKeptObject<TBookHolder>(B);
  return b ? b->BookIntf() : nullptr;
}
IPLXAddrBookGroupObj *PLXAddrBookGroupOf(TAddressGroup *G) {
  TPLXAddrBookGroup *g = PLXKeptObject<TGroupHolder>(G);
  return g ? g->GroupIntf() : nullptr;
}
IPLXAddrBookContactObj *PLXAddrBookContactOf(TAddressItem *A) {
  TPLXAddrBookContact *c = PLXKeptObject<TContactHolder>(A);
  return c ? c->ContactIntf() : nullptr;
}

// Null both for an object that is not one of the program's groups and for one whose group is gone,
// so callers need a single test.
TAddressGroup *PLXGroupToAddressGroup(IPLXUnknown *Group) {
  auto *g = GetPLXObjectOf<TPLXAddrBookGroup>(Group);
  return g ? g->Group() : nullptr;
}
TAddressItem *PLXContactToAddressItem(IPLXUnknown *Contact) {
  auto *c = GetPLXObjectOf<TPLXAddrBookContact>(Contact);
  return c ? c->Contact() : nullptr;
}

std::int32_t PLXAddressBookCount() {
  TAddrWindowData *data = AddrWindow();
  return data ? static_cast<std::int32_t>(data->AddrBooks().size()) : 0;
}

PLXRESULT PLXGetAddressBook(std::int32_t Index, IPLXAddressBookObj **Book) {
  if (!Book) return PLX_E_POINTER;
  *Book = nullptr;
  return PLXGuarded([&] {
    TAddrWindowData *data = AddrWindow();
    if (!data) return PLX_E_FAIL;
    const auto &books = data->AddrBooks();
    // The negative test has to come first, because the cast would turn -1 into a huge unsigned
    // number.
    if (Index < 0 || static_cast<std::size_t>(Index) >= books.size()) return PLX_E_INVALIDARG;
    return Give(PLXAddressBookOf(books[static_cast<std::size_t>(Index)]), Book);
  });
}

namespace {

bool FileExists(const std::u16string &Path) {
  std::error_code ec;
  // With the error_code form a path that cannot be examined counts as not existing, and nothing is
  // thrown.
  return std::filesystem::exists(Utf16ToUtf8(Path), ec);
}

// The address-book extension made the encrypted-book one ("x.ABD": "x.EBD").
std::u16string EncryptedBookFile(std::u16string Path) {
  const std::size_t n = Path.size();
  // Setting bit 0x20 folds the ASCII letters to lower case ('A' 0x41 becomes 0x61), so "x.abd"
  // matches as well. Any other ending, "x.EBD" included, is returned unchanged.
  if (n >= 4 && Path[n - 4] == u'.' && (Path[n - 3] | 0x20) == u'a' && (Path[n - 2] | 0x20) == u'b' &&
      (Path[n - 1] | 0x20) == u'd')
    Path.replace(n - 3, 3, u"EBD");
  return Path;
}

// The path of the new book: Name joined to the profile's folder (never the
// process's current directory, which other threads share), "%d" numbered
// with the first number whose book exists neither in its plain nor in its
// encrypted form; empty when none is free.
std::u16string NewBookPath(const std::u16string &Dir, const std::u16string &FileName) {
  std::u16string path = FileName.empty() ? u"AB#%d.ABD" : FileName;
  // A leading slash marks an absolute path, which is used as given.
  if (path.front() != u'/') path = Dir + path;
  if (!FileName.empty() && FileExists(path)) return {};
  const std::size_t at = path.find(u"%d");
  const auto free = [](const std::u16string &P) { return !FileExists(P) && !FileExists(EncryptedBookFile(P)); };
  // Without a "%d" there is just one candidate: it is taken or the call fails.
  if (at == std::u16string::npos) return free(path) ? EncryptedBookFile(path) : std::u16string();
  // For example, with AB#1.ABD and AB#2.EBD present, 1 and 2 are both taken and 3 gives
  // "AB#3.EBD". The plain name serves for the search; the result has the encrypted extension.
  for (int n = 1; n <= 999; ++n) {
    std::u16string p = path;
    p.replace(at, 2, Utf8ToUtf16(std::to_string(n)));
    if (free(p)) return EncryptedBookFile(p);
  }
  return {};
}

}  // namespace

PLXRESULT PLXCreateAddressBook(const char16_t *Name, const char16_t *FileName, IPLXAddressBookObj **Book) {
  if (!Book) return PLX_E_POINTER;
  *Book = nullptr;
  return PLXGuarded([&]() -> PLXRESULT {
    TAddrWindowData *data = AddrWindow();
    const std::u16string profile = ProgramProfileName();
    if (!data || !IsMainThread() || profile.empty()) return PLX_E_FAIL;
    const std::size_t slash = profile.rfind(u'/');
    // The slash stays on, so the file name can simply be appended: "/a/b/x" gives "/a/b/".
    const std::u16string dir = slash == std::u16string::npos ? std::u16string() : profile.substr(0, slash + 1);
    const std::u16string path = NewBookPath(dir, WideOf(FileName));
    if (path.empty()) return PLX_E_FAIL;
    auto made = std::make_unique<TAddressBook>();
    made->SetBookUID(TAddrProfile::GenerateBookUID());
    made->fName = WideOf(Name);
    // The file is written before the program learns of the book. If saving throws, the unique_ptr
    // frees the book, no list or profile mentions it, and PLXGuarded reports the failure.
    TBookFile::SaveToFile(*made, path);
    made->fFileName = path;
    // The list takes ownership, leaving made empty, so the returned pointer is the one to use from
    // here on.
    TAddressBook *b = data->AddAddressBook(std::move(made));
    StoreProgramProfile();
    PLXAddrBookWindow().RefreshWindow();
    return Give(PLXAddressBookOf(b), Book);
  });
}

namespace {
// The book model makes the objects of books, groups and contacts through these.
struct THooks {
  // Runs when gHooks is constructed during static initialisation, so no explicit set-up call is
  // needed.
  THooks() {
    AddrBookPluginServices().CreateBookIntf = NewPLXAddressBookIntf;
    AddrBookPluginServices().CreateGroupIntf = NewPLXAddrBookGroupIntf;
    AddrBookPluginServices().CreateContactIntf = NewPLXAddrBookContactIntf;
  }
} gHooks;
}  // namespace
