#pragma once
// The colour box of the preferences pages: a list of named colours, the
// stored colour added when it is none of them, and "Custom..." for the
// colour dialog.

#include <QColor>
#include <QColorDialog>
#include <QComboBox>

#include <cstdint>
#include <utility>

// Stored colours are 0x00BBGGRR.
inline QColor QColourOf(std::uint32_t C) {
  return QColor(static_cast<int>(C & 0xFF), static_cast<int>((C >> 8) & 0xFF), static_cast<int>((C >> 16) & 0xFF));
}
inline std::uint32_t StoredOf(const QColor &C) {
  return static_cast<std::uint32_t>(C.red()) | static_cast<std::uint32_t>(C.green()) << 8 |
         static_cast<std::uint32_t>(C.blue()) << 16;
}

// A colour box: a few named colours, the stored one added when it is none of
// them, and "Custom..." at the end, which opens the colour dialog. The value
// of an entry is its item data.
class TColourBox : public QComboBox {
public:
  explicit TColourBox(QWidget *Parent = nullptr) : QComboBox(Parent) {
    const std::pair<const char *, std::uint32_t> named[] = {
        {"Black", 0x000000}, {"Maroon", 0x000080}, {"Green", 0x008000}, {"Olive", 0x008080},
        {"Navy", 0x800000},  {"Purple", 0x800080}, {"Teal", 0x808000},  {"Gray", 0x808080},
        {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},  {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
        {"Blue", 0xFF0000},  {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00}, {"White", 0xFFFFFF}};
    for (const auto &[n, v] : named) AddColour(QString::fromLatin1(n), v);
    addItem(QStringLiteral("Custom..."));
    connect(this, &QComboBox::activated, this, [this](int Index) {
      if (Index != count() - 1) return;
      const QColor c = QColorDialog::getColor(QColourOf(fColour), this);
      SetColour(c.isValid() ? StoredOf(c) : fColour);
      emit currentIndexChanged(currentIndex());
    });
    connect(this, &QComboBox::currentIndexChanged, this, [this](int Index) {
      if (Index >= 0 && Index < count() - 1) fColour = itemData(Index).toUInt();
    });
  }
  std::uint32_t Colour() const { return fColour; }
  void SetColour(std::uint32_t C) {
    const QSignalBlocker block(this);
    fColour = C;
    for (int i = 0; i < count() - 1; ++i)
      if (itemData(i).toUInt() == C) {
        setCurrentIndex(i);
        return;
      }
    insertItem(count() - 1, QStringLiteral("#%1").arg(C, 6, 16, QLatin1Char('0')), QVariant::fromValue<uint>(C));
    setItemData(count() - 2, QColourOf(C), Qt::DecorationRole);
    setCurrentIndex(count() - 2);
  }

private:
  void AddColour(const QString &Name, std::uint32_t V) {
    addItem(Name, QVariant::fromValue<uint>(V));
    setItemData(count() - 1, QColourOf(V), Qt::DecorationRole);
  }
  std::uint32_t fColour = 0;
};
