#pragma once

#include "dsp/BandView.h"
#include "params/Parameters.h"

#include <juce_core/juce_core.h>

#include <array>

// Which bands are selected: a value, copied freely. The anchor is the band the panels follow: the one
// last clicked or added.
struct Selection
{
    std::array<bool, varneq::params::kNumBands> selected {};
    int anchor = -1;

    int count() const noexcept
    {
        int n = 0;
        for (bool s : selected)
            n += s ? 1 : 0;
        return n;
    }
    bool isSelected (int slot) const noexcept { return slot >= 0 && slot < (int) selected.size() && selected[(size_t) slot]; }
    void clear() noexcept { *this = {}; }
    // Only `slot` selected, and the anchor.
    void selectOnly (int slot) noexcept
    {
        clear();
        if (slot < 0 || slot >= (int) selected.size())
            return;
        selected[(size_t) slot] = true;
        anchor = slot;
    }
    bool operator== (const Selection& other) const noexcept { return selected == other.selected && anchor == other.anchor; }
    bool operator!= (const Selection& other) const noexcept { return ! (*this == other); }
};

// The editor's one selection: the curve display, the content, the band panel and the bottom bar all
// read this object, and whoever changes it (a click, a marquee, Delete, a fit, the panels closing)
// changes it here; the listeners hear of every change at once. Message thread only.
class SelectionModel
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void selectionChanged (const Selection&) = 0;
    };

    const Selection& get() const noexcept { return selection; }
    int anchor() const noexcept { return selection.anchor; }
    int count() const noexcept { return selection.count(); }
    bool isSelected (int slot) const noexcept { return selection.isSelected (slot); }

    // Replaces the selection; the listeners hear of it when it differs.
    void set (const Selection& s)
    {
        if (s == selection)
            return;
        selection = s;
        listeners.call ([this] (Listener& l) { l.selectionChanged (selection); });
    }
    void clear() { set ({}); }
    void selectOnly (int slot)
    {
        Selection s;
        s.selectOnly (slot);
        set (s);
    }

    // Bands taken out of use elsewhere (undo, a preset, automation of "used") leave the selection;
    // when the anchor is among them the whole selection goes, as its panels close.
    void keepUsed (const std::array<varneq::BandView, varneq::params::kNumBands>& bands)
    {
        Selection s = selection;
        if (s.anchor >= 0 && ! bands[(size_t) s.anchor].used)
            s.clear();
        for (size_t b = 0; b < s.selected.size(); ++b)
            s.selected[b] = s.selected[b] && bands[b].used;
        set (s);
    }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    Selection selection;
    juce::ListenerList<Listener> listeners;
};
