// The tag manager's start-up steps and what it answers the folders below:
// message records parse their tag text into tag lists, filter conditions and
// content loaders test tags by index, the tag actions merge real lists, the
// list pane's tag menu and names, the organizer's clock, and the message
// list's labels and row looks.

#include "search/tags/tag_services.h"

#include <algorithm>
#include <charconv>

#include "filters/engine/further_conditions.h"
#include "filters/msgactions/msg_action_hooks.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "model/content_loader.h"
#include "model/model_services.h"
#include "msglist/holders/holder_registry.h"
#include "msglist/list/ml_columns.h"
#include "msglist/pane/msglist_item_providers.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "platform/utf.h"
#include "search/colours/colour_group_services.h"
#include "search/tags/tag_manager.h"

namespace {

// Tag ids in filter conditions are tag indices written as decimal text.
std::vector<std::int32_t> IndexesOf(const std::vector<std::u16string> &IDs) {
  // An id counts when its whole text is a positive decimal number that fits 32 bits. "12" gives
  // 12, while "", "12a", "0" and "-3" are dropped without a trace, so the result can be shorter
  // than IDs.
  std::vector<std::int32_t> out;
  for (const std::u16string &id : IDs) {
    const std::string a = Utf16ToUtf8(id);
    std::int32_t v = 0;
    const auto r = std::from_chars(a.data(), a.data() + a.size(), v);
    if (r.ec == std::errc() && r.ptr == a.data() + a.size() && v > 0) out.push_back(v);
  }
  return out;
}

}  // namespace

void InstallTagHooks() {
  // Hands over a raw pointer from new and keeps no copy of it, so the list belongs to the
  // receiver. While there is no manager the record gets nullptr instead of a list; readers of
  // M->Tags() have to expect that.
  MessageTagHooks().ParseTags = [](const std::u16string &Text) -> TMessageTags * {
    return TagManager() ? new TTagList(Text) : nullptr;
  };
  FurtherConditionHooks().TagIDsOfText = [](const std::u16string &Text) {
    std::vector<std::u16string> out;
    // Ids keep the order in which the tags first appear and repeats are dropped: indexes 7, 3, 7
    // become "7", "3". The decimal text written here is the form IndexesOf reads back.
    for (const std::int32_t i : TTagList(Text).GetTagIndexes()) {
      const std::u16string id = Utf8ToUtf16(std::to_string(i));
      if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
    return out;
  };
  MsgLoaderServices().HasTags = [](const std::u16string &Text, const std::vector<std::u16string> &IDs, bool AllOf) {
    return TTagList(Text).HasTags(IndexesOf(IDs), AllOf);
  };
  MsgActionHooks().CreateTagList = [](const std::u16string &Text) -> std::unique_ptr<ITagList> {
    return std::make_unique<TTagList>(Text);
  };
  MsgListItemSources().TagNames = [] {
    std::vector<std::u16string> out;
    if (TTagManager *m = TagManager())
      for (const auto &[name, index] : m->GetMenuTags()) out.push_back(name);
    return out;
  };
  // The indices are collected first and reported in one NotifyTagUse call. Passing true to
  // GetTagIndex makes a name the manager doesn't know yet known, and names that still get no
  // positive index are left out.
  MsgListItemSources().TagsAssigned = [](const std::vector<std::u16string> &Tags) {
    TTagManager *m = TagManager();
    if (!m) return;
    std::vector<std::int32_t> indices;
    for (const std::u16string &t : Tags)
      if (const std::int32_t i = m->GetTagIndex(t, true); i > 0) indices.push_back(i);
    m->NotifyTagUse(indices);
  };
  // The id is not stored with the tag: it is computed again from each name until one matches. The
  // enumeration has no early end, so found.empty() is what keeps the first match; an id that no
  // name gives returns empty text.
  MsgListWindowHooks().TagName = [](std::intptr_t TagId) {
    std::u16string found;
    if (TTagManager *m = TagManager())
      m->EnumTags([&](std::int32_t, const std::u16string &Name, double) {
        if (found.empty() && MsgTagIdOf(Name) == TagId) found = Name;
      });
    return found;
  };
  ModelOrganizerServices().LocalNowFT = [] { return UtcFileTimeToLocalFileTime(NowUtcFileTime()); };
}

namespace {

// The manager is created before the hooks that reach for it are set. They look it up at the moment
// they are called and hold no pointer of their own.
void StartTagManager() {
  InitTagManager();
  InstallTagHooks();
}

TStartupRegistration gSteps[] = {
    {StartTagManager, slmAppCreated, 240, u"InitTagmanager"},
    {DoneTagManager, slmShutdown, 19780, u"DoneTagmanager"},
};

}  // namespace

void ConnectMsgListColumns(TMsgListColumns &Columns) {
  // The cast relies on a record's tags being a TTagList, which is what the ParseTags hook creates;
  // another TMessageTags class there would break it. Tags without a name are skipped, so there may
  // be fewer labels than Count(). M must not be null.
  Columns.MessageTagNames = [](TMailMessage *M) {
    std::vector<std::u16string> out;
    if (auto *l = static_cast<TTagList *>(M->Tags()))
      for (int i = 0; i < l->Count(); ++i)
        if (std::u16string n = l->GetTagName(i); !n.empty()) out.push_back(std::move(n));
    return out;
  };
  // Step % 2 alternates between styles 0 and 1 from label to label. The lookup passes false,
  // unlike the registering calls, because drawing a label should not make a tag known.
  // GetTagColors takes the text colour before the background, the reverse of this hook's order.
  // Without a manager both colours keep the caller's values.
  Columns.TagColors = [](int Step, const std::u16string &Tag, TColor &Back, TColor &Text) {
    TTagManager *m = TagManager();
    if (!m) return;
    m->GetTagColors(Step % 2, m->GetTagIndex(Tag, false), Text, Back);
  };
  Columns.GroupLook = MessageGroupLook;
}

std::vector<std::u16string> PrefTagNames() {
  std::vector<std::u16string> out;
  if (TTagManager *m = TagManager()) m->EnumTags([&](std::int32_t, const std::u16string &N, double) { out.push_back(N); });
  std::sort(out.begin(), out.end(), [](const std::u16string &A, const std::u16string &B) {
    return CompareTextW(A, B) < 0;
  });
  return out;
}

// The call is made for its side effect: true registers an unknown name, and the index it returns
// is not needed.
void PrefRegisterTag(const std::u16string &Name) {
  if (TTagManager *m = TagManager()) m->GetTagIndex(Name, true);
}

void PrefRemoveTags(const std::u16string &Names) {
  if (TTagManager *m = TagManager()) m->RemoveTags(Names);
}

void PrefTagSettingsChanged(bool Redisplay) {
  if (TTagManager *m = TagManager()) m->SettingsChanged(Redisplay);
}
