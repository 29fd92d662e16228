#pragma once
// The values that cross the seam between the folders above the message base
// and a folder's base (model/folder_store.h): what a store answers, the fixed
// fields of one stored message, and the option sets of copies, composing and
// record walks.

#include <cstdint>
#include <string>

// What became of a message handed to a folder's base.
enum class TStoreOutcome : std::uint8_t {
  NotStored,         // the base does not hold it (Reason says why)
  StoredNotDurable,  // stored; a crash of the process keeps it, a power cut may not until a Commit returns true
  Durable,           // stored, and a Commit of its folder's base returned true since
};

// The answer of a store, copy or move into a folder's base. A caller that
// makes a server or a source forget the message checks it.
struct [[nodiscard]] TStoreResult {
  TStoreOutcome Outcome = TStoreOutcome::NotStored;
  std::int32_t Index = -1;   // of the stored message in its base (numbering as the base's index)
  std::uint32_t BaseUID = 0;  // of the stored message, 0 when not stored
  std::u16string Reason;      // why not stored (or not durable), empty when it was

  bool Stored() const { return Outcome != TStoreOutcome::NotStored; }
  bool IsDurable() const { return Outcome == TStoreOutcome::Durable; }
  static TStoreResult Failed(std::u16string Why) {
    TStoreResult R;
    R.Reason = std::move(Why);
    return R;
  }
  static TStoreResult StoredAt(std::int32_t Index, std::uint32_t BaseUID) {
    TStoreResult R;
    R.Outcome = TStoreOutcome::StoredNotDurable;
    R.Index = Index;
    R.BaseUID = BaseUID;
    return R;
  }
};

// The fixed fields of one message's index entry; zeroed for an index that is not valid.
struct TFolderEntry {
  std::uint32_t Flags = 0;        // base flags
  std::uint32_t ServerUID = 0;    // the server's number, 0 when none
  std::uint32_t BaseUID = 0;      // the folder's own number, from 1
  std::uint64_t UserFlags = 0;    // tags
  std::uint8_t Priority = 0;
  std::uint8_t Color = 0;
  std::uint16_t XLT = 0;          // charset table index
  std::int64_t Size = 0;          // of the stored message
  std::uint32_t TimeUnix = 0;     // the message's date (Unix seconds, UTC)
  std::uint32_t RcvTimeUnix = 0;  // when it was received (Unix seconds, UTC)
};

// Which records a walk over a base shows.
enum TMBDeletedMode : int { mbdHide, mbdShow, mbdDeletedOnly, mdbAllNoExpunged, mdbNoDeletedExpunged };

// Base flag of a message gone from its server.
constexpr std::uint32_t kBaseFlagExpunged = 0x4000000;

// Copy options of CopyChainEx (a set of bits).
enum TMsgBaseCopyOption : std::uint32_t {
  mcoMove = 0x01,
  mcoMarkSourceRead = 0x02,
  mcoMoveParked = 0x04,
  mcoUnmarkParked = 0x08,
  mcoRunByFilter = 0x10,
  mcoClearIMAP = 0x20,
};
using TMsgBaseCopyOptions = std::uint32_t;

// Where a copy or move put a message: the source's index and base UID, the
// copy's index (-1 until copied) and base UID, the source's flags before and
// after, and the flags of the copy. The copy action keeps one per message.
struct TMsgCopyActionRec {
  std::int32_t SrcBaseIdx = -1;
  std::int32_t SrcBaseUID = 0;
  std::int32_t DstBaseIdx = -1;
  std::int32_t DstBaseUID = 0;
  std::uint32_t OldFlags = 0;
  std::uint32_t NewFlags = 0;
  std::uint32_t DstFlags = 0;
};

// Compose options of ComposeMessageToStream (a set of bits).
enum TRFCMsgComposeOption : std::uint32_t {
  mcoSaveBCC = 0x01,
  mcoIgnoreErrors = 0x02,
  mcoIgnoreLists = 0x04,
};
using TRFCMsgComposeOptions = std::uint32_t;

// Result flags of ComposeMessageToStream.
namespace composeflag {
constexpr std::uint32_t ReceiptRequested = 0x01;
constexpr std::uint32_t Attachments = 0x02;
constexpr std::uint32_t Pkcs7Mime = 0x04;
constexpr std::uint32_t MultipartSigned = 0x08;
constexpr std::uint32_t Encrypted = 0x10;
constexpr std::uint32_t PgpEncrypted = 0x20;
}  // namespace composeflag

// Search scopes of ScanMessageArea (a set of bits).
enum TScanScope : std::uint32_t {
  ssAll = 0x01,
  ssUnread = 0x02,
  ssParked = 0x04,
  ssFlagged = 0x08,
  ssNotReplied = 0x10,
  ssAttach = 0x20,
};

// Flags the IMAP side owns and a copy made with mcoClearIMAP drops.
constexpr std::uint32_t kClearIMAPFlags = 0x01 | 0x200 | 0x2000 | 0x10000 | 0x20000 | 0x80000 | 0x400000 | 0x4000000;
// Flag set on a copy that a filter made.
constexpr std::uint32_t kFlagRunByFilter = 0x200;
// Flag of a message that may be sent split into parts when too large (set by its maker).
constexpr std::uint32_t kFlagMaySplit = 0x1000;
