// The register log's filter: which pattern lists are taken, what they keep, and how a
// malformed one is refused.
#include "sim/core/register_log.h"

#include <gtest/gtest.h>

namespace {

struct Kept {
  const char* filter;
  const char* name;
  bool kept;
};

// One pattern of the comma-separated list has to match the whole name. IFS? takes IFS1 but not
// IFS1CLR, because ? stands for a single character and the rest is left over; [13] stands for one
// of the characters inside it, so IC2BUF is dropped.
TEST(RegisterFilter, KeepsTheNamesThatMatchAPattern) {
  const Kept cases[] = {
      {"SPI1*,IC3*", "SPI1BUF", true},
      {"SPI1*,IC3*", "SPI1CONCLR", true},
      {"SPI1*,IC3*", "IC3BUF", true},
      {"SPI1*,IC3*", "SPI2BUF", false},
      {"SPI1*,IC3*", "IFS0", false},
      {"spi1buf", "SPI1BUF", true},  // any letter case
      {" SPI1BUF , IC3CON ", "IC3CON", true},  // spaces around the patterns
      {"SPI1BUF", "SPI1BUFSET", false},  // a whole-name match
      {"IFS?", "IFS1", true},
      {"IFS?", "IFS1CLR", false},
      {"IC[13]BUF", "IC3BUF", true},
      {"IC[13]BUF", "IC2BUF", false},
  };
  for (const Kept& c : cases) {
    std::string error;
    const auto filter = sim::RegisterFilter::Parse(c.filter, error);
    // Ends the test at the first refused list, because filter is dereferenced next.
    ASSERT_TRUE(filter) << c.filter << ": " << error;
    EXPECT_EQ(filter->Matches(c.name), c.kept) << c.filter << " on " << c.name;
  }
}

// A default-constructed filter lets the name through, whereas Parse refuses an empty text.
TEST(RegisterFilter, WithoutPatternsKeepsEverything) {
  EXPECT_TRUE(sim::RegisterFilter{}.Matches("SPI1BUF"));
}

struct Refused {
  const char* filter;
  const char* error;
};

// Patterns are counted from 1, and a trailing comma leaves an empty one behind it, so "SPI1*,"
// fails at pattern 2. A well-formed pattern is refused too when it matches no register of the
// chip.
TEST(RegisterFilter, RefusesAMalformedListAndSaysWhere) {
  const Refused cases[] = {
      {"", "the filter is empty"},
      {"  ", "the filter is empty"},
      {",", "pattern 1 is empty"},
      {"SPI1*,", "pattern 2 is empty"},
      {"SPI1*,,IC3*", "pattern 2 is empty"},
      {"SPI1*,IC[3", "pattern 2 'IC[3': a '[' without its ']'"},
      {"SPI1]", "pattern 1 'SPI1]': a ']' without its '['"},
      {"SPI1-BUF", "'-' is neither a letter"},
      {"SPI1BUF;IC3*", "';' is neither a letter"},
      {"SPI9*", "pattern 1 'SPI9*' matches no register of the chip"},
      {"SPI1*,IC3BUFF", "pattern 2 'IC3BUFF' matches no register"},
  };
  for (const Refused& c : cases) {
    std::string error;
    EXPECT_FALSE(sim::RegisterFilter::Parse(c.filter, error)) << c.filter;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.filter << ": " << error;
  }
}

}  // namespace
