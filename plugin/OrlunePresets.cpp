/*
 * Builds the factory preset bank from kRows, one row per preset. Each row gives the reverb mode,
 * reverb time, damping, room scale, the three knobs of its mode, gain, sends and a list of further
 * (index, value) settings. The helper functions above the table assemble those lists, and
 * operator+ joins them. PresetValues expands a row into one value for each of the 89 parameters,
 * starting from the "Default" values and overriding them, with the further settings applied last.
 * AddFactoryPresets registers the rows in table order and returns each preset's reverb mode at the
 * same position.
 */
#include "plugin/OrlunePresets.h"

#include "framework/IPlugBase.h"
#include "plugin/OrluneParameters.h"

namespace orlune {

namespace {

// Appends b after a, keeping order. Since PresetValues applies further settings in order, when
// both lists set one index the entry from b wins.
PresetSettings operator+(PresetSettings a, const PresetSettings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Source n is 1..9 (9 is the echo).
PresetSettings Place(int n, double azimuth, double elevation, double distance) {
    // n is 1-based, and s = n - 1 gives the 0-based source that SourceParamIndex expects, so
    // Place(9, ...) writes indices 53 to 56. Place also unmutes the source, which the bare
    // Azimuth, Elevation and Distance helpers do not.
    const int s = n - 1;
    return {{SourceParamIndex(s, kSourceAzimuth), azimuth},
            {SourceParamIndex(s, kSourceElevation), elevation},
            {SourceParamIndex(s, kSourceDistance), distance},
            {SourceParamIndex(s, kSourceMute), 0}};
}
PresetSettings Azimuth(int n, double azimuth) { return {{SourceParamIndex(n - 1, kSourceAzimuth), azimuth}}; }
PresetSettings Elevation(int n, double elevation) { return {{SourceParamIndex(n - 1, kSourceElevation), elevation}}; }
PresetSettings Distance(int n, double metres) { return {{SourceParamIndex(n - 1, kSourceDistance), metres}}; }
PresetSettings Unmute(int n) { return {{SourceParamIndex(n - 1, kSourceMute), 0}}; }
// Head turn: revolutions per second; a range below 360 swings by +-range degrees.
PresetSettings Turn(double rate, int range = 360) {
    // With the default range of 360, only the rate differs from the base values, because 360 is
    // also the base value of Rotation Range.
    return {{kOrientationTurnRate, rate}, {kRotationRange, static_cast<double>(range)}};
}
PresetSettings AboutPitch() { return {{kSwapTurnAxis, 1}}; }
PresetSettings Spin() { return {{kSpinModulation, 1}}; }
// The echo (source 9) heard, at `taps` repeats per second.
PresetSettings Echo(int taps, double azimuth = -40, double distance = 1.5) {
    // Sets Dub Delay, then places source 9 at elevation 0 and unmutes it. Example: Echo(10, -60)
    // gives 10 taps per second from azimuth -60 at the default 1.5 m. Every call in the table
    // passes 2 to 10, inside Dub Delay's 1..16 range.
    return PresetSettings{{kDubDelay, static_cast<double>(taps)}} + Place(9, azimuth, 0, distance);
}
PresetSettings Pan(double percent) { return {{kPanDepthY, percent}}; }
// Moves source 1, the only source unmuted in the base values, so it needs no Unmute.
PresetSettings Near(double metres) { return Distance(1, metres); }

// Default knob values of each mode, as "Default" holds them.
constexpr std::array<double, 3> V{0.5, 1, 3};     // Velvet: specular, diffuse, quality
// Each array lists values in the order of its mode's row in kModeKnobParams, L for mode 1 down to
// N for mode 8. The values match the defaults in the parameter table.
constexpr std::array<double, 3> L{0.5, 1, 3};     // Lime: discrete, blend, lattice
constexpr std::array<double, 3> T{1, 0.1, 0};     // Twister: delay mod rate, depth, wind rate
constexpr std::array<double, 3> I{12, 0, 1};      // Indigo: pitch shift, pitch slide, echo
constexpr std::array<double, 3> S{1, 0.1, 0};     // Solarium: vib rate, vib depth, swell sends
constexpr std::array<double, 3> O{1, 0.5, 0.5};   // Osmose: osmosis rate, opacity, direction
constexpr std::array<double, 3> H{4, 0.5, 0.75};  // Hedera: twirl rate, lush, mask
constexpr std::array<double, 3> Z{5, 0.75, 0.75}; // Zyphire: mod rate, bloom, air
constexpr std::array<double, 3> N{5, 0, 0.75};    // Neptune: nonlinear rate, spread, density

// Staircase: sources 1 to 8 climbing and stepping away while the head turns.
PresetSettings Staircase() {
    // A quarter revolution per second over the full 360-degree range.
    PresetSettings s = Turn(0.25);
    // Source 1 starts at 0.5 m and each next source is about 0.2778 m further, reaching 2.444444 m
    // for source 8, inside the 0..3 m distance range.
    const double distances[8] = {0.5, 0.777778, 1.055556, 1.333333, 1.611111, 1.888889, 2.166667, 2.444444};
    for (int n = 1; n <= 8; ++n) {
        // Elevation climbs 10 degrees per source, from 0 for source 1 to 70 for source 8. Each
        // source is unmuted, since sources 2 to 8 start muted, and source 9 keeps its base values.
        s = s + Elevation(n, 10.0 * (n - 1)) + Distance(n, distances[n - 1]) + Unmute(n);
    }
    return s;
}

// Four sources at the corners, 2 m away. Sources 5 to 9 keep their base values, which leaves them
// muted.
PresetSettings Quadraphonic() {
    return Place(1, -45, 0, 2) + Place(2, 45, 0, 2) + Place(3, -135, 0, 2) + Place(4, 135, 0, 2);
}

// Source 4 sits straight ahead but 20 degrees down and 2.5 m away; the others stay level at 2 m.
PresetSettings SevenOne() {
    return Place(1, -30, 0, 2) + Place(2, 30, 0, 2) + Place(3, 0, 0, 2) + Place(4, 0, -20, 2.5) +
           Place(5, -90, 0, 2) + Place(6, 90, 0, 2) + Place(7, -150, 0, 2) + Place(8, 150, 0, 2);
}

// All eight sources are placed and unmuted at scattered positions. Every elevation and distance
// lies within the source parameter ranges.
PresetSettings OddScatter() {
    return Place(1, -17, 35, 0.7) + Place(2, 63.5, -22, 2.4) + Place(3, 151, 48, 1.2) + Place(4, -99, -41, 2.85) +
           Place(5, -171.5, 12, 0.35) + Place(6, 118, 71, 1.9) + Place(7, -56, -8, 2.65) + Place(8, 7.5, -63, 1.05);
}

// Source 1 is only re-aimed, as it is already unmuted in the base values, and source 2 is placed
// opposite and unmuted. Stereo(90) puts them at -90 and 90.
PresetSettings Stereo(double width = 30) { return Azimuth(1, -width) + Place(2, width, 0, 1.5); }

// Table order is preset order. The mode column must be 0..8, because PresetValues indexes
// kModeKnobParams with it unchecked. The knob triple follows that mode's row: "Cobra Room", mode
// 3, sets Pitch Shift 12, Pitch Slide 500 and Echo 0.39. V holds the mode 0 values and is used
// only in mode 0 rows.
const std::vector<PresetRow> kRows = {
    // name, mode, reverb time, damping, scale x, y, z, {mode knobs}, gain, sends, further values
    {"Default", 0, 2, 90, 11, 13, 14, V, -6, 0.8, {}},
    {"Direct Only", 0, 2, 90, 11, 13, 14, {0.5, 1, 0}, -6, 0.8, {}},
    {"Small Room", 0, 1, 90, 7, 6, 5, V, -6, 0.8, {}},
    {"Sparkle Room", 1, 0.85, 36, 6.2, 6.8, 8.7, {0.29, 0.75, 3}, -6, 0.8, {}},
    {"Windy Room", 2, 1.69, 100, 7.4, 6.3, 10, {1.85, 0.08, 2.38}, -6, 0.8, {}},
    {"Cobra Room", 3, 1.17, 59, 6.7, 5.8, 6.2, {12, 500, 0.39}, -6, 0.8, {}},
    {"Sun Room", 4, 2, 80, 9.3, 9, 8.4, {2.13, 0.07, 0}, -10, 0.8, {}},
    {"Water Room", 5, 1.24, 70, 7, 6.6, 7.4, {2.8, 0.71, 0.7}, -6, 0.8, {}},
    {"Ivy Room", 6, 1, 50, 7, 9, 8, {4, 0.3, 0.8}, -6, 0.8, {}},
    {"Stone Room", 7, 2, 50, 10, 12, 9.4, {2.5, 0.06, 0.41}, -6, 0.8, {}},
    {"Lunar Room", 8, 0.81, 90, 6.8, 8.4, 6.1, {6.44, 0, 0.85}, -6, 0.8, {}},
    {"Hall", 0, 2.4, 85, 14, 18, 11, {0.45, 0.9, 3}, -7, 0.8, {}},
    {"Large Hall", 0, 3.2, 75, 18, 22, 14, {0.4, 0.9, 4}, -8, 0.8, {}},
    {"Grand Hall", 0, 4.5, 65, 22, 23, 18, {0.35, 0.85, 5}, -9, 0.85, {}},
    {"Flutter Hall", 0, 2.2, 60, 6, 21, 7, {0.9, 0.4, 4}, -7, 0.8, {}},
    {"Dense Hall", 0, 2.8, 95, 13, 15, 12, {0.2, 1, 5}, -8, 0.9, {}},
    {"Dark Diffuse", 0, 3.5, 260, 15, 17, 13, {0.1, 1, 4}, -7, 0.85, {}},
    {"Bright Cistern", 0, 5.5, 18, 9, 20, 16, {0.8, 0.95, 3}, -10, 0.75, {}},
    {"Slapback Room", 1, 0.6, 120, 5.5, 6, 5, {0.8, 0.5, 2}, -6, 0.6, Echo(10, -60)},
    {"Slapback Hall", 1, 1.8, 90, 14, 18, 10, {0.7, 0.6, 3}, -7, 0.7, Echo(6, 60)},
    {"Slapback Sky", 3, 2.6, 55, 16, 20, 23, {12, 0, 0.55}, -8, 0.7, Echo(5, 150, 2.5)},
    {"Sun High", 4, 2.8, 45, 12, 12, 20, {3.2, 0.12, 0.3}, -9, 0.8, {}},
    {"Aqua Repose", 5, 3.4, 110, 13, 15, 9, {0.6, 0.6, 0.3}, -7, 0.8, {}},
    {"Cloister", 6, 3, 70, 12, 20, 9, {1.5, 0.6, 0.6}, -7, 0.8, {}},
    {"Keep", 7, 2.6, 80, 11, 11, 17, {1.8, 0.35, 0.3}, -7, 0.8, {}},
    {"Gate", 8, 0.45, 140, 9, 10, 7, {8.5, 0.1, 0.95}, -6, 0.9, {}},
    {"Whip Hall", 1, 1.6, 40, 15, 19, 9, {0.85, 0.35, 1}, -7, 0.8, {}},
    {"Ringing Hall", 1, 3.8, 22, 12, 21, 12, {0.75, 0.9, 5}, -9, 0.75, {}},
    {"Trickle Hall", 1, 2.4, 70, 14, 16, 11, {0.95, 0.2, 4}, -7, 0.8, {}},
    {"Echo Hall", 1, 2.8, 75, 16, 20, 13, {0.9, 0.5, 3}, -8, 0.8, Echo(3, 120)},
    {"Dark Hall", 4, 3.2, 240, 16, 19, 13, {0.8, 0.08, 0.1}, -7, 0.85, {}},
    {"Sun Hall", 4, 3, 55, 17, 20, 14, {2.5, 0.1, 0.25}, -8, 0.8, {}},
    {"Water Hall", 5, 3.1, 85, 16, 19, 12, {2, 0.65, 0.4}, -8, 0.8, {}},
    {"Ivy Hall", 6, 2.9, 75, 15, 19, 12, {3, 0.6, 0.7}, -8, 0.8, {}},
    {"Stone Hall", 7, 3.3, 60, 17, 21, 13, {2.2, 0.15, 0.35}, -8, 0.8, {}},
    {"Astral Hall", 8, 4.2, 50, 19, 23, 17, {3.5, 0.25, 0.8}, -9, 0.85, {}},
    {"Majestic", 1, 5.5, 55, 21, 23, 19, {0.4, 1, 5}, -10, 0.85, {}},
    {"Wonder", 0, 6, 45, 20, 22, 21, {0.3, 0.9, 5}, -10, 0.85, Spin()},
    {"Cave", 0, 4.2, 130, 12, 17, 8, {0.75, 0.9, 4}, -8, 0.8, {}},
    {"Sun Karst", 4, 4, 95, 13, 18, 9, {1.6, 0.15, 0.2}, -8, 0.8, {}},
    {"Sun Rays", 4, 2.4, 30, 9, 11, 16, {4.5, 0.18, 0.45}, -8, 0.75, {}},
    {"Air", 3, 3.5, 40, 17, 19, 21, {12, 0, 0.25}, -9, 0.7, {}},
    {"Passage", 3, 1.8, 80, 5.5, 23, 6, {7, 0, 0.5}, -7, 0.75, Pan(-40)},
    {"Underarch", 7, 2.3, 100, 9, 14, 7, {1.2, 0.4, 0.2}, -7, 0.8, {}},
    {"Overgrown Temple", 6, 4.2, 120, 17, 21, 15, {2.5, 0.8, 0.65}, -9, 0.8, {}},
    {"Temple", 2, 4.5, 70, 18, 22, 16, {0.6, 0.06, 0}, -9, 0.8, {}},
    {"Wind Temple", 2, 4.8, 80, 18, 22, 16, {1.2, 0.12, 2.6}, -9, 0.8, {}},
    {"Stargate", 8, 6.5, 35, 21, 23, 20, {2.2, 0.45, 0.7}, -10, 0.85, Turn(0.05)},
    {"Clock-wind Room", 2, 1.3, 90, 7, 8, 7, {1.4, 0.1, 1.6}, -7, 0.75, Echo(2, 90)},
    {"Clock-Room", 0, 1.2, 100, 7, 8, 6, {0.6, 0.9, 3}, -7, 0.75, Echo(2, 90)},
    {"Tides", 5, 4, 90, 15, 18, 10, {0.25, 0.8, 0.6}, -8, 0.8, Turn(0.05, 40)},
    {"Carousel", 0, 1.8, 80, 10, 10, 9, V, -10, 0.75, Turn(0.5) + Stereo(90)},
    {"Carousel Whisper", 0, 1.5, 120, 8, 8, 7, {0.4, 1, 3}, -8, 0.6, Turn(0.5) + Near(0.4)},
    {"Decisions", 0, 1.6, 90, 9, 10, 8, V, -7, 0.75, Turn(0.25, 45)},
    {"Pondering Sunrise", 0, 5, 60, 16, 19, 15, {0.35, 0.9, 4}, -9, 0.8, Turn(0.03, 90) + AboutPitch()},
    {"Vanishing Sunset", 1, 5.5, 70, 18, 21, 14, {0.3, 1, 4}, -9, 0.85, Turn(-0.03, 90) + Distance(1, 2.8)},
    {"Midnight", 0, 6.5, 300, 17, 20, 16, {0.2, 1, 4}, -9, 0.85, {}},
    {"Patience", 0, 9, 110, 20, 22, 19, {0.25, 0.95, 4}, -11, 0.8, Turn(0.02)},
    {"Spiral Saw", 0, 2, 80, 11, 13, 14, V, -7, 0.8, Turn(1) + Elevation(1, 30)},
    {"Vertical Saw", 0, 2, 80, 11, 13, 14, V, -7, 0.8, Turn(1) + AboutPitch()},
    {"Airy Saw", 0, 2.5, 40, 13, 15, 16, {0.6, 0.9, 3}, -8, 0.75, Turn(1.5) + Distance(1, 2.5)},
    {"Bubble Saw", 0, 1.2, 90, 7, 8, 7, {0.7, 0.8, 3}, -7, 0.75, Turn(3) + Near(0.5)},
    {"Bubble-Stream", 1, 1.3, 80, 7, 9, 8, {0.85, 0.4, 2}, -7, 0.75, Turn(2.5) + Near(0.6)},
    {"Ping-Pong", 0, 1.5, 90, 9, 10, 8, V, -7, 0.75, Turn(1, 90) + Echo(4, -90)},
    {"Wah-Wah", 0, 1.2, 80, 8, 8, 7, V, -7, 0.7, Turn(2, 60) + AboutPitch()},
    {"Woo-Woo", 0, 1.8, 80, 9, 10, 9, V, -7, 0.75, Turn(0.7, 120) + AboutPitch()},
    {"Z-Woo", 4, 2, 70, 10, 10, 11, {2, 0.15, 0.2}, -8, 0.75, Turn(0.9, 120) + AboutPitch()},
    {"Wail", 0, 3, 60, 12, 14, 12, {0.5, 0.9, 4}, -8, 0.8, Turn(3, 30) + AboutPitch()},
    {"Blades", 2, 1.5, 90, 9, 10, 8, {3.5, 0.2, 1}, -8, 0.75, Turn(6)},
    {"Bright Pendulum", 0, 2.2, 25, 11, 13, 12, {0.6, 0.9, 3}, -8, 0.75, Turn(0.5, 90)},
    {"Dark Pendulum", 0, 2.6, 250, 11, 13, 12, {0.3, 1, 3}, -7, 0.8, Turn(0.5, 90)},
    {"Wind Pendulum", 2, 2.4, 90, 12, 13, 12, {1.5, 0.1, 2}, -8, 0.8, Turn(0.4, 90)},
    {"Sun Pendulum", 4, 2.4, 60, 12, 13, 12, {2.2, 0.1, 0.2}, -8, 0.8, Turn(0.4, 90)},
    {"Water Pendulum", 5, 2.6, 80, 12, 13, 12, {1.5, 0.6, 0.5}, -8, 0.8, Turn(0.4, 90)},
    {"Lost Pendulum", 6, 3.2, 110, 13, 15, 13, {2, 0.7, 0.7}, -8, 0.8, Turn(0.3, 120)},
    {"Airy Pendulum", 7, 2.8, 45, 13, 15, 14, {3, 0.5, 0.85}, -8, 0.8, Turn(0.4, 90)},
    {"Star Pendulum", 8, 4, 40, 16, 19, 17, {3, 0.3, 0.75}, -9, 0.8, Turn(0.3, 90)},
    {"Fast Chopper", 0, 1, 100, 7, 8, 7, V, -7, 0.7, Turn(12)},
    {"Effervescent Chopper", 0, 1.6, 35, 8, 9, 8, {0.8, 0.7, 3}, -8, 0.75, Turn(9) + Near(0.8)},
    {"Effervescent Chamber", 0, 1.8, 30, 8, 10, 9, {0.85, 0.8, 4}, -8, 0.8, {}},
    {"Deep Sea Chamber", 5, 2.8, 220, 10, 12, 9, {0.4, 0.8, 0.3}, -7, 0.85, {}},
    {"Blur", 0, 3, 110, 12, 14, 12, {0.05, 1, 5}, -8, 0.95, Spin()},
    {"Deep Blur", 0, 6, 180, 17, 20, 16, {0, 1, 5}, -9, 1, Spin()},
    {"Distant Star", 1, 4.5, 45, 20, 22, 18, {0.3, 0.9, 5}, -9, 0.9, Distance(1, 3)},
    {"Everest", 2, 5, 120, 23, 23, 23, {0.4, 0.08, 3.5}, -10, 0.85, {}},
    {"Arctic", 3, 4, 30, 18, 20, 12, {12, 150, 0.45}, -9, 0.75, {}},
    {"Desert", 4, 1.4, 40, 23, 23, 6, {0.5, 0.05, 0}, -7, 0.6, Pan(50)},
    {"Coral Reef", 5, 2.2, 140, 9, 11, 7, {3.5, 0.75, 0.8}, -7, 0.8, {}},
    {"Lost Time", 6, 7, 90, 18, 21, 17, {1, 0.85, 0.6}, -10, 0.85, Turn(0.02, 180)},
    {"Rector", 7, 3.8, 75, 14, 22, 18, {1.5, 0.25, 0.3}, -9, 0.8, {}},
    {"Nebula", 8, 8, 35, 22, 23, 22, {1.8, 0.6, 0.85}, -11, 0.9, Spin()},
    {"Mini-Gobs", 0, 0.5, 110, 5, 5.5, 5, {0.8, 0.6, 2}, -6, 0.7, Place(2, 70, 20, 0.4) + Near(0.3)},
    {"Meat-Balls", 0, 0.8, 160, 5.5, 6, 5.5, {0.6, 0.9, 3}, -6, 0.7, Place(2, -120, -10, 0.6) + Near(0.5)},
    {"Bubble Train", 0, 1.1, 70, 6, 16, 6, {0.8, 0.7, 3}, -7, 0.7, Turn(1.2, 180) + Echo(8, 0, 2.5)},
    {"Left-In Right-Out", 0, 1.5, 90, 9, 10, 8, V, -8, 0.75, Azimuth(1, -90) + Place(2, 90, 0, 1.5)},
    {"The Wait", 0, 7.5, 140, 19, 21, 18, {0.3, 1, 4}, -10, 0.85, Turn(0.01)},
    {"Flutter Heart", 1, 1.2, 60, 5, 14, 5, {0.9, 0.5, 0}, -7, 0.75, Echo(8, 0)},
    {"Waltz", 0, 2, 80, 11, 12, 10, V, -8, 0.8, Turn(0.333, 60) + Echo(3, 40)},
    {"Mill Room", 2, 1.4, 95, 8, 9, 8, {2.2, 0.15, 1.1}, -7, 0.75, Turn(0.25)},
    {"Windswept", 2, 2.5, 70, 15, 17, 12, {1.6, 0.12, 3.2}, -8, 0.8, {}},
    {"Drafty Corridor", 2, 1.7, 90, 5.5, 21, 6, {1.1, 0.1, 1.8}, -7, 0.75, {}},
    {"Drafty Tunnel", 2, 2.8, 110, 6, 23, 6, {0.9, 0.12, 2.1}, -7, 0.8, {}},
    {"Gusty", 2, 2.2, 80, 12, 14, 11, {3, 0.25, 4.2}, -8, 0.8, {}},
    {"Windy", 2, 2, 85, 11, 13, 12, {2, 0.15, 3}, -7, 0.8, {}},
    {"Highlands", 2, 3.6, 60, 23, 23, 15, {0.7, 0.08, 1.4}, -9, 0.8, {}},
    {"Woosh", 2, 1.8, 75, 10, 12, 10, {4.5, 0.35, 5}, -8, 0.8, Turn(0.5, 90)},
    {"Siren", 2, 3, 60, 14, 16, 14, {0.5, 0.6, 0.5}, -9, 0.8, {}},
    {"Ayahuasca", 3, 4.5, 60, 16, 18, 16, {7, -300, 0.6}, -9, 0.8, Turn(0.1, 120) + Spin()},
    {"Chant", 3, 3.5, 90, 14, 20, 15, {-12, 0, 0.3}, -8, 0.8, {}},
    {"Sky", 3, 3, 35, 20, 22, 23, {12, 0, 0.4}, -9, 0.75, {}},
    {"Bleu", 3, 2.6, 70, 12, 14, 12, {5, 0, 0.5}, -8, 0.75, {}},
    {"Cirrocumulus", 3, 4, 40, 19, 21, 22, {12, 80, 0.6}, -9, 0.8, {}},
    {"Cumulonnimbus", 3, 6, 120, 22, 23, 23, {-5, -120, 0.7}, -10, 0.85, {}},
    {"Daedalus", 3, 3.2, 80, 10, 18, 12, {7, 250, 0.5}, -8, 0.8, {}},
    {"Icarus", 3, 3.8, 50, 14, 16, 21, {12, 700, 0.55}, -9, 0.8, {}},
    {"Dark Chimes", 3, 4.5, 200, 13, 15, 13, {-12, 40, 0.8}, -8, 0.8, {}},
    {"Uncanny Chimes", 3, 4, 60, 12, 14, 12, {6, -60, 0.8}, -8, 0.8, {}},
    {"Heavens", 3, 8, 30, 23, 23, 23, {12, 0, 0.8}, -11, 0.85, {}},
    {"Celestial", 3, 6.5, 35, 21, 23, 22, {7, 20, 0.7}, -10, 0.85, Spin()},
    {"Yonder", 3, 5, 55, 23, 22, 15, {12, -40, 0.9}, -10, 0.85, Distance(1, 3)},
    {"Tiny Furnace", 4, 0.7, 110, 5, 5.5, 5, {3, 0.2, 0.4}, -6, 0.75, {}},
    {"Giant Kiln", 4, 3.6, 95, 18, 20, 16, {1.2, 0.12, 0.5}, -9, 0.8, {}},
    {"Warped Kiln", 4, 3.2, 90, 16, 18, 14, {0.6, 0.6, 0.5}, -9, 0.8, {}},
    {"Foundary", 4, 2.8, 130, 16, 20, 12, {1.8, 0.2, 0.3}, -8, 0.8, {}},
    {"Dark Foundary", 4, 3.2, 280, 16, 20, 12, {1.4, 0.2, 0.3}, -8, 0.85, {}},
    {"Swarm", 4, 2.2, 70, 11, 12, 11, {8.5, 0.35, 0.2}, -8, 0.8, Turn(0.6)},
    {"Swell Swarm", 4, 3, 70, 13, 14, 13, {7.5, 0.3, 0.9}, -9, 0.8, Turn(0.4)},
    {"Sol", 4, 4.5, 40, 20, 21, 20, {2, 0.1, 0.6}, -10, 0.85, {}},
    {"Acquarium", 5, 1.8, 160, 8, 6, 7, {2.2, 0.7, 0.85}, -7, 0.75, {}},
    {"Aquarius", 5, 3.4, 75, 15, 16, 15, {1.3, 0.55, 0.45}, -8, 0.8, {}},
    {"Water Tunnel", 5, 3.2, 120, 6, 23, 6, {1.8, 0.6, 0.2}, -8, 0.8, {}},
    {"Canal Passage", 5, 2.6, 100, 7, 22, 8, {1.1, 0.5, 0.35}, -7, 0.8, {}},
    {"Oceania", 5, 5.5, 80, 22, 23, 16, {0.5, 0.65, 0.5}, -10, 0.85, {}},
    {"Deep Sea", 5, 6, 240, 20, 22, 18, {0.3, 0.85, 0.6}, -9, 0.9, {}},
    {"Deep Ocean", 5, 8.5, 300, 23, 23, 21, {0.2, 0.9, 0.7}, -10, 0.9, {}},
    {"Sunken Reef", 5, 3.6, 180, 12, 14, 9, {2.4, 0.75, 0.65}, -8, 0.85, {}},
    {"Search Lights", 5, 3, 60, 15, 17, 15, {4.5, 0.5, 0.9}, -8, 0.8, Turn(0.2, 90)},
    {"Aegeans Bed", 5, 4.2, 150, 18, 20, 10, {0.7, 0.7, 0.2}, -9, 0.85, {}},
    {"Aegeans Calm", 5, 3.5, 90, 17, 19, 12, {0.35, 0.4, 0.4}, -9, 0.8, {}},
    {"Aegeans Howl", 5, 4.5, 70, 19, 21, 14, {6, 0.8, 0.8}, -9, 0.85, {}},
    {"Ocean Night", 5, 6.5, 260, 21, 23, 18, {0.6, 0.8, 0.55}, -10, 0.9, {}},
    {"Canopy", 6, 2.2, 60, 15, 17, 10, {2.5, 0.45, 0.5}, -8, 0.8, {}},
    {"Vineyard", 6, 1.8, 80, 18, 20, 6, {3.5, 0.35, 0.4}, -7, 0.75, {}},
    {"Mossy Well", 6, 3.2, 150, 5.5, 6, 19, {1.5, 0.7, 0.7}, -7, 0.8, {}},
    {"Mossy Cave", 6, 3.6, 170, 11, 15, 8, {1.8, 0.75, 0.75}, -8, 0.8, {}},
    {"Ivy Temple", 6, 4.5, 90, 18, 21, 16, {3, 0.65, 0.7}, -9, 0.8, {}},
    {"Prairie Shrine", 6, 2.6, 55, 12, 14, 12, {5, 0.4, 0.55}, -8, 0.8, {}},
    {"Prairie Cave", 6, 3.4, 120, 12, 16, 9, {4.5, 0.55, 0.7}, -8, 0.8, {}},
    {"Ancient Tunnel", 6, 4, 140, 6, 23, 7, {2, 0.8, 0.85}, -8, 0.8, {}},
    {"Lost Echo", 6, 3.5, 100, 14, 18, 14, {1.2, 0.6, 0.9}, -8, 0.8, Echo(2, 160, 2.5)},
    {"Antechamber", 7, 1.4, 90, 7, 9, 8, {3, 0.2, 0.4}, -7, 0.75, {}},
    {"Stone Corridor", 7, 2.2, 70, 5.5, 22, 7, {2.2, 0.15, 0.3}, -7, 0.8, {}},
    {"Dungeon", 7, 3, 160, 10, 12, 7, {1.4, 0.3, 0.15}, -7, 0.8, {}},
    {"Sky Tunnel", 7, 3.5, 40, 7, 23, 9, {4, 0.5, 0.9}, -8, 0.8, {}},
    {"Sanctuary", 7, 4.2, 70, 16, 20, 18, {1.8, 0.45, 0.55}, -9, 0.8, {}},
    {"Aerary", 7, 2.6, 55, 13, 15, 11, {6.5, 0.6, 0.95}, -8, 0.8, {}},
    {"Adyton", 7, 5, 110, 12, 16, 20, {1, 0.7, 0.4}, -9, 0.85, {}},
    {"Sophia", 7, 6.5, 60, 21, 23, 23, {2.5, 0.8, 0.7}, -10, 0.85, {}},
    {"Crater", 8, 2.4, 80, 23, 23, 9, {4, 0.35, 0.6}, -8, 0.8, {}},
    {"Triton", 8, 3.5, 120, 16, 18, 13, {7, 0.2, 0.85}, -8, 0.8, {}},
    {"Star Wisp", 8, 5, 30, 19, 21, 19, {9, 0.5, 0.55}, -10, 0.8, {}},
    {"Star Room", 8, 1.6, 55, 9, 10, 9, {5.5, 0.15, 0.75}, -7, 0.8, {}},
    {"Star Field", 8, 7, 40, 23, 23, 23, {3, 0.7, 0.8}, -11, 0.85, Turn(0.02)},
    {"Comet", 8, 3.5, 45, 20, 16, 14, {8, 0.9, 0.65}, -9, 0.8, Turn(0.25, 90)},
    {"Dust", 8, 2.5, 150, 14, 16, 12, {2, 0.6, 0.4}, -8, 0.8, {}},
    {"Meteor Husk", 8, 1.8, 200, 8, 9, 8, {9.5, 0.25, 0.9}, -7, 0.8, {}},
    {"Titanic Hull", 8, 5.5, 170, 23, 11, 12, {1.2, 0.4, 0.95}, -9, 0.85, {}},
    {"Planet Engine", 8, 4.5, 100, 22, 22, 22, {10, 0.3, 1}, -10, 0.85, Turn(0.1)},
    {"Galactic", 8, 9.5, 35, 23, 23, 23, {2.5, 1, 0.9}, -12, 0.9, Spin() + Turn(0.01)},
    {"Stereo", 0, 2, 90, 5, 7, 6, V, -8, 0.8, Stereo() + Azimuth(9, 0)},
    {"Quadraphonic", 0, 2, 90, 7, 9, 7, V, -12, 0.8, Quadraphonic()},
    {"5.1", 0, 2, 90, 7, 9, 6, V, -16, 0.8,
     Azimuth(1, -30) + Distance(1, 2) + Place(2, 30, 0, 2) + Place(3, 0, 0, 2) + Place(4, 180, 0, 2.5) +
         Place(5, -110, 0, 2) + Place(6, 110, 0, 2) + Azimuth(7, -45) + Azimuth(8, 45) + Azimuth(9, 135)},
    {"7.1", 0, 2, 90, 8, 10, 7, V, -17, 0.8, SevenOne()},
    {"Odd-Scatter", 0, 2.3, 80, 12, 9, 15, {0.6, 0.9, 4}, -16, 0.8, OddScatter()},
    {"Staircase", 0, 2.5, 80, 11, 13, 14, V, -28, 0.8, Staircase()},
};

}  // namespace

// Starts from a full copy of "Default" and then applies the row, so a row lists only what differs.
// The mode, room and level columns go first, then the mode's three knobs, then the further
// settings.
std::array<double, kNumParams> PresetValues(const PresetRow& row) {
    // "Default": every parameter at its defined default except the room scale and "Dummy var".
    std::array<double, kNumParams> v{};
    // Values of parameters 0 to 20 in index order. They equal the table defaults except Scale X, Y
    // and Z, which are 11, 13 and 14 here against 7, 9 and 8.
    const double base[] = {
        0, 0, 0, -6, 0.8, 0.5, 1, 90, 2, 11, 13, 14, 1, 0, 3, 1, 0, 0, 0, 215, 0,
    };
    // Copies exactly the 21 entries above; the source block is filled separately below.
    for (int i = 0; i < 21; ++i) v[static_cast<size_t>(i)] = base[i];
    // Source azimuths 40 degrees apart and wrapped past 180, the same steps SourceAzimuthDefault
    // uses for the parameter defaults.
    const double azimuths[kNumSources] = {0, 40, 80, 120, 160, -160, -120, -80, -40};
    for (int s = 0; s < kNumSources; ++s) {
        v[static_cast<size_t>(SourceParamIndex(s, kSourceAzimuth))] = azimuths[s];
        v[static_cast<size_t>(SourceParamIndex(s, kSourceElevation))] = 0;
        v[static_cast<size_t>(SourceParamIndex(s, kSourceDistance))] = 1.5;
        // Only source 1 starts unmuted; sources 2 to 9 start muted, as in DefineSourceParameter.
        v[static_cast<size_t>(SourceParamIndex(s, kSourceMute))] = s == 0 ? 0 : 1;
    }
    // Values of parameters 57 to 88 in index order, 32 entries. The first, for Dummy var, is 1
    // where its definition has 0.
    const double tail[] = {1, 0, 0, 1, 360, 100, 1, 0, 3, 0.5, 1, 1, 0.1, 0, 12, 0, 1,
                           1, 0.1, 0, 1, 0.5, 0.5, 4, 0.5, 0.75, 5, 0.75, 0.75, 5, 0.75, 0};
    // i - kDummyVar runs from 0 to 31, covering the whole tail array.
    for (int i = kDummyVar; i < kNumParams; ++i) v[static_cast<size_t>(i)] = tail[i - kDummyVar];

    // Row columns overwrite the base values. The mode is stored as a double like every other
    // value, and AddFactoryPresets reads it back as an int.
    v[kReverbMode] = row.mode;
    v[kReverbTime] = row.reverbTime;
    v[kHighFrequencyDampening] = row.damping;
    v[kScaleX] = row.scaleX;
    v[kScaleY] = row.scaleY;
    v[kScaleZ] = row.scaleZ;
    // Writes the row's knob triple to the parameters its mode shows; the other modes' knobs keep
    // their base values. Example: "Lunar Room", mode 8, sets Nonlinear Mod Rate 6.44, Spread 0 and
    // Density 0.85.
    for (int k = 0; k < 3; ++k) {
        v[static_cast<size_t>(kModeKnobParams[static_cast<size_t>(row.mode)][static_cast<size_t>(k)])] =
            row.knobs[static_cast<size_t>(k)];
    }
    v[kGain] = row.gain;
    v[kSends] = row.sends;
    // Applied last and in order, so further settings override the columns and knobs, and a later
    // duplicate overrides an earlier one. An index outside 0..88 is skipped.
    for (const PresetSetting& s : row.more) {
        if (s.index >= 0 && s.index < kNumParams) v[static_cast<size_t>(s.index)] = s.value;
    }
    return v;
}

// Adds presets in kRows order. The returned vector has one entry per preset, and element i is the
// reverb mode of preset i.
std::vector<int32_t> AddFactoryPresets(IPlugBase& plug) {
    std::vector<int32_t> modes;
    for (const PresetRow& row : kRows) {
        const std::array<double, kNumParams> values = PresetValues(row);
        plug.AddPreset(row.name, values);
        // Read from the expanded values rather than row.mode, so a further setting on Reverb Mode
        // would show here. The cast truncates, which is exact for the whole-number modes.
        modes.push_back(static_cast<int32_t>(values[kReverbMode]));
    }
    return modes;
}

}  // namespace orlune
