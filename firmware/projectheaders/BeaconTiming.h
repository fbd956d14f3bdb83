// The arithmetic of beacon detection, free of registers and state: Timer 3 counts to
// microseconds, a window of four periods read as a measurement, the event parameter
// that carries it, and the colour bands.
#pragma once

#include <stdint.h>

namespace beacon {

// Timer 3 counts at 20 MHz / 256: 12.8 us, 64/5, a count.
constexpr float kMicrosPerSecond = 1000000.0f;
constexpr uint32_t kWindowSize = 4;
// No edge for longer than this is a gap in the signal (the service's absence gap):
// a period that long belongs to no beacon.
constexpr uint32_t kGapMicros = 10000;

// Both ends of each band are excluded.
constexpr float kRedLowHz = 3233.0f;
constexpr float kRedHighHz = 3433.0f;
constexpr float kBlueLowHz = 809.0f;
constexpr float kBlueHighHz = 1009.0f;

// From this many counts on (12.8 x 335,544,320 = 2^32) the period saturates.
constexpr uint32_t kSaturatingCounts = 335544320u;

// floor(n / 5) in shifts, adds and comparisons, without the multiply unit (the
// capture handler's entry on the chip saves no hi or lo): n x 0.2 as a sum of shifts,
// which falls short of the quotient by less than 4, corrected from the remainder
// (0 to 19).
constexpr uint32_t DivideBy5(uint32_t n) {
  uint32_t q = (n >> 1) + (n >> 2);
  q += q >> 4;
  q += q >> 8;
  q += q >> 16;
  q >>= 2;
  const uint32_t r = n - ((q << 2) + q);
  return q + (r > 4 ? 1u : 0u) + (r > 9 ? 1u : 0u) + (r > 14 ? 1u : 0u);
}

// Whole microseconds of a period of `counts` Timer 3 counts, truncated: floor(64 c / 5),
// in 32-bit integers (no soft-float call in the capture handler), as
// 12 c + floor(4 c / 5) with floor(4 c / 5) = c - ceil(c / 5); below kSaturatingCounts
// neither 12 c nor the sum passes 2^32 - 1. A gap longer than 2^32 us (about 71
// minutes) saturates at 0xFFFFFFFF rather than overflow the conversion.
constexpr uint32_t CountsToMicros(uint32_t counts) {
  if (counts >= kSaturatingCounts) return UINT32_MAX;
  const uint32_t fifth = DivideBy5(counts);
  const uint32_t fifth_rounded_up = fifth + (counts != (fifth << 2) + fifth ? 1u : 0u);
  return (counts << 3) + (counts << 2) + (counts - fifth_rounded_up);
}

// The longest period in Timer 3 counts that is no gap: the capture handler keeps its
// periods in counts and converts only what it must, and CountsToMicros rises with the
// counts, so a period is a gap exactly when its counts exceed this.
constexpr uint32_t kGapCounts = (5 * (kGapMicros + 1) - 1) / 64;
static_assert(CountsToMicros(kGapCounts) <= kGapMicros && CountsToMicros(kGapCounts + 1) > kGapMicros,
              "kGapCounts is the last period in counts within the gap");

// Sorts a window in place into ascending order: N bubble passes over its neighbours.
template <uint32_t N>
constexpr void SortWindow(uint32_t (&window)[N]) {
  for (uint32_t pass = 0; pass < N; ++pass) {
    for (uint32_t i = 0; i + 1 < N; ++i) {
      if (window[i] > window[i + 1]) {
        const uint32_t larger = window[i];
        window[i] = window[i + 1];
        window[i + 1] = larger;
      }
    }
  }
}

// The median of a sorted window: its middle value, or the mean of the middle two,
// truncated; the form cannot overflow (sorted[N / 2 - 1] <= sorted[N / 2]).
template <uint32_t N>
constexpr uint32_t MedianOfSorted(const uint32_t (&sorted)[N]) {
  if (N % 2 == 1) return sorted[N / 2];
  return sorted[N / 2 - 1] + (sorted[N / 2] - sorted[N / 2 - 1]) / 2;
}

// The mean of the two middle values of a sorted window of four.
constexpr uint32_t MiddleMean(const uint32_t (&sorted)[kWindowSize]) { return MedianOfSorted(sorted); }

// Missed pulses make a period a whole multiple of the beacon's: a window is read against
// its own shortest period, each period taken as k = 1 to kMostMissed times that within
// an eighth of k times it, so that each period divided by k is within an eighth of the
// shortest. (An eighth of the shortest alone would be too tight: the shortest is
// measured in whole Timer 3 counts, 12.8 us, which k = 4 makes 51 us, more than an
// eighth of a red period.)
constexpr uint32_t kMostMissed = 4;

// The multiple k (1 to kMostMissed) of `fundamental` that `period` is within the
// tolerance of, or 0 when it is none: |period - k f| <= k f / 8. A fundamental of 0 (a
// source faster than a Timer 3 count) has no multiples.
constexpr uint32_t MultipleOf(uint32_t period, uint32_t fundamental) {
  if (fundamental == 0 || fundamental > UINT32_MAX / kMostMissed) return 0;
  for (uint32_t k = 1; k <= kMostMissed; ++k) {
    const uint32_t multiple = k * fundamental;
    const uint32_t off = period > multiple ? period - multiple : multiple - period;
    if (off <= multiple / 8) return k;  // 8 off <= k f, without overflow
  }
  return 0;
}

// A window whose shortest period is beyond every multiple of the fundamental (more than
// kMostMissed + 1/2 times it) belongs to another source than the windows before it.
constexpr bool OutgrowsFundamental(uint32_t shortest, uint32_t fundamental) {
  return fundamental < UINT32_MAX / (2 * kMostMissed + 1) && 2 * shortest > (2 * kMostMissed + 1) * fundamental;
}

template <uint32_t N>
constexpr uint32_t ShortestOf(const uint32_t (&periods)[N]) {
  uint32_t shortest = periods[0];
  for (uint32_t i = 1; i < N; ++i) {
    if (periods[i] < shortest) shortest = periods[i];
  }
  return shortest;
}

// A window of periods (four; three for the early look after a restart) as a
// measurement, read against its own shortest period s:
// each period divided by its multiple of s, then the median of those (a window with no
// missed pulse gives its plain median). The windows before it only veto.
// No measurement (false) when
// - s is no whole period of the recent fundamental (the shortest period of this window
//   and of the windows just before it, `recent`): the window is a faster source's with
//   pulses missed (a red beacon missing three in a row gives 1200 us, blue), or a
//   slower source's just come, read once the history has it too;
// - s comes once only and two or more periods are four times it: the one period across
//   a switch between two sources can be of any length, and a quarter of a blue period
//   can be red (such a period and three blue ones would read red);
// - a period is no multiple of s, or the corrected periods spread over more than an
//   eighth of the shortest of them: the periods disagree.
template <uint32_t N>
constexpr bool MeasureWindow(const uint32_t (&periods)[N], uint32_t recent, uint32_t& median) {
  static_assert(N >= 3 && N <= kWindowSize, "a window of three or four periods");
  const uint32_t shortest = ShortestOf(periods);
  if (MultipleOf(shortest, recent) != 1) return false;
  uint32_t corrected[N] = {};
  uint32_t whole = 0;
  uint32_t at_most_missed = 0;
  for (uint32_t i = 0; i < N; ++i) {
    const uint32_t k = MultipleOf(periods[i], shortest);
    if (k == 0) return false;
    whole += k == 1 ? 1 : 0;
    at_most_missed += k == kMostMissed ? 1 : 0;
    corrected[i] = periods[i] / k;
  }
  if (whole < 2 && at_most_missed >= 2) return false;
  SortWindow(corrected);
  if (MultipleOf(corrected[N - 1], corrected[0]) != 1) return false;
  median = MedianOfSorted(corrected);
  return true;
}

// The parameter of HW_ALIGNED: a median too long for 16 bits is sent as 0xFFFF (15.26
// Hz, in neither band) instead of its low 16 bits, which could land in a band.
constexpr uint16_t MedianParam(uint32_t median_us) {
  return median_us > UINT16_MAX ? static_cast<uint16_t>(UINT16_MAX) : static_cast<uint16_t>(median_us);
}

// Frequency of a median period; a period of 0 is an infinite frequency (no division).
constexpr float FrequencyOf(uint16_t period_us) {
  return period_us == 0 ? __builtin_huge_valf() : kMicrosPerSecond / static_cast<float>(period_us);
}

constexpr bool IsRed(float hz) { return kRedLowHz < hz && hz < kRedHighHz; }
constexpr bool IsBlue(float hz) { return kBlueLowHz < hz && hz < kBlueHighHz; }

// A measurement that could itself be a multiple of a beacon in a band (its half, third
// or quarter in a band: a faster beacon with pulses missed). Read from one window
// alone it waits for the next, whose fundamental then spans both.
constexpr bool MayBeAMultipleOfABand(uint32_t median_us) {
  for (uint32_t k = 2; k <= kMostMissed; ++k) {
    const uint32_t part = median_us / k;
    if (part > UINT16_MAX) continue;
    const float hz = FrequencyOf(static_cast<uint16_t>(part));
    if (IsRed(hz) || IsBlue(hz)) return true;
  }
  return false;
}

// A measured period lies within a Timer 3 count (12.8 us) and the truncation to whole
// microseconds of the true one.
constexpr uint32_t kMeasuredWithinMicros = 14;

// Whether a median measured within `error_us` of the true one could be a multiple
// (2 to kMostMissed times) of a period in a band: the periods its part may have,
// (median -+ error) / k, overlap a band's (1e6 / high Hz to 1e6 / low Hz, ends
// excluded). In integers, cross-multiplied (no soft-float division on the chip).
constexpr bool MayBeAMultipleOfABandWithin(uint32_t median_us, uint32_t error_us) {
  constexpr uint64_t kBands[][2] = {{static_cast<uint64_t>(kRedLowHz), static_cast<uint64_t>(kRedHighHz)},
                                    {static_cast<uint64_t>(kBlueLowHz), static_cast<uint64_t>(kBlueHighHz)}};
  static_assert(static_cast<float>(kBands[0][0]) == kRedLowHz && static_cast<float>(kBands[0][1]) == kRedHighHz &&
                    static_cast<float>(kBands[1][0]) == kBlueLowHz && static_cast<float>(kBands[1][1]) == kBlueHighHz,
                "the bands' ends are whole hertz");
  const uint64_t longest = static_cast<uint64_t>(median_us) + error_us;
  const uint64_t shortest = median_us > error_us ? median_us - error_us : 0;
  for (uint64_t k = 2; k <= kMostMissed; ++k) {
    const uint64_t k_seconds_us = k * 1000000u;
    for (const auto& band : kBands) {
      if (longest * band[1] > k_seconds_us && shortest * band[0] < k_seconds_us) return true;
    }
  }
  return false;
}

// The first window after a restart (a loss, a pause, a request to measure afresh) is
// also read from its first three periods, one period before it is full.
constexpr uint32_t kEarlyLookSize = 3;

// The early look as a measurement: read alone against its own shortest period (as
// MeasureWindow reads a window), its median the time it spans over the beacon's
// periods in it (the sum of the periods over the sum of their multiples: one count's
// error over the whole span). Three periods give a median no help against a period
// that spans a switch of source, nor the middle one against the capture's whole counts
// (a beacon between two counts takes the commoner: 307 us for 313.6, red), so the
// middle corrected period and the span's mean must agree on the band, and neither may
// be a multiple of a band's period even off by a count: three periods are less
// evidence than four that the pulses missed make no pattern (a red beacon missing
// three in a row looks blue). Whatever fails waits for the window, which is read as
// ever: the early look only adds a reading.
constexpr bool MeasureEarlyLook(const uint32_t (&periods)[kEarlyLookSize], uint32_t& median) {
  const uint32_t shortest = ShortestOf(periods);
  uint32_t middle = 0;
  if (!MeasureWindow(periods, shortest, middle)) return false;
  uint64_t span = 0;
  uint64_t beacon_periods = 0;
  for (const uint32_t period : periods) {
    span += period;
    beacon_periods += MultipleOf(period, shortest);  // 1 to kMostMissed: measured above
  }
  const uint32_t mean = static_cast<uint32_t>(span / beacon_periods);
  if (MayBeAMultipleOfABandWithin(middle, kMeasuredWithinMicros) ||
      MayBeAMultipleOfABandWithin(mean, kMeasuredWithinMicros)) {
    return false;
  }
  const float middle_hz = FrequencyOf(MedianParam(middle));
  const float mean_hz = FrequencyOf(MedianParam(mean));
  if (IsRed(middle_hz) != IsRed(mean_hz) || IsBlue(middle_hz) != IsBlue(mean_hz)) return false;
  median = mean;
  return true;
}

// A capture that finds a Timer 3 overflow pending was taken after it when its count is
// in the lower half: the overflow is then counted with this capture.
constexpr bool CaptureFollowsOverflow(bool overflow_pending, uint16_t captured) {
  return overflow_pending && captured < 0x8000u;
}

}  // namespace beacon
