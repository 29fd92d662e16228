#pragma once
// The accounts and user groups of the account model as the start-up login
// (foundation/startup_login.h) sees them. Installed when the program starts.

class TUser;
class ILoginAccount;

// Fills the login's account, group and root-list hooks with the model's, and
// the address book profile of a login with a slave account.
void InstallLoginAccounts();
// The login's view of an account (made on first use, kept for the process).
ILoginAccount *LoginAccountOf(TUser *U);
// The account the start-up login was made with; none before or without a login.
TUser *LoginUser();
