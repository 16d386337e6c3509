// How an add-on finds the core: the libbass.so already loaded in this
// process. Nothing here loads it, so linking an add-on never makes a
// program need the core to start.
#pragma once

#include "addon_interface.h"

namespace tw {

// The core's add-on interface, or null while the core is not loaded.
const AddonInterface *core();

}  // namespace tw
