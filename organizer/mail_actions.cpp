// The scheduler's mail actions join the registry in the order the event
// editor's menus list them: check and send, new message, automatic reply, watch and send files,
// open the linked documents, maintain folders and re-filter folders.
// Stored events name them by their identifiers from the first start-up step on.

#include "organizer/check_mail_action.h"
#include "organizer/maintenance_action.h"
#include "organizer/new_msg_action.h"
#include "organizer/open_link_action.h"
#include "organizer/refilter_action.h"
#include "organizer/reply_msg_action.h"
#include "organizer/send_file_action.h"

namespace {

const bool gRegistered = (RegisterTimeActions({TimeActionClass<TCheckMailAction>(), TimeActionClass<TNewMsgAction>(),
                                               TimeActionClass<TReplyMsgAction>(), TimeActionClass<TSendFileAction>(),
                                               TimeActionClass<TOpenLinkAction>(), TimeActionClass<TTimeMntAction>(),
                                               TimeActionClass<TRefilterAction>()}),
                          true);

}  // namespace
