// The curve display with modulation, and double-clicks near the curve: a modulated band's handle is
// drawn where the band sounds with its resting place marked, either mark grabs the band without a
// jump, and a double-click near the curve makes a band at the curve's height there.
#include "editor/EditorHarness.h"
#include "editor/display/EqDisplay.h"
#include "editor/look/VarnColours.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;
namespace em = varneq::eqmap;

namespace
{
constexpr int Lfo1 = 0;

struct ModulatedDisplay : ::testing::Test
{
    EditorHarness h;
    EqDisplay& d = h.content().getDisplay();

    static std::string id (int slot, const char* name) { return VarnEQProcessor::bandParamID (slot, name).toStdString(); }
    float value (int slot, const char* name) { return h.param (id (slot, name).c_str()); }
    void set (int slot, const char* name, float v) { h.setParam (id (slot, name).c_str(), v); }
    void band (int slot, float freq, float gain, float q = 1.0f)
    {
        set (slot, "used", 1.0f);
        set (slot, "freq", freq);
        set (slot, "gain", gain);
        set (slot, "q", q);
    }
    // LFO 1 alone modulates `param` by `depth`, standing at `lfoValue` (-1..1; at 1 it moves its
    // target by the whole depth).
    void modulate (const char* param, float depth, float lfoValue)
    {
        varneq::GrandAssign a;
        a.source = Lfo1;
        a.param = param;
        a.depth = depth;
        a.target = varneq::ModTarget::resolve (a.param);
        h.processor.editGrandAssigns().replaceAll ({ a });
        h.processor.writeGrandToState (nullptr);
        h.processor.getGrandLfo (Lfo1).value.store (lfoValue);
    }
    VarnEQProcessor::BandView view (int slot)
    {
        std::array<VarnEQProcessor::BandView, 20> v {};
        h.processor.getBandViews (v.data());
        return v[(size_t) slot];
    }
    std::array<varneq::Band, 20> responseBands()
    {
        std::array<VarnEQProcessor::BandView, 20> v {};
        h.processor.getBandViews (v.data());
        std::array<varneq::Band, 20> bands {};
        for (size_t i = 0; i < 20; ++i)
            bands[i] = em::toBand (v[i]);
        return bands;
    }
    int usedCount()
    {
        int n = 0;
        for (int b = 0; b < 20; ++b)
            n += value (b, "used") > 0.5f ? 1 : 0;
        return n;
    }
    void settle()
    {
        for (int i = 0; i < 800 && d.tick(); ++i)
        {
        }
    }
};

// Distance between two colours in RGB.
int rgbDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}
} // namespace

//==================================================================================================
TEST_F (ModulatedDisplay, AModulatedHandleIsDrawnWhereTheBandSounds)
{
    // An LFO at the top of its swing moves its targets by the full depth.
    const struct
    {
        const char* what;
        const char* param;
        float depth;
        juce::Point<float> towards; // where the handle moves on screen
    } cases[] = {
        { "frequency up", "b0_freq", 0.25f, { 1.0f, 0.0f } },
        { "frequency down", "b0_freq", -0.25f, { -1.0f, 0.0f } },
        { "gain down", "b0_gain", -0.25f, { 0.0f, 1.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        band (0, 1000.0f, 6.0f);
        modulate (c.param, c.depth, 1.0f);

        const auto p = d.plot();
        const auto v = view (0);
        const auto sounding = d.handlePosition (0), resting = d.restingHandlePosition (0);
        EXPECT_NEAR (resting.x, p.xOfFreq (1000.0), 0.01f);
        EXPECT_NEAR (resting.y, p.yOfDb (6.0), 0.01f);
        EXPECT_NEAR (sounding.x, p.xOfFreq (v.freqMod), 0.01f);
        EXPECT_NEAR (sounding.y, p.yOfDb (v.gainMod), 0.01f);
        const auto moved = sounding - resting;
        EXPECT_GT (moved.x * c.towards.x + moved.y * c.towards.y, 20.0f);

        // The handle sits on the peak (or the dip) of the curve the display draws for the band.
        const auto bands = responseBands();
        double peakF = 20.0, peakDb = 0.0;
        for (double f = 20.0; f <= 20000.0; f *= 1.002)
            if (const double db = varneq::magnitudeDbAt (f, bands.data(), 20); std::abs (db) > std::abs (peakDb))
            {
                peakDb = db;
                peakF = f;
            }
        EXPECT_NEAR (sounding.x, p.xOfFreq (peakF), 1.0f);
        EXPECT_NEAR (sounding.y, p.yOfDb (peakDb), 1.0f);
    }
}

TEST_F (ModulatedDisplay, TheRestingPlaceIsMarkedWhereTheUserPutTheBand)
{
    band (0, 1000.0f, 6.0f);
    modulate ("b0_freq", 0.25f, 1.0f);
    settle();
    const auto sounding = d.handlePosition (0), resting = d.restingHandlePosition (0);
    ASSERT_GT (sounding.x - resting.x, 30.0f);

    const auto image = d.createComponentSnapshot (d.getLocalBounds(), true, 2.0f);
    const auto pixel = [&image] (juce::Point<float> at) { return image.getPixelAt ((int) std::lround (2.0f * at.x), (int) std::lround (2.0f * at.y)); };
    const auto& skin = h.content().getSkin();
    const auto colour = skin.bandCols[0];
    // The handle's ring, its outline 1.1 px inside its idle radius of 6.9 px.
    EXPECT_LT (rgbDistance (pixel (sounding + juce::Point<float> (5.8f, 0.0f)), colour), 60);
    // A hollow ring of 4.5 px where the band rests: its outline, and the background inside it.
    const auto outline = pixel (resting + juce::Point<float> (0.0f, -4.5f));
    EXPECT_LT (rgbDistance (outline, colour), rgbDistance (outline, skin.panel));
    EXPECT_GT (rgbDistance (outline, skin.panel), 120);
    EXPECT_LT (rgbDistance (pixel (resting + juce::Point<float> (0.0f, -1.5f)), skin.panel), 60);
    // The thin line between them.
    const auto middle = pixel ((resting + sounding) * 0.5f);
    EXPECT_GT (rgbDistance (middle, skin.panel), 60);
}

TEST_F (ModulatedDisplay, EitherMarkGrabsTheBandAndItMovesWithoutAJump)
{
    const auto p = d.plot();
    const juce::Point<float> move (40.0f, -26.0f);
    for (const bool atHandle : { true, false })
    {
        SCOPED_TRACE (atHandle ? "grabbed at the handle" : "grabbed at the resting mark");
        band (0, 1000.0f, 6.0f);
        modulate ("b0_freq", 0.25f, 1.0f);
        const auto from = atHandle ? d.handlePosition (0) : d.restingHandlePosition (0);
        h.press (d, from);
        EXPECT_EQ (d.getDragBand(), 0);
        for (int i = 1; i <= 4; ++i)
            h.drag (d, from + move * ((float) i / 4.0f));
        h.release (d, from + move, {}, true);

        // The set values moved as far as the mouse did.
        EXPECT_NEAR (value (0, "freq"), 1000.0 * std::pow (1000.0, move.x / p.w), 2.0);
        EXPECT_NEAR (value (0, "gain"), 6.0 + (p.dbOfY (from.y + move.y) - p.dbOfY (from.y)), 0.05);
    }
}

//==================================================================================================
// The curve at 1.4 kHz stands at about +4.5 dB (one wide Bell of +5 dB at 1 kHz).
TEST_F (ModulatedDisplay, ADoubleClickNearTheCurveMakesABandAtTheCurvesHeight)
{
    const double f = 1400.0;
    const struct
    {
        const char* what;
        float above;      // px above the curve
        bool juceOrder;   // the double-click reported after the second release, as JUCE does
        bool onTheCurve;  // else it lands at the gain under the mouse
    } cases[] = {
        { "on the curve", 0.0f, false, true },
        { "10 px above the curve", 10.0f, false, true },
        { "10 px below the curve", -10.0f, false, true },
        { "10 px above the curve, as JUCE reports it", 10.0f, true, true },
        { "10 px below the curve, as JUCE reports it", -10.0f, true, true },
        { "60 px above the curve: on the background", 60.0f, false, false },
        { "60 px above the curve, as JUCE reports it", 60.0f, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorHarness fresh;
        auto& display = fresh.content().getDisplay();
        const auto setBand = [&fresh] (const char* name, float v) { fresh.setParam (id (0, name).c_str(), v); };
        setBand ("used", 1.0f);
        setBand ("freq", 1000.0f);
        setBand ("gain", 5.0f);
        setBand ("q", 0.5f);
        std::array<VarnEQProcessor::BandView, 20> views {};
        fresh.processor.getBandViews (views.data());
        std::array<varneq::Band, 20> bands {};
        for (size_t i = 0; i < 20; ++i)
            bands[i] = em::toBand (views[i]);
        const double curve = varneq::magnitudeDbAt (f, bands.data(), 20);
        ASSERT_NEAR (curve, 4.5, 0.3);

        const auto p = display.plot();
        const juce::Point<float> at (p.xOfFreq (f), p.yOfDb (curve) - c.above);
        if (c.juceOrder)
            fresh.doubleClickAfterRelease (display, at);
        else
        {
            fresh.click (display, at);
            fresh.press (display, at, {}, 2);
            fresh.release (display, at);
        }

        int made = 0, slot = -1;
        for (int b = 1; b < 20; ++b)
            if (fresh.param (id (b, "used").c_str()) > 0.5f)
            {
                ++made;
                slot = b;
            }
        ASSERT_EQ (made, 1);
        EXPECT_NEAR (fresh.param (id (slot, "freq").c_str()), f, f * 0.01);
        const double expected = c.onTheCurve ? curve : p.dbOfY (at.y);
        EXPECT_NEAR (fresh.param (id (slot, "gain").c_str()), expected, c.onTheCurve ? 1.0 : 0.1);
        if (c.onTheCurve)
            EXPECT_NEAR (fresh.param (id (slot, "gain").c_str()), curve, 0.05);
        EXPECT_EQ (display.getSelection().anchor, slot);
        EXPECT_EQ (display.getSelection().count(), 1);
        EXPECT_NEAR (fresh.param (id (0, "gain").c_str()), 5.0f, 1.0e-4f); // the band under the curve is untouched
    }
}
