#pragma once
// The account information page the list pane shows instead of its list when
// an account is chosen or the information tab is clicked: the page text
// (built with the info-table builder), the texts of its values, the sections
// the user collapsed (process-wide, kept as the setting "HideInfoBlocks") and
// what the page's links do.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TMailFolder;
class TObject;
class TUser;

// ---- collapsed sections

// The collapsed section ids: sorted, without regard to case, no duplicates.
const std::vector<std::u16string> &InfoHiddenBlocks();
bool IsInfoBlockHidden(const std::u16string &Id);
// Adds Id when absent, removes it when present.
void ToggleInfoBlock(const std::u16string &Id);
// The list from / as the setting's lines (CR LF between them).
void SetInfoHiddenBlocksText(const std::u16string &Lines);
std::u16string InfoHiddenBlocksText();

// ---- the page

// The page shown when the information tab is switched off for the view.
inline constexpr char kEmptyInfoPage[] = "<html><body><p>&nbsp; &nbsp;<></html>";

// The value Name of the page for account U (case-insensitive; empty for an
// unknown name and, except MailDir, without an account).
std::u16string AccountInfoValue(TUser *U, const std::u16string &Name);

// The whole page for account U (folder F its data, may be nullptr) as 7-bit
// HTML; a locked account shows only its name and the notice. Without
// InfoTabOn the fixed empty page.
std::string AccountInfoPageText(TUser *U, TMailFolder *F, bool InfoTabOn);

// What the page's owner does after a link was handled.
struct TInfoLinkResult {
  bool Rebuild = false;
  // The anchor to scroll to after rebuilding, empty for none.
  std::u16string ScrollTo;
};

// What the page's links reach outside the pane; each does nothing until set.
struct TAccountInfoHooks {
  // The name of the account's default address book when the address book
  // window lists it after its first book; empty otherwise.
  std::function<std::u16string(TUser *U)> DefaultAddrBookName = [](TUser *) { return std::u16string(); };
};
TAccountInfoHooks &AccountInfoHooks();

// A link of the page for account U (Owner the pane's form): "action:show/Log",
// "action:rss/subscribe", "action:Toggle/<section>", "action:Edit/<value name
// of the page>"; any other link is handed to the main window, which decides
// how to open it.
TInfoLinkResult AccountInfoLinkClick(TUser *U, TObject *Owner, const std::u16string &Url);
