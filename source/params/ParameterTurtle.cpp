/*
 * Writes LV2 Turtle descriptions of every parameter from the shared parameter tables.
 * publishedParameters lists band 0's parameters, then band 1's and so on through the last band,
 * then the globals. describe formats one block from a spec, adding units, a log scale or named
 * values by kind. parameterTurtle concatenates all blocks, while replaceParameterTurtle swaps
 * matching blocks inside existing Turtle text.
 */
#include "params/ParameterTurtle.h"

#include "params/Parameters.h"

#include <cstring>
#include <sstream>
#include <vector>

namespace varneq::params
{
namespace
{
struct Described
{
    std::string id, label;
    // The spec pointer refers into the static bandParams or globalParams table, so it stays valid
    // for the list's lifetime.
    const ParamSpec* spec;
};

std::vector<Described> publishedParameters()
{
    std::vector<Described> list;
    for (int band = 0; band < kNumBands; ++band)
        for (const auto& spec : bandParams)
            list.push_back ({ "b" + std::to_string (band) + "_" + spec.id,
                              "Band " + std::to_string (band + 1) + " " + spec.name, &spec });
    for (const auto& spec : globalParams)
        list.push_back ({ spec.id, spec.name, &spec });
    return list;
}

// The unit a host shows beside the value, by the parameter's identifier (without its band prefix).
const char* unitOf (const char* id)
{
    // The lookup uses the spec's unprefixed id, so one entry such as "freq" covers that parameter
    // in every band.
    static const struct
    {
        const char* id;
        const char* unit;
    } units[] = { { "freq", "units:hz" },    { "lfoRate", "units:hz" }, { "rangeHz", "units:hz" },
                  { "gain", "units:db" },    { "outGain", "units:db" }, { "inGain", "units:db" },
                  { "time", "units:ms" },    { "rangeMs", "units:ms" }, { "mix", "units:pc" } };
    for (const auto& u : units)
        if (std::strcmp (u.id, id) == 0)
            return u.unit;
    return nullptr;
}

// Values that span decades read best on a logarithmic scale.
bool isLogarithmic (const char* id)
{
    for (const char* name : { "freq", "lfoRate", "rangeHz", "rangeMs" })
        if (std::strcmp (name, id) == 0)
            return true;
    return false;
}

std::string quoted (const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        // Quotes and backslashes are escaped, so a label a"b is written as "a\"b".
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

void describe (std::ostringstream& os, const std::string& prefix, const Described& p)
{
    const auto& s = *p.spec;
    os << prefix << ":" << p.id << "\n\ta lv2:Parameter ;\n\trdfs:label " << quoted (p.label)
       << " ;\n\trdfs:range atom:Float ;\n\tlv2:default " << s.defaultValue << " ;\n\tlv2:minimum " << s.start
       << " ;\n\tlv2:maximum " << s.end;
    switch (s.kind)
    {
        case Kind::boolean:
            os << " ;\n\tlv2:portProperty lv2:toggled , lv2:integer ;\n\tlv2:scalePoint [ rdfs:label \"Off\" ; rdf:value 0 ] , "
                  "[ rdfs:label \"On\" ; rdf:value 1 ]";
            break;
        case Kind::choice:
            os << " ;\n\tlv2:portProperty lv2:enumeration , lv2:integer ;\n\tlv2:scalePoint ";
            // Scale points carry plain index values 0..size-1, matching the choice's stored index.
            for (int i = 0; i < s.choices.size; ++i)
                os << (i > 0 ? " , " : "") << "[ rdfs:label " << quoted (s.choices.labels[i]) << " ; rdf:value " << i << " ]";
            break;
        case Kind::floating:
            // Only floating parameters get a unit or a log scale; booleans and choices carry scale
            // points instead.
            if (const char* unit = unitOf (s.id))
                os << " ;\n\tunits:unit " << unit;
            if (isLogarithmic (s.id))
                os << " ;\n\tlv2:portProperty pprop:logarithmic";
            break;
    }
    // Every block ends with " .\n\n"; replaceParameterTurtle relies on the " .\n" part to find a
    // block's end.
    os << " .\n\n";
}
} // namespace

std::string parameterTurtle (const std::string& prefix)
{
    std::ostringstream os;
    for (const auto& p : publishedParameters())
        describe (os, prefix, p);
    return os.str();
}

std::string replaceParameterTurtle (const std::string& turtle, const std::string& prefix)
{
    std::string out = turtle;
    for (const auto& p : publishedParameters())
    {
        // The head includes the text after the identifier, so "plug:b1_freq" cannot match inside
        // "plug:b10_freq".
        const std::string head = prefix + ":" + p.id + "\n\ta lv2:Parameter ;";
        const auto start = out.find (head);
        // A match counts only at the start of a line. Only the first occurrence of each head is
        // considered.
        if (start == std::string::npos || (start > 0 && out[start - 1] != '\n'))
            continue;
        const auto close = out.find (" .\n", start);
        if (close == std::string::npos)
            continue;
        std::ostringstream os;
        describe (os, prefix, p);
        auto block = os.str();
        // The block is shortened to end in " .\n", which replaces exactly the old text through its
        // " .\n". The old text's following newline remains, keeping one blank line between blocks.
        block.resize (block.size() - 1); // the original's own line break follows
        out.replace (start, close + 3 - start, block);
    }
    return out;
}
} // namespace varneq::params
