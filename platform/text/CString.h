#pragma once
// The program's byte string. Texts and paths are UTF-8 on every system (on
// Windows they are converted at the edge, where the W functions are called);
// nothing is ever converted behind the caller's back.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

class CString {
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}
    CString(std::string text) : m_text(std::move(text)) {}
    CString(std::string_view text) : m_text(text) {}
    CString(const char* data, std::size_t length) : m_text(data, length) {}

    int GetLength() const { return static_cast<int>(m_text.size()); }
    std::size_t size() const { return m_text.size(); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    const char* c_str() const { return m_text.c_str(); }
    operator const char*() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }
    std::string_view view() const { return m_text; }

    CString& operator+=(const CString& other) { m_text += other.m_text; return *this; }
    CString& operator+=(const char* other) { m_text += other; return *this; }
    CString& operator+=(char c) { m_text += c; return *this; }
    friend CString operator+(CString a, const CString& b) { a += b; return a; }
    friend CString operator+(CString a, const char* b) { a += b; return a; }
    friend CString operator+(const char* a, const CString& b) { return CString(a) += b; }

    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, const char* b) { return a.m_text == (b ? b : ""); }
    friend std::strong_ordering operator<=>(const CString& a, const CString& b) { return a.m_text <=> b.m_text; }

    // "%d" takes any integer (written as its full value), "%s" a text,
    // "%.2f" a real number rounded as FormatTwoDecimals does, "%%" a percent sign.
    template <class... Args>
    void Format(const char* format, const Args&... args)
    {
        FormatArgument list[] = { FormatArgument(args)..., FormatArgument() };
        m_text = FormatList(format, list, sizeof...(Args));
    }

    struct FormatArgument {
        enum class Kind { None, Integer, Real, Text } kind = Kind::None;
        long long integer = 0;
        double real = 0;
        std::string_view text;
        FormatArgument() = default;
        template <class T>
            requires std::is_integral_v<T>
        FormatArgument(T value) : kind(Kind::Integer), integer(static_cast<long long>(value)) {}
        FormatArgument(double value) : kind(Kind::Real), real(value) {}
        FormatArgument(float value) : kind(Kind::Real), real(value) {}
        FormatArgument(const char* value) : kind(Kind::Text), text(value ? value : "") {}
        FormatArgument(const CString& value) : kind(Kind::Text), text(value.view()) {}
        FormatArgument(const std::string& value) : kind(Kind::Text), text(value) {}
    };

private:
    static std::string FormatList(const char* format, const FormatArgument* args, std::size_t count);
    std::string m_text;
};

// Two decimals, an exact half rounded away from zero (0.125 -> "0.13"), every
// other value rounded correctly. Negative values that round to zero keep
// their sign ("-0.00"), as the C library writes them.
std::string FormatTwoDecimals(double value);

// atoi/atof as the C library reads a leading number; atoi widened to 64 bits.
long long ParseLeadingInteger(std::string_view text);
double ParseLeadingReal(const char* text);
// The same over a text that need not end in a zero byte; it reads no further
// than the text's end, and a zero byte inside ends the number as it would there.
double ParseLeadingReal(std::string_view text);
