/*
 * Converts the processor's state between binary blocks, XML text and value trees, and prepares an
 * incoming tree for loading. parseStateBlock checks a block's header and UTF-8 before handing its
 * text to parseStateText, which parses only text the state scanner accepts. settleParameterValues
 * gives a host tree a usable value for every parameter, keeping the live value where none is
 * readable. presetSound rebuilds a preset, with defaults for whatever it lacks, and
 * applyRootProperties copies the preset's root properties onto the live root, leaving the A/B slot
 * key alone.
 */
#include "PluginState.h"

#include "SoundSlots.h"
#include "StateXmlScanner.h"
#include "modulation/GrandModState.h"
#include "modulation/StateValues.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace varneq::state
{
namespace
{
// Byte 0 is the least significant: the bytes 0x10, 0x00, 0x00, 0x00 read as 16.
juce::uint32 readLittleEndian32 (const unsigned char* bytes) noexcept
{
    return (juce::uint32) bytes[0] | ((juce::uint32) bytes[1] << 8) | ((juce::uint32) bytes[2] << 16)
           | ((juce::uint32) bytes[3] << 24);
}

const juce::Identifier idKey ("id");
const juce::Identifier valueKey ("value");
const juce::Identifier paramType ("PARAM");
} // namespace

void writeStateBlock (const juce::XmlElement& xml, juce::MemoryBlock& destData)
{
    juce::AudioProcessor::copyXmlToBinary (xml, destData);
}

std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes)
{
    // At least one byte must follow the header. The magic number is read from the first four bytes
    // and the stored text length from the next four.
    if (data == nullptr || sizeInBytes <= kBlockHeaderSize)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    if (readLittleEndian32 (bytes) != kBlockMagic)
        return {};

    const auto storedLength = (int) readLittleEndian32 (bytes + 4);
    // A length that reads as zero or negative is refused.
    if (storedLength <= 0)
        return {};

    // The text ends at its first zero byte, as it would for any reader of the block.
    const auto* text = reinterpret_cast<const char*> (bytes + kBlockHeaderSize);
    // Bounded by both the stored length and the bytes actually present: a stored length of 100
    // with 12 bytes after the header reads at most 12.
    const int length = (int) ::strnlen (text, (size_t) std::min (storedLength, sizeInBytes - kBlockHeaderSize));

    // Only valid UTF-8 is text: the framework's string and XML code step over a multi-byte sequence
    // by its lead byte alone, so a truncated sequence would make them read past the end.
    if (! juce::CharPointer_UTF8::isValidString (text, length))
        return {};
    return parseStateText (juce::String::fromUTF8 (text, length));
}

std::unique_ptr<juce::XmlElement> parseStateText (const juce::String& text)
{
    // A string read from a file keeps whatever bytes the file held; see parseStateBlock.
    const auto* raw = text.toRawUTF8();
    // strlen stops at the first zero character, as the block reader does. Text that fails the
    // UTF-8 check or the scanner's check gives nullptr.
    if (! juce::CharPointer_UTF8::isValidString (raw, (int) std::strlen (raw)) || ! isPlainStateXml (text))
        return {};
    return juce::parseXML (text);
}

std::array<int, kNumSerialSlots> resolveSerialOrder (const juce::String& serialOrder)
{
    // Valid slot indices keep the order they were given in, the first time each is seen, and the
    // unnamed slots follow in ascending order. For example, "2, 0, 2" takes 2 and then 0, drops
    // the repeated 2, and fills in 1, 3 and the rest.
    std::array<int, kNumSerialSlots> order {};
    std::array<bool, kNumSerialSlots> taken {};
    int count = 0;

    // Each token is read like atoi: leading blanks, an optional sign, then digits; no digits gives 0.
    auto p = serialOrder.getCharPointer();
    // Parsing stops once every slot is placed, so later tokens are never read.
    while (! p.isEmpty() && count < kNumSerialSlots)
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
            ++p;
        bool negative = false;
        if (*p == '-' || *p == '+')
        {
            negative = *p == '-';
            ++p;
        }
        int value = 0;
        for (; juce::CharacterFunctions::isDigit (*p); ++p)
            value = std::min (value * 10 + (int) (*p - '0'), 1000); // saturate: anything past 19 is out
        if (negative)
            value = -value;

        if (value >= 0 && value < kNumSerialSlots && ! taken[(size_t) value])
        {
            taken[(size_t) value] = true;
            order[(size_t) count++] = value;
        }

        // Anything after the number, up to the next comma, is ignored: "3abc" reads as 3.
        while (! p.isEmpty() && *p != ',')
            ++p;
        if (*p == ',')
            ++p;
    }

    for (int slot = 0; slot < kNumSerialSlots; ++slot)
        if (! taken[(size_t) slot])
            order[(size_t) count++] = slot;
    return order;
}

void settleParameterValues (juce::ValueTree& newState, juce::AudioProcessorValueTreeState& parameters)
{
    // The value-tree state reads the value of every child whose "id" names a parameter, whatever the
    // child's type; so every such child is settled.
    std::unordered_map<juce::String, bool> held;
    for (auto child : newState)
    {
        if (! child.hasProperty (idKey))
            continue;
        const auto id = child[idKey].toString();
        auto* parameter = parameters.getParameter (id);
        if (parameter == nullptr)
            continue;

        const float current = parameters.getRawParameterValue (id)->load();
        const auto& range = parameter->getNormalisableRange();
        const double stored = statevalues::readNumber (child[valueKey], std::numeric_limits<double>::quiet_NaN());
        // The stored value is read as a number and clamped to the parameter's range: with a range
        // of 0 to 100, 250 becomes 100. An unreadable or non-finite value keeps the parameter's
        // live value.
        const double usable = std::isfinite (stored) ? juce::jlimit ((double) range.start, (double) range.end, stored)
                                                     : (double) current;
        child.setProperty (valueKey, usable, nullptr);
        // Duplicate children for one id are each settled; the map only records that the id was
        // seen.
        held[id] = true;
    }

    // Parameters the tree does not mention get a PARAM child holding their live value, so loading
    // the tree leaves them where they are.
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (held.find (ranged->paramID) == held.end())
            {
                juce::ValueTree child (paramType);
                child.setProperty (idKey, ranged->paramID, nullptr);
                child.setProperty (valueKey, parameters.getRawParameterValue (ranged->paramID)->load(), nullptr);
                newState.appendChild (child, nullptr);
            }
}

juce::ValueTree presetSound (const juce::ValueTree& preset, juce::AudioProcessorValueTreeState& parameters)
{
    // As the value-tree state reads a tree: the value of every child whose "id" names a parameter.
    std::unordered_map<juce::String, juce::var> stored;
    // A later child with the same id overwrites an earlier one.
    for (const auto& child : preset)
        if (child.hasProperty (idKey))
            stored[child[idKey].toString()] = child[valueKey];

    // Only the root properties are copied. The children are rebuilt as one PARAM per parameter, in
    // the processor's parameter order, plus the completed modulation tree, so any other child of
    // the preset is dropped.
    juce::ValueTree settled (preset.getType());
    settled.copyPropertiesFrom (preset, nullptr);
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto& range = ranged->getNormalisableRange();
            const auto found = stored.find (ranged->paramID);
            const double value = found != stored.end() ? statevalues::readNumber (found->second, std::numeric_limits<double>::quiet_NaN())
                                                       : std::numeric_limits<double>::quiet_NaN();
            juce::ValueTree child (paramType);
            child.setProperty (idKey, ranged->paramID, nullptr);
            // A missing or unreadable value falls back to the parameter's default, converted from
            // its normalised form. This differs from settleParameterValues, which keeps the live
            // value.
            child.setProperty (valueKey, std::isfinite (value) ? juce::jlimit ((double) range.start, (double) range.end, value)
                                                               : (double) ranged->convertFrom0to1 (ranged->getDefaultValue()),
                               nullptr);
            settled.appendChild (child, nullptr);
        }
    settled.appendChild (grandmod::completeTree (preset.getChildWithName (grandmod::grandModType)), nullptr);
    return soundslots::captureSound (settled);
}

void applyRootProperties (juce::ValueTree root, const juce::ValueTree& preset, juce::UndoManager* undoManager)
{
    // Walks backwards because removing a property shifts the later indices down.
    for (int i = root.getNumProperties(); --i >= 0;)
    {
        const auto key = root.getPropertyName (i);
        if (key != soundslots::slotKey && ! preset.hasProperty (key))
            root.removeProperty (key, undoManager);
    }
    for (int i = 0; i < preset.getNumProperties(); ++i)
    {
        const auto key = preset.getPropertyName (i);
        // Only properties that are missing from the root or differ from the preset are set. The
        // slot key is skipped in both loops.
        if (key != soundslots::slotKey && (! root.hasProperty (key) || root[key] != preset[key]))
            root.setProperty (key, preset[key], undoManager);
    }
}
} // namespace varneq::state
