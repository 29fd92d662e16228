#pragma once
// What the OpenPGP engine asks of the program around it: the
// dialogs and boxes it shows, the signature validation log, the import
// dialog and the clock. The host layer fills these; tests put fakes in.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/other_config_items.h"
#include "config/security_settings.h"

// The settings are the OpenPGP settings of the program (config/security_settings.h:
// PgpSettings, PgpSettingsChanged) and its key ring paths (config/other_config_items.h:
// PgpKeyringFiles, filled by GetPgpKeyringFiles).

// The key ring and seed paths, as 8-bit (UTF-8) file names.
std::string PgpPubringPath();
std::string PgpSecringPath();
std::string PgpRandSeedPath();

// The pass-phrase dialog, with an input line or as an information form.
struct TPgpPassPhraseRequest {
  std::string Caption;
  std::string Text;
  std::vector<std::string> Names;
  std::string NamesCaption;
  int HelpContext = 0;
  bool Input = true;
  int MaxLength = 255;
};

struct TPgpEngineHost {
  // Shows the dialog; with input, false is Cancel and PassPhrase gets the
  // 8-bit text in the ANSI code page (the engine wipes it after use).
  std::function<bool(const TPgpPassPhraseRequest &Request, std::string &PassPhrase)> PassPhraseDialog =
      [](const TPgpPassPhraseRequest &, std::string &) { return false; };
  std::function<void(const std::string &Text)> ErrorBox = [](const std::string &) {};
  std::function<void(const std::string &Text)> WarningBox = [](const std::string &) {};
  // One row of the signature validation log (image 3 good, 4 bad).
  std::function<void(int Image, const std::string &Signer, const std::string &Validity, const std::string &Comment)>
      LogAdd = [](int, const std::string &, const std::string &, const std::string &) {};
  // Offers the keys of PgpImportCandidates for import (the key windows fill it later).
  std::function<void()> ShowImportDialog = [] {};
  // Closes the signature validation log window when it exists.
  std::function<void()> CloseValidationLog = [] {};
  // The hourglass cursor on or off.
  std::function<void(bool On)> Hourglass = [](bool) {};
  // Now, in Unix seconds (UTC).
  std::function<std::int64_t()> Now;
  // A signature's date and time in the user-interface language.
  std::function<std::string(std::int64_t UnixTime)> FormatDateTime;
};
TPgpEngineHost &PgpHost();
// PgpHost().Now(), or the system clock when unset.
std::int64_t PgpNow();
