#pragma once
// TUNewBaseIndex: the index of one open message base as the program sees it,
// numbered from 0 in base order over a snapshot of the live entries. Getters
// answer the fixed fields; LoadHeader makes a message record from an entry;
// the Set* routines change the fixed fields in place (one entry's write).
// The numbering holds until the index is refreshed (after a store or a
// compression); AdjustIndexByBaseUID finds a message again.
// Load filters: msgbase/load_filters.h.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date_time.h"
#include "model/folder_base_types.h"
#include "msgbase/base_store.h"
#include "msgbase/load_filters.h"

class TMailFolder;
class TMailMessage;
class TFolderBase;

class TUNewBaseIndex {
public:
  TUNewBaseIndex(std::shared_ptr<TMsgBaseStore> Store, TMailFolder *Folder);

  // Takes the store's live entries again (numbering may change).
  void Refresh();
  TMsgBaseStore &Store() const { return *fStore; }
  const TMsgBaseSnapshot &Snapshot() const { return fSnap; }

  std::int32_t GetCount() const { return static_cast<std::int32_t>(fSnap->size()); }
  // Messages not marked deleted.
  std::int32_t GetLiveCount() const;
  bool ValidIndex(std::int32_t I) const { return I >= 0 && I < GetCount(); }
  // The fixed fields at I; a zeroed record for a bad index.
  TUNewBaseIdxRecord GetRecord(std::int32_t I) const;

  std::uint32_t GetFlags(std::int32_t I) const { return GetRecord(I).Flags; }
  std::uint32_t GetServerUID(std::int32_t I) const { return GetRecord(I).ServerUID; }
  std::uint32_t GetBaseUID(std::int32_t I) const { return GetRecord(I).BaseUID; }
  std::uint64_t GetUserFlags(std::int32_t I) const { return GetRecord(I).UserFlags; }
  std::uint8_t GetPriority(std::int32_t I) const { return GetRecord(I).Priority; }
  // The full colour group ID (read from the record), 0 for a bad index.
  std::uint32_t GetColor(std::int32_t I) const;
  std::uint16_t GetXLT(std::int32_t I) const { return GetRecord(I).XLT; }
  std::int64_t GetSize(std::int32_t I) const { return GetRecord(I).Size; }
  std::uint32_t GetTimeUnixUTC(std::int32_t I) const { return GetRecord(I).fTimeUnix; }
  std::uint32_t GetMsgRcvTimeUnixUTC(std::int32_t I) const { return GetRecord(I).fRcvTimeUnix; }

  // Index of a base UID or server UID, -1 when absent.
  std::int32_t FindBaseUID(std::uint32_t BaseUID) const;
  std::int32_t FindServerUID(std::uint32_t ServerUID) const;

  // A new record (use count 0, the caller's) from the entry at I; nullptr for a bad index.
  TMailMessage *LoadHeader(std::int32_t I, TMailFolder *Folder = nullptr) const;
  // Appends the record's stream form as the new entry of its base UID; false when it has none.
  bool RewriteHeader(TMailMessage *R);

  // In-place changes of the entry at I; false for a bad index or a gone message.
  bool SetFlagsLocalBaseEx(std::int32_t I, std::uint32_t Flags);
  // A colour group above 255 rewrites the entry (RewriteHeader): the full ID
  // lives in the record's item kColourGroupItem.
  bool SetColorLocalBaseEx(std::int32_t I, std::uint32_t Color);
  bool SetPriorityLocalBaseEx(std::int32_t I, std::uint8_t Priority);
  bool SetUserFlagsLocalBaseEx(std::int32_t I, std::uint64_t UserFlags);

  // Walks entries AStart..AEnd (AEnd -1: to the last) whose flags have all of
  // FlagsOn and none of FlagsOff and which the filter's deleted mode shows:
  // IsHeaderOK, then the record is loaded and IsMessageOK decides whether it
  // goes into the filter's Msgs. HasPartial tells whether a taken record is
  // partial. Answers the number taken.
  std::int32_t GetFilteredMessageHeaders(TMBaseDefLoadFilter *Filter, bool &HasPartial, std::int32_t AStart = 0,
                                         std::int32_t AEnd = -1, std::uint32_t FlagsOn = 0,
                                         std::uint32_t FlagsOff = 0, TFolderBase *MB = nullptr);
  // The records of the entries at Indices (in that order, bad indices passed
  // over) through IsMessageOK alone, which takes them into the filter's Msgs;
  // Stop ends it. Answers the number taken.
  std::int32_t GetMessageHeadersAt(TMBaseDefLoadFilter *Filter, const std::vector<std::int32_t> &Indices,
                                   TFolderBase *MB = nullptr);
  // The same walk without keeping the records (the filter sees each and
  // drops it), from the newest entry back when Reverse.
  std::int32_t EnumHeaders(TMBaseDefLoadFilter *Filter, std::uint32_t FlagsOn = 0, std::uint32_t FlagsOff = 0,
                           TFolderBase *MB = nullptr, bool Reverse = false);

  // Appends to List, uncounted and in base order, a record of every entry
  // that Mode shows, each naming the index's folder or, without one, Folder.
  // Long runs are made on several threads. On an exception the records
  // already in List stay there, the caller's to free.
  void LoadShownHeaders(TMBDeletedMode Mode, TMailFolder *Folder, std::vector<TMailMessage *> &List);

private:
  class TLoadAhead;
  bool Change(std::int32_t I, const std::function<void(TUNewBaseIdxRecord &)> &Fn);
  std::int32_t Walk(TMBaseDefLoadFilter *Filter, bool Keep, bool &HasPartial, std::int32_t AStart, std::int32_t AEnd,
                    std::uint32_t FlagsOn, std::uint32_t FlagsOff, TFolderBase *MB, bool Reverse = false);

  std::shared_ptr<TMsgBaseStore> fStore;
  TMailFolder *fFolder;
  TMsgBaseSnapshot fSnap;
};

// The record item that holds a colour group ID above 255 in decimal; the
// entry's Color byte holds its low byte (all of an ID up to 255).
constexpr std::int32_t kColourGroupItem = 85;
// The colour group of an entry: the item when it is a number whose low byte
// is Byte, else Byte (a message stored before the item, or recoloured by a
// build that writes only the byte).
std::uint32_t StoredColourGroup(std::uint8_t Byte, std::string_view Item);

// Record <-> index entry: the fixed fields of a record and its stream form.
void RecordToFields(TMailMessage *R, TUNewBaseIdxRecord &Rec, std::string &Form);
void FieldsToRecord(const TUNewBaseIdxRecord &Rec, std::string_view Form, TMailMessage *R);
// The same from an entry's form, which the record then reads in place and
// keeps alive (a record a list keeps for long costs no copy of its texts);
// a form that does not pass the container's checks is loaded as above.
void FieldsToRecord(const TUNewBaseIdxRecord &Rec, const TIndexForm &Form, TMailMessage *R);
// Has R read its texts from an entry's form in place, keeping it alive (a
// form of the stores' blocks without an owner object of the record's own);
// false, R unchanged, when the form must be loaded instead.
bool ShareIndexForm(TMailMessage *R, const TIndexForm &Form);
// Unix seconds (UTC) <-> date-time values; 0 stays 0.
TDateTime UnixToDateTimeUTC(std::uint32_t Secs);
std::uint32_t DateTimeUTCToUnix(TDateTime D);
