#version 410 core
// Drawing of the debris pieces over and behind the effect image. The code
// that builds it puts two switches after the version line:
//   FX_DEBRIS_SHAPE  the material's shape, 0 to 8 (only its code is compiled)
//   FX_DEBRIS_LOOP   0: no piece touches the pixel, the effect image alone
//                    1: every pixel tests all 96 pieces (the plain loop)
//                    2: every pixel visits the pieces binned to its screen
//                       tile (tileBins, from the tile vertex stage)
//                    3: the binning pass: one texel per screen tile, a bit
//                       per piece whose reach or floor shadow can touch it,
//                       drawn piece by piece over the tiles of its box
//                       (from the binning vertex stage, which works out the
//                       piece's values) and added up by the blend
//                    4: the piece pass: a column per piece; row 0 holds
//                       what the binning pass tests each tile against, rows
//                       1 to 6 the gas's values that do not depend on the
//                       pixel (the tiled draw of shape 4 reads them; the
//                       stage draws it for the gas only)
//                    5: the binning pass working out every piece's reach at
//                       every tile itself (the tests' reference for 3 and 4)
// and the tests may add
//   FX_DEBRIS_GAS_PER_PIXEL  the tiled draw of the gas (shape 4) works out
//                       every piece at every pixel, as the plain loop does,
//                       instead of reading the piece pass's gas rows
#ifndef FX_DEBRIS_SHAPE
#define FX_DEBRIS_SHAPE 0
#endif
#ifndef FX_DEBRIS_LOOP
#define FX_DEBRIS_LOOP 1
#endif
#if FX_DEBRIS_LOOP == 2 && FX_DEBRIS_SHAPE == 4 && !defined(FX_DEBRIS_GAS_PER_PIXEL)
#define FX_DEBRIS_GAS_FROM_PASS 1
#endif

in vec2 uv;
#if FX_DEBRIS_LOOP == 2
flat in vec4 tileBins;
#elif FX_DEBRIS_LOOP == 3
flat in int piece;
flat in vec4 pieceBin;  // its binValues
#endif
#if FX_DEBRIS_LOOP == 3
layout(location = 1) out vec4 fragColor;  // the bins are colour attachment 1, beside the atlas
#else
layout(location = 0) out vec4 fragColor;
#endif

uniform sampler2D fxTex;     // this frame's effect image, premultiplied
uniform sampler2D atlasTex;  // the pieces' birth pictures
uniform float ptime;
uniform float mLife, mTwinkle, mAdditive, mQuant;
#if FX_DEBRIS_LOOP == 3 || FX_DEBRIS_LOOP == 5
uniform vec2 tileUV;   // one screen tile in uv
uniform vec2 pixelUV;  // one output pixel in uv
#endif
#ifdef FX_DEBRIS_GAS_FROM_PASS
uniform sampler2D reachTex;  // the piece pass's texels
#endif

#include "DebrisReach.glsl"

const int mShape = FX_DEBRIS_SHAPE;
const bool shiny = mShape == 1 || mShape == 3 || mShape == 8;
const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);  // key light

// The hash, evaluated as written: it turns the last bits of its argument
// into the result, so no step may be folded or fused.
float h21(vec2 p)
{
    precise vec2 q = fract(p * vec2(123.34, 456.21));
    q += dot(q, q + 45.32);
    precise float r = q.x * q.y;
    return fract(r);
}

vec3 unpm(vec4 c, vec3 d) { return c.a > 0.001 ? c.rgb / c.a : d; }

float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

#if FX_DEBRIS_LOOP >= 3 && FX_DEBRIS_LOOP <= 5

#if FX_DEBRIS_LOOP == 4

// Row `row` (1 to 6) of what the gas's draw works out of piece i before it
// looks at the pixel, with the same expressions in the same order, so that
// the tiled draw of shape 4 reads exactly the values the plain loop works
// out at every pixel. The gas draws the biggest and most pieces a pixel:
// this saves it the state reads, the reach and six sines and cosines per
// piece and pixel. Worked out for every material (96 texels a row): only
// the gas reads it.
vec4 gasRow(int i, int row)
{
    vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 S3 = texelFetch(s3Tex, ivec2(i, 0), 0);
    Reach r = pieceReach(S0, S2, S3);
    float life = S1.r;
    float age = (1.0 - life) * mLife;
    float ph = S2.g;
    float endB = 1.0 - smoothstep(0.0, 0.5, life);
    float sz = r.sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
    float blurLen = r.spd * lastDt * 0.5 / max(sz, 1e-4);
    bool blur = r.spd > 1e-4;
    vec2 e = blur ? r.vP / r.spd : vec2(0.0);
    float blurK = 1.0 - 1.0 / (1.0 + blurLen);
    float angle = S1.b + 0.0;
    float tilt = S3.b + 0.0;
    float ct = cos(tilt);
    float fore = max(abs(ct), 0.2);
    float ca = cos(angle), sa = sin(angle);
    float rot = age * (0.6 + 0.4 * fract(ph));
    vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
    vec2 o2 = vec2(cos(ph * 1.7 - rot), sin(ph * 1.7 - rot)) * 0.4;
    float variety = 0.72 + 0.56 * fract(ph * 3.17);
    float grown = 1.0 + mExpand * (1.0 - life);
    float dz = S3.r;
    float dof = clamp(abs(dz) * 0.35, 0.0, 0.6);
    vec4 rows[6] = vec4[6](vec4(r.cp, r.ext * r.ext, life), vec4(sz, ca, sa, fore), vec4(e, blurK, endB),
                           vec4(1.0 - 0.85 * endB, 1.0 - dof * 0.35, smoothstep(0.0, 0.3, life) / (1.0 + blurLen * 0.3),
                                1.0 - clamp(dz * 0.18, 0.0, 0.45)),
                           vec4(variety, dz, grown * grown, blur ? 1.0 : 0.0), vec4(o1, o2));
    return rows[row - 1];
}

void main()
{
    int i = int(gl_FragCoord.x);
    int row = int(gl_FragCoord.y);
    fragColor = row == 0 ? binValues(i) : gasRow(i, row);
}

#else

// The tile of this texel: its pixels, widened by a pixel on every side, in P
// space, and whether it reaches into the floor's band.
struct Tile {
    vec2 Plo, Phi;
    bool shadowBand;
};

Tile tileHere()
{
    ivec2 t = ivec2(gl_FragCoord.xy);
    vec2 lo = vec2(t) * tileUV - pixelUV;
    vec2 hi = min(vec2(t + 1) * tileUV, vec2(1.0)) + pixelUV;
    return Tile(vec2(lo.x * aspect, lo.y), vec2(hi.x * aspect, hi.y), lo.y < 0.08);
}

// Whether the piece with bin values b (binValues) can touch the tile.
bool touches(Tile tile, vec4 b)
{
    vec2 d = max(max(tile.Plo - b.xy, b.xy - tile.Phi), 0.0);  // from the centre to the nearest point of the tile
    // A dead piece's -1 and a shadowless piece's -1 fail both tests.
    bool hit = dot(d, d) <= b.z;
    return hit || (tile.shadowBand && d.x * d.x <= b.w);
}

#if FX_DEBRIS_LOOP == 3

void main()
{
    // Piece i's bit, 1 << (i % 24) in channel i / 24: the blend adds the
    // bits of all pieces, each a distinct power of two below 2^24, so the
    // sums are exact.
    vec4 bit = vec4(0.0);
    bit[piece / 24] = float(1u << uint(piece % 24));
    fragColor = touches(tileHere(), pieceBin) ? bit : vec4(0.0);
}

#else

void main()
{
    Tile tile = tileHere();
    uvec4 bits = uvec4(0u);
    for (int i = 0; i < 96; ++i) {
        if (touches(tile, binValues(i))) {
            uint bit = 1u << uint(i % 24);
            if (i < 24)
                bits.x |= bit;
            else if (i < 48)
                bits.y |= bit;
            else if (i < 72)
                bits.z |= bit;
            else
                bits.w |= bit;
        }
    }
    fragColor = vec4(bits);  // 24 bits a channel: exact in a float
}

#endif
#endif

#else

// What the pieces add up to at this pixel.
vec2 P;
vec3 env;       // bounce light from the effect around the pixel
vec3 floorTap;  // the effect's colour near the floor below the pixel
vec4 front, back;
vec3 glowF, glowB;
float floorShadow;

vec4 atlasAt(int i, vec2 q)
{
    vec2 tile = vec2(float(i % 12), float(i / 12));
    return texture(atlasTex, (tile + q) / vec2(12.0, 8.0));
}

// Contact shadow on the floor, in the bottom 8 % of the frame: the
// darkest any piece casts.
void addShadow(int i)
{
    vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    float life = texelFetch(s1Tex, ivec2(i, 0), 0).r;
    Reach r = pieceReach(S0, texelFetch(s2Tex, ivec2(i, 0), 0), texelFetch(s3Tex, ivec2(i, 0), 0));
    float hgt = S0.g - 0.03;
    if (hgt < 0.2 && uv.y < 0.08) {
        vec2 sp = vec2(P.x - r.cp.x, (P.y - 0.03) * 5.0);
        floorShadow = max(floorShadow, exp(-dot(sp, sp) / max(r.sz0 * r.sz0 * 2.0, 1e-6)) *
                                           exp(-max(hgt, 0.0) * 12.0) * step(0.001, life) * 0.5);
    }
}

// Lays a piece's colour c at coverage m over the layer it belongs to: in
// front of the body when it flies at the camera (depth dz), else behind it;
// the emissive part of it goes to that layer's glow.
void layPiece(vec4 c, float m, float emissive, float dz)
{
    bool isFront = dz < -0.05;
    if (emissive > 0.0) {
        if (isFront)
            glowF += c.rgb * m * emissive;
        else
            glowB += c.rgb * m * emissive;
        c *= 1.0 - emissive;
    }
    c *= m;
    if (isFront)
        front = c + front * (1.0 - c.a);
    else
        back = c + back * (1.0 - c.a);
}

#ifdef FX_DEBRIS_GAS_FROM_PASS
// addPiece of the gas with what does not depend on the pixel read from the
// piece pass (gasRow there): the same steps on the same values.
void addGasPiece(int i)
{
    vec4 k1 = texelFetch(reachTex, ivec2(i, 1), 0);  // centre, square of the reach, life
    vec2 dp0 = P - k1.xy;
    if (dot(dp0, dp0) > k1.z || k1.w <= 0.0)
        return;
    vec4 k2 = texelFetch(reachTex, ivec2(i, 2), 0);  // size, cosine and sine of the angle, foreshortening
    vec4 k3 = texelFetch(reachTex, ivec2(i, 3), 0);  // blur direction and shortening, end of life
    vec4 k4 = texelFetch(reachTex, ivec2(i, 4), 0);  // factors: end of life, depth of field, fade in, dimming
    vec4 k5 = texelFetch(reachTex, ivec2(i, 5), 0);  // variety, depth, growth squared, blurred
    vec4 k6 = texelFetch(reachTex, ivec2(i, 6), 0);  // the two lobes' centres
    float sz = k2.x;
    vec2 dp = dp0;
    if (k5.w > 0.5) {
        vec2 e = k3.xy;
        dp -= e * dot(dp, e) * k3.z;
    }
    float ca = k2.y, sa = k2.z;
    vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
    vec2 lf = vec2(l.x / k2.w, l.y);

    vec2 o1 = k6.xy;
    vec2 o2 = k6.zw;
    float rl = length(l);
    float m = (exp(-rl * rl * 2.2) + 0.7 * exp(-dot(l - o1, l - o1) * 3.0) +
               0.6 * exp(-dot(l - o2, l - o2) * 3.5)) * 0.32;
    vec4 c = vec4(unpm(atlasAt(i, clamp(l * 0.15 + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
    float emissive = mAdditive;

    c.rgb *= k5.x;
    m /= k5.z;

    float rb = length(lf);
    float blob = exp(-rb * rb * 1.6) * 0.85;
    m = mix(m, min(m, blob) + blob * 0.35, k3.w) * k4.x;

    float dz = k5.y;
    m *= k4.y;
    if (dz > 0.0)
        c.rgb *= k4.w;
    m *= k4.z;
    if (m <= 0.001)
        return;
    layPiece(c, m, emissive, dz);
}
#endif

void addPiece(int i)
{
#ifdef FX_DEBRIS_GAS_FROM_PASS
    addGasPiece(i);
#else
    vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 S3 = texelFetch(s3Tex, ivec2(i, 0), 0);
    Reach r = pieceReach(S0, S2, S3);
    vec2 dp0 = P - r.cp;
    float life = S1.r;
    if (dot(dp0, dp0) > r.ext * r.ext || life <= 0.0)
        return;

    float age = (1.0 - life) * mLife;
    float ph = S2.g;
    float endB = 1.0 - smoothstep(0.0, 0.5, life);  // the last part of its life: melt into a blur
    float sz = r.sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
#if FX_DEBRIS_SHAPE == 2
    // Only the leaf's row flutters (mFlutA, mFlutW); the other rows leave
    // the offset and the angles as they are, so their shapes skip the sines.
    vec2 fl = vec2(mFlutA / max(mFlutW, 0.001) * sin(mFlutW * age + ph), 0.0) * r.persp;
    vec2 dp = dp0 - fl;
#else
    vec2 dp = dp0;
#endif

    // Motion blur over one frame of shutter.
    float blurLen = r.spd * lastDt * 0.5 / max(sz, 1e-4);
    if (r.spd > 1e-4 && mShape != 3 && mShape != 6) {
        vec2 e = r.vP / r.spd;
        dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
    }
#if FX_DEBRIS_SHAPE == 8
    // Only the digital row snaps (mQuant).
    if (mQuant > 0.5) {
        float q = max(sz, 0.004);
        dp = P - (floor(r.cp / q) + 0.5) * q;  // snaps to a grid of its own size
    }
#endif

#if FX_DEBRIS_SHAPE == 2
    float angle = S1.b + (mFlutW > 0.0 ? 0.7 * sin(mFlutW * age + ph * 1.3) : 0.0);
    float tilt = S3.b + (mFlutW > 0.0 ? 0.9 * sin(mFlutW * 0.7 * age + ph) : 0.0);
#else
    float angle = S1.b + 0.0;
    float tilt = S3.b + 0.0;
#endif
    float ct = cos(tilt);
    float fore = max(abs(ct), mShape == 2 ? 0.38 : 0.2);  // edge-on pieces are foreshortened
    float ca = cos(angle), sa = sin(angle);
    vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;  // the pixel in the piece's frame
    vec2 lf = vec2(l.x / fore, l.y);
    vec3 n = normalize(vec3(ca * sin(tilt), sa * sin(tilt), ct));
    float dif = abs(dot(n, Lk));
    float backside = ct < 0.0 ? 0.62 : 1.0;

    float m = 0.0;
    vec4 c = vec4(0.0);
    float emissive = 0.0;
    float thick = 0.0;
    vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
#if FX_DEBRIS_SHAPE == 0
    // Irregular blob with two wobble harmonics.
    float th = satan(lf.y, lf.x);
    float rr = 0.72 + 0.14 * sin(th * 3.0 + ph) + 0.08 * sin(th * 5.0 + ph * 1.7);
    float rl = length(lf);
    m = 1.0 - smoothstep(rr - 0.06, rr, rl);
    thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, rl) * 0.35;
    c = atlasAt(i, tuv);
#elif FX_DEBRIS_SHAPE == 1
    // Polygon with 3 to 5 sides and a bright cut edge.
    float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
    float th = satan(lf.y, lf.x) + ph;
    float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
    float rl = length(lf);
    m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, rl);
    thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, rl);
    c = atlasAt(i, tuv);
    c.rgb += 0.3 * thick * c.a;
#elif FX_DEBRIS_SHAPE == 2
    // Leaf, pointed at both ends, shaded across, with a midrib.
    float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
    m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * step(abs(lf.y), 1.0);
    thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
    c = atlasAt(i, tuv);
    c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
    c.rgb += vec3(0.12, 0.14, 0.05) * exp(-lf.x * lf.x * 90.0) * c.a;
#elif FX_DEBRIS_SHAPE == 3
    // Drop stretched along its travel: a little sphere with a bright rim.
    vec2 e = r.spd > 1e-4 ? r.vP / r.spd : vec2(0.0, -1.0);
    vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
    q.x /= 1.0 + mStretch * r.spd * 8.0 + blurLen;
    float rl = length(q);
    m = 1.0 - smoothstep(0.85, 1.0, rl);
    vec3 body = unpm(atlasAt(i, vec2(0.5)), vec3(0.6));
    vec3 nd = vec3(q * 0.9, sqrt(max(1.0 - dot(q, q) * 0.81, 0.0)));
    float rim = 1.0 - nd.z;
    float fr = rim * rim * rim;
    vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr);
    col += pow(max(dot(reflect(-Lk, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0) * 1.6;
    c = vec4(col, 0.85 + 0.15 * fr);
    n = nd;
    dif = 1.0;
    backside = 1.0;
#elif FX_DEBRIS_SHAPE == 4
    // Three soft rolling lobes, made opaque, glowing by mAdditive.
    float rot = age * (0.6 + 0.4 * fract(ph));
    vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
    vec2 o2 = vec2(cos(ph * 1.7 - rot), sin(ph * 1.7 - rot)) * 0.4;
    float rl = length(l);
    m = (exp(-rl * rl * 2.2) + 0.7 * exp(-dot(l - o1, l - o1) * 3.0) + 0.6 * exp(-dot(l - o2, l - o2) * 3.5)) * 0.32;
    c = vec4(unpm(atlasAt(i, clamp(l * 0.15 + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
    emissive = mAdditive;
#elif FX_DEBRIS_SHAPE == 5
    // A point of light with a cross flare, twinkling.
    float rl = length(l);
    float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + ph * 5.0);
    m = (exp(-rl * rl * 14.0) +
         (exp(-abs(l.x) * 22.0) * exp(-l.y * l.y * 1.5) + exp(-abs(l.y) * 22.0) * exp(-l.x * l.x * 1.5)) * 0.5) *
        mix(1.0, tw, mTwinkle);
    c = vec4(mix(unpm(atlasAt(i, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
    emissive = 1.0;
#elif FX_DEBRIS_SHAPE == 6
    // A streak along its travel, cooling from white over orange to red.
    vec2 e = r.spd > 1e-4 ? r.vP / r.spd : vec2(0.0, 1.0);
    vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
    float len = 1.0 + mStretch * r.spd * 14.0 + blurLen;
    float along = clamp(q.x / len, -1.0, 0.3);
    m = exp(-q.y * q.y * 6.0) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len));
    m *= mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + ph * 7.0), mTwinkle);
    float cool = smoothstep(0.0, 1.0, age / max(mLife, 0.001));
    c = vec4(mix(mix(unpm(atlasAt(i, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8,
                 vec3(1.0, 0.35, 0.08), cool * 0.6),
             1.0);
    emissive = 1.0;
#elif FX_DEBRIS_SHAPE == 7
    // A round grain with its own brightness.
    m = 1.0 - smoothstep(0.7, 1.0, length(l));
    c = vec4(unpm(atlasAt(i, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(vec2(float(i), 3.0))), 1.0);
#else
    // A square that drops out at random, about one piece in six per
    // fifteenth of a second.
    if (h21(vec2(float(i), floor(ptime * 15.0))) < 0.18)
        return;
    vec2 lq = dp / sz;
    float sq = max(abs(lq.x), abs(lq.y));
    m = step(sq, 0.7);
    thick = step(0.55, sq) * 0.4;
    c = atlasAt(i, clamp(lq * 0.5 + 0.5, 0.02, 0.98));
#endif

    // Room light: key light, bounce from the effect around it and from the
    // floor below; the side face is in shade.
#if FX_DEBRIS_SHAPE != 3 && FX_DEBRIS_SHAPE != 4  // the gas row glows by half (mAdditive 0.5): never lit
    if (emissive < 0.5) {
        vec3 alb = unpm(c, vec3(0.5));
        float nearFloor = exp(-max(S0.g - 0.03, 0.0) * 10.0);
        vec3 floorBounce = floorTap * 0.25 * nearFloor;
        vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + floorBounce * alb;
        col = mix(col, col * 0.55, thick);
        if (shiny)
            col += pow(max(dot(reflect(-Lk, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8;
        c = vec4(min(col, 1.0) * c.a, c.a);
    }
#endif

    c.rgb *= 0.72 + 0.56 * fract(ph * 3.17);  // variety
#if FX_DEBRIS_SHAPE == 4
    float grown = 1.0 + mExpand * (1.0 - life);
    m /= grown * grown;  // the same mass over a bigger area
#elif FX_DEBRIS_SHAPE == 5
    m += 0.18 / (1.0 + dot(l, l) * 10.0);  // halo
#endif

    // End of life: a soft blob that fades.
    float rb = length(lf);
    float blob = exp(-rb * rb * 1.6) * 0.85;
    m = mix(m, min(m, blob) + blob * 0.35, endB) * (1.0 - 0.85 * endB);

    // Depth: out of focus and dimmer far away.
    float dz = S3.r;
    float dof = clamp(abs(dz) * 0.35, 0.0, 0.6);
    m *= 1.0 - dof * 0.35;
    if (dz > 0.0)
        c.rgb *= 1.0 - clamp(dz * 0.18, 0.0, 0.45);
    m *= smoothstep(0.0, 0.3, life) / (1.0 + blurLen * 0.3);
    if (m <= 0.001)
        return;
    layPiece(c, m, emissive, dz);
#endif
}

#if FX_DEBRIS_LOOP == 2
// The lowest piece index left in the tile's bins, taken out of them.
int takeFirst(inout uvec4 bits)
{
    int i = -1;
    if (bits.x != 0u) {
        i = findLSB(bits.x);
        bits.x &= bits.x - 1u;
    } else if (bits.y != 0u) {
        i = 24 + findLSB(bits.y);
        bits.y &= bits.y - 1u;
    } else if (bits.z != 0u) {
        i = 48 + findLSB(bits.z);
        bits.z &= bits.z - 1u;
    } else if (bits.w != 0u) {
        i = 72 + findLSB(bits.w);
        bits.w &= bits.w - 1u;
    }
    return i;
}
#endif

void main()
{
    vec4 f = texture(fxTex, uv);
    P = vec2(uv.x * aspect, uv.y);
    front = back = vec4(0.0);
    glowF = glowB = vec3(0.0);
    floorShadow = 0.0;
#if FX_DEBRIS_LOOP != 0
    vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0)) +
                texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
    env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
    floorTap = unpm(texture(fxTex, vec2(uv.x, 0.04)), env);
#endif
#if FX_DEBRIS_LOOP == 1
    for (int i = 0; i < 96; ++i) {
        addShadow(i);
        addPiece(i);
    }
#elif FX_DEBRIS_LOOP == 2
    // The shadow only in the bottom band: above it the loop ends at once
    // (an `if` would still cost its body on a software renderer).
    uvec4 bits = uvec4(tileBins);
    for (int k = uv.y < 0.08 ? takeFirst(bits) : -1; k >= 0; k = takeFirst(bits))
        addShadow(k);
    // Tiles without pieces are drawn by the FX_DEBRIS_LOOP 0 variant, so the
    // list holds at least one piece; testing at the end of the loop saves
    // the pass through the body that a test at the top would cost.
    bits = uvec4(tileBins);
    int i = takeFirst(bits);
    do {
        addPiece(i);
        i = takeFirst(bits);
    } while (i >= 0);
#endif

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = back + gB * (1.0 - back.a);
    behind = behind + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
    vec4 res = f + behind * (1.0 - f.a);  // the effect image in front of the pieces behind it
    vec4 infront = front + gF * (1.0 - front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    float a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, 0.0, a), a);
}

#endif
