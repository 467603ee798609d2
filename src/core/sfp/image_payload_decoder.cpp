/*
 * Turns an image payload into an 8-bit grey image and scales such images for display.
 * decode_image_payload checks the leader's dimensions against the payload before it touches a
 * pixel, then stretches the values found to the full grey range. fitted_image_size works out a
 * size that keeps the proportions, and resample_lanczos produces it in two one-dimensional passes
 * with weights computed once per axis. The functions share no state, so they can be called
 * independently.
 */
#include "core/sfp/image_payload_decoder.hpp"

#include "core/sfp/sfp_image_leader.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rts {

namespace {

constexpr double LANCZOS_LOBES = 3.0;

ImageDecodeResult failure(std::string error) {
    return ImageDecodeResult{std::nullopt, std::move(error)};
}

// The quotient is 0/0 at zero, so its limit, 1, is returned there.
double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos(double x) {
    if (std::fabs(x) >= LANCZOS_LOBES) return 0.0;
    return sinc(x) * sinc(x / LANCZOS_LOBES);
}

// For each output position along one axis: the first source index and the normalised weights.
struct Taps {
    std::vector<std::size_t> first;
    std::vector<std::vector<double>> weights;
};

// Maps each output pixel's centre back to the source and weighs the pixels around it. From 4 to 2
// pixels the scale is 2 and the support 6, so output 0 has its centre at 1.0 and its range of -5
// to 7 is cut to 0 to 4, giving four weights.
Taps lanczos_taps(int source, int target) {
    Taps taps;
    taps.first.resize(static_cast<std::size_t>(target));
    taps.weights.resize(static_cast<std::size_t>(target));
    const double scale = static_cast<double>(source) / static_cast<double>(target);
    // When shrinking, the filter widens with the scale so that all source pixels contribute and
    // fine detail does not alias; when enlarging it keeps its normal width of 3 pixels per side.
    const double stretch = std::max(scale, 1.0);
    const double support = LANCZOS_LOBES * stretch;
    for (int out = 0; out < target; ++out) {
        const double centre = (out + 0.5) * scale;
        const int left = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int right = std::min(source, static_cast<int>(std::ceil(centre + support)));
        std::vector<double> weights;
        double total = 0.0;
        for (int in = left; in < right; ++in) {
            const double weight = lanczos((in + 0.5 - centre) / stretch);
            weights.push_back(weight);
            total += weight;
        }
        // Makes the weights add up to 1, also at the borders where the window is cut, so a flat
        // area keeps its brightness up to the edge.
        if (total != 0.0) {
            for (double& weight : weights) weight /= total;
        }
        taps.first[static_cast<std::size_t>(out)] = static_cast<std::size_t>(left);
        taps.weights[static_cast<std::size_t>(out)] = std::move(weights);
    }
    return taps;
}

// The clamp is needed because Lanczos weights can be negative, which lets a sum near a sharp edge
// fall below 0 or rise above 255.
std::uint8_t to_byte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

ImageDecodeResult decode_image_payload(std::span<const std::uint8_t> payload) {
    const auto leader = ImageLeaderData::from_bytes(payload);
    if (!leader) return failure("Payload smaller than ImageLeaderData header.");
    const HeaderData& header = leader->HEADER_DATA;
    const std::size_t width = header.DX;
    const std::size_t height = header.DY;
    const std::size_t stride = header.STRIDE;
    const std::size_t bytes_per_pixel = header.BPP;
    // The stride is counted in pixels, not bytes, and may exceed the width when rows carry
    // padding; a smaller one would make rows overlap.
    if (width == 0 || height == 0 || (bytes_per_pixel != 1 && bytes_per_pixel != 2) || stride < width) {
        return failure("Invalid image dimensions");
    }
    const std::size_t pixel_bytes = stride * height * bytes_per_pixel;
    // Must come before the pixel loop, which reads through raw pointers without checks of its own.
    // Bytes after the last row are accepted and ignored.
    if (ImageLeaderData::size() + pixel_bytes > payload.size()) return failure("Incomplete image data");

    std::vector<std::uint16_t> values(width * height);
    const std::uint8_t* pixels = payload.data() + ImageLeaderData::size();
    for (std::size_t row = 0; row < height; ++row) {
        const std::uint8_t* row_start = pixels + row * stride * bytes_per_pixel;
        for (std::size_t column = 0; column < width; ++column) {
            const std::uint8_t* pixel = row_start + column * bytes_per_pixel;
            // Two-byte pixels are little-endian: 0x34 followed by 0x12 gives 0x1234. The result is
            // packed by width, so row padding is left behind.
            values[row * width + column] =
                bytes_per_pixel == 1 ? pixel[0] : static_cast<std::uint16_t>(pixel[0] | (pixel[1] << 8U));
        }
    }

    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    const double low = *lowest;
    const double span = static_cast<double>(*highest) - low;
    GreyImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.resize(values.size(), 0);
    // With values from 100 to 300, 200 becomes 100 * 255 / 200 = 127.5 and is stored as 128. A
    // uniform image has a span of 0 and stays black, which avoids dividing by zero.
    if (span > 0.0) {
        std::transform(values.begin(), values.end(), image.pixels.begin(),
                       [&](std::uint16_t value) { return to_byte((value - low) * 255.0 / span); });
    }
    return ImageDecodeResult{std::move(image), {}};
}

PixelSize fitted_image_size(PixelSize image, PixelSize area) {
    if (area.width <= 1 || area.height <= 1) return image;
    if (image.width <= area.width && image.height <= area.height) return image;
    // The tighter axis decides: 400 x 200 in an area of 100 x 100 has ratios 0.25 and 0.5 and
    // becomes 100 x 50. The lower bound of 1 keeps a very thin image from losing a dimension when
    // truncated.
    const double ratio =
        std::min(static_cast<double>(area.width) / image.width, static_cast<double>(area.height) / image.height);
    return PixelSize{std::max(1, static_cast<int>(image.width * ratio)),
                     std::max(1, static_cast<int>(image.height * ratio))};
}

GreyImage resample_lanczos(const GreyImage& image, PixelSize size) {
    GreyImage out;
    if (size.width <= 0 || size.height <= 0 || image.width <= 0 || image.height <= 0) return out;
    const Taps across = lanczos_taps(image.width, size.width);
    const Taps down = lanczos_taps(image.height, size.height);

    // Rows first, into reals, so that the second pass rounds only once.
    const auto new_width = static_cast<std::size_t>(size.width);
    // Already has the new width but still the source height, so the second pass must index it with
    // source rows taken from the vertical taps.
    std::vector<double> rows(new_width * static_cast<std::size_t>(image.height));
    for (int row = 0; row < image.height; ++row) {
        for (std::size_t column = 0; column < new_width; ++column) {
            double sum = 0.0;
            const auto& weights = across.weights[column];
            for (std::size_t k = 0; k < weights.size(); ++k) {
                sum += weights[k] * image.at(static_cast<int>(across.first[column] + k), row);
            }
            rows[static_cast<std::size_t>(row) * new_width + column] = sum;
        }
    }

    out.width = size.width;
    out.height = size.height;
    out.pixels.resize(new_width * static_cast<std::size_t>(size.height));
    for (std::size_t row = 0; row < static_cast<std::size_t>(size.height); ++row) {
        const auto& weights = down.weights[row];
        for (std::size_t column = 0; column < new_width; ++column) {
            double sum = 0.0;
            for (std::size_t k = 0; k < weights.size(); ++k) {
                sum += weights[k] * rows[(down.first[row] + k) * new_width + column];
            }
            out.pixels[row * new_width + column] = to_byte(sum);
        }
    }
    return out;
}

}  // namespace rts
