// The translation unit that the test executables' precompiled GoogleTest headers are
// built with.
