#pragma once
// The scheduler action "Automatic reply": when its event fires it answers the
// first stored message linked to the event, in that message's account, with
// its own template, a quick template or the folder's reply template.

#include <functional>
#include <string>

#include "organizer/new_msg_action.h"

class TMailFolder;

namespace rmav {
constexpr std::int32_t AttachOriginal = 15;  // kept for the dialog; the run does not read it
}  // namespace rmav

class TReplyMsgAction : public TTimeAction {
public:
  const char *ClassName() const override { return "TReplyMsgAction"; }
  std::u16string GetNameW() const override;
  int ID() const override { return 10; }
  bool Edit(TObject *AOwner) override;
  void Execute(bool &Stop) override;
  TTPropertyArray PropertyIndex() override;

  // The setup dialog over the action; organizer/ui fills it.
  static std::function<bool(TObject *Owner, TReplyMsgAction &Action)> &EditHook();
};

// The first message of the links (one a line; msgid links only) that a
// folder holds: its folder and base index; false when none is found.
bool FindFirstLinkedMessage(const std::u16string &Links, TMailFolder *&Folder, std::int32_t &Index);
