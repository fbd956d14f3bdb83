// Fuzz target: the production firmware on the board model.
//
// The input decodes into a timed script of what the board's inputs do: console bytes
// (at any rate, so the receiver overruns), the follower's answer bytes, beacon square
// waves and raw edges on the beacon pin (glitches, bursts, dropouts), and the levels of
// both buttons. The firmware (with the probes of firmware/fuzz_probe.cpp) runs for up to
// two virtual seconds, and every 0.5 to 1.5 ms (a check event, so at whatever access the
// firmware is making when it falls due) these hold:
// - the processor never reset;
// - outside a critical section, every service whose queue holds an event has its Ready bit;
// - every tick the handler counted was worked off or is pending, and the handler counts
//   one tick a millisecond;
// - the leader's state moved only along a row of its table (checked at each dispatch);
// - each servo's pulse width stays within that servo's limits.
//
// What makes a run cheap enough for a smoke run to mean something (docs/fuzzing.md):
// - one board for many inputs: each input starts with the reset pin pulled, so the
//   firmware starts afresh from its loaded image, and ends with the board's inputs put
//   back (beacon off, buttons up, no queued answers); the beacon wave is made here from
//   the input's own seed, so no random state carries over from one input to the next;
// - the checks run inside the simulation rather than at stops of the run: a stop
//   switches from the firmware's fiber and back, which under AddressSanitizer clears
//   the shadow of the fiber's whole stack each time;
// - the simulator is linked without the fuzz build's instrumentation (sim_plain), and
//   a flood of the capture input (above 10 kHz) stops after 300 ms.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/pin_map.h"
#include "firmware/fuzz_probe.h"
#include "fuzz_input.h"
#include "sim/board/leader_board.h"
#include "sim/core/trace_writer.h"
#include "sim/peripherals/peripherals.h"

namespace {

using fuzz::Broken;

constexpr uint64_t kMaxRunNs = 2 * sim::kS;
constexpr uint64_t kMinRunNs = 200 * sim::kMs;  // the firmware is up after 100 ms
constexpr uint64_t kTickNs = sim::kMs;
constexpr int kTickSlack = 3;  // ticks the handler may be behind or ahead at a check
// Between checks: 0.5 to 1.5 ms, drawn from the input's seed, so that the checks fall at
// every phase of the 1 ms tick.
constexpr uint64_t kMinCheckNs = 500 * sim::kUs, kCheckSpreadNs = 1000 * sim::kUs;
constexpr double kFloodHz = 10'000;
constexpr uint64_t kFloodNs = 300 * sim::kMs;
// Inputs per board: a board's logs (console bytes, transfers) grow with each input.
constexpr int kInputsPerBoard = 500;

struct ServoLimits {
  int channel;
  double min_us, max_us;
};
constexpr ServoLimits kServoLimits[] = {{1, 150, 2250}, {2, 150, 2250}, {4, 500, 2250}};

// The time of the next step of the script: gaps from nothing to about 0.65 s, most short.
uint64_t Gap(uint8_t byte) { return uint64_t{byte} * byte * 10 * sim::kUs; }

double BeaconHz(fuzz::Input& in) {
  static const double kCommon[] = {3333, 909, 3233, 3433, 809, 1009, 2000, 50, 20000};
  const uint8_t pick = in.Byte();
  if (pick < 200) return kCommon[pick % std::size(kCommon)];
  return 1 + static_cast<double>(in.Word(2)) * 2;  // 1 Hz to 131 kHz
}

// The board the inputs share, and its probes into the firmware.
struct SharedBoard {
  std::unique_ptr<sim::LeaderBoard> board;
  fuzzprobe::Record* record = nullptr;
  uint32_t (*ready)() = nullptr;
  uint32_t (*queued)(uint32_t) = nullptr;
  uint32_t (*tick_count)() = nullptr;
  uint32_t (*pending)() = nullptr;
  sim::Pin beacon_pin{sim::Port::kB, 5};
  int inputs = 0;
  std::function<void(const sim::TraceRecord&)> observer;  // the running input's

  static SharedBoard& Next() {
    static SharedBoard shared;
    if (!shared.board || ++shared.inputs >= kInputsPerBoard) shared.Make();
    return shared;
  }

 private:
  void Make() {
    board.reset();
    inputs = 0;
    std::string error;
    board = sim::LeaderBoard::Create(LEADER_FUZZ_FIRMWARE, {}, error);
    if (!board) Broken("the probe image loads", error);
    record = board->image().Get<fuzzprobe::Record>("fw_fuzz_record");
    ready = reinterpret_cast<uint32_t (*)()>(board->image().Symbol("fw_fuzz_ready"));
    queued = reinterpret_cast<uint32_t (*)(uint32_t)>(board->image().Symbol("fw_fuzz_queued"));
    tick_count = reinterpret_cast<uint32_t (*)()>(board->image().Symbol("fw_fuzz_tick_count"));
    pending = reinterpret_cast<uint32_t (*)()>(board->image().Symbol("fw_fuzz_pending_ticks"));
    if (!record || !ready || !queued || !tick_count || !pending) Broken("the probes are there", "");
    board->log().set_keep(false);
    board->log().Subscribe([this](const sim::TraceRecord& seen) {
      if (observer) observer(seen);
    });
    const board::PinAssignment& beacon = board::PinOf(board::Signal::kBeaconSensor);
    beacon_pin = sim::Pin{beacon.port == board::Port::kA ? sim::Port::kA : sim::Port::kB, beacon.bit};
  }
};

class Run {
 public:
  explicit Run(uint64_t seed)
      : shared_(SharedBoard::Next()), board_(*shared_.board), origin_ns_(board_.now_ns()), draws_(seed * 2654435761u + 1) {
    shared_.observer = [this](const sim::TraceRecord& record) { Observe(record); };
    // The firmware starts afresh; the reset this makes is the only one allowed.
    expecting_reset_ = true;
    board_.PullReset();
  }

  ~Run() {
    // The board's inputs back as a fresh board has them, for the next input.
    events_.clear();
    check_.reset();
    beacon_edge_.reset();
    board_.chip().peripherals().pins().Drive(shared_.beacon_pin, false);
    board_.dunk_button().Release();
    board_.load_button().Release();
    board_.follower().ClearAnswers();
    board_.follower().SetDefaultAnswer(0x00);
    board_.follower().SetMode(sim::Follower::Mode::kAnswer);
    shared_.observer = nullptr;
  }

  // The script: each step of the input is an action at a time after the one before.
  uint64_t Script(fuzz::Input& in) {
    uint64_t at = 0;
    while (!in.empty()) {
      const uint8_t action = in.Byte();
      at += Gap(in.Byte());
      if (at >= kMaxRunNs) break;
      switch (action % 7) {
        case 0: {  // console bytes, back to back
          std::string bytes;
          for (int n = 1 + (action / 7) % 8; n > 0; --n) bytes += static_cast<char>(in.Byte());
          At(at, [this, bytes] { board_.Type(bytes); });
          break;
        }
        case 1: {  // the follower's next answers, or its answer from now on
          const uint8_t answer = in.Byte();
          const uint32_t count = in.Byte() % 5;
          At(at, [this, answer, count] {
            if (count == 0) board_.follower().SetDefaultAnswer(answer);
            else board_.follower().QueueAnswer(answer, count);
          });
          break;
        }
        case 2: {  // a beacon square wave
          const Wave wave{BeaconHz(in), in.Byte() / 512.0, in.Byte() / 255.0 * 0.5};
          const uint64_t number = ++beacon_changes_;
          At(at, [this, wave, number] { StartWave(wave, number); });
          // A flood of the capture input lasts long enough to starve the loop past the
          // tick limit (255 ms), not the whole run: its edges cost most of the time.
          if (wave.hz > kFloodHz) {
            At(at + kFloodNs, [this, number] {
              if (wave_number_ == number) StartWave(Wave{}, 0);
            });
          }
          break;
        }
        case 3: At(at, [this] { StartWave(Wave{}, 0); }); break;
        case 4: {  // raw edges on the beacon pin, 1 us to 65 ms apart
          uint64_t edge = at;
          bool level = (action & 0x80) != 0;
          for (int n = 1 + (action / 7) % 32; n > 0 && edge < kMaxRunNs; --n) {
            At(edge, [this, level] { board_.chip().peripherals().pins().Drive(shared_.beacon_pin, level); });
            level = !level;
            const uint8_t spacing = in.Byte();
            edge += (spacing < 128 ? uint64_t{1} + spacing : (uint64_t{spacing} - 127) * 512) * sim::kUs;
          }
          break;
        }
        case 5:
        case 6: {  // a button's level
          sim::PushButton& button = action % 7 == 5 ? board_.dunk_button() : board_.load_button();
          const bool pressed = (action & 0x80) != 0;
          At(at, [&button, pressed] { pressed ? button.Press() : button.Release(); });
          break;
        }
      }
    }
    return std::min(kMaxRunNs, std::max(at + 100 * sim::kMs, kMinRunNs));
  }

  void RunAndCheck(uint64_t end_ns) {
    check_ = std::make_unique<sim::TimedEvent>(board_.chip().scheduler(), [this] {
      Check();
      check_->ScheduleIn(ToCycles(CheckGap()));
    });
    check_->ScheduleIn(ToCycles(CheckGap()));
    board_.RunUntil(origin_ns_ + end_ns);
    Check();
  }

 private:
  // A beacon as the sensor gives it: a square wave whose periods vary uniformly by up
  // to `jitter` of a period, each missing with probability `dropout` (the line low).
  struct Wave {
    double hz = 0;
    double jitter = 0;
    double dropout = 0;
  };

  sim::Cycles ToCycles(uint64_t ns) const { return board_.chip().clocks().FromNanoseconds(ns); }

  void At(uint64_t ns, std::function<void()> action) {
    auto event = std::make_unique<sim::TimedEvent>(board_.chip().scheduler(), std::move(action));
    event->ScheduleAt(ToCycles(origin_ns_ + ns));
    events_.push_back(std::move(event));
  }

  void StartWave(const Wave& wave, uint64_t number) {
    wave_ = wave;
    wave_number_ = number;
    wave_high_ = false;
    if (!beacon_edge_) beacon_edge_ = std::make_unique<sim::TimedEvent>(board_.chip().scheduler(), [this] { WaveEdge(); });
    beacon_edge_->Cancel();
    board_.chip().peripherals().pins().Drive(shared_.beacon_pin, false);
    if (wave_.hz > 0) WaveEdge();  // a rising edge at once
  }

  void WaveEdge() {
    if (wave_high_) {
      board_.chip().peripherals().pins().Drive(shared_.beacon_pin, false);
      wave_high_ = false;
      beacon_edge_->ScheduleIn(period_ - period_ / 2);
      return;
    }
    const double vary = wave_.jitter * (2 * Uniform() - 1);
    period_ = std::max<sim::Cycles>(2, static_cast<sim::Cycles>(
                                           board_.chip().clocks().sysclk_hz / wave_.hz * (1 + vary) + 0.5));
    const bool dropped = wave_.dropout > 0 && Uniform() < wave_.dropout;
    if (!dropped) board_.chip().peripherals().pins().Drive(shared_.beacon_pin, true);
    wave_high_ = true;
    beacon_edge_->ScheduleIn(period_ / 2);
  }

  void Observe(const sim::TraceRecord& record) {
    auto line = [&] { return sim::trace::JsonLine(record, board_.chip().clocks()); };
    if (const auto* reset = record.As<sim::trace::Reset>()) {
      if (expecting_reset_ && reset->cause == sim::LeaderBoard::kMclrCause) {
        expecting_reset_ = false;
        return;
      }
      Broken("no processor reset", line());
    }
    const auto* servo = record.As<sim::trace::Servo>();
    if (servo == nullptr) return;
    const double width = servo->width_us;
    // A pulse that began before the reset pin was pulled is the last input's, cut by the
    // reset (the pin let go until the firmware drives it again).
    const double began_ns = static_cast<double>(board_.chip().clocks().Nanoseconds(record.time)) - width * 1000;
    if (began_ns < static_cast<double>(origin_ns_)) return;
    for (const ServoLimits& limits : kServoLimits) {
      if (limits.channel == servo->channel && (width < limits.min_us - 0.5 || width > limits.max_us + 0.5)) {
        Broken("each servo's width within its limits", line() + " at " + Now());
      }
    }
  }

  uint64_t Next() {  // xorshift64
    draws_ ^= draws_ << 13;
    draws_ ^= draws_ >> 7;
    draws_ ^= draws_ << 17;
    return draws_;
  }
  double Uniform() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  uint64_t CheckGap() { return kMinCheckNs + Next() % kCheckSpreadNs; }

  std::string Now() const { return std::to_string(board_.now_ns() - origin_ns_) + " ns"; }

  void Check() {
    if (expecting_reset_) return;  // the firmware has not started yet
    const fuzzprobe::Record record = *shared_.record;
    if (record.breach == fuzzprobe::kLeaderTransition) {
      Broken("the leader moves along its table", "from state " + std::to_string(record.from) + " to " +
                                                    std::to_string(record.to) + " on event " +
                                                    std::to_string(record.event_type) + "(" +
                                                    std::to_string(record.event_param) + ") before " + Now());
    }
    if (record.breach == fuzzprobe::kReadyBitMissing) {
      Broken("a service with queued events has its Ready bit",
             "service " + std::to_string(record.from) + ", seen by the probe before " + Now());
    }

    if (board_.chip().interrupts_enabled()) {
      const uint32_t ready = shared_.ready();
      for (uint32_t service = 0; service < 7; ++service) {
        if (shared_.queued(service) != 0 && (ready & (1u << service)) == 0) {
          Broken("a service with queued events has its Ready bit",
                 "service " + std::to_string(service) + " holds " + std::to_string(shared_.queued(service)) +
                     " events, Ready " + std::to_string(ready) + " at " + Now());
        }
      }
    }

    const uint32_t counted = shared_.tick_count();
    if (record.in_tick_handler == 0 && record.in_tick_work == 0) {
      const uint32_t accounted = record.ticks_worked + shared_.pending();
      if (((counted - accounted) & 0xFFFF) != 0) {
        Broken("every tick counted is worked off or pending",
               "counted " + std::to_string(counted) + ", accounted " + std::to_string(accounted) + " at " + Now());
      }
    }
    if (counted != 0 && first_tick_ns_ == 0) {
      first_tick_ns_ = board_.now_ns();
      first_tick_count_ = counted;
    }
    if (first_tick_ns_ != 0) {
      const int64_t expected = first_tick_count_ + static_cast<int64_t>((board_.now_ns() - first_tick_ns_) / kTickNs);
      const int64_t behind = expected - static_cast<int64_t>(counted);
      if (behind > kTickSlack || behind < -kTickSlack) {
        Broken("the tick counts one tick a millisecond", "counted " + std::to_string(counted) + ", expected about " +
                                                            std::to_string(expected) + " at " + Now());
      }
    }
  }

  SharedBoard& shared_;
  sim::LeaderBoard& board_;
  const uint64_t origin_ns_;  // the input's time 0 on the board's clock
  bool expecting_reset_ = false;
  std::vector<std::unique_ptr<sim::TimedEvent>> events_;
  std::unique_ptr<sim::TimedEvent> check_;
  std::unique_ptr<sim::TimedEvent> beacon_edge_;
  Wave wave_;
  uint64_t wave_number_ = 0;  // the script's number of the wave on now, 0 for none
  uint64_t beacon_changes_ = 0;
  bool wave_high_ = false;
  sim::Cycles period_ = 0;
  uint64_t draws_;  // xorshift state: check times, jitter and dropouts
  uint64_t first_tick_ns_ = 0;
  uint32_t first_tick_count_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  Run run(in.Byte());
  run.RunAndCheck(run.Script(in));
  return 0;
}
