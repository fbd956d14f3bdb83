// runtime_check: runs the MIPS runtime check (runtime_check_mips.cpp) through the given
// command (qemu-mipsel and the program) and recomputes every line it prints with the
// host's hardware arithmetic and C library: floating-point results bit for bit (NaN
// for NaN), comparisons, conversions, 64-bit integer operations, the firmware's beacon
// and capture chains, and printf text digit for digit.
//
// runtime_check QEMU PROGRAM
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../runtime_check/runtime_cases.h"

namespace {

// Runs the target program as a child process, splits its output into lines and compares what the
// lines report with a fresh calculation on the host. main reads the pipe and hands complete lines
// to CheckLine, which picks a branch by the leading tag and sends its comparisons to Check.
// Results collect in the global map kinds under a text label, and main turns them into the report
// and the exit code once the child has finished.
struct Kind {
  unsigned long lines = 0;
  unsigned long mismatches = 0;
  std::string first;
};
std::map<std::string, Kind> kinds;

// Passing checks leave the counter alone, because the increment is evaluated after !same has held.
// The old count is zero just once, so first keeps the earliest mismatch. Lines are counted in
// CheckLine, not here, since one line can lead to several checks.
void Check(const std::string& kind, bool same, const std::string& line, const std::string& what) {
  Kind& k = kinds[kind];
  if (!same && k.mismatches++ == 0) k.first = what + " in: " + line;
}

float F(uint64_t bits) { return std::bit_cast<float>(static_cast<uint32_t>(bits)); }
double D(uint64_t bits) { return std::bit_cast<double>(bits); }

// Bits are compared rather than values, so 0.0f (0) and -0.0f (0x80000000) differ. actual keeps
// its 64 bits in that comparison, which makes a number with stray high bits a mismatch. Two NaNs
// match whatever their payloads.
bool SameF(float expected, uint64_t actual) {
  return (std::isnan(expected) && std::isnan(F(actual))) || std::bit_cast<uint32_t>(expected) == actual;
}
bool SameD(double expected, uint64_t actual) {
  return (std::isnan(expected) && std::isnan(D(actual))) || std::bit_cast<uint64_t>(expected) == actual;
}

// Packs six comparison results into bits 0 to 5, in the order ==, !=, <, <=, >, >=. For 1 and 2
// the true ones are !=, < and <=, giving 2 + 4 + 8 = 14; equal numbers give 1 + 8 + 32 = 41, and a
// NaN operand gives 2.
template <typename T>
uint64_t Comparisons(T a, T b) {
  return static_cast<uint64_t>((a == b) | (a != b) << 1 | (a < b) << 2 | (a <= b) << 3 | (a > b) << 4 | (a >= b) << 5);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}
#pragma GCC diagnostic pop

std::string KindOf(const std::string& tag) {
  static const std::map<std::string, std::string> kNames = {
      {"f", "float"}, {"d", "double"}, {"i", "int to float"}, {"t", "float to int"},
      {"q", "64-bit integer"}, {"b", "beacon chain"}, {"p", "printf %f"}, {"n", "printf integers"}};
  const auto it = kNames.find(tag);
  return it == kNames.end() ? "unknown line" : it->second;
}

void CheckLine(const std::string& line) {
  std::istringstream in(line);
  std::string tag;
  in >> tag;
  std::vector<uint64_t> v;
  const auto fields = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      std::string word;
      in >> word;
      v.push_back(std::stoull(word, nullptr, 16));
    }
    return static_cast<bool>(in);
  };
  if (tag == "f") {
    if (!fields(9)) return Check("float", false, line, "short line");
    const float a = F(v[0]), b = F(v[1]);
    Check("float", SameF(a + b, v[2]), line, "add");
    Check("float", SameF(a - b, v[3]), line, "sub");
    Check("float", SameF(a * b, v[4]), line, "mul");
    Check("float", SameF(a / b, v[5]), line, "div");
    Check("float", Comparisons(a, b) == v[6], line, "comparisons");
    Check("float", SameD(static_cast<double>(a), v[7]), line, "float to double");
    Check("float", SameF(-a, v[8]), line, "neg");
  } else if (tag == "d") {
    if (!fields(8)) return Check("double", false, line, "short line");
    const double a = D(v[0]), b = D(v[1]);
    Check("double", SameD(a + b, v[2]), line, "add");
    Check("double", SameD(a - b, v[3]), line, "sub");
    Check("double", SameD(a * b, v[4]), line, "mul");
    Check("double", SameD(a / b, v[5]), line, "div");
    Check("double", Comparisons(a, b) == v[6], line, "comparisons");
    Check("double", SameF(static_cast<float>(a), v[7]), line, "double to float");
  } else if (tag == "i") {
    if (!fields(9)) return Check("int to float", false, line, "short line");
    const uint64_t r = v[0];
    // One 64-bit word serves as four operands: its low half as uint32 and int32, the whole as
    // uint64 and int64. A low half of 0xFFFFFFFF gives 4294967296.0f as unsigned, after rounding,
    // and -1.0f as signed.
    const uint32_t u = static_cast<uint32_t>(r);
    Check("int to float", SameF(static_cast<float>(u), v[1]), line, "uint to float");
    Check("int to float", SameF(static_cast<float>(static_cast<int32_t>(u)), v[2]), line, "int to float");
    Check("int to float", SameD(static_cast<double>(u), v[3]), line, "uint to double");
    Check("int to float", SameD(static_cast<double>(static_cast<int32_t>(u)), v[4]), line, "int to double");
    Check("int to float", SameF(static_cast<float>(r), v[5]), line, "uint64 to float");
    Check("int to float", SameF(static_cast<float>(static_cast<int64_t>(r)), v[6]), line, "int64 to float");
    Check("int to float", SameD(static_cast<double>(r), v[7]), line, "uint64 to double");
    Check("int to float", SameD(static_cast<double>(static_cast<int64_t>(r)), v[8]), line, "int64 to double");
  } else if (tag == "t") {
    if (!fields(8)) return Check("float to int", false, line, "short line");
    const double d = D(v[0]);
    const float f = static_cast<float>(d);
    // Between -1 and 2^31, both ends excluded, truncation is defined for signed and unsigned
    // targets alike; -0.5 becomes 0. f needs its own test because narrowing rounds: 2147483647.9
    // passes as a double but becomes 2147483648.0f. A NaN fails the comparisons too.
    const bool in_range = d > -1.0 && d < 2147483648.0 && f > -1.0f && f < 2147483648.0f;
    Check("float to int", in_range, line, "operand outside the range the line is for");
    if (!in_range) return;
    Check("float to int", static_cast<uint32_t>(static_cast<int32_t>(d)) == v[1], line, "double to int");
    Check("float to int", static_cast<uint32_t>(d) == v[2], line, "double to uint");
    Check("float to int", static_cast<uint64_t>(static_cast<int64_t>(d)) == v[3], line, "double to int64");
    Check("float to int", static_cast<uint64_t>(d) == v[4], line, "double to uint64");
    Check("float to int", SameF(f, v[5]), line, "double to float");
    Check("float to int", static_cast<uint32_t>(static_cast<int32_t>(f)) == v[6], line, "float to int");
    Check("float to int", static_cast<uint32_t>(f) == v[7], line, "float to uint");
  } else if (tag == "q") {
    if (!fields(11)) return Check("64-bit integer", false, line, "short line");
    const uint64_t a = v[0], b = v[1];
    const int64_t sa = static_cast<int64_t>(a);
    // A divisor of -1 is replaced by 1, because INT64_MIN / -1 overflows. The program has to make
    // the same substitution for its div, mod and signed compare results to agree. b itself must
    // not be zero.
    const int64_t sb = static_cast<int64_t>(b) == -1 ? 1 : static_cast<int64_t>(b);
    const unsigned shift = static_cast<unsigned>(b % 64);
    Check("64-bit integer", a / b == v[2], line, "udiv");
    Check("64-bit integer", a % b == v[3], line, "umod");
    Check("64-bit integer", static_cast<uint64_t>(sa / sb) == v[4], line, "div");
    Check("64-bit integer", static_cast<uint64_t>(sa % sb) == v[5], line, "mod");
    Check("64-bit integer", a * b == v[6], line, "mul");
    Check("64-bit integer", a << shift == v[7], line, "shl");
    Check("64-bit integer", a >> shift == v[8], line, "lshr");
    Check("64-bit integer", static_cast<uint64_t>(sa >> shift) == v[9], line, "ashr");
    Check("64-bit integer", static_cast<uint64_t>((a < b) | (sa < sb) << 1) == v[10], line, "compare");
  } else if (tag == "b") {
    if (!fields(6)) return Check("beacon chain", false, line, "short line");
    const uint32_t period = static_cast<uint32_t>(v[0]);
    const float frequency = 1000000.0f / static_cast<float>(period);
    const double interval = static_cast<double>(period) * 12.8;
    Check("beacon chain", SameF(frequency, v[1]), line, "frequency");
    Check("beacon chain", SameD(static_cast<double>(frequency), v[2]), line, "frequency as double");
    // A period of 500 gives 2000.0f, which meets the four tests: 1 + 2 + 4 + 8 = 15. Period 0
    // gives infinity, which meets the first and third: 1 + 4 = 5.
    Check("beacon chain",
          static_cast<uint64_t>((frequency > 1000.0f) | (frequency < 3000.0f) << 1 | (frequency >= 1250.0f) << 2 |
                                (frequency <= 2500.0f) << 3) == v[3],
          line, "band comparisons");
    Check("beacon chain", SameD(interval, v[4]), line, "interval");
    // From period 335544320 on, the product reaches 2^32 and no longer fits a uint32_t, where the
    // cast would be undefined; the expected value is then 0.
    Check("beacon chain", (interval < 4294967296.0 ? static_cast<uint32_t>(interval) : 0u) == v[5], line,
          "interval truncated");
  } else if (tag == "p") {
    if (!fields(2) || v[0] >= runtime_check::kFloatFormatCount) return Check("printf %f", false, line, "bad line");
    const std::string prefix = "p " + Format("%" PRIx64 " %" PRIx64 " ", v[0], v[1]);
    const std::string expected = prefix + Format(runtime_check::kFloatFormats[v[0]], D(v[1]));
    Check("printf %f", line == expected, line, "host text \"" + expected + "\"");
  } else if (tag == "n") {
    if (!fields(2)) return Check("printf integers", false, line, "short line");
    const auto a = runtime_check::ArgumentsOf(v[0], v[1]);
    const std::string expected = "n " + Format("%" PRIx64 " %" PRIx64 " ", v[0], v[1]) +
                                 Format(runtime_check::kIntegerFormat, a.d, a.u, a.x, a.big_x, a.c, a.s, a.precision_d,
                                        a.left_u, a.alt_x, a.lld, a.llx, a.o);
    Check("printf integers", line == expected, line, "host text \"" + expected + "\"");
  } else {
    Check("unknown line", false, line, "unknown tag");
  }
  // Formatted text may contain spaces, and the p and n branches have already compared the full
  // line, so leftover words are looked for just on the other tags.
  if (tag != "p" && tag != "n") {
    std::string rest;
    if (in >> rest) Check(KindOf(tag), false, line, "extra fields");
  }
  // Lines that returned early above do not reach this count, so a kind made up of nothing but
  // rejected lines ends with zero lines and fails.
  ++kinds[KindOf(tag)].lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: runtime_check QEMU PROGRAM\n");
    return 2;
  }
  const std::string command = std::string("'") + argv[1] + "' '" + argv[2] + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    std::perror("runtime_check");
    return 1;
  }
  bool ended = false;
  std::string line;
  // c is an int so that EOF stays distinct from byte 0xFF. Text is handled when its newline
  // arrives, so an "end" without one does not count.
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    if (line == "end") {
      ended = true;
    } else {
      CheckLine(line);
    }
    line.clear();
  }
  // pclose waits for the child and returns a wait status, which is zero for a normal exit with
  // code 0. The ended flag is separate, as a child can exit with 0 before printing its last line.
  const int status = pclose(pipe);
  int failures = 0;
  for (const char* kind : {"float", "double", "int to float", "float to int", "64-bit integer", "beacon chain",
                           "printf %f", "printf integers"}) {
    // operator[] creates an empty entry for a kind that printed nothing, which then fails on lines
    // > 0.
    const Kind& k = kinds[kind];
    const bool ok = k.lines > 0 && k.mismatches == 0;
    std::printf("%s %-16s %7lu lines%s\n", ok ? "ok  " : "FAIL", kind, k.lines,
                k.first.empty() ? "" : ("; first mismatch: " + k.first).c_str());
    failures += ok ? 0 : 1;
  }
  if (kinds.count("unknown line") != 0) {
    std::printf("FAIL unknown lines: %s\n", kinds["unknown line"].first.c_str());
    ++failures;
  }
  if (!ended || status != 0) {
    std::printf("FAIL the MIPS program %s (exit status %d)\n", ended ? "ended badly" : "stopped early", status);
    ++failures;
  }
  std::printf("runtime on MIPS code: %d kind(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
