#pragma once
// The character-set chooser of the view frame ("Browse Character Sets"):
// every converter, or with "Display selected character sets only" the
// offered ones, with their charset names. The frame previews the row the
// user settles on 100 ms after the last move through the list, and OK keeps
// it (the frame puts the previous one back otherwise).

#include <QDialog>

#include <cstdint>
#include <functional>

class QCheckBox;
class QTimer;
class QTreeWidget;

class TXLATChooser : public QDialog {
public:
  static constexpr int kPreviewDelayMs = 100;
  TXLATChooser(std::uint32_t Current, std::function<void(std::uint32_t)> Preview, QWidget *Parent);
  // The list of the offered character sets (OnOff) or of every converter.
  void SetSelectedOnly(bool OnOff);
  QTreeWidget &Charsets() { return *lCharsets; }
  // Shows the dialog modally centred over Over and inside its screen's work
  // area; true for OK.
  bool Run(QWidget *Over);

  QCheckBox *cbSelected = nullptr;
  // Runs once the list has been still for kPreviewDelayMs.
  QTimer *tmFocus = nullptr;

private:
  void PreviewSelected();

  QTreeWidget *lCharsets = nullptr;
  std::function<void(std::uint32_t)> fPreview;
};
