// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace tavro {

// Where the detail starts, as the command line gives it.
enum class Dither { None, Ordered, Diffuse };

// "none", "ordered" or "diffuse", as the command line names them.
std::string_view ditherName(Dither dither);

// The kinds of step, each with what its pictures differ by. Colours are measured in OKLab but
// where a kind says otherwise.

// Each pixel its nearest colour among the 16 and their pattern mixes, with `strength` (0 to 1)
// of its error passed on to its neighbours (Floyd-Steinberg). At no strength it is the same
// picture as ordered patterns without merging.
struct Diffused {
    float strength = 1;
    friend bool operator==(const Diffused&, const Diffused&) = default;
};

// Each pixel its nearest colour among the 16 and their pattern mixes. With a merge weight, a
// new run along a row is started only where it brings the row closer to the source, in squared
// distance summed over its pixels, by more than the weight, and `carriedDown` (0 to 1) of each
// row's error goes to the row below.
struct OrderedPatterns {
    float mergeWeight = 0;
    float carriedDown = 0;
    friend bool operator==(const OrderedPatterns&, const OrderedPatterns&) = default;
};

// Each pixel its nearest colour among the 16 alone, runs merged as for OrderedPatterns.
struct PlainColours {
    float mergeWeight = 0;
    friend bool operator==(const PlainColours&, const PlainColours&) = default;
};

// Floyd-Steinberg in linear light over the 16 colours alone, each pixel given the one nearest
// in linear RGB (or, bySrgb, by the sRGB values of its light): the error that the picture is
// measured by is one of light. `hold` is how much more squared error a pixel may take to go on
// with the run it is in (its colour the same as two pixels back), which saves the bytes of a
// new run.
struct LinearDiffusion {
    float strength = 1;
    float hold = 0;
    bool bySrgb = false;
    friend bool operator==(const LinearDiffusion&, const LinearDiffusion&) = default;
};

// As OrderedPatterns with runs merged, the runs chosen by the error of their light: each colour
// and mix compared by the sRGB values of the light it shows.
struct LightRuns {
    float mergeWeight = 0;
    float carriedDown = 0;
    friend bool operator==(const LightRuns&, const LightRuns&) = default;
};

// Each row one colour or a 1:1 alternation of two, chosen down the rows with the error of each
// row carried to the next: one encoded run per row and stretch of the image.
struct RowPatterns {
    friend bool operator==(const RowPatterns&, const RowPatterns&) = default;
};

using StepKind =
    std::variant<Diffused, OrderedPatterns, PlainColours, LinearDiffusion, LightRuns, RowPatterns>;

// How much detail a picture keeps: the kind of step that maps it, and what was done to it after.
struct DetailStep {
    StepKind kind;
    // Not a mapping of its own: the picture of the step, then its pixels changed where that
    // lowers the blurred error without a byte more (see refineAbsolutePixels).
    bool refined = false;
    // Refined, and then the bytes the picture left below the budget spent on more pixels
    // refined (see spendSpareBytes).
    bool spent = false;

    friend bool operator==(const DetailStep&, const DetailStep&) = default;
};

// Whether two steps lay out colours the same way, and differ at most in how readily they merge
// or hold runs (and in what was done to them after mapping).
bool sameFamily(const DetailStep& one, const DetailStep& other);

// The weight that the steps of a family differ by (a merge weight, a hold), or none for a kind
// that has none.
float* runWeight(DetailStep& step);
const float* runWeight(const DetailStep& step);

// "diffuse 75%", "ordered", "none, runs merged at 0.004", "ordered, runs merged at 0.004,
// 60% carried down", "linear 100%, runs held at 0.01", "rows", "rows, pixels refined".
std::string describeStep(const DetailStep& step);

}  // namespace tavro
