#pragma once
// The program's one download manager and one rules manager of remote
// images, made on first use over the working directory (SettingsWorkingDir): the rules file of
// the data-file table and the cache folder "imgfiles/". Until the main
// window holds them, a message target of this unit takes the download
// threads' completion message; the main window's message 3154 goes through
// MainWindowServices().PostToMainWindow. Main thread only.

#include <cstdint>

#include "render/remote/dl_manager.h"
#include "render/remote/img_rules.h"

// The completion message of the download threads.
constexpr std::uint32_t kDownloadDoneMessage = 3178;

// Makes both managers when missing and loads the cache index.
void InitDownloadMngr();
// Frees both (the downloads are stopped, the index written).
void FreeDownloadMngr();
// nullptr before InitDownloadMngr.
TDLManager *DownloadManager();
TImgRulesMngr *ImgRulesManager();

// The preferences' image-download choice: 0 never, 1 always, 2 by the rules
// (any other main rule; choosing it after "never" or "always" gives the
// rules with unknown addresses refused).
int ImageRuleChoice();
void SetImageRuleChoice(int Choice);
// Asks the main window for the image address manager (3154 with 0).
void OpenImageRules();
