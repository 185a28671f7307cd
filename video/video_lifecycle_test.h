#pragma once
// "--video-lifecycle-test": one worker must survive many session boundaries. Returns the exit
// code: 0 passed, 1 the first start failed, 2 a later start failed, 3 the worker asked to stop.
int run_video_lifecycle_test();
