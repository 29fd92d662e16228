#pragma once
// The charset converter registry: XlatTables hands out converters by MIME name
// and by converter index (the name hash of a charset's canonical name; 0 is
// the default converter of the ANSI code page) to every thread. It creates
// each converter from the built-in table or from a user's translation table
// the first time it is needed and keeps it until shutdown; it also keeps the
// user charsets and the list of charsets offered to the user.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/data_container.h"
#include "foundation/hash_tables.h"
#include "msgformat/charset_converters.h"

// One user charset (also a row of the edit list).
class TCharsetRecord : public TObject {
public:
  // Copies every field of Source when it is a TCharsetRecord.
  void Assign(const TObject *Source);

  std::int32_t OrderID = 0;  // a second converter index when positive
  std::u16string Name;       // display name
  std::string Charset;       // MIME name, lower case as loaded
  std::int32_t Script = 0;
  std::int32_t CodePage = 0;  // 0: the code page of Script
  TXlatTable Table{};
  TXlatTable BackTable{};
  bool TableOK = false;
  bool BackOK = false;
  bool CanEdit = false;
  bool Visible = false;
};

// A row of the display list of offered charsets.
struct TCharsetDisplayItem {
  std::u16string Text;
  std::uint32_t Index = 0;
};

// The charsets offered to the user, each name followed by "\".
extern const char *const DefaultOfferedCharsets;
std::string GetOfferedCharsets();
void SetOfferedCharsets(const std::string &Value);

class TXLATTables : public TObject {
public:
  TXLATTables();
  ~TXLATTables() override;
  TXLATTables(const TXLATTables &) = delete;
  TXLATTables &operator=(const TXLATTables &) = delete;

  // Never nullptr: the default converter for an empty or unknown name. A
  // name between double or single quotes is taken without them.
  TAbstractXLAT *GetXlatByName(std::string_view Name);
  // 0 and unknown indexes give the default converter. A name hash of a
  // built-in charset not yet looked up by name is resolved through the
  // built-in name index, so stored indexes do not depend on what was asked
  // before; code pages and order numbers lead only to created converters.
  TAbstractXLAT *GetXlat(std::uint32_t AIndex);
  std::uint32_t IndexByName(std::string_view Name);
  std::uint32_t IndexOfTable(TAbstractXLAT *Converter);
  std::uint32_t NormalIndex(std::uint32_t AIndex);
  TAbstractXLAT *DefaultXlat() { return fZeroXlat.get(); }

  // User charsets from typed value containers: 1 name, 2 Script, 3 CodePage,
  // 4 display name (empty: skipped), 5 OrderID, 6/8 Table and its flag, 7/9
  // BackTable and its flag (blocks of 256 bytes only).
  void LoadFromDataContainers(const std::vector<TDataContainer *> &AList);
  void AddUserXLat(const TCharsetRecord &Record);
  void DeleteTable(std::string_view AName);
  // Frees every user converter so that the next request builds it again.
  void ResetUserTables();

  // A case-insensitive sorted list of TCharsetRecord objects (owned by the
  // caller): the built-in charsets, then the user charsets, Visible set for
  // the offered ones. A new list when L is nullptr.
  TAnsiStringList *GetEditList(TAnsiStringList *L);
  // The names of all charsets whose 8-bit form is CodePage, each once; for a
  // nullptr L a new list, or nullptr when no name matches.
  TAnsiStringList *GetCPCharsetNames(int CodePage, TAnsiStringList *L);
  // The offered charsets (Defaults: the initial list), sorted by display text.
  std::vector<TCharsetDisplayItem> GetCharsetDisplayList(bool Defaults);

  std::string WideToUTF7(std::u16string_view S);
  std::u16string UTF7ToWide(std::string_view S);

private:
  TAbstractXLAT *CreateBuiltin(const TCSetDBRecord &Rec);
  void Remember(TAbstractXLAT *X, std::uint32_t Hash);

  THashTable fItems;  // converter by every index it has
  THashTable fNames;  // converter by resolved name hash
  std::vector<std::unique_ptr<TAbstractXLAT>> fTables;
  std::unique_ptr<TAbstractXLAT> fZeroXlat;
  TAnsiStringList fUserIndexes;  // upper-cased name -> owned TCharsetRecord
};

// The registry of the process, created on first use (or by the start-up step
// "InitializexCharsets") and freed by the step "FinalizexCharsets".
TXLATTables &XlatTables();
void InitializexCharsets();
void FinalizexCharsets();

// Shorthands for XlatTables().
inline TAbstractXLAT *GetXlatByName(std::string_view Name) { return XlatTables().GetXlatByName(Name); }
inline TAbstractXLAT *GetXlat(std::uint32_t AIndex) { return XlatTables().GetXlat(AIndex); }

// The converter for the bytes of a text part that names no charset: UTF-8
// when they hold 8-bit characters that are valid UTF-8, else the default one.
TAbstractXLAT *UndeclaredTextXlat(std::string_view Bytes);
