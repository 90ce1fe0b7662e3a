#include "platform/sim/sim_event_tap.h"
