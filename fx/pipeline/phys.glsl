#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
// Stage 1's result as a second output, so that one draw can write both
// stages into two attachments; ignored where no second attachment is bound.
layout(location = 1) out vec4 physOut;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
uniform float stage;
#ifdef FX_PHYS_GRADIENTS
// The gradients and the time difference at field texels (phys_grad.glsl),
// with a margin: field uv p reads it at p * gradMap.xy + gradMap.zw.
uniform sampler2D gradTex;
uniform vec4 gradMap;
// The neighbour spread's inputs side by side (phys_nbr.glsl): the field's
// g in r, the body's velocity in g and b.
uniform sampler2D nbrTex;
#endif

void main()
{
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 P = texture(physTex, uv);
    vec4 V = texture(physVTex, uv);

    // Lucas-Kanade over a 5 x 5 window.
    float sxx = 0.0;
    float sxy = 0.0;
    float syy = 0.0;
    float sxt = 0.0;
    float syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
#ifdef FX_PHYS_GRADIENTS
            vec3 d = texture(gradTex, q * gradMap.xy + gradMap.zw).xyz;
            vec2 g = d.xy;
            float t = d.z;
#else
            vec2 g = signalGradient(fieldTex, q, e);
            float t = signalRate(fieldTex, physVTex, q, dt);
#endif
            float w = exp(-float(i * i + j * j) * 0.25);
            sxx += g.x * g.x * w;
            sxy += g.x * g.y * w;
            syy += g.y * g.y * w;
            sxt += g.x * t * w;
            syt += g.y * t * w;
        }
    }

    // Regularised solve.
    float tr = sxx + syy;
    float lambda = 0.02 * tr + 0.001;
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt,
                    (sxx + lambda) * syt - sxy * sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    // Keying and sensor noise does not count as motion.
    vn *= smoothstep(0.03, 0.09, length(vn));

    // Flow is trusted only where there is structure to track.
    float trust = smoothstep(20.0, 200.0, tr) * warm;

    // Neighbour spread: velocities from inside the body count more.
    vec2 nSum = vec2(0.0);
    float mSum = 0.0;
    for (int k = 0; k < 8; ++k) {
        float angle = 6.2831853 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(angle), sin(angle)) * e * 2.5;
#ifdef FX_PHYS_GRADIENTS
        vec3 s = texture(nbrTex, q).rgb;
        float m = 0.3 + s.r;
        nSum += m * s.gb;
#else
        float m = 0.3 + texture(fieldTex, q).g;
        nSum += m * texture(physTex, q).rg;
#endif
        mSum += m;
    }
    vec2 nbr = nSum / mSum;

    // The body keeps its velocity longer than empty space.
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * mix(4.0, 1.5, inside));

    vec2 vel = mix(mix(nbr, P.rg, 0.35) * keep, vn, 0.6 * trust) * warm;
    vec2 acc = clamp((vel - P.rg) / dt, -6.0, 6.0);

    // Damped spring, 1.6 Hz, damping ratio 0.35; semi-implicit Euler step.
    const float stiffness = 101.0;
    float damping = 2.0 * 0.35 * sqrt(stiffness);
    // Bounded far beyond any real swing, so an absurd Inertia value cannot
    // overflow the half-float field.
    vec2 sv = clamp(V.rg + (-stiffness * P.ba - damping * V.rg - 3.0 * inertia * acc) * dt, -64.0, 64.0);
    vec2 d = clamp(P.ba + sv * dt, -0.08, 0.08);

    physOut = vec4(vel, d * warm);
    fragColor = stage < 0.5 ? vec4(sv * warm, F.g, F.a) : physOut;
}
