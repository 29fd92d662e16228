/*
 * Carries files and in-process components through drag and drop and the clipboard. A TDropSource
 * renders its formats on demand and hands itself to the drag loop set with SetDragLoop; a
 * TDropTarget is driven by DragEnter and DragOver, then DragLeave or Drop, and keeps the data
 * pointer only in between. Live sources stand in a locked map under random tokens, through which
 * GetDataComponent finds the dragged component again. Files travel as a URI list, with a second
 * format that tells cut from copy. Processors sit in a target in priority order and share its
 * data.
 */
#include "widgets/drag_drop.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>

#include "foundation/links.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

// ---- the clipboard as drag data ----

bool TClipboardDragData::HasFormat(const std::string &MimeType) { return Clipboard().HasFormat(MimeType); }

bool TClipboardDragData::GetData(const std::string &MimeType, std::string &Data) {
  return Clipboard().GetFormat(MimeType, Data);
}

// ---- file URIs ----

namespace {

// Bytes written to a URI as they are; "/" is among them so that the path keeps its separators.
bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

// The path of one "file:" URI, empty for anything else.
std::u16string FileUriToPath(std::string Uri) {
  if (Uri.compare(0, 7, "file://") != 0) return {};
  std::string rest = Uri.substr(7);
  if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
  if (rest.empty() || rest[0] != '/') return {};  // another host's file is none of ours
  // A "%" without two hex digits makes the whole URI unreadable.
  std::string bytes = rest;
  if (!UrlDecodeA(bytes)) return {};
  // A decoded "%00" would cut the path short wherever it is used as a C string.
  if (bytes.find('\0') != std::string::npos) return {};
  return Utf8ToUtf16(bytes);
}

}  // namespace

// Encodes each path by its UTF-8 bytes, so "ä" becomes "%C3%A4". A path has to start with "/" to
// be readable again by UriListToFiles. Every entry, the last included, ends in CR LF, and
// CopiedFilesBlock relies on that.
std::string FilesToUriList(const std::vector<std::u16string> &Files) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string list;
  for (const std::u16string &file : Files) {
    list += "file://";
    // The byte must be unsigned: a negative char would give a negative index into kHex.
    for (unsigned char c : Utf16ToUtf8(file)) {
      if (Unreserved(c)) {
        list.push_back(static_cast<char>(c));
      } else {
        list.push_back('%');
        list.push_back(kHex[c >> 4]);
        list.push_back(kHex[c & 15]);
      }
    }
    list += "\r\n";
  }
  return list;
}

std::vector<std::u16string> UriListToFiles(const std::string &UriList) {
  std::vector<std::u16string> files;
  std::size_t start = 0;
  while (start < UriList.size()) {
    // Splitting at LF and then dropping a CR accepts both kinds of line end; a last line without
    // one is read too.
    std::size_t end = UriList.find('\n', start);
    if (end == std::string::npos) end = UriList.size();
    std::string line = UriList.substr(start, end - start);
    // For the last line without an LF this goes one past the size, which ends the loop.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The URI list format uses "#" for comment lines.
    if (line.empty() || line[0] == '#') continue;
    std::u16string path = FileUriToPath(line);
    // Entries that are not readable local files are skipped, so the result can be shorter than the
    // list.
    if (!path.empty()) files.push_back(std::move(path));
  }
  return files;
}

// ---- live sources and the process format ----

namespace {

// Guards the map below, which sources change as they are created and destroyed while
// GetDataComponent searches it.
std::mutex gSourcesLock;
std::map<std::uint64_t, TDropSource *> gLiveSources;

// The caller holds gSourcesLock, because this reads the map and advances the shared generator. 0
// is not given out.
std::uint64_t NewToken() {
  static std::mt19937_64 random{std::random_device{}()};
  std::uint64_t token = 0;
  while (token == 0 || gLiveSources.count(token)) token = random();
  return token;
}

TDragLoop gDragLoop;

}  // namespace

std::uint32_t CurrentProcessID() { return static_cast<std::uint32_t>(getpid()); }

void SetDragLoop(TDragLoop Loop) { gDragLoop = std::move(Loop); }

// Reads the text Render writes for this format, the process id and the token in decimal with a
// space between, such as "4711 99". PID is set as soon as the text parses, even if the answer is
// nullptr, so a component of another process can be told from unreadable data, which leaves PID at
// 0.
TObject *GetDataComponent(IDragData &Data, std::uint32_t &PID) {
  PID = 0;
  std::string text;
  if (!Data.GetData(kFormatProcessComponent, text)) return nullptr;
  const std::size_t space = text.find(' ');
  if (space == std::string::npos) return nullptr;
  std::uint32_t pid = 0;
  std::uint64_t token = 0;
  const char *end = text.data() + text.size();
  auto a = std::from_chars(text.data(), text.data() + space, pid);
  auto b = std::from_chars(text.data() + space + 1, end, token);
  // Each number has to fill its part exactly: "12x 5" and "12 5 " are refused, as is a number too
  // large for its type.
  if (a.ec != std::errc() || a.ptr != text.data() + space || b.ec != std::errc() || b.ptr != end) return nullptr;
  PID = pid;
  // A token has a meaning only in the process that made it; here it could match an unrelated
  // source.
  if (pid != CurrentProcessID()) return nullptr;
  std::lock_guard<std::mutex> lock(gSourcesLock);
  // Looking the token up, rather than sending a pointer, means a source destroyed meanwhile gives
  // nullptr and not a dangling address.
  auto it = gLiveSources.find(token);
  return it == gLiveSources.end() ? nullptr : it->second->DataComponent();
}

// ---- the drag source ----

TDropSource::TDropSource() {
  // Held over both steps, so two sources created at once cannot pick the same token.
  std::lock_guard<std::mutex> lock(gSourcesLock);
  fToken = NewToken();
  gLiveSources[fToken] = this;
}

TDropSource::~TDropSource() {
  std::lock_guard<std::mutex> lock(gSourcesLock);
  gLiveSources.erase(fToken);
}

void TDropSource::SetDataComponent(TObject *AComponent) {
  fDataComponent = AComponent;
  fPID = CurrentProcessID();
}

void TDropSource::AddFormatEtc(const std::string &MimeType) {
  // Formats beyond the limit are dropped without notice.
  if (static_cast<int>(fDataFormats.size()) >= kMaxDragFormats) return;
  fDataFormats.push_back(MimeType);
}

bool TDropSource::HasFormat(const std::string &MimeType) {
  // The process format is offered by every source; it is not in fDataFormats and does not count
  // towards the limit.
  return MimeType == kFormatProcessComponent ||
         std::find(fDataFormats.begin(), fDataFormats.end(), MimeType) != fDataFormats.end();
}

// Answers the process format itself, refuses formats that were not added, and leaves the others to
// DoGetData, which a derived source overrides.
TGetDataResult TDropSource::Render(const std::string &MimeType, std::string &Data) {
  Data.clear();
  if (MimeType == kFormatProcessComponent) {
    Data = std::to_string(fPID) + " " + std::to_string(fToken);
    return TGetDataResult::Ok;
  }
  if (!HasFormat(MimeType)) return TGetDataResult::BadFormat;
  return DoGetData(MimeType, Data);
}

bool TDropSource::GetData(const std::string &MimeType, std::string &Data) {
  return Render(MimeType, Data) == TGetDataResult::Ok;
}

TGetDataResult TDropSource::DoGetData(const std::string &, std::string &) { return TGetDataResult::BadFormat; }

bool TDropSource::PutDataOnClipboard(TClipboardFormats &) { return false; }

// Called during the drag to learn whether it goes on. Once both buttons are up, the effect last
// stored by GiveFeedback decides: copy goes before move and move before link, so move and link
// together count as dtMove. An effect of none, or a type missing from Dragtypes, cancels.
TDragContinue TDropSource::QueryContinueDrag(bool EscapePressed, unsigned KeyState) {
  if (EscapePressed) return TDragContinue::Cancel;
  if (KeyState & (kDragLeftButton | kDragRightButton)) return TDragContinue::Continue;
  bool continueDrop = true;
  TDragType type = dtCopy;
  if (FeedbackEffect & DROPEFFECT_COPY)
    type = dtCopy;
  else if (FeedbackEffect & DROPEFFECT_MOVE)
    type = dtMove;
  else if (FeedbackEffect & DROPEFFECT_LINK)
    type = dtLink;
  else
    continueDrop = false;
  if (!(Dragtypes & DragTypeBit(type))) continueDrop = false;
  // The handler is asked only about a drop that would otherwise go ahead.
  if (continueDrop && OnDrop) OnDrop(this, type, continueDrop);
  return continueDrop ? TDragContinue::Drop : TDragContinue::Cancel;
}

bool TDropSource::GiveFeedback(std::uint32_t Effect) {
  // Kept for later: QueryContinueDrag derives the drop type from it and the copied-files block its
  // operation.
  FeedbackEffect = Effect;
  bool useDefault = true;
  if (OnFeedback) OnFeedback(this, Effect, useDefault);
  return useDefault;
}

TDragResult TDropSource::Execute() {
  if (!gDragLoop) return drCancel;
  // The mask keeps the copy, move and link bits.
  const TDragLoopResult r = gDragLoop(*this, Dragtypes & 7);
  switch (r.Status) {
    case TDragLoopResult::OutOfMemory:
      return drOutMemory;
    case TDragLoopResult::Cancelled:
      return drCancel;
    case TDragLoopResult::Failed:
      return drUnknown;
    case TDragLoopResult::Dropped:
      // An effect the source did not offer counts as a cancelled drag. Of several allowed bits,
      // copy is reported before move and move before link.
      if (!(r.Effect & Dragtypes & 7)) return drCancel;
      if (r.Effect & DROPEFFECT_COPY) return drDropCopy;
      if (r.Effect & DROPEFFECT_MOVE) return drDropMove;
      return drDropLink;
  }
  return drUnknown;
}

// Collects all formats first, so a failure leaves the clipboard as it was. A source that does not
// override PutDataOnClipboard always fails here.
bool TDropSource::CutOrCopyToClipboard(std::uint32_t Effect) {
  TClipboardFormats formats;
  if (!PutDataOnClipboard(formats)) return false;
  // Must be set before Render, since the copied-files block takes "cut" or "copy" from it.
  FeedbackEffect = Effect;
  std::string effect;
  if (Render(kFormatCopiedFiles, effect) != TGetDataResult::Ok) return false;
  formats.push_back({kFormatCopiedFiles, effect});
  // One replacement of the clipboard's content, so it holds exactly these.
  Clipboard().SetFormats(formats);
  return true;
}

void TDropSource::SetImages(TSystemImageList *AImages) {
  // The list is only referenced; ImagesRemoved has to be called before it is destroyed.
  fImages = AImages;
  fImageIndex = 0;
  fShowImage = AImages != nullptr;
}

// A negative index or an empty list switches the image off, while an index past the end is
// ignored: with three images, 5 keeps the current one and -1 hides it. A valid index does not
// switch a hidden image on again.
void TDropSource::SetImageIndex(int AIndex) {
  if (AIndex < 0 || !fImages || fImages->Count() == 0) {
    fImageIndex = 0;
    fShowImage = false;
    return;
  }
  if (AIndex >= fImages->Count()) return;
  fImageIndex = AIndex;
}

void TDropSource::SetShowImage(bool AShow) { fShowImage = AShow && fImages; }

void TDropSource::ImagesRemoved(TSystemImageList *AImages) {
  // Notices about other lists are ignored, so one notice can go to several sources.
  if (AImages != fImages) return;
  fImages = nullptr;
  fImageIndex = 0;
  fShowImage = false;
}

// ---- the file source ----

namespace {

// "x-special/gnome-copied-files": the operation, then one URI per line.
std::string CopiedFilesBlock(std::uint32_t Effect, const std::vector<std::u16string> &Files) {
  // "cut" needs move without copy; an effect with both bits is written as "copy".
  std::string block = (Effect & DROPEFFECT_MOVE) && !(Effect & DROPEFFECT_COPY) ? "cut" : "copy";
  std::string uris = FilesToUriList(Files);
  std::size_t start = 0;
  while (start < uris.size()) {
    const std::size_t end = uris.find("\r\n", start);
    block += "\n" + uris.substr(start, end - start);
    start = end + 2;
  }
  return block;
}

// The effect a "x-special/gnome-copied-files" block names, 0 for none.
std::uint32_t CopiedFilesEffect(const std::string &Block) {
  // In a block without a line break the search gives npos, and the whole text is taken as the
  // operation.
  const std::string op = Block.substr(0, Block.find('\n'));
  if (op == "cut") return DROPEFFECT_MOVE;
  if (op == "copy") return DROPEFFECT_COPY;
  return DROPEFFECT_NONE;
}

}  // namespace

TDropFileSource::TDropFileSource() {
  AddFormatEtc(kFormatUriList);
  AddFormatEtc(kFormatCopiedFiles);
}

void TDropFileSource::FillFiles() {
  if (OnFillFiles) OnFillFiles(this);
}

TGetDataResult TDropFileSource::DoGetData(const std::string &MimeType, std::string &Data) {
  // OnFillFiles is asked only when a file format is wanted and the list is still empty, so the
  // files need not be gathered until someone reads them. A list once filled is used again for
  // later requests.
  if (files.empty() && (MimeType == kFormatUriList || MimeType == kFormatCopiedFiles)) FillFiles();
  if (MimeType == kFormatUriList) {
    // Without files the URI list fails, and so PutDataOnClipboard and CutOrCopyToClipboard fail
    // with it.
    if (files.empty()) return TGetDataResult::Unexpected;
    Data = FilesToUriList(files);
    return TGetDataResult::Ok;
  }
  if (MimeType == kFormatCopiedFiles) {
    // The preferred effect renders even without files.
    Data = CopiedFilesBlock(FeedbackEffect, files);
    return TGetDataResult::Ok;
  }
  return TGetDataResult::BadFormat;
}

// Adds the URI list alone; CutOrCopyToClipboard appends the copied-files block after it.
bool TDropFileSource::PutDataOnClipboard(TClipboardFormats &Formats) {
  std::string uris;
  if (Render(kFormatUriList, uris) != TGetDataResult::Ok) return false;
  Formats.push_back({kFormatUriList, uris});
  return true;
}

// ---- the drop target ----

namespace {

// Runs on the platform's timers (under Qt they run on its loop).
class TPlatformDropTimer : public IDropTimer {
public:
  // The window's callback holds this, so the window may not outlive the timer object.
  ~TPlatformDropTimer() override { Stop(); }
  void Start(std::uint32_t IntervalMs, std::function<void()> Tick) override {
    // DragOver calls Start on every move within the margin; setting the timer anew each time would
    // keep putting off the tick.
    if (fWnd) return;
    fTick = std::move(Tick);
    fWnd = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg == WM_TIMER && fTick) fTick();
      return 0;
    });
    SetTimer(fWnd, 1, IntervalMs);
  }
  void Stop() override {
    if (!fWnd) return;
    KillTimer(fWnd, 1);
    DeallocateMessageTarget(fWnd);
    fWnd = 0;
  }
  bool Active() const override { return fWnd != 0; }

private:
  HWND fWnd = 0;
  std::function<void()> fTick;
};

std::uint32_t EffectOf(TDragType T) { return DragTypeBit(T); }

}  // namespace

TDropTarget::TDropTarget(std::unique_ptr<IDropTimer> ATimer) : fScrollTimer(std::move(ATimer)) {
  // After this fScrollTimer is set in any case, and the other methods use it without a test.
  if (!fScrollTimer) fScrollTimer = std::make_unique<TPlatformDropTimer>();
}

TDropTarget::~TDropTarget() {
  fScrollTimer->Stop();
  Unregister();
}

// Ties the target to one control at a time: a previous control is released first, nullptr only
// releases, and registering the same control again does nothing.
void TDropTarget::Register(IDropTargetControl *ATarget) {
  if (ATarget && ATarget == fTarget && fRegistered) return;
  if (fTarget) Unregister();
  fTarget = ATarget;
  if (!fTarget) return;
  fTarget->BindDropTarget(this);
  fRegistered = true;
}

void TDropTarget::Unregister() {
  fRegistered = false;
  if (!fTarget) return;
  fTarget->BindDropTarget(nullptr);
  fTarget = nullptr;
}

// Drops the control without calling BindDropTarget on it, unlike Unregister, because it is being
// destroyed. A drag in progress ends here too, so later drag events answer DROPEFFECT_NONE.
void TDropTarget::ControlDestroyed(IDropTargetControl *AControl) {
  if (!AControl || AControl != fTarget) return;
  fScrollTimer->Stop();
  ClearData();
  fDataObj = nullptr;
  fTarget = nullptr;
  fRegistered = false;
}

// Picks one effect from those that both the source and Dragtypes allow. The modifier keys' choice
// comes first, then the default type, then copy, move and link in turn. With default copy and
// Shift held, copy and move allowed give move; if only copy is allowed, the choice fails and copy
// remains.
std::uint32_t TDropTarget::GetValidDropEffect(unsigned ShiftState, TDragPoint Point, std::uint32_t Effect) {
  std::uint32_t allowed = Effect & Dragtypes & 7;
  std::uint32_t result = allowed;
  // A handler takes over the whole decision: modifiers, default type and the scroll flag below are
  // then not looked at.
  if (OnGetDropEffect) {
    OnGetDropEffect(this, ShiftState, Point, result);
    return result;
  }
  const TDragType d = GetDefaultDragType();
  const bool shift = ShiftState & kDragShift, ctrl = ShiftState & kDragCtrl;
  // The modifiers' choice; NONE where the table of the default type has none.
  std::uint32_t choice = DROPEFFECT_NONE;
  // Tested before the single keys, otherwise Shift with Ctrl would count as Shift alone.
  if (shift && ctrl)
    choice = d == dtLink ? DROPEFFECT_NONE : DROPEFFECT_LINK;
  else if (shift)
    choice = d == dtMove ? DROPEFFECT_NONE : DROPEFFECT_MOVE;
  else if (ctrl)
    choice = d == dtCopy ? DROPEFFECT_NONE : DROPEFFECT_COPY;
  if (choice && (allowed & choice))
    result = choice;
  else if (allowed & EffectOf(d))
    result = EffectOf(d);
  else if (allowed & DROPEFFECT_COPY)
    result = DROPEFFECT_COPY;
  else if (allowed & DROPEFFECT_MOVE)
    result = DROPEFFECT_MOVE;
  else if (allowed & DROPEFFECT_LINK)
    result = DROPEFFECT_LINK;
  else
    result = DROPEFFECT_NONE;
  // The flag is added even to DROPEFFECT_NONE, so the control can scroll while the pointer is over
  // a place that takes no drop.
  if (fTarget && (fScrollH || fScrollV)) {
    const int m = fTargetScrollMargin;
    // With a margin of 16 and a client width of 200, X below 16 or above 184 is in the scroll
    // zone.
    const bool inH = fScrollH && (Point.X < m || Point.X > fTarget->ClientWidth() - m);
    const bool inV = fScrollV && (Point.Y < m || Point.Y > fTarget->ClientHeight() - m);
    if (inH || inV) result |= DROPEFFECT_SCROLL;
  }
  return result;
}

void TDropTarget::DragEnter(IDragData *DataObj, unsigned KeyState, TDragPoint Point, std::uint32_t &Effect) {
  ClearData();
  // Set before AcceptsData, whose overrides look at the data object. If the data is refused the
  // pointer goes back to nullptr, and that makes the following DragOver and Drop answer
  // DROPEFFECT_NONE.
  fDataObj = DataObj;
  fLastPoint = Point;
  if (!fDataObj || !AcceptsData()) {
    fDataObj = nullptr;
    Effect = DROPEFFECT_NONE;
    return;
  }
  fScrollH = fTarget && fTarget->CanScrollHorizontally();
  fScrollV = fTarget && fTarget->CanScrollVertically();
  // Font heights can be negative, hence the absolute value; the scroll zone is one font height
  // wide.
  fTargetScrollMargin = fTarget ? std::abs(fTarget->FontHeight()) : 0;
  if (GetDataOnEnter) DoGetData();
  // Effect arrives as what the source allows and leaves as what this target chose; DoEnter may
  // still change it.
  Effect = GetValidDropEffect(KeyState, Point, Effect);
  DoEnter(KeyState, Point, Effect);
}

void TDropTarget::DragOver(unsigned KeyState, TDragPoint Point, std::uint32_t &Effect) {
  fLastPoint = Point;
  if (!fDataObj) {
    Effect = DROPEFFECT_NONE;
    fScrollTimer->Stop();
    return;
  }
  Effect = GetValidDropEffect(KeyState, Point, Effect);
  DoDragOver(KeyState, Point, Effect);
  // Tested after DoDragOver, so a handler can also start or prevent scrolling through the flag.
  if ((fScrollH || fScrollV) && (Effect & DROPEFFECT_SCROLL))
    fScrollTimer->Start(100, [this] { DoScrollTimer(); });
  else
    fScrollTimer->Stop();
}

void TDropTarget::DragLeave() {
  ClearData();
  fScrollTimer->Stop();
  fDataObj = nullptr;
  // Comes last, so an OnLeave handler finds the data object already gone.
  DoLeave();
}

// Works with the data object kept by DragEnter, not with the one passed in, so a drop that was
// refused on entry is refused here as well.
void TDropTarget::Drop(IDragData *, unsigned KeyState, TDragPoint Point, std::uint32_t &Effect) {
  if (!fDataObj) {
    Effect = DROPEFFECT_NONE;
    return;
  }
  fScrollTimer->Stop();
  fLastPoint = Point;
  Effect = GetValidDropEffect(KeyState, Point, Effect);
  // With GetDataOnEnter the data was read on entry and is not read again; otherwise it must be
  // readable now, or the drop is answered with none.
  if (GetDataOnEnter || DoGetData())
    DoDrop(KeyState, Point, Effect);
  else
    Effect = DROPEFFECT_NONE;
  // Runs as soon as DoDrop returns, so handlers have to take what they need during the event.
  ClearData();
  fDataObj = nullptr;
}

// Scrolls from the last known point, because no DragOver need arrive while the pointer rests. The
// axes are handled separately, so a corner scrolls both ways.
void TDropTarget::DoScrollTimer() {
  if (!fTarget) return;
  const int m = fTargetScrollMargin;
  if (fLastPoint.Y < m)
    fTarget->ScrollLine(0, -1);
  else if (fLastPoint.Y > fTarget->ClientHeight() - m)
    fTarget->ScrollLine(0, 1);
  if (fLastPoint.X < m)
    fTarget->ScrollLine(-1, 0);
  else if (fLastPoint.X > fTarget->ClientWidth() - m)
    fTarget->ScrollLine(1, 0);
}

void TDropTarget::DoEnter(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect) {
  if (OnEnter) OnEnter(this, ShiftState, Point, Effect);
}
void TDropTarget::DoDragOver(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect) {
  if (OnDragOver) OnDragOver(this, ShiftState, Point, Effect);
}
void TDropTarget::DoDrop(unsigned ShiftState, TDragPoint Point, std::uint32_t &Effect) {
  if (OnDrop) OnDrop(this, ShiftState, Point, Effect);
}
void TDropTarget::DoLeave() {
  if (OnLeave) OnLeave(this);
}

// Reads just the operation from the clipboard; a missing block or an unknown operation gives
// DROPEFFECT_NONE.
std::uint32_t TDropTarget::PasteFromClipboard() {
  std::string block;
  if (!Clipboard().GetFormat(kFormatCopiedFiles, block)) return DROPEFFECT_NONE;
  return CopiedFilesEffect(block);
}

// ---- processors ----

void TDropTarget::AddProcessor(std::unique_ptr<TDropTargetProcessor> AProcessor, std::int32_t APriority) {
  if (!AProcessor) return;
  // upper_bound places a newcomer behind those of equal priority: adding A at 5, B at -1 and C at
  // 5 gives B, A, C.
  auto at = std::upper_bound(fProcessors.begin(), fProcessors.end(), APriority,
                             [](std::int32_t p, const RDropTargetProc &e) { return p < e.Priority; });
  fProcessors.insert(at, RDropTargetProc{APriority, std::move(AProcessor)});
}

// Hands the processors and their ownership over in a pack that AssignProcessors can put into
// another target; nullptr when there are none.
std::unique_ptr<TDropProcessorPack> TDropTarget::ReleaseProcessors() {
  if (fProcessors.empty()) return nullptr;
  auto pack = std::make_unique<TDropProcessorPack>();
  pack->P = std::move(fProcessors);
  fProcessors.clear();
  return pack;
}

void TDropTarget::AssignProcessors(TDropProcessorPack *P) {
  if (!P) return;
  for (RDropTargetProc &e : P->P) {
    // Done before the move, which leaves e.Proc empty.
    e.Proc->SetTarget(this);
    AddProcessor(std::move(e.Proc), e.Priority);
  }
  // The pack stays the caller's, emptied, so assigning it a second time adds nothing.
  P->P.clear();
}

namespace {
bool InGroup(std::int32_t Priority, TProcessorGroup Group) {
  // Priority 0 belongs to the non-negative group.
  return Group == pgAll || (Group == pgNegative && Priority < 0) || (Group == pgNonNegative && Priority >= 0);
}
}  // namespace

bool TDropTarget::HasValidFormats() {
  for (auto &e : fProcessors)
    if (e.Proc->HasValidFormats()) return true;
  return false;
}

bool TDropTarget::ProcessorsCanPaste() {
  for (auto &e : fProcessors)
    if (e.Proc->CanPaste()) return true;
  return false;
}

// Asks the group's processors in priority order and stops at the first that succeeds, so later
// ones do not see the paste. DropToProcessors works the same way for a drop.
bool TDropTarget::PasteByProcessors(TProcessorGroup Group) {
  for (auto &e : fProcessors)
    if (InGroup(e.Priority, Group) && e.Proc->Paste()) return true;
  return false;
}

bool TDropTarget::DropToProcessors(TProcessorGroup Group) {
  for (auto &e : fProcessors)
    if (InGroup(e.Priority, Group) && e.Proc->Dropped()) return true;
  return false;
}

// ---- files ----

namespace {

// The files of Data's URI list into Files; true when it named one.
bool ReadFiles(IDragData &Data, std::vector<std::u16string> &Files) {
  // Cleared first, so a failed read does not leave the files of an earlier one.
  Files.clear();
  std::string uris;
  if (!Data.GetData(kFormatUriList, uris)) return false;
  Files = UriListToFiles(uris);
  return !Files.empty();
}

}  // namespace

bool TDropFileTarget::DoGetData() {
  IDragData *data = DataObject();
  if (!data) {
    fFiles.clear();
    return false;
  }
  return ReadFiles(*data, fFiles);
}

bool TDropFileTarget::AcceptsData() {
  IDragData *data = DataObject();
  // A processor that knows its format is enough, even if the data holds no URI list.
  return (data && data->HasFormat(kFormatUriList)) || HasValidFormats();
}

std::uint32_t TDropFileTarget::PasteFromClipboard() {
  TClipboardDragData clip;
  if (!ReadFiles(clip, fFiles)) return DROPEFFECT_NONE;
  const std::uint32_t effect = TDropTarget::PasteFromClipboard();
  // Files whose clipboard entry names no operation are treated as copied.
  return effect ? effect : DROPEFFECT_COPY;
}

bool TDropFileTarget::CanPaste() { return Clipboard().HasFormat(kFormatUriList) || ProcessorsCanPaste(); }

bool TDTFilesProcessor::HasValidFormats() {
  IDragData *data = fTarget ? fTarget->DataObject() : nullptr;
  return data && data->HasFormat(kFormatUriList);
}

bool TDTFilesProcessor::CanPaste() { return Clipboard().HasFormat(kFormatUriList); }

bool TDTFilesProcessor::Dropped() {
  IDragData *data = fTarget ? fTarget->DataObject() : nullptr;
  const bool ok = data && ReadFiles(*data, fFiles);
  // ReadFiles clears the list itself, but it is not called without a data object.
  if (!data) fFiles.clear();
  // OnData fires only when at least one file was read, and the return value follows the same rule.
  if (ok && OnData) OnData(this);
  return ok;
}

bool TDTFilesProcessor::Paste() {
  // Leaving here keeps the files of the last successful read, which ReadFiles would have cleared.
  if (!CanPaste()) return false;
  TClipboardDragData clip;
  if (!ReadFiles(clip, fFiles)) return false;
  if (OnData) OnData(this);
  return true;
}
