#pragma once
// The filter grid: a three-column grid of simple string conditions (a text,
// where to look for it, and whether it must be present) that form windows
// embed. Its content is a list of entries, one per row with the header row
// first: two digits (the choices of the location and presence columns)
// followed by the text.

#include <QStringList>
#include <QTableWidget>

#include <string>
#include <vector>

class TFilterGrid : public QTableWidget {
  Q_OBJECT
public:
  explicit TFilterGrid(QWidget *Parent = nullptr);

  // The entries, the header row's first; reading commits an edit in progress.
  std::vector<std::u16string> Items();
  // Replaces the entries (an empty header entry is put first unless the
  // grid is read-only; one data row at least) and puts the cursor on the
  // text of the first data row.
  void SetItems(const std::vector<std::u16string> &AItems);
  bool ReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool V);
  // Fixed rows: no row is added or deleted and the text column is not
  // edited; the choices still change (a grid of given items, as a file's columns).
  void SetFixedRows(bool V) { fFixedRows = V; }
  // Whether a choice cell's drop-down list is open.
  bool EditorListVisible() const;

  static const QStringList &LocationChoices();
  static const QStringList &PresenceChoices();
  // The choices of a grid column (none for the text column).
  const QStringList &ChoicesOf(int Column) const;
  // Other lists for the two choice columns (a grid of other conditions, as
  // the address search's fields and comparisons) with their headers; the
  // entries' digits are then positions in these lists.
  void SetChoices(const QStringList &Headers, const QStringList &Location, const QStringList &Presence);

  // Appends a row (a copy of the current one with ACopy) and moves to it.
  void AppendRow(bool ACopy);
  // Deletes the current row, keeping one data row.
  void DeleteRow();
  // Moves a choice cell to its next choice.
  void CycleChoice(int Row, int Column);

protected:
  void keyPressEvent(QKeyEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;

private:
  void FillRow(int Row, const std::u16string &Entry);
  std::u16string EntryOf(int Row) const;
  bool fReadOnly = false, fFixedRows = false;
  QStringList fLocation = LocationChoices(), fPresence = PresenceChoices();
};
