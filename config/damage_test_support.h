#pragma once
// Test helpers for damaged data files: a message-box presenter that records
// what the user would see, raw file access, and the kinds of damage that a
// power cut or another store key leave in a store file.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/store_files.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"
#include "tests/support/test_files.h"

class TBoxRecorder : public THeadlessMessageBoxes {
public:
  TBoxRecorder() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &Request) override {
    Texts.push_back(Utf16ToUtf8(Request.Text));
    return DefaultButtonOf(Request.Style);
  }
  std::vector<std::string> Texts;
};

// Installs a recorder for the life of the object.
struct TBoxRecorderScope {
  std::shared_ptr<TBoxRecorder> Boxes = std::make_shared<TBoxRecorder>();
  TBoxRecorderScope() { SetMessageBoxPresenter(Boxes); }
  ~TBoxRecorderScope() { SetMessageBoxPresenter(nullptr); }
  TBoxRecorderScope(const TBoxRecorderScope &) = delete;
  TBoxRecorderScope &operator=(const TBoxRecorderScope &) = delete;
};

// A file's bytes as they lie on disk, not through the cipher stream.
inline std::string ReadRawFile(const std::string &Path) { return test_files::ReadFile(Path); }
inline void WriteRawFile(const std::string &Path, const std::string &Data) { test_files::WriteFile(Path, Data); }

// The exception log (UTF-16LE) as 8-bit text; enough for ASCII file names.
inline std::string ReadExLogText(const std::string &Path) {
  const std::string raw = ReadRawFile(Path);
  std::string text;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) text.push_back(raw[i]);
  return text;
}

// Kinds of damage to an enciphered store file.
enum class TFileDamage { FlipByte, Truncate, ZeroFirstPage, GarbageTail, AnotherKey };

inline const char *FileDamageName(TFileDamage D) {
  switch (D) {
    case TFileDamage::FlipByte: return "flipped byte";
    case TFileDamage::Truncate: return "truncated";
    case TFileDamage::ZeroFirstPage: return "first page zeroed";
    case TFileDamage::GarbageTail: return "garbage tail";
    case TFileDamage::AnotherKey: return "another key";
  }
  return "?";
}

// Applies the damage to the file. AnotherKey enciphers the file's data anew
// under another key; the store key is Key (16 bytes, AES) before and after.
inline void DamageStoreFile(const std::string &Path, TFileDamage D, const std::string &Key, std::size_t At = 0) {
  std::string raw = ReadRawFile(Path);
  switch (D) {
    case TFileDamage::FlipByte:
      if (!raw.empty()) raw[At < raw.size() ? At : raw.size() / 2] ^= 0x5A;
      break;
    case TFileDamage::Truncate:
      raw.resize(At != 0 && At < raw.size() ? At : raw.size() / 2);
      break;
    case TFileDamage::ZeroFirstPage:
      for (std::size_t i = 0; i < raw.size() && i < 4096; ++i) raw[i] = 0;
      break;
    case TFileDamage::GarbageTail:
      for (int i = 0; i < 700; ++i) raw.push_back(static_cast<char>((i * 151 + 7) & 0xFF));
      break;
    case TFileDamage::AnotherKey: {
      TMemoryStream plain;
      if (!LoadStoreFileToStream(Utf8ToUtf16(Path), plain)) return;
      SetStoreKey("another-key-6789", 16, 2);
      SaveStreamToStoreFile(Utf8ToUtf16(Path), plain);
      SetStoreKey(Key.data(), Key.size(), 2);
      return;
    }
  }
  WriteRawFile(Path, raw);
}
