/*
 * Routes command ids to registered handlers and keeps the run-time entries offered to menus. The
 * mapper holds handlers in a vector and finds them through an index from id to position. Each
 * entry makes its own tag on demand, and a provider receives a separate copy of it, so what a menu
 * does to its tag leaves the entry's own tag as it was.
 */
#include "uidef/model/click_mapper.h"

#include <algorithm>

#include "foundation/text_utils.h"

void TClickMapper::RegisterClickProc(std::uint32_t Id, TNotifyEvent AProc) {
  // The first handler stays even when it is an empty function; HandleId then does nothing for that
  // id.
  if (FIndex.count(Id)) return;
  FEntries.push_back(std::move(AProc));
  FIndex[Id] = FEntries.size() - 1;
}

void TClickMapper::HandleId(std::uint32_t Id, void *Context) {
  auto it = FIndex.find(Id);
  if (it == FIndex.end() || !FEntries[it->second]) return;
  FEntries[it->second](Context);
}

TGuiTag &TDynamicProviderHelperItem::GuiTag() {
  if (!FGuiTag) {
    FGuiTag = std::make_unique<TGuiTag>();
    FGuiTag->SetSeparator(fIsSeparator);
  }
  return *FGuiTag;
}

std::shared_ptr<TGuiTag> TDynamicProviderHelperItem::MenuTag() {
  const TGuiTag &own = GuiTag();
  auto tag = std::make_shared<TGuiTag>();
  // Empty texts are left unset in the new tag, since setting an empty menu caption would hide the
  // caption.
  for (int i : {kCaptionIndex, kMenuCaptionIndex, kHintIndex})
    if (std::u16string t = own.GetAsString(i); !t.empty()) tag->SetAsString(i, t);
  tag->SetImage(own.Images(), own.ImageIndex());
  tag->SetSeparator(fIsSeparator);
  tag->UseFontSettings = own.UseFontSettings;
  tag->FontName = own.FontName;
  tag->FontSize = own.FontSize;
  tag->FontStyle = own.FontStyle;
  tag->FontColor = own.FontColor;
  tag->BkColor = own.BkColor;
  return tag;
}

void TDynamicProviderHelperItem::SetIsSeparator(bool Value) {
  fIsSeparator = Value;
  if (FGuiTag) FGuiTag->SetSeparator(Value);
}

void TDynamicProviderHelper::Clear() {
  while (!FItems.empty()) FItems.pop_back();  // last first
}

TDynamicProviderHelperItem &TDynamicProviderHelper::AddItem(const std::u16string &ACaption, std::uint16_t AShortcut,
                                                            std::intptr_t AValue) {
  // Entries are held by pointer, so the returned reference survives later additions and sorting,
  // until Clear.
  FItems.push_back(std::make_unique<TDynamicProviderHelperItem>());
  TDynamicProviderHelperItem &item = *FItems.back();
  item.GuiTag().SetAsString(kCaptionIndex, ACaption);
  item.Shortcut = AShortcut;
  item.Value = AValue;
  return item;
}

void TDynamicProviderHelper::SortItemsAlpha() {
  if (FItems.size() < 2) return;
  std::stable_sort(FItems.begin(), FItems.end(), [](const auto &A, const auto &B) {
    return CompareTextW(A->GuiTag().GetMenuCaption(), B->GuiTag().GetMenuCaption()) < 0;
  });
}
