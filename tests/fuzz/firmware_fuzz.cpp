// Fuzz target: the production firmware on the board model.
//
// The input decodes into a timed script of what the board's inputs do: console bytes
// (at any rate, so the receiver overruns), the follower's answer bytes, beacon square
// waves and raw edges on the beacon pin (glitches, bursts, dropouts), and the levels of
// both buttons. The firmware (with the probes of firmware/fuzz_probe.cpp) runs for up to
// three virtual seconds, stopped every 250 us at whatever access it is making, and at
// every stop:
// - the processor never reset;
// - outside a critical section, every service whose queue holds an event has its Ready bit;
// - every tick the handler counted was worked off or is pending, and the handler counts
//   one tick a millisecond;
// - the leader's state moved only along a row of its table (checked at each dispatch);
// - each servo's pulse width stays within that servo's limits.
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

constexpr uint64_t kMaxRunNs = 3 * sim::kS;
constexpr uint64_t kStepNs = 250 * sim::kUs;
constexpr uint64_t kTickNs = sim::kMs;
constexpr int kTickSlack = 3;  // ticks the handler may be behind or ahead at a stop

struct ServoLimits {
  int channel;
  double min_us, max_us;
};
constexpr ServoLimits kServoLimits[] = {{1, 150, 2250}, {2, 150, 2250}, {4, 500, 2250}};

// The time of the next step of the script: gaps from nothing to about 1.3 s, most short.
uint64_t Gap(uint8_t byte) { return uint64_t{byte} * byte * 20 * sim::kUs; }

double BeaconHz(fuzz::Input& in) {
  static const double kCommon[] = {3333, 909, 3233, 3433, 809, 1009, 2000, 50, 20000};
  const uint8_t pick = in.Byte();
  if (pick < 200) return kCommon[pick % std::size(kCommon)];
  return 1 + static_cast<double>(in.Word(2)) * 2;  // 1 Hz to 131 kHz
}

class Run {
 public:
  explicit Run(uint64_t seed) {
    std::string error;
    sim::LeaderBoard::Options options;
    options.seed = seed;
    board_ = sim::LeaderBoard::Create(LEADER_FUZZ_FIRMWARE, options, error);
    if (!board_) Broken("the probe image loads", error);
    record_ = board_->image().Get<fuzzprobe::Record>("fw_fuzz_record");
    ready_ = reinterpret_cast<uint32_t (*)()>(board_->image().Symbol("fw_fuzz_ready"));
    queued_ = reinterpret_cast<uint32_t (*)(uint32_t)>(board_->image().Symbol("fw_fuzz_queued"));
    tick_count_ = reinterpret_cast<uint32_t (*)()>(board_->image().Symbol("fw_fuzz_tick_count"));
    pending_ = reinterpret_cast<uint32_t (*)()>(board_->image().Symbol("fw_fuzz_pending_ticks"));
    if (!record_ || !ready_ || !queued_ || !tick_count_ || !pending_) Broken("the probes are there", "");
    board_->log().set_keep(false);
    board_->log().Subscribe([this](const sim::TraceRecord& record) { Observe(record); });
    const board::PinAssignment& beacon = board::PinOf(board::Signal::kBeaconSensor);
    beacon_pin_ = sim::Pin{beacon.port == board::Port::kA ? sim::Port::kA : sim::Port::kB, beacon.bit};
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
          At(at, [this, bytes] { board_->Type(bytes); });
          break;
        }
        case 1: {  // the follower's next answers, or its answer from now on
          const uint8_t answer = in.Byte();
          const uint32_t count = in.Byte() % 5;
          At(at, [this, answer, count] {
            if (count == 0) board_->follower().SetDefaultAnswer(answer);
            else board_->follower().QueueAnswer(answer, count);
          });
          break;
        }
        case 2: {  // a beacon square wave
          sim::BeaconSensor::Signal signal{BeaconHz(in), in.Byte() / 512.0, in.Byte() / 255.0 * 0.5};
          At(at, [this, signal] { board_->beacon().Set(signal); });
          break;
        }
        case 3: At(at, [this] { board_->beacon().Off(); }); break;
        case 4: {  // raw edges on the beacon pin, 1 us to 65 ms apart
          uint64_t edge = at;
          bool level = (action & 0x80) != 0;
          for (int n = 1 + (action / 7) % 32; n > 0 && edge < kMaxRunNs; --n) {
            At(edge, [this, level] { board_->chip().peripherals().pins().Drive(beacon_pin_, level); });
            level = !level;
            const uint8_t spacing = in.Byte();
            edge += (spacing < 128 ? uint64_t{1} + spacing : (uint64_t{spacing} - 127) * 512) * sim::kUs;
          }
          break;
        }
        case 5:
        case 6: {  // a button's level
          sim::PushButton& button = action % 7 == 5 ? board_->dunk_button() : board_->load_button();
          const bool pressed = (action & 0x80) != 0;
          At(at, [&button, pressed] { pressed ? button.Press() : button.Release(); });
          break;
        }
      }
    }
    return std::min(kMaxRunNs, std::max(at + 100 * sim::kMs, 300 * sim::kMs));
  }

  void RunAndCheck(uint64_t end_ns) {
    for (uint64_t at = kStepNs; at <= end_ns; at += kStepNs) {
      board_->RunUntil(at);
      Check();
    }
  }

 private:
  void At(uint64_t ns, std::function<void()> action) {
    auto event = std::make_unique<sim::TimedEvent>(board_->chip().scheduler(), std::move(action));
    event->ScheduleAt(board_->chip().clocks().FromNanoseconds(ns));
    events_.push_back(std::move(event));
  }

  void Observe(const sim::TraceRecord& record) {
    const std::string line = sim::trace::JsonLine(record, board_->chip().clocks());
    if (record.Is<sim::trace::Reset>()) Broken("no processor reset", line);
    const auto* servo = record.As<sim::trace::Servo>();
    if (servo == nullptr) return;
    const double width = servo->width_us;
    for (const ServoLimits& limits : kServoLimits) {
      if (limits.channel == servo->channel && (width < limits.min_us - 0.5 || width > limits.max_us + 0.5)) {
        Broken("each servo's width within its limits", line + " at " + Now());
      }
    }
  }

  std::string Now() const { return std::to_string(board_->now_ns()) + " ns"; }

  void Check() {
    const fuzzprobe::Record record = *record_;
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

    if (board_->chip().interrupts_enabled()) {
      const uint32_t ready = ready_();
      for (uint32_t service = 0; service < 7; ++service) {
        if (queued_(service) != 0 && (ready & (1u << service)) == 0) {
          Broken("a service with queued events has its Ready bit",
                 "service " + std::to_string(service) + " holds " + std::to_string(queued_(service)) +
                     " events, Ready " + std::to_string(ready) + " at " + Now());
        }
      }
    }

    const uint32_t counted = tick_count_();
    if (record.in_tick_handler == 0 && record.in_tick_work == 0) {
      const uint32_t accounted = record.ticks_worked + pending_();
      if (((counted - accounted) & 0xFFFF) != 0) {
        Broken("every tick counted is worked off or pending",
               "counted " + std::to_string(counted) + ", accounted " + std::to_string(accounted) + " at " + Now());
      }
    }
    if (counted != 0 && first_tick_ns_ == 0) {
      first_tick_ns_ = board_->now_ns();
      first_tick_count_ = counted;
    }
    if (first_tick_ns_ != 0) {
      const int64_t expected = first_tick_count_ + static_cast<int64_t>((board_->now_ns() - first_tick_ns_) / kTickNs);
      const int64_t behind = expected - static_cast<int64_t>(counted);
      if (behind > kTickSlack || behind < -kTickSlack) {
        Broken("the tick counts one tick a millisecond", "counted " + std::to_string(counted) + ", expected about " +
                                                            std::to_string(expected) + " at " + Now());
      }
    }
  }

  std::unique_ptr<sim::LeaderBoard> board_;
  std::vector<std::unique_ptr<sim::TimedEvent>> events_;
  sim::Pin beacon_pin_{sim::Port::kB, 5};
  fuzzprobe::Record* record_ = nullptr;
  uint32_t (*ready_)() = nullptr;
  uint32_t (*queued_)(uint32_t) = nullptr;
  uint32_t (*tick_count_)() = nullptr;
  uint32_t (*pending_)() = nullptr;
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
