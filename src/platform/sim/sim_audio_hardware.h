#pragma once

#include "platform/audio_hardware.h"

namespace quorrel::sim {

class SimAudioHardware : public platform::AudioHardware {};

}  // namespace quorrel::sim
