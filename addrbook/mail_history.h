#pragma once
// The address history: one entry per correspondent's address, with a display
// name, the dates of the last message received from and sent to it, and a
// parked mark that keeps the entry through every clean-up. Beside it the
// do-not-track list, a text file of address patterns that decides whether a
// collected address is taken in.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/data_store.h"
#include "foundation/date_time.h"
#include "foundation/watchers.h"

// An address gathered from a message: its name and the last dates it was
// seen in incoming (From) and outgoing (To, Cc) mail; 0 is no date.
struct TCollectedAddress {
  std::u16string EMail;
  std::u16string Name;
  TFileTime LastIncoming = 0;
  TFileTime LastOutgoing = 0;
};

class TMailHistoryItem : public TStoredDC {
public:
  static constexpr std::uint32_t kStorageKind = 0x0100;
  const char *ClassName() const override { return "TMailHistoryItem"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TMailHistoryItem>(); }
  std::uint32_t GetStorageFlags() override { return kStorageKind; }

  std::u16string Name() { return GetWStr(4001); }
  // A text of more than two characters in double quotes loses the quotes.
  void SetName(const std::u16string &V);
  std::u16string EMail() { return GetWStr(4002); }
  void SetEMail(const std::u16string &V) { SetWStr(4002, V); }
  TFileTime WLastReceived() { return GetInt64(4003); }
  void SetWLastReceived(TFileTime V) { SetInt64(4003, V); }
  TFileTime WLastSent() { return GetInt64(4004); }
  void SetWLastSent(TFileTime V) { SetInt64(4004, V); }
  bool Parked() { return GetBool(4028); }
  void SetParked(bool V) { SetBool(4028, V); }

  // Takes the collected address, its cleaned name and its two dates.
  void AssignCollected(const TCollectedAddress &A);
  // Keeps the later of each date: received only from incoming dates, sent only from outgoing ones.
  void AddFrom(const TCollectedAddress &A);
  void AddFrom(TMailHistoryItem &Other);
  // "Name <address>", or the bare address without a name.
  std::u16string ToAddr();
};

// The configuration item of the file: the folder list it carries along.
class TMailHistoryConfigItem : public TStoredDC {
public:
  static constexpr std::uint32_t kStorageKind = 0x0200;
  const char *ClassName() const override { return "TMailHistoryConfigItem"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TMailHistoryConfigItem>(); }
  std::uint32_t GetStorageFlags() override { return kStorageKind; }
};

// What a do-not-track pattern says of an address.
enum TMHTrackFilterResult { hfrStop, hfrTrack, hfrNeutral };

// One kind of do-not-track line: IsMine accepts the line's form and strips
// its marker, IsOK compares an upper-cased address with the stored pattern.
class TMHTrackFilterBase {
public:
  virtual ~TMHTrackFilterBase() = default;
  virtual bool IsMine(std::u16string &Line) const = 0;
  virtual TMHTrackFilterResult IsOK(const std::u16string &Pattern, const std::u16string &Address) const = 0;
};

// The six filters, in the order a line is offered to them: exact (no
// marker, or a doubled marker), "*" contains, ">" begins with, "<" ends
// with, "=" always track, "+" always track when contained.
const std::vector<const TMHTrackFilterBase *> &MHTrackFilters();

// One parsed do-not-track line.
struct TDontTrackLine {
  std::u16string Pattern;  // upper-cased, marker stripped
  const TMHTrackFilterBase *Filter = nullptr;
};

// Parses the lines of a do-not-track file; lines of no form and empty
// patterns are dropped.
std::vector<TDontTrackLine> ParseDontTrackLines(const std::vector<std::u16string> &Lines);
// The decision of the list for an address (any letter case): hfrTrack when
// a track line matches, else hfrStop when a stop line does, else hfrNeutral.
TMHTrackFilterResult DontTrackDecision(const std::vector<TDontTrackLine> &List, const std::u16string &Address);
// The line that ProcessDontTrack appends for a mask and a match mode.
std::u16string DontTrackLineFor(const std::u16string &Mask, int MatchMode);

// The address with a backslash before every character that PCRE2 treats
// specially, so that a pattern built from it matches the address literally.
std::u16string EscapeAddressForPattern(const std::u16string &Address);
// The search text of a virtual folder that collects the messages exchanged
// with the address.
std::u16string AddressVFolderSearchText(const std::u16string &Address);

// The limit of the clean-up: off, or a count of days, weeks, months (31
// days) or entries.
struct TMailHistoryLimit {
  bool On = false;
  int Value = 0;
  int Unit = 0;  // 0 days, 1 weeks, 2 months, 3 entries
};

class TMailHistory : public TDCStorageExplicitFilename {
public:
  using TDCStorageExplicitFilename::TDCStorageExplicitFilename;
  const char *ClassName() const override { return "TMailHistory"; }
  std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags) override;
  void CheckInItems(const TDCSItemList &AItems, bool Added) override;
  void ItemsDeleted(const TDCSItemList &AItems) override;

  // The entry of the address (blanks trimmed, case ignored). With AutoCreate
  // a missing entry is made and stored from CreateObject and DefaultName.
  TMailHistoryItem *FindItem(const std::u16string &AEmail, bool AutoCreate,
                             const TCollectedAddress *CreateObject = nullptr,
                             const std::u16string &DefaultName = {});
  // Merges a collected address into its entry, creating it when missing.
  TMailHistoryItem *AddObject(const TCollectedAddress &A);
  std::vector<TMailHistoryItem *> GetAddrList();
  bool HasItems() { return !fEmails.empty(); }

  // Removes every entry that is not parked (FullClean), or what the limit
  // asks for: entries older than its days, or the oldest entries above its
  // count. The file is first copied beside itself ("~" after the dot); when
  // that fails ConfirmNoBackup (given the copy's name) decides whether to go
  // on. Now is the local time as FILETIME. Answers the entries removed.
  using TConfirmNoBackup = std::function<bool(const std::u16string &BackupName)>;
  int CleanHistory(bool FullClean, const TMailHistoryLimit &Limit, TFileTime Now,
                   const TConfirmNoBackup &ConfirmNoBackup);
  void Flush() { StoreModified(); }

  // Reads the do-not-track file; a missing file leaves the list as it is.
  void LoadDontTrackList();
  const std::vector<TDontTrackLine> &DontTrackList() const { return fDontTrack; }
  // Removes the entries (parked ones excepted) matching the mask in
  // RemoveMode (MatchMode when negative): 0 equal, 1 contains, 2 begins with,
  // 3 ends with; with AddToList also appends the mask to the do-not-track
  // file and reloads it. Answers the entries removed; file errors go to OnError.
  int ProcessDontTrack(const std::u16string &AMask, int MatchMode, bool AddToList, int RemoveMode);
  std::function<void(const std::u16string &Message)> OnError;

  // The do-not-track file beside the store.
  std::u16string DontTrackFileName() const;
  // Called when entries were added, removed or reloaded, and when a shown
  // property of an entry changed (NotifyItemChange).
  TNotificatorList ChangeNotifiers;
  TNotificatorList ItemChangeNotifiers;
  void NotifyItemChange() {
    if (ItemChangeNotifiers.Count() > 0) ItemChangeNotifiers.Notify(this);
  }

private:
  void RemoveEntry(TMailHistoryItem *Item);

  std::multimap<std::uint32_t, TMailHistoryItem *> fEmails;
  std::vector<TDontTrackLine> fDontTrack;
};

// Adds every address of an address-list text ("Name <a@b>, c@d") to the
// history, with its name where the entry has none; answers the entries.
std::vector<TMailHistoryItem *> AddAddressTextToHistory(TMailHistory &History, std::u16string_view Text);

// The program's history: the store beside the mail folders, made and loaded
// (with its do-not-track list) on first use. Any thread.
TMailHistory *GetMailHistory();
// The program's history when it is open, else nullptr (never opens it).
TMailHistory *MailHistoryIfOpen();
// The lock of the program's history: the store and send threads add to it
// and the address-book look-up of the folder pane renames entries under it,
// so the main thread removes entries and reads names under it too.
std::recursive_mutex &MailHistoryLock();
// AddAddressTextToHistory on the program's history, under its lock (the
// store and send threads add to it too).
void AddAddressTextToMailHistory(std::u16string_view Text);
// Frees the history and opens it again from its files (after a restore).
void RecreateMailHistory();
// Rereads the do-not-track list when the history exists.
void ReloadDontTrackList();
// The shutdown step: writes what changed, purges by the preference's limit
// when the preferences ask for it, and frees the history.
void FinalizeMailHistory();

// Whether a collected address goes into the history: never when a stop
// line of the do-not-track list matches, always when a track line does,
// else when collection is on for this direction and the account.
bool ShouldCollectAddress(const std::vector<TDontTrackLine> &DontTrack, const std::u16string &Address,
                          bool CollectionOn);
// Adds the sender of a fetched message (Incoming) or a recipient of a sent
// one when ShouldCollectAddress lets it; answers whether it was added.
bool CollectAddress(TMailHistory &History, const std::u16string &Name, const std::u16string &Address, TFileTime Date,
                    bool Incoming, bool CollectionOn);
