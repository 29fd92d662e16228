#pragma once
// The tag cloud as a frame: the known tags whose name holds a key, each a
// link in an HTML view that runs nothing and loads nothing; a click on a
// tag's link raises OnTagClick with the tag, any other link does nothing.
// The tag dialog embeds it as its cloud of known tags.

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "search/tags/tag_cloud.h"

class QTextBrowser;

class TTagListFrame : public QWidget {
public:
  explicit TTagListFrame(QWidget *Parent = nullptr);

  // The tags the cloud can show: names, uses and own colours.
  void SetKnownTags(std::vector<TCloudTag> Tags) { fKnown = std::move(Tags); }
  // Rebuilds the cloud with the known tags whose name holds AKey (case
  // ignored; every tag for an empty key), the chosen ones marked.
  void SetTags(const std::u16string &AKey);
  // The document shown.
  const std::u16string &Html() const { return fHtml; }
  QTextBrowser *View() const { return fView; }

  // A tag's link was clicked.
  std::function<void(TTagListFrame &Sender, const std::u16string &Tag)> OnTagClick;
  // Whether a tag is chosen already (the cloud shows it marked).
  std::function<bool(const std::u16string &Tag)> OnCheckTagPresent;

private:
  QTextBrowser *fView;
  std::vector<TCloudTag> fKnown;
  std::u16string fHtml;
};
