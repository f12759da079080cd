/*
 * Walks XML text once, character by character, without rewinding, and fails at the first thing
 * outside the plain form. document skips the leading declarations and comments and hands the root
 * to element. element loops over text, references, comments, CDATA and tags. startTag pushes each
 * open element's name onto openNames and endTag pops it, so nesting depth is a vector size checked
 * against maxDepth, not call-stack depth.
 */
#include "StateXmlScanner.h"

#include <cstring>
#include <vector>

namespace varneq::state
{
namespace
{
using Ptr = juce::String::CharPointerType;

// Only ASCII letters, digits, underscore, hyphen, colon and dot count; a name starting with
// anything else has length zero and is refused by startTag.
bool isNameChar (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

bool isBlank (juce::juce_wchar c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Excludes zero, the surrogate range D800 to DFFF and anything above 10FFFF.
bool isUsableCodePoint (int64_t c) noexcept
{
    return c > 0 && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff);
}

class Scanner
{
public:
    Scanner (Ptr start, int maxDepthToAllow) : p (start), maxDepth (maxDepthToAllow) {}

    bool document()
    {
        // Any other start, such as a document type declaration, ends this loop: "<!DOCTYPE" then
        // reaches startTag, where '!' gives a zero-length name and the text is refused.
        for (;;)
        {
            skipBlanks();
            if (startsWith ("<?"))
            {
                if (! skipPast ("?>"))
                    return false;
            }
            else if (startsWith ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else
                break;
        }
        // What follows the root element is never read by the parser, so it is not checked.
        return *p == '<' && element();
    }

private:
    Ptr p;
    int maxDepth;
    std::vector<std::pair<Ptr, int>> openNames; // start and length of each open tag's name

    bool startsWith (const char* s) const noexcept
    {
        // The comparison stops at the first mismatch, and the text's terminating zero never
        // matches a character of s, so this never reads past the end of the text.
        auto q = p;
        for (; *s != 0; ++s, ++q)
            if (*q != (juce::juce_wchar) (unsigned char) *s)
                return false;
        return true;
    }

    void advance (int n) noexcept
    {
        // Stops at the terminating zero, so a short tail cannot move p past the end.
        while (n-- > 0 && *p != 0)
            ++p;
    }

    bool skipPast (const char* terminator) noexcept
    {
        // Reaching the end without the terminator, as with an unclosed comment, refuses the text.
        while (*p != 0)
        {
            if (startsWith (terminator))
            {
                advance ((int) std::strlen (terminator));
                return true;
            }
            ++p;
        }
        return false;
    }

    void skipBlanks() noexcept
    {
        while (isBlank (*p))
            ++p;
    }

    int name() noexcept
    {
        int length = 0;
        while (isNameChar (*p))
        {
            ++p;
            ++length;
        }
        return length;
    }

    // At '&': one of the predefined entities or a numeric character reference.
    bool reference() noexcept
    {
        ++p;
        for (auto* predefined : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            if (startsWith (predefined))
            {
                advance ((int) std::strlen (predefined));
                return true;
            }

        if (*p != '#')
            return false;
        ++p;
        const bool hex = *p == 'x' || *p == 'X';
        if (hex)
            ++p;

        // At most six hex or seven decimal digits are read, so code stays well within int64 before
        // the range check; the end of text gives digit -1 and fails. Example: "&#x1F600;" gives
        // 0x1F600 and passes, while "&#;" has no digits and "&#0;" is not usable, so both fail.
        int64_t code = 0;
        int digits = 0;
        for (; *p != ';'; ++p)
        {
            const int digit = hex ? juce::CharacterFunctions::getHexDigitValue (*p)
                                  : (juce::CharacterFunctions::isDigit (*p) ? (int) (*p - '0') : -1);
            if (digit < 0 || ++digits > (hex ? 6 : 7))
                return false;
            code = code * (hex ? 16 : 10) + digit;
        }
        ++p;
        return digits > 0 && isUsableCodePoint (code);
    }

    bool quotedValue() noexcept
    {
        const auto quote = *p;
        ++p;
        for (;;)
        {
            const auto c = *p;
            // '<' is refused inside attribute values, and so is reaching the end of text before
            // the closing quote.
            if (c == 0 || c == '<')
                return false;
            if (c == quote)
            {
                ++p;
                return true;
            }
            if (c == '&')
            {
                if (! reference())
                    return false;
            }
            else
                ++p;
        }
    }

    // At '<' of a start tag; returns after its '>' (open) or '/>' (empty element).
    bool startTag (bool& isEmpty)
    {
        ++p;
        const auto nameStart = p;
        const int nameLength = name();
        if (nameLength == 0)
            return false;

        for (;;)
        {
            // An attribute must follow whitespace: in <a x="1"y="2"> the second name has no blank
            // before it, and the tag is refused.
            const bool hadBlank = isBlank (*p);
            skipBlanks();
            if (startsWith ("/>"))
            {
                advance (2);
                isEmpty = true;
                return true;
            }
            if (*p == '>')
            {
                ++p;
                isEmpty = false;
                // Only elements left open count toward depth, because empty elements never push.
                // With maxDepth 64, the 65th nested open tag fails here.
                if ((int) openNames.size() >= maxDepth)
                    return false;
                openNames.emplace_back (nameStart, nameLength);
                return true;
            }
            if (! hadBlank || name() == 0)
                return false;
            skipBlanks();
            if (*p != '=')
                return false;
            ++p;
            skipBlanks();
            if (*p != '"' && *p != '\'')
                return false;
            if (! quotedValue())
                return false;
        }
    }

    // At "</"; the name must close the innermost open element.
    bool endTag()
    {
        advance (2);
        const auto nameStart = p;
        const int nameLength = name();
        // element calls this only while openNames is non-empty, so back() has an element to close.
        const auto [openStart, openLength] = openNames.back();
        // The lengths are compared first, so a prefix such as </ab> against <abc> cannot pass
        // compareUpTo.
        if (nameLength != openLength || juce::CharacterFunctions::compareUpTo (nameStart, openStart, nameLength) != 0)
            return false;
        openNames.pop_back();
        skipBlanks();
        if (*p != '>')
            return false;
        ++p;
        return true;
    }

    // The root element and everything inside it, iteratively, so hostile nesting cannot recurse here.
    bool element()
    {
        bool isEmpty = false;
        if (! startTag (isEmpty))
            return false;
        if (isEmpty)
            return true;

        while (! openNames.empty())
        {
            const auto c = *p;
            if (c == 0)
                return false;
            if (c == '&')
            {
                if (! reference())
                    return false;
                continue;
            }
            // Text characters other than '&' and '<' are passed over unchecked, including '>' and
            // non-ASCII characters.
            if (c != '<')
            {
                ++p;
                continue;
            }

            if (startsWith ("</"))
            {
                if (! endTag())
                    return false;
            }
            else if (startsWith ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                // A processing instruction inside an element, followed by text, sends the
                // framework's parser into an endless loop; this product never writes one there.
                return false;
            }
            else if (! startTag (isEmpty))
                return false;
        }
        return true;
    }
};
} // namespace

// The character pointer runs to the string's terminating zero, which every loop above treats as
// the end of text.
bool isPlainStateXml (const juce::String& text, int maxDepth)
{
    Scanner scanner (text.getCharPointer(), maxDepth);
    return scanner.document();
}
} // namespace varneq::state
