// The component id of one library build (48, 41 or 52), given by the build.
#include "frame.h"

#ifndef SKYVANE_COMPONENT_ID
#error "SKYVANE_COMPONENT_ID must name the component id of this build"
#endif

namespace wlapi {
extern const int kComponentId = SKYVANE_COMPONENT_ID;
}
