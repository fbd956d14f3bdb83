/* Stands in for the generated target header (see tconfig.h). */
