#include "tessel/util/TesselSupport.h"

namespace tessel {
}
