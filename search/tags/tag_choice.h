#pragma once
// The tag dialog's list without its window: the tags the messages carry, one
// row per tag whatever its case, the rows the user adds, renames by case and
// removes, the text OK writes to every message and the tags whose use OK
// counts (those no message carried before).

#include <memory>
#include <string>
#include <vector>

class TMailMessage;
class TMailMessageAction;

class TTagChoice {
public:
  // The tag texts of the messages.
  explicit TTagChoice(const std::vector<std::u16string> &MessageTagTexts = {});

  const std::vector<std::u16string> &Rows() const { return fRows; }
  // The row of a name, case ignored; -1 when there is none.
  int Find(const std::u16string &Name) const;
  bool Has(const std::u16string &Name) const { return Find(Name) >= 0; }
  // Adds a name (blanks around it trimmed); a row of the same name in another
  // case takes the new spelling. False for an empty name.
  bool Add(const std::u16string &Name);
  // Takes out the row of the name; false when there was none.
  bool Remove(const std::u16string &Name);
  // A click on a tag of the cloud: a chosen tag goes, another one comes.
  void Toggle(const std::u16string &Name);

  // The rows joined by "; ", as every message gets them.
  std::u16string Text() const;
  // The rows that none of the messages carried.
  std::vector<std::u16string> NewTags() const;

private:
  std::vector<std::u16string> fRows;
  std::vector<std::u16string> fBefore;  // upper-cased
};

// The "set.Tags" actions that write Text as the tags of the messages, one
// action a folder; empty without messages.
std::vector<std::unique_ptr<TMailMessageAction>> MakeSetTagsActions(std::vector<TMailMessage *> Messages,
                                                                    const std::u16string &Text);
// Counts one use of each tag named (made known when new).
void CountTagUses(const std::vector<std::u16string> &Names);
