// A scripted Extended MAPI provider for the tests: it exports the entry
// points of the program's binding over a mailbox described by a small text
// file, and records every call it answers.
//
// The script, one statement a line ('#' starts a comment line):
//   profile NAME                 a profile that exists
//   fail CALL HRESULT            every call of CALL answers HRESULT
//   resolve ADDRESS SMTP         the address book resolves ADDRESS to SMTP
//   store                        a message store (its props follow, up to "end")
//   inbox                        the store's receive folder (props up to "end")
//   folder ID PARENT             a folder under PARENT ("root" is the store's
//                                IPM subtree, entry identifier "root"); its props
//                                follow, up to "end"
//   count N                      the folder's contents table counts N rows
//   contains ID                  message ID is a row of the folder's contents table
//   message ID                   a message (props, recip and attach blocks, up to "end")
//   recip / attach               a new recipient row or attachment of the message
//   prop TAG VALUE               a property of what was opened last (TAG in hex)
//   stream TAG VALUE             a property reached only as a stream
//   embed ID                     the attachment's data object is message ID
//   storage NAME                 the attachment's data object is a storage
//   element NAME VALUE           a stream element of that storage
//   end                          closes store, inbox or message
//   batchlimit N                 the folder's contents table answers queries of
//                                more than one row with at most N rows in all
//   deletepartial N              the first N DeleteMessages calls on more than
//                                one message answer MAPI_W_PARTIAL_COMPLETION
//                                and delete nothing
// Values take the escapes \r \n \t \0 \\ and \xHH; integers may be hex
// (0x...); UTF-16 strings are written in UTF-8.
//
// The control entry points MapiFakeLoad, MapiFakeCalls, MapiFakeLiveBuffers
// and MapiFakeOpenMessage let a test set the script and look at the calls.
// Without MapiFakeLoad, the first MAPIInitialize reads the file named by the
// environment variable PELLAM_MAPI_FAKE_SCRIPT.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "connectors/mapi/mapi_interfaces.h"

using namespace mapi;

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct TProp {
  ULONG Tag = 0;
  std::string Bytes;  // strings (UTF-8 for UTF-16 ones) and binaries
  std::int64_t Num = 0;
  bool StreamOnly = false;
};
using TProps = std::vector<TProp>;

struct TElement {
  std::string Name, Data;
};
struct TAttachment {
  TProps Props;
  std::string EmbeddedId;
  bool HasStorage = false;
  std::string StorageName;
  std::vector<TElement> Elements;
};
struct TMessageDef {
  TProps Props;
  std::vector<TProps> Recips;
  std::vector<TAttachment> Attachments;
};

struct TFolderDef {
  std::string Parent;
  TProps Props;
  std::vector<std::string> Messages;
  long Count = -1;  // the contents table's row count when not -1
  long BatchLimit = -1;  // rows a query of more than one row reaches, when not -1
};

struct TState {
  std::recursive_mutex Lock;
  bool Loaded = false;
  std::vector<std::string> Profiles;
  std::map<std::string, HRESULT> Fails;
  std::map<std::string, std::string> Resolve;
  std::vector<TProps> Stores;
  TProps Inbox;
  bool HasInbox = false;
  std::map<std::string, TMessageDef> Messages;
  std::vector<std::pair<std::string, TFolderDef>> Folders;
  std::vector<std::string> Calls;
  std::set<void *> Buffers;
  std::map<void *, std::vector<void *>> More;
  bool ServiceCreated = false;
  int DeletePartial = 0;
};
// The provider's state lives until the library goes: a test that unloads it
// and loads it again starts afresh, and nothing of it is left behind.
TState *&StatePtr() {
  static TState *s = new TState;
  return s;
}

TState &S() {
  TState *&s = StatePtr();
  if (!s) s = new TState;  // only after the unload below, while the process ends
  return *s;
}

__attribute__((destructor)) void FreeState() {
  delete StatePtr();
  StatePtr() = nullptr;
}

void Record(const std::string &Line) {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  S().Calls.push_back(Line);
}
// The injected result of a call, or S_OK.
HRESULT Injected(const std::string &Call) {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  auto it = S().Fails.find(Call);
  return it == S().Fails.end() ? S_OK : it->second;
}

std::string Unescape(const std::string &V) {
  std::string R;
  for (std::size_t i = 0; i < V.size(); ++i) {
    if (V[i] != '\\' || i + 1 >= V.size()) {
      R += V[i];
      continue;
    }
    const char c = V[++i];
    switch (c) {
      case 'r': R += '\r'; break;
      case 'n': R += '\n'; break;
      case 't': R += '\t'; break;
      case '0': R += '\0'; break;
      case 'x':
        if (i + 2 < V.size() + 1) {
          R += static_cast<char>(std::strtol(V.substr(i + 1, 2).c_str(), nullptr, 16));
          i += 2;
        }
        break;
      default: R += c;
    }
  }
  return R;
}

std::u16string Utf8To16(const std::string &S8) {
  std::u16string R;
  for (std::size_t i = 0; i < S8.size();) {
    unsigned char c = static_cast<unsigned char>(S8[i]);
    std::uint32_t cp = c;
    int n = 0;
    if (c >= 0xF0) cp = c & 7, n = 3;
    else if (c >= 0xE0) cp = c & 15, n = 2;
    else if (c >= 0xC0) cp = c & 31, n = 1;
    ++i;
    for (int k = 0; k < n && i < S8.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(S8[i]) & 63);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      R += static_cast<char16_t>(0xD800 + (cp >> 10));
      R += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      R += static_cast<char16_t>(cp);
    }
  }
  return R;
}

TProp MakeProp(ULONG Tag, const std::string &Raw, bool StreamOnly) {
  TProp P;
  P.Tag = Tag;
  P.StreamOnly = StreamOnly;
  const ULONG T = PropType(Tag);
  if (!StreamOnly && (T == PT_LONG || T == PT_BOOLEAN || T == PT_SYSTIME))
    P.Num = std::strtoll(Raw.c_str(), nullptr, 0);
  else
    P.Bytes = Unescape(Raw);
  return P;
}

void LoadScript(const std::string &Path) {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  TState &St = S();
  St.Profiles.clear();
  St.Fails.clear();
  St.Resolve.clear();
  St.Stores.clear();
  St.Inbox.clear();
  St.HasInbox = false;
  St.Messages.clear();
  St.Folders.clear();
  St.Calls.clear();
  St.ServiceCreated = false;
  St.DeletePartial = 0;
  St.Loaded = true;
  std::ifstream In(Path);
  std::string Line;
  TProps *Target = nullptr;
  TMessageDef *Msg = nullptr;
  TAttachment *Att = nullptr;
  TFolderDef *Fld = nullptr;
  while (std::getline(In, Line)) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    std::size_t b = Line.find_first_not_of(" \t");
    if (b == std::string::npos || Line[b] == '#') continue;
    Line = Line.substr(b);
    const std::size_t sp = Line.find(' ');
    const std::string Key = Line.substr(0, sp);
    const std::string Rest = sp == std::string::npos ? std::string() : Line.substr(sp + 1);
    const std::size_t sp2 = Rest.find(' ');
    const std::string First = Rest.substr(0, sp2);
    const std::string Second = sp2 == std::string::npos ? std::string() : Rest.substr(sp2 + 1);
    if (Key == "profile") {
      St.Profiles.push_back(Rest);
    } else if (Key == "fail") {
      St.Fails[First] = static_cast<HRESULT>(std::strtoul(Second.c_str(), nullptr, 0));
    } else if (Key == "resolve") {
      St.Resolve[First] = Second;
    } else if (Key == "store") {
      St.Stores.emplace_back();
      Target = &St.Stores.back();
    } else if (Key == "inbox") {
      St.HasInbox = true;
      Target = &St.Inbox;
    } else if (Key == "folder") {
      St.Folders.emplace_back(First, TFolderDef{});
      Fld = &St.Folders.back().second;
      Fld->Parent = Second;
      Target = &Fld->Props;
    } else if (Key == "batchlimit" && Fld) {
      Fld->BatchLimit = std::strtol(Rest.c_str(), nullptr, 0);
    } else if (Key == "deletepartial") {
      St.DeletePartial = static_cast<int>(std::strtol(Rest.c_str(), nullptr, 0));
    } else if (Key == "count" && Fld) {
      Fld->Count = std::strtol(Rest.c_str(), nullptr, 0);
    } else if (Key == "contains" && Fld) {
      Fld->Messages.push_back(Rest);
    } else if (Key == "message") {
      Msg = &St.Messages[Rest];
      Att = nullptr;
      Target = &Msg->Props;
    } else if (Key == "recip" && Msg) {
      Msg->Recips.emplace_back();
      Target = &Msg->Recips.back();
    } else if (Key == "attach" && Msg) {
      Msg->Attachments.emplace_back();
      Att = &Msg->Attachments.back();
      Target = &Att->Props;
    } else if (Key == "embed" && Att) {
      Att->EmbeddedId = Rest;
    } else if (Key == "storage" && Att) {
      Att->HasStorage = true;
      Att->StorageName = Rest;
    } else if (Key == "element" && Att) {
      Att->Elements.push_back({First, Unescape(Second)});
    } else if ((Key == "prop" || Key == "stream") && Target) {
      Target->push_back(MakeProp(static_cast<ULONG>(std::strtoul(First.c_str(), nullptr, 16)), Second,
                                 Key == "stream"));
    } else if (Key == "end") {
      Target = nullptr;
      Msg = nullptr;
      Att = nullptr;
      Fld = nullptr;
    }
  }
}

void EnsureLoaded() {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  if (S().Loaded) return;
  if (const char *P = std::getenv("PELLAM_MAPI_FAKE_SCRIPT")) LoadScript(P);
  S().Loaded = true;
}

// ---- buffers ----
HRESULT AllocBuffer(ULONG Size, void **Out) {
  void *P = std::calloc(1, Size ? Size : 1);
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  S().Buffers.insert(P);
  *Out = P;
  return S_OK;
}
HRESULT AllocMore(ULONG Size, void *Base, void **Out) {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  if (!S().Buffers.count(Base)) return E_INVALIDARG;
  void *P = std::calloc(1, Size ? Size : 1);
  S().More[Base].push_back(P);
  *Out = P;
  return S_OK;
}
ULONG FreeBuffer(void *P) {
  if (!P) return 0;
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  if (!S().Buffers.erase(P)) return static_cast<ULONG>(E_INVALIDARG);
  for (void *M : S().More[P]) std::free(M);
  S().More.erase(P);
  std::free(P);
  return 0;
}

template <class T> T *Alloc(ULONG Size, void *Base) {
  void *P = nullptr;
  if (Base)
    AllocMore(Size, Base, &P);
  else
    AllocBuffer(Size, &P);
  return static_cast<T *>(P);
}

// Fills V with the value of P, converted to the asked tag's string width.
void FillValue(SPropValue &V, ULONG AskedTag, const TProp &P, void *Base) {
  V.ulPropTag = AskedTag;
  switch (PropType(AskedTag)) {
    case PT_LONG: V.Value.l = static_cast<LONG>(P.Num); break;
    case PT_BOOLEAN: V.Value.b = P.Num ? 1 : 0; break;
    case PT_SYSTIME:
      V.Value.ft.dwLowDateTime = static_cast<std::uint32_t>(P.Num);
      V.Value.ft.dwHighDateTime = static_cast<std::uint32_t>(static_cast<std::uint64_t>(P.Num) >> 32);
      break;
    case PT_STRING8: {
      std::string A = P.Bytes;
      char *T = Alloc<char>(static_cast<ULONG>(A.size() + 1), Base);
      std::memcpy(T, A.data(), A.size());
      V.Value.lpszA = T;
      break;
    }
    case PT_UNICODE: {
      std::u16string W = PropType(P.Tag) == PT_UNICODE ? Utf8To16(P.Bytes) : std::u16string(P.Bytes.begin(), P.Bytes.end());
      char16_t *T = Alloc<char16_t>(static_cast<ULONG>((W.size() + 1) * 2), Base);
      std::memcpy(T, W.data(), W.size() * 2);
      V.Value.lpszW = T;
      break;
    }
    case PT_BINARY: {
      std::uint8_t *T = Alloc<std::uint8_t>(static_cast<ULONG>(P.Bytes.size()), Base);
      std::memcpy(T, P.Bytes.data(), P.Bytes.size());
      V.Value.bin.cb = static_cast<ULONG>(P.Bytes.size());
      V.Value.bin.lpb = T;
      break;
    }
    default: V.ulPropTag = ChangePropType(AskedTag, PT_ERROR), V.Value.err = MAPI_E_NO_SUPPORT;
  }
}

const TProp *Find(const TProps &Props, ULONG Tag, bool AllowStream) {
  for (const TProp &P : Props)
    if (P.Tag == Tag && (AllowStream || !P.StreamOnly)) return &P;
  const ULONG T = PropType(Tag);
  if (T == PT_STRING8 || T == PT_UNICODE)
    for (const TProp &P : Props)
      if (PropId(P.Tag) == PropId(Tag) && (PropType(P.Tag) == PT_STRING8 || PropType(P.Tag) == PT_UNICODE) &&
          (AllowStream || !P.StreamOnly))
        return &P;
  return nullptr;
}

// The values of the asked tags in one buffer; missing ones as errors.
HRESULT PropsFor(const TProps &Props, const SPropTagArray *Tags, ULONG *Count, SPropValue **Out) {
  std::vector<ULONG> tags;
  if (Tags)
    tags.assign(Tags->aulPropTag, Tags->aulPropTag + Tags->cValues);
  else
    for (const TProp &P : Props)
      if (!P.StreamOnly) tags.push_back(P.Tag);
  SPropValue *V = Alloc<SPropValue>(static_cast<ULONG>(sizeof(SPropValue) * (tags.size() ? tags.size() : 1)), nullptr);
  bool missing = false;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (const TProp *P = Find(Props, tags[i], false)) {
      FillValue(V[i], tags[i], *P, V);
    } else {
      V[i].ulPropTag = ChangePropType(tags[i], PT_ERROR);
      V[i].Value.err = MAPI_E_NOT_FOUND;
      missing = true;
    }
  }
  *Count = static_cast<ULONG>(tags.size());
  *Out = V;
  return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
}

std::string Hex(ULONG V) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", V);
  return b;
}

// ---- objects ----
template <class I> class TObj : public I {
public:
  HRESULT QueryInterface(TMapiIID Iid, void **Obj) override {
    if (Iid == IID_IUnknown || Supports(Iid)) {
      this->AddRef();
      *Obj = static_cast<I *>(this);
      return S_OK;
    }
    *Obj = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++fRefs; }
  ULONG Release() override {
    const ULONG r = --fRefs;
    if (!r) delete this;
    return r;
  }

protected:
  virtual bool Supports(TMapiIID) { return false; }
  std::atomic<ULONG> fRefs{1};
};

class TStream : public TObj<IStream> {
public:
  explicit TStream(std::string Data) : fData(std::move(Data)) {}
  HRESULT Read(void *Buf, ULONG Cb, ULONG *Read) override {
    const std::size_t n = std::min<std::size_t>(Cb, fData.size() - fPos);
    std::memcpy(Buf, fData.data() + fPos, n);
    fPos += n;
    if (Read) *Read = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT Write(const void *Buf, ULONG Cb, ULONG *Written) override {
    fData.append(static_cast<const char *>(Buf), Cb);
    if (Written) *Written = Cb;
    return S_OK;
  }
  HRESULT CopyTo(IStream *Target, std::uint64_t Cb, std::uint64_t *Read, std::uint64_t *Written) override {
    const std::size_t n = std::min<std::uint64_t>(Cb, fData.size() - fPos);
    ULONG w = 0;
    const HRESULT r = Target->Write(fData.data() + fPos, static_cast<ULONG>(n), &w);
    fPos += n;
    if (Read) *Read = n;
    if (Written) *Written = w;
    return r;
  }
  HRESULT Commit(ULONG) override { return S_OK; }

protected:
  bool Supports(TMapiIID I) override { return I == IID_IStream; }

private:
  std::string fData;
  std::size_t fPos = 0;
};

class TTable : public TObj<IMAPITable> {
public:
  TTable(std::vector<TProps> Rows, std::string Name, long Count = -1)
      : fRows(std::move(Rows)), fName(std::move(Name)), fCount(Count) {}
  HRESULT GetStatus(ULONG *St, ULONG *Ty) override {
    *St = 0;
    *Ty = 0;
    return S_OK;
  }
  HRESULT SetColumns(const SPropTagArray *Columns, ULONG) override {
    fColumns.assign(Columns->aulPropTag, Columns->aulPropTag + Columns->cValues);
    return S_OK;
  }
  HRESULT GetRowCount(ULONG, ULONG *Count) override {
    *Count = static_cast<ULONG>(fCount >= 0 ? static_cast<std::size_t>(fCount) : fRows.size());
    return S_OK;
  }
  HRESULT QueryPosition(ULONG *Row, ULONG *N, ULONG *D) override {
    *Row = static_cast<ULONG>(fPos);
    *N = static_cast<ULONG>(fPos);
    *D = static_cast<ULONG>(fRows.size());
    return S_OK;
  }
  HRESULT QuerySortOrder(SSortOrderSet **S) override {
    *S = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT QueryRows(LONG RowCount, ULONG, SRowSet **Rows) override {
    if (HRESULT r = Injected(fName + ".QueryRows"); r) return r;
    std::size_t n = std::min<std::size_t>(RowCount < 0 ? 0 : RowCount, fRows.size() - fPos);
    if (RowCount > 1 && BatchLimit >= 0)
      n = std::min<std::size_t>(n, static_cast<std::size_t>(BatchLimit) > fPos ? BatchLimit - fPos : 0);
    SRowSet *R = Alloc<SRowSet>(static_cast<ULONG>(sizeof(SRowSet) + sizeof(SRow) * (n ? n : 1)), nullptr);
    R->cRows = static_cast<ULONG>(n);
    for (std::size_t i = 0; i < n; ++i) {
      SPropTagArray *T = static_cast<SPropTagArray *>(std::malloc(sizeof(ULONG) * (fColumns.size() + 1)));
      T->cValues = static_cast<ULONG>(fColumns.size());
      std::memcpy(T->aulPropTag, fColumns.data(), fColumns.size() * sizeof(ULONG));
      ULONG c = 0;
      PropsFor(fRows[fPos + i], fColumns.empty() ? nullptr : T, &c, &R->aRow[i].lpProps);
      R->aRow[i].cValues = c;
      std::free(T);
    }
    fPos += n;
    *Rows = R;
    return S_OK;
  }

  long BatchLimit = -1;

protected:
  bool Supports(TMapiIID I) override { return I == IID_IMAPITable; }

private:
  std::vector<TProps> fRows;
  std::string fName;
  std::vector<ULONG> fColumns;
  std::size_t fPos = 0;
  long fCount;
};

HRESULT OpenStreamProp(const TProps &Props, ULONG Tag, TMapiIID Iid, IMapiUnknown **Obj) {
  if (Iid != IID_IStream) return E_NOINTERFACE;
  const TProp *P = Find(Props, Tag, true);
  if (!P) return MAPI_E_NOT_FOUND;
  std::string Data = P->Bytes;
  if (PropType(Tag) == PT_UNICODE) {
    const std::u16string W = PropType(P->Tag) == PT_UNICODE ? Utf8To16(P->Bytes) : std::u16string(P->Bytes.begin(), P->Bytes.end());
    Data.assign(reinterpret_cast<const char *>(W.data()), W.size() * 2);
  }
  *Obj = new TStream(std::move(Data));
  return S_OK;
}

template <class I> class TPropObj : public TObj<I> {
public:
  explicit TPropObj(TProps P) : fProps(std::move(P)) {}
  HRESULT GetProps(const SPropTagArray *Tags, ULONG, ULONG *Count, SPropValue **Props) override {
    if (HRESULT r = Injected(Name() + ".GetProps"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    return PropsFor(fProps, Tags, Count, Props);
  }
  HRESULT SetProps(ULONG, const SPropValue *, void *) override { return MAPI_E_NO_SUPPORT; }
  HRESULT OpenProperty(ULONG Tag, TMapiIID Iid, ULONG, ULONG, IMapiUnknown **Obj) override {
    Record(Name() + ".OpenProperty " + Hex(Tag));
    return OpenStreamProp(fProps, Tag, Iid, Obj);
  }
  HRESULT SaveChanges(ULONG) override { return MAPI_E_NO_SUPPORT; }

protected:
  virtual std::string Name() = 0;
  TProps fProps;
};

class TMessage;
IMessage *NewMessage(const std::string &Id, int Depth);

class TStorage : public TObj<IStorage> {
public:
  TStorage(std::string Name, std::vector<TElement> E) : fName(std::move(Name)), fElements(std::move(E)) {}
  HRESULT Stat(STATSTG *St, ULONG) override {
    const std::u16string W = Utf8To16(fName);
    St->pwcsName = Alloc<char16_t>(static_cast<ULONG>((W.size() + 1) * 2), nullptr);
    std::memcpy(St->pwcsName, W.data(), W.size() * 2);
    St->type = STGTY_STORAGE;
    St->cbSize = 0;
    return S_OK;
  }
  HRESULT EnumElements(ULONG, void *, ULONG, IEnumSTATSTG **Enum) override;
  HRESULT OpenStream(const char16_t *Name, void *, ULONG, ULONG, IStream **Stream) override {
    for (const TElement &E : fElements)
      if (Utf8To16(E.Name) == std::u16string(Name)) {
        *Stream = new TStream(E.Data);
        return S_OK;
      }
    return MAPI_E_NOT_FOUND;
  }
  const std::vector<TElement> &Elements() const { return fElements; }

protected:
  bool Supports(TMapiIID I) override { return I == IID_IStorage; }

private:
  std::string fName;
  std::vector<TElement> fElements;
};

class TEnum : public TObj<IEnumSTATSTG> {
public:
  explicit TEnum(std::vector<TElement> E) : fElements(std::move(E)) {}
  HRESULT Next(ULONG Celt, STATSTG *Out, ULONG *Fetched) override {
    ULONG n = 0;
    while (n < Celt && fPos < fElements.size()) {
      const std::u16string W = Utf8To16(fElements[fPos].Name);
      Out[n].pwcsName = Alloc<char16_t>(static_cast<ULONG>((W.size() + 1) * 2), nullptr);
      std::memcpy(Out[n].pwcsName, W.data(), W.size() * 2);
      Out[n].type = STGTY_STREAM;
      Out[n].cbSize = fElements[fPos].Data.size();
      ++n;
      ++fPos;
    }
    if (Fetched) *Fetched = n;
    return n == Celt ? S_OK : S_FALSE;
  }

private:
  std::vector<TElement> fElements;
  std::size_t fPos = 0;
};

HRESULT TStorage::EnumElements(ULONG, void *, ULONG, IEnumSTATSTG **Enum) {
  *Enum = new TEnum(fElements);
  return S_OK;
}

class TAttach : public TPropObj<IAttach> {
public:
  explicit TAttach(TAttachment A) : TPropObj(A.Props), fA(std::move(A)) {}
  HRESULT OpenProperty(ULONG Tag, TMapiIID Iid, ULONG O, ULONG F, IMapiUnknown **Obj) override {
    if (Tag == PR_ATTACH_DATA_OBJ) {
      Record("Attach.OpenProperty " + Hex(Tag));
      if (Iid == IID_IMessage && !fA.EmbeddedId.empty()) {
        IMessage *M = NewMessage(fA.EmbeddedId, 0);
        if (!M) return MAPI_E_NOT_FOUND;
        *Obj = M;
        return S_OK;
      }
      if (Iid == IID_IStorage && fA.HasStorage) {
        *Obj = new TStorage(fA.StorageName, fA.Elements);
        return S_OK;
      }
      return E_NOINTERFACE;
    }
    return TPropObj::OpenProperty(Tag, Iid, O, F, Obj);
  }

protected:
  std::string Name() override { return "Attach"; }
  bool Supports(TMapiIID I) override { return I == IID_IAttachment || I == IID_IMAPIProp; }

private:
  TAttachment fA;
};

class TMessage : public TPropObj<IMessage> {
public:
  TMessage(std::string Id, TMessageDef D) : TPropObj(D.Props), fId(std::move(Id)), fD(std::move(D)) {}
  HRESULT GetAttachmentTable(ULONG, IMAPITable **Table) override {
    std::vector<TProps> rows;
    for (std::size_t i = 0; i < fD.Attachments.size(); ++i) {
      TProps p = fD.Attachments[i].Props;
      if (!Find(p, PR_ATTACH_NUM, false)) p.push_back(MakeProp(PR_ATTACH_NUM, std::to_string(i), false));
      rows.push_back(std::move(p));
    }
    *Table = new TTable(std::move(rows), "AttachmentTable");
    return S_OK;
  }
  HRESULT OpenAttach(ULONG Num, TMapiIID, ULONG, IAttach **Attach) override {
    Record("OpenAttach " + std::to_string(Num));
    if (Num >= fD.Attachments.size()) return MAPI_E_NOT_FOUND;
    *Attach = new TAttach(fD.Attachments[Num]);
    return S_OK;
  }
  HRESULT CreateAttach(TMapiIID, ULONG, ULONG *, IAttach **) override { return MAPI_E_NO_SUPPORT; }
  HRESULT GetRecipientTable(ULONG, IMAPITable **Table) override {
    *Table = new TTable(fD.Recips, "RecipientTable");
    return S_OK;
  }
  HRESULT ModifyRecipients(ULONG, const ADRLIST *) override { return MAPI_E_NO_SUPPORT; }
  HRESULT SubmitMessage(ULONG) override { return MAPI_E_NO_SUPPORT; }

protected:
  std::string Name() override { return "Message"; }
  bool Supports(TMapiIID I) override { return I == IID_IMessage || I == IID_IMAPIProp; }

private:
  std::string fId;
  TMessageDef fD;
};

IMessage *NewMessage(const std::string &Id, int) {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  auto it = S().Messages.find(Id);
  if (it == S().Messages.end()) return nullptr;
  return new TMessage(Id, it->second);
}

// DeleteMessages of the folder ID (the receiving block below).
HRESULT FakeDeleteMessages(const std::string &FolderId, const SBinary *Ids, ULONG Count);

// The object of an entry identifier: a folder of the script, the Inbox or a message.
HRESULT OpenById(const std::string &Id, ULONG *ObjType, IMapiUnknown **Obj);

class TFolder : public TPropObj<IMAPIFolder> {
public:
  TFolder(std::string Id, TProps P) : TPropObj(std::move(P)), fId(std::move(Id)) {}
  HRESULT GetContentsTable(ULONG, IMAPITable **T) override {
    Record("GetContentsTable " + fId);
    if (HRESULT r = Injected("GetContentsTable"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    std::vector<TProps> rows;
    long count = -1, limit = -1;
    for (const auto &F : S().Folders)
      if (F.first == fId) {
        count = F.second.Count;
        limit = F.second.BatchLimit;
        for (const std::string &M : F.second.Messages) {
          auto it = S().Messages.find(M);
          TProps p = it == S().Messages.end() ? TProps{} : it->second.Props;
          p.push_back(MakeProp(PR_ENTRYID, M, false));
          rows.push_back(std::move(p));
        }
      }
    auto *Table = new TTable(std::move(rows), "ContentsTable", count);
    Table->BatchLimit = limit;
    *T = Table;
    return S_OK;
  }
  HRESULT GetHierarchyTable(ULONG, IMAPITable **T) override {
    Record("GetHierarchyTable " + fId);
    if (HRESULT r = Injected("GetHierarchyTable"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    std::vector<TProps> rows;
    for (const auto &F : S().Folders)
      if (F.second.Parent == fId) {
        TProps p = F.second.Props;
        p.push_back(MakeProp(PR_ENTRYID, F.first, false));
        rows.push_back(std::move(p));
      }
    *T = new TTable(std::move(rows), "HierarchyTable");
    return S_OK;
  }
  HRESULT OpenEntry(ULONG Cb, const ENTRYID *E, TMapiIID, ULONG, ULONG *ObjType, IMapiUnknown **Obj) override {
    const std::string Id(reinterpret_cast<const char *>(E), Cb);
    Record("Folder.OpenEntry " + Id);
    return OpenById(Id, ObjType, Obj);
  }
  HRESULT GetSearchCriteria(ULONG, SRestriction **, void **, ULONG *) override { return MAPI_E_NO_SUPPORT; }
  HRESULT CreateMessage(TMapiIID, ULONG, IMessage **) override { return MAPI_E_NO_SUPPORT; }
  HRESULT DeleteMessages(const SBinary *Ids, ULONG Count, ULONG) override {
    return FakeDeleteMessages(fId, Ids, Count);
  }

protected:
  std::string Name() override { return "Folder"; }
  bool Supports(TMapiIID I) override { return I == IID_IMAPIFolder || I == IID_IMAPIContainer || I == IID_IMAPIProp; }

private:
  std::string fId;
};

const std::string kInboxId = "INBOX-ENTRY";

class TStore : public TPropObj<IMsgStore> {
public:
  explicit TStore(TProps P) : TPropObj(std::move(P)) {}
  HRESULT OpenEntry(ULONG Cb, const ENTRYID *E, TMapiIID, ULONG, ULONG *ObjType, IMapiUnknown **Obj) override {
    const std::string Id(reinterpret_cast<const char *>(E), Cb);
    Record("Store.OpenEntry " + Id);
    return OpenById(Id, ObjType, Obj);
  }
  HRESULT GetReceiveFolder(const char *, ULONG, ULONG *Cb, ENTRYID **E, char **Explicit) override {
    Record("GetReceiveFolder");
    if (HRESULT r = Injected("GetReceiveFolder"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    if (Explicit) *Explicit = nullptr;
    if (!S().HasInbox) return MAPI_E_NOT_FOUND;
    *E = Alloc<ENTRYID>(static_cast<ULONG>(kInboxId.size()), nullptr);
    std::memcpy(*E, kInboxId.data(), kInboxId.size());
    *Cb = static_cast<ULONG>(kInboxId.size());
    return S_OK;
  }
  HRESULT CompareEntryIDs(ULONG C1, const ENTRYID *E1, ULONG C2, const ENTRYID *E2, ULONG, ULONG *R) override {
    *R = C1 == C2 && std::memcmp(E1, E2, C1) == 0;
    return S_OK;
  }

protected:
  std::string Name() override { return "Store"; }
  bool Supports(TMapiIID I) override { return I == IID_IMsgStore || I == IID_IMAPIProp; }
};

HRESULT OpenById(const std::string &Id, ULONG *ObjType, IMapiUnknown **Obj) {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  if (Id == kInboxId && S().HasInbox) {
    if (ObjType) *ObjType = 3;
    *Obj = new TFolder(Id, S().Inbox);
    return S_OK;
  }
  // The empty identifier names the store's default folder: the IPM subtree.
  if (Id == "root" || Id.empty()) {
    if (ObjType) *ObjType = 3;
    *Obj = new TFolder("root", TProps{});
    return S_OK;
  }
  for (const auto &F : S().Folders)
    if (F.first == Id) {
      if (ObjType) *ObjType = 3;
      *Obj = new TFolder(Id, F.second.Props);
      return S_OK;
    }
  if (IMessage *M = NewMessage(Id, 0)) {
    if (ObjType) *ObjType = 5;
    *Obj = M;
    return S_OK;
  }
  return MAPI_E_NOT_FOUND;
}

class TAddrBook : public TPropObj<IAddrBook> {
public:
  TAddrBook() : TPropObj(TProps{}) {}
  HRESULT CreateOneOff(const char *, const char *, const char *, ULONG, ULONG *, ENTRYID **) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT ResolveName(ULONG_PTR, ULONG, const char *, ADRLIST *L) override {
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    for (ULONG i = 0; i < L->cRows; ++i) {
      std::string addr;
      for (ULONG k = 0; k < L->aRow[i].cValues; ++k)
        if (L->aRow[i].lpProps[k].ulPropTag == PR_EMAIL_ADDRESS_A) addr = L->aRow[i].lpProps[k].Value.lpszA;
      Record("ResolveName " + addr);
      auto it = S().Resolve.find(addr);
      if (it == S().Resolve.end()) return MAPI_E_NOT_FOUND;
      // The resolved entry replaces the one handed in (that one stays the caller's).
      SPropValue *V = Alloc<SPropValue>(sizeof(SPropValue) * 2, nullptr);
      FillValue(V[0], PR_DISPLAY_NAME_A, MakeProp(PR_DISPLAY_NAME_A, addr, false), V);
      FillValue(V[1], PR_SMTP_ADDRESS_A, MakeProp(PR_SMTP_ADDRESS_A, it->second, false), V);
      L->aRow[i].lpProps = V;
      L->aRow[i].cValues = 2;
    }
    return S_OK;
  }

protected:
  std::string Name() override { return "AddrBook"; }
  bool Supports(TMapiIID I) override { return I == IID_IAddrBook; }
};

class TSession : public TObj<IMAPISession> {
public:
  HRESULT GetMsgStoresTable(ULONG, IMAPITable **T) override {
    Record("GetMsgStoresTable");
    if (HRESULT r = Injected("GetMsgStoresTable"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    std::vector<TProps> rows;
    for (std::size_t i = 0; i < S().Stores.size(); ++i) {
      TProps p;
      const TProp *D = Find(S().Stores[i], PR_DEFAULT_STORE, false);
      p.push_back(MakeProp(PR_DEFAULT_STORE, D ? std::to_string(D->Num) : "0", false));
      p.push_back(MakeProp(PR_ENTRYID, "STORE-" + std::to_string(i), false));
      rows.push_back(std::move(p));
    }
    *T = new TTable(std::move(rows), "MsgStoresTable");
    return S_OK;
  }
  HRESULT OpenMsgStore(ULONG_PTR, ULONG Cb, const ENTRYID *E, TMapiIID, ULONG Flags, IMsgStore **Store) override {
    const std::string Id(reinterpret_cast<const char *>(E), Cb);
    Record("OpenMsgStore " + Id + " " + Hex(Flags));
    if (HRESULT r = Injected("OpenMsgStore"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    const std::size_t i = std::strtoul(Id.c_str() + 6, nullptr, 10);
    if (Id.rfind("STORE-", 0) != 0 || i >= S().Stores.size()) return MAPI_E_NOT_FOUND;
    *Store = new TStore(S().Stores[i]);
    return S_OK;
  }
  HRESULT OpenAddressBook(ULONG_PTR, TMapiIID, ULONG, IAddrBook **AB) override {
    Record("OpenAddressBook");
    *AB = new TAddrBook;
    return S_OK;
  }
  HRESULT Logoff(ULONG_PTR, ULONG, ULONG) override {
    Record("Logoff");
    return Injected("Logoff");
  }
};

class TServiceAdmin : public TObj<IMsgServiceAdmin> {
public:
  explicit TServiceAdmin(std::string Profile) : fProfile(std::move(Profile)) {}
  HRESULT GetLastError(HRESULT, ULONG, MAPIERROR **E) override {
    Record("ServiceAdmin.GetLastError");
    *E = nullptr;
    return S_OK;
  }
  HRESULT GetMsgServiceTable(ULONG, IMAPITable **T) override {
    Record("GetMsgServiceTable");
    if (HRESULT r = Injected("GetMsgServiceTable"); r) return r;
    std::vector<TProps> rows;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    if (S().ServiceCreated) {
      TProps p;
      p.push_back(MakeProp(PR_DISPLAY_NAME_A, "MSEMS", false));
      p.push_back(MakeProp(PR_SERVICE_UID, "0123456789ABCDEF", false));
      rows.push_back(std::move(p));
    }
    *T = new TTable(std::move(rows), "MsgServiceTable");
    return S_OK;
  }
  HRESULT CreateMsgService(const char *Service, const char *, ULONG_PTR, ULONG) override {
    Record(std::string("CreateMsgService ") + Service);
    if (HRESULT r = Injected("CreateMsgService"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    S().ServiceCreated = true;
    return S_OK;
  }
  HRESULT ConfigureMsgService(const MAPIUID *Uid, ULONG_PTR, ULONG, ULONG Count, const SPropValue *P) override {
    std::string line = "ConfigureMsgService " + std::string(reinterpret_cast<const char *>(Uid->ab), 16);
    for (ULONG i = 0; i < Count; ++i)
      if (PropType(P[i].ulPropTag) == PT_STRING8) line += " " + Hex(P[i].ulPropTag) + "=" + P[i].Value.lpszA;
    Record(line);
    return Injected("ConfigureMsgService");
  }

private:
  std::string fProfile;
};

class TProfAdmin : public TObj<IProfAdmin> {
public:
  HRESULT GetLastError(HRESULT, ULONG, MAPIERROR **E) override {
    *E = nullptr;
    return S_OK;
  }
  HRESULT GetProfileTable(ULONG, IMAPITable **T) override {
    Record("GetProfileTable");
    if (HRESULT r = Injected("GetProfileTable"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    std::vector<TProps> rows;
    for (const std::string &N : S().Profiles) rows.push_back({MakeProp(PR_DISPLAY_NAME_A, N, false)});
    *T = new TTable(std::move(rows), "ProfileTable");
    return S_OK;
  }
  HRESULT CreateProfile(const char *Name, const char *, ULONG_PTR, ULONG) override {
    Record(std::string("CreateProfile ") + Name);
    if (HRESULT r = Injected("CreateProfile"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    S().Profiles.push_back(Name);
    S().ServiceCreated = false;
    return S_OK;
  }
  HRESULT DeleteProfile(const char *Name, ULONG) override {
    Record(std::string("DeleteProfile ") + Name);
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    auto &P = S().Profiles;
    for (auto it = P.begin(); it != P.end(); ++it)
      if (*it == Name) {
        P.erase(it);
        return S_OK;
      }
    return MAPI_E_NOT_FOUND;
  }
  HRESULT AdminServices(const char *Name, const char *, ULONG_PTR, ULONG, IMsgServiceAdmin **A) override {
    Record(std::string("AdminServices ") + Name);
    if (HRESULT r = Injected("AdminServices"); r) return r;
    *A = new TServiceAdmin(Name);
    return S_OK;
  }
};

// ---- receiving: deletion of messages on the server ----
// Records "DeleteMessages FOLDER ID ID ..."; the deleted messages leave the
// folder's contents table.
HRESULT FakeDeleteMessages(const std::string &FolderId, const SBinary *Ids, ULONG Count) {
  std::string Line = "DeleteMessages " + FolderId;
  std::vector<std::string> Gone;
  for (ULONG i = 0; i < Count; ++i) {
    Gone.emplace_back(reinterpret_cast<const char *>(Ids[i].lpb), Ids[i].cb);
    Line += " " + Gone.back();
  }
  Record(Line);
  if (HRESULT r = Injected("DeleteMessages"); r) return r;
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  if (Count > 1 && S().DeletePartial > 0) {
    --S().DeletePartial;
    return 0x00040680;  // MAPI_W_PARTIAL_COMPLETION
  }
  for (auto &F : S().Folders)
    if (F.first == FolderId)
      for (const std::string &Id : Gone) std::erase(F.second.Messages, Id);
  return S_OK;
}

}  // namespace

// ---- entry points ----
FAKE_EXPORT HRESULT MAPIInitialize(void *) {
  EnsureLoaded();
  Record("MAPIInitialize");
  return Injected("MAPIInitialize");
}
FAKE_EXPORT void MAPIUninitialize() { Record("MAPIUninitialize"); }
FAKE_EXPORT HRESULT MAPILogonEx(ULONG_PTR, const char *Profile, const char *, ULONG Flags, IMAPISession **Session) {
  Record(std::string("MAPILogonEx ") + (Profile ? Profile : "") + " " + Hex(Flags));
  if (HRESULT r = Injected("MAPILogonEx"); r) return r;
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  bool known = false;
  for (const std::string &N : S().Profiles) known = known || (Profile && N == Profile);
  if (!known) return MAPI_E_LOGON_FAILED;
  *Session = new TSession;
  return S_OK;
}
FAKE_EXPORT HRESULT MAPIAdminProfiles(ULONG, IProfAdmin **Admin) {
  Record("MAPIAdminProfiles");
  if (HRESULT r = Injected("MAPIAdminProfiles"); r) return r;
  *Admin = new TProfAdmin;
  return S_OK;
}
FAKE_EXPORT HRESULT MAPIAllocateBuffer(ULONG Size, void **Buffer) {
  if (HRESULT r = Injected("MAPIAllocateBuffer"); r) return r;
  return AllocBuffer(Size, Buffer);
}
FAKE_EXPORT HRESULT MAPIAllocateMore(ULONG Size, void *Base, void **Buffer) { return AllocMore(Size, Base, Buffer); }
FAKE_EXPORT ULONG MAPIFreeBuffer(void *Buffer) { return FreeBuffer(Buffer); }
// The partial provider lacks the table helpers and the RTF wrapper.
#ifndef MAPI_FAKE_PARTIAL
FAKE_EXPORT HRESULT HrQueryAllRows(IMAPITable *Table, const SPropTagArray *Columns, SRestriction *, SSortOrderSet *,
                                   LONG, SRowSet **Rows) {
  if (HRESULT r = Injected("HrQueryAllRows"); r) return r;
  if (Columns) Table->SetColumns(Columns, 0);
  return Table->QueryRows(0x7FFFFFFF, 0, Rows);
}
FAKE_EXPORT void FreeProws(SRowSet *Rows) {
  if (!Rows) return;
  for (ULONG i = 0; i < Rows->cRows; ++i) FreeBuffer(Rows->aRow[i].lpProps);
  FreeBuffer(Rows);
}
// The stream holds the body in its uncompressed form already.
FAKE_EXPORT HRESULT WrapCompressedRTFStream(IStream *Compressed, ULONG, IStream **Uncompressed) {
  Record("WrapCompressedRTFStream");
  if (HRESULT r = Injected("WrapCompressedRTFStream"); r) return r;
  auto *Out = new TStream(std::string());
  char buf[4096];
  ULONG n = 0;
  while (Compressed->Read(buf, sizeof buf, &n) == S_OK && n) Out->Write(buf, n, nullptr);
  *Uncompressed = Out;
  return S_OK;
}
#endif

// ---- control ----
FAKE_EXPORT void MapiFakeLoad(const char *Path) { LoadScript(Path); }
// The recorded calls, one a line; answers the full length.
FAKE_EXPORT std::size_t MapiFakeCalls(char *Buf, std::size_t Size) {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  std::string all;
  for (const std::string &L : S().Calls) all += L + "\n";
  if (Buf && Size) {
    const std::size_t n = std::min(Size - 1, all.size());
    std::memcpy(Buf, all.data(), n);
    Buf[n] = 0;
  }
  return all.size();
}
FAKE_EXPORT std::size_t MapiFakeLiveBuffers() {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  return S().Buffers.size();
}
FAKE_EXPORT IMessage *MapiFakeOpenMessage(const char *Id) { return NewMessage(Id, 0); }
FAKE_EXPORT IAddrBook *MapiFakeOpenAddressBook() { return new TAddrBook; }
