// The link to the follower board on SPI 1 (leader = bus master, one byte per transfer,
// mode 3 at 909.09 kHz, SS1 on RA0): the command bytes, the 100 ms query service and
// the receive handler that turns the follower's "target reached" into an event.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ES_Events.h"
#include "board/follower_link.h"
#include "pic32/vectors.h"

// Command bytes from leader to follower.
enum FollowerCommand_t : uint8_t {
  CMD_BEACON = board::follower::kBeacon,
  CMD_DUNKMODE = board::follower::kDunkMode,
  CMD_LOADMODE = board::follower::kLoadMode,
  CMD_DUNKCOMPLETE = board::follower::kDunkComplete,
  CMD_MISALIGNED = board::follower::kMisaligned,
  CMD_GAME_END = board::follower::kGameEnd,
  CMD_GAME_START = board::follower::kGameStart,
  CMD_NO_EVENT = board::follower::kQuery,
};

// The one answer of the follower that means something to the leader; every other
// value is dropped.
constexpr uint8_t REPLY_TARGETREACHED = board::follower::kTargetReached;

// Interrupt of the SPI 1 receive buffer.
constexpr uint8_t kSPI1Vector = pic32::vectors::kSpi1;
constexpr uint8_t kSPI1Priority = 5;

bool InitSPIQueryLeaderService(uint8_t Priority);
bool PostSPIQueryLeaderService(ES_Event_t ThisEvent);
ES_Event_t RunSPIQueryLeaderService(ES_Event_t ThisEvent);

// SPI 1 receive interrupt (vector 31, level 5): reads every byte waiting and posts
// HW_TARGETREACHED to the leader for each 0x04.
void _HW_SPI1Handler(void);
