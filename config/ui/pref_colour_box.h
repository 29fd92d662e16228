#pragma once
// The colour box of the preferences pages: a list of named colours, the
// stored colour added when it is none of them, and "Custom..." for the
// colour dialog.

#include <QColorDialog>

#include <cstdint>

#include "config/ui/localized_colour_box.h"

// A colour box: the standard colours under their names of the message table,
// the stored one added when it is none of them, and "Custom..." at the end,
// which opens the colour dialog. The value of an entry is its item data.
class TColourBox : public TLocalizedColorBox {
public:
  explicit TColourBox(QWidget *Parent = nullptr) : TLocalizedColorBox(Parent) {
    Style = cbStandardColors | cbPrettyNames;
    Loaded();
    addItem(LocalizedCustomColourText());
    connect(this, &QComboBox::activated, this, [this](int Index) {
      if (Index != count() - 1) return;
      const QColor c = QColorDialog::getColor(QColourOf(fColour), this);
      SetColour(c.isValid() ? StoredOf(c) : fColour);
      emit currentIndexChanged(currentIndex());
    });
    connect(this, &QComboBox::currentIndexChanged, this, [this](int Index) {
      if (Index >= 0 && Index < count() - 1) fColour = ItemColour(Index);
    });
  }
  std::uint32_t Colour() const { return fColour; }
  void SetColour(std::uint32_t C) {
    const QSignalBlocker block(this);
    fColour = C;
    for (int i = 0; i < count() - 1; ++i)
      if (ItemColour(i) == C) {
        setCurrentIndex(i);
        return;
      }
    insertItem(count() - 1, QStringLiteral("#%1").arg(C, 6, 16, QLatin1Char('0')), QVariant::fromValue<uint>(C));
    setItemData(count() - 2, QColourOf(C), Qt::DecorationRole);
    setCurrentIndex(count() - 2);
  }

private:
  std::uint32_t fColour = 0;
};
