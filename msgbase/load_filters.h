#pragma once
// Load filters of a folder's walks (TFolderBase::GetFilteredMsgHeaders): a
// TMBaseDefLoadFilter is use-counted; IsHeaderOK decides on the fixed fields
// of an index entry whether the record is loaded at all, IsMessageOK on the
// loaded record whether it is taken.

#include <atomic>
#include <cstdint>
#include <vector>

#include "model/folder_base_types.h"
#include "msgbase/base_idx_record.h"

class TFolderBase;
class TMailFolder;
class TMailMessage;

// True when a record with these flags is seen in the deleted mode.
bool DeletedModeAccepts(TMBDeletedMode Mode, std::uint32_t Flags);

class TMBaseDefLoadFilter {
public:
  TMBaseDefLoadFilter() = default;
  virtual ~TMBaseDefLoadFilter();
  TMBaseDefLoadFilter(const TMBaseDefLoadFilter &) = delete;
  TMBaseDefLoadFilter &operator=(const TMBaseDefLoadFilter &) = delete;

  void IncUse() { ++fUse; }
  // The release that reaches 0 frees the filter.
  void DecUse() {
    if (--fUse <= 0) delete this;
  }

  // On the fixed fields of an entry: true lets the record be loaded.
  virtual bool IsHeaderOK(TMailFolder *Folder, std::int32_t Index, const TUNewBaseIdxRecord &Rec);
  // On the loaded record: true takes it into Msgs (counted). Setting Stop ends the walk.
  virtual bool IsMessageOK(TMailMessage *M, TFolderBase *MB, bool &Stop);

  // The records taken, each counted once; released with the filter.
  std::vector<TMailMessage *> Msgs;
  TMBDeletedMode DeletedMode = mbdHide;
  // Set by a filter that takes (nearly) every record and whose IsHeaderOK
  // accepts every entry: a long walk then makes the records on several
  // threads before the filter sees them one by one, in base order.
  bool LoadAhead = false;

private:
  std::atomic<int> fUse{0};
};
