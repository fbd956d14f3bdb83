// leader-sim: the leader board in virtual time. Boots a host firmware image on the chip
// model, shows the console decoded from the UART TX pin, types standard input on the RX
// pin, and can write what happened as JSON Lines.
#include <poll.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sim/core/chip.h"
#include "sim/core/clock_tree.h"
#include "sim/core/duration.h"
#include "sim/core/firmware_image.h"
#include "sim/core/host_runner.h"
#include "sim/devices/terminal.h"
#include "sim/peripherals/peripherals.h"

namespace {

constexpr int kUsageError = 2;

std::string DefaultFirmware() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return (exe.parent_path() / "firmware" / (std::string(LEADER_SIM_DEFAULT_FIRMWARE) + ".so")).string();
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "leader-sim: %s\n", message.c_str());
  return kUsageError;
}

// Standard input, read without blocking between slices of the run and typed on the
// console once the firmware has its UART receiver on (bytes sent to a receiver that is
// still off would be lost or garbled, as on the board); at its end nothing more is read.
class InputPump {
 public:
  void Poll(sim::Chip& chip, sim::Terminal& terminal) {
    if (done_ || !chip.peripherals().uart1().rx_enabled()) return;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    while (poll(&fd, 1, 0) > 0) {
      char buffer[256];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) {
        done_ = true;
        return;
      }
      terminal.Type(std::string_view(buffer, static_cast<size_t>(n)));
    }
  }

 private:
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"leader-sim: the leader board of the robot, simulated at register level in virtual time."};
  app.footer(
      "Examples:\n"
      "  leader-sim                        boot the firmware and run 10 s of virtual time\n"
      "  leader-sim --for 2min --quiet     run two minutes without showing the console\n"
      "  leader-sim --trace run.jsonl      write console lines and resets as JSON Lines\n"
      "  echo -n q | leader-sim --for 1s   type 'q' on the console\n");
  std::string firmware = DefaultFirmware();
  std::string duration_text = "10 s";
  std::string trace_path;
  bool no_warp = false;
  bool quiet = false;
  app.add_option("--firmware", firmware, "host firmware image to run")->capture_default_str();
  app.add_option("--for", duration_text, "virtual time to run, with a unit: ns, us, ms, s, min")->capture_default_str();
  app.add_option("--trace", trace_path, "write a JSON Lines trace of the run to FILE");
  app.add_flag("--no-warp", no_warp, "turn idle fast-forward off (same results, slower)");
  app.add_flag("--quiet", quiet, "do not copy the console to standard output");
  app.set_version_flag("--version", std::string("leader-sim ") + LEADER_SIM_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Fail(e.what());
  }

  const sim::ParsedDuration duration = sim::ParseDuration(duration_text);
  if (!duration.error.empty()) return Fail("--for: " + duration.error);

  std::string error;
  std::unique_ptr<sim::FirmwareImage> image = sim::FirmwareImage::Load(firmware, error);
  if (!image) return Fail(error);
  const auto clocks = sim::DeriveClocks(image->device_config());
  if (const auto* clock_error = std::get_if<sim::ClockError>(&clocks)) {
    return Fail(firmware + ": " + clock_error->message);
  }

  std::ofstream trace;
  if (!trace_path.empty()) {
    trace.open(trace_path, std::ios::binary | std::ios::trunc);
    if (!trace) return Fail("cannot write the trace file " + trace_path);
  }

  sim::Chip chip(std::get<sim::ClockTree>(clocks));
  chip.set_fast_forward(!no_warp);
  chip.log().set_keep(false);
  if (trace.is_open()) {
    chip.log().Subscribe([&](const sim::TraceRecord& record) {
      trace << sim::TraceLog::JsonLine(record, chip.clocks()) << '\n';
    });
  }
  if (!quiet) {
    chip.log().Subscribe([](const sim::TraceRecord& record) {
      if (record.kind == "reset") {
        std::fflush(stdout);
        std::fprintf(stderr, "leader-sim: processor reset: %s\n", record.fields["cause"].get<std::string>().c_str());
      }
    });
  }
  sim::Terminal terminal(chip);
  if (!quiet) {
    terminal.OnByte([](uint8_t byte, sim::Cycles) { std::fputc(byte, stdout); });
  }
  sim::HostRunner runner(chip, *image);

  InputPump input;
  const sim::Cycles end = chip.clocks().FromNanoseconds(duration.nanoseconds);
  const sim::Cycles slice = chip.clocks().sysclk_hz / 100;  // 10 ms between looks at stdin
  const auto wall_start = std::chrono::steady_clock::now();
  while (chip.now() < end) {
    input.Poll(chip, terminal);
    runner.RunUntil(std::min(end, chip.now() + slice));
    std::fflush(stdout);
  }
  terminal.Flush();
  std::fflush(stdout);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  if (!quiet) {
    const double simulated = static_cast<double>(chip.clocks().Nanoseconds(chip.now())) / 1e9;
    std::fprintf(stderr, "\nleader-sim: %s of virtual time in %.3f s of wall time (%.0fx real time)\n",
                 sim::FormatDuration(chip.clocks().Nanoseconds(chip.now())).c_str(), wall,
                 wall > 0 ? simulated / wall : 0.0);
  }
  return 0;
}
