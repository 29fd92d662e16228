#pragma once
// Actions that read stored messages for others: "export" composes each
// message into a stream its observer hands out (or hands it the loaded
// content), "viewSource" exports into a temporary file shown in the source
// window, "load.announce" computes the lists' preview texts and
// "scanTicker" collects a folder's unread messages for the new-mail ticker.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filters/msgactions/message_actions.h"

class TMailMessage;
class TMsgContent;

// Values of these actions.
namespace exportv {
constexpr std::int32_t Folder = 403;
constexpr std::int32_t ProgressText = 414;
constexpr std::int32_t Progress = 419;
constexpr std::int32_t ProgressCaption = 424;
constexpr std::int32_t DeliverContent = 429;
constexpr std::int32_t TickerList = 435;  // TTickerScanList
}  // namespace exportv

// What "scanTicker" fills: a record of each unread message, one use each.
// With Keep set, the record added is what Keep makes of the loaded one (with
// its own use), and the loaded record is let go at once, so that a large
// folder's loaded records are never all held beside their kept forms.
struct TTickerScanList {
  std::vector<TMailMessage *> Records;
  std::function<TMailMessage *(TMailMessage *)> Keep;
};

class TStdMsgExportAction : public TUpdaterMsgAction {
public:
  using TUpdaterMsgAction::TUpdaterMsgAction;
  ~TStdMsgExportAction() override;
  const char *ClassName() const override { return "TStdMsgExportAction"; }
  // Messages of the first message's folder only (a copy of each record).
  bool AddMsg(TMailMessage *M) override;
  int MessageCount() override { return static_cast<int>(fMessages.size()); }
  std::vector<TMailFolder *> KeptFolders() override { return {fFolder}; }
  bool RebindFolders(const TFolderRebind &Rebind) override;
  bool Terminate() override {
    fStopped = true;
    return true;
  }
  void MainAction() override;

  // The updater's stream for M; false without an updater or when stopped meanwhile.
  virtual bool RequestStream(TMailMessage *M, std::unique_ptr<TStream> &Stream);
  virtual void PassStream(TMailMessage *M, std::unique_ptr<TStream> &Stream);
  virtual bool AcceptsMessage(TMailMessage *M);
  virtual bool DeliversContent(TMsgContent *C);
  virtual bool ForSourceView() { return false; }

  TMailFolder *fFolder = nullptr;
  std::vector<TMailMessage *> fMessages;
  bool fStopped = false;
  bool fTxtOnlyAllowed = false;

private:
  // Hands the loaded content to the updater; false when there is no updater.
  bool DeliverContent(TMailMessage *M);
};

// Composes the message into a temporary file and shows it in the source window.
class TStdMsgViewSourceAction : public TStdMsgExportAction {
public:
  using TStdMsgExportAction::TStdMsgExportAction;
  const char *ClassName() const override { return "TStdMsgViewSourceAction"; }
  bool RequestStream(TMailMessage *M, std::unique_ptr<TStream> &Stream) override;
  void PassStream(TMailMessage *M, std::unique_ptr<TStream> &Stream) override;
  bool ForSourceView() override { return true; }
  std::u16string fCurFile;
};

// The preview text of a message text: a short greeting before the own text is
// dropped, quoted lines and empty lines go, the greeting stays when nothing else does.
std::u16string MakePreviewText(const std::u16string &Text);

class TStdMsgGetAnnounceAction : public TUpdaterMsgAction {
public:
  using TUpdaterMsgAction::TUpdaterMsgAction;
  ~TStdMsgGetAnnounceAction() override;
  const char *ClassName() const override { return "TStdMsgGetAnnounceAction"; }
  bool AddMsg(TMailMessage *M) override;
  // Takes the message by its place but answers false all the same.
  bool AddFolderIdx(TMailFolder *F, std::int32_t Idx, std::int32_t AUID, std::int32_t AServerUID) override;
  int MessageCount() override { return static_cast<int>(L.size()); }
  void MainAction() override;
  TMailFolder *F = nullptr;
  std::vector<TMailMessage *> L;
};

class TStdMsgFolderScanTickerAction : public TUpdaterMsgAction {
public:
  using TUpdaterMsgAction::TUpdaterMsgAction;
  const char *ClassName() const override { return "TStdMsgFolderScanTickerAction"; }
  void MainAction() override;
};

// Registers "export", "viewSource", "load.announce" and "scanTicker" for local folders.
void RegisterExportMsgActions();
