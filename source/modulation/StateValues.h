#pragma once

#include <juce_core/juce_core.h>

// Readers for values that come out of a state tree. State trees come from hosts and files nobody
// here controls, and after an XML round trip every property is text; these readers turn anything
// that is missing, not a number or not finite into the caller's fallback, so no NaN, infinity or
// overflowed integer gets past them.
namespace varneq::statevalues
{
// The number at the start of `text` (after blanks), as C's strtod would take it but independent of
// the locale; false when the text does not start with a number or the number is not finite.
bool parseNumber (juce::String::CharPointerType text, double& result) noexcept;

// A finite number, or `fallback` when the property is missing or unusable.
double readNumber (const juce::var& value, double fallback);

// An integer (saturated to the int range; a fractional number is truncated), or `fallback`.
int readInt (const juce::var& value, int fallback);
} // namespace varneq::statevalues
