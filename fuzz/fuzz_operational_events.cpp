#include "harness_main.h"
#include "targets.h"

CVN_FUZZ_TARGET(cvn::fuzz::operational_events)
