#pragma once
// Compiling definition files: a file and its includes under an object scope,
// into the property model. Messages read "<source>(<line>): <message>" and go
// to the error receiver; the identifier cache turns every identifier of a
// text into its 32-bit id and remembers its first spelling.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "uidef/lang/def_parser.h"
#include "uidef/model/ident_cache.h"

// The program's identifier cache while the language is set up: identifiers
// of the parser by handle, names by text.
class TIdentCRC32Cache : public TIdentCache {
public:
  explicit TIdentCRC32Cache(const TDefIdentTable &Idents) : FIdents(Idents) {}
  // The name hash of the handle's text with a to z upper-cased.
  std::uint32_t RegisterIdent(std::intptr_t Ident) override;

private:
  const TDefIdentTable &FIdents;
};

// Results of CompileDefFile.
inline constexpr int kDefCompiled = 0, kDefSyntaxError = 1, kDefStackOverflow = 2, kDefApplyFailed = 3;

// Sets the language up once (start-up step "InitParser"); later calls do nothing.
void InitParser();
// Frees the trees, identifiers and the cache (start-up step "FinalizeParserScope").
void FinalizeParserScope();
// The cache of the set-up language (InitParser first).
TIdentCRC32Cache &DefIdentCache();

// Where sources are read from (see LoadDefinitionText), and through the cipher or not.
void SetDefSource(std::intptr_t Instance, const std::u16string &Folder);
void SetDefCipher(bool Decrypt);
// Receives every message of the following compiles (none: they are dropped).
void SetDefErrorReceiver(std::function<void(const std::string &Message)> Receiver);
// What an accepted declaration becomes; the default applies it to the property model.
using TDefDeclarationHandler = std::function<void(const TDefTree &Tree, const TDefNode &Declaration)>;
void SetDefDeclarationHandler(TDefDeclarationHandler Handler);

// Compiles FileName and its includes under ObjectScope (which stays set):
// 0 success, 1 a syntax error or a root source that cannot be read, 2 parser
// stack overflow, 3 applying a declaration failed (what came before stays;
// the failure is logged). Object links are resolved unless the text was
// refused.
int CompileDefFile(const std::u16string &FileName, std::uint32_t ObjectScope);
