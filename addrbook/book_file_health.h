#pragma once
// The health of a book file: figures about its records (how many, how much
// dead space, how many damaged), its compaction into a copy without the dead
// space and the damaged records, and the two jobs of the book properties
// dialog's workers that gather the figures and compact the file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "addrbook/book_file.h"
#include "foundation/streams.h"

class TAddressBook;
class TDataContainer;

// Values of the figures' data container.
constexpr std::int32_t kBookInfoRecords = 3301;    // integer: live entries other than the settings record
constexpr std::int32_t kBookInfoDataSize = 3302;   // 64-bit: bytes the data takes (the rooms included)
constexpr std::int32_t kBookInfoUsedSize = 3303;   // 64-bit: bytes really used
constexpr std::int32_t kBookInfoErrors = 3304;     // integer: damaged records
constexpr std::int32_t kBookInfoFileSize = 3305;   // 64-bit: the file's size
constexpr std::int32_t kBookInfoErrorText = 3306;  // text: why there are no figures
constexpr std::int32_t kBookInfoFileName = 3307;   // text: the file as the dialog named it
constexpr std::int32_t kBookInfoBackupName = 3308; // text: where compaction kept the old file

// Examines every record the slot table of the plain layout names and sets
// the figures in Info. With Compacted, writes there a copy holding only the
// records that check out, one after another: each contact's photo,
// certificate and vCard go just before it and the contact names their new
// positions; a field whose value is damaged is dropped from the contact.
void LoadBookInformation(const std::uint8_t *Data, std::size_t Size, TDataContainer &Info,
                         TStream *Compacted = nullptr);

// The deciphered bytes of a book file as its figures were gathered from
// them, and the version of the file they were read from.
struct TBookFileImage {
  TMemoryStream Plain;
  TBookFileVersion Version;
};

// The dialog's figures of the book file FileName (a bare name lies in the
// mail folder): read under the file's shared lock; a missing file gives one
// error and "File does not exist". 3307 carries FileName as given. With
// Keep, the bytes read stay there for a compaction that may follow.
std::unique_ptr<TDataContainer> GatherBookFileInfo(const std::u16string &FileName, TBookFileImage *Keep = nullptr);

// Compacts the book file FileName under the book's writer lock: the copy is
// written beside it and flushed, the old file kept as "<name>.BCK" (a hard
// link, else a copy), and the copy renamed over the book, so the book's name
// always holds a whole file. Book, when given, is marked for reload before
// the rename. Known, kept by GatherBookFileInfo, spares reading the file
// again while the file is still the version it was read from. Answers the
// new file's figures with 3308 the backup's name, or one error and its text.
std::unique_ptr<TDataContainer> CompactBookFile(const std::u16string &FileName, TAddressBook *Book = nullptr,
                                                const TBookFileImage *Known = nullptr);
