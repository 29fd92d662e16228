#pragma once
// Mailboxes of other mail programs copied into folders of an account: the
// tree of import folders that a source's processor finds, the store of each
// message read from a mailbox (through a temporary file of the private
// temporary folder) and the reader of Unix mailbox files (mbox).

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date_time.h"

class TMailFolder;
class TStream;

// What an import did with the messages of its mailboxes; the finished page
// of the wizard reports the failures and skips.
struct TImportCounts {
  std::int32_t Stored = 0;
  std::int32_t Failed = 0;        // the destination refused to store them
  std::int32_t TooLarge = 0;      // longer than the message base takes, skipped
  std::int32_t SkippedBoxes = 0;  // mailboxes without a destination
  std::int32_t UnreadableBoxes = 0;
};

// Where the messages of one mailbox go. The program's destination is a
// folder's message base (ImportFolderDestination); tests put in their own.
class TImportDestination {
public:
  virtual ~TImportDestination() = default;
  // Stores one message read from S (from its start) with the store flags
  // and receive time; false when the message was not stored.
  virtual bool StoreMessage(TStream &S, std::uint32_t Flags, TDateTime Received) = 0;
  // Makes the messages stored since the last commit durable; answers how
  // many of them may not be on the disk (0 when all are).
  virtual std::int32_t Commit() { return 0; }
};

// A message of up to this many bytes is collected in memory; a longer one
// goes through a temporary file (mode 0600, in the private temporary folder).
inline constexpr std::size_t kImportInMemory = 1u << 20;

// The messages of a mailbox are committed in batches of this many, and at
// its end, a stop or a failure: a crash costs at most one batch.
inline constexpr std::int32_t kImportCommitEvery = 2000;

// The destination that stores into Folder's message base in one write
// session for the whole mailbox (X-Mozilla-Status mapped through the store
// flag 0x40000000); Commit makes the batch durable, and so does its end.
std::unique_ptr<TImportDestination> ImportFolderDestination(TMailFolder *Folder);

// Progress of one mailbox (Total and Current on the same scale).
using TImportProgressNotify = std::function<void(std::int32_t Total, std::int32_t Current)>;

// The store flag that takes a message's flags from its X-Mozilla-Status header.
inline constexpr std::uint32_t kImportStoreFlags = 0x40000000u;

// The number of places a file size is shifted right so that it fits the
// progress bars' range (32760 or less).
int ImportProgressShift(std::int64_t Size);

// One node of the tree of mailboxes: a mailbox that can be converted, or a
// container (a profile, an account, a folder that only has sub-folders).
class TImportFolder {
public:
  TImportFolder(TImportFolder *AOwner, std::u16string AName);
  virtual ~TImportFolder();
  TImportFolder(const TImportFolder &) = delete;
  TImportFolder &operator=(const TImportFolder &) = delete;

  // A copy of the node without its children or temporary file, for the
  // import thread.
  virtual std::unique_ptr<TImportFolder> Clone() const;
  // Reads the whole mailbox into Dest; false when the source cannot be read
  // or a temporary file cannot be made. Tests Stop after each message.
  virtual bool Convert(TImportDestination &Dest, const std::atomic<bool> &Stop, const TImportProgressNotify &Notify,
                       TImportCounts &Counts);

  // Adds a child and answers it.
  TImportFolder *Add(std::unique_ptr<TImportFolder> F);

  TImportFolder *Owner = nullptr;
  std::u16string DisplayName;
  // The destination path in the account: "\A\B\C" for C inside B inside A.
  std::u16string FullName;
  bool CanConvert = true;
  bool Selected = false;
  std::vector<std::unique_ptr<TImportFolder>> Items;

protected:
  // The common store step at each message boundary: stores the message
  // collected (one of fewer than 5 bytes is dropped, one that grew past the
  // message base's limit is counted and skipped, one whose temporary file
  // could not be written counts as failed) and, with MakeNew, starts the
  // next one. Commits every kImportCommitEvery stored messages.
  bool CheckupFile(TImportDestination &Dest, bool MakeNew, std::uint32_t Flags, TDateTime DT, TImportCounts &Counts);
  // Appends to the message being collected (nothing when none is open).
  void WriteMessageBytes(const char *Data, std::size_t Size);
  bool MessageOpen() const { return fCollecting; }
  // Ends the message being collected and deletes the temporary file.
  void CloseMessage();
  // Commits what Dest stored since the last commit; messages that may not be
  // on the disk move from the stored to the failed count.
  void CommitStored(TImportDestination &Dest, TImportCounts &Counts);
  // Copies what every clone keeps (the destination path, the choice) into F.
  void CopyChoiceTo(TImportFolder &F) const {
    F.FullName = FullName;
    F.Selected = Selected;
    F.CanConvert = CanConvert;
  }
  // Stores the message collected, read from S; a source whose messages must
  // be rebuilt first stores the rebuilt copy instead.
  virtual bool StoreCollected(TImportDestination &Dest, TStream &S, std::uint32_t Flags, TDateTime DT);

private:
  bool StartMessage();

  // Spills the message collected in memory into the temporary file.
  bool Spill();

  // A message is collected in memory up to kImportInMemory bytes, and past
  // that in the temporary file, made once and kept open for the mailbox.
  std::string fMem;
  std::FILE *fOut = nullptr;
  bool fCollecting = false, fSpilled = false;
  std::int32_t fSinceCommit = 0;
  std::u16string fOName;
  std::uint64_t fOSize = 0;
  bool fOTooLarge = false;
  bool fWriteFailed = false;
};

// A mailbox kept as one Unix mbox file (FileNameW), or a container when the
// file name is empty.
class TImportUnixFolder : public TImportFolder {
public:
  using TImportFolder::TImportFolder;
  std::unique_ptr<TImportFolder> Clone() const override;
  // Splits the file at its separator lines ("From " lines that the message
  // base's mailbox reader takes as such). The separator line and the empty
  // line before it are not stored, lines before the first separator are
  // dropped, every other line is stored as it stands with CR LF.
  bool Convert(TImportDestination &Dest, const std::atomic<bool> &Stop, const TImportProgressNotify &Notify,
               TImportCounts &Counts) override;

  std::u16string FileNameW;

protected:
  // Whether Line separates two messages; sets DT from it (0: now), Before to
  // the text in front of the separator that still ends the message being
  // read and After to the text behind it that begins the next one.
  virtual bool CheckStr(std::string_view Line, std::string_view &Before, std::string_view &After, TDateTime &DT) const;
  // Whether the first message begins at the file's first byte, without a separator.
  virtual bool StartFromStart() const { return false; }
};
