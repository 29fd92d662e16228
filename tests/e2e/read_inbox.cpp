// Reads the Inbox of one account of an end-to-end run's working directory
// from the encrypted message base, as the program left it: loads the store
// key, the account list and the named account, then writes the bytes of each
// message of the Inbox (an IMAP account's: the server's INBOX) to
// OUTDIR/1.eml, OUTDIR/2.eml, ... and prints the number of messages. With
// --settings it prints the account's connection settings instead, one
// NAME=VALUE a line (a password only as "set" or "empty").
//
//   read_inbox ACCOUNT OUTDIR
//   read_inbox --settings ACCOUNT

#include <cstdio>
#include <string>
#include <vector>

#include "config/account_list.h"
#include "config/master_key.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/model_startup.h"
#include "msgbase/unix_msg_base.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "tests/e2e/e2e_folder_classes.h"

namespace {

bool WriteFile(const std::string &Name, const std::string &Bytes) {
  std::FILE *f = std::fopen(Name.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(Bytes.data(), 1, Bytes.size(), f) == Bytes.size();
  return std::fclose(f) == 0 && ok;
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
}

}  // namespace

int main(int argc, char **argv) {
  const bool settings = argc == 3 && std::string(argv[1]) == "--settings";
  if (argc != 3) {
    std::fprintf(stderr, "usage: read_inbox ACCOUNT OUTDIR | read_inbox --settings ACCOUNT\n");
    return 2;
  }
  const char *name = settings ? argv[2] : argv[1];
  SetProcessArguments({});
  if (!LoadKeyFromKeyFile({})) {
    std::fprintf(stderr, "the store key could not be loaded\n");
    return 1;
  }
  InitRecords();
  RegisterImapFolderClass();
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
  for (std::int32_t i = 0; i < count && rc == 0; ++i) {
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
  if (rc == 0) std::printf("%d\n", count);
  return rc;
}
