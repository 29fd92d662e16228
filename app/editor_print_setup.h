#pragma once
// The message editor's print set-up: the dialog "Print Setup" over the print
// settings of the folder that holds the editor's stored copy, or over the
// global print settings for a message not stored yet. On OK the settings
// change and the global ones are written to the print settings file.

#include <functional>
#include <string>

class QWidget;
class TMailFolder;
class TMsgPrintControl;

// Shows the dialog over a copy of the settings, its page "Template" only
// with WithTemplate; true on OK with Chosen the edited settings. Tests put a
// fake in.
using TPrintSetupDialogRunner =
    std::function<bool(QWidget *Owner, TMsgPrintControl &Current, TMsgPrintControl &Chosen, bool WithTemplate)>;
TPrintSetupDialogRunner &PrintSetupDialogRunner();

// "PRINT" with the store's settings extension in the working directory.
std::u16string PrintSettingsFileName();

// Runs the print set-up for a message stored in StoredIn (nullptr: not
// stored); on OK the global settings are written to PrintFile. Without
// WithTemplate the dialog offers no print template (plain-text printouts).
void EditorPrintSetup(QWidget *Owner, TMailFolder *StoredIn, const std::u16string &PrintFile,
                      bool WithTemplate = true);
