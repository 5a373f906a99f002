
void main()
{
    ivec2 t = ivec2(gl_FragCoord.xy);
    int block = t.x / fxBlockTexels;
    fragColor = fxBlockValues(fxBlockOrigin + vec2(float(block), float(t.y)), t.x - block * fxBlockTexels);
}
