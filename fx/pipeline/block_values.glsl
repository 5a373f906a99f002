
// Values an effect computes once per block of its grid: fxBlocks holds
// fxBlockTexels texels per block side by side, one row of blocks per texel
// row, block fxBlockOrigin at texel (0, 0). fxBlock gives texel k of block
// bid; a block outside the texture reads the nearest one.
uniform sampler2D fxBlocks;
uniform vec2 fxBlockOrigin;
uniform int fxBlockTexels;
vec4 fxBlock(vec2 bid, int k)
{
    ivec2 i = ivec2(bid - fxBlockOrigin);
    ivec2 t = clamp(ivec2(i.x * fxBlockTexels + k, i.y), ivec2(0), textureSize(fxBlocks, 0) - 1);
    return texelFetch(fxBlocks, t, 0);
}
