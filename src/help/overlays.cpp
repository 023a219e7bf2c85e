/*
 * Merges the German overlay groups into one map keyed by page id. Each group is called once, in
 * list order, and an id that two groups both supply is refused with std::invalid_argument naming
 * that id.
 */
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
        for (auto& [id, overlay] : group())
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
