/*
 * Times frames drawn by one, two and four instances of the plugin and compares each instance's
 * share with a plain copy. The session supplies the first instance and the entry point from which
 * further hosts are made. All read one input texture, and each has its own target. Each round
 * starts with new instances and ends by releasing them.
 */
#include "tools/bench/Instances.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "tools/bench/Scenes.h"
#include "tools/hostlib/Statistics.h"

namespace qelbench {

bool InstancesTable(qelhost::PluginSession& session, int w, int h, int frames)
{
    qelhost::InputTexture input;
    Passthrough copy;
    if (!input.Create(MovingPicture(w, h, 0)) || !copy.Create())
        return false;
    std::printf("%dx%d, default parameters, every instance drawing its own output\n", w, h);
    std::printf("%-10s %8s %14s %18s %16s %20s\n", "instances", "frames", "frame ms", "per instance ms",
                "passthrough ms", "per instance ratio");
    double single = 0.0;
    // The count of 1 must come first: it sets the baseline for the later ratios.
    for (int count : {1, 2, 4}) {
        // The session's own instance and more of the same library.
        std::vector<std::unique_ptr<qelhost::PluginHost>> more;
        std::vector<qelhost::RenderTarget> outs(static_cast<size_t>(count));
        for (qelhost::RenderTarget& out : outs)
            if (!out.Create(w, h))
                return false;
        if (!session.Instantiate(w, h))
            return false;
        for (int k = 1; k < count; ++k) {
            more.push_back(std::make_unique<qelhost::PluginHost>(session.PlugMain()));
            if (!more.back()->Instantiate(w, h))
                return false;
        }
        std::vector<double> all, plain;
        // f = -1 draws picture 0 at time 0 untimed; f = 0 draws picture 1 at 1/60 s.
        for (int f = -1; f < frames; ++f) {  // the first frame is not timed
            input.Update(MovingPicture(w, h, f + 1));
            session.SetTime((f + 1) / 60.0);
            for (auto& host : more)
                host->SetTime((f + 1) / 60.0);
            // Finishes the upload first, so that it is not charged to the instances.
            glFinish();
            const double t0 = NowMs();
            session.ProcessFrame(input.TextureInfo(), outs[0]);
            for (size_t k = 0; k < more.size(); ++k)
                more[k]->ProcessFrame(input.TextureInfo(), outs[k + 1]);
            glFinish();
            const double t1 = NowMs();
            // Overwrites the session's output, which is no longer needed.
            copy.Draw(input.Handle(), outs[0]);
            glFinish();
            const double t2 = NowMs();
            if (f >= 0) {
                all.push_back(t1 - t0);
                plain.push_back(t2 - t1);
            }
        }
        for (auto& host : more)
            host->Deinstantiate();
        session.Deinstantiate();
        const double frame = qelhost::Median(all), p = qelhost::Median(plain);
        // 12 ms for four instances is 3 ms each; against a single instance's 2.5 ms that prints
        // 1.20 x.
        const double per = frame / count;
        if (count == 1)
            single = per;
        std::printf("%-10d %8d %14.1f %18.1f %16.2f %20.1f", count, frames, frame, per, p, p > 0 ? per / p : 0.0);
        if (count > 1 && single > 0.0)
            std::printf("   (%.2f x one instance's)", per / single);
        std::printf("\n");
        std::fflush(stdout);
    }
    return true;
}

}  // namespace qelbench
