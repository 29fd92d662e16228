#include "dialogs/ui/kbd_indicator_label.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>
#include <QLocale>
#include <QPalette>

#include "dialogs/kbd_indicator.h"

namespace {

// Caps Lock: Qt does not tell either, so it reads as off.
bool CapsLockIsOn() { return false; }

}  // namespace

QLabel *MakeKbdIndicatorLabel(QWidget *Parent) {
  auto *label = new QLabel(QStringLiteral(" EN "), Parent);
  label->setObjectName(QStringLiteral("lLanguage"));
  label->setAutoFillBackground(true);
  QPalette pal = label->palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
  pal.setColor(QPalette::WindowText, pal.color(QPalette::HighlightedText));
  label->setPalette(pal);
  return label;
}

bool HasMultipleKeyboardLayouts() { return false; }

void ShowKbdIndicator(QLabel *Label, bool MultipleLayouts) {
  std::u16string language;
  if (QInputMethod *im = QGuiApplication::inputMethod())
    language = QLocale::languageToCode(im->locale().language(), QLocale::ISO639Part1).toStdU16String();
  const std::u16string text = KbdIndicatorText(language, MultipleLayouts, CapsLockIsOn());
  Label->setText(QString::fromStdU16String(text));
  Label->setVisible(!text.empty());
}
