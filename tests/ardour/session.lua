-- Drives Ardour (ardour7-lua, Dummy backend) for run_ardour_test.py.
--
--   ardour7-lua session.lua create DIR NAME TYPE PLUGIN SETTINGS LATENCY SECONDS TAIL_SECONDS
--   ardour7-lua session.lua reopen DIR NAME TYPE PLUGIN LATENCY SAMPLES PRESET PRESET_LATENCY LABELS
--
-- TYPE is LV2 or VST3, PLUGIN the LV2 URI or the VST3 name. SETTINGS is a file of "key<TAB>value"
-- lines: the key is an LV2 property's local name (b0_gain) or a VST3 parameter's name
-- ("Band 1 gain"), the value in the units Ardour's control takes (plain for LV2 properties,
-- normalised 0..1 for VST3 parameters). LATENCY and PRESET_LATENCY are the latencies the plug-in
-- reports with those settings; the script waits (bounded) until Ardour shows them, as the sign
-- that the settings have reached the running plug-in, before it bounces.
--
-- "create" makes the session: a track "gen" holding a noise generator, bounced to a stereo region
-- of SECONDS; a track "eq" playing that region (fades off) into the plug-in; the settings; then two
-- bounces of "eq" over the region and TAIL_SECONDS beyond it: at the plug-in's input ("dry") and
-- at its output ("wet"). It saves the session and closes it.
-- "reopen" loads the saved session, bounces "eq" again over SAMPLES (the length "create" bounced),
-- lists the plug-in's presets, loads PRESET by its name and bounces once more. LABELS is a file of
-- preset names, one a line, that the plug-in's instance is asked for by name: Ardour's preset menu
-- lists the instance's presets (a VST3's programs among them), while the plug-in's cached description
-- that Lua can iterate only holds LV2 presets and preset files.
--
-- Everything the driver needs is printed on stdout as tab-separated lines:
--   RESULT <key> <value>            single values (latencies, bounce files, preset load)
--   PARAM <phase> <key> <value> <lower> <upper>   every automatable control Ardour shows
--   PRESET <label> <uri> <user>     the presets Ardour lists for the plug-in
-- and "DONE" last. Any error aborts the script (the interpreter then exits non-zero).

io.stdout:setvbuf("no")

local mode = arg[1]
local session_dir, session_name = arg[2], arg[3]
local plugin_type = ({ LV2 = ARDOUR.PluginType.LV2, VST3 = ARDOUR.PluginType.VST3 })[arg[4]]
local plugin_id = arg[5]
assert(mode == "create" or mode == "reopen", "mode must be create or reopen")
assert(plugin_type, "plugin type must be LV2 or VST3")

local WAIT_SECONDS = 60 -- generous: the machine may be loaded; normally a few milliseconds

local function emit(...)
	print(table.concat({ ... }, "\t"))
end

local function now()
	return ARDOUR.LuaAPI.monotonic_time() / 1e6
end

-- Waits until the insert reports the given latency or the time is up; returns what it reports.
local function wait_for_latency(insert, want)
	local deadline = now() + WAIT_SECONDS
	while insert:signal_latency() ~= want and now() < deadline do
		sleep(0.01)
	end
	return insert:signal_latency()
end

-- The key a control is known by: an LV2 property by its local name (Ardour names it
-- "property-<plugin uri>:<name>"), anything else by the name Ardour shows.
local function control_key(ac)
	local name = ac:name()
	if name:sub(1, 9) == "property-" then
		return name:match(":([^:]+)$") or name
	end
	return name
end

local function controls_by_key(proc)
	local auto = proc:to_automatable()
	local map = {}
	for param in auto:all_automatable_params():iter() do
		local ac = auto:automation_control(param, false)
		if not ac:isnil() then
			map[control_key(ac)] = ac
		end
	end
	return map
end

local function dump_controls(phase, proc)
	local auto = proc:to_automatable()
	for param in auto:all_automatable_params():iter() do
		local ac = auto:automation_control(param, false)
		if not ac:isnil() then
			emit("PARAM", phase, control_key(ac), string.format("%.9g", ac:get_value()),
				string.format("%.9g", ac:lower()), string.format("%.9g", ac:upper()))
		end
	end
end

-- A track just made or loaded ramps its gain up to unity over its first few thousand processed
-- samples, in whichever thread processes it: a bounce that starts before the ramp is over carries
-- its end (the plug-in's input was seen up to 0.12 % low over the first 3200 samples). Bouncing a
-- second at the plug-in's input first processes the track until the ramp is done, however slow
-- the machine.
local function settle(track, proc)
	local region = track:bounce_range(0, 48000, ARDOUR.InterThreadInfo(), proc, false, "settle")
	assert(not region:isnil(), "settling bounce failed")
end

-- Bounces the track over [0, length) up to the plug-in (its output when include is true, its input
-- otherwise) and prints the files of the new region, one per channel.
local function bounce(track, proc, length, include, name)
	local region = track:bounce_range(0, length, ARDOUR.InterThreadInfo(), proc, include, name)
	assert(not region:isnil(), "bounce " .. name .. " failed")
	local audio = region:to_audioregion()
	local files = {}
	for c = 0, audio:n_channels() - 1 do
		files[#files + 1] = region:source(c):to_filesource():path()
	end
	emit("RESULT", name, table.concat(files, "|"))
end

local function find_insert(route)
	local proc = route:nth_plugin(0)
	assert(not proc:isnil(), "no plug-in on track " .. route:name())
	return proc, proc:to_insert()
end

if mode == "create" then
	local settings_file = arg[6]
	local want_latency = tonumber(arg[7])
	local length = math.floor(tonumber(arg[8]) * 48000)
	local tail = math.floor(tonumber(arg[9]) * 48000)

	local session = create_session(session_dir, session_name, 48000)
	assert(session, "cannot create the session")
	emit("RESULT", "rate", Session:nominal_sample_rate())

	-- The signal: Ardour's own noise generator bounced to a stereo region.
	local gen = Session:new_audio_track(2, 2, nil, 1, "gen", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true):front()
	local noise = ARDOUR.LuaAPI.new_plugin(Session, "ACE Noise", ARDOUR.PluginType.Lua, "")
	assert(not noise:isnil(), "no noise generator")
	assert(gen:add_processor_by_index(noise, 0, nil, true) == 0)
	assert(ARDOUR.LuaAPI.set_processor_param(noise, 0, -12)) -- level, dBFS
	local region = gen:to_track():bounce_range(0, length, ARDOUR.InterThreadInfo(), noise, true, "noise")
	assert(not region:isnil(), "noise bounce failed")
	local noise_files = {}
	for c = 0, region:to_audioregion():n_channels() - 1 do
		noise_files[#noise_files + 1] = region:source(c):to_filesource():path()
	end
	emit("RESULT", "noise", table.concat(noise_files, "|"))
	region:to_audioregion():set_fade_in_active(false)
	region:to_audioregion():set_fade_out_active(false)

	local eq = Session:new_audio_track(2, 2, nil, 1, "eq", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true):front()
	eq:to_track():playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)

	local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin_id, plugin_type, "")
	assert(not proc:isnil(), "cannot load the plug-in " .. plugin_id)
	assert(eq:add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert the plug-in")
	local insert = proc:to_insert()
	emit("RESULT", "plugin_path", insert:plugin(0):get_info().path)
	emit("RESULT", "latency_default", insert:signal_latency())

	local controls = controls_by_key(proc)
	for line in io.lines(settings_file) do
		local key, value = line:match("^(.-)\t(.*)$")
		local ac = controls[key]
		assert(ac, "the plug-in shows no control " .. key)
		ac:set_value(tonumber(value), PBD.GroupControlDisposition.NoGroup)
	end
	emit("RESULT", "latency", wait_for_latency(insert, want_latency))
	dump_controls("set", proc)

	settle(eq:to_track(), proc)
	bounce(eq:to_track(), proc, length + tail, false, "dry")
	bounce(eq:to_track(), proc, length + tail, true, "wet")

	assert(Session:save_state("", false, false, false, false, false) == 0, "cannot save the session")
	close_session()
	emit("DONE")
else
	local want_latency = tonumber(arg[6])
	local total = tonumber(arg[7])
	local preset_name = arg[8]
	local want_preset_latency = tonumber(arg[9])
	local labels_file = arg[10]

	local session = load_session(session_dir, session_name)
	assert(session, "cannot load the session")
	local eq = Session:route_by_name("eq")
	assert(not eq:isnil(), "no track eq in the reopened session")
	local proc, insert = find_insert(eq)
	local plugin = insert:plugin(0)
	emit("RESULT", "reopen_plugin", plugin:name())
	emit("RESULT", "reopen_latency", wait_for_latency(insert, want_latency))
	dump_controls("reopen", proc)

	settle(eq:to_track(), proc)
	bounce(eq:to_track(), proc, total, false, "dry_reopen")
	bounce(eq:to_track(), proc, total, true, "wet_reopen")

	local listed = {}
	for preset in plugin:get_info():get_presets(false):iter() do
		listed[preset.uri] = true
		emit("PRESET", preset.label, preset.uri, tostring(preset.user))
	end
	if labels_file then
		for label in io.lines(labels_file) do
			local record = plugin:preset_by_label(label)
			if record and record.valid and not listed[record.uri] then
				listed[record.uri] = true
				emit("PRESET", record.label, record.uri, tostring(record.user))
			end
		end
	end

	-- By the name Ardour lists it under; a host may show a factory preset under its folder.
	local chosen = plugin:preset_by_label(preset_name)
	if not (chosen and chosen.valid) then
		for preset in plugin:get_info():get_presets(false):iter() do
			if preset.label:sub(-(#preset_name + 1)) == "/" .. preset_name then
				chosen = plugin:preset_by_uri(preset.uri)
			end
		end
	end
	if chosen and chosen.valid then
		emit("RESULT", "preset_label", chosen.label)
		emit("RESULT", "preset_loaded", tostring(plugin:load_preset(chosen)))
		emit("RESULT", "preset_latency", wait_for_latency(insert, want_preset_latency))
		-- A load takes effect at the plug-in's next control tick and fades in, as in playback; the
		-- engine keeps running meanwhile, so a second of it has the preset fully in before the bounce.
		sleep(1.0)
		dump_controls("preset", proc)
		bounce(eq:to_track(), proc, total, true, "wet_preset")
	else
		emit("RESULT", "preset_loaded", "not-listed")
	end

	close_session()
	emit("DONE")
end
