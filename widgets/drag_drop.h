#pragma once
// Drag and drop and the clipboard's file formats, without Qt. A drag source
// offers data by MIME type (at most 20 types) to the drag loop of the user
// interface and to the clipboard; a drop target works out the effect of a
// drop from the keys held and the effects both sides allow, scrolls its
// control while the pointer rests near an edge, and hands the data to its
// own reading or to format processors kept in order of priority.
//
// Files travel as "text/uri-list"; on the clipboard cut or copy is told by
// "x-special/gnome-copied-files" ("copy" or "cut", then the URIs), as file
// managers do. A drag of this process is known by a private type holding the
// process id and a token of a live source, never a pointer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/clipboard.h"
#include "foundation/image_lists.h"
#include "platform/object.h"

// The drop effects; as a bit set a TDragTypes value is one of these masks.
inline constexpr std::uint32_t DROPEFFECT_NONE = 0;
inline constexpr std::uint32_t DROPEFFECT_COPY = 1;
inline constexpr std::uint32_t DROPEFFECT_MOVE = 2;
inline constexpr std::uint32_t DROPEFFECT_LINK = 4;
inline constexpr std::uint32_t DROPEFFECT_SCROLL = 0x80000000u;

enum TDragType { dtCopy, dtMove, dtLink };
// A set of drag types: bit 1 << type, the drop effect of the type.
using TDragTypes = std::uint32_t;
constexpr TDragTypes DragTypeBit(TDragType T) { return 1u << static_cast<unsigned>(T); }

enum TDragResult { drDropCopy, drDropMove, drDropLink, drCancel, drOutMemory, drUnknown };

// Modifier keys of a drag, as the tree/list control counts them.
inline constexpr unsigned kDragShift = 1, kDragAlt = 2, kDragCtrl = 4;
// Mouse buttons still held in a drag's key state.
inline constexpr unsigned kDragLeftButton = 8, kDragRightButton = 16;

struct TDragPoint {
  int X = 0, Y = 0;
};

// The formats of this layer.
inline constexpr const char *kFormatUriList = "text/uri-list";
inline constexpr const char *kFormatCopiedFiles = "x-special/gnome-copied-files";
inline constexpr const char *kFormatProcessComponent = "application/x-pellam-process-component";
// The most formats one source offers.
inline constexpr int kMaxDragFormats = 20;

// What rendering one format answers.
enum class TGetDataResult { Ok, Unexpected, BadFormat, OutOfMemory };

// The data of a drag or of the clipboard, read by MIME type.
class IDragData {
public:
  virtual ~IDragData() = default;
  virtual bool HasFormat(const std::string &MimeType) = 0;
  // False when the data has no such format or cannot render it.
  virtual bool GetData(const std::string &MimeType, std::string &Data) = 0;
};

// The clipboard as drag data.
class TClipboardDragData : public IDragData {
public:
  bool HasFormat(const std::string &MimeType) override;
  bool GetData(const std::string &MimeType, std::string &Data) override;
};

// "file://" URIs of paths ("%" escapes for every byte outside the unreserved
// set and "/"), one per line ending in CR LF, and back: only local files
// ("file:///path" or "file://localhost/path") are read; comments, other
// schemes, broken escapes and names with a zero byte are skipped.
std::string FilesToUriList(const std::vector<std::u16string> &Files);
std::vector<std::u16string> UriListToFiles(const std::string &UriList);

class TDropSource;

// The loop that carries a drag; the user interface installs it at start-up.
// It calls the source's GiveFeedback and QueryContinueDrag as the drag goes.
struct TDragLoopResult {
  enum TStatus { Dropped, Cancelled, OutOfMemory, Failed } Status = Cancelled;
  std::uint32_t Effect = DROPEFFECT_NONE;
};
using TDragLoop = std::function<TDragLoopResult(TDropSource &Source, std::uint32_t AllowedEffects)>;
void SetDragLoop(TDragLoop Loop);

// The answers of the source's drag-loop questions.
enum class TDragContinue { Continue, Drop, Cancel };

// A source of dragged or copied data.
class TDropSource : public TObject, public IDragData {
public:
  using TDropEvent = std::function<void(TDropSource *Sender, TDragType DragType, bool &ContinueDrop)>;
  using TFeedbackEvent = std::function<void(TDropSource *Sender, std::uint32_t Effect, bool &UseDefaultCursors)>;

  TDropSource();
  ~TDropSource() override;
  TDropSource(const TDropSource &) = delete;
  TDropSource &operator=(const TDropSource &) = delete;

  TDragTypes Dragtypes = DragTypeBit(dtCopy);
  TDropEvent OnDrop;
  TFeedbackEvent OnFeedback;
  // The last effect the loop reported, or the effect of a cut or copy.
  std::uint32_t FeedbackEffect = DROPEFFECT_NONE;

  // Records the component whose data is dragged and this process's id, for
  // GetDataComponent; callers set it before every Execute.
  void SetDataComponent(TObject *AComponent);
  TObject *DataComponent() const { return fDataComponent; }
  // Runs the drag (the installed loop; without one the drag is cancelled).
  TDragResult Execute();
  // Puts the data on the clipboard as a move or a copy; false when the
  // source has nothing to put there or rendering failed.
  bool CutToClipboard() { return CutOrCopyToClipboard(DROPEFFECT_MOVE); }
  bool CopyToClipboard() { return CutOrCopyToClipboard(DROPEFFECT_COPY); }

  // Appends an offered format; the 21st and later are ignored.
  void AddFormatEtc(const std::string &MimeType);
  const std::vector<std::string> &Formats() const { return fDataFormats; }
  // IDragData: an offered format; GetData renders through DoGetData.
  bool HasFormat(const std::string &MimeType) override;
  bool GetData(const std::string &MimeType, std::string &Data) override;
  TGetDataResult Render(const std::string &MimeType, std::string &Data);

  // The drag loop's questions: KeyState holds the buttons still down.
  TDragContinue QueryContinueDrag(bool EscapePressed, unsigned KeyState);
  // Stores the effect; true when the default cursors are to be shown.
  bool GiveFeedback(std::uint32_t Effect);

  // The drag image: image ImageIndex of Images, at the hot spot.
  void SetImages(TSystemImageList *AImages);
  TSystemImageList *Images() const { return fImages; }
  void SetImageIndex(int AIndex);
  int ImageIndex() const { return fImageIndex; }
  void SetShowImage(bool AShow);
  bool ShowImage() const { return fShowImage; }
  // The image list is going away: the source forgets it.
  void ImagesRemoved(TSystemImageList *AImages);
  TDragPoint ImageHotSpot{16, 16};

protected:
  virtual TGetDataResult DoGetData(const std::string &MimeType, std::string &Data);
  // Puts the source's own formats into Formats (the clipboard then gets them
  // all at once); false when there is nothing to put.
  virtual bool PutDataOnClipboard(TClipboardFormats &Formats);
  bool CutOrCopyToClipboard(std::uint32_t Effect);

private:
  std::vector<std::string> fDataFormats;
  TObject *fDataComponent = nullptr;
  std::uint32_t fPID = 0;
  std::uint64_t fToken = 0;
  TSystemImageList *fImages = nullptr;
  bool fShowImage = false;
  int fImageIndex = 0;
};

// The component of a drag of this process: the source's data component when
// Data carries this process's id and the token of a live source, else
// nullptr. PID gets the id the data names (0 when it names none).
TObject *GetDataComponent(IDragData &Data, std::uint32_t &PID);

// A source of files: offers "text/uri-list" and, as the preferred effect,
// "x-special/gnome-copied-files".
class TDropFileSource : public TDropSource {
public:
  TDropFileSource();
  // Full paths of the dragged files.
  std::vector<std::u16string> files;
  void ClearFiles() { files.clear(); }
  // Called when a file format is asked for while files is empty; the message
  // list's source writes the dragged messages to files here.
  std::function<void(TDropFileSource *Sender)> OnFillFiles;

protected:
  virtual void FillFiles();
  TGetDataResult DoGetData(const std::string &MimeType, std::string &Data) override;
  bool PutDataOnClipboard(TClipboardFormats &Formats) override;
};

// The control a drop target is registered on.
class IDropTargetControl {
public:
  virtual ~IDropTargetControl() = default;
  virtual std::u16string Name() const = 0;
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  virtual bool CanScrollHorizontally() const = 0;
  virtual bool CanScrollVertically() const = 0;
  // The height of the control's font in pixels.
  virtual int FontHeight() const = 0;
  // Scrolls one line: Dx, Dy each -1, 0 or 1.
  virtual void ScrollLine(int Dx, int Dy) = 0;
  // Binds the control's drag events to Target (nullptr unbinds).
  virtual void BindDropTarget(class TDropTarget *Target) = 0;
};

// A repeating timer; the drop target scrolls through it. The default runs
// on the platform's timers.
class IDropTimer {
public:
  virtual ~IDropTimer() = default;
  virtual void Start(std::uint32_t IntervalMs, std::function<void()> Tick) = 0;
  virtual void Stop() = 0;
  virtual bool Active() const = 0;
};

class TDropTarget;

// One kind of data a drop target accepts beside its own.
class TDropTargetProcessor : public TObject {
public:
  explicit TDropTargetProcessor(TDropTarget *ATarget) : fTarget(ATarget) {}
  virtual bool HasValidFormats() = 0;
  virtual bool CanPaste() = 0;
  virtual bool Dropped() = 0;
  virtual bool Paste() = 0;
  std::function<void(TObject *Sender)> OnData;
  TDropTarget *Target() const { return fTarget; }
  void SetTarget(TDropTarget *ATarget) { fTarget = ATarget; }

protected:
  TDropTarget *fTarget;
};

struct RDropTargetProc {
  std::int32_t Priority = 0;
  std::unique_ptr<TDropTargetProcessor> Proc;
};
// The processors of one target, carried to another.
struct TDropProcessorPack {
  std::vector<RDropTargetProc> P;
};

// Which processors a paste or drop asks: all, those of negative priority
// (before the target's own handling) or those of priority 0 or more (after).
enum TProcessorGroup { pgAll = 0, pgNegative = 1, pgNonNegative = 2 };

class TDropTarget : public TObject {
public:
  using TDropTargetEvent =
      std::function<void(TDropTarget *Sender, unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect)>;

  explicit TDropTarget(std::unique_ptr<IDropTimer> ATimer = nullptr);
  ~TDropTarget() override;
  TDropTarget(const TDropTarget &) = delete;
  TDropTarget &operator=(const TDropTarget &) = delete;

  TDragTypes Dragtypes = 0;
  bool GetDataOnEnter = false;
  bool ShowImage = true;
  TDropTargetEvent OnEnter, OnDragOver, OnDrop, OnGetDropEffect;
  std::function<void(TDropTarget *Sender)> OnLeave;

  // Registers the target on a control; the same control again does nothing.
  void Register(IDropTargetControl *ATarget);
  void Unregister();
  // The control is being destroyed: the target forgets it (and a drag in
  // progress over it) without calling it again.
  void ControlDestroyed(IDropTargetControl *AControl);
  bool Registered() const { return fRegistered; }
  IDropTargetControl *Control() const { return fTarget; }

  // The drag events, points in the control's client coordinates; Effect
  // comes in as the effects the source allows and goes out as the answer.
  void DragEnter(IDragData *DataObj, unsigned KeyState, TDragPoint Point, std::uint32_t &Effect);
  void DragOver(unsigned KeyState, TDragPoint Point, std::uint32_t &Effect);
  void DragLeave();
  void Drop(IDragData *DataObj, unsigned KeyState, TDragPoint Point, std::uint32_t &Effect);
  // The data of the drag in progress, nullptr when none.
  IDragData *DataObject() const { return fDataObj; }
  bool Scrolling() const { return fScrollTimer->Active(); }
  TDragPoint LastPoint() const { return fLastPoint; }

  virtual std::uint32_t GetValidDropEffect(unsigned ShiftState, TDragPoint Point, std::uint32_t Effect);
  virtual TDragType GetDefaultDragType() { return dtMove; }
  // The clipboard's preferred effect ("copy" 1, "cut" 2), 0 when it has none.
  virtual std::uint32_t PasteFromClipboard();
  virtual bool CanPaste() { return true; }

  // Processors, kept ascending by priority; equal priorities keep the order
  // in which they were added. The target owns them.
  void AddProcessor(std::unique_ptr<TDropTargetProcessor> AProcessor, std::int32_t APriority);
  std::unique_ptr<TDropProcessorPack> ReleaseProcessors();
  void AssignProcessors(TDropProcessorPack *P);
  const std::vector<RDropTargetProc> &Processors() const { return fProcessors; }
  bool HasValidFormats();
  bool ProcessorsCanPaste();
  bool PasteByProcessors(TProcessorGroup Group);
  bool DropToProcessors(TProcessorGroup Group);

protected:
  virtual void DoEnter(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect);
  virtual void DoDragOver(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect);
  virtual void DoDrop(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect);
  virtual void DoLeave();
  virtual bool DoGetData() = 0;
  virtual void ClearData() = 0;
  virtual bool AcceptsData() = 0;
  void DoScrollTimer();

private:
  bool fRegistered = false;
  IDropTargetControl *fTarget = nullptr;
  IDragData *fDataObj = nullptr;
  TDragPoint fLastPoint;
  int fTargetScrollMargin = 0;
  bool fScrollH = false, fScrollV = false;
  std::unique_ptr<IDropTimer> fScrollTimer;
  std::vector<RDropTargetProc> fProcessors;
};

// A target of dropped or pasted files.
class TDropFileTarget : public TDropTarget {
public:
  using TDropTarget::TDropTarget;
  std::vector<std::u16string> fFiles;
  // The clipboard's files: their preferred effect (copy when none is given),
  // 0 without files.
  std::uint32_t PasteFromClipboard() override;
  bool CanPaste() override;

protected:
  bool DoGetData() override;
  void ClearData() override { fFiles.clear(); }
  bool AcceptsData() override;
};

// Accepts file lists on any target.
class TDTFilesProcessor : public TDropTargetProcessor {
public:
  using TDropTargetProcessor::TDropTargetProcessor;
  std::vector<std::u16string> fFiles;
  bool HasValidFormats() override;
  bool CanPaste() override;
  bool Dropped() override;
  bool Paste() override;
  void ClearFiles() { fFiles.clear(); }
};

// The process's id as the private format carries it.
std::uint32_t CurrentProcessID();
