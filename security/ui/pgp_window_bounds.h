#pragma once
// A window's stored place for the OpenPGP windows: an unset value keeps the
// designed one, all four unset centre the window on its screen.

#include <QWidget>

#include "config/workplace_settings.h"

void ApplyPgpWindowBounds(QWidget &Window, const TPgpWindowBounds &Bounds);
TPgpWindowBounds PgpWindowBoundsOf(const QWidget &Window);
