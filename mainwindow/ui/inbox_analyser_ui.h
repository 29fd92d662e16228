#pragma once
// The window side of Account > Inbox Analyzer: the choice of the accounts
// (the current one when there is only one), the collecting window, the
// analyser window and the work behind its actions (folders, filters, moves).

#include "mainwindow/account_commands.h"

class QWidget;

// Fills the analyser's slots of the account commands for windows over Owner.
void InstallInboxAnalyserUi(TAccountCommandUi &Ui, QWidget *Owner);
