#pragma once
// The picture attachments of a message editor as the picture viewer steps
// through them: the list follows the editor's attachments while the editor
// is open and keeps copies of them once it has closed.

#include <memory>
#include <string>
#include <vector>

#include "viewer/parts/attach_openers.h"

class TAttach;
class TMsgEditor;

class TMEPictureContent : public TContentAccess {
public:
  // The pictures of the editor's attachments; the current one is Current
  // (the first when it is no picture).
  TMEPictureContent(TMsgEditor *Edit, TAttach *Current);
  ~TMEPictureContent() override;
  int GetItemIndex() override { return fIndex; }
  // Below 0: the last item; at or past the count: the first.
  void SetItemIndex(int Value) override;
  int Count() override { return static_cast<int>(fItems.size()); }
  TStream *GetCurrentStream(TStream *S) override;
  // The attachment's name (-1: the current one; empty out of range).
  std::u16string GetItemName(int Index) override;
  // Whether the editor is still open.
  bool Live() const { return fEdit != nullptr; }

private:
  void Refill();
  void EditorClosing();
  TMsgEditor *fEdit;
  int fEditNotifyID = -1, fAttachNotifyID = -1;
  std::vector<TAttach *> fItems;
  std::vector<std::unique_ptr<TAttach>> fCopies;
  int fIndex = 0;
};
