// The soft-float and 64-bit integer runtime of the target, built for the host from the
// same libgcc sources (symbols prefixed host_), against the host's IEEE hardware
// arithmetic: bit-identical results for special operands, the firmware's own operand
// patterns and a seeded random sweep. NaN results must be NaN (payloads follow the MIPS
// convention, not the host's). Prints one line per routine; exits 1 on any mismatch.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

extern "C" {
// Declares the runtime routines under test, then runs them beside the same operation written in
// plain C++ and compares the results. The drivers BinaryOp, Compare, Convert and IntegerOp walk
// the special operands first and then draw random ones. Outcomes go to a local Tally, which prints
// its line and may raise the global failures when the driver returns. One generator, random_bits,
// feeds the random draws in sequence, so adding, removing or reordering a test changes the
// operands that later tests get.
float host___addsf3(float, float);
float host___subsf3(float, float);
float host___mulsf3(float, float);
float host___divsf3(float, float);
float host___negsf2(float);
double host___adddf3(double, double);
double host___subdf3(double, double);
double host___muldf3(double, double);
double host___divdf3(double, double);
double host___negdf2(double);
// Comparison results are read as long: the host's comparison return mode is its word.
long host___eqsf2(float, float);
long host___nesf2(float, float);
long host___ltsf2(float, float);
long host___lesf2(float, float);
long host___gtsf2(float, float);
long host___gesf2(float, float);
long host___unordsf2(float, float);
long host___eqdf2(double, double);
long host___nedf2(double, double);
long host___ltdf2(double, double);
long host___ledf2(double, double);
long host___gtdf2(double, double);
long host___gedf2(double, double);
long host___unorddf2(double, double);
double host___extendsfdf2(float);
float host___truncdfsf2(double);
int32_t host___fixsfsi(float);
uint32_t host___fixunssfsi(float);
int64_t host___fixsfdi(float);
uint64_t host___fixunssfdi(float);
int32_t host___fixdfsi(double);
uint32_t host___fixunsdfsi(double);
int64_t host___fixdfdi(double);
uint64_t host___fixunsdfdi(double);
float host___floatsisf(int32_t);
float host___floatunsisf(uint32_t);
float host___floatdisf(int64_t);
float host___floatundisf(uint64_t);
double host___floatsidf(int32_t);
double host___floatunsidf(uint32_t);
double host___floatdidf(int64_t);
double host___floatundidf(uint64_t);
int64_t host___divdi3(int64_t, int64_t);
int64_t host___moddi3(int64_t, int64_t);
uint64_t host___udivdi3(uint64_t, uint64_t);
uint64_t host___umoddi3(uint64_t, uint64_t);
int64_t host___muldi3(int64_t, int64_t);
int64_t host___negdi2(int64_t);
int64_t host___ashldi3(int64_t, long);
int64_t host___ashrdi3(int64_t, long);
uint64_t host___lshrdi3(uint64_t, long);
// The 64-bit compares return 0 for less, 1 for equal and 2 for greater, unlike the floating-point
// ones above, whose sign or zero carries the answer.
long host___cmpdi2(int64_t, int64_t);
long host___ucmpdi2(uint64_t, uint64_t);
int host___clzsi2(uint32_t);
int host___ctzsi2(uint32_t);
int host___clzdi2(uint64_t);
int host___ctzdi2(uint64_t);
int host___popcountsi2(uint32_t);
int host___popcountdi2(uint64_t);
int host___paritysi2(uint32_t);
int host___paritydi2(uint64_t);
int host___ffssi2(uint32_t);
int host___ffsdi2(uint64_t);
}

namespace {

// Counts failed Tally objects, not failed cases. The destructor of Tally writes it, so its value
// is final once the four test functions called by main have returned.
int failures = 0;
std::mt19937_64 random_bits(0x5EED);

template <typename T>
T RandomBits() {
  return static_cast<T>(random_bits());
}

// Operands worth more than random ones: signed zeros, infinities, NaNs, the smallest and
// largest normals and subnormals, ones, halves, and the firmware's constants.
std::vector<float> SpecialFloats() {
  using L = std::numeric_limits<float>;
  std::vector<float> values = {0.0f, 1.0f, 0.5f, 2.0f, 3.0f, 10.0f, 300.0f, 333.0f, 1000.0f, 1000000.0f, 12.8f,
                               0.1f, L::min(), L::max(), L::denorm_min(), L::epsilon(), L::infinity(),
                               L::quiet_NaN(), 16777216.0f, 16777217.0f, 4294967296.0f, 2147483648.0f, 1e-40f};
  // The count is taken before the loop because push_back grows the vector; testing values.size()
  // instead would never end. The 23 values become 46, adding -0.0f, negative infinity and a NaN
  // with the other sign.
  const size_t count = values.size();
  for (size_t i = 0; i < count; ++i) values.push_back(-values[i]);
  return values;
}

std::vector<double> SpecialDoubles() {
  using L = std::numeric_limits<double>;
  std::vector<double> values = {0.0, 1.0, 0.5, 2.0, 3.0, 10.0, 12.8, 300.0, 1000000.0, 0.1, L::min(), L::max(),
                                L::denorm_min(), L::epsilon(), L::infinity(), L::quiet_NaN(), 9007199254740993.0,
                                4294967296.0, 2147483648.0, 18446744073709551616.0, 1e-310};
  const size_t count = values.size();
  for (size_t i = 0; i < count; ++i) values.push_back(-values[i]);
  return values;
}

// Random operands: raw bit patterns (every class), and values of moderate magnitude.
float RandomFloat() {
  if (random_bits() % 2 == 0) return std::bit_cast<float>(RandomBits<uint32_t>());
  // Dropping 8 bits leaves a 24-bit integer, which a float holds exactly. Scaling by 2^-40 to 2^19
  // keeps magnitudes below 2^43, close enough for the digits of two operands to overlap in an
  // addition, which raw patterns with random exponents seldom do.
  return std::ldexp(static_cast<float>(RandomBits<uint32_t>() >> 8), static_cast<int>(random_bits() % 60) - 40) *
         (random_bits() % 2 == 0 ? 1.0f : -1.0f);
}

double RandomDouble() {
  if (random_bits() % 2 == 0) return std::bit_cast<double>(RandomBits<uint64_t>());
  return std::ldexp(static_cast<double>(RandomBits<uint64_t>() >> 11), static_cast<int>(random_bits() % 120) - 80) *
         (random_bits() % 2 == 0 ? 1.0 : -1.0);
}

template <typename T>
bool SameFloat(T a, T b) {
  // NaNs match each other whatever their bits. The rest is compared as integers, since == would
  // accept -0.0 for 0.0 and hide a wrong sign.
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(a) ==
         std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(b);
}

template <typename T>
std::string Show(T value) {
  char text[96];
  if constexpr (std::is_floating_point_v<T>) {
    // %a writes the value in hexadecimal digits without rounding, so a number from a report can be
    // typed back in exactly. Widening a float to double for it loses nothing.
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
  } else if constexpr (std::is_signed_v<T>) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  } else {
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  }
  return text;
}

class Tally {
 public:
  explicit Tally(std::string name) : name_(std::move(name)) {}
  // Reporting happens when the object leaves its scope, so a Tally must live as long as its checks
  // run. A tally without cases counts as failed, which catches a filter that rejects everything.
  ~Tally() {
    std::printf("%s %-18s %9lu cases%s\n", mismatches_ == 0 ? "ok  " : "FAIL", name_.c_str(), cases_,
                first_.empty() ? "" : ("; first mismatch: " + first_).c_str());
    if (mismatches_ != 0 || cases_ == 0) ++failures;
  }
  // describe is called for the first mismatch and skipped otherwise, which spares building strings
  // for hundreds of thousands of passing cases. It runs before Check returns, so the lambdas can
  // capture operands by reference.
  void Check(bool same, const std::function<std::string()>& describe) {
    ++cases_;
    if (!same && mismatches_++ == 0) first_ = describe();
  }

 private:
  std::string name_;
  unsigned long cases_ = 0;
  unsigned long mismatches_ = 0;
  std::string first_;
};

// Applies per routine and comes on top of the special pairs: a float operation in BinaryOp gets 46
// * 46 + 300000 = 302116 cases. Compare makes two checks per round and so reaches 602116.
constexpr int kRandomCases = 300000;

template <typename T, typename Soft, typename Hard>
void BinaryOp(const char* name, Soft soft, Hard hard, const std::vector<T>& specials, T (*random)()) {
  Tally tally(name);
  const auto check = [&](T a, T b) {
    const T expected = hard(a, b);
    const T actual = soft(a, b);
    tally.Check(SameFloat(expected, actual),
                [&] { return Show(a) + ", " + Show(b) + ": host " + Show(expected) + ", soft " + Show(actual); });
  };
  for (T a : specials) {
    for (T b : specials) check(a, b);
  }
  for (int i = 0; i < kRandomCases; ++i) check(random(), random());
}

// A comparison routine's result read as the compiler reads it (`decode`), against the
// host's comparison (`truth`).
template <typename T, typename Soft, typename Truth, typename Decode>
void Compare(const char* name, Soft soft, Truth truth, Decode decode, const std::vector<T>& specials, T (*random)()) {
  Tally tally(name);
  const auto check = [&](T a, T b) {
    const bool expected = truth(a, b);
    const bool actual = decode(soft(a, b));
    tally.Check(expected == actual, [&] { return Show(a) + ", " + Show(b); });
  };
  for (T a : specials) {
    for (T b : specials) check(a, b);
  }
  for (int i = 0; i < kRandomCases; ++i) {
    const T a = random();
    check(a, random());
    check(a, a);  // equal operands, which random pairs almost never are
  }
}

// Conversions are compared where the host defines the result (no out-of-range or NaN
// operand for float to integer).
template <typename From, typename To, typename Soft>
void Convert(const char* name, Soft soft, const std::vector<From>& specials, From (*random)()) {
  Tally tally(name);
  const auto check = [&](From value) {
    if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>) {
      // The limits are widened by one and excluded, because conversion truncates: for uint32_t,
      // -0.5 is accepted and gives 0, while 4294967296.0 is refused. The arithmetic is in long
      // double since a double cannot hold the uint64_t maximum. The negated form also refuses NaN,
      // for which both comparisons are false. Skipped operands do not count as cases.
      const long double wide = static_cast<long double>(value);
      if (!(wide > static_cast<long double>(std::numeric_limits<To>::min()) - 1.0L &&
            wide < static_cast<long double>(std::numeric_limits<To>::max()) + 1.0L)) {
        return;
      }
    }
    // For integer to float this rounds to nearest, ties to even, under the default rounding mode:
    // 16777217 becomes 16777216.0f, and the soft routine has to agree to the last bit.
    const To expected = static_cast<To>(value);
    const To actual = soft(value);
    bool same;
    if constexpr (std::is_floating_point_v<To>) {
      same = SameFloat(expected, actual);
    } else {
      same = expected == actual;
    }
    tally.Check(same, [&] { return Show(value) + ": host " + Show(expected) + ", soft " + Show(actual); });
  };
  for (From value : specials) check(value);
  for (int i = 0; i < kRandomCases; ++i) check(random());
}

template <typename T>
T RandomInteger() {
  // Shifting by 0 to 63 varies the bit length, so small numbers turn up as well as large ones;
  // plain 64-bit draws would nearly all be huge. One draw in four on average skips the shift. For
  // a 32-bit T the cast keeps the low half.
  const uint64_t bits = random_bits() >> (random_bits() % 64);
  return static_cast<T>(random_bits() % 4 == 0 ? random_bits() : bits);
}

template <typename T>
std::vector<T> SpecialIntegers() {
  using L = std::numeric_limits<T>;
  // 16777217 is 2^24 + 1 and 9007199254740993 is 2^53 + 1, the smallest positive integers that
  // float and double cannot represent, so they exercise rounding. In a 32-bit type the second is
  // cut to its low half, which is 1. For unsigned types min() and min() + 1 repeat 0 and 1.
  return {0, 1, 2, 3, 300, 1000000, L::max(), L::min(), static_cast<T>(L::max() - 1), static_cast<T>(L::min() + 1),
          static_cast<T>(16777217), static_cast<T>(9007199254740993ll)};
}

void FloatingPoint() {
  const auto sf = SpecialFloats();
  const auto df = SpecialDoubles();
  BinaryOp<float>("__addsf3", host___addsf3, [](float a, float b) { return a + b; }, sf, RandomFloat);
  BinaryOp<float>("__subsf3", host___subsf3, [](float a, float b) { return a - b; }, sf, RandomFloat);
  BinaryOp<float>("__mulsf3", host___mulsf3, [](float a, float b) { return a * b; }, sf, RandomFloat);
  BinaryOp<float>("__divsf3", host___divsf3, [](float a, float b) { return a / b; }, sf, RandomFloat);
  BinaryOp<double>("__adddf3", host___adddf3, [](double a, double b) { return a + b; }, df, RandomDouble);
  BinaryOp<double>("__subdf3", host___subdf3, [](double a, double b) { return a - b; }, df, RandomDouble);
  BinaryOp<double>("__muldf3", host___muldf3, [](double a, double b) { return a * b; }, df, RandomDouble);
  BinaryOp<double>("__divdf3", host___divdf3, [](double a, double b) { return a / b; }, df, RandomDouble);
  // BinaryOp passes two operands, so the one-operand negations are wrapped in lambdas that ignore
  // the second. Written as -a rather than 0 - a, the reference turns 0.0f into -0.0f, which
  // SameFloat can tell apart.
  BinaryOp<float>("__negsf2", [](float a, float) { return host___negsf2(a); }, [](float a, float) { return -a; }, sf,
                  RandomFloat);
  BinaryOp<double>("__negdf2", [](double a, double) { return host___negdf2(a); }, [](double a, double) { return -a; },
                   df, RandomDouble);

  // The compiler tests eq == 0, ne != 0, lt < 0, le <= 0, gt > 0, ge >= 0, unord != 0.
  const auto is_zero = [](long r) { return r == 0; };
  const auto non_zero = [](long r) { return r != 0; };
  const auto negative = [](long r) { return r < 0; };
  const auto not_positive = [](long r) { return r <= 0; };
  const auto positive = [](long r) { return r > 0; };
  const auto not_negative = [](long r) { return r >= 0; };
  // With a NaN operand these yield false except for ne, and the soft results must decode the same
  // way: __ltsf2 must not return a negative number, while __gesf2 has to return one. The two
  // therefore cannot share one result for NaN.
  const auto eq = [](auto a, auto b) { return a == b; };
  const auto ne = [](auto a, auto b) { return a != b; };
  const auto lt = [](auto a, auto b) { return a < b; };
  const auto le = [](auto a, auto b) { return a <= b; };
  const auto gt = [](auto a, auto b) { return a > b; };
  const auto ge = [](auto a, auto b) { return a >= b; };
  const auto unordered = [](auto a, auto b) { return std::isunordered(a, b); };
  Compare<float>("__eqsf2", host___eqsf2, eq, is_zero, sf, RandomFloat);
  Compare<float>("__nesf2", host___nesf2, ne, non_zero, sf, RandomFloat);
  Compare<float>("__ltsf2", host___ltsf2, lt, negative, sf, RandomFloat);
  Compare<float>("__lesf2", host___lesf2, le, not_positive, sf, RandomFloat);
  Compare<float>("__gtsf2", host___gtsf2, gt, positive, sf, RandomFloat);
  Compare<float>("__gesf2", host___gesf2, ge, not_negative, sf, RandomFloat);
  Compare<float>("__unordsf2", host___unordsf2, unordered, non_zero, sf, RandomFloat);
  Compare<double>("__eqdf2", host___eqdf2, eq, is_zero, df, RandomDouble);
  Compare<double>("__nedf2", host___nedf2, ne, non_zero, df, RandomDouble);
  Compare<double>("__ltdf2", host___ltdf2, lt, negative, df, RandomDouble);
  Compare<double>("__ledf2", host___ledf2, le, not_positive, df, RandomDouble);
  Compare<double>("__gtdf2", host___gtdf2, gt, positive, df, RandomDouble);
  Compare<double>("__gedf2", host___gedf2, ge, not_negative, df, RandomDouble);
  Compare<double>("__unorddf2", host___unorddf2, unordered, non_zero, df, RandomDouble);
}

}  // namespace

namespace {

void Conversions() {
  const auto sf = SpecialFloats();
  const auto df = SpecialDoubles();
  // To cannot be deduced, as it appears in no parameter, and it must equal the routine's return
  // type: Convert stores the soft result in a To and would silently convert another type first.
  Convert<float, double>("__extendsfdf2", host___extendsfdf2, sf, RandomFloat);
  Convert<double, float>("__truncdfsf2", host___truncdfsf2, df, RandomDouble);
  Convert<float, int32_t>("__fixsfsi", host___fixsfsi, sf, RandomFloat);
  Convert<float, uint32_t>("__fixunssfsi", host___fixunssfsi, sf, RandomFloat);
  Convert<float, int64_t>("__fixsfdi", host___fixsfdi, sf, RandomFloat);
  Convert<float, uint64_t>("__fixunssfdi", host___fixunssfdi, sf, RandomFloat);
  Convert<double, int32_t>("__fixdfsi", host___fixdfsi, df, RandomDouble);
  Convert<double, uint32_t>("__fixunsdfsi", host___fixunsdfsi, df, RandomDouble);
  Convert<double, int64_t>("__fixdfdi", host___fixdfdi, df, RandomDouble);
  Convert<double, uint64_t>("__fixunsdfdi", host___fixunsdfdi, df, RandomDouble);
  Convert<int32_t, float>("__floatsisf", host___floatsisf, SpecialIntegers<int32_t>(), RandomInteger<int32_t>);
  Convert<uint32_t, float>("__floatunsisf", host___floatunsisf, SpecialIntegers<uint32_t>(), RandomInteger<uint32_t>);
  Convert<int64_t, float>("__floatdisf", host___floatdisf, SpecialIntegers<int64_t>(), RandomInteger<int64_t>);
  Convert<uint64_t, float>("__floatundisf", host___floatundisf, SpecialIntegers<uint64_t>(), RandomInteger<uint64_t>);
  Convert<int32_t, double>("__floatsidf", host___floatsidf, SpecialIntegers<int32_t>(), RandomInteger<int32_t>);
  Convert<uint32_t, double>("__floatunsidf", host___floatunsidf, SpecialIntegers<uint32_t>(), RandomInteger<uint32_t>);
  Convert<int64_t, double>("__floatdidf", host___floatdidf, SpecialIntegers<int64_t>(), RandomInteger<int64_t>);
  Convert<uint64_t, double>("__floatundidf", host___floatundidf, SpecialIntegers<uint64_t>(), RandomInteger<uint64_t>);
}

// The firmware's own chains, for every period from 1 to 2^20 microseconds: the beacon
// frequency 1000000.0f / period (uint to float, float division), its band comparisons,
// its promotion to double for printf; the capture interval period * 12.8 (uint to
// double, double multiply) truncated to an unsigned count.
void FirmwarePatterns() {
  // Locals are destroyed in reverse order, so the report lists capture interval first, then band
  // comparisons, then beacon frequency.
  Tally frequency("beacon frequency");
  Tally bands("band comparisons");
  Tally interval("capture interval");
  static constexpr float kBandEdges[] = {0.0f, 1000.0f, 1250.0f, 1300.0f, 1500.0f, 1750.0f, 2000.0f, 2500.0f, 3000.0f};
  // The loop starts at 0, where the host division yields infinity and the soft one must too. That
  // makes 1048577 periods, and nine times as many band checks.
  for (uint32_t period = 0; period <= (1u << 20); ++period) {
    const float hard = 1000000.0f / static_cast<float>(period);
    // The soft side works on its own intermediate results: host___floatunsisf feeds host___divsf3,
    // and soft goes on to host___extendsfdf2 and the band comparisons, so an error in one step can
    // show in the following ones.
    const float soft = host___divsf3(1000000.0f, host___floatunsisf(period));
    frequency.Check(SameFloat(hard, soft) && SameFloat(static_cast<double>(hard), host___extendsfdf2(soft)),
                    [&] { return "period " + std::to_string(period); });
    // Some periods land exactly on an edge, such as 400 on 2500.0f, 800 on 1250.0f and 1000 on
    // 1000.0f. There < and <= give different answers, so a routine that confuses them is caught.
    for (float edge : kBandEdges) {
      const bool same = (host___ltsf2(soft, edge) < 0) == (hard < edge) &&
                        (host___gtsf2(soft, edge) > 0) == (hard > edge) &&
                        (host___lesf2(soft, edge) <= 0) == (hard <= edge) &&
                        (host___gesf2(soft, edge) >= 0) == (hard >= edge);
      bands.Check(same, [&] { return "period " + std::to_string(period) + " edge " + Show(edge); });
    }
    // The largest period gives 1048576 * 12.8 = 13421772.8, truncated to 13421772, so the host
    // cast below stays within uint32_t without a range test.
    const double hard_interval = static_cast<double>(period) * 12.8;
    const double soft_interval = host___muldf3(host___floatunsidf(period), 12.8);
    interval.Check(SameFloat(hard_interval, soft_interval) &&
                       static_cast<uint32_t>(hard_interval) == host___fixunsdfsi(soft_interval),
                   [&] { return "period " + std::to_string(period); });
  }
}

// T has to be named by the caller because no parameter mentions it. One-operand routines also pass
// through here with b ignored. valid sees the operands before either side runs, which matters
// where the host operation itself would be undefined; rejected pairs are not counted.
template <typename T, typename Soft, typename Hard, typename Valid>
void IntegerOp(const char* name, Soft soft, Hard hard, Valid valid) {
  Tally tally(name);
  const auto check = [&](T a, T b) {
    if (!valid(a, b)) return;
    const auto expected = hard(a, b);
    const auto actual = soft(a, b);
    tally.Check(expected == actual,
                [&] { return Show(a) + ", " + Show(b) + ": host " + Show(expected) + ", soft " + Show(actual); });
  };
  for (T a : SpecialIntegers<T>()) {
    for (T b : SpecialIntegers<T>()) check(a, b);
  }
  for (int i = 0; i < kRandomCases; ++i) check(RandomInteger<T>(), RandomInteger<T>());
}

void Integers() {
  // Dividing INT64_MIN by -1 gives 2^63, which int64_t cannot hold; C++ leaves both / and %
  // undefined there, and x86 raises a fault.
  const auto divisible = [](int64_t a, int64_t b) {
    return b != 0 && !(a == std::numeric_limits<int64_t>::min() && b == -1);
  };
  const auto nonzero = [](uint64_t, uint64_t b) { return b != 0; };
  const auto any = [](auto, auto) { return true; };
  IntegerOp<int64_t>("__divdi3", host___divdi3, [](int64_t a, int64_t b) { return a / b; }, divisible);
  IntegerOp<int64_t>("__moddi3", host___moddi3, [](int64_t a, int64_t b) { return a % b; }, divisible);
  IntegerOp<uint64_t>("__udivdi3", host___udivdi3, [](uint64_t a, uint64_t b) { return a / b; }, nonzero);
  IntegerOp<uint64_t>("__umoddi3", host___umoddi3, [](uint64_t a, uint64_t b) { return a % b; }, nonzero);
  // The product is compared as unsigned because signed overflow is undefined, while unsigned
  // arithmetic wraps modulo 2^64. The low 64 bits are the same in both views.
  IntegerOp<uint64_t>("__muldi3", [](uint64_t a, uint64_t b) { return static_cast<uint64_t>(host___muldi3(static_cast<int64_t>(a), static_cast<int64_t>(b))); },
                      [](uint64_t a, uint64_t b) { return a * b; }, any);
  IntegerOp<uint64_t>("__negdi2", [](uint64_t a, uint64_t) { return static_cast<uint64_t>(host___negdi2(static_cast<int64_t>(a))); },
                      [](uint64_t a, uint64_t) { return 0 - a; }, any);
  IntegerOp<uint64_t>("__ashldi3", [](uint64_t a, uint64_t b) { return static_cast<uint64_t>(host___ashldi3(static_cast<int64_t>(a), static_cast<long>(b % 64))); },
                      [](uint64_t a, uint64_t b) { return a << (b % 64); }, any);
  // The count is made unsigned before the remainder. With b = -1 this gives 63, whereas a signed
  // -1 % 64 would be -1, not a valid shift count.
  IntegerOp<int64_t>("__ashrdi3", [](int64_t a, int64_t b) { return host___ashrdi3(a, static_cast<long>(static_cast<uint64_t>(b) % 64)); },
                     [](int64_t a, int64_t b) { return a >> (static_cast<uint64_t>(b) % 64); }, any);
  IntegerOp<uint64_t>("__lshrdi3", [](uint64_t a, uint64_t b) { return host___lshrdi3(a, static_cast<long>(b % 64)); },
                      [](uint64_t a, uint64_t b) { return a >> (b % 64); }, any);
  IntegerOp<int64_t>("__cmpdi2", [](int64_t a, int64_t b) { return host___cmpdi2(a, b); },
                     [](int64_t a, int64_t b) { return a < b ? 0L : a == b ? 1L : 2L; }, any);
  IntegerOp<uint64_t>("__ucmpdi2", [](uint64_t a, uint64_t b) { return host___ucmpdi2(a, b); },
                      [](uint64_t a, uint64_t b) { return a < b ? 0L : a == b ? 1L : 2L; }, any);
  // Counting leading or trailing zeros has no defined result for 0 in libgcc, while
  // std::countl_zero(0u) returns 32, so zero is left out. The parity, population and ffs tests do
  // accept it.
  const auto nonzero32 = [](uint32_t a, uint32_t) { return a != 0; };
  const auto nonzero64 = [](uint64_t a, uint64_t) { return a != 0; };
  IntegerOp<uint32_t>("__clzsi2", [](uint32_t a, uint32_t) { return host___clzsi2(a); },
                      [](uint32_t a, uint32_t) { return std::countl_zero(a); }, nonzero32);
  IntegerOp<uint32_t>("__ctzsi2", [](uint32_t a, uint32_t) { return host___ctzsi2(a); },
                      [](uint32_t a, uint32_t) { return std::countr_zero(a); }, nonzero32);
  IntegerOp<uint64_t>("__clzdi2", [](uint64_t a, uint64_t) { return host___clzdi2(a); },
                      [](uint64_t a, uint64_t) { return std::countl_zero(a); }, nonzero64);
  IntegerOp<uint64_t>("__ctzdi2", [](uint64_t a, uint64_t) { return host___ctzdi2(a); },
                      [](uint64_t a, uint64_t) { return std::countr_zero(a); }, nonzero64);
  IntegerOp<uint32_t>("__popcountsi2", [](uint32_t a, uint32_t) { return host___popcountsi2(a); },
                      [](uint32_t a, uint32_t) { return std::popcount(a); }, any);
  IntegerOp<uint64_t>("__popcountdi2", [](uint64_t a, uint64_t) { return host___popcountdi2(a); },
                      [](uint64_t a, uint64_t) { return std::popcount(a); }, any);
  IntegerOp<uint32_t>("__paritysi2", [](uint32_t a, uint32_t) { return host___paritysi2(a); },
                      [](uint32_t a, uint32_t) { return std::popcount(a) & 1; }, any);
  IntegerOp<uint64_t>("__paritydi2", [](uint64_t a, uint64_t) { return host___paritydi2(a); },
                      [](uint64_t a, uint64_t) { return std::popcount(a) & 1; }, any);
  // The position is counted from 1 so that 0 can mean no bit set: 8 has three trailing zeros and
  // gives 4.
  IntegerOp<uint32_t>("__ffssi2", [](uint32_t a, uint32_t) { return host___ffssi2(a); },
                      [](uint32_t a, uint32_t) { return a == 0 ? 0 : std::countr_zero(a) + 1; }, any);
  IntegerOp<uint64_t>("__ffsdi2", [](uint64_t a, uint64_t) { return host___ffsdi2(a); },
                      [](uint64_t a, uint64_t) { return a == 0 ? 0 : std::countr_zero(a) + 1; }, any);
}

}  // namespace

int main() {
  FloatingPoint();
  Conversions();
  FirmwarePatterns();
  Integers();
  std::printf("soft-float runtime on the host: %d routine(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
