#pragma once
// The character-set chooser of the view frame ("Browse Character Sets"): the
// offered character sets in a list; each one the user picks is previewed in
// the frame at once, and OK keeps it.

#include <QDialog>

#include <cstdint>
#include <functional>

class QListWidget;

class TXLATChooser : public QDialog {
public:
  TXLATChooser(std::uint32_t Current, std::function<void(std::uint32_t)> Preview, QWidget *Parent);
  QListWidget &Charsets() { return *lCharsets; }
  // Shows the dialog modally centred over Over and inside its screen's work
  // area; true for OK.
  bool Run(QWidget *Over);

private:
  QListWidget *lCharsets;
  std::function<void(std::uint32_t)> fPreview;
};
