#include "platform/sim/sim_displays.h"
