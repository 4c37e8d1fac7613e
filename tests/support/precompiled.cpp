// The object the test executables' precompiled header is built for; it has
// nothing of its own.
