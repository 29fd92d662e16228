#include "filters/engine/msg_source_ops.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "filters/engine/external_procs.h"
#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_services.h"
#include "model/after_store.h"
#include "model/attachments.h"
#include "model/batch_attach_writer.h"
#include "foundation/date_time.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "model/folder_store.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mail_services.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/process.h"
#include "platform/utf.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

// Writes all of Data to the descriptor; false on any failure.
bool WriteAll(int Fd, std::string_view Data) {
  while (!Data.empty()) {
    const ssize_t n = ::write(Fd, Data.data(), Data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    Data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string StreamText(TStream *S) {
  std::string r;
  if (!S) return r;
  S->Seek(0, soBeginning);
  const std::int64_t size = S->GetSize();
  if (size <= 0) return r;
  r.resize(static_cast<std::size_t>(size));
  r.resize(static_cast<std::size_t>(S->Read(r.data(), size)));
  S->Seek(0, soBeginning);
  return r;
}

// A new file of mode 0600 in the private temporary folder; -1 when none can be made.
int MakePrivateTemp(std::string &Path) {
  const std::string dir = GetPrivateTempDir();
  if (dir.empty()) return -1;
  std::string templ = dir + "flt-XXXXXX";
  const int fd = ::mkstemp(templ.data());
  if (fd >= 0) Path = templ;
  return fd;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

std::string UrlDecode(const std::string &S) {
  std::string r;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '+') r += ' ';
    else if (S[i] == '%' && i + 2 < S.size() && HexDigit(static_cast<unsigned char>(S[i + 1])) >= 0 &&
             HexDigit(static_cast<unsigned char>(S[i + 2])) >= 0) {
      r += static_cast<char>(HexDigit(static_cast<unsigned char>(S[i + 1])) * 16 +
                             HexDigit(static_cast<unsigned char>(S[i + 2])));
      i += 2;
    } else r += S[i];
  }
  return r;
}

}  // namespace

std::u16string CleanPathComponent(const std::u16string &Name) {
  std::u16string r;
  for (char16_t c : Name) {
    const bool bad = c < 0x20 || c == 0x7F || c == u'/' || c == u'\\';
    r += bad ? u'_' : c;
  }
  if (r == u"." || r == u"..") r.assign(1, u'_');
  return r;
}

std::vector<std::u16string> SplitCommandLine(const std::u16string &CmdLine) {
  std::vector<std::u16string> args;
  std::u16string cur;
  bool inQuote = false, any = false;
  for (char16_t c : CmdLine) {
    if (c == u'"') {
      inQuote = !inQuote;
      any = true;
    } else if ((c == u' ' || c == u'\t') && !inQuote) {
      if (any) args.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) args.push_back(cur);
  return args;
}

bool ExportHeldMessage(TFltMsgContentHolder &Holder, const std::u16string &OrigFNameW,
                       TMsgFilterExportOptions Options, const std::u16string &ATemplateW) {
  std::u16string nameW = TrimW(OrigFNameW);
  if (nameW.empty()) return false;
  auto Has = [&](TMsgFilterExportOption O) { return (Options & OptBit(O)) != 0; };
  fs::path name(Utf16ToUtf8(nameW));
  if (Has(feoIncrementExist)) {
    const std::string full = name.string();
    const std::size_t slash = full.rfind('/');
    const std::size_t dot = full.rfind('.');
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasDot ? full.substr(0, dot) : full;
    const std::string ext = hasDot ? full.substr(dot) : ".";
    for (int n = 1; fs::exists(name) && n <= 9999; ++n) {
      char counter[16];
      std::snprintf(counter, sizeof counter, "%.4d", n);
      name = stem + counter + ext;
    }
  }
  std::error_code ec;
  if (name.has_parent_path()) fs::create_directories(name.parent_path(), ec);
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  ::fstat(fd, &st);
  bool empty = st.st_size == 0;
  if (!empty && (Has(feoFmtRFC822) || Has(feoOverwriteExist))) {
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return false;
    }
    empty = true;
  }
  ::lseek(fd, 0, SEEK_END);
  bool ok = true;
  TMsgContent *C = Holder.Content();
  if (Has(feoFmtRFC822)) {
    ok = WriteAll(fd, StreamText(Holder.GetMessageStream()));
  } else if (Has(feoFmtUnix)) {
    std::u16string senderW = C ? C->GetStdFieldW(74) : std::u16string();
    if (senderW.empty() && C) senderW = C->GetStdFieldW(78);
    std::string sender;
    EncodeIDNAddress(TrimW(senderW), true, sender);
    if (sender.empty()) sender = "???@???";
    const TDateTime when = C ? C->GetFloat(3048) : 0;
    std::string out;
    if (!empty) out += "\n";
    out += "From " + sender + "  " + DateTimeToCtimeStr(when) + "\n";
    const std::string raw = StreamText(Holder.GetMessageStream());
    std::size_t p = 0;
    while (p < raw.size()) {
      std::size_t e = raw.find('\n', p);
      std::string line = raw.substr(p, e == std::string::npos ? std::string::npos : e - p);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("From ", 0) == 0) out += ">";
      out += line + "\n";
      if (e == std::string::npos) break;
      p = e + 1;
    }
    ok = WriteAll(fd, out);
  } else if (Has(feoFmtRFC1866)) {
    const std::string text = C ? Utf16ToUtf8(C->TextW()) : std::string();
    std::string names, values;
    std::size_t p = 0;
    while (p < text.size()) {
      std::size_t e = text.find('&', p);
      const std::string pair = TrimA(text.substr(p, e == std::string::npos ? std::string::npos : e - p));
      if (!pair.empty()) {
        const std::size_t eq = pair.find('=');
        if (!names.empty() || !values.empty()) {
          names += ",";
          values += ",";
        }
        names += UrlDecode(pair.substr(0, eq));
        values += eq == std::string::npos ? std::string() : UrlDecode(pair.substr(eq + 1));
      }
      if (e == std::string::npos) break;
      p = e + 1;
    }
    ok = (!empty || WriteAll(fd, names + "\r\n")) && WriteAll(fd, values + "\r\n");
  } else {
    TMemoryStream S;
    if (C) SaveMsgContentAsText(C, &S, C->User, ATemplateW, C->Folder);
    S.Write("\r\n", 2);
    ok = WriteAll(fd, S.DataString());
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

// ------------------------------------------------------------ TBaseMsgSource

TBaseMsgSource::TBaseMsgSource(TMailMessage *AMessage) : fMsgSource(std::make_unique<TRecentOnlyMsgSource>()) {
  if (!AMessage) return;
  fMsgFirst = true;
  TMailMessage *copy = AMessage->Duplicate();
  TakeRecord(copy);
}

TBaseMsgSource::~TBaseMsgSource() {
  fMsgSource.reset();
  ReleaseMsg();
}

void TBaseMsgSource::TakeRecord(TMailMessage *M) {
  fMsg = M;
  fMsg->IncUse();
  fMsgSource->SetMsg(fMsg);
  fInitialized = true;
  fUser = fMsg->Folder ? fMsg->Folder->User : nullptr;
  fOrigFlags = fMsg->BaseFlags();
  fWasParked = fMsg->Parked();
}

void TBaseMsgSource::ReleaseMsg() {
  if (fMsgSource) fMsgSource->SetMsg(nullptr);
  if (fMsg) fMsg->DecUse();
  fMsg = nullptr;
}

void TBaseMsgSource::PrepareFrom(TMailFolder *Folder, std::int32_t Pos) {
  if (!SourceFolder) SourceFolder = Folder;
  SetHolder(std::make_unique<TFMBaseContentHolder>(Folder, Pos));
}

bool TBaseMsgSource::LoadFullMessage() {
  if (!fMsg || fMsg->IsLocal()) return true;
  TMailFolder *F = fMsg->Folder;
  const std::int32_t idx = fMsg->BaseIdx;
  std::unique_ptr<TMailMessageAction> A = F ? F->GetMessageAction(u"load") : nullptr;
  if (!A) return false;
  A->SetBool(518, true);
  A->AddMsg(fMsg);
  ExecuteMsgAction(A.release(), true);
  // The base now holds the whole text: the record and the content are taken anew.
  ReleaseMsg();
  SetData(F, idx);
  return true;
}

void TBaseMsgSource::SetData(TMailFolder *Folder, std::int32_t Pos) {
  PrepareFrom(Folder, Pos);
  if (fMsg && fMsg->Folder == Folder && fMsg->BaseIdx == Pos) return;
  ReleaseMsg();
  ClearFields();
  fMsgFirst = false;
  TMailMessage *M = nullptr;
  if (TFolderSession MB{Folder, TSessionKind::Read}) M = MB->GetMsgHeader(Pos, Folder);
  if (!M) {
    fInitialized = false;
    return;
  }
  M->Folder = Folder;
  M->BaseIdx = Pos;
  TakeRecord(M);
}

int TBaseMsgSource::GetFieldCount(const std::u16string &AField) {
  const int n = fMsgSource->GetFieldCount(AField);
  return n != 0 ? n : TContentMsgSource::GetFieldCount(AField);
}

std::u16string TBaseMsgSource::GetFieldW(const std::u16string &AField, int N) {
  // The record keeps only the first To and CC address; for a message taken
  // from a base those come from the content.
  if (fMsgFirst || (AField != u"TO" && AField != u"CC")) {
    std::u16string r = fMsgSource->GetFieldW(AField, N);
    if (!r.empty()) return r;
  }
  return TContentMsgSource::GetFieldW(AField, N);
}

std::u16string TBaseMsgSource::GetMemoW() { return fMsg ? fMsg->MemoW() : std::u16string(); }

bool TBaseMsgSource::MatchAddresses(TMsgAddressMatch AMatch, const std::u16string &AGroupList,
                                    const std::vector<std::u16string> &ABookList, std::u16string &Res) {
  return fMsg && fMsgSource->MatchAddresses(AMatch, AGroupList, ABookList, Res);
}

std::uint32_t TBaseMsgSource::Colour() { return fMsgSource->Colour(); }
TMsgFilterPriority TBaseMsgSource::Priority() { return fMsgSource->Priority(); }
bool TBaseMsgSource::TestFlag(TFilterMsgFlag AFlag) { return fMsgSource->TestFlag(AFlag); }

void TBaseMsgSource::AddMessageToAction(TMailMessageAction *Action) {
  if (!Action) return;
  if (fMsg) Action->AddMsg(fMsg);
  else fMsgSource->AddMessageToAction(Action);
}

namespace {
constexpr int kLogFilters = 4;  // the log category of filters
constexpr int kLogError = 1, kLogInfo = 4;
constexpr int kLogText = 70;  // an event whose argument is the text
}  // namespace

void TBaseMsgSource::LogEvent(int Id, int Type, std::vector<std::u16string> Args) {
  TAccountLogEvent E;
  E.Id = Id;
  E.Type = Type;
  E.Category = kLogFilters;
  E.Args = std::move(Args);
  TUser *U = fUser ? fUser : (Content() ? Content()->User : nullptr);
  AccountServicesHooks().PostLogEvent(U, E);
}

void TBaseMsgSource::RunLogged(std::unique_ptr<TMailMessageAction> A, int ErrorMessage) {
  ExecuteMsgAction(A.get(), false);
  if (A->CommonError || A->SingleError) LogEvent(kLogText, kLogError, {GetLngString(ErrorMessage)});
}

TMailFolder *TBaseMsgSource::FolderFor(const std::u16string &FolderText, bool AutoCreate) {
  TMailFolder *F = nullptr;
  if (!FolderText.empty()) {
    if (FindFolder) F = FindFolder(FolderText);
    else if (TUser *Root = RootUser()) F = Root->FindFolder(FolderText);
    else if (fUser) F = fUser->FindFolder(FolderText);
  }
  if (!F && AutoCreate && !FolderText.empty()) {
    TMailFolder *Src = fMsg && fMsg->Folder ? fMsg->Folder : SourceFolder;
    TUser *U = Src && Src->User ? Src->User : fUser;
    if (U) F = U->MakeFolder(FolderText, 0, 0, Src);
  }
  if (!F) LogEvent(AutoCreate ? 142 : 143, kLogError, {FolderText});
  return F;
}

void TBaseMsgSource::SetParam(const std::u16string &Name, const std::u16string &Value) {
  TMsgSource::SetParam(Name, PreprocessStringW(Value));
}

bool TBaseMsgSource::_SetFlags(TMsgFilterFlags AFlags) {
  if (fDeleted || !fMsg) return false;
  const bool wasRead = TestFlag(fmfRead), wasParked = TestFlag(fmfParked), wasFlagged = TestFlag(fmfFlagged);
  if (!TMsgSource::_SetFlags(AFlags)) return false;
  ApplyFilterFlags(*fMsg, AFlags, wasRead, wasParked, wasFlagged);
  fWasParked = fMsg->Parked();
  fMsgSource->ClearFields();
  return true;
}

bool TBaseMsgSource::_SetColour(std::uint32_t AColour) {
  if (fDeleted) return false;
  if (fMsg) fMsg->SetxColor(AColour);
  auto A = GetMsgAction(u"set.Color");
  if (!A) return false;
  A->SetBool(491, true);
  A->SetInt(490, -100);
  A->SetDword(stdv::Colour, AColour);
  RunLogged(std::move(A), 3216);
  return true;
}

bool TBaseMsgSource::SetPriority(TMsgFilterPriority APriority) {
  if (fDeleted || !fMsg) return true;
  const std::int32_t prio = APriority == mfpHigh ? 1 : APriority == mfpLow ? -1 : 0;
  fMsg->Priority = prio;
  auto A = GetMsgAction(u"set.Priority");
  if (!A) return false;
  A->SetBool(491, true);
  A->SetInt(490, -100);
  A->SetInt(stdv::Priority, prio);
  RunLogged(std::move(A), 3215);
  fMsgSource->ClearFields();
  return true;
}

std::function<void(const TWMMsgPrint &)> &FilterPrintHook() {
  static std::function<void(const TWMMsgPrint &)> Hook;
  return Hook;
}

bool TBaseMsgSource::PrintW(const std::u16string &ATemplate) {
  if (fDeleted) return true;
  TWMMsgPrint R;
  R.Folder = fMsg ? fMsg->Folder : SourceFolder;
  R.Index = fMsg ? fMsg->BaseIdx : -1;
  std::u16string t = ATemplate;
  while (!t.empty() && (t.back() == u'\r' || t.back() == u'\n')) t.pop_back();
  R.Template = TrimW(t);
  if (FilterPrintHook()) FilterPrintHook()(R);
  return true;
}

bool TBaseMsgSource::MakeExportSignatureWex(const std::u16string &AFile, std::int32_t AFormat) {
  TMsgContent *C = Content();
  if (fDeleted || !C) return false;
  const std::u16string name = ExpandPath(AFile);
  if (TrimW(name).empty()) {
    LogEvent(4, kLogError, {});
    return false;
  }
  TMemoryStream S;
  C->ExportSignatureEx(AFormat, &S);
  std::error_code ec;
  const fs::path path(Utf16ToUtf8(name));
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  int err = 0;
  // The export is a copy for the user's other programs: the filter goes on
  // when it cannot be written, and nothing is deleted because of it.
  (void)WriteFileAtomically(name, S.DataString(), err);
  return true;
}

bool TBaseMsgSource::_SetMemoW(const std::u16string &AMemoW) {
  if (fDeleted) return false;
  const std::u16string memo = PreprocessStringW(AMemoW);
  if (!TMsgSource::_SetMemoW(memo)) return false;
  if (fMsg) fMsg->SetMemoW(memo);
  return true;
}

bool TBaseMsgSource::_DeleteFromServer() {
  if (fDeleted || !fMsg) return false;
  return TMsgSource::_DeleteFromServer();
}

bool TBaseMsgSource::Wipe() {
  if (fDeleted) return false;
  fDeleted = true;
  if (!fMsg || !fMsg->Folder) return false;
  auto A = CreateMsgDeleteAction(fMsg->Folder, 3);
  if (!A) return false;
  const std::u16string sender = Utf8ToUtf16(BareAddress(Utf16ToUtf8(fMsgSource->GetFieldW(u"FROM", 0))));
  A->SetBool(491, true);
  A->AddMsg(fMsg);
  RunLogged(std::move(A), 3214);
  LogEvent(8, kLogInfo, {sender});
  return true;
}

std::u16string TBaseMsgSource::ExpandPath(const std::u16string &Path) {
  // Each component is expanded and cleaned on its own, so that nothing taken
  // from the message makes a separator or leaves the folder.
  std::u16string name;
  std::size_t p = 0;
  while (p <= Path.size()) {
    std::size_t e = Path.find(u'/', p);
    if (e == std::u16string::npos) e = Path.size();
    const std::u16string part = Path.substr(p, e - p);
    if (p > 0) name += u'/';
    if (part.empty() || part == u"." || part == u"..") name += part;
    else name += CleanPathComponent(PreprocessFileNameW(part));
    p = e + 1;
  }
  return name;
}

bool TBaseMsgSource::MakeExportW(const std::u16string &ATemplate, const std::u16string &AFile,
                                 TMsgFilterExportOptions AOptions) {
  if (fDeleted || !fContentHolder) return false;
  const std::u16string name = ExpandPath(AFile);
  if (TrimW(name).empty()) {
    LogEvent(4, kLogError, {});
    return false;
  }
  ExportHeldMessage(*fContentHolder, name, AOptions, ATemplate);
  return true;
}

bool TBaseMsgSource::RunExternal(const std::u16string &ACmdLine, const std::u16string &AFolder,
                                 TMsgFilterExternalOptions AOptions) {
  if (fDeleted) return true;
  auto Has = [&](TMsgFilterExternalOption O) { return (AOptions & OptBit(O)) != 0; };
  const std::u16string folderText = PreprocessStringW(AFolder);
  const bool needFile = ACmdLine.find(u"%1") != std::u16string::npos || Has(feoStdIn);
  std::string msgFile;
  if (needFile) {
    const int fd = MakePrivateTemp(msgFile);
    const bool ok = fd >= 0 && fContentHolder && WriteAll(fd, StreamText(fContentHolder->GetMessageStream()));
    if (fd >= 0) ::close(fd);
    if (!ok) {
      if (!msgFile.empty()) ::unlink(msgFile.c_str());
      LogEvent(fd < 0 ? 3 : 28, kLogError, {CurFilterName});
      return false;
    }
  }
  // The arguments are cut first and expanded one by one: what a macro gives
  // stays inside its argument. The first "%1" becomes the message file.
  std::vector<std::string> args;
  bool fileUsed = false;
  for (const std::u16string &a : SplitCommandLine(ACmdLine)) {
    const std::size_t at = fileUsed ? std::u16string::npos : a.find(u"%1");
    if (at == std::u16string::npos) {
      args.push_back(Utf16ToUtf8(PreprocessStringW(a)));
    } else {
      fileUsed = true;
      args.push_back(Utf16ToUtf8(PreprocessStringW(a.substr(0, at))) + msgFile +
                     Utf16ToUtf8(PreprocessStringW(a.substr(at + 2))));
    }
  }
  auto Cleanup = [&] {
    if (!msgFile.empty()) ::unlink(msgFile.c_str());
  };
  // A program not waited for needs a place in the bounded list of running ones.
  if (args.empty() || args.front().empty() || (!Has(feoWait) && ExternalProcsFull())) {
    Cleanup();
    LogEvent(3, kLogError, {CurFilterName});
    return false;
  }
  const bool capture = Has(feoWait) && Has(feoImportResult);
  std::string outFile;
  if (capture) {
    const int fd = MakePrivateTemp(outFile);
    if (fd < 0) {
      Cleanup();
      LogEvent(3, kLogError, {CurFilterName});
      return false;
    }
    ::close(fd);
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, Has(feoStdIn) ? msgFile.c_str() : "/dev/null", O_RDONLY, 0);
  if (capture) posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_TRUNC, 0600);
  // Only the standard descriptors reach the program.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    Cleanup();
    if (!outFile.empty()) ::unlink(outFile.c_str());
    LogEvent(3, kLogError, {CurFilterName});
    return false;
  }
  LogEvent(2, kLogInfo, {CurFilterName});
  if (!Has(feoWait)) {
    // The list of running programs reaps it and deletes the message file
    // when it has ended.
    auto proc = std::make_unique<TExternalProc>(static_cast<long>(pid), 0L, Utf8ToUtf16(msgFile));
    if (AddExternalProc(proc)) return true;
    // The list filled up meanwhile: this program is waited for here, then
    // its file goes.
    int ended = 0;
    while (::waitpid(pid, &ended, 0) < 0 && errno == EINTR) {
    }
    proc->hProcess = 0;
    proc.reset();
    return true;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Cleanup();
  if (capture) {
    TMailFolder *F = folderText.empty() ? (fMsg ? fMsg->Folder : SourceFolder)
                                        : FolderFor(folderText, Has(feoAutoFolder));
    std::string out;
    if (FILE *f = std::fopen(outFile.c_str(), "rb")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      std::fclose(f);
    }
    ::unlink(outFile.c_str());
    if (F && !out.empty()) {
      TMemoryStream S(out);
      const TStoreResult r = SaveMessageInFolder(F, S, kStoredMsgReadFlag);
      if (r.Stored() && OnImported) OnImported(F, r.Index);
    }
  }
  return true;
}

// ------------------------------------------------------------ automatic replies

namespace {
std::string LowerAscii(std::string S) {
  for (auto &c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return S;
}
std::string UpperAsciiA(std::string S) {
  for (auto &c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return S;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> ParseHeaderFields(const std::string &Raw) {
  std::vector<std::pair<std::string, std::string>> r;
  std::size_t p = 0;
  while (p < Raw.size()) {
    std::size_t e = Raw.find('\n', p);
    std::string line = Raw.substr(p, e == std::string::npos ? std::string::npos : e - p);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    if ((line[0] == ' ' || line[0] == '\t') && !r.empty()) {
      r.back().second += " " + TrimA(line);
    } else {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) r.emplace_back(UpperAsciiA(TrimA(line.substr(0, colon))), line.substr(colon + 1));
    }
    if (e == std::string::npos) break;
    p = e + 1;
  }
  for (auto &f : r) f.second = TrimA(f.second);
  return r;
}

std::string BareAddress(const std::string &Value) {
  std::string v = TrimA(Value);
  const std::size_t lt = v.rfind('<');
  if (lt != std::string::npos) {
    const std::size_t gt = v.find('>', lt);
    v = v.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
  }
  return LowerAscii(TrimA(v));
}

bool TBaseMsgSource::MakeReplyW(const std::u16string &ATemplate, int Send) {
  if (fDeleted) return false;
  const auto fields = ParseHeaderFields(fContentHolder ? StreamText(fContentHolder->GetMessageStream()) : "");
  std::string from, messageID;
  for (const auto &[name, value] : fields) {
    const std::string v = LowerAscii(value);
    const std::string token = TrimA(v.substr(0, v.find(';')));
    if (name == "AUTO-SUBMITTED" && token != "no") return true;
    if (name == "PRECEDENCE" && (token == "bulk" || token == "list" || token == "junk")) return true;
    if (name == "LIST-ID") return true;
    if (name == "RETURN-PATH" && BareAddress(value).empty()) return true;
    if (name == "FROM" && from.empty()) from = BareAddress(value);
    if (name == "MESSAGE-ID" && messageID.empty()) messageID = value;
  }
  if (from.empty()) return true;
  const std::string local = from.substr(0, from.find('@'));
  if (local == "mailer-daemon" || local == "postmaster") return true;
  const std::u16string sender = Utf8ToUtf16(from);
  if (ReplyAccount && ReplyAccount->IsOwnAddress(sender)) return true;
  const TDateTime now = NowLocal();
  if (ReplyAccount) {
    const TDateTime last = ReplyAccount->LastReply(sender, CurFilterName);
    if (last != 0 && now - last < 7.0) return true;
  }
  TFilterMakeRequest R;
  R.Kind = TFilterMakeRequest::mkReply;
  R.Template = ATemplate;
  R.Send = Send;
  R.Headers.emplace_back("Auto-Submitted", "auto-replied");
  if (!messageID.empty()) R.Headers.emplace_back("In-Reply-To", messageID);
  if (LaunchMaker && LaunchMaker(*this, R) && ReplyAccount) ReplyAccount->SetLastReply(sender, CurFilterName, now);
  return true;
}

bool TBaseMsgSource::MakeRCRW(const std::u16string &ATemplate, int Send) {
  if (fDeleted) return false;
  const auto fields = ParseHeaderFields(fContentHolder ? StreamText(fContentHolder->GetMessageStream()) : "");
  std::string dnt, returnPath;
  bool haveDnt = false, haveReturnPath = false;
  for (const auto &[name, value] : fields) {
    if (name == "DISPOSITION-NOTIFICATION-TO" && !haveDnt) {
      dnt = BareAddress(value);
      haveDnt = true;
    }
    if (name == "RETURN-PATH" && !haveReturnPath) {
      returnPath = BareAddress(value);
      haveReturnPath = true;
    }
  }
  if (dnt.empty() || dnt != returnPath) return true;
  TFilterMakeRequest R;
  R.Kind = TFilterMakeRequest::mkReadConfirmation;
  R.Template = ATemplate;
  R.Recipient = Utf8ToUtf16(dnt);
  R.Send = Send;
  R.Headers.emplace_back("Auto-Submitted", "auto-replied");
  if (LaunchMaker) LaunchMaker(*this, R);
  return true;
}

bool TBaseMsgSource::MakeNewW(const std::u16string &ARcpt, const std::u16string &ATemplate, int Send) {
  if (fDeleted) return false;
  TFilterMakeRequest R;
  R.Kind = TFilterMakeRequest::mkNew;
  R.Template = ATemplate;
  R.Recipient = ARcpt;
  R.Send = Send;
  if (LaunchMaker) LaunchMaker(*this, R);
  return true;
}

bool TBaseMsgSource::MakeForwardW(const std::u16string &ARcpt, const std::u16string &ATemplate,
                                  TMsgFilterForwardOptions AOptions, int Send) {
  if (fDeleted) return false;
  TFilterMakeRequest R;
  R.Kind = TFilterMakeRequest::mkForward;
  R.Template = ATemplate;
  R.Recipient = ARcpt;
  R.ForwardOptions = AOptions;
  R.Send = Send;
  if (LaunchMaker) LaunchMaker(*this, R);
  return true;
}

bool TBaseMsgSource::MakeRedirectW(const std::u16string &ARcpt, bool Attachments, int Send) {
  if (fDeleted) return false;
  TFilterMakeRequest R;
  R.Kind = TFilterMakeRequest::mkRedirect;
  R.Recipient = ARcpt;
  R.Attachments = Attachments;
  R.Send = Send;
  if (LaunchMaker) LaunchMaker(*this, R);
  return true;
}

// ------------------------------------------------------------ storing copies

bool TBaseMsgSource::SaveFilteredW(const std::u16string &ATemplate, const std::u16string &AFolder,
                                   TMsgFilterSaveOptions AOptions) {
  if (fDeleted || !fMsg) return false;
  auto Has = [&](TMsgFilterSaveOption O) { return (AOptions & OptBit(O)) != 0; };
  const std::u16string folderText = PreprocessStringW(AFolder);
  TMailFolder *F = FolderFor(folderText, Has(fsvAutoFolder));
  // A parked message stays where it is.
  if (fMsg->Parked()) AOptions = static_cast<TMsgFilterSaveOptions>(AOptions & ~OptBit(fsvDelSource));
  TMailFolder *Src = fMsg->Folder;
  if (!F || (F == Src && ATemplate.empty())) return F != nullptr;
  if (!ATemplate.empty() || Has(fsvNoAttach)) {
    TFilterMakeRequest R;
    R.Kind = TFilterMakeRequest::mkFormattedCopy;
    R.Template = ATemplate;
    R.Folder = F;
    R.SaveOptions = AOptions;
    if (LaunchMaker) LaunchMaker(*this, R);
    if (Has(fsvDelSource)) Wipe();
    return true;
  }
  auto A = CreateMsgCopyAction(Src, F);
  if (!A) return true;
  const bool move = Has(fsvDelSource);
  A->SetBool(copyv::RunByFilter, true);
  A->SetBool(copyv::KeepParked, true);
  A->SetBool(copyv::Move, move);
  TMailMessage *dup = fMsg->Duplicate();
  dup->IncUse();
  A->AddMsg(dup);
  ExecuteMsgAction(A.get(), false);
  dup->DecUse();
  if (A->CommonError || A->SingleError) LogEvent(kLogText, kLogError, {GetLngString(3217)});
  if (A->CommonError || A->SingleError || A->fCopyCount < 1 || A->GetCopyRec(0).DstBaseIdx < 0) return true;
  fNewCopyRec = A->GetCopyRec(0);
  std::uint32_t marks = 0;
  if (Has(fsvMarkRead)) marks |= mmflag::Read;
  if (Has(fsvPark)) marks |= mmflag::Parked;
  if (Has(fsvFlag)) marks |= mmflag::Flagged;
  if (marks) {
    if (auto FA = F->GetMessageAction(u"flag")) {
      FA->AddFolderIdx(F, fNewCopyRec.DstBaseIdx, fNewCopyRec.DstBaseUID, 0);
      FA->SetDword(stdv::FlagsOn, marks);
      ExecuteMsgAction(FA.release(), true);
    }
  }
  if (move) {
    TargetFolder = F;
    fMsg->Folder = F;
    fMsg->BaseIdx = fNewCopyRec.DstBaseIdx;
    fMsg->SetBaseUID(static_cast<std::uint32_t>(fNewCopyRec.DstBaseUID));
    fMsg->SetBaseFlags(fNewCopyRec.DstFlags | marks);
    fMsgSource->SetMsg(fMsg);
  }
  return true;
}

// ------------------------------------------------------------ attachments

namespace {
void CollectNamedParts(TTreeDataContainer *T, std::vector<TAttach *> &Parts, int Depth) {
  if (!T || Depth > 64) return;
  for (int i = 0; i < T->PartCount(); ++i) {
    TAttach *A = T->GetPart(i);
    if (!A) continue;
    if (!A->GetFileNameW().empty()) Parts.push_back(A);
    CollectNamedParts(A, Parts, Depth + 1);
  }
}

std::u16string UpperW(std::u16string S) {
  for (auto &c : S)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return S;
}
}  // namespace

bool TBaseMsgSource::ExtractFilesW(const std::u16string &ADir, const std::u16string &AMask,
                                   TMsgFilterExtractExistMode ExistMode, int DirMode, const std::u16string &AltDir) {
  if (fDeleted || !Content()) return false;
  fs::path dir(Utf16ToUtf8(ExpandPath(ADir)));
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    if (DirMode == 1) {
      while (dir.has_parent_path() && dir.parent_path() != dir && !fs::is_directory(dir, ec)) dir = dir.parent_path();
    } else if (DirMode == 2) {
      dir = fs::path(Utf16ToUtf8(ExpandPath(AltDir)));
    }
  }
  if (dir.empty()) return false;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) return false;
  std::vector<std::u16string> masks;
  {
    std::u16string cur;
    for (char16_t c : AMask + u",") {
      if (c == u',' || c == u';') {
        cur = TrimW(cur);
        if (!cur.empty()) masks.push_back(UpperW(cur));
        cur.clear();
      } else {
        cur += c;
      }
    }
  }
  std::unique_ptr<TBatchAttachmentWriter> W;
  const std::u16string dirW = Utf8ToUtf16(dir.string());
  switch (ExistMode) {
    case eemOverwrite: W = std::make_unique<TBatchOverWriter>(dirW); break;
    case eemIgnore: W = std::make_unique<TBatchWriterNoOver>(dirW); break;
    default: W = std::make_unique<TBatchIncrementWriter>(dirW); break;
  }
  std::vector<TAttach *> parts;
  CollectNamedParts(Content(), parts, 0);
  for (TAttach *A : parts) {
    if (!masks.empty()) {
      const std::u16string n = UpperW(A->GetFileNameW());
      bool any = false;
      for (const auto &m : masks) any = any || MatchesMaskW(n, m);
      if (!any) continue;
    }
    try {
      W->SaveAttachment(*A);
    } catch (const Exception &) {
      // A part whose file exists or cannot be written is skipped.
    }
  }
  return false;
}

// ------------------------------------------------------------ decrypted copies

void TBaseMsgSource::StoreDecrypted(TStream &Data, TMsgSrcDecryptOptions AOptions, const std::u16string &DestFolder) {
  auto Has = [&](TMsgSrcDecryptOption O) { return (AOptions & OptBit(O)) != 0; };
  TMailFolder *Src = fMsg && fMsg->Folder ? fMsg->Folder : SourceFolder;
  TMailFolder *F = Src;
  const std::u16string destText = PreprocessStringW(DestFolder);
  if ((Has(msdoOtherFolder) || Has(msdoFolderAutoCreate)) && !destText.empty())
    F = FolderFor(destText, Has(msdoFolderAutoCreate));
  std::int32_t idx = -1;
  if (F) {
    // The copy is on the disk before anything goes on from it (the original
    // may be deleted below).
    Data.Seek(0, soBeginning);
    const TStoreResult r = SaveMessageInFolder(F, Data, fMsg ? fMsg->BaseFlags() : 0, 0, nullptr,
                                               fMsg ? fMsg->ServerStrUID() : std::string());
    if (r.IsDurable()) idx = r.Index;
  }
  if (idx < 0) {
    const std::u16string name = F ? F->DisplayName() : destText;
    throw EMsgBaseWriteErrorW(FormatW(GetLngString(3218), {name}));
  }
  // The stored message is what the run goes on with.
  SetHolder(std::make_unique<TFMBaseContentHolder>(F, idx));
  if (Has(msdoDeleteOriginal) && fMsg && fMsg->Folder) {
    if (auto D = CreateMsgDeleteAction(fMsg->Folder, 3)) {
      D->SetBool(491, true);
      D->SetBool(513, true);
      D->AddMsg(fMsg);
      RunLogged(std::move(D), 3217);
    }
    SetData(F, idx);
  }
}
