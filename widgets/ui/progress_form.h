#pragma once
// The progress window of long operations (imports among them): a small
// always-on-top window without a close button, with a status line and a bar
// whose range stays within 14 bits however large the counts are. Closing it
// frees it.

#include <QLabel>
#include <QProgressBar>

#include <cstdint>

#include "widgets/ui/basic_form.h"

class TProgressForm : public TBasicForm {
  Q_OBJECT
public:
  explicit TProgressForm(QObject *Owner = nullptr);

  // The maximum and the current value; the bar gets both shifted together into 14 bits.
  void SetMax(std::uint32_t V);
  void SetValue(std::uint32_t V);
  // The status line, repainted at once (callers usually work without returning to the loop).
  void SetStatus(const QString &V);

  QLabel *lStatus;
  QProgressBar *FBar;

private:
  std::uint32_t LastC = 0, FCur = 0, FMax = 0;
};

// A progress window owned by Owner (freed with it at the latest) with the
// title, the status text and the maximum; not shown yet.
TProgressForm *CreateProgressForm(QObject *Owner, const QString &Title, const QString &Status, std::uint32_t Max);
