#include "msgbase/import_message_file.h"

#include <memory>

#include "config/store_files.h"
#include "foundation/file_streams.h"
#include "foundation/text_utils.h"
#include "model/auto_makers.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "model/store_action_keys.h"

bool IsStoreCipherMessageFile(const std::u16string &FileName) {
  const std::size_t dot = FileName.rfind(u'.');
  const std::size_t slash = FileName.rfind(u'/');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return false;
  return UpperCaseW(std::u16string_view(FileName).substr(dot)) == u".ESG";
}

std::int32_t ImportMessageFile(TMailFolder *Folder, const std::u16string &FileName, TMailMessage **Record) {
  if (Record) *Record = nullptr;
  if (!Folder) return -1;
  std::unique_ptr<TStream> in = std::make_unique<TDosStream>(FileName, foRead | foShareAllowRead);
  if (IsStoreCipherMessageFile(FileName)) in = WrapStoreStream(std::move(in));
  std::unique_ptr<TMailMessageAction> store = Folder->GetMessageAction(u"store");
  if (!store) return -1;
  store->SetPtr(stdv::Stream, in.get());
  store->SetBool(stdv::FreeStream, false);
  store->SetPtr(stdv::Folder, Folder);
  store->SetDword(stdv::Flags, 0);
  store->SetBool(stdv::KeepRecord, true);
  AutoMakerServices().ExecMailAction(*store);
  const std::int32_t index = store->GetInt(stdv::Index);
  if (auto *rec = static_cast<TMailMessage *>(store->GetPtr(stdv::Record))) {
    if (Record && index >= 0)
      *Record = rec;
    else
      rec->DecUse();
  }
  return index;
}
