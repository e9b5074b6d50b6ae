// The hardware renderer's vector compositor, written once over a vector width: eight
// columns at a time with SSE2 (video/hw_render.cpp), sixteen with AVX2 where the processor
// has it (video/hw_compose_avx2.cpp, built for AVX2 alone and chosen at run time). Each
// file instantiates it with its own register type; everything here has internal linkage,
// so that no AVX2 code can stand in for the SSE2 one at link time.
#pragma once
#include <cstdint>

#include "video/framebuffer.h"

// Each lane keeps its front and behind layer as a colour and an attribute halfword,
// order << 8 | VEC_FIRST | VEC_SECOND, so that one signed compare puts two layers in order
// (a sprite and a background never share an order) and the flags say what the effect needs.
constexpr uint16_t VEC_FIRST = 1;     // a first target of the colour effect
constexpr uint16_t VEC_SECOND = 2;    // a second target
constexpr uint16_t VEC_NONE = 0x7F00; // no layer behind: behind everything, no target
// The window control bits of the sprites and of the colour effects.
constexpr uint8_t WIN_OBJ = 0x10;
constexpr uint8_t WIN_EFFECTS = 0x20;

// What a line composes from, set up once per line.
struct HwVectorLine {
  const uint16_t* pixels[4]; // the backgrounds shown, front to back
  uint16_t attrs[4];
  uint16_t winBits[4]; // their bits in a window's control bits
  uint16_t backdrop, backdropAttr;
  uint16_t objFlags; // the sprites' target flags
  uint16_t eva, evb, evy;
  bool alphaMode, lightMode, darken; // BLDCNT mode 1, 2 or 3
  bool effects;                      // some effect may apply on the line
  const uint8_t* windows;            // each column's window control bits
  const uint16_t* objOrders;         // the sprite layer
  const uint16_t* objColors;
};

// BGS backgrounds; SPRITES: the sprite layer shows; KIND: VEC_PLAIN (no window, no
// effect: only the front layer matters), VEC_EFFECTS (no window) or VEC_WINDOWS.
enum HwVectorKind { VEC_PLAIN, VEC_EFFECTS, VEC_WINDOWS };

namespace {

// V: the vector width's operations on 16-bit lanes (V::LANES of them in a V::R).
template <class V> struct VecOps {
  using R = typename V::R;
  static R select(R mask, R a, R b) { return V::orr(V::andr(mask, a), V::andnot(mask, b)); }
  // Lanes where v has every bit of bit set.
  static R hasBits(R v, R bit) { return V::cmpeq(V::andr(v, bit), bit); }

  // Alpha blending of two colours (bits 15 clear), each channel a * eva + b * evb over 16,
  // clamped at 31. The green channel is worked on in place: its sum stays below 0x8000.
  static R blendAlpha(R a, R b, R eva, R evb) {
    const R red = V::set1(0x1F), green = V::set1(0x3E0);
    R r = V::add(V::mullo(V::andr(a, red), eva), V::mullo(V::andr(b, red), evb));
    R g = V::add(V::mullo(V::andr(a, green), eva), V::mullo(V::andr(b, green), evb));
    R bl = V::add(V::mullo(V::srli(a, 10), eva), V::mullo(V::srli(b, 10), evb));
    r = V::min(V::srli(r, 4), red);
    g = V::min(V::andnot(red, V::srli(g, 4)), green);
    bl = V::min(V::srli(bl, 4), red);
    return V::orr(V::orr(r, g), V::slli(bl, 10));
  }

  // Brightness up (each channel v + (31 - v) * evy / 16) or down (v - v * evy / 16).
  static R changeLight(R c, R evy, bool darken) {
    const R red = V::set1(0x1F);
    R out = V::zero();
    for (int shift = 0; shift <= 10; shift += 5) {
      R v = V::andr(V::srli(c, shift), red);
      R d = darken ? V::srli(V::mullo(v, evy), 4) : V::srli(V::mullo(V::sub(red, v), evy), 4);
      v = darken ? V::sub(v, d) : V::add(v, d);
      out = V::orr(out, V::slli(v, shift));
    }
    return out;
  }
};

// The same line as the per-pixel compositor gives, V::LANES columns at a time and without
// a run per window area. Backgrounds are taken from the front to the back: the first one
// opaque in a lane (and shown by its window area) is its front layer, the second its layer
// behind, and once every lane has both (only the front where no effect can apply, or where
// the front background is no first target of alpha blending: what is behind it then
// changes nothing) the layers further back are not looked at; the backdrop fills what is
// left. The sprite pixel then goes in front, behind or nowhere, and the effect is worked
// out per lane from the two layers' flags and applied with 16-bit arithmetic on the three
// channels.
template <class V, int BGS, bool SPRITES, int KIND> void composeVectorLine(uint16_t* out, const HwVectorLine& l) {
  using R = typename V::R;
  using Ops = VecOps<V>;
  static_assert(SCREEN_WIDTH % V::LANES == 0);
  constexpr bool BEHIND = KIND != VEC_PLAIN;
  const R noColor = V::set1(-1);
  const R zero = V::zero();
  const R colorMask = V::set1(0x7FFF);
  const uint16_t* pixels[BGS > 0 ? BGS : 1];
  R attrs[BGS > 0 ? BGS : 1], winBits[BGS > 0 ? BGS : 1];
  // Bit k: in front, background k blends with the layer behind it (a first target in
  // alpha mode). The same for the whole line, so testing it per column group costs a
  // well-predicted branch (an array of masks would be cleared on every call).
  uint32_t needs = 0;
  for (int k = 0; k < BGS; ++k) {
    pixels[k] = l.pixels[k];
    attrs[k] = V::set1(static_cast<int16_t>(l.attrs[k]));
    winBits[k] = V::set1(static_cast<int16_t>(l.winBits[k]));
    if (l.alphaMode && (l.attrs[k] & VEC_FIRST)) needs |= 1u << k;
  }
  const R backdrop = V::set1(static_cast<int16_t>(l.backdrop));
  const R backdropAttr = V::set1(static_cast<int16_t>(l.backdropAttr));
  const R objFlags = V::set1(static_cast<int16_t>(l.objFlags));
  const R objBit = V::set1(WIN_OBJ), effectBit = V::set1(WIN_EFFECTS);
  const R first = V::set1(VEC_FIRST), second = V::set1(VEC_SECOND);
  const R alphaMode = l.alphaMode ? noColor : zero, lightMode = l.lightMode ? noColor : zero;
  const R lineEffects = l.effects ? noColor : zero;
  const R eva = V::set1(static_cast<int16_t>(l.eva)), evb = V::set1(static_cast<int16_t>(l.evb));
  const R evy = V::set1(static_cast<int16_t>(l.evy));
  const R none = V::set1(static_cast<int16_t>(VEC_NONE));
  for (int x = 0; x < SCREEN_WIDTH; x += V::LANES) {
    R win = zero;
    if constexpr (KIND == VEC_WINDOWS) win = V::widen(l.windows + x);
    // have1: lanes with a front layer, have2: with a layer behind too. A lane's colour and
    // attribute are zero until set, so that setting them is an or.
    // need: lanes whose front background blends with the layer behind it; elsewhere that
    // layer changes nothing (a sprite in front of it has the front background behind it).
    R fc = zero, fa = zero, bc = zero, ba = zero, have1 = zero, have2 = zero, need = zero;
    for (int k = 0; k < BGS; ++k) {
      R v = V::load(pixels[k] + x);
      R opaque = V::cmpgt(v, noColor);
      if constexpr (KIND == VEC_WINDOWS) opaque = V::andr(opaque, Ops::hasBits(win, winBits[k]));
      R newFront = V::andnot(have1, opaque);
      fc = V::orr(fc, V::andr(newFront, v));
      fa = V::orr(fa, V::andr(newFront, attrs[k]));
      if constexpr (BEHIND) {
        R newBehind = V::andnot(have2, V::andr(opaque, have1));
        bc = V::orr(bc, V::andr(newBehind, v));
        ba = V::orr(ba, V::andr(newBehind, attrs[k]));
        have2 = V::orr(have2, newBehind);
        if ((needs >> k) & 1) need = V::orr(need, newFront);
      }
      have1 = V::orr(have1, opaque);
      if (k + 1 < BGS) {
        // Done once every lane has its front and, where it needs one, the layer behind.
        R done = BEHIND ? V::andnot(V::andnot(have2, need), have1) : have1;
        if (V::all(done)) break;
      }
    }
    // The backdrop: the front where no background is, behind the only one where one is;
    // nothing behind the backdrop.
    fc = V::orr(fc, V::andnot(have1, backdrop));
    fa = V::orr(fa, V::andnot(have1, backdropAttr));
    if constexpr (BEHIND) {
      R onlyOne = V::andnot(have2, have1);
      bc = V::orr(bc, V::andr(onlyOne, backdrop));
      ba = V::orr(ba, V::orr(V::andr(onlyOne, backdropAttr), V::andnot(have1, none)));
    }
    if constexpr (SPRITES) {
      // The sprite layer's orders are order << 8 (HW_OBJ_NONE where there is no sprite
      // pixel, behind everything), its colours have bit 15 set when semi-transparent.
      R sa = V::load(l.objOrders + x);
      R sc = V::load(l.objColors + x);
      if constexpr (KIND == VEC_WINDOWS) sa = V::orr(sa, V::andnot(Ops::hasBits(win, objBit), colorMask));
      sa = V::orr(sa, objFlags);
      R inFront = V::cmpgt(fa, sa);
      if constexpr (BEHIND) {
        R behindOnly = V::andnot(inFront, V::cmpgt(ba, sa));
        bc = Ops::select(inFront, fc, Ops::select(behindOnly, sc, bc));
        ba = Ops::select(inFront, fa, Ops::select(behindOnly, sa, ba));
      }
      fc = Ops::select(inFront, sc, fc);
      fa = Ops::select(inFront, sa, fa);
    }
    R c = V::andr(fc, colorMask);
    if constexpr (BEHIND) {
      R allowed = lineEffects;
      if constexpr (KIND == VEC_WINDOWS) allowed = V::andr(allowed, Ops::hasBits(win, effectBit));
      // A semi-transparent sprite in front blends with a second target whatever the mode; a
      // first target in front blends in alpha mode, changes brightness in the others.
      R isFirst = Ops::hasBits(fa, first);
      R alpha = V::andr(V::andr(allowed, Ops::hasBits(ba, second)),
                        V::orr(V::andr(isFirst, alphaMode), V::cmpgt(zero, fc)));
      if (V::any(alpha)) c = Ops::select(alpha, Ops::blendAlpha(c, V::andr(bc, colorMask), eva, evb), c);
      if (l.lightMode) {
        R light = V::andnot(alpha, V::andr(V::andr(allowed, isFirst), lightMode));
        if (V::any(light)) c = Ops::select(light, Ops::changeLight(c, evy, l.darken), c);
      }
    }
    V::store(out + x, c);
  }
}

using HwVectorComposer = void (*)(uint16_t*, const HwVectorLine&);
template <class V, bool SPRITES, int KIND> constexpr HwVectorComposer hwVectorByCount[5] = {
    composeVectorLine<V, 0, SPRITES, KIND>, composeVectorLine<V, 1, SPRITES, KIND>,
    composeVectorLine<V, 2, SPRITES, KIND>, composeVectorLine<V, 3, SPRITES, KIND>,
    composeVectorLine<V, 4, SPRITES, KIND>};
// By sprites shown, kind, backgrounds.
template <class V> constexpr const HwVectorComposer* hwVectorComposers[2][3] = {
    {hwVectorByCount<V, false, VEC_PLAIN>, hwVectorByCount<V, false, VEC_EFFECTS>,
     hwVectorByCount<V, false, VEC_WINDOWS>},
    {hwVectorByCount<V, true, VEC_PLAIN>, hwVectorByCount<V, true, VEC_EFFECTS>,
     hwVectorByCount<V, true, VEC_WINDOWS>}};

} // namespace

// The AVX2 composers (video/hw_compose_avx2.cpp): composes line l into out as
// composeVectorLine does, sixteen columns at a time. Only where the file was built for
// AVX2 (hwComposeAvx2Built) and the processor has it; the check runs in code built for
// every processor.
void hwComposeVectorAvx2(bool sprites, int kind, int bgCount, uint16_t* out, const HwVectorLine& l);
extern const bool hwComposeAvx2Built;
