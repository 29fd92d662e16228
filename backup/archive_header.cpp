/*
 * Writes and reads the opening section of an archive: three little-endian words (magic, marker,
 * payload length) followed by a packed string container, encrypted when there is a password. The
 * writer finishes the payload in memory before it emits the 12-byte head, because the length word
 * counts the stored bytes. The reader goes the other way, through magic, length, decryption,
 * unpacking and loading, and then adds items that describe this reading. A short write leaves the
 * writer as an exception, while the reader logs a caught std::exception and answers null.
 */
#include "backup/archive_header.h"

#include "backup/archive_blocks.h"
#include "backup/archive_protection.h"
#include "crypto/pkcs_objects.h"
#include "dialogs/password_prompts.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/system_info.h"
#include "foundation/text_format.h"
#include "platform/utf.h"

namespace {

// Low byte first whatever the host's byte order: 0x19500601 goes out as 01 06 50 19.
void PutLE32(std::string &S, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) S += static_cast<char>((V >> (8 * i)) & 0xFF);
}

bool ReadLE32(TStream &S, std::uint32_t &V) {
  std::uint8_t b[4];
  if (S.Read(b, 4) != 4) return false;
  // The top byte is widened before its shift, as a byte of 0x80 or more, such as the marker's FF,
  // would not fit a signed int once shifted by 24.
  V = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  return true;
}

std::uint32_t MagicOf(TArchiveKind Kind) {
  return Kind == akSyncStep1 ? kSyncStep1Magic : Kind == akSyncStep2 ? kSyncStep2Magic : kBackupArchiveMagic;
}

// Older magics count only when a backup is expected; a sync step takes its own magic and no other.
bool MagicFits(std::uint32_t Magic, TArchiveKind Expected) {
  if (Expected != akBackup) return Magic == MagicOf(Expected);
  if (Magic == kBackupArchiveMagic) return true;
  for (const std::uint32_t m : kOlderArchiveMagics)
    if (Magic == m) return true;
  return false;
}

}  // namespace

EbackupCantWrite::EbackupCantWrite(const std::u16string &FileName)
    : Exception(u"Could not write to file \"" + FileName + u"\"") {}

void WriteArchiveHeader(TStream &Archive, const std::u16string &ArchivePath, const TArchiveHeaderInfo &Info,
                        const std::u16string &Password, TArchiveKind Kind, TRandAbstract *Rand) {
  TStringContainer h;
  h.SetItem(4, std::to_string(Info.TimeUtc));
  h.SetItem(13, Utf16ToUtf8(Info.Comment));
  const struct {
    std::int32_t ID;
    TBackupOption Option;
  } flags[] = {{19, bkoAttach}, {20, bkoAccount}, {21, bkoPrefs}, {22, bkoAddress}, {23, bkoMessage},
               {44, bkoAttBody}};
  for (const auto &f : flags)
    if (HasBackupOption(Info.Options, f.Option)) h.SetItem(f.ID, "+");
  for (std::size_t i = 0; i < Info.Books.size(); ++i)
    h.SetItem(static_cast<std::int32_t>(1100 + i), Utf16ToUtf8(Info.Books[i]));
  // The id is the base plus the list index, so the second account lands at 5101.
  for (std::size_t i = 0; i < Info.Accounts.size(); ++i)
    h.SetItem(static_cast<std::int32_t>(5100 + i), Utf16ToUtf8(Info.Accounts[i]));
  TMemoryStream saved, payload;
  h.SaveToStream(saved);
  if (Password.empty()) {
    if (PackBlockStream(saved, payload, 6) != 0) throw EbackupCantWrite(ArchivePath);
  } else {
    // The writer is finished before the size is taken, so the padding counts.
    TBackupEncryptStreamWriter w(&payload, false, Password, Rand);
    if (PackBlockStream(saved, w, 6) != 0) throw EbackupCantWrite(ArchivePath);
    w.Finish();
  }
  std::string head;
  PutLE32(head, MagicOf(Kind));
  PutLE32(head, Password.empty() ? 0 : kProtectedArchiveMarker);
  // This counts the bytes as stored, salt and padding included, and the reader finds the first
  // item from it.
  PutLE32(head, static_cast<std::uint32_t>(payload.GetSize()));
  const auto size = static_cast<std::int64_t>(payload.GetSize());
  if (Archive.Write(head.data(), 12) != 12 || Archive.Write(payload.Memory(), size) != size)
    throw EbackupCantWrite(ArchivePath);
}

std::unique_ptr<TStringContainer> ReadArchiveHeader(TStream &Archive, const std::u16string &ArchivePath,
                                                    const std::u16string &Password, TArchiveKind Expected,
                                                    HWND Owner) {
  bool decrypting = false;
  try {
    Archive.Seek(0, soBeginning);
    std::uint32_t magic = 0, marker = 0, length = 0;
    // A file too short for a magic is reported as the wrong kind, not as damaged.
    if (!ReadLE32(Archive, magic) || !MagicFits(magic, Expected)) {
      ErrorBox(FormatW(GetLngString(1175), {ArchivePath, GetInternalNameText()}), Owner);
      return nullptr;
    }
    if (!ReadLE32(Archive, marker) || !ReadLE32(Archive, length)) {
      ErrorBox(FormatW(GetLngString(1174), {ArchivePath}), Owner);
      return nullptr;
    }
    // The length is checked against the file before anything is read.
    if (static_cast<std::int64_t>(length) > Archive.GetSize() - 12) return std::make_unique<TStringContainer>();
    TMemoryStream payload;
    payload.SetSize(length);
    if (Archive.Read(payload.Memory(), length) != static_cast<std::int64_t>(length)) {
      ErrorBox(FormatW(GetLngString(1174), {ArchivePath}), Owner);
      return nullptr;
    }
    // Any other marker value, not just 0, is read as unprotected.
    const bool protectedArchive = marker == kProtectedArchiveMarker;
    std::u16string password = Password;
    TMemoryStream plain;
    TStream *packed = &payload;
    if (protectedArchive) {
      if (password.empty()) password = AskPassword(Owner, 2000);
      if (password.empty()) return nullptr;
      // Set only around decryption, so that the log tells an exception there (6) from one
      // elsewhere (7).
      decrypting = true;
      if (!DecryptBackupStream(payload, plain, password)) {
        WipeString(password);
        WarningBox(GetLngString(1173), Owner);
        return nullptr;
      }
      decrypting = false;
      packed = &plain;
    }
    TMemoryStream unpacked;
    // A wrong password can get through decryption when the last plain byte happens to look like
    // valid padding. Unpacking then fails instead, hence the same message 1173 here for a
    // protected archive.
    if (UnpackBlockStream(*packed, unpacked) != 0) {
      WipeString(password);
      ErrorBox(protectedArchive ? GetLngString(1173) : FormatW(GetLngString(1174), {ArchivePath}), Owner);
      return nullptr;
    }
    auto header = std::make_unique<TStringContainer>();
    unpacked.Seek(0, soBeginning);
    header->LoadFromStream(unpacked);
    // Set after loading, so that values the file itself holds under these ids are replaced.
    header->SetItem(24, Utf16ToUtf8(ArchivePath));
    header->SetItem(28, "+");
    header->SetItem(27, Utf16ToUtf8(password));
    header->SetItem(26, std::to_string(12 + static_cast<std::int64_t>(length)));
    WipeString(password);
    return header;
  } catch (const std::exception &e) {
    WriteExLog(u"BckCentr", decrypting ? u"6" : u"7", &e);
    return nullptr;
  }
}
