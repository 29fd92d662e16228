// Prepares the working directory of an end-to-end run: loads the store key
// the program's first run set up, then writes an account list of three
// entries whose middle folder does not exist ("Alpha", "Gone", "Beta").
// With "--slave PASSWORD", Alpha is an account that needs a login with that
// password.
//
//   prepare_accounts --mail NAME POP3_PORT SMTP_PORT PASSWORD
//        writes an account list of one account NAME that fetches from the
//        POP3 server on 127.0.0.1:POP3_PORT (APOP, no TLS) and sends through
//        the SMTP server on 127.0.0.1:SMTP_PORT (logging on with CRAM-MD5),
//        both as the user "tester" with PASSWORD, from tester@example.test
//   prepare_accounts --imap NAME IMAP_PORT PASSWORD
//        the same for an IMAP account on 127.0.0.1:IMAP_PORT (no TLS, the
//        clear-text logon allowed), as "tester" with PASSWORD
//   prepare_accounts --queue NAME FILE
//        stores the message FILE in the Outbox of the account NAME, queued
//        for sending

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "config/account_list.h"
#include "config/master_key.h"
#include "foundation/files_paths.h"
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

// An account list of the one account NAME, whose settings Configure writes.
int WriteOneAccount(const char *Name, const std::function<void(TUser &)> &Configure) {
  const std::u16string work = GetDefaultMailDir();
  const std::u16string name = Utf8ToUtf16(Name);
  const std::u16string dir = AppendPathW(work, name);
  ForceDirectoriesLogged(dir);
  auto store = OpenAccountListStorage(false);
  store->WriteInteger(u"Count", 1);
  store->WriteNonPathString(u"User #1", name);
  store->WritePathString(u"Dir #1", dir);
  store->Flush();
  AccountFilesServices().WorkingDir = [work] { return work; };
  TUser account;
  account.AfterConstruction();
  account.SetName(name);
  Configure(account);
  AccountFiles(account).StoreChanges();
  return 0;
}

int WriteMailAccount(char **argv) {
  return WriteOneAccount(argv[2], [argv](TUser &account) {
    TAccountSettings s(account);
    const std::u16string password = Utf8ToUtf16(argv[5]);
    s.SetReceiveHost(u"127.0.0.1");
    s.SetPort_Pop(std::atoi(argv[3]));
    s.SetConnRece(0);
    s.SetAuthMethod(1);  // APOP
    s.SetReceiveUser(u"tester");
    s.SetReceivePassword(password);
    s.SetSmtp(u"127.0.0.1");
    s.SetPort_Smtp(std::atoi(argv[4]));
    s.SetConnSend(0);
    s.Set_SMTPAuth(true);
    s.Set_SpecSMTP(true);
    s.SetSA_SMTP_User(u"tester");
    s.SetSA_SMTP_Pwd(password);
    s.SetFromAddr(u"tester@example.test");
    s.SetFromName(u"Tester");
    s.SetTimeout(30);
  });
}

int WriteImapAccount(char **argv) {
  return WriteOneAccount(argv[2], [argv](TUser &account) {
    account.SetProtocolType(uptIMAP);
    TAccountSettings s(account);
    s.SetReceiveHost(u"127.0.0.1");
    s.SetPort_Imap(std::atoi(argv[3]));
    s.SetConnRece(0);
    s.SetReceiveUser(u"tester");
    s.SetReceivePassword(Utf8ToUtf16(argv[4]));
    s.Set_AllowCleartextLogon(true);
    s.SetTimeout(30);
  });
}

int QueueMessage(char **argv) {
  std::FILE *f = std::fopen(argv[3], "rb");
  if (!f) {
    std::fprintf(stderr, "%s cannot be read\n", argv[3]);
    return 1;
  }
  std::string bytes;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  InitRecords();
  RegisterImapFolderClass();
  LoadAccountsAtStartup();
  TUser *account = LookupUserByName(Utf8ToUtf16(argv[2]));
  if (!account || !account->Outbox) {
    std::fprintf(stderr, "no account %s with an Outbox\n", argv[2]);
    return 1;
  }
  TUnixMsgBase base(account->Outbox);
  if (!base.BeginWrite()) {
    std::fprintf(stderr, "the Outbox's message base cannot be opened\n");
    return 1;
  }
  TMemoryStream message(bytes);
  const std::int32_t index = base.StoreMsgExMemo(&message, "", 0, 0, u"");
  base.EndWrite();
  if (index < 0) {
    std::fprintf(stderr, "the message could not be stored\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  SetProcessArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!LoadKeyFromKeyFile({})) {
    std::fprintf(stderr, "the store key could not be loaded\n");
    return 1;
  }
  if (argc == 6 && std::string(argv[1]) == "--mail") return WriteMailAccount(argv);
  if (argc == 5 && std::string(argv[1]) == "--imap") return WriteImapAccount(argv);
  if (argc == 4 && std::string(argv[1]) == "--queue") return QueueMessage(argv);
  const std::u16string work = GetDefaultMailDir();
  const char16_t *names[] = {u"Alpha", u"Gone", u"Beta"};
  auto store = OpenAccountListStorage(false);
  store->WriteInteger(u"Count", 3);
  for (int n = 1; n <= 3; ++n) {
    std::u16string dir = AppendPathW(work, names[n - 1]);
    if (n != 2) ForceDirectoriesLogged(dir);
    std::u16string num(1, static_cast<char16_t>(u'0' + n));
    store->WriteNonPathString(u"User #" + num, names[n - 1]);
    store->WritePathString(u"Dir #" + num, dir);
  }
  store->WriteNonPathString(u"Default mailto User", u"beta");
  store->Flush();
  if (argc == 3 && std::string(argv[1]) == "--slave") {
    AccountFilesServices().WorkingDir = [work] { return work; };
    TUser alpha;
    alpha.AfterConstruction();
    alpha.SetName(u"Alpha");
    TAccountSettings(alpha).Set_Slave(true);
    TAccountSettings(alpha).SetGuiPassword(Utf8ToUtf16(argv[2]));
    AccountFiles(alpha).StoreChanges();
  }
  return 0;
}
