/*
 * Moves SMTP server records between their own containers and an account's container. The list
 * functions and SendingSmtpServer go through LoadFromUser and StoreIntoUser, where the index picks
 * one of two routes: a shifted bulk copy for a list entry, or value by value through
 * TAccountSettings for the account's own server. The port functions at the end read the account's
 * settings directly.
 */
#include "model/smtp_servers.h"

#include "crypto/pkcs_objects.h"
#include "foundation/charsets.h"
#include "model/account.h"
#include "model/account_settings.h"

namespace {

// Server 2 has offset 650060, so its values 1 to 22 sit at 650061 to 650082.
std::int32_t BlockOffset(std::int32_t Index) { return smtps::BlockBase + smtps::BlockStep * Index; }

}  // namespace

void TSmtpServer::LoadFromUser(TUser &U, std::int32_t Index) {
  SetBool(smtps::FromAccount, Index < 0);
  if (Index >= 0) {
    const std::int32_t base = BlockOffset(Index);
    // The negative shift brings block identifiers back to 1 to 22: for server 1, 650031 becomes 1.
    CopyFrom(&U, base + smtps::Server, base + smtps::AuthTokenSN, -base);
  } else {
    TAccountSettings S(U);
    SetServer(S.GetSmtp());
    SetActive(true);
    SetConnectionType(S.GetConnSend());
    SetPort(S.GetPort_Smtp());
    SetPortTLS(S.GetPort_Smtp_TLS());
    SetFilter(u"");
    SetUseAuth(S.Get_SMTPAuth());
    SetUseBioAuth(S.GetReceEnableBIO());
    SetAuthUser(S.GetSA_SMTP_User());
    std::u16string pwd = S.GetSA_SMTP_Pwd();
    SetAuthPwd(pwd);
    WipeString(pwd);
    SetAuthTokenUser(S.GetSA_SMTP_IKEYUser());
    // Several flags can be set at once, so their order decides: Get_SpecSMTP, then Get_iKeySMTP,
    // then Get_SMTPAuth. With all three set the type is 1.
    SetAuthType(S.Get_SpecSMTP() ? 1 : S.Get_iKeySMTP() ? 3 : S.Get_SMTPAuth() ? 2 : 0);
    SetCachePwd(S.GetSendCacheBIOEnabled());
    SetCachePwdTime(S.GetSendCacheBIOTime());
    SetPopBeforeSMTP(S.Get_AuthPopBeforeSMTP());
  }
  // Loading is not an edit, so the record starts out unmodified.
  SetModified(false);
}

void TSmtpServer::StoreIntoUser(TUser &U, std::int32_t Index) {
  if (Index >= 0) {
    // FromAccount, 29, lies outside the copied range and stays behind.
    U.CopyFrom(this, smtps::Server, smtps::AuthTokenSN, BlockOffset(Index));
    return;
  }
  TAccountSettings S(U);
  S.SetSmtp(Server());
  S.SetConnSend(ConnectionType());
  S.SetPort_Smtp(Port());
  S.SetPort_Smtp_TLS(PortTLS());
  S.Set_SMTPAuth(UseAuth());
  S.SetReceEnableBIO(UseBioAuth());
  S.SetSA_SMTP_User(AuthUser());
  std::u16string pwd = AuthPwd();
  S.SetSA_SMTP_Pwd(pwd);
  WipeString(pwd);
  S.SetSA_SMTP_IKEYUser(AuthTokenUser());
  const std::int32_t type = AuthType();
  S.Set_SpecSMTP(type == 1);
  S.Set_iKeySMTP(type == 3);
  S.Set_SMTPAuth(type == 2);
  S.SetSendCacheBIOEnabled(CachePwd());
  S.SetSendCacheBIOTime(CachePwdTime());
  S.Set_AuthPopBeforeSMTP(PopBeforeSMTP());
}

bool TSmtpServer::EqualsTo(TDataContainer *Other) {
  std::vector<std::int32_t> ids;
  for (std::int32_t id = smtps::Server; id <= smtps::AuthTokenSN; ++id) ids.push_back(id);
  return EqualIdxValues(Other, ids);
}

std::u16string TSmtpServer::GetDisplayUser() {
  // An authentication type of 1 to 3 decides the text even when UseBioAuth is set.
  switch (AuthType()) {
    case 1: return u"User = " + AuthUser();
    case 2: return u"< Same as POP >";
    case 3: return u"< Token user = " + AuthTokenUser() + u" >";
    default: break;
  }
  if (UseBioAuth()) return u"BIO, reader=" + DecodeUtf8OrAnsi(BioReader());
  return u"< No Authentication >";
}

std::unique_ptr<TSmtpServerList> GetSMTPServers(TUser &U, std::unique_ptr<TSmtpServerList> L) {
  if (!L) L = std::make_unique<TSmtpServerList>();
  const std::int32_t count = U.GetInt(accs::ExtraSmtpCount);
  for (std::int32_t i = 0; i < count; ++i) {
    auto server = std::make_unique<TSmtpServer>();
    server->LoadFromUser(U, i);
    // Hostless blocks are skipped, so a list position can be lower than the block index: with
    // block 0 empty, server 1 comes first.
    if (!server->Server().empty()) L->push_back(std::move(server));
  }
  return L;
}

void SetSMTPServers(TUser &U, const TSmtpServerList *L) {
  if (!L) {
    U.SetInt(accs::ExtraSmtpCount, 0);
    return;
  }
  U.SetInt(accs::ExtraSmtpCount, static_cast<std::int32_t>(L->size()));
  for (std::size_t i = 0; i < L->size(); ++i)
    if ((*L)[i]) (*L)[i]->StoreIntoUser(U, static_cast<std::int32_t>(i));
}

std::unique_ptr<TSmtpServer> SendingSmtpServer(TUser &U) {
  auto server = std::make_unique<TSmtpServer>();
  if (U.GetBool(accs::ExtraSmtpInUse)) {
    const std::int32_t index = U.GetInt(accs::ExtraSmtpIndex);
    // A negative index loads nothing, which leaves the host empty and leads to the account's own
    // server below.
    if (index >= 0) server->LoadFromUser(U, index);
    if (!server->Server().empty()) return server;
    // A fresh record keeps values of the hostless entry out of the account's own.
    server = std::make_unique<TSmtpServer>();
  }
  server->LoadFromUser(U, -1);
  return server;
}

std::int32_t SmtpAbstrPort(TUser &U) {
  TAccountSettings S(U);
  switch (S.GetConnSend()) {
    case 0:
    case 1: return S.GetPort_Smtp();
    case 2: return S.GetPort_Smtp_TLS();
    default: return 0;
  }
}

std::int32_t ReceiveAbstrPort(TUser &U) {
  TAccountSettings S(U);
  const std::int32_t conn = S.GetConnRece();
  if (conn < 0 || conn > 2) return 0;
  switch (U.ProtocolType()) {
    case uptPop: return conn == 2 ? S.GetPort_Pop_TLS() : S.GetPort_Pop();
    case uptIMAP: return conn == 2 ? S.GetPort_Imap_TLS() : S.GetPort_Imap();
    default: return 0;
  }
}
