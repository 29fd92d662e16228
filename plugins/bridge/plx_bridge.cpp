/*
 * Implements the core bridge as a C function table whose slots are the Br functions below. A
 * plug-in's call arrives through the table, has its out pointer and, for window-related methods,
 * its thread checked here, and is then mostly handed on to the PLX function that does the work.
 * One shared bridge object exists at a time: a static object installs its creator in
 * PluginServices at program start, InitializePluginBridgeObject makes it on the first call, and
 * FinalizePluginBridge lets it go.
 */
#include "plugins/bridge/plx_bridge.h"

#include "foundation/hook_tables.h"

#include "foundation/neighbour_services.h"
#include "model/account.h"
#include "foundation/system_info.h"
#include "platform/message_loop.h"
#include "uidef/glyphs/glyph_manager.h"
#include "uidef/glyphs/glyph_parser.h"
#include "plugins/bridge/plx_crypto.h"
#include "plugins/bridge/plx_menu.h"
#include "plugins/objects/plx_addrbook.h"
#include "plugins/objects/plx_addresses.h"
#include "plugins/objects/plx_folders.h"
#include "plugins/objects/plx_message.h"
#include "plugins/objects/plx_message_list.h"
#include "plugins/objects/plx_structure.h"
#include "plugins/pellam_plugin.h"
#include "plugins/plx_events.h"
#include "plugins/plx_prefs.h"

namespace {

using Self = IPLXCoreBridgeObj;

// Clears an out parameter first; a null one answers E_POINTER.
template <class T>
bool Cleared(T **Out) {
  if (!Out) return false;
  *Out = nullptr;
  return true;
}

PLXRESULT BrQueryInterface(Self *S, const PLXGUID *IID, void **Out) { return plx::CallQueryInterface(S, IID, Out); }
std::uint32_t BrAddRef(Self *S) { return plx::CallAddRef(S); }
std::uint32_t BrRelease(Self *S) { return plx::CallRelease(S); }

PLXRESULT BrGetVersionInfo(Self *, std::int32_t ID, char16_t *P, std::uint32_t Max, std::uint32_t *Len) {
  // Len is required because the text's length is answered through it. It is zeroed before the
  // lookup, so a failure leaves no stale length behind.
  if (!Len) return PLX_E_POINTER;
  *Len = 0;
  return PLXGuarded([&]() -> PLXRESULT {
    // Identifiers 0 to 5 are looked up; another one, such as -1 or 6, gives an empty text that
    // still goes through PLXPutText and is not treated as an error here.
    const std::u16string v = ID >= 0 && ID <= 5 ? GetVersionInfoItem(ID) : std::u16string();
    return PLXPutText(v.data(), v.size(), P, Max, Len);
  });
}
// Does nothing but must keep its place: without this entry the slots after it would move up by one
// and plug-ins would call the wrong functions.
void BrReserved(Self *) {}
std::int32_t BrAccountCount(Self *) { return static_cast<std::int32_t>(UsersList().size()); }
PLXRESULT BrGetAccount(Self *, std::int32_t Index, IPLXAccountObj **A) { return PLXGetAccount(Index, A); }
PLXRESULT BrGetAccountByName(Self *, const char16_t *Name, IPLXAccountObj **A) { return PLXGetAccountByName(Name, A); }
PLXRESULT BrGetFolderByFullName(Self *, const char16_t *Name, IPLXFolderObj **F) {
  return PLXGetFolderByFullName(Name, F);
}
// The out pointer is cleared before the thread is checked, so a caller off the main thread gets
// E_FAIL together with a null interface. A null out pointer answers E_POINTER on whichever thread.
// The other getters for the current window state follow the same order.
PLXRESULT BrGetCurAccount(Self *, IPLXAccountObj **A) {
  if (!Cleared(A)) return PLX_E_POINTER;
  return IsMainThread() ? PLXGetCurAccount(A) : PLX_E_FAIL;
}
PLXRESULT BrGetCurFolder(Self *, IPLXFolderObj **F) {
  if (!Cleared(F)) return PLX_E_POINTER;
  return IsMainThread() ? PLXGetCurFolder(F) : PLX_E_FAIL;
}
PLXRESULT BrGetCurMessage(Self *, IPLXMailMessage **M) {
  if (!Cleared(M)) return PLX_E_POINTER;
  return IsMainThread() ? PLXGetCurMessage(M) : PLX_E_FAIL;
}
PLXRESULT BrGetSelectedMessages(Self *, IPLXMessageList **L) {
  if (!Cleared(L)) return PLX_E_POINTER;
  return IsMainThread() ? PLXGetSelectedMessages(L) : PLX_E_FAIL;
}
PLXRESULT BrCreateAccount(Self *) { return PLX_E_NOTIMPL; }
PLXRESULT BrCreateFolder(Self *, const char16_t *Name, std::int32_t FocusOn, IPLXFolderObj **F) {
  return PLXCreateFolder(Name, FocusOn, F);
}
PLXRESULT BrGetCryptoInterface(Self *, IPLXCrypto **C) { return CreatePLXCrypto(C); }
PLXRESULT BrRegisterNotification(Self *, std::int32_t EventID, IPLXDataProvider *P, IPLXEventNotificator *N) {
  return PLXRegisterNotification(EventID, P, N);
}
PLXRESULT BrUnregisterNotification(Self *, std::int32_t EventID, IPLXDataProvider *P, IPLXEventNotificator *N) {
  return PLXUnregisterNotification(EventID, P, N);
}
// Creating a provider touches no window, so there is no thread check here, only the clearing of
// the out pointer.
PLXRESULT BrCreateStringProvider(Self *, IPLXStringProvider **P) {
  if (!Cleared(P)) return PLX_E_POINTER;
  return CreatePLXStringProvider(P);
}
PLXRESULT BrCreateDataProvider(Self *, IPLXDataProvider **P) {
  if (!Cleared(P)) return PLX_E_POINTER;
  return CreatePLXDataProvider(P);
}
PLXRESULT BrCreateMessageList(Self *, IPLXMessageList **L) { return PLXCreateMessageList(nullptr, nullptr, L); }
PLXRESULT BrCreateAddressList(Self *, IPLXAddressListObj **L) { return PLXCreateAddressList(L); }
PLXRESULT BrCreateMessageStructure(Self *, IPLXMessageStructureObj **M) { return PLXCreateMessageStructure(M); }
PLXRESULT BrGetMessageStructureFromStream(Self *, IPLXStream *S, IPLXMessageStructureObj **M) {
  return PLXGetMessageStructureFromStream(S, M);
}
// A count has no room for an error code, so a call off the main thread answers 0 and looks the
// same as having no address books.
std::int32_t BrAddressBookCount(Self *) { return IsMainThread() ? PLXAddressBookCount() : 0; }
PLXRESULT BrGetAddressBook(Self *, std::int32_t Index, IPLXAddressBookObj **B) {
  if (!Cleared(B)) return PLX_E_POINTER;
  return IsMainThread() ? PLXGetAddressBook(Index, B) : PLX_E_FAIL;
}
// There is no out pointer to clear, so the thread check comes first; off the main thread the list
// is left as it was.
PLXRESULT BrEditAddressList(Self *, IPLXAccountObj *A, IPLXAddressListObj *L) {
  return IsMainThread() ? PLXEditAddressList(A, L) : PLX_E_FAIL;
}
PLXRESULT BrEditAddressLists(Self *, IPLXAccountObj *A, std::int32_t Tab, IPLXAddressListObj *To,
                             IPLXAddressListObj *CC, IPLXAddressListObj *BCC) {
  return IsMainThread() ? PLXEditAddressLists(A, Tab, To, CC, BCC) : PLX_E_FAIL;
}
PLXRESULT BrLoadGlyphs(Self *, const char16_t *FileName) {
  // Checked before the glyph definitions are touched, since the windows draw from the same ones.
  if (!IsMainThread()) return PLX_E_FAIL;
  return PLXGuarded([&]() -> PLXRESULT {
    // A null file name becomes an empty one, and both answer E_FAIL.
    const std::u16string name = FileName ? std::u16string(FileName) : std::u16string();
    if (name.empty()) return PLX_E_FAIL;
    // The glyphs join the program's definitions, which the windows' menus
    // and toolbars draw from; the pictures they name are sought beside the
    // file first, for the time of the load.
    TXMLGlyphParser &glyphs = GlyphResources().Glyphs();
    // The parser is shared, so its search path is kept here and put back on both ways out of the
    // load.
    const std::u16string saved = glyphs.SearchPath();
    const std::size_t slash = name.find_last_of(u'/');
    // Only an absolute name changes the path. "/plug/a/set.xml" with a saved path of "/glyphs"
    // gives "/plug/a;/glyphs"; with no saved path the semicolon is left out. For "/set.xml" the
    // slash is at 0, so one character is kept and the folder is "/" instead of an empty text.
    if (slash != std::u16string::npos && name[0] == u'/')
      glyphs.SetSearchPath(name.substr(0, slash == 0 ? 1 : slash) + (saved.empty() ? u"" : u";" + saved));
    bool loaded = false;
    try {
      loaded = glyphs.Load(name, false);
    } catch (...) {
      // An exception would skip the restoring line below, so the path is put back here before the
      // exception goes on to PLXGuarded.
      glyphs.SetSearchPath(saved);
      throw;
    }
    glyphs.SetSearchPath(saved);
    return loaded ? PLX_S_OK : PLX_E_FAIL;
  });
}
PLXRESULT BrGetMenuInterface(Self *, std::uint32_t MenuID, IPLXMenu **M) {
  if (!Cleared(M)) return PLX_E_POINTER;
  return IsMainThread() ? GetPLXMenuInterface(MenuID, M) : PLX_E_FAIL;
}
PLXRESULT BrAddCertificateToTrusted(Self *, const void *Cert, std::int32_t Size) {
  return AddTrustedCertificate(Cert, Size);
}
PLXRESULT BrGetPreferences(Self *, IPLXDataProvider **P) {
  if (!Cleared(P)) return PLX_E_POINTER;
  return CreatePLXPrefs(P);
}
PLXRESULT BrCreateAddressBook(Self *, const char16_t *Name, const char16_t *FileName, IPLXAddressBookObj **B) {
  return PLXCreateAddressBook(Name, FileName, B);
}

// Filled by position, so the entries must follow the order of IPLXCoreBridgeVtbl exactly. Several
// neighbours share a signature, RegisterNotification and UnregisterNotification among them, and
// the compiler would accept them swapped. Plug-ins rely on the slot positions too.
const IPLXCoreBridgeVtbl kBridgeVtbl = {
    BrQueryInterface,
    BrAddRef,
    BrRelease,
    BrGetVersionInfo,
    BrReserved,
    BrAccountCount,
    BrGetAccount,
    BrGetAccountByName,
    BrGetFolderByFullName,
    BrGetCurAccount,
    BrGetCurFolder,
    BrGetCurMessage,
    BrGetSelectedMessages,
    BrCreateAccount,
    BrCreateFolder,
    BrGetCryptoInterface,
    BrRegisterNotification,
    BrUnregisterNotification,
    BrCreateStringProvider,
    BrCreateDataProvider,
    BrCreateMessageList,
    BrCreateAddressList,
    BrCreateMessageStructure,
    BrGetMessageStructureFromStream,
    BrAddressBookCount,
    BrGetAddressBook,
    BrEditAddressList,
    BrEditAddressLists,
    BrLoadGlyphs,
    BrGetMenuInterface,
    BrAddCertificateToTrusted,
    BrGetPreferences,
    BrCreateAddressBook,
};

const PLXGUID kIIDBridge = PLX_IID_ICOREBRIDGE;

// Exists for its constructor, which runs during static initialisation and lets the core create the
// bridge through PluginServices without naming this code.
struct THooks {
  THooks() { PluginServices().CreateCoreBridge = InitializePluginBridgeObject; }
} gHooks;

}  // namespace

// The interface handed to plug-ins is a member holding the table and a pointer back to its object,
// since the table's functions are plain C functions without a this.
TPluginBridge::TPluginBridge() : fIntf{&kBridgeVtbl, this} {}

void *TPluginBridge::FindInterface(const PLXGUID &IID) { return IID == kIIDBridge ? &fIntf : nullptr; }

PL_HOOK_TABLE(TPLXBridgeHooks, PLXBridgeHooks)

IPLXCoreBridgeObj *PLXCoreBridge() { return reinterpret_cast<IPLXCoreBridgeObj *>(PLXCoreBridgeIntf()); }

void InitializePluginBridgeObject() {
  // A repeated call keeps the existing bridge, so pointers plug-ins already hold still refer to
  // the current one.
  if (PLXCoreBridgeIntf()) return;
  // This reference ends with the function; after that the bridge lives by the one kept behind
  // SetPLXCoreBridgeIntf. The cast only changes the type name, and PLXCoreBridge casts it back.
  TPLXRef<IPLXCoreBridgeObj> bridge((new TPluginBridge)->Intf());
  SetPLXCoreBridgeIntf(reinterpret_cast<IPLXCoreBridge *>(bridge.Get()));
}

void FinalizePluginBridge() {
  // The menu notifications go first, while the bridge is still set. Clearing the pointer
  // afterwards also lets a later InitializePluginBridgeObject make a new bridge.
  PLXDropMenuNotifications();
  SetPLXCoreBridgeIntf(nullptr);
}
