#include "audio/tap_reports.h"

#include "base/format.h"
#include "services/diagnostic_log.h"

namespace quorrel {

namespace {

std::string bufferShapes(const std::array<BufferShape, FirstCallbackReport::kMaxReportedBuffers>& shapes,
                         std::uint32_t count) {
  std::string text;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(shapes[i].channels) + "ch/" + std::to_string(shapes[i].bytes) + "B";
  }
  return text;
}

}  // namespace

std::string firstCallbackReportLine(const FirstCallbackReport& report) {
  return "IOProc callback #1: in=[" + bufferShapes(report.input, report.inputCount) + "] out=[" +
         bufferShapes(report.output, report.outputCount) + "] gain=" + formatShortestFloat(report.gain);
}

std::string liveAudioReportLine(const LiveAudioReport& report) {
  return "IOProc LIVE AUDIO DETECTED! peak=" + formatShortestFloat(report.peak) +
         " gain=" + formatShortestFloat(report.gain);
}

void postPendingTapReports(TapDSPState& state, Queue& background) {
  if (auto report = state.firstCallbackReport.take()) {
    background.post([report = *report] { diagnosticLog(firstCallbackReportLine(report)); });
  }
  if (auto report = state.liveAudioReport.take()) {
    background.post([report = *report] { diagnosticLog(liveAudioReportLine(report)); });
  }
}

}  // namespace quorrel
