#pragma once
// The modifier keys of a click or key press, as one set of bits for every
// control; ssDouble marks the press of a double click.

enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssDouble = 8 };
using TShiftState = unsigned;
