/* Stands in for the configuration header that GCC's own build generates: the runtime
   files are compiled here on their own, for a target-side library only. */
#define USED_FOR_TARGET 1
#include <stdint.h>
