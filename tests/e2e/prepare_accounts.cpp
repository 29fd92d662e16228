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
//        itself at that value (negative: seconds, positive: minutes), with
//        "atstart" instead it checks once when the program starts
//   prepare_accounts --mail-template NAME POP3_PORT SMTP_PORT PASSWORD HANDLE TEXT
//        the --mail account with a quick template for new messages (HANDLE,
//        its text TEXT)
//   prepare_accounts --two-mail FIRST SECOND POP3_PORT SMTP_PORT PASSWORD
//        the same for two accounts: FIRST as "tester", SECOND as "tester2"
//        (from tester2@example.test), both with a new account's templates;
//        with "sendonfetch" after PASSWORD, FIRST sends its queue whenever
//        it fetches
//   prepare_accounts --imap NAME IMAP_PORT PASSWORD [textonly]
//        the same for an IMAP account on 127.0.0.1:IMAP_PORT (no TLS, the
//        clear-text logon allowed), as "tester" with PASSWORD; with
//        "textonly" it fetches only the text parts of a message
//   prepare_accounts --welcome NAME
//        puts the first run's welcome message into the Inbox of NAME
//   prepare_accounts --newsletter-inbox NAME COUNT
//        writes an account list of one POP3 account NAME whose Inbox holds
//        COUNT unread messages of one sender, "Issue 1"..., each text
//        "Issue number N of the harbour news."
//   prepare_accounts --queue NAME FILE
//        stores the message FILE in the Outbox of the account NAME, queued
//        for sending
//   prepare_accounts --smtp-servers NAME PORT...
//        gives the account NAME a list of SMTP servers "On-The-Go", each its
//        own server on 127.0.0.1 at one PORT, in use with the first chosen
//   prepare_accounts --two-pop3 FIRST SECOND COUNT UNREAD
//        writes an account list of two POP3 accounts and stores COUNT
//        messages in the Inbox of SECOND, all but the last UNREAD of them read
//   prepare_accounts --feeds NAME URL...
//        writes a feed account NAME (protocol RSS) with one enabled feed
//        folder "Feed 1", "Feed 2"... for each URL
//   prepare_accounts --ews NAME ENDPOINT USER PASSWORD
//        writes an EWS account NAME that logs on at ENDPOINT as USER
//   prepare_accounts --exchange NAME HOST USER
//        writes an Exchange account NAME (protocol Exchange) of the mailbox
//        USER on HOST, without a profile name, writing its protocol log
//   prepare_accounts --receive-tls NAME MODE PORT
//        makes the written account NAME fetch over STLS or STARTTLS (MODE 1)
//        or POP3 or IMAP over TLS (MODE 2) from 127.0.0.1:PORT, the server's
//        name "localhost"
//   prepare_accounts --check-every NAME AUTO_CHECK
//        makes the written account NAME check by itself at AUTO_CHECK (as
//        for --mail)
//   prepare_accounts --deletes-on-server NAME
//        makes the written account NAME delete on the server what it fetched
//   prepare_accounts --html-inboxes FIRST FILE1 SECOND FILE2
//        writes two POP3 accounts and stores the message FILE1 in the Inbox
//        of FIRST and FILE2 in the Inbox of SECOND, unread
//   prepare_accounts --colour-group HANDLE
//        writes the colour group HANDLE (red on yellow) into the colour
//        groups file and prints its ID in hexadecimal (eight digits)
//   prepare_accounts --tagged-inbox NAME
//        writes one POP3 account whose Inbox holds three read messages, the
//        second tagged "Urgent; Later"; the colour group "Hot" (red on
//        yellow) in the colour groups file, the tag Urgent's label naming
//        it, and the Tags column in every view mode
//   prepare_accounts --deleted-inbox NAME
//        stores six read messages in the Inbox of the written account NAME,
//        the second, fourth and fifth of them deleted (kept in the base
//        until it is compacted)
//   prepare_accounts --plugin LIBRARY [JUNK_SCORE]
//        writes the plug-in settings file naming the one library LIBRARY;
//        with JUNK_SCORE, mail scored above it goes to the junk folder, read
//   prepare_accounts --antivirus LIBRARY SIGNATURE_DIR ACTION
//        writes the anti-virus settings: fetched mail is checked by the one
//        anti-virus library LIBRARY, configured with SIGNATURE_DIR, and an
//        infected message gets the action numbered ACTION; with "notify"
//        after ACTION its sender is told, with "outgoing" the messages sent
//        are checked too
//   prepare_accounts --filter-folder NAME FOLDER PRESEARCH
//        makes a filtered folder FOLDER under the Inbox of the account NAME
//        that gathers from the Inbox with the pre-search flags PRESEARCH
//   prepare_accounts --quick-filter NAME SET WORD FOLDER
//        stores an active filter in set SET (1 incoming ... 4 replied) of
//        the account NAME that moves a message whose subject contains WORD
//        into the folder FOLDER (made when missing); prints its id
//   prepare_accounts --book "NAME <ADDRESS>"...
//        writes the personal address book of the mail folder with those
//        contacts (an empty one without any)
//   prepare_accounts --favourites "NAME <ADDRESS>"...
//        the same with each contact a favourite of the address book
//   prepare_accounts --history
//        writes the personal address book (Ann Lee, female; Bob Hill with a
//        photo) and the address history of ann@example.test (named as her
//        address), bob@example.test and dan@example.test (no contact)
//   prepare_accounts --read-history
//        prints the address history's entries, "ADDRESS<TAB>NAME" a line, sorted
//   prepare_accounts --dont-track LINE...
//        writes the address history's do-not-track list with those lines
//   prepare_accounts --directory-book PORT BASE
//        makes the personal address book of the mail folder a directory book
//        of the LDAP server on 127.0.0.1:PORT (anonymous, no TLS) under BASE
//   prepare_accounts --two-books
//        writes the personal address book (Ann Jones, Bea Miller with a
//        second address, the group Friends of both) and the book "Work
//        contacts" (Carl Baker), and the address book profile that opens both
//   prepare_accounts --read-book [NAME]
//        prints the contacts of the personal address book, or of the book
//        file NAME (without its extension) of the mail folder, "NAME <ADDRESS>" each
//   prepare_accounts --backup ARCHIVE
//        backs up every account of the account list (its files, folders and
//        attachments) into the maintenance archive ARCHIVE with the backup
//        writer, as the maintenance centre does
//   prepare_accounts --restore ARCHIVE
//        restores the accounts, messages and attachments of ARCHIVE into the
//        accounts of the account list of the same names, without a window
//   prepare_accounts --three-kinds FEED URL POP3 POP3_PORT IMAP IMAP_PORT PASSWORD
//        writes an account list of a feed account FEED with the feed folder
//        "Feed 1" of URL, a POP3 account (APOP) and an IMAP account (the
//        clear-text logon allowed) on 127.0.0.1, both as "tester" with PASSWORD
//   prepare_accounts --auto-backup ARCHIVE SECONDS
//        switches the automatic backup on for every account into ARCHIVE,
//        daily at the time SECONDS from now, and makes its scheduler event
//        as the preferences do
//   prepare_accounts --event SECONDS DESCRIPTION ACTION [PERSONS [DOCUMENTS]]
//        adds a one-time scheduler event starting SECONDS from now whose
//        start action is the stored action line ACTION ("ID,property
//        text"), with PERSONS and DOCUMENTS (links separated by "|") as its
//        linked persons and documents
//   prepare_accounts --maintenance-event NAME SECONDS
//        adds a one-time scheduler event starting SECONDS from now whose
//        start action compacts the Inbox of the account NAME
//   prepare_accounts --read-events
//        prints the description of each event of the events file, one a
//        line (line breaks inside one as spaces)
//   prepare_accounts --notes-pads
//        prints the notes pad's settings and its main pad as the window reads
//        them: "pad: PATH" for each further pad, "active: N", then the main
//        pad's text after a line "main:"
//   prepare_accounts --planner-events
//        writes three events: "Call the dentist" starting 45 seconds from now
//        with its reminder 20 seconds before, "Meeting tomorrow" at 10:00
//        tomorrow and the weekly, important "Weekly review" on today's weekday
//   prepare_accounts --event-times
//        prints each event's description, start, last notified occurrence
//        and last start, separated by tabs

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addrbook/addr_profile.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "backup/backup_writer.h"
#include "backup/archive_header.h"
#include "backup/restore_thread.h"
#include "addrbook/book_file.h"
#include "addrbook/mail_history.h"
#include "addrbook/sample_contacts_test_support.h"
#include "config/account_list.h"
#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/ini_files.h"
#include "config/master_key.h"
#include "config/store_files.h"
#include "foundation/ansi_strings.h"
#include "filters/rules/filter_storage.h"
#include "filters/rules/message_filters.h"
#include "filters/rules/quick_filters.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "model/account.h"
#include "organizer/backup_action.h"
#include "organizer/events_file.h"
#include "organizer/file_times.h"
#include "organizer/maintenance_action.h"
#include "organizer/notes_pads.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/accounts_list.h"
#include "model/folder_registry.h"
#include "model/folder_settings.h"
#include "model/model_startup.h"
#include "model/smtp_servers.h"
#include "model/template_stores.h"
#include "model/welcome_message.h"
#include "msgbase/unix_msg_base.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "msgformat/mime_coders.h"
#include "plugins/pellam_plugin.h"
#include "plugins/antivirus/av_settings.h"
#include "search/colours/colour_groups.h"
#include "search/virtual/virtual_folders.h"
#include "connectors/ews/ews_mail_folder.h"
#include "tests/e2e/e2e_folder_classes.h"
#include "connectors/rss/rss_reader.h"
#include "config/data_store.h"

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
    if (AutoCheck && std::string(AutoCheck) == "atstart") {
      TAccountSettings(account).Set_CheckOnActivate(true);
    } else if (AutoCheck) {
      TAccountSettings s(account);
      s.Set_AutoCheck(true);
      s.SetAutoCheck(std::atoi(AutoCheck));
    }
  });
}

// The --mail account with one quick template for new messages.
int WriteMailAccountWithTemplate(char **argv) {
  return WriteOneAccount(argv[2], [argv](TUser &account) {
    ConfigureMailAccount(account, "tester", argv[3], argv[4], argv[5]);
    TAccountFiles &files = AccountFiles(account);
    // The store first: opening a store without a file empties the list.
    files.QTBase();
    auto *t = new TQTemplate;
    t->SetHandle(Utf8ToUtf16(argv[6]));
    t->SetName(Utf8ToUtf16(argv[6]));
    t->SetTemplate(Utf8ToUtf16(argv[7]));
    t->SetForNew(true);
    t->User = &account;
    t->UserTemplates = files.QTemplates.get();
    files.QTemplates->AddObject(t->Handle(), t);
    files.StoreTemplates();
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

int WriteImapAccount(char **argv, bool TextOnly) {
  return WriteOneAccount(argv[2], [argv, TextOnly](TUser &account) {
    account.SetProtocolType(uptIMAP);
    TAccountSettings s(account);
    s.SetReceiveHost(u"127.0.0.1");
    s.SetPort_Imap(std::atoi(argv[3]));
    s.SetConnRece(0);
    s.SetReceiveUser(u"tester");
    s.SetReceivePassword(Utf8ToUtf16(argv[4]));
    s.Set_AllowCleartextLogon(true);
    s.SetTimeout(30);
    if (TextOnly) {
      s.Set_ImapGetTextOnly(true);
      s.Set_ImapUseGetTextLimit(false);
    }
  });
}

// The accounts of the written account list loaded as a start loads them; the one named Name.
TUser *LoadAccount(const char *Name) {
  InitRecords();
  RegisterImapFolderClass();
  RegisterEwsFolderClass();
  RegisterRssFolderClass();
  LoadAccountsAtStartup();
  return LookupUserByName(Utf8ToUtf16(Name));
}

// Stores each message of Messages (with its flags) in the folder Pick
// chooses of the account Name, through the message base.
int StoreMessages(const char *Name, TMailFolder *TUser::*Pick,
                  const std::vector<std::pair<std::string, std::uint32_t>> &Messages) {
  TUser *account = LoadAccount(Name);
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

// The welcome message a first run leaves in the first account's Inbox,
// stored as that run stores it: only here, unread.
int PutWelcomeMessage(const char *Name) {
  TUser *account = LoadAccount(Name);
  if (account) account->UpdateFolders();
  if (!account || !account->Inbox) {
    std::fprintf(stderr, "no account %s with an Inbox\n", Name);
    return 1;
  }
  TWelcomeMessageParts parts;
  parts.Date = "Sat, 02 Jan 2027 10:00:00 +0000";
  parts.MessageId = "<welcome.1@pellam.invalid>";
  parts.ToName = u"Tester";
  parts.ToAddress = u"tester@example.test";
  parts.Subject = GetLngString(4401);
  parts.Body = GetLngString(4402);
  if (parts.Subject.empty()) parts.Subject = u"Welcome";
  // An IMAP Inbox keeps its base in the account's IMAP folder under the
  // name the folder holds once the program listed it.
  TMailFolder *inbox = account->Inbox;
  std::u16string file = MsgBaseFileNameOfFolder()(inbox);
  const std::u16string imapBase = inbox->TDataContainer::GetWStr(fldv::BaseFile);
  if (account->ProtocolType() == uptIMAP && !imapBase.empty())
    file = AccountFiles(*account).HomeDir() + u"/IMAP/" + imapBase;
  TUnixMsgBase base(file, inbox);
  if (!base.BeginWrite()) {
    std::fprintf(stderr, "the Inbox's message base cannot be opened\n");
    return 1;
  }
  TMemoryStream message(BuildWelcomeMessage(parts));
  const bool stored = base.StoreMsgExMemo(&message, "", 0, 0, u"") >= 0;
  base.EndWrite();
  if (!stored) std::fprintf(stderr, "the welcome message could not be stored\n");
  return stored ? 0 : 1;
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

// Six read messages in the account's Inbox, three of them deleted.
int WriteDeletedInbox(char **argv) {
  std::vector<std::pair<std::string, std::uint32_t>> messages;
  for (int n = 1; n <= 6; ++n) {
    const std::string num = std::to_string(n);
    const bool deleted = n == 2 || n == 4 || n == 5;
    messages.emplace_back("From: Ada Lovelace <ada@example.test>\r\n"
                          "To: Tester <tester@example.test>\r\n"
                          "Subject: Kept or not " + num + "\r\n"
                          "Date: Mon, " + num + " Jun 2026 10:00:00 +0000\r\n"
                          "Message-ID: <mnt-" + num + "@example.test>\r\n"
                          "Content-Type: text/plain; charset=iso-8859-1\r\n"
                          "\r\n"
                          "Message " + num + " \xe9\xe8 with a line of its own.\r\n",
                          deleted ? 3u : 2u);
  }
  return StoreMessages(argv[2], &TUser::Inbox, messages);
}

// One account with a tagged message, the colour group its tag names and a
// Tags column to show the tags in.
int WriteColourGroup(const char *Handle) {
  std::vector<std::unique_ptr<TColorGroup>> groups;
  groups.push_back(std::make_unique<TColorGroup>());
  auto g = std::make_unique<TColorGroup>();
  g->SetHandle(Utf8ToUtf16(Handle));
  g->SetName(Utf8ToUtf16(Handle));
  for (TCGColorID s : {cgiNormal, cgiSelected, cgiNASelected}) {
    g->SetColor(s, 0x000000FFu);
    g->SetBkColor(s, 0x0000FFFFu);
  }
  groups.push_back(std::move(g));
  ReplaceColorGroups(std::move(groups));
  std::printf("%08X\n", static_cast<unsigned>(ColorGroupID(Utf8ToUtf16(Handle))));
  return 0;
}

int WriteNewsletterInbox(const char *Name, int Count) {
  WriteAccounts({Name}, [](TUser &account) {
    TAccountSettings s(account);
    s.SetReceiveHost(u"127.0.0.1");
    s.SetPort_Pop(11000);
    s.SetReceiveUser(u"tester");
    s.SetFromAddr(u"tester@example.test");
  });
  std::vector<std::pair<std::string, std::uint32_t>> messages;
  for (int n = 1; n <= Count; ++n) {
    const std::string num = std::to_string(n);
    messages.emplace_back("From: Harbour News <news@harbour.example>\r\n"
                          "To: Tester <tester@example.test>\r\n"
                          "Subject: Issue " + num + "\r\n"
                          "Message-ID: <issue-" + num + "@harbour.example>\r\n"
                          "Content-Type: text/plain; charset=us-ascii\r\n"
                          "\r\n"
                          "Issue number " + num + " of the harbour news.\r\n",
                          0u);
  }
  return StoreMessages(Name, &TUser::Inbox, messages);
}

int WriteTaggedInbox(char **argv) {
  WriteAccounts({argv[2]}, [](TUser &account) {
    TAccountSettings s(account);
    s.SetReceiveHost(u"127.0.0.1");
    s.SetPort_Pop(11000);
    s.SetReceiveUser(u"tester");
    s.SetFromAddr(u"tester@example.test");
  });
  std::vector<std::pair<std::string, std::uint32_t>> messages;
  for (int n = 1; n <= 3; ++n) {
    const std::string num = std::to_string(n);
    messages.emplace_back("From: Ada Lovelace <ada@example.test>\r\n"
                          "To: Tester <tester@example.test>\r\n"
                          "Subject: Note " + num + "\r\n"
                          "Date: Mon, " + num + " Jun 2026 10:00:00 +0000\r\n"
                          "Message-ID: <note-" + num + "@example.test>\r\n" +
                          std::string(n == 2 ? "X-Message-Tags: Urgent; Later\r\n" : "") +
                          "Content-Type: text/plain; charset=us-ascii\r\n"
                          "\r\n"
                          "Note number " + num + ".\r\n",
                          2u);
  }
  if (StoreMessages(argv[2], &TUser::Inbox, messages) != 0) return 1;
  std::vector<std::unique_ptr<TColorGroup>> groups;
  groups.push_back(std::make_unique<TColorGroup>());
  auto hot = std::make_unique<TColorGroup>();
  hot->SetHandle(u"Hot");
  hot->SetName(u"Hot mail");
  for (TCGColorID s : {cgiNormal, cgiSelected, cgiNASelected}) {
    hot->SetColor(s, 0x000000FFu);
    hot->SetBkColor(s, 0x0000FFFFu);
  }
  groups.push_back(std::move(hot));
  ReplaceColorGroups(std::move(groups));
  TConfigDB *db = GetConfigDB();
  TTagLabel label;
  label.SetName(u"Urgent");
  label.SetBool(TTagLabel::tlUseColorGroup, true);
  label.SetDword(TTagLabel::tlColorGroupID, ColorGroupID(u"Hot"));
  db->SetTagLabel(u"Urgent", &label);
  // The stored view modes and those of each list kind (made now when missing).
  std::vector<TViewMode *> modes;
  for (int i = 0; i < db->ViewModeCount(); ++i) modes.push_back(db->GetViewMode(i));
  for (int tag = -1; tag <= 12; ++tag)
    if (TViewMode *vm = db->GetDefViewMode(tag); vm && std::find(modes.begin(), modes.end(), vm) == modes.end())
      modes.push_back(vm);
  for (TViewMode *vm : modes) {
    for (int t = 0; t < TViewMode::kThreadingCount; ++t) {
      TViewModeThreading *th = vm->GetThreading(t);
      // A mode without columns of its own shows the defaults: they are written out first.
      if (th->ColCount() == 0 && t < 5) vm->SetDefaultColumns(t);
      struct TCol {
        int Idx, Width, Type;
      };
      std::vector<TCol> cols;
      for (int c = 0; c < th->ColCount(); ++c) {
        TViewModeColumn *col = th->GetColumn(c);
        cols.push_back({col->Idx(), col->Width(), col->RType()});
      }
      if (cols.empty()) continue;
      // Right after the subject, where the list's width shows it.
      auto at = std::find_if(cols.begin(), cols.end(), [](const TCol &C) { return C.Idx == 4; });
      cols.insert(at == cols.end() ? cols.end() : at + 1, TCol{22, 140, 0});
      th->SetColCount(static_cast<int>(cols.size()));
      for (std::size_t c = 0; c < cols.size(); ++c) {
        TViewModeColumn *col = th->GetColumn(static_cast<int>(c));
        col->SetIdx(cols[c].Idx);
        col->SetWidth(cols[c].Width);
        col->SetRType(cols[c].Type);
      }
    }
    vm->SaveChanges();
  }
  // The Inbox lists by the generic view mode, with its Tags column.
  TUser *account = LookupUserByName(Utf8ToUtf16(argv[2]));
  if (!account || !account->Inbox || !db->DefViewMode()) return 1;
  SetColumnsType(account->Inbox, mlvfctViewMode);
  SetViewModeID(account->Inbox, Utf8ToUtf16(db->DefViewMode()->UniqueID()));
  account->StoreFolders();
  FreeConfigDB();
  return 0;
}

int WriteFeedAccount(int argc, char **argv) {
  if (WriteOneAccount(argv[2], [](TUser &account) { account.SetProtocolType(uptRSS); }) != 0) return 1;
  TUser *account = LoadAccount(argv[2]);
  if (!account || !account->FolderDB || !account->Folders) {
    std::fprintf(stderr, "no feed account %s\n", argv[2]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    auto *F = dynamic_cast<TRssMailFolder *>(account->FolderDB->CreateItem(kRssFolderFlags));
    if (!F) {
      std::fprintf(stderr, "the folder store made no feed folder\n");
      return 1;
    }
    F->SetData(account, account->Folders, u"Feed " + Utf8ToUtf16(std::to_string(i - 2)));
    account->Folders->AddSubFolder(F);
    F->SetFeedUrl(Utf8ToUtf16(argv[i]));
    F->SetFeedEnabled(true);
    F->TDataContainer::SetWStr(fldv::BaseFile, account->GetNewMBName());
    F->SetModified(true);
  }
  account->Folders->SetModified(true);
  account->StoreFolders();
  return 0;
}

int WriteEwsAccount(char **argv) {
  return WriteOneAccount(argv[2], [argv](TUser &account) {
    account.SetProtocolType(uptEws);
    TAccountSettings s(account);
    s.SetReceiveHost(Utf8ToUtf16(argv[3]));
    s.SetReceiveUser(Utf8ToUtf16(argv[4]));
    s.SetReceivePassword(Utf8ToUtf16(argv[5]));
  });
}

// The account Name of the account list checks by itself at AutoCheck.
int SetAutoCheck(const char *Name, const char *AutoCheck) {
  TUser *account = LoadAccount(Name);
  if (!account) {
    std::fprintf(stderr, "no account %s\n", Name);
    return 1;
  }
  TAccountSettings s(*account);
  s.Set_AutoCheck(true);
  s.SetAutoCheck(std::atoi(AutoCheck));
  AccountFiles(*account).StoreChanges();
  return 0;
}

int SetDeletesOnServer(const char *Name) {
  TUser *account = LoadAccount(Name);
  if (!account) {
    std::fprintf(stderr, "no account %s\n", Name);
    return 1;
  }
  TAccountSettings(*account).Set_DelMessages(true);
  AccountFiles(*account).StoreChanges();
  return 0;
}

int SetReceiveTls(const char *Name, const char *Mode, const char *Port) {
  TUser *account = LoadAccount(Name);
  if (!account) {
    std::fprintf(stderr, "no account %s\n", Name);
    return 1;
  }
  TAccountSettings s(*account);
  const int mode = std::atoi(Mode);
  s.SetReceiveHost(u"localhost");
  s.SetConnRece(mode);
  const bool imap = account->ProtocolType() == uptIMAP;
  if (mode == 2)
    imap ? s.SetPort_Imap_TLS(std::atoi(Port)) : s.SetPort_Pop_TLS(std::atoi(Port));
  else
    imap ? s.SetPort_Imap(std::atoi(Port)) : s.SetPort_Pop(std::atoi(Port));
  AccountFiles(*account).StoreChanges();
  return 0;
}

// The account's own SMTP server and one on each further port as its list of
// servers "On-The-Go", in use with the first one chosen.
int WriteSmtpServers(int argc, char **argv) {
  TUser *account = LoadAccount(argv[2]);
  if (!account) {
    std::fprintf(stderr, "no account %s\n", argv[2]);
    return 1;
  }
  TSmtpServerList list;
  for (int i = 3; i < argc; ++i) {
    auto server = std::make_unique<TSmtpServer>();
    server->LoadFromUser(*account, -1);
    server->SetPort(std::atoi(argv[i]));
    server->SetAuthType(1);
    server->SetUseAuth(true);
    list.push_back(std::move(server));
  }
  SetSMTPServers(*account, &list);
  account->SetBool(accs::ExtraSmtpInUse, true);
  account->SetInt(accs::ExtraSmtpIndex, 0);
  AccountFiles(*account).StoreChanges();
  return 0;
}

// The personal address book of the mail folder ("Pellam.EBD" or ".ABD" as
// the store is encrypted) with one contact per "Name <address>" argument.
int WritePersonalBook(int argc, char **argv, bool Favourites) {
  TAddressBook book;
  book.fName = u"Personal address book";
  for (int i = 2; i < argc; ++i) {
    const std::string text = argv[i];
    const std::size_t lt = text.find(" <");
    if (lt == std::string::npos || text.back() != '>') return 1;
    TAddressItem *contact =
        book.AddAddress(Utf8ToUtf16(text.substr(0, lt)), Utf8ToUtf16(text.substr(lt + 2, text.size() - lt - 3)));
    if (Favourites) contact->SetOption(aioFavourite, true);
  }
  book.SetBookUID(u"0000E2E0-00000001-00000002");
  TBookFile::SaveToFile(book, AppendPathW(GetDefaultMailDir(), IsStoreEncrypted() ? u"Pellam.EBD" : u"Pellam.ABD"));
  return 0;
}

// A book whose contacts show a gender and a photo, and a history of three correspondents.
int WriteHistory() {
  TAddressBook book;
  book.fName = u"Personal address book";
  AddAnnAndBob(book, u"example.test");
  book.SetBookUID(u"0000E2E0-00000001-00000002");
  TBookFile::SaveToFile(book, AppendPathW(GetDefaultMailDir(), IsStoreEncrypted() ? u"Pellam.EBD" : u"Pellam.ABD"));
  AddAddressTextToMailHistory(u"ann@example.test, bob@example.test, dan@example.test");
  if (TMailHistoryItem *E = GetMailHistory()->FindItem(u"ann@example.test", false)) {
    E->SetName(u"ann@example.test");
    GetMailHistory()->UpdateItem(E);
  }
  FinalizeMailHistory();
  return 0;
}

int ReadHistory() {
  std::vector<std::string> lines;
  for (TMailHistoryItem *E : GetMailHistory()->GetAddrList())
    lines.push_back(Utf16ToUtf8(E->EMail()) + "\t" + Utf16ToUtf8(E->Name()));
  std::sort(lines.begin(), lines.end());
  for (const std::string &l : lines) std::printf("%s\n", l.c_str());
  FinalizeMailHistory();
  return 0;
}

// The do-not-track list beside the history, one pattern line each.
int WriteDontTrack(int argc, char **argv) {
  TStringList lines;
  for (int i = 2; i < argc; ++i) lines.Add(Utf8ToUtf16(argv[i]));
  SaveStringsToStoreFile(GetMailHistory()->DontTrackFileName(), lines, 2);
  FinalizeMailHistory();
  return 0;
}

// The personal book as a directory book on 127.0.0.1.
int WriteDirectoryBook(char **argv) {
  TAddressBook book;
  book.fName = u"Directory";
  book.fBookType = abhLdap;
  book.fLdapServer = u"127.0.0.1";
  book.fLdapPort = std::atoi(argv[2]);
  book.fLdapSearchBase = Utf8ToUtf16(argv[3]);
  book.fLdapSearchTime = 10;
  book.SetBookUID(u"0000E2E0-00000001-00000002");
  TBookFile::SaveToFile(book, AppendPathW(GetDefaultMailDir(), IsStoreEncrypted() ? u"Pellam.EBD" : u"Pellam.ABD"));
  return 0;
}

// Two books with a group, and the profile that opens them.
int WriteTwoBooks() {
  const std::u16string dir = GetDefaultMailDir();
  const bool encrypted = IsStoreEncrypted();
  const std::u16string personal = AppendPathW(dir, encrypted ? u"Pellam.EBD" : u"Pellam.ABD");
  const std::u16string work = AppendPathW(dir, encrypted ? u"Work.EBD" : u"Work.ABD");
  {
    TAddressBook book;
    book.fName = u"Personal address book";
    TAddressItem *ann = book.AddAddress(u"Ann Jones", u"ann@example.test");
    TAddressItem *bea = book.AddAddress(u"Bea Miller", u"bea@example.test");
    bea->AddEmail(u"bea@home.test");
    TAddressGroup *friends = book.AddGroup(u"Friends", u"friends");
    friends->SetOptions(0);
    friends->AddItems({ann, bea});
    book.SetBookUID(u"0000E2E0-00000001-00000002");
    TBookFile::SaveToFile(book, personal);
  }
  {
    TAddressBook book;
    book.fName = u"Work contacts";
    book.AddAddress(u"Carl Baker", u"carl@example.test");
    book.SetBookUID(u"0000E2E0-00000001-00000003");
    TBookFile::SaveToFile(book, work);
  }
  TAddrWindowData data;
  for (const std::u16string &file : {personal, work}) {
    auto book = std::make_unique<TAddressBook>();
    TBookFile::LoadFromFile(*book, file);
    book->fFileName = file;
    data.AddAddressBook(std::move(book));
  }
  data.DefaultBook = data.AddrBooks().front();
  TAddrProfile profile(data, nullptr);
  profile.Encrypted = encrypted;
  profile.ProfileDir = dir.back() == u'/' ? dir : dir + u"/";
  profile.ProfileName = profile.ProfileDir + (encrypted ? u"ADDRBOOK.ENI" : u"ADDRBOOK.INI");
  profile.StoreProfile();
  return 0;
}

// The contacts of the personal address book as "Name <address>" lines, each
// address of a contact after its main one.
int ReadBook(const std::u16string &Name) {
  TAddressBook book;
  TBookFile::LoadFromFile(book, AppendPathW(GetDefaultMailDir(), Name + (IsStoreEncrypted() ? u".EBD" : u".ABD")));
  for (int i = 0; i < book.Count(); ++i) {
    TAddressItem *I = book.GetItem(i);
    std::string line = Utf16ToUtf8(I->Name()) + " <" + Utf16ToUtf8(I->MainEmail()) + ">";
    for (const std::u16string &e : I->Emails())
      if (e != I->MainEmail()) line += " " + Utf16ToUtf8(e);
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

}  // namespace

// A filtered folder Name under the account's Inbox that gathers from the
// Inbox, with the pre-search flags given (the dialog that would set them
// does not exist yet).
int WriteFilterFolder(char **argv) {
  InitRecords();
  RegisterImapFolderClass();
  InitVirtualFolders();
  LoadAccountsAtStartup();
  TUser *account = LookupUserByName(Utf8ToUtf16(argv[2]));
  if (!account || !account->Inbox) {
    std::fprintf(stderr, "no account %s with an Inbox\n", argv[2]);
    return 1;
  }
  TFilterMailFolder *F = CreateFilterFolder(account, account->Inbox, {account->Inbox}, Utf8ToUtf16(argv[3]));
  if (!F) {
    std::fprintf(stderr, "the filtered folder could not be made\n");
    return 1;
  }
  F->SetPreSearchFlags(static_cast<std::uint32_t>(std::atoi(argv[4])));
  account->StoreFolders();
  return 0;
}

// A filter that moves messages by a word of their subject, stored in a set.
int WriteQuickFilter(char **argv) {
  InitRecords();
  RegisterImapFolderClass();
  InstallFilterStoreHooks();
  LoadAccountsAtStartup();
  TUser *account = LookupUserByName(Utf8ToUtf16(argv[2]));
  if (!account) {
    std::fprintf(stderr, "no account %s\n", argv[2]);
    return 1;
  }
  bool existed = false;
  TMailFolder *target = FindOrMakeFolderPath(*account, Utf8ToUtf16(argv[5]), existed);
  if (!target) {
    std::fprintf(stderr, "the folder %s could not be made\n", argv[5]);
    return 1;
  }
  account->StoreFolders();
  TQuickFilter q;
  q.Name = u"move " + Utf8ToUtf16(argv[4]);
  q.Conditions.push_back({qcfSubject, Utf8ToUtf16(argv[4]), qcmContains});
  q.MoveFolder = target->FullUserNameSearchable();
  TMessageFilter *f = StoreQuickFilter(*account, q, std::atoi(argv[3]), false);
  if (!f) {
    std::fprintf(stderr, "the filter could not be stored\n");
    return 1;
  }
  // A quick filter gets its id on first use: it is made and stored now, so
  // that the event can name it.
  const std::u16string uid = f->GetUID();
  AccountFilterStore(*account)->UpdateItem(f);
  std::printf("%s\n", Utf16ToUtf8(uid).c_str());
  return 0;
}

// The plug-in settings file naming one library, which the next start loads.
int WritePluginSettings(const char *Path, const char *JunkScore) {
  TBigIniFile ini(PluginSettingsFileName(), IsStoreEncrypted());
  if (JunkScore) {
    ini.WriteBool("AntiSpam", "Junk", true);
    ini.WriteInteger("AntiSpam", "JunkScore", std::atoi(JunkScore));
    ini.WriteBool("AntiSpam", "MarkJunkRead", true);
  }
  ini.WriteInteger("Plugins", "Count", 1);
  ini.WriteStringU("Plugins", "Plugin #1", CollapsePathMacros(Utf8ToUtf16(Path)));
  ini.FlushFile();
  return 0;
}

// The anti-virus settings: fetched mail is checked by the library, which is
// given the signature folder as its configuration, and Action is taken.
int WriteAntiVirusSettings(const char *Library, const char *SignatureDir, const char *Action, bool Notify,
                           bool Outgoing) {
  TBigIniFile ini(AVSettingsFileName(), IsStoreEncrypted());
  ini.WriteBool("General", "CheckMail", true);
  ini.WriteBool("General", "SendNotify", Notify);
  ini.WriteBool("General", "CheckOutgoing", Outgoing);
  ini.WriteInteger("General", "Action", std::atoi(Action));
  ini.WriteInteger("Checkers", "Count", 1);
  ini.WriteString("Checkers", "Checker #1", "TAVDLLPlugin." + Utf16ToUtf8(CollapsePathMacros(Utf8ToUtf16(Library))));
  ini.WriteString("Checkers", "Checker Data #1", Base64Coder().EncodeStr(SignatureDir));
  ini.FlushFile();
  return 0;
}

// The writer's backup of the accounts of the account list.
int WriteBackup(const char *Archive) {
  InitRecords();
  RegisterImapFolderClass();
  RegisterRssFolderClass();
  LoadAccountsAtStartup();
  const TBackupOptions options =
      BackupOptionSet(bkoAccount) | BackupOptionSet(bkoMessage) | BackupOptionSet(bkoAttach);
  TBackupThread writer(0, nullptr, options, UsersList(), {}, Utf8ToUtf16(Archive), u"", u"", u"", nullptr, nullptr);
  writer.RunHere();
  if (writer.Error) {
    std::fprintf(stderr, "the backup failed\n");
    return 1;
  }
  return 0;
}

// Restores the archive into the accounts of the account list of the same
// names (accounts, messages and attachments), without a window.
int RestoreBackup(const char *Archive) {
  InitRecords();
  RegisterImapFolderClass();
  RegisterEwsFolderClass();
  RegisterRssFolderClass();
  LoadAccountsAtStartup();
  const std::u16string file = Utf8ToUtf16(Archive);
  auto stream = OpenFileWithRetry(file, true, false);
  auto header = stream ? ReadArchiveHeader(*stream, file, u"", akBackup, 0) : nullptr;
  stream.reset();
  if (!header) {
    std::fprintf(stderr, "the archive cannot be read\n");
    return 1;
  }
  std::vector<std::unique_ptr<TUserWrap>> wraps;
  std::vector<const TUserWrap *> map;
  for (TUser *U : UsersList()) {
    wraps.push_back(std::make_unique<TUserWrap>());
    wraps.back()->U = U;
    wraps.back()->Name = U->Name();
    map.push_back(wraps.back().get());
  }
  const TBackupOptions options =
      BackupOptionSet(bkoAccount) | BackupOptionSet(bkoMessage) | BackupOptionSet(bkoAttach);
  TRestoreThread restore(0, nullptr, {header.get()}, map, options, nullptr);
  restore.RunHere();
  if (restore.Error) {
    std::fprintf(stderr, "the restore failed\n");
    return 1;
  }
  StoreAllAccountChanges();
  return 0;
}

// A feed account with one feed, a POP3 account and an IMAP account that log
// on to 127.0.0.1 as "tester" with Password.
int WriteThreeKinds(char **argv) {
  const std::string feed = argv[2], pop3 = argv[4], imap = argv[6];
  const int pop3Port = std::atoi(argv[5]), imapPort = std::atoi(argv[7]);
  const std::u16string password = Utf8ToUtf16(argv[8]);
  const int r = WriteAccounts({argv[2], argv[4], argv[6]}, [&](TUser &account) {
    const std::string name = Utf16ToUtf8(account.Name());
    if (name == feed) {
      account.SetProtocolType(uptRSS);
      return;
    }
    if (name == imap) account.SetProtocolType(uptIMAP);
    TAccountSettings s(account);
    s.SetReceiveHost(u"127.0.0.1");
    s.SetConnRece(0);
    s.SetReceiveUser(u"tester");
    s.SetReceivePassword(password);
    s.SetTimeout(30);
    if (name == imap) {
      s.SetPort_Imap(imapPort);
      s.Set_AllowCleartextLogon(true);
    } else {
      s.SetPort_Pop(pop3Port);
      s.SetAuthMethod(1);  // APOP
    }
  });
  if (r != 0) return r;
  TUser *account = LoadAccount(argv[2]);
  if (!account || !account->Folders) return 1;
  auto *F = dynamic_cast<TRssMailFolder *>(account->FolderDB->CreateItem(kRssFolderFlags));
  if (!F) return 1;
  F->SetData(account, account->Folders, u"Feed 1");
  account->Folders->AddSubFolder(F);
  F->SetFeedUrl(Utf8ToUtf16(argv[3]));
  F->SetFeedEnabled(true);
  F->TDataContainer::SetWStr(fldv::BaseFile, account->GetNewMBName());
  F->SetModified(true);
  account->Folders->SetModified(true);
  account->StoreFolders();
  return 0;
}

int SetAutoBackup(const char *Archive, int Seconds) {
  StartFileTimes(SystemFileTimeStartup());
  TConfigDB *db = GetConfigDB();
  db->EnsureMiscOptions();
  TMiscOptions &o = *db->MiscOptions();
  o.SetAutoBackUp(true);
  o.SetBackUpInterval(1);
  o.SetBackUpStart(Utf8ToUtf16(FTToICalUTC(LocalNowFT() + Seconds * kFTSecond)));
  o.SetBackUpFileName(Utf8ToUtf16(Archive));
  o.SetBackupIncremental(false);
  o.SetBackupAccounts(u"all");
  o.SetBackUpAttach(true);
  o.SetBackupUsePassword(false);
  db->UpdateItem(&o);
  auto events = CreateDCStorage<TEventList>(GetDefaultMailDir() + GetEventsCfgFileName());
  UpdateAutoBackupEvent(*events, *db);
  FreeConfigDB();
  return 0;
}

// The links of a "|"-separated text, one a line.
std::u16string LinkLines(const char *Links) {
  std::string text = Links ? Links : "";
  std::replace(text.begin(), text.end(), '|', '\n');
  return Utf8ToUtf16(text);
}

int AddEvent(int Seconds, const char *Description, const char *Action, const char *Persons, const char *Documents) {
  StartFileTimes(SystemFileTimeStartup());
  std::unique_ptr<TTimeAction> action = ReadTimeActionLine(Utf8ToUtf16(Action));
  if (!action) {
    std::fprintf(stderr, "the action line names no action class\n");
    return 1;
  }
  auto events = CreateDCStorage<TEventList>(GetDefaultMailDir() + GetEventsCfgFileName());
  TTimeTemplate event;
  event.SetStart(LocalNowFT() + Seconds * kFTSecond);
  event.SetDescription(Utf8ToUtf16(Description));
  event.SetLinkAddrs(LinkLines(Persons));
  event.SetLinkDocs(LinkLines(Documents));
  event.GetActions();
  event.AddAction(std::move(action), false);
  event.SaveActions();
  return events->UpdateEvent(&event) ? 0 : 1;
}

int ReadEvents() {
  StartFileTimes(SystemFileTimeStartup());
  auto events = CreateDCStorage<TEventList>(GetDefaultMailDir() + GetEventsCfgFileName());
  for (int i = 0; i < events->EventCount(); ++i) {
    std::string text = Utf16ToUtf8(events->GetEvent(i)->Description());
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::printf("%s\n", text.c_str());
  }
  return 0;
}

// The planner's events: one that starts 45 seconds from now and reminds 20
// seconds before (its reminder comes to the front), one of tomorrow 10:00 and
// a weekly important one on today's weekday.
int WritePlannerEvents() {
  StartFileTimes(SystemFileTimeStartup());
  auto events = CreateDCStorage<TEventList>(GetDefaultMailDir() + GetEventsCfgFileName());
  const TFileTime now = TruncToSecondsFT(LocalNowFT());
  TTimeTemplate soon;
  soon.SetDescription(u"Call the dentist\r\nbring the card");
  soon.SetStart(now + 45 * kFTSecond);
  soon.SetDuration(1);
  soon.SetDurationType(tttbMin);
  soon.SetNotification(true);
  soon.SetNotifyBefore(20);
  soon.SetNotifyTimeType(tttbSec);
  soon.SetBool(75, true);
  events->UpdateEvent(&soon);
  TTimeTemplate tomorrow;
  tomorrow.SetDescription(u"Meeting tomorrow");
  tomorrow.SetStart(DateOfFT(now) + kFTDay + 10 * kFTHour);
  tomorrow.SetDuration(1);
  tomorrow.SetDurationType(tttbHours);
  events->UpdateEvent(&tomorrow);
  TTimeTemplate weekly;
  weekly.SetDescription(u"Weekly review");
  weekly.SetStart(DateOfFT(now) - 7 * kFTDay + 16 * kFTHour);
  weekly.SetDuration(1);
  weekly.SetDurationType(tttbHours);
  weekly.SetRecur(true);
  weekly.SetRepeatBy(tttbWeeks);
  weekly.SetRepeatInc(1);
  weekly.SetWeeklyType(ttrtWeeklyDays);
  weekly.SetWeeklyDays(static_cast<TTTWeekDays>(1u << (DayOfWeekFT(now) - 1)));
  weekly.SetInt(ttvPriority, 1);
  events->UpdateEvent(&weekly);
  return 0;
}

// Each event's description, its last notified occurrence and its last start (stored stamps).
int PrintEventTimes() {
  StartFileTimes(SystemFileTimeStartup());
  auto events = CreateDCStorage<TEventList>(GetDefaultMailDir() + GetEventsCfgFileName());
  for (int i = 0; i < events->EventCount(); ++i) {
    TTimeTemplate *e = events->GetEvent(i);
    std::string text = Utf16ToUtf8(e->Description());
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::printf("%s\tstart=%s\tnotified=%s\tstarted=%s\n", text.c_str(), FTToICalLocal(e->Start()).c_str(),
                Utf16ToUtf8(e->GetWStr(ttvLastNotificationTime)).c_str(),
                e->HasIndex(ttvLastStart) ? FTToICalLocal(e->GetInt64(ttvLastStart)).c_str() : "");
  }
  return 0;
}

int PrintNotesPads() {
  TNotesPadStore pads(u"");
  pads.ShowError = [](const std::u16string &E) { std::fprintf(stderr, "%s\n", Utf16ToUtf8(E).c_str()); };
  pads.LoadCfg();
  for (std::size_t i = 1; i < pads.Pads.size(); ++i)
    std::printf("pad: %s\n", Utf16ToUtf8(pads.Pads[i].second->FName).c_str());
  std::printf("active: %d\nmain:\n%s\n", pads.Active, Utf16ToUtf8(pads.ReadPad(0)).c_str());
  return 0;
}

// The event of a folder maintenance that compacts the account's Inbox.
int AddMaintenanceEvent(const char *Name, int Seconds) {
  TUser *account = LoadAccount(Name);
  if (!account || !account->Inbox) {
    std::fprintf(stderr, "no account %s with an Inbox\n", Name);
    return 1;
  }
  TFolderIDList ids;
  ids.AddFolder(account->Inbox);
  TTimeMntAction action;
  TMaintenanceSettings settings;
  settings.Folders = ids.Text();
  settings.Compress = true;
  action.SetSettings(settings);
  const std::string line = std::to_string(action.ID()) + "," + Utf16ToUtf8(action.GetText());
  return AddEvent(Seconds, "Compact the Inbox", line.c_str(), nullptr, nullptr);
}

int main(int argc, char **argv) {
  SetProcessArguments(std::vector<std::string>(argv + 1, argv + argc));
  // The folders the program decides at its start: MAIL/ beside this copy of the tool.
  DecideWorkDir({});
  if (!LoadKeyFromKeyFile({})) {
    std::fprintf(stderr, "the store key could not be loaded\n");
    return 1;
  }
  if ((argc == 6 || argc == 7) && std::string(argv[1]) == "--mail")
    return WriteMailAccount(argv, argc == 7 ? argv[6] : nullptr);
  if ((argc == 5 || (argc == 6 && std::string(argv[5]) == "textonly")) && std::string(argv[1]) == "--imap")
    return WriteImapAccount(argv, argc == 6);
  if (argc == 3 && std::string(argv[1]) == "--welcome") return PutWelcomeMessage(argv[2]);
  if (argc == 8 && std::string(argv[1]) == "--mail-template") return WriteMailAccountWithTemplate(argv);
  if ((argc == 7 || argc == 8) && std::string(argv[1]) == "--two-mail")
    return WriteTwoMailAccounts(argv, argc == 8 && std::string(argv[7]) == "sendonfetch");
  if (argc == 4 && std::string(argv[1]) == "--queue") return QueueMessage(argv);
  if (argc == 6 && std::string(argv[1]) == "--two-pop3") return WriteTwoPop3(argv);
  if (argc == 6 && std::string(argv[1]) == "--html-inboxes") return WriteHtmlInboxes(argv);
  if (argc == 3 && std::string(argv[1]) == "--tagged-inbox") return WriteTaggedInbox(argv);
  if (argc == 4 && std::string(argv[1]) == "--newsletter-inbox") return WriteNewsletterInbox(argv[2], std::atoi(argv[3]));
  if (argc == 3 && std::string(argv[1]) == "--colour-group") return WriteColourGroup(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--deleted-inbox") return WriteDeletedInbox(argv);
  if (argc == 4 && std::string(argv[1]) == "--maintenance-event") return AddMaintenanceEvent(argv[2], std::atoi(argv[3]));
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--plugin")
    return WritePluginSettings(argv[2], argc == 4 ? argv[3] : nullptr);
  if (argc >= 5 && argc <= 7 && std::string(argv[1]) == "--antivirus") {
    const std::vector<std::string> flags(argv + 5, argv + argc);
    auto has = [&](const char *F) { return std::find(flags.begin(), flags.end(), F) != flags.end(); };
    return WriteAntiVirusSettings(argv[2], argv[3], argv[4], has("notify"), has("outgoing"));
  }
  if (argc == 5 && std::string(argv[1]) == "--filter-folder") return WriteFilterFolder(argv);
  if (argc == 6 && std::string(argv[1]) == "--quick-filter") return WriteQuickFilter(argv);
  if (argc >= 4 && std::string(argv[1]) == "--feeds") return WriteFeedAccount(argc, argv);
  if (argc == 6 && std::string(argv[1]) == "--ews") return WriteEwsAccount(argv);
  if (argc == 5 && std::string(argv[1]) == "--exchange")
    return WriteOneAccount(argv[2], [argv](TUser &account) {
      account.SetProtocolType(uptExchange);
      TAccountSettings s(account);
      s.SetReceiveHost(Utf8ToUtf16(argv[3]));
      s.SetReceiveUser(Utf8ToUtf16(argv[4]));
      s.SetExchangeLog(true);
    });
  if (argc == 4 && std::string(argv[1]) == "--check-every") return SetAutoCheck(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "--deletes-on-server") return SetDeletesOnServer(argv[2]);
  if (argc == 5 && std::string(argv[1]) == "--receive-tls") return SetReceiveTls(argv[2], argv[3], argv[4]);
  if (argc >= 4 && std::string(argv[1]) == "--smtp-servers") return WriteSmtpServers(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "--book") return WritePersonalBook(argc, argv, false);
  if (argc >= 2 && std::string(argv[1]) == "--favourites") return WritePersonalBook(argc, argv, true);
  if (argc == 2 && std::string(argv[1]) == "--history") return WriteHistory();
  if (argc == 2 && std::string(argv[1]) == "--read-history") return ReadHistory();
  if (argc >= 3 && std::string(argv[1]) == "--dont-track") return WriteDontTrack(argc, argv);
  if (argc == 4 && std::string(argv[1]) == "--directory-book") return WriteDirectoryBook(argv);
  if (argc == 2 && std::string(argv[1]) == "--two-books") return WriteTwoBooks();
  if ((argc == 2 || argc == 3) && std::string(argv[1]) == "--read-book")
    return ReadBook(argc == 3 ? Utf8ToUtf16(argv[2]) : u"Pellam");
  if (argc == 3 && std::string(argv[1]) == "--backup") return WriteBackup(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--restore") return RestoreBackup(argv[2]);
  if (argc == 9 && std::string(argv[1]) == "--three-kinds") return WriteThreeKinds(argv);
  if (argc == 2 && std::string(argv[1]) == "--read-events") return ReadEvents();
  if (argc >= 5 && argc <= 7 && std::string(argv[1]) == "--event")
    return AddEvent(std::atoi(argv[2]), argv[3], argv[4], argc >= 6 ? argv[5] : nullptr, argc == 7 ? argv[6] : nullptr);
  if (argc == 4 && std::string(argv[1]) == "--auto-backup") return SetAutoBackup(argv[2], std::atoi(argv[3]));
  if (argc == 2 && std::string(argv[1]) == "--notes-pads") return PrintNotesPads();
  if (argc == 2 && std::string(argv[1]) == "--planner-events") return WritePlannerEvents();
  if (argc == 2 && std::string(argv[1]) == "--event-times") return PrintEventTimes();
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
