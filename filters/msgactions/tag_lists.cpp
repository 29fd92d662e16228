/*
 * Parses a tag text into an ordered list and writes it back with "; " between the tags. The
 * constructor and AddTags both go through Add, which refuses empty tags and repeats, so the list
 * holds neither. The first spelling of a tag is the one that stays.
 */
#include "filters/msgactions/tag_lists.h"

#include <vector>

#include "foundation/text_utils.h"

namespace {

std::u16string Trimmed(const std::u16string &S) {
  std::size_t b = 0, e = S.size();
  while (b < e && (S[b] == u' ' || S[b] == u'\t')) ++b;
  while (e > b && (S[e - 1] == u' ' || S[e - 1] == u'\t')) --e;
  return S.substr(b, e - b);
}

class TStandInTagList : public ITagList {
public:
  explicit TStandInTagList(const std::u16string &Text) {
    // The bound is inclusive, so a text that is empty or ends in a separator yields one last empty
    // piece, which Add drops.
    std::size_t at = 0;
    while (at <= Text.size()) {
      std::size_t end = Text.find_first_of(u";,", at);
      if (end == std::u16string::npos) end = Text.size();
      Add(Trimmed(Text.substr(at, end - at)));
      at = end + 1;
    }
  }
  // Another kind of list is read through its text.
  bool AddTags(const ITagList &Other) override {
    bool changed = false;
    // Add stands first in the expression so that it runs for each tag; after changed, it would be
    // skipped once one had been added.
    for (const auto &T : TStandInTagList(Other.Text()).fTags) changed = Add(T) || changed;
    return changed;
  }
  bool RemoveTags(const ITagList &Other) override {
    bool changed = false;
    for (const auto &T : TStandInTagList(Other.Text()).fTags)
      if (int i = Find(T); i >= 0) {
        fTags.erase(fTags.begin() + i);
        changed = true;
      }
    return changed;
  }
  int Count() const override { return static_cast<int>(fTags.size()); }
  std::u16string Text() const override {
    std::u16string r;
    // An empty r marks the first tag reliably because no stored tag is empty.
    for (const auto &T : fTags) r += (r.empty() ? u"" : u"; ") + T;
    return r;
  }

private:
  int Find(const std::u16string &T) const {
    for (std::size_t i = 0; i < fTags.size(); ++i)
      if (CompareTextW(fTags[i], T) == 0) return static_cast<int>(i);
    return -1;
  }
  bool Add(const std::u16string &T) {
    if (T.empty() || Find(T) >= 0) return false;
    fTags.push_back(T);
    return true;
  }
  std::vector<std::u16string> fTags;
};

}  // namespace

std::unique_ptr<ITagList> CreateStandInTagList(const std::u16string &Text) {
  return std::make_unique<TStandInTagList>(Text);
}
