uniform sampler2D prevTex;
uniform float sens;
uniform float decay;
uniform float warm;

// NaN or infinite texels of a float input count as 0.
float inputLum(vec2 p)
{
    return luma(fxFiniteOrZero(texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV)).rgb);
}

// The input luma at uv: four sub-samples `o` from it.
float inputLuma(vec2 o)
{
    return 0.25 * (inputLum(uv + vec2(-o.x, -o.y)) + inputLum(uv + vec2(o.x, -o.y))
                 + inputLum(uv + vec2(-o.x, o.y)) + inputLum(uv + vec2(o.x, o.y)));
}

// The motion field's texel at uv from this frame's input luma `lc` and the
// previous field: (history, raw motion, lc, 1).
vec4 motionFrom(float lc)
{
    vec4 p = texture(prevTex, uv);

    // Higher sensitivity lowers the threshold.
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(lc - p.b)) * warm;

    vec2 dx = vec2(fieldTexel.x, 0.0);
    vec2 dy = vec2(0.0, fieldTexel.y);
    float nb = 0.25 * (texture(prevTex, uv + dx).r + texture(prevTex, uv - dx).r
                     + texture(prevTex, uv + dy).r + texture(prevTex, uv - dy).r);
    // The trail spreads into its neighbours and fades; it is never held.
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);

    return vec4(hist, raw, lc, 1.0);
}
