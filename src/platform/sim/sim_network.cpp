#include "platform/sim/sim_network.h"
