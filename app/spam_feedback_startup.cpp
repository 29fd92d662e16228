// Start-up wiring of the message list's "mark as spam" and "mark as not
// spam" commands: they feed the chosen messages to the learning plug-ins.

#include "msglist/pane/msglist_pane_hooks.h"
#include "plugins/plx_feed_spam.h"

namespace {

struct TSpamFeedbackWiring {
  TSpamFeedbackWiring() {
    MsgListWindowHooks().FeedSpam = [](TMsgListPane &, const std::vector<TMailMessage *> &Messages, bool IsSpam) {
      FeedSelectedAsSpam(Messages, IsSpam);
    };
  }
};
TSpamFeedbackWiring gSpamFeedbackWiring;

}  // namespace
