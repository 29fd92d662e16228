#pragma once
// The program's own confirmation box for every question of the model and of
// the switchable confirmations: the account dialogs' confirmation hook asks
// it. Its window (dialogs/ui) installs itself as the presenter; without one
// the question goes to the plain message box, which has no check box.

#include <functional>

#include "model/account_dialogs.h"

using TConfirmationBoxPresenter = std::function<int(const TConfirmationRequest &Request)>;
TConfirmationBoxPresenter &ConfirmationBoxPresenter();

// The modal result (IDOK .. IDNO) of the question; Request.Check changes only when it was not cancelled.
int ShowConfirmationBox(const TConfirmationRequest &Request);
