#pragma once
// Text from another machine or the online service made safe to draw, print or log.
#include <string>

// Invalid UTF-8 and control bytes (C0, DEL and C1) become '?'.
std::string clean_network_text(const std::string& text);
