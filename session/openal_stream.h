#pragma once
// The streaming loop of a board's sound worker: keeps an OpenAL source fed with blocks until the owner
// stops it. The caller makes its context current on the worker thread first.
#include <functional>
#include <span>

// Fills every buffer, plays, then refills each buffer the source has processed; holds the source while
// `paused` says so. After an underrun (also one met by a pause) the played blocks come off and the source
// fills every buffer again before it plays, as at the start: one gap, never a repeat, and not a run of them.
// `running` is asked again after each fill, so a fill that waits on its owner may return early once the owner
// stops it: that block is not queued. Returns once `running` turns false, with the
// source stopped, its buffers unqueued and no context current.
void stream_openal_source(unsigned int source, std::span<unsigned int> buffers, const std::function<bool()>& running,
                          const std::function<bool()>& paused, const std::function<void(unsigned int)>& fill);

// A worker's last OpenAL calls: stops the source, unqueues its buffers and clears the current context.
void finish_openal_source(unsigned int source);
