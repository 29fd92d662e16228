#pragma once
// A text, plain or HTML, in the HTML viewer of a sizeable window with an OK
// button, as the preferences show a plug-in's information. Links other than
// anchors of the page go to the main window, which opens them as it opens
// every link (asking before a local file); Copy and Select all are in the
// viewer's popup menu and on Ctrl+C and Ctrl+A.

#include <string>

#include "widgets/ui/basic_form.h"

class QMenu;
class QPushButton;
class QWidget;
namespace render {
class TCssViewerView;
}

class THTVForm : public TBasicForm {
public:
  explicit THTVForm(QWidget *Owner = nullptr);

  // An 8-bit text in the viewer's default charset (HTML as it is, a plain
  // text as a page in the viewer's body font), and a UTF-16 one, which goes
  // in as UTF-8.
  void LoadText(const std::string &Text, bool IsHTML);
  void LoadText(const std::u16string &Text, bool IsHTML);

  render::TCssViewerView *Viewer = nullptr;
  QWidget *pnBottom = nullptr;
  QPushButton *bOK = nullptr;
  QMenu *pmView = nullptr;

protected:
  // The viewer's keys: Tab and Shift+Tab walk its links and then the
  // window's controls; Ctrl+A selects all, Ctrl+C copies the selection.
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  void LoadBytes(const std::string &Text, bool IsHTML);
};

// Shows a plug-in's information text modally ("Plug-in Information").
void ShowPluginInfoText(const std::u16string &Text, bool IsHTML, QWidget *Owner);
