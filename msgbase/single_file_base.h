#pragma once
// The base of a temporary folder over one message file (an ".eml"): one
// message, the whole file, read as it stands; its index entry is made in
// memory when the session begins and flag changes live only as long as the
// object. Offers the reading side of TUnixMsgBase.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "msgbase/base_idx_record.h"

class TMailFolder;
class TMailMessage;

class TSingleFileMsgBase {
public:
  // Files longer than this are not opened as a message.
  static constexpr std::int64_t kMaxFileSize = std::int64_t(1) << 31;

  explicit TSingleFileMsgBase(const std::u16string &FileName, TMailFolder *Folder = nullptr);
  ~TSingleFileMsgBase();

  std::u16string FFileName;
  TMailFolder *fFolder = nullptr;

  // Reads the file; false when it cannot be read or is too large.
  bool BeginRead();
  void EndRead();
  std::int32_t Count() const { return fOpen ? 1 : 0; }

  bool ReadMessage(std::int32_t Index, std::string &Payload) const;
  std::unique_ptr<TMemoryStream> GetStreamDirect(std::int32_t Index) const;
  std::unique_ptr<TMemoryStream> GetStreamDirectEx(std::int32_t Index, std::int64_t &Offset) const;
  // A new record (the caller's, count 0), nullptr when absent.
  TMailMessage *GetMsgHeader(std::int32_t Index, TMailFolder *Folder = nullptr) const;
  void GetMsgHeaders(std::vector<TMailMessage *> &List, TMailFolder *Folder = nullptr) const;
  const TUNewBaseIdxRecord &Record() const { return fRec; }
  // Changes the flags in memory; answers the old ones, 0xFFFFFFFF for a bad index.
  std::uint32_t SetMsgFlagsLocalBaseEx(std::int32_t Index, std::uint32_t FlagsOn, std::uint32_t FlagsOff);

private:
  int fSessions = 0;
  bool fOpen = false;
  std::string fData;
  TUNewBaseIdxRecord fRec;
  std::string fForm;
};
