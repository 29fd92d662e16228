#include "filters/msgactions/export_actions.h"

#include "filters/msgactions/msg_window_hooks.h"
#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/msglist_holders.h"
#include "filters/msgactions/preview_key.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/auto_makers.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgbase/load_filters.h"
#include "model/folder_store.h"
#include "msgformat/xrfc_parser.h"
#include "platform/message_loop.h"
#include "templates/quoting.h"

namespace {

constexpr int kMsgExporting = 3306;
constexpr int kMsgProcessingFolder = 3308;
constexpr int kMsgCannotOpenFolder = 3309;
constexpr int kMsgCannotLoadMessage = 4753;

void ReleaseAll(std::vector<TMailMessage *> &L) {
  for (TMailMessage *M : L)
    if (M) M->DecUse();
  L.clear();
}

// Opens the source window on the main thread for the composed file: a window
// made on the small tasks' own thread would belong to a thread without an
// event loop, so that its commands, timers and repaints never ran.
class TOpenSrcViewer : public TSmallTask {
public:
  TOpenSrcViewer(std::u16string AFileName, TMailFolder *AFolder) : fFileName(std::move(AFileName)), fFolder(AFolder) {}
  const char *ClassName() const override { return "TOpenSrcViewer"; }
  bool NeedsGUIThread() const override { return true; }
  void MainAction() override { MsgViewerHooks().ShowSource(fFileName, fFolder); }
  std::u16string fFileName;
  TMailFolder *fFolder;
};

}  // namespace

// ---- export

TStdMsgExportAction::~TStdMsgExportAction() { ReleaseAll(fMessages); }

bool TStdMsgExportAction::RebindFolders(const TFolderRebind &Rebind) {
  if (!RebindFolder(fFolder, Rebind)) return false;
  for (TMailMessage *M : fMessages)
    if (M) M->Folder = fFolder;
  return true;
}

bool TStdMsgExportAction::AddMsg(TMailMessage *M) {
  if (!M || (fFolder && M->Folder != fFolder)) return false;
  fFolder = M->Folder;
  fMessages.push_back(M->_Copy(true));
  return true;
}

bool TStdMsgExportAction::RequestStream(TMailMessage *M, std::unique_ptr<TStream> &Stream) {
  if (!fUpdater) return false;
  fUpdater->TaskRequestStream(this, M, Stream);
  return !fStopped;
}

void TStdMsgExportAction::PassStream(TMailMessage *M, std::unique_ptr<TStream> &Stream) {
  if (fUpdater) fUpdater->TaskGotStream(this, M, Stream);
}

bool TStdMsgExportAction::AcceptsMessage(TMailMessage *M) { return M && M->IsLocal(); }

bool TStdMsgExportAction::DeliversContent(TMsgContent *) { return fUpdater != nullptr; }

bool TStdMsgExportAction::DeliverContent(TMailMessage *M) {
  if (!fUpdater) return false;
  TMsgContentLoader Loader;
  std::unique_ptr<TMsgContent> C = Loader.LoadFromFolderByIndex(fFolder, M->BaseIdx);
  if (!C) {
    fUpdater->PostError(this, -5, FormatW(GetLngString(kMsgCannotLoadMessage), {fFolder->FullDisplayName()}));
    return true;
  }
  if (DeliversContent(C.get())) {
    std::unique_ptr<TStream> Unused;
    fUpdater->TaskRequestStream(this, C.get(), Unused);
  }
  return true;
}

void TStdMsgExportAction::MainAction() {
  if (fMessages.empty() || !fFolder) return;
  UpdateStr(exportv::ProgressCaption, GetLngString(kMsgExporting));
  UpdateStr(exportv::ProgressText, FormatW(GetLngString(kMsgProcessingFolder), {fFolder->FullDisplayName()}));
  TFolderSession B(fFolder, TSessionKind::Read);
  if (!B) {
    CommonError = true;
    if (fUpdater)
      fUpdater->PostError(this, -1, FormatW(GetLngString(kMsgCannotOpenFolder), {fFolder->FullDisplayName()}));
    return;
  }
  for (TMailMessage *M : fMessages) {
    if (fStopped || CheckCancelled()) break;
    if (!AcceptsMessage(M)) continue;
    bool Counted = true;
    if (!GetBool(exportv::DeliverContent)) {
      std::unique_ptr<TStream> S;
      if (RequestStream(M, S)) {
        if (GetBool(exportv::DeliverContent)) {
          Counted = DeliverContent(M);
        } else if (S) {
          TRFCMsgComposeOptions O = mcoSaveBCC | mcoIgnoreErrors;
          if (ForSourceView()) O |= mcoIgnoreLists;
          std::uint32_t Flags = 0;
          if (!B->ComposeMessageToStream(M->BaseIdx, fFolder->User, nullptr, std::string(), O, Flags, *S,
                                        !fTxtOnlyAllowed))
            SingleError = true;
          PassStream(M, S);
        }
      }
    } else {
      Counted = DeliverContent(M);
    }
    if (Counted) UpdateInt(exportv::Progress, 1);
  }
}

// ---- source view

bool TStdMsgViewSourceAction::RequestStream(TMailMessage *, std::unique_ptr<TStream> &Stream) {
  fCurFile = MakeTempFileName();
  if (fCurFile.empty()) return false;
  std::unique_ptr<TStream> F =
      std::make_unique<TBufStream>(fCurFile, foRead | foWrite | foAlways | foShareAllowRead, emAfterCreation, 8192);
  if (static_cast<TDosStream *>(F.get())->Status() != 0) return false;
  Stream = XRFCServices().WrapStoreStream ? XRFCServices().WrapStoreStream(std::move(F)) : std::move(F);
  return true;
}

void TStdMsgViewSourceAction::PassStream(TMailMessage *, std::unique_ptr<TStream> &Stream) {
  Stream.reset();
  AutoMakerServices().AddSmallTaskToMainForm(std::make_unique<TOpenSrcViewer>(fCurFile, fFolder));
}

// ---- preview texts

std::u16string MakePreviewText(const std::u16string &Text) {
  const std::u16string T = Text.substr(0, 1024);
  std::vector<std::u16string> Lines;
  std::u16string Cur;
  for (std::size_t i = 0; i < T.size(); ++i) {
    const char16_t c = T[i];
    if (c == u'\r' || c == u'\n') {
      Lines.push_back(Cur);
      Cur.clear();
      if (c == u'\r' && i + 1 < T.size() && T[i + 1] == u'\n') ++i;
    } else {
      Cur += c;
    }
  }
  Lines.push_back(Cur);

  std::u16string Remembered;
  bool HaveRemembered = false;
  std::size_t First = 0;
  while (First < Lines.size()) {
    const std::u16string L = TrimW(Lines[First]);
    if (L.empty()) {
      ++First;
      continue;
    }
    if (!HaveRemembered && L.size() <= 20) {
      Remembered = L;
      HaveRemembered = true;
      ++First;
      continue;
    }
    break;
  }
  std::vector<std::u16string> Body;
  for (std::size_t i = Lines.size(); i > First; --i) {
    const std::u16string L = TrimW(Lines[i - 1]);
    if (L.empty() || !GetQuotePrefix(L).empty()) continue;
    Body.insert(Body.begin(), L);
  }
  if (Body.empty()) return Remembered;
  std::u16string R;
  for (std::size_t i = 0; i < Body.size(); ++i) {
    if (i) R += u"\r\n";
    R += Body[i];
  }
  return R;
}

TStdMsgGetAnnounceAction::~TStdMsgGetAnnounceAction() { ReleaseAll(L); }

bool TStdMsgGetAnnounceAction::AddMsg(TMailMessage *M) {
  if (!M || (F && M->Folder != F)) return false;
  F = M->Folder;
  L.push_back(M->_Copy(true));
  return true;
}

bool TStdMsgGetAnnounceAction::AddFolderIdx(TMailFolder *AF, std::int32_t Idx, std::int32_t AUID,
                                            std::int32_t AServerUID) {
  if (!AF || (F && AF != F)) return false;
  F = AF;
  auto *M = new TMailMessage();
  M->IncUse();
  M->Folder = AF;
  M->BaseIdx = Idx;
  M->SetServerDwordUID(false, static_cast<std::uint32_t>(AServerUID));
  if (AUID > 0) M->SetBaseUID(static_cast<std::uint32_t>(AUID));
  L.push_back(M);
  return false;
}

void TStdMsgGetAnnounceAction::MainAction() {
  if (!F) return;
  TFolderSession B(F, TSessionKind::Read);
  if (!B) return;
  TMsgContentLoader Loader;
  std::unique_ptr<TMsgAnnounceChanger> Changer;
  std::uint64_t Made = 0;
  auto Broadcast = [&] {
    if (!Changer) return;
    if (auto H = GetMsgListHolders()) H->BroadcastChange(std::move(Changer));
    Changer.reset();
  };
  std::vector<TMailMessage *> Work;
  Work.swap(L);
  bool Stopped = false;
  for (std::size_t i = 0; i < Work.size(); ++i) {
    TMailMessage *M = Work[i];
    if (!Stopped) {
      std::unique_ptr<TMsgContent> C = Loader.LoadFromFolderByIndex(F, M->BaseIdx);
      std::u16string Text;
      if (C) {
        Text = MakePreviewText(C->TextW());
        M->SetAnnounce(Text);
        if (!Changer) {
          Changer = std::make_unique<TMsgAnnounceChanger>();
          Made = GetTickCount64();
        }
        Changer->AddMsg(M, Text, PreviewKey(M));
        if (GetTickCount64() - Made > 100) Broadcast();
      }
      if (fUpdater) {
        if (auto H = GetMsgListHolders()) H->AddPreviewText(Text, static_cast<std::uint64_t>(PreviewKey(M)));
        if (fUpdater->CheckStop()) {
          Changer.reset();  // not yet told: dropped
          Stopped = true;
        }
      }
    }
    M->DecUse();
  }
  B.End();
  if (!Stopped) Broadcast();
}

// ---- ticker scan

namespace {

class TTickerScanner : public TMBaseDefLoadFilter {
public:
  explicit TTickerScanner(TTickerScanList *AList) : fList(AList) {}
  bool IsHeaderOK(TMailFolder *, std::int32_t, const TUNewBaseIdxRecord &Rec) override {
    return (Rec.Flags & (mmflag::Deleted | mmflag::Read)) == 0;
  }
  bool IsMessageOK(TMailMessage *M, TFolderBase *, bool &) override {
    if (!M || !M->Unread()) return false;
    if (fList->Keep) {
      // The walk lets the loaded record go once this answers false.
      if (TMailMessage *K = fList->Keep(M)) fList->Records.push_back(K);
      return false;
    }
    M->IncUse();
    fList->Records.push_back(M);
    return true;
  }
  TTickerScanList *fList;
};

}  // namespace

void TStdMsgFolderScanTickerAction::MainAction() {
  auto *F = static_cast<TMailFolder *>(GetPtr(exportv::Folder));
  auto *List = static_cast<TTickerScanList *>(GetPtr(exportv::TickerList));
  if (!F || !List || !F->NeedsBase()) return;
  TFolderSession B(F, TSessionKind::Read);
  if (!B) {
    CommonError = true;
    return;
  }
  auto *Scanner = new TTickerScanner(List);
  Scanner->IncUse();
  B->GetFilteredMsgHeaders(Scanner);
  Scanner->DecUse();
}

void RegisterExportMsgActions() {
  RegisterMsgAction(u"export", fcidStandard,
                    [](const std::u16string &K) { return std::make_unique<TStdMsgExportAction>(K); });
  RegisterMsgAction(u"viewSource", fcidStandard,
                    [](const std::u16string &K) { return std::make_unique<TStdMsgViewSourceAction>(K); });
  RegisterMsgAction(u"scanTicker", fcidStandard,
                    [](const std::u16string &K) { return std::make_unique<TStdMsgFolderScanTickerAction>(K); });
  RegisterMsgAction(u"load.announce", fcidStandard,
                    [](const std::u16string &K) { return std::make_unique<TStdMsgGetAnnounceAction>(K); });
}
