#pragma once

// Forwarding header: the file moved. Included by code that is about to be
// rewritten; the includes point at the new places.
#include "platform/sim/system/sim_alerts.h"
#include "platform/sim/system/sim_application.h"
#include "platform/sim/system/sim_processes.h"
#include "platform/sim/update/sim_code_signature.h"
