#pragma once
// Applies the language file's form entries to windows: captions, hints,
// item lists and small position corrections of controls, found by their
// object names. Also sets the default interface font for the language.

#include <QString>

#include "foundation/messages.h"

class QWidget;

// The name a form entry is matched against: the object name, else the class name.
QString FormNameOf(const QWidget *Form);
// Applies one control entry to the control of that name inside Form; a
// missing control is skipped. A malformed entry is logged and skipped.
void ApplyControlEntry(QWidget *Form, const TFControlEntry &Entry, const QString &LanguageFile = QString());
// Applies Entry when its name begins ForceName (compared without case);
// false when it does not.
bool ApplyFormEntryEx(const TFFormEntry &Entry, QWidget *Form, const QString &ForceName);
bool ApplyFormEntry(const TFFormEntry &Entry, QWidget *Form);
// The first entry of Entries that applies, then the product name in the
// form's texts; the memos of the Chinese languages take the interface font.
void LocalizeForm(QWidget *Form, const std::vector<TFFormEntry> &Entries);
// The same with the loaded language's entries.
void LocalizeForm(QWidget *Form);
// A frame inside a form: by Name, else its object name and then its class name.
void LocalizeFrame(QWidget *Frame, const QString &Name = QString());
// Every open top-level window.
void LocalizeOpenForms();
// The desktop's font, or the Noto CJK family of the language one point larger.
void SetDefaultUIFont();
// Fills the language hooks with the two above.
void InstallFormLocalisationHooks();
