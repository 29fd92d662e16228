// Laying out HTML mail with the rendering engine, measured with the Qt
// measurer (DejaVu fonts, offscreen), beside litehtml (a document container
// over the same Qt font metrics) and QTextDocument (setHtml, then layout at
// the same width), on three documents made at run time: a 1 MB newsletter of
// nested tables, 2 MB of text with quotes and lists, and a page of 500
// images. For each engine and document, in a child process of its own (so
// that its peak memory is its own): the time to the first painted screen,
// the total load and layout (for every engine without painting), a relayout after a width change, the time per
// scrolled page and the peak memory; for the engine also its longest single
// load step (the document arrives in 16 KB pieces, as from the network).
// Goals: total layout no slower than the faster peer, first screen under
// 100 ms, no single load step over 20 ms. A missed goal, like any failure
// to do the work, exits non-zero.
//
// Then the message viewer over its Qt window, loading as it does for a
// message (QuickStart: a first slice, then timed slices on the window's
// timer) inside the Qt event loop, where a 1 ms heartbeat timer measures the
// longest time the window's thread was held: the text of a 10 MB message of
// one paragraph taken in under 1 s, and that message and messages of 100,000
// style rules (of descendant selectors, of plain class rules, and of mixed
// kinds) and of 100,000 nested tables loaded without any step over 100 ms and
// shown to their last paragraph. These goals fail the benchmark when missed.

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QEventLoop>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>

#include <litehtml.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ui/qt_canvas.h"
#include "platform/utf.h"
#include "render/layout/css_driver.h"
#include "render/layout/format_box.h"
#include "render/ui/css_viewer_view.h"
#include "bench/bench_goals.h"

namespace {

constexpr int kWidth = 800, kHeight = 600, kNarrow = 600;
constexpr std::size_t kChunk = 16 * 1024;

[[noreturn]] void Fail(const std::string &Why) {
  std::fprintf(stderr, "render_layout_bench: %s\n", Why.c_str());
  std::exit(1);
}

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

struct TRandom {
  unsigned Seed = 12345;
  unsigned operator()() { return Seed = Seed * 1103515245u + 12345u, (Seed >> 16) & 0x7FFF; }
};

const char *const kWords[] = {"message", "the",   "server", "answered", "with", "a",    "folder",
                              "list",    "quite", "slowly", "and",      "then", "sale", "colours"};

std::string Words(TRandom &R, int N) {
  std::string S;
  for (int i = 0; i < N; ++i) {
    if (i) S += ' ';
    S += kWords[R() % 14];
  }
  return S;
}

// Sections of a newsletter, one after another: a centred wrapper, a header
// picture, two floating columns of nested tables, a price table, a footer.
std::string MakeNewsletter() {
  TRandom R;
  std::string H = "<html><body bgcolor=\"#eeeeee\">";
  while (H.size() < 1000 * 1000) {
    H += "<table width=\"100%\" cellpadding=0 cellspacing=0><tr><td align=center>"
         "<table width=600 cellpadding=0 cellspacing=0 bgcolor=\"#ffffff\">"
         "<tr><td style=\"padding:10px\"><img src=\"580x80.png\" width=580 height=80 alt=\"Header\"></td></tr>"
         "<tr><td>";
    for (int c = 0; c < 2; ++c) {
      H += std::string("<table width=290 cellpadding=5 cellspacing=0 align=") + (c ? "right" : "left") + ">";
      for (int r = 0; r < 3; ++r)
        H += "<tr><td><table cellpadding=2><tr><td><img src=\"60x60.png\" width=60 height=60></td><td><b>" +
             Words(R, 3) + "</b><br>" + Words(R, 25) + "</td></tr></table></td></tr>";
      H += "</table>";
    }
    H += "</td></tr><tr><td><table width=\"100%\" border=1 style=\"border-collapse:collapse\">";
    for (int r = 0; r < 6; ++r)
      H += "<tr><td>" + Words(R, 3) + "</td><td align=right>" + std::to_string(R() % 100) +
           ".00</td><td align=right>" + std::to_string(R() % 100) + ".50</td></tr>";
    H += "</table></td></tr><tr><td align=center height=40>" + Words(R, 12) +
         " <a href=\"https://shop.example/u\">Unsubscribe</a></td></tr></table></td></tr></table>\n";
  }
  return H + "</body></html>";
}

// Paragraphs of a long discussion: quotes of two levels, lists.
std::string MakeQuotedText() {
  TRandom R;
  std::string H = "<html><body>";
  while (H.size() < 2 * 1000 * 1000) {
    const unsigned K = R() % 6;
    if (K == 0) {
      H += "<blockquote>" + Words(R, 40) + "<blockquote>" + Words(R, 30) + "</blockquote></blockquote>\n";
    } else if (K == 1) {
      H += "<ul>";
      for (int i = 0; i < 5; ++i) H += "<li>" + Words(R, 8) + "</li>";
      H += "</ul>\n";
    } else if (K == 2) {
      H += "<ol><li>" + Words(R, 10) + "</li><li>" + Words(R, 12) + "</li></ol>\n";
    } else {
      H += "<p>" + Words(R, 60) + "</p>\n";
    }
  }
  return H + "</body></html>";
}

// 500 pictures of ten sizes, with captions between them.
std::string MakeImages() {
  TRandom R;
  std::string H = "<html><body>";
  for (int i = 0; i < 500; ++i) {
    const int W = 40 + 40 * (i % 10), Ht = 30 + 20 * (i % 10);
    H += "<img src=\"" + std::to_string(W) + "x" + std::to_string(Ht) + ".png\" width=" + std::to_string(W) +
         " height=" + std::to_string(Ht) + " alt=\"picture\"> ";
    if (i % 5 == 4) H += "<p>" + Words(R, 20) + "</p>\n";
  }
  return H + "</body></html>";
}

bool SizeFromName(const std::string &S, int &W, int &H) {
  return std::sscanf(S.c_str(), "%dx%d.png", &W, &H) == 2;
}

struct TFigures {
  double FirstScreen = 0, Total = 0, Relayout = 0, PerPage = 0, LongestStep = 0;
  int Height = 0, Pages = 0;
  bool Ok = false;
};

// ---- The rendering engine

class TPictureSizes : public render::TImageSizeSource {
public:
  bool PictureSize(const std::u16string &Src, int &W, int &H) override {
    return SizeFromName(std::string(Src.begin(), Src.end()), W, H);
  }
};

// A line with its place in the document, for painting a screen.
struct TPlacedLine {
  const render::TFormatLine *Line;
  int X, Y;
};

void CollectLines(const render::TFormatBox &Body, std::vector<TPlacedLine> &Out) {
  struct TFrame {
    const render::TFormatBox *Box;
    int X, Y;
  };
  std::vector<TFrame> Stack{{&Body, 0, 0}};
  while (!Stack.empty()) {
    const TFrame F = Stack.back();
    Stack.pop_back();
    for (const auto &L : F.Box->Lines) Out.push_back({L.get(), F.X, F.Y});
    for (const auto &O : F.Box->Objs)
      if (O->IsBox()) {
        const auto *B = static_cast<const render::TFormatBox *>(O.get());
        Stack.push_back({B, F.X + B->Left, F.Y + B->Top});
      }
  }
  std::sort(Out.begin(), Out.end(),
            [](const TPlacedLine &A, const TPlacedLine &B) { return A.Y + A.Line->BegY < B.Y + B.Line->BegY; });
}

// Paints the text of the lines that stand in the screen from Top.
void PaintEngineScreen(QPainter &P, const std::vector<TPlacedLine> &Lines, int Top) {
  P.fillRect(0, 0, kWidth, kHeight, Qt::white);
  auto It = std::lower_bound(Lines.begin(), Lines.end(), Top - 200,
                             [](const TPlacedLine &L, int Y) { return L.Y + L.Line->BegY < Y; });
  for (; It != Lines.end() && It->Y + It->Line->BegY < Top + kHeight; ++It) {
    const render::TFormatLine &L = *It->Line;
    for (const auto &Part : L.parts) {
      if (!Part.FormatInline || Part.FormatInline->FormatType() != render::fotFormatText) continue;
      const auto *Run = static_cast<const render::TFormatText *>(Part.FormatInline);
      if (Run->TextStyle && Run->TextStyle->PDtdFont) P.setFont(PixelFontToQFont(Run->TextStyle->PDtdFont->FontHDC));
      const QString T = QString::fromStdU16String(Run->GetTextW(Part.partfirst, Part.partcount));
      P.drawText(It->X + Part.X, It->Y + L.BegY + L.BasLine - Top, T);
    }
  }
}

TFigures RunEngine(const std::string &Html) {
  TFigures F;
  TQtTextMeasurer M;
  TPictureSizes Sizes;
  render::TDTDparsing Parser;
  render::TCssDriver D(&Parser, nullptr, &M);
  D.SetFontList({u"DejaVu Sans", u"DejaVu Sans Mono", u"DejaVu Serif"},
                {{"serif", "DejaVu Serif"}, {"sans-serif", "DejaVu Sans"}, {"monospace", "DejaVu Sans Mono"}});
  D.Layout.WindowWidth = kWidth;
  D.Layout.WindowHeight = kHeight;
  D.Layout.Images = &Sizes;
  QImage Screen(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter P(&Screen);
  // The font system is up before the clock starts, as in the running program.
  const char16_t Warm[] = u"warm";
  M.PrefixWidth(TPixelFont{u"DejaVu Serif", 16}, Warm, 4);
  P.drawText(0, 0, QStringLiteral("warm"));
  const auto T0 = Clock::now();
  bool Painted = false;
  // The first screen painted during the load: not part of the load and
  // layout (the peers' totals do not paint either).
  double PaintMs = 0;
  for (std::size_t i = 0; i < Html.size(); i += kChunk) {
    const auto S0 = Clock::now();
    const std::size_t N = std::min(kChunk, Html.size() - i);
    Parser.AddDate(Html.data() + i, static_cast<int>(N));
    D.TakeReports();
    F.LongestStep = std::max(F.LongestStep, Ms(Clock::now() - S0));
    if (!Painted && D.Body() && D.Body()->YinLine >= kHeight) {
      const auto Q0 = Clock::now();
      std::vector<TPlacedLine> Lines;
      CollectLines(*D.Body(), Lines);
      PaintEngineScreen(P, Lines, 0);
      F.FirstScreen = Ms(Clock::now() - T0);
      PaintMs = Ms(Clock::now() - Q0);
      Painted = true;
    }
  }
  const auto S0 = Clock::now();
  Parser.EndLoadCloseTags();
  D.TakeReports();
  D.CloseBody();
  F.LongestStep = std::max(F.LongestStep, Ms(Clock::now() - S0));
  F.Total = Ms(Clock::now() - T0) - PaintMs;
  if (!D.Body()) return F;
  std::vector<TPlacedLine> Lines;
  CollectLines(*D.Body(), Lines);
  if (!Painted) {
    PaintEngineScreen(P, Lines, 0);
    F.FirstScreen = Ms(Clock::now() - T0);
  }
  F.Height = D.Body()->ContentHeight;
  // Scrolling the whole document a screen at a time.
  const auto P0 = Clock::now();
  for (int Top = 0; Top < F.Height; Top += kHeight, ++F.Pages) PaintEngineScreen(P, Lines, Top);
  F.PerPage = F.Pages ? Ms(Clock::now() - P0) / F.Pages : 0;
  const auto R0 = Clock::now();
  D.Layout.WindowWidth = kNarrow;
  D.ReFormatAllObjs();
  F.Relayout = Ms(Clock::now() - R0);
  F.Ok = !Lines.empty() && D.Body()->ContentHeight > 0;
  return F;
}

// ---- litehtml, with the same Qt fonts

// The display and table rules litehtml needs of a master style sheet.
const char kMasterCss[] =
    "html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6,"
    " noframes, ol, p, ul, center, dir, hr, menu, pre { display: block }"
    " head, style, script, title { display: none }"
    " body { margin: 8px } p, blockquote, ul, ol { margin: 1em 0 } blockquote { margin-left: 40px }"
    " ul, ol { padding-left: 40px } li { display: list-item } b, strong { font-weight: bold }"
    " table { display: table; border-spacing: 2px } tr { display: table-row }"
    " thead { display: table-header-group } tbody { display: table-row-group }"
    " td, th { display: table-cell; padding: 1px; vertical-align: inherit } th { font-weight: bold }"
    " img { display: inline-block } a { color: #0000ee; text-decoration: underline }"
    " caption { display: table-caption }";

class TQtContainer : public litehtml::document_container {
public:
  explicit TQtContainer(QPainter *P) : fPainter(P) {}
  struct TFont {
    QFont Font;
    std::unique_ptr<QFontMetrics> Metrics;
  };
  litehtml::uint_ptr create_font(const litehtml::tchar_t *Face, int Size, int Weight, litehtml::font_style Italic,
                                 unsigned int, litehtml::font_metrics *Fm) override {
    auto *F = new TFont;
    QString Family = QString::fromUtf8(Face).section(',', 0, 0).trimmed().remove('"').remove('\'');
    if (Family.compare("serif", Qt::CaseInsensitive) == 0 || Family.isEmpty()) Family = "DejaVu Serif";
    else if (Family.compare("sans-serif", Qt::CaseInsensitive) == 0) Family = "DejaVu Sans";
    F->Font = QFont(Family);
    F->Font.setPixelSize(std::max(1, Size));
    F->Font.setWeight(Weight >= 600 ? QFont::Bold : QFont::Normal);
    F->Font.setItalic(Italic == litehtml::fontStyleItalic);
    F->Metrics = std::make_unique<QFontMetrics>(F->Font);
    if (Fm) {
      Fm->ascent = F->Metrics->ascent();
      Fm->descent = F->Metrics->descent();
      Fm->height = F->Metrics->height();
      Fm->x_height = F->Metrics->xHeight();
      Fm->draw_spaces = true;
    }
    return reinterpret_cast<litehtml::uint_ptr>(F);
  }
  void delete_font(litehtml::uint_ptr H) override { delete reinterpret_cast<TFont *>(H); }
  int text_width(const litehtml::tchar_t *Text, litehtml::uint_ptr H) override {
    return reinterpret_cast<TFont *>(H)->Metrics->horizontalAdvance(QString::fromUtf8(Text));
  }
  void draw_text(litehtml::uint_ptr, const litehtml::tchar_t *Text, litehtml::uint_ptr H, litehtml::web_color,
                 const litehtml::position &Pos) override {
    auto *F = reinterpret_cast<TFont *>(H);
    fPainter->setFont(F->Font);
    fPainter->drawText(Pos.x, Pos.y + F->Metrics->ascent(), QString::fromUtf8(Text));
  }
  int pt_to_px(int Pt) const override { return Pt * 96 / 72; }
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t *get_default_font_name() const override { return "DejaVu Serif"; }
  void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker &) override {}
  void load_image(const litehtml::tchar_t *, const litehtml::tchar_t *, bool) override {}
  void get_image_size(const litehtml::tchar_t *Src, const litehtml::tchar_t *, litehtml::size &Sz) override {
    int W = 0, H = 0;
    if (SizeFromName(Src, W, H)) {
      Sz.width = W;
      Sz.height = H;
    }
  }
  void draw_background(litehtml::uint_ptr, const litehtml::background_paint &) override {}
  void draw_borders(litehtml::uint_ptr, const litehtml::borders &, const litehtml::position &, bool) override {}
  void set_caption(const litehtml::tchar_t *) override {}
  void set_base_url(const litehtml::tchar_t *) override {}
  void link(const std::shared_ptr<litehtml::document> &, const litehtml::element::ptr &) override {}
  void on_anchor_click(const litehtml::tchar_t *, const litehtml::element::ptr &) override {}
  void set_cursor(const litehtml::tchar_t *) override {}
  void transform_text(litehtml::tstring &, litehtml::text_transform) override {}
  void import_css(litehtml::tstring &, const litehtml::tstring &, litehtml::tstring &) override {}
  void set_clip(const litehtml::position &, const litehtml::border_radiuses &, bool, bool) override {}
  void del_clip() override {}
  void get_client_rect(litehtml::position &Client) const override {
    Client.x = Client.y = 0;
    Client.width = fWidth;
    Client.height = kHeight;
  }
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t *, const litehtml::string_map &,
                                                    const std::shared_ptr<litehtml::document> &) override {
    return nullptr;
  }
  void get_media_features(litehtml::media_features &M) const override {
    M.type = litehtml::media_type_screen;
    M.width = M.device_width = fWidth;
    M.height = M.device_height = kHeight;
    M.color = 8;
    M.monochrome = 0;
    M.color_index = 256;
    M.resolution = 96;
  }
  void get_language(litehtml::tstring &Language, litehtml::tstring &Culture) const override {
    Language = "en";
    Culture.clear();
  }
  int fWidth = kWidth;

private:
  QPainter *fPainter;
};

TFigures RunLitehtml(const std::string &Html) {
  TFigures F;
  QImage Screen(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter P(&Screen);
  TQtContainer C(&P);
  P.setFont(QFont("DejaVu Serif"));
  P.drawText(0, 0, QStringLiteral("warm"));
  litehtml::context Ctx;
  Ctx.load_master_stylesheet(kMasterCss);
  const auto T0 = Clock::now();
  litehtml::document::ptr Doc = litehtml::document::createFromUTF8(Html.c_str(), &C, &Ctx);
  if (!Doc) return F;
  Doc->render(kWidth);
  F.Total = Ms(Clock::now() - T0);
  auto Paint = [&](int Top) {
    P.fillRect(0, 0, kWidth, kHeight, Qt::white);
    const litehtml::position Clip(0, 0, kWidth, kHeight);
    Doc->draw(0, 0, -Top, &Clip);
  };
  Paint(0);
  F.FirstScreen = Ms(Clock::now() - T0);
  F.Height = Doc->height();
  const auto P0 = Clock::now();
  for (int Top = 0; Top < F.Height; Top += kHeight, ++F.Pages) Paint(Top);
  F.PerPage = F.Pages ? Ms(Clock::now() - P0) / F.Pages : 0;
  const auto R0 = Clock::now();
  C.fWidth = kNarrow;
  Doc->render(kNarrow);
  F.Relayout = Ms(Clock::now() - R0);
  F.Ok = F.Height > 0;
  return F;
}

// ---- QTextDocument

TFigures RunQTextDocument(const std::string &Html) {
  TFigures F;
  QImage Screen(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter P(&Screen);
  QTextDocument Doc;
  Doc.setDefaultFont(QFont("DejaVu Serif"));
  P.setFont(QFont("DejaVu Serif"));
  P.drawText(0, 0, QStringLiteral("warm"));
  // The pictures as resources of their sizes (ten sizes).
  for (int i = 0; i < 10; ++i) {
    const int W = 40 + 40 * i, H = 30 + 20 * i;
    QImage Img(W, H, QImage::Format_RGB32);
    Img.fill(Qt::gray);
    Doc.addResource(QTextDocument::ImageResource, QUrl(QString("%1x%2.png").arg(W).arg(H)), Img);
  }
  for (const auto &[W, H] : {std::pair{580, 80}, std::pair{60, 60}}) {
    QImage Img(W, H, QImage::Format_RGB32);
    Img.fill(Qt::gray);
    Doc.addResource(QTextDocument::ImageResource, QUrl(QString("%1x%2.png").arg(W).arg(H)), Img);
  }
  const auto T0 = Clock::now();
  Doc.setHtml(QString::fromUtf8(Html.data(), static_cast<qsizetype>(Html.size())));
  Doc.setTextWidth(kWidth);
  F.Height = static_cast<int>(Doc.documentLayout()->documentSize().height());
  F.Total = Ms(Clock::now() - T0);
  auto Paint = [&](int Top) {
    P.fillRect(0, 0, kWidth, kHeight, Qt::white);
    P.save();
    P.translate(0, -Top);
    Doc.drawContents(&P, QRectF(0, Top, kWidth, kHeight));
    P.restore();
  };
  Paint(0);
  F.FirstScreen = Ms(Clock::now() - T0);
  const auto P0 = Clock::now();
  for (int Top = 0; Top < F.Height; Top += kHeight, ++F.Pages) Paint(Top);
  F.PerPage = F.Pages ? Ms(Clock::now() - P0) / F.Pages : 0;
  const auto R0 = Clock::now();
  Doc.setTextWidth(kNarrow);
  Doc.documentLayout()->documentSize();
  F.Relayout = Ms(Clock::now() - R0);
  F.Ok = F.Height > 0;
  return F;
}

enum TEngine { eOurs, eLitehtml, eQTextDocument };
const char *const kEngineNames[] = {"engine", "litehtml", "QTextDocument"};

// Runs one engine on one document in a child; gives its figures and its peak memory in MB.
TFigures InChild(int argc, char **argv, const std::string &Html, TEngine E, double &PeakMB) {
  int Fds[2];
  if (pipe(Fds) != 0) Fail("no pipe");
  const pid_t Pid = fork();
  if (Pid < 0) Fail("no fork");
  if (Pid == 0) {
    close(Fds[0]);
    QApplication App(argc, argv);
    const TFigures F = E == eOurs ? RunEngine(Html) : E == eLitehtml ? RunLitehtml(Html) : RunQTextDocument(Html);
    const bool Written = write(Fds[1], &F, sizeof F) == static_cast<ssize_t>(sizeof F);
    _exit(Written && F.Ok ? 0 : 1);
  }
  close(Fds[1]);
  TFigures F;
  const bool Got = read(Fds[0], &F, sizeof F) == static_cast<ssize_t>(sizeof F);
  close(Fds[0]);
  int Status = 0;
  rusage Usage{};
  if (wait4(Pid, &Status, 0, &Usage) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0 || !Got)
    Fail(std::string(kEngineNames[E]) + "'s run failed");
  PeakMB = Usage.ru_maxrss / 1024.0;
  return F;
}

// ---- The message viewer's loads

// What a viewer load gave: the longest gap between two beats of the
// heartbeat timer while it loaded (the longest step of the window's thread),
// its whole time, the time to take its text, and how many of its paragraphs
// show. Finished false: the load did not end within the bound.
struct TViewerFigures {
  double LongestStep = 0, Total = 0, Text = 0;
  int Shown = 0;
  bool Finished = false;
};

constexpr int kViewerBoundMs = 10 * 60 * 1000;

TViewerFigures RunViewer(const std::string &Html) {
  TViewerFigures F;
  render::TCssViewerView View;
  View.resize(kWidth, kHeight);
  View.show();
  render::TViewerCss &V = View.Viewer();
  V.QuickStart = true;
  QEventLoop Loop;
  // The heartbeat: a beat every millisecond when the thread is free; a
  // longer gap is a step that held the window.
  QTimer Heart;
  Heart.setTimerType(Qt::PreciseTimer);
  Heart.setInterval(1);
  Clock::time_point T0, Last;
  bool Started = false;
  QObject::connect(&Heart, &QTimer::timeout, [&] {
    const auto Now = Clock::now();
    if (!Started) return;
    F.LongestStep = std::max(F.LongestStep, Ms(Now - Last));
    Last = Now;
    if (!V.Loading()) {
      F.Total = Ms(Now - T0);
      F.Finished = true;
      Loop.quit();
    }
  });
  // The load starts from the loop, as the message view starts it.
  QTimer::singleShot(0, [&] {
    T0 = Last = Clock::now();
    Started = true;
    V.LoadFromBuffer(Html.data(), Html.size());
  });
  QTimer::singleShot(kViewerBoundMs, &Loop, &QEventLoop::quit);
  Heart.start();
  Loop.exec();
  Heart.stop();
  if (!F.Finished) return F;
  const auto X0 = Clock::now();
  const std::u16string Text = V.GetAllTextW();
  F.Text = Ms(Clock::now() - X0);
  for (std::size_t At = Text.find(u"paragraph "); At != std::u16string::npos; At = Text.find(u"paragraph ", At + 1))
    ++F.Shown;
  return F;
}

std::string Paragraphs(int N) {
  std::string S;
  for (int i = 0; i < N; ++i) S += "<p>paragraph " + std::to_string(i) + "</p>\n";
  return S;
}

std::string MakeOneParagraph(std::size_t Size) {
  TRandom R;
  std::string S = "<html><body><p>paragraph 0 ";
  while (S.size() < Size) S += Words(R, 64) + ' ';
  return S + "</p></body></html>";
}

std::string MakeManyRules(int Rules, int Paras) {
  std::string S = "<html><head><style>\n";
  for (int i = 0; i < Rules; ++i) S += "p.c" + std::to_string(i) + " td > span.x { color: #123456; margin: 0 }\n";
  return S + "</style></head><body>" + Paragraphs(Paras) + "</body></html>";
}

// Plain class rules, and paragraphs each of a class that one rule names.
std::string MakeClassRules(int Rules, int Paras) {
  std::string S = "<html><head><style>\n";
  for (int i = 0; i < Rules; ++i) S += ".c" + std::to_string(i) + "{color:#123456;margin:0 2px}\n";
  S += "</style></head><body>";
  for (int i = 0; i < Paras; ++i)
    S += "<p class=c" + std::to_string(static_cast<long long>(i) * Rules / Paras) + ">paragraph " +
         std::to_string(i) + "</p>\n";
  return S + "</body></html>";
}

// Rules of every kind in turn: a class, an identifier, an element type, a
// descendant selector, an attribute condition (alone or on a type). The
// paragraphs carry classes, identifiers and titles the rules name, some of
// them in a division, some with a span.
std::string MakeMixedRules(int Rules, int Paras) {
  static const char *const kTags[] = {"h1", "h2", "h3", "ul", "li", "td", "th", "pre", "em", "strong", "span", "b"};
  std::string S = "<html><head><style>\n";
  for (int i = 0; i < Rules; ++i) {
    const std::string N = std::to_string(i);
    switch (i % 6) {
      case 0: S += ".c" + N; break;
      case 1: S += "#i" + N; break;
      case 2: S += kTags[(i / 6) % 12]; break;
      case 3: S += "div.d" + N + " p"; break;
      case 4: S += "[title=\"t" + N + "\"]"; break;
      default: S += "p[title=\"t" + N + "\"] span"; break;
    }
    S += "{color:#123456;margin:0 2px}\n";
  }
  S += "</style></head><body>";
  const int Step = std::max(1, Rules / Paras);
  for (int i = 0; i < Paras; ++i) {
    const std::string K = std::to_string(static_cast<long long>(i) * Step);
    const std::string Text = "paragraph " + std::to_string(i);
    switch (i % 4) {
      case 0: S += "<p class=c" + K + ">" + Text + "</p>\n"; break;
      case 1: S += "<p id=i" + K + ">" + Text + "</p>\n"; break;
      case 2: S += "<div class=d" + K + "><p>" + Text + "</p></div>\n"; break;
      default: S += "<p title=t" + K + "><span>" + Text + "</span></p>\n"; break;
    }
  }
  return S + "</body></html>";
}

std::string MakeNestedTables(int Depth, int Paras) {
  std::string S = "<html><body>";
  for (int i = 0; i < Depth; ++i) S += "<table><tr><td>";
  S += "<p>paragraph 0 in the innermost cell</p>";
  for (int i = 0; i < Depth; ++i) S += "</td></tr></table>";
  return S + Paragraphs(Paras).substr(std::string("<p>paragraph 0</p>\n").size()) + "</body></html>";
}

// Runs the viewer on one document in a child; false when the child failed.
bool ViewerInChild(int argc, char **argv, const std::string &Html, TViewerFigures &F) {
  int Fds[2];
  if (pipe(Fds) != 0) Fail("no pipe");
  const pid_t Pid = fork();
  if (Pid < 0) Fail("no fork");
  if (Pid == 0) {
    close(Fds[0]);
    QApplication App(argc, argv);
    const TViewerFigures R = RunViewer(Html);
    _exit(write(Fds[1], &R, sizeof R) == static_cast<ssize_t>(sizeof R) ? 0 : 1);
  }
  close(Fds[1]);
  const bool Got = read(Fds[0], &F, sizeof F) == static_cast<ssize_t>(sizeof F);
  close(Fds[0]);
  int Status = 0;
  return waitpid(Pid, &Status, 0) == Pid && WIFEXITED(Status) && WEXITSTATUS(Status) == 0 && Got;
}

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const struct {
    const char *Name;
    std::string Html;
  } Docs[] = {{"newsletter 1 MB", MakeNewsletter()}, {"quoted text 2 MB", MakeQuotedText()},
              {"500 images", MakeImages()}};
  // "--viewer" runs the message viewer's loads only.
  const bool ViewerOnly = argc > 1 && std::string(argv[1]) == "--viewer";
  std::printf("%-18s %-14s %9s %9s %9s %9s %9s %8s %8s\n", "document", "engine", "first ms", "total ms",
              "relay ms", "page ms", "step ms", "height", "peak MB");
  std::vector<std::string> Missed;
  for (const auto &Doc : Docs) {
    if (ViewerOnly) break;
    // A smoke run lays out the first document only.
    if (bench::Smoke() && &Doc != &Docs[0]) break;
    TFigures F[3];
    double Peak[3] = {};
    for (int E = 0; E < 3; ++E) {
      F[E] = InChild(argc, argv, Doc.Html, static_cast<TEngine>(E), Peak[E]);
      char Step[16] = "-";
      if (E == eOurs) std::snprintf(Step, sizeof Step, "%.1f", F[E].LongestStep);
      std::printf("%-18s %-14s %9.1f %9.1f %9.1f %9.2f %9s %8d %8.0f\n", Doc.Name, kEngineNames[E],
                  F[E].FirstScreen, F[E].Total, F[E].Relayout, F[E].PerPage, Step, F[E].Height, Peak[E]);
    }
    const double Faster = std::min(F[eLitehtml].Total, F[eQTextDocument].Total);
    if (F[eOurs].Total > Faster)
      Missed.push_back(std::string(Doc.Name) + ": total layout slower than the faster peer");
    if (F[eOurs].FirstScreen > 100) Missed.push_back(std::string(Doc.Name) + ": first screen over 100 ms");
    if (F[eOurs].LongestStep > 20) Missed.push_back(std::string(Doc.Name) + ": a load step over 20 ms");
  }
  for (const auto &M : Missed) bench::Goal(false, "%s", M.c_str());
  if (!ViewerOnly && Missed.empty()) bench::Goal(true, "every document's layout, first screen and load steps");

  // The message viewer: these goals fail the run.
  const struct {
    const char *Name;
    std::string Html;
    int Paragraphs;
    double MaxText, MaxStep;  // ms for the text and for one step, 0: not a goal
  } Loads[] = {
      // One paragraph is measured and laid out a piece at a time once it closes.
      {"one paragraph 10 MB", MakeOneParagraph(bench::Size(10u << 20, 256u << 10)), 1, 1000, 100},
      {"100,000 rules", MakeManyRules(bench::Size(100000, 2000), 1000), 1000, 0, 100},
      {"100,000 class rules", MakeClassRules(bench::Size(100000, 2000), 1000), 1000, 0, 100},
      {"100,000 mixed rules", MakeMixedRules(bench::Size(100000, 2000), 1000), 1000, 0, 100},
      {"100,000 tables", MakeNestedTables(bench::Size(100000, 2000), 1000), 1000, 0, 100},
  };
  std::printf("\n%-20s %12s %10s %9s %8s\n", "viewer load", "longest ms", "total ms", "text ms", "shown");
  for (const auto &L : Loads) {
    TViewerFigures F;
    if (!ViewerInChild(argc, argv, L.Html, F)) Fail(std::string("the viewer's load of ") + L.Name + " failed");
    if (!F.Finished) Fail(std::string("the viewer's load of ") + L.Name + " did not end");
    std::printf("%-20s %12.1f %10.1f %9.1f %8d\n", L.Name, F.LongestStep, F.Total, F.Text, F.Shown);
    std::vector<std::string> Why;
    if (L.MaxStep > 0 && F.LongestStep > L.MaxStep) Why.push_back("a step over " + std::to_string(int(L.MaxStep)) + " ms");
    if (F.Shown != L.Paragraphs) Why.push_back("not every paragraph shown");
    if (L.MaxText > 0 && F.Text > L.MaxText) Why.push_back("its text took over " + std::to_string(int(L.MaxText)) + " ms");
    for (const auto &W : Why) bench::Goal(false, "%s: %s", L.Name, W.c_str());
    if (Why.empty()) bench::Goal(true, "%s: loaded in steps within the bound and shown whole", L.Name);
  }
  return bench::ExitCode();
}
