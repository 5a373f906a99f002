
void main() { vec4 v = fxState(i_uv / maxUV); fragColor = mix(clamp(v, vec4(0.0), vec4(65000.0)), vec4(0.0), fxIsNaN(v)); }
