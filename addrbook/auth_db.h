#pragma once
// The store of the contacts services' OAuth tokens (TAuthDB): one item per
// kind of token and account (TStoredAuthDC) in the account authentication
// file of the working directory, which the encrypted store enciphers. The
// token values are kept scrambled besides. One store serves the program
// (GetAuthDB), freed at the end (the shutdown step "FinalizeAuthDB").

#include <map>
#include <memory>
#include <string>

#include "config/data_store.h"

class TStoredAuthDC : public TStoredDC {
public:
  static constexpr std::int32_t kKind = 3501, kAccount = 3502, kRefreshToken = 3511, kAccessToken = 3512;
  const char *ClassName() const override { return "TStoredAuthDC"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TStoredAuthDC>(); }

  std::u16string Kind() { return GetWStr(kKind); }
  std::u16string Account() { return GetWStr(kAccount); }
  std::string RefreshToken() { return Token(kRefreshToken); }
  std::string AccessToken() { return Token(kAccessToken); }
  void SetRefreshToken(const std::string &V) { SetToken(kRefreshToken, V); }
  void SetAccessToken(const std::string &V) { SetToken(kAccessToken, V); }

private:
  std::string Token(std::int32_t Idx);
  void SetToken(std::int32_t Idx, const std::string &V);
};

class TAuthDB : public TDCStorageExplicitFilename {
public:
  using TDCStorageExplicitFilename::TDCStorageExplicitFilename;
  const char *ClassName() const override { return "TAuthDB"; }
  std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags) override;
  void CheckInItems(const TDCSItemList &AItems, bool Added) override;
  void ItemsDeleted(const TDCSItemList &AItems) override;

  // The item of the kind ("goa2": the tokens of an OAuth 2.0 service) and the
  // account (case ignored); with AutoCreate a missing one is made and stored.
  TStoredAuthDC *GetAuthItem(const std::u16string &AType, const std::u16string &AAccount, bool AutoCreate);
  // Writes the items whose tokens changed.
  void Flush() { StoreModified(); }

private:
  static std::u16string Key(const std::u16string &AType, const std::u16string &AAccount);
  std::map<std::u16string, TStoredAuthDC *> fAccounts;
};

// The program's store over the account authentication file, made on first use.
// Every use of it (from any thread) holds AuthDBLock.
TAuthDB &GetAuthDB();
TPellamCriticalSection &AuthDBLock();
// Writes and frees the store; the next GetAuthDB makes it again.
void FinalizeAuthDB();
