/*
 * Converts CP932 bytes to UTF-8 with iconv, through a 256-byte buffer whose filled part is
 * appended after each call.
 */
#include "platform/charset/Cp932Text.h"

#include <iconv.h>

#include <cerrno>

std::string Utf8FromCp932(std::string_view bytes)
{
    std::string out;
    iconv_t cd = ::iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (char c : bytes)
            out += static_cast<unsigned char>(c) < 0x80 ? c : '_';
        return out;
    }
    std::string input(bytes);
    char* in = input.data();
    size_t inLeft = input.size();
    char buffer[256];
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t r = ::iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<size_t>(o - buffer));
        // E2BIG only means the buffer filled, so the loop simply runs again. Any other error
        // appends '_', skips one input byte and resets the converter's state before continuing.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            out += '_';
            ++in;
            --inLeft;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    ::iconv_close(cd);
    return out;
}
