#include "plugins/simplemapi/mapi_mail_commands.h"

#include <memory>
#include <sys/stat.h>
#include <vector>

#include "foundation/container_ops.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "model/account.h"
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
    if (M && !TrimW(fSubject).empty()) M->SetHeader("Subject", fSubject);
    return M;
  }
  // The whole message made into S, for the editor.
  void MakeInto(TStream &S) {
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
  std::u16string lists[4];
  for (std::uint32_t i = 0; i < Msg.nRecipCount; ++i) {
    const MapiRecipDesc &r = Msg.lpRecips[i];
    std::u16string name = Wide(r.lpszName);
    std::u16string address = Wide(WithoutAddressType(r.lpszAddress).c_str());
    if (name.empty() && address.empty()) continue;
    if (address.empty()) address = name;
    if (r.ulRecipClass < MAPI_TO || r.ulRecipClass > MAPI_BCC) continue;
    std::u16string &t = lists[r.ulRecipClass];
    if (!t.empty()) t += u", ";
    t += FormatNameAddr(name, address);
  }
  for (std::uint32_t i = 0; i < Msg.nFileCount; ++i) {
    const MapiFileDesc &f = Msg.lpFiles[i];
    const std::string path = f.lpszPathName ? f.lpszPathName : "";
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
  for (auto &a : Files) maker->AddFile(a.get());
  return maker;
}

// The next piece of Text up to the delimiter (or the rest), trimmed; the
// piece and its delimiter are removed from Text.
std::u16string NextPiece(std::u16string &Text, char16_t Delimiter) {
  const std::size_t at = Text.find(Delimiter);
  std::u16string piece = at == std::u16string::npos ? Text : Text.substr(0, at);
  Text = at == std::u16string::npos ? std::u16string() : Text.substr(at + 1);
  return TrimW(piece);
}

std::u16string FileNamePart(const std::u16string &Path) {
  const std::size_t slash = Path.find_last_of(u'/');
  return slash == std::u16string::npos ? Path : Path.substr(slash + 1);
}

}  // namespace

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
  return maker->StoreResult().IsDurable() ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
}

std::uint32_t MapiSendDocuments(TMapiStream &M) {
  M.ReadInt64();  // the parent window
  const char delimiter = static_cast<char>(M.ReadByte());
  std::u16string paths = Utf8ToUtf16(M.ReadStr());
  std::u16string names = ContainerAnsiToWide(M.ReadStr());
  if (delimiter == '\0') return MAPI_E_FAILURE;
  const char16_t d = static_cast<unsigned char>(delimiter);
  auto R = std::make_shared<TMapiAutoMsg>();
  while (!paths.empty()) {
    const std::u16string path = NextPiece(paths, d);
    const std::u16string name = NextPiece(names, d);
    if (path.empty()) continue;
    if (!IsFile(Utf16ToUtf8(path))) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    R->Files.push_back(path);
    R->FileNames.push_back(name.empty() ? FileNamePart(path) : name);
  }
  if (R->Files.empty()) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
  if (!SendMapiRequest(5, R)) return MAPI_E_FAILURE;
  return static_cast<std::uint32_t>(R->Result);
}
