# Post-build step for the LV2 bundle: JUCE marks the audio ports of a bus that starts disabled (the
# sidechain) as optional, yet its LV2 wrapper reads every input port on each run. A host that leaves
# an optional port unconnected would make the plug-in read from a null buffer, so the bundle asks
# hosts to connect every audio port.
#   cmake -DTTL=<path to dsp.ttl> -P RequireLv2AudioPorts.cmake
file(READ "${TTL}" content)
string(REPLACE "\t\tlv2:portProperty lv2:connectionOptional ;\n" "" content "${content}")
file(WRITE "${TTL}" "${content}")
