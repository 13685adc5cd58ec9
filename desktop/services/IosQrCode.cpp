/*
 * Turns text into a black-on-white PNG of a QR code and reads text back out of pictures, with
 * ZXing doing the coding and Qt the image work. Encoding goes from bytes to a matrix of modules,
 * to a grayscale image, to PNG bytes in memory. Decoding ends in one place: an encoded picture is
 * unpacked to grayscale and handed to the raw-pixel reader, which callers can also use directly
 * with their own layout and strides. A picture that cannot be loaded raises an error, while one
 * without a valid code gives an empty optional.
 */
#include "desktop/services/IosQrCode.h"

#include "runtime/Failure.h"
#include "runtime/Text.h"

// Result::text() as UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <QBuffer>
#include <QImage>

#include <stdexcept>

namespace tandrel::ios {
namespace {

// MultiFormatWriter's scale of 0 to 8; 4 is level M for QR codes.
constexpr int kEccLevelM = 4;

// Shared by the encoding steps after the blank check, so a caller sees the same error whether the
// writer, the image or the PNG step gave up.
[[noreturn]] void requiredValueMissing() {
    throw runtime::StateError("Required value was null.");
}

} // namespace

std::vector<std::uint8_t> encodeIosQr(std::string_view text) {
    if (runtime::isBlank(text)) {
        throw runtime::ArgumentError("Failed requirement.");
    }
    // The code carries the text's UTF-8 bytes as they are, with no ECI segment: given no character
    // set, the writer takes each of these one-byte characters into byte mode unchanged and names
    // no encoding (naming UTF-8 would put an ECI in front).
    std::wstring bytes;
    bytes.reserve(text.size());
    for (const char c : text) {
        // Going through unsigned char keeps bytes from 0x80 up positive where char is signed: 0xC3
        // stays 0xC3 instead of turning into a negative value.
        bytes.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    ZXing::BitMatrix modules;
    try {
        // Margin 0 and size 0 by 0 keep the matrix at one cell per module, so the drawing below
        // alone sets the scale and the quiet zone.
        modules = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                      .setEccLevel(kEccLevelM)
                      .setMargin(0)
                      .encode(bytes, 0, 0);
    } catch (const std::exception&) {
        requiredValueMissing(); // too long for any QR version
    }
    if (modules.width() <= 0 || modules.height() <= 0) {
        requiredValueMissing();
    }

    // A matrix of 21 modules gives 21 * 8 + 2 * 32 = 232 pixels a side.
    QImage picture(modules.width() * kQrModulePixels + 2 * kQrMarginPixels,
                   modules.height() * kQrModulePixels + 2 * kQrMarginPixels, QImage::Format_Grayscale8);
    if (picture.isNull()) {
        requiredValueMissing();
    }
    // A new QImage has undefined pixels, and the loop below skips light modules, so the white must
    // be laid first.
    picture.fill(0xff);
    for (int y = 0; y < modules.height(); ++y) {
        for (int x = 0; x < modules.width(); ++x) {
            if (!modules.get(x, y)) {
                continue;
            }
            for (int dy = 0; dy < kQrModulePixels; ++dy) {
                // Module (2, 1) fills rows 40 to 47 and columns 48 to 55.
                uchar* row = picture.scanLine(kQrMarginPixels + y * kQrModulePixels + dy);
                std::fill_n(row + kQrMarginPixels + x * kQrModulePixels, kQrModulePixels, uchar{0});
            }
        }
    }

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG") || png.isEmpty()) {
        requiredValueMissing();
    }
    return {reinterpret_cast<const std::uint8_t*>(png.constData()),
            reinterpret_cast<const std::uint8_t*>(png.constData()) + png.size()};
}

std::optional<std::string> decodeQrData(std::span<const std::uint8_t> data) {
    const QImage loaded = QImage::fromData(data.data(), static_cast<int>(data.size()));
    if (loaded.isNull()) {
        throw runtime::StateError("QR image could not be loaded");
    }
    if (loaded.width() <= 0 || loaded.height() <= 0) {
        throw runtime::StateError("QR image has no pixels");
    }
    // One byte per pixel fits the LUM layout. The row length is passed along because Qt pads rows
    // to a multiple of four bytes: 30 pixels take 32.
    const QImage gray = loaded.convertToFormat(QImage::Format_Grayscale8);
    return decodeQrPixels(gray.constBits(), gray.width(), gray.height(), QrPixelLayout::LUM,
                          static_cast<int>(gray.bytesPerLine()));
}

std::optional<std::string> decodeQrPixels(const std::uint8_t* pixels, int width, int height, QrPixelLayout layout,
                                          int rowStride, int pixelStride) {
    const auto format = [layout] {
        switch (layout) {
        case QrPixelLayout::LUM:
            return ZXing::ImageFormat::Lum;
        case QrPixelLayout::RGB:
            return ZXing::ImageFormat::RGB;
        case QrPixelLayout::BGR:
            return ZXing::ImageFormat::BGR;
        case QrPixelLayout::RGBX:
            return ZXing::ImageFormat::RGBX;
        case QrPixelLayout::XRGB:
            return ZXing::ImageFormat::XRGB;
        case QrPixelLayout::BGRX:
            return ZXing::ImageFormat::BGRX;
        case QrPixelLayout::XBGR:
            return ZXing::ImageFormat::XBGR;
        }
        return ZXing::ImageFormat::Lum;
    }();
    // The view refers to the caller's pixels without copying them, so they must stay valid until
    // this call returns.
    const ZXing::ImageView view(pixels, width, height, format, rowStride, pixelStride);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid()) {
            return result.text();
        }
    }
    return std::nullopt;
}

} // namespace tandrel::ios
