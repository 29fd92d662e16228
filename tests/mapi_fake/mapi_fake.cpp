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
// and MapiFakeOpenMessage let a test set the script and look at the calls;
// MapiFakeCreated lists the messages made in the Outbox (the sending block).
// Without MapiFakeLoad, the first MAPIInitialize reads the file named by the
// environment variable PELLAM_MAPI_FAKE_SCRIPT; each submitted message adds
// a line "submitted ID SUBJECT" to the file PELLAM_MAPI_FAKE_SUBMITTED names.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "connectors/mapi/mapi_interfaces.h"

using namespace mapi;

// C linkage keeps each entry point's plain name, and default visibility keeps it in the library's
// dynamic symbol table even when the build hides symbols. Everything else sits in the unnamed
// namespace and stays private to the library.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One property value as the script or a caller gave it. Which field counts follows from the type
// half of Tag: MakeProp fills Num for PT_LONG, PT_BOOLEAN and PT_SYSTIME and Bytes for the rest.
struct TProp {
  ULONG Tag = 0;
  std::string Bytes;  // strings (UTF-8 for UTF-16 ones) and binaries
  std::int64_t Num = 0;
  // Set for "stream" statements: GetProps and table rows report such a property as missing, and
  // only OpenStreamProp finds it, so a test can make the program take its streaming path.
  bool StreamOnly = false;
};
using TProps = std::vector<TProp>;

struct TElement {
  std::string Name, Data;
};
// EmbeddedId and HasStorage both describe the data object. TAttach::OpenProperty picks between
// them by the interface asked for, so a script may set either or both.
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
  // Identifiers, not copies of the messages. GetContentsTable looks each one up when the table is
  // opened, so a message may be defined in the script after the folder that contains it.
  std::vector<std::string> Messages;
  // Changes what GetRowCount reports and nothing else; the rows come from Messages, so a script
  // can make the count and the rows disagree.
  long Count = -1;  // the contents table's row count when not -1
  long BatchLimit = -1;  // rows a query of more than one row reaches, when not -1
};

struct TState {
  // Recursive because locked functions call each other: ResolveName, for instance, holds it while
  // calling Record, Alloc and Injected, which take it again. A plain mutex would deadlock there.
  std::recursive_mutex Lock;
  bool Loaded = false;
  std::vector<std::string> Profiles;
  std::map<std::string, HRESULT> Fails;
  std::map<std::string, std::string> Resolve;
  std::vector<TProps> Stores;
  TProps Inbox;
  bool HasInbox = false;
  std::map<std::string, TMessageDef> Messages;
  // A vector rather than a map, so that hierarchy tables list the folders in the order of the
  // script.
  std::vector<std::pair<std::string, TFolderDef>> Folders;
  std::vector<std::string> Calls;
  // The base buffers that are still allocated. MapiFakeLiveBuffers answers the size of this set,
  // and LoadScript leaves it alone, so buffers handed out before a reload can still be freed.
  std::set<void *> Buffers;
  // For each base buffer, the blocks AllocMore chained to it. They are freed with their base and
  // are not counted as live buffers themselves.
  std::map<void *, std::vector<void *>> More;
  // One flag for the whole provider, not one per profile: CreateMsgService sets it, and
  // CreateProfile and LoadScript clear it.
  bool ServiceCreated = false;
  int DeletePartial = 0;
};
// The provider's state lives until the library goes: a test that unloads it
// and loads it again starts afresh, and nothing of it is left behind.
TState *&StatePtr() {
  // Returned by reference so that FreeState can set the pointer itself to null. The initialiser
  // runs once only, which is why S() has to check for null and allocate again by itself.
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

// Calls are written down before their injected result is looked up, so a call the script makes
// fail still shows in the list.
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

// A backslash at the very end stands for itself, and an unknown escape yields the character after
// the backslash, which is also how a doubled backslash becomes one.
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
        // At this point i is at the 'x'. Two hex digits are taken, or one if the text ends after
        // it; with none left the escape adds nothing. "\x41" gives "A", and the extra step of 2
        // puts i on the last digit, which the loop then passes.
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

// Decodes by the lead byte: it gives the payload bits and the number n of bytes that follow. Text
// that ends inside a sequence stops the inner loop early. Malformed input is not rejected; a stray
// continuation byte becomes a unit of its own value.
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
      // Beyond the 16-bit range a surrogate pair is needed. The bytes F0 9F 98 80 give 0x1F600;
      // less 0x10000 that is 0xF600, whose upper ten bits 0x3D give D83D and whose lower ten bits
      // 0x200 give DE00.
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
  // Numbers are read with base 0, so "16" and "0x10" are the same value, while a leading zero
  // means octal. A stream-only property keeps its text whatever its type, as a stream hands out
  // bytes.
  if (!StreamOnly && (T == PT_LONG || T == PT_BOOLEAN || T == PT_SYSTIME))
    P.Num = std::strtoll(Raw.c_str(), nullptr, 0);
  else
    P.Bytes = Unescape(Raw);
  return P;
}

// The sending block's share of the script (defined with it below).
void ResetSending();
void AddFailAt(const std::string &Rest);

void LoadScript(const std::string &Path) {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  // Drops the messages created so far. Open TNewMessage and TNewAttach objects, and uncommitted
  // write streams, refer to those records directly, so they must be finished with before a script
  // is loaded.
  ResetSending();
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
  // Target is where the next "prop" or "stream" goes; Msg, Att and Fld are the enclosing blocks
  // the other statements need. Those that point into vectors hold only until the next element is
  // added, and each statement that adds one sets its pointer anew.
  TProps *Target = nullptr;
  TMessageDef *Msg = nullptr;
  TAttachment *Att = nullptr;
  TFolderDef *Fld = nullptr;
  while (std::getline(In, Line)) {
    // Accepts scripts with CRLF line ends; otherwise the carriage return would become part of the
    // last value on each line.
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    std::size_t b = Line.find_first_not_of(" \t");
    if (b == std::string::npos || Line[b] == '#') continue;
    Line = Line.substr(b);
    const std::size_t sp = Line.find(' ');
    const std::string Key = Line.substr(0, sp);
    // Only the first space separates, so the rest keeps its own spaces: "prop 0037001E Hello big
    // world" gives First "0037001E" and Second "Hello big world". With no space at all, substr(0,
    // npos) makes the whole line the key.
    const std::string Rest = sp == std::string::npos ? std::string() : Line.substr(sp + 1);
    const std::size_t sp2 = Rest.find(' ');
    const std::string First = Rest.substr(0, sp2);
    const std::string Second = sp2 == std::string::npos ? std::string() : Rest.substr(sp2 + 1);
    if (Key == "profile") {
      St.Profiles.push_back(Rest);
    } else if (Key == "fail") {
      // Read as unsigned because failure codes have the top bit set: 0x80004005 does not fit a
      // signed 32-bit number. A second "fail" for the same call replaces the first.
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
      // The map creates the message on first mention, so a second block with the same identifier
      // adds to the message already there instead of starting a new one.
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
      // The tag is read as hex with or without the 0x prefix. Without an open block Target is
      // null, and the statement is passed over like an unknown one.
      Target->push_back(MakeProp(static_cast<ULONG>(std::strtoul(First.c_str(), nullptr, 16)), Second,
                                 Key == "stream"));
    } else if (Key == "failat") {
      AddFailAt(Rest);
    } else if (Key == "end") {
      // Closes whatever is open; blocks do not nest, so one "end" is enough after a message with
      // several recipients and attachments.
      Target = nullptr;
      Msg = nullptr;
      Att = nullptr;
      Fld = nullptr;
    }
  }
}

// Reads the environment at most once. A script already set through MapiFakeLoad wins, and with
// neither present the provider counts as loaded with an empty mailbox, in which no profile can log
// on.
void EnsureLoaded() {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  if (S().Loaded) return;
  if (const char *P = std::getenv("PELLAM_MAPI_FAKE_SCRIPT")) LoadScript(P);
  S().Loaded = true;
}

// ---- buffers ----
HRESULT AllocBuffer(ULONG Size, void **Out) {
  // Zero-filled memory is relied upon elsewhere: FillValue and the storage names copy strings
  // without their terminator and let the spare zero at the end serve as one. Size 0 still gets one
  // byte, so that the buffer has an address of its own to be tracked by.
  void *P = std::calloc(1, Size ? Size : 1);
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  S().Buffers.insert(P);
  *Out = P;
  return S_OK;
}
HRESULT AllocMore(ULONG Size, void *Base, void **Out) {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  // Base must be a live buffer from AllocBuffer; a block that itself came from AllocMore is not in
  // Buffers and is refused.
  if (!S().Buffers.count(Base)) return E_INVALIDARG;
  void *P = std::calloc(1, Size ? Size : 1);
  S().More[Base].push_back(P);
  *Out = P;
  return S_OK;
}
ULONG FreeBuffer(void *P) {
  if (!P) return 0;
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  // Only base buffers can be freed. A pointer that is unknown, already freed or chained by
  // AllocMore answers an error and is left untouched, so a double free shows as a result instead
  // of corrupting the heap.
  if (!S().Buffers.erase(P)) return static_cast<ULONG>(E_INVALIDARG);
  for (void *M : S().More[P]) std::free(M);
  S().More.erase(P);
  std::free(P);
  return 0;
}

// With a Base the new block lives as long as that buffer; with null it becomes a base buffer
// itself, which counts as live until somebody frees it.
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
      // The 64-bit time is split into the two halves of a FILETIME: 0x0000000100000002 gives 2 in
      // the low part and 1 in the high part.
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
      // Bytes hold UTF-8 only for a property stored under a PT_UNICODE tag; those of a PT_STRING8
      // property are widened one by one without decoding.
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

// An exact tag wins over the same property in the other string width, wherever the two stand in
// the list. So a subject stored as 0037001F also answers a request for 0037001E, and FillValue
// then converts it. With AllowStream false, stream-only properties count as absent.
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
  // No tag list means every property that is not stream-only, each under its stored tag. An empty
  // list, by contrast, yields no values.
  if (Tags)
    tags.assign(Tags->aulPropTag, Tags->aulPropTag + Tags->cValues);
  else
    for (const TProp &P : Props)
      if (!P.StreamOnly) tags.push_back(P.Tag);
  // Room for at least one value, so that even an empty answer is a real buffer the caller frees
  // the usual way.
  SPropValue *V = Alloc<SPropValue>(static_cast<ULONG>(sizeof(SPropValue) * (tags.size() ? tags.size() : 1)), nullptr);
  bool missing = false;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (const TProp *P = Find(Props, tags[i], false)) {
      FillValue(V[i], tags[i], *P, V);
    } else {
      // The slot keeps its place and its property id but carries the error type, so results line
      // up with the asked tags. The call then answers the warning MAPI_W_ERRORS_RETURNED, which is
      // a success code: callers have to look at each value's type.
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
  // Derived classes name the interfaces they answer to; IID_IUnknown is accepted for each of them
  // by QueryInterface itself.
  virtual bool Supports(TMapiIID) { return false; }
  std::atomic<ULONG> fRefs{1};
};

// An in-memory stream over its own copy of the data. Reading moves fPos, while writing appends at
// the end whatever fPos is, so what was written can then be read from the start.
class TStream : public TObj<IStream> {
public:
  explicit TStream(std::string Data) : fData(std::move(Data)) {}
  HRESULT Read(void *Buf, ULONG Cb, ULONG *Read) override {
    // fPos does not pass the size, so the subtraction cannot wrap. At the end of the data the
    // answer is S_OK with 0 bytes read, and that zero is what tells a reading loop to stop.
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
    // Copies from the reading position on, at most Cb bytes; a Cb larger than the rest means
    // everything that is left. The position moves on even if the target's Write fails.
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

// A table over a snapshot of rows: later changes to the folder or the script do not reach a table
// already open. The name serves as the prefix for injected failures, such as
// "ContentsTable.QueryRows".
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
  // Position and total are given as a fraction over the real rows, so a "count" from the script
  // does not show here.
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
    // A negative row count yields no rows, as this table does not read backwards. At the end of
    // the rows the answer is an empty set with S_OK.
    std::size_t n = std::min<std::size_t>(RowCount < 0 ? 0 : RowCount, fRows.size() - fPos);
    // The limit is a position in the table, not a size per query. With a limit of 3 and fPos at 2,
    // a query for 10 rows gets 1, and the next one gets 0 although rows remain. A query for a
    // single row skips the limit and still gets on.
    if (RowCount > 1 && BatchLimit >= 0)
      n = std::min<std::size_t>(n, static_cast<std::size_t>(BatchLimit) > fPos ? BatchLimit - fPos : 0);
    SRowSet *R = Alloc<SRowSet>(static_cast<ULONG>(sizeof(SRowSet) + sizeof(SRow) * (n ? n : 1)), nullptr);
    R->cRows = static_cast<ULONG>(n);
    for (std::size_t i = 0; i < n; ++i) {
      // The leading ULONG is the count, hence one element more than there are columns. This copy
      // is a private helper for PropsFor and is freed below, so it comes from malloc and does not
      // show among the live buffers.
      SPropTagArray *T = static_cast<SPropTagArray *>(std::malloc(sizeof(ULONG) * (fColumns.size() + 1)));
      T->cValues = static_cast<ULONG>(fColumns.size());
      std::memcpy(T->aulPropTag, fColumns.data(), fColumns.size() * sizeof(ULONG));
      ULONG c = 0;
      // Each row's values are a base buffer of their own, because FreeProws frees row by row.
      // Without SetColumns a row gives all its properties that are not stream-only; a column the
      // row lacks arrives as an error value, and the warning for it is not passed on.
      PropsFor(fRows[fPos + i], fColumns.empty() ? nullptr : T, &c, &R->aRow[i].lpProps);
      R->aRow[i].cValues = c;
      std::free(T);
    }
    fPos += n;
    *Rows = R;
    return S_OK;
  }

  // Public because GetContentsTable sets it after construction; the other tables leave it at -1,
  // which means no limit.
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

// Finds stream-only and ordinary properties alike. The asked tag decides the encoding: for
// PT_UNICODE the stream holds UTF-16 units without a terminator, for other types the stored bytes
// as they are.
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

// Common ground of the objects read from the script. Each holds its own copy of the properties, so
// it stays valid when the script's state changes, and writing is refused. Name() supplies the
// prefix for recorded calls and for failures such as "Folder.GetProps".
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
    // The name is a separate buffer of the provider that passes to the caller, so it counts as
    // live until it is freed with MAPIFreeBuffer.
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
  // Answers S_FALSE when fewer elements are left than asked for. With three elements and Celt 2,
  // the first call gives two and S_OK, the second gives one and S_FALSE. Each name is a buffer the
  // caller has to free.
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

// Defined outside the class because it needs the complete TEnum, which comes after TStorage.
HRESULT TStorage::EnumElements(ULONG, void *, ULONG, IEnumSTATSTG **Enum) {
  *Enum = new TEnum(fElements);
  return S_OK;
}

class TAttach : public TPropObj<IAttach> {
public:
  // The base is built before fA, so it copies the properties while A is still whole; only then is
  // A moved.
  explicit TAttach(TAttachment A) : TPropObj(A.Props), fA(std::move(A)) {}
  HRESULT OpenProperty(ULONG Tag, TMapiIID Iid, ULONG O, ULONG F, IMapiUnknown **Obj) override {
    // Only the data object tag is special. It opens as a message if the script has "embed" and as
    // a storage if it has "storage"; any other interface is refused, which leaves the caller to
    // try the next kind. The remaining tags are plain streams.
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
      // The position stands in when the script gives no number. OpenAttach goes by position alone,
      // so a number set in the script should equal the attachment's place, counted from 0.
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

// The message gets a copy of its definition, so it can still be read after it has been deleted
// from its folder. An unknown identifier gives null, which the callers turn into their own answer.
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
  // Builds one row per contained message: its properties plus its entry identifier. An identifier
  // with no message behind it still makes a row, with nothing but that identifier in it.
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
          // Appended last, and Find takes the first match, so a PR_ENTRYID the script gives the
          // message itself takes precedence over this one.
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

// The identifier GetReceiveFolder hands out. The "inbox" block gives the folder its properties,
// while its rows come from a "folder" statement with this same identifier, since GetContentsTable
// looks in Folders.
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
    // Cleared before the Inbox is checked, so the caller has a defined pointer even when there is
    // no receive folder.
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

// The store's Outbox, in which messages can be made (the sending block).
IMapiUnknown *OpenSendingFolder(const std::string &Id);

// The order of the checks matters. The Outbox comes first, as it may also be listed as a folder of
// the script and would then open as a plain TFolder, which cannot create messages. Folders come
// before messages, so a shared identifier means the folder.
HRESULT OpenById(const std::string &Id, ULONG *ObjType, IMapiUnknown **Obj) {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  if (IMapiUnknown *F = OpenSendingFolder(Id)) {
    if (ObjType) *ObjType = 3;
    *Obj = F;
    return S_OK;
  }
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

// The address book's one-off entries (the sending block).
HRESULT FakeCreateOneOff(const char *Name, const char *AddrType, const char *Address, ULONG Flags, ULONG *Cb,
                         ENTRYID **E);

class TAddrBook : public TPropObj<IAddrBook> {
public:
  TAddrBook() : TPropObj(TProps{}) {}
  HRESULT CreateOneOff(const char *Name, const char *AddrType, const char *Address, ULONG Flags, ULONG *Cb,
                       ENTRYID **E) override {
    return FakeCreateOneOff(Name, AddrType, Address, Flags, Cb, E);
  }
  // Resolves the rows in order and stops at the first unknown address; rows before it have been
  // replaced by then. Since a row's lpProps is overwritten, the caller must keep its own pointer
  // to the old values in order to free them.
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
      // Both strings are chained to V, so freeing the row's lpProps releases the whole resolved
      // entry.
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

// ---- sending: messages made in the Outbox -----------------------------------
// The store's Outbox (its PR_IPM_OUTBOX_ENTRYID) makes new messages. Each
// keeps what it was given (properties, recipients, attachments, bodies
// written as streams); SaveChanges gives it the keys "new-N", "sk-new-N" and
// "rk-new-N" (entry identifier, search key, record key); a submitted one
// that names a Sent folder of the script (PR_SENTMAIL_ENTRYID) reappears
// there as message "sent-copy-N" with the same search key and the record
// key "rk-sent-N", as Exchange files a sent message, unless it asked to be
// deleted after submission (PR_DELETE_AFTER_SUBMIT). The script statement
//   failat CALL N HRESULT        the Nth call of CALL answers HRESULT
// makes one call of a sending fail.

constexpr ULONG kPrSearchKey = 0x300B0102, kPrRecordKey = 0x0FF90102, kPrDeleteAfterSubmit = 0x0E01000B;

struct TCreatedAttach {
  TProps Props;
  bool Saved = false;
};
// What a test sees of one created message. Records stay in the list after deletion or submission,
// with only the flags changed, so MapiFakeCreated can tell the whole story.
struct TCreated {
  int Number = 0;
  std::string Id;
  TProps Props;
  std::vector<TProps> Recips;
  std::vector<std::unique_ptr<TCreatedAttach>> Attachments;  // stable: streams hold them
  bool Saved = false, Submitted = false, Deleted = false;
};
struct TSendState {
  // Held by pointer because the open message and attachment objects keep a TCreated pointer, which
  // has to survive the vector growing.
  std::vector<std::unique_ptr<TCreated>> Created;
  struct TFailAt {
    int N;
    HRESULT R;
  };
  // One entry per call name: a second "failat" for the same call replaces the first.
  std::map<std::string, TFailAt> FailAt;
  // How often each call was made since the script was loaded; the first call counts as 1.
  std::map<std::string, int> Counts;
};
TSendState *&SendStatePtr() {
  static TSendState *s = new TSendState;
  return s;
}
TSendState &Sending() {
  TSendState *&s = SendStatePtr();
  if (!s) s = new TSendState;
  return *s;
}
__attribute__((destructor)) void FreeSendState() {
  delete SendStatePtr();
  SendStatePtr() = nullptr;
}

void ResetSending() {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  Sending().Created.clear();
  Sending().FailAt.clear();
  Sending().Counts.clear();
}

void AddFailAt(const std::string &Rest) {
  // Splits at white space, unlike the other statements: "SubmitMessage 2 0x80004005" makes the
  // second submission fail. The code is read as unsigned for the same reason as in "fail".
  std::istringstream In(Rest);
  std::string Call, N, R;
  In >> Call >> N >> R;
  Sending().FailAt[Call] = {static_cast<int>(std::strtol(N.c_str(), nullptr, 0)),
                            static_cast<HRESULT>(std::strtoul(R.c_str(), nullptr, 0))};
}

// The result of this call of Call: "failat" for its number, else "fail".
HRESULT InjectedAt(const std::string &Call) {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  // Counted before the lookup and on each call, failing or not. With "failat SubmitMessage 2" the
  // first call finds N = 1 and goes on to Injected, the second gets the failure, and the third is
  // through again. Calls that ask Injected directly are not counted, and "failat" has no effect on
  // them.
  const int N = ++Sending().Counts[Call];
  auto it = Sending().FailAt.find(Call);
  if (it != Sending().FailAt.end() && it->second.N == N) return it->second.R;
  return Injected(Call);
}

std::string Utf16To8(const char16_t *W) {
  std::string R;
  for (; W && *W; ++W) {
    std::uint32_t cp = *W;
    // A high surrogate is joined only with a low one after it; reading W[1] stays in the string,
    // as it is at worst the terminator. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
    // written as F0 9F 98 80. A surrogate on its own is encoded as three bytes.
    if (cp >= 0xD800 && cp < 0xDC00 && W[1] >= 0xDC00 && W[1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (W[1] - 0xDC00);
      ++W;
    }
    if (cp < 0x80) {
      R += static_cast<char>(cp);
    } else if (cp < 0x800) {
      R += static_cast<char>(0xC0 | (cp >> 6));
      R += static_cast<char>(0x80 | (cp & 63));
    } else if (cp < 0x10000) {
      R += static_cast<char>(0xE0 | (cp >> 12));
      R += static_cast<char>(0x80 | ((cp >> 6) & 63));
      R += static_cast<char>(0x80 | (cp & 63));
    } else {
      R += static_cast<char>(0xF0 | (cp >> 18));
      R += static_cast<char>(0x80 | ((cp >> 12) & 63));
      R += static_cast<char>(0x80 | ((cp >> 6) & 63));
      R += static_cast<char>(0x80 | (cp & 63));
    }
  }
  return R;
}

// A property handed in, kept as the script keeps its own.
TProp FromValue(const SPropValue &V) {
  TProp P;
  P.Tag = V.ulPropTag;
  switch (PropType(V.ulPropTag)) {
    case PT_LONG: P.Num = V.Value.l; break;
    case PT_BOOLEAN: P.Num = V.Value.b ? 1 : 0; break;
    // A null string is kept as an empty one, so the property is present either way.
    case PT_STRING8: P.Bytes = V.Value.lpszA ? V.Value.lpszA : ""; break;
    case PT_UNICODE: P.Bytes = Utf16To8(V.Value.lpszW); break;
    case PT_BINARY:
      if (V.Value.bin.lpb) P.Bytes.assign(reinterpret_cast<const char *>(V.Value.bin.lpb), V.Value.bin.cb);
      break;
    default: break;
  }
  return P;
}

// Replaces in place by the full tag, so a property set twice keeps its position in the dump. The
// two string widths of one property are different tags here and are kept side by side.
void Put(TProps &Props, TProp P) {
  for (TProp &Q : Props)
    if (Q.Tag == P.Tag) {
      Q = std::move(P);
      return;
    }
  Props.push_back(std::move(P));
}

// A stream that is written and, on Commit, hands its bytes on.
class TWriteStream : public TObj<IStream> {
public:
  explicit TWriteStream(std::function<void(const std::string &)> OnCommit) : fOnCommit(std::move(OnCommit)) {}
  // Write-only in effect: reading answers the end of the data at once.
  HRESULT Read(void *, ULONG, ULONG *Read) override {
    if (Read) *Read = 0;
    return S_OK;
  }
  HRESULT Write(const void *Buf, ULONG Cb, ULONG *Written) override {
    fData.append(static_cast<const char *>(Buf), Cb);
    if (Written) *Written = Cb;
    return S_OK;
  }
  HRESULT CopyTo(IStream *, std::uint64_t, std::uint64_t *, std::uint64_t *) override { return MAPI_E_NO_SUPPORT; }
  // Only here do the bytes reach the message; a stream released without Commit leaves no trace.
  // Each Commit hands over everything written so far, so a second one replaces the value of the
  // first.
  HRESULT Commit(ULONG) override {
    fOnCommit(fData);
    return S_OK;
  }

protected:
  bool Supports(TMapiIID I) override { return I == IID_IStream; }

private:
  std::function<void(const std::string &)> fOnCommit;
  std::string fData;
};

HRESULT OpenWriteStream(TProps &Props, ULONG Tag, TMapiIID Iid, IMapiUnknown **Obj) {
  if (Iid != IID_IStream) return E_NOINTERFACE;
  *Obj = new TWriteStream([&Props, Tag](const std::string &Data) {
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    TProp P;
    P.Tag = Tag;
    P.Bytes = Data;
    Put(Props, std::move(P));
  });
  return S_OK;
}

// A handle on one attachment of a created message, found again through its index on each use.
// Releasing the handle leaves the attachment in the record. Failures are scripted under "Attach."
// names, apart from the message's own SetProps and SaveChanges.
class TNewAttach : public TObj<IAttach> {
public:
  TNewAttach(TCreated *C, std::size_t Num) : fC(C), fNum(Num) {}
  HRESULT GetProps(const SPropTagArray *Tags, ULONG, ULONG *Count, SPropValue **Props) override {
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    return PropsFor(A().Props, Tags, Count, Props);
  }
  HRESULT SetProps(ULONG Count, const SPropValue *Props, void *) override {
    Record(Prefix() + "SetProps");
    if (HRESULT r = InjectedAt("Attach.SetProps"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    for (ULONG i = 0; i < Count; ++i) Put(A().Props, FromValue(Props[i]));
    return S_OK;
  }
  HRESULT OpenProperty(ULONG Tag, TMapiIID Iid, ULONG, ULONG Flags, IMapiUnknown **Obj) override {
    Record(Prefix() + "OpenProperty " + Hex(Tag) + " " + Hex(Flags));
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    return OpenWriteStream(A().Props, Tag, Iid, Obj);
  }
  HRESULT SaveChanges(ULONG Flags) override {
    Record(Prefix() + "SaveChanges " + Hex(Flags));
    if (HRESULT r = InjectedAt("Attach.SaveChanges"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    A().Saved = true;
    return S_OK;
  }

protected:
  bool Supports(TMapiIID I) override { return I == IID_IAttachment || I == IID_IMAPIProp; }

private:
  TCreatedAttach &A() { return *fC->Attachments[fNum]; }
  std::string Prefix() { return "Attach " + fC->Id + "/" + std::to_string(fNum) + " "; }
  TCreated *fC;
  std::size_t fNum;
};

// A handle on a TCreated record, which holds the actual state. Each changing call is recorded, may
// then fail as scripted before anything is altered, and only after that works on the record under
// the lock.
class TNewMessage : public TObj<IMessage> {
public:
  explicit TNewMessage(TCreated *C) : fC(C) {}
  HRESULT GetProps(const SPropTagArray *Tags, ULONG, ULONG *Count, SPropValue **Props) override {
    Record("GetProps " + fC->Id);
    if (HRESULT r = InjectedAt("NewMessage.GetProps"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    return PropsFor(fC->Props, Tags, Count, Props);
  }
  HRESULT SetProps(ULONG Count, const SPropValue *Props, void *) override {
    Record("SetProps " + fC->Id);
    if (HRESULT r = InjectedAt("SetProps"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    for (ULONG i = 0; i < Count; ++i) Put(fC->Props, FromValue(Props[i]));
    return S_OK;
  }
  HRESULT OpenProperty(ULONG Tag, TMapiIID Iid, ULONG, ULONG Flags, IMapiUnknown **Obj) override {
    Record("OpenProperty " + fC->Id + " " + Hex(Tag) + " " + Hex(Flags));
    if (HRESULT r = InjectedAt("OpenProperty"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    return OpenWriteStream(fC->Props, Tag, Iid, Obj);
  }
  HRESULT SaveChanges(ULONG Flags) override {
    Record("SaveChanges " + fC->Id + " " + Hex(Flags));
    if (HRESULT r = InjectedAt("SaveChanges"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    fC->Saved = true;
    // The keys exist only from the first save on; before that GetProps reports them as missing
    // unless the caller set them. Saving again puts the same values in place, so repeated saves do
    // no harm.
    Put(fC->Props, MakeProp(PR_ENTRYID, fC->Id, false));
    Put(fC->Props, MakeProp(kPrSearchKey, "sk-" + fC->Id, false));
    Put(fC->Props, MakeProp(kPrRecordKey, "rk-" + fC->Id, false));
    return S_OK;
  }
  HRESULT GetAttachmentTable(ULONG, IMAPITable **) override { return MAPI_E_NO_SUPPORT; }
  HRESULT OpenAttach(ULONG, TMapiIID, ULONG, IAttach **) override { return MAPI_E_NO_SUPPORT; }
  HRESULT CreateAttach(TMapiIID, ULONG Flags, ULONG *Num, IAttach **Attach) override {
    Record("CreateAttach " + fC->Id + " " + Hex(Flags));
    if (HRESULT r = InjectedAt("CreateAttach"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    // Attachments are only ever appended, so the number given out is a stable index: the first is
    // 0, and it matches the one in the recorded calls.
    fC->Attachments.push_back(std::make_unique<TCreatedAttach>());
    *Num = static_cast<ULONG>(fC->Attachments.size() - 1);
    *Attach = new TNewAttach(fC, fC->Attachments.size() - 1);
    return S_OK;
  }
  HRESULT GetRecipientTable(ULONG, IMAPITable **Table) override {
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    *Table = new TTable(fC->Recips, "RecipientTable");
    return S_OK;
  }
  HRESULT ModifyRecipients(ULONG Flags, const ADRLIST *Mods) override {
    Record("ModifyRecipients " + fC->Id + " " + Hex(Flags));
    if (HRESULT r = InjectedAt("ModifyRecipients"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    // Rows are added to those already there whatever the flags say; the flags are only recorded. A
    // null list adds nothing.
    for (ULONG i = 0; Mods && i < Mods->cRows; ++i) {
      TProps Row;
      for (ULONG k = 0; k < Mods->aRow[i].cValues; ++k) Row.push_back(FromValue(Mods->aRow[i].lpProps[k]));
      fC->Recips.push_back(std::move(Row));
    }
    return S_OK;
  }
  HRESULT SubmitMessage(ULONG Flags) override {
    Record("SubmitMessage " + fC->Id + " " + Hex(Flags));
    if (HRESULT r = InjectedAt("SubmitMessage"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    fC->Submitted = true;
    // A run of the program tells its test through this file.
    if (const char *F = std::getenv("PELLAM_MAPI_FAKE_SUBMITTED")) {
      // Find accepts the subject in either string width. The temporary stream is closed at the end
      // of the statement, so the line is in the file before the call returns and a waiting test
      // can read it.
      const TProp *Subject = Find(fC->Props, PR_SUBJECT_W, false);
      std::ofstream(F, std::ios::app) << "submitted " << fC->Id << " " << (Subject ? Subject->Bytes : "") << "\n";
    }
    const TProp *Del = Find(fC->Props, kPrDeleteAfterSubmit, false);
    const TProp *Sent = Find(fC->Props, PR_SENTMAIL_ENTRYID, false);
    // No copy is filed if the message is to be deleted after submission or names no Sent folder.
    // Both still count as a successful submission.
    if ((Del && Del->Num) || !Sent) return S_OK;
    for (auto &F : S().Folders)
      if (F.first == Sent->Bytes) {
        const std::string Copy = "sent-copy-" + std::to_string(fC->Number);
        TMessageDef D;
        D.Props = fC->Props;
        // The copy is a message of its own: new entry identifier and record key, but the search
        // key stays. Submitting a saved new-2 files sent-copy-2 with search key sk-new-2 and
        // record key rk-sent-2, so the program can find it by the search key.
        Put(D.Props, MakeProp(PR_ENTRYID, Copy, false));
        Put(D.Props, MakeProp(kPrRecordKey, "rk-sent-" + std::to_string(fC->Number), false));
        Put(D.Props, MakeProp(PR_MESSAGE_CLASS_A, "IPM.Note", false));
        D.Recips = fC->Recips;
        S().Messages[Copy] = std::move(D);
        // A contents table opened from now on shows the copy; one that is already open does not.
        F.second.Messages.push_back(Copy);
        Record("Filed " + Copy + " in " + F.first);
      }
    return S_OK;
  }

protected:
  bool Supports(TMapiIID I) override { return I == IID_IMessage || I == IID_IMAPIProp; }

private:
  TCreated *fC;
};

class TSendFolder : public TFolder {
public:
  // TFolder keeps its identifier private, so this class has its own. The base takes a copy first,
  // and only then is Id moved into fSendId.
  TSendFolder(std::string Id, TProps P) : TFolder(Id, std::move(P)), fSendId(std::move(Id)) {}
  HRESULT CreateMessage(TMapiIID, ULONG Flags, IMessage **Msg) override {
    Record("CreateMessage " + fSendId + " " + Hex(Flags));
    if (HRESULT r = InjectedAt("CreateMessage"); r) return r;
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    auto C = std::make_unique<TCreated>();
    // Deleted messages stay in the list, so numbers are not used twice until the next script is
    // loaded.
    C->Number = static_cast<int>(Sending().Created.size()) + 1;
    C->Id = "new-" + std::to_string(C->Number);
    *Msg = new TNewMessage(C.get());
    Sending().Created.push_back(std::move(C));
    return S_OK;
  }
  // Deletes messages made here; any other identifier goes the folder's way.
  HRESULT DeleteMessages(const SBinary *Ids, ULONG Count, ULONG Flags) override {
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    std::vector<TCreated *> Made;
    for (ULONG i = 0; i < Count; ++i) {
      const std::string Id(reinterpret_cast<const char *>(Ids[i].lpb), Ids[i].cb);
      for (auto &C : Sending().Created)
        if (C->Id == Id) Made.push_back(C.get());
    }
    // All or nothing: the call is handled here only if each identifier names a created message.
    // One foreign identifier, or an empty list, sends the whole call to the folder of the script,
    // where "failat" does not apply but "deletepartial" does.
    if (Made.size() != Count || !Count) return TFolder::DeleteMessages(Ids, Count, Flags);
    std::string Line = "DeleteMessages " + fSendId;
    for (TCreated *C : Made) Line += " " + C->Id;
    Record(Line);
    if (HRESULT r = InjectedAt("DeleteMessages"); r) return r;
    for (TCreated *C : Made) C->Deleted = true;
    return S_OK;
  }

private:
  std::string fSendId;
};

// A folder is an Outbox if some store names it in PR_IPM_OUTBOX_ENTRYID. It needs no "folder"
// statement; if there is one, its properties are used. An empty identifier is ruled out, because
// OpenById reads that as the IPM subtree.
IMapiUnknown *OpenSendingFolder(const std::string &Id) {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  bool Outbox = false;
  for (const TProps &St : S().Stores)
    if (const TProp *P = Find(St, PR_IPM_OUTBOX_ENTRYID, false); P && P->Bytes == Id && !Id.empty()) Outbox = true;
  if (!Outbox) return nullptr;
  TProps Props;
  for (const auto &F : S().Folders)
    if (F.first == Id) Props = F.second.Props;
  return new TSendFolder(Id, Props);
}

HRESULT FakeCreateOneOff(const char *Name, const char *AddrType, const char *Address, ULONG Flags, ULONG *Cb,
                         ENTRYID **E) {
  const std::string N = Name ? Name : "", T = AddrType ? AddrType : "", A = Address ? Address : "";
  Record("CreateOneOff " + N + "|" + T + "|" + A + " " + Hex(Flags));
  if (HRESULT r = InjectedAt("CreateOneOff"); r) return r;
  // A readable identifier, so a test can see in the recipient rows who was addressed: name "Ann"
  // and address "a@b" give "oneoff:Ann|a@b". The address type shows in the recorded call only.
  // There is no terminator; the length goes out through Cb.
  const std::string Entry = "oneoff:" + N + "|" + A;
  *E = Alloc<ENTRYID>(static_cast<ULONG>(Entry.size()), nullptr);
  std::memcpy(*E, Entry.data(), Entry.size());
  *Cb = static_cast<ULONG>(Entry.size());
  return S_OK;
}

// A value as one line of MapiFakeCreated: numbers in decimal, bytes with
// everything but printable ASCII as \xHH.
std::string DumpValue(const TProp &P) {
  const ULONG T = PropType(P.Tag);
  if (T == PT_LONG || T == PT_BOOLEAN) return std::to_string(P.Num);
  std::string R;
  // Taken as unsigned so that a byte such as 0xE9 prints as two digits and fits b; a signed value
  // would be widened to FFFFFFE9. The backslash is escaped as well, as \x5C, so that it cannot be
  // mistaken for the start of an escape.
  for (unsigned char c : P.Bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      R += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      R += b;
    }
  }
  return R;
}

// Walks the records in order of creation: a "message" line with its flags, its "prop" lines, a
// "recip" line before the "rprop" lines of each recipient, and an "attach" line before its "aprop"
// lines. A saved and submitted message begins with "message new-1 saved submitted".
std::string DumpCreated() {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  std::string R;
  for (const auto &C : Sending().Created) {
    R += "message " + C->Id + (C->Saved ? " saved" : "") + (C->Submitted ? " submitted" : "") +
         (C->Deleted ? " deleted" : "") + "\n";
    for (const TProp &P : C->Props) R += "prop " + Hex(P.Tag) + " " + DumpValue(P) + "\n";
    for (const TProps &Row : C->Recips) {
      R += "recip\n";
      for (const TProp &P : Row) R += "rprop " + Hex(P.Tag) + " " + DumpValue(P) + "\n";
    }
    for (const auto &A : C->Attachments) {
      R += std::string("attach") + (A->Saved ? " saved" : "") + "\n";
      for (const TProp &P : A->Props) R += "aprop " + Hex(P.Tag) + " " + DumpValue(P) + "\n";
    }
  }
  return R;
}

// ---- end of the sending block ----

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
      // Each row states whether its store is the default, with 0 when the script does not say, so
      // callers find the column in every row.
      p.push_back(MakeProp(PR_DEFAULT_STORE, D ? std::to_string(D->Num) : "0", false));
      // The identifier carries the store's index, counted from 0, and OpenMsgStore reads it back:
      // the second store of the script is STORE-1.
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
    // The table stays empty until CreateMsgService has been called, as in a fresh profile. The
    // caller takes the service's identifier from this row and passes it to ConfigureMsgService.
    if (S().ServiceCreated) {
      TProps p;
      p.push_back(MakeProp(PR_DISPLAY_NAME_A, "MSEMS", false));
      // Sixteen characters, the size of a MAPIUID, and printable ones, so that the identifier can
      // be read in the recorded ConfigureMsgService line.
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
    // Only 8-bit string properties enter the recorded line, as TAG=value; others are accepted
    // without a trace.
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
    // A new profile begins without a message service, so its service table is empty again.
    S().ServiceCreated = false;
    return S_OK;
  }
  HRESULT DeleteProfile(const char *Name, ULONG) override {
    Record(std::string("DeleteProfile ") + Name);
    std::lock_guard<std::recursive_mutex> g(S().Lock);
    auto &P = S().Profiles;
    for (auto it = P.begin(); it != P.end(); ++it)
      if (*it == Name) {
        // Erasing invalidates the iterator, so the function returns at once. Only the first
        // profile of that name goes.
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
  // An injected failure comes before the partial answer and does not use up one of the
  // "deletepartial" calls.
  if (HRESULT r = Injected("DeleteMessages"); r) return r;
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  // Deleting a single message is exempt, so a program that falls back to one message at a time
  // gets through. The code's top bit is clear, which makes it a success code: a caller testing
  // only for failure would miss that nothing was deleted.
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
  // Has to come before Record, because loading a script clears the recorded calls and would drop
  // this one.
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
  // Names must match exactly, including case. A null profile name matches none, so the logon
  // fails.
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
  // The failure is injected only at this entry point. The provider's own results use AllocBuffer
  // directly, so a script can make the program's allocations fail without breaking the answers it
  // gets.
  if (HRESULT r = Injected("MAPIAllocateBuffer"); r) return r;
  return AllocBuffer(Size, Buffer);
}
FAKE_EXPORT HRESULT MAPIAllocateMore(ULONG Size, void *Base, void **Buffer) { return AllocMore(Size, Base, Buffer); }
FAKE_EXPORT ULONG MAPIFreeBuffer(void *Buffer) { return FreeBuffer(Buffer); }
// The partial provider lacks the table helpers and the RTF wrapper.
#ifndef MAPI_FAKE_PARTIAL
FAKE_EXPORT HRESULT HrQueryAllRows(IMAPITable *Table, const SPropTagArray *Columns, SRestriction *, SSortOrderSet *,
                                   LONG, SRowSet **Rows) {
  // Reads from the table's current position to the end in one query. As that asks for more than
  // one row, a "batchlimit" cuts it short as well. The restriction and the sort order are not
  // applied.
  if (HRESULT r = Injected("HrQueryAllRows"); r) return r;
  if (Columns) Table->SetColumns(Columns, 0);
  return Table->QueryRows(0x7FFFFFFF, 0, Rows);
}
FAKE_EXPORT void FreeProws(SRowSet *Rows) {
  if (!Rows) return;
  // The rows go first, since the pointers to them are inside the set that is freed last.
  for (ULONG i = 0; i < Rows->cRows; ++i) FreeBuffer(Rows->aRow[i].lpProps);
  FreeBuffer(Rows);
}
// The stream holds the body in its uncompressed form already.
FAKE_EXPORT HRESULT WrapCompressedRTFStream(IStream *Compressed, ULONG, IStream **Uncompressed) {
  Record("WrapCompressedRTFStream");
  if (HRESULT r = Injected("WrapCompressedRTFStream"); r) return r;
  // The whole body is copied at once, until a read gives 0 bytes. The result does not depend on
  // the source stream afterwards, and the caller still has to release both.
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
// Lets a test check for leaks: compare the number before and after a piece of work. Blocks from
// MAPIAllocateMore are not counted, as they go with their base.
FAKE_EXPORT std::size_t MapiFakeLiveBuffers() {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  return S().Buffers.size();
}
// Opens a message without profile, session or store and without recording a call. An unknown
// identifier gives null; otherwise the caller owns one reference.
FAKE_EXPORT IMessage *MapiFakeOpenMessage(const char *Id) { return NewMessage(Id, 0); }
FAKE_EXPORT IAddrBook *MapiFakeOpenAddressBook() { return new TAddrBook; }
// A new message as the Outbox makes it (the sending block).
FAKE_EXPORT IMessage *MapiFakeNewMessage() {
  std::lock_guard<std::recursive_mutex> g(S().Lock);
  auto C = std::make_unique<TCreated>();
  C->Number = static_cast<int>(Sending().Created.size()) + 1;
  C->Id = "new-" + std::to_string(C->Number);
  IMessage *M = new TNewMessage(C.get());
  Sending().Created.push_back(std::move(C));
  return M;
}
// The messages made in the Outbox and what each was given (the sending block).
FAKE_EXPORT std::size_t MapiFakeCreated(char *Buf, std::size_t Size) {
  const std::string all = DumpCreated();
  if (Buf && Size) {
    const std::size_t n = std::min(Size - 1, all.size());
    std::memcpy(Buf, all.data(), n);
    Buf[n] = 0;
  }
  return all.size();
}
