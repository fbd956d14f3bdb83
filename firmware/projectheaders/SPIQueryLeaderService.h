// The link to the follower board on SPI 1 (leader = bus master, one byte per transfer,
// mode 3 at 909.09 kHz, SS1 on RA0): the command bytes, the 100 ms query service and
// the receive handler that turns the follower's "target reached" into an event.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ES_Events.h"

// Command bytes from leader to follower.
enum FollowerCommand_t : uint8_t {
  CMD_BEACON = 0x01,
  CMD_DUNKMODE = 0x02,
  CMD_LOADMODE = 0x03,
  CMD_DUNKCOMPLETE = 0x05,
  CMD_MISALIGNED = 0x08,
  CMD_GAME_END = 0x09,
  CMD_GAME_START = 0x10,
  CMD_NO_EVENT = 0xFF,  // the query that clocks the follower's answer back
};

// The one answer of the follower that means something to the leader; every other
// value is dropped.
constexpr uint8_t REPLY_TARGETREACHED = 0x04;

// Interrupt of the SPI 1 receive buffer.
constexpr uint8_t kSPI1Vector = 31;
constexpr uint8_t kSPI1Priority = 5;

bool InitSPIQueryLeaderService(uint8_t Priority);
bool PostSPIQueryLeaderService(ES_Event_t ThisEvent);
ES_Event_t RunSPIQueryLeaderService(ES_Event_t ThisEvent);

// SPI 1 receive interrupt (vector 31, level 5): reads every byte waiting and posts
// HW_TARGETREACHED to the leader for each 0x04.
void _HW_SPI1Handler(void);
