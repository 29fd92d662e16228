/*
 * Keeps a list of pointers to a message editor's picture attachments and a current position in it.
 * Two notifiers drive the list: one rebuilds it from the editor's attachments, the other replaces
 * the pointers with owned copies when the editor closes. After that fEdit is null, which stops
 * further refills and tells the destructor that there is nothing to unregister.
 */
#include "composer/ui/editor_picture_content.h"

#include "composer/ui/msg_editor.h"
#include "foundation/files_paths.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "model/attachments.h"

namespace {

bool IsPicture(TAttach &A) { return IsPictureFileExt(GetFileExtUpper(A.GetFileNameW()), false, false); }

}  // namespace

TMEPictureContent::TMEPictureContent(TMsgEditor *Edit, TAttach *Current) : fEdit(Edit) {
  if (!fEdit) return;
  fAttachNotifyID = fEdit->RegisterNotifier(0, [this](TMsgEditor *) { Refill(); });
  fEditNotifyID = fEdit->RegisterNotifier(1, [this](TMsgEditor *) { EditorClosing(); });
  Refill();
  for (std::size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i] == Current) fIndex = static_cast<int>(i);
}

TMEPictureContent::~TMEPictureContent() {
  if (!fEdit) return;
  fEdit->UnRegisterNotifier(0, fAttachNotifyID);
  fEdit->UnRegisterNotifier(1, fEditNotifyID);
}

void TMEPictureContent::Refill() {
  if (!fEdit) return;
  // The old pointer is only compared with the new ones and never followed, so it may belong to an
  // attachment that has been removed. In that case the first picture becomes current.
  TAttach *current = fIndex >= 0 && fIndex < Count() ? fItems[static_cast<std::size_t>(fIndex)] : nullptr;
  fItems.clear();
  for (const auto &a : fEdit->Attachments())
    if (a && IsPicture(*a)) fItems.push_back(a.get());
  fIndex = 0;
  for (std::size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i] == current) fIndex = static_cast<int>(i);
}

void TMEPictureContent::EditorClosing() {
  // The editor frees its attachments: the viewer goes on with copies.
  std::vector<TAttach *> items;
  for (TAttach *a : fItems)
    if (std::unique_ptr<TAttach> copy = a->GetCopy()) {
      items.push_back(copy.get());
      fCopies.push_back(std::move(copy));
    }
  fItems = std::move(items);
  if (fIndex >= Count()) fIndex = 0;
  // The closing editor drops its listeners itself.
  fEdit = nullptr;
}

// Stepping wraps around: with three pictures, -1 gives 2 and 3 gives 0. In an empty list -1 stays
// -1 after the first line, and std::max brings it to 0.
void TMEPictureContent::SetItemIndex(int Value) {
  if (Value < 0) Value = Count() - 1;
  fIndex = Value >= Count() ? 0 : std::max(Value, 0);
}

// A stream created here is not kept by this object, so the caller has to take charge of the
// returned pointer. Without a current picture the stream comes back with nothing written to it.
TStream *TMEPictureContent::GetCurrentStream(TStream *S) {
  if (!S) S = new TMemoryStream();
  if (fIndex >= 0 && fIndex < Count()) fItems[static_cast<std::size_t>(fIndex)]->WriteToStream(*S);
  return S;
}

std::u16string TMEPictureContent::GetItemName(int Index) {
  if (Index < 0) Index = fIndex;
  if (Index < 0 || Index >= Count()) return u"";
  return fItems[static_cast<std::size_t>(Index)]->GetFileNameW();
}
