#pragma once
// The keyboard indicator of the password dialogs: a label in the highlight
// colours with the input language, the layouts and Caps Lock as
// KbdIndicatorText words them, hidden when it has nothing to say.

class QLabel;
class QWidget;

// The indicator's label, not yet in a layout.
QLabel *MakeKbdIndicatorLabel(QWidget *Parent);

// Whether the keyboard has more than one layout, as the X server's keyboard
// extension tells; the offscreen platform has no keyboard: one layout.
bool HasMultipleKeyboardLayouts();

// Shows the input method's language and the keyboard's Caps Lock (read from
// the X server at each call) in Label.
void ShowKbdIndicator(QLabel *Label, bool MultipleLayouts);
