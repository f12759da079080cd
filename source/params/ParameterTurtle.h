#pragma once

#include <string>

// The parameters as an LV2 host reads them from the bundle's description: label, range, default,
// unit, scale (logarithmic for frequencies and times that span decades) and, for switches and
// choices, their named values in the plain units the plug-in exchanges with the host (a choice's
// index, a switch's 0 or 1).
namespace varneq::params
{
// One description per parameter, in publication order, each named `prefix`:identifier and ending in
// a blank line.
std::string parameterTurtle (const std::string& prefix);

// `turtle` with every parameter's description (a block that starts "prefix:identifier" followed by
// "a lv2:Parameter" and runs to its closing " .") replaced by parameterTurtle's. Blocks of other
// subjects, and parameters it does not find, stay as they are.
std::string replaceParameterTurtle (const std::string& turtle, const std::string& prefix);
} // namespace varneq::params
