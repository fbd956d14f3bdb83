// The services and event checkers the leader board is assembled from, as the
// production tables name them. Each service's own header declares the same functions.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ES_Events.h"

bool InitLeaderService(uint8_t Priority);
ES_Event_t RunLeaderService(ES_Event_t ThisEvent);
bool PostLeaderService(ES_Event_t ThisEvent);

bool InitBeaconService(uint8_t Priority);
ES_Event_t RunBeaconService(ES_Event_t ThisEvent);
bool PostBeaconService(ES_Event_t ThisEvent);

bool InitSPIQueryLeaderService(uint8_t Priority);
ES_Event_t RunSPIQueryLeaderService(ES_Event_t ThisEvent);
bool PostSPIQueryLeaderService(ES_Event_t ThisEvent);

bool InitTestHarnessService(uint8_t Priority);
ES_Event_t RunTestHarnessService(ES_Event_t ThisEvent);
bool PostTestHarnessService(ES_Event_t ThisEvent);

bool InitServoService(uint8_t Priority);
ES_Event_t RunServoService(ES_Event_t ThisEvent);
bool PostServoService(ES_Event_t ThisEvent);

bool InitDunkButton(uint8_t Priority);
ES_Event_t RunDunkButton(ES_Event_t ThisEvent);
bool PostDunkButton(ES_Event_t ThisEvent);

bool InitLoadButton(uint8_t Priority);
ES_Event_t RunLoadButton(ES_Event_t ThisEvent);
bool PostLoadButton(ES_Event_t ThisEvent);

bool Check4Keystroke(void);
bool CheckLoadButtonPress(void);
bool CheckDunkButtonPress(void);
