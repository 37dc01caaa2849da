#pragma once

#include <utility>

// The cross-origin headers of every answer, also of those the request gate writes itself.
inline constexpr std::pair<const char *, const char *> corsHeaders[] = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Methods", "GET, POST, PUT, OPTIONS"},
    {"Access-Control-Allow-Headers", "Content-Type, Authorization"},
    {"Access-Control-Max-Age", "86400"},
};
