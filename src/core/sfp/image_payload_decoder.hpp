#pragma once

// The pictures of the image flows ('M' MFD, 'S' SAR) as the packet inspector shows them: the pixels
// behind the image leader, 8 or 16 bits each, stretched to the full grey scale, and scaled down to
// fit the view (never up).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rts {

// One byte a pixel, row after row.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t at(int column, int row) const {
        return pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(column)];
    }
};

struct ImageDecodeResult {
    std::optional<GreyImage> image;
    // Why there is no image: "Payload smaller than ImageLeaderData header.", "Invalid image
    // dimensions" or "Incomplete image data".
    std::string error;
};

// The first DX pixels of each of the DY rows of STRIDE pixels behind the leader, each becoming
// (v - min) * 255 / (max - min) rounded, over the pixels kept; all black when they are all alike.
ImageDecodeResult decode_image_payload(std::span<const std::uint8_t> payload);

struct PixelSize {
    int width = 0;
    int height = 0;

    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The size to show an image at in an area: its own size when it fits or the area's size is not
// known yet (a side of 1 pixel or less); otherwise scaled by the smaller of the two ratios and cut
// to whole pixels (at least one).
PixelSize fitted_image_size(PixelSize image, PixelSize area);

// The image resampled to `size` with a Lanczos filter of three lobes, widened by the reduction so
// that every source pixel counts. Sides of 0 or less give an empty image.
GreyImage resample_lanczos(const GreyImage& image, PixelSize size);

}  // namespace rts
