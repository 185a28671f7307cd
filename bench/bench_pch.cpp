// The object the shared precompiled header of the benchmark programs is built with.
