#pragma once
// The servers a mail domain uses, as the server presets tell them: a host,
// root folder, port and connection security per protocol, what the login
// name is and which protocol a new account of that domain should use. Only
// the new-account wizard makes and fills one.

#include <array>
#include <string>
#include <vector>

// What the login name is: the part of the address before the "@", the whole
// address, or something else (the local part is still offered).
enum TMailSrvUserMode : int { msuName, msuEmail, msuOther };

// The protocols a preset can name, the index of TMailServerInfo::Protocols.
enum TMailSrvProto : int { mspPop, mspSmtp, mspImap, mspEws, mspMapi };
constexpr int kMailSrvProtoCount = 5;

// Connection security: none, an upgrade on the regular port, TLS from the
// first byte on a dedicated port.
enum TmailSrvTLS : int { mstNone, mstStartTLS, mstTLS };

// The logon method; the presets do not name it.
enum TMailSrvAuth : int { msaAuto, msaLogin, msaPlain, msaMD5, msaCramMD5, msaBio };

struct TMailSrvProtoHost {
  std::u16string Host;  // for EWS the full endpoint URL
  std::u16string Root;
  int Port = 0;  // 0: the usual port of the protocol and security
  TmailSrvTLS TLS = mstNone;
  TMailSrvAuth Auth = msaAuto;
};

class TMailServerInfo {
public:
  std::u16string Domain;  // the name of the preset's section
  std::vector<std::u16string> Domains;
  std::u16string MailProto;  // the protocol to use, as the preset writes it ("imap", "pop3", "ews"...)
  TMailSrvUserMode UserMode = msuName;
  std::array<TMailSrvProtoHost, kMailSrvProtoCount> Protocols;
  std::u16string ImapRoot;
  std::u16string ImapSent;
};
