#pragma once

// Forwarding header: the file moved. Included by code that is about to be
// rewritten; the include points at the new place.
#include "interfaces/external_displays.h"
