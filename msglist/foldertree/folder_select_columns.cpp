/*
 * Supplies the cell texts, headers, row names, icons and heights for trees whose rows are accounts
 * and folders. Each method finds out by dynamic_cast which of the two a row holds, and answers
 * something empty for other objects. The column ids in fldcol link the parts: they choose the
 * header, the alignment and the count text, and they are also passed on to the objects as field
 * ids. The view-mode helpers are shared with the folder selector, which ticks rows by view mode.
 */
#include "msglist/foldertree/folder_select_columns.h"

#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "config/config_db_items.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "msglist/foldertree/folder_tree_rows.h"
#include "uidef/model/named_ui_texts.h"

namespace {

// The count texts of a folder's accessible row text, by column.
std::u16string CountText(TMailFolder *F, std::int32_t Column) {
  // A count of 0 or below adds nothing, not even the tab: 3 unread gives a tab and "3 unread",
  // while 0 gives an empty string. The format pointer comes from a temporary string that lives
  // until the end of the calling return statement.
  auto Count = [](const char16_t *Format, std::int64_t N) {
    return N > 0 ? u"\t" + FormatW(Format, {N}) : std::u16string();
  };
  switch (Column) {
    case fldcol::Unread: return Count(GetLngStringDef(2665, u"%d unread").c_str(), F->Unread());
    case fldcol::Total: return Count(GetLngStringDef(2666, u"%d total").c_str(), F->Total());
    case fldcol::Infected: return Count(u"%d infected", F->GetCounter(2, 0));
    case fldcol::Deleted: return Count(u"%d deleted", F->GetInt(327));
    case fldcol::Size: return Count(u"%dK bytes used", F->GetInt(243));
    default: return {};
  }
}

}  // namespace

std::u16string MessageListViewModeName(TObject *Obj) {
  TViewMode *VM = nullptr;
  if (auto *F = dynamic_cast<TMailFolder *>(Obj))
    VM = MViewMode(F);
  else if (auto *U = dynamic_cast<TUser *>(Obj))
    VM = MLVRecServices().AccountViewMode(*U, 0);
  return VM ? VM->Name() : std::u16string();
}

// View modes are compared by name and not by pointer, so two objects with the same name match. An
// empty name matches nothing, which keeps rows without a view mode out.
bool UsesViewModeNamed(TObject *Obj, TViewMode *VM) {
  if (!VM) return false;
  const std::u16string Name = MessageListViewModeName(Obj);
  return !Name.empty() && Name == VM->Name();
}

std::u16string TXTVFolderColumns::GetColumnName(std::int32_t AIndex) {
  switch (AIndex) {
    case fldcol::Name: return GetLngStringDef(1379, u"Name");
    case fldcol::Unread: return GetLngStringDef(1380, u"Unread");
    case fldcol::Total: return GetLngStringDef(1381, u"Total");
    case fldcol::Infected: return GetLngStringDef(1415, u"Infected");
    case fldcol::Deleted: return GetLngStringDef(2048, u"Deleted");
    case fldcol::Size: return GetLngStringDef(2049, u"Size");
    case fldcol::ViewMode: return GetNamedUIString(u"dlFldHdrViewMode");
    case fldcol::FolderPath: return GetLngStringDef(3545, u"Folder path");
    default: return {};
  }
}

TXTVColumnFlags TXTVFolderColumns::GetColumnFlags(std::int32_t Index) {
  switch (Index) {
    case fldcol::Infected:
    case fldcol::Deleted:
    case fldcol::Size: return xtcText | xtcRight;
    default: return xtcText;
  }
}

// Apart from the name and the view mode, the column id goes straight to GetWStr, so changing a
// fldcol number also changes which field is read. An account leaves the path column empty.
// Clearing Text first covers a null or foreign AData.
void TXTVFolderColumns::GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t AIndex) {
  Text.clear();
  if (AIndex == fldcol::ViewMode) {
    Text = MessageListViewModeName(AData);
    return;
  }
  if (auto *F = dynamic_cast<TMailFolder *>(AData))
    Text = AIndex == fldcol::Name ? F->DisplayName() : F->GetWStr(AIndex);
  else if (auto *U = dynamic_cast<TUser *>(AData))
    Text = AIndex == fldcol::Name ? U->Name() : AIndex == fldcol::FolderPath ? std::u16string() : U->GetWStr(AIndex);
}

std::u16string TXTVFolderColumns::GetItemName(std::int32_t, TObject *AData) {
  if (auto *F = dynamic_cast<TMailFolder *>(AData)) {
    std::u16string R = F->DisplayName() + u"\t" + GetLngStringDef(2641, u"folder");
    // Position 0 is skipped because the name already opens the text. GetIndex turns a position
    // into a column id, and columns without a count add nothing.
    for (std::int32_t Col = 1; Col < Count(); ++Col) R += CountText(F, GetIndex(Col));
    return R;
  }
  if (auto *U = dynamic_cast<TUser *>(AData)) {
    std::u16string R = U->Name() + u"\t" + GetLngStringDef(2642, u"account");
    // Unlike a folder's, these counts are added even at 0.
    if (U->OKPassword()) {
      R += u"\t" + FormatW(GetLngStringDef(2665, u"%d unread"), {static_cast<std::int64_t>(U->UnreadMsgs())});
      R += u"\t" + FormatW(GetLngStringDef(2666, u"%d total"), {static_cast<std::int64_t>(U->TotalMsgs())});
    }
    return R;
  }
  return {};
}

int TXTVFolderColumns::GetImageWidth(std::int32_t, TObject *) { return GetFolderImageWidth() + 2; }

void TXTVFolderColumns::DrawItemImage(std::int32_t, TObject *AData, const TRect &R, TXTVDrawState State,
                                      const TRect &, TCanvas &Canvas) {
  DrawFolderIconGlyphs(Canvas, R, AData, (State & xdsSelected) != 0);
}

int TXTVFolderColumns::GetItemHeight(TObject *AData) {
  return dynamic_cast<TUser *>(AData) ? DefaultRowHeight() + 5 : DefaultRowHeight();
}
