/*
 * Polls the checkers in list order, stopping at the first that reports an event.
 */
#include "ES_CheckEvents.h"

#include "ES_Tables.h"

bool ES_CheckUserEvents(void) {
  for (uint8_t i = 0; i < ES_EventListSize; ++i) {
    if (ES_EventList[i]()) return true;
  }
  return false;
}
