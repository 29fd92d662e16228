#pragma once
// The quick-search edit box above the message list: a line edit on its own
// panel that tells the pane's quick search of every change and of entering
// and leaving it, and shows the placeholder, normal and not-found looks.

#include <QLineEdit>

#include "msglist/pane/quick_search.h"

class TQSearchEditBox : public QLineEdit, public IQSearchEdit {
public:
  // Panel: the widget shown and hidden with the box (its parent panel).
  TQSearchEditBox(TMsgListQuickSearch &ASearch, QWidget *Panel);
  std::u16string Text() override { return text().toStdU16String(); }
  void SetText(const std::u16string &T) override { setText(QString::fromStdU16String(T)); }
  void SetSelection(int Start, int Length) override;
  TQSearchLook Look() override { return fLook; }
  void SetLook(TQSearchLook L) override;
  bool Focused() override { return hasFocus(); }
  bool CanFocus() override { return isEnabled() && focusPolicy() != Qt::NoFocus; }
  void SetFocus() override { setFocus(Qt::OtherFocusReason); }
  void ShowParent(bool Show) override;
  void PostChar(char16_t C) override { insert(QString(QChar(C))); }
  void Cut() override { cut(); }
  void Copy() override { copy(); }
  void Paste() override { paste(); }
  void SelectAll() override { selectAll(); }
  // The search goes away before the box: the box tells it nothing more.
  void Detach() { fSearch = nullptr; }

protected:
  void focusInEvent(QFocusEvent *E) override;
  void focusOutEvent(QFocusEvent *E) override;

private:
  TMsgListQuickSearch *fSearch;
  QWidget *fPanel;
  TQSearchLook fLook = qslNormal;
};
