#pragma once
// The scheduler action that opens an event's linked documents (4): a link
// to a stored message opens the message when it meets the action's
// conditions, every other link goes to the main window, which opens web and
// mail links and asks before anything else. Nothing here runs a program.

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/main_requests.h"
#include "organizer/time_actions.h"
#include "platform/object.h"

class TMailFolder;

// Values of the open-link action; ConfirmNotify is taConfirmNotify.
namespace olav {
constexpr std::int32_t SearchFolders = 11, OtherFolders = 12, Filter = 13, Replied = 14, Forwarded = 15,
                       Flagged = 16, Read = 17, Colour = 18, ColourGroups = 19;
}  // namespace olav

// Request 3071 code 25: the main window opens the link of the carried
// TSentStringW by its kind.
inline constexpr WPARAM kRequestOpenLinkText = 25;
// Request 3071 code 26: the main window opens the stored message that the
// carried TOpenStoredMessage names.
inline constexpr WPARAM kRequestOpenStoredMessage = 26;

// A stored message by its folder's path from the root account and its base UID.
class TOpenStoredMessage : public TObject {
public:
  TOpenStoredMessage(std::u16string AFolder, std::uint32_t AUID) : Folder(std::move(AFolder)), BaseUID(AUID) {}
  std::u16string Folder;
  std::uint32_t BaseUID = 0;
};

// A three-way condition: 0 any message, 1 the message has the property, 2 it has not.
bool MeetsThreeWay(std::int32_t Condition, bool Has);

class TOpenLinkAction : public TTimeAction {
public:
  const char *ClassName() const override { return "TOpenLinkAction"; }
  std::u16string GetNameW() const override;
  int ID() const override { return 4; }
  // The setup dialog (EditHook); true on OK.
  bool Edit(TObject *AOwner) override;
  // Opens each linked document by its scheme; never stops the other actions.
  void Execute(bool &Stop) override;
  TTPropertyArray PropertyIndex() override;

  // A "msgid:" line: the message in the link's folder, else (SearchFolders)
  // in OtherFolders.
  void OpenMsgIdLink(const std::u16string &Line);
  // Looks for the message in each folder of the lines (full searchable paths
  // from the root account) and opens the first one found when it meets the
  // conditions; true when it was found, opened or not.
  bool OpenMessageInFolders(const std::string &MsgID, const std::u16string &Folders, std::int32_t UID);
  // Whether a message of these base flags and colour group passes the conditions.
  bool MeetsConditions(std::uint32_t Flags, std::uint32_t ColourGroup);

  // The setup dialog of organizer/ui; unset: Edit answers false.
  static std::function<bool(TObject *Owner, TOpenLinkAction &Action)> &EditHook();
  // The colour group of a stored message (its folder and base index); the
  // colour groups' owner fills it, until then no message has a group.
  static std::function<std::uint32_t(TMailFolder *F, std::int32_t Index)> &ColourGroupHook();
};
