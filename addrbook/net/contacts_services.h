#pragma once
// Where the contacts services of the Google and iCloud books are and the
// program's registration with them: settings of the deployment, in the
// section [Contacts Services] of global.ini, never built in. A book whose
// service has no address logs that and sends nothing.

#include <string>

#include "addrbook/net/oauth_task.h"

struct TContactsServices {
  // "Google Authorization URL", "Google Token URL", "Google Token Info URL",
  // "Google Client ID", "Google Client Secret", "Google Scope".
  TOAuthService Google;
  // "Google CardDAV URL": where discovery starts (the service's well-known CardDAV URL).
  std::string GoogleCardDavURL;
  // "iCloud CardDAV URL": the root URL of the service's CardDAV host.
  std::string ICloudCardDavURL;
  // "Google GData URL": the scheme and host of the older contacts interface
  // that the address book's import and export commands reach.
  std::string GoogleGDataURL;
};

// The settings of an INI file (global.ini); empty where it has none.
TContactsServices ReadContactsServices(const std::u16string &IniFile);
// The program's: global.ini's, read when a run starts.
TContactsServices ProgramContactsServices();
