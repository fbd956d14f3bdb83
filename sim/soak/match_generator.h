// Random matches for the soak: one seed gives one whole game as a scenario, the same on
// every machine (sim/soak/seeded_random.h), with the scenario's own seed set to it, so
// the contact bounce, jitter and dropouts of the run follow from it too.
//
// A game mixes, from power-on to 2 to 4 s after the game's 138 s have run out:
// - the start push 0.5 to 5 s after power-on, on either button; in three games of ten
//   the robot already faces its own beacon then;
// - the beacon: a run of segments of 1 ms to 5 s each (as likely in each decade), each
//   nothing, the own team's beacon, the other team's (now and then for 8 to 30 s, a
//   flood of median lines), a source in neither band, or fast edges (lamp ballasts,
//   comparator chatter up to 1 MHz, an infrared remote's bursts of its carrier), one
//   after the other with no gap between them, so beacons sweep past, switch and vanish;
//   the beacons miss pulses, the own team's up to 20 %, the other's up to 50 %;
// - button pushes 0.1 to 10 s apart, with contact bounce up to 40 ms at the press and
//   at the release; one in five is a Dunk tap too short to count;
// - follower answers: 0x04 for 1 to 3 transfers, other bytes for 1 to 5, and now and
//   then a new default answer (never 0x04);
// - console keys outside the key table (each sends one 0xFF and prints a line), a few at
//   a time, sometimes a burst longer than the 8-byte receive FIFO, sometimes a flood.
//
// The sources are chosen so that no mix of them passes for a colour that is not in it,
// as the firmware reads a window of four periods (each against the window's own shortest
// period, missed pulses divided out, the windows before it only vetoing): every corrected
// period lies within 1/8 of the shortest, so a window with a period of the sources
// faster than 259 us (above red, fast edges) gives no band's median, and the beacons and
// the source between the bands, in pairs with the period across a switch, give no alien
// colour likelier than once in 10^8 readings after a restart or 10^12 later
// (tests/soak/match_generator_test.cpp). The source between the bands stops at 2850 Hz:
// above it, its periods measure 307 us in whole Timer 3 counts, red.
#pragma once

#include <cstdint>
#include <string_view>

#include "sim/scenario/scenario.h"
#include "sim/soak/match_invariants.h"

namespace sim::soak {

// Keys whose only effect is one 0xFF and the line "sent no event": no key of the
// harness's table (b c d k l q r t v) is among them.
inline constexpr std::string_view kQuietKeys = "aefghijmnopsuwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The sources a game shows, each a frequency range with its most jitter.
struct SourceLimits {
  double low_hz, high_hz;
  double jitter;  // at most
};
inline constexpr SourceLimits kRedBeacon{3303, 3363, 0.015};
inline constexpr SourceLimits kBlueBeacon{879, 939, 0.04};
inline constexpr SourceLimits kBetweenBands{2090, 2850, 0.01};
inline constexpr SourceLimits kAboveRed{5000, 20000, 0.05};
// Fast edges: lamp ballasts; comparator chatter (as likely in each decade, irregular);
// the carrier of an infrared remote, in its bursts.
inline constexpr SourceLimits kBallast{20000, 60000, 0.02};
inline constexpr SourceLimits kChatter{60000, 1000000, 0.5};
inline constexpr SourceLimits kRemoteCarrier{36000, 40000, 0.01};
// The most pulses a beacon misses: the own team's, and the other team's (a weak or
// edge-of-view signal).
inline constexpr double kOwnDropout = 0.20;
inline constexpr double kOtherDropout = 0.50;

scenario::Scenario GenerateMatch(uint64_t seed);

}  // namespace sim::soak
