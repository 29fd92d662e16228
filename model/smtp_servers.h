#pragma once
// The SMTP servers of an account: its own SMTP settings and a list of further
// servers kept in blocks of the account's container (server i under
// 650000 + 30 * i + id), one of which the sending code may use instead.
// TSmtpServer is one server; index -1 names the account's own values.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/data_container.h"

class TUser;

// Value identifiers of a server (and of the account's list).
namespace smtps {
constexpr std::int32_t Server = 1, Active = 2, ConnectionType = 3, Port = 4, UseFilter = 5, Filter = 6, UseAuth = 7,
                       AuthType = 8, AuthUser = 9, AuthPwd = 10, AuthTokenUser = 11, UseBioAuth = 12, CachePwd = 13,
                       CachePwdTime = 14, PopBeforeSMTP = 15, Shared = 16, PortTLS = 17, BioReader = 18, UseMD5 = 19,
                       UsePopMD5 = 20, AuthTokenName = 21, AuthTokenSN = 22;
// Set when the record holds the account's own values rather than a list entry.
constexpr std::int32_t FromAccount = 29;
// The account's identifiers: the block of server i starts after BlockBase + BlockStep * i.
constexpr std::int32_t BlockBase = 650000, BlockStep = 30;
}  // namespace smtps

class TSmtpServer : public TDataContainer {
public:
  const char *ClassName() const override { return "TSmtpServer"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TSmtpServer>(); }

  std::u16string Server() { return GetWStr(smtps::Server); }
  void SetServer(const std::u16string &V) { SetWStr(smtps::Server, V); }
  bool Active() { return GetBool(smtps::Active); }
  void SetActive(bool V) { SetBool(smtps::Active, V); }
  // 0 plain, 1 STARTTLS on the regular port, 2 TLS on the dedicated port.
  std::int32_t ConnectionType() { return GetInt(smtps::ConnectionType); }
  void SetConnectionType(std::int32_t V) { SetInt(smtps::ConnectionType, V); }
  std::int32_t Port() { return GetInt(smtps::Port); }
  void SetPort(std::int32_t V) { SetInt(smtps::Port, V); }
  std::int32_t PortTLS() { return GetInt(smtps::PortTLS); }
  void SetPortTLS(std::int32_t V) { SetInt(smtps::PortTLS, V); }
  bool UseFilter() { return GetBool(smtps::UseFilter); }
  void SetUseFilter(bool V) { SetBool(smtps::UseFilter, V); }
  std::u16string Filter() { return GetWStr(smtps::Filter); }
  void SetFilter(const std::u16string &V) { SetWStr(smtps::Filter, V); }
  bool UseAuth() { return GetBool(smtps::UseAuth); }
  void SetUseAuth(bool V) { SetBool(smtps::UseAuth, V); }
  // 0 none, 1 a user and password of its own, 2 those of the incoming server, 3 a key token.
  std::int32_t AuthType() { return GetInt(smtps::AuthType); }
  void SetAuthType(std::int32_t V) { SetInt(smtps::AuthType, V); }
  std::u16string AuthUser() { return GetWStr(smtps::AuthUser); }
  void SetAuthUser(const std::u16string &V) { SetWStr(smtps::AuthUser, V); }
  // Held in clear inside the account's container, which lives in the encrypted store.
  std::u16string AuthPwd() { return GetWStr(smtps::AuthPwd); }
  void SetAuthPwd(const std::u16string &V) { SetWStr(smtps::AuthPwd, V); }
  std::u16string AuthTokenUser() { return GetWStr(smtps::AuthTokenUser); }
  void SetAuthTokenUser(const std::u16string &V) { SetWStr(smtps::AuthTokenUser, V); }
  bool UseBioAuth() { return GetBool(smtps::UseBioAuth); }
  void SetUseBioAuth(bool V) { SetBool(smtps::UseBioAuth, V); }
  bool CachePwd() { return GetBool(smtps::CachePwd); }
  void SetCachePwd(bool V) { SetBool(smtps::CachePwd, V); }
  std::int32_t CachePwdTime() { return GetInt(smtps::CachePwdTime); }
  void SetCachePwdTime(std::int32_t V) { SetInt(smtps::CachePwdTime, V); }
  bool PopBeforeSMTP() { return GetBool(smtps::PopBeforeSMTP); }
  void SetPopBeforeSMTP(bool V) { SetBool(smtps::PopBeforeSMTP, V); }
  bool Shared() { return GetBool(smtps::Shared); }
  void SetShared(bool V) { SetBool(smtps::Shared, V); }
  std::string BioReader() { return GetAStr(smtps::BioReader); }
  void SetBioReader(const std::string &V) { SetAStr(smtps::BioReader, V); }
  bool UseMD5() { return GetBool(smtps::UseMD5); }
  void SetUseMD5(bool V) { SetBool(smtps::UseMD5, V); }
  bool UsePopMD5() { return GetBool(smtps::UsePopMD5); }
  void SetUsePopMD5(bool V) { SetBool(smtps::UsePopMD5, V); }
  std::u16string AuthTokenName() { return GetWStr(smtps::AuthTokenName); }
  void SetAuthTokenName(const std::u16string &V) { SetWStr(smtps::AuthTokenName, V); }
  std::string AuthTokenSN() { return GetAStr(smtps::AuthTokenSN); }
  void SetAuthTokenSN(const std::string &V) { SetAStr(smtps::AuthTokenSN, V); }
  bool FromAccount() { return GetBool(smtps::FromAccount); }

  // Fills the record from server Index of the account's list, or from the
  // account's own SMTP values for Index -1; the modified flag is cleared.
  void LoadFromUser(TUser &U, std::int32_t Index);
  // Writes the record as server Index of the list, or into the account's own values for -1.
  void StoreIntoUser(TUser &U, std::int32_t Index);
  // Whether both hold values 1 to 22 alike: present in both or in neither,
  // of one stored type and equal.
  bool EqualsTo(TDataContainer *Other);
  // The authentication line shown beside the host.
  std::u16string GetDisplayUser();
};

using TSmtpServerList = std::vector<std::unique_ptr<TSmtpServer>>;

// The stored servers with a host name, appended to L (made when null); the
// account's own server is not among them.
std::unique_ptr<TSmtpServerList> GetSMTPServers(TUser &U, std::unique_ptr<TSmtpServerList> L = nullptr);
// Stores the list (null: none). Blocks beyond the new count stay but are no longer read.
void SetSMTPServers(TUser &U, const TSmtpServerList *L);
// The server the sending code uses: the chosen list entry when the account
// says so and it has a host, else the account's own values.
std::unique_ptr<TSmtpServer> SendingSmtpServer(TUser &U);

// The port of the account's own SMTP security type: Port_Smtp for plain and
// STARTTLS, Port_Smtp_TLS for TLS, else 0.
std::int32_t SmtpAbstrPort(TUser &U);
// The same for the incoming side of POP3 and IMAP accounts; 0 for other protocols.
std::int32_t ReceiveAbstrPort(TUser &U);
