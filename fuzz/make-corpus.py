#!/usr/bin/env python3
"""Writes the seed corpus of the state fuzzer into fuzz/corpus: valid state blocks and broken ones.

The fuzzer loads every input both as a block and as the text of a well-formed block, so plain XML
seeds are useful as well. Run it again only to add seeds; the committed files are the corpus.
"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
full_state = os.path.join(here, "..", "tests", "data", "varneq-0.1.0-state.bin")
MAGIC = 0x21324356


def block(text, magic=MAGIC, length=None):
    body = text.encode("utf-8") if isinstance(text, str) else text
    n = len(body) if length is None else length
    return struct.pack("<II", magic, n & 0xFFFFFFFF) + body + b"\0"


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def sine_table():
    import math
    return ",".join("%.4f" % (0.5 + 0.5 * math.sin(2 * math.pi * i / 64)) for i in range(64))


small = ('<?xml version="1.0" encoding="UTF-8"?> <PARAMS serialOrder="3,3,1" skinIdx="1">'
         '<PARAM id="b0_gain" value="-6.5"/><PARAM id="b0_used" value="1.0"/><PARAM id="mix" value="50.0"/>'
         '<PARAM id="b3_foldMode" value="3.0"/>'
         '<GRANDMOD envAtk0="0.01" envRel0="0.2" envMode0="1" envSC0="0" wave0="5" rate0="0.25" sync0="0" smod0="0" '
         'pts0="0.0000,0.5000,0.000;1.0000,0.5000,0.000" table0="' + sine_table() + '">'
         '<ASSIGN lfo="0" param="b0_freq" depth="0.5"/>'
         '<ASSIGN lfo="10" param="outGain" depth="-0.3" auxSrc="6" auxAmt="0.6"/>'
         '</GRANDMOD></PARAMS>')

os.makedirs(out, exist_ok=True)
with open(full_state, "rb") as f:
    full = f.read()

write("full-state.bin", full)
write("small-state.bin", block(small))
write("small-state.xml", small)
write("truncated.bin", full[:3000])
write("header-only.bin", full[:8])
write("wrong-magic.bin", block(small, magic=MAGIC + 1))
write("length-beyond-block.bin", block(small, length=0x7FFFFFFF))
write("negative-length.bin", block(small, length=0x80000000))
write("malformed.xml", '<PARAMS><PARAM id="b0_gain" value="3"><GRANDMOD><ASSIGN lfo="1"</PARAMS>')
write("wrong-types.xml",
      '<PARAMS><PARAM id="b0_gain" value="inf"/><PARAM id="b1_q" value="abc"/><PARAM id="mix" value="1e99999999"/>'
      '<PARAM id="b2_freq"/><GRANDMOD rate0="nan" envAtk0="-1" envRel1="x" sync1="999999999999" wave2="-5" '
      'envSC2="yes" base64:rate3="AAAA">'
      '<ASSIGN lfo="1.5e3" param="mix" depth="abc"/><ASSIGN lfo="" auxSrc="" auxAmt="-inf"/>'
      '<ASSIGN lfo="-2147483648" param="b0_gain" depth="1e38" auxSrc="2147483647" auxAmt="1e38"/>'
      '</GRANDMOD></PARAMS>')
write("table-tokens.xml",
      '<PARAMS><GRANDMOD wave0="5" table0="x,,0.5,nan,-1,2,1e-400,0.25abc,'
      + ",".join(["0.75"] * 70) + '" table1="" table2="," table3="0.1"/></PARAMS>')
write("huge-table.bin", block('<PARAMS><GRANDMOD table4="' + ",".join(["0.3333"] * 5000) + '"/></PARAMS>'))
write("unknown-sources.xml",
      '<PARAMS><GRANDMOD><ASSIGN lfo="42" param="b0_gain" depth="1"/><ASSIGN lfo="-7" param="mix" depth="1"/>'
      '<ASSIGN lfo="0" param="macro7" depth="1" auxSrc="99" auxAmt="1"/><ASSIGN lfo="3" param="nothing" depth="1"/>'
      '<ASSIGN lfo="1" param="grate1" depth="1" auxSrc="1" auxAmt="1"/>'
      '<ASSIGN lfo="0" param="macro1" depth="1" auxSrc="5" auxAmt="1"/><OTHER lfo="1"/></GRANDMOD></PARAMS>')
write("doctype.xml", '<!DOCTYPE a [<!ENTITY a "&a;&a;">]><PARAMS><PARAM id="b0_gain" value="&a;"/></PARAMS>')
write("entities.xml", '<PARAMS presetName="&lt;&amp;&gt;&quot;&apos;&#10;&#x1F600;"><!-- c --><![CDATA[x]]></PARAMS>')
write("deep.xml", "<a>" * 80 + "</a>" * 80)
write("serial-order.xml", '<PARAMS serialOrder=" 19,-1,+5,007,25,x,99999999999999999999,3,3"/>')
write("foreign-root.xml", '<SOMETHING><PARAM id="b0_gain" value="12"/><GRANDMOD/><GRANDMOD rate0="3"/></SOMETHING>')
