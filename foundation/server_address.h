#pragma once
// A mail server as the user writes it: a host name or address with an
// optional port ("mail.example.org", "mail.example.org:995", "[::1]:993",
// a bare "::1"), and the connection security that a port stands for.

#include <string>

struct TServerAddress {
  std::u16string Host;  // without brackets
  int Port = 0;         // 0 when the text gives none
};

// True with Out filled for a host name of letters, digits, "." and "-", an
// IPv4 address or an IPv6 address (in brackets when a port follows), and an
// optional ":port" of 1 to 65535; otherwise false with Error saying why.
bool ParseServerAddress(const std::u16string &Text, TServerAddress &Out, std::u16string &Error);

// The connection modes of an account's ConnRece and ConnSend settings.
enum TConnectionMode { cmRegular = 0, cmStartTls = 1, cmDirectTls = 2 };
// The mode a port stands for: direct TLS on the ports that speak TLS from
// the first byte (995 POP3, 993 IMAP, 465 SMTP), STARTTLS on every other
// port and when no port was given.
TConnectionMode ConnectionModeForPort(int Port);
