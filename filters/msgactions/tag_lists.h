#pragma once
// What the tag actions need of tag lists: a list built from a tag text, to
// which tags are added or from which they are removed, and its text again.
// The search subsystem brings the real lists (MsgActionHooks().CreateTagList);
// until then a small stand-in parses tag texts ("a; b; c", blanks trimmed,
// no repeats, compared without case).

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

// The stand-in's list of a tag text.
std::unique_ptr<ITagList> CreateStandInTagList(const std::u16string &Text);
