#pragma once
// The messages filters make from the filtered one (automatic replies, read
// confirmations, formatted copies), handed to the model's message makers.

#include <memory>

#include "filters/engine/msg_source_ops.h"
#include "model/auto_makers.h"

// The maker task of a request over the source's stored message; nullptr
// when the source has no stored message. The request's header fields go
// onto the made message.
std::unique_ptr<TMsgAutoMaker> CreateFilterMaker(TBaseMsgSource &Source, const TFilterMakeRequest &Request);

// Queues the maker of a request for the main thread; false when none could
// be made. Fit for TBaseMsgSource::LaunchMaker.
bool LaunchFilterMaker(TBaseMsgSource &Source, const TFilterMakeRequest &Request);
