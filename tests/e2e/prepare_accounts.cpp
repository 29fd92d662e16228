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
//        both as the user "tester" with PASSWORD, from tester@example.test;
//        with AUTO_CHECK after PASSWORD the account checks its mail by
//        itself at that value (negative: seconds, positive: minutes)
//   prepare_accounts --two-mail FIRST SECOND POP3_PORT SMTP_PORT PASSWORD
//        the same for two accounts: FIRST as "tester", SECOND as "tester2"
//        (from tester2@example.test), both with a new account's templates;
//        with "sendonfetch" after PASSWORD, FIRST sends its queue whenever
//        it fetches
//   prepare_accounts --imap NAME IMAP_PORT PASSWORD
//        the same for an IMAP account on 127.0.0.1:IMAP_PORT (no TLS, the
//        clear-text logon allowed), as "tester" with PASSWORD
//   prepare_accounts --queue NAME FILE
//        stores the message FILE in the Outbox of the account NAME, queued
//        for sending
//   prepare_accounts --two-pop3 FIRST SECOND COUNT UNREAD
//        writes an account list of two POP3 accounts and stores COUNT
//        messages in the Inbox of SECOND, all but the last UNREAD of them read
//   prepare_accounts --html-inboxes FIRST FILE1 SECOND FILE2
//        writes two POP3 accounts and stores the message FILE1 in the Inbox
//        of FIRST and FILE2 in the Inbox of SECOND, unread

#include <cctype>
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

// An account list of the accounts Names, whose settings Configure writes.
int WriteAccounts(const std::vector<const char *> &Names, const std::function<void(TUser &)> &Configure) {
  const std::u16string work = GetDefaultMailDir();
  auto store = OpenAccountListStorage(false);
  store->WriteInteger(u"Count", static_cast<int>(Names.size()));
  AccountFilesServices().WorkingDir = [work] { return work; };
  for (std::size_t n = 1; n <= Names.size(); ++n) {
    const std::u16string name = Utf8ToUtf16(Names[n - 1]);
    const std::u16string dir = AppendPathW(work, name);
    ForceDirectoriesLogged(dir);
    const std::u16string num = Utf8ToUtf16(std::to_string(n));
    store->WriteNonPathString(u"User #" + num, name);
    store->WritePathString(u"Dir #" + num, dir);
    TUser account;
    account.AfterConstruction();
    account.SetName(name);
    Configure(account);
    AccountFiles(account).StoreChanges();
  }
  store->Flush();
  return 0;
}

int WriteOneAccount(const char *Name, const std::function<void(TUser &)> &Configure) {
  return WriteAccounts({Name}, Configure);
}

// A POP3 and SMTP account on 127.0.0.1 that logs on as User.
void ConfigureMailAccount(TUser &account, const std::string &User, const char *Pop3Port, const char *SmtpPort,
                          const char *Password) {
  TAccountSettings s(account);
  const std::u16string password = Utf8ToUtf16(Password), user = Utf8ToUtf16(User);
  s.SetReceiveHost(u"127.0.0.1");
  s.SetPort_Pop(std::atoi(Pop3Port));
  s.SetConnRece(0);
  s.SetAuthMethod(1);  // APOP
  s.SetReceiveUser(user);
  s.SetReceivePassword(password);
  s.SetSmtp(u"127.0.0.1");
  s.SetPort_Smtp(std::atoi(SmtpPort));
  s.SetConnSend(0);
  s.Set_SMTPAuth(true);
  s.Set_SpecSMTP(true);
  s.SetSA_SMTP_User(user);
  s.SetSA_SMTP_Pwd(password);
  s.SetFromAddr(user + u"@example.test");
  s.SetFromName(u"Tester");
  s.SetTimeout(30);
}

int WriteMailAccount(char **argv, const char *AutoCheck) {
  return WriteOneAccount(argv[2], [argv, AutoCheck](TUser &account) {
    ConfigureMailAccount(account, "tester", argv[3], argv[4], argv[5]);
    if (AutoCheck) {
      TAccountSettings s(account);
      s.Set_AutoCheck(true);
      s.SetAutoCheck(std::atoi(AutoCheck));
    }
  });
}

// Two mail accounts: the first logs on as "tester", the second as "tester2";
// with SendOnFetch the first sends its queue whenever it fetches.
int WriteTwoMailAccounts(char **argv, bool SendOnFetch) {
  const std::string first = argv[2];
  return WriteAccounts({argv[2], argv[3]}, [argv, first, SendOnFetch](TUser &account) {
    const bool isFirst = Utf16ToUtf8(account.Name()) == first;
    ConfigureMailAccount(account, isFirst ? "tester" : "tester2", argv[4], argv[5], argv[6]);
    // The templates a new account gets (the reply template quotes the original).
    AccountFiles(account).SetDefaultTemplates(false);
    if (isFirst && SendOnFetch) TAccountSettings(account).Set_SendOnFetch(true);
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

// Stores each message of Messages (with its flags) in the folder Pick
// chooses of the account Name, through the message base.
int StoreMessages(const char *Name, TMailFolder *TUser::*Pick,
                  const std::vector<std::pair<std::string, std::uint32_t>> &Messages) {
  InitRecords();
  RegisterImapFolderClass();
  LoadAccountsAtStartup();
  TUser *account = LookupUserByName(Utf8ToUtf16(Name));
  TMailFolder *folder = account ? account->*Pick : nullptr;
  if (!folder) {
    std::fprintf(stderr, "no account %s with that folder\n", Name);
    return 1;
  }
  TUnixMsgBase base(folder);
  if (!base.BeginWrite()) {
    std::fprintf(stderr, "the folder's message base cannot be opened\n");
    return 1;
  }
  for (const auto &[bytes, flags] : Messages) {
    TMemoryStream message(bytes);
    if (base.StoreMsgExMemo(&message, "", flags, 0, u"") < 0) {
      base.EndWrite();
      std::fprintf(stderr, "a message could not be stored\n");
      return 1;
    }
  }
  base.EndWrite();
  return 0;
}

// The bytes of a file; false when it cannot be read.
bool ReadWhole(const char *Path, std::string &Bytes) {
  std::FILE *f = std::fopen(Path, "rb");
  if (!f) {
    std::fprintf(stderr, "%s cannot be read\n", Path);
    return false;
  }
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) Bytes.append(buf, n);
  std::fclose(f);
  return true;
}

int QueueMessage(char **argv) {
  std::string bytes;
  if (!ReadWhole(argv[3], bytes)) return 1;
  return StoreMessages(argv[2], &TUser::Outbox, {{bytes, 0}});
}

// Two POP3 accounts whose Inboxes hold one message each, read from a file.
int WriteHtmlInboxes(char **argv) {
  std::string first, second;
  if (!ReadWhole(argv[3], first) || !ReadWhole(argv[5], second)) return 1;
  int port = 11000;
  WriteAccounts({argv[2], argv[4]}, [&port](TUser &account) {
    TAccountSettings s(account);
    s.SetReceiveHost(u"127.0.0.1");
    s.SetPort_Pop(port++);
    s.SetReceiveUser(u"tester");
    s.SetFromAddr(u"tester@example.test");
  });
  if (StoreMessages(argv[2], &TUser::Inbox, {{first, 0}}) != 0) return 1;
  return StoreMessages(argv[4], &TUser::Inbox, {{second, 0}});
}

// Two POP3 accounts; Count messages of varied senders and subjects in the
// second one's Inbox, the last Unread of them unread.
int WriteTwoPop3(char **argv) {
  const int count = std::atoi(argv[4]), unread = std::atoi(argv[5]);
  int port = 11000;
  WriteAccounts({argv[2], argv[3]}, [&port](TUser &account) {
    TAccountSettings s(account);
    s.SetReceiveHost(u"127.0.0.1");
    s.SetPort_Pop(port++);
    s.SetReceiveUser(u"tester");
    s.SetFromAddr(u"tester@example.test");
  });
  const char *senders[] = {"Ada Lovelace", "Alan Turing", "Grace Hopper", "Edsger Dijkstra", "Barbara Liskov"};
  std::vector<std::pair<std::string, std::uint32_t>> messages;
  for (int n = 1; n <= count; ++n) {
    const std::string sender = senders[n % 5];
    std::string first = sender.substr(0, sender.find(' '));
    for (char &c : first) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string num = std::to_string(n);
    std::string m = "From: " + sender + " <" + first + "@example.test>\r\n"
                    "To: Tester <tester@example.test>\r\n"
                    "Subject: Report number " + num + "\r\n"
                    "Date: Mon, " + std::to_string(1 + n % 28) + " Jun 2026 10:" + std::to_string(10 + n % 50) +
                    ":00 +0000\r\n"
                    "Message-ID: <report-" + num + "@example.test>\r\n"
                    "MIME-Version: 1.0\r\n"
                    "Content-Type: text/plain; charset=us-ascii\r\n"
                    "\r\n"
                    "Hello,\r\n\r\nthis is report number " + num + " from " + sender + ".\r\n";
    messages.emplace_back(std::move(m), n <= count - unread ? 2u : 0u);
  }
  return StoreMessages(argv[3], &TUser::Inbox, messages);
}

}  // namespace

int main(int argc, char **argv) {
  SetProcessArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!LoadKeyFromKeyFile({})) {
    std::fprintf(stderr, "the store key could not be loaded\n");
    return 1;
  }
  if ((argc == 6 || argc == 7) && std::string(argv[1]) == "--mail")
    return WriteMailAccount(argv, argc == 7 ? argv[6] : nullptr);
  if (argc == 5 && std::string(argv[1]) == "--imap") return WriteImapAccount(argv);
  if ((argc == 7 || argc == 8) && std::string(argv[1]) == "--two-mail")
    return WriteTwoMailAccounts(argv, argc == 8 && std::string(argv[7]) == "sendonfetch");
  if (argc == 4 && std::string(argv[1]) == "--queue") return QueueMessage(argv);
  if (argc == 6 && std::string(argv[1]) == "--two-pop3") return WriteTwoPop3(argv);
  if (argc == 6 && std::string(argv[1]) == "--html-inboxes") return WriteHtmlInboxes(argv);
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
