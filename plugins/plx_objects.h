#pragma once
// The object base of what the program hands to plug-ins.
//
// Every such object derives from TPLXObject: it is reference counted (atomic
// counts; the object deletes itself when the last reference goes), answers
// QueryInterface by identifier and offers IPLXObject, through which the
// program recognises its own objects among the interfaces a plug-in passes
// back (GetPLXObject). A derived class exposes its C interfaces as
// TPLXInterface members, whose table functions find the object again, and
// answers for their identifiers in FindInterface.
//
// A new object has the count 0: the first reference taken (TPLXRef, or the
// interface handed out with AddRef) holds it. Objects are made with new and
// never deleted directly.
//
// TPLXStringProviderAdaptor and TPLXDataProviderAdaptor show a
// TStringContainer or a TDataContainer as IPLXStringProvider and
// IPLXDataProvider, owned or borrowed, writable or read-only.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "foundation/data_container.h"
#include "foundation/streams.h"
#include "foundation/string_container.h"
#include "plugins/pellam_plx.h"

bool operator==(const PLXGUID &A, const PLXGUID &B);

class TPLXObject;

// One C interface of an object: the table pointer first, as plug-ins see it,
// and the object behind it.
template <class Vtbl>
struct TPLXInterface {
  const Vtbl *lpVtbl;
  TPLXObject *Object;
};

class TPLXObject {
public:
  TPLXObject();
  TPLXObject(const TPLXObject &) = delete;
  TPLXObject &operator=(const TPLXObject &) = delete;

  std::uint32_t AddRef();
  // Deletes the object when the count reaches 0.
  std::uint32_t Release();
  std::int32_t RefCount() const { return fRefCount.load(); }
  // IPLXObject for its identifier and for IPLXUnknown's; otherwise what
  // FindInterface answers. A found interface carries a new reference.
  PLXRESULT QueryInterface(const PLXGUID &IID, void **Out);
  // The object's IPLXObject, without a new reference.
  IPLXObject *AsPLXObject() { return reinterpret_cast<IPLXObject *>(&fObjectIntf); }

  // The handle GetModule answers for the program's objects.
  static void *ModuleHandle();

protected:
  // Only Release deletes; an object deleted with references left is a fault
  // of its owner, written to the exception log.
  virtual ~TPLXObject();
  // The interface of the class for IID (without a reference), or nullptr.
  virtual void *FindInterface(const PLXGUID &IID);
  // Called after AddRef (Added) or Release left the count at Count (never 0).
  virtual void CountChanged(std::int32_t Count, bool Added) { (void)Count, (void)Added; }

private:
  std::atomic<std::int32_t> fRefCount{0};
  TPLXInterface<IPLXObjectVtbl> fObjectIntf;
};

// The first three slots of every table, for the interfaces laid out as
// TPLXInterface: they find the object and pass the call on.
namespace plx {
template <class Self>
TPLXObject *ObjectOf(Self *S) {
  return reinterpret_cast<TPLXInterface<void> *>(S)->Object;
}
template <class Self>
PLXRESULT CallQueryInterface(Self *S, const PLXGUID *IID, void **Out) {
  if (!Out) return PLX_E_POINTER;
  *Out = nullptr;
  if (!S || !IID) return PLX_E_POINTER;
  return ObjectOf(S)->QueryInterface(*IID, Out);
}
template <class Self>
std::uint32_t CallAddRef(Self *S) {
  return S ? ObjectOf(S)->AddRef() : 0;
}
template <class Self>
std::uint32_t CallRelease(Self *S) {
  return S ? ObjectOf(S)->Release() : 0;
}
}  // namespace plx

// A counted reference to a C interface (the program's or a plug-in's):
// released when the holder goes.
template <class I>
class TPLXRef {
public:
  TPLXRef() = default;
  // Takes a new reference on P.
  explicit TPLXRef(I *P) : fP(P) {
    if (fP) fP->lpVtbl->AddRef(fP);
  }
  // Takes over a reference the caller already holds.
  static TPLXRef Adopt(I *P) {
    TPLXRef r;
    r.fP = P;
    return r;
  }
  TPLXRef(const TPLXRef &O) : TPLXRef(O.fP) {}
  TPLXRef(TPLXRef &&O) noexcept : fP(std::exchange(O.fP, nullptr)) {}
  TPLXRef &operator=(TPLXRef O) noexcept {
    std::swap(fP, O.fP);
    return *this;
  }
  ~TPLXRef() {
    if (fP) fP->lpVtbl->Release(fP);
  }
  I *Get() const { return fP; }
  I *operator->() const { return fP; }
  explicit operator bool() const { return fP != nullptr; }
  // Gives the reference to the caller (an out parameter of an interface call).
  I *Detach() { return std::exchange(fP, nullptr); }

private:
  I *fP = nullptr;
};

// The program's object behind AIntf: true and the object when AIntf answers
// IPLXObject with the program's module handle; false for a plug-in's own
// objects and for null.
bool GetPLXObject(IPLXUnknown *AIntf, TPLXObject *&AObject);
// The program's object of class T behind AIntf, or nullptr.
template <class T>
T *GetPLXObjectOf(IPLXUnknown *AIntf) {
  TPLXObject *obj = nullptr;
  return GetPLXObject(AIntf, obj) ? dynamic_cast<T *>(obj) : nullptr;
}

// IPLXStringProvider over a TStringContainer.
class TPLXStringProviderAdaptor : public TPLXObject {
public:
  // Owned: the container goes with the adaptor. A borrowed one must outlive it.
  TPLXStringProviderAdaptor(TStringContainer *AData, bool AOwned, bool AReadOnly);
  // The interface, without a new reference.
  IPLXStringProvider *Intf() { return reinterpret_cast<IPLXStringProvider *>(&fIntf); }
  TStringContainer *Data() const { return FData; }
  bool ReadOnly() const { return FReadOnly; }

protected:
  ~TPLXStringProviderAdaptor() override;
  void *FindInterface(const PLXGUID &IID) override;

private:
  template <class A, class I>
  friend struct TProviderCalls;
  friend struct TStringProviderCalls;
  TPLXInterface<IPLXStringProviderVtbl> fIntf;
  TStringContainer *FData;
  bool FOwned, FReadOnly;
};

// IPLXDataProvider (and IPLXStringProvider) over a TDataContainer. An
// interface stored with SetInterface is held with one reference until the
// value under its ID changes or the adaptor goes.
class TPLXDataProviderAdaptor : public TPLXObject {
public:
  TPLXDataProviderAdaptor(TDataContainer *AData, bool AOwned, bool AReadOnly);
  IPLXDataProvider *Intf() { return reinterpret_cast<IPLXDataProvider *>(&fIntf); }
  TDataContainer *Data() const { return FData; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool V) { FReadOnly = V; }
  // Stores AIntf (null clears) under ID with one reference, as a plug-in's
  // SetInterface does, also on a read-only adaptor.
  void StoreInterface(std::int32_t ID, IPLXUnknown *AIntf);

protected:
  ~TPLXDataProviderAdaptor() override;
  void *FindInterface(const PLXGUID &IID) override;

private:
  template <class A, class I>
  friend struct TProviderCalls;
  friend struct TDataProviderCalls;
  // Lets go of the interface held under ID, if any.
  void DropInterface(std::int32_t ID);
  void DropInterfaces();

  TPLXInterface<IPLXDataProviderVtbl> fIntf;
  TDataContainer *FData;
  bool FOwned, FReadOnly;
  // The interfaces stored with SetInterface, by ID, each with its reference.
  std::map<std::int32_t, IPLXUnknown *> FIntfs;
};

// Runs Act and answers its result; an exception is written to the exception
// log and answers E_FAIL, so that none crosses into a plug-in's code.
PLXRESULT PLXGuarded(const std::function<PLXRESULT()> &Act);
// The buffer rule of the text getters for Text (N characters).
PLXRESULT PLXPutText(const char *Text, std::size_t N, char *P, std::uint32_t Max, std::uint32_t *Len);
PLXRESULT PLXPutText(const char16_t *Text, std::size_t N, char16_t *P, std::uint32_t Max, std::uint32_t *Len);

// A plug-in's stream as one of the program's (not owned, no reference taken).
class TPLXStreamAdaptor : public TStream {
public:
  explicit TPLXStreamAdaptor(IPLXStream *S) : fS(S) {}
  std::int64_t Read(void *Buffer, std::int64_t Count) override;
  std::int64_t Write(const void *Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

private:
  IPLXStream *fS;
};

// A new adaptor over a new, owned, empty container; *Out carries one reference.
PLXRESULT CreatePLXStringProvider(IPLXStringProvider **Out);
PLXRESULT CreatePLXDataProvider(IPLXDataProvider **Out);
