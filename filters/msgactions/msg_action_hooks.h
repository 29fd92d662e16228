#pragma once
// What the standard message actions need of higher subsystems: the filter
// runs (the "replied" filters of a message that became replied), the
// attachment files kept outside the base, and the search subsystem's tag
// lists. Each owner fills its hook when it initialises; until then a
// neutral default answers (no filter runs, no external files, a small
// stand-in parses tag texts), so the actions and their tests run on their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filters/msgactions/tag_lists.h"

class TMailFolder;
class TUnixMsgBase;

struct TMsgActionHooks {
  // Runs the "replied" filters on the message at Index of the open base B.
  std::function<void(TUnixMsgBase &B, std::int32_t Index)> RunRepliedFilters = [](TUnixMsgBase &, std::int32_t) {};
  // The files outside the base that hold the attachments of the message at
  // Index of the folder. Freeing a deleted message's data with its external
  // files removes those of them that lie inside the account's attachment folder.
  std::function<std::vector<std::u16string>(TMailFolder *F, std::int32_t Index)> ExternalAttachmentFiles =
      [](TMailFolder *, std::int32_t) { return std::vector<std::u16string>(); };
  // A tag list made from a tag text.
  std::function<std::unique_ptr<ITagList>(const std::u16string &Text)> CreateTagList = CreateStandInTagList;
};
TMsgActionHooks &MsgActionHooks();
