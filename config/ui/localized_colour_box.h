#pragma once
// A colour drop-down list whose colour names come from the message table, so
// that a loaded language renames them. Set Style and OnGetColors, then call
// Loaded, as a form does once it has made its controls.

#include <QColor>
#include <QComboBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Stored colours are 0x00BBGGRR.
inline QColor QColourOf(std::uint32_t C) {
  return QColor(static_cast<int>(C & 0xFF), static_cast<int>((C >> 8) & 0xFF), static_cast<int>((C >> 16) & 0xFF));
}
inline std::uint32_t StoredOf(const QColor &C) {
  return static_cast<std::uint32_t>(C.red()) | static_cast<std::uint32_t>(C.green()) << 8 |
         static_cast<std::uint32_t>(C.blue()) << 16;
}

// The message table's name of a colour value (0x00BBGGRR, 0xFF000000 plus a
// system colour's index, 0x1FFFFFFF none, 0x20000000 default); empty for a
// value the table does not name.
QString LocalizedColourName(std::uint32_t Colour);
// The message table's name of the entry that opens the colour dialog.
QString LocalizedCustomColourText();

class TLocalizedColorBox : public QComboBox {
public:
  enum : std::uint32_t {
    cbStandardColors = 0x01,
    cbExtendedColors = 0x02,
    cbSystemColors = 0x04,
    cbIncludeNone = 0x08,
    cbIncludeDefault = 0x10,
    cbCustomColor = 0x20,
    cbPrettyNames = 0x40,
    cbCustomColors = 0x80,
  };
  // The box's items in order: the name shown and the colour value.
  using TColourList = std::vector<std::pair<QString, std::uint32_t>>;
  using TGetColoursEvent = std::function<void(TLocalizedColorBox *Sender, TColourList &Items)>;

  explicit TLocalizedColorBox(QWidget *Parent = nullptr);

  std::uint32_t Style = cbStandardColors | cbExtendedColors | cbSystemColors;
  // Called with the item list while cbCustomColors is set; it may rename
  // items and add colours.
  TGetColoursEvent OnGetColors;

  // Once, after Style and OnGetColors are set: takes them as the design, lets the plain
  // list keep its untranslated names and always ask for the colours, and
  // fills the items, naming them from the message table.
  void Loaded();
  // Fills the items again from Style and OnGetColors.
  void PopulateList();
  // The item data of item Index: its colour value.
  std::uint32_t ItemColour(int Index) const;

private:
  void LocalizedGetColors(TColourList &Items);

  TGetColoursEvent fOriginalOnGetColors;
  std::uint32_t fOriginalStyle = 0;
};
