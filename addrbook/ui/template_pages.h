#pragma once
// The three template pages of a contact's or a group's dialog (new
// message, reply, forward): each a check box over a panel, the panels
// sharing one template frame that moves to the page shown.

#include <QObject>
#include <array>
#include <string>

class QCheckBox;
class QTabWidget;
class QWidget;
class TFr_Template;

class TTemplatePages : public QObject {
public:
  // Adds the pages to Book with the check boxes' texts and the tabs' titles.
  TTemplatePages(QTabWidget &Book, const std::array<const char *, 3> &BoxTexts,
                 const std::array<const char *, 3> &Titles);
  // The page Index was shown: the text of the page before is kept, the frame moves.
  void PageChanged(int Index);
  // Keeps the text of the page shown when the frame changed it.
  void SavePage();
  // New texts of the three pages; what the frame shows now is not kept.
  void SetTexts(const std::array<std::u16string, 3> &T) {
    Texts = T;
    fCurPos = -1;
  }

  std::array<QCheckBox *, 3> Boxes{};
  std::array<QWidget *, 3> Pages{};
  std::array<std::u16string, 3> Texts;
  TFr_Template *Frame = nullptr;

private:
  QTabWidget &fBook;
  int fCurPos = -1;
};
