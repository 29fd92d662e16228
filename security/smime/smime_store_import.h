#pragma once
// Importing the certificates a signed message carries ("Import Certificate"):
// only the certificates of its signers whose signature checks, whose
// certificate checks for signing mail and whose address is the sender's go
// in; the other certificates a message carries only build chains. Each
// engine keeps them where it keeps other people's certificates: the own
// engine in the address books (when the address book has registered them),
// else with the account's certificates; the system engine on the key token,
// as certificates without a key (its "AddressBook" store).

#include <functional>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "security/smime/smime_system_certs.h"

class TUser;

// The signer certificates of the SignedData in Data (DER) that may be
// imported for Sender: a signer whose signature over its signed attributes
// checks, whose certificate (with the others the object carries as
// intermediates, in Carried) passes ChainGood, and whose e-mail addresses
// hold Sender (case ignored). False when Data is no SignedData.
using TImportChainCheck = std::function<bool(X509 *Cert, const std::vector<X509 *> &Carried)>;
bool SignerCertsToImport(const std::string &Data, const std::string &Sender, const TImportChainCheck &ChainGood,
                         std::vector<TX509Owned> &Out);

// The import report: how many went in, and those already there.
std::u16string ImportedCertsReport(int Count, const std::vector<std::u16string> &AlreadyPresent);

// The own engine's place: the account's certificate list (written again,
// which may ask for its password). Adds the report's facts; false with Error
// when the certificates could not be stored.
bool ImportCertsForOwnEngine(const std::vector<TX509Owned> &Certs, TUser *User, HWND Owner, int &Count,
                             std::vector<std::u16string> &AlreadyPresent, std::u16string &Error);

// The system engine's place: the key token of the provider's module (the
// first initialised token that may be written), each certificate as a token
// object without a key. Logs on with the token's PIN (asked once).
bool ImportCertsToToken(const std::string &ModulePath, const std::vector<TX509Owned> &Certs, HWND Owner, int &Count,
                        std::vector<std::u16string> &AlreadyPresent, std::u16string &Error);

// The whole import for one engine: the certificates to import, stored by
// Store, the report shown in an information box (a failure in an error box
// after "S/MIME certificate import failed"). True when at least one
// certificate went in or all were there already.
using TImportStore = std::function<bool(const std::vector<TX509Owned> &Certs, int &Count,
                                        std::vector<std::u16string> &AlreadyPresent, std::u16string &Error)>;
bool RunCertImport(const std::string &Data, const std::string &Sender, const TImportChainCheck &ChainGood,
                   const TImportStore &Store, HWND Owner);

// The certificate window's "Add to address book": the certificate goes where
// the engine in use keeps other people's certificates, and the answer is the
// import report; no root is trusted besides those of verification. The
// program fills CertAddressBooks() with it at start-up.
class TCertAddressBooks;
TCertAddressBooks &EngineCertPlaces();
