/*
 * Fills the main window's dynamic menus: quick templates for new, reply and forward messages, and
 * the folders watching for replies. Reset rebuilds one list, chosen by command identifier, in its
 * helper; GetCount, GetGuiTag, GetShortcut and GetValue then read that helper by index. They show
 * what the last Reset left, so Reset has to run before the entries are read.
 */
#include "mainwindow/dynamic_providers.h"

#include <algorithm>

#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "mainwindow/main_form.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/accounts_list.h"
#include "model/model_startup.h"
#include "model/folder.h"
#include "model/template_stores.h"
#include "uidef/model/gui_tags.h"

namespace {

bool MarkedFor(TQTemplate &T, TQTList Kind) {
  switch (Kind) {
    case TQTList::New: return T.ForNew();
    case TQTList::Reply: return T.ForReply();
    case TQTList::Forward: return T.ForForward();
  }
  return false;
}

void AddTemplatesOf(TUser *U, bool CommonOnly, TQTList Kind, std::vector<TQuickTemplateEntry> &Out) {
  if (!U) return;
  TStringList *list = AccountFiles(*U).QTemplates.get();
  if (!list) return;
  for (int i = 0; i < list->GetCount(); ++i) {
    auto *t = dynamic_cast<TQTemplate *>(list->GetObject(i));
    // Skips objects that are no TQTemplate, then those the caller may not list or that are not
    // marked for this kind.
    if (!t || (CommonOnly && !t->Common()) || !MarkedFor(*t, Kind)) continue;
    TQuickTemplateEntry e;
    e.Caption = FormatW(u"%s (%s)", {t->Name(), t->Handle()});
    // Forward entries get no shortcut and keep the field's default.
    if (Kind == TQTList::New) e.Shortcut = static_cast<std::uint16_t>(t->NewMsgHotkey());
    if (Kind == TQTList::Reply) e.Shortcut = static_cast<std::uint16_t>(t->ReplyHotkey());
    e.Template = t;
    Out.push_back(std::move(e));
  }
}

}  // namespace

std::vector<TQuickTemplateEntry> QuickTemplateEntries(TQTList Kind, TUser *Current) {
  std::vector<TQuickTemplateEntry> out;
  TUser *root = RootUser();
  // While OKPassword is false, the current account contributes only its common templates.
  if (Current) AddTemplatesOf(Current, !Current->OKPassword(), Kind, out);
  // The root's templates are all listed, common or not. Comparing with Current keeps them from
  // appearing twice.
  if (root && root != Current) AddTemplatesOf(root, false, Kind, out);
  for (TUser *U : UsersList())
    if (U && U != Current && U != root) AddTemplatesOf(U, true, Kind, out);
  // Stable, so equal captions keep the order of collection: current account, root, then the
  // others.
  std::stable_sort(out.begin(), out.end(), [](const TQuickTemplateEntry &a, const TQuickTemplateEntry &b) {
    return CompareTextW(a.Caption, b.Caption) < 0;
  });
  return out;
}

std::vector<std::uint32_t> TMainFormProviders::ProviderIds() {
  return {CommandId(u"NewMessageQTList"), CommandId(u"ReplyMessageQTList"), CommandId(u"ForwardMessageQTList"),
          CommandId(u"WatchRepliesInItems")};
}

TDynamicProviderHelper *TMainFormProviders::HelperOf(std::uint32_t Id) {
  if (Id == CommandId(u"NewMessageQTList")) return &NewQTs;
  if (Id == CommandId(u"ReplyMessageQTList")) return &ReplyQTs;
  if (Id == CommandId(u"ForwardMessageQTList")) return &ForwardQTs;
  if (Id == CommandId(u"WatchRepliesInItems")) return &fWatchRepliesProvider;
  // Tells the callers that the identifier is not one of these lists; each handles it in its own
  // way.
  return nullptr;
}

bool TMainFormProviders::Reset(std::uint32_t Id) {
  TDynamicProviderHelper *h = HelperOf(Id);
  // An unknown identifier also counts as success, with nothing to fill.
  if (!h) return true;
  h->Clear();
  if (h == &fWatchRepliesProvider) {
    for (TMailFolder *F : FoldersWatchingReplies())
      if (F) h->AddItem(F->FullDisplayName(), 0, reinterpret_cast<std::intptr_t>(F));
    ClearWatchRepliesSelection();
    return true;
  }
  const TQTList kind = h == &NewQTs ? TQTList::New : h == &ReplyQTs ? TQTList::Reply : TQTList::Forward;
  for (const TQuickTemplateEntry &e : QuickTemplateEntries(kind, CurrentAccount()))
    h->AddItem(e.Caption, e.Shortcut, reinterpret_cast<std::intptr_t>(e.Template));
  return true;
}

int TMainFormProviders::GetCount(std::uint32_t Id) {
  TDynamicProviderHelper *h = HelperOf(Id);
  return h ? h->Count() : 0;
}

std::shared_ptr<TGuiTag> TMainFormProviders::GetGuiTag(std::uint32_t Id, int Index) {
  TDynamicProviderHelper *h = HelperOf(Id);
  if (!h) {
    // Unknown identifiers share one placeholder tag, made on first request and kept, while a bad
    // index in a known list gives nullptr.
    if (!FTestGuiTag) {
      FTestGuiTag = std::make_shared<TGuiTag>();
      FTestGuiTag->SetAsString(kCaptionIndex, u"A Caption");
    }
    return FTestGuiTag;
  }
  try {
    if (Index < 0 || Index >= h->Count()) return nullptr;
    // The entry's own texts only: an empty menu caption falls back to the caption.
    return h->GetItem(Index).MenuTag();
  } catch (const std::exception &e) {
    // Logged and answered with no tag, so a failing entry does not throw into the menu code.
    WriteExLog(u"MailerForm", u"TMailerForm.GetGuiTag", &e);
    return nullptr;
  }
}

std::uint16_t TMainFormProviders::GetShortcut(std::uint32_t Id, int Index) {
  TDynamicProviderHelper *h = HelperOf(Id);
  if (!h || Index < 0 || Index >= h->Count()) return 0;
  return h->GetItem(Index).Shortcut;
}

std::intptr_t TMainFormProviders::GetValue(std::uint32_t Id, int Index) {
  TDynamicProviderHelper *h = HelperOf(Id);
  // 0 stands for no entry, so callers must test for it before turning the value back into a
  // pointer.
  if (!h || Index < 0 || Index >= h->Count()) return 0;
  return h->GetItem(Index).Value;
}
