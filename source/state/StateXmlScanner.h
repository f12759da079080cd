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
// numeric character references. Document type declarations, custom entities and processing
// instructions inside the element are refused.
//
// The framework's parser recurses once per nesting level, expands DTD entities recursively and loops
// forever on a processing instruction followed by text, so a short hostile block could otherwise
// exhaust the stack or hang the host. Everything this product writes passes.
bool isPlainStateXml (const juce::String& text, int maxDepth = kMaxXmlDepth);
} // namespace varneq::state
