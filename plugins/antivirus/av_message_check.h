#pragma once
// Whole messages through a list of checkers, and the checker the sender and
// the message editor ask (installed with SetAntiVirusChecker).

#include <memory>
#include <string>
#include <vector>

#include "plugins/antivirus/av_checkers.h"

// Runs the message source through each checker of List (the configured
// checkers when List is nullptr) until one answers something other than 0.
// With a non-empty ReportFormat a finding's report becomes the format filled
// with the message's sender, recipients, subject and the checker's report.
// -5 when the stream holds nothing or there is no checker.
int AVCheckMessageStream(TStream &S, std::u16string &Report, const std::u16string &ReportFormat,
                         const std::vector<std::unique_ptr<TAVChecker>> *List);

// Writes to Out a copy of the message in S whose infected parts became text
// parts that say so and keep the former part's header; a message that is
// not multipart keeps its header with the notice as its body. Answers -2
// when parts were removed, else what the checkers answered (0: nothing was
// found and nothing written).
int AVRemoveInfectedParts(TStream &S, TStream &Out, std::u16string &Report,
                          const std::vector<std::unique_ptr<TAVChecker>> &List);

// Writes to Out a copy of the message in S whose infected parts were cured
// by the checkers and encoded as before; a part that cannot be cured gives
// way to a notice. Answers 1 when something was cured or replaced, else what
// the checkers answered (nothing written).
int AVCureMessageParts(TStream &S, TStream &Out, std::u16string &Report,
                       const std::vector<std::unique_ptr<TAVChecker>> &List);

// Installs the configured checkers behind the model's anti-virus services:
// messages are checked only while CheckOutgoing is set, files always.
void InstallAVServiceChecker();
