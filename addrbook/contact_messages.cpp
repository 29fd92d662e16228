/*
 * Fills new messages from contacts and groups, and finds the templates that the books hold for a
 * message's recipients. Both paths settle the template and the character set separately, so the
 * two may come from different places, and join them at the end with the character set macro. An
 * entry's own settings are asked before those of its groups.
 */
#include "addrbook/contact_messages.h"

#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/address_item.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "platform/utf.h"

std::u16string WithCharsetMacro(const std::u16string &Template, const std::u16string &Charset) {
  if (Charset.empty()) return Template;
  return Template + u"%CHARSET=\"" + Charset + u"\"";
}

namespace {

// Skips empty parts, so an entry without an address leaves no stray comma in the list.
void Join(std::u16string &Text, const std::u16string &Part) {
  if (Part.empty()) return;
  if (!Text.empty()) Text += u", ";
  Text += Part;
}

}  // namespace

TContactMessage ComposeContactMessage(const std::vector<TBookEntry *> &L, const std::u16string &Given,
                                      const std::u16string &Base) {
  TContactMessage M;
  // The two "chosen" flags, not empty strings, tell whether a value is settled, because an empty
  // template can be a valid choice. A template in Given settles it from the start, while Base
  // stays open to replacement.
  bool templateChosen = !Given.empty();
  std::u16string tpl = templateChosen ? Given : Base;
  bool charsetChosen = false;
  std::u16string charset;
  // Takes from G what is still open. EmptyTemplateToo is true for a group listed itself and false
  // for a group reached through a member, whose empty template must not displace Base.
  auto takeGroup = [&](TAddressGroup &G, bool EmptyTemplateToo) {
    if (!charsetChosen && G.HasOption(ago_Charset) && !G.fCharset.empty()) {
      charset = Utf8ToUtf16(G.fCharset);
      charsetChosen = true;
    }
    if (!templateChosen && G.HasOption(ago_New)) {
      const std::u16string t = G.NewTemplateW();
      if (EmptyTemplateToo || !t.empty()) {
        tpl = t;
        templateChosen = true;
      }
    }
  };
  for (TBookEntry *E : L) {
    if (auto *I = dynamic_cast<TAddressItem *>(E)) {
      if (!charsetChosen && I->HasOption(aio_Charset)) {
        if (std::u16string cs = I->GetIdxAttr(29); !cs.empty()) {
          charset = cs;
          charsetChosen = true;
        }
      }
      // The option alone decides: a contact with it set and an empty template still ends the
      // search.
      if (!templateChosen && I->HasOption(aio_Template)) {
        tpl = I->NewTemplateW();
        templateChosen = true;
      }
      if ((!templateChosen || !charsetChosen) && I->Owner() && I->fGroups.any()) {
        TAddressBook &book = *I->Owner();
        // No early exit is needed, since takeGroup ignores later groups once both values are
        // settled.
        for (int g = 0, n = book.GroupCount(); g < n; ++g)
          if (TAddressGroup *G = book.GetGroupIdx(g); G && G->HasMember(I->fBookID)) takeGroup(*G, false);
      }
      Join(M.To, I->EmailAddressRFC(-1));
      if (!I->HasOption(aio_BCCSecondary)) {
        const std::u16string main = I->MainEmail();
        for (const std::u16string &A : I->Emails())
          if (A != main) Join(M.BCC, A);
      }
    } else if (auto *G = dynamic_cast<TAddressGroup *>(E)) {
      Join(M.To, G->EmailAddressRFC(-1));
      takeGroup(*G, true);
    }
  }
  M.Template = WithCharsetMacro(tpl, charset);
  return M;
}

namespace {

// Indexed by Kind in the order new, reply, forward; FindRecipientTemplates rejects other values
// before it uses them.
constexpr TAItemOption kEntryOption[3] = {aio_Template, aio_Reply, aio_Forward};
constexpr TAGroupOption kGroupOption[3] = {ago_New, ago_Reply, ago_Forward};

std::u16string EntryTemplate(TAddressItem &I, int Kind) {
  return Kind == 1 ? I.ReplyTemplateW() : Kind == 2 ? I.ForwardTemplateW() : I.NewTemplateW();
}
std::u16string GroupTemplate(TAddressGroup &G, int Kind) {
  return Kind == 1 ? G.ReplyTemplateW() : Kind == 2 ? G.ForwardTemplateW() : G.NewTemplateW();
}

// The handle of a single "handle <list>" recipient; empty for any other text.
std::u16string ListHandle(const std::u16string &To) {
  const std::u16string t = TrimW(To);
  // For "team <list>" the last six characters match in any letter case, and the text before them,
  // trimmed, gives "team".
  if (t.size() < 6 || UpperCaseW(t.substr(t.size() - 6)) != u"<LIST>") return {};
  const std::u16string handle = TrimW(t.substr(0, t.size() - 6));
  // A comma or bracket in the rest means more than one recipient, so the text goes to the ordinary
  // address parser instead.
  return handle.find_first_of(u",<>") == std::u16string::npos ? handle : std::u16string();
}

}  // namespace

std::vector<std::u16string> FindRecipientTemplates(const std::vector<TAddressBook *> &Books, const std::string &To,
                                                   int Kind) {
  std::vector<std::u16string> result;
  if (Kind < 0 || Kind > 2) return result;
  const std::u16string to = Utf8ToUtf16(To);
  if (const std::u16string handle = ListHandle(to); !handle.empty()) {
    for (TAddressBook *B : Books) {
      TAddressGroup *G = B->GroupByHandle(handle);
      if (!G || !G->HasOption(kGroupOption[Kind])) continue;
      std::u16string text = GroupTemplate(*G, Kind);
      // The macro is added to a non-empty template alone, so a group that has just a character set
      // gives nothing here, unlike the contact path below.
      if (!text.empty() && G->HasOption(ago_Charset)) text = WithCharsetMacro(text, Utf8ToUtf16(G->fCharset));
      if (!text.empty()) result.push_back(text);
    }
    return result;
  }
  // The list is read without expanding group handles into their members.
  TRFCAddressList list;
  {
    // A moved-from hook need not be empty, so it is cleared explicitly before parsing and put back
    // right after.
    TGroupMembersHook saved = std::move(GroupMembersHook());
    GroupMembersHook() = nullptr;
    list.AddFromString(std::u16string_view(to));
    GroupMembersHook() = std::move(saved);
  }
  for (int a = 0; a < list.Count(); ++a) {
    const std::u16string addr = TrimW(Utf8ToUtf16(list.GetMailbox(a) + "@" + list.GetDomain(a)));
    const std::u16string name = TrimW(list.GetNameDecodedW(a));
    bool done = false;
    for (TAddressBook *B : Books) {
      if (done) break;
      std::vector<TAddressItem *> found;
      if (!B->FindEmail(addr, &found)) continue;
      for (TAddressItem *I : found) {
        // A lone match is taken whatever name is shown. Among several, a recipient without a real
        // name accepts the first, while a shown name must equal the contact's, ignoring case.
        const bool accepted = found.size() == 1 || name == addr || name.empty() ||
                              UpperCaseW(name) == UpperCaseW(I->Name());
        if (!accepted) continue;
        std::u16string tpl = I->HasOption(kEntryOption[Kind]) ? EntryTemplate(*I, Kind) : std::u16string();
        std::u16string cs = I->HasOption(aio_Charset) ? I->GetIdxAttr(29) : std::u16string();
        // Groups fill in just what the contact left empty, and the first group with a value wins.
        if ((tpl.empty() || cs.empty()) && I->fGroups.any())
          for (int g = 0, n = B->GroupCount(); g < n; ++g) {
            TAddressGroup *G = B->GetGroupIdx(g);
            if (!G || !G->HasMember(I->fBookID)) continue;
            if (tpl.empty() && G->HasOption(kGroupOption[Kind])) tpl = GroupTemplate(*G, Kind);
            if (cs.empty() && G->HasOption(ago_Charset)) cs = Utf8ToUtf16(G->fCharset);
          }
        const std::u16string text = WithCharsetMacro(tpl, cs);
        // A character set without a template still yields a text, the macro alone; with neither,
        // nothing is added.
        if (!text.empty()) result.push_back(text);
        if (!result.empty()) {
          done = true;
          break;
        }
      }
    }
  }
  return result;
}
