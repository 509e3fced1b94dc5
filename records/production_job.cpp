/*
 * Checks a UTF-8 text and returns the first problem met from its start, or an empty view when
 * there is none, as for an empty text.
 */
#include "records/production_job.h"

std::string_view JobTextProblem(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t code = lead;
        if (lead >= 0x80) {
            // 0xC0 and 0xC1 could only begin overlong forms, so they are refused here.
            if (lead >= 0xC2 && lead <= 0xDF) {
                length = 2, code = lead & 0x1F;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                length = 3, code = lead & 0x0F;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                length = 4, code = lead & 0x07;
            } else {
                return "not valid UTF-8";
            }
            // Must come before the loop below, which reads length bytes from i.
            if (i + length > text.size())
                return "not valid UTF-8";
            for (std::size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80)
                    return "not valid UTF-8";
                code = (code << 6) | (next & 0x3F);
            }
            // Overlong forms, surrogates and code points past U+10FFFF.
            const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            // 0xE0 0x80 0x80 decodes to 0, below 0x800, and is refused.
            if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
                return "not valid UTF-8";
        }
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0))
            return "contains a control character";
        // Counts code points, not bytes: a three-byte character counts once.
        if (++characters > kJobTextMaxChars)
            return "longer than 64 characters";
        i += length;
    }
    return {};
}
