#pragma once
// The print queue: every print request of the program enters through the
// entry points below. One hidden message target, the print queue window
// (TMsgPrinter), prints the jobs one after the other on the main thread; a
// job whose message still has to be read goes to a reading thread first,
// which hands it over by message 3001. The printer, the print dialog and the
// preview come from a TPrintHost that the windowing side installs.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <set>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_loop.h"
#include "render/view/viewer_print.h"
#include "viewer/print/print_job.h"

class TMsgContent;
class TMailFolder;
class TUser;
class TMailMessage;

namespace viewer {

// 3001 to the print queue window: WParam 0, the object is a job whose
// document is ready; WParam 1, the job being printed has finished.
constexpr std::uint32_t kMsgPrintQueue = 3001;
constexpr WPARAM kPrintJobReady = 0, kPrintJobDone = 1;
// 3182 to PrintDlgNotifyWnd after a print dialog was dismissed.
constexpr std::uint32_t kMsgPrintDialogClosed = 3182;

// What the print dialog shows and answers.
struct TPrintDialogData {
  int MinPage = 1, MaxPage = 1;
  int FromPage = 1, ToPage = 1;
  int Copies = 1;
  bool SelectionAllowed = false;  // the range "Selection" is offered
  bool Selection = false;         // answered: print the selection
};

class TMsgPrinter;

// The device the page-number line is placed on, in its dots: the physical
// page height, the physical offset and the printable width and height.
struct TPageNumberDevice {
  int PhysHeight = 0, OffsetY = 0, HorzRes = 0, VertRes = 0;
};

// The platform's printing: the current printer, the print dialog and the
// preview window.
class TPrintHost {
public:
  virtual ~TPrintHost() = default;
  // The window the print viewers lay out in.
  virtual render::TScreenWindow *LayoutWindow() = 0;
  // The current printer; the viewers lay out for it and print on it.
  virtual render::TPrinterInfo *Printer() = 0;
  // The number of the current printer among the installed ones.
  virtual int PrinterIndex() = 0;
  // Shows the print dialog; true for print, with D's range answered.
  virtual bool ExecutePrintDialog(TPrintDialogData &D) = 0;
  // Makes the preview window (when there is none) and gives its viewer, laid
  // out for the preview's page, with the job's printer and page set-up actions.
  virtual render::TPrintViewer *PreviewViewer(TMsgPrinter &Q, TPrintMsgData &Job) = 0;
  // The preview's viewer now (the preview makes a new one for each layout); nil without a preview.
  virtual render::TPrintViewer *CurrentPreviewViewer() = 0;
  // Shows the preview modally over the document and frees the window.
  virtual void ExecutePreview(TMsgPrinter &Q, TPrintMsgData &Job, std::unique_ptr<TMemoryStream> Document) = 0;
  // The number of pages the preview shows (the total of its page numbers).
  virtual int PreviewPageCount() = 0;
  // The page the page-number lines are placed on: the printer's or the preview's.
  virtual TPageNumberDevice NumberDevice(bool Preview) = 0;
  virtual void SetBusyCursor(bool) {}
};
// Installs the host (not owned; nil removes it). Without one nothing prints.
void SetPrintHost(TPrintHost *Host);
// The host, made by the factory on first use when none is installed.
TPrintHost *PrintHost();
// The windowing side's maker of the host (registered at start-up, called on the first print request).
void SetPrintHostFactory(std::function<TPrintHost *()> Factory);

// A picture already in the remote-image cache for the address (relative to
// Base), or none: printing never downloads. Filled by the main window.
using TPrintCachedImage = std::function<std::unique_ptr<TStream>(const std::u16string &Url, const std::u16string &Base)>;
TPrintCachedImage &PrintCachedImage();

// The reading thread: reads the jobs that have no message yet, oldest
// first, and posts each ready job to the queue window.
class TMsgPrnReadThread {
public:
  explicit TMsgPrnReadThread(HWND Wnd) : WH(Wnd) {}
  ~TMsgPrnReadThread();
  void Add(std::unique_ptr<TPrintMsgData> Job);
  void Start();
  // Whether a job waits to be read, is being read, or was posted ready and
  // has not reached the queue window yet.
  bool HasJobs();
  // A ready job is posted to the queue window (counted until it arrives, so
  // a close handled in between keeps the window), and arrived.
  void Posting();
  void Arrived();

private:
  void Execute();
  std::mutex CS;
  std::condition_variable Wake;
  std::deque<std::unique_ptr<TPrintMsgData>> ML;
  int Reading = 0;
  int Underway = 0;
  bool Terminated = false;
  HWND WH;
  std::thread Thread;
};

// The print queue window, never shown.
class TMsgPrinter {
public:
  TMsgPrinter();
  ~TMsgPrinter();
  TMsgPrinter(const TMsgPrinter &) = delete;
  TMsgPrinter &operator=(const TMsgPrinter &) = delete;

  HWND Handle() const { return fHandle; }
  // Queues a job: a job with its message is read at once, else on the thread.
  void Add(std::unique_ptr<TPrintMsgData> Job);
  // Prints the next ready job, unless one is printing.
  void PrintNext();
  // Previews a job at once; it never enters the queue.
  void ShowPreview(std::unique_ptr<TPrintMsgData> Job);
  // The preview's Print button: a new job over the previewed one's message,
  // Page alone or (0) all pages, with the print dialog.
  void PrintFromPreview(TPrintMsgData &Previewed, int Page);
  // The preview's margins (inches, left, top, right, bottom) from or (Save)
  // into the print settings of the folder; nothing without a folder.
  static void ExchangePreviewMargins(TMailFolder *Folder, double (&Margins)[4], bool Save);
  // The picture of a print viewer's reference: a part of the job's message,
  // else a picture already in the remote-image cache.
  std::unique_ptr<TStream> PrintImageRequest(TObject *Sender, const std::u16string &Url);
  // Paints the page-number line of a page (the viewers' page event).
  void PaintPageNumber(TObject *Sender, TCanvas *Canvas, int NumPage, int L, int T, int R, int B, bool &Stop);

  // The jobs whose documents are ready (a nil first entry: one is printing).
  const std::deque<std::unique_ptr<TPrintMsgData>> &Queue() const { return fQueue; }
  // Whether the window may close: nothing queued, nothing waiting to be read.
  bool CanClose();
  // The preview's job while a preview shows.
  TPrintMsgData *PreviewJob() const { return fPreviewJob; }
  render::TPrintViewer *PreviewViewer() const;

private:
  LRESULT WndProc(TWindowMessage &M);
  void SetupViewer(TPrintMsgData &Job, bool Preview);
  void SetPageNumbers(TPrintMsgData &Job);
  void DropGroup(std::int32_t Group);

  HWND fHandle = 0;
  std::mutex CS;
  std::unique_ptr<TMsgPrnReadThread> RT;
  std::deque<std::unique_ptr<TPrintMsgData>> fQueue;
  // Groups whose print dialog was cancelled: their jobs still being read are dropped as they arrive.
  std::set<std::int32_t> fCancelledGroups;
  std::unique_ptr<TPrintMsgData> CurD;
  std::unique_ptr<render::TPrintViewer> fHTML;
  render::TPrintViewer *fViewer = nullptr;  // fHTML or the preview's
  TMsgViewerSettings fVS;
  TCanvasFont HFnt;
  int NPages = 0;
  TPrintMsgData *fPreviewJob = nullptr;
};

// The print queue window, made when there is none.
TMsgPrinter &GetMsgPrinter();
// The window while one exists, else nil.
TMsgPrinter *MsgPrinter();
// Closes and frees the window (what WM_CLOSE does when it may close).
void FreeMsgPrinter();
// The window that hears 3182 after the next print dialog; cleared after use.
HWND &PrintDlgNotifyWnd();

// The text of the page-number line: the template with page and total (the
// "%PAGENUMBER" and "%TOTALPAGES" values) when the settings use one, else
// "- n / total -".
std::u16string PageNumberText(TPrintMsgData &Job, int Page, int Total);
// The rectangle of the page-number line of height H for the margins L, T,
// R, B in dots: above the top margin or below the bottom one, kept out of
// the strip the printer cannot print.
TRect PageNumberRect(const TPageNumberDevice &D, bool OnTop, int H, int L, int T, int R, int B);

// ---- Entry points (main thread).
void PrintMsgContent(TMsgContent *Content, TPrintMsgOptions Options, std::int32_t Tab, bool Kludges,
                     const std::u16string &Selection, std::int32_t VProfileID, TNotifyEvent PrnSetup = {},
                     TPrnPageEdit PageSetup = {}, std::int32_t PrnGroup = 0);
// A loaded text (the notes pad) with the global settings and the template "%text".
void PrintMsgContentText(TMsgContent *Content, TPrintMsgOptions Options, const std::u16string &Selection,
                         std::int32_t VProfileID, TPrnPageEdit PageSetup = {});
// A text of the user's (a notes pad's): one text/plain part in UTF-8, printed
// as PrintMsgContentText prints; nothing for an empty text.
void PrintPlainText(const std::u16string &Text, TPrintMsgOptions Options, const std::u16string &Selection,
                    std::int32_t VProfileID, TPrnPageEdit PageSetup = {});
void PrintMsgFromBase(TMailFolder *Folder, std::int32_t Pos, const std::u16string &FileName,
                      TPrintMsgOptions Options, std::int32_t Tab, bool Kludges, TUser *User,
                      const std::u16string &Template, std::int32_t VProfileID, std::int32_t PrnGroup);
// The message at Pos of Folder's base (nil Folder: nothing).
void PrintMailMessage(TMailFolder *Folder, std::int32_t Pos, TPrintMsgOptions Options, bool Kludges,
                      std::int32_t VProfileID, std::int32_t PrnGroup);
// Messages by folder and base position, in order, with the program's viewer profile.
void PrintMailMessages(const std::vector<std::pair<TMailFolder *, std::int32_t>> &List, TPrintMsgOptions Options,
                       bool Kludges, std::int32_t PrnGroup);
// Only a stream reference or an existing file that is not a folder makes a job.
void PrintMessageFile(const std::u16string &FileName, TPrintMsgOptions Options, bool Kludges, TUser *User);
// A picture (the picture viewer's bitmap): a new message on the print
// account's Inbox with one part over a copy of Stream, printed as a loaded
// message.
void PrintImageStream(TStream &Stream, TPrintMsgOptions Options, std::int32_t VProfileID, TNotifyEvent PrnSetup = {},
                      TPrnPageEdit PageSetup = {});
// The account a picture is printed on: the message list's current account
// unless there is none or it is the root account, else the first account.
TUser *GetPrintAccount();
// The message list's current account (filled by the main window).
std::function<TUser *()> &PrintListAccount();

}  // namespace viewer
