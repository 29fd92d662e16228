/*
 * Keeps the tag dialog's rows as plain names and turns the result into store actions and use
 * counts. The constructor splits the messages' tag texts into rows and remembers their upper-cased
 * names in fBefore; later edits touch only fRows. NewTags compares the two, which gives
 * CountTagUses the tags to count, while Text supplies the string MakeSetTagsActions writes.
 */
#include "search/tags/tag_choice.h"

#include <algorithm>

#include "foundation/data_container.h"
#include "foundation/text_utils.h"
#include "model/msg_actions.h"
#include "model/store_action_keys.h"
#include "search/tags/tag_manager.h"

TTagChoice::TTagChoice(const std::vector<std::u16string> &MessageTagTexts) {
  for (const std::u16string &text : MessageTagTexts)
    for (const std::u16string &tag : TagTokens(text)) {
      const std::u16string name = TrimW(tag);
      // Has looks at the rows gathered so far, so "work" and "Work; home" give two rows, and the
      // first spelling stays.
      if (name.empty() || Has(name)) continue;
      fRows.push_back(name);
      fBefore.push_back(UpperCaseW(name));
    }
}

int TTagChoice::Find(const std::u16string &Name) const {
  // Rows are never empty, so a blank name finds nothing.
  const std::u16string key = UpperCaseW(TrimW(Name));
  for (std::size_t i = 0; i < fRows.size(); ++i)
    if (UpperCaseW(fRows[i]) == key) return static_cast<int>(i);
  return -1;
}

bool TTagChoice::Add(const std::u16string &Name) {
  const std::u16string name = TrimW(Name);
  if (name.empty()) return false;
  // A row that exists is respelled in place and keeps its position; that also returns true.
  if (const int i = Find(name); i >= 0)
    fRows[static_cast<std::size_t>(i)] = name;
  else
    fRows.push_back(name);
  return true;
}

bool TTagChoice::Remove(const std::u16string &Name) {
  const int i = Find(Name);
  if (i < 0) return false;
  fRows.erase(fRows.begin() + i);
  return true;
}

void TTagChoice::Toggle(const std::u16string &Name) {
  // A blank name changes nothing, as Remove and Add both refuse it.
  if (!Remove(Name)) Add(Name);
}

std::u16string TTagChoice::Text() const {
  std::u16string out;
  for (const std::u16string &r : fRows) {
    if (!out.empty()) out += u"; ";
    out += r;
  }
  return out;
}

std::vector<std::u16string> TTagChoice::NewTags() const {
  std::vector<std::u16string> out;
  // A respelled or re-added tag is not new, because fBefore outlives the row.
  for (const std::u16string &r : fRows)
    if (std::find(fBefore.begin(), fBefore.end(), UpperCaseW(r)) == fBefore.end()) out.push_back(r);
  return out;
}

std::vector<std::unique_ptr<TMailMessageAction>> MakeSetTagsActions(std::vector<TMailMessage *> Messages,
                                                                    const std::u16string &Text) {
  std::vector<std::unique_ptr<TMailMessageAction>> actions;
  if (Messages.empty()) return actions;
  TDataContainer values;
  values.SetWStr(stdv::Tags, Text);
  MakeMsgActionsByFolder(u"set.Tags", actions, Messages, &values);
  return actions;
}

void CountTagUses(const std::vector<std::u16string> &Names) {
  TTagManager *m = TagManager();
  if (!m || Names.empty()) return;
  std::vector<std::int32_t> indices;
  // Index 0 means a blank name and is not counted.
  for (const std::u16string &n : Names)
    if (const std::int32_t i = m->GetTagIndex(n, true); i > 0) indices.push_back(i);
  m->NotifyTagUse(indices);
}
