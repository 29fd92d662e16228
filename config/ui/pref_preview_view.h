#pragma once
// The live previews of the viewer pages: a read-only text view that draws
// each run of a sample in the style of its class and tells which class lies
// under a click, so that the page can choose the item of that style.

#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>
#include <string>
#include <vector>

#include "config/pref_viewer_pages.h"

class TPrefPreviewView : public QTextBrowser {
public:
  // The character format property that holds a run's class.
  static constexpr int kClassProperty = QTextFormat::UserProperty + 1;

  explicit TPrefPreviewView(QWidget *Parent = nullptr) : QTextBrowser(Parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
  }

  // Draws the lines, each run in the format Style gives its class, keeping
  // the vertical scroll position.
  void Draw(const std::vector<TPreviewLine> &Lines,
            const std::function<QTextCharFormat(const std::u16string &)> &Style) {
    const int scroll = verticalScrollBar()->value();
    document()->clear();
    QTextCursor c(document());
    bool first = true;
    for (const TPreviewLine &line : Lines) {
      if (!first) c.insertBlock();
      first = false;
      for (const TPreviewRun &run : line) {
        QTextCharFormat f = Style(run.Class);
        f.setProperty(kClassProperty, QString::fromStdU16String(run.Class));
        c.insertText(QString::fromStdU16String(run.Text), f);
      }
    }
    verticalScrollBar()->setValue(scroll);
  }

  // The class of the run at a point of the viewport; empty over plain space.
  std::u16string ClassAt(const QPoint &Point) const {
    QTextCursor c = cursorForPosition(Point);
    const QTextBlock block = c.block();
    // The character after the cursor is the one under the point, unless the
    // cursor stands at the end of its line.
    if (c.position() < block.position() + block.length() - 1)
      c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    return c.charFormat().property(kClassProperty).toString().toStdU16String();
  }

  // Called with the class under each click.
  std::function<void(const std::u16string &)> OnClassClick;

protected:
  void mousePressEvent(QMouseEvent *Event) override {
    QTextBrowser::mousePressEvent(Event);
    if (Event->button() == Qt::LeftButton && OnClassClick) OnClassClick(ClassAt(Event->position().toPoint()));
  }
};
