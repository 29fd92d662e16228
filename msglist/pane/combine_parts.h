#pragma once
// Combining the parts of a split message (message/partial) into one: the
// parts listed in the pane that carry one Content-ID are handed, by base
// index and base UID, to the "combine" folder action of their folder, which
// a folder task thread runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TFldTaskExecThread;
class TMailFolder;
class TMailMessage;
class TMsgListPane;
class TURLContainer;
class TUser;

// Values of the "combine" action's parameters.
namespace cmbv {
constexpr std::int32_t ContentID = 1560, TotalParts = 1561, SourceFolder = 1564, PartsFound = 1565,
                       DeleteParts = 1566, PartIndexBase = 15620000, PartUIDBase = 15630000;
}

// Collects copies of the listed partial messages whose Content-ID is ID.
class TCIDCollectList {
public:
  explicit TCIDCollectList(std::string AID) : ID(std::move(AID)) {}
  ~TCIDCollectList();
  TCIDCollectList(const TCIDCollectList &) = delete;
  TCIDCollectList &operator=(const TCIDCollectList &) = delete;
  void CheckMsg(TMailMessage *M);
  std::string ID;
  std::vector<TMailMessage *> Items;  // one use of each held
};

// The Content-ID of a partial message (its content type's "id" parameter); empty for another message.
std::string PartialContentID(TMailMessage *M);

struct TCombineHooks {
  // The folder selector with its check box ("Delete messages upon
  // completion", ticked on entry); nullptr when cancelled. The default uses
  // the pane's folder selector and leaves the box ticked.
  std::function<TMailFolder *(TMsgListPane &P, TUser *U, TMailFolder *Preselected, const std::u16string &CheckCaption,
                              bool &Checked)>
      SelectFolder;
  // Runs the thread (the default starts it and keeps it until it ends).
  std::function<void(std::unique_ptr<TFldTaskExecThread> T)> Execute;
};
TCombineHooks &CombineHooks();

// A nil A: the selected message's Content-ID in the current folder.
void CombineMessage(TMsgListPane &P, TURLContainer *A);
