/*
 * Sorts an account's messages into rows, each proposing a kind and an action for one address, and
 * supplies the texts that show them. AnalyzeAccount makes one pass each for social network
 * senders, mailing lists and single senders, in that order. The passes share the group field of
 * the entries: a negative value means free, and an entry claimed by an earlier pass is skipped by
 * the later ones, so the order of the passes decides where a message ends up. Addresses on the
 * ignore list get no row.
 */
#include "filters/rules/inbox_analysis.h"

#include <algorithm>
#include <map>
#include <set>

#include "foundation/text_utils.h"

namespace {

std::u16string Lower(const std::u16string &S) { return LowerCaseW(S); }

bool EndsWith(const std::u16string &S, const std::u16string &Tail) {
  return S.size() >= Tail.size() && S.compare(S.size() - Tail.size(), Tail.size(), Tail) == 0;
}

}  // namespace

// The kind's number is the index into the table, so the order of the names must follow the
// numbering. A number outside 0 to 7 gives an empty string. AnalyzeKindPaneText holds the same
// kinds with slightly different spelling.
std::u16string AnalyzeKindName(std::int32_t Kind) {
  static const char16_t *const k[] = {u"Correspondent",    u"Mailing List",     u"Newsletter", u"Old correspondent",
                                      u"Old mailing list", u"Old Newsletter",   u"FaceBook",   u"User-defined"};
  return Kind >= 0 && Kind < 8 ? k[Kind] : u"";
}

std::u16string AnalyzeKindPaneText(std::int32_t Kind) {
  static const char16_t *const k[] = {u"Correspondent",    u"Mailing List",   u"Newsletter", u"Old correspondent",
                                      u"Old mailing list", u"Old Newsletter", u"Facebook",   u"User defined"};
  return Kind >= 0 && Kind < 8 ? k[Kind] : u"";
}

std::u16string AnalyzeActionName(std::int32_t Action) {
  static const char16_t *const k[] = {u"Skip",         u"Delete messages",        u"Create Folder",
                                      u"Move to folder", u"Mark as Spam",         u"Move to Archive folder",
                                      u"Move to Ignore List", u"Recommended"};
  return Action >= 0 && Action < 8 ? k[Action] : u"";
}

std::u16string AnalyzeActionChoiceText(std::int32_t Action) {
  // The empty entry keeps the later texts at their index. Callers see the same empty string for
  // action 2 as for a number out of range.
  static const char16_t *const k[] = {u"Skip",
                                      u"Delete messages",
                                      u"",
                                      u"Move to folder (special filter will be created)",
                                      u"Mark as Spam",
                                      u"Move to Archive folder once",
                                      u"Move to Ignore List",
                                      u"Recommended"};
  return Action >= 0 && Action < 8 ? k[Action] : u"";
}

// Entries 2 and 3 contain a %s for the folder name and are returned unfilled, so the caller has to
// put the name in. Neighbouring literals without a comma form one entry; a comma added between
// them would shift the later texts.
std::u16string AnalyzeActionDescription(std::int32_t Action) {
  static const char16_t *const k[] = {
      u"Don\u2019t handle this address now.",
      u"Delete these messages.",
      u"Create <b>%s</b> folder and the filter to automatically move all messages from this address to that folder.",
      u"Move these messages to <b>%s</b> folder and set the filter to automatically move all messages from this "
      u"address to that folder.",
      u"Move these messages to <b>Junk mail</b> folder and set the filter to automatically move all messages from "
      u"this address to <b>Junk mail</b> folder.",
      u"Move these messages to <b>Archive</b> folder.",
      u"Skip this address and don\u2019t handle from now on.",
      u"Recommended action"};
  return Action >= 0 && Action < 8 ? k[Action] : u"";
}

// Compares whole lines without regard to case and accepts both line endings.
bool InIgnoreList(const std::u16string &AList, const std::u16string &AAddress) {
  std::u16string want = Lower(AAddress);
  // Without this an empty address would match any blank line of the list.
  if (want.empty()) return false;
  std::size_t pos = 0;
  // The condition includes the size itself, which lets the last line be read without a line break.
  // For "a\r\nb" the lines start at 0 and 3; after "b" pos becomes 5, past the size of 4, and the
  // loop ends.
  while (pos <= AList.size()) {
    std::size_t end = AList.find(u'\n', pos);
    if (end == std::u16string::npos) end = AList.size();
    std::u16string line = AList.substr(pos, end - pos);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    if (Lower(line) == want) return true;
    pos = end + 1;
  }
  return false;
}

std::u16string AddToIgnoreList(const std::u16string &AList, const std::u16string &AAddress) {
  std::u16string r = AList;
  // Adds a line break only where one is missing: "a" with the address "B" becomes "a\nb". No break
  // follows the new line, and the list is not searched for a duplicate.
  if (!r.empty() && r.back() != u'\n') r += u'\n';
  return r + Lower(AAddress);
}

// The rows hold pointers into Inbox and Sent, so neither vector may grow or be destroyed while the
// rows are in use. Entries must come in with a negative group to be considered, and their group is
// changed here.
std::vector<TAnalyzerRow> AnalyzeAccount(TUser *AUser, const std::u16string &AOwnAddress,
                                         std::vector<TmEmailInfo> &Inbox, std::vector<TmEmailInfo> &Sent,
                                         const TInboxAnalysisSettings &S, int RowBase) {
  std::vector<TAnalyzerRow> rows;
  const std::u16string own = Lower(AOwnAddress);
  // A group needs more messages than this limit. A setting of zero or less gives 0, so a single
  // message is enough.
  const std::size_t limit = S.GroupMessageCount > 0 ? static_cast<std::size_t>(S.GroupMessageCount) : 0;

  // Must run before push, because the number of rows so far is the index the new row will get.
  // With RowBase 10 and two rows present the entries receive group 12.
  auto join = [&](TAnalyzerRow &row, const std::vector<TmEmailInfo *> &entries) {
    for (auto *e : entries) {
      e->group = RowBase + static_cast<int>(rows.size());
      row.Entries.push_back(e);
    }
  };
  // Keeps the proposed kind and action separately, so that they remain known if Kind or Action is
  // changed later.
  auto push = [&](TAnalyzerRow row) {
    row.Account = AUser;
    row.SuggestedKind = row.Kind;
    row.SuggestedAction = row.Action;
    rows.push_back(std::move(row));
  };

  // 1. How many messages the account sent to each address.
  std::map<std::u16string, int> sentCounts;
  for (const auto &e : Sent)
    if (!e.ToAddr.empty()) ++sentCounts[Lower(e.ToAddr)];

  // The Inbox entries in the order of a key, stable for equal keys.
  auto sortedBy = [&](auto key) {
    std::vector<TmEmailInfo *> v;
    for (auto &e : Inbox) v.push_back(&e);
    // Stability keeps equal addresses in Inbox order, so the first entry of a group, whose
    // spelling the row shows, is the earliest one in the Inbox.
    std::stable_sort(v.begin(), v.end(), [&](TmEmailInfo *a, TmEmailInfo *b) { return key(a) < key(b); });
    return v;
  };
  auto fromKey = [](TmEmailInfo *e) { return LowerCaseW(e->FromAddr); };
  auto toKey = [](TmEmailInfo *e) { return LowerCaseW(e->ToAddr); };

  // 2. The social network's notification senders, one name part per pass.
  const std::u16string domain = Lower(S.SocialNetworkDomain);
  if (!domain.empty()) {
    auto byFrom = sortedBy(fromKey);
    for (;;) {
      std::u16string tail;
      std::vector<TmEmailInfo *> found;
      for (auto *e : byFrom) {
        if (e->group >= 0) continue;
        std::u16string key = fromKey(e);
        std::size_t plus = key.find(u'+');
        if (plus == std::u16string::npos) continue;
        // The first free sender that fits sets the tail for this round. With the domain "@d" the
        // sender "note+k1@d" gives "k1@d", and the entries that follow only have to contain a plus
        // and end with that tail.
        if (tail.empty()) {
          if (key.size() <= domain.size() || !EndsWith(key, domain)) continue;
          std::size_t at = key.find(u'@');
          if (at == std::u16string::npos || plus > at) continue;
          tail = key.substr(plus + 1, at - plus - 1) + domain;
        }
        if (EndsWith(key, tail)) found.push_back(e);
      }
      // This also ends the loop: an empty find stops it even with a limit of 0, and a round that
      // goes on claims at least one entry.
      if (found.size() <= limit) break;
      std::u16string address = u"*" + tail;
      if (InIgnoreList(S.IgnoreList, address)) break;
      TAnalyzerRow row;
      row.Address = address;
      row.Kind = akSocialNetwork;
      row.Action = aaCreateFolder;
      row.FolderPath = S.RootFolder + u"\\FaceBook";
      join(row, found);
      push(std::move(row));
    }
  }

  // Consecutive entries with one lower-cased key form a group; entries in a
  // row already, without the key, or with the account's own address start none.
  auto groups = [&](const std::vector<TmEmailInfo *> &sorted, auto key) {
    std::vector<std::vector<TmEmailInfo *>> r;
    std::u16string current;
    for (auto *e : sorted) {
      if (e->group >= 0) continue;
      std::u16string k = key(e);
      // Clearing the current key makes the next usable entry open a new group.
      if (k.empty() || k == own) {
        current.clear();
        continue;
      }
      if (r.empty() || k != current) r.emplace_back();
      current = k;
      r.back().push_back(e);
    }
    return r;
  };
  auto anyNew = [](const std::vector<TmEmailInfo *> &g) {
    return std::any_of(g.begin(), g.end(), [](TmEmailInfo *e) { return e->newmsg; });
  };

  // 3. Mailing lists: many messages to one address from more than two senders.
  for (auto &g : groups(sortedBy(toKey), toKey)) {
    if (g.size() <= limit) continue;
    std::set<std::u16string> senders;
    for (auto *e : g) senders.insert(fromKey(e));
    // Skipped entries stay free, so messages to one address from only one or two senders can still
    // form a row by sender in step 4.
    if (senders.size() <= 2) continue;
    if (InIgnoreList(S.IgnoreList, g.front()->ToAddr)) continue;
    TAnalyzerRow row;
    row.Address = g.front()->ToAddr;
    // One new message is enough to propose a folder. Without any the row counts as old, goes to
    // the archive and gets no folder path.
    if (anyNew(g)) {
      row.Kind = akMailingList;
      row.Action = aaCreateFolder;
      row.FolderPath = S.RootFolder + u"\\" + row.Address;
    } else {
      row.Kind = akOldMailingList;
      row.Action = aaMoveToArchive;
    }
    join(row, g);
    push(std::move(row));
  }

  // 4. Senders: correspondents when the account wrote to them more than 4 times.
  for (auto &g : groups(sortedBy(fromKey), fromKey)) {
    if (g.size() <= limit) continue;
    std::u16string address = g.front()->FromAddr;
    std::u16string key = Lower(address);
    if (InIgnoreList(S.IgnoreList, address)) continue;
    auto sc = sentCounts.find(key);
    // Five sent messages are the least that count; four still make the sender a newsletter.
    bool correspondent = sc != sentCounts.end() && sc->second > 4;
    bool fresh = anyNew(g);
    TAnalyzerRow row;
    row.Address = address;
    if (correspondent)
      row.Kind = fresh ? akCorrespondent : akOldCorrespondent;
    else
      row.Kind = fresh ? akNewsletter : akOldNewsletter;
    if (fresh) {
      row.Action = aaCreateFolder;
      row.FolderPath = S.RootFolder + u"\\" + address;
    } else {
      row.Action = aaMoveToArchive;
    }
    join(row, g);
    if (correspondent) {
      std::vector<TmEmailInfo *> sent;
      // A correspondent's row also takes the messages sent to that address. This second join comes
      // before push as well, so both directions get the same group number.
      for (auto &e : Sent)
        if (e.group < 0 && Lower(e.ToAddr) == key) sent.push_back(&e);
      join(row, sent);
    }
    push(std::move(row));
  }
  return rows;
}
