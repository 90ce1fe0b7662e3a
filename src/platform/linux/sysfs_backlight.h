#pragma once

// Forwarding header: the file moved. Included by code that is about to be
// rewritten; the include points at the new place.
#include "platform/linux/display/sysfs_backlight.h"
