#include "help/sources.h"

#include "model/repr.h"

#include <stdexcept>

namespace cvn::help
{
Overlays merge_overlays(const std::vector<OverlayGroup>& groups)
{
    Overlays merged;
    for (const OverlayGroup& group : groups)
    {
        Overlays loaded;
        try
        {
            loaded = group();
        }
        catch (const std::exception&)
        {
            // A group that cannot be loaded only leaves its own pages in English.
            continue;
        }
        for (auto& [id, overlay] : loaded)
        {
            if (merged.count(id) != 0)
                throw std::invalid_argument("duplicate German overlay for " + model::repr_text(id));
            merged.emplace(id, std::move(overlay));
        }
    }
    return merged;
}

Overlays static_overlays()
{
    return merge_overlays({concepts_overlays_de, program_overlays_de, howto_overlays_de});
}
} // namespace cvn::help
