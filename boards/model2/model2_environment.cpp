/*
 * Reads integer settings through a lookup function that the caller can replace.
 */
#include "boards/model2/model2_environment.h"

#include <cstdlib>

const char* process_environment(const char* name) { return std::getenv(name); }

int environment_number(const model2_environment& environment, const char* name)
{
    const char* text = environment(name);
    return text ? std::atoi(text) : 0;
}

unsigned environment_link_node(const model2_environment& environment)
{
    // atoi stops at the first other character, so "3x" gives node 3.
    const int node = environment_number(environment, "MODEL2_COMM_NODE");
    return node >= 1 && node <= 8 ? static_cast<unsigned>(node) : 0;
}
