/*
 * Implements the counted object base and the C function tables through which plug-ins reach the
 * program's objects, together with providers over the string and data containers. A provider call
 * enters through a table slot, finds its C++ object behind the interface pointer, then acts inside
 * a guard that turns an exception into E_FAIL. Text leaves by one shared buffer rule, and plug-in
 * streams are wrapped as program streams for loading and saving. The data provider keeps a map of
 * held interfaces beside its container; the old reference is dropped before a new value is
 * written, so the two stay in step.
 */
#include "plugins/plx_objects.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "foundation/report_except.h"
#include "foundation/streams.h"

bool operator==(const PLXGUID &A, const PLXGUID &B) {
  return A.Data1 == B.Data1 && A.Data2 == B.Data2 && A.Data3 == B.Data3 &&
         std::memcmp(A.Data4, B.Data4, sizeof A.Data4) == 0;
}

namespace {

const PLXGUID kIUnknown = PLX_IID_IUNKNOWN;
const PLXGUID kIPLXObject = PLX_IID_IPLXOBJECT;
const PLXGUID kIStringProvider = PLX_IID_ISTRINGPROVIDER;
const PLXGUID kIDataProvider = PLX_IID_IDATAPROVIDER;

// What GetModule answers for every object of the program: an address that
// only this program's objects know.
const char kModuleAnchor = 0;

using plx::ObjectOf;

// No exception of the program crosses into a plug-in's code.
template <class F>
PLXRESULT Guarded(F Act) {
  // A code that Act returns passes through unchanged; only a throw ends in the E_FAIL below.
  try {
    return Act();
  } catch (const std::exception &e) {
    WriteExLog(u"PLXObjects", u"plug-in call", &e);
  } catch (...) {
    WriteExLog(u"PLXObjects", u"plug-in call");
  }
  return PLX_E_FAIL;
}

using plx::CallAddRef;
using plx::CallQueryInterface;
using plx::CallRelease;

// Plug-ins call by position, so the entries must keep the slot order of IPLXObjectVtbl. GetObject
// hands out a TPLXObject pointer as void *, and GetPLXObject must cast it back to exactly that
// type.
const IPLXObjectVtbl kObjectVtbl = {
    CallQueryInterface<IPLXObject>,
    CallAddRef<IPLXObject>,
    CallRelease<IPLXObject>,
    [](IPLXObject *) -> void * { return TPLXObject::ModuleHandle(); },
    [](IPLXObject *S) -> void * { return S ? ObjectOf(S) : nullptr; },
};

// The buffer rule: Len always gets the length; the characters are copied,
// without a terminator, only when they fit.
template <class C>
PLXRESULT PutText(const C *Text, std::size_t N, C *P, std::uint32_t Max, std::uint32_t *Len) {
  // Capped instead of wrapped: a length beyond 32 bits would otherwise report a small remainder.
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(N, UINT32_MAX));
  *Len = n;
  // Len is already set here, so a caller can ask with Max 0, allocate and call again. For "abc",
  // Max 2 answers BUFFERTOOSMALL with Len 3 and copies nothing; Max 3 copies all three.
  if (Max < n) return PLX_TYPE_E_BUFFERTOOSMALL;
  // An empty text succeeds even with a null P. Max and Len count characters, not bytes: three
  // char16_t give Len 3 and copy six bytes.
  if (n > 0) {
    if (!P) return PLX_E_POINTER;
    std::memcpy(P, Text, n * sizeof(C));
  }
  return PLX_S_OK;
}

// A null text from a plug-in counts as empty, since a string must not be constructed from a null
// pointer.
std::u16string WideOf(const char16_t *V) { return V ? std::u16string(V) : std::u16string(); }
std::string AnsiOf(const char *V) { return V ? std::string(V) : std::string(); }


}  // namespace

// ---- a plug-in's stream

std::int64_t TPLXStreamAdaptor::Read(void *Buffer, std::int64_t Count) {
  std::uint32_t done = 0;
  // The plug-in's interface takes a 32-bit count: -1 becomes 0, and a request above UINT32_MAX is
  // cut to it, so the caller gets fewer bytes than asked for.
  const auto n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(Count, 0, UINT32_MAX));
  if (fS->lpVtbl->Read(fS, Buffer, n, &done) < 0) return 0;
  // The count comes from the plug-in, so it is held to the request: 12 reported for 10 asked
  // answers 10. A caller that advances by the answer stays within its buffer.
  return std::min(done, n);
}

std::int64_t TPLXStreamAdaptor::Write(const void *Buffer, std::int64_t Count) {
  std::uint32_t done = 0;
  const auto n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(Count, 0, UINT32_MAX));
  // Failure is a negative result, as in Read, and counts as nothing written; non-negative codes
  // pass as success.
  if (fS->lpVtbl->Write(fS, Buffer, n, &done) < 0) return 0;
  return std::min(done, n);
}

std::int64_t TPLXStreamAdaptor::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::uint64_t pos = 0;
  // The origin goes over as its plain number, so the values of TSeekOrigin must be those the
  // plug-in's stream expects. Failure answers -1, which no valid position gives.
  if (fS->lpVtbl->Seek(fS, Offset, static_cast<std::uint32_t>(Origin), &pos) < 0) return -1;
  return static_cast<std::int64_t>(pos);
}

// ---- the base

TPLXObject::TPLXObject() : fObjectIntf{&kObjectVtbl, this} {}

// On the way through Release the count is 0 and nothing is logged; another count means the object
// was deleted by some other path.
TPLXObject::~TPLXObject() {
  if (fRefCount.load() != 0) WriteExLog(u"PLXObjects", u"an object was freed while plug-ins hold it");
}

// The const_cast only fits the void * of the interface; the address is for comparing, not for
// writing.
void *TPLXObject::ModuleHandle() { return const_cast<char *>(&kModuleAnchor); }

std::uint32_t TPLXObject::AddRef() {
  // Uses the value of the atomic increment itself; a separate read afterwards could already see
  // another thread's change.
  const std::int32_t count = ++fRefCount;
  CountChanged(count, true);
  return static_cast<std::uint32_t>(count);
}

std::uint32_t TPLXObject::Release() {
  const std::int32_t left = --fRefCount;
  // Only the call that brings the count to exactly 0 deletes, so concurrent releases cannot both
  // do it. CountChanged is not called for that last step.
  if (left == 0) {
    delete this;
    return 0;
  }
  // The hook may let go of the object's last owner: nothing of it is read after.
  if (left > 0) CountChanged(left, false);
  // Works on the local copy because the object may be gone by now. A count below 0 is reported as
  // 0.
  return static_cast<std::uint32_t>(std::max(left, 0));
}

PLXRESULT TPLXObject::QueryInterface(const PLXGUID &IID, void **Out) {
  // Both base identifiers give the same pointer, so two interfaces can be compared for identity by
  // asking each for IPLXUnknown. Out must not be null; CallQueryInterface checks that for calls
  // through a table.
  void *found = IID == kIPLXObject || IID == kIUnknown ? AsPLXObject() : FindInterface(IID);
  *Out = found;
  if (!found) return PLX_E_NOINTERFACE;
  // FindInterface answers without a reference, so the caller's one is taken here, once, and only
  // on success.
  AddRef();
  return PLX_S_OK;
}

void *TPLXObject::FindInterface(const PLXGUID &) { return nullptr; }

PLXRESULT PLXGuarded(const std::function<PLXRESULT()> &Act) { return Guarded(Act); }

PLXRESULT PLXPutText(const char *Text, std::size_t N, char *P, std::uint32_t Max, std::uint32_t *Len) {
  return PutText(Text, N, P, Max, Len);
}
PLXRESULT PLXPutText(const char16_t *Text, std::size_t N, char16_t *P, std::uint32_t Max, std::uint32_t *Len) {
  return PutText(Text, N, P, Max, Len);
}

bool GetPLXObject(IPLXUnknown *AIntf, TPLXObject *&AObject) {
  AObject = nullptr;
  if (!AIntf) return false;
  void *raw = nullptr;
  if (AIntf->lpVtbl->QueryInterface(AIntf, &kIPLXObject, &raw) != PLX_S_OK || !raw) return false;
  // QueryInterface gave a reference; Adopt makes sure it is released on each way out. AObject
  // therefore carries none, and the caller's own hold on AIntf must keep the object alive while it
  // is used.
  auto obj = TPLXRef<IPLXObject>::Adopt(static_cast<IPLXObject *>(raw));
  // The module must be checked before GetObject is asked: what a foreign object answers there is
  // not a TPLXObject, and the cast below would be undefined.
  if (obj->lpVtbl->GetModule(obj.Get()) != TPLXObject::ModuleHandle()) return false;
  AObject = static_cast<TPLXObject *>(obj->lpVtbl->GetObject(obj.Get()));
  return AObject != nullptr;
}

// ---- what both providers share

// The text getters by the buffer rule, Assign from another adaptor of the
// same class, and the streams.
template <class Adaptor, class Intf>
struct TProviderCalls {
  // The cast is unchecked. It holds because these functions stand only in the table that the
  // matching adaptor puts into its own fIntf.
  static Adaptor &Of(Intf *S) { return *static_cast<Adaptor *>(ObjectOf(S)); }
  // Read (container, ID) gives the text of an ID the container holds.
  template <class C, class F>
  static PLXRESULT GetText(Intf *S, std::int32_t ID, C *P, std::uint32_t Max, std::uint32_t *Len, F Read) {
    // Len is checked and cleared ahead of the other tests, so a refused call leaves 0 there, not a
    // stale length.
    if (!Len) return PLX_E_POINTER;
    *Len = 0;
    return Guarded([&] {
      auto &d = *Of(S).FData;
      if (!d.HasIndex(ID)) return PLX_E_INVALIDARG;
      const auto v = Read(d, ID);
      return PutText(v.data(), v.size(), P, Max, Len);
    });
  }
  // Before runs once Source is known to be another adaptor of the class.
  template <class F>
  static PLXRESULT AssignFrom(Intf *S, IPLXUnknown *Source, F Before) {
    return Guarded([&] {
      auto &a = Of(S);
      // Refusals come before any change: a read-only target, a foreign or null source and an
      // adaptor of the other class leave the content as it was. A string provider, for instance,
      // cannot be assigned to a data provider.
      if (a.FReadOnly) return PLX_E_ACCESSDENIED;
      TPLXObject *obj = nullptr;
      if (!GetPLXObject(Source, obj)) return PLX_E_INVALIDARG;
      auto *from = dynamic_cast<Adaptor *>(obj);
      if (!from) return PLX_E_INVALIDARG;
      // Must stand before Before: assigning a data provider to itself would otherwise release the
      // interfaces it is meant to keep.
      if (from == &a) return PLX_S_OK;
      Before(a);
      a.FData->Assign(from->FData);
      return PLX_S_OK;
    });
  }
  // Load (adaptor, stream) answers whether the stream held a container.
  template <class F>
  static PLXRESULT LoadFrom(Intf *S, IPLXStream *Stream, F Load) {
    return Guarded([&] {
      auto &a = Of(S);
      if (a.FReadOnly) return PLX_E_ACCESSDENIED;
      if (!Stream) return PLX_E_POINTER;
      // The wrapper takes no reference and lives only for this call, so the plug-in's own
      // reference is enough.
      TPLXStreamAdaptor in(Stream);
      return Load(a, in) ? PLX_S_OK : PLX_E_FAIL;
    });
  }
  // Has no read-only check, since saving leaves the adaptor's content alone.
  static PLXRESULT SaveToStream(Intf *S, IPLXStream *Stream) {
    return Guarded([&] {
      if (!Stream) return PLX_E_POINTER;
      TPLXStreamAdaptor out(Stream);
      Of(S).FData->SaveToStream(out);
      return PLX_S_OK;
    });
  }
};

// ---- the string provider

struct TStringProviderCalls : TProviderCalls<TPLXStringProviderAdaptor, IPLXStringProvider> {
  static PLXRESULT GetString(IPLXStringProvider *S, std::int32_t ID, char *P, std::uint32_t Max, std::uint32_t *Len) {
    return GetText(S, ID, P, Max, Len, [](TStringContainer &d, std::int32_t I) { return d.ItemView(I); });
  }
  static PLXRESULT GetWidestring(IPLXStringProvider *S, std::int32_t ID, char16_t *P, std::uint32_t Max,
                                 std::uint32_t *Len) {
    return GetText(S, ID, P, Max, Len, [](TStringContainer &d, std::int32_t I) { return d.GetWStr(I); });
  }
  // A text setter: refused on a read-only adaptor and for negative IDs.
  template <class F>
  static PLXRESULT SetText(IPLXStringProvider *S, std::int32_t ID, F Write) {
    // Write runs only after both checks, so a refused call changes nothing.
    return Guarded([&] {
      auto &a = Of(S);
      if (a.FReadOnly) return PLX_E_ACCESSDENIED;
      if (ID < 0) return PLX_E_INVALIDARG;
      Write(*a.FData);
      return PLX_S_OK;
    });
  }
  static PLXRESULT SetString(IPLXStringProvider *S, std::int32_t ID, const char *V) {
    return SetText(S, ID, [&](TStringContainer &d) { d.SetItem(ID, AnsiOf(V)); });
  }
  static PLXRESULT SetWidestring(IPLXStringProvider *S, std::int32_t ID, const char16_t *V) {
    return SetText(S, ID, [&](TStringContainer &d) { d.SetWStr(ID, WideOf(V)); });
  }
  static PLXRESULT Assign(IPLXStringProvider *S, IPLXUnknown *Source) {
    return AssignFrom(S, Source, [](TPLXStringProviderAdaptor &) {});
  }
  static PLXRESULT LoadFromStream(IPLXStringProvider *S, IPLXStream *Stream) {
    return LoadFrom(S, Stream, [](TPLXStringProviderAdaptor &a, TStream &in) {
      // An unreadable stream is an expected outcome: caught here, it answers E_FAIL without an
      // entry in the exception log. Other exceptions go on to Guarded, which logs them.
      try {
        a.FData->LoadFromStream(in);
        return true;
      } catch (const EStrContReadError &) {
        return false;
      }
    });
  }
};

namespace {
// The order is that of the interface's slots. The data provider's table begins with the same ten
// slots, which its FindInterface relies on.
const IPLXStringProviderVtbl kStringProviderVtbl = {
    CallQueryInterface<IPLXStringProvider>, CallAddRef<IPLXStringProvider>, CallRelease<IPLXStringProvider>,
    TStringProviderCalls::GetString,        TStringProviderCalls::SetString, TStringProviderCalls::GetWidestring,
    TStringProviderCalls::SetWidestring,    TStringProviderCalls::Assign,    TStringProviderCalls::LoadFromStream,
    TStringProviderCalls::SaveToStream,
};
}  // namespace

TPLXStringProviderAdaptor::TPLXStringProviderAdaptor(TStringContainer *AData, bool AOwned, bool AReadOnly)
    : fIntf{&kStringProviderVtbl, this}, FData(AData), FOwned(AOwned), FReadOnly(AReadOnly) {}

// A borrowed container is left to its owner.
TPLXStringProviderAdaptor::~TPLXStringProviderAdaptor() {
  if (FOwned) delete FData;
}

void *TPLXStringProviderAdaptor::FindInterface(const PLXGUID &IID) {
  return IID == kIStringProvider ? Intf() : nullptr;
}

// ---- the data provider

struct TDataProviderCalls : TProviderCalls<TPLXDataProviderAdaptor, IPLXDataProvider> {
  // A getter: Out is zeroed first; an ID the container does not hold answers E_INVALIDARG.
  template <class T, class F>
  static PLXRESULT Get(IPLXDataProvider *S, std::int32_t ID, T *Out, F Read) {
    // Clearing Out before the guard means that an unknown ID or an exception in Read leaves a zero
    // value, not an uninitialised one.
    if (!Out) return PLX_E_POINTER;
    *Out = T{};
    return Guarded([&] {
      TDataContainer &d = *Of(S).FData;
      if (!d.HasIndex(ID)) return PLX_E_INVALIDARG;
      *Out = Read(d);
      return PLX_S_OK;
    });
  }
  // A setter: refused on a read-only adaptor; an interface held under ID goes.
  template <class F>
  static PLXRESULT Set(IPLXDataProvider *S, std::int32_t ID, F Write) {
    return Guarded([&] {
      auto &a = Of(S);
      if (a.FReadOnly) return PLX_E_ACCESSDENIED;
      // Without this the map would go on offering an interface whose value has been replaced.
      // After SetInterface(5, X), SetInteger(5, 1) releases X, and GetInterface(5) then answers
      // E_INVALIDARG.
      a.DropInterface(ID);
      Write(*a.FData);
      return PLX_S_OK;
    });
  }

  static PLXRESULT GetString(IPLXDataProvider *S, std::int32_t ID, char *P, std::uint32_t Max, std::uint32_t *Len) {
    return GetText(S, ID, P, Max, Len, [](TDataContainer &d, std::int32_t I) { return d.GetAStr(I); });
  }
  static PLXRESULT SetString(IPLXDataProvider *S, std::int32_t ID, const char *V) {
    return Set(S, ID, [&](TDataContainer &d) { d.SetAStr(ID, AnsiOf(V)); });
  }
  static PLXRESULT GetWidestring(IPLXDataProvider *S, std::int32_t ID, char16_t *P, std::uint32_t Max,
                                 std::uint32_t *Len) {
    return GetText(S, ID, P, Max, Len, [](TDataContainer &d, std::int32_t I) { return d.GetWStr(I); });
  }
  static PLXRESULT SetWidestring(IPLXDataProvider *S, std::int32_t ID, const char16_t *V) {
    return Set(S, ID, [&](TDataContainer &d) { d.SetWStr(ID, WideOf(V)); });
  }
  // The interfaces of the source are not held by this adaptor: their IDs
  // come over as plain pointers.
  static PLXRESULT Assign(IPLXDataProvider *S, IPLXUnknown *Source) {
    // The target's own interfaces are released before the container is overwritten. The source's
    // map is not copied, so GetInterface refuses the IDs that come over.
    return AssignFrom(S, Source, [](TPLXDataProviderAdaptor &a) { a.DropInterfaces(); });
  }
  static PLXRESULT LoadFromStream(IPLXDataProvider *S, IPLXStream *Stream) {
    return LoadFrom(S, Stream, [](TPLXDataProviderAdaptor &a, TStream &in) {
      // The old references go before loading starts, so they are released even when the load then
      // fails.
      a.DropInterfaces();
      return a.FData->LoadFromStream(in);
    });
  }
  static PLXRESULT GetInteger(IPLXDataProvider *S, std::int32_t ID, std::int32_t *V) {
    return Get(S, ID, V, [&](TDataContainer &d) { return d.GetInt(ID); });
  }
  static PLXRESULT SetInteger(IPLXDataProvider *S, std::int32_t ID, std::int32_t V) {
    return Set(S, ID, [&](TDataContainer &d) { d.SetInt(ID, V); });
  }
  static PLXRESULT GetInt64(IPLXDataProvider *S, std::int32_t ID, std::int64_t *V) {
    return Get(S, ID, V, [&](TDataContainer &d) { return d.GetInt64(ID); });
  }
  static PLXRESULT SetInt64(IPLXDataProvider *S, std::int32_t ID, std::int64_t V) {
    return Set(S, ID, [&](TDataContainer &d) { d.SetInt64(ID, V); });
  }
  static PLXRESULT GetBoolean(IPLXDataProvider *S, std::int32_t ID, std::int32_t *V) {
    // True is -1, all bits set, so plug-ins should test for non-zero, not for 1. SetBoolean takes
    // any non-zero value as true.
    return Get(S, ID, V, [&](TDataContainer &d) { return d.GetBool(ID) ? -1 : 0; });
  }
  static PLXRESULT SetBoolean(IPLXDataProvider *S, std::int32_t ID, std::int32_t V) {
    return Set(S, ID, [&](TDataContainer &d) { d.SetBool(ID, V != 0); });
  }
  static PLXRESULT GetFloat(IPLXDataProvider *S, std::int32_t ID, double *V) {
    return Get(S, ID, V, [&](TDataContainer &d) { return d.GetFloat(ID); });
  }
  static PLXRESULT SetFloat(IPLXDataProvider *S, std::int32_t ID, double V) {
    return Set(S, ID, [&](TDataContainer &d) { d.SetFloat(ID, V); });
  }
  static PLXRESULT GetPointer(IPLXDataProvider *S, std::int32_t ID, void **V) {
    return Get(S, ID, V, [&](TDataContainer &d) { return d.GetPtr(ID); });
  }
  static PLXRESULT SetPointer(IPLXDataProvider *S, std::int32_t ID, void *V) {
    return Set(S, ID, [&](TDataContainer &d) { d.SetPtr(ID, V); });
  }
  // Only an interface stored as one comes back as one: a plain pointer under
  // the ID is no object to count references on.
  static PLXRESULT GetInterface(IPLXDataProvider *S, std::int32_t ID, IPLXUnknown **V) {
    if (!V) return PLX_E_POINTER;
    *V = nullptr;
    return Guarded([&] {
      auto &a = Of(S);
      if (!a.FData->HasIndex(ID)) return PLX_E_INVALIDARG;
      // The map decides, not the container: a value stored with SetPointer has no entry here and
      // is refused.
      auto it = a.FIntfs.find(ID);
      if (it == a.FIntfs.end()) return PLX_E_INVALIDARG;
      // The caller gets a reference of its own and must release it; the map keeps its one. An
      // entry stored as null has nothing to count and comes back as null.
      if (it->second) it->second->lpVtbl->AddRef(it->second);
      *V = it->second;
      return PLX_S_OK;
    });
  }
  static PLXRESULT SetInterface(IPLXDataProvider *S, std::int32_t ID, IPLXUnknown *V) {
    return Guarded([&] {
      auto &a = Of(S);
      if (a.FReadOnly) return PLX_E_ACCESSDENIED;
      // StoreInterface itself does not look at FReadOnly, so the check above is what keeps
      // plug-ins out of a read-only adaptor.
      a.StoreInterface(ID, V);
      return PLX_S_OK;
    });
  }
};

namespace {
// The first ten entries must stay in the order of kStringProviderVtbl, because this table also
// serves callers that asked for IPLXStringProvider.
const IPLXDataProviderVtbl kDataProviderVtbl = {
    CallQueryInterface<IPLXDataProvider>, CallAddRef<IPLXDataProvider>, CallRelease<IPLXDataProvider>,
    TDataProviderCalls::GetString,        TDataProviderCalls::SetString, TDataProviderCalls::GetWidestring,
    TDataProviderCalls::SetWidestring,    TDataProviderCalls::Assign,    TDataProviderCalls::LoadFromStream,
    TDataProviderCalls::SaveToStream,     TDataProviderCalls::GetInteger, TDataProviderCalls::SetInteger,
    TDataProviderCalls::GetInt64,         TDataProviderCalls::SetInt64,  TDataProviderCalls::GetBoolean,
    TDataProviderCalls::SetBoolean,       TDataProviderCalls::GetFloat,  TDataProviderCalls::SetFloat,
    TDataProviderCalls::GetPointer,       TDataProviderCalls::SetPointer, TDataProviderCalls::GetInterface,
    TDataProviderCalls::SetInterface,
};
}  // namespace

TPLXDataProviderAdaptor::TPLXDataProviderAdaptor(TDataContainer *AData, bool AOwned, bool AReadOnly)
    : fIntf{&kDataProviderVtbl, this}, FData(AData), FOwned(AOwned), FReadOnly(AReadOnly) {}

TPLXDataProviderAdaptor::~TPLXDataProviderAdaptor() {
  // The map's own destructor would only forget the pointers; the references have to be given back
  // here.
  DropInterfaces();
  if (FOwned) delete FData;
}

void *TPLXDataProviderAdaptor::FindInterface(const PLXGUID &IID) {
  // One table answers both identifiers, which works only while its leading slots match those of
  // the string provider.
  return IID == kIDataProvider || IID == kIStringProvider ? Intf() : nullptr;
}

void TPLXDataProviderAdaptor::StoreInterface(std::int32_t ID, IPLXUnknown *AIntf) {
  // Takes the new reference before dropping the old one. When the same interface is stored again
  // and the map has its only reference, the count goes 1, 2, 1; the other order would reach 0 and
  // free it before it is stored.
  if (AIntf) AIntf->lpVtbl->AddRef(AIntf);
  DropInterface(ID);
  FData->SetPtr(ID, AIntf);
  // Null is entered too, which marks the ID as an interface value for GetInterface.
  FIntfs[ID] = AIntf;
}

void TPLXDataProviderAdaptor::DropInterface(std::int32_t ID) {
  auto it = FIntfs.find(ID);
  if (it == FIntfs.end()) return;
  IPLXUnknown *held = it->second;
  // The entry goes before Release is called: Release may run a plug-in's code that calls back into
  // this adaptor, and it must not find, or release again, a reference on its way out.
  FIntfs.erase(it);
  if (held) held->lpVtbl->Release(held);
}

// Starts from begin() each round instead of keeping an iterator, since a Release may change the
// map.
void TPLXDataProviderAdaptor::DropInterfaces() {
  while (!FIntfs.empty()) DropInterface(FIntfs.begin()->first);
}

PLXRESULT CreatePLXStringProvider(IPLXStringProvider **Out) {
  if (!Out) return PLX_E_POINTER;
  auto *a = new TPLXStringProviderAdaptor(new TStringContainer, true, false);
  // Raises the count from 0 to 1; that reference belongs to the caller, whose Release deletes the
  // adaptor and, as it is owned, the container.
  a->AddRef();
  *Out = a->Intf();
  return PLX_S_OK;
}

PLXRESULT CreatePLXDataProvider(IPLXDataProvider **Out) {
  if (!Out) return PLX_E_POINTER;
  auto *a = new TPLXDataProviderAdaptor(new TDataContainer, true, false);
  // Gives the caller its reference before the interface is handed out, as a new object starts at
  // 0.
  a->AddRef();
  *Out = a->Intf();
  return PLX_S_OK;
}
