#include "platform/text/CString.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

std::string CString::FormatList(const char* format, const FormatArgument* args, std::size_t count)
{
    std::string out;
    std::size_t next = 0;
    auto take = [&]() -> const FormatArgument& {
        static const FormatArgument missing;
        return next < count ? args[next++] : missing;
    };
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        std::string_view rest(p);
        if (rest.starts_with("%%")) {
            out += '%';
            p += 1;
        } else if (rest.starts_with("%d") || rest.starts_with("%u")) {
            const FormatArgument& a = take();
            if (a.kind == FormatArgument::Kind::Integer)
                out += std::to_string(a.integer);
            else if (a.kind == FormatArgument::Kind::Real)
                out += std::to_string(static_cast<long long>(a.real));
            p += 1;
        } else if (rest.starts_with("%s")) {
            const FormatArgument& a = take();
            if (a.kind == FormatArgument::Kind::Text)
                out += a.text;
            p += 1;
        } else if (rest.starts_with("%.2f")) {
            const FormatArgument& a = take();
            double v = a.kind == FormatArgument::Kind::Real ? a.real : static_cast<double>(a.integer);
            out += FormatTwoDecimals(v);
            p += 3;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string FormatTwoDecimals(double value)
{
    if (std::isfinite(value)) {
        // value * 100 is exact in the 64-bit mantissa of long double, so an
        // exact tie is seen as a fraction of exactly one half.
        long double scaled = static_cast<long double>(value) * 100.0L;
        long double whole = std::floor(std::fabs(scaled));
        if (std::fabs(scaled) - whole == 0.5L && whole < 9.0e18L) {
            unsigned long long hundredths = static_cast<unsigned long long>(whole) + 1;
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%s%llu.%02llu", value < 0 ? "-" : "", hundredths / 100,
                          hundredths % 100);
            return buffer;
        }
    }
    // to_chars ignores the global locale, which a toolkit may have set from
    // the environment (a decimal comma would change every GB cell).
    char buffer[400];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, written.ptr);
}

long long ParseLeadingInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    unsigned long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    return negative ? -static_cast<long long>(value) : static_cast<long long>(value);
}

double ParseLeadingReal(const char* text)
{
    return text ? ParseLeadingReal(std::string_view(text)) : 0;
}

double ParseLeadingReal(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    auto at = [&](const char* q) { return q < end ? *q : '\0'; };
    auto digit = [&](const char* q) { return at(q) >= '0' && at(q) <= '9'; };
    // Only the decimal form counts: "0x10", "inf" and "nan" read as no number.
    while (at(p) == ' ' || (at(p) >= '\t' && at(p) <= '\r'))
        ++p;
    const bool negative = at(p) == '-';
    if (at(p) == '+' || at(p) == '-')
        ++p;
    const char* const start = p;
    // Where the first significant digit stands from the decimal point, for a
    // number too large or too small for a double.
    long long magnitude = 0;
    bool significant = false;
    const char* digits = p;
    for (; digit(p); ++p) {
        significant = significant || at(p) != '0';
        magnitude += significant ? 1 : 0;
    }
    bool anyDigit = p != digits;
    if (at(p) == '.') {
        const char* fraction = ++p;
        for (; digit(p); ++p) {
            if (!significant && at(p) == '0')
                --magnitude;
            significant = significant || at(p) != '0';
        }
        anyDigit = anyDigit || p != fraction;
    }
    if (!anyDigit)
        return 0;
    if (at(p) == 'e' || at(p) == 'E') {
        const char* exponent = p + 1;
        const bool negativeExponent = at(exponent) == '-';
        if (at(exponent) == '+' || at(exponent) == '-')
            ++exponent;
        if (digit(exponent)) {
            long long value = 0;
            for (p = exponent; digit(p); ++p)
                value = std::min(value * 10 + (at(p) - '0'), 1LL << 40);
            magnitude += negativeExponent ? -value : value;
        }
    }
    // from_chars reads the C locale's form whatever the global locale is, on
    // every system, and rounds as strtod does.
    double value = 0;
    const auto read = std::from_chars(start, p, value, std::chars_format::general);
    if (read.ec == std::errc::result_out_of_range)
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}
