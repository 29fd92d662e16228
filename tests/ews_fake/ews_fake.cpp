// A fake EWS bridge library for the tests. It exports the 44 entry points of
// connectors/ews/ews_bridge.h and answers them from a script file, named by
// EwsFakeLoadScript or, before the first call, by the environment variable
// PELLAM_EWS_FAKE_SCRIPT. Every call is recorded with its arguments (the
// password only as "match" or "mismatch": it is compared with the script's
// through a hash and never kept), and the recording is read back with
// EwsFakeCalls. RefreshFoldersContent calls back from two to four threads of
// its own per folder.
//
// Script lines, fields separated by tabs ("#" starts a comment line):
//   password <text>          the password ConnectAccount expects
//   endpoint <url>           the endpoint the library reports
//   displayname <text>
//   connect fail             ConnectAccount answers NULL
//   testconnect fail <text>  TestConnect fails with the error text
//   testerror <n>            TestConnect fails filling n bytes of the buffer
//   delegate <text>          the error delegate hears the text in TestConnect
//   schema fail <text>       LoadFoldersSchema fails
//   refresh fail <text>      RefreshFoldersContent fails
//   threads <n>              threads per folder (2 to 4)
//   block                    the refresh's threads call back until EwsFakeRelease
//   folder <Roots|Folders> <parent> <key> <name> <counters> <type> <change key>
//   mail <folder key> <item id> <name>
//   body <item id> <property> <line>...
//   attachment <attachment key> <base64 text>
//   stats <folder key> <count>
//   record <file>            every call is appended to the file as well
//   refuse <call> <key> <text>  the call (SendMail by subject, the
//                            UpdateMessage... calls and DeleteMail by item
//                            id, the folder calls by folder key, CreateFolder
//                            by name) answers failure with the error text,
//                            which may be empty
//
// Item delivery (the order of the records, the kinds of items):
//   mail <folder key> <item id> <name> [<object type>]
//                            a mail (object type 4 a contact, 3 a task item)
//   deletemail <folder key> <item id> <name>
//                            a mail record telling that the server deleted
//                            the item, sent after the folders' mails
//   order mailfirst          a mail's record comes before its body records
//                            (by default its body records come first)
//   order attachmentslast    attachment contents come after the folders'
//                            mails (by default before them)
//   nullmail <item id>       the item's body records and then a mail record
//                            cut short after its operation, sent after the
//                            folders' mails
//   folder ... <change key> Delete   a folder record that deletes the folder
//   "\t" in a body line stands for a TAB
//   Each question whether an item is wanted is recorded as "isload <id>=<answer>".
//   A folder whose start time (GetFolderRawtimeStart) lies in the future
//   (a folder the program hides) gets none of its mails.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "connectors/ews/ews_bridge.h"

#define EWS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct TFolder {
  std::string Kind, Parent, Key, Name, Counters, Type, ChangeKey, Operation = "Add";
};
struct TMail {
  std::string Folder, Id, Name, ObjectType = "0", Operation = "Add";
};
struct TBody {
  std::string Item, Property;
  std::vector<std::string> Lines;
};
struct TAttachment {
  std::string Key, Base64;
};
struct TStats {
  std::string Folder;
  int Count = 0;
};

struct TScript {
  std::uint64_t PasswordHash = 0;
  bool HasPassword = false;
  std::string Endpoint = "https://fake.invalid/EWS/Exchange.asmx";
  std::string DisplayName = "Fake User";
  bool ConnectFail = false;
  bool TestFail = false;
  std::string TestError;
  int TestErrorLength = 0;
  std::string Delegate;
  bool SchemaFail = false, RefreshFail = false;
  std::string SchemaError, RefreshError;
  int Threads = 2;
  bool Block = false;
  std::vector<TFolder> Folders;
  std::vector<TMail> Mails;
  std::vector<TBody> Bodies;
  std::vector<TAttachment> Attachments;
  std::vector<TStats> Stats;
  std::string RecordFile;
  // Refused calls: "call\tkey" -> error text.
  std::vector<std::pair<std::string, std::string>> Refusals;
  // ---- item delivery
  bool MailFirst = false, AttachmentsLast = false;
  std::vector<std::string> NullMails;
  std::vector<TMail> DeletedMails;
  // The body records of each item, in script order (indexes into Bodies).
  std::map<std::string, std::vector<std::size_t>> BodiesOf;
};

struct THandle {
  TEwsInterface1 *Callbacks = nullptr;
  TEwsTreatErrorProc Delegate = nullptr;
  void *DelegateContext = nullptr;
  bool Open = true;
  bool PasswordMatch = true;
};

struct TState {
  std::mutex Lock;
  std::condition_variable Released;
  bool ReleasedFlag = false;
  bool Loaded = false;
  TScript Script;
  std::vector<std::string> Calls;
  std::vector<std::unique_ptr<THandle>> Handles;
  std::set<const void *> Resources;
  std::string CallsText;
  std::atomic<int> Callbacks{0};
};
TState &State() {
  static TState S;
  return S;
}

std::uint64_t Hash(const char16_t *S) {
  std::uint64_t H = 1469598103934665603ull;
  for (; S && *S; ++S) {
    H ^= static_cast<std::uint64_t>(*S);
    H *= 1099511628211ull;
  }
  return H;
}

std::u16string Widen(const std::string &S) {
  std::u16string R;
  for (std::size_t I = 0; I < S.size();) {
    const auto C = static_cast<unsigned char>(S[I]);
    if (C < 0x80) {
      R += static_cast<char16_t>(C);
      ++I;
    } else if ((C & 0xE0) == 0xC0 && I + 1 < S.size()) {
      R += static_cast<char16_t>(((C & 0x1F) << 6) | (static_cast<unsigned char>(S[I + 1]) & 0x3F));
      I += 2;
    } else if ((C & 0xF0) == 0xE0 && I + 2 < S.size()) {
      R += static_cast<char16_t>(((C & 0x0F) << 12) | ((static_cast<unsigned char>(S[I + 1]) & 0x3F) << 6) |
                                 (static_cast<unsigned char>(S[I + 2]) & 0x3F));
      I += 3;
    } else {
      R += u'?';
      ++I;
    }
  }
  return R;
}

std::string Narrow(const char16_t *S) {
  std::string R;
  for (; S && *S; ++S) {
    const char16_t C = *S;
    if (C < 0x80) {
      R += static_cast<char>(C);
    } else if (C < 0x800) {
      R += static_cast<char>(0xC0 | (C >> 6));
      R += static_cast<char>(0x80 | (C & 0x3F));
    } else {
      R += static_cast<char>(0xE0 | (C >> 12));
      R += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      R += static_cast<char>(0x80 | (C & 0x3F));
    }
  }
  return R;
}

std::vector<std::string> Split(const std::string &Line) {
  std::vector<std::string> R;
  std::string Field;
  std::istringstream In(Line);
  while (std::getline(In, Field, '\t')) R.push_back(Field);
  return R;
}

bool ReadScript(const char *Path, TScript &S) {
  std::ifstream In(Path);
  if (!In) return false;
  std::string Line;
  while (std::getline(In, Line)) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.empty() || Line[0] == '#') continue;
    const std::vector<std::string> F = Split(Line);
    auto at = [&F](std::size_t I) { return I < F.size() ? F[I] : std::string(); };
    const std::string &Word = F[0];
    if (Word == "password") {
      S.PasswordHash = Hash(Widen(at(1)).c_str());
      S.HasPassword = true;
    } else if (Word == "endpoint") {
      S.Endpoint = at(1);
    } else if (Word == "displayname") {
      S.DisplayName = at(1);
    } else if (Word == "connect") {
      S.ConnectFail = at(1) == "fail";
    } else if (Word == "testconnect") {
      S.TestFail = at(1) == "fail";
      S.TestError = at(2);
    } else if (Word == "testerror") {
      S.TestFail = true;
      S.TestErrorLength = std::atoi(at(1).c_str());
    } else if (Word == "delegate") {
      S.Delegate = at(1);
    } else if (Word == "schema") {
      S.SchemaFail = at(1) == "fail";
      S.SchemaError = at(2);
    } else if (Word == "refresh") {
      S.RefreshFail = at(1) == "fail";
      S.RefreshError = at(2);
    } else if (Word == "threads") {
      S.Threads = std::atoi(at(1).c_str());
      if (S.Threads < 2) S.Threads = 2;
      if (S.Threads > 4) S.Threads = 4;
    } else if (Word == "block") {
      S.Block = true;
    } else if (Word == "folder") {
      S.Folders.push_back({at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8).empty() ? "Add" : at(8)});
    } else if (Word == "mail") {
      S.Mails.push_back({at(1), at(2), at(3), at(4).empty() ? "0" : at(4)});
    } else if (Word == "deletemail") {
      S.DeletedMails.push_back({at(1), at(2), at(3), "0", "Delete"});
    } else if (Word == "order") {
      if (at(1) == "mailfirst") S.MailFirst = true;
      if (at(1) == "attachmentslast") S.AttachmentsLast = true;
    } else if (Word == "nullmail") {
      S.NullMails.push_back(at(1));
    } else if (Word == "body") {
      TBody B{at(1), at(2), {}};
      // "\\t" in a field stands for a TAB inside the line.
      for (std::size_t I = 3; I < F.size(); ++I) {
        std::string L = F[I];
        for (std::size_t P; (P = L.find("\\t")) != std::string::npos;) L.replace(P, 2, "\t");
        B.Lines.push_back(L);
      }
      S.BodiesOf[B.Item].push_back(S.Bodies.size());
      S.Bodies.push_back(B);
    } else if (Word == "attachment") {
      S.Attachments.push_back({at(1), at(2)});
    } else if (Word == "record") {
      S.RecordFile = at(1);
    } else if (Word == "refuse") {
      S.Refusals.push_back({at(1) + "\t" + at(2), at(3)});
    } else if (Word == "stats") {
      S.Stats.push_back({at(1), std::atoi(at(2).c_str())});
    }
  }
  return true;
}

void EnsureScript() {
  TState &St = State();
  std::lock_guard<std::mutex> G(St.Lock);
  if (St.Loaded) return;
  St.Loaded = true;
  if (const char *P = std::getenv("PELLAM_EWS_FAKE_SCRIPT")) ReadScript(P, St.Script);
}

TScript Script() {
  EnsureScript();
  TState &St = State();
  std::lock_guard<std::mutex> G(St.Lock);
  return St.Script;
}

void Record(const std::string &Call) {
  TState &St = State();
  std::lock_guard<std::mutex> G(St.Lock);
  St.Calls.push_back(Call);
  if (!St.Script.RecordFile.empty()) std::ofstream(St.Script.RecordFile, std::ios::app) << Call << "\n";
}

void WriteError(char *Buffer, const std::string &Text) {
  if (!Buffer) return;
  const std::size_t N = Text.size() < EWS_ERROR_BUFFER_SIZE ? Text.size() : EWS_ERROR_BUFFER_SIZE;
  std::memcpy(Buffer, Text.data(), N);
  if (N < EWS_ERROR_BUFFER_SIZE) Buffer[N] = 0;
}

THandle *Live(void *H) {
  TState &St = State();
  std::lock_guard<std::mutex> G(St.Lock);
  for (auto &P : St.Handles)
    if (P.get() == H && P->Open) return P.get();
  return nullptr;
}

std::u16string Lines(const std::vector<std::string> &L) {
  std::u16string R;
  for (const std::string &S : L) R += Widen(S) + u"\r\n";
  return R;
}

std::u16string FolderRecord(const TFolder &F) {
  return Lines({"fake-account", F.Kind, F.Parent, F.Key, F.Operation, F.Name, F.Counters, "0", F.Type, F.ChangeKey});
}

std::u16string MailRecord(const TMail &M) {
  return Lines({"fake-account", "Mails", M.Folder, M.Id, M.Operation, M.Name, "", "0", M.ObjectType, "ck-" + M.Id});
}

const char16_t *Copy(const std::string &S) {
  const std::u16string W = Widen(S);
  auto *R = new char16_t[W.size() + 1];
  std::memcpy(R, W.c_str(), (W.size() + 1) * sizeof(char16_t));
  TState &St = State();
  std::lock_guard<std::mutex> G(St.Lock);
  St.Resources.insert(R);
  return R;
}

std::string FolderName(const TScript &S, const std::string &Key) {
  for (const TFolder &F : S.Folders)
    if (F.Key == Key) return F.Name;
  return Key;
}

// One of the refresh's threads for a folder: asks from when to load, then
// hands over its share of the folder's mails with their bodies and
// attachments, and reports that it finished.
void FolderThread(const TScript &S, TEwsInterface1 *C, const std::string &Key, int Index, std::int64_t Thread) {
  TState &St = State();
  const std::int64_t Since = C->getFolderRawtimeStart(nullptr, Key.c_str(), C->context);
  Record("rawtime " + Key + "=" + std::to_string(Since));
  ++St.Callbacks;
  int Share = 0;
  // A start time in the future: the program wants nothing of the folder.
  const bool Hidden = Since > static_cast<std::int64_t>(std::time(nullptr));
  for (const TMail &M : S.Mails) {
    if (M.Folder != Key || Share++ % S.Threads != Index || Hidden) continue;
    const std::int32_t Load = C->isLoadElement(nullptr, Key.c_str(), M.Id.c_str(), C->context);
    Record("isload " + M.Id + "=" + std::to_string(Load));
    ++St.Callbacks;
    if (!Load) continue;
    if (S.MailFirst) C->serializeExchangeMail(MailRecord(M).c_str(), nullptr, C->context);
    auto Own = S.BodiesOf.find(M.Id);
    for (std::size_t BI : Own == S.BodiesOf.end() ? std::vector<std::size_t>() : Own->second) {
      const TBody &B = S.Bodies[BI];
      std::vector<std::string> L = {"fake-account", "Body", B.Item, B.Property, "Add"};
      L.insert(L.end(), B.Lines.begin(), B.Lines.end());
      C->serializeExchangeMailBody(Lines(L).c_str(), nullptr, C->context);
    }
    if (!S.MailFirst) C->serializeExchangeMail(MailRecord(M).c_str(), nullptr, C->context);
    St.Callbacks += 2;
  }
  // A blocked refresh goes on calling back until the test releases it.
  while (S.Block) {
    {
      std::unique_lock<std::mutex> G(St.Lock);
      if (St.Released.wait_for(G, std::chrono::milliseconds(1), [&] { return St.ReleasedFlag; })) break;
    }
    C->isLoadElement(nullptr, Key.c_str(), "blocked-item", C->context);
    C->getFolderRawtimeStart(nullptr, Key.c_str(), C->context);
    C->serializeExchangeMail(MailRecord({Key, "blocked-item", "Blocked"}).c_str(), nullptr, C->context);
    ++St.Callbacks;
  }
  const std::u16string Done = Lines({FolderName(S, Key), std::to_string(Thread), "", "0"});
  C->serializeExchangeStatistics(nullptr, "finishedThreadFolder", Key.c_str(), Done.c_str(), C->context);
}

// The attachment contents of the script, each under its attachment key.
void SendAttachments(const TScript &S, TEwsInterface1 *C) {
  for (const TAttachment &A : S.Attachments)
    C->serializeExchangeMailAttachments(Lines({"fake-account", "Attachment", A.Key, "body", "Add", A.Base64}).c_str(),
                                        nullptr, C->context);
}

}  // namespace

// ---- control of the tests

EWS_EXPORT int EwsFakeLoadScript(const char *Path) {
  TScript S;
  if (Path && !ReadScript(Path, S)) return 0;
  TState &St = State();
  std::lock_guard<std::mutex> G(St.Lock);
  St.Script = S;
  St.Loaded = true;
  St.Calls.clear();
  St.ReleasedFlag = false;
  St.Callbacks = 0;
  return 1;
}

EWS_EXPORT const char *EwsFakeCalls() {
  TState &St = State();
  std::lock_guard<std::mutex> G(St.Lock);
  St.CallsText.clear();
  for (const std::string &C : St.Calls) St.CallsText += C + "\n";
  return St.CallsText.c_str();
}

EWS_EXPORT void EwsFakeRelease() {
  TState &St = State();
  std::lock_guard<std::mutex> G(St.Lock);
  St.ReleasedFlag = true;
  St.Released.notify_all();
}

EWS_EXPORT int EwsFakeCallbacks() { return State().Callbacks.load(); }

// ---- the bridge

EWS_EXPORT const char *GetEwsVersion(void) {
  EnsureScript();
  Record("GetEwsVersion");
#if defined(EWS_FAKE_VERSION_CHAR)
  return "EWS bridge 1.1 for Pellam 0";
#elif defined(EWS_FAKE_VERSION_CASE)
  return "EWS Bridge 1.0 for Pellam 0";
#else
  return EWS_BRIDGE_VERSION;
#endif
}

EWS_EXPORT void *ConnectAccount(const char16_t *Endpoint, const char16_t *UserId, const char16_t *Password,
                                int32_t Flags, int32_t Reserved) {
  const TScript S = Script();
  const bool Match = !S.HasPassword || Hash(Password) == S.PasswordHash;
  Record("ConnectAccount endpoint=" + Narrow(Endpoint) + " user=" + Narrow(UserId) +
         " password=" + (Match ? "match" : "mismatch") + " flags=" + std::to_string(Flags) +
         " reserved=" + std::to_string(Reserved));
  if (S.ConnectFail) return nullptr;
  TState &St = State();
  std::lock_guard<std::mutex> G(St.Lock);
  St.Handles.push_back(std::make_unique<THandle>());
  St.Handles.back()->PasswordMatch = Match;
  return St.Handles.back().get();
}

EWS_EXPORT int32_t DisconnectAccount(void *H) {
  Record(std::string("DisconnectAccount") + (Live(H) ? "" : " unknown-handle"));
  TState &St = State();
  std::lock_guard<std::mutex> G(St.Lock);
  for (auto &P : St.Handles)
    if (P.get() == H) P->Open = false;
  return 0;
}

EWS_EXPORT uint8_t TestConnect(void *H, char *Error) {
  const TScript S = Script();
  THandle *L = Live(H);
  Record(std::string("TestConnect") + (L ? "" : " unknown-handle"));
  if (L && L->Delegate && !S.Delegate.empty()) L->Delegate(nullptr, nullptr, S.Delegate.c_str(), L->DelegateContext);
  if (S.TestErrorLength > 0) {
    WriteError(Error, std::string(static_cast<std::size_t>(S.TestErrorLength), 'e'));
    return 0;
  }
  if (S.TestFail) {
    WriteError(Error, S.TestError);
    return 0;
  }
  // A password the script does not expect fails the logon.
  if (L && !L->PasswordMatch) {
    WriteError(Error, "The request failed with HTTP status 401: Unauthorized.");
    return 0;
  }
  return L ? 1 : 0;
}

EWS_EXPORT int32_t LoadFoldersSchema(void *H, int32_t Mode, char *Error) {
  const TScript S = Script();
  THandle *L = Live(H);
  Record("LoadFoldersSchema mode=" + std::to_string(Mode) + (L ? "" : " unknown-handle"));
  if (S.SchemaFail) {
    WriteError(Error, S.SchemaError);
    return 0;
  }
  if (!L || !L->Callbacks) return 0;
  TEwsInterface1 *C = L->Callbacks;
  for (const TFolder &F : S.Folders) {
    C->serializeExchangeFolder(FolderRecord(F).c_str(), nullptr, C->context);
    ++State().Callbacks;
  }
  return 1;
}

EWS_EXPORT void *RefreshFoldersContent(void *H, int64_t Start, int32_t O1, int32_t O2, int32_t O3, int32_t O4,
                                       int32_t O5, int32_t O6, char *Error) {
  const TScript S = Script();
  THandle *L = Live(H);
  Record("RefreshFoldersContent start=" + std::to_string(Start) + " options=" + std::to_string(O1) + "," +
         std::to_string(O2) + "," + std::to_string(O3) + "," + std::to_string(O4) + "," + std::to_string(O5) + "," +
         std::to_string(O6) + (L ? "" : " unknown-handle"));
  if (S.RefreshFail) {
    WriteError(Error, S.RefreshError);
    return nullptr;
  }
  if (!L || !L->Callbacks) return nullptr;
  TEwsInterface1 *C = L->Callbacks;
  if (!S.AttachmentsLast) SendAttachments(S, C);
  std::vector<TStats> Stats = S.Stats;
  if (Stats.empty() && S.Block) Stats.push_back({"blocked-folder", 0});
  std::int64_t NextThread = 1000;
  for (const TStats &St : Stats) {
    std::vector<std::string> Items = {FolderName(S, St.Folder), std::to_string(St.Count), std::to_string(S.Threads)};
    for (int I = 0; I < S.Threads; ++I) Items.push_back(std::to_string(NextThread + I));
    C->serializeExchangeStatistics(nullptr, "items", St.Folder.c_str(), Lines(Items).c_str(), C->context);
    std::vector<std::thread> Threads;
    for (int I = 0; I < S.Threads; ++I)
      Threads.emplace_back(FolderThread, std::cref(S), C, St.Folder, I, NextThread + I);
    for (std::thread &T : Threads) T.join();
    NextThread += S.Threads;
  }
  if (S.AttachmentsLast) SendAttachments(S, C);
  for (const TMail &M : S.DeletedMails) C->serializeExchangeMail(MailRecord(M).c_str(), nullptr, C->context);
  for (const std::string &Id : S.NullMails) {
    for (const TBody &B : S.Bodies) {
      if (B.Item != Id) continue;
      std::vector<std::string> L = {"fake-account", "Body", B.Item, B.Property, "Add"};
      L.insert(L.end(), B.Lines.begin(), B.Lines.end());
      C->serializeExchangeMailBody(Lines(L).c_str(), nullptr, C->context);
    }
    C->serializeExchangeMail(Lines({"fake-account", "Mails", "", Id, "Add"}).c_str(), nullptr, C->context);
  }
  return reinterpret_cast<void *>(static_cast<std::uintptr_t>(1));
}

EWS_EXPORT void LoadTopFolder(void) { Record("LoadTopFolder"); }
EWS_EXPORT void LoadFolders(void) { Record("LoadFolders"); }
EWS_EXPORT void LoadFolder(void) { Record("LoadFolder"); }
EWS_EXPORT void RegisterResourceWithAccount(void) { Record("RegisterResourceWithAccount"); }

EWS_EXPORT int32_t UnregisterResourceWithAccount(void *, const void *Resource) {
  TState &St = State();
  bool Known;
  {
    std::lock_guard<std::mutex> G(St.Lock);
    Known = St.Resources.erase(Resource) == 1;
  }
  if (Known) delete[] static_cast<const char16_t *>(Resource);
  Record(std::string("UnregisterResourceWithAccount") + (Known ? "" : " unknown-resource"));
  return 0;
}

EWS_EXPORT int32_t AddTreatErrorDelegate(void *H, TEwsTreatErrorProc Delegate, void *Context) {
  THandle *L = Live(H);
  Record(std::string("AddTreatErrorDelegate") + (L ? "" : " unknown-handle"));
  if (L) {
    L->Delegate = Delegate;
    L->DelegateContext = Context;
  }
  return 0;
}

EWS_EXPORT void RemoveTreatErrorDelegate(void) { Record("RemoveTreatErrorDelegate"); }

EWS_EXPORT const char16_t *GetUserDisplayNameCopy(void *) {
  Record("GetUserDisplayNameCopy");
  return Copy(Script().DisplayName);
}

EWS_EXPORT void GetUserIdCopy(void) { Record("GetUserIdCopy"); }

EWS_EXPORT const char16_t *GetEndPointCopy(void *) {
  Record("GetEndPointCopy");
  return Copy(Script().Endpoint);
}

EWS_EXPORT void GetSiteCopy(void) { Record("GetSiteCopy"); }

EWS_EXPORT const char *GetDebugDiscoverCopy(void *) {
  Record("GetDebugDiscoverCopy");
  return "discovered by the fake";
}

EWS_EXPORT void GetPointer(void) { Record("GetPointer"); }
EWS_EXPORT void GetBase64Copy(void) { Record("GetBase64Copy"); }

EWS_EXPORT int32_t SetSerializerInfo1(void *H, TEwsInterface1 *Callbacks, void *Scratch) {
  THandle *L = Live(H);
  Record("SetSerializerInfo1 base64=" + std::to_string(Callbacks->retrieveAttachmentsAsBase64) +
         " asap=" + std::to_string(Callbacks->returnAsap) + " bydate=" + std::to_string(Callbacks->sortItemsByDate) +
         " ascending=" + std::to_string(Callbacks->sortAscending) +
         " vcf=" + std::to_string(Callbacks->exportVcfAsContactAttachment) +
         " reserved=" + std::to_string(Callbacks->reserved) + (Scratch ? "" : " no-scratch") +
         (L ? "" : " unknown-handle"));
  if (L) L->Callbacks = Callbacks;
  return 0;
}

EWS_EXPORT void Serialize1(void) { Record("Serialize1"); }
EWS_EXPORT void Serialize2(void) { Record("Serialize2"); }
EWS_EXPORT void ExportContacts(void) { Record("ExportContacts"); }

EWS_EXPORT void CopyFolder(void) { Record("CopyFolder"); }

// ---- Sending and the message updates: recorded, answered as scripted.
namespace {

// Line ends in a recorded text are written as \r and \n.
std::string OneLine(const std::string &S) {
  std::string R;
  for (char C : S) {
    if (C == '\r') R += "\\r";
    else if (C == '\n') R += "\\n";
    else R += C;
  }
  return R;
}

// False (the error text in Error) when the script refuses the call for Key.
bool Answer(const std::string &Call, const std::string &Key, char *Error) {
  for (const auto &[What, Text] : Script().Refusals)
    if (What == Call + "\t" + Key) {
      WriteError(Error, Text);
      return false;
    }
  return true;
}

uint8_t Update(const std::string &Call, const char *Id, const char *ChangeKey, const std::string &Value, char *Error) {
  const std::string Key = Id ? Id : "";
  Record(Call + " id=" + Key + " ck=" + std::string(ChangeKey ? ChangeKey : "") + " value=" + Value);
  return Answer(Call, Key, Error) ? 1 : 0;
}

}  // namespace

// Folders: recorded, answered as scripted (refuse by the folder's key, or by
// the new folder's name for CreateFolder); a rename answers the key with "#2"
// after it.
// A folder made delivers its record (key "new-" and the name) before the call returns.
EWS_EXPORT void *CreateFolder(void *H, const char *Parent, const char16_t *Name, char *Error) {
  const std::string N = Narrow(Name), P = Parent ? Parent : "";
  Record("CreateFolder parent=" + P + " name=" + N);
  if (!Answer("CreateFolder", N, Error)) return nullptr;
  if (THandle *L = Live(H); L && L->Callbacks) {
    const TFolder F{P.empty() ? "Roots" : "Folders", P, "new-" + N, N, "0", "1", "ck-new"};
    L->Callbacks->serializeExchangeFolder(FolderRecord(F).c_str(), nullptr, L->Callbacks->context);
    ++State().Callbacks;
  }
  return const_cast<char16_t *>(Copy("created " + N));
}

EWS_EXPORT const char *UpdateFolder(void *, const char *Key, const char *ChangeKey, const char16_t *Name,
                                    char *Error) {
  static thread_local std::string Renamed;
  const std::string K = Key ? Key : "";
  Record("UpdateFolder key=" + K + " ck=" + std::string(ChangeKey ? ChangeKey : "") + " name=" + Narrow(Name));
  if (!Answer("UpdateFolder", K, Error)) return nullptr;
  Renamed = K + "#2";
  return Renamed.c_str();
}

EWS_EXPORT uint8_t DeleteFolder(void *, const char *Key, int32_t Mode, char *Error) {
  const std::string K = Key ? Key : "";
  Record("DeleteFolder key=" + K + " mode=" + std::to_string(Mode));
  return Answer("DeleteFolder", K, Error) ? 1 : 0;
}

EWS_EXPORT uint8_t MoveFolder(void *, const char *Key, const char *Parent, char *Error) {
  const std::string K = Key ? Key : "";
  Record("MoveFolder key=" + K + " parent=" + std::string(Parent ? Parent : ""));
  return Answer("MoveFolder", K, Error) ? 1 : 0;
}

EWS_EXPORT void *SendMail(void *, const char16_t *To, const char16_t *Cc, const char16_t *Bcc,
                          const char16_t *Subject, const char16_t *Body, uint8_t Plain, int32_t R1, int32_t R2,
                          TAttachmentInfo *Attachments, char *Error) {
  const std::string S = Narrow(Subject);
  Record("SendMail to=" + Narrow(To) + " cc=" + Narrow(Cc) + " bcc=" + Narrow(Bcc) + " subject=" + S +
         " plain=" + std::to_string(Plain) + " reserved=" + std::to_string(R1) + "," + std::to_string(R2) +
         " body=" + OneLine(Narrow(Body)));
  for (const TAttachmentInfo *A = Attachments; A; A = A->next)
    Record("SendMail attachment name=" + Narrow(A->name) + " type=" + std::string(A->tip ? A->tip : "") +
           " cid=" + (A->contentId ? std::string(A->contentId) : std::string("(none)")) +
           " data=" + OneLine(std::string(static_cast<const char *>(A->ptr ? A->ptr : ""), A->size)));
  if (!Answer("SendMail", S, Error)) return nullptr;
  return const_cast<char16_t *>(Copy("sent " + S));
}

EWS_EXPORT void ReplyMail(void) { Record("ReplyMail"); }
EWS_EXPORT void ForwardMail(void) { Record("ForwardMail"); }
EWS_EXPORT void ReplyAllMail(void) { Record("ReplyAllMail"); }

EWS_EXPORT uint8_t UpdateMessageImportance(void *, const char *Id, const char *ChangeKey, int32_t V, char *Error) {
  return Update("UpdateMessageImportance", Id, ChangeKey, std::to_string(V), Error);
}
EWS_EXPORT uint8_t UpdateMessageSensitivity(void *, const char *Id, const char *ChangeKey, int32_t V, char *Error) {
  return Update("UpdateMessageSensitivity", Id, ChangeKey, std::to_string(V), Error);
}
EWS_EXPORT uint8_t UpdateMessageSetRead(void *, const char *Id, const char *ChangeKey, int32_t V, char *Error) {
  return Update("UpdateMessageSetRead", Id, ChangeKey, std::to_string(V), Error);
}
EWS_EXPORT void UpdateMessageSetDraft(void) { Record("UpdateMessageSetDraft"); }
EWS_EXPORT uint8_t UpdateMessageSetFlag(void *, const char *Id, const char *ChangeKey, const char *Status,
                                        char *Error) {
  return Update("UpdateMessageSetFlag", Id, ChangeKey, Status ? Status : "", Error);
}
EWS_EXPORT void UpdateMessageIsReadReceiptRequested(void) { Record("UpdateMessageIsReadReceiptRequested"); }
EWS_EXPORT void UpdateMessageIsDeliveryReceiptRequested(void) { Record("UpdateMessageIsDeliveryReceiptRequested"); }
EWS_EXPORT uint8_t DeleteMail(void *, const char *Id, int32_t Mode, char *Error) {
  return Update("DeleteMail", Id, "", std::to_string(Mode), Error);
}
EWS_EXPORT void MoveMail(void) { Record("MoveMail"); }
#ifndef EWS_FAKE_NO_COPYMAIL
EWS_EXPORT void CopyMail(void) { Record("CopyMail"); }
#endif

EWS_EXPORT void Shutdown(void) {
  Record("Shutdown");
  TState &St = State();
  std::lock_guard<std::mutex> G(St.Lock);
  for (const void *R : St.Resources) delete[] static_cast<const char16_t *>(R);
  St.Resources.clear();
}
