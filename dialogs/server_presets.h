#pragma once
// Server presets: which servers a mail domain uses, read from INI texts of
// the form
//   [example.com]          a domain section: username, default, and per
//   IMAP=imap.example.com  protocol (POP, IMAP, SMTP, EWS, MAPI) the host
//   IMAPPort=993           and its Port, TLS and Root keys
//   IMAPTLS=TLS
//   [.aliases.]            further domain=the section that serves it
//   [.cloud.]              *.suffix=the section that serves every domain
//                          of one label before the suffix
// The sources are the working directory's "ServerInfo.INI", the program
// folder's "Serversinfo/ServerInfo.INI" and the built-in text, in this order.
// The current directory is never read: a file planted in whatever folder the
// program was started from would send a new account's password elsewhere.

#include <memory>
#include <string>
#include <vector>

#include "model/mail_server_info.h"

class TBigIniFile;

// The rows of the new-account wizard's port table, one per protocol.
enum TPresetPortRow : int { pprImap = 0, pprPop = 1, pprEws = 2, pprMapi = 3, pprSmtp = 4 };

// The wizard's port table as the lookup fills it: every protocol entry read
// writes its port (0 too) at the row of its protocol and the column of its
// connection type (the TmailSrvTLS value: 0 regular, 1 STARTTLS, 2 TLS).
class IPresetPortTable {
public:
  virtual ~IPresetPortTable() = default;
  virtual void ClearPorts() = 0;
  virtual void SetPort(int Row, int ConnType, int Port) = 0;
};

// Where the presets are read from. An empty folder or a missing text leaves
// that source out.
struct TServerPresetPlaces {
  std::u16string WorkDir;                // holds "ServerInfo.INI"
  std::u16string ProgramDir;             // holds "Serversinfo/ServerInfo.INI"
  const std::string *BuiltIn = nullptr;  // the built-in presets' text
};
// The working directory, the program's folder and the resource SERVERINFO_INI.
TServerPresetPlaces DefaultServerPresetPlaces();

// The address split at its last "@"; an address without one is all domain.
struct TPresetAddress {
  std::u16string LocalPart;
  std::u16string Domain;
};
TPresetAddress SplitPresetAddress(const std::u16string &Address);

// The lookup of Domain in one source. When a section serves the domain, Info
// is replaced by the preset read from it and Ports (when given) is cleared
// and filled; a section without a POP, IMAP, SMTP or EWS host then drops
// Info again and answers false. No section for the domain leaves both alone.
bool LookupServerInfo(TBigIniFile &Source, const std::u16string &Domain, IPresetPortTable *Ports,
                      std::unique_ptr<TMailServerInfo> &Info);

// The lookup of the address's domain through the sources in order, up to the
// first that serves it; a source that is missing or cannot be read counts as
// not serving it. False for an empty domain.
bool FindServerInfo(const std::u16string &Address, const TServerPresetPlaces &Places, IPresetPortTable *Ports,
                    std::unique_ptr<TMailServerInfo> &Info);

// Every domain the sources know: the section names with a dot that do not
// begin with ".", and every alias; sorted without regard to ASCII case, each
// once.
std::vector<std::u16string> CollectDomains(const TServerPresetPlaces &Places);

// What a preset chooses for the wizard: the incoming protocol (IMAP or POP)
// and the set-up mode (2 EWS, 3 MAPI; -1 leaves the mode as it is).
enum TPresetIncoming : int { ppiKeep, ppiImap, ppiPop };
struct TPresetSetup {
  TPresetIncoming Incoming = ppiKeep;
  int SetupMode = -1;
};
TPresetSetup PresetSetupChoice(const TMailServerInfo &Info);

// The login name a preset gives for Address: the whole address for
// msuEmail, else the local part.
std::u16string PresetUserName(const TMailServerInfo &Info, const std::u16string &Address);
