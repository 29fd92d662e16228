#pragma once
// A small registry of keys and named string values kept in an INI file in
// the working directory ("registry.ini"): one section per key path, one
// line per value. Read-only opens refuse writes.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

PELLAM_EXCEPTION_CLASS(ERegistryException, Exception);

constexpr std::uint32_t KEY_READ = 0x20019;
constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;

class TRegistry : public TObject {
public:
  // The store in FileName (default: registry.ini of the working directory).
  explicit TRegistry(std::u16string FileName = {});

  // Opens Key ("A\B\C"; a leading "\" is ignored) below the current key or,
  // when it starts with "\", from the top; creates it when CanCreate and the
  // access allows writing. False when it does not exist.
  bool OpenKey(const std::u16string &Key, bool CanCreate);
  void CloseKey();
  bool KeyExists(const std::u16string &Key);
  bool ValueExists(const std::u16string &Name);
  // The value's text; raises ERegistryException when it does not exist.
  std::u16string ReadString(const std::u16string &Name);
  // Writes the value and saves the store; raises when the key is read-only or
  // the file cannot be written.
  void WriteString(const std::u16string &Name, const std::u16string &Value);
  // The names of the current key's subkeys and values.
  std::vector<std::u16string> GetKeyNames();
  std::vector<std::u16string> GetValueNames();

  std::uint32_t Access = KEY_ALL_ACCESS;
  const std::u16string &CurrentPath() const { return fCurrent; }

protected:
  std::uint32_t fOpenAccess = KEY_ALL_ACCESS;

private:
  void Load();
  void Save();
  std::u16string Resolve(const std::u16string &Key) const;

  std::u16string fFileName;
  std::map<std::u16string, std::map<std::u16string, std::u16string>> fKeys;  // by upper-cased path
  std::map<std::u16string, std::u16string> fNames;  // upper-cased path -> path as written
  std::u16string fCurrent;
  bool fOpen = false;
};

enum TRegReadStringFlag { rrsNoExpand };
using TRegReadStringFlags = std::set<TRegReadStringFlag>;

// The registry with default-answering reads.
class TRegistryX : public TRegistry {
public:
  using TRegistry::TRegistry;
  // Opens Key read-only; the access rights stay what they were for later opens.
  bool OpenKeyReadOnly(const std::u16string &Key);
  // The value's text, or Def when it does not exist or cannot be read.
  std::u16string ReadStringDef(const std::u16string &Name, const std::u16string &Def);
  // The same; values are stored unexpanded, so rrsNoExpand changes nothing.
  std::u16string ReadWideStringDef(const std::u16string &Name, const std::u16string &Def,
                                   const TRegReadStringFlags &AFlags = {});
};
