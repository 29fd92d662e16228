#pragma once
// The body editor of plain-text messages edited in the rich-text control
// (editor kind 1): the HTML editor's editing, but plain text in and out.
// Text pastes as plain text and pictures do not paste at all; dropped files
// are refused (only dragged text drops). The lines wrap at the global wrap
// column when the editor preferences ask for it.

#include <functional>

#include "composer/ui/html_editor.h"

class TDataContainer;

class TPlainRTFEditCtl : public THTMLEditCtl {
public:
  TPlainRTFEditCtl(TEditCtlHost *Host, QWidget *Parent);

  // Only redo.
  bool SupportFeature(TSupportFeature F) override { return F == sfRedo; }
  void Deactivated() override {}
  bool SupportsHTML() override { return false; }
  // The template's expanded text (value 271), as plain text.
  void SetTemplate(TDataContainer &Template) override;
  // A text that starts with exactly "<html><head>" is HTML and arrives as its
  // plain text; any other arrives as it stands, tags and all.
  void SetTextW(const std::u16string &Text, bool AsHTML) override;
  // One plain-text part in the window's charset (the default table when
  // automatic); raises ECannotEncodeEx when that table cannot encode the text.
  void GetContent(TEditContent &Content) override;
  // The source's plain text and caret; its pictures are not taken over.
  void Assign(TEditCtl &Source) override;

  // The clipboard's text as plain text; formatting and pictures are left out.
  void rvePaste(const QMimeData &Data) override;
  // No file drops here: only dragged text.
  bool rveDropFiles(const std::vector<std::u16string> &) override { return false; }

  // The average character width of the viewer's normal font, in pixels.
  std::function<int()> AverageCharWidth;
};
