// Where the message editor window opens: the position, size and state the
// last closed editor had, kept in the editor's settings.

#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>

#include "composer/ui/msg_editor.h"
#include "config/editor_sections.h"
#include "texteditor/ui/dizezad_widget.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/propcol_helpers.h"

namespace {

// Both coordinates of a position that was not stored.
constexpr std::int32_t kNoPosition = static_cast<std::int32_t>(0x80000001u);
constexpr std::int32_t kLowestPosition = -99999;

}  // namespace

void TMsgEditor::ApplyPlacement() {
  const TEditorSettings &s = EditorSettings();
  const bool storePos = PropCol() ? PropColGetBool(PropCol(), UIIdentOf(u"StorePos")) : true;
  if (s.Width > 0 && s.Height > 0) resize(std::max(s.Width, minimumWidth()), std::max(s.Height, minimumHeight()));
  if (storePos && s.Left >= kLowestPosition && s.Top >= kLowestPosition) {
    // Only where a screen shows the window's top-left corner.
    const QPoint at(s.Left, s.Top);
    if (QGuiApplication::screenAt(at)) move(at);
  }
  if (s.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TMsgEditor::RememberPlacement() {
  TEditorSettings &s = EditorSettings();
  const QRect normal = (isMaximized() && normalGeometry().isValid()) ? normalGeometry() : geometry();
  s.Maximized = isMaximized();
  s.Width = normal.width();
  s.Height = normal.height();
  const bool storePos = PropCol() ? PropColGetBool(PropCol(), UIIdentOf(u"StorePos")) : true;
  s.Left = storePos ? normal.x() : kNoPosition;
  s.Top = storePos ? normal.y() : kNoPosition;
  if (oMsg && oMsg->isVisible() && oMsg->height() > 10) s.OrgTextHeight = oMsg->height();
}
