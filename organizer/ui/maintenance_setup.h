#pragma once
// The scheduler's folder maintenance in the maintenance window: the action's
// setup, and the runs the main window carries out for it.

// Fills the maintenance action's setup hook and the runs' window hook.
void InstallMaintenanceWindow();
