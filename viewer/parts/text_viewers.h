#pragma once
// The text part viewers. TWMEPlainTextViewer shows plain text in the
// read-only plain-text editor control, with its quote colours, wrapping,
// links and search. The HTML route converts text into HTML for the HTML
// view control: TMsgHTMLPlainViewer for text/plain, TDefaultTextViewer for
// any other text, TMsgHTMLHeaderViewer for reports and header parts, and
// TMsgEnrichedPlainViewer for text/enriched; they keep everything of the
// HTML viewer but the loading.

#include <cstdint>
#include <memory>
#include <string>

#include "texteditor/mail_lines.h"
#include "texteditor/wrap_processor.h"
#include "viewer/parts/html_viewer.h"

// Values of a part the text viewers read.
namespace text_part_id {
constexpr std::int32_t IsBodyText = 3036;    // the message's first text part
constexpr std::int32_t WithRawHeader = 3059;  // the frame wants the raw header lines in it
constexpr std::int32_t RawHeaderPart = 3079;  // the frame's synthetic raw-header part
}  // namespace text_part_id

class TWMEPlainTextViewer : public TMsgPartViewer {
public:
  explicit TWMEPlainTextViewer(TPartViewerFrame *AFrame) : TMsgPartViewer(AFrame) {}
  ~TWMEPlainTextViewer() override;
  const char *ClassName() const override { return "TWMEPlainTextViewer"; }

  void DestroyCtl() override;
  // Makes the read-only editor once in ParentCtl (a TViewControlHost) over
  // a wrapping processor of mail lines with signatures shown.
  void Activate(TViewParent *ParentCtl) override;
  TViewControl *MainControl() override { return eMsg.get(); }
  // The part's text by its byte-order mark or character set, inline PGP
  // blocks split off once, the raw header block above it when asked.
  bool LoadContent(TAttach &A, std::int64_t &DecodedSize) override;
  void ClearContent() override;
  void ViewProfileChanged(int Id) override;
  std::u16string LastURLW() override;
  bool HasSelection() override;
  std::string Text() override;
  std::u16string TextW(bool ForQuote) override;
  std::string _SelectedText() override;
  std::u16string _SelectedTextW() override;
  void CopyToClipboard() override;
  void SelectAll() override;
  bool ScrollContent(TVFScrollCode ScrollCode) override;
  int PreferencePage() override { return 7; }
  TVFViewSearchCapabilities SearchCapabilities() override;
  bool Search(const std::u16string &AText, TVFViewSearchCapabilities Options) override;
  bool SearchNext(TVFViewSearchCapability Direction) override;
  void ClearSearch() override;
  TMsgPartViewType ViewType() override { return vtText; }

  TDizezAdW *Editor() { return eMsg ? &eMsg->Editor() : nullptr; }
  // The line store behind the editor.
  TWEmailTextStrings *WText = nullptr;

private:
  // The editor's text in 8 bits of the shown part's character set.
  std::string ToPartCharset(const std::u16string &S);

  std::unique_ptr<TWrapTextProcessor> fProcessor;
  std::unique_ptr<TTextViewControl> eMsg;
};

class TMsgHTMLPlainViewer : public TMsgHTMLViewer {
public:
  using TMsgHTMLViewer::TMsgHTMLViewer;
  const char *ClassName() const override { return "TMsgHTMLPlainViewer"; }
  // The part's text as lines (with the raw header lines before them when
  // asked), converted to HTML with the profile's settings.
  bool LoadContent(TAttach &A, std::int64_t &DecodedSize) override;
  bool IsActuallyPlain() override { return true; }
  TMsgPartViewType ViewType() override { return vtText; }
  // The flags of the conversion: 1 shows every header line.
  virtual int GetHVLoadFlags() { return 0; }
  // The lines converted for A of UTF-8 Text: the raw header lines first
  // (tabs expanded to 8 columns) when asked, an empty line after the
  // frame's synthetic header part.
  TAnsiStringList TextLines(TAttach &A, const std::string &Text);
};

class TDefaultTextViewer : public TMsgHTMLPlainViewer {
public:
  using TMsgHTMLPlainViewer::TMsgHTMLPlainViewer;
  const char *ClassName() const override { return "TDefaultTextViewer"; }
};

class TMsgHTMLHeaderViewer : public TMsgHTMLPlainViewer {
public:
  using TMsgHTMLPlainViewer::TMsgHTMLPlainViewer;
  const char *ClassName() const override { return "TMsgHTMLHeaderViewer"; }
  int GetHVLoadFlags() override { return 1; }
};

class TMsgEnrichedPlainViewer : public TMsgHTMLViewer {
public:
  using TMsgHTMLViewer::TMsgHTMLViewer;
  const char *ClassName() const override { return "TMsgEnrichedPlainViewer"; }
  bool LoadContent(TAttach &A, std::int64_t &DecodedSize) override;
};
