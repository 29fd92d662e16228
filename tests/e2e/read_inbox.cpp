// Reads the Inbox of one account of an end-to-end run's working directory
// from the encrypted message base, as the program left it: loads the store
// key, the account list and the named account, then writes the bytes of each
// message of the Inbox (an IMAP account's: the server's INBOX) to
// OUTDIR/1.eml, OUTDIR/2.eml, ... and prints the number of messages. With
// --settings it prints the account's connection settings instead, one
// NAME=VALUE a line (a password only as "set" or "empty").
//
// With a FOLDER after OUTDIR, that folder of the account (by its path)
// instead of the Inbox. OUTDIR/flags.txt gets each message's base flags
// (decimal), one a line in the messages' order. With --folders it prints each
// folder of the account's tree instead, one a line: its path, its class, its
// total and unread counts and, for a virtual folder, its pre-search flags and
// the paths of the folders it gathers from. With --certs it prints the
// account's own certificates as PEM, each after a line "key" or "no key"
// (whether its private key is held) and, when its key is on a key token, a
// line "token LABEL", the password of the account's certificate store given
// as PASSWORD. With --log it prints the account's log.
//
//   read_inbox ACCOUNT OUTDIR [FOLDER]
//   read_inbox --settings ACCOUNT
//   read_inbox --folders ACCOUNT
//   read_inbox --certs ACCOUNT PASSWORD
//   read_inbox --log ACCOUNT

#include <openssl/pem.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files_paths.h"
#include "config/account_list.h"
#include "config/master_key.h"
#include "foundation/message_boxes.h"
#include "model/account_certificates.h"
#include "model/account.h"
#include "config/store_files.h"
#include "foundation/file_streams.h"
#include "model/account_files.h"
#include "model/account_log.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/model_startup.h"
#include "msgbase/unix_msg_base.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "search/virtual/virtual_folders.h"
#include "connectors/ews/ews_mail_folder.h"
#include "tests/e2e/e2e_folder_classes.h"

namespace {

bool WriteFile(const std::string &Name, const std::string &Bytes) {
  std::FILE *f = std::fopen(Name.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(Bytes.data(), 1, Bytes.size(), f) == Bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The account's log as the program wrote it (UTF-8 lines).
int PrintLog(TUser &U) {
  const std::u16string Name = AccountLogFileName(U);
  if (::access(Utf16ToUtf8(Name).c_str(), F_OK) != 0) return 0;
  std::unique_ptr<TStream> S =
      WrapStoreStream(TDosStream::CreateW(Name, foRead | foShareAllowRead | foShareAllowWrite, emAlways));
  std::vector<char> Buffer(65536);
  for (;;) {
    const std::int64_t N = S->Read(Buffer.data(), static_cast<std::int64_t>(Buffer.size()));
    if (N <= 0) break;
    std::fwrite(Buffer.data(), 1, static_cast<std::size_t>(N), stdout);
  }
  return 0;
}

void PrintSettings(TUser &U) {
  TAccountSettings S(U);
  auto line = [](const char *Name, const std::u16string &Value) {
    std::printf("%s=%s\n", Name, Utf16ToUtf8(Value).c_str());
  };
  auto number = [](const char *Name, long long Value) { std::printf("%s=%lld\n", Name, Value); };
  line("ReceiveHost", S.GetReceiveHost());
  line("ReceiveUser", S.GetReceiveUser());
  line("ReceivePassword", S.GetReceivePassword().empty() ? u"empty" : u"set");
  number("ProtocolType", static_cast<long long>(S.Get_ProtocolType()));
  number("ConnRece", S.GetConnRece());
  number("ReceiveStartTlsRequired", S.Get_ReceiveStartTlsRequired() ? 1 : 0);
  number("Port_Pop", S.GetPort_Pop());
  number("Port_Pop_TLS", S.GetPort_Pop_TLS());
  number("Port_Imap", S.GetPort_Imap());
  number("Port_Imap_TLS", S.GetPort_Imap_TLS());
  line("Smtp", S.GetSmtp());
  number("ConnSend", S.GetConnSend());
  number("SendStartTlsRequired", S.Get_SendStartTlsRequired() ? 1 : 0);
  number("Port_Smtp", S.GetPort_Smtp());
  number("Port_Smtp_TLS", S.GetPort_Smtp_TLS());
  number("AllowCleartextLogon", S.Get_AllowCleartextLogon() ? 1 : 0);
  number("AskReceivePassword", S.Get_AskReceivePassword() ? 1 : 0);
  line("FromName", S.GetFromName());
}

void PrintFolders(TMailFolder *F) {
  for (int i = 0; i < F->Count(); ++i) {
    TMailFolder *S = F->GetSubfolder(i);
    if (!S) continue;
    std::printf("%s|%s|%d|%d", Utf16ToUtf8(S->FullNameSearchable()).c_str(), S->ClassName(), S->Total(), S->Unread());
    if (auto *V = dynamic_cast<TVirtualMailFolder *>(S)) {
      std::vector<TMailFolder *> handled;
      V->InitHandledFolders();
      V->GetHandledFolders(handled);
      std::printf("|%u", V->PreSearchFlags());
      for (TMailFolder *H : handled) std::printf("|%s", Utf16ToUtf8(H->FullNameSearchable()).c_str());
    }
    std::printf("\n");
    PrintFolders(S);
  }
}

// Answers the certificate store's password prompt with the one given.
class TStorePassword : public THeadlessMessageBoxes {
public:
  explicit TStorePassword(std::u16string P) : fPassword(std::move(P)) {}
  bool AskInput(const TInputRequest &Request, std::u16string &Answer) override {
    if (Request.Kind != TInputKind::Password) return THeadlessMessageBoxes::AskInput(Request, Answer);
    Answer = fPassword;
    return true;
  }

private:
  std::u16string fPassword;
};

int PrintCertificates(TUser &U, const std::string &Password) {
  SetMessageBoxPresenter(std::make_shared<TStorePassword>(Utf8ToUtf16(Password)));
  const TCertWrapperList *list = AccountCertificates(U).CertWrappers();
  if (!list) {
    std::fprintf(stderr, "the account's certificates cannot be read\n");
    return 1;
  }
  for (const auto &w : *list) {
    if (!w || !w->Cert()) continue;
    std::printf("%s\n", w->HasPrivateKey() ? "key" : "no key");
    if (w->HasPrivateKeyOnToken()) std::printf("token %s\n", w->FTokenRef.Label.c_str());
    std::fflush(stdout);
    PEM_write_X509(stdout, w->Cert());
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const bool settings = argc == 3 && std::string(argv[1]) == "--settings";
  const bool folders = argc == 3 && std::string(argv[1]) == "--folders";
  const bool accountLog = argc == 3 && std::string(argv[1]) == "--log";
  const bool certs = argc == 4 && std::string(argv[1]) == "--certs";
  if (argc != 3 && !(argc == 4 && !settings)) {
    std::fprintf(stderr,
                 "usage: read_inbox ACCOUNT OUTDIR [FOLDER] | read_inbox --settings ACCOUNT | read_inbox --folders ACCOUNT"
                 " | read_inbox --certs ACCOUNT PASSWORD\n");
    return 2;
  }
  const char *name = settings || folders || certs || accountLog ? argv[2] : argv[1];
  SetProcessArguments({});
  // The folders the program decides at its start: MAIL/ beside this copy of the tool.
  DecideWorkDir({});
  if (!LoadKeyFromKeyFile({})) {
    std::fprintf(stderr, "the store key could not be loaded\n");
    return 1;
  }
  InitRecords();
  RegisterImapFolderClass();
  RegisterEwsFolderClass();
  InitVirtualFolders();
  LoadAccountsAtStartup();
  TUser *account = LookupUserByName(Utf8ToUtf16(name));
  if (!account) {
    std::fprintf(stderr, "no account %s in the account list\n", name);
    return 1;
  }
  if (settings) {
    AccountFiles(*account).LoadSettings(false);
    PrintSettings(*account);
    return 0;
  }
  if (folders) {
    if (account->Folders) PrintFolders(account->Folders);
    return 0;
  }
  if (certs) return PrintCertificates(*account, argv[3]);
  if (accountLog) return PrintLog(*account);
  if (argc == 4) {
    TMailFolder *folder = account->FindFolder(Utf8ToUtf16(argv[3]));
    if (!folder) {
      std::fprintf(stderr, "the account has no folder %s\n", argv[3]);
      return 1;
    }
    account->Inbox = folder;
  }
  if (!account->Inbox) {
    std::fprintf(stderr, "the account has no Inbox\n");
    return 1;
  }
  // An IMAP account's Inbox keeps its base in the account's IMAP folder
  // under the name the folder holds (this helper loads no IMAP classes).
  std::u16string file = MsgBaseFileNameOfFolder()(account->Inbox);
  const std::u16string imapBase = account->Inbox->TDataContainer::GetWStr(fldv::BaseFile);
  if (account->ProtocolType() == uptIMAP && !account->Inbox->IsIMAP() && !imapBase.empty())
    file = AccountFiles(*account).HomeDir() + u"/IMAP/" + imapBase;
  TUnixMsgBase base(file, account->Inbox);
  if (!base.BeginRead()) {
    std::fprintf(stderr, "the Inbox's message base cannot be opened\n");
    return 1;
  }
  const std::int32_t count = base.Count();
  int rc = 0;
  std::string flags;
  for (std::int32_t i = 0; i < count && rc == 0; ++i) {
    flags += std::to_string(base.GetMsgFlags(i)) + "\n";
    std::string bytes;
    const std::string name = std::string(argv[2]) + "/" + std::to_string(i + 1) + ".eml";
    if (!base.ReadMessage(i, bytes)) {
      std::fprintf(stderr, "message %d cannot be read\n", i + 1);
      rc = 1;
    } else if (!WriteFile(name, bytes)) {
      std::fprintf(stderr, "%s cannot be written\n", name.c_str());
      rc = 1;
    }
  }
  base.EndRead();
  if (rc == 0 && !WriteFile(std::string(argv[2]) + "/flags.txt", flags)) {
    std::fprintf(stderr, "the flags cannot be written\n");
    rc = 1;
  }
  if (rc == 0) std::printf("%d\n", count);
  return rc;
}
