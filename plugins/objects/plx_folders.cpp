/*
 * Puts accounts and folders of the model before plug-ins as interface objects. A call enters
 * through a static table, which finds the C++ object behind the interface pointer; value slots go
 * on to the data provider adaptor, while navigation slots ask the model and wrap what they find.
 * Wrapping goes through the holder that the model keeps for each account or folder, so repeated
 * requests reach the same object. The factories for these holders are registered during static
 * initialization, and the routines after the classes offer the same lookups without an object to
 * start from.
 */
#include "plugins/objects/plx_folders.h"

#include "plugins/objects/plx_addrbook.h"

#include <string>

#include "foundation/container_ops.h"
#include "foundation/text_utils.h"
#include "addrbook/address_item.h"
#include "addrbook/book_vcard.h"
#include "config/store_files.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "model/auto_makers.h"
#include "model/folder.h"
#include "model/message_maker.h"
#include "plugins/objects/plx_kept_objects.h"
#include "plugins/objects/plx_message.h"
#include "plugins/objects/plx_message_list.h"

namespace {

const PLXGUID kIAccount = PLX_IID_IACCOUNT;
const PLXGUID kIFolder = PLX_IID_IFOLDER;
const PLXGUID kIStringProvider = PLX_IID_ISTRINGPROVIDER;
const PLXGUID kIDataProvider = PLX_IID_IDATAPROVIDER;

template <class Obj, class Self>
Obj &Of(Self *S) {
  // An interface struct holds its table pointer first and the object second, so the object can be
  // read without knowing the table's type. The result is right only if Obj is the class whose
  // constructor filled in that struct.
  return *static_cast<Obj *>(reinterpret_cast<TPLXInterface<void> *>(S)->Object);
}


// The data provider's slots of an account or folder object go to the
// adaptor's own table.
template <class Obj, class Self>
struct TForward {
  // The adaptor's own interface, not the one S points to. Its table holds the adaptor's functions;
  // going through S's table would lead straight back into these forwarders.
  static IPLXDataProvider *B(Self *S) { return Of<Obj>(S).Intf(); }
  static PLXRESULT QueryInterface(Self *S, const PLXGUID *IID, void **Out) {
    // Out is checked on its own and cleared before the other checks, so a caller with a valid Out
    // finds null there on failure.
    if (!Out) return PLX_E_POINTER;
    *Out = nullptr;
    if (!S || !IID) return PLX_E_POINTER;
    return Of<Obj>(S).QueryInterface(*IID, Out);
  }
  // A null interface is tolerated here and in Release, with the answer 0.
  static std::uint32_t AddRef(Self *S) { return S ? Of<Obj>(S).AddRef() : 0; }
  static std::uint32_t Release(Self *S) { return S ? Of<Obj>(S).Release() : 0; }
  static PLXRESULT GetString(Self *S, std::int32_t ID, char *P, std::uint32_t Max, std::uint32_t *Len) {
    return B(S)->lpVtbl->GetString(B(S), ID, P, Max, Len);
  }
  static PLXRESULT SetString(Self *S, std::int32_t ID, const char *V) { return B(S)->lpVtbl->SetString(B(S), ID, V); }
  static PLXRESULT GetWidestring(Self *S, std::int32_t ID, char16_t *P, std::uint32_t Max, std::uint32_t *Len) {
    return B(S)->lpVtbl->GetWidestring(B(S), ID, P, Max, Len);
  }
  static PLXRESULT SetWidestring(Self *S, std::int32_t ID, const char16_t *V) {
    return B(S)->lpVtbl->SetWidestring(B(S), ID, V);
  }
  // Stands in the slots that take an object or a stream, which accounts and folders don't support.
  static PLXRESULT NotImplUnknown(Self *, IPLXUnknown *) { return PLX_E_NOTIMPL; }
  static PLXRESULT NotImplStream(Self *, IPLXStream *) { return PLX_E_NOTIMPL; }
// Makes the getter and setter pair for one value type. Each pair differs only in the slot's name
// and the type of V.
#define PLX_FORWARD(Name, T)                                                                           \
  static PLXRESULT Get##Name(Self *S, std::int32_t ID, T *V) { return B(S)->lpVtbl->Get##Name(B(S), ID, V); } \
  static PLXRESULT Set##Name(Self *S, std::int32_t ID, T V) { return B(S)->lpVtbl->Set##Name(B(S), ID, V); }
  PLX_FORWARD(Integer, std::int32_t)
  PLX_FORWARD(Int64, std::int64_t)
  PLX_FORWARD(Boolean, std::int32_t)
  PLX_FORWARD(Float, double)
  PLX_FORWARD(Pointer, void *)
  PLX_FORWARD(Interface, IPLXUnknown *)
#undef PLX_FORWARD
};

// The order must match the data provider part of the interface table exactly, as slots are filled
// by position. Two slots of the same type swapped here would compile and call the wrong function.
#define PLX_DATA_SLOTS(F)                                                                                 \
  F::QueryInterface, F::AddRef, F::Release, F::GetString, F::SetString, F::GetWidestring, F::SetWidestring, \
      F::NotImplUnknown, F::NotImplStream, F::NotImplStream, F::GetInteger, F::SetInteger, F::GetInt64,      \
      F::SetInt64, F::GetBoolean, F::SetBoolean, F::GetFloat, F::SetFloat, F::GetPointer, F::SetPointer,     \
      F::GetInterface, F::SetInterface

// A folder's object for the out parameter: S_OK, or Missing and null.
PLXRESULT GiveFolder(TMailFolder *F, IPLXFolderObj **Out, PLXRESULT Missing = PLX_E_INVALIDARG) {
  // The object arrives with a reference for the caller. Missing lets each slot choose how absence
  // reads: an error for a bad index or name, S_FALSE for a parent or account that simply isn't
  // there.
  if (!Out) return PLX_E_POINTER;
  *Out = PLXFolderOf(F);
  return *Out ? PLX_S_OK : Missing;
}
PLXRESULT GiveAccount(TUser *U, IPLXAccountObj **Out, PLXRESULT Missing = PLX_E_INVALIDARG) {
  if (!Out) return PLX_E_POINTER;
  *Out = PLXAccountOf(U);
  return *Out ? PLX_S_OK : Missing;
}
// Turns a null text into an empty one, since building a std::u16string from a null pointer is
// undefined.
std::u16string WideOf(const char16_t *V) { return V ? std::u16string(V) : std::u16string(); }

// A new folder Name of the account U: under Parent (its top level for none),
// or where a full path "\\Account\Folder" names; shown in the main window
// when Focus. S_OK with its object, or E_FAIL and null when none was made.
PLXRESULT MakeFolder(TUser *U, TMailFolder *Parent, const char16_t *Name, bool Focus, IPLXFolderObj **Out) {
  if (!Out) return PLX_E_POINTER;
  *Out = nullptr;
  return PLXGuarded([&] {
    // Blanks around the name are cut first, so a name of blanks alone counts as empty and makes
    // nothing.
    const std::u16string name = TrimW(WideOf(Name));
    if (!U || name.empty()) return PLX_E_FAIL;
    // The account makes folders by their path below its top level.
    const bool full = name.rfind(u"\\\\", 0) == 0;
    // With a parent whose path is Inbox, the name Work becomes Inbox\Work. A full path goes
    // through unchanged even when a parent is given, and below the top level the bare name is
    // already the path.
    const std::u16string path =
        full || !Parent || Parent == U->Folders ? name : Parent->FullNameSearchable() + u"\\" + name;
    TMailFolder *F = U->MakeFolder(path, 0, 0, U->Folders);
    if (!F) return PLX_E_FAIL;
    // Comes before the object is handed out, so the window shows the folder even if no object can
    // be given for it.
    if (Focus) MainWindowServices().ShowFolder(F);
    // The folder exists by now; E_FAIL here means only that it has no plug-in object.
    return GiveFolder(F, Out, PLX_E_FAIL);
  });
}

using TAccFwd = TForward<TPLXAccount, IPLXAccountObj>;
// Gives a reference to the model's account without keeping it alive, so it must not be used after
// the account is gone.
TUser &UserOf(IPLXAccountObj *S) { return *Of<TPLXAccount>(S).User(); }

// The data provider slots come first, which lets the same pointer serve as a data provider. The
// lambdas after them follow the order of the account's own slots: count, by index, by name,
// totals, new folder, new message, card.
const IPLXAccountObjVtbl kAccountVtbl = {
    PLX_DATA_SLOTS(TAccFwd),
    [](IPLXAccountObj *S) -> std::int32_t { return UserOf(S).Folders ? UserOf(S).Folders->Count() : 0; },
    [](IPLXAccountObj *S, std::int32_t I, IPLXFolderObj **Out) {
      // An account may have no folder tree. The lookup then hands null to GiveFolder, which
      // reports it like an index that finds nothing.
      TMailFolder *root = UserOf(S).Folders;
      return GiveFolder(root ? root->GetSubfolder(I) : nullptr, Out);
    },
    [](IPLXAccountObj *S, const char16_t *N, IPLXFolderObj **Out) {
      TMailFolder *root = UserOf(S).Folders;
      // Null and empty names are sorted out before the search, as a string view can't be built
      // from null.
      return GiveFolder(root && N && *N ? root->FindSubfolder(std::u16string_view(N)) : nullptr, Out);
    },
    [](IPLXAccountObj *S) { return UserOf(S).TotalMsgs(); },
    [](IPLXAccountObj *S) { return UserOf(S).UnreadMsgs(); },
    [](IPLXAccountObj *S, const char16_t *N, std::int32_t Focus, IPLXFolderObj **Out) {
      // No parent is passed, so a plain name lands at the account's top level.
      return MakeFolder(&UserOf(S), nullptr, N, Focus != 0, Out);
    },
    [](IPLXAccountObj *S, const char16_t *T, const char16_t *R, std::int32_t Send) {
      return PLXMakeNewMessage(S, T, R, Send);
    },
    [](IPLXAccountObj *S, IPLXUnknown **Out) { return PLXGetPersonalVCard(&UserOf(S), Out); },
};

using TFldFwd = TForward<TPLXFolder, IPLXFolderObj>;
TMailFolder &FolderOf(IPLXFolderObj *S) { return *Of<TPLXFolder>(S).Folder(); }

// Written out slot by slot instead of with PLX_DATA_SLOTS because two entries differ: both text
// getters first try the folder's own texts. The remaining value slots forward as they do for
// accounts.
const IPLXFolderObjVtbl kFolderVtbl = {
    TFldFwd::QueryInterface,
    TFldFwd::AddRef,
    TFldFwd::Release,
    [](IPLXFolderObj *S, std::int32_t ID, char *P, std::uint32_t Max, std::uint32_t *Len) -> PLXRESULT {
      // The length is required for folder texts and is set to 0 first, so it isn't left with an
      // old value if the call fails later.
      if (!Len) return PLX_E_POINTER;
      *Len = 0;
      return PLXGuarded([&] {
        std::u16string v;
        // FolderText decides by ID: it answers the folder's names and paths, and any other ID
        // falls through to the adaptor.
        if (!Of<TPLXFolder>(S).FolderText(ID, v)) return TFldFwd::GetString(S, ID, P, Max, Len);
        // The text is narrowed before it is measured, so the length reported counts the bytes of
        // the narrow form and not the UTF-16 units.
        const std::string a = ContainerWideToAnsi(v);
        return PLXPutText(a.data(), a.size(), P, Max, Len);
      });
    },
    TFldFwd::SetString,
    [](IPLXFolderObj *S, std::int32_t ID, char16_t *P, std::uint32_t Max, std::uint32_t *Len) -> PLXRESULT {
      if (!Len) return PLX_E_POINTER;
      *Len = 0;
      return PLXGuarded([&] {
        std::u16string v;
        if (!Of<TPLXFolder>(S).FolderText(ID, v)) return TFldFwd::GetWidestring(S, ID, P, Max, Len);
        // The wide getter passes the text on as it is; P, Max and Len are treated as in the narrow
        // one, with the size in UTF-16 units.
        return PLXPutText(v.data(), v.size(), P, Max, Len);
      });
    },
    TFldFwd::SetWidestring,
    TFldFwd::NotImplUnknown,
    TFldFwd::NotImplStream,
    TFldFwd::NotImplStream,
    TFldFwd::GetInteger,
    TFldFwd::SetInteger,
    TFldFwd::GetInt64,
    TFldFwd::SetInt64,
    TFldFwd::GetBoolean,
    TFldFwd::SetBoolean,
    TFldFwd::GetFloat,
    TFldFwd::SetFloat,
    TFldFwd::GetPointer,
    TFldFwd::SetPointer,
    TFldFwd::GetInterface,
    TFldFwd::SetInterface,
    [](IPLXFolderObj *S) { return FolderOf(S).Count(); },
    [](IPLXFolderObj *S, std::int32_t I, IPLXFolderObj **Out) { return GiveFolder(FolderOf(S).GetSubfolder(I), Out); },
    [](IPLXFolderObj *S, const char16_t *N, IPLXFolderObj **Out) {
      // Looks only from this folder on, not through the whole account, because the search starts
      // at FolderOf(S).
      return GiveFolder(N && *N ? FolderOf(S).FindSubfolder(std::u16string_view(N)) : nullptr, Out);
    },
    [](IPLXFolderObj *S, IPLXUnknown *Filter, IPLXUnknown **Out) -> PLXRESULT {
      if (!Out) return PLX_E_POINTER;
      *Out = nullptr;
      IPLXMessageList *list = nullptr;
      // The list begins as null and is copied to Out whatever the result, so the caller gets the
      // error code and the pointer from the same call.
      const PLXRESULT r =
          PLXCreateMessageList(&FolderOf(S), reinterpret_cast<IPLXMessageFilter *>(Filter), &list);
      *Out = reinterpret_cast<IPLXUnknown *>(list);
      return r;
    },
    [](IPLXFolderObj *S, IPLXFolderObj **Out) {
      // The account's folder root is no folder of the account's tree.
      TMailFolder *owner = FolderOf(S).Owner;
      // A folder directly below the root thus answers S_FALSE and null, while one level deeper its
      // parent is returned. A plug-in climbing the tree can stop at the first null.
      if (owner && FolderOf(S).User && owner == FolderOf(S).User->Folders) owner = nullptr;
      return GiveFolder(owner, Out, PLX_S_FALSE);
    },
    [](IPLXFolderObj *S, IPLXAccountObj **Out) { return GiveAccount(FolderOf(S).User, Out, PLX_S_FALSE); },
    [](IPLXFolderObj *S) { return FolderOf(S).Total(); },
    [](IPLXFolderObj *S) { return FolderOf(S).Unread(); },
    [](IPLXFolderObj *S) { return FolderOf(S).SubTotal(); },
    [](IPLXFolderObj *S) { return FolderOf(S).SubUnread(); },
    [](IPLXFolderObj *S, const char16_t *N, std::int32_t Focus, IPLXFolderObj **Out) {
      // The folder itself is the parent, so a plain name is created below it.
      return MakeFolder(FolderOf(S).User, &FolderOf(S), N, Focus != 0, Out);
    },
};

// What the model keeps: one reference to the object.
using TAccountHolder = TPLXKeptHolder<IPLXAccount, TPLXAccount, TUser>;
using TFolderHolder = TPLXKeptHolder<IPLXFolder, TPLXFolder, TMailFolder>;

}  // namespace

// Tying the table to this object is what lets the static slots find their way back from the bare
// interface pointer.
TPLXAccount::TPLXAccount(TUser *AU) : TPLXDataProviderAdaptor(AU, false, false), fAccIntf{&kAccountVtbl, this}, FU(AU) {}

void *TPLXAccount::FindInterface(const PLXGUID &IID) {
  // Requests for the data or string provider also get the account interface, whose first slots are
  // the same. Other identifiers are left to the adaptor.
  if (IID == kIAccount || IID == kIDataProvider || IID == kIStringProvider) return AccountIntf();
  return TPLXDataProviderAdaptor::FindInterface(IID);
}

TPLXFolder::TPLXFolder(TMailFolder *AF) : TPLXDataProviderAdaptor(AF, false, false), fFldIntf{&kFolderVtbl, this}, FF(AF) {}

void *TPLXFolder::FindInterface(const PLXGUID &IID) {
  // The folder interface has to answer the provider requests as well: through the adaptor's own
  // interface a plug-in would miss the folder texts, which only this table adds.
  if (IID == kIFolder || IID == kIDataProvider || IID == kIStringProvider) return FolderIntf();
  return TPLXDataProviderAdaptor::FindInterface(IID);
}

// Value is written only for the four known IDs, so a caller must not read it after false.
bool TPLXFolder::FolderText(std::int32_t ID, std::u16string &Value) {
  switch (ID) {
    case PLX_FOLDER_NAME: Value = FF->GetSearchableName(); return true;
    case PLX_FOLDER_FULL_PATH: Value = FF->FullUserNameSearchable(); return true;
    case PLX_FOLDER_DISPLAY_NAME: Value = FF->DisplayName(); return true;
    case PLX_FOLDER_FULL_DISPLAY_NAME: Value = FF->FullDisplayName(); return true;
    default: return false;
  }
}

IPLXAccountObj *PLXAccountOf(TUser *U) {
  TPLXAccount *a = PLXKeptObject<TAccountHolder>(U);
  // Hands out the account interface and not the adaptor's, since only its table has the navigation
  // slots.
  return a ? a->AccountIntf() : nullptr;
}

IPLXFolderObj *PLXFolderOf(TMailFolder *F) {
  TPLXFolder *f = PLXKeptObject<TFolderHolder>(F);
  return f ? f->FolderIntf() : nullptr;
}

TUser *PLXAccountToUser(IPLXUnknown *Account) {
  auto *a = GetPLXObjectOf<TPLXAccount>(Account);
  // The result is borrowed from the object: no reference is added and nothing has to be freed.
  return a ? a->User() : nullptr;
}

TMailFolder *PLXFolderToMailFolder(IPLXUnknown *Folder) {
  auto *f = GetPLXObjectOf<TPLXFolder>(Folder);
  return f ? f->Folder() : nullptr;
}

std::shared_ptr<IPLXAccount> NewPLXAccountIntf(TUser *U) {
  // A holder is made only for a real account, so null in gives an empty pointer out and no holder
  // with nothing behind it.
  return U ? std::make_shared<TAccountHolder>(U) : nullptr;
}

std::shared_ptr<IPLXFolder> NewPLXFolderIntf(TMailFolder *F) {
  return F ? std::make_shared<TFolderHolder>(F) : nullptr;
}

PLXRESULT PLXGetAccount(std::int32_t Index, IPLXAccountObj **Account) {
  if (!Account) return PLX_E_POINTER;
  *Account = nullptr;
  const auto &list = UsersList();
  // With three accounts the indices 0 to 2 pass. The sign is tested before the cast, which is then
  // done on a known non-negative number.
  if (Index < 0 || static_cast<std::size_t>(Index) >= list.size()) return PLX_E_INVALIDARG;
  return GiveAccount(list[static_cast<std::size_t>(Index)], Account);
}

PLXRESULT PLXGetAccountByName(const char16_t *Name, IPLXAccountObj **Account) {
  if (!Account) return PLX_E_POINTER;
  *Account = nullptr;
  return PLXGuarded([&] {
    const std::u16string name = WideOf(Name);
    // An empty name is a request for the root account and not a failed search, so it doesn't reach
    // FindUserByName.
    return GiveAccount(name.empty() ? RootUser() : FindUserByName(name), Account);
  });
}

PLXRESULT PLXGetFolderByFullName(const char16_t *Name, IPLXFolderObj **Folder) {
  if (!Folder) return PLX_E_POINTER;
  *Folder = nullptr;
  return PLXGuarded([&] {
    const std::u16string name = WideOf(Name);
    // The search runs from the root account, so without one, as with an empty name, no folder is
    // found.
    return GiveFolder(RootUser() && !name.empty() ? RootUser()->FindFolder(name) : nullptr, Folder);
  });
}

PLXRESULT PLXGetCurAccount(IPLXAccountObj **Account) {
  if (!Account) return PLX_E_POINTER;
  *Account = PLXAccountOf(PLXCurrentObjects().CurrentUser());
  return PLX_S_OK;
}

PLXRESULT PLXGetCurFolder(IPLXFolderObj **Folder) {
  if (!Folder) return PLX_E_POINTER;
  *Folder = PLXFolderOf(PLXCurrentObjects().CurrentFolder());
  return PLX_S_OK;
}

PLXRESULT PLXGetPersonalVCard(TUser *U, IPLXUnknown **Contact) {
  if (!Contact) return PLX_E_POINTER;
  *Contact = nullptr;
  return PLXGuarded([&] {
    if (!U) return PLX_E_FAIL;
    // The account's card lies in the store, read through its cipher.
    const std::u16string file = AccountFiles(*U).vCardFName();
    TMemoryStream data;
    // No file name, an unreadable file and an empty file end the same way, before the parser sees
    // any data.
    if (file.empty() || !LoadStoreFileToStream(file, data) || data.GetSize() == 0) return PLX_E_FAIL;
    TVCardReadOptions options;
    options.NoTemplates = true;
    options.StopAtInvalid = true;
    // The view points into data's memory without copying it, so data has to stay alive and
    // unchanged while the cards are read.
    std::vector<std::unique_ptr<TAddressItem>> cards =
        ReadVCards(std::string_view(data.Memory(), static_cast<std::size_t>(data.GetSize())), options);
    // Only the first card counts as the account's own; further ones in the file are dropped with
    // the vector.
    if (cards.empty() || !cards.front()) return PLX_E_FAIL;
    *Contact = reinterpret_cast<IPLXUnknown *>(NewPLXvCardContact(std::move(cards.front())));
    return *Contact ? PLX_S_OK : PLX_E_FAIL;
  });
}

PLXRESULT PLXCreateFolder(const char16_t *FullName, std::int32_t FocusOn, IPLXFolderObj **Folder) {
  // With no parent given, a name that isn't a full path is made at the top level of the root
  // account.
  return MakeFolder(RootUser(), nullptr, FullName, FocusOn != 0, Folder);
}

PLXRESULT PLXMakeNewMessage(IPLXAccountObj *Account, const char16_t *Template, const char16_t *Recipient,
                            std::int32_t SendImmediately) {
  return PLXGuarded([&] {
    TUser *U = PLXAccountToUser(reinterpret_cast<IPLXUnknown *>(Account));
    auto task = std::make_unique<TMsgAutoMaker>(std::make_unique<TMsgMakerEmptySource>(U, nullptr));
    // The task is moved into the launcher, which owns it from here on. Null texts become empty
    // ones. The S_OK below says that the task was handed over, not that a message was sent.
    PLXMessageServices().LaunchMaker(std::move(task), WideOf(Template), WideOf(Recipient), SendImmediately != 0,
                                     true);
    return PLX_S_OK;
  });
}

namespace {
// The model makes the objects of accounts and folders through these from the start.
struct THooks {
  // Runs when gHooks is constructed, so no other code has to call a setup routine. Without these
  // two assignments the model would not get its holders from here, and the lookups above depend on
  // them.
  THooks() {
    PluginModelServices().CreateAccountIntf = NewPLXAccountIntf;
    PluginModelServices().CreateFolderIntf = NewPLXFolderIntf;
  }
} gHooks;
}  // namespace
