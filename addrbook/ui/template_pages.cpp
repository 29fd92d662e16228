/*
 * Shares one template editor among three tab pages. Texts holds the pages' contents and the frame
 * shows just the one at fCurPos, so PageChanged first stores the edited text, then moves the frame
 * and loads the next. Call SavePage before reading Texts, or the latest edits of the page on show
 * are missing.
 */
#include "addrbook/ui/template_pages.h"

#include <QCheckBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "templates/ui/template_frame.h"

TTemplatePages::TTemplatePages(QTabWidget &Book, const std::array<const char *, 3> &BoxTexts,
                               const std::array<const char *, 3> &Titles)
    : QObject(&Book), fBook(Book) {
  for (std::size_t i = 0; i < 3; ++i) {
    auto *page = new QWidget(&Book);
    auto *l = new QVBoxLayout(page);
    Boxes[i] = new QCheckBox(QString::fromLatin1(BoxTexts[i]), page);
    l->addWidget(Boxes[i]);
    auto *panel = new QWidget(page);
    panel->setObjectName(QStringLiteral("pnTemplate"));
    panel->setLayout(new QVBoxLayout);
    panel->layout()->setContentsMargins(0, 0, 0, 0);
    l->addWidget(panel, 100);
    // Keeps the check box at the top while the panel is hidden.
    l->addStretch(1);
    // Matches the unchecked box, as toggled fires only on a change.
    panel->setVisible(false);
    connect(Boxes[i], &QCheckBox::toggled, panel, [panel](bool On) {
      panel->setVisible(On);
      panel->setEnabled(On);
    });
    Book.addTab(page, QString::fromLatin1(Titles[i]));
    Pages[i] = page;
  }
  Frame = new TFr_Template(Pages[0]);
  Frame->Init(false);
  Frame->hide();
}

void TTemplatePages::SavePage() {
  if (fCurPos >= 0 && Frame->Modified()) {
    Texts[static_cast<std::size_t>(fCurPos)] = Frame->GetTextW();
    // Keeps a second call from storing the same text again.
    Frame->SetModified(false);
  }
}

void TTemplatePages::PageChanged(int Index) {
  SavePage();
  // Index counts all tabs of the book, so the page is found by its pointer: with one other tab in
  // front, Index 2 is page 1.
  QWidget *page = fBook.widget(Index);
  fCurPos = -1;
  for (int i = 0; i < 3; ++i)
    if (page == Pages[static_cast<std::size_t>(i)]) fCurPos = i;
  if (fCurPos < 0) {
    Frame->hide();
    return;
  }
  auto *panel = page->findChild<QWidget *>(QStringLiteral("pnTemplate"));
  Frame->setParent(panel);
  panel->layout()->addWidget(Frame);
  Frame->SetTextW(Texts[static_cast<std::size_t>(fCurPos)]);
  // Loading a text is not an edit; only the user's changes should make SavePage store it.
  Frame->SetModified(false);
  Frame->show();
}
