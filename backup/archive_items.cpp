/*
 * Writes the head that precedes an archive item's data, and stores or recovers an address book's
 * directory password inside a descriptor. A protected password is packed, encrypted and turned
 * into hexadecimal text, and reading undoes these steps in reverse order. Item 55 decides which
 * way item 39 is read, so the two are always set together.
 */
#include "backup/archive_items.h"

#include <cstring>

#include "backup/archive_blocks.h"
#include "backup/archive_protection.h"
#include "crypto/pkcs_objects.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// Refuses an odd length or any other character; "4a" gives 4 * 16 + 10 = 74.
bool FromHex(const std::string &H, std::string &Out) {
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (H.size() % 2) return false;
  Out.clear();
  for (std::size_t i = 0; i < H.size(); i += 2) {
    const int hi = nibble(H[i]), lo = nibble(H[i + 1]);
    if (hi < 0 || lo < 0) return false;
    Out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

}  // namespace

bool WriteItemHead(TStream &S, TStringContainer &D, std::int64_t Length) {
  TMemoryStream head;
  D.SaveToStream(head);
  std::uint8_t len[12];
  std::size_t n = 4;
  if (Length > 0) {
    std::memset(len, 0xFF, 4);
    // Low byte first after the four FF bytes: a length of 300 gives 2C 01 and six zeros.
    for (int i = 0; i < 8; ++i) len[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(Length) >> (8 * i));
    n = 12;
  } else {
    std::memset(len, 0, 4);
  }
  head.Write(len, static_cast<std::int64_t>(n));
  return S.Write(head.Memory(), head.GetSize()) == head.GetSize();
}

void SetDirectoryPassword(TStringContainer &D, const std::u16string &BookPassword,
                          const std::u16string &ArchivePassword, TRandAbstract *Rand) {
  std::string plain = Utf16ToUtf8(BookPassword);
  if (ArchivePassword.empty() || plain.empty()) {
    // Clears a mark left from an earlier call, which would make the plain text be read as
    // hexadecimal.
    D.SetItem(kItemDirectoryPasswordProtected, "");
    D.SetItem(kItemDirectoryPassword, plain);
    WipeString(plain);
    return;
  }
  TMemoryStream src(plain), sealed;
  WipeString(plain);
  {
    // The scope ends before sealed is read, as the writer's destructor completes the last
    // encrypted block.
    TBackupEncryptStreamWriter w(&sealed, false, ArchivePassword, Rand);
    PackBlockStream(src, w, 6);
  }
  std::memset(src.Memory(), 0, static_cast<std::size_t>(src.GetSize()));
  D.SetItem(kItemDirectoryPassword, BytesToHexA(sealed.DataString()));
  D.SetItem(kItemDirectoryPasswordProtected, "+");
}

std::u16string GetDirectoryPassword(TStringContainer &D, const std::u16string &ArchivePassword) {
  const std::string stored = D.GetItem(kItemDirectoryPassword);
  if (D.GetItem(kItemDirectoryPasswordProtected) != "+") return Utf8ToUtf16(stored);
  std::string sealed;
  if (!FromHex(stored, sealed)) return {};
  TMemoryStream src(sealed), packed, plain;
  // Unpacking also checks the CRC, so a wrong password that passes decryption still yields empty
  // text.
  if (!DecryptBackupStream(src, packed, ArchivePassword) || UnpackBlockStream(packed, plain) != 0) return {};
  std::u16string out = Utf8ToUtf16(plain.DataString());
  std::memset(plain.Memory(), 0, static_cast<std::size_t>(plain.GetSize()));
  std::memset(packed.Memory(), 0, static_cast<std::size_t>(packed.GetSize()));
  return out;
}
