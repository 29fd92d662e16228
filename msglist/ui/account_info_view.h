#pragma once
// The account information page in the HTML view: the pane shows it instead
// of the list. The view opens no link itself: every link goes to the page's
// link handler, which rebuilds the page (and scrolls to a toggled section)
// when it asks for it.

#include <functional>
#include <string>

#include "render/ui/css_viewer_view.h"

class TMailFolder;
class TUser;

class TStream;

// The image the page asks for by name: the glyph of that name hash in the
// glyph set "WorkIcons" as a 32-bit BMP stream for the caller; nullptr when
// the set has no such glyph.
TStream *InfoPageGlyphStream(const std::u16string &Name);

class TAccountInfoView : public render::TCssViewerView {
public:
  explicit TAccountInfoView(QWidget *Parent = nullptr);
  // Builds the page of U (F the current folder, may be nullptr) and shows it;
  // without InfoTabOn the fixed empty page.
  void LoadInfoViewContent(TUser *U, TMailFolder *F, bool InfoTabOn);
  // A link of the page was clicked.
  void InfoViewHotSpotClick(const std::u16string &Url);
  // The HTML last loaded (tests).
  const std::string &PageText() const { return fPage; }

private:
  TUser *fUser = nullptr;
  TMailFolder *fFolder = nullptr;
  bool fInfoTabOn = false;
  std::string fPage;
};
