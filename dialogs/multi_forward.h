#pragma once
// Forwarding several messages at once: the answer of the "Forward of
// multiple messages" dialog as the flags word the message list carries out.

#include <cstdint>

class TUser;

// The editor modes; exactly one is set in an answer that is not 0.
constexpr int kMultiFwdSeparate = 1;  // one editor per message
constexpr int kMultiFwdMime = 2;      // all as attachments of one message
constexpr int kMultiFwdAddress = 4;   // each sent unedited to the given addresses
// The delivery; neither bit means "Queue in Outbox".
constexpr int kMultiFwdDrafts = 0x40;
constexpr int kMultiFwdSendNow = 0x80;

enum TMultiFwdMode { mfmSeparate, mfmMime, mfmAddress };
// The delivery list's lines, in order.
enum TMultiFwdDelivery { mfdSendNow = 0, mfdQueue = 1, mfdDrafts = 2 };

// The flags of a confirmed choice; the delivery bits whatever the mode.
int MultiForwardFlags(TMultiFwdMode Mode, TMultiFwdDelivery Delivery);
// The delivery offered first: queued when the account queues its messages.
TMultiFwdDelivery DefaultMultiFwdDelivery(TUser *U);
