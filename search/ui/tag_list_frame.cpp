/*
 * Shows known tags as links in an HTML view: SetTags builds the page from the list and a key, and
 * a clicked link is turned back into a tag name for OnTagClick.
 */
#include "search/ui/tag_list_frame.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

TTagListFrame::TTagListFrame(QWidget *Parent) : QWidget(Parent), fView(new QTextBrowser(this)) {
  setObjectName(QStringLiteral("tlFrame"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fView);
  // The view follows no link itself: the frame takes the tags' links.
  fView->setObjectName(QStringLiteral("Cloud"));
  fView->setOpenLinks(false);
  fView->setOpenExternalLinks(false);
  connect(fView, &QTextBrowser::anchorClicked, this, [this](const QUrl &Link) {
    if (const auto tag = TagOfCloudLink(Link.toString(QUrl::FullyDecoded).toStdU16String()); tag && OnTagClick)
      OnTagClick(*this, *tag);
  });
}

void TTagListFrame::SetTags(const std::u16string &AKey) {
  // The marks are taken anew on each call, so a changed choice shows only after SetTags runs
  // again.
  for (TCloudTag &t : fKnown) t.Chosen = OnCheckTagPresent && OnCheckTagPresent(t.Name);
  fHtml = TagCloudHtml(fKnown, AKey);
  fView->setHtml(QString::fromStdU16String(fHtml));
}
