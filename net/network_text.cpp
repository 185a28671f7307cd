/*
 * Copies text one UTF-8 sequence at a time, decoding each by hand to check it, so the result is
 * valid UTF-8 and never longer than the input.
 */
#include "net/network_text.h"

#include <cstddef>
#include <cstdint>

std::string clean_network_text(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t point = 0, least = 0;
        if ((c & 0xE0) == 0xC0) length = 2, point = c & 0x1F, least = 0x80;
        else if ((c & 0xF0) == 0xE0) length = 3, point = c & 0x0F, least = 0x800;
        else if ((c & 0xF8) == 0xF0) length = 4, point = c & 0x07, least = 0x10000;
        bool valid = length != 0 && i + length <= n;
        for (std::size_t k = 1; valid && k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) valid = false;
            else point = (point << 6) | (s[i + k] & 0x3F);
        }
        // `least` refuses overlong forms: C0 AF decodes to 0x2F, below 0x80. Surrogates and points
        // past 0x10FFFF are refused too.
        valid = valid && point >= least && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF) &&
                (point < 0x80 || point > 0x9F);
        if (!valid) {
            out.push_back('?');
            // Only one byte is skipped, so a good character after a broken start survives: E2 28
            // A1 becomes ?(?.
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}
