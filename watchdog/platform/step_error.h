#pragma once

#include "base/error.h"

namespace watchdog::platform {

// An operating-system error together with the step of an operation that met it,
// so that callers can tell the steps apart in their own words.
template <class Step>
struct StepError {
  Step step;
  Error cause;
};

}  // namespace watchdog::platform
