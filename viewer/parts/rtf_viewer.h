#pragma once
// TMsgRTFViewer: rich-text parts (text/rtf and its kin) read by the
// program's RTF reader into an HTML page and shown in the HTML view
// control. Parts declared as rich text that are not RTF documents
// (text/richtext, the older enriched form) go through the enriched-text
// converter instead. The viewer does not search and has no preferences page.

#include "viewer/parts/html_viewer.h"

class TMsgRTFViewer : public TMsgHTMLViewer {
public:
  using TMsgHTMLViewer::TMsgHTMLViewer;
  const char *ClassName() const override { return "TMsgRTFViewer"; }

  // False without a control, without data or for a document the reader refuses.
  bool LoadContent(TAttach &A, std::int64_t &DecodedSize) override;
  std::u16string LastURLW() override { return {}; }
  std::string Text() override;
  int PreferencePage() override { return -1; }
  TVFViewSearchCapabilities SearchCapabilities() override { return {}; }
  bool Search(const std::u16string &, TVFViewSearchCapabilities) override { return false; }
  bool SearchNext(TVFViewSearchCapability) override { return false; }
  // As the HTML viewer's, except that paging up answers false.
  bool ScrollContent(TVFScrollCode ScrollCode) override;
  TMsgPartViewType ViewType() override { return vtRTF; }
};
