# Every outside package of the host build, found here and nowhere else; the Debian
# package that brings each is in scripts/install-deps.sh.

# What leader-sim and its libraries link, in every host build.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)                        # traces, register logs: nlohmann-json3-dev
find_package(CLI11 REQUIRED)                                  # command lines: libcli11-dev
find_package(yaml-cpp REQUIRED)                               # scenario files: libyaml-cpp-dev
pkg_check_modules(UNICORN REQUIRED IMPORTED_TARGET unicorn)   # the emulated MIPS core: libunicorn-dev
find_package(Boost 1.74 REQUIRED CONFIG)                      # the page's server, Beast and Asio (headers only): libboost-dev
find_package(Threads REQUIRED)                                # the page's server thread

# Only for what the options turn on.
if(LEADER_BUILD_TESTS)
  find_package(GTest REQUIRED)                                # libgtest-dev, libgmock-dev
endif()
if(LEADER_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)                            # libbenchmark-dev
endif()
