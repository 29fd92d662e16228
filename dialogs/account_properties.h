#pragma once
// The rules of the "Account Properties" window that need no window: its page
// tree and the pages each kind of account keeps, the tree's navigation, the
// checks of OK and the order in which OK stores, the move of the home
// directory, and the way in through EditAccount with its lock.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/account_templates.h"
#include "model/mail_tasks.h"
#include "model/model_services.h"

class TUser;
class TObject;

// ---- Pages and the tree

// The page numbers of the tree's nodes.
enum TAccountPage : int {
  apGeneral = 0,
  apTransport = 1,
  apMsgManagement = 2,
  apOptions = 3,
  apFiles = 4,
  apTemplates = 5,
  apNewMsg = 6,
  apReply = 7,
  apForward = 8,
  apConfirm = 9,
  apSaveTpl = 10,
  apCookies = 11,
  apSound = 12,
  apNetwork = 13,
  apMemo = 14,
  apPostponed = 15,
  apDeletion = 16,
  apImapTune = 17,
  apChat = 19,
  apProtoLog = 20,
  apQReply = 22,
};

// The pages of the page control, by index; a node shows the page of its
// number except where AccountPageShown says otherwise.
enum TAccountSheet : int {
  asRootOptions = 15,
  asExchange = 18,
  asPostponed = 21,
  asSheetCount = 23,
};

struct TAccountPageNode {
  int Page;
  int Parent;  // the parent's page number, -1 at the top
  int Msg;     // the node's text
  const char16_t *Text;
};
// Every node in tree order (depth first).
const std::vector<TAccountPageNode> &AccountPageTree();
// The node's localised text.
std::u16string AccountPageText(const TAccountPageNode &N);

// The logged-in user's limits: a slave login, and one barred from the
// transport settings besides.
struct TAccountPageRights {
  bool Slave = false;
  bool NoTransport = false;
};
// The rights of the user logged in now (none without a login).
TAccountPageRights CurrentAccountPageRights();

// The page numbers whose nodes the tree drops for an account of Kind.
std::set<int> RemovedAccountPages(TUserProtocolType Kind, bool Root, TAccountPageRights Rights);
// The nodes left, in tree order. A node dropped while one of its children
// stays raises an Exception.
std::vector<TAccountPageNode> AccountPageNodes(TUserProtocolType Kind, bool Root, TAccountPageRights Rights);
// The page shown for a node's page number.
int AccountPageShown(int Page, TUserProtocolType Kind, bool Root);

// The page that shows a value of the account information page
// ("FromEmail", "AccountDir", "ReceServer"...); apGeneral for others, -1
// (no page asked) for none.
int AccountPageOfValue(const std::u16string &Value);
// Ctrl+Tab and Ctrl+Shift+Tab: the node after (before, Back) Current among
// Count nodes, wrapping at both ends; 0 when nothing is selected.
int NextAccountNode(int Count, int Current, bool Back);
// The position (0-based, depth first) of the node selected when the window
// last closed; -1 before the first close. Kept until the program ends.
int &RememberedAccountNode();

// ---- OK

// What the window's controls hold for the checks and the values the frame
// stores itself. Values are the texts the controls show.
struct TAccountEditForm {
  std::u16string Name;             // eName
  std::u16string VFolderTemplate;  // edVFolderTempl
  std::u16string FromName, FromAddr, ReplyName, ReplyAddr, Organization;
  bool DefMailTo = false;  // the account for "mailto:" links
  // Mailbox checking: at start-up, periodically, and the interval (AutoCheck).
  bool CheckOnActivate = false, AutoCheckOn = false;
  std::int32_t AutoCheck = 0;
  // Marking as read: after ReadTime seconds of reading, or only when open in a window.
  bool MarkReadTime = false, MarkReadOpen = false;
  std::int32_t ReadTime = 0;
  // Network: the account's own settings, the server timeout (seconds) and the
  // dial-up values. Without a dial-up phone book the account uses the local
  // network, which stores no dial-up connection of its own.
  bool OwnConnection = false, NoAutoDial = false;
  std::int32_t RedialDelay = 1, RedialTries = 0, Timeout = 60;
  TRasLoginData RasLogin;
  // The new-mail sound: whether it plays, the file, and the hours ("hh:mm-hh:mm").
  bool PlaySound = false;
  std::u16string InSound, SoundTime;
  // Check boxes and numbers stored as they are, by value number.
  std::vector<std::pair<std::int32_t, bool>> Checks;
  std::vector<std::pair<std::int32_t, std::int32_t>> Numbers;
  // IMAP fine-tuning: the counters' refresh interval and its unit (0 seconds,
  // 1 minutes), the size up to which whole messages load (kilobytes), and the
  // connections allowed (1 when more are not allowed).
  std::int32_t ImapFolderRefresh = 1, ImapFolderRefreshType = 0, ImapFullTextLimit = 1, ImapMaxMultiPort = 2;
  // The account's memo and cookie lines (stored without trailing line breaks).
  std::u16string Memo, Cookies;
  int DelMode = 0, AltDelMode = 0;  // 0 Trash, 1 mark, 2 the folder named
  std::u16string DelFolder, AltDelFolder;
  struct TImapMailbox {
    bool Use = false;
    std::u16string Name;  // decoded
  };
  TImapMailbox ImapOutbox, ImapSent, ImapTrash;
  // When an IMAP account connects: 1 at the start, 2 when selected, 3 to load
  // a message or act, 4 only when asked to.
  std::int32_t ImapConnectMode = 3;
  // The root of the account's mailboxes on the server (decoded), and the
  // disconnection when inactive: stored only while it is on.
  std::u16string ImapRoot;
  bool ImapAutoDisconnect = false;
  std::int32_t ImapDCTime = 1, ImapDCTimeType = 0;  // 0 seconds, 1 minutes, 2 hours
  // Messages on the server: deleted once received, or left there (then
  // deleted with the Trash, and after MaxDays days).
  bool DelMessages = false, DelTrashMsgs = false, DelOldMsgs = false;
  std::int32_t MaxDays = 0;
  std::u16string HomeDir;    // eHomeDir: a folder or "<default>"
  std::u16string AttachDir;  // eAttachDir: a folder or "<default>"
  std::u16string ReceiveUser;
  std::u16string Password;  // ePopPsw
  int AuthMethod = 0;       // 3: the token holds the password
  bool AskPassword = false;
  std::string TokenSerial;
  bool ReceEnableBIO = false, ReceCacheBIOEnabled = false;
  int ReceCacheBIOTime = 5;
  std::string ReceBioReader;
  TUserProtocolType ProtocolType = uptPop;
  // The message pages: the character set's name (empty: "Auto"), the
  // quotation (0 to 5), the reading-confirmation action (0 to 3; "Ignore"
  // also stores no prompt), the six templates and the postponed-sending
  // presets. The default address book's identifier (empty: "<default>").
  std::string DefCharset;
  std::int32_t QuoteType = 0, RCRAction = 0;
  std::array<std::u16string, atpCount> Templates;
  std::vector<TPostponedPreset> Postponed;
  std::u16string AddrBookUID;
};

// The text that stands for the default folder ("<default>").
std::u16string DefaultDirText();
// The form as the account's values fill it.
TAccountEditForm AccountEditFormOf(TUser &U);

enum TAccountEditProblem : int {
  aepNone,
  aepNoName,           // no message
  aepTemplate,         // 2297, 2296
  aepDelFolder,        // 2053
  aepAltDelFolder,     // 2052
  aepImapNoName,       // 1906; the default name is put in
  aepNameTaken,        // 131
  aepInvalidName,      // 303
  aepHomeTaken,        // the home of another account, inside one, or holding one
  aepHomeNotMade,      // 132
  aepHomeNotEmpty,     // 223 answered No
  aepPassword,         // 3605
  aepImapCreate,       // 3427
};

// A refusal: the page and control to show, and the box's text (empty for none).
struct TAccountEditRefusal {
  TAccountEditProblem Problem = aepNone;
  int Page = apGeneral;
  std::u16string Control;
  std::u16string Text;
  bool Warning = false;  // a warning box rather than an error box
};

// What OK asks of the window and of the server.
struct TAccountEditHooks {
  // Asks Question with Yes and No; true for Yes.
  std::function<bool(const std::u16string &Question)> Confirm = [](const std::u16string &) { return false; };
  // Creates the IMAP mailbox Name on the account's server; false with the
  // server's answer in Error.
  std::function<bool(TUser &U, const std::u16string &Name, std::u16string &Error)> CreateImapMailbox =
      [](TUser &, const std::u16string &, std::u16string &Error) {
        Error = u"not connected";
        return false;
      };
  // The values of the pages beyond the form, stored after the form's own.
  std::function<void(TUser &U)> StoreValues;
  // The servers' values (the transport pages), stored after those.
  std::function<void(TUser &U)> StoreTransport;
};

// Every check of OK on Form (the IMAP mailbox with no name gets its default
// name in Form). Nothing is changed on the account or the disk.
TAccountEditRefusal CheckAccountEdit(TUser &U, TAccountEditForm &Form, TAccountEditHooks &Hooks);
// OK: the checks, then the IMAP mailboxes made on the server, the home
// directory moved, the account renamed and every value stored; an account
// made the one for "mailto:" links takes that from every other open account. A refusal
// leaves the account and its files as they were; the account's lock, let go
// for the move, is always taken again.
TAccountEditRefusal ApplyAccountEdit(TUser &U, TAccountEditForm &Form, TAccountEditHooks &Hooks);

// "Add from file..." of the Cookies page: the lines of each file that can be
// read appended to Cookies; one that cannot is logged and the next is read.
void AddCookieFiles(std::u16string &Cookies, const std::vector<std::u16string> &Files);

// ---- Check intervals

// The mail check interval of an account (value AutoCheck) as its windows
// show it: the number and whether it counts seconds (a negative stored value).
struct TCheckInterval {
  int Number = 0;
  bool Seconds = false;
};
TCheckInterval CheckIntervalOf(std::int32_t AutoCheck);
std::int32_t CheckIntervalValue(TCheckInterval I);

// ---- The way in

// Locks the account for editing; false when another process holds it, with
// message 274, the lock file's path in lower case and the system's reason
// shown when Show is set.
bool LockAccountChecked(bool Show, TUser *U, TObject *Owner);

// What EditAccount needs of the windows.
struct TAccountEditServices {
  // Whether the account is open for this run (the main window's check).
  std::function<bool(TUser *U)> CheckAccountPassword = [](TUser *) { return true; };
  // The settings window for the account; true on OK (the windows fill it).
  std::function<bool(TUser *U, bool Options, TObject *Owner, int Page, const std::string *Cert)>
      ShowAccountDialog;
  // After OK: the folder tree refilled and the account's folders rescanned.
  std::function<void(TUser *U)> AccountEdited;
};
TAccountEditServices &AccountEditServices();

// Opens the account's settings window once the account is open and locked,
// refreshes the folder tree after OK, and unlocks the account again.
bool EditAccount(TUser *U, bool Options = false, TObject *Owner = nullptr, int Page = -1,
                 const std::string *Cert = nullptr);
