// The kinds of expectation, one file each in expectation_kinds/: a new kind is its model
// in scenario.h (an alternative of Expectation::what), its file, and its row here.
#pragma once

#include "sim/scenario/expectation_kinds/console.h"
#include "sim/scenario/expectation_kinds/led.h"
#include "sim/scenario/expectation_kinds/reset.h"
#include "sim/scenario/expectation_kinds/servo.h"
#include "sim/scenario/expectation_kinds/spi.h"
#include "sim/scenario/kinds.h"

namespace sim::scenario::kinds {

// In the order the messages name them ("exactly one of spi, console, ...").
using ExpectationKinds = KindList<SpiKind, ConsoleKind, ServoKind, LedKind, ResetExpectKind>;

static_assert(Covers<Expectation::What, ExpectationKinds>::value,
              "every alternative of Expectation::what needs exactly one kind in ExpectationKinds");

}  // namespace sim::scenario::kinds
