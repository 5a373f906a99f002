// A piece's place on screen and how far it can reach, from its state: the
// draw starts every piece from pieceReach, and the binning pass tests every
// screen tile against binValues. One text for the binning vertex stage and
// the draw program, so that both work the values out alike.
uniform sampler2D s0Tex, s1Tex, s2Tex, s3Tex;
uniform float aspect, lastDt;
uniform float mStretch, mExpand, mFlutA, mFlutW;
// The shape's outline: the radius, in the piece's own units (the pixel's
// distance from the centre over its size), beyond which the shape's coverage
// stays below the draw's cut of 0.001, so that the draw skips the piece
// there; 0 when the shape gives no such radius. `binStretch` is 1 when the
// outline stretches along the travel (drops).
uniform float binOutline, binStretch;

const float DCAM = 2.0;  // camera distance: about two frame heights from the performer

// Where a piece appears on screen and how far from there it can colour a
// pixel, in P space (x scaled by the aspect ratio).
struct Reach {
    float persp;  // nearer is bigger
    vec2 cp;      // projected centre
    vec2 vP;      // projected velocity
    float spd;
    float sz0;
    float ext;    // radius of the circle outside which it shows nothing
};

Reach pieceReach(vec4 S0, vec4 S2, vec4 S3)
{
    Reach r;
    vec2 C = vec2(aspect * 0.5, 0.5);
    r.persp = DCAM / max(DCAM + S3.r, 0.35);
    r.cp = C + (vec2(S0.r * aspect, S0.g) - C) * r.persp;
    r.vP = vec2(S0.b * aspect, S0.a) * r.persp;
    r.spd = length(r.vP);
    r.sz0 = S2.r * r.persp;
    r.ext = r.sz0 * (1.0 + mStretch * r.spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + r.spd * lastDt * 1.5;
    return r;
}

// Floor shadows below 1/2048 are left out of the bins.
const float kShadowCut = 6.931472;  // ln(1024): 0.5 * exp(-x) < 1/2048 beyond it

// Piece i: its projected centre, the square of the radius beyond which it
// adds nothing (-1 for a dead piece), and the square of the horizontal
// distance beyond which its floor shadow stays below the cut (-1 when it
// casts none). The binning pass tests every tile against these values,
// computed once per piece rather than once per piece and tile.
vec4 binValues(int i)
{
    vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    float life = texelFetch(s1Tex, ivec2(i, 0), 0).r;
    Reach r = pieceReach(S0, texelFetch(s2Tex, ivec2(i, 0), 0), texelFetch(s3Tex, ivec2(i, 0), 0));
    // Beyond the outline the draw finds a coverage of 0.001 or less and
    // adds nothing. The pixel's offset shrinks by the motion blur to no
    // less than 1 / (1 + blurLen) of itself and moves by the flutter;
    // near its end a piece melts into a blob whose coverage is below
    // 5e-4 beyond 2 units.
    float endB = 1.0 - smoothstep(0.0, 0.5, life);
    float sz = r.sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
    float blurLen = r.spd * lastDt * 0.5 / max(sz, 1e-4);
    float outline = endB > 0.0 ? max(binOutline, 2.0) : binOutline;
    float cover = outline * sz * (1.0 + blurLen + binStretch * mStretch * r.spd * 8.0) * 1.02 +
                  abs(mFlutA / max(mFlutW, 0.001)) * r.persp + 1e-5;
    float reach = binOutline > 0.0 ? min(r.ext, cover) : r.ext;
    float hgt = S0.g - 0.03;
    float shadowReach = max(r.sz0 * r.sz0 * 2.0, 1e-6) * (kShadowCut - max(hgt, 0.0) * 12.0);
    return vec4(r.cp, life > 0.0 ? reach * reach : -1.0, life >= 0.001 && hgt < 0.2 ? shadowReach : -1.0);
}
