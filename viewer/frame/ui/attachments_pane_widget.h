#pragma once
// The attachments pane as a widget (lvFiles): one item per attachment with
// its name and icon, several selected at once, double click to open, and
// dragging the selected attachments out as files; and the attachment menu
// of the pane and of the header block's button.

#include <QListWidget>

#include "viewer/frame/attachments_pane.h"

class QMenu;

class TVFAttachListWidget : public QListWidget {
public:
  TVFAttachListWidget(TVFAttachPane &APane, QWidget *Parent);

  // Reports a failure of a command in an error box.
  std::function<void(const std::u16string &)> Report;
  // The list's popup of the frame's layout (nullptr: the pane's own menu).
  std::function<QMenu *()> DefinedPopup;

protected:
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;
  void focusInEvent(QFocusEvent *Event) override;
  void contextMenuEvent(QContextMenuEvent *Event) override;

private:
  TVFAttachPane &fPane;
};

// The attachment menu: the attachments (each with the default command and
// its open, save, print and delete items) and the commands on all or the
// selected ones, shown as the pane's menu state says.
void FillAttachMenu(QMenu &Menu, TVFAttachPane &Pane, const std::vector<TAttach *> &Attachments,
                    const std::function<void(const std::u16string &)> &Report);
