/* Stands in for the generated target header (see tconfig.h). */
#define MIN_UNITS_PER_WORD 4
