#pragma once
// The mail tasks' login prompt shown in the ID-and-password dialog
// (foundation/ui/id_psw_dlg.h, with its test answer under PELLAM_TEST).

// Fills the login prompts' presenter (a start-up step; tests call it).
void InstallIdPswDlg();
