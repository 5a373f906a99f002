
// ===== QelFX finite test =====
// The one test for non-finite values, on the bits: |v| below 0x7F800000 is
// finite, equal is infinite, above is NaN. A compiler may assume finite
// math and fold isnan(), isinf() and comparisons with NaN to constants.
uvec4 fxAbsBits(vec4 v) { return floatBitsToUint(v) & uvec4(0x7FFFFFFFu); }
bvec4 fxIsFinite(vec4 v) { return lessThan(fxAbsBits(v), uvec4(0x7F800000u)); }
bvec4 fxIsNaN(vec4 v) { return greaterThan(fxAbsBits(v), uvec4(0x7F800000u)); }
// Each component that is not finite becomes 0.
vec4 fxFiniteOrZero(vec4 v) { return mix(vec4(0.0), v, fxIsFinite(v)); }
