/*
 * Stores one message file in a folder and runs the after-store work only once the write is
 * committed. The file is opened as a stream, wrapped in the store's cipher stream when its name
 * calls for it, and given to StoreMsg in a write session that ends before that work begins.
 */
#include "msgbase/import_message_file.h"

#include <memory>

#include "config/store_files.h"
#include "foundation/file_streams.h"
#include "foundation/text_utils.h"
#include "model/after_store.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"

bool IsStoreCipherMessageFile(const std::u16string &FileName) {
  const std::size_t dot = FileName.rfind(u'.');
  const std::size_t slash = FileName.rfind(u'/');
  // A dot before the last slash belongs to a directory: "/a.esg/b" has no extension, "/a/b.esg"
  // has one.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return false;
  return UpperCaseW(std::u16string_view(FileName).substr(dot)) == u".ESG";
}

std::int32_t ImportMessageFile(TMailFolder *Folder, const std::u16string &FileName, TMailMessage **Record) {
  if (Record) *Record = nullptr;
  if (!Folder) return -1;
  std::unique_ptr<TStream> in = std::make_unique<TDosStream>(FileName, foRead | foShareAllowRead);
  if (IsStoreCipherMessageFile(FileName)) in = WrapStoreStream(std::move(in));
  TMailMessage *M = nullptr;
  std::int32_t index = -1;
  {
    TFolderSession base(Folder, TSessionKind::Write, true);
    if (!base) return -1;
    const TStoreResult stored = base->StoreMsg(in.get(), std::string(), 0, 0, std::u16string(), &M);
    // This use holds the record to the end, where it passes to the caller or is given back.
    if (M) M->IncUse();
    // The user's import ends here: the message counts once it is on the disk.
    if (stored.Stored() && base->Commit()) index = stored.Index;
  }
  if (!M) return index;
  if (index >= 0) {
    TAfterStore after;
    after.Record = M;
    AfterStoreServices().AfterStore(after);
  }
  if (Record && index >= 0)
    *Record = M;
  else
    M->DecUse();
  return index;
}
