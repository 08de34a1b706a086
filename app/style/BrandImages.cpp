// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/style/BrandImages.h"
#include "QuorvelAppData.h"

namespace
{
    const quorvel_brand_image images[] = {
        { "search", "ebedf21b9", QuorvelAppData::search_pngSize, QuorvelAppData::search_png },
        { "settings", "6f68d17b6", QuorvelAppData::settings_pngSize, QuorvelAppData::settings_png },
    };

    // findBrandImage returns this by reference for an unknown name, so it must live as long as the
    // program. Its pointers are null and its byteCount is 0.
    const quorvel_brand_image none {};
}

const quorvel_brand_image& findBrandImage (const juce::String& name)
{
    for (auto& image : images)
        if (name == image.name)
            return image;

    return none;
}

juce::Array<quorvel_brand_image> allBrandImages()
{
    // Names the entries singly, so it has to follow the table above.
    return { images[0], images[1] };
}
