#pragma once
// The emoticon picker: a small borderless popup with a grid of emoticons.
// The user points at one (its smiley text shows as a hint) and clicks it;
// the picker tells its owner the choice and closes. It closes as soon as
// another window is activated.

#include <QWidget>

#include <functional>

#include "viewer/parts/rogue_holder.h"

class QCheckBox;
class QTimer;
class TRogGrid;

class TFM_RogPanel : public QWidget {
public:
  // Over the holder (the shared one when nullptr).
  explicit TFM_RogPanel(TRogueHolder *Holder = nullptr, QWidget *Parent = nullptr);
  ~TFM_RogPanel() override;

  std::function<void(QObject *Sender, const TRogInfo &ri, bool liketxt, bool attachfile)> OnRogItemSelected;
  std::function<void(QObject *Sender, bool liketxt, bool attachfile)> OnRogFormClosed;

  void SetInfo(bool liketxt, bool attachfile);
  void SetWindowSizes(int cellw, int cellh, int maxitemcount, bool addinfo);
  // Centres the window on the cursor, kept inside the screen's work area.
  void PositionOnMouse();
  void PositionAt(const QPoint &Cursor);

  // A click on the cell (column, row): the choice when it holds an emoticon; then closing.
  void ClickCell(int Col, int Row);
  int Columns() const;
  QCheckBox *LikeText() const { return cb_liketxt; }
  QWidget *Grid() const;

  // The setting "Insert textual smiles to html messages".
  static bool &InsertTextualSmiles();

protected:
  void closeEvent(QCloseEvent *Event) override;
  void changeEvent(QEvent *Event) override;

private:
  TRogueHolder &fHolder;
  TRogGrid *dg_rogues = nullptr;
  QWidget *p_info = nullptr;
  QCheckBox *cb_liketxt = nullptr;
  bool fClosing = false;
};
