#pragma once

#include <juce_core/juce_core.h>

namespace varneq::state
{
// The deepest element nesting a state document may have. The plug-in writes three levels
// (PARAMS, GRANDMOD, ASSIGN); anything near this limit is not a state of this product.
constexpr int kMaxXmlDepth = 64;

// Checks, before the framework's XML parser sees it, that text is one plain, well-formed XML element
// (optionally preceded by an XML declaration, comments and processing instructions): properly nested
// and closed tags no deeper than maxDepth, quoted attribute values, and only the predefined and
// numeric character references. Document type declarations and custom entities are refused.
//
// The framework's parser recurses once per nesting level and expands DTD entities recursively, so a
// short hostile block could otherwise exhaust the stack. Everything this product writes passes.
bool isPlainStateXml (const juce::String& text, int maxDepth = kMaxXmlDepth);
} // namespace varneq::state
