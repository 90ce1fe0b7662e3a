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

std::string firstCallbackReportLine(const FirstCallbackReport& report, const std::string& callback) {
  return callback + " callback #1: in=[" + bufferShapes(report.input, report.inputCount) + "] out=[" +
         bufferShapes(report.output, report.outputCount) + "] gain=" + formatShortestFloat(report.gain);
}

std::string liveAudioReportLine(const LiveAudioReport& report, const std::string& callback) {
  return callback + " LIVE AUDIO DETECTED! peak=" + formatShortestFloat(report.peak) +
         " gain=" + formatShortestFloat(report.gain);
}

void postPendingTapReports(TapDSPState& state, Queue& background, const std::string& callback) {
  if (auto report = state.firstCallbackReport.take()) {
    background.post([report = *report, callback] { diagnosticLog(firstCallbackReportLine(report, callback)); });
  }
  if (auto report = state.liveAudioReport.take()) {
    background.post([report = *report, callback] { diagnosticLog(liveAudioReportLine(report, callback)); });
  }
}

}  // namespace quorrel
