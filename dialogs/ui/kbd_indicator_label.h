#pragma once
// The keyboard indicator of the password dialogs: a label in the highlight
// colours with the input language, the layouts and Caps Lock as
// KbdIndicatorText words them, hidden when it has nothing to say.

class QLabel;
class QWidget;

// The indicator's label, not yet in a layout.
QLabel *MakeKbdIndicatorLabel(QWidget *Parent);

// Whether the system has more than one keyboard layout: Qt does not tell,
// and the offscreen platform has no keyboard at all, so one layout.
bool HasMultipleKeyboardLayouts();

// Shows the input method's language and the keyboard's state in Label.
void ShowKbdIndicator(QLabel *Label, bool MultipleLayouts);
