/*
 * Prints messages one at a time through a layout viewer, to the printer or into a preview window.
 * The entry points build a job and hand it to the queue object; a job whose message is not loaded
 * yet is read on a background thread, another at once in the caller. Both then arrive as window
 * messages, and WndProc queues them and starts PrintNext. Each finished job posts a done message
 * that starts the next, and an empty queue posts WM_CLOSE, which frees the printer only when no
 * job is waiting, being read or on its way. A preview of loaded content skips the queue through
 * ShowPreview.
 */
#include "viewer/print/msg_printer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/attachment_storage.h"
#include "model/content_loader.h"
#include "model/folder_settings.h"
#include "msgformat/header_names.h"
#include "platform/utf.h"
#include "render/view/plain_text_html.h"
#include "templates/account_template.h"
#include "viewer/print/print_settings.h"

namespace viewer {

namespace {

// The host is borrowed and not deleted here. The printer is owned: GetMsgPrinter makes it,
// FreeMsgPrinter deletes it, and its destructor clears the pointer.
TPrintHost *gHost = nullptr;
TMsgPrinter *gPrinter = nullptr;

void LogFailure(const char16_t *Place, const std::exception *E) { WriteExLog(u"Msg2Prn", Place, E); }

// The text of the box shown when a job finds no printer.
constexpr int kNoPrinterText = 6497;

// Whether the host's printer can take a job; a printer that cannot tell
// (none installed, no print server) counts as not ready.
bool PrinterReady(TPrintHost &H) {
  try {
    render::TPrinterInfo *P = H.Printer();
    return P && P->PrnReady();
  } catch (const std::exception &E) {
    LogFailure(u"7", &E);
    return false;
  }
}

// Reads a job; false (the job to be freed) when no document was made.
bool ReadJob(TPrintMsgData &Job) {
  try {
    return Job.ReadData();
  } catch (const std::exception &E) {
    LogFailure(u"4", &E);
    return false;
  }
}

// Posts a ready job to the queue window, counted underway (Posting) before;
// a job that cannot be posted is freed.
void PostReady(HWND Wnd, std::unique_ptr<TPrintMsgData> Job, TMsgPrnReadThread &RT) {
  // The message carries the job. If posting fails, Arrived() takes back the count made beforehand;
  // otherwise HasJobs() would stay true and the queue window could not close.
  if (!PostMessage(Wnd, kMsgPrintQueue, kPrintJobReady, 0, std::move(Job))) RT.Arrived();
}

TCanvasFont NumberFont(TMsgPrintControl &C) {
  TCanvasFont F;
  F.Name = NumFont(C);
  F.Size = NumSize(C);
  // Just these three style bits are passed on; any other stored bit is dropped.
  F.Style = NumStyle(C) & (cfsBold | cfsItalic | cfsUnderline);
  F.Color = NumColor(C);
  return F;
}

}  // namespace

std::function<TPrintHost *()> &HostFactory() {
  static std::function<TPrintHost *()> F;
  return F;
}

void SetPrintHost(TPrintHost *Host) { gHost = Host; }
TPrintHost *PrintHost() {
  // The factory runs on first need, and again on later calls as long as it returns null. A host
  // set directly keeps it from running.
  if (!gHost && HostFactory()) gHost = HostFactory()();
  return gHost;
}
void SetPrintHostFactory(std::function<TPrintHost *()> Factory) { HostFactory() = std::move(Factory); }

TPrintCachedImage &PrintCachedImage() {
  static TPrintCachedImage Hook;
  return Hook;
}

// Good for one notice: PrintNext posts to this window after the next manual job's dialog step,
// then sets it back to 0.
HWND &PrintDlgNotifyWnd() {
  static HWND Wnd = 0;
  return Wnd;
}

// ---- The reading thread.

TMsgPrnReadThread::~TMsgPrnReadThread() {
  {
    // The flag is set under the lock so that the thread cannot test it and then miss the wake-up.
    // A job already being read is finished before join returns; those still in the list are freed
    // unread.
    std::lock_guard<std::mutex> L(CS);
    Terminated = true;
  }
  Wake.notify_all();
  if (Thread.joinable()) Thread.join();
}

void TMsgPrnReadThread::Add(std::unique_ptr<TPrintMsgData> Job) {
  {
    std::lock_guard<std::mutex> L(CS);
    ML.push_back(std::move(Job));
  }
  Wake.notify_all();
}

// Calling it again while the thread exists does nothing.
void TMsgPrnReadThread::Start() {
  if (!Thread.joinable()) Thread = std::thread([this] { Execute(); });
}

bool TMsgPrnReadThread::HasJobs() {
  std::lock_guard<std::mutex> L(CS);
  // A job is in one of three places, and moves between them under the lock. One job shows as 1/0/0
  // in the list, 0/1/0 while read, 0/0/1 once posted and 0/0/0 after arrival, so it is never
  // briefly uncounted.
  return !ML.empty() || Reading > 0 || Underway > 0;
}

void TMsgPrnReadThread::Posting() {
  std::lock_guard<std::mutex> L(CS);
  ++Underway;
}

void TMsgPrnReadThread::Arrived() {
  std::lock_guard<std::mutex> L(CS);
  // The guard keeps the count from going negative when a ready message comes that nobody counted.
  if (Underway > 0) --Underway;
}

void TMsgPrnReadThread::Execute() {
  for (;;) {
    // Local to the round, so a job whose read failed is freed when the round ends.
    std::unique_ptr<TPrintMsgData> Job;
    {
      std::unique_lock<std::mutex> L(CS);
      // An idle thread looks at its list at least every 50 ms.
      Wake.wait_for(L, std::chrono::milliseconds(50), [this] { return Terminated || !ML.empty(); });
      if (Terminated) return;
      if (ML.empty()) continue;
      Job = std::move(ML.front());
      ML.pop_front();
      ++Reading;
    }
    // A read job counts as underway from the moment it stops counting as
    // being read, and the thread counts no more once it is posted: a close
    // the window handles after the job arrived finds the thread idle (a
    // refused close is posted again only when the queue runs empty once more).
    const bool Read = ReadJob(*Job);
    {
      std::lock_guard<std::mutex> L(CS);
      --Reading;
      if (Read) ++Underway;
    }
    if (Read) PostReady(WH, std::move(Job), *this);
  }
}

// ---- The queue window.

TMsgPrinter::TMsgPrinter() {
  // The handler captures this object, so the target must not outlive it; the destructor removes
  // it.
  fHandle = AllocateMessageTarget([this](TWindowMessage &M) { return WndProc(M); });
}

TMsgPrinter::~TMsgPrinter() {
  // The thread goes first, because it posts to fHandle and must have stopped before the target is
  // removed. fViewer may point into fHTML and is cleared before it.
  RT.reset();
  fViewer = nullptr;
  fHTML.reset();
  fQueue.clear();
  CurD.reset();
  DeallocateMessageTarget(fHandle);
  if (gPrinter == this) gPrinter = nullptr;
}

TMsgPrinter &GetMsgPrinter() {
  // The printer deletes itself when it runs idle, so a caller should fetch it anew each time and
  // not keep the reference.
  if (!gPrinter) gPrinter = new TMsgPrinter();
  return *gPrinter;
}

TMsgPrinter *MsgPrinter() { return gPrinter; }

void FreeMsgPrinter() { delete gPrinter; }

render::TPrintViewer *TMsgPrinter::PreviewViewer() const {
  return fPreviewJob && PrintHost() ? PrintHost()->CurrentPreviewViewer() : nullptr;
}

// CurD has to be asked too: while a job prints, its document is there and not in the queue.
bool TMsgPrinter::CanClose() { return fQueue.empty() && !CurD && (!RT || !RT->HasJobs()); }

// Loaded or not, a job comes to the queue by the same message, so WndProc is the one place that
// adds to it. A job that cannot be read is dropped here, and an exception ends in the log, not in
// the caller.
void TMsgPrinter::Add(std::unique_ptr<TPrintMsgData> Job) {
  if (!Job) return;
  try {
    std::lock_guard<std::mutex> L(CS);
    const bool Made = !RT;
    if (Made) RT = std::make_unique<TMsgPrnReadThread>(fHandle);
    if (!Job->M)
      RT->Add(std::move(Job));
    else if (ReadJob(*Job)) {
      // Counted before posting, so that Arrived() cannot run ahead of its count.
      RT->Posting();
      PostReady(fHandle, std::move(Job), *RT);
    }
    // Started last, so the first job is already in the list when the thread first looks.
    if (Made) RT->Start();
  } catch (const std::exception &E) {
    LogFailure(u"5", &E);
  }
}

LRESULT TMsgPrinter::WndProc(TWindowMessage &M) {
  if (M.Msg == kMsgPrintQueue) {
    if (M.WParam == kPrintJobReady) {
      // Comes before the early returns: each ready message lowers the count, even when its object
      // turns out not to be a job.
      if (RT) RT->Arrived();
      // For a moment both pointers hold the same job; release() below ends the message's claim. If
      // the cast gives null, the message keeps its object and frees it as usual.
      std::unique_ptr<TPrintMsgData> Job(dynamic_cast<TPrintMsgData *>(M.Object.get()));
      if (!Job) return 0;
      M.Object.release();
      // A job of a group whose print dialog was cancelled while it was read goes with its group.
      if (Job->PrnGroup != 0 && fCancelledGroups.count(Job->PrnGroup)) {
        // The last awaited job: the window closes as after a printed one.
        if (fQueue.empty()) PrintNext();
        return 0;
      }
      fQueue.push_back(std::move(Job));
      // A size of 1 means nothing was printing. During a job its emptied slot stays at the front,
      // so a newcomer makes the size 2 and waits for the done message.
      if (fQueue.size() == 1) PrintNext();
    } else if (M.WParam == kPrintJobDone) {
      // Removes the empty slot of the finished job. The null test keeps a job that still waits
      // from being thrown away.
      if (!fQueue.empty() && !fQueue.front()) fQueue.pop_front();
      PrintNext();
    }
    return 0;
  }
  if (M.Msg == WM_CLOSE) {
    // A close that comes while a job waits (one arrived after the close was
    // posted) is refused; the queue posts it again when it runs empty.
    if (CanClose()) FreeMsgPrinter();
    // The printer may be deleted by now, so nothing after the close may touch a member.
    return 0;
  }
  return 0;
}

void TMsgPrinter::DropGroup(std::int32_t Group) {
  // Goes backwards so that erasing does not shift slots not yet looked at. The empty slot of a job
  // in work is skipped, as the done message has to find it.
  for (std::size_t i = fQueue.size(); i-- > 0;) {
    TPrintMsgData *J = fQueue[i].get();
    if (J && ((J->Options & PrintOption(pimCancelled)) || J->PrnGroup == Group))
      fQueue.erase(fQueue.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Makes fViewer ready for one load. A preview viewer belongs to the host and leaves fHTML empty; a
// print viewer is owned by fHTML, with fViewer only pointing at it. It reads fVS, so the job's
// view settings must be filled in first, and it must run before the load.
void TMsgPrinter::SetupViewer(TPrintMsgData &Job, bool Preview) {
  fViewer = nullptr;
  fHTML.reset();
  TPrintHost *H = PrintHost();
  if (Preview) {
    fViewer = H->PreviewViewer(*this, Job);
  } else {
    fHTML = std::make_unique<render::TPrintViewer>(H->LayoutWindow(), H->Printer());
    fViewer = fHTML.get();
  }
  render::TPrintViewer &V = *fViewer;
  TMsgPrintControl &C = Job.PrintControl();
  {
    // Each load makes the viewer's engine anew from its print setup.
    const std::uint32_t N = NumColor(C);
    render::TPrnSetup &S = V.FPrnSetup;
    // Text colours are switched off only when all four colours agree; a single differing one
    // switches them on.
    S.UseColorText = !(N == DefColor(C) && N == QColor(C) && N == HColor(C));
    S.UseColorBkg = false;
    S.UseGraphicBkg = true;
    S.UseBorderColor = true;
    S.BorderWidth = -1;
    S.TableBorderWidth = -1;
    S.ColorImg = true;
  }
  // The viewer calls back into this object, so it must not ask for images after the printer is
  // gone. release() passes the stream out; a null tells that there is no image.
  V.FOnImageRequest = [this](TObject *Sender, const std::u16string &Src, TStream *&Stream, std::u16string &,
                             void *&, int, int) { Stream = PrintImageRequest(Sender, Src).release(); };
  V.FViewImages = true;
  V.InstantLoad = true;
  // The stored margins are scaled by 2.54, the centimetres in an inch: 0.5 becomes 1.27. They are
  // set before CalckWidthForPrn() so that it finds them in place.
  V.PrintML = MLeft(C) * 2.54;
  V.PrintMR = MRight(C) * 2.54;
  V.PrintMT = MTop(C) * 2.54;
  V.PrintMB = MBottom(C) * 2.54;
  V.CalckWidthForPrn();
  // Text, preformatted text and links in the viewer fonts of the job.
  const TFontDesc &Text = fVS.Fonts[0];
  if (!Text.Name.empty()) V.Font.Name = Text.Name;
  // Points to pixels at 96 per inch, in whole numbers: 12 gives 16, and 10 gives 13 with the rest
  // cut off. An empty name or a size of 0 leaves the viewer's own value.
  if (Text.Size > 0) V.Font.Height = Text.Size * 96 / 72;
  V.Font.Color = static_cast<std::int32_t>(Text.Color);
  if (!fVS.Fonts[6].Name.empty()) V.PreFont = fVS.Fonts[6].Name;
  V.LColor = static_cast<std::int32_t>(fVS.Fonts[4].Color);
  V.SetUserCharsetStr(Job.fCharsetStr);
}

// For a printed job this follows the load, since NumPrinterPages() needs the document. A preview
// does not use NPages: its total comes from the host when a number is painted.
void TMsgPrinter::SetPageNumbers(TPrintMsgData &Job) {
  TMsgPrintControl &C = Job.PrintControl();
  if (!Numbers(C)) return;
  HFnt = NumberFont(C);
  auto Event = [this](TObject *Sender, TCanvas *Canvas, int Page, int L, int T, int R, int B, bool &Stop) {
    PaintPageNumber(Sender, Canvas, Page, L, T, R, B, Stop);
  };
  if (NumOnTop(C))
    fViewer->OnPrintbefore = Event;
  else
    fViewer->OnPrintAfter = Event;
  NPages = fViewer->NumPrinterPages();
}

// Goes round again only when jobs are dropped unprinted. A job that was printed or previewed ends
// the call, and the next one waits for the done message.
void TMsgPrinter::PrintNext() {
  for (;;) {
    if (fQueue.empty()) {
      PostMessage(fHandle, WM_CLOSE, 0, 0);
      return;
    }
    // An empty front slot marks a job in work, so a call that comes in meanwhile leaves it alone.
    if (!fQueue.front()) return;
    TPrintHost *H = PrintHost();
    if (!H) {
      // Nothing can print: the jobs are dropped.
      fQueue.clear();
      continue;
    }
    // The job moves out but its slot stays, which marks the queue as busy until the done message.
    CurD = std::move(fQueue.front());
    fQueue.front().reset();
    TPrintMsgData &J = *CurD;
    const bool Preview = J.Options & PrintOption(pimPreview);
    const bool Manual = J.Options & PrintOption(pimManual);
    if (!Preview && !PrinterReady(*H)) {
      // Without a printer the user is told once for the job's group, which goes.
      const std::int32_t Group = J.PrnGroup;
      CurD.reset();
      fQueue.pop_front();
      DropGroup(Group);
      // Remembers the group for its jobs still being read, which WndProc then drops as they
      // arrive. Group 0 is not remembered, so later jobs without a group still print.
      if (Group != 0) fCancelledGroups.insert(Group);
      ErrorBox(GetLngString(kNoPrinterText));
      continue;
    }
    fVS = J.FillViewSettings();
    SetupViewer(J, Preview);
    std::unique_ptr<TMemoryStream> Kept;
    // The preview shows the kept copy; a queued preview job keeps one too.
    if (Manual || Preview) Kept = std::make_unique<TMemoryStream>(J.fText->DataString());
    J.fText->SetPosition(0);
    // The viewer takes the stream itself. The job gets an empty one so that fText is not null, and
    // anything that needs the document afterwards has to use Kept.
    fViewer->LoadFromStream(std::move(J.fText));
    J.fText = std::make_unique<TMemoryStream>();
    if (Manual && !Preview) {
      // Remembered to notice a change of printer in the dialog; it stays 0 if the index cannot be
      // read.
      int Index = 0;
      try {
        Index = H->PrinterIndex();
      } catch (const std::exception &E) {
        LogFailure(u"6", &E);
      }
      TPrintDialogData D;
      // At least 1, so the dialog gets a valid range even for a document that lays out to no
      // pages.
      D.MaxPage = D.ToPage = std::max(1, fViewer->NumPrinterPages());
      // A job of one page (the preview's Print button) opens on that page.
      if (J.fStartPage >= 1 && J.fStartPage == J.fLastPage && J.fStartPage <= D.MaxPage)
        D.FromPage = D.ToPage = J.fStartPage;
      D.SelectionAllowed = !J.fSelectionW.empty();
      // With pimNoPrintDlg the dialog is skipped and D goes on as filled above.
      const bool Yes = (J.Options & PrintOption(pimNoPrintDlg)) || H->ExecutePrintDialog(D);
      if (Yes) {
        if (D.Selection) {
          // The selection becomes a document of its own. The charset is set after SetupViewer(),
          // which would put the job's back, and the range is counted anew because the dialog's
          // pages were those of the whole message.
          SetupViewer(J, false);
          fViewer->SetUserCharsetStr("utf-8");
          auto Doc = std::make_unique<TMemoryStream>();
          render::PlainTextToHtmlW(*Doc, J.fSelectionW, fVS, false, false);
          Doc->SetPosition(0);
          fViewer->LoadFromStream(std::move(Doc));
          D.FromPage = 1;
          D.ToPage = fViewer->NumPrinterPages();
        } else if (H->PrinterIndex() != Index) {
          // Another printer was chosen, so the layout is made again for it. The first stream is
          // used up; Kept exists here because the job is manual.
          SetupViewer(J, false);
          fViewer->LoadFromStream(std::make_unique<TMemoryStream>(Kept->DataString()));
        }
      }
      if (HWND &N = PrintDlgNotifyWnd()) {
        PostMessage(N, kMsgPrintDialogClosed, 0, 0);
        N = 0;
      }
      if (!Yes) {
        const std::int32_t Group = J.PrnGroup;
        CurD.reset();
        fQueue.pop_front();
        DropGroup(Group);
        if (Group != 0) fCancelledGroups.insert(Group);
        fViewer = nullptr;
        fHTML.reset();
        continue;
      }
      J.fStartPage = D.FromPage;
      J.fLastPage = D.ToPage;
    }
    if (!Preview) H->SetBusyCursor(true);
    try {
      SetPageNumbers(J);
      if (Preview) {
        // Must be set while the preview runs, as the image and page number callbacks find their
        // job through it.
        fPreviewJob = &J;
        H->ExecutePreview(*this, J, Kept ? std::move(Kept) : std::make_unique<TMemoryStream>());
        // The preview's viewers went with its window.
        fViewer = nullptr;
      } else {
        fViewer->Print(J.fStartPage, J.fLastPage, false);
      }
    } catch (const std::exception &E) {
      LogFailure(u"5", &E);
      // The host may already have destroyed this viewer, and the line that clears the handlers
      // below must not reach it.
      if (Preview) fViewer = nullptr;
    }
    fPreviewJob = nullptr;
    if (fViewer) fViewer->OnPrintbefore = fViewer->OnPrintAfter = nullptr;
    // Posted, not called: the next job starts from a fresh message and not from inside this one. A
    // failed job comes here too, so an error does not stop the queue.
    PostMessage(fHandle, kMsgPrintQueue, kPrintJobDone, 0);
    CurD.reset();
    fViewer = nullptr;
    fHTML.reset();
    if (!Preview) H->SetBusyCursor(false);
    return;
  }
}

void TMsgPrinter::ShowPreview(std::unique_ptr<TPrintMsgData> Job) {
  TPrintHost *H = PrintHost();
  if (!Job || !H) return;
  // A job whose document cannot be made shows an empty preview.
  if (!ReadJob(*Job)) Job->fText = std::make_unique<TMemoryStream>();
  fVS = Job->FillViewSettings();
  render::TPrintViewer *Saved = fViewer;
  // A queued job may be using these viewers, and SetupViewer() would free fHTML. They are set
  // aside and put back before the window opens, so that job still finds its own.
  std::unique_ptr<render::TPrintViewer> SavedOwn = std::move(fHTML);
  SetupViewer(*Job, true);
  SetPageNumbers(*Job);
  fPreviewJob = Job.get();
  auto Copy = std::make_unique<TMemoryStream>(Job->fText->DataString());
  fViewer = Saved;
  fHTML = std::move(SavedOwn);
  H->ExecutePreview(*this, *Job, std::move(Copy));
  fPreviewJob = nullptr;
  // A window made for the preview alone goes with it.
  if (CanClose()) PostMessage(fHandle, WM_CLOSE, 0, 0);
}

// Queues a copy of the previewed job. Page 3 sets the range 3 to 3, which the dialog then opens
// on; 0 leaves the copied range. Replacing the options drops the preview flag, which would
// otherwise open another preview.
void TMsgPrinter::PrintFromPreview(TPrintMsgData &Previewed, int Page) {
  auto J = TPrintMsgData::CreateFromPrintMsgData(Previewed);
  if (Page != 0) J->fStartPage = J->fLastPage = Page;
  J->fVProfileID = Previewed.fVProfileID;
  J->Options = PrintOption(pimManual);
  if (J->fFolder) J->SetCtl(&PrintControl(J->fFolder));
  Add(std::move(J));
}

// The array order is left, top, right, bottom, in the stored unit without the 2.54 scaling. Save
// writes the array to the folder, otherwise the folder's values are read into it; without a folder
// it is left as it was.
void TMsgPrinter::ExchangePreviewMargins(TMailFolder *Folder, double (&Margins)[4], bool Save) {
  if (!Folder) return;
  TMsgPrintControl &C = PrintControl(Folder);
  if (Save) {
    SetMLeft(C, Margins[0]);
    SetMTop(C, Margins[1]);
    SetMRight(C, Margins[2]);
    SetMBottom(C, Margins[3]);
  } else {
    Margins[0] = MLeft(C);
    Margins[1] = MTop(C);
    Margins[2] = MRight(C);
    Margins[3] = MBottom(C);
  }
}

// The sender decides the job: the preview's viewer asks for fPreviewJob, any other for CurD. A
// part of the message comes before the cache hook, and once a part matches, the hook is not asked
// even if the part yields no stream.
std::unique_ptr<TStream> TMsgPrinter::PrintImageRequest(TObject *Sender, const std::u16string &Url) {
  TPrintMsgData *Job = nullptr;
  render::TPrintViewer *V = nullptr;
  if (render::TPrintViewer *P = PreviewViewer(); P && Sender == P) {
    Job = fPreviewJob;
    V = P;
  } else {
    Job = CurD.get();
    V = fHTML.get();
  }
  if (!Job || !V) return nullptr;
  const std::u16string Ref = TrimW(Url);
  if (Job->M)
    if (TAttach *Part = Job->M->FindPart(Ref)) {
      std::unique_ptr<TMemoryStream> S = Part->GetMemStream();
      if (S) S->SetPosition(0);
      return S;
    }
  if (PrintCachedImage()) return PrintCachedImage()(Ref, V->BaseHref());
  return nullptr;
}

// Page 2 of 5 reads "- 2 / 5 -" without a template. A template gets the page under 263 and the
// total under 262, and message fields only when the job has a message.
std::u16string PageNumberText(TPrintMsgData &Job, int Page, int Total) {
  TMsgPrintControl &C = Job.PrintControl();
  if (NumUseTemplate(C)) {
    TAccountTemplate T;
    if (Job.M) {
      T.SetAccountData(Job.M->User, Job.M->Folder);
      T.AssignMsg(Job.M, true);
    }
    T.SetWStr(263, Utf8ToUtf16(std::to_string(Page)));
    T.SetWStr(262, Utf8ToUtf16(std::to_string(Total)));
    return T.Parse(NumTemplate(C));
  }
  return u"- " + Utf8ToUtf16(std::to_string(Page)) + u" / " + Utf8ToUtf16(std::to_string(Total)) + u" -";
}

// Places a strip of height H against the text area, then moves it out to the printable edge if the
// margin leaves room. With OffsetY 100, VertRes 3000 and PhysHeight 3200, Off is 93.75 rounded to
// 94; T 300 and H 40 give 260 to 300, moved to 94 to 134. With T 100 the strip stays at 60 to 100.
TRect PageNumberRect(const TPageNumberDevice &D, bool OnTop, int H, int L, int T, int R, int B) {
  // The product is taken in long long because it could overflow an int at high resolutions. A
  // device without a height gives 0.
  const int Off = D.PhysHeight > 0
                      ? static_cast<int>(std::llround(static_cast<double>(static_cast<long long>(D.OffsetY) * D.VertRes) /
                                                      D.PhysHeight))
                      : 0;
  TRect Rc;
  Rc.Left = L;
  Rc.Right = D.HorzRes - R;
  if (OnTop) {
    Rc.Top = T - H;
    Rc.Bottom = T;
    if (Rc.Top > Off) {
      Rc.Bottom -= Rc.Top - Off;
      Rc.Top = Off;
    }
  } else {
    // The mirror case: with the same device, B 300 and H 40 give 2700 to 2740, moved down by 166
    // to 2866 to 2906. The height stays H.
    Rc.Top = D.VertRes - B;
    Rc.Bottom = D.VertRes - B + H;
    if (Rc.Bottom < D.VertRes - Off) {
      Rc.Top += D.VertRes - Off - Rc.Bottom;
      Rc.Bottom = D.VertRes - Off;
    }
  }
  return Rc;
}

void TMsgPrinter::PaintPageNumber(TObject *Sender, TCanvas *Canvas, int NumPage, int L, int T, int R, int B,
                                  bool &) {
  render::TPrintViewer *P = PreviewViewer();
  // A preview and a queued job can both be alive, so job and total are chosen by who paints.
  const bool ForPreview = P && Sender == P;
  TPrintMsgData *Job = ForPreview ? fPreviewJob : CurD.get();
  if (!Job || !Canvas) return;
  const int Total = ForPreview && PrintHost() ? PrintHost()->PreviewPageCount() : NPages;
  const std::u16string Text = PageNumberText(*Job, NumPage, Total);
  if (Text.empty()) return;
  // The font goes in first, because the height measured below depends on it.
  Canvas->SetFont(HFnt);
  const TPageNumberDevice D = PrintHost() ? PrintHost()->NumberDevice(ForPreview) : TPageNumberDevice();
  const std::int32_t Align = NumAlign(Job->PrintControl());
  // Any alignment other than left or right is centred. dtNoPrefix keeps an ampersand in a template
  // as a plain character.
  const unsigned Flags = (Align == alLeft ? dtLeft : Align == alRight ? dtRight : dtCenter) | dtNoPrefix;
  const int H = Canvas->TextHeight();
  const TRect Rc = PageNumberRect(D, NumOnTop(Job->PrintControl()), H, L, T, R, B);
  Canvas->DrawText(Text, Rc, Flags);
}

// ---- Entry points.

void PrintMsgContent(TMsgContent *Content, TPrintMsgOptions Options, std::int32_t Tab, bool Kludges,
                     const std::u16string &Selection, std::int32_t VProfileID, TNotifyEvent PrnSetup,
                     TPrnPageEdit PageSetup, std::int32_t PrnGroup) {
  TMsgPrinter &Q = GetMsgPrinter();
  if (!Content) return;
  auto J = TPrintMsgData::CreateFromContent(Content, Tab, Kludges);
  if (J->fFolder) J->SetCtl(&PrintControl(J->fFolder));
  J->Options = Options;
  J->fSelectionW = Selection;
  J->fVProfileID = VProfileID;
  J->PrnSetup = std::move(PrnSetup);
  J->PageSetup = std::move(PageSetup);
  J->PrnGroup = PrnGroup;
  if (Options & PrintOption(pimPreview))
    Q.ShowPreview(std::move(J));
  else
    Q.Add(std::move(J));
}

void PrintMsgContentText(TMsgContent *Content, TPrintMsgOptions Options, const std::u16string &Selection,
                         std::int32_t VProfileID, TPrnPageEdit PageSetup) {
  TMsgPrinter &Q = GetMsgPrinter();
  if (!Content) return;
  auto J = TPrintMsgData::CreateFromContent(Content, 0, false);
  J->SetCtl(&GlobalPrintControl());
  // Set after SetCtl(), so that the template lands on the control the job prints with.
  SetTemplateW(J->PrintControl(), u"%text");
  J->fCharsetStr = "UTF-8";
  J->Options = Options;
  J->fSelectionW = Selection;
  J->fVProfileID = VProfileID;
  J->PageSetup = std::move(PageSetup);
  if (Options & PrintOption(pimPreview))
    Q.ShowPreview(std::move(J));
  else
    Q.Add(std::move(J));
}

void PrintPlainText(const std::u16string &Text, TPrintMsgOptions Options, const std::u16string &Selection,
                    std::int32_t VProfileID, TPrnPageEdit PageSetup) {
  if (Text.empty()) return;
  TUser *U = GetPrintAccount();
  auto Content = std::make_unique<TMsgContent>();
  Content->User = U;
  Content->Folder = U ? U->Inbox : nullptr;
  auto A = std::make_unique<TAttachRawStream>(new TMemoryStream(Utf16ToUtf8(Text)), true);
  A->SetBasicsExW(u"", u"text/plain", dteBinary, HeaderNameHash("TEXT"), HeaderNameHash("PLAIN"));
  A->SetAStr(part_item::MainType, "TEXT");
  A->SetAStr(part_item::SubType, "PLAIN");
  // Has to match the UTF-8 conversion of the text above, or letters outside ASCII would print
  // wrongly.
  A->SetAStr(attach_id::CharsetName, "utf-8");
  Content->AddPart(std::move(A));
  // The job holds its own use; this one frees the content when no job took it.
  TMsgContent *M = Content.release();
  M->IncUse();
  PrintMsgContentText(M, Options, Selection, VProfileID, std::move(PageSetup));
  M->DecUse();
}

void PrintMsgFromBase(TMailFolder *Folder, std::int32_t Pos, const std::u16string &FileName,
                      TPrintMsgOptions Options, std::int32_t Tab, bool Kludges, TUser *User,
                      const std::u16string &Template, std::int32_t VProfileID, std::int32_t PrnGroup) {
  TMsgPrinter &Q = GetMsgPrinter();
  auto J = std::make_unique<TPrintMsgData>(Pos, Folder, FileName, Tab, Kludges, User, VProfileID);
  if (Folder) J->SetCtl(&PrintControl(Folder));
  if (!Template.empty()) SetTemplateW(J->PrintControl(), Template);
  J->Options = Options;
  J->PrnGroup = PrnGroup;
  // A preview asked for here does not go to ShowPreview(): it is queued, and PrintNext opens it
  // when its turn comes.
  Q.Add(std::move(J));
}

void PrintMailMessage(TMailFolder *Folder, std::int32_t Pos, TPrintMsgOptions Options, bool Kludges,
                      std::int32_t VProfileID, std::int32_t PrnGroup) {
  if (!Folder || Pos < 0) return;
  PrintMsgFromBase(Folder, Pos, std::u16string(), Options, -1, Kludges, nullptr, std::u16string(), VProfileID,
                   PrnGroup);
}

void PrintMailMessages(const std::vector<std::pair<TMailFolder *, std::int32_t>> &List, TPrintMsgOptions Options,
                       bool Kludges, std::int32_t PrnGroup) {
  // One job for each pair, all in the same group: with a group other than 0, cancelling one dialog
  // also drops the rest, including those still being read.
  for (const auto &[Folder, Pos] : List) PrintMailMessage(Folder, Pos, Options, Kludges, kGenericViewerProfile, PrnGroup);
}

void PrintMessageFile(const std::u16string &FileName, TPrintMsgOptions Options, bool Kludges, TUser *User) {
  // A leading null character marks a reference to a stream, which is no path on disk, so the file
  // check is skipped. For real paths the error code overload answers false instead of throwing,
  // and a missing file ends without a job.
  const bool StreamReference = !FileName.empty() && FileName[0] == u'\0';
  std::error_code Ec;
  if (!StreamReference && !std::filesystem::is_regular_file(Utf16ToUtf8(FileName), Ec)) return;
  PrintMsgFromBase(nullptr, 0, FileName, Options, -1, Kludges, User, std::u16string(), kNoViewerProfile, 0);
}

std::function<TUser *()> &PrintListAccount() {
  static std::function<TUser *()> F = [] { return static_cast<TUser *>(nullptr); };
  return F;
}

// The hook's account is used unless it is null or the root user; then the first account stands in,
// and null comes back only when there are none.
TUser *GetPrintAccount() {
  TUser *U = PrintListAccount() ? PrintListAccount()() : nullptr;
  if (U && U != RootUser()) return U;
  return UsersList().empty() ? nullptr : UsersList().front();
}

void PrintImageStream(TStream &Stream, TPrintMsgOptions Options, std::int32_t VProfileID, TNotifyEvent PrnSetup,
                      TPrnPageEdit PageSetup) {
  TUser *U = GetPrintAccount();
  auto Content = std::make_unique<TMsgContent>();
  Content->User = U;
  Content->Folder = U ? U->Inbox : nullptr;
  // The picture is copied, so the job does not need the caller's stream after this returns.
  auto Data = std::make_unique<TMemoryStream>();
  Data->CopyFrom(Stream, 0);
  Data->SetPosition(0);
  // The part is named like a picture the viewers show whatever its real format.
  auto A = std::make_unique<TAttachRawStream>(Data.release(), true);
  A->SetBasicsExW(u"image.jpg", u"image/gif", dteBinary, HeaderNameHash("IMAGE"), HeaderNameHash("GIF"));
  A->SetAStr(part_item::MainType, "IMAGE");
  A->SetAStr(part_item::SubType, "GIF");
  A->SetCID(u"image");
  Content->AddPart(std::move(A));
  // The job holds its own use; this one frees the message when no job took it.
  TMsgContent *M = Content.release();
  M->IncUse();
  PrintMsgContent(M, Options, 0, false, std::u16string(), VProfileID, std::move(PrnSetup), std::move(PageSetup), 0);
  M->DecUse();
}

}  // namespace viewer
