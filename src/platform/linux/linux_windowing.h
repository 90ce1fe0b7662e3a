#pragma once

// Forwarding header: the file moved. Included by code that is about to be
// rewritten; the include points at the new place.
#include "platform/linux/x11/linux_windowing.h"
