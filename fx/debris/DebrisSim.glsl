#version 410 core
// One step of the 96 debris pieces. Piece i is texel (i, 0) of the four state
// textures; every pass runs the whole update and writes the quarter of the
// new state that `stage` names. Locations 1 to 3 always hold quarters 1 to
// 3: with the four state textures attached as colour attachments 0 to 3,
// one stage-0 pass writes the whole new state.
in vec2 uv;
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 state1;
layout(location = 2) out vec4 state2;
layout(location = 3) out vec4 state3;

uniform sampler2D fxTex;      // this frame's effect image
uniform sampler2D s0Tex;      // pos.xy, vel.xy
uniform sampler2D s1Tex;      // life, grav, angle, spin
uniform sampler2D s2Tex;      // size, seed, spawned, lifeS
uniform sampler2D s3Tex;      // z, vz, tilt, tiltSpeed
uniform sampler2D physTex;    // rg body velocity
uniform sampler2D fieldTex;   // r mask, g soft mask, b wide mask
uniform sampler2D motionTex;  // r motion history

uniform float useMotion;
uniform float mSizeBy, mRest, mFric, mCollide, mFloor;
uniform float dt, amount, inertia, seed, stage, aspect;
uniform float mG, mTau, mInherit, mPop, mSpin, mLife, mSizeMin, mSizeMax, mSpawn, mDrip, mTurb;

// The hash, evaluated as written: it turns the last bits of its argument
// into the result, so no step may be folded or fused.
float h21(vec2 p)
{
    precise vec2 q = fract(p * vec2(123.34, 456.21));
    q += dot(q, q + 45.32);
    precise float r = q.x * q.y;
    return fract(r);
}

// Gradient of the wide mask around p, by central differences 0.004 apart.
vec2 wideGradient(vec2 p)
{
    return vec2(texture(fieldTex, p + vec2(0.004, 0.0)).b - texture(fieldTex, p - vec2(0.004, 0.0)).b,
                texture(fieldTex, p + vec2(0.0, 0.004)).b - texture(fieldTex, p - vec2(0.0, 0.004)).b);
}

void main()
{
    int i = int(gl_FragCoord.x);
    float fi = float(i);
    vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 S3 = texelFetch(s3Tex, ivec2(i, 0), 0);

    vec2 pos = S0.xy;
    vec2 vel = S0.zw;
    float life = S1.x, grav = S1.y, angle = S1.z, spin = S1.w;
    float size = S2.x, pieceSeed = S2.y, spawned = 0.0;
    float lifeS = S2.w > 0.1 ? S2.w : 1.0;
    float z = S3.x, vz = S3.y, tilt = S3.z, tiltSpeed = S3.w;

    if (life > 0.0) {
        // Drag and gravity, solved exactly for the step; bigger pieces are
        // heavier for their area.
        float sizeMid = (mSizeMin + mSizeMax) * 0.5;
        float tau = mTau * clamp(size / max(sizeMid, 1e-4), 0.35, 2.8);
        float k = exp(-dt / tau);
        vec2 gv = vec2(0.0, -grav) * tau;
        vec2 v0 = vel;
        vel = gv + (v0 - gv) * k;
        vel += (vec2(h21(vec2(fi, seed)), h21(vec2(seed, fi + 5.0))) - 0.5) * mTurb * vec2(1.0 / aspect, 1.0) *
               sqrt(dt) * 4.0;
        pos += gv * dt + (v0 - gv) * tau * (1.0 - k);
        float age = (1.0 - life) * mLife;

        // The body: pieces at its depth bounce off it and are pushed out.
        if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
            vec4 Fc = texture(fieldTex, pos);
            if (Fc.r > 0.5) {
                vec2 gn = wideGradient(pos);
                vec2 gP = vec2(gn.x / aspect, gn.y);
                float gLen = length(gP);
                if (gLen > 1e-6) {
                    vec2 n = -gP / gLen;
                    vec2 vP = vec2(vel.x * aspect, vel.y);
                    vec2 bP = texture(physTex, pos).rg * 1.6;
                    bP.x *= aspect;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide;
                        float fr = mFric * mCollide;
                        vr = -r * vn * n + vt * (1.0 - fr);
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;  // grazing hits make it tumble
                        tiltSpeed += abs(vn) * 6.0 * fr;
                        vP = bP + vr;
                        vel = vec2(vP.x / aspect, vP.y);
                    }
                    float pen = max((Fc.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += vec2(n.x / aspect, n.y) * pen * mCollide;
                }
            }
        }

        // The floor: bounce, settle, slide and lie down flat.
        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06)
                        vel.y = 0.0;
                    vel.x *= 1.0 - mFric * 0.7;
                    spin *= 0.4;
                    tiltSpeed *= 0.3;
                }
                vel.x *= exp(-dt * 6.0 * mFric);
                tilt = mix(tilt, floor(tilt / 3.14159 + 0.5) * 3.14159, 0.25);
            }
        }

        // The side walls.
        if (mCollide > 0.0) {
            if (pos.x < 0.0 && vel.x < 0.0) {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            }
            if (pos.x > 1.0 && vel.x > 0.0) {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        vz *= k;
        z = clamp(z + vz * dt, -1.1, 3.0);
        angle += spin * dt;
        spin *= exp(-dt / 1.5);
        tilt += tiltSpeed * dt;
        tiltSpeed *= exp(-dt / 2.0);

        life -= dt / (mLife * lifeS);
        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35)
            life = 0.0;
    } else if (h21(vec2(fi, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
        // A free slot: the first of 24 random places on the moving outline
        // of an opaque picture gives birth to a piece.
        for (int kk = 0; kk < 24; ++kk) {
            float fk = float(kk);
            vec2 c = vec2(h21(vec2(fi * 1.37 + fk, seed * 1.1)), h21(vec2(fk * 2.11 + fi, seed * 1.7 + 3.0)));
            vec2 bv = texture(physTex, c).rg * 1.6;
            float spd = length(bv * vec2(aspect, 1.0));
            float edge = 1.0 - abs(texture(fieldTex, c).b - 0.5) * 2.0;
            float mot = useMotion > 0.5 ? texture(motionTex, c).r : 1.0;
            if (edge < 0.35 || mot < 0.3 || texture(fxTex, c).a < 0.6)
                continue;
            vec2 gn = wideGradient(c);
            float gLen = length(gn);
            vec2 nout = gLen > 1e-5 ? -gn / gLen : vec2(0.0);
            bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
            if (spd < 0.15 && !drip)
                continue;
            if (drip && h21(vec2(fi + 3.0, seed * 2.3)) > 0.25)
                continue;

            vec4 hh = vec4(h21(vec2(fi, seed + 7.0)), h21(vec2(fi + 9.0, seed)), h21(vec2(seed, fi * 3.0)),
                           h21(vec2(seed * 0.7, fi + 11.0)));
            float strong = smoothstep(0.15, 1.2, spd);  // gentle to violent move
            vec2 inherited = bv * mInherit * inertia;
            pos = c;
            if (drip)
                vel = vec2(0.0, -0.05);
            else
                vel = inherited + nout * (mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong)) * vec2(1.0 / aspect, 1.0) * inertia +
                      (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
            z = 0.0;
            vz = drip ? 0.0 : (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
            life = 1.0;
            grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
            angle = 0.0;
            spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
            tilt = 0.0;
            tiltSpeed = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);

            float sMid = (mSizeMin + mSizeMax) * 0.5;
            float tgt = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = mix(sMid, tgt, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
            size *= exp((hh.w - 0.5) * 1.9);  // wide log-normal spread
            size = clamp(size, mSizeMin * 0.4, mSizeMax * 2.0);
            // Light pieces are flung harder, heavy ones lag.
            float massK = clamp(size / max(sMid, 1e-4), 0.4, 2.5);
            if (!drip)
                vel = (vel - inherited) / sqrt(massK) + inherited * (0.7 + 0.6 * fract(hh.y * 5.3));

            lifeS = 0.6 + 0.8 * fract(hh.x * 7.31 + hh.w);
            pieceSeed = hh.x * 97.0;
            spawned = 1.0;
            break;
        }
    }

    vec4 o0 = vec4(pos, vel);
    vec4 o1 = vec4(max(life, 0.0), grav, angle, spin);
    vec4 o2 = vec4(size, pieceSeed, spawned, lifeS);
    vec4 o3 = vec4(z, vz, tilt, tiltSpeed);
    // The state is carried from frame to frame: a piece whose state is not
    // finite (from a bad field or picture) dies and leaves a clean slot.
    if (!(all(fxIsFinite(o0)) && all(fxIsFinite(o1)) && all(fxIsFinite(o2)) && all(fxIsFinite(o3)))) {
        o0 = o1 = o2 = o3 = vec4(0.0);
    }
    fragColor = stage < 0.5 ? o0 : stage < 1.5 ? o1 : stage < 2.5 ? o2 : o3;
    state1 = o1;
    state2 = o2;
    state3 = o3;
}
