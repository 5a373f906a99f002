
// ===== ORVA helpers =====
// Opens main: uv, P, texel size, the premultiplied input s4 with alpha a, straight colour s and luma L.
// One line: line continuations are not part of GLSL 4.10.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = s4.a > 1e-4 ? s4.rgb / s4.a : vec3(0.0); float L = luma(s);

vec3 S(vec2 p) { return srcRGB(p); }
float LU(vec2 p) { return luma(srcRGB(p)); }
float tick(float r) { return floor(time * r); }
float grain(float amt) { return (hash21(gl_FragCoord.xy + fract(time * 13.7) * 97.0) - 0.5) * amt; }

vec3 rgb2hsv(vec3 c) {
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    float e = 1.0e-10;
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}
vec3 hsv2rgb(vec3 c) {
    vec3 p = clamp(abs(fract(c.x + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
    return c.z * mix(vec3(1.0), p, c.y);
}
vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }
float contrastF(float v, float c) { return clamp((v - 0.5) * (1.0 + 2.0 * c) + 0.5, 0.0, 1.0); }

// Sobel gradient magnitude of the picture's luma, taps r pixels apart.
float edgeMag(vec2 uv, float r) {
    vec2 o = r / resolution;
    float tl = LU(uv + vec2(-o.x, o.y));
    float tc = LU(uv + vec2(0.0, o.y));
    float tr = LU(uv + vec2(o.x, o.y));
    float ml = LU(uv + vec2(-o.x, 0.0));
    float mr = LU(uv + vec2(o.x, 0.0));
    float bl = LU(uv + vec2(-o.x, -o.y));
    float bc = LU(uv + vec2(0.0, -o.y));
    float br = LU(uv + vec2(o.x, -o.y));
    float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
    return sqrt(gx * gx + gy * gy);
}

// Radial blur: centre weight 2, eight directions with taps at r and r/2 pixels.
vec3 blurR(vec2 uv, float r) {
    vec2 px = 1.0 / resolution;
    vec3 acc = S(uv) * 2.0;
    for (int i = 0; i < 8; i++) {
        float ang = float(i) * 0.785398 + 0.39;
        vec2 d = vec2(cos(ang), sin(ang)) * px * r;
        acc += S(uv + d) + S(uv + d * 0.5) * 1.5;
    }
    return acc / 22.0;
}

// Voronoi: nearest and second-nearest distance to the jittered cell points.
vec2 vor(vec2 q) {
    vec2 id = floor(q);
    float d1 = 9.0;
    float d2 = 9.0;
    for (int j = -1; j <= 1; j++) {
        for (int i = -1; i <= 1; i++) {
            vec2 cell = id + vec2(float(i), float(j));
            float d = length(q - (cell + hash22(cell)));
            if (d < d1) {
                d2 = d1;
                d1 = d;
            } else if (d < d2) {
                d2 = d;
            }
        }
    }
    return vec2(d1, d2);
}

// Volume shading, blend with the input by Mix, premultiply and guard.
vec4 finish(vec3 col, float alpha, vec2 uv) {
    vec4 o = srcPM(uv);
    vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3(0.0);
    vec3 c = mix(orig, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
    float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
    return safePM(vec4(c * aa, aa));
}
// ===== end ORVA helpers =====

void main()
{
    SETUP
    // Square blocks in P space; every pixel of a block decides by the block centre.
    vec2 bs = vec2(max(Block, 1e-3));
    vec2 bid = floor(P / bs);
    vec2 bc = (bid + 0.5) * bs;
    float mv = motionAt(toUV(bc)).r;
    float on = mv >= 0.25 ? Mosh : 0.0;

    // One flat tile colour per block from a point up to a block away, new ten times a second.
    vec3 h = hash32(bid + floor(time * 10.0));
    vec4 bsrc = srcPM(toUV(bc + (h.xy - 0.5) * bs * 2.0 * on));
    vec3 bcol = bsrc.a > 1e-3 ? bsrc.rgb / bsrc.a : vec3(0.0);
    vec3 mag = mix(bcol, vec3(1.0, 0.1, 0.75) * (0.35 + 0.9 * luma(bcol)), Magenta);
    vec3 still = mix(s, vec3(luma(s) * 0.8), Gray);

    // Cyan frame on moving blocks next to a still one.
    float edgeM = 0.0;
    if (mv >= 0.25) {
        float n0 = motionAt(toUV(bc + vec2(bs.x, 0.0))).r;
        float n1 = motionAt(toUV(bc - vec2(bs.x, 0.0))).r;
        float n2 = motionAt(toUV(bc + vec2(0.0, bs.y))).r;
        float n3 = motionAt(toUV(bc - vec2(0.0, bs.y))).r;
        if (min(min(n0, n1), min(n2, n3)) < 0.25) edgeM = 1.0;
    }
    vec2 f = abs(fract(P / bs) - 0.5);
    float cyanEdge = max(f.x, f.y) >= 0.42 ? edgeM * Cyan : 0.0;

    vec3 col = mix(still, mag, on);
    col = mix(col, vec3(0.2, 0.85, 1.0), cyanEdge);
    float al = max(a, max(on * bsrc.a, cyanEdge));
    fragColor = finish(clamp(col, 0.0, 1.0), al, uv);
}
