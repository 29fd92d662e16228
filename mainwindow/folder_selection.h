#pragma once
// The main window's rules for the folder tree without its widgets: which
// focus change refreshes the template lists, the account access check, what
// happens at the end of a folder's unread messages, what files dropped on
// the tree do, collapsing an account of the encrypted store, and sorting an
// account's folders by a header click.

class TUser;

// Tracks the account of the focused tree item: true when a focus moved to
// another account, so that the template lists are refreshed once per change.
class TFocusedAccount {
public:
  bool Changed(TUser *Account) {
    const bool changed = Account != fAccount;
    fAccount = Account;
    return changed;
  }

private:
  TUser *fAccount = nullptr;
};
