#pragma once
// What the standard message actions need of higher subsystems: the filter
// runs (the "replied" filters of a message that became replied, the filter
// sets and filter lists run on demand, one filter of an account by its
// identifier, and the result lines of a run), the attachment files kept
// outside the base, and the search subsystem's tag lists. Each owner fills its hook when it initialises; until then a
// neutral default answers (no filter runs, no external files, a small
// stand-in parses tag texts), so the actions and their tests run on their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filters/msgactions/tag_lists.h"

class TMailFolder;
class TMailMessage;
class TFolderBase;
class TUser;

// Bits of the filter run options handed to the filter hooks (the positions
// of the filter runs' own option set).
namespace filteropt {
constexpr std::uint16_t InvokedManual = 1u << 5;
constexpr std::uint16_t HotkeyStarted = 1u << 6;
constexpr std::uint16_t LogOnly = 1u << 7;
constexpr std::uint16_t ManualOnly = 1u << 9;
}  // namespace filteropt

// One filter run on a stored message: the message, where it is, and what the run found.
struct TFilterRunRequest {
  TFolderBase *Base = nullptr;
  TMailFolder *Folder = nullptr;
  std::int32_t Index = -1;
  TMailMessage *Message = nullptr;
  std::uint16_t Options = 0;
  std::vector<std::u16string> *Acted = nullptr;  // names of the filters that acted
  bool Deleted = false;                         // answer: a filter deleted the message
};

struct TMsgActionHooks {
  // Runs the "replied" filters on the message at Index of the open base B.
  std::function<void(TFolderBase &B, std::int32_t Index)> RunRepliedFilters = [](TFolderBase &, std::int32_t) {};
  // The files outside the base that hold the attachments of the message at
  // Index of the folder. Freeing a deleted message's data with its external
  // files removes those of them that lie inside the account's attachment folder.
  std::function<std::vector<std::u16string>(TMailFolder *F, std::int32_t Index)> ExternalAttachmentFiles =
      [](TMailFolder *, std::int32_t) { return std::vector<std::u16string>(); };
  // Runs the filter set of Kind on the message; answers the folder it was moved to, nullptr when it stayed.
  std::function<TMailFolder *(TFilterRunRequest &R, std::int32_t Kind)> RunFilters =
      [](TFilterRunRequest &, std::int32_t) { return static_cast<TMailFolder *>(nullptr); };
  // Runs an explicit list of filters (a list the caller made) on the message;
  // Matched tells whether one acted. Answers the folder it was moved to.
  std::function<TMailFolder *(TFilterRunRequest &R, void *List, bool &Matched)> ApplyFilterList =
      [](TFilterRunRequest &, void *, bool &) { return static_cast<TMailFolder *>(nullptr); };
  // Frees such a list.
  std::function<void(void *List)> FreeFilterList = [](void *) {};
  // Applies the account's filter of that identifier to the messages at the
  // indexes of the open base; false when the filter does not exist.
  std::function<bool(TUser *U, const std::u16string &FilterUID, TFolderBase &B, TMailFolder *F,
                     const std::vector<std::int32_t> &Indexes, std::uint16_t Options)>
      ApplyFilterByUID = [](TUser *, const std::u16string &, TFolderBase &, TMailFolder *,
                            const std::vector<std::int32_t> &, std::uint16_t) { return false; };
  // The result line of a message the filters acted on (Prefix names the
  // message), written to the account log when AccountLog is set.
  std::function<std::u16string(const std::vector<std::u16string> &Acted, const std::u16string &Prefix,
                               const std::string &MsgID, bool AccountLog, TUser *U, TMailFolder *F, bool Deleted)>
      LogFilterResult = [](const std::vector<std::u16string> &Acted, const std::u16string &Prefix,
                           const std::string &, bool, TUser *, TMailFolder *, bool) {
        std::u16string R = Prefix;
        for (std::size_t i = 0; i < Acted.size(); ++i) R += (i ? u", " : u"") + Acted[i];
        return R;
      };
  // A tag list made from a tag text.
  std::function<std::unique_ptr<ITagList>(const std::u16string &Text)> CreateTagList = CreateStandInTagList;
};
TMsgActionHooks &MsgActionHooks();
