#include "filters/rules/quick_filters.h"

#include <memory>

#include "filters/engine/text_conditions.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "filters/rules/message_filters.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder.h"
#include "platform/utf.h"

std::u16string QuickFilterText(const TQuickFilter &Q) {
  TMsgComplexFilter group;
  for (const TQuickCondition &c : Q.Conditions) {
    const std::u16string text = TrimW(c.Text);
    if (text.empty()) continue;
    std::unique_ptr<TMsgTextFilter> f;
    switch (c.Field) {
      case qcfSender: f = std::make_unique<TMsgSenderFilter>(); break;
      case qcfSubject: f = std::make_unique<TMsgSubjectFilter>(); break;
      case qcfRecipient: f = std::make_unique<TMsgRecipientFilter>(); break;
    }
    f->SetSearchType(c.Match == qcmIs ? tfsIs : c.Match == qcmEndsWith ? tfsEnd : tfsContain);
    f->SetMatchTextW(text);
    f->Logic = floAND;
    group.Add(std::move(f));
  }
  std::u16string r = u"beginFilter\r\nName: " + EscapeSpecialW(Q.Name) + u"\r\n";
  if (group.Count() > 0) r += u"Filter: " + EscapeSpecialW(group.GetText()) + u"\r\n";
  if (Q.MarkRead) r += u"MarkRead\r\n";
  if (!Q.MoveFolder.empty()) r += u"MoveMessage AutoFolder folder " + EscapeSpecialW(Q.MoveFolder) + u"\r\n";
  if (Q.Flag) r += u"Flag\r\n";
  if (Q.Unflag) r += u"Unflag\r\n";
  if (Q.Park) r += u"Park\r\n";
  if (Q.Unpark) r += u"Unpark\r\n";
  if (Q.SetColour) r += u"SetColour " + Utf8ToUtf16(std::to_string(Q.ColourGroup)) + u"\r\n";
  r += u"IsActive\r\nendFilter";
  return r;
}

TMessageFilter *StoreQuickFilter(TUser &U, const TQuickFilter &Q, int Set, bool First) {
  TFilterStorage *store = AccountFilterStore(U);
  if (!store) return nullptr;
  TMessageFilter f(&U);
  int pos = 1;
  f.SetText(QuickFilterText(Q), pos);
  f.SetIsActive(true);
  auto *own = dynamic_cast<TMessageFilter *>(store->UpdateItem(&f));
  TMsgFilterList *set = own ? store->GetFilterSet(Set) : nullptr;
  if (!set) return own;
  if (First)
    set->InsertFilter(0, own);
  else
    set->AddFilter(own);
  store->UpdateItem(set);
  return own;
}

TMailFolder *FindOrMakeFolderPath(TUser &U, const std::u16string &APath, bool &Existed) {
  Existed = false;
  TMailFolder *at = U.Folders;
  if (!at) return nullptr;
  bool made = false;
  std::size_t pos = 0;
  while (pos < APath.size()) {
    std::size_t end = APath.find(u'\\', pos);
    if (end == std::u16string::npos) end = APath.size();
    const std::u16string name = APath.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty()) continue;
    TMailFolder *next = at->FindSubfolder(name);
    if (!next) {
      next = U.NewFolderObject();
      if (!next) return nullptr;
      next->SetData(&U, at, name);
      at->AddSubFolder(next);
      made = true;
    }
    at = next;
  }
  if (at == U.Folders) return nullptr;
  if (made)
    U.StoreFolders();
  else
    Existed = true;
  return at;
}
