#include "platform/sim/sim_audio_hardware.h"
