#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// The plug-in state as the host stores it: the state tree in the framework's XML-in-binary block,
// and the helpers that make loading one safe whatever the block holds.
namespace varneq::state
{
// The block: magic "VC2!" (little-endian 0x21324356), a little-endian length n = block size - 9, the
// XML text of the state tree on one line, and a zero byte.
constexpr juce::uint32 kBlockMagic = 0x21324356;
constexpr int kBlockHeaderSize = 8;

void writeStateBlock (const juce::XmlElement& xml, juce::MemoryBlock& destData);

// The document element of a state block, or nullptr when the block is 8 bytes or fewer, has another
// magic number, a length that is not positive, or text that does not parse. A length larger than
// the block is cut to the bytes present.
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes);

// The document element of a state tree in XML text form (a state block's text or a preset file),
// or nullptr when the text is not plain, well-formed XML (see isPlainStateXml) or does not parse.
std::unique_ptr<juce::XmlElement> parseStateText (const juce::String& text);

// Serial band order: the slot numbers of "serialOrder" (comma separated, each read like C's atoi)
// that are 0..19 and not yet taken, in string order, then every remaining slot in ascending order.
constexpr int kNumSerialSlots = 20;
std::array<int, kNumSerialSlots> resolveSerialOrder (const juce::String& serialOrder);

// Makes a tree that is about to replace the parameter state hold a usable value for every
// parameter: a stored value that is not a finite number, and a parameter the tree does not hold at
// all, take the parameter's current value; stored values are held to the parameter's range.
// So a block that lacks a parameter leaves it as it is, also in the next save.
void settleParameterValues (juce::ValueTree& newState, juce::AudioProcessorValueTreeState& parameters);

// The sound a preset's state tree holds, as an A/B sound (state/SoundSlots) that can be applied to
// the state through the undo manager: every parameter at the tree's value held to its range, or at
// its default where the tree holds no usable value; the modulation written out in full, so what the
// tree lacks is at its initial state; the band order, the preset name and the macro names.
juce::ValueTree presetSound (const juce::ValueTree& preset, juce::AudioProcessorValueTreeState& parameters);

// Makes the root properties of `root` those of `preset`, each one set, changed or removed through
// `undoManager` only where it differs; the A/B slot key is left alone.
void applyRootProperties (juce::ValueTree root, const juce::ValueTree& preset, juce::UndoManager* undoManager);
} // namespace varneq::state
