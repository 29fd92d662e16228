/*
 * Shows one file as a message base with a single message at index 0. The first BeginRead loads the
 * whole file and builds the index entry from it; the readers answer from that memory until the
 * matching last EndRead drops it, and outside a session they give nothing.
 */
#include "msgbase/single_file_base.h"

#include <fstream>

#include "model/message_record.h"
#include "msgbase/base_index_api.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"

TSingleFileMsgBase::TSingleFileMsgBase(const std::u16string &FileName, TMailFolder *Folder)
    : FFileName(FileName), fFolder(Folder) {}

TSingleFileMsgBase::~TSingleFileMsgBase() = default;

bool TSingleFileMsgBase::BeginRead() {
  if (fOpen) {
    // An inner session reuses the loaded data without reading the file again.
    ++fSessions;
    return true;
  }
  std::ifstream f(Utf16ToUtf8(FFileName), std::ios::binary);
  if (!f) return false;
  f.seekg(0, std::ios::end);
  const std::streamoff size = f.tellg();
  // tellg gives -1 on failure; a file of exactly kMaxFileSize bytes still passes.
  if (size < 0 || size > kMaxFileSize) return false;
  f.seekg(0, std::ios::beg);
  std::string data(static_cast<std::size_t>(size), '\0');
  if (size > 0 && !f.read(data.data(), size)) return false;
  // Members change only after the whole file was read, so a failed opening leaves the object
  // closed.
  fData = std::move(data);
  // The record is made afresh on each opening, so flags changed in an earlier session return to
  // Read.
  fRec = TUNewBaseIdxRecord();
  fRec.BaseUID = 1;
  fRec.Size = static_cast<std::int64_t>(fData.size());
  fRec.HeaderOffset = 0;
  fRec.Flags = mmflag::Read;
  MakeRecordFormFromPayload(fData, fRec, fForm);
  fOpen = true;
  fSessions = 1;
  return true;
}

void TSingleFileMsgBase::EndRead() {
  if (fSessions > 0 && --fSessions == 0) {
    fOpen = false;
    fData.clear();
    fData.shrink_to_fit();
  }
}

bool TSingleFileMsgBase::ReadMessage(std::int32_t Index, std::string &Payload) const {
  if (!fOpen || Index != 0) return false;
  Payload = fData;
  return true;
}

std::unique_ptr<TMemoryStream> TSingleFileMsgBase::GetStreamDirect(std::int32_t Index) const {
  std::string p;
  if (!ReadMessage(Index, p)) return nullptr;
  // The stream owns its own copy of the data, so it stays usable after EndRead.
  return std::make_unique<TMemoryStream>(std::move(p));
}

std::unique_ptr<TMemoryStream> TSingleFileMsgBase::GetStreamDirectEx(std::int32_t Index, std::int64_t &Offset) const {
  auto s = GetStreamDirect(Index);
  if (s) Offset = 0;
  return s;
}

TMailMessage *TSingleFileMsgBase::GetMsgHeader(std::int32_t Index, TMailFolder *Folder) const {
  if (!fOpen || Index != 0) return nullptr;
  auto *r = new TMailMessage();
  FieldsToRecord(fRec, fForm, r);
  r->Folder = Folder ? Folder : fFolder;
  r->BaseIdx = 0;
  r->SetFileName(FFileName);
  return r;
}

void TSingleFileMsgBase::GetMsgHeaders(std::vector<TMailMessage *> &List, TMailFolder *Folder) const {
  if (TMailMessage *m = GetMsgHeader(0, Folder)) {
    // GetMsgHeader gives count 0; this is the list's use.
    m->IncUse();
    List.push_back(m);
  }
}

std::uint32_t TSingleFileMsgBase::SetMsgFlagsLocalBaseEx(std::int32_t Index, std::uint32_t FlagsOn,
                                                         std::uint32_t FlagsOff) {
  if (!fOpen || Index != 0) return 0xFFFFFFFFu;
  const std::uint32_t old = fRec.Flags;
  // FlagsOff wins over FlagsOn: with old 1, on 6 and off 4 the flags become 3, and 1 is answered.
  fRec.Flags = (old | FlagsOn) & ~FlagsOff;
  return old;
}
