/*
 * Gives dialogs their small controls, with the text formats, line geometry and converter tables
 * kept elsewhere. The time edit passes its masked text to the interval functions and back, so mask
 * and text must keep one layout. The banner paints from its own fields and repaints when a setter
 * changes one. The line control forwards to a widget it does not own, which must outlive it.
 */
#include "widgets/ui/small_controls.h"

#include <QComboBox>
#include <QPainter>

#include <exception>

#include "foundation/report_except.h"
#include "msgformat/charset_registry.h"
#include "widgets/time_interval_text.h"

TTimeIntervalEdit::TTimeIntervalEdit(QWidget *Parent, const std::u16string &Separator)
    : QLineEdit(Parent), fSeparator(Separator) {
  // Two digits, the separator, two digits, "-", the same again; blanks are "0".
  const QString sep = QString::fromStdU16String(fSeparator);
  // The backslash keeps the separator literal, as it could be a mask character: ":" gives
  // 99\:99-99\:99.
  setInputMask(QStringLiteral("99\\") + sep + QStringLiteral("99-99\\") + sep + QStringLiteral("99;0"));
}

TTimeInterval TTimeIntervalEdit::Time() const { // The shown text: blanks are shown as "0", which text() would leave out.
  return TimeIntervalOfText(displayText().toStdU16String()); }

void TTimeIntervalEdit::SetTime(const TTimeInterval &T) {
  // If formatting throws, setText is not reached: the old text stays and the error goes to the
  // log.
  try {
    setText(QString::fromStdU16String(TimeIntervalText(T, fSeparator)));
  } catch (const std::exception &e) {
    WriteExLog(u"TmInEdit", u"1", &e);
  }
}

TVistaBanner::TVistaBanner(QWidget *Owner) : QWidget(Owner) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  // Read once here. Color is a plain field, so assigning it later needs an update() to show.
  Color = palette().color(QPalette::Window);
}

void TVistaBanner::SetWideCaption(const std::u16string &V) {
  if (V == FWideCaption) return;
  FWideCaption = V;
  update();
}

void TVistaBanner::SetFillParent(bool V) {
  if (V == FFillParent) return;
  FFillParent = V;
  setAutoFillBackground(false);
  update();
}

void TVistaBanner::paintEvent(QPaintEvent *) {
  QPainter p(this);
  if (FFillParent) {
    // The parent's background shows through: nothing is filled here.
  } else if (Color.isValid()) {
    p.fillRect(rect(), Color);
  }
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(rect(), Qt::AlignCenter, QString::fromStdU16String(FWideCaption));
}

int TWidgetLineControl::Left() const { return fW->x(); }
int TWidgetLineControl::Width() const { return fW->width(); }
void TWidgetLineControl::SetLeft(int V) { fW->move(V, fW->y()); }
void TWidgetLineControl::SetWidth(int V) { fW->resize(V, fW->height()); }
int TWidgetLineControl::MinWidth() const { return fW->minimumWidth(); }
int TWidgetLineControl::ClientWidth() const { return fW->contentsRect().width(); }

void FillXlatCombo(QComboBox &Combo, const QString &NoneText) {
  if (!NoneText.isEmpty()) Combo.addItem(NoneText);
  TXLATTables &tables = XlatTables();
  for (const TCharsetDisplayItem &I : tables.GetCharsetDisplayList(false)) {
    TAbstractXLAT *X = tables.GetXlat(I.Index);
    // Entries are skipped and Combo is not cleared, so a row number is not a converter index; the
    // item data identifies the choice.
    if (!X || I.Index == 0 || X == tables.DefaultXlat()) continue;
    Combo.addItem(QString::fromStdU16String(I.Text), QString::fromStdString(X->Charset));
  }
}
