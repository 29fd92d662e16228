#pragma once
// Tables of the plain keys of a settings section: each entry binds a key to
// the variable that holds it, so one table serves both the read (with the
// variable's current value as default) and the write, in the same order.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "config/ini_files.h"

struct TSectionKey {
  enum TKind { kInt, kBool, kText, kPath };
  const char16_t *Key;
  TKind Kind;
  void *Field;
};

inline TSectionKey KeyI(const char16_t *Key, std::int32_t &F) { return {Key, TSectionKey::kInt, &F}; }
inline TSectionKey KeyB(const char16_t *Key, bool &F) { return {Key, TSectionKey::kBool, &F}; }
inline TSectionKey KeyT(const char16_t *Key, std::u16string &F) { return {Key, TSectionKey::kText, &F}; }
inline TSectionKey KeyP(const char16_t *Key, std::u16string &F) { return {Key, TSectionKey::kPath, &F}; }

inline void ReadSectionKeys(TConfigStorageAbstract &S, std::initializer_list<TSectionKey> Keys) {
  for (const TSectionKey &k : Keys) {
    switch (k.Kind) {
      case TSectionKey::kInt: {
        auto &f = *static_cast<std::int32_t *>(k.Field);
        f = S.ReadInteger(k.Key, f);
        break;
      }
      case TSectionKey::kBool: {
        auto &f = *static_cast<bool *>(k.Field);
        f = S.ReadBool(k.Key, f);
        break;
      }
      case TSectionKey::kText: {
        auto &f = *static_cast<std::u16string *>(k.Field);
        f = S.ReadNonPathString(k.Key, f);
        break;
      }
      case TSectionKey::kPath: {
        auto &f = *static_cast<std::u16string *>(k.Field);
        f = S.ReadPathString(k.Key, f);
        break;
      }
    }
  }
}

inline void WriteSectionKeys(TConfigStorageAbstract &S, std::initializer_list<TSectionKey> Keys) {
  for (const TSectionKey &k : Keys) {
    switch (k.Kind) {
      case TSectionKey::kInt: S.WriteInteger(k.Key, *static_cast<std::int32_t *>(k.Field)); break;
      case TSectionKey::kBool: S.WriteBool(k.Key, *static_cast<bool *>(k.Field)); break;
      case TSectionKey::kText: S.WriteNonPathString(k.Key, *static_cast<std::u16string *>(k.Field)); break;
      case TSectionKey::kPath: S.WritePathString(k.Key, *static_cast<std::u16string *>(k.Field)); break;
    }
  }
}

// "Prefix%d" for N.
inline std::u16string NumberedKey(const char16_t *Prefix, int N, const char16_t *Suffix = u"") {
  std::u16string k = Prefix;
  for (char c : std::to_string(N)) k += static_cast<char16_t>(c);
  return k + Suffix;
}
