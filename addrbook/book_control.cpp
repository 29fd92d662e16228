/*
 * Turns the settings of an address book into a tagged record body and back. Saving appends each
 * setting to a byte buffer through two small helpers, one for text and one for numbers; loading
 * walks the same bytes and assigns by tag straight into the owning book. The tag numbers are the
 * format, so a number must mean the same setting in both methods, while the order of writing is
 * free.
 */
#include "addrbook/book_control.h"

#include "addrbook/address_book.h"
#include "foundation/charsets.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"

namespace {

void PutText(std::vector<std::uint8_t> &B, std::int32_t Tag, const std::u16string &V) {
  addrbook::PutField(B, Tag, Utf16ToUtf8(V));
}

// Takes twelve bytes: tag 9 with value 100 becomes the int32s 9, 4, 100.
void PutNumber(std::vector<std::uint8_t> &B, std::int32_t Tag, std::int32_t V) {
  addrbook::PutInt(B, Tag);
  addrbook::PutInt(B, 4);
  addrbook::PutInt(B, V);
}

}  // namespace

void TBookControl::SaveDataToBuffer(std::vector<std::uint8_t> &Buffer, std::int32_t &DataSize) {
  // The helpers append, so bytes the caller left in the buffer would otherwise come before the
  // first tag.
  Buffer.clear();
  TAddressBook &b = *fOwner;
  PutText(Buffer, 0, b.fName);
  PutText(Buffer, 1, b.fMemo);
  PutNumber(Buffer, 2, b.fBookType);
  PutText(Buffer, 3, b.fLdapServer);
  PutNumber(Buffer, 4, b.fLdapSecure);
  PutText(Buffer, 5, b.fLdapUser);
  PutText(Buffer, 6, b.fLdapPassword);
  PutNumber(Buffer, 16, b.fLdapConnection);
  PutNumber(Buffer, 8, b.fLdapPort);
  PutNumber(Buffer, 9, b.fLdapSearchLimit);
  PutText(Buffer, 10, b.fLdapSearchBase);
  PutNumber(Buffer, 11, b.fLdapSearchTime);
  PutNumber(Buffer, 13, b.fLdapUnicode ? 1 : 0);
  PutNumber(Buffer, 22, b.fLdapAllowClearPassword ? 1 : 0);
  PutNumber(Buffer, 17, b.fSyncFrequency);
  PutNumber(Buffer, 12, b.fCA);
  PutText(Buffer, 14, b.fBookUID);
  PutNumber(Buffer, 15, b.fCARev);
  PutText(Buffer, 21, b.fSyncServer);
  PutText(Buffer, 18, b.fAuthUserID);
  // A time past 2147483647 is stored as a negative int32, 3000000000 as -1294967296; the cast on
  // loading restores it.
  PutNumber(Buffer, 19, static_cast<std::int32_t>(b.fLastSyncUTC));
  addrbook::PutField(Buffer, 20, ScramblePassword(b.fAuthPass, true));
  PutNumber(Buffer, -1, 0);
  DataSize = static_cast<std::int32_t>(Buffer.size());
}

void TBookControl::LoadDataFromBuffer(const std::uint8_t *Buffer, std::int32_t Size) {
  TAddressBook &b = *fOwner;
  addrbook::TBodyReader r(Buffer, Size);
  std::int32_t tag = 0, len = 0, v = 0;
  std::string bytes;
  auto text = [&](std::u16string &Out) {
    // A text runs at most to the end of the body.
    const std::int32_t left = Size - r.Offset();
    // With a length of 50 and 20 bytes left, 20 are taken and the loop then ends at the body's
    // end.
    r.ReadBytes(len < left ? len : left, bytes);
    Out = DecodeUtf8OrAnsi(bytes);
  };
  // Settings whose tags are absent keep the values the book already had.
  while (r.ReadInt(tag) && tag >= 0 && r.ReadInt(len) && len >= 0) {
    switch (tag) {
      case 0: text(b.fName); break;
      case 1: text(b.fMemo); break;
      case 3: text(b.fLdapServer); break;
      case 5: text(b.fLdapUser); break;
      case 6: text(b.fLdapPassword); break;
      case 10: text(b.fLdapSearchBase); break;
      case 14: text(b.fBookUID); break;
      case 21: text(b.fSyncServer); break;
      case 18: text(b.fAuthUserID); break;
      case 20: {
        const std::int32_t left = Size - r.Offset();
        r.ReadBytes(len < left ? len : left, bytes);
        // The second argument must match the one given to ScramblePassword when saving.
        b.fAuthPass = UnscramblePassword(bytes, true);
        break;
      }
      case 2: case 4: case 7: case 8: case 9: case 11: case 12: case 13: case 15: case 16: case 17: case 19: case 22:
        // An integer is four bytes whatever the length says.
        if (!r.ReadInt(v)) return;
        switch (tag) {
          case 2: b.fBookType = static_cast<TAddressBookType>(v); break;
          case 4: b.fLdapSecure = v; break;
          case 8: b.fLdapPort = v; break;
          case 9: b.fLdapSearchLimit = v; break;
          case 11: b.fLdapSearchTime = v; break;
          case 12: b.fCA = v; break;
          case 13: b.fLdapUnicode = v != 0; break;
          case 15: b.fCARev = v; break;
          case 16: b.fLdapConnection = static_cast<TLdapConnectionType>(v); break;
          case 17: b.fSyncFrequency = static_cast<TSyncFrequency>(v); break;
          case 19: b.fLastSyncUTC = static_cast<std::uint32_t>(v); break;
          case 22: b.fLdapAllowClearPassword = v != 0; break;
          default: break;  // 7 is read and dropped
        }
        break;
      default:
        // An unknown tag is stepped over by its length; a length past the end stops the load,
        // keeping what was read.
        if (!r.Skip(len)) return;
        break;
    }
  }
}
