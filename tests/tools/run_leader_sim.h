// Runs leader-sim (LEADER_SIM_EXE) as a user's shell would, with `input` on its
// standard input, and collects what it printed and its exit status.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

struct SimResult {
  int status;
  std::string out;  // standard output and standard error together
};

inline SimResult RunSim(const std::string& arguments, const std::string& input = "") {
  const std::string command = "printf '%s' '" + input + "' | " LEADER_SIM_EXE " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  SimResult result{-1, ""};
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}
