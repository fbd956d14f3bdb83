// The kinds of stimulus, one file each in stimulus_kinds/: a new kind is its model in
// scenario.h (an alternative of Stimulus::action), its file, and its row here.
#pragma once

#include "sim/scenario/kinds.h"
#include "sim/scenario/stimulus_kinds/beacon.h"
#include "sim/scenario/stimulus_kinds/follower.h"
#include "sim/scenario/stimulus_kinds/key.h"
#include "sim/scenario/stimulus_kinds/press.h"
#include "sim/scenario/stimulus_kinds/reset.h"

namespace sim::scenario::kinds {

// In the order the messages name them ("exactly one of press, beacon, ...").
using StimulusKinds = KindList<PressKind, BeaconKind, FollowerKind, KeyKind, ResetKind>;

static_assert(Covers<Stimulus::Action, StimulusKinds>::value,
              "every alternative of Stimulus::action needs exactly one kind in StimulusKinds");

}  // namespace sim::scenario::kinds
