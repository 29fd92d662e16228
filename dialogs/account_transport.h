#pragma once
// What the Transport, Exchange and Protocol Logging pages of the "Account
// Properties" window decide without a window: the port each connection mode
// shows, the certificate checks of an EWS account, the protocol log records
// of the account's "Protocol.INI", the sending values the page and its
// authentication window edit, and the choice of the current server among
// the account's SMTP servers.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/model_services.h"
#include "model/smtp_servers.h"

class TUser;

// ---- Ports

// The six ports of an account as the window edits them.
struct TTransportPorts {
  std::int32_t Smtp = 25, SmtpTLS = 465, Pop = 110, PopTLS = 995, Imap = 143, ImapTLS = 993;
};
// The field a port edit shows: the sending edit (Send) or the retrieval edit
// of an account of Kind, for a connection mode (0 plain, 1 STARTTLS, 2 TLS).
// Null for the retrieval edit of a kind without a port of its own.
std::int32_t *TransportPortField(TTransportPorts &P, bool Send, TUserProtocolType Kind, int Mode);
// Whether a character typed into a port edit is taken: digits and control characters.
bool PortKeyAccepted(char16_t C);
// The most characters a port edit holds.
constexpr int kPortEditLength = 5;

// ---- EWS certificate checks (account value 33252)

constexpr std::int32_t kEwsSslFlags = 33252;
constexpr std::int32_t kEwsHiddenFolders = 33253;
struct TSslChecks {
  bool SkipAll = false;     // "Skip any host certificate checks"
  bool NoHostName = false;  // do not check the host's name in the certificate
  bool NoExpiry = false;    // do not check the certificate's expiry
};
// The stored flags: 0 skips every check, else 1 plus 4 without the host name and 8 without the expiry.
std::int32_t SslFlagsOf(const TSslChecks &C);
TSslChecks SslChecksOf(std::int32_t Flags);

// ---- Protocol logging

// One section of the account's protocol log settings.
struct TProtocolLogging {
  std::string Section;
  bool Logging = false;
  std::u16string File;  // the log file as a full path
  bool operator==(const TProtocolLogging &) const = default;
};
// The retrieval section of an account kind ("POP", "IMAP", ...); the sending one is "SMTP".
std::string ProtocolLogSection(TUserProtocolType Kind);
// The record of Section from the settings file in the account's folder Home.
TProtocolLogging ReadProtocolLogging(const std::u16string &Home, const std::string &Section);
// Writes both records ("Logging", "Log Relative" with path macros, "Log").
void WriteProtocolLogging(const std::u16string &Home, const TProtocolLogging &Retrieval,
                          const TProtocolLogging &Sending);

// ---- Sending values

// The account's sending settings as the Transport page and its sending
// authentication window hold them while the window is open.
struct TSendingFields {
  std::u16string Smtp;  // the single server's host
  std::int32_t ConnSend = 0;
  std::int32_t Port = 25, PortTLS = 465;
  std::u16string User, Password, TokenUser;
  std::string TokenSN;
  bool EnableBIO = false, CacheBIOEnabled = false;
  std::int32_t CacheBIOTime = 5;
  std::string BioReader;
  // Own user and password, the password on the token, authentication at
  // all, POP before SMTP, and secure authentication with own or retrieval credentials.
  bool SpecSMTP = false, TokenSMTP = false, SMTPAuth = false, PopBeforeSMTP = false, SpecMD5 = false,
       RetrMD5 = false;
};
TSendingFields SendingFieldsOf(TUser &U);
void StoreSendingFields(TUser &U, const TSendingFields &F);

// The server's authentication kind for the fields: 0 none, else 1 own
// credentials, 3 the token, 2 those of retrieval.
std::int32_t SmtpAuthKindOf(const TSendingFields &F);
// A server made from the single-server fields.
std::unique_ptr<TSmtpServer> SmtpServerFromFields(const TSendingFields &F);
// The server's values in the fields (the single server's host stays).
void SmtpServerIntoFields(TSmtpServer &S, TSendingFields &F);
// The fields' values in the server (its host, filter and activity stay).
void SmtpFieldsIntoServer(const TSendingFields &F, TSmtpServer &S);

// ---- The SMTP servers "On-The-Go"

// The account's servers as the window edits them, and the one whose values
// the sending fields show.
class TSmtpServerChoice {
public:
  // The account's list (servers without a host are dropped). A list that was
  // not empty keeps a later tick from adding the single server until Filled.
  void Load(TUser &U);
  void Filled() { fCanAdd = true; }
  TSmtpServerList &Servers() { return fServers; }
  // The index of the current server, -1 for none.
  int Current() const;
  // The box was ticked: the index of the server equal to the single-server
  // fields, or of that server appended when it may be; -1 when neither.
  int Ticked(const TSendingFields &F);
  // The entry for a stored index: a negative one gives 0, one beyond the list the last.
  int StoredIndex(std::int32_t Index) const;
  // Makes server Index current: the fields' values go into the server
  // current before (when it is another one), then the new one's into the fields.
  void Select(int Index, TSendingFields &F);
  // The fields' values into the current server.
  void StoreCurrent(const TSendingFields &F);
  // "Configure...": the list before the server list window opens; an empty
  // list gets the single server.
  void BeforeConfigure(const TSendingFields &F);
  // The edited list replaces the list; the index of the former current
  // server in it, else 0 (-1 for an empty list). The current server is forgotten.
  int Configured(TSmtpServerList List);
  bool Modified() const { return fModified; }
  // OK: with Multi the current server gets the fields; the list is stored
  // when it or a server changed; with Multi the chosen Index is stored and
  // the current server's values become the account's own sending values.
  void Store(TUser &U, bool Multi, int Index, const TSendingFields &F);

private:
  TSmtpServerList fServers;
  TSmtpServer *fCurrent = nullptr;
  bool fModified = false, fCanAdd = true;
};

// ---- The server list window's cells

// The header of a column (a server value number), empty for none.
std::u16string SmtpColumnHeader(std::int32_t Item);
// The text of a server's cell in the column of Item ("1"/"0" for yes/no columns).
std::u16string SmtpCellText(TSmtpServer &S, std::int32_t Item);
// Whether a column shows a check image rather than text.
bool SmtpColumnIsCheck(std::int32_t Item);
// The columns the list shows, with their widths.
struct TSmtpColumn {
  std::int32_t Item;
  int Width;
};
const std::vector<TSmtpColumn> &SmtpListColumns();

// ---- The server list window's edits

// The list the server list window edits: the caller's servers (not owned)
// and those added in the window (owned until taken).
class TSmtpListEdit {
public:
  explicit TSmtpListEdit(const TSmtpServerList &From);
  std::vector<TSmtpServer *> &Servers() { return fServers; }
  // A new server appended; its index.
  int Add(std::unique_ptr<TSmtpServer> S);
  // Removed from the list; one added here is freed at once.
  void Remove(int Index);
  // Moves server Index up or down one place; the new index.
  int Move(int Index, bool Down);
  // The edited list: the caller's servers moved out of Old (what Old keeps
  // was removed) and the added ones, in the list's order.
  TSmtpServerList Take(TSmtpServerList &Old);

private:
  std::vector<TSmtpServer *> fServers;
  TSmtpServerList fAdded;
};
