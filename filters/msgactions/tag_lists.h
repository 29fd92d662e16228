#pragma once
// What the tag actions need of tag lists: a list built from a tag text, to
// which tags are added or from which they are removed, and its text again.
// The search subsystem brings the real lists; until it sets its maker, a
// small stand-in parses tag texts ("a; b; c", blanks trimmed, no repeats,
// compared without case).

#include <functional>
#include <memory>
#include <string>

class ITagList {
public:
  virtual ~ITagList() = default;
  // Adds (removes) the tags of Other; true when the list changed.
  virtual bool AddTags(const ITagList &Other) = 0;
  virtual bool RemoveTags(const ITagList &Other) = 0;
  virtual int Count() const = 0;
  virtual std::u16string Text() const = 0;
};

// Makes a tag list from a tag text.
std::function<std::unique_ptr<ITagList>(const std::u16string &Text)> &TagListMaker();
