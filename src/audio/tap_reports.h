#pragma once

#include <string>

#include "audio/tap_dsp_state.h"
#include "base/dispatch.h"

namespace quorrel {

// The lines name the render callback as the system does (`callback`: "IOProc" on a Mac).
// "IOProc callback #1: in=[2ch/4096B] out=[2ch/4096B] gain=0.49".
std::string firstCallbackReportLine(const FirstCallbackReport& report, const std::string& callback);
// "IOProc LIVE AUDIO DETECTED! peak=0.5 gain=0.49".
std::string liveAudioReportLine(const LiveAudioReport& report, const std::string& callback);

// Takes the reports the render callback left in the state and has them composed and logged on
// the background queue. Call from one ordinary thread (the main queue).
void postPendingTapReports(TapDSPState& state, Queue& background, const std::string& callback);

}  // namespace quorrel
