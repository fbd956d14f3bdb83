// What a kind of stimulus or expectation is: one file of stimulus_kinds/ or
// expectation_kinds/ that reads it, writes it, applies or checks it, and holds its words
// for the docs and the messages; and the list that the dispatchers go through.
//
// A kind names the alternatives of the scenario's variant that it stands for (`Models`:
// the follower's one key gives three). The dispatchers reach a model's kind through
// `KindOf`, so a model without a kind, a kind without a model's function, or a model of
// two kinds does not compile.
//
// A stimulus kind (stimulus_kinds.h lists them):
//   using Models = std::tuple<M...>;
//   static inline const StimulusWords kWords;
//   static Stimulus::Action Parse(const YAML::Node& stimulus);  // its keys already checked
//   static std::string Write(const M&);            // for each model: "press: load, hold: 30 ms"
//   static void Apply(const M&, LeaderBoard&);     // for each model, at the stimulus's time
//
// An expectation kind (expectation_kinds.h lists them):
//   using Models = std::tuple<M>;
//   static inline const ExpectationWords kWords;
//   static constexpr Timing kTiming;
//   static M Parse(const YAML::Node& expectation);  // its keys already checked
//   static std::string Write(const M&);              // "spi: {mosi: 0x10}"
//   static std::string Expected(const M&);           // what is looked for, in words
//   an event (kTiming is not kState), on trace records of one type:
//     using Record = trace::X;
//     static bool Matches(const M&, const Record&);
//     static std::string Show(const Record&);        // what a record says, after its kind's name
//     optional, for more about a miss: class Nearby, fed the kind's records until a hit,
//       Nearby(const M&, const Window&);
//       void Add(const Record&, Cycles time, uint64_t ns, uint64_t seq);
//       std::string Note(const Miss&) const;
//       size_t kept_lines() const;               // console lines kept for the report
//   a state (kTiming is not kEvent): class State, fed every record of the run in order,
//       State(const M&, const ClockTree&, uint64_t at_ns);
//       bool Add(const TraceRecord&, uint64_t ns);  // false: past the moment, nothing more changes it
//       StateSeen Seen() const;
//
// The checks are fed record by record as the run makes them: what a kind keeps must not
// grow with the length of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "sim/core/clock_tree.h"
#include "sim/core/trace_log.h"
#include "sim/scenario/scenario.h"

namespace sim::scenario::kinds {

struct StimulusWords {
  std::string action;               // its key: press
  std::string what;                 // as messages name it: a press
  std::set<std::string> options;    // the keys it allows besides at and its own
  std::vector<std::string> docs;    // the first column of its rows in docs/leader-sim.md
  std::vector<std::string> examples;  // as the writer writes them, one per form
};

// An event happens in a window; a state holds at one moment (at: TIME).
enum class Timing : uint8_t { kEvent, kState, kEventOrState /* a state with at:, else an event */ };

struct ExpectationWords {
  std::string key;                  // spi
  std::string what;                 // an SPI expectation
  std::set<std::string> options;    // the keys it allows besides its own and the window's
  std::string never_on_state;       // for a state: what to write instead of never: true
  std::vector<std::string> docs;
  std::vector<std::string> examples;
};

// What a state expectation saw at its moment.
struct StateSeen {
  bool holds;
  std::string observed;
};

// A record an event check keeps for its report, with its place among all the records.
struct KeptRecord {
  TraceRecord record;
  uint64_t seq;
};

// An event expectation without a record that met it, for the kind's own remarks.
struct Miss {
  bool never;
  const KeptRecord* nearest_same;  // the expected event, outside the window
  const KeptRecord* nearest_kind;  // any record of the kind, in or near the window
  std::function<std::string(const KeptRecord&)> show;
};

template <class... Kinds>
struct KindList {};

namespace detail {
template <class Model, class Tuple>
struct InTuple;
template <class Model, class... Ts>
struct InTuple<Model, std::tuple<Ts...>> : std::bool_constant<(std::is_same_v<Model, Ts> || ...)> {};
template <class Tuple, class Variant>
struct AllIn;
template <class... Ts, class... Alternatives>
struct AllIn<std::tuple<Ts...>, std::variant<Alternatives...>>
    : std::bool_constant<(InTuple<Ts, std::tuple<Alternatives...>>::value && ...)> {};
}  // namespace detail

template <class Kind, class Model>
inline constexpr bool kStandsFor = detail::InTuple<Model, typename Kind::Models>::value;

template <class Model, class List>
struct KindOfModel;
template <class Model, class... Kinds>
struct KindOfModel<Model, KindList<Kinds...>> {
  static_assert((0 + ... + int{kStandsFor<Kinds, Model>}) == 1, "a model needs exactly one kind in the list");
  using type = std::tuple_element_t<
      0, decltype(std::tuple_cat(std::declval<std::conditional_t<kStandsFor<Kinds, Model>, std::tuple<Kinds>, std::tuple<>>>()...))>;
};

// The kind in `List` that stands for `Model` (a model type, or a reference to one).
template <class Model, class List>
using KindOf = typename KindOfModel<std::remove_cvref_t<Model>, List>::type;

// True when every alternative of `Variant` has exactly one kind in `List`, and every
// model of a kind is an alternative.
template <class Variant, class List>
struct Covers;
template <class... Alternatives, class... Kinds>
struct Covers<std::variant<Alternatives...>, KindList<Kinds...>> {
  template <class Model>
  static constexpr int kKinds = (0 + ... + int{kStandsFor<Kinds, Model>});
  static constexpr bool value = ((kKinds<Alternatives> == 1) && ...) &&
                                (detail::AllIn<typename Kinds::Models, std::variant<Alternatives...>>::value && ...);
};

// Calls `f(std::type_identity<Kind>{})` for each kind, in the list's order.
template <class... Kinds, class F>
void ForEachKind(KindList<Kinds...>, F&& f) {
  (f(std::type_identity<Kinds>{}), ...);
}

}  // namespace sim::scenario::kinds
