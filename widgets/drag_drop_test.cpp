/*
 * Exercises the drag source, the drop target, its processors and the file formats with no user
 * interface: the clipboard is kept in memory, the drag loop is a lambda, and the control and
 * scroll timer are fakes. A source is driven through Execute, which runs the installed loop, or by
 * rendering its formats directly; a target is driven by calling its drag events by hand. Effect
 * goes in as what the source offers and comes back as the answer, so it is usually loaded anew
 * before the next event. Clipboard and drag loop are shared by the whole process, which is why the
 * fixture replaces the one and clears both.
 */
#include "widgets/drag_drop.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The clipboard of every test starts empty and in memory.
class ClipboardFixture : public ::testing::Test {
protected:
  void SetUp() override { SetClipboard(std::make_unique<TClipboardX>(std::make_unique<TMemoryClipboard>())); }
  void TearDown() override {
    SetClipboard(nullptr);
    // The loops the tests install may hold pointers to their local variables, so one left
    // installed would write to a dead variable in a later drag.
    SetDragLoop(nullptr);
  }
};

// A drag loop that plays a target answering Effect and a release of the
// buttons, as the system's loop asks the source.
TDragLoop TargetAnswers(std::uint32_t Effect, std::uint32_t *Allowed = nullptr) {
  // Captures by value because the function outlives this call's parameters. Allowed is still a
  // pointer, so the variable behind it must live until the loop has run.
  return [=](TDropSource &S, std::uint32_t AllowedEffects) {
    if (Allowed) *Allowed = AllowedEffects;
    // Must come before the release: QueryContinueDrag is given no effect, so the source can tell
    // OnDrop the drag type from what is stored here.
    S.GiveFeedback(Effect);
    EXPECT_EQ(S.QueryContinueDrag(false, kDragLeftButton), TDragContinue::Continue);
    TDragLoopResult r;
    // When the source answers anything but Drop, the result keeps its defaults, Cancelled and
    // DROPEFFECT_NONE, and Execute reports drCancel.
    if (S.QueryContinueDrag(false, 0) == TDragContinue::Drop) {
      r.Status = TDragLoopResult::Dropped;
      r.Effect = Effect;
    }
    return r;
  };
}

using DragLoopTest = ClipboardFixture;

// Each row is one whole drag. In the first, Types is 1 and the target answers 2; the two share no
// bit, so the drag ends as drCancel although the target accepted it.
TEST_F(DragLoopTest, TheResultFollowsTheTargetsEffectAndTheAllowedTypes) {
  struct Case {
    TDragTypes Types;
    std::uint32_t Answer;
    TDragResult Expected;
  } cases[] = {
      {DragTypeBit(dtCopy), DROPEFFECT_MOVE, drCancel},  // the type is not allowed
      {DragTypeBit(dtCopy), DROPEFFECT_COPY, drDropCopy},
      {DragTypeBit(dtCopy) | DragTypeBit(dtMove), DROPEFFECT_MOVE, drDropMove},
      {DragTypeBit(dtLink), DROPEFFECT_LINK, drDropLink},
      {DragTypeBit(dtCopy), DROPEFFECT_NONE, drCancel},
  };
  for (const Case &c : cases) {
    // A new source for each row, so the FeedbackEffect of one drag cannot carry over into the
    // next.
    TDropFileSource source;
    source.files = {u"/tmp/a"};
    source.Dragtypes = c.Types;
    // No row has 99 as its types, so the check below also proves that the loop ran and was handed
    // Dragtypes unchanged.
    std::uint32_t allowed = 99;
    SetDragLoop(TargetAnswers(c.Answer, &allowed));
    EXPECT_EQ(source.Execute(), c.Expected) << c.Types << " " << c.Answer;
    EXPECT_EQ(allowed, c.Types);
  }
}

TEST_F(DragLoopTest, OnDropVetoesEscapeCancelsAndLoopFailuresMap) {
  TDropFileSource source;
  source.Dragtypes = DragTypeBit(dtCopy) | DragTypeBit(dtMove);
  // Starts at a type this drag does not produce, so finding dtMove later shows that OnDrop was
  // called and told the target's effect.
  TDragType seen = dtLink;
  source.OnDrop = [&](TDropSource *, TDragType T, bool &Continue) {
    seen = T;
    // The veto makes QueryContinueDrag answer something other than Drop, so the loop returns its
    // cancelled default even though move was allowed.
    Continue = false;
  };
  SetDragLoop(TargetAnswers(DROPEFFECT_MOVE));
  EXPECT_EQ(source.Execute(), drCancel);
  EXPECT_EQ(seen, dtMove);
  EXPECT_EQ(source.QueryContinueDrag(true, kDragLeftButton), TDragContinue::Cancel);

  bool useDefault = true;
  // The handler reads useDefault by reference, so the assignment after it still counts.
  // GiveFeedback returns what the handler leaves in Use, and stores the effect either way.
  source.OnFeedback = [&](TDropSource *, std::uint32_t, bool &Use) { Use = useDefault; };
  useDefault = false;
  EXPECT_FALSE(source.GiveFeedback(DROPEFFECT_COPY));
  EXPECT_EQ(source.FeedbackEffect, DROPEFFECT_COPY);

  // The status alone decides here: with effect 0 in both cases, OutOfMemory becomes drOutMemory
  // and Failed becomes drUnknown, not drCancel.
  SetDragLoop([](TDropSource &, std::uint32_t) { return TDragLoopResult{TDragLoopResult::OutOfMemory, 0}; });
  EXPECT_EQ(source.Execute(), drOutMemory);
  SetDragLoop([](TDropSource &, std::uint32_t) { return TDragLoopResult{TDragLoopResult::Failed, 0}; });
  EXPECT_EQ(source.Execute(), drUnknown);
  SetDragLoop(nullptr);
  EXPECT_EQ(source.Execute(), drCancel);  // no user interface, no drag
}

using DropSource = ClipboardFixture;

TEST_F(DropSource, TwentyFormatsAtMostAndTheFileFormats) {
  TDropFileSource source;
  // The constructor has already offered the two file formats, so 18 of these 30 fit, x-f0 to
  // x-f17, and the other 12 are dropped silently.
  for (int i = 0; i < 30; ++i) source.AddFormatEtc("application/x-f" + std::to_string(i));
  ASSERT_EQ(source.Formats().size(), 20u);
  EXPECT_TRUE(source.HasFormat("application/x-f17"));  // two slots are the file formats
  EXPECT_FALSE(source.HasFormat("application/x-f18"));
  std::string data;
  EXPECT_EQ(source.Render("application/x-f18", data), TGetDataResult::BadFormat);

  // Without files, and nothing filled in: the list is unexpected, the
  // preferred effect still renders.
  int fills = 0;
  // This handler counts but adds no file, so the list stays empty after the source has asked for
  // it once.
  source.OnFillFiles = [&](TDropFileSource *) { ++fills; };
  EXPECT_EQ(source.Render(kFormatUriList, data), TGetDataResult::Unexpected);
  EXPECT_EQ(fills, 1);
  // With no effect reported yet the word is "copy", and with no files nothing follows it, not even
  // a line feed.
  ASSERT_EQ(source.Render(kFormatCopiedFiles, data), TGetDataResult::Ok);
  EXPECT_EQ(data, "copy");

  // Parentheses, space and "#" are escaped as well as the non-ASCII letters, which become their
  // UTF-8 bytes: U+00E9 gives C3 A9, written %C3%A9.
  source.OnFillFiles = [](TDropFileSource *S) { S->files = {u"/tmp/S(1).eml", u"/tmp/\u00c9t\u00e9 #1.eml"}; };
  ASSERT_EQ(source.Render(kFormatUriList, data), TGetDataResult::Ok);
  EXPECT_EQ(data, "file:///tmp/S%281%29.eml\r\nfile:///tmp/%C3%89t%C3%A9%20%231.eml\r\n");
  // FeedbackEffect picks the word, so move gives "cut". Here the lines are separated by a bare LF
  // with none after the last, while the URI list ends every line in CR LF.
  source.FeedbackEffect = DROPEFFECT_MOVE;
  ASSERT_TRUE(source.GetData(kFormatCopiedFiles, data));
  EXPECT_EQ(data, "cut\nfile:///tmp/S%281%29.eml\nfile:///tmp/%C3%89t%C3%A9%20%231.eml");
  EXPECT_EQ(UriListToFiles(FilesToUriList(source.files)), source.files);
}

TEST_F(DropSource, CutAndCopyPutTheListAndTheEffectOnTheClipboardAtOnce) {
  // Old content makes a refused copy visible: a source without files must fail before it replaces
  // anything.
  Clipboard().SetAnsiTextBuffer("old", -1);
  TDropFileSource empty;
  EXPECT_FALSE(empty.CopyToClipboard());
  EXPECT_TRUE(Clipboard().HasFormat("text/plain"));  // left as it was

  TDropFileSource source;
  source.files = {u"/srv/a.eml"};
  ASSERT_TRUE(source.CutToClipboard());
  // The comparison is exact, so it also shows that the earlier text is gone and that the list
  // comes before the effect.
  EXPECT_EQ(Clipboard().FormatTypes(), (std::vector<std::string>{kFormatUriList, kFormatCopiedFiles}));
  std::string data;
  ASSERT_TRUE(Clipboard().GetFormat(kFormatCopiedFiles, data));
  EXPECT_EQ(data, "cut\nfile:///srv/a.eml");

  // This target is on no control; pasting reads the clipboard and needs neither a registration nor
  // a drag.
  TDropFileTarget target;
  EXPECT_TRUE(target.CanPaste());
  EXPECT_EQ(target.PasteFromClipboard(), DROPEFFECT_MOVE);
  EXPECT_EQ(target.fFiles, std::vector<std::u16string>{u"/srv/a.eml"});
  ASSERT_TRUE(source.CopyToClipboard());
  EXPECT_EQ(target.PasteFromClipboard(), DROPEFFECT_COPY);

  // A file manager's list without the preferred effect is a copy.
  Clipboard().SetFormats({{kFormatUriList, "file:///srv/b.eml\r\n"}});
  EXPECT_EQ(target.PasteFromClipboard(), DROPEFFECT_COPY);
  // The format is present but yields no local file, so the answer is 0 and not the copy that a
  // list without a preferred effect gets.
  Clipboard().SetFormats({{kFormatUriList, "# nothing\r\nhttp://x/y\r\n"}});
  EXPECT_EQ(target.PasteFromClipboard(), DROPEFFECT_NONE);
}

TEST(UriList, OnlyLocalFilesAreRead) {
  // Three of the eight entries survive. The comment, the other host, the https address, the zero
  // byte in %00 and the cut-off escape %2 are skipped one by one without spoiling their
  // neighbours. A bare LF ends a line as well as CR LF does, and %E4%B8%80 decodes to U+4E00.
  EXPECT_EQ(UriListToFiles("# comment\r\nfile:///a%20b\r\nfile://localhost/c\nfile://otherhost/d\r\n"
                           "https://x/e\r\nfile:///f%00g\r\nfile:///h%2\r\nfile:///%E4%B8%80\r\n"),
            (std::vector<std::u16string>{u"/a b", u"/c", u"/\u4e00"}));
}

TEST(ProcessFormat, OnlyALiveSourceOfThisProcessIsFound) {
  TObject component;
  std::uint32_t pid = 1;
  std::string text;
  {
    // The inner scope ends the source while component lives on, so the later lookup can fail only
    // because of the source's token.
    TDropFileSource source;
    source.SetDataComponent(&component);
    ASSERT_TRUE(source.HasFormat(kFormatProcessComponent));
    ASSERT_TRUE(source.GetData(kFormatProcessComponent, text));
    EXPECT_EQ(GetDataComponent(source, pid), &component);
    EXPECT_EQ(pid, static_cast<std::uint32_t>(getpid()));
  }
  // The same text once its source is gone, with another process id, or
  // malformed finds nothing.
  struct TText : IDragData {
    std::string T;
    bool HasFormat(const std::string &) override { return true; }
    bool GetData(const std::string &, std::string &D) override {
      D = T;
      return true;
    }
  } data;
  data.T = text;
  EXPECT_EQ(GetDataComponent(data, pid), nullptr);
  TDropSource live;
  live.SetDataComponent(&component);
  ASSERT_TRUE(live.GetData(kFormatProcessComponent, text));
  // The text is the process id, a space and the token. The cut keeps the space, so "12 7" would
  // leave " 7", ready for another id to be put in front.
  const std::string token = text.substr(text.find(' '));
  data.T = std::to_string(getpid() + 1) + token;
  EXPECT_EQ(GetDataComponent(data, pid), nullptr);
  // The id is reported even though no component is found, so a caller can tell a drag of another
  // process from data that names none.
  EXPECT_EQ(pid, static_cast<std::uint32_t>(getpid() + 1));
  // In turn: nothing at all, no token, an id that is no number, a third field, and an empty id.
  for (const char *bad : {"", "12", "x 1", "1 2 3", " 5"}) {
    data.T = bad;
    EXPECT_EQ(GetDataComponent(data, pid), nullptr) << bad;
  }
  data.T = text;
  EXPECT_EQ(GetDataComponent(data, pid), &component);
}

TEST(DropSourceImages, TheSettersKeepTheImageConsistent) {
  TSystemImageList list;
  TDropSource source;
  source.SetShowImage(true);
  EXPECT_FALSE(source.ShowImage());  // never without a list
  source.SetImages(&list);
  // ShowImage returns the plain flag, and the earlier request left it false, so it is SetImages
  // that turned it on.
  EXPECT_TRUE(source.ShowImage());
  source.SetImageIndex(0);  // an empty list
  EXPECT_FALSE(source.ShowImage());
  TBitmap32 bmp(4, 4);
  list.AddMasked(bmp, 0xFF);
  list.AddMasked(bmp, 0xFF);
  source.SetImages(&list);
  source.SetImageIndex(1);
  EXPECT_EQ(source.ImageIndex(), 1);
  // The list holds two images, so 0 and 1 are valid. An index too high changes nothing, while a
  // negative one resets the index to 0 and hides the image.
  source.SetImageIndex(2);  // not below the count: ignored
  EXPECT_EQ(source.ImageIndex(), 1);
  source.SetImageIndex(-1);
  EXPECT_EQ(source.ImageIndex(), 0);
  EXPECT_FALSE(source.ShowImage());
  source.SetShowImage(true);
  // The source holds a bare pointer to the list, so it has to be told before the list is
  // destroyed.
  source.ImagesRemoved(&list);
  EXPECT_EQ(source.Images(), nullptr);
  EXPECT_FALSE(source.ShowImage());
}

// ---- the drop side ----

class TFakeControl : public IDropTargetControl {
public:
  std::u16string Name() const override { return u"List"; }
  int ClientWidth() const override { return 200; }
  int ClientHeight() const override { return 100; }
  bool CanScrollHorizontally() const override { return H; }
  bool CanScrollVertically() const override { return V; }
  // The sign must not matter: the scroll test expects a margin of 13 pixels from this value.
  int FontHeight() const override { return -13; }
  void ScrollLine(int Dx, int Dy) override { Lines.push_back({Dx, Dy}); }
  // Unbinding passes nullptr and is counted too, so Binds is the number of calls, not of targets.
  void BindDropTarget(TDropTarget *T) override {
    Bound = T;
    ++Binds;
  }
  bool H = false, V = true;
  std::vector<TDragPoint> Lines;
  TDropTarget *Bound = nullptr;
  int Binds = 0;
};

// A timer driven by an injected clock: Advance runs the ticks that fall due.
class TFakeTimer : public IDropTimer {
public:
  explicit TFakeTimer(std::int64_t *ANow) : fNow(ANow) {}
  void Start(std::uint32_t IntervalMs, std::function<void()> Tick) override {
    // Starting a running timer keeps its due time and callback, so repeated starts while the
    // pointer rests in a margin do not put off the next tick.
    if (fActive) return;
    fActive = true;
    fInterval = IntervalMs;
    fNext = *fNow + IntervalMs;
    fTick = std::move(Tick);
  }
  void Stop() override { fActive = false; }
  bool Active() const override { return fActive; }
  void Advance(std::int64_t Ms) {
    const std::int64_t end = *fNow + Ms;
    // fActive is tested again after each tick because the tick may stop the timer. A tick due
    // exactly at the end still runs: with 100 ms, Advance(350) from 0 ticks at 100, 200 and 300
    // and leaves the next for 400.
    while (fActive && fNext <= end) {
      *fNow = fNext;
      fNext += fInterval;
      fTick();
    }
    *fNow = end;
  }

private:
  std::int64_t *fNow;
  bool fActive = false;
  std::uint32_t fInterval = 0;
  std::int64_t fNext = 0;
  std::function<void()> fTick;
};

struct TData : IDragData {
  std::vector<TClipboardFormat> F;
  bool HasFormat(const std::string &M) override {
    for (auto &f : F)
      if (f.MimeType == M) return true;
    return false;
  }
  bool GetData(const std::string &M, std::string &D) override {
    for (auto &f : F)
      if (f.MimeType == M) {
        D = f.Data;
        return true;
      }
    return false;
  }
};

class TCopyDefaultTarget : public TDropFileTarget {
public:
  using TDropFileTarget::TDropFileTarget;
  TDragType Default = dtMove;
  TDragType GetDefaultDragType() override { return Default; }
};

TEST(DropTarget, TheEffectFollowsTheKeysTheDefaultTypeAndWhatBothAllow) {
  // One set of letters serves both columns, since the bit of a drag type equals its drop effect.
  const std::uint32_t C = DROPEFFECT_COPY, M = DROPEFFECT_MOVE, L = DROPEFFECT_LINK;
  struct Case {
    TDragType Default;
    TDragTypes Accepts;
    std::uint32_t Offered;
    unsigned Keys;
    std::uint32_t Expected;
  } cases[] = {
      {dtMove, C | M | L, C | M, 0, M},
      {dtMove, C | M | L, C | M, kDragCtrl, C},
      {dtMove, C | M | L, C | M | L, kDragShift | kDragCtrl, L},
      {dtMove, C | M | L, C, kDragShift, C},                 // "-" goes to the fallback
      {dtMove, C | M | L, C | M, kDragShift | kDragCtrl, M},  // link not offered
      {dtMove, C | M | L, C | M, kDragCtrl | kDragAlt | kDragLeftButton, C},
      {dtMove, C, C | M, 0, C},  // the target takes copies only
      {dtMove, 0, C | M | L, 0, DROPEFFECT_NONE},
      {dtCopy, C | M | L, C | M, 0, C},
      {dtCopy, C | M | L, C | M, kDragShift, M},
      {dtCopy, C | M | L, C | M, kDragCtrl, C},
      {dtCopy, C | M | L, M | L, 0, M},
      {dtLink, C | M | L, C | M | L, 0, L},
      {dtLink, C | M | L, C | M | L, kDragShift | kDragCtrl, L},
      {dtLink, C | M | L, C | M, 0, C},
  };
  for (const Case &c : cases) {
    TCopyDefaultTarget target;
    target.Default = c.Default;
    target.Dragtypes = c.Accepts;
    // The usable effects are Accepts & Offered. Ctrl asks for copy, Shift for move, both for link,
    // no key for the default. If the wish is not usable the default comes next: default move with
    // link asked and C | M offered gives M. After that copy goes before move (default link, C | M
    // gives C) and move before link (default copy, M | L gives M).
    EXPECT_EQ(target.GetValidDropEffect(c.Keys, {50, 50}, c.Offered), c.Expected)
        << c.Default << " " << c.Accepts << " " << c.Offered << " " << c.Keys;
  }
  // An assigned OnGetDropEffect decides alone, from the allowed effects.
  TDropFileTarget target;
  // Dragtypes is 0 here, so the handler receives 0 & 3 = 0, and its link is returned although
  // neither side allows it.
  std::uint32_t given = 99;
  target.OnGetDropEffect = [&](TDropTarget *, unsigned, TDragPoint, std::uint32_t &E) {
    given = E;
    E = DROPEFFECT_LINK;
  };
  EXPECT_EQ(target.GetValidDropEffect(0, {50, 50}, C | M), DROPEFFECT_LINK);
  EXPECT_EQ(given, 0u);
}

TEST(DropTarget, ADragOfFilesEntersDropsAndReadsTheNames) {
  TFakeControl control;
  std::int64_t now = 0;
  TDropFileTarget target(std::make_unique<TFakeTimer>(&now));
  target.Dragtypes = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target.Register(&control);
  target.Register(&control);  // the same control: nothing happens
  EXPECT_EQ(control.Binds, 1);
  std::vector<std::string> events;
  target.OnEnter = [&](TDropTarget *, unsigned, TDragPoint, std::uint32_t &) { events.push_back("enter"); };
  target.OnLeave = [&](TDropTarget *) { events.push_back("leave"); };
  std::vector<std::u16string> dropped;
  target.OnDrop = [&](TDropTarget *S, unsigned, TDragPoint, std::uint32_t &) {
    // The names are copied inside the event because the target empties its own list once the drop
    // is over.
    dropped = static_cast<TDropFileTarget *>(S)->fFiles;
  };

  TData text;
  text.F = {{"text/plain", "x"}};
  std::uint32_t effect = DROPEFFECT_COPY;
  target.DragEnter(&text, 0, {50, 50}, effect);
  EXPECT_EQ(effect, DROPEFFECT_NONE);  // not accepted: no events but leave
  effect = DROPEFFECT_COPY;
  target.DragOver(0, {50, 50}, effect);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  target.DragLeave();
  EXPECT_EQ(events, std::vector<std::string>{"leave"});

  TData files;
  files.F = {{kFormatUriList, "file:///tmp/%E4%B8%80a\r\nfile:///tmp/b\r\n"}};
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target.DragEnter(&files, 0, {50, 50}, effect);
  EXPECT_EQ(effect, DROPEFFECT_MOVE);
  // DragEnter has overwritten effect with its answer, move. Passed on like that, copy would no
  // longer be on offer and Ctrl at the drop could not choose it.
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target.Drop(&files, kDragCtrl, {50, 50}, effect);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_EQ(dropped, (std::vector<std::u16string>{u"/tmp/\u4e00a", u"/tmp/b"}));
  EXPECT_TRUE(target.fFiles.empty());  // cleared after the drop
  EXPECT_EQ(target.DataObject(), nullptr);

  // A list that names no local file is no drop.
  TData remote;
  remote.F = {{kFormatUriList, "https://x/y\r\n"}};
  dropped.clear();
  effect = DROPEFFECT_COPY;
  target.DragEnter(&remote, 0, {50, 50}, effect);
  // The MIME type alone is not enough: reading the list yields no file, so OnDrop is not called
  // and the answer is none.
  target.Drop(&remote, 0, {50, 50}, effect);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_TRUE(dropped.empty());

  target.Unregister();
  EXPECT_EQ(control.Bound, nullptr);
  target.Unregister();  // twice raises nothing
}

TEST(DropTarget, TheFontHeightMarginScrollsALineEach100ms) {
  TFakeControl control;
  std::int64_t now = 0;
  auto timer = std::make_unique<TFakeTimer>(&now);
  // The target takes ownership of the timer; this pointer drives the clock and is valid as long as
  // the target keeps it.
  TFakeTimer *clock = timer.get();
  TDropFileTarget target(std::move(timer));
  target.Dragtypes = DROPEFFECT_COPY;
  target.Register(&control);
  TData files;
  files.F = {{kFormatUriList, "file:///a\r\n"}};
  std::uint32_t effect = DROPEFFECT_COPY;
  target.DragEnter(&files, 0, {50, 95}, effect);  // 13 px margin of a 100 px high control
  EXPECT_EQ(effect, DROPEFFECT_COPY | DROPEFFECT_SCROLL);
  effect = DROPEFFECT_COPY;
  target.DragOver(0, {50, 95}, effect);
  EXPECT_TRUE(target.Scrolling());
  // Ticks fall at 100, 200 and 300 ms, hence three lines down, and 50 ms are left over.
  clock->Advance(350);
  EXPECT_EQ(control.Lines.size(), 3u);
  EXPECT_EQ(control.Lines[0].Y, 1);
  effect = DROPEFFECT_COPY;
  // The timer is already running, so the tick must take its direction from the latest point and
  // not from where scrolling began.
  target.DragOver(0, {50, 5}, effect);  // the top margin scrolls up
  clock->Advance(100);
  ASSERT_EQ(control.Lines.size(), 4u);
  EXPECT_EQ(control.Lines[3].Y, -1);
  effect = DROPEFFECT_COPY;
  target.DragOver(0, {50, 50}, effect);  // out of the margin
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_FALSE(target.Scrolling());
  clock->Advance(500);
  EXPECT_EQ(control.Lines.size(), 4u);
  // Horizontal margins count only for a control that scrolls that way.
  effect = DROPEFFECT_COPY;
  // x = 2 lies within the 13 pixel left margin, but H is false, so no scroll bit is added.
  target.DragOver(0, {2, 50}, effect);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  target.DragLeave();
  control.H = true;
  effect = DROPEFFECT_COPY;
  target.DragEnter(&files, 0, {2, 50}, effect);
  EXPECT_EQ(effect, DROPEFFECT_COPY | DROPEFFECT_SCROLL);
  target.DragLeave();
  EXPECT_FALSE(target.Scrolling());
}

class TRecordingProcessor : public TDropTargetProcessor {
public:
  TRecordingProcessor(TDropTarget *T, std::string AName, std::vector<std::string> *ALog, bool AAnswer)
      : TDropTargetProcessor(T), Name(std::move(AName)), Log(ALog), Answer(AAnswer) {}
  bool HasValidFormats() override { return Answer; }
  bool CanPaste() override { return Answer; }
  bool Dropped() override {
    // Logged before answering, so a processor that refuses still shows that it was asked, and in
    // which order.
    Log->push_back(Name);
    return Answer;
  }
  bool Paste() override {
    Log->push_back(Name);
    return Answer;
  }
  std::string Name;
  std::vector<std::string> *Log;
  bool Answer;
};

TEST(DropTarget, ProcessorsKeepPriorityOrderAndGroups) {
  TDropFileTarget target;
  std::vector<std::string> log;
  // Added as 5a, -1, 5b, 0 and expected as -1, 0, 5a, 5b: sorted by priority, with the two equal
  // ones in the order they came.
  target.AddProcessor(std::make_unique<TRecordingProcessor>(&target, "5a", &log, false), 5);
  target.AddProcessor(std::make_unique<TRecordingProcessor>(&target, "-1", &log, false), -1);
  target.AddProcessor(std::make_unique<TRecordingProcessor>(&target, "5b", &log, true), 5);
  target.AddProcessor(std::make_unique<TRecordingProcessor>(&target, "0", &log, false), 0);
  EXPECT_TRUE(target.DropToProcessors(pgAll));
  EXPECT_EQ(log, (std::vector<std::string>{"-1", "0", "5a", "5b"}));
  log.clear();
  // The one processor of this group refuses, so the call fails although 5b, in the other group,
  // would accept.
  EXPECT_FALSE(target.PasteByProcessors(pgNegative));
  EXPECT_EQ(log, std::vector<std::string>{"-1"});
  log.clear();
  EXPECT_TRUE(target.PasteByProcessors(pgNonNegative));
  EXPECT_EQ(log, (std::vector<std::string>{"0", "5a", "5b"}));
  EXPECT_TRUE(target.HasValidFormats());

  // The processors move to another target with their priorities.
  auto pack = target.ReleaseProcessors();
  ASSERT_NE(pack, nullptr);
  EXPECT_TRUE(target.Processors().empty());
  EXPECT_EQ(target.ReleaseProcessors(), nullptr);
  TDropFileTarget other;
  other.AddProcessor(std::make_unique<TRecordingProcessor>(&other, "3", &log, false), 3);
  // The pack is merged, not appended: 3 ends up between 0 and 5a. Each processor must also be
  // pointed at its new owner, or Target would still name the old one.
  other.AssignProcessors(pack.get());
  std::vector<std::string> order;
  for (auto &e : other.Processors()) {
    order.push_back(static_cast<TRecordingProcessor *>(e.Proc.get())->Name);
    EXPECT_EQ(e.Proc->Target(), &other);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"-1", "0", "3", "5a", "5b"}));
}

TEST_F(DropSource, TheFilesProcessorTakesDropsAndPastesOnAnyTarget) {
  // A target of its own kind that reads nothing itself.
  class TNothingTarget : public TDropTarget {
  protected:
    // The processors' answer becomes the target's own, so the drop succeeds only when one of them
    // took the data.
    bool DoGetData() override { return DropToProcessors(pgAll); }
    void ClearData() override {}
    bool AcceptsData() override { return HasValidFormats(); }
  } target;
  target.Dragtypes = DROPEFFECT_COPY;
  auto owned = std::make_unique<TDTFilesProcessor>(&target);
  // AddProcessor takes ownership, so this pointer is kept to look at the processor afterwards; it
  // is valid while the target holds it.
  TDTFilesProcessor *files = owned.get();
  int told = 0;
  files->OnData = [&](TObject *) { ++told; };
  target.AddProcessor(std::move(owned), 0);
  TData data;
  data.F = {{kFormatUriList, "file:///x\r\n"}};
  std::uint32_t effect = DROPEFFECT_COPY;
  target.DragEnter(&data, 0, {1, 1}, effect);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  target.Drop(&data, 0, {1, 1}, effect);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_EQ(files->fFiles, std::vector<std::u16string>{u"/x"});
  EXPECT_EQ(told, 1);

  EXPECT_FALSE(target.PasteByProcessors(pgAll));  // an empty clipboard
  Clipboard().SetFormats({{kFormatUriList, "file:///y\r\n"}});
  EXPECT_TRUE(target.ProcessorsCanPaste());
  EXPECT_TRUE(target.PasteByProcessors(pgAll));
  // The pasted list replaces the dropped one; "/x" is gone.
  EXPECT_EQ(files->fFiles, std::vector<std::u16string>{u"/y"});
  // One drop and one successful paste: the failed paste from the empty clipboard did not raise
  // OnData.
  EXPECT_EQ(told, 2);
}

}  // namespace
