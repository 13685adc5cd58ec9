#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// QR codes as pictures: a link drawn as a PNG for another device's camera, and the text of a QR
// code read from a picked picture. No state; any thread, also at once.
namespace tandrel::ios {

// Modules are drawn this many pixels wide, inside a white margin of this many pixels (the
// code's four-module quiet zone).
inline constexpr int kQrModulePixels = 8;
inline constexpr int kQrMarginPixels = 32;

// The PNG of a QR code (error correction M) of the text's UTF-8 bytes: black modules of 8 by 8
// pixels on white, with a white margin of 32 pixels on every side. A blank text is an argument
// error "Failed requirement."; a text that cannot be encoded or drawn is a state error "Required
// value was null.".
std::vector<std::uint8_t> encodeIosQr(std::string_view text);

// The text of the first QR code found in an encoded picture (any format Qt reads), or none when
// it holds none. State errors: "QR image could not be loaded", "QR image has no pixels".
std::optional<std::string> decodeQrData(std::span<const std::uint8_t> data);

// How a picture's pixels lie in memory: one luminance byte, or red, green and blue bytes in this
// order with an unused byte (X) where it says so.
enum class QrPixelLayout { LUM, RGB, BGR, RGBX, XRGB, BGRX, XBGR };

// The text of the first QR code found in raw pixels, or none. `pixelStride` is the distance of
// two pixels in bytes (0: the layout's own size), so that the luminance of packed YUV can be read
// in place.
std::optional<std::string> decodeQrPixels(const std::uint8_t* pixels, int width, int height, QrPixelLayout layout,
                                          int rowStride, int pixelStride = 0);

} // namespace tandrel::ios
