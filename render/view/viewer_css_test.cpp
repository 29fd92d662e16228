// The message viewer over a fake window whose clock the tests move: loads in
// timed chunks, the time budget, the user style sheet, keys, hover events and
// the error page.

#include "render/view/viewer_css.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include "foundation/clipboard.h"
#include "foundation/exceptions.h"
#include "platform/message_loop.h"
#include "render/layout/format_input.h"
#include "render/layout/layout_dump.h"
#include "render/paint/paint_test_support.h"
#include "render/view/viewer_pictures.h"
#include "tests/support/recording_canvas.h"
#include "tests/support/temp_dir.h"

namespace render {
namespace {

// A window whose clock moves on by Step at every reading.
class TTickingWindow : public TFakeScreenWindow {
public:
  std::uint64_t Step = 0;
  std::uint64_t TickCount() override { return Now += Step; }
};

// A memory stream that counts its reads into Reads.
class TCountingStream : public TMemoryStream {
public:
  TCountingStream(std::string Data, int &Reads) : TMemoryStream(std::move(Data)), fReads(Reads) {}
  std::int64_t Read(void *Buffer, std::int64_t Count) override {
    ++fReads;
    return TMemoryStream::Read(Buffer, Count);
  }

private:
  int &fReads;
};

struct Viewer {
  Viewer() {
    W.Width = 300;
    W.Height = 100;
  }
  TTickingWindow W;
  TViewerCss V{&W};
  // Runs the timer until the load ends; the ticks it took.
  int RunTimer() {
    int Ticks = 0;
    while (V.Loading() && Ticks < 100000) {
      V.WMTimer(kTimerLoad);
      ++Ticks;
    }
    return Ticks;
  }
};

std::string Padded(std::size_t Size) {
  std::string S = "<p>start</p>";
  while (S.size() + 11 < Size) S += "<p>x</p>\r\n";
  S.resize(Size - 8, ' ');
  return S + "<p>e</p>";
}

std::string Base64Of(const std::string &In) {
  static const char *const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  for (std::size_t i = 0; i < In.size(); i += 3) {
    std::uint32_t V = static_cast<unsigned char>(In[i]) << 16;
    if (i + 1 < In.size()) V |= static_cast<unsigned char>(In[i + 1]) << 8;
    if (i + 2 < In.size()) V |= static_cast<unsigned char>(In[i + 2]);
    Out += kAlphabet[(V >> 18) & 63];
    Out += kAlphabet[(V >> 12) & 63];
    Out += i + 1 < In.size() ? kAlphabet[(V >> 6) & 63] : '=';
    Out += i + 2 < In.size() ? kAlphabet[V & 63] : '=';
  }
  return Out;
}

// The pictures drawn, and the icons drawn in placeholder frames (a picture
// drawn right after a frame's lines).
std::vector<std::string> PicturesDrawn(const TRecordingCanvas &C) {
  std::vector<std::string> Out;
  for (std::size_t i = 0; i < C.Calls.size(); ++i)
    if (C.Calls[i].rfind("BitmapScaled", 0) == 0 && (i == 0 || C.Calls[i - 1].rfind("Line", 0) != 0))
      Out.push_back(C.Calls[i]);
  return Out;
}
std::size_t PlaceholderIcons(const TRecordingCanvas &C) {
  std::size_t N = 0;
  for (std::size_t i = 1; i < C.Calls.size(); ++i)
    N += C.Calls[i].rfind("BitmapScaled", 0) == 0 && C.Calls[i - 1].rfind("Line", 0) == 0;
  return N;
}

// A page of pictures and image buttons from every kind of source; the host
// (when given) answers only its own "certviewer:" scheme and records what
// it is asked for.
struct PicturePage {
  explicit PicturePage(bool WithHost) {
    W.Width = 400;
    W.Height = 200;
    V.InstantLoad = true;
    if (WithHost)
      V.FOnImageRequest = [this](TObject *, const std::u16string &Src, TStream *&Stream, std::u16string &, void *&,
                                 int, int) {
        Asked.insert(Utf16ToUtf8(Src));
        if (Src == u"certviewer:certok.bmp") Stream = new TMemoryStream(BuiltInNoImageBitmap());
      };
    // A picture file on disk that the document names: never opened.
    std::ofstream(Dir / "local.bmp", std::ios::binary) << BuiltInNoImageBitmap();
    Data = "data:image/bmp;base64," + Base64Of(BuiltInNoImageBitmap());
    const std::string Html = "<p><img src=\"certviewer:certok.bmp\"> <img src=\"" + Data +
                             "\"> <img src=\"http://127.0.0.1:9/a.png\"> <img src=\"" + (Dir / "local.bmp") +
                             "\"> <img src=\"file://" + (Dir / "local.bmp") +
                             "\"></p><form><input type=image name=b src=\"certviewer:certok.bmp\">"
                             "<input type=image name=c src=\"unknown:x\"></form>";
    V.LoadFromBuffer(Html.data(), Html.size());
  }
  TFormatInpImg *Button(const std::u16string &Name) {
    return static_cast<TFormatInpImg *>(V.Driver()->FindInput(Name));
  }
  TTempDir Dir{"viewer-pictures"};
  TFakeScreenWindow W;
  TViewerCss V{&W};
  std::set<std::string> Asked;
  std::string Data;
};

TEST(ViewerCss, PicturesComeFromDataUrlsAndTheHostsSchemesOnly) {
  PicturePage Pg(true);
  const std::string Local = Pg.Dir / "local.bmp";
  // The host hears of every source but data URLs, each once; the built-in
  // picture stands for the button whose picture the host did not give.
  EXPECT_EQ(Pg.Asked, (std::set<std::string>{"certviewer:certok.bmp", "http://127.0.0.1:9/a.png", Local,
                                             "file://" + Local, "unknown:x", "htm_noimage.bmp"}));
  const struct {
    std::u16string Src;
    bool Shown;
  } Cases[] = {
      {u"certviewer:certok.bmp", true}, {Utf8ToUtf16(Pg.Data), true},         {u"http://127.0.0.1:9/a.png", false},
      {Utf8ToUtf16(Local), false},      {Utf8ToUtf16("file://" + Local), false}, {u"htm_noimage.bmp", true},
  };
  for (const auto &C : Cases) {
    const TBitmap32 *B = Pg.V.Picture(C.Src);
    EXPECT_EQ(B != nullptr, C.Shown) << Utf16ToUtf8(C.Src);
    if (B) {
      EXPECT_EQ(B->Width(), 16);
    }
  }
  EXPECT_EQ(Pg.Button(u"b")->SRC, u"certviewer:certok.bmp");
  EXPECT_EQ(Pg.Button(u"c")->SRC, kNoImageIcon);
  EXPECT_EQ(Pg.Button(u"b")->mywidth, 16);
  EXPECT_EQ(Pg.Button(u"c")->myheight, 16);
  // Painted: the two shown images and both buttons, at their own size, and
  // the three missing pictures' placeholders, each with its icon in its frame.
  TRecordingCanvas C;
  Pg.V.PaintWithPictures(C);
  const auto Drawn = PicturesDrawn(C);
  ASSERT_EQ(Drawn.size(), 4u);
  EXPECT_EQ(PlaceholderIcons(C), 3u);
  for (const auto &D : Drawn) EXPECT_NE(D.find("16x16 to 16x16"), std::string::npos) << D;
  // A new document asks again.
  Pg.Asked.clear();
  Pg.V.clear();
  Pg.V.LoadFromBuffer("<img src=\"certviewer:certok.bmp\">", 33);
  EXPECT_EQ(Pg.Asked, std::set<std::string>{"certviewer:certok.bmp"});
}

TEST(ViewerCss, WithoutAHostOnlyDataUrlsAndTheBuiltInPictureShow) {
  PicturePage Pg(false);
  EXPECT_NE(Pg.V.Picture(Utf8ToUtf16(Pg.Data)), nullptr);
  EXPECT_EQ(Pg.V.Picture(u"certviewer:certok.bmp"), nullptr);
  EXPECT_EQ(Pg.V.Picture(Utf8ToUtf16(Pg.Dir / "local.bmp")), nullptr);
  EXPECT_EQ(Pg.Button(u"b")->SRC, kNoImageIcon);
  TRecordingCanvas C;
  Pg.V.PaintWithPictures(C);
  EXPECT_EQ(PicturesDrawn(C).size(), 3u);  // the data URL and both buttons' icons
  EXPECT_EQ(PlaceholderIcons(C), 4u);      // the four pictures the page cannot have
}

TEST(ViewerCss, ChunkedReadsEndWithAShortOrEmptyRead) {
  struct Case {
    std::size_t Size;
    int Reads;
  } Cases[] = {{0, 1}, {100, 1}, {8192, 2}, {8193, 2}, {16384, 3}};
  for (const auto &C : Cases) {
    Viewer T;
    T.V.InstantLoad = true;
    int Reads = 0;
    T.V.LoadFromStream(std::make_unique<TCountingStream>(C.Size ? Padded(C.Size) : std::string(), Reads));
    EXPECT_FALSE(T.V.Loading()) << C.Size;
    EXPECT_EQ(Reads, C.Reads) << C.Size;
    EXPECT_EQ(T.V.LoadedBytes(), static_cast<std::int64_t>(C.Size));
    EXPECT_EQ(C.Size ? T.V.TextLines() > 0 : T.V.TextLines() == 0, true) << C.Size;
  }
}

TEST(ViewerCss, InstantLoadReturnsParsedAndTimedLoadsStepOnTheTimer) {
  Viewer T;
  T.V.InstantLoad = true;
  T.V.LoadFromBuffer("<p>one</p><p>two</p>", 20);
  EXPECT_EQ(T.V.GetAllTextW().substr(0, 3), u"one");

  Viewer U;
  const std::string Doc = Padded(100000);
  U.V.LoadFromBuffer(Doc.data(), Doc.size());
  EXPECT_TRUE(U.V.Loading());
  EXPECT_EQ(U.W.Timers.at(kTimerLoad), kLoadTickMs);
  // Each tick parses chunks for its slice: with a clock that moves 4 ms a
  // reading, a few chunks a tick.
  U.W.Step = 4;
  U.V.WMTimer(kTimerLoad);
  EXPECT_GT(U.V.LoadedBytes(), kLoadChunk);
  EXPECT_LT(U.V.LoadedBytes(), 100000);
  U.RunTimer();
  EXPECT_FALSE(U.V.Loading());
  EXPECT_EQ(U.V.LoadedBytes(), 100000);
  EXPECT_EQ(U.W.Timers.count(kTimerLoad), 0u);
  EXPECT_NE(U.V.GetAllTextW().find(u"e"), std::u16string::npos);
}

TEST(ViewerCss, TheBudgetEndsALargeLoadWithAClosingLine) {
  Viewer T;
  std::string Doc;
  Doc.reserve(10 << 20);
  for (int i = 0; Doc.size() < (10u << 20); ++i) Doc += "<p>paragraph " + std::to_string(i) + "</p>\n";
  T.W.Step = 50;
  T.V.InstantLoad = true;
  T.V.LoadFromBuffer(Doc.data(), Doc.size());
  EXPECT_FALSE(T.V.Loading());
  EXPECT_GT(T.V.LoadedBytes(), 0);
  EXPECT_LT(T.V.LoadedBytes(), static_cast<std::int64_t>(Doc.size()));
  const std::u16string Text = T.V.GetAllTextW();
  EXPECT_NE(Text.find(u"paragraph 0"), std::u16string::npos);
  EXPECT_NE(Text.find(u"The rest of this message was not shown"), std::u16string::npos);
}

TEST(ViewerCss, AQuickStartShowsAShortMessageAtOnceAndAllOfALongOneInSlices) {
  std::string Long;
  for (int i = 0; Long.size() < (1u << 20); ++i) Long += "<p>paragraph " + std::to_string(i) + "</p>\n";
  const std::string LastWord = "paragraph " + std::to_string(std::count(Long.begin(), Long.end(), '\n') - 1);
  std::string Sheet = "<style>";
  for (int i = 0; i < 20000; ++i) Sheet += ".c" + std::to_string(i) + "{color:#123456}\n";
  Sheet += "</style><p>after the sheet</p>";
  const struct {
    const char *Name;
    std::string Doc, Last;
    bool DoneAtOnce;
  } Cases[] = {
      {"short", "<p>one</p><p>two</p>", "two", true},
      {"a megabyte of paragraphs", Long, LastWord, false},
      {"a long style sheet", Sheet, "after the sheet", false},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    Viewer T;
    T.W.Step = 80;  // every reading of the clock: 80 ms, one chunk a tick
    T.V.QuickStart = true;
    T.V.LoadFromBuffer(C.Doc.data(), C.Doc.size());
    EXPECT_EQ(T.V.Loading(), !C.DoneAtOnce);
    const int Ticks = T.RunTimer();
    EXPECT_FALSE(T.V.Loading());
    // Far past the budget of a load that holds the window, nothing is dropped.
    if (!C.DoneAtOnce) {
      EXPECT_GT(T.W.Now - 5000, kLoadBudgetMs);
      EXPECT_GT(Ticks, 1);
    }
    EXPECT_EQ(T.V.LoadedBytes(), static_cast<std::int64_t>(C.Doc.size()));
    const std::u16string Text = T.V.GetAllTextW();
    EXPECT_NE(Text.find(Utf8ToUtf16(C.Last)), std::u16string::npos);
    EXPECT_EQ(Text.find(u"The rest of this message was not shown"), std::u16string::npos);
  }
}

TEST(ViewerCss, ALargeTableIsBuiltOverSeveralTicksAndShowsOnceWhole) {
  std::string Doc = "<p>before</p>";
  for (int i = 0; i < 1000; ++i) Doc += "<table><tr><td>";
  Doc += "<p>innermost</p>";
  for (int i = 0; i < 1000; ++i) Doc += "</td></tr></table>";
  Doc += "<p>after</p>";
  Viewer Sliced;
  Sliced.W.Step = 1;
  Sliced.V.QuickStart = true;
  Sliced.V.LoadFromBuffer(Doc.data(), Doc.size());
  int HalfBuilt = 0;
  for (int Ticks = 0; Sliced.V.Loading() && Ticks < 100000; ++Ticks) {
    if (Sliced.V.Driver()->Building()) {
      // Between the ticks the table is held back whole, and what follows it waits.
      ++HalfBuilt;
      Sliced.V.UpdateLines();
      const std::u16string Text = Sliced.V.GetAllTextW();
      EXPECT_NE(Text.find(u"before"), std::u16string::npos);
      EXPECT_EQ(Text.find(u"innermost"), std::u16string::npos);
      EXPECT_EQ(Text.find(u"after"), std::u16string::npos);
    }
    Sliced.V.WMTimer(kTimerLoad);
  }
  EXPECT_FALSE(Sliced.V.Loading());
  EXPECT_GT(HalfBuilt, 1);
  Viewer AtOnce;
  AtOnce.V.InstantLoad = true;
  AtOnce.V.LoadFromBuffer(Doc.data(), Doc.size());
  EXPECT_EQ(DumpLayout(*Sliced.V.Driver()->Body()), DumpLayout(*AtOnce.V.Driver()->Body()));
  const std::u16string Text = Sliced.V.GetAllTextW();
  EXPECT_NE(Text.find(u"innermost"), std::u16string::npos);
  EXPECT_NE(Text.find(u"after"), std::u16string::npos);
}

// A tick whose time runs out inside a chunk stops there: the chunk's
// elements left wait in order and the next tick goes on with them, so the
// document ends as a load at once makes it.
TEST(ViewerCss, ATickStopsInsideAChunkAndTheNextGoesOnWhereItStopped) {
  std::string Doc = "<style>";
  for (int i = 0; i < 200; ++i) Doc += "[title=t" + std::to_string(i) + "]{color:#00ff00} .c" + std::to_string(i) + "{margin:1px}\n";
  Doc += "</style>";
  for (int i = 0; Doc.size() < 6 * kLoadChunk; ++i)
    Doc += "<p class=c" + std::to_string(i % 300) + " title=t" + std::to_string(i % 250) + ">p" + std::to_string(i) +
           " <b>b</b></p>\n";
  Viewer Sliced;
  Sliced.W.Step = 20;  // every reading of the clock ends the slice
  Sliced.V.QuickStart = true;
  Sliced.V.LoadFromBuffer(Doc.data(), Doc.size());
  int InsideAChunk = 0;
  std::int64_t Bytes = -1;
  for (int Ticks = 0; Sliced.V.Loading() && Ticks < 100000; ++Ticks) {
    // Stopped with elements of the chunk read last still waiting.
    if (Sliced.V.Driver()->Busy() && !Sliced.V.Driver()->Building() && Sliced.V.LoadedBytes() == Bytes) ++InsideAChunk;
    Bytes = Sliced.V.LoadedBytes();
    Sliced.V.WMTimer(kTimerLoad);
  }
  EXPECT_FALSE(Sliced.V.Loading());
  EXPECT_GT(InsideAChunk, 6);
  Viewer AtOnce;
  AtOnce.V.InstantLoad = true;
  AtOnce.V.LoadFromBuffer(Doc.data(), Doc.size());
  EXPECT_EQ(Sliced.V.LoadedBytes(), static_cast<std::int64_t>(Doc.size()));
  EXPECT_EQ(Sliced.V.GetAllTextW(), AtOnce.V.GetAllTextW());
  EXPECT_EQ(DumpLayout(*Sliced.V.Driver()->Body()), DumpLayout(*AtOnce.V.Driver()->Body()));
}

// A window whose vertical bar, while shown, takes 16 pixels of its width.
class TBarWindow : public TTickingWindow {
public:
  int ClientWidth() const override {
    const bool Bar = VBar.Kind == stAll || (VBar.Kind == stifneed && VBar.Max >= VBar.Page);
    return Width - (Bar ? 16 : 0);
  }
};

// The first screen's filling brings the bar, and with it a narrower window:
// the elements still waiting are styled and placed in the next slices, and
// the document is laid out for the narrower window once they are, as a load
// at once lays it out.
TEST(ViewerCss, TheFirstScreenLeavesTheWorkLeftToTheNextSlices) {
  std::string Doc = "<style>";
  for (int i = 0; i < 200; ++i)
    Doc += "[title=t" + std::to_string(i) + "]{color:#00ff00} div.d" + std::to_string(i) + " p{margin:1px}\n";
  Doc += "</style>";
  for (int i = 0; Doc.size() < 4 * kLoadChunk; ++i)
    Doc += "<div class=d" + std::to_string(i % 250) + "><p title=t" + std::to_string(i % 230) + ">paragraph " +
           std::to_string(i) + " <b>b</b></p></div>\n";
  struct TCase {
    const char *Name;
    std::uint64_t Step;  // clock ticks a reading of the clock takes
  } Cases[] = {{"every reading ends the slice", 20}, {"a few readings a slice", 3}};
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TBarWindow W;
    W.Width = 300;
    W.Height = 100;
    TViewerCss V{&W};
    W.Step = C.Step;
    V.QuickStart = true;
    bool Shown = false;
    int WaitingAtFirstScreen = -1, SlicesAfter = 0;
    auto Look = [&] {
      if (Shown || !V.IsVisible()) return;
      Shown = true;
      // The slice that showed the first screen ended with its work left.
      WaitingAtFirstScreen = V.Driver()->Busy() ? 1 : 0;
      EXPECT_EQ(W.ClientWidth(), 284);
    };
    V.LoadFromBuffer(Doc.data(), Doc.size());
    Look();
    for (int Ticks = 0; V.Loading() && Ticks < 100000; ++Ticks) {
      if (Shown) ++SlicesAfter;
      V.WMTimer(kTimerLoad);
      Look();
    }
    EXPECT_FALSE(V.Loading());
    EXPECT_EQ(WaitingAtFirstScreen, 1);
    EXPECT_GT(SlicesAfter, 1);
    EXPECT_EQ(V.Driver()->Layout.WindowWidth, W.ClientWidth());
    TBarWindow AtOnceW;
    AtOnceW.Width = 300;
    AtOnceW.Height = 100;
    TViewerCss AtOnce{&AtOnceW};
    AtOnce.InstantLoad = true;
    AtOnce.LoadFromBuffer(Doc.data(), Doc.size());
    EXPECT_EQ(AtOnce.Driver()->Layout.WindowWidth, 284);
    EXPECT_EQ(V.GetAllTextW(), AtOnce.GetAllTextW());
    EXPECT_EQ(DumpLayout(*V.Driver()->Body()), DumpLayout(*AtOnce.Driver()->Body()));
  }
}

// A paragraph of a few hundred kilobytes is measured and placed a piece at a
// time over the load's slices, its lines broken as one text breaks: every
// full line holds as many of the equal words as the others, and the layout
// is that of a load at once.
TEST(ViewerCss, ALongParagraphIsPlacedOverSeveralSlices) {
  std::string Doc = "<p>";
  while (Doc.size() < 300000) Doc += "abcdefg ";
  Doc += "</p><p>after</p>";
  Viewer U;
  U.W.Step = 16;  // one chunk a tick
  U.V.LoadFromBuffer(Doc.data(), Doc.size());
  int SlicesOnTheParagraph = 0;
  for (int Ticks = 0; U.V.Loading() && Ticks < 100000; ++Ticks) {
    U.V.WMTimer(kTimerLoad);
    if (U.V.Loading() && U.V.LoadedBytes() == static_cast<std::int64_t>(Doc.size()) && U.V.Driver()->Busy())
      ++SlicesOnTheParagraph;
  }
  EXPECT_FALSE(U.V.Loading());
  EXPECT_GT(SlicesOnTheParagraph, 1);
  Viewer AtOnce;
  AtOnce.V.InstantLoad = true;
  AtOnce.V.LoadFromBuffer(Doc.data(), Doc.size());
  EXPECT_EQ(U.V.GetAllTextW(), AtOnce.V.GetAllTextW());
  EXPECT_EQ(DumpLayout(*U.V.Driver()->Body()), DumpLayout(*AtOnce.V.Driver()->Body()));
  const auto &Lines = U.V.FormatLines();
  ASSERT_GT(Lines.size(), 100u);
  const int Full = Lines[1].FirstChar - Lines[0].FirstChar;
  EXPECT_GT(Full, 8);
  // The paragraph's last line and the one after it hold less.
  for (std::size_t i = 1; i + 3 < Lines.size(); ++i)
    ASSERT_EQ(Lines[i + 1].FirstChar - Lines[i].FirstChar, Full) << "line " << i;
}

TEST(ViewerCss, CompleteLoadLoadsTheRestAtOnce) {
  Viewer T;
  const std::string Doc = Padded(200000);
  T.V.LoadFromBuffer(Doc.data(), Doc.size());
  ASSERT_TRUE(T.V.Loading());
  T.V.CompleteLoad();
  EXPECT_FALSE(T.V.Loading());
  EXPECT_EQ(T.V.LoadedBytes(), 200000);
  EXPECT_EQ(T.W.Timers.count(kTimerLoad), 0u);
}

TEST(ViewerCss, UserStyleSheetOnlyForSettingsOffTheDefaults) {
  Viewer T;
  EXPECT_EQ(T.V.UserStyleSheet(), "");
  T.V.LColor = 0x0000FF;  // red links
  EXPECT_EQ(T.V.UserStyleSheet(), "a {COLOR : #FF0000 } ");
  T.V.LColor = 0xFF0000;
  T.V.Font = {u"Verdana", 12, 0x00FF00};
  T.V.ControlColor = 0xEEEEEE;
  EXPECT_EQ(T.V.UserStyleSheet(),
            "Body {color : #00FF00; FONT-FAMILY : \"Verdana\"; FONT-SIZE : 12px; background-color : #EEEEEE; }; "
            "Table {color : #00FF00; FONT-FAMILY : \"Verdana\"; FONT-SIZE : 12px; }; ");
}

TEST(ViewerCss, ALoadShowsItsContentOnceTheFirstScreenIsFilled) {
  Viewer U;
  U.W.Step = 16;  // one chunk a tick
  std::string Doc = "<p>a</p>" + std::string(9000, ' ');
  for (int i = 0; i < 200; ++i) Doc += "<p>line</p>";
  U.V.LoadFromBuffer(Doc.data(), Doc.size());
  auto Painted = [&] {
    TRecordingCanvas C;
    U.V.PaintWithPictures(C);
    return !C.CallsStartingWith("TextRun").empty();
  };
  EXPECT_FALSE(Painted());
  U.V.WMTimer(kTimerLoad);
  EXPECT_TRUE(U.V.Loading());
  EXPECT_FALSE(Painted());  // one short line: not yet a screen
  U.V.WMTimer(kTimerLoad);
  EXPECT_TRUE(Painted());
  U.RunTimer();
  EXPECT_TRUE(Painted());
  // A document shorter than the screen shows when its load ends.
  U.V.LoadFromBuffer("<p>short</p>", 12);
  EXPECT_FALSE(Painted());
  U.RunTimer();
  EXPECT_TRUE(Painted());
}

// A load keeps its content hidden while the body is no taller than the
// window, and shows it at the first chunk that takes the body past the
// window's height, whatever the window's width.
TEST(ViewerCss, TheFirstScreenIsFullOnceTheBodyPassesTheWindowsHeight) {
  std::string Doc;
  for (int i = 0; i < 60; ++i) Doc += "<div style=\"height:30px\">b" + std::to_string(i) + "</div>" + std::string(3000, ' ');
  struct TCase {
    const char *Name;
    int Width, Height;
  } Cases[] = {{"wide and short", 600, 100}, {"narrow and tall", 100, 400}, {"square", 300, 300}};
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    Viewer U;
    U.W.Width = C.Width;
    U.W.Height = C.Height;
    U.W.Step = 16;  // one chunk a tick
    U.V.LoadFromBuffer(Doc.data(), Doc.size());
    auto BodyHeight = [&] {
      const TFormatBox *Body = U.V.Driver()->Body();
      return Body ? Body->Top + Body->YinLine : 0;
    };
    int ShownAt = -1, HiddenBefore = 0;
    for (int Tick = 0; U.V.Loading() && Tick < 1000; ++Tick) {
      U.V.WMTimer(kTimerLoad);
      if (!U.V.Loading()) break;
      if (!U.V.IsVisible()) {
        EXPECT_LE(BodyHeight(), C.Height) << "hidden after tick " << Tick;
        HiddenBefore = BodyHeight();
        continue;
      }
      ShownAt = BodyHeight();
      break;
    }
    ASSERT_GT(ShownAt, 0) << "the content shows while the load goes on";
    EXPECT_GT(ShownAt, C.Height);
    EXPECT_LE(HiddenBefore, C.Height);
    EXPECT_LT(ShownAt - HiddenBefore, 200) << "shown at the chunk that filled the screen";
    U.RunTimer();
    EXPECT_TRUE(U.V.IsVisible());
  }
}

TEST(ViewerCss, ANewDocumentHasNoSelectionCaretOrHitsAndAFocusedCaretIsPlacedAfterItsLoad) {
  Viewer T;
  T.V.InstantLoad = true;
  T.V.LoadFromBuffer("<p>one two one</p>", 18);
  T.V.SelectAll();
  T.V.LocateChar(5);
  ASSERT_TRUE(T.V.FindAndSelect(u"one", false, true, false));
  T.V.LoadFromBuffer("<p>other</p>", 12);
  int F = 0, L = 0;
  T.V.GetSelectPoint(F, L);
  EXPECT_EQ(F, -1);
  EXPECT_TRUE(T.V.fmSelectBeg.empty());
  EXPECT_EQ(T.V.CaretChar(), -1);  // the viewer has not the focus
  T.V.Perform(WM_SETFOCUS, 0, 0);
  T.V.LoadFromBuffer("<p>third</p>", 12);
  EXPECT_EQ(T.V.CaretChar(), 0);
}

TEST(ViewerCss, CtrlCCopiesOnlyWithSelfCopyToKbd) {
  Viewer T;
  T.V.InstantLoad = true;
  T.V.LoadFromBuffer("<p>copied</p>", 13);
  T.V.SelectAll();
  T.V.Caret_on = false;  // with a caret every key is consumed
  Clipboard().SetFormats({});
  std::string Got;
  EXPECT_FALSE(T.V.DefaultKeyDown('C', false, true, false));
  EXPECT_FALSE(Clipboard().GetFormat(kClipboardText, Got));
  T.V.SelfCopyToKbd = true;
  EXPECT_TRUE(T.V.DefaultKeyDown('C', false, true, false));
  ASSERT_TRUE(Clipboard().GetFormat(kClipboardText, Got));
  EXPECT_EQ(Got.substr(0, 6), "copied");
  EXPECT_FALSE(T.V.DefaultKeyDown('C', true, true, false));  // Ctrl+Shift+C is not a copy
}

TEST(ViewerCss, HoverReportsALinkOnceAndAgainAfterTenSeconds) {
  Viewer T;
  T.V.InstantLoad = true;
  T.V.LoadFromBuffer("<p><a href=\"http://x.test/\">link</a> plain</p>", 44);
  std::vector<std::u16string> Seen;
  T.V.OnHotSpotCovered = [&](TObject *, const std::u16string &S) { Seen.push_back(S); };
  const auto &L = T.V.FormatLines().front();
  T.V.MouseOver(L.X + 3, L.Y + 2);
  T.V.MouseOver(L.X + 4, L.Y + 2);
  EXPECT_EQ(Seen.size(), 1u);
  T.W.Now += 10001;
  T.V.MouseOver(L.X + 4, L.Y + 2);
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(Seen[1], u"http://x.test/");
  EXPECT_EQ(T.W.CursorValue, curspointer);
  T.V.MouseOver(L.X + 6 * 6, L.Y + 2);  // "plain"
  ASSERT_EQ(Seen.size(), 3u);
  EXPECT_EQ(Seen[2], u"");
  EXPECT_NE(T.W.CursorValue, curspointer);
}

TEST(ViewerCss, HoverOverAnImageMapReportsTheAreaAndItsAlternativeText) {
  Viewer T;
  T.V.InstantLoad = true;
  const std::string Html = "<p><a href=\"own\"><img src=x width=100 height=40 alt=picture usemap=#m></a></p>"
                           "<map name=m><area shape=rect coords=\"0,0,49,40\" href=\"area\" alt=\"left half\"></map>";
  T.V.LoadFromBuffer(Html.data(), Html.size());
  std::vector<std::pair<std::u16string, std::u16string>> Seen;
  T.V.OnHotSpotCoveredEx = [&](TObject *, const std::u16string &S, bool IsImage, const std::u16string &Alt) {
    EXPECT_TRUE(S.empty() || IsImage);
    Seen.emplace_back(S, Alt);
  };
  const auto &L = T.V.FormatLines().front();
  const int Top = L.Y + std::max(0, L.Line->BasLine - 40);
  T.V.MouseOver(L.X + 10, Top + 10);
  T.W.Now += 10001;  // the same object is reported again only after 10 seconds
  T.V.MouseOver(L.X + 80, Top + 10);
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(Seen[0], std::make_pair(std::u16string(u"area"), std::u16string(u"left half")));
  EXPECT_EQ(Seen[1], std::make_pair(std::u16string(u"own"), std::u16string(u"picture")));
}

TEST(ViewerCss, AnEngineFailureShowsTheEscapedErrorPage) {
  Viewer T;
  T.V.InstantLoad = true;
  T.V.StepHook = [] { throw Exception("bad <b>markup</b>"); };
  T.V.LoadFromBuffer("<p>doc</p>", 10);
  EXPECT_FALSE(T.V.Loading());
  const std::u16string Text = T.V.GetAllTextW();
  EXPECT_NE(Text.find(u"Invalid HTML !"), std::u16string::npos);
  EXPECT_NE(Text.find(u"Exception bad <b>markup</b>TCssViewer.GetDate"), std::u16string::npos) << Utf16ToUtf8(Text);
}

}  // namespace
}  // namespace render
