/*
 * Fills the settings of both contacts services from one INI section, passing each value through
 * the same lambda, which converts it to UTF-8.
 */
#include "addrbook/net/contacts_services.h"

#include "config/ini_files.h"
#include "config/workplace_settings.h"
#include "platform/utf.h"

TContactsServices ReadContactsServices(const std::u16string &IniFile) {
  TBigIniFile ini(IniFile, false);
  // The empty default matters later: without a CardDAV address or client ID, a Google book's sync
  // logs "not configured" and sends nothing.
  auto read = [&ini](const char *Key) {
    return Utf16ToUtf8(ini.ReadUTF8String("Contacts Services", Key, u""));
  };
  TContactsServices s;
  s.Google.AuthEndpoint = read("Google Authorization URL");
  s.Google.TokenEndpoint = read("Google Token URL");
  s.Google.TokenInfoEndpoint = read("Google Token Info URL");
  s.Google.ClientID = read("Google Client ID");
  s.Google.ClientSecret = read("Google Client Secret");
  s.Google.Scope = read("Google Scope");
  s.GoogleCardDavURL = read("Google CardDAV URL");
  s.ICloudCardDavURL = read("iCloud CardDAV URL");
  s.GoogleGDataURL = read("Google GData URL");
  return s;
}

TContactsServices ProgramContactsServices() { return ReadContactsServices(GlobalIniFileName()); }
