/*
 * Carries out the mail calls of Simple MAPI clients: a command reads its fields from the request,
 * works on the account's folders and answers a result code, with any data written to the reply.
 * One maker turns the caller's record into a message, which is then shown in the editor, sent
 * through the Outbox or stored in the Inbox. Finding, reading, deleting and replacing share the
 * session's Inbox table, which is made on first use and then kept. Files written for the caller
 * are registered with the session and go when it is logged off.
 */
#include "plugins/simplemapi/mapi_mail_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/container_ops.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/after_store.h"
#include "model/attachment_files.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msgformat/address_lists.h"
#include "msgformat/mail_services.h"
#include "platform/process.h"
#include "model/attachment_storage.h"
#include "model/auto_makers.h"
#include "model/message_maker.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"
#include "plugins/simplemapi/mapi_service.h"

namespace {

std::u16string Wide(const char *A) { return A ? ContainerAnsiToWide(A) : std::u16string(); }

// Paths name files of this system, whose names are UTF-8.
std::u16string PathW(const std::string &P) { return Utf8ToUtf16(P); }

// Follows symbolic links, so a link to a regular file counts. A folder, a device, an empty path or
// one that cannot be examined does not.
bool IsFile(const std::string &Path) {
  struct stat st {};
  return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string WithoutAddressType(const char *A) {
  std::string s = A ? A : "";
  const std::size_t colon = s.find(':');
  return colon == std::string::npos ? s : s.substr(colon + 1);
}

// "%" doubled: the note is the body's text as it is, never a macro.
std::u16string LiteralTemplate(const std::u16string &S) {
  // "50% off" becomes "50%% off", so that the finished message has the single sign again.
  std::u16string out;
  out.reserve(S.size());
  for (char16_t c : S) {
    out += c;
    if (c == u'%') out += u'%';
  }
  return out;
}

// An automatic maker of a Simple MAPI message: the recipients and the
// subject are header values and the note the literal body, so that nothing
// the caller writes reaches the template language.
class TMapiMailMaker : public TMsgAutoMaker {
public:
  TMapiMailMaker(TUser *U, std::u16string Subject)
      : TMsgAutoMaker(std::make_unique<TMsgMakerEmptySource>(U, nullptr)), fSubject(std::move(Subject)) {
    SetUser(U);
  }
  const char *ClassName() const override { return "TMapiMailMaker"; }
  std::unique_ptr<TMessageMaker> CreateMaker() override {
    std::unique_ptr<TMessageMaker> M = TMsgAutoMaker::CreateMaker();
    // As a header value the subject needs no doubled "%", unlike the note. A blank subject sets no
    // header.
    if (M && !TrimW(fSubject).empty()) M->SetHeader("Subject", fSubject);
    return M;
  }
  // The whole message made into S, for the editor.
  void MakeInto(TStream &S) {
    // Works on a fresh maker, in which CreateMaker has already set the subject. Template,
    // recipients and files come from what MakeMessageFromMapi filled in, and saving is last
    // because it writes out what was set before.
    std::unique_ptr<TMessageMaker> M = CreateMaker();
    M->SetTemplate(Template());
    if (!Recipient().empty()) M->SetHeader("To", Recipient());
    if (!GetWStr(amv::CC).empty()) M->SetHeader("CC", GetWStr(amv::CC));
    if (!GetWStr(amv::BCC).empty()) M->SetHeader("BCC", GetWStr(amv::BCC));
    for (TAttach *A : fFiles) M->AddAttachment(std::make_unique<TMsgMakerSinglePart>(A, false));
    M->SaveToStream(S);
  }

private:
  std::u16string fSubject;
};

// The maker of a Simple MAPI message (its attachments kept in Files); 11
// in Result when an attachment's file is missing.
std::unique_ptr<TMapiMailMaker> MakeMessageFromMapi(const MapiMessage &Msg, TUser *U,
                                                    std::vector<std::unique_ptr<TAttachDiskFile>> &Files,
                                                    std::uint32_t &Result) {
  // Indexed by the recipient class itself: 1 for To, 2 for CC, 3 for BCC. Place 0 stays empty,
  // since originators are skipped below.
  std::u16string lists[4];
  for (std::uint32_t i = 0; i < Msg.nRecipCount; ++i) {
    const MapiRecipDesc &r = Msg.lpRecips[i];
    std::u16string name = Wide(r.lpszName);
    std::u16string address = Wide(WithoutAddressType(r.lpszAddress).c_str());
    if (name.empty() && address.empty()) continue;
    if (address.empty()) address = name;
    // Must come before the index into lists, which has room for the classes 0 to 3 only.
    if (r.ulRecipClass < MAPI_TO || r.ulRecipClass > MAPI_BCC) continue;
    std::u16string &t = lists[r.ulRecipClass];
    if (!t.empty()) t += u", ";
    t += FormatNameAddr(name, address);
  }
  for (std::uint32_t i = 0; i < Msg.nFileCount; ++i) {
    const MapiFileDesc &f = Msg.lpFiles[i];
    const std::string path = f.lpszPathName ? f.lpszPathName : "";
    // One missing file fails the whole message. Result carries the reason, as the callers turn a
    // null answer without one into MAPI_E_FAILURE.
    if (!IsFile(path)) {
      Result = MAPI_E_ATTACHMENT_NOT_FOUND;
      return nullptr;
    }
    std::unique_ptr<TAttachDiskFile> a =
        TAttachDiskFile::CreateW(PathW(path), f.lpszFileName ? PathW(f.lpszFileName) : std::u16string(), U);
    if (!a) {
      Result = MAPI_E_ATTACHMENT_OPEN_FAILURE;
      return nullptr;
    }
    Files.push_back(std::move(a));
  }
  auto maker = std::make_unique<TMapiMailMaker>(U, Wide(Msg.lpszSubject));
  maker->SetTemplate(LiteralTemplate(Wide(Msg.lpszNoteText)));
  if (!TrimW(lists[MAPI_TO]).empty()) maker->SetRecipient(lists[MAPI_TO]);
  if (!TrimW(lists[MAPI_CC]).empty()) maker->SetWStr(amv::CC, lists[MAPI_CC]);
  if (!TrimW(lists[MAPI_BCC]).empty()) maker->SetWStr(amv::BCC, lists[MAPI_BCC]);
  // The maker gets plain pointers while Files keeps the ownership, so Files must outlive the
  // maker. The callers declare it first, which destroys it last.
  for (auto &a : Files) maker->AddFile(a.get());
  return maker;
}

// The next item of Text up to the delimiter (or the rest), trimmed; the
// item and its delimiter are removed from Text.
std::u16string NextItem(std::u16string &Text, char16_t Delimiter) {
  // From "a;b" the item is "a" and "b" stays. Without a delimiter the item takes everything and
  // Text becomes empty, which ends the caller's loop.
  const std::size_t at = Text.find(Delimiter);
  std::u16string item = at == std::u16string::npos ? Text : Text.substr(0, at);
  Text = at == std::u16string::npos ? std::u16string() : Text.substr(at + 1);
  return TrimW(item);
}

std::u16string FileNamePart(const std::u16string &Path) {
  const std::size_t slash = Path.find_last_of(u'/');
  return slash == std::u16string::npos ? Path : Path.substr(slash + 1);
}

}  // namespace

// Finds the account for sending and saving, which unlike the Inbox calls do not require a logon.
// The session's own account comes first. A session with a non-zero identifier but no account is
// refused unless MAPI_NEW_SESSION is given; otherwise GetSessionUser chooses by the flags. After a
// null answer, Result holds the reason.
TUser *MapiMailAccount(TMAPISession &S, std::uint32_t Flags, std::uint32_t &Result) {
  Result = SUCCESS_SUCCESS;
  if (S.U) return S.U;
  if (S.ID64 != 0 && !(Flags & MAPI_NEW_SESSION)) {
    Result = MAPI_E_INVALID_SESSION;
    return nullptr;
  }
  TUser *U = GetSessionUser(Flags);
  if (!U) Result = MAPI_E_LOGIN_FAILURE;
  return U;
}

// With MAPI_DIALOG the editor gets the finished message and its answer is the result; otherwise
// the message goes out through the Outbox. The request's session identifier is not compared here,
// MapiMailAccount decides alone.
std::uint32_t MapiSendMail(TMAPISession &S, std::int64_t, TMapiStream &M) {
  M.ReadInt64();  // the parent window
  std::unique_ptr<MapiMessage, void (*)(MapiMessage *)> msg(M.ReadMapiMessage(), DisposeMapiMessage);
  const std::uint32_t flags = static_cast<std::uint32_t>(M.ReadInt32());
  if (!msg) return MAPI_E_FAILURE;
  std::uint32_t result = SUCCESS_SUCCESS;
  TUser *U = MapiMailAccount(S, flags, result);
  if (!U) return result;
  std::vector<std::unique_ptr<TAttachDiskFile>> files;
  std::unique_ptr<TMapiMailMaker> maker = MakeMessageFromMapi(*msg, U, files, result);
  if (!maker) return result == SUCCESS_SUCCESS ? MAPI_E_FAILURE : result;
  if (flags & MAPI_DIALOG) {
    // The editor opens with the message; its answer is the result.
    std::unique_ptr<TStream> made = maker->CreateOutStream();
    maker->MakeInto(*made);
    made->SetPosition(0);
    auto R = std::make_shared<TMapiAutoMsg>();
    R->TmpStream = made.get();
    R->User = U;
    R->FLAGS = flags;
    const bool answered = SendMapiRequest(6, R);
    // R is shared and may outlive this call, while the stream goes back to the maker next, so the
    // pointer to it is cleared first.
    R->TmpStream = nullptr;
    maker->FreeOutStream(std::move(made));
    return answered ? static_cast<std::uint32_t>(R->Result) : MAPI_E_FAILURE;
  }
  U->UpdateFolders();
  if (!U->Outbox) return MAPI_E_FAILURE;
  maker->SetOutputFolder(U->Outbox);
  // Sent at once unless the account defers sending.
  maker->SetAfterMake(amaSendDefault);
  maker->_Execute();
  // Success means that the message was stored durably, not that a server has taken it.
  return maker->StoreResult().IsDurable() ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
}

// Opens the editor with the files attached. No session is involved and R names no account, so the
// choice is left to the receiver of the request.
std::uint32_t MapiSendDocuments(TMapiStream &M) {
  M.ReadInt64();  // the parent window
  const char delimiter = static_cast<char>(M.ReadByte());
  std::u16string paths = Utf8ToUtf16(M.ReadStr());
  std::u16string names = ContainerAnsiToWide(M.ReadStr());
  if (delimiter == '\0') return MAPI_E_FAILURE;
  // Goes through unsigned char so that a byte above 0x7F keeps its value: 0xA7 becomes 0x00A7, not
  // 0xFFA7 where char is signed.
  const char16_t d = static_cast<unsigned char>(delimiter);
  auto R = std::make_shared<TMapiAutoMsg>();
  while (!paths.empty()) {
    const std::u16string path = NextItem(paths, d);
    // A name is taken even for an empty path, which keeps the two lists in step. The paths
    // "/d/a.txt;/d/b.txt" with the names "A.txt" give "A.txt" and, as the names have run out,
    // "b.txt".
    const std::u16string name = NextItem(names, d);
    if (path.empty()) continue;
    // One path that is not a regular file refuses the whole request before the editor is asked
    // for.
    if (!IsFile(Utf16ToUtf8(path))) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    R->Files.push_back(path);
    R->FileNames.push_back(name.empty() ? FileNamePart(path) : name);
  }
  if (R->Files.empty()) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
  if (!SendMapiRequest(5, R)) return MAPI_E_FAILURE;
  return static_cast<std::uint32_t>(R->Result);
}

namespace {

// The session's Inbox table, made once.
void LoadInboxTable(TMAPISession &S) {
  // Without an account the table is not marked as made, so a later call that has one still makes
  // it. The table is a snapshot: messages stored afterwards, by MapiSaveMail too, are not in it,
  // and the read state stays that of this moment.
  if (S.MsgsLoaded || !S.U) return;
  S.MsgsLoaded = true;
  S.U->UpdateFolders();
  if (!S.U->Inbox) return;
  TFolderSession session(S.U->Inbox, TSessionKind::Read);
  if (!session) return;
  std::vector<TMailMessage *> list;
  session->GetMsgHeaders(list);
  for (TMailMessage *M : list) {
    M->IncUse();
    if (!M->Deleted()) S.Msgs.push_back({M->BaseUID(), M->BaseIdx, !M->Unread()});
    M->DecUse();
  }
  // MapiFindNext walks in this order. Each entry carries its folder index along, so sorting does
  // not lose the way to the message.
  std::sort(S.Msgs.begin(), S.Msgs.end(),
            [](const TMAPISession::TInboxEntry &A, const TMAPISession::TInboxEntry &B) { return A.BaseUID < B.BaseUID; });
}

// The entry of a caller's identifier (decimal, or hexadecimal after "$"); nullptr when none.
const TMAPISession::TInboxEntry *FindEntry(TMAPISession &S, const std::string &Id) {
  // Text that is no number gives -1 and so finds nothing, like a negative number.
  const std::int64_t n = StrToInt64DefA(TrimA(Id), -1);
  if (n < 0) return nullptr;
  const std::uint32_t uid = static_cast<std::uint32_t>(n & 0xFFFFFFFF);
  // The pointer leads into S.Msgs, which lets MapiFindNext compute the position from it. It holds
  // only while the vector is not changed.
  for (const auto &e : S.Msgs)
    if (e.BaseUID == uid) return &e;
  return nullptr;
}

// The default session has the identifier 0 and must be called by it; the 100 that its logon
// reports fails here. So does a session without an account.
bool SessionChecked(TMAPISession &S, std::int64_t RequestId) { return RequestId == S.ID64 && S.U; }

std::string Ansi(const std::u16string &W) { return ContainerWideToAnsi(W); }

// year/month/day hour:minute of a TDateTime.
std::string DateText(double T) {
  if (T <= 0) return std::string();
  // The whole part counts days and the fraction is the time of day, rounded to the minute:
  // 46174.41667 gives 46174 days and 600 minutes.
  const std::int64_t days = static_cast<std::int64_t>(T);
  const std::int64_t minutes = static_cast<std::int64_t>((T - static_cast<double>(days)) * 1440.0 + 0.5);
  // Days since 1899-12-30 to a civil date (days since 1970-01-01 first).
  std::int64_t z = days - 25569 + 719468;
  // Years are counted from 1 March, so that a leap day ends its year, in eras of 400 years or
  // 146097 days. For day 46174, z is 740073: era 5, day 9588 of the era, year 26 of it, day 92 of
  // that year. So mp is 3, d is 1, m is 6 and y is 2026, and with 600 minutes the text is
  // "2026/06/01 10:00".
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp + (mp < 10 ? 3 : -9);
  // January and February still belong to the March year before, so they need one more.
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04lld/%02lld/%02lld %02lld:%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(minutes / 60 % 24),
                static_cast<long long>(minutes % 60));
  return buf;
}

// The addresses of a field as recipients of a class.
void AddRecipients(const std::u16string &Field, std::uint32_t Class, std::vector<MapiRecipDesc> &Out, bool FirstOnly) {
  std::unique_ptr<TStringList> entries = SplitAddressListW(Field);
  for (int i = 0; entries && i < entries->Count(); ++i) {
    std::u16string name, address;
    SplitAddressW(entries->Strings(i), name, address);
    // An entry without an address gives no recipient and does not count as the first, so FirstOnly
    // takes the first usable one.
    if (address.empty()) continue;
    MapiRecipDesc r{};
    r.ulRecipClass = Class;
    r.lpszName = NewMapiText(Ansi(name));
    r.lpszAddress = NewMapiText(Ansi(address));
    Out.push_back(r);
    if (FirstOnly) return;
  }
}

// The request's private folder (0700, made once); empty when it cannot be made.
std::string RequestFolder(TMAPISession &S, std::string &Folder) {
  if (!Folder.empty()) return Folder;
  std::string pattern = GetPrivateTempDir();
  if (pattern.empty()) return std::string();
  pattern += "mapi-XXXXXX";
  // mkdtemp replaces the six X in place and makes the folder with mode 0700, so pattern holds the
  // real path afterwards.
  if (!mkdtemp(pattern.data())) return std::string();
  S.AddTmpFile(pattern + "/");
  Folder = pattern;
  return Folder;
}

bool WriteFile(const std::string &Path, const std::string &Data) {
  // O_EXCL makes a new file or fails, so an existing file or link of that name is not written to.
  const int fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < Data.size()) {
    const ssize_t w = write(fd, Data.data() + done, Data.size() - done);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  close(fd);
  return done == Data.size();
}

std::string StreamText(TStream &S) {
  // Rewound first, because the caller's stream may stand anywhere.
  S.SetPosition(0);
  std::string out;
  char buf[65536];
  for (;;) {
    const std::int64_t n = S.Read(buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

// Starts after the seed, or at the first entry when the seed is blank. With a read, an unread and
// a read message and MAPI_UNREAD_ONLY, a blank seed gives the second; the second as the seed gives
// MAPI_E_NO_MESSAGES.
std::uint32_t MapiFindNext(TMAPISession &S, std::int64_t RequestId, TMapiStream &M, TMapiStream &Reply) {
  M.ReadInt64();  // the parent window
  M.ReadStr();    // the message type is not used
  const std::string seed = M.ReadStr();
  const std::uint32_t flags = static_cast<std::uint32_t>(M.ReadInt32());
  if (!SessionChecked(S, RequestId)) return MAPI_E_INVALID_SESSION;
  LoadInboxTable(S);
  if (S.Msgs.empty()) return MAPI_E_NO_MESSAGES;
  std::size_t at = 0;
  if (!TrimA(seed).empty()) {
    const TMAPISession::TInboxEntry *e = FindEntry(S, seed);
    if (!e) return MAPI_E_INVALID_MESSAGE;
    at = static_cast<std::size_t>(e - S.Msgs.data()) + 1;
  }
  for (; at < S.Msgs.size(); ++at) {
    if ((flags & MAPI_UNREAD_ONLY) && S.Msgs[at].Read) continue;
    Reply.WriteStr(std::to_string(S.Msgs[at].BaseUID));
    return SUCCESS_SUCCESS;
  }
  return MAPI_E_NO_MESSAGES;
}

// Fills a record that its holder disposes on every return, and copies it into the reply at the
// end. The body and the attachments may go to files, of which the reply holds only paths and
// names, so the files must stay until the session is logged off.
std::uint32_t MapiReadMail(TMAPISession &S, std::int64_t RequestId, TMapiStream &M, TMapiStream &Reply) {
  M.ReadInt64();  // the parent window
  const std::string id = M.ReadStr();
  const std::uint32_t flags = static_cast<std::uint32_t>(M.ReadInt32());
  if (!SessionChecked(S, RequestId)) return MAPI_E_INVALID_SESSION;
  LoadInboxTable(S);
  const TMAPISession::TInboxEntry *e = FindEntry(S, id);
  if (!e || !S.U->Inbox) return MAPI_E_INVALID_MESSAGE;
  std::unique_ptr<TMsgContent> C;
  {
    // The folder session lasts only for the loading; the slower work of decoding and writing files
    // uses C alone.
    TFolderSession session(S.U->Inbox, TSessionKind::Read);
    if (!session) return MAPI_E_INVALID_MESSAGE;
    TMsgContentLoader loader;
    loader.User = S.U;
    C = loader.LoadFromMsgBaseByIndex(session.operator->(), e->Index);
  }
  if (!C) return MAPI_E_INVALID_MESSAGE;
  std::unique_ptr<MapiMessage, void (*)(MapiMessage *)> msg(static_cast<MapiMessage *>(std::calloc(1, sizeof(MapiMessage))),
                                                            DisposeMapiMessage);
  if (!msg) return MAPI_E_INSUFFICIENT_MEMORY;
  msg->lpszSubject = NewMapiText(Ansi(C->GetStdFieldW(1)));
  std::string folder;
  std::vector<MapiFileDesc> files;
  auto addFile = [&files](const std::string &Path, const std::string &Name) {
    MapiFileDesc f{};
    // The largest value is MAPI's way to say that the file has no place in the note text.
    f.nPosition = static_cast<std::uint32_t>(-1);
    f.lpszPathName = NewMapiText(Path);
    f.lpszFileName = NewMapiText(Name);
    files.push_back(f);
  };
  std::uint32_t result = SUCCESS_SUCCESS;
  if (!(flags & MAPI_ENVELOPE_ONLY)) {
    const std::string body = Ansi(C->TextW());
    // Added before the attachments, so the body is the first file of the reply. An empty body gets
    // none.
    if ((flags & MAPI_BODY_AS_FILE) && !body.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "%8.8x.txt", static_cast<unsigned>(e->BaseUID));
      const std::string dir = RequestFolder(S, folder);
      if (dir.empty()) {
        result = MAPI_E_ATTACHMENT_WRITE_FAILURE;
      } else {
        const std::string path = dir + "/" + name;
        if (!WriteFile(path, body)) result = MAPI_E_DISK_FULL;
        // Registered after a failed write too, so that a file written in part also goes with the
        // session.
        S.AddTmpFile(path);
        addFile(path, name);
      }
    }
    if (result == SUCCESS_SUCCESS) msg->lpszNoteText = NewMapiText(body);
  }
  if (result == SUCCESS_SUCCESS) {
    msg->lpszDateReceived = NewMapiText(DateText(C->GetFloat(3048)));
    // The stored bit marks a read message and MAPI's flag an unread one, so the sense is turned
    // round.
    if (!(C->BaseFlags & 0x2)) msg->flFlags |= MAPI_UNREAD;
    if (!C->GetWStr(49).empty() || !C->GetWStr(50).empty()) msg->flFlags |= MAPI_RECEIPT_REQUESTED;
    std::vector<MapiRecipDesc> orig, rcpts;
    AddRecipients(C->GetStdFieldW(74), MAPI_ORIG, orig, true);
    if (orig.empty()) AddRecipients(C->GetStdFieldW(78), MAPI_ORIG, orig, true);
    if (!orig.empty()) {
      msg->lpOriginator = static_cast<MapiRecipDesc *>(std::calloc(1, sizeof(MapiRecipDesc)));
      *msg->lpOriginator = orig.front();
    }
    AddRecipients(C->GetStdFieldW(75), MAPI_TO, rcpts, false);
    AddRecipients(C->GetStdFieldW(76), MAPI_CC, rcpts, false);
    AddRecipients(C->GetStdFieldW(77), MAPI_BCC, rcpts, false);
    if (!rcpts.empty()) {
      msg->lpRecips = static_cast<MapiRecipDesc *>(std::calloc(rcpts.size(), sizeof(MapiRecipDesc)));
      // Only the structures are copied; the texts they point to belong to msg from here on.
      std::copy(rcpts.begin(), rcpts.end(), msg->lpRecips);
      msg->nRecipCount = static_cast<std::uint32_t>(rcpts.size());
    }
    if (!(flags & MAPI_SUPPRESS_ATTACH)) {
      for (int i = 0; i < C->PartCount(); ++i) {
        TAttach *A = C->GetPart(i);
        if (!A) continue;
        // Named parts that are not shown inline (the body text is).
        const std::u16string name = A->GetWStr(attach_id::FileName);
        if (TrimW(name).empty() || A->GetBool(attach_id::Inline)) continue;
        // An attachment that throws is logged and left out, and the message is still answered with
        // the others.
        try {
          std::unique_ptr<TMemoryStream> data = A->GetMemStream();
          if (!data) continue;
          const std::string dir = RequestFolder(S, folder);
          if (dir.empty()) continue;
          // Keeps the file directly in the folder: "../up/figures.bin" is written as
          // ".._up_figures.bin", while the reply gives the message's own name.
          const std::string safe = Utf16ToUtf8(SafeAttachmentFileName(name));
          const std::string path = dir + "/" + safe;
          if (!WriteFile(path, StreamText(*data))) continue;
          S.AddTmpFile(path);
          addFile(path, Ansi(name));
        } catch (const std::exception &ex) {
          WriteExLog(u"MAPIAuto", u"10", &ex);
        }
      }
    }
  }
  // Comes before the check of result, so that after a failed body file the texts in files belong
  // to msg too and go with it.
  if (!files.empty()) {
    msg->lpFiles = static_cast<MapiFileDesc *>(std::calloc(files.size(), sizeof(MapiFileDesc)));
    std::copy(files.begin(), files.end(), msg->lpFiles);
    msg->nFileCount = static_cast<std::uint32_t>(files.size());
  }
  if (result != SUCCESS_SUCCESS) return result;
  Reply.WriteMapiMessage(*msg);
  return SUCCESS_SUCCESS;
}

std::uint32_t MapiDeleteMail(TMAPISession &S, std::int64_t RequestId, TMapiStream &M) {
  M.ReadInt64();  // the parent window
  const std::string id = M.ReadStr();
  M.ReadInt32();  // the flags
  if (!SessionChecked(S, RequestId)) return MAPI_E_INVALID_SESSION;
  LoadInboxTable(S);
  const TMAPISession::TInboxEntry *e = FindEntry(S, id);
  if (!e || !S.U->Inbox) return MAPI_E_INVALID_MESSAGE;
  TMailMessage *record = nullptr;
  {
    TFolderSession session(S.U->Inbox, TSessionKind::Read);
    if (!session) return MAPI_E_FAILURE;
    record = session->GetMsgHeader(e->Index, S.U->Inbox);
    // Keeps the record usable after the folder session has closed; the DecUse below matches it.
    if (record) record->IncUse();
  }
  if (!record) return MAPI_E_FAILURE;
  // Run and waited for; the session's table keeps the entry.
  std::unique_ptr<TMailMessageAction> del = CreateMsgDeleteAction(S.U->Inbox, 0);
  // As the entry stays in the table, MapiFindNext can still go on from the deleted message's
  // identifier.
  if (del) {
    del->AddMsg(record);
    AutoMakerServices().ExecMailAction(*del);
  }
  record->DecUse();
  return del ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
}

// Always stores a new message and marks the earlier one only afterwards, so a failed store leaves
// the earlier one as it was. Like sending, it gets its account from MapiMailAccount.
std::uint32_t MapiSaveMail(TMAPISession &S, std::int64_t, TMapiStream &M, TMapiStream &Reply) {
  M.ReadInt64();  // the parent window
  std::unique_ptr<MapiMessage, void (*)(MapiMessage *)> msg(M.ReadMapiMessage(), DisposeMapiMessage);
  const std::uint32_t flags = static_cast<std::uint32_t>(M.ReadInt32());
  M.ReadInt32();  // reserved
  const std::string id = M.ReadStr();
  if (!msg) return MAPI_E_FAILURE;
  std::uint32_t result = SUCCESS_SUCCESS;
  TUser *U = MapiMailAccount(S, flags, result);
  if (!U) return result;
  U->UpdateFolders();
  if (!U->Inbox) return MAPI_E_FAILURE;
  std::optional<TMAPISession::TInboxEntry> replaced;
  if (!TrimA(id).empty()) {
    // The identifier is checked before anything is made or stored, so a wrong one changes nothing
    // in the Inbox.
    if (StrToInt64DefA(TrimA(id), -1) < 0) return MAPI_E_INVALID_MESSAGE;
    // LoadInboxTable needs the session's account. The session keeps this one, so later calls use
    // it too.
    if (!S.U) S.U = U;
    LoadInboxTable(S);
    const TMAPISession::TInboxEntry *e = FindEntry(S, id);
    if (!e) return MAPI_E_INVALID_MESSAGE;
    replaced = *e;
  }
  std::vector<std::unique_ptr<TAttachDiskFile>> files;
  std::unique_ptr<TMapiMailMaker> maker = MakeMessageFromMapi(*msg, U, files, result);
  if (!maker) return result == SUCCESS_SUCCESS ? MAPI_E_FAILURE : result;
  std::unique_ptr<TStream> made = maker->CreateOutStream();
  maker->MakeInto(*made);
  made->SetPosition(0);
  // A message without MAPI_UNREAD is stored as already read.
  const TStoreResult stored =
      SaveMessageInFolder(U->Inbox, *made, (msg->flFlags & MAPI_UNREAD) ? 0u : kStoredMsgReadFlag);
  maker->FreeOutStream(std::move(made));
  if (!stored.IsDurable() || stored.Index < 0) return MAPI_E_FAILURE;
  if (replaced) {
    // The earlier message is marked (base flag 8) as the one replaced.
    if (std::unique_ptr<TMailMessageAction> a = U->Inbox->GetMessageAction(u"flag")) {
      a->SetInt(420, 8);
      // Index and identifier come from the same table entry, and the action runs only when it
      // accepts them.
      if (a->AddFolderIdx(U->Inbox, replaced->Index, 0, static_cast<std::int32_t>(replaced->BaseUID)))
        AutoMakerServices().ExecMailAction(*a);
    }
  }
  Reply.WriteStr(std::to_string(stored.BaseUID));
  return SUCCESS_SUCCESS;
}
