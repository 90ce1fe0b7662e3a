#pragma once

#include <string>

#include "audio/tap_dsp_state.h"
#include "base/dispatch.h"

namespace quorrel {

// "IOProc callback #1: in=[2ch/4096B] out=[2ch/4096B] gain=0.49".
std::string firstCallbackReportLine(const FirstCallbackReport& report);
// "IOProc LIVE AUDIO DETECTED! peak=0.5 gain=0.49".
std::string liveAudioReportLine(const LiveAudioReport& report);

// Takes the reports the render callback left in the state and has them composed and logged on
// the background queue. Call from one ordinary thread (the main queue).
void postPendingTapReports(TapDSPState& state, Queue& background);

}  // namespace quorrel
