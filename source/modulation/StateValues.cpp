/*
 * Turns untrusted state values into finite doubles or saturated ints. parseNumber copies the
 * leading number into a short canonical "digitsEexponent" form before JUCE converts it.
 * parseInteger reads an optional sign and digits with a capped accumulator. readNumber and readInt
 * dispatch on the var's type and fall back on anything unusable.
 */
#include "StateValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace varneq::statevalues
{
namespace
{
// Callers pass only finite values, checked by readInt, or values already bounded by parseInteger.
int saturate (double v) noexcept
{
    if (v >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) v;
}

// Optional sign, then digits: the form C's atoi accepts, saturated instead of overflowing.
bool parseInteger (juce::String::CharPointerType p, int& result) noexcept
{
    p = p.findEndOfWhitespace();
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    // A lone sign or a non-digit yields false, so the caller's fallback applies. Trailing text is
    // ignored: "12abc" reads 12.
    if (! juce::CharacterFunctions::isDigit (*p))
        return false;

    long long v = 0;
    for (; juce::CharacterFunctions::isDigit (*p); ++p)
        v = std::min (v * 10 + (long long) (*p - '0'), (long long) std::numeric_limits<int>::max() + 1);
    result = saturate ((double) (negative ? -v : v));
    return true;
}
} // namespace

bool parseNumber (juce::String::CharPointerType text, double& result) noexcept
{
    // The number is rewritten into a short canonical form (at most 40 significant digits and a
    // bounded exponent) before the framework converts it: its converter accumulates exponent digits
    // in an int and would overflow on a hostile "1e99999999999".
    constexpr int maxDigits = 40;
    constexpr long long exponentLimit = 100000;
    // The buffer holds at most a sign, 40 digits and "e-100000", about 50 chars, so 64 leaves room
    // for the terminator.
    char buffer[64] = {};
    int length = 0;

    auto p = text.findEndOfWhitespace();
    if (*p == '-' || *p == '+')
    {
        if (*p == '-')
            buffer[length++] = '-';
        ++p;
    }

    int significant = 0;
    long long exponent = 0;
    bool anyDigit = false;
    for (; juce::CharacterFunctions::isDigit (*p); ++p)
    {
        anyDigit = true;
        if (significant == 0 && *p == '0')
            continue;
        if (significant < maxDigits)
        {
            buffer[length++] = (char) *p;
            ++significant;
        }
        else
            exponent = std::min (exponent + 1, exponentLimit);
    }
    if (*p == '.')
    {
        ++p;
        for (; juce::CharacterFunctions::isDigit (*p); ++p)
        {
            anyDigit = true;
            // Fraction zeros before the first significant digit only lower the exponent. For
            // example, "0.005" becomes "5e-3". Fraction digits past the 40th are dropped with no
            // exponent change.
            if (significant == 0 && *p == '0')
            {
                exponent = std::max (exponent - 1, -exponentLimit);
                continue;
            }
            if (significant < maxDigits)
            {
                buffer[length++] = (char) *p;
                ++significant;
                exponent = std::max (exponent - 1, -exponentLimit);
            }
        }
    }
    // A number needs a digit; this also rules out the "nan" and "inf" spellings.
    if (! anyDigit)
        return false;

    // An 'e' without digits after it is not consumed, so "3e" reads as 3.
    if (*p == 'e' || *p == 'E')
    {
        auto q = p;
        ++q;
        bool negativeExponent = false;
        if (*q == '-' || *q == '+')
        {
            negativeExponent = *q == '-';
            ++q;
        }
        if (juce::CharacterFunctions::isDigit (*q))
        {
            long long stated = 0;
            for (; juce::CharacterFunctions::isDigit (*q); ++q)
                stated = std::min (stated * 10 + (long long) (*q - '0'), exponentLimit);
            // The stated exponent is capped at 100000 while it is read. The sum is clamped here
            // and again when it is written, so the text the converter sees has at most six
            // exponent digits.
            exponent = juce::jlimit (-2 * exponentLimit, 2 * exponentLimit, exponent + (negativeExponent ? -stated : stated));
        }
    }

    // An all-zero mantissa returns +0.0 without conversion, so "-0" also gives +0.0.
    if (significant == 0)
    {
        result = 0.0;
        return true;
    }

    // "12.5" arrives here as buffer "125" with exponent -1 and is converted as "125e-1".
    std::snprintf (buffer + length, sizeof (buffer) - (size_t) length, "e%lld",
                   juce::jlimit (-exponentLimit, exponentLimit, exponent));

    auto canonical = juce::CharPointer_ASCII (buffer);
    const double v = juce::CharacterFunctions::readDoubleValue (canonical);
    // An exponent large enough to overflow to infinity is rejected rather than stored.
    if (! std::isfinite (v))
        return false;
    result = v;
    return true;
}

double readNumber (const juce::var& value, double fallback)
{
    if (value.isVoid() || value.isUndefined())
        return fallback;
    if (value.isString())
    {
        double v = 0.0;
        return parseNumber (value.toString().getCharPointer(), v) ? v : fallback;
    }
    // A bool reads as 0 or 1. Objects, arrays and other var kinds reach the final fallback.
    if (value.isInt() || value.isInt64() || value.isBool() || value.isDouble())
    {
        const double v = (double) value;
        return std::isfinite (v) ? v : fallback;
    }
    return fallback;
}

int readInt (const juce::var& value, int fallback)
{
    if (value.isVoid() || value.isUndefined())
        return fallback;
    if (value.isString())
    {
        int v = 0;
        // A string is read by parseInteger, which stops at '.' or 'e': "3.9" gives 3 and "1e3"
        // gives 1.
        return parseInteger (value.toString().getCharPointer(), v) ? v : fallback;
    }
    if (value.isInt() || value.isBool())
        return (int) value;
    if (value.isInt64() || value.isDouble())
    {
        const double v = (double) value;
        // Doubles truncate toward zero, so 3.9 gives 3, and 1e12 saturates to INT_MAX.
        return std::isfinite (v) ? saturate (v) : fallback;
    }
    return fallback;
}
} // namespace varneq::statevalues
