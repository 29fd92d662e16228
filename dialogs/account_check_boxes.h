#pragma once
// The check boxes of the "Account Properties" window that show and store an
// account's switch as it is, by the control's name and the value's number.
// The window fills the boxes from one table and writes them back on OK from
// another; a box the window does not have (the attachment boxes with an
// encrypted store) is skipped. Both tables have 53 entries, checked here when
// the program is compiled.

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "model/account.h"
#include "model/account_settings.h"

struct TAccountCheckBox {
  const char *Control;  // the box's object name
  std::int32_t Id;      // the account value
};

inline constexpr std::size_t kAccountCheckBoxCount = 53;

namespace account_checks {

// "Use user-defined character set for ASCII-only messages" and "Compact
// folder after each message deletion".
inline constexpr std::int32_t DontForceAscii = 33238, ImapForceExpunge = 33247;

// The boxes filled and written alike.
#define PELLAM_ACCOUNT_CHECKS_COMMON                                   \
  {"cbCheck", TAccountSettings::ID__CheckOnActivate},                  \
  {"cbAutoCheck", TAccountSettings::ID__AutoCheck},                    \
  {"cbLimit", TAccountSettings::ID__LimitSize},                        \
  {"cbEmptyTrash", TAccountSettings::ID__EmptyTrash},                  \
  {"cbFullFetch", TAccountSettings::ID__SendOnFetch},                  \
  {"cbTrashAttach", TAccountSettings::ID__DelAttach},                  \
  {"cbDelTrash", TAccountSettings::ID__DelTrashMsgs},                  \
  {"cbAutoDispatch", TAccountSettings::ID__AutoDispatch},              \
  {"cbMimeFwd", TAccountSettings::ID__UseMimeForward},                 \
  {"cbMaxDays", TAccountSettings::ID__DelOldMsgs},                     \
  {"cbDspAll", TAccountSettings::ID__ShowDspAll},                      \
  {"cbRRQ", TAccountSettings::ID__DefRRQ},                             \
  {"cbRCR", TAccountSettings::ID__DefRCR},                             \
  {"cbRCRPrompt", TAccountSettings::ID__RCRAsk},                       \
  {"cbIgnoreAll", TAccountSettings::ID__IgnoreAllCheck},               \
  {"cbOwnConnection", TAccountSettings::ID__OwnConnection},            \
  {"cbCfmImmSend", TAccountSettings::ID__ConfirmSendEditor},           \
  {"cbNoFromInReply", TAccountSettings::ID__NoFromInReply},            \
  {"cbNoAutoDial", TAccountSettings::ID__NoAutoDial},                  \
  {"cbCheckLocked", TAccountSettings::ID__CheckLocked},                \
  {"cbSignCompleted", TAccountSettings::ID__SignCompleted},            \
  {"cbEncryptCompleted", TAccountSettings::ID__EncryptCompleted},      \
  {"cbMarkRead", TAccountSettings::ID__MarkReadTime},                  \
  {"cbMarkReadOpen", TAccountSettings::ID__MarkReadOpen},              \
  {"cbMarkRepliedRead", TAccountSettings::ID__MarkRepliedRead},        \
  {"cbSplitSize", TAccountSettings::ID__SplitLimitSize},               \
  {"cbCompressFolders", TAccountSettings::ID__CompressFoldersOnExit},  \
  {"cbIMAPOutbox", TAccountSettings::ID__ImapOutbox},                  \
  {"cbIMAPSent", TAccountSettings::ID__ImapSent},                      \
  {"cbIMAPAutoDisconnect", TAccountSettings::ID__ImapAutodisconnect},  \
  {"cbImapTrash", TAccountSettings::ID__ImapTrash},                    \
  {"cbDelLargeMsgs", TAccountSettings::ID__DelLargeMsgs},              \
  {"cbAltPurge", TAccountSettings::ID__AltDelPurge},                   \
  {"cbCompressEmpty", TAccountSettings::ID__CompressEmpty},            \
  {"cbPurgeUnread", TAccountSettings::ID__PurgeUnread},                \
  {"cbRefreshCounters", TAccountSettings::ID__ImapAutoRefresh},        \
  {"cbGetTextOnly", TAccountSettings::ID__ImapGetTextOnly},            \
  {"cbFullSmaller", TAccountSettings::ID__ImapUseGetTextLimit},        \
  {"cbMultiPort", TAccountSettings::ID__ImapMultiPort},                \
  {"cbDontUseFilters", TAccountSettings::ID__ImapIgnoreFilters},       \
  {"cbNewFilters", accs::DebugNewFilters},                             \
  {"cbVerboseLog", TAccountSettings::ID_VerboseLog},                   \
  {"cbCfmUnencrSend", TAccountSettings::ID__ConfirmUnencryptedSend},   \
  {"cbDontUseIdleCmd", TAccountSettings::ID__ImapDontUseIdleCmd},      \
  {"cbResendIdleCmd", TAccountSettings::ID__ImapResetIdleCmd},         \
  {"cbMultiSMTP", accs::ExtraSmtpInUse},                               \
  {"cbUpdateSubscription", accv::ImapCheckSubscriptions},              \
  {"cbDontForceAscii", account_checks::DontForceAscii},                \
  {"cbImapForceExpunge", account_checks::ImapForceExpunge}

// The root account's page: read for every account, written for the root
// account only, after the others, so that they decide its shared values.
inline constexpr TAccountCheckBox kRoot[] = {{"cbEmptyTrash2", TAccountSettings::ID__EmptyTrash},
                                             {"cbMarkRead2", TAccountSettings::ID__MarkReadTime},
                                             {"cbMarkReadOpen2", TAccountSettings::ID__MarkReadOpen},
                                             {"cbCompressFolders2", TAccountSettings::ID__CompressFoldersOnExit}};

}  // namespace account_checks

// The boxes filled when the window opens.
inline constexpr TAccountCheckBox kAccountFillChecks[] = {PELLAM_ACCOUNT_CHECKS_COMMON, account_checks::kRoot[0],
                                                          account_checks::kRoot[1], account_checks::kRoot[2],
                                                          account_checks::kRoot[3]};
// The boxes written on OK: the dial-up pair and the "mailto:" box are filled
// by rules of their own; "Ignore 'Check All Accounts'" stands twice.
inline constexpr TAccountCheckBox kAccountStoreChecks[] = {PELLAM_ACCOUNT_CHECKS_COMMON,
                                                           {"cbAutoDisconnect", TAccountSettings::ID__AutoHangup},
                                                           {"cbUseExistingDUN", TAccountSettings::ID__DUNUseExisting},
                                                           {"cbDefMailTo", TAccountSettings::ID__DefMailTo},
                                                           {"cbIgnoreAll", TAccountSettings::ID__IgnoreAllCheck}};
#undef PELLAM_ACCOUNT_CHECKS_COMMON

static_assert(std::size(kAccountFillChecks) == kAccountCheckBoxCount, "the boxes filled must be 53");
static_assert(std::size(kAccountStoreChecks) == kAccountCheckBoxCount, "the boxes written must be 53");

// The root account's own boxes, written after the others for it alone.
inline constexpr const TAccountCheckBox (&kAccountRootChecks)[4] = account_checks::kRoot;

// Boxes that show the negation of their value: checked means false.
inline constexpr TAccountCheckBox kAccountInvertedChecks[] = {{"cbDelMarkRead", TAccountSettings::ID__NoDelMarkread},
                                                              {"cbBindAttach", TAccountSettings::ID__EarlyBind},
                                                              {"cbReplyNumbering", accs::SingleRe},
                                                              {"cbUsePGP", TAccountSettings::ID__DontUsePGP},
                                                              {"cbUseSMIME", TAccountSettings::ID__DontUseSMIME}};
