#pragma once
// The painted key list of the key manager and the import dialog: a header
// with the columns "Keys", "Validity", "Trust", "Size" and "Description",
// rows of 16 pixels drawn with the tree-line glyphs, the key icons, bold for
// the default key and italics for revoked, disabled or expired keys. The
// rows and their rules are TPgpKeyRows; clicks end with its selection-level rule.

#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QPixmap>

#include <vector>

#include "security/openpgp/engine/pgp_key_rows.h"

class TPgpKeyListView : public QAbstractScrollArea {
  Q_OBJECT
public:
  TPgpKeyListView(int MaxSelectionLevel, QWidget *Parent = nullptr);

  static constexpr int kRowHeight = 16, kIndent = 18;
  // Fills the rows (Restore: the state to bring back) and repaints.
  void Fill(TpgpKeyList &Keys, const TPgpKeyListState *Restore);
  void Changed();

  TPgpKeyRows Rows;
  QHeaderView *Header;

  // A click on a row as the mouse gives it: the connector column toggles,
  // Ctrl adds or removes the row, Shift extends, a plain click selects it alone.
  void ClickRow(int Row, int X, Qt::KeyboardModifiers Mods, Qt::MouseButton Button);
  int RowAt(int Y) const;
  // The title's font: bold for the default key, italic for revoked, disabled or expired keys.
  QFont RowFont(int Row) const;
  QRect RowRect(int Row) const;

signals:
  void SelectionChanged();
  void PropertiesRequested();

protected:
  void paintEvent(QPaintEvent *E) override;
  void mousePressEvent(QMouseEvent *E) override;
  void mouseDoubleClickEvent(QMouseEvent *E) override;
  void keyPressEvent(QKeyEvent *E) override;
  void resizeEvent(QResizeEvent *E) override;
  void scrollContentsBy(int DX, int DY) override;

private:
  void UpdateScroll();
  void DrawRow(QPainter &P, class TCanvas &Canvas, int Row, const QRect &R);
  std::vector<QPixmap> FIcons;
  int FAnchor = -1;
};
