/*
 * Prices the last frame an effect drew, pass by pass, as texture reads and arithmetic per output
 * pixel. CostOfLastFrame reads the effect's state, gathers a row of pixels, draws and fragment
 * text for each pass, checks that each text belongs to a program built in the current GL context,
 * and has Count turn it into instruction counts. The frame must therefore be drawn first, and the
 * context it was built in must still be current. A pass without a built program ends the call with
 * an error, so the sums never silently leave it out. PrintCostTable then prints the finished table
 * with the passthrough copy beneath for comparison.
 */
#include "tools/bench/FrameCost.h"

#include <algorithm>
#include <bitset>
#include <map>

#include "fx/debris/DebrisMaterials.h"
#include "fx/debris/DebrisShaders.h"
#include "fx/pipeline/FrameParams.h"
#include "fx/pipeline/InertiaTiles.h"
#include "fx/pipeline/QuadShaders.h"
#include "fx/pipeline/Relief.h"
#include "gl/ShaderProgram.h"
#include "platform/Platform.h"
#include "quickstart/FragmentSource.h"
#include "tools/bench/Scenes.h"

namespace qelbench {
namespace {

// The fragment texts of the programs built in the current GL context, as
// handed to ShaderProgram::Build (read from the shared-program registry).
class BuiltTexts {
public:
    BuiltTexts()
    {
        // The context is taken once, here, so the object is a snapshot: programs built later are
        // not seen by Find or Has.
        void* context = platform::CurrentGLContext();
        for (const ffglex::SharedProgram& record : ffglex::SharedProgramRegistry::Instance().Records()) {
            if (record.context != context)
                continue;
            // vertex 0x01 geometry 0x01 fragment 0x01 varyings
            const size_t first = record.programKey.find('\x01');
            // The key's parts are divided by 0x01 bytes, and the fragment text lies between the
            // second and the third. For a key V|G|F|x, with | for the byte, the marks are at 1, 3
            // and 5, and substr(4, 1) gives F. A change to the key's layout must be followed here.
            const size_t second = record.programKey.find('\x01', first + 1);
            const size_t third = record.programKey.find('\x01', second + 1);
            if (third != std::string::npos)
                fragments.push_back(record.programKey.substr(second + 1, third - second - 1));
        }
    }
    // The built text that holds `embedded` after its version line, with the
    // line `with` and without the line `without` where given; "" when none.
    std::string Find(const char* embedded, const char* with = nullptr, const char* without = nullptr) const
    {
        // The version line is dropped because a built text may have defines between it and the
        // body, which would break a match on the whole source. If the source has no newline, find
        // gives npos, adding 1 wraps to 0, and nothing is erased.
        std::string body = embedded;
        body.erase(0, body.find('\n') + 1);
        // The first match wins, so when programs that share a body can coexist, the caller must
        // tell them apart by `with` or `without`. Both are plain substring tests on the whole
        // text.
        for (const std::string& text : fragments)
            if (text.find(body) != std::string::npos && (!with || text.find(with) != std::string::npos) &&
                (!without || text.find(without) == std::string::npos))
                return text;
        return std::string();
    }
    // An exact comparison, byte for byte. It matters for the generated texts, which do not come
    // from Find and could differ from what was built.
    bool Has(const std::string& exact) const
    {
        return std::find(fragments.begin(), fragments.end(), exact) != fragments.end();
    }

private:
    std::vector<std::string> fragments;
};

// Counts of every text met, so that each is compiled once per run.
bool Count(const std::string& text, ShaderCost& cost, std::string& error)
{
    // Kept for the whole process and shared by all calls, so measuring several sizes compiles an
    // unchanged text once. Failures are not stored, and the same text is tried again next time.
    static std::map<std::string, ShaderCost> counted;
    const auto found = counted.find(text);
    if (found != counted.end()) {
        cost = found->second;
        return true;
    }
    // The rewritten text goes to the counter only; the map's key stays the text as it was passed
    // in.
    if (!CountFragmentShader(ffglex::WithOrderedDot(text.c_str()), cost, error))
        return false;
    counted.emplace(text, cost);
    return true;
}

// Builds the row label from the variant's switches: volume shading, the field as inertia source
// and blocks give "main (volume shading, inertia field, blocks)". The tube is named only with
// studio3D set, so without it two variants that differ in rimTube alone get the same name.
std::string VariantName(const fx::ProgramVariant& v)
{
    if (v == fx::ProgramVariant{})
        return "main (full program)";
    std::string name = "main (";
    name += v.volume3D ? "volume shading" : "no volume shading";
    if (v.inertia == fx::InertiaSource::Taps)
        name += ", inertia taps";
    else if (v.inertia == fx::InertiaSource::Field)
        name += ", inertia field";
    else if (v.inertia == fx::InertiaSource::Still)
        name += ", no inertia";
    if (v.blocks)
        name += ", blocks";
    if (v.studio3D)
        name += v.rimTube ? ", studio" : ", studio without tube";
    return name + ")";
}

// The bins of the last frame: screen tiles the pieces can touch (texels with
// any bit set) and tile and piece pairs (bits set).
struct BinCounts {
    long long tiles = 0, pairs = 0;
};

BinCounts CountBins(const ffglex::FramebufferTexture& bins)
{
    // Stays at zero when there is no bins texture, which the caller can use as it is.
    BinCounts n;
    if (bins.Texture() == 0)
        return n;
    // Four floats per texel, to match the GL_RGBA and GL_FLOAT of the read below; a smaller buffer
    // would be overrun.
    std::vector<float> texels(static_cast<size_t>(bins.Width()) * static_cast<size_t>(bins.Height()) * 4);
    glBindTexture(GL_TEXTURE_2D, bins.Texture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    // Leaves texture 0 bound on the active unit, not whatever was bound before the call.
    glBindTexture(GL_TEXTURE_2D, 0);
    for (size_t i = 0; i < texels.size(); i += 4) {
        // Each channel is a float whose whole-number value is a bit mask. A texel of (5, 0, 1, 0)
        // has 2 + 1 bits set, so it adds one tile and three pairs; a texel of zeros adds neither.
        int bits = 0;
        for (size_t c = 0; c < 4; ++c)
            bits += static_cast<int>(std::bitset<32>(static_cast<unsigned>(texels[i + c])).count());
        n.tiles += bits > 0;
        n.pairs += bits;
    }
    return n;
}

}  // namespace

// Weights each pass's reads by its pixels, then divides by the output's pixels. A pass of 960x540
// with 8 reads adds 2 reads per pixel to a 1920x1080 output. Width and height must not be zero.
double FrameCostTable::ReadsPerPixel() const
{
    double sum = 0.0;
    for (const PassCost& p : passes)
        sum += static_cast<double>(p.pixels) * p.shader.textureReads;
    return sum / (static_cast<double>(width) * height);
}

// The same weighting for arithmetic: a pass over a quarter of the output's pixels with 40
// operations adds 10.
double FrameCostTable::OperationsPerPixel() const
{
    double sum = 0.0;
    for (const PassCost& p : passes)
        sum += static_cast<double>(p.pixels) * p.shader.operations;
    return sum / (static_cast<double>(width) * height);
}

// Works in two steps: the rows are collected from the effect's state, then each is checked and
// counted. The table is reset at the start; on failure it returns false with the pass named in
// `error`, and the table holds just the rows counted before it.
bool CostOfLastFrame(const LinkedEffect& effect, FrameCostTable& table, std::string& error)
{
    fx::FXBase& e = effect.Effect();
    const BuiltTexts built;
    table = FrameCostTable{};
    table.width = effect.Width();
    table.height = effect.Height();
    // Widened before multiplying, here and in the sizes below, so the products are formed in 64
    // bits.
    const long long output = static_cast<long long>(table.width) * table.height;
    const long long field = static_cast<long long>(e.FieldWidth()) * e.FieldHeight();
    const long long render = static_cast<long long>(e.LastRenderWidth()) * e.LastRenderHeight();
    const fx::FrameParams params = fx::FrameParams::Read(e, e.volumeParam);

    // `pixels` is the total over all `draws` of the pass, not the size of one draw. `pass` is a
    // bare pointer, so what it points to must outlive `rows`; that is why the built names further
    // down are kept in named strings.
    struct Row {
        const char* pass;
        long long pixels;
        int draws;
        std::string text;
        std::string note;
    };
    std::vector<Row> rows;
    auto size = [](const ffglex::FramebufferTexture& t) { return static_cast<long long>(t.Width()) * t.Height(); };

    if (e.LastFrameRan(fx::Stage::Stabilisation))
        rows.push_back({"stabilisation", size(e.StabilisationStage().Output().Newest()), 1, built.Find(fx::kStabFS),
                        "input size"});
    // The switches of the variants, as defined after the version line.
    const char* const kWithMotion = "#define FX_MOTION";
    const char* const kFullFrame = "#define FX_FULL_FRAME";
    // With the motion field on, one draw writes the mask and the motion field.
    if (e.motionEnabled)
        rows.push_back({"mask and motion", field, 1, built.Find(fx::kMaskFS, kWithMotion), "field, two outputs"});
    else
        rows.push_back({"mask", field, 1, built.Find(fx::kMaskFS, nullptr, kWithMotion), "field"});
    const char* const kGradients = "#define FX_PHYS_GRADIENTS";
    // The mode is a float, so the test sits halfway between 1 and 2 rather than comparing for
    // equality.
    const bool fullFrame = params.MaskMode() >= 1.5f;
    const std::string blur = fullFrame ? built.Find(fx::kBlurFS, kFullFrame) : built.Find(fx::kBlurFS, nullptr, kFullFrame);
    // Two draws at field size, hence twice the field's pixels with the shader's cost counted for
    // each.
    rows.push_back({"mask blurs", 2 * field, 2, blur, fullFrame ? "field, \"Full Frame\"" : "field"});
    const fx::Physics& physics = e.PhysicsStage();
    const char* const kNeighbours = "#define FX_NEIGHBOURS";
    // When the smoothing also writes the neighbour inputs, their own pass is left out further
    // down, so the work is priced once.
    const bool neighboursBySmoothing = physics.NeighboursFromSmoothing();
    if (neighboursBySmoothing)
        rows.push_back({"mask smoothing", field, 1, built.Find(fx::kSmoothFS, kNeighbours),
                        "field, two outputs: the field and the physics's neighbour inputs"});
    else
        rows.push_back({"mask smoothing", field, 1, built.Find(fx::kSmoothFS, nullptr, kNeighbours), "field"});
    // A framebuffer on the gradients texture is the sign that this pass is in use; it also decides
    // which physics program is looked up.
    const bool gradients = physics.Gradients().FramebufferId() != 0;
    // With a 3D look on, the gradients pass writes the looks' relief too.
    const char* const kRelief = "#define FX_RELIEF";
    // Whether relief ran is asked first, so a frame without it is priced with the plain gradients
    // program.
    const bool reliefByGradients = e.LastFrameRan(fx::Stage::Relief) && e.ReliefStage().LastWrittenByGradients();
    if (gradients) {
        if (reliefByGradients)
            rows.push_back({"physics gradients", size(physics.Gradients()), 1, built.Find(fx::kPhysGradFS, kRelief),
                            "field and margins, three outputs: the gradients and the 3D looks' relief"});
        else
            rows.push_back({"physics gradients", size(physics.Gradients()), 1,
                            built.Find(fx::kPhysGradFS, nullptr, kRelief), "field and margins"});
        if (!neighboursBySmoothing)
            rows.push_back({"physics neighbours", size(physics.Neighbours()), 1, built.Find(fx::kPhysNbrFS), "field"});
    }
    rows.push_back({"physics", field, 1,
                    gradients ? built.Find(fx::kPhysFS, kGradients) : built.Find(fx::kPhysFS, nullptr, kGradients),
                    "field, both stages"});
    if (e.LastFrameRan(fx::Stage::Inertia))
        rows.push_back({"inertia low-pass", field, 1, built.Find(fx::kInertiaFS), "field"});
    // Relief gets a row of its own only if the gradients pass did not already write it.
    if (e.LastFrameRan(fx::Stage::Relief) && !reliefByGradients)
        rows.push_back({"3D looks' relief", size(e.ReliefStage().Studio()), 1, built.Find(fx::kReliefFS),
                        "field and margins, two outputs"});
    const fx::ProgramVariant variant = e.LastVariant();
    if (e.LastFrameRan(fx::Stage::BlockValues)) {
        const fx::BlockGrid& grid = e.BlockStage().Grid();
        // The target is columns x texels per block wide and one texel high per grid row: 40
        // columns of 4 texels by 20 rows would be 3,200 pixels.
        rows.push_back({"block values",
                        static_cast<long long>(grid.columns) * e.BlockStage().TexelsPerBlock() * grid.rows, 1,
                        ffglqs::GenerateFragmentSource(e, e.BlockPassSource()), "a texel per block value"});
    }
    // Starts from the full program's text and replaces it when a listed variant equals `wanted`;
    // with no match the full text stays. The result is generated anew, so the check against the
    // built texts below still applies to it.
    auto variantText = [&](const fx::ProgramVariant& wanted) {
        std::string text = ffglqs::GenerateFragmentSource(e, e.GetFragmentShader());
        for (const fx::MainVariants::Variant& v : e.MainProgramVariants().Variants())
            if (v.variant == wanted)
                text = ffglqs::GenerateFragmentSource(e, v.text);
        return text;
    };
    const std::string mainName = VariantName(variant);
    fx::ProgramVariant still = variant;
    still.inertia = fx::InertiaSource::Still;
    const std::string stillName = VariantName(still);
    // The two without the studio look's tube.
    fx::ProgramVariant tapsPlain = variant, stillPlain = still;
    // Copies of the two variants with just the tube switched off, so the remaining switches agree
    // with the programs they stand beside.
    tapsPlain.rimTube = stillPlain.rimTube = false;
    const std::string tapsPlainName = VariantName(tapsPlain), stillPlainName = VariantName(stillPlain);
    if (e.LastFrameByCells()) {
        // The marks, then the taps program over the marked cells' pixels and
        // its Still twin over the rest (for the studio look, each split by
        // the tube's marks).
        const fx::InertiaTiles& cells = e.InertiaCells();
        const char* const kBlocks = "#define FX_CELL_BLOCKS";
        // Rounded up, so a partial block at the edge still gets a texel: a field of 480x270 gives
        // 60 x 34 = 2,040.
        const long long blocks = static_cast<long long>((e.FieldWidth() + 7) / 8) * ((e.FieldHeight() + 7) / 8);
        const char* const kTube = "#define FX_CELL_RIM";
        // With the studio look's tube, one draw writes its blocks beside the
        // displacement's.
        if (cells.TubeMarked())
            rows.push_back({"inertia and tube cell blocks", blocks, 1, built.Find(fx::kInertiaTilesFS, kTube),
                            "a texel per 8x8 field texels, two outputs"});
        else
            rows.push_back({"inertia cell blocks", blocks, 1, built.Find(fx::kInertiaTilesFS, kBlocks, kTube),
                            "a texel per 8x8 field texels"});
        rows.push_back({"inertia cells", static_cast<long long>(cells.Columns()) * cells.Rows(), 1,
                        built.Find(fx::kInertiaTilesFS, nullptr, kBlocks),
                        "a texel per " + std::to_string(cells.CellSide()) + "x" + std::to_string(cells.CellSide()) +
                            " cell"});
        const int count = cells.Columns() * cells.Rows();
        // Rounded up as well: at 256 cells a draw, 510 cells would need 2 draws. Each program's
        // row gets the count for the whole grid, however few of the cells it shades.
        const int draws = (count + fx::InertiaTiles::kCellsPerDraw - 1) / fx::InertiaTiles::kCellsPerDraw;
        // The arguments of CellPixels are the inertia mark and the tube mark. The four
        // combinations each go with their own program, so the flags and the variant in a row must
        // be changed together.
        if (cells.TubeMarked()) {
            // Each of the two without the studio look's tube where it cannot show.
            rows.push_back({mainName.c_str(), cells.CellPixels(1, 1), draws, variantText(variant),
                            "marked cells, tube"});
            rows.push_back({tapsPlainName.c_str(), cells.CellPixels(1, 0), draws, variantText(tapsPlain),
                            "marked cells, no tube"});
            rows.push_back({stillName.c_str(), cells.CellPixels(0, 1), draws, variantText(still),
                            "the other cells, tube"});
            rows.push_back({stillPlainName.c_str(), cells.CellPixels(0, 0), draws, variantText(stillPlain),
                            "the other cells, no tube"});
        } else {
            // Capped at the render size so that the rest cannot go below zero; the two rows then
            // add up to exactly the rendered pixels.
            const long long marked = std::min(render, cells.MarkedPixels());
            rows.push_back({mainName.c_str(), marked, draws, variantText(variant), "marked cells"});
            rows.push_back({stillName.c_str(), render - marked, draws, variantText(still), "the other cells"});
        }
    } else {
        rows.push_back({mainName.c_str(), render, 1, variantText(variant), "render size"});
    }
    if (e.LastFrameScaled())
        rows.push_back({"blit", output, 1, built.Find(fx::kBlitFS), "output"});
    if (e.LastFrameDebris()) {
        const fx::DebrisStage& debris = e.Debris();
        // Either one draw writes all four outputs or four draws write one each. The same shader
        // runs for each draw, so the second case costs four times the pixels: 384 instead of 96
        // for 96 pieces.
        const bool wholeState = debris.Textures().wholeState[debris.Index()] != 0;
        rows.push_back({"debris simulation", (wholeState ? 1LL : 4LL) * fx::DebrisStage::kPieces, wholeState ? 1 : 4,
                        built.Find(fx::kDebrisSimFS),
                        wholeState ? "a texel per piece, four outputs" : "a texel per piece, a draw per output"});
        rows.push_back({"debris atlas", 1LL * fx::DebrisStage::kAtlasWidth * fx::DebrisStage::kAtlasHeight, 1,
                        built.Find(fx::kDebrisAtlasFS), "atlas"});
        // A missing "Material" parameter counts as 0, which still goes through the row lookup
        // below.
        const float material = e.GetParam("Material") ? e.GetParam("Material")->GetValue() : 0.0f;
        const int row = fx::DebrisMaterialRow(material, e.ownMaterial);
        // The shape picks the program of the piece draw below and decides whether the extra gas
        // pass is priced.
        const int shape = fx::kDebrisMaterials[row].mShape;
        if (shape == fx::DebrisStage::kGasShape)
            rows.push_back({"debris piece pass", 1LL * fx::DebrisStage::kPieces * fx::DebrisStage::kPieceRows, 1,
                            fx::DebrisDrawSource(0, fx::DebrisLoop::Reach),
                            std::to_string(fx::DebrisStage::kPieceRows) + " texels per piece: the gas's values"});
        // Reads the texture back from GL, so the bins must still hold the frame being priced.
        const BinCounts binned = CountBins(debris.Bins());
        // One fragment per piece and tile pair, so the bits set in the bins are the pixels drawn.
        rows.push_back({"debris bins", binned.pairs, 1, fx::DebrisDrawSource(0, fx::DebrisLoop::Binning),
                        "a texel per piece and 16x16 tile it touches (its box adds a tile a side)"});
        rows.push_back({"debris image", output, 1, fx::DebrisDrawSource(0, fx::DebrisLoop::Empty), "output"});
        const long long tiles = binned.tiles;
        const long long side = fx::DebrisStage::kTile;
        // Whole tiles can reach past the output's edge: 120 x 68 tiles of 16 pixels cover
        // 2,088,960 pixels, while 1920x1080 has 2,073,600. The cap keeps the row from exceeding
        // the output.
        rows.push_back({"debris pieces", std::min(output, tiles * side * side), 1,
                        fx::DebrisDrawSource(shape, fx::DebrisLoop::TileBins),
                        std::to_string(tiles) + " tiles with pieces"});
    }
    for (const Row& r : rows) {
        // Find gives "" when nothing matches, and generated texts may differ from the built ones,
        // so both are tested. A row with zero pixels must pass too.
        if (r.text.empty() || !built.Has(r.text)) {
            error = std::string("the instance has no program for the pass \"") + r.pass + "\"";
            return false;
        }
        PassCost p;
        p.pass = r.pass;
        p.pixels = r.pixels;
        p.draws = r.draws;
        p.note = r.note;
        if (!Count(r.text, p.shader, error)) {
            // Count's message does not know the pass, so its name is put in front.
            error = std::string("pass \"") + r.pass + "\": " + error;
            return false;
        }
        // The note warns that the figures are too low whenever such a loop runs more than once.
        if (p.shader.loopsLeft > 0)
            p.note += "; " + std::to_string(p.shader.loopsLeft) + " loop(s) without constant bounds, body counted once";
        table.passes.push_back(p);
    }
    // Kept outside `passes` so that the copy does not enter the frame's sums. Its text is counted
    // directly, without looking for a built program.
    table.passthrough.pass = "passthrough";
    table.passthrough.pixels = output;
    table.passthrough.note = "a copy of the input";
    return Count(Passthrough::kFragmentSource, table.passthrough.shader, error);
}

// Expects a table that CostOfLastFrame filled. The per-pixel columns are worked out here for each
// row, while the frame line takes its totals from the table's own methods.
void PrintCostTable(std::FILE* out, const std::string& look, const FrameCostTable& t)
{
    const double output = static_cast<double>(t.width) * t.height;
    std::fprintf(out, "%dx%d %s\n", t.width, t.height, look.c_str());
    std::fprintf(out, "  %-44s %10s %5s %6s %6s %10s %10s  %s\n", "pass", "pixels", "draws", "reads", "ops",
                 "reads/px", "ops/px", "note");
    // A 480x270 pass with 12 reads prints 0.75 reads/px for a 1920x1080 output. The formats must
    // follow the types of PassCost's fields, as fprintf does not convert them.
    auto row = [&](const PassCost& p) {
        std::fprintf(out, "  %-44s %10lld %5d %6d %6d %10.2f %10.1f  %s\n", p.pass.c_str(), p.pixels, p.draws,
                     p.shader.textureReads, p.shader.operations, p.pixels * p.shader.textureReads / output,
                     p.pixels * p.shader.operations / output, p.note.c_str());
    };
    for (const PassCost& p : t.passes)
        row(p);
    // Empty strings fill the count columns at the same widths as the header, which keeps the two
    // sums under their headings.
    std::fprintf(out, "  %-44s %10s %5s %6s %6s %10.2f %10.1f\n", "frame", "", "", "", "", t.ReadsPerPixel(),
                 t.OperationsPerPixel());
    row(t.passthrough);
}

// The numbers in this text are typed by hand, so a change to the block size, the atlas, the piece
// count or the list of passes must be repeated here. The field formula gives 480 x 270 for a
// 1920x1080 output. The literal has static storage, so callers need not free or copy it.
const char* CostModelText()
{
    return R"(The --cost model: a frame of the plugin's code, linked into this tool, is
drawn at each size; then, from that instance, each pass of the frame with the
pixels it draws: the stabilisation (person scope with "Edge Smooth") at the
input size; mask and motion (one draw, two outputs; the mask alone without
the motion field), two mask blurs, mask smoothing and physics at the field
size, 480 x round(480 x H / W) (at least 16 rows); the physics gradients at
the field size plus a margin of 4 texels on every side and its neighbour
inputs at the field size (written by the smoothing as its second output,
where it can); the inertia low-pass at the field size when more
than 4,000,000 pixels are rendered; when a look is on, the 3D looks' relief
(the gradients' size) as two more outputs of the gradients pass, or in a pass
of its own where that cannot be; the block values a texel per
block value; when the frame draws by screen cells (64 pixels a side, 128
above 1,024 such cells), the cell marks (a texel per 8 x 8 field texels, with
the studio look the mask's blocks as a second output of that draw, then a
texel per cell) and each program of the main pass over
the pixels of its cells (with or without the inertia, with the studio look
with or without its tube), else the main pass (the program variant the frame
chose) at the render size; the blit at the output size when it rendered
scaled; with debris, one simulation draw of 96 texels with four outputs, the
384 x 256 atlas, for the gas the piece pass (7 texels per piece: what the
gas's draw reads of it), the bins (a texel per piece and 16 x 16 tile it
touches, drawn piece by piece), the effect image at the output size and the
piece draw over the tiles that pieces touch. Each pass's fragment shader, as
compiled, is compiled to SPIR-V, inlined, loops with constant bounds fully
unrolled, and its texture reads and arithmetic instructions (each vector
instruction counts once; both sides of every branch count) are counted;
pixels x count, summed and divided by the output's pixels, give reads and
operations per output pixel, against a passthrough copy's one read. Vertex
work and blending are not counted.
)";
}

}  // namespace qelbench
