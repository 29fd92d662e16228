#pragma once
// Dragging messages out of a message list and dropping them on a window of
// this process. The drag source writes each selected message, as the base
// composes it, into a ".eml" file of a folder made for the drag inside the
// private temporary folder, and hands a clean-up task to the delayed runner
// that deletes the files and the folder 300 seconds later (or at exit). The
// dropper accepts a drag whose data names a message list of this process and
// hands over that list's selection.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/small_tasks.h"
#include "widgets/drag_drop.h"

class TMailMessage;

// What a message list offers as the data component of its drags: the
// selected messages, group rows giving their members; the list keeps them
// (no use is added).
class IMsgListSelectionSource {
public:
  virtual ~IMsgListSelectionSource() = default;
  virtual std::vector<TMailMessage *> GetSelectedMessages() = 0;
};

// Deletes the files of one drag, last to first, then their folder; it also
// runs when the program ends before it is due.
class TMsgDropCleanupTask : public TSmallTask {
public:
  const char *ClassName() const override { return "TMsgDropCleanupTask"; }
  void MainAction() override;
  bool ExecOnExit() override { return true; }
  std::string Dir;  // the drag's own folder, empty when none was made
  std::vector<std::string> Files;
};

// The message list's drag source: copy, move and link; the data component
// (an IMsgListSelectionSource) is set by the list before each drag.
class TXTMsgListDropSource : public TDropFileSource {
public:
  using TClock = std::function<std::int64_t()>;
  // Clock: milliseconds of the delayed runner's clock (the tick count when empty).
  explicit TXTMsgListDropSource(TClock AClock = {});
  // How long the written files stay, in milliseconds.
  static constexpr std::int64_t kKeepFilesMs = 300000;

protected:
  void FillFiles() override;

private:
  TClock fClock;
};

// The file name of a dragged message: its subject without reply prefixes, as
// one safe name, then ".eml"; "(1)", "(2)" ... before ".eml" while the name
// (ignoring case) is in Used, to which the answer is added.
std::u16string MsgDragFileName(TMailMessage *M, std::vector<std::u16string> &Used);

// Accepts messages dragged from a message list of this process; Messages
// holds the last drop's messages (not referenced).
class TXTMsgListDropper : public TDropTargetProcessor {
public:
  using TDropTargetProcessor::TDropTargetProcessor;
  bool HasValidFormats() override;
  bool CanPaste() override { return false; }
  bool Dropped() override;
  bool Paste() override { return false; }
  const std::vector<TMailMessage *> &Messages() const { return fMsgs; }

private:
  IMsgListSelectionSource *Source();
  std::vector<TMailMessage *> fMsgs;
};
