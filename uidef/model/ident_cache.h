#pragma once
// Identifiers of the user-interface model. Collections, commands, layouts,
// images, groups and owner scopes are known by the name hash of their upper-
// cased name (UTF-8); the identifier cache turns identifiers back into the
// names they came from, for messages, the customisation dialogs and the writer
// of the user's definition file. Also: reading a definition source from disk
// or from the program's resources, and the small text routines the writer
// and the dialogs share.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The identifier of a name: Crc32OfAnsi over the UTF-8 form of UpperCaseW
// (Name); 0xFFFFFFFF for an empty name.
std::uint32_t UIIdentOf(std::u16string_view Name);

struct TIdentRec {
  std::uint32_t Crc32 = 0;
  std::u16string Name;   // as first registered
  std::intptr_t Ident = -1;  // the language front end's token handle; -1 for plain text
};

class TIdentCache {
public:
  TIdentCache() = default;
  virtual ~TIdentCache() = default;
  TIdentCache(const TIdentCache &) = delete;
  TIdentCache &operator=(const TIdentCache &) = delete;

  // The identifier of a front-end identifier token; the language front end
  // overrides it (the plain cache knows no tokens and answers 0xFFFFFFFF).
  virtual std::uint32_t RegisterIdent(std::intptr_t Ident);
  // The identifier of Name; the name is recorded the first time its
  // identifier is seen, so an identifier always maps back to that spelling.
  virtual std::uint32_t RegisterString(std::u16string_view Name);

  // The first name registered for Id, "<unknown>" when there is none.
  std::u16string GetCRC32Name(std::uint32_t Id) const;
  bool IsRegistered(std::uint32_t Id) const { return FByCRC32.count(Id) != 0; }
  // A fresh identifier "UserDefined<N>" for the first N not registered yet.
  std::uint32_t MakeUniqueId();
  int Count() const { return static_cast<int>(FRecs.size()); }
  // Takes over the records of Other that this cache does not hold.
  void Adopt(const TIdentCache &Other);

protected:
  // Records Crc under Name and Ident unless Crc is known; answers Crc.
  std::uint32_t AddRecord(std::uint32_t Crc, std::u16string_view Name, std::intptr_t Ident);

  std::map<std::intptr_t, std::size_t> FByIdents;
  std::map<std::uint32_t, std::size_t> FByCRC32;
  std::vector<TIdentRec> FRecs;
};

// The program's cache: a plain one until the language front end installs its
// own (which takes over the records of the plain one).
TIdentCache &IdentCache();
void SetIdentCache(std::unique_ptr<TIdentCache> Cache);
// IdentCache().GetCRC32Name (Id).
std::u16string GetCRC32Name(std::uint32_t Id);

// Reads one definition source into Text as raw bytes. With Instance 0 a file
// Name (with its folder, or in a folder of the ";"-separated SearchPath) wins
// over the program resource of its name ("mainform.def" is "MAINFORM_DEF");
// with Instance non-zero only the resource is read. Nothing found: Text is
// empty. A file is read through the store's cipher stream when Decrypt is
// set; failures to open or decipher an existing file raise.
void LoadDefinitionText(const std::u16string &Name, const std::u16string &SearchPath, std::intptr_t Instance,
                        std::string &Text, bool Decrypt);
// The resource name of a file: the name without folder, upper-cased, with
// "." and "-" as "_".
std::u16string DefinitionResourceName(const std::u16string &FileName);

// Every byte that is no digit, ASCII letter or "_" as the decimal text of its code.
std::string EncodeIdentChars(std::string_view S);
// A backslash before every double quote and every backslash.
std::string EscapeDefString(std::string_view S);
// S without any character of Chars.
std::u16string RemoveChars(std::u16string_view Chars, std::u16string_view S);
// S without "&".
std::u16string StripAmpersands(std::u16string_view S);
// Count spaces; empty for 0 or less.
std::string SpaceString(int Count);
// Drops a leading quote (double or single), then a trailing one, then a trailing "/".
std::u16string UnquoteTrimSlash(std::u16string_view S);
