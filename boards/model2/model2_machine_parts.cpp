/*
 * Gives the slice-start hook an empty body.
 */
#include "boards/model2/model2_machine_parts.h"

void model2_slice_starts(int32_t) {}
