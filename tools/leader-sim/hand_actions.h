// What a person's board actions mean, on the interactive board and on the page alike.
#pragma once

#include <cstdint>

namespace leader_sim::hand {

inline constexpr uint64_t kPressNs = 150'000'000;  // a button pressed by hand (a click: at least this)
inline constexpr double kRedBeaconHz = 3333;
inline constexpr double kBlueBeaconHz = 909;
inline constexpr uint32_t kTargetReachedTransfers = 3;  // the follower's 0x04, for this many transfers

}  // namespace leader_sim::hand
