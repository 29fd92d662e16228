/*
 * Turns a fired scheduler event into messages. Execute finds the account, picks the template text,
 * adds the linked documents when asked, and passes one prepared maker to MakeMessages, which sets
 * the recipients and runs it. A missing account or an unknown template source ends Execute before
 * a maker exists, so nothing is made. The dialog and the run go through two function objects
 * shared by the whole process, which other code can replace.
 */
#include "organizer/new_msg_action.h"

#include <memory>
#include <mutex>
#include <vector>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "addrbook/address_lookup.h"
#include "foundation/ansi_strings.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_lookups.h"
#include "model/accounts_list.h"
#include "model/message_maker.h"
#include "model/url_containers.h"
#include "msgformat/address_lists.h"
#include "msgformat/rfc822_tokens.h"

std::u16string TNewMsgAction::GetNameW() const { return GetLngString(1977); }

// Starts empty and is returned by reference, so a caller installs the dialog by assigning to the
// result.
std::function<bool(TObject *, TNewMsgAction &)> &TNewMsgAction::EditHook() {
  static std::function<bool(TObject *, TNewMsgAction &)> f;
  return f;
}

std::function<void(TMsgAutoMaker &)> &TNewMsgAction::RunMaker() {
  static std::function<void(TMsgAutoMaker &)> f = [](TMsgAutoMaker &M) { M._Execute(); };
  return f;
}

// The first test matters: calling an empty std::function throws, so without a dialog the answer is
// simply false.
bool TNewMsgAction::Edit(TObject *AOwner) { return EditHook() && EditHook()(AOwner, *this); }

TTPropertyArray TNewMsgAction::PropertyIndex() {
  return {PropertyRecord(u"UseAddr", nmav::UseAddr, dvtBoolean),
          PropertyRecord(u"To", nmav::To, 0),
          PropertyRecord(u"Source", nmav::Source, dvtInteger),
          PropertyRecord(u"Template", nmav::Template, 0),
          PropertyRecord(u"TemplateW", TemplateWIdx(), dvtWideString),
          PropertyRecord(u"QTName", nmav::QTName, 0),
          PropertyRecord(u"Action", nmav::Action, dvtInteger),
          PropertyRecord(u"User", nmav::User, 0),
          PropertyRecord(u"Separate", nmav::Separate, dvtBoolean),
          PropertyRecord(u"ClearDraft", nmav::ClearDraft, dvtBoolean),
          PropertyRecord(u"AttachLinks", nmav::AttachLinks, dvtBoolean)};
}

std::u16string ActionTemplateText(TDataContainer &Action, std::int32_t TemplateWIdx) {
  std::u16string t = Action.GetWStr(TemplateWIdx);
  return t.empty() ? Action.GetWStr(nmav::Template) : t;
}

std::u16string TNewMsgAction::TemplateText() { return ActionTemplateText(*this, TemplateWIdx()); }

// Both values must change together: if S is empty and only the wide value were cleared,
// ActionTemplateText would fall back to the old 8-bit text.
void TNewMsgAction::SetTemplateText(const std::u16string &S) {
  SetWStr(TemplateWIdx(), S);
  SetWStr(nmav::Template, S);
}

std::u16string TNewMsgAction::DefaultTemplate() const { return GetLngString(2477); }

// True with an empty Out is not a failure, since Execute then substitutes the default text. On
// false Out is left as it was.
bool ChooseActionTemplate(TDataContainer &Action, std::int32_t TemplateWIdx, TUser &U, std::u16string &Out) {
  switch (Action.GetInt(nmav::Source)) {
    case 0: Out = ActionTemplateText(Action, TemplateWIdx); return true;
    case 1: Out = FindTemplate(U, Action.GetWStr(nmav::QTName)); return true;
    default: return false;
  }
}

TUser *ActionAccount(const std::u16string &Name) {
  std::lock_guard<TPellamCriticalSection> g(UsersListLock());
  return FindUserByName(Name);
}

TMsgAutoMakerAction AfterMakeOfAction(std::int32_t Action) {
  switch (Action) {
    case 0: return amaSend;
    case 1: return amaQueue;
    case 2: return amaEdit;
    default: return amaDraft;
  }
}

// The same maker serves every run and only its recipient changes in the loop, so all other
// settings must be made before it. Without Separate there is one run even if the recipients are
// empty; with it, an empty list gives none.
void TNewMsgAction::MakeMessages(TMsgAutoMaker &Maker) {
  const bool separate = GetBool(nmav::Separate);
  const std::u16string recipients =
      GetBool(nmav::UseAddr) ? GetWStr(nmav::To) : LinkedPersonsToAddresses(GetWStr(taLinkAddrs), separate);
  Maker.SetAfterMake(AfterMakeOfAction(GetInt(nmav::Action)));
  Maker.SetWStr(amv::MakerValue, GetWStr(taDescription));
  if (!separate) {
    Maker.SetRecipient(recipients);
    RunMaker()(Maker);
    return;
  }
  TRFCAddressList list;
  list.AddFromString(std::u16string_view(recipients));
  for (int i = 0; i < list.Count(); ++i) {
    Maker.SetRecipient(list.GetAddress(i)->NameWithAddrW());
    RunMaker()(Maker);
  }
}

// The stop flag is unnamed and never written, so the caller's value stays.
void TNewMsgAction::Execute(bool &) {
  TUser *U = ActionAccount(GetWStr(nmav::User));
  if (!U) return;
  std::u16string tpl;
  if (!ChooseActionTemplate(*this, TemplateWIdx(), *U, tpl)) return;
  // Covers both an action with no text of its own and a quick template that no longer exists.
  if (tpl.empty()) tpl = DefaultTemplate();
  TMsgAutoMaker maker(std::make_unique<TMsgMakerEmptySource>(U, nullptr));
  maker.SetUser(U);
  maker.SetTemplate(tpl);
  if (GetBool(nmav::AttachLinks)) {
    TStringList links;
    links.SetText(GetWStr(taLinkDocs));
    maker.AddURLs(links);
  }
  MakeMessages(maker);
}

namespace {

// The addresses of the members of the linked group, found by its book and
// handle, else by the handle in the first book that has such a group.
void AddGroupMembers(TURLContainer &Link, std::vector<std::u16string> &Out) {
  TAddrWindowData *data = AddrWindow();
  if (!data) return;
  const std::u16string handle = Link.GetWStr(urlv::Group);
  // The group pointer leads into the address book data, so the lock is held through the walk over
  // its members as well as the lookup.
  std::lock_guard<TPellamCriticalSection> g(data->CS);
  TAddressGroup *group = nullptr;
  // The lookup key joins book and handle, such as "B1@team". Once the group is found its result
  // stands: members with a blank main address are skipped, and a group with none usable adds
  // nothing, without trying the fallback.
  if (FindBook(*data, Link.GetWStr(urlv::AddrBook) + u"@" + handle, &group) && group) {
    for (int i = 0, n = group->Count(); i < n; ++i)
      if (TAddressItem *I = group->GetItem(i); I && !TrimW(I->MainEmail()).empty())
        Out.push_back(I->EmailAddressRFC(-1));
    return;
  }
  GetListMembers(*data, handle, Out);
}

}  // namespace

// Blank lines and links of other kinds add no entry.
std::u16string LinkedPersonsToAddresses(const std::u16string &Links, bool ExpandGroups) {
  TStringList lines;
  lines.SetText(Links);
  std::u16string out;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::u16string line = TrimW(lines.Strings(i));
    if (line.empty()) continue;
    std::unique_ptr<TURLContainer> link = CreateURLContainer(line);
    std::vector<std::u16string> entries;
    if (dynamic_cast<TURLAddrBook *>(link.get())) {
      if (ExpandGroups && !link->GetWStr(urlv::Group).empty()) {
        AddGroupMembers(*link, entries);
      } else {
        const std::u16string name = link->GetWStr(urlv::User), address = link->GetWStr(urlv::To);
        entries.push_back(name.empty() ? address : EscapeSpecialsW(name, false, false) + u" <" + address + u">");
      }
    } else if (dynamic_cast<TURLMailTo *>(link.get())) {
      entries = {link->GetWStr(urlv::To), link->GetWStr(urlv::CC), link->GetWStr(urlv::BCC)};
    }
    for (const std::u16string &e : entries) {
      if (e.empty()) continue;
      // The separator depends on what is already in the result, not on the entry's position, so
      // skipped empty entries leave no stray comma.
      if (!out.empty()) out += u", ";
      out += e;
    }
  }
  return out;
}
