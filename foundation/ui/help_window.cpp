#include "foundation/ui/help_window.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>
#include <QString>

#include "foundation/program_resources.h"

THelpWindow::THelpWindow(QWidget *Parent) : QTextBrowser(Parent) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Pellam Help"));
  setAttribute(Qt::WA_DeleteOnClose);
  // Links to the web open in the desktop's browser; the text's links to
  // files of the source tree lead nowhere in an installed program.
  setOpenLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &Url) {
    if (Url.scheme() == QLatin1String("https") || Url.scheme() == QLatin1String("http")) QDesktopServices::openUrl(Url);
  });
  const std::string *text = FindProgramResource(u"README_MD");
  setMarkdown(text ? QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())) : QString());
  resize(800, 700);
}

THelpWindow *ShowHelpWindow() {
  static QPointer<THelpWindow> window;
  if (!window) window = new THelpWindow();
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}
