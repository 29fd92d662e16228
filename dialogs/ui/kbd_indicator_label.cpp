/*
 * Makes the indicator label and refreshes it from the input method's language and the X keyboard
 * state. The caller passes the layout answer in to each refresh, while Caps Lock is read anew
 * every time.
 */
#include "dialogs/ui/kbd_indicator_label.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>
#include <QLocale>
#include <QPalette>

#include <optional>

#include "dialogs/kbd_indicator.h"
#include "platform/x11_keyboard.h"

namespace {

// The X keyboard extension's state where Qt draws on an X server; the
// offscreen platform has no keyboard, so nothing there.
std::optional<TX11KeyboardState> KeyboardState() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
  return ReadX11KeyboardState();
}

bool CapsLockIsOn() {
  const std::optional<TX11KeyboardState> s = KeyboardState();
  // No reading counts as Caps Lock off.
  return s && s->CapsLock;
}

}  // namespace

QLabel *MakeKbdIndicatorLabel(QWidget *Parent) {
  auto *label = new QLabel(QStringLiteral(" EN "), Parent);
  label->setObjectName(QStringLiteral("lLanguage"));
  // A QLabel does not paint its Window colour by itself; without this the highlight background set
  // below would not show.
  label->setAutoFillBackground(true);
  QPalette pal = label->palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
  pal.setColor(QPalette::WindowText, pal.color(QPalette::HighlightedText));
  label->setPalette(pal);
  return label;
}

bool HasMultipleKeyboardLayouts() {
  const std::optional<TX11KeyboardState> s = KeyboardState();
  return s && s->Layouts > 1;
}

void ShowKbdIndicator(QLabel *Label, bool MultipleLayouts) {
  std::u16string language;
  // Without an input method the language stays empty, and the text rests on the layouts and Caps
  // Lock.
  if (QInputMethod *im = QGuiApplication::inputMethod())
    language = QLocale::languageToCode(im->locale().language(), QLocale::ISO639Part1).toStdU16String();
  const std::u16string text = KbdIndicatorText(language, MultipleLayouts, CapsLockIsOn());
  Label->setText(QString::fromStdU16String(text));
  Label->setVisible(!text.empty());
}
