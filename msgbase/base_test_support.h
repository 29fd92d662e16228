#pragma once
// Shared pieces of the message-base tests: a private folder per test with the
// exception log inside it, generated messages, and raw file surgery.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/store_files.h"
#include "foundation/report_except.h"
#include "msgbase/base_names.h"
#include "msgbase/base_store.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "tests/support/ex_log.h"
#include "tests/support/temp_dir.h"

class MsgBaseFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path() + "/";
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    fBase = Utf8ToUtf16(fDir + "MESSAGES.EPB");
  }
  // Switches the folder to a plain store (files "MESSAGES.PLB" and so on).
  void UsePlainStore() {
    SetStoreEncrypted(false);
    fBase = Utf8ToUtf16(fDir + "MESSAGES.PLB");
  }
  void TearDown() override {
    ClearStoreKey();
    SetStoreEncrypted(true);
    SetExLogFolderForTest(u"");
  }

  std::string Path(const std::u16string &Name) const { return Utf16ToUtf8(Name); }
  std::string IndexPath() const { return Path(GetNewIndexFileNameOf(fBase)); }
  std::string BasePath() const { return Path(fBase); }
  std::string UIDPath() const { return Path(GetUIDFileName(fBase)); }

  // The exception log as UTF-8 text (it is written as UTF-16LE).
  std::string ExLog() const { return ExLogText(); }

  TTempDir fTemp{"mbase"};
  std::string fDir;
  std::u16string fBase;
};

// A generated message: headers and a body of Size bytes in all byte values
// (CR, LF, NUL and 8-bit ones among them), the same for the same Seed.
inline std::string MakeMessage(std::uint32_t Seed, std::size_t Size) {
  std::mt19937_64 rng(Seed);
  std::string m = "From: gen" + std::to_string(Seed) + "@example.org\r\nSubject: message " + std::to_string(Seed) +
                  "\r\nMessage-ID: <" + std::to_string(Seed) + "@gen>\r\n\r\n";
  while (m.size() < Size) {
    std::uint64_t v = rng();
    for (int i = 0; i < 8; ++i) m += static_cast<char>(v >> (8 * i));
  }
  m.resize(std::max(Size, std::size_t{1}));
  return m;
}

inline TUNewBaseIdxRecord MakeFields(std::uint32_t Seed) {
  TUNewBaseIdxRecord r;
  r.fTimeUnix = 1600000000 + Seed;
  r.fRcvTimeUnix = 1600000100 + Seed;
  r.fModTimeUnix = 1600000200 + Seed;
  r.ServerUID = Seed * 3;
  r.XLT = static_cast<std::uint16_t>(Seed % 7);
  r.Color = static_cast<std::uint8_t>(Seed % 5);
  r.Priority = static_cast<std::uint8_t>(Seed % 3);
  r.UserFlags = 0x100000000ull * (Seed % 4) + Seed;
  r.Flags = (Seed % 11) << 1;  // never the deleted bit
  return r;
}

inline std::string MakeForm(std::uint32_t Seed) { return "form of " + std::to_string(Seed); }

// The form of an entry of Store as the base gives it: its own in memory,
// or read back from the index file.
inline std::string FormOf(TMsgBaseStore &Store, const TIndexEntry &Entry) {
  TIndexForm form;
  if (!Store.FormOf(Entry, form)) throw EMsgBaseError(u"no form for base UID " + Utf8ToUtf16(std::to_string(Entry.Rec.BaseUID)));
  return form ? std::string(*form) : std::string();
}

// The bytes the entry takes in the index file.
inline std::int64_t EntrySizeOf(TMsgBaseStore &Store, const TIndexEntry &Entry) {
  return kIndexEntryOverhead + static_cast<std::int64_t>(FormOf(Store, Entry).size());
}

inline std::string ReadRawFile(const std::string &Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}
// The deciphered bytes of a data file (its layout), and writing them back.
inline std::string ReadFile(const std::string &Path) {
  std::string s;
  LoadStoreFileToAnsiString(Utf8ToUtf16(Path), s);
  return s;
}
inline void WriteFile(const std::string &Path, const std::string &Data) {
  TMemoryStream m(Data);
  SaveStreamToStoreFile(Utf8ToUtf16(Path), m);
}

// Every message of the folder's base, deleted ones too, in store order.
inline std::vector<std::string> StoredMessagesOf(TMailFolder *F) {
  TUnixMsgBase mb(F);
  EXPECT_TRUE(mb.BeginRead());
  std::vector<std::string> all;
  for (std::int32_t i = 0; i < mb.Count(); ++i) {
    std::string bytes;
    EXPECT_TRUE(mb.ReadMessage(i, bytes));
    all.push_back(bytes);
  }
  mb.EndRead();
  return all;
}
