/*
 * Instantiates the GPU renderer's worker once; the header's extern template relies on it.
 */
#include "video/arcade_video_worker.h"

template class basic_video_worker<polygon_renderer_gpu>;
